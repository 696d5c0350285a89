// The desktop's records that the window geometry reads: the task bar's, whose docking word
// decides the desktop work area that maximised windows fill.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "intuition/window.h"

struct t_Menu;
struct t_gadget;
struct T_TASKBAR_VIEW;

// Docking word bits; exactly one side bit is meant to be set.
enum : uint16_t {
    TBDOCK_NO_ROOM = 0x1,          // takes no room from the work area
    TBDOCK_LEFT = 0x2,
    TBDOCK_RIGHT = 0x4,
    TBDOCK_TOP = 0x8,
    TBDOCK_BOTTOM = 0x10,
    TBDOCK_HIDDEN = 0x100,
    TBDOCK_MENU_OPENED = 0x200,
    TBDOCK_AUTOHIDE = 0x400,
    TBDOCK_RETRACTED = 0x800,
};

// The task bar record: "TaskBar" in the task bar window's handler list, and that window's
// application data.
struct T_TASKBAR_HANDLER {
    t_Handler handler;
    t_Menu *startmenu;
    t_List windows;                // "Taskbar windows"
    t_List viewtypes;              // "View types"
    t_List views;                  // "Views"
    T_RPOS viewslot;
    t_List *windowlist;            // the top-level windows of the bar's window manager
    t_Menu *viewsmenu;
    t_gadget *activebutton;
    T_TASKBAR_VIEW *viewunder;
    t_Window *quicklaunch;
    t_WindowMessage message;
    uint32_t nextitem;
    T_RPOS buttonarea;
    uint16_t docking;              // TBDOCK_
    int16_t screenw, screenh;      // pixels at the last layout
    uint16_t thickness;            // pixels, at the top or bottom
    uint16_t sidewidth;            // pixels, on the right
    uint16_t quickwidth;           // pixels
    uint16_t viewswidth;           // pixels
    int16_t gripx, gripy;          // drag offset, pixels
};
