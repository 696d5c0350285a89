// What the car reads of the race game: the player's configuration, the race cameras and
// the settings of the game's base record. The game lives in a module above this one, so
// the fields sit in a record of their own here that the game fills; until the game
// provides the services, car/car_standin.cpp holds them.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

class cCar;
class cDynWorld;
class cObject;
struct T_TABLE;

constexpr uint32_t GAME_PAUSED = 1u << 0;        // bit of the game's flag word
constexpr uint32_t GAME_COUNTDOWN = 1u << 14;    // bit of the game's flag word: the start countdown runs
constexpr uint32_t GAME_FORCE_FEEDBACK = 1u << 20;   // bit of the game's flag word
constexpr uint32_t GAME_DAMAGE = 1u << 21;       // bit of the game's flag word: cars take damage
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
    uint32_t updates;                // Game_UpdateRaceCamera calls (the stand-in counts them)
};

struct T_GAME_CAR_BASE {
    cDynWorld *world;                // the game's dynamics world; null when none
    float frametime;                 // ms of a frame
    T_RACE_CAMERA *cameras[GAME_RACE_CAMERAS];   // by player number; null when none
    uint32_t flags;                  // the game's flag word as it is now: GAME_PAUSED
    uint32_t takeover;               // the computer drives the players' cars above 1
    uint16_t gamemode;               // up to 3: the computer drives until the start line
    uint16_t networkgame;            // 1 while the level is played over the network
    uint16_t levelstate;             // of the current level: 5 ends a replay's playback
    uint16_t replayfield;            // non-zero: the second kind of replay plays
    const T_PLAYER_CONFIG *eliminated[GAME_ELIMINATED];   // the players of eliminated cars
    uint32_t eliminatedcount;
    T_TABLE *tracks;                 // the world's AI tracks (T_TRACK); null when none
};

extern T_GAME_CAR_BASE _GameCarBase;

void Game_UpdateRaceCamera(T_RACE_CAMERA *camera);
uint32_t Game_IsPaused();            // 1 while bit 0 of the game's flag word is set
// The car brakes to a halt (control type 9) and carries the finished flag.
void Game_SetCarFinished(cCar *car);
