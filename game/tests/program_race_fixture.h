// The race seam on the real program's start: the program's entry (main's library,
// InitAllSystems) on its own copy of the generated root with its own settings, runtime and
// log folders, the offscreen video driver and the null sound driver; "Default" logs in by
// its autolaunch into a session that runs nothing. The race is chosen as the program takes
// it: the quick race settings of the program's settings file, which the home page reads.
// Once every system is up, before the loop, the test's race runs: the game opened (its home
// page installs the chosen race), then the control pass driven by the tick driver as fast as it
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
#include "game/system/system.h"
#include "game/tests/tick_driver.h"
#include "game/vehicles/vehicles.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "launcher/settings.h"
#include "main/mainloop.h"
#include "main/program.h"
#include "platform/settings.h"
#include "vision/scene.h"

namespace gametest {

// The race the program's settings choose for the home page's quick race.
struct RaceChoice {
    uint16_t gamemode = 1;
    uint8_t laps = 1;
    uint16_t computers = 3;
    uint16_t players = 1;                          // local players, each in a view of its own
    const char *level = nullptr;                   // null: the first category's first level
    std::vector<std::string> cars;                 // per local player; missing or empty: its own
    bool ownrules = false;                         // the player's own rules; else the game mode's (records kept)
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
    std::string screenmode = "640x480x32,1";   // the program's -SCREEN_MODE

    // ---- the run -----------------------------------------------------------------------------

    // The program's entry's result, the choice in the program's settings; `race` runs once
    // every system is up.
    int32_t Run(const RaceChoice &race, std::function<void()> body_)
    {
        choice = race;
        WriteChoice();
        body = std::move(body_);
        SetProgramStartedHook(Started, this);
        std::vector<std::string> args = {"zvx", "-PATH", (top / "root").string() + "/", "-SCREEN_MODE",
                                         screenmode, "-DEBUG_LEVEL", "3", "-LOGPATH",
                                         (top / "log").string() + "/"};
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        return WinMain(int(args.size()), argv.data());
    }
    int32_t Run(std::function<void()> body_) { return Run(RaceChoice{}, std::move(body_)); }

    // ---- the race ------------------------------------------------------------------------------

    // The game opened: its home page installs the quick race the settings chose, which must
    // be the choice. Its first in-race window, or null.
    t_Window *StartRace()
    {
        T_CREATE_APPLICATION record{};
        record.width = 640;
        record.height = 480;
        record.flags = 2;
        if (LoadApplication(ZVX_NAME, &record) == nullptr) {
            ADD_FAILURE() << "the game did not open";
            return nullptr;
        }
        if (!Game_RaceRuns()) {
            ADD_FAILURE() << "the home page installed no race";
            return nullptr;
        }
        const RaceChoice &c = choice;
        const std::string level = _GameBase.level.name.text != nullptr ? _GameBase.level.name.text : "";
        EXPECT_EQ(_GameBase.GameMode, c.gamemode);
        EXPECT_EQ(_GameBase.laps, c.laps);
        EXPECT_EQ(_GameBase.playersinrace, c.players);
        EXPECT_EQ(Cars().size(), size_t(c.players) + c.computers);
        if (c.level != nullptr) {
            EXPECT_STRCASEEQ(level.c_str(), c.level);
        }
        for (uint32_t i = 0; i < c.players; i++) {
            T_PLAYER *player = _GameBase.activeplayers[i];
            if (player == nullptr || player->Car == nullptr) {
                ADD_FAILURE() << "local player " << i + 1 << " has no car";
                return nullptr;
            }
            if (i < c.cars.size() && !c.cars[i].empty()) {
                EXPECT_STRCASEEQ(Game_GetPlayerVehicleName(player), c.cars[i].c_str());
            }
        }
        if (T_PLAYER *player = Game_GetActivePlayer(); player != nullptr && !c.ownrules) {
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
    void WriteChoice()
    {
        if (_LauncherSettings.keypath[0] == 0) {
            FindInstallationAndVersion(&_LauncherSettings);
        }
        platform::SettingsKey *key = platform::CreateSettingsKey(LAUNCHER_SETTINGS_FILE, _LauncherSettings.keypath);
        ASSERT_NE(key, nullptr);
        const RaceChoice &c = choice;
        platform::WriteSettingNumber(key, "QuickRaceMode", c.gamemode);
        platform::WriteSettingNumber(key, "QuickRaceLaps", c.laps);
        platform::WriteSettingNumber(key, "QuickRaceOpponents", c.computers);
        platform::WriteSettingNumber(key, "QuickRacePlayers", c.players);
        platform::WriteSettingText(key, "QuickRaceLevel", c.level != nullptr ? c.level : "");
        for (size_t i = 0; i < c.cars.size(); i++) {
            platform::WriteSettingText(key, ("QuickRaceCar" + std::to_string(i + 1)).c_str(), c.cars[i].c_str());
        }
        ASSERT_TRUE(platform::CloseSettingsKey(key));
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
    RaceChoice choice;
};

}  // namespace gametest
