// The "CPU Usage" window drawn on llvmpipe with three graphs on values driven by hand, as curves and as meters, and the
// memory window's map of a region made by the test, each pinned as a golden frame of the window.
#include <gtest/gtest.h>

#include <algorithm>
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
    HidePointer();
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

// The memory window over the test's own region, its first free block current: the window's left 320 pixels from its
// top down to the map's legend, which hold the first free block (white), the start of the second and the third
// (black). The figures under the legend print the region's addresses, which change from run to run: they stay out of
// the picture.
TEST_F(DiagdeckFrame, TheMemoryWindowMapsATestRegionsFreeBlocks)
{
    HidePointer();
    TestRegion t(MEMTYPE_MAIN, true);
    ASSERT_NE(OpenDiagdeck(), nullptr);
    DiagdeckConfig()->region = t.Index();
    DiagdeckConfig()->block = 0;
    Pick(DIAG_MEMORY_ITEM);
    t_Window *window = DiagWindowOfKind(DIAG_MEMORY);
    ASSERT_NE(window, nullptr);
    RunFrame();
    RunFrame();
    const t_gadget *frame = FindGadgetByItemCode(window, 255);
    ASSERT_NE(frame, nullptr);
    const T_RPOS p = window->pos;
    // The legend's row: the frame under the map, its label, then the boxes.
    const int16_t legend =
        int16_t(frame->screen.y + frame->screen.h + 2 + 16 + GetFontHeight(_IntBase.prefs.GADGET_FONT) + 2);
    // The window is taller than the screen: it is placed so that its frame lies just outside the screen's corner.
    const int16_t x = std::max<int16_t>(p.x, 0), y = std::max<int16_t>(p.y, 0);
    const T_RPOS crop{x, y, std::min<int16_t>(int16_t(p.x + p.w - x), 320), int16_t(legend + 2 - y)};
    ASSERT_LE(crop.w, 320);
    ASSERT_LE(crop.h, 240);
    RunFrameDrawing([] {}, crop);
#ifndef ZVX_SANITIZED
    // The sanitized memory manager keeps other regions, so its list draws other lines.
    inttest::ExpectGolden("diagdeck_memory_map_golden.tga", Captured(), uint16_t(crop.w), uint16_t(crop.h));
#endif
    CloseDiagdeck();
}

}  // namespace
