// Layoutbench, the page editor: pages are real child windows of the main window whose
// gadgets are real gadgets turned into design objects. Each page carries the "WinEdit"
// handler, whose record is the page's document: the marks, the band, the drag and the
// resize, the tab-order mode and the page's undo history. Each gadget of a page has a
// design record (its page item code, design flags and action, tab number, label, stable
// id) kept by the document. Pages are stored as C sources cut into sections by marker
// comments, written by SavePage and read back by OpenPage.
// Sections: names and codes, records, pages, gadget kinds, editing, undo and redo, layout
// commands, the source file, the main window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/menu.h"
#include "intuition/undo.h"
#include "limner/colour.h"

struct t_Window;
struct T_TOOLBAR_HANDLER;

// ---- names and codes ---------------------------------------------------------------------

constexpr const char *LAYOUTBENCH_NAME = "Layoutbench";
constexpr const char *LAYOUTBENCH_MAIN_HANDLER = "WinEditMain";
constexpr const char *LAYOUTBENCH_TOOLBAR = "lbtoolbar";
constexpr const char *PAGE_HANDLER = "WinEdit";
constexpr int16_t PAGE_HANDLER_PRI = -10;
constexpr uint32_t PAGE_EDITOR_MASK = 0x6C1D6;     // the mask the editor opens a page with
constexpr uint32_t PAGE_NAME_SIZE = 128;
constexpr uint32_t PAGE_LABEL_SIZE = 256;
constexpr uint32_t PAGE_STRING_MAX = 250;           // characters a string gadget takes
constexpr int16_t PAGE_MIN_WIDTH = 32, PAGE_MIN_HEIGHT = 12;
constexpr int16_t PAGE_HANDLE_SIZE = 6;             // pixels of a sizing handle
constexpr int16_t PAGE_DRAG_THRESHOLD = 5;          // pixels before a drag moves
constexpr int16_t PAGE_MIN_GADGET = 16;             // pixels a resize keeps
constexpr uint16_t PAGE_TOOL_COUNT = 17;
constexpr uint16_t PAGE_TOOLBAR_ENTRIES = 14;

// Editor bits on top of the gadget flags: made by the editor (never a design flag); the
// drag and the marks are the gadget module's.
constexpr uint32_t PAGE_GADGET_CREATED = 0x40000000;
constexpr uint32_t PAGE_GADGET_DRAGGED = GADGET_FLAGS_MOVED;
constexpr uint32_t PAGE_GADGET_MARKED = GADGET_FLAGS_MARKED;
constexpr uint32_t PAGE_DESIGN_ACTION = 0x50;       // ACT_LMOUSE_UP | ACT_LMOUSE_DBL
constexpr uint32_t PAGE_EDIT_ACTION = 115;           // the action mask while edited

// Mode bits of a document.
enum : uint16_t {
    PAGE_MODE_TAB_ORDER = 0x2,
    PAGE_MODE_BAND_STARTED = 0x4,
    PAGE_MODE_HELD = 0x8,          // the left button went down on a gadget
    PAGE_MODE_MOVING = 0x10,       // the drag passed its threshold
};

// Keyboard qualifier bits of the editing.
constexpr uint16_t PAGE_QUAL_ADD = 0x1;
constexpr uint16_t PAGE_QUAL_TOGGLE = 0x8;

// Key codes of the page.
enum : uint16_t {
    PAGE_KEY_BOLD = 282,           // Ctrl+B
    PAGE_KEY_ITALICS = 289,        // Ctrl+I
    PAGE_KEY_DELETE = 265,
    PAGE_KEY_ESCAPE = 27,
    PAGE_KEY_SWAP_TOOL = 122,      // z
};

// Commands and menu items.
enum : uint32_t {
    LB_RECENT_ITEM = 2,
    LB_CMD_OPEN = 256,
    LB_CMD_CLOSE = 257,
    LB_CMD_CLOSE_ALL = 258,
    LB_CMD_SAVE = 259,
    LB_CMD_SAVE_AS = 260,
    LB_CMD_SAVE_ALL = 261,
    LB_CMD_EXIT = 262,
    LB_CMD_UNDO = 263,
    LB_CMD_REDO = 264,
    LB_CMD_CUT = 265,
    LB_CMD_COPY = 266,
    LB_CMD_PASTE = 267,
    LB_CMD_SELECT_ALL = 268,
    LB_CMD_SELECT_NONE = 269,
    LB_CMD_INVERSE = 270,
    LB_CMD_REORDER = 271,
    LB_CMD_SETTINGS = 272,
    LB_CMD_HORIZONTAL = 273,
    LB_CMD_VERTICAL = 274,
    LB_CMD_SIZE_TO_CONTENT = 275,
    LB_CMD_FLIP = 276,
    LB_CMD_TAB_ORDER = 277,
    LB_CMD_KEYBOARD = 278,
    LB_CMD_ABOUT = 1281,
    LB_MENU_FILE = 0xF000,
    LB_MENU_EDIT = 0xF001,
    LB_MENU_LAYOUT = 0xF002,
    LB_MENU_TOOLS = 0xF003,
    LB_MENU_HELP = 0xF004,
    LB_MENU_CENTRE = 0xF020,
    PAGE_MENU_RESIZE = 0xF001,
    PAGE_MENU_PROPERTIES = 0xF002,
    PAGE_MENU_ACTIONS = 0xF003,
    PAGE_MENU_FONT = 0xF004,
    PAGE_MENU_DELETE = 0xF005,
    GADGET_MENU = 0xE000,
    GADGET_MENU_SIZE = 0xE004,
    GADGET_MENU_ALIGN_LEFT = 0xE005,
    GADGET_MENU_ALIGN_TOP = 0xE006,
    GADGET_MENU_SAME_SIZE = 0xE007,
    GADGET_MENU_PROPERTIES = 0xE00F,
};

// Item codes of the requesters the tool opens.
enum : uint32_t {
    LB_REQ_SAVE = 0,               // "Save Source as"
    LB_REQ_OPEN = 1,               // "Open Source file"; on a page: the close query
    LB_REQ_FONT = 2,               // "Choose font"
    LB_REQ_ABOUT = 32,
};

// Declaration notes of a page read from its file.
enum : uint32_t {
    PAGE_DECL_WINDOWOBJINIT = 0x1,
    PAGE_DECL_WINDOW = 0x2,
    PAGE_DECL_GADGETOBJECTINIT = 0x4,
    PAGE_DECL_GADGET = 0x8,
    PAGE_DECL_MENUOBJECTINIT = 0x10,
    PAGE_DECL_MENU = 0x20,
    PAGE_DECL_CLEAR_WINDOW = 0x40,
    PAGE_DECL_CLEAR_GADGET = 0x80,
    PAGE_DECL_CLEAR_MENU = 0x100,
    PAGE_DECL_CLEAR_HANDLER = 0x200,
    PAGE_DECL_APP_CONFIG = 0x400,
};

// ---- records ---------------------------------------------------------------------------------

// The design record of one gadget of a page (the gadget's user word points to it).
struct T_PAGE_GADGET {
    t_Node node;
    t_gadget *gadget;
    uint32_t id;                   // stable: never reused within the page
    uint32_t itemcode;             // the page's item code (saved)
    uint32_t designflags;          // saved as gadinit.flags
    uint32_t designaction;         // saved as gadinit.action
    uint32_t savedaction, saveditemcode, savedflags;   // the action editor's Cancel
    uint16_t tool;                 // kind, 1 to 17
    uint16_t tabnumber;            // 0: none
    T_RPOS snapshot;               // base rectangle when an operation began
    char label[PAGE_LABEL_SIZE];   // the labelled kinds' text, also the gadget's name
    char font[PAGE_NAME_SIZE];     // the font name given, empty for the default
    char text[PAGE_LABEL_SIZE];    // a string gadget's edit buffer
    T_RGBA rgba;                   // a colour gadget's colour
    T_HSIA hsi;
};

// The "WinEdit" handler's record: the page's document.
struct T_PAGE_DOCUMENT {
    t_Handler handler;
    char tag[4];                   // 'W', 'E', 'H', 0
    t_Handler *border;             // the page's "border" handler
    t_Handler *titlebar;           // the page's "titlebar" handler
    STRING headline;               // the function head read from the file
    uint32_t declarations;         // PAGE_DECL_; not 0: the page has its file
    T_UNDO_LIST undo;
    t_Window *linepage;            // the line map: page, one byte per line read, counts
    uint8_t *linemap;
    uint32_t linesread, linestotal;
    char name[PAGE_NAME_SIZE];     // the title; the window's node name points to it
    STRING path;                   // the file, empty until opened or saved
    t_Menu contextmenu;            // "WindowBase"
    t_gadget *current;             // being sized, or just created
    t_gadget *single;              // the one marked gadget, each frame
    uint16_t resizehandle;         // 0 none, 1 to 8
    uint16_t mode;                 // PAGE_MODE_
    uint16_t bandactive;
    int16_t band[4];               // start x, y, end x, y from the user area
    int16_t drag[4];               // press x, y and the last position, screen pixels
    uint16_t lasttool;
    uint8_t closeaftersave;
    uint16_t nexttab;
    uint16_t phase;                // 0 to 31
    t_gadget *propertiescombo, *propertieslist;
    t_gadget *messagecombo, *messagelist;
    // ours
    t_Window *window;              // the page
    t_Window *main;                // its main window
    t_List gadgets;                // "Page gadgets", T_PAGE_GADGET
    uint32_t nextid;
    uint32_t pagemask;             // the page's own message mask (IDCMP_), saved to its file
    t_gadget *fontgadget;          // the current gadget when "Choose font" opened
    char fontbefore[PAGE_NAME_SIZE];   // its font's name then, empty for none
    void *fontselector;            // the open T_FONTSEL, or null
};

// The settings that the page source file follows.
enum : uint32_t {
    LB_OPTIMISE_SOURCE = 0x1,
    LB_ORDER_BY_TYPE = 0x2,
    LB_SAVE_BACKUPS = 0x4,
};
// The tool set-up's block: 548 bytes (not used u32, the last folder and the backup path of
// 256 bytes each, the size, the flags, a run-time slot, the document count, the message
// control and window properties rectangles as four i16 each), then per document a u32
// length counting the path's NUL and the path with it.
constexpr const char *LAYOUTBENCH_SETUP = "AppLayoutbench";
constexpr uint32_t PAGE_CONFIG_BYTES = 548;
constexpr uint32_t PAGE_CONFIG_PATH_MAX = 4096;
struct T_PAGE_TOOL_CONFIG {
    char folder[256] = "";
    char backuppath[256] = "Backup";
    uint32_t flags = LB_OPTIMISE_SOURCE | LB_ORDER_BY_TYPE | LB_SAVE_BACKUPS;
    int16_t messagerect[4] = {};   // w 0: none stored
    int16_t propertiesrect[4] = {};
};
// The block read field by field: false when the stored documents were discarded (the sound
// fields are kept, the others keep the defaults already in config).
bool ReadPageToolConfig(const void *block, uint32_t size, T_PAGE_TOOL_CONFIG *config,
                        std::vector<std::string> *documents);
std::vector<uint8_t> WritePageToolConfig(const T_PAGE_TOOL_CONFIG &config, const std::vector<std::string> &documents);

// The "WinEditMain" handler of the main window.
struct T_TOOL_SETUP;
struct T_LAYOUTBENCH {
    t_Handler handler;
    t_Window *window;
    T_TOOLBAR_HANDLER *toolbar;
    T_TOOL_SETUP *setup;
    APPLICATION_STATE *state;
    t_Window *activepage;
    T_PAGE_TOOL_CONFIG *config;
    t_Menu gadgetmenu;             // "Multiple Modify", shared by every page's gadgets
    t_Menu *filemenu, *editmenu, *layoutmenu;
    t_Menu *undoitem, *redoitem;
    int16_t band[4];               // the New Window band: start x, y, end x, y from the user area
    uint16_t bandactive;
    uint16_t phase;                // 0 to 31
    std::vector<std::string> *reopen;   // the stored documents until the first display
    bool closing;
};

// ---- pages ---------------------------------------------------------------------------------

// An empty page under the main window; null under 32 by 12 or when nothing could be made.
t_Window *CreatePageWindow(t_Window *main, const char *title, uint32_t flags, int16_t x1, int16_t y1, int16_t x2,
                           int16_t y2);
bool IsPageWindow(const t_Window *window);
T_PAGE_DOCUMENT *FindPageDocument(t_Window *window);   // null for another window
void ActivatePage(t_Window *page);
void MarkPageModified(T_PAGE_DOCUMENT *doc, bool modified);
bool IsPageModified(const T_PAGE_DOCUMENT *doc);
T_PAGE_GADGET *PageGadgetOf(const t_gadget *gadget);    // null for a gadget of no page
t_gadget *FirstPageGadget(t_Window *page);              // in list order, or null
t_gadget *NextPageGadget(t_gadget *gadget);
t_gadget *FindPageGadgetById(T_PAGE_DOCUMENT *doc, uint32_t id);
// Removes a gadget of the page and its design record.
void RemovePageGadget(T_PAGE_DOCUMENT *doc, t_gadget *gadget);
uint32_t PageWindowMsg(t_Window *page, uint32_t item, uint32_t message, void *data);
// The page's key table; true when taken.
bool PageKey(T_PAGE_DOCUMENT *doc, uint16_t code);

// ---- gadget kinds ----------------------------------------------------------------------------

struct T_PAGE_KIND {
    uint16_t type;                 // GADGET_TYPE_
    const char *toolname;          // the tool bar's entry, or null
    const char *nodename;          // the name it is made under
    bool labelled;                 // the node name is its label and name
    uint32_t flags;                // added
    bool group;                    // item code 0, design action 0
};
extern const T_PAGE_KIND PageKinds[PAGE_TOOL_COUNT + 1];   // by tool number; 0 unused

// One gadget of a kind; null for a tool outside 1 to 17 or when the gadget module refuses it.
t_gadget *CreateGadgetOfKind(t_Window *page, uint16_t tool, T_GADGETOBJECTINIT *init);
uint32_t FindFreeItemCode(t_gadget *first);
uint16_t ToolOfGadget(const t_gadget *gadget);           // 0 for none

// ---- editing -------------------------------------------------------------------------------

uint32_t EditGadgetControl(t_Window *page, t_gadget *gadget, T_MOUSE_MSG *message);
void DragMarkedGadgets(t_Window *page, void *gadget);
void SnapshotGadgetRect(t_gadget *gadget);
void EndPageGestures(T_PAGE_DOCUMENT *doc);              // context lost: frees the mouse

// ---- undo and redo -----------------------------------------------------------------------------

t_gadget *CreateGadgetUndoable(T_PAGE_DOCUMENT *doc, T_GADGETOBJECTINIT *init, uint16_t tool);
void RecordGadgetMoves(T_PAGE_DOCUMENT *doc, t_gadget *first);
void PageUndo(t_Window *page);
void PageRedo(t_Window *page);
// The Edit menu's two texts and whether each is enabled.
struct T_UNDO_TEXTS {
    char undo[96], redo[96];
    bool canundo, canredo;
};
T_UNDO_TEXTS GetUndoTexts(T_PAGE_DOCUMENT *doc);
// The Undo and Redo items set from the texts: text, enabling, width.
void UpdateUndoMenuItems(t_Menu *undo, t_Menu *redo, T_PAGE_DOCUMENT *doc);

// ---- layout commands -------------------------------------------------------------------------

// No gadget of the list marked; being-dragged is cleared on the gadgets before the first
// marked one.
bool IsNothingMarked(t_gadget *first);
void DeleteMarkedGadgets(t_Window *page);
void CentreMarkedGadgets(t_Window *page, bool horizontal);
void SizeMarkedToContent(t_Window *page);
// The gadget sized to its label (buttons, texts, check boxes, radio buttons); the caller
// recalculates its page.
void SizeGadgetToContent(t_gadget *gadget);
void AlignMarkedGadgets(t_Window *page, bool left);
void ApplySameDimensions(t_Window *page);
void ToggleMarkedFlag(t_Window *page, uint32_t flag);
void SetMarkedGadgetsFont(t_Window *page, const char *font);
void SelectPageGadgets(t_Window *page, int how);   // 1 all, 0 none, -1 inverse
void ReorderItemCodes(t_Window *page);
void StartTabOrder(t_Window *page);
void ResizePageToContents(t_Window *page);
// The close query's answer hook (the tests answer it); AskSaveChanges by default.
typedef uint32_t (*t_LayoutbenchAsk)(t_Window *window, const char *title, const char *text);
extern t_LayoutbenchAsk LayoutbenchAskSave;

// ---- property windows --------------------------------------------------------------------------

t_Window *OpenGadgetProperties(t_Window *page, t_gadget *gadget);
t_Window *OpenActionEditor(t_Window *page);
t_Window *OpenWindowProperties(t_Window *page);
t_Window *OpenMessageControl(t_Window *page);
t_Window *OpenSourceFileInfo(t_Window *page);
// The flags a gadget's properties offer, by gadget type (0 for the types with none).
uint32_t OfferedGadgetFlags(uint16_t type);
// The properties or action editor window of a gadget, else null.
t_Window *FindGadgetWindow(t_Window *page, t_gadget *gadget);

// ---- the source file ---------------------------------------------------------------------------

extern const T_VAL2STRING PageWindowFlagNames[];
extern const T_VAL2STRING PageMaskNames[];
extern const T_VAL2STRING PageCaseNames[];      // in step with PageMaskNames
extern const T_VAL2STRING PageGadgetFlagNames[];
extern const T_VAL2STRING PageActionNames[];
extern const T_VAL2STRING PageTypeNames[];

// The names of the one-bit entries of mask joined by "|", "0" when none.
std::string FormatMaskNames(const T_VAL2STRING *table, uint32_t mask);
// The page name: letters, digits and "_" of the title, "_" before a leading digit, "Page"
// when nothing is left.
std::string PageIdentifier(const char *title);
// True when the file was written whole; false (with "Document Save error" shown) leaves the
// file on disk as it was.
bool SavePage(t_Window *page, const char *path);
bool BackupPage(const char *path);
void SetTabLinks(t_Window *page);
void SetTabOrderFromLinks(t_Window *page);
t_Window *OpenPage(t_Window *main, const char *path);
// Reads the gadget section from the line after its marker; the offset past its end.
uint32_t ReadGadgetsFromFile(t_Window *page, const char *text, uint32_t size, uint32_t offset);
t_Window *OpenPageDocument(t_Window *main, const char *path);
T_PAGE_TOOL_CONFIG *LayoutbenchConfig();   // the running tool's, else the defaults

// ---- the main window --------------------------------------------------------------------------

t_Window *OpenLayoutbenchWindow(T_CREATE_APPLICATION *record);
// The main window's handler, menus, context menu and tool bar on any window (the tests'
// host); a state registers the commands.
T_LAYOUTBENCH *AttachLayoutbench(t_Window *main, APPLICATION_STATE *state);
T_LAYOUTBENCH *FindLayoutbench(t_Window *main);
uint32_t MainWindowMsg(t_Window *main, uint32_t item, uint32_t message, void *data);
void UpdateMainMenus(t_Window *main, T_PAGE_DOCUMENT *doc);
// True when the page was written at once; false when the save selector opened or the save failed.
bool SaveDocument(t_Window *page, T_PAGE_DOCUMENT *doc, bool asnew);
// The save selector's answer for a page: path made, saved, the stored folder set.
bool SaveDocumentAs(t_Window *page, const char *folder, const char *name, bool declare);
void StoreOpenDocuments(t_Window *main, T_PAGE_TOOL_CONFIG *config, t_Window *toolbar);
void ReopenDocuments(t_Window *main);
t_Window *OpenSettingsWindow(t_Window *main);
