// The file view's calls until the view is built: no object handler is registered, so every
// place's fill fails and the view stays empty.
#include "tools/finder/finder.h"
#include "tools/finder/finderprivate.h"

void RegisterFinderObjectHandlers() {}

void RemoveFinderObjectHandlers() {}

bool RescanFinder(T_FINDER *finder)
{
    finder->objectcount = 0;
    finder->selected = 0;
    return finder->objects != nullptr;
}

void RelayoutFinder(T_FINDER *finder)
{
    finder->viewflags &= ~FINDER_RELAYOUT;
    finder->state &= ~uint32_t(FINDERS_RELAYOUT);
}

void SortFinderObjects(T_FINDER *) {}

void StoreFinderPlaces(T_FINDER *) {}

void ApplyFinderPlaces(T_FINDER *) {}

void MeasureFinderObjects(T_FINDER *) {}

void FreeFinderObjects(T_FINDER *) {}

uint32_t SendFinderObjectCommand(T_FINDER *finder, uint32_t)
{
    return finder->objects != nullptr ? 1 : 0;
}
