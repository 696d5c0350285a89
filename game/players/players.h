// Players: the profiles of the local, computer and network players. Until the player record,
// its configurations and the players file are built these are stand-ins of game/players/players_standin.cpp, named as the real functions.
// Sections: the active players, what the race reads of a player, the players file.
#pragma once
#include <cstdint>
#include "exec/strings.h"
#include "game/gamebase.h"

// ---- the active players ----------------------------------------------------------------------

// Puts the player into the slot (clamped to 3); slot 0 also decides the game's options.
void Game_SetActivePlayer(T_PLAYER *player, uint16_t slot);
inline T_PLAYER *Game_GetActivePlayer()
{
    return _GameBase.activeplayers[_GameBase.activeplayer < GAME_ACTIVE_PLAYERS ? _GameBase.activeplayer : 0];
}

// ---- what the race reads of a player -----------------------------------------------------------

// The vehicle of the player's current category; null without one.
const char *Game_GetPlayerVehicleName(T_PLAYER *player);
// The player's game date and time (its profile keeps one of each); false without a player.
bool Game_GetPlayerCalendar(T_PLAYER *player, T_DATE **date, T_TIME **time);

// ---- the players file -----------------------------------------------------------------------------

// Packs the players into the game configuration.
void Game_SavePlayers();
