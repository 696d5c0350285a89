// Picking: the screen barycentric weights, the scan of one object in triangle and vertex
// modes, a scene without collision objects, and a pick on a rendered viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "limner/tests/golden_fixture.h"
#include "vision/viewport.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// The test calls ScreenBarycentric directly with plain screen coordinates, so it needs no scene or
// camera. out[0] is the weight of the second corner, out[1] that of the third, and the first
// corner has the rest, 1 - s - t.
TEST(ScreenBarycentric, WeightsAndTheDeterminant)
{
    // The edges from the first corner are (20, 0) and (0, 40), so s = (x - 10) / 20 and t = (y -
    // 10) / 40. The point (15, 20) gives 5 / 20 = 0.25 and 10 / 40 = 0.25.
    const float corners[3][2] = {{10, 10}, {30, 10}, {10, 50}};
    struct Case { float x, y, s, t; const char *why; };
    const Case cases[] = {
        {10, 10, 0, 0, "the first corner"},
        {30, 10, 1, 0, "the second"},
        {10, 50, 0, 1, "the third"},
        {20, 30, 0.5f, 0.5f, "the middle of the far edge: s + t = 1"},
        {15, 20, 0.25f, 0.25f, "inside"},
    };
    for (const Case &c : cases) {
        const float point[2] = {c.x, c.y};
        float out[2];
        // The return value is the determinant of the two edges, 20 * 40 - 0 * 0 = 800. It depends
        // on the corners alone, so it is the same for every case, and the weights come out already
        // divided by it.
        EXPECT_FLOAT_EQ(ScreenBarycentric(point, corners, out), 800.0f) << c.why;
        EXPECT_FLOAT_EQ(out[0], c.s) << c.why;
        EXPECT_FLOAT_EQ(out[1], c.t) << c.why;
    }
    // Exchanging the second and third corners turns the determinant into 0 * 0 - 40 * 20 = -800.
    // Its sign is what tells a front face from a back face in the triangle scan tested below.
    const float flipped[3][2] = {{10, 10}, {10, 50}, {30, 10}};
    const float point[2] = {15, 20};
    float out[2];
    EXPECT_LT(ScreenBarycentric(point, flipped, out), 0.0f) << "the other winding";
}

class PickingTest : public VisionSceneTest {
protected:
    T_3D_CONTEXT *camera = nullptr;

    void SetUp() override
    {
        // The base must run first, because the camera is created in the context list of the scene
        // it makes.
        VisionSceneTest::SetUp();
        // At the origin looking along +z, 640 x 480, 45 degrees.
        camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(camera, nullptr);
        // Screen and Pick take no camera argument, so both depend on the context made active here.
        SetActive3DContext(camera, scene);
    }
    // One indexed table of triangles (three corners each) with a material.
    t_object *Mesh(const char *name, const std::vector<fvector> &points, T_MATERIAL *material,
                   const std::vector<float> &uvs = {})
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        t_object *object = CreateChildObject(&scene->root, name, &init);
        std::vector<uint16_t> faces, groupfaces;
        // A face record is four words, three corner indexes and a zero. Corners are not shared
        // between triangles: triangle 1 uses points 3, 4 and 5. The number of points should be a
        // multiple of three, since leftover points get no face.
        for (uint16_t f = 0; f < points.size() / 3; f++) {
            faces.insert(faces.end(), {uint16_t(3 * f), uint16_t(3 * f + 1), uint16_t(3 * f + 2), 0});
            groupfaces.push_back(f);
        }
        // The group and the mesh only borrow the vectors of this function and its caller, so these
        // pointers are good for the build call and no longer.
        const T_MESH_GROUP group = {material, uint32_t(groupfaces.size()), groupfaces.data()};
        T_OBJECT_MESH mesh = {};
        // Bit 0x10 of the mode is set exactly when there are texture coordinates, so it agrees
        // with the uvs pointer below.
        mesh.mode = uvs.empty() ? 0x140000 : 0x140010;
        mesh.vertexcount = uint32_t(points.size());
        mesh.positions = points.data();
        mesh.facecount = uint32_t(groupfaces.size());
        mesh.faces = faces.data();
        mesh.uvs = uvs.empty() ? nullptr : uvs.data();
        mesh.groupcount = 1;
        mesh.groups = &group;
        // An ASSERT cannot be used in a function that returns a value, so a failed build marks the
        // test as failed and the object is still returned.
        EXPECT_TRUE(BuildObjectVertexTables(scene, object, &mesh));
        return object;
    }
    T_MATERIAL *Material(const char *name, bool onesided)
    {
        auto *m = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, name, nullptr, 0));
        // The whole mode is overwritten. Bit 0x100 makes the material one-sided, and with 0 the
        // pick accepts both windings.
        m->mode = onesided ? 0x100 : 0;
        return m;
    }
    static fvector Screen(const fvector &p)
    {
        T_VERTICE v = {};
        v.pos = p;
        VRotTransPers(&v);
        // The third value is 1 / rhw, which turns the reciprocal depth of the projection back into
        // a depth.
        return {v.sx, v.sy, 1.0f / v.rhw};
    }
    // The point is cut to whole pixels, toward zero, before the pick. Tests that compare positions
    // must therefore use the truncated point, not the one they passed in.
    T_COLSCAN_INFO Pick(float x, float y, int32_t mode = COLSCAN_TRIANGLES)
    {
        T_COLSCAN_INFO info = {};
        info.x = int16_t(x);
        info.y = int16_t(y);
        info.mode = mode;
        // This is a squared distance, so the radius for vertex mode is 5 pixels.
        info.radius2 = 25.0f;
        info.object = reinterpret_cast<t_object *>(1);   // cleared by the pick
        const bool hit = GetObjectUnderPoint(scene, &info);
        // The result and the object must tell the same story. Since the object starts as a
        // non-null dummy, this also fails if a miss leaves the field unwritten.
        EXPECT_EQ(hit, info.object != nullptr);
        return info;
    }
};

TEST_F(PickingTest, AnEmptySceneHitsNothing)
{
    const T_COLSCAN_INFO info = Pick(320, 240);
    EXPECT_EQ(info.object, nullptr);
    EXPECT_EQ(info.table, nullptr);
    EXPECT_EQ(info.triangle, nullptr);
    EXPECT_EQ(info.vertex, nullptr);
    // Pick hands over a zeroed record, so this value can only have been set by the pick itself, as
    // the limit it starts from.
    EXPECT_EQ(info.depth, PICK_DISTANCE);
}

TEST_F(PickingTest, TrianglesByFacingAndEdges)
{
    // A projection that puts x and y on the screen as they are, for exact edges.
    FMatMakeIdentity(&total_mat);
    // Each object is scanned directly in this test, without GetObjectUnderPoint, so the projection
    // values are written by hand after SetUp has activated its camera.
    gtecam_scalex = gtecam_scaley = 1.0f;
    geom_offsetx = geom_offsety = 0.0f;
    const fvector a0 = {10, 10, 5}, a1 = {10, 50, 5}, a2 = {30, 10, 5};   // determinant -800: facing
    T_MATERIAL *one = Material("OneSided", true);
    T_MATERIAL *two = Material("TwoSided", false);
    struct Case {
        std::vector<fvector> corners;
        T_MATERIAL *material;
        int16_t x, y;
        bool hit;
        const char *why;
    };
    // With a1 as second corner, s = (y - 10) / 40 and t = (x - 10) / 20. So (16, 20) gives 0.25
    // and 0.3, inside; (20, 30) gives 0.5 + 0.5 = 1, still a hit; (21, 30) gives 0.5 + 0.55 =
    // 1.05, a miss; and (9, 30) gives t = -0.05, a miss. Exchanging a1 and a2 makes the
    // determinant +800, which only the two-sided material accepts.
    const Case cases[] = {
        {{a0, a1, a2}, one, 16, 20, true, "facing the viewer, one-sided"},
        {{a0, a2, a1}, one, 16, 20, false, "a back face of a one-sided material"},
        {{a0, a2, a1}, two, 16, 20, true, "a back face of a two-sided material"},
        {{a0, a1, a2}, one, 10, 30, true, "on an edge: t = 0"},
        {{a0, a1, a2}, one, 20, 10, true, "on an edge: s = 0"},
        {{a0, a1, a2}, one, 20, 30, true, "on the far edge: s + t = 1"},
        {{a0, a1, a2}, one, 10, 10, true, "on a corner"},
        {{a0, a1, a2}, one, 9, 30, false, "just outside an edge"},
        {{a0, a1, a2}, one, 21, 30, false, "just past the far edge"},
    };
    for (const Case &c : cases) {
        t_object *object = Mesh("Tri", c.corners, c.material);
        T_COLSCAN_INFO info = {};
        info.x = c.x;
        info.y = c.y;
        // The far limit is set by hand here, whereas Pick can leave it at zero because
        // GetObjectUnderPoint sets it.
        info.depth = PICK_DISTANCE;
        ScanObjectAtPoint(object, &info);
        EXPECT_EQ(info.object != nullptr, c.hit) << c.why;
        if (c.hit) {
            EXPECT_EQ(info.object, object) << c.why;
            EXPECT_EQ(info.table, reinterpret_cast<t_vt *>(object->vtlist->head)) << c.why;
            EXPECT_NE(info.triangle, nullptr) << c.why;
            EXPECT_EQ(info.index, 0u) << c.why;
            // The projection leaves x and y alone, so the hit must repeat the picked pixel
            // exactly.
            EXPECT_FLOAT_EQ(info.hit[0], float(c.x)) << c.why;
            EXPECT_FLOAT_EQ(info.hit[1], float(c.y)) << c.why;
            EXPECT_FLOAT_EQ(info.hit[2], 5.0f) << c.why << ": on the triangle's plane";
        }
        // The object goes at the end of its case, so one "Tri" at a time hangs under the root.
        RemoveResource(&object->resource.resource);
    }
}

TEST_F(PickingTest, DepthAndHitPointArePerspectiveCorrect)
{
    // A triangle leaning away: its far corner at 40.
    const std::vector<fvector> slope = {{-3, -3, 10}, {-3, 3, 10}, {3, -3, 40}};
    const std::vector<float> uvs = {0, 0, 0, 1, 1, 0};
    t_object *object = Mesh("Slope", slope, Material("Double", false), uvs);
    // Blending depth linearly on the screen would fail here. x / z runs from -0.3 at the first
    // corner to 0.075 at the third, and the target's -0.05 lies 2/3 of the way, which would give
    // depth 10 + 30 * 2/3 = 30. Blending 1 / z gives 0.1 - 0.075 * 2/3 = 0.05, the true depth of
    // 20.
    const fvector target = {-1.0f, -1.0f, 20.0f};   // on the triangle: s' = t' = 1/3
    const fvector onscreen = Screen(target);
    const T_COLSCAN_INFO info = Pick(std::trunc(onscreen.x), std::trunc(onscreen.y));
    ASSERT_EQ(info.object, object);
    const fvector hit = {info.hit[0], info.hit[1], info.hit[2]};
    // The picked pixel is the truncated one, so the hit lies near the target but not on it. It is
    // therefore projected back and compared with the pixel.
    const fvector back = Screen(hit);
    EXPECT_NEAR(back.x, std::trunc(onscreen.x), 0.01f) << "the hit projects onto the picked point";
    EXPECT_NEAR(back.y, std::trunc(onscreen.y), 0.01f);
    EXPECT_NEAR(info.depth, hit.z, 1e-3f) << "the depth is the hit's camera depth";
    // Only the third corner differs from the others in x, z and u, so the depth alone yields its
    // weight. At depth 20 that is 1/3, which puts x at -3 + 2 = -1 and u at 1/3.
    const float along = (hit.z - 10.0f) / 30.0f;               // t' from the depth
    EXPECT_NEAR(hit.x, -3.0f + 6.0f * along, 1e-3f) << "on the triangle";
    EXPECT_NEAR(info.u, along, 1e-3f) << "u follows the third corner's weight";
    // Nearer objects win: a second triangle in front takes the pick.
    t_object *front = Mesh("Front", {{-3, -3, 12}, {-3, 3, 12}, {3, -3, 12}}, Material("Near", false));
    // The depths compared are those at the pixel: 12 for the new triangle against about 20 for the
    // slope, although the slope's nearest corners are at 10.
    EXPECT_EQ(Pick(std::trunc(onscreen.x), std::trunc(onscreen.y)).object, front);
}

TEST_F(PickingTest, VertexModeTakesTheFirstVertexNearThePoint)
{
    t_object *object = Mesh("Points", {{-2, -2, 10}, {-2, 2, 10}, {2, -2, 10}}, Material("V", false));
    const fvector corner = Screen({-2, 2, 10});
    // After truncation the pixel is at most 2 away from the vertex on each axis, so the squared
    // distance is at most 8, under 25. The later offset of 6 stays more than 5 on each axis, over
    // 50 in all.
    T_COLSCAN_INFO info = Pick(corner.x + 2, corner.y + 2, COLSCAN_VERTICES);
    EXPECT_EQ(info.object, object);
    EXPECT_EQ(info.index, 1u);
    EXPECT_EQ(info.vertex, &object->vertices[1]);
    EXPECT_NEAR(info.depth, 10.0f, 1e-3f);
    info = Pick(corner.x + 6, corner.y + 6, COLSCAN_VERTICES);
    EXPECT_EQ(info.object, nullptr) << "outside the pick radius";
    // The flag mask leaves out objects without its bits.
    info = {};
    // The record is filled by hand because Pick has no argument for the mask. The pixel is right
    // at a vertex, so only the mask can cause the miss.
    info.x = int16_t(corner.x);
    info.y = int16_t(corner.y);
    info.mode = COLSCAN_VERTICES;
    info.radius2 = 25.0f;
    info.flagmask = OBJF_COLLISION_TYPE;
    EXPECT_FALSE(GetObjectUnderPoint(scene, &info));
}

// ---- on a rendered viewport ----------------------------------------------------------------

constexpr uint16_t kW = 96, kH = 72;

class PickingGlTest : public VisionSceneTest {
protected:
    T_VIEWPORT *viewport = nullptr;
    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        // The backend is chosen before the base SetUp, so that it is in force when the base builds
        // on it.
        backend = gpu::Backend::Gl;
        VisionSceneTest::SetUp();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a skip in SetUp. The scene is then still null and
        // there is nothing to take down. Otherwise the viewport goes before the scene it was made
        // for.
        if (scene != nullptr) {
            DelViewPort(viewport);
            VisionSceneTest::TearDown();
        }
    }
};

TEST_F(PickingGlTest, APointOverAnObjectPicksIt)
{
    _VisionBase.scene = scene;
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.matrix = Placement(0.5f, 1.0f, 0.0f, 0.0f);
    t_object *cube = CreateChildObject(&scene->root, "Cube", &init);
    // The cube's twelve faces, outward.
    const uint16_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<uint16_t> faces, groupfaces;
    // Each quad a, b, c, d becomes the triangles a, b, c and a, c, d. The first, 0 2 3 1, gives 0
    // 2 3 and 0 3 1.
    for (const auto &q : quads) {
        faces.insert(faces.end(), {q[0], q[1], q[2], 0, q[0], q[2], q[3], 0});
    }
    for (uint16_t f = 0; f < 12; f++) {
        groupfaces.push_back(f);
    }
    auto *material = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Solid", nullptr, 0));
    material->mode = 0;   // two-sided: the winding of the faces does not matter to the pick
    const T_MESH_GROUP group = {material, 12, groupfaces.data()};
    T_OBJECT_MESH mesh = {};
    mesh.mode = 0x140000;
    mesh.vertexcount = 8;
    mesh.positions = kCube;
    mesh.facecount = 12;
    mesh.faces = faces.data();
    mesh.groupcount = 1;
    mesh.groups = &group;
    ASSERT_TRUE(BuildObjectVertexTables(scene, cube, &mesh));
    CalcObjectBoundingBox(cube);
    CalcObjectBoundingBox(&scene->root);

    T_VIEWPORT_INIT vinit = {nullptr, scene, nullptr, nullptr, 0};
    viewport = NewViewPort(&vinit);
    ASSERT_NE(viewport, nullptr);
    const T_RPOS rect = {0, 0, int16_t(kW), int16_t(kH)};
    Set3DContextFromRpos(&rect, &viewport->context);
    viewport->context.camera.width = kW;
    viewport->context.camera.height = kH;
    viewport->config->clearcolour = 0xFF203040;
    viewport->config->target = {1.0f, 0.0f, 0.0f};
    viewport->config->pitch = -0.4f;
    viewport->config->yaw = 0.7f;
    viewport->config->distance = 7.0f;
    // The eye is worked out from the target, angles and distance, so these have to be filled in
    // first.
    CalcViewPortCamera(viewport);
    EXPECT_GT(viewport->position.z, viewport->config->target.z) << "the eye above the cube";
    ASSERT_EQ(BeginScene(), 1);
    RenderViewPort(viewport);
    EndScene();
    const std::vector<uint32_t> pixels = goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    // A pixel counts as drawn when its colour differs from the clear colour with the alpha byte
    // masked off, so the constant must follow clearcolour above.
    auto drawn = [&](int x, int y) { return (pixels[size_t(y) * kW + x] & 0xFFFFFF) != 0x203040; };

    uint32_t inside = 0, outside = 0;
    // The grid keeps two pixels from the border, so the four neighbours read below stay inside the
    // image.
    for (int y = 2; y < kH - 2; y += 5) {
        for (int x = 2; x < kW - 2; x += 5) {
            const bool all = drawn(x, y) && drawn(x - 1, y) && drawn(x + 1, y) && drawn(x, y - 1) && drawn(x, y + 1);
            const bool none = !drawn(x, y) && !drawn(x - 1, y) && !drawn(x + 1, y) && !drawn(x, y - 1) && !drawn(x, y + 1);
            if (!all && !none) {
                continue;   // an edge pixel: rasterisation and the scan may differ by a pixel
            }
            T_COLSCAN_INFO info = {};
            info.x = int16_t(x);
            info.y = int16_t(y);
            info.mode = COLSCAN_TRIANGLES;
            // The pick is given only the scene and the point, so it relies on the camera state
            // left by the render above.
            EXPECT_EQ(GetObjectUnderPoint(scene, &info), all) << x << ", " << y;
            if (!all) {
                outside++;
                continue;
            }
            inside++;
            ASSERT_EQ(info.object, cube) << x << ", " << y;
            // The hit in the cube's own frame lies on one of its faces.
            FMATRIX inverse;
            InvertAffineFMatrix(&cube->local, &inverse);
            fvector local;
            fvector world = {info.hit[0], info.hit[1], info.hit[2]};
            FMatrixTransformCoord(&local, &inverse, &world);
            // The cube's corners are at 1 and -1 in its own frame, so a point on a face has 1 as
            // its largest absolute coordinate, as (1, 0.3, -0.2) does. A point inside the cube
            // would give less.
            const float largest = std::fmax(std::fabs(local.x), std::fmax(std::fabs(local.y), std::fabs(local.z)));
            EXPECT_NEAR(largest, 1.0f, 1e-3f) << x << ", " << y << ": on the surface";
        }
    }
    // An empty or a completely covered image could agree with the pick everywhere and prove
    // little, so both kinds of pixel must turn up.
    EXPECT_GT(inside, 10u);
    EXPECT_GT(outside, 10u);
}

}  // namespace
