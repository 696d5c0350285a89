// The slider and the vu-meters.
#include <algorithm>
#include "exec/memory.h"
#include "gadget/drawhelpers.h"
#include "gadget/simpletrack.h"
#include "gadget/slider.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Draws and runs a slider and a bar meter, each keeping its own record in the gadget's typedata. A
// press on the slider goes through ControlSliderGadget, which pages once or marks a drag and hands
// the gadget to the window's tracking; TrackSliderGadget then repeats the page or follows the
// pointer until the release. Keys change the value directly. The value is the shared state:
// drawing and hit-testing both derive the knob from it through KnobAt. The meter has no control
// function and redraws its bars from the caller's numbers.
constexpr uint8_t kPressSample = 3;
constexpr uint8_t kDragSample = 2;

T_SLIDER *SliderOf(t_gadget *g)
{
    return static_cast<T_SLIDER *>(g->typedata);
}

bool Vertical(const t_gadget *g)
{
    return (g->flags & GADGET_FLAGS_VERTICAL) != 0;
}

// The knob's screen position for the value. The products are wide: ranges reach 2^32.
void KnobAt(const t_gadget *g, const T_SLIDER *s, int16_t *kx, int16_t *ky)
{
    // Track 102, knob 10, range 0..100 and value 50 give 90 * 50 / 100 + 1 = 46. The two pixels
    // taken off and the one added keep a pixel free at either end: the knob starts at 1 for the
    // minimum and at 91 for the maximum. An empty range puts it at 1 instead of dividing by zero.
    const int64_t range = int64_t(s->maximum) - s->minimum;
    const int64_t at = int64_t(s->value) - s->minimum;
    const int16_t x = g->screen.x, y = g->screen.y;
    const auto Along = [&](int32_t track, int32_t knob) {
        return range != 0 ? int32_t(int64_t(track - knob - 2) * at / range) + 1 : 1;
    };
    if (Vertical(g)) {
        *ky = int16_t(y + Along(s->trackheight, s->knobheight));
        *kx = int16_t(x + (s->width - s->knobwidth) / 2);
    } else {
        *kx = int16_t(x + Along(s->trackwidth, s->knobwidth));
        *ky = int16_t(y + (s->height - s->knobheight) / 2);
    }
}

// The pointer (p), the knob (k) and the knob's size (size) along the slider.
struct Along {
    int32_t p, k, size;
};

// Computes the knob afresh instead of reading knobx and knoby, which hold the position of the last
// drawing and may lag behind the value.
Along AlongOf(const t_gadget *g, const T_SLIDER *s, int16_t px, int16_t py)
{
    int16_t kx = 0, ky = 0;
    KnobAt(g, s, &kx, &ky);
    return Vertical(g) ? Along{py, ky, s->knobheight} : Along{px, kx, s->knobwidth};
}

void Step(T_SLIDER *s, int32_t delta)
{
    s->value = ClampSliderValue(s->value, delta, s->minimum, s->maximum);
}

uint32_t SliderKey(t_Window *w, t_gadget *g, T_SLIDER *s, const T_MOUSE_MSG *m)
{
    // Shift doubles the step for the arrow keys; Home and End ignore it.
    const int32_t step = (m->qualifier & QUAL_SHIFT) != 0 ? 2 * s->step : s->step;
    switch (m->type) {
    case KEYCODE_END:
        s->value = s->maximum;
        break;
    case KEYCODE_HOME:
        s->value = s->minimum;
        break;
    case KEYCODE_LEFT:
    case KEYCODE_RIGHT: {
        const bool down = m->type == KEYCODE_LEFT;
        s->state = down ? SLIDER_PAGING_DOWN : SLIDER_PAGING_UP;
        // GADGET_FLAGS_FROM_KEYBOARD lets the paging test in TrackSliderGadget pass wherever the
        // pointer is.
        g->flags |= GADGET_FLAGS_CURRENT | GADGET_FLAGS_FROM_KEYBOARD;
        Step(s, down ? -step : step);
        break;
    }
    default:
        return 0;
    }
    // A handled key reaches the window as a release does, even when the value was already at its
    // limit.
    SendWindowMessage(w, g->itemcode, ACT_LMOUSE_UP, g);
    return 1;
}

T_VUMETER *MeterOf(t_gadget *g)
{
    return static_cast<T_VUMETER *>(g->typedata);
}

// The gadget type alone decides how wide an element is read, so it must match the caller's array.
// The index is not checked here; DisplayVuMeter keeps it below count.
int32_t MeterValue(const t_gadget *g, const T_VUMETER *v, uint32_t i)
{
    return g->type == GADGET_TYPE_VU_16 ? static_cast<const int16_t *>(v->values)[i]
                                        : static_cast<const int32_t *>(v->values)[i];
}

}  // namespace

// ---- slider -------------------------------------------------------------------------------------

int32_t ClampSliderValue(int32_t value, int32_t delta, int32_t min, int32_t max)
{
    // The sum is taken in 64 bits, so a step near the end of the 32-bit range cannot wrap:
    // 2147483600 + 100 with a maximum of 2147483647 gives 2147483647.
    return int32_t(std::min<int64_t>(max, std::max<int64_t>(int64_t(value) + delta, min)));
}

uintptr_t InitSliderGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->control = ControlSliderGadget;
    auto *s = static_cast<T_SLIDER *>(AllocMemC(sizeof(T_SLIDER)));
    g->typedata = s;
    g->display = DisplaySliderGadget;
    g->type = GADGET_TYPE_SLIDER;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_SLIDER]);
    g->remove = RemoveGadgetData;
    g->x = init->x;
    g->y = init->y;
    // The hooks are set by now, so a gadget without a record still has its type and functions;
    // display, control and tracking each return early on the null typedata.
    if (s == nullptr) {
        return 0;
    }
    s->minimum = init->min;
    s->maximum = init->max;
    s->step = init->step;
    s->value = init->init_val;
    s->trackheight = init->base_height;
    s->trackwidth = init->base_width;
    s->knobheight = init->mark_height;
    s->knobwidth = init->mark_width;
    // A track 8 wide with a knob 20 wide gives 20, and the display then insets the track by (20 -
    // 8) / 2 = 6 to centre it.
    s->width = uint16_t(std::max(int16_t(s->trackwidth), int16_t(s->knobwidth)));
    s->height = uint16_t(std::max(int16_t(s->trackheight), int16_t(s->knobheight)));
    s->extra = reinterpret_cast<t_GadgetDisplay>(init->words[3]);
    // Along the slider the gadget is as long as its track, and TrackSliderGadget scales the drag
    // by that length. The vertical flag must be set before this point.
    g->width = Vertical(g) ? s->width : s->trackwidth;
    g->height = Vertical(g) ? s->trackheight : s->height;
    return 0;
}

void DisplaySliderGadget(t_Window *w, t_gadget *g)
{
    T_SLIDER *s = SliderOf(g);
    if (s == nullptr) {
        return;
    }
    const T_WINCOLOURS &c = Scheme();
    const int16_t x = g->screen.x, y = g->screen.y;
    if (Vertical(g)) {
        DrawFillBox(int16_t(x + (s->width - s->trackwidth) / 2), y, s->trackwidth, s->trackheight, c.SYSTEM_AREA);
    } else {
        DrawFillBox(x, int16_t(y + (s->height - s->trackheight) / 2), s->trackwidth, s->trackheight, c.SYSTEM_AREA);
    }
    // Stored before the extra display runs, so that function can draw relative to the knob just
    // placed.
    KnobAt(g, s, &s->knobx, &s->knoby);
    DrawFillBox(s->knobx, s->knoby, s->knobwidth, s->knobheight,
                (g->flags & GADGET_FLAGS_CURRENT) != 0 ? c.WORK_AREA : c.SYSTEM_AREA);
    if (s->extra != nullptr) {
        s->extra(w, g);
    }
}

uint32_t ControlSliderGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_SLIDER *s = SliderOf(g);
    if (s == nullptr) {
        return 0;
    }
    // Keys leave before the press handling, so they start neither the tracking nor the repeat
    // timer.
    if (IsGadgetKey(m)) {
        return SliderKey(w, g, s, m);
    }
    // A press does not return here: it goes on to the test below that chooses between paging and
    // dragging. It is reported before that test changes the value.
    if (m->type == ACT_LMOUSE_DOWN) {
        g->flags |= GADGET_FLAGS_CURRENT;
        StartGadgetTrack<TrackSliderGadget>(w, g);
        PlayGadgetSample(g, kPressSample);
        ReportGadgetEvent(w, g, m);
    } else if (m->type == ACT_LMOUSE_UP) {
        g->flags &= ~GADGET_FLAGS_CURRENT;
        StopGadgetTrack(w);
        ReportGadgetEvent(w, g, m);
        return 1;
    }
    // Restarted with the press, so the first repeat waits for KEY_DELAY and the later ones for
    // KEY_REPEAT.
    InitRepeatTimer(&s->repeat, _IntBase.prefs.KEY_DELAY, _IntBase.prefs.KEY_REPEAT);
    s->state = 0;
    const Along a = AlongOf(g, s, m->x, m->y);
    // With the knob at 46 and 10 long, a pointer at 45 pages down, 46 to 56 drags and 57 pages up.
    // The first page is made here; the tracking makes the repeats.
    if (a.p < a.k) {
        Step(s, -s->step);
        s->state = SLIDER_PAGING_DOWN;
    } else if (a.p <= a.k + a.size) {
        s->state = SLIDER_DRAGGING;
    } else {
        Step(s, s->step);
        s->state = SLIDER_PAGING_UP;
    }
    return 1;
}

void TrackSliderGadget(t_Window *w, t_gadget *g)
{
    T_SLIDER *s = SliderOf(g);
    if (s == nullptr) {
        return;
    }
    const bool keys = (g->flags & GADGET_FLAGS_FROM_KEYBOARD) != 0;
    // The state is tested first, so the timer is not polled during a drag.
    if ((s->state & (SLIDER_PAGING_DOWN | SLIDER_PAGING_UP)) != 0 && CheckRepeatTimer(&s->repeat)) {
        const Along a = AlongOf(g, s, w->mousex, w->mousey);
        const bool down = (s->state & SLIDER_PAGING_DOWN) != 0;
        // The knob is measured again for each repeat, and paging pauses once its near edge has
        // reached or passed the pointer. The state stays set, so moving the pointer further on
        // resumes it.
        if (down ? (a.k > a.p || keys) : (a.k < a.p || keys)) {
            Step(s, down ? -s->step : s->step);
            SendWindowMessage(w, g->itemcode, ACT_LMOUSE_UP, g);
        }
    }
    if ((s->state & SLIDER_DRAGGING) == 0) {
        return;
    }
    const bool vertical = Vertical(g);
    const int32_t length = vertical ? g->height : g->width;
    // Clamping keeps the value in range while the pointer is dragged past either end.
    const int32_t d = std::clamp((vertical ? w->mousey - g->screen.y : w->mousex - g->screen.x), 0, length);
    const int64_t range = int64_t(s->maximum) - s->minimum;
    // For -50..50 over a length of 200, a pointer at 150 gives -50 + 100 * 150 / 200 = 25, and the
    // full length gives exactly the maximum. The product needs the 64-bit range.
    s->value = length != 0 ? int32_t(s->minimum + range * d / length) : s->minimum;
    // Sent on every tracked frame of the drag, whether or not the value changed.
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0) {
        PlayGadgetSample(g, kDragSample);
        SendWindowMessage(w, g->itemcode, ACT_LMOUSE_DOWN, g);
    }
}

// ---- vu-meters ----------------------------------------------------------------------------------

uintptr_t InitVuMeterGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->itemcode = 0;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_VU_16]);
    auto *v = static_cast<T_VUMETER *>(AllocMemC(sizeof(T_VUMETER)));
    g->typedata = v;
    g->display = DisplayVuMeter;
    g->type = init->type;
    g->remove = RemoveGadgetData;
    if (v == nullptr) {
        return 0;
    }
    v->data = init->data;
    v->refresh = reinterpret_cast<t_VuMeterRefresh>(init->words[2]);
    v->extra = reinterpret_cast<t_GadgetDisplay>(init->words[3]);
    v->minimum = init->min;
    v->maximum = init->max;
    // With a refresh function, values stays null until that function sets it; the display draws no
    // bars while it is null.
    v->values = v->refresh == nullptr ? init->data : nullptr;
    v->flags = init->flags;
    // At least one bar, since the count divides the width just below.
    v->count = std::max<uint32_t>(init->vu_word, 1);
    // Too narrow a box draws no bars rather than bars of a wrapped width.
    const int32_t count = int32_t(v->count);
    // A box 100 wide with 10 bars gives (100 - 10 - 2) / 10 = 8 pixels a bar. With a one-pixel gap
    // each bar takes 9, so left is (100 - 90) / 2 = 5.
    const int32_t bar = (int32_t(g->width) - count - 2) / count;
    v->barwidth = uint16_t(std::max(bar, 0));
    v->left = uint16_t(std::max<int32_t>((g->width - (v->barwidth + 1) * count) / 2, 0));
    v->colour = init->vu_long;
    return 0;
}

void DisplayVuMeter(t_Window *w, t_gadget *g)
{
    T_VUMETER *v = MeterOf(g);
    if (v == nullptr) {
        return;
    }
    if (v->refresh != nullptr) {
        v->refresh(v, g);
    }
    if (v->extra != nullptr) {
        v->extra(w, g);
    }
    const T_WINCOLOURS &c = Scheme();
    const int16_t x = g->screen.x, y = g->screen.y, width = int16_t(g->width), h = int16_t(g->height);
    // The caption lies below the box, outside the gadget's own clip: it is printed under the
    // window's.
    const T_RECT current = _WindowClips.current;
    int16_t box[4];
    GetClip(box);
    const T_RECT &area = _WindowClips.window;
    ClipInsideWindow(area.x1, area.y1, area.x2, area.y2);
    SetConsoleColour(c.WORK_TEXT);
    SetConsoleXY(int16_t(x + width / 2 - GetStringWidth(GadgetLabel(g)) / 2), int16_t(y + h + 1));
    Print("%s", GadgetLabel(g));
    // Both the clip record and the drawing clip go back before the border and bars, which belong
    // under the gadget's own clip.
    _WindowClips.current = current;
    SetClip(box[0], box[1], box[2], box[3]);
    DrawInverseWorkBorder(x, y, width, h, c.EDGE_HI, c.EDGE_LO);
    const int64_t range = int64_t(v->maximum) - v->minimum;
    // The caption and border are already drawn by now; an empty range must stop here because it
    // divides below.
    if (v->values == nullptr || v->count == 0 || v->barwidth == 0 || range == 0) {
        return;
    }
    for (uint32_t i = 0; i < v->count; i++) {
        const int64_t value = std::max<int64_t>(std::min<int64_t>(MeterValue(g, v, i), v->maximum), v->minimum);
        // In a box 42 high with range 0..100, a value of 50 gives 50 * 40 / 100 = 20 pixels,
        // starting 21 below the top and ending just above the bottom border row. Values outside
        // the range were clamped to no bar or a full one.
        const int32_t b = int32_t((value - v->minimum) * (h - 2) / range);
        if (b > 0) {
            DrawRectangle(int16_t(x + v->left + int32_t(i) * (v->barwidth + 1)), int16_t(y + h - 1 - b),
                          int16_t(v->barwidth), int16_t(b), v->colour);
        }
    }
}
