// The graph gadget's control: the plot, the two scale strips and the three bars, and the
// tracking of a selection, a pan along the time scale and a pan of the value scale.
#include <algorithm>
#include <cmath>
#include "gadget/graphgadgetinternal.h"
#include "gadget/simpletrack.h"

namespace {

// Turns mouse messages over the graph into changes of its selection, scroll, zoom and offset, all
// kept in the record that the display reads on its next frame. A press in the plot or on a scale
// strip installs a tracking function on the window, which applies mouse movement until the
// release; a double click there acts at once. What those regions do not take goes to the bars and
// then to ReportGadgetEvent. Changes that need new column caches set GRAPHG_REBUILD or
// GRAPHG_BAR_MOVED, and the display does the work.
constexpr int32_t kEdgeStep = 10;   // columns the selection scrolls past an edge, per frame
constexpr int32_t kPanStep = 20;    // columns or pixels a pan moves past an edge, per frame

bool In(const T_RPOS &r, int32_t x, int32_t y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

bool LeftPress(const T_MOUSE_MSG *m)
{
    return m->type == ACT_LMOUSE_DOWN;
}

bool LeftDouble(const T_MOUSE_MSG *m)
{
    return m->type == ACT_LMOUSE_DBL;
}

// GADGET_FLAGS_CURRENT marks the graph as holding the button: ControlGraphGadget tests it on a
// left release to stop the tracking and unlock the pointer image.
void Grab(t_Window *w, t_gadget *g, void (*track)(t_Window *, void *))
{
    g->flags |= GADGET_FLAGS_CURRENT;
    w->track = track;
    w->trackdata = g;
}

uint32_t Plot(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const int64_t zoom = std::max<uint32_t>(r->zoomused, 1);
    if (LeftPress(m)) {
        const int64_t column = std::max(0, m->x - GraphPlotX(g));
        const int64_t at = (int64_t(r->first) + column) * zoom;
        // first counts columns, so it is added before the zoom multiplies: first 10, column 20 and
        // zoom 4 give value 120, held to the selectable values.
        r->anchor = r->cursor = r->dragend = int32_t(std::min<int64_t>(at, GraphSelectable(r)));
        // A negative selstart means no selection; one exists again once TrackGraphSelection has
        // run.
        r->selstart = r->selend = -1;
        Grab(w, g, TrackGadgetThunk<TrackGraphSelection>);
        return 1;
    }
    r->selstart = int32_t(std::min<int64_t>(zoom * r->first, INT32_MAX));
    // A double click selects what the plot spans: with first 10, zoom 4 and 300 columns, values 40
    // to 1240.
    r->selend = int32_t(std::min<int64_t>((int64_t(GraphPlotWidth(g)) + r->first) * zoom, INT32_MAX));
    return 1;
}

uint32_t TimeScale(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    if (LeftPress(m)) {
        Grab(w, g, TrackGadgetThunk<TrackGraphPan>);
        r->state |= GRAPHG_REBUILD;
        SetMouseImage(GRAPH_POINTER_SCALE);
        LockMouseImage();
        return 1;
    }
    // Zoom 0 stands for fitting everything. Leaving a fixed zoom saves the scroll, and the next
    // double click restores it with the zoom position last saved in Bars.
    if (r->zoom != 0) {
        r->savedscroll = uint32_t(GraphBarPosition(&r->hbar));
        SetGraphBarPosition(&r->hbar, 0);
        SetGraphBarPosition(&r->zoombar, GRAPH_ZOOM_ALL);
    } else {
        SetGraphBarPosition(&r->hbar, int32_t(r->savedscroll));
        SetGraphBarPosition(&r->zoombar, int32_t(r->savedzoom));
    }
    r->zoom = ComputeGraphZoom(g, r->size);
    r->state |= GRAPHG_REBUILD;
    return 1;
}

uint32_t ValueScale(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    if (LeftPress(m)) {
        Grab(w, g, TrackGadgetThunk<TrackGraphVerticalPan>);
        SetMouseImage(GRAPH_POINTER_SCALE);
        LockMouseImage();
        r->state |= GRAPHG_REBUILD;
        return 1;
    }
    int32_t position = GRAPH_VZOOM_STEPS;
    if (r->factor == 1 && r->peak > 0) {
        const double ratio = (double(r->maximum) - r->minimum) / r->peak;
        // For a span of 65535 and a peak of 4096, log2 of the ratio is just under 4, less 0.5 and
        // truncated gives 3, so the position is 3 and the display magnifies by 8. When already
        // magnified, or without a peak, the position returns to 6, which is factor 1.
        position = GRAPH_VZOOM_STEPS - int32_t(std::log2(ratio) - 0.5);
    }
    SetGraphBarPosition(&r->vbar, std::clamp(position, 0, GRAPH_VZOOM_STEPS));
    r->state |= GRAPHG_REBUILD;
    return 1;
}

bool OnBar(t_gadget *g, t_gadget *bar, const T_MOUSE_MSG *m)
{
    return (g->flags & GADGET_FLAGS_TYPE_BIT) != 0 && GraphBar(bar) != nullptr && In(bar->screen, m->x, m->y);
}

bool Current(const t_gadget *bar)
{
    return (bar->flags & GADGET_FLAGS_CURRENT) != 0;
}

// A left release goes to the bar that holds the button, and the checks go on.
void Release(t_Window *w, t_gadget *bar, T_MOUSE_MSG *m)
{
    if (m->type == ACT_LMOUSE_UP && Current(bar)) {
        ScrollBarControl(w, bar, m);
    }
}

// 1 when a bar took the message; 0 to go on.
uint32_t Bars(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    // This bar takes only presses and double clicks here, while the other two take whatever
    // message arrives over them.
    if ((LeftPress(m) || LeftDouble(m)) && OnBar(g, &r->hbar, m)) {
        ScrollBarControl(w, &r->hbar, m);
        // This flag makes the display rebuild its columns without running the spectrum analysis
        // again, as GRAPHG_REBUILD would.
        r->state |= GRAPHG_BAR_MOVED;
        return 1;
    }
    Release(w, &r->hbar, m);
    if (OnBar(g, &r->zoombar, m)) {
        ScrollBarControl(w, &r->zoombar, m);
        r->zoom = ComputeGraphZoom(g, r->size);
        ClampGraphScroll(g);
        r->savedzoom = uint32_t(GraphBarPosition(&r->zoombar));
        r->state |= GRAPHG_REBUILD;
        return 1;
    }
    Release(w, &r->zoombar, m);
    if (OnBar(g, &r->vbar, m)) {
        ScrollBarControl(w, &r->vbar, m);
        ClampGraphOffset(g);
        r->state |= GRAPHG_REBUILD;
        return 1;
    }
    Release(w, &r->vbar, m);
    return 0;
}

// The horizontal bar's position held to 0 .. maximum - page.
void LimitScroll(t_gadget *g, int64_t position)
{
    // Callers add steps in 64 bits, so the sum is cut to the 32-bit range before the bar's own
    // limits apply.
    SetGraphBarPosition(&GetGraphGadget(g)->hbar, int32_t(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX)));
    ClampGraphScroll(g);
}

int16_t MouseDelta(int axis)
{
    int16_t d[2] = {0, 0};
    GetMouseRelativeXY(d);
    return d[axis];
}

}  // namespace

uint32_t ControlGraphGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    // Keys are not the graph's: the handler moves the focus with them.
    if (r == nullptr || IsGadgetKey(m)) {
        return 0;
    }
    // The display leaves this flag set, so columns are rebuilt on each frame until the next
    // message that is not a key.
    r->state &= ~GRAPHG_BAR_MOVED;
    const T_GRAPH_REGIONS at = GraphRegions(g);
    const bool named = LeftPress(m) || LeftDouble(m);
    if (named && In(at.plot, m->x, m->y)) {
        return Plot(w, g, m);
    }
    if (named && In(at.timescale, m->x, m->y)) {
        return TimeScale(w, g, m);
    }
    if (named && In(at.valuescale, m->x, m->y)) {
        return ValueScale(w, g, m);
    }
    const bool release = m->type == ACT_LMOUSE_UP;
    if (release && (g->flags & GADGET_FLAGS_CURRENT) != 0) {
        StopGadgetTrack(w);
        g->flags &= ~GADGET_FLAGS_CURRENT;
        UnLockMouseImage();
    }
    if (Bars(w, g, m) != 0) {
        return 1;
    }
    if (release) {
        // A release outside the box ends here and is not reported as an event.
        if (!In(g->screen, m->x, m->y)) {
            return 1;
        }
        StopGadgetTrack(w);
    }
    ReportGadgetEvent(w, g, m);
    return 1;
}

void TrackGraphSelection(t_Window *w, t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const T_GRAPH_REGIONS at = GraphRegions(g);
    int32_t dx = MouseDelta(0);
    int64_t position = GraphBarPosition(&r->hbar);
    if (w->mousex < at.plot.x) {
        // The end of the selection moves with the scroll, so dx takes the same step as the
        // position.
        dx -= kEdgeStep, position -= kEdgeStep;
        r->state |= GRAPHG_REBUILD;
    } else if (w->mousex >= g->screen.x + int32_t(g->width)) {
        dx += kEdgeStep, position += kEdgeStep;
        r->state |= GRAPHG_REBUILD;
    }
    LimitScroll(g, position);
    // Mouse movement is in columns and dragend in values: 3 pixels at zoom 4 move it by 12.
    const int64_t end = int64_t(r->dragend) + int64_t(dx) * std::max<uint32_t>(r->zoomused, 1);
    r->dragend = int32_t(std::clamp<int64_t>(end, 0, GraphSelectable(r)));
    // The anchor stays where the press was, so ordering the two ends lets the drag run either way.
    r->selstart = std::min(r->dragend, r->anchor);
    r->selend = std::max(r->dragend, r->anchor);
}

void TrackGraphPan(t_Window *w, t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const T_GRAPH_REGIONS at = GraphRegions(g);
    int64_t position = GraphBarPosition(&r->hbar);
    if (w->mousex < at.plot.x) {
        position += kPanStep;
    } else if (w->mousex >= g->screen.x + int32_t(g->width)) {
        position -= kPanStep;
    } else {
        // Subtracting makes the curve follow the mouse, one column per pixel.
        position -= MouseDelta(0);
    }
    LimitScroll(g, position);
    r->state |= GRAPHG_REBUILD;
}

void TrackGraphVerticalPan(t_Window *w, t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const int64_t pixels = (int64_t(g->height) - r->bottom) * std::max<uint32_t>(r->factor, 1);
    // u is the value range of one pixel: a span of 65535 over 170 pixels gives 385, and at factor
    // 8 only 48, so the curve keeps pace with the mouse at either magnification.
    const int64_t u = pixels > 0 ? (int64_t(r->maximum) - r->minimum) / pixels : 0;
    int64_t offset = r->offset;
    if (w->mousey < g->screen.y) {
        offset += kPanStep * u;
    } else if (w->mousey >= g->screen.y + int32_t(g->height)) {
        offset -= kPanStep * u;
    } else {
        // Screen y grows downwards and a larger offset lifts the curve, hence the minus.
        offset -= MouseDelta(1) * u;
    }
    r->offset = int32_t(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
    ClampGraphOffset(g);
    r->state |= GRAPHG_REBUILD;
}

void SetGraphPointerImage(t_Window *w, t_gadget *g)
{
    const T_GRAPH_REGIONS at = GraphRegions(g);
    // With 0 the mouse image is left as it is, as over the bars.
    g->pointer = 0;
    if (In(at.plot, w->mousex, w->mousey)) {
        g->pointer = GRAPH_POINTER_PLOT;
    } else if (In(at.timescale, w->mousex, w->mousey) || In(at.valuescale, w->mousex, w->mousey)) {
        g->pointer = GRAPH_POINTER_SCALE;
    }
    if (g->pointer != 0) {
        SetMouseImage(g->pointer);
    }
}
