// The online base and the status line until the online account lands: the status is only
// recorded.
#include "online/online.h"

T_ONLINE_BASE _OnlineBase;

void Game_SetOnlineStatus(uint32_t id)
{
    _OnlineBase.status.store(id, std::memory_order_relaxed);
    _OnlineBase.timeleft.store(0, std::memory_order_relaxed);
}

void Game_SetOnlineStatusTimed(uint32_t id)
{
    _OnlineBase.status.store(id, std::memory_order_relaxed);
    _OnlineBase.timeleft.store(2000, std::memory_order_relaxed);
}
