// The game base record and the online status line, as far as the online clients use them:
// the game's text table and the status text that the "Connexion" line shows.
#pragma once
#include <cstdint>
#include "exec/mtext.h"

struct T_GAME_BASE {
    T_MTEXT texts;              // the "Game" texts of "Common"
    uint32_t onlinestatus;      // text id of the status line; 0 none
    uint32_t onlinetimeleft;    // ms the status stays; 0 until replaced
};

extern T_GAME_BASE _GameBase;

void Game_SetOnlineStatus(uint32_t id);        // shown until replaced
void Game_SetOnlineStatusTimed(uint32_t id);   // shown for 2,000 ms
