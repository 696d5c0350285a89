// The first race of the whole program, headless and without input: "Default" logs in by
// the user's autolaunch, the session "Race" opens the game, whose home page (until the
// front end) installs the quick race: the first level with the player and three computer
// cars, counted down and released; the computer cars leave the grid along the level's path;
// F11 just after the release takes a screenshot of the first view with its rear mirror,
// whose crop is pinned; the program quits with status 0 and the race ends cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "car/car.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/vehicles/vehicles.h"
#include "intuition/window.h"
#include "main/tests/program_fixture.h"
#include "object/dynamics.h"
#include "platform/events.h"
#include "vision/scene.h"

namespace racetest {

namespace fs = std::filesystem;
using progtest::ProgramRun;
using RaceLines = std::vector<std::string>;

constexpr uint32_t kRaceFrames = 2400;       // the run's limit: a loaded machine draws slowly
constexpr uint32_t kRaceShotDelay = 3;       // frames after the release
constexpr uint32_t kRaceDriveTicks = 240;    // ticks the computer cars drive before they are measured

struct RaceSeen {
    bool installed = false;          // the level scene, one in-race window, its handler and three mirrors
    uint32_t cars = 0;               // in the level's world
    bool counted = false;            // the countdown held the cars, then released them
    uint32_t released = 0;           // the frame of the release
    uint32_t releaseclock = 0;       // the game clock then, ms
    std::vector<float> start, gone;  // the computer cars' track distance at the release and later
    bool measured = false;
    bool mirror = false;             // the rear mirror shown after the release
    uint32_t windowcount = 0;
    uint32_t cameratype = 0;         // of the first view then
};

class RaceProgram : public ProgramRun {
protected:
    fs::path Users() const { return top / "root" / "System" / "Users" / "Default"; }
    fs::path Shots() const { return top / "root" / "ScreenShots"; }

    static std::vector<cCar *> LevelCars()
    {
        std::vector<cCar *> cars(16);
        const t_scene *scene = _GameBase.level.scene;
        cars.resize(Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars.data(), 16));
        return cars;
    }
    static std::vector<float> ComputerDistances()
    {
        std::vector<float> d;
        for (cCar *car : LevelCars()) {
            if (car->input.entity == GAME_DRIVER_COMPUTER) {
                d.push_back(car->driver.distance);
            }
        }
        return d;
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

TEST_F(RaceProgram, TheQuickRaceInstallsCountsDownAndTheComputerCarsDrive)
{
    std::ofstream(Users() / "Sessions" / "Race" / "session.ini")
        << "[Applications]\nRUN=ZVX,0,0,640,480,1,'',0,1\n\n[Desktop]\nDISPLAY_BACKDROP=0\n\n[IntuitionPrefs]\n"
           "SCREENSHOT_FORMAT=1\n";
    std::ofstream(Users() / "user.ini") << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=1\n"
                                           "LOCK_SESSIONS=0\n";
    RaceSeen seen;
    bool held = false;
    uint32_t quitat = 0;
    for (uint32_t frame = 1; frame < kRaceFrames; frame++) {
        atframe[frame] = [&, frame] {
            const bool inrace = Game_RaceRuns() && _GameBase.level.scene != nullptr;
            if (inrace && !seen.installed) {
                // The player's rear mirror on (the profile's default shows none).
                if (T_PLAYER *player = Game_GetActivePlayer()) {
                    player->fixed.RaceDisplay |= 0x2;
                }
                const T_XGAME_HANDLER *view = _InGameBase.handlers[0];
                seen.installed = view != nullptr && IsWindow(view->window) &&
                                 std::all_of(std::begin(view->mirrors), std::end(view->mirrors),
                                             [](t_Window *m) { return m != nullptr && IsWindow(m); });
                seen.cars = uint32_t(LevelCars().size());
                seen.windowcount = _InGameBase.inracewindows;
            }
            if (!inrace) {
                return;
            }
            const bool holding = (Game_GetFlags() & GAME_COUNTDOWN) != 0;
            held = held || holding;
            if (held && !holding && seen.released == 0) {
                seen.counted = true;
                seen.released = frame;
                seen.releaseclock = _InGameBase.gameclock.load();
                seen.start = ComputerDistances();
            }
            if (seen.released != 0 && frame == seen.released + kRaceShotDelay) {
                const T_XGAME_HANDLER *view = _InGameBase.handlers[0];
                const T_XGAME_HANDLER *rear = view != nullptr ? view->camera.mirrors[0] : nullptr;
                seen.mirror = rear != nullptr && rear->shown != 0;
                seen.cameratype = view != nullptr ? view->camera.type : 99;
                platform::PushKeyEvent("F11", true, 0);
            }
            if (seen.released != 0 && frame == seen.released + kRaceShotDelay + 1) {
                platform::PushKeyEvent("F11", false, 0);
            }
            if (seen.released != 0 && !seen.measured &&
                _InGameBase.gameclock.load() >= seen.releaseclock + kRaceDriveTicks * GAME_TICK_TIME) {
                seen.measured = true;
                seen.gone = ComputerDistances();
                quitat = frame + 2;
            }
            if (quitat != 0 && frame == quitat) {
                platform::PushQuitEvent();
            }
        };
    }
    EXPECT_EQ(Run({}, kRaceFrames), 1) << "the designed normal end: process status 0";
    EXPECT_LT(counted, kRaceFrames) << "the quit ended the run";

    EXPECT_TRUE(seen.installed) << "the first view with its three mirrors";
    EXPECT_EQ(seen.windowcount, 1u);
    EXPECT_EQ(seen.cars, 4u) << "the player and three computer cars";
    EXPECT_TRUE(seen.counted) << "the countdown held the cars and let them go";
    EXPECT_TRUE(seen.mirror) << "the rear mirror shows after the release; camera type " << seen.cameratype;
    ASSERT_TRUE(seen.measured);
    ASSERT_EQ(seen.start.size(), 3u);
    ASSERT_EQ(seen.gone.size(), 3u);
    for (size_t i = 0; i < seen.gone.size(); i++) {
        EXPECT_GT(std::fabs(seen.gone[i] - seen.start[i]), 10.0f) << "computer car " << i << " leaves the grid";
        std::printf("computer car %zu: %.1f m along the path in %u ticks\n", i, double(seen.gone[i] - seen.start[i]),
                    kRaceDriveTicks);
    }
    const RaceLines install = {"Start Level TestRing with 1 players 3 aps GameMode 1, SubMode 4",
                           "World textures resized to ", "Car textures resized to ", "Player [1] init",
                           "Particules allocated ", "Level Installed. Memory used ", "Install time "};
    EXPECT_EQ(LoggedOf(install), install) << "the install's lines in order";
    for (const std::string &line : Log()) {
        if (line.rfind("Install time ", 0) == 0 || line.rfind("Car textures", 0) == 0 ||
            line.rfind("World textures", 0) == 0) {
            std::printf("%s\n", line.c_str());
        }
    }
    EXPECT_EQ(Count("Game has terminated successfully"), 1u) << "the race and the game end cleanly";
    EXPECT_TRUE(fs::exists(Users() / "Sessions" / "Race" / "AppZVXRecords_Default.ini.crf"))
        << "the race's close wrote the player's records";

    // The first view just after the release: its rear mirror at the top over the green lamps;
    // the player, who gives no input, stands on the last grid place, so nothing that moves is
    // in this part.
    const std::string shot = progtest::CropBmp(Shots() / "dump0000.bmp", 160, 0, 320, 200);
    ASSERT_FALSE(shot.empty()) << "F11 saved the screen";
    const char *data = std::getenv("ZVX_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const fs::path golden = fs::path(data) / "race_first_view_golden.bmp";
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << shot;
    }
    if (const char *keep = std::getenv("ZVX_KEEP_SHOT")) {
        fs::copy_file(Shots() / "dump0000.bmp", keep, fs::copy_options::overwrite_existing);
    }
    // The loop runs on the real clock, so the camera's sway differs by a pixel between runs:
    // the picture must match but for a few edge pixels.
    const std::string pinned = Read(golden);
    ASSERT_EQ(pinned.size(), shot.size()) << golden;
    uint32_t differ = 0;
    for (size_t at = 54; at + 2 < shot.size(); at += 3) {
        for (size_t c = 0; c < 3; c++) {
            if (std::abs(int(uint8_t(shot[at + c])) - int(uint8_t(pinned[at + c]))) > 24) {
                differ++;
                break;
            }
        }
    }
    EXPECT_LT(differ, (shot.size() - 54) / 3 / 25) << "pixels of the first view that differ from " << golden;
}

}  // namespace racetest
