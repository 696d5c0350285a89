// Stand-ins for the neighbours' services this module calls, until their modules exist:
// the desktop's docks and the race game's player input poll.
#include "exec/memory.h"
#include "intuition/intuition.h"
#include "intuition/window.h"

void UndockWindow(t_Window *window)
{
    window->state &= ~WS_DOCKED;
}

void Game_PollPlayerInputs()
{
}
