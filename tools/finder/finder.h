// Finder: the file manager. One window per folder (or the desktop, an icon strip, a
// selection window inside a requester), each showing its folder's objects in one of five
// display modes, with a menu strip, a tool bar and a header line. What outlives a window is
// kept module-wide from the first opening to the last closing: the folder records (window
// placement, columns, display and sort choices, the places the user gave objects), the
// configuration block of the "AppFinder" set-up they are serialised into, and the shortcut
// resource type (".short" files).
// Sections: numbers, stored state, shortcuts, the window record, opening and the window,
// what tests and tools read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/drop.h"
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/time.h"
#include "intuition/input.h"
#include "limner/raster.h"

struct t_Window;
struct t_gadget;
struct t_Menu;
struct T_TOOL_SETUP;
struct T_TEXTURE_BANK;
struct T_TREE_ENTRY;
struct T_RFILE;

// ---- numbers -------------------------------------------------------------------------------------

constexpr uint32_t FINDER_ID = 0xF1A14567;
constexpr uint32_t FINDER_CONFIG_SIZE = 36;       // the header of the stored block
constexpr uint32_t FINDER_DIR_IMAGE = 100;        // a stored folder record before its path
constexpr uint32_t FINDER_POS_IMAGE = 20;         // a stored position before its name
constexpr int16_t FINDER_NO_PLACE = -8000;
constexpr uint32_t FINDER_COLUMNS = 8;
constexpr uint32_t FINDER_PATH_CHARS = 256;       // the path field's buffer

// Icons of "AppFinderIcons".
enum : uint16_t {
    FINDER_ICON_COMPUTER = 1,
    FINDER_ICON_DESKTOP = 2,
    FINDER_ICON_FOLDER = 3,
    FINDER_ICON_OPEN_FOLDER = 4,
    FINDER_ICON_FILE = 5,
    FINDER_ICON_FIXED_DRIVE = 6,
    FINDER_ICON_OPTICAL_DRIVE = 8,
    FINDER_ICON_REMOTE_DRIVE = 9,
    FINDER_ICON_SHORTCUT = 15,
};

// Window kinds.
enum : uint16_t { FINDER_NORMAL = 0, FINDER_DESKTOP = 2, FINDER_STRIP = 3, FINDER_SELECTION = 4 };

// View flags.
enum : uint16_t {
    FINDER_AUTO_ARRANGE = 0x1,
    FINDER_HEADER_LINE = 0x2,
    FINDER_TOOL_BAR = 0x4,
    FINDER_RELAYOUT = 0x10,
};

// State flags.
enum : uint32_t {
    FINDERS_BOX = 0x1,
    FINDERS_DRAG = 0x4,
    FINDERS_FREE = 0x8,            // free positioning (icon modes)
    FINDERS_NO_BOX = 0x20,
    FINDERS_RESCAN = 0x40,
    FINDERS_BOX_ONCE = 0x80,
    FINDERS_NEW_WINDOW = 0x400,    // opening a folder opens a new window
    FINDERS_STAY = 0x800,          // the parent stays in the window
    FINDERS_RIGHT = 0x1000,
    FINDERS_RELAYOUT = 0x2000,
    FINDERS_CLOSE_AFTER = 0x4000,  // a close request came while a project command ran
};

// Sort words.
enum : uint16_t { FINDER_BY_NAME = 0, FINDER_BY_SIZE = 2, FINDER_REVERSED = 0x8000 };

// Item codes.
enum : uint32_t {
    FINDER_MENU_FILE = 57344, FINDER_MENU_EDIT = 57345, FINDER_MENU_VIEW = 57346, FINDER_MENU_HELP = 57348,
    FINDER_MENU_TOOLS = 57349,
    FINDER_ITEM_CLOSE = 256, FINDER_ITEM_RESET_DATES = 257, FINDER_ITEM_DELETE_ODD = 258,
    FINDER_ITEM_SORT_MENU = 272,
    FINDER_ITEM_SORT_NAME = 176, FINDER_ITEM_SORT_OTHER = 177, FINDER_ITEM_SORT_SIZE = 179,
    FINDER_ITEM_SORT_SIZE2 = 180,
    FINDER_ITEM_HEADER = 770, FINDER_ITEM_LARGE = 771, FINDER_ITEM_SMALL = 772, FINDER_ITEM_LIST = 773,
    FINDER_ITEM_DETAILS = 774, FINDER_ITEM_ARRANGE = 775, FINDER_ITEM_TOOL_BAR = 776, FINDER_ITEM_SETTINGS = 777,
    FINDER_ITEM_SELECT_ALL = 1025, FINDER_ITEM_INVERT = 1026,
    FINDER_ITEM_PARENT = 1280, FINDER_ITEM_PATH = 1281,
    FINDER_ITEM_CONTEXT = 1536,
    FINDER_ITEM_ABOUT = 2816,
    FINDER_ITEM_PROJECT_DB = 61440, FINDER_ITEM_PROJECT_UPDATE = 61441,
    FINDER_ITEM_OPENED_FILE = 32769,   // to a selection window's parent, message 16
};
constexpr uint32_t FINDER_SELECTED_ONE = 0x8012;   // to a selection window's parent
// The boxes of the folder tools, answered with their OK.
enum : uint32_t { FINDER_ITEM_CONFIRM_DATES = 0xF102, FINDER_ITEM_CONFIRM_ODD = 0xF103 };

// ---- stored state ---------------------------------------------------------------------------------

// A node of a folder record's "Object positions".
struct T_FINDER_POS {
    t_Node node;                   // the object's name (owned by `name`)
    STRING name;
    int16_t largex, largey;        // FINDER_NO_PLACE: none
    int16_t smallx, smally;
    uint32_t type;                 // object type
};

// A node of "finder dir list", named by its folder.
struct T_FINDER_DIR {
    t_Node node;
    t_List positions;              // "Object positions"
    int16_t rect[4];               // x, y, w, h
    STRING path;                   // owns the node's name
    uint16_t columns[FINDER_COLUMNS];
    uint32_t colour;
    uint16_t viewflags;
    uint16_t poscount;             // filled when serialised
    uint16_t sort;
    uint16_t mode;                 // display mode 0 to 4
};

// The block's header (the defaults) as read from it.
struct T_FINDER_CONFIG {
    uint16_t columns[FINDER_COLUMNS];
    uint16_t options;              // bit 0: open folders in the same window
    uint16_t viewflags;
    uint16_t mode;
    uint16_t sort;
    uint32_t size;                 // of the whole block
    uint32_t count;                // folder records behind the header
};

T_FINDER_CONFIG DefaultFinderConfig();

// What a stored block holds, read without the module's lists.
struct T_FINDER_STORED_POS {
    std::string name;
    int16_t largex, largey, smallx, smally;
    uint32_t type;
};
struct T_FINDER_STORED_DIR {
    std::string path;
    int16_t rect[4];
    uint16_t columns[FINDER_COLUMNS];
    uint32_t colour;
    uint16_t viewflags, sort, mode;
    std::vector<T_FINDER_STORED_POS> positions;
};
struct T_FINDER_STORED {
    T_FINDER_CONFIG config;
    std::vector<T_FINDER_STORED_DIR> dirs;
};

// The bounded reader of an "AppFinder" block. 0: whole; 1: the header is whole but a record
// is not (the header's defaults kept, no records); 2: no usable header (the defaults). A
// display mode past 4 is taken as 2 and a sort word other than the four as 0.
int ReadFinderBlock(const uint8_t *block, uint32_t size, T_FINDER_STORED *out);
std::vector<uint8_t> MakeFinderBlock(const T_FINDER_STORED &stored);

// The module's folder records.
t_List *FinderDirList();                          // "finder dir list"; null while closed
T_FINDER_DIR *FindFinderDir(const char *path);    // case-folded, trailing backslashes ignored
// The record of the path, else a new one from the defaults.
T_FINDER_DIR *TakeFinderDir(const char *path);
void FreeFinderDir(T_FINDER_DIR *dir);            // unlinked and freed with its positions
T_FINDER_POS *FindFinderPos(T_FINDER_DIR *dir, const char *name, uint32_t type);
// Found, else added with all four coordinates FINDER_NO_PLACE.
T_FINDER_POS *TakeFinderPos(T_FINDER_DIR *dir, const char *name, uint32_t type);
void EmptyFinderPositions(T_FINDER_DIR *dir);
// The folder records and the defaults as a stored block, and back (the records replaced).
T_FINDER_STORED CollectFinderState();
void RestoreFinderState(const T_FINDER_STORED &stored);
T_FINDER_CONFIG *FinderConfig();                  // the live defaults

// The text the inspector's page of a folder record shows.
std::string FinderDirText(const T_FINDER_DIR *dir);
// The walker of "finder dir list": mode 0 gives a record's entry the file icon and the
// list's entry the closed folder, mode 1 prints the page, mode 4 forgets the places.
uint16_t FinderDirWalker(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *entry);

// ---- shortcuts ------------------------------------------------------------------------------------

constexpr uint32_t SHORTCUT_IDENTIFIER = 0x45454545;   // "EEEE"
constexpr uint16_t SHORTCUT_VERSION = 0;
constexpr uint32_t SHORTCUT_IMAGE = 64;
constexpr uint32_t SHORTCUT_LONGEST_TEXT = 4096;       // a text's bytes, NUL included
// "%s.short" at most: the file system's 255-byte names less the saves' two temporary suffixes.
constexpr uint32_t SHORTCUT_LONGEST_NAME = 224;

// A shortcut resource.
struct T_SHORTCUT {
    T_RESOURCE resource;
    STRING name;                   // display name: file name without folder and extension
    STRING folder;                 // holds the target
    STRING target;                 // the target's name there
    STRING bank;                   // the icon's bank
    uint16_t icon;
    uint16_t objectflags;
    uint16_t type;                 // 2 drive, 3 folder, 4 file, 5 shortcut, 6 application
};

// The texts and numbers of one ".short" file.
struct T_SHORTCUT_DATA {
    std::string name, target, folder, bank;
    uint16_t icon, objectflags, type;
};

// The bounded reader of a whole ".short" file (its header included); false for any damage.
bool ReadShortcutImage(const uint8_t *data, size_t size, T_SHORTCUT_DATA *out);
std::vector<uint8_t> MakeShortcutImage(const T_SHORTCUT_DATA &shortcut);

// The creation block of command 2.
struct T_SHORTCUT_CREATE {
    const char *file;              // the new file's path (its name gives the shortcut's)
    const char *folder;
    const char *target;
    const char *bank;
    uint16_t icon, objectflags, type;
};

t_List *ShortcutList();            // "Finder Objects"; null while closed
bool InstallShortcutType();
void RemoveShortcutType();

// What a shortcut is made of: an object (its name, type, flags) in a source folder.
struct T_FINDER_OBJECT_REF {
    const char *name;              // file name inside the source folder
    const char *folder;            // the source folder, absolute
    uint16_t type;                 // 5 for a shortcut
    uint16_t objectflags;
};
// A shortcut to the object in the target folder (or, for a shortcut, a byte-identical copy
// named after its own file; into the user's desktop folder when the target is the desktop).
// False, logged "Could not create shortcut %s", when nothing was made.
bool CreateShortcutFile(const T_FINDER_OBJECT_REF *object, const char *targetfolder, bool targetdesktop,
                        const char *iconbank, uint16_t iconindex);
struct T_FINDER;
bool CreateShortcutFile(const T_FINDER_OBJECT_REF *object, T_FINDER *target, const char *iconbank,
                        uint16_t iconindex);

// ---- the window record ---------------------------------------------------------------------------

struct T_FINDER_HANDLER;

// The data of a Finder window's "Finder" handler.
struct T_FINDER {
    t_Handler handler;             // data: the window
    uint32_t identifier;           // FINDER_ID
    STRING path;                   // the folder shown; also the command line
    STRING initialpath;
    char pathedit[FINDER_PATH_CHARS];
    char filter[64];
    T_FINDER_DIR *dir;
    T_FINDER_HANDLER *objects;     // the object handler serving the place, or none
    t_Window *window;
    t_Handler *divider;
    t_List toolbar;                // "Toolbar gadgets"
    t_gadget *parentbutton, *pathfield;
    bool pathtyping;               // the path field takes the keys
    uint16_t kind;
    uint16_t viewflags;
    uint32_t state;
    uint16_t style;                // 0 cut, 1 wrapped, 2 right of the icon, 3 icon only
    uint16_t iconsize;
    int16_t labelx, labely;
    int16_t labelwidth;
    int16_t widest;
    int16_t stephx, stephv;
    int16_t box[4];
    uint32_t boxcounter;
    uint32_t selected;
    uint32_t objectcount;
    uint32_t tint, labelcolour, focuscolour;
    char typeahead[64];
    uint32_t typedlength;
    T_TIMEUNIT typeclock;
    // A selection window's caller buffers: whole names only, always NUL-ended.
    char *resultbuffer;
    uint32_t resultsize;
    char *folderbuffer;
    uint32_t foldersize;
    bool hidecrf;                  // a selection's enciphered files shown without ".crf"
    char title[256];
    T_TEXTURE_BANK *iconbank;      // the definition's bank, released with the window
    int16_t headerband[4];         // screen pixels the rebuild left the header line, h 0 when hidden
    int16_t toolbarband[4];        // and the tool bar
    // The file view.
    t_gadget *origin;              // the object of another Finder that shows this folder, or null
    t_gadget *droptarget;          // the object under the pointer during a drag over this view
    uint32_t dropaction;           // and the action it offered (FINDER_ACT_)
    t_Window *dropsource;          // the dragging Finder while a drop menu of this view is open
    int16_t press[2];              // screen pixels of the press on an object
    int16_t dropat[2];             // where the pointer was when the drop menu opened
    uint64_t dragtotal;            // bytes of the objects of the last copy or move
    uint32_t emptycolour;          // the colour before a failed fill gave the empty view's, or 0
    bool emptied;                  // the view shows the empty view's colour
    t_Window *dragover;            // the window under the pointer that takes drops while this view drags
    uint32_t dragaction;           // and what it answered
    int32_t scrollx, scrolly;      // pixels the objects are scrolled up and left
    int32_t extentw, extenth;      // pixels the laid-out objects take from the view's corner
};

// An object gadget of the view (user-drawn) is selected while it has this flag, and dragged
// while it has the second.
constexpr uint32_t FINDER_OBJECT_SELECTED = 0x800000;   // GADGET_FLAGS_MARKED
constexpr uint32_t FINDER_OBJECT_DRAGGED = 0x400000;    // GADGET_FLAGS_MOVED

// More state flags: a press on an object is held.
constexpr uint32_t FINDERS_OBJECT_PRESS = 0x100;

// One row of the display-mode table.
struct T_FINDER_MODE {
    uint16_t iconsize;
    int16_t labelx, labely;        // labelx -1: centred under the icon
    uint16_t style;
    int16_t labelwidth;            // mode 3: from the first column
    int16_t stephx, stephv;
};
extern const T_FINDER_MODE FinderModes[5];
extern const char *const FinderModeNames[5];

// ---- opening and the window ------------------------------------------------------------------------

t_Window *OpenFinderWindow(T_CREATE_APPLICATION *record);
void RegisterFinder();             // installs OpenFinderWindow into "Finder"
uint32_t FinderMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
uintptr_t FinderCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void SetFinderDisplayMode(T_FINDER *finder, uint16_t mode);
// 176, 179 and 180: the sort word's next value, the view re-sorted and the places stored.
void SetFinderSort(T_FINDER *finder, uint32_t item);
void ComputeFinderColours(T_FINDER *finder);
// The header line's text.
std::string FinderHeaderText(T_FINDER *finder);
// The names of a selection window's selected files (no drives or folders) joined by ",",
// into the caller's buffers; false (both left empty, one log line) when either does not fit.
bool WriteSelectionResult(T_FINDER *finder, const std::vector<std::string> &names);
// The settings window's "Apply to all finders" after its confirmation.
void ApplyFinderSettingsToAll(T_FINDER *opener);
// The settings of a Finder become the defaults.
void MakeFinderDefaults(T_FINDER *finder);
// The selection hook of the windowing module.
void *FinderSelectionHook(void *record, uint32_t request);
// The user's desktop folder: "Desktop" of the user's folder; the plug-in build's, the
// session's "System\Sessions\<session>\Desktop". Empty when the name is refused.
std::string FinderDesktopFolder();

// ---- the file view: objects, handlers and their blocks -----------------------------------------------

// Object types.
enum : uint16_t {
    FINDER_TYPE_PLACE = 1,         // "My Computer", "Desktop"
    FINDER_TYPE_DRIVE = 2,
    FINDER_TYPE_FOLDER = 3,
    FINDER_TYPE_FILE = 4,
    FINDER_TYPE_SHORTCUT = 5,
    FINDER_TYPE_APPLICATION = 6,   // a tool plug-in file (".vap")
    FINDER_TYPE_COMPUTER = 7,      // the "My Computer" object of the desktop
};

// Object flags.
enum : uint16_t {
    FINDER_OBJECT_OPEN = 0x2,      // shown by another Finder
    FINDER_OBJECT_PLACED = 0x4,    // the user gave it its place
};

// Drop actions.
enum : uint32_t {
    FINDER_ACT_NONE = 0,
    FINDER_ACT_OPEN = 1,
    FINDER_ACT_COPY = 2,
    FINDER_ACT_MOVE = 3,
    FINDER_ACT_SHORTCUT = 4,
    FINDER_ACT_DELETE = 5,
};

// Handler commands.
enum : uint32_t {
    FINDER_CMD_OPEN = 0,
    FINDER_CMD_DELETE = 1,
    FINDER_CMD_MOVE = 2,
    FINDER_CMD_COPY = 3,
    FINDER_CMD_PARENT = 4,
    FINDER_CMD_FILL = 6,
    FINDER_CMD_COLUMNS = 8,
    FINDER_CMD_DECORATE = 9,
    FINDER_CMD_ROW = 10,
    FINDER_CMD_SORT = 11,
    FINDER_CMD_SHORTCUT = 12,
    FINDER_CMD_DROP_ACTION = 13,
    FINDER_CMD_PATH = 14,
    FINDER_CMD_SOURCE = 15,
    FINDER_CMD_TARGET = 16,
    FINDER_CMD_MENU_ENTRY = 17,
    FINDER_CMD_RESET = 18,
    FINDER_CMD_STORE_COLOUR = 19,
    FINDER_CMD_SIZE = 20,
    FINDER_CMD_RESET_DATES = 21,
    FINDER_CMD_DELETE_ODD = 22,
};

// The drop menu's item codes.
enum : uint32_t { FINDER_ITEM_MOVE_HERE = 32, FINDER_ITEM_COPY_HERE = 33, FINDER_ITEM_SHORTCUT_HERE = 34 };

// A handler's command: the window, the command and its block; 0 for a command it does not know.
typedef uint32_t (*t_FinderCommand)(t_Window *window, uint32_t command, void *block);

// A node of "finder object handlers", by priority: the handler of a place or an object type.
struct T_FINDER_HANDLER {
    t_Node node;                   // name: the place it serves ("My Computer", "Desktop") or empty
    t_FinderCommand command;
    uint16_t type;                 // object type
};

// The record attached to an object gadget (its type data and its user word).
struct T_FINDER_OBJECT {
    int16_t savedx, savedy;        // the gadget's place while dragged
    uint16_t type;                 // FINDER_TYPE_
    T_FINDER *finder;              // the owning view
    t_Window *linked;              // the Finder showing this folder, or null
    T_SHORTCUT *shortcut;          // type 5: the open resource
    T_TEXTURE_BANK *ownbank;       // the bank a shortcut names, opened for it, or null
    T_FINDER_HANDLER *handler;     // of its type, or null
    STRING name;                   // the entry's name in the folder
    uint64_t size;                 // bytes (files) or total space (drives)
    uint64_t freespace;            // bytes (drives)
    uint16_t flags;                // FINDER_OBJECT_OPEN, FINDER_OBJECT_PLACED
    int16_t dragx, dragy;          // pixels from the pointer while dragged
    bool link;                     // a symbolic link: the file operations work on the link itself
    bool boxed;                    // selected when the selection box was pressed
    int16_t width, height;         // the label's measure (pixels)
    T_RPOS label;                  // the label's collision rectangle, relative to the icon
    t_gadget *gadget;
};

// Command 6's record.
struct T_FINDER_FILL {
    uint16_t iconsize;             // 32 in display mode 0, else 16
    uint16_t gadgettype;           // GADGET_TYPE_USER
};

// 0x8009's block.
struct T_FINDER_DRAG {
    const char *folder;            // the source folder
    const char *name;              // the dragged object's, or "Multiple Selection"
    t_gadget *first;               // the first selected object
    t_gadget *under;               // answer: the object under the pointer, or null
    uint32_t count;                // selected objects
    uint32_t request;              // 1
    int16_t x, y;                  // pointer, screen pixels
};

// 0x8008's block (item code 2), one per object. It begins with the dropped file, so that a
// window of another tool reads it as one.
struct T_FINDER_ACT {
    T_DROPPED_FILE file;           // the source folder and the object's name
    t_gadget *object;
    uint32_t action;               // FINDER_ACT_
    uint16_t flags;                // the object's
    uint16_t type;                 // the object's
    int16_t x, y;                  // the drop point, screen pixels, 16 further for each object
    t_Window *source;              // the dragging window
    t_gadget *target;              // the object under the pointer at the target, or null
};

// Commands 14, 15, 16 and 20.
struct T_FINDER_TRANSFER {
    T_FINDER_OBJECT *object;       // or null
    T_RFILE *source;
    const char *name;
    const char *folder;
    char *path;                    // out
    uint32_t pathsize;
    uint64_t size;                 // out (command 20)
};

// Command 17.
struct T_FINDER_ENTRY {
    uint32_t item;                 // out; 0 none
    const char *text;              // out
    uint32_t index;                // in
};

t_List *FinderHandlerList();                      // "finder object handlers"; null while closed
// A handler added by priority (tests and the object handlers of the file operations add theirs).
T_FINDER_HANDLER *AddFinderHandler(const char *name, int8_t priority, uint16_t type, t_FinderCommand command);
void RemoveFinderHandler(T_FINDER_HANDLER *handler);
T_FINDER_HANDLER *FindFinderHandler(uint16_t type);   // the first of the type that serves no named place
// The place's: by name, else type 2 for a drive root (2 or 3 characters), else type 3.
T_FINDER_HANDLER *FinderPlaceHandler(const char *path);
uint32_t CallFinderHandler(T_FINDER_HANDLER *handler, t_Window *window, uint32_t command, void *block);
// The drive's and the folder's commands (6, 8, 9, 10, 11 here).
uint32_t FinderFolderCommand(t_Window *window, uint32_t command, void *block);
uint32_t FinderDriveCommand(t_Window *window, uint32_t command, void *block);

// The rescan: false when the place cannot be entered (the empty view's colour).
bool FillFinderView(T_FINDER *finder);
// Pass 1: folders matching the pattern; pass 2: files. The number of objects added.
uint32_t ScanFinderFolder(const char *pattern, uint32_t attributes, uint32_t pass, T_FINDER *finder);
// An object gadget of the view; null when it cannot be made.
t_gadget *AddFinderObject(T_FINDER *finder, const char *name, uint16_t type, T_TEXTURE_BANK *bank, uint16_t icon);
T_FINDER_OBJECT *FinderObjectOf(t_gadget *gadget);   // null for a gadget that is no object
std::vector<t_gadget *> FinderObjects(T_FINDER *finder);   // in list order
void LayoutFinderObjects(T_FINDER *finder);
// The view scrolled by pixels, kept inside the objects' extent; false when it did not move.
bool ScrollFinderView(T_FINDER *finder, int32_t dx, int32_t dy);
// The view scrolled so that the object shows whole, with a margin of pixels around it.
void ShowFinderObject(T_FINDER *finder, t_gadget *object, int32_t margin);
// Sort words 0, 32768, 2 and 32770 only, within the types' runs (2, 3, 4, 5, 6).
void SortFinderObjects(T_FINDER *finder, t_List *list);
// The selection changed: the count, and a selection window's result.
void FinderSelectionChanged(T_FINDER *finder);
void SelectFinderObjects(T_FINDER *finder, bool invert);   // Select all, invert
// Every selected object sent to the target with the action (a drop, or a pick of the drop menu);
// a target that is no Finder gets the real folder of the source's place in each act block.
void RunFinderDrop(T_FINDER *source, t_Window *target, uint32_t action, int16_t x, int16_t y);
// A drag over this view (0x8009): the action it offers.
uint32_t FinderDragOver(T_FINDER *finder, T_FINDER_DRAG *drag);
// An act on this view (0x8008).
uint32_t FinderReceive(T_FINDER *finder, uint32_t item, void *data);
// The window's own keys of the view (type-ahead, Backspace, Home, End, F4, F5, Ctrl+A, Delete).
uint32_t FinderViewKey(T_FINDER *finder, const T_KEY_MSG *key);
// Picks of the drop menu (32, 33, 34; 1536 cancels).
void FinderDropMenuPick(T_FINDER *finder, uint32_t item);
// The delete box's OK: the selected objects deleted (action 5); 0 for another box's.
uint32_t FinderDeleteConfirmed(T_FINDER *finder, uint32_t item);
void EndFinderDrag(T_FINDER *finder);             // the drag state cleared (a lost context)
// The pointer's messages while a drag holds it: the release ends the drag.
uint32_t FinderCapturedMouse(T_FINDER *finder, T_MOUSE_MSG *message);

// ---- what tests and tools read ---------------------------------------------------------------------

T_FINDER *FinderOf(t_Window *window);             // null for what is not a Finder
// An object's label as the window shows it: a selection's enciphered file without ".crf".
std::string FinderShownLabel(const T_FINDER *f, const t_gadget *g);
uint32_t FinderLastItem();                        // item code the last Finder ran
uint32_t OpenFinderCount();
T_TOOL_SETUP *FinderSetup();                      // null while closed
const char *FinderText(uint32_t n);               // entry n of "Finder", never null
t_Window *FinderLastBox();                        // the last box an object handler opened, while open
