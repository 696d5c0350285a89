#include "car/carworkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <xmmintrin.h>

namespace carworkers {

namespace {

constexpr uint32_t kSpins = 1u << 14;        // pauses before a worker sleeps, a fraction of a millisecond
constexpr uint32_t kItems = 64;              // items of one run that the workers share

// Every thread of a run takes items by stamping them with the run's generation; an item
// stamped with the generation before is free. A worker that wakes late finds nothing free
// (or only the items of the run it saw start), and the caller does whatever no worker took.
struct T_POOL {
    std::thread threads[kMaxWorkers - 1];
    uint32_t count = 1;
    void (*job)(void *, uint32_t) = nullptr;   // set before the generation moves on
    void *data = nullptr;
    uint32_t csr = 0;                          // the caller's floating-point control word
    std::atomic<uint32_t> stamp[kItems] = {};
    std::atomic<uint32_t> items{0};            // of the run: where each worker starts taking
    std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> done{0};
    std::atomic<uint32_t> sleepers{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable wake;

    ~T_POOL() { Resize(1); }

    // The items of run g still free, from first on, of n (a late worker may see another
    // run's n: it can take nothing of run g then, whatever it tries).
    void Take(uint32_t g, uint32_t first, uint32_t n)
    {
        n = std::min(n, kItems);
        for (uint32_t k = 0; k < n; k++) {
            const uint32_t i = (first + k) % n;
            uint32_t expected = g - 1;
            if (stamp[i].load(std::memory_order_relaxed) == expected &&
                stamp[i].compare_exchange_strong(expected, g, std::memory_order_acq_rel)) {
                job(data, i);
                done.fetch_add(1, std::memory_order_release);
            }
        }
    }

    // seen: the generation when the thread was made (it may start after the first run).
    void Work(uint32_t worker, uint32_t seen)
    {
        for (;;) {
            uint32_t now = seen;
            for (uint32_t spin = 0; spin < kSpins && now == seen; spin++) {
                _mm_pause();
                now = generation.load(std::memory_order_acquire);
            }
            if (now == seen) {
                // Counted before the last look, so that a run begun after it wakes us.
                sleepers.fetch_add(1);
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [&] { return generation.load() != seen; });
                sleepers.fetch_sub(1);
                continue;
            }
            seen = now;
            if (stop.load(std::memory_order_acquire)) {
                return;
            }
            if (_mm_getcsr() != csr) {
                _mm_setcsr(csr);
            }
            // Each worker starts at its own share, so that a car stays on one core from run to run.
            const uint32_t n = items.load(std::memory_order_relaxed);
            Take(now, worker * n / count, n);
        }
    }

    // The generation moves on; sleeping workers are woken under the lock they look under.
    uint32_t Begin()
    {
        const uint32_t g = generation.fetch_add(1) + 1;
        if (sleepers.load() != 0) {
            std::lock_guard<std::mutex> hold(lock);
            wake.notify_all();
        }
        return g;
    }

    void Resize(uint32_t n)
    {
        if (count > 1) {
            stop.store(true, std::memory_order_release);
            Begin();
            for (uint32_t w = 0; w + 1 < count; w++) {
                threads[w].join();
            }
            stop.store(false, std::memory_order_release);
        }
        count = n;
        const uint32_t now = generation.load();
        for (uint32_t i = 0; i < kItems; i++) {
            stamp[i].store(now, std::memory_order_relaxed);
        }
        for (uint32_t w = 0; w + 1 < count; w++) {
            threads[w] = std::thread([this, w, now] { Work(w + 1, now); });
        }
    }
};

T_POOL pool;

}  // namespace

void SetCount(uint32_t count)
{
    count = std::clamp(count, 1u, kMaxWorkers);
    if (count != pool.count) {
        pool.Resize(count);
    }
}

uint32_t Count()
{
    return pool.count;
}

void Run(uint32_t count, void (*job)(void *data, uint32_t item), void *data)
{
    if (pool.count == 1 || count <= 1 || count > kItems) {
        for (uint32_t i = 0; i < count; i++) {
            job(data, i);
        }
        return;
    }
    // Items past count are stamped taken for the coming run before it begins.
    const uint32_t g = pool.generation.load() + 1;
    for (uint32_t i = count; i < kItems; i++) {
        pool.stamp[i].store(g, std::memory_order_relaxed);
    }
    pool.job = job;
    pool.data = data;
    pool.items.store(count, std::memory_order_relaxed);
    pool.csr = _mm_getcsr();
    pool.done.store(0, std::memory_order_relaxed);
    pool.Begin();
    pool.Take(g, 0, count);
    while (pool.done.load(std::memory_order_acquire) != count) {
        _mm_pause();
    }
}

}  // namespace carworkers
