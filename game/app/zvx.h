// The game application: its open function (installed by main's start-up with
// SetApplicationOpen, so the application module never links the game), the race start and the
// post-race opener it gives the start-up, the game window's message function and its menu
// header, the front end's interface textures and the game's fonts.
// Sections: the application, the game window, menu resources and fonts.
#pragma once
#include <cstdint>
#include "exec/mtext.h"

struct T_CREATE_APPLICATION;
struct t_Window;

// ---- the application ------------------------------------------------------------------------

constexpr const char *ZVX_NAME = "ZVX";                  // the application's definition and folder
constexpr uint32_t ZVX_TEXTS = 500;                       // entries of the application's text table
constexpr uint32_t ZVX_EXIT_ITEM = 0x40;                  // the item code of the quit requester's OK

// The seven designed steps; the game window, or null when the game system did not start.
t_Window *OpenZVXWindow(T_CREATE_APPLICATION *record);
void ZVX_StartRace(uint32_t submode);                     // the race the menus chose
void ZVX_OpenPostRacePage(t_Window *inracewindow);        // the post-race opener of T_GAMEINIT
extern T_MTEXT _ZVXTexts;                                 // the application's texts while it runs

// ---- the game window ---------------------------------------------------------------------------

constexpr uint32_t ZVX_RELOAD_TEXTURES = 0x8018;          // the textures must be made again

// Messages 0x8001 to 0x8018: activation, the close request and the quit requester's OK,
// the texture reload. Always 0.
uint32_t ZVX_GameWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
// The display callback of the game window's title handler: the active player's calendar one
// minute on, then (outside a race) the menu header and the date.
void ZVX_DisplayMenuHeader(t_Window *window);

// ---- menu resources and fonts ----------------------------------------------------------------------

// The five interface images, the seven banks, the null slot and the colour texel, the
// menu tint 0xFFFFFFFF, then the fonts. Whatever does not open stays null, with one line.
void OpenZVX_MenuResources();
void CloseZVX_MenuResources();     // each set texture released (RemoveResource) and cleared; the fonts
void Game_OpenFonts(uint16_t unused);   // the six fonts again from their names
void Game_RemoveGameFonts();
