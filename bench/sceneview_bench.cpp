// The scene walker's 3D view drawing the installed test track "Worlds\\TestRing\\TestRing"
// whole (DrawVisionWalkerView: the camera, the depth range, the scene, its particles and sun
// flare) against the same scene and camera drawn with ProjectScene directly, in one process.
// Reports the ratio of the two frame times (the goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/scene_fixture.h"
#include "gadget/gadget.h"
#include "intuition/window.h"
#include "tools/treerover/visionwalker.h"
#include "vision/context.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/viewport.h"
#include "vision/visionbase.h"

namespace {

constexpr int16_t kWidth = 640, kHeight = 480;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Open()
{
    InitGeodex();
    InitResourceSystem(ZVX_BENCH_ROOT);
    AddScriptResourceHandler();
    UseBenchAdapter(kWidth, kHeight, BenchBackend());
    if (InitLimner(nullptr) != 1) {
        return false;
    }
    OpenScreen(0, 1, 0, 0, 0);
    if (_PillState.device == nullptr) {
        return false;
    }
    InitVision();
    return true;
}

void BeginFrame()
{
    SetClip(0, 0, kWidth, kHeight);
    ClearScreen(0xFF000000);
    BeginScene();
}

void BM_SceneViewAgainstProjectScene(benchmark::State &state)
{
    if (!Open()) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const std::string path = std::string(ZVX_BENCH_ROOT) + "ZVX\\Resources\\Scenes\\Worlds\\TestRing\\TestRing.vsf";
    auto *scene = reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, path.c_str(), RF_FULLPATH, 0));
    T_VISION_WALKER *w = scene != nullptr ? NewVisionWalker() : nullptr;
    if (w == nullptr) {
        state.SkipWithError("no test track in the installation");
        return;
    }
    // The walker's record on a window and view gadget of the whole screen.
    t_Window window{};
    t_gadget gadget{};
    gadget.screen = {0, 0, kWidth, kHeight};
    gadget.width = uint16_t(kWidth);
    gadget.height = uint16_t(kHeight);
    gadget.userdata = reinterpret_cast<uintptr_t>(w->viewport);
    w->window = &window;
    w->current = scene;
    w->viewport->scene = scene;
    T_VP_CONFIG &config = w->view->config;
    config.flags |= VPF_CLEAR;
    config.distance = 400.0f;
    config.pitch = 0.6f;
    config.yaw = 0.8f;
    config.fov = 45.0f;
    SetVisionWalker(w);
    BeginFrame();
    DrawVisionWalkerView(&window, &gadget);
    EndBenchFrame();
    // The peer draws from the camera the view computed.
    T_3D_CONTEXT camera = w->viewport->context;
    double viewtime = 0, peertime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        BeginFrame();
        DrawVisionWalkerView(&window, &gadget);
        EndBenchFrame();
        viewtime += Seconds(start);

        start = std::chrono::steady_clock::now();
        BeginFrame();
        SetActive3DContext(&camera, scene);
        SetDepthBufferMode(2);
        ProjectScene(scene);
        RefreshVertexHandlers(scene, 1);
        SetDepthBufferMode(0);
        EndBenchFrame();
        peertime += Seconds(start);
    }
    state.counters["ratio"] = peertime > 0 ? viewtime / peertime : 0;
    state.counters["view ms"] = 1000.0 * viewtime / double(state.iterations());
    state.counters["peer ms"] = 1000.0 * peertime / double(state.iterations());
    SetVisionWalker(nullptr);
    w->window = nullptr;
    FreeVisionWalker(w);
    RemoveResource(&scene->resource.resource);
}

BENCHMARK(BM_SceneViewAgainstProjectScene)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
