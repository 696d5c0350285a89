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
#include "vision/backgnd.h"
#include "vision/fog.h"
#include "gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"

namespace {

using namespace visiontest;

constexpr uint16_t kW = 160, kH = 120;

int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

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
        // Applied as an editor applies them: the tables' vertex colours, which the device
        // takes for the diffuse colour, become the materials' diffuse.
        for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
            UpdateMaterialInScene(scene, reinterpret_cast<T_MATERIAL *>(n), 0);
        }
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
    SetShaderModel(0);   // the display starts at model 1
    ASSERT_EQ(GetShaderModel(), 0u);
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

// The two paths draw the scene alike, within a few levels, save the frozen cube: its tables
// keep the white vertex colours that the device takes for the diffuse colour, where the
// programs take the material's.
TEST_F(RenderGlTest, BothPathsDrawTheSceneAlikeBesideTheFrozenCube)
{
    auto frame = [this](uint32_t model) {
        SetShaderModel(model);
        EXPECT_EQ(GetShaderModel(), model);
        for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
            UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(n));
        }
        return Frame();
    };
    const std::vector<uint32_t> fixed = frame(0), programs = frame(1);
    t_object *frozen = reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, "Frozen"));
    ASSERT_NE(frozen, nullptr);
    HideObject(frozen);
    const std::vector<uint32_t> unfrozen = frame(0);
    size_t compared = 0, apart = 0;
    for (size_t i = 0; i < fixed.size(); i++) {
        if (unfrozen[i] != fixed[i]) {
            continue;   // the frozen cube covers the pixel
        }
        compared++;
        for (int shift : {16, 8, 0}) {
            if (std::abs(Channel(fixed[i], shift) - Channel(programs[i], shift)) > 4) {
                apart++;
                break;
            }
        }
    }
    EXPECT_GT(compared, fixed.size() * 9 / 10);
    EXPECT_LE(apart, size_t(kW) * kH / 400) << "pixels more than 4 levels apart beside the frozen cube";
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

TEST_F(GroundGlTest, AFoggedGroundFadesAlikeOnBothPaths)
{
    Ground(true);
    const std::vector<uint32_t> unfogged = Column(1);
    struct Case { uint32_t mode; float clear, fogged; const char *why; };
    const Case cases[] = {
        {FOG_EXP, 0.0f, 0.01f, "exponential: by the density"},
        {FOG_EXP2, 0.0f, 0.01f, "exponential squared: by the density"},
        {FOG_LINEAR, 1e7f, 60.0f, "linear: over its range"},
    };
    for (const Case &c : cases) {
        // A fog that takes nothing first: each path's own colours of the ground.
        Fog(c.mode, c.clear);
        scene->fog->rangeend = c.clear;
        const std::vector<uint32_t> clear[2] = {Column(0), Column(1)};
        scene->fog->density = c.fogged;
        scene->fog->rangeend = c.fogged;
        const std::vector<uint32_t> fogged[2] = {Column(0), Column(1)};
        // Row by row the fog takes the ground's green towards the red fog, on both paths
        // alike: within a few levels of each channel.
        for (uint32_t y = 0; y < kH; y++) {
            float kept[2];
            for (int path = 0; path < 2; path++) {
                ASSERT_GT(Channel(clear[path][y], 8), 40) << "row " << y << ": the ground fills the column";
                kept[path] = float(Channel(fogged[path][y], 8)) / float(Channel(clear[path][y], 8));
            }
            EXPECT_LT(kept[0], 0.9f) << c.why << ", row " << y << ": the fog shows on the fixed path";
            EXPECT_GT(Channel(fogged[0][y], 16), Channel(clear[0][y], 16) + 10) << c.why << ", row " << y << ": redder";
            for (int shift : {16, 8, 0}) {
                EXPECT_NEAR(Channel(fogged[1][y], shift), Channel(fogged[0][y], shift), 4)
                    << c.why << ", row " << y << std::hex << ": " << fogged[0][y] << " on the fixed path, "
                    << fogged[1][y] << " through the programs";
            }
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

// A fogged drawing mode without a fog, or under a fog that is off, takes no fog on either
// path: the fixed path does not fade into the colour and density the device was left with.
TEST_F(GroundGlTest, AFoggedModeWithoutAFogTakesNone)
{
    Ground(true);
    Fog(FOG_EXP2, 0.05f);
    const uint32_t foggy = Column(0)[0];   // the device is left with a thick red fog
    EXPECT_EQ(foggy, 0xFFFF0000u);
    SetActiveFog(nullptr);
    FreeFog(scene->fog);
    scene->fog = nullptr;
    const std::vector<uint32_t> none = Column(0), unfogged = Column(1);
    Fog(FOG_OFF, 0.05f);
    const std::vector<uint32_t> off = Column(0);
    for (uint32_t y = 0; y < kH; y++) {
        for (int shift : {16, 8, 0}) {
            EXPECT_NEAR(Channel(none[y], shift), Channel(unfogged[y], shift), 3)
                << "row " << y << std::hex << ": " << none[y] << " on the fixed path, " << unfogged[y]
                << " through the programs";
            EXPECT_EQ(Channel(off[y], shift), Channel(none[y], shift)) << "row " << y << ": a fog that is off";
        }
    }
}

// A ground loaded without a fog object is drawn unfogged; a fog set from an editor's value
// (the "Environment" window) fogs it, in each mode, on both paths alike.
TEST_F(GroundGlTest, AFogSetFromAnEditorValueShowsOnAGroundLoadedWithoutOne)
{
    Ground(false);
    const std::vector<uint32_t> unfogged[2] = {Column(0), Column(1)};
    struct Case { uint32_t mode, value; const char *why; };
    const Case cases[] = {
        {FOG_EXP, 10, "exponential: a density of 10 thousandths"},
        {FOG_EXP2, 10, "exponential squared: the same density"},
        {FOG_LINEAR, 60, "linear: a range of 60 units"},
    };
    for (const Case &c : cases) {
        Fog(c.mode, 0.0f);
        GenerateFog(scene->fog, c.value, 255);
        const std::vector<uint32_t> fogged[2] = {Column(0), Column(1)};
        for (uint32_t y = 0; y < kH; y++) {
            EXPECT_GT(Channel(fogged[0][y], 16), Channel(unfogged[0][y], 16) + 10) << c.why << ", row " << y;
            for (int shift : {16, 8, 0}) {
                EXPECT_NEAR(Channel(fogged[1][y], shift), Channel(fogged[0][y], shift), 4) << c.why << ", row " << y;
            }
        }
        SetActiveFog(nullptr);
        FreeFog(scene->fog);
        scene->fog = nullptr;
    }
}

// The ground's top unlit by any light's direct light: the directional light travels up, the
// point and spot lights shine from under it. What lights it is the ambient: the material's
// ambient (lifted on the fixed path) under the device's ambient and each light's ambient,
// which a point or spot light gives as its distance and cone weigh it. Both paths alike.
TEST_F(GroundGlTest, TheUnlitGroundTakesTheSameAmbientOnBothPaths)
{
    Ground(false);
    gpu::Light &light = reinterpret_cast<T_LIGHT *>(scene->lights.head)->light;
    const gpu::Light under = light;
    struct Case { uint32_t type; fvector at; float a0, a1, phi, falloff; const char *why; };
    const Case cases[] = {
        {gpu::LIGHT_DIRECTIONAL, {0, 0, 0}, 0.0f, 1.0f, 0.0f, 1.0f, "directional: its whole ambient everywhere"},
        {gpu::LIGHT_POINT, {40, 0, -3}, 0.2f, 0.01f, 0.0f, 1.0f, "point: weaker with distance"},
        {gpu::LIGHT_SPOT, {30, 0, -50}, 1.0f, 0.0f, 2.4f, 2.0f, "spot: weaker away from its axis"},
        {gpu::LIGHT_SPOT, {30, 0, -50}, 1.0f, 0.0f, 2.0f, 1.0f, "spot: nothing beyond its cut-off"},
    };
    std::vector<uint32_t> directional;
    for (const Case &c : cases) {
        light = under;
        light.type = c.type;
        light.position = {c.at.x, c.at.y, c.at.z};
        light.attenuation0 = c.a0;
        light.attenuation1 = c.a1;
        light.phi = c.phi;
        light.falloff = c.falloff;
        const std::vector<uint32_t> paths[2] = {Column(0), Column(1)};
        for (uint32_t y = 0; y < kH; y++) {
            ASSERT_GT(Channel(paths[0][y], 8), 40) << c.why << ", row " << y << ": the ground fills the column";
            for (int shift : {16, 8, 0}) {
                EXPECT_NEAR(Channel(paths[1][y], shift), Channel(paths[0][y], shift), 3)
                    << c.why << ", row " << y << std::hex << ": " << paths[0][y] << " on the fixed path, "
                    << paths[1][y] << " through the programs";
            }
        }
        if (c.type == gpu::LIGHT_DIRECTIONAL) {
            directional = paths[0];
            // The grass's green ambient 0.2 lifted by 40/255, under the white device ambient
            // and the light's 0.9.
            EXPECT_NEAR(Channel(paths[0][kH / 2], 8), int((0.2f + 0.15686275f) * (1.0f + 0.9f) * 255.0f), 2);
        } else {
            EXPECT_NE(paths[0].front(), paths[0].back()) << c.why << ": the ground is not lit evenly";
            EXPECT_LT(Channel(paths[0][kH / 2], 8), Channel(directional[kH / 2], 8)) << c.why;
        }
    }
}

}  // namespace
