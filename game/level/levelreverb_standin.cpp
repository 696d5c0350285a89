// Stand-in for the level reverb until the acoustic editor's reader replaces it; it keeps the
// real one's name and records its call.
#include "game/level/level.h"

void Game_ReadLevelReverb(t_Script *)
{
    Game_RecordStandIn("Game_ReadLevelReverb");
}
