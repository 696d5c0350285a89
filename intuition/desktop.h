// The desktop: the furniture the windowing system puts around the applications' windows.
// The task bar is one window per screen along one edge, in front of all others: a button
// per top-level window that asks for one, the start menu, the "Window Controls" menu, a row
// of small views that the session's view types draw, a grip that sizes the views area and
// room for a quick-launch window; its docking word decides the desktop work area that
// maximised windows fill. Docks stack windows into a container child on one side of their
// parent, taking that side's room from the parent's user area.
// Sections: the task bar's records, item codes, the task bar, docks.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "intuition/window.h"
#include "limner/bank.h"

struct t_Menu;
struct t_gadget;
struct T_TASKBAR_VIEW;

// ---- the task bar's records -------------------------------------------------------------

// Docking word bits; exactly one side bit is meant to be set.
enum : uint16_t {
    TBDOCK_NO_ROOM = 0x1,          // takes no room from the work area
    TBDOCK_LEFT = 0x2,
    TBDOCK_RIGHT = 0x4,
    TBDOCK_TOP = 0x8,
    TBDOCK_BOTTOM = 0x10,
    TBDOCK_SIDES = 0x1E,
    TBDOCK_HIDDEN = 0x100,
    TBDOCK_MENU_OPENED = 0x200,    // the bar opened its start menu and has not seen the next press
    TBDOCK_AUTOHIDE = 0x400,
    TBDOCK_RETRACTED = 0x800,
};

// The task bar record: "TaskBar" in the task bar window's handler list, and that window's
// application data. The session reads and writes the start menu, the views, the
// quick-launch window and both widths directly.
struct T_TASKBAR_HANDLER {
    t_Handler handler;             // data: the task bar window
    t_Menu *startmenu;             // strip title 0xF000
    t_List windows;                // "Taskbar windows", T_TASKBAR_WINDOW
    t_List viewtypes;              // "View types", T_TASKBAR_VIEWTYPE
    t_List views;                  // "Views", T_TASKBAR_VIEW
    T_RPOS viewslot;               // view 0; screen pixels
    t_List *windowlist;            // the top-level windows of the bar's window manager
    t_Menu *viewsmenu;             // strip title 21
    t_gadget *activebutton;        // of the window made active through the bar or found active
    T_TASKBAR_VIEW *viewunder;     // where the views menu was last opened
    t_Window *quicklaunch;         // or null; the session's
    t_WindowMessage message;       // the owner's: picks and what the bar passes on
    uint32_t nextitem;             // handed to start-menu sub-menus, from 0xC000
    T_RPOS buttonarea;             // screen pixels
    uint16_t docking;              // TBDOCK_
    int16_t screenw, screenh;      // pixels at the last layout
    uint16_t thickness;            // pixels, at the top or bottom
    uint16_t sidewidth;            // pixels, on the right
    uint16_t quickwidth;           // pixels
    uint16_t viewswidth;           // pixels
    int16_t gripx, gripy;          // drag offset, pixels
};

// A window with a button: named like the window.
struct T_TASKBAR_WINDOW {
    t_Node node;
    t_Window *window;
    t_gadget *button;              // made again at every layout
};

// Draws a view's contents inside the rectangle (screen pixels).
typedef void (*t_TaskBarViewDraw)(T_RPOS *rect);

struct T_TASKBAR_VIEWTYPE {
    t_Node node;                   // name: the type's name, not copied
    t_TaskBarViewDraw draw;
};

struct T_TASKBAR_VIEW {
    t_Node node;                   // "View"
    T_RPOS rect;                   // screen pixels
    t_TaskBarViewDraw draw;        // null until a type is set
    char *typename_;               // the hover text over the view
    uint32_t typeindex;            // in the "View types" list, from 0
};

// The creation record of a start-menu entry (CreateObject on the T_TASKBAR_HANDLER).
struct T_TASKBAR_ENTRY {
    uint32_t itemcode;
    T_TEXTURE_BANK *iconbank;
    t_List *parent;                // null: the start menu's own items
    t_Menu *before;                // with MENUF_INSERT
    uint16_t flags;                // MENUF_
    uint16_t type;                 // MENU_TITLE to MENU_SEPARATOR
    uint16_t icon;
    uint8_t key;
};

// ---- item codes ----------------------------------------------------------------------------

enum : uint32_t {
    TASKBAR_START_TITLE = 0xF000,
    TASKBAR_SESSION_MENU = 0xF001,
    TASKBAR_CONTROLS_TITLE = 0xF002,
    TASKBAR_VIEWS_TITLE = 21,
    TASKBAR_VIEW_TYPE_ITEM = 24,   // also the views menu's radio group
    TASKBAR_BUTTON = 0xFFE1,       // every window button
    TASKBAR_FIRST_SUBMENU = 0xC000,
    TASKBAR_KEPT_SUBMENU = 5,      // the one sub-menu code an entry keeps
};

// ---- the task bar --------------------------------------------------------------------------

// The bar on the window manager, its record in the window's application data; the fourth
// argument is not read. The window manager's task bar field points to it.
t_Window *NewTaskBar(t_Handler *manager, t_WindowMessage message, uint32_t docking, uint32_t unused);
uintptr_t TaskBarCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void TaskBarRefresh(t_Handler *handler);
uint32_t TaskBarMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
T_TASKBAR_HANDLER *FindTaskBar(t_Window *taskbar);      // null for what is not a task bar
// Nothing on a screen without a task bar.
void HideTaskBar();
void ShowTaskBar();

// The bar's rectangle on its side for the size s; false (out left alone) without exactly
// one side bit.
bool GetTaskBarRect(uint16_t docking, uint16_t s, T_RPOS *out);
void ReconstructTaskBar(T_TASKBAR_HANDLER *bar);         // the layout (command 35)

T_TASKBAR_VIEW *NewTaskBarView(t_Window *taskbar);      // null without a record
// The n-th view type (from 0) given to the view; null, the view unchanged, past the end.
T_TASKBAR_VIEWTYPE *SetTaskBarViewType(T_TASKBAR_HANDLER *bar, T_TASKBAR_VIEW *view, uint32_t n);
// Appended with an item in the views menu; null without a record. The name is not copied.
T_TASKBAR_VIEWTYPE *AddTaskBarViewType(t_Window *taskbar, t_TaskBarViewDraw draw, char *name);

// ---- docks ----------------------------------------------------------------------------------

enum : uint32_t {
    DOCK_TOP = 1,
    DOCK_RIGHT = 2,
    DOCK_BOTTOM = 4,
    DOCK_LEFT = 8,
    DOCK_SIDE = 0xF,
    DOCK_FIT = 0x100000,           // the docked windows are fitted at the next refresh
};

// One per docked side of an outer window: "DockTop", "DockRight", "DockBottom" or
// "DockLeft" in the outer window's handler list; the container's application data.
struct T_DOCK_HANDLER {
    t_Handler handler;             // data: the outer window
    uint32_t flags;                // DOCK_
    t_Window *container;
    t_Window *shown;               // last docked or last shown
    T_WINDOW_REBUILD *rebuild;     // reserves the dock's room in the outer window
    int16_t offsetx, offsety;      // pixels from the outer window's edges, fixed at creation
    int16_t width, height;         // pixels, the largest docked so far
};

// Docks the window into that side (DOCK_TOP to DOCK_LEFT) of its parent; flags are window
// flags for a container made now. Nothing for a window without a parent or another side.
void DockWindow(t_Window *window, uint32_t side, uint32_t flags);
// UndockWindow (window.h) runs at the teardown of a docked window.
t_Window *ShowDockedWindow(t_Window *outer, const char *name);   // fronted, or null
T_DOCK_HANDLER *FindDock(t_Window *outer, uint32_t side);       // null when that side has none
