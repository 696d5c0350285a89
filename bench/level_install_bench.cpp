// The level install of the race game against its peer in the same process: the generated
// ring with the player and three computer cars installed by the game (Game_RunLevel: rules,
// trophy scenes, world with its tracks and properties, cameras, in-race window and mirrors,
// the cars on the grid; the post-install step's settle is not timed),
// next to the same scene loaded through the scene module and the same four cars made by the
// car module alone. The ratio is reported for the record; the goal is that the game adds
// under 30 %. The game runs in the race tests' harness (recording back-end), so the bench is
// a test program that runs the benchmarks inside one test.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>

#include "application/application.h"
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
double gamems = 0.0, peerms = 0.0;
uint64_t gameruns = 0, peerruns = 0;

void CloseRace()
{
    if (t_Window *window = Game_GetViewWindow(0)) {
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    }
}

void GameInstall(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        t_Window *installed = Game_RunSelectedLevel(RUNMODE_RACE, Game_InRaceWindowMessage);
        const auto end = std::chrono::steady_clock::now();
        if (installed != nullptr) {
            Game_PostLevelInit(RUNMODE_RACE, 0);   // the grid settled, outside the install's time
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        gamems += std::chrono::duration<double, std::milli>(end - start).count();
        gameruns++;
        if (Game_GetViewWindow(0) == nullptr) {
            state.SkipWithError("the race did not install");
            return;
        }
        CloseRace();
    }
}

// The same scene and the same cars without the game: the scene module's open, the car
// module's cars in a world of their own.
void PeerLoad(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        t_scene *scene = reinterpret_cast<t_scene *>(OpenApplicationResource(
            _GameBase.appstate, &_VisionBase.scenes, "Worlds\\TestRing\\TestRing", 0x60,
            LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB | LOADF_INSTANCES | LOADF_STATIC));
        auto *world = new cDynWorld(nullptr);
        cDynWorld *before = _GameCarBase.world;
        _GameCarBase.world = world;
        cCar *cars[4];
        for (cCar *&car : cars) {
            car = new cCar("TestCar", "Default");
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        peerms += std::chrono::duration<double, std::milli>(end - start).count();
        peerruns++;
        _GameCarBase.world = before;
        delete world;
        if (scene == nullptr) {
            state.SkipWithError("the ring did not open");
            return;
        }
        RemoveResource(&scene->resource.resource);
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
    benchmark::RegisterBenchmark("LevelInstall/Game", GameInstall)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LevelInstall/SceneAndCarsAlone", PeerLoad)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    if (gameruns != 0 && peerruns != 0) {
        const double game = gamems / double(gameruns), peer = peerms / double(peerruns);
        std::printf("level install: game %.2f ms, scene and cars alone %.2f ms, ratio %.2f (goal: under 1.30)\n", game,
                    peer, game / peer);
    }
    h.TearDown();
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
