// What the car reads of the race game: the player's configuration, the race cameras and
// the settings of the game's base record. The game lives in a module above this one, so
// the fields sit in a record of their own here that the game fills, and the game's services
// dispatch through a hook record that the game fills while it runs and empties when it
// stops; the defaults keep the car's tests running without the game. car/gameservices.cpp
// holds the record, the hooks and the car state functions the game and the car share.
// Sections: flags, records, the base record, the hooks, the services.
#pragma once
#include <atomic>
#include <cstdint>
#include "geodex/matrix.h"
#include "object/gameservices.h"

class cCar;
class cDynWorld;
class cObject;
struct t_object;
struct T_TABLE;

// The game's flag word and its bits (GAME_PAUSED, GAME_COUNTDOWN, ...) are the dynamics'
// (object/gameservices.h): one table for both.
constexpr uint32_t GAME_RACE_CAMERAS = 4;
constexpr uint32_t GAME_ELIMINATED = 16;         // players the game's list of eliminated players holds

// The part of a player's record that the car reads.
struct T_PLAYER_CONFIG {
    uint8_t aids[4];                 // anti-lock, traction control, yaw stability, flight stabiliser
    uint8_t automaticgearbox;
    uint8_t automaticclutch;
    uint16_t player;                 // selects the race camera
};

struct T_RACE_CAMERA {
    cObject *target;                 // the car it follows
    fvector reference;               // m, car axes
    uint32_t updates;                // Game_UpdateRaceCamera calls the default counts
};

// The record entry of a lap that the race rules add to the records (class 4).
struct T_GAME_RECORD_ENTRY {
    const T_PLAYER_CONFIG *player;
    uint32_t level;
    uint32_t laptime;                // ms
    uint32_t playerclass;
    uint32_t laps;
};

// What the lap callback (code CAR_LAP_COMPLETED) receives of a completed lap.
struct T_CAR_LAP_RECORD {
    uint32_t laps;                   // the lap counter of the lap
    uint32_t laptime;                // ms
    uint32_t bestlap;                // ms
};
constexpr uint32_t CAR_LAP_COMPLETED = 2;   // the lap callback's code of a completed lap

// A world object's race property as the race rules keep it.
struct T_CAR_TRIGGER {
    uint16_t type;                   // TRIGGER_ (members.h)
    uint16_t number;                 // a checkpoint's bit: 1, 2, 4 ... in the order of their names
    int32_t time;                    // ms the countdown takes at this object
};

struct T_GAME_CAR_BASE {
    cDynWorld *world;                // the game's dynamics world; null when none
    float frametime;                 // ms of a frame
    T_RACE_CAMERA *cameras[GAME_RACE_CAMERAS];   // by player number; null when none
    T_GAME_WORD flags;               // the game's flag word as it is now, published by the game
    uint32_t takeover;               // the game's physics steps per tick: 1, more only when running fast
    uint16_t gamemode;               // up to 3: the computer drives until the start line
    uint16_t networkgame;            // 1 while the level is played over the network
    uint16_t levelstate;             // of the current level: 5 ends a replay's playback
    uint16_t replayfield;            // non-zero: the second kind of replay plays
    const T_PLAYER_CONFIG *eliminated[GAME_ELIMINATED];   // the players of eliminated cars
    uint32_t eliminatedcount;
    T_TABLE *tracks;                 // the world's AI tracks (T_TRACK); null when none
    uint16_t racetype;               // 2 the checkpoint time limit; 1, 2, 4, 6 and 7 lap races
    uint16_t lapcount;               // laps of the race
    uint32_t checkpointmask;         // the level's: every checkpoint's bit
    uint32_t levelbestlap;           // ms, the level's best lap
    uint32_t playerbestlap;          // ms, the active player's best lap of the level
    uint32_t level;                  // the current level's number
    uint32_t playerclass;            // of the active player
    uint16_t checkpointsoff;         // while set no checkpoint counts
    uint16_t recording;              // while set a local human's best laps go to the records
    T_GAME_RECORD_ENTRY entry;       // the record entry being filled
    uint32_t recordsadded;           // Game_AddRecordEntry calls the default counts
    uint16_t exactrecords;           // set: the computer drives a recorded car through its record (online race)
};

extern T_GAME_CAR_BASE _GameCarBase;

// ---- the hooks ------------------------------------------------------------------------------

typedef void (*t_GameUpdateRaceCamera)(T_RACE_CAMERA *camera);
typedef void (*t_GameAddRecordEntry)();
typedef void (*t_GameControlPass)();

// What the car calls of the game; the game stores its own at start and calls
// Game_ResetCarHooks at its end. Each is read once per call, on any thread.
struct T_GAME_CAR_HOOKS {
    std::atomic<t_GameUpdateRaceCamera> updateracecamera;   // behind Game_UpdateRaceCamera
    std::atomic<t_GameAddRecordEntry> addrecordentry;       // behind Game_AddRecordEntry
    std::atomic<t_GameControlPass> controlpass;             // behind Game_RunControlHandlers
};

extern T_GAME_CAR_HOOKS _GameCarHooks;

// The defaults: a camera update and a record entry are counted, a control pass steps the
// car base's world once.
void Game_CountRaceCameraUpdate(T_RACE_CAMERA *camera);
void Game_CountRecordEntry();
void Game_StepCarWorld();
void Game_ResetCarHooks();           // the defaults again

// ---- the services -----------------------------------------------------------------------------

void Game_UpdateRaceCamera(T_RACE_CAMERA *camera);
uint32_t Game_IsPaused();            // 1 while bit 0 of the game's flag word is set
// The car brakes to a halt (control type 9) and carries the finished flag.
void Game_SetCarFinished(cCar *car);
// The control type of a vehicle's device member becomes its initial type again.
void Game_RestoreCarControl(cCar *car);
// The car coasts (control type 10): out of time.
void Game_SetCarTimeOut(cCar *car);
// Adds the filled record entry of the game base to the record lists.
void Game_AddRecordEntry();
// The race property of a world object: false when it carries none.
bool Game_GetObjectTrigger(const t_object *object, T_CAR_TRIGGER *trigger);
// Gives an object its race property (null takes it away). The game sets them while it loads
// a world and takes them away as it frees it, never while the world steps. False, logged,
// when the store already holds GAME_TRIGGER_CAPACITY objects (or for a null object).
constexpr uint32_t GAME_TRIGGER_CAPACITY = 65536;
bool Game_SetObjectTrigger(const t_object *object, const T_CAR_TRIGGER *trigger);
uint32_t Game_CountObjectTriggers();     // objects that carry a race property
