// Title bars: the mouse (pressing objects, dragging the window with snapping, double
// clicks), the hover texts, the context menu and the entries of a parent's menu strip.
#include <cstdlib>
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/private.h"
#include "intuition/regions.h"
#include "intuition/titlebar.h"
#include "intuition/titlebarinternal.h"
#include "intuition/window.h"
#include "limner/display.h"

namespace {

// What a strip entry carries (its owned block).
struct T_TITLE_ENTRY {
    // The window is stored beside the object because the entry sits in the parent's strip while
    // the object belongs to the child's own title bar. Both are plain pointers that can outlast
    // their targets, so LiveEntry checks them before use.
    t_Window *window;
    t_TitleBar_Object *object;
};

t_Window *WindowOf(T_TITLEBAR_HANDLER *t)
{
    return reinterpret_cast<t_Window *>(t->handler.data);
}

t_TitleBar_Object *AsObject(t_Node *n)
{
    return reinterpret_cast<t_TitleBar_Object *>(n);
}

// Compares addresses only and never reads through o, so null or a pointer to an object that is
// already gone just gives false. TitleMenuPick and LiveEntry rely on this before they touch a
// stored object.
bool IsOwnObject(T_TITLEBAR_HANDLER *t, const t_TitleBar_Object *o)
{
    for (t_Node *n = t->objects.head; IsRealNode(n); n = n->succ) {
        if (AsObject(n) == o) {
            return true;
        }
    }
    return false;
}

t_TitleBar_Object *VisibleObjectAt(T_TITLEBAR_HANDLER *t, int16_t x, int16_t y)
{
    for (t_Node *n = t->objects.head; IsRealNode(n); n = n->succ) {
        t_TitleBar_Object *o = AsObject(n);
        if (o->draw != nullptr && (o->state & TBO_VISIBLE) != 0 && PointBoxColl(&o->area, x, y) != 0) {
            return o;
        }
    }
    return nullptr;
}

// The width runs from the bar's left edge to the first object: with the bar at x 4 and objectsleft
// at 300 it is 296 pixels. The icon square lies inside this area, so LeftPress and DoubleClick
// have to test OverIcon first.
T_RPOS TextArea(T_TITLEBAR_HANDLER *t)
{
    const T_RPOS bar = TitleBarRect(t);
    return {bar.x, bar.y, int16_t(t->objectsleft - bar.x), int16_t(t->height)};
}

// The icon counts as a square of the bar height at the left end, 20 by 20 pixels for a 20 pixel
// bar. Without a title icon the same spot is ordinary title.
bool OverIcon(T_TITLEBAR_HANDLER *t, int16_t x, int16_t y)
{
    const T_RPOS bar = TitleBarRect(t);
    const T_RPOS icon = {bar.x, bar.y, int16_t(t->height), int16_t(t->height)};
    return HasTitleIcon(WindowOf(t)) && PointBoxColl(&icon, x, y) != 0;
}

void ShowHover(const char *text, uint32_t duration, int16_t x, int16_t y)
{
    if (t_Handler *hover = CurrentHoverHandler()) {
        T_HOVER_INIT init = {text, duration, x, y};
        CreateObject(hover, nullptr, &init);
    }
}

// ---- tracking ------------------------------------------------------------------------------------

void PressTrack(t_Window *, void *data)
{
    auto *t = static_cast<T_TITLEBAR_HANDLER *>(data);
    t_TitleBar_Object *o = t->pressed;
    if (o == nullptr) {
        return;
    }
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    // The pressed state follows the pointer: sliding off the object lifts it and sliding back
    // presses it again. t->pressed keeps naming the object meanwhile.
    if (PointBoxColl(&o->area, at[0], at[1]) != 0) {
        o->state |= TBO_PRESSED;
    } else {
        o->state &= ~TBO_PRESSED;
    }
}

// An edge within d of a place moves onto it.
void SnapEdge(int32_t &pos, int32_t edge, int32_t place, int32_t d)
{
    // The edge may be the far side of the window; only the difference is added to pos, so the size
    // is kept. With d 10, pos 115 and a right edge of 315 near a place at 320, pos becomes 120. An
    // edge exactly d away still snaps.
    if (std::abs(edge - place) <= d) {
        pos += place - edge;
    }
}

// The target rectangle snapped to the other windows of its list, then to the containing
// rectangles; moves of more than twice the distance are not snapped.
void Snap(t_Window *w, int32_t &tx, int32_t &ty)
{
    const int32_t d = _IntBase.prefs.STICKY_DISTANCE;
    // A distance of 0 turns snapping off. The target is compared with the window's present
    // position, so with d 10 a jump from x 100 to 121 is left alone on both axes, even if y hardly
    // changed.
    if (d == 0 || std::abs(tx - w->pos.x) > 2 * d || std::abs(ty - w->pos.y) > 2 * d) {
        return;
    }
    const int32_t ww = w->pos.w, hh = w->pos.h;
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    const bool child = (w->flags & WF_CHILD) != 0 && w->parent != nullptr;
    // A child snaps to its siblings, other windows to the manager's list. With no list the loop is
    // skipped, but the screen edges below still apply.
    t_List *list = child ? &w->parent->children : m != nullptr ? &m->windows : nullptr;
    for (t_Node *n = list != nullptr ? list->head : nullptr; IsRealNode(n); n = n->succ) {
        auto *o = reinterpret_cast<t_Window *>(n);
        if (o == w || !IsWindow(o) || (o->state & WS_MINIMISED) != 0) {
            continue;
        }
        const T_RPOS &r = o->pos;
        // The rectangles, widened by d, must overlap on both axes, so a window far below does not
        // pull sideways merely because its edges line up. tx and ty may already carry the snap to
        // an earlier neighbour.
        const bool near = tx < r.x + r.w + d && tx + ww > r.x - d && ty < r.y + r.h + d && ty + hh > r.y - d;
        if (!near) {
            continue;
        }
        // Each call sees the tx or ty left by the one before, so a later edge within d wins over
        // an earlier one. Opposite edges are paired here, which puts the windows side by side; the
        // lambda below pairs like edges, which keeps the window within a rectangle.
        SnapEdge(tx, tx, r.x + r.w, d);
        SnapEdge(tx, tx + ww, r.x, d);
        SnapEdge(ty, ty, r.y + r.h, d);
        SnapEdge(ty, ty + hh, r.y, d);
    }
    auto inside = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        SnapEdge(tx, tx, x1, d);
        SnapEdge(ty, ty, y1, d);
        SnapEdge(tx, tx + ww, x2, d);
        SnapEdge(ty, ty + hh, y2, d);
    };
    if (child) {
        const T_RPOS &u = w->parent->user;
        inside(u.x, u.y, u.x + u.w, u.y + u.h);
    }
    inside(ScreenMinX, ScreenMinY, ScreenMaxX, ScreenMaxY);
}

void DragMove(t_Window *w, void *data)
{
    auto *t = static_cast<T_TITLEBAR_HANDLER *>(data);
    if ((w->flags & WF_MOVE) == 0) {
        return;
    }
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    // A resting pointer moves nothing: the frame after a fast move would snap it after all.
    if (at[0] == t->trackx && at[1] == t->tracky) {
        return;
    }
    t->trackx = at[0];
    t->tracky = at[1];
    // The target comes from the offset taken at the press, not from the last position, so snapping
    // never adds up to a drift. With the window at 100 and the press at 130, dragx is -30 and a
    // pointer at 150 asks for 120.
    int32_t tx = at[0] + t->dragx, ty = at[1] + t->dragy;
    Snap(w, tx, ty);
    if (tx != w->pos.x || ty != w->pos.y) {
        IMoveWindow(w, int16_t(tx - w->pos.x), int16_t(ty - w->pos.y), 0);
    }
}

void StartDrag(T_TITLEBAR_HANDLER *t, t_Window *w, int16_t x, int16_t y)
{
    ConfineMouseForWindow(w);
    t->dragx = int16_t(w->pos.x - x);
    t->dragy = int16_t(w->pos.y - y);
    // Taking the press as the last seen position makes DragMove ignore the frames until the
    // pointer really moves.
    t->trackx = x;
    t->tracky = y;
    // The data must be this handler: DragMove casts it back, and StopTitleTracking uses it to tell
    // the bar's own tracking from another's.
    w->track = DragMove;
    w->trackdata = t;
    t->flags |= TBF_DRAGGING;
    LockMouseImage();
    ShowHover(nullptr, 0, 0, 0);
}

// ---- the mouse -------------------------------------------------------------------------------------

uint32_t LeftPress(T_TITLEBAR_HANDLER *t, t_Window *w, int16_t x, int16_t y)
{
    if (t_TitleBar_Object *o = VisibleObjectAt(t, x, y)) {
        o->state |= TBO_PRESSED;
        t->pressed = o;
        w->track = PressTrack;
        w->trackdata = t;
        return 1;
    }
    if (OverIcon(t, x, y)) {
        LooseAllContext();
        OpenTitleMenu(w, int16_t(w->pos.x + w->bordersize), int16_t(w->pos.y + t->height + w->bordersize));
        return 1;
    }
    const T_RPOS text = TextArea(t);
    // A maximised window is not dragged. The press then returns 0 and TitleBarMouse clears
    // TBF_USED, so a release coming next is ignored as well.
    if (PointBoxColl(&text, x, y) != 0 && (w->state & WS_MAXIMISED) == 0) {
        StartDrag(t, w, x, y);
        return 1;
    }
    return 0;
}

uint32_t LeftRelease(T_TITLEBAR_HANDLER *t, t_Window *w, int16_t x, int16_t y)
{
    // A release belongs to the bar only if the message before it was used, so a press made
    // elsewhere and let go over the bar runs nothing.
    if ((t->flags & TBF_USED) == 0) {
        return 0;
    }
    if ((t->flags & TBF_DRAGGING) != 0) {
        // Cleared before the message, since handling that may remove the window or the bar;
        // afterwards t may be touched only once IsHandlerOfWindow has confirmed it.
        t->flags &= uint16_t(~TBF_DRAGGING);
        SendWindowMessage(w, 0, ACT_REFRESH_DAMAGED, nullptr);
        if (!IsHandlerOfWindow(w, &t->handler)) {
            return 1;
        }
    }
    if (OverIcon(t, x, y)) {
        return 1;
    }
    FreeMouseLimits();
    StopTitleTracking(t);
    t_TitleBar_Object *run = nullptr;
    for (t_Node *n = t->objects.head; IsRealNode(n); n = n->succ) {
        t_TitleBar_Object *o = AsObject(n);
        if ((o->state & TBO_PRESSED) != 0) {
            o->state &= ~TBO_PRESSED;
            // Only over the object: a release elsewhere that no tracking saw yet runs nothing.
            run = PointBoxColl(&o->area, x, y) != 0 ? o : nullptr;
            break;
        }
    }
    t->pressed = nullptr;
    UnLockMouseImage();
    if (run != nullptr && run->action != nullptr) {
        // The action comes last because it may close the window and take t and the object with it.
        // The tracking and the pressed state have been reset by then.
        run->action(w, run, 0);
    }
    return 1;
}

uint32_t DoubleClick(T_TITLEBAR_HANDLER *t, t_Window *w, int16_t x, int16_t y)
{
    if (OverIcon(t, x, y)) {
        LooseAllContext();
        if ((w->flags & WF_CLOSE) != 0) {
            SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
        }
        return 1;
    }
    const T_RPOS text = TextArea(t);
    if (PointBoxColl(&text, x, y) == 0) {
        return 0;
    }
    if ((w->flags & WF_MAXIMISE) != 0) {
        LooseAllContext();
        MaxiFFWindow(w, 0);
        return 1;
    }
    SendWindowMessage(w, 0, ACT_TITLEBAR, w);
    return 1;
}

uint32_t Mouse(T_TITLEBAR_HANDLER *t, t_Window *w, const T_MOUSE_MSG *m)
{
    const int16_t x = m->x, y = m->y;
    switch (m->type) {
    case ACT_RMOUSE_UP: {
        // The icon is part of this area, so a right click on it opens the menu too, while one over
        // the objects returns 0.
        const T_RPOS text = TextArea(t);
        if (PointBoxColl(&text, x, y) == 0) {
            return 0;
        }
        OpenTitleMenu(w, x, y);
        return 1;
    }
    case ACT_LMOUSE_DOWN:
        return LeftPress(t, w, x, y);
    case ACT_LMOUSE_UP:
        return LeftRelease(t, w, x, y);
    case ACT_LMOUSE_DBL:
        return DoubleClick(t, w, x, y);
    default:
        return 0;
    }
}

// ---- the strip entries ---------------------------------------------------------------------------

// The entry's window and object while both still stand.
bool LiveEntry(const t_Menu *item, t_Window **window, t_TitleBar_Object **object)
{
    // The block size serves as the type check before the block is read as a T_TITLE_ENTRY; an item
    // with a block of another size is refused.
    const auto *e = item != nullptr && item->blocksize == sizeof(T_TITLE_ENTRY)
                        ? static_cast<const T_TITLE_ENTRY *>(item->block)
                        : nullptr;
    if (e == nullptr || !IsWindow(e->window)) {
        return false;
    }
    // The window has to be confirmed first, because the object is looked up in the list of that
    // window's title bar.
    T_TITLEBAR_HANDLER *t = FindTitleBar(e->window);
    if (t == nullptr || !IsOwnObject(t, e->object)) {
        return false;
    }
    *window = e->window;
    *object = e->object;
    return true;
}

void DrawTitleEntry(t_Menu *item, uint32_t)
{
    t_Window *w = nullptr;
    t_TitleBar_Object *o = nullptr;
    if (!LiveEntry(item, &w, &o) || o->draw == nullptr) {
        return;
    }
    // The object draws from its own area and state, so both are lent the strip item's rectangle
    // and highlight for one call and then put back. Without that, later mouse tests would look for
    // the object at its place in the parent's strip.
    const T_RPOS area = o->area;
    const uint32_t state = o->state;
    o->area = {item->x, item->y, int16_t(item->w), int16_t(item->h)};
    o->state = (item->flags & MENUF_HIGHLIGHTED) != 0 ? (state | TBO_PRESSED) : (state & ~TBO_PRESSED);
    o->draw(w, o);
    o->area = area;
    o->state = state;
}

}  // namespace

// ---- shared inside the title bar's files --------------------------------------------------------------

void ConfineMouseForWindow(t_Window *window)
{
    T_RPOS limits = {};
    if ((window->flags & WF_CLIP_PARENT) != 0 && window->parent != nullptr) {
        ClipRposToScreen(&window->parent->user, &limits);
    } else {
        T_WINDOW_MANAGER *m = CurrentWindowManager();
        GetDesktopWorkArea(m != nullptr ? m->taskbar : nullptr, &limits.x, &limits.y, &limits.w, &limits.h);
    }
    SetMouseLimits(&limits);
}

bool IsHandlerOfWindow(t_Window *window, const t_Handler *handler)
{
    if (!IsWindow(window)) {
        return false;
    }
    // The handler is compared by address and never read, so the question may be asked about one
    // already freed. The window is checked first, since the list lives in it.
    for (t_Node *n = window->handlers.head; IsRealNode(n); n = n->succ) {
        if (n == &handler->node) {
            return true;
        }
    }
    return false;
}

void FreeMouseLimits()
{
    T_RPOS screen = {};
    GetPhysicalScreenRes(&screen);
    SetMouseLimits(&screen);
}

void StopTitleTracking(T_TITLEBAR_HANDLER *t)
{
    t_Window *w = WindowOf(t);
    // The window has a single track slot that may by now hold a function from elsewhere, so it is
    // cleared only if both the data and the function are this bar's.
    if (IsWindow(w) && w->trackdata == t && (w->track == PressTrack || w->track == DragMove)) {
        w->track = nullptr;
        w->trackdata = nullptr;
    }
}

uint32_t TitleBarMouse(T_TITLEBAR_HANDLER *t, T_MOUSE_MSG *message)
{
    t_Window *w = WindowOf(t);
    if (message == nullptr || !IsWindow(w) || (t->flags & TBF_HIDDEN) != 0 || IsMaximisedChild(w)) {
        return 0;
    }
    const uint32_t used = Mouse(t, w, message);
    // Mouse may have run an action that removed the window or this bar, so the flag is written
    // only if the handler is still listed.
    if (IsHandlerOfWindow(w, &t->handler)) {
        t->flags = used != 0 ? uint16_t(t->flags | TBF_USED) : uint16_t(t->flags & ~TBF_USED);
    }
    return used;
}

uint32_t TitleBarHover(T_TITLEBAR_HANDLER *t, T_MOUSE_MSG *message)
{
    t_Window *w = WindowOf(t);
    if (message == nullptr || !IsWindow(w) || (t->flags & (TBF_HIDDEN | TBF_INVISIBLE)) != 0 || IsMaximisedChild(w)) {
        return 0;
    }
    const int16_t x = message->x, y = message->y, below = int16_t(y + 24);
    for (t_Node *n = t->objects.head; IsRealNode(n); n = n->succ) {
        t_TitleBar_Object *o = AsObject(n);
        if (o->draw != nullptr && (o->state & TBO_VISIBLE) != 0 && PointBoxColl(&o->area, x, int16_t(y + 1)) != 0) {
            ShowHover(TitleObjectText(w, o), TITLE_HOVER_MS, x, below);
            return 1;
        }
    }
    const T_RPOS text = TextArea(t);
    if (t->hovertitle != nullptr && PointBoxColl(&text, x, y) != 0) {
        ShowHover(t->hovertitle, TITLE_HOVER_TITLE_MS, x, below);
        return 1;
    }
    return 0;
}

// ---- the context menu ------------------------------------------------------------------------------

void OpenTitleMenu(t_Window *window, int16_t x, int16_t y)
{
    T_TITLEBAR_HANDLER *t = FindTitleBar(window);
    if (t == nullptr) {
        return;
    }
    ResetTitleContextMenu(t);
    t_List temporary;
    // This list lives on the stack, so the handler made in it has to be deleted before the
    // function returns. The items are built under t->menu, which stays with the title bar.
    InitList(&temporary, "Title menu", nullptr, 0);
    t_Handler *menus = CreateMenuHandler(&temporary, nullptr);
    if (menus == nullptr) {
        return;
    }
    T_MENUOBJECTINIT init{};
    // From the last object, so that the menu reads from to back down to close.
    for (t_Node *n = t->objects.tailpred; IsRealNode(n); n = n->pred) {
        t_TitleBar_Object *o = AsObject(n);
        if (o->action != nullptr) {
            o->builder = {menus, &t->menu, &init};
            o->action(window, o, 1);
            // The builder points at a local record and at a handler that is deleted below, so it
            // is valid only during the action's call.
            o->builder = {};
        }
    }
    DelHandler(menus);
    int16_t pos[2];
    GetNewMenuDetachBoxPos(&t->menu, pos, x, int16_t(y + t->height - 5));
    OpenMenuBox(&t->menu, nullptr, window, TitleMenuPick, pos[0], pos[1], t->menu.node.name);
}

uint32_t TitleMenuPick(t_Window *window, uint32_t item, uint32_t, void *data)
{
    auto *picked = static_cast<t_Menu *>(data);
    T_TITLEBAR_HANDLER *t = FindTitleBar(window);
    if (item != TITLE_ITEM_CODE || picked == nullptr || t == nullptr) {
        return 0;
    }
    auto *o = static_cast<t_TitleBar_Object *>(picked->block);
    // The pick comes later than the building of the menu, and the object may have gone in between;
    // its address is therefore looked up before it is read.
    if (!IsOwnObject(t, o) || o->action == nullptr) {
        return 0;
    }
    o->action(window, o, 0);
    return 1;
}

void AddTitleObjectsToMenu(t_Window *window, t_Menu *menu)
{
    T_TITLEBAR_HANDLER *t = FindTitleBar(window);
    if (t == nullptr || menu == nullptr) {
        return;
    }
    const uint16_t fh = MenuFontHeight();
    for (t_Node *n = t->objects.head; IsRealNode(n); n = n->succ) {
        t_TitleBar_Object *o = AsObject(n);
        if (o->draw == nullptr || !IsTitleObjectShown(o)) {
            continue;
        }
        auto *entry = static_cast<T_TITLE_ENTRY *>(AllocMemC(sizeof(T_TITLE_ENTRY)));
        auto *item = reinterpret_cast<t_Menu *>(NewTail(&menu->items, sizeof(t_Menu), const_cast<char *>("freak")));
        if (entry == nullptr || item == nullptr) {
            FreeMemSafe(entry);
            return;
        }
        *entry = {window, o};
        item->node.type = NT_MENU;
        item->type = MENU_TITLEBUTTON;
        item->w = fh;
        item->h = uint16_t(fh - 2);
        item->icon = NO_ICON;
        item->keyindex = -1;
        item->draw = DrawTitleEntry;
        item->block = entry;
        item->blocksize = sizeof(T_TITLE_ENTRY);
        InitMenuItemList(item);
    }
}

void RunTitleObjectItem(t_Window *parent, t_Menu *item)
{
    t_Window *w = nullptr;
    t_TitleBar_Object *o = nullptr;
    // The entry must belong to the child that is maximised now; one left from an earlier maximised
    // child does nothing.
    if (!IsWindow(parent) || !LiveEntry(item, &w, &o) || w != parent->maximised || o->action == nullptr) {
        return;
    }
    o->action(w, o, 0);
}
