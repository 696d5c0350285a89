// Menu boxes: the one open pop-up box of a screen (with the boxes of its open sub-menus),
// drawn above everything by the screen's "menubox" handler, which also takes the keyboard
// while a box is open and delivers the picks; "menubox_display" runs before the other
// per-frame work and decides which item is under the pointer and which sub-box opens after
// a pause. Strips, context menus, the task bar and the start menu open a box with
// CreateObject(screen's "menubox", title, T_MENUBOX_INIT *).
// Sections: records, handlers, positions.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/time.h"
#include "intuition/menu.h"

// ---- records ----------------------------------------------------------------------------------

struct T_MENUBOX_HANDLER {
    t_Handler handler;             // "menubox"
    t_Menu *current;               // whose sub-items the open box shows; null: none open
    t_Menu *root;                  // what the box was opened with
    T_MENU_HANDLER *menus;         // the strip the box belongs to, or null
    t_Window *window;              // receives the picks
    t_MenuPick pick;
    T_TIMEUNIT timer;              // restarted whenever the pointer moves
    int16_t x, y;                  // screen pixels of the current box
    uint16_t state;                // MBS_
    int16_t dragx, dragy;          // pixels from the pointer to the dragged box's corner
    int16_t mousex, mousey;        // the pointer at the last tracking
};

enum : uint16_t {
    MBS_OPEN = 0x1,
    MBS_OVER = 0x2,                // the pointer is over a box: its image is locked
    MBS_KEYBOARD = 0x4,            // the highlight was set from the keyboard
    MBS_DRAGGING = 0x8,
};

// The record of CreateObject on "menubox" (the name is the box's title, kept nowhere).
struct T_MENUBOX_INIT {
    t_Menu *menu;                  // whose sub-items are shown
    T_MENU_HANDLER *menus;         // the strip's handler, or null
    t_Window *window;              // receives the picks; null: the active window
    t_MenuPick pick;               // null: the window's message function
    int16_t x, y;                  // screen pixels
};

constexpr uint16_t POINTER_ARROW = 0;
constexpr uint16_t POINTER_MENU_DRAG = 9;

// ---- handlers ---------------------------------------------------------------------------------

// "menubox" (priority -20) and "menubox_display" (126) in the screen's list; the first is
// returned and kept in the current screen's record.
t_Handler *NewMenuBoxHandlers(t_List *list);
t_Handler *CurrentMenuBoxHandler();                  // the current screen's, or null
t_Menu *GetMenuBoxRoot(T_MENUBOX_HANDLER *handler);  // null when no box is open
// Opens menu's box at (x, y) in the current screen's "menubox"; false without one.
bool OpenMenuBox(t_Menu *menu, T_MENU_HANDLER *menus, t_Window *window, t_MenuPick pick, int16_t x, int16_t y,
                 const char *title);

// ---- positions (pos: x, y) ----------------------------------------------------------------------

void MeasureMenuBox(t_Menu *menu);                   // when its width or height is 0
// Where menu's box is shown when asked for at (x, y): on the screen, upwards above the
// item when it would pass the bottom.
void GetNewMenuBoxPos(t_Menu *menu, int16_t *pos, int16_t x, int16_t y);
// The same for a box opened at a point by a tool or a title-bar menu.
void GetNewMenuDetachBoxPos(t_Menu *menu, int16_t *pos, int16_t x, int16_t y);
