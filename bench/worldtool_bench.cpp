// Skyforge's world load (run with SDL_VIDEODRIVER=offscreen and ZVX_TEST_ROOT at a generated
// root): the largest 3D Studio file of Debian's model collection opened through
// LoadWorldScene, with its progress window fed by the vision progress hook, the loading
// threshold, the stopwatch, the sub-title counts, the environment and the animations, next
// to the bare scene load a game engineer would call (the scene resource opened alone), in
// one run. Reports milliseconds per load and the ratio tool / bare (the goal is at most 1.05:
// the tool adds nothing that costs). And a viewport's display pass served from its cached
// image against a pass that renders the generated ring, in one run (the goal: the cached
// pass at most 0.2 of the rendered one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/desktop_fixture.h"
#include "exec/handlers.h"
#include "exec/resources.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "plugins/skyforge/skyforge.h"
#include "vision/context.h"
#include "vision/scene.h"
#include "vision/vision.h"
#include "vision/visionbase.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kLargest = "/usr/share/assimp/models/3DS/testFormatDetection";

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A host path as the system names it: the file-system root is C:.
std::string SystemPath(const fs::path &path)
{
    std::string file = "C:" + path.string();
    for (char &c : file) {
        c = c == '/' ? '\\' : c;
    }
    return file;
}

// The bench desktop with the 3D module, once per process; false (the bench skipped) without GL.
bool StartVisionDesktop(benchmark::State &state)
{
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return false;
    }
    static const bool vision = [] {
        InitVision();
        return true;
    }();
    return vision;
}

void BM_LoadWorldSceneAgainstTheBareSceneLoad(benchmark::State &state)
{
    if (!fs::exists(kLargest)) {
        state.SkipWithError("install assimp-testmodels for the real 3D Studio files");
        return;
    }
    if (!StartVisionDesktop(state)) {
        return;
    }
    // Named with its extension, as the tool opens worlds.
    const fs::path copy = fs::temp_directory_path() / "zvx-worldtool-bench.3ds";
    fs::copy_file(kLargest, copy, fs::copy_options::overwrite_existing);
    const std::string file = SystemPath(copy);
    T_WORLD_TOOL tool{};
    DefaultWorldToolConfig(&tool.config, 0xFF000000);
    InitList(&tool.viewports, "Viewports", nullptr, 0);
    InitList(&tool.active, "Active", nullptr, 0);
    double ours = 0, bare = 0;
    uint32_t faces = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        LoadWorldScene(&tool, file.c_str());
        const double a = Seconds(t);
        if (tool.world == nullptr) {
            state.SkipWithError("the file did not load");
            return;
        }
        CloseWorld(&tool);
        t = std::chrono::steady_clock::now();
        auto *scene = reinterpret_cast<t_scene *>(
            OpenResource(&_VisionBase.scenes, file.c_str(), RF_FULLPATH, tool.config.loadingoptions));
        const double b = Seconds(t);
        if (scene != nullptr) {
            T_SCENE_INFO info{};
            GetSceneInfo(scene, &info);
            faces = uint32_t(info.triangles);
            RemoveResource(&scene->resource.resource);
        }
        ours += a;
        bare += b;
        state.SetIterationTime(a);
    }
    const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    state.counters["faces"] = double(faces);
    state.counters["ms per tool load"] = ours * 1000.0 / n;
    state.counters["ms per bare load"] = bare * 1000.0 / n;
    state.counters["tool / bare"] = bare > 0 ? ours / bare : 0;
    fs::remove(copy);
}

// One display pass of the viewport, finished on the device.
double Pass(T_WORLD_TOOL *tool, T_VIEWPORT *viewport, const T_RPOS &rect)
{
    const auto t = std::chrono::steady_clock::now();
    if (BeginScene() != 0) {
        SetClipFullScreen();
        DrawWorldViewport(tool, viewport, rect);
        FlushDrawBuffers();
        ReadPixel(0, 0);   // waits for the device
        EndScene();
    }
    return Seconds(t);
}

void BM_CachedViewportPassAgainstARenderedPass(benchmark::State &state)
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    const fs::path ring = fs::path(root != nullptr ? root : "") / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing" /
                          "TestRing.vsf";
    if (root == nullptr || !fs::exists(ring)) {
        state.SkipWithError("set ZVX_TEST_ROOT to a generated root");
        return;
    }
    if (!StartVisionDesktop(state)) {
        return;
    }
    const std::string file = SystemPath(ring);
    T_WORLD_TOOL tool{};
    DefaultWorldToolConfig(&tool.config, 0xFF203040);
    tool.config.fov = 45;
    LoadWorldScene(&tool, file.c_str());
    if (tool.world == nullptr) {
        state.SkipWithError("the ring did not load");
        return;
    }
    InitList(&tool.viewports, "Viewports", nullptr, 0);
    InitList(&tool.active, "Active", nullptr, 0);
    // The viewport's window, as the tool makes it, 320 x 240.
    T_WINDOWOBJINIT init{};
    init.x = 40, init.y = 40, init.w = 320, init.h = 240;
    init.flags = WF_NO_BACK;
    auto *window = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("View"), &init));
    T_VP_CONFIG *config = &tool.config.viewports[0];
    *config = tool.config.defaultviewport;
    config->fov = 45.0f;
    config->clearcolour = 0xFF203040;
    const T_VIEWPORT_INIT vinit{config, tool.world, nullptr, &tool.active, reinterpret_cast<uintptr_t>(window)};
    T_VIEWPORT *viewport = NewViewPort(&vinit);
    if (window == nullptr || viewport == nullptr) {
        state.SkipWithError("no window or viewport");
        return;
    }
    AddTail(&tool.viewports, &viewport->node);
    RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.displaylist->head));   // its visible region
    const T_RPOS rect = window->user;
    Set3DContextFromRpos(&rect, &viewport->context);
    SetViewportType(viewport, VIEW_PERSPECTIVE);
    FitViewPort(viewport, 0);
    double rendered = 0, cached = 0;
    for (auto _ : state) {
        config->flags |= WVF_REDRAW;
        const double a = Pass(&tool, viewport, rect);   // renders
        Pass(&tool, viewport, rect);                    // renders once more and keeps the image
        const double b = Pass(&tool, viewport, rect);   // from the cache
        rendered += a;
        cached += b;
        state.SetIterationTime(b);
    }
    const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    state.counters["ms per rendered pass"] = rendered * 1000.0 / n;
    state.counters["ms per cached pass"] = cached * 1000.0 / n;
    state.counters["cached / rendered"] = rendered > 0 ? cached / rendered : 0;
    state.counters["renders"] = double(tool.projections);
    SubNode(&viewport->node);
    DelViewPort(viewport);
    RemoveWindow(window);
    CloseWorld(&tool);
}

}  // namespace

BENCHMARK(BM_CachedViewportPassAgainstARenderedPass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorldSceneAgainstTheBareSceneLoad)->UseManualTime()->Unit(benchmark::kMillisecond);
