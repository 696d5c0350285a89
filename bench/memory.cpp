// AllocMemType/FreeMem against malloc/free for a mixed workload of small records: a
// window of live blocks in which each step frees one record and allocates another.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "exec/execbase.h"
#include "exec/memory.h"

namespace {

constexpr size_t kLive = 1024;    // records alive at once
constexpr size_t kSteps = 4096;   // a precomputed cycle of sizes and victims

struct Workload {
    std::vector<uint32_t> sizes;    // 8 to 256 bytes, most of them small
    std::vector<uint32_t> victims;  // slot to replace
    Workload()
    {
        std::mt19937 rng(1234);
        for (size_t i = 0; i < kSteps; ++i) {
            const uint32_t r = rng() % 100;
            sizes.push_back(r < 70 ? 8 + rng() % 56 : r < 95 ? 64 + rng() % 64 : 128 + rng() % 129);
            victims.push_back(uint32_t(rng() % kLive));
        }
    }
};

const Workload &Work()
{
    static const Workload work;
    return work;
}

void EnsureRegions()
{
    static const bool ready = [] {
        if (!_ExecBase.anchor.head) {
            InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        }
        _ExecBase.memflags = 0;
        const bool ok = _InitAlloc(64u << 20, 0, 0);
        _ExecBase.memflags &= ~MEMF_READY;  // the benchmark library stays on the C heap
        return ok;
    }();
    (void)ready;
}

template <typename Alloc, typename Free>
void Run(benchmark::State &state, Alloc alloc, Free release)
{
    const Workload &w = Work();
    std::vector<void *> live(kLive);
    for (size_t i = 0; i < kLive; ++i) {
        live[i] = alloc(w.sizes[i % kSteps]);
    }
    size_t step = 0;
    for (auto _ : state) {
        const uint32_t slot = w.victims[step];
        release(live[slot]);
        live[slot] = alloc(w.sizes[step]);
        benchmark::DoNotOptimize(live[slot]);
        step = (step + 1) % kSteps;
    }
    for (void *p : live) {
        release(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_ExecFirstFit(benchmark::State &state)
{
    EnsureRegions();
    SetAllocationMode(0);
    Run(state, [](uint32_t n) { return AllocMemType(MEMTYPE_MAIN, n); }, [](void *p) { FreeMem(p, 0); });
}

void BM_ExecBestFit(benchmark::State &state)
{
    EnsureRegions();
    SetAllocationMode(1);
    Run(state, [](uint32_t n) { return AllocMemType(MEMTYPE_MAIN, n); }, [](void *p) { FreeMem(p, 0); });
    SetAllocationMode(0);
}

void BM_Malloc(benchmark::State &state)
{
    Run(state, [](uint32_t n) { return std::malloc(n); }, [](void *p) { std::free(p); });
}

}  // namespace

BENCHMARK(BM_ExecFirstFit);
BENCHMARK(BM_ExecBestFit);
BENCHMARK(BM_Malloc);
