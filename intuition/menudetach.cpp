// Detached menus: a title or sub-menu dragged off its box becomes a small dependent window
// whose strip lists copies of its items, one a row, and forwards picks to the window it came
// from.
#include <algorithm>
#include <cstring>
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/window.h"

namespace {

// Turns a menu into a dependent window of its own. DetachMenu climbs to the window that owns the
// menu, removes any earlier detached window of the same name, creates one sized from the items and
// fills its strip through CopyInto. Each copy points back to its original, and DetachedMessage
// hands messages on to the parent. ReDetachMenu goes through the same steps at the old window's
// position, so a changed menu gets fresh copies.
constexpr uint32_t kDetachedFlags = WF_IN_FRONT | WF_DEPENDANT | WF_CHILD | WF_BORDER | WF_MOVE | WF_TITLE | WF_CLOSE;
static_assert(kDetachedFlags == 0x8674);
constexpr uint32_t kDetachedMask = IDCMP_TERMINATE | IDCMP_MENU_OPEN;
constexpr uint16_t kDetachedBorder = 1;

t_Menu *AsMenu(t_Node *n)
{
    return reinterpret_cast<t_Menu *>(n);
}

// Climbs past dependent windows, so a menu dragged off a detached window belongs to the same owner
// as its siblings. The climb also ends at a null parent or an invalid window, so callers test the
// result.
t_Window *NonDependent(t_Window *w)
{
    while (IsWindow(w) && (w->flags & WF_DEPENDANT) != 0 && w->parent != nullptr) {
        w = w->parent;
    }
    return w;
}

t_Window *FindDetached(t_Window *parent, const t_Menu *menu)
{
    if (menu->text.text == nullptr) {
        return nullptr;
    }
    // Another child may carry the same name without being dependent, so the search resumes behind
    // each match that fails the test.
    for (t_Node *n = parent->children.head; IsMenuNode(n); n = n->succ) {
        n = FindNode(n, menu->text.text);
        if (!IsMenuNode(n)) {
            return nullptr;
        }
        auto *w = reinterpret_cast<t_Window *>(n);
        if (IsWindow(w) && (w->flags & WF_DEPENDANT) != 0) {
            return w;
        }
    }
    return nullptr;
}

uint32_t DetachedMessage(t_Window *w, uint32_t item, uint32_t message, void *data)
{
    // Fetched first, so that w is not read again after RemoveWindow.
    t_Window *parent = w->parent;
    if (message == ACT_TERMINATE) {
        RemoveWindow(w);
        if (IsWindow(parent)) {
            ISetActiveWindow(parent);
        }
        return 0;
    }
    return IsWindow(parent) ? SendWindowMessage(parent, item, message, data) : 0;
}

// A copy shares the original's texts and owns nothing: no block, no bank reference.
void CopyInto(t_List *list, t_Menu *item)
{
    auto *copy = AsMenu(NewTail(list, sizeof(t_Menu), item->node.name));
    if (copy == nullptr) {
        return;
    }
    // The copy is already linked into its new list. The assignment overwrites its links with the
    // original's neighbours, so they are saved here and put back.
    const t_Node links = copy->node;
    *copy = *item;
    copy->node.succ = links.succ;
    copy->node.pred = links.pred;
    copy->flags = uint16_t((item->flags & ~(MENUF_OPEN | MENUF_HIGHLIGHTED | MENUF_DRAGGED | MENUF_BANK_REF)) |
                           MENUF_COPY);
    // Going through MenuTarget makes a copy of a copy point at the first original, so source is
    // never a chain.
    copy->source = MenuTarget(item);
    copy->open = copy->highlighted = nullptr;
    copy->blocksize = 0;
    copy->text.size = 0;
    copy->shortcut.size = 0;
    // The assignment also copied the original's list header. It must be emptied before children
    // are added, or they would go into the original's list.
    InitMenuItemList(copy);
    if (item->type == MENU_SUBMENU) {
        for (t_Node *n = item->items.head; IsMenuNode(n); n = n->succ) {
            CopyInto(&copy->items, AsMenu(n));
        }
    }
}

}  // namespace

void DetachMenu(t_Window *window, t_Menu *menu, int16_t x, int16_t y)
{
    window = NonDependent(window);
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (!IsWindow(window) || menu == nullptr || manager == nullptr) {
        return;
    }
    if (t_Window *old = FindDetached(window, menu)) {
        RemoveWindow(old);
    }
    uint16_t widest = 0, count = 0;
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        widest = std::max(widest, AsMenu(n)->w);
        count++;
    }
    T_WINDOWOBJINIT init{};
    init.x = x;
    init.y = y;
    // With a widest item of 120, five items and a menu height of 20, the window starts at 124 by
    // 104. The title bar's height is added once its handler is found below.
    init.w = int16_t(widest + 4);
    init.h = int16_t(count * menu->h + 4);
    init.flags = kDetachedFlags;
    init.idcmp = kDetachedMask;
    init.icon_bank = menu->type == MENU_SUBMENU ? menu->iconbank : window->iconbank;
    init.icon = menu->type == MENU_SUBMENU ? menu->icon : window->icon;
    init.message = DetachedMessage;
    init.parent = window;
    auto *detached = static_cast<t_Window *>(CreateObject(&manager->handler, menu->text.text, &init));
    if (!IsWindow(detached)) {
        return;
    }
    detached->bordersize = kDetachedBorder;
    detached->appdata = menu;
    for (t_Node *n = detached->handlers.head; IsMenuNode(n); n = n->succ) {
        auto *h = reinterpret_cast<t_Handler *>(n);
        if (h->node.name != nullptr && std::strcmp(h->node.name, "titlebar") == 0) {
            SizeWindow(detached, detached->pos.w, int16_t(detached->pos.h + QueryHandler(h, nullptr)));
            break;
        }
    }
    if (NewMenuHandler(detached) == nullptr) {
        return;
    }
    T_MENU_HANDLER *m = detached->menus;
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        CopyInto(&m->strip, AsMenu(n));
    }
    // Equal widths make MenuStripLayout put one item in each row: two entries of 120 cannot share
    // a window 124 wide.
    for (t_Node *n = m->strip.head; IsMenuNode(n); n = n->succ) {
        AsMenu(n)->w = widest;
    }
    RecalcUserSize(detached);
    RecalcUserSize(detached);
}

void ReDetachMenu(t_Window *window, t_Menu *menu)
{
    if (menu == nullptr) {
        return;
    }
    // Cleared before the window is checked, so it happens even when no detached window exists.
    menu->boxw = 0;
    window = NonDependent(window);
    if (!IsWindow(window)) {
        return;
    }
    // The old position is passed by value, so it outlasts the removal of the old window inside
    // DetachMenu.
    if (t_Window *old = FindDetached(window, menu)) {
        DetachMenu(window, menu, old->pos.x, old->pos.y);
    }
}
