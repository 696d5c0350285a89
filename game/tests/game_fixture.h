// The game application's tests' fixture: the window system on the recording back-end with the
// gadget types and the application module (application/tests/app_fixture.h) on the generated
// root, the "ZVX" definition given the game's open function and registered for the session,
// and the game opened through the application module as a session opens it. What each
// test opened is closed again by the tear-down. Sections: opening, reading.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application/tests/app_fixture.h"
#include "application/toolsetup.h"
#include "exec/tests/testing.h"
#include "game/app/zvx.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/script/gamescript.h"
#include "game/system/system.h"
#include "intuition/window.h"
#include "session/session.h"

namespace gametest {

// A copy of the generated root for a test that writes below the installation: other tests
// copy the shared root while they run and must never meet a file that comes and goes. Take it
// before the fixture starts; the tear-down puts the shared root back.
class OwnRoot {
public:
    void Take(const std::string &what)
    {
        const char *shared = std::getenv("ZVX_TEST_ROOT");
        previous = shared != nullptr ? shared : "";
        folder = exectest::UniqueTempFolder(what);
        std::filesystem::copy(previous, folder, std::filesystem::copy_options::recursive);
        setenv("ZVX_TEST_ROOT", folder.c_str(), 1);
    }
    ~OwnRoot()
    {
        if (!folder.empty()) {
            setenv("ZVX_TEST_ROOT", previous.c_str(), 1);
            exectest::RemoveTempFolder(folder);
        }
    }
    const std::filesystem::path &Path() const { return folder; }

private:
    std::string previous;
    std::filesystem::path folder;
};

class GameAppTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(SetApplicationOpen(ZVX_NAME, OpenZVXWindow));
        Register(ZVX_NAME);
        Game_ClearStandIns();
        // The splash screens end as soon as they show (as when the session closes them).
        Game_SetSplashPause([](uint32_t) {
            if (t_Window *splash = IFindWindow("Splash")) {
                SendWindowMessage(splash, 0, ACT_TERMINATE, nullptr);
            }
        });
    }
    void TearDown() override
    {
        CloseGame();
        Game_SetSplashPause(nullptr);
        Game_ClearGameBase();
        Game_ClearInGameBase();
        AppTest::TearDown();
    }

    // ---- opening -------------------------------------------------------------------------------

    // The game as a session's RUN line starts it; its window, or null.
    t_Window *OpenGame(const char *file = nullptr)
    {
        T_CREATE_APPLICATION record{};
        record.x = 0;
        record.y = 0;
        record.width = 640;
        record.height = 480;
        record.flags = 2;
        record.file = file;
        game = LoadApplication(ZVX_NAME, &record);
        return game;
    }
    // The close request, when the game window is still there (the application's state still
    // holds it: a window the game closed itself is freed and not read).
    void CloseGame()
    {
        if (game != nullptr && FindAppWindow(ZVX_NAME) == game) {
            SendWindowMessage(game, 0, ACT_TERMINATE, nullptr);
        }
        game = nullptr;
    }

    // ---- reading ----------------------------------------------------------------------------------

    static std::vector<std::string> StandIns()
    {
        const uint32_t n = std::min(_GameStandIns.count.load(), GAME_STANDIN_CALLS);
        return std::vector<std::string>(_GameStandIns.calls, _GameStandIns.calls + n);
    }
    static size_t CountLogged(const std::string &part)
    {
        size_t n = 0;
        for (const std::string &line : log) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    t_Window *game = nullptr;
};

// The game's own folder below a temporary one: its "Game.ini" holding the test's script read
// into the game's lists, and "User\Sessions\Race" as the session folder the tool set-ups go to.
class GameFolderTest : public GameAppTest {
protected:
    // From the test's set-up, after GameAppTest's.
    void OpenGameFolder(const char *what, const char *script)
    {
        namespace fs = std::filesystem;
        folder = exectest::UniqueTempFolder(what);
        session = folder / "User" / "Sessions" / "Race";
        fs::create_directories(session);
        fs::create_directories(folder / "Game" / "Resources" / "Scripts");
        exectest::Write(folder / "Game" / "Resources" / "Scripts" / "Game.ini", script);
        state = APPLICATION_STATE{};
        SetApplicationResourcePath(&state, (exectest::Sys(folder / "Game") + "\\").c_str());
        T_GAME_BASE &g = _GameBase;
        g.appstate = &state;
        InitList(&g.players, "Players", Game_FreePlayerNode, 0);
        InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
        InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
        for (t_List *list : {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music,
                             &g.sounds, &g.splashscreens, &g.endscreens}) {
            InitList(list, "names", Game_FreeNameNode, 0);
        }
        InitSemaphore(&g.records, "Records");
        InitSemaphore(&g.profiles, "Profiles");
        OpenGameScript("Game.ini");
        AllocString((exectest::Sys(session) + "\\").c_str(), &_SessionBase.sessionfolder);
        SetToolSetupPathHook(MakeSessionConfigPath);
    }
    // From the test's tear-down, once it has emptied its players, before GameAppTest's.
    void CloseGameFolder()
    {
        T_GAME_BASE &g = _GameBase;
        if (g.appstate == &state) {
            EmptyList(&g.categories, sizeof(T_GAME_CATEGORY));
            EmptyList(&g.elements, sizeof(T_GAME_ELEMENT));
            for (t_List *list : {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music,
                                 &g.sounds, &g.splashscreens, &g.endscreens}) {
                EmptyList(list, sizeof(T_GAME_NAME_NODE));
            }
            FreeSemaphore(&g.records);
            FreeSemaphore(&g.profiles);
            for (STRING &name : g.fontnames) {
                FreeString(&name);
            }
            g.appstate = nullptr;
        }
        SetToolSetupPathHook(nullptr);
        FreeString(&_SessionBase.sessionfolder);
        FreeString(&state.resourcepath);
        exectest::RemoveTempFolder(folder);
    }

public:
    std::filesystem::path folder, session;  // the temporary folder; its session folder
    APPLICATION_STATE state{};
};

}  // namespace gametest
