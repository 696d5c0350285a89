// Decoding speed of 2048x2048 TGA (plain and run-length) and JPEG files, in megapixels
// per second. The files are made once with the project's own writers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "exec/chunks.h"
#include "exec/resources.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"

namespace {

constexpr uint16_t SIDE = 2048;

struct Files {
    std::string folder, tga, rle, jpg;
    Files()
    {
        folder = (std::filesystem::temp_directory_path() / "zvx_bench_image").string();
        std::filesystem::create_directories(folder);
        InitResourceSystem(folder.c_str());
        InitBitmapSystem();
        InitImageFormats();
        tga = folder + "/plain.tga";
        jpg = folder + "/photo.jpg";
        rle = folder + "/runs.tga";
        T_BITMAP b{};
        InitRaster(&b.raster);
        AllocRaster(&b.raster, RM_ARGB_8888, SIDE, SIDE);
        uint32_t *p = reinterpret_cast<uint32_t *>(b.raster.data);
        for (uint32_t y = 0; y < SIDE; y++) {
            for (uint32_t x = 0; x < SIDE; x++) {
                p[y * SIDE + x] = 0xFF000000u | (x * 255 / SIDE) << 16 | (y * 255 / SIDE) << 8 | ((x ^ y) & 0xFF);
            }
        }
        b.resource.node.name = tga.data();
        WriteTga(&b);
        b.resource.node.name = jpg.data();
        _BitmapBase.jpegquality = 90;
        WriteJpeg(&b);
        FreeRaster(&b.raster);
        WriteRuns();
    }
    // Runs of 16 pixels with a literal pixel between: a typical interface image.
    void WriteRuns()
    {
        std::FILE *f = std::fopen(rle.c_str(), "wb");
        const uint8_t header[18] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SIDE >> 8, 0, SIDE >> 8, 32, 0x20};
        std::fwrite(header, 1, sizeof(header), f);
        for (uint32_t i = 0; i < uint32_t(SIDE) * SIDE; i += 17) {
            const uint8_t run[10] = {0x8F, uint8_t(i), uint8_t(i >> 8), 0x40, 0xFF, 0x00, 1, 2, 3, 0xFF};
            std::fwrite(run, 1, sizeof(run), f);
        }
        std::fclose(f);
    }
};

Files &Get()
{
    static Files files;
    return files;
}

void Decode(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        T_BITMAP *b = reinterpret_cast<T_BITMAP *>(LoadResourceFormat(path.c_str(), RT_BITMAP));
        if (b == nullptr) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(b->raster.data);
        FreeBitmapRecord(b);
    }
    state.counters["MPix/s"] = benchmark::Counter(double(SIDE) * SIDE * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_DecodeTga(benchmark::State &state) { Decode(state, Get().tga); }
void BM_DecodeTgaRunLength(benchmark::State &state) { Decode(state, Get().rle); }
void BM_DecodeJpeg(benchmark::State &state) { Decode(state, Get().jpg); }

}  // namespace

BENCHMARK(BM_DecodeTga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeTgaRunLength)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
