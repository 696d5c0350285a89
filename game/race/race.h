// The race: level install and race run, race progress and race end.
// The handler of a race view is the in-race windows'; its first fields are fixed
// here, the rest come with the race run. Until then the race functions are the stand-ins of
// game/race/race_standin.cpp, named as the real functions.
// Sections: race views, the race run.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "game/gamebase.h"

// ---- race views ----------------------------------------------------------------------------

struct T_XGAME_HANDLER {
    t_Handler handler;               // of the in-race window
    t_Window *window;                // the in-race window of the view
};

// The window of a view's handler; null without one.
t_Window *Game_GetViewWindow(uint32_t view);

// ---- the race run ---------------------------------------------------------------------------

// Runs the level chosen in the menus (Game_RunSelectedLevel), then its post-install step.
void Game_StartSelectedRace(uint32_t submode, uint32_t postarg, t_GameWindowMessage message);
void Game_RestartRace();                              // the running level reset for a new race
void Game_PostLevelInit(uint32_t runmode, uint32_t postarg);
// The message function of the in-race windows.
uint32_t Game_InRaceWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
