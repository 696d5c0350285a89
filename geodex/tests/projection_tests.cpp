// Projection of table vertices and screen vertices through the global state.
#include <gtest/gtest.h>

#include <cmath>
#include "geodex/geodex.h"

namespace {

// A camera at the origin looking down +Z, 90 degree field of view on a 640x480 screen.
class Projection : public testing::Test {
protected:
    // Runs before each test, because the projection reads globals and tests change them: the table
    // test leaves clip_mask at CLIP_NEAR, for instance. A 90 degree field gives a projection scale
    // of 1, so the expected screen positions need only the half sizes 320 and 240.
    void SetUp() override
    {
        FMatMakeIdentity(&view_mat);
        FMatMakePerspective(&proj_mat, 3.1415927f / 2, 1.0f, 1.0f, 101.0f);
        // The total matrix is a product of the other two, so it has to be composed after both are
        // set. A test that changed view_mat or proj_mat would have to compose it again.
        ComposeFMatrix(&proj_mat, &view_mat, &total_mat);
        gtecam_scalex = 320.0f;
        gtecam_scaley = 240.0f;
        SetGeomOffset(320, 240);
        near_z = 1.0f;
        clip_mask = 0;
    }
    static T_VERTICE Vertex(float x, float y, float z)
    {
        // Zeroing the record first means that transformed, rhw and the screen position can be
        // nonzero later only if the projection wrote them.
        T_VERTICE v = {};
        v.pos = {x, y, z};
        return v;
    }
};

}  // namespace

TEST_F(Projection, VertexInFrontProjects)
{
    T_VERTICE v = Vertex(2.0f, -1.0f, 4.0f);
    VRotTransPers(&v);
    EXPECT_EQ(v.transformed, 1);
    EXPECT_FLOAT_EQ(v.rhw, 0.25f);
    // With the identity view w is the depth 4, so sx is 2 x 0.25 x 320 + 320 = 480 and sy is -0.25
    // x 240 + 240 = 180.
    EXPECT_FLOAT_EQ(v.sx, 2.0f * 0.25f * 320.0f + 320.0f);
    EXPECT_FLOAT_EQ(v.sy, -1.0f * 0.25f * 240.0f + 240.0f);
    // The depth is kept before the division by w: 1.01 x 3 = 3.03.
    EXPECT_FLOAT_EQ(v.cam.z, 101.0f / 100.0f * (4.0f - 1.0f)) << "projected depth z Q - near Q";
}

TEST_F(Projection, NearTestAtAndBelowTheNearDistance)
{
    struct Case { float w; bool projected; const char *why; };
    // nextafter gives the largest float below 1, so the first two cases pin the comparison down to
    // the last bit: equality still projects.
    const Case cases[] = {
        {1.0f, true, "w equal to near_z projects"},
        {std::nextafter(1.0f, 0.0f), false, "just below keeps view space"},
        {-3.0f, false, "behind the camera"},
    };
    for (const Case &c : cases) {
        T_VERTICE v = {};
        v.cam = {2.0f, 3.0f, 0.5f};
        VPers(&v, c.w);
        if (c.projected) {
            EXPECT_FLOAT_EQ(v.rhw, 1.0f / c.w) << c.why;
            EXPECT_FLOAT_EQ(v.sx, 2.0f * 320.0f + 320.0f) << c.why;
            EXPECT_EQ(v.cam.z, 0.5f) << c.why << ": depth untouched";
        } else {
            EXPECT_EQ(v.rhw, 0.0f) << c.why;
            // A vertex that fails the near test is turned back into view space. Dividing by the
            // projection's scales undoes x and y, and w, which equals the view depth, replaces the
            // projected z.
            EXPECT_FLOAT_EQ(v.cam.x, 2.0f / proj_mat.m[0]) << c.why;
            EXPECT_FLOAT_EQ(v.cam.y, 3.0f / proj_mat.m[5]) << c.why;
            EXPECT_EQ(v.cam.z, c.w) << c.why;
            EXPECT_EQ(v.sx, 0.0f) << c.why << ": no screen position";
        }
    }
}

TEST_F(Projection, TableTestsTheNearPlaneOnlyWhenClipping)
{
    // The middle vertex lies at depth 0.5, in front of the near distance 1. Without the clip bit
    // it is divided like the others, giving 1 / 0.5 = 2.
    T_VERTICE table[3] = {Vertex(1, 1, 5), Vertex(1, 1, 0.5f), Vertex(-1, 2, 10)};
    VRotTransPersTable(table, 3);
    EXPECT_FLOAT_EQ(table[1].rhw, 2.0f) << "without near clipping 1/w is always taken";
    for (const T_VERTICE &v : table) {
        EXPECT_EQ(v.transformed, 1);
    }

    T_VERTICE clipped[3] = {Vertex(1, 1, 5), Vertex(1, 1, 0.5f), Vertex(-1, 2, 10)};
    clip_mask = CLIP_NEAR;
    VRotTransPersTable(clipped, 3);
    EXPECT_EQ(clipped[1].rhw, 0.0f);
    EXPECT_EQ(clipped[1].cam.z, 0.5f);
    for (int i : {0, 2}) {
        // These compare exactly and not within a tolerance, so the clipping and the plain path
        // have to do the same arithmetic for a vertex in front.
        EXPECT_EQ(clipped[i].rhw, table[i].rhw);
        EXPECT_EQ(clipped[i].sx, table[i].sx);
        EXPECT_EQ(clipped[i].sy, table[i].sy);
    }
}

TEST_F(Projection, ScreenVertexProjection)
{
    T_TEX_VERTEX t = {};
    t.x = 1.0f;
    t.y = -2.0f;
    // The last argument is the w to divide by, and x and y are replaced in place. With w = 2 the
    // vertex moves from (1, -2) to (480, 0).
    PersTexVertexUV2(&t, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(t.rhw, 0.5f);
    EXPECT_FLOAT_EQ(t.x, 320.0f * 0.5f + 320.0f);
    EXPECT_FLOAT_EQ(t.y, 240.0f * 0.5f * -2.0f + 240.0f);
    EXPECT_EQ(t.s, 0.25f);
    EXPECT_EQ(t.t2, 1.0f);
}

TEST_F(Projection, CornersGiveTheirProjectionOnlyInFront)
{
    T_VERTICE v = Vertex(2, 2, 4);
    VRotTransPers(&v);
    T_FACE_CORNER corner = {};
    corner.vertex = &v;
    corner.u = 0.1f;
    corner.v = 0.2f;
    corner.u2 = 0.3f;
    corner.v2 = 0.4f;

    T_TEX_VERTEX front = {};
    // A depth exactly equal to near_z counts as in front, so the corner's stored projection is
    // taken.
    front.z = near_z;
    VertToTexVertexUV2(&corner, &front);
    EXPECT_EQ(front.x, v.sx);
    EXPECT_EQ(front.rhw, v.rhw);
    EXPECT_EQ(front.s2, 0.3f);

    T_TEX_VERTEX behind = {};
    // The corner still points to a properly projected vertex, so a kept x shows that the decision
    // rests on the z of the output vertex and not on the corner's vertex.
    behind.z = 0.5f;
    behind.x = -7.0f;
    VertToTexVertexUV(&corner, &behind);
    EXPECT_EQ(behind.x, -7.0f) << "nearer than near_z keeps its own position";
    EXPECT_EQ(behind.s, 0.1f) << "the pairs are copied anyway";
    EXPECT_EQ(behind.t, 0.2f);
}

TEST_F(Projection, RotTransPersTexVertexBothSides)
{
    T_TEX_VERTEX src = {};
    src.x = 2.0f;
    src.y = 2.0f;
    src.z = 4.0f;
    src.s = 0.5f;
    src.t = 0.25f;
    // This is the last of the five words that start at s, so it shows whether the copy reaches its
    // full length.
    src.set1[2] = 1.0f;
    T_TEX_VERTEX dst = {};
    RotTransPersTexVertex(&src, &dst);
    EXPECT_FLOAT_EQ(dst.rhw, 0.25f);
    EXPECT_FLOAT_EQ(dst.x, 320.0f * 0.25f * 2.0f + 320.0f);
    EXPECT_EQ(dst.s, 0.5f);

    src.z = -4.0f;   // behind: w = -4
    T_TEX_VERTEX back = {};
    // The 9 is a marker: it survives only if the function leaves rhw alone when w is below the
    // near distance.
    back.rhw = 9.0f;
    RotTransPersTexVertex(&src, &back);
    EXPECT_EQ(back.rhw, 9.0f) << "no projection behind the camera";
    EXPECT_FLOAT_EQ(back.x, 2.0f) << "camera-space x left";
    EXPECT_EQ(back.t, 0.25f);
    EXPECT_EQ(back.set1[2], 1.0f) << "five words from the first pair are copied";

    // Source and target are the same vertex here, with z still at -4, so x has to come out as the
    // camera-space value again.
    RotTransPersTexVertex(&src, &src);
    EXPECT_FLOAT_EQ(src.x, 2.0f) << "in place";
}

TEST(ProjectionLayout, ScreenVertexMatchesTheClipperOffsets)
{
    // s starts at 28 and s2 at 48, which leaves exactly the five words in between. Moving a field
    // would make code that works with fixed offsets read the wrong values.
    EXPECT_EQ(offsetof(T_TEX_VERTEX, s), 28u);
    EXPECT_EQ(offsetof(T_TEX_VERTEX, s2), 48u);
    EXPECT_EQ(sizeof(T_TEX_VERTEX), 56u);
}
