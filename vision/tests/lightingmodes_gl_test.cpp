// The grid world with the "Ground" material through a viewport in each real-time lighting
// mode on llvmpipe: the vertex colours of a lighting pass in "None" and "Specular", the live
// lights in the others, against a pinned image of "Specular" and against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>
#include "limner/programs.h"
#include "limner/tests/golden_fixture.h"
#include "gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"

namespace {

using namespace visiontest;

constexpr uint16_t kModeW = 160, kModeH = 120;

// Paper: a light checker of eight squares a side over the whole grid.
void PaperTexel(T_FCOLOUR *out, void *, float u, float v)
{
    const bool odd = (int(u * 8.0f) + int(v * 8.0f)) % 2 != 0;
    out->r = out->g = out->b = odd ? 0.6f : 1.0f;
    out->a = 1.0f;
}

class LightingModesGlTest : public GlSceneTest {
protected:
    t_scene *grid = nullptr;
    T_VIEWPORT *viewport = nullptr;

    void SetUp() override
    {
        GlSceneTest::SetUp();
        if (scene == nullptr) {
            return;
        }
        SetShaderModel(1);
        // As the world tool makes its grid: a grey "Ground" of both sides, textured.
        t_List temporary;
        InitList(&temporary, "Temporary", nullptr, RT_MATERIALS);
        T_MATERIAL *ground = CreateColourMaterial(&temporary, "Ground", 0xFF808080);
        ASSERT_NE(ground, nullptr);
        ground->mode &= ~0x100u;
        T_TEXTURE *paper = CreateFunctionTexture("Paper", 10, 64, 64, PaperTexel, nullptr);
        ASSERT_NE(paper, nullptr);
        ASSERT_TRUE(SetMaterialTextureAndMode(ground, paper, 0));
        grid = CreateGridScene(ground, 64, 64, 0);
        ASSERT_NE(grid, nullptr);
        // A low sun from one side, and a lamp over the middle whose pool only the lighting
        // pass keeps: the live lamp fades as 1/d.
        T_LIGHT_INIT sun = {3, {0, 0, 0}, {0.6f, 0.3f, -0.74f}, {0.7f, 0.65f, 0.55f, 1.0f}, 0, 1.0f};
        T_LIGHT_INIT lamp = {1, {0, 0, 90}, {0, 0, -1}, {0.5f, 0.45f, 0.2f, 1.0f}, 0, 1.0f};
        ASSERT_NE(CreateResource(&grid->lights, "Sun", &sun, 0), nullptr);
        ASSERT_NE(CreateResource(&grid->lights, "Lamp", &lamp, 0), nullptr);
        for (t_Node *n = grid->materials.head; n->succ != nullptr; n = n->succ) {
            UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(n));
        }
        viewport = vistest::NewFrameViewPort(grid, nullptr, kModeW, kModeH, 0xFF203040);
        ASSERT_NE(viewport, nullptr);
        viewport->config->pitch = -0.9f;
        viewport->config->yaw = 0.6f;
        FitViewPort(viewport, 0);
        viewport->config->distance *= 0.45f;   // nearer than the fit: the middle of the grid
        CalcViewPortCamera(viewport);
        ExpectEyeAbove(viewport);
        CalcSceneLighting(grid, DVTDiffuseLight);
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            DelViewPort(viewport);
            if (grid != nullptr) {
                RemoveResource(&grid->resource.resource);
            }
            SetShaderModel(0);
            VisionSceneTest::TearDown();
        }
    }
    std::vector<uint32_t> Frame(int8_t mode)
    {
        SetViewPortLightingMode(viewport, mode);
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kModeW, kModeH);
    }
    // Pixels whose channels differ by more than the tolerance.
    static size_t Differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tolerance)
    {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); i++) {
            for (int shift = 0; shift < 24; shift += 8) {
                if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > tolerance) {
                    n++;
                    break;
                }
            }
        }
        return n;
    }
};

TEST_F(LightingModesGlTest, EachModeShowsWhatItLights)
{
    std::vector<uint32_t> frames[5];
    for (int8_t mode = VPL_NONE; mode <= VPL_AUTOMATIC; mode++) {
        frames[mode] = Frame(mode);
        EXPECT_EQ(_VisionBase.lightingmode, VPL_AUTOMATIC) << "the module's own mode again after mode " << int(mode);
    }
    ExpectNearGolden("lightingmodes_highlights_golden.tga", frames[VPL_SPECULAR], kModeW, kModeH);
    const size_t all = size_t(kModeW) * kModeH;
    // The ground has no highlight: "Specular" adds nothing to the pass's colours, and the
    // live modes light alike.
    EXPECT_EQ(Differing(frames[VPL_NONE], frames[VPL_SPECULAR], 2), 0u) << "none and specular";
    EXPECT_EQ(Differing(frames[VPL_DIFFUSE], frames[VPL_DIFFUSE_SPECULAR], 2), 0u) << "diffuse and both";
    EXPECT_EQ(Differing(frames[VPL_DIFFUSE_SPECULAR], frames[VPL_AUTOMATIC], 2), 0u) << "both and automatic";
    // The pass kept the lamp's pool, which the live lamp, fading with distance, does not
    // light: the live frames differ from the pass's over most of the grid.
    EXPECT_GT(Differing(frames[VPL_SPECULAR], frames[VPL_DIFFUSE], 8), all / 4) << "specular and diffuse";
}

}  // namespace

namespace {

// A shiny ground through the programs: "Diffuse" leaves the highlights out that "Diffuse+
// Specular" and "Automatic" light. (The fixed path's device adds no lit highlight to a
// textured stage, so it is not asked here.)
TEST_F(LightingModesGlTest, TheDiffuseModeLeavesTheHighlightsOut)
{
    if (_ScenePrograms.slots[2] == nullptr) {
        GTEST_SKIP() << "the installation's GPU programs (ZVX_TEST_ROOT) are needed";
    }
    T_MATERIAL *ground = reinterpret_cast<T_MATERIAL *>(grid->materials.head);
    ground->specularstrength = 200;
    ground->shininess = 20;
    for (float &s : ground->specular) {
        s = 1.0f;
    }
    UpdateMaterialInScene(grid, ground, 0);
    UpdateMaterialColours(ground);
    const std::vector<uint32_t> diffuse = Frame(VPL_DIFFUSE), both = Frame(VPL_DIFFUSE_SPECULAR),
                                automatic = Frame(VPL_AUTOMATIC);
    EXPECT_GT(Differing(both, diffuse, 4), 0u) << "the highlights";
    EXPECT_EQ(Differing(both, automatic, 2), 0u) << "automatic lights both";
}

}  // namespace
