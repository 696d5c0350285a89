// The polygon clipper, the clip rectangle, the near-plane split and the seam correction.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "device_fixture.h"
#include "limner/clip.h"

using namespace devicetest;

namespace {

// A clip vertex in the largest layout, zeroed, at a position.
T_CLIP_VERTEX P(float x, float y, float z = 2.0f, uint32_t colour = 0)
{
    T_CLIP_VERTEX v;
    // The whole struct is cleared, not just the named fields, because VertexCounts compares
    // vertices byte by byte.
    std::memset(&v, 0, sizeof v);
    v.x = x;
    v.y = y;
    v.z = z;
    v.rhw = 1.0f;
    v.colour = colour;
    return v;
}

// The tests put a triangle in slots 0 to 2 and leave the other slots to the clipper. Slots lie
// CLIP_MAX_STRIDE apart, so the same stride must be passed to ClipPolygon.
struct Slots {
    alignas(16) uint8_t bytes[CLIP_BUFFER_VERTICES * CLIP_MAX_STRIDE];
    T_CLIP_VERTEX *At(uint32_t i) { return reinterpret_cast<T_CLIP_VERTEX *>(bytes + i * CLIP_MAX_STRIDE); }
};

// Leaves the clipper as 2D drawing sets it, on the rectangle 0-100 in both axes.
void RectClipper(uint32_t format = CLIP_FORMAT_COLOUR)
{
    // The format picks the vertex stride, the near-plane builder and the interpolator together, so
    // it has to be set before anything is clipped.
    SetClipInterpolation(format);
    SetClipCoordinateCount(2);
    clip_mask = CLIP_RECT;
    // The order is x min, x max, y min, y max, unlike SetClip, which takes left, top, right,
    // bottom.
    const float bounds[4] = {0.0f, 100.0f, 0.0f, 100.0f};
    std::memcpy(clip_bounds, bounds, sizeof bounds);
}

// Polygons that reach the vertex-array fan entry, captured instead of drawn.
struct Capture {
    // The table entry is a plain function pointer with no room for an object, so the captured
    // polygons have to be static.
    static std::vector<std::vector<T_CLIP_VERTEX>> polygons;
    static void Fan(uint32_t count, void *vertices, uint32_t stride)
    {
        std::vector<T_CLIP_VERTEX> p(count);
        for (uint32_t i = 0; i < count; i++) {
            // The step is the stride handed in, not sizeof, since the two can differ: format 2 has
            // a stride of 52, while the full vertex holds three texture sets.
            std::memcpy(&p[i], static_cast<uint8_t *>(vertices) + i * stride, sizeof(T_CLIP_VERTEX));
        }
        polygons.push_back(p);
    }
    t_VertexArrayFunc saved;
    // Each new Capture empties the shared list, so the count starts from zero and two of them must
    // not be alive together.
    Capture() : saved(VertexArrayFuncs[5])
    {
        polygons.clear();
        VertexArrayFuncs[5] = Fan;
    }
    // As a destructor this also runs when a failed ASSERT leaves the test early, so the real fan
    // entry comes back.
    ~Capture() { VertexArrayFuncs[5] = saved; }
};
std::vector<std::vector<T_CLIP_VERTEX>> Capture::polygons;

// ---- the polygon clipper -------------------------------------------------------------------

TEST(ClipPolygon, VertexCounts)
{
    struct Case { T_CLIP_VERTEX a, b, c; uint16_t mask; uint32_t count; bool same; const char *why; };
    // For the five-cornered case, x max replaces (150, 150) with (100, 66.7) and (100, 120). Then
    // y max replaces (100, 120) with (100, 100) and (66.7, 100), which leaves five vertices.
    const Case cases[] = {
        {P(10, 10), P(90, 10), P(50, 90), CLIP_RECT, 3, true, "wholly inside comes back unchanged"},
        {P(-30, 10), P(-10, 10), P(-20, 90), CLIP_RECT, 0, false, "wholly left of x min is gone"},
        {P(50, 90), P(90, 50), P(150, 150), CLIP_RECT, 5, false, "one corner cut off makes five"},
        {P(80, 80), P(130, 90), P(90, 130), CLIP_RECT, 4, false, "two ends out on two sides make four"},
        {P(50, 50), P(150, 50), P(50, 70), CLIP_RECT, 4, false, "one edge crossed makes four"},
        {P(-30, 10), P(500, -40), P(-20, 900), 0, 3, true, "mask 0 clips nothing"},
        {P(-30, 10), P(-10, 10), P(-20, 90), CLIP_XMAX | CLIP_YMIN | CLIP_YMAX, 3, true,
         "only enabled edges clip"},
    };
    for (const Case &c : cases) {
        // The clip state is global and the previous case changed the mask, so it is set up again
        // for each case.
        RectClipper();
        clip_mask = c.mask;
        Slots s;
        *s.At(0) = c.a;
        *s.At(1) = c.b;
        *s.At(2) = c.c;
        void *result = nullptr;
        EXPECT_EQ(ClipPolygon(s.bytes, &result, CLIP_MAX_STRIDE), c.count) << c.why;
        if (c.same) {
            const T_CLIP_VERTEX want[3] = {c.a, c.b, c.c};
            for (uint32_t i = 0; i < 3; i++) {
                // Only the first 32 bytes are compared, which is the whole stride of the colour
                // format. The texture sets behind them are not part of it.
                EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(result) + i * CLIP_MAX_STRIDE, &want[i], 32), 0)
                    << c.why << " #" << i;
            }
        }
    }
}

TEST(ClipPolygon, CoveredCornerLeavesASquare)
{
    // The long side of this triangle runs along x + y = 220. The rectangle's corner (100, 100) has
    // a sum of 200 and so lies inside the triangle, which makes it a vertex of the result.
    RectClipper();
    Slots s;
    *s.At(0) = P(80, 80);
    *s.At(1) = P(140, 80);
    *s.At(2) = P(80, 140);
    void *result = nullptr;
    ASSERT_EQ(ClipPolygon(s.bytes, &result, CLIP_MAX_STRIDE), 4u);
    const float want[4][2] = {{80, 80}, {100, 80}, {100, 100}, {80, 100}};
    for (uint32_t i = 0; i < 4; i++) {
        const T_CLIP_VERTEX *v = reinterpret_cast<T_CLIP_VERTEX *>(static_cast<uint8_t *>(result) + i * CLIP_MAX_STRIDE);
        // Each vertex is looked up among the wanted corners, so the test does not depend on where
        // the clipper starts its polygon.
        bool found = false;
        for (const auto &w : want) {
            found |= std::fabs(v->x - w[0]) < 1e-4f && std::fabs(v->y - w[1]) < 1e-4f;
        }
        EXPECT_TRUE(found) << "vertex " << i << " at " << v->x << ", " << v->y;
    }
}

TEST(ClipEdge2D, InterpolatesByFormat)
{
    struct Case { uint32_t format; uint32_t ca, cb; uint32_t colour; uint32_t sets; const char *why; };
    // The cut lies halfway. Going up, 255 * 0.5 = 127.5 is truncated to 127, or 0x7F. Going down,
    // the step of -127.5 is truncated to -127, and 255 - 127 = 128, or 0x80. So the result depends
    // on the direction in which an edge is walked.
    const Case cases[] = {
        {CLIP_FORMAT_COLOUR, 0x00000000, 0xFFFFFFFF, 0x7F7F7F7F, 0, "halfway up truncates to 0x7F"},
        {CLIP_FORMAT_COLOUR, 0xFFFFFFFF, 0x00000000, 0x80808080, 0, "halfway down stays nearer the first end"},
        {CLIP_FORMAT_COLOUR, 0x10FF0020, 0x30000040, 0x20800030, 0, "bytes move independently"},
        {CLIP_FORMAT_FLAT, 0x00000000, 0xFFFFFFFF, 0xDEADBEEF, 0, "format 0 leaves the colour alone"},
        {CLIP_FORMAT_UV, 0, 0, 0, 1, "one texture set"},
        {CLIP_FORMAT_UV3, 0, 0, 0, 3, "three texture sets"},
    };
    for (const Case &c : cases) {
        RectClipper(c.format);
        // The output starts with a marker colour and zeroed texture sets, so a field the
        // interpolator skips can be told from one it wrote.
        T_CLIP_VERTEX a = P(-10, 0, 2.0f, c.ca), b = P(10, 20, 4.0f, c.cb), out = P(0, 0, 0, 0xDEADBEEF);
        a.rhw = 0.5f;
        b.rhw = 0.25f;
        for (uint32_t i = 0; i < 3; i++) {
            // The last value, q, is 0 at both ends. Finding 1 in the output shows that the clipper
            // sets q itself and does not interpolate it.
            a.set[i] = {float(i), 1.0f, {7, 7}, 0.0f};
            b.set[i] = {float(i) + 2.0f, 3.0f, {7, 7}, 0.0f};
        }
        // The edge is cut on x at the bound 0. From x -10 to 10 that is t = 0.5, which gives y 10,
        // z 3 and rhw 0.375.
        ClipEdge2D(0, &a, 0.0f, &b, &out);
        // The cut coordinate is compared exactly, since it must be the bound itself and not a
        // rounded neighbour that could still lie outside.
        EXPECT_EQ(out.x, 0.0f) << c.why;
        EXPECT_FLOAT_EQ(out.y, 10.0f) << c.why;
        EXPECT_FLOAT_EQ(out.z, 3.0f) << c.why;
        EXPECT_FLOAT_EQ(out.rhw, 0.375f) << c.why;
        // The texture rows have colour 0 at both ends and say nothing about the colour.
        if (c.sets == 0) {
            EXPECT_EQ(out.colour, c.colour) << std::hex << out.colour << " " << c.why;
        }
        for (uint32_t i = 0; i < 3; i++) {
            if (i < c.sets) {
                EXPECT_FLOAT_EQ(out.set[i].u, float(i) + 1.0f) << c.why;
                EXPECT_FLOAT_EQ(out.set[i].v, 2.0f) << c.why;
                EXPECT_EQ(out.set[i].q, 1.0f) << c.why;
            } else {
                EXPECT_EQ(out.set[i].q, 0.0f) << "set " << i << " untouched: " << c.why;
            }
        }
    }
}

TEST(ClipLine, RejectsAndCuts)
{
    struct Case { T_CLIP_VERTEX a, b; bool kept; float ax, ay, bx, by; const char *why; };
    // The last two cases have their ends outside different edges, so neither is rejected at once.
    // Along x + y = 40 the cuts are (0, 40) and (40, 0). Along x + y = -5 the point at x = 0 has y
    // = -5, so nothing remains inside.
    const Case cases[] = {
        {P(-20, 10), P(-5, 90), false, 0, 0, 0, 0, "both ends left of the rectangle"},
        {P(10, 10), P(90, 90), true, 10, 10, 90, 90, "inside stays as it is"},
        {P(-50, 50), P(150, 50), true, 0, 50, 100, 50, "crossing is cut to both edges"},
        {P(50, 100), P(50, 0), true, 50, 100, 50, 0, "ends on the edges are inside"},
        {P(-50, -50), P(150, 150), true, 0, 0, 100, 100, "through two corners"},
        {P(-10, 50), P(50, -10), true, 0, 40, 40, 0, "cuts across one corner"},
        {P(-10, 5), P(5, -10), false, 0, 0, 0, 0, "passes outside the corner"},
    };
    for (const Case &c : cases) {
        RectClipper();
        // ClipLine moves the ends in place, so it works on copies.
        T_CLIP_VERTEX a = c.a, b = c.b;
        EXPECT_EQ(ClipLine(&a, &b), c.kept) << c.why;
        // A rejected line may have been partly cut already, so its ends are not checked.
        if (c.kept) {
            EXPECT_NEAR(a.x, c.ax, 1e-4f) << c.why;
            EXPECT_NEAR(a.y, c.ay, 1e-4f) << c.why;
            EXPECT_NEAR(b.x, c.bx, 1e-4f) << c.why;
            EXPECT_NEAR(b.y, c.by, 1e-4f) << c.why;
        }
    }
}

TEST(ClipState, FormatsSetStrideAndBuilder)
{
    struct Case { uint32_t format; uint32_t stride; t_NearBuilder builder; t_ClipInterpolator interp; };
    // A vertex takes 32 bytes plus 20 for each texture set: 52, 72 and 92. Formats 3 and 4 share a
    // near builder and differ in stride and interpolator.
    const Case cases[] = {
        {0, 32, BuildNearVertices, InterpolateNone},
        {1, 32, BuildNearVerticesProj, InterpolateColour},
        {2, 52, BuildNearVerticesUV, InterpolateColourUV},
        {3, 72, BuildNearVerticesUV2, InterpolateColourUV2},
        {4, 92, BuildNearVerticesUV2, InterpolateColourUV3},
    };
    for (const Case &c : cases) {
        SetClipInterpolation(c.format);
        EXPECT_EQ(clip_stride, c.stride) << c.format;
        EXPECT_EQ(clip_nearbuilder, c.builder) << c.format;
        EXPECT_EQ(clip_interpolator, c.interp) << c.format;
    }
    // The loop ends on format 4, so its stride of 92 is what must survive the unknown format.
    SetClipInterpolation(9);
    EXPECT_EQ(clip_stride, 92u) << "an unknown format changes nothing";
    // Each coordinate has a lower and an upper bound, so three coordinates give six edges and two
    // give four.
    SetClipCoordinateCount(3);
    EXPECT_EQ(clip_edgecount, 6u);
    SetClipCoordinateCount(7);
    EXPECT_EQ(clip_edgecount, 6u) << "an unknown count changes nothing";
    SetClipCoordinateCount(2);
    EXPECT_EQ(clip_edgecount, 4u);
    // The format is global, so the test leaves the plain colour one behind.
    SetClipInterpolation(1);
}

TEST(ClipState, DrawingModeChoosesFormat)
{
    struct Case { uint32_t mode; uint32_t stride; t_NearBuilder builder; const char *why; };
    // Three rows share the low byte 0x08 and differ only in the high bits, which are enough to
    // bring in the colour or a texture set. The constant and vertex colour rows have equal
    // strides, so the builder is checked as well.
    const Case cases[] = {
        {0x0008, 32, BuildNearVertices, "constant colour: position only"},
        {0xA808, 32, BuildNearVerticesProj, "constant colour with IterAlpha keeps the colour"},
        {0x0000, 32, BuildNearVerticesProj, "vertex colour"},
        {0xB008, 52, BuildNearVerticesUV, "TexAlpha needs the first set"},
        {0x0011, 52, BuildNearVerticesUV, "one texture"},
        {0x0051, 52, BuildNearVerticesUV, "bump environment map"},
        {0x0031, 72, BuildNearVerticesUV2, "two textures multiplied"},
        {0x0041, 72, BuildNearVerticesUV2, "two textures mixed"},
    };
    for (const Case &c : cases) {
        SetClipModeFromDrawingMode(c.mode);
        EXPECT_EQ(clip_stride, c.stride) << c.why;
        EXPECT_EQ(clip_nearbuilder, c.builder) << c.why;
    }
    SetClipInterpolation(1);
}

// ---- the clip rectangle -------------------------------------------------------------------------

class ClipRectTest : public DeviceTest {
protected:
    // SetClip clamps to the current screen, so each test needs one open, here 1024 by 768.
    void SetUp() override
    {
        UseOne(SmallAdapter(1024, 768));
        Open(0, 1);
    }
};

TEST_F(ClipRectTest, SetClipClampsToTheScreen)
{
    struct Case { int16_t in[4]; int16_t out[4]; const char *why; };
    const Case cases[] = {
        {{-10, -10, 5000, 5000}, {0, 0, 1024, 768}, "clamped to the screen"},
        {{600, 0, 100, 50}, {600, 0, 100, 50}, "crossed edges stay crossed: nothing drawn"},
        {{10, 20, 110, 220}, {10, 20, 110, 220}, "edges, not a size"},
    };
    for (const Case &c : cases) {
        SetClip(c.in[0], c.in[1], c.in[2], c.in[3]);
        int16_t got[4];
        GetClip(got);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(got[i], c.out[i]) << c.why << " #" << i;
        }
        // The clipper holds the edges in another order: {10, 20, 110, 220} becomes 10, 110, 20,
        // 220. Both copies must follow every SetClip, or the clipper would cut at old edges.
        const float bounds[4] = {float(c.out[0]), float(c.out[2]), float(c.out[1]), float(c.out[3])};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(clip_bounds[i], bounds[i]) << "the clipper's copy: " << c.why;
        }
    }
}

TEST_F(ClipRectTest, SaveAndRestoreBringBackTheClipperCopy)
{
    SetClip(10, 20, 110, 220);
    SaveClip();
    // This overwrites both the rectangle and the clipper's bounds, so RestoreClip has to bring
    // back the two of them.
    SetClip(0, 0, 5, 5);
    RestoreClip();
    int16_t got[4];
    GetClip(got);
    EXPECT_EQ(got[2], 110);
    EXPECT_EQ(clip_bounds[1], 110.0f);
    EXPECT_EQ(clip_bounds[3], 220.0f);
}

TEST_F(ClipRectTest, RectInClip)
{
    SetClip(100, 100, 200, 200);
    struct Case { int16_t x, y, w, h; bool in; const char *why; };
    // The far end is compared inclusively at the left edge: 50 + 50 = 100 counts as in, 50 + 49 =
    // 99 does not. A start at the right or bottom edge, 200, is already out.
    const Case cases[] = {
        {150, 150, 10, 10, true, "inside"},
        {50, 50, 49, 49, false, "ends left of the left edge"},
        {50, 150, 50, 10, true, "touching the left edge counts"},
        {200, 150, 10, 10, false, "starts at the right edge"},
        {150, 50, 10, 49, false, "ends above the top"},
        {150, 200, 10, 10, false, "starts at the bottom edge"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RectInClip(c.x, c.y, c.w, c.h), c.in) << c.why;
    }
}

TEST(ClipRect, SetClipWithoutAScreenKeepsTheEdges)
{
    T_DISPLAY *saved = _LimnerBase.display;
    _LimnerBase.display = nullptr;
    // With the 1024 by 768 screen of the tests above, -5 would become 0 and 9000 would become
    // 1024.
    SetClip(-5, 3, 9000, 40);
    int16_t got[4];
    GetClip(got);
    _LimnerBase.display = saved;
    EXPECT_EQ(got[0], -5);
    EXPECT_EQ(got[2], 9000);
}

// ---- near-plane split ---------------------------------------------------------------------------

// Orthographic set-up: screen = view x, y, so cuts can be checked in one space.
class NearTest : public testing::Test {
protected:
    // The rectangle is made wide enough that the near plane alone cuts the small triangles, and
    // the near plane is at z = 1.
    void SetUp() override
    {
        RectClipper(CLIP_FORMAT_UV);
        const float bounds[4] = {-1000.0f, 1000.0f, -1000.0f, 1000.0f};
        std::memcpy(clip_bounds, bounds, sizeof bounds);
        clip_mask = CLIP_RECT | CLIP_NEAR;
        near_z = 1.0f;
        // A cut is projected as scale * rhw * view + offset. With scale 1, offset 0 and rhw 1 at
        // all corners, this gives back the view position.
        gtecam_scalex = gtecam_scaley = 1.0f;
        geom_offsetx = geom_offsety = 0.0f;
    }
    void TearDown() override
    {
        clip_mask = 0;
        // These are fixed values, not ones saved in SetUp, so a test that needs another projection
        // must set it itself.
        gtecam_scalex = 320.0f;
        gtecam_scaley = 240.0f;
        geom_offsetx = 320.0f;
        geom_offsety = 240.0f;
        SetClipInterpolation(1);
    }
    // A vertex of format 2 at a view-space point, its corner pointing at the same point.
    void Make(uint32_t i, float x, float y, float z)
    {
        corner[i].cam = {x, y, z};
        T_CLIP_VERTEX &v = vertex[i];
        v = P(x, y, z);
        // Both coordinates are linear in the position, so the right value at any cut follows from
        // where the cut lies. At (10, 0, 3), u is 0.1 + 0.3 = 0.4 and v is -0.15.
        v.set[0].u = x * 0.01f + z * 0.1f;
        v.set[0].v = y * 0.02f - z * 0.05f;
        // The corner pointer is stored inside the vertex, so this has to come after the assignment
        // from P, which would wipe it.
        SetClipVertexCorner(&v, CLIP_FORMAT_UV, &corner[i]);
    }
    T_TEX_VERTEX *T(uint32_t i) { return reinterpret_cast<T_TEX_VERTEX *>(&vertex[i]); }
    T_CLIP_VERTEX vertex[3];
    T_VERTICE corner[3];
};

TEST_F(NearTest, SplitTableEmitsTheDesignedTriangles)
{
    // Slot positions: 0-2 the corners; 3 and 4 the cuts, named by the corners they join.
    for (uint32_t code = 0; code < 8; code++) {
        // A set bit puts its corner behind the near plane: 4 for corner 0, 2 for corner 1, 1 for
        // corner 2. Code 5 therefore has corners 0 and 2 at z = -1 and corner 1 at z = 3.
        Make(0, 0, 0, (code & 4) ? -1.0f : 3.0f);
        Make(1, 10, 0, (code & 2) ? -1.0f : 3.0f);
        Make(2, 0, 10, (code & 1) ? -1.0f : 3.0f);
        Capture capture;
        zzDrawTriangleWithZClip(T(0), T(1), T(2));
        const T_ZCLIP_SPLIT &split = ZClipTriangleSplit[code];
        ASSERT_EQ(capture.polygons.size(), split.triangles) << "outcode " << code;
        // Where each slot lies: the corners, and the cut of corner cut[i] towards cut[0].
        float where[5][2];
        for (uint32_t i = 0; i < 3; i++) {
            where[i][0] = vertex[i].x;
            where[i][1] = vertex[i].y;
        }
        for (uint32_t i = 1; i < 3; i++) {
            // Both cuts share cut[0], so the table must name there the corner that is alone on its
            // side of the plane. For codes 0 and 7 all depths are equal and the division below
            // gives no usable position, so no triangle of those codes may use slots 3 or 4.
            const T_CLIP_VERTEX &c0 = vertex[split.cut[0]], &ci = vertex[split.cut[i]];
            const float t = (1.0f - ci.z) / (c0.z - ci.z);
            where[2 + i][0] = ci.x + (c0.x - ci.x) * t;
            where[2 + i][1] = ci.y + (c0.y - ci.y) * t;
        }
        for (uint32_t t = 0; t < capture.polygons.size(); t++) {
            const std::vector<T_CLIP_VERTEX> &p = capture.polygons[t];
            ASSERT_EQ(p.size(), 3u);
            for (uint32_t k = 0; k < 3; k++) {
                // Vertices are compared in the table's own order, so a triangle with reversed
                // winding fails as well.
                const uint8_t slot = split.tri[t][k];
                EXPECT_NEAR(p[k].x, where[slot][0], 1e-4f) << "outcode " << code << " tri " << t << " #" << k;
                EXPECT_NEAR(p[k].y, where[slot][1], 1e-4f) << "outcode " << code << " tri " << t << " #" << k;
                EXPECT_GE(p[k].z, 1.0f) << "outcode " << code;
            }
        }
    }
}

TEST_F(NearTest, WithoutTheNearBitTrianglesPassWhole)
{
    // All three corners are behind the plane, yet one triangle is expected, so the split must
    // depend on the mask and not on depth alone.
    clip_mask = CLIP_RECT;
    Make(0, 0, 0, -5.0f);
    Make(1, 10, 0, -5.0f);
    Make(2, 0, 10, -5.0f);
    Capture capture;
    zzDrawTriangleWithZClip(T(0), T(1), T(2));
    EXPECT_EQ(capture.polygons.size(), 1u);
}

TEST_F(NearTest, OutsideTheRectangleNothingIsDrawn)
{
    // All depths are in front of the near plane, so only x max at 1000 can remove this triangle.
    Make(0, 2000, 0, 3.0f);
    Make(1, 2010, 0, 3.0f);
    Make(2, 2000, 10, 3.0f);
    Capture capture;
    TransformAndDrawTriangle(T(0), T(1), T(2));
    EXPECT_TRUE(capture.polygons.empty());
}

// Random triangles through the near plane and the rectangle: every vertex drawn lies inside
// both, and its attributes are the same linear function of position as at the corners.
TEST_F(NearTest, RandomTrianglesStayInsideWithLinearAttributes)
{
    // The four bounds differ in size as well as sign, so mixing up two edges would show.
    const float bounds[4] = {-40.0f, 50.0f, -30.0f, 45.0f};
    std::memcpy(clip_bounds, bounds, sizeof bounds);
    SetClipInterpolation(CLIP_FORMAT_UV);
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> xy(-100.0f, 100.0f), depth(-4.0f, 6.0f);
    // Over the ranges drawn here the value stays between 127 - 90 = 37 and 127 + 100 = 227, so it
    // fits the lowest byte and does not spill into the next one.
    const auto colour = [](float x, float y, float z) {
        return uint32_t(std::lround(127.0f + x * 0.4f + y * 0.3f + z * 5.0f));
    };
    uint32_t drawn = 0, cut = 0;
    for (int n = 0; n < 3000; n++) {
        Capture capture;
        for (uint32_t i = 0; i < 3; i++) {
            Make(i, xy(rng), xy(rng), depth(rng));
            // The colour is set after Make, which builds the vertex anew with colour 0.
            vertex[i].colour = colour(vertex[i].x, vertex[i].y, vertex[i].z);
        }
        zzDrawTriangleWithZClip(T(0), T(1), T(2));
        for (const std::vector<T_CLIP_VERTEX> &p : capture.polygons) {
            drawn++;
            ASSERT_GE(p.size(), 3u);
            for (const T_CLIP_VERTEX &v : p) {
                // A vertex made at the near plane has z equal to the plane's depth, which random
                // corners hardly ever hit, so this counts real cuts.
                cut += v.z == 1.0f;
                ASSERT_GE(v.z, 1.0f - 1e-5f) << "in front of the near plane";
                ASSERT_GE(v.x, bounds[0] - 1e-3f);
                ASSERT_LE(v.x, bounds[1] + 1e-3f);
                ASSERT_GE(v.y, bounds[2] - 1e-3f);
                ASSERT_LE(v.y, bounds[3] + 1e-3f);
                ASSERT_NEAR(v.set[0].u, v.x * 0.01f + v.z * 0.1f, 1e-3f) << "u linear";
                ASSERT_NEAR(v.set[0].v, v.y * 0.02f - v.z * 0.05f, 1e-3f) << "v linear";
                const int32_t want = int32_t(colour(v.x, v.y, v.z) & 0xFF);
                // One vertex can come out of a near cut followed by cuts at the rectangle, and
                // each of them truncates the colour again, so the error adds up.
                ASSERT_NEAR(int32_t(v.colour & 0xFF), want, 6) << "colour linear within truncation";
            }
        }
    }
    // The checks above run only on captured polygons. These two counts keep the test from passing
    // with nothing drawn or nothing cut.
    EXPECT_GT(drawn, 1000u);
    EXPECT_GT(cut, 100u) << "the near plane was crossed often enough to matter";
}

TEST_F(NearTest, NearBuildersProjectTheCut)
{
    // Perspective-like: one corner in front with rhw 1/4, one behind; the cut is projected
    // with the interpolated rhw.
    SetClipInterpolation(CLIP_FORMAT_FLAT);
    gtecam_scalex = gtecam_scaley = 100.0f;
    geom_offsetx = geom_offsety = 50.0f;
    // The positions given here stay 0, so the expected x and y can come only from the view-space
    // corners attached below.
    T_CLIP_VERTEX front = P(0, 0, 4.0f), behind = P(0, 0, -2.0f);
    front.rhw = 0.25f;
    behind.rhw = 0.0f;
    T_VERTICE cf{}, cb{};
    cf.cam = {4.0f, 2.0f, 4.0f};
    cb.cam = {-2.0f, 8.0f, -2.0f};
    SetClipVertexCorner(&front, CLIP_FORMAT_FLAT, &cf);
    SetClipVertexCorner(&behind, CLIP_FORMAT_FLAT, &cb);
    zclip_vertex[0] = reinterpret_cast<T_TEX_VERTEX *>(&behind);
    zclip_vertex[1] = reinterpret_cast<T_TEX_VERTEX *>(&front);
    // The first entry is the corner the cuts run to, and each further one gives one cut. Two
    // entries therefore make a single cut, which is read from slot 3.
    const uint8_t corners[2] = {0, 1};
    BuildNearVertices(corners, 2);
    const T_TEX_VERTEX *out = zclip_vertex[3];
    // t = (1 - 4) / (-2 - 4) = 0.5: view (1, 5), rhw 0.125, w 8.
    EXPECT_FLOAT_EQ(out->z, 1.0f);
    EXPECT_FLOAT_EQ(out->rhw, 0.125f);
    // The view point (1, 5) lands at 100 * 0.125 * 1 + 50 = 62.5 and 100 * 0.125 * 5 + 50 = 112.5.
    EXPECT_FLOAT_EQ(out->x, 100.0f * 0.125f * 1.0f + 50.0f);
    EXPECT_FLOAT_EQ(out->y, 100.0f * 0.125f * 5.0f + 50.0f);
}

TEST(ClipVertexCorner, HoldsAWholePointer)
{
    alignas(16) uint8_t v[CLIP_MAX_STRIDE] = {};
    // The pointer is stored and compared but not followed. Its eight bytes all differ, so a lost
    // or swapped half would be noticed.
    T_VERTICE *corner = reinterpret_cast<T_VERTICE *>(uintptr_t(0x123456789ABCDEF0ull));
    for (uint32_t format = 0; format < CLIP_FORMAT_COUNT; format++) {
        SetClipVertexCorner(v, format, corner);
        EXPECT_EQ(GetClipVertexCorner(v, format), corner) << format;
    }
    // The loop left bytes of other formats behind, so the buffer is cleared before looking for an
    // overrun.
    std::memset(v, 0, sizeof v);
    SetClipVertexCorner(v, CLIP_FORMAT_UV, corner);
    float u;
    std::memcpy(&u, v + offsetof(T_CLIP_VERTEX, set[0].u), sizeof u);
    EXPECT_EQ(u, 0.0f) << "the pointer of a textured vertex stops before its first set";
}

// ---- seam correction ------------------------------------------------------------------------------

std::vector<T_TEX_VERTEX> seen;
void Seen(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    // The vertices are copied during the call, because DrawWrappedTriangle puts the caller's
    // coordinates back before it returns.
    seen = {*a, *b, *c};
}

TEST(Seam, ShiftsTheStraddlingVertexAndRestoresIt)
{
    struct Case { uint32_t wrap; float u[3], v[3]; float du[3], dv[3]; const char *why; };
    // Bit 29 turns on wrapping for u and bit 30 for v. In the first case 0.05 lies far from 0.9
    // and 0.95, so it is moved up by the range of 1 to 1.05. In the third only v is treated, and
    // 0.1 becomes 1.1.
    const Case cases[] = {
        {1u << 29, {0.9f, 0.95f, 0.05f}, {0, 0, 0}, {0.9f, 0.95f, 1.05f}, {0, 0, 0}, "u across the seam"},
        {0, {0.9f, 0.95f, 0.05f}, {0, 0, 0}, {0.9f, 0.95f, 0.05f}, {0, 0, 0}, "wrapping off"},
        {1u << 30, {0.9f, 0.95f, 0.05f}, {0.1f, 0.95f, 0.9f}, {0.9f, 0.95f, 0.05f}, {1.1f, 0.95f, 0.9f},
         "only v wraps"},
        {3u << 29, {0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f},
         "close coordinates stay"},
    };
    T_DISPLAY *display = _LimnerBase.display;
    _LimnerBase.display = nullptr;   // coordinate range 1
    const uint32_t wrap = _LimnerBase.wrapflags;
    for (const Case &c : cases) {
        _LimnerBase.wrapflags = c.wrap;
        T_TEX_VERTEX t[3] = {};
        for (int i = 0; i < 3; i++) {
            t[i].s = c.u[i];
            t[i].t = c.v[i];
        }
        // The corrected triangle is handed on through this pointer, so it must be set before the
        // call.
        wrap_triangle_func = Seen;
        DrawWrappedTriangle(&t[0], &t[1], &t[2]);
        ASSERT_EQ(seen.size(), 3u);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(seen[i].s, c.du[i]) << c.why << " #" << i;
            EXPECT_FLOAT_EQ(seen[i].t, c.dv[i]) << c.why << " #" << i;
            // The comparison is exact, so the old value must be kept and written back. Taking 1
            // off 1.05 again would not give the same float as 0.05.
            EXPECT_EQ(t[i].s, c.u[i]) << "restored: " << c.why;
            EXPECT_EQ(t[i].t, c.v[i]) << "restored: " << c.why;
        }
    }
    _LimnerBase.wrapflags = wrap;
    _LimnerBase.display = display;
}

}  // namespace
