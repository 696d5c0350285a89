// Lighting passes into vertex colours: a table of three vertices of known normals under a
// directional and a point light, against colours worked out by hand; a light that is off
// adds nothing; the specular curve.
#include <gtest/gtest.h>

#include <cstdlib>
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Material: ambient 0.1, diffuse (0.5, 0.4, 0.3), specular colour (1, 0.5, 0), shininess 10,
// strength 20, so a full highlight is sin^16.5 x 1.001^4 x 0.2 = 0.2008 at n.h = 1. Key: a
// directional light straight down, white. Side: a point light at (10, 0, 0), (0.5, 0.5, 0).
// Vertices: (0,0,0) facing up, (1,0,0) facing +x, (0,1,0) facing (0,1,1)/sqrt 2. The eye
// at (0, 0, 10).
class VertexLightTest : public VisionSceneTest {
protected:
    t_vt *table = nullptr;
    T_LIGHT *side = nullptr;
    T_3D_CONTEXT *eye = nullptr;

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        T_MATERIAL init = {};
        SetDefaultMaterialParams(&init);
        const float diffuse[3] = {0.5f, 0.4f, 0.3f}, specular[3] = {1.0f, 0.5f, 0.0f};
        for (int i = 0; i < 3; i++) {
            init.ambient[i] = 0.1f;
            init.device[i] = diffuse[i];
            init.specular[i] = specular[i];
        }
        init.shininess = 10;
        init.specularstrength = 20;
        auto *material = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Lit", &init, 0));
        ASSERT_NE(material, nullptr);
        const fvector points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        t_object *object = NewMeshObject(scene, &scene->root, "Three", points, 3);
        ASSERT_NE(object, nullptr);
        table = reinterpret_cast<t_vt *>(object->vtlist->head);
        table->material = material;
        const float s = 0.70710678f;
        GetVertexRecord(table, 0)->normal = {0, 0, 1};
        GetVertexRecord(table, 1)->normal = {1, 0, 0};
        GetVertexRecord(table, 2)->normal = {0, s, s};
        T_LIGHT_INIT key = {3, {0, 0, 0}, {0, 0, -1}, {1, 1, 1, 1}, 0, 1.0f};
        T_LIGHT_INIT point = {1, {10, 0, 0}, {-1, 0, 0}, {0.5f, 0.5f, 0, 1}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Key", &key, 0), nullptr);
        side = reinterpret_cast<T_LIGHT *>(CreateResource(&scene->lights, "Side", &point, 0));
        ASSERT_NE(side, nullptr);
        eye = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, "Eye", nullptr, 0));
        ASSERT_NE(eye, nullptr);
        eye->camera.camera.m[12] = 0.0f;
        eye->camera.camera.m[13] = 0.0f;
        eye->camera.camera.m[14] = 10.0f;
        _VisionBase.context = eye;
    }
    void TearDown() override
    {
        _VisionBase.context = nullptr;
        VisionSceneTest::TearDown();
    }
    void ExpectColours(const uint8_t want[3][3], const char *why)
    {
        for (uint32_t v = 0; v < 3; v++) {
            const uint32_t c = GetVertexRecord(table, v)->colour;
            EXPECT_EQ(c >> 24, 255u) << why << ": the material's alpha";
            const int got[3] = {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
            for (int k = 0; k < 3; k++) {
                EXPECT_LE(std::abs(got[k] - int(want[v][k])), 1) << why << ", vertex " << v << ", channel " << k;
            }
        }
    }
};

TEST_F(VertexLightTest, DiffuseAndCompleteAgainstHandWorkedColours)
{
    // ambient + n.l x light x material diffuse: up under the key 0.6, 0.5, 0.4; +x under the
    // side light 0.35, 0.3, 0.1; the slope under the key at 0.7071: 0.4536, 0.3828, 0.3121.
    const uint8_t diffuse[3][3] = {{153, 128, 102}, {89, 77, 26}, {116, 98, 80}};
    EXPECT_EQ(CalcSceneLighting(scene, DVTDiffuseLight), 3u);
    ExpectColours(diffuse, "diffuse");
    // Highlights: the key seen from above gives the full 0.2008 at the top vertex; the side
    // light at +x and the key on the slope both meet their half vector at n.h = 0.671:
    // 0.0199 x the light x the material's specular colour.
    const uint8_t complete[3][3] = {{204, 153, 102}, {92, 78, 26}, {121, 100, 80}};
    EXPECT_EQ(CalcSceneLighting(scene, DVTCompleteLight), 3u);
    ExpectColours(complete, "complete");
}

TEST_F(VertexLightTest, ALightThatIsOffAddsNothing)
{
    struct Case { uint16_t flags; uint32_t type; const char *why; };
    const Case cases[] = {
        {LIGHT_FLAG_OFF, 1, "off by its flag value 4"},
        {0, 1 | LIGHT_OFF, "off by its type's off bit"},
    };
    for (const Case &c : cases) {
        side->resource.resource.flags = uint16_t(side->resource.resource.flags | c.flags);
        side->light.type = c.type;
        CalcSceneLighting(scene, DVTCompleteLight);
        const uint8_t want[3][3] = {{204, 153, 102}, {26, 26, 26}, {121, 100, 80}};
        ExpectColours(want, c.why);
        side->resource.resource.flags = uint16_t(side->resource.resource.flags & ~LIGHT_FLAG_OFF);
        side->light.type = 1;
    }
}

TEST_F(VertexLightTest, TheSpecularCurve)
{
    T_MATERIAL m = {};
    SetDefaultMaterialParams(&m);
    m.shininess = 10;
    m.specularstrength = 20;
    EXPECT_FLOAT_EQ(CalcSpecularValue(&m, 0.0f), 0.0f);
    EXPECT_NEAR(CalcSpecularValue(&m, 1.0f), 0.2008f, 1e-4f);
    EXPECT_FLOAT_EQ(CalcSpecularValue(&m, 2.0f), CalcSpecularValue(&m, 1.0f)) << "x past 1 counts as 1";
    float last = 0.0f;
    for (float x = 0.1f; x <= 1.0f; x += 0.1f) {
        const float s = CalcSpecularValue(&m, x);
        EXPECT_GE(s, last) << "rising with x at " << x;
        last = s;
    }
    T_MATERIAL strong = m;
    strong.specularstrength = 80;
    EXPECT_GT(CalcSpecularValue(&strong, 0.9f), CalcSpecularValue(&m, 0.9f)) << "rising with the strength";
    strong.specularstrength = 60000;
    EXPECT_FLOAT_EQ(CalcSpecularValue(&strong, 1.0f), 1.0f) << "never past 1";
    m.specularstrength = 0;
    EXPECT_FLOAT_EQ(CalcSpecularValue(&m, 1.0f), 0.0f) << "no strength, no highlight";
}

}  // namespace
