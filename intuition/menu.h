// Menus: trees of t_Menu nodes. A window shows its menus in a strip across the top of its
// user area, owned by the window's "menu" handler; each title of the strip opens a box of
// its sub-items (the screen's "menubox" handler, menubox.h) when pressed or picked by
// Shift and its key letter. The same trees serve as context menus, rooted in a free-standing
// node, and a title or sub-menu dragged off by its box's title strip becomes a small window
// of its own that forwards picks to the window it came from. Picks reach the window's
// message function as (window, item code, mouse event type, item).
// Sections: records, flags and types, handlers and menus, search and flags, detaching,
// the mode word.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "limner/bank.h"

struct t_Window;
struct T_WINDOW_REBUILD;
struct t_Menu;

// Draws an entry in place of the standard drawing (the title-bar entries of a strip).
typedef void (*t_MenuDraw)(t_Menu *item, uint32_t colour);
// A pick: (window, item code, event, item); non-zero closes the menu for title and
// sub-menu picks.
typedef uint32_t (*t_MenuPick)(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- records ------------------------------------------------------------------------------------

struct t_Menu {
    t_Node node;                   // type 34; name: the text below once initialised
    int16_t x, y;                  // screen pixels: where the item lies in its strip or box
    uint16_t w, h;                 // pixels; h is the menu font's height
    int16_t boxx, boxy;            // screen pixels: the box of the sub-items
    uint16_t boxw, boxh;           // pixels; measured when either is 0
    t_List items;                  // "ItemList", free function FreeMenuItem
    STRING text;                   // shared with the copies of a detached menu
    STRING shortcut;               // drawn right-aligned
    T_TEXTURE_BANK *iconbank;      // or null
    t_Menu *open;                  // the sub-item whose box is open
    t_Menu *highlighted;           // under the pointer or chosen by key
    t_Menu *source;                // a copy's original
    t_MenuDraw draw;               // or null
    void *block;                   // owned block; a window entry's window
    uint32_t itemcode;
    uint16_t flags;                // MENUF_
    uint16_t type;                 // MENU_
    uint16_t radio;                // group, 0 none
    uint16_t keyoffset;            // pixels from the text's start to the key letter
    uint16_t icon;                 // index in the icon bank, 0xFFFF none
    uint16_t blocksize;            // bytes; non-zero: the block is freed with the item
    uint8_t key;                   // key letter, 0 none
    int8_t keyindex;               // byte position of the key letter in the text, -1 none
    uint8_t ownerbyte;             // the creator's
    uint32_t value;                // the item's value word, kept by a tool set-up's detach line
};

// The creation record of CreateObject on a menu handler (the item's text is the name).
struct T_MENUOBJECTINIT {
    t_Menu *menu;                  // a title: stored here; other types: the parent
    t_Menu *before;                // the insert-before item, with MENUF_INSERT
    t_List *parent;                // receives the item when set; a title clears it
    T_TEXTURE_BANK *iconbank;
    const char *shortcut;          // or null
    uint32_t itemcode;
    uint16_t type;                 // MENU_TITLE to MENU_SEPARATOR
    uint16_t flags;                // MENUF_, the creation flags included
    uint16_t radio;
    uint16_t icon;
    uint8_t key;
    uint8_t ownerbyte;
};

// The "menu" handler of a window (data: the window), or a free-standing one (data: the
// creator's word, no window).
struct T_MENU_HANDLER {
    t_Handler handler;
    t_List strip;                  // "menu": the titles
    T_TABLE visible;               // T_RPOS: the strip's parts not covered by other windows
    t_Menu *open;                  // the entry last pressed or opened
    T_WINDOW_REBUILD *rebuild;     // reserves the strip, or null
    uint16_t height;               // pixels
    uint16_t offset;               // pixels from the window's top to the strip
    uint16_t flags;                // MHF_
    uint16_t titleentries;         // 1 while the title-bar entries are in the strip
    t_Window *window;              // null for a free-standing handler
    int16_t trackx, tracky;        // the pointer at the strip tracking's last look
};

// ---- flags and types ------------------------------------------------------------------------------

enum : uint16_t {
    MENU_TITLE = 0,                // a strip entry, or a context menu's root
    MENU_ITEM = 1,
    MENU_SUBMENU = 2,
    MENU_SEPARATOR = 3,            // never highlighted or picked
    MENU_WINDOW = 4,               // strip only: a window's entry (the block)
    MENU_TITLEBUTTON = 5,          // strip only: a hidden title bar's button
};

enum : uint16_t {
    MENUF_DISABLED = 0x1,
    MENUF_HIGHLIGHTED = 0x2,       // only while drawn highlighted
    MENUF_CHECKED = 0x4,
    MENUF_RADIO = 0x8,
    MENUF_HEAD = 0x10,             // creation: at the head of its list
    MENUF_NO_DRAG = 0x20,          // the box has no title strip
    MENUF_INSERT = 0x40,           // creation: before the insert-before item
    MENUF_BOLD = 0x80,
    MENUF_ITALIC = 0x100,
    MENUF_HIDDEN = 0x200,          // strip entry not visible
    MENUF_DRAGGED = 0x400,         // the box is dragged by its title strip
    MENUF_COPY = 0x800,
    MENUF_OPEN = 0x1000,           // the box is open
    MENUF_BANK_REF = 0x2000,       // holds a reference on its icon bank
};

enum : uint16_t {
    MHF_INVISIBLE = 0x1,           // nothing of the strip is visible
    MHF_KEYBOARD = 0x2,            // the open box was opened from the keyboard
    MHF_HIDDEN = 0x4,
};

constexpr uint16_t NT_MENU = 34;
constexpr int16_t PRI_MENU = 5;
constexpr int16_t PRI_MENU_REBUILD = -32;
constexpr uint16_t NO_ICON = 0xFFFF;

// ---- handlers and menus ------------------------------------------------------------------------------

// Menus are made with CreateObject(handler, text, T_MENUOBJECTINIT *): the title, the item,
// a sub-menu's item list (to fill through the record's parent field), null for a separator
// and on failure.
t_Handler *NewMenuHandler(t_Window *window);         // null when memory is short
t_Handler *CreateMenuHandler(t_List *list, void *data);
T_MENU_HANDLER *FindMenuHandler(t_Window *window);
uintptr_t MenuHandlerCreate(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void MenuHandlerDisplay(t_Handler *handler);

t_Menu *InitContextMenu(t_Menu *menu, const char *name);   // the name is not copied
// Opens the box at (x, y), kept on the screen; picks go to pick, else to the active
// window's message function.
void OpenContextMenu(t_Menu *menu, int16_t x, int16_t y, const char *title, t_MenuPick pick);
void FreeMenuItem(t_Menu *item);                     // the node itself stays
void DeleteMenuItem(t_Menu *item);                   // unlinked and freed
void CalcMenuItemWidth(t_Menu *item);
void HideMenuStrip(t_Window *window);                // both take effect at the next rebuild
void ShowMenuStrip(t_Window *window);

// ---- search and flags (depth first: an item, its sub-items, then its next sibling) --------------------

t_Menu *FindMenuByItemCode(t_Menu *menu, uint32_t code);   // the menu itself is not compared
t_Menu *FindMenuInHandler(T_MENU_HANDLER *handler, uint32_t code);
// Clears bits on the item, then sets them when mask is non-zero and all its bits are in
// value: 1 then, else 0 (also for a missing item, which changes nothing).
uint32_t FindModMenuFlags(t_Menu *menu, uint32_t code, uint16_t bits, uint32_t value, uint32_t mask);
void SetAllMenuItemFlags(t_Menu *menu, uint32_t bits, uint8_t set);

// ---- detaching ----------------------------------------------------------------------------------------

// The sub-items in a window of their own at (x, y); a detached window of the same menu is
// replaced.
void DetachMenu(t_Window *window, t_Menu *menu, int16_t x, int16_t y);
void ReDetachMenu(t_Window *window, t_Menu *menu);

// ---- the mode word (the game's; nothing here reads it) ---------------------------------------------------

extern uint16_t IntuitionModeWord;
void SetIntuitionModeFlag();                         // 2
void ClearIntuitionModeFlag();                       // 0

// ---- the window chrome's services the strip calls ------------------------------------------------------

// Appends a type 5 entry per shown title-bar button of window to menu's item list.
void AddTitleObjectsToMenu(t_Window *window, t_Menu *menu);
void OpenTitleMenu(t_Window *window, int16_t x, int16_t y);
void RunTitleObjectItem(t_Window *parent, t_Menu *item);   // on the parent's maximised child
