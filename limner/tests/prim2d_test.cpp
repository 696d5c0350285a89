// The 2D primitives: what each queues (recording back-end), and one frame of all of them on
// llvmpipe compared with a pinned golden image. ZVX_WRITE_GOLDEN=1 writes the image anew.
#include <vector>
#include "device_fixture.h"
#include "golden_fixture.h"
#include "limner/drawbuffer.h"

using namespace devicetest;

namespace {

// The two ends of one queued line. Equality is an exact float comparison, so the expected values
// below are whole numbers that a float holds without rounding.
struct Seg {
    float x1, y1, x2, y2;
    bool operator==(const Seg &) const = default;
};

// Reads a line table back as segments, two consecutive vertices per line; used counts vertices,
// not lines. An empty table gives an empty vector without touching data, and the i + 1 test drops
// a lone trailing vertex.
std::vector<Seg> Segments(const T_TABLE &t)
{
    std::vector<Seg> out;
    const auto *v = reinterpret_cast<const T_SCREEN_VERTEX *>(t.data);
    for (uint32_t i = 0; i + 1 < t.used; i += 2) {
        out.push_back({v[i].x, v[i].y, v[i + 1].x, v[i + 1].y});
    }
    return out;
}

class Prim2DTest : public DeviceTest {
protected:
    void SetUp() override
    {
        OpenForDrawing();
    }
    // The draw buffers are global, so what a test leaves queued is flushed here, before the base
    // class takes its own part down.
    void TearDown() override
    {
        FlushDrawBuffers();
        DeviceTest::TearDown();
    }
};

TEST_F(Prim2DTest, RectanglesClipAndQueueByAlpha)
{
    // opaque and translucent are the vertex counts expected in the two tables, 6 for a rectangle
    // made of two triangles. x1 and x2 are the left and right edges after clipping: x = 630 with w
    // = 20 would end at 650 and is cut to 640.
    struct Case { int16_t x, y, w, h; uint32_t colour; uint32_t opaque, translucent; float x1, x2; const char *why; };
    const Case cases[] = {
        {10, 10, 20, 5, 0xFFFFFFFF, 6, 0, 10, 30, "inside, opaque"},
        {10, 10, 20, 5, 0x80FFFFFF, 0, 6, 10, 30, "alpha below 0xFF: the translucent buffer"},
        {10, 10, 0, 5, 0xFFFFFFFF, 6, 0, 10, 10, "zero width is a degenerate rectangle, still queued"},
        {-10, 10, 20, 5, 0xFFFFFFFF, 6, 0, 0, 10, "cut at the left edge of the clip"},
        {630, 10, 20, 5, 0xFFFFFFFF, 6, 0, 630, 640, "cut at the right edge"},
        {700, 10, 20, 5, 0xFFFFFFFF, 0, 0, 0, 0, "left edge beyond the right: nothing"},
        {10, 10, -5, 5, 0xFFFFFFFF, 0, 0, 0, 0, "negative width: nothing"},
    };
    for (const Case &c : cases) {
        FlushDrawBuffers();
        DrawRectangle(c.x, c.y, c.w, c.h, c.colour);
        const T_TABLE &o = _DrawBuffers.triangles, &t = _DrawBuffers.translucenttriangles;
        EXPECT_EQ(o.used, c.opaque) << c.why;
        EXPECT_EQ(t.used, c.translucent) << c.why;
        // No case expects vertices in both tables. When both are empty this falls on the
        // translucent one, and the count test below then skips the vertex checks.
        const T_TABLE &used = o.used ? o : t;
        if (used.used == 6) {
            const auto *v = reinterpret_cast<const T_SCREEN_VERTEX *>(used.data);
            EXPECT_EQ(v[0].x, c.x1) << c.why;
            EXPECT_EQ(v[2].x, c.x2) << c.why;
            EXPECT_EQ(v[5].colour, c.colour) << c.why;
        }
    }
}

TEST_F(Prim2DTest, TrianglesAreClippedToListsAndFans)
{
    // vertices and kind are what clipping should leave. In the fan of 5, corner (-10, 10) is cut
    // by x = 0 at (0, 5) and (0, 15), then (30, -10) by y = 0 at (10, 0) and (30, 0); with (30,
    // 30) that makes five. In the fan of 4 the third corner lies on x = 0, so that point counts
    // twice.
    struct Case { int16_t x[3], y[3]; uint32_t c[3]; uint32_t vertices; uint32_t kind; bool opaque; const char *why; };
    const Case cases[] = {
        {{10, 50, 10}, {10, 10, 50}, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF}, 3, PRIM_TRIANGLE_LIST, true, "inside: a list of 3"},
        {{-20, 20, 0}, {10, 10, 40}, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF}, 4, PRIM_TRIANGLE_FAN, true, "one corner out: a fan of 4"},
        {{-10, 30, 30}, {10, -10, 30}, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF}, 5, PRIM_TRIANGLE_FAN, true, "two edges cut: a fan of 5"},
        {{-50, -10, -30}, {10, 10, 40}, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF}, 0, 0, true, "wholly outside: nothing"},
        {{10, 50, 10}, {10, 10, 50}, {0xFF0000FF, 0x80FF0000, 0xFF0000FF}, 3, PRIM_TRIANGLE_LIST, false, "one translucent corner"},
    };
    for (const Case &c : cases) {
        FlushDrawBuffers();
        DrawShadedTriangle(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.c[0], c.c[1], c.c[2]);
        const T_TABLE &v = c.opaque ? _DrawBuffers.polygons : _DrawBuffers.translucentpolygons;
        const T_TABLE &cmd = c.opaque ? _DrawBuffers.polygoncommands : _DrawBuffers.translucentpolygoncommands;
        EXPECT_EQ(v.used, c.vertices) << c.why;
        if (c.vertices != 0) {
            // A hard assertion, because the next line reads the first command. Cases that queue
            // nothing skip this block, so their kind of 0 is not compared.
            ASSERT_EQ(cmd.used, 1u) << c.why;
            EXPECT_EQ(reinterpret_cast<const T_PRIM_COMMAND *>(cmd.data)->kind, c.kind) << c.why;
            const auto *p = reinterpret_cast<const T_SCREEN_VERTEX *>(v.data);
            for (uint32_t i = 0; i < v.used; i++) {
                EXPECT_GE(p[i].x, 0.0f) << c.why;
                EXPECT_GE(p[i].y, 0.0f) << c.why;
            }
        }
    }
    // DrawTriangle ignores alpha, and leaves all four edges on.
    FlushDrawBuffers();
    // Cleared first, so that the CLIP_RECT read at the end must have been set by DrawTriangle
    // itself. The alpha of 0x10 still has to land in the opaque polygon table.
    clip_mask = 0;
    DrawTriangle(10, 10, 50, 10, 10, 50, 0x10FFFFFF);
    EXPECT_EQ(_DrawBuffers.polygons.used, 3u);
    EXPECT_EQ(clip_mask, CLIP_RECT);
}

TEST_F(Prim2DTest, LinesClipWithTheEdgesInForce)
{
    // DrawLine obeys clip_mask as it stands, where DrawTriangle sets it, so the test chooses the
    // value for each half.
    clip_mask = CLIP_RECT;
    DrawLine(-10, 5, 20, 5, 0xFFFFFFFF);
    DrawLine(-10, -5, 20, -5, 0xFFFFFFFF);     // wholly above: dropped
    DrawLine(0, 0, 10, 10, 0x7FFFFFFF);
    EXPECT_EQ(Segments(_DrawBuffers.lines), (std::vector<Seg>{{0, 5, 20, 5}}));
    EXPECT_EQ(_DrawBuffers.translucentlines.used, 2u);
    // With the edges off nothing is cut.
    FlushDrawBuffers();
    clip_mask = 0;
    DrawLine(-10, 5, 20, 5, 0xFFFFFFFF);
    EXPECT_EQ(Segments(_DrawBuffers.lines), (std::vector<Seg>{{-10, 5, 20, 5}}));
    // clip_mask is global, so the edges are put back for whatever runs next.
    clip_mask = CLIP_RECT;
}

TEST_F(Prim2DTest, OutlinesDottedLinesAndBordersQueueTheDesignedLines)
{
    // Edges off, because the dotted lines below start at -1 and a cut at 0 would change their
    // segments.
    clip_mask = 0;
    // The horizontal sides run to x = 11, one beyond the right side at 10, while the vertical ones
    // span y 0 to 10. The call also leaves its colour in constantcolour.
    DrawOutLineBox(0, 0, 10, 10, 0xFF112233);
    EXPECT_EQ(_LimnerBase.constantcolour, 0xFF112233u);
    EXPECT_EQ(Segments(_DrawBuffers.lines),
              (std::vector<Seg>{{0, 0, 11, 0}, {0, 10, 0, 0}, {10, 10, 10, 0}, {0, 10, 11, 10}}));

    FlushDrawBuffers();
    // The first dash goes from -1 to -1 + phase, a single point for phase 0. The last one ends at
    // the length, so 16 to 20 is longer than the dashes before it.
    DrawDottedLineH(0, 0, 20, 0, 0xFFFFFFFF);
    EXPECT_EQ(Segments(_DrawBuffers.lines), (std::vector<Seg>{{-1, 0, -1, 0}, {0, 0, 3, 0}, {4, 0, 7, 0},
                                                                {8, 0, 11, 0}, {12, 0, 15, 0}, {16, 0, 20, 0}}));
    FlushDrawBuffers();
    DrawDottedLineV(5, 0, 10, 7, 0xFFFFFFFF);   // phase 7 wraps to 3; the step shrinks to fit
    EXPECT_EQ(Segments(_DrawBuffers.lines), (std::vector<Seg>{{5, -1, 5, 2}, {5, 3, 5, 6}, {5, 7, 5, 10}}));

    FlushDrawBuffers();
    // Bits 1 and 8 select the top and the bottom. The box spans x 10 to 40 and y 20 to 60; the top
    // is one line, the bottom an outer line at 60 and an inner one at 59, a pixel shorter at
    // either end.
    DrawWorkBorderSides(10, 20, 30, 40, 0xFF808080, 0xFF202020, 1 | 8);
    EXPECT_EQ(Segments(_DrawBuffers.lines), (std::vector<Seg>{{10, 20, 40, 20}, {40, 60, 10, 60}, {39, 59, 11, 59}}));
    // Two vertices per line, so 0, 2 and 4 are the starts of the three lines. Darkening by 10
    // takes 0x80 to 0x76 and leaves alpha at 0xFF.
    const auto *v = reinterpret_cast<const T_SCREEN_VERTEX *>(_DrawBuffers.lines.data);
    EXPECT_EQ(v[0].colour, 0xFF767676u);   // the light colour darkened by 10
    EXPECT_EQ(v[2].colour, 0xFF000000u);
    EXPECT_EQ(v[4].colour, 0xFF202020u);
    clip_mask = CLIP_RECT;
}

TEST_F(Prim2DTest, DiscStepsFollowTheSinglePrecisionSum)
{
    // 1 and 2 segments give eight triangles per segment, but 4 gives 36 rather than 32. The steps
    // follow a single precision sum, whose rounding decides the count, so these numbers cannot be
    // replaced by segments * 8.
    struct Case { uint16_t segments; uint32_t triangles; };
    for (const Case c : {Case{1, 8}, Case{2, 16}, Case{4, 36}}) {
        FlushDrawBuffers();
        // The disc lies well inside the clip, so no triangle is cut and three vertices per
        // triangle holds.
        DrawDisc(100, 100, 30, 0xFFFFFFFF, c.segments);
        EXPECT_EQ(_DrawBuffers.polygons.used, c.triangles * 3) << c.segments;
    }
    FlushDrawBuffers();
    DrawDisc(100, 100, 30, 0xFFFFFFFF, 0);   // no steps at all rather than a division by zero
    EXPECT_EQ(_DrawBuffers.polygons.used, 0u);

    clip_mask = 0;
    // Four quarter steps: each later line ends where the one before it began, and the first ends
    // at (40, 50), where the last begins, which closes the ring.
    DrawCircle(50, 50, 10, 0xFFFFFFFF, 4);
    EXPECT_EQ(Segments(_DrawBuffers.lines),
              (std::vector<Seg>{{50, 40, 40, 50}, {60, 50, 50, 40}, {50, 60, 60, 50}, {40, 50, 50, 60}}));
    clip_mask = CLIP_RECT;
}

// ---- one frame of everything on llvmpipe ----------------------------------------------------

constexpr int kW = 128, kH = 96;

// BeginFrame leaves the scene open. A test flushes its queued shapes and calls EndScene itself
// before it reads pixels back.
class Prim2DGlTest : public DeviceTest {
protected:
    // A scene begun on the GL back-end over a cleared 640 x 480 screen.
    void BeginFrame(uint32_t colour)
    {
        UseOne(SmallAdapter(640, 480), gpu::Backend::Gl);
        Open(0, 1);
        SetClip(0, 0, 640, 480);
        ClearScreen(colour);
        ASSERT_EQ(BeginScene(), 1);
    }
};

TEST_F(Prim2DGlTest, AFrameOfEveryPrimitiveMatchesTheGoldenImage)
{
    BeginFrame(0xFF203040);
    // Immediate shapes land first; the queued ones are drawn over them at the flush.
    DrawShadedRectangle(-5, 70, 30, 20, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0);
    DrawShadedTriangleNow(100, 70, 127, 95, 100, 95, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF);
    // Narrowed to the area that is read back, which is what cuts the disc at (120, 90) with radius
    // 20 on its right and lower sides.
    SetClip(0, 0, kW, kH);
    DrawRectangle(4, 4, 24, 16, 0xFFC04000);
    // Half transparent and overlapping the rectangle before it from x 16 to 28 and y 10 to 20, so
    // that blending shows in the image.
    DrawRectangle(16, 10, 24, 16, 0x8000C0FF);
    DrawTriangle(44, 4, 70, 4, 44, 30, 0xFF40C040);
    DrawShadedTriangle(74, 4, 100, 30, 74, 30, 0xFFFF0000, 0xFF00FF00, 0x800000FF);
    DrawLine(104, 4, 124, 30, 0xFFFFFF00);
    DrawLine(104, 30, 124, 4, 0x80FFFFFF);
    DrawOutLineBox(4, 34, 20, 12, 0xFFFFFFFF);
    DrawDottedBox(30, 34, 20, 12, 0xFFFFC000, 1);
    DrawWorkBorder(56, 34, 20, 12, 0xFFE0E0E0, 0xFF606060);
    DrawInverseWorkBorder(82, 34, 20, 12, 0xFFE0E0E0, 0xFF606060);
    DrawInverseWorkBorderA(106, 34, 18, 12, 0xFFE0E0E0, 0xFF606060);
    DrawDisc(20, 60, 9, 0xFF80FF80, 2);
    DrawCircle(50, 60, 9, 0xFFFF80FF, 12);
    DrawCircleShaded(80, 60, 9, 0xFFFFFFFF, 0xFF000000, 12);
    DrawDisc(120, 90, 20, 0xFFFFFFFF, 3);     // cut by the clip rectangle
    // The queued shapes reach the target at this call, so it has to come before EndScene and the
    // read-back.
    FlushDrawBuffers();
    EndScene();

    goldentest::ExpectGolden("prim2d_golden.tga", goldentest::ReadBack(Dev(), 0, 0, kW, kH), kW, kH);
}

// Rectangles on whole pixels cover their own rows and columns, where raster writes land.
TEST_F(Prim2DGlTest, RectanglesOnWholePixelsFillTheirOwnRowsAndColumns)
{
    BeginFrame(0xFF000000);
    DrawRectangle(0, 0, 10, 5, 0xFFFFFFFF);
    DrawRectangle(20, 7, 3, 2, 0xFFFFFFFF);
    FlushDrawBuffers();
    EndScene();
    constexpr uint16_t w = 32, h = 12;
    const std::vector<uint32_t> px = goldentest::ReadBack(Dev(), 0, 0, w, h);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            // Half-open spans: x = 20 with width 3 covers columns 20, 21 and 22. The window leaves
            // background beside both rectangles, so a row or column too many shows as well as one
            // too few.
            const bool inside = (x < 10 && y < 5) || (x >= 20 && x < 23 && y >= 7 && y < 9);
            EXPECT_EQ(px[y * w + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    }
}

}  // namespace
