// Regions: clipping to the screen, subtraction in its piece order, a randomized
// subtraction that keeps the pieces disjoint and the area right, the overlap test, and one
// frame of the three region draws on llvmpipe against its golden image.
#include <random>
#include <vector>
#include "harness.h"
#include "intuition/rect.h"
#include "intuition/regions.h"
#include "limner/texfile.h"

using namespace inttest;

namespace {

// A region table of the test's own.
struct Region {
    T_TABLE t;
    // The entries go in through AddRectToRegion unclipped and in the order given, so a test can
    // start with a rectangle that hangs off the screen.
    explicit Region(std::initializer_list<R> rects)
    {
        InitTable(&t, sizeof(T_RPOS));
        for (const R &r : rects) {
            const T_RPOS p = {r.x, r.y, r.w, r.h};
            AddRectToRegion(&t, &p);
        }
    }
    // The table's storage belongs to this object and is released with it, also when a fatal check
    // leaves the test early.
    ~Region() { EmptyTable(&t); }
    std::vector<R> Entries() const
    {
        std::vector<R> out;
        // The table holds its entries one after the other with the size given to InitTable, so
        // they can be read as an array of T_RPOS. The order is kept, since tests compare it.
        const auto *e = reinterpret_cast<const T_RPOS *>(t.data);
        for (uint32_t i = 0; i < t.used; i++) {
            out.push_back({e[i].x, e[i].y, e[i].w, e[i].h});
        }
        return out;
    }
};

class Regions : public testing::Test {
protected:
    void SetUp() override
    {
        // The limits are globals that clipping reads, and no screen is opened here to set them.
        // They are set before each test because one of the tests shrinks them. The maxima are
        // exclusive.
        ScreenMinX = ScreenMinY = 0;
        ScreenMaxX = 1024;
        ScreenMaxY = 768;
    }
    void TearDown() override { FreeTempRegion(); }
};

TEST_F(Regions, RectanglesAreClippedToTheScreenLimits)
{
    struct Case { R in, out; const char *why; };
    // Clipping works on the edges: x -10 with width 30 ends at 20, so 20 pixels are left from 0. A
    // rectangle wholly outside ends at width 0 and never at a negative one.
    const Case cases[] = {
        {{-10, 5, 30, 10}, {0, 5, 20, 10}, "cut at the left edge"},
        {{1000, 0, 100, 10}, {1000, 0, 24, 10}, "cut at the right edge"},
        {{-50, 0, 20, 10}, {0, 0, 0, 10}, "wholly left: width 0"},
        {{10, 760, 10, 30}, {10, 760, 10, 8}, "cut at the bottom"},
        {{10, 10, 10, 10}, {10, 10, 10, 10}, "inside: unchanged"},
    };
    for (const Case &c : cases) {
        T_RPOS r = {c.in.x, c.in.y, c.in.w, c.in.h};
        // Input and output are the same rectangle, so the function must also work in place.
        ClipRposToScreen(&r, &r);
        EXPECT_EQ((R{r.x, r.y, r.w, r.h}), c.out) << c.why;
    }
}

TEST_F(Regions, SubtractionGivesThePiecesAboveBelowLeftRight)
{
    struct Case { std::vector<R> region; R cut; std::vector<R> want; const char *why; };
    // The pieces above and below take the entry's whole width and those at the sides only the rows
    // of the cut, so they cannot overlap. With the hole, the rows 10 to 19 are left to the sides.
    // Empty pieces are not stored: the corner cut leaves only the two that have an area.
    const Case cases[] = {
        {{{0, 0, 40, 40}}, {10, 10, 10, 10},
         {{0, 0, 40, 10}, {0, 20, 40, 20}, {0, 10, 10, 10}, {20, 10, 20, 10}}, "a hole: above, below, left, right"},
        {{{0, 0, 40, 40}}, {0, 0, 40, 40}, {}, "the only entry taken whole"},
        {{{0, 0, 40, 40}, {100, 100, 10, 10}}, {300, 300, 5, 5}, {{0, 0, 40, 40}, {100, 100, 10, 10}},
         "nothing touched: the entries as they were"},
        {{{-20, 0, 40, 40}}, {500, 500, 5, 5}, {{0, 0, 20, 40}}, "untouched entries still come back clipped"},
        {{{0, 0, 40, 40}}, {30, 30, 40, 40}, {{0, 0, 40, 30}, {0, 30, 30, 10}}, "a corner: above and left"},
    };
    for (const Case &c : cases) {
        Region region({});
        for (const R &r : c.region) {
            const T_RPOS p = {r.x, r.y, r.w, r.h};
            AddRectToRegion(&region.t, &p);
        }
        const T_RPOS cut = {c.cut.x, c.cut.y, c.cut.w, c.cut.h};
        SubtractRect(&cut, &region.t);
        EXPECT_EQ(region.Entries(), c.want) << c.why;
    }
}

TEST_F(Regions, RandomSubtractionsKeepPiecesDisjointAndTheAreaExact)
{
    // A small screen so that a pixel map checks every piece.
    ScreenMaxX = 96;
    ScreenMaxY = 64;
    // The fixed seed gives the same rectangles on each run, so a failing round can be repeated.
    std::mt19937 random(20261217);
    auto span = [&](int lo, int hi) { return int16_t(std::uniform_int_distribution<int>(lo, hi)(random)); };
    for (int round = 0; round < 40; round++) {
        std::vector<uint8_t> want(96 * 64, 0);
        // Values in braces are evaluated from left to right, which keeps the order of the random
        // draws fixed. The area may start off the screen or reach past it, so only its visible
        // part goes into the map.
        const R area = {span(-10, 30), span(-10, 20), span(10, 90), span(10, 70)};
        for (int y = std::max<int>(area.y, 0); y < std::min(area.y + area.h, 64); y++) {
            for (int x = std::max<int>(area.x, 0); x < std::min(area.x + area.w, 96); x++) {
                want[y * 96 + x] = 1;
            }
        }
        Region region({area});
        for (int cut = 0; cut < 12; cut++) {
            // Widths and heights of 0 can come up; such a cut must take nothing away, and the map
            // loops below then clear nothing either.
            const R c = {span(-10, 90), span(-10, 60), span(0, 40), span(0, 30)};
            const T_RPOS p = {c.x, c.y, c.w, c.h};
            SubtractRect(&p, &region.t);
            for (int y = std::max<int>(c.y, 0); y < std::min(c.y + c.h, 64); y++) {
                for (int x = std::max<int>(c.x, 0); x < std::min(c.x + c.w, 96); x++) {
                    want[y * 96 + x] = 0;
                }
            }
            // The pieces are painted into a fresh map after each cut. A pixel painted twice is an
            // overlap, and a difference from the expected map is area lost or left over, so the
            // two checks together prove an exact cover.
            std::vector<uint8_t> got(96 * 64, 0);
            for (const R &e : region.Entries()) {
                ASSERT_GE(e.w, 0);
                ASSERT_GE(e.h, 0);
                for (int y = e.y; y < e.y + e.h; y++) {
                    for (int x = e.x; x < e.x + e.w; x++) {
                        ASSERT_TRUE(x >= 0 && x < 96 && y >= 0 && y < 64) << "a piece off the screen";
                        ASSERT_EQ(got[y * 96 + x], 0) << "pieces overlap at " << x << "," << y << " round " << round;
                        got[y * 96 + x] = 1;
                    }
                }
            }
            ASSERT_EQ(got, want) << "round " << round << " cut " << cut;
        }
    }
}

TEST_F(Regions, OverlapTestsLeaveTouchingEdgesOut)
{
    Region region({{0, 0, 10, 10}, {20, 0, 10, 10}});
    struct Case { R r; bool overlaps; const char *why; };
    // Rectangles end before x + w: the first case fills exactly the gap from 10 to 19 between the
    // entries and shares no pixel, while (9, 9, 2, 2) holds pixel (9, 9) of the first entry.
    const Case cases[] = {
        {{10, 0, 10, 10}, false, "touches both entries' edges only"},
        {{9, 9, 2, 2}, true, "shares a pixel with the first"},
        {{25, 5, 1, 1}, true, "inside the second"},
        {{0, 10, 30, 5}, false, "touches the bottom edges"},
    };
    for (const Case &c : cases) {
        const T_RPOS p = {c.r.x, c.r.y, c.r.w, c.r.h};
        EXPECT_EQ(RegionOverlapsRect(&region.t, &p), c.overlaps) << c.why;
    }
    Region empty({});
    const T_RPOS all = {0, 0, 1000, 1000};
    EXPECT_FALSE(RegionOverlapsRect(&empty.t, &all)) << "an empty region overlaps nothing";
}

TEST_F(Regions, RectanglesConvertAndReduce)
{
    const T_RPOS r = {10, 20, 30, 40};
    T_RECT e;
    RposToRect(&r, &e);
    // A T_RECT holds corners, and the second is exclusive: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ((std::vector<int16_t>{e.x1, e.y1, e.x2, e.y2}), (std::vector<int16_t>{10, 20, 40, 60}));
    struct Case { R r; T_RECT c; R want; const char *why; };
    // The clip is given as corners and the result as position and size: from 50 to the clip's edge
    // at 120 leaves a width of 70. A rectangle beyond the edge is moved back to x 120 with width
    // 0.
    const Case cases[] = {
        {{50, 50, 100, 100}, {0, 0, 120, 80}, {50, 50, 70, 30}, "cut at the clip's right and bottom"},
        {{-5, -5, 10, 10}, {0, 0, 120, 80}, {0, 0, 5, 5}, "cut at its left and top"},
        {{200, 10, 10, 10}, {0, 0, 120, 80}, {120, 10, 0, 10}, "outside: width 0"},
    };
    for (const Case &c : cases) {
        const T_RPOS in = {c.r.x, c.r.y, c.r.w, c.r.h};
        T_RPOS out;
        ReduceRectangleClip(&in, &c.c, &out);
        EXPECT_EQ((R{out.x, out.y, out.w, out.h}), c.want) << c.why;
    }
}

// ---- one frame on llvmpipe ------------------------------------------------------------------------

class RegionFrame : public SystemTest {
protected:
    void SetUp() override { Start(gpu::Backend::Gl); }
};

// A 4 x 4 checker texture of two colours, with one cut.
T_TEXTURE *Checker()
{
    T_RASTER r;
    InitRaster(&r);
    AllocRaster(&r, RM_ARGB_8888, 4, 4);
    for (uint32_t i = 0; i < 16; i++) {
        // Column plus row decides the colour, so neighbours differ in both directions: i = 1 is
        // odd, while i = 5, at column 1 and row 1, is even again.
        const bool odd = ((i % 4) + (i / 4)) % 2 != 0;
        WriteRasterPixel(RM_ARGB_8888, r.data + 4 * i, odd ? 0xFFFFD000 : 0xFF2020A0);
    }
    // The conversion settings are global and apply to the next textures made, so they are reset
    // right after this one.
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    T_TEXTURE *t = CreateTexture(&r, "Checker", 1);
    ResetTextureConversionSettings();
    FreeRaster(&r);
    if (t != nullptr) {
        const T_TEX_CUT cut = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
        AddCutPosToTexture(t, &cut);
        // The lock is taken only on a texture that was made; the test removes the resource itself
        // when it is done.
        LockResource(&t->resource);
    }
    return t;
}

TEST_F(RegionFrame, FillRasterAndTextureThroughRegionsMatchTheGoldenImage)
{
    // A frame with a hole: four pieces around (40, 30, 40, 30).
    Region frame({{10, 10, 100, 90}});
    const T_RPOS hole = {40, 30, 40, 30};
    SubtractRect(&hole, &frame.t);
    // The pieces are 100 x 20 above, 100 x 40 below and 30 x 30 on each side: 7800 pixels, which
    // is 9000 less the 1200 of the hole.
    ASSERT_EQ(frame.t.used, 4u);

    // A raster written through two separate pieces.
    Region strips({{130, 10, 60, 20}, {130, 50, 60, 20}});
    T_RASTER raster;
    InitRaster(&raster);
    AllocRaster(&raster, RM_ARGB_8888, 60, 60);
    for (uint32_t y = 0; y < 60; y++) {
        for (uint32_t x = 0; x < 60; x++) {
            // Red grows with x and green with y, up to 59 * 4 = 236, which still fits a byte. A
            // strip that showed the wrong rows would therefore have the wrong colours.
            WriteRasterPixel(RM_ARGB_8888, raster.data + 4 * (y * 60 + x), 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | 0x80);
        }
    }
    // The texture stretched over its destination through an L of two pieces.
    T_TEXTURE *checker = Checker();
    ASSERT_NE(checker, nullptr);
    // The pieces are the left half of the destination and the lower part of its right half. The
    // texture is stretched over all of dest and not over each piece, so the checker must run on
    // across the seam at x 250.
    Region ell({{210, 10, 40, 80}, {250, 60, 40, 30}});
    const T_RPOS dest = {210, 10, 80, 80};

    const auto queued = RunFrameDrawing(
        [&] {
            FillRegion(&frame.t, 0xFFE04020);
            // The raster's corner lies at (130, 10), so the strips show its rows 0 to 19 and 40 to
            // 59, and the rows between are not drawn.
            DisplayRasterRegions(&raster, &strips.t, 130, 10);
            DrawTextureRegions(checker, &ell.t, &dest);
        },
        {0, 0, 300, 100});
    EXPECT_EQ(CountKind(queued, Recorded::Rectangle), 4u) << "one rectangle per region entry";
    EXPECT_EQ(CountKind(queued, Recorded::TexturedQuad), 2u) << "one quad per entry of the L";
    for (const Recorded &r : queued) {
        if (r.kind == Recorded::Rectangle) {
            EXPECT_EQ(r.colour, 0xFFE04020u);
        }
    }
    // The 4 x 4 checker over 80 x 80: squares of 20 pixels from dest's corner (filtered, so
    // the same place in one square matches within a few steps, and the next square is far off).
    const auto blue = [](int x, int y) { return int(Captured()[size_t(y) * 300 + size_t(x)] & 0xFF); };
    EXPECT_NEAR(blue(215, 15), blue(225, 15), 16) << "one square";
    EXPECT_GT(blue(215, 15) - blue(235, 15), 40) << "the next square";
    EXPECT_GT(blue(215, 15) - blue(215, 35), 40) << "the square below";
    ExpectGolden("regions_golden.tga", Captured(), 300, 100);
    FreeRaster(&raster);
    RemoveResource(&checker->resource);
}

}  // namespace
