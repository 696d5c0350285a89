// The graph gadget's scales: the time or frequency scale below the plot with its ticks and
// grid, the value scale on the left with its levels (fractions or decibels) and the three
// bars laid out from the margins.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include "gadget/graphgadgetinternal.h"
#include "gadget/graphgadgetscales.h"
#include "gadget/simpletrack.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "sound/manager.h"

namespace {

// Draws everything around the curves, from the frame geometry the display has just laid out and
// the margins, offset and factor in the record. The time scale converts between columns and
// samples or hertz and spaces its ticks by the width of a label. The value scale repeats the
// arithmetic of the curves' mapping in pixels, so its levels stay beside the values they name when
// the plot is magnified or panned. The bars come last; placing them also sets the rectangles that
// the mouse control tests and the range of the horizontal scroll.
constexpr int32_t kDeviceFrequency = 0x1007;   // the sound device's output frequency, Hz
constexpr int32_t kDefaultFrequency = 44100;   // Hz, without a sound device
// Bounds the tick loop, whatever step and extent come out.
constexpr int32_t kMaxTicks = 4096;
constexpr uint32_t kZeroLine = 0xffff0000;
constexpr uint32_t kScaleLine = 0xFF000000u;   // black, opaque: a zero alpha would hide it
constexpr const char *kZoomWidthText = " 1:10000 ";
constexpr int16_t kZoomBarWidth = 30;          // pixels

// Building a std::string from a null pointer is undefined, so a missing unit becomes empty text.
std::string Unit(const char *unit)
{
    return unit != nullptr ? unit : "";
}

// "%1.2f" below 10, "%2.0f" from 10 on, "0" for 0.
std::string Fraction(double v)
{
    char text[64];
    if (v == 0.0) {
        return "0";
    }
    std::snprintf(text, sizeof(text), v < 10.0 ? "%1.2f" : "%2.0f", v);
    return text;
}

std::string Decibel(double v)
{
    char text[64];
    // Adding 0 turns -0 into 0: the top level reads " 0", not "-0".
    std::snprintf(text, sizeof(text), "%2.0f", v + 0.0);
    return text;
}

// The text is passed as an argument, so a percent sign in a unit or caption is not read as a
// format.
void PrintAt(int32_t x, int32_t y, const std::string &text)
{
    SetConsoleXY(int16_t(x), int16_t(y));
    Print("%s", text.c_str());
}

int32_t Width(const std::string &text)
{
    return GetStringWidth(text.c_str());
}

// A result of 0 or less counts as no device; the positive value returned is a divisor in
// DrawTimeScale.
int32_t Frequency()
{
    const int32_t f = _SoundManager.GetSoundDeviceInt(kDeviceFrequency);
    return f > 0 ? f : kDefaultFrequency;
}

// The tick step of the sample mode for v values across the labels' room.
int64_t SampleStep(int64_t v)
{
    if (v < 200) {
        return 100;
    }
    if (v >= 1000000) {
        return v;
    }
    int64_t step = 100;
    for (int64_t decade = 100; decade <= 100000; decade *= 10) {
        for (const int64_t m : {1, 2, 5}) {
            // The last match wins, leaving the largest of 100, 200, 500, 1000 and so on that does
            // not exceed v: 740 gives 500.
            if (m * decade <= v) {
                step = m * decade;
            }
        }
    }
    return step;
}

// A scale of 1 or more gives whole numbers, held to the unsigned range before the cast. With a
// scale of 0.25, t = 30 reads 7.50 and t = 1000 reads 250.
std::string TimeLabel(const T_GRAPH_GADGET *r, int64_t t)
{
    const double v = double(t) * r->timescale;
    std::string text;
    if (r->timescale >= 1.0f) {
        char buffer[64];
        text = DecimalUnit(uint32_t(std::clamp<double>(v, 0, UINT32_MAX)), buffer);
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), v < 10.0 ? "%1.2f" : "%2.0f", v);
        text = buffer;
    }
    return text + Unit(r->timeunit);
}

void DrawTimeScale(t_gadget *g, const T_GRAPH_FRAME &f)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const int32_t y = g->screen.y, w = g->width, h = g->height, fh = f.fontheight, p = f.plotx;
    const T_WINCOLOURS &c = Scheme();
    const int32_t across = w - 2 - r->left;
    DrawRectangle(int16_t(p), int16_t(f.bottom), int16_t(across), int16_t(fh + 2), r->scaleback);
    for (int32_t k = 0; k < 2; k++) {
        DrawLine(int16_t(p), int16_t(y + h - 1 - fh + k), int16_t(p + across), int16_t(y + h - 1 - fh + k), c.EDGE_HI);
    }
    SetConsoleColour(r->timetext);
    const bool spectrum = IsSpectrum(r);
    const int32_t frequency = spectrum ? Frequency() : 0;
    // s is the number of columns per unit of t. A spectrum of 1024 at 44100 Hz and zoom 2 gives
    // about 0.0116, so 1000 Hz lies 11.6 columns from the start; samples at stride 2 and zoom 4
    // give 0.25.
    const double s = spectrum ? double(r->spectrumlength) / (double(frequency) * f.zoom) : double(f.stride) / (2.0 * f.zoom);
    int64_t step = 1000, extent = frequency / 2;
    if (!spectrum) {
        const int64_t tw = GetStringWidth("100000");
        const int64_t values = int64_t(f.columns) * f.zoom;
        // Each label is allowed twice the width of "100000". With 600 columns, zoom 4 and a text
        // width of 50 there are 6 places for 2400 values, so 400 each and a step of 200.
        step = SampleStep(values / std::max<int64_t>(1, f.columns / std::max<int64_t>(1, 2 * tw)));
        extent = values;
    }
    // The scale's value at the left edge of the plot; first is in columns.
    const int64_t t0 = int64_t(r->first / s);
    int32_t lastend = p;
    // The loop below starts after t0, so the zero at an unscrolled left edge is printed here.
    if (r->first == 0) {
        const std::string zero = "0" + Unit(r->timeunit);
        PrintAt(p, f.bottom, zero);
        lastend = p + GetStringWidth("0");
    }
    const auto Column = [&](int64_t t) { return int32_t(std::clamp<double>(p + (t * s - r->first), INT16_MIN, INT16_MAX)); };
    // The first multiple of step beyond t0: 300 for t0 = 250 and step 100.
    int64_t t = (t0 / step + 1) * step;
    for (int32_t n = 0; t < t0 + extent && n < kMaxTicks; t += step, n++) {
        const int32_t col = Column(t);
        DrawLine(int16_t(col), int16_t(f.top), int16_t(col), int16_t(f.bottom), r->grid);
        const std::string label = TimeLabel(r, t);
        const int32_t half = Width(label) / 2;
        // Each tick draws its grid line, but its label only if it clears the previous one and ends
        // inside the plot.
        if (col - half - 2 > lastend && col - p + half < f.width) {
            PrintAt(col - half, f.bottom, label);
            lastend = col + half;
        }
    }
    // The closing label is rounded up to a whole step: t0 = 250, extent 1000 and step 100 give
    // 1300. It is set to end at its column.
    const int64_t end = (t0 + extent + step - 1) / step * step;
    const std::string label = TimeLabel(r, end);
    const int32_t col = Column(end);
    PrintAt(col - Width(label), f.bottom, label);
    if (r->timecaption != nullptr) {
        PrintAt(col - GetStringWidth(r->timecaption) - 5, f.bottom - fh - 2, r->timecaption);
    }
}

// The value scale's levels: how many, where zero lies, and each one's label.
struct Levels {
    int32_t count;                 // N divisions, N + 1 levels
    int32_t zero;                  // the zero level of a signed type, else 0
    bool signedtype;
};

// The label of level i and whether it is a number; value is what the second scale scales.
std::string LevelLabel(t_gadget *g, const Levels &l, int32_t i, bool *number, double *value)
{
    const T_GRAPH_GADGET *r = GetGraphGadget(g);
    const bool db = (g->extraflags & GRAPH_EXTRA_DB_LABELS) != 0;
    const bool dbspectrum = (g->extraflags & GRAPH_EXTRA_DB_SPECTRUM) != 0;
    const double n = l.count, z = l.zero;
    *number = true;
    if (db) {
        double v = 0.0;
        if (dbspectrum) {
            // With three divisions on an unsigned scale the levels read 0, -30, -60 and -90.
            v = l.signedtype && i > l.zero ? -(n - i) * 30.0 : -(i * 90.0 / n);
        } else if (l.signedtype ? i == l.zero : i == l.count) {
            *number = false;
            // The logarithm of zero has no value; number is false, so the caller leaves out the
            // second scale here.
            return "-inf";
        } else if (l.signedtype) {
            // The two halves mirror each other: with 8 divisions and zero at 4, levels 2 and 6 are
            // both half of full scale and read -6.
            v = i < l.zero ? 20.0 * std::log10((z - i) / z) : 20.0 * std::log10((i - n + z) / z);
        } else {
            v = 20.0 * std::log10((n - i) / n);
        }
        *value = v;
        return Decibel(v);
    }
    double fraction = 0.0;
    if (l.signedtype) {
        fraction = z != 0.0 ? (i - z) / z : 0.0;
    } else if (dbspectrum) {
        fraction = std::pow(10.0, -(i * 9.0 / n));
    } else {
        fraction = (n - i) / n;
    }
    *value = std::fabs(fraction);
    return Fraction(*value * r->valuescale) + Unit(r->valueunit);
}

void DrawValueScale(t_gadget *g, const T_GRAPH_FRAME &f)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const int32_t x = g->screen.x, y = g->screen.y, w = g->width, h = g->height, fh = f.fontheight, p = f.plotx;
    const int32_t lw = r->left;
    const T_WINCOLOURS &c = Scheme();
    DrawRectangle(int16_t(x + 1), int16_t(y + 1), int16_t(lw), int16_t(h - 2), r->scaleback);
    DrawLine(int16_t(p - 1), int16_t(y + 1), int16_t(p - 1), int16_t(y + h - 1), c.EDGE_LO);
    DrawLine(int16_t(p), int16_t(y + 1), int16_t(p), int16_t(y + h - 1), kScaleLine);
    const int64_t factor = r->factor, ph = f.height;
    // Divisions grow with the magnification, so about four stay in view on an unsigned scale at
    // any factor.
    int32_t n = int32_t(4 * factor);
    if (IsSpectrum(r) && (g->extraflags & GRAPH_EXTRA_DB_LABELS) != 0) {
        // Three divisions of 30 dB cover the 90 dB of an unmagnified spectrum.
        n--;
    }
    Levels l{n, 0, f.signedtype};
    const int64_t span = int64_t(r->maximum) - r->minimum;
    // Magnification works from the bottom for unsigned types: with height 200 and factor 2 the top
    // level lies 200 pixels higher and the last one stays at the bottom.
    int64_t base = -(factor - 1) * ph;
    if (f.signedtype) {
        l.count = 2 * n;
        // For limits of -32768 and 32767 and n = 4 this gives 4 of the 8 divisions, the middle
        // level.
        l.zero = int32_t(2.0 * n * r->maximum / double(span) + 0.5);
        base = ph * r->maximum / span;
    }
    const int64_t range = f.signedtype ? span : f.range;
    // The offset as pixels, by the same product of factor, height and range that moves the curves.
    const int64_t shift = range != 0 ? ph * factor * r->offset / range : 0;
    int32_t limit = y + 1 - r->bottom;
    for (int32_t i = 0; i <= l.count; i++) {
        const int64_t at = y + 2 + (i - l.zero) * ph * factor / l.count - shift + base;
        const int32_t level = int32_t(std::clamp<int64_t>(at, INT16_MIN, INT16_MAX));
        int32_t ly = level - 1 - fh / 2;
        // A label that would stick out slightly at the top is pulled inside, and the next branch
        // does the same at the bottom.
        if (ly < f.top && ly > f.top - fh) {
            ly = f.top;
        } else if (ly < f.bottom && ly > f.bottom - fh) {
            ly = f.bottom - fh - 1;
        }
        // Levels out of view, and those whose label would crowd the one above, are skipped with
        // their grid line.
        if (ly <= limit || ly + fh >= f.bottom) {
            continue;
        }
        limit = ly + fh / 2 + 4;
        if (i > 0 && i < l.count) {
            const uint32_t colour = f.signedtype && i == l.zero ? kZeroLine : r->grid;
            DrawLine(int16_t(p), int16_t(level), int16_t(p + f.columns), int16_t(level), colour);
        }
        bool number = false;
        double value = 0.0;
        const std::string label = LevelLabel(g, l, i, &number, &value);
        SetConsoleColour(r->curvecolours[0]);
        PrintAt(x + 1 + (lw - Width(label) - 2) / 2, ly, label);
        // The captions belong to level 0, so they disappear when panning or magnifying moves it
        // out of view.
        if (i == 0 && r->topleft != nullptr) {
            PrintAt(p + 2, ly, r->topleft);
        }
        if (i == 0 && r->topright != nullptr) {
            SetConsoleColour(r->curvecolours[1]);
            PrintAt(x + w - 1 - GetStringWidth(r->topright) - 8, ly, r->topright);
        }
        if (r->secondscale > 0.0f && number) {
            const bool db = (g->extraflags & GRAPH_EXTRA_DB_LABELS) != 0;
            const double scaled = value * r->secondscale;
            const std::string second = (db ? Decibel(scaled) : Fraction(scaled)) + Unit(r->secondunit);
            SetConsoleColour(r->curvecolours[1]);
            PrintAt(x + w - 1 - Width(second) - 2, ly, second);
        }
    }
}

void Place(t_gadget *bar, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // In a narrow box the width left over can be negative; 0 keeps it from wrapping to a huge
    // unsigned size.
    bar->width = uint16_t(std::max(0, w));
    bar->height = uint16_t(std::max(0, h));
    bar->screen = {int16_t(x), int16_t(y), int16_t(bar->width), int16_t(bar->height)};
}

void DrawBars(t_Window *window, t_gadget *g, const T_GRAPH_FRAME &f)
{
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    const int32_t x = g->screen.x, y = g->screen.y, w = g->width, h = g->height, fh = f.fontheight;
    ClipInsideWindow(int16_t(x + 1), int16_t(f.bottom), int16_t(x + w - 1), int16_t(y + h - 1));
    const int32_t zw = GetStringWidth(kZoomWidthText);
    Place(&r->hbar, x + r->left + 2, y + h - fh, w - r->left - 30 - zw, fh);
    if (T_SCROLLBAR *s = GraphBar(&r->hbar)) {
        const int64_t columns = f.bytes / (uint64_t(f.zoom) * f.stride);
        // The maximum is never below the page, so a graph that fits cannot scroll. 4000 bytes at
        // stride 2 and zoom 1 are 2000 columns, which in a box 320 wide leaves 1680 to scroll.
        s->maximum = int32_t(std::clamp<int64_t>(columns, w, INT32_MAX));
        s->page = uint16_t(w);
    }
    DrawRectangle(int16_t(f.plotx + r->hbar.width), int16_t(y + h - 1 - fh), int16_t(zw), int16_t(fh), r->background);
    SetConsoleColour(0);
    SetConsoleXY(int16_t(r->hbar.screen.x + r->hbar.width + 5), r->hbar.screen.y);
    Print("1:%u", f.zoom);
    Place(&r->zoombar, x + w - kZoomBarWidth, y + h - fh, kZoomBarWidth, fh);
    Place(&r->vbar, x, y + h - r->bottom, r->left, r->bottom);
    for (t_gadget *bar : {&r->hbar, &r->zoombar, &r->vbar}) {
        if (GraphBar(bar) != nullptr) {
            DisplayScrollBar(window, bar);
        }
    }
}

}  // namespace

void DrawGraphScales(t_Window *window, t_gadget *g, const T_GRAPH_FRAME &f)
{
    // The grid lines need the wide clip rectangle set by the display, so DrawBars, which narrows
    // it to the bottom strip, comes last.
    DrawTimeScale(g, f);
    DrawValueScale(g, f);
    DrawBars(window, g, f);
}
