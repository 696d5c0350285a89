// Stand-ins for the neighbours' services this module calls, until their modules exist:
// the lists' ring data release, the pointer reader's limits and the window geometry's
// desktop re-layout.
#include "exec/memory.h"
#include "intuition/intuition.h"

void FreeNodeData(T_RBUFFER *ring)
{
    FreeMem(ring->data, 0);
}

void SetMouseLimits(T_RPOS *)
{
}

void RelayoutDesktop()
{
}
