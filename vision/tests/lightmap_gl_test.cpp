// Light maps on screen: a light-mapped floor with a box standing on it, under a slanting
// light, seen from above on llvmpipe. After the light mapper ran, the box's shadow shows on
// the floor on the fixed path and through the GPU programs alike, the box itself draws as
// before, and a floor without its map shows no shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include "limner/tests/golden_fixture.h"
#include "vision/lightmap.h"
#include "vision/programs.h"
#include "vision/render.h"
#include "gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"

namespace lightmapgltest {

using namespace visiontest;

constexpr uint16_t kW = 128, kH = 96;

int Green(uint32_t c)
{
    return int((c >> 8) & 0xFF);
}

class LightMapGlTest : public GlSceneTest {
protected:
    T_VIEWPORT *viewport = nullptr;
    T_MATERIAL *stone = nullptr;

    void SetUp() override
    {
        GlSceneTest::SetUp();
        if (scene == nullptr) {
            return;
        }
        // The floor: 24 x 24 units in two triangles, drawn with two texture sets, its
        // texture coordinates over the whole square.
        stone = Material("Floor Stone", 0.8f, 0.8f, 0.8f, 255);
        ASSERT_NE(stone, nullptr);
        stone->specularstrength = 0;
        stone->mode = (stone->mode & ~0x72u) | DM_MULT;   // as an editor gives it "Mult"
        const fvector corners[4] = {{-12, -12, 0}, {12, -12, 0}, {12, 12, 0}, {-12, 12, 0}};
        const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        const uint16_t faces[8] = {0, 1, 2, 0, 0, 2, 3, 0};
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        t_object *floor = CreateChildObject(&scene->root, "Floor", &init);
        ASSERT_NE(floor, nullptr);
        const uint16_t all[2] = {0, 1};
        const T_MESH_GROUP group = {stone, 2, all};
        T_OBJECT_MESH mesh = {};
        mesh.mode = 0x540030;   // indexed triangles with normals and two texture sets
        mesh.vertexcount = 4;
        mesh.positions = corners;
        mesh.facecount = 2;
        mesh.faces = faces;
        mesh.uvs = uvs;
        mesh.groupcount = 1;
        mesh.groups = &group;
        ASSERT_TRUE(BuildObjectVertexTables(scene, floor, &mesh));
        Box(&scene->root, "Box", {-2, -2, 3}, {2.5f, 2.5f, 3}, Material("Box", 0.9f, 0.3f, 0.2f, 255));
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            Bound(reinterpret_cast<t_object *>(n));
        }
        CalcObjectBoundingBox(&scene->root);
        for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
            UpdateMaterialInScene(scene, reinterpret_cast<T_MATERIAL *>(n), 0);
        }
        // Slanting: the shadow falls beside the box, towards +x and +y.
        T_LIGHT_INIT sun = {3, {0, 0, 0}, {0.55f, 0.45f, -0.7f}, {0.7f, 0.7f, 0.7f, 1.0f}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Sun", &sun, 0), nullptr);
        viewport = vistest::NewFrameViewPort(scene, nullptr, kW, kH, 0xFF102030);
        ASSERT_NE(viewport, nullptr);
        viewport->config->pitch = -1.2f;
        viewport->config->yaw = 0.0f;
        viewport->config->distance = 34.0f;
        CalcViewPortCamera(viewport);
        ExpectEyeAbove(viewport);
        _VisionBase.shadowpasses = 1;
        _VisionBase.blurswitch = 1;
    }
    void TearDown() override
    {
        if (scene != nullptr) {
            DelViewPort(viewport);
            SetShaderModel(0);
            _VisionBase.shadowpasses = 0;
            _VisionBase.blurswitch = 0;
            VisionSceneTest::TearDown();
        }
    }
    std::vector<uint32_t> Frame(uint32_t model)
    {
        SetShaderModel(model);
        EXPECT_EQ(GetShaderModel(), model);
        for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
            UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(n));
        }
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
    // The pixel that shows a world point (the read-back rows run from the bottom up).
    uint32_t At(const std::vector<uint32_t> &px, fvector world) const
    {
        fvector p = world, out;
        const float w = TransformFMatrixFV(&SceneViewProjection, &p, &out);
        const int x = int((out.x / w * 0.5f + 0.5f) * kW), y = int((0.5f + out.y / w * 0.5f) * kH);
        EXPECT_TRUE(x >= 0 && y >= 0 && x < kW && y < kH) << world.x << ", " << world.y;
        return px[size_t(std::clamp(y, 0, kH - 1)) * kW + std::clamp(x, 0, kW - 1)];
    }
};

// Floor points in the box's shadow (down the light from the box) and in the open.
const fvector kShaded[] = {{3.5f, 2.5f, 0}, {5.0f, 4.0f, 0}};
const fvector kOpen[] = {{-8, 6, 0}, {8, -8, 0}, {-8, -8, 0}};

TEST_F(LightMapGlTest, TheShadowShowsOnBothPathsOnceTheMapIsMade)
{
    const std::vector<uint32_t> plain[2] = {Frame(0), Frame(1)};
    ASSERT_NE(_ScenePrograms.slots[0], nullptr) << "VP_tad and FP_tad built";
    for (int path = 0; path < 2; path++) {
        for (const fvector &s : kShaded) {
            EXPECT_NEAR(Green(At(plain[path], s)), Green(At(plain[path], kOpen[0])), 3)
                << "path " << path << ": no shadow before the map is made";
        }
    }
    ASSERT_TRUE(CalcSceneDiffuseLightingAndShadows(scene));
    ASSERT_NE(stone->maps[1], nullptr);
    EXPECT_EQ(stone->bumpprogram, 0u) << "two textures multiplied draw through the plain programs";
    const char *vertex = nullptr, *fragment = nullptr;
    SetShaderModel(1);
    GetMaterialGpuPrograms(stone, &vertex, &fragment);
    EXPECT_STREQ(fragment, "FP_tad");
    const std::vector<uint32_t> mapped[2] = {Frame(0), Frame(1)};
    for (int path = 0; path < 2; path++) {
        for (const fvector &s : kShaded) {
            for (const fvector &o : kOpen) {
                EXPECT_LT(Green(At(mapped[path], s)) + 40, Green(At(mapped[path], o)))
                    << "path " << path << ": the shadow at " << s.x << ", " << s.y << " against the open floor at "
                    << o.x << ", " << o.y;
            }
        }
    }
    // Both paths alike, and the box (no map of its own) as it was.
    size_t unlike = 0;
    for (size_t i = 0; i < mapped[0].size(); i++) {
        for (int shift : {16, 8, 0}) {
            if (std::abs(int((mapped[0][i] >> shift) & 0xFF) - int((mapped[1][i] >> shift) & 0xFF)) > 4) {
                unlike++;
                break;
            }
        }
    }
    EXPECT_LE(unlike, mapped[0].size() / 100) << "pixels unlike between the fixed path and the programs";
    EXPECT_EQ(At(mapped[1], {-2, -2, 6}), At(plain[1], {-2, -2, 6})) << "the box's top is drawn as before";
    ExpectNearGolden("lightmap_floor_shadow.tga", mapped[1], kW, kH);
}

}  // namespace lightmapgltest
