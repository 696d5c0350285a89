// Stand-ins for the neighbours' services this module calls, until their modules exist:
// the lists' ring data release, the window chrome (title bar and border), the desktop's
// docks and the race game's player input poll.
#include "exec/memory.h"
#include "intuition/intuition.h"
#include "intuition/window.h"

void FreeNodeData(T_RBUFFER *ring)
{
    FreeMem(ring->data, 0);
}

t_Handler *NewTitleBarHandler(t_Window *)
{
    return nullptr;
}

t_Handler *NewBorderHandler(t_Window *)
{
    return nullptr;
}

void UndockWindow(t_Window *window)
{
    window->state &= ~WS_DOCKED;
}

void Game_PollPlayerInputs()
{
}
