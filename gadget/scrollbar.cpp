// The scroll bar: keys, presses, the held part's tracking, and the display.
#include <algorithm>
#include <cstdio>
#include "exec/memory.h"
#include "gadget/drawhelpers.h"
#include "gadget/scrollbar.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

constexpr int32_t kMinTrack = 7;            // pixels below which the track shows no thumb
constexpr uint16_t kMinArrow = 3;           // pixels below which the arrows vanish
constexpr uint8_t kMoveSample = 0;

T_SCROLLBAR *BarOf(t_gadget *g)
{
    return static_cast<T_SCROLLBAR *>(g->typedata);
}

bool Horizontal(const t_gadget *g)
{
    return (g->flags & GADGET_FLAGS_HORIZONTAL) != 0;
}

bool FixedThumb(const t_gadget *g)
{
    return (g->flags & GADGET_FLAGS_FIXED_THUMB) != 0;
}

// The part of the range the page takes off the end.
int32_t EndPage(const t_gadget *g, const T_SCROLLBAR *s)
{
    // A fixed thumb runs the position up to the maximum, a proportional one stops a page short:
    // for 0 .. 100 with page 20 the last position is 100 or 80.
    return FixedThumb(g) ? 0 : s->page;
}

int64_t LastPosition(const t_gadget *g, const T_SCROLLBAR *s)
{
    return int64_t(s->maximum) - EndPage(g, s);
}

// Wide sums stay exact; the result lies in minimum .. E.
void Limit(const t_gadget *g, T_SCROLLBAR *s, int64_t position, bool wrap)
{
    const int64_t last = LastPosition(g, s);
    // With 0 .. 80 allowed, 85 wraps to 0 and -1 to 80; without wrap they stop at 80 and 0.
    if (wrap) {
        position = position < s->minimum ? last : position;
        position = position > last ? s->minimum : position;
    }
    // A page larger than the range leaves the minimum.
    s->position = int32_t(std::max<int64_t>(std::min(position, last), s->minimum));
}

struct Axis {
    int32_t start, length, arrow, pointer;
};

Axis AxisOf(const t_gadget *g, const T_SCROLLBAR *s, int16_t x, int16_t y)
{
    return Horizontal(g) ? Axis{g->screen.x, g->width, s->arroww, x} : Axis{g->screen.y, g->height, s->arrowh, y};
}

int64_t KeyMove(const t_gadget *g, const T_SCROLLBAR *s, const T_MOUSE_MSG *m, bool *used)
{
    const int32_t step = int32_t(uint16_t(s->step)) * ((m->qualifier & QUAL_SHIFT) != 0 ? 2 : 1);
    *used = true;
    switch (m->type) {
    case KEYCODE_END:
        return int64_t(s->maximum) - EndPage(g, s);
    case KEYCODE_HOME:
        return s->minimum;
    case KEYCODE_LEFT:
        // Left and right also serve a vertical bar. Up and down are not used here, so they fall to
        // the handler's focus moves.
        return int64_t(s->position) - step;
    case KEYCODE_RIGHT:
        return int64_t(s->position) + step;
    default:
        *used = false;
        return s->position;
    }
}

// The press on a part; false when it grabbed the thumb (nothing moves).
bool Press(t_gadget *g, T_SCROLLBAR *s, const T_MOUSE_MSG *m, int64_t *position)
{
    // Tests against the arrow sizes and thumb place stored by the last display, arrows first. The
    // position may leave the range here and is limited by the caller.
    const Axis a = AxisOf(g, s, m->x, m->y);
    const int32_t c = a.pointer;
    if (c <= a.start + a.arrow) {
        s->part = SCROLLBAR_PART_FIRST_ARROW, s->pressed |= SCROLLBAR_PRESSED_FIRST_ARROW;
        *position -= s->step;
    } else if (c >= a.start + a.length - a.arrow) {
        s->part = SCROLLBAR_PART_SECOND_ARROW, s->pressed |= SCROLLBAR_PRESSED_SECOND_ARROW;
        *position += s->step;
    } else if (c < s->thumbstart) {
        s->part = SCROLLBAR_PART_TRACK_BEFORE, s->pressed |= SCROLLBAR_PRESSED_TRACK_BEFORE;
        *position -= s->page;
    } else if (c <= s->thumbstart + s->thumblength) {
        s->part = SCROLLBAR_PART_THUMB, s->pressed |= SCROLLBAR_PRESSED_THUMB;
        // Keeps the pointer's place within the thumb: with the thumb at 40 and a press at 47, grab
        // is 7, and a pointer at 60 later puts the thumb at 53.
        s->grab = int16_t(c - s->thumbstart);
        s->grabat = int16_t(c);
        return false;
    } else {
        s->part = SCROLLBAR_PART_TRACK_AFTER, s->pressed |= SCROLLBAR_PRESSED_TRACK_AFTER;
        *position += s->page;
    }
    return true;
}

// The far edges are outside, and a box of zero or negative size holds nothing.
bool InBox(int32_t px, int32_t py, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return px >= x && px < x + w && py >= y && py < y + h;
}

// The thumb follows the pointer; the position maps the thumb's place onto minimum .. E.
void Drag(const t_gadget *g, T_SCROLLBAR *s, const Axis &a)
{
    // Mapping pixels back to a position rounds, so a thumb held but not yet moved must leave the
    // position as it is.
    if (a.pointer == s->grabat) {
        return;
    }
    // For a bar at 0 of length 200, with arrows of 16 and a thumb of 40, the thumb starts between
    // 16 and 144 and free is 128. With 0 .. 80 allowed, a thumb at 80 gives 80 * 64 / 128 = 40.
    const int32_t lowest = a.start + a.arrow, highest = a.start + a.length - a.arrow - s->thumblength;
    const int32_t t = std::max(lowest, std::min<int32_t>(a.pointer - s->grab, highest));
    const int64_t free = int64_t(a.length) - 2 * a.arrow - s->thumblength;
    // At zero the thumb fills the track and the division must not run.
    if (free > 0) {
        const int64_t span = LastPosition(g, s) - s->minimum;
        Limit(g, s, span * (t - lowest) / free + s->minimum, false);
    }
    // The thumb stays on the pixel the pointer gives it; DisplayBar does not derive it from the
    // position during a drag.
    s->thumbstart = uint16_t(t);
}

// The held part is active only while the pointer lies on it: its move and pressed flag.
bool HeldPart(t_gadget *g, T_SCROLLBAR *s, int16_t px, int16_t py, int32_t *delta)
{
    const int32_t x = g->screen.x, y = g->screen.y, w = g->width, h = g->height;
    const bool across = Horizontal(g);
    const int32_t thumbend = s->thumbstart + s->thumblength;
    bool on = false;
    uint16_t flag = 0;
    switch (s->part) {
    case SCROLLBAR_PART_FIRST_ARROW:
        *delta = -s->step, flag = SCROLLBAR_PRESSED_FIRST_ARROW;
        on = InBox(px, py, x, y, s->arroww, s->arrowh);
        break;
    case SCROLLBAR_PART_SECOND_ARROW:
        *delta = s->step, flag = SCROLLBAR_PRESSED_SECOND_ARROW;
        on = across ? InBox(px, py, x + w - s->arroww, y, s->arroww, s->arrowh)
                    : InBox(px, py, x, y + h - s->arrowh, s->arroww, s->arrowh);
        break;
    case SCROLLBAR_PART_THUMB:
        *delta = 0, flag = SCROLLBAR_PRESSED_THUMB;
        // The thumb follows the pointer even off the bar, as Drag limits it to the track. The
        // delta stays 0 because Drag sets the position itself.
        Drag(g, s, AxisOf(g, s, px, py));
        on = true;
        break;
    case SCROLLBAR_PART_TRACK_BEFORE:
        *delta = -int32_t(s->page), flag = SCROLLBAR_PRESSED_TRACK_BEFORE;
        // Paging brings the thumb towards the pointer. Once it lies under the pointer, this box no
        // longer holds the pointer and paging stops.
        on = across ? InBox(px, py, x, y, s->thumbstart - x, h) : InBox(px, py, x, y, w, s->thumbstart - y);
        break;
    case SCROLLBAR_PART_TRACK_AFTER:
        *delta = s->page, flag = SCROLLBAR_PRESSED_TRACK_AFTER;
        on = across ? InBox(px, py, thumbend, y, x + w - thumbend, h) : InBox(px, py, x, thumbend, w, y + h - thumbend);
        break;
    default:
        break;
    }
    if (on) {
        s->pressed |= flag;
    }
    return on;
}

// The thumb's place along a track of t pixels: start (from the track's start) and length.
void PlaceThumb(const t_gadget *g, T_SCROLLBAR *s, int32_t *track, int32_t *start, int32_t *length)
{
    // In 64 bits, as the difference of two 32-bit values may not fit 32. It must not be 0, which
    // DisplayBar sees to before the call.
    const int64_t range = int64_t(s->maximum) - s->minimum;
    const int64_t at = int64_t(s->position) - s->minimum;
    // The fixed thumb's length leaves the track first, so that the maximum puts the thumb flush
    // with the end; the caller gets the shortened track.
    if (FixedThumb(g)) {
        *track -= SCROLLBAR_FIXED_THUMB;
        *start = int32_t(at * *track / range);
        *length = SCROLLBAR_FIXED_THUMB;
        return;
    }
    // With a track of 168, a range of 100, page 20 and position 40, first is 67 and end 100: a
    // thumb of 33 pixels.
    int32_t first = int32_t(at * *track / range);
    int32_t end = int32_t((at + s->page) * *track / range);
    if (end - first < SCROLLBAR_MIN_THUMB) {
        end = first + SCROLLBAR_MIN_THUMB;
    }
    // A thumb lengthened to the minimum may pass the end, so it is moved back whole; only a track
    // shorter than the thumb cuts it.
    if (end > *track) {
        first -= end - *track;
        end = *track;
    }
    first = std::max(first, 0);
    *start = first;
    *length = end - first;
}

// With a preference of 16, a bar of 100 gets arrows of 16, one of 20 gets 10 each, and one of 5
// would get 2, which is below kMinArrow and becomes 0.
uint16_t ArrowSize(int32_t length)
{
    const int32_t width = _IntBase.prefs.SCROLLBAR_WIDTH;
    const int32_t a = length < 2 * width ? length / 2 : width;
    return uint16_t(a < kMinArrow ? 0 : a);
}

// Both displays: the bar laid along its axis, with along = 0 for a vertical bar.
void DisplayBar(t_gadget *g, bool across)
{
    T_SCROLLBAR *s = BarOf(g);
    // An empty range would make PlaceThumb divide by zero.
    if (s == nullptr || s->maximum == s->minimum) {
        return;
    }
    Limit(g, s, s->position, false);
    const T_WINCOLOURS &c = Scheme();
    const int16_t x = g->screen.x, y = g->screen.y, w = int16_t(g->width), h = int16_t(g->height);
    const int32_t length = across ? w : h;
    const uint16_t arrow = ArrowSize(length);
    // Stored for the hit tests of Press and HeldPart, which so match what is on screen.
    s->arroww = across ? arrow : uint16_t(w);
    s->arrowh = across ? uint16_t(h) : arrow;
    const int32_t b = across ? x : y;
    if (arrow != 0) {
        if (across) {
            DrawLeftArrow(x, y, int16_t(arrow), h, s->pressed & SCROLLBAR_PRESSED_FIRST_ARROW);
            DrawRightArrow(int16_t(x + w - arrow), y, int16_t(arrow), h, s->pressed & SCROLLBAR_PRESSED_SECOND_ARROW);
        } else {
            DrawUpArrow(x, y, w, int16_t(arrow), s->pressed & SCROLLBAR_PRESSED_FIRST_ARROW);
            DrawDownArrow(x, int16_t(y + h - arrow), w, int16_t(arrow), s->pressed & SCROLLBAR_PRESSED_SECOND_ARROW);
        }
    }
    int32_t track = length - 2 * arrow;
    const bool dragged = (s->pressed & SCROLLBAR_PRESSED_THUMB) != 0;
    // A dragged thumb keeps the place Drag gave it and its length; otherwise both are derived from
    // the position, with thumbstart in screen pixels.
    if (!dragged) {
        int32_t start = 0, thumb = 0;
        PlaceThumb(g, s, &track, &start, &thumb);
        s->thumbstart = uint16_t(b + arrow + start);
        s->thumblength = uint16_t(thumb);
    } else if (FixedThumb(g)) {
        track -= SCROLLBAR_FIXED_THUMB;
    }
    const int32_t first = b + arrow, last = b + length - arrow;
    const auto Box = [&](int32_t from, int32_t to, uint32_t colour) {
        if (to > from) {
            across ? DrawRectangle(int16_t(from), y, int16_t(to - from), h, colour)
                   : DrawRectangle(x, int16_t(from), w, int16_t(to - from), colour);
        }
    };
    if (track < kMinTrack) {
        Box(first, last, c.SYSTEM_BACK);
    } else {
        const int16_t ts = int16_t(s->thumbstart), tl = int16_t(s->thumblength);
        Box(ts, ts + tl, c.SYSTEM_AREA);
        const T_RPOS border = across ? T_RPOS{int16_t(ts + 1), int16_t(y + 1), int16_t(tl - 1), int16_t(h - 1)}
                                     : T_RPOS{x, ts, w, tl};
        if (dragged) {
            DrawInverseWorkBorderA(border.x, border.y, border.w, border.h, c.EDGE_LO, c.EDGE_HI);
        } else {
            DrawWorkBorder(border.x, border.y, border.w, border.h, c.EDGE_HI, c.EDGE_LO);
        }
        if (across) {
            DrawScrollBarGrip(int16_t(ts + 1), int16_t(y + 1), int16_t(tl - 1), int16_t(h - 1), true, dragged);
        } else {
            DrawScrollBarGrip(x, int16_t(ts + 1), w, int16_t(tl - 1), false, dragged);
        }
        Box(first, ts, (s->pressed & SCROLLBAR_PRESSED_TRACK_BEFORE) != 0 ? c.SYSTEM_TEXT : c.SYSTEM_BACK);
        Box(ts + tl, last, (s->pressed & SCROLLBAR_PRESSED_TRACK_AFTER) != 0 ? c.SYSTEM_TEXT : c.SYSTEM_BACK);
    }
}

int32_t GripLines(int32_t m, bool horizontal)
{
    // A horizontal grip needs 8 pixels more for the same number: m = 30 gives one line a side when
    // horizontal, two when vertical.
    const int32_t base = horizontal ? 24 : 16;
    return m > base + 16 ? 3 : m > base + 8 ? 2 : m > base ? 1 : 0;
}

}  // namespace

uintptr_t InitScrollBarGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetupScrollBar(g, init, nullptr);
    return 0;
}

// The thickness comes from the preferences; the init record's size counts only along the bar.
void SetupScrollBar(t_gadget *g, T_GADGETOBJECTINIT *init, t_gadget *)
{
    const uint16_t width = _IntBase.prefs.SCROLLBAR_WIDTH;
    g->control = ControlScrollBarGadget;
    g->x = init->x;
    g->y = init->y;
    // Must be set before Horizontal reads them.
    g->flags = init->flags;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_SCROLLBAR]);
    if (Horizontal(g)) {
        g->width = init->base_width;
        g->height = width;
        g->display = DisplayHorizontalScrollBar;
    } else {
        g->height = init->base_height;
        g->width = width;
        g->display = DisplayVerticalScrollBar;
    }
    g->basewidth = g->width;
    g->baseheight = g->height;
    g->type = GADGET_TYPE_SCROLLBAR;
    g->remove = RemoveGadgetData;
    // The functions and sizes are set by now, so a failed allocation leaves a gadget that draws
    // nothing and answers 0.
    auto *s = static_cast<T_SCROLLBAR *>(AllocMemC(sizeof(T_SCROLLBAR)));
    g->typedata = s;
    if (s == nullptr) {
        return;
    }
    InitRepeatTimer(&s->repeat, _IntBase.prefs.KEY_DELAY, _IntBase.prefs.KEY_REPEAT);
    s->arroww = s->arrowh = width;
    s->minimum = init->min;
    s->maximum = init->max;
    s->position = init->init_val;
    // A step or page of 0 would leave the arrows or the track without effect, so 1 takes its
    // place.
    s->step = init->step != 0 ? init->step : 1;
    s->page = init->mark_width != 0 ? init->mark_width : 1;
    s->extra = reinterpret_cast<t_GadgetDisplay>(init->words[3]);
}

// 0 means the bar did not use the message, 2 that it may be reported; ReportGadgetEvent still
// checks the action mask.
uint32_t ControlScrollBarGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    const uint16_t used = ScrollBarControl(w, g, m);
    if (used == 0) {
        return 0;
    }
    if (used == 2) {
        ReportGadgetEvent(w, g, m);
    }
    return 1;
}

uint16_t ScrollBarControl(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_SCROLLBAR *s = BarOf(g);
    if (s == nullptr) {
        return 0;
    }
    InitRepeatTimer(&s->repeat, _IntBase.prefs.KEY_DELAY, _IntBase.prefs.KEY_REPEAT);
    const int32_t before = s->position;
    int64_t position = s->position;
    if (IsGadgetKey(m)) {
        bool used = false;
        position = KeyMove(g, s, m, &used);
        // Answering 0 leaves the key to the handler's default focus moves.
        if (!used) {
            return 0;
        }
        // A key move is complete at once, so it is reported as a release.
        m->type = ACT_LMOUSE_UP;
    } else if (m->type != ACT_LMOUSE_DOWN && m->type != ACT_LMOUSE_DBL) {
        if (m->type == ACT_LMOUSE_UP) {
            StopGadgetTrack(w);
            // The wrap setting lives in the same word as the pressed flags and must survive.
            s->pressed &= SCROLLBAR_WRAP;
            s->part = SCROLLBAR_PART_NONE;
            g->flags &= ~GADGET_FLAGS_CURRENT;
        }
        return 2;
    } else {
        StopGadgetTrack(w);
        g->flags |= GADGET_FLAGS_CURRENT;
        // A double click moves once and does not repeat.
        if (m->type == ACT_LMOUSE_DOWN) {
            StartGadgetTrack<TrackScrollBar>(w, g);
        }
        if (!Press(g, s, m, &position)) {
            return 2;
        }
    }
    // Wrapping happens only here, on a press or a key. A held part repeats without it and stops at
    // the end.
    Limit(g, s, position, (s->pressed & SCROLLBAR_WRAP) != 0);
    if (s->position != before) {
        PlayGadgetSample(g, kMoveSample);
    }
    return 2;
}

void TrackScrollBar(t_Window *w, t_gadget *g)
{
    T_SCROLLBAR *s = BarOf(g);
    if (s == nullptr) {
        return;
    }
    // The flags are rebuilt each frame: HeldPart sets the held part's again only while it is
    // active, so an arrow shows released when the pointer slides off it.
    s->pressed &= SCROLLBAR_WRAP;
    const int32_t before = s->position;
    int32_t delta = 0;
    if (HeldPart(g, s, w->mousex, w->mousey, &delta)) {
        // Sets the pace of arrows and paging; a drag has already moved the position in HeldPart.
        if (CheckRepeatTimer(&s->repeat)) {
            Limit(g, s, int64_t(s->position) + delta, false);
        }
        if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0) {
            SendWindowMessage(w, g->itemcode, ACT_LMOUSE_DOWN, g);
        }
    }
    Limit(g, s, s->position, false);
    if (s->position != before) {
        PlayGadgetSample(g, kMoveSample);
    }
}

void DisplayScrollBar(t_Window *w, t_gadget *g)
{
    if (Horizontal(g)) {
        DisplayHorizontalScrollBar(w, g);
    } else {
        DisplayVerticalScrollBar(w, g);
    }
}

void DisplayVerticalScrollBar(t_Window *w, t_gadget *g)
{
    DisplayBar(g, false);
    // Runs even if an empty range kept the bar from being drawn. ShowScrollBarValue fits this
    // slot.
    if (BarOf(g) != nullptr && BarOf(g)->extra != nullptr) {
        BarOf(g)->extra(w, g);
    }
}

void DisplayHorizontalScrollBar(t_Window *w, t_gadget *g)
{
    DisplayBar(g, true);
    if (BarOf(g) != nullptr && BarOf(g)->extra != nullptr) {
        BarOf(g)->extra(w, g);
    }
}

void DrawScrollBarGrip(int16_t x, int16_t y, int16_t w, int16_t h, bool horizontal, bool pressed)
{
    const T_WINCOLOURS &c = Scheme();
    const uint32_t light = pressed ? c.EDGE_HI : c.EDGE_LO, dark = pressed ? c.EDGE_LO : c.EDGE_HI;
    const int32_t n = horizontal ? w : h, m = n - 10;
    const int32_t centre = (horizontal ? x : y) + n / 2;
    const int32_t k = GripLines(m, horizontal), d = m >= 56 ? 4 : 2;
    const auto Line = [&](int32_t p) {
        if (horizontal) {
            DrawWorkLineV(int16_t(p), int16_t(y + 4), int16_t(p), int16_t(y + h - 4), light, dark);
        } else {
            DrawWorkLine(int16_t(x + 3), int16_t(p), int16_t(x + w - 4), int16_t(p), light, dark);
        }
    };
    if (k == 0) {
        Line(centre - 1);
        return;
    }
    // For a horizontal grip 60 wide at x = 0, m is 50, k is 3 and d is 2: the lines stand at 16,
    // 20, 24 and at 32, 36, 40.
    for (int32_t i = 0; i < k; i++) {
        Line(centre - d - 4 * k + 4 * i);
        Line(centre + d + 4 * i);
    }
}

namespace {

// The position beside the thumb, or past the bar's right end.
void PrintBarValue(const t_gadget *g, bool besidethumb)
{
    const auto *bar = g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<const T_SCROLLBAR *>(g->typedata)
                                                                      : nullptr;
    if (bar == nullptr || (g->flags & GADGET_FLAGS_OUT_OF_VIEW) != 0) {
        return;
    }
    // The longest value, -2147483648, takes 12 characters with its terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(bar->position));
    int16_t x = int16_t(g->screen.x + g->screen.w + 4);
    if (besidethumb) {
        const int16_t width = int16_t(GetStringWidth(text));
        x = int16_t(bar->thumbstart + SCROLLBAR_FIXED_THUMB + 2);
        // Text that would pass the bar's right end goes to the left of the thumb: with thumbstart
        // 180 and width 24, x becomes 154.
        if (x + width > g->screen.x + g->screen.w) {
            x = int16_t(bar->thumbstart - width - 2);
        }
    }
    SetConsoleColour(Scheme().WORK_TEXT);
    SetConsoleXY(x, g->screen.y);
    Print("%s", text);
}

}  // namespace

void ShowScrollBarValue(t_Window *, t_gadget *g)
{
    PrintBarValue(g, true);
}

void ShowScrollBarValueAtEnd(t_Window *, t_gadget *g)
{
    PrintBarValue(g, false);
}
