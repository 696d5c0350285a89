// The Finder's "Update project to database" over an installation whose "Resources" is a copy of
// Python's test suite (package libpython3.11-testsuite, about 2,000 files), its progress window
// drawn on the bench adapter, next to its peer: a std::filesystem::recursive_directory_iterator
// walk that reads each file's size and write time into a vector and writes it out (run with
// SDL_VIDEODRIVER=offscreen and ZVX_TEST_ROOT at a generated root). The command walks twice
// by design (a counting pass first). Reports the ratio of the two times (the goal: at most 2).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/desktop_fixture.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "tools/finder/projectupdate.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kSuite = "/usr/lib/python3.11/test";

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The peer: the walk, each file's path, size and write time, written out whole.
size_t PeerDatabase(const fs::path &root, const fs::path &out)
{
    struct Entry {
        std::string path;
        uint64_t size;
        int64_t time;
    };
    std::vector<Entry> entries;
    for (const auto &e : fs::recursive_directory_iterator(root / "Resources")) {
        if (e.is_regular_file()) {
            entries.push_back({e.path().string(), e.file_size(), e.last_write_time().time_since_epoch().count()});
        }
    }
    std::ofstream file(out, std::ios::binary);
    const uint32_t count = uint32_t(entries.size());
    file.write(reinterpret_cast<const char *>(&count), sizeof(count));
    for (const Entry &e : entries) {
        const uint32_t length = uint32_t(e.path.size() + 1);
        file.write(reinterpret_cast<const char *>(&length), sizeof(length));
        file.write(reinterpret_cast<const char *>(&e.size), sizeof(e.size));
        file.write(reinterpret_cast<const char *>(&e.time), sizeof(e.time));
        file.write(e.path.c_str(), length);
    }
    return entries.size();
}

void BM_UpdateProjectDatabaseOverTwoThousandFiles(benchmark::State &state)
{
    setenv("ZVX_DEBUG_OUTPUT", "/dev/null", 1);
    if (!fs::is_directory(kSuite)) {
        state.SkipWithError("no /usr/lib/python3.11/test (package libpython3.11-testsuite)");
        return;
    }
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const fs::path root = fs::temp_directory_path() / ("zvx-projectupdate-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(kSuite, root / "Resources", fs::copy_options::recursive);
    const std::string saved = _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "";
    std::string system = root.string() + "/";
    for (char &c : system) {
        c = c == '/' ? '\\' : c;
    }
    AllocString(system.c_str(), &_ResourceBase.rootpath);
    double ours = 0, peer = 0;
    size_t files = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        if (!UpdateProjectDatabase()) {
            state.SkipWithError("the database was not written");
            break;
        }
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        files = PeerDatabase(root, root / "peer.database");
        const double b = Seconds(t);
        ours += a;
        peer += b;
        state.SetIterationTime(a);
    }
    AllocString(saved.c_str(), &_ResourceBase.rootpath);
    state.counters["files"] = double(files);
    state.counters["ours ms"] = ours * 1000.0 / double(state.iterations());
    state.counters["peer ms"] = peer * 1000.0 / double(state.iterations());
    state.counters["ours / peer"] = peer > 0 ? ours / peer : 0;
    fs::remove_all(root);
}

BENCHMARK(BM_UpdateProjectDatabaseOverTwoThousandFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
