// The level install of the race game against its peer in the same process: the generated
// ring with the player and three computer cars installed by the game (Game_RunLevel: rules,
// loading screen, trophy scenes, world with its tracks and properties, cameras, in-race window
// and mirrors, the cars on the grid; the post-install step's settle is not timed; the player's
// no-fades option, so that the loading screen's fade-in, a wait on the clock, is not counted),
// next to the same scene loaded through the scene module and the same four cars made by the
// car module alone from the game's folder, one after the other in each iteration so that both
// meet the same load. The medians are reported with their ratio for the record; the goal is that the game adds under 30 %. The game runs in the race tests' harness
// (recording back-end), so the bench is a test program that runs the benchmarks inside one test.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/apphooks.h"
#include "bench/test_bench_main.h"
#include "car/car.h"
#include "game/tests/race_fixture.h"
#include "intuition/window.h"
#include "object/dynamics.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"

namespace {

class Harness : public gametest::RaceTest {
public:
    using RaceTest::SetUp;
    using RaceTest::TearDown;
    using RaceTest::OpenRace;
    void TestBody() override {}
};

Harness *harness = nullptr;
constexpr uint32_t kCars = 4;   // the quick race's: the player and three computer cars
std::string gamefolder;   // the game's resource folder, the car module's root for the peer
// Milliseconds of every run: the medians are reported, as a shared machine's outliers are long.
std::vector<double> gamems, peerms;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

void CloseRace()
{
    if (t_Window *window = Game_GetViewWindow(0)) {
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    }
}

// The same scene and the same cars without the game: the scene module's open, the car
// module's cars in a world of their own. Milliseconds, or a negative number when it failed.
double PeerLoad(const char **failure)
{
    const auto start = std::chrono::steady_clock::now();
    t_scene *scene = reinterpret_cast<t_scene *>(OpenApplicationResource(
        _GameBase.appstate, &_VisionBase.scenes, "Worlds\\TestRing\\TestRing", 0x60,
        LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB | LOADF_INSTANCES | LOADF_STATIC));
    auto *world = new cDynWorld(nullptr);
    cDynWorld *before = _GameCarBase.world;
    _GameCarBase.world = world;
    // The car module reads its scripts and scenes below the game's folder, as the game has it.
    const char *root = SetThreadResourceRoot(gamefolder.c_str());
    cCar *cars[kCars];
    for (cCar *&car : cars) {
        car = new cCar("TestCar", "Default");
    }
    SetThreadResourceRoot(root);
    const auto end = std::chrono::steady_clock::now();
    const bool built = cars[0]->display != nullptr && cars[0]->body != nullptr && cars[kCars - 1]->display != nullptr;
    _GameCarBase.world = before;
    delete world;
    if (scene == nullptr || !built) {
        *failure = scene == nullptr ? "the ring did not open" : "the car module built no whole car";
        return -1.0;
    }
    RemoveResource(&scene->resource.resource);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void GameInstall(benchmark::State &state)
{
    for (auto _ : state) {
        // The home page's choice again: the race that ended may have changed the counts.
        if (!Game_SetupQuickRace()) {
            state.SkipWithError("no quick race");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        t_Window *installed = Game_RunSelectedLevel(RUNMODE_RACE, Game_InRaceWindowMessage);
        const auto end = std::chrono::steady_clock::now();
        cCar *cars[GAME_RACERS];
        const t_scene *scene = _GameBase.level.scene;
        if (Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars, GAME_RACERS) != kCars) {
            state.SkipWithError("the race installed another number of cars than the peer makes");
            return;
        }
        if (installed != nullptr) {
            Game_PostLevelInit(RUNMODE_RACE, 0);   // the grid settled, outside the install's time
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        gamems.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (Game_GetViewWindow(0) == nullptr) {
            state.SkipWithError("the race did not install");
            return;
        }
        CloseRace();
        // The peer right after, so that both see the same load of a shared machine.
        const char *failure = nullptr;
        const double peer = PeerLoad(&failure);
        if (peer < 0.0) {
            state.SkipWithError(failure);
            return;
        }
        peerms.push_back(peer);
    }
}

TEST(LevelInstallBench, GameAgainstSceneAndCarsAlone)
{
    Harness h;
    h.SetUp();
    ASSERT_NE(h.OpenRace(), nullptr) << "the home page's quick race";
    _GameBase.homepage = nullptr;
    CloseRace();
    harness = &h;
    // The player's no-fades option: the loading screen's fade-in is a wait on the clock, not
    // work of the install.
    if (T_PLAYER *player = Game_GetActivePlayer()) {
        player->fixed.GameOptions |= GAMEOPT_NO_FADES;
    }
    _GameBase.GameOptions.fetch_or(GAMEOPT_NO_FADES);
    gamefolder = ApplicationResourcePath(_GameBase.appstate, "");
    benchmark::RegisterBenchmark("LevelInstall/GameThenSceneAndCarsAlone", GameInstall)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    if (!gamems.empty() && !peerms.empty()) {
        const double game = Median(gamems), peer = Median(peerms);
        std::printf("level install: game %.2f ms, scene and cars alone %.2f ms, ratio %.2f (goal: under 1.30)\n", game,
                    peer, game / peer);
    }
    h.TearDown();
}

}  // namespace
