// The task bar's layout when its regions are rebuilt (the bar rectangle, the views, the
// window list followed and the buttons made again) and its per-frame refresh (auto-hide,
// the grip and the views).
#include <algorithm>
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/taskbarinternal.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Turns the bar's docking state and the system's window list into rectangles, window nodes and
// gadgets, then draws from those rectangles. ReconstructTaskBar does the slow part in a fixed
// order: bar rectangle, views, nodes, buttons. TaskBarRefresh only reads the result, apart from
// auto-hide and the menu flag. The views width feeds the view slots, the grip and the button area
// alike, so a drag of the grip shifts all three. A button carries its node's address as user data,
// and a node carries its window's address, so both are looked up in their lists before they are
// followed. The window's tracking function is shared between the grip drag and the retracted bar's
// watch.
constexpr int16_t kSlotWidth = 160;
constexpr int16_t kButtonWidth = 96;        // for the 13-pixel reference font
constexpr int16_t kSideButtonWidth = 120;
constexpr int16_t kSideButtonX = 4;
constexpr uint32_t kButtonFlags = GADGET_FLAGS_ICON | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_LEFT_JUSTIFY;
constexpr uint32_t kButtonActions = ACT_RMOUSE_UP | ACT_RMOUSE_DBL | ACT_LMOUSE_UP | ACT_LMOUSE_DOWN | ACT_LMOUSE_DBL;
constexpr uint32_t kActiveLook = GADGET_FLAGS_HILIGHT | GADGET_FLAGS_BOLD;
constexpr uint32_t kCurrentLook = GADGET_FLAGS_BOLD | GADGET_FLAGS_CURRENT;
constexpr uint16_t kGripPointer = 1;
constexpr int16_t kHideDistance = 16;       // pixels between the pointer and a shown bar's top

bool IsSideBar(const T_TASKBAR_HANDLER *bar)
{
    return (bar->docking & (TBDOCK_LEFT | TBDOCK_RIGHT)) != 0;
}

t_Window *TopLevel(t_Window *w)
{
    while (w != nullptr && w->parent != nullptr) {
        w = w->parent;
    }
    return w;
}

// The window of a button of the bar, read while its node still exists.
t_Window *ButtonWindow(const T_TASKBAR_HANDLER *bar, const t_gadget *button)
{
    if (button == nullptr) {
        return nullptr;
    }
    const auto *node = reinterpret_cast<const T_TASKBAR_WINDOW *>(button->userdata);
    // The user data may name a node that has been deleted, so its address is looked up in the list
    // first and the node is read only when found.
    return IsNodeOfList(&bar->windows, node) ? node->window : nullptr;
}

// Slots run from the right edge leftwards and shrink when they don't fit. With a bar 1024 wide, a
// views width of 320 and three views, 3 * 160 = 480 is too much, so a slot becomes 106 wide at x
// 918 and the views land at x 917, 811 and 705.
void PlaceViews(T_TASKBAR_HANDLER *bar)
{
    const T_RPOS &pos = BarWindow(bar)->pos;
    if (IsSideBar(bar)) {
        bar->viewslot = {int16_t(pos.x + 2), int16_t(pos.y - 20), int16_t(pos.w - 4), 16};
    } else {
        bar->viewslot = {int16_t(pos.w - kSlotWidth), int16_t(pos.y + 2), kSlotWidth, int16_t(pos.h - 4)};
    }
    SetTaskBarButtonArea(bar);
    const int32_t n = int32_t(CountListEntries(&bar->views));
    // The test for n also guards the division below when the bar has no views.
    if (n > 0 && bar->viewslot.w * n > bar->viewswidth) {
        bar->viewslot.w = int16_t(bar->viewswidth / n);
        bar->viewslot.x = int16_t(pos.w - bar->viewslot.w);
    }
    int32_t i = 0;
    for (t_Node *v = bar->views.head; IsRealNode(v); v = v->succ, i++) {
        auto *view = reinterpret_cast<T_TASKBAR_VIEW *>(v);
        view->rect = bar->viewslot;
        view->rect.x = int16_t(bar->viewslot.x - bar->viewslot.w * i - 1);
    }
}

T_TASKBAR_WINDOW *NodeOf(T_TASKBAR_HANDLER *bar, const t_Window *w)
{
    for (t_Node *n = bar->windows.head; IsRealNode(n); n = n->succ) {
        if (reinterpret_cast<T_TASKBAR_WINDOW *>(n)->window == w) {
            return reinterpret_cast<T_TASKBAR_WINDOW *>(n);
        }
    }
    return nullptr;
}

// New WF_TASKBAR windows are appended; nodes of windows that left the list go.
uint32_t FollowWindowList(T_TASKBAR_HANDLER *bar)
{
    for (t_Node *n = bar->windowlist->head; IsRealNode(n); n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        // The lookup keeps a window from getting a second node. Known windows hold their place, so
        // the order of the buttons doesn't change from one rebuild to the next.
        if (IsWindow(w) && (w->flags & WF_TASKBAR) != 0 && NodeOf(bar, w) == nullptr) {
            // If no node can be had, the window goes without a button this time and is tried again
            // at the next rebuild.
            if (auto *node = reinterpret_cast<T_TASKBAR_WINDOW *>(
                    NewTail(&bar->windows, sizeof(T_TASKBAR_WINDOW), w->node.name))) {
                node->window = w;
            }
        }
    }
    uint32_t count = 0;
    for (t_Node *n = bar->windows.head; IsRealNode(n);) {
        // The successor is taken first because the node may be deleted in this pass.
        t_Node *next = n->succ;
        auto *node = reinterpret_cast<T_TASKBAR_WINDOW *>(n);
        // Only the address is compared: a removed window's record may be gone.
        if (!IsNodeOfList(bar->windowlist, node->window) || !IsWindow(node->window)) {
            DelNode(n, sizeof(T_TASKBAR_WINDOW));
        } else {
            count++;
        }
        n = next;
    }
    return count;
}

// Empties the bar window's whole gadget list by taking its head until none is left, then clears
// the pointers that would still lead to freed gadgets: the current gadget, the active button and
// the one in each node. The nodes themselves stay, ready for MakeButtons.
void RemoveButtons(T_TASKBAR_HANDLER *bar)
{
    t_Gaget_Handler *h = BarWindow(bar)->gadgets;
    if (h != nullptr) {
        while (IsRealNode(h->gadgets.head)) {
            auto *g = reinterpret_cast<t_gadget *>(h->gadgets.head);
            RemoveGadget(&g->node, h);
            SubNode(&g->node);
            FreeMem(g, sizeof(t_gadget));
        }
        h->currentgadget = nullptr;
    }
    bar->activebutton = nullptr;
    for (t_Node *n = bar->windows.head; IsRealNode(n); n = n->succ) {
        reinterpret_cast<T_TASKBAR_WINDOW *>(n)->button = nullptr;
    }
}

// Returns null when the bar has no gadget handler or the gadget can't be made. Otherwise the new
// button is also stored in its node.
t_gadget *NewTaskBarButton(T_TASKBAR_HANDLER *bar, T_TASKBAR_WINDOW *node, int16_t x, int16_t y, int16_t w)
{
    t_Window *window = node->window;
    t_Gaget_Handler *h = BarWindow(bar)->gadgets;
    if (h == nullptr) {
        return nullptr;
    }
    T_GADGETOBJECTINIT init{};
    init.x = x;
    init.y = y;
    init.type = GADGET_TYPE_BUTTON;
    init.item_code = TASKBAR_BUTTON;
    // The two pixels taken off leave a gap between neighbours. The floor at 0 matters because the
    // field is unsigned: a width of 1 would give -1, which is stored as 65535.
    init.base_width = uint16_t(std::max<int16_t>(int16_t(w - 2), 0));
    init.base_height = uint16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 4);
    init.flags = kButtonFlags;
    init.action = kButtonActions;
    init.hover_text = GetTitleBarHoverTitle(window);
    // ButtonWindow and ButtonMessage get from the button back to its window through this address.
    init.user_data = reinterpret_cast<uintptr_t>(node);
    init.icon_bank = window->iconbank;
    init.icon = window->icon;
    const char *label = window->subtitle != nullptr ? window->subtitle : window->node.name;
    node->button = static_cast<t_gadget *>(CreateObject(&h->handler, const_cast<char *>(label != nullptr ? label : ""),
                                                        &init));
    return node->button;
}

// Makes one button per node, in list order, leaving out the bar's own window. The keyboard and
// kept arguments are windows and not gadgets, because the old gadgets are already freed by now; a
// match by address carries the state over to the new button.
void MakeButtons(T_TASKBAR_HANDLER *bar, uint32_t count, const t_Window *keyboard, const t_Window *kept)
{
    t_Window *barwindow = BarWindow(bar);
    const bool side = IsSideBar(bar);
    int16_t width = kSideButtonWidth, x = kSideButtonX;
    if (!side) {
        SetFontStyle(0);
        int16_t wh[2] = {kButtonWidth, kButtonWidth};
        AdjustSizeFromFont(wh, _IntBase.prefs.GADGET_FONT);
        width = wh[0];
        // Buttons share the area evenly once they no longer fit: 12 buttons of 96 need 1152, so in
        // an area of 800 each gets 800 / 12 = 66. Rounding down keeps the row inside, at 792. A
        // count of zero must not reach the division.
        if (count > 0 && width * int32_t(count) > bar->buttonarea.w) {
            width = int16_t(bar->buttonarea.w / int32_t(count));
        }
        x = bar->buttonarea.x;
    }
    int16_t y = 1;
    const int16_t step = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 4);
    // When a child window is active, the button of its outermost parent is the one to light up.
    t_Window *active = TopLevel(_IntBase.activewindow);
    // While the bar itself is active (a press on it), the window made active through it keeps its look.
    const t_Window *look = active != barwindow ? active : kept;
    t_gadget *current = nullptr;
    for (t_Node *n = bar->windows.head; IsRealNode(n); n = n->succ) {
        auto *node = reinterpret_cast<T_TASKBAR_WINDOW *>(n);
        if (node->window == barwindow) {
            continue;
        }
        // A side bar's buttons are stacked, so they need no gap sideways: the 2 added here cancels
        // the 2 that NewTaskBarButton takes off.
        t_gadget *button = NewTaskBarButton(bar, node, x, y, side ? int16_t(width + 2) : width);
        if (side) {
            y = int16_t(y + step);
        } else {
            x = int16_t(x + width);
        }
        // The position has already moved on, so a button that failed leaves an empty place and the
        // others stay where they belong.
        if (button == nullptr) {
            continue;
        }
        const bool shown = (node->window->state & WS_MINIMISED) == 0;
        if (node->window == look) {
            // A minimised window's button still becomes the active one, only without the look.
            // ClickButton compares against it to choose between fronting a window and toggling its
            // minimised state.
            bar->activebutton = button;
            button->flags |= shown ? kActiveLook : 0;
        }
        if (node->window == keyboard) {
            current = button;
            button->flags |= shown ? kCurrentLook : 0;
        }
    }
    // Making a gadget makes it current; only the keyboard's button stays so.
    if (barwindow->gadgets != nullptr) {
        barwindow->gadgets->currentgadget = current;
    }
}

// The maximised top-level windows take the work area again, and every region is rebuilt.
void FitMaximisedWindows(T_TASKBAR_HANDLER *bar)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m == nullptr) {
        return;
    }
    for (t_Node *n = bar->windowlist->head; IsRealNode(n);) {
        t_Node *next = n->succ;
        auto *w = reinterpret_cast<t_Window *>(n);
        if (IsWindow(w) && (w->state & WS_MAXIMISED) != 0) {
            T_RPOS r;
            GetDesktopWorkArea(BarWindow(bar), &r.x, &r.y, &r.w, &r.h);
            const int16_t b = int16_t(w->bordersize);
            // The frame is pushed outside the work area so that the window's inside fills it. With
            // a border of 4, an area of 0, 0, 1024, 740 becomes -4, -4, 1032, 748.
            r = {int16_t(r.x - b), int16_t(r.y - b), int16_t(r.w + 2 * b), int16_t(r.h + 2 * b)};
            ResizeWindow(w, &r);
        }
        n = next;
    }
    ReconstructAllWindows(m);
}

// True when the bar changed its state and draws nothing this frame.
bool AutoHide(T_TASKBAR_HANDLER *bar)
{
    t_Window *window = BarWindow(bar);
    // Positive while the pointer is above the bar's top. With ScreenMaxY at 767 a retracted bar
    // lies at 768, so the pointer on the last two lines, 767 and 766, gives 1 and 2 and brings the
    // bar back.
    const int32_t below = window->pos.y - window->mousey;
    const bool active = _IntBase.activewindow == window;
    if ((bar->docking & TBDOCK_RETRACTED) != 0) {
        if (below == 1 || below == 2 || active) {
            bar->docking &= uint16_t(~TBDOCK_RETRACTED);
            if (window->track == TaskBarRetractWatch) {
                window->track = nullptr;
            }
            // No real screen height matches -1, so the next ReconstructTaskBar asks for the bar's
            // rectangle again. Without this the bar would keep its place below the screen, as the
            // screen size itself hasn't changed.
            bar->screenh = -1;
            RecalcUserSize(window);
            ReconstructWindow(window, nullptr);
            FitMaximisedWindows(bar);
            return true;
        }
        return false;
    }
    // With the bar's top at 740, the pointer at 724 is 16 away and the bar stays; at 723 it goes.
    // An active bar stays out wherever the pointer is.
    if (!active && below > kHideDistance) {
        bar->docking |= TBDOCK_RETRACTED;
        window->pos.y = int16_t(ScreenMaxY + 1);
        // Below the screen the bar is not drawn: its tracking function watches for the pointer.
        window->track = TaskBarRetractWatch;
        window->trackdata = bar;
        FitMaximisedWindows(bar);
        RecalcUserSize(window);
        return true;
    }
    return false;
}

void DrawTaskBarView(T_TASKBAR_VIEW *view)
{
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    T_RPOS &r = view->rect;
    ClipWindow(r.x, r.y, int16_t(r.x + r.w), int16_t(r.y + r.h));
    DrawInverseWorkBorder(int16_t(r.x + 1), r.y, r.w, r.h, c.EDGE_HI, c.EDGE_LO);
    // The frame is drawn under the wider clip; this tighter one keeps the view's own drawing off
    // it.
    ClipWindow(int16_t(r.x + 1), int16_t(r.y + 1), int16_t(r.x + r.w - 2), int16_t(r.y + r.h - 2));
    SetConsoleXY(int16_t(r.x + 3), int16_t(r.y + 1));
    if (view->draw != nullptr) {
        view->draw(&r);
    }
}

bool IsFrontOfList(const t_Window *w)
{
    return !IsRealNode(w->node.pred);
}

}  // namespace

// ---- shared with the bar's mouse --------------------------------------------------------------

T_RPOS TaskBarGripRect(const T_TASKBAR_HANDLER *bar)
{
    // The height comes from the view slot, so PlaceViews must have run. With a bar 1024 wide and a
    // views width of 320 the grip starts at x 700, the same x at which TaskBarRefresh draws it.
    const T_RPOS &pos = BarWindow(bar)->pos;
    return {int16_t(pos.w - bar->viewswidth - 4), bar->viewslot.y, 6, bar->viewslot.h};
}

// Starts from the window's full rectangle each time, so repeated calls don't add up. For a bar at
// x 0, 1024 wide, with quick launch ending at 100 and a views width of 320, the area starts at 100
// and is 1024 - 100 - 320 = 604 wide.
void SetTaskBarButtonArea(T_TASKBAR_HANDLER *bar)
{
    bar->buttonarea = BarWindow(bar)->pos;
    if (const t_Window *q = bar->quicklaunch) {
        const int16_t right = int16_t(q->pos.x + q->pos.w);
        bar->buttonarea.x = int16_t(bar->buttonarea.x + right);
        bar->buttonarea.w = int16_t(bar->buttonarea.w - right);
    }
    bar->buttonarea.w = int16_t(bar->buttonarea.w - bar->viewswidth);
}

void TaskBarRetractWatch(t_Window *, void *data)
{
    auto *bar = static_cast<T_TASKBAR_HANDLER *>(data);
    // All three flags are masked but only two may be set: a hidden bar must not come back because
    // the pointer touches the screen's edge.
    if ((bar->docking & (TBDOCK_AUTOHIDE | TBDOCK_RETRACTED | TBDOCK_HIDDEN)) == (TBDOCK_AUTOHIDE | TBDOCK_RETRACTED)) {
        AutoHide(bar);
    }
}

void TaskBarViewsDrag(t_Window *window, void *data)
{
    auto *bar = static_cast<T_TASKBAR_HANDLER *>(data);
    const int32_t barw = window->pos.w;
    // The views get at least 8 pixels and at most half the bar, 512 of 1024. The inner maximum
    // keeps the upper bound from falling below the lower one on a very narrow bar, which
    // std::clamp doesn't allow.
    const int32_t width = std::clamp<int32_t>(bar->gripx + barw - window->mousex, 8, std::max(barw / 2, 8));
    bar->viewswidth = uint16_t(width);
    // Only the button area follows at once; the view rectangles and the buttons are placed again
    // by ReconstructTaskBar.
    SetTaskBarButtonArea(bar);
    RecalcUserSize(window);
}

// ---- the layout --------------------------------------------------------------------------------

void ReconstructTaskBar(T_TASKBAR_HANDLER *bar)
{
    t_Window *window = BarWindow(bar);
    // A rebuild can come in the middle of a drag or while the bar is retracted, and these two
    // tracking functions must outlive it.
    if (window->track != TaskBarViewsDrag && window->track != TaskBarRetractWatch) {
        window->track = nullptr;
    }
    if ((bar->docking & TBDOCK_HIDDEN) != 0) {
        // A hidden bar is parked one line below the screen. The test spares the recalculation when
        // it is already there, and the early return leaves nodes and buttons as they were.
        if (window->pos.y != ScreenMaxY + 1) {
            window->pos.y = int16_t(ScreenMaxY + 1);
            RecalcUserSize(window);
        }
        return;
    }
    const uint16_t s = IsSideBar(bar) ? bar->sidewidth : bar->thickness;
    if (int16_t(ScreenMaxX) != bar->screenw || int16_t(ScreenMaxY) != bar->screenh) {
        bar->screenw = int16_t(ScreenMaxX);
        bar->screenh = int16_t(ScreenMaxY);
        T_RPOS r = window->pos;
        GetTaskBarRect(bar->docking, s, &r);
        window->pos = r;
        RecalcUserSize(window);
    }
    PlaceViews(bar);
    // The windows of the keyboard's button and of the active button are taken before any
    // node goes: a removed window's node is deleted below, and its button with it.
    t_Gaget_Handler *h = window->gadgets;
    t_gadget *current = h != nullptr ? h->currentgadget : nullptr;
    // Being the current gadget isn't enough, since making a gadget also makes it current; the flag
    // tells whether the button really had the keyboard.
    const t_Window *keyboard =
        current != nullptr && (current->flags & GADGET_FLAGS_CURRENT) != 0 ? ButtonWindow(bar, current) : nullptr;
    const t_Window *kept = ButtonWindow(bar, bar->activebutton);
    const uint32_t count = FollowWindowList(bar);
    // Until this call the old buttons may still point at nodes just deleted, so nothing that
    // follows their user data may come between the two steps.
    RemoveButtons(bar);
    MakeButtons(bar, count, keyboard, kept);
}

// ---- the per-frame refresh -----------------------------------------------------------------------

void TaskBarRefresh(t_Handler *handler)
{
    auto *bar = reinterpret_cast<T_TASKBAR_HANDLER *>(handler);
    t_Window *window = BarWindow(bar);
    if ((bar->docking & TBDOCK_HIDDEN) != 0) {
        return;
    }
    if ((bar->docking & TBDOCK_AUTOHIDE) != 0 && AutoHide(bar)) {
        return;
    }
    // The start menu closed by itself (a pick, Escape): the next press opens it again.
    if ((bar->docking & TBDOCK_MENU_OPENED) != 0 &&
        GetMenuBoxRoot(reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler())) != bar->startmenu) {
        bar->docking &= uint16_t(~TBDOCK_MENU_OPENED);
    }
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const T_RPOS &pos = window->pos;
    SetConsoleColour(c.SYSTEM_TEXT);
    SetFontStyle(1);
    // The grip is drawn with the whole screen open; each view then sets its own clip.
    ClipWindow(int16_t(ScreenMinX), int16_t(ScreenMinY), int16_t(ScreenMaxX), int16_t(ScreenMaxY));
    DrawInverseWorkBorderA(int16_t(pos.w - bar->viewswidth - 4), int16_t(pos.y + 4), 3, int16_t(pos.h - 8), c.EDGE_LO,
                           c.EDGE_HI);
    for (t_Node *n = bar->views.head; IsRealNode(n); n = n->succ) {
        DrawTaskBarView(reinterpret_cast<T_TASKBAR_VIEW *>(n));
    }
    SetFontStyle(0);
    const T_RPOS grip = TaskBarGripRect(bar);
    if (PointBoxColl(&grip, window->mousex, window->mousey) != 0) {
        SetMouseImage(kGripPointer);
    }
    // The test avoids reordering the windows on each frame when the bar is already in front.
    if (!IsFrontOfList(window)) {
        WindowToFront(window);
    }
}

// Ends a grip drag, but a retracted bar must keep its watch, or nothing here would notice the
// pointer at the screen's edge. The track data is set together with the function because the watch
// casts it straight to the bar.
void DropTaskBarTrack(T_TASKBAR_HANDLER *bar)
{
    t_Window *window = BarWindow(bar);
    const bool watch = (bar->docking & (TBDOCK_AUTOHIDE | TBDOCK_RETRACTED)) == (TBDOCK_AUTOHIDE | TBDOCK_RETRACTED);
    window->track = watch ? TaskBarRetractWatch : nullptr;
    window->trackdata = watch ? bar : nullptr;
}
