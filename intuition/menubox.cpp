// Menu boxes: the two handlers of a screen, opening and closing the one box tree, where a
// box goes on the screen, and drawing the tree.
#include <algorithm>
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/private.h"
#include "intuition/window.h"
#include "gadget/gadget.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// The cast is valid because handler is the first member of T_MENUBOX_HANDLER, so both share one
// address. It may only be given a handler that was allocated with that larger size.
T_MENUBOX_HANDLER *AsBoxes(t_Handler *h)
{
    return reinterpret_cast<T_MENUBOX_HANDLER *>(h);
}

t_Menu *AsMenu(t_Node *n)
{
    return reinterpret_cast<t_Menu *>(n);
}

T_INTUITION_SCREEN &Screen()
{
    return _IntBase.screens[_IntBase.currentscreen];
}

// Opening happens in two passes around the owner's ACT_MENU_OPEN message: the box is measured and
// placed so the owner sees real values, then measured again with whatever items the owner left. A
// null record or menu changes nothing, not even a box that is already open.
void OpenBox(T_MENUBOX_HANDLER *mb, const T_MENUBOX_INIT *init)
{
    t_Menu *menu = init != nullptr ? init->menu : nullptr;
    if (menu == nullptr) {
        return;
    }
    // This must come before the new fields are set, as it clears current, root and state and gives
    // back the keyboard focus and pointer image of the former box.
    CloseMenuBox(mb);
    UseMenuFont(0);
    // A window whose node type is not NT_WINDOW is replaced by the active one. That may be no
    // window either, hence the IsWindow tests below.
    t_Window *w = init->window != nullptr && init->window->node.type == NT_WINDOW ? init->window
                                                                                  : _IntBase.activewindow;
    mb->window = w;
    mb->current = mb->root = menu;
    // The pick function falls back from the caller's to the window's message function, then to
    // null. With null, CallPick does nothing and returns 0.
    mb->pick = init->pick != nullptr ? init->pick : IsWindow(w) ? w->message : nullptr;
    menu->flags &= uint16_t(~MENUF_DRAGGED);
    menu->open = menu->highlighted = nullptr;
    MeasureMenuBox(menu);
    menu->boxx = init->x;
    menu->boxy = init->y;
    if (IsWindow(w)) {
        SendWindowMessage(w, menu->itemcode, ACT_MENU_OPEN, menu);
        // The owner may have opened another box meanwhile; that one stands.
        if (mb->current != menu) {
            // If the owner closed the box during the message, current is null and the opening ends
            // here too.
            return;
        }
    }
    // The owner may have added, removed or resized items.
    menu->boxw = menu->boxh = 0;
    MeasureMenuBox(menu);
    menu->boxx = init->x;
    menu->boxy = init->y;
    mb->menus = init->menus;
    mb->x = init->x;
    mb->y = init->y;
    // The open bit is set only after the message has returned. Tracking, mouse, keys and drawing
    // all test it, so none of them acts on a half-prepared box.
    mb->state = MBS_OPEN;
    // A box without items shows nothing and takes no key: the keys stay with the window.
    if (!IsListEmpty(&menu->items)) {
        SetKeyFocus(&mb->handler);
    }
}

// The display handler finds the boxes through its data word, which must not outlive them.
void ForgetBoxes(T_MENUBOX_HANDLER *mb)
{
    CloseMenuBox(mb);
    // All screens are searched, because the one that holds this handler need not be the current
    // one.
    for (T_INTUITION_SCREEN &s : _IntBase.screens) {
        if (s.menubox == &mb->handler) {
            s.menubox = nullptr;
        }
    }
    // The display handler sits in the same list and is recognised by its data word. With that word
    // at 0, MenuBoxTrack and MenuBoxDisplayControl do nothing.
    for (t_Node *n = FindFirstNode(&mb->handler.node); IsRealNode(n); n = n->succ) {
        auto *h = reinterpret_cast<t_Handler *>(n);
        if (h->data == reinterpret_cast<uintptr_t>(mb)) {
            h->data = 0;
        }
    }
}

// The real type behind block depends on the command: a general block for create and set, a mouse
// or key message for the input commands.
uintptr_t MenuBoxControl(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_MENUBOX_HANDLER *mb = AsBoxes(handler);
    switch (command) {
    case HCMD_CREATE:
        OpenBox(mb, block != nullptr ? reinterpret_cast<const T_MENUBOX_INIT *>(block->argument) : nullptr);
        return 0;
    case HCMD_DELETE:
        ForgetBoxes(mb);
        return 0;
    // Losing the context closes the box but keeps the handler registered, so another box can be
    // opened with it. Only HCMD_DELETE also removes the references to it.
    case HCMD_REMOVE:
    case ICMD_LOOSE_CONTEXT:
        CloseMenuBox(mb);
        return 0;
    case HCMD_QUERY:
        return mb->state;
    case HCMD_SET:
        if (block == nullptr || block->argument > 1) {
            return 0;
        }
        // Argument 0 sets the bits given in object and argument 1 clears them. With state 0x1 and
        // object 0x2, argument 0 gives 0x3; argument 1 then gives 0x1 again.
        mb->state = block->argument == 0 ? uint16_t(mb->state | block->object) : uint16_t(mb->state & ~block->object);
        return 1;
    case ICMD_MOUSE:
        return MenuBoxMouse(mb, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_KEY:
        return MenuBoxKey(mb, reinterpret_cast<T_KEY_MSG *>(block));
    default:
        return 0;
    }
}

uintptr_t MenuBoxDisplayControl(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    const T_MENUBOX_HANDLER *mb = AsBoxes(reinterpret_cast<t_Handler *>(handler->data));
    constexpr uint16_t kOverOpen = MBS_OPEN | MBS_OVER;
    // Both bits are required: a state of 0x3 answers the hover query with 1, while an open box
    // without the pointer over it, 0x1, answers 0.
    return command == ICMD_HOVER && mb != nullptr && (mb->state & kOverOpen) == kOverOpen ? 1 : 0;
}

bool AnyOpen(const t_Menu *menu)
{
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        if ((AsMenu(n)->flags & MENUF_OPEN) != 0) {
            return true;
        }
    }
    return false;
}

// Besides drawing, this stores each item's x and y. ItemAt and PlaceSubMenuBox read them later, so
// hit tests follow the rows as last drawn.
void DrawItems(t_Menu *menu, int16_t x, int16_t y)
{
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    int16_t row = y;
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        t_Menu *item = AsMenu(n);
        item->x = x;
        item->y = row;
        RefreshMenuCopy(item);
        if (menu->highlighted == item && item->type != MENU_SEPARATOR) {
            DrawRectangle(x, row, int16_t(menu->boxw), int16_t(item->h), c.MENU_HI);
            // The flag is set just around the drawing call and does not mark the highlight between
            // frames; menu->highlighted does that.
            item->flags |= MENUF_HIGHLIGHTED;
            DrawMenuEntry(item, c.MENU_TEXTHI, menu->boxw, true, int16_t(menu->boxw));
            item->flags &= uint16_t(~MENUF_HIGHLIGHTED);
            // A dragged sub-box takes its place from the pointer in DrawBox, so it is not put back
            // beside its item.
            if (item->type == MENU_SUBMENU && (item->flags & MENUF_DRAGGED) == 0) {
                PlaceSubMenuBox(item, menu->boxw);
            }
        } else {
            DrawMenuEntry(item, c.MENU_TEXTLO, menu->boxw, true, int16_t(menu->boxw));
        }
        row = int16_t(row + item->h);
    }
}

// Draws one box, then calls itself for each open sub-item, so deeper boxes come out on top. The
// final position is stored in boxx and boxy, where the mouse code looks for it.
void DrawBox(T_MENUBOX_HANDLER *mb, t_Menu *menu, int16_t x, int16_t y, const int16_t at[2])
{
    if (menu->boxh == 0) {
        return;
    }
    if ((menu->flags & MENUF_DRAGGED) != 0) {
        // dragx is the corner minus the pointer at the press. A box at 100 grabbed at 130 has
        // dragx -30; with the pointer at 150 it is drawn at 120.
        x = int16_t(at[0] + mb->dragx);
        y = int16_t(at[1] + mb->dragy);
    }
    menu->boxx = x;
    menu->boxy = y;
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const int16_t drag = int16_t(_IntBase.prefs.MENUDRAG_HEIGHT);
    // The background reaches 2 pixels beyond the items at the left, top and right, and 3 at the
    // bottom.
    DrawRectangle(int16_t(x - 2), int16_t(y - 2), int16_t(menu->boxw + 4), int16_t(menu->boxh + 5), c.SYSTEM_AREA);
    if ((menu->flags & MENUF_NO_DRAG) == 0) {
        const T_RPOS strip = {x, int16_t(y - drag), int16_t(menu->boxw), drag};
        const uint32_t colour = PointBoxColl(&strip, at[0], at[1]) != 0 ? c.TITLE_ACTIVE : c.TITLE_INACTIVE;
        DrawRectangle(int16_t(x - 2), int16_t(y - drag + 1), int16_t(menu->boxw + 4), int16_t(drag - 2), colour);
    }
    DrawItems(menu, x, y);
    if (!AnyOpen(menu)) {
        return;
    }
    // Text is drawn after every shape of a flush: the boxes above must not show this one's.
    FlushDrawBuffers();
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        t_Menu *item = AsMenu(n);
        if ((item->flags & MENUF_OPEN) != 0) {
            // An open sub-box whose item is no longer highlighted keeps the position it was last
            // given.
            DrawBox(mb, item, item->boxx, item->boxy, at);
        }
    }
}

}  // namespace

void DrawMenuBoxes(T_MENUBOX_HANDLER *mb)
{
    if ((mb->state & MBS_OPEN) == 0 || mb->current == nullptr) {
        return;
    }
    UseMenuFont(0);
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    DrawBox(mb, mb->current, mb->x, mb->y, at);
    // The drawn position is copied back, so a box that was dragged stays where it was let go on
    // the next frame.
    mb->x = mb->current->boxx;
    mb->y = mb->current->boxy;
}

namespace {

void MenuBoxDisplay(t_Handler *handler)
{
    T_MENUBOX_HANDLER *mb = AsBoxes(handler);
    if ((mb->state & MBS_OPEN) == 0 || mb->current == nullptr) {
        if ((mb->state & MBS_OVER) != 0) {
            UnLockMouseImage();
        }
        mb->state &= uint16_t(~MBS_OVER);
        return;
    }
    // MBS_OVER is worked out by MenuBoxTrack, which runs earlier in the frame; here it only
    // decides whether the pointer image is locked.
    if ((mb->state & MBS_OVER) != 0) {
        LockMouseImage();
    } else {
        UnLockMouseImage();
    }
    if (IsMenuTreeDragged(mb->current)) {
        mb->state |= MBS_DRAGGING;
        UnLockMouseImage();
        SetMouseImage(POINTER_MENU_DRAG);
        LockMouseImage();
    }
    // The pointer handling above is done even without a display. When BeginScene returns 0,
    // EndScene must not be reached.
    if (_LimnerBase.display == nullptr || BeginScene() == 0) {
        return;
    }
    SetClipFullScreen();
    PrepareTextBuffer();
    DrawMenuBoxes(mb);
    FlushDrawBuffers();
    EndScene();
}

int16_t AtLeastZero(int32_t v)
{
    return int16_t(std::max<int32_t>(v, 0));
}

}  // namespace

// ---- handlers -----------------------------------------------------------------------------------

t_Handler *NewMenuBoxHandlers(t_List *list)
{
    // The extra size makes room for the fields behind the t_Handler, which AsBoxes relies on.
    t_Handler *h = NewHandler(list, MenuBoxControl, MenuBoxDisplay, "menubox", PRI_MENUBOX,
                              sizeof(T_MENUBOX_HANDLER), 0);
    if (h == nullptr) {
        return nullptr;
    }
    InitTimeUnit(&AsBoxes(h)->timer);
    // This one is created second because its data word is the address of the first.
    NewHandler(list, MenuBoxDisplayControl, MenuBoxTrack, "menubox_display", PRI_MENUBOX_DISPLAY,
               sizeof(t_Handler), reinterpret_cast<uintptr_t>(h));
    Screen().menubox = h;
    return h;
}

t_Handler *CurrentMenuBoxHandler()
{
    return Screen().menubox;
}

t_Menu *GetMenuBoxRoot(T_MENUBOX_HANDLER *handler)
{
    // MoveToTitle changes current but not root, so this still gives the menu the box was opened
    // with.
    return handler != nullptr && (handler->state & MBS_OPEN) != 0 ? handler->root : nullptr;
}

bool OpenMenuBox(t_Menu *menu, T_MENU_HANDLER *menus, t_Window *window, t_MenuPick pick, int16_t x, int16_t y,
                 const char *title)
{
    t_Handler *h = CurrentMenuBoxHandler();
    if (h == nullptr || menu == nullptr) {
        return false;
    }
    T_MENUBOX_INIT init = {menu, menus, window, pick, x, y};
    // The record lives on this stack frame, which works because OpenBox copies its fields and
    // keeps no pointer to it.
    CreateObject(h, const_cast<char *>(title), &init);
    return true;
}

void CloseMenuBox(T_MENUBOX_HANDLER *mb)
{
    // After MoveToTitle the two can differ, and both trees have to be closed. When they are equal
    // the second pass merely repeats the first.
    for (t_Menu *menu : {mb->current, mb->root}) {
        if (menu != nullptr) {
            menu->flags &= uint16_t(~MENUF_DRAGGED);
            CloseMenuTree(menu);
        }
    }
    mb->current = mb->root = nullptr;
    // Focus that has already gone to something else is left alone.
    if (_IntBase.keyfocus == &mb->handler) {
        SetKeyFocus(nullptr);
    }
    // The pointer image was locked for the box; it is the windows' again.
    if ((mb->state & (MBS_OVER | MBS_DRAGGING)) != 0) {
        UnLockMouseImage();
    }
    mb->state = 0;
}

// ---- positions ----------------------------------------------------------------------------------

void MeasureMenuBox(t_Menu *menu)
{
    // A known size is kept, so whoever changes the items must zero boxw or boxh first.
    if (menu->boxw != 0 && menu->boxh != 0) {
        return;
    }
    uint32_t count = 0;
    uint16_t widest = 0;
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        widest = std::max(widest, AsMenu(n)->w);
        count++;
    }
    menu->boxw = widest;
    // The height uses the menu's own h for each item: five items at h 18 give 90. No items give 0,
    // which DrawBox takes as nothing to draw.
    menu->boxh = uint16_t(count * menu->h);
}

void GetNewMenuBoxPos(t_Menu *menu, int16_t *pos, int16_t x, int16_t y)
{
    MeasureMenuBox(menu);
    int32_t nx = x, ny = y;
    // With ScreenMaxX 800 and a width of 120, a box asked for at 700 would end at 820 and is moved
    // to 680.
    if (x + menu->boxw >= ScreenMaxX) {
        nx = ScreenMaxX - menu->boxw;
    }
    if (y + menu->boxh >= ScreenMaxY) {
        const int32_t strip = (menu->flags & MENUF_NO_DRAG) != 0 ? _IntBase.prefs.MENUDRAG_HEIGHT : 0;
        ny = menu->y - menu->boxh - strip;
    }
    pos[0] = AtLeastZero(nx);
    pos[1] = AtLeastZero(ny);
}

void GetNewMenuDetachBoxPos(t_Menu *menu, int16_t *pos, int16_t x, int16_t y)
{
    MeasureMenuBox(menu);
    int32_t nx = x + 4, ny = y - 4;
    if (x + 4 + menu->boxw >= ScreenMaxX) {
        nx = ScreenMaxX - menu->boxw - 4;
    }
    // The box flips above the point: y 590 with a height of 100 on a screen of 600 gives 482, so
    // its lower edge is 8 pixels above the point.
    if (y - 4 + menu->boxh >= ScreenMaxY) {
        ny = y - 4 - 4 - menu->boxh;
    }
    pos[0] = AtLeastZero(nx);
    pos[1] = AtLeastZero(ny);
}

// row is the width of the parent box, and item->x and item->y must already be set by DrawItems.
void PlaceSubMenuBox(t_Menu *item, uint16_t row)
{
    MeasureMenuBox(item);
    int32_t x = item->x + row + 2;
    if (x + item->boxw >= ScreenMaxX) {
        // On the left side the box overlaps the item by 4 pixels: item x 700 and width 100 give
        // 604, ending at 704.
        x = item->x - item->boxw + 4;
    }
    int32_t y = item->y;
    x = std::max<int32_t>(x, 0);
    y = std::max<int32_t>(y, 0);
    if (y + item->boxh >= ScreenMaxY) {
        // The box slides up instead of flipping: y 550 with height 100 on a screen of 600 becomes
        // 496, leaving 4 pixels below.
        y = ScreenMaxY - item->boxh - 4;
    }
    item->boxx = int16_t(x);
    item->boxy = int16_t(y);
}
