// Treerover: the inspector of the framework's state. Its window shows, left, a tree of the
// framework's lists (the anchor list of all lists, the display handler list and what the
// walkers add) and, right of a draggable divider, an information area where the walker of
// the selected entry prints its details every frame. The selected entry's path, ten
// bookmarked paths, the settings and the walker windows' views live in the "AppTreerover"
// tool set-up; the path is found again after every rebuild and after a reopen.
// Sections: numbers, the stored block, the tool, the game's services, what tests read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/handlers.h"
#include "exec/lists.h"
#include "tools/walker/walker.h"
#include "tools/walker/walkerwindow.h"

struct t_gadget;
struct t_Menu;
struct t_Window;
struct t_Tree;
class cDynWorld;

// ---- numbers -------------------------------------------------------------------------------------

constexpr uint16_t TREEROVER_VERSION = 4;
constexpr uint32_t TREEROVER_HEADER_SIZE = 440;
constexpr uint32_t TREEROVER_BOOKMARKS = 10;
constexpr uint32_t TREEROVER_WINDOW_FLAGS = 0x511FC;
constexpr uint32_t TREEROVER_MASK = 0x200454;
constexpr uint16_t TREEROVER_TREE_WIDTH = 128;
constexpr uint32_t TREEROVER_SEETHROUGH = 0x100000;   // window flag of the transparent window

enum : uint16_t {
    TRS_SORT = 0x1,
    TRS_ANCHOR = 0x2,
    TRS_HANDLERS = 0x4,            // the display handler list
    TRS_LODS = 0x8,
    TRS_OCTREE = 0x10,
    TRS_TRANSPARENT = 0x20,
    TRS_FULLSCREEN = 0x40,
    TRS_HIGH_LOD = 0x80,
};

enum : uint16_t {
    TREEROVER_PATH_PENDING = 0x1,  // the stored path was not yet found in the tree
    TREEROVER_REBUILD = 0x2,       // the next display pass rebuilds the tree
};

// Item codes: the gadgets, the commands, the menus.
enum : uint32_t {
    TR_TREE = 1,
    TR_DIVIDER = 3,
    TR_EXIT = 16,
    TR_EDIT = 17,
    TR_RELOAD = 18,
    TR_SAVE = 19,
    TR_MEMORY_CHECKS = 32,
    TR_FULLSCREEN = 48,
    TR_SORT = 49,
    TR_SHOW_ANCHOR = 50,
    TR_SHOW_HANDLERS = 52,
    TR_SHOW_LODS = 53,
    TR_HIGH_LOD = 54,
    TR_WIREFRAME = 55,
    TR_FORCES = 56,
    TR_GEOMETRY = 57,
    TR_COLLISION = 58,
    TR_AXIS = 59,
    TR_CENTER_PARENT = 60,
    TR_INIT_STATS = 62,
    TR_KEYBOARD = 79,
    TR_BOOKMARK_1 = 80,            // to 89
    TR_BOOKMARKS_WINDOW = 106,
    TR_TRANSPARENT = 107,
    TR_SHOW_OCTREE = 108,
    TR_RESTORE_FOV = 112,
    TR_TOP_VIEW = 118,
    TR_REBUILD = 124,
    TR_VEHICULE_1 = 128,           // to 137
    TR_PAUSE = 144,
    TR_REINIT = 145,
    TR_STEP = 146,
    TR_ABOUT = 768,
    TR_FIRST_TITLE = 0xE000,
};

// The game's flag word.
enum : uint32_t {
    GAMEF_WORLD_RUNS = 0x4,        // the game world runs
    GAMEF_OWN_PAUSE = 0x8,         // the game runs through its own pause
    GAMEF_REINIT = 0x4000000,      // reinitialisation requested
};

// ---- the stored block -------------------------------------------------------------------------------

// One level of a stored path: {u32 0, u32 n, u32 occurrence, n bytes: the name and its NUL}.
struct T_SEARCH_RECORD {
    uint32_t occurrence;           // earlier siblings bearing the same name
    std::string name;
};
using T_SEARCH_PATH = std::vector<T_SEARCH_RECORD>;

// What "AppTreerover" holds, read from it field by field: the 440-byte header {u16 0,
// u16 4, u16 tree width, u16 views, u16 settings, u16 debug display, u32 total size, u32
// path records, 10 x 40 bytes (the run-time bookmark lists, meaningless when stored),
// 10 x u16 bookmark records}, then the records of bookmarks 1 to 10, the path's and the
// views'.
struct T_TREEROVER_CONFIG {
    uint16_t treewidth = TREEROVER_TREE_WIDTH;
    uint16_t settings = TRS_SORT;
    uint16_t debug = 0;            // the physics debug display word
    T_SEARCH_PATH bookmarks[TREEROVER_BOOKMARKS];
    T_SEARCH_PATH path;
    std::vector<T_WALKER_VIEW_RECORD> views;
};

// False for anything but one whole block: shorter than the header, other version words, a
// total size other than the block's, a record past the end or a name without its NUL
// inside its n, counts other than the records present.
bool ReadTreeroverBlock(const uint8_t *block, uint32_t size, T_TREEROVER_CONFIG *out);
std::vector<uint8_t> MakeTreeroverBlock(const T_TREEROVER_CONFIG &config);

// A search index (the tree gadget's) from a stored path and back; the index is the caller's
// (RemoveTreeSearchIndex), null when memory is short.
t_List *SearchIndexFromPath(const T_SEARCH_PATH &path);
T_SEARCH_PATH PathFromSearchIndex(const t_List *index);

// ---- the tool ------------------------------------------------------------------------------------------

// The record of the "Walker" handler (priority -10, on the Treerover window's handlers).
struct T_TREEROVER {
    t_Handler handler;             // data: the window
    t_List *path;                  // the selected entry's search index, or null
    t_List *owner;                 // the selected entry's owner list
    t_gadget *tree;                // "My Tree"
    t_gadget *divider;
    t_List *root;                  // the list shown at the root: the exec anchor list
    t_List configs;                // "Walker Configs"
    T_TOOL_SETUP *setup;
    t_Menu *objectmenu;            // "Object": Edit, Reload, Save
    APPLICATION_STATE *state;
    int16_t infox;                 // x of the information area in the window
    uint16_t status;               // TREEROVER_
    void *shown;                   // data of the entry last shown
    t_List *bookmarks[TREEROVER_BOOKMARKS];   // search indexes, null when empty
};

t_Window *OpenTreeroverWindow(T_CREATE_APPLICATION *record);
void RegisterTreerover();          // installs OpenTreeroverWindow into "Treerover"
uint32_t TreeroverMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
void TreeroverRefresh(t_Handler *handler);   // the display pass
void RebuildTreeroverTree();       // at the next display pass

// What fills the tree: each row's set-up runs once at the open in table order, its
// installer at every rebuild (adding at the root entry), its close at the close. Later
// walkers are added with AddTreeroverWalker before the Treerover opens.
struct T_TREEROVER_WALKER {
    void (*setup)();
    void (*install)(T_TREE_ENTRY *root);
    void (*close)();
};
void AddTreeroverWalker(const T_TREEROVER_WALKER &walker);

// The bookmarks window, a child "Bookmarks" of the Treerover window: opened, or activated
// when open; refilled with bookmarks 1 to 8 (nothing while it is closed).
t_Window *OpenBookmarksWindow(t_Window *treerover, T_TREEROVER *r);
void FillBookmarksWindow(t_Window *treerover, T_TREEROVER *r);

// ---- the game's services ----------------------------------------------------------------------------

// The game world and its flag word (the world's gameflags), null and 0 without a game.
cDynWorld *TreeroverGameWorld();
uint32_t TreeroverGameFlags();
// Installed by the race game; null removes it.
void SetTreeroverGameWorldHook(cDynWorld *(*hook)());
// The game's pause (1 pauses, 0 resumes), installed beside the world hook; without it the
// dynamics system's pause.
void SetTreeroverGamePauseHook(void (*hook)(int pause));
void PauseTreeroverGame(int pause);

// ---- what tests read --------------------------------------------------------------------------------------

t_Window *TreeroverWindow();       // null while closed
T_TREEROVER *Treerover();          // null while closed
const T_TREEROVER_CONFIG *TreeroverConfig();   // the live settings; null while closed
t_Tree *TreeroverTree();
T_TREE_ENTRY *TreeroverRoot();     // the root entry
T_TREE_ENTRY *TreeroverCurrentEntry();
uint32_t TreeroverLastCommand();   // item code of the last command run
