// The game front end: menu tables, the menu stack and pages, menu gadgets, menu input, titles
// and the pages. `Game_LoadInterfaceTexture` is built here once, because the race game draws
// with it too; everything else of this header is a stand-in of
// game/frontend/frontend_standin.cpp, named as the real function, until the front end is built.
// Sections: textures, the home and post-race pages, menus and gadgets, titles, controllers.
#pragma once
#include <cstdint>
#include "game/gamebase.h"

struct APPLICATION_STATE;
struct T_TEXTURE;
struct t_Handler;
struct t_Window;
struct t_gadget;
struct T_RPOS;
struct t_device;

// ---- textures ---------------------------------------------------------------------------------

constexpr uint32_t GAME_INTERFACE_LEVELS = 16;   // mip levels of the interface images
constexpr uint32_t GAME_INTERFACE_SIDE = 4096;   // texels: a larger image side is refused

// A picture of the game's folder as a texture scaled by the game's two scale factors (1 when
// a factor is not set), with the given mip levels and one cut covering the picture; opened
// again (counted) when already open. Null, with one line, when the picture is missing,
// damaged (its reader's line) or of a side above GAME_INTERFACE_SIDE.
T_TEXTURE *Game_LoadInterfaceTexture(const char *name, uint32_t levels);

// ---- the home and post-race pages --------------------------------------------------------------

void ZVX_OpenHomePage();                                // stand-in: a quick race (ZVX_StartRace)
void Game_OpenPostRacePage(t_Window *window, uint32_t mode);   // stand-in: back to the home page
void ZVX_MakeAutoPilots();                              // the computer roster

// ---- menus and gadgets ---------------------------------------------------------------------------

const T_MENU_ITEM *Game_GetMenuItemTable();             // null until the menu tables exist
const T_MENU_TREE *Game_GetMenuTreeTable();
void Game_SetCurrentGadgetI(t_Window *window, uint32_t n);
// The named picture as the game window's background (one mip level); nothing for null.
void Game_SetMenuBack(const char *name);
void Game_Remove3DDisplayGadget(t_Window *page);        // the gadget of item code 61
// The chooser view's "3d display" gadget over the rectangle, showing entry `index` of the list.
t_gadget *Game_Create3DObjectGadget(t_Window *window, const T_RPOS *rect, t_List *list, uint32_t index, uint32_t flags);
void *Game_NewMenuMapper();                             // the "menu" controller mapper
void Game_DeleteMenuMapper(void *mapper);

// ---- titles ----------------------------------------------------------------------------------------

typedef void (*t_TitleDisplay)(t_Window *window);
// The "generic title" handler (priority 1128) of the window, calling display each pass.
t_Handler *Game_NewGenericTitleHandler(t_Window *window, t_TitleDisplay display, uint32_t textid, const char *text);
void Game_DrawMenuHeader(t_Window *window, T_PLAYER *player);

// ---- controllers -------------------------------------------------------------------------------------

void Game_InstallControllerText(APPLICATION_STATE *state);   // the controller name texts
void Game_LoadControllersConfig(T_PLAYER *player);          // the player's controller script
void *Game_FindConfigDevice(T_PLAYER *player);              // the player's input device; null none
void Game_MapMenuControls(const char *devicename);          // the device drives the menus
void Game_OpenControllerScript();                           // "Controllers_config.ini" and the controller names
void Game_SaveControllersConfig();                          // every player's controller script
// The input device stops being refreshed (its flag 0x2 cleared).
void Game_StopDevice(t_device *device);
// The gadget of the window in that row becomes current.
void Game_SetCurrentGadgetByRow(t_Window *window, uint32_t row, uint32_t flags);
// The vehicle's skin of that name, else its first; null while each car keeps its own materials.
void *Game_GetVehiculeSkin(const char *vehicle, const char *skin);
