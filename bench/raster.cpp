// Conversions of a 1024 x 1024 raster, in megapixels per second. The common pairs run
// beside a plain typed loop of the same pair, in turns, and report ours / plain as "ratio".
// Block compression runs beside stb_dxt's encoder (default mode) on the same pixels, in
// turns, on this raster and on a photograph, and reports both PSNRs beside the times.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "limner/raster.h"

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace {

// The plain loops below run over kPixels without looking at a raster's size, so they fit only
// rasters of exactly this many pixels, 1,048,576.
constexpr uint16_t kSide = 1024;
constexpr uint32_t kPixels = uint32_t(kSide) * kSide;

// The seed is fixed, so every call yields the same pixels and figures from different runs can be
// compared. The caller owns the raster and releases it with FreeRaster.
void MakeImage(T_RASTER *r)
{
    InitRaster(r);
    AllocRaster(r, RM_ARGB_8888, kSide, kSide);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kPixels; ++i) {
        // smooth gradients with a little noise, like a photograph more than like noise
        seed = seed * 1664525u + 1013904223u;
        const uint32_t x = i % kSide, y = i / kSide;
        // The top bits of the seed give noise of 0 to 7 on red and 0 to 15 on green. Near the far
        // edges the sum can pass 255 and the mask wraps it: x / 4 = 255 with noise 7 makes 262,
        // stored as 6.
        const uint32_t red = (x / 4 + (seed >> 29)) & 0xFF, green = (y / 4 + (seed >> 28)) & 0xFF;
        // No wrap here: the largest sum, 2046 / 8, is 255.
        const uint32_t blue = ((x + y) / 8) & 0xFF;
        WriteRasterPixel(RM_ARGB_8888, r->data + i * 4, 0xFF000000u | (red << 16) | (green << 8) | blue);
    }
}

// dst lives across all iterations, so each pass after the first is handed the raster the previous
// one filled.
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
    // kIsRate divides the total by the elapsed time: ten passes are about 10.49 million pixels,
    // which in 0.1 s reads as about 105.
    state.counters["Mpixel/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
    FreeRaster(&dst);
    FreeRaster(&src);
}

void BM_ConvertTo565(benchmark::State &state)
{
    Convert(state, RM_RGB_565);
}

void BM_QuantiseTo256(benchmark::State &state)
{
    Convert(state, RM_P_8);
}

// ---- block compression against stb_dxt ---------------------------------------

// A photograph from Debian's assimp-testmodels: a 2048 x 1024 picture of the earth.
constexpr const char *kPhotograph = "/usr/share/assimp/models/LWO/LWO2/MappingModes/earthCylindric.jpg";

// One decoded texel, b, g, r bytes, of a DXT1 colour block (four colours, or three and black).
void DecodeColourBlock(const uint8_t *blk, uint8_t out[16][3])
{
    // The two end colours are stored low byte first. They stay as raw 16-bit words because their
    // order as numbers picks the palette's form below.
    const uint32_t c0 = blk[0] | blk[1] << 8, c1 = blk[2] | blk[3] << 8;
    int32_t pal[4][3];
    const uint32_t words[2] = {c0, c1};
    for (int32_t e = 0; e < 2; ++e) {
        const uint32_t w = words[e];
        const uint32_t b = w & 31, g = (w >> 5) & 63, r = w >> 11;
        // The top bits are repeated in the low ones so that full scale reaches 255: blue 31 gives
        // 248 | 7 = 255, and 16 gives 128 | 4 = 132. Green has six bits and so shifts by 2 and 4.
        // The order b, g, r matches the bytes of the raster that ColourPsnr compares with.
        pal[e][0] = int32_t(b << 3 | b >> 2);
        pal[e][1] = int32_t(g << 2 | g >> 4);
        pal[e][2] = int32_t(r << 3 | r >> 2);
    }
    for (int32_t k = 0; k < 3; ++k) {
        // With ends 255 and 0, the four-colour form adds 170 and 85; the other form adds their
        // mean, 127, and black.
        if (c0 > c1) {
            pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
            pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
        } else {
            pal[2][k] = (pal[0][k] + pal[1][k]) / 2;
            pal[3][k] = 0;
        }
    }
    // Two bits for each texel, the first texel lowest, row by row: texel 5 is picked by bits 10
    // and 11. The cast on the last byte keeps a set top bit from being shifted into the sign of an
    // int.
    const uint32_t bits = blk[4] | blk[5] << 8 | blk[6] << 16 | uint32_t(blk[7]) << 24;
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t *c = pal[(bits >> (2 * i)) & 3];
        out[i][0] = uint8_t(c[0]);
        out[i][1] = uint8_t(c[1]);
        out[i][2] = uint8_t(c[2]);
    }
}

// Colour PSNR (dB) of blocks against an ARGB_8888 image whose sides are multiples of 4.
double ColourPsnr(const T_RASTER &image, const uint8_t *blocks, uint32_t blockBytes)
{
    const uint32_t w = image.width, h = image.height;
    double sum = 0;
    // The colour half is the last 8 bytes of a block: offset 0 in an 8-byte block, offset 8 in a
    // 16-byte one. Stepping by blockBytes keeps that offset, and the alpha half is not measured.
    const uint8_t *blk = blocks + (blockBytes - 8);
    for (uint32_t by = 0; by < h / 4; ++by) {
        for (uint32_t bx = 0; bx < w / 4; ++bx, blk += blockBytes) {
            uint8_t texel[16][3];
            DecodeColourBlock(blk, texel);
            for (uint32_t i = 0; i < 16; ++i) {
                // Texel 6 of block bx = 2, by = 1 lies in row 5, column 10. Rows are taken as
                // packed, with w * 4 bytes each.
                const uint8_t *p = image.data + (size_t(by * 4 + i / 4) * w + bx * 4 + i % 4) * 4;
                for (int32_t k = 0; k < 3; ++k) {
                    const double d = double(texel[i][k]) - double(p[k]);
                    sum += d * d;
                }
            }
        }
    }
    const double mse = sum / (double(w) * h * 3);
    // Equal images would divide by zero, so they report 99. A mean square error of 6.5025 gives a
    // quotient of 10,000, which is 40 dB.
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The peer: every block gathered as r, g, b, a bytes and handed to stb_dxt.
void StbCompress(const std::vector<uint8_t> &rgba, uint32_t w, uint32_t h, bool alpha, uint8_t *out)
{
    // The caller sizes out for w * h / 16 blocks of this many bytes; w and h must be multiples of
    // 4, or the right and bottom edges are dropped.
    const uint32_t blockBytes = alpha ? 16 : 8;
    for (uint32_t by = 0; by < h / 4; ++by) {
        for (uint32_t bx = 0; bx < w / 4; ++bx) {
            uint8_t block[64];
            for (uint32_t j = 0; j < 4; ++j) {
                // Sixteen bytes are one row of four pixels, so four copies fill the 64-byte block.
                std::memcpy(block + j * 16, rgba.data() + (size_t(by * 4 + j) * w + bx * 4) * 4, 16);
            }
            stb_compress_dxt_block(out, block, alpha ? 1 : 0, STB_DXT_NORMAL);
            out += blockBytes;
        }
    }
}

// Both encoders get the same cropped pixels in every iteration and are timed one after the other,
// so a change in the machine's load tends to touch both. The image stays the caller's and is only
// read.
void AgainstStb(benchmark::State &state, const T_RASTER &image, uint16_t mode)
{
    // This is where a photograph that could not be loaded ends up.
    if (image.data == nullptr) {
        state.SkipWithError("no image");
        return;
    }
    // Blocks are 4 x 4, so odd columns and rows at the edge are cut: a side of 1023 becomes 1020.
    const uint32_t w = image.width & ~3u, h = image.height & ~3u;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    T_RASTER src;
    InitRaster(&src);
    AllocRaster(&src, RM_ARGB_8888, uint16_t(w), uint16_t(h));
    for (uint32_t y = 0; y < h; ++y) {
        // Copied row by row because a cropped row is shorter than the image's own.
        std::memcpy(src.data + size_t(y) * w * 4, image.data + size_t(y) * image.width * 4, size_t(w) * 4);
    }
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint8_t *p = src.data + i * 4;
        uint8_t *q = rgba.data() + i * 4;
        // Red and blue change places for stb_dxt, which takes r, g, b, a. This is done before the
        // clock starts, so the peer is not charged for it.
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
    }
    const bool alpha = mode == RM_DXT5;
    // A block covers 16 pixels: 16 bytes make one byte a pixel, 8 bytes make half a byte. For 1024
    // x 1024 that is 1,048,576 or 524,288 bytes.
    std::vector<uint8_t> peer(size_t(w) * h / (alpha ? 1 : 2));
    T_RASTER dst;
    InitRaster(&dst);
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ConvertRaster(&src, &dst, mode);
        benchmark::DoNotOptimize(dst.data);
        const auto t1 = Clock::now();
        StbCompress(rgba, w, h, alpha, peer.data());
        benchmark::DoNotOptimize(peer.data());
        // Makes the compiler treat the peer's writes as seen, so they cannot be dropped or moved
        // past the clock reading.
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["stb_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    // Pixels over milliseconds times 1000 is megapixels per second: 1,048,576 pixels in 10 ms give
    // about 105.
    state.counters["ours_Mpix/s"] = ours > 0 ? double(w) * h * n / (ours * 1e3) : 0;
    // Quality is measured once, after the loop, on the blocks left by the last iteration, so
    // decoding adds nothing to the times.
    state.counters["ours_dB"] = ColourPsnr(src, dst.data, alpha ? 16 : 8);
    state.counters["stb_dB"] = ColourPsnr(src, peer.data(), alpha ? 16 : 8);
    FreeRaster(&dst);
    FreeRaster(&src);
}

// Built on the first call and kept until the process ends, so the DXT1 and DXT5 runs share one
// image and must not free it.
const T_RASTER &BenchImage()
{
    static T_RASTER image = [] {
        T_RASTER r;
        MakeImage(&r);
        return r;
    }();
    return image;
}

// Decoded on the first call and kept, and a failed load is kept too: later calls do not try the
// file again.
const T_RASTER &Photograph()
{
    static T_RASTER image = [] {
        T_RASTER r;
        InitRaster(&r);
        T_BITMAP *b = ReadJpeg(kPhotograph);
        if (b != nullptr) {
            // The pixels go into a raster of their own, which lets the bitmap be freed at once.
            ConvertRaster(&b->raster, &r, RM_ARGB_8888);
            FreeBitmapRecord(b);
        }
        return r;
    }();
    return image;
}

void BM_ConvertToDXT1(benchmark::State &state) { AgainstStb(state, BenchImage(), RM_DXT1); }
void BM_ConvertToDXT5(benchmark::State &state) { AgainstStb(state, BenchImage(), RM_DXT5); }
void BM_PhotographToDXT1(benchmark::State &state) { AgainstStb(state, Photograph(), RM_DXT1); }

// ---- against plain loops ------------------------------------------------------

uint32_t Load32(const uint8_t *p)
{
    // A memcpy, because a byte pointer need not be aligned for a 32-bit read.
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
        // Top bits are repeated in the low ones: 0x8410 holds 16, 32, 16 and becomes 0xFF848284.
        Store32(d + i * 4, 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
    }
}

void Plain1555To8888(const uint8_t *s, uint8_t *d, const uint32_t *)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint32_t v = uint32_t(s[i * 2]) | uint32_t(s[i * 2 + 1]) << 8;
        // Here the five bits are only shifted up, with no repeat, so 31 becomes 248 and 0xFFFF
        // becomes 0xFFF8F8F8. The top bit turns into an alpha of 255 or 0.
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
        // Any byte may be an index, so the palette needs 256 entries. Alpha is forced to full
        // whatever the entry holds.
        Store32(d + i * 4, palette[s[i]] | 0xFF000000u);
    }
}

void Plain8888To565(const uint8_t *s, uint8_t *d, const uint32_t *)
{
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint32_t c = Load32(s + i * 4);
        // Low bits are cut, not rounded: 0xFF848284 gives 0x8410.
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
        // The weights add up to 1000, so white stays 255; pure green gives 149685 / 1000 = 149.
        d[i] = uint8_t((299 * ((c >> 16) & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * (c & 0xFF)) / 1000);
    }
}

// One signature for all the loops lets Against run any of them; only PlainP8To8888 reads the
// palette.
typedef void (*PlainLoop)(const uint8_t *s, uint8_t *d, const uint32_t *palette);

// The plain loop must do the same from-to pair as the two modes, since nothing here compares the
// two outputs.
void Against(benchmark::State &state, uint16_t from, uint16_t to, PlainLoop plain)
{
    T_RASTER image, src, dst;
    MakeImage(&image);
    InitRaster(&src);
    InitRaster(&dst);
    ConvertRaster(&image, &src, from);
    // Zeros stand in when the source has no palette, so the loop is still given a valid table.
    std::vector<uint32_t> palette(256, 0);
    if (src.palette != nullptr) {
        std::memcpy(palette.data(), src.palette, 256 * sizeof(uint32_t));
    }
    // Four bytes a pixel is the widest output among the loops, so one buffer size serves every
    // pair.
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
// In the runs with a peer the time column spans both sides of each turn; the counters hold the
// separate times.
BENCHMARK(BM_ConvertToDXT1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToDXT5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotographToDXT1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantiseTo256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb565ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argb1555ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bgr888ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P8ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgbToRgb565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgbToBgr888)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgbToI8)->Unit(benchmark::kMillisecond);
