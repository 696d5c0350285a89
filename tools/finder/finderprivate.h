// What the Finder's files share: the module-wide state's opening and closing, and the file
// view's calls (the scan, layout and sort that the view's own file builds).
#pragma once
#include <cstdint>

struct T_FINDER;
struct T_TEXTURE_BANK;

namespace finderstate {

// The list made (its walker's entries take the icons), the defaults taken.
void Open(T_TEXTURE_BANK *icons);
void Close();                      // every record freed, the list unlinked
void Load(const uint8_t *block, uint32_t size);

}  // namespace finderstate

bool FinderSamePath(const char *a, const char *b);

// The file view (its stand-ins until the view is built).
void RegisterFinderObjectHandlers();
void RemoveFinderObjectHandlers();
// Fills the view from the folder; false when the place cannot be entered (the view is empty).
bool RescanFinder(T_FINDER *finder);
void RelayoutFinder(T_FINDER *finder);
void SortFinderObjects(T_FINDER *finder);
void StoreFinderPlaces(T_FINDER *finder);
void ApplyFinderPlaces(T_FINDER *finder);
void MeasureFinderObjects(T_FINDER *finder);
void FreeFinderObjects(T_FINDER *finder);
uint32_t SendFinderObjectCommand(T_FINDER *finder, uint32_t command);
