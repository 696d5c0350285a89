// The task bar's input: the mouse on the bar (views menu, "Window Controls", the grip, the
// start menu toggle), hover texts over the views, and the bar window's message function
// with the window buttons and the keys.
#include "exec/handlers.h"
#include "gadget/gadget.h"
#include "intuition/desktop.h"
#include "intuition/hover.h"
#include "intuition/intuition.h"
#include "intuition/menubox.h"
#include "intuition/taskbarinternal.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"

namespace {

constexpr uint16_t kGripPointer = 1;
constexpr uint32_t kViewHoverMs = 1500;
constexpr int16_t kViewHoverAbove = 16;
constexpr uint32_t kExitItem = 3;            // the start menu's item that Alt+F4 stands for
constexpr uint16_t KEYCODE_F10 = 0x113;
constexpr uint32_t kFirstViewTypeItem = 2;   // the views menu's items before the types

T_TASKBAR_VIEW *ViewAt(T_TASKBAR_HANDLER *bar, int16_t x, int16_t y)
{
    for (t_Node *n = bar->views.head; IsRealNode(n); n = n->succ) {
        auto *view = reinterpret_cast<T_TASKBAR_VIEW *>(n);
        if (PointBoxColl(&view->rect, x, y) != 0) {
            return view;
        }
    }
    return nullptr;
}

void OpenAtPointer(t_Menu *menu, int16_t x, int16_t y, t_MenuPick pick, const char *title)
{
    if (menu == nullptr) {
        return;
    }
    int16_t pos[2];
    GetNewMenuDetachBoxPos(menu, pos, x, y);
    OpenMenuBox(menu, nullptr, nullptr, pick, pos[0], pos[1], title);
}

// The views menu's radio mark on the item of the view's type.
void MarkViewType(T_TASKBAR_HANDLER *bar, const T_TASKBAR_VIEW *view)
{
    uint32_t i = 0;
    for (t_Node *n = bar->viewsmenu->items.head; IsRealNode(n); n = n->succ, i++) {
        auto *item = reinterpret_cast<t_Menu *>(n);
        item->flags &= uint16_t(~MENUF_RADIO);
        if (i == view->typeindex + kFirstViewTypeItem) {
            item->flags |= MENUF_RADIO;
        }
    }
}

uint32_t RightRelease(T_TASKBAR_HANDLER *bar, const T_MOUSE_MSG *m)
{
    if (T_TASKBAR_VIEW *view = ViewAt(bar, m->x, m->y); view != nullptr && bar->viewsmenu != nullptr) {
        bar->viewunder = view;
        MarkViewType(bar, view);
        OpenAtPointer(bar->viewsmenu, m->x, m->y, nullptr, "Taskbar views");
    } else if (bar->startmenu != nullptr && IsRealNode(bar->startmenu->node.succ)) {
        OpenAtPointer(reinterpret_cast<t_Menu *>(bar->startmenu->node.succ), m->x, m->y, nullptr, "Window Controls");
    }
    return 1;
}

uint32_t StartMenuToggle(T_TASKBAR_HANDLER *bar, const T_MOUSE_MSG *m)
{
    t_Window *window = BarWindow(bar);
    if ((bar->docking & TBDOCK_MENU_OPENED) != 0) {
        bar->docking &= uint16_t(~TBDOCK_MENU_OPENED);
        if (GetMenuBoxRoot(reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler())) == bar->startmenu) {
            LooseAllContext();
        }
        return 0;
    }
    bar->docking |= TBDOCK_MENU_OPENED;
    window->track = nullptr;
    if (PointBoxColl(&window->user, m->x, m->y) == 0) {
        return 0;
    }
    OpenAtPointer(bar->startmenu, m->x, m->y, bar->message, "StartMenu");
    return 1;
}

uint32_t PassOn(T_TASKBAR_HANDLER *bar, t_Window *window, uint32_t item, uint32_t message, void *data)
{
    return bar->message != nullptr ? bar->message(window, item, message, data) : 0;
}

uint32_t BarKey(T_TASKBAR_HANDLER *bar, t_Window *window, uint32_t item, void *data)
{
    const auto *key = static_cast<const T_KEY_MSG *>(data);
    if (key != nullptr && key->code == KEYCODE_F4 && (key->qualifier & QUAL_ALT) != 0) {
        PassOn(bar, window, kExitItem, ACT_RMOUSE_UP, data);
        return 0;
    }
    if (key != nullptr && key->code == KEYCODE_F10 && (key->qualifier & QUAL_CTRL) != 0 && bar->startmenu != nullptr) {
        bar->startmenu->x = int16_t(window->pos.x + 4);
        bar->startmenu->y = int16_t(window->pos.y + 4);
        OpenAtPointer(bar->startmenu, bar->startmenu->x, bar->startmenu->y, bar->message, "StartMenu");
    }
    return PassOn(bar, window, item, ACT_KEY, data);
}

// The next button of the list, or at its end the first one when that is another button.
t_gadget *NextButton(t_Gaget_Handler *h, t_gadget *button)
{
    t_Node *n = button->node.succ;
    if (!IsRealNode(n)) {
        n = h->gadgets.head;
    }
    return IsRealNode(n) && n != &button->node ? reinterpret_cast<t_gadget *>(n) : nullptr;
}

// A left release on a window's button: the first click fronts the window, the next one
// minimises it and restores the next window.
void ClickButton(T_TASKBAR_HANDLER *bar, t_Gaget_Handler *h, t_gadget *button, t_Window *target)
{
    const uint32_t stay = target->state & WS_STAY_MINIMISED;
    target->state |= WS_STAY_MINIMISED;
    ISetActiveWindow(target);
    if (IsWindow(target)) {
        target->state = (target->state & ~WS_STAY_MINIMISED) | stay;
    }
    // The owners heard of the activation: the button or its window may be gone.
    if (!IsWindow(target) || !IsNodeOfList(&h->gadgets, button)) {
        return;
    }
    if (button != bar->activebutton) {
        if ((target->state & WS_MINIMISED) != 0) {
            MarkWindowRebuild();
        }
        target->state &= ~WS_MINIMISED;
        bar->activebutton = button;
        WindowToFront(target);
        return;
    }
    target->state ^= WS_MINIMISED;
    if ((target->state & WS_MINIMISED) != 0) {
        if (t_gadget *next = NextButton(h, button)) {
            bar->activebutton = next;
            const auto *node = reinterpret_cast<const T_TASKBAR_WINDOW *>(next->userdata);
            if (IsNodeOfList(&bar->windows, node) && IsNodeOfList(bar->windowlist, node->window)) {
                node->window->state &= ~WS_MINIMISED;
                ISetActiveWindow(node->window);
            }
        }
    }
    MarkWindowRebuild();
}

uint32_t ButtonMessage(T_TASKBAR_HANDLER *bar, t_Window *window, uint32_t message, void *data)
{
    auto *button = static_cast<t_gadget *>(data);
    t_Gaget_Handler *h = window->gadgets;
    if (button == nullptr || h == nullptr || !IsNodeOfList(&h->gadgets, button)) {
        return 0;
    }
    const auto *node = reinterpret_cast<const T_TASKBAR_WINDOW *>(button->userdata);
    // The window may have gone since the last layout: only a window still in the list is read.
    if (!IsNodeOfList(&bar->windows, node) || !IsNodeOfList(bar->windowlist, node->window) ||
        !IsWindow(node->window)) {
        return 0;
    }
    t_Window *target = node->window;
    switch (message) {
    case ACT_RMOUSE_UP:
    case ACT_RMOUSE_DBL: {
        const int16_t at[2] = {button->screen.x, int16_t(button->screen.y - 2)};
        ISetActiveWindow(target);
        if (T_TITLEBAR_HANDLER *t = IsWindow(target) ? FindTitleBar(target) : nullptr) {
            SetHandlerValue(&t->handler, 0, reinterpret_cast<uintptr_t>(at));
        }
        return 0;
    }
    case ACT_LMOUSE_UP:
        // One click acts once, on its release; the press only made the bar active.
        ClickButton(bar, h, button, target);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

// ---- the bar's mouse and hover ----------------------------------------------------------------

uint32_t TaskBarMouse(T_TASKBAR_HANDLER *bar, const T_MOUSE_MSG *m)
{
    if (m == nullptr) {
        return 0;
    }
    t_Window *window = BarWindow(bar);
    switch (m->type) {
    case ACT_RMOUSE_UP:
        return RightRelease(bar, m);
    case ACT_LMOUSE_DOWN: {
        const T_RPOS grip = TaskBarGripRect(bar);
        if (PointBoxColl(&grip, m->x, m->y) != 0) {
            bar->gripx = int16_t(grip.x - m->x);
            bar->gripy = int16_t(grip.y - m->y);
            window->track = TaskBarViewsDrag;
            window->trackdata = bar;
            SetMouseImage(kGripPointer);
            LockMouseImage();
            return 1;
        }
        return StartMenuToggle(bar, m);
    }
    case ACT_LMOUSE_DBL:
        return StartMenuToggle(bar, m);
    case ACT_LMOUSE_UP:
        window->track = nullptr;
        UnLockMouseImage();
        return 1;
    default:
        return 0;
    }
}

void TaskBarHover(T_TASKBAR_HANDLER *bar, const T_MOUSE_MSG *at)
{
    t_Handler *hover = CurrentHoverHandler();
    if (at == nullptr || hover == nullptr) {
        return;
    }
    for (t_Node *n = bar->views.head; IsRealNode(n); n = n->succ) {
        auto *view = reinterpret_cast<T_TASKBAR_VIEW *>(n);
        if (view->typename_ != nullptr && PointBoxColl(&view->rect, at->x, at->y) != 0) {
            T_HOVER_INIT init = {view->typename_, kViewHoverMs, at->x, int16_t(at->y - kViewHoverAbove)};
            CreateObject(hover, const_cast<char *>(""), &init);
        }
    }
}

// ---- the bar window's message function -----------------------------------------------------------

uint32_t TaskBarMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_TASKBAR_HANDLER *bar = FindTaskBar(window);
    if (bar == nullptr) {
        return 0;
    }
    if (message == ACT_KEY) {
        return BarKey(bar, window, item, data);
    }
    if (item == TASKBAR_BUTTON && message < 0x8000) {
        return ButtonMessage(bar, window, message, data);
    }
    return PassOn(bar, window, item, message, data);
}
