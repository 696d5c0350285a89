// The whole program with the race game, headless: "Default" logs in, Enter opens the
// session "Race", whose RUN line starts "ZVX" through the game's open function that the
// start-up installed; the seven steps log in order, the interface textures load from the
// generated root (the one removed from the run's copy stays null and the frames after it
// draw on), and the close request (0x8002) ends the game cleanly before the program quits;
// the shipped game data loads without a warning and "Default" gets its records file in the
// session folder; in both loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/application.h"
#include "game/app/zvx.h"
#include "game/gamebase.h"
#include "game/tests/startup_calls.h"
#include "intuition/window.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"

namespace {

namespace fs = std::filesystem;
using progtest::ProgramRun;

struct GameLoopCase {
    const char *option;
    const char *why;
};

struct GameSeen {
    bool opened = false;          // the game window, once the session is open
    bool running = false;         // GAME_RUNNING then
    std::vector<bool> images;     // each interface image loaded
    std::vector<bool> banks;      // each bank opened
    bool closed = false;          // no game window after the close request
    bool stopped = false;         // GAME_RUNNING cleared then
    bool tasks = true;            // the game tasks still there then
    std::vector<std::string> standins;
};

class GameProgram : public ProgramRun, public testing::WithParamInterface<GameLoopCase> {
protected:
    fs::path Users() const { return top / "root" / "System" / "Users" / "Default"; }
    fs::path Interface() const { return top / "root" / "ZVX" / "Resources" / "BitMaps" / "Interface"; }
};

TEST_P(GameProgram, RaceSessionOpensTheGameAndTheCloseRequestEndsIt)
{
    const GameLoopCase &c = GetParam();
    // The session as shipped, and one interface picture missing from this installation.
    std::ofstream(Users() / "Sessions" / "Race" / "session.ini")
        << "[Applications]\nRUN=ZVX,0,0,800,600,1,'',0,1\n\n[Desktop]\nDISPLAY_BACKDROP=0\n";
    std::ofstream(Users() / "user.ini") << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=0\n"
                                           "LOCK_SESSIONS=0\n";
    ASSERT_TRUE(fs::remove(Interface() / "ResourceLock.tga")) << "the generated root holds the game's pictures";
    Game_ClearStandIns();

    GameSeen seen;
    LogInAndSkipSplash();
    // The home page installs a race behind its loading screen, which draws passes of its own:
    // the cues wait for the game to run with the race installed, not for a frame number.
    const auto gameup = [] {
        t_Window *game = FindAppWindow(ZVX_NAME);
        return game != nullptr && game == _GameBase.GameWindow && _GameBase.loadingwindow == nullptr;
    };
    cues.push_back({12, gameup, [&] {
                         t_Window *game = FindAppWindow(ZVX_NAME);
                         seen.opened = game != nullptr && IsWindow(game) && game == _GameBase.GameWindow;
                         seen.running = (Game_GetFlags() & GAME_RUNNING) != 0;
                         for (T_TEXTURE *image : _GameBase.interface.images) {
                             seen.images.push_back(image != nullptr);
                         }
                         for (T_TEXTURE_BANK *bank : _GameBase.interface.banks) {
                             seen.banks.push_back(bank != nullptr);
                         }
                     }});
    cues.push_back({4, nullptr, [] {
                         if (t_Window *game = FindAppWindow(ZVX_NAME)) {
                             SendWindowMessage(game, 0, ACT_TERMINATE, nullptr);
                         }
                     }});
    cues.push_back({2, nullptr, [&] {
                         seen.closed = FindAppWindow(ZVX_NAME) == nullptr && _GameBase.GameWindow == nullptr;
                         seen.stopped = (Game_GetFlags() & GAME_RUNNING) == 0;
                         seen.tasks = _GameBase.maintask != nullptr || _GameBase.pretask != nullptr;
                         const uint32_t n = std::min(_GameStandIns.count.load(), GAME_STANDIN_CALLS);
                         seen.standins.assign(_GameStandIns.calls, _GameStandIns.calls + n);
                     }});
    cues.push_back({4, nullptr, [] { platform::PushQuitEvent(); }});
    EXPECT_EQ(Run(c.option != nullptr ? std::vector<std::string>{c.option} : std::vector<std::string>{}, 90), 1)
        << c.why;
    EXPECT_LT(counted, 90u) << "the quit request ended the run";
    EXPECT_EQ(cuesdone, cues.size()) << "the game came up with its race installed";

    EXPECT_TRUE(seen.opened) << "session Race opened the game window";
    EXPECT_TRUE(seen.running);
    EXPECT_EQ(seen.images, (std::vector<bool>{true, true, true, false, true})) << "ResourceLock.tga is missing";
    EXPECT_EQ(seen.banks, std::vector<bool>(GAME_INTERFACE_BANKS, true));
    EXPECT_TRUE(seen.closed) << "0x8002 closed the game";
    EXPECT_TRUE(seen.stopped);
    EXPECT_FALSE(seen.tasks) << "the game tasks went with it";
    // The front end's and the players' calls, in their order, up to the home page.
    EXPECT_EQ(gametest::StartUpCallsOf(seen.standins), gametest::StartUpCalls());
    // The shipped game data: the script, its cell files, both enciphered tables and every face.
    for (const char *bad : {"Cannot find entry", "Could not find font", "InstallMText: Could not open",
                            "OpenGameScript:", "Game_ReadTextCells:", "Game_OpenFonts"}) {
        size_t lines = 0;
        for (const std::string &line : Log()) {
            lines += line.find(bad) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(lines, 0u) << bad;
    }
    EXPECT_TRUE(fs::exists(Users() / "Sessions" / "Race" / "AppZVXRecords_Default.ini.crf"))
        << "the start-up's player has its records file in the session folder";

    EXPECT_EQ(LoggedOf({"Opening ZVX Window", "Game_InstallControllerText", "OpenZVX_MenuResources",
                        "ZVX_MakeAutoPilots", "ZVX_OpenHomePage", "Game has terminated successfully"}),
              (std::vector<std::string>{"Opening ZVX Window", "Game_InstallControllerText", "OpenZVX_MenuResources",
                                        "ZVX_MakeAutoPilots", "ZVX_OpenHomePage",
                                        "Game has terminated successfully"}))
        << "the seven steps in order, then the end";
    size_t missing = 0;
    for (const std::string &line : Log()) {
        missing += line.find("ResourceLock.tga") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(missing, 1u) << "one line names the missing picture";
}

INSTANTIATE_TEST_SUITE_P(Loops, GameProgram,
                         testing::Values(GameLoopCase{"-MONOTASK", "the mono-task loop"},
                                         GameLoopCase{nullptr, "the multi-task loop"}),
                         [](const testing::TestParamInfo<GameLoopCase> &info) {
                             return std::string(info.param.option != nullptr ? "Mono" : "Multi");
                         });

}  // namespace
