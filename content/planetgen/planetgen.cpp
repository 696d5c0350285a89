// The globe of the world tool's position window. "Planets\Earth": a sphere of radius 1000
// around the origin (32 segments, 16 rings, v from the north pole at 0), the camera "Eye" on
// the x axis 2000 away, the light "Sun" beside it. The window turns the globe so that its z
// axis points at the place picked, the north pole at -x coming up: the sphere's z axis meets
// the equator where the map's marker stands for heading 0 (x 152 of 256), and east is +y. Its map: 256 x 128 texels of ocean, land and polar ice drawn from value noise,
// wrapping across the date line.
// Usage: planetgen <installation root> <content source root>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "content/scenegen/scene.h"
#include "content/texturegen.h"
#include "exec/resources.h"

namespace {

using namespace scenegen;

constexpr float kPi = 3.14159265f;
constexpr float kRadius = 1000.0f;           // world units
constexpr int kSegments = 32, kRings = 16;
constexpr uint16_t kMapWidth = 256, kMapHeight = 128;

// Smooth noise of 0..1 on a grid of cells, wrapping every `wrap` cells across.
float ValueNoise(float x, float y, uint32_t wrap, uint32_t seed)
{
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    const auto at = [&](int32_t i, int32_t j) {
        const uint32_t u = uint32_t((i % int32_t(wrap) + int32_t(wrap)) % int32_t(wrap));
        return float(contentgen::Hash(u, uint32_t(j), seed) & 0xFFFF) / 65535.0f;
    };
    const int32_t i = int32_t(fx), j = int32_t(fy);
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float top = at(i, j) + (at(i + 1, j) - at(i, j)) * sx;
    const float bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

uint32_t Rgb(float r, float g, float b)
{
    const auto byte = [](float v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

uint32_t MapTexel(uint32_t x, uint32_t y)
{
    const float u = float(x) / 16.0f, v = float(y) / 16.0f;
    const float height = 0.6f * ValueNoise(u, v, kMapWidth / 16, 11) + 0.3f * ValueNoise(2 * u, 2 * v, kMapWidth / 8, 12) +
                         0.1f * ValueNoise(4 * u, 4 * v, kMapWidth / 4, 13);
    const float latitude = std::fabs(float(y) + 0.5f - kMapHeight / 2.0f) / (kMapHeight / 2.0f);   // 0 equator, 1 pole
    if (latitude > 0.86f + 0.06f * height) {
        return Rgb(236, 242, 248);   // ice
    }
    if (height < 0.52f) {
        const float depth = (0.52f - height) * 2.0f;
        return Rgb(20, 70 - 40 * depth, 150 - 50 * depth);   // ocean
    }
    const float dry = std::fmin(1.0f, (height - 0.52f) * 4.0f);
    return Rgb(60 + 90 * dry, 130 - 20 * dry, 50 + 10 * dry);   // land: green lowlands, brown heights
}

bool WriteMap(const std::string &path)
{
    T_BITMAP *b = contentgen::NewArgbBitmap(kMapWidth, kMapHeight);
    if (b == nullptr) {
        return false;
    }
    for (uint32_t y = 0; y < kMapHeight; y++) {
        for (uint32_t x = 0; x < kMapWidth; x++) {
            WriteRasterPixel(RM_ARGB_8888, b->raster.data + 4 * (y * kMapWidth + x), MapTexel(x, y));
        }
    }
    return contentgen::WriteTgaAndFree(b, path);
}

bool WriteEarth(const std::string &path)
{
    Scene scene;
    Material earth{"Earth", {0.4f, 0.4f, 0.4f}, {1.0f, 1.0f, 1.0f}, {0.1f, 0.1f, 0.1f}, "X:\\Textures\\Planets\\Earth.tga",
                   false};
    scene.materials.push_back(earth);
    Mesh globe;
    globe.name = "Earth";
    const uint16_t group = GroupIndex(globe, "Earth");
    constexpr float kMarkerU = 152.0f / kMapWidth;
    for (int r = 0; r <= kRings; r++) {
        const float polar = kPi * float(r) / kRings;
        for (int s = 0; s <= kSegments; s++) {
            const float u = float(s) / kSegments, east = 2.0f * kPi * (u - kMarkerU);
            const fvector p = {-kRadius * std::cos(polar), kRadius * std::sin(polar) * std::sin(east),
                               kRadius * std::sin(polar) * std::cos(east)};
            AddPoint(globe, p, u, float(r) / kRings);
        }
    }
    const auto at = [](int ring, int segment) { return uint16_t(ring * (kSegments + 1) + segment); };
    for (int r = 0; r < kRings; r++) {
        for (int s = 0; s < kSegments; s++) {
            // Counter-clockwise seen from outside.
            AddQuad(globe, at(r + 1, s), at(r + 1, s + 1), at(r, s + 1), at(r, s), group);
        }
    }
    scene.meshes.push_back(globe);
    scene.cameras.push_back({"Eye", {2 * kRadius, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 50.0f});
    scene.lights.push_back({"Sun", {3 * kRadius, -kRadius, kRadius}, {1.0f, 1.0f, 1.0f}});
    return WriteScene(path, scene);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: planetgen <installation root> <content source root>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const std::string root = argv[1], source = argv[2];
    std::error_code error;
    fs::create_directories(root + "/System/Resources/Scenes/Planets", error);
    fs::create_directories(source + "/Textures/Planets", error);
    InitResourceSystem(root.c_str());
    const bool map = WriteMap(source + "/Textures/Planets/Earth.tga");
    const bool scene = WriteEarth(root + "/System/Resources/Scenes/Planets/Earth.vsf");
    CloseResourceSystem();
    if (!map || !scene) {
        std::fprintf(stderr, "planetgen: could not write the globe\n");
        return 1;
    }
    return 0;
}
