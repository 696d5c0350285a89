// The in-race display's cost on one race view of the real program at 1024 x 768 (llvmpipe):
// the display pass with the full head-up display (position and leaders, lap counter, times and
// lap list, radar, ticker, frame statistics, the dashboard model) against its peer, the same
// view's display pass with all of it off, in the same process and the same race frame. Reports the
// pass times, the draw calls of one pass of each, and the ratio (goal: the HUD adds under 15 %
// to the frame). The program's race seam is a test fixture, so the bench is a test program that
// runs the benchmarks inside one test.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "bench/test_bench_main.h"
#include "game/display/display.h"
#include "game/race/race.h"
#include "game/system/system.h"   // before the seam, which uses it without naming it
#include "game/tests/program_race_fixture.h"
#include "limner/display.h"
#include "platform/gpu/gpu.h"

namespace {

constexpr uint16_t kFullHud = 0x8000 | 0x4000 | 0x1000 | 0x0800 | 0x0400 | 0x0200 | 0x0020;
constexpr uint32_t kRacePanelRule = 11;

struct Figures {
    double wall = 0.0;               // s
    uint64_t passes = 0;
    uint32_t draws = 0;              // device draw calls of one pass
} full, bare;

// The view's HUD on (every panel and the dashboard) or off (no panel, and view mode 1 leaves the
// dashboard out: the pass draws the view alone).
void ShowHud(bool on)
{
    T_PLAYER *player = Game_GetActivePlayer();
    player->fixed.RaceDisplay = on ? kFullHud : 0;
    _GameBase.rules.bytes[kRacePanelRule] = on ? 1 : 0;
    static uint16_t viewmode = _InGameBase.handlers[0]->viewmode;
    _InGameBase.handlers[0]->viewmode = on ? viewmode : 1;
}

uint32_t DrawCallsOfOnePass()
{
    gpu::Device *device = _PillState.device;
    device->ClearLog();
    device->SetLogging(true);
    Game_RunDisplayHandlers();
    device->SetLogging(false);
    uint32_t draws = 0;
    for (const gpu::Call &call : device->GetLog()) {
        draws += call.kind == gpu::CallKind::Draw ? 1 : 0;
    }
    device->ClearLog();
    return draws;
}

// The frame's drawing is timed from the head of the display list to just before the swap, the
// rendering finished by reading a pixel back: the present waits for the display's rate.
std::chrono::steady_clock::time_point drawstart, drawend;
void StartClock(t_Handler *) { drawstart = std::chrono::steady_clock::now(); }
void StopClock(t_Handler *)
{
    uint32_t pixel = 0;
    _PillState.device->ReadBackBuffer(0, 0, 1, 1, &pixel, 4);
    drawend = std::chrono::steady_clock::now();
}

double TimedPass(bool on)
{
    ShowHud(on);
    Game_RunDisplayHandlers();
    return std::chrono::duration<double>(drawend - drawstart).count();
}

// The two passes one after the other in each iteration, so that both meet the same load.
void Passes(benchmark::State &state)
{
    ShowHud(true);
    full.draws = DrawCallsOfOnePass();
    ShowHud(false);
    bare.draws = DrawCallsOfOnePass();
    t_Handler *start = NewHandler(_IntBase.displaylist, nullptr, StartClock, "Bench start", 30000, sizeof(t_Handler), 0);
    t_Handler *stop = NewHandler(_IntBase.displaylist, nullptr, StopClock, "Bench stop", PRI_SCREENSWAP + 1,
                                 sizeof(t_Handler), 0);
    for (auto _ : state) {
        const double withhud = TimedPass(true), alone = TimedPass(false);
        state.SetIterationTime(withhud + alone);
        full.wall += withhud;
        bare.wall += alone;
        full.passes++;
        bare.passes++;
    }
    DelHandler(start);
    DelHandler(stop);
    state.counters["hud_draw_calls"] = full.draws;
    state.counters["view_draw_calls"] = bare.draws;
    state.counters["hud_over_view"] = bare.wall > 0.0 ? full.wall / bare.wall : 0.0;
}

class HudBench : public gametest::ProgramRaceTest {
public:
    void TestBody() override {}
    using ProgramRaceTest::DriveUntil;
    using ProgramRaceTest::Run;
    using ProgramRaceTest::SetUp;
    using ProgramRaceTest::StartRace;
    using ProgramRaceTest::TearDown;
    using ProgramRaceTest::screenmode;
};

TEST(HudBench, TheFullHudAgainstTheViewAlone)
{
    HudBench h;
    h.SetUp();
    h.screenmode = "1024x768x32,1";
    h.Run([&] {
        ASSERT_NE(h.StartRace(), nullptr);
        cCar *car = Game_GetActivePlayer()->Car;
        ASSERT_NE(car, nullptr);
        ASSERT_NE(h.DriveUntil([car] { return car->racestate.laps > 0 && (Game_GetFlags() & GAME_COUNTDOWN) == 0; },
                               3000, 30),
                  0u);
        // Some way into the lap, with cars around and a finisher in the ticker's table.
        h.DriveUntil([] { return false; }, 300, 30);
        benchmark::RegisterBenchmark("Hud/FullAndAlone", Passes)
            ->MinTime(4.0)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
        const auto ms = [](const Figures &f) { return f.passes > 0 ? 1000.0 * f.wall / double(f.passes) : 0.0; };
        std::printf("display pass at 1024 x 768: full HUD %.3f ms (%u draw calls), view alone %.3f ms (%u draw calls); "
                    "HUD/view %.3f (goal under 1.15)\n",
                    ms(full), full.draws, ms(bare), bare.draws, ms(bare) > 0.0 ? ms(full) / ms(bare) : 0.0);
        ShowHud(true);
    });
    h.TearDown();
}

}  // namespace
