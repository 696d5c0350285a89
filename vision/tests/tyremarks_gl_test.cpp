// Tyre marks drawn on llvmpipe: two braking strips on a grey ground, seen from the side
// their quads face, pinned as a golden image. ZVX_WRITE_GOLDEN=1 writes the image anew.
#include <gtest/gtest.h>

#include <vector>
#include "gl_scene_fixture.h"
#include "limner/tests/golden_fixture.h"
#include "vision/tests/viewport_fixture.h"

namespace {

using namespace visiontest;

constexpr uint16_t kW = 160, kH = 120;

class TyreMarksGlTest : public GlSceneTest {
protected:
    T_VIEWPORT *viewport = nullptr;
    t_object *ground = nullptr;

    void SetUp() override
    {
        GlSceneTest::SetUp();
        // A skip in the base set-up only returns from that function, so this one has to stop by
        // itself. The viewport then stays null, which TearDown checks.
        if (scene == nullptr || IsSkipped()) {
            return;
        }
        T_MATERIAL *grey = Material("Road", 0.6f, 0.6f, 0.6f, 255);
        T_MATERIAL *rubber = Material("Rubber", 0.05f, 0.05f, 0.05f, 255);
        ASSERT_NE(rubber, nullptr);
        ground = Box(&scene->root, "Ground", {0.0f, 0.0f, 0.0f}, {6.0f, 6.0f, 0.1f}, grey);
        Bound(ground);
        CalcObjectBoundingBox(&scene->root);
        T_LIGHT_INIT key = {3, {0, 0, 0}, {-0.3f, 0.2f, 0.93f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0, 1.0f};
        ASSERT_NE(CreateResource(&scene->lights, "Key", &key, 0), nullptr);
        // The scene's list has to exist before the ground gets its record, since
        // NewObjectTyreMarks returns null for a scene without one.
        InitSceneTyreMarks(scene);
        ASSERT_NE(NewObjectTyreMarks(scene, ground, rubber, 64), nullptr);

        viewport = vistest::NewFrameViewPort(scene, nullptr, kW, kH, 0xFF202830);
        ASSERT_NE(viewport, nullptr);
        viewport->config->pitch = -1.2f;
        viewport->config->yaw = 0.0f;
        viewport->config->distance = 14.0f;
        CalcViewPortCamera(viewport);
        ExpectEyeAbove(viewport);
    }
    void TearDown() override
    {
        if (scene != nullptr && viewport != nullptr) {
            // The marks go while the ground still exists; the base tear-down comes last.
            FreeObjectTyreMarks(ground);
            DelViewPort(viewport);
            SetShaderModel(0);
        }
        GlSceneTest::TearDown();
    }
    std::vector<uint32_t> Frame()
    {
        // Marks wait in a queue until they are uploaded, so without this call the frame would not
        // show them. It is done before BeginScene, ahead of the drawing.
        UploadTyreMarks(scene);
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
};

TEST_F(TyreMarksGlTest, BrakingStripsDarkenTheGround)
{
    const std::vector<uint32_t> before = Frame();
    T_TYRE_MARK_STRIP strips[2] = {};
    // 17 requests run from y = -4 to 4. The first only starts the strip, so each strip has 16
    // quads, and the two together use 32 of the 64 in the ring.
    for (int k = 0; k <= 16; k++) {
        const float y = -4.0f + 0.5f * float(k);
        for (int w = 0; w < 2; w++) {
            const float x = w == 0 ? -1.5f : 1.5f;
            T_TYRE_MARK_REQUEST r{};
            r.strip = &strips[w];
            r.object = ground;
            // The z of 0.11 is a little more than the 0.1 the ground was made with, so the marks
            // do not share the depth of its surface.
            r.left = {x + 0.2f, y, 0.11f};   // x points to the left
            r.right = {x - 0.2f, y, 0.11f};
            r.normal = {0.0f, 0.0f, 1.0f};
            r.firstcolour = r.colour = 0xFF101010;
            ContinueTyreMark(&r);
        }
    }
    const std::vector<uint32_t> after = Frame();
    ASSERT_EQ(before.size(), after.size());
    size_t darker = 0;
    for (size_t i = 0; i < after.size(); i++) {
        // Compares the lowest byte of each pixel. The 40 is added to the later value because
        // subtracting it from the earlier one could wrap below zero.
        darker += (after[i] & 0xFF) + 40 < (before[i] & 0xFF) ? 1 : 0;
    }
    EXPECT_GT(darker, 200u) << "the marks darken the ground";
    ExpectNearGolden("tyremarks_golden.tga", after, kW, kH);
}

}  // namespace
