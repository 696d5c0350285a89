// The race: level install and race run, race progress and race end.
// The handler of a race view is the in-race windows'; its first fields are fixed
// here, the rest come with the race run. Until then the race functions are the stand-ins of
// game/race/race_standin.cpp, named as the real functions.
// Sections: race views, the race run, the race callbacks.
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

// ---- the race callbacks ---------------------------------------------------------------------

class cVehicule;

// The lap callbacks of a car by its driver: a local or network player's, a ghost's, a computer
// player's; codes 1 (buttons), 2 (a lap, b the lap record) and 3 (send the frame). Until race
// progress is built they count the events they receive.
void Game_PlayerCarEvent(cVehicule *car, uint32_t code, uintptr_t a, uintptr_t b);
void Game_GhostCarEvent(cVehicule *car, uint32_t code, uintptr_t a, uintptr_t b);
void Game_AutoPilotCarEvent(cVehicule *car, uint32_t code, uintptr_t a, uintptr_t b);

enum : uint32_t { GAME_EVENTS_PLAYER = 0, GAME_EVENTS_GHOST = 1, GAME_EVENTS_COMPUTER = 2, GAME_EVENT_CALLBACKS = 3 };
constexpr uint32_t GAME_EVENT_CODES = 4;   // 1 to 3 used; any other code counts under 0
// Written on the control pass, read by tests.
struct T_GAME_CAR_EVENTS {
    std::atomic<uint32_t> counts[GAME_EVENT_CALLBACKS][GAME_EVENT_CODES];
};
extern T_GAME_CAR_EVENTS _GameCarEvents;
void Game_ClearCarEvents();
