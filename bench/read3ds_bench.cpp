// The 3D Studio chunk reader: the largest 3D Studio file of Debian's model collection and
// a generated scene of four 160 x 160 grids (202,248 triangles), each walked into a fresh
// scene with its meshes built into tables, on the recording back-end (the CPU side only),
// and the same bytes read from memory by the model library (its reader alone, no further
// steps), in one run. Reports MB/s of our walk, both mean times and their ratio.
#include <benchmark/benchmark.h>
#include "bench/fixture.h"
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "exec/resources.h"
#include "exec/script.h"
#include "geodex/geodex.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "limner/state.h"
#include "vision/vision.h"

namespace {

namespace fs = std::filesystem;

// Counts are written as 16-bit values, which bounds kGrid: 160 gives 25,600 vertices and 50,562
// faces, and the faces would pass 65,535 from 183 on.
constexpr uint32_t kGrid = 160, kGrids = 4;

// Sets up the engine once per process and remembers the outcome, so a failed start is not tried
// again. The root path is filled in on every call, before the early return.
bool Open(fs::path *root)
{
    static bool tried = false, ready = false;
    *root = fs::temp_directory_path() / "zvx-bench-read3ds";
    if (tried) {
        return ready;
    }
    tried = true;
    fs::create_directories(*root / "System" / "Resources");
    InitGeodex();
    InitResourceSystem(root->string().c_str());
    AddScriptResourceHandler();
    UseBenchAdapter(640, 480, gpu::Backend::Recording);
    if (InitLimner(nullptr) != 1) {
        return false;
    }
    OpenScreen(0, 1, 0, 0, 0);
    InitVision();
    ready = _PillState.device != nullptr;
    return ready;
}

void Put(T_RFILE *file, const void *data, uint32_t bytes)
{
    WriteStruct(file, data, bytes);
}

// Chunks nest, so each BeginChunk needs its EndChunk, innermost first; the three at the end close
// the faces, the mesh and the named object.
void WriteGrid(T_RFILE *file, uint32_t index)
{
    const std::string name = "Grid" + std::to_string(index);
    BeginChunk(file, 0x4000);
    // The extra byte is the terminating zero, which ends the name in the file.
    Put(file, name.c_str(), uint32_t(name.size() + 1));
    BeginChunk(file, 0x4100);
    BeginChunk(file, 0x4110);
    const uint16_t vertices = uint16_t(kGrid * kGrid);
    Put(file, &vertices, 2);
    for (uint32_t y = 0; y < kGrid; y++) {
        for (uint32_t x = 0; x < kGrid; x++) {
            // Grids are 160 wide and start 200 apart, so they do not overlap. The height runs from
            // 0 to 10 and makes the surface uneven: x = 2, y = 3 gives 23 % 11 = 1.
            const float p[3] = {float(x) + float(index) * 200.0f, float(y), float((x * 7 + y * 3) % 11)};
            Put(file, p, sizeof(p));
        }
    }
    EndChunk(file);
    BeginChunk(file, 0x4120);
    const uint16_t faces = uint16_t(2 * (kGrid - 1) * (kGrid - 1));
    Put(file, &faces, 2);
    for (uint32_t y = 0; y + 1 < kGrid; y++) {
        for (uint32_t x = 0; x + 1 < kGrid; x++) {
            const uint16_t a = uint16_t(y * kGrid + x), b = uint16_t(a + 1), c = uint16_t(a + kGrid), d = uint16_t(c + 1);
            // Each cell is split into two triangles, each followed by a zero flags word. The first
            // cell has corners 0, 1, 160 and 161, giving 0, 1, 160 and 1, 161, 160.
            const uint16_t two[8] = {a, b, c, 0, b, d, c, 0};
            Put(file, two, sizeof(two));
        }
    }
    EndChunk(file);
    EndChunk(file);
    EndChunk(file);
}

void WriteScene(T_RFILE *file)
{
    BeginChunk(file, 0x4D4D);
    BeginChunk(file, 0x3D3D);
    for (uint32_t i = 0; i < kGrids; i++) {
        WriteGrid(file, i);
    }
    EndChunk(file);
    EndChunk(file);
}

// The scene is written twice: the first pass yields the size that the second open is given. On
// failure the result is empty, which Walk reports as an error.
std::vector<uint8_t> Generated(const fs::path &root)
{
    const std::string path = (root / "grids.vsf").string();
    T_RFILE *file = OpenChunkFile(path.c_str(), "wps", 0);
    if (file == nullptr) {
        return {};
    }
    WriteScene(file);
    CloseChunkFile(file);
    // GetFirstChunkSize is read after the first file is closed and before the second open runs.
    if ((file = OpenChunkFile(path.c_str(), "wp", GetFirstChunkSize())) == nullptr) {
        return {};
    }
    WriteScene(file);
    CloseChunkFile(file);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Walk(benchmark::State &state, const std::vector<uint8_t> &bytes)
{
    if (bytes.empty()) {
        state.SkipWithError("no file");
        return;
    }
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        // A new scene for each pass, removed again before the clock is read, so creation and
        // removal count in our time.
        t_scene *scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Bench", nullptr, 0));
        _ResourceBase.openargument = 0;
        T_SCENE_LOAD *load = NewSceneLoadContext();
        load->scene = scene;
        // ReadSceneChunk takes no context argument, so the global must point at this one before
        // the call.
        _SceneLoad = load;
        uint32_t offset = 0;
        ReadSceneChunk(bytes.data(), uint32_t(bytes.size()), &offset);
        benchmark::DoNotOptimize(offset);
        FreeSceneLoadContext(load);
        RemoveResource(&scene->resource.resource);
        const auto b = std::chrono::steady_clock::now();
        Assimp::Importer importer;
        // Flags of 0 ask for no post-processing, and the hint names the format because bytes in
        // memory have no file extension. The importer owns the returned scene and frees it at the
        // end of the pass, after the last clock reading.
        const aiScene *reference = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "3ds");
        benchmark::DoNotOptimize(reference);
        const auto c = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(b - a).count();
        theirs += std::chrono::duration<double, std::milli>(c - b).count();
        if (reference == nullptr) {
            state.SkipWithError("the library refused the file");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["library_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
    // Bytes over milliseconds times 1000 is MB/s: 1,000,000 bytes in 10 ms give 100.
    state.counters["ours_MB/s"] = ours > 0.0 ? double(bytes.size()) * n / (ours * 1000.0) : 0.0;
}

void BM_ReadLargestRealFile(benchmark::State &state)
{
    fs::path root;
    if (!Open(&root)) {
        state.SkipWithError("no device");
        return;
    }
    std::ifstream in("/usr/share/assimp/models/3DS/testFormatDetection", std::ios::binary);
    // Braces keep this from being parsed as a function declaration. A missing file gives an empty
    // vector, and Walk then skips the run.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Walk(state, bytes);
}

void BM_ReadGenerated200kTriangles(benchmark::State &state)
{
    fs::path root;
    if (!Open(&root)) {
        state.SkipWithError("no device");
        return;
    }
    // Static, because the library may call this function several times while it settles the
    // iteration count. Open must come first, as the file is written through the engine it starts.
    static const std::vector<uint8_t> bytes = Generated(root);
    Walk(state, bytes);
}

}  // namespace

BENCHMARK(BM_ReadLargestRealFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGenerated200kTriangles)->Unit(benchmark::kMillisecond);
