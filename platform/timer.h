// The multimedia timer: one thread per timer that sleeps to absolute monotonic deadlines
// and calls a tick function. Periods are whole milliseconds. Tests can make timers that
// tick only when they advance the manual clock.
// Sections: timers, test drive.
#pragma once
#include <cstdint>

namespace platform {

// ---- timers ---------------------------------------------------------------------

struct Timer;

// Periodic: the result is unused and ticks keep to deadline + n * delay. One-shot: the
// result is the next delay in ms from the start of the tick, 0 ending the chain.
typedef uint32_t (*TimerTick)(uintptr_t user);

constexpr uint32_t TIMER_MIN_PERIOD = 1;         // ms
constexpr uint32_t TIMER_MAX_PERIOD = 1000000;   // ms

Timer *StartTimerThread(uint32_t delay, bool periodic, TimerTick tick, uintptr_t user);  // null on failure
// No tick starts after this returns. From inside the timer's own tick it returns at once
// and that tick is the last.
void StopTimerThread(Timer *timer);

// ---- test drive -------------------------------------------------------------------

void SetManualTimers(bool on);        // timers started while on tick only in AdvanceManualTimers
// Moves the manual clock on by ns, running each tick due on the way at its deadline (or
// at once when AdvanceManualClock already moved past it, which makes a tick late).
void AdvanceManualTimers(int64_t ns);

}  // namespace platform
