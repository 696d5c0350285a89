// Races on the real program's start (the program race seam), chosen by the program's quick
// race settings: the quick race (the ring, one lap, the player computer-driven from the
// release, three computer cars) from the level start to the race end by the tick driver, its
// finish table in arrival order and the player's records file in the session folder, read back
// by the game's own reader; two local players in split views, whose race end waits for both.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/race/progress.h"
#include "game/records/records.h"
#include "game/tests/program_race_fixture.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menubox.h"
#include "platform/pointer.h"

namespace {

using gametest::ProgramRaceTest;

TEST_F(ProgramRaceTest, TheQuickRaceRunsToItsEndAndItsRecordReadsBack)
{
    bool ran = false;
    const int32_t result = Run([&] {
        ASSERT_NE(StartRace(), nullptr) << "the race installed";
        EXPECT_EQ(Cars().size(), 4u);
        int16_t screen[2], pointer[2];
        GetScreenSize(screen);
        platform::GetPointerPosition(&pointer[0], &pointer[1]);
        EXPECT_EQ(pointer[1], screen[1] - 1) << "the pointer out of the way at the bottom";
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

// Two local players on their chosen car with two computer cars, two laps: two views split
// screen, the players behind the computer cars; the white flash, the end music and the post-race
// page wait for the second local finish and follow it; the in-race window's context menu opens
// on a right click and its pick opens an editor.
TEST_F(ProgramRaceTest, TwoLocalPlayersRaceInSplitViewsAndTheEndWaitsForBoth)
{
    gametest::RaceChoice choice;
    choice.players = 2;
    choice.computers = 2;
    choice.laps = 2;
    choice.level = "TestRing";
    choice.cars = {"TestCar", "TestCar"};
    bool ran = false;
    const int32_t result = Run(choice, [&] {
        ASSERT_NE(StartRace(), nullptr) << "the race installed";
        T_PLAYER *players[2] = {_GameBase.activeplayers[0], _GameBase.activeplayers[1]};
        ASSERT_NE(players[0], players[1]);
        EXPECT_STREQ(players[1]->Name.text, "Player 2") << "made for the second place";
        // Split views: one in-race window each, apart, following its player's car.
        t_Window *views[2] = {Game_GetViewWindow(0), Game_GetViewWindow(1)};
        ASSERT_NE(views[0], nullptr);
        ASSERT_NE(views[1], nullptr);
        EXPECT_EQ(Game_GetViewWindow(2), nullptr);
        const T_RPOS a = views[0]->pos, b = views[1]->pos;
        EXPECT_TRUE(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y)
            << "the views do not overlap";
        EXPECT_EQ(int32_t(a.w) * a.h, int32_t(b.w) * b.h) << "halves of the screen";
        EXPECT_LT(int32_t(a.w) * a.h, 640 * 480);
        for (uint32_t i = 0; i < 2; i++) {
            ASSERT_NE(_InGameBase.handlers[i], nullptr);
            EXPECT_EQ(_InGameBase.handlers[i]->target, players[i]->Car) << "view " << i;
            EXPECT_EQ(players[i]->GridSlot, choice.computers + i) << "behind the computer cars";
        }
        // The first local finish: counted, nothing of the end yet.
        ASSERT_NE(DriveUntil([] { return _RaceProgress.LocalFinishCount.load() >= 1; }, 30000, 60), 0u);
        if (_RaceProgress.LocalFinishCount.load() == 1) {
            EXPECT_EQ(_RaceProgress.flash[0].count.load(), 0u) << "the flash waits";
            EXPECT_EQ(_RaceProgress.lastmusic, 0u) << "the end music waits";
            EXPECT_EQ(_RaceProgress.postracepending.load(), 0u);
        }
        ASSERT_NE(DriveUntil([] { return _RaceProgress.LocalFinishCount.load() >= 2; }, 30000, 60), 0u);
        // The one whose finish completed the count: the later of the two.
        const T_PLAYER *last = players[0]->Place > players[1]->Place ? players[0] : players[1];
        EXPECT_EQ(_RaceProgress.flash[0].count.load(), 1u);
        EXPECT_EQ(_RaceProgress.flash[0].place.load(), last->Place);
        EXPECT_EQ(_RaceProgress.lastmusic, 4u + std::min<uint32_t>(last->Place, 3));
        ASSERT_NE(DriveUntil([] { return Game_GetFinishCount() >= 4; }, 30000, 60), 0u) << "all four finish";
        for (uint32_t i = 1; i < 4; i++) {
            EXPECT_GE(_RaceProgress.standings[i].value.load(), _RaceProgress.standings[i - 1].value.load());
        }
        EXPECT_NE(players[0]->Place, players[1]->Place);
        // A right click on the first view opens its "InGame Context" menu; a click on "World
        // Editor" opens the editor docked left.
        const int16_t x = int16_t(a.x + a.w / 2), y = int16_t(a.y + a.h / 2);
        for (uint16_t type : {uint16_t(ACT_RMOUSE_DOWN), uint16_t(ACT_RMOUSE_UP)}) {
            platform::SetPointerPosition(x, y);
            PostMouseEvent(type, x, y, 0);
            Game_RunDisplayHandlers();
        }
        auto *boxes = reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler());
        ASSERT_NE(boxes, nullptr);
        ASSERT_EQ(GetMenuBoxRoot(boxes), &_InGameBase.handlers[0]->context) << "the first view's menu";
        Game_RunDisplayHandlers();   // the box laid out and drawn
        const auto *editor = reinterpret_cast<const t_Menu *>(
            FindNode(_InGameBase.handlers[0]->context.items.head, "World Editor"));
        ASSERT_NE(editor, nullptr);
        for (uint16_t type : {uint16_t(ACT_LMOUSE_DOWN), uint16_t(ACT_LMOUSE_UP)}) {
            platform::SetPointerPosition(int16_t(editor->x + 4), int16_t(editor->y + 2));
            PostMouseEvent(type, int16_t(editor->x + 4), int16_t(editor->y + 2), 0);
            Game_RunDisplayHandlers();
        }
        EXPECT_EQ(GetMenuBoxRoot(boxes), nullptr) << "the pick closed the menu";
        EXPECT_NE(FindWindowInTree(&views[0]->children, GAME_DOCK_LEFT), nullptr) << "the editor, docked left";
        _GameBase.homepage = nullptr;
        SendWindowMessage(views[0], 0, ACT_TERMINATE, nullptr);
        SendWindowMessage(views[1], 0, ACT_TERMINATE, nullptr);
        EXPECT_FALSE(Game_RaceRuns());
        ran = true;
    });
    EXPECT_EQ(result, 1) << "the designed normal end";
    EXPECT_TRUE(ran);
}

}  // namespace
