// The game system's start and end on the program's road: the game opened through the
// application module on the generated root with a session folder of its own, closed by its
// window's close request. Its start-up and shut-down lines in order, both tool set-ups, the
// player "Default", two starts in one process leaving no hook behind, the configuration
// backup as a table of bad blocks; the pause, the key hook and the code word as tables; the
// splash screens on the hand-driven clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "car/carobject.h"
#include "car/gameservices.h"
#include "exec/byteorder.h"
#include "exec/rfile.h"
#include "exec/tests/testing.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/system/system.h"
#include "game/tasks/tasks.h"
#include "game/tests/game_fixture.h"
#include "platform/clock.h"
#include "session/session.h"

namespace systemtest {

namespace fs = std::filesystem;
using gametest::GameAppTest;

// Counts the keys that reached the hook installed before the game's own. SetUp zeroes it for each
// test and KeysAsATable again before each key, so there it reads 0 or 1.
uint32_t gPassedOn = 0;
// Returns 0, the same result the game's hook gives for a key it drops. In KeysAsATable 'q' with
// the rule clear and 'x' both yield 0, and only gPassedOn tells them apart.
uint32_t RecordingHook(T_KEY_MSG *)
{
    gPassedOn++;
    return 0;
}

// Fixture that puts a session folder of its own and a recording key hook in place before a test
// opens the game. Tests may leave the game open, since TearDown closes it. Those that close it
// themselves have CloseGame called a second time.
class SystemStart : public GameAppTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be looked for here before anything more is set up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder = exectest::UniqueTempFolder("game-system");
        // Has to be set before OpenGame, because the configuration and best-times files the tests
        // look for are expected in this folder. TearDown frees the string.
        AllocString((exectest::Sys(folder) + "\\").c_str(), &_SessionBase.sessionfolder);
        SetToolSetupPathHook(MakeSessionConfigPath);
        gPassedOn = 0;
        // Installed before the game opens, so that the game finds it as the previous hook, passes
        // keys on to it and puts it back at the end.
        SetGlobalKeyHook(RecordingHook);
    }
    // The game is closed first, while the session folder and the path hook still stand, because
    // closing saves the configuration there. Closing also restores the previous key hook, so
    // clearing that hook any earlier would leave RecordingHook installed after the test.
    void TearDown() override
    {
        CloseGame();
        SetGlobalKeyHook(nullptr);
        SetToolSetupPathHook(nullptr);
        FreeString(&_SessionBase.sessionfolder);
        exectest::RemoveTempFolder(folder);
        GameAppTest::TearDown();
    }
    // The logged lines that are one of `names`, in their order.
    std::vector<std::string> LoggedOf(const std::vector<std::string> &names) const
    {
        std::vector<std::string> out;
        for (const std::string &line : log) {
            // Whole lines are compared, so a line that merely contains a name is not counted.
            // Repeats are kept, which makes a step logged twice fail the comparison with the
            // expected list.
            if (std::find(names.begin(), names.end(), line) != names.end()) {
                out.push_back(line);
            }
        }
        return out;
    }
    // The null checks let this be asked after the game has closed, when the answer should simply
    // be false.
    static bool OnDisplayList(const char *name)
    {
        t_List *list = _IntBase.displaylist;
        return list != nullptr && list->head != nullptr && FindNode(list->head, name) != nullptr;
    }
    // Stops at the list's end node, the one with no successor. The names are sorted so that two
    // tables compare equal whatever order their elements were added in, while a duplicate still
    // shows as a difference.
    static std::vector<std::string> AccessOf(T_PLAYER *player)
    {
        std::vector<std::string> items;
        for (t_Node *n = player->Access.elements.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            items.emplace_back(n->name);
        }
        std::sort(items.begin(), items.end());
        return items;
    }
    // Calls the game's hook directly instead of posting a message, so the result is the hook's own
    // return value. QUAL_CHAR marks a typed character; without it the code stands for a key such
    // as an arrow.
    static uint32_t Key(uint16_t code, bool character)
    {
        T_KEY_MSG key{code, uint16_t(QUAL_KEYBOARD | QUAL_PRESSED | (character ? QUAL_CHAR : 0))};
        return Game_GameKeyHook(&key);
    }
    static void Type(const char *text)
    {
        // The cast to uint8_t keeps a character above 127 from being sign-extended into the 16-bit
        // key code. Only presses are sent, no releases.
        for (const char *c = text; *c != 0; c++) {
            Key(uint8_t(*c), true);
        }
    }
    fs::path Config() const { return folder / "AppZVXConfig.icfg"; }
    fs::path Backup() const { return folder / "AppZVXConfig.bak"; }
    fs::path folder;
};

// The steps of a first start in an empty folder; a start that finds a saved player does not log
// Game_CreateNewLocalPlayer. The space at the end of "Opening Game text " belongs to the logged
// line, and LoggedOf would miss the line without it.
const std::vector<std::string> kStartSteps = {
    "Opening Best Times config file", "Opening Game config file", "Opening Game text ", "Creating game resources",
    "Creating Device mapper", "AddReplayResourceHandler", "InitVehiculeSkinResource", "OpenGameScript",
    "Game_OpenControllerScript", "RestorePlayersFromConfig", "CreateAllVehiculeSkins", "DownloadUserProfiles",
    "Game_CreateNewLocalPlayer", "Game_DoSplashScreen", "RestoreRecordsFromConfig", "Game_InitSoundSystem",
    "InstallEventsDescription", "InitLevel", "Game_DoIntroSeq", "Game_SetAllVolumes"};
const std::vector<std::string> kEndStages = {
    "Killing game sounds", "Terminating Children", "Stopping devices", "Saving new configs and best times",
    "Closing session application", "Removing base hooks", "Emptying game lists", "Deleting game resource handlers",
    "Freeing text resources", "Removing network", "Game has terminated successfully"};

// A first start in an empty session folder, its end, a second start from what it saved; no
// hook the game filled is left once it has ended.
TEST_F(SystemStart, FirstStartThenASecondFromWhatItSaved)
{
    ASSERT_NE(OpenGame(), nullptr);
    EXPECT_EQ(LoggedOf(kStartSteps), kStartSteps) << "every step's line, in order";
    T_PLAYER *player = Game_GetActivePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->Name.text, "Default");
    EXPECT_EQ(_GameBase.activeplayers[0], player) << "slot 0";
    EXPECT_EQ(CountListEntries(&_GameBase.players), 1u);
    ASSERT_NE(_GameBase.bestsetup, nullptr);
    ASSERT_EQ(_GameBase.bestsetup->configsize, GAME_BEST_TIMES_SIZE) << "a new best-times block: no records";
    // The block carries its version as a 16-bit little-endian value at byte 6 and its size as a
    // 32-bit one at byte 8. With no records the stored size equals the whole block.
    EXPECT_EQ(Le16(static_cast<uint8_t *>(_GameBase.bestsetup->config) + 6), GAME_BEST_TIMES_VERSION);
    EXPECT_EQ(Le32(static_cast<uint8_t *>(_GameBase.bestsetup->config) + 8), GAME_BEST_TIMES_SIZE);
    EXPECT_TRUE(OnDisplayList("Game Display"));
    EXPECT_TRUE(OnDisplayList("GameAnimation"));
    EXPECT_EQ(GetGlobalKeyHook(), Game_GameKeyHook);
    EXPECT_EQ(_GameBase.OtherGameWindow->UserAreaColour, 0xFF1E1E1Eu);
    // Masking and comparing with the same value requires all four of these bits to be set and
    // leaves the other flags free.
    EXPECT_EQ(_GameBase.OtherGameWindow->flags & 0x50006u, 0x50006u);
    EXPECT_STREQ(_GameBase.windownames[3].text, "Game Window 3");
    // A race time of the local player (his records file) and one of a player with no profile
    // here (the game's records file).
    EXPECT_EQ(Game_FindBestRecord(nullptr, nullptr, nullptr, 0, 0, 0, 0, RECORD_TIMES), nullptr) << "no records yet";
    T_RACE_DESC desc{};
    desc.racetime = 65432;
    desc.laps = 3;
    T_BEST_TIME mine{"TestRing", "Default", "TestCar", nullptr, desc};
    ASSERT_NE(Game_AddRaceRecord(&mine), nullptr);
    desc.racetime = 71000;
    T_BEST_TIME other{"TestRing", "Ann", "TestCar", nullptr, desc};
    ASSERT_NE(Game_AddRaceRecord(&other), nullptr);

    // Cleared so that the comparison below sees only what the closing logs.
    log.clear();
    CloseGame();
    EXPECT_EQ(LoggedOf(kEndStages), kEndStages) << "every stage's line, in order";
    EXPECT_TRUE(fs::exists(Config()));
    EXPECT_TRUE(fs::exists(folder / "AppZVXRecords.icfg.crf")) << "the best-times set-up saved, enciphered";
    EXPECT_FALSE(fs::exists(Backup())) << "nothing was replaced";
    EXPECT_EQ(GetGlobalKeyHook(), RecordingHook) << "the previous hook back";
    EXPECT_FALSE(OnDisplayList("Game Display"));
    EXPECT_FALSE(OnDisplayList("GameAnimation"));
    // The test asks only that the pointer no longer leads to the game's function, not what it
    // holds instead.
    EXPECT_NE(_GameCarHooks.controlpass.load(), Game_RunControlPass) << "the car no longer reaches the game";
    EXPECT_EQ(_GameBase.maintask, nullptr);
    EXPECT_EQ(Game_GetFlags() & GAME_RUNNING, 0u);

    log.clear();
    Game_ClearStandIns();
    ASSERT_NE(OpenGame(), nullptr);
    EXPECT_EQ(CountLogged("Game_CreateNewLocalPlayer"), 0u) << "the saved player comes back";
    ASSERT_NE(Game_GetActivePlayer(), nullptr);
    EXPECT_STREQ(Game_GetActivePlayer()->Name.text, "Default");
    EXPECT_EQ(CountListEntries(&_GameBase.players), 1u);
    ASSERT_NE(_GameBase.bestsetup, nullptr);
    EXPECT_EQ(Le16(static_cast<uint8_t *>(_GameBase.bestsetup->config) + 6), GAME_BEST_TIMES_VERSION)
        << "the saved best-times block is read (its records restored)";
    // The two times take different ways to disk, the player's own records file and the game's, so
    // each is looked up by name. The values are those added before the close, 65432 and 71000.
    for (const auto &[player, time] : {std::pair<const char *, uint32_t>{"Default", 65432}, {"Ann", 71000}}) {
        SCOPED_TRACE(player);
        const T_RECORD_ENTRY *kept = Game_FindBestRecord("TestRing", "TestCar", player, 0, 0, 0, 0, RECORD_TIMES);
        ASSERT_NE(kept, nullptr) << "restored";
        EXPECT_EQ(kept->desc.racetime, time);
    }
    CloseGame();
    // Checked after the second run too: had the first run left its own hook behind, the second
    // would have saved and restored that one instead.
    EXPECT_EQ(GetGlobalKeyHook(), RecordingHook);
}

// A configuration the start-up cannot use is replaced by the defaults of 1.12, but first kept
// beside it byte for byte.
TEST_F(SystemStart, AnUnusableConfigurationIsKeptBeforeItIsReplaced)
{
    // One clean start and end produces a valid file, whose bytes are the raw material for the
    // damaged versions below.
    ASSERT_NE(OpenGame(), nullptr);
    CloseGame();
    const std::vector<uint8_t> saved = exectest::ReadBytes(Config());
    // Strictly greater, because the players row damages bytes that lie after the fixed
    // configuration part, so the block has to extend beyond GAME_CONFIG_SIZE.
    ASSERT_GT(saved.size(), RESOURCE_HEADER_SIZE + 8 + GAME_CONFIG_SIZE);
    // After the resource header come two 32-bit little-endian words, the second being the block's
    // length, and then the block itself. Every offset of RESOURCE_HEADER_SIZE + 8 in this test
    // rests on that layout.
    const uint32_t blocksize = Le32(&saved[RESOURCE_HEADER_SIZE + 4]);
    const std::vector<uint8_t> block(saved.begin() + RESOURCE_HEADER_SIZE + 8,
                                     saved.begin() + RESOURCE_HEADER_SIZE + 8 + blocksize);
    // The wholefile flag matters only where a backup is expected. It chooses whether the backup is
    // compared with the complete file or with the block cut out of it.
    struct Case {
        const char *why;
        std::function<std::vector<uint8_t>()> file;   // written as the configuration
        bool backup;                                  // a backup is expected
        bool wholefile;                               // of the file itself, not of its block
        bool newplayer;                               // "Default" is made again
    };
    // Wraps a block in the saved header and writes a length that matches it, so the container
    // stays consistent and only the block is at fault. A block of 100 bytes, for instance, gets
    // the length 100 and a file of RESOURCE_HEADER_SIZE + 108 bytes.
    const auto withblock = [&](std::vector<uint8_t> b) {
        std::vector<uint8_t> f(saved.begin(), saved.begin() + RESOURCE_HEADER_SIZE);
        f.resize(RESOURCE_HEADER_SIZE + 8);
        PutLe32(&f[RESOURCE_HEADER_SIZE], 0);
        PutLe32(&f[RESOURCE_HEADER_SIZE + 4], uint32_t(b.size()));
        f.insert(f.end(), b.begin(), b.end());
        return f;
    };
    const Case cases[] = {
        {"1.12 as saved: nothing is kept", [&] { return saved; }, false, false, false},
        {"1.11 is replaced by 1.12 defaults", [&] {
             std::vector<uint8_t> b = block;
             // Byte 6 of the block holds the minor version, the same place that is read back as 12
             // at the end of each row.
             PutLe16(&b[6], 11);
             return withblock(b);
         }, true, false, true},
        {"a block shorter than a configuration: its reader refuses the file, which is kept", [&] {
             return withblock(std::vector<uint8_t>(block.begin(), block.begin() + 100));
         }, true, true, true},
        {"a players record the reader refuses", [&] {
             std::vector<uint8_t> b = block;
             // Lands 4 bytes past the fixed configuration part, which stays intact with its
             // version 1.12. The row thus shows that bad player data alone is enough to have the
             // block set aside and "Default" made again.
             PutLe32(&b[GAME_CONFIG_SIZE + 4], 0xFFFFFFF0u);
             return withblock(b);
         }, true, false, true},
        {"a file the set-up reader refuses", [] {
             // Twelve bytes of plain text with no header or block to cut out, so the backup can
             // only be the file as a whole.
             return std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 's', 'e', 't', '-', 'u', 'p'};
         }, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // A backup left by the row before would satisfy the check below, so it is removed; one
        // found afterwards comes from this start.
        fs::remove(Backup());
        const std::vector<uint8_t> file = c.file();
        exectest::Write(Config(), std::string(file.begin(), file.end()));
        log.clear();
        ASSERT_NE(OpenGame(), nullptr);
        ASSERT_NE(_GameBase.config, nullptr);
        EXPECT_EQ(_GameBase.config->major, 1u);
        EXPECT_EQ(_GameBase.config->minor, 12u);
        EXPECT_EQ(CountLogged("Game_CreateNewLocalPlayer"), c.newplayer ? 1u : 0u);
        ASSERT_EQ(fs::exists(Backup()), c.backup);
        if (c.backup) {
            const std::vector<uint8_t> kept = exectest::ReadBytes(Backup());
            if (c.wholefile) {
                EXPECT_EQ(kept, file) << "the refused file, byte for byte";
            } else {
                // The length is taken from the file that was written, not from the backup, so a
                // backup that is cut short or too long fails the comparison.
                const uint32_t size = Le32(&file[RESOURCE_HEADER_SIZE + 4]);
                EXPECT_EQ(kept, std::vector<uint8_t>(file.begin() + RESOURCE_HEADER_SIZE + 8,
                                                     file.begin() + RESOURCE_HEADER_SIZE + 8 + size))
                    << "the old block, byte for byte";
            }
            // The log has one wording for a kept block and another for a kept file; either will do
            // here, since the bytes have already been compared.
            EXPECT_GE(CountLogged("the old block kept") + CountLogged("cannot be read; it is kept"), 1u);
        }
        CloseGame();
        // What the start-up saved is the next row's start, made afresh.
        const std::vector<uint8_t> again = exectest::ReadBytes(Config());
        EXPECT_EQ(Le16(&again[RESOURCE_HEADER_SIZE + 8 + 6]), 12u) << "1.12 is saved";
    }
}

TEST_F(SystemStart, KillWithoutAnAnimationHandlerGoesOn)
{
    ASSERT_NE(OpenGame(), nullptr);
    ASSERT_NE(_GameBase.animationhandler, nullptr);
    DelHandler(_GameBase.animationhandler);
    // The pointer is cleared along with the deletion, so the shut-down meets a null handler and
    // not one that points at freed memory.
    _GameBase.animationhandler = nullptr;
    log.clear();
    CloseGame();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(LoggedOf(kEndStages), kEndStages);
    std::string lastgame;
    for (const std::string &line : log) {
        if (std::find(kEndStages.begin(), kEndStages.end(), line) != kEndStages.end()) {
            // Overwritten at each match, so it ends as the last stage line in the log, whatever
            // other lines follow it.
            lastgame = line;
        }
    }
    EXPECT_EQ(lastgame, "Game has terminated successfully");
}

TEST_F(SystemStart, PauseAsATable)
{
    t_Window *game = OpenGame();
    ASSERT_NE(game, nullptr);
    // The rows share one game and run in order, each starting from the pause state the last one
    // left. The first mode 0 pauses, so the second resumes, and mode 7 then finds the race
    // running. Reordering the rows changes the expected results.
    struct Row {
        bool race;
        uint8_t mode;
        uint8_t result;
        bool paused;     // afterwards
        bool live;       // GAME_CONTROLS_LIVE afterwards
        const char *why;
    };
    const Row rows[] = {
        {false, 0, 0, false, true, "outside a race: 0 and no flag changes"},
        {true, 0, 1, true, false, "a toggle pauses: controls off"},
        {true, 0, 0, false, true, "a second toggle resumes: controls live"},
        {true, 7, 0, false, true, "mode 7 does nothing"},
        {true, 1, 1, true, false, "1 pauses"},
        {true, 1, 1, true, false, "1 again stays paused"},
        {true, 2, 0, false, true, "2 resumes"},
    };
    // A car of the race whose driver holds the throttle, the brake, the wheel and the clutch.
    cCar car("Bare", nullptr);
    _InGameBase.racers[0].car = &car;
    _InGameBase.cars = 1;
    // The first row expects the controls live with no flag changed, so the flag has to be set
    // before the loop.
    Game_SetFlags(GAME_CONTROLS_LIVE);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        if (row.race) {
            Game_SetFlags(GAME_IN_RACE);
        } else {
            Game_ClearFlags(GAME_IN_RACE);
        }
        // Set to non-zero values again for every row, so zeros can only come from this row's call.
        // The row that pauses twice therefore also shows that the second pause zeroes them again.
        car.input.accelerator = 200;
        car.input.brake = 100;
        car.input.steering = -50;
        car.input.clutch = 30;
        // Taken after the race flag is set for the row, so the comparison covers every flag and
        // not only the two checked by name.
        const uint32_t before = Game_GetFlags();
        // An in-race menu page over the race: a resume closes it.
        t_Window *menu = MakeWindow("InRaceMenu", game);
        _GameBase.inracemenu = menu;
        messages.clear();
        EXPECT_EQ(Game_SetPause(row.mode), row.result);
        if (!row.race || row.mode > 2) {
            EXPECT_EQ(Game_GetFlags(), before);
        }
        EXPECT_EQ((Game_GetFlags() & GAME_PAUSED) != 0, row.paused);
        EXPECT_EQ((Game_GetFlags() & GAME_CONTROLS_LIVE) != 0, row.live);
        const bool paused = row.race && row.mode <= 2 && row.paused;
        EXPECT_EQ(car.input.accelerator == 0 && car.input.brake == 0 && car.input.steering == 0 &&
                      car.input.clutch == 0,
                  paused)
            << "a pause zeroes the four control values; a resume leaves them to the driver";
        // Not simply the opposite of paused: outside a race and for mode 7 both are false, and
        // then the controls keep their values and the menu page stays open.
        const bool resumed = row.race && row.mode <= 2 && !row.paused;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), apptest::Message{"InRaceMenu", 0, ACT_TERMINATE}),
                  resumed ? 1 : 0);
        EXPECT_EQ(_GameBase.inracemenu == nullptr, resumed);
        // Only a resume has the game let go of the page. In the other rows the test removes it, so
        // that the next row's "InRaceMenu" is the only one.
        if (!resumed) {
            _GameBase.inracemenu = nullptr;
            RemoveWindow(menu);
        }
    }
    Game_ClearFlags(GAME_IN_RACE | GAME_PAUSED);
    // The car lives on this function's stack, while the game stays open until TearDown, so the
    // racer must stop pointing at it before the test returns.
    _InGameBase.racers[0].car = nullptr;
    _InGameBase.cars = 0;
}

TEST_F(SystemStart, KeysAsATable)
{
    t_Window *game = OpenGame();
    ASSERT_NE(game, nullptr);
    struct Row {
        bool race;
        uint16_t code;
        bool character;
        uint8_t quitrule;     // rules byte 6
        uint16_t gamemode;
        uint32_t result;
        bool passedon;
        bool quits;           // the quit request served: the game window's children asked to close
        const char *why;
    };
    // A result of 1 means the key was taken. A 0 covers two outcomes, dropped or handed to the
    // previous hook, and the passedon column separates them.
    const Row rows[] = {
        {true, 'q', true, 0, 0, 0, false, false, "q with the rule clear: not taken and not passed on"},
        {true, 'Q', true, 1, 0, 1, false, true, "Q with the rule set: taken and served at once"},
        {true, KEYCODE_RIGHT, false, 0, 0, 0, false, false, "an arrow outside mode 11: neither"},
        {true, KEYCODE_LEFT, false, 0, 11, 1, false, false, "an arrow in mode 11 switches the camera"},
        {true, 'x', true, 0, 0, 0, true, false, "any other key goes to the previous hook"},
        {false, 'q', true, 1, 0, 0, true, false, "outside a race q is typed, and passed on"},
        {false, KEYCODE_ENTER, false, 0, 0, 0, true, false, "outside a race Enter goes on"},
        {false, KEYCODE_RIGHT, false, 0, 0, 0, false, false, "an arrow outside a race clears the code"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // The quit request is cleared with the race flag, so that one row's request cannot show up
        // in the next.
        Game_ClearFlags(GAME_IN_RACE | GAME_REQUEST_QUIT);
        if (row.race) {
            Game_SetFlags(GAME_IN_RACE);
        }
        _GameBase.rules.bytes[6] = row.quitrule;
        _GameBase.GameMode = row.gamemode;
        // A child of the game window that serves as a probe: a quit that is served shows as one
        // ACT_TERMINATE message to it.
        t_Window *view = MakeWindow("RaceView", game);
        messages.clear();
        gPassedOn = 0;
        EXPECT_EQ(Key(row.code, row.character), row.result);
        EXPECT_EQ(gPassedOn, row.passedon ? 1u : 0u);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), apptest::Message{"RaceView", 0, ACT_TERMINATE}),
                  row.quits ? 1 : 0);
        EXPECT_EQ(Game_GetFlags() & GAME_REQUEST_QUIT, 0u) << "a request is never left waiting";
        RemoveWindow(view);
    }
    Game_ClearFlags(GAME_IN_RACE);
    _GameBase.GameMode = 0;
}

// The code word: nothing during a race, nothing once the buffer is full until an arrow
// clears it, and typed twice the access table is what it was.
TEST_F(SystemStart, TheCodeWordTogglesAndGivesBackWhatWasEarned)
{
    ASSERT_NE(OpenGame(), nullptr);
    T_PLAYER *player = Game_GetActivePlayer();
    ASSERT_NE(player, nullptr);
    const std::vector<std::string> before = AccessOf(player);
    ASSERT_FALSE(before.empty());

    Game_SetFlags(GAME_IN_RACE);
    Type("tork lavi");
    Game_ClearFlags(GAME_IN_RACE);
    EXPECT_EQ(_GameBase.typedcount, 0u) << "nothing is typed during a race";
    EXPECT_EQ(AccessOf(player), before);

    // Eighteen letters, a to r, fill the buffer exactly. The nine characters of the code word
    // typed next must neither be stored nor matched.
    Type("abcdefghijklmnopqr");
    EXPECT_EQ(_GameBase.typedcount, GAME_TYPED_CODE);
    Type("TORK LAVI");
    EXPECT_EQ(_GameBase.typedcount, GAME_TYPED_CODE) << "the 19th and later characters are ignored";
    EXPECT_STREQ(_GameBase.typedcode, "abcdefghijklmnopqr");
    EXPECT_EQ(AccessOf(player), before);
    Key(KEYCODE_LEFT, false);
    EXPECT_EQ(_GameBase.typedcount, 0u) << "an arrow clears the buffer";

    // Mixed case has to match as well. The count falling back to 0 shows the match, since nine
    // unmatched characters would have left it at 9.
    Type("Tork Lavi");
    EXPECT_EQ(_GameBase.typedcount, 0u) << "the word, once matched, can be typed again";
    Type("TORK LAVI");
    EXPECT_EQ(AccessOf(player), before) << "typed twice: the table as it was";

    // A player who earned every element keeps them when he types the word.
    for (t_Node *n = _GameBase.elements.head; n->succ != nullptr; n = n->succ) {
        Game_AddPlayerAccess(player, n->name);
    }
    // Every element is in the table already, so typing the word once must neither add a second
    // copy nor take one away; AccessOf would show either.
    const std::vector<std::string> earned = AccessOf(player);
    Type("TORK LAVI");
    EXPECT_EQ(AccessOf(player), earned);
}

// Three images on the hand-driven clock (a display pass is 20 ms): 2, 2 and 4 s, the missing
// one skipped; a key during the second ends the sequence.
TEST_F(SystemStart, SplashScreensOnTheHandClock)
{
    ASSERT_NE(OpenGame(), nullptr);
    ASSERT_NE(_IntBase.displaylist, nullptr);
    ASSERT_TRUE(platform::IsManualClock()) << "the window harness drives the clock by hand";
    // Gives the hand-driven clock its motion: every run of this handler adds 20 * 1000000 ns,
    // which is 20 ms. It has to be on the display list before the splash sequence starts.
    t_Handler *frame = NewHandler(_IntBase.displaylist, nullptr,
                                  [](t_Handler *) { platform::AdvanceManualClock(20 * 1000000LL); }, "Frame", -30000,
                                  sizeof(t_Handler), 0);
    ASSERT_NE(frame, nullptr);
    t_List images;
    InitList(&images, "Splash Screens", Game_FreeNameNode, 0);
    for (const char *name : {"Splash1.jpg", "Missing.jpg", "End1.jpg", "MainBack_1.jpg"}) {
        auto *node = reinterpret_cast<T_GAME_NAME_NODE *>(NewTail(&images, sizeof(T_GAME_NAME_NODE), nullptr));
        node->node.name = AllocString(name, &node->text);
    }
    // Static because the pause function below is a lambda without captures and can reach only
    // variables of static duration. They outlive a pass of the loop, so each pass resets them.
    static std::map<std::string, uint32_t> shown;   // ms of the showing loop per image
    static std::string keyat;                       // the image during which a key comes, at 1 s
    for (const char *at : {"", "End1.jpg"}) {
        SCOPED_TRACE(at);
        shown.clear();
        keyat = at;
        log.clear();
        // Stands in for the wait between passes: it adds the time to the image now on show,
        // without really waiting.
        Game_SetSplashPause([](uint32_t ms) {
            t_Window *splash = IFindWindow("Splash");
            const std::string name = splash != nullptr && splash->bitmap != nullptr
                                         ? std::string(splash->bitmap->resource.node.name)
                                         : std::string("?");
            shown[name] += ms;
            // The bitmap's name has no extension, so "End1" is compared with the first four
            // characters of "End1.jpg". Testing for exactly 1000 ms posts the key once, not on
            // every later pass.
            if (name == keyat.substr(0, name.size()) && !keyat.empty() && shown[name] == 1000) {
                PostKeyMessage(KEYCODE_ESCAPE, QUAL_KEYBOARD | QUAL_PRESSED);
            }
        });
        Game_DoSplashScreen(&images, 0);
        EXPECT_EQ(IFindWindow("Splash"), nullptr) << "every splash window went";
        // Expected in both passes, because the missing image comes before End1 in the list and is
        // reached even when the key ends the sequence early.
        EXPECT_EQ(CountLogged("Game_DoSplashScreen: can't open Missing.jpg"), 1u);
        if (keyat.empty()) {
            EXPECT_EQ(shown, (std::map<std::string, uint32_t>{{"Splash1", 2000}, {"End1", 2000}, {"MainBack_1", 4000}}));
        } else {
            // End1 stops at the 1000 ms where the key came, and MainBack_1 has no entry at all, so
            // the key ends the whole sequence and not just the current image.
            EXPECT_EQ(shown, (std::map<std::string, uint32_t>{{"Splash1", 2000}, {"End1", 1000}}));
            EXPECT_FALSE(IsKeyMessageWaiting()) << "the key that ended it is taken with it";
        }
        EXPECT_EQ(_IntBase.screens[_IntBase.currentscreen].desktopstate & 0x2u, 0u);
    }
    Game_SetSplashPause(nullptr);
    EmptyList(&images, sizeof(T_GAME_NAME_NODE));
    // The handler is on the shared display list and would go on advancing the clock during the
    // shut-down that follows.
    DelHandler(frame);
}

TEST_F(SystemStart, TheDisplayRefreshMakesTheRememberedGadgetCurrent)
{
    t_Window *game = OpenGame();
    ASSERT_NE(game, nullptr);
    Game_ClearStandIns();
    Game_DisplayRefresh(nullptr);
    EXPECT_EQ(Game_CountStandIn("Game_SetCurrentGadgetByRow"), 0u) << "nothing asked";
    _GameBase.TopMenuWindow = game;
    _GameBase.CurrentMenuWindow = game;
    Game_SetFlags(GAME_REQUEST_GADGET);
    // The same call as before, now with a request flag and both menu windows set. It must act once
    // and clear the flag, or every later refresh would set the gadget again.
    Game_DisplayRefresh(nullptr);
    EXPECT_EQ(Game_CountStandIn("Game_SetCurrentGadgetByRow"), 1u);
    EXPECT_EQ(Game_GetFlags() & GAME_REQUEST_GADGET, 0u);
    // Both point at the game window, which TearDown is about to close.
    _GameBase.TopMenuWindow = nullptr;
    _GameBase.CurrentMenuWindow = nullptr;
}

}  // namespace systemtest
