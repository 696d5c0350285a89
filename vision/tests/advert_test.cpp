// Advert exposure statistics under a synthetic camera and a clock driven by hand: which
// triangles count (on screen, ahead of the camera, facing it, of an advert texture), the
// time factor of measurements in a row, objects under moved parents, and the printed lines.
#include <gtest/gtest.h>

#include "vision_fixture.h"
#include "platform/clock.h"

namespace {

using namespace visiontest;

// At depth 10 a unit is 320 / 10 = 32 pixels wide and 240 / 10 = 24 high, so the triangle covers
// 32 x 24 / 2 = 384 pixels. Doubled and divided by the 307200 pixels of the screen, that is
// 0.0025.
constexpr float kShare = 768.0f / (640.0f * 480.0f);   // twice the 384-pixel triangle of the screen

class AdvertTest : public VisionSceneTest {
protected:
    // The initialisers of these members copy the camera globals when the fixture is constructed,
    // before SetUp overwrites them; TearDown puts the copies back for the tests that follow.
    FMATRIX total = total_mat;
    float scale[4] = {gtecam_scalex, gtecam_scaley, geom_offsetx, geom_offsety};
    float nearz = near_z;

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        platform::SetManualClock(true, 0);
        // A camera at the origin looking along +z: w is the depth, 32 pixels a unit at depth 10.
        FMatMakeIdentity(&total_mat);
        // With these two elements w becomes z instead of 1, so the division by w gives the
        // perspective.
        total_mat.m[11] = 1.0f;
        total_mat.m[15] = 0.0f;
        gtecam_scalex = 320.0f;
        gtecam_scaley = 240.0f;
        geom_offsetx = 320.0f;
        geom_offsety = 240.0f;
        near_z = 1.0f;
    }
    void TearDown() override
    {
        total_mat = total;
        gtecam_scalex = scale[0];
        gtecam_scaley = scale[1];
        geom_offsetx = scale[2];
        geom_offsety = scale[3];
        near_z = nearz;
        platform::SetManualClock(false);
        VisionSceneTest::TearDown();
    }
    // A material whose first stage shows a texture of that source path (none for null).
    T_MATERIAL *Material(const char *name, const char *texture)
    {
        T_MATERIAL *m = CreateColourMaterial(&scene->materials, name, 0xFFFFFFFF);
        if (texture != nullptr) {
            T_TEXTURE *t = CreateTextureFromColour(RM_RGB_565, 255, 255, 255, 255);
            SetResourceName(&t->resource, name);
            AllocString(texture, &t->name);
            SetMaterialMap(m, t, 0);
        }
        return m;
    }
    // One triangle drawn this frame, in that material.
    t_object *Board(const char *name, t_object *parent, const fvector (&corners)[3], T_MATERIAL *material,
                    const FMATRIX *matrix = nullptr)
    {
        t_object *object = NewMeshObject(scene, parent, name, corners, 3, matrix);
        reinterpret_cast<t_vt *>(object->vtlist->head)->material = material;
        // No frame is rendered here, so the flag that marks an object as drawn is set by hand.
        object->flags |= OBJF_DRAWN;
        return object;
    }
    // The clock counts nanoseconds. The cast comes before the product because 5000 ms are already
    // 5,000,000,000 ns, more than 32 bits hold.
    static void Advance(uint32_t ms) { platform::AdvanceManualClock(int64_t(ms) * 1000000); }
};

const char *const kAdvert = "X:\\Textures\\Adverts\\Cola.tga";

TEST_F(AdvertTest, OnlyFrontFacingAdvertTrianglesOnScreenCount)
{
    struct Case {
        const char *name;
        fvector corners[3];
        const char *texture;
        bool drawn;
        float share;
        const char *why;
    };
    // Each case differs from "Front" in one respect. "Back" swaps two corners and so reverses the
    // winding; the far corner of "Off" lies at 320 + 11 x 32 = 672, past the 640 pixels of the
    // screen, and that one corner rules out the whole triangle.
    const Case cases[] = {
        {"Front", {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}}, kAdvert, true, kShare, "faces the camera: twice its screen share"},
        {"Back", {{0, 0, 10}, {1, 0, 10}, {0, 1, 10}}, kAdvert, true, 0.0f, "its back to the camera"},
        {"Off", {{0, 0, 10}, {0, 1, 10}, {11, 0, 10}}, kAdvert, true, 0.0f, "a corner right of the screen"},
        {"Behind", {{0, 0, 10}, {0, 1, 10}, {1, 0, -10}}, kAdvert, true, 0.0f, "a corner behind the camera"},
        {"Plain", {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}}, "X:\\Textures\\Walls\\Brick.tga", true, 0.0f, "not an advert"},
        {"Bare", {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}}, nullptr, true, 0.0f, "no texture"},
        {"Hidden", {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}}, kAdvert, false, 0.0f, "not drawn this frame"},
    };
    std::vector<T_MATERIAL *> materials;
    for (const Case &c : cases) {
        // One material per case keeps the weights apart, and materials[i] belongs to cases[i] in
        // the checks below.
        materials.push_back(Material(c.name, c.texture));
        t_object *board = Board(c.name, &scene->root, c.corners, materials.back());
        if (!c.drawn) {
            board->flags &= ~uint32_t(OBJF_DRAWN);
        }
    }
    ResetMaterialStatistics(scene);
    // Half a second since the reset gives the factor 0.5, so "Front" expects 0.0025 x 0.5 =
    // 0.00125.
    Advance(500);
    Dev()->ClearLog();
    CalcSceneStatistics(scene);
    EXPECT_GT(CountDraws(), 0u) << "the counted triangle is drawn in green";
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_NEAR(materials[i]->advertweight, cases[i].share * 0.5f, 1e-6f) << cases[i].why;
    }
    // The list ends in a tail node without a successor, which is not an object, so the walk stops
    // before it.
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        reinterpret_cast<t_object *>(n)->flags &= ~uint32_t(OBJF_DRAWN);
    }
    Dev()->ClearLog();
    CalcSceneStatistics(scene);
    EXPECT_EQ(CountDraws(), 0u) << "nothing counted, nothing drawn";
}

TEST_F(AdvertTest, EachMeasurementTakesTheTimeSinceThePreviousOne)
{
    T_MATERIAL *m = Material("Cola", kAdvert);
    const fvector front[3] = {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}};
    Board("Front", &scene->root, front, m);
    // Values other than zero, so that the checks after the reset prove it cleared them.
    m->words[1] = 7.0f;
    m->advertweight = 3.0f;
    ResetMaterialStatistics(scene);
    EXPECT_EQ(m->words[1], 0.0f);
    EXPECT_EQ(m->advertweight, 0.0f);
    Advance(200);
    CalcSceneStatistics(scene);
    EXPECT_NEAR(m->advertweight, kShare * 0.2f, 1e-7f) << "0.2 s since the reset";
    Advance(300);
    CalcSceneStatistics(scene);
    // The weights add up: 0.2 s and then 0.3 s. If the second measurement counted from the reset
    // again, the sum would be 0.2 + 0.5 = 0.7.
    EXPECT_NEAR(m->advertweight, kShare * 0.5f, 1e-7f) << "then 0.3 s since the first measurement ended";
}

TEST_F(AdvertTest, ChildrenAreMeasuredUnderTheirParentsMatrices)
{
    T_MATERIAL *m = Material("Cola", kAdvert);
    const FMATRIX away = Placement(0.0f, 0.0f, 0.0f, 5.0f);
    // The parent's own triangle is wound the other way and has its own material, so it adds
    // nothing to the weight under test. Were the child measured without its parent's matrix, it
    // would lie at depth 5 and cover four times the area.
    t_object *parent = Board("Near", &scene->root, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, Material("Back", kAdvert), &away);
    // At depth 5 in the child, 10 in the world: the same triangle as the first case.
    Board("Child", parent, {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}}, m);
    ResetMaterialStatistics(scene);
    Advance(1000);
    CalcSceneStatistics(scene);
    EXPECT_NEAR(m->advertweight, kShare, 1e-6f);
}

TEST_F(AdvertTest, StatisticsPrintTheSceneAndEachAdvertTexture)
{
    T_MATERIAL *m = Material("Cola", kAdvert);
    Board("Front", &scene->root, {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}}, m);
    ResetMaterialStatistics(scene);
    Advance(1000);
    CalcSceneStatistics(scene);
    // A weight set by hand makes the printed text independent of the measurement, and 12.5 is
    // exact in binary, so the comparison at the end can be exact.
    m->advertweight = 12.5f;
    exectest::CatchLog();
    PrintSceneStatistics(scene);
    SetPrintfPipe(nullptr);
    EXPECT_TRUE(Logged("Scene Statistics ----- Scene"));
    EXPECT_TRUE(Logged("Advert --- Cola 12.5"));
    EXPECT_EQ(m->advertweight, 12.5f) << "printing does not reset";
}

}  // namespace
