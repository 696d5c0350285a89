// The race game opening and closing as an application of the whole program, headless, twice
// in one process: "Default" logs in, Enter opens the session "Race", the game starts with its
// splash screen (a key skips it) and hides the task bar; the game window's close request ends
// the game with every stage logged in order, saves its configuration in the session folder and
// gives the desktop its task bar back; the second run starts from what the first saved. Then
// the menu header's screenshot, and the built program whose end saves what the game holds.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "application/application.h"
#include "game/app/zvx.h"
#include "game/gamebase.h"
#include "intuition/desktop.h"
#include "intuition/window.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;
using progtest::ProgramRun;
using Lines = std::vector<std::string>;

const Lines kGameStartLines = {"Opening Best Times config file", "Opening Game config file", "Opening Game text ",
                           "Creating game resources", "Creating Device mapper", "AddReplayResourceHandler",
                           "InitVehiculeSkinResource", "OpenGameScript", "Game_OpenControllerScript",
                           "RestorePlayersFromConfig", "CreateAllVehiculeSkins", "DownloadUserProfiles",
                           "Game_DoSplashScreen", "RestoreRecordsFromConfig", "Game_InitSoundSystem",
                           "InstallEventsDescription", "InitLevel", "Game_DoIntroSeq", "Game_SetAllVolumes"};
const Lines kGameStopLines = {"Killing game sounds", "Terminating Children", "Stopping devices",
                          "Saving new configs and best times", "Closing session application", "Removing base hooks",
                          "Emptying game lists", "Deleting game resource handlers", "Freeing text resources",
                          "Removing network", "Game has terminated successfully"};

struct StartSeen {
    bool splash = false;        // the splash window over the desktop
    bool game = false;          // the game window, running
    bool hidden = false;        // the task bar hidden while the game runs
    bool closed = false;        // no game window after the close request
    bool desktop = false;       // the session still open
    bool bar = false;           // its task bar on the screen again
};

t_Window *ShownBarWindow()
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    return manager != nullptr && IsWindow(manager->taskbar) ? manager->taskbar : nullptr;
}

const T_TASKBAR_HANDLER *ShownBar() { return ShownBarWindow() != nullptr ? FindTaskBar(ShownBarWindow()) : nullptr; }

class GameStart : public ProgramRun {
protected:
    fs::path Race() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Race"; }
    fs::path Shots() const { return top / "root" / "ScreenShots"; }
    // The session as shipped with bitmap screenshots, the log-in standing on it.
    void RaceFirst() const
    {
        std::ofstream(Race() / "session.ini") << "[Applications]\nRUN=ZVX,0,0,800,600,1,'',0,1\n\n[Desktop]\n"
                                                 "DISPLAY_BACKDROP=0\n\n[IntuitionPrefs]\nSCREENSHOT_FORMAT=1\n";
        std::ofstream(Race().parent_path().parent_path() / "user.ini")
            << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=0\nLOCK_SESSIONS=0\n";
    }

    // Log-in, the splash skipped, the game closed, a screenshot of the desktop, the end.
    int32_t Drive(StartSeen &seen, const std::vector<std::string> &options)
    {
        atframe.clear();
        LogInAndSkipSplash(&seen.splash);
        // The home page installs a race behind its loading screen, which draws passes of its
        // own: the game is looked at once it runs with the race installed.
        cues.clear();
        cues.push_back({14,
                         [] {
                             t_Window *game = FindAppWindow(ZVX_NAME);
                             return game != nullptr && game == _GameBase.GameWindow &&
                                    _GameBase.loadingwindow == nullptr;
                         },
                         [&seen] {
                             t_Window *game = FindAppWindow(ZVX_NAME);
                             seen.game = game != nullptr && game == _GameBase.GameWindow &&
                                         (Game_GetFlags() & GAME_RUNNING) != 0;
                             const T_TASKBAR_HANDLER *bar = ShownBar();
                             seen.hidden = bar != nullptr && (bar->docking & TBDOCK_HIDDEN) != 0;
                         }});
        cues.push_back({2, nullptr, [] {
                             if (t_Window *game = FindAppWindow(ZVX_NAME)) {
                                 SendWindowMessage(game, 0, ACT_TERMINATE, nullptr);
                             }
                         }});
        cues.push_back({4, nullptr, [&seen] {
                             seen.closed = FindAppWindow(ZVX_NAME) == nullptr && _GameBase.GameWindow == nullptr;
                             seen.desktop = _SessionBase.state == SESSION_OPEN;
                             const T_TASKBAR_HANDLER *bar = ShownBar();
                             const t_Window *window = ShownBarWindow();
                             seen.bar = bar != nullptr && (bar->docking & TBDOCK_HIDDEN) == 0 && window != nullptr &&
                                        window->pos.y + window->pos.h == int32_t(ScreenMaxY);
                             platform::PushKeyEvent("F11", true, 0);
                         }});
        cues.push_back({1, nullptr, [] { platform::PushKeyEvent("F11", false, 0); }});
        cues.push_back({5, nullptr, [] { platform::PushQuitEvent(); }});
        return Run(options, 90);
    }
    uint32_t Count(const std::string &part) const
    {
        uint32_t n = 0;
        for (const std::string &line : Log()) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
};

TEST_F(GameStart, OpensInTheDesktopClosesBackToItAndStartsAgainFromWhatItSaved)
{
    RaceFirst();
    // The first in the mono-task loop, the second in the multi-task loop.
    for (const char *run : {"the first start", "the second start"}) {
        SCOPED_TRACE(run);
        const bool second = std::string(run) == "the second start";
        StartSeen seen;
        EXPECT_EQ(Drive(seen, second ? std::vector<std::string>{} : std::vector<std::string>{"-MONOTASK"}), 1);
        EXPECT_LT(counted, 90u) << "the quit request ended the run";
        EXPECT_EQ(cuesdone, cues.size()) << "the game came up with its race installed";
        EXPECT_TRUE(seen.splash) << "the splash screen showed";
        EXPECT_TRUE(seen.game);
        EXPECT_TRUE(seen.hidden) << "the running game hides the task bar";
        EXPECT_TRUE(seen.closed) << "the close request ended the game";
        EXPECT_TRUE(seen.desktop) << "the desktop stays";
        EXPECT_TRUE(seen.bar) << "with its task bar along the bottom again";
        EXPECT_EQ(LoggedOf(kGameStartLines), kGameStartLines);
        EXPECT_EQ(LoggedOf(kGameStopLines), kGameStopLines);
        EXPECT_EQ(Count("Game_DoSplashScreen:"), 0u) << "the shipped splash pictures open";
        EXPECT_EQ(Count("Game_KillSystem:"), 0u);
        EXPECT_EQ(Count("Game_InitSystem:"), 0u) << "nothing unusable found, nothing kept aside";
        // The first start makes the local player and the computer roster; the second takes
        // all sixteen from the configuration the first saved in the session folder, beside its
        // best times.
        EXPECT_EQ(Count("Game_CreateNewLocalPlayer"), second ? 0u : 1u);
        EXPECT_EQ(Count("Game_RestorePlayerFromConfig"), second ? 16u : 0u);
        EXPECT_TRUE(fs::exists(Race() / "AppZVXConfig.icfg"));
        EXPECT_TRUE(fs::exists(Race() / "AppZVXRecords.icfg.crf"));
        EXPECT_FALSE(fs::exists(Race() / "AppZVXConfig.bak"));
        EXPECT_TRUE(fs::exists(Shots() / "dump0000.bmp")) << "F11 over the desktop after the game";
        fs::remove_all(Shots());
    }
}

// The menu header of the running game, seen where the home page has no race to start (an
// installation whose category names no level): the game window in its colour and the
// player's date right-aligned 16 pixels inside its right edge, 32 pixels below its top. A
// 320 x 80 crop of the top right of an F11 screenshot is pinned.
TEST_F(GameStart, TheMenuHeaderShowsThePlayersDate)
{
    RaceFirst();
    ASSERT_NO_FATAL_FAILURE(CategoryWithoutWorlds());
    bool header = false;   // the game running, no race
    LogInAndSkipSplash();
    atframe[14] = [&header] {
        header = (Game_GetFlags() & GAME_RUNNING) != 0 && !Game_RaceRuns();
        platform::PushKeyEvent("F11", true, 0);
    };
    atframe[15] = [] { platform::PushKeyEvent("F11", false, 0); };
    atframe[20] = [] { platform::PushQuitEvent(); };
    EXPECT_EQ(Run({}, 90), 1);
    ASSERT_TRUE(header) << "the game runs and no race does";
    const std::string crop = progtest::CropBmp(Shots() / "dump0000.bmp", 320, 0, 320, 80);
    ASSERT_FALSE(crop.empty()) << "the game's screenshot";
    const char *data = std::getenv("ZVX_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const fs::path golden = fs::path(data) / "game_menu_header_golden.bmp";
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << crop;
    }
    EXPECT_TRUE(crop == Read(golden)) << "the menu header differs from " << golden;
}

// The built program, started as from a terminal on its own root with the user's autolaunch:
// the session "Race" opens the game; the end of the program (SIGTERM once the home page
// opened) closes the game as its window would, so the process ends with status 0 and the
// session folder holds the configuration and the best times, which a second run restores.
TEST_F(GameStart, BuiltProgramSavesAtItsEnd)
{
    // The user as shipped, who opens his last session at once.
    const fs::path userini = Race().parent_path().parent_path() / "user.ini";
    std::string user = Read(userini);
    const size_t at = user.find("AUTOLAUNCH=0");
    ASSERT_NE(at, std::string::npos);
    user.replace(at, 12, "AUTOLAUNCH=1");
    std::ofstream(userini) << user;
    const fs::path log = top / "log" / "Log.txt";
    std::vector<std::string> args = Arguments({});
    args[0] = progtest::BuiltProgram();
    std::vector<char *> argv = Argv(args);
    for (const char *run : {"the first run", "the second run"}) {
        SCOPED_TRACE(run);
        const bool second = std::string(run) == "the second run";
        fs::remove(log);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, progtest::BuiltProgram(), nullptr, nullptr, argv.data(), environ), 0);
        // A generous deadline for a loaded machine; the splash screens show their whole time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (LoggedOf({"ZVX_OpenHomePage"}).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));   // some frames of the game
        EXPECT_EQ(::kill(pid, SIGTERM), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_EQ(LoggedOf(kGameStartLines), kGameStartLines);
        EXPECT_EQ(LoggedOf(Lines{"Opened session Race", "Killing game sounds", "Game has terminated successfully",
                                 "Removing all systems"}),
                  (Lines{"Opened session Race", "Killing game sounds", "Game has terminated successfully",
                         "Removing all systems"}))
            << "the game ends before the systems go";
        EXPECT_EQ(LoggedOf(kGameStopLines), kGameStopLines);
        // Nothing the game's start-up reads is missing (what the home page starts has its own checks).
        for (const std::string &line : Log()) {
            if (line.rfind("ZVX_OpenHomePage", 0) == 0) {
                break;
            }
            for (const char *bad : {"not found", "can't open", "Could not", "Cannot find", "Game_InitSystem:"}) {
                EXPECT_EQ(line.find(bad), std::string::npos) << line;
            }
        }
        EXPECT_EQ(Count("Game_CreateNewLocalPlayer"), second ? 0u : 1u);
        EXPECT_EQ(Count("Game_RestorePlayerFromConfig"), second ? 16u : 0u) << "the player and the roster come back";
        EXPECT_TRUE(fs::exists(Race() / "AppZVXConfig.icfg"));
        EXPECT_TRUE(fs::exists(Race() / "AppZVXRecords.icfg.crf"));
        EXPECT_TRUE(fs::exists(Race() / "AppZVXRecords_Default.ini.crf"));
        EXPECT_FALSE(fs::exists(Race() / "AppZVXConfig.bak"));
    }
}

}  // namespace
