// Graphs drawn: the curve with its scale, the bar meter and the grid of a whole list.
// Sums run in 64 bits so that wide ranges cannot overflow; coordinates are then held to
// the 16-bit screen range.
#include <algorithm>
#include "gadget/drawhelpers.h"
#include "intuition/graph.h"
#include "intuition/graphinternal.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kOverRange = 0xFF0000FF;
constexpr int32_t kScaleWidth = 50;     // pixels right of the plot
constexpr int32_t kCellHeight = 32;     // pixels of a bar meter's cell
constexpr int32_t kUnitText = 64;       // bytes a unit text takes

int16_t S16(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

const T_WINCOLOURS &Colours()
{
    return _IntBase.prefs.colours;
}

uint32_t Opaque(const T_RGBA &c, float divisor)
{
    return FloatsToRGB(c.r / divisor, c.g / divisor, c.b / divisor) | kBlack;
}

// The scale's labels at steps + 1 levels on the right of the plot.
void DrawScale(T_GRAPH *g, const T_RPOS &r, int32_t pw, int64_t range)
{
    const int32_t fh = GetActiveFontHeight();
    // One step for every three font heights: a plot 200 high with a font of 10 gets 200 / 30 = 6
    // steps, so seven levels. Both max calls keep a divisor from being 0.
    const int32_t steps = std::max(1, r.h / std::max(1, 3 * fh));
    const int32_t bottom = r.y + r.h;
    bool printed = false;
    int64_t last = 0;
    for (int32_t i = 0; i <= steps; i++) {
        const int32_t ly = bottom - r.h * i / steps;
        DrawRectangle(r.x, S16(ly), S16(pw), 1, kBlack);
        // The bottom label stands above its line and the top one hangs below, so that they do not
        // stick out at the ends; the others are centred.
        const int32_t ty = i == 0 ? ly - fh : i == steps ? ly : ly - fh / 2;
        SetConsoleXY(S16(r.x + pw), S16(ty));
        const int64_t value = g->minimum + range * i / steps;
        // Integer steps repeat on a narrow range: 3 over 6 steps yields 0, 0, 1, 1, 2, 2, 3. The
        // flag is needed because last starts at 0, which may be the true first value.
        if (printed && value == last) {
            continue;
        }
        char text[kUnitText];
        Print("%s", g->unit(uint32_t(value), text));
        printed = true;
        last = value;
    }
}

}  // namespace

void DisplayGraph(T_GRAPH *g, T_RPOS *rect, uint32_t mode)
{
    const bool active = g->value != nullptr;
    // Recorded before the early returns, so the rectangle is remembered even when nothing is
    // drawn.
    g->last = *rect;
    if (g->maximum == 0 && g->minimum == 0) {
        return;
    }
    const T_RPOS r = *rect;
    const int32_t bottom = r.y + r.h;
    int32_t pw = r.w;
    bool scale = false;
    if (r.w > 80) {
        pw = r.w - kScaleWidth, scale = true;
    }
    if (r.h < 40) {
        pw = r.w, scale = false;
    }
    if (active) {
        DrawRectangle(r.x, r.y, S16(pw), S16(r.h - 1), Colours().SYSTEM_BACK);
        SetConsoleColour(Colours().SYSTEM_TEXT);
    }
    // A fixed range of no width has no scale to map onto.
    const int64_t range = int64_t(g->maximum) - g->minimum;
    if (range == 0) {
        return;
    }
    if (active && scale) {
        DrawScale(g, r, pw, range);
    }
    // The row of value 0, where filled areas end: with bottom 200, height 100 and a range from -50
    // to 50 it is 200 + 100 * -50 / 100 = 150.
    const int64_t y0 = bottom + int64_t(r.h) * g->minimum / range;
    const uint32_t c = Opaque(g->colour, active ? 1.0f : 3.0f);
    T_RBUFFER *ring = g->history;
    const int32_t m = ring != nullptr ? int32_t(ring->count & 0xFFFF) : 0;
    // The write index is the slot to be overwritten next, which holds the oldest entry, so the
    // walk runs from old to new. The modulo keeps the start within the ring.
    uint32_t at = ring != nullptr && ring->count != 0 ? ring->write % ring->count : 0;
    const auto Height = [&](int64_t v) { return S16(bottom - (v - g->minimum) * r.h / range); };
    for (int32_t i = 0; i + 1 < m; i++) {
        const uint32_t next = RBufferNextFrom(ring, at);
        int64_t a = GraphEntry(ring, at), b = GraphEntry(ring, next);
        // Tested before the values are cut to the maximum; afterwards the test could no longer
        // succeed.
        const uint32_t colour = a > g->maximum || b > g->maximum ? kOverRange : c;
        a = std::min<int64_t>(a, g->maximum);
        b = std::min<int64_t>(b, g->maximum);
        const int16_t xa = S16(r.x + int64_t(pw) * i / m), xb = S16(r.x + int64_t(pw) * (i + 1) / m);
        const int16_t ya = Height(a), yb = Height(b);
        if ((mode & GRAPH_MODE_FILLED) != 0) {
            // Two triangles fill the area down to the row of 0. Their right edge lies one pixel
            // past xb, where the next segment begins, so neighbours overlap. The black line comes
            // last to stay on top.
            const int16_t xe = S16(xb + 1), base = S16(y0);
            DrawTriangle(xe, yb, xa, ya, xa, base, colour);
            DrawTriangle(xe, yb, xa, base, xe, base, colour);
            DrawLine(xa, ya, xb, yb, kBlack);
        } else {
            DrawLine(xa, ya, xb, yb, colour);
        }
        at = next;
    }
}

void DisplayGraphBar(T_GRAPH *g, T_RPOS *rect, uint32_t mode, uint32_t n)
{
    const bool active = g->value != nullptr;
    g->last = *rect;
    const int64_t value = (mode & GRAPH_MODE_AVERAGE) != 0 ? int64_t(GetGraphAverage(g, n)) : NewestGraphEntry(g);
    const T_RPOS r = *rect;
    const int32_t bw = r.w > 64 ? r.w - 32 : r.w;
    // One tick for every 64 pixels: a width of 300 gives a bar of 268 and 4 steps, with ticks at
    // 67, 134, 201 and 268. With 0 steps the loop does not run.
    const int32_t steps = bw / 64;
    uint32_t c = Opaque(g->colour, 2.0f);
    if (active) {
        DrawRectangle(r.x, r.y, S16(bw), S16(r.h - 1), Colours().SYSTEM_BACK);
        SetConsoleColour(Colours().SYSTEM_TEXT);
        for (int32_t i = 1; i <= steps; i++) {
            const int16_t tx = S16(r.x + bw * i / steps);
            // A black and white pair, opaque: a zero alpha would blend the ticks away.
            DrawLine(tx, S16(r.y + 10), tx, S16(r.y + 32), 0xFF000000u);
            DrawLine(S16(tx + 1), S16(r.y + 10), S16(tx + 1), S16(r.y + 32), 0xFFFFFFFFu);
            char text[kUnitText];
            DecimalUnit(uint32_t(int64_t(g->maximum) * i / steps), text);
            SetConsoleXY(S16(tx - GetStringWidth(text) / 2), r.y);
            Print("%s", text);
        }
        c = Opaque(g->colour, 1.0f);
    }
    if (g->maximum != 0) {
        const int64_t length = bw * value / g->maximum;
        DrawFillBox(r.x, S16(r.y + 16), uint16_t(std::clamp<int64_t>(length, 0, INT16_MAX)), 14, c);
        if (g->peak != 0) {
            DrawFillBox(S16(r.x + int64_t(bw) * g->peak / g->maximum - 4), S16(r.y + 16), 4, 14, c);
        }
    }
    DrawOutLineBox(r.x, r.y, S16(r.w - 1), S16(r.h - 1), c);
    // Changes the caller's rectangle but not g->last, copied earlier: RefreshGraphList places the
    // caption from the cell after this call, so a bar's caption stands 8 pixels lower than a
    // curve's.
    rect->y = S16(rect->y + 8);
}

void RefreshGraphList(t_Window *window, t_List *graphs, uint32_t mode, void (*)(T_GRAPH *), t_GraphCaption caption,
                      uint32_t n)
{
    const int32_t count = int32_t(CountListEntries(graphs));
    if (count == 0) {
        return;
    }
    const T_RPOS &u = window->user;
    ClipWindow(u.x, u.y, S16(u.x + u.w), S16(u.y + u.h));
    _FontBase.active = _IntBase.prefs.GADGET_FONT;
    int32_t rows = count, columns = 1;
    // Cells that do not fit into one column spill into more: 7 graphs at 32 pixels in a height of
    // 100 give 3 rows and, rounded up, 3 columns.
    if (kCellHeight * count > u.h) {
        rows = std::max(1, u.h / kCellHeight);
        columns = std::max(1, (count + rows - 1) / rows);
    }
    const int32_t cellh = (mode & GRAPH_MODE_CURVES) != 0 ? u.h / rows : kCellHeight;
    const int32_t cellw = u.w / columns;
    if (cellh < 4 || cellw < 4) {
        return;
    }
    SetConsoleColour(Colours().WORK_TEXT);
    int32_t k = 0, column = 0;
    // The list ends at a node without successor, which is a sentinel and no graph. The cast needs
    // the node to be the first thing in a T_GRAPH.
    for (t_Node *node = graphs->head; node->succ != nullptr; node = node->succ) {
        auto *g = reinterpret_cast<T_GRAPH *>(node);
        T_RPOS cell = {S16(u.x + column * cellw + 1), S16(u.y + k * cellh + 1), S16(cellw), S16(cellh)};
        if ((mode & GRAPH_MODE_CURVES) != 0) {
            DisplayGraph(g, &cell, mode);
        } else {
            DisplayGraphBar(g, &cell, mode, n);
        }
        SetConsoleXY(cell.x, S16(cell.y + 8));
        // Bar cells, 32 high, never pass this test, so their captions get the full width; larger
        // curve cells leave out the scale's 50 pixels.
        const int32_t width = cellw > 80 && cellh > 40 ? cellw - kScaleWidth : cellw;
        if (caption != nullptr) {
            caption(window, g, uint16_t(width));
        }
        if (++k == rows) {
            k = 0, column++;
        }
    }
}
