// Stopwatches, clocks, the timer and the registries. The clock and the timer are driven by
// hand except in one test of the real timer thread, which checks only what its absolute
// deadlines guarantee.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "exec/execbase.h"
#include "exec/lists.h"
#include "exec/log.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "platform/clock.h"
#include "platform/timer.h"

namespace {

// The manual clock counts nanoseconds, so kMs is 1000 x 1000 = 1,000,000 counts.
constexpr int64_t kUs = 1000;         // ns
constexpr int64_t kMs = 1000 * kUs;   // ns

// Puts every test on a clock that starts at 0 and moves only when told, so expected times are
// exact numbers and not tolerances.
class TimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::SetManualClock(true, 0);
        platform::SetManualTimers(true);
    }

    void TearDown() override
    {
        // The high-resolution clock goes first, while the manual counter it was made on is still
        // in place. The switches are then put back, so the next test does not inherit them.
        CloseHighResClock();
        platform::SetManualTimers(false);
        platform::SetManualClock(false);
        platform::SetCounterAbsent(false);
    }
};

// ---- stopwatches and clocks ---------------------------------------------------------

TEST_F(TimeTest, StopwatchAcrossTheWrapGivesTheShortInterval)
{
    InitHighResClock();
    ASSERT_NE(GetHighResClock(), nullptr);
    // Stops 300 µs short of 2^32 µs. The clock counts in 100 µs steps, so the start reads
    // 4,294,966,900; 1000 µs later the time is 4,294,967,900, which wraps to 604. The difference
    // modulo 2^32 is still 1000.
    platform::AdvanceManualClock((int64_t{1} << 32) * kUs - 300 * kUs);
    T_TIMEUNIT watch;
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    platform::AdvanceManualClock(1000 * kUs);
    EXPECT_EQ(StopTimeUnit(&watch), 1000u);
    EXPECT_GT(watch.start, watch.end) << "the time base did wrap";
    platform::AdvanceManualClock(500 * kUs);
    EXPECT_EQ(StopTimeUnit(&watch), 1500u) << "each stop measures from the start";
    EXPECT_EQ(GetTimeUnit(&watch), 1500u);
}

TEST_F(TimeTest, WithoutACounterStopwatchesCountWholeMilliseconds)
{
    // Must come before InitHighResClock, which asks for the counter's frequency and makes no clock
    // when it is 0.
    platform::SetCounterAbsent(true);
    InitHighResClock();
    EXPECT_EQ(GetHighResClock(), nullptr);
    // A pointer that is not null, and is never followed, shows that NewClock clears it on failure
    // too.
    T_CLOCK *clock = reinterpret_cast<T_CLOCK *>(1);
    EXPECT_EQ(NewClock(&clock), CLOCK_NO_COUNTER);
    EXPECT_EQ(clock, nullptr);

    struct Case {
        int64_t advance;      // ns
        uint32_t elapsed;     // µs
    };
    // The advances add up because the stopwatch is started once: 2500 µs gives 2 ms, 3200 µs gives
    // 3 ms and 4199 µs gives 4 ms.
    const Case cases[] = {{2500 * kUs, 2000}, {700 * kUs, 3000}, {999 * kUs, 4000}};
    T_TIMEUNIT watch;
    StartTimeUnit(&watch);
    for (const Case &tc : cases) {
        platform::AdvanceManualClock(tc.advance);
        EXPECT_EQ(StopTimeUnit(&watch), tc.elapsed);
    }
}

TEST_F(TimeTest, ClockScalesDaysOfCountsAndNeverGoesBack)
{
    T_CLOCK *clock = nullptr;
    ASSERT_EQ(NewClock(&clock), CLOCK_OK);
    EXPECT_EQ(clock->unitspersecond, 1000u);
    // Parameter 3 is the units per second; 10000 makes one unit 100 µs.
    ASSERT_EQ(SetClockParameter(clock, 3, 10000), CLOCK_OK);

    const int64_t days = 30;
    // 30 days are 2.592 x 10^15 ns; times 10000 that is 2.592 x 10^19, above the signed 64-bit
    // limit of about 9.22 x 10^18. The extra 12345 µs are 123.45 units, cut to 123.
    platform::AdvanceManualClock(days * 86400 * 1000 * kMs + 12345 * kUs);
    const int64_t expect = days * 86400 * 10000 + 123;
    EXPECT_EQ(ReadClock(clock), expect) << "counts x units must not overflow 64 bits";
    EXPECT_EQ(clock->lastresult, expect);

    // ReadClock works from the highest counter seen, so the result stays where it was.
    platform::AdvanceManualClock(-5 * kMs);
    EXPECT_EQ(ReadClock(clock), expect) << "a counter that steps back is ignored";

    ResetClock(clock);
    // The reset took its origin from the counter after it had stepped back 5 ms. Moving on 7 ms
    // passes the old highest value by 2 ms, and the reading is the full 7 ms since the origin: 70
    // units.
    platform::AdvanceManualClock(5 * kMs + 2 * kMs);
    EXPECT_EQ(ReadClock(clock), 70) << "units since the reset";
    FreeClock(&clock);
    EXPECT_EQ(clock, nullptr);
}

TEST_F(TimeTest, ClockParametersOutsideThreeToSixAreRefused)
{
    T_CLOCK *clock = nullptr;
    ASSERT_EQ(NewClock(&clock), CLOCK_OK);
    struct Case {
        uint32_t index;
        uint32_t result;
    };
    // 12 is CLOCK_BAD_PARAMETER and 0 is CLOCK_OK; the four accepted indexes land in the four
    // fields checked below.
    const Case cases[] = {{0, 12}, {1, 12}, {2, 12}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 12}};
    for (const Case &tc : cases) {
        EXPECT_EQ(SetClockParameter(clock, tc.index, 77), tc.result) << "index " << tc.index;
    }
    EXPECT_EQ(clock->unitspersecond, 77u);
    EXPECT_EQ(clock->mode, 77u);
    EXPECT_EQ(clock->words[0], 77u);
    EXPECT_EQ(clock->words[1], 77u);
    FreeClock(&clock);
}

// ---- timer on the driven clock -------------------------------------------------------------

std::vector<int64_t> gTicks;   // manual clock at each tick, ms; ticks run on the test thread
// The number of ticks after which RecordTick stops the timer. 0 means never, as the size is at
// least 1 once a tick is recorded.
uint32_t gStopAt = 0;
uint32_t gTimerId = 0;

// Reading gTimerId here needs no lock: with manual timers a tick runs only inside
// AdvanceManualTimers, after StartTimer has returned the id.
void RecordTick(uintptr_t user)
{
    gTicks.push_back(platform::ReadCounter() / kMs);
    if (gTicks.size() == gStopAt) {
        StopTimer(gTimerId);
    }
}

TEST_F(TimeTest, PeriodicTimerTicksOnWholeMillisecondsUntilStopped)
{
    InitHighResClock();
    gTicks.clear();
    gStopAt = 0;
    // 1000 / 60 is 16.67 ms, cut to a whole 16 ms. Six ticks fit in 100 ms, the last at 96; the
    // next would be due at 112.
    gTimerId = StartTimer(RecordTick, 0, 1000.0f / 60.0f, 1);
    ASSERT_NE(gTimerId, 0u);
    // The refusal must leave the running timer alone: its ticks are still expected below.
    EXPECT_EQ(StartTimer(RecordTick, 0, 10.0f, 1), 0u) << "one timer at a time";

    platform::AdvanceManualTimers(100 * kMs);
    EXPECT_EQ(gTicks, (std::vector<int64_t>{16, 32, 48, 64, 80, 96}));
    StopTimer(gTimerId);
    EXPECT_EQ(GetTimerPeriod(), 0.0f);
    platform::AdvanceManualTimers(100 * kMs);
    EXPECT_EQ(gTicks.size(), 6u) << "no tick after StopTimer";
}

TEST_F(TimeTest, StopTimerFromInsideATickEndsTheTicks)
{
    gTicks.clear();
    // The third tick, at 15 ms, stops the timer, so the remaining 85 ms of the advance must bring
    // no more.
    gStopAt = 3;
    gTimerId = StartTimer(RecordTick, 0, 5.0f, 1);
    ASSERT_NE(gTimerId, 0u);
    platform::AdvanceManualTimers(100 * kMs);
    EXPECT_EQ(gTicks, (std::vector<int64_t>{5, 10, 15}));
    const uint32_t again = StartTimer(RecordTick, 0, 5.0f, 1);
    EXPECT_NE(again, 0u) << "the stopped timer made room";
    StopTimer(again);
}

TEST_F(TimeTest, TimerFailuresAreReported)
{
    // None of these reaches 1 ms, the shortest period StartTimer accepts. Each failure must also
    // leave the period at 0, the sign that no timer runs.
    std::vector<float> bad = {0.0f, 0.5f, -3.0f};
    for (float period : bad) {
        EXPECT_EQ(StartTimer(RecordTick, 0, period, 1), 0u) << period;
        EXPECT_EQ(GetTimerPeriod(), 0.0f);
    }
    // The period is good here, so only the null tick can cause the refusal.
    EXPECT_EQ(StartTimer(nullptr, 0, 10.0f, 1), 0u);
}

// Each tick changes the delay by one hundredth of the difference between the period and the
// measured interval. The delay is kept between 1 ms and the period, and the timer is armed with
// its whole milliseconds: 9.95 arms 9.
TEST_F(TimeTest, OneShotDriftCorrectionFollowsTheMeasuredInterval)
{
    InitHighResClock();
    gTicks.clear();
    gStopAt = 0;
    gTimerId = StartTimer(RecordTick, 0, 10.0f, 0);
    ASSERT_NE(gTimerId, 0u);

    struct Step {
        int64_t late;      // ms the clock moves on before the timer may tick
        float delay;       // ms after the tick
        const char *why;
    };
    const Step steps[] = {
        {15, 9.95f, "due at 10, ticked at 15: 5 ms late shortens the delay by 0.05 ms"},
        {9, 9.96f, "a 9 ms interval against 10 lengthens it by 0.01 ms"},
        {200000, 1.0f, "a very late tick clamps the delay to 1 ms"},
        {1, 1.09f, "1 ms against 10 lengthens it by 0.09 ms"},
    };
    size_t ticks = 0;
    for (const Step &step : steps) {
        platform::AdvanceManualClock(step.late * kMs);
        // Moves no time itself; it only lets a tick that is already due run at the clock's present
        // value.
        platform::AdvanceManualTimers(0);
        EXPECT_EQ(gTicks.size(), ++ticks) << step.why;
        EXPECT_NEAR(GetTimerDelay(), step.delay, 1e-4) << step.why;
    }

    // Ticks on time keep lengthening the delay up to the period, never beyond it.
    float last = GetTimerDelay();
    // From 1.09 the delay grows by 0.09 a tick, then more slowly as the interval nears 10 ms, down
    // to 0.01 a tick above 9. That takes about 280 ticks, so 400 rounds are enough to reach the
    // period.
    for (int i = 0; i < 400; ++i) {
        // The cast cuts the delay as TimerCallback does, so each advance ends just when the next
        // tick is due.
        platform::AdvanceManualTimers(static_cast<int64_t>(last) * kMs);
        const float delay = GetTimerDelay();
        ASSERT_GE(delay, last);
        ASSERT_LE(delay, 10.0f);
        last = delay;
    }
    // An exact comparison is right here, because the upper clamp stores the period itself.
    EXPECT_EQ(last, 10.0f);
    StopTimer(gTimerId);
    const size_t before = gTicks.size();
    platform::AdvanceManualTimers(100 * kMs);
    EXPECT_EQ(gTicks.size(), before);
}

// ---- the real timer thread ------------------------------------------------------------------

struct RealTicks {
    // Guards the fields shared by the test thread and the timer thread. stopAt is the exception:
    // it is set before the timer starts and not changed afterwards.
    std::mutex lock;
    std::condition_variable changed;
    uint32_t count = 0;
    uint32_t stopAt = 0;   // 0: never from inside
    uint32_t id = 0;
    std::chrono::steady_clock::time_point hundredth;
};

// Points at a local of the running test, so it is set before StartTimer, and the ticks must have
// ended before that test returns.
RealTicks *gReal = nullptr;

void RealTick(uintptr_t user)
{
    RealTicks *r = gReal;
    uint32_t id;
    bool stop;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        const uint32_t count = ++r->count;
        // Copied under the lock because the StopTimer call comes after the lock is released.
        id = r->id;
        stop = count == r->stopAt;
        if (count == 100) {
            r->hundredth = std::chrono::steady_clock::now();
        }
        // Notified while the lock is held: the waiting test cannot go on, and let r go out of
        // scope, before this call is done.
        r->changed.notify_all();
    }
    if (stop) {
        StopTimer(id);   // r is not touched after this
    }
}

TEST(RealTimer, PeriodicTicksKeepToAbsoluteDeadlinesAndStop)
{
    RealTicks r;
    gReal = &r;
    const auto start = std::chrono::steady_clock::now();
    {
        // Held across StartTimer so that an early tick waits here and cannot read id before it is
        // stored.
        std::lock_guard<std::mutex> guard(r.lock);
        r.id = StartTimer(RealTick, 0, 1000.0f / 60.0f, 1);
    }
    ASSERT_NE(r.id, 0u);
    {
        std::unique_lock<std::mutex> guard(r.lock);
        // The wait releases the lock so that ticks can count. 30 s only bounds a hang; a hundred
        // ticks need about 1.6 s.
        ASSERT_TRUE(r.changed.wait_for(guard, std::chrono::seconds(30), [&] { return r.count >= 100; }));
    }
    // Called without r.lock: stopping may wait for a running tick, and that tick needs the lock to
    // finish.
    StopTimer(r.id);
    uint32_t stopped;
    std::chrono::steady_clock::time_point hundredth;
    {
        // Read only after the stop, since more ticks may have come between the hundredth and
        // StopTimer.
        std::lock_guard<std::mutex> guard(r.lock);
        stopped = r.count;
        hundredth = r.hundredth;
    }
    // Deadlines are start + n x 16 ms, so the hundredth tick cannot come before 1.6 s.
    EXPECT_GE(hundredth - start, std::chrono::milliseconds(1600));
    // About three periods of 16 ms, time enough for a stray tick to show.
    ESleep(50);
    std::lock_guard<std::mutex> guard(r.lock);
    EXPECT_EQ(r.count, stopped) << "no tick after StopTimer";
}

TEST(RealTimer, StopTimerInsideATickReturns)
{
    RealTicks r;
    r.stopAt = 3;
    gReal = &r;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.id = StartTimer(RealTick, 0, 2.0f, 0);
    }
    ASSERT_NE(r.id, 0u);
    {
        std::unique_lock<std::mutex> guard(r.lock);
        ASSERT_TRUE(r.changed.wait_for(guard, std::chrono::seconds(30), [&] { return r.count >= 3; }));
    }
    // The count reaches 3 before the tick calls StopTimer, so the test has to poll until the
    // period is cleared.
    for (int i = 0; i < 5000 && GetTimerPeriod() != 0.0f; ++i) {   // a hang guard
        ESleep(1);
    }
    EXPECT_EQ(GetTimerPeriod(), 0.0f);
    ESleep(50);
    {
        std::lock_guard<std::mutex> guard(r.lock);
        EXPECT_EQ(r.count, 3u);
    }
    // StopTimer clears the period and gives up the timer under one lock, so after a period of 0
    // the place is free. The count goes on from 3, so stopAt does not match again.
    const uint32_t again = StartTimer(RealTick, 0, 2.0f, 1);
    EXPECT_NE(again, 0u) << "a timer stopped from its own tick leaves room for the next";
    // Ends the ticks before r, which they use through gReal, goes out of scope.
    StopTimer(again);
}

// ---- registries ---------------------------------------------------------------------------------

class RegistryTest : public testing::Test {
protected:
    // The lists need a head before anything is registered; without one the Add functions return
    // null.
    void SetUp() override
    {
        InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
        InitList(&_ExecBase.userdata, "UserData", nullptr, 0);
    }

    void TearDown() override
    {
        // The entries point at locals of the test that has just ended, so none may stay for the
        // next one. The size given is that of the whole entry, not of its node.
        EmptyList(&_ExecBase.usertime, sizeof(T_USERTIME_OBJECT));
        EmptyList(&_ExecBase.userdata, sizeof(T_USERDATA_OBJECT));
    }
};

TEST_F(RegistryTest, RegisteringANameAgainRepointsTheEntry)
{
    uint32_t first = 1, second = 2;
    T_USERTIME_OBJECT *a = AddUserTimeObject(&first, "Base Task Period");
    // Differs only in case, and must still find the first entry.
    T_USERTIME_OBJECT *b = AddUserTimeObject(&second, "base task period");
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->value, &second);
    EXPECT_EQ(CountListEntries(&_ExecBase.usertime), 1u);
    AddUserTimeObject(&first, "DisplayTimeStep");
    EXPECT_EQ(CountListEntries(&_ExecBase.usertime), 2u);
}

TEST_F(RegistryTest, DataEntriesKeepKindAndLimits)
{
    uint32_t tri = 0;
    float slip = 0.0f;
    T_USERDATA_OBJECT *wanted = AddUserDataObject(&tri, "Wanted Tri", 0, 1000);
    ASSERT_NE(wanted, nullptr);
    EXPECT_EQ(wanted->kind, USERDATA_INTEGER);
    EXPECT_EQ(wanted->value, &tri);
    EXPECT_EQ(wanted->low, 0);
    EXPECT_EQ(wanted->high, 1000);

    T_USERDATA_OBJECT *lfsr = AddUserDataFloatObject(&slip, "LFSr", -100.0f, 800.0f);
    EXPECT_EQ(lfsr->kind, USERDATA_FLOAT);
    EXPECT_EQ(lfsr->flow, -100.0f);
    EXPECT_EQ(lfsr->fhigh, 800.0f);

    // The same name as a float re-points and re-kinds the one entry.
    EXPECT_EQ(AddUserDataFloatObject(&slip, "Wanted Tri", 0.5f, 2.0f), wanted);
    EXPECT_EQ(wanted->kind, USERDATA_FLOAT);
    EXPECT_EQ(CountListEntries(&_ExecBase.userdata), 2u);
}

}  // namespace
