// Stand-ins for the replays until the game's replays replace them; each keeps the name of the real one.
#include "game/gamebase.h"
#include "game/replays/replays.h"

void Game_ControlAttractMode(t_Window *)
{
}

bool Game_CarHasReplayFrames(cCar *)
{
    return false;
}

void Game_ResetAttractTimer()
{
}

void Game_RefreshReplayControls()
{
    Game_RecordStandIn("Game_RefreshReplayControls");
}
