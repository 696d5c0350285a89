// Stand-ins for the neighbours' services this module calls, until their modules exist:
// the lists' ring data release, the pointer reader's limits, position and image, the
// window chrome (title bar and border) and the desktop's docks.
#include "exec/memory.h"
#include "intuition/intuition.h"
#include "intuition/window.h"

namespace {

int16_t pointer[2] = {0, 0};   // where SetMouseXY last put the pointer
uint16_t image = 0;

}  // namespace

void FreeNodeData(T_RBUFFER *ring)
{
    FreeMem(ring->data, 0);
}

void SetMouseLimits(T_RPOS *)
{
}

void GetMouseXY(int16_t out[2])
{
    out[0] = pointer[0];
    out[1] = pointer[1];
}

void SetMouseXY(int16_t x, int16_t y)
{
    pointer[0] = x;
    pointer[1] = y;
}

void SetMouseImage(uint16_t number)
{
    image = number;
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
