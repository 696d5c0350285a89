// Stand-ins until the skins are built; each keeps the name of the real
// one and records its call. Each car keeps the materials of its own model.
#include "game/vehicles/vehicles.h"

void Game_SetRaceCarSkin(cCar *, T_PLAYER *)
{
    Game_RecordStandIn("Game_SetRaceCarSkin");
}
