// The open box tree's input: which item is under the pointer and which sub-box opens after
// a rest, the mouse (dragging a box off by its title strip, picks on releases, a press
// outside closing) and the keys while the box has the keyboard.
#include "exec/strings.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/private.h"
#include "intuition/window.h"
#include "gadget/gadget.h"

namespace {

t_Menu *AsMenu(t_Node *n)
{
    return reinterpret_cast<t_Menu *>(n);
}

int16_t DragHeight()
{
    return int16_t(_IntBase.prefs.MENUDRAG_HEIGHT);
}

bool In(int32_t x, int32_t y, int32_t w, int32_t h, int16_t px, int16_t py)
{
    const T_RPOS r = {int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
    return PointBoxColl(&r, px, py) != 0;
}

// The strip lies directly above boxy and is not part of the box's own rectangle, so InBox is false
// there.
bool InStrip(const t_Menu *menu, int16_t px, int16_t py)
{
    return In(menu->boxx, menu->boxy - DragHeight(), menu->boxw, DragHeight(), px, py);
}

bool InBox(const t_Menu *menu, int16_t px, int16_t py)
{
    return In(menu->boxx, menu->boxy, menu->boxw, menu->boxh, px, py);
}

// Finds the row under the pointer from the item positions stored by the last drawing. Separators
// are returned as well, so callers must test the type.
t_Menu *ItemAt(t_Menu *menu, int16_t px, int16_t py)
{
    for (t_Node *n = menu->items.head; IsMenuNode(n); n = n->succ) {
        const t_Menu *item = AsMenu(n);
        // The 2 extra pixels cover the gap before a sub-box, which PlaceSubMenuBox puts at the box
        // width plus 2. The pointer can cross without leaving the item.
        if (In(menu->boxx, item->y, menu->boxw + 2, item->h, px, py)) {
            return AsMenu(n);
        }
    }
    return nullptr;
}

bool IsOpenSubMenu(const t_Menu *item)
{
    return item != nullptr && item->type == MENU_SUBMENU && (item->flags & MENUF_OPEN) != 0;
}

// item becomes menu's open sub-item; the one before it closes with everything under it.
void OpenSubItem(t_Menu *menu, t_Menu *item)
{
    // Reopening the same item must not close its tree, so only a different one is closed.
    if (menu->open != nullptr && menu->open != item) {
        menu->open->flags &= uint16_t(~MENUF_OPEN);
        CloseMenuTree(menu->open);
    }
    // Items of other types are marked too. Resting on a plain item thereby closes the sub-box
    // opened before it, and it is why IsOpenSubMenu also tests the type.
    item->flags |= MENUF_OPEN;
    menu->open = item;
}

// The timer restarts whenever the pointer moves, so this measures how long it has stood still. A
// delay of 300 is reached at a timer value of 300000.
bool Rested(T_MENUBOX_HANDLER *mb)
{
    return StopTimeUnit(&mb->timer) >= uint32_t(_IntBase.prefs.POPUP_MENU_DELAY) * 1000;
}

// True when the pointer is over menu's box or one of its open sub-boxes.
bool TrackBox(T_MENUBOX_HANDLER *mb, t_Menu *menu, int16_t px, int16_t py)
{
    // Sub-boxes are asked first because they are drawn over their parent. The parent's highlight
    // then follows its open item, keeping the whole path lit.
    if (IsOpenSubMenu(menu->open) && TrackBox(mb, menu->open, px, py)) {
        menu->highlighted = menu->open;
        return true;
    }
    // The test includes the 2 pixel frame, so the pointer counts as over the box there although no
    // item may be hit.
    if (!In(menu->boxx - 2, menu->boxy - 2, menu->boxw + 4, menu->boxh + 4, px, py)) {
        return false;
    }
    mb->state |= MBS_OVER;
    UnLockMouseImage();
    SetMouseImage(POINTER_ARROW);
    LockMouseImage();
    t_Menu *item = ItemAt(menu, px, py);
    // Over a separator or the frame the previous highlight stays.
    if (item == nullptr || item->type == MENU_SEPARATOR) {
        return true;
    }
    menu->highlighted = item;
    // A highlight left inside this item would make DeepestBox and the Enter key go down into it.
    item->highlighted = nullptr;
    if (Rested(mb) && menu->open != item) {
        OpenSubItem(menu, item);
    }
    return true;
}

// A live window gets the pick through SendWindowMessageVia; otherwise the function is called
// directly. A null function gives 0, which Released takes as a wish to keep the box open.
uint32_t CallPick(t_Window *window, t_MenuPick pick, uint32_t code, uint32_t event, t_Menu *item)
{
    if (pick == nullptr) {
        return 0;
    }
    return IsWindow(window) ? SendWindowMessageVia(window, code, event, item, pick) : pick(window, code, event, item);
}

// Contexts are dropped (the box closes) before the pick reaches its function.
void PickClosing(T_MENUBOX_HANDLER *mb, t_Menu *item, uint32_t event)
{
    // Window, function and target are taken before the contexts are dropped, since the closing
    // changes the box state. The item itself is still read afterwards and must outlive it.
    t_Window *window = mb->window;
    const t_MenuPick pick = mb->pick;
    t_Menu *target = MenuTarget(item);
    LooseAllContext();
    CallPick(window, pick, item->itemcode, event, target);
}

// Handles a button release over one box. Any item hit counts as taken, including separators and
// disabled ones; false means no row was under the pointer.
bool Released(T_MENUBOX_HANDLER *mb, t_Menu *menu, const T_MOUSE_MSG *message)
{
    t_Menu *item = ItemAt(menu, message->x, message->y);
    if (item == nullptr) {
        return false;
    }
    const bool disabled = (MenuTarget(item)->flags & MENUF_DISABLED) != 0;
    if (item->type == MENU_ITEM) {
        ApplyMenuRadio(&menu->items, item);
        if (!disabled) {
            PickClosing(mb, item, message->type);
        }
    } else if (item->type != MENU_SEPARATOR && !disabled &&
               CallPick(mb->window, mb->pick, item->itemcode, message->type, MenuTarget(item)) != 0) {
        LooseAllContext();
    }
    return true;
}

bool BoxMouse(T_MENUBOX_HANDLER *mb, t_Menu *menu, const T_MOUSE_MSG *message)
{
    // The innermost open box gets the message first, as it lies on top; its parents see only what
    // it did not take.
    if (IsOpenSubMenu(menu->open) && BoxMouse(mb, menu->open, message)) {
        return true;
    }
    const int16_t px = message->x, py = message->y;
    const bool strip = (menu->flags & MENUF_NO_DRAG) == 0 && InStrip(menu, px, py);
    // Only titles and sub-menus that have items can be dragged. For other types a press on the
    // strip is not taken, and MenuBoxMouse then closes the box.
    if (message->type == ACT_LMOUSE_DOWN && strip && (menu->type == MENU_TITLE || menu->type == MENU_SUBMENU) &&
        !IsListEmpty(&menu->items)) {
        // The offset from the pointer to the corner is kept so that the box does not jump when
        // DrawBox adds it to the pointer: boxx 200 pressed at 230 gives -30.
        mb->dragx = int16_t(menu->boxx - px);
        mb->dragy = int16_t(menu->boxy - py);
        menu->flags |= MENUF_DRAGGED;
        return true;
    }
    if (message->type == ACT_LMOUSE_UP && (menu->flags & MENUF_DRAGGED) != 0) {
        menu->flags &= uint16_t(~MENUF_DRAGGED);
        mb->state &= uint16_t(~MBS_DRAGGING);
        // Letting go on the strip turns the box into a detached menu. Letting go elsewhere only
        // ends the drag and goes on as an ordinary release.
        if (strip) {
            UnLockMouseImage();
            t_Window *window = mb->window;
            // The position and window are read before LooseAllContext closes the box, then handed
            // to DetachMenu.
            const int16_t x = int16_t(menu->boxx - 3), y = int16_t(menu->boxy - 12);
            LooseAllContext();
            DetachMenu(window, menu, x, y);
            return true;
        }
    }
    if (!InBox(menu, px, py)) {
        return false;
    }
    UnLockMouseImage();
    // Picks are made on releases only. A press inside the box is taken without effect, which keeps
    // it from closing the box.
    if (message->type == ACT_LMOUSE_UP || message->type == ACT_RMOUSE_UP) {
        return Released(mb, menu, message);
    }
    return true;
}

// ---- keys ---------------------------------------------------------------------------------------

bool HasItems(const t_Menu *menu)
{
    return menu != nullptr && menu->items.head != nullptr && !IsListEmpty(&menu->items);
}

// Following highlighted sub-menus that have a highlighted item of their own.
t_Menu *DeepestBox(t_Menu *menu)
{
    // The result is the box the keys act on. A highlighted sub-menu with nothing highlighted
    // inside does not count, so Up and Down stay in its parent until Right enters it.
    while (menu->highlighted != nullptr && menu->highlighted->type == MENU_SUBMENU &&
           menu->highlighted->highlighted != nullptr) {
        menu = menu->highlighted;
    }
    return menu;
}

// The neighbour of from, going round at either end of the list. In a list of one item it returns
// that item again.
t_Menu *Step(t_List *list, t_Menu *from, bool back)
{
    t_Node *n = back ? from->node.pred : from->node.succ;
    if (!IsMenuNode(n)) {
        n = back ? list->tailpred : list->head;
    }
    return AsMenu(n);
}

// Up and Down: the previous or next item, separators passed over, wrapping round.
void MoveHighlight(t_Menu *box, bool up)
{
    t_List *list = &box->items;
    // Without a highlight, Down starts at the first item and Up at the last. The list must not be
    // empty; MenuBoxKey checks this for the current box, and deeper ones have a highlighted item.
    t_Menu *item = box->highlighted != nullptr ? Step(list, box->highlighted, up)
                                               : AsMenu(up ? list->tailpred : list->head);
    // The count bounds the search, so a list of separators alone ends the loop and leaves the
    // highlight as it was.
    for (uint32_t n = CountListEntries(list); n > 0 && item->type == MENU_SEPARATOR; n--) {
        item = Step(list, item, up);
    }
    if (item->type == MENU_SEPARATOR) {
        return;
    }
    box->highlighted = item;
    // From the keyboard a sub-box opens at once, without waiting for the rest delay.
    OpenSubItem(box, item);
}

// The box moves to the next or previous title of its strip, with its first item highlighted.
void MoveToTitle(T_MENUBOX_HANDLER *mb, bool back)
{
    T_MENU_HANDLER *m = mb->menus;
    t_Menu *from = mb->current;
    // The box must belong to a strip and its menu must be in that strip's own list, which is
    // tested by comparing the first nodes. Context menus therefore stay put.
    if (m == nullptr || from == nullptr || !IsMenuNode(&from->node) || FindFirstNode(&from->node) != m->strip.head) {
        return;
    }
    t_Menu *title = from;
    do {
        // Hidden titles and entries of other types are passed over. Coming back to from means
        // there is no other title to go to.
        title = Step(&m->strip, title, back);
    } while (title != from && (title->type != MENU_TITLE || (title->flags & MENUF_HIDDEN) != 0));
    if (title == from) {
        return;
    }
    // The old tree is closed without CloseMenuBox, so the open state and the keyboard focus carry
    // over to the new title.
    CloseMenuTree(from);
    from->highlighted = nullptr;
    mb->current = title;
    SetHandlerValue(&m->handler, 0, reinterpret_cast<uintptr_t>(title));
    title->open = nullptr;
    title->highlighted = FirstMenuItem(title);
    int16_t pos[2];
    // The box is asked for 2 pixels below the title: y 0 and height 20 give 22.
    GetNewMenuBoxPos(title, pos, title->x, int16_t(title->y + title->h + 2));
    // Both copies are set because drawing starts from mb->x and mb->y, while hit tests use boxx
    // and boxy even before the next frame.
    mb->x = title->boxx = pos[0];
    mb->y = title->boxy = pos[1];
    m->flags &= uint16_t(~MHF_KEYBOARD);
}

uint32_t KeyRight(T_MENUBOX_HANDLER *mb, t_Menu *box)
{
    t_Menu *item = box->highlighted;
    // A sub-menu without items is treated like a plain item, so Right moves to the next title.
    if (item != nullptr && item->type == MENU_SUBMENU && HasItems(item)) {
        OpenSubItem(box, item);
        item->highlighted = FirstMenuItem(item);
        return 0;
    }
    MoveToTitle(mb, false);
    return 1;
}

uint32_t KeyLeft(T_MENUBOX_HANDLER *mb)
{
    t_Menu *deepest = DeepestBox(mb->current);
    if (deepest != mb->current) {
        // Only the innermost box is left. Its parent still has this item highlighted, so the
        // parent becomes the box for the next key.
        deepest->highlighted = nullptr;
        deepest->flags &= uint16_t(~MENUF_OPEN);
        CloseMenuTree(deepest);
        return 0;
    }
    MoveToTitle(mb, true);
    return 1;
}

// Looks for the shortcut in the innermost box alone, ignoring case. The first enabled match wins,
// and a disabled item lets a later one with the same key be found.
void KeyLetter(T_MENUBOX_HANDLER *mb, t_Menu *box, uint16_t code)
{
    const char letter = ToUpperChar(char(code));
    for (t_Node *n = box->items.head; IsMenuNode(n); n = n->succ) {
        t_Menu *item = AsMenu(n);
        if (item->key != 0 && ToUpperChar(char(item->key)) == letter &&
            (MenuTarget(item)->flags & MENUF_DISABLED) == 0) {
            // The pick closes the box, so the walk must stop here. The event is the one a mouse
            // release would send.
            PickClosing(mb, item, ACT_LMOUSE_UP);
            return;
        }
    }
}

}  // namespace

void MarkMenuBoxRested(T_MENUBOX_HANDLER *mb)
{
    StartTimeUnit(&mb->timer);
    // The start is moved back by one unit more than the delay: with 300 the timer reads at least
    // 301000, and Rested is true until the pointer moves again.
    mb->timer.start -= (uint32_t(_IntBase.prefs.POPUP_MENU_DELAY) + 1) * 1000;
}

void MenuBoxTrack(t_Handler *handler)
{
    auto *mb = reinterpret_cast<T_MENUBOX_HANDLER *>(handler->data);
    if (mb == nullptr) {
        return;
    }
    // Starting from the last position means that a GetMouseXY which writes nothing counts as no
    // movement.
    int16_t at[2] = {mb->mousex, mb->mousey};
    GetMouseXY(at);
    const bool moved = at[0] != mb->mousex || at[1] != mb->mousey;
    if (moved) {
        StartTimeUnit(&mb->timer);
        mb->mousex = at[0];
        mb->mousey = at[1];
    }
    t_Menu *current = mb->current;
    if ((mb->state & MBS_OPEN) == 0 || current == nullptr) {
        return;
    }
    // The bit is worked out anew each frame, here for the strip and in TrackBox for the boxes.
    mb->state &= uint16_t(~MBS_OVER);
    if ((current->flags & MENUF_NO_DRAG) == 0 && InStrip(current, at[0], at[1])) {
        mb->state |= MBS_OVER;
    }
    // During a drag the highlights and open sub-boxes stay as they are.
    if (IsMenuTreeDragged(current)) {
        return;
    }
    // A resting pointer must not take the highlight back from the keyboard; the first movement
    // ends keyboard mode.
    if ((mb->state & MBS_KEYBOARD) != 0 && !moved) {
        return;
    }
    mb->state &= uint16_t(~MBS_KEYBOARD);
    TrackBox(mb, current, at[0], at[1]);
}

uint32_t MenuBoxMouse(T_MENUBOX_HANDLER *mb, T_MOUSE_MSG *message)
{
    if ((mb->state & MBS_OPEN) == 0 || mb->current == nullptr || message == nullptr) {
        return 0;
    }
    if (BoxMouse(mb, mb->current, message)) {
        // After a click the sub-box under the pointer may open on the next tracking, without the
        // delay.
        MarkMenuBoxRested(mb);
        return 1;
    }
    // Releases leave the box open: the press that opened it is often followed by one.
    if (message->type != ACT_LMOUSE_UP && message->type != ACT_RMOUSE_UP) {
        CloseMenuBox(mb);
    }
    return 0;
}

uint32_t MenuBoxKey(T_MENUBOX_HANDLER *mb, T_KEY_MSG *key)
{
    t_Menu *current = mb->current;
    // Key releases and boxes without items are answered with 0, as not taken.
    if ((mb->state & MBS_OPEN) == 0 || key == nullptr || !HasItems(current) || (key->qualifier & QUAL_PRESSED) == 0) {
        return 0;
    }
    t_Menu *box = DeepestBox(current);
    switch (key->code) {
    case KEYCODE_ENTER: {
        t_Menu *item = current->highlighted;
        // Enter follows the highlights to the last one, so a sub-menu with nothing highlighted
        // inside is itself picked. With no highlight, or a disabled target, the box just closes.
        while (item != nullptr && item->highlighted != nullptr) {
            item = item->highlighted;
        }
        if (item != nullptr && (MenuTarget(item)->flags & MENUF_DISABLED) == 0) {
            PickClosing(mb, item, ACT_LMOUSE_UP);
        } else {
            LooseAllContext();
        }
        return 1;
    }
    case KEYCODE_ESCAPE:
        LooseAllContext();
        return 1;
    case KEYCODE_UP:
    case KEYCODE_DOWN:
        MoveHighlight(box, key->code == KEYCODE_UP);
        // This keeps MenuBoxTrack from overwriting the new highlight while the pointer stands
        // still.
        mb->state |= MBS_KEYBOARD;
        return 1;
    case KEYCODE_RIGHT: {
        const uint32_t result = KeyRight(mb, box);
        mb->state |= MBS_KEYBOARD;
        return result;
    }
    case KEYCODE_LEFT: {
        const uint32_t result = KeyLeft(mb);
        mb->state |= MBS_KEYBOARD;
        return result;
    }
    default:
        // Codes from 256 up are no characters and match no shortcut, yet they too are answered
        // with 1 while the box is open.
        if (key->code < 256) {
            KeyLetter(mb, box, key->code);
        }
        return 1;
    }
}
