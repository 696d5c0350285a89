// The window manager's routing of mouse, hover and key messages to windows.
#include "intuition/input.h"
#include "intuition/private.h"
#include "intuition/window.h"

namespace {

bool Busy(const t_Window *w)
{
    return (w->state & WS_BUSY) != 0;
}

t_Window *TopLevel(t_Window *w)
{
    while (w->parent != nullptr) {
        w = w->parent;
    }
    return w;
}

void RememberLastTop(T_WINDOW_MANAGER *m)
{
    t_Window *active = _IntBase.activewindow;
    if (!IsWindow(active)) {
        return;
    }
    t_Window *top = TopLevel(active);
    // The task bar is not remembered, so a click on it leaves lasttopwindow at the window that was
    // in use before.
    if (top != m->taskbar) {
        _IntBase.lasttopwindow = top;
    }
}

// Walks back over pred to the node before which only the list's header is left; w has to be linked
// in a list.
t_Window *FirstOfList(t_Window *w)
{
    t_Node *n = &w->node;
    while (IsRealNode(n->pred)) {
        n = n->pred;
    }
    return reinterpret_cast<t_Window *>(n);
}

// Wraps round at the tail, so a window alone in its list gets itself back.
t_Window *NextInList(t_Window *w)
{
    return IsRealNode(w->node.succ) ? reinterpret_cast<t_Window *>(w->node.succ) : FirstOfList(w);
}

// The Alt shortcuts; true when the key went as the close request.
bool AltShortcut(t_Window *w, const T_KEY_MSG *key)
{
    switch (key->code) {
    case KEYCODE_F4:
        if ((w->flags & WF_ALTF4) != 0) {
            SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
            return true;
        }
        return false;
    case KEYCODE_F2:
        // F2 and F3 change the active window but return false, so the same key still goes on to
        // w's handlers and message function.
        ISetActiveWindow(NextInList(w));
        return false;
    case KEYCODE_F3:
        ISetActiveWindow(w->parent != nullptr ? w->parent : FirstOfList(w));
        return false;
    default:
        return false;
    }
}

// The command to each of the window's handlers until one takes it; true when one did.
bool OfferToHandlers(t_Window *w, uint32_t command, void *message)
{
    // A handler may remove the window, so IsWindow is tested before n is read again. The successor
    // is fetched before the call because the handler may unlink itself.
    for (t_Node *n = w->handlers.head; IsWindow(w) && IsRealNode(n);) {
        t_Node *next = n->succ;
        if (SendHandlerCommand(reinterpret_cast<t_Handler *>(n), command, message) != 0) {
            return true;
        }
        n = next;
    }
    return false;
}

}  // namespace

uintptr_t RouteMouseMessage(T_WINDOW_MANAGER *m, T_MOUSE_MSG *message)
{
    // A live capture window takes the message before anything else, and its message function's
    // result becomes the result of the routing.
    if (m->capture != nullptr && IsWindow(m->capture) && m->capture->message != nullptr) {
        return m->capture->message(m->capture, 0, ACT_CAPTURED_MOUSE, message);
    }
    t_Window *under = m->under;
    if (IsWindow(under)) {
        if (message->type != ACT_LMOUSE_UP) {
            // This has to come before the activation, since it reads the window that is still
            // active.
            RememberLastTop(m);
            ISetActiveWindow(under);
        }
        // Read again after the activation. A button release activates nothing, so it goes to the
        // handlers of the active window even when the pointer is over another one.
        t_Window *active = _IntBase.activewindow;
        if (IsWindow(active) && !Busy(active) && DispatchMouseToHandlers(&active->handlers, message) == 0) {
            LooseAllContext();
            if (IsWindow(under)) {
                SendWindowMessage(under, 0, message->type, message);
            }
        }
        return 1;
    }
    t_Window *active = _IntBase.activewindow;
    // Outside every window a release still reaches the active window's handlers, so that a drag
    // begun there can end. Any other button message leaves no window active.
    if (message->type == ACT_LMOUSE_UP) {
        if (!IsWindow(active)) {
            return 0;
        }
        if (!Busy(active)) {
            DispatchMouseToHandlers(&active->handlers, message);
        }
        return 1;
    }
    SetActiveWindowRaw(nullptr);
    SendReconstructToDisplay();
    return 0;
}

uintptr_t RouteHoverMessage(T_WINDOW_MANAGER *m, T_MOUSE_MSG *message)
{
    t_Window *under = m->under;
    if (!IsWindow(under)) {
        return 0;
    }
    // The handlers come first; one that removed the window without taking the command also ends
    // the routing here.
    if (!OfferToHandlers(under, ICMD_HOVER, message) && IsWindow(under)) {
        SendWindowMessage(under, 0, ACT_HOVER, message);
    }
    return 0;
}

uintptr_t RouteKeyMessage(T_KEY_MSG *key)
{
    if (IsWindow(_IntBase.activewindow)) {
        DispatchWindowKey(_IntBase.activewindow, key);
    }
    return 0;
}

uint32_t DispatchWindowKey(t_Window *window, T_KEY_MSG *key)
{
    if ((key->qualifier & QUAL_ALT) != 0 && AltShortcut(window, key)) {
        return 1;
    }
    if (OfferToHandlers(window, ICMD_KEY, key)) {
        return 1;
    }
    return IsWindow(window) ? SendWindowMessage(window, key->code, ACT_KEY, key) : 0;
}
