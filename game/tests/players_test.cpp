// Players: the defaults of a new player, the operations as one table (records files opened,
// moved and kept, slots, categories, access, the report), names as one table with no file
// outside the session folder, and a damaged records file replaced by a new empty one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "application/toolsetup.h"
#include "exec/byteorder.h"
#include "exec/tests/testing.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/script/gamescript.h"
#include "game/tests/game_fixture.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;
using gametest::GameAppTest;

// The tests rest on the order here: category 2's first vehicle and world, TestCar and TestRing,
// are what a new player gets, and RACE and DUEL are expected as modes 1 and 3. A new player has
// access to Open but not to Locked. Category 7 names no modes.
constexpr const char *kScript =
    "[Game Resources]\nCATEGORY 2\nVEHICULES TestCar Other\nWORLDS TestRing\nGAMEMODES RACE DUEL\n"
    "CATEGORY 7\nVEHICULES Seven\nWORLDS Loop\n[Rewards]\nREWARD Open 1\nREWARD Locked 5\n";

// The helpers are in the public part because the rows' lambdas reach them through a Players
// reference, which C++ does not allow for protected members from the derived test class.
// CountLogged and log are re-exported for the same reason.
class Players : public gametest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        // A skip or fatal failure in the base only ends the base's function, so it is asked for
        // here; otherwise the folder would be opened with no application state behind it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OpenGameFolder("game-players", kScript);
        Game_ClearStandIns();
    }
    // Undoes SetUp and has to leave things so that SetUp can run again: OperationsAsATable calls
    // the pair by hand between its rows.
    void TearDown() override
    {
        // True only while the game base points at this fixture's state; after a set-up that was
        // skipped the lists are not touched.
        if (_GameBase.appstate == &state) {
            Game_FreeAllLevelRecords();
            EmptyList(&_GameBase.players, sizeof(T_PLAYER));
        }
        CloseGameFolder();
        GameAppTest::TearDown();
    }
public:
    using GameAppTest::CountLogged;
    using GameAppTest::log;
    // The enciphered records file of a name in the session folder.
    fs::path RecordsFile(const std::string &name) const
    {
        // The tool set-up's name ends in ".ini" and ".crf" comes after it on disk, so "Ann" gives
        // AppZVXRecords_Ann.ini.crf. WriteRecordsFile checks that both spellings meet.
        return session / ("AppZVXRecords_" + name + ".ini.crf");
    }
    // Every file below the test folder, as paths relative to it.
    std::set<std::string> Files() const
    {
        std::set<std::string> files;
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            files.insert(fs::relative(entry.path(), folder).string());
        }
        return files;
    }
    // A records file of the name holding a blob whose first word marks it.
    void WriteRecordsFile(const std::string &name, uint32_t mark)
    {
        const std::string setupname = "AppZVXRecords_" + name + ".ini";
        T_TOOL_SETUP *setup = CreateToolSetup(setupname.c_str(), 0, 1);
        ASSERT_NE(setup, nullptr);
        AllocString(setupname.c_str(), &setup->name);
        // Twelve bytes, the whole of a records file without entries: the mark at 0, zeros at 4,
        // version 9 at 6 and the blob's own length, 12, at 8.
        uint8_t blob[12] = {};
        PutLe32(blob, mark);
        PutLe16(blob + 6, 9);
        PutLe32(blob + 8, 12);
        ASSERT_TRUE(WriteToolConfig(setup, blob, sizeof(blob)));
        ASSERT_NE(SaveResource(&setup->resource), 0u);
        // The set-up is removed once saved, so the player made next has to take the mark from the
        // file.
        RemoveResource(&setup->resource);
        ASSERT_TRUE(fs::exists(RecordsFile(name)));
    }
    // A lap record of the player on "TestRing".
    static void AddLap(const char *player)
    {
        ASSERT_NE(Game_GetLevelRecords("TestRing"), nullptr);
        T_BEST_TIME lap{"TestRing", player, "TestCar", nullptr, {}};
        lap.desc.racetime = 45000;
        ASSERT_NE(Game_AddRecordEntry(&lap), nullptr);
    }
    static uint32_t Mark(T_PLAYER *player)
    {
        // A missing or short blob gives 0xFFFFFFFF, which is neither 0x55, the mark the tests
        // write, nor 0, the first word of a new file, so it cannot pass for either.
        if (player->RecordsFile == nullptr || player->RecordsFile->configsize < 12) {
            return 0xFFFFFFFFu;
        }
        return Le32(static_cast<const uint8_t *>(player->RecordsFile->config));
    }
};

TEST_F(Players, ANewPlayerHasTheDefaults)
{
    // Category 2 is to be the current one and 3 is the index; the index comes back in the fixed
    // part and, negated, as the node's priority of -3.
    T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->node.name, "Ann");
    EXPECT_EQ(p->node.pri, -3);
    EXPECT_STREQ(p->DeviceName.text, "keyboard");
    EXPECT_STREQ(p->PilotName.text, "G02Pilot");
    const T_PLAYER_FIXED &f = p->fixed;
    EXPECT_EQ(f.Version, 10);
    EXPECT_EQ(f.FixedSize, 2360);
    EXPECT_STREQ(f.LicensePlate, "Kovalo");
    EXPECT_EQ(f.Opponents, 15);
    EXPECT_EQ(f.SeriesWins, 0);
    EXPECT_EQ(f.Index, 3u);
    EXPECT_EQ(f.GameOptions, 0x8800u);
    EXPECT_EQ(f.Flags, 0x21u);
    EXPECT_EQ(f.Date.year, 2008);
    EXPECT_EQ(f.Date.month, 3);
    EXPECT_EQ(f.Date.day, 1);
    EXPECT_EQ(f.Time.hours, 12);
    EXPECT_EQ(f.MusicVolume + f.MasterVolume + f.EffectsVolume, 30);
    EXPECT_EQ(f.RaceDisplay, 0xFE80);
    EXPECT_EQ(f.reserved126, 128);
    EXPECT_EQ(f.TextureSize, 2048u);
    EXPECT_EQ(f.SceneQuality, 2);
    EXPECT_EQ(f.Aids[5], 1);
    // A configuration per category, the given one current with its vehicle's configuration.
    ASSERT_EQ(CountListEntries(&p->CategoryConfigs), 2u);
    ASSERT_NE(p->CurrentCategory, nullptr);
    EXPECT_EQ(p->CurrentCategory->CategoryId, 2u);
    EXPECT_STREQ(p->CurrentCategory->VehicleName.text, "TestCar");
    EXPECT_STREQ(p->CurrentCategory->EventName.text, "TestRing");
    EXPECT_EQ(p->CurrentCategory->Rating, 1499);
    EXPECT_EQ(p->CurrentCategory->Skill, 70u);
    ASSERT_NE(p->CurrentObjConfig, nullptr);
    EXPECT_STREQ(p->CurrentObjConfig->VehicleName.text, "TestCar");
    for (float setting : p->CurrentObjConfig->settings) {
        EXPECT_FLOAT_EQ(setting, 50.0f);
    }
    EXPECT_STREQ(Game_GetPlayerVehicleName(p), "TestCar");
    // The unlocked items of the game's element set, not the locked one.
    EXPECT_TRUE(Game_PlayerHasAccess(p, "Open"));
    EXPECT_FALSE(Game_PlayerHasAccess(p, "Locked"));
    T_CAR_DEVICE_CONFIG *device = Game_GetDeviceConfig(p);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->DeviceName.text, "keyboard");
    EXPECT_EQ(device->feedback[0], 50);
    EXPECT_EQ(device->feedback[1], 100);
    EXPECT_EQ(Game_GetDeviceConfig(p), device) << "found, not made again";
    // Lower case finds "Ann": player names are matched without regard to case, the rule that also
    // makes a rename to "bea" collide with "Bea".
    EXPECT_EQ(Game_FindPlayer(&_GameBase.players, "ann"), p);
    EXPECT_EQ(Game_CountPlayers(), 1u);
    Game_DeletePlayer(p);
    EXPECT_EQ(Game_CountPlayers(), 0u);
}

// Each row is a small test of its own: it gets a fresh game folder and an empty player list, and a
// failed ASSERT ends only its lambda, so the loop goes on to the other rows.
TEST_F(Players, OperationsAsATable)
{
    struct Row {
        const char *why;
        std::function<void(Players &)> run;
    };
    const Row rows[] = {
        {"a name that already has a records file opens it",
         [](Players &t) {
             // The file is written before the player exists, so creation must find it; the mark
             // 0x55 then tells the file that was read from a new one, whose first word is 0.
             t.WriteRecordsFile("Ann", 0x55);
             T_PLAYER *p = Game_CreateNewLocalPlayer("Ann", 2, 0);
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(Mark(p), 0x55u);
             EXPECT_EQ(Game_GetActivePlayer(), p);
             EXPECT_EQ(t.CountLogged("a new one replaces it"), 0u) << "the file was read";
         }},
        {"a new name gets a new empty records file",
         [](Players &t) {
             T_PLAYER *p = Game_CreateNewLocalPlayer("Ann", 2, 0);
             ASSERT_NE(p, nullptr);
             EXPECT_TRUE(fs::exists(t.RecordsFile("Ann")));
             ASSERT_EQ(p->RecordsFile->configsize, 12u);
             EXPECT_EQ(Le16(static_cast<const uint8_t *>(p->RecordsFile->config) + 6), 9) << "version 9";
         }},
        {"a damaged records file is replaced by a new empty one",
         [](Players &t) {
             // A hundred bytes of one letter are no resource file. The replacement has to show in
             // memory, where the mark is 0, on disk, where the bytes differ, and in the log, once.
             exectest::Write(t.RecordsFile("Ann"), std::string(100, '\x42'));
             T_PLAYER *p = Game_CreateNewLocalPlayer("Ann", 2, 0);
             ASSERT_NE(p, nullptr);
             ASSERT_NE(p->RecordsFile, nullptr);
             EXPECT_EQ(Mark(p), 0u);
             EXPECT_NE(exectest::Read(t.RecordsFile("Ann")), std::string(100, '\x42'));
             EXPECT_EQ(t.CountLogged("a new one replaces it"), 1u);
         }},
        {"renaming moves every entry and the file",
         [](Players &t) {
             T_PLAYER *p = Game_CreateNewLocalPlayer("Ann", 2, 0);
             ASSERT_NE(p, nullptr);
             // The lap gives the rename an entry to move: afterwards it must be found under "Bea"
             // and no longer under "Ann". The null vehicle in those lookups still matches the
             // TestCar lap.
             AddLap("Ann");
             ASSERT_TRUE(Game_RenamePlayer(p, "Bea"));
             EXPECT_STREQ(p->Name.text, "Bea");
             EXPECT_STREQ(p->node.name, "Bea");
             EXPECT_EQ(Game_FindPlayer(&_GameBase.players, "Bea"), p);
             EXPECT_FALSE(fs::exists(t.RecordsFile("Ann")));
             EXPECT_TRUE(fs::exists(t.RecordsFile("Bea")));
             EXPECT_NE(Game_FindBestLapEntry("TestRing", nullptr, "Bea"), nullptr);
             EXPECT_EQ(Game_FindBestLapEntry("TestRing", nullptr, "Ann"), nullptr);
             ASSERT_NE(p->RecordsFile, nullptr);
             // The rename must also redirect the open set-up; if that kept the old name, this
             // write would bring Ann's file back.
             EXPECT_TRUE(Game_WritePlayerRecords(p));
             EXPECT_FALSE(fs::exists(t.RecordsFile("Ann"))) << "a later write goes to the new name";
         }},
        {"a rename whose file cannot be written changes nothing",
         [](Players &t) {
             T_PLAYER *p = Game_CreateNewLocalPlayer("Ann", 2, 0);
             ASSERT_NE(p, nullptr);
             T_TOOL_SETUP *before = p->RecordsFile;
             AddLap("Ann");
             const std::string old = exectest::Read(t.RecordsFile("Ann"));
             fs::create_directories(t.RecordsFile("Bea"));   // in the way of the new file
             EXPECT_FALSE(Game_RenamePlayer(p, "Bea"));
             EXPECT_STREQ(p->Name.text, "Ann");
             // The failed rename has to leave everything as it was: the same set-up pointer, the
             // same file bytes, and the lap under the old name.
             EXPECT_EQ(p->RecordsFile, before);
             EXPECT_EQ(exectest::Read(t.RecordsFile("Ann")), old);
             EXPECT_NE(Game_FindBestLapEntry("TestRing", nullptr, "Ann"), nullptr) << "the entries moved back";
             EXPECT_EQ(t.CountLogged("keeps its name"), 1u);
         }},
        {"renaming to another player's name is refused",
         [](Players &) {
             T_PLAYER *a = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
             ASSERT_NE(Game_CreateNewPlayer(&_GameBase.players, "Bea", 2, 1), nullptr);
             EXPECT_FALSE(Game_RenamePlayer(a, "bea"));
             EXPECT_STREQ(a->Name.text, "Ann");
         }},
        {"slot 5 is slot 3",
         [](Players &) {
             T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
             Game_SetActivePlayer(p, 5);
             EXPECT_EQ(_GameBase.activeplayers[3], p);
             EXPECT_TRUE(Game_IsActivePlayer(p));
             EXPECT_EQ(_GameBase.activeplayers[0], nullptr);
         }},
        {"slot 0 takes the previous holder's device and copies the settings",
         [](Players &) {
             T_PLAYER *a = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
             T_PLAYER *b = Game_CreateNewPlayer(&_GameBase.players, "Bea", 7, 1);
             AllocString("joystick 1", &a->DeviceName);
             Game_SetActivePlayer(a, 0);
             // These differ from the defaults (15 opponents, options 0x8800) and are set before b
             // goes active, since it is the call with slot 0 that copies them into _GameBase.
             b->fixed.GameMode = 3;
             b->fixed.Opponents = 7;
             b->fixed.GameOptions = 0x1234;
             // Ann holds slot 0 at this point, so Bea takes over "joystick 1" from her and gets a
             // device configuration of that name, and Ann stops being active.
             Game_SetActivePlayer(b, 0);
             EXPECT_STREQ(b->DeviceName.text, "joystick 1");
             EXPECT_STREQ(Game_GetPlayerDeviceConfig(b)->DeviceName.text, "joystick 1");
             EXPECT_EQ(_GameBase.GameMode, 3);
             EXPECT_EQ(_GameBase.computerplayercount, 7);
             EXPECT_EQ(_GameBase.GameOptions.load(), 0x1234u);
             EXPECT_EQ(_GameBase.activecategory, Game_FindCategory(7)) << "slot 0's category becomes active";
             EXPECT_FALSE(Game_IsActivePlayer(a));
         }},
        {"a category id the game does not know leaves no current category",
         [](Players &) {
             // Category 99 is not in the script, yet the player is made, so code that reads
             // CurrentCategory has to expect null.
             T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, "Ann", 99, 0);
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->CurrentCategory, nullptr);
             EXPECT_EQ(Game_SetPlayerCategory(p, 42, true), nullptr);
             EXPECT_EQ(p->CurrentCategory, nullptr);
             EXPECT_EQ(Game_GetPlayerVehicleName(p), nullptr);
             EXPECT_EQ(Game_FindPlayerCategoryConfig(p, 42), nullptr);
         }},
        {"a game mode the category lacks becomes its first one",
         [](Players &) {
             T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
             Game_SetActivePlayer(p, 0);
             p->fixed.GameMode = 3;
             Game_ValidatePlayerGameMode(p);
             EXPECT_EQ(p->fixed.GameMode, 3) << "DUEL is in the category";
             // Mode 5 is neither RACE nor DUEL, so it falls back to the first mode the category
             // lists, RACE, which is 1; the game's own mode follows the player's.
             p->fixed.GameMode = 5;
             Game_ValidatePlayerGameMode(p);
             EXPECT_EQ(p->fixed.GameMode, 1);
             EXPECT_EQ(_GameBase.GameMode, 1);
         }},
        {"a vehicle's configuration is found or made with its skin",
         [](Players &) {
             T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
             // Making a configuration also makes it current. The second call, with another skin,
             // must change the same entry, which leaves two in the list: TestCar from the player's
             // creation and Other.
             T_OBJCONFIG *other = Game_UpdatePlayerObjConfig(p, "Other", "Blue");
             ASSERT_NE(other, nullptr);
             EXPECT_EQ(p->CurrentObjConfig, other);
             EXPECT_STREQ(other->SkinName.text, "Blue");
             EXPECT_EQ(Game_UpdatePlayerObjConfig(p, "Other", "Red"), other);
             EXPECT_STREQ(other->SkinName.text, "Red");
             EXPECT_EQ(CountListEntries(&p->ObjConfigs), 2u);
         }},
        {"adding an item present changes nothing; a new one waits to be shown",
         [](Players &) {
             T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
             // StateBits starts at 1 so that a change shows: adding Open, already present, leaves
             // it, and adding Locked clears it to 0. AccessCount must follow the length of the
             // list.
             p->fixed.StateBits = 1;
             const uint32_t items = CountListEntries(&p->Access.elements);
             Game_AddPlayerAccess(p, "Open");
             EXPECT_EQ(p->fixed.StateBits, 1);
             EXPECT_EQ(CountListEntries(&p->Access.elements), items);
             Game_AddPlayerAccess(p, "Locked");
             EXPECT_EQ(p->fixed.StateBits, 0);
             EXPECT_TRUE(Game_PlayerHasAccess(p, "Locked"));
             EXPECT_EQ(p->fixed.AccessCount, items + 1);
         }},
        {"removing the records deletes the file",
         [](Players &t) {
             T_PLAYER *p = Game_CreateNewLocalPlayer("Ann", 2, 0);
             ASSERT_TRUE(fs::exists(t.RecordsFile("Ann")));
             AddLap("Ann");
             Game_RemovePlayerRecords(p);
             EXPECT_FALSE(fs::exists(t.RecordsFile("Ann")));
             EXPECT_EQ(p->RecordsFile, nullptr);
             EXPECT_EQ(Game_FindBestLapEntry("TestRing", nullptr, "Ann"), nullptr);
         }},
        {"the report of a player with a current category",
         [](Players &t) {
             T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
             Game_SetActivePlayer(p, 0);
             // Each podium count is different, so a swapped index or column shows. The first index
             // picks the column, with 2, 3, 1 and 4 for Arcade, Duel, Race and Championship; the
             // second picks the row. So podium[3][1] = 2 prints in the Duel column of the second
             // row.
             p->CurrentCategory->RacesEntered = 12345;
             p->CurrentCategory->RacesWon = 7;
             p->CurrentCategory->podium[2][0] = 1;
             p->CurrentCategory->podium[3][1] = 2;
             p->CurrentCategory->podium[1][2] = 3;
             p->CurrentCategory->podium[4][3] = 4;
             p->TotalPoints = 40;
             p->EventPoints = 9;
             AllocString("Skin1", &p->CurrentObjConfig->SkinName);
             t.log.clear();
             Game_ReportPlayer(p, 1);
             std::string text;
             for (const std::string &line : t.log) {
                 if (line.rfind("Date ", 0) != 0 && line.rfind("Country ", 0) != 0) {
                     text += line;
                 }
             }
             char entered[64];
             // The expected text uses the same formatter, so it holds whatever form DecimalUnit
             // gives 12345.
             DecimalUnit(12345, entered);
             const std::string expected = std::string("Name: Ann\nLicense Plate: Kovalo\nTime 12:0.0\n") +
                                          "Active Category: " + _GameBase.activecategory->node.name + "\n" +
                                          "\nCatgory id:2\n  Event : TestRing\n  Car TestCar with skin Skin1\n" +
                                          "  Races entered/won " + entered + ",7\nTrophies:\n" +
                                          "Arcade  Duel  Race  Championship\n" +
                                          "     1        0       0              0\n" +
                                          "     0        2       0              0\n" +
                                          "     0        0       3              0\n" +
                                          "     0        0       0              4\n" +
                                          "Total points 40\nEvent points 9\nActive Device: keyboard\n";
             EXPECT_EQ(text, expected);
             EXPECT_EQ(t.CountLogged("Date "), 1u);
             EXPECT_EQ(t.CountLogged("Country "), 1u);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        log.clear();
        row.run(*this);
        // The fixture is renewed after each row, the last one too, so gtest's own TearDown at the
        // end still has a set-up to undo.
        TearDown();
        SetUp();
    }
}

TEST_F(Players, NamesAsATable)
{
    // One byte apart, these mark the limit: 63 bytes are accepted and 64 refused, counted without
    // the closing zero.
    const std::string sixtyfour(64, 'n');
    const std::string sixtythree(63, 'n');
    struct Row {
        std::string name;
        bool accepted;
    };
    // Path separators, the colon, control characters, the empty name and ".." are refused. The
    // accented letter is two bytes of UTF-8 and must pass, so bytes above 0x7F are allowed.
    const Row rows[] = {
        {"../x", false}, {"a/b", false}, {"a\\b", false}, {"x:y", false}, {"\x01", false}, {"", false},
        {sixtyfour, false}, {"tab\there", false}, {"..", false}, {"\xc3\x89lodie Z", true}, {"Default", true},
        {sixtythree, true},
    };
    // The keeper stays through all rows: it is the player whose rename is tried with each name,
    // and its records file is in the listing that later ones are compared with.
    T_PLAYER *keeper = Game_CreateNewLocalPlayer("Keeper", 2, 0);
    ASSERT_NE(keeper, nullptr);
    const std::set<std::string> before = Files();
    for (const Row &row : rows) {
        SCOPED_TRACE("name of " + std::to_string(row.name.size()) + " bytes: " + row.name);
        // The check, the creation and the rename have to agree on each name, so that no way of
        // giving a name lets one through that another refuses.
        EXPECT_EQ(Game_IsSafePlayerName(row.name.c_str()), row.accepted);
        T_PLAYER *made = Game_CreateNewLocalPlayer(row.name.c_str(), 2, 1);
        EXPECT_EQ(made != nullptr, row.accepted);
        if (made != nullptr) {
            EXPECT_TRUE(fs::exists(RecordsFile(row.name)));
            // The records go first, while the player still exists to lead to them. The player must
            // be gone before the keeper's rename below, which would otherwise be refused as
            // another player's name.
            Game_RemovePlayerRecords(made);
            Game_DeletePlayer(made);
        }
        EXPECT_EQ(Game_RenamePlayer(keeper, row.name.c_str()), row.accepted);
        if (row.accepted) {
            EXPECT_TRUE(fs::exists(RecordsFile(row.name)));
            ASSERT_TRUE(Game_RenamePlayer(keeper, "Keeper"));
        }
        EXPECT_STREQ(keeper->Name.text, "Keeper");
        EXPECT_EQ(Files(), before) << "no file anywhere but the keeper's";
    }
}

}  // namespace
