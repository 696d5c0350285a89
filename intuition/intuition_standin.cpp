// Stand-ins for the neighbours' services this module calls, until their modules exist:
// the race game's player input poll and the shell's message pump.
#include "exec/memory.h"
#include "intuition/intuition.h"
#include "intuition/window.h"

void Game_PollPlayerInputs()
{
}

// The shell's pump, which the program's own wins over at load time: without a shell there
// is no host message to take.
void PumpOSMessage()
{
}
