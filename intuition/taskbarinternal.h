// What the task bar's files share: the record's window, the grip and the bar's mouse.
#pragma once
#include <cstdint>
#include "intuition/desktop.h"
#include "intuition/private.h"

inline t_Window *BarWindow(const T_TASKBAR_HANDLER *bar)
{
    return reinterpret_cast<t_Window *>(bar->handler.data);
}

// A real node of the list is this one: compared by address, never read.
inline bool IsNodeOfList(const t_List *list, const void *node)
{
    for (const t_Node *n = list->head; IsRealNode(n); n = n->succ) {
        if (n == node) {
            return true;
        }
    }
    return false;
}

// The grip's hit rectangle, screen pixels.
T_RPOS TaskBarGripRect(const T_TASKBAR_HANDLER *bar);
// The button area from the bar's rectangle, the quick-launch window and the views width.
void SetTaskBarButtonArea(T_TASKBAR_HANDLER *bar);
// The views-area drag, the bar window's pointer-tracking function while the grip is held.
void TaskBarViewsDrag(t_Window *window, void *data);
// A retracted bar's tracking function: it is not drawn, so this watches for the pointer.
void TaskBarRetractWatch(t_Window *window, void *data);
// The lost context keeps only a retracted bar's watch.
void DropTaskBarTrack(T_TASKBAR_HANDLER *bar);
uint32_t TaskBarMouse(T_TASKBAR_HANDLER *bar, const T_MOUSE_MSG *message);
void TaskBarHover(T_TASKBAR_HANDLER *bar, const T_MOUSE_MSG *at);
