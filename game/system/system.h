// Game system start-up and shut-down. Until they are built these are the
// stand-ins of game/system/system_standin.cpp, named as the real functions: the start-up
// fills the base record as far as the built parts of the game read it, makes the game tasks and a plain
// game window; the shut-down undoes it.
#pragma once
#include "game/gamebase.h"

struct T_CREATE_APPLICATION;
struct t_Window;

// The game window, or null when it could not be made.
t_Window *Game_InitSystem(T_CREATE_APPLICATION *record, T_GAMEINIT *init);
void Game_KillSystem(t_Window *gamewindow);
