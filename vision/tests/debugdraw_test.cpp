// Debug primitives: what each queues in the rendering layer's 3D line and triangle
// buffers, and where.
#include <cmath>
#include <vector>
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// The primitives go into global buffers that later calls add to, so the cases count or copy what
// is queued and flush before the next count that has to start at 0.
class DebugDrawTest : public VisionSceneTest {
protected:
    void SetUp() override
    {
        VisionSceneTest::SetUp();
        // Comes after the base set-up, so that whatever is queued by then doesn't enter the
        // counts.
        Empty();
    }
    static void Empty()
    {
        Flush3DDrawBuffers();
    }
    // The table counts vertices, two for a line.
    static uint32_t Lines() { return _DrawBuffers.lines3d.used / 2; }
    // Adds both tables, because opaque triangles are queued in one and those with half alpha in
    // the other.
    static uint32_t Triangles()
    {
        return (_DrawBuffers.triangles3d.used + _DrawBuffers.translucenttriangles3d.used) / 3;
    }
    // Returns a copy, which stays readable when the table is flushed or grows.
    static std::vector<T_3D_VERTEX> Vertices(const T_TABLE &t)
    {
        const auto *v = reinterpret_cast<const T_3D_VERTEX *>(t.data);
        return std::vector<T_3D_VERTEX>(v, v + t.used);
    }
};

TEST_F(DebugDrawTest, LinesAndBoxesQueueTheirEdges)
{
    fvector lo = {-1, -1, -1}, hi = {1, 2, 3}, p = {1, 1, 1}, q = {5, 1, 1}, r = {1, 5, 1};
    struct Case { uint32_t mode; uint32_t lines; const char *why; };
    // A box has 12 edges; corner lines draw two pieces of each, which makes 24.
    const Case cases[] = {
        {0, 12, "a box in full lines"},
        {1, 24, "a box in corner lines: two a side"},
        {2, 12, "any other mode: full lines"},
    };
    for (const Case &c : cases) {
        DrawDebugBox(&lo, &hi, 0xFFFFFFFF, c.mode);
        EXPECT_EQ(Lines(), c.lines) << c.why;
        Empty();
    }
    DrawDebugCornerLine(&p, &q, 0xFFFF0000);
    const std::vector<T_3D_VERTEX> quarters = Vertices(_DrawBuffers.lines3d);
    ASSERT_EQ(quarters.size(), 4u);
    // The line runs from x 1 to 5, so a quarter is 1 long: the pieces are 1 to 2 and 4 to 5.
    EXPECT_FLOAT_EQ(quarters[1].x, 2.0f) << "a to a quarter of the way";
    EXPECT_FLOAT_EQ(quarters[2].x, 4.0f) << "the last quarter to b";
    EXPECT_EQ(quarters[0].colour, 0xFFFF0000u);
    Empty();
    DrawDebugTriangle(&p, &q, &r, 0xFFFFFFFF);
    EXPECT_EQ(Lines(), 3u);
    DrawDebugCross(&p, 0xFFFFFFFF, 0.5f);
    // No flush since the triangle, so its 3 lines are still counted with the cross's 3.
    EXPECT_EQ(Lines(), 6u);
    FMATRIX moved = Placement(0.0f, 10.0f, 0.0f, 0.0f);
    DrawDebugMatrixCross(&moved, &p, 0xFFFFFFFF, 0.5f);
    // The 6 lines before it fill vertices 0 to 11, so 12 is the matrix cross's first end: 1 - 0.5,
    // moved by 10.
    EXPECT_FLOAT_EQ(Vertices(_DrawBuffers.lines3d)[12].x, 10.5f) << "end points through the matrix";
    Empty();
    EXPECT_EQ(Lines(), 0u) << "the flush empties the buffers";
}

TEST_F(DebugDrawTest, ASphereOfMeridiansAndParallels)
{
    fvector centre = {1.0f, 2.0f, 3.0f};
    DrawDebugSphere(nullptr, &centre, 2.0f, 0xFF00FF00);
    // 8 meridians of 50 steps and 7 parallels of 100.
    EXPECT_EQ(Lines(), 8u * 50u + 7u * 100u);
    for (const T_3D_VERTEX &v : Vertices(_DrawBuffers.lines3d)) {
        // Taking the centre away leaves the distance from it, which has to be the radius at both
        // ends of each line.
        const fvector d = {v.x - 1.0f, v.y - 2.0f, v.z - 3.0f};
        ASSERT_NEAR(std::sqrt(FVectorDot(d, d)), 2.0f, 1e-4f);
    }
}

TEST_F(DebugDrawTest, ArrowsAndVectors)
{
    fvector at = {0, 0, 0}, along = {3, 0, 0}, up = {0, 0, 1}, vertical = {0, 0, 4};
    struct Case { uint32_t segments; uint32_t triangles; const char *why; };
    // 64 triangles at 8 segments are 2 x 4 profile steps x 8; with the least number of 2 segments
    // that gives 16.
    const Case cases[] = {
        {0, 16, "no segments draws with 2"},
        {1, 16, "one segment draws with 2"},
        {8, 64, "two triangles per profile step and segment"},
    };
    for (const Case &c : cases) {
        DrawDebugArrow(&at, &along, &up, 0xFFFFFFFF, 0.5f, c.segments);
        EXPECT_EQ(Triangles(), c.triangles) << c.why;
        Empty();
    }
    // Straight up: x becomes the up reference, so the arrow has a width.
    DrawDebugVector(&at, &vertical, 0xFFFFFFFF, 0.5f, 4);
    float widest = 0.0f, tip = 0.0f;
    for (const T_3D_VERTEX &v : Vertices(_DrawBuffers.triangles3d)) {
        // The arrow lies on the z axis, so the distance from it in x and y is the arrow's half
        // thickness at that vertex.
        widest = std::fmax(widest, std::sqrt(v.x * v.x + v.y * v.y));
        tip = std::fmax(tip, v.z);
    }
    EXPECT_NEAR(widest, 0.5f, 1e-4f) << "the head is one width across";
    EXPECT_NEAR(tip, 4.0f, 1e-4f);
}

TEST_F(DebugDrawTest, ObjectShapesSkipCamerasAndLights)
{
    const FMATRIX at = Placement(0.0f, 5.0f, 0.0f, 0.0f);
    t_object *object = NewMeshObject(scene, &scene->root, "Box", kCube, 8, &at);
    ASSERT_NE(object, nullptr);
    // Both the sphere and the frame below are sized by the radius, so the bounds must be
    // calculated first.
    CalcObjectBoundingBox(object);
    T_3D_CONTEXT *camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
    T_LIGHT *light = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Lamp", nullptr, 0));
    // Cameras and lights are passed as if they were objects, so the function has to tell the kinds
    // apart before it uses fields that only objects have.
    DrawDebugObjectSphere(reinterpret_cast<t_object *>(camera), 0xFFFFFFFF);
    DrawDebugObjectSphere(reinterpret_cast<t_object *>(light), 0xFFFFFFFF);
    EXPECT_EQ(Lines(), 0u);
    DrawDebugObjectSphere(object, 0xFFFFFFFF);
    ASSERT_EQ(Lines(), 8u * 50u + 7u * 100u);
    const T_3D_VERTEX first = Vertices(_DrawBuffers.lines3d)[0];
    EXPECT_NEAR(first.x, 5.0f, 1e-4f) << "in the object's world matrix";
    // The first vertex queued is the sphere's lowest point, on its axis.
    EXPECT_NEAR(first.z, -object->radius, 1e-4f);
    Empty();
    // The frame: three axes of 1.5 radii, red, green and blue at half alpha.
    DrawDebugObjectFrame(object, 0);
    const std::vector<T_3D_VERTEX> axes = Vertices(_DrawBuffers.translucenttriangles3d);
    // Three arrows of 64 triangles are 576 vertices, so the colours are sampled at 0, 192 and 384,
    // where each arrow starts.
    ASSERT_EQ(axes.size(), 3u * 64u * 3u);
    EXPECT_EQ(axes[0].colour, 0x80FF0000u);
    EXPECT_EQ(axes[64 * 3].colour, 0x8000FF00u);
    EXPECT_EQ(axes[128 * 3].colour, 0x800000FFu);
    float reach = 0.0f;
    // Only the first arrow, the red one along x, is measured; it starts at the object's place, x
    // 5.
    for (uint32_t i = 0; i < 64 * 3; i++) {
        reach = std::fmax(reach, axes[i].x);
    }
    EXPECT_NEAR(reach, 5.0f + 1.5f * object->radius, 1e-3f);
}

}  // namespace
