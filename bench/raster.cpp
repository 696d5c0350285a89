// Conversions of a 1024 x 1024 raster, in megapixels per second. The common pairs run
// beside a plain typed loop of the same pair, in turns, and report ours / plain as "ratio".
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>
#include "limner/raster.h"

namespace {

constexpr uint16_t kSide = 1024;
constexpr uint32_t kPixels = uint32_t(kSide) * kSide;

void MakeImage(T_RASTER *r)
{
    InitRaster(r);
    AllocRaster(r, RM_ARGB_8888, kSide, kSide);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kPixels; ++i) {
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

// ---- against plain loops ------------------------------------------------------

uint32_t Load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t *p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void Plain565To8888(const uint8_t *s, uint8_t *d, const uint32_t *)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint32_t v = uint32_t(s[i * 2]) | uint32_t(s[i * 2 + 1]) << 8;
        const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        Store32(d + i * 4, 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
    }
}

void Plain1555To8888(const uint8_t *s, uint8_t *d, const uint32_t *)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint32_t v = uint32_t(s[i * 2]) | uint32_t(s[i * 2 + 1]) << 8;
        Store32(d + i * 4, (v & 0x8000 ? 0xFF000000u : 0u) | ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3);
    }
}

void Plain888To8888(const uint8_t *s, uint8_t *d, const uint32_t *)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint8_t *p = s + i * 3;
        Store32(d + i * 4, 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
}

void PlainP8To8888(const uint8_t *s, uint8_t *d, const uint32_t *palette)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        Store32(d + i * 4, palette[s[i]] | 0xFF000000u);
    }
}

void Plain8888To565(const uint8_t *s, uint8_t *d, const uint32_t *)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint32_t c = Load32(s + i * 4);
        const uint32_t v = ((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F);
        d[i * 2] = uint8_t(v);
        d[i * 2 + 1] = uint8_t(v >> 8);
    }
}

void Plain8888To888(const uint8_t *s, uint8_t *d, const uint32_t *)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint32_t c = Load32(s + i * 4);
        d[i * 3] = uint8_t(c);
        d[i * 3 + 1] = uint8_t(c >> 8);
        d[i * 3 + 2] = uint8_t(c >> 16);
    }
}

void Plain8888ToI8(const uint8_t *s, uint8_t *d, const uint32_t *)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint32_t c = Load32(s + i * 4);
        d[i] = uint8_t((299 * ((c >> 16) & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * (c & 0xFF)) / 1000);
    }
}

typedef void (*PlainLoop)(const uint8_t *s, uint8_t *d, const uint32_t *palette);

void Against(benchmark::State &state, uint16_t from, uint16_t to, PlainLoop plain)
{
    T_RASTER image, src, dst;
    MakeImage(&image);
    InitRaster(&src);
    InitRaster(&dst);
    ConvertRaster(&image, &src, from);
    std::vector<uint32_t> palette(256, 0);
    if (src.palette != nullptr) {
        std::memcpy(palette.data(), src.palette, 256 * sizeof(uint32_t));
    }
    std::vector<uint8_t> out(size_t(kPixels) * 4);
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ConvertRaster(&src, &dst, to);
        benchmark::DoNotOptimize(dst.data);
        const auto t1 = Clock::now();
        plain(src.data, out.data(), palette.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["ours_ms"] = ours / double(state.iterations());
    state.counters["plain_ms"] = theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    FreeRaster(&dst);
    FreeRaster(&src);
    FreeRaster(&image);
}

void BM_Rgb565ToArgb(benchmark::State &state) { Against(state, RM_RGB_565, RM_ARGB_8888, Plain565To8888); }
void BM_Argb1555ToArgb(benchmark::State &state) { Against(state, RM_ARGB_1555, RM_ARGB_8888, Plain1555To8888); }
void BM_Bgr888ToArgb(benchmark::State &state) { Against(state, RM_BGR_888, RM_ARGB_8888, Plain888To8888); }
void BM_P8ToArgb(benchmark::State &state) { Against(state, RM_P_8, RM_ARGB_8888, PlainP8To8888); }
void BM_ArgbToRgb565(benchmark::State &state) { Against(state, RM_ARGB_8888, RM_RGB_565, Plain8888To565); }
void BM_ArgbToBgr888(benchmark::State &state) { Against(state, RM_ARGB_8888, RM_BGR_888, Plain8888To888); }
void BM_ArgbToI8(benchmark::State &state) { Against(state, RM_ARGB_8888, RM_I_8, Plain8888ToI8); }

}  // namespace

BENCHMARK(BM_ConvertTo565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToDXT1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantiseTo256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb565ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argb1555ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bgr888ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P8ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgbToRgb565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgbToBgr888)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgbToI8)->Unit(benchmark::kMillisecond);
