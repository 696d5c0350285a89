/*
 * Serves a nanosecond counter, and milliseconds divided down from it, taken from the host's
 * monotonic clock or, while the manual flag is set, from an atomic value that tests move.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {

std::atomic<bool> gManual{false};
std::atomic<int64_t> gManualNow{0};
std::atomic<bool> gAbsent{false};

int64_t HostNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int64_t CounterFrequency()
{
    return gAbsent.load(std::memory_order_relaxed) ? 0 : 1000000000LL;
}

int64_t ReadCounter()
{
    if (gManual.load(std::memory_order_acquire)) {
        return gManualNow.load(std::memory_order_acquire);
    }
    return HostNanoseconds();
}

uint32_t SystemMilliseconds()
{
    // Keeping the low 32 bits makes the time wrap after about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ReadCounter() / 1000000));
}

void SetManualClock(bool on, int64_t start)
{
    // The start is stored before the switch, so a reader that finds the manual clock on does not
    // get an older value.
    gManualNow.store(start, std::memory_order_release);
    gManual.store(on, std::memory_order_release);
}

void AdvanceManualClock(int64_t ns)
{
    gManualNow.fetch_add(ns, std::memory_order_acq_rel);
}

bool IsManualClock()
{
    return gManual.load(std::memory_order_acquire);
}

void SetCounterAbsent(bool absent)
{
    gAbsent.store(absent, std::memory_order_relaxed);
}

}  // namespace platform
