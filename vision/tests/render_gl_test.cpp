// A small fixture scene drawn through a viewport on llvmpipe, on the fixed-function path
// and through the scene's GPU programs, compared with pinned golden images: an opaque, a
// blended and a frozen cube, a two-level object showing its far level, a hidden parent
// whose child stays unseen, and two lights. ZVX_WRITE_GOLDEN=1 writes the images anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/programs.h"
#include "limner/tests/golden_fixture.h"
#include "vision/fog.h"
#include "gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"

namespace {

using namespace visiontest;

constexpr uint16_t kW = 160, kH = 120;

class RenderGlTest : public GlSceneTest {
protected:
    T_VIEWPORT *viewport = nullptr;
    t_object *hiddenchild = nullptr;

    void SetUp() override
    {
        GlSceneTest::SetUp();
        if (scene == nullptr) {
            return;
        }
        T_MATERIAL *red = Material("Red", 0.9f, 0.15f, 0.1f, 255);
        T_MATERIAL *glass = Material("Glass", 0.2f, 0.4f, 1.0f, 128);
        T_MATERIAL *green = Material("Green", 0.2f, 0.85f, 0.2f, 255);
        T_MATERIAL *white = Material("White", 0.9f, 0.9f, 0.9f, 255);
        T_MATERIAL *yellow = Material("Yellow", 0.95f, 0.85f, 0.1f, 255);
        ASSERT_NE(yellow, nullptr);
        Cube(&scene->root, "Opaque", -2.2f, 0.0f, 0.0f, 1.0f, red);
        Cube(&scene->root, "Blended", 0.0f, 0.0f, -1.6f, 1.0f, glass);
        FreezeObject(Cube(&scene->root, "Frozen", 2.2f, 0.0f, 0.0f, 1.0f, green));
        // Two levels: the near one white and large, the far one yellow and small.
        t_object *lod = Cube(&scene->root, "Levels", 0.0f, 2.4f, 0.0f, 1.0f, white, OBJF_LOD);
        t_object *far = Cube(&scene->root, "Far", 0.0f, 0.0f, 0.0f, 0.5f, yellow);
        ASSERT_TRUE(AddObjectAsLOD(lod, far));
        lod->lod->thresholds[0] = 100.0f;
        t_object *parent = Cube(&scene->root, "Hidden", 0.0f, -2.4f, 0.0f, 1.0f, red);
        hiddenchild = Cube(parent, "Unseen", 0.0f, 0.0f, 0.0f, 0.6f, green);
        HideObject(parent);
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            Bound(reinterpret_cast<t_object *>(n));
        }
        CalcObjectBoundingBox(&scene->root);
        T_LIGHT_INIT key = {3, {0, 0, 0}, {-0.5f, 0.6f, 0.62f}, {1.0f, 0.95f, 0.9f, 1.0f}, 0, 1.0f};
        T_LIGHT_INIT fill = {3, {0, 0, 0}, {0.7f, -0.3f, 0.64f}, {0.25f, 0.3f, 0.6f, 1.0f}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Key", &key, 0), nullptr);
        ASSERT_NE(CreateResource(&scene->lights, "Fill", &fill, 0), nullptr);

        viewport = vistest::NewFrameViewPort(scene, nullptr, kW, kH, 0xFF202830);
        ASSERT_NE(viewport, nullptr);
        viewport->config->pitch = -0.45f;   // the eye above the cubes
        viewport->config->yaw = 2.2f;
        viewport->config->distance = 11.0f;
        CalcViewPortCamera(viewport);
        ExpectEyeAbove(viewport);
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            DelViewPort(viewport);
            SetShaderModel(0);
            VisionSceneTest::TearDown();
        }
    }
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
};

TEST_F(RenderGlTest, FixedFunctionPathMatchesItsGolden)
{
    for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
        UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(n));   // the device colours of model 0
    }
    const std::vector<uint32_t> drawn = Frame();
    EXPECT_FALSE(hiddenchild->flags & OBJF_DRAWN);
    ExpectNearGolden("render_fixed_golden.tga", drawn, kW, kH);
    EXPECT_EQ(Frame(), drawn) << "a second frame draws the same: the handlers start from their mode";
}

TEST_F(RenderGlTest, ProgrammablePathMatchesItsGolden)
{
    SetShaderModel(1);
    ASSERT_EQ(GetShaderModel(), 1u);
    ASSERT_NE(_ScenePrograms.slots[0], nullptr) << "VP_tad and FP_tad built";
    ASSERT_NE(_ScenePrograms.slots[2], nullptr) << "VP_tads and FP_tads built";
    for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
        UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(n));
    }
    const std::vector<uint32_t> drawn = Frame();
    EXPECT_FALSE(hiddenchild->flags & OBJF_DRAWN);
    ExpectNearGolden("render_programs_golden.tga", drawn, kW, kH);
    EXPECT_EQ(Frame(), drawn);
}

TEST_F(RenderGlTest, AViewportWithoutSceneOnlyClears)
{
    viewport->scene = nullptr;
    const std::vector<uint32_t> drawn = Frame();
    for (uint32_t p : drawn) {
        ASSERT_EQ(p, 0xFF202830u);
    }
}

// ---- both paths alike -------------------------------------------------------------------------

// A wide green ground seen from above under a light travelling upwards, so only the ambient
// terms light its top, under a red fog: the fixed path and the programs fog it alike.
class GroundGlTest : public GlSceneTest {
protected:
    T_VIEWPORT *viewport = nullptr;

    void SetUp() override
    {
        GlSceneTest::SetUp();
        if (scene == nullptr) {
            return;
        }
        T_LIGHT_INIT under = {3, {0, 0, 0}, {0.0f, 0.0f, 1.0f}, {0.9f, 0.9f, 0.8f, 1.0f}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Under", &under, 0), nullptr);
        viewport = vistest::NewFrameViewPort(scene, nullptr, kW, kH, 0xFF000000);
        ASSERT_NE(viewport, nullptr);
        viewport->config->pitch = -0.6f;
        viewport->config->yaw = 0.4f;
        viewport->config->distance = 12.0f;
        CalcViewPortCamera(viewport);
        viewport->context.camera.zfar = 2000.0f;
        ExpectEyeAbove(viewport);
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            DelViewPort(viewport);
            SetShaderModel(0);
            VisionSceneTest::TearDown();
        }
    }
    // fogged: the table's drawing mode takes the current fog.
    void Ground(bool fogged)
    {
        Box(&scene->root, "Ground", {0, 0, 0}, {60, 60, 0.05f}, Material("Grass", 0.2f, 0.8f, 0.2f, 255), 0,
            fogged ? 0x140200 : 0x140000);
        Bound(reinterpret_cast<t_object *>(scene->root.resource.children.head));
        CalcObjectBoundingBox(&scene->root);
        CalcViewPortCamera(viewport);
        viewport->context.camera.zfar = 2000.0f;
    }
    void Fog(uint32_t mode, float density)
    {
        scene->fog = NewFog();   // the scene frees it
        ASSERT_NE(scene->fog, nullptr);
        scene->fog->mode = mode;
        scene->fog->colour = 0xFFFF0000;
        scene->fog->density = density;
    }
    // The middle column, top row first, on the shader model.
    std::vector<uint32_t> Column(uint32_t model)
    {
        SetShaderModel(model);
        EXPECT_EQ(GetShaderModel(), model);
        for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
            UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(n));
        }
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        const std::vector<uint32_t> px = goldentest::ReadBack(Dev(), 0, 0, kW, kH);
        std::vector<uint32_t> column;
        for (uint32_t y = 0; y < kH; y++) {
            column.push_back(px[y * kW + kW / 2]);
        }
        return column;
    }
};

int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

TEST_F(GroundGlTest, AFoggedGroundFadesAlikeOnBothPaths)
{
    Ground(true);
    const std::vector<uint32_t> unfogged = Column(1);
    for (uint32_t mode : {FOG_EXP, FOG_EXP2}) {
        Fog(mode, 0.0f);   // a fog of no density: each path's own colours of the ground
        const std::vector<uint32_t> clear[2] = {Column(0), Column(1)};
        scene->fog->density = 0.01f;
        const std::vector<uint32_t> fogged[2] = {Column(0), Column(1)};
        // The share of the ground's own green the red fog leaves, row by row: the same on
        // both paths, whatever each path's own lighting of the ground.
        for (uint32_t y = 0; y < kH; y++) {
            float kept[2];
            for (int path = 0; path < 2; path++) {
                ASSERT_GT(Channel(clear[path][y], 8), 40) << "row " << y << ": the ground fills the column";
                kept[path] = float(Channel(fogged[path][y], 8)) / float(Channel(clear[path][y], 8));
            }
            EXPECT_LT(kept[0], 0.9f) << "row " << y << ": the fog shows on the fixed path";
            EXPECT_NEAR(kept[1], kept[0], 0.04f) << "mode " << mode << ", row " << y << std::hex << ": "
                                                 << fogged[0][y] << " on the fixed path, " << fogged[1][y]
                                                 << " through the programs";
            if (y > 0) {
                EXPECT_GE(Channel(fogged[1][y], 8) + 1, Channel(fogged[1][y - 1], 8)) << "row " << y << ": nearer, less fog";
            }
        }
        SetActiveFog(nullptr);
        FreeFog(scene->fog);
        scene->fog = nullptr;
    }
    EXPECT_EQ(Column(1), unfogged) << "without the fog the programs draw as before";
}

}  // namespace
