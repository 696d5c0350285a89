// The particle sprites of the game's effects: soft round puffs (dust, smoke), a spark, a
// flame, grass clippings and water drops, 32 x 32 texels with alpha, drawn from fixed
// formulas and written as TGA by the rendering layer's writer into the game's texture
// folder, under the names the particle scripts give.
// Usage: particletex <texture folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include "content/texturegen.h"

namespace {

constexpr uint16_t kSize = 32;

struct T_RGB {
    float r, g, b;
};

using contentgen::Hash;

float Noise(uint32_t x, uint32_t y, uint32_t seed)
{
    return float(Hash(x, y, seed) % 1000) / 1000.0f;
}

uint32_t Byte(float v)
{
    return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

uint32_t Argb(const T_RGB &c, float alpha)
{
    return (Byte(alpha) << 24) | (Byte(c.r) << 16) | (Byte(c.g) << 8) | Byte(c.b);
}

// Distance of the texel's centre from the sprite's centre, 0 at the centre, 1 at the edge.
float Radius(uint32_t x, uint32_t y)
{
    const float h = 0.5f * kSize;
    const float dx = (float(x) + 0.5f - h) / h, dy = (float(y) + 0.5f - h) / h;
    return std::sqrt(dx * dx + dy * dy);
}

// A puff that fades to nothing at its rim, its density a little uneven.
uint32_t Puff(uint32_t x, uint32_t y, const T_RGB &c, float density, uint32_t seed)
{
    const float r = Radius(x, y);
    const float k = r >= 1.0f ? 0.0f : 1.0f - r;
    const float fall = k * k * (3.0f - 2.0f * k);
    const float grain = 0.8f + 0.4f * Noise(x / 3, y / 3, seed);
    return Argb(c, density * fall * grain);
}

bool Write(const std::string &path, const std::function<uint32_t(uint32_t, uint32_t)> &texel)
{
    const bool ok = contentgen::WriteSquareTga(path, kSize, texel);
    if (!ok) {
        std::fprintf(stderr, "particletex: could not write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: particletex <texture folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    bool ok = Write(folder + "Dust.tga", [](uint32_t x, uint32_t y) {
        return Puff(x, y, {0.62f, 0.52f, 0.40f}, 0.85f, 1);
    });
    ok = Write(folder + "Smoke.tga", [](uint32_t x, uint32_t y) {
        return Puff(x, y, {0.35f, 0.35f, 0.37f}, 0.9f, 2);
    }) && ok;
    ok = Write(folder + "Spark.tga", [](uint32_t x, uint32_t y) {
        const float r = Radius(x, y);
        const float core = r >= 1.0f ? 0.0f : std::pow(1.0f - r, 3.0f);
        return Argb({1.0f, 0.85f + 0.15f * core, 0.4f + 0.6f * core}, std::fmin(1.0f, 2.0f * core));
    }) && ok;
    ok = Write(folder + "Flame.tga", [](uint32_t x, uint32_t y) {
        const float r = Radius(x, y);
        const float heat = r >= 1.0f ? 0.0f : 1.0f - r;
        return Argb({1.0f, 0.35f + 0.65f * heat * heat, 0.1f + 0.8f * heat * heat * heat}, std::fmin(1.0f, 1.6f * heat));
    }) && ok;
    // Clippings: short dark-green strokes on a clear ground.
    ok = Write(folder + "Grass.tga", [](uint32_t x, uint32_t y) {
        const uint32_t h = Hash(x / 4, y / 8, 3);
        const bool blade = (h % 2) == 0 && (x % 4) == (h >> 8) % 3 && Radius(x, y) < 0.95f;
        const float shade = 0.7f + 0.3f * Noise(x, y, 4);
        return blade ? Argb({0.18f * shade, 0.55f * shade, 0.12f * shade}, 1.0f) : Argb({0.2f, 0.5f, 0.15f}, 0.0f);
    }) && ok;
    // Drops: a few small bright discs.
    ok = Write(folder + "Splash.tga", [](uint32_t x, uint32_t y) {
        static const float drops[4][3] = {{10, 10, 5}, {22, 12, 4}, {14, 23, 4}, {24, 24, 3}};
        float alpha = 0.0f;
        for (const auto &d : drops) {
            const float dx = float(x) + 0.5f - d[0], dy = float(y) + 0.5f - d[1];
            const float r = std::sqrt(dx * dx + dy * dy) / d[2];
            alpha = std::fmax(alpha, r >= 1.0f ? 0.0f : 1.0f - r * r);
        }
        return Argb({0.75f, 0.85f, 1.0f}, 0.8f * alpha);
    }) && ok;
    return ok ? 0 : 1;
}
