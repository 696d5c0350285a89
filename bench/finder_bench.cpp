// The Finder's rescan of a generated folder of 10,000 files (run with SDL_VIDEODRIVER=offscreen
// and ZVX_TEST_ROOT at a generated root): the scan, one object gadget and one file-type
// lookup per entry, the sort and the layout, next to its peer, the folder listed with
// std::filesystem and the names sorted with std::sort. Reports the ratio of the two times
// (the goal: at most 4).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/application.h"
#include "bench/desktop_fixture.h"
#include "bench/finder_fixture.h"
#include "exec/strings.h"
#include "gadget/types.h"
#include "session/session.h"
#include "tools/finder/finder.h"

namespace {

namespace fs = std::filesystem;
using namespace finderbench;

constexpr int kEntries = 10000;

void BM_RescanAFolderOfTenThousandFiles(benchmark::State &state)
{
    setenv("ZVX_DEBUG_OUTPUT", "/dev/null", 1);
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const fs::path base = fs::temp_directory_path() / ("zvx-finder-bench-" + std::to_string(::getpid()));
    const fs::path folder = base / "files", session = base / "session";
    fs::create_directories(folder);
    fs::create_directories(session);
    const char *extensions[] = {".txt", ".png", ".tga", ".fnt", ".bin"};
    for (int i = 0; i < kEntries; i++) {
        std::ofstream(folder / ("File " + std::to_string((i * 7919) % kEntries) + extensions[i % 5])) << i;
    }
    StartFinders(session);
    t_Window *window = OpenFinder(folder, 20, 400);
    T_FINDER *f = FinderOf(window);
    if (f == nullptr) {
        state.SkipWithError("the Finder did not open");
        return;
    }
    double ours = 0, peer = 0;
    size_t listed = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        FillFinderView(f);
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        const double b = Seconds(t);
        listed = names.size();
        ours += a;
        peer += b;
        state.SetIterationTime(a);
    }
    state.counters["objects"] = double(f->objectcount);
    state.counters["peer names"] = double(listed);
    state.counters["rescan ms"] = ours * 1000.0 / double(state.iterations());
    state.counters["peer ms"] = peer * 1000.0 / double(state.iterations());
    state.counters["finder / peer"] = peer > 0 ? ours / peer : 0;
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    fs::remove_all(base);
}

BENCHMARK(BM_RescanAFolderOfTenThousandFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
