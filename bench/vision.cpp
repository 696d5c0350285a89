// 2,000 vertex tables of 100 triangles in 50 vertex handlers, a frame on the GL device (run
// with SDL_VIDEODRIVER=offscreen): drawn handler by handler with the precomputed state
// changes between neighbours, next to the same buffers drawn with the full drawing-mode
// state set for every table. Reports milliseconds, draw calls and state changes (render,
// stage and sampler states) per frame. ZVX_BENCH_RECORDING=1 uses the recording back-end,
// which draws nothing: the CPU side alone.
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

constexpr uint32_t kTables = 2000, kHandlers = 50, kTriangles = 100;
constexpr int16_t kWidth = 640, kHeight = 480;

struct Bench {
    t_scene *scene = nullptr;
    std::vector<t_vt *> tables;
};

// Fifty keys apart in culling, fog, alpha combining, blending and depth writes.
uint32_t HandlerMode(uint32_t i)
{
    const uint32_t alpha[4] = {0x0000, 0x0400, 0x0800, 0x1000};
    return 0x40008 | ((i & 1) ? 0x100 : 0) | ((i & 2) ? 0x200 : 0) | alpha[(i >> 2) & 3] | (((i >> 4) % 3) << 13) |
           ((i >= 48) ? 0x8000 : 0);
}

t_vt *MakeTable(t_scene *scene, uint32_t mode, uint32_t seed)
{
    T_VT_INIT init = {};
    init.mode = mode;
    init.vertexcount = 3 * kTriangles;
    init.objvertexcount = init.vertexcount;
    t_vt *t = NewVertexTable(scene, nullptr, &init);
    for (uint32_t i = 0; t != nullptr && i < t->vertexcount; i++) {
        seed = seed * 1664525u + 1013904223u;
        const float x = float(seed >> 8 & 0xFFFF) / 32768.0f - 1.0f, y = float(seed >> 16 & 0xFFFF) / 32768.0f - 1.0f;
        const float d = (i % 3) * 0.004f;
        t->objvertices[i].pos = {x + d, y + (i % 3 == 2 ? 0.004f : 0.0f), 0.5f};
        GetVertexRecord(t, i)->colour = 0xFF000000u | (seed & 0xFFFFFF);
        GetVertexRecord(t, i)->normal = {0.0f, 0.0f, 1.0f};
    }
    if (t != nullptr) {
        BuildVertexTableBuffers(t);
    }
    return t;
}

Bench *Open()
{
    static Bench bench;
    static bool tried = false;
    if (tried) {
        return bench.scene != nullptr ? &bench : nullptr;
    }
    tried = true;
    if (!OpenBenchVision("zvx-bench-vision", uint32_t(kWidth), uint32_t(kHeight), BenchBackend())) {
        return nullptr;
    }
    bench.scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Bench", nullptr, 0));
    for (uint32_t i = 0; bench.scene != nullptr && i < kTables; i++) {
        if (t_vt *t = MakeTable(bench.scene, HandlerMode(i % kHandlers), i)) {
            bench.tables.push_back(t);
        }
    }
    return bench.scene != nullptr ? &bench : nullptr;
}

void BeginFrame()
{
    FMATRIX identity;
    FMatMakeIdentity(&identity);
    SetClip(0, 0, kWidth, kHeight);
    ClearScreen(0xFF000000);
    BeginScene();
    SetWorldMatrix(&identity);
    SetViewMatrix(&identity);
    SetProjectionMatrix(&identity);
    SetLightingMode(0);
}

// Handler by handler: each queue after the changes from the handler before.
void FrameByHandlers(Bench &b)
{
    BeginFrame();
    SetDrawingMode(8);
    for (t_vt *t : b.tables) {
        QueueVertexTable(t);
    }
    for (t_Node *n = b.scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        reinterpret_cast<T_VERTEX_HANDLER *>(n)->draw(reinterpret_cast<t_Handler *>(n));
    }
    EndBenchFrame();
}

// Every table with every group of its mode set again.
void FrameFullState(Bench &b)
{
    BeginFrame();
    for (t_vt *t : b.tables) {
        _LimnerBase.drawmode = ~t->mode;
        SetDrawingMode(t->mode & VTM_KEY);
        SetVertexFormat(t->vertexformat);
        t->draw(t);
    }
    EndBenchFrame();
}

void Count(benchmark::State &state, Bench &b, void (*frame)(Bench &))
{
    gpu::Device *d = _PillState.device;
    d->ClearLog();
    d->SetLogging(true);
    frame(b);
    d->SetLogging(false);
    uint32_t draws = 0, states = 0;
    for (const gpu::Call &c : d->GetLog()) {
        draws += c.kind == gpu::CallKind::Draw;
        states += c.kind == gpu::CallKind::RenderState || c.kind == gpu::CallKind::StageState ||
                  c.kind == gpu::CallKind::SamplerState;
    }
    d->ClearLog();
    state.counters["draws"] = draws;
    state.counters["states"] = states;
}

void Run(benchmark::State &state, void (*frame)(Bench &))
{
    Bench *b = Open();
    if (b == nullptr) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    _PillState.device->SetLogging(false);
    for (auto _ : state) {
        frame(*b);
    }
    Count(state, *b, frame);
}

void BM_TablesByHandlers(benchmark::State &state)
{
    Run(state, FrameByHandlers);
}

void BM_TablesFullStateEach(benchmark::State &state)
{
    Run(state, FrameFullState);
}

}  // namespace

BENCHMARK(BM_TablesByHandlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TablesFullStateEach)->Unit(benchmark::kMillisecond);
