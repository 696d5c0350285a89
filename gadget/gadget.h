// The gadget module: the widgets of windows. A window that shows widgets owns one gadget
// handler ("Gadget" in its handler list), the single owner of its gadgets: it makes them
// from an init record through CreateObject, lays them out when the window is rebuilt,
// draws them every frame, routes the pointer, keys and hover requests to them, moves the
// keyboard focus and reports their events to the window's message function. Each type
// supplies an init function (types.h) that installs its display, control and remove
// functions; everything common lives here. The drawing helpers shared with the window
// chrome are in drawhelpers.h, the container records in containers.h.
// Sections: point and rectangle tests, records, flags and types, the handler, current
// gadget and lists, searches, marks, events and keys, layout and display.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "intuition/input.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/font.h"
#include "limner/raster.h"

struct t_Menu;              // the menus'
struct T_SOUND_RESOURCE;    // the sound module's bank holder

// ---- point and rectangle tests ------------------------------------------------------------

// 1 when r.x <= x < r.x + r.w and r.y <= y < r.y + r.h.
uint32_t PointBoxColl(const T_RPOS *r, int16_t x, int16_t y);
// 1 when the rectangles share a pixel; touching edges and empty rectangles do not overlap.
uint32_t BoxBoxColl(const T_RPOS *a, const T_RPOS *b);
// The first entry (a T_RPOS followed by the owner's word) that contains the point, or null.
void *FindRectAtPoint(T_TABLE *table, int16_t x, int16_t y);

// ---- records ------------------------------------------------------------------------------

struct t_gadget;
typedef void (*t_GadgetDisplay)(t_Window *window, t_gadget *gadget);
typedef void (*t_GadgetRemove)(t_Window *window, t_gadget *gadget);
// Non-zero when the message was used.
typedef uint32_t (*t_GadgetControl)(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);

// One widget: a node of its handler's gadget list (or of a container's child list).
struct t_gadget {
    t_Node node;                   // name: the owned copy below; type 35 once initialised
    int16_t x, y;                  // pixels from the user area (extra flag 0x2: the window)
    uint16_t width, height;        // pixels
    int16_t basex, basey;          // the position as created; the layout starts from it
    uint16_t basewidth, baseheight;
    T_RPOS screen;                 // screen pixels; also the first collision rectangle
    T_TABLE collision;             // T_RPOS pointers; later ones relative to the first, caller's
    STRING name;
    STRING hover;                  // hover text
    STRING text;                   // second text, the owner's
    t_Menu *contextmenu;           // or null
    T_TEXTURE_BANK *iconbank;      // or null
    T_FONT *font;                  // opened for the gadget, or null (the default font draws)
    t_GadgetRemove remove;         // or null
    t_GadgetDisplay display;
    t_GadgetControl control;       // never null once created
    void *typedata;                // the type's record
    uintptr_t userdata;            // the owner's word
    uint32_t previous;             // item code Shift+Tab moves to; 0 none, top bit ignored
    uint32_t next;                 // item code Tab moves to; 0 none, top bit ignored
    uint32_t colours[4];           // ARGB: WORK_AREA, WORK_TEXT, MENU_TEXTHI, MENU_HI at creation
    uint32_t itemcode;             // reported to the window
    uint32_t flags;                // GADGET_FLAGS_
    uint32_t extraflags;           // GADGET_EXTRA_, set by the owner
    uint32_t action;               // ACT_ event types reported to the window
    uint16_t type;                 // GADGET_TYPE_
    uint16_t pointer;              // pointer image over it with GADGET_FLAGS_CURSOR
    uint16_t icon;                 // index in the icon bank
    uint8_t soundbyte;
    T_SOUND_RESOURCE *soundbank;   // opened for the gadget, or null
    uint32_t altcode;              // also matched by FindGadgetByItemCode when not 0
};
using T_GADGET = t_gadget;

// The init record: callers clear it, fill what they need and pass it to CreateObject with
// the gadget's name.
struct T_GADGETOBJECTINIT {
    int16_t x, y;                  // pixels
    uint16_t type;                 // GADGET_TYPE_
    uint16_t base_height, base_width;
    uint16_t mark_height, mark_width;   // slider; the scroll bar's and list box's page
    uint16_t icon;                 // icon index, also of a list entry
    uint16_t vu_word;              // vu-meter
    uint8_t vu_byte;               // vu-meter
    uint8_t cursor;                // pointer image, taken with GADGET_FLAGS_CURSOR
    uint32_t item_code;
    int32_t init_val, min, max, step;
    uint32_t flags;                // GADGET_FLAGS_
    uint32_t action;               // 0: the type's default; ACTION_NONE: an empty mask
    t_Menu *context_menu;
    T_TEXTURE_BANK *icon_bank;
    uint32_t tab[2];               // item codes for Shift+Tab and Tab
    const char *text;              // copied into the second text
    const char *hover_text;
    void *data;                    // for the type
    uintptr_t words[4];            // for particular types; some carry functions
    uintptr_t user_data;
    void *entry_list;              // a list box's or drop box's record: make one entry of it
    const char *font;              // font name, null for the intuition default font
    const char *sound_bank;        // sound bank name, or null
    uint32_t vu_long;              // vu-meter
    uint8_t sound_byte;
};

constexpr uint32_t ACTION_NONE = 0x8020;   // the action value that means no actions

// The gadget handler record: a handler whose data word is the window.
constexpr uint32_t GADGET_LIST_DEPTH = 8;

struct t_Gaget_Handler {
    t_Handler handler;             // "Gadget", priority 0
    t_List gadgets;                // "Gadget", entry type 32768
    t_List *current;               // the list worked on: the gadgets, or a container's
    t_List *saved[GADGET_LIST_DEPTH];
    t_gadget *currentgadget;       // has the keyboard, or null
    T_RPOS *containerview;         // the container being laid out
    int32_t depth;                 // saved lists, 0 to 8
    uint16_t pressed;              // 1 while a press that started on the current gadget is held
    uint16_t flags;                // GHF_
    int16_t offsetx, offsety;      // pixels subtracted from positions in a container's layout
};
using T_GADGET_HANDLER = t_Gaget_Handler;

enum : uint16_t {
    GHF_NO_AREAS = 0x2,            // the layout registers no solid or pointer areas
    GHF_WHOLE_WINDOW = 0x4,        // positions and clipping from the whole window
    GHF_IN_CONTAINER = 0x8,        // laying out a combo's or tab's children
};

// ---- flags and types ----------------------------------------------------------------------

enum : uint32_t {
    GADGET_FLAGS_DISABLED = 0x1,
    GADGET_FLAGS_NO_DISPLAY = 0x2,
    GADGET_FLAGS_CURRENT = 0x4,         // set and cleared by the handler
    GADGET_FLAGS_REPORT_DRAG = 0x8,
    GADGET_FLAGS_OUT_OF_VIEW = 0x10,    // set by the layout; not drawn
    GADGET_FLAGS_SOLID = 0x20,
    GADGET_FLAGS_PASSIVE = 0x40,
    GADGET_FLAGS_FROM_KEYBOARD = 0x80,
    GADGET_FLAGS_CURSOR = 0x100,
    GADGET_FLAGS_AUTOSIZE = 0x200,
    GADGET_FLAGS_HORIZONTAL = 0x400,
    GADGET_FLAGS_VERTICAL = 0x800,
    GADGET_FLAGS_XY = 0xc00,
    GADGET_FLAGS_LEFT_JUSTIFY = 0x1000,
    GADGET_FLAGS_HILIGHT = 0x4000,
    GADGET_FLAGS_BOLD = 0x8000,
    GADGET_FLAGS_ITALICS = 0x10000,
    GADGET_FLAGS_PUSH = 0x20000,
    GADGET_FLAGS_NO_BORDER = 0x40000,
    GADGET_FLAGS_PRESSED = 0x80000,
    GADGET_FLAGS_ICON = 0x100000,
    GADGET_FLAGS_HIT_DISABLED = 0x200000,
    GADGET_FLAGS_MOVED = 0x400000,
    GADGET_FLAGS_MARKED = 0x800000,
    GADGET_FLAGS_SECRET = 0x1000000,
    GADGET_FLAGS_FROM_RIGHT = 0x2000000,
    GADGET_FLAGS_FROM_BOTTOM = 0x4000000,
    GADGET_FLAGS_ALWAYS_IN_VIEW = 0x8000000,
    GADGET_FLAGS_SNAPSHOT = 0x10000000,
    GADGET_FLAGS_TYPE_BIT = 0x20000000,   // the graph gadget's
};

enum : uint32_t {
    GADGET_EXTRA_NO_HOVER = 0x1,        // the hover is taken, nothing shown
    GADGET_EXTRA_WHOLE_WINDOW = 0x2,    // positioned from the window rectangle
    GADGET_EXTRA_NO_BUTTON_BORDER = 0x4,   // a button drawn without its border
    GADGET_EXTRA_KEEP_KEYS = 0x8,       // no keyboard navigation away from it
    GADGET_EXTRA_TELL_FOCUS = 0x10,     // the window hears 0x8001 when the keys bring focus
    GADGET_EXTRA_PASS_KEYS = 0x10,      // a button's unused keys go to the window
};

constexpr uint16_t NT_GADGET = 35;
constexpr uint16_t GADGET_LIST_TYPE = 32768;

enum : uint16_t {
    GADGET_TYPE_BUTTON = 1,
    GADGET_TYPE_SLIDER = 2,
    GADGET_TYPE_VU_16 = 3,
    GADGET_TYPE_VU_32 = 4,
    GADGET_TYPE_CHECK_BOX = 5,
    GADGET_TYPE_DROP_BOX = 6,
    GADGET_TYPE_TEXT = 7,
    GADGET_TYPE_LIST_BOX = 8,
    GADGET_TYPE_GROUP = 9,
    GADGET_TYPE_STRING = 10,
    GADGET_TYPE_RADIOBUTTON = 11,
    GADGET_TYPE_COLOUR_FLAT = 12,
    GADGET_TYPE_COLOUR_BAR = 13,
    GADGET_TYPE_COLOUR_BOX = 14,
    GADGET_TYPE_USER = 15,
    GADGET_TYPE_TREE = 16,
    GADGET_TYPE_TEXTURE = 17,
    GADGET_TYPE_SCROLLBAR = 18,
    GADGET_TYPE_COMBO = 19,
    GADGET_TYPE_GRAPH = 20,
    GADGET_TYPE_SCENE = 21,
    GADGET_TYPE_TAB = 22,
    GADGET_TYPE_BITMAP = 23,
    GADGET_TYPE_LINES = 24,
};
constexpr uint16_t GADGET_TYPE_LAST = 24;

// The gadget walker's labels: {type, label} pairs ended by {0, null}; type 24 has none.
extern const T_VAL2STRING GadgetTypeNames[];
// The action mask each type's init function passes to SetGadgetActionMask, by type number.
extern const uint16_t GadgetDefaultActions[GADGET_TYPE_LAST + 1];

// The font style of a gadget: bold bit 0, italics bit 1.
inline uint16_t GadgetFontStyle(const t_gadget *g) { return uint16_t((g->flags >> 15) & 3); }

// ---- the handler -------------------------------------------------------------------------------

// In the window's handler list; the window keeps it (a second one replaces the pointer).
t_Handler *NewGadgetHandler(t_Window *window);   // null when memory is short
t_Gaget_Handler *FindGadgetHandler(t_Window *window);
uintptr_t GadgetHandlerControl(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void GadgetHandlerDisplay(t_Handler *handler);
// Frees what a gadget owns and calls its remove function; the caller frees the node.
void RemoveGadget(t_Node *gadget, void *handler);
void AddGadgetCollisionRect(t_gadget *gadget, T_RPOS *rect);   // the caller keeps the rectangle
void SetGadgetActionMask(t_gadget *gadget, T_GADGETOBJECTINIT *init, uint16_t defaultmask);
void SetGadgetColours(t_gadget *gadget, uint32_t first, uint32_t second);
// The hover text replaced by a copy of text; null clears it.
void SetGadgetHover(t_gadget *gadget, const char *text);
// The same gadget made in another gadget handler; what CreateObject returns there.
void *CopyGadgetToHandler(t_gadget *gadget, t_Handler *handler);
void PlayGadgetSample(t_gadget *gadget, uint8_t n);   // nothing without a bank or sound n

// ---- current gadget and lists (without a handler: nothing changes) --------------------------------

t_gadget *SetCurrentGadget(t_Window *window, t_gadget *gadget);   // null only clears
t_gadget *SetCurrentGadgetI(t_Window *window, uint32_t n);        // the last one when n is too large
t_gadget *GetCurrentGadget(t_Window *window);
void SaveGadgetList(t_Gaget_Handler *handler);                    // a ninth save is not recorded
void SaveSetGadgetList(t_Gaget_Handler *handler, t_List *list);   // list becomes current regardless
void RestoreGadgetList(t_Gaget_Handler *handler);                 // an empty stack changes nothing

// ---- searches (the current list, from its first gadget; null without a handler) ----------------------

t_gadget *FindGadgetByItemCode(t_Window *window, uint32_t code);   // the alternate code too
t_gadget *FindGadget(t_Window *window, const char *name);          // case of a-z ignored
uint16_t GetLargestGadgetWidth(t_Window *window, uint32_t type);  // type 0: all; combos' children too
t_gadget *FindGadgetAtPoint(t_Window *window, int16_t x, int16_t y);   // no disabled or passive ones
// 1 when the point hits the gadget (a group only on its 8-pixel frame); the disabled bit
// is not looked at, a passive gadget hits only with passive set.
uint8_t GadgetCollisionCheck(t_Window *window, t_gadget *gadget, int16_t x, int16_t y, uint8_t passive);
void GetGadgetMaxPos(t_gadget *gadget, int16_t out[2]);   // right and bottom edges; (0, 0) when empty
// The window's last pointer position from the gadget's bottom-left corner, y upward.
void GetMouseInGadgetFromBottom(t_Window *window, t_gadget *gadget, int16_t out[2]);

// ---- marks (the page editing tools' rubber band) ------------------------------------------------------

// Toggles the gadgets the area touches against the snapshot of the marks; the number touched.
uint32_t MarkGadgetsInArea(t_gadget *any, T_RPOS *area, uint8_t snapshot);
void ClearAllMarkedGadgets(t_gadget *any);
uint32_t CountMarkedGadgets(t_gadget *any);
uint32_t CountMovedGadgets(t_gadget *any);

// ---- events and keys -----------------------------------------------------------------------------------

// The window hears (item code, event type, gadget) when the type is in the action mask.
void ReportGadgetEvent(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
// The control function's result (as a byte), 1 when a context menu opened, 0 when unused.
uint8_t GadgetCollision(t_Gaget_Handler *handler, T_MOUSE_MSG *message);
uint32_t GadgetHandlerKey(t_Gaget_Handler *handler, T_KEY_MSG *key);       // 1 when used
uint32_t GadgetHandlerHover(t_Gaget_Handler *handler, T_MOUSE_MSG *at);    // 1 when taken
// Tab, Shift+Tab and the arrows move the focus: 1 when they did (also to the same gadget).
uint32_t DoDefaultGadgetKeys(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);

// ---- layout and display ------------------------------------------------------------------------------------

void ReconstructGadgets(t_Gaget_Handler *handler);   // the current list

// ---- button groups (one current button of a set) ----------------------------------------------------

constexpr uint32_t GADGET_GROUP_MAX = 16;

// Buttons kept in the order they were added; exactly one is pressed once one is current.
struct T_GADGET_GROUP {
    t_gadget *gadgets[GADGET_GROUP_MAX];
    uint32_t count;
    t_gadget *current;             // or null
};

void InitGadgetGroup(T_GADGET_GROUP *group);
// False, nothing added, for a null gadget, one already there or a full group.
bool AddGadgetToGroup(T_GADGET_GROUP *group, t_gadget *gadget);
// Presses the gadget and releases the others; a gadget not in the group changes nothing.
bool SetGadgetGroupCurrent(T_GADGET_GROUP *group, t_gadget *gadget);
void EmptyGadgetGroup(T_GADGET_GROUP *group);   // the gadgets themselves stay

// ---- the neighbours' services this module calls --------------------------------------------------------------

// The sound banks gadgets name (the sound module's "SndBanks"); null before the sound
// system made its lists.
t_List *GadgetSoundBanks();

// ---- the types' own headers -----------------------------------------------------------------------------------

#include "gadget/simple.h"
#include "gadget/scrollbar.h"
#include "gadget/slider.h"
#include "gadget/colour.h"
#include "gadget/texture.h"
#include "gadget/scenegadget.h"
#include "gadget/listbox.h"
#include "gadget/dropbox.h"
#include "gadget/tree.h"
#include "gadget/combo.h"
#include "gadget/graphgadget.h"
