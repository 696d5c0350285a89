// Wavescope's window: the test signal, the gadgets and settings at open, the messages of its
// controls (the drop box's range), the level and the frequency text of the "Sat" display, the
// resize, and several windows with their own records freed at close.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "application/tests/app_fixture.h"
#include "exec/memory.h"
#include "gadget/dropbox.h"
#include "gadget/graphgadget.h"
#include "gadget/slider.h"
#include "geodex/geodex.h"
#include "plugins/wavescope/wavescope.h"

namespace {

// Tests the window by messages instead of pointer input: the helpers put a control's new state
// into its gadget and then send the message that the control would send. The results are read from
// the window's record, its graph and the geodex library's window function. That function belongs
// to the library and not to a window, so a test that changes it has an effect beyond itself.
// Expected curves come from FillSincSamples, which has a test of its own without a window.
class Wavescope : public apptest::AppTest {
protected:
    // A zeroed record has neither the placement flag nor a size, so the window opens at its
    // default place, and without an icon bank. The record can live on the stack because it is read
    // during the call alone.
    static t_Window *OpenOne()
    {
        T_CREATE_APPLICATION record{};
        return OpenWavescopeWindow(&record);
    }
    static T_GRAPH_GADGET *Graph(t_Window *w) { return GetGraphGadget(FindWavescope(w)->graph); }
    // A non-null typedata is what WavescopeMessage takes for a tick; the pointer value 1 is never
    // followed. A failing ASSERT leaves just this helper, and the calling test goes on.
    static void Check(t_Window *w, uint32_t item, bool on)
    {
        t_gadget *g = FindGadgetByItemCode(w, item);
        ASSERT_NE(g, nullptr) << item;
        g->typedata = reinterpret_cast<void *>(uintptr_t(on ? 1 : 0));
        SendWindowMessage(w, item, ACT_LMOUSE_UP, g);
    }
    // Writes the index straight into the drop box, which also allows an index that the list does
    // not have.
    static void Choose(t_Window *w, int32_t index)
    {
        t_gadget *g = FindGadgetByItemCode(w, WAVESCOPE_ITEM_WINDOW);
        GetDropBox(g)->current = index;
        SendWindowMessage(w, WAVESCOPE_ITEM_WINDOW, ACT_LMOUSE_UP, g);
    }
    static T_SLIDER *Alpha(t_Window *w)
    {
        return static_cast<T_SLIDER *>(FindGadgetByItemCode(w, WAVESCOPE_ITEM_ALPHA)->typedata);
    }
    // The list ends in a node whose succ is null and which is no window, so the loop stops before
    // it. Nodes without a name are passed over.
    static uint32_t Scopes()
    {
        uint32_t n = 0;
        for (t_Node *node = CurrentWindowManager()->windows.head; node->succ != nullptr; node = node->succ) {
            n += node->name != nullptr && std::strcmp(node->name, WAVESCOPE_NAME) == 0 ? 1 : 0;
        }
        return n;
    }
    // A missing gadget or a null text gives an empty string, so a comparison fails cleanly instead
    // of reading through null.
    static std::string Text(t_Window *w, uint32_t item)
    {
        t_gadget *g = FindGadgetByItemCode(w, item);
        return g != nullptr && g->name.text != nullptr ? g->name.text : "";
    }
};

// The first index where the signal falls below zero.
uint32_t FirstCrossing(const std::vector<int16_t> &v)
{
    for (uint32_t i = 0; i < v.size(); i++) {
        if (v[i] < 0) {
            return i;
        }
    }
    // Without a negative sample the result is the size, one past the last index, which differs
    // from the crossings expected here.
    return uint32_t(v.size());
}

TEST(WavescopeSignal, StartsAtFullScaleAndStretchesWithAlpha)
{
    std::vector<int16_t> low(1000), high(1000);
    // Alpha is a fraction of 4096: 4096 stands for 1.0 and 409 for about 0.1.
    for (int32_t alpha : {409, 1000, 2048, 4096}) {
        std::vector<int16_t> v(1000);
        FillSincSamples(v.data(), 1000, alpha / 4096.0L);
        EXPECT_EQ(v[0], 0x7FFF) << "x = 0 at Alpha " << alpha;
    }
    FillSincSamples(low.data(), 1000, 409 / 4096.0L);
    FillSincSamples(high.data(), 1000, 1.0L);
    // x grows by alpha / 10 a sample and passes pi after 314.5 samples at 409, 31.4 at 4096.
    EXPECT_EQ(FirstCrossing(low), 315u);
    // Sample 31 lies at x = 3.1, still before pi, and sample 32 at x = 3.2, where sin(x) * 32767 /
    // x is about -597. The crossing is therefore found at 32.
    EXPECT_EQ(FirstCrossing(high), 32u);
    EXPECT_GT(FirstCrossing(low), FirstCrossing(high));
    // At Alpha 1 with 1000 samples the step is 0.1, so this is the curve at x = 0.1: about
    // 32712.4, stored as 32712.
    EXPECT_EQ(high[1], int16_t(int32_t(std::sin(0.1L) * 32767.0L / 0.1L))) << "truncated, not rounded";
}

TEST_F(Wavescope, OpensWithItsGadgetsAndTheSignalTheSliderShows)
{
    // Sets another window function beforehand, so that finding Square afterwards proves that the
    // opening itself sets it.
    SetFFTWindow(3, 3000);
    t_Window *w = OpenOne();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->node.name, WAVESCOPE_NAME);
    EXPECT_EQ(w->pos.x, 116);
    EXPECT_EQ(w->pos.y, 83);
    EXPECT_EQ(w->pos.w, 287);
    EXPECT_EQ(w->pos.h, 209);
    EXPECT_EQ(_GeodexBase.fftwindow, 0u) << "Square at open";
    EXPECT_EQ(_GeodexBase.fftwindowsize, 2048u);
    T_WAVESCOPE *s = FindWavescope(w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w->appdata, s) << "the window's tool record";
    EXPECT_EQ(s->fftsize, 2048u);
    // 2000 bytes are 1000 samples of 16 bits, the count used for the expected signal below.
    EXPECT_EQ(s->bytes, 2000u);
    EXPECT_EQ(Text(w, WAVESCOPE_ITEM_FREQUENCY), "0 Hz");
    struct Case { uint32_t item; uint16_t type; int16_t x, y; };
    const Case cases[] = {
        {WAVESCOPE_ITEM_GRAPH, GADGET_TYPE_GRAPH, 40, 25},
        {WAVESCOPE_ITEM_VU, GADGET_TYPE_VU_16, 0, 20},
        {WAVESCOPE_ITEM_SAT, GADGET_TYPE_BUTTON, 0, 5},
        {WAVESCOPE_ITEM_FREQUENCY_VIEW, GADGET_TYPE_CHECK_BOX, 42, 6},
        {WAVESCOPE_ITEM_TRIGGER, GADGET_TYPE_CHECK_BOX, 226, 6},
        {WAVESCOPE_ITEM_SIGN, GADGET_TYPE_CHECK_BOX, 280, 6},
        {WAVESCOPE_ITEM_LABEL, GADGET_TYPE_TEXT, 327, 6},
        {WAVESCOPE_ITEM_WINDOW, GADGET_TYPE_DROP_BOX, 378, 4},
        {WAVESCOPE_ITEM_ALPHA, GADGET_TYPE_SLIDER, 484, 7},
        {WAVESCOPE_ITEM_FREQUENCY, GADGET_TYPE_TEXT, 554, 7},
    };
    for (const Case &c : cases) {
        t_gadget *g = FindGadgetByItemCode(w, c.item);
        ASSERT_NE(g, nullptr) << c.item;
        EXPECT_EQ(g->type, c.type) << c.item;
        EXPECT_EQ(g->x, c.x) << c.item;
        EXPECT_EQ(g->y, c.y) << c.item;
    }
    // The drop box starts with "Square", which has index 0 and so agrees with the function set at
    // open.
    EXPECT_EQ(GetDropBox(FindGadgetByItemCode(w, WAVESCOPE_ITEM_WINDOW))->contents.head->name, std::string("Square"));
    T_SLIDER *alpha = Alpha(w);
    EXPECT_EQ(alpha->value, 409) << "inside its range";
    EXPECT_EQ(alpha->minimum, 409);
    EXPECT_EQ(alpha->maximum, 4096);
    std::vector<int16_t> expected(1000);
    FillSincSamples(expected.data(), 1000, 409 / 4096.0L);
    EXPECT_EQ(std::vector<int16_t>(s->samples, s->samples + 1000), expected) << "made for the value shown";
    T_GRAPH_GADGET *r = Graph(w);
    // The graph points at the record's own buffer and holds no copy, so a refill changes what it
    // shows without handing it new memory.
    EXPECT_EQ(r->data[0], s->samples);
    EXPECT_EQ(r->size, 2000u);
    EXPECT_EQ(r->analysissize, 2048u);
    EXPECT_EQ(r->mode, GRAPHG_MODE_SAMPLES);
}

// Goes through the controls in turn on one window, so each check also shows that a control leaves
// the others' bits alone. For example, clearing "+/-" must keep the trigger bit.
TEST_F(Wavescope, ControlsSetTheGraphAndTheWindowFunction)
{
    t_Window *w = OpenOne();
    ASSERT_NE(w, nullptr);
    T_GRAPH_GADGET *r = Graph(w);
    t_gadget *graph = FindWavescope(w)->graph;
    Check(w, WAVESCOPE_ITEM_FREQUENCY_VIEW, true);
    EXPECT_EQ(r->mode, GRAPHG_MODE_SPECTRUM);
    EXPECT_EQ(graph->extraflags & 0xC0000000u, 0xC0000000u);
    Check(w, WAVESCOPE_ITEM_TRIGGER, true);
    Check(w, WAVESCOPE_ITEM_SIGN, true);
    EXPECT_EQ(r->state & (GRAPHG_TRIGGER | GRAPHG_FALLING), GRAPHG_TRIGGER | GRAPHG_FALLING);
    Check(w, WAVESCOPE_ITEM_SIGN, false);
    EXPECT_EQ(r->state & (GRAPHG_TRIGGER | GRAPHG_FALLING), GRAPHG_TRIGGER);
    Choose(w, 2);
    // The drop box's index arrives both as the function and as its parameter, hence 2 twice.
    EXPECT_EQ(_GeodexBase.fftwindow, 2u);
    EXPECT_EQ(_GeodexBase.fftwindowparam, 2u);
    Choose(w, 5);
    EXPECT_EQ(_GeodexBase.fftwindow, 2u) << "an index of 5 changes nothing";
    EXPECT_EQ(_GeodexBase.fftwindowparam, 2u);
    Choose(w, 3);
    EXPECT_EQ(_GeodexBase.fftwindow, 3u);
    // Hamming's weight at the first sample is 0.54 - 0.46 = 0.08, while Hanning's is 0, so a bound
    // of 0.07 tells the two apart.
    EXPECT_GT(FFTWindowWeight(0, 2048), 0.07) << "Hamming var with the index as parameter keeps Hamming's weights";

    // The signal refilled at the slider's value.
    Alpha(w)->value = 4096;
    // Opening the window and the earlier controls have set this flag already. It is cleared here
    // so that finding it set again can be credited to the Alpha message.
    r->state &= ~GRAPHG_REBUILD;
    SendWindowMessage(w, WAVESCOPE_ITEM_ALPHA, ACT_LMOUSE_UP, FindGadgetByItemCode(w, WAVESCOPE_ITEM_ALPHA));
    std::vector<int16_t> expected(1000);
    FillSincSamples(expected.data(), 1000, 1.0L);
    T_WAVESCOPE *s = FindWavescope(w);
    EXPECT_EQ(std::vector<int16_t>(s->samples, s->samples + 1000), expected);
    EXPECT_NE(r->state & GRAPHG_REBUILD, 0u);

    // A frame: the analysis runs, the "Sat" display takes the level and writes the frequency.
    RunFrame();
    // The signal begins at 0x7FFF, so its peak is 32767, which is also the top of the range that
    // DisplaySat lets through to the meter.
    EXPECT_EQ(s->level, 32767);
    EXPECT_EQ(s->shownlevel, s->level);
    // One bin is 44100 / 2048, about 21.5 Hz, and the division drops the fraction: bin 10 gives
    // 215 Hz.
    EXPECT_EQ(Text(w, WAVESCOPE_ITEM_FREQUENCY), "Freq " + std::to_string(r->peakindex * 44100 / 2048) + " Hz");
    Check(w, WAVESCOPE_ITEM_FREQUENCY_VIEW, false);
    EXPECT_EQ(r->mode, GRAPHG_MODE_SAMPLES);
    EXPECT_EQ(graph->extraflags & 0xC0000000u, 0u);
    // Puts the library's window function back to Square, since it outlives this window.
    SetFFTWindow(0, 0);
}

TEST_F(Wavescope, TheResizeRule)
{
    t_Window *w = OpenOne();
    ASSERT_NE(w, nullptr);
    SizeWindow(w, 400, 300);
    // The message is sent by hand after the new size is set, because the handler works from the
    // user area as it then stands.
    SendWindowMessage(w, 0, ACT_WINDOW_RESIZE, nullptr);
    t_gadget *graph = FindGadgetByItemCode(w, WAVESCOPE_ITEM_GRAPH);
    t_gadget *vu = FindGadgetByItemCode(w, WAVESCOPE_ITEM_VU);
    // 40 and 25 are the graph's own x and y, 2 and 7 the margins kept free at the right and below.
    // The meter starts at y = 20.
    EXPECT_EQ(graph->width, w->user.w - 40 - 2);
    EXPECT_EQ(graph->height, w->user.h - 25 - 7);
    EXPECT_EQ(vu->height, w->user.h - 20 - 2);
    // This leaves less room than the gadgets' offsets take. A user width of 10 would give 10 - 40
    // - 2 = -32, which would become 65504 in the unsigned 16-bit width if it were not held at 1.
    SizeWindow(w, 10, 10);
    SendWindowMessage(w, 0, ACT_WINDOW_RESIZE, nullptr);
    EXPECT_EQ(graph->width, 1) << "at least 1";
    EXPECT_EQ(graph->height, 1);
}

TEST_F(Wavescope, TwoWindowsKeepTheirRecordsAndTheCloseFreesThem)
{
    // Rounds alike: what the first ones leave (fonts and other caches kept once) is counted out.
    uint32_t after[3] = {};
    for (uint32_t &left : after) {
        t_Window *a = OpenOne();
        t_Window *b = OpenOne();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(FindWavescope(a), FindWavescope(b));
        EXPECT_NE(FindWavescope(a)->samples, FindWavescope(b)->samples);
        Check(a, WAVESCOPE_ITEM_FREQUENCY_VIEW, true);
        // The view belongs to each window's graph, so a tick in the first window must not show in
        // the second.
        EXPECT_EQ(Graph(b)->mode, GRAPHG_MODE_SAMPLES) << "each its own graph";
        RunFrame();
        SendWindowMessage(a, 0, ACT_TERMINATE, nullptr);
        EXPECT_EQ(Scopes(), 1u);
        // The first window's record went with its handler. The second is still found, so the two
        // do not share one.
        EXPECT_NE(FindWavescope(b), nullptr) << "the other keeps its record";
        SendWindowMessage(b, 0, ACT_TERMINATE, nullptr);
        RunFrame();
        EXPECT_EQ(Scopes(), 0u);
        left = AvailableMem(MEMTYPE_MAIN);
    }
    // With exec's regions (without them, AddressSanitizer's leak check sees the blocks).
    if (TotalMem(MEMTYPE_MAIN) != 0) {
        // One sample buffer left behind per round would put after[2] at least 2000 bytes below
        // after[1].
        EXPECT_EQ(after[2], after[1]) << "records, buffers and analyses freed";
    }
}

}  // namespace
