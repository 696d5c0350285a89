// 3D contexts and lights: defaults, the projection globals and device state that the
// active context sets (perspective and orthographic), the frustum planes and their clip
// bits, camera placement from objects, lights and the ground, and the light records.
#include <cmath>
#include <cstring>
#include <vector>
#include "limner/display.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

constexpr float kPi = 3.14159265f;

// The cases make a context active and then check what came of it, either in the projection globals
// or in the calls the device recorded, which Find searches.
class ContextTest : public VisionSceneTest {
protected:
    // Makes a context with its rectangle at the origin. The camera's width and height are set
    // before the field of view, so that call already finds the wanted size. Returns null when the
    // creation fails, which the callers check.
    T_3D_CONTEXT *NewContext(int16_t w, int16_t h, float fov)
    {
        T_3D_CONTEXT *c = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        if (c != nullptr) {
            const T_RPOS rect = {0, 0, w, h};
            Set3DContextFromRpos(&rect, c);
            c->camera.width = float(w);
            c->camera.height = float(h);
            Set3DContextFieldOfView(c, fov);
        }
        return c;
    }
    // Takes a world point to pixels through the globals of the context made active last, so
    // SetActive3DContext has to run first.
    static T_VERTICE Projected(fvector p)
    {
        T_VERTICE v = {};
        v.pos = p;
        VRotTransPers(&v);
        return v;
    }
    // The log keeps floats as 32-bit words; copying the bytes reads them back without a cast
    // between pointer types.
    static float Bits(uint32_t word)
    {
        float f;
        std::memcpy(&f, &word, sizeof(f));
        return f;
    }
    // Returns the first match in call order, or null. What state holds depends on the kind: the
    // matrix for a transform, the type word for a light, and 0 for the viewport and the light
    // switches. The pointer goes into the device's log, so use it before the log is cleared.
    const gpu::Call *Find(gpu::CallKind kind, uint32_t index, uint32_t state)
    {
        for (const gpu::Call &c : Dev()->GetLog()) {
            if (c.kind == kind && c.index == index && c.state == state) {
                return &c;
            }
        }
        return nullptr;
    }
};

TEST_F(ContextTest, DefaultsAreTheDesignedOnes)
{
    T_3D_CONTEXT *c = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Plain", nullptr, 0));
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->camera.znear, 0.3f);
    EXPECT_FLOAT_EQ(c->camera.zfar, 8000.0f);
    EXPECT_FLOAT_EQ(c->camera.fov, 45.0f);
    // The rectangle is compared by its extent, and the centre is half of it: 640 / 2 and 480 / 2.
    EXPECT_EQ(c->camera.x2 - c->camera.x1, 640);
    EXPECT_EQ(c->camera.y2 - c->camera.y1, 480);
    EXPECT_EQ(c->camera.centrex, 320);
    EXPECT_EQ(c->camera.centrey, 240);
    EXPECT_EQ(c->flags, 1u);
    EXPECT_EQ(c->fog, nullptr);
    EXPECT_STREQ(c->resource.children.node.name, "Children");
}

TEST_F(ContextTest, PerspectiveFillsTheProjectionGlobals)
{
    T_3D_CONTEXT *c = NewContext(640, 480, 45.0f);
    ASSERT_NE(c, nullptr);
    // Elements 12 to 14 hold the camera's place. It stands at z -10, and the view matrix is the
    // inverse, so it moves the world by +10.
    c->camera.camera.m[14] = -10.0f;
    SetActive3DContext(c, nullptr);
    EXPECT_EQ(_VisionBase.context, c);
    EXPECT_FLOAT_EQ(view_mat.m[14], 10.0f);
    EXPECT_FLOAT_EQ(c->camera.negpos.z, 10.0f);
    EXPECT_FLOAT_EQ(near_z, 0.3f);
    // The scales are half the rectangle, taking clip space from -1 to 1 onto 640 by 480 pixels;
    // the offsets put its middle at the centre.
    EXPECT_FLOAT_EQ(gtecam_scalex, 320.0f);
    EXPECT_FLOAT_EQ(gtecam_scaley, 240.0f);
    EXPECT_FLOAT_EQ(geom_offsetx, 320.0f);
    EXPECT_FLOAT_EQ(geom_offsety, 240.0f);
    // Half of 45 degrees gives h = 2.4142. The field of view is thus the vertical one, and x is
    // narrowed by 480 / 640 to 1.8107.
    const float h = 1.0f / std::tan(22.5f * kPi / 180.0f);
    EXPECT_NEAR(proj_mat.m[0], h * 0.75f, 1e-5f);
    EXPECT_NEAR(proj_mat.m[5], -h, 1e-5f) << "the device's y turned over";
    // (1, 1, 0) is 10 in front: x 1 x h x 3/4 / 10, y 1 x h / 10, to pixels.
    const T_VERTICE v = Projected({1.0f, 1.0f, 0.0f});
    EXPECT_NEAR(v.rhw, 0.1f, 1e-6f);
    // Both shifts come to 57.94 pixels, so the point lands at about (377.94, 297.94); the aspect
    // factor makes x and y steps equally long on screen.
    EXPECT_NEAR(v.sx, 320.0f + h * 0.75f / 10.0f * 320.0f, 1e-3f);
    EXPECT_NEAR(v.sy, 240.0f + h / 10.0f * 240.0f, 1e-3f);
    const T_VERTICE centre = Projected({0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(centre.sx, 320.0f, 1e-4f);
    EXPECT_NEAR(centre.sy, 240.0f, 1e-4f);
}

TEST_F(ContextTest, NoFieldOfViewIsOrthographic)
{
    // Zero and a negative angle must give the same projection.
    for (float fov : {0.0f, -5.0f}) {
        T_3D_CONTEXT *c = NewContext(640, 480, fov);
        ASSERT_NE(c, nullptr);
        c->camera.camera.m[14] = -10.0f;
        SetActive3DContext(c, nullptr);
        EXPECT_FLOAT_EQ(proj_mat.m[0], 2.0f / 640.0f) << fov;
        // With this element at 0 depth has no part in w, so nothing shrinks with distance.
        EXPECT_FLOAT_EQ(proj_mat.m[11], 0.0f) << fov;
        // Units are pixels of the context's height: (64, 48) lands 64 and 48 off the centre.
        const T_VERTICE v = Projected({64.0f, 48.0f, 0.0f});
        // 64 x 2 / 640 is 0.2 in clip space, and 0.2 x 320 gives 64 pixels, so 320 + 64 = 384; y
        // goes the same way to 240 + 48.
        EXPECT_NEAR(v.sx, 384.0f, 1e-3f) << fov;
        EXPECT_NEAR(v.sy, 288.0f, 1e-3f) << fov;
        RemoveResource(&c->resource.resource);
    }
}

TEST_F(ContextTest, SendsTransformsViewportAndLights)
{
    T_LIGHT_INIT on = {1, {0, 0, 5}, {0, 0, -1}, {1, 0.5f, 0.25f, 1}, 0, 2.0f};
    T_LIGHT_INIT off = on;
    // The off bit travels inside the type word, which is why the search below asks for 2 |
    // LIGHT_OFF.
    off.type = 2 | LIGHT_OFF;
    ASSERT_NE(CreateResource(&scene->lights, "Lamp", &on, 0), nullptr);
    ASSERT_NE(CreateResource(&scene->lights, "Dark", &off, 0), nullptr);
    T_3D_CONTEXT *c = NewContext(320, 200, 60.0f);
    ASSERT_NE(c, nullptr);
    c->camera.camera.m[12] = 3.0f;
    // Drops the calls made while setting up, so the searches below find only what activating the
    // context sent.
    Dev()->ClearLog();
    SetActive3DContext(c, scene);
    const gpu::Call *view = Find(gpu::CallKind::Transform, 0, gpu::TS_VIEW);
    ASSERT_NE(view, nullptr);
    // The camera was put at x 3, and the view carries the opposite sign.
    EXPECT_FLOAT_EQ(Bits(view->extra[0]), -3.0f) << "the view's translation";
    const gpu::Call *proj = Find(gpu::CallKind::Transform, 0, gpu::TS_PROJECTION);
    ASSERT_NE(proj, nullptr);
    EXPECT_FLOAT_EQ(Bits(proj->extra[3]), proj_mat.m[5]);
    // The device gets the same turned y as the global matrix, not a second version of it.
    EXPECT_LT(Bits(proj->extra[3]), 0.0f);
    const gpu::Call *viewport = Find(gpu::CallKind::Viewport, 0, 0);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->extra[2], 320u);
    EXPECT_EQ(viewport->extra[3], 200u);
    const gpu::Call *lamp = Find(gpu::CallKind::Light, 0, 1);
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(Find(gpu::CallKind::Light, 1, 2 | LIGHT_OFF), nullptr);
    const gpu::Call *enable0 = Find(gpu::CallKind::LightEnable, 0, 0);
    const gpu::Call *enable1 = Find(gpu::CallKind::LightEnable, 1, 0);
    ASSERT_NE(enable0, nullptr);
    ASSERT_NE(enable1, nullptr);
    // Device indices follow the order of creation: Lamp is 0, Dark is 1. The dark light's record
    // is still sent; only its switch differs.
    EXPECT_EQ(enable0->value, 1u);
    EXPECT_EQ(enable1->value, 0u) << "a light with bit 4 is off";
}

TEST_F(ContextTest, SpheresOnEachPlaneGiveTheirClipBits)
{
    for (float fov : {90.0f, 0.0f}) {
        T_3D_CONTEXT *c = NewContext(400, 400, fov);
        ASSERT_NE(c, nullptr);
        SetActive3DContext(c, nullptr);
        // At depth 100 the sides are 100 off the axis (90 degrees) or 200 (a 400 high ortho view).
        const float side = fov > 0.0f ? 100.0f : 200.0f;
        struct Case { fvector centre; float radius; uint32_t mask; };
        // A sphere centred on a plane returns that plane's bit: 1 and 2 for the sides at -x and
        // +x, 4 and 8 for -y and +y, 16 far, 32 near. 0 means wholly inside and 64 wholly outside.
        // The near case has a radius of 0.1 because at depth 0.3 a larger sphere would cut the
        // slanted sides as well.
        const std::vector<Case> cases = {
            {{side, 0, 100}, 1, 2},   {{-side, 0, 100}, 1, 1}, {{0, side, 100}, 1, 8},
            {{0, -side, 100}, 1, 4},  {{0, 0, 0.3f}, 0.1f, 32}, {{0, 0, 8000}, 1, 16},
            {{0, 0, 100}, 1, 0},      {{0, 0, -50}, 1, 64},     {{side + 10, 0, 100}, 1, 64},
        };
        for (const Case &k : cases) {
            EXPECT_EQ(SphereInFrustum(&c->camera, &k.centre, k.radius), k.mask)
                << fov << ": " << k.centre.x << " " << k.centre.y << " " << k.centre.z;
        }
        RemoveResource(&c->resource.resource);
    }
}

TEST_F(ContextTest, RectanglesAndAspect)
{
    T_3D_CONTEXT *c = NewContext(640, 480, 45.0f);
    ASSERT_NE(c, nullptr);
    // A rectangle is x, y, width, height. With no width both edges fall on 10, while the height
    // gives 20 + 100 = 120 and a centre of 70.
    const T_RPOS narrow = {10, 20, 0, 100};
    Set3DContextFromRpos(&narrow, c);
    EXPECT_EQ(c->camera.x1, c->camera.x2);
    EXPECT_EQ(c->camera.x1, 10);
    EXPECT_EQ(c->camera.y2, 120);
    EXPECT_EQ(c->camera.centrey, 70);
    // With no height a plain width by height division would be by zero; the aspect falls back to 1
    // and the projection stays finite.
    const T_RPOS flat = {0, 50, 200, 0};
    Set3DContextFromRpos(&flat, c);
    EXPECT_FLOAT_EQ(Get3DContextAspect(c), 1.0f);
    SetActive3DContext(c, nullptr);
    EXPECT_TRUE(std::isfinite(proj_mat.m[0]));
    EXPECT_FLOAT_EQ(proj_mat.m[0], -proj_mat.m[5]) << "aspect 1";
}

TEST_F(ContextTest, CameraFromLightSitsBehindItByTheNearDistance)
{
    T_LIGHT_INIT init = {2, {0, 0, 10}, {0, 0, -1}, {1, 1, 1, 1}, 0, 1.0f};
    T_LIGHT *light = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Spot", &init, 0));
    ASSERT_NE(light, nullptr);
    t_camera camera = {};
    FMatMakeIdentity(&camera.camera);
    camera.znear = 0.5f;
    SetCameraFromLight(&camera, light);
    // The step back goes against the light's direction: 10 - (-1 x 0.5) = 10.5.
    EXPECT_FLOAT_EQ(camera.camera.m[14], 10.5f);
    EXPECT_NEAR(camera.camera.m[10], -1.0f, 1e-6f) << "looking along the light";
}

TEST_F(ContextTest, LightRecordsAndDefaults)
{
    T_LIGHT_INIT init = {1, {1, 2, 3}, {0, 1, 0}, {0.5f, 0.25f, 1, 1}, 0, 4.0f};
    T_LIGHT *point = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Point", &init, 0));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->light.type, 1u);
    // The one colour of the init record is checked in two places, its green in ambient and its red
    // in specular.
    EXPECT_FLOAT_EQ(point->light.ambient.g, 0.25f);
    EXPECT_FLOAT_EQ(point->light.specular.r, 0.5f);
    EXPECT_FLOAT_EQ(point->multiplier, 4.0f);
    EXPECT_FLOAT_EQ(point->light.range, 1e6f);
    EXPECT_FLOAT_EQ(point->light.attenuation1, 1.0f);
    // The light's matrix is laid out like a camera's: elements 12 to 14 are its position and 8 to
    // 10 the direction it looks in.
    EXPECT_FLOAT_EQ(point->matrix.m[13], 2.0f);
    EXPECT_NEAR(point->matrix.m[9], 1.0f, 1e-6f) << "aimed along its direction";
    EXPECT_STREQ(point->resource.children.node.name, "Children");

    // Without an init record the light gets a type, colour, multiplier and direction of its own.
    T_LIGHT *sun = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Sun", nullptr, 0));
    ASSERT_NE(sun, nullptr);
    const gpu::Light &l = sun->light;
    EXPECT_EQ(l.type, 3u);
    EXPECT_FLOAT_EQ(sun->multiplier, 10.0f);
    EXPECT_FLOAT_EQ(l.diffuse.r, 1.0f);
    EXPECT_NEAR(std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y +
                          l.direction.z * l.direction.z), 1.0f, 1e-5f);
    // The default light's position is derived from its direction, two units along it, so the two
    // must change together.
    EXPECT_FLOAT_EQ(l.position.x, 2.0f * l.direction.x);
    EXPECT_FLOAT_EQ(l.position.z, 2.0f * l.direction.z);
}

TEST_F(ContextTest, ContextFollowsObjectsAndTargets)
{
    T_3D_CONTEXT *c = NewContext(640, 480, 45.0f);
    ASSERT_NE(c, nullptr);
    FMatMakeIdentity(&c->local);
    // The context's own offset, which is added to the place of the object it follows.
    c->local.m[14] = 5.0f;
    const FMATRIX up = Placement(0.0f, 0.0f, 100.0f, 0.0f), along = Placement(0.0f, 10.0f, 0.0f, 0.0f);
    t_object *parent = NewMeshObject(scene, &scene->root, "Parent", kCube, 3, &up);
    ASSERT_NE(parent, nullptr);
    t_object *child = NewMeshObject(scene, parent, "Child", kCube, 3, &along);
    ASSERT_NE(child, nullptr);
    // The child's 10 in x, its parent's 100 in y and the local 5 in z add up to (10, 100, 5).
    CalcContextPos(c, child, nullptr);
    EXPECT_FLOAT_EQ(c->camera.camera.m[12], 10.0f);
    EXPECT_FLOAT_EQ(c->camera.camera.m[13], 100.0f) << "the parent's placement too";
    EXPECT_FLOAT_EQ(c->camera.camera.m[14], 5.0f);

    c->target = {0.0f, 0.0f, 0.0f};
    // With no object to follow, the camera stands at its local (0, 0, 5). The expected look row
    // comes from the target point (10, 0, 0): the difference (10, 0, -5) over its length, the root
    // of 125, gives about 0.894 and -0.447. The parent's 100 in y doesn't enter here.
    CalcContextPos(c, nullptr, child);
    EXPECT_FLOAT_EQ(c->camera.camera.m[14], 5.0f);
    EXPECT_NEAR(c->camera.camera.m[8], 10.0f / std::sqrt(125.0f), 1e-5f) << "aimed at the target";
    EXPECT_NEAR(c->camera.camera.m[10], -5.0f / std::sqrt(125.0f), 1e-5f);
}

TEST_F(ContextTest, PlacingOnTheGroundUsesTheInstalledProbe)
{
    T_3D_CONTEXT *c = NewContext(640, 480, 45.0f);
    ASSERT_NE(c, nullptr);
    const fvector point = {5.0f, 6.0f, 50.0f};
    EXPECT_FALSE(PlaceContextOnGround(nullptr, c, &point, 1.5f)) << "no ground without physics";
    // The probe is a global that outlives this test, so it is kept and put back right after the
    // call.
    const t_GroundProbe saved = _GroundProbe;
    // Reports ground at height 2 below whatever point it is given.
    _GroundProbe = [](cDynWorld *, const fvector *p, fvector *hit) {
        *hit = {p->x, p->y, 2.0f};
        return true;
    };
    EXPECT_TRUE(PlaceContextOnGround(nullptr, c, &point, 1.5f));
    _GroundProbe = saved;
    EXPECT_FLOAT_EQ(c->camera.camera.m[12], 5.0f);
    EXPECT_FLOAT_EQ(c->camera.camera.m[13], 6.0f);
    // The ground's 2 plus the height of 1.5; the point's own z of 50 is replaced.
    EXPECT_FLOAT_EQ(c->camera.camera.m[14], 3.5f);
}

}  // namespace
