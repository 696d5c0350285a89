// The online service protocol and the online account: requests and replies as tables with
// their exact bytes, the result texts, the account's operations against the loopback test
// service (checked by the requests it saw), the status line on the display step, and the
// sealed token.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exec/memory.h"
#include "exec/tests/testing.h"
#include "exec/time.h"
#include "game/online/account.h"
#include "game/online/frontend.h"
#include "game/online/serviceclient.h"
#include "game/online/token.h"
#include "game/players/players.h"
#include "game/players/profile.h"
#include "game/records/records.h"
#include "game/tests/game_fixture.h"
#include "online/tests/account_store.h"
#include "online/tests/loopback_service.h"

namespace onlinegame {

namespace fs = std::filesystem;
using onlinetest::AccountStore;
using onlinetest::StoredProfile;
using onlinetest::TestCertificates;

// The user and token that both sides share: SetUp builds the test service with them and Attach
// puts the same pair into the client, so a log-in succeeds unless a test scripts another reply.
// The token's 40 characters stay under the 63 that the token store accepts.
constexpr const char *kUser = "racer";
constexpr const char *kToken = "0123456789abcdef0123456789abcdef01234567";
// The order of WORLDS matters. TestRing is entry 0 and Loop entry 1 of category 2, and the ranking
// test expects Loop's figures at index 1.
constexpr const char *kScript =
    "[Game Resources]\nCATEGORY 2\nVEHICULES TestCar\nWORLDS TestRing Loop\nGAMEMODES RACE DUEL\n";

// ---- the pure pieces -----------------------------------------------------------------------

TEST(OnlineProtocol, RequestsAsOneTable)
{
    struct Case {
        const char *why;
        const char *command;
        // Entries a row leaves out are null, which means an absent field. That differs from "",
        // which is present and still gets its bar: {"u", "1.0", ""} ends in two bars.
        const char *fields[4];
        bool built;
        const char *bytes;
    };
    const Case cases[] = {
        {"no present field", "DOWNLOAD_WRECORDS", {}, true, "DOWNLOAD_WRECORDS|"},
        {"the directory's request", "GET_ADDRESS", {"GAME"}, true, "GET_ADDRESS|GAME|"},
        {"field 2 absent, 3 present: 3 right after 1", "RENAME_PROFILE", {"a", nullptr, "c"}, true,
         "RENAME_PROFILE|a|c|"},
        {"four fields", "SCORE_RANKING", {"p", "TestRing", "1", "0"}, true, "SCORE_RANKING|p|TestRing|1|0|"},
        {"an empty field is present", "CONNECT", {"u", "1.0", ""}, true, "CONNECT|u|1.0||"},
        {"a bar in a field", "DELETE_PROFILE", {"a|b", "u", "t"}, false, ""},
        {"a line end in a field", "CONNECT", {"u", "1.0", "t\r\nX"}, false, ""},
        {"a line feed alone", "CONNECT", {"u\n", "1.0", "t"}, false, ""},
        {"a leading >", "UPLOAD_PROFILE", {">x", "u", "t"}, false, ""},
        {"> inside a field is harmless", "UPLOAD_PROFILE", {"a>b", "u", "t"}, true, "UPLOAD_PROFILE|a>b|u|t|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Starting from "old" shows that a refused request also empties the output, since the
        // refused rows expect "" there.
        std::string out = "old";
        EXPECT_EQ(BuildServiceRequest(out, c.command, c.fields[0], c.fields[1], c.fields[2], c.fields[3]), c.built);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(OnlineProtocol, RepliesAsOneTable)
{
    struct Status {
        // A std::string carries its length, so a reply can consist of a single zero byte and still
        // differ from an empty one.
        std::string reply;
        int32_t status;
        const char *why;
    };
    // The status is the first byte read as a signed 8-bit number: 0xC9 is 201, and 201 - 256 gives
    // -55. A text reply therefore yields its first character's code, 51 for "3", and only an empty
    // reply needs a result of its own.
    const Status statuses[] = {
        {"\x80", -128, "0x80 first: negative"},
        {"\xFF", -1, "0xFF first: negative"},
        {"\xC9rest", -55, "a code and bytes after it"},
        {"3|A|B|", '3', "a text reply starting with a digit: positive"},
        {std::string(1, '\0'), 0, "a status of 0"},
        {"", ONLINE_NOT_RECEIVED, "nothing at all"},
    };
    for (const Status &s : statuses) {
        SCOPED_TRACE(s.why);
        EXPECT_EQ(ReadServiceStatus(reinterpret_cast<const uint8_t *>(s.reply.data()), uint32_t(s.reply.size())),
                  s.status);
    }
    // The length 8 is spelled out because the literal holds a zero byte; built from the pointer
    // alone, the string would already stop at "12|x" and the check would prove nothing.
    const std::string zero("12|x\0|y|", 8);
    EXPECT_EQ(ReadServiceText(reinterpret_cast<const uint8_t *>(zero.data()), uint32_t(zero.size())), "12|x")
        << "text ends at the first zero byte";

    struct Split {
        const char *rest;
        // 1 when a bar was found and the field cut off, 0 when there was none. With 0 the field
        // comes back empty and the rest keeps its text, so a caller can tell "|x|" (an empty
        // field) from "no bar" (no field).
        uint32_t taken;
        const char *field, *left;
    };
    const Split splits[] = {
        {"3|A|B|C|", 1, "3", "A|B|C|"},
        {"A|", 1, "A", ""},
        {"|x|", 1, "", "x|"},
        {"no bar", 0, "", "no bar"},
        {"", 0, "", ""},
    };
    for (const Split &s : splits) {
        SCOPED_TRACE(s.rest);
        // The old text must vanish even when no bar is found, so a caller never goes on with the
        // field of an earlier split.
        std::string field = "old", rest = s.rest;
        EXPECT_EQ(SplitServiceField(field, rest), s.taken);
        EXPECT_EQ(field, s.field);
        EXPECT_EQ(rest, s.left);
    }
    struct Number {
        const char *text;
        int32_t value;
    };
    // Leading spaces and a sign are accepted, reading stops at the first character that is no
    // digit, and text without digits gives 0. Values beyond 32 bits stop at the nearest limit
    // instead of wrapping round.
    const Number numbers[] = {{"42", 42}, {"  -7x", -7}, {"+5", 5}, {"abc", 0}, {"", 0},
                              {"99999999999999", INT32_MAX}, {"-99999999999999", INT32_MIN}};
    for (const Number &n : numbers) {
        EXPECT_EQ(ReadServiceNumber(n.text), n.value) << n.text;
    }
    // Recognisable starting values: "5|" carries one field, so the call reports 1, overwrites the
    // first number and must leave 22 in the second.
    int32_t first = 11, second = 22;
    EXPECT_EQ(ReadServiceNumbers("5|", &first, &second), 1u);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 22) << "a missing field keeps its value";
}

TEST(OnlineProtocol, ResultTexts)
{
    // The order is the text order, not the numeric one: a code's position added to 357 is its text
    // id. So -61 at position 4 gives 361, -58 at position 5 gives 362 and 1 at position 22 gives
    // 379, numbers that later tests compare with the status line.
    const int32_t codes[24] = {-64, -62, -63, -60, -61, -58, -59, -57, -56, 5,  -55, -54,
                               -52, -51, -50, -49, -47, -53, -48, 2,   3,   4,   1,   6};
    for (uint32_t i = 0; i < 24; i++) {
        EXPECT_EQ(GetOnlineResultTextId(codes[i]), 357 + i) << codes[i];
    }
    // 7 and -65 lie just outside the table's highest and lowest codes, and 0 and -1 fall in its
    // gap. The answer 0 stands for "no text".
    for (const int32_t other : {0, -1, 7, -65, -128, 127}) {
        EXPECT_EQ(GetOnlineResultTextId(other), 0u) << "a code not among the 24: " << other;
    }
}

// ---- against the test service ------------------------------------------------------------------

class OnlineAccountTest : public gametest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        // A fatal failure or a skip inside the base set-up only returns from that function, so it
        // has to be asked for here before anything is built on it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OpenGameFolder("game-online", kScript);
        InitList(&_GameBase.levelrecords, "Level Records", Game_FreeLevelRecordsNode, 0);
        Game_NewConfigRecord(&config, 1, 12);
        // The global points into this fixture, so TearDown has to clear it before the fixture
        // goes. The player counts that the tests check are read from this same object.
        _GameBase.config = &config;
        // The settings are shared by the whole process; this copy is what TearDown puts back after
        // the shorter limits below.
        saved = _OnlineSettings;
        _OnlineSettings.sockettimeout = 5000;   // bounds a loaded machine too
        _OnlineSettings.handshakeretry = 300;
        // The service must exist before Attach runs, because Attach asks it for its port.
        store = std::make_unique<AccountStore>(kUser, kToken);
        Attach(account);
        // Status and time left are globals that outlive a test. Zeroing them lets a test read a
        // status of 0 as "this operation wrote none".
        _OnlineBase.status = 0;
        _OnlineBase.timeleft = 0;
    }
    void TearDown() override
    {
        // TearDown also runs after a set-up that returned early; the pointer is then still empty
        // and reset does nothing.
        store.reset();
        // The lists are emptied only when this fixture's own state is the current one, so a set-up
        // that stopped early does not lead to freeing lists it never made.
        if (_GameBase.appstate == &state) {
            Game_FreeAllLevelRecords();
            EmptyList(&_GameBase.players, sizeof(T_PLAYER));
        }
        _GameBase.config = nullptr;
        _OnlineSettings = saved;
        CloseGameFolder();
        GameAppTest::TearDown();
    }
    // The account pointed at the test service, with its user and token, as set-up leaves it.
    void Attach(cOnlineAccount &a)
    {
        std::snprintf(a.username, sizeof a.username, "%s", kUser);
        // The client gets its certificate folder, user and token directly, so the tests that go
        // through Attach need no stored token file.
        AllocString(onlinetest::SysFolder(TestCertificates().auth).c_str(), &a.client.ssl.certfolder);
        AllocString(kUser, &a.client.user);
        AllocString(kToken, &a.client.token);
        // Only the directory is configured here. The service's own address comes from the
        // GET_ADDRESS reply, which the same test service answers.
        AllocString("127.0.0.1", &a.client.directoryaddress);
        a.client.directoryport = store->Port();
        a.client.options |= 1;
    }
    // A packed profile of a new player of the name (made on a list of its own).
    static std::string PackedProfile(const char *name, uint16_t difficulty = 50)
    {
        // Creating a player also raises the configuration's player count. The count is kept here
        // and put back below, so that making test data does not disturb the tests that compare it.
        const uint16_t count = _GameBase.config != nullptr ? _GameBase.config->playercount : 0;
        // A list of its own keeps the temporary player out of the game's players, where Names()
        // and the replacing of equal names would see it.
        t_List list;
        InitList(&list, "scratch", Game_FreePlayerNode, 0);
        T_PLAYER *p = Game_CreateNewPlayer(&list, name, 2, 0);
        p->fixed.Difficulty = difficulty;
        // The buffer takes its size from the player first, because packing writes straight into it
        // and cannot make it grow.
        std::string bytes(Game_GetPlayerRecordSize(p), '\0');
        Game_PackPlayer(p, reinterpret_cast<uint8_t *>(bytes.data()));
        EmptyList(&list, sizeof(T_PLAYER));
        if (_GameBase.config != nullptr) {
            _GameBase.config->playercount = count;
        }
        return bytes;
    }
    T_PLAYER *Local(const char *name)
    {
        // The list's present length is passed as the new player's place, so players made in turn
        // get 0, 1, 2 and so on. The download test relies on this when it expects Index 1 for the
        // second one.
        T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, name, 2, CountListEntries(&_GameBase.players));
        return p;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        // The list ends in a closing node whose succ is null. Testing succ rather than the node
        // itself leaves that node out and makes an empty list give no names.
        for (t_Node *n = _GameBase.players.head; n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name);
        }
        return names;
    }

    T_ONLINE_SETTINGS saved{};
    T_GAME_CONFIG config{};
    std::unique_ptr<AccountStore> store;
    cOnlineAccount account;
};

using Commands = std::vector<std::string>;

// A profile name that could reshape the request never reaches the service.
TEST_F(OnlineAccountTest, AFieldThatCouldReshapeTheRequestIsRefusedBeforeSending)
{
    T_PLAYER *p = Local("Plain");
    ASSERT_NE(p, nullptr);
    // The player is created under a plain name and renamed afterwards, so the bar reaches the
    // request builder through the player's own Name.
    AllocString("a|b", &p->Name);
    EXPECT_EQ(account.client.DeleteProfile(p, kUser, kToken), ONLINE_NOT_SENT);
    EXPECT_EQ(account.client.UploadProfile(p, kUser, kToken), ONLINE_NOT_SENT);
    // A leading ">" is refused because an upload marks the start of its packed record with "|>"; a
    // field beginning that way would look like data.
    EXPECT_EQ(account.client.RenameProfile("x", ">evil", kUser, kToken), ONLINE_NOT_SENT);
    EXPECT_TRUE(store->Requests().empty()) << "the service saw nothing";
    // 374 is 357 + 17, the place of -53 in the text table, so the refusal has a text to show as
    // well.
    EXPECT_EQ(GetOnlineResultTextId(ONLINE_NOT_SENT), 374u);
}

TEST_F(OnlineAccountTest, TheClientsCommandsAndTheirReplies)
{
    T_PLAYER *p = Local("Ann");
    ASSERT_NE(p, nullptr);
    cServiceClient &c = account.client;
    // Logged out: nothing sent, 3.
    EXPECT_EQ(c.Logout(), ONLINE_LOGGED_OUT);
    EXPECT_TRUE(store->Requests().empty());
    // Log-in asks the directory first, then CONNECT with the version text.
    EXPECT_EQ(c.Login(), ONLINE_LOGGED_IN);
    EXPECT_EQ(c.loggedin, 1u);
    EXPECT_EQ(store->Requests(), (Commands{"GET_ADDRESS|GAME|", std::string("CONNECT|racer|0.0|") + kToken + "|"}));
    EXPECT_EQ(_OnlineBase.status.load(), TEXT_ONLINE_CONNECTING);
    EXPECT_EQ(c.Login(), ONLINE_ALREADY_IN) << "already in: nothing sent";
    EXPECT_EQ(store->Requests().size(), 2u);
    store->ClearRequests();

    // An upload: ">" right after the last "|", the packed record after it.
    std::string record(Game_GetPlayerRecordSize(p), '\0');
    Game_PackPlayer(p, reinterpret_cast<uint8_t *>(record.data()));
    ASSERT_EQ(c.UploadProfile(p, kUser, kToken), ONLINE_DONE);
    // Compared inside EXPECT_TRUE, so a mismatch prints the short note instead of the packed
    // binary bytes.
    EXPECT_TRUE(store->Requests().at(0) == std::string("UPLOAD_PROFILE|Ann|racer|") + kToken + "|>" + record)
        << "the request's bytes";
    // Both low bits are set by a finished upload. Bit 1 is the one UploadChangedProfiles goes by
    // when it picks the profiles still to send.
    EXPECT_EQ(p->fixed.StateBits & 3, 3) << "done: uploaded";

    // GET_PROFILES_NAME "3|A|B|C|" gives 3 and leaves "A|B|C|".
    store->profiles = {{"A", "", ""}, {"B", "", ""}, {"C", "", ""}};
    std::string names;
    // The 3 is the count read from the text field, not the status byte, which would be 51 for the
    // character "3".
    EXPECT_EQ(c.GetProfileNames(names, kUser, kToken), 3);
    EXPECT_EQ(names, "A|B|C|");
    // Rankings: the fields into the player and the configuration.
    EXPECT_EQ(c.GetRanking(p, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(p->fixed.ScoreRank, 7u);
    EXPECT_EQ(config.rankingsize, 70u);
    // A level ranking is stored by the level's position in the active category, so the category
    // has to be set first. Loop is second there, hence index 1 for both the player's rank and the
    // ranking's size.
    _GameBase.activecategory = Game_FindCategory(2);
    EXPECT_EQ(c.GetRanking(p, 1, "Loop", 1, 0), 1);
    EXPECT_EQ(p->fixed.LevelRanks[1], 3u) << "kept at the level's place in the category";
    EXPECT_EQ(config.levelrankings[1], 30u);
    EXPECT_EQ(c.GetRanking(p, 3, "Loop", 1, 0), 0) << "no such kind: nothing sent";
    // A scripted command is answered with the status byte alone. 1 still counts as done although
    // no fields follow, which is why the rank set to 5 below has to survive.
    store->Script("SCORE_RANKING", 1);
    p->fixed.ScoreRank = 5;
    EXPECT_EQ(c.GetRanking(p, 0, nullptr, 0, 0), 1) << "a status alone: done, whatever fields came";
    EXPECT_EQ(p->fixed.ScoreRank, 5u) << "missing fields keep their values";
    store->Script("SCORE_RANKING", -55);
    EXPECT_EQ(c.GetRanking(p, 0, nullptr, 0, 0), -55);
    store->Unscript("SCORE_RANKING");
    // Four rankings appear although GetRanking was called five times: the call with kind 3 was
    // turned down before anything was sent.
    const Commands expected{"UPLOAD_PROFILE", "GET_PROFILES_NAME", "SCORE_RANKING", "SCORE_RANKING",
                            "SCORE_RANKING", "SCORE_RANKING"};
    EXPECT_EQ(store->Commands(), expected);
    EXPECT_EQ(store->Requests().at(3), "SCORE_RANKING|Ann|Loop|1|0|");

    // A GET_ADDRESS reply of the status byte alone keeps the directory's address in force.
    store->addressreply = "\x01";
    // The result is the reply's first byte as a status: 1 for this bare byte, but '1' (49) below,
    // where the reply is text and both addresses start with that digit.
    EXPECT_EQ(c.GetServiceAddress(), 1);
    EXPECT_STREQ(c.ssl.servers.address.text, "127.0.0.1");
    EXPECT_EQ(c.ssl.servers.port, store->Port());
    // 99999 does not fit a port's 16 bits (at most 65535). The address of the same reply is still
    // taken, so the two fields are judged separately.
    store->addressreply = "10.1.2.3|99999|";
    EXPECT_EQ(c.GetServiceAddress(), '1');
    EXPECT_STREQ(c.ssl.servers.address.text, "10.1.2.3");
    EXPECT_EQ(c.ssl.servers.port, store->Port()) << "a port out of range is not taken";
    store->addressreply.clear();
    EXPECT_EQ(c.GetServiceAddress(), '1');
    EXPECT_STREQ(c.ssl.servers.address.text, "127.0.0.1");

    EXPECT_EQ(c.Logout(), ONLINE_LOGGED_OUT);
    EXPECT_EQ(c.loggedin, 0u);
    EXPECT_FALSE(store->SessionOpen());
}

// Replies with missing fields, garbage or the wrong kind of blob, or a status byte alone
// give the designed result and change nothing.
TEST_F(OnlineAccountTest, BadRepliesChangeNothing)
{
    T_PLAYER *ann = Local("Ann");
    ASSERT_NE(ann, nullptr);
    cServiceClient &c = account.client;
    ASSERT_EQ(c.Login(), ONLINE_LOGGED_IN);
    // 300 bytes of one value make a reply of plausible length that is still no profile, so the
    // refusal must come from checking the contents.
    const std::string garbage(300, '\x5A');
    struct Case {
        const char *why;
        std::string stored;   // what the service holds for Ann's profile
    };
    const Case cases[] = {
        {"a status byte alone", ""},
        {"garbage", garbage},
        {"a records blob as a profile", std::string("\x09\x00\x00\x00", 4) + garbage},
        {"a profile cut short", PackedProfile("Ann").substr(0, 100)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.why);
        // The same bytes serve as Ann's profile and as her records, so each row tries both
        // downloads.
        store->profiles = {{"Ann", k.stored, k.stored}};
        EXPECT_EQ(c.DownloadProfile("Ann", kUser, kToken), nullptr);
        // For these replies lastresult is the number of bytes that came with the profile: 0 for
        // the status alone, 300 for the garbage, 304 with the four bytes in front and 100 for the
        // cut profile. A positive value therefore does not mean that a player was accepted.
        EXPECT_EQ(c.lastresult, int32_t(k.stored.size()));
        EXPECT_EQ(Names(), (std::vector<std::string>{"Ann"}));
        // Comparing the pointer shows that the very same player object is still listed, not an
        // equal one put in its place.
        EXPECT_EQ(Game_FindPlayer(&_GameBase.players, "Ann"), ann) << "the local player stays";
        EXPECT_FALSE(c.DownloadRecords(ann, kUser, kToken));
        store->worldrecords = k.stored;
        EXPECT_EQ(c.DownloadWorldRecords(), 0);
        EXPECT_EQ(c.DownloadLevelWorldRecords("TestRing", 1, 0), 0);
    }
    // The 1 is Ann herself. PackedProfile restores the count after its own temporary player, so it
    // does not add to this.
    EXPECT_EQ(config.playercount, 1u) << "no refused download counts a player";
    // A profile of another name than the one asked for.
    store->profiles = {{"Ann", PackedProfile("Bob"), ""}};
    EXPECT_EQ(c.DownloadProfile("Ann", kUser, kToken), nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann"}));
    // A code: the result, nothing else read.
    store->Script("DOWNLOAD_PROFILE", -61);
    EXPECT_EQ(c.DownloadProfile("Ann", kUser, kToken), nullptr);
    EXPECT_EQ(c.lastresult, -61);
    // GET_PROFILES_NAME claiming more names than it carries, or a negative count.
    store->profiles = {{"A", "", ""}};
    // The claimed count is returned as it came, while the text holds just the one name present. A
    // caller must stop at the end of the names and not trust the 5.
    store->namescount = 5;
    std::string names;
    EXPECT_EQ(c.GetProfileNames(names, kUser, kToken), 5);
    EXPECT_EQ(names, "A|");
    // The reply is the single byte 4. It has no bar, so no count can be split off: the status is
    // returned and the byte stays in the names.
    store->Script("GET_PROFILES_NAME", 4);
    EXPECT_EQ(c.GetProfileNames(names, kUser, kToken), 4) << "a status alone without \"|\": the status";
    EXPECT_EQ(names, "\x04");
}

TEST_F(OnlineAccountTest, ADownloadReplacesTheLocalPlayerInItsPlace)
{
    T_PLAYER *first = Local("First");
    T_PLAYER *ann = Local("Ann");
    Local("Last");
    // Making Ann active shows whether the replacement also updates the active slot, which would
    // otherwise keep pointing at the player removed from the list.
    Game_SetActivePlayer(ann, 0);
    const uint32_t count = config.playercount;
    // Difficulty 75 instead of the helper's usual 50 marks the downloaded Ann, so the check below
    // can tell that the profile came from the service.
    store->profiles = {{"Ann", PackedProfile("Ann", 75), ""}, {"New", PackedProfile("New"), ""}};
    T_PLAYER *got = account.DownloadProfile("Ann", kUser, kToken);
    // From here on the old ann pointer must not be used, since the download has put another object
    // in her place; the checks go through got.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"First", "Ann", "Last"})) << "in the replaced player's place";
    EXPECT_EQ(got->fixed.Index, 1u);
    // The node's priority is the negative of the index, so the player keeps second place by both
    // measures.
    EXPECT_EQ(got->node.pri, -1);
    EXPECT_EQ(got->fixed.Difficulty, 75) << "the downloaded profile";
    EXPECT_EQ(got->fixed.StateBits & 3, 3);
    EXPECT_STREQ(got->DeviceName.text, "keyboard");
    EXPECT_EQ(_GameBase.activeplayers[0], got) << "the replaced player was active";
    EXPECT_EQ(config.playercount, count) << "one more, one less";
    EXPECT_EQ(_OnlineBase.status.load(), TEXT_ONLINE_DOWNLOADED);
    EXPECT_EQ(_OnlineBase.timeleft.load(), ONLINE_STATUS_TIME);
    got = account.DownloadProfile("New", kUser, kToken);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"First", "Ann", "Last", "New"}));
    EXPECT_EQ(got->fixed.Index, 3u);
    EXPECT_EQ(config.playercount, count + 1) << "a new name is not shrunk back";
    EXPECT_EQ(first->fixed.Index, 0u);
    // Log-in and log-out enclose each download because no session was open beforehand. Two calls
    // give this sequence twice.
    const Commands frame{"GET_ADDRESS", "CONNECT", "DOWNLOAD_PROFILE", "DISCONNECT"};
    Commands twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    EXPECT_EQ(store->Commands(), twice) << "each operation in its own session";
}

TEST_F(OnlineAccountTest, TheTaskOperationsInTheirFrame)
{
    T_PLAYER *def = Local("Default");
    T_PLAYER *ann = Local("Ann");
    // "Default" is never uploaded: -60 before any connection.
    EXPECT_EQ(account.UploadProfile(def, kUser, kToken), ONLINE_DEFAULT_REFUSED);
    EXPECT_TRUE(store->Requests().empty());
    EXPECT_EQ(_OnlineBase.status.load(), 0u) << "and no status text";
    // Upload: running 542, then the result's text for 2 s; the records upload fetches the overall ranking.
    EXPECT_EQ(account.UploadProfile(ann, kUser, kToken), ONLINE_DONE);
    // 379 is 357 + 22, the text for code 1, done.
    EXPECT_EQ(_OnlineBase.status.load(), 379u);
    EXPECT_EQ(_OnlineBase.timeleft.load(), ONLINE_STATUS_TIME);
    EXPECT_EQ(account.UploadRecords(ann, kUser, kToken), ONLINE_DONE);
    // The rename changes the name on the service only. The local player is still called Ann, which
    // is why the delete that follows asks for a name the service no longer has.
    EXPECT_EQ(account.RenameProfile("Ann", "Anna", kUser, kToken), ONLINE_DONE);
    EXPECT_EQ(account.DeleteProfile(ann, kUser, kToken), -61) << "the service knows Anna now";
    // 361 belongs to -61 in the text table, so a failed operation also leaves its result on the
    // status line.
    EXPECT_EQ(_OnlineBase.status.load(), 361u);
    const Commands expected{"GET_ADDRESS", "CONNECT", "UPLOAD_PROFILE", "DISCONNECT",
                            "GET_ADDRESS", "CONNECT", "UPLOAD_RECORDS", "SCORE_RANKING", "DISCONNECT",
                            "GET_ADDRESS", "CONNECT", "RENAME_PROFILE", "DISCONNECT",
                            "GET_ADDRESS", "CONNECT", "DELETE_PROFILE", "DISCONNECT"};
    EXPECT_EQ(store->Commands(), expected);
    // The upload took four requests and the records five, so the third operation starts at index 9
    // and its RENAME_PROFILE is at 11.
    EXPECT_EQ(store->Requests()[11], std::string("RENAME_PROFILE|Ann|Anna|racer|") + kToken + "|");

    // Inside an open session an operation leaves it open.
    store->ClearRequests();
    uint32_t size = 0;
    void *blob = Game_MakeRecordsBlob(nullptr, &size);
    ASSERT_NE(blob, nullptr);
    // The blob belongs to the caller: it is copied into the service first and then freed with the
    // size that the call reported.
    store->worldrecords.assign(static_cast<const char *>(blob), size);
    FreeMem(blob, size);
    // An operation ends only a session it opened itself. With this one open in advance, the two
    // downloads add neither a log-in nor a DISCONNECT to the requests.
    ASSERT_EQ(account.Connect(), ONLINE_LOGGED_IN);
    EXPECT_FALSE(account.DownloadRecords(ann, kUser, kToken)) << "the service knows Anna only";
    EXPECT_EQ(account.DownloadWorldRecords(), 1);
    EXPECT_TRUE(account.IsLoggedIn());
    EXPECT_TRUE(store->SessionOpen());
    EXPECT_EQ(store->Commands(), (Commands{"GET_ADDRESS", "CONNECT", "DOWNLOAD_RECORDS", "DOWNLOAD_WRECORDS"}));
    // The session has to be closed by hand here; otherwise the operations below would use it and
    // never meet the scripted CONNECT.
    EXPECT_EQ(account.client.Logout(), ONLINE_LOGGED_OUT);

    // No session: -50 and nothing but the log-in sent.
    store->ClearRequests();
    // With the log-in refused, both operations stop after CONNECT. No DISCONNECT follows, because
    // there is no session to close.
    store->Script("CONNECT", -59);
    EXPECT_EQ(account.UploadProfile(ann, kUser, kToken), ONLINE_NO_SESSION);
    EXPECT_EQ(account.DownloadProfile("Ann", kUser, kToken), nullptr);
    EXPECT_EQ(store->Commands(), (Commands{"GET_ADDRESS", "CONNECT", "GET_ADDRESS", "CONNECT"}));
}

TEST_F(OnlineAccountTest, AllProfilesAtMostFour)
{
    for (const char *name : {"P1", "P2", "P3", "P4", "P5", "P6"}) {
        store->profiles.push_back({name, PackedProfile(name), ""});
    }
    // Six profiles are on offer and four are taken. Their records are empty, which does not count
    // as a failure, whereas an empty profile does, as the end of this test shows.
    EXPECT_EQ(account.DownloadAllProfiles(kUser, kToken), 4);
    EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2", "P3", "P4"})) << "the first four of the list";
    Commands expected{"GET_ADDRESS", "CONNECT", "GET_PROFILES_NAME"};
    for (int i = 0; i < 4; i++) {
        expected.insert(expected.end(), {"DOWNLOAD_PROFILE", "DOWNLOAD_RECORDS"});
    }
    expected.push_back("DISCONNECT");
    EXPECT_EQ(store->Commands(), expected) << "one session around them all";

    // Changed profiles: only those whose bit 1 is clear; "Default" fails the whole (-63).
    store->ClearRequests();
    T_PLAYER *changed = Game_FindPlayer(&_GameBase.players, "P2");
    // Clearing bit 1 marks P2 as changed. The other three still have it set from their download,
    // so exactly one upload is expected.
    changed->fixed.StateBits &= uint16_t(~2u);
    EXPECT_EQ(account.UploadChangedProfiles(kUser, kToken), ONLINE_DONE);
    // Flag 0x80 records that no profile is left to send; the failed attempt further down has to
    // clear it again.
    EXPECT_EQ(config.flags & 0x80, 0x80u) << "every profile uploaded";
    EXPECT_EQ(store->Commands(), (Commands{"GET_ADDRESS", "CONNECT", "UPLOAD_PROFILE", "DISCONNECT"}));
    // rfind with position 0 can match only at the start, so this tests the request's beginning.
    // Index 2 comes after the address and log-in requests.
    EXPECT_EQ(store->Requests()[2].rfind("UPLOAD_PROFILE|P2|", 0), 0u);
    // A new player has not been uploaded yet, so it is picked as changed. UploadProfile refuses
    // the name "Default", and that one refusal decides the result of the whole run.
    Local("Default");
    EXPECT_EQ(account.UploadChangedProfiles(kUser, kToken), ONLINE_UPLOAD_FAILED);
    EXPECT_EQ(config.flags & 0x80, 0u);

    // Upload all: the first four, each profile then its records.
    store->ClearRequests();
    // Five players are local now, P1 to P4 and "Default". The limit of four is reached before
    // "Default", so this run succeeds where the previous one failed.
    EXPECT_EQ(account.UploadAllProfiles(kUser, kToken), ONLINE_DONE);
    Commands all{"GET_ADDRESS", "CONNECT"};
    for (int i = 0; i < 4; i++) {
        all.insert(all.end(), {"UPLOAD_PROFILE", "UPLOAD_RECORDS", "SCORE_RANKING"});
    }
    all.push_back("DISCONNECT");
    EXPECT_EQ(store->Commands(), all);

    // None on the service: none taken, 0; a negative count: none.
    EmptyList(&_GameBase.players, sizeof(T_PLAYER));
    store->profiles.clear();
    EXPECT_EQ(account.DownloadAllProfiles(kUser, kToken), 0);
    store->profiles = {{"P1", PackedProfile("P1"), ""}};
    // The service still carries one name, so the empty list afterwards shows that a negative count
    // stops the download before the names are looked at.
    store->namescount = -3;
    EXPECT_EQ(account.DownloadAllProfiles(kUser, kToken), 0);
    EXPECT_TRUE(Names().empty());
    // More names claimed than carried: only the names present are downloaded.
    store->namescount = 3;
    // The result repeats the claimed 3 although one player arrived, so it must not be read as the
    // number of players added.
    EXPECT_EQ(account.DownloadAllProfiles(kUser, kToken), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"P1"}));
    // A profile that cannot be downloaded stops the download: -50.
    store->namescount = 2;
    // An empty profile makes the second download fail. P1, fetched before it, stays in the list: a
    // stop does not undo what was already taken.
    store->profiles.push_back({"P2", "", ""});
    EXPECT_EQ(account.DownloadAllProfiles(kUser, kToken), ONLINE_NO_SESSION);
    EXPECT_EQ(Names(), (std::vector<std::string>{"P1"}));
}

// The upload page's task: 0x3C uploads every profile; text 96 when done, else the result's text.
TEST_F(OnlineAccountTest, TheUploadTask)
{
    Local("Ann");
    // The task has no account parameter and finds it through this global, which is cleared at the
    // end because the account goes with the fixture.
    _GameBase.account = &account;
    Game_UploadProfilesTask(1, 0, 0x4D);
    EXPECT_TRUE(store->Requests().empty()) << "another code does nothing";
    Game_UploadProfilesTask(1, 0, GAME_TASK_UPLOAD_PROFILES);
    EXPECT_EQ(_OnlineBase.status.load(), TEXT_ONLINE_UPLOADED);
    EXPECT_EQ(_OnlineBase.timeleft.load(), ONLINE_STATUS_TIME);
    store->Script("UPLOAD_PROFILE", -58);
    Game_UploadProfilesTask(1, 0, GAME_TASK_UPLOAD_PROFILES);
    // -58 is at position 5 of the text table, hence 357 + 5. The task shows the failed upload's
    // own text here, not a general one.
    EXPECT_EQ(_OnlineBase.status.load(), 362u);
    _GameBase.account = nullptr;
}

// ---- the status line ---------------------------------------------------------------------------

TEST_F(OnlineAccountTest, TheConnexionStatusOnTheDisplayStep)
{
    // The counters of the recorded calls are cleared so that the message box and name field counts
    // below belong to this test alone.
    Game_ClearStandIns();
    Game_SetOnlineStatusTimed(379);
    // The second argument is the time passed in ms. 1000 and 999 leave 1 of the 2,000, and the
    // last call uses up that remainder, so the text goes exactly at zero and not a step early.
    Game_RefreshConnexion(nullptr, 1000);
    EXPECT_EQ(_OnlineBase.status.load(), 379u);
    Game_RefreshConnexion(nullptr, 999);
    EXPECT_EQ(_OnlineBase.status.load(), 379u) << "1 ms left";
    Game_RefreshConnexion(nullptr, 1);
    EXPECT_EQ(_OnlineBase.status.load(), 0u) << "a timed text goes after 2,000 ms";
    Game_SetOnlineStatus(543);
    // Ten steps of 1,000 ms are five times the life of a timed text.
    for (int i = 0; i < 10; i++) {
        Game_RefreshConnexion(nullptr, 1000);
    }
    EXPECT_EQ(_OnlineBase.status.load(), 543u) << "an untimed one stays";
    Game_SetOnlineStatus(600);
    Game_RefreshConnexion(nullptr, 16);
    EXPECT_EQ(_GameLastTitleBox.textid, 559u) << "ids above 559 show 559";
    // The box at its reference place: centred on x = 1,200, top at 154 (horizontal scale).
    EXPECT_EQ(_GameLastTitleBox.x + _GameLastTitleBox.width / 2, int32_t(1200 * _GameBase.hscale));
    // The top uses the horizontal scale as well, as the comment above says; using a vertical one
    // would shift the box wherever the two scales differ.
    EXPECT_EQ(_GameLastTitleBox.y, int32_t(154 * _GameBase.hscale));
    EXPECT_EQ(_GameLastTitleBox.colours[1], 0xFFDEF7FFu);
    // The pending alert: a message box, once; 360 puts the cursor into the name field.
    _OnlineBase.alert = 360;
    // Two refreshes with one alert pending: the first shows the box and resets the alert to 0, so
    // the second finds nothing to do and both counts stay at 1.
    Game_RefreshConnexion(nullptr, 16);
    Game_RefreshConnexion(nullptr, 16);
    EXPECT_EQ(Game_CountStandIn("Game_NewMsgBox"), 1u);
    EXPECT_EQ(Game_CountStandIn("Game_GetEditedName"), 1u);
    EXPECT_EQ(_OnlineBase.alert.load(), 0u);
    // Removes the lasting text from above, so the page part starts without one.
    Game_SetOnlineStatus(0);

    // On a page: one "Connexion" handler however often it is added, stepped by "DisplayTimeStep";
    // the page hears 0x8015 when a timed text starts.
    t_Window *page = MakeWindow("Online page");
    ASSERT_NE(page, nullptr);
    Game_AddConnexionHandler(page);
    Game_AddConnexionHandler(page);
    // The list search returns a plain node; the cast relies on node being the first member of the
    // handler.
    auto *handler = reinterpret_cast<t_Handler *>(FindNode(page->handlers.head, "Connexion"));
    ASSERT_NE(handler, nullptr);
    // Searching on from the handler's successor finds a second one of the same name, if the
    // repeated add had made it.
    EXPECT_EQ(FindNode(handler->node.succ, "Connexion"), nullptr) << "only one";
    EXPECT_EQ(handler->node.pri, -1280);
    // The step is in microseconds while the text's life is in ms: 1,500,000 µs takes 1,500 of the
    // 2,000 ms and leaves 500, and the second refresh uses up more than that, so the text is
    // cleared.
    uint32_t step = 1500000;   // µs
    AddUserTimeObject(&step, "DisplayTimeStep");
    // Earlier messages are dropped so that the comparison holds only what starting the timed text
    // sends.
    messages.clear();
    Game_SetOnlineStatusTimed(379);
    TimedRefresh(handler);
    EXPECT_EQ(messages, (std::vector<apptest::Message>{{"Online page", 0x220, 0x8015}}));
    EXPECT_EQ(_OnlineBase.status.load(), 379u) << "500 ms left";
    TimedRefresh(handler);
    EXPECT_EQ(_OnlineBase.status.load(), 0u);
    // Still one message: the page is told when the text starts, not at each step and not when it
    // ends.
    EXPECT_EQ(messages.size(), 1u);
    // A step of zero replaces the 1.5 seconds, so later refreshes do not see time pass.
    uint32_t none = 0;
    AddUserTimeObject(&none, "DisplayTimeStep");
}

// ---- the token -----------------------------------------------------------------------------------

TEST_F(OnlineAccountTest, TheSealedToken)
{
    const fs::path user = folder / "Users" / "racer";
    fs::create_directories(user / "Auth");
    // The trailing separator is needed because file names are appended to this folder directly, as
    // in auth + "Enc_Pass.txt" below.
    const std::string auth = exectest::Sys(user / "Auth") + "\\";
    cServiceClient c;
    AllocString(kUser, &c.user);
    AllocString(auth.c_str(), &c.accountfolder);
    EXPECT_EQ(c.LoadPassword(), 0) << "nothing stored yet";
    ASSERT_TRUE(c.StorePassword(kToken));
    // The token and its key lie in different folders, the key one level above Auth. A copy of the
    // Auth folder alone therefore lacks the key.
    const fs::path tokenfile = user / "Auth" / "Enc_Pass.txt", keyfile = user / ONLINE_KEY_FILE;
    const std::string sealed = exectest::Read(tokenfile);
    EXPECT_EQ(sealed.find(kToken), std::string::npos) << "the file never holds the token's bytes";
    // Looking for a short run as well catches a file that holds the token only in part.
    EXPECT_EQ(sealed.find("0123456789"), std::string::npos);
    for (const fs::path &file : {tokenfile, keyfile}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        // The mask drops the file type bits. What remains must be read and write for the owner and
        // nothing for anyone else, for the key as well as the token.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    // A second client with the same user and folder but no token in memory: what it ends up with
    // can only have come from the files.
    cServiceClient again;
    AllocString(kUser, &again.user);
    AllocString(auth.c_str(), &again.accountfolder);
    ASSERT_EQ(again.LoadPassword(), 1);
    EXPECT_STREQ(again.token.text, kToken) << "reloaded equal";

    // Refused: 64 bytes, none; another user's seal; a damaged file; a copy without its key.
    EXPECT_FALSE(c.StorePassword(std::string(64, 'x').c_str()));
    EXPECT_FALSE(c.StorePassword(""));
    EXPECT_EQ(exectest::Read(tokenfile), sealed) << "a refused token writes nothing";
    EXPECT_TRUE(c.StorePassword(std::string(63, 'y').c_str()));
    char plain[64];
    // The user's name takes part in the seal: the right file and key with the name "other" still
    // give 0.
    EXPECT_EQ(Game_UnsealOnlineToken((auth + "Enc_Pass.txt").c_str(), "other", plain, sizeof plain), 0u);
    std::string damaged = exectest::Read(tokenfile);
    // One flipped bit in the last byte is the smallest possible damage, and the load must still
    // notice it.
    damaged[damaged.size() - 1] ^= 1;
    exectest::Write(tokenfile, damaged);
    EXPECT_EQ(again.LoadPassword(), 0);
    EXPECT_STREQ(again.token.text, kToken) << "a failed load keeps the token";
    // A fresh, undamaged pair is written first, so the failure after removing the key can only be
    // due to the missing key.
    ASSERT_TRUE(c.StorePassword(kToken));
    fs::remove(keyfile);
    EXPECT_EQ(again.LoadPassword(), 0) << "the token file alone opens nothing";

    // Symbolic links are never followed, neither to read nor to write.
    ASSERT_TRUE(c.StorePassword(kToken));
    const fs::path elsewhere = folder / "elsewhere.txt";
    // The known content shows whether a write went through the link: it must still read "mine"
    // afterwards.
    exectest::Write(elsewhere, "mine");
    fs::remove(tokenfile);
    fs::create_symlink(elsewhere, tokenfile);
    EXPECT_FALSE(c.StorePassword(kToken));
    EXPECT_EQ(exectest::Read(elsewhere), "mine");
    EXPECT_EQ(again.LoadPassword(), 0);
    fs::remove(tokenfile);
    // The genuine key is moved and linked back, so the link leads to a valid key. The refusal
    // therefore comes from the link itself and not from bad contents.
    fs::rename(keyfile, folder / "key");
    fs::create_symlink(folder / "key", keyfile);
    EXPECT_FALSE(c.StorePassword(kToken));
    // The refused key must also stop the token file from appearing, so no token is left behind
    // without a usable key.
    EXPECT_FALSE(fs::exists(tokenfile));
}

}  // namespace onlinegame
