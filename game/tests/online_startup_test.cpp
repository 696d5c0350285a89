// The game with online credentials against the loopback test service. The start-up, on a
// root of its own (the service's certificates in the resources' "Auth" folder, the token
// sealed in the user's, the servers script served over HTTP naming the service): it
// downloads the user's profiles (at most four, each with its records) in one session and
// then uploads the changed ones; with the service stopped it goes on to the game window.
// The race end after a headless race: task 77 uploads the profile (not yet uploaded), the
// records, fetches the rankings and downloads the level's world records.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exec/files.h"
#include "exec/tasks.h"
#include "exec/tests/testing.h"
#include "game/online/account.h"
#include "game/online/token.h"
#include "game/players/players.h"
#include "game/players/profile.h"
#include "game/tests/game_fixture.h"
#include "game/tests/race_fixture.h"
#include "online/tests/account_store.h"
#include "online/tests/loopback_service.h"
#include "platform/files.h"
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
        _OnlineSettings.sockettimeout = 1000;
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

namespace onlinerace {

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
        _OnlineSettings.sockettimeout = 1000;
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
    // The game's own account given the test service and credentials, as set-up leaves them
    // with a stored token.
    void Attach()
    {
        cOnlineAccount *a = _GameBase.account;
        ASSERT_NE(a, nullptr) << "the start-up made the account";
        std::snprintf(a->username, sizeof a->username, "%s", kUser);
        AllocString(onlinetest::SysFolder(onlinetest::TestCertificates().auth).c_str(), &a->client.ssl.certfolder);
        a->client.ssl.Cleanup();
        AllocString(kToken, &a->client.token);
        AllocString("127.0.0.1", &a->client.directoryaddress);
        a->client.directoryport = store->Port();
        a->client.options |= 1;
    }

    // Task 77 done and reaped, bounded in real time (the tick driver holds the game's clock).
    static void WaitForTheReport()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Game_RaceEndReportRuns() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ReapBackgroundTasks();
    }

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
