// Replays, ghosts and attract replays: what the game does with the replays the vehicle services
// record (replay/replay.h). The level's replay is bound to the level scene, so that the cars
// record into it and play from it; a ghost race links the ghost's replay to it. Attract
// replays play the replays of "Resources\\Replays" when the front end is idle; a replay's end
// quits it or plays the race just driven again; a ghost race starts rolling.
// Threads: the attract mode runs with the game window's messages, from the main loop's idle
// point after a display pass; the replay controls run on the main thread; the replay end
// callback runs inside a world step; the rolling start runs where a race (re)starts, on the
// main thread or on the control pass, and its hook on "pre main game".
// Sections: the level's replay, attract replays, the replay's end, the rolling start, the
// ghost.
#pragma once
#include <cstdint>
#include "exec/strings.h"

struct t_Window;
struct t_Replay;
struct T_Hook;
struct T_PLAYER;
class cCar;

// ---- the level's replay --------------------------------------------------------------------

// The replay becomes the level scene's (the cars record into it and play from it) and the
// replay hooks of the cars are installed; a played replay must fit the level's world (false,
// nothing bound, otherwise). The ghost waiting for it is linked to it.
bool Game_BindLevelReplay(t_Replay *replay);
// The scene forgets the replay (before the race run frees it).
void Game_UnbindLevelReplay(t_Replay *replay);
// Whether the car has recorded replay frames in the running level's replay.
bool Game_CarHasReplayFrames(cCar *car);

// ---- attract replays -------------------------------------------------------------------------

constexpr uint32_t GAME_ATTRACT_IDLE = 20000;         // ms
constexpr uint32_t GAME_ATTRACT_IDLE_QUICK = 5000;    // ms with GAMEOPT_QUICK_ATTRACT
constexpr uint16_t GAME_ATTRACT_MODE = 10;
constexpr uint32_t GAME_MSG_IDLE = 0;                 // Game_AttractTick: nothing happened
constexpr uint32_t GAME_MSG_ACTIVITY = 1;             // a mouse move or a key

// The attract mode's state: the last node shown, the players parked while a replay plays.
struct T_ATTRACT_STATE {
    uint32_t last;                   // the node last shown, 0 none
    uint32_t started;                // attract replays started
    int16_t mouse[2];                // where the pointer was at the last look
    uint16_t parked;                 // 1 while the players are parked
    uint16_t localplayers, computerplayers;   // kept while parked
    uint16_t gamemode;
    uint16_t installlocal, installcomputers;   // the counts the last attract replay's race installed with
    T_PLAYER *slots[4];              // the active player slots, kept while parked
    STRING eventname, cameraname;    // of the replay playing
};
extern T_ATTRACT_STATE _AttractState;

// The menu header's feed (display pass): the pointer's movement restarts the idle time.
void Game_ControlAttractMode(t_Window *window);
// With the game window's messages: on the idle message, no race running and the
// idle time over, the next attract replay; any other message restarts the idle time.
void Game_AttractTick(uint32_t message);
// The idle hook the game installs in the main loop (after each display pass, outside the
// walk of its list): once the front end's idle time is over, the game window hears ACT_IDLE.
void Game_AttractIdleHook();
// False (nothing changed) when the replay does not load.
bool Game_PlayNextAttractReplay();
void Game_ResetAttractTimer();
// The parked players and counts back once the attract replay's race has gone.
void Game_RestoreAttractPlayers();

// ---- the replay's end --------------------------------------------------------------------------

void Game_ReplayEndCallback(t_Replay *replay, uint32_t event);
// Game mode 0 only: the race just driven played again from its start.
void Game_ReplayRaceAgain();
constexpr const char *GAME_REPLAY_CONTROLS = "Replay controls";
void Game_CloseReplayControls();
void Game_RefreshReplayControls();

// ---- the rolling start ----------------------------------------------------------------------------

constexpr uint32_t GAME_ROLLING_FRAMES = 625;
// The rolling start's numbers, kept for the views and the tests.
struct T_ROLLING_STATE {
    uint32_t startframe;             // s
    uint32_t chunk;                  // c
    uint32_t frames;                 // rolling frames left
    uint32_t silent;                 // physics frames without display still to run
    uint32_t silentrun;              // silent frames run by the last rolling start
    uint32_t ended;                  // rolling starts that ran to their end
};
extern T_ROLLING_STATE _RollingState;
void Game_RollingHook(T_Hook *hook);   // "Rolling hook" of "pre main game"

// ---- the ghost ----------------------------------------------------------------------------------

// The ghost replay's frames recorded in all its kept chunks.
uint32_t Game_CountReplayFrames(const t_Replay *replay);
// The ghost's car; null without one.
cCar *Game_GetGhostCar();
