// The race seam on the real program's start: the program's entry (main's library,
// InitAllSystems) on its own copy of the generated root with its own settings, runtime and
// log folders, the offscreen video driver and the null sound driver; "Default" logs in by
// its autolaunch into a session that runs nothing. Once every system is up, before the loop,
// the test's race runs: the game opened, the race chosen and started (unless the home page
// already installed it), then the control pass driven by the tick driver as fast as it
// goes, with one display pass every K ticks (K = 0: none). After the release the fixture,
// not the game, hands the local player's car to the computer driver (control type 8) while
// its driver kind stays the local one. The program quits on its first frame.
// Sections: the run's folders, the run, the race, reading.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "application/application.h"
#include "car/car.h"
#include "exec/handlers.h"
#include "game/app/zvx.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/tests/tick_driver.h"
#include "game/vehicles/vehicles.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "main/mainloop.h"
#include "main/program.h"
#include "vision/scene.h"

namespace gametest {

struct RaceChoice {
    uint16_t gamemode = 1;
    uint8_t laps = 1;
    uint16_t computers = 3;
    const char *level = nullptr;     // null: the first category's first level
    bool ownrules = false;           // the player's own rules; else the game mode's (records kept)
};

class ProgramRaceTest : public testing::Test {
protected:
    static constexpr uint32_t kAutoPilot = 8;

    // ---- the run's folders ----------------------------------------------------------------

    void SetUp() override
    {
        const char *root = std::getenv("ZVX_TEST_ROOT");
        ASSERT_TRUE(root != nullptr && std::filesystem::is_directory(root)) << "ZVX_TEST_ROOT names no root";
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char &c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        top = std::filesystem::path(testing::TempDir()) / ("zvx-race-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(top);
        for (const char *sub : {"log", "config", "runtime"}) {
            std::filesystem::create_directories(top / sub);
        }
        std::filesystem::copy(root, top / "root", std::filesystem::copy_options::recursive);
        setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (top / "runtime").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        std::filesystem::create_directories(Session());
        std::ofstream(Session() / "session.ini") << "[Desktop]\nDISPLAY_BACKDROP=0\n";
        std::ofstream(User() / "user.ini") << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=1\n"
                                              "LOCK_SESSIONS=0\n";
    }
    void TearDown() override
    {
        SetProgramStartedHook(nullptr, nullptr);
        std::filesystem::remove_all(top);
    }
    std::filesystem::path User() const { return top / "root" / "System" / "Users" / "Default"; }
    std::filesystem::path Session() const { return User() / "Sessions" / "Race"; }

    // ---- the run -----------------------------------------------------------------------------

    // The program's entry's result; `race` runs once every system is up.
    int32_t Run(std::function<void()> race)
    {
        body = std::move(race);
        SetProgramStartedHook(Started, this);
        std::vector<std::string> args = {"zvx", "-PATH", (top / "root").string() + "/", "-SCREEN_MODE",
                                         "640x480x32,1", "-DEBUG_LEVEL", "3", "-LOGPATH",
                                         (top / "log").string() + "/"};
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        return WinMain(int(args.size()), argv.data());
    }

    // ---- the race ------------------------------------------------------------------------------

    // The game opened and the race of the choice started; its first in-race window, or null.
    t_Window *StartRace(const RaceChoice &choice)
    {
        T_CREATE_APPLICATION record{};
        record.width = 640;
        record.height = 480;
        record.flags = 2;
        if (LoadApplication(ZVX_NAME, &record) == nullptr) {
            return nullptr;
        }
        // The home page stand-in installs its quick race as the game opens: it must be the
        // choice, else the test would run another race than it asked for.
        if (!Game_RaceRuns() && Choose(choice)) {
            ZVX_StartRace(RUNMODE_RACE);
        } else if (_GameBase.GameMode != choice.gamemode || Cars().size() != 1u + choice.computers ||
                   _GameBase.laps != choice.laps) {
            ADD_FAILURE() << "the home page installed another race than the choice: mode " << _GameBase.GameMode
                          << ", " << Cars().size() << " cars, " << _GameBase.laps << " laps";
            return nullptr;
        }
        if (T_PLAYER *player = Game_GetActivePlayer(); player != nullptr && !choice.ownrules) {
            player->fixed.Flags &= ~PLAYER_OWN_RULES;
        }
        return Game_GetViewWindow(0);
    }
    // n control passes, a display pass after every k-th.
    void Drive(uint32_t n, uint32_t k = 0)
    {
        for (uint32_t i = 0; i < n; i++) {
            driver->Tick();
            if ((Game_GetFlags() & GAME_COUNTDOWN) == 0 && Game_RaceRuns()) {
                HandLocalCar();
            }
            if (k != 0 && driver->ticks % k == 0) {
                Game_RunDisplayHandlers();
            }
        }
    }
    uint32_t DriveUntil(const std::function<bool()> &done, uint32_t limit, uint32_t k = 0)
    {
        for (uint32_t i = 1; i <= limit; i++) {
            Drive(1, k);
            if (done()) {
                return i;
            }
        }
        return 0;
    }

    // ---- reading --------------------------------------------------------------------------------

    static std::vector<cCar *> Cars()
    {
        std::vector<cCar *> cars(GAME_RACERS);
        const t_scene *scene = _GameBase.level.scene;
        cars.resize(Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars.data(), GAME_RACERS));
        return cars;
    }

    std::filesystem::path top;
    TickDriver *driver = nullptr;   // while the race runs

private:
    static bool Choose(const RaceChoice &c)
    {
        T_GAME_BASE &g = _GameBase;
        T_PLAYER *player = Game_GetActivePlayer();
        if (player == nullptr || g.categories.head == nullptr || g.categories.head->succ == nullptr) {
            return false;
        }
        auto *category = reinterpret_cast<T_GAME_CATEGORY *>(g.categories.head);
        const char *level = c.level;
        if (level == nullptr && category->worlds.head != nullptr && category->worlds.head->succ != nullptr) {
            level = category->worlds.head->name;
        }
        T_CATEGORY_CONFIG *config = Game_SetPlayerCategory(player, category->id, true);
        if (level == nullptr || config == nullptr) {
            return false;
        }
        AllocString(level, &config->EventName);
        g.playersinrace = 1;
        g.computerplayercount = c.computers;
        g.GameMode = c.gamemode;
        player->fixed.GameMode = c.gamemode;
        player->fixed.CustomLaps = c.laps;
        return true;
    }
    static void HandLocalCar()
    {
        for (cCar *car : Cars()) {
            if (car->input.entity == GAME_DRIVER_LOCAL && car->input.controltype != kAutoPilot) {
                car->input.controltype = kAutoPilot;
            }
        }
    }
    static void Started(void *data)
    {
        auto *run = static_cast<ProgramRaceTest *>(data);
        {
            TickDriver ticks;
            run->driver = &ticks;
            run->body();
            run->driver = nullptr;
        }
        NewHandler(_IntBase.displaylist, nullptr, Quit, "Test quit", -32768, sizeof(t_Handler), 0);
    }
    static void Quit(t_Handler *) { RequestQuit(); }

    std::function<void()> body;
};

}  // namespace gametest
