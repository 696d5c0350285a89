// What the dynamics reads of the race game: the settings of its base record that the
// steps depend on, and its per-frame services. The game's own base record lives in a
// module above this one, so the fields sit in a record of their own here that the game
// fills; until the game provides the services, object/game_standin.cpp holds them.
#pragma once
#include <cstdint>

struct T_GAME_DYNAMICS_BASE {
    uint32_t flags;                  // the game's flag word (bit 0 paused)
    uint16_t difficulty;             // 0..100
    float difficultyscale;
    float debugfloata[5];            // the first bank of debug values
    uint32_t snapshots;              // Game_SnapshotPlayerCameras calls (the stand-in counts them)
};

extern T_GAME_DYNAMICS_BASE _GameDynamicsBase;

void Game_SnapshotPlayerCameras();   // copies each player's camera into its previous-frame copy
float Game_GetDebugFloatA(uint32_t index);
