// Skyforge's world load (run with SDL_VIDEODRIVER=offscreen and ZVX_TEST_ROOT at a generated
// root): the largest 3D Studio file of Debian's model collection opened through
// LoadWorldScene, with its progress window fed by the vision progress hook, the loading
// threshold, the stopwatch, the sub-title counts, the environment and the animations, next
// to the bare scene load a game engineer would call (the scene resource opened alone), in
// one run. Reports milliseconds per load and the ratio tool / bare (the goal is at most 1.05:
// the tool adds nothing that costs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/desktop_fixture.h"
#include "exec/resources.h"
#include "plugins/skyforge/skyforge.h"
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

void BM_LoadWorldSceneAgainstTheBareSceneLoad(benchmark::State &state)
{
    if (!fs::exists(kLargest)) {
        state.SkipWithError("install assimp-testmodels for the real 3D Studio files");
        return;
    }
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    static bool vision = false;
    if (!vision) {
        InitVision();
        vision = true;
    }
    // Named with its extension, as the tool opens worlds.
    const fs::path copy = fs::temp_directory_path() / "zvx-worldtool-bench.3ds";
    fs::copy_file(kLargest, copy, fs::copy_options::overwrite_existing);
    std::string file = "C:" + copy.string();   // the file-system root is C:
    for (char &c : file) {
        c = c == '/' ? '\\' : c;
    }
    T_WORLD_TOOL tool{};
    DefaultWorldToolConfig(&tool.config, 0xFF000000);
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

}  // namespace

BENCHMARK(BM_LoadWorldSceneAgainstTheBareSceneLoad)->UseManualTime()->Unit(benchmark::kMillisecond);
