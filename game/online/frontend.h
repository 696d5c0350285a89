// What the online account needs of the game's front end (menu gadgets, titles, the player
// statistics page). Until the front end is built these are the stand-ins of
// game/online/frontend_standin.cpp, named as the real ones; each records its call.
#pragma once
#include <cstdint>

struct t_Window;
struct T_FONT;

// A title box: its place and size in screen pixels, the text, three words and three colours.
struct T_GAME_TITLE_BOX {
    int32_t x, y, width, height;
    const char *text;
    uint32_t textid;                 // what the text was read from
    uint32_t words[3];
    uint32_t colours[3];             // ARGB
    T_FONT *font;
};

// The last title box drawn, for the tests (the stand-in draws nothing).
extern T_GAME_TITLE_BOX _GameLastTitleBox;

// A game message box over the parent: title text id, text, flags and value.
t_Window *Game_NewMsgBox(t_Window *parent, uint32_t title, const char *text, uint32_t flags, uint32_t value);
void Game_DrawTitleBox(const T_GAME_TITLE_BOX *box);
// The level's place in the active category's "Game Worlds"; -1 when it is not there.
int32_t Game_GetLevelIndex(const char *level);
