// The graph gadget, with no sound device: its record and bars, the fitted zoom and the
// zooms, the selection dragged over the plot, the pans, the trigger, the decibel spectrum,
// the value scale's labels, the reading of every element type, the caches of a gadget
// wider than the screen, ranges of no width, and a frame with scales and a selection on
// llvmpipe against a golden image.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "gadget/graphgadget.h"
#include "geodex/geodex.h"
#include "gadget_fixture.h"
#include "intuition/input.h"

namespace {

using inttest::Recorded;

// Calls the graph gadget's display and control functions directly and checks the record they fill,
// the positions of its bars and the recorded drawing. Graph() makes a gadget over the shared
// sample bytes; Display() must run before a test reads the built columns or the zoom in use,
// because the rebuild happens there. Drags are replayed by setting the mouse reader's movement and
// calling the window's track function. The analysis tests add generated waves and look at the
// level and the spectrum, and the last fixture compares a rendered frame with a stored image.
constexpr uint32_t kGrid = 0xff804040;

class GraphGadgetTest : public gadgettest::GadgetTest {
protected:
    void SetUp() override
    {
        GadgetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Moved() writes the pointer's movement into this handler through Reader(), so the drag
        // tests can't run without it.
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        SetFontMode(0);   // texts queued, so that the recorder sees them
    }
    void TearDown() override
    {
        // The font mode is a global setting, so it is put back for the tests that follow.
        SetFontMode(1);
        GadgetTest::TearDown();
    }
    // A graph over the test's samples at (10, 10) of the user area.
    t_gadget *Graph(uint16_t w, uint16_t h, uint32_t type, uint32_t bytes, int32_t min, int32_t max,
                    uint32_t flags = 0, int32_t zoom = 0, int32_t stride = 2)
    {
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_GRAPH;
        // The gadget is given the vector's own address. Tests therefore fill samples first and
        // empty the handler before they fill it again.
        init.data = samples.data();
        // The size is in bytes, not values: 1000 16-bit samples are 2000. The stride is in bytes
        // as well, and a zoom of 0 asks for all data to be fitted.
        init.words[0] = bytes;
        init.words[1] = type;
        init.step = stride;
        init.init_val = zoom;
        init.min = min, init.max = max;
        init.flags = flags;
        init.item_code = 0x9010;
        t_gadget *g = Add("Graph", 10, 10, w, h, init);
        // The gadget's screen rectangle comes from this layout, and the tests aim their mouse
        // messages by it.
        Rebuild();
        return g;
    }
    // 16-bit samples (stored as bytes in pairs).
    void Samples16(const std::vector<int16_t> &v)
    {
        samples.assign(v.size() * 2, 0);
        std::memcpy(samples.data(), v.data(), samples.size());
    }
    std::vector<Recorded> Display(t_gadget *g)
    {
        // The display function runs inside a recorded frame, with the text buffer ready and
        // drawing clipped to the gadget; the recorder's list is the result.
        return RunFrameDrawing([&] {
            PrepareTextBuffer();
            ClipRposInsideWindow(&g->screen);
            DisplayGraphGadget(window, g);
        });
    }
    static T_MOUSEREAD_HANDLER *Reader()
    {
        return reinterpret_cast<T_MOUSEREAD_HANDLER *>(_IntBase.screens[0].mouseread);
    }
    // The pointer moved by (dx, dy) since the last frame, now at (x, y) of the screen.
    void Moved(int16_t dx, int16_t dy, int16_t x, int16_t y)
    {
        // Nothing happens until the test calls the track function, which is handed both the
        // movement since the last frame and the place now.
        Reader()->dx = dx, Reader()->dy = dy;
        window->mousex = x, window->mousey = y;
    }
    // One pixel of border and the left margin come before the first column. Without scales a
    // 300-pixel gadget has 298 columns.
    static int16_t PlotX(t_gadget *g) { return int16_t(g->screen.x + 1 + GetGraphGadget(g)->left); }
    // A mouse message at screen pixels.
    uint32_t At(t_gadget *g, uint16_t type, int16_t x, int16_t y)
    {
        T_MOUSE_MSG m = {x, y, 0, type};
        return ControlGraphGadget(window, g, &m);
    }
    static int32_t BarPosition(t_gadget *bar) { return static_cast<T_SCROLLBAR *>(bar->typedata)->position; }
    // Writes the field directly, with no message and no limit, so that a test can plant a position
    // no user could reach, such as 100000.
    static void SetBarPosition(t_gadget *bar, int32_t p) { static_cast<T_SCROLLBAR *>(bar->typedata)->position = p; }
    std::vector<uint8_t> samples;
};

TEST_F(GraphGadgetTest, InitFillsTheRecordAndItsBars)
{
    Samples16(std::vector<int16_t>(100, 0));
    t_gadget *g = Graph(300, 120, GRAPH_ELEMENT_S16, 200, -100, 100, 0, 0, 2);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, GADGET_TYPE_GRAPH) << "CreateObject returns the gadget";
    EXPECT_EQ(g->action, 0x70u);
    const T_GRAPH_GADGET *r = GetGraphGadget(g);
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    EXPECT_EQ(r->state, GRAPHG_REBUILD);
    EXPECT_EQ(r->background, c.WORK_AREA);
    EXPECT_EQ(r->curvecolours[0], c.WORK_TEXT);
    EXPECT_EQ(r->curvecolours[1], 0u);
    EXPECT_EQ(r->selectionback, c.WORK_TEXT);
    EXPECT_EQ(r->selectioncurve, c.WORK_AREA);
    EXPECT_EQ(r->scaleback, c.SYSTEM_AREA);
    EXPECT_EQ(r->timetext, 0xff0000ffu);
    EXPECT_EQ(r->grid, kGrid);
    EXPECT_EQ(r->capacity, ScreenMaxX);
    EXPECT_NE(r->columns[0], nullptr);
    // Just the first curve gets a column cache at creation; SetGraphCurveCount provides the
    // others.
    EXPECT_EQ(r->columns[1], nullptr);
    EXPECT_EQ(r->curves, 1);
    EXPECT_EQ(r->spectrumlength, 512u);
    EXPECT_EQ(r->size, 200u);
    EXPECT_EQ(r->stride, 2u);
    EXPECT_EQ(r->type, GRAPH_ELEMENT_S16);
    // -1 stands for no selection and, in anchor, for no drag begun; 0 would be a real value index.
    EXPECT_EQ(r->selstart, -1);
    EXPECT_EQ(r->anchor, -1);
    EXPECT_EQ(r->factor, 1u);
    EXPECT_EQ(r->valuescale, 100.0f);
    struct Bar { const t_gadget *bar; int32_t position, maximum; uint32_t flags; };
    // The vertical bar starts at its maximum of 6, which means no magnification: the factor is 1
    // << (6 - position), so each step up doubles it.
    for (const Bar &b : {Bar{&r->hbar, 0, 1, 0x408}, Bar{&r->zoombar, 0, 16384, 0x408}, Bar{&r->vbar, 6, 6, 0x8808}}) {
        const auto *s = static_cast<const T_SCROLLBAR *>(b.bar->typedata);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->position, b.position);
        EXPECT_EQ(s->maximum, b.maximum);
        EXPECT_EQ(b.bar->flags, b.flags);
        EXPECT_EQ(b.bar->action, 0x70u);
    }
}

TEST_F(GraphGadgetTest, AllDataIsFittedIntoThePlot)
{
    Samples16(std::vector<int16_t>(1000, 0));
    // Run without and with scales: the labels take room from the plot, but the fitted zoom must
    // come out the same.
    for (const uint32_t flags : {0u, uint32_t(GADGET_FLAGS_TYPE_BIT)}) {
        t_gadget *g = Graph(300, 120, GRAPH_ELEMENT_S16, 2000, -32768, 32767, flags);
        Display(g);
        const T_GRAPH_GADGET *r = GetGraphGadget(g);
        // The zoom grows in powers of two until the data fits: at 2 values a column 300 x 2 x 2 =
        // 1200 bytes is too little, at 4 it is 2400.
        EXPECT_EQ(r->zoomused, 4u) << "300 x 4 x 2 >= 2000, flags " << flags;
        EXPECT_EQ(BarPosition(&GetGraphGadget(g)->zoombar), 3) << "the zoom bar shows log2(4) + 1";
        EXPECT_EQ(r->built, 250u) << "1000 values at 4 a column";
        EXPECT_EQ(r->state & GRAPHG_REBUILD, 0u) << "the display clears the rebuild";
        EmptyAll();
    }
}

TEST_F(GraphGadgetTest, TheZoomsFollowTheZoomBar)
{
    Samples16(std::vector<int16_t>(10000, 0));
    // The buffer holds 10000 values but the gadget is told of 2000 bytes, so that the size can be
    // raised further down without reading past the samples.
    t_gadget *g = Graph(300, 120, GRAPH_ELEMENT_S16, 2000, -32768, 32767);
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    // Zooming out goes one position up, to 3, and the zoom is 1 << 3 = 8. A view of 300 x 8 x 2 =
    // 4800 bytes exceeds the 2000 there are, so the zoom becomes 0.
    SetBarPosition(&r->zoombar, 2);
    ZoomOutGraph(g);
    EXPECT_EQ(r->zoom, 0u) << "8 values a column run past 1000 values: all data fitted";
    // The quotient is 2000 / 600 = 3 in whole numbers; log2(3) is 1 when cut, plus 1 gives
    // position 2.
    EXPECT_EQ(BarPosition(&r->zoombar), 2) << "the bar set to fit: log2(2000 / 600) + 1";
    Display(g);
    EXPECT_EQ(r->zoomused, 4u);
    r->size = 20000;
    SetBarPosition(&r->zoombar, 2);
    ZoomOutGraph(g);
    EXPECT_EQ(r->zoom, 8u) << "10000 values take 8 a column";
    EXPECT_EQ(r->savedzoom, 8u);
    struct Case { int32_t bar; uint32_t total; uint32_t zoom; int32_t after; const char *why; };
    // Position p asks for 1 << p values a column and is kept while 300 x zoom x 2 bytes lie within
    // the total. For 16 that is 9600 of 20000; for 64 it is 38400, so the zoom is 0 and the bar is
    // set from q = 20000 / 600 = 33, log2 cut to 5, plus 1.
    const Case cases[] = {
        {3, 20000, 8, 3, "300 x 8 x 2 fits 20000 bytes"},
        {4, 20000, 16, 4, "so does 16"},
        {6, 20000, 0, 6, "64 does not: q = 33, the bar at log2(33) + 1"},
        {3, 100, 0, 1, "less than a value a column: q = 0 gives position 1"},
        {100000, 20000, 0, 6, "a wild position is no wider shift"},
    };
    for (const Case &c : cases) {
        SetBarPosition(&r->zoombar, c.bar);
        EXPECT_EQ(ComputeGraphZoom(g, c.total), c.zoom) << c.why;
        EXPECT_EQ(BarPosition(&r->zoombar), c.after) << c.why;
    }
    // A scroll position other than 0 shows that extending the view stores the old one in
    // savedscroll before it goes back to the start.
    SetBarPosition(&r->hbar, 7);
    ZoomExtendGraph(g);
    EXPECT_EQ(r->savedscroll, 7u);
    EXPECT_EQ(BarPosition(&r->hbar), 0);
    EXPECT_EQ(r->zoom, 0u) << "position 18 runs past the data";
    EXPECT_NE(r->state & GRAPHG_REBUILD, 0u);
}

TEST_F(GraphGadgetTest, TheBarsZoomScrollAndZoomVertically)
{
    Samples16(std::vector<int16_t>(8000, 100));
    t_gadget *g = Graph(300, 160, GRAPH_ELEMENT_S16, 16000, -32768, 32767, GADGET_FLAGS_TYPE_BIT, 1);
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    Display(g);
    // The bars get their rectangles in the display, so these are taken after it. The presses below
    // aim 2 or 3 pixels inside an end, where the arrows are.
    const T_RPOS z = r->zoombar.screen, v = r->vbar.screen, h = r->hbar.screen;
    SetBarPosition(&r->zoombar, 2);
    EXPECT_EQ(At(g, ACT_LMOUSE_DOWN, int16_t(z.x + z.w - 3), int16_t(z.y + 2)), 1u);
    EXPECT_EQ(BarPosition(&r->zoombar), 3) << "the zoom bar's right arrow";
    EXPECT_EQ(r->zoom, 8u) << "the zoom follows the bar";
    EXPECT_EQ(r->savedzoom, 3u);
    // Each press is paired with its release, which ends the bar's tracking before the next bar is
    // touched.
    At(g, ACT_LMOUSE_UP, int16_t(z.x + z.w - 3), int16_t(z.y + 2));
    EXPECT_EQ(At(g, ACT_LMOUSE_DOWN, int16_t(v.x + 2), int16_t(v.y + 2)), 1u);
    EXPECT_EQ(BarPosition(&r->vbar), 5) << "the vertical zoom bar's upper arrow";
    At(g, ACT_LMOUSE_UP, int16_t(v.x + 2), int16_t(v.y + 2));
    Display(g);
    // Position 5 gives 1 << (6 - 5) = 2. The display derives the factor from the bar, so the frame
    // has to come first.
    EXPECT_EQ(r->factor, 2u);
    EXPECT_EQ(At(g, ACT_LMOUSE_DOWN, int16_t(h.x + h.w - 3), int16_t(h.y + 2)), 1u);
    EXPECT_NE(r->state & GRAPHG_BAR_MOVED, 0u) << "a press on the horizontal bar";
    At(g, ACT_LMOUSE_UP, int16_t(h.x + h.w - 3), int16_t(h.y + 2));
    EXPECT_EQ(r->state & GRAPHG_BAR_MOVED, 0u) << "cleared by the next message";
    EXPECT_EQ(window->track, nullptr);
    // The bar presses above may have been reported too; from here on the plot's events are
    // counted.
    heard.clear();
    // The control function returns 1, so the event counts as used even though the mask keeps it
    // from the window.
    EXPECT_EQ(At(g, ACT_RMOUSE_UP, int16_t(PlotX(g) + 20), int16_t(g->screen.y + 20)), 1u);
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{})) << "a right release is not in the action mask 0x70";
    EXPECT_EQ(At(g, ACT_LMOUSE_UP, int16_t(PlotX(g) + 20), int16_t(g->screen.y + 20)), 1u);
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{ACT_LMOUSE_UP})) << "a left release inside is reported";
}

TEST_F(GraphGadgetTest, ADragOverThePlotSelectsAndZoomsIn)
{
    Samples16(std::vector<int16_t>(1000, 0));
    t_gadget *g = Graph(300, 120, GRAPH_ELEMENT_S16, 2000, -32768, 32767);
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    Display(g);
    ASSERT_EQ(r->zoomused, 4u);
    const int16_t y = int16_t(g->screen.y + 20);
    // Column 10 at 4 values a column is value 40. The press sets the anchor, the fixed end of the
    // selection, and the cursor to it.
    EXPECT_EQ(At(g, ACT_LMOUSE_DOWN, int16_t(PlotX(g) + 10), y), 1u);
    EXPECT_EQ(r->anchor, 40);
    EXPECT_EQ(r->cursor, 40);
    EXPECT_NE(window->track, nullptr) << "the selection is tracked";
    Moved(50, 0, int16_t(PlotX(g) + 60), y);
    window->track(window, window->trackdata);
    EXPECT_EQ(r->selstart, 40);
    EXPECT_EQ(r->selend, 240) << "columns 10 to 60 at zoom 4";
    // The pointer crosses to the other side of the anchor, so the ends change places: the anchor's
    // 40 becomes the end, and column -20, value -80, is held at 0.
    Moved(-80, 0, int16_t(PlotX(g) - 20), y);
    window->track(window, window->trackdata);
    EXPECT_EQ(r->selstart, 0) << "past the left edge: held at the first value";
    EXPECT_EQ(r->selend, 40);
    Moved(50, 0, int16_t(PlotX(g) + 60), y);
    window->track(window, window->trackdata);
    EXPECT_EQ(At(g, ACT_LMOUSE_UP, int16_t(PlotX(g) + 60), y), 1u);
    EXPECT_EQ(window->track, nullptr);
    EXPECT_EQ(g->flags & GADGET_FLAGS_CURRENT, 0u);
    // Set by hand, so that the zoom check does not depend on the drag before it.
    r->selstart = 40, r->selend = 240;
    ZoomInGraph(g);
    // Zooming in takes the fewest whole values a column that still show the selection, here 1, and
    // scrolls to its first value.
    EXPECT_EQ(r->zoom, 1u) << "200 values in a 298-column plot";
    EXPECT_EQ(BarPosition(&r->hbar), 40);
    EXPECT_EQ(r->savedzoom, 1u);
    // The new scroll position reaches first in the rebuild, and the double click below selects
    // from first.
    Display(g);
    EXPECT_EQ(r->first, 40u);
    EXPECT_EQ(At(g, ACT_LMOUSE_DBL, int16_t(PlotX(g) + 5), y), 1u);
    EXPECT_EQ(r->selstart, 40) << "a double click selects what is visible";
    // At 1 value a column the 298 columns starting at value 40 end at 338.
    EXPECT_EQ(r->selend, 40 + 298);
    r->selstart = -1;
    const uint32_t zoom = r->zoom;
    ZoomInGraph(g);
    EXPECT_EQ(r->zoom, zoom) << "no selection: nothing to zoom to";
}

TEST_F(GraphGadgetTest, TheScalesPanAndFitTheVerticalZoom)
{
    // A constant level gives the vertical fit a known peak to work from.
    Samples16(std::vector<int16_t>(5000, 1000));
    t_gadget *g = Graph(300, 160, GRAPH_ELEMENT_S16, 10000, -32768, 32767, GADGET_FLAGS_TYPE_BIT, 4);
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    Display(g);
    const int16_t fh = int16_t(GetActiveFontHeight());
    // The row just under the plot, inside the time scale strip; a press there pans instead of
    // selecting.
    const int16_t timey = int16_t(g->screen.y + g->height - r->bottom + 1);
    ASSERT_GT(r->bottom - fh, 1) << "the time scale strip has room";
    // Begins away from 0, so that the view can move in both directions without meeting the bar's
    // end.
    SetBarPosition(&r->hbar, 100);
    EXPECT_EQ(At(g, ACT_LMOUSE_DOWN, int16_t(PlotX(g) + 50), timey), 1u);
    ASSERT_NE(window->track, nullptr);
    Moved(-30, 0, int16_t(PlotX(g) + 20), timey);
    window->track(window, window->trackdata);
    EXPECT_EQ(BarPosition(&r->hbar), 130) << "dragging the scale left moves the view right";
    // The pointer is 5 pixels beyond the right edge and did not move, so the step of 20 comes from
    // its place alone: held outside, it goes on scrolling with each tracked call.
    Moved(0, 0, int16_t(g->screen.x + g->width + 5), timey);
    window->track(window, window->trackdata);
    EXPECT_EQ(BarPosition(&r->hbar), 110) << "right of the gadget: 20 back";
    EXPECT_EQ(At(g, ACT_LMOUSE_UP, int16_t(PlotX(g) + 20), timey), 1u);
    EXPECT_EQ(window->track, nullptr);
    EXPECT_EQ(At(g, ACT_LMOUSE_DBL, int16_t(PlotX(g) + 50), timey), 1u);
    EXPECT_EQ(BarPosition(&r->hbar), 0) << "a double click shows all";
    // The double click keeps the old scroll position of 110 before it resets the bar.
    EXPECT_EQ(r->savedscroll, 110u);
    EXPECT_EQ(r->zoom, 0u);
    EXPECT_EQ(At(g, ACT_LMOUSE_DOWN, int16_t(PlotX(g) + 50), timey), 1u);
    // Removed with the button still down. A track function left in the window would be called with
    // the data of a gadget that is gone.
    EmptyAll();
    EXPECT_EQ(window->track, nullptr) << "a gadget removed in a pan is tracked no more";
    g = Graph(300, 160, GRAPH_ELEMENT_S16, 10000, -32768, 32767, GADGET_FLAGS_TYPE_BIT, 4);
    r = GetGraphGadget(g);
    const int16_t valuex = int16_t(g->screen.x + 2), valuey = int16_t(g->screen.y + 30);
    Display(g);
    ASSERT_GT(r->peak, 0);
    EXPECT_EQ(At(g, ACT_LMOUSE_DBL, valuex, valuey), 1u);
    // With a peak of 1000, log2(65.5) is about 6.03; less 0.5 and cut to a whole number it is 5,
    // so the bar stands at 1 and the factor is 32. The peak is then drawn as 32000, still inside
    // the range.
    EXPECT_EQ(BarPosition(&r->vbar), 6 - int32_t(std::log2(65535.0 / r->peak) - 0.5)) << "fitted to the peak";
    Display(g);
    EXPECT_EQ(r->factor, 1u << (6 - BarPosition(&r->vbar)));
    EXPECT_EQ(At(g, ACT_LMOUSE_DOWN, valuex, valuey), 1u);
    Moved(0, 3, valuex, valuey);
    window->track(window, window->trackdata);
    // The number of sample units in one pixel row: the full range of 65535 spread over the plot's
    // height times the factor, in whole numbers.
    const int32_t u = 65535 / ((g->height - r->bottom) * int32_t(r->factor));
    EXPECT_EQ(r->offset, -3 * u) << "a drag down lowers the offset";
    At(g, ACT_LMOUSE_UP, valuex, valuey);
}

TEST_F(GraphGadgetTest, TheTriggerStartsAtTheFirstCrossing)
{
    // Index 4 holds 1 after -4 and index 2 holds -2 after 3, the first crossings upward and
    // downward. The later one at index 9, where 0 follows -3, must not be taken.
    Samples16({5, 3, -2, -4, 1, 6, 2, -1, -3, 0, 4});
    struct Case { uint32_t state; uint32_t first; const char *why; };
    const Case cases[] = {
        {0, 0, "no trigger"},
        {GRAPHG_TRIGGER, 4, "rising: the first value >= 0 after a negative one"},
        {GRAPHG_TRIGGER | GRAPHG_FALLING, 2, "falling: the first value <= 0 after a positive one"},
    };
    for (const Case &c : cases) {
        t_gadget *g = Graph(200, 80, GRAPH_ELEMENT_S16, uint32_t(samples.size()), -10, 10, 0, 1);
        // The bits are added and not assigned, because the rebuild bit set at creation must stay
        // for the display to look for the crossing.
        GetGraphGadget(g)->state |= c.state;
        Display(g);
        EXPECT_EQ(GetGraphGadget(g)->first, c.first) << c.why;
        EmptyAll();
    }
    Samples16({1, 2, 3, 4});
    t_gadget *g = Graph(200, 80, GRAPH_ELEMENT_S16, uint32_t(samples.size()), -10, 10, 0, 1);
    GetGraphGadget(g)->state |= GRAPHG_TRIGGER;
    Display(g);
    EXPECT_EQ(GetGraphGadget(g)->first, 0u) << "no crossing: from the start";
}

TEST_F(GraphGadgetTest, TheDecibelSpectrumPutsFullScaleAtTheTop)
{
    std::vector<int16_t> spectrum(512, 0);
    spectrum[0] = 32767;
    spectrum[1] = 1;       // 90 dB below full scale and a little more
    spectrum[2] = 0;       // no level at all
    spectrum[3] = -5;      // and one below
    spectrum[4] = 3276;    // -20 dB
    Samples16(spectrum);
    // At a zoom of 1 each column stands for one spectrum entry, so columns[0][i] can be checked
    // against spectrum[i].
    t_gadget *g = Graph(320, 160, GRAPH_ELEMENT_S16, 1024, 0, 32767, GADGET_FLAGS_TYPE_BIT, 1);
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    r->mode = GRAPHG_MODE_SPECTRUM;
    g->extraflags = GRAPH_EXTRA_DB_SPECTRUM | GRAPH_EXTRA_DB_LABELS;
    const auto queued = Display(g);
    const int32_t ph = g->height - 3 - r->bottom;
    ASSERT_EQ(r->built, 256u) << "the first half of the spectrum";
    EXPECT_EQ(r->columns[0][0].maximum, ph) << "full scale at the top";
    EXPECT_EQ(r->columns[0][1].maximum, 0) << "-90 dB at the bottom";
    EXPECT_EQ(r->columns[0][2].maximum, 0) << "a zero level on the floor";
    EXPECT_EQ(r->columns[0][3].maximum, 0) << "so is a negative one";
    // The scale maps 0 dB to 32767 and -90 dB to 0 before it is fitted to the plot's height. A
    // tenth of full scale has a log10 of about -1: 32767 - 7282 = 25485, or 70/90 of the height.
    EXPECT_EQ(r->columns[0][4].maximum, int32_t((65534.0 / 9 * std::log10(3276.0 / 32767) + 32767) * ph / 32767));
    size_t ticks = 0;
    std::vector<std::string> labels;
    for (const Recorded &e : queued) {
        // A grid line with no width is vertical, which tells the frequency ticks from the
        // horizontal level lines.
        ticks += e.kind == Recorded::Line && e.colour == kGrid && e.w == 0 ? 1 : 0;
        // Text left of the plot belongs to the value scale; the frequency labels start further
        // right.
        if (e.kind == Recorded::Text && e.x < PlotX(g)) {
            labels.push_back(e.text);
        }
    }
    EXPECT_EQ(ticks, 22u) << "without a sound device 44100 Hz: a tick every 1000 Hz below 22050";
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), " 0") << "the top level: 0 dB";
    EXPECT_EQ(labels.back(), "-90") << "the bottom level";
}

TEST_F(GraphGadgetTest, TheValueScaleLabelsSignedAndUnsignedData)
{
    Samples16(std::vector<int16_t>(600, 0));
    struct Case { uint32_t type; int32_t min, max; std::vector<std::string> labels; size_t red; const char *why; };
    const Case cases[] = {
        {GRAPH_ELEMENT_S16, -32768, 32767, {"100", "75", "50", "25", "0", "25", "50", "75", "100"}, 1,
         "signed: eight divisions around a red zero"},
        {GRAPH_ELEMENT_U16, 0, 65535, {"100", "75", "50", "25", "0"}, 0, "unsigned: four divisions, no red line"},
    };
    for (const Case &c : cases) {
        t_gadget *g = Graph(300, 260, c.type, 1200, c.min, c.max, GADGET_FLAGS_TYPE_BIT);
        const auto queued = Display(g);
        std::vector<std::pair<int16_t, std::string>> labels;
        size_t red = 0;
        for (const Recorded &e : queued) {
            // The last condition leaves out text in the time scale strip, which can also begin
            // left of the plot.
            if (e.kind == Recorded::Text && e.x < PlotX(g) && e.y < g->screen.y + g->height - GetGraphGadget(g)->bottom) {
                labels.emplace_back(e.y, e.text);
            }
            red += e.kind == Recorded::Line && e.colour == 0xffff0000 ? 1 : 0;
        }
        // Sorted by y, so the comparison reads from top to bottom whatever order the labels were
        // queued in.
        std::sort(labels.begin(), labels.end());
        std::vector<std::string> texts;
        for (const auto &l : labels) {
            texts.push_back(l.second);
        }
        EXPECT_EQ(texts, c.labels) << c.why;
        EXPECT_EQ(red, c.red) << c.why;
        EmptyAll();
    }
}

TEST_F(GraphGadgetTest, SamplesReadByElementType)
{
    struct Case { uint32_t type; std::vector<uint8_t> bytes; int32_t value; const char *why; };
    // Each float needs its own care: -7.9 must be cut to -7 and not rounded down to -8, 3e10 does
    // not fit 32 bits, and NaN fails every ordered comparison, so a range check alone would miss
    // it.
    const float big = 3e10f, nan = std::numeric_limits<float>::quiet_NaN(), neg = -7.9f;
    const auto F = [](float f) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    // The same bytes give different values by type: 34 F2 is 62004 unsigned and 62004 - 65536 =
    // -3532 signed. The reader returns a signed 32-bit number, so the unsigned 0x80000001 comes
    // out negative.
    const Case cases[] = {
        {GRAPH_ELEMENT_U8, {0xF0}, 240, "unsigned 8-bit"},
        {GRAPH_ELEMENT_S8, {0xF0}, -16, "signed 8-bit"},
        {GRAPH_ELEMENT_U16, {0x34, 0xF2}, 0xF234, "unsigned 16-bit, little-endian"},
        {GRAPH_ELEMENT_S16, {0x34, 0xF2}, int16_t(0xF234), "signed 16-bit"},
        {GRAPH_ELEMENT_U32, {1, 0, 0, 0x80}, int32_t(0x80000001u), "32-bit"},
        {GRAPH_ELEMENT_S32, {0xFF, 0xFF, 0xFF, 0xFF}, -1, "type 5 is 32-bit too"},
        {GRAPH_ELEMENT_FLOAT, F(neg), -7, "a float truncated toward zero"},
        {GRAPH_ELEMENT_FLOAT, F(big), INT32_MAX, "a float beyond the range held to it"},
        {GRAPH_ELEMENT_FLOAT, F(nan), 0, "NaN reads 0"},
        {7, {1, 2, 3, 4}, 0, "an unknown type reads 0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReadGraphSample(c.type, c.bytes.data()), c.value) << c.why;
    }
}

TEST_F(GraphGadgetTest, TheLabelWidthAndTheOffsetLimits)
{
    Samples16(std::vector<int16_t>(10, 0));
    t_gadget *g = Graph(200, 100, GRAPH_ELEMENT_S16, 20, -1000, 1000);
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    EXPECT_EQ(GetGraphLabelWidth(g), 0u) << "no scales";
    g->flags |= GADGET_FLAGS_TYPE_BIT;
    EXPECT_EQ(GetGraphLabelWidth(g), GetStringWidth("0.00") + 5);
    r->valueunit = "%";
    EXPECT_EQ(GetGraphLabelWidth(g), GetStringWidth("0.00%") + 5);
    g->extraflags = GRAPH_EXTRA_DB_LABELS;
    // The unit "%" is still set here, yet the width is that of "-90" alone: decibel labels carry
    // no unit.
    EXPECT_EQ(GetGraphLabelWidth(g), GetStringWidth("-90") + 3);
    struct Case { uint32_t type; uint32_t mode; uint32_t factor; int32_t offset; int32_t clamped; const char *why; };
    // With factor 4 a quarter of the range is visible, so the view can shift by the rest: 1000 -
    // 1000 / 4 = 750 either way.
    const Case cases[] = {
        {GRAPH_ELEMENT_S16, 0, 4, 5000, 750, "signed: up to maximum - maximum / factor"},
        {GRAPH_ELEMENT_S16, 0, 4, -5000, -750, "and down to minimum - minimum / factor"},
        {GRAPH_ELEMENT_U16, 0, 4, 5000, 0, "unsigned: never above 0"},
        {GRAPH_ELEMENT_S16, GRAPHG_MODE_SPECTRUM, 4, 5000, 0, "nor in spectrum mode 1"},
        {GRAPH_ELEMENT_S16, 0, 1, 300, 0, "factor 1 leaves no room"},
    };
    for (const Case &c : cases) {
        r->type = c.type, r->mode = c.mode, r->factor = c.factor, r->offset = c.offset;
        ClampGraphOffset(g);
        EXPECT_EQ(r->offset, c.clamped) << c.why;
    }
}

TEST_F(GraphGadgetTest, CurvesShareTheGadgetAndWideGadgetsGrowTheCaches)
{
    Samples16(std::vector<int16_t>(3000, 0));
    for (int i = 0; i < 3000; i++) {
        const auto v = int16_t(i % 200 - 100);
        std::memcpy(&samples[size_t(i) * 2], &v, 2);
    }
    t_gadget *g = Graph(1000, 100, GRAPH_ELEMENT_S16, 6000, -200, 200, 0, 1);
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    ASSERT_LT(ScreenMaxX, 998) << "the plot is wider than the screen";
    // Comes before the second curve's data is set: the call raises the count and provides the
    // cache that the curve is built into.
    SetGraphCurveCount(g, 2);
    // The same sawtooth one sample later, in a colour of its own so that its lines can be found in
    // the recording.
    r->data[1] = samples.data() + 2;
    r->curvecolours[1] = 0xff00ff00;
    const auto queued = Display(g);
    EXPECT_GE(r->capacity, 998) << "the caches grew to the plot";
    EXPECT_EQ(r->built, 998u);
    size_t green = 0;
    for (const Recorded &e : queued) {
        green += e.kind == Recorded::Line && e.colour == 0xff00ff00 ? 1 : 0;
    }
    EXPECT_GT(green, 0u) << "the second curve is drawn";
    // A count of 20 is held at 8, and every slot of columns must then have its cache.
    SetGraphCurveCount(g, 20);
    EXPECT_EQ(r->curves, 8) << "at most eight curves";
    for (T_GRAPH_COLUMN *c : r->columns) {
        EXPECT_NE(c, nullptr);
    }
    // Six of the eight curves have no data set, and the display has to pass over them.
    Display(g);
    EXPECT_EQ(r->built, 998u);
}

TEST_F(GraphGadgetTest, RangesOfNoWidthAndMissingDataDrawAnEmptyBox)
{
    Samples16(std::vector<int16_t>(100, 7));
    struct Case { uint32_t type; int32_t min, max; uint32_t bytes; bool data; const char *why; };
    // Each row leaves nothing to scale or to read. In the unsigned one -40 is raised to 0, which
    // makes the range 0 to 0.
    const Case cases[] = {
        {GRAPH_ELEMENT_S16, 0, 0, 200, true, "a cleared range"},
        {GRAPH_ELEMENT_S16, 50, 50, 200, true, "a fixed range of no width"},
        {GRAPH_ELEMENT_U16, -40, 0, 200, true, "unsigned: a negative minimum counts as 0"},
        {GRAPH_ELEMENT_S16, -10, 10, 0, true, "no bytes"},
        {GRAPH_ELEMENT_S16, -10, 10, 200, false, "no data"},
    };
    for (const Case &c : cases) {
        t_gadget *g = Graph(200, 100, c.type, c.bytes, c.min, c.max, GADGET_FLAGS_TYPE_BIT);
        if (!c.data) {
            GetGraphGadget(g)->data[0] = nullptr;
        }
        const auto queued = Display(g);
        EXPECT_EQ(CountKind(queued, Recorded::Line), 0u) << c.why;
        EXPECT_EQ(CountKind(queued, Recorded::Text), 0u) << c.why;
        EmptyAll();
    }
    // Everything but the type, place and size is zero: no data, no bytes, no range and a stride of
    // 0. The double click and both zooms must get through their arithmetic with that.
    T_GADGETOBJECTINIT cleared{};
    cleared.type = GADGET_TYPE_GRAPH;
    t_gadget *g = Add("Cleared", 10, 10, 200, 100, cleared);
    ASSERT_NE(g, nullptr);
    Display(g);
    EXPECT_EQ(At(g, ACT_LMOUSE_DBL, int16_t(g->screen.x + 5), int16_t(g->screen.y + 5)), 1u);
    ZoomOutGraph(g);
    ZoomExtendGraph(g);
    EXPECT_EQ(GetGraphGadget(g)->zoom, 0u) << "a cleared record zooms to nothing";
}

// ---- the analysis -------------------------------------------------------------------------------

class GraphAnalysisTest : public GraphGadgetTest {
protected:
    // A graph in mode `mode` over the samples, analysed at 2048 values, after one rebuild.
    T_GRAPH_GADGET *Analysed(uint32_t mode, uint32_t type = GRAPH_ELEMENT_S16, uint32_t bytes = 0)
    {
        // A bytes argument of 0 means the whole sample buffer here, so a test of a true size of 0
        // has to build its own gadget.
        t_gadget *g = Graph(230, 75, type, bytes != 0 ? bytes : uint32_t(samples.size()), -32768, 32767);
        T_GRAPH_GADGET *r = GetGraphGadget(g);
        r->mode = mode;
        r->analysissize = 2048;
        // The mode and the analysis size are set after creation, so a rebuild is asked for to make
        // the display use them.
        r->state |= GRAPHG_REBUILD;
        Display(g);
        return r;
    }
    void Sine(uint32_t n, double hz)
    {
        std::vector<int16_t> v(n);
        for (uint32_t i = 0; i < n; i++) {
            // An amplitude of 32000 stays inside 16 bits and gives the level checks a known peak.
            v[i] = int16_t(std::lround(32000.0 * std::sin(2.0 * M_PI * hz * i / 44100.0)));
        }
        Samples16(v);
    }
    // One bin is 44100 / 2048, about 21.5 Hz wide. A tone of 1000 Hz falls at 46.4, so bin 46
    // reads back as about 990.5 Hz, within the one bin the tests allow.
    static double Hz(const T_GRAPH_GADGET *r) { return r->peakindex * 44100.0 / 2048.0; }
};

TEST_F(GraphAnalysisTest, ASineFindsItsBinUnderEveryWindow)
{
    for (uint32_t kind = 0; kind <= 4; kind++) {
        // The window belongs to no gadget: the choice is shared and outlasts EmptyAll(), which is
        // why the test sets it back at its end.
        SetFFTWindow(kind, 2048);
        Sine(2048, 1000.0);
        T_GRAPH_GADGET *r = Analysed(GRAPHG_MODE_SPECTRUM);
        EXPECT_NEAR(Hz(r), 1000.0, 44100.0 / 2048.0) << "window " << kind;
        EXPECT_EQ(r->peak, 32000) << "the level is the largest sample";
        ASSERT_NE(r->spectrum, nullptr);
        const int16_t top = *std::max_element(r->spectrum, r->spectrum + GRAPH_SPECTRUM_LENGTH);
        // The tone lies between two bins, so part of its strength goes to the neighbours, how much
        // depending on the window; hence the wide tolerance.
        EXPECT_NEAR(top, 32000, 32000 * 0.45) << "magnitudes scaled to the amplitude, window " << kind;
        // The stored spectrum has 512 entries for 2048 bins, four to an entry: bin 46 is found at
        // 46 * 512 / 2048 = 11. The search stays in the first 256, the half that is shown.
        EXPECT_EQ(std::max_element(r->spectrum, r->spectrum + 256) - r->spectrum, r->peakindex * 512 / 2048);
        EmptyAll();
        // 1,000 samples, as Wavescope's buffer: padded with zeros, never read past the data
        Sine(1000, 1000.0);
        // Padding leaves the transform at 2048 values, so the bins keep their width and Hz() still
        // holds.
        r = Analysed(GRAPHG_MODE_SPECTRUM_2);
        EXPECT_NEAR(Hz(r), 1000.0, 44100.0 / 2048.0) << "padded, window " << kind;
        EmptyAll();
    }
    SetFFTWindow(0, 0);
}

TEST_F(GraphAnalysisTest, TheLevelAndTheEmptyCases)
{
    std::vector<int16_t> square(2048);
    for (size_t i = 0; i < square.size(); i++) {
        square[i] = (i / 50) % 2 == 0 ? 32767 : -32767;
    }
    Samples16(square);
    EXPECT_EQ(Analysed(GRAPHG_MODE_SAMPLES)->peak, 32767) << "a full-scale square in the time view";
    EmptyAll();
    // The size of -32768 is one more than a signed 16-bit number can hold, so the level has to be
    // worked out in a wider type.
    square[7] = -32768;
    Samples16(square);
    EXPECT_EQ(Analysed(GRAPHG_MODE_SAMPLES)->peak, 32768) << "the level reaches 32,768";
    EmptyAll();
    Samples16(std::vector<int16_t>(2048, 0));
    EXPECT_EQ(Analysed(GRAPHG_MODE_SPECTRUM)->peak, 0) << "silence";
    EmptyAll();
    // The buffer holds a loud tone, so a case that reads it after all would show a level other
    // than 0.
    Sine(2048, 1000.0);
    struct Case { uint32_t type; uint32_t bytes; bool data; const char *why; };
    const Case cases[] = {
        {GRAPH_ELEMENT_U16, 4096, true, "unsigned 16-bit is not analysed"},
        {GRAPH_ELEMENT_S32, 4096, true, "nor 32-bit"},
        {GRAPH_ELEMENT_S16, 0, true, "a size of 0"},
        {GRAPH_ELEMENT_S16, 1, true, "a size below one sample"},
        {GRAPH_ELEMENT_S16, 4096, false, "no data"},
    };
    for (const Case &c : cases) {
        t_gadget *g = Graph(230, 75, c.type, c.bytes, -32768, 32767);
        T_GRAPH_GADGET *r = GetGraphGadget(g);
        r->mode = GRAPHG_MODE_SPECTRUM;
        r->analysissize = 2048;
        // Planted values: the zeros expected below must be written by the analysis and not merely
        // left from creation.
        r->peak = r->peakindex = 99;
        if (!c.data) {
            r->data[0] = nullptr;
        }
        r->state |= GRAPHG_REBUILD;
        Display(g);
        EXPECT_EQ(r->peak, 0) << c.why;
        EXPECT_EQ(r->peakindex, 0) << c.why;
        ASSERT_NE(r->spectrum, nullptr) << c.why;
        // The spectrum is still provided, and cleared, so a reader of it needs no separate case
        // for missing input.
        EXPECT_TRUE(std::all_of(r->spectrum, r->spectrum + GRAPH_SPECTRUM_LENGTH, [](int16_t v) { return v == 0; }))
            << c.why;
        EmptyAll();
    }
}

// ---- a golden frame on llvmpipe --------------------------------------------------------------------

class GraphGadgetFrame : public inttest::WindowTest {
protected:
    void SetUp() override
    {
        // Starts the windows on the Gl back-end instead of calling the base SetUp, because the
        // image needs real rendering; where that is not to be had the test is skipped.
        StartWindows(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        window = Open("Scope", {0, 0, 320, 220});
        ASSERT_NE(window, nullptr);
        window->UserAreaColour = _IntBase.prefs.colours.WORK_AREA;
        ASSERT_NE(NewGadgetHandler(window), nullptr);
        handler = FindGadgetHandler(window);
    }
    t_Window *window = nullptr;
    t_Gaget_Handler *handler = nullptr;
};

TEST_F(GraphGadgetFrame, ScalesAndASelectionMatchTheGoldenImage)
{
    std::vector<int16_t> wave(2000), second(2000);
    for (size_t i = 0; i < wave.size(); i++) {
        // The two parts add up to 26000 at most, so the sum fits 16 bits. The faster one gives
        // each column a spread between its lowest and highest value.
        wave[i] = int16_t(20000 * std::sin(double(i) * 0.02) + 6000 * std::sin(double(i) * 0.31));
        second[i] = int16_t(9000 * std::sin(double(i) * 0.05 + 1.0));
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_GRAPH;
    init.x = 6, init.y = 6, init.base_width = 290, init.base_height = 170;
    init.data = wave.data();
    init.words[0] = wave.size() * 2;
    init.words[1] = GRAPH_ELEMENT_S16;
    init.step = 2;
    init.min = -32768, init.max = 32767;
    init.flags = GADGET_FLAGS_TYPE_BIT;
    auto *g = static_cast<t_gadget *>(CreateObject(&handler->handler, const_cast<char *>("Scope"), &init));
    ASSERT_NE(g, nullptr);
    T_GRAPH_GADGET *r = GetGraphGadget(g);
    SetGraphCurveCount(g, 2);
    r->data[1] = second.data();
    r->curvecolours[1] = 0xff20a040;
    // The ends are value indices, not pixels. At 8 values a column, the first power of two with
    // 290 x zoom x 2 >= 4000, the selection covers about columns 62 to 112 and the cursor stands
    // near 162.
    r->selstart = 500, r->selend = 900;
    r->cursor = 1300;
    r->timecaption = "samples";
    // The layout and one whole frame come before the capture, so that the picture is taken of a
    // graph already in place.
    ReconstructAllWindows(manager);
    RunFrame();
    RunFrameDrawing([] {}, {0, 0, 320, 220});
    inttest::ExpectGolden("graphgadget_golden.tga", Captured(), 320, 220);
}

}  // namespace
