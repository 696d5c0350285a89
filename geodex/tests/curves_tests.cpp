// Bezier paths: weights, building, sampling, user-point edits and the one-shot curve;
// planes against points and spheres.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "geodex/geodex.h"

namespace {

// Compares component by component; a tol of 0 asks for equal values. A failure is reported at
// these lines rather than at the caller's, so the why text is what tells the checks apart.
void ExpectVec(const fvector &a, const fvector &b, float tol, const char *why)
{
    EXPECT_NEAR(a.x, b.x, tol) << why;
    EXPECT_NEAR(a.y, b.y, tol) << why;
    EXPECT_NEAR(a.z, b.z, tol) << why;
}

// The cubic through four control points, straight from the Bernstein form.
fvector Cubic(const fvector p[4], float t)
{
    // Worked out here instead of through BezierWeights, so that the sampling tests have a
    // reference of their own.
    const float u = 1 - t;
    const float w[4] = {u * u * u, 3 * t * u * u, 3 * t * t * u, t * t * t};
    fvector r = {0, 0, 0};
    for (int i = 0; i < 4; i++) {
        r.x += w[i] * p[i].x;
        r.y += w[i] * p[i].y;
        r.z += w[i] * p[i].z;
    }
    return r;
}

// Looks up segment j, counted from 0, in the curve's list. The cast relies on the list node being
// the start of its T_BEZIER.
const T_BEZIER *Segment(PolyBezierCurve &c, int j)
{
    return reinterpret_cast<const T_BEZIER *>(StepListEntries(&c.list, uint32_t(j)));
}

}  // namespace

TEST(Bezier, Weights)
{
    struct Case { float t; float w[4]; };
    // Each t and weight here is a binary fraction, so the expected values carry no rounding of
    // their own.
    const Case cases[] = {
        {0.0f, {1, 0, 0, 0}},
        {1.0f, {0, 0, 0, 1}},
        {0.5f, {0.125f, 0.375f, 0.375f, 0.125f}},
        {0.25f, {27 / 64.0f, 27 / 64.0f, 9 / 64.0f, 1 / 64.0f}},
    };
    for (const Case &c : cases) {
        float w[4];
        BezierWeights(w, c.t);
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(w[i], c.w[i]) << "t " << c.t << " weight " << i;
        }
    }
}

TEST(Bezier, BuildAndRenderTwoSegments)
{
    // A0, G0, G1, A1, then (G, A) for the second segment
    fvector pts[6] = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {6, 3, 0}, {9, 9, 0}, {12, 6, 0}};
    PolyBezierCurve c;
    InitPolyBezierCurve(&c);
    // MakePolyBezier gets no count argument, so the curve must hold it beforehand. The first
    // segment uses four points and each further one two: 4 + 2 = 6 for two segments.
    c.n_segments = 2;
    MakePolyBezier(pts, &c);
    ASSERT_EQ(CountListEntries(&c.list), 2u);
    const T_BEZIER *s0 = Segment(c, 0), *s1 = Segment(c, 1);
    EXPECT_STREQ(s0->node.name, "Bezier");
    ExpectVec(s0->p[1], {1, 0, 0}, 1e-5f, "P1 = (2 A0 + G0) / 3");
    ExpectVec(s0->p[2], {5, 3, 0}, 1e-5f, "P2 = (2 A1 + G1) / 3");
    ExpectVec(s1->p[0], s0->p[3], 0, "continues at the end");
    // The joint is (6, 3) and the previous P2 is (5, 3), so the mirror is 2 * (6, 3) - (5, 3) =
    // (7, 3). This keeps the direction and speed of the path equal on both sides of the joint.
    ExpectVec(s1->p[1], {7, 3, 0}, 1e-5f, "mirror of the last P2 about the joint");
    ExpectVec(s1->p[2], {11, 7, 0}, 1e-5f, "P2 = (2 A + G) / 3");

    CurveRender r = {};
    r.n_render = 8;
    // One element more than n_render: the ninth holds a marker that shows any write past the end.
    std::vector<T_VERTICE> render(9);
    render[8].pos = {-1, -1, -1};
    r.render = render.data();
    RenderBCCurve(&c, &r);
    for (int i = 0; i < 8; i++) {
        // Eight samples over two segments make four each, at t = 0, 0.25, 0.5 and 0.75. The end of
        // the path at t = 1 is therefore not among them.
        const T_BEZIER *s = i < 4 ? s0 : s1;
        ExpectVec(render[i].pos, Cubic(s->p, float(i % 4) / 4), 1e-4f, "sample");
    }
    ExpectVec(render[7].pos, Cubic(s1->p, 0.75f), 1e-4f, "the last is segment 1 at 0.75");
    ExpectVec(render[8].pos, {-1, -1, -1}, 0, "nothing past the render points");

    // a count that is not a multiple of the segments stays inside the array
    r.n_render = 7;
    // Index 7 is now the first one past the count; rounding 3.5 steps up to 4 per segment would
    // overwrite it.
    render[7].pos = {-2, -2, -2};
    RenderBCCurve(&c, &r);
    ExpectVec(render[7].pos, {-2, -2, -2}, 0, "3.5 steps per segment");

    fvector out = {5, 5, 5};
    // Segments count from 0, so 2 is the first index out of range for a curve of two.
    EvalBezierSegment(2, &c, 0.5f, &out);
    ExpectVec(out, {5, 5, 5}, 0, "segment out of range leaves out");
    KillPolyBezierCurve(&c);
    EXPECT_EQ(c.n_segments, 0u);
    EXPECT_TRUE(IsListEmpty(&c.list));
}

TEST(Bezier, UserPointEdits)
{
    fvector pts[6] = {{0, 0, 0}, {1, 0, 0}, {4, 1, 0}, {5, 0, 0}, {9, 1, 0}, {10, 0, 0}};
    PolyBezierCurve c;
    CurveRender r;
    // The six points are three (handle, anchor) pairs. They give two segments of 4 steps, hence 8
    // render points, and three user groups of anchor and two handles, hence 9 user points.
    ASSERT_TRUE(InitBCRender(pts, 6, 4, &c, &r));
    EXPECT_EQ(r.flags, CURVE_HANDLES_FOLLOW);
    EXPECT_EQ(c.n_segments, 2u);
    EXPECT_EQ(r.n_render, 8u);
    ASSERT_EQ(r.n_user, 9u);
    T_VERTICE *u = r.user;
    ExpectVec(u[0].pos, pts[1], 0, "group 0 anchor");
    // Group 0 keeps its given handle in the last slot and the mirror in the middle one; group 1
    // has them the other way round.
    ExpectVec(u[2].pos, pts[0], 0, "group 0 handle");
    ExpectVec(u[1].pos, {2, 0, 0}, 0, "its mirror, made by the zero move");
    ExpectVec(u[3].pos, pts[3], 0, "group 1 anchor");
    ExpectVec(u[4].pos, pts[2], 0, "group 1 handle");
    // The anchor is (5, 0) and the given handle (4, 1), so the mirror is 2 * (5, 0) - (4, 1) = (6,
    // -1).
    ExpectVec(u[5].pos, {6, -1, 0}, 0, "mirrored handle");
    ExpectVec(Segment(c, 0)->p[0], u[0].pos, 0, "the path starts at the first anchor");
    ExpectVec(Segment(c, 1)->p[3], u[6].pos, 0, "and ends at the last");

    fvector d = {0, 2, 0};
    MoveUserPoint(&r, &u[3], &d);
    ExpectVec(u[3].pos, {5, 2, 0}, 0, "anchor moved");
    ExpectVec(u[4].pos, {4, 3, 0}, 0, "its handles follow");
    ExpectVec(u[5].pos, {6, 1, 0}, 0, "by the same amount");

    fvector h = {-1, 0, 0};
    MoveUserPoint(&r, &u[4], &h);
    // Handle 1 goes from (4, 3) to (3, 3); about the anchor (5, 2) that mirrors to (7, 1).
    ExpectVec(u[5].pos, {7, 1, 0}, 0, "moving handle 1 mirrors handle 2 about the anchor");
    MoveUserPoint(&r, &u[5], &h);
    ExpectVec(u[4].pos, {4, 3, 0}, 0, "moving handle 2 mirrors handle 1");

    // The moves above edit user points; the segments and samples are brought into line with them
    // by this call.
    ReinitBCRender(&c, &r);
    ExpectVec(Segment(c, 0)->p[3], {5, 2, 0}, 0, "the rebuilt path runs through the moved anchor");
    // With 4 steps per segment, sample 4 is segment 1 at t = 0, which is the joint.
    ExpectVec(r.render[4].pos, {5, 2, 0}, 1e-5f, "and is sampled again");

    r.flags = CURVE_FREE_POINTS;
    MoveUserPoint(&r, &u[3], &d);
    ExpectVec(u[4].pos, {4, 3, 0}, 0, "free points move alone");
    r.flags = 0;
    MoveUserPoint(&r, &u[3], &d);
    ExpectVec(u[3].pos, {5, 4, 0}, 0, "no flag: nothing moves");
    KillCurveRender(&r);
    KillPolyBezierCurve(&c);
}

TEST(Bezier, CreateCurveFillsExactlyItsOutput)
{
    const uint32_t steps = 5;
    fvector pts[3] = {{0, 0, 0}, {10, 0, 0}, {20, 5, 0}};
    fvector dirs[3] = {{3, 0, 0}, {0, 4, 0}, {2, 0, 0}};
    // The element after the 3 x steps results is a marker for writes past the end.
    std::vector<fvector> out(3 * steps + 1, fvector{-9, -9, -9});
    ASSERT_TRUE(CreateBezierCurve(pts, dirs, 3, steps, out.data()));
    // anchors sit at point + unit direction
    ExpectVec(out[0], {1, 0, 0}, 1e-5f, "starts at the first anchor");
    ExpectVec(out[steps], {10, 1, 0}, 1e-5f, "second segment starts at the second anchor");
    // Three anchors make two segments, so only 2 x 5 = 10 of the 15 outputs are samples; indices
    // 10 to 14 repeat the end of the path.
    for (uint32_t i = 2 * steps; i < 3 * steps; i++) {
        ExpectVec(out[i], {21, 5, 0}, 1e-5f, "the unsampled tail holds the path's end");
    }
    ExpectVec(out[3 * steps], {-9, -9, -9}, 0, "nothing written past n x steps");
}

TEST(Bezier, SmallInputsAreDefined)
{
    fvector p = {1, 2, 3}, dir = {0, 0, 1};
    std::vector<fvector> out(5, fvector{-9, -9, -9});
    ASSERT_TRUE(CreateBezierCurve(&p, &dir, 1, 4, out.data()));
    for (int i = 0; i < 4; i++) {
        // The direction (0, 0, 1) is not added here, unlike the anchors of a longer curve.
        ExpectVec(out[i], p, 0, "one point: the point");
    }
    ExpectVec(out[4], {-9, -9, -9}, 0, "no more than n x steps");
    EXPECT_TRUE(CreateBezierCurve(&p, &dir, 0, 4, out.data()));
    fvector two[2] = {{0, 0, 0}, {1, 0, 0}}, dirs[2] = {{1, 0, 0}, {1, 0, 0}};
    EXPECT_TRUE(CreateBezierCurve(two, dirs, 2, 0, out.data())) << "no steps";

    PolyBezierCurve c;
    CurveRender r;
    // Two points are a single handle and anchor pair. Init still succeeds, and the render and
    // reinit calls below must cope with zero segments.
    ASSERT_TRUE(InitBCRender(two, 2, 8, &c, &r)) << "two points make no segment";
    EXPECT_EQ(c.n_segments, 0u);
    EXPECT_EQ(r.n_render, 0u);
    RenderBCCurve(&c, &r);
    ReinitBCRender(&c, &r);
    KillCurveRender(&r);

    fvector five[5] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}, {99, 99, 99}};
    ASSERT_TRUE(InitBCRender(five, 5, 2, &c, &r)) << "an odd point is left over";
    EXPECT_EQ(c.n_segments, 1u);
    // Four of the five points form two pairs, and each pair becomes a group of three user points.
    EXPECT_EQ(r.n_user, 6u);
    KillCurveRender(&r);
    KillPolyBezierCurve(&c);

    PolyBezierCurve empty;
    InitPolyBezierCurve(&empty);
    fvector a = {1, 1, 1};
    // A new segment starts from the end of the one before it, which an empty curve does not have,
    // so null comes back.
    EXPECT_EQ(AddBezierSegment(&empty, &a, &a), nullptr) << "nothing to continue";
}

TEST(Plane, PointsAndSpheres)
{
    float plane[4];
    fvector a = {0, 0, 2}, b = {3, 0, 2}, c = {0, 4, 2};
    // The edges (3, 0, 0) and (0, 4, 0) have the cross product (0, 0, 12). Its length 12 is
    // returned, and the plane gets the unit normal and offset -2.
    EXPECT_FLOAT_EQ(CalcPlaneFrom3Points(plane, &a, &b, &c), 12.0f);
    EXPECT_FLOAT_EQ(plane[2], 1.0f);
    EXPECT_FLOAT_EQ(plane[3], -2.0f);
    fvector p = {5, 5, 7};
    EXPECT_FLOAT_EQ(PlaneDistance(plane, &p), 5.0f);

    fvector line[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    // Points on one line have a zero cross product; the returned 0 is how a caller can tell that
    // there is no plane.
    EXPECT_EQ(CalcPlaneFrom3Points(plane, &line[0], &line[1], &line[2]), 0.0f);
    EXPECT_EQ(plane[0], 0.0f);

    fvector n = {0, 2, 0}, at = {0, 3, 0};
    CalcPlaneFromNormal(plane, &n, &at);
    EXPECT_EQ(plane[1], 2.0f) << "the normal is taken as it is";
    EXPECT_EQ(plane[3], -6.0f);
    struct Case { float y, radius; bool behind; const char *why; };
    const Case cases[] = {
        {1.0f, 1.0f, true, "distance -4, radius 1"},
        {1.0f, 4.0f, false, "touching from behind: distance exactly -radius"},
        {1.0f, 5.0f, false, "crossing the plane"},
        {9.0f, 1.0f, false, "in front"},
    };
    // The normal has length 2, so a centre at y = 1 gives 2 * 1 - 6 = -4. Behind means strictly
    // below -radius, which is why radius 4 does not count.
    for (const Case &k : cases) {
        fvector centre = {0, k.y, 0};
        EXPECT_EQ(IsSphereBehindPlane(plane, &centre, k.radius), k.behind) << k.why;
    }
}
