// The race run's tables: texture sizes from the free video memory, the grid positions of the
// local players, the duel swap, the views of a race, the record kinds and the rules bytes of
// every game mode; and the start countdown on the tick driver: its lamps by tick, the cars'
// release as the world sees it, the same in two runs, and none in run mode 0; the quick race
// the program's settings choose for the home page.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "game/players/players.h"
#include "game/race/race.h"
#include "game/records/records.h"
#include "game/tests/race_fixture.h"
#include "game/tests/tick_driver.h"
#include "launcher/settings.h"
#include "platform/settings.h"

namespace {

// Each row fixes the inputs of one sizing call and the size it must give. The result is the
// smallest of the hardware limit, the detail setting and what the free memory allows, so a row is
// read by asking which of the three decides it.
TEST(RaceTables, TextureSizesFromTheFreeVideoMemory)
{
    struct WorldCase {
        uint32_t free, limit, detail, size;
    };
    // With limit 1024 and detail 2048, 96 MiB leaves the limit in charge (1024), while 40 and 20
    // MiB bring the size down to 512 and 256. A free value of 0 means unknown, not full: memory
    // then sets no bound and 2048 comes through. In the last row the detail of 512 decides.
    for (const WorldCase &c : {WorldCase{96 * MIB, 1024, 2048, 1024}, WorldCase{40 * MIB, 1024, 2048, 512},
                               WorldCase{20 * MIB, 1024, 2048, 256}, WorldCase{0, 2048, 2048, 2048},
                               WorldCase{96 * MIB, 2048, 512, 512}}) {
        EXPECT_EQ(Game_WorldTextureSize(c.free, c.limit, c.detail), c.size) << c.free / MIB << " MiB";
    }
    struct CarCase {
        uint32_t cars, free, size;
    };
    // More cars share the same memory, so 40 MiB gives 1024 for 8 cars but 512 for 16. The share
    // per car is not the whole rule: 16 cars in 40 MiB and 8 cars in 20 MiB both have 2.5 MiB
    // each, yet the sizes are 512 and 256.
    for (const CarCase &c : {CarCase{8, 40 * MIB, 1024}, CarCase{8, 32 * MIB, 512}, CarCase{16, 40 * MIB, 512},
                             CarCase{4, 96 * MIB, 2048}, CarCase{8, 20 * MIB, 256}, CarCase{8, 0, 4096}}) {
        EXPECT_EQ(Game_CarTextureSize(c.cars, c.free, 4096, 4096), c.size) << c.cars << " cars, " << c.free / MIB << " MiB";
    }
    EXPECT_EQ(Game_CarTextureSize(4, 0, 2048, 1024), 1024u) << "unknown memory: the limit and the detail";
}

// Places count from 0, so with six computer cars on 0 to 5 the local players get 6 and 7. The
// function answers for one player at a time and does not keep two apart: a chosen place of 3 is
// returned for both.
TEST(RaceTables, GridPositionsOfTheLocalPlayers)
{
    struct GridCase {
        uint16_t computers, mode;
        uint32_t flags;
        uint8_t chosen;
        std::array<uint32_t, 2> positions;
        const char *why;
    };
    // The last row shows the upper bound of a choice: 9 is asked for behind two computer cars, and
    // each player is held to computers + i, which is 2 and 3. The rows with one or no computer car
    // guard the lower bound, where a result below the first place must not wrap around.
    for (const GridCase &c : {
             GridCase{6, 1, 0, 0, {6, 7}, "after the computer cars"},
             GridCase{6, 11, 0, 0, {2, 2}, "game mode 11: the middle"},
             GridCase{1, 11, 0, 0, {0, 0}, "one computer car: clamped at the first place"},
             GridCase{0, 11, 0, 0, {0, 0}, "none: clamped"},
             GridCase{6, 1, PLAYER_OWN_RULES, 3, {3, 3}, "the chosen place"},
             GridCase{6, 3, PLAYER_OWN_RULES, 3, {6, 7}, "a duel takes no choice"},
             GridCase{2, 1, PLAYER_OWN_RULES, 9, {2, 3}, "never past the player's own place"},
         }) {
        for (uint32_t i = 0; i < 2; i++) {
            EXPECT_EQ(Game_LocalGridPosition(i, c.computers, c.mode, c.flags, c.chosen), c.positions[i])
                << c.why << ", player " << i;
        }
    }
    // The duel cars swap between rounds.
    EXPECT_EQ(Game_DuelGridPosition(0, 0), 1u);
    // The place depends on whether the two arguments add up to an even or an odd number: even
    // gives 1, odd gives 0. The two cars therefore never share a place within a round, and round 2
    // repeats round 0.
    EXPECT_EQ(Game_DuelGridPosition(1, 0), 0u);
    EXPECT_EQ(Game_DuelGridPosition(0, 1), 0u);
    EXPECT_EQ(Game_DuelGridPosition(1, 1), 1u);
    EXPECT_EQ(Game_DuelGridPosition(0, 2), 1u);
    // Three players get four views; the other counts get one view each.
    for (uint16_t players : {1, 2, 3, 4}) {
        EXPECT_EQ(Game_CountRaceViews(players), players == 3 ? 4 : players) << players << " players";
    }
}

TEST(RaceTables, RecordKindsAndRulesOfEveryGameMode)
{
    // Indexed by game mode. A mode added at the end without an entry here would be expected to
    // have kind 0, since C++ fills the rest of the array with zeros.
    const uint32_t kinds[GAME_MODES] = {1, 6, 3, 2, 6, 0, 6, 6, 0, 1, 0, 0};
    for (uint16_t mode = 0; mode < GAME_MODES; mode++) {
        EXPECT_EQ(Game_GetRecordKindForMode(mode), kinds[mode]) << "game mode " << mode;
    }
    // A mode beyond the table must give kind 0 and not read past its end.
    EXPECT_EQ(Game_GetRecordKindForMode(200), 0u);

    // The bytes set per mode for a player of neither own rules nor kept damage, 2 players in
    // race and 5 computer players asked for: byte index -> value (18 is the computer cars).
    struct RulesCase {
        uint16_t mode;
        uint32_t flags;
        uint32_t submode;
        // Only the bytes that are not 0 are listed; a byte left out is still checked, and must be
        // 0.
        std::vector<std::pair<int, int>> bytes;
    };
    // Pairs of rows for the same mode show what a flag or the submode changes. In mode 1 the
    // player's own rules turn byte 1 from 6 to CustomLaps (4), drop byte 2 and turn byte 18 from
    // 14 to the 5 asked for. In mode 9, submode 1 drops byte 0.
    const std::vector<RulesCase> cases = {
        {0, 0, 0, {{7, 1}, {8, 1}, {11, 1}}},
        {0, PLAYER_KEEP_DAMAGE, 0, {{2, 1}, {7, 1}, {8, 1}, {11, 1}}},
        {1, 0, 0, {{1, 6}, {2, 1}, {7, 1}, {8, 1}, {9, 1}, {11, 1}, {18, 14}}},
        {1, PLAYER_OWN_RULES, 0, {{1, 4}, {7, 1}, {8, 1}, {9, 1}, {11, 1}, {18, 5}}},
        {2, 0, 0, {{1, 3}, {7, 1}, {8, 1}, {9, 1}, {11, 1}, {18, 14}}},
        {3, 0, 0, {{1, 2}, {2, 1}, {7, 1}, {8, 1}, {9, 1}, {11, 1}, {18, 1}}},
        {4, 0, 0, {{1, 6}, {2, 1}, {7, 1}, {8, 1}, {9, 1}, {11, 1}, {18, 14}}},
        {5, 0, 0, {}},
        {6, 0, 0, {{1, 6}, {2, 1}, {8, 1}, {9, 1}, {11, 1}, {18, 14}}},
        {7, PLAYER_OWN_RULES | PLAYER_KEEP_DAMAGE, 0, {{1, 4}, {2, 1}, {8, 1}, {9, 1}, {11, 1}, {18, 5}}},
        {8, 0, 0, {{2, 1}, {8, 1}, {9, 1}, {12, 1}, {14, 1}, {18, 5}}},
        {9, 0, 0, {{0, 1}, {2, 1}, {7, 1}, {9, 1}, {11, 1}}},
        {9, 0, 1, {{2, 1}, {7, 1}, {9, 1}, {11, 1}}},
        {10, 0, 0, {{4, 1}, {5, 1}}},
        {11, 0, 0, {{3, 1}, {4, 1}, {5, 1}, {8, 1}, {9, 1}, {11, 1}, {18, 14}}},
    };
    T_PLAYER player{};
    // Values chosen to be recognisable where they come out again: 4 in byte 1, 60 in racevalue,
    // 128 in tiremarks and -2 in scenedetail.
    player.fixed.CustomLaps = 4;
    player.fixed.CupRaces = 3;
    player.fixed.Difficulty = 60;
    player.fixed.reserved126 = 128;
    player.fixed.SceneDetail = -2;
    _GameBase.playersinrace = 2;
    _GameBase.computerplayercount = 5;
    for (const RulesCase &c : cases) {
        player.fixed.Flags = c.flags;
        _GameBase.GameMode = c.mode;
        // The flags are emptied for each row, so that a damage flag set by the row before cannot
        // pass for this one's.
        Game_ClearFlags(~0u);
        Game_SetupLevelRules(&player, c.submode);
        uint8_t expected[20] = {};
        for (const auto &[at, value] : c.bytes) {
            expected[at] = uint8_t(value);
        }
        // The rules bytes are not cleared between rows, so this also proves that the setup resets
        // them: mode 5 expects twenty zeros right after mode 4 has filled several.
        for (int b = 0; b < 20; b++) {
            EXPECT_EQ(int(_GameBase.rules.bytes[b]), int(expected[b])) << "game mode " << c.mode << ", byte " << b;
        }
        EXPECT_EQ(_GameBase.rules.timelimit, 0u);
        const uint32_t flags = Game_GetFlags();
        EXPECT_NE(flags & GAME_JET_ALLOWED, 0u);
        // Damage is held twice, as a rules byte and as a game flag, and the two must agree in
        // every mode.
        EXPECT_EQ((flags & GAME_DAMAGE) != 0, expected[RULE_DAMAGE] == 1) << "game mode " << c.mode;
        EXPECT_EQ(_GameBase.tiremarks, 128);
        // The player's difficulty of 60 counts up to mode 5; from mode 6 on the value is 100
        // whatever the player chose.
        EXPECT_EQ(_GameBase.racevalue, c.mode <= 5 ? 60 : 100) << "game mode " << c.mode;
        EXPECT_EQ(_InGameBase.scenedetail, -2);
    }
    EXPECT_EQ(_GameBase.duelrounds, 2) << "a duel of two rounds without the player's own rules";
    // Each of the two race options must raise its own game flag; the mode is still 11, left by the
    // last row.
    _GameBase.GameOptions = GAMEOPT_RACE_OPTION_1 | GAMEOPT_RACE_OPTION_2;
    Game_SetupLevelRules(&player, 0);
    EXPECT_EQ(Game_GetFlags() & (GAME_ALTERNATIVE_CAR | GAME_OPEN_MODE_2), GAME_ALTERNATIVE_CAR | GAME_OPEN_MODE_2);
    // Flags and both bases are global to the process, so they are emptied for the tests that
    // follow.
    Game_ClearFlags(~0u);
    Game_ClearGameBase();
    Game_ClearInGameBase();
}

// ---- the countdown -----------------------------------------------------------------------------

class Countdown : public gametest::GameTasksTest {
protected:
    // What one countdown showed, seen from two sides: the lamps as read after each tick, and the
    // held or released state as the world's step hook meets it.
    struct Run {
        std::vector<uint32_t> reds, greens, offs;   // the ticks on which a lamp changed
        uint32_t released = 0;                      // the first step that saw the cars go
        uint32_t held = 0;                          // steps that saw them held
    };
    // The step hook is a plain function without a context argument, so the run it writes to and
    // its step counter have to be static.
    static inline Run *run = nullptr;
    static inline uint32_t step = 0;
    static void SeeStep(cDynWorld *world)
    {
        // Counted before the test below, so the first step is number 1 and a released value of 0
        // can mean "not seen yet".
        step++;
        if ((world->settings.gameflags & GAME_COUNTDOWN) != 0) {
            run->held++;
        } else if (run->released == 0) {
            run->released = step;
        }
    }
    // Runs one countdown from a reset game for 1300 ticks, enough to pass the lamps going off at
    // 1261, and returns what was seen. The run mode, option, rule byte and race flag are all in
    // place before the countdown is started.
    Run Drive(uint32_t runmode, uint32_t options = 0)
    {
        ResetGame();
        _GameBase.GameOptions = options;
        Run seen;
        run = &seen;
        step = 0;
        _DynStepHook = SeeStep;
        _InGameBase.runmode = runmode;
        _GameBase.rules.bytes[RULE_COUNTDOWN] = 1;
        Game_SetFlags(GAME_IN_RACE);
        Game_StartCountdown();
        std::array<uint16_t, 5> lamps;
        // The starting picture is taken after the start call, so a lamp lit by that call itself is
        // not recorded as a change. That is why five lamps give only four red entries.
        std::memcpy(lamps.data(), _InGameBase.countdownlamps, sizeof(lamps));
        for (uint32_t tick = 1; tick <= 1300; tick++) {
            driver.Tick();
            for (uint32_t i = 0; i < 5; i++) {
                const uint16_t now = _InGameBase.countdownlamps[i];
                if (now != lamps[i]) {
                    (now == LAMP_RED ? seen.reds : now == LAMP_GREEN ? seen.greens : seen.offs).push_back(tick);
                    lamps[i] = now;
                }
            }
        }
        // The fixture's own hook goes back before the return, because run points at a local of
        // this function that must not be written to afterwards.
        _DynStepHook = CountStep;
        return seen;
    }
};

TEST_F(Countdown, LampsByTickAndTheReleaseAsTheWorldSeesIt)
{
    const Run first = Drive(RUNMODE_RACE);
    // The lamps follow every 63 ticks, and the green comes 63 after the last red (253 + 63 = 316).
    // They go off 945 ticks later, which is fifteen such intervals.
    EXPECT_EQ(first.reds, (std::vector<uint32_t>{64, 127, 190, 253}));
    EXPECT_EQ(first.greens, std::vector<uint32_t>(5, 316)) << "all five green, the cars released";
    EXPECT_EQ(first.offs, std::vector<uint32_t>(5, 1261));
    EXPECT_EQ(first.released, 317u) << "the step after the release tick sees the flag cleared";
    // The world steps once per tick and the flag falls after that tick's step, so tick 316 still
    // counts as held and step 317 is the first free one.
    EXPECT_EQ(first.held, 316u);
    EXPECT_EQ(_InGameBase.countdownvisible, 0);
    EXPECT_EQ(FindNode(_GameBase.maintask->hooks.head, "Countdown hook"), nullptr) << "the hook removed itself";
    const Run second = Drive(RUNMODE_RACE);
    EXPECT_EQ(second.released, first.released) << "the same tick in two runs";
    EXPECT_EQ(second.reds, first.reds);

    // Run mode 0 holds none, and neither do the free runs.
    for (uint32_t runmode : {RUNMODE_PRESENTATION, RUNMODE_FREE, RUNMODE_FREE_2}) {
        const Run none = Drive(runmode);
        EXPECT_TRUE(none.reds.empty() && none.greens.empty()) << "run mode " << runmode;
        // Released at step 1 means that the very first step already found the cars free, so no
        // countdown was ever in force.
        EXPECT_EQ(none.released, 1u) << "run mode " << runmode;
        EXPECT_EQ(FindNode(_GameBase.maintask->hooks.head, "Countdown hook"), nullptr);
    }
    // Turned off by the option.
    const Run off = Drive(RUNMODE_RACE, GAMEOPT_NO_COUNTDOWN);
    EXPECT_EQ(off.released, 1u);
}

TEST_F(Countdown, APausedRaceHoldsTheLamps)
{
    ResetGame();
    _InGameBase.runmode = RUNMODE_RACE;
    _GameBase.rules.bytes[RULE_COUNTDOWN] = 1;
    Game_SetFlags(GAME_IN_RACE);
    Game_StartCountdown();
    driver.Tick(60);
    Game_SetFlags(GAME_PAUSED);
    // Far more ticks than the whole countdown to green needs, so a countdown that ran on during
    // the pause would show clearly.
    driver.Tick(500);
    EXPECT_EQ(_InGameBase.countdownlamps[1], LAMP_OFF) << "no time passes while paused";
    Game_ClearFlags(GAME_PAUSED);
    // 60 ticks before the pause and 4 after it make the 64 at which the second lamp turned red in
    // the unpaused run.
    driver.Tick(4);
    EXPECT_EQ(_InGameBase.countdownlamps[1], LAMP_RED) << "lamp 2 on the 64th unpaused tick";
}

// ---- the quick race's settings ----

// The program's settings in a folder of their own, written before the game opens.
class QuickRaceSettings : public gametest::RaceTest {
protected:
    // The variable must point at the new folder before the base class sets up the game, or the
    // user's own settings would be in reach of the test. The old value is copied into a string
    // first, since setenv may invalidate the pointer getenv returned.
    void SetUp() override
    {
        settings = exectest::UniqueTempFolder("quickrace");
        const char *old = std::getenv("XDG_CONFIG_HOME");
        oldconfig = old != nullptr ? old : "";
        setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
        // Write needs the key path to create its key, so it is looked up here if nothing has
        // filled it yet.
        if (_LauncherSettings.keypath[0] == 0) {
            FindInstallationAndVersion(&_LauncherSettings);
        }
        RaceTest::SetUp();
    }
    void TearDown() override
    {
        // The game closes while the variable still names the test's folder; only then is the old
        // value restored and the folder removed.
        RaceTest::TearDown();
        // An empty old value is treated as unset, which means the same under the XDG convention.
        if (oldconfig.empty()) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", oldconfig.c_str(), 1);
        }
        exectest::RemoveTempFolder(settings);
    }
    // Only the given values: numbers as their text.
    void Write(const std::vector<std::pair<const char *, std::string>> &values)
    {
        // The file is removed first, so that a value from the case before cannot survive into this
        // one.
        std::filesystem::remove(platform::SettingsFilePath(LAUNCHER_SETTINGS_FILE));
        platform::SettingsKey *key = platform::CreateSettingsKey(LAUNCHER_SETTINGS_FILE, _LauncherSettings.keypath);
        ASSERT_NE(key, nullptr);
        for (const auto &[name, text] : values) {
            platform::WriteSettingText(key, name, text.c_str());
        }
        ASSERT_TRUE(platform::CloseSettingsKey(key));
    }

    std::filesystem::path settings;
    std::string oldconfig;
};

// The first part goes the whole way, from the settings file through the home page to an installed
// race; the level is written in lower case and still found. The table after it calls only the
// reader, with the game left open.
TEST_F(QuickRaceSettings, TheHomePageRacesTheChoiceAndAValueTheGameCannotRaceTakesItsDefault)
{
    Write({{"QuickRaceLaps", "3"}, {"QuickRaceOpponents", "1"}, {"QuickRaceLevel", "testring"},
           {"QuickRaceCar1", "TestCar"}});
    ASSERT_NE(OpenRace(), nullptr);
    EXPECT_EQ(_GameBase.laps, 3u);
    EXPECT_EQ(Cars().size(), 2u) << "the player and one computer car";
    EXPECT_STRCASEEQ(_GameBase.level.name.text, "TestRing");

    struct Case {
        std::vector<std::pair<const char *, std::string>> values;
        uint32_t mode, laps, computers, players;
        // A null logged text means that the log is not checked for that case, not that it must be
        // empty.
        const char *level, *car, *logged;
    };
    // One bad value falls back alone and the others stay: with 15 opponents and 4 players the
    // players are kept and the opponents cut to 12, 16 cars in all. Laps of 0 and 256 lie just
    // outside the accepted range. The text "two" is no number and gives the default lap count. A
    // refused car leaves an empty name.
    for (const Case &c : {
             Case{{}, 1, 1, 3, 1, "TestRing", "", nullptr},
             Case{{{"QuickRaceMode", "3"}, {"QuickRaceLaps", "2"}, {"QuickRacePlayers", "2"}}, 3, 2, 3, 2, "TestRing",
                  "", nullptr},
             Case{{{"QuickRaceMode", "9"}}, 1, 1, 3, 1, "TestRing", "", "game mode 9 not offered"},
             Case{{{"QuickRaceMode", "11"}}, 11, 1, 3, 1, "TestRing", "", nullptr},   // the tutorial: no keyword
             Case{{{"QuickRaceLaps", "0"}}, 1, 1, 3, 1, "TestRing", "", "0 laps"},
             Case{{{"QuickRaceLaps", "256"}}, 1, 1, 3, 1, "TestRing", "", "256 laps"},
             Case{{{"QuickRacePlayers", "5"}}, 1, 1, 3, 1, "TestRing", "", "5 local players"},
             Case{{{"QuickRaceOpponents", "15"}, {"QuickRacePlayers", "4"}}, 1, 1, 12, 4, "TestRing", "",
                  "15 opponents"},
             Case{{{"QuickRaceLevel", "Nowhere"}}, 1, 1, 3, 1, "TestRing", "", "level Nowhere not offered"},
             Case{{{"QuickRaceLevel", "TestLoop"}}, 1, 1, 3, 1, "TestRing", "", "level TestLoop not offered"},
             Case{{{"QuickRaceCar1", "..\\Other"}}, 1, 1, 3, 1, "TestRing", "", "car ..\\Other not offered"},
             Case{{{"QuickRaceLaps", "two"}}, 1, 1, 3, 1, "TestRing", "", nullptr},
         }) {
        Write(c.values);
        // Emptied before each read, so that the count of one below belongs to this case alone.
        log.clear();
        const T_QUICK_RACE q = Game_ReadQuickRace();
        // The label names only the first setting of a case, or "no settings" where there is none
        // to take.
        const std::string what = c.values.empty() ? "no settings" : c.values[0].first + ("=" + c.values[0].second);
        EXPECT_EQ(q.gamemode, c.mode) << what;
        EXPECT_EQ(q.laps, c.laps) << what;
        EXPECT_EQ(q.computers, c.computers) << what;
        EXPECT_EQ(q.players, c.players) << what;
        EXPECT_STRCASEEQ(q.level, c.level) << what;
        EXPECT_STREQ(q.cars[0], c.car) << what;
        if (c.logged != nullptr) {
            EXPECT_EQ(CountLogged(c.logged), 1u) << what;
        }
    }
}

}  // namespace
