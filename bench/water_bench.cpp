// The wave surface of one frame: the default field (32 x 32, choppy) evolved and
// transformed, as UpdateAnimWater does each frame, against its peer, the same number of
// directional sine waves summed at every vertex (what a game would otherwise use for a
// sea). Reports milliseconds per frame of both and their ratio. A second benchmark times
// the scene's animated water of the default configuration on a 60 m sea, one frame at a
// time: UpdateAnimWater, then a frame that draws the surface through DrawWaterSurface
// (run with SDL_VIDEODRIVER=offscreen; ZVX_BENCH_RECORDING=1 measures the CPU side alone).
#include <benchmark/benchmark.h>

#include "bench/scene_fixture.h"

#include <chrono>
#include <cmath>
#include <vector>
#include "object/wavefield.h"

namespace {

constexpr uint32_t kSide = 32;
constexpr uint32_t kWaves = 64;                // sine components of the peer

struct SineSea {
    std::vector<float> kx, ky, omega, amplitude, phase;
    std::vector<float> heights = std::vector<float>(kSide * kSide);

    SineSea()
    {
        for (uint32_t w = 0; w < kWaves; w++) {
            const float a = 0.1f * float(w), k = 0.05f + 0.01f * float(w);
            kx.push_back(k * std::cos(a));
            ky.push_back(k * std::sin(a));
            omega.push_back(std::sqrt(9.81f * k));
            amplitude.push_back(0.5f / (1.0f + float(w)));
            phase.push_back(0.7f * float(w));
        }
    }
    void Update(float t)
    {
        for (uint32_t v = 0; v < kSide * kSide; v++) {
            const float x = float(v % kSide) * 2.0f, y = float(v / kSide) * 2.0f;
            float h = 0.0f;
            for (uint32_t w = 0; w < kWaves; w++) {
                h += amplitude[w] * std::sin(kx[w] * x + ky[w] * y - omega[w] * t + phase[w]);
            }
            heights[v] = h;
        }
    }
};

double Millis(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_WaveFieldFrame(benchmark::State &state)
{
    const float wind[2] = {15.0f, 0.0f};
    cWaveField field(1.0f, 7.0e-7f, wind, 62.0f, 62.0f, 2.0f, 1);
    SineSea peer;
    double ours = 0.0, theirs = 0.0;
    uint64_t frames = 0;
    float t = 0.0f;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        field.Update(t);
        const auto b = std::chrono::steady_clock::now();
        peer.Update(t);
        const auto c = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(field.heights[17].re + peer.heights[17]);
        ours += Millis(b - a);
        theirs += Millis(c - b);
        frames++;
        t += 1.0f;
    }
    state.counters["field_ms_per_frame"] = ours / double(frames);
    state.counters["sines_ms_per_frame"] = theirs / double(frames);
    state.counters["ratio"] = ours / theirs;
}

BENCHMARK(BM_WaveFieldFrame);

// A flat 60 m square of sea with the default water on it, and a camera above it.
struct Sea {
    t_scene *scene = nullptr;
    T_3D_CONTEXT *context = nullptr;
    T_ANIM_WATER *water = nullptr;
};

Sea &TheSea()
{
    static Sea sea = [] {
        Sea made;
        if (!OpenBenchVision("zvx_water_bench", 640, 480, BenchBackend())) {
            return made;
        }
        made.scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Sea", nullptr, 0));
        const fvector corners[4] = {{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}};
        const uint16_t faces[] = {0, 1, 2, 0, 0, 2, 3, 0};
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        t_object *flat = CreateChildObject(&made.scene->root, "Sea", &init);
        T_OBJECT_MESH mesh = {};
        mesh.vertexcount = 4;
        mesh.positions = corners;
        mesh.facecount = 2;
        mesh.faces = faces;
        if (flat == nullptr || !BuildObjectVertexTables(made.scene, flat, &mesh)) {
            return made;
        }
        T_WATER_CONFIG config = {16, {4.0f, 4.0f}, 2.0f, 1.0f, 7.0e-7f, 0.0f, {15.0f, 0.0f}, 5, 5, 4660};
        T_ANIM_CONTROLLER *controller = NewAnimWater(made.scene, "Sea", flat, &config);
        if (controller == nullptr) {
            return made;
        }
        made.water = static_cast<T_ANIM_WATER *>(controller->data);
        ResetObjectAnim(flat);
        made.context = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&made.scene->contexts, "Camera", nullptr, 0));
        FMATRIX &eye = made.context->camera.camera;
        eye.m[12] = 0.0f;
        eye.m[13] = -40.0f;
        eye.m[14] = 25.0f;
        fvector target = {0.0f, 0.0f, 0.0f};
        AimFTarget(&eye, &target);
        return made;
    }();
    return sea;
}

void BM_AnimWaterFrame(benchmark::State &state)
{
    Sea &sea = TheSea();
    if (sea.water == nullptr || sea.water->grid == nullptr) {
        state.SkipWithError("no animated water");
        return;
    }
    double update = 0.0, draw = 0.0;
    uint64_t frames = 0;
    float frame = 0.0f;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        UpdateAnimWater(&sea.water->object->resource.resource, &frame);
        const auto b = std::chrono::steady_clock::now();
        BeginScene();
        ClearScreen(0xFF202830);
        RenderScene(sea.scene, sea.context);
        EndBenchFrame();
        const auto c = std::chrono::steady_clock::now();
        update += Millis(b - a);
        draw += Millis(c - b);
        frames++;
        frame += 1.0f;
    }
    state.counters["update_ms_per_frame"] = update / double(frames);
    state.counters["draw_ms_per_frame"] = draw / double(frames);
}

BENCHMARK(BM_AnimWaterFrame);

}  // namespace
