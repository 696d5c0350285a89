// The world tool's content. "ShowMaterial": a unit sphere of 24 segments and 12 rings
// ("Sample", the material being edited) 1 m above a 6 m square floor ("Floor"), the camera
// "Eye" in front and above, the light "Lamp" over the camera's shoulder. "Paper": the grid
// world's texture.
#include "content/scenegen/skyforge.h"

#include <cmath>
#include <filesystem>

#include "content/scenegen/scene.h"
#include "content/texturegen.h"

namespace scenegen {

bool WriteShowMaterial(const std::string &path)
{
    constexpr int kSegments = 24, kRings = 12;
    constexpr float kPi = 3.14159265f, kFloor = 3.0f;
    Scene scene;
    scene.materials.push_back({"Sample", {0.2f, 0.2f, 0.2f}, {0.7f, 0.7f, 0.75f}, {1.0f, 1.0f, 1.0f}, "", false});
    scene.materials.push_back({"Floor", {0.2f, 0.2f, 0.2f}, {0.55f, 0.55f, 0.5f}, {0.1f, 0.1f, 0.1f}, "", true});
    Mesh sphere;
    sphere.name = "Sphere";
    sphere.origin = {0.0f, 0.0f, 1.0f};
    const uint16_t sample = GroupIndex(sphere, "Sample");
    for (int r = 0; r <= kRings; r++) {
        const float polar = kPi * float(r) / kRings;
        for (int s = 0; s <= kSegments; s++) {
            const float azimuth = 2.0f * kPi * float(s) / kSegments;
            AddPoint(sphere,
                     {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), 1.0f + std::cos(polar)},
                     float(s) / kSegments, float(r) / kRings);
        }
    }
    const auto at = [](int ring, int segment) { return uint16_t(ring * (kSegments + 1) + segment); };
    for (int r = 0; r < kRings; r++) {
        for (int s = 0; s < kSegments; s++) {
            // Counter-clockwise seen from outside.
            AddQuad(sphere, at(r + 1, s), at(r + 1, s + 1), at(r, s + 1), at(r, s), sample);
        }
    }
    Mesh floor;
    floor.name = "Floor";
    const uint16_t ground = GroupIndex(floor, "Floor");
    const uint16_t a = AddPoint(floor, {-kFloor, -kFloor, 0.0f}, 0.0f, 0.0f);
    const uint16_t b = AddPoint(floor, {kFloor, -kFloor, 0.0f}, 1.0f, 0.0f);
    const uint16_t c = AddPoint(floor, {kFloor, kFloor, 0.0f}, 1.0f, 1.0f);
    const uint16_t d = AddPoint(floor, {-kFloor, kFloor, 0.0f}, 0.0f, 1.0f);
    AddQuad(floor, a, b, c, d, ground);   // facing up
    scene.meshes.push_back(sphere);
    scene.meshes.push_back(floor);
    scene.cameras.push_back({"Eye", {0.0f, -5.0f, 2.5f}, {0.0f, 0.0f, 1.0f}, 50.0f});
    scene.lights.push_back({"Lamp", {-2.0f, -4.0f, 5.0f}, {1.0f, 1.0f, 1.0f}});
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return WriteScene(path, scene);
}

bool WritePaperTexture(const std::string &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return contentgen::WriteSquareTga(path, 64, [](uint32_t x, uint32_t y) {
        const uint32_t fibre = contentgen::Hash(x, y, 71) % 12;
        uint32_t r = 236 - fibre, g = 232 - fibre, b = 220 - fibre;
        if (y % 16 == 15) {   // a faint blue rule
            r -= 40, g -= 24;
        }
        return 0xFF000000u | (r << 16) | (g << 8) | b;
    });
}

}  // namespace scenegen
