// Screen fades on the hand-driven clock: the step's growth, a fade out that covers the
// screen and leaves "fadeblock", a fade in that takes it away, StopFade, a second fade out
// during a fade, the overlay queued on the display side, FadeOutAndWait with no control
// pass and on the control pass, and a whole frame on llvmpipe after a finished fade out.
#include <gtest/gtest.h>

#include <thread>

#include "limner/display.h"
#include "platform/clock.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;
using inttest::Recorded;

uint32_t CountNamed(t_List *list, const char *name)
{
    uint32_t n = 0;
    for (t_Node *node = list->head; node->succ != nullptr; node = node->succ) {
        n += node->name != nullptr && std::strcmp(node->name, name) == 0 ? 1 : 0;
    }
    return n;
}

uint32_t Fades() { return CountNamed(&_IntBase.controllist, FADE_NAME); }
uint32_t Blocks() { return CountNamed(&_IntBase.controllist, FADE_BLOCK_NAME); }

// The overlay triangles a display pass queues now.
std::vector<Recorded> Overlay(const std::vector<Recorded> &queued)
{
    std::vector<Recorded> out;
    for (const Recorded &r : queued) {
        if (r.kind == Recorded::Triangle) {
            out.push_back(r);
        }
    }
    return out;
}

class Fade : public SessionTest {
protected:
    void TearDown() override
    {
        StopFade();
        SessionTest::TearDown();
    }
    // One frame with the overlay queued: its alpha, or -1 when nothing was queued. Both
    // triangles cover the screen limits in the colour.
    int FrameAlpha(uint32_t colour, uint32_t overlays = 1)
    {
        const std::vector<Recorded> tri = Overlay(QueueOverlay());
        if (tri.empty()) {
            EXPECT_EQ(vertices, 0u);
            return -1;
        }
        EXPECT_EQ(vertices, 6 * overlays) << "two triangles an overlay";
        for (const Recorded &t : tri) {
            EXPECT_EQ(inttest::R({t.x, t.y, t.w, t.h}), inttest::R({0, 0, 640, 480}));
            EXPECT_EQ(t.colour & 0xFFFFFF, colour & 0xFFFFFF);
            EXPECT_EQ(t.colour >> 24, tri[0].colour >> 24);
        }
        return int(tri[0].colour >> 24);
    }
    // One frame whose drawing is the overlay; the vertices it queued are kept.
    std::vector<Recorded> QueueOverlay()
    {
        vertices = 0;
        return RunFrameDrawing([this] {
            const uint32_t before = Queued();
            DrawSessionFade();
            vertices = Queued() - before;
        });
    }
    static uint32_t Queued() { return _DrawBuffers.polygons.used + _DrawBuffers.translucentpolygons.used; }

    uint32_t vertices = 0;
};

TEST(FadeStepTest, GrowsWithTheTimeAndNeverStands)
{
    struct Case {
        uint32_t elapsed;
        int32_t speed;
        int32_t step;
        const char *why;
    };
    const Case cases[] = {
        {0, 200, 1, "at the start a fade out still moves by one"},
        {0, -100, -1, "and a fade in by minus one"},
        {16666, 200, 20, "one frame in: 16666 x 200 / 160000 truncated"},
        {50000, 200, 62, "three frames in the step has tripled"},
        {16666, -100, -10, "a fade in truncates toward zero"},
        {799, 200, 1, "below one step the least step holds"},
        {4000000000u, 200, 5000000, "a long wait does not overflow"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FadeStep(c.elapsed, c.speed), c.step) << c.why;
    }
}

TEST_F(Fade, FadeOutCoversTheScreenAndLeavesTheBlock)
{
    StartFadeOut(0x123456);
    EXPECT_EQ(Fades(), 1u);
    // Alpha after each tick: 20, 20 + 41, + 62, + 83; the fifth step passes 254.
    const int expected[] = {20, 61, 123, 206};
    for (const int alpha : expected) {
        EXPECT_EQ(FrameAlpha(0x123456), alpha);
    }
    EXPECT_EQ(FrameAlpha(0x123456), 255) << "the cover is drawn at once";
    EXPECT_EQ(Fades(), 0u);
    EXPECT_EQ(Blocks(), 1u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(FrameAlpha(0x123456), 255) << "the block stays";
    }
    EXPECT_TRUE(IsFadeShowing());
}

TEST_F(Fade, FadeInTakesTheCoverAway)
{
    StartFadeOut(0xFF0000);
    for (int i = 0; i < 6; i++) {
        RunFrame();
    }
    ASSERT_EQ(Blocks(), 1u);
    StartFadeIn(0x0000FF);
    EXPECT_EQ(Blocks(), 0u);
    EXPECT_EQ(Fades(), 1u);
    const int expected[] = {245, 225, 194, 153, 101, 39};
    for (const int alpha : expected) {
        EXPECT_EQ(FrameAlpha(0x0000FF), alpha);
    }
    EXPECT_EQ(FrameAlpha(0x0000FF), -1) << "the seventh step passes 0: nothing is left";
    EXPECT_EQ(Fades() + Blocks(), 0u);
    EXPECT_FALSE(IsFadeShowing());
}

TEST_F(Fade, StopFadeRemovesBothAndASecondFadeOutIsAdded)
{
    StartFadeOut(0x00FF00);
    RunFrame();
    StartFadeOut(0x00FF00);
    EXPECT_EQ(Fades(), 2u) << "a running fade is not removed";
    QueueOverlay();
    EXPECT_EQ(vertices, 12u) << "each fade draws its own overlay";
    for (int i = 0; i < 6; i++) {
        RunFrame();
    }
    EXPECT_EQ(Blocks(), 2u);
    StopFade();
    EXPECT_EQ(Fades() + Blocks(), 0u);
    EXPECT_EQ(FrameAlpha(0), -1);
    StopFade();   // nothing to remove
}

// A display handler that moves the clock by one frame and counts the passes.
int gPasses = 0;
void ClockPass(t_Handler *)
{
    gPasses++;
    platform::AdvanceManualClock(inttest::kFrameTime);
}

TEST_F(Fade, FadeOutAndWaitEndsWithoutAControlPass)
{
    gPasses = 0;
    ASSERT_NE(NewHandler(_IntBase.displaylist, nullptr, ClockPass, "clock", 10, sizeof(t_Handler), 0), nullptr);
    _SessionBase.closeeffectcolour = 0x808080;
    FadeOutAndWait();   // as the mono-task loop calls it: nothing runs the control list
    EXPECT_GE(gPasses, 4);
    EXPECT_LE(gPasses, 8) << "about five control periods";
    EXPECT_EQ(Fades() + Blocks(), 0u);
}

TEST_F(Fade, FadeOutAndWaitGivesUpOnAClockThatStands)
{
    FadeOutAndWait();   // nothing moves the hand-driven clock
    EXPECT_TRUE(Logged("FadeOutAndWait: the clock stands, the fade is cut short"));
    EXPECT_EQ(Fades() + Blocks(), 0u);
}

int gWaits = 0;
void WaitOnControlPass(t_Handler *handler)
{
    if (gWaits++ == 0) {
        FadeOutAndWait();
    }
    DelHandler(handler);
}

TEST_F(Fade, FadeOutAndWaitEndsOnTheControlPass)
{
    gPasses = gWaits = 0;
    ASSERT_NE(NewHandler(_IntBase.displaylist, nullptr, ClockPass, "clock", 10, sizeof(t_Handler), 0), nullptr);
    ASSERT_NE(NewHandler(&_IntBase.controllist, nullptr, WaitOnControlPass, "switch", 256, sizeof(t_Handler), 0),
              nullptr);
    // The control pass on a thread of its own, holding the control semaphore as the timer's does.
    std::thread control([] {
        ObtainSemaphore(&_ExecBase.controlsem);
        RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.controllist.head));
        XReleaseSemaphore(&_ExecBase.controlsem);
    });
    control.join();
    EXPECT_EQ(gWaits, 1);
    EXPECT_GE(gPasses, 4);
    EXPECT_EQ(Fades() + Blocks(), 0u);
}

// The frame as the display list draws it: "Session Fade" over everything drawn before.
class FadeFrame : public SessionTest {
protected:
    void SetUp() override { StartSession(gpu::Backend::Gl); }
    void TearDown() override
    {
        StopFade();
        SessionTest::TearDown();
    }
};

TEST_F(FadeFrame, AFinishedFadeOutIsTheFadeColourEverywhere)
{
    ASSERT_NE(NewHandler(_IntBase.displaylist, nullptr, SessionFadeRefresh, SESSION_FADE_NAME, PRI_SESSION_FADE,
                         sizeof(t_Handler), 0), nullptr);
    StartFadeOut(0x3366CC);
    for (int i = 0; i < 5; i++) {
        RunFrame();
    }
    ASSERT_EQ(Blocks(), 1u);
    const T_RPOS all = {0, 0, 640, 480};
    RunFrameDrawing([] { DrawRectangle(100, 100, 200, 100, 0xFFFFFFFFu); }, all);
    const std::vector<uint32_t> &pixels = Captured();
    ASSERT_EQ(pixels.size(), 640u * 480u);
    size_t other = 0;
    for (const uint32_t p : pixels) {
        other += p != 0xFF3366CCu ? 1 : 0;
    }
    EXPECT_EQ(other, 0u) << "first pixel " << std::hex << pixels[0];
}

}  // namespace
