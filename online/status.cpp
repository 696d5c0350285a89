// The online status line's words: the text id first cleared of its time, so that a reader
// never sees a new timed text with the old text's time run out.
#include "online/online.h"

T_ONLINE_BASE _OnlineBase;

void Game_SetOnlineStatus(uint32_t id)
{
    _OnlineBase.timeleft.store(0, std::memory_order_relaxed);
    _OnlineBase.status.store(id, std::memory_order_release);
}

void Game_SetOnlineStatusTimed(uint32_t id)
{
    _OnlineBase.timeleft.store(ONLINE_STATUS_TIME, std::memory_order_relaxed);
    _OnlineBase.status.store(id, std::memory_order_release);
}
