// What the scene benchmarks share: the modules up to the scene module started on a bench
// adapter over a scratch installation root, the frame's end that waits for the GPU, and a
// synthetic terrain of collision triangles (five 100 m tiles of 1 m squares, gentle hills).
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/fixture.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "geodex/geodex.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "limner/state.h"
#include "vision/vision.h"

// Starts geodex, resources, the rendering layer on a width x height screen and the scene
// module, rooted in a temporary folder of that name; false when no device opens.
inline bool OpenBenchVision(const char *folder, uint32_t width, uint32_t height, gpu::Backend backend)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / folder;
    std::filesystem::create_directories(root / "System" / "Resources");
    InitGeodex();
    InitResourceSystem(root.string().c_str());
    AddScriptResourceHandler();
    UseBenchAdapter(width, height, backend);
    if (InitLimner(nullptr) != 1) {
        std::fprintf(stderr, "%s: no rendering layer\n", folder);
        return false;
    }
    OpenScreen(0, 1, 0, 0, 0);
    if (_PillState.device == nullptr) {
        return false;
    }
    InitVision();
    return true;
}

// GL, or the recording back-end when ZVX_BENCH_RECORDING is set (the CPU side alone).
inline gpu::Backend BenchBackend()
{
    return std::getenv("ZVX_BENCH_RECORDING") != nullptr ? gpu::Backend::Recording : gpu::Backend::Gl;
}

// Ends the scene and reads one pixel back, which waits for the frame.
inline void EndBenchFrame()
{
    EndScene();
    uint32_t pixel = 0;
    _PillState.device->ReadBackBuffer(0, 0, 1, 1, &pixel, 4);
}

namespace terrain {

constexpr uint32_t kTiles = 5, kCells = 100;     // 5 x 100 x 100 x 2 triangles
constexpr float kSize = 1.0f;                    // m, a square's side

inline float Height(float x, float y)            // m
{
    return 1.5f + std::sin(x * 0.11f) * std::cos(y * 0.07f) + 0.5f * std::sin(x * 0.53f + y * 0.31f);
}

// One frozen mesh object of kCells x kCells squares, numbered tile + 1.
inline bool AddTile(t_scene *scene, uint32_t tile)
{
    std::vector<fvector> points;
    std::vector<uint16_t> faces;
    const float x0 = float(tile) * kCells * kSize;
    for (uint32_t y = 0; y <= kCells; y++) {
        for (uint32_t x = 0; x <= kCells; x++) {
            const float px = x0 + float(x) * kSize, py = float(y) * kSize;
            points.push_back({px, py, Height(px, py)});
        }
    }
    for (uint32_t y = 0; y < kCells; y++) {
        for (uint32_t x = 0; x < kCells; x++) {
            const uint16_t a = uint16_t(y * (kCells + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kCells + 1),
                           d = uint16_t(c + 1);
            faces.insert(faces.end(), {a, b, d, 0, a, d, c, 0});
        }
    }
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.flags = OBJF_FROZEN;
    char name[16];
    std::snprintf(name, sizeof(name), "Tile%u", tile);
    t_object *object = CreateChildObject(&scene->root, name, &init);
    if (object == nullptr) {
        return false;
    }
    object->collisionkind = COLLISION_KIND_MESH;
    object->number = uint16_t(tile + 1);
    T_OBJECT_MESH mesh = {};
    mesh.mode = VTM_FACE_OWNERS;
    mesh.vertexcount = uint32_t(points.size());
    mesh.positions = points.data();
    mesh.facecount = uint32_t(faces.size() / 4);
    mesh.faces = faces.data();
    return BuildObjectVertexTables(scene, object, &mesh);
}

// The terrain scene with its octree and prepared collision triangles, or null.
inline t_scene *Build()
{
    t_scene *scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Terrain", nullptr, 0));
    for (uint32_t t = 0; scene != nullptr && t < kTiles; t++) {
        if (!AddTile(scene, t)) {
            std::fprintf(stderr, "terrain: tile %u not built\n", t);
            return nullptr;
        }
    }
    if (scene == nullptr || !BuildSceneOctree(scene, 10000, OCTREE_LEAF_LIMIT, 100)) {
        return nullptr;
    }
    PrepareSceneCollisionTriangles(scene);
    return scene;
}

}  // namespace terrain
