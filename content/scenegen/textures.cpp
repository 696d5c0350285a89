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
