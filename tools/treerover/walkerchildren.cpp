// What the Treerover's walker windows (the limner and the sound walker) share: finding their
// window among the host's children, showing it again, and keeping the focus while one opens.
#include <cstring>

#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/walker/walker.h"

t_Window *WalkerChildNamed(const char *name)
{
    t_Window *parent = WalkerHost().window != nullptr ? WalkerHost().window : TreeroverWindow();
    if (!IsWindow(parent)) {
        return nullptr;
    }
    for (t_Node *n = parent->children.head; IsWalkerNode(n); n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, name) == 0 && IsWindow(reinterpret_cast<t_Window *>(n))) {
            return reinterpret_cast<t_Window *>(n);
        }
    }
    return nullptr;
}

void ShowWalkerChild(t_Window *window)
{
    constexpr uint32_t kInactiveMarks = WS_MINIMISED | WS_HIDDEN;
    if ((window->state & kInactiveMarks) != 0) {
        window->state &= ~kInactiveMarks;
        if (T_WINDOW_MANAGER *manager = CurrentWindowManager()) {
            manager->flags |= WMF_REBUILD;
        }
    }
}

T_WALKER_FOCUS KeepWalkerFocus()
{
    t_Window *active = IGetActiveWindow();
    return {active, IsWindow(active) && active->gadgets != nullptr ? active->gadgets->currentgadget : nullptr};
}

void RestoreWalkerFocus(const T_WALKER_FOCUS &kept)
{
    if (IsWindow(kept.window)) {
        if (IGetActiveWindow() != kept.window) {
            ISetActiveWindow(kept.window);
        }
        if (kept.gadget != nullptr) {
            SetCurrentGadget(kept.window, kept.gadget);
        }
    }
}
