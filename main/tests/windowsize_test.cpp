// The window size that scripts/run asks for (-SCREEN_MODE 800x600x32,1) is the window's size,
// on the offscreen driver and on a real X server (Xvfb with a 1024 x 768 screen), whose
// driver lists only the screen's own mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "main/mainwindow.h"
#include "main/tests/program_fixture.h"
#include "platform/gpu/gpu.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using progtest::ProgramRun;

constexpr const char *kInner = "ZVX_X11_INNER";   // set: this run is the one under Xvfb

class WindowSize : public ProgramRun {};

// On the driver of this run: offscreen, or x11 when started under Xvfb by the test below.
TEST_F(WindowSize, AWindowedModeOpensAWindowOfItsSize)
{
    const bool x11 = std::getenv(kInner) != nullptr;
    if (x11) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    gpu::WindowState window{};
    onstart = [&] { window = gpu::GetWindowState(_MainWindow.window); };
    EXPECT_EQ(Run({"-SCREEN_MODE", "800x600x32,1"}, 2), 1);
    EXPECT_FALSE(window.fullscreen) << (x11 ? "x11" : "offscreen");
    EXPECT_EQ(window.width, 800) << (x11 ? "x11" : "offscreen");
    EXPECT_EQ(window.height, 600) << (x11 ? "x11" : "offscreen");
    bool logged = false;
    for (const std::string &line : Log()) {
        logged = logged || line.rfind("Screen Mode : 800 x 600,", 0) == 0;
    }
    EXPECT_TRUE(logged) << "the screen opened at the asked size";
}

// Under Xvfb the display lists only its own 1024 x 768: a full-screen 800 x 600 takes that.
// The offscreen driver lists no mode of its own, so there the asked size stays.
TEST_F(WindowSize, AFullScreenModeTheDisplayLacksOpensTheNearestItHas)
{
    const bool x11 = std::getenv(kInner) != nullptr;
    if (x11) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    EXPECT_EQ(Run({"-SCREEN_MODE", "800x600x32,0"}, 2), 1);
    const std::string want = x11 ? "Screen Mode : 1024 x 768," : "Screen Mode : 800 x 600,";
    bool logged = false;
    for (const std::string &line : Log()) {
        logged = logged || line.rfind(want, 0) == 0;
    }
    EXPECT_TRUE(logged) << want << (x11 ? " (x11)" : " (offscreen)");
}

// The tests above once more, under Xvfb on SDL's x11 driver.
TEST_F(WindowSize, UnderXvfbTheWindowHasTheAskedSize)
{
    if (std::getenv(kInner) != nullptr) {
        GTEST_SKIP() << "this is the run under Xvfb";
    }
    if (platform::FindExecutable("xvfb-run").empty() || platform::FindExecutable("Xvfb").empty()) {
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path output = top / "xvfb.txt";
    // Its own folders: the offscreen run of the same test may be going on beside it.
    const fs::path folders = top / "xvfb";
    fs::create_directories(folders);
    const int status = platform::RunProcess(
        {"env", std::string(kInner) + "=1", "TEST_TMPDIR=" + folders.string() + "/", "xvfb-run", "-a", "-s",
         "-screen 0 1024x768x24", self,
         "--gtest_filter=WindowSize.A*Opens*"},
        {output.string(), output.string()});
    EXPECT_EQ(status, 0) << Read(output);
    EXPECT_NE(Read(output).find("[  PASSED  ] 2 tests"), std::string::npos) << Read(output);
}

}  // namespace
