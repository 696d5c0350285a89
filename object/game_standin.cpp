// Least stand-ins for the race game's services that the dynamics reads, until the game
// provides them: the camera snapshot (counted) and the first bank of debug values.
#include "object/gameservices.h"

T_GAME_DYNAMICS_BASE _GameDynamicsBase;

void Game_SnapshotPlayerCameras()
{
    _GameDynamicsBase.snapshots++;
}

float Game_GetDebugFloatA(uint32_t index)
{
    return index < 5 ? _GameDynamicsBase.debugfloata[index] : 0.0f;
}
