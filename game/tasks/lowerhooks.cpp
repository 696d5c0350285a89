// The hooks the game fills in the car and the dynamics while it runs: the race camera update
// and the record entry (stand-ins of the cameras' and the records' rooms until their issues),
// one control pass of the game tasks, and the camera snapshot.
#include "car/gameservices.h"
#include "game/cameras/cameras.h"
#include "game/records/records.h"
#include "game/tasks/tasks.h"
#include "object/gameservices.h"

void Game_InstallLowerHooks()
{
    _GameCarHooks.updateracecamera.store(Game_UpdateCarRaceCamera, std::memory_order_release);
    _GameCarHooks.addrecordentry.store(Game_FileRecordEntry, std::memory_order_release);
    _GameCarHooks.controlpass.store(Game_RunControlPass, std::memory_order_release);
    _GameDynamicsHooks.snapshotcameras.store(Game_SnapshotRaceCameras, std::memory_order_release);
}

void Game_RemoveLowerHooks()
{
    Game_ResetCarHooks();
    Game_ResetDynamicsHooks();
}
