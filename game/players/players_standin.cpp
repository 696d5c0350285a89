// Stand-ins for the players file until it replaces them; each keeps the name of the real one.
#include "game/players/players.h"

void Game_SavePlayers()
{
    Game_RecordStandIn("Game_SavePlayers");
}
