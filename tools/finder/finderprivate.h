// What the Finder's files share: the module-wide state's opening and closing, and the file
// view's calls that the window's file makes.
#pragma once
#include <cstdint>

struct T_FINDER;
struct T_TEXTURE_BANK;
struct t_Menu;
struct t_Window;

namespace finderstate {

// The list made (its walker's entries take the icons), the defaults taken.
void Open(T_TEXTURE_BANK *icons);
void Close();                      // every record freed, the list unlinked
void Load(const uint8_t *block, uint32_t size);

}  // namespace finderstate

bool FinderSamePath(const char *a, const char *b);

// The handler list: the drive's and the folder's handlers registered, and all of it freed.
void RegisterFinderObjectHandlers();
void RemoveFinderObjectHandlers();
void RelayoutFinder(T_FINDER *finder);
// The folder fill of the folder given (the desktop's is not its path): folders, open marks, files.
bool FillFinderFolder(T_FINDER *finder, const char *folder);
// The Finder shows the path now: its record, title and command line follow, and it rescans.
void MoveFinderTo(T_FINDER *finder, const char *path);
// The handlers of the file operations: the five of their own, and what drives and folders
// leave to them.
void RegisterFinderOperationHandlers();
uint32_t FinderFolderOperation(t_Window *window, uint32_t command, void *block);
uint32_t FinderDriveOperation(t_Window *window, uint32_t command, void *block);
// A box of the Finder's own on the parent, the one FinderLastBox gives while it is open.
t_Window *OpenFinderBox(t_Window *parent, const char *title, const char *text, uint32_t flags);
// The box of a folder tool answered OK: the tool runs; 0 for another box's.
uint32_t FinderOpsConfirmed(T_FINDER *finder, uint32_t item);
void StoreFinderPlaces(T_FINDER *finder);
void ApplyFinderPlaces(T_FINDER *finder);
void MeasureFinderObjects(T_FINDER *finder);
void FreeFinderObjects(T_FINDER *finder);
uint32_t SendFinderObjectCommand(T_FINDER *finder, uint32_t command, void *block = nullptr);
int16_t FinderRowHeight();         // pixels: the font's height and 6
void RetitleFinder(T_FINDER *finder);
// The objects' frame each pass: the dragged copies, the action mark and the selection box's work.
void DrawFinderDrag(T_FINDER *finder);
void UpdateFinderBox(T_FINDER *finder);
void StartFinderBox(T_FINDER *finder, uint16_t qualifier);
// The drop menu at the pointer: the entries, a separator and "Cancel"; the default's entry marked.
void OpenFinderDropMenu(T_FINDER *target, int16_t x, int16_t y);
