// Race progress and race end: the rating, the expected score and the adaptive skill as
// tables; the finish tables with a 17th finisher; a cup won once by each side; the menu keys'
// repeat; then through the race seam the quick race's real cars given synthetic lap events
// (three laps, an ignored arg0, the hand-over to the autopilot; qualifying), a whole race of
// one lap run by the tick driver from the level start to the race end with its finish table,
// statistics, rating and records, the same race in two fresh processes, and the restart in
// place.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "car/carobject.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/records/records.h"
#include "exec/tests/testing.h"
#include "game/tests/race_fixture.h"
#include "intuition/input.h"

extern char **environ;

namespace {

using gametest::RaceTest;

TEST(RaceProgressTables, ExpectedScoreRatingAndSkill)
{
    const struct {
        uint32_t d;
        float e;
    } expected[] = {{0, 0.50f}, {1, 0.53f}, {20, 0.53f}, {21, 0.58f}, {100, 0.69f}, {101, 0.73f},
                    {200, 0.84f}, {201, 0.93f}, {400, 0.97f}, {401, 0.99f}};
    for (const auto &c : expected) {
        EXPECT_FLOAT_EQ(Game_ExpectedScore(c.d), c.e) << c.d;
    }
    // Four finishers at 1499, the human first: S 1, E 0.5.
    EXPECT_EQ(Game_RatingOf(1499, 0, 4, 3 * 1499), 1531);
    EXPECT_EQ(Game_RatingOf(1499, 3, 4, 3 * 1499), 1499 + int32_t(64.0f * (0.25f - 0.5f)));
    EXPECT_EQ(Game_RatingOf(1499, 0, 1, 0), 1499) << "fewer than two finishers";
    const struct {
        uint32_t skill, place, after;
    } skills[] = {{98, 0, 100}, {55, 9, 50}, {70, 1, 77}, {70, 4, 70}, {70, 5, 70}, {70, 6, 68}, {70, 12, 60}};
    for (const auto &c : skills) {
        EXPECT_EQ(Game_AdaptedSkill(c.skill, c.place), c.after) << c.skill << " " << c.place;
    }
}

TEST(RaceProgressTables, SeventeenthFinisherKeepsItsPlaceButIsNotTabled)
{
    Game_ClearInGameBase();
    Game_ClearRaceProgress();
    _InGameBase.runmode = RUNMODE_RACE;
    static T_PLAYER players[GAME_FINISH_SLOTS + 1];
    for (uint32_t i = 0; i <= GAME_FINISH_SLOTS; i++) {
        players[i].fixed.SeriesWins = 0;
        Game_SetPlayerFinished(&players[i], i, 60000 + i);
    }
    EXPECT_EQ(Game_GetFinishCount(), GAME_FINISH_SLOTS);
    EXPECT_EQ(players[GAME_FINISH_SLOTS].Place, GAME_FINISH_SLOTS);
    EXPECT_EQ(Game_GetFinisher(15), &players[15]);
    EXPECT_EQ(_RaceProgress.standings[15].value.load(), 60015u);
    EXPECT_EQ(players[0].fixed.SeriesWins, 1u) << "only the winner";
    EXPECT_EQ(players[1].fixed.SeriesWins, 0u);
    Game_ClearRaceProgress();
}

// A held Up posts again first after 400 ms, then every 25 ms of the clock; Start never repeats;
// nothing but Start while the player's car races; every key with the qualifier 0x180.
// A two-race cup: won by each side once. Equal winning times tie (2), else the faster wins.
TEST(RaceProgressTables, ACupWonOnceByEachSide)
{
    const struct {
        uint32_t mine, theirs, place;
    } cases[] = {{60000, 60000, 2}, {59000, 60000, 0}, {61000, 60000, 1}};
    for (const auto &c : cases) {
        Game_ClearGameBase();
        Game_ClearRaceProgress();
        _GameBase.GameMode = 3;
        _GameBase.rounds = 2;
        _GameBase.duelround = 1;
        _RaceProgress.cupwon[0] = 1;              // the player won the first race
        _RaceProgress.cupwintime[0] = c.mine;
        _InGameBase.runmode = RUNMODE_RACE;
        static T_PLAYER opponent, player;
        Game_SetPlayerFinished(&opponent, 0, c.theirs);   // the opponent wins the second
        Game_SetPlayerFinished(&player, 1, c.theirs + 500);
        Game_SetSeriesPlacing(&player);
        EXPECT_EQ(player.SeriesPlace, c.place) << c.mine << " against " << c.theirs;
        EXPECT_EQ(Game_EndMusicIndex(&player), c.place == 0 ? 4u : 7u);
    }
    Game_ClearGameBase();
    Game_ClearRaceProgress();
}

class MenuKeys : public gametest::GameAppTest {};

TEST_F(MenuKeys, RepeatAfter400ThenEvery25AndStartNever)
{
    FlushKeyBuffer();
    const auto drain = [] {
        std::vector<uint16_t> codes;
        for (;;) {
            uint16_t code = 0, qualifier = 0;
            ReadKeyMessage(&code, &qualifier);
            if (code == 0) {
                return codes;
            }
            EXPECT_EQ(qualifier, GAME_KEY_QUALIFIER);
            codes.push_back(code);
        }
    };
    T_MENU_KEYS keys{};
    uint32_t now = 1000;
    Game_MenuKeysStep(&keys, MENU_UP, now, false);
    EXPECT_EQ(drain(), std::vector<uint16_t>{KEYCODE_UP});
    std::vector<uint32_t> posted;   // ms after the press of each repeat
    for (uint32_t t = 16; t <= 496; t += 16) {
        Game_MenuKeysStep(&keys, MENU_UP, now + t, false);
        if (!drain().empty()) {
            posted.push_back(t);
        }
    }
    // The first tick at or past 400 ms, then as the 25 ms steps fall on 16 ms ticks.
    EXPECT_EQ(posted, (std::vector<uint32_t>{400, 432, 464, 480}));
    keys = T_MENU_KEYS{};
    Game_MenuKeysStep(&keys, MENU_START, now, false);
    EXPECT_EQ(drain(), std::vector<uint16_t>{KEYCODE_ESCAPE});
    for (uint32_t t = 16; t <= 1000; t += 16) {
        Game_MenuKeysStep(&keys, MENU_START, now + t, false);
    }
    EXPECT_TRUE(drain().empty()) << "Start never repeats";
    keys = T_MENU_KEYS{};
    Game_MenuKeysStep(&keys, MENU_UP | MENU_OK, now, true);
    EXPECT_TRUE(drain().empty()) << "the car races: only Start is read";
    Game_MenuKeysStep(&keys, MENU_UP | MENU_OK | MENU_START, now + 16, true);
    EXPECT_EQ(drain(), std::vector<uint16_t>{KEYCODE_ESCAPE});
}

class RaceProgress : public RaceTest {
protected:
    // The quick race installed and released; the player's own rules off again, so that the race
    // keeps records and statistics.
    void StartReleased()
    {
        ASSERT_NE(OpenRace(), nullptr);
        Game_GetActivePlayer()->fixed.Flags &= ~PLAYER_OWN_RULES;
        ASSERT_NE(DriveUntil([] { return (Game_GetFlags() & GAME_COUNTDOWN) == 0; }, 400), 0u);
    }
    static cCar *LocalCar()
    {
        for (cCar *car : Cars()) {
            if (car->input.entity == GAME_DRIVER_LOCAL) {
                return car;
            }
        }
        return nullptr;
    }
    static void Lap(cCar *car, uint32_t laps, uintptr_t arg0 = 0)
    {
        T_CAR_LAP_RECORD lap{laps, 61000, 61000};
        car->lapcallback(car, CAR_LAP_COMPLETED, arg0, reinterpret_cast<uintptr_t>(&lap));
    }
};

TEST_F(RaceProgress, ALapEventFinishesOnlyAtTheRacesLapCount)
{
    StartReleased();
    _GameBase.laps = 3;
    cCar *car = LocalCar();
    ASSERT_NE(car, nullptr);
    Lap(car, 2);
    EXPECT_EQ(Game_GetFinishCount(), 0u) << "two laps of three";
    Lap(car, 3, 1);
    EXPECT_EQ(Game_GetFinishCount(), 0u) << "arg0 not 0 is ignored";
    Lap(car, 3);
    ASSERT_EQ(Game_GetFinishCount(), 1u);
    T_PLAYER *player = Game_GetActivePlayer();
    EXPECT_EQ(Game_GetFinisher(0), player);
    EXPECT_EQ(player->Place, 0u);
    EXPECT_EQ(car->input.controltype, uint32_t(CONTROL_COMPUTER)) << "handed to the autopilot";
    ASSERT_NE(car->input.input, nullptr);
    EXPECT_STREQ(car->input.input->node.name, "Null");
    EXPECT_NE(car->flags & GAME_CAR_OUT_OF_RACE, 0u);
    EXPECT_EQ(_RaceProgress.LocalFinishCount.load(), 1u);
    EXPECT_EQ(_RaceProgress.flash[0].count.load(), 1u) << "the white flash";
    EXPECT_EQ(_RaceProgress.lastmusic, 4u) << "first: end music 4";
    EXPECT_EQ(_RaceProgress.postracepending.load(), 1u) << "the opener waits for the display pass";
    const uint32_t pages = Game_CountStandIn("Game_OpenPostRacePage");
    Drive(1, 1);
    EXPECT_EQ(_RaceProgress.postracepending.load(), 0u);
    EXPECT_EQ(Game_CountStandIn("Game_OpenPostRacePage"), pages + 1) << "opened once, with the first view";
    EXPECT_EQ(_GameBase.racedescs[0].place, 0u);
    EXPECT_EQ(_GameBase.racedescs[0].laps, 3u);
}

// Qualifying: the first lap finishes the car with its grid slot as place; only slot 0 wins.
TEST_F(RaceProgress, QualifyingFinishesAtTheFirstLapWithTheGridSlot)
{
    StartReleased();
    _InGameBase.runmode = RUNMODE_FREE_2;
    cCar *car = LocalCar();
    ASSERT_NE(car, nullptr);
    T_PLAYER *player = Game_GetActivePlayer();
    const uint8_t wins = player->fixed.SeriesWins;
    player->GridSlot = 2;
    Lap(car, 2);
    EXPECT_EQ(Game_GetFinishCount(), 0u) << "only the first lap";
    Lap(car, 1);
    ASSERT_EQ(Game_GetFinishCount(), 1u);
    EXPECT_EQ(player->Place, 2u);
    EXPECT_EQ(player->fixed.SeriesWins, wins);
    for (cCar *other : Cars()) {
        if (other->input.entity == GAME_DRIVER_COMPUTER) {
            T_PLAYER *computer = Game_GetCarDriverRecord(other);
            ASSERT_NE(computer, nullptr);
            const uint8_t before = computer->fixed.SeriesWins;
            computer->GridSlot = 0;
            Lap(other, 1);
            EXPECT_EQ(computer->Place, 0u);
            EXPECT_EQ(computer->fixed.SeriesWins, before + 1);
            break;
        }
    }
    EXPECT_EQ(Game_GetFinishCount(), 2u);
}

TEST_F(RaceProgress, AWholeRaceRunsToItsEndWithTableStatisticsAndRating)
{
    StartReleased();
    T_PLAYER *player = Game_GetActivePlayer();
    T_CATEGORY_CONFIG *config = player->CurrentCategory;
    ASSERT_NE(config, nullptr);
    const int32_t rating = config->Rating;
    const uint32_t entered = config->RacesEntered;
    T_DATE date = player->fixed.Date;
    for (int i = 0; i < 3; i++) {
        Game_NextDay(&date);
    }
    const uint32_t ticks = DriveUntil([] { return Game_GetFinishCount() >= 4; }, 20000);
    ASSERT_NE(ticks, 0u) << "all four cars finish one lap";
    std::vector<uint32_t> times;
    for (uint32_t i = 0; i < 4; i++) {
        times.push_back(_RaceProgress.standings[i].value.load());
        if (i > 0) {
            EXPECT_GE(times[i], times[i - 1]) << "in arrival order";
        }
    }
    EXPECT_GT(times[0], 20000u) << "a lap of the ring takes a while";
    const uint32_t place = player->Place;
    ASSERT_LT(place, 4u);
    // The rating from the table's other three before the session end.
    int32_t others = 0;
    for (uint32_t i = 0; i < 4; i++) {
        const T_PLAYER *p = Game_GetFinisher(i);
        if (i != place) {
            others += p->CurrentCategory != nullptr ? p->CurrentCategory->Rating : 1499;
        }
    }
    const int32_t expected = Game_RatingOf(rating, place, 4, others);
    const char *vehicle = player->CurrentObjConfig != nullptr ? player->CurrentObjConfig->VehicleName.text : nullptr;
    T_RECORD_ENTRY *entry = Game_FindBestRecord(_GameBase.level.name.text, vehicle, player->Name.text,
                                                uint8_t(_GameBase.laps), 1, 0, RECORD_SAME_MODE | RECORD_SAME_LAPS,
                                                RECORD_TIMES);
    ASSERT_NE(entry, nullptr) << "the race entry is filed";
    EXPECT_EQ(entry->desc.racetime, times[place]);
    EXPECT_EQ(entry->desc.place, place);
    _GameBase.homepage = nullptr;
    SendWindowMessage(Game_GetViewWindow(0), 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(config->RacesEntered, entered + 1);
    EXPECT_EQ(config->Rating, expected);
    EXPECT_EQ(player->fixed.Date.day, date.day);
    EXPECT_EQ(player->fixed.Date.month, date.month);
    std::printf("race: %u ticks, times %u %u %u %u ms, place %u, rating %d -> %d\n", ticks, times[0], times[1],
                times[2], times[3], place, rating, config->Rating);
}

// What a race leaves that two runs must share: the finish table (names and race times), every
// car's best lap, and the records blob as the game writes it.
std::string RaceOutcome(const std::vector<cCar *> &cars)
{
    std::ostringstream out;
    for (uint32_t i = 0; i < Game_GetFinishCount(); i++) {
        const T_PLAYER *p = Game_GetFinisher(i);
        out << (p->Name.text != nullptr ? p->Name.text : "?") << " " << _RaceProgress.standings[i].value.load() << "\n";
    }
    for (cCar *car : cars) {
        out << "lap " << car->racestate.laptime << " race " << car->racestate.racetime << "\n";
    }
    const uint32_t size = Game_GetRecordsBlobSize(Game_GetActivePlayer(), false);
    std::vector<uint8_t> blob(size);
    const uint8_t *end = Game_WriteRecords(blob.data(), size, Game_GetActivePlayer(), false);
    out << "blob " << size << " " << (end != nullptr) << " ";
    for (uint8_t b : blob) {
        out << std::hex << int(b);
    }
    return out.str();
}

// Run in a fresh process by the determinism test: a whole race, its outcome into the file
// ZVX_RACE_OUTCOME names.
TEST_F(RaceProgress, WholeRaceOutcomeOfAFreshProcess)
{
    const char *file = std::getenv("ZVX_RACE_OUTCOME");
    if (file == nullptr) {
        GTEST_SKIP() << "run by RaceDeterminism";
    }
    StartReleased();
    ASSERT_NE(DriveUntil([] { return Game_GetFinishCount() >= 4; }, 20000), 0u);
    std::ofstream(file) << RaceOutcome(Cars());
}

TEST(RaceDeterminism, TwoFreshProcessesRaceAlike)
{
    const std::filesystem::path folder = exectest::UniqueTempFolder("race-outcome");
    std::vector<std::string> outcomes;
    for (int run = 0; run < 2; run++) {
        const std::string file = (folder / ("outcome" + std::to_string(run))).string();
        setenv("ZVX_RACE_OUTCOME", file.c_str(), 1);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=RaceProgress.WholeRaceOutcomeOfAFreshProcess";
        char *argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        unsetenv("ZVX_RACE_OUTCOME");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run;
        outcomes.push_back(exectest::Read(file));
        ASSERT_NE(outcomes.back().find("blob"), std::string::npos);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    exectest::RemoveTempFolder(folder);
}

// A restart in place asked for mid-race: the cars back on the grid, the tables cleared, and the
// race then ends as a race started fresh does.
TEST_F(RaceProgress, ARestartInPlaceRunsTheRaceAgainToTheSameEnd)
{
    StartReleased();
    ASSERT_NE(DriveUntil([] { return Game_GetFinishCount() >= 4; }, 20000), 0u);
    const auto table = [] {
        std::vector<std::string> t;
        for (uint32_t i = 0; i < Game_GetFinishCount(); i++) {
            t.push_back(std::string(Game_GetFinisher(i)->Name.text) + " " +
                        std::to_string(_RaceProgress.standings[i].value.load()));
        }
        return t;
    };
    const std::vector<std::string> fresh = table();
    for (uint32_t restart = 0; restart < 2; restart++) {
        SCOPED_TRACE(restart);
        // The second restart comes mid-race, before any car has finished.
        if (restart == 1) {
            Game_SetFlags(GAME_REQUEST_RESTART_IN_PLACE);
            Game_ServiceLevelRequests();
            Drive(1200);
            ASSERT_EQ(Game_GetFinishCount(), 0u);
        }
        Game_SetFlags(GAME_REQUEST_RESTART_IN_PLACE);
        Game_ServiceLevelRequests();
        EXPECT_EQ(Game_GetFlags() & GAME_REQUEST_RESTART_IN_PLACE, 0u) << "served";
        EXPECT_EQ(Game_GetFinishCount(), 0u);
        EXPECT_EQ(_RaceProgress.LocalFinishCount.load(), 0u);
        for (cCar *car : Cars()) {
            EXPECT_EQ(car->racestate.laps, 0u) << "laps cleared";
            EXPECT_EQ(car->flags & GAME_CAR_OUT_OF_RACE, 0u) << "back in the race";
        }
        EXPECT_NE(Game_GetFlags() & GAME_COUNTDOWN, 0u) << "counted down again";
        ASSERT_NE(DriveUntil([] { return (Game_GetFlags() & GAME_COUNTDOWN) == 0; }, 400), 0u);
        ASSERT_NE(DriveUntil([] { return Game_GetFinishCount() >= 4; }, 20000), 0u);
        EXPECT_EQ(table(), fresh);
    }
}

}  // namespace
