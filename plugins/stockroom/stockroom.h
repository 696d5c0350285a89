// Stockroom, the resource block builder: blocks are indexes of folder trees (names, folder
// flags, sizes and the source path, no file contents) kept as ".blk" resources in
// "Resources\Blocks". A block file is outside data: every count and length is checked against
// the bytes the file has before anything is read.
// Sections: the block type, the file, the walk, the tool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/lists.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "exec/strings.h"

struct t_Window;
struct t_gadget;
struct t_Tree;
struct T_TOOL_SETUP;

// ---- the block type --------------------------------------------------------------------------

constexpr uint16_t RT_BLOCKS = 279;                     // registered while Stockroom is open
constexpr uint32_t BLOCK_IDENTIFIER = 0x004B4C42;       // "BLK\0"
constexpr uint16_t BLOCK_VERSION = 1;
constexpr const char *BLOCK_LIST_NAME = "Blocks";
constexpr const char *BLOCK_FOLDER = "Resources\\Blocks";
constexpr const char *BLOCK_EXTENSION = ".blk";
constexpr uint32_t BLOCK_NAME_MAX = 255;                // bytes of an entry's name
constexpr uint32_t BLOCK_PATH_MAX = 4096;               // bytes of the source path
constexpr uint32_t BLOCK_DEPTH_MAX = 64;                // folder levels below the root
constexpr uint32_t BLOCK_ENTRIES_MAX = 1000000;
constexpr uint32_t BLOCK_ENTRY_MIN = 14;                // flags, length, one byte, size, children
constexpr uint32_t BLOCK_MAX_FILE = 320u << 20;

enum : uint32_t {
    BLOCK_ENTRY_FOLDER = 1,
};

struct T_BLOCK_ENTRY {
    t_Node node;                                 // name: name.text
    STRING name;
    t_List children;                             // "block entries"; folders only
    uint32_t flags;                              // BLOCK_ENTRY_
    uint64_t size;                               // bytes; 0 for folders
};

struct T_BLOCK {
    T_RESOURCE resource;
    char name[BLOCK_NAME_MAX + 1];
    t_List entries;                              // the root list, "block entries"
    STRING source;                               // the folder the entries were read from
};

bool InstallBlockType();                         // type 279 and the list "Blocks"
void RemoveBlockType();                          // after the blocks are released
t_List *BlockList();                             // null while the type is not installed
uintptr_t BlockResourceCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);

T_BLOCK *NewBlock(const char *name);             // empty; null when out of memory
void FreeBlock(T_BLOCK *block);                  // its entries and the record
void InitBlockEntries(t_List *list);
void FreeBlockEntries(t_List *list);             // every entry and its children
T_BLOCK_ENTRY *AddBlockEntry(t_List *list, const char *name, uint32_t flags, uint64_t size);
void DeleteBlockEntry(T_BLOCK_ENTRY *entry);     // out of its list, with its children
uint32_t CountBlockEntries(const t_List *list);  // all levels
// A list's contents moved whole into an empty list.
void MoveBlockEntries(t_List *from, t_List *to);

// ---- the file --------------------------------------------------------------------------------

// The whole file: header, source path, entry count, the entries in pre-order.
std::vector<uint8_t> EncodeBlockImage(const T_BLOCK *block);
// The block a file image holds, named by the name's bare part; null, with *why set, for one
// that breaks a rule of the format.
T_BLOCK *DecodeBlockImage(const uint8_t *data, size_t size, const char *name, std::string *why);
// As above from a file; one log line naming the file and the rule when refused.
T_BLOCK *ReadBlockFile(const char *path);
// Writes the block to the path its resource name holds during a save command.
bool WriteBlockFile(T_BLOCK *block);
std::string BlockNameOf(const char *path);       // no folder, no extension
bool IsBlockEntryName(const char *name, size_t length);

// ---- the walk --------------------------------------------------------------------------------

enum : uint32_t {
    BLOCK_WALK_OK = 0,
    BLOCK_WALK_UNREADABLE = 1,                   // a folder could not be listed
    BLOCK_WALK_TOO_LARGE = 2,                    // deeper than 64 or more than 1,000,000 entries
    BLOCK_WALK_CANCELLED = 3,
};

// Called on entering each folder; true cancels the walk.
typedef bool (*t_BlockWalkFolder)(void *data, const char *name);
// The entries of a host folder appended to the list: files with their sizes, folders with
// their own lists; ".svn" and links left out (one log line per link), the current folder
// never changed. On failure the list holds what was read so far.
uint32_t WalkBlockFolder(const std::string &host, t_List *list, t_BlockWalkFolder folder, void *data);

// ---- the tool --------------------------------------------------------------------------------

constexpr const char *STOCKROOM_MAIN_NAME = "Stockroom";
constexpr const char *STOCKROOM_TEXT_TABLE = "Stockroom";
constexpr const char *STOCKROOM_SETUP_NAME = "AppResource";
constexpr const char *STOCKROOM_TOOL_HANDLER = "StockroomTool";
constexpr const char *STOCKROOM_BLOCK_HANDLER = "block";
constexpr const char *STOCKROOM_TREE_NAME = "My Tree";
constexpr uint32_t STOCKROOM_TREE_ITEM = 1;
constexpr uint32_t STOCKROOM_CONFIG_SIZE = 28;
constexpr uint32_t STOCKROOM_UNSAVED = 0x10;     // the window state's unsaved mark
constexpr int16_t STOCKROOM_BLOCK_X = 8, STOCKROOM_BLOCK_Y = 8, STOCKROOM_BLOCK_SIZE = 256;
constexpr int16_t STOCKROOM_MARGIN = 4;
constexpr uint16_t STOCKROOM_FOLDER_ICON = 1;

enum : uint32_t {
    STOCKROOM_CMD_NEW = 257,
    STOCKROOM_CMD_OPEN = 258,
    STOCKROOM_CMD_CLOSE = 259,
    STOCKROOM_CMD_SAVE = 260,
    STOCKROOM_CMD_SAVE_AS = 261,
    STOCKROOM_CMD_SAVE_ALL = 262,
    STOCKROOM_CMD_EXIT = 263,
    STOCKROOM_CMD_OPTION = 512,
    STOCKROOM_CMD_ABOUT = 2816,
    STOCKROOM_RECENT_ITEM = 0x7F00,
};

// Indices of the text table "Stockroom".
enum : uint32_t {
    STOCKROOM_TEXT_SAVE_TITLE = 0,
    STOCKROOM_TEXT_SAVE = 1,
    STOCKROOM_TEXT_CANCEL = 2,
    STOCKROOM_TEXT_PROGRESS = 3,
    STOCKROOM_TEXT_BUILDING = 4,
    STOCKROOM_TEXT_READING = 5,
    STOCKROOM_TEXT_QUESTION_TITLE = 6,
    STOCKROOM_TEXT_QUESTION = 7,                 // "%s": the window's title
    STOCKROOM_TEXT_BLOCK = 8,
    STOCKROOM_TEXT_OPEN_TITLE = 9,
    STOCKROOM_TEXT_OPEN = 10,
    STOCKROOM_TEXT_ABOUT_TITLE = 11,
    STOCKROOM_TEXT_ABOUT = 12,
    STOCKROOM_TEXT_FILE = 13,
    STOCKROOM_TEXT_NEW = 14,
    STOCKROOM_TEXT_CLOSE = 15,
};
constexpr uint32_t STOCKROOM_TEXT_COUNT = 16;

enum : uint32_t {
    STOCKROOM_HAS_FILE = 1,
};

// The "block" handler of a block window.
struct T_BLOCK_WINDOW {
    t_Handler handler;
    t_Window *window;
    T_BLOCK *block;                              // released with the handler
    t_gadget *tree;                              // "My Tree"
    uint32_t flags;                              // STOCKROOM_HAS_FILE
    char title[BLOCK_NAME_MAX + 16];             // the window's name while the handler lives
    std::string *path;                           // the file's full path, or empty
    bool closing;                                // a save-as asked by the close question
};

struct T_STOCKROOM_TOOL {
    t_Handler handler;
    t_Window *window;
    APPLICATION_STATE *state;
    T_TOOL_SETUP *setup;                         // "AppResource"
    T_MTEXT texts;                               // "Stockroom"
    uint32_t counter;                            // new blocks of this run; not stored
    uint32_t option;                             // item 512
    t_Window *current;                           // the current block window
    t_Menu *filemenu;
    t_Menu *optionmenu;
    t_Window *selector;
    t_Window *savetarget;
    bool saveall;
};

t_Window *OpenStockroomTool(T_CREATE_APPLICATION *record);
T_STOCKROOM_TOOL *StockroomTool();               // null while the tool is closed
const char *StockroomText(uint32_t index, const char *fallback);
uint32_t StockroomToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
bool RunStockroomCommand(uint32_t item);
// The 28-byte set-up block: three run-time words (0), the size, the option, two words 0.
bool ParseStockroomConfig(const uint8_t *block, uint32_t size, uint32_t *option);
std::vector<uint8_t> EncodeStockroomConfig(uint32_t option);

// A block window of the main window: the file's (the window showing that file activated
// instead) or a new block "<text 8>-<number>"; null, with no window left, when the block
// cannot be opened or made.
t_Window *OpenBlockWindow(t_Window *main, const char *path, uint32_t number);
T_BLOCK_WINDOW *FindBlockWindow(t_Window *window);      // null for another window
uint32_t BlockWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The block's tree shown again from its entries.
void BuildBlockTree(T_BLOCK_WINDOW *bw);
// The block's entries in place of the folder's; false, block unchanged and a box shown,
// when the walk fails.
bool FillBlockFromFolder(T_BLOCK_WINDOW *bw, const char *folder, const char *name);
// The selected branch removed with its entry and the entry's children; the unsaved mark set.
bool DeleteSelectedEntry(T_BLOCK_WINDOW *bw);
// Saved atomically to the path, or (null) to its own file; marks cleared. False when not.
bool SaveBlockWindow(T_BLOCK_WINDOW *bw, const char *path);
t_Window *OpenStockroomSelector(uint32_t mode, t_Window *target);
// The close question; AskSaveChanges but where a test answers it.
extern uint32_t (*StockroomAskSave)(t_Window *window, const char *title, const char *text);
std::string BlockSavePath(const char *chosen);   // ".blk" added when it has another
