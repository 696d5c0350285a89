// Stand-ins for the race cameras until the race cameras replace them; each keeps the name of the
// real one. The car's camera update is counted as the car's default counts it.
#include "car/gameservices.h"
#include "game/cameras/cameras.h"
#include "object/gameservices.h"

void Game_ApplyRaceCamera(uint32_t)
{
}

void Game_SetRaceOverCamera(uint32_t)
{
}

void Game_UpdateCarRaceCamera(T_RACE_CAMERA *camera)
{
    camera->updates++;
}

void Game_SnapshotRaceCameras()
{
    _GameDynamicsBase.snapshots++;
}
