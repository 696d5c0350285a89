// The golden-image fixture itself: a frame drawn on llvmpipe and pinned through it opens
// upright in ImageMagick without any orientation option, reads back the same through the
// project's reader, and a frame upside down against it fails.
#include <gtest/gtest-spi.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include "device_fixture.h"
#include "golden_fixture.h"

using namespace devicetest;

namespace {

constexpr uint16_t kW = 16, kH = 8;

bool HaveImageMagick()
{
    return std::ifstream("/usr/bin/convert").good();
}

// The pixel at x, y of the file as ImageMagick's plain reading gives it, "#RRGGBB".
std::string MagickPixel(const std::string &path, int x, int y)
{
    const std::string command = "/usr/bin/convert '" + path + "' -crop 1x1+" + std::to_string(x) + "+" +
                                std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    pclose(pipe);
    const size_t hash = text.find('#', text.find('\n'));
    return hash == std::string::npos ? std::string() : text.substr(hash, 7);
}

class GoldenFixtureGl : public DeviceTest {
protected:
    void SetUp() override
    {
        if (NoVideo()) {
            GTEST_SKIP() << kNoVideo;
        }
        UseOne(SmallAdapter(640, 480), gpu::Backend::Gl);
        Open(0, 1);
        SetClip(0, 0, 640, 480);
        ClearScreen(0xFF000000);
        dir = std::filesystem::temp_directory_path() / ("golden_fixture_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        DeviceTest::TearDown();
    }
    // Red on the top half of the read rectangle, blue on the bottom half, one green pixel
    // at the top-left corner's right so a mirror image cannot pass either.
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(BeginScene(), 1);
        DrawRectangle(0, 0, kW, kH / 2, 0xFFFF0000);
        DrawRectangle(0, kH / 2, kW, kH / 2, 0xFF0000FF);
        DrawRectangle(kW - 1, 0, 1, 1, 0xFF00FF00);
        FlushDrawBuffers();
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
    std::filesystem::path dir;
};

TEST_F(GoldenFixtureGl, APinnedFrameOpensUprightAndComparesAsItWasDrawn)
{
    const std::vector<uint32_t> px = Frame();
    ASSERT_EQ(px[0], 0xFFFF0000u) << "the device reads rows top first";
    ASSERT_EQ(px[size_t(kH - 1) * kW], 0xFF0000FFu);
    const std::string path = (dir / "upright_golden.tga").string();
    ASSERT_TRUE(goldentest::WriteGolden(path, px, kW, kH));
    EXPECT_FALSE(std::filesystem::exists(path + ".new")) << "the temporary file is renamed";

    if (HaveImageMagick()) {
        EXPECT_EQ(MagickPixel(path, 0, 0), "#FF0000") << "red at the top-left in an ordinary reader";
        EXPECT_EQ(MagickPixel(path, kW - 1, 0), "#00FF00");
        EXPECT_EQ(MagickPixel(path, 0, kH - 1), "#0000FF");
    }

    // The project's reader gives the same pixels back, so the comparison passes ...
    setenv("ZVX_TEST_DATA", dir.c_str(), 1);
    goldentest::ExpectGolden("upright_golden.tga", px, kW, kH);

    // ... and the frame upside down, or a pixel off, fails it.
    std::vector<uint32_t> flipped(px.size());
    for (uint16_t y = 0; y < kH; y++) {
        std::copy_n(px.begin() + ptrdiff_t(y) * kW, kW, flipped.begin() + ptrdiff_t(kH - 1 - y) * kW);
    }
    std::vector<uint32_t> onepixel = px;
    onepixel[size_t(kH - 1) * kW + 3] = 0xFF0000FEu;
    for (const std::vector<uint32_t> *wrong : {&flipped, &onepixel}) {
        testing::TestPartResultArray failures;
        {
            testing::ScopedFakeTestPartResultReporter catcher(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            goldentest::ExpectGolden("upright_golden.tga", *wrong, kW, kH);
        }
        EXPECT_GT(failures.size(), 0) << (wrong == &flipped ? "upside down" : "one pixel off");
    }
    unsetenv("ZVX_TEST_DATA");
}

// A golden pinned before, with the bottom-left origin and rows bottom first, compares the
// same: the reader takes either origin.
TEST_F(GoldenFixtureGl, AnImageWithTheBottomLeftOriginComparesTheSame)
{
    const std::vector<uint32_t> px = Frame();
    const std::string file = (dir / "bottomup_golden.tga").string();
    {
        std::ofstream out(file, std::ios::binary);
        const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(kW), 0, uint8_t(kH), 0, 32, 8};
        out.write(reinterpret_cast<const char *>(header), sizeof header);
        for (uint16_t y = kH; y-- > 0;) {
            for (uint16_t x = 0; x < kW; x++) {
                const uint32_t p = px[size_t(y) * kW + x];
                const char bgra[4] = {char(p & 0xFF), char(p >> 8 & 0xFF), char(p >> 16 & 0xFF), char(p >> 24)};
                out.write(bgra, 4);
            }
        }
        ASSERT_TRUE(out.good());
    }
    setenv("ZVX_TEST_DATA", dir.c_str(), 1);
    goldentest::ExpectGolden("bottomup_golden.tga", px, kW, kH);
    unsetenv("ZVX_TEST_DATA");
}

}  // namespace
