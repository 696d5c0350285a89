// Stand-ins for the replays until the game's replays replace them; each keeps the name of the real one.
#include "game/replays/replays.h"

void Game_ControlAttractMode(t_Window *)
{
}

bool Game_CarHasReplayFrames(cCar *)
{
    return false;
}
