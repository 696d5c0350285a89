// PackRNC against zlib's compress2 at level 6 on the same data: the generated textures of
// the installation, read whole. Each reports its time per run and its packed bytes; the
// last bench prints both and the ratios (goal: time at most 3 x zlib's, size at most 1.25 x).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compression/compression.h"

namespace {

namespace fs = std::filesystem;

// The generated installation's texture files (".tex", ".tga", ".bnk"), up to 8 MiB in all.
const std::vector<std::vector<uint8_t>> &Files()
{
    // The files are read once, on the first call, and kept in memory; later passes of either
    // packer work on the same bytes without touching the disk.
    static std::vector<std::vector<uint8_t>> files = [] {
        std::vector<std::vector<uint8_t>> out;
        size_t total = 0;
        const fs::path root = fs::path(ZVX_BENCH_ROOT);
        std::error_code error;
        // The error_code overloads end the walk instead of throwing, so an unreadable root gives
        // an empty list. The limit is tested before a file is read: at 7 MiB, a 3 MiB file is
        // still added whole.
        for (fs::recursive_directory_iterator it(root, error), end; it != end && total < (8u << 20); it.increment(error)) {
            const std::string ext = it->path().extension().string();
            if (!it->is_regular_file(error) || (ext != ".tex" && ext != ".tga" && ext != ".bnk")) {
                continue;
            }
            std::ifstream f(it->path(), std::ios::binary);
            std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            // Empty and already compressed files are left out and don't count towards the limit,
            // so both packers get raw data.
            if (!b.empty() && !IsDataCompressed(b.data(), uint32_t(b.size()))) {
                total += b.size();
                out.push_back(std::move(b));
            }
        }
        return out;
    }();
    return files;
}

size_t Total()
{
    size_t n = 0;
    for (const auto &f : Files()) {
        n += f.size();
    }
    return n;
}

// Packs each file on its own and sums the sizes. The output buffer is shared between files, so its
// capacity settles at the largest one instead of being allocated anew for each.
size_t PackAll()
{
    size_t packed = 0;
    std::vector<uint8_t> out;
    for (const auto &f : Files()) {
        // The buffer is the input's size plus the packer's slack, since data that doesn't shrink
        // needs more room than it came with.
        out.resize(f.size() + RNC_PACK_SLACK);
        packed += PackRNC(f.data(), out.data(), uint32_t(f.size()), 2);
    }
    return packed;
}

size_t ZlibAll()
{
    size_t packed = 0;
    std::vector<uint8_t> out;
    for (const auto &f : Files()) {
        // On entry n is the buffer's capacity, on return the packed length. compressBound covers
        // the worst case, so the output can't run out of room.
        uLongf n = compressBound(uLong(f.size()));
        out.resize(n);
        compress2(out.data(), &n, f.data(), uLong(f.size()), 6);
        packed += n;
    }
    return packed;
}

void BM_PackRNC(benchmark::State &state)
{
    size_t packed = 0;
    for (auto _ : state) {
        packed = PackAll();
        benchmark::DoNotOptimize(packed);
    }
    // Throughput is counted in unpacked bytes, which makes the two rates comparable.
    state.SetBytesProcessed(int64_t(state.iterations() * Total()));
    state.counters["packed"] = double(packed);
    state.counters["input"] = double(Total());
}
BENCHMARK(BM_PackRNC)->Unit(benchmark::kMillisecond);

void BM_Zlib6(benchmark::State &state)
{
    size_t packed = 0;
    for (auto _ : state) {
        packed = ZlibAll();
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Total()));
    state.counters["packed"] = double(packed);
    state.counters["input"] = double(Total());
}
BENCHMARK(BM_Zlib6)->Unit(benchmark::kMillisecond);

// Both in one run, timed alike, and the ratios.
void BM_Ratio(benchmark::State &state)
{
    // Times add up over the iterations, while the sizes are those of the last pass; the input
    // doesn't change between passes.
    double rnc = 0, zlib = 0;
    size_t rncsize = 0, zlibsize = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        rncsize = PackAll();
        // One reading ends the first span and starts the second, so nothing falls between them.
        const auto t1 = std::chrono::steady_clock::now();
        zlibsize = ZlibAll();
        const auto t2 = std::chrono::steady_clock::now();
        rnc += std::chrono::duration<double>(t1 - t0).count();
        zlib += std::chrono::duration<double>(t2 - t1).count();
    }
    // Above 1 means PackRNC is slower: 0.30 s against 0.10 s gives 3.0, right at the goal. The
    // size ratio reads the same way, 5 MB against 4 MB being 1.25.
    state.counters["time_ratio"] = rnc / zlib;
    state.counters["size_ratio"] = double(rncsize) / double(zlibsize);
    state.counters["rnc_bytes"] = double(rncsize);
    state.counters["zlib_bytes"] = double(zlibsize);
    state.counters["input"] = double(Total());
}
// The fixed count makes the ratio rest on five pairs of passes, however long they take.
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
