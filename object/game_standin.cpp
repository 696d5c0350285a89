// Least stand-ins for the race game's services that the dynamics reads, until the game
// provides them: the camera snapshot (counted, unless the game's hook is installed).
#include "object/gameservices.h"

T_GAME_DYNAMICS_BASE _GameDynamicsBase;
T_GAME_DYNAMICS_HOOKS _GameDynamicsHooks = {{Game_CountCameraSnapshot}};

void Game_CountCameraSnapshot()
{
    _GameDynamicsBase.snapshots++;
}

void Game_ResetDynamicsHooks()
{
    _GameDynamicsHooks.snapshotcameras.store(Game_CountCameraSnapshot, std::memory_order_release);
}

void Game_SnapshotPlayerCameras()
{
    const t_GameSnapshotCameras hook = _GameDynamicsHooks.snapshotcameras.load(std::memory_order_acquire);
    (hook != nullptr ? hook : Game_CountCameraSnapshot)();
}
