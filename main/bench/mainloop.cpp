// The idle multi-task loop for two seconds: the interval between two display passes
// (p50, p99) against its peer, a plain thread that sleeps 10 ms in a loop, and the
// process's CPU time per second of loop (the main thread's 1 ms waits, the display
// thread, the timer thread), for the record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "exec/exec.h"
#include "exec/handlers.h"
#include "intuition/intuition.h"
#include "main/mainloop.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRun = std::chrono::seconds(2);
constexpr auto kPeerPause = std::chrono::milliseconds(10);

std::vector<double> gIntervals;   // ms, the display thread's while the loop runs
Clock::time_point gLast;
Clock::time_point gEnd;

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void NoteDisplayPass(t_Handler *)
{
    const Clock::time_point now = Clock::now();
    if (gLast != Clock::time_point()) {
        gIntervals.push_back(Ms(now - gLast));
    }
    gLast = now;
}

void QuitWhenDue(t_Handler *)
{
    if (Clock::now() >= gEnd) {
        RequestQuit();
    }
}

// Exec on a scratch root, a display list of one handler that notes the time, and a
// control list whose handler ends the run.
void StartOnce()
{
    static bool started = false;
    if (started) {
        return;
    }
    const std::string root = (std::filesystem::temp_directory_path() / "zvx_bench_mainloop").string() + "/";
    std::filesystem::create_directories(root);
    T_EXEC_INIT init{};
    init.mainsize = 32u << 20;
    std::strncpy(init.rootpath, root.c_str(), sizeof(init.rootpath) - 1);
    std::strncpy(init.logpath, root.c_str(), sizeof(init.logpath) - 1);
    InitExec(&init);
    static t_List display;
    InitList(&display, "DisplayHandlers", nullptr, 0);
    InitList(&_IntBase.controllist, "ControlHandlers", nullptr, 0);
    NewHandler(&display, nullptr, NoteDisplayPass, "note", 0, sizeof(t_Handler), 0);
    NewHandler(&_IntBase.controllist, nullptr, QuitWhenDue, "quit", 0, sizeof(t_Handler), 0);
    _IntBase.displaylist = &display;
    _IntBase.controlenabled = 1;
    started = true;
}

void BM_IdleMultiTaskLoop(benchmark::State &state)
{
    StartOnce();
    std::vector<double> loop, peer;
    double cpu = 0.0, seconds = 0.0;
    for (auto _ : state) {
        gIntervals.clear();
        gLast = Clock::time_point();
        const std::clock_t cpu0 = std::clock();
        const Clock::time_point start = Clock::now();
        gEnd = start + kRun;
        _MainLoop.running.store(1);
        MultiTaskLoop();
        cpu += double(std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
        seconds += Ms(Clock::now() - start) / 1000.0;
        loop.insert(loop.end(), gIntervals.begin(), gIntervals.end());
        // The peer: a thread that only sleeps 10 ms between two notes.
        Clock::time_point last = Clock::now();
        while (Clock::now() - last < kRun && peer.size() < loop.size()) {
            std::this_thread::sleep_for(kPeerPause);
            const Clock::time_point now = Clock::now();
            peer.push_back(Ms(now - last));
            last = now;
        }
    }
    state.counters["p50_ms"] = Percentile(loop, 0.50);
    state.counters["p99_ms"] = Percentile(loop, 0.99);
    state.counters["peer_p50_ms"] = Percentile(peer, 0.50);
    state.counters["peer_p99_ms"] = Percentile(peer, 0.99);
    state.counters["p99_ratio"] = Percentile(loop, 0.99) / std::max(Percentile(peer, 0.99), 1e-9);
    state.counters["cpu_ms_per_s"] = seconds > 0.0 ? cpu / seconds : 0.0;
}

BENCHMARK(BM_IdleMultiTaskLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
