// The list box's input: its bars, presses with the selection rules, the wheel, the drag
// scrolling while the button is held, and the keys.
#include <algorithm>
#include "gadget/listbox.h"
#include "gadget/listboxprivate.h"
#include "gadget/simpletrack.h"
#include "intuition/intuition.h"

namespace {

constexpr int16_t kAbove = -4;         // pixels above the list where dragging scrolls up
constexpr int16_t kNearBottom = 8;     // pixels from the bottom where it scrolls down
constexpr uint16_t kModifiers = QUAL_SHIFT | QUAL_CTRL;

void Toggle(T_LISTBOX_ENTRY *e)
{
    if (e != nullptr) {
        SetListEntrySelected(&e->node, 2);
    }
}

// The bar takes a message on it, or the release of a press it holds; true when it did.
bool ToBar(t_Window *w, t_gadget &bar, T_MOUSE_MSG *m, int32_t *top)
{
    const bool on = PointBoxColl(&bar.screen, m->x, m->y) != 0;
    if (!on && !(m->type == ACT_LMOUSE_UP && (bar.flags & GADGET_FLAGS_CURRENT) != 0)) {
        return false;
    }
    if (ScrollBarControl(w, &bar, m) == 2 && on && top != nullptr) {
        *top = ListBarPosition(bar);
    }
    return true;
}

void Press(T_LIST_BOX *lb, const t_gadget *g, const T_MOUSE_MSG *m)
{
    const int32_t line = std::max((m->y - g->screen.y) / ListLineHeight(lb) + lb->top, 0);
    const int32_t previous = lb->current;
    lb->current = std::min(line, lb->count - 1);
    T_LISTBOX_ENTRY *e = GetListBoxEntry(lb, lb->current);
    if ((lb->flags & LISTBOX_MULTIPLE) == 0) {
        Toggle(e);
        if (previous != -1 && previous != lb->current) {
            if (T_LISTBOX_ENTRY *before = GetListBoxEntry(lb, previous)) {
                SetListEntrySelected(&before->node, 0);
            }
        }
        return;
    }
    const uint16_t modifiers = m->qualifier & kModifiers;
    if (modifiers == QUAL_SHIFT) {
        Toggle(e);
        const int32_t from = std::max(previous, 0);
        const int32_t low = std::min(from, lb->current), high = std::max(from, lb->current);
        const int32_t how = e != nullptr && (e->flags & LISTENTRY_SELECTED) != 0 ? 1 : 0;
        for (int32_t i = low; i < high; i++) {
            if (T_LISTBOX_ENTRY *r = GetListBoxEntry(lb, i)) {
                SetListEntrySelected(&r->node, how);
            }
        }
        lb->span = int16_t(high - low);
    } else if (modifiers == QUAL_CTRL) {
        Toggle(e);
    } else {
        const bool only = lb->span == 0 && e != nullptr && (e->flags & LISTENTRY_SELECTED) != 0;
        SetAllListEntries(lb, 0);
        if (!only && e != nullptr) {
            SetListEntrySelected(&e->node, 1);
        }
        // A plain click ends the range: the next click on the entry toggles it again.
        lb->span = 0;
    }
}

uint32_t Keys(t_Window *w, t_gadget *g, T_LIST_BOX *lb, T_MOUSE_MSG *m)
{
    int32_t current = lb->current;
    switch (m->type) {
    case KEYCODE_ENTER:
        SendWindowMessage(w, g->itemcode, ACT_LMOUSE_DBL, g);
        return 1;
    case ' ':
        Toggle(GetListBoxEntry(lb, lb->current));
        return 1;
    case KEYCODE_PAGEUP:
        current -= lb->visible;
        break;
    case KEYCODE_PAGEDOWN:
        current += lb->visible;
        break;
    case KEYCODE_END:
        current = lb->count;
        break;
    case KEYCODE_HOME:
        current = 0;
        break;
    case KEYCODE_UP:
        current--;
        break;
    case KEYCODE_DOWN:
        current++;
        break;
    default: {
        if ((g->extraflags & GADGET_EXTRA_PASS_KEYS) == 0) {
            return 0;
        }
        g->flags |= GADGET_FLAGS_FROM_KEYBOARD;
        const uint32_t answer = SendWindowMessage(w, g->itemcode, m->type, g);
        g->flags &= ~GADGET_FLAGS_FROM_KEYBOARD;
        return answer;
    }
    }
    if (T_LISTBOX_ENTRY *old = GetListBoxEntry(lb, lb->current)) {
        SetListEntrySelected(&old->node, 0);
    }
    lb->current = std::max(std::min(current, lb->count - 1), 0);
    SetListBoxCurrentEntry(g);
    m->type = ACT_LMOUSE_DOWN;
    ReportGadgetEvent(w, g, m);
    return 1;
}

// Up or down one line when the timer fires, and once more when the pointer moved too.
int32_t DragStep(T_LIST_BOX *lb, bool moved)
{
    int32_t lines = CheckRepeatTimer(&lb->repeat) ? 1 : 0;
    if (moved && CheckRepeatTimer(&lb->repeat)) {
        lines++;
    }
    return lines;
}

}  // namespace

uint32_t ControlListBox(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_LIST_BOX *lb = GetListBox(g);
    if (lb == nullptr || IsListEmpty(&lb->contents)) {
        return 0;
    }
    if (IsGadgetKey(m)) {
        return Keys(w, g, lb, m);
    }
    if ((lb->flags & LISTBOX_VERTICAL_BAR) != 0 && ToBar(w, lb->vertical, m, &lb->top)) {
        return 1;
    }
    if ((lb->flags & LISTBOX_HORIZONTAL_BAR) != 0 && ToBar(w, lb->horizontal, m, nullptr)) {
        return 1;
    }
    InitRepeatTimer(&lb->repeat, _IntBase.prefs.KEY_DELAY, _IntBase.prefs.KEY_REPEAT);
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
        Press(lb, g, m);
        lb->tracky = m->y;
        StartGadgetTrack<TrackListBox>(w, g);
        break;
    case ACT_WHEEL_FORWARD:
    case ACT_WHEEL_BACKWARD:
        lb->top += m->type == ACT_WHEEL_FORWARD ? -1 : 1;
        LimitListTop(lb);
        return 1;
    case ACT_LMOUSE_UP:
        // The button is up wherever it was released: the drag ends.
        StopGadgetTrack(w);
        if (!PointInGadget(w, g, m)) {
            return 1;
        }
        break;
    default:
        break;
    }
    lb->current = std::min(lb->current, lb->count - 1);
    // The report may close the window that holds the list (a drop box's popup): last.
    ReportGadgetEvent(w, g, m);
    return 1;
}

void TrackListBox(t_Window *w, t_gadget *g)
{
    T_LIST_BOX *lb = GetListBox(g);
    if (lb == nullptr) {
        return;
    }
    const int32_t d = w->mousey - g->screen.y;
    const bool moved = w->mousey != lb->tracky;
    lb->tracky = w->mousey;
    if (d < kAbove) {
        lb->top -= DragStep(lb, moved);
    } else if (d > g->height - kNearBottom) {
        lb->top += DragStep(lb, moved);
    }
    LimitListTop(lb);
    if ((lb->flags & LISTBOX_FOLLOW) != 0 && PointerInGadget(w, g)) {
        const int32_t line = GetFontHeight(_IntBase.prefs.GADGET_FONT) + lb->spacing;
        lb->current = std::max(d / line + lb->top, 0);
        SetAllListEntries(lb, 0);
        if (T_LISTBOX_ENTRY *e = GetListBoxEntry(lb, lb->current)) {
            SetListEntrySelected(&e->node, 1);
        }
    }
}
