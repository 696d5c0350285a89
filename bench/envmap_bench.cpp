// A frame of the synthetic terrain with one dynamic cube map of 128 texels a side (six
// more passes over the scene each frame), next to the same frame without env maps.
// Milliseconds per frame of both, for the record (run with SDL_VIDEODRIVER=offscreen;
// ZVX_BENCH_RECORDING=1 measures the CPU side alone).
#include <benchmark/benchmark.h>

#include "bench/scene_fixture.h"
#include "limner/texture.h"

namespace {

// Times whole frames of the terrain scene with a mirror cube in view, under one env-map mode per
// benchmark. Get builds the window, scene, mirror and camera on its first call and keeps them, so
// both benchmarks share one scene. Run sets the mode, then draws one Frame per iteration. A null
// scene is the sign of failure that Run tests.
struct Bench {
    t_scene *scene = nullptr;
    T_3D_CONTEXT *context = nullptr;
};

// A small cube with an env-mapped material, its map made by the scene.
bool AddMirror(t_scene *scene)
{
    static const fvector corners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    static const uint16_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<fvector> points;
    for (const fvector &c : corners) {
        // The cube spans 149 to 151, 49 to 51 and 5 to 7, centred on the point the camera in Get
        // aims at.
        points.push_back({c.x + 150.0f, c.y + 50.0f, c.z + 6.0f});
    }
    std::vector<uint16_t> faces, indices;
    for (const auto &q : quads) {
        // Each quad is split between its first and third corners, and a face takes four entries,
        // the last 0: {0, 4, 6, 2} gives 0, 4, 6, 0 and 0, 6, 2, 0.
        faces.insert(faces.end(), {q[0], q[1], q[2], 0, q[0], q[2], q[3], 0});
    }
    for (uint16_t i = 0; i < 12; i++) {
        indices.push_back(i);
    }
    auto *chrome = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Chrome", nullptr, 0));
    if (chrome == nullptr) {
        return false;
    }
    chrome->maps[5] = CreateTextureFromColour(RM_ARGB_8888, 128, 128, 128, 255);
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.flags = 8 | OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC;
    t_object *mirror = CreateChildObject(&scene->root, "Mirror", &init);
    const T_MESH_GROUP group = {chrome, 12, indices.data()};
    T_OBJECT_MESH mesh = {};
    mesh.mode = 0x140000;
    mesh.vertexcount = 8;
    mesh.positions = points.data();
    mesh.facecount = 12;
    mesh.faces = faces.data();
    mesh.groupcount = 1;
    mesh.groups = &group;
    if (mirror == nullptr || !BuildObjectVertexTables(scene, mirror, &mesh)) {
        return false;
    }
    mirror->flags |= OBJF_ENV_MAPPED | OBJF_ENV_DYNAMIC;
    CalcObjectBoundingBox(mirror);
    return true;
}

Bench &Get()
{
    // A failed set-up is kept too: later calls return the same null scene and do not try again.
    static Bench b = [] {
        Bench made;
        if (!OpenBenchVision("zvx_envmap_bench", 640, 480, BenchBackend())) {
            return made;
        }
        made.scene = terrain::Build();
        if (made.scene == nullptr || !AddMirror(made.scene)) {
            made.scene = nullptr;
            return made;
        }
        made.context = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&made.scene->contexts, "Camera", nullptr, 0));
        made.context->flags |= 1;
        FMATRIX &eye = made.context->camera.camera;
        // The eye stands 10 units from the cube in y and 2 above its centre, placed before
        // AimFTarget turns it to the target.
        eye.m[12] = 150.0f;
        eye.m[13] = 40.0f;
        eye.m[14] = 8.0f;
        fvector target = {150.0f, 50.0f, 6.0f};
        AimFTarget(&eye, &target);
        return made;
    }();
    return b;
}

void Frame(Bench &b)
{
    BeginScene();
    ClearScreen(0xFF304050);
    RenderScene(b.scene, b.context);
    EndBenchFrame();
}

void Run(benchmark::State &state, uint32_t mode)
{
    Bench &b = Get();
    if (b.scene == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    // Set on each run, since the shared scene may still hold the other benchmark's mode.
    SetSceneEnvMapping(b.scene, mode, 128);
    for (auto _ : state) {
        Frame(b);
    }
    // The rate divides thousands of frames by the measured seconds, then is inverted: 500 frames
    // in 2 s give 0.25, shown as 4 ms.
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FrameWithADynamicCubeMap(benchmark::State &state) { Run(state, 4); }
void BM_FrameWithoutEnvMaps(benchmark::State &state) { Run(state, 0); }

}  // namespace

BENCHMARK(BM_FrameWithADynamicCubeMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithoutEnvMaps)->Unit(benchmark::kMillisecond);
