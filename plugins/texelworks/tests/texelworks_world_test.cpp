// The shipped test ring drawn through the program's scene loader on llvmpipe, once with the
// textures its loader converted from the source maps and stored, then again after
// "Compress Textures" packed every one of them in place: with the source maps out of reach
// the second load can only read the packed files, and the frame is the same to the pixel.
// Skipped where there is no video.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compression/compression.h"
#include "content/tests/content_fixture.h"
#include "limner/tests/golden_fixture.h"
#include "plugins/texelworks/texelworks.h"
#include "vision/tests/gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"

namespace texworld {

namespace fs = std::filesystem;

constexpr uint16_t kW = 320, kH = 240;
constexpr uint32_t kClear = 0xFF000000u;
constexpr uint32_t kRingFlags = LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB | LOADF_INSTANCES | LOADF_STATIC;

std::vector<uint8_t> ReadBytes(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class TexelworksWorld : public contenttest::ContentTest {
protected:
    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        backend = gpu::Backend::Gl;
        ContentTest::SetUp();
        std::error_code e;
        fs::copy(contenttest::GeneratedRoot() / "System" / "Resources" / "Programs",
                 root / "System" / "Resources" / "Programs", fs::copy_options::recursive, e);
    }

    // The ring from its own camera; the scene and its textures released afterwards, so the
    // next frame loads everything again.
    std::vector<uint32_t> RingFrame()
    {
        t_scene *ring = Open(Ring() / "TestRing.vsf", kRingFlags);
        EXPECT_NE(ring, nullptr);
        if (ring == nullptr) {
            return {};
        }
        _VisionBase.scene = ring;
        auto *camera = reinterpret_cast<T_3D_CONTEXT *>(FindNode(ring->contexts.head, "Camera01"));
        EXPECT_NE(camera, nullptr);
        T_VIEWPORT *viewport = camera != nullptr ? vistest::NewFrameViewPort(ring, camera, kW, kH, kClear) : nullptr;
        std::vector<uint32_t> drawn;
        if (viewport != nullptr && BeginScene() == 1) {
            RenderViewPort(viewport);
            EndScene();
            drawn = goldentest::ReadBack(Dev(), 0, 0, kW, kH);
        }
        if (viewport != nullptr) {
            DelViewPort(viewport);
        }
        _VisionBase.scene = nullptr;
        Close(ring);
        return drawn;
    }

    std::vector<fs::path> StoredTextures() const
    {
        std::vector<fs::path> out;
        for (const auto &e : fs::recursive_directory_iterator(root / "Resources" / "Textures")) {
            if (e.is_regular_file() && e.path().extension() == ".tex") {
                out.push_back(e.path());
            }
        }
        return out;
    }
};

TEST_F(TexelworksWorld, TheRingDrawsTheSameFrameFromItsPackedTextures)
{
    const std::vector<uint32_t> before = RingFrame();
    ASSERT_EQ(before.size(), size_t(kW) * kH);
    const std::vector<fs::path> stored = StoredTextures();
    ASSERT_GE(stored.size(), 3u) << "the loader stores the ring's converted maps";
    for (const fs::path &f : stored) {
        const std::vector<uint8_t> b = ReadBytes(f);
        ASSERT_FALSE(IsDataCompressed(b.data(), uint32_t(b.size()))) << f;
    }

    T_TEXTURE_TOOL tool{};
    const T_BATCH_RESULT packed = CompressTextures(&tool);
    EXPECT_EQ(packed.done, stored.size());
    EXPECT_EQ(packed.failed, 0u);
    for (const fs::path &f : stored) {
        const std::vector<uint8_t> b = ReadBytes(f);
        EXPECT_TRUE(IsDataCompressed(b.data(), uint32_t(b.size()))) << f;
    }

    // No source map to convert from again: the loader has only the packed files.
    const fs::path nosources = root / "NoSources";
    fs::create_directories(nosources);
    platform::SetContentSourceRoot(nosources.string());
    const std::vector<uint32_t> after = RingFrame();
    ASSERT_EQ(after.size(), before.size());
    size_t differ = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        differ += before[i] != after[i] ? 1 : 0;
    }
    EXPECT_EQ(differ, 0u) << "pixels that changed with the packed textures";
    size_t cleared = 0;
    for (const uint32_t p : after) {
        cleared += p == kClear ? 1 : 0;
    }
    EXPECT_LT(cleared, after.size() / 20) << "the sky and the track fill the frame";
    visiontest::ExpectNearGolden("texelworks_packedring.tga", after, kW, kH);
}

}  // namespace texworld
