// Stand-ins for what the race run calls of rooms still to come (race progress and race end,
// ghosts, network players, the loading screen and frame statistics, the result tables and
// the in-game editors); each keeps the name of the real one and records its call. The race
// session's end clears the restart request as the race end it stands for does; an editor
// opener docks an empty "DockLeft" window, so that the dock rule of the context menu holds.
#include "game/race/race.h"
#include "intuition/window.h"

void Game_RestartRace()
{
    Game_RecordStandIn("Game_RestartRace");
    Game_ClearFlags(GAME_REQUEST_RESTART_IN_PLACE);
}

void Game_EndRaceSession(t_Window *)
{
    Game_RecordStandIn("Game_EndRaceSession");
    _RaceRun.sessionended++;
}

void Game_LoadGhost()
{
    Game_RecordStandIn("Game_LoadGhost");
}

void Game_RemoveGhostPlayer()
{
    Game_RecordStandIn("Game_RemoveGhostPlayer");
}

void Game_UpdateNetworkPlayers()
{
    Game_RecordStandIn("Game_UpdateNetworkPlayers");
}

void Game_SendNetworkReady()
{
    Game_RecordStandIn("Game_SendNetworkReady");
}

void Game_OpenLoadingScreen(T_PLAYER *)
{
    Game_RecordStandIn("Game_OpenLoadingScreen");
}

void Game_CloseLoadingScreen()
{
    Game_RecordStandIn("Game_CloseLoadingScreen");
}

void Game_EndFrameStats()
{
    Game_RecordStandIn("Game_EndFrameStats");
}

void Game_PrepareRaceTables()
{
    Game_RecordStandIn("Game_PrepareRaceTables");
}

namespace {

uint32_t DockMessage(t_Window *window, uint32_t, uint32_t message, void *)
{
    if (message == ACT_TERMINATE && IsWindow(window)) {
        RemoveWindow(window);
    }
    return 0;
}

// An empty window docked at the left of the in-race window.
void OpenDocked(t_Window *window, const char *name)
{
    Game_RecordStandIn(name);
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr || window == nullptr || !IsWindow(window)) {
        return;
    }
    T_WINDOWOBJINIT init{};
    init.w = 84;
    init.h = window->user.h;
    init.flags = WF_CHILD | WF_CLIP_PARENT;
    init.idcmp = IDCMP_TERMINATE;
    init.message = DockMessage;
    init.parent = window;
    CreateObject(&manager->handler, const_cast<char *>(GAME_DOCK_LEFT), &init);
}

}  // namespace

void Game_OpenDynDebugWindow(T_XGAME_HANDLER *)
{
    Game_RecordStandIn("Game_OpenDynDebugWindow");
}

void Game_OpenCameraEditorWindow(t_Window *window)
{
    OpenDocked(window, "Game_OpenCameraEditorWindow");
}

void Game_OpenWorldEditorWindow(t_Window *window)
{
    OpenDocked(window, "Game_OpenWorldEditorWindow");
}

void Game_OpenVehiculeEditorWindow(t_Window *window)
{
    OpenDocked(window, "Game_OpenVehiculeEditorWindow");
}

void Game_OpenAcousticEditorWindow(t_Window *window)
{
    OpenDocked(window, "Game_OpenAcousticEditorWindow");
}

void Game_OpenSurfaceEditorWindow(t_Window *window)
{
    OpenDocked(window, "Game_OpenSurfaceEditorWindow");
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
