// The game base and the online status line until the game application and the online
// account land: the status is only recorded.
#include "game/gamebase.h"

T_GAME_BASE _GameBase;

void Game_SetOnlineStatus(uint32_t id)
{
    _GameBase.onlinestatus = id;
    _GameBase.onlinetimeleft = 0;
}

void Game_SetOnlineStatusTimed(uint32_t id)
{
    _GameBase.onlinestatus = id;
    _GameBase.onlinetimeleft = 2000;
}
