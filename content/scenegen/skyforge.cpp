// The world tool's content. "ShowMaterial": a unit sphere of 24 segments and 12 rings
// ("Sample", the material being edited) 1 m above a 6 m square floor ("Floor"), the camera
// "Eye" in front and above, the light "Lamp" over the camera's shoulder. "Paper": the grid
// world's texture. "LightCourt": four light-mapped slabs with a block standing on them under a
// sun, its camera and the editors' background.
#include "content/scenegen/skyforge.h"

#include <cmath>
#include <cstdio>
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

bool WriteLightCourt(const std::string &path)
{
    constexpr const char *kMaps = "X:\\Textures\\Court\\";
    constexpr float kSlab = 16.0f;                         // m, a side of each slab
    constexpr fvector kBlockHalf = {2.0f, 2.0f, 8.0f};     // m
    Scene scene;
    for (int i = 0; i < 4; i++) {
        char name[32];
        // A material each: a light map is held by its part's material.
        std::snprintf(name, sizeof(name), "Court%02d", i + 1);
        Material slabmaterial{name, {0.15f, 0.15f, 0.15f}, {0.8f, 0.8f, 0.8f}, {0.1f, 0.1f, 0.1f},
                              std::string(kMaps) + "Concrete.tga", false};
        slabmaterial.lightmapped = true;
        scene.materials.push_back(slabmaterial);
        Mesh slab;
        slab.name = name;
        const uint16_t group = GroupIndex(slab, name);
        const float x0 = float(i % 2 - 1) * kSlab, y0 = float(i / 2 - 1) * kSlab;
        // One texture square over each slab: the light map reads the same coordinates.
        const uint16_t a = AddPoint(slab, {x0, y0, 0.0f}, 0.0f, 1.0f);
        const uint16_t b = AddPoint(slab, {x0 + kSlab, y0, 0.0f}, 1.0f, 1.0f);
        const uint16_t c = AddPoint(slab, {x0 + kSlab, y0 + kSlab, 0.0f}, 1.0f, 0.0f);
        const uint16_t d = AddPoint(slab, {x0, y0 + kSlab, 0.0f}, 0.0f, 0.0f);
        AddQuad(slab, a, b, c, d, group);   // facing up
        slab.origin = {x0 + 0.5f * kSlab, y0 + 0.5f * kSlab, 0.0f};
        scene.meshes.push_back(slab);
    }
    scene.materials.push_back({"Block", {0.3f, 0.25f, 0.2f}, {0.75f, 0.55f, 0.4f}, {0.1f, 0.1f, 0.1f}, "", false});
    scene.meshes.push_back(BoxMesh("Block", {0.0f, 0.0f, kBlockHalf.z}, kBlockHalf, "Block"));
    // In the south-east: the block's shadow falls across the north-west slab, seen from the
    // north-east.
    scene.lights.push_back({"Sun", {300.0f, -400.0f, 600.0f}, {1.0f, 0.95f, 0.85f}});
    scene.cameras.push_back({"CourtCamera", {22.0f, 20.0f, 10.0f}, {-6.0f, 6.0f, 3.0f}, 35.0f});
    // A Gouraud sky over a flat ground a metre below the court, with their maps.
    scene.hasbackground = true;
    Background &bg = scene.background;
    bg.colours = {{{40, 80, 190, 255},   {90, 140, 210, 255},  {190, 210, 230, 255}, {60, 80, 130, 255},
                   {255, 225, 200, 255}, {255, 250, 220, 255}, {155, 115, 100, 255}, {255, 125, 130, 255},
                   {255, 220, 150, 255}, {255, 210, 200, 255}, {255, 155, 130, 255}, {180, 190, 200, 255},
                   {255, 255, 255, 255}, {90, 110, 70, 255}}};
    bg.groundlevel = -1.0f;
    bg.sky = std::string(kMaps) + "SkyDome.tga";
    bg.ground = std::string(kMaps) + "Ground.tga";
    bg.planet = std::string(kMaps) + "Planet.tga";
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
