// The loops: control ticks and their timing, the mono-task alternation, the display step
// and its hold, the order of the shut-down, a device loss reset through the main thread,
// and the real loop on the GL device.
#include "main/tests/loop_fixture.h"

#include <iterator>

namespace looptest {
namespace {

// Returns the address held by the named node on the user-time list, or null when no node has that
// name. The callers compare this address with a stopwatch field, which proves that the entry shows
// the live value and not a copy.
uint32_t *UserTime(const char *name)
{
    auto *object = reinterpret_cast<T_USERTIME_OBJECT *>(FindNode(_ExecBase.usertime.head, name));
    return object != nullptr ? object->value : nullptr;
}

TEST_F(LoopTest, EachTickRunsTheControlListInPriorityOrderAndTimesIt)
{
    StartSystem();
    // A fatal assertion inside StartSystem only leaves that function, so the test has to check for
    // it here before it uses the system.
    ASSERT_FALSE(HasFatalFailure());
    // Tick i comes at its 16 ms deadline plus `late`; the middle handler takes `control`.
    struct Tick {
        // Lateness counts from the tick's own deadline, not from the tick before, so a late tick
        // lengthens its own period and shortens the next one.
        int64_t late, control;   // ns
        bool enabled;
        const char *why;
    };
    const Tick ticks[] = {
        {0, 2 * kMs, true, "on time"},
        {3 * kMs, 500 * kUs, true, "3 ms late: a longer period"},
        {1 * kMs, 0, false, "control disabled: the period is measured, no handler runs"},
        {0, 7 * kMs, true, "enabled again, 1 ms earlier than the last"},
    };
    int64_t control = 0;
    std::vector<std::string> ran;   // the timer thread's alone while the loop runs
    // The handlers are added in the order low, high, middle, so neither insertion order nor its
    // reverse can pass for priority order.
    AddHook(&_IntBase.controllist, "low", -5, [&] { ran.push_back("low"); });
    AddHook(&_IntBase.controllist, "high", 100, [&] { ran.push_back("high"); });
    AddHook(&_IntBase.controllist, "middle", 0, [&] {
        ran.push_back("middle");
        // Moving the hand-driven clock inside a handler is what gives the control pass an exact,
        // measurable length.
        platform::AdvanceManualClock(control);
    });
    struct Seen {
        uint32_t period, controltime;
        std::vector<std::string> ran;
    };
    std::vector<Seen> seen;
    std::thread timer = TimerThread([&](int64_t start) {
        for (size_t i = 0; i < std::size(ticks); i++) {
            // The word is a plain integer that the loop may read on another thread, so the store
            // goes through atomic_ref.
            std::atomic_ref<uint32_t>(_IntBase.controlenabled).store(ticks[i].enabled ? 1 : 0);
            control = ticks[i].control;
            ran.clear();
            // The first deadline is one period after the start, hence i + 1. Tick 1 is fired at 2
            // * 16 + 3 = 35 ms after the start.
            TickAt(start + int64_t(i + 1) * 16 * kMs + ticks[i].late);
            // Copied on the thread that fired the tick, before the next round clears the list and
            // overwrites the measured words.
            seen.push_back({_SessionBase.frameperiod, _SessionBase.controltime, ran});
        }
        // MultiTaskLoop holds the test's thread until a quit is requested, so the quit has to come
        // from this thread.
        RequestQuit();
    });
    MultiTaskLoop();
    timer.join();

    ASSERT_EQ(seen.size(), std::size(ticks));
    int64_t lastlate = 0;
    for (size_t i = 0; i < std::size(ticks); i++) {
        const Tick &t = ticks[i];
        // The deadlines are 16 ms apart, so the period is 16 ms plus this lateness minus the last
        // one: 16000, 19000, 14000 and 15000 us for the four rows.
        EXPECT_EQ(seen[i].period, uint32_t((16 * kMs + t.late - lastlate) / kUs)) << t.why;
        EXPECT_EQ(seen[i].controltime, uint32_t(t.control / kUs)) << t.why;
        const std::vector<std::string> order =
            t.enabled ? std::vector<std::string>{"high", "middle", "low"} : std::vector<std::string>{};
        EXPECT_EQ(seen[i].ran, order) << t.why;
        lastlate = t.late;
    }
    EXPECT_EQ(UserTime("Base Task Period"), &_MainLoop.framewatch.elapsed);
}

TEST_F(LoopTest, TheMonoTaskLoopAlternatesAndRunsControlWhateverTheBit)
{
    StartSystem();
    ASSERT_FALSE(HasFatalFailure());
    // In the multi-task loop a zero here keeps the control handlers from running; this test
    // expects the mono-task loop to run them all the same.
    _IntBase.controlenabled = 0;
    constexpr int kFrames = 4;
    int frames = 0;
    std::vector<std::pair<uint32_t, uint32_t>> words;   // at each display pass
    AddHook(_IntBase.displaylist, "display", 200, [&] {
        gEvents.Add("display");
        // Taken at the start of a display pass, before the control pass of the same frame, so the
        // words describe the frame before.
        words.emplace_back(_SessionBase.frameperiod, _SessionBase.controltime);
        platform::AdvanceManualClock(4 * kMs);
        if (++frames == kFrames) {
            RequestQuit();
        }
    });
    AddHook(&_IntBase.controllist, "control", 0, [&] {
        gEvents.Add("control");
        platform::AdvanceManualClock(1 * kMs);
    });
    MonoTaskLoop();

    std::vector<std::string> want;
    for (int i = 0; i < kFrames; i++) {
        want.insert(want.end(), {"display", "control"});
    }
    // The log lines go into the same event list, so this exact match also requires that the loop
    // logs nothing.
    EXPECT_EQ(gEvents.All(), want) << "the frame ends with its control pass even after the quit";
    ASSERT_EQ(words.size(), size_t(kFrames));
    // Frame 0 has no complete frame before it, so its words are left unchecked.
    for (int i = 1; i < kFrames; i++) {
        EXPECT_EQ(words[i].first, 5000u) << "frame " << i << ": display 4 ms and control 1 ms";
        EXPECT_EQ(words[i].second, 1000u) << "frame " << i << ": the last control pass";
    }
}

TEST_F(LoopTest, TheDisplayStepReadsZeroWhileHeldThenCoversTheHold)
{
    StartSystem();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint32_t> steps;   // the display thread's while the loop runs
    AddHook(_IntBase.displaylist, "step", 200, [&] {
        // Read before the clock moves, so each pass sees the time up to its own start. Passes 1 to
        // 3 read 0 while the clock reaches 9 ms, pass 4 reads those 9000 us and pass 5 the 3000 us
        // of pass 4.
        steps.push_back(_MainLoop.displaywatch.elapsed);
        platform::AdvanceManualClock(3 * kMs);
        if (steps.size() == 3) {
            // Released after this pass took its reading, so the effect first shows in the fourth
            // pass.
            _MainLoop.displayhold.store(0);   // as the game does once it used a step
        }
        if (steps.size() == 5) {
            RequestQuit();
        }
    });
    MultiTaskLoop();

    EXPECT_EQ(steps, (std::vector<uint32_t>{0, 0, 0, 9000, 3000})) << "three held passes of 3 ms, then one";
    EXPECT_EQ(UserTime("DisplayTimeStep"), &_MainLoop.displaywatch.elapsed);
}

TEST_F(LoopTest, AQuitFromAControlHandlerStopsTheTimerThenJoinsTheDisplayThread)
{
    StartSystem();
    ASSERT_FALSE(HasFatalFailure());
    AddHook(_IntBase.displaylist, "display", 200, [] { gEvents.Add("display"); });
    int ticks = 0;
    AddHook(&_IntBase.controllist, "control", 0, [&] {
        // A timer period of 0 means the timer is stopped; a control pass that still runs then
        // leaves a different event, which the test looks for at the end.
        gEvents.Add(GetTimerPeriod() == 0.0f ? "control after the timer stopped" : "control");
        // Waiting for a display event makes sure there is a display pass to compare with the
        // parking; without one Last would give -1 and the order check would prove nothing.
        if (++ticks >= 3 && gEvents.Find("display") >= 0) {
            RequestQuit();
        }
    });
    // Has to follow StartSystem, which switches the hand-driven timers on.
    platform::SetManualTimers(false);   // the timer thread ticks while the loop stops it
    MultiTaskLoop();
    gEvents.Add("returned");

    // This is a log line of the display thread, taken in through the printf pipe. Find matches the
    // beginning, so whatever follows these words does not matter.
    const int parked = gEvents.Find("DisplayRefreshTask:Waiting for remove");
    const int end = gEvents.Find("returned");
    ASSERT_GE(parked, 0);
    EXPECT_LT(parked, end) << "the display thread left its pass before the loop returned";
    EXPECT_LT(gEvents.Last("display"), parked) << "no display pass after it parked";
    // Last also compares beginnings, so it covers both control event names.
    EXPECT_LT(gEvents.Last("control"), end) << "no control pass after the loop";
    EXPECT_EQ(gEvents.Find("control after the timer stopped"), -1);
    EXPECT_EQ(_MainLoop.displaytask.state, TASK_KILLED);
    EXPECT_EQ(_MainLoop.displaytask.thread, nullptr) << "joined";
    EXPECT_EQ(_MainLoop.displayleft.load(), 1u);
}

// The device calls of the main thread, recording the thread they ran on.
std::atomic<std::thread::id> gServedOn;
// Counts tests and resets together, to be compared with the calls the device itself logged.
std::atomic<int> gServed{0};

uint32_t ResetOnRecord(uint32_t adaptor)
{
    gServedOn.store(std::this_thread::get_id());
    gServed++;
    return ResetD3DDevice(adaptor);
}

uint32_t TestOnRecord()
{
    gServedOn.store(std::this_thread::get_id());
    gServed++;
    return TestD3DCooperativeLevel();
}

TEST_F(LoopTest, ADeviceLossIsResetThroughTheMainThread)
{
    StartSystem();
    ASSERT_FALSE(HasFatalFailure());
    SetMainThreadDeviceCalls(ResetOnRecord, TestOnRecord);
    gServed = 0;
    // Drops the device calls made while starting, so the counts below belong to the loop.
    Dev()->ClearLog();
    int frames = 0;
    bool seenlost = false, recovered = false;
    // Higher priorities run first, so one below PRI_SCREENSWAP places this handler after the
    // screen swap in the same pass.
    AddHook(_IntBase.displaylist, "watch", PRI_SCREENSWAP - 1, [&] {
        const bool lost = _LimnerBase.display->lost != 0;
        seenlost = seenlost || lost;
        // A display that is not lost counts as recovered only once a loss was seen; the first
        // frames are not lost either.
        recovered = seenlost && !lost;
        if (++frames == 2) {
            Dev()->SimulateDeviceLoss(1);   // one lost answer, then not-reset
        }
        // The frame limit ends the loop when the device never comes back, so the test fails
        // instead of hanging.
        if (recovered || frames > 500) {
            RequestQuit();
        }
    });
    MultiTaskLoop();

    EXPECT_TRUE(recovered) << "after " << frames << " frames";
    EXPECT_EQ(gServedOn.load(), std::this_thread::get_id()) << "the main thread made the device calls";
    int tests = 0, resets = 0;
    for (const gpu::Call &c : Dev()->GetLog()) {
        tests += c.kind == gpu::CallKind::TestCooperativeLevel ? 1 : 0;
        resets += c.kind == gpu::CallKind::Reset ? 1 : 0;
    }
    EXPECT_GE(tests, 2) << "lost, then not reset";
    EXPECT_EQ(resets, 1);
    // A test or reset made past the two recording functions would be in the device's log but not
    // in gServed, and the sums would differ.
    EXPECT_EQ(gServed.load(), tests + resets) << "every test and reset went through the main thread";
}

TEST_F(LoopTest, TheLoopRunsOnTheGlDeviceAndGivesTheContextBack)
{
    StartSystem(gpu::Backend::Gl);
    // A skip inside StartSystem returns from that function alone, so the test has to leave by
    // itself.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    int frames = 0;
    AddHook(_IntBase.displaylist, "count", PRI_SCREENSWAP - 1, [&] {
        if (++frames == 5) {
            RequestQuit();
        }
    });
    platform::SetManualTimers(false);   // the real timer thread ticks too
    MultiTaskLoop();

    EXPECT_EQ(frames, 5);
    EXPECT_EQ(_MainLoop.displaytask.thread, nullptr);
    // The main thread draws again: the display thread let the context go.
    SetClip(0, 0, 4, 4);
    ClearScreen(0xFF20A040);
    // The pixel at 0, 0 lies inside the 4 by 4 clip, so it shows the clear colour only if the main
    // thread can use the context again.
    EXPECT_EQ(inttest::ReadBack(0, 0, 1, 1)[0], 0xFF20A040u);
}

}  // namespace
}  // namespace looptest
