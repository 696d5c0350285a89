// Stand-ins for the players until the player record (Game_SetActivePlayer, the
// player's vehicle and calendar) and the players file replace them. Each keeps
// the name of the real one.
#include "game/players/players.h"

void Game_SetActivePlayer(T_PLAYER *player, uint16_t slot)
{
    Game_RecordStandIn("Game_SetActivePlayer");
    _GameBase.activeplayers[slot < GAME_ACTIVE_PLAYERS ? slot : GAME_ACTIVE_PLAYERS - 1] = player;
}

const char *Game_GetPlayerVehicleName(T_PLAYER *)
{
    return nullptr;
}

bool Game_GetPlayerCalendar(T_PLAYER *, T_DATE **, T_TIME **)
{
    return false;
}

void Game_SavePlayers()
{
    Game_RecordStandIn("Game_SavePlayers");
}
