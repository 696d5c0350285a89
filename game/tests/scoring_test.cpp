// Race scoring as one table (the event quantities on a running total, the rows of each game
// mode, the signed divisions by 4, the bonus factor truncated), medals at each threshold and
// 1 ms either side, the reference times of a level script with its damaged lines, and the
// reward and championship sections of small fixture scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "application/application.h"
#include "car/autopilot.h"
#include "exec/resources.h"
#include "exec/tests/testing.h"
#include "game/script/gamescript.h"
#include "intuition/tests/harness.h"
#include "limner/bitmap.h"
#include "exec/script.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/tests/game_fixture.h"

namespace scoringtest {

namespace fs = std::filesystem;
using gametest::GameAppTest;

// Times are in milliseconds. The tests express theirs as a distance from these two, so the
// expected scores and medals follow by simple arithmetic.
constexpr uint32_t kGoldLap = 60000, kGoldRace = 200000;

// The reference times are global, so the fixture saves them, sets known ones for each test and
// puts the old ones back afterwards.
class Scoring : public GameAppTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        kept = _GameReference;
        _GameReference.lap[0] = kGoldLap;
        // Race reference 0 is the general one; game mode 2 uses reference 1 and game mode 3 uses
        // reference 2. The three values differ, so a wrong choice changes the result.
        _GameReference.race[0] = kGoldRace;
        _GameReference.race[1] = 150000;
        _GameReference.race[2] = 100000;
    }
    void TearDown() override
    {
        _GameReference = kept;
        GameAppTest::TearDown();
    }
    // A script read from the text.
    static t_Script *Script(const char *text)
    {
        // With a text passed in, the script is read from memory and the file name needs no file
        // behind it. The caller closes the script.
        return LoadScript("fixture.ini", 0, text, uint32_t(std::strlen(text)));
    }
    // The rewards of a level script read into a new record, and the script closed; false when
    // there is no script.
    static bool ReadRewards(T_REWARD_RECORD *r, t_Script *level)
    {
        if (level == nullptr) {
            return false;
        }
        // The record is initialised here, so callers may pass a zeroed one. They must empty it
        // themselves, and it has to stay usable after the script is closed.
        Game_InitRewardRecord(r);
        Game_ReadLevelRewards(r, level);
        CloseScript(level);
        return true;
    }
    T_GAME_REFERENCE kept{};
};

TEST_F(Scoring, ScoresAsOneTable)
{
    struct Row {
        uint8_t mode, slot, place, fastest, damage, rankclass, bonus;
        int32_t lapunder, raceunder;   // ms under gold (negative: over)
        uint32_t score;
        const char *why;
    };
    // The first row traced: slot 1000, place 5000, fastest lap 1000, lap 2000 + 4000 / 4 = 3000,
    // race 5000 + 8000 / 4 = 7000 and condition 1000 make 18000. Rank class 1 doubles that to
    // 36000; class 0 leaves a sum as it is and class 2 multiplies it by 4.
    const Row rows[] = {
        {1, 0, 0, 1, 0, 1, 0, 4000, 8000, (1000 + 5000 + 1000 + 3000 + 7000 + 1000) * 2, "the designed race"},
        {1, 0, 0, 1, 0, 1, 0, -12000, 8000, (1000 + 5000 + 1000 + 0 + 7000 + 1000) * 2, "a lap 12 s over: no lap bonus"},
        {1, 0, 0, 1, 0, 1, 1, 4000, 8000, 36000, "the bonus factor is in no row of a race"},
        {1, 0, 0, 0, 0, 0, 0, 0, -3, 1000 + 5000 + 0 + 2000 + 5000 + 1000, "-3 / 4 is 0: a signed division"},
        {1, 0, 0, 0, 0, 0, 0, 0, -5, 1000 + 5000 + 2000 + 4999 + 1000, "-5 / 4 is -1"},
        {1, 8, 15, 0, 100, 2, 0, -100000, -100000, 0, "nothing earned is 0 times 4"},
        {1, 40, 40, 1, 250, 0, 0, 0, 0, 0 + 0 + 1000 + 2000 + 5000 + 0, "slot and place clamp to 15, damage to 100"},
        {4, 7, 2, 0, 50, 0, 0, 0, 0, 100 + 3400 + 2000 + 5000 + 500, "a championship race scores as a race"},
        {2, 0, 0, 1, 0, 0, 0, 1000, 1000, 5000 + 1000 + 2250 + 5250, "arcade: no grid slot and no condition"},
        {3, 0, 0, 1, 0, 0, 0, 0, 0, 1000 + 2000 + 2000 + 1000, "cup: place points for place 0, race base 2,000"},
        {3, 0, 1, 1, 0, 0, 0, 0, 0, 0 + 2000 + 2000 + 1000, "cup: no place points from place 1"},
        {5, 0, 0, 1, 0, 1, 0, 4000, 8000, 0, "game mode 5 has no rows"},
        {0, 0, 0, 1, 0, 1, 0, 4000, 8000, 0, "training has no rows"},
    };
    _GameBase.GameMode = 1;
    // The thresholds are set once, for game mode 1, so rows of other modes are also measured
    // against the 200000 ms gold. The arcade row shows it: 1000 ms under gold gives 5000 + 250.
    Game_SetMedalThresholds(1);
    for (const Row &r : rows) {
        T_RACE_DESC d{};
        Game_SetRaceDesc(&d, r.rankclass, r.mode, r.bonus, 3);
        d.gridslot = r.slot;
        d.place = r.place;
        d.fastestlap = r.fastest;
        d.damage = r.damage;
        // The subtraction is done signed because a row may lie over gold: -100000 gives a lap of
        // 160000 ms.
        d.bestlap = uint32_t(int32_t(kGoldLap) - r.lapunder);
        d.racetime = uint32_t(int32_t(kGoldRace) - r.raceunder);
        EXPECT_EQ(Game_ComputeEventScore(&d), r.score) << r.why;
        // Quantity 9 is the total, so asking for it must agree with computing the score directly.
        EXPECT_EQ(uint32_t(Game_GetEventValue(&d, 9)), r.score) << r.why;
    }
}

TEST_F(Scoring, QuantitiesRowsTextsAndPrizes)
{
    Game_SetMedalThresholds(1);
    T_RACE_DESC d{};
    Game_SetRaceDesc(&d, 1, 1, 1, 3);
    // 12000 ms over gold costs 12000 / 4 = 3000 points, more than the base of 2000, so the value
    // stops at 0.
    d.bestlap = kGoldLap + 12000;
    EXPECT_EQ(Game_GetEventValue(&d, 3), 0) << "max(0, 2000 - 3000)";
    // Quantities 7 and 8 are factors on the running total passed in, where the others add points.
    // 1001 x 1.5 is 1501.5 and loses its fraction.
    EXPECT_EQ(Game_ApplyEventQuantity(&d, 8, 36000, false), 54000) << "bonus level 1: x 1.5";
    EXPECT_EQ(Game_ApplyEventQuantity(&d, 8, 1001, false), 1501) << "truncated";
    EXPECT_EQ(Game_ApplyEventQuantity(&d, 7, 1001, false), 2002) << "class 1: x 2";
    EXPECT_EQ(Game_GetEventValue(&d, 7), 2) << "a factor alone is applied to 1";
    // The maximum counts lap and race at exactly gold, 2000 and 5000, so a race driven under gold
    // can score more than this. The bonus level of 1 does not enter into it.
    EXPECT_EQ(Game_ComputeMaxEventScore(&d), (1000u + 5000 + 1000 + 2000 + 5000 + 1000) * 2);
    d.events = 4;
    EXPECT_EQ(Game_GetEventValue(&d, 6), 4000) << "unbeaten over four events";
    EXPECT_EQ(Game_GetEventMaxValue(&d, 6), 4000);
    d.events = 1;
    EXPECT_EQ(Game_GetEventMaxValue(&d, 6), 0) << "a single race has no unbeaten bonus to win";
    d.gamemode = 3;
    EXPECT_EQ(Game_GetEventMaxValue(&d, 1), 1000) << "the cup's maxima";
    EXPECT_EQ(Game_GetEventMaxValue(&d, 4), 2000);

    // No mode lists quantity 6 or 8, so the unbeaten bonus and the bonus factor are never rows of
    // a single race. Entries of types beyond the row count are filler and are not compared.
    const struct {
        uint8_t mode;
        uint32_t rows;
        uint32_t types[8];
    } modes[] = {
        {1, 8, {0, 1, 2, 3, 4, 5, 7, 9}}, {4, 8, {0, 1, 2, 3, 4, 5, 7, 9}}, {2, 6, {1, 2, 3, 4, 7, 9}},
        {3, 6, {1, 3, 4, 5, 7, 9}},       {5, 0, {}},                       {11, 0, {}},
    };
    for (const auto &m : modes) {
        d.gamemode = m.mode;
        // A wrong count stops the test here, before the loop asks for rows that may not exist.
        ASSERT_EQ(Game_GetEventRowCount(&d), m.rows) << int(m.mode);
        for (uint32_t row = 0; row < m.rows; row++) {
            EXPECT_EQ(Game_GetEventRowType(&d, row), m.types[row]) << int(m.mode) << " row " << row;
        }
    }
    const uint32_t texts[] = {459, 460, 461, 462, 463, 464, 467, 105, 529, 263, 466, 530};
    // One character for each quantity, in order: 7 and 8 multiply, 9 and 11 are results, the rest
    // add. Both this string and the array above must cover EVENT_QUANTITIES, which makes 12
    // entries.
    const char *units = "+++++++xx=+=";
    for (uint32_t i = 0; i < EVENT_QUANTITIES; i++) {
        EXPECT_EQ(Game_GetEventTypeText(i), texts[i]) << i;
        EXPECT_EQ(Game_GetEventUnitText(i), std::string(1, units[i])) << i;
    }
    // An index past the last quantity gives an empty text and not null, so it can be printed as it
    // is.
    EXPECT_STREQ(Game_GetEventUnitText(12), "");

    const uint32_t prizes[] = {50, 40, 34, 28, 24, 20, 16, 12, 10, 8, 6, 4, 3, 2, 1, 0};
    // The loop over the modes left the game mode at 11, so it is set back to a race. Places count
    // from 0: the winner gets 50 and place 15 gets nothing.
    d.gamemode = 1;
    for (uint8_t place = 0; place < 16; place++) {
        d.place = place;
        EXPECT_EQ(Game_GetPrizeForPlace(&d), prizes[place]) << int(place);
    }
    d.place = 20;
    EXPECT_EQ(Game_GetPrizeForPlace(&d), 0u) << "clamped to place 15";
}

TEST_F(Scoring, MedalsAtEachThresholdAndScoringARace)
{
    Game_SetMedalThresholds(1);
    // Medals run from 0 for gold to 3 for none. Each limit still belongs to the better medal: a
    // lap of 62000 ms earns 1 and 62001 earns 2. The race limits lie 7000 and 15000 ms over gold.
    const struct {
        uint32_t time;
        uint8_t lap, race;
    } times[] = {
        {kGoldLap - 1, 0, 0},   {kGoldLap, 0, 0},        {kGoldLap + 1, 1, 0},    {kGoldLap + 2000, 1, 0},
        {kGoldLap + 2001, 2, 0}, {kGoldLap + 5000, 2, 0}, {kGoldLap + 5001, 3, 0}, {kGoldRace, 3, 0},
        {kGoldRace + 1, 3, 1},  {kGoldRace + 7000, 3, 1}, {kGoldRace + 7001, 3, 2}, {kGoldRace + 15000, 3, 2},
        {kGoldRace + 15001, 3, 3},
    };
    for (const auto &t : times) {
        EXPECT_EQ(Game_GetLapTimeMedal(t.time), t.lap) << t.time;
        EXPECT_EQ(Game_GetRaceTimeMedal(t.time), t.race) << t.time;
    }
    T_RACE_DESC d{};
    Game_SetRaceDesc(&d, 1, 1, 0, 3);
    d.place = 2;
    // A lap 100 ms over gold earns medal 1 and a race 10 ms under gold earns medal 0. The last
    // argument decides whether the fastest lap is credited. The score is stored in the record and
    // must match a fresh computation.
    Game_ScoreRaceOf(&d, kGoldLap + 100, kGoldRace - 10, nullptr, true);
    EXPECT_EQ(d.lapmedal, 1);
    EXPECT_EQ(d.racemedal, 0);
    EXPECT_EQ(d.fastestlap, 1);
    EXPECT_EQ(d.unbeaten, 0) << "a race not won";
    EXPECT_EQ(d.score, Game_ComputeEventScore(&d));
    T_PLAYER custom{};
    // The same times are scored again for a player whose flags mark a custom race: only the flag
    // takes the race medal away, since 199990 ms is still under gold.
    custom.fixed.Flags = PLAYER_CUSTOM_RACE;
    Game_ScoreRaceOf(&d, kGoldLap + 100, kGoldRace - 10, &custom, false);
    EXPECT_EQ(d.racemedal, 3) << "a custom race earns no race medal";
    EXPECT_EQ(d.fastestlap, 0);
}

TEST_F(Scoring, ReferenceTimesFromALevelScript)
{
    // Damaged lines stand between good ones, so the reader has to skip a line and go on. TIME
    // takes a class, a slot and a time; the class and the slot index the table checked below.
    t_Script *script = Script(
        "[Ref_Times]\nTIME 0 0 61000\nTIME 2 15 70000\nTIME 1 3\nTIME 7 0 5\nTIME 1 4 5 6\nTIME 0 40 5\nREF_LAP 0 60000\n"
        "REF_LAP 1 65000\nREF_RACE 0 200000\nREF_RACE 1 210000\nREF_RACE 2 220000\nREF_RACE 3 1\n");
    ASSERT_NE(script, nullptr);
    // The mode is set before loading because the loader also fills the medal thresholds, and the
    // race reference it takes depends on the mode.
    _GameBase.GameMode = 2;
    Game_LoadReferenceTimes(script);
    CloseScript(script);
    EXPECT_EQ(_GameReference.times[0][0], 61000u);
    EXPECT_EQ(_GameReference.times[2][15], 70000u);
    EXPECT_EQ(_GameReference.times[1][3], 0u) << "a short TIME line is ignored";
    EXPECT_EQ(CountLogged("line ignored"), 5u) << "short, long, class 7, slot 40, index 3";
    EXPECT_EQ(_GameReference.times[1][4], 0u) << "a long TIME line is ignored";
    EXPECT_EQ(_GameReference.lap[1], 65000u);
    // Lap medals come from lap reference 0 even in game mode 2: 60000, then 2000 and 5000 ms more.
    // Only the race limits move, to 210000, 217000 and 225000.
    EXPECT_EQ(_GameBase.lapmedals[0], 60000u);
    EXPECT_EQ(_GameBase.lapmedals[1], 62000u);
    EXPECT_EQ(_GameBase.lapmedals[2], 65000u);
    EXPECT_EQ(_GameBase.racemedals[0], 210000u) << "game mode 2 races against its own reference";
    EXPECT_EQ(_GameBase.racemedals[1], 217000u);
    EXPECT_EQ(_GameBase.racemedals[2], 225000u);
    // Only modes 2 and 3 have a race reference of their own; the others fall back on reference 0.
    const uint32_t bymode[12] = {200000, 200000, 210000, 220000, 200000, 200000,
                                 200000, 200000, 200000, 200000, 200000, 200000};
    for (uint16_t mode = 0; mode < 12; mode++) {
        Game_SetMedalThresholds(mode);
        EXPECT_EQ(_GameBase.racemedals[0], bymode[mode]) << "game mode " << mode;
    }
}

TEST_F(Scoring, RewardsAndChampionships)
{
    T_REWARD_RECORD r{};
    // Repeated names and numbers are stored once. In the ACCESS line the second 7 is skipped, and
    // the 5 comes after three values are already held, so it is dropped.
    ASSERT_TRUE(ReadRewards(&r, Script("[Rewards]\nREWARDS CarA CarB CarA\nBITMAPS CarA.tga CarA.tga Pic.tga\n"
                                       "ACCESS 7 7 8 9 5\n")));
    EXPECT_EQ(CountListEntries(&r.elements), 2u) << "an element is named once";
    EXPECT_EQ(CountListEntries(&r.bitmaps), 2u);
    ASSERT_EQ(r.count, 3u);
    EXPECT_EQ(r.values[0], 7u);
    EXPECT_EQ(r.values[1], 8u);
    EXPECT_EQ(r.values[2], 9u) << "ACCESS 7 7 8 9 5 stores 7, 8 and 9";
    // The lookup ignores case and returns the node already there, the second in the list, instead
    // of adding another.
    EXPECT_EQ(Game_AddElementName(&r, "carb", 4), reinterpret_cast<T_GAME_ELEMENT *>(r.elements.head->succ));
    T_GAME_ELEMENT *locked = Game_AddElementName(&r, "Secret", 5);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->state, 5u);
    EXPECT_EQ(Game_LoadElementBitmap(&r, 2), nullptr) << "no third bitmap";

    T_GAME_BASE &g = _GameBase;
    // These global lists must be initialised before a player is created or elements are given.
    // Each gets its own free function, which belongs to the node type it holds.
    InitList(&g.players, "Players", Game_FreePlayerNode, 0);
    InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
    InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
    T_PLAYER *p = Game_CreateNewPlayer(&g.players, "Ann", 2, 0);
    ASSERT_NE(p, nullptr);
    // CarA has state 0 and is given; Secret was added with state 5 and stays locked until the
    // whole reward is unlocked.
    Game_GiveUnlockedElements(&r.elements, p);
    EXPECT_TRUE(Game_PlayerHasAccess(p, "CarA"));
    EXPECT_FALSE(Game_PlayerHasAccess(p, "Secret")) << "only state 0 is given";
    Game_UnlockRewards(&r, p);
    EXPECT_TRUE(Game_PlayerHasAccess(p, "Secret")) << "a won reward gives everything";
    Game_EmptyRewardRecord(&r);
    EXPECT_EQ(r.count, 0u);
    EXPECT_TRUE(IsListEmpty(&r.elements));

    // The two LEVELS lines add up to one series of 2 + 1 = 3 events, and the rewards of the script
    // go to the global championship record.
    t_Script *cup = Script("[Event]\nLEVELS TestRing Loop\nLEVELS Third\n[Rewards]\nREWARDS Gold\n");
    ASSERT_NE(cup, nullptr);
    t_List levels{};
    Game_ReadChampionship(&levels, cup);
    CloseScript(cup);
    EXPECT_EQ(CountListEntries(&levels), 3u);
    EXPECT_STREQ(levels.head->name, "TestRing");
    EXPECT_EQ(g.championshipevents, 3);
    EXPECT_NE(FindNode(g.championshiprewards.elements.head, "Gold"), nullptr);
    g.GameMode = 4;
    // Events count from 0, so the last of three is number 2.
    g.championshipevent = 1;
    EXPECT_FALSE(Game_IsLastRaceOfSeries());
    g.championshipevent = 2;
    EXPECT_TRUE(Game_IsLastRaceOfSeries());
    // Each list is emptied with the size of its own node type, and the global ones must not carry
    // nodes into the next test.
    EmptyList(&levels, sizeof(T_GAME_NAME_NODE));
    Game_EmptyRewardRecord(&g.championshiprewards);
    EmptyList(&g.players, sizeof(T_PLAYER));
    EmptyList(&g.elements, sizeof(T_GAME_ELEMENT));
}

// The installation's Game.ini names its reward elements; a level's "BITMAPS" line finds their
// generated pictures through the game's folder.
TEST_F(Scoring, TheInstallationsRewardElementsHaveTheirPictures)
{
    APPLICATION_STATE state{};
    SetApplicationResourcePath(&state, (exectest::Sys(fs::path(inttest::TestRoot()) / "ZVX") + "\\").c_str());
    T_GAME_BASE &g = _GameBase;
    // The state is a local variable, so the global pointer to it has to be cleared before the test
    // ends.
    g.appstate = &state;
    InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
    InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
    // Game.ini is read into global lists, so they are initialised before it is opened. The same
    // nine are emptied at the end.
    for (t_List *list : {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music,
                         &g.sounds, &g.splashscreens, &g.endscreens}) {
        InitList(list, "names", Game_FreeNameNode, 0);
    }
    OpenGameScript("Game.ini");
    std::string names;
    // The list ends in a marker node without a successor, so the walk stops there and does not
    // count it as an element. An empty list gives no turn at all.
    for (t_Node *n = g.elements.head; n->succ != nullptr; n = n->succ) {
        names += std::string(n->name) + "=" + std::to_string(reinterpret_cast<T_GAME_ELEMENT *>(n)->state) + " ";
    }
    EXPECT_EQ(names, "TestCar=0 TestRing=0 TestLoop=5 ");
    // The shipped ring gives the loop, which Game.ini keeps locked, to whoever wins on it.
    const std::string ring = exectest::Sys(fs::path(inttest::TestRoot()) / "ZVX" / "Resources" / "Scripts" / "Levels" /
                                           "TestRing.ini");
    T_REWARD_RECORD won{};
    // A null text makes LoadScript read the named file. If it cannot be loaded, ReadRewards
    // returns false and the test stops here.
    ASSERT_TRUE(ReadRewards(&won, LoadScript(ring.c_str(), 0, nullptr, 0)));
    ASSERT_EQ(CountListEntries(&won.elements), 1u);
    EXPECT_STREQ(won.elements.head->name, "TestLoop");
    ASSERT_EQ(won.count, 1u);
    EXPECT_EQ(won.values[0], 1u);
    Game_EmptyRewardRecord(&won);
    T_REWARD_RECORD r{};
    ASSERT_TRUE(ReadRewards(&r, Script("[Rewards]\nREWARDS TestLoop\n"
                                       "BITMAPS Rewards\\TestCar.tga Rewards\\TestRing.tga Rewards\\TestLoop.tga\n")));
    ASSERT_EQ(CountListEntries(&r.bitmaps), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        T_BITMAP *b = Game_LoadElementBitmap(&r, i);
        ASSERT_NE(b, nullptr) << StepListEntries(&r.bitmaps, i)->name;
        EXPECT_EQ(b->raster.width, 64);
        EXPECT_EQ(b->raster.height, 64);
        // Each loaded bitmap is a counted resource, and its use is given back before the next one
        // is loaded.
        RemoveResource(&b->resource);
    }
    Game_EmptyRewardRecord(&r);
    EmptyList(&g.categories, sizeof(T_GAME_CATEGORY));
    EmptyList(&g.elements, sizeof(T_GAME_ELEMENT));
    for (t_List *list : {&g.attractlist, &g.attractfiles, &g.attract, &g.creditfiles, &g.credit, &g.music,
                         &g.sounds, &g.splashscreens, &g.endscreens}) {
        EmptyList(list, sizeof(T_GAME_NAME_NODE));
    }
    for (STRING &name : g.fontnames) {
        FreeString(&name);
    }
    g.appstate = nullptr;
    FreeString(&state.resourcepath);
}

}  // namespace scoringtest
