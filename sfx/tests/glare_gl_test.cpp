// A flare's visibility read back from a synthetic frame on llvmpipe: the frame cleared to
// the sky colour with a blocker drawn over part of it.
#include "limner/drawbuffer.h"
#include "sfx/tests/sfx_fixture.h"

namespace {

class GlareGl : public sfxtest::SfxTest {
protected:
    t_List flares{};
    T_GLARE *glare = nullptr;

    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        backend = gpu::Backend::Gl;
        sfxtest::SfxTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        InitList(&flares, "LenFlares", RemoveGlare, 0);
        glare = NewGlare(&flares, "Sun");
        _VisionBase.context = nullptr;
        _VisionBase.scene = nullptr;   // no sky: the sky colour is black
    }
    void TearDown() override
    {
        if (glare != nullptr) {
            EmptyList(&flares, 0);
        }
        sfxtest::SfxTest::TearDown();
    }
    // The frame: black sky, a white blocker over x 100 to 107, y 0 to 479.
    uint32_t Visibility(fvector sun, uint16_t n)
    {
        EXPECT_EQ(BeginScene(), 1);
        ClearScreen(0xFF000000u);
        SetClip(0, 0, 640, 480);
        DrawRectangle(100, 0, 8, 480, 0xFFFFFFFFu);
        FlushDrawBuffers();
        T_GLARE_CONTROL control = {&sun, 0xFFFFFF, glare, 0.0f, n, 1, 1, 1};
        const uint32_t v = DisplayGlare(&control);
        EndScene();
        return v;
    }
};

TEST_F(GlareGl, SkyPixelsAroundTheSunInTheFrame)
{
    struct Case { fvector sun; uint16_t n; uint32_t v; const char *why; };
    const Case cases[] = {
        {{300, 200, 100}, 16, 255, "a 16-pixel square of sky"},
        {{300, 200, 100}, 8, 255, "an 8-pixel square: 64 x 4, clamped"},
        {{104, 200, 100}, 8, 0, "the square on the blocker"},
        {{108, 200, 100}, 8, 128, "half on the blocker: 32 sky pixels, 4 each"},
        {{300, 200, 100}, 20, 0, "above 16 a side nothing"},
        {{0, 200, 100}, 8, 0, "on the clip edge"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Visibility(c.sun, c.n), c.v) << c.why;
    }
}

}  // namespace
