// The quick race on the real program's start (the program race seam): the ring, one lap,
// the player (computer-driven from the release) and three computer cars, from the level
// start to the race end by the tick driver; the finish table in arrival order and the
// player's records file in the session folder, read back by the game's own reader.
#include <gtest/gtest.h>

#include "game/race/progress.h"
#include "game/records/records.h"
#include "game/tests/program_race_fixture.h"

namespace {

using gametest::ProgramRaceTest;

TEST_F(ProgramRaceTest, TheQuickRaceRunsToItsEndAndItsRecordReadsBack)
{
    bool ran = false;
    const int32_t result = Run([&] {
        ASSERT_NE(StartRace(gametest::RaceChoice{}), nullptr) << "the race installed";
        EXPECT_EQ(Cars().size(), 4u);
        ASSERT_NE(DriveUntil([] { return Game_GetFinishCount() >= 4; }, 20000, 60), 0u) << "all four finish";
        std::vector<uint32_t> times;
        for (uint32_t i = 0; i < 4; i++) {
            times.push_back(_RaceProgress.standings[i].value.load());
            ASSERT_NE(Game_GetFinisher(i), nullptr);
            if (i > 0) {
                EXPECT_GE(times[i], times[i - 1]) << "in arrival order";
            }
        }
        T_PLAYER *player = Game_GetActivePlayer();
        ASSERT_NE(player, nullptr);
        const uint32_t place = player->Place;
        ASSERT_LT(place, 4u);
        const std::string level = _GameBase.level.name.text;
        const uint8_t laps = uint8_t(_GameBase.laps);
        // The window's close ends the race session and writes the records; no next race.
        _GameBase.homepage = nullptr;
        SendWindowMessage(Game_GetViewWindow(0), 0, ACT_TERMINATE, nullptr);
        const std::filesystem::path file = Session() / "AppZVXRecords_Default.ini.crf";
        ASSERT_TRUE(std::filesystem::exists(file));
        // Forgotten, then read again from the file.
        if (player->RecordsFile != nullptr) {
            RemoveResource(&player->RecordsFile->resource);
            player->RecordsFile = nullptr;
        }
        {
            GameSemaphoreHold hold(&_GameBase.records);
            Game_ClearAllRecords();
        }
        ASSERT_TRUE(Game_OpenPlayerRecords(player));
        T_LEVEL_RECORDS *records = Game_FindLevelRecords(level.c_str());
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(CountListEntries(&records->times), 1u) << "one race entry";
        const T_RECORD_ENTRY *entry = Game_FindBestRecord(level.c_str(), nullptr, player->Name.text, laps, 1, 0,
                                                          RECORD_SAME_MODE | RECORD_SAME_LAPS, RECORD_TIMES);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->desc.racetime, times[place]);
        EXPECT_EQ(entry->desc.place, place);
        ran = true;
    });
    EXPECT_EQ(result, 1) << "the designed normal end";
    EXPECT_TRUE(ran);
}

}  // namespace
