// The sky light on the recording back-end: the record and its defaults, the derived
// colours, the sun quad, what DrawSky draws in each mode, where the sky box goes and the
// sun's screen position, and the release of the sky box with the record.
#include <cmath>
#include "exec/memory.h"
#include "limner/display.h"
#include "vision/internal.h"
#include "vision/render.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Sets up a scene with one sun light and one camera for each test. The sky record is left to the
// test, since the tests differ in colours, mode and sky box, and NewSky gives the plain one.
class SkyTest : public VisionSceneTest {
protected:
    T_LIGHT *sun = nullptr;
    T_3D_CONTEXT *camera = nullptr;

    void SetUp() override
    {
        // The base set-up has to run first, because the light and the camera below go into the
        // lists of the scene it makes.
        VisionSceneTest::SetUp();
        // A sun light at -direction: the sun lies along +z, ahead of a camera at rest.
        T_LIGHT_INIT init = {3, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {1, 1, 1, 1}, 0, 1.0f};
        sun = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "SunLight", &init, 0));
        ASSERT_NE(sun, nullptr);
        camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(camera, nullptr);
        // The view is 320 x 240 pixels from (0, 0), so a sun straight ahead has to land on (160,
        // 120), which SunScreenPositionFollowsItsDirection checks.
        const T_RPOS rect = {0, 0, 320, 240};
        Set3DContextFromRpos(&rect, camera);
    }
    T_SKY_LIGHT *NewSky()
    {
        // The null colour set asks for the default colours, and 0x5A is a mark that the first test
        // finds again in the record's word.
        const T_SKY_LIGHT_INIT init = {nullptr, 0x5A, sun};
        return NewSkyLight(scene, &init);
    }
    // A frame of the scene, which draws its sky first.
    void Draw(T_SKY_LIGHT *sky)
    {
        // RenderScene takes no sky argument and draws the scene's own, so this makes sure that the
        // record a test has changed is the one being drawn.
        EXPECT_EQ(scene->sky, sky);
        // Count and First read the whole log, so calls of set-up or of an earlier frame have to go
        // before the frame is drawn.
        Dev()->ClearLog();
        RenderScene(scene, camera);
    }
    uint32_t Count(gpu::CallKind kind)
    {
        uint32_t n = 0;
        for (const gpu::Call &c : Dev()->GetLog()) {
            n += c.kind == kind ? 1 : 0;
        }
        return n;
    }
    // The result points into the device's log and is good only until the next Draw clears it. It
    // is null when there is no such call, so callers check the count first.
    const gpu::Call *First(gpu::CallKind kind)
    {
        for (const gpu::Call &c : Dev()->GetLog()) {
            if (c.kind == kind) {
                return &c;
            }
        }
        return nullptr;
    }
    // A sky box under the root, taken out of the tree as the scene load takes it, its tables
    // drawn by the scene's handlers.
    t_object *SkyBox(float radius)
    {
        t_object *box = NewMeshObject(scene, &scene->root, "SkyBox", kCube, 8);
        SetObjectDefaultFunctions(box);
        ForEachCurrentTable(box, BuildVertexTableBuffers);
        DetachObject(box);
        RegisterObjectVertexTables(scene, box);
        // Set by hand once the mesh is built, so that the test alone decides the radius from which
        // the sky box gets its scale.
        box->radius = radius;
        return box;
    }
};

TEST_F(SkyTest, NewSkyHasTheDefaultsAndDerivesFromTheSun)
{
    T_SKY_LIGHT *sky = NewSky();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(scene->sky, sky);
    struct Row {
        uint32_t index;
        float r, g, b;
    };
    // Each row is index, red, green and blue on a scale of 0 to 255.
    const Row rows[] = {{0, 20, 70, 200},    {1, 30, 100, 200},  {2, 100, 150, 200}, {3, 60, 80, 130},
                        {4, 255, 225, 200},  {5, 255, 255, 255}, {6, 155, 115, 100}, {7, 255, 125, 130},
                        {8, 255, 255, 230},  {9, 255, 210, 200}, {10, 255, 155, 130}, {11, 55, 55, 55},
                        {12, 255, 255, 255}, {13, 255, 255, 255}};
    for (const Row &r : rows) {
        const T_RGBA &c = sky->colours[r.index];
        EXPECT_EQ(c.r, r.r) << "colour " << r.index;
        EXPECT_EQ(c.g, r.g) << "colour " << r.index;
        EXPECT_EQ(c.b, r.b) << "colour " << r.index;
        EXPECT_EQ(c.a, 0.0f) << "colour " << r.index << ": the alpha is left 0";
    }
    EXPECT_EQ(sky->mode, 1u);
    EXPECT_EQ(sky->counts[0], 16u);
    EXPECT_EQ(sky->counts[1], 10u);
    EXPECT_EQ(sky->word, 0x5Au);
    EXPECT_EQ(sky->sun, sun);
    EXPECT_FLOAT_EQ(sky->sundirection.z, 1.0f) << "minus the sun light's position";
    // Blue 230 occurs in colour 8 alone among the defaults, so it pins the source. The two values
    // of 255 would fit other colours as well; DerivedColoursAreClampedAndNeedASun tells those
    // sources apart.
    EXPECT_FLOAT_EQ(sky->lightcolour.b, 230.0f) << "colour 8";
    EXPECT_FLOAT_EQ(sky->suncolour.r, 255.0f) << "colour 5";
    EXPECT_FLOAT_EQ(sky->background.g, 255.0f) << "colour 13";

    // The disc: a 128-pixel square around (0, 0) over the whole texture.
    const float corners[4][4] = {{-64, -64, 0, 0}, {64, -64, 1, 0}, {64, 64, 1, 1}, {-64, 64, 0, 1}};
    for (int i = 0; i < 4; i++) {
        const T_TEX_VERTEX &v = sky->sunquad[i];
        EXPECT_EQ(v.x, corners[i][0]) << i;
        EXPECT_EQ(v.y, corners[i][1]) << i;
        EXPECT_EQ(v.s, corners[i][2] * float(_LimnerBase.display->texcoordrange)) << i;
        EXPECT_EQ(v.t, corners[i][3] * float(_LimnerBase.display->texcoordrange)) << i;
        EXPECT_EQ(v.z, 0.0f) << i;
        EXPECT_FLOAT_EQ(v.rhw, 0.0001f) << i;
    }
}

TEST_F(SkyTest, DerivedColoursAreClampedAndNeedASun)
{
    // The record keeps this very pointer and makes no copy, so the set has to be allocated and
    // must not be an array on the test's stack.
    T_RGBA *colours = static_cast<T_RGBA *>(AllocMemC(SKY_COLOURS * sizeof(T_RGBA)));
    // One channel above the range, one below, one inside and an alpha above: 300 becomes 255, -20
    // becomes 0, 128 stays and 999 becomes 255.
    colours[5] = {300.0f, -20.0f, 128.0f, 999.0f};
    // 256 is just past the range and becomes 255, while 12.5 has to come through unrounded.
    colours[8] = {-1.0f, 256.0f, 12.5f, 0.0f};
    // 400 would become 255 if the background were clamped like the other two colours.
    colours[13] = {400.0f, 1.0f, 2.0f, 3.0f};
    const T_SKY_LIGHT_INIT init = {colours, 0, sun};
    T_SKY_LIGHT *sky = NewSkyLight(scene, &init);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->colours, colours) << "a given colour set is taken over";
    EXPECT_EQ(sky->suncolour.r, 255.0f);
    EXPECT_EQ(sky->suncolour.g, 0.0f);
    EXPECT_EQ(sky->suncolour.b, 128.0f);
    EXPECT_EQ(sky->suncolour.a, 255.0f);
    EXPECT_EQ(sky->lightcolour.r, 0.0f);
    EXPECT_EQ(sky->lightcolour.g, 255.0f);
    EXPECT_EQ(sky->lightcolour.b, 12.5f);
    EXPECT_EQ(sky->background.r, 400.0f) << "the background colour is taken as it is";

    // Without a sun light nothing is derived.
    sky->sun = nullptr;
    // Were the colours derived again, suncolour.r would become 7 instead of keeping the 255 from
    // the first derivation. The direction (1, 2, 3) is a mark of the same kind.
    sky->colours[5].r = 7.0f;
    sky->sundirection = {1, 2, 3};
    CalcSunShadowContext(sky);
    EXPECT_EQ(sky->suncolour.r, 255.0f);
    EXPECT_EQ(sky->sundirection.y, 2.0f);
}

TEST_F(SkyTest, EachModeDrawsWhatItShould)
{
    T_SKY_LIGHT *sky = NewSky();
    sky->suntexture = WhiteTexture;
    sky->colours[13] = {10, 20, 30, 0};
    // The background was already derived when the record was made, so the new colour 13 has to be
    // carried over by deriving again.
    CalcSunShadowContext(sky);
    struct Case {
        uint32_t mode;
        bool box;
        uint32_t clear;          // ARGB of the one clear
        uint32_t draws;          // primitive draws
        const char *why;
    };
    // The clear value packs the channels as ARGB with the alpha left 0: colour 1 is (30, 100,
    // 200), hence 0x001E64C8, and the background (10, 20, 30) gives 0x000A141E.
    const Case cases[] = {
        {1, true, 0x001E64C8, 0, "mode 1: colour 1 and nothing else, sky box or not"},
        {3, false, 0x000A141E, 2, "mode 3 without a sky box: the background and the sun's two triangles"},
        {4, false, 0x000A141E, 2, "mode 4 alike"},
        {5, true, 0x000A141E, 3, "mode 5 with a sky box: the box's table, then the sun"},
    };
    for (const Case &c : cases) {
        sky->mode = c.mode;
        sky->skybox = c.box ? SkyBox(100.0f) : nullptr;
        // -7 is a mark that shows whether the frame wrote the position: mode 1 has to leave it,
        // the other modes have to replace it.
        sky->sunscreen = {-7.0f, -7.0f, -7.0f};
        Draw(sky);
        ASSERT_EQ(Count(gpu::CallKind::Clear), 1u) << c.why;
        EXPECT_EQ(First(gpu::CallKind::Clear)->value, c.clear) << c.why;
        EXPECT_EQ(Count(gpu::CallKind::Draw), c.draws) << c.why;
        if (c.mode == 1) {
            EXPECT_EQ(sky->sunscreen.x, -7.0f) << c.why << ": the sun position is left as it was";
        } else {
            EXPECT_NE(sky->sunscreen.x, -7.0f) << c.why;
        }
        if (sky->skybox != nullptr) {
            // The box is out of the object tree, so the test removes it itself. The pointer has to
            // be cleared too, because a sky record releases the box it still holds when it goes.
            RemoveResource(&sky->skybox->resource.resource);
            sky->skybox = nullptr;
        }
    }
}

TEST_F(SkyTest, SkyBoxSurroundsTheCameraAtTheFarPlane)
{
    T_SKY_LIGHT *sky = NewSky();
    sky->mode = 3;
    camera->camera.zfar = 10000.0f;
    // Elements 12 to 14 are the camera's position. Three different values, one of them negative,
    // would show a swapped or negated axis.
    camera->camera.camera.m[12] = 5.0f;
    camera->camera.camera.m[13] = -6.0f;
    camera->camera.camera.m[14] = 7.0f;
    struct Case {
        float radius;
        float scale;
        const char *why;
    };
    // The scale is 0.85 * zfar / radius, here 0.85 * 10000 / 100 = 85. With a radius of 0 there is
    // nothing to divide by, and the scale has to be 1.
    const Case cases[] = {
        {100.0f, 85.0f, "85 % of 10,000 over a radius of 100"},
        {0.0f, 1.0f, "a box without extent keeps its size"},
    };
    for (const Case &c : cases) {
        sky->skybox = SkyBox(c.radius);
        Draw(sky);
        // This refers to the matrix inside the box, so it may be read only until RemoveResource
        // below.
        const FMATRIX &m = sky->skybox->local;
        EXPECT_FLOAT_EQ(m.m[0], c.scale) << c.why;
        EXPECT_FLOAT_EQ(m.m[5], c.scale) << c.why;
        EXPECT_FLOAT_EQ(m.m[10], c.scale) << c.why;
        EXPECT_EQ(m.m[1], 0.0f) << c.why;
        EXPECT_FLOAT_EQ(m.m[12], 5.0f) << c.why << ": at the camera";
        EXPECT_FLOAT_EQ(m.m[13], -6.0f) << c.why;
        EXPECT_FLOAT_EQ(m.m[14], 7.0f) << c.why;
        EXPECT_FALSE(std::isnan(m.m[0])) << c.why;
        // The near distance is held in the context and in the current near_z. Both have to be back
        // at 0.3 after the frame, as the scene draws its sky first and the rest with these values.
        EXPECT_FLOAT_EQ(camera->camera.znear, 0.3f) << c.why << ": the near distance is put back";
        EXPECT_FLOAT_EQ(near_z, 0.3f) << c.why << ": and made current again";
        RemoveResource(&sky->skybox->resource.resource);
        sky->skybox = nullptr;
    }
}

TEST_F(SkyTest, SunScreenPositionFollowsItsDirection)
{
    T_SKY_LIGHT *sky = NewSky();
    sky->mode = 3;
    struct Case {
        fvector direction;
        bool seen;
        const char *why;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, true, "straight ahead: the centre of the view"},
        {{0.3f, -0.2f, 1.0f}, true, "off to one side"},
        {{0.0f, 0.0f, -1.0f}, false, "straight behind: (0, 0, 0)"},
        {{1.0f, 0.0f, 0.0f}, false, "at the camera's side: not ahead, (0, 0, 0)"},
    };
    for (const Case &c : cases) {
        sky->sundirection = c.direction;
        // The mark differs from (0, 0, 0), so an unseen sun passes only if the frame really writes
        // the zeros.
        sky->sunscreen = {-1.0f, -1.0f, -1.0f};
        Draw(sky);
        if (!c.seen) {
            EXPECT_EQ(sky->sunscreen.x, 0.0f) << c.why;
            EXPECT_EQ(sky->sunscreen.y, 0.0f) << c.why;
            EXPECT_EQ(sky->sunscreen.z, 0.0f) << c.why;
            continue;
        }
        // With the camera at rest at the origin, points along one direction share their screen x
        // and y, so the distance only has to keep the vertex in front of the camera.
        const float d = camera->camera.zfar * 0.3f;
        T_VERTICE v = {};
        v.pos = {c.direction.x * d, c.direction.y * d, c.direction.z * d};
        // The call takes nothing but the vertex and works with the camera that Draw has just made
        // current, so it has to follow the frame.
        VRotTransPers(&v);
        EXPECT_NEAR(sky->sunscreen.x, v.sx, 1e-3f) << c.why << ": where a scene vertex there lands";
        EXPECT_NEAR(sky->sunscreen.y, v.sy, 1e-3f) << c.why;
        EXPECT_GT(sky->sunscreen.z, 0.0f) << c.why;
        EXPECT_LT(sky->sunscreen.z, 1.0f) << c.why;
    }
    // The last case left the position at zero, so the 160 and 120 below can only come from the new
    // frame.
    EXPECT_NEAR(sky->sunscreen.x, 0.0f, 1e-6f);
    sky->sundirection = {0.0f, 0.0f, 1.0f};
    Draw(sky);
    EXPECT_NEAR(sky->sunscreen.x, 160.0f, 1e-3f);
    EXPECT_NEAR(sky->sunscreen.y, 120.0f, 1e-3f);
}

TEST_F(SkyTest, SceneCoreFormKeepsTheSkyLightAsItsWord)
{
    T_LIGHT *skylight = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "SkyLight", nullptr, 0));
    // This form takes the sky light and the sun directly; the record's word then holds the address
    // of the sky light.
    T_SKY_LIGHT *first = NewSkyLight(scene, skylight, sun);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->word, reinterpret_cast<uintptr_t>(skylight));
    first->skybox = SkyBox(50.0f);
    // A second record replaces the first, which goes with its box.
    T_SKY_LIGHT *second = NewSky();
    ASSERT_NE(second, nullptr);
    // The first record is gone by now and must not be read, so only the scene's pointer is
    // compared with the new record.
    EXPECT_EQ(scene->sky, second);
}

}  // namespace
