// Stand-ins for the level until its loader replaces them; each keeps the name of the real one
// and records its call.
#include "game/level/level.h"

void InitLevel(T_GAME_LEVEL *)
{
    Game_RecordStandIn("InitLevel");
}

void Game_FreeLevel(T_GAME_LEVEL *)
{
    Game_RecordStandIn("Game_FreeLevel");
}

void InstallEventsDescription()
{
    Game_RecordStandIn("InstallEventsDescription");
}
