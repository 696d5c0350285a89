// Loading of big packed files, as the tools ship them: a font of 100,000 kerning pairs and
// a texture file of 100,000 cuts, both RNC-packed, in milliseconds a load. The texture is
// made on the recording back-end, so that only the file's reading is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/resources.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/font.h"
#include "limner/imagefile.h"
#include "limner/limner.h"
#include "limner/texfile.h"
#include "limner/texture.h"
#include "compression/tests/rnc_fixture.h"

namespace {

// Both files repeat their records after kPerBlock entries, and the packer is given that run's
// length in bytes: 100 * 6 = 600 for pairs, 100 * 24 = 2400 for cuts. A change to a record's size
// must reach those calls too.
constexpr uint32_t kCount = 100000, kPerBlock = 100;

// Little-endian fields appended one by one.
struct Builder {
    std::vector<uint8_t> b;
    // Keeps the low byte only, which lets the wider writers pass the value unmasked: U16(0x1234)
    // appends 0x34, then 0x12.
    Builder &U8(uint32_t v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    Builder &U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Builder &U32(uint32_t v) { return U16(v).U16(v >> 16); }
    // Copies the float's bits rather than converting its value, so 1.0f is stored as 00 00 80 3F.
    Builder &F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Builder &Raw(const std::vector<uint8_t> &bytes)
    {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// A font of one info block and kCount kerning pairs, 100 different ones repeated.
std::vector<uint8_t> Font()
{
    Builder info;
    info.U16(12).U8(0).U8(0).U16(100);
    Builder pairs;
    for (uint32_t i = 0; i < kCount; i++) {
        const uint32_t k = i % kPerBlock;
        // The first code runs from 90 down to 81 while the second is k itself, so the 100 pairs of
        // a run all differ: i = 123 gives k = 23 and the pair 87, 23. The amount -1 is stored as
        // 0xFFFF.
        pairs.U16(90 - k % 10).U16(k).U16(uint16_t(-1));
    }
    Builder f;
    f.U8('B').U8('M').U8('F').U8(3);
    // A block's length is its payload plus 4: 6 + 4 = 10 here, and 600,004 for the pairs.
    f.U8(1).U32(uint32_t(info.b.size()) + 4).Raw(info.b);
    f.U8(5).U32(uint32_t(pairs.b.size()) + 4).Raw(pairs.b);
    return rnctest::PackRepeating(f.b, kPerBlock * 6);
}

// A version-9 texture file of one 1x1 level and kCount cuts, 100 different ones repeated.
std::vector<uint8_t> Tex()
{
    Builder f;
    // The size field comes to 2,400,048 and counts 24 bytes a cut, the six floats written in the
    // loop below.
    f.U32(0x00544558).U16(RT_TEXTURES).U16(9).U32(44 + 4 + kCount * 24).U32(0);
    f.U32(0).U32(0).U32(0).U32(RM_ARGB_8888).F32(1.0f).U32(1).U32(0);
    f.U32(kCount).U16(0).U16(0).U32(0xFF112233);
    for (uint32_t i = 0; i < kCount; i++) {
        // Division by a power of two keeps the fractions exact: i = 132 gives k = 0.25 and a third
        // field of 0.5.
        const float k = float(i % kPerBlock) / 128.0f;
        f.F32(k).F32(0.0f).F32(k + 0.25f).F32(1.0f).F32(0.0f).F32(0.0f);
    }
    // The length 5 includes the name's closing zero.
    f.U32(5).Raw({'c', 'u', 't', 's', 0});
    return rnctest::PackRepeating(f.b, kPerBlock * 24);
}

struct Files {
    std::string font, tex;
    bool ready = false;
    Files()
    {
        const std::string folder = (std::filesystem::temp_directory_path() / "zvx_bench_limner_load").string();
        std::filesystem::create_directories(folder);
        gpu::FakeAdapter adapter;
        adapter.description = "bench";
        adapter.desktop = gpu::DisplayMode{640, 480, 60, gpu::FMT_X8R8G8B8};
        adapter.modes = {adapter.desktop};
        gpu::FakeSystem system;
        system.adapters = {adapter};
        system.backend = gpu::Backend::Recording;
        gpu::UseFakeAdapters(&system);
        // Leaving here keeps ready false and both paths empty, so callers must test ready before
        // using a path.
        if (!InitDisplayInterface(nullptr)) {
            return;
        }
        uint32_t count = 0;
        GetDisplayValue(15, &count);
        _LimnerBase.adaptorcount = uint16_t(count);
        OpenScreen(0, 1, 0, 0, 0);
        InitResourceSystem(folder.c_str());
        InitBitmapSystem();
        InitFontSystem();
        InitTextureSystem();
        InitImageFormats();
        AddTextureImageFormats();
        font = folder + "/pairs.fnt";
        tex = folder + "/cuts.tex";
        WriteFile(font, Font());
        WriteFile(tex, Tex());
        // Set last, once both files have been through WriteFile; the device pointer tells whether
        // OpenScreen gave a usable display.
        ready = _PillState.device != nullptr;
    }
};

// The first call does the whole setup. Both benchmarks make it in their ready test, ahead of the
// timed loop, so packing and writing are not measured.
Files &Get()
{
    static Files files;
    return files;
}

void BM_LoadPackedFont(benchmark::State &state)
{
    if (!Get().ready) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        T_FONT *f = LoadFont(Get().font.c_str());
        if (f == nullptr) {
            state.SkipWithError("font refused");
            return;
        }
        // Freed inside the loop, so the reported time covers release as well as loading, and only
        // one font is held at a time.
        FreeFont(f);
    }
}

void BM_LoadPackedTexFile(benchmark::State &state)
{
    if (!Get().ready) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        T_TEXTURE *t = LoadTexFile(Get().tex.c_str());
        // The count is checked so that a load which stops short of 100,000 cuts cannot pass as a
        // fast one.
        if (t == nullptr || GetTextureCutCount(t) != kCount) {
            state.SkipWithError("texture file refused");
            return;
        }
        FreeTexture(t);
    }
}

}  // namespace

BENCHMARK(BM_LoadPackedFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPackedTexFile)->Unit(benchmark::kMillisecond);
