/*
 * Runs periodic and one-shot tick functions in one of two modes, fixed when a timer is started. A
 * threaded timer loops in TimerMain between short sleeps and ticks until its stop flag is set. A
 * manual timer has no thread: it waits in a list under gManualLock until AdvanceManualTimers moves
 * the manual clock to its deadline and calls its tick. Stopping normally frees the timer at once,
 * but a timer stopped from inside its own tick is freed by the loop that called the tick.
 */
#include "platform/timer.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include <pthread.h>

#include "platform/clock.h"

namespace platform {

struct Timer {
    pthread_t id;
    TimerTick tick;
    uintptr_t user;
    uint32_t delay;                  // ms
    bool periodic;
    bool manual;
    bool detached = false;           // stopped from inside its own tick; frees itself
    std::atomic<bool> stop{false};
    int64_t deadline = 0;            // manual timers: ns on the manual clock
};

namespace {

constexpr int64_t kMs = 1000000;                 // ns
constexpr int64_t kSlice = 10 * kMs;             // longest single sleep, so a stop is seen soon

std::atomic<bool> gManualTimers{false};
std::mutex gManualLock;
std::vector<Timer *> gManualList;                // under gManualLock
// The timer whose tick AdvanceManualTimers is running with the lock released. StopTimerThread
// leaves it allocated, because that loop still reads it after the tick.
Timer *gFiring = nullptr;                        // under gManualLock

int64_t Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The wake time is absolute, so a sleep cut short by a signal resumes towards the same moment
// instead of starting its full length again.
void SleepUntil(int64_t when)
{
    timespec ts;
    ts.tv_sec = static_cast<time_t>(when / 1000000000LL);
    ts.tv_nsec = static_cast<long>(when % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

Timer *NewTimer()
{
    void *block = std::malloc(sizeof(Timer));
    return block ? new (block) Timer() : nullptr;
}

void DeleteTimer(Timer *timer)
{
    timer->~Timer();
    std::free(timer);
}

void *TimerMain(void *arg)
{
    Timer *timer = static_cast<Timer *>(arg);
    int64_t deadline = Now() + timer->delay * kMs;
    while (!timer->stop.load(std::memory_order_acquire)) {
        int64_t now = Now();
        if (now < deadline) {
            // A 25 ms wait is slept as about 10, 10 and 5 ms, with the stop flag read before each
            // part.
            SleepUntil(deadline - now > kSlice ? now + kSlice : deadline);
            continue;
        }
        const uint32_t next = timer->tick(timer->user);
        if (timer->stop.load(std::memory_order_acquire)) {
            break;
        }
        if (timer->periodic) {
            deadline += timer->delay * kMs;
            // With a 10 ms delay and a deadline of 100, a tick ending at 118 sets 110 and the next
            // one runs at once to catch up. One ending at 125 is 15 ms behind 110, so the deadline
            // restarts at 135.
            if (Now() - deadline > timer->delay * kMs) {
                deadline = Now() + timer->delay * kMs;   // after a long stall, no burst of ticks
            }
        } else if (next == 0) {
            break;
        } else {
            // Counted from the time read before the tick, so the tick's own running time does not
            // lengthen the delay.
            deadline = now + static_cast<int64_t>(next) * kMs;
        }
    }
    if (timer->detached) {
        DeleteTimer(timer);
    }
    return nullptr;
}

}  // namespace

Timer *StartTimerThread(uint32_t delay, bool periodic, TimerTick tick, uintptr_t user)
{
    // A zero period would never move a periodic deadline on, and AdvanceManualTimers would loop
    // without end.
    if (!tick || delay < TIMER_MIN_PERIOD || delay > TIMER_MAX_PERIOD) {
        return nullptr;
    }
    Timer *timer = NewTimer();
    if (!timer) {
        return nullptr;
    }
    timer->tick = tick;
    timer->user = user;
    timer->delay = delay;
    timer->periodic = periodic;
    timer->manual = gManualTimers.load(std::memory_order_acquire);
    if (timer->manual) {
        std::lock_guard<std::mutex> guard(gManualLock);
        timer->deadline = ReadCounter() + delay * kMs;
        gManualList.push_back(timer);
        return timer;
    }
    if (pthread_create(&timer->id, nullptr, TimerMain, timer) != 0) {
        DeleteTimer(timer);
        return nullptr;
    }
    return timer;
}

void StopTimerThread(Timer *timer)
{
    if (!timer) {
        return;
    }
    if (timer->manual) {
        // Under the lock: a hand-driven tick on another thread must never see the stop
        // while the timer is still listed.
        std::lock_guard<std::mutex> guard(gManualLock);
        timer->stop.store(true, std::memory_order_release);
        for (auto it = gManualList.begin(); it != gManualList.end(); ++it) {
            if (*it == timer) {
                gManualList.erase(it);
                break;
            }
        }
        if (timer != gFiring) {
            DeleteTimer(timer);
        }
        return;
    }
    timer->stop.store(true, std::memory_order_release);
    // A thread cannot join itself, so it is detached and TimerMain frees the timer once the tick
    // returns.
    if (pthread_equal(timer->id, pthread_self())) {
        timer->detached = true;
        pthread_detach(timer->id);
        return;
    }
    pthread_join(timer->id, nullptr);
    DeleteTimer(timer);
}

void SetManualTimers(bool on)
{
    gManualTimers.store(on, std::memory_order_release);
}

void AdvanceManualTimers(int64_t ns)
{
    const int64_t target = ReadCounter() + ns;
    std::unique_lock<std::mutex> guard(gManualLock);
    for (;;) {
        Timer *due = nullptr;
        for (Timer *timer : gManualList) {
            // The earliest deadline goes first; on a tie the strict comparison keeps the timer
            // that was listed first.
            if (timer->deadline <= target && (!due || timer->deadline < due->deadline)) {
                due = timer;
            }
        }
        if (!due) {
            break;
        }
        // Each tick comes at its own deadline, or now when the clock was moved past it.
        const int64_t now = ReadCounter();
        if (due->deadline > now) {
            AdvanceManualClock(due->deadline - now);
        }
        const int64_t fired = ReadCounter();
        gFiring = due;
        // The mutex is not recursive, so it is released to let the tick start or stop timers
        // itself.
        guard.unlock();
        const uint32_t next = due->tick(due->user);
        guard.lock();
        gFiring = nullptr;
        if (due->stop.load(std::memory_order_acquire)) {
            DeleteTimer(due);   // stopped from inside its tick; already off the list
            continue;
        }
        if (due->periodic) {
            // No late ticks are dropped here: a 10 ms timer started at 0 and advanced by 35 ms
            // ticks at 10, 20 and 30, and the clock then ends at 35.
            due->deadline += due->delay * kMs;
        } else if (next == 0) {
            for (auto it = gManualList.begin(); it != gManualList.end(); ++it) {
                if (*it == due) {
                    gManualList.erase(it);
                    break;
                }
            }
            DeleteTimer(due);
        } else {
            due->deadline = fired + static_cast<int64_t>(next) * kMs;
        }
    }
    const int64_t now = ReadCounter();
    if (target > now) {
        AdvanceManualClock(target - now);
    }
}

}  // namespace platform
