// A whole race of the game against its peer in the same process: the generated ring, one lap,
// eight cars (the local car driven by the computer driver, seven computer cars), run by the
// race tests' seam from the release to the last car's finish: once with no display pass and
// once with a display pass every 60 ticks. The peer steps the same eight cars on the same
// grid by the bare dynamics world, without the game, for as many ticks. Reports simulated
// race seconds per wall second and two ratios: game against bare world (goal at least 0.9)
// and simulated against real time (goal at least 200), beside the load average and the
// cores seen. The game runs the cars' force steps on 1 and on 4 worker threads; the peer on
// 4. Each run starts from the restart in place (not timed), so every run is the same race.
// The seam is a test fixture, so the bench is a test program that runs the benchmarks
// inside one test.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/test_bench_main.h"
#include "game/race/progress.h"
#include "game/tests/race_fixture.h"
#include "intuition/window.h"
#include "object/dynamics.h"

namespace {

constexpr uint32_t kCars = 8;
constexpr uint32_t kTickLimit = 20000;
constexpr double kTickSeconds = double(GAME_TICK_TIME) / 1000.0;

class Harness : public gametest::RaceTest {
public:
    using RaceTest::Cars;
    using RaceTest::Drive;
    using RaceTest::DriveUntil;
    using RaceTest::OpenRace;
    using RaceTest::SetUp;
    using RaceTest::TearDown;
    void TestBody() override {}
};

Harness *harness = nullptr;
uint32_t raceticks = 0;             // of the last game race: the peer steps as many
std::string finishes;               // the first game race's finish times, ms: every run must give them
struct Figures {
    double wall = 0.0;              // s
    double simulated = 0.0;         // s
} game0, game0serial, game60, peer;

// The race back on its grid and counted down, outside the timed part.
bool ToTheRelease()
{
    Game_SetFlags(GAME_REQUEST_RESTART_IN_PLACE);
    Game_ServiceLevelRequests();
    return harness->DriveUntil([] { return (Game_GetFlags() & GAME_COUNTDOWN) == 0; }, 400) != 0;
}

void GameRace(benchmark::State &state)
{
    const uint32_t k = uint32_t(state.range(0)), workers = uint32_t(state.range(1));
    Figures &figures = k != 0 ? game60 : (workers == 1 ? game0serial : game0);
    SetCarWorkerThreads(workers);
    for (auto _ : state) {
        if (!ToTheRelease()) {
            state.SkipWithError("no release");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const uint32_t ticks = harness->DriveUntil([] { return Game_GetFinishCount() >= kCars; }, kTickLimit, k);
        const auto end = std::chrono::steady_clock::now();
        if (ticks == 0) {
            state.SkipWithError("the race did not end");
            return;
        }
        const double wall = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(wall);
        figures.wall += wall;
        figures.simulated += double(ticks) * kTickSeconds;
        raceticks = ticks;
        std::string table;
        for (uint32_t i = 0; i < Game_GetFinishCount(); i++) {
            table += " " + std::to_string(_RaceProgress.standings[i].value.load());
        }
        if (finishes.empty()) {
            finishes = table;
        } else if (table != finishes) {
            state.SkipWithError(("another finish table:" + table + " against" + finishes).c_str());
            return;
        }
    }
    state.counters["sim_per_wall"] = figures.simulated / figures.wall;
}

// The same cars from the same grid, the world stepped bare: no game task, hook or display.
void BareWorld(benchmark::State &state)
{
    cDynWorld *world = _GameBase.level.scene != nullptr ? _GameBase.level.scene->dynamics : nullptr;
    SetCarWorkerThreads(4);
    for (auto _ : state) {
        if (world == nullptr || raceticks == 0 || !ToTheRelease()) {
            state.SkipWithError("no race to step");
            return;
        }
        Game_PublishFlagsToWorld(world);
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < raceticks; i++) {
            world->Step();
        }
        const auto end = std::chrono::steady_clock::now();
        const double wall = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(wall);
        peer.wall += wall;
        peer.simulated += double(raceticks) * kTickSeconds;
    }
    state.counters["sim_per_wall"] = peer.simulated / peer.wall;
}

TEST(RaceBench, AWholeRaceAgainstTheBareWorld)
{
    Harness h;
    h.SetUp();
    harness = &h;
    ASSERT_NE(h.OpenRace(), nullptr) << "the home page's quick race";
    _GameBase.homepage = nullptr;
    SendWindowMessage(Game_GetViewWindow(0), 0, ACT_TERMINATE, nullptr);
    ASSERT_TRUE(Game_SetupQuickRace());
    _GameBase.computerplayercount = kCars - 1;
    Game_StartSelectedRace(RUNMODE_RACE, 0, Game_InRaceWindowMessage);
    ASSERT_NE(Game_GetViewWindow(0), nullptr) << "the race installed";
    ASSERT_EQ(Harness::Cars().size(), kCars);
    benchmark::RegisterBenchmark("Race/Game", GameRace)
        ->Args({0, 1})
        ->Args({0, 4})
        ->Args({60, 4})
        ->MinTime(3.0)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Race/BareWorld", BareWorld)->MinTime(3.0)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    const auto rate = [](const Figures &f) { return f.wall > 0.0 ? f.simulated / f.wall : 0.0; };
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("race of %u ticks (%.1f s): game %.0fx real time on 4 workers (1 worker: %.0fx; display every 60 "
                "ticks: %.0fx), bare world %.0fx; game/bare %.2f and %.2f (goal at least 0.90), simulated/real %.0f "
                "(goal at least 200); load average %.2f %.2f %.2f, %u cores\n",
                raceticks, double(raceticks) * kTickSeconds, rate(game0), rate(game0serial), rate(game60), rate(peer),
                rate(game0) / rate(peer), rate(game60) / rate(peer), rate(game0), load[0], load[1], load[2],
                std::thread::hardware_concurrency());
    std::printf("finish times (ms):%s\n", finishes.c_str());
    SetCarWorkerThreads(1);
    if (t_Window *window = Game_GetViewWindow(0)) {
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    }
    h.TearDown();
}

}  // namespace
