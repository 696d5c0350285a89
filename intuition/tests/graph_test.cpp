// Graphs: the sampling interval, the range's growth and the peak's hold, the list rules of
// NewGraph, the average over the ring, the curve's scale and colours, the bar meter, the
// grid of a list, and a curve and a bar graph on llvmpipe against a golden image.
#include <climits>
#include <cstring>
#include <vector>
#include "harness.h"
#include "intuition/graph.h"
#include "intuition/window.h"

namespace {

using namespace inttest;

// Drives graphs from the sample to the drawn frame. UpdateGraph stores a value in the graph's ring
// and moves its range and peak; the drawing calls then turn that state into queued primitives,
// which the harness records before the flush, so the tests compare boxes and colours as numbers.
// The fixture's value is the shared variable under watch, and NewGraph refuses a second graph on
// the same pointer; tests that make several graphs therefore create them with null and set the
// value field by hand. The tear-down frees whatever is left on the list before the system closes.
// The golden-image test alone needs real pixels and starts the same fixture on the GL back-end.
class Graphs : public SystemTest {
protected:
    void SetUp() override { StartGraphs(gpu::Backend::Recording); }
    // Kept apart from SetUp so that a derived fixture can repeat the same start on another
    // back-end.
    void StartGraphs(gpu::Backend backend)
    {
        Start(backend);
        // A skip or a fatal assertion in Start returns from the function that raised it and no
        // further, so the state has to be asked for here; going on would touch a system that never
        // came up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitList(&list, "Graphs", nullptr, 0);
        SetFontMode(0);   // texts queued, so that the recorder sees them
    }
    void TearDown() override
    {
        SetFontMode(1);
        // After a skipped or failed start InitList has not run and the list is still zeroed, so a
        // null head means there is nothing to walk.
        if (list.head != nullptr) {
            while (!IsListEmpty(&list)) {
                // The head is read anew on each turn, so no freed node is followed. The order
                // matters: RemoveGraph gives up the history and texts but leaves the node linked,
                // SubNode unlinks it, and only then may its memory go.
                t_Node *n = list.head;
                RemoveGraph(n);
                SubNode(n);
                FreeMem(n, 0);
            }
        }
        // Last, because the base class closes exec, whose memory calls the loop above still needs.
        SystemTest::TearDown();
    }
    // Adds a graph to the fixture's list, with length as the number of ring entries. The result is
    // null when a graph on the list already watches the same value pointer.
    T_GRAPH *Make(int32_t *value, uint32_t length = 16, uint32_t interval = 0, uint16_t format = 0)
    {
        T_RGBA colour = {255, 0, 0, 255};
        return NewGraph(&list, &colour, const_cast<char *>(kName), const_cast<char *>("label"), value, length,
                        interval, sizeof(T_GRAPH), format);
    }
    // One sample of v, forced.
    void Sample(T_GRAPH *g, int32_t v)
    {
        value = v;
        // A non-null value pointer forces the sample past the interval; with null the graph's skip
        // counter decides whether this call samples.
        UpdateGraph(&g->node, &value);
    }
    // Copies the ring in storage order, index 0 first, not from oldest to newest. Entries are 4
    // bytes each, which the NewGraph test checks.
    static std::vector<int32_t> History(T_GRAPH *g)
    {
        std::vector<int32_t> out(g->history->count);
        std::memcpy(out.data(), g->history->data, out.size() * 4);
        return out;
    }
    // Runs the drawing inside one frame's scene and returns what it queued. The default grab has
    // no width, so no pixels are read back.
    static std::vector<Recorded> Draw(std::function<void()> drawing, T_RPOS grab = {0, 0, 0, 0})
    {
        return RunFrameDrawing([&] {
            // Both steps belong inside the frame and ahead of the drawing: the texts it queues
            // need their buffer and an active font, and the recorder reads the entries as soon as
            // the drawing returns.
            PrepareTextBuffer();
            _FontBase.active = _IntBase.prefs.GADGET_FONT;
            drawing();
        }, grab);
    }
    // A single constant, so that a test can tell the caller's pointer from a copy by comparing
    // addresses.
    static constexpr const char *kName = "Frame time";
    t_List list{};
    int32_t value = 0;
};

TEST_F(Graphs, TheIntervalSkipsCallsUnlessForced)
{
    T_GRAPH *g = Make(&value, 16, 5);
    ASSERT_NE(g, nullptr);
    std::vector<int> sampled;
    for (int call = 1; call <= 13; call++) {
        value = call;
        // A sample moves the write index by one, and the 16 entries are more than the six samples
        // taken here, so a changed index is a sure sign of a sample.
        const uint32_t before = g->history->write;
        UpdateGraph(&g->node, nullptr);
        if (g->history->write != before) {
            sampled.push_back(call);
        }
    }
    // An interval of 5 means five calls skipped after each sample, so the period is 6: calls 1, 7
    // and 13.
    EXPECT_EQ(sampled, (std::vector<int>{1, 7, 13}));
    const uint32_t skip = g->skip;
    for (int call = 0; call < 3; call++) {
        const uint32_t before = g->history->write;
        UpdateGraph(&g->node, &value);
        EXPECT_NE(g->history->write, before) << "a forced call always samples";
    }
    EXPECT_EQ(g->skip, skip) << "and leaves the counter alone";
}

TEST_F(Graphs, TheRangeGrowsByAnEighthOrSlowly)
{
    struct Case { uint16_t flags; std::vector<int32_t> samples; std::vector<int32_t> maxima; int32_t minimum; const char *why; };
    // Growth worked through: 150 + 150 / 8 = 168, while 6 / 8 is 0 in integers and so counts as 1,
    // giving 7. A maximum of 0 counts as not set yet: after -20 it is still 0, so the sample 10
    // sets it to exactly 10, not 11. Near the top, adding an eighth would overflow 32 bits, so the
    // maximum stops at INT32_MAX.
    const Case cases[] = {
        {0, {100, 150}, {100, 168}, 0, "the first sample sets the maximum, the next grows it by v / 8"},
        {GRAPH_SLOW_GROWTH, {100, 150, 150, 150, 150}, {100, 100, 100, 100, 168}, 0,
         "slow growth waits for the fourth sample above"},
        {GRAPH_SLOW_GROWTH, {100, 150, 150, 90, 150}, {100, 100, 100, 100, 100}, 0,
         "a sample within the range starts the count again"},
        {0, {100, 5}, {100, 100}, 0, "a sample below changes nothing"},
        {0, {4, 6}, {4, 7}, 0, "an eighth of 0 grows by 1"},
        {0, {-20, 10}, {0, 10}, -20, "the minimum follows a lower sample"},
        {GRAPH_FIXED_RANGE, {100, 150, -5}, {0, 0, 0}, 0, "a fixed range never moves"},
        {0, {100, INT32_MAX - 5}, {100, INT32_MAX}, 0, "growth stops at the largest value"},
    };
    for (const Case &c : cases) {
        // The graphs of earlier cases stay on the list until the tear-down. Null is never taken
        // for a duplicate watcher, so each case can make its own graph and attach it to the shared
        // value afterwards.
        T_GRAPH *g = Make(nullptr);
        ASSERT_NE(g, nullptr);
        g->value = &value;
        g->flags = c.flags;
        for (size_t i = 0; i < c.samples.size(); i++) {
            Sample(g, c.samples[i]);
            EXPECT_EQ(g->maximum, c.maxima[i]) << c.why << " (sample " << i << ")";
        }
        EXPECT_EQ(g->minimum, c.minimum) << c.why;
        g->value = nullptr;
    }
}

TEST_F(Graphs, APeakHoldsForTheHistorysLength)
{
    T_GRAPH *g = Make(&value, 4);
    // The sample sets the peak and loads the hold with the ring's length, 4. Three lower samples
    // use up part of it, and the fourth ends it.
    Sample(g, 50);
    EXPECT_EQ(g->peak, 50);
    EXPECT_EQ(g->peakhold, 4u);
    for (int i = 0; i < 3; i++) {
        Sample(g, 10);
        EXPECT_EQ(g->peak, 50) << "held after " << i + 1 << " lower samples";
    }
    // The peak drops to 0 and not to the newest sample, 10. The next sample above 0 then becomes
    // the new peak.
    Sample(g, 10);
    EXPECT_EQ(g->peak, 0) << "falls back when the hold runs out";
    Sample(g, 30);
    EXPECT_EQ(g->peak, 30);
}

TEST_F(Graphs, NewGraphRefusesASecondWatcherAndCopiesItsTexts)
{
    int32_t other = 0;
    T_GRAPH *g = Make(&value, 8, 2, GRAPH_FORMAT_MEMORY);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Make(&value), nullptr) << "the same value pointer twice";
    EXPECT_NE(Make(&other), nullptr);
    EXPECT_NE(Make(nullptr), nullptr);
    EXPECT_NE(Make(nullptr), nullptr) << "inactive graphs are never the same watcher";
    // The four are g, the graph on other and the two inactive ones; the refused graph was not
    // linked in.
    EXPECT_EQ(CountListEntries(&list), 4u);
    // The node shares the caller's string, which must therefore outlive it, while the graph's own
    // name and label are copies that RemoveGraph gives up.
    EXPECT_EQ(g->node.name, kName) << "the node keeps the given pointer";
    EXPECT_STREQ(g->name.text, kName);
    EXPECT_NE(g->name.text, kName);
    EXPECT_STREQ(g->label.text, "label");
    EXPECT_EQ(g->history->count, 8u);
    EXPECT_EQ(g->history->entrysize, 4u);
    EXPECT_EQ(g->unit, &MemUnit);
    EXPECT_EQ(g->interval, 2u);
    EXPECT_EQ(g->colour.r, 255.0f);
    // The OR is 0 only if all four fields are 0, so one check covers them.
    EXPECT_EQ(g->minimum | g->maximum | g->peak | int32_t(g->skip), 0);
    T_RGBA colour{};
    // Also shows that a null label and a null value are accepted.
    T_GRAPH *small = NewGraph(&list, &colour, const_cast<char *>("small"), nullptr, nullptr, 4, 0, 8, 7);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->recordsize, sizeof(T_GRAPH)) << "a record smaller than a graph takes a graph's size";
    EXPECT_EQ(small->unit, &DecimalUnit) << "an unknown format is decimal";
}

TEST_F(Graphs, TheAverageReadsOnlyTheRing)
{
    // The two samples land in entries 0 and 1 of a zeroed ring. The last four entries then wrap
    // round to 0, 0, 40 and 100, which makes 140 / 4 = 35; over the whole ring 140 / 256 is 0 in
    // integers.
    T_GRAPH *g = Make(&value, 256);
    Sample(g, 40);
    Sample(g, 100);
    struct Case { uint32_t n; uint32_t average; const char *why; };
    const Case cases[] = {
        {0, 100, "below 2: the newest entry"},
        {1, 100, "so is 1"},
        {4, 35, "entries 254, 255, 0 and 1: (a + b) / 4"},
        {256, 0, "the whole ring"},
        {100000, 0, "more than the ring holds: the whole ring"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetGraphAverage(g, c.n), c.average) << c.why;
    }
    // In a ring of three, the fourth sample, 12, overwrites the 3, leaving 12, 6 and 9: 27 / 3 =
    // 9. Setting the value field directly passes by NewGraph's duplicate check, as g watches the
    // same variable.
    T_GRAPH *few = Make(nullptr, 3);
    few->value = &value;
    for (int32_t v : {3, 6, 9, 12}) {
        Sample(few, v);
    }
    EXPECT_EQ(GetGraphAverage(few, 50), (12u + 6 + 9) / 3) << "n clamped to the three entries there are";
    // With no entries there is neither a newest one to index nor a count to divide by; n = 1 and n
    // = 4 take the two different paths.
    T_GRAPH *none = Make(nullptr, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(GetGraphAverage(none, 1), 0u) << "an empty history has no newest entry";
    EXPECT_EQ(GetGraphAverage(none, 4), 0u);
}

TEST_F(Graphs, ResetAndRemoveKeepTheNode)
{
    T_GRAPH *g = Make(&value, 4);
    Sample(g, -7);
    Sample(g, 70);
    Sample(g, 80);
    // Clears the ring, its write index, the maximum and the peak. The minimum survives, so a range
    // that once reached below 0 still does after a reset.
    ResetGraph(&g->node);
    EXPECT_EQ(g->maximum, 0);
    EXPECT_EQ(g->peak, 0);
    EXPECT_EQ(g->minimum, -7) << "the minimum is kept";
    EXPECT_EQ(History(g), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(g->history->write, 0u);
    // The tear-down calls RemoveGraph on this node once more, so the call has to accept a graph
    // whose history and texts are already gone.
    RemoveGraph(&g->node);
    EXPECT_EQ(g->history, nullptr);
    EXPECT_EQ(g->name.text, nullptr);
    EXPECT_EQ(CountListEntries(&list), 1u) << "the owner deletes the node";
}

TEST_F(Graphs, TheScaleNeedsRoom)
{
    struct Case { int16_t w, h; int16_t plot; bool scale; const char *why; };
    // The scale takes 50 pixels of the width, so 81 leaves a plot of 31. Width and height each
    // have to be large enough: 200 by 39 gets no scale in spite of its width.
    const Case cases[] = {
        {80, 60, 80, false, "80 pixels wide: no scale"},
        {81, 60, 31, true, "81 pixels: a 31-pixel plot and the scale"},
        {200, 39, 200, false, "39 pixels high: no scale"},
    };
    for (const Case &c : cases) {
        T_GRAPH *g = Make(nullptr, 8);
        g->value = &value;
        for (int32_t v : {10, 20, 30, 15}) {
            Sample(g, v);
        }
        T_RPOS r = {20, 30, c.w, c.h};
        const auto queued = Draw([&] { DisplayGraph(g, &r, 0); });
        ASSERT_FALSE(queued.empty()) << c.why;
        // The recorder lists opaque rectangles first, in the order they were queued, so the front
        // entry is the background, drawn before anything else.
        const Recorded &back = queued.front();
        EXPECT_EQ(back.kind, Recorded::Rectangle) << c.why;
        EXPECT_EQ(back.colour, _IntBase.prefs.colours.SYSTEM_BACK) << c.why;
        EXPECT_EQ(back.w, c.plot) << c.why;
        EXPECT_EQ(CountKind(queued, Recorded::Text) != 0, c.scale) << c.why;
        // The graph remembers the whole rectangle it was given, scale included, and not just the
        // plot.
        EXPECT_EQ(g->last.w, c.w) << c.why;
        g->value = nullptr;
    }
}

TEST_F(Graphs, CurvesShowTheirStateInTheirColours)
{
    T_GRAPH *g = Make(&value, 4);
    g->colour = {90, 60, 30, 255};
    // The range must be fixed here: otherwise 150 would lift the maximum to 168 and no sample
    // would lie above it.
    g->flags = GRAPH_FIXED_RANGE;
    g->maximum = 100;
    for (int32_t v : {10, 150, 20, 30}) {
        Sample(g, v);
    }
    T_RPOS r = {10, 10, 100, 60};
    auto lines = Draw([&] { DisplayGraph(g, &r, 0); });
    std::vector<uint32_t> colours;
    for (const Recorded &e : lines) {
        if (e.kind == Recorded::Line) {
            colours.push_back(e.colour);
        }
    }
    // Four samples make three segments: 10 to 150, 150 to 20 and 20 to 30. The first two touch
    // 150, above the maximum of 100; the third keeps the graph's colour, 90, 60, 30 being 5A3C1E
    // in hex.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFF5A3C1E}))
        << "the segments to and from the sample above the maximum are blue";
    g->value = nullptr;
    lines = Draw([&] { DisplayGraph(g, &r, 0); });
    EXPECT_EQ(CountKind(lines, Recorded::Rectangle), 0u) << "inactive: no background and no scale";
    EXPECT_EQ(CountKind(lines, Recorded::Text), 0u);
    ASSERT_FALSE(lines.empty());
    // 90, 60, 30 divided by 3 is 30, 20, 10, or 1E140A. The recorder puts lines after rectangles
    // and triangles, so the last entry belongs to the curve.
    EXPECT_EQ(lines.back().colour, 0xFF1E140A) << "a third of the colour";
    // The graph is still inactive and queues no background, so a rectangle or triangle here can
    // only come from the fill. The curve's three lines are drawn as well.
    const auto filled = Draw([&] { DisplayGraph(g, &r, GRAPH_MODE_FILLED); });
    EXPECT_EQ(CountKind(filled, Recorded::Line), 3u);
    EXPECT_GE(CountKind(filled, Recorded::Triangle) + CountKind(filled, Recorded::Rectangle), 1u);
}

TEST_F(Graphs, RangesOfNoWidthDrawNoCurve)
{
    T_GRAPH *g = Make(&value, 4);
    T_RPOS r = {10, 10, 120, 60};
    EXPECT_TRUE(Draw([&] { DisplayGraph(g, &r, 0); }).empty()) << "minimum and maximum 0: nothing";
    g->flags = GRAPH_FIXED_RANGE;
    g->minimum = g->maximum = 50;
    Sample(g, 50);
    const auto queued = Draw([&] { DisplayGraph(g, &r, GRAPH_MODE_FILLED); });
    EXPECT_EQ(queued.size(), 1u) << "a fixed range of no width: the background only";
    // The rectangle is remembered even when no curve comes of it.
    EXPECT_EQ(g->last.w, 120);
}

TEST_F(Graphs, ABarShowsTheNewestOrTheAverageAndItsPeak)
{
    T_GRAPH *g = Make(&value, 8);
    g->flags = GRAPH_FIXED_RANGE;
    g->maximum = 1000;
    for (int32_t v : {800, 200, 400}) {
        Sample(g, v);
    }
    struct Case { uint32_t mode; int16_t bar; const char *why; };
    // The bar's length is the value's share of the maximum, cut to whole pixels: 400 x 168 / 1000
    // = 67, and for the average (200 + 400) / 2 = 300 it is 50.
    const Case cases[] = {
        {0, 400 * 168 / 1000, "the newest sample; 200 - 32 pixels of bar"},
        {GRAPH_MODE_AVERAGE, 300 * 168 / 1000, "the average of the last two"},
    };
    for (const Case &c : cases) {
        // Built anew for each case, because DisplayGraphBar changes the caller's y; a shared
        // rectangle would creep down by 8 with each call.
        T_RPOS r = {10, 20, 200, 40};
        const auto queued = Draw([&] { DisplayGraphBar(g, &r, c.mode, 2); });
        EXPECT_EQ(r.y, 28) << "the caller's rectangle moves down by 8";
        std::vector<int16_t> boxes;
        for (const Recorded &e : queued) {
            // Red is the colour Make gives. Together with the height of 14 it picks out the bar
            // and the peak marker, in the order they were queued, and leaves out the background.
            if (e.kind == Recorded::Rectangle && e.colour == 0xFFFF0000 && e.h == 14) {
                boxes.push_back(e.w);
            }
        }
        ASSERT_EQ(boxes.size(), 2u) << c.why;
        EXPECT_EQ(boxes[0], c.bar) << c.why;
        EXPECT_EQ(boxes[1], 4) << "the peak marker";
        EXPECT_EQ(CountKind(queued, Recorded::Text), 2u) << "168 / 64: two ticks labelled";
    }
}

TEST_F(Graphs, TheGridFillsColumnsFromTheTopDown)
{
    t_Window window{};
    window.user = {100, 50, 300, 200};
    std::vector<T_GRAPH *> graphs;
    for (int i = 0; i < 10; i++) {
        graphs.push_back(Make(nullptr, 4));
    }
    std::vector<uint16_t> widths;
    // The caption callback captures nothing, so it reaches the vector through a static pointer.
    // The pointer is assigned apart from its declaration, since a static initialiser would run
    // once and leave a dangling address if the test were repeated in one process.
    static std::vector<uint16_t> *seen;
    seen = &widths;
    Draw([&] {
        RefreshGraphList(&window, &list, 0, nullptr, [](t_Window *, T_GRAPH *, uint16_t w) { seen->push_back(w); }, 1);
    });
    // Bar cells are 32 high, so 200 / 32 gives six rows and ten graphs need two columns of 300 / 2
    // = 150. Cells start one pixel inside the user area: graph 5 lies at 51 + 5 x 32 = 211, and
    // graph 6 opens the second column at 101 + 150 = 251.
    const R want[] = {{101, 51, 150, 32}, {101, 83, 150, 32}, {101, 211, 150, 32}, {251, 51, 150, 32}};
    const int index[] = {0, 1, 5, 6};
    for (int k = 0; k < 4; k++) {
        const T_RPOS &l = graphs[size_t(index[k])]->last;
        EXPECT_EQ((R{l.x, l.y, l.w, l.h}), want[k]) << "graph " << index[k] << ": six rows, two columns";
    }
    EXPECT_EQ(widths, std::vector<uint16_t>(10, 150)) << "bar cells give the caption their whole width";
    widths.clear();
    window.user.h = 100;
    // Takes seven graphs off the tail, which leaves graphs 0 to 2. The later pointers in the
    // vector are dangling from here on and must not be used.
    for (int i = 0; i < 7; i++) {
        t_Node *n = list.tailpred;
        RemoveGraph(n);
        SubNode(n);
        FreeMem(n, 0);
    }
    Draw([&] {
        RefreshGraphList(&window, &list, GRAPH_MODE_CURVES, nullptr,
                         [](t_Window *, T_GRAPH *, uint16_t w) { seen->push_back(w); }, 1);
    });
    EXPECT_EQ(graphs[2]->last.h, 33) << "curves share the height: 100 / 3";
    EXPECT_EQ(widths, std::vector<uint16_t>(3, 300)) << "33 high is not above 40: the whole width";
}

// ---- a golden frame on llvmpipe ------------------------------------------------------------------

class GraphFrame : public Graphs {
protected:
    // Without video the start skips the test instead of failing it.
    void SetUp() override { StartGraphs(gpu::Backend::Gl); }
};

TEST_F(GraphFrame, ACurveAndABarGraphMatchTheGoldenImage)
{
    T_GRAPH *curve = Make(&value, 48, 0, GRAPH_FORMAT_TIME);
    ASSERT_NE(curve, nullptr);
    curve->colour = {40, 200, 90, 255};
    int32_t other = 0;
    T_GRAPH *bar = Make(&other, 16);
    bar->colour = {230, 120, 30, 255};
    for (int i = 0; i < 48; i++) {
        // The factor 37 scatters the samples between 4000 and 15000 in a fixed pattern. Sample 30
        // gets 12000 more and reaches 19000 (4000 + 6 x 500 + 12000), above the maximum set below,
        // so the image also holds segments in the over-range colour.
        Sample(curve, 4000 + (i * 37 % 23) * 500 + (i == 30 ? 12000 : 0));
    }
    // Set after the sampling, because the samples have grown the maximum to 19000 + 19000 / 8 =
    // 21375. The minimum is still 0.
    curve->flags = GRAPH_FIXED_RANGE;
    curve->maximum = 16000;
    bar->value = &other;
    // This range grows by itself: 600 sets the maximum and 900 lifts it to 900 + 112 = 1012. The
    // newest sample, 450, fills a little under half of the bar, with the peak still held at 900.
    for (int32_t v : {600, 900, 300, 450}) {
        other = v;
        UpdateGraph(&bar->node, &other);
    }
    T_RPOS top = {10, 10, 280, 110}, meter = {10, 130, 280, 40};
    Draw([&] {
        DisplayGraph(curve, &top, GRAPH_MODE_FILLED);
        DisplayGraphBar(bar, &meter, 0, 1);
    }, {0, 0, 300, 180});
    // The size must match the rectangle grabbed above, which the harness reads after the drawing
    // and before the swap.
    ExpectGolden("graph_golden.tga", Captured(), 300, 180);
}

}  // namespace
