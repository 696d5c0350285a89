// Stand-ins for the race cameras until the race cameras replace them; each keeps the name of the
// real one. The car's camera update is counted as the car's default counts it.
#include "car/gameservices.h"
#include "exec/tables.h"
#include "game/gamebase.h"
#include "vision/context.h"
#include "vision/scene.h"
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

void Game_PrepareLevelCameras(T_GAME_LEVEL *level, t_scene *scene)
{
    if (level->cameras.entrysize != sizeof(T_LEVEL_CAMERA)) {
        InitTable(&level->cameras, sizeof(T_LEVEL_CAMERA));
    }
    RewindTable(&level->cameras);
    if (scene == nullptr) {
        return;
    }
    for (t_Node *n = scene->contexts.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_LEVEL_CAMERA entry{};
        entry.camera = reinterpret_cast<T_3D_CONTEXT *>(n);
        AddTableEntryResize(&level->cameras, &entry, 8);
    }
}

void Game_MakeTrackCameras()
{
    Game_RecordStandIn("Game_MakeTrackCameras");
}
