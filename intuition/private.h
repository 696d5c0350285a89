// Helpers shared by the module's own files only.
#pragma once
#include <cstring>
#include "exec/lists.h"

// Removes a list made with AddList once: a removed list is cleared, so a second removal
// finds nothing and the anchor is never unlinked twice.
inline void RemoveOwnList(t_List *list, uint32_t nodesize)
{
    if (list->head != nullptr) {
        SubList(list, nodesize);
        std::memset(list, 0, sizeof(*list));
    }
}

struct T_WINDOW_MANAGER;
struct t_Handler;

// A pass of the window manager: its lock is held, and windows removed meanwhile are freed
// only when the outermost pass ends. Nothing when there is no manager or it is being
// deleted.
class WindowPass {
public:
    explicit WindowPass(T_WINDOW_MANAGER *manager);
    ~WindowPass();
    WindowPass(const WindowPass &) = delete;
    WindowPass &operator=(const WindowPass &) = delete;

private:
    T_WINDOW_MANAGER *manager;
};

// A real node of a list, not one of its pseudo-nodes.
inline bool IsRealNode(const t_Node *n)
{
    return n != nullptr && n->succ != nullptr && n->pred != nullptr;
}

// Sends a command to every handler of a list, the successor taken first.
void SendToHandlers(t_List *list, uint32_t command, void *parameter);
// Marks the screen's regions for a rebuild before the next window is drawn.
void MarkWindowRebuild();

struct t_Window;
// The same to a window's handlers; stops when a handler removed the window.
void SendToWindowHandlers(t_Window *window, uint32_t command, void *parameter);

struct T_RBUFFER;
// The input rings: one writer and one reader, no lock. A full ring refuses the entry.
bool RingPut(T_RBUFFER *ring, const void *entry);
bool RingGet(T_RBUFFER *ring, void *entry);
