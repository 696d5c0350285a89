// Stand-ins for what the race run calls of rooms still to come (ghosts, network players, the result tables and
// the in-game editors, the best-lap table and the prizes); each keeps the
// name of the real one and records its call. An editor opener docks an empty "DockLeft" window, so that the dock rule of the context menu holds.
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "intuition/window.h"

#include <algorithm>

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

void Game_UpdateBestLap(T_PLAYER *player, uint32_t laptime)
{
    Game_RecordStandIn("Game_UpdateBestLap");
    if (player != nullptr && player->Car != nullptr) {
        _RaceRun.bestlaps[std::min<uint32_t>(player->GridSlot, GAME_RACERS - 1)] = laptime;
    }
}

void Game_AwardRacePrize(T_PLAYER *, uint32_t)
{
    Game_RecordStandIn("Game_AwardRacePrize");
}

uint32_t Game_ReadMenuMapper(T_PLAYER *, uint32_t)
{
    return 0;
}
