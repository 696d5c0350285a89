// Docks: windows stacked into a container child on one side of their parent. The dock's
// rebuild entry takes the side's room from the parent's user area; the container follows
// the parent at every rebuild and fits its windows at the next refresh.
#include <algorithm>
#include "exec/handlers.h"
#include "exec/log.h"
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "intuition/window.h"

namespace {

// Keeps docked windows in a container child, one dock per side, where the dock itself is a handler
// on the outer window. Docking finds or makes the dock and moves the window into its container;
// the rebuild entry then shrinks the outer user area, the reconstruct command places the
// container, and the next display sizes the windows inside. The DOCK_FIT flag carries the pending
// work from placing to fitting. Dock and container point at each other, so both links have to be
// cut together when the last window leaves.
constexpr uint32_t kContainerFlags = WF_CLOSE | WF_TITLE | WF_BORDER | WF_SEETHROUGH | WF_THIN_BORDER;
constexpr uint32_t kContainerMask = IDCMP_TERMINATE | IDCMP_INTERNAL_REBUILD;
constexpr int16_t kTopBottomRebuild = -63;   // before the left and right docks
constexpr int16_t kSideRebuild = -64;

struct Side {
    uint32_t side;
    const char *name;
};

// The search order of ShowDockedWindow.
constexpr Side kSides[] = {
    {DOCK_TOP, "DockTop"},
    {DOCK_BOTTOM, "DockBottom"},
    {DOCK_LEFT, "DockLeft"},
    {DOCK_RIGHT, "DockRight"},
};

// The name is also the key FindDock looks up among the outer window's handlers, which is what
// keeps one dock to a side. A null result marks an invalid side.
const char *SideName(uint32_t side)
{
    for (const Side &s : kSides) {
        if (s.side == side) {
            return s.name;
        }
    }
    return nullptr;
}

t_Window *OuterOf(const T_DOCK_HANDLER *dock)
{
    return reinterpret_cast<t_Window *>(dock->handler.data);
}

uint32_t SideOf(const T_DOCK_HANDLER *dock)
{
    return dock->flags & DOCK_SIDE;
}

// Works out the container's screen rectangle from the dock's wanted size and the offsets NewDock
// measured. The outer borders limit the size first.
T_RPOS DockRect(const T_DOCK_HANDLER *dock)
{
    const t_Window *outer = OuterOf(dock);
    const T_RPOS &p = outer->pos, &u = outer->user;
    const int32_t b = outer->bordersize;
    int32_t x = 0, y = 0, w = 0, h = 0;
    switch (SideOf(dock)) {
    case DOCK_TOP:
        x = dock->offsetx + p.x;
        y = dock->offsety + p.y;
        w = p.w - 2 * b;
        h = std::min<int32_t>(dock->height, p.h - 2 * b);
        // A top dock may not pass the end of the user area: with y 120, height 80 and the user
        // area ending at 180, the height becomes 60.
        if (y + h >= u.y + u.h) {
            h = u.y + u.h - y;
        }
        break;
    case DOCK_BOTTOM:
        // The height is needed first because the top is counted up from the bottom edge. An outer
        // window at y 100, 400 high, with offset 2 and height 80 gives y 418.
        h = std::min<int32_t>(dock->height, p.h - 2 * b);
        x = dock->offsetx + p.x;
        y = p.y + p.h - dock->offsety - h;
        w = p.w - 2 * b;
        if (y <= u.y) {
            // The top moves down and the height shrinks by the same amount, so the lower edge
            // stays put: y 418 and height 80 against a user top of 430 give y 430 and height 68.
            h -= u.y - y;
            y = u.y;
        }
        break;
    case DOCK_LEFT:
        x = dock->offsetx + p.x;
        y = dock->offsety + p.y;
        w = std::min<int32_t>(dock->width, p.w - 2 * b);
        h = u.h;
        break;
    default:
        // The extra pixel matches the width + 1 that DockRebuild takes. An outer window at x 0,
        // 400 wide, with offset 3 and width 100 gives w 101 and x 297, ending at 398.
        w = std::min<int32_t>(dock->width, p.w - 2 * b) + 1;
        x = p.x + p.w + 1 - dock->offsetx - w;
        y = dock->offsety + p.y;
        h = u.h;
        break;
    }
    return {int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
}

// The outer window's rebuild entry: the dock's room leaves the user rectangle.
void DockRebuild(t_Window *, t_Handler *handler, T_RPOS *rect)
{
    const auto *dock = reinterpret_cast<const T_DOCK_HANDLER *>(handler);
    const t_Window *c = dock->container;
    // Without a container no room is taken, which matters while NewDock is still creating it. The
    // height is the container's real one, as DockRect may have cut it; the width is the dock's
    // wanted one.
    const int16_t tall = IsWindow(c) ? int16_t(c->pos.h + 1) : 0;
    const int16_t wide = IsWindow(c) ? int16_t(dock->width + 1) : 0;
    switch (SideOf(dock)) {
    case DOCK_TOP:
        // A container 80 high moves the user area down by 81 and shortens it by 81, which leaves
        // one pixel between them.
        rect->y = int16_t(rect->y + tall);
        rect->h = int16_t(rect->h - tall);
        break;
    case DOCK_BOTTOM:
        rect->h = int16_t(rect->h - tall);
        break;
    case DOCK_LEFT:
        rect->x = int16_t(rect->x + wide);
        rect->w = int16_t(rect->w - wide);
        break;
    default:
        rect->w = int16_t(rect->w - wide);
        break;
    }
}

// The container follows the outer window; a change is fitted and laid out again.
void PlaceContainer(T_DOCK_HANDLER *dock)
{
    t_Window *c = dock->container;
    if (!IsWindow(c)) {
        return;
    }
    const T_RPOS r = DockRect(dock);
    const T_RPOS &p = c->pos;
    // A settled dock stops here, so rebuilds that move nothing cost no new layout.
    if (r.x == p.x && r.y == p.y && r.w == p.w && r.h == p.h) {
        return;
    }
    const bool resized = r.w != p.w || r.h != p.h;
    c->pos = r;
    c->relative = r;
    dock->flags |= DOCK_FIT;
    RecalcUserSize(c);
    // The outer user area depends on the container's size, not on its place, so a plain move does
    // not recalculate it.
    if (resized) {
        RecalcUserSize(OuterOf(dock));
    }
}

void DeleteDock(T_DOCK_HANDLER *dock)
{
    // Removed first, so that no rebuild can reach a dock that is being taken apart.
    if (dock->rebuild != nullptr) {
        DelNode(&dock->rebuild->node, sizeof(T_WINDOW_REBUILD));
        dock->rebuild = nullptr;
    }
    // The container goes with its record, so that it never names a freed one.
    t_Window *c = dock->container;
    dock->container = nullptr;
    dock->shown = nullptr;
    if (c != nullptr && c->appdata == dock) {
        // Cleared before the removal, so that ContainerMessage and DockOfContainer find no dock
        // while the container is going away.
        c->appdata = nullptr;
        if (IsWindow(c)) {
            RemoveWindow(c);
        }
    }
}

uintptr_t DockCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    auto *dock = reinterpret_cast<T_DOCK_HANDLER *>(handler);
    if (command == HCMD_DELETE) {
        DeleteDock(dock);
    } else if (command == ICMD_RECONSTRUCT) {
        PlaceContainer(dock);
    }
    return 0;
}

// Runs as the handler's display function, and does nothing unless a fit is pending. Each docked
// window gets the container's whole user size, so the one in front covers the others.
void FitDockedWindows(t_Handler *handler)
{
    auto *dock = reinterpret_cast<T_DOCK_HANDLER *>(handler);
    t_Window *c = dock->container;
    if ((dock->flags & DOCK_FIT) == 0 || !IsWindow(c)) {
        return;
    }
    RecalcUserSize(c);
    for (t_Node *n = c->children.head; IsRealNode(n);) {
        t_Node *next = n->succ;
        auto *w = reinterpret_cast<t_Window *>(n);
        if (IsWindow(w)) {
            w->pos.w = w->relative.w = c->user.w;
            w->pos.h = w->relative.h = c->user.h;
            RecalcUserSize(w);
        }
        n = next;
    }
    // Cleared after the loop, so a mark set by the calls above is dropped too and the fit does not
    // repeat at each refresh.
    dock->flags &= ~DOCK_FIT;
}

uint32_t ContainerMessage(t_Window *window, uint32_t, uint32_t message, void *)
{
    auto *dock = static_cast<T_DOCK_HANDLER *>(window->appdata);
    if (message == ACT_TERMINATE) {
        RemoveWindow(window);
    } else if (message == ACT_INTERNAL_REBUILD && dock != nullptr) {
        // The dock can be null here: NewDock stores it only after CreateObject returns, and
        // DeleteDock clears it before removing the container.
        dock->flags |= DOCK_FIT;
        SendMessageToWindowList(&window->children, 0, ACT_INTERNAL_REBUILD, nullptr);
    }
    return 0;
}

T_DOCK_HANDLER *NewDock(t_Window *window, t_Window *outer, uint32_t side, uint32_t flags)
{
    auto *dock = reinterpret_cast<T_DOCK_HANDLER *>(NewHandler(&outer->handlers, DockCommand, FitDockedWindows,
                                                               SideName(side), 0, sizeof(T_DOCK_HANDLER),
                                                               reinterpret_cast<uintptr_t>(outer)));
    if (dock == nullptr) {
        return nullptr;
    }
    dock->flags = side;
    dock->width = window->pos.w;
    dock->height = window->pos.h;
    const T_RPOS &p = outer->pos, &u = outer->user;
    // Offsets run from the outer window's edge to its user area as it is now, and DockRect adds
    // them back later. An outer window at (100, 100) with its user area at (102, 120) gives 2 and
    // 20. Bottom and right docks measure from the opposite edge instead.
    dock->offsetx = int16_t(u.x - p.x);
    dock->offsety = int16_t(u.y - p.y);
    if (side == DOCK_BOTTOM) {
        dock->offsety = int16_t(p.y + p.h - (u.y + u.h));
    } else if (side == DOCK_RIGHT) {
        dock->offsetx = int16_t(p.x + p.w + 1 - (u.x + u.w));
    }
    const bool topbottom = side == DOCK_TOP || side == DOCK_BOTTOM;
    dock->rebuild = NewWindowRebuild(outer, &dock->handler, topbottom ? kTopBottomRebuild : kSideRebuild, DockRebuild);
    const T_RPOS r = DockRect(dock);
    T_WINDOWOBJINIT init{};
    init.x = r.x, init.y = r.y, init.w = r.w, init.h = r.h;
    // Of the caller's flags only those in kContainerFlags pass; the container is a child whatever
    // was asked.
    init.flags = (flags & kContainerFlags) | WF_CHILD;
    init.idcmp = kContainerMask;
    init.message = ContainerMessage;
    init.parent = outer;
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    dock->container = m != nullptr ? static_cast<t_Window *>(CreateObject(&m->handler, dock->handler.node.name, &init))
                                   : nullptr;
    if (dock->container == nullptr) {
        myprintf(0, "DockWindow: Could not create the container %s", SideName(side));
        // The handler is already in the outer window's list, and FindDock would return this dock
        // without a container next time.
        DelHandler(&dock->handler);
        return nullptr;
    }
    dock->container->appdata = dock;
    return dock;
}

// The message function identifies a container. For another window appdata may be of a different
// type, so it is not touched.
T_DOCK_HANDLER *DockOfContainer(const t_Window *container)
{
    return container != nullptr && container->message == ContainerMessage
               ? static_cast<T_DOCK_HANDLER *>(container->appdata)
               : nullptr;
}

}  // namespace

T_DOCK_HANDLER *FindDock(t_Window *outer, uint32_t side)
{
    const char *name = SideName(side);
    if (!IsWindow(outer) || name == nullptr) {
        return nullptr;
    }
    t_Node *n = FindNode(outer->handlers.head, name);
    return IsRealNode(n) ? reinterpret_cast<T_DOCK_HANDLER *>(n) : nullptr;
}

void DockWindow(t_Window *window, uint32_t side, uint32_t flags)
{
    t_Window *outer = IsWindow(window) ? window->parent : nullptr;
    if (!IsWindow(outer) || SideName(side) == nullptr) {
        return;
    }
    WindowPass pass(CurrentWindowManager());
    T_DOCK_HANDLER *dock = FindDock(outer, side);
    if (dock == nullptr) {
        // The flags count only when the dock is new; a window joining an existing dock does not
        // change its container.
        dock = NewDock(window, outer, side, flags);
        if (dock == nullptr) {
            return;
        }
    }
    dock->flags |= DOCK_FIT;
    // The dock grows to the largest window: 100 by 80 joined by 150 by 60 becomes 150 by 80.
    dock->width = std::max(dock->width, window->pos.w);
    dock->height = std::max(dock->height, window->pos.h);
    dock->shown = window;
    window->state |= WS_DOCKED;
    UnattachWindow(window);
    // From here on the window's parent is the container, which is how UndockWindow finds the dock.
    AttachWindow(window, dock->container);
    PlaceContainer(dock);
    // Resizing the outer window to its own rectangle makes it lay itself out again around the
    // dock. It follows PlaceContainer, since DockRebuild reads the container's height. The copy
    // keeps the argument apart from the position being set.
    const T_RPOS own = outer->pos;
    ResizeWindow(outer, &own);
    WindowToFront(window);
}

void UndockWindow(t_Window *window)
{
    window->state &= ~WS_DOCKED;
    t_Window *container = window->parent;
    T_DOCK_HANDLER *dock = DockOfContainer(container);
    // The leaving window is still counted, so 2 or more means others remain: the dock stays and
    // the window is not detached here.
    if (dock == nullptr || container->childcount > 1) {
        return;
    }
    // Read now, because the dock no longer exists after DelHandler.
    t_Window *outer = OuterOf(dock);
    // The leaving window goes out of the container first: the container is removed with
    // the record, and must not tear the window down a second time.
    UnattachWindow(window);
    DelHandler(&dock->handler);
    if (IsWindow(outer)) {
        const T_RPOS own = outer->pos;
        ResizeWindow(outer, &own);
    }
}

t_Window *ShowDockedWindow(t_Window *outer, const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    // With the same name docked on two sides, the first side in the table wins. A miss on every
    // side returns null and changes no order.
    for (const Side &s : kSides) {
        T_DOCK_HANDLER *dock = FindDock(outer, s.side);
        if (dock == nullptr || !IsWindow(dock->container)) {
            continue;
        }
        t_Node *n = FindNode(dock->container->children.head, name);
        if (IsRealNode(n)) {
            auto *w = reinterpret_cast<t_Window *>(n);
            WindowToFront(w);
            dock->shown = w;
            return w;
        }
    }
    return nullptr;
}
