// The light mapper on a plane of 16 x 16 units with a box standing on it, under a light
// straight down: the box's shadow on the plane's map against lit texels, a light that is
// off, the blur, thread counts, progress and its stop, and the bad inputs (a part without
// area, a light on the surface).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "limner/imagefile.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "platform/files.h"
#include "vision/backgnd.h"
#include "vision/lightmap.h"
#include "vision/sceneload3ds.h"
#include "read3ds_fixture.h"
#include "vision_fixture.h"

namespace lightmaptest {

using namespace visiontest;

constexpr uint32_t kLightMapped = 0x640030;   // triangles with normals, two texture sets

// Ambient 0.2 and a white-ish light of 0.5: lit texels 0.7 x 255, shadowed 0.2 x 255.
constexpr int kLit = 179, kShadow = 51;

std::vector<uint32_t> gPercents;
uint32_t gStopAt = ~0u;

uint8_t HearProgress(uintptr_t, uint32_t percent)
{
    gPercents.push_back(percent);
    return percent >= gStopAt ? 0 : 1;
}

class LightMapTest : public VisionSceneTest {
protected:
    T_MATERIAL *floor = nullptr;
    t_vt *plane = nullptr;
    T_LIGHT *light = nullptr;

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        T_MATERIAL init = {};
        SetDefaultMaterialParams(&init);
        for (float &a : init.ambient) {
            a = 0.2f;
        }
        init.ambient[3] = 1.0f;
        floor = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Floor Stone#1", &init, 0));
        ASSERT_NE(floor, nullptr);
        // The plane: two triangles over (0, 0)-(16, 16), its second set the plane's x / 16, y / 16.
        const fvector points[6] = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 0, 0}, {16, 16, 0}, {0, 16, 0}};
        T_OBJECT_INIT objectinit;
        InitObjectInitRecord(&objectinit);
        objectinit.vertexcount = 6;
        t_object *object = CreateChildObject(&scene->root, "Plane", &objectinit);
        ASSERT_NE(object, nullptr);
        for (uint32_t i = 0; i < 6; i++) {
            object->vertices[i].pos = points[i];
        }
        plane = AddTable(scene, object, kLightMapped);
        ASSERT_NE(plane, nullptr);
        plane->material = floor;
        for (uint32_t i = 0; i < 6; i++) {
            T_FACE_CORNER *r = GetVertexRecord(plane, i);
            r->u2 = points[i].x / 16.0f;
            r->v2 = points[i].y / 16.0f;
        }
        // The box (5.5, 5.5, 1)-(10.5, 10.5, 3), its sides through the centres of texels 5 and
        // 10: its top and bottom are enough to cast the shadow.
        const float a = 5.5f, b = 10.5f;
        const fvector box[12] = {{a, a, 3}, {b, a, 3}, {b, b, 3}, {a, a, 3}, {b, b, 3}, {a, b, 3},
                                 {a, a, 1}, {b, b, 1}, {b, a, 1}, {a, a, 1}, {a, b, 1}, {b, b, 1}};
        ASSERT_NE(NewMeshObject(scene, &scene->root, "Box", box, 12), nullptr);
        T_LIGHT_INIT down = {3, {0, 0, 100}, {0, 0, -1}, {0.5f, 0.5f, 0.5f, 1}, 0, 1.0f};
        light = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Down", &down, 0));
        ASSERT_NE(light, nullptr);
        _VisionBase.shadowpasses = 1;
        _VisionBase.blurradius = 2;
        _VisionBase.blurswitch = 1;
        gPercents.clear();
        gStopAt = ~0u;
    }
    void TearDown() override
    {
        _VisionBase.stepprogress = nullptr;
        _VisionBase.shadowpasses = 0;
        _VisionBase.blurswitch = 0;
        VisionSceneTest::TearDown();
    }
    bool Run(uint32_t threads = 0)
    {
        const T_LIGHTMAP_RUN run = {threads, false};
        return CalcSceneLightMaps(scene, &run);
    }
    T_TEXTURE *Map() const { return floor->maps[1]; }
    int Texel(int x, int y) const
    {
        const T_TEXTURE *t = Map();
        return int((ReadRasterPixel(RM_ARGB_8888, t->data + (size_t(y) * t->width + x) * 4) >> 16) & 0xFF);
    }
    std::vector<uint32_t> Texels() const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < uint32_t(Map()->width) * Map()->height; i++) {
            out.push_back(ReadRasterPixel(RM_ARGB_8888, Map()->data + size_t(i) * 4));
        }
        return out;
    }
    // The largest step between neighbours along row y.
    int LargestStep(int y) const
    {
        int step = 0;
        for (int x = 1; x < Map()->width; x++) {
            step = std::max(step, std::abs(Texel(x, y) - Texel(x - 1, y)));
        }
        return step;
    }
};

TEST_F(LightMapTest, TheBoxShadowsTheTexelsUnderItByTheLightsContribution)
{
    ASSERT_TRUE(Run());
    ASSERT_NE(Map(), nullptr) << "the plane's second map slot holds its light map";
    EXPECT_EQ(Map()->width, 16u) << "256 square units: a texel each";
    EXPECT_EQ(Map()->height, 16u);
    EXPECT_STREQ(Map()->resource.node.name, "FloorStone1_lm0") << "the material's name reduced to a file-name component";
    struct Case {
        int x, y, want;
    };
    const Case cases[] = {
        {1, 1, kLit}, {14, 14, kLit}, {8, 2, kLit}, {2, 8, kLit}, {4, 8, kLit}, {11, 8, kLit}, {8, 11, kLit},
        {6, 6, kShadow}, {7, 8, kShadow}, {9, 9, kShadow}, {8, 6, kShadow}, {6, 9, kShadow},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(Texel(c.x, c.y), c.want, 1) << "texel " << c.x << ", " << c.y;
    }
    EXPECT_EQ(floor->maps[0] == nullptr ? floor->stages[0] : floor->maps[0], floor->stages[0]);
    EXPECT_EQ(floor->stages[1], Map()) << "drawn through the second texture set";

    // Again: the same texture is written over.
    T_TEXTURE *first = Map();
    ASSERT_TRUE(Run());
    EXPECT_EQ(Map(), first);
}

TEST_F(LightMapTest, ALightThatIsOffAddsNothing)
{
    light->resource.resource.flags |= LIGHT_FLAG_OFF;
    ASSERT_TRUE(Run());
    for (const auto &[x, y] : {std::pair{1, 1}, {8, 8}, {14, 3}}) {
        EXPECT_NEAR(Texel(x, y), kShadow, 1) << "ambient only at " << x << ", " << y;
    }
}

TEST_F(LightMapTest, TheBlurSmoothsTheShadowEdge)
{
    ASSERT_TRUE(Run());
    const int sharp = LargestStep(8);
    EXPECT_NEAR(sharp, kLit - kShadow, 1);
    _VisionBase.blurswitch = 2;
    ASSERT_TRUE(Run());
    EXPECT_LT(LargestStep(8), sharp / 2) << "a box blur of radius 2 spreads the edge over five texels";
    EXPECT_NEAR(Texel(1, 1), kLit, 1) << "far from the edge the light stays";
}

TEST_F(LightMapTest, TheResultIsTheSameWithOneAndFourThreadsAndJitteredPasses)
{
    _VisionBase.shadowpasses = 4;
    ASSERT_TRUE(Run(1));
    const std::vector<uint32_t> one = Texels();
    ASSERT_TRUE(Run(4));
    EXPECT_EQ(Texels(), one);
    // Jittered samples soften the texels the box's sides cross: they lie between shadow and light.
    int between = 0;
    for (uint32_t c : one) {
        const int v = int((c >> 16) & 0xFF);
        between += v > kShadow + 2 && v < kLit - 2 ? 1 : 0;
    }
    EXPECT_GT(between, 0);
}

TEST_F(LightMapTest, ProgressGoesFromZeroToAHundredAndItsAnswerStopsTheRun)
{
    _VisionBase.stepprogress = HearProgress;
    ASSERT_TRUE(Run());
    ASSERT_GE(gPercents.size(), 2u);
    EXPECT_EQ(gPercents.front(), 0u);
    EXPECT_EQ(gPercents.back(), 100u);
    EXPECT_TRUE(std::is_sorted(gPercents.begin(), gPercents.end()));

    gPercents.clear();
    gStopAt = 0;
    EXPECT_FALSE(Run()) << "the hook's 0 stops the run";
    EXPECT_EQ(gPercents.size(), 1u);
}

TEST_F(LightMapTest, APartWithoutAreaGetsNoMapAndALightOnTheSurfaceStaysBounded)
{
    // The plane flattened to a line: no area, no map.
    for (uint32_t i = 0; i < 6; i++) {
        GetVertexRecord(plane, i)->vertex->pos.y = 0.0f;
    }
    ASSERT_TRUE(Run());
    EXPECT_EQ(Map(), nullptr);

    // Back to a plane, and a point light lying on it: its light meets the plane edge-on.
    const fvector points[6] = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 0, 0}, {16, 16, 0}, {0, 16, 0}};
    for (uint32_t i = 0; i < 6; i++) {
        GetVertexRecord(plane, i)->vertex->pos = points[i];
    }
    RemoveResource(&light->resource.resource);
    T_LIGHT_INIT onit = {1, {3.5f, 3.5f, 0}, {0, 0, -1}, {1, 1, 1, 1}, 0, 1.0f};
    ASSERT_NE(CreateResource(&scene->lights, "On", &onit, 0), nullptr);
    ASSERT_TRUE(Run());
    ASSERT_NE(Map(), nullptr);
    for (uint32_t c : Texels()) {
        EXPECT_NEAR(int((c >> 16) & 0xFF), kShadow, 1);
    }
}

// The world tool's generated sample world as the tool opens it (maps on): its background
// and its light-mapped slabs come from the file, and the mapper shadows the slabs under the
// block standing on them.
class LightMapCourtTest : public VisionTest {};

TEST_F(LightMapCourtTest, TheGeneratedCourtIsLightMappedAndTheBlockShadowsIt)
{
    const char *installed = std::getenv("ZVX_TEST_ROOT");
    const fs::path court = installed != nullptr ? fs::path(installed) / "System" / "Resources" / "Scenes" / "LightCourt.vsf"
                                                : fs::path();
    if (installed == nullptr || !fs::exists(court)) {
        GTEST_SKIP() << "the content generator makes the court";
    }
    fs::copy_file(court, root / "LightCourt.vsf", fs::copy_options::overwrite_existing);
    if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
        InitImageFormats();
    }
    // X: is the generated content's source folder, beside the installation.
    platform::SetContentSourceRoot((fs::path(installed).parent_path() / "contentsource").string());
    auto *scene = reinterpret_cast<t_scene *>(OpenResource(
        &_VisionBase.scenes, read3dstest::SystemPath(root / "LightCourt.vsf").c_str(), RF_FULLPATH, LOADF_MAPS));
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->backgnd, nullptr) << "the file's background";
    EXPECT_EQ(scene->backgnd->skymode, SKY_GOURAUD);
    EXPECT_EQ(scene->backgnd->groundmode, GROUND_FLAT);
    EXPECT_NE(GetBackGndSkyTexture(scene->backgnd), nullptr);
    EXPECT_NE(scene->backgnd->groundtexture, nullptr);
    EXPECT_NE(scene->backgnd->planettexture, nullptr);
    std::vector<t_vt *> slabs;
    ApplyFuncToObjectTreeVTList(&scene->root, [](t_vt *table, void *out) {
        if ((table->mode & VTM_TEXCOORDS) == VTM_LIGHT_MAPPED) {
            static_cast<std::vector<t_vt *> *>(out)->push_back(table);
        }
    }, &slabs);
    ASSERT_EQ(slabs.size(), 4u) << "the four slabs light-mapped";
    ASSERT_FALSE(IsListEmpty(&scene->lights)) << "the sun";
    _VisionBase.shadowpasses = 1;
    _VisionBase.blurswitch = 1;
    ASSERT_TRUE(CalcSceneDiffuseLightingAndShadows(scene));
    uint32_t darkest = 255, brightest = 0;
    for (t_vt *slab : slabs) {
        const T_TEXTURE *map = slab->material->maps[1];
        ASSERT_NE(map, nullptr) << slab->material->resource.node.name;
        EXPECT_EQ(slab->material->stages[1], map);
        for (uint32_t i = 0; i < uint32_t(map->width) * map->height; i++) {
            const uint32_t g = (ReadRasterPixel(RM_ARGB_8888, map->data + size_t(i) * 4) >> 8) & 0xFF;
            darkest = std::min(darkest, g);
            brightest = std::max(brightest, g);
        }
    }
    EXPECT_LT(darkest + 60, brightest) << "the block's shadow on the court";
    _VisionBase.shadowpasses = 0;
    _VisionBase.blurswitch = 0;
    RemoveResource(&scene->resource.resource);
    platform::SetContentSourceRoot("");
}

TEST(LightMapNames, AreOneFileNameComponent)
{
    EXPECT_EQ(LightMapName("Stone", 3), "Stone_lm3");
    EXPECT_EQ(LightMapName("../../etc/passwd", 0), "etcpasswd_lm0");
    EXPECT_EQ(LightMapName("C:\\x y", 1), "Cxy_lm1");
    EXPECT_EQ(LightMapName("", 2), "material_lm2");
    EXPECT_EQ(LightMapName(nullptr, 2), "material_lm2");
}

}  // namespace lightmaptest
