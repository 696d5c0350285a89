// The game with online credentials against the loopback test service. The start-up, on a
// root of its own (the service's certificates in the resources' "Auth" folder, the token
// sealed in the user's, the servers script served over HTTP naming the service): it
// downloads the user's profiles (at most four, each with its records) in one session and
// then uploads the changed ones; with the service stopped it goes on to the game window.
// The race end after a headless race: task 77 uploads the profile (not yet uploaded), the
// records, fetches the rankings and downloads the level's world records. The online race's lap
// step; and the verified record: two laps of an online race, the faster kept, uploaded and
// saved as the ghost, which the verify_ghost program re-simulates in a fresh process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exec/files.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "exec/tests/testing.h"
#include "game/app/zvx.h"
#include "game/online/account.h"
#include "game/online/onlinerace.h"
#include "game/online/token.h"
#include "game/players/players.h"
#include "game/players/profile.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/replays/ghosts.h"
#include "game/replays/replays.h"
#include "game/tests/game_fixture.h"
#include "game/tests/online_race_fixture.h"
#include "online/tests/account_store.h"
#include "online/tests/loopback_service.h"
#include "platform/files.h"
#include "replay/replay.h"
#include "session/session.h"

namespace onlinestart {

namespace fs = std::filesystem;
using onlinetest::AccountStore;
using onlinetest::HttpService;

constexpr const char *kToken = "00112233445566778899aabbccddeeff00112233";

class OnlineStart : public gametest::GameAppTest {
protected:
    void SetUp() override
    {
        own.Take("online-start");
        GameAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        saved = _OnlineSettings;
        _OnlineSettings.sockettimeout = 5000;   // bounds a loaded machine too
        _OnlineSettings.handshakeretry = 300;
        if (_SessionBase.username[0] == 0) {
            std::snprintf(_SessionBase.username, sizeof _SessionBase.username, "%s", DEFAULT_USER);   // as logged in
        }
        user = _SessionBase.username;
        // The test service's certificates beside the installation's keys: its authority added
        // to the list, its client certificate and settings.
        const fs::path auth = own.Path() / "System" / "Resources" / "Auth";
        const fs::path certs = onlinetest::TestCertificates().auth;
        exectest::Write(auth / "CA_CertList.pem",
                        exectest::Read(auth / "CA_CertList.pem") + exectest::Read(certs / "CA_CertList.pem"));
        for (const char *name : {"Default.p12", "SSLClient.cfg"}) {
            fs::copy_file(certs / name, auth / name, fs::copy_options::overwrite_existing);
        }
        // A session folder of the root's own: the players file and the configuration stay between starts.
        const fs::path session = own.Path() / "User" / "Sessions" / "Online";
        fs::create_directories(session);
        AllocString((exectest::Sys(session) + "\\").c_str(), &_SessionBase.sessionfolder);
        SetToolSetupPathHook(MakeSessionConfigPath);
        const char *userauth = MakeUserPath(user.c_str(), "Auth");
        ASSERT_NE(userauth, nullptr);
        tokenpath = std::string(userauth) + "Enc_Pass.txt";
        fs::create_directories(platform::HostPath(userauth));
    }
    void TearDown() override
    {
        CloseGame();
        http.reset();
        store.reset();
        _OnlineSettings = saved;
        _SessionBase.username[0] = 0;
        SetToolSetupPathHook(nullptr);
        FreeString(&_SessionBase.sessionfolder);
        GameAppTest::TearDown();
    }
    // The service holding the profiles, the servers script naming it, the token stored.
    void Serve(const std::vector<std::string> &names)
    {
        store = std::make_unique<AccountStore>(user, kToken);
        for (const std::string &name : names) {
            store->profiles.push_back({name, Packed(name.c_str()), ""});
        }
        http = std::make_unique<HttpService>("HTTP/1.0 200 OK\r\n\r\n[Servers]\r\nSERVER=ADRESS,127.0.0.1,PORT," +
                                             std::to_string(store->Port()) + "\r\n");
        std::snprintf(_OnlineSettings.updatehost, sizeof _OnlineSettings.updatehost, "%s", http->Host().c_str());
        ASSERT_TRUE(Game_SealOnlineToken(tokenpath.c_str(), user.c_str(), kToken));
    }
    static std::string Packed(const char *name)
    {
        t_List list;
        InitList(&list, "scratch", Game_FreePlayerNode, 0);
        T_PLAYER *p = Game_CreateNewPlayer(&list, name, 2, 0);
        std::string bytes(Game_GetPlayerRecordSize(p), '\0');
        Game_PackPlayer(p, reinterpret_cast<uint8_t *>(bytes.data()));
        EmptyList(&list, sizeof(T_PLAYER));
        return bytes;
    }
    static std::vector<std::string> Players()
    {
        std::vector<std::string> names;
        for (t_Node *n = _GameBase.players.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name);
        }
        return names;
    }

    gametest::OwnRoot own;
    T_ONLINE_SETTINGS saved{};
    std::string user, tokenpath;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<HttpService> http;
};

TEST_F(OnlineStart, AStartWithCredentialsDownloadsTheProfilesAndUploadsTheChangedOnes)
{
    Serve({"P1", "P2", "P3", "P4", "P5", "P6"});
    ASSERT_NE(OpenGame(), nullptr);
    EXPECT_TRUE(Game_HasOnlineCredentials()) << "the stored token was read";
    std::vector<std::string> expected{"GET_ADDRESS", "CONNECT", "GET_PROFILES_NAME"};
    for (int i = 0; i < 4; i++) {
        expected.insert(expected.end(), {"DOWNLOAD_PROFILE", "DOWNLOAD_RECORDS"});
    }
    expected.insert(expected.end(), {"DISCONNECT", "GET_ADDRESS", "CONNECT", "DISCONNECT"});
    EXPECT_EQ(store->Commands(), expected) << "the downloads, then the changed profiles: none";
    EXPECT_EQ(Players(), (std::vector<std::string>{"P1", "P2", "P3", "P4"})) << "\"Default\" gave way";
    ASSERT_NE(Game_GetActivePlayer(), nullptr);
    EXPECT_STREQ(Game_GetActivePlayer()->Name.text, "P1");
    // The game's items unlocked for the new profiles after the upload step change them again.
    for (const std::string &name : Players()) {
        EXPECT_EQ(Game_FindPlayer(&_GameBase.players, name.c_str())->fixed.StateBits & 2, 0) << name;
    }
    EXPECT_EQ(_GameBase.config->flags & 0x40, 0x40u);
    EXPECT_EQ(store->Requests().at(1), "CONNECT|" + user + "|" + _GameBase.account->client.version.text + "|" +
                                           kToken + "|");

    // The next start: downloaded once already, the players file read; the changed profiles go up.
    CloseGame();
    store->ClearRequests();
    ASSERT_NE(OpenGame(), nullptr);
    EXPECT_EQ(Players(), (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
    std::vector<std::string> uploads{"GET_ADDRESS", "CONNECT"};
    for (int i = 0; i < 4; i++) {
        uploads.push_back("UPLOAD_PROFILE");
    }
    uploads.push_back("DISCONNECT");
    EXPECT_EQ(store->Commands(), uploads) << "no download; the four changed profiles uploaded";
}

TEST_F(OnlineStart, WithTheServiceStoppedTheStartGoesOn)
{
    Serve({"P1"});
    const uint16_t port = store->Port();
    store.reset();   // nothing listens at its port any more
    http.reset();
    std::snprintf(_OnlineSettings.updatehost, sizeof _OnlineSettings.updatehost, "127.0.0.1:%u", unsigned(port));
    ASSERT_NE(OpenGame(), nullptr) << "the game window opens";
    EXPECT_TRUE(Game_HasOnlineCredentials());
    EXPECT_FALSE(_GameBase.account->IsLoggedIn());
    EXPECT_EQ(Players(), std::vector<std::string>{"Default"}) << "the local player made as without a service";
}

}  // namespace onlinestart

namespace onlineservice {

// The game's own account given the test service and credentials, as set-up leaves them with a
// stored token.
inline void AttachAccount(const char *user, const char *token, uint16_t port)
{
    cOnlineAccount *a = _GameBase.account;
    ASSERT_NE(a, nullptr) << "the start-up made the account";
    std::snprintf(a->username, sizeof a->username, "%s", user);
    AllocString(onlinetest::SysFolder(onlinetest::TestCertificates().auth).c_str(), &a->client.ssl.certfolder);
    a->client.ssl.Cleanup();
    AllocString(token, &a->client.token);
    AllocString("127.0.0.1", &a->client.directoryaddress);
    a->client.directoryport = port;
    a->client.options |= 1;
}

// Task 77 done and reaped, bounded in real time (the tick driver holds the game's clock).
inline void WaitForTheReport()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Game_RaceEndReportRuns() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ReapBackgroundTasks();
}

}  // namespace onlineservice

namespace onlinerace {

using onlineservice::WaitForTheReport;
using onlinetest::AccountStore;
using onlinetest::ParseRequest;

constexpr const char *kUser = "racer";
constexpr const char *kToken = "fedcba9876543210fedcba9876543210fedcba98";

class OnlineRace : public gametest::RaceTest {
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        saved = _OnlineSettings;
        _OnlineSettings.sockettimeout = 5000;   // bounds a loaded machine too
        _OnlineSettings.handshakeretry = 300;
        store = std::make_unique<AccountStore>(kUser, kToken);
    }
    void TearDown() override
    {
        WaitForTheReport();
        store.reset();
        _OnlineSettings = saved;
        RaceTest::TearDown();
    }
    void Attach() { onlineservice::AttachAccount(kUser, kToken, store->Port()); }

    T_ONLINE_SETTINGS saved{};
    std::unique_ptr<AccountStore> store;
};

TEST_F(OnlineRace, TheRaceEndReportAfterAHeadlessRace)
{
    ASSERT_NE(OpenRace(), nullptr);
    T_PLAYER *player = Game_GetActivePlayer();
    ASSERT_NE(player, nullptr);
    player->fixed.Flags &= ~PLAYER_OWN_RULES;   // the race keeps its records
    // "Default" is never uploaded: the fixture's player takes another name (the fixture keeps no records files).
    player->node.name = AllocString("Racer", &player->Name);
    player->fixed.StateBits &= uint16_t(~2u);
    Attach();
    ASSERT_TRUE(Game_HasOnlineCredentials());
    ASSERT_NE(DriveUntil([] { return Game_GetFinishCount() >= 4; }, 20000), 0u) << "the race runs to its end";
    WaitForTheReport();
    EXPECT_FALSE(Game_RaceEndReportRuns());
    const std::vector<std::string> requests = store->Requests();
    std::vector<std::string> commands;
    for (const std::string &r : requests) {
        commands.push_back(ParseRequest(r).command);
    }
    const std::vector<std::string> expected{"GET_ADDRESS",   "CONNECT",       "UPLOAD_PROFILE",
                                            "UPLOAD_RECORDS", "SCORE_RANKING", "SCORE_RANKING",
                                            "DOWNLOAD_WRECORDS", "DISCONNECT"};
    ASSERT_EQ(commands, expected);
    const std::string level = _GameBase.level.name.text;
    const std::string mode = std::to_string(_GameBase.GameMode);
    EXPECT_EQ(ParseRequest(requests[2]).fields, (std::vector<std::string>{"Racer", kUser, kToken}));
    EXPECT_TRUE(ParseRequest(requests[3]).haspayload);
    EXPECT_EQ(ParseRequest(requests[4]).fields, std::vector<std::string>{"Racer"}) << "the overall ranking";
    EXPECT_EQ(ParseRequest(requests[5]).fields, (std::vector<std::string>{"Racer", level, mode, "0"}));
    EXPECT_EQ(ParseRequest(requests[6]).fields, (std::vector<std::string>{level, mode, "0"}))
        << "the level's world records";
    EXPECT_EQ(player->fixed.StateBits & 3, 3) << "the profile is uploaded";
    EXPECT_EQ(player->fixed.ScoreRank, 7u);
    ASSERT_EQ(store->profiles.size(), 1u);
    EXPECT_FALSE(store->profiles[0].records.empty());

    // The next race end with the profile uploaded sends no profile.
    store->ClearRequests();
    Game_StartRaceEndReport(player);
    WaitForTheReport();
    EXPECT_EQ(ParseRequest(store->Requests().at(2)).command, "UPLOAD_RECORDS");
    // Without credentials nothing is started.
    store->ClearRequests();
    _GameBase.account->client.options = 0;
    Game_StartRaceEndReport(player);
    WaitForTheReport();
    EXPECT_TRUE(store->Requests().empty());
}

}  // namespace onlinerace

// ---- verified online records -------------------------------------------------------------------

namespace verifyghost {

namespace fs = std::filesystem;
using onlinetest::AccountStore;
using onlinetest::ParseRequest;

constexpr const char *kFileVariable = "ZVX_VERIFY_GHOST";     // verify_ghost's ghost file
constexpr const char *kAlterVariable = "ZVX_VERIFY_ALTER";    // set: one control byte altered first
constexpr const char *kUser = "racer";
constexpr const char *kToken = "8899aabbccddeeff00112233445566778899aabb";

// The online race of two laps with credentials against the test service; its ghost verified by
// the verify_ghost program beside this binary, in a fresh process.
class VerifyGhost : public gametest::OnlineRaceTest {
protected:
    void SetUp() override
    {
        root.Take("verify-ghost");
        OnlineRaceTest::SetUp();
    }
    // verify_ghost on the ghost (a control byte altered 1 chunk before the last when alter): its
    // exit status, and the lap it measured in `lap` (0 when none).
    static int VerifyInAFreshProcess(const fs::path &file, bool alter, uint32_t *lap)
    {
        const fs::path out = file.string() + (alter ? ".altered" : ".lap");
        fs::remove(out);
        const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "verify_ghost";
        const std::string command = std::string(kFileVariable) + "='" + file.string() + "' " +
                                    (alter ? std::string(kAlterVariable) + "=1 " : std::string()) + "'" +
                                    program.string() + "' --gtest_brief=1 > '" + out.string() + ".log' 2>&1";
        const int status = std::system(command.c_str());
        *lap = fs::exists(out) ? uint32_t(std::stoul(exectest::Read(out))) : 0;
        return status;
    }

    gametest::OwnRoot root;
};

// The online race's lap step on a real race: the first lap kept (the roles of the recording and
// the kept lap swap), then a lap to drop, a lap slower than the kept one, and a faster one.
class OnlineRaceLap : public gametest::OnlineRaceTest {
protected:
    void SetUp() override
    {
        root.Take("online-race-lap");   // the race's end saves its ghost below the installation
        OnlineRaceTest::SetUp();
    }
    gametest::OwnRoot root;
};

TEST_F(OnlineRaceLap, KeepsTheFasterLapAndDropsTheOthers)
{
    StartOnlineRace();
    cCar *car = LocalCar();
    ASSERT_NE(car, nullptr);
    t_Replay *first = _RaceRun.levelreplay;
    ASSERT_EQ(first->linked, nullptr);
    const uint32_t banner = _OnlineRace.banner.load();
    ASSERT_NE(DriveUntil([car] { return car->racestate.laptable.used >= 1; }, 20000), 0u) << "a lap";
    t_Replay *recording = _RaceRun.levelreplay;
    ASSERT_NE(recording, first) << "the roles swapped";
    EXPECT_EQ(recording->linked, first) << "the lap just driven is the kept one";
    EXPECT_EQ(_GameBase.level.scene->replay, recording) << "the new recording is the scene's";
    EXPECT_EQ(recording->mode, REPLAY_MODE_RECORD);
    EXPECT_EQ(first->mode, REPLAY_MODE_PLAY);
    EXPECT_NE(first->flags & GAME_REPLAY_KEPT_LAP, 0u);
    EXPECT_EQ(recording->flags & GAME_REPLAY_KEPT_LAP, 0u);
    EXPECT_NE(Game_GetFlags() & GAME_GHOST_LINKED, 0u);
    EXPECT_EQ(_OnlineRace.value.load(), LapOf(car, 0));
    EXPECT_EQ(_OnlineRace.state.load(), 1u);
    EXPECT_EQ(_OnlineRace.count.load(), 0u);
    EXPECT_EQ(_OnlineRace.banner.load(), banner + 1) << "the banner starts again";
    EXPECT_EQ(_RaceProgress.flash[0].count.load(), 0u);
    ASSERT_NE(_InGameBase.ghostplayer, nullptr);
    EXPECT_STREQ(_InGameBase.ghostplayer->Name.text, Game_GetActivePlayer()->Name.text) << "the ghost's name";
    const uint32_t kept = _OnlineRace.value.load();

    struct Case {
        const char *what;
        uint16_t flags;              // set on the kept lap first
        uint16_t mode;               // of the kept lap
        bool swaps;
    };
    const Case cases[] = {
        {"a lap to drop", GAME_REPLAY_DISCARD_LAP, REPLAY_MODE_PLAY, false},
        {"the kept lap ran out first: slower", 0, REPLAY_MODE_FINISHED, false},
        {"the kept lap still runs: faster", 0, REPLAY_MODE_PLAY, true},
    };
    uint32_t count = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_Replay *before = _RaceRun.levelreplay, *linked = before->linked;
        linked->flags |= c.flags;
        linked->mode = c.mode;
        linked->current = 3;
        Game_OnlineRaceLap();
        if (c.swaps) {
            EXPECT_EQ(_RaceRun.levelreplay, linked);
            EXPECT_EQ(_RaceRun.levelreplay->linked, before);
            EXPECT_EQ(_OnlineRace.state.load(), 1u);
            EXPECT_EQ(_OnlineRace.count.load(), 0u);
        } else {
            EXPECT_EQ(_RaceRun.levelreplay, before);
            EXPECT_EQ(before->linked, linked);
            EXPECT_EQ(linked->flags & GAME_REPLAY_DISCARD_LAP, 0u);
            EXPECT_EQ(_OnlineRace.state.load(), 0u);
            EXPECT_EQ(_OnlineRace.count.load(), ++count);
            EXPECT_EQ(_OnlineRace.value.load(), kept) << "the kept lap stays the one to beat";
        }
        EXPECT_EQ(_RaceRun.levelreplay->linked->mode, REPLAY_MODE_PLAY) << "the kept lap plays again";
        EXPECT_EQ(_RaceRun.levelreplay->linked->current, 0u) << "from its start";
        EXPECT_EQ(_RaceRun.levelreplay->mode, REPLAY_MODE_RECORD);
        EXPECT_EQ(_RaceRun.levelreplay->current, 0u) << "the next lap recorded afresh";
    }
    // Two local players: not an online race's lap.
    t_Replay *before = _RaceRun.levelreplay;
    _GameBase.playersinrace = 2;
    Game_OnlineRaceLap();
    _GameBase.playersinrace = 1;
    EXPECT_EQ(_RaceRun.levelreplay, before);
    Drive(60);   // the race goes on with its swapped replays
}

TEST_F(VerifyGhost, AnOnlineRecordIsVerifiedByReSimulatingItsGhost)
{
    T_ONLINE_SETTINGS saved = _OnlineSettings;
    _OnlineSettings.sockettimeout = 5000;
    _OnlineSettings.handshakeretry = 300;
    AccountStore store(kUser, kToken);
    StartOnlineRace();
    T_PLAYER *player = Game_GetActivePlayer();
    player->fixed.Flags &= ~PLAYER_OWN_RULES;
    player->node.name = AllocString("Racer", &player->Name);
    onlineservice::AttachAccount(kUser, kToken, store.Port());
    cCar *car = LocalCar();
    ASSERT_NE(car, nullptr);
    _GameCarBase.recording = 1;   // a local human's best laps go to the records (the game leaves it off yet)
    // Two laps: the first from the grid is kept, the second, flying and faster, takes its place.
    ASSERT_NE(DriveUntil([car] { return car->racestate.laptable.used >= 2; }, 20000), 0u) << "two laps";
    const uint32_t first = LapOf(car, 0), lap = LapOf(car, 1);
    EXPECT_LT(lap, first) << "the flying lap is the faster";
    EXPECT_EQ(_OnlineRace.value.load(), lap) << "the kept lap";
    EXPECT_EQ(_OnlineRace.state.load(), 1u);
    EXPECT_NE(Game_GetFlags() & GAME_GHOST_LINKED, 0u);
    ASSERT_NE(_RaceRun.levelreplay->linked, nullptr);
    // The session's end saves the kept lap as the ghost; the report uploads the lap's record.
    Game_EndRaceSession(Game_GetViewWindow(0));
    char ghostname[GHOST_NAME_MAX];
    ASSERT_TRUE(Game_GhostFileName(ghostname, sizeof ghostname, player->CurrentCategory->EventName.text,
                                   player->CurrentObjConfig->VehicleName.text));
    std::string native = ghostname;
    std::replace(native.begin(), native.end(), '\\', '/');
    const fs::path ghost = native;
    ASSERT_TRUE(fs::exists(ghost)) << ghost;
    Game_StartRaceEndReport(player);
    onlineservice::WaitForTheReport();
    std::string received;
    for (const std::string &request : store.Requests()) {
        if (ParseRequest(request).command == "UPLOAD_RECORDS") {
            received = ParseRequest(request).payload;
        }
    }
    const char bytes[4] = {char(lap), char(lap >> 8), char(lap >> 16), char(lap >> 24)};
    EXPECT_NE(received.find(std::string(bytes, 4)), std::string::npos) << "the service received the lap " << lap;
    _OnlineSettings = saved;

    uint32_t verified = 0, altered = 0, foreign = 0;
    EXPECT_EQ(VerifyInAFreshProcess(ghost, false, &verified), 0) << exectest::Read(ghost.string() + ".lap.log");
    EXPECT_EQ(verified, lap) << "the lap the service received, to the millisecond";
    EXPECT_EQ(VerifyInAFreshProcess(ghost, true, &altered), 0) << exectest::Read(ghost.string() + ".altered.log");
    EXPECT_NE(altered, 0u);
    EXPECT_NE(altered, lap) << "one altered control byte gives another lap";
    // A ghost of another simulation (a byte of its tag changed) is refused: no lap.
    std::string bytes2 = exectest::Read(ghost);
    const size_t tag = bytes2.find(std::string(reinterpret_cast<const char *>(GetSimulationTag()), REPLAY_TAG_SIZE));
    ASSERT_NE(tag, std::string::npos);
    bytes2[tag + 3] = char(bytes2[tag + 3] ^ 0x5A);
    const fs::path other = ghost.parent_path() / "Other.ghost";
    exectest::Write(other, bytes2);
    EXPECT_NE(VerifyInAFreshProcess(other, false, &foreign), 0);
    EXPECT_EQ(foreign, 0u);
    EXPECT_NE(exectest::Read(other.string() + ".lap.log").find("not a ghost of this simulation"), std::string::npos);
    std::printf("laps %u and %u ms; the ghost verified at %u ms, altered %u ms\n", first, lap, verified, altered);
}

}  // namespace verifyghost
