// AllocMemType/FreeMem against malloc/free for a mixed workload of small records: a
// window of live blocks in which each step frees one record and allocates another. Each
// benchmark runs ours and the C library's in turn, a slice at a time, and reports the
// ratio of their times per step ("ratio", ours / malloc). Where libmimalloc is installed
// it runs as a third side, for the record ("mimalloc_ns", "ratio_mimalloc"); it is loaded
// privately, because linking it would replace malloc itself.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "exec/execbase.h"
#include "exec/memory.h"

namespace {

constexpr size_t kLive = 1024;    // records alive at once
constexpr size_t kSteps = 4096;   // a precomputed cycle of sizes and victims
constexpr size_t kSlice = 4096;   // steps of one side before the other runs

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

// One region set with the "Memory manager" semaphore made, so that each benchmark can
// switch serialising on or off.
void EnsureRegions()
{
    static const bool ready = [] {
        if (!_ExecBase.anchor.head) {
            InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        }
        _ExecBase.memflags = MEMF_SERIALISE;
        const bool ok = _InitAlloc(64u << 20, 0, 0);
        _ExecBase.memflags &= ~MEMF_READY;  // the benchmark library stays on the C heap
        return ok;
    }();
    (void)ready;
}

// A window of live blocks that one allocator steps through.
template <typename Alloc, typename Free>
class Window {
public:
    Window(Alloc alloc, Free release) : alloc_(alloc), release_(release), live_(kLive)
    {
        for (size_t i = 0; i < kLive; ++i) {
            live_[i] = alloc_(Work().sizes[i % kSteps]);
        }
    }
    ~Window()
    {
        for (void *p : live_) {
            release_(p);
        }
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Seconds taken by the next n steps.
    double Steps(size_t n)
    {
        const Workload &w = Work();
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < n; ++i) {
            const uint32_t slot = w.victims[step_];
            release_(live_[slot]);
            live_[slot] = alloc_(w.sizes[step_]);
            benchmark::DoNotOptimize(live_[slot]);
            step_ = (step_ + 1) % kSteps;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    Alloc alloc_;
    Free release_;
    std::vector<void *> live_;
    size_t step_ = 0;
};

void *ExecAlloc(uint32_t n) { return AllocMemType(MEMTYPE_MAIN, n); }
void ExecFree(void *p) { FreeMem(p, 0); }
void *HeapAlloc(uint32_t n) { return std::malloc(n); }
void HeapFree(void *p) { std::free(p); }

// mimalloc's own entry points, from a private load; null when it is not installed.
struct Mimalloc {
    void *(*alloc)(size_t) = nullptr;
    void (*release)(void *) = nullptr;
    Mimalloc()
    {
        void *lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (lib) {
            alloc = reinterpret_cast<void *(*)(size_t)>(dlsym(lib, "mi_malloc"));
            release = reinterpret_cast<void (*)(void *)>(dlsym(lib, "mi_free"));
        }
        if (!alloc || !release) {
            alloc = nullptr;
            release = nullptr;
        }
    }
};

const Mimalloc &Mi()
{
    static const Mimalloc mi;
    return mi;
}

void *MiAlloc(uint32_t n) { return Mi().alloc(n); }
void MiFree(void *p) { Mi().release(p); }

void RunAgainstMalloc(benchmark::State &state, uint32_t mode, bool serialise)
{
    EnsureRegions();
    SetAllocationMode(mode);
    if (serialise) {
        _ExecBase.memflags |= MEMF_SERIALISE;
    } else {
        _ExecBase.memflags &= ~MEMF_SERIALISE;
    }
    const bool withmi = Mi().alloc != nullptr;
    double ours = 0;
    double peer = 0;
    double mi = 0;
    {
        Window exec(ExecAlloc, ExecFree);
        Window heap(HeapAlloc, HeapFree);
        Window mimalloc(withmi ? MiAlloc : HeapAlloc, withmi ? MiFree : HeapFree);
        for (auto _ : state) {
            ours += exec.Steps(kSlice);
            peer += heap.Steps(kSlice);
            if (withmi) {
                mi += mimalloc.Steps(kSlice);
            }
        }
    }
    SetAllocationMode(0);
    _ExecBase.memflags &= ~MEMF_SERIALISE;
    const double steps = double(state.iterations()) * kSlice;
    state.counters["ours_ns"] = ours / steps * 1e9;
    state.counters["malloc_ns"] = peer / steps * 1e9;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    if (withmi) {
        state.counters["mimalloc_ns"] = mi / steps * 1e9;
        state.counters["ratio_mimalloc"] = mi > 0 ? ours / mi : 0;
    }
    state.SetItemsProcessed(int64_t(steps));
}

void BM_FirstFitVsMalloc(benchmark::State &state) { RunAgainstMalloc(state, 0, false); }
void BM_BestFitVsMalloc(benchmark::State &state) { RunAgainstMalloc(state, 1, false); }
void BM_SerialisedFirstFitVsMalloc(benchmark::State &state) { RunAgainstMalloc(state, 0, true); }
void BM_SerialisedBestFitVsMalloc(benchmark::State &state) { RunAgainstMalloc(state, 1, true); }

}  // namespace

BENCHMARK(BM_FirstFitVsMalloc);
BENCHMARK(BM_BestFitVsMalloc);
BENCHMARK(BM_SerialisedFirstFitVsMalloc);
BENCHMARK(BM_SerialisedBestFitVsMalloc);
