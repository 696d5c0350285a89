// The editors' scene background: made with its dome and planet, the dome coloured from the
// top colour at the zenith to the low one at the horizon, freed with its scene; the fog set
// from an editor's value; and a view of the Gouraud sky over a flat ground on llvmpipe.
#include <gtest/gtest.h>

#include <cmath>
#include "limner/display.h"
#include "limner/tests/golden_fixture.h"
#include "vision/backgnd.h"
#include "vision/fog.h"
#include "vision/render.h"
#include "vision_fixture.h"

namespace backgndtest {

using namespace visiontest;

// Packs a colour as 0xRRGGBB and drops alpha, the form At returns, so the two can be compared
// directly: {255, 0, 0, 255} gives 0xFF0000.
uint32_t Rgb(const T_RGBA &c)
{
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

class BackGndTest : public VisionSceneTest {
protected:
    // Null until AddSun or a test of its own sets it; the light is made in the scene's light list.
    T_LIGHT *sun = nullptr;
    // ASSERT_NE returns from this helper alone, so after a failure here the calling test still
    // goes on, with sun null.
    void AddSun()
    {
        T_LIGHT_INIT init = {3, {0, 0, 0}, {0.0f, -0.6f, -0.8f}, {1, 1, 1, 1}, 0, 1.0f};
        sun = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Sun", &init, 0));
        ASSERT_NE(sun, nullptr);
    }
};

TEST_F(BackGndTest, TheDomeRunsFromTheTopColourToTheLowOneAndGoesWithItsScene)
{
    AddSun();
    const T_BACKGND_INIT init = {0, sun};
    t_backgnd *b = CreateBackGnd(scene, &init);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(scene->backgnd, b);
    EXPECT_EQ(b->skymode, uint32_t(SKY_GOURAUD));
    EXPECT_EQ(b->groundmode, uint32_t(GROUND_FLAT));
    EXPECT_EQ(b->light, sun);
    ASSERT_NE(b->sky, nullptr) << "the dome";
    EXPECT_EQ(GetBackGndSkyTexture(b), nullptr) << "no sky texture yet";
    // The colours change after the background was made, so the light is applied again below to
    // carry them to the dome's vertices. Three pure primaries tell the three bands apart.
    b->colours[BGC_SKY_TOP] = {0, 0, 255, 255};
    b->colours[BGC_SKY_MEDIUM] = {0, 255, 0, 255};
    b->colours[BGC_SKY_LOW] = {255, 0, 0, 255};
    ApplyLightToBackGnd(scene);
    t_vt *dome = reinterpret_cast<t_vt *>(b->sky->vtlist->head);
    uint32_t zenith = 0, horizon = 0;
    for (uint32_t i = 0; i < dome->vertexcount; i++) {
        const T_FACE_CORNER *r = GetVertexRecord(dome, i);
        const fvector &p = r->vertex->pos;
        // Height over distance from the origin is the sine of the elevation, so the test holds for
        // a dome of any radius: 1 straight up, 0 at the horizon.
        const float z = p.z / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // 0.999 leaves room for rounding, about 2.6 degrees around the zenith. Vertices between
        // the two bands are blends and are not checked.
        if (z > 0.999f) {
            EXPECT_EQ(r->colour & 0xFFFFFF, 0x0000FFu) << "the top colour at the zenith";
            zenith++;
        } else if (z <= 0.0f) {
            EXPECT_EQ(r->colour & 0xFFFFFF, 0xFF0000u) << "the low colour at and below the horizon";
            horizon++;
        }
    }
    // Without these counts a dome with no vertex in a band would pass with nothing compared.
    EXPECT_GT(zenith, 0u);
    EXPECT_GT(horizon, 0u);
    // A second background replaces the first; the scene's removal frees it (balanced resources).
    ASSERT_NE(CreateBackGnd(scene, &init), nullptr);
}

TEST_F(BackGndTest, WithoutALightThereIsNoPlanetAndLaterLightsAreFollowed)
{
    const T_BACKGND_INIT init = {0, nullptr};
    t_backgnd *b = CreateBackGnd(scene, &init);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->light, nullptr);
    // The light arrives after the background was made with none; the next ApplyLightToBackGnd has
    // to take it up.
    AddSun();
    ApplyLightToBackGnd(scene);
    EXPECT_EQ(b->light, sun);
    ApplyLightToBackGnd(nullptr);   // nothing
}

TEST(GenerateFog, TakesADensityInThousandthsOrARangeAndKeepsTheIntensity)
{
    T_FOG *fog = NewFog();
    ASSERT_NE(fog, nullptr);
    // A density or range of -1 marks the field that a case does not check, as the mode decides
    // which one the value sets. For the exponential modes the value is divided by 1000: 5 gives
    // 0.005.
    struct Case {
        uint32_t mode, value, intensity;
        float density, range;
    };
    const Case cases[] = {
        {FOG_EXP, 5, 200, 0.005f, -1.0f}, {FOG_EXP2, 1000, 255, 1.0f, -1.0f}, {FOG_EXP, 0, 10, 0.0f, -1.0f},
        {FOG_LINEAR, 262144, 128, -1.0f, 262144.0f}, {FOG_LINEAR, 0, 128, -1.0f, 1.0f},
    };
    for (const Case &c : cases) {
        // The mode is set before the call, since GenerateFog reads the value by it: as thousandths
        // of density, or as the end of the range.
        fog->mode = c.mode;
        GenerateFog(fog, c.value, c.intensity);
        EXPECT_EQ(fog->intensity, c.intensity) << "mode " << c.mode << " value " << c.value;
        if (c.density >= 0.0f) {
            EXPECT_FLOAT_EQ(fog->density, c.density) << "mode " << c.mode << " value " << c.value;
        }
        if (c.range >= 0.0f) {
            EXPECT_FLOAT_EQ(fog->rangeend, c.range) << "a range below 1 is taken as 1";
        }
        // Copied to plain bytes so that the largest can be found whatever the ramp's element type.
        // With an intensity of 200 no byte may exceed 200.
        uint8_t bytes[sizeof(fog->ramp)];
        std::memcpy(bytes, fog->ramp, sizeof(bytes));
        EXPECT_LE(*std::max_element(std::begin(bytes), std::end(bytes)), c.intensity) << "the ramp scaled to it";
    }
    // A null fog has to be accepted without a crash.
    GenerateFog(nullptr, 1, 1);
    FreeFog(fog);
}

// ---- on llvmpipe ------------------------------------------------------------------------

constexpr uint16_t kW = 320, kH = 240;

class BackGndGlTest : public BackGndTest {
protected:
    T_3D_CONTEXT *camera = nullptr;
    void SetUp() override
    {
        // GTEST_SKIP returns at once, so the base SetUp does not run and the test body is left
        // out; TearDown still runs and must cope with a fixture that was not set up.
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        // Set ahead of the base SetUp, so that the choice is in place when that builds the
        // fixture.
        backend = gpu::Backend::Gl;
        BackGndTest::SetUp();
        camera = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Camera", nullptr, 0));
        ASSERT_NE(camera, nullptr);
        // The view covers the same 320 by 240 pixels that Frame reads back, so At takes view
        // coordinates as they are.
        const T_RPOS rect = {0, 0, kW, kH};
        Set3DContextFromRpos(&rect, camera);
        // At 50 units above the ground, looking north and a little down.
        FMATRIX &m = camera->camera.camera;
        // Identity first, then the position, then the aim: a later identity would wipe the
        // position. The target lies 150 units lower at 1000 units away, about 8.5 degrees down.
        FMatMakeIdentity(&m);
        m.m[12] = 0.0f, m.m[13] = 0.0f, m.m[14] = 50.0f;
        fvector target = {0.0f, 1000.0f, -100.0f};
        AimFTarget(&m, &target);
    }
    // Renders one frame and returns its pixels row by row. EXPECT is used because ASSERT does not
    // compile in a function that returns a value; the read back waits for EndScene.
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(BeginScene(), 1);
        RenderScene(scene, camera);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
    // Row 0 is the top of the picture. Alpha is masked off to match Rgb; x and y are not checked
    // and must lie inside the frame.
    static uint32_t At(const std::vector<uint32_t> &px, int x, int y) { return px[size_t(y) * kW + x] & 0xFFFFFF; }
};

TEST_F(BackGndGlTest, TheGouraudSkyOverAFlatGroundWithThePlanet)
{
    T_LIGHT_INIT init = {3, {0, 0, 0}, {0.3f, -0.9f, -0.3f}, {1, 1, 1, 1}, 0, 1.0f};
    sun = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Sun", &init, 0));
    const T_BACKGND_INIT binit = {0, sun};
    t_backgnd *b = CreateBackGnd(scene, &binit);
    ASSERT_NE(b, nullptr);
    const std::vector<uint32_t> px = Frame();
    // The ground fills the bottom, in its colour; the sky above changes from the horizon up.
    EXPECT_EQ(At(px, 10, kH - 5), Rgb(b->colours[BGC_GROUND])) << "the flat ground";
    // Both samples lie above the horizon, at rows 5 and 90 of the same column, so the difference
    // comes from height alone.
    EXPECT_NE(At(px, 10, 5), At(px, 10, kH / 2 - 30)) << "the sky is shaded by height";
    EXPECT_NE(At(px, 10, 5), Rgb(b->colours[BGC_GROUND]));
    goldentest::ExpectGolden("backgnd_gouraud.tga", px, kW, kH);

    // Flat: one colour from the horizon up.
    b->skymode = SKY_FLAT;
    const std::vector<uint32_t> flat = Frame();
    EXPECT_EQ(At(flat, 300, 60), At(flat, 300, 10));
    // Flat mode draws the medium colour, so a sky still shaded between top and low fails here or
    // in the comparison of rows 60 and 10.
    EXPECT_EQ(At(flat, 300, 10), Rgb(b->colours[BGC_SKY_MEDIUM]));
}

}  // namespace backgndtest
