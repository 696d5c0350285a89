// Windows among themselves: messages along the lists, the front-to-back order, activation,
// the layout of the user area, parents and children, and the background and pointer areas.
#include <algorithm>
#include "exec/resources.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "intuition/window.h"

namespace {

// Delivers messages to windows and along their lists, keeps the front-to-back order, switches the
// active window, lays out user areas and links children to parents. Windows sit in linked lists,
// one for the manager's top level and one inside each parent, with the front window at the head.
// Message delivery and activation run inside a WindowPass, so a record torn down by a window
// function stays readable until the outermost pass ends. Order and layout changes mark the manager
// for a rebuild, while attaching and detaching ask the display to reconstruct.
constexpr int16_t kRenumberAbove = 32000;
constexpr uint32_t kPointerAreaGrowth = 10;

// Relies on the node lying at the very start of t_Window, so that both pointers hold the same
// address.
t_Window *AsWindow(t_Node *n)
{
    return reinterpret_cast<t_Window *>(n);
}

}  // namespace

// ---- messages -----------------------------------------------------------------------------------

namespace {

// The window's mask filters just the system range. Messages outside it, and ACT_CAPTURED_MOUSE
// inside it, pass whatever the mask says.
bool Passes(const t_Window *w, uint32_t message)
{
    if (message < ACT_LOOSE_CONTEXT || message > ACT_LAST_SYSTEM || message == ACT_CAPTURED_MOUSE) {
        return true;
    }
    return (w->mask & IdcmpOf(message)) != 0;
}

}  // namespace

uint32_t SendWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    // The null test comes before window->message is read; a null function then makes the call
    // return 0.
    return SendWindowMessageVia(window, item, message, data, window != nullptr ? window->message : nullptr);
}

uint32_t SendWindowMessageVia(t_Window *window, uint32_t item, uint32_t message, void *data,
                              t_WindowMessage function)
{
    // A result of 0 can mean that nothing was delivered or that the window function itself
    // returned 0, so callers cannot tell the two apart.
    if (window == nullptr || function == nullptr || !Passes(window, message)) {
        return 0;
    }
    WindowPass pass(CurrentWindowManager());
    return function(window, item, message, data);
}

void SendMessageToWindowList(t_List *list, uint32_t item, uint32_t message, void *data)
{
    WindowPass pass(CurrentWindowManager());
    for (t_Node *n = list->head; IsRealNode(n);) {
        // The successor is read before the message goes out, because the window may unlink itself
        // while handling it. The pass keeps a removed record allocated, and IsWindow then skips it
        // by its type.
        t_Node *next = n->succ;
        t_Window *w = AsWindow(n);
        if (IsWindow(w) && (w->flags & WF_DEPENDANT) == 0) {
            SendWindowMessage(w, item, message, data);
        }
        n = next;
    }
}

// Walks the tree depth first: a window hears the message before its children do. Dependent windows
// are included here, unlike in SendMessageToWindowList.
void SendMessageToAllWindowList(t_List *list, uint32_t message)
{
    WindowPass pass(CurrentWindowManager());
    for (t_Node *n = list->head; IsRealNode(n);) {
        t_Node *next = n->succ;
        t_Window *w = AsWindow(n);
        if (IsWindow(w)) {
            SendWindowMessage(w, 0, message, nullptr);
        }
        // Tested again because the window may have been torn down by the message just sent, and
        // its children with it.
        if (IsWindow(w)) {
            SendMessageToAllWindowList(&w->children, message);
        }
        n = next;
    }
}

// The reverse order of SendMessageToAllWindowList: the children's handlers hear of the change
// before the window's own.
void SendPrefsChangedToWindows(t_List *list)
{
    WindowPass pass(CurrentWindowManager());
    for (t_Node *n = list->head; IsRealNode(n);) {
        t_Node *next = n->succ;
        t_Window *w = AsWindow(n);
        if (IsWindow(w)) {
            SendPrefsChangedToWindows(&w->children);
            t_List *handlers = &w->handlers;
            // The parameter is the address of a local that holds the list pointer, so a handler
            // may use it only during the call.
            SendToWindowHandlers(w, ICMD_PREFS_CHANGED, &handlers);
        }
        n = next;
    }
}

void LooseAllContext()
{
    uint8_t zero[8] = {};
    // A window manager's handler answers this command by running LooseWindowContext on its
    // top-level windows.
    SendToHandlers(_IntBase.displaylist, ICMD_LOOSE_CONTEXT, zero);
}

// Works from the innermost children outwards, the window's own handlers last.
void LooseWindowContext(t_Window *window)
{
    if (!IsWindow(window)) {
        return;
    }
    WindowPass pass(CurrentWindowManager());
    for (t_Node *n = window->children.head; IsRealNode(n);) {
        t_Node *next = n->succ;
        LooseWindowContext(AsWindow(n));
        n = next;
    }
    uint8_t zero[8] = {};
    SendToWindowHandlers(window, ICMD_LOOSE_CONTEXT, zero);
}

// ---- order and activation ---------------------------------------------------------------------------

namespace {

// The list that holds the window's siblings. It is null for a top-level window when the current
// screen has no manager, so callers test it.
t_List *ListOf(t_Window *w)
{
    if (w->parent != nullptr) {
        return &w->parent->children;
    }
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    return m != nullptr ? &m->windows : nullptr;
}

// Equal priorities stay equal; the front gets (n + 1) / 2 and each change steps down by one.
void Renumber(t_List *list)
{
    const int16_t n = int16_t(CountListEntries(list));
    int16_t pri = int16_t((n + 1) / 2);
    int16_t before = 0;
    bool first = true;
    for (t_Node *node = list->head; IsRealNode(node); node = node->succ) {
        const int16_t old = node->pri;
        // Compares old values, since node->pri is overwritten on the way. Priorities 32001, 5, 5,
        // 0 give n = 4 and a start of 2, and end as 2, 1, 1, 0.
        if (!first && old != before) {
            pri--;
        }
        before = old;
        first = false;
        node->pri = pri;
    }
}

t_Node *FirstNotInFront(t_List *list)
{
    for (t_Node *n = list->head; IsRealNode(n); n = n->succ) {
        if ((AsWindow(n)->flags & WF_IN_FRONT) == 0) {
            return n;
        }
    }
    return nullptr;
}

}  // namespace

void WindowToFront(t_Window *window)
{
    if (!IsWindow(window) || (window->flags & WF_BACKDROP) != 0) {
        return;
    }
    // The ancestors are raised first, even when the window already leads its own list, so the
    // whole branch comes forward.
    if (window->parent != nullptr) {
        WindowToFront(window->parent);
    }
    t_List *list = ListOf(window);
    MarkWindowRebuild();
    if (list == nullptr) {
        return;
    }
    // A WF_IN_FRONT window goes to the head; another goes only before the first window without
    // that flag. With A in front, then B and C, raising C gives A, C, B.
    t_Node *place = (window->flags & WF_IN_FRONT) != 0 ? list->head : FirstNotInFront(list);
    if (!IsRealNode(place) || place == &window->node) {
        return;
    }
    window->node.pri = int16_t(place->pri + 1);
    // Unlinking first is fine for the insertion point, because place was checked above not to be
    // this window.
    SubNode(&window->node);
    InsertNode(&window->node, place);
    // Each raise can add one to an int16_t that ends at 32767, so the list is renumbered well
    // before it could wrap.
    if (window->node.pri > kRenumberAbove) {
        Renumber(list);
    }
}

void WindowToBack(t_Window *window)
{
    if (!IsWindow(window) || (window->flags & WF_IN_FRONT) != 0) {
        return;
    }
    t_List *list = ListOf(window);
    MarkWindowRebuild();
    if (list == nullptr) {
        return;
    }
    // Taken out first, so the scan from the tail cannot stop at the window itself.
    SubNode(&window->node);
    t_Node *last = list->tailpred;
    while (IsRealNode(last) && (AsWindow(last)->flags & WF_BACKDROP) != 0) {
        last = last->pred;
    }
    // last is the window in front of the trailing backdrops, or the head pseudo-node.
    if (IsRealNode(last->succ)) {
        InsertNode(&window->node, last->succ);
    } else {
        AddTail(list, &window->node);
    }
    if (IsRealNode(window->node.pred)) {
        // Keeps the priority no higher than that of the window in front: 9 placed behind 4 becomes
        // 4, while 2 stays 2.
        window->node.pri = std::min(window->node.pri, window->node.pred->pri);
    }
}

// Null deactivates the current window. True means that a different window became active; null, a
// refused window and the one already active all give false.
bool SetActiveWindowRaw(t_Window *window)
{
    if (window != nullptr && (!IsWindow(window) || (window->flags & WF_ACTIVATABLE) == 0)) {
        return false;
    }
    if (window == _IntBase.activewindow) {
        return false;
    }
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    WindowPass pass(m);
    t_Window *old = _IntBase.activewindow;
    // Teardown clears both the type and WF_ACTIVATABLE, so a window being torn down gets no
    // farewell messages here.
    if (IsWindow(old) && (old->flags & WF_ACTIVATABLE) != 0) {
        if (m != nullptr) {
            m->last = old;
        }
        LooseWindowContext(old);
        SendWindowMessage(old, 0, ACT_LOOSE_CONTEXT, nullptr);
    }
    // The old window's owner may have removed the new one meanwhile.
    if (window != nullptr && !IsWindow(window)) {
        _IntBase.activewindow = nullptr;
        SetKeyFocus(nullptr);
        return false;
    }
    // Set before ACT_GAIN_CONTEXT, so the window function already sees itself as the active
    // window.
    _IntBase.activewindow = window;
    if (window == nullptr) {
        SetKeyFocus(nullptr);
        return false;
    }
    if ((window->state & WS_STAY_MINIMISED) == 0) {
        window->state &= ~WS_MINIMISED;
    }
    SendWindowMessage(window, 0, ACT_GAIN_CONTEXT, window);
    SetKeyFocus(nullptr);
    return true;
}

// Raises the window even if it was active already; the result speaks of the activation alone.
bool ISetActiveWindow(t_Window *window)
{
    if (window != nullptr && !IsWindow(window)) {
        return false;
    }
    WindowPass pass(CurrentWindowManager());
    const bool result = SetActiveWindowRaw(window);
    // The messages sent during activation may have removed the window, and the pass keeps its
    // record readable for this test.
    if (IsWindow(window)) {
        WindowToFront(window);
    }
    return result;
}

t_Window *IGetActiveWindow()
{
    return _IntBase.activewindow;
}

// ---- layout ------------------------------------------------------------------------------------------

T_WINDOW_REBUILD *NewWindowRebuild(t_Window *window, t_Handler *handler, int16_t pri, t_WindowRebuild function)
{
    // The entry is queued by pri in the window's own list, which RecalcUserSize runs from the head
    // and Teardown empties.
    auto *entry = reinterpret_cast<T_WINDOW_REBUILD *>(
        NewQueue(&window->rebuild, sizeof(T_WINDOW_REBUILD), const_cast<char *>("Rebuild"), pri));
    if (entry != nullptr) {
        entry->handler = handler;
        entry->function = function;
    }
    return entry;
}

void RecalcUserSize(t_Window *window)
{
    if (!IsWindow(window)) {
        return;
    }
    window->state |= WS_LAYOUT;
    MarkWindowRebuild();
    // Starts from the whole window, and each rebuild function changes what the previous one left,
    // so their order matters. If one takes 20 rows off the top of 10, 10, 200, 100, the next sees
    // 10, 30, 200, 80.
    T_RPOS r = window->pos;
    for (t_Node *n = window->rebuild.head; IsWindow(window) && IsRealNode(n);) {
        t_Node *next = n->succ;
        auto *entry = reinterpret_cast<T_WINDOW_REBUILD *>(n);
        if (entry->function != nullptr) {
            entry->function(window, entry->handler, &r);
        }
        n = next;
    }
    window->user = r;
    for (t_Node *n = window->children.head; IsRealNode(n);) {
        t_Node *next = n->succ;
        t_Window *child = AsWindow(n);
        // Only WF_CLIP_PARENT children move along. With the user area at 10, 30, a child at
        // relative 5, 5 lands at 15, 35, and the recursion carries the shift to its own children.
        if (IsWindow(child) && (child->flags & WF_CLIP_PARENT) != 0) {
            child->pos.x = int16_t(r.x + child->relative.x);
            child->pos.y = int16_t(r.y + child->relative.y);
            RecalcUserSize(child);
        }
        n = next;
    }
}

// ---- parents and children ------------------------------------------------------------------------------

void AttachWindow(t_Window *child, t_Window *parent)
{
    if (!IsWindow(child) || !IsWindow(parent) || child == parent) {
        return;
    }
    // The child must leave its present list before AddTail links it into another, as one node
    // cannot serve two lists.
    if (child->parent != nullptr) {
        UnattachWindow(child);
    } else if (IsRealNode(&child->node)) {
        // A top-level window leaves the screen's list first.
        SubNode(&child->node);
    }
    WindowPass pass(CurrentWindowManager());
    child->parent = parent;
    AddTail(&parent->children, &child->node);
    parent->childcount++;
    SendReconstructToDisplay();
}

// Leaves the window without a parent and outside the top-level list too; AttachWindow can link it
// again.
void UnattachWindow(t_Window *window)
{
    if (window == nullptr || window->parent == nullptr) {
        return;
    }
    WindowPass pass(CurrentWindowManager());
    DetachChildWindow(window);
    SubNode(&window->node);
    // In no list: its links point at itself, so a second unlink changes nothing.
    window->node.succ = window->node.pred = &window->node;
    SendReconstructToDisplay();
}

// Does the parent's bookkeeping only. The node stays linked, and the callers unlink it:
// UnattachWindow, and whoever called Teardown.
void DetachChildWindow(t_Window *window)
{
    t_Window *parent = window != nullptr ? window->parent : nullptr;
    if (parent == nullptr) {
        return;
    }
    if (parent->childcount > 0) {
        parent->childcount--;
    }
    if (parent->maximised == window) {
        // Cleared before the layout runs, so the parent's rebuild functions no longer find a
        // maximised child.
        parent->maximised = nullptr;
        RecalcUserSize(parent);
    }
    window->parent = nullptr;
}

// Asks each direct child to close, but does not force it. Teardown destroys those that are still
// linked afterwards.
void CloseChildWindows(t_List *children)
{
    WindowPass pass(CurrentWindowManager());
    for (t_Node *n = children->head; IsRealNode(n);) {
        t_Node *next = n->succ;
        if (IsWindow(AsWindow(n))) {
            SendWindowMessage(AsWindow(n), 0, ACT_TERMINATE, nullptr);
        }
        n = next;
    }
}

// ---- other ---------------------------------------------------------------------------------------------

void SetWindowBitmap(t_Window *window, const char *name)
{
    // The old bitmap is given back first, so a null or empty name simply leaves the window without
    // one.
    if (window->bitmap != nullptr) {
        RemoveResource(&window->bitmap->resource);
        window->bitmap = nullptr;
    }
    if (name != nullptr && name[0] != 0 && _BitmapBase.bitmaps.head != nullptr) {
        window->bitmap = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, name, RF_SHARE | RF_OWNNAME, 0));
    }
    MarkWindowRebuild();
}

T_BITMAP *GetWindowBitmap(t_Window *window)
{
    return window->bitmap;
}

void SetWindowSubTitle(t_Window *window, const char *subtitle)
{
    // Only the pointer is stored, so the caller must keep the text alive while the window uses it.
    window->subtitle = subtitle;
}

void AddWindowPointerArea(t_Window *window, const T_POINTER_AREA *area)
{
    // Entries have the size of T_POINTER_AREA, which InitLists sets for this table.
    AddTableEntryResize(&window->pointerareas, area, kPointerAreaGrowth);
}
