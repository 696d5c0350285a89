/*
 * Scales the platform counter into clock units and builds microsecond stopwatches, a single tick
 * timer and two registries of named value pointers around it. Stopwatches read gHighRes through
 * Now(), or system milliseconds while it is null, so one measurement should not span
 * InitHighResClock or CloseHighResClock. StartTimer fills the shared tick state before it starts
 * the thread; TimerCallback then times the gap between ticks, corrects the one-shot delay and
 * calls the tick. Clearing gPeriod tells the callback to stop. The registries have a lock of their
 * own and need their lists in _ExecBase initialised first.
 */
#include "exec/time.h"

#include <atomic>
#include <mutex>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "platform/clock.h"
#include "platform/timer.h"

namespace {

// The clock is made and freed by the main thread and read by every thread's stopwatches.
std::atomic<T_CLOCK *> gHighRes{nullptr};
std::atomic<int64_t> gFrequency{0};   // counts per second; 0 when there is no counter

// The timer: set by StartTimer before the timer thread starts, then owned by the ticks,
// except the period, which StopTimer clears while a tick may read it.
std::mutex gTimerLock;                // StartTimer and StopTimer
platform::Timer *gTimer = nullptr;    // under gTimerLock
uint32_t gTimerId = 0;                // under gTimerLock
uint32_t gNextTimerId = 1;            // under gTimerLock
t_TimerTick gTick = nullptr;
uintptr_t gTickUser = 0;
uint32_t gPeriodic = 0;
uint32_t gResolution = 1;             // ms
T_TIMEUNIT gInterval;                 // between ticks
std::atomic<float> gDelay{0.0f};      // ms
std::atomic<float> gPeriod{0.0f};     // ms; 0 when stopped

// Makes finding a name, adding it and filling its entry one step, so two threads cannot both add
// the same name.
std::mutex gRegistryLock;

uint32_t Now()
{
    if (T_CLOCK *clock = gHighRes.load(std::memory_order_acquire)) {
        // A unit of the high-resolution clock is 100 µs, hence the factor. The cast keeps the low
        // 32 bits: 42,949,673 units are 4,294,967,300 µs, which becomes 4.
        return static_cast<uint32_t>(static_cast<uint64_t>(ReadClock(clock)) * 100u);
    }
    return platform::SystemMilliseconds() * 1000u;
}

uint32_t TimerCallback(uintptr_t user)
{
    const float period = gPeriod.load(std::memory_order_acquire);
    // A callback that comes after StopTimer has cleared the period ends here without calling the
    // tick.
    if (period <= 0.0f) {
        return 0;
    }
    uint32_t next = 0;
    if (!gPeriodic) {
        const uint32_t interval = StopTimeUnit(&gInterval);
        float delay = gDelay.load(std::memory_order_relaxed);
        // The period is in ms and the interval in µs. With a period of 10 and 15000 µs measured,
        // (10000 - 15000) x 0.00001 takes 0.05 ms off the delay.
        delay += (period * 1000.0f - static_cast<float>(interval)) * 0.00001f;
        if (delay < 1.0f) {
            delay = 1.0f;
        }
        if (delay > period) {
            delay = period;
        }
        gDelay.store(delay, std::memory_order_relaxed);
        // The fraction is dropped only from the value returned; gDelay keeps it, so small
        // corrections add up over many ticks.
        next = static_cast<uint32_t>(delay);
    }
    // Restarted before the tick runs, so the time the tick takes counts towards the next interval.
    StartTimeUnit(&gInterval);
    gTick(user);
    return next;
}

// Splits the scaling so that days of counts times the units per second cannot overflow.
int64_t ScaleCounts(int64_t counts, uint32_t units, int64_t frequency)
{
    const int64_t whole = counts / frequency;
    const int64_t rest = counts % frequency;
    // With 10^9 counts per second and 10000 units, 12,345,000 counts have no whole second and give
    // 12,345,000 x 10000 / 10^9 = 123.
    return whole * units + rest * static_cast<int64_t>(units) / frequency;
}

// T must begin with its t_Node, since the node pointer is cast to T. Call it with gRegistryLock
// held.
template <typename T>
T *FindOrAdd(t_List *list, const char *name)
{
    if (!list->head) {
        return nullptr;
    }
    t_Node *node = FindNode(list->head, name);
    if (!node) {
        node = NewTail(list, sizeof(T), const_cast<char *>(name));
    }
    return reinterpret_cast<T *>(node);
}

}  // namespace

// ---- stopwatches --------------------------------------------------------------------

void InitTimeUnit(T_TIMEUNIT *unit)
{
    unit->start = unit->end = unit->elapsed = 0;
}

void StartTimeUnit(T_TIMEUNIT *unit)
{
    unit->start = Now();
}

uint32_t StopTimeUnit(T_TIMEUNIT *unit)
{
    unit->end = Now();
    // Unsigned subtraction survives one wrap: from 4,294,967,000 to 704 is 1000. Intervals of 2^32
    // µs, about 71.6 minutes, or more lose their whole wraps.
    unit->elapsed = unit->end - unit->start;
    return unit->elapsed;
}

uint32_t GetTimeUnit(T_TIMEUNIT *unit)
{
    return unit->elapsed;
}

// ---- timer ---------------------------------------------------------------------------

uint32_t StartTimer(t_TimerTick tick, uintptr_t user, float period, uint32_t periodic)
{
    std::lock_guard<std::mutex> guard(gTimerLock);
    if (gTimer) {
        myprintf(0, "Could not get timer !");   // one timer at a time
        return 0;
    }
    uint32_t resolution = platform::TIMER_MIN_PERIOD;
    if (resolution < 1) {
        resolution = 1;
    }
    if (resolution > platform::TIMER_MAX_PERIOD) {
        resolution = platform::TIMER_MAX_PERIOD;
    }
    gResolution = resolution;
    gPeriodic = periodic;
    gTick = tick;
    gTickUser = user;
    gDelay.store(period, std::memory_order_relaxed);
    gPeriod.store(period, std::memory_order_release);
    // Started before the timer thread exists, so that its first tick reads a set stopwatch.
    StartTimeUnit(&gInterval);
    // The range is tested before the cast, which is undefined for a float that does not fit. 16.67
    // gives 16; 0.5, negative values and NaN give 0 and so no timer.
    const uint32_t delay = period >= 1.0f && period < 4294967296.0f ? static_cast<uint32_t>(period) : 0;
    platform::Timer *timer =
        tick && delay ? platform::StartTimerThread(delay, periodic == 1, TimerCallback, user) : nullptr;
    if (!timer) {
        myprintf(0, "Could not get timer !");
        // Takes back the period set above, so GetTimerPeriod reports that no timer runs.
        gPeriod.store(0.0f, std::memory_order_release);
        return 0;
    }
    gTimer = timer;
    gTimerId = gNextTimerId++;
    // 0 is the failure result, so the id after 4,294,967,295 is 1.
    if (gNextTimerId == 0) {
        gNextTimerId = 1;
    }
    return gTimerId;
}

void StopTimer(uint32_t timer)
{
    platform::Timer *stopping = nullptr;
    {
        std::lock_guard<std::mutex> guard(gTimerLock);
        gPeriod.store(0.0f, std::memory_order_release);
        // Taking gTimer and clearing it under the lock means only one caller gets to stop the
        // thread. It also frees the place for the next StartTimer.
        if (gTimer && timer == gTimerId) {
            stopping = gTimer;
            gTimer = nullptr;
            gTimerId = 0;
        }
    }
    // Outside the lock: the join may wait for a tick that itself calls StopTimer.
    platform::StopTimerThread(stopping);
}

float GetTimerDelay()
{
    return gDelay.load(std::memory_order_relaxed);
}

float GetTimerPeriod()
{
    return gPeriod.load(std::memory_order_acquire);
}

// ---- clocks ------------------------------------------------------------------------------

void InitClockTiming()
{
    gFrequency.store(platform::CounterFrequency(), std::memory_order_release);
}

void EndClockTiming()
{
}

// Without a counter gHighRes stays null and stopwatches keep to system milliseconds. Close an open
// clock before calling this again, as the store does not free the earlier one.
void InitHighResClock()
{
    InitClockTiming();
    if (gFrequency.load(std::memory_order_acquire) == 0) {
        return;
    }
    T_CLOCK *clock = nullptr;
    if (NewClock(&clock) != CLOCK_OK) {
        return;
    }
    // Now() relies on this rate: 10000 units per second times 100 makes microseconds. It is set
    // before the clock is published to other threads.
    SetClockParameter(clock, 3, 10000);
    SetClockParameter(clock, 4, 2);
    gHighRes.store(clock, std::memory_order_release);
}

void CloseHighResClock()
{
    // The pointer is taken away before the clock is freed, so later stopwatch readings fall back
    // to milliseconds.
    T_CLOCK *clock = gHighRes.exchange(nullptr, std::memory_order_acq_rel);
    FreeClock(&clock);
    EndClockTiming();
}

uint32_t NewClock(T_CLOCK **out)
{
    *out = nullptr;
    // Asks again while the frequency is 0, so a clock can be made without InitClockTiming.
    if (gFrequency.load(std::memory_order_acquire) == 0) {
        gFrequency.store(platform::CounterFrequency(), std::memory_order_release);
        if (gFrequency.load(std::memory_order_acquire) == 0) {
            return CLOCK_NO_COUNTER;
        }
    }
    auto *clock = static_cast<T_CLOCK *>(AllocMemC(sizeof(T_CLOCK)));
    if (!clock) {
        return CLOCK_NO_MEMORY;
    }
    clock->unitspersecond = 1000;
    ResetClock(clock);
    *out = clock;
    return CLOCK_OK;
}

// A new rate applies to the whole count since the origin: 2 s read as 2000 at the default rate and
// as 20000 after setting 10000.
uint32_t SetClockParameter(T_CLOCK *clock, uint32_t index, uint32_t value)
{
    switch (index) {
    case 3:
        clock->unitspersecond = value;
        return CLOCK_OK;
    case 4:
        clock->mode = value;
        return CLOCK_OK;
    case 5:
    case 6:
        clock->words[index - 5] = value;
        return CLOCK_OK;
    default:
        return CLOCK_BAD_PARAMETER;
    }
}

void ResetClock(T_CLOCK *clock)
{
    std::atomic_ref<int64_t>(clock->origincounter).store(platform::ReadCounter(), std::memory_order_relaxed);
}

int64_t ReadClock(T_CLOCK *clock)
{
    const int64_t counter = platform::ReadCounter();
    std::atomic_ref<int64_t> last(clock->lastcounter);
    int64_t seen = last.load(std::memory_order_relaxed);
    // Raises lastcounter to this reading unless another thread has stored a higher one. A failed
    // exchange reloads seen: with 500 read here and 520 stored elsewhere, the loop ends and 520 is
    // used.
    while (counter > seen && !last.compare_exchange_weak(seen, counter, std::memory_order_relaxed)) {
    }
    // After a successful exchange seen still holds the old value.
    if (counter > seen) {
        seen = counter;
    }
    const int64_t frequency = gFrequency.load(std::memory_order_acquire);
    const int64_t origin = std::atomic_ref<int64_t>(clock->origincounter).load(std::memory_order_relaxed);
    const int64_t result = frequency ? ScaleCounts(seen - origin, clock->unitspersecond, frequency) : 0;
    std::atomic_ref<int64_t>(clock->lastresult).store(result, std::memory_order_relaxed);
    return result;
}

// Clears the caller's pointer, so a second call with it does nothing.
void FreeClock(T_CLOCK **clock)
{
    if (*clock) {
        FreeMem(*clock, 0);
        *clock = nullptr;
    }
}

T_CLOCK *GetHighResClock()
{
    return gHighRes.load(std::memory_order_acquire);
}

// ---- registries ------------------------------------------------------------------------

T_USERTIME_OBJECT *AddUserTimeObject(uint32_t *value, const char *name)
{
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto *entry = FindOrAdd<T_USERTIME_OBJECT>(&_ExecBase.usertime, name);
    if (entry) {
        // The address is kept, not the number, so the variable must live as long as the entry is
        // read.
        entry->value = value;
    }
    return entry;
}

T_USERDATA_OBJECT *AddUserDataObject(uint32_t *value, const char *name, int32_t low, int32_t high)
{
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto *entry = FindOrAdd<T_USERDATA_OBJECT>(&_ExecBase.userdata, name);
    if (entry) {
        // The kind tells readers which member of each limit union is valid, so it changes together
        // with the limits.
        entry->kind = USERDATA_INTEGER;
        entry->value = value;
        entry->low = low;
        entry->high = high;
    }
    return entry;
}

T_USERDATA_OBJECT *AddUserDataFloatObject(float *value, const char *name, float low, float high)
{
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto *entry = FindOrAdd<T_USERDATA_OBJECT>(&_ExecBase.userdata, name);
    if (entry) {
        entry->kind = USERDATA_FLOAT;
        entry->value = value;
        entry->flow = low;
        entry->fhigh = high;
    }
    return entry;
}

// ---- pauses ----------------------------------------------------------------------------

void Pause(uint32_t ms)
{
    ESleep(ms);
}
