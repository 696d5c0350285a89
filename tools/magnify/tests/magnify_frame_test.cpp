// Magnify on llvmpipe: a known 4 by 4 pattern drawn on the screen each frame before the
// windows, captured at x4 into the enlarged raster pixel for pixel, and the window with the
// grid over the pattern pinned as a golden frame.
#include <gtest/gtest.h>

#include "intuition/tests/harness.h"
#include "limner/drawbuffer.h"
#include "limner/limner.h"
#include "tools/magnify/tests/magnify_fixture.h"

namespace {

using namespace magnifytest;

constexpr int16_t kPatternX = 40, kPatternY = 48;
constexpr uint32_t kPattern[4][4] = {
    {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
    {0xFF000000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF},
    {0xFF808080, 0xFF800000, 0xFF008000, 0xFF000080},
    {0xFFC0C0C0, 0xFF808000, 0xFF008080, 0xFF800080},
};

// After the desktop's clear, before the windows: the pattern, one pixel per colour.
void PatternRefresh(t_Handler *)
{
    if (_LimnerBase.display == nullptr || BeginScene() == 0) {
        return;
    }
    SetClipFullScreen();
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            DrawRectangle(int16_t(kPatternX + x), int16_t(kPatternY + y), 1, 1, kPattern[y][x]);
        }
    }
    FlushDrawBuffers();
    EndScene();
}

class MagnifyFrame : public MagnifyTest {
protected:
    void SetUp() override
    {
        Begin(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(NewHandler(_IntBase.displaylist, nullptr, PatternRefresh, "Pattern", 1, sizeof(t_Handler), 0),
                  nullptr);
        HidePointer();
    }
};

TEST_F(MagnifyFrame, TheCapturedPatternIsEnlargedPixelForPixelAndShownWithTheGrid)
{
    Store(Block(kPatternX, kPatternY, 4, MAGNIFY_GRID));
    t_Window *w = OpenMagnify(200, 100, 200, 150);
    ASSERT_NE(w, nullptr);
    RunFrame();
    // What Magnify draws: its user area (the window's chrome is the windowing module's).
    const T_RPOS p = w->user;
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("magnify_grid_golden.tga", Captured(), uint16_t(p.w), uint16_t(p.h));
    const T_MAGNIFY_HANDLER *h = MagnifyHandler();
    ASSERT_NE(h->enlarged.data, nullptr);
    ASSERT_EQ(h->enlarged.width, h->capture.width * 4);
    const uint16_t bpp = GetBytesPerPixel(h->enlarged.mode);
    // The nearest enlargement by error terms starts half a step in: the first source pixel
    // takes m - 1 pixels, every next one m, so pattern pixel k covers m k - 1 to m k + m - 2.
    const auto source = [](int at) { return (at + 1) / 4; };
    int wrong = 0;
    for (int y = 0; y < 15; y++) {
        for (int x = 0; x < 15; x++) {
            const uint8_t *p = h->enlarged.data + (size_t(y) * h->enlarged.width + size_t(x)) * bpp;
            const uint32_t got = ReadRasterPixel(h->enlarged.mode, p) | 0xFF000000u;
            if (got != kPattern[source(y)][source(x)] && wrong++ < 5) {
                ADD_FAILURE() << "enlarged " << x << "," << y << ": " << std::hex << got << " not "
                              << kPattern[source(y)][source(x)];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
