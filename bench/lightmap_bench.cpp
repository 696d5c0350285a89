// The light mapper (run with SDL_VIDEODRIVER=offscreen): a light-mapped floor of 256 x 256
// units under a lattice of 10,000 floating squares (20,000 triangles) and a light at an
// angle, its shadow rays through the octree of the scene's triangles against the same
// computation with every ray tested against every triangle, in one run. Reports both times
// and the ratio brute / octree (the goal: the octree at least 10 times faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/desktop_fixture.h"
#include "exec/resources.h"
#include "vision/context.h"
#include "vision/lightmap.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/vision.h"
#include "vision/visionbase.h"

namespace {

// Times CalcSceneLightMaps on one scene in two ways, through the octree and by testing every
// triangle, and reports the ratio. The scene is a floor that receives light, a lattice of small
// squares above it and one slanted light. It is built once, after the desktop has started, and
// both ways then work on it in turn within each iteration. Mesh turns plain point lists into the
// scene's objects.
constexpr uint32_t kSide = 100;                  // squares a side of the lattice
constexpr float kFloor = 256.0f;

// Makes a child object of the scene's root with one vertex table. Points are not shared: each
// three in a row form a triangle, and record i of the table refers to vertex i of the object.
// Returns null when the object cannot be created.
t_object *Mesh(t_scene *scene, const char *name, const std::vector<fvector> &points, uint32_t mode, T_MATERIAL *m)
{
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.vertexcount = uint32_t(points.size());
    t_object *object = CreateChildObject(&scene->root, name, &init);
    if (object == nullptr) {
        return nullptr;
    }
    T_VT_INIT vi = {};
    vi.mode = mode;
    vi.vertexcount = uint32_t(points.size());
    vi.material = m;
    t_vt *table = NewVertexTable(scene, object, &vi);
    for (uint32_t i = 0; table != nullptr && i < table->vertexcount; i++) {
        object->vertices[i].pos = points[i];
        T_FACE_CORNER *r = GetVertexRecord(table, i);
        r->vertex = &object->vertices[i];
        r->normal = {0, 0, 1};
        // Only records with room for a whole T_FACE_CORNER hold the second coordinate pair;
        // writing it into a shorter record would run into the next one. The pair spans the floor
        // from 0 to 1, so the point (256, 0) gets (1, 0).
        if (table->datastride >= sizeof(T_FACE_CORNER)) {
            r->u2 = points[i].x / kFloor;
            r->v2 = points[i].y / kFloor;
        }
    }
    return object;
}

t_scene *LatticeScene()
{
    // The lambda runs on the first call only; later calls return the same scene.
    static t_scene *scene = [] {
        InitVision();
        auto *s = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Lattice", nullptr, 0));
        T_MATERIAL init = {};
        SetDefaultMaterialParams(&init);
        auto *floor = reinterpret_cast<T_MATERIAL *>(CreateResource(&s->materials, "Floor", &init, 0));
        const float f = kFloor;
        Mesh(s, "Floor", {{0, 0, 0}, {f, 0, 0}, {f, f, 0}, {0, 0, 0}, {f, f, 0}, {0, f, 0}}, 0x640030, floor);
        std::vector<fvector> squares;
        // A cell is 2.56 units and half a square 0.768, so the squares are 1.536 wide with gaps of
        // 1.024, and light reaches the floor between them.
        const float cell = kFloor / float(kSide), half = cell * 0.3f;
        for (uint32_t y = 0; y < kSide; y++) {
            for (uint32_t x = 0; x < kSide; x++) {
                const float cx = (float(x) + 0.5f) * cell, cy = (float(y) + 0.5f) * cell, z = 8.0f;
                const fvector a = {cx - half, cy - half, z}, b = {cx + half, cy - half, z}, c = {cx + half, cy + half, z},
                              d = {cx - half, cy + half, z};
                // Two triangles that share the diagonal from a to c. Six points a square make
                // 60,000 for the lattice.
                squares.insert(squares.end(), {a, b, c, a, c, d});
            }
        }
        Mesh(s, "Lattice", squares, 0x640000, nullptr);
        // The light falls at a slant: over the 8 units from lattice to floor it moves 2.4 in x and
        // 1.6 in y, so shadows land beside their squares, not straight below.
        T_LIGHT_INIT sun = {3, {0, 0, 0}, {0.3f, 0.2f, -1.0f}, {1, 1, 1, 1}, 0, 1.0f};
        CreateResource(&s->lights, "Sun", &sun, 0);
        _VisionBase.shadowpasses = 1;
        _VisionBase.blurswitch = 1;
        return s;
    }();
    return scene;
}

double Run(t_scene *scene, bool brute)
{
    // The two ways differ only in this flag. The time covers the whole calculation, so work common
    // to both pulls the ratio towards 1.
    const T_LIGHTMAP_RUN run = {0, brute};
    const auto start = std::chrono::steady_clock::now();
    CalcSceneLightMaps(scene, &run);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LightMapThroughTheOctreeAgainstEveryTriangle(benchmark::State &state)
{
    // The desktop has to be up before LatticeScene starts the vision module and creates its
    // objects.
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    t_scene *scene = LatticeScene();
    double octree = 0.0, brute = 0.0;
    for (auto _ : state) {
        octree += Run(scene, false);
        brute += Run(scene, true);
    }
    const double n = double(state.iterations());
    state.counters["octree_ms"] = octree / n * 1000.0;
    state.counters["brute_ms"] = brute / n * 1000.0;
    // Above 1 the octree is faster: 0.5 s against 10 s gives 20.
    state.counters["brute_over_octree"] = octree > 0.0 ? brute / octree : 0.0;
    // 100 * 100 squares of two triangles, plus the floor's two, make 20,002.
    state.counters["triangles"] = double(kSide * kSide * 2 + 2);
}
BENCHMARK(BM_LightMapThroughTheOctreeAgainstEveryTriangle)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
