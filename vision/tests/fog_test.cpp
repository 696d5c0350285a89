// Fog records, the device states the current fog sends, the recomputation pass, and a
// fogged ground plane on llvmpipe.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/tests/golden_fixture.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;
using devicetest::Sent;
constexpr gpu::CallKind RS = gpu::CallKind::RenderState;

// Gives the float's bit pattern unchanged, so 1.0f becomes 0x3F800000. The expected sends keep
// density and range ends in this form because their value field is an integer.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(Fog, NewFogIsExponentialWhiteAndEmpty)
{
    T_FOG *fog = NewFog();
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(fog->mode, FOG_EXP);
    EXPECT_EQ(fog->colour, 0xFFFFFFFFu);
    EXPECT_EQ(fog->density, 0.0f);
    const uint32_t zero[16] = {};
    EXPECT_EQ(std::memcmp(fog->ramp, zero, sizeof(zero)), 0) << "the empty builders leave the ramp zero";
    FreeFog(fog);
}

TEST(Fog, TheRampIsScaledToTheIntensity)
{
    T_FOG fog = {};
    fog.mode = FOG_LINEAR;
    uint8_t bytes[64];
    for (uint32_t i = 0; i < 64; i++) {
        // The last byte is 63 * 4 + 3 = 255, so the largest entry, which SetFogDensity divides by,
        // is known to the test.
        bytes[i] = uint8_t(i * 4 + 3);   // 3 .. 255
    }
    std::memcpy(fog.ramp, bytes, sizeof(bytes));
    SetFogDensity(&fog, 128, 0.5f);
    uint8_t scaled[64];
    std::memcpy(scaled, fog.ramp, sizeof(scaled));
    for (uint32_t i = 0; i < 64; i++) {
        // The product is formed before the division. Byte 1 is 7, and 7 * 128 / 255 = 896 / 255 =
        // 3; dividing first would leave 0 for every byte but the last.
        ASSERT_EQ(scaled[i], bytes[i] * 128 / 255) << "byte " << i << ": integer division by the largest";
    }
    EXPECT_EQ(scaled[63], 128) << "the largest becomes the intensity";
    EXPECT_EQ(fog.density, 0.5f);
    // The largest entry of this ramp is 0, so there is nothing valid to divide by and the ramp has
    // to come through untouched.
    T_FOG empty = {};
    SetFogDensity(&empty, 200, 1.0f);
    const uint32_t zero[16] = {};
    EXPECT_EQ(std::memcmp(empty.ramp, zero, sizeof(zero)), 0) << "an all-zero ramp stays zero";
}

class FogDeviceTest : public VisionSceneTest {};

TEST_F(FogDeviceTest, TheCurrentFogSendsItsModesStates)
{
    T_FOG fog = {};
    fog.colour = 0xFF336699;
    fog.density = 0.02f;
    fog.rangeend = 800.0f;
    // These three sends are expected first for every mode, FOG_OFF included; the tail of each case
    // follows them.
    std::vector<Sent> head = {{RS, 0, 34, 0xFF336699}, {RS, 0, 140, 2}, {RS, 0, 48, 1}};
    struct Case { uint32_t mode; std::vector<Sent> tail; const char *why; };
    // The linear case expects states 140 and 48 twice: the head sends 2 for 140 and the tail then
    // sends 3, so the later value is the one that stays.
    const Case cases[] = {
        {FOG_EXP, {{RS, 0, 38, Bits(0.02f)}}, "exponential: the density"},
        {FOG_EXP2, {{RS, 0, 38, Bits(0.02f)}}, "exponential squared: the density"},
        {FOG_LINEAR, {{RS, 0, 36, Bits(0.0f)}, {RS, 0, 37, Bits(800.0f)}, {RS, 0, 140, 3}, {RS, 0, 48, 1}},
         "linear: the range, and the vertex fog made linear"},
        {FOG_OFF, {}, "off: colour and vertex fog only"},
    };
    for (const Case &c : cases) {
        fog.mode = c.mode;
        // Without this the log would still hold the sends of the previous mode, and each case
        // lists only its own.
        Dev()->ClearLog();
        SetActiveFog(&fog);
        std::vector<Sent> want = head;
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        ExpectSent(want, c.why);
        EXPECT_EQ(_VisionBase.fog, &fog);
        // The low bit flips in the record and in the expected head together: 0xFF336699, then
        // 0xFF336698, then back. Changing one without the other would fail the next case.
        fog.colour ^= 1;   // a changed colour each time
        head[0].value ^= 1;
    }
    Dev()->ClearLog();
    SetActiveFog(nullptr);
    ExpectSent({}, "null only clears the current fog");
    EXPECT_EQ(_VisionBase.fog, nullptr);
}

TEST_F(FogDeviceTest, InvalidateMarksEveryTableAndMaterial)
{
    t_object *a = NewMeshObject(scene, &scene->root, "A", kCube, 8);
    // B hangs below A, so marking its table needs a walk that goes deeper than the root's direct
    // children.
    t_object *b = NewMeshObject(scene, a, "B", kCube, 8);
    auto *material = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Mat", nullptr, 0));
    ASSERT_NE(material, nullptr);
    // Kept only for comparing addresses after the pass. The table is registered under another key
    // by then, so do not read through this pointer.
    const t_Handler *before = reinterpret_cast<t_vt *>(a->vtlist->head)->handler;
    InvalidateSceneVertexTables(scene);
    for (t_object *o : {a, b}) {
        const t_vt *table = reinterpret_cast<t_vt *>(o->vtlist->head);
        EXPECT_EQ(table->mode & VT_RECOMPUTE, VT_RECOMPUTE);
        EXPECT_EQ(reinterpret_cast<T_VERTEX_HANDLER *>(table->handler)->key & VT_RECOMPUTE, VT_RECOMPUTE)
            << "registered again under its new key";
    }
    EXPECT_NE(reinterpret_cast<t_vt *>(a->vtlist->head)->handler, before);
    EXPECT_EQ(material->mode & VT_RECOMPUTE, VT_RECOMPUTE);
    EXPECT_EQ(_VisionBase.scene, scene);
}

// ---- on llvmpipe -----------------------------------------------------------------------------

constexpr uint16_t kW = 64, kH = 64;

class FogGlTest : public VisionSceneTest {
protected:
    // The skip returns before the base SetUp and also keeps the test body from running. The
    // backend is chosen before the base SetUp so that the setting is in place while the base
    // prepares the fixture.
    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        backend = gpu::Backend::Gl;
        VisionSceneTest::SetUp();
    }
};

// A long ground plane seen from above its near end: the rows further up the picture lie
// further away and take more of the fog's colour.
TEST_F(FogGlTest, AFoggedGroundFadesTowardsTheFogColourWithDistance)
{
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    t_object *ground = CreateChildObject(&scene->root, "Ground", &init);
    ASSERT_NE(ground, nullptr);
    T_VT_INIT vt = {};
    vt.mode = 0x40200;                 // triangles, fogged
    vt.owns = VTO_DEVICE_VERTICES;
    vt.vertexcount = vt.objvertexcount = 6;
    t_vt *table = NewVertexTable(scene, ground, &vt);
    ASSERT_NE(table, nullptr);
    // Two triangles without an index share the diagonal from (-5, 0, 2) to (5, 0, 200). The strip
    // is 10 wide and lies wholly between the near distance 1 and the far distance 1000 of the
    // projection below.
    const fvector corners[6] = {{-5, 0, 2}, {5, 0, 2}, {5, 0, 200}, {-5, 0, 2}, {5, 0, 200}, {-5, 0, 200}};
    for (uint32_t i = 0; i < 6; i++) {
        // Positions go to the object vertices and colours to the device records. Both must be
        // filled before the buffers are built from the table.
        table->objvertices[i].pos = corners[i];
        GetVertexRecord(table, i)->colour = 0xFF00FF00;
    }
    BuildVertexTableBuffers(table);

    T_FOG *fog = NewFog();
    ASSERT_NE(fog, nullptr);
    scene->fog = fog;                  // the scene frees it
    fog->colour = 0xFFFF0000;
    // NewFog leaves the mode exponential, so the ground keeps exp(-0.01 * distance) of its colour:
    // about 0.98 at 2 and 0.135 at 200. That puts red near 220 at the far edge, well over the 150
    // asked for at the end.
    fog->density = 0.01f;

    FMATRIX identity, view, proj;
    FMatMakeIdentity(&identity);
    FMatMakeIdentity(&view);
    view.m[13] = -4.0f;                // the eye 4 above the ground
    FMatMakePerspective(&proj, 1.2f, 1.0f, 1.0f, 1000.0f);
    SetClip(0, 0, kW, kH);
    ClearScreen(0xFF000000);
    ASSERT_EQ(BeginScene(), 1);
    SetViewportRect(0, 0, kW, kH);
    SetWorldMatrix(&identity);
    SetViewMatrix(&view);
    SetProjectionMatrix(&proj);
    SetLightingMode(0);
    SetActiveFog(fog);
    SetDrawingMode(8);
    DrawObject(ground);
    // The node whose succ is null is the end marker of the list and not a handler, so the loop
    // stops before calling draw on it. The walk has to finish before EndScene.
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        reinterpret_cast<T_VERTEX_HANDLER *>(n)->draw(reinterpret_cast<t_Handler *>(n));
    }
    EndScene();
    const std::vector<uint32_t> pixels = goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    // Red is the fog's share, green the ground's: the share of fog grows up the picture.
    auto at = [&](int y) { return pixels[size_t(y) * kW + kW / 2]; };
    // Starting at -1 lets the first ground row pass even when its red is 0.
    int lastred = -1, rows = 0;
    for (int y = kH - 1; y >= 0; y--) {
        const uint32_t p = at(y);
        // The alpha byte is masked off first. Ground cannot be mistaken for the black clear
        // colour, since its red and green add up to about 255.
        if ((p & 0xFFFFFF) == 0) {
            continue;                   // sky above the far edge
        }
        const int red = int((p >> 16) & 0xFF), green = int((p >> 8) & 0xFF);
        EXPECT_NEAR(red + green, 255, 6) << "row " << y << ": a blend of the two colours";
        EXPECT_GE(red, lastred) << "row " << y << ": further rows are foggier";
        lastred = red;
        rows++;
    }
    // Guards against a pass without a picture: if every pixel were black, the loop would skip them
    // all and check nothing.
    EXPECT_GE(rows, 16);
    const uint32_t nearest = at(kH - 1);
    EXPECT_GT(int((nearest >> 8) & 0xFF), 200) << "the near ground is almost clear";
    // After the loop lastred holds the red of the highest ground row, the one furthest from the
    // eye.
    EXPECT_GT(lastred, 150) << "the far ground is mostly fog";
}

}  // namespace
