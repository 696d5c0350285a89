// The 3D line cut at the near plane: both ends in front, one behind, both behind.
#include <gtest/gtest.h>

#include <cmath>

#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Sends pairs of points given in camera space through the near-plane clip and compares the two
// output vertices with a direct projection of the expected points. At projects through whichever
// context is active, so SetUp has to make and activate the camera before a test builds a vertex. A
// second table sends lines through the drawing call instead and counts the draws that reach the
// device.
class NearClipTest : public VisionSceneTest {
protected:
    T_3D_CONTEXT *camera = nullptr;
    void SetUp() override
    {
        // The base class goes first because the camera is created in the scene's list of contexts.
        VisionSceneTest::SetUp();
        // At the origin looking along +z, 640 x 480, near 0.3.
        camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(camera, nullptr);
        SetActive3DContext(camera, scene);
    }
    static T_VERTICE At(float x, float y, float z)
    {
        T_VERTICE v = {};
        v.pos = {x, y, z};
        VRotTransPers(&v);
        return v;
    }
};

TEST_F(NearClipTest, EndsInFrontStayAndAnEndBehindMovesToTheNearPlane)
{
    // moved is the index of the output vertex that the clip replaces, -1 for none; cut is read
    // just for that vertex. From z = 5 to z = -5 the plane at 0.3 lies 4.7 / 10 = 0.47 along, so x
    // = 2 x 0.47 = 0.94.
    struct Case { fvector a, b; bool drawn; fvector cut; int moved; const char *why; };
    const Case cases[] = {
        {{-1, 0, 5}, {1, 1, 10}, true, {0, 0, 0}, -1, "both in front: the projected ends"},
        {{0, 0, 5}, {2, 0, -5}, true, {0.94f, 0.0f, 0.3f}, 1, "the second behind: cut where z = near"},
        {{2, 1, -5}, {0, 1, 5}, true, {0.94f, 1.0f, 0.3f}, 0, "the first behind"},
        {{0, 0, -1}, {1, 1, -5}, false, {0, 0, 0}, -1, "both behind: nothing"},
        {{0, 0, 0}, {1, 0, 0}, false, {0, 0, 0}, -1, "both on the eye: depth 0, nothing"},
    };
    for (const Case &c : cases) {
        const T_VERTICE a = At(c.a.x, c.a.y, c.a.z), b = At(c.b.x, c.b.y, c.b.z);
        T_TEX_VERTEX out[2] = {};
        ASSERT_EQ(ClipLineAtNear(&a, &b, 0xFF00FF00, out), c.drawn) << c.why;
        if (!c.drawn) {
            continue;
        }
        EXPECT_EQ(out[0].colour, 0xFF00FF00u) << c.why;
        for (int k = 0; k < 2; k++) {
            if (k == c.moved) {
                const T_VERTICE want = At(c.cut.x, c.cut.y, c.cut.z);
                // A cut point with no positive rhw would make the comparisons below meaningless.
                ASSERT_GT(want.rhw, 0.0f) << c.why;
                EXPECT_NEAR(out[k].x, want.sx, 1e-3f * std::fabs(want.sx) + 0.05f) << c.why;
                EXPECT_NEAR(out[k].y, want.sy, 1e-3f * std::fabs(want.sy) + 0.05f) << c.why;
                EXPECT_NEAR(out[k].rhw, 1.0f / 0.3f, 1e-3f) << c.why;
                EXPECT_NEAR(out[k].z, 0.0f, 1e-3f) << c.why << ": depth 0 at the near plane";
            } else {
                const T_VERTICE &v = k == 0 ? a : b;
                EXPECT_NEAR(out[k].x, v.sx, 0.05f) << c.why;
                EXPECT_NEAR(out[k].y, v.sy, 0.05f) << c.why;
                EXPECT_NEAR(out[k].rhw, v.rhw, 1e-5f) << c.why;
                EXPECT_NEAR(out[k].z, v.cam.z * v.rhw, 1e-4f) << c.why;
            }
        }
    }
    // Through the line drawing: a line cut at the near plane is drawn, one behind the eye
    // queues nothing.
    struct Drawn { fvector a, b; uint32_t draws; const char *why; };
    const Drawn drawn[] = {
        {{0, 0, 5}, {2, 0, -5}, 1, "cut at the near plane: drawn"},
        {{0, 0, -1}, {1, 1, -5}, 0, "behind the eye: nothing"},
    };
    for (const Drawn &d : drawn) {
        const T_VERTICE a = At(d.a.x, d.a.y, d.a.z), b = At(d.b.x, d.b.y, d.b.z);
        Dev()->ClearLog();
        ASSERT_EQ(BeginScene(), 1);
        DrawLineWithNearClip(&a, &b);
        // Lines are queued, so the buffers are flushed before the draws are counted.
        Flush3DDrawBuffers();
        EndScene();
        EXPECT_EQ(CountDraws(), d.draws) << d.why;
    }
}

}  // namespace
