// Stand-ins for the race run until the race run and race end replace them; each keeps the name of
// the real one and records its call. Game_StartSelectedRace clears the restart request, as
// the level run it stands for does.
#include "game/race/race.h"

t_Window *Game_GetViewWindow(uint32_t view)
{
    const T_XGAME_HANDLER *handler = view < GAME_VIEWS ? _InGameBase.handlers[view] : nullptr;
    return handler != nullptr ? handler->window : nullptr;
}

void Game_StartSelectedRace(uint32_t, uint32_t, t_GameWindowMessage)
{
    Game_RecordStandIn("Game_StartSelectedRace");
    Game_ClearFlags(GAME_REQUEST_RESTART);
}

void Game_RestartRace()
{
    Game_RecordStandIn("Game_RestartRace");
    Game_ClearFlags(GAME_REQUEST_RESTART_IN_PLACE);
}

void Game_PostLevelInit(uint32_t, uint32_t)
{
    Game_RecordStandIn("Game_PostLevelInit");
}

uint32_t Game_InRaceWindowMessage(t_Window *, uint32_t, uint32_t, void *)
{
    return 0;
}

T_GAME_CAR_EVENTS _GameCarEvents;

namespace {

void CountCarEvent(uint32_t callback, uint32_t code)
{
    _GameCarEvents.counts[callback][code < GAME_EVENT_CODES ? code : 0].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void Game_PlayerCarEvent(cVehicule *, uint32_t code, uintptr_t, uintptr_t)
{
    CountCarEvent(GAME_EVENTS_PLAYER, code);
}

void Game_GhostCarEvent(cVehicule *, uint32_t code, uintptr_t, uintptr_t)
{
    CountCarEvent(GAME_EVENTS_GHOST, code);
}

void Game_AutoPilotCarEvent(cVehicule *, uint32_t code, uintptr_t, uintptr_t)
{
    CountCarEvent(GAME_EVENTS_COMPUTER, code);
}

void Game_ClearCarEvents()
{
    for (auto &callback : _GameCarEvents.counts) {
        for (std::atomic<uint32_t> &count : callback) {
            count.store(0, std::memory_order_relaxed);
        }
    }
}
