// The preview model: a unit sphere of 16 segments and 10 rings around the origin, one
// material "Preview", the camera "Eye" 4 m in front of it and the light "Lamp" above the
// camera, so that a material shown on it is lit from the viewer's side.
#include "content/scenegen/preview.h"

#include <cmath>
#include <filesystem>

#include "content/scenegen/scene.h"

namespace scenegen {

bool WritePreviewModel(const std::string &path)
{
    constexpr int kSegments = 16, kRings = 10;
    constexpr float kPi = 3.14159265f;
    Scene scene;
    scene.materials.push_back({"Preview", {0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, {1.0f, 1.0f, 1.0f}, "", false});
    Mesh sphere;
    sphere.name = "Sphere";
    const uint16_t group = GroupIndex(sphere, "Preview");
    for (int r = 0; r <= kRings; r++) {
        const float polar = kPi * float(r) / kRings;
        for (int s = 0; s <= kSegments; s++) {
            const float azimuth = 2.0f * kPi * float(s) / kSegments;
            AddPoint(sphere,
                     {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)},
                     float(s) / kSegments, float(r) / kRings);
        }
    }
    for (int r = 0; r < kRings; r++) {
        for (int s = 0; s < kSegments; s++) {
            const auto at = [](int ring, int segment) { return uint16_t(ring * (kSegments + 1) + segment); };
            // Counter-clockwise seen from outside.
            AddQuad(sphere, at(r + 1, s), at(r + 1, s + 1), at(r, s + 1), at(r, s), group);
        }
    }
    scene.meshes.push_back(sphere);
    scene.cameras.push_back({"Eye", {0.0f, -4.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 50.0f});
    scene.lights.push_back({"Lamp", {0.0f, -4.0f, 3.0f}, {1.0f, 1.0f, 1.0f}});
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return WriteScene(path, scene);
}

}  // namespace scenegen
