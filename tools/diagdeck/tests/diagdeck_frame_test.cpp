// The "CPU Usage" window drawn on llvmpipe with three graphs on values driven by hand, as curves and as meters, each
// pinned as a golden frame of the window.
#include <gtest/gtest.h>

#include <cmath>

#include "exec/time.h"
#include "intuition/input.h"
#include "intuition/tests/harness.h"
#include "tools/diagdeck/tests/diagdeck_fixture.h"

namespace {

using namespace diagtest;

class DiagdeckFrame : public DiagdeckTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Gl); }
};

TEST_F(DiagdeckFrame, CpuUsageShowsThreeDrivenGraphsAsCurvesAndAsMeters)
{
    if (auto *pointer = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)) {
        pointer->flags |= MDF_HIDDEN;
    }
    ASSERT_NE(OpenDiagdeck(), nullptr);
    static uint32_t driven[3] = {};
    const char *names[3] = {"Physics step", "Sound mix", "Track stream"};
    for (int i = 0; i < 3; i++) {
        AddUserTimeObject(&driven[i], names[i]);
    }
    T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_CPU_USAGE);
    ASSERT_NE(w, nullptr);
    t_Window *window = DiagWindowOfKind(DIAG_CPU_USAGE);
    SizeWindow(window, 280, 220);
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(AddDiagCpu(w, DIAG_CPU_USER_TIME, "UserTime", names[i], 0, true), nullptr);
    }
    // Each value its own shape: a slow wave, a saw, a step.
    for (int t = 0; t < 160; t++) {
        driven[0] = uint32_t(2000 + 1500 * std::sin(t / 12.0));
        driven[1] = uint32_t(300 + (t % 40) * 40);
        driven[2] = t % 80 < 40 ? 900u : 2600u;
        Tick(w);
    }
    const struct {
        uint32_t item;
        const char *golden;
    } cases[] = {{DIAG_SHOW_AS_GRAPHS, "diagdeck_cpu_curves_golden.tga"},
                 {DIAG_SHOW_AS_METERS, "diagdeck_cpu_meters_golden.tga"}};
    for (const auto &c : cases) {
        Pick(c.item);
        // The frames sample too: the values stay as the last tick left them.
        RunFrame();
        RunFrame();
        const T_RPOS p = window->pos;
        ASSERT_LE(p.w, 320);
        ASSERT_LE(p.h, 240);
        RunFrameDrawing([] {}, p);
        inttest::ExpectGolden(c.golden, Captured(), uint16_t(p.w), uint16_t(p.h));
    }
}

}  // namespace
