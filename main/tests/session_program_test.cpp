// The whole program with its sessions, headless: the log-in filled from the "Default"
// user, Enter opening "Race" with its game window, desktop and task bar, F11 screenshots
// with their thumbnails, and the end saving the user's recent sessions; in both loops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "exec/exec.h"
#include "intuition/desktop.h"
#include "intuition/window.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"

namespace {

namespace fs = std::filesystem;
using progtest::ProgramRun;

struct Seen {
    bool login = false;
    std::string session, user;
    uint32_t state = 0;
    std::string current;
    bool desktop = false;
    uint16_t docking = 0;
    int16_t bary = 0, barh = 0;
    bool loginleft = true;
};

// The BMP header's width and height.
std::pair<int32_t, int32_t> BmpSize(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0) {
        return {-1, -1};
    }
    const auto word = [&](size_t at) {
        return int32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
                       uint8_t(bytes[at + 3]) << 24);
    };
    return {word(18), std::abs(word(22))};
}

struct LoopCase {
    const char *option;
    const char *why;
};

class SessionProgram : public ProgramRun, public testing::WithParamInterface<LoopCase> {
protected:
    fs::path RaceIni() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Race" / "session.ini"; }
    fs::path UserIni() const { return top / "root" / "System" / "Users" / "Default" / "user.ini"; }
    fs::path Shots() const { return top / "root" / "ScreenShots"; }
};

// Log-in, Enter, two screenshots, the end: what a player sees and what the run leaves.
TEST_P(SessionProgram, LoginOpensRaceAndF11WritesScreenshots)
{
    const LoopCase &c = GetParam();
    // As shipped (a run of the installation rewrites both), with the screenshot settings.
    {
        std::ofstream(RaceIni()) << "[Applications]\nRUN=ZVX,0,0,800,600,1,'',0,1\n\n[Desktop]\nDISPLAY_BACKDROP=0\n"
                                    "\n[IntuitionPrefs]\nSCREENSHOT_FORMAT=1\nTHUMBNAIL_WIDTH=160\n";
        std::ofstream(UserIni()) << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=0\nLOCK_SESSIONS=0\n";
        // A category that names no level: the home page starts no race, whose picture would
        // move with the real clock under the thumbnail.
        ASSERT_NO_FATAL_FAILURE(CategoryWithoutWorlds());
    }
    Seen seen;
    onstart = [&] {
        seen.login = IsWindow(IFindWindow("Log In"));
        seen.session = _SessionBase.sessionname;
        seen.user = _SessionBase.username;
    };
    LogInAndSkipSplash();
    atframe[12] = [&] {
        seen.state = _SessionBase.state;
        seen.current = _SessionBase.currentname != nullptr ? _SessionBase.currentname : "";
        seen.desktop = IsWindow(IFindWindow("Light Desktop"));
        seen.loginleft = IsWindow(IFindWindow("Log In"));
        T_WINDOW_MANAGER *manager = CurrentWindowManager();
        if (T_TASKBAR_HANDLER *bar = manager != nullptr ? FindTaskBar(manager->taskbar) : nullptr) {
            seen.docking = bar->docking;
            seen.bary = manager->taskbar->pos.y;
            seen.barh = manager->taskbar->pos.h;
        }
    };
    atframe[14] = [] { platform::PushKeyEvent("F11", true, 0); };
    atframe[15] = [] { platform::PushKeyEvent("F11", false, 0); };
    atframe[22] = [] { platform::PushKeyEvent("F11", true, 0); };
    atframe[23] = [] { platform::PushKeyEvent("F11", false, 0); };
    atframe[30] = [] { platform::PushQuitEvent(); };
    EXPECT_EQ(Run(c.option != nullptr ? std::vector<std::string>{c.option} : std::vector<std::string>{}, 90), 1)
        << c.why;
    EXPECT_LT(counted, 90u) << "the close request ended the run";

    EXPECT_TRUE(seen.login) << "the log-in shows";
    EXPECT_EQ(seen.session, "Race");
    EXPECT_EQ(seen.user, "Default");
    EXPECT_EQ(seen.state, uint32_t(SESSION_OPEN)) << c.why;
    EXPECT_EQ(seen.current, "Race");
    EXPECT_TRUE(seen.desktop) << "the light desktop";
    EXPECT_FALSE(seen.loginleft) << "the log-in went with the old window manager";
    EXPECT_EQ(seen.docking, uint16_t(TBDOCK_BOTTOM | TBDOCK_HIDDEN))
        << "TASKBAR 16 docks at the bottom; the running game hides it";
    EXPECT_GE(seen.bary, 480) << "below the bottom edge";
    bool opened = false;
    for (const std::string &line : Log()) {
        opened = opened || line.find("Opened session Race") != std::string::npos;
    }
    EXPECT_TRUE(opened);

    EXPECT_EQ(BmpSize(Shots() / "dump0000.bmp"), std::make_pair(640, 480));
    EXPECT_EQ(BmpSize(Shots() / "thumbs" / "dump0000.bmp"), std::make_pair(160, 120));
    EXPECT_EQ(BmpSize(Shots() / "dump0001.bmp"), std::make_pair(640, 480)) << "the second F11";
    EXPECT_EQ(BmpSize(Shots() / "thumbs" / "dump0001.bmp"), std::make_pair(160, 120));
    EXPECT_FALSE(fs::exists(Shots() / "dump0002.bmp"));
    // The thumbnail: the session's game window maximised over the light desktop in its colour,
    // the task bar hidden by the game, no pointer.
    const char *data = std::getenv("ZVX_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const fs::path golden = fs::path(data) / "session_thumbnail_golden.bmp";
    const fs::path thumb = Shots() / "thumbs" / "dump0000.bmp";
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        fs::create_directories(golden.parent_path());
        fs::copy_file(thumb, golden, fs::copy_options::overwrite_existing);
        fs::copy_file(Shots() / "dump0000.bmp", fs::path(testing::TempDir()) / "session_screenshot.bmp",
                      fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(Read(thumb), Read(golden)) << "the thumbnail differs from " << golden;

    const std::string user = Read(UserIni());
    EXPECT_NE(user.find("RECENT_SESSIONS=Race"), std::string::npos) << user;
}

INSTANTIATE_TEST_SUITE_P(Loops, SessionProgram,
                         testing::Values(LoopCase{"-MONOTASK", "the mono-task loop"},
                                         LoopCase{nullptr, "the multi-task loop"}),
                         [](const testing::TestParamInfo<LoopCase> &info) {
                             return std::string(info.param.option != nullptr ? "Mono" : "Multi");
                         });

}  // namespace
