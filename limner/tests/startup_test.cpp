// The rendering module's start and removal, and the screenshot into a bitmap file read
// back by ImageMagick.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "device_fixture.h"
#include "files_fixture.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "limner/programs.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

using filetest::logged;

// Gives every test its own resource root on disk, a started resource system and a captured log,
// with fake adapters in place of real hardware. SetUp makes the folder before the resource system
// that is pointed at it. TearDown goes the other way round and deletes the folder last, once the
// resource system is closed.
class StartupTest : public testing::Test {
protected:
    fs::path root;
    int32_t keptlevel = 0;

    void SetUp() override
    {
        root = filetest::MakeTestFolder("startup");
        fs::create_directories(root / "System" / "Resources");
        InitResourceSystem(root.string().c_str());
        keptlevel = filetest::StartLog(3);
    }
    void TearDown() override
    {
        filetest::StopLog(keptlevel);
        gpu::UseFakeAdapters(nullptr);
        CloseResourceSystem();
        // The error_code form of remove_all does not throw, so a folder that cannot be deleted
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static bool Logged(const std::string &part) { return filetest::Logged(part); }
    static void UseAdapters(size_t count, gpu::Backend backend)
    {
        // UseFakeAdapters receives the address, so the object has to outlive this call. Being
        // static it also outlives the test, hence the reset on the next line.
        static gpu::FakeSystem system;
        system = gpu::FakeSystem{};
        // Every adapter gets the same 640x480 description. A count of 0 leaves the list empty,
        // which is the no-adapter case.
        system.adapters.assign(count, devicetest::SmallAdapter(640, 480));
        system.backend = backend;
        gpu::UseFakeAdapters(&system);
    }
};

// The 24-bit BMP writer stores a full channel (255) as 254.
constexpr uint32_t kRed = 0xFE0000, kGreen = 0x00FE00;

// The types that must have a handler after a successful start and none after a failed start or a
// removal.
constexpr uint16_t kSystems[] = {RT_BITMAP, RT_VERTEX_PROGRAMS, RT_FRAGMENT_PROGRAMS, RT_FONTS};

TEST_F(StartupTest, NoAdapterFailsBeforeAnyResourceSystem)
{
    UseAdapters(0, gpu::Backend::Recording);
    EXPECT_EQ(InitLimner(nullptr), 0u);
    EXPECT_TRUE(Logged("Error Initialising graphics subsystem."));
    EXPECT_FALSE(Logged("InitLimner Allocated"));
    for (uint16_t type : kSystems) {
        EXPECT_EQ(GetResourceHandler(type), nullptr) << type;
    }
    // The start failed, so the Direct3D side is released directly here and not through
    // RemoveLimner.
    ReleaseDirect3D();
}

TEST_F(StartupTest, StartsAndRemovesAsOneUnit)
{
    UseAdapters(2, gpu::Backend::Recording);
    ASSERT_EQ(InitLimner(nullptr), 1u);
    EXPECT_TRUE(Logged("InitLimner Allocated "));
    EXPECT_EQ(_LimnerBase.adaptorcount, 2u);
    for (uint16_t type : kSystems) {
        EXPECT_NE(GetResourceHandler(type), nullptr) << type;
    }
    EXPECT_NE(_LimnerBase.display->vertexprograms.freefunc, nullptr) << "the program lists free their programs";
    // An open device gives RemoveLimner something to close; without it the later check for a null
    // device would prove nothing.
    OpenScreen(0, 1, 0, 0, 0);
    ASSERT_NE(_PillState.device, nullptr);

    // Drops the lines of the start, so that what follows comes from the removal alone.
    logged.clear();
    RemoveLimner();
    std::vector<std::string> steps;
    for (const std::string &line : logged) {
        if (line.find("Removing") != std::string::npos) {
            steps.push_back(line);
        }
    }
    // The comparison takes in order, count and the two leading spaces, so a skipped, repeated or
    // swapped step fails. The display interface has to go last, after everything listed above it.
    const std::vector<std::string> expected = {
        "Removing Limner :",
        "  Removing Font Resource Handler",
        "  Removing Vertex Program System",
        "  Removing Fragment Program System",
        "  Removing Draw buffers",
        "  Removing Texture Bank System",
        "  Removing Texture System",
        "  Removing Bitmap System",
        "  Removing Display Interface",
    };
    EXPECT_EQ(steps, expected);
    for (uint16_t type : kSystems) {
        EXPECT_EQ(GetResourceHandler(type), nullptr) << type;
    }
    EXPECT_EQ(_PillState.device, nullptr) << "every adaptor closed";
    EXPECT_FALSE(gpu::SystemExists());
}

// ---- the screenshot on llvmpipe ---------------------------------------------------------------

class GrabTest : public StartupTest {
protected:
    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        StartupTest::SetUp();
        UseAdapters(1, gpu::Backend::Gl);
        ASSERT_EQ(InitLimner(nullptr), 1u);
        InitImageFormats();
        OpenScreen(0, 1, 0, 0, 0);
        ASSERT_NE(_PillState.device, nullptr);
        // A known frame: black, a red block at 100-299 x 50-149, a green one at 400-639 x 240-479.
        SetClip(0, 0, 640, 480);
        // ClearScreen fills the current clip rectangle, so the full black clear comes before the
        // two blocks. The right and bottom clip edges are exclusive: 100 to 300 fills columns 100
        // to 299.
        ClearScreen(0xFF000000);
        SetClip(100, 50, 300, 150);
        ClearScreen(0xFFFF0000);
        SetClip(400, 240, 640, 480);
        ClearScreen(0xFF00FF00);
        SetClip(0, 0, 640, 480);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped or failed, so the module is removed
        // only if it got as far as having a d3d object.
        if (_PillState.d3d) {
            RemoveLimner();
        }
        StartupTest::TearDown();
    }
    // The file decoded by ImageMagick into RGB bytes; empty when it cannot be read.
    std::vector<uint8_t> Decode(const fs::path &file)
    {
        // The raw output has no header, so its size is exactly width * height * 3 and the callers
        // can check it before they index.
        const std::string raw = (root / "decoded.rgb").string();
        if (platform::RunProcess({"/usr/bin/convert", file.string(), "-depth", "8", "rgb:" + raw}, {}) != 0) {
            return {};
        }
        std::ifstream in(raw, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static uint32_t At(const std::vector<uint8_t> &rgb, uint32_t width, uint32_t x, uint32_t y)
    {
        // Rows run from the top, three bytes a pixel. At width 320, pixel (100, 50) starts at (50
        // * 320 + 100) * 3 = 48300. There is no range check, so the size must be checked first.
        const size_t i = (size_t(y) * width + x) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

TEST_F(GrabTest, FullSizeShotIsTheFrame)
{
    if (platform::FindExecutable("/usr/bin/convert").empty()) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    // Either format opens upright in an ordinary reader.
    for (const char *name : {"shot.bmp", "shot.tga"}) {
        const fs::path shot = root / name;
        ASSERT_EQ(GrabScreenRaster(shot.string().c_str(), 640, 480), 1u) << name;
        const std::vector<uint8_t> rgb = Decode(shot);
        ASSERT_EQ(rgb.size(), size_t(640) * 480 * 3) << name;
        // A step of 7 samples 92 columns and 69 rows. It lands close to the block edges: column 98
        // must be black and 105 red.
        for (uint32_t y = 0; y < 480; y += 7) {
            for (uint32_t x = 0; x < 640; x += 7) {
                const bool red = x >= 100 && x < 300 && y >= 50 && y < 150;
                const bool green = x >= 400 && y >= 240;
                const uint32_t got = At(rgb, 640, x, y), want = red ? kRed : green ? kGreen : 0u;
                // Channels are compared one at a time, because a tolerance of 1 on the packed
                // value would cover blue only.
                for (int shift : {16, 8, 0}) {
                    // The BMP's screen-format rounding leaves 254 where the TGA keeps 255.
                    ASSERT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 1)
                        << name << " " << x << "," << y << std::hex << ": " << got;
                }
            }
        }
        EXPECT_EQ(CountListEntries(&_BitmapBase.bitmaps), 0u) << "the bitmap is released";
    }
}

TEST_F(GrabTest, ScaledShot)
{
    if (platform::FindExecutable("/usr/bin/convert").empty()) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    const fs::path shot = root / "half.bmp";
    // Halving puts the red block at 50-149 x 25-74 and the green one at 200-319 x 120-239, so (49,
    // 24) lies just off the red corner. The colours are compared exactly, since this shot is a
    // BMP.
    ASSERT_EQ(GrabScreenRaster(shot.string().c_str(), 320, 240), 1u);
    const std::vector<uint8_t> rgb = Decode(shot);
    ASSERT_EQ(rgb.size(), size_t(320) * 240 * 3);
    EXPECT_EQ(At(rgb, 320, 100, 50), kRed) << "inside the red block, halved";
    EXPECT_EQ(At(rgb, 320, 300, 200), kGreen) << "inside the green block, halved";
    EXPECT_EQ(At(rgb, 320, 49, 24), 0u) << "outside it";
    EXPECT_EQ(At(rgb, 320, 10, 200), 0u);
}

TEST_F(GrabTest, AFailedSaveIsReported)
{
    // The parent folder does not exist, so the file cannot be created. The empty bitmap list at
    // the end shows that the failing path releases its bitmap too.
    const fs::path shot = root / "no such folder" / "shot.bmp";
    EXPECT_EQ(GrabScreenRaster(shot.string().c_str(), 640, 480), 0u);
    EXPECT_TRUE(Logged("GrabScreenRaster: Could not save"));
    EXPECT_EQ(CountListEntries(&_BitmapBase.bitmaps), 0u);
}

}  // namespace
