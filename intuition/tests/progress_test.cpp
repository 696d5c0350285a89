// Progress windows: the window and its bar gadget, the values and bars as drawn, updates that
// draw and present at once, Escape and close requests during a long loop, updates from a
// second thread while display passes run, and a window on llvmpipe against its golden image.
#include <atomic>
#include <thread>
#include "exec/execbase.h"
#include "intuition/progress.h"
#include "requester_fixture.h"

namespace {

using namespace inttest;

// Passed as the value, this asks for one step more than the bar has now; other values are taken as
// the new position itself.
constexpr uint32_t kAddOne = 0xFFFFFFFFu;

// The desk window gives the tests an ordinary window beside the progress window, one that has no
// progress record.
class Progress : public RequesterTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Recording); }
    void Begin(gpu::Backend backend)
    {
        StartRequesters(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OpenWindow("Desk", {10, 10, 500, 400}, WF_TITLE | WF_BORDER);
        RunFrame();
    }
    // Relies on the bar being the first gadget in the window's list; a gadget put before it would
    // break every test that uses this.
    static t_gadget *Bar(t_Window *w) { return reinterpret_cast<t_gadget *>(w->gadgets->gadgets.head); }
    // The bars as the gadget's drawing queues them: TITLE_ACTIVE rectangles.
    static std::vector<R> Drawn(t_Window *w)
    {
        t_gadget *g = Bar(w);
        std::vector<R> bars;
        // The gadget's own display function is called, and only rectangles in the active title
        // colour are kept, so that the background and other drawing do not count as bars.
        for (const Recorded &e : RunFrameDrawing([w, g] { g->display(w, g); })) {
            if (e.kind == Recorded::Rectangle && e.colour == _IntBase.prefs.colours.TITLE_ACTIVE) {
                bars.push_back(R(e.x, e.y, e.w, e.h));
            }
        }
        return bars;
    }
    static size_t Calls(gpu::CallKind kind)
    {
        size_t n = 0;
        // Counts from the last ClearLog on, so a test has to clear the log just before the call it
        // wants to measure.
        for (const gpu::Call &c : Dev()->GetLog()) {
            n += c.kind == kind ? 1 : 0;
        }
        return n;
    }
};

TEST_F(Progress, TheWindowWithItsBarGadget)
{
    t_Window *w = NewProgressBar("Loading", 9);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(R(w->pos.x, w->pos.y, w->pos.w, w->pos.h), R(192, 199, 270, 100));
    // The close flag is in the mask but not in the expected value, so this also proves that the
    // window has no close button.
    EXPECT_EQ(w->flags & (WF_IN_FRONT | WF_BORDER | WF_TITLE | WF_CLOSE), uint32_t(WF_IN_FRONT | WF_BORDER | WF_TITLE));
    EXPECT_EQ(w->mask, uint32_t(IDCMP_TERMINATE | IDCMP_KEY));
    EXPECT_EQ(w->icon, 0xFFFF);
    EXPECT_EQ(reinterpret_cast<t_Window *>(CurrentWindowManager()->windows.head), w) << "in front";
    T_PROGRESS *p = GetProgress(w);
    ASSERT_NE(p, nullptr);
    // The record hangs on the window and, as the gadget's type data, on the bar too; both must be
    // the same one, as the updates and the drawing work on it from either side.
    EXPECT_EQ(w->appdata, p);
    EXPECT_EQ(p->count, 1);
    EXPECT_EQ(p->max[0], 9u);
    EXPECT_EQ(p->cancel, 0u);
    t_gadget *g = Bar(w);
    EXPECT_STREQ(g->node.name, "ProgressBar");
    EXPECT_EQ(g->type, GADGET_TYPE_USER);
    EXPECT_EQ(g->itemcode, 2u);
    EXPECT_EQ(g->flags & (GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_NO_BORDER),
              uint32_t(GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_NO_BORDER));
    EXPECT_EQ(g->typedata, p);
    EXPECT_EQ(R(g->screen.x, g->screen.y, g->screen.w, g->screen.h),
              R(w->user.x, int16_t(w->user.y + w->user.h - 4 - 30), 262, 30))
        << "laid out at once: 4 above the bottom of the user area";
    // GetProgress is also the test for whether a window is a progress window: an ordinary one
    // gives null.
    EXPECT_EQ(GetProgress(IFindWindow("Desk")), nullptr);
    KillProgressBar(w);
    EXPECT_EQ(IFindWindow("Loading"), nullptr);
}

TEST_F(Progress, EachUpdateDrawsPresentsAndCountsUpToTheMaximum)
{
    t_Window *w = NewProgressBar("Counting", 9);
    ASSERT_NE(w, nullptr);
    const int16_t x = Bar(w)->screen.x, y = Bar(w)->screen.y;
    // The step after the maximum starts again at 0 and does not stop at 9, so ten steps bring the
    // bar back to empty.
    const uint32_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    for (uint32_t want : expected) {
        SCOPED_TRACE(want);
        // Cleared on each round, so that the counts of one below mean one scene and one present
        // per update.
        Dev()->ClearLog();
        EXPECT_EQ(UpdateProgressBar(w, kAddOne, nullptr), 0);
        EXPECT_EQ(GetProgress(w)->value[0], want);
        EXPECT_EQ(Calls(gpu::CallKind::BeginScene), 1u);
        EXPECT_GT(Calls(gpu::CallKind::Draw), 0u);
        EXPECT_EQ(Calls(gpu::CallKind::EndScene), 1u);
        EXPECT_EQ(Calls(gpu::CallKind::Present), 1u) << "presented at once, outside the display pass";
        // The width is the value's share of 262 pixels, rounded down: a value of 4 of 9 gives 1048
        // / 9 = 116. At 0 the bar is still queued, with width 0.
        EXPECT_EQ(Drawn(w), (std::vector<R>{R(x, y, int16_t(262 * want / 9), 10)}));
    }
    UpdateProgressBar(w, 12, nullptr);
    EXPECT_EQ(GetProgress(w)->value[0], 0u) << "above the maximum";
    KillProgressBar(w);
}

TEST_F(Progress, EachUpdatePumpsOneHostMessageThroughTheInstalledHook)
{
    // Static because the hook below is a lambda without captures, which cannot reach a local
    // variable. It is set to 0 separately, since a static keeps its value if the test is repeated
    // in one process.
    static int pumped;
    pumped = 0;
    t_Window *w = NewProgressBar("Pumping", 9);
    ASSERT_NE(w, nullptr);
    UpdateExtendProgressBar(w, kAddOne, nullptr, 0);
    EXPECT_EQ(pumped, 0) << "without a hook nothing is pumped";
    SetPumpOSMessageHook([] { pumped++; });
    struct Case { uint32_t bar; const char *why; };
    const Case cases[] = {{0, "bar 0"}, {2, "another bar"}, {PROGRESS_BARS - 1, "the last bar"}};
    int want = 0;
    for (const Case &c : cases) {
        // The window was made with one bar, yet an update aimed at another bar pumps just the
        // same, so a long task keeps the host served whichever bar it names.
        UpdateExtendProgressBar(w, kAddOne, "step", c.bar);
        EXPECT_EQ(pumped, ++want) << c.why << ": once per update";
    }
    // The hook is global and would outlive the window, so it has to be taken out again.
    SetPumpOSMessageHook(nullptr);
    UpdateProgressBar(w, kAddOne, nullptr);
    EXPECT_EQ(pumped, want) << "removed";
    KillProgressBar(w);
}

TEST_F(Progress, BarsStackElevenPixelsApartAndEmptyOnesTakeNoRoom)
{
    t_Window *w = NewProgressBar("Bars", 10);
    ASSERT_NE(w, nullptr);
    const int16_t x = Bar(w)->screen.x, y = Bar(w)->screen.y;
    // These are the maxima of the bars after the first: entry 0 belongs to bar 1, entry 1 to bar 2
    // and so on. Bar 0 keeps the maximum it was created with.
    const uint32_t maxima[] = {20, 0, 8};
    UpdateProgressBar(w, 5, nullptr);
    struct Case {
        std::function<void()> change;
        std::vector<R> bars;
        const char *why;
    };
    // The cases run on one window and each starts from what the last one left. The widths follow
    // from 262 pixels: 5 of 10 and 10 of 20 both give 131, and 2 of 8 gives 65. With a value of
    // 50000000, 262 times the value no longer fits in 32 bits, so the large case guards the
    // proportion against overflow.
    const Case cases[] = {
        {[w, &maxima] { ExtendProgressBar(w, 2, maxima); UpdateExtendProgressBar(w, 10, nullptr, 1); },
         {R(x, y, 131, 10), R(x, int16_t(y + 11), 131, 10)}, "a second bar 11 pixels lower"},
        {[w, &maxima] { ExtendProgressBar(w, 4, maxima); UpdateExtendProgressBar(w, 2, nullptr, 3); },
         {R(x, y, 131, 10), R(x, int16_t(y + 11), 131, 10), R(x, int16_t(y + 22), 65, 10)},
         "a bar of maximum 0 takes no room; bar 0 keeps its maximum"},
        {[w] { SetProgressBarMax(w, 0, 0); }, {R(x, y, 131, 10), R(x, int16_t(y + 11), 65, 10)},
         "the first bar hidden, the others move up"},
        {[w] { SetProgressBarMax(w, 0, 100000000); UpdateProgressBar(w, 50000000, nullptr); },
         {R(x, y, 131, 10), R(x, int16_t(y + 11), 131, 10), R(x, int16_t(y + 22), 65, 10)},
         "large maxima keep their proportion"},
        {[w] {
             // Bar 2 now has a maximum of 8 and a value of 0, so it takes a row at width 0. The
             // user area ends 34 below y. Four bars started at y would end at 33 + 10 = 43, so
             // they start 9 higher and end exactly at 34. Bars 1 and 3 get the maxima they had and
             // keep their values.
             const uint32_t four[] = {20, 8, 8};
             ExtendProgressBar(w, 4, four);
         },
         {R(x, int16_t(y - 9), 131, 10), R(x, int16_t(y + 2), 131, 10), R(x, int16_t(y + 13), 0, 10),
          R(x, int16_t(y + 24), 65, 10)},
         "four bars rise to stay inside the window"},
        {[w] { ExtendProgressBar(w, 1, nullptr); }, {R(x, y, 131, 10)}, "back to one bar"},
        {[w] { ExtendProgressBar(w, 5, nullptr); UpdateExtendProgressBar(w, 1, nullptr, 4); }, {R(x, y, 131, 10)},
         "five bars, or bar 4, change nothing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        c.change();
        EXPECT_EQ(Drawn(w), c.bars);
    }
    // Extending, shrinking and the refused calls after the large case must have left bar 0's value
    // alone.
    EXPECT_EQ(GetProgress(w)->value[0], 50000000u);
    SetProgressBarMax(w, 0, 7);
    EXPECT_EQ(GetProgress(w)->value[0], 0u) << "a new maximum starts the bar again";
    KillProgressBar(w);
}

TEST_F(Progress, TheTextIsShownUntilReplaced)
{
    t_Window *w = NewProgressBar("Text", 4);
    ASSERT_NE(w, nullptr);
    // A null text means no change, so the second update still shows the first text; callers can
    // pass null on each step that has nothing new to say.
    const char *texts[] = {"Reading tracks", nullptr, "Reading cars"};
    const char *shown[] = {"Reading tracks", "Reading tracks", "Reading cars"};
    for (int i = 0; i < 3; i++) {
        UpdateProgressBar(w, kAddOne, texts[i]);
        t_gadget *g = Bar(w);
        // The gadget is drawn again only for the recorder, after the update has already presented
        // its own frame. The mode is set back at once because it is global.
        SetFontMode(0);   // texts queued, so that the recorder sees them
        std::vector<Recorded> r = RunFrameDrawing([w, g] { g->display(w, g); });
        SetFontMode(1);
        std::vector<Recorded> t;
        for (const Recorded &e : r) {
            if (e.kind == Recorded::Text) {
                t.push_back(e);
            }
        }
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].text, shown[i]);
        EXPECT_EQ(t[0].x, w->user.x + 4);
        EXPECT_EQ(t[0].y, w->user.y + 4);
        EXPECT_EQ(t[0].colour, _IntBase.prefs.colours.SYSTEM_TEXT);
    }
    KillProgressBar(w);
}

// A long task calls the update in a loop; what happens at step 5 cancels it from then on,
// and the window and its record stay until the task kills them.
TEST_F(Progress, EscapeOrACloseRequestDuringALoopCancelsFromThenOn)
{
    struct Case {
        std::function<void(t_Window *)> at5;
        const char *why;
    };
    // The three ways differ in who takes the request: the update itself from the key ring, a
    // display pass that hands the key to the active window, or the window's own message handling.
    // All must end in the same cancel state.
    const Case cases[] = {
        {[](t_Window *) { PostKeyMessage(KEYCODE_ESCAPE, QUAL_KEYBOARD | QUAL_PRESSED); },
         "Escape waiting in the key ring, taken by the update"},
        {[](t_Window *) { Key(KEYCODE_ESCAPE); }, "Escape to the active window through a display pass"},
        {[](t_Window *w) { SendWindowMessage(w, 0, ACT_TERMINATE, nullptr); }, "a close request"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        t_Window *w = NewProgressBar("Working", 100);
        ASSERT_NE(w, nullptr);
        // Keys go to the active window, so Escape would otherwise miss the progress window.
        ISetActiveWindow(w);
        // An ordinary key waits in the ring before the loop starts; the first five updates must
        // still return 0, so only Escape may count as a cancel.
        PostKeyMessage('a', QUAL_KEYBOARD | QUAL_PRESSED | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST);
        for (uint32_t i = 0; i < 12; i++) {
            if (i == 5) {
                c.at5(w);
            }
            // The request is made just before the update of step 5, and that same update must
            // already report it. The answer then stays 1, so a task that misses one return value
            // still learns of the cancel from the next.
            EXPECT_EQ(UpdateProgressBar(w, kAddOne, nullptr), i >= 5 ? 1 : 0) << i;
            ASSERT_NE(GetProgress(w), nullptr);
        }
        // A cancel only changes the return value: all twelve steps were counted, and it is up to
        // the task to stop.
        EXPECT_EQ(GetProgress(w)->value[0], 12u) << "the updates went on";
        RunFrame();
        EXPECT_NE(GetProgress(w), nullptr);
        KillProgressBar(w);
        EXPECT_EQ(IFindWindow("Working"), nullptr);
    }
}

// A worker updates the window while another thread runs display passes; a handler of the
// progress window notes when it is drawn off the display thread during a pass.
TEST_F(Progress, UpdatesFromASecondThreadNeverFallInsideADisplayPass)
{
    // Static because the handlers below are plain functions made from lambdas without captures.
    // They are atomic because the display thread and the worker both touch them.
    static std::atomic<int> inpass{0}, clashes{0}, offthread{0};
    static std::atomic<std::thread::id> display;
    inpass = clashes = offthread = 0;
    display = std::thread::id();
    auto begin = [](t_Handler *) { inpass = 1; };
    auto end = [](t_Handler *) { inpass = 0; };
    // The priorities put one handler at the front and the other near the end of the display list,
    // so the flag is 1 while the handlers between them run. The plus sign turns each lambda into a
    // function pointer.
    ASSERT_NE(NewHandler(_IntBase.displaylist, nullptr, +begin, "Pass begins", 32767, sizeof(t_Handler), 0), nullptr);
    ASSERT_NE(NewHandler(_IntBase.displaylist, nullptr, +end, "Pass ends", -128, sizeof(t_Handler), 0), nullptr);
    t_Window *w = NewProgressBar("Threads", 1000);
    ASSERT_NE(w, nullptr);
    // Runs whenever the progress window is drawn. Draws by the display thread are expected and
    // skipped; any other thread counts as one draw, and as one clash too if a pass is under way at
    // that moment.
    auto watch = [](t_Handler *) {
        if (std::this_thread::get_id() != display) {
            offthread++;
            clashes += inpass.load();
        }
    };
    ASSERT_NE(NewHandler(&w->handlers, nullptr, +watch, "Watch", -100, sizeof(t_Handler), 0), nullptr);
    std::atomic<bool> stop{false}, cancelled{false};
    std::thread passes([&] {
        // Stored before the first pass, so that the watch handler never takes the display thread
        // for a foreign one.
        display = std::this_thread::get_id();
        for (int frame = 0; !stop; frame++) {
            RunFrame();
            if (frame == 40) {
                // A close request on the display pass, while the worker is still updating.
                ObtainSemaphore(&_ExecBase.tasksem);
                // The semaphore is held around the message, because the worker is updating the
                // same window from its own thread.
                SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
                XReleaseSemaphore(&_ExecBase.tasksem);
            }
        }
    });
    // The worker must not start before the passes do, or its first draws would be made with
    // nothing to clash with.
    while (display == std::thread::id()) {
        std::this_thread::yield();
    }
    std::thread worker([&] {
        // The limit keeps the test from running forever if the close request is lost; the loop
        // then ends and the check of cancelled fails.
        for (int i = 0; i < 100000 && !cancelled; i++) {
            cancelled = UpdateProgressBar(w, kAddOne, "Working") != 0;
        }
        // The thread that updates also kills the window, after its last update, so it never uses a
        // window that someone else has removed.
        KillProgressBar(w);
    });
    // The worker is joined first: the passes must go on until it ends, as frame 40 sends the
    // request that stops it, and the window is to be killed while passes are still running.
    worker.join();
    stop = true;
    passes.join();
    EXPECT_TRUE(cancelled) << "the close request reached the worker";
    // Proves that the worker's draws were seen at all; without one, zero clashes would say
    // nothing.
    EXPECT_GT(offthread.load(), 0);
    EXPECT_EQ(clashes.load(), 0) << "drawn off the display thread while a pass ran";
    EXPECT_EQ(IFindWindow("Threads"), nullptr);
}

class ProgressFrame : public Progress {
protected:
    void SetUp() override { Begin(gpu::Backend::Gl); }
};

TEST_F(ProgressFrame, TwoBarsAndTheTextMatchTheGoldenImage)
{
    reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->flags |= MDF_HIDDEN;
    t_Window *w = NewProgressBar("Copying tracks", 10);
    ASSERT_NE(w, nullptr);
    const uint32_t maxima[] = {4};
    ExtendProgressBar(w, 2, maxima);
    // The bars stand at 262 * 7 / 10 = 183 and 262 * 3 / 4 = 196 pixels, different lengths, so a
    // swap of the two would show in the image.
    UpdateProgressBar(w, 7, "Track 7 of 10");
    UpdateExtendProgressBar(w, 3, nullptr, 1);
    RunFrame();
    // The window is 270 x 100 at (192, 199); the captured area adds 6 pixels on each side, giving
    // 282 x 112 from (186, 193).
    RunFrameDrawing([] {}, {186, 193, 282, 112});
    ExpectGolden("progress_golden.tga", Captured(), 282, 112);
    KillProgressBar(w);
}

}  // namespace
