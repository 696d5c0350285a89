// Stand-ins for the neighbours' services this module calls, until their modules exist:
// the lists' ring data release, the window chrome (title bar and border), the desktop's
// docks, the race game's player input poll, and the title bar's entries of a menu strip.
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

void AddTitleObjectsToMenu(t_Window *, t_Menu *)
{
}

void OpenTitleMenu(t_Window *, int16_t, int16_t)
{
}

void RunTitleObjectItem(t_Window *, t_Menu *)
{
}
