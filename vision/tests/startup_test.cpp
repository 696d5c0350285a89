// The module's start-up and shut-down: the five resource types as registered, the
// defaults, the base record, the device hook, and a clean removal.
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// The fixture has started the module before a test body runs, so the tests look at what InitVision
// left behind. A test that closes the module has to start it again for the fixture's own close.
class StartupTest : public VisionTest {};

TEST_F(StartupTest, RegistersTheFiveTypesAsDesigned)
{
    struct Case { uint16_t type; const char *name, *folder, *extension; uint32_t identifier; int16_t pri; };
    // Contexts, lights and scenes share one folder and one identifier, so only the type number,
    // the name and the priority tell these three apart.
    const Case cases[] = {
        {262, "3D Objects", "Resources\\Models\\", ".3ds", 0x33444F42, -5},
        {264, "Contexts", "Resources\\Scenes\\", ".3ds", 0x4D4D, -2},
        {265, "Materials", "Resources\\Materials\\", ".mat", 0x4D415445, -4},
        {266, "Lights", "Resources\\Scenes\\", ".3ds", 0x4D4D, -3},
        {267, "Scenes", "Resources\\Scenes\\", ".vsf", 0x4D4D, -1},
    };
    for (const Case &c : cases) {
        const T_RESOURCE_HANDLER *h = GetResourceHandler(c.type);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_STREQ(h->handler.node.name, c.name);
        EXPECT_STREQ(h->folder.text, c.folder) << c.name;
        EXPECT_STREQ(h->extension, c.extension) << c.name;
        EXPECT_EQ(h->identifier, c.identifier) << c.name;
        EXPECT_EQ(h->version, 1u) << c.name;
        EXPECT_EQ(h->handler.node.pri, c.pri) << c.name;
    }
    EXPECT_STREQ(_VisionBase.scenes.node.name, "Scene list");
    EXPECT_EQ(_VisionBase.scenes.entrytype, RT_SCENES);
}

TEST_F(StartupTest, MakesTheDefaultsAndTheBaseRecord)
{
    ASSERT_NE(WhiteTexture, nullptr);
    EXPECT_STREQ(WhiteTexture->resource.node.name, "WhiteTex");
    EXPECT_EQ(WhiteTexture->format, 10u) << "RGB 565";
    ASSERT_NE(ParamStepTexture, nullptr);
    EXPECT_STREQ(ParamStepTexture->resource.node.name, "ParamStep");
    EXPECT_STREQ(DefaultMaterial.resource.node.name, "Default");
    EXPECT_EQ(DefaultMaterial.mode, 0x80400100u);
    EXPECT_EQ(DefaultMaterial.alpha, 255);
    EXPECT_EQ(Default3DContext.camera.x2, 640);
    EXPECT_EQ(Default3DContext.camera.y2, 480);
    EXPECT_FLOAT_EQ(Default3DContext.camera.znear, 0.3f);
    for (int i = 0; i < 16; i++) {
        // In a 4 x 4 matrix of 16 elements the diagonal is 0, 5, 10 and 15, the multiples of 5.
        EXPECT_EQ(IdentityWorldMatrix.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    }
    EXPECT_FLOAT_EQ(_VisionBase.loadtolerance, 0.001f);
    EXPECT_EQ(_VisionBase.fogparameter, 8u);
    EXPECT_EQ(_VisionBase.textureload, 1u);
    EXPECT_EQ(_VisionBase.envsize, 256u);
    EXPECT_EQ(_VisionBase.shadowsize, 256u);
    EXPECT_EQ(_VisionBase.mipfilter, 2u);
    // The bounds are minus and plus 2 to the 31st, which a float holds exactly, so a plain
    // comparison will do.
    EXPECT_EQ(_VisionBase.clipmin.x, -2147483648.0f);
    EXPECT_EQ(_VisionBase.clipmax.z, 2147483648.0f);
    EXPECT_EQ(_LimnerBase.devicehook, VisionDeviceReset);
    SetVisionScreenFlag(7);
    EXPECT_EQ(_VisionBase.displayflag, 7u);
}

TEST_F(StartupTest, CloseRemovesWhatStartMade)
{
    const uint32_t textures = CountListEntries(&_LimnerBase.display->textures);
    // With fewer than two textures the unsigned textures - 2 further down would wrap around.
    EXPECT_GE(textures, 2u);
    t_scene *scene = NewScene("Left open");
    ASSERT_NE(scene, nullptr);
    // The scene and its material are left open on purpose, so that CloseVision has to close them.
    CreateResource(&scene->materials, "Paint", nullptr, 0);
    CloseVision();
    for (uint16_t type : kTypes) {
        EXPECT_EQ(GetResourceHandler(type), nullptr) << type;
    }
    // The list belongs to the display, which is still there after the module has closed, so it can
    // be counted again.
    EXPECT_EQ(CountListEntries(&_LimnerBase.display->textures), textures - 2) << "white and step textures";
    EXPECT_EQ(WhiteTexture, nullptr);
    EXPECT_EQ(_LimnerBase.devicehook, nullptr);
    // The counts are kept outside the module's handlers, so they can be read after those are gone.
    const T_TYPE_RECORD &materials = gRecords[TypeIndex(RT_MATERIALS)];
    EXPECT_EQ(materials.made, 1u);
    EXPECT_EQ(materials.closed, 1u) << "the open scene's material is closed with it";
    InitVision();   // for the fixture's own close
}

}  // namespace
