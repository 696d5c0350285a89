// Attract replays in the whole program, headless, on the real main loop: a first run records
// the quick race the home page installs and saves it as a replay of "Resources\\Replays"; a
// second run offers no world (so the home page stand-in starts no race: the front end is
// idle) and an attract list that names the replay. While a key is pressed every second no
// attract replay starts; once the keys stop, the main loop's idle point starts it after the
// idle time (5 s with the quick option), and it plays in game mode 10 from its file; in both
// loops.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/application.h"
#include "car/car.h"
#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "game/app/zvx.h"
#include "game/gamebase.h"
#include "game/race/race.h"
#include "game/replays/replays.h"
#include "game/replays/userblock.h"
#include "game/vehicles/vehicles.h"
#include "intuition/window.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "replay/replay.h"
#include "vision/scene.h"

namespace {

namespace fs = std::filesystem;
using progtest::ProgramRun;

constexpr uint32_t kFrames = 4000;          // the runs' limit: a loaded machine draws slowly
constexpr uint32_t kRecordMs = 3000;        // of the race after the release
constexpr uint32_t kKeysMs = 6000;          // a key every second so long: longer than the idle time
constexpr uint32_t kKeyEveryMs = 1000;
constexpr uint32_t kPlayMs = 7000;          // of the attract replay watched: past its countdown

uint32_t Clock()
{
    return _InGameBase.gameclock.load();
}

struct LoopCase {
    const char *option;
    const char *name;
};

class AttractProgram : public ProgramRun, public testing::WithParamInterface<LoopCase> {
protected:
    fs::path Users() const { return top / "root" / "System" / "Users" / "Default"; }
    fs::path Replays() const { return top / "root" / "ZVX" / "Resources" / "Replays"; }
    fs::path Scripts() const { return top / "root" / "ZVX" / "Resources" / "Scripts"; }

    void RaceSession() const
    {
        std::ofstream(Users() / "Sessions" / "Race" / "session.ini")
            << "[Applications]\nRUN=ZVX,0,0,640,480,1,'',0,1\n\n[Desktop]\nDISPLAY_BACKDROP=0\n";
        std::ofstream(Users() / "user.ini") << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=1\n"
                                               "LOCK_SESSIONS=0\n";
    }
    // The attract list: its heading, then the replay's name.
    void AttractList(const char *replay) const
    {
        std::ofstream(Scripts() / "Attract.xml")
            << "<?xml version=\"1.0\"?>\n<Workbook><Worksheet ss:Name=\"Attract\"><Table>\n"
               "<Row><Cell><Data ss:Type=\"String\">[English]</Data></Cell></Row>\n"
               "<Row><Cell><Data ss:Type=\"String\">Attract</Data></Cell></Row>\n"
               "<Row><Cell><Data ss:Type=\"String\">"
            << replay
            << "</Data></Cell></Row>\n<Row><Cell><Data ss:Type=\"String\">[END]</Data></Cell></Row>\n"
               "</Table></Worksheet></Workbook>\n";
    }
    // The running level's recording with the game's user block into the file, the control
    // pass held off meanwhile.
    static bool SaveRace(const fs::path &file)
    {
        ObtainSemaphore(&_ExecBase.controlsem);
        uint32_t size = 0;
        uint8_t *block = Game_BuildReplayUserBlock(&size);
        const bool saved = block != nullptr && _RaceRun.levelreplay != nullptr &&
                           SaveReplay(_RaceRun.levelreplay, file.c_str(), block, size);
        if (block != nullptr) {
            FreeMem(block, size);
        }
        XReleaseSemaphore(&_ExecBase.controlsem);
        return saved;
    }
    static bool GameIdle()
    {
        t_Window *game = FindAppWindow(ZVX_NAME);
        return game != nullptr && game == _GameBase.GameWindow && _GameBase.loadingwindow == nullptr &&
               !Game_RaceRuns();
    }
};

TEST_P(AttractProgram, AnIdleFrontEndPlaysTheAttractReplayAndKeysKeepItAway)
{
    RaceSession();
    fs::create_directories(Replays());
    const fs::path replay = Replays() / "Ring.replay";

    // The first run: the quick race recorded from its install, saved a while after the release.
    {
        uint32_t released = 0;
        bool saved = false;
        cues.push_back({1, [&] {
                             if (released == 0 && Game_RaceRuns() && (Game_GetFlags() & GAME_COUNTDOWN) == 0) {
                                 released = Clock();
                             }
                             return released != 0 && Clock() >= released + kRecordMs;
                         },
                        [&] {
                            saved = SaveRace(replay);
                            platform::PushQuitEvent();
                        }});
        Run({}, kFrames);
        ASSERT_TRUE(saved) << "the race recorded and saved";
    }

    // The second run: no world to race, the attract list names the replay.
    cues.clear();
    ASSERT_NO_FATAL_FAILURE(CategoryWithoutWorlds());
    AttractList("Ring");
    struct Seen {
        uint32_t idlefrom = 0;       // the game clock when the front end went idle
        uint32_t idlestart = 0;      // the idle time's start (the last key) seen on the last idle pass
        uint32_t idleclock = 0;      // the game clock on that pass
        uint32_t keys = 0;
        uint32_t startedwhilekeys = 0;
        bool started = false;        // the attract replay's race ran
        uint32_t playfrom = 0;       // the game clock then (a race's install starts it again)
        uint16_t mode = 0;
        uint16_t replaymode = 0;
        uint32_t cars = 0;
        bool played = false;         // the replay drove a car 5 m
    } seen;
    const uint32_t base = _AttractState.started;
    std::vector<float> first;
    const auto where = [] {
        std::vector<float> p;
        const t_scene *scene = _GameBase.level.scene;
        cCar *cars[16];
        const uint32_t n = Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars, 16);
        for (uint32_t i = 0; i < n; i++) {
            p.insert(p.end(), {cars[i]->body->position.x, cars[i]->body->position.y});
        }
        return p;
    };
    cues.push_back({1, GameIdle, [&] {
                        _GameBase.GameOptions.fetch_or(GAMEOPT_QUICK_ATTRACT);
                        Game_ResetAttractTimer();
                        seen.idlefrom = Clock();
                    }});
    // A key every second: the idle time starts again with each.
    for (uint32_t at = kKeyEveryMs; at <= kKeysMs; at += kKeyEveryMs) {
        cues.push_back({1, [&, at] { return Clock() >= seen.idlefrom + at; },
                        [&] {
                            seen.startedwhilekeys += _AttractState.started - base;
                            platform::PushKeyEvent("Down", true, 0);
                        }});
        cues.push_back({1, nullptr, [&] {
                            platform::PushKeyEvent("Down", false, 0);
                            seen.keys++;
                        }});
    }
    // Until the attract replay starts, each pass notes the idle time's start and the clock; the
    // idle point runs after the pass, so the last note is of the pass that started it.
    cues.push_back({1, [&] {
                        if (_AttractState.started == base) {
                            seen.idlestart = _GameBase.idlewatch.start;
                            seen.idleclock = Clock();
                        }
                        return _AttractState.started != base && Game_RaceRuns() && _RaceRun.levelreplay != nullptr;
                    },
                    [&] {
                        seen.started = true;
                        seen.playfrom = Clock();
                        seen.mode = _GameBase.GameMode;
                        seen.replaymode = _RaceRun.levelreplay->mode;
                        seen.cars = uint32_t(where().size() / 2);
                        first = where();
                    }});
    cues.push_back({1, [&] { return Clock() >= seen.playfrom + kPlayMs || !Game_RaceRuns(); },
                    [&] {
                        const std::vector<float> now = where();
                        for (size_t i = 0; Game_RaceRuns() && i + 1 < now.size() && now.size() == first.size(); i += 2) {
                            const float dx = now[i] - first[i], dy = now[i + 1] - first[i + 1];
                            seen.played = seen.played || dx * dx + dy * dy > 25.0f;
                        }
                        platform::PushQuitEvent();
                    }});
    std::vector<std::string> options;
    if (GetParam().option != nullptr) {
        options.push_back(GetParam().option);
    }
    Run(options, kFrames);
    EXPECT_EQ(seen.keys, kKeysMs / kKeyEveryMs);
    EXPECT_EQ(seen.startedwhilekeys, 0u) << "no attract replay while the keys come";
    ASSERT_TRUE(seen.started) << "the idle front end started the attract replay";
    // Game time: the mono-task loop's ticks run faster than the clock on the wall.
    const uint32_t waited = seen.idleclock - seen.idlestart;
    EXPECT_NEAR(double(waited), double(GAME_ATTRACT_IDLE_QUICK), 100.0) << "ms of idle time after the last key";
    EXPECT_EQ(seen.mode, GAME_ATTRACT_MODE);
    EXPECT_EQ(seen.replaymode, REPLAY_MODE_PLAY);
    EXPECT_EQ(seen.cars, 4u) << "the replay's player and three computer cars";
    EXPECT_TRUE(seen.played) << "the replay drives the cars off the grid";
    std::printf("attract replay started %u ms of game time after the last key\n", waited);
}

INSTANTIATE_TEST_SUITE_P(Loops, AttractProgram,
                         testing::Values(LoopCase{"-MONOTASK", "Mono"}, LoopCase{nullptr, "Multi"}),
                         [](const testing::TestParamInfo<LoopCase> &info) { return std::string(info.param.name); });

}  // namespace
