// Stand-ins for the game editors until the editors replace them; each keeps the name of
// the real one and records its call.
#include "game/editors/editors.h"
#include "game/gamebase.h"

void Game_ExportFromCommandLine()
{
    Game_RecordStandIn("Game_ExportFromCommandLine");
}

void InitVehiculeSkinResource()
{
    Game_RecordStandIn("InitVehiculeSkinResource");
}

void CreateAllVehiculeSkins()
{
    Game_RecordStandIn("CreateAllVehiculeSkins");
}
