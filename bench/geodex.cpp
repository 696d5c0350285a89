// Projection of a scene-sized vertex table through the global view and projection.
#include <benchmark/benchmark.h>

#include <vector>
#include "geodex/geodex.h"

// Times VRotTransPersTable on a table of random vertices. The camera setup fills the global
// matrices, screen scale and near distance, so it runs after InitGeodex and before the timed loop.
// The points lie within 100 units of the origin on each axis and the camera stands 200 away, so
// their depths run from 100 to 300, all beyond near_z.
static void SetUpCamera()
{
    FMATRIX camera;
    FMatMakeIdentity(&camera);
    camera.m[12] = 0.0f;
    camera.m[13] = 0.0f;
    camera.m[14] = -200.0f;
    fvector target = {0.0f, 0.0f, 0.0f};
    AimFTarget(&camera, &target);
    // The inverse turns the camera's placement into the world-to-camera transform, so it must
    // follow the aiming.
    InvertFMatrix(&camera, &camera);
    SetViewFMatrix(&camera);
    FMatMakePerspective(&proj_mat, 0.785398f, 4.0f / 3.0f, 1.0f, 1000.0f);
    ComposeFMatrix(&proj_mat, &view_mat, &total_mat);
    gtecam_scalex = 320.0f;
    gtecam_scaley = 240.0f;
    SetGeomOffset(320, 240);
    near_z = 1.0f;
}

static std::vector<T_VERTICE> MakeTable(size_t count)
{
    // A fixed seed gives both clip settings the same points.
    SeedRandom(1);
    std::vector<T_VERTICE> table(count);
    for (T_VERTICE &v : table) {
        v.pos = {RandomRange(-100, 100), RandomRange(-100, 100), RandomRange(-100, 100)};
    }
    return table;
}

// clip = 0: no near test; clip = 1: near-plane clipping on, each vertex tested.
static void BM_VRotTransPersTable(benchmark::State &state)
{
    InitGeodex();
    SetUpCamera();
    clip_mask = state.range(1) ? CLIP_NEAR : 0;
    std::vector<T_VERTICE> table = MakeTable(size_t(state.range(0)));
    for (auto _ : state) {
        VRotTransPersTable(table.data(), uint32_t(table.size()));
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VRotTransPersTable)->Args({100000, 0})->Args({100000, 1});
