// The file selector's list from a folder of 10,000 files (run with SDL_VIDEODRIVER=offscreen,
// and ZVX_TEST_ROOT at a generated root): the refresh as the selector does it (read the
// folder, match the pattern, sort without case, make the list entries with their icons),
// next to what a game engineer would otherwise write: a std::filesystem walk into a vector
// of names sorted the same way. Reports milliseconds per refresh and the ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "bench/desktop_fixture.h"
#include "gadget/types.h"
#include "selectors/selectors.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

uint32_t Quiet(t_Window *, uint32_t, uint32_t, void *)
{
    return 0;
}

fs::path MakeFolder()
{
    const fs::path folder = fs::temp_directory_path() / ("zvx-selectors-bench-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; i++) {
        // Three in four match the pattern; mixed case tests the folded sort.
        const char *ext = i % 4 == 3 ? ".txt" : ".tex";
        std::ofstream(folder / ((i % 2 != 0 ? "Track " : "track ") + std::to_string(i * 7919 % kFiles) + ext));
    }
    for (int i = 0; i < 20; i++) {
        fs::create_directories(folder / ("folder " + std::to_string(i)));
    }
    return folder;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

bool Before(const std::string &a, const std::string &b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return uint8_t(Lower(x)) < uint8_t(Lower(y)); });
}

// The peer: the folders and the matching files, each sorted, folders first.
size_t PeerList(const fs::path &folder, std::vector<std::string> &out)
{
    std::vector<std::string> folders, files;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory()) {
            folders.push_back(name);
        } else if (e.path().extension() == ".tex") {
            files.push_back(name);
        }
    }
    std::stable_sort(folders.begin(), folders.end(), Before);
    std::stable_sort(files.begin(), files.end(), Before);
    out = std::move(folders);
    out.insert(out.end(), files.begin(), files.end());
    return out.size();
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_FillTheFileListFromTenThousandFiles(benchmark::State &state)
{
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    InitGadgetSystem();
    InitSelectorTexts();
    const fs::path folder = MakeFolder();
    T_WINDOWOBJINIT w{};
    w.x = 10, w.y = 10, w.w = 600, w.h = 400;
    w.message = Quiet;
    auto *owner = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Owner"), &w));
    std::string start = "C:" + folder.string();
    std::replace(start.begin(), start.end(), '/', '\\');
    T_FILE_REQUESTER_INIT init{};
    init.owner = owner;
    init.folder = start.c_str();
    init.pattern = "*.tex";
    init.ok = "OK";
    t_Window *selector = NewFileSelector(&init);
    T_FILE_SELECTOR *files = GetFileSelector(selector);
    if (files == nullptr) {
        state.SkipWithError("the selector did not open");
        return;
    }
    std::vector<std::string> names;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        RefreshFileList(files);
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PeerList(folder, names));
        const double b = Seconds(t);
        ours += a;
        peer += b;
        state.SetIterationTime(a);
    }
    state.counters["entries"] = double(CountListEntries(&files->list->contents));
    state.counters["peer entries"] = double(names.size());
    state.counters["ms per refresh"] = state.iterations() > 0 ? ours * 1000.0 / double(state.iterations()) : 0;
    state.counters["peer / selector"] = ours > 0 ? peer / ours : 0;
    RemoveWindow(selector);
    RemoveWindow(owner);
    FreeSelectorTexts();
    fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_FillTheFileListFromTenThousandFiles)->UseManualTime()->Unit(benchmark::kMillisecond);
