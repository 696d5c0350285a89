// Window and menu helpers of applications.
#include "application/application.h"
#include "intuition/menu.h"
#include "intuition/window.h"

void HideChildren(t_Window *window)
{
    if (window == nullptr) {
        return;
    }
    bool changed = false;
    for (t_Node *n = window->children.head; n->succ != nullptr; n = n->succ) {
        auto *child = reinterpret_cast<t_Window *>(n);
        if ((child->flags & (WF_DEPENDANT | WF_TITLE)) == 0) {
            const uint32_t state = child->state | WS_HIDDEN | WS_MINIMISED;   // 0xA, as the window system reads it
            changed = changed || state != child->state;
            child->state = state;
        }
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (changed && manager != nullptr) {
        manager->flags |= WMF_REBUILD;
    }
}

void CheckMenuListFromFlags(t_Menu *first, const uint32_t *masks, uint32_t flags, uint32_t count)
{
    t_Node *n = first != nullptr ? &first->node : nullptr;
    for (uint32_t i = 0; i < count && n != nullptr && n->succ != nullptr; ++i, n = n->succ) {
        auto *item = reinterpret_cast<t_Menu *>(n);
        if ((masks[i] & flags) == masks[i]) {
            item->flags |= MENUF_CHECKED;
        } else {
            item->flags &= uint16_t(~MENUF_CHECKED);
        }
    }
}
