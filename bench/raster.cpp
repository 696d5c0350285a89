// Conversions of a 1024 x 1024 ARGB_8888 raster, in megapixels per second.
#include <benchmark/benchmark.h>
#include <cstdint>
#include "limner/raster.h"

namespace {

constexpr uint16_t kSide = 1024;

void MakeImage(T_RASTER *r)
{
    InitRaster(r);
    AllocRaster(r, RM_ARGB_8888, kSide, kSide);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < uint32_t(kSide) * kSide; ++i) {
        // smooth gradients with a little noise, like a photograph more than like noise
        seed = seed * 1664525u + 1013904223u;
        const uint32_t x = i % kSide, y = i / kSide;
        const uint32_t red = (x / 4 + (seed >> 29)) & 0xFF, green = (y / 4 + (seed >> 28)) & 0xFF;
        const uint32_t blue = ((x + y) / 8) & 0xFF;
        WriteRasterPixel(RM_ARGB_8888, r->data + i * 4, 0xFF000000u | (red << 16) | (green << 8) | blue);
    }
}

void Convert(benchmark::State &state, uint16_t mode)
{
    T_RASTER src;
    MakeImage(&src);
    T_RASTER dst;
    InitRaster(&dst);
    for (auto _ : state) {
        ConvertRaster(&src, &dst, mode);
        benchmark::DoNotOptimize(dst.data);
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
    FreeRaster(&dst);
    FreeRaster(&src);
}

void BM_ConvertTo565(benchmark::State &state)
{
    Convert(state, RM_RGB_565);
}

void BM_ConvertToDXT1(benchmark::State &state)
{
    Convert(state, RM_DXT1);
}

void BM_QuantiseTo256(benchmark::State &state)
{
    Convert(state, RM_P_8);
}

}  // namespace

BENCHMARK(BM_ConvertTo565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToDXT1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantiseTo256)->Unit(benchmark::kMillisecond);
