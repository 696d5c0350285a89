// Viewports on the recording back-end: the default configuration, the copied context,
// the orbit camera, the selection centre, the three fits and the flat render.
#include <cmath>
#include "vision/internal.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Checks viewports made on a fresh scene over the recording back-end, where draw calls land in a
// log and no picture is compared. SetUp lets the base make the scene, then makes a viewport on it
// with an empty selection list, a null configuration and a null camera. The tests write into the
// viewport's configuration or context, call the function under test and read the same records
// back. TearDown deletes the viewport while its scene still exists; the base then removes the
// scene and expects as many closes as creates.
class ViewportTest : public VisionSceneTest {
protected:
    T_VIEWPORT *viewport = nullptr;
    t_List selection = {};
    T_VP_SELECTED picked = {};

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        InitList(&selection, "Selection", nullptr, 0);
        T_VIEWPORT_INIT init = {nullptr, scene, nullptr, &selection, 7};
        viewport = NewViewPort(&init);
        ASSERT_NE(viewport, nullptr);
    }
    void TearDown() override
    {
        DelViewPort(viewport);
        VisionSceneTest::TearDown();
    }
    // The corners of kCube reach 1 to either side, so a cube placed at x = 4 spans 3 to 5. The
    // object's box is computed before the root's, so the root is measured with the new child
    // already bounded.
    t_object *Cube(const char *name, float x, float y, float z)
    {
        const FMATRIX at = Placement(0.0f, x, y, z);
        t_object *object = NewMeshObject(scene, &scene->root, name, kCube, 8, &at);
        EXPECT_NE(object, nullptr);
        CalcObjectBoundingBox(object);
        CalcObjectBoundingBox(&scene->root);
        return object;
    }
    // Measures the view as it stands now, so call it after the fit. The check is an EXPECT because
    // an ASSERT cannot be used in a function that returns a value.
    float Ratio()
    {
        T_VP_EXTENTS e;
        EXPECT_NE(CalcViewPortExtents(viewport, &e), 0u);
        return CalcViewPortRatio(viewport, &e);
    }
};

TEST_F(ViewportTest, MadeWithADefaultConfigurationAndItsOwnContext)
{
    const T_VP_CONFIG &c = *viewport->config;
    EXPECT_EQ(c.flags, 0x60000400u);
    EXPECT_EQ(c.clearcolour, 0u);
    EXPECT_FLOAT_EQ(c.distance, 1000.0f);
    EXPECT_FLOAT_EQ(c.fov, 45.0f);
    EXPECT_EQ(c.byte, 4);
    EXPECT_EQ(c.navigation, 0);
    for (float s : c.speeds) {
        EXPECT_FLOAT_EQ(s, 1.0f);
    }
    EXPECT_STREQ(viewport->context.resource.resource.node.name, "ViewportContext");
    EXPECT_FLOAT_EQ(viewport->context.camera.zfar, 8000.0f);
    EXPECT_EQ(viewport->selection, &selection);
    EXPECT_EQ(viewport->user, 7u);

    // A given context is copied field by field; the copy shares none of its text.
    T_3D_CONTEXT *camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
    ASSERT_NE(camera, nullptr);
    camera->camera.zfar = 500.0f;
    // Element 13 is the y of the translation, which shows that the matrix is copied along with the
    // plain numbers.
    camera->camera.camera.m[13] = 3.0f;
    // A length with no text behind it: the copy must still end up with a null text pointer.
    camera->userpropslength = 4;
    T_VP_CONFIG mine;
    SetDefaultViewPortConfig(&mine);
    // The record is a local variable, so the owned bit has to go before the viewport gets it; with
    // the bit set, DelViewPort would free memory that was not allocated.
    mine.flags &= ~VPF_OWNED;
    T_VIEWPORT_INIT init = {&mine, scene, camera, nullptr, 0};
    T_VIEWPORT *copy = NewViewPort(&init);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->config, &mine);
    EXPECT_FLOAT_EQ(copy->context.camera.zfar, 500.0f);
    EXPECT_FLOAT_EQ(copy->context.camera.camera.m[13], 3.0f);
    EXPECT_EQ(copy->context.userprops, nullptr);
    EXPECT_STREQ(copy->context.resource.resource.node.name, "ViewportContext");
    DelViewPort(copy);   // the caller's configuration stays
    EXPECT_FLOAT_EQ(mine.distance, 1000.0f);
}

TEST_F(ViewportTest, TheCameraOrbitsTheTarget)
{
    // The stored value is the pitch expected after the call. An eye with x = 0 means that just its
    // distance from the target is checked.
    struct Case { float pitch, yaw; float stored; fvector eye; const char *why; };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, {10, 0, 0}, "along +x from the target"},
        {2.0f, 0.0f, 1.5620697f, {0, 0, 0}, "pitch held within 89.5 degrees"},
        {-2.0f, 0.0f, -1.5620697f, {0, 0, 0}, "and below"},
    };
    viewport->config->target = {1.0f, 2.0f, 3.0f};
    viewport->config->distance = 10.0f;
    for (const Case &c : cases) {
        viewport->config->pitch = c.pitch;
        viewport->config->yaw = c.yaw;
        // Cleared in each round, so the flag seen afterwards was set by this call. The limit of
        // 89.5 degrees is 1.5620697 radians.
        viewport->config->flags &= ~VPF_CAMERA;
        CalcViewPortCamera(viewport);
        EXPECT_FLOAT_EQ(viewport->config->pitch, c.stored) << c.why;
        EXPECT_TRUE(viewport->config->flags & VPF_CAMERA) << c.why;
        const FMATRIX &m = viewport->context.camera.camera;
        // Elements 12 to 14 hold the camera's place. Taking off the target (1, 2, 3) leaves the
        // arm: at pitch 0 and yaw 0 the eye is at (11, 2, 3) and the arm is (10, 0, 0).
        const fvector eye = {m.m[12] - 1.0f, m.m[13] - 2.0f, m.m[14] - 3.0f};
        EXPECT_NEAR(std::sqrt(FVectorDot(eye, eye)), 10.0f, 1e-3f) << c.why;
        if (c.eye.x != 0.0f) {
            EXPECT_NEAR(eye.x, c.eye.x, 1e-3f) << c.why;
        }
        // Aimed at the target: the view axis points back along the arm.
        const fvector ahead = FMatRow(m, 2);
        // A unit axis exactly opposite an arm of length 10 gives -10; a tilted axis would give a
        // value nearer to 0.
        EXPECT_NEAR(FVectorDot(ahead, eye), -10.0f, 1e-3f) << c.why;
    }
}

TEST_F(ViewportTest, TheSelectionCentreAndTheTopLevelCentre)
{
    t_object *a = Cube("A", 4.0f, 0.0f, 0.0f);
    Cube("B", -2.0f, 2.0f, 0.0f);
    t_object *hidden = Cube("Hidden", 100.0f, 100.0f, 100.0f);
    HideObject(hidden);
    // The selection flag is not set yet, so the top-level objects count. The visible cubes
    // together span -3 to 5 in x and -1 to 3 in y, which puts the centre at (1, 1).
    CalcSelectionCenter(viewport);
    EXPECT_NEAR(viewport->config->target.x, 1.0f, 1e-5f) << "hidden objects do not count";
    EXPECT_NEAR(viewport->config->target.y, 1.0f, 1e-5f);
    picked.object = a;
    // The node is a member of the fixture because the list links to it and the viewport keeps the
    // list until TearDown; a local one would be gone by then.
    AddTail(&selection, &picked.node);
    viewport->config->flags |= VPF_SELECTION;
    CalcSelectionCenter(viewport);
    fvector centre;
    GetObjectWorldCentre(a, &centre);
    EXPECT_NEAR(viewport->config->target.x, centre.x, 1e-5f) << "one selected object: its world centre";
    EXPECT_NEAR(viewport->config->target.y, centre.y, 1e-5f);
    EXPECT_NEAR(viewport->config->target.z, centre.z, 1e-5f);
}

TEST_F(ViewportTest, FittingTheDistance)
{
    Cube("Unit", 0.0f, 0.0f, 0.0f);
    viewport->config->pitch = 0.3f;
    viewport->config->yaw = 0.8f;
    viewport->config->fitlock = VIEWPORT_FIT_LOCKED;
    viewport->config->distance = 77.0f;
    FitViewPort(viewport, 0);
    EXPECT_FLOAT_EQ(viewport->config->distance, 77.0f) << "fit lock 8 leaves the distance";
    viewport->config->fitlock = 0;
    FitViewPort(viewport, 0);
    // The extents are taken again after the fit, so the ratio belongs to the new distance. The fit
    // may stop within one percent of 1.
    const float ratio = Ratio();
    EXPECT_GE(ratio, 0.99f);
    EXPECT_LE(ratio, 1.01f);
    EXPECT_LT(viewport->config->distance, 8000.0f);
}

TEST_F(ViewportTest, NearAndOrthographicFitsEndInBoundedRounds)
{
    // Nothing to measure: both leave their values.
    viewport->context.camera.width = 300.0f;
    // The scene holds just its root here. Mode 2 works on the width and mode 1 on the near
    // distance.
    FitViewPort(viewport, 2);
    EXPECT_FLOAT_EQ(viewport->context.camera.width, 300.0f);
    FitViewPort(viewport, 1);
    EXPECT_FLOAT_EQ(viewport->context.camera.znear, 10000.0f) << "starts at 10000, nothing divides it";

    Cube("Unit", 0.0f, 0.0f, 0.0f);
    viewport->config->distance = 20.0f;
    CalcViewPortCamera(viewport);
    // The field of view is zeroed in the context and in the configuration, so neither holds a
    // perspective angle when the width is fitted.
    viewport->context.camera.fov = 0.0f;
    viewport->config->fov = 0.0f;
    viewport->context.camera.height = 480.0f;
    viewport->context.camera.width = 640.0f;
    FitViewPort(viewport, 2);
    EXPECT_GE(viewport->context.camera.width, 10.0f);
    EXPECT_TRUE(std::isfinite(viewport->context.camera.width));
    FitViewPort(viewport, 1);
    EXPECT_GE(viewport->context.camera.znear, 1.0f);
    EXPECT_LE(viewport->context.camera.znear, 10000.0f);
    // No scene: nothing happens.
    viewport->scene = nullptr;
    viewport->config->distance = 5.0f;
    FitViewPort(viewport, 0);
    EXPECT_FLOAT_EQ(viewport->config->distance, 5.0f);
}

TEST_F(ViewportTest, FlatRenderGivesTheHandlersTheirPassesBack)
{
    t_object *a = Cube("A", 0.0f, 0.0f, 0.0f);
    // The vertex buffers are built before the first render, which draws from them.
    ForEachCurrentTable(a, BuildVertexTableBuffers);
    viewport->config->distance = 10.0f;
    CalcViewPortCamera(viewport);
    for (uint32_t flags : {0u, uint32_t(VPF_FLAT)}) {
        // Replaces just the flat bit, so the first round renders without it and the second with
        // it.
        viewport->config->flags = (viewport->config->flags & ~VPF_FLAT) | flags;
        Dev()->ClearLog();
        RenderViewPortFlat(viewport);
        uint32_t draws = 0;
        for (const gpu::Call &c : Dev()->GetLog()) {
            draws += c.kind == gpu::CallKind::Draw ? 1 : 0;
        }
        EXPECT_EQ(draws, 1u) << flags;
        // The list ends in a node whose successor is null. Stopping there keeps the cast to real
        // handlers.
        for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
            const T_VERTEX_HANDLER *h = reinterpret_cast<T_VERTEX_HANDLER *>(n);
            EXPECT_EQ(h->handler.refresh, DrawVertexHandlerProgrammable);
            EXPECT_EQ(h->draw, DrawVertexHandlerFixed);
        }
    }
}

TEST_F(ViewportTest, ActivatingAContextSetsTheFineProjectionScale)
{
    SetActive3DContext(&viewport->context, scene);
    EXPECT_FLOAT_EQ(gtecam_finescale, gtecam_scalex * viewport->context.camera.znear);
    // Half of the 640 pixel width is 320, and with a near distance of 0.3 the scale is 96. The
    // check above holds the relation, this one the actual numbers.
    EXPECT_FLOAT_EQ(gtecam_finescale, 320.0f * 0.3f);
}

}  // namespace
