// The Finder's folder copy (command 3 of the dragged folder, reached through the drop's act
// block, as a drop sends it) of a generated tree of 1,000 files totalling 200 MiB, next to
// its peer, std::filesystem::copy with recursion of the same tree (run with
// SDL_VIDEODRIVER=offscreen and ZVX_TEST_ROOT at a generated root). Each of the Finder's
// files goes through a temporary that is flushed and renamed; the peer writes in place.
// Reports the ratio of the two times (the goal: at most 1.3).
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

constexpr int kFiles = 1000;
constexpr size_t kFileBytes = 200 * 1024 + 205;   // 1,000 of them: 200 MiB

t_Window *OpenOn(const fs::path &folder, int16_t x)
{
    t_Window *window = OpenFinder(folder, x, 300);
    if (T_FINDER *f = FinderOf(window)) {
        FillFinderView(f);
    }
    return window;
}

void BM_CopyAFolderOfAThousandFiles(benchmark::State &state)
{
    setenv("ZVX_DEBUG_OUTPUT", "/dev/null", 1);
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const fs::path base = fs::temp_directory_path() / ("zvx-finderops-bench-" + std::to_string(::getpid()));
    const fs::path source = base / "from", target = base / "to", peertarget = base / "peer", session = base / "session";
    fs::create_directories(source / "tree");
    fs::create_directories(target);
    fs::create_directories(session);
    const std::string bytes(kFileBytes, 'z');
    for (int i = 0; i < kFiles; i++) {
        const fs::path sub = source / "tree" / ("part " + std::to_string(i / 100));
        fs::create_directories(sub);
        std::ofstream(sub / ("file " + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
    }
    StartFinders(session);
    t_Window *from = OpenOn(source, 20), *to = OpenOn(target, 330);
    T_FINDER *f = FinderOf(from);
    t_gadget *tree = nullptr;
    for (t_gadget *g : f != nullptr ? FinderObjects(f) : std::vector<t_gadget *>{}) {
        tree = std::string(g->name.text) == "tree" ? g : tree;
    }
    if (tree == nullptr || FinderOf(to) == nullptr) {
        state.SkipWithError("the Finders did not open");
        return;
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        fs::remove_all(target / "tree");
        fs::remove_all(peertarget);
        T_FINDER_ACT act{};
        act.file.folder = f->path.text;
        act.file.name = "tree";
        act.object = tree;
        act.action = FINDER_ACT_COPY;
        act.type = FINDER_TYPE_FOLDER;
        act.x = to->user.x + 20, act.y = to->user.y + 20;
        act.source = from;
        auto t = std::chrono::steady_clock::now();
        SendWindowMessage(to, 2, ACT_RECEIVE_OBJECT, &act);
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        fs::copy(source / "tree", peertarget, fs::copy_options::recursive);
        const double b = Seconds(t);
        ours += a;
        peer += b;
        state.SetIterationTime(a);
    }
    state.counters["copy ms"] = ours * 1000.0 / double(state.iterations());
    state.counters["peer ms"] = peer * 1000.0 / double(state.iterations());
    state.counters["finder / peer"] = peer > 0 ? ours / peer : 0;
    SendWindowMessage(to, 0, ACT_TERMINATE, nullptr);
    SendWindowMessage(from, 0, ACT_TERMINATE, nullptr);
    fs::remove_all(base);
}

BENCHMARK(BM_CopyAFolderOfAThousandFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
