// A real 3D Studio file of Debian's assimp-testmodels loaded through the scene load and
// drawn on llvmpipe through a fitted viewport, against a golden image looked at once.
#include <filesystem>
#include "gl_scene_fixture.h"
#include "read3ds_fixture.h"

namespace {

using namespace visiontest;

constexpr uint16_t kW = 160, kH = 120;
const fs::path kTest1 = "/usr/share/assimp/models/3DS/test1.3ds";

class SceneLoadGlTest : public GlSceneTest {};

TEST_F(SceneLoadGlTest, AFrameOfTest1MatchesItsGolden)
{
    if (!fs::exists(kTest1)) {
        GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
    }
    const fs::path copy = root / "test1.3ds";
    fs::copy_file(kTest1, copy, fs::copy_options::overwrite_existing);
    auto *loaded = reinterpret_cast<t_scene *>(
        OpenResource(&_VisionBase.scenes, read3dstest::SystemPath(copy).c_str(), RF_FULLPATH, LOADF_MAPS));
    ASSERT_NE(loaded, nullptr);
    // The file has no lights: one key light shows the model's shape.
    T_LIGHT_INIT key = {3, {0, 0, 0}, {-0.5f, 0.6f, -0.62f}, {0.5f, 0.45f, 0.4f, 1.0f}, 0, 1.0f};
    ASSERT_NE(CreateResource(&loaded->lights, "Key", &key, 0), nullptr);
    T_VIEWPORT_INIT init = {nullptr, loaded, nullptr, nullptr, 0};
    T_VIEWPORT *viewport = NewViewPort(&init);
    ASSERT_NE(viewport, nullptr);
    const T_RPOS rect = {0, 0, int16_t(kW), int16_t(kH)};
    Set3DContextFromRpos(&rect, &viewport->context);
    viewport->config->clearcolour = 0xFF202830;
    viewport->config->pitch = -0.5f;   // the eye above the model
    viewport->config->yaw = 0.8f;
    FitViewPort(viewport, 0);
    CalcViewPortCamera(viewport);
    ExpectEyeAbove(viewport);
    ASSERT_EQ(BeginScene(), 1);
    RenderViewPort(viewport);
    EndScene();
    const std::vector<uint32_t> drawn = goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    size_t lit = 0;
    for (uint32_t p : drawn) {
        lit += p != 0xFF202830u ? 1 : 0;
    }
    EXPECT_GT(lit, drawn.size() / 20) << "the model fills part of the frame";
    ExpectNearGolden("sceneload_test1_golden.tga", drawn, kW, kH);
    DelViewPort(viewport);
    RemoveResource(&loaded->resource.resource);
}

}  // namespace
