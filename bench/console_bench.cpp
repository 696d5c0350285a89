// Logging with the Console open (run with SDL_VIDEODRIVER=offscreen, and ZVX_TEST_ROOT at a
// generated root): lines through myprintf into the log file and the Console's pipe, with
// one display pass per hundred lines moving them into its list at its cap of 256, next to
// the same lines logged with no pipe installed (the log file only, what the program does
// while the Console is closed). Reports lines per second and the ratio of the two times
// (the goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "application/application.h"
#include "bench/desktop_fixture.h"
#include "exec/log.h"
#include "exec/strings.h"
#include "gadget/types.h"
#include "session/session.h"
#include "tools/console/console.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1000;
constexpr int kLinesPerPass = 100;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void LogLines(int from, bool passes)
{
    for (int i = 0; i < kLines; i++) {
        myprintf(1, "Lap %d of the bench: sector %d at %d km/h", from + i, i % 3, 180 + i % 60);
        if (passes && i % kLinesPerPass == kLinesPerPass - 1) {
            ConsoleRefresh(&ConsoleHandler()->handler);
        }
    }
}

void BM_LogLinesWithTheConsoleOpen(benchmark::State &state)
{
    // The debugger channel would time the terminal: it goes nowhere here.
    setenv("ZVX_DEBUG_OUTPUT", "/dev/null", 1);
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("zvx-console-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string logpath = folder.string() + "/";
    FreeString(&_ExecBase.logpath);
    AllocString(logpath.c_str(), &_ExecBase.logpath);
    _ExecBase.logtofile = 1;
    _ExecBase.loglevel = 1;
    InitGadgetSystem();
    _InitApplicationSystem();
    InitApplications();
    RegisterConsole();
    for (t_Node *n = _ApplicationBase.applications.head; n->succ != nullptr; n = n->succ) {
        RegisterSessionApplication(reinterpret_cast<T_APPLICATION_DEF *>(n));
    }
    T_CREATE_APPLICATION record{};
    record.flags = 1;
    record.x = 20, record.y = 20, record.width = 400, record.height = 300;
    t_Window *console = LoadApplication("Console", &record);
    if (console == nullptr) {
        state.SkipWithError("the Console did not open");
        return;
    }
    LogLines(0, true);   // at its cap from here on
    const t_PrintfPipe pipe = _ExecBase.loghook;
    double ours = 0, peer = 0;
    int from = kLines;
    for (auto _ : state) {
        _ExecBase.loghook = pipe;
        auto t = std::chrono::steady_clock::now();
        LogLines(from, true);
        const double a = Seconds(t);
        _ExecBase.loghook = nullptr;
        t = std::chrono::steady_clock::now();
        LogLines(from, false);
        const double b = Seconds(t);
        from += kLines;
        ours += a;
        peer += b;
        state.SetIterationTime(a);
        fs::resize_file(folder / "Log.txt", 0);
    }
    _ExecBase.loghook = pipe;
    state.counters["lines in the list"] = double(ConsoleLines().size());
    state.counters["lines per second"] = ours > 0 ? double(state.iterations()) * kLines / ours : 0;
    state.counters["peer lines per second"] = peer > 0 ? double(state.iterations()) * kLines / peer : 0;
    state.counters["console / no pipe"] = peer > 0 ? ours / peer : 0;
    RemoveWindow(console);
    _ExecBase.logtofile = 0;
    fs::remove_all(folder);
}

BENCHMARK(BM_LogLinesWithTheConsoleOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
