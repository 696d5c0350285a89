// The level requests that menus, keys and editors set in GameFlags instead of stopping a
// race themselves, served in their order. Callable from any thread: the physics world's run
// bit changes under the physics semaphore and the music stops under the scene semaphore.
#include "exec/execbase.h"
#include "game/race/race.h"
#include "game/sound/gamesound.h"
#include "game/tasks/tasks.h"
#include "intuition/window.h"
#include "object/dynamics.h"

namespace {

void StopWorldRun()
{
    if (_Dynamics == nullptr) {
        return;
    }
    const cDynamicsLock lock;
    _Dynamics->flags.fetch_and(~DYNAMICS_RUN, std::memory_order_acq_rel);
}

// The world stops, the music stops, the race's windows are asked to close.
void StopLevel()
{
    StopWorldRun();
    ObtainSemaphore(&_ExecBase.tasksem);
    Game_StopMusic();
    XReleaseSemaphore(&_ExecBase.tasksem);
    if (_GameBase.OtherGameWindow != nullptr && IsWindow(_GameBase.OtherGameWindow)) {
        SendMessageToWindowList(&_GameBase.OtherGameWindow->children, 0, ACT_TERMINATE, nullptr);
    }
}

}  // namespace

void Game_ServiceLevelRequests()
{
    const uint32_t flags = Game_GetFlags();
    if ((flags & GAME_REQUEST_QUIT) != 0) {
        Game_ClearFlags(GAME_REQUEST_QUIT);
        StopLevel();
        return;
    }
    if ((flags & GAME_REQUEST_RESTART) != 0) {
        StopLevel();
        Game_StartSelectedRace(0, 0, Game_InRaceWindowMessage);
        return;
    }
    if ((flags & GAME_REQUEST_RESTART_IN_PLACE) != 0) {
        StopWorldRun();
        Game_ClearFlags(GAME_REQUEST_RESTART_IN_PLACE);
        Game_RestartRace();
    }
    if ((Game_GetFlags() & GAME_REQUEST_POST_INSTALL) != 0) {
        StopWorldRun();
        Game_ClearFlags(GAME_REQUEST_POST_INSTALL);
        Game_PostLevelInit(_InGameBase.runmode, 1);
    }
}
