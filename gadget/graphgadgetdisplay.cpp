// The graph gadget's display: the trigger, the spectrum's view, the plot's geometry and
// background, the column caches and the curves. The scales and bars are graphgadgetscales.cpp's.
#include <algorithm>
#include <cmath>
#include "gadget/graphgadgetinternal.h"
#include "gadget/graphgadgetscales.h"
#include "gadget/simpletrack.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Draws one frame of the graph from the owner's data or from a spectrum. Each frame runs the
// refresh callback, analyses if asked, builds a View of the values, lays out the plot into a
// T_GRAPH_FRAME, then draws background, scales and curves in that order. The curves come from
// per-column maximum and minimum caches in the record, which are refilled only when GRAPHG_REBUILD
// or GRAPHG_BAR_MOVED is set. Margins, zoomused, first and factor are stored in the record on the
// way, where the mouse control and the scales read them.
constexpr int32_t kDbFloor = 0;          // the -90 dB level of a spectrum in decibels
constexpr int32_t kFullScale = 32767;
constexpr uint32_t kCursorColour = 0xFF000000u;   // black, opaque: a zero alpha would hide it

// Where the frame reads its values from: the owner's memory, or the spectrum's copies.
struct View {
    // Null for a curve without values. In a spectrum mode these point into the spectrum array of
    // the same View, so a copied View would still read the original's.
    const uint8_t *data[GRAPH_GADGET_CURVES];
    // stride and size are in bytes, count is in values.
    uint32_t type, stride, size, count;
    int16_t spectrum[GRAPH_GADGET_CURVES][GRAPH_SPECTRUM_LENGTH];
};

// The range test relies on the signed types standing together in the enumeration, with the float
// type last.
bool IsSigned(uint32_t type)
{
    return type >= GRAPH_ELEMENT_S8 && type <= GRAPH_ELEMENT_FLOAT;
}

// Nothing is checked here: index must be below v.count and the curve's data must not be null.
int32_t ValueAt(const View &v, uint32_t curve, uint32_t index)
{
    return ReadGraphSample(v.type, v.data[curve] + size_t(index) * v.stride);
}

// The byte offset of the first crossing of zero in the first curve, or 0.
uint32_t TriggerOffset(const T_GRAPH_GADGET *r, const View &v)
{
    if ((r->state & GRAPHG_TRIGGER) == 0) {
        return 0;
    }
    const bool falling = (r->state & GRAPHG_FALLING) != 0;
    for (uint32_t i = 1; i < v.count; i++) {
        const int32_t before = ValueAt(v, 0, i - 1), now = ValueAt(v, 0, i);
        // The earlier value must lie strictly on the far side of zero, so -1, 0, 0, 1 triggers a
        // rising edge at the first 0 only, and a flat run of zeros does not.
        if (falling ? before > 0 && now <= 0 : before < 0 && now >= 0) {
            return i * v.stride;
        }
    }
    return 0;
}

// A level s as 20 log10(s / 32767) mapped so that -90 dB gives 0 and 0 dB full scale.
int16_t Decibels(int16_t s)
{
    if (s <= 0) {
        return kDbFloor;
    }
    // Full scale gives 32767. A tenth of it, -20 dB, has a logarithm of -1 and gives about 25485.
    // A level of 1 falls slightly below -90 dB and is held to 0.
    const double d = std::log10(double(s) / kFullScale) * 65534.0 / 9.0 + kFullScale;
    return int16_t(std::clamp(d, double(kDbFloor), double(kFullScale)));
}

void MakeView(const T_GRAPH_GADGET *r, const t_gadget *g, View &v)
{
    v.type = r->type;
    v.stride = GraphStride(r);
    v.size = r->size;
    for (uint32_t i = 0; i < GRAPH_GADGET_CURVES; i++) {
        v.data[i] = static_cast<const uint8_t *>(r->data[i]);
    }
    v.count = GraphValueCount(v.size, v.stride, v.type);
    if (!IsSpectrum(r)) {
        return;
    }
    const uint32_t n = std::min<uint32_t>(r->spectrumlength, GRAPH_SPECTRUM_LENGTH);
    // Spectrum values are read as 16-bit whatever type the record names, so the count is taken
    // again for that size.
    v.count = GraphValueCount(v.size, v.stride, GRAPH_ELEMENT_S16);
    if (r->analysissize != 0) {
        // The analysed spectrum stands for the first curve.
        std::fill(v.data, v.data + GRAPH_GADGET_CURVES, nullptr);
        v.data[0] = reinterpret_cast<const uint8_t *>(r->spectrum);
        v.stride = 2;
        v.count = v.data[0] != nullptr ? GRAPH_SPECTRUM_LENGTH : 0;
    }
    const bool db = (g->extraflags & GRAPH_EXTRA_DB_SPECTRUM) != 0;
    for (uint32_t c = 0; c < GRAPH_GADGET_CURVES; c++) {
        int16_t *out = v.spectrum[c];
        // Entries past n or past the data keep this zero.
        std::fill(out, out + GRAPH_SPECTRUM_LENGTH, int16_t(0));
        for (uint32_t i = 0; v.data[c] != nullptr && i < n && i < v.count; i++) {
            const auto s = int16_t(ReadGraphSample(GRAPH_ELEMENT_S16, v.data[c] + size_t(i) * v.stride));
            out[i] = db ? Decibels(s) : s;
        }
        v.data[c] = v.data[c] != nullptr ? reinterpret_cast<const uint8_t *>(out) : nullptr;
    }
    // As an unsigned type the spectrum is mapped from 0 at the bottom edge, without a negative
    // half.
    v.type = GRAPH_ELEMENT_U16;
    v.stride = 2;
    // n bytes at stride 2 are n / 2 values, so the plot shows the first half of the spectrum: 256
    // values for n = 512.
    v.size = n;
    v.count = n / 2;
}

// Heights above the plot's bottom edge.
struct Mapping {
    int64_t offset, factor, low, range, height;
    // With offset 0, factor 1, low -32768, range 65535 and height 200, value 0 maps to height 100
    // and 32767 to 200. At factor 2, value 8192 maps to 150. The range must not be 0, which
    // DisplayGraphGadget checks beforehand; the clamp keeps strongly magnified values within 16
    // bits.
    int16_t operator()(int32_t v) const
    {
        const int64_t h = ((v + offset) * factor - low) * height / range;
        return int16_t(std::clamp<int64_t>(h, INT16_MIN, INT16_MAX));
    }
};

void Rebuild(T_GRAPH_GADGET *r, const View &v, const Mapping &map, int32_t columns)
{
    const bool analysed = r->analysissize != 0;
    // With an analysis, peak and peakindex come from AnalyseGraph and must survive; otherwise they
    // are found here, over the shown columns of the curves.
    if (!analysed) {
        r->peak = 0;
        r->peakindex = 0;
    }
    const uint64_t zoom = r->zoomused;
    for (int32_t curve = 0; curve < r->curves; curve++) {
        T_GRAPH_COLUMN *out = r->columns[curve];
        if (out == nullptr || v.data[curve] == nullptr) {
            continue;
        }
        for (int32_t c = 0; c < columns; c++) {
            // 64 bits, since a column number times the zoom can exceed 32.
            const uint64_t start = (uint64_t(r->first) + c) * zoom;
            int32_t hi = INT32_MIN, lo = INT32_MAX;
            for (uint64_t i = start; i < start + zoom && i < v.count; i++) {
                const int32_t value = ValueAt(v, uint32_t(curve), uint32_t(i));
                // Widened first, because the absolute value of INT32_MIN does not fit in 32 bits.
                const int64_t magnitude = std::abs(int64_t(value));
                if (!analysed && magnitude > r->peak) {
                    r->peak = int32_t(std::min<int64_t>(magnitude, INT32_MAX));
                    r->peakindex = int32_t(i);
                }
                hi = std::max(hi, value);
                lo = std::min(lo, value);
            }
            out[c] = hi < lo ? T_GRAPH_COLUMN{0, 0} : T_GRAPH_COLUMN{map(hi), map(lo)};
        }
    }
    r->built = uint32_t(columns);
}

void DrawCurves(T_GRAPH_GADGET *r, const T_GRAPH_FRAME &f)
{
    // The plot may have gained columns since the last rebuild; only those filled then are drawn.
    const int32_t shown = std::min<int32_t>(f.columns, int32_t(r->built));
    for (int32_t curve = 0; curve < r->curves; curve++) {
        const T_GRAPH_COLUMN *col = r->columns[curve];
        if (col == nullptr || r->data[curve] == nullptr) {
            continue;
        }
        for (int32_t c = 0; c < shown; c++) {
            int32_t hi = col[c].maximum, lo = col[c].minimum;
            if (c > 0) {
                // Stretching a column to meet its neighbour closes gaps: after a column of 10 to
                // 20, one of 30 to 35 is drawn from 20 to 35.
                hi = std::max<int32_t>(hi, col[c - 1].minimum);
                lo = std::min<int32_t>(lo, col[c - 1].maximum);
            }
            const int32_t top = f.bottom - hi, bottom = f.bottom - lo;
            if ((top < f.top && bottom < f.top) || (top > f.bottom && bottom > f.bottom)) {
                continue;
            }
            const bool selected = c >= f.selfirst && c < f.selend;
            const uint32_t colour = selected ? r->selectioncurve : r->curvecolours[curve];
            const int16_t x = int16_t(f.plotx + c);
            // The ends are cut just outside the plot, which keeps them within 16 bits and leaves
            // the rest to the clip rectangle. The added 1 puts the end of a flat column below its
            // start.
            DrawLine(x, int16_t(std::max(top, f.top - 1)), x, int16_t(std::min(bottom, f.bottom + 1) + 1), colour);
        }
    }
}

// An empty or reversed span draws nothing, so callers may pass ends that have crossed.
void Fill(const T_GRAPH_FRAME &f, int32_t c0, int32_t c1, uint32_t colour)
{
    if (c1 > c0) {
        DrawRectangle(int16_t(f.plotx + c0), f.top, int16_t(c1 - c0), int16_t(f.bottom - f.top), colour);
    }
}

// Columns holding data get the background, those past the data the empty colour.
void FillData(const T_GRAPH_GADGET *r, const T_GRAPH_FRAME &f, int32_t c0, int32_t c1)
{
    // With data in 80 columns, a span of 0 to 100 is split at 80; a span starting at 90 gets only
    // the empty colour.
    Fill(f, c0, std::min(c1, f.columns), r->background);
    Fill(f, std::max(c0, f.columns), c1, Scheme().MENU_TEXTAPPLICATIONBACK);
}

void DrawBackground(const T_GRAPH_GADGET *r, const T_GRAPH_FRAME &f)
{
    if (r->selstart < 0) {
        FillData(r, f, 0, f.width);
    } else {
        FillData(r, f, 0, f.selfirst);
        Fill(f, f.selfirst, f.selend, r->selectionback);
        FillData(r, f, f.selend, f.width);
    }
    // The cursor is a value index; it becomes a column of the current view and is drawn only when
    // that lies in the plot.
    const int64_t cursor = r->cursor / int64_t(f.zoom) - r->first;
    if (r->cursor >= 0 && cursor >= 0 && cursor <= f.width) {
        const auto x = int16_t(f.plotx + cursor);
        DrawLine(x, f.top, x, f.bottom, kCursorColour);
    }
}

int32_t SelectionColumn(const T_GRAPH_GADGET *r, const T_GRAPH_FRAME &f, int32_t index)
{
    // An end scrolled out of view sticks to the nearer edge, so a selection wholly outside gets no
    // width.
    return int32_t(std::clamp<int64_t>(index / int64_t(f.zoom) - int64_t(r->first), 0, f.width));
}

// The geometry of step 5; false when there is no plot to draw in.
bool Lay(t_gadget *g, T_GRAPH_GADGET *r, const View &v, uint32_t trigger, T_GRAPH_FRAME &f)
{
    const int32_t x = g->screen.x, y = g->screen.y, h = g->height;
    const bool scales = (g->flags & GADGET_FLAGS_TYPE_BIT) != 0;
    const int32_t fh = GetActiveFontHeight();
    // The margins go into the record before GraphPlotWidth is asked, and the regions for mouse
    // hits depend on them too.
    r->left = int16_t(GetGraphLabelWidth(g));
    // Room for two lines of text, the time labels and below them the bars.
    r->bottom = uint16_t(scales ? 2 * fh + 3 : 0);
    f.plotx = x + 1 + r->left;
    f.width = GraphPlotWidth(g);
    f.top = y + 1;
    f.bottom = y + h - 1 - r->bottom;
    f.height = scales ? h - 3 - r->bottom : h - 2;
    if (f.width <= 0 || f.height <= 0) {
        return false;
    }
    // The caches were made as wide as the screen at creation: a wider plot grows them,
    // or is drawn as wide as they are.
    if (!GrowGraphColumns(r, uint32_t(f.width))) {
        f.width = r->capacity;
    }
    if (r->zoom != 0) {
        r->zoomused = r->zoom;
    } else {
        const uint64_t per = uint64_t(f.width) * v.stride;
        // Rounded up so that all values fit: 4000 bytes at stride 2 in 300 columns give 4599 / 600
        // = 7 values per column. The zoom bar is then moved to match.
        r->zoomused = uint32_t(std::max<uint64_t>(1, (v.size + per - 1) / per));
        SetGraphBarPosition(&r->zoombar, int32_t(std::log2(double(r->zoomused)) + 1));
    }
    f.zoom = r->zoomused;
    // The trigger is a byte offset and turns into columns: 1200 bytes at zoom 4 and stride 2 are
    // 150, to which the scroll is added.
    r->first = uint32_t(trigger / (uint64_t(f.zoom) * v.stride) + uint32_t(std::max(0, GraphBarPosition(&r->hbar))));
    // Only columns with a full set of values count: 2000 values at zoom 7 give 285. Scrolling past
    // the data gives 0.
    f.columns = int32_t(std::clamp<int64_t>(int64_t(v.count / f.zoom) - r->first, 0, f.width));
    f.selfirst = r->selstart >= 0 ? SelectionColumn(r, f, r->selstart) : 0;
    f.selend = r->selstart >= 0 ? SelectionColumn(r, f, r->selend) : 0;
    f.fontheight = fh;
    f.signedtype = IsSigned(v.type);
    f.bytes = v.size;
    f.stride = v.stride;
    return true;
}

// The unsigned types count from 0 up to the maximum.
Mapping MappingOf(const T_GRAPH_GADGET *r, bool signedtype, int32_t height = 0)
{
    // Limits of -32768 and 32767 become 0 and 32767 for an unsigned type, so it uses the whole
    // height. The default height of 0 serves callers that want only the range.
    int64_t low = r->minimum, range = int64_t(r->maximum) - r->minimum;
    if (!signedtype && low < 0) {
        low = 0, range = r->maximum;
    }
    return {r->offset, r->factor, low, range, height};
}

}  // namespace

void DisplayGraphGadget(t_Window *w, t_gadget *g)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    if (r == nullptr) {
        return;
    }
    if (r->refresh != nullptr) {
        r->refresh(r);
    }
    // The analysis must precede MakeView, which copies the spectrum it fills.
    if (r->analysissize != 0 && (r->state & GRAPHG_REBUILD) != 0) {
        AnalyseGraph(r);
    }
    const T_WINCOLOURS &c = Scheme();
    static thread_local View v;
    if (r->data[0] != nullptr && r->size != 0) {
        MakeView(r, g, v);
    }
    // A range of no width cannot be mapped onto the plot: an empty box, as without data.
    if (r->data[0] == nullptr || r->size == 0 || MappingOf(r, IsSigned(v.type)).range == 0) {
        ClearScreen(c.SYSTEM_AREA);
        return;
    }
    SetGraphPointerImage(w, g);
    const uint16_t fh = GetActiveFontHeight();
    g->width = std::max<uint16_t>(g->width, uint16_t(std::max(0, r->left + 30)));
    g->height = std::max(g->height, fh);
    g->screen.w = int16_t(g->width), g->screen.h = int16_t(g->height);
    DrawInverseWorkBorder(g->screen.x, g->screen.y, g->screen.w, g->screen.h, c.EDGE_LO, c.EDGE_HI);
    const int32_t vpos = std::clamp(GraphBarPosition(&r->vbar), 0, GRAPH_VZOOM_STEPS);
    // Bar position 6 gives factor 1 and position 0 gives 64. It is set before the mapping and the
    // scales, which both use it.
    r->factor = 1u << (GRAPH_VZOOM_STEPS - vpos);
    const uint32_t trigger = TriggerOffset(r, v);
    T_GRAPH_FRAME f{};
    if (!Lay(g, r, v, trigger, f)) {
        r->state &= ~GRAPHG_REBUILD;
        return;
    }
    const Mapping map = MappingOf(r, f.signedtype, f.height);
    f.range = map.range;
    ClipInsideWindow(int16_t(f.plotx), int16_t(f.top), int16_t(f.plotx + f.width), int16_t(f.bottom));
    DrawBackground(r, f);
    ClipRposInsideWindow(&g->screen);
    if ((g->flags & GADGET_FLAGS_TYPE_BIT) != 0) {
        DrawGraphScales(w, g, f);
    }
    // One pixel wider and lower than for the background, and set again because the scales change
    // the clip rectangle.
    ClipInsideWindow(int16_t(f.plotx), int16_t(f.top), int16_t(f.plotx + f.width + 1), int16_t(f.bottom + 1));
    if ((r->state & (GRAPHG_REBUILD | GRAPHG_BAR_MOVED)) != 0) {
        Rebuild(r, v, map, f.columns);
    }
    DrawCurves(r, f);
    ClipRposInsideWindow(&g->screen);
    if (r->extra != nullptr) {
        // Runs last, so what the callback draws lies over the curves, clipped to the box.
        r->extra(w, g);
    }
    r->state &= ~GRAPHG_REBUILD;
}
