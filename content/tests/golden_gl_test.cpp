// A frame of the test ring from its own camera, drawn on llvmpipe with its sky, lights and
// source maps, against a golden image looked at once. Skipped where there is no video.
#include "content/tests/content_fixture.h"
#include "limner/tests/golden_fixture.h"
#include "vision/tests/gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"

namespace {

using namespace contenttest;

// Draws one frame of the generated ring through its own camera on the GL backend, reads the pixels
// back and compares them with a stored image. ContentGlTest picks the backend before the base
// SetUp and copies the GPU programs into the test root. It deletes the viewport before the base
// TearDown releases the scene shown in it.
constexpr uint16_t kW = 320, kH = 240;
constexpr uint32_t kClear = 0xFF000000u;

class ContentGlTest : public ContentTest {
protected:
    T_VIEWPORT *viewport = nullptr;
    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        backend = gpu::Backend::Gl;
        ContentTest::SetUp();
        const fs::path programs = GeneratedRoot() / "System" / "Resources" / "Programs";
        // With an error code the copy reports a failure in e and does not throw.
        std::error_code e;
        fs::copy(programs, root / "System" / "Resources" / "Programs", fs::copy_options::recursive, e);
    }
    void TearDown() override
    {
        // Still null when the test was skipped or an assertion ended it before the viewport was
        // made.
        if (viewport != nullptr) {
            DelViewPort(viewport);
        }
        ContentTest::TearDown();
    }
};

TEST_F(ContentGlTest, TheRingFromItsCameraMatchesItsGolden)
{
    t_scene *ring = Open(Ring() / "TestRing.vsf",
                         LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB | LOADF_INSTANCES | LOADF_STATIC);
    ASSERT_NE(ring, nullptr);
    _VisionBase.scene = ring;
    auto *camera = reinterpret_cast<T_3D_CONTEXT *>(FindNode(ring->contexts.head, "Camera01"));
    ASSERT_NE(camera, nullptr);
    viewport = vistest::NewFrameViewPort(ring, camera, kW, kH, kClear);
    ASSERT_NE(viewport, nullptr);
    ASSERT_EQ(BeginScene(), 1);
    RenderViewPort(viewport);
    EndScene();
    const std::vector<uint32_t> drawn = goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    size_t cleared = 0;
    for (const uint32_t p : drawn) {
        cleared += p == kClear ? 1 : 0;
    }
    // A twentieth of 320 x 240 = 76800 pixels is 3840: fewer than that may keep the clear colour.
    EXPECT_LT(cleared, drawn.size() / 20) << "the sky and the track fill the frame";
    visiontest::ExpectNearGolden("testring_camera_golden.tga", drawn, kW, kH);
}

}  // namespace
