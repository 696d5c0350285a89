// The game tasks: "pre main game" (priority 128) and "main game" (63) on the control list,
// each with its list of named, prioritised hooks through which the other parts of the game add
// their per-frame work. The "main game" tick advances the game clock, steps the level's
// physics world, ends a race when its time runs out or a car reports its race over, and the
// level requests are served from here. One control pass of the game runs both ticks in
// their order; the car's Game_RunControlHandlers is such a pass while the game runs.
// Sections: hooks and tasks, the ticks, the car state, level requests, the hooks the game
// installs below it.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "game/gamebase.h"

struct T_Hook;
typedef void (*t_HookFunction)(T_Hook *hook);

// ---- hooks and tasks ---------------------------------------------------------------------

// A node of a task's hook list. The name is not copied: it must live while the hook does.
struct T_Hook {
    t_Node node;                     // name, priority: higher runs first, equals in insertion order
    t_HookFunction function;         // called with the hook
    uintptr_t words[2];              // zero at first; the owner's
};

// A game task: its handler on the control list and its hooks.
struct T_GAME_TASK {
    t_Handler handler;
    t_List hooks;                    // "hooks": T_Hook
    void *mapper;                    // "main game": the front end's "menu" controller mapper; null none
};

constexpr int16_t GAME_MAIN_PRIORITY = 63;
constexpr int16_t GAME_PRE_PRIORITY = 128;

// Both tasks on the control list (_IntBase.controllist), stored in _GameBase; "main game".
T_GAME_TASK *Game_CreateGameTasks();
void Game_DeleteGameTasks();                  // both deleted, their hooks emptied; fields cleared
T_Hook *Game_NewBaseHook(char *name, t_HookFunction function, int16_t priority);     // on "main game"
T_Hook *Game_NewPreGameHook(char *name, t_HookFunction function, int16_t priority);  // on "pre main game"
// Found by name (FindNode) and deleted (DelNode, its own size); false when there is none.
// Never while the list runs.
bool Game_RemoveBaseHook(const char *name);
bool Game_RemovePreGameHook(const char *name);

// ---- the ticks -------------------------------------------------------------------------------

void Game_PreGameTick(t_Handler *handler);    // the hooks, while the game runs
void Game_MainGameTick(t_Handler *handler);   // the designed order (tasks.cpp)
// One control pass of the game tasks: "pre main game", then "main game".
void Game_RunControlPass();

// ---- the car state ------------------------------------------------------------------------------

void Game_SetCarOutIfControlled(cCar *car);        // a controller's car: out, device mode 11
void Game_SetCarReadyIfControlled(T_PLAYER *player);   // a controller's car of the player: device mode 5
T_PLAYER *Game_GetCarDriverRecord(cCar *car);      // its player, or the record a replay drives it with
uint32_t Game_AllCarsOut();                        // 1 when every car of the world is out; 1 with none
T_GAME_RACER *Game_FindRacer(const cCar *car);     // null when the car is not in the race
// A car's race-over reason in the tick: the first reason of a tick ends the race.
void Game_CheckCarOut(T_GAME_RACER *racer, uint32_t reason);
// Each car of the race: 0 freezes the controls (their four values zero, GAME_CONTROLS_LIVE
// clear), 1 makes them live.
void Game_SetCarsControlsLive(uint32_t live);

// ---- level requests -------------------------------------------------------------------------------

// The request bits of GameFlags: quit, else restart, else in place; then post-install again.
// From any thread: the physics run bit under the physics semaphore, the music under the
// scene semaphore.
void Game_ServiceLevelRequests();

// ---- the hooks the game installs below it ------------------------------------------------------------

// The car's and the dynamics' calls of the game, filled at start and emptied at the end.
void Game_InstallLowerHooks();
void Game_RemoveLowerHooks();
