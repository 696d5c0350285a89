// Records and best times: insertion and search as one table, a golden records blob written
// here from the format table (never by the code under test), the reader's selections and
// refusals (every truncation, hostile counts), the upload pack, a player's records file read
// back in a fresh process and kept whole through kills, and the car's lap through the hook.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "application/toolsetup.h"
#include "car/autopilot.h"
#include "car/gameservices.h"
#include "application/application.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/resources.h"
#include "exec/tests/testing.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/tests/game_fixture.h"
#include "game/tests/save_under_kill.h"
#include "session/session.h"

namespace recordstest {

namespace fs = std::filesystem;
using gametest::GameAppTest;

// ---- the test's own writer of the blob -----------------------------------------------------------

struct Blob {
    // The bytes are appended front to back, and fields whose value is known only at the end, such
    // as the size, are patched in place afterwards through b.
    std::vector<uint8_t> b;
    // Grows the vector by two bytes first and takes the address afterwards, since the resize may
    // move the storage. U32 works the same way with four bytes.
    void U16(uint16_t v)
    {
        b.resize(b.size() + 2);
        PutLe16(&b[b.size() - 2], v);
    }
    void U32(uint32_t v)
    {
        b.resize(b.size() + 4);
        PutLe32(&b[b.size() - 4], v);
    }
    // A text is a 32-bit length that counts the closing zero, followed by the characters and that
    // zero. "Ann" gives the length 4 and then 4 bytes, 8 in all, and "TestRing" takes 4 + 9 = 13.
    // The offsets computed by the tests further down rest on this.
    void Text(const char *t)
    {
        U32(uint32_t(std::strlen(t) + 1));
        b.insert(b.end(), t, t + std::strlen(t) + 1);
    }
    // The race description by its offset table.
    void Desc(uint32_t time, uint8_t place, uint8_t cls, uint8_t mode, uint8_t laps, uint32_t score, uint32_t best)
    {
        // The old end is the base of the description. The layout is one 32-bit time, twelve single
        // bytes at offsets 4 to 15, then score and best lap as 32-bit values at 16 and 20, which
        // makes 4 + 12 + 8 = 24 bytes.
        const size_t o = b.size();
        b.resize(o + 24, 0);
        PutLe32(&b[o], time);
        b[o + 4] = 2;       // grid slot
        b[o + 5] = place;
        b[o + 6] = 10;      // damage
        b[o + 7] = 1;       // fastest lap
        b[o + 8] = 1;       // lap medal
        b[o + 9] = 2;       // race medal
        b[o + 10] = cls;
        b[o + 11] = mode;
        b[o + 12] = 1;      // unbeaten
        b[o + 13] = 0;      // bonus level
        b[o + 14] = 1;      // events
        b[o + 15] = laps;
        PutLe32(&b[o + 16], score);
        PutLe32(&b[o + 20], best);
    }
};

// The in-memory twin of Blob::Desc: both take the same arguments in the same order and use the
// same constants for the remaining fields. Change one and the other must follow, or the comparison
// of the written blob with Golden fails.
T_RACE_DESC DescOf(uint32_t time, uint8_t place, uint8_t cls, uint8_t mode, uint8_t laps, uint32_t score, uint32_t best)
{
    // Zeroes what is not set below, which matters because a test compares the whole structure with
    // memcmp.
    T_RACE_DESC d{};
    d.racetime = time;
    d.gridslot = 2;
    d.place = place;
    d.damage = 10;
    d.fastestlap = 1;
    d.lapmedal = 1;
    d.racemedal = 2;
    d.rankclass = cls;
    d.gamemode = mode;
    d.unbeaten = 1;
    d.events = 1;
    d.laps = laps;
    d.score = score;
    d.bestlap = best;
    return d;
}

// Two levels: "TestRing" with a lap and a race of Ann and a score of Bob, "Loop" with a lap of
// Bob and no score.
std::vector<uint8_t> Golden()
{
    // The header takes 12 bytes: a 32-bit zero, the level count at offset 4, a 16-bit value at 6
    // and the size at 8. Each level follows as its name, its number of times, its number of
    // scores, then the times and the scores, each entry being player, vehicle and description.
    Blob g;
    g.U32(0);
    g.U16(2);
    g.U16(9);
    g.U32(0);   // the size, below
    g.Text("TestRing");
    g.U32(2);
    g.U32(1);
    g.Text("Ann");
    g.Text("TestCar");
    g.Desc(45000, 0, 1, 1, 1, 0, 45000);
    g.Text("Ann");
    g.Text("TestCar");
    g.Desc(140000, 1, 1, 1, 6, 0, 44000);
    g.Text("Bob");
    g.Text("Other");
    g.Desc(150000, 0, 2, 1, 6, 36000, 46000);
    g.Text("Loop");
    g.U32(1);
    g.U32(0);
    g.Text("Bob");
    g.Text("Seven");
    g.Desc(61000, 3, 0, 2, 1, 0, 61000);
    // The stated size covers a zero-filled tail as well as the data. The data ends at byte 222, so
    // the size is 222 + 224 + 10000 = 10446. It is patched in at offset 8 before the resize,
    // because the sum has to use the length without the tail.
    const uint32_t size = uint32_t(g.b.size()) + 2 * 112 + 10000;
    PutLe32(&g.b[8], size);
    g.b.resize(size, 0);
    return g.b;
}

// Gives each test empty game lists, two initialised semaphores and a session folder of its own
// under a temporary root, so the records files of one test do not reach another. The static
// helpers file the golden entries, serialise the records and look into the level lists.
class Records : public GameAppTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        // Google Test still calls TearDown after a skip or a fatal failure in SetUp. Leaving here
        // keeps ready false, so TearDown does not close or empty lists that were not initialised.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder = exectest::UniqueTempFolder("game-records");
        session = folder / "User" / "Sessions" / "Race";
        fs::create_directories(session);
        T_GAME_BASE &g = _GameBase;
        InitList(&g.players, "Players", Game_FreePlayerNode, 0);
        InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
        InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
        InitList(&g.levelrecords, "Level Records", Game_FreeLevelRecordsNode, 0);
        InitSemaphore(&g.records, "Records");
        InitSemaphore(&g.profiles, "Profiles");
        // The folder string ends in a backslash, and the child tests build theirs in the same
        // form.
        AllocString((exectest::Sys(session) + "\\").c_str(), &_SessionBase.sessionfolder);
        SetToolSetupPathHook(MakeSessionConfigPath);
        // Set last, when the lists and semaphores that TearDown releases under this flag all
        // exist.
        ready = true;
    }
    void TearDown() override
    {
        if (ready) {
            T_GAME_BASE &g = _GameBase;
            Game_CloseGameRecords();
            EmptyList(&g.players, sizeof(T_PLAYER));
            EmptyList(&g.categories, sizeof(T_GAME_CATEGORY));
            EmptyList(&g.elements, sizeof(T_GAME_ELEMENT));
            Game_FreeAllLevelRecords();
            FreeSemaphore(&g.records);
            FreeSemaphore(&g.profiles);
            ready = false;
        }
        SetToolSetupPathHook(nullptr);
        FreeString(&_SessionBase.sessionfolder);
        exectest::RemoveTempFolder(folder);
        GameAppTest::TearDown();
    }
    // The golden blob's records, filed through the inserters.
    static void FileGolden()
    {
        // The order of the calls follows Golden: TestRing before Loop, and Ann's lap before her
        // race. The writer's output is compared byte for byte, so a different order of filing
        // would break that test. An ASSERT here leaves this helper only, not the test that called
        // it.
        ASSERT_NE(Game_GetLevelRecords("TestRing"), nullptr);
        ASSERT_NE(Game_GetLevelRecords("Loop"), nullptr);
        T_BEST_TIME a{"TestRing", "Ann", "TestCar", nullptr, DescOf(45000, 0, 1, 1, 1, 0, 45000)};
        ASSERT_NE(Game_AddRecordEntry(&a), nullptr);
        T_BEST_TIME b{"TestRing", "Ann", "TestCar", nullptr, DescOf(140000, 1, 1, 1, 6, 0, 44000)};
        ASSERT_NE(Game_AddRaceRecord(&b), nullptr);
        T_BEST_TIME c{"TestRing", "Bob", "Other", nullptr, DescOf(150000, 0, 2, 1, 6, 36000, 46000)};
        ASSERT_NE(Game_AddScoreRecord(&c), nullptr);
        T_BEST_TIME d{"Loop", "Bob", "Seven", nullptr, DescOf(61000, 3, 0, 2, 1, 0, 61000)};
        ASSERT_NE(Game_AddRecordEntry(&d), nullptr);
    }
    static std::vector<uint8_t> Made(const char *name)
    {
        // Starts at 0, so that a null blob returned with the size untouched becomes an empty
        // vector. The bytes are copied and the blob is freed here, which leaves the caller nothing
        // to release.
        uint32_t size = 0;
        void *blob = Game_MakeRecordsBlob(name, &size);
        std::vector<uint8_t> bytes(static_cast<uint8_t *>(blob), static_cast<uint8_t *>(blob) + size);
        FreeMemSafe(blob);
        return bytes;
    }
    static uint32_t Entries()
    {
        uint32_t n = 0;
        // The list ends in a tail node whose succ is null, so the test is on l->succ and not on l.
        // An empty list has that tail at its head and the loop body does not run. The cast relies
        // on the node lying at the start of T_LEVEL_RECORDS.
        for (t_Node *l = _GameBase.levelrecords.head; l->succ != nullptr; l = l->succ) {
            auto *level = reinterpret_cast<T_LEVEL_RECORDS *>(l);
            n += CountListEntries(&level->times) + CountListEntries(&level->scores);
        }
        return n;
    }
    static T_RECORD_ENTRY *First(const char *level, uint32_t list)
    {
        // The level must already be in the list. An empty list gives null, because its head is
        // then the tail node and not an entry. A list value other than RECORD_TIMES selects the
        // scores.
        T_LEVEL_RECORDS *l = Game_FindLevelRecords(level);
        t_List &entries = list == RECORD_TIMES ? l->times : l->scores;
        return IsListEmpty(&entries) ? nullptr : reinterpret_cast<T_RECORD_ENTRY *>(entries.head);
    }

    // The session folder lies inside folder, so removing folder in TearDown takes the written
    // records files with it.
    fs::path folder, session;
    bool ready = false;
};

// ---- insertion and search ---------------------------------------------------------------------------------

TEST_F(Records, InsertionAndSearchAsOneTable)
{
    ASSERT_NE(Game_GetLevelRecords("TestRing"), nullptr);
    enum Op { LAP, RACE, SCORE };
    struct Row {
        Op op;
        const char *level;
        const char *player;
        uint32_t value;               // time or score
        uint8_t mode;
        bool filed;
        const char *why;
    };
    // The rows run in order on one level and sit right at the limits: a lap has to be longer than
    // 30,000 ms, and a score has to lie between 1 and 699,999. The two accepted rows stay filed,
    // and the searches at the end of this test find them again.
    const Row rows[] = {
        {LAP, "TestRing", "Ann", 30000, 1, false, "a lap of 30,000 ms is refused"},
        {LAP, "TestRing", "Ann", 30001, 1, true, "30,001 ms is filed"},
        {SCORE, "TestRing", "Ann", 700000, 1, false, "a score of 700,000 is refused"},
        {SCORE, "TestRing", "Ann", 0, 1, false, "a score of 0 is refused"},
        {SCORE, "TestRing", "Ann", 699999, 1, true, "699,999 is filed"},
        {RACE, "Nowhere", "Ann", 90000, 1, false, "an entry for a level that does not exist is refused"},
    };
    for (const Row &r : rows) {
        T_BEST_TIME e{r.level, r.player, "TestCar", nullptr, {}};
        Game_SetRaceDesc(&e.desc, 1, r.mode, 0, 6);
        // A score row gets a fixed, ordinary time and the other rows a score of 0, so that the
        // value under test alone decides whether the entry is filed.
        e.desc.racetime = r.op == SCORE ? 100000 : r.value;
        e.desc.score = r.op == SCORE ? r.value : 0;
        T_RECORD_ENTRY *stored = r.op == LAP ? Game_AddRecordEntry(&e) : r.op == RACE ? Game_AddRaceRecord(&e)
                                                                                      : Game_AddScoreRecord(&e);
        EXPECT_EQ(stored != nullptr, r.filed) << r.why;
    }

    // The same player, level, mode and laps: a worse run keeps the entry, a better one replaces it.
    T_BEST_TIME first{"TestRing", "Bob", "TestCar", nullptr, {}};
    Game_SetRaceDesc(&first.desc, 1, 1, 0, 6);
    first.desc.racetime = 120000;
    T_RECORD_ENTRY *kept = Game_AddRaceRecord(&first);
    ASSERT_NE(kept, nullptr);
    // Marked by hand so that the two cases below can be told apart: a worse run has to leave this
    // value, a better one has to put RECORD_NEW in its place.
    kept->flags = RECORD_UPLOADED;
    // The vehicle changes along with the time, so a partial overwrite would show. Against the
    // stored 120,000 ms, 125,000 must change nothing, while 110,000 must bring in both the new
    // time and the new vehicle.
    T_BEST_TIME worse = first;
    worse.vehicle = "Other";
    worse.desc.racetime = 125000;
    EXPECT_EQ(Game_AddRaceRecord(&worse), kept) << "a worse run returns the existing entry";
    EXPECT_EQ(kept->desc.racetime, 120000u);
    EXPECT_STREQ(kept->vehicle.text, "TestCar") << "unchanged";
    EXPECT_EQ(kept->flags, RECORD_UPLOADED);
    T_BEST_TIME better = worse;
    better.desc.racetime = 110000;
    EXPECT_EQ(Game_AddRaceRecord(&better), kept) << "a better run replaces it in place";
    EXPECT_EQ(kept->desc.racetime, 110000u);
    EXPECT_STREQ(kept->vehicle.text, "Other");
    EXPECT_EQ(kept->flags, RECORD_NEW) << "and flags it new";
    T_BEST_TIME othermode = first;
    othermode.desc.gamemode = 2;
    EXPECT_NE(Game_AddRaceRecord(&othermode), kept) << "another game mode is another record";

    // Two entries with the same best time: the search returns the earlier one.
    T_BEST_TIME cara{"TestRing", "Cara", "Seven", nullptr, {}};
    Game_SetRaceDesc(&cara.desc, 0, 1, 0, 6);
    // Equal to Bob's improved time on purpose. His entry was filed first and has to win the tie.
    // The vehicle then separates the two: Bob's entry now holds "Other" and Cara's "Seven".
    cara.desc.racetime = 110000;
    ASSERT_NE(Game_AddRaceRecord(&cara), nullptr);
    EXPECT_EQ(Game_FindBestRecord("TestRing", nullptr, nullptr, 6, 1, 0, RECORD_SAME_MODE | RECORD_SAME_LAPS,
                                  RECORD_TIMES),
              kept);
    EXPECT_EQ(Game_FindBestTimeForMode("TestRing", nullptr, nullptr, 1), kept) << "mode 1 races are kind 6";
    EXPECT_STREQ(Game_FindBestTimeForMode("TestRing", "Seven", nullptr, 1)->player.text, "Cara") << "vehicle filter";
    EXPECT_STREQ(Game_FindBestLapEntry("TestRing", nullptr, nullptr)->player.text, "Ann");
    // Bob has races on this level but no lap, so the lap search must not fall back on one of his
    // races.
    EXPECT_EQ(Game_FindBestLapEntry("TestRing", nullptr, "Bob"), nullptr) << "player filter";
    EXPECT_EQ(Game_FindBestScoreEntry("TestRing", nullptr, nullptr, 1, 1)->desc.score, 699999u);
    EXPECT_EQ(Game_FindBestScoreEntry("TestRing", nullptr, nullptr, 1, 2), nullptr) << "another rank class";
    // The lower-case name still has to find Ann, so player names match without regard to case. A
    // null level widens the search to all levels.
    EXPECT_EQ(Game_FindBestRecordEntry(nullptr, nullptr, "ann")->desc.score, 699999u) << "over every level";
}

TEST_F(Records, SortsByLapsThenTimeAndByScore)
{
    T_LEVEL_RECORDS *level = Game_GetLevelRecords("TestRing");
    ASSERT_NE(level, nullptr);
    // For the times, B and D come first with 1 lap and tie at 40,000 ms, then C with 80,000 and A
    // with 90,000 over 6 laps. For the scores, B and D tie at 300, then come C with 200 and A with
    // 100. B was filed before D, so a sort that does not keep the order of equals would show as
    // "DB".
    const struct {
        const char *player;
        uint8_t laps;
        uint32_t time, score;
    } entries[] = {{"A", 6, 90000, 100}, {"B", 1, 40000, 300}, {"C", 6, 80000, 200}, {"D", 1, 40000, 300}};
    for (const auto &e : entries) {
        T_BEST_TIME t{"TestRing", e.player, "TestCar", nullptr, DescOf(e.time, 0, 0, 1, e.laps, e.score, 0)};
        ASSERT_NE(Game_AddRaceRecord(&t), nullptr);
        ASSERT_NE(Game_AddScoreRecord(&t), nullptr);
    }
    Game_SortLevelRecords(level);
    std::string times, scores;
    for (t_Node *n = level->times.head; n->succ != nullptr; n = n->succ) {
        times += n->name;
    }
    for (t_Node *n = level->scores.head; n->succ != nullptr; n = n->succ) {
        scores += n->name;
    }
    EXPECT_EQ(times, "BDCA") << "laps, then time; equals keep their order";
    EXPECT_EQ(scores, "BDCA") << "score descending; equals keep their order";
    EXPECT_EQ(level->timecount, 4u);
}

// ---- the records blob -----------------------------------------------------------------------------------

TEST_F(Records, TheGoldenBlobIsWhatTheWriterWritesAndRoundTrips)
{
    // No player has been created in this test, so none of the entries belongs to a local player
    // and a null name writes all four.
    FileGolden();
    const std::vector<uint8_t> golden = Golden();
    EXPECT_EQ(Made(nullptr), golden) << "no local player: every entry";
    Game_ClearAllRecords();
    EXPECT_EQ(Entries(), 0u);
    ASSERT_TRUE(RestoreRecordsFromConfig(golden.data(), uint32_t(golden.size()), RECORDS_MODE_ALL, nullptr, 0));
    // Expected once although TestRing holds three entries: the line is logged for the level, not
    // for each entry.
    EXPECT_EQ(CountLogged(" - Reading record on event TestRing"), 1u);
    EXPECT_EQ(Entries(), 4u);
    EXPECT_EQ(Made(nullptr), golden) << "round trip";
    // The lists still hold the four entries from the first read, so this read meets each of them
    // again and has to match it with the one already there.
    ASSERT_TRUE(RestoreRecordsFromConfig(golden.data(), uint32_t(golden.size()), RECORDS_MODE_ALL, nullptr, 0));
    EXPECT_EQ(Entries(), 4u) << "reading a blob twice makes no duplicates";
    const T_RECORD_ENTRY *bob = First("TestRing", RECORD_SCORES);
    ASSERT_NE(bob, nullptr);
    const T_RACE_DESC want = DescOf(150000, 0, 2, 1, 6, 36000, 46000);
    EXPECT_EQ(std::memcmp(&bob->desc, &want, sizeof(want)), 0) << "every field of the description";
    EXPECT_STREQ(bob->vehicle.text, "Other");
}

TEST_F(Records, SelectionsOfTheReaderAndTheWriter)
{
    const std::vector<uint8_t> golden = Golden();
    T_PLAYER *ann = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
    ASSERT_NE(ann, nullptr);
    struct Row {
        uint32_t mode;
        T_PLAYER *player;
        uint32_t clear;
        uint32_t entries;
        uint16_t flags;
        const char *why;
    };
    // Ann is a local player and Bob is not, and each of them owns two of the four golden entries.
    // The two rows with a null player differ by mode: mode 0 takes Ann's entries as well, while
    // the file mode leaves them out. Only the third row asks for the flags to be cleared.
    const Row rows[] = {
        {RECORDS_MODE_ALL, nullptr, 0, 4, RECORD_NEW, "mode 0: every entry"},
        {RECORDS_MODE_ALL, ann, 0, 2, RECORD_NEW, "mode 0 with a player: only his"},
        {RECORDS_MODE_FILE, nullptr, 1, 2, RECORD_FOREIGN, "the game's file: no local player's, flags cleared"},
        {RECORDS_MODE_FILE, ann, 0, 2, RECORD_NEW, "a player's file: only his"},
    };
    for (const Row &r : rows) {
        // Each row starts from empty lists, since a read adds to what is already filed and the
        // counts would otherwise carry over.
        Game_ClearAllRecords();
        ASSERT_TRUE(RestoreRecordsFromConfig(golden.data(), uint32_t(golden.size()), r.mode, r.player, r.clear));
        EXPECT_EQ(Entries(), r.entries) << r.why;
        // Loop holds nothing but Bob's lap, so the rows that select Ann find no entry there and
        // take her first time on TestRing instead.
        const T_RECORD_ENTRY *e = First("Loop", RECORD_TIMES);
        const T_RECORD_ENTRY *any = e != nullptr ? e : First("TestRing", RECORD_TIMES);
        ASSERT_NE(any, nullptr) << r.why;
        EXPECT_EQ(any->flags, r.flags) << r.why;
    }
    // The writer's selections: Ann's entries, and without a player only those of no local player.
    Game_ClearAllRecords();
    ASSERT_TRUE(RestoreRecordsFromConfig(golden.data(), uint32_t(golden.size()), RECORDS_MODE_ALL, nullptr, 0));
    const std::vector<uint8_t> annblob = Made("Ann");
    const std::vector<uint8_t> others = Made(nullptr);
    // Cleared once, before Ann's part is read. The others' part is then read on top of it, so 2 +
    // 2 = 4 shows that the two selections neither overlap nor lose an entry.
    Game_ClearAllRecords();
    ASSERT_TRUE(RestoreRecordsFromConfig(annblob.data(), uint32_t(annblob.size()), RECORDS_MODE_ALL, nullptr, 0));
    EXPECT_EQ(Entries(), 2u);
    EXPECT_EQ(Game_FindBestLapEntry(nullptr, nullptr, "Bob"), nullptr);
    ASSERT_TRUE(RestoreRecordsFromConfig(others.data(), uint32_t(others.size()), RECORDS_MODE_ALL, nullptr, 0));
    EXPECT_EQ(Entries(), 4u) << "the two selections make the whole";
    // Offset 4 holds the level count. Ann has nothing on Loop, yet it is counted and written with
    // two zero counts.
    EXPECT_EQ(Le16(annblob.data() + 4), 2) << "every level is written, also with no entries";
}

TEST_F(Records, PackForUploadTurnsNewIntoUploadedOnly)
{
    FileGolden();
    T_PLAYER *ann = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
    ASSERT_NE(ann, nullptr);
    T_RECORD_ENTRY *lap = First("TestRing", RECORD_TIMES);
    ASSERT_STREQ(lap->player.text, "Ann");
    // Leaves Ann with one new entry, the race, so the pack has something to take and something to
    // pass over.
    lap->flags = RECORD_FOREIGN;
    uint32_t size = 0;
    void *blob = Game_PackRecordsForUpload(ann, true, &size);
    ASSERT_NE(blob, nullptr);
    const auto *b = static_cast<const uint8_t *>(blob);
    EXPECT_EQ(Le32(b + 8), size);
    // The level name takes 4 + 9 = 13 bytes after the 12-byte header, so the time count of
    // TestRing lies at offset 25 and its score count at 29. The score there is Bob's, so Ann's
    // pack counts 0.
    const uint32_t names = 4 + 9;    // "TestRing"
    EXPECT_EQ(Le32(b + 12 + names), 1u) << "only the new race record";
    EXPECT_EQ(Le32(b + 12 + names + 4), 0u);
    FreeMemSafe(blob);
    EXPECT_EQ(lap->flags, RECORD_FOREIGN) << "0 stays 0";
    // FileGolden files Ann's race right after her lap, so it is the next node in the time list.
    const T_RECORD_ENTRY *race = reinterpret_cast<T_RECORD_ENTRY *>(lap->node.succ);
    EXPECT_EQ(race->flags, RECORD_UPLOADED) << "1 becomes 2";
    // Packing itself changed the flag, so a second pack has nothing to take. It still returns a
    // blob, with the level in it and a count of 0.
    blob = Game_PackRecordsForUpload(ann, true, &size);
    EXPECT_EQ(Le32(static_cast<const uint8_t *>(blob) + 12 + names), 0u) << "nothing new is left";
    FreeMemSafe(blob);
    EXPECT_EQ(Game_PackRecordsForUpload(nullptr, true, &size), nullptr);
}

TEST_F(Records, EveryDamagedBlobIsRefusedWholeAndChangesNoList)
{
    FileGolden();
    const std::vector<uint8_t> before = Made(nullptr);
    const std::vector<uint8_t> golden = Golden();
    // Every truncation, from nothing to one byte short.
    for (uint32_t n = 0; n < golden.size(); n++) {
        if (RestoreRecordsFromConfig(golden.data(), n, RECORDS_MODE_ALL, nullptr, 1)) {
            ADD_FAILURE() << "a blob cut to " << n << " bytes was read";
            break;
        }
    }
    struct Row {
        size_t offset;
        uint32_t value;
        bool wide;
        const char *why;
    };
    // The first level name starts at 12, its length field included, so the counts start at 12 + 4
    // + 9 = 25. The first player's length field follows at 33.
    const uint32_t level0 = 12, counts0 = level0 + 4 + 9;
    // Each row damages one field. The level name's length is chosen near the top of 32 bits: its
    // text starts at 16, and 16 + 0xFFFFFFF0 is exactly 2^32, which wraps to 0, so a bound check
    // that adds in 32 bits would let it pass.
    const Row rows[] = {
        {4, 0xFFFF, false, "65,535 levels"},
        {counts0, 0xFFFFFFFF, true, "4 G time entries"},
        {counts0 + 4, 0x10000000, true, "256 M score entries"},
        {level0, 0xFFFFFFF0, true, "a level name longer than the blob"},
        {counts0 + 8, 0x7FFFFFFF, true, "a player name longer than the blob"},
        {8, 11, true, "a size below the header"},
    };
    for (const Row &r : rows) {
        // A fresh copy for each row, so that a refusal can be put down to that row's field alone.
        std::vector<uint8_t> bad = golden;
        r.wide ? PutLe32(&bad[r.offset], r.value) : PutLe16(&bad[r.offset], uint16_t(r.value));
        EXPECT_FALSE(RestoreRecordsFromConfig(bad.data(), uint32_t(bad.size()), RECORDS_MODE_ALL, nullptr, 1)) << r.why;
    }
    std::vector<uint8_t> unended = golden;
    // The text starts at offset 16 and "TestRing" has 8 characters, so its zero lies at 24. The
    // length stays correct; the missing end alone has to cause the refusal.
    unended[level0 + 4 + 8] = 'x';   // the level name's zero
    EXPECT_FALSE(RestoreRecordsFromConfig(unended.data(), uint32_t(unended.size()), RECORDS_MODE_ALL, nullptr, 1))
        << "a text without its zero";
    EXPECT_FALSE(RestoreRecordsFromConfig(nullptr, 100, RECORDS_MODE_ALL, nullptr, 0));
    EXPECT_EQ(Made(nullptr), before) << "no list changed, no flag cleared";
    // Counted separately from the entries, because a reader that made levels before it had checked
    // the whole blob would leave extra ones behind.
    EXPECT_EQ(CountListEntries(&_GameBase.levelrecords), 2u) << "no level was made";
}

// ---- records files ----------------------------------------------------------------------------------

TEST_F(Records, APlayersRecordsFileReadsBackInAFreshProcess)
{
    FileGolden();
    // Ann has to be a local player before the files are written: a null player then stands for the
    // entries of everyone else, which here are Bob's two.
    T_PLAYER *ann = Game_CreateNewLocalPlayer("Ann", 2, 0);
    ASSERT_NE(ann, nullptr);
    ASSERT_TRUE(Game_WritePlayerRecords(ann));
    EXPECT_TRUE(fs::exists(session / "AppZVXRecords_Ann.ini.crf"));
    const std::string stored = exectest::Read(session / "AppZVXRecords_Ann.ini.crf");
    EXPECT_EQ(stored.find("TestCar"), std::string::npos) << "enciphered";
    ASSERT_TRUE(Game_WritePlayerRecords(nullptr)) << "the game's file: the other players' entries";
    // The child starts with empty lists, so whatever it finds must have come from the two files.
    // It is given this test's session folder, and its result comes back as the exit value.
    EXPECT_EQ(savekill::RunToEnd("Records.ReadBackChild", session.string()), 0) << "read back in a fresh process";
}

TEST_F(Records, ReadBackChild)
{
    // In an ordinary run of the suite there is no parent folder to read, so the test skips itself.
    // It also skips in a child that was started to report saves.
    if (!savekill::IsChild() || savekill::Reports()) {
        GTEST_SKIP() << "run by APlayersRecordsFileReadsBackInAFreshProcess";
    }
    // Points the game at the parent's files. The fixture's own folder member still names this
    // process's temporary root, so TearDown removes that one and leaves the parent's files alone.
    AllocString((std::string(savekill::Folder()) + "\\").c_str(), &_SessionBase.sessionfolder);
    ASSERT_TRUE(Game_OpenGameRecords(GAME_RECORDS_NAME));
    EXPECT_EQ(Entries(), 2u) << "Bob's, from the game's file";
    EXPECT_EQ(First("Loop", RECORD_TIMES)->flags, RECORD_FOREIGN);
    // Creating the local player is what reads her file: the count goes from Bob's 2 to 4 with no
    // explicit read in between.
    T_PLAYER *ann = Game_CreateNewLocalPlayer("Ann", 2, 0);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(Entries(), 4u) << "and Ann's, from hers";
    const T_RECORD_ENTRY *lap = Game_FindBestLapEntry("TestRing", nullptr, "Ann");
    ASSERT_NE(lap, nullptr);
    EXPECT_EQ(lap->desc.racetime, 45000u);
    EXPECT_STREQ(lap->vehicle.text, "TestCar");
}

// The child of the kill test: Ann's laps get better and her file is written, in a loop.
TEST_F(Records, SaveLoopChild)
{
    if (!savekill::Reports()) {
        GTEST_SKIP() << "run by ARecordsFileSurvivesKills";
    }
    AllocString((std::string(savekill::Folder()) + "\\").c_str(), &_SessionBase.sessionfolder);
    T_PLAYER *ann = Game_CreateNewLocalPlayer("Ann", 2, 0);
    ASSERT_NE(ann, nullptr);
    // The loop has no exit of its own and runs until the parent kills the process or an assertion
    // fails. Each level comes round again after 50 passes with a time 50 ms better: Level0 gets
    // 600,000 at k = 0 and 599,950 at k = 50. So the saved contents keep changing, and the times
    // stay above the 30,000 ms limit up to k = 569,999.
    for (uint32_t k = 0;; k++) {
        const std::string level = "Level" + std::to_string(k % 50);
        ASSERT_NE(Game_GetLevelRecords(level.c_str()), nullptr);
        T_BEST_TIME lap{level.c_str(), "Ann", "TestCar", nullptr, DescOf(600000 - k, 0, 0, 1, 1, 0, 0)};
        ASSERT_NE(Game_AddRecordEntry(&lap), nullptr);
        const std::vector<uint8_t> blob = Made("Ann");
        // Reported before the write. A kill may come as soon as the file has been replaced, and
        // the parent has to know that version by then. In the other order a complete save could
        // look like a damaged one. A version that was reported but not written does no harm, since
        // the parent checks only that the file matches some known version.
        savekill::Report(blob.data(), blob.size());
        ASSERT_TRUE(Game_WritePlayerRecords(ann));
    }
}

TEST_F(Records, ARecordsFileSurvivesKills)
{
    if (savekill::IsChild()) {
        GTEST_SKIP();
    }
    FileGolden();
    T_PLAYER *ann = Game_CreateNewLocalPlayer("Ann", 2, 0);
    ASSERT_NE(ann, nullptr);
    ASSERT_TRUE(Game_WritePlayerRecords(ann));
    // The version on disk before the first child saves. A kill that comes before any replacement
    // must leave exactly this.
    const std::vector<uint8_t> initial = Made("Ann");
    // With no local player left, the read with a null player inside the callback has no reason to
    // pass over Ann's entries.
    EmptyList(&_GameBase.players, sizeof(T_PLAYER));
    int replaced = 0;
    savekill::Run("Records.SaveLoopChild", session.string(), 60, 60000, [&](int kill, const std::set<uint64_t> &saved) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        char path[1024];
        // An ASSERT in this callback ends the checks for the current kill only.
        ASSERT_TRUE(Game_GetPlayerRecordsPath("Ann", path, sizeof(path)));
        _ExecBase.cipher.mode = 1;
        auto *setup = reinterpret_cast<T_TOOL_SETUP *>(
            OpenResource(&_ApplicationBase.toolsetups, path, uint16_t(RF_SHARE | RF_FULLPATH), 0));
        ASSERT_NE(setup, nullptr) << "a records file is always there";
        const auto *bytes = static_cast<const uint8_t *>(setup->config);
        // Taken over the opened contents and not over the enciphered file, because the child
        // reports digests of the plain blob.
        const uint64_t h = savekill::Digest(bytes, setup->configsize);
        EXPECT_TRUE(h == savekill::Digest(initial.data(), initial.size()) || saved.count(h) == 1)
            << "a version that was saved";
        // Counts the kills after which the file was no longer the initial one. If it stayed at 0,
        // the checks above would have passed without a single save being put to the test.
        replaced += h != savekill::Digest(initial.data(), initial.size()) ? 1 : 0;
        EXPECT_TRUE(RestoreRecordsFromConfig(bytes, setup->configsize, RECORDS_MODE_FILE, nullptr, 0));
        // Released after each kill, so that a loaded copy from one kill is not left for the next.
        RemoveResource(&setup->resource);
    });
    EXPECT_GT(replaced, 0) << "the kills came while saves were replacing the file";
}

// ---- the car's lap through the hook --------------------------------------------------------------------

TEST_F(Records, TheCarsLapRecordHookFilesALapOfTheGamesPlayer)
{
    T_PLAYER *ann = Game_CreateNewPlayer(&_GameBase.players, "Ann", 2, 0);
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(Game_GetLevelRecords("TestRing"), nullptr);
    // The reference and the hook are globals that outlive this test. Both are put back before the
    // first assertion on the result, so a failing ASSERT cannot leave them changed for the tests
    // that follow.
    T_GAME_REFERENCE kept = _GameReference;
    _GameReference.level = "TestRing";
    _GameBase.GameMode = 1;
    // The medal times rise from index 0 to 2. A lap of 41,000 ms misses 40,000 but is within
    // 42,000, which gives medal 1.
    _GameBase.lapmedals[0] = 40000;
    _GameBase.lapmedals[1] = 42000;
    _GameBase.lapmedals[2] = 45000;
    _GameCarHooks.addrecordentry.store(Game_FileRecordEntry);
    // The call takes no arguments: the car side leaves the lap in this global entry and the hook
    // reads it there. The hook finds the player by the address of the configuration, so it has to
    // be the one inside Ann's own node.
    _GameCarBase.entry = {&ann->CarConfig, 0, 41000, 1, 3};
    Game_AddRecordEntry();
    // Faster than Ann's lap and than the first medal time, so if it were filed for her by mistake,
    // the time and medal checks below would both fail.
    _GameCarBase.entry = {nullptr, 0, 39000, 1, 3};
    Game_AddRecordEntry();   // no player of the game: nothing
    Game_ResetCarHooks();
    _GameReference = kept;
    const T_RECORD_ENTRY *lap = Game_FindBestLapEntry("TestRing", nullptr, "Ann");
    ASSERT_NE(lap, nullptr);
    EXPECT_EQ(lap->desc.racetime, 41000u);
    EXPECT_EQ(lap->desc.laps, 1);
    EXPECT_EQ(lap->desc.rankclass, 1);
    EXPECT_EQ(lap->desc.lapmedal, 1) << "silver";
    EXPECT_EQ(lap->flags, RECORD_NEW);
    EXPECT_EQ(Entries(), 1u);
    EXPECT_EQ(CountLogged("Game_FileRecordEntry"), 1u);
}

}  // namespace recordstest
