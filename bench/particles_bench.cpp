// 8,192 live particles on the quad path (through the particle programs) and 2,048 on the
// point path, stepped and drawn once a frame, next to the peer: the same particles as a
// plain array moved by a loop and drawn as point sprites from memory in one call.
// Milliseconds per frame (run with SDL_VIDEODRIVER=offscreen; the quad path needs the
// installed programs: ZVX_TEST_ROOT=<build>/root).
#include <benchmark/benchmark.h>

#include "bench/fixture.h"
#include <cstdlib>
#include <filesystem>
#include <vector>
#include "exec/execbase.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "geodex/geodex.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "sfx/sfx.h"
#include "vision/vision.h"

namespace {

constexpr int16_t kWidth = 640, kHeight = 480;

// Shared by all the benchmarks here. A non-null scene also marks that Open succeeded, since it is
// created only after the last step that can fail.
struct Bench {
    t_scene *scene = nullptr;
    T_3D_CONTEXT *context = nullptr;
    t_List list{};
    t_Particule_base *definition = nullptr;
    bool quads = false;
};

Bench *Open()
{
    static Bench bench;
    static bool tried = false;
    if (tried) {
        return bench.scene != nullptr ? &bench : nullptr;
    }
    // Set before any work, so a failed start is remembered and later calls return null instead of
    // initialising the systems twice.
    tried = true;
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "zvx-bench-particles";
    std::filesystem::create_directories(root / "System" / "Resources");
    if (const char *installed = std::getenv("ZVX_TEST_ROOT")) {
        std::error_code e;
        // Done before the resource system opens this root. With the error_code form a missing
        // source folder does not throw; the run goes on, and the quads flag decides whether the
        // quad path can be timed.
        std::filesystem::copy(std::filesystem::path(installed) / "System" / "Resources" / "Programs",
                              root / "System" / "Resources" / "Programs",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, e);
    }
    InitGeodex();
    InitResourceSystem(root.string().c_str());
    AddScriptResourceHandler();
    UseBenchAdapter(uint32_t(kWidth), uint32_t(kHeight), gpu::Backend::Gl);
    if (InitLimner(nullptr) != 1) {
        return nullptr;
    }
    OpenScreen(0, 1, 0, 0, 0);
    if (_PillState.device == nullptr) {
        return nullptr;
    }
    InitVision();
    // The peer's fixed step of 0.016 corresponds to this period; change the two together.
    _ExecBase.controlperiod = 16;
    InitParticules();
    // Read after InitParticules and kept, so that Run can refuse the quad path when there are no
    // programs for it.
    bench.quads = _ParticuleBase.vertexprograms != 0;
    bench.scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Bench", nullptr, 0));
    bench.context = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&bench.scene->contexts, "Camera", nullptr, 0));
    bench.context->camera.camera.m[14] = -24.0f;
    InitList(&bench.list, "Particules", RemoveParticuleBase, 0);
    bench.definition = NewParticuleBase(&bench.list, "Bench");
    bench.definition->texture = CreateTextureFromColour(RM_ARGB_8888, 255, 255, 255, 255);
    bench.definition->count = 64;
    // A very long life keeps particles from expiring between frames, so the load stays as Fill
    // made it.
    bench.definition->lifetime = 1e6f;
    bench.definition->startsize = bench.definition->endsize = 0.2f;
    bench.definition->remit[0] = bench.definition->remit[1] = bench.definition->remit[2] = 2.0f;
    return &bench;
}

// Refills the definition to `live` particles in bursts of 64.
void Fill(Bench &b, uint32_t live)
{
    // The framework may call a benchmark several times, and both paths share this list; without
    // the clearing, particles of earlier runs would add to the count.
    KillAllParticules(&b.list);
    const fvector at = {0, 0, 0};
    // Whole bursts only: 8192 gives 128 and 2048 gives 32. Keep live a multiple of 64, or the
    // particles counter would report more than were made.
    for (uint32_t i = 0; i < live / 64; i++) {
        NewParticuleElement(b.definition, &at, nullptr, 64, 0);
    }
}

void Frame(Bench &b)
{
    SetClip(0, 0, kWidth, kHeight);
    ClearScreen(0xFF000000);
    BeginScene();
    SetActive3DContext(b.context, b.scene);
    // Stepped before it is displayed, so each frame pays for one move and one draw.
    ControlParticuleSystem(&b.list);
    DisplayParticuleSystem(&b.list, b.scene);
    EndScene();
    uint32_t pixel = 0;
    // Reading a pixel back makes the CPU wait until the scene is drawn. Without it the loop could
    // time little more than the queueing of commands.
    _PillState.device->ReadBackBuffer(0, 0, 1, 1, &pixel, 4);
}

void Run(benchmark::State &state, uint32_t programs, uint32_t live)
{
    Bench *b = Open();
    if (b == nullptr) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    if (programs != 0 && !b->quads) {
        state.SkipWithError("no particle programs (set ZVX_TEST_ROOT to the build's root)");
        return;
    }
    // Chosen on every run, because the two paths are timed in one process and the setting of the
    // previous run may still hold.
    SetParticulePath(programs);
    Fill(*b, live);
    for (auto _ : state) {
        Frame(*b);
    }
    state.counters["particles"] = double(live);
}

// The peer: a plain array moved by a loop and drawn from memory as sprites of one size.
void BM_PeerPointArray(benchmark::State &state)
{
    Bench *b = Open();
    if (b == nullptr) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    struct P { float x, y, z, vx, vy, vz; };
    // The vertex as the device reads it: four floats and a colour, 20 bytes, with sizeof(V) as the
    // stride of the draw call.
    struct V { float x, y, z, size; uint32_t colour; };
    std::vector<P> particles(2048);
    for (size_t i = 0; i < particles.size(); i++) {
        // Spreads the sideways speeds over -0.6 to 0.6 and -0.3 to 0.3: i = 20 gives 7 * 0.1 - 0.6
        // = 0.1 and 6 * 0.1 - 0.3 = 0.3.
        particles[i] = {0, 0, 0, float(i % 13) * 0.1f - 0.6f, float(i % 7) * 0.1f - 0.3f, 0.5f};
    }
    // Eight sprites a particle, 16,384 in all, allocated once so that no frame pays for it.
    std::vector<V> vertices(particles.size() * 8);
    gpu::Device *d = _PillState.device;
    for (auto _ : state) {
        SetClip(0, 0, kWidth, kHeight);
        ClearScreen(0xFF000000);
        BeginScene();
        SetActive3DContext(b->context, b->scene);
        for (size_t i = 0; i < particles.size(); i++) {
            P &p = particles[i];
            // Speed changes before position, so the first frame takes vz from 0.5 to about 0.343
            // and z rises by about 0.0055.
            p.vz -= 9.81f * 0.016f;
            p.x += p.vx * 0.016f;
            p.y += p.vy * 0.016f;
            p.z += p.vz * 0.016f;
            for (uint32_t k = 0; k < 8; k++) {
                // Sprite 0 sits on the particle and the others trail behind it along its velocity,
                // the last at -0.035 of it.
                const float t = -0.005f * float(k);
                vertices[8 * i + k] = {p.x + p.vx * t, p.y + p.vy * t, p.z + p.vz * t, 0.2f, 0xFFFFFFFFu};
            }
        }
        SetActiveTexture(0, b->definition->texture);
        SetPointSpriteMode(3);
        d->DrawPrimitiveUP(gpu::PT_POINTLIST, uint32_t(vertices.size()), vertices.data(), sizeof(V));
        // Put back before the scene ends, so that sprite mode does not carry over into later
        // drawing.
        SetPointSpriteMode(0);
        EndScene();
        uint32_t pixel = 0;
        d->ReadBackBuffer(0, 0, 1, 1, &pixel, 4);
    }
    state.counters["particles"] = double(particles.size());
}

void BM_QuadPath8192(benchmark::State &state)
{
    Run(state, 1, 8192);
}

void BM_PointPath2048(benchmark::State &state)
{
    Run(state, 0, 2048);
}

}  // namespace

BENCHMARK(BM_QuadPath8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointPath2048)->Unit(benchmark::kMillisecond);
// Has as many particles as the point path, so those two times compare directly; the quad path
// carries four times as many.
BENCHMARK(BM_PeerPointArray)->Unit(benchmark::kMillisecond);
