// The window walker: the current window manager's windows, their children and handlers in
// the tree, a window's page with its map of the screen, and Delete closing it.
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/gadgetwalker.h"
#include "tools/walker/walker.h"
#include "tools/walker/walkerwindow.h"

namespace {

// Fills the tree from the window manager's lists and answers for the entries it made. Installing
// puts hooks into the manager; the window hook receives a list and a tree entry, and adds a line
// per window with its children and handlers nested below. Each entry keeps its list as owner and
// its node as data, and the list's walker field names the function that serves it. That function
// gets the window back later to show or close it, so it first checks that the window is still
// open. The plugin build can take the hooks and list marks out again.
constexpr uint16_t kHandlerIcon = 1;
constexpr uint32_t kWindowOutline = 0xFFFF00FF, kRegionOutline = 0xFFFFFFFF;
constexpr int16_t kMapMargin = 8;

void AddWindowEntries(T_TREE_ENTRY *entry, t_List *windows, uint32_t depth)
{
    // The depth limit bounds the recursion through nested children. An empty list returns here
    // before it is marked with a walker.
    if (windows == nullptr || windows->head == nullptr || depth > TREE_BRANCH_LEVELS) {
        return;
    }
    windows->walker = WindowWalkerInfo;
    for (t_Node *n = windows->head; IsWalkerNode(n); n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (!IsWindow(w)) {
            continue;
        }
        // A copy of the name: Delete closes the window while the tree still draws its line.
        T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, w->iconbank, w->node.name, w->icon);
        // Without a new entry the rest of this list is dropped, while the lines already added
        // stay.
        if (e == nullptr) {
            return;
        }
        e->owner = windows;
        e->data = w;
        if (!IsListEmpty(&w->children)) {
            // If this entry can't be made, only the child windows are left out; the handlers below
            // are still tried.
            if (T_TREE_ENTRY *c = AddWalkerTreeEntry(&e->children, entry->bank, "Children", entry->icon)) {
                AddWindowEntries(c, &w->children, depth + 1);
            }
        }
        w->handlers.walker = HandlerWalkerInfo;
        T_TREE_ENTRY *h = AddWalkerTreeEntry(&e->children, WalkerIconBank(), "Handlers", kHandlerIcon);
        // A missing Handlers entry starts the loop at null, so nothing is added under it.
        for (t_Node *k = h != nullptr ? w->handlers.head : nullptr; IsWalkerNode(k); k = k->succ) {
            T_TREE_ENTRY *he = AddWalkerTreeEntry(&h->children, WalkerIconBank(), k->name, kHandlerIcon);
            if (he == nullptr) {
                break;
            }
            he->owner = &w->handlers;
            he->data = k;
            // Called last, so that the handler's walker receives an entry whose owner and data are
            // already filled in.
            HandlerWalkerInfo(k, WALKER_ADDED, 0, he);
        }
    }
}

// A table without data counts as empty, whatever its used field says, which keeps the map's loop
// from indexing null.
uint32_t RegionCount(const T_TABLE &t)
{
    return t.data != nullptr ? t.used : 0;
}

// The screen scaled into a square: the window outlined, its visible regions filled, outlined
// and numbered from 0.
void DrawWindowMap(const t_Window *w)
{
    const t_Window *host = WalkerHost().window;
    if (!IsWindow(host)) {
        return;
    }
    int16_t at[2] = {0, 0};
    GetConsoleXY(at);
    // The square runs from the console position to the right edge of the host's user area, less
    // the margin: user.x 100, width 400 and console x 120 leave 500 - 120 - 8 = 372.
    const int32_t side = int32_t(host->user.x + host->user.w) - at[0] - kMapMargin;
    int16_t screen[2] = {0, 0};
    GetScreenSize(screen);
    // One divisor for both axes keeps the proportions. On a 1920 by 1080 screen with side 480, x
    // 960 maps to 240 and the bottom edge to 270, leaving the rest of the square in the desktop
    // colour.
    const int32_t longest = screen[0] > screen[1] ? screen[0] : screen[1];
    // Also rules out the division by zero in the scaling below.
    if (side < 2 || longest <= 0) {
        return;
    }
    const int16_t x0 = at[0], y0 = at[1];
    const auto sx = [&](int32_t v) { return int16_t(x0 + v * side / longest); };
    const auto sy = [&](int32_t v) { return int16_t(y0 + v * side / longest); };
    // Lengths are scaled without the map's origin, unlike the positions above.
    const auto ss = [&](int32_t v) { return int16_t(v * side / longest); };
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    DrawRectangle(x0, y0, int16_t(side), int16_t(side), c.DESKTOP);
    DrawWorkBorder(x0, y0, int16_t(side), int16_t(side), c.EDGE_HI, c.EDGE_LO);
    DrawOutLineBox(sx(w->pos.x), sy(w->pos.y), ss(w->pos.w), ss(w->pos.h), kWindowOutline);
    const auto *regions = reinterpret_cast<const T_RPOS *>(w->visible.data);
    for (uint32_t i = 0; i < RegionCount(w->visible); i++) {
        const T_RPOS &r = regions[i];
        const int16_t x = sx(r.x), y = sy(r.y), rw = ss(r.w), rh = ss(r.h);
        DrawRectangle(x, y, rw, rh, w->UserAreaColour | 0xFF000000u);
        DrawOutLineBox(x, y, rw, rh, kRegionOutline);
        SetConsoleXY(int16_t(x + rw / 2), int16_t(y + rh / 2));
        Print("%d", int(i));
    }
    // Moves the console below the square, so that later text doesn't print over the map.
    SetConsoleXY(x0, int16_t(y0 + side));
}

}  // namespace

uint16_t WindowWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    auto *w = static_cast<t_Window *>(data);
    // A window closed since the tree was built is not read.
    if (!IsOpenWindow(w) || !IsWindow(w)) {
        return 0;
    }
    switch (mode) {
    case WALKER_SHOW: {
        // A list that was empty when the tree was built was not marked then, so children opened
        // since get their walker here.
        if (!IsListEmpty(&w->children)) {
            w->children.walker = WindowWalkerInfo;
        }
        Print("Window Pos: %d,%d,%d,%d\n", int(w->pos.x), int(w->pos.y), int(w->pos.w), int(w->pos.h));
        Print("Normal Pos: %d,%d,%d,%d\n", int(w->restore.x), int(w->restore.y), int(w->restore.w),
              int(w->restore.h));
        if ((w->state & WS_HIDDEN) != 0) {
            Print("Hidden\n");
        }
        Print("Visible :%d InVisisble :%d\n", int(RegionCount(w->visible)), int(RegionCount(w->covered)));
        Print("Number of children %d\n", int(w->childcount));
        DrawWindowMap(w);
        return 0;
    }
    case WALKER_DELETE:
        // Closing is asked of the window by message; nothing is freed here, and 1 is returned only
        // on this path.
        SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
        return 1;
    default:
        return 0;
    }
}

uintptr_t AddWindowsToWalkerTree(t_List *windows, void *parameter)
{
    auto *entry = static_cast<T_TREE_ENTRY *>(parameter);
    if (entry == nullptr) {
        return 0;
    }
    entry->bank = WalkerIconBank();
    entry->icon = WALKER_ICON_NODE;
    AddWindowEntries(entry, windows, 0);
    return 0;
}

void InstallWindowWalkers()
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m == nullptr) {
        return;
    }
    // Only the top list is marked here; the children's lists get their walker while the tree is
    // being built.
    m->windows.walker = WindowWalkerInfo;
    m->windowlisthook = AddWindowsToWalkerTree;
    m->gadgetlisthook = AddGadgetsToWalkerTree;
}

#ifdef ZVX_PLUGIN_BUILD
namespace {

void ClearWindowLists(t_List *windows, uint32_t depth)
{
    if (windows == nullptr || windows->head == nullptr || depth > TREE_BRANCH_LEVELS) {
        return;
    }
    // Cleared only if it still holds this walker, so one set by other code stays. The same test
    // guards the handler and gadget lists below.
    if (windows->walker == WindowWalkerInfo) {
        windows->walker = nullptr;
    }
    for (t_Node *n = windows->head; IsWalkerNode(n); n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (!IsWindow(w)) {
            continue;
        }
        if (w->handlers.walker == HandlerWalkerInfo) {
            w->handlers.walker = nullptr;
        }
        if (t_Gaget_Handler *g = FindGadgetHandler(w); g != nullptr && g->gadgets.walker == GadgetWalkerInfo) {
            g->gadgets.walker = nullptr;
        }
        // Descends with the same depth limit as AddWindowEntries, so it reaches the levels that
        // one marks.
        ClearWindowLists(&w->children, depth + 1);
    }
}

}  // namespace

void ClearWindowWalkers()
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m == nullptr) {
        return;
    }
    // A hook that something else has replaced since the install is left in place.
    if (m->windowlisthook == AddWindowsToWalkerTree) {
        m->windowlisthook = nullptr;
    }
    if (m->gadgetlisthook == AddGadgetsToWalkerTree) {
        m->gadgetlisthook = nullptr;
    }
    ClearWindowLists(&m->windows, 0);
}
#endif
