// The scene file load against the model library a game engineer would otherwise use: the
// largest 3D Studio file of Debian's model collection and a generated scene of four
// 160 x 160 grids (202,248 triangles, one textured material whose map is converted on the
// first load), each opened as a scene resource on the recording back-end, and the same
// files read by the library with triangulation and vertex joining, in one run. Reports
// both times per load and their ratio (ours / theirs), for the record.
#include <benchmark/benchmark.h>
#include "bench/fixture.h"
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include "exec/resources.h"
#include "exec/script.h"
#include "geodex/geodex.h"
#include "limner/display.h"
#include "limner/imagefile.h"
#include "limner/limner.h"
#include "limner/state.h"
#include "platform/files.h"
#include "vision/vision.h"

namespace {

namespace fs = std::filesystem;

// Counts and indices in the file are 16 bits wide. A grid has 160 x 160 = 25,600 vertices and 2 x
// 159 x 159 = 50,562 faces, and four grids make 202,248. The face count stops fitting above a side
// of 182.
constexpr uint32_t kGrid = 160, kGrids = 4;
constexpr const char *kLargest = "/usr/share/assimp/models/3DS/testFormatDetection";

// Sets the root path on every call but starts the modules just once; later calls return the first
// result, so a failed start stays failed.
bool Open(fs::path *root)
{
    static bool tried = false, ready = false;
    *root = fs::temp_directory_path() / "zvx-bench-sceneload";
    if (tried) {
        return ready;
    }
    tried = true;
    // Clears what an earlier run left, so that each process starts from an empty installation.
    fs::remove_all(*root);
    fs::create_directories(*root / "System" / "Resources");
    fs::create_directories(*root / "Source" / "Textures");
    // Must be the folder that Generated writes the map under, in its "Textures" subfolder.
    platform::SetContentSourceRoot((*root / "Source").string());
    InitGeodex();
    InitResourceSystem(root->string().c_str());
    AddScriptResourceHandler();
    UseBenchAdapter(640, 480, gpu::Backend::Recording);
    if (InitLimner(nullptr) != 1) {
        return false;
    }
    OpenScreen(0, 1, 0, 0, 0);
    InitVision();
    // Registers the image formats only if nothing handles ".tga" yet, which avoids adding them
    // twice.
    if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
        InitImageFormats();
    }
    ready = _PillState.device != nullptr;
    return ready;
}

// A 64 x 64 true-colour TGA as the grids' map.
void WriteMap(const fs::path &path)
{
    std::ofstream out(path, std::ios::binary);
    // Type 2 is uncompressed true colour; the two 64s are the width and height, low byte first,
    // and 24 is the bits per texel.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 0};
    out.write(reinterpret_cast<const char *>(header), sizeof(header));
    for (int i = 0; i < 64 * 64; i++) {
        // TGA stores blue, green, red. Blue is the low byte of the index and green the row, so
        // texel 130 gets blue 130, green 2, red 128.
        const char texel[3] = {char(i), char(i >> 6), char(128)};
        out.write(texel, 3);
    }
}

void Put(T_RFILE *file, const void *data, uint32_t bytes)
{
    WriteStruct(file, data, bytes);
}

void PutName(T_RFILE *file, const std::string &name)
{
    // The extra byte writes the terminating zero that ends a string in a 3DS file.
    Put(file, name.c_str(), uint32_t(name.size() + 1));
}

// Nests the name (0xA000) and the texture map (0xA200, holding the file name in 0xA300) inside one
// material chunk. Each BeginChunk needs its EndChunk, innermost first.
void WriteMaterial(T_RFILE *file)
{
    BeginChunk(file, 0xAFFF);
    BeginChunk(file, 0xA000);
    PutName(file, "Ground");
    EndChunk(file);
    BeginChunk(file, 0xA200);
    BeginChunk(file, 0xA300);
    PutName(file, "X:\\Textures\\ground.tga");
    EndChunk(file);
    EndChunk(file);
    EndChunk(file);
}

// Writes one named object (0x4000) holding a mesh (0x4100) with its points, texture coordinates
// and faces; the material assignment goes inside the face chunk.
void WriteGrid(T_RFILE *file, uint32_t index)
{
    BeginChunk(file, 0x4000);
    PutName(file, "Grid" + std::to_string(index));
    BeginChunk(file, 0x4100);
    BeginChunk(file, 0x4110);
    const uint16_t vertices = uint16_t(kGrid * kGrid);
    Put(file, &vertices, 2);
    for (uint32_t y = 0; y < kGrid; y++) {
        for (uint32_t x = 0; x < kGrid; x++) {
            // Grids start 200 units apart and are 159 wide, so they don't overlap. The heights run
            // from 0 to 10 in a repeating pattern: x = 1, y = 1 gives 10.
            const float p[3] = {float(x) + float(index) * 200.0f, float(y), float((x * 7 + y * 3) % 11)};
            Put(file, p, sizeof(p));
        }
    }
    EndChunk(file);
    BeginChunk(file, 0x4140);
    // The same count again, as there is one coordinate pair per vertex, in the order of the
    // points.
    Put(file, &vertices, 2);
    for (uint32_t y = 0; y < kGrid; y++) {
        for (uint32_t x = 0; x < kGrid; x++) {
            const float uv[2] = {float(x) / 16.0f, float(y) / 16.0f};
            Put(file, uv, sizeof(uv));
        }
    }
    EndChunk(file);
    BeginChunk(file, 0x4120);
    const uint16_t faces = uint16_t(2 * (kGrid - 1) * (kGrid - 1));
    Put(file, &faces, 2);
    for (uint32_t y = 0; y + 1 < kGrid; y++) {
        for (uint32_t x = 0; x + 1 < kGrid; x++) {
            // The corners of a square, with one row of vertices between a and c: x = 0, y = 1
            // gives 160, 161, 320, 321. Two triangles share the edge from b to c.
            const uint16_t a = uint16_t(y * kGrid + x), b = uint16_t(a + 1), c = uint16_t(a + kGrid), d = uint16_t(c + 1);
            // The fourth value of each face is its flags word, left at zero.
            const uint16_t two[8] = {a, b, c, 0, b, d, c, 0};
            Put(file, two, sizeof(two));
        }
    }
    // Opened before the face chunk is closed, because the assignment belongs to it. The name must
    // match the one in WriteMaterial, and the list covers every face of the grid.
    BeginChunk(file, 0x4130);
    PutName(file, "Ground");
    Put(file, &faces, 2);
    for (uint32_t f = 0; f < faces; f++) {
        const uint16_t face = uint16_t(f);
        Put(file, &face, 2);
    }
    EndChunk(file);
    EndChunk(file);
    EndChunk(file);
    EndChunk(file);
}

void WriteScene(T_RFILE *file)
{
    BeginChunk(file, 0x4D4D);
    BeginChunk(file, 0x3D3D);
    WriteMaterial(file);
    for (uint32_t i = 0; i < kGrids; i++) {
        WriteGrid(file, i);
    }
    EndChunk(file);
    EndChunk(file);
}

// Writes the scene twice: the first pass yields the size of the first chunk, which the second open
// is given. WriteScene must therefore produce the same bytes both times. An empty path reports a
// file that couldn't be opened, and LoadBoth then skips the benchmark.
fs::path Generated(const fs::path &root)
{
    const fs::path path = root / "grids.3ds";
    WriteMap(root / "Source" / "Textures" / "ground.tga");
    const std::string name = path.string();
    T_RFILE *file = OpenChunkFile(name.c_str(), "wps", 0);
    if (file == nullptr) {
        return {};
    }
    WriteScene(file);
    CloseChunkFile(file);
    if ((file = OpenChunkFile(name.c_str(), "wp", GetFirstChunkSize())) == nullptr) {
        return {};
    }
    WriteScene(file);
    CloseChunkFile(file);
    return path;
}

// Both loads per iteration; the counters are the mean times of each and their ratio.
void LoadBoth(benchmark::State &state, const fs::path &file)
{
    if (file.empty() || !fs::exists(file)) {
        state.SkipWithError("no file");
        return;
    }
    // The resource layer takes a file's format from its extension.
    const fs::path copy = fs::temp_directory_path() / "zvx-bench-sceneload" /
                          (file.has_extension() ? file.filename() : fs::path(file.filename().string() + ".3ds"));
    // The generated file already lies in this folder under its own name, and copying it onto
    // itself would fail. The library's sample has no extension and is copied with ".3ds" added.
    if (copy != file) {
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    }
    // OpenResource gets the path with backslashes, while the model library below reads the same
    // file by its native path.
    std::string system = copy.string();
    for (char &c : system) {
        c = c == '/' ? '\\' : c;
    }
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        T_RESOURCE *scene = OpenResource(&_VisionBase.scenes, system.c_str(), RF_FULLPATH, LOADF_MAPS);
        benchmark::DoNotOptimize(scene);
        // Removing the scene makes the next iteration load it again instead of finding it open;
        // the removal is part of our time.
        if (scene != nullptr) {
            RemoveResource(scene);
        }
        const auto b = std::chrono::steady_clock::now();
        // The importer owns the scene it returns and frees it at the end of the loop body, after
        // the last clock reading.
        Assimp::Importer importer;
        const aiScene *reference = importer.ReadFile(copy.string(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
        benchmark::DoNotOptimize(reference);
        const auto c = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(b - a).count();
        theirs += std::chrono::duration<double, std::milli>(c - b).count();
        // Checked after the clocks are read. The removed scene's pointer is only compared with
        // null here, not followed.
        if (scene == nullptr || reference == nullptr) {
            state.SkipWithError("a load failed");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["library_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}

void BM_LoadLargestRealFile(benchmark::State &state)
{
    fs::path root;
    if (!Open(&root)) {
        state.SkipWithError("no device");
        return;
    }
    LoadBoth(state, kLargest);
}

void BM_LoadGenerated200kTriangles(benchmark::State &state)
{
    fs::path root;
    if (!Open(&root)) {
        state.SkipWithError("no device");
        return;
    }
    // The benchmark library may call this function several times to settle its iteration count;
    // the static keeps the file from being generated again.
    static const fs::path file = Generated(root);
    LoadBoth(state, file);
}

}  // namespace

BENCHMARK(BM_LoadLargestRealFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGenerated200kTriangles)->Unit(benchmark::kMillisecond);
