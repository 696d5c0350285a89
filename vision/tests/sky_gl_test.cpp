// The sky drawn on llvmpipe and read back: the plain background of mode 1, and in mode 3
// the background colour with the sun disc centred on the pixel its direction projects to.
#include <gtest/gtest.h>

#include "limner/clip.h"
#include "limner/display.h"
#include "limner/texture.h"
#include "limner/tests/golden_fixture.h"
#include "vision/internal.h"
#include "vision/render.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

constexpr uint16_t kW = 320, kH = 240;

class SkyGlTest : public VisionSceneTest {
protected:
    T_3D_CONTEXT *camera = nullptr;
    T_TEXTURE *disc = nullptr;
    T_SKY_LIGHT *sky = nullptr;

    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        backend = gpu::Backend::Gl;
        VisionSceneTest::SetUp();
        camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(camera, nullptr);
        const T_RPOS rect = {0, 0, kW, kH};
        Set3DContextFromRpos(&rect, camera);
        disc = CreateTextureFromColour(10, 255, 255, 255, 255);
        ASSERT_NE(disc, nullptr);
        T_LIGHT_INIT init = {3, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {1, 1, 1, 1}, 0, 1.0f};
        T_LIGHT *sun = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "SunLight", &init, 0));
        const T_SKY_LIGHT_INIT skyinit = {nullptr, 0, sun};
        sky = NewSkyLight(scene, &skyinit);
        ASSERT_NE(sky, nullptr);
        sky->suntexture = disc;
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            if (disc != nullptr) {
                RemoveResource(&disc->resource);
            }
            VisionSceneTest::TearDown();
        }
    }
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(BeginScene(), 1);
        RenderScene(scene, camera);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
    // A sky box of one face, the square z = 1 of the unit cube, out of the tree as the scene
    // load leaves it.
    t_object *SkyBox(float radius, uint32_t mode = 0)
    {
        const fvector face[6] = {{-1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
        t_object *box = NewMeshObject(scene, &scene->root, "SkyBox", face, 6);
        reinterpret_cast<t_vt *>(box->vtlist->head)->mode |= mode;
        SetObjectDefaultFunctions(box);
        ForEachCurrentTable(box, BuildVertexTableBuffers);
        DetachObject(box);
        RegisterObjectVertexTables(scene, box);
        box->radius = radius;
        return box;
    }
    static uint32_t At(const std::vector<uint32_t> &px, int x, int y) { return px[size_t(y) * kW + x] & 0xFFFFFF; }
    static int Count(const std::vector<uint32_t> &px, uint32_t colour)
    {
        int n = 0;
        for (uint32_t p : px) {
            n += (p & 0xFFFFFF) == colour ? 1 : 0;
        }
        return n;
    }
};

TEST_F(SkyGlTest, PlainSkyClearsWithColourOne)
{
    sky->sunscreen = {1.0f, 2.0f, 3.0f};
    const std::vector<uint32_t> px = Frame();
    for (const auto &[x, y] : {std::pair{0, 0}, {160, 120}, {319, 239}}) {
        EXPECT_EQ(At(px, x, y), 0x1E64C8u) << "(30, 100, 200) at " << x << ", " << y;
    }
    EXPECT_EQ(sky->sunscreen.x, 1.0f) << "the sun is not looked at";
    EXPECT_EQ(sky->sunscreen.y, 2.0f);
}

TEST_F(SkyGlTest, SunDiscLandsWhereItsDirectionProjects)
{
    sky->mode = 3;
    sky->colours[5] = {255, 200, 0, 0};
    sky->colours[13] = {10, 20, 30, 0};
    CalcSunShadowContext(sky);
    sky->sundirection = {0.25f, -0.15f, 1.0f};
    const std::vector<uint32_t> px = Frame();

    // Where a scene vertex in that direction lands.
    const float d = camera->camera.zfar * 0.3f;
    T_VERTICE v = {};
    v.pos = {sky->sundirection.x * d, sky->sundirection.y * d, sky->sundirection.z * d};
    SetActive3DContext(camera, scene);
    VRotTransPers(&v);
    EXPECT_NEAR(sky->sunscreen.x, v.sx, 1e-3f);
    EXPECT_NEAR(sky->sunscreen.y, v.sy, 1e-3f);

    // The disc's pixels: a 128-pixel square around that point, in the sun colour.
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1, others = 0;
    for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) {
            const uint32_t c = At(px, x, y);
            if (c == 0xFFC800u) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            } else if (c != 0x0A141Eu) {
                others++;
            }
        }
    }
    EXPECT_EQ(others, 0) << "only the background and the sun";
    EXPECT_EQ(x1 - x0 + 1, 128);
    EXPECT_EQ(y1 - y0 + 1, 128);
    // Pixel centres lie on whole screen coordinates, as the design has them.
    EXPECT_NEAR((x0 + x1) * 0.5f, v.sx, 0.51f) << "the disc is centred on the sun";
    EXPECT_NEAR((y0 + y1) * 0.5f, v.sy, 0.51f);
}

TEST_F(SkyGlTest, SkyBoxFillsTheViewAtTheFarPlaneAndTheSunBehindIsNotDrawn)
{
    sky->mode = 3;
    sky->colours[13] = {10, 20, 30, 0};
    CalcSunShadowContext(sky);
    sky->sundirection = {0.0f, 0.0f, -1.0f};
    camera->camera.zfar = 10000.0f;
    sky->skybox = SkyBox(100.0f);
    const std::vector<uint32_t> px = Frame();
    EXPECT_FLOAT_EQ(sky->skybox->local.m[0], 85.0f) << "85 % of 10,000 over the radius 100";
    EXPECT_EQ(sky->sunscreen.x, 0.0f) << "a sun straight behind is at (0, 0, 0)";
    EXPECT_EQ(sky->sunscreen.y, 0.0f);
    EXPECT_EQ(sky->sunscreen.z, 0.0f);
    // The face, 85 ahead and 85 to each side, covers the whole view in one colour.
    const uint32_t face = At(px, 0, 0);
    EXPECT_NE(face, 0x0A141Eu) << "the box hides the background";
    int others = 0;
    for (uint32_t p : px) {
        others += (p & 0xFFFFFF) != face ? 1 : 0;
    }
    EXPECT_EQ(others, 0) << "and nothing else is drawn";
}

// The sky's level and its own fog: in level mode 2 the plane of the level height shows the
// level texture where it lies in view (cut where it passes behind the camera), and the sky
// box drawn under the sky's fog takes its colour.
constexpr uint32_t kLevelBackground = 0x0A141Eu, kLevelGreen = 0x00FF00u;

class SkyLevelGlTest : public SkyGlTest {
protected:
    T_TEXTURE *texture = nullptr;

    void SetUp() override
    {
        SkyGlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        camera->camera.zfar = 10000.0f;
        texture = CreateTextureFromColour(10, 0, 255, 0, 255);
        ASSERT_NE(texture, nullptr);
        sky->suntexture = nullptr;
        sky->mode = 3;
        sky->colours[13] = {10, 20, 30, 0};
        CalcSunShadowContext(sky);
        sky->sundirection = {0.0f, 0.0f, -1.0f};   // behind: no disc
        sky->leveltexture = texture;
    }
    void TearDown() override
    {
        if (scene != nullptr && texture != nullptr) {
            RemoveResource(&texture->resource);
        }
        SkyGlTest::TearDown();
    }
};

// The camera looks along z; a level ahead of it fills the view.
TEST_F(SkyLevelGlTest, LevelAheadShowsItsTextureOnlyInModeTwo)
{
    struct Case {
        uint32_t levelmode;
        int32_t height;
        uint32_t expected;
        const char *what;
    };
    const Case cases[] = {
        {2, 100, kLevelGreen, "mode 2: the level texture"},
        {1, 100, kLevelBackground, "mode 1: no texture"},
        {0, 100, kLevelBackground, "no level"},
        {2, -100, kLevelBackground, "mode 2, the level behind the camera"},
    };
    for (const Case &c : cases) {
        sky->levelmode = c.levelmode;
        sky->horizonlevel = c.height;
        const std::vector<uint32_t> px = Frame();
        EXPECT_EQ(Count(px, c.expected), int(kW) * kH) << c.what;
        EXPECT_EQ(sky->horizonstate, 0u) << c.what;
    }
}

// Looking along x with z down the screen, the level reaches from far ahead to far behind:
// the part behind is cut away and the view is split at its middle row, the horizon.
TEST_F(SkyLevelGlTest, LevelPassingBehindTheCameraIsCutAtTheHorizon)
{
    FMATRIX &m = camera->camera.camera;
    FMatMakeIdentity(&m);
    m.m[0] = 0.0f, m.m[1] = 1.0f, m.m[2] = 0.0f;     // right: y
    m.m[4] = 0.0f, m.m[5] = 0.0f, m.m[6] = 1.0f;     // down the screen: z
    m.m[8] = 1.0f, m.m[9] = 0.0f, m.m[10] = 0.0f;    // ahead: x
    sky->levelmode = 2;
    sky->horizonlevel = 100;
    const std::vector<uint32_t> px = Frame();
    for (int x : {0, 160, 319}) {
        EXPECT_EQ(At(px, x, 0), kLevelBackground) << "above the horizon, column " << x;
        EXPECT_EQ(At(px, x, 110), kLevelBackground) << "just above the horizon, column " << x;
        EXPECT_EQ(At(px, x, 130), kLevelGreen) << "just below the horizon, column " << x;
        EXPECT_EQ(At(px, x, kH - 1), kLevelGreen) << "below the horizon, column " << x;
    }
    EXPECT_EQ(Count(px, kLevelGreen) + Count(px, kLevelBackground), int(kW) * kH) << "nothing else";
}

// A sky box face far ahead: under the sky's own fog (density 0.001 over 8,500 units) it
// takes the fog colour; without it, under a scene fog of no density, it keeps its colour.
TEST_F(SkyLevelGlTest, SkyBoxUnderTheSkysFogTakesTheFogColour)
{
    sky->skybox = SkyBox(1.0f, DM_FOGED);   // drawn 8,500 ahead
    scene->fog = NewFog();
    ASSERT_NE(scene->fog, nullptr);
    scene->fog->colour = 0xFFFF0000u;
    SetFogDensity(scene->fog, 255, 0.0f);

    sky->hasfog = 0;
    const uint32_t plain = At(Frame(), 160, 120);
    EXPECT_NE(plain, kLevelBackground) << "the box is drawn";

    sky->fog = *scene->fog;
    SetFogDensity(&sky->fog, 255, 0.001f);
    sky->hasfog = 1;
    const std::vector<uint32_t> px = Frame();
    const uint32_t fogged = At(px, 160, 120);
    const auto red = [](uint32_t c) { return int(c >> 16 & 0xFF); };
    const auto green = [](uint32_t c) { return int(c >> 8 & 0xFF); };
    EXPECT_NE(fogged, plain) << "the sky's fog changes the box";
    EXPECT_GE(red(fogged), 250) << "towards the fog's red";
    EXPECT_LE(green(fogged), 5);
    EXPECT_EQ(_VisionBase.fog, scene->fog) << "the scene's fog is current again after the sky";
}

}  // namespace
