// A 20,000-triangle scene of 200 objects (one table of 100 triangles each) drawn through
// RenderScene (tree walk, sphere culling, handler pass, fixed-function lights), next to
// the same vertex buffers drawn directly through platform/gpu with one world matrix per
// object. Reports milliseconds per frame and draw calls of both (run with
// SDL_VIDEODRIVER=offscreen; ZVX_BENCH_RECORDING=1 measures the CPU side alone).
#include <benchmark/benchmark.h>

#include "bench/scene_fixture.h"
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include "exec/resources.h"
#include "exec/script.h"
#include "geodex/geodex.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "limner/state.h"
#include "vision/vision.h"

namespace {

// With 200 objects of 100 triangles, MakeObject lays the pieces out as 20 columns by 10 rows; its
// 20 and its centring offsets fit this count and must change with it.
constexpr uint32_t kObjects = 200, kTriangles = 100;
constexpr int16_t kWidth = 640, kHeight = 480;

// One static instance, filled by Open, serves both benchmarks, so they draw the same scene, camera
// and buffers.
struct Bench {
    t_scene *scene = nullptr;
    T_3D_CONTEXT *context = nullptr;
    std::vector<t_object *> objects;
};

// A ragged fan of small triangles around the object's origin.
t_object *MakeObject(t_scene *scene, uint32_t i)
{
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.flags = 8;     // sphere culled
    // Centres the grid on the origin: columns run from -11.4 to 11.4 and rows from -5.4 to 5.4.
    // Object 37 is column 17, row 1, so it lands at x = 9.0, y = -4.2.
    init.matrix.m[12] = float(i % 20) * 1.2f - 11.4f;
    init.matrix.m[13] = float(i / 20) * 1.2f - 5.4f;
    init.vertexcount = 3 * kTriangles;
    t_object *object = CreateChildObject(&scene->root, "Piece", &init);
    if (object == nullptr) {
        return nullptr;
    }
    // Seeding from the index gives each run the same geometry; the unsigned arithmetic wraps by
    // design of the type.
    uint32_t seed = i * 2654435761u + 1;
    for (uint32_t v = 0; v < object->vertexcount; v++) {
        seed = seed * 1664525u + 1013904223u;
        // The shifts bind before the masks, so x takes bits 8 to 23 and y bits 16 to 31, each
        // scaled to -0.5 up to just under 0.5.
        const float x = float(seed >> 8 & 0xFFFF) / 65536.0f - 0.5f, y = float(seed >> 16 & 0xFFFF) / 65536.0f - 0.5f;
        object->vertices[v].pos = {x + (v % 3) * 0.05f, y + (v % 3 == 2 ? 0.05f : 0.0f), 0.0f};
    }
    T_VT_INIT t = {};
    t.mode = 0x640000;
    t.vertexcount = object->vertexcount;
    t_vt *table = NewVertexTable(scene, object, &t);
    // The null test sits in the loop condition, so a failed table skips the fill and the object is
    // still returned.
    for (uint32_t v = 0; table != nullptr && v < table->vertexcount; v++) {
        T_FACE_CORNER *record = GetVertexRecord(table, v);
        record->vertex = &object->vertices[v];
        record->normal = {0.0f, 0.0f, -1.0f};
        // The seed no longer changes in this loop, so all corners of one object share one opaque
        // colour.
        record->colour = 0xFF000000u | (seed & 0xFFFFFF);
    }
    if (table != nullptr) {
        BuildVertexTableBuffers(table);
    }
    SetObjectDefaultFunctions(object);
    CalcObjectBoundingBox(object);
    return object;
}

Bench *Open()
{
    // Setup is tried once. A failure leaves the scene null, and later calls then return null
    // without starting the modules again.
    static Bench bench;
    static bool tried = false;
    if (tried) {
        return bench.scene != nullptr ? &bench : nullptr;
    }
    tried = true;
    if (!OpenBenchVision("zvx-bench-render", uint32_t(kWidth), uint32_t(kHeight), BenchBackend())) {
        return nullptr;
    }
    bench.scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Bench", nullptr, 0));
    if (bench.scene == nullptr) {
        return nullptr;
    }
    bench.context = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&bench.scene->contexts, "Camera", nullptr, 0));
    bench.context->camera.camera.m[14] = -24.0f;
    T_LIGHT_INIT light = {3, {0, 0, 0}, {0.3f, -0.4f, 0.86f}, {1, 1, 1, 1}, 0, 1.0f};
    CreateResource(&bench.scene->lights, "Sun", &light, 0);
    for (uint32_t i = 0; i < kObjects; i++) {
        if (t_object *o = MakeObject(bench.scene, i)) {
            bench.objects.push_back(o);
        }
    }
    return &bench;
}

// Both paths start here and finish with EndBenchFrame, so clearing and waiting cost the same on
// each side.
void BeginFrame()
{
    SetClip(0, 0, kWidth, kHeight);
    ClearScreen(0xFF000000);
    BeginScene();
}

void FrameThroughRenderScene(Bench &b)
{
    BeginFrame();
    RenderScene(b.scene, b.context);
    EndBenchFrame();
}

// The peer: what a game engineer would write by hand over the same buffers.
void FrameDirect(Bench &b)
{
    BeginFrame();
    gpu::Device *d = _PillState.device;
    SetDepthBufferMode(2);
    SetActive3DContext(b.context, b.scene);
    SetLightingMode(1);
    for (t_object *o : b.objects) {
        // Taking just the head of the list is enough because MakeObject gives an object one table.
        const t_vt *t = reinterpret_cast<const t_vt *>(o->vtlist->head);
        // The local matrix can serve as the world matrix because the pieces hang directly under
        // the scene's root; deeper children would need their parents' matrices too.
        d->SetTransform(gpu::TS_WORLD, reinterpret_cast<const gpu::Matrix *>(&o->local));
        d->SetFVF(t->vertexformat);
        d->SetStreamSource(0, static_cast<gpu::Buffer *>(t->vertexbuffer->pointer), 0, t->buffervertexsize);
        d->DrawPrimitive(gpu::PT_TRIANGLELIST, 0, kTriangles);
    }
    // Puts lighting and depth back to 0 so that the next frame doesn't inherit this one's
    // settings.
    SetLightingMode(0);
    SetDepthBufferMode(0);
    EndBenchFrame();
}

// Times frames with the device log off, then draws one more frame with it on to count draws, which
// keeps the logging cost out of the timings.
void Run(benchmark::State &state, void (*frame)(Bench &))
{
    Bench *b = Open();
    if (b == nullptr) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    gpu::Device *d = _PillState.device;
    d->SetLogging(false);
    for (auto _ : state) {
        frame(*b);
    }
    // Emptied first, so the count covers just the one frame that follows.
    d->ClearLog();
    d->SetLogging(true);
    frame(*b);
    d->SetLogging(false);
    uint32_t draws = 0;
    for (const gpu::Call &c : d->GetLog()) {
        draws += c.kind == gpu::CallKind::Draw;
    }
    d->ClearLog();
    state.counters["draws"] = draws;
    state.counters["triangles"] = double(kObjects * kTriangles);
}

void BM_RenderScene(benchmark::State &state)
{
    Run(state, FrameThroughRenderScene);
}

void BM_DirectDeviceDraws(benchmark::State &state)
{
    Run(state, FrameDirect);
}

}  // namespace

BENCHMARK(BM_RenderScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectDeviceDraws)->Unit(benchmark::kMillisecond);
