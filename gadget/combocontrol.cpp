// The combo's input: keys to the current child, the bars, the children, the background
// drag and the wheel.
#include <algorithm>
#include "gadget/combobars.h"
#include "gadget/comboprivate.h"
#include "gadget/private.h"
#include "gadget/simpletrack.h"

namespace {

// Offers each message in a fixed order: keys to the current child, anything else to the bars, then
// to the children, and last to the wheel. The children are reached by making their list the
// handler's current one and running its collision code; afterwards the handler is left holding the
// combo, while currentchild remembers the child for later keys and releases. A press that no child
// takes can start a background drag, which DragComboContents carries on as the window's tracking
// function until the release. Changed offsets show once the window is laid out again.
bool Dragging(const t_Window *w, const t_gadget *g)
{
    return w->track == TrackGadgetThunk<DragComboContents> && w->trackdata == g;
}

int32_t Limit(int32_t v, int32_t lowest, int32_t highest)
{
    return std::max(lowest, std::min(v, highest));
}

uint32_t ToCurrentChild(t_Window *w, t_gadget *g, T_COMBO *combo, T_MOUSE_MSG *m)
{
    t_gadget *child = ComboCurrentChild(combo);
    t_Gaget_Handler *h = FindGadgetHandler(w);
    if (child == nullptr || h == nullptr) {
        return 0;
    }
    SaveSetGadgetList(h, &combo->children);
    EnterGadget(child);
    child->flags |= g->flags & GADGET_FLAGS_FROM_KEYBOARD;
    const uint32_t result = child->control(w, child, m);
    RestoreGadgetList(h);
    return result;
}

// A message on a needed and allowed bar, or the release of the bar held: 1 when a bar took it.
bool ToBar(t_Window *w, t_gadget *g, t_gadget *bar, uint32_t allowed, uint16_t needed, int32_t *scroll,
           T_MOUSE_MSG *m)
{
    const T_COMBO *combo = ComboOf(g);
    if (!ComboAllows(g, allowed) || (combo->flags & needed) == 0) {
        return false;
    }
    const bool held = m->type == ACT_LMOUSE_UP && (bar->flags & GADGET_FLAGS_CURRENT) != 0;
    if (!OnEmbeddedBar(bar, m) && !held) {
        return false;
    }
    // Other results still count as taken and still rebuild the window, but leave the offset as it
    // was.
    if (ScrollBarControl(w, bar, m) == 2) {
        *scroll = EmbeddedBarPosition(bar);
    }
    RebuildComboWindow(w);
    return true;
}

// The children hear the message; a release goes to the child that was pressed.
uint32_t ToChildren(t_Window *w, t_gadget *g, T_COMBO *combo, t_Gaget_Handler *h, T_MOUSE_MSG *m)
{
    const bool release = m->type == ACT_LMOUSE_UP || m->type == ACT_RMOUSE_UP;
    t_gadget *previous = ComboCurrentChild(combo);
    h->currentgadget = release ? previous : nullptr;
    // The combo took the press for the window's handler; its child holds it here.
    h->pressed = release && previous != nullptr ? 1 : 0;
    uint32_t result = GadgetCollision(h, m);
    if (previous != nullptr && previous != h->currentgadget) {
        previous->flags &= ~GADGET_FLAGS_CURRENT;
    }
    // Read back after the collision, so it becomes null when the handler holds no child, and keys
    // then reach none.
    combo->currentchild = h->currentgadget;
    if (result != 0 || (g->flags & GADGET_FLAGS_REPORT_DRAG) == 0) {
        return result;
    }
    if (m->type == ACT_LMOUSE_UP) {
        return 1;
    }
    if (m->type == ACT_LMOUSE_DOWN) {
        SetMouseImage(COMBO_DRAG_POINTER);
        // The drag measures from this point, and DragComboContents moves it along on each call.
        combo->dragx = m->x;
        combo->dragy = m->y;
        LockMouseImage();
        h->pressed = 1;
        h->currentgadget = g;
        StartGadgetTrack<DragComboContents>(w, g);
        return 1;
    }
    return 0;
}

uint32_t Wheel(t_Window *w, T_COMBO *combo, const T_MOUSE_MSG *m)
{
    if (m->type != ACT_WHEEL_FORWARD && m->type != ACT_WHEEL_BACKWARD) {
        return 0;
    }
    // A view 200 high scrolls by 40 pixels a message; the max keeps a view under 5 pixels high
    // from giving a step of 0.
    const int32_t step = std::max(combo->view.h / 5, 1);
    combo->scrolly += m->type == ACT_WHEEL_FORWARD ? -step : step;
    combo->scrolly = Limit(combo->scrolly, 0, std::max(combo->maxy - combo->view.h, 0));
    UpdateComboPosToScrollBar(combo);
    RebuildComboWindow(w);
    // Taken even at the end of the contents, where the offset did not change.
    return 1;
}

}  // namespace

uint32_t ControlComboGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_COMBO *combo = ComboOf(g);
    if (combo == nullptr) {
        return 0;
    }
    if (IsGadgetKey(m)) {
        return ToCurrentChild(w, g, combo, m);
    }
    if (ToBar(w, g, &combo->vertical, GADGET_FLAGS_VERTICAL, COMBO_VERTICAL_NEEDED, &combo->scrolly, m) ||
        ToBar(w, g, &combo->horizontal, GADGET_FLAGS_HORIZONTAL, COMBO_HORIZONTAL_NEEDED, &combo->scrollx, m)) {
        return 1;
    }
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0 && (m->type & ACT_LMOUSE_UP) != 0) {
        // The window may be tracking something else, so only this combo's own drag is stopped.
        if (Dragging(w, g)) {
            StopGadgetTrack(w);
        }
        UnLockMouseImage();
    }
    t_Gaget_Handler *h = FindGadgetHandler(w);
    if (h == nullptr) {
        return 0;
    }
    SaveSetGadgetList(h, &combo->children);
    const uint32_t result = ToChildren(w, g, combo, h, m);
    h->currentgadget = g;
    RestoreGadgetList(h);
    // A child that uses the wheel itself comes first; the combo scrolls only when the children
    // returned 0.
    return result != 0 ? result : Wheel(w, combo, m);
}

void DragComboContents(t_Window *w, t_gadget *g)
{
    T_COMBO *combo = ComboOf(g);
    if (combo == nullptr) {
        return;
    }
    // The contents follow the pointer: moving from 100 to 110 gives 10, so a scroll of 50 becomes
    // 40, or 30 with Ctrl held, before the limits apply.
    int32_t dy = w->mousey - combo->dragy;
    if ((GetKeyboardFlags() & QUAL_CTRL) != 0) {
        dy *= 2;
    }
    combo->dragx = w->mousex;
    combo->dragy = w->mousey;
    const int32_t x = combo->scrollx, y = combo->scrolly;
    combo->scrolly -= dy;
    const T_RPOS &v = combo->view;
    combo->scrollx = (combo->flags & COMBO_HORIZONTAL_NEEDED) != 0
                         ? Limit(combo->scrollx, combo->minx, combo->minx + combo->maxx - v.w) : 0;
    combo->scrolly = (combo->flags & COMBO_VERTICAL_NEEDED) != 0
                         ? Limit(combo->scrolly, combo->miny, combo->miny + combo->maxy - v.h) : 0;
    UpdateComboPosToScrollBar(combo);
    // No layout is run while the pointer rests or the offsets stay at a limit.
    if (combo->scrollx != x || combo->scrolly != y) {
        RebuildComboWindow(w);
    }
}
