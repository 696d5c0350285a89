// The race game opening and closing as an application of the whole program, headless, twice
// in one process: "Default" logs in, Enter opens the session "Race", the game starts with its
// splash screen (a key skips it) and hides the task bar; the game window's close request ends
// the game with every stage logged in order, saves its configuration in the session folder and
// gives the desktop its task bar back; the second run starts from what the first saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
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

    // Log-in, the splash skipped, the game closed, a screenshot of the desktop, the end.
    int32_t Drive(StartSeen &seen, const std::vector<std::string> &options)
    {
        atframe.clear();
        atframe[3] = [] { platform::PushKeyEvent("Return", true, 0); };
        atframe[4] = [] { platform::PushKeyEvent("Return", false, 0); };
        for (uint32_t frame = 5; frame < 12; frame++) {
            atframe[frame] = [&seen] {
                if (IFindWindow("Splash") != nullptr) {
                    seen.splash = true;
                    platform::PushKeyEvent("Escape", true, 0);
                    platform::PushKeyEvent("Escape", false, 0);
                }
            };
        }
        atframe[14] = [&seen] {
            t_Window *game = FindAppWindow(ZVX_NAME);
            seen.game = game != nullptr && game == _GameBase.GameWindow && (Game_GetFlags() & GAME_RUNNING) != 0;
            const T_TASKBAR_HANDLER *bar = ShownBar();
            seen.hidden = bar != nullptr && (bar->docking & TBDOCK_HIDDEN) != 0;
        };
        atframe[16] = [] {
            if (t_Window *game = FindAppWindow(ZVX_NAME)) {
                SendWindowMessage(game, 0, ACT_TERMINATE, nullptr);
            }
        };
        atframe[20] = [&seen] {
            seen.closed = FindAppWindow(ZVX_NAME) == nullptr && _GameBase.GameWindow == nullptr;
            seen.desktop = _SessionBase.state == SESSION_OPEN;
            const T_TASKBAR_HANDLER *bar = ShownBar();
            const t_Window *window = ShownBarWindow();
            seen.bar = bar != nullptr && (bar->docking & TBDOCK_HIDDEN) == 0 && window != nullptr &&
                       window->pos.y + window->pos.h == int32_t(ScreenMaxY);
            platform::PushKeyEvent("F11", true, 0);
        };
        atframe[21] = [] { platform::PushKeyEvent("F11", false, 0); };
        atframe[26] = [] { platform::PushQuitEvent(); };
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
    {
        std::ofstream(Race() / "session.ini") << "[Applications]\nRUN=ZVX,0,0,800,600,1,'',0,1\n\n[Desktop]\n"
                                                 "DISPLAY_BACKDROP=0\n\n[IntuitionPrefs]\nSCREENSHOT_FORMAT=1\n";
        std::ofstream(Race().parent_path().parent_path() / "user.ini")
            << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=0\nLOCK_SESSIONS=0\n";
    }
    // The first in the mono-task loop, the second in the multi-task loop.
    for (const char *run : {"the first start", "the second start"}) {
        SCOPED_TRACE(run);
        const bool second = std::string(run) == "the second start";
        StartSeen seen;
        EXPECT_EQ(Drive(seen, second ? std::vector<std::string>{} : std::vector<std::string>{"-MONOTASK"}), 1);
        EXPECT_LT(counted, 90u) << "the quit request ended the run";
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

}  // namespace
