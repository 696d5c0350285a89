#include "content/scenegen/textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include "exec/memory.h"
#include "content/texturegen.h"

namespace scenegen {

namespace {

constexpr uint16_t kSize = 64;          // pixels, square

using contentgen::Hash;

uint32_t Grey(uint32_t base, int32_t delta)
{
    const int32_t v = int32_t(base) + delta;
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Smooth noise in [0, 1) over a lattice of `cell` texels that repeats every `period` cells,
// so that an image of period x cell texels tiles.
float ValueNoise(float x, float y, uint32_t cell, uint32_t period, uint32_t seed)
{
    const float fx = x / float(cell), fy = y / float(cell);
    const float ix = std::floor(fx), iy = std::floor(fy);
    const float tx = fx - ix, ty = fy - iy;
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    auto at = [&](float cx, float cy) {
        const uint32_t qx = uint32_t(int32_t(cx) % int32_t(period) + int32_t(period)) % period;
        const uint32_t qy = uint32_t(int32_t(cy) % int32_t(period) + int32_t(period)) % period;
        return float(Hash(qx, qy, seed) % 1024) / 1024.0f;
    };
    const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

uint32_t Mix(const float a[3], const float b[3], float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return Rgb(uint32_t(a[0] + (b[0] - a[0]) * t), uint32_t(a[1] + (b[1] - a[1]) * t), uint32_t(a[2] + (b[2] - a[2]) * t));
}

bool WriteImage(const std::string &path, const std::function<uint32_t(uint32_t, uint32_t)> &pixel,
                uint16_t size = kSize)
{
    return contentgen::WriteSquareTga(path, size, pixel);
}

}  // namespace

bool WriteTrackTextures(const std::string &sourceRoot)
{
    const std::string folder = sourceRoot + "/Textures/TestRing/";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool ok = WriteImage(folder + "Asphalt.tga", [](uint32_t x, uint32_t y) {
        const int32_t n = int32_t(Hash(x, y, 1) % 40) - 20;
        const uint32_t v = Grey(92, n);
        // A white line down each edge and a dashed one in the middle.
        if (x < 2 || x >= kSize - 2 || ((x == kSize / 2 || x == kSize / 2 - 1) && (y / 16) % 2 == 0)) {
            return Rgb(230, 230, 230);
        }
        return Rgb(v, v, v + 4);
    });
    ok = WriteImage(folder + "Grass.tga", [](uint32_t x, uint32_t y) {
        const int32_t n = int32_t(Hash(x, y, 2) % 50) - 25;
        return Rgb(Grey(60, n / 2), Grey(132, n), Grey(44, n / 2));
    }) && ok;
    ok = WriteImage(folder + "Barrier.tga", [](uint32_t x, uint32_t) {
        return (x / 16) % 2 == 0 ? Rgb(200, 30, 30) : Rgb(235, 235, 235);
    }) && ok;
    ok = WriteImage(folder + "Sky.tga", [](uint32_t, uint32_t y) {
        return Rgb(90 + y, 140 + y, 230);
    }) && ok;
    ok = WriteImage(folder + "Chequer.tga", [](uint32_t x, uint32_t y) {
        return ((x / 8) + (y / 8)) % 2 == 0 ? Rgb(20, 20, 20) : Rgb(240, 240, 240);
    }) && ok;
    // Rubber: dark, opaque across most of a tyre's track and soft at its edges, grained along
    // it; strong enough to stay visible once the strip is a few pixels wide in the distance.
    ok = WriteImage(folder + "TireMarks.tga", [](uint32_t x, uint32_t y) {
        const float across = std::fabs((float(x) + 0.5f) / float(kSize) - 0.5f) * 2.0f;
        const float edge = across * across * across * across;
        const int32_t grain = int32_t(Hash(x, y / 4, 3) % 32);
        const uint32_t alpha = uint32_t(std::clamp(250.0f * (1.0f - edge) - float(grain), 0.0f, 255.0f));
        return (alpha << 24) | 0x00181818u;
    }) && ok;
    // The ring seen from above for the map display: the road light on a dark ground.
    ok = WriteImage(folder + "Map.tga", [](uint32_t x, uint32_t y) {
        constexpr float kHalfX = 219.0f, kHalfY = 94.0f, kStraight = 125.0f, kRadius = 80.0f;
        const float wx = ((float(x) + 0.5f) / float(kSize) * 2.0f - 1.0f) * kHalfX;
        const float wy = ((float(y) + 0.5f) / float(kSize) * 2.0f - 1.0f) * kHalfY;
        const float ax = std::fabs(wx);
        const float d = ax <= kStraight ? std::fabs(std::fabs(wy) - kRadius)
                                        : std::fabs(std::hypot(ax - kStraight, wy) - kRadius);
        return d < 8.0f ? Rgb(230, 230, 230) : Rgb(30, 60, 30);
    }) && ok;
    return ok;
}

namespace {

// Into the folder: the editors' background maps SkyDome (a sky that wraps round), Ground
// (fields that tile) and Planet (a disc, clear outside it).
bool WriteBackgroundTextures(const std::string &folder)
{
    constexpr uint16_t kBig = 128;
    // The sky dome: deep blue overhead (row 0) to a pale horizon (the last row), with soft
    // clouds thickening towards the horizon; it wraps round in x.
    bool ok = WriteImage(folder + "SkyDome.tga", [](uint32_t x, uint32_t y) {
        const float h = float(y) / float(kBig - 1);
        const float zenith[3] = {40, 80, 190}, horizon[3] = {190, 210, 230};
        const float t = h * h;
        const float base[3] = {zenith[0] + (horizon[0] - zenith[0]) * t, zenith[1] + (horizon[1] - zenith[1]) * t,
                               zenith[2] + (horizon[2] - zenith[2]) * t};
        const float n = 0.6f * ValueNoise(float(x), float(y), 16, kBig / 16, 5) +
                        0.4f * ValueNoise(float(x), float(y), 8, kBig / 8, 6);
        const float cloud = std::clamp((n - 0.55f) * 3.0f, 0.0f, 1.0f) * (0.4f + 0.6f * h);
        const float white[3] = {245, 245, 250};
        return Mix(base, white, cloud);
    }, kBig);
    // The ground seen far off: fields of greens and browns with darker hedges between them;
    // it tiles.
    ok = WriteImage(folder + "Ground.tga", [](uint32_t x, uint32_t y) {
        constexpr uint32_t kField = 32;
        const uint32_t fx = x / kField, fy = y / kField;
        if (x % kField == 0 || y % kField == 0) {
            return Rgb(48, 70, 36);
        }
        const float kinds[4][3] = {{90, 120, 60}, {120, 140, 70}, {140, 110, 70}, {76, 110, 56}};
        const float *c = kinds[Hash(fx, fy, 7) % 4];
        const float n = ValueNoise(float(x), float(y), 4, kBig / 4, 8) - 0.5f;
        const float dark[3] = {c[0] * 0.8f, c[1] * 0.8f, c[2] * 0.8f};
        return Mix(dark, c, 0.5f + n);
    }, kBig) && ok;
    // The planet: a bright disc darkening to its rim, grained, clear outside it.
    ok = WriteImage(folder + "Planet.tga", [](uint32_t x, uint32_t y) {
        const float half = 0.5f * float(kBig);
        const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r >= 1.0f) {
            return 0x00000000u;
        }
        const float limb = std::sqrt(1.0f - r * r);
        const float grain = 0.9f + 0.1f * ValueNoise(float(x), float(y), 4, kBig / 4, 9);
        const float k = (0.55f + 0.45f * limb) * grain;
        const uint32_t alpha = uint32_t(std::clamp((1.0f - r) * 24.0f, 0.0f, 1.0f) * 255.0f);
        return alpha << 24 | (Rgb(uint32_t(255 * k), uint32_t(236 * k), uint32_t(200 * k)) & 0xFFFFFFu);
    }, kBig) && ok;
    return ok;
}

}  // namespace

bool WriteCourtTextures(const std::string &sourceRoot)
{
    const std::string folder = sourceRoot + "/Textures/Court/";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Concrete slabs: pale, grained, with a joint round the edge.
    bool ok = WriteImage(folder + "Concrete.tga", [](uint32_t x, uint32_t y) {
        const int32_t n = int32_t(Hash(x, y, 4) % 24) - 12;
        if (x < 1 || y < 1 || x >= kSize - 1 || y >= kSize - 1) {
            return Rgb(120, 118, 112);
        }
        return Rgb(Grey(196, n), Grey(192, n), Grey(184, n));
    });
    return WriteBackgroundTextures(folder) && ok;
}

bool WriteCarTextures(const std::string &sourceRoot)
{
    const std::string folder = sourceRoot + "/Textures/TestCar/";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    constexpr uint16_t kShadowSize = 128;    // pixels, square
    return WriteImage(folder + "Shadow.tga", [](uint32_t x, uint32_t y) {
        // Black in a rounded square over the texel centres, full inside, fading out
        // between the radii; the outer one leaves a clear border, so that the smaller
        // levels still have a clear edge to clamp to.
        constexpr float kInner = 0.55f, kOuter = 0.9f;
        const float half = 0.5f * float(kShadowSize);
        const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
        const float r = std::pow(std::pow(std::fabs(dx), 4.0f) + std::pow(std::fabs(dy), 4.0f), 0.25f);
        const float t = std::clamp((kOuter - r) / (kOuter - kInner), 0.0f, 1.0f);
        const uint32_t alpha = uint32_t(std::lround(255.0f * t * t * (3.0f - 2.0f * t)));
        return alpha << 24;
    }, kShadowSize);
}

}  // namespace scenegen
