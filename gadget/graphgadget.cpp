// The graph gadget: its record and bars, the column caches, the zooms and the limits of
// the scroll position and the vertical offset.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "exec/memory.h"
#include "gadget/graphgadgetinternal.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "limner/font.h"

namespace {

constexpr uint32_t kBarFlags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG;
constexpr uint32_t kVerticalBarFlags = GADGET_FLAGS_VERTICAL | GADGET_FLAGS_REPORT_DRAG | GADGET_FLAGS_FIXED_THUMB;
constexpr uint16_t kBarAction = 0x70;
constexpr int32_t kZoomBarMaximum = 16384;
constexpr int16_t kBarSize = 15;          // pixels of the bars as made
constexpr int16_t kZoomBarWidth = 30;     // pixels

void MakeBar(t_gadget *bar, int16_t x, int16_t y, uint16_t w, uint16_t h, int32_t position, int32_t maximum,
             uint32_t flags)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_SCROLLBAR;
    init.x = x, init.y = y, init.base_width = w, init.base_height = h;
    init.init_val = position;
    init.max = maximum;
    init.flags = flags;
    init.action = kBarAction;
    SetupScrollBar(bar, &init, nullptr);
    bar->width = w, bar->height = h;
    bar->screen = {x, y, int16_t(w), int16_t(h)};
}

void FreeBar(t_gadget *bar)
{
    // Only typedata is memory of its own; the bar itself is a member of the graph's record and
    // goes with it.
    FreeMemSafe(bar->typedata);
    bar->typedata = nullptr;
}

T_GRAPH_COLUMN *NewColumns(uint32_t n)
{
    return static_cast<T_GRAPH_COLUMN *>(AllocMemC(n * uint32_t(sizeof(T_GRAPH_COLUMN))));
}

// The owner's data need not be aligned.
template <typename T>
T Unaligned(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// The plot's width as the zooms see it, before the display's two frame pixels.
int32_t ZoomWidth(t_gadget *g)
{
    return int32_t(g->width) - GetGraphGadget(g)->left;
}

}  // namespace

// ---- shared helpers ------------------------------------------------------------------------

uint32_t GraphPower(int32_t position)
{
    // The clamp keeps the shift defined and the result positive as an int32_t: position -3 gives
    // 1, 4 gives 16, 40 gives 2 to the power 30.
    return 1u << std::clamp(position, 0, 30);
}

uint32_t GraphElementSize(uint32_t type)
{
    switch (type) {
    case GRAPH_ELEMENT_U8:
    case GRAPH_ELEMENT_S8:
        return 1;
    case GRAPH_ELEMENT_U16:
    case GRAPH_ELEMENT_S16:
        return 2;
    default:
        return 4;
    }
}

uint32_t GraphValueCount(uint32_t size, uint32_t stride, uint32_t type)
{
    const uint32_t element = GraphElementSize(type);
    // The last value must fit whole, but not its full stride: 10 bytes of 16-bit values at stride
    // 4 give (10 - 2) / 4 + 1 = 3, at bytes 0, 4 and 8. A stride of 0 counts as 1 to avoid
    // dividing by zero.
    return size < element ? 0 : (size - element) / std::max(stride, 1u) + 1;
}

int32_t GraphSelectable(const T_GRAPH_GADGET *r)
{
    if (IsSpectrum(r)) {
        return int32_t(r->spectrumlength / 2);
    }
    // Value indices such as selstart are signed, so the count is capped at INT32_MAX.
    return int32_t(std::min<uint32_t>(GraphValueCount(r->size, GraphStride(r), r->type), INT32_MAX));
}

uint32_t GraphStride(const T_GRAPH_GADGET *r)
{
    // A stride of 0 means packed values, one element apart.
    return r->stride != 0 ? r->stride : GraphElementSize(r->type);
}

T_GRAPH_REGIONS GraphRegions(t_gadget *g)
{
    const T_GRAPH_GADGET *r = GetGraphGadget(g);
    const int16_t x = g->screen.x, y = g->screen.y, w = int16_t(g->width), h = int16_t(g->height);
    const int16_t l = r->left, b = int16_t(r->bottom), fh = int16_t(GetActiveFontHeight());
    // In order: the plot, the scale below it and the scale on its left. The scale below stops one
    // line of text short of the gadget's bottom edge, so its height depends on the font active at
    // the call.
    return {{int16_t(x + l), y, int16_t(w - l), int16_t(h - b)},
            {int16_t(x + l), int16_t(y + h - b), int16_t(w - l), int16_t(b - fh)},
            {x, y, l, int16_t(h - b)}};
}

int32_t GraphPlotX(t_gadget *g)
{
    return g->screen.x + 1 + GetGraphGadget(g)->left;
}

int32_t GraphPlotWidth(t_gadget *g)
{
    const T_GRAPH_GADGET *r = GetGraphGadget(g);
    // A second scale takes as many pixels on the right as the first does on the left: a width of
    // 400 with left 40 gives a plot of 358, or 318 with the second scale.
    const int32_t right = r->secondscale != 0.0f ? r->left : 0;
    return std::max(0, int32_t(g->width) - 2 - r->left - right);
}

bool GrowGraphColumns(T_GRAPH_GADGET *r, uint32_t n)
{
    if (n <= r->capacity) {
        return true;
    }
    // The capacity is kept in 16 bits, so a larger count cannot be recorded.
    if (n > UINT16_MAX) {
        return false;
    }
    // All new caches are allocated before the record is touched, so a failure part way frees them
    // and leaves the old caches and capacity in use. Curves without a cache are passed over.
    T_GRAPH_COLUMN *grown[GRAPH_GADGET_CURVES] = {};
    for (uint32_t i = 0; i < GRAPH_GADGET_CURVES; i++) {
        if (r->columns[i] != nullptr && (grown[i] = NewColumns(n)) == nullptr) {
            for (T_GRAPH_COLUMN *c : grown) {
                FreeMemSafe(c);
            }
            return false;
        }
    }
    for (uint32_t i = 0; i < GRAPH_GADGET_CURVES; i++) {
        if (r->columns[i] != nullptr) {
            std::memcpy(grown[i], r->columns[i], r->capacity * sizeof(T_GRAPH_COLUMN));
            FreeMem(r->columns[i], 0);
            r->columns[i] = grown[i];
        }
    }
    // Set only after the loop, which still needs the old capacity as the number of columns to
    // copy.
    r->capacity = uint16_t(n);
    return true;
}

// ---- the type -------------------------------------------------------------------------------

uintptr_t InitGraphGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    g->flags = init->flags;
    g->userdata = init->user_data;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_GRAPH]);
    g->display = DisplayGraphGadget;
    g->type = init->type;
    g->remove = RemoveGraphGadget;
    g->control = ControlGraphGadget;
    auto *r = static_cast<T_GRAPH_GADGET *>(AllocMemC(sizeof(T_GRAPH_GADGET)));
    // Stored before the test, so a failed allocation leaves typedata null, on which
    // RemoveGraphGadget and SetGraphCurveCount return at once.
    g->typedata = r;
    if (r == nullptr) {
        return 0;
    }
    const T_WINCOLOURS &c = Scheme();
    r->state = GRAPHG_REBUILD;
    r->capacity = ScreenMaxX;
    // Only the first curve gets a cache here; SetGraphCurveCount makes those of the others.
    r->columns[0] = NewColumns(r->capacity);
    r->background = c.WORK_AREA;
    r->curvecolours[0] = c.WORK_TEXT;
    r->selectionback = c.WORK_TEXT;
    r->selectioncurve = c.WORK_AREA;
    r->scaleback = c.SYSTEM_AREA;
    r->timetext = 0xff0000ff;
    r->grid = 0xff804040;
    r->minimum = init->min;
    r->maximum = init->max;
    r->zoom = uint32_t(init->init_val);
    r->data[0] = init->data;
    r->size = uint32_t(init->words[0]);
    r->type = uint32_t(init->words[1]);
    r->refresh = reinterpret_cast<t_GraphGadgetRefresh>(init->words[2]);
    r->extra = reinterpret_cast<t_GadgetDisplay>(init->words[3]);
    r->stride = uint32_t(init->step);
    r->factor = 1;
    r->spectrumlength = GRAPH_SPECTRUM_LENGTH;
    r->selstart = r->selend = -1;
    r->cursor = r->anchor = r->dragend = -1;
    r->timescale = 1.0f;
    r->valuescale = 100.0f;
    r->secondscale = 0.0f;
    r->curves = 1;
    const int16_t x = init->x, y = init->y, w = int16_t(init->base_width), h = int16_t(init->base_height);
    const int16_t tw = int16_t(GetStringWidth("-90") + 4);
    // Held at 0 because a gadget narrower than tw + 70 would give a negative width, which wraps to
    // a huge one in uint16_t. With a width of 300 and tw 30 the bar is 200 wide.
    MakeBar(&r->hbar, int16_t(x + tw), int16_t(y + h - kBarSize), uint16_t(std::max(0, w - tw - 70)), kBarSize, 0, 1,
            kBarFlags);
    MakeBar(&r->zoombar, int16_t(x + w - kZoomBarWidth), int16_t(y + h - kBarSize), kZoomBarWidth, kBarSize, 0,
            kZoomBarMaximum, kBarFlags);
    MakeBar(&r->vbar, x, int16_t(y + h - 2 * kBarSize), kZoomBarWidth, 2 * kBarSize, GRAPH_VZOOM_STEPS,
            GRAPH_VZOOM_STEPS, kVerticalBarFlags);
    return 0;
}

void RemoveGraphGadget(t_Window *w, t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    if (r == nullptr) {
        return;
    }
    // Nothing may track the gadget or its bars once the record is gone.
    if (w != nullptr && (w->trackdata == g || w->trackdata == &r->hbar || w->trackdata == &r->zoombar ||
                         w->trackdata == &r->vbar)) {
        StopGadgetTrack(w);
        UnLockMouseImage();
    }
    for (T_GRAPH_COLUMN *&c : r->columns) {
        FreeMemSafe(c);
        c = nullptr;
    }
    FreeBar(&r->hbar);
    FreeBar(&r->zoombar);
    FreeBar(&r->vbar);
    FreeGraphAnalysis(r);
    // The record goes last, since the caches, the bars and the analysis are all reached through
    // it.
    FreeMem(r, sizeof(T_GRAPH_GADGET));
    // A second call then finds no record and returns.
    g->typedata = nullptr;
}

void SetGraphCurveCount(t_gadget *g, uint16_t n)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    if (r == nullptr) {
        return;
    }
    // Larger counts are cut to the size of the arrays. The first n caches are replaced and lose
    // their columns, hence the rebuild; caches from n upwards stay allocated until the gadget is
    // removed or a later call replaces them.
    n = uint16_t(std::min<uint32_t>(n, GRAPH_GADGET_CURVES));
    // Caches already grown past the screen keep their width, so every cache holds the capacity.
    r->capacity = std::max<uint16_t>(r->capacity, ScreenMaxX);
    for (uint16_t i = 0; i < n; i++) {
        FreeMemSafe(r->columns[i]);
        // Made at the full capacity because GrowGraphColumns copies that many columns out of each
        // cache.
        r->columns[i] = NewColumns(r->capacity);
    }
    r->curves = int16_t(n);
    r->state |= GRAPHG_REBUILD;
}

int32_t ReadGraphSample(uint32_t type, const void *p)
{
    const auto *b = static_cast<const uint8_t *>(p);
    switch (type) {
    case GRAPH_ELEMENT_U8:
        return b[0];
    case GRAPH_ELEMENT_S8:
        return int8_t(b[0]);
    case GRAPH_ELEMENT_U16:
        return Unaligned<uint16_t>(b);
    case GRAPH_ELEMENT_S16:
        return Unaligned<int16_t>(b);
    case GRAPH_ELEMENT_U32:
    case GRAPH_ELEMENT_S32:
        return Unaligned<int32_t>(b);
    case GRAPH_ELEMENT_FLOAT: {
        const float v = Unaligned<float>(b);
        // Out of range and NaN have no integer: held to the range, NaN as 0.
        return std::isnan(v) ? 0 : int32_t(std::clamp<double>(v, INT32_MIN, INT32_MAX));
    }
    default:
        return 0;
    }
}

uint16_t GetGraphLabelWidth(t_gadget *g)
{
    if ((g->flags & GADGET_FLAGS_TYPE_BIT) == 0) {
        return 0;
    }
    if ((g->extraflags & GRAPH_EXTRA_DB_LABELS) != 0) {
        return uint16_t(GetStringWidth("-90") + 3);
    }
    const T_GRAPH_GADGET *r = GetGraphGadget(g);
    char text[128];
    // Measures a sample label with the unit appended; snprintf cuts a unit too long for the
    // buffer.
    std::snprintf(text, sizeof(text), "0.00%s", r != nullptr && r->valueunit != nullptr ? r->valueunit : "");
    return uint16_t(GetStringWidth(text) + 2 + 3);
}

uint32_t ComputeGraphZoom(t_gadget *g, uint32_t total)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const bool spectrum = IsSpectrum(r);
    const uint64_t w = uint64_t(std::max(0, ZoomWidth(g)));
    // For samples both sides of the test below are bytes, so total is too; for a spectrum they are
    // values, two to a column step.
    const uint64_t per = spectrum ? 2 : GraphStride(r);
    const uint64_t limit = spectrum ? r->spectrumlength : r->size;
    const uint64_t t = std::min<uint64_t>(total, limit);
    const uint32_t z = GraphPower(GraphBarPosition(&r->zoombar));
    // 128 bits: a wide stride times a high zoom bar passes 64.
    if (static_cast<unsigned __int128>(w) * z * per <= t) {
        return z;
    }
    const uint64_t q = w * per != 0 ? t / (w * per) : 0;
    // Moves the bar to the first power of two past the fit: in the same example position 10 gives
    // q = 64 and a new position of 7. A q of 0 has no logarithm and takes position 1. The 0
    // returned means all data fitted.
    SetGraphBarPosition(&r->zoombar, q == 0 ? 1 : int32_t(std::log2(double(q)) + 1));
    return 0;
}

void ZoomInGraph(t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const int32_t w = ZoomWidth(g) - 2;
    if (r->selstart < 0 || r->selend < r->selstart || w <= 0) {
        return;
    }
    // A selection from 1000 to 9000 over 400 columns gives 20 values per column. One shorter than
    // the plot gives 1, so the divisions below never meet 0.
    const uint32_t zoom = uint32_t(std::max(1, (r->selend - r->selstart) / w));
    r->zoom = zoom;
    SetGraphBarPosition(&r->hbar, r->selstart / int32_t(zoom));
    // Adding 0.99 before truncating rounds up between powers of two but keeps exact ones: 20 gives
    // position 5, 16 gives 4. The plot keeps the exact 20 in zoom; only the bar is rounded.
    SetGraphBarPosition(&r->zoombar, int32_t(std::log2(double(zoom)) + 0.99));
    r->state |= GRAPHG_REBUILD;
    r->savedscroll = uint32_t(GraphBarPosition(&r->hbar));
    r->savedzoom = zoom;
}

void ZoomOutGraph(t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    // The bar moves first because ComputeGraphZoom reads its position. A step past the data makes
    // that call set the bar back to the fit and return 0.
    SetGraphBarPosition(&r->zoombar, GraphBarPosition(&r->zoombar) + 1);
    const uint32_t zoom = ComputeGraphZoom(g, r->size);
    r->state |= GRAPHG_REBUILD;
    r->zoom = r->savedzoom = zoom;
}

void ZoomExtendGraph(t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    // Must be read before the next line resets the bar. savedzoom is left as it was.
    r->savedscroll = uint32_t(GraphBarPosition(&r->hbar));
    SetGraphBarPosition(&r->hbar, 0);
    SetGraphBarPosition(&r->zoombar, GRAPH_ZOOM_ALL);
    r->zoom = ComputeGraphZoom(g, r->size);
    r->state |= GRAPHG_REBUILD;
}

void ClampGraphScroll(t_gadget *g)
{
    T_SCROLLBAR *s = GraphBar(&GetGraphGadget(g)->hbar);
    if (s != nullptr) {
        // The last position still shows a full page: a maximum of 300 with a page of 100 stops at
        // 200. A page larger than the maximum leaves only 0.
        s->position = int32_t(std::clamp<int64_t>(s->position, 0, std::max<int64_t>(0, int64_t(s->maximum) - s->page)));
    }
}

void ClampGraphOffset(t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const int64_t factor = std::max<uint32_t>(r->factor, 1);
    // The factor shrinks the visible range, and the offset may move by what is left over: a
    // minimum of -32768 at factor 4 gives -32768 + 8192 = -24576. At factor 1 both limits are 0
    // and nothing pans.
    const int64_t low = int64_t(r->minimum) - r->minimum / factor;
    int64_t high = int64_t(r->maximum) - r->maximum / factor;
    // Types below GRAPH_ELEMENT_S8 are the unsigned ones.
    if (high > 0 && (r->type < GRAPH_ELEMENT_S8 || r->mode == GRAPHG_MODE_SPECTRUM)) {
        high = 0;
    }
    // std::clamp needs its limits in order, and a positive minimum can put low above high: 100 at
    // factor 2 gives 50 against a high of 0, so the upper limit is raised to low.
    r->offset = int32_t(std::clamp<int64_t>(std::clamp<int64_t>(r->offset, low, std::max(low, high)), INT32_MIN, INT32_MAX));
}
