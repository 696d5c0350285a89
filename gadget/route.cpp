// The gadget handler's routing: mouse messages to the gadget hit (or to the pressed one),
// context menus, keys to the current gadget with the default focus moves, hover texts,
// and the reports to the window.
#include <cstring>
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "gadget/private.h"
#include "intuition/intuition.h"
#include "intuition/window.h"

namespace {

constexpr uint32_t kHoverBase = 1000;   // ms before the time per word
constexpr int16_t kHoverAbove = 16;     // pixels the hover text sits above the gadget

T_INTUITION_SCREEN &CurrentScreen()
{
    return _IntBase.screens[_IntBase.currentscreen];
}

// Returns the field when it is set, otherwise searches the display list by name. The handler found
// is not stored, so the search repeats while the field stays null. IsGadgetNode keeps a list's
// pseudo-node from being cast to a handler.
t_Handler *ScreenHandler(t_Handler *field, const char *name)
{
    if (field != nullptr) {
        return field;
    }
    t_List *list = _IntBase.displaylist;
    if (list == nullptr || list->head == nullptr) {
        return nullptr;
    }
    t_Node *n = FindNode(list->head, name);
    return IsGadgetNode(n) ? reinterpret_cast<t_Handler *>(n) : nullptr;
}

bool SetsPressed(uint16_t type)
{
    return type == ACT_LMOUSE_DOWN || type == ACT_LMOUSE_DBL || type == ACT_RMOUSE_DOWN;
}

// A release while the press is held goes to the current gadget wherever the pointer is.
uint8_t ToPressed(t_Gaget_Handler *h, T_MOUSE_MSG *m)
{
    t_gadget *g = h->currentgadget;
    if (h->pressed == 0 || g == nullptr) {
        h->pressed = 0;
        return 0;
    }
    h->pressed = 0;
    return uint8_t(CallFromMouse(WindowOf(h), g, m));
}

// The menu uses up the release: the gadget's control function does not see it, and the answer is 1
// even without a menubox handler.
uint8_t OpenContextMenu(t_Gaget_Handler *h, t_gadget *g, T_MOUSE_MSG *m)
{
    h->pressed = 0;
    LooseAllContext();
    if (t_Handler *boxes = ScreenHandler(CurrentScreen().menubox, "menubox")) {
        T_MENUBOX_INIT record = {g->contextmenu, nullptr, WindowOf(h), nullptr, m->x, m->y};
        CreateObject(boxes, const_cast<char *>("Gadget context menu"), &record);
    }
    return 1;
}

// Over the current gadget the release needs no held press: it opens the context menu or, without
// one, goes to the control function. Elsewhere it only ends a press. The scene gadget relies on
// this: it nulls contextmenu during a right drag to get the release itself.
uint8_t RightRelease(t_Gaget_Handler *h, T_MOUSE_MSG *m)
{
    t_gadget *g = h->currentgadget;
    if (g == nullptr) {
        return 0;
    }
    t_Window *w = WindowOf(h);
    if ((g->flags & GADGET_FLAGS_PASSIVE) != 0 || GadgetCollisionCheck(w, g, m->x, m->y, 1) == 0) {
        return ToPressed(h, m);
    }
    if (g->contextmenu != nullptr) {
        return OpenContextMenu(h, g, m);
    }
    h->pressed = 0;
    return uint8_t(CallFromMouse(w, g, m));
}

// Takes the first gadget hit from the head of the list, the reverse of Hit's order, and leaves the
// current gadget as it is.
uint8_t Wheel(t_Gaget_Handler *h, T_MOUSE_MSG *m)
{
    h->pressed = 0;
    t_Window *w = WindowOf(h);
    for (t_Node *n = h->current->head; IsGadgetNode(n); n = n->succ) {
        t_gadget *g = AsGadget(n);
        if (TakesPointer(g) && GadgetCollisionCheck(w, g, m->x, m->y, 0) != 0) {
            return uint8_t(CallFromMouse(w, g, m));
        }
    }
    return 0;
}

// Searches from the tail, so of overlapping gadgets the one later in the list wins. The focus
// moves before the control function runs.
uint8_t Hit(t_Gaget_Handler *h, T_MOUSE_MSG *m)
{
    h->pressed = 0;
    t_Window *w = WindowOf(h);
    for (t_Node *n = h->current->tailpred; IsGadgetNode(n); n = n->pred) {
        t_gadget *g = AsGadget(n);
        if (!TakesPointer(g) || GadgetCollisionCheck(w, g, m->x, m->y, 0) == 0) {
            continue;
        }
        // The window's tracking belongs to the gadget losing the focus, so it ends with it.
        if (h->currentgadget != nullptr && h->currentgadget != g) {
            h->currentgadget->flags &= ~GADGET_FLAGS_CURRENT;
            w->track = nullptr;
        }
        h->currentgadget = g;
        g->flags |= GADGET_FLAGS_CURRENT;
        h->pressed = SetsPressed(m->type) ? 1 : 0;
        return uint8_t(CallFromMouse(w, g, m));
    }
    return 0;
}

// Counts word starts: a non-space at the beginning or after a space. "  save  file" gives 2, null
// gives 0. Only the space separates, so a line break starts no new word.
uint32_t CountWords(const char *text)
{
    uint32_t words = 0;
    for (const char *p = text; p != nullptr && *p != 0; p++) {
        words += *p != ' ' && (p == text || p[-1] == ' ') ? 1 : 0;
    }
    return words;
}

// The hover search of one list: 1 when a gadget of it took the hover.
uint32_t HoverIn(t_Gaget_Handler *h, t_Handler *hover, T_MOUSE_MSG *at)
{
    t_Window *w = WindowOf(h);
    for (t_Node *n = h->current->head; IsGadgetNode(n); n = n->succ) {
        t_gadget *g = AsGadget(n);
        if (GadgetCollisionCheck(w, g, at->x, at->y, 1) == 0) {
            continue;
        }
        if (g->type == GADGET_TYPE_COMBO) {
            t_List *children = GadgetChildList(g);
            if (children == nullptr) {
                continue;
            }
            // HoverIn reads h->current, so the children must become the current list before the
            // recursion. The restore comes before either way out; without it the list stack would
            // stay one level too deep.
            SaveSetGadgetList(h, children);
            const uint32_t taken = HoverIn(h, hover, at);
            RestoreGadgetList(h);
            if (taken != 0) {
                return taken;
            }
            continue;
        }
        // A gadget that wants no hover text still ends the search, so none later in the list shows
        // one. Otherwise the time grows with the text: with a READING_SPEED of 200, five words
        // give 1000 + 5 * 200 = 2000 ms.
        if ((g->extraflags & GADGET_EXTRA_NO_HOVER) == 0) {
            T_HOVER_INIT record = {g->hover.text,
                                  kHoverBase + CountWords(g->hover.text) * _IntBase.prefs.READING_SPEED, at->x,
                                  int16_t(g->y + w->user.y - kHoverAbove)};
            CreateObject(hover, const_cast<char *>(""), &record);
        }
        return 1;
    }
    return 0;
}

// The next or previous gadget that takes keys, wrapping; the gadget itself when none.
t_gadget *Step(t_gadget *g, bool forward)
{
    // For A, B (disabled), C: forward from A skips B and returns C; forward from C runs off the
    // end and restarts at A. Coming back to the start ends the loop.
    t_Node *n = &g->node;
    for (;;) {
        n = forward ? n->succ : n->pred;
        if (!IsGadgetNode(n)) {
            n = forward ? FindFirstNode(&g->node) : FindLastNode(&g->node);
        }
        if (n == &g->node || !IsGadgetNode(n)) {
            return g;
        }
        if (TakesKeys(AsGadget(n))) {
            return AsGadget(n);
        }
    }
}

// The top bit of the code is masked off, so 0x80000000 counts as 0. Code 0, or a code no gadget
// has, falls back to Step.
t_gadget *ByCode(t_Window *w, t_gadget *g, uint32_t code, bool forward)
{
    code &= 0x7FFFFFFFu;
    t_gadget *found = code != 0 ? FindGadgetByItemCode(w, code) : nullptr;
    return found != nullptr ? found : Step(g, forward);
}

// The nearest gadget whose corner lies strictly on the key's side, weighted across it.
t_gadget *Nearest(t_gadget *g, uint16_t key)
{
    const bool vertical = key == KEYCODE_UP || key == KEYCODE_DOWN;
    t_gadget *best = g;
    uint32_t bestdistance = 0;
    bool any = false;
    for (t_Node *n = FindFirstNode(&g->node); IsGadgetNode(n); n = n->succ) {
        t_gadget *c = AsGadget(n);
        if (c == g || !TakesKeys(c)) {
            continue;
        }
        const bool side = key == KEYCODE_UP ? c->y < g->y : key == KEYCODE_DOWN ? c->y > g->y
                          : key == KEYCODE_LEFT ? c->x < g->x : c->x > g->x;
        if (!side) {
            continue;
        }
        // Negative differences wrap, but their squares come out right modulo 2^32: -3 gives 9. The
        // offset across the key's direction weighs three times: for the down key a gadget at (10,
        // 10) from here scores 400, one at (0, 19) scores 361 and wins.
        const uint32_t dx = uint32_t(int32_t(c->x) - g->x), dy = uint32_t(int32_t(c->y) - g->y);
        const uint32_t distance = vertical ? dx * dx * 3 + dy * dy : dx * dx + dy * dy * 3;
        // With <= the later gadget wins a tie; any is needed because bestdistance starts at 0.
        if (!any || distance <= bestdistance) {
            best = c;
            bestdistance = distance;
            any = true;
        }
    }
    return best;
}

}  // namespace

// The from-keyboard bit stays set after a key until a mouse message comes through here;
// TrackSceneGadget reads it in between.
uint32_t CallFromMouse(t_Window *window, t_gadget *g, T_MOUSE_MSG *message)
{
    EnterGadget(g);
    g->flags &= ~GADGET_FLAGS_FROM_KEYBOARD;
    return g->control(window, g, message);
}

// The type is tested as a bit of the action mask, so a control function must turn a key code into
// an ACT_ value before it reports.
void ReportGadgetEvent(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message)
{
    if ((uint32_t(message->type) & gadget->action) != 0) {
        SendWindowMessage(window, gadget->itemcode, message->type, gadget);
    }
}

uint8_t GadgetCollision(t_Gaget_Handler *handler, T_MOUSE_MSG *message)
{
    if (handler->current == nullptr || handler->current->head == nullptr) {
        return 0;
    }
    if (message->type == ACT_WHEEL_FORWARD || message->type == ACT_WHEEL_BACKWARD) {
        return Wheel(handler, message);
    }
    if (message->type == ACT_LMOUSE_UP) {
        return ToPressed(handler, message);
    }
    if (message->type == ACT_RMOUSE_UP) {
        return RightRelease(handler, message);
    }
    return Hit(handler, message);
}

// The key code travels in the message's type field. The control function has the first say; only
// its answer of 0 lets the default focus moves run.
uint32_t GadgetHandlerKey(t_Gaget_Handler *handler, T_KEY_MSG *key)
{
    t_gadget *g = handler->currentgadget;
    if (g == nullptr || (g->flags & GADGET_FLAGS_PASSIVE) != 0) {
        return 0;
    }
    t_Window *w = WindowOf(handler);
    T_MOUSE_MSG message = {0, 0, key->qualifier, key->code};
    g->flags |= GADGET_FLAGS_FROM_KEYBOARD;
    EnterGadget(g);
    if (g->control(w, g, &message) != 0) {
        return 1;
    }
    const uint32_t moved = DoDefaultGadgetKeys(w, g, &message);
    t_gadget *now = handler->currentgadget;
    if (moved != 0 && now != nullptr && (now->extraflags & GADGET_EXTRA_TELL_FOCUS) != 0 &&
        (now->flags & GADGET_FLAGS_CURRENT) != 0) {
        SendWindowMessage(w, now->itemcode, ACT_GAIN_CONTEXT, now);
    }
    return moved;
}

// Unless the gadget keeps its keys, Tab and the arrows return 1 even with nowhere to go: Step and
// Nearest then return the gadget itself, which is made current and told ACT_GAIN_CONTEXT again.
uint32_t DoDefaultGadgetKeys(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message)
{
    if ((gadget->extraflags & GADGET_EXTRA_KEEP_KEYS) != 0) {
        return 0;
    }
    const uint16_t key = message->type;
    t_gadget *found = nullptr;
    if (key == KEYCODE_TAB) {
        const bool back = (message->qualifier & QUAL_SHIFT) != 0;
        found = ByCode(window, gadget, back ? gadget->previous : gadget->next, !back);
    } else if (key >= KEYCODE_LEFT && key <= KEYCODE_DOWN) {
        found = Nearest(gadget, key);
    } else {
        return 0;
    }
    SetCurrentGadget(window, found);
    T_MOUSE_MSG gained = {0, 0, 0, uint16_t(ACT_GAIN_CONTEXT)};
    EnterGadget(found);
    found->control(window, found, &gained);
    return 1;
}

uint32_t GadgetHandlerHover(t_Gaget_Handler *handler, T_MOUSE_MSG *at)
{
    t_Handler *hover = ScreenHandler(CurrentScreen().hover, "hover");
    if (hover == nullptr || handler->current == nullptr || handler->current->head == nullptr) {
        return 0;
    }
    return HoverIn(handler, hover, at);
}
