// A network race: this process hosts on 127.0.0.1 and a second process of the race fixture
// (this binary again) joins; each opens the game as a session does, its quick race (one lap,
// no computer cars) becomes a network race, the exchange and both ready rounds pass, and the
// two race on the generated ring, each with the other's player in a network car moved by the
// states received, until the time limit ends the race.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "car/car.h"
#include "game/network/netplayers.h"
#include "game/race/progress.h"
#include "game/tests/netplay_fixture.h"
#include "game/tests/race_fixture.h"
#include "launcher/settings.h"
#include "platform/settings.h"

namespace netplayrace {
namespace {

using netplaytest::Peer;
using netplaytest::WaitUntil;

constexpr uint32_t kTimeLimit = 60000;   // ms of race time
constexpr uint32_t kTicks = kTimeLimit / GAME_TICK_TIME + 600;

std::atomic<bool> gOtherSetUp{false};
std::atomic<uint32_t> gOwnStates{0};      // car states that named this process's own player
bool gSetUp = false;
const char *gName = nullptr;   // the joining side's player takes this name

void Say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Takes the other side's "set up", counts states of our own id, and gives the rest to the game.
int32_t RaceHook(void *context, uint32_t event, void *data)
{
    if (event == NETHOOK_RECEIVE) {
        const auto *r = static_cast<T_NET_RECEIVE_DATA *>(data);
        if (r->size == 5 && std::memcmp(r->data, "setup", 5) == 0) {
            gOtherSetUp = true;
            return 0;
        }
        T_NET_GAME_MESSAGE m{};
        if (Game_ReadNetMessage(r->data, r->size, &m) && m.words[0] == NETMSG_CAR_STATE && NetIsIDLocal(m.words[2])) {
            gOwnStates++;
        }
    }
    return Game_NetMessageHook(context, event, data);
}

// The network front end's part while the game starts: once the start-up has made the game
// base, the network game is set up and both sides wait for each other before the race.
void SetUpAtSplash(uint32_t)
{
    if (!gSetUp && Game_GetActivePlayer() != nullptr) {
        if (gName != nullptr) {
            Game_RenamePlayer(Game_GetActivePlayer(), gName);
        }
        gSetUp = Game_SetupNetworkGame(2);
        SetNetMessageHook(RaceHook);
        WaitUntil([] {
            SendNetworkMessage("setup", 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return gOtherSetUp.load();
        });
        SendNetworkMessage("setup", 5);
    }
    if (t_Window *splash = IFindWindow("Splash")) {
        SendWindowMessage(splash, 0, ACT_TERMINATE, nullptr);
    }
}

class NetRace : public gametest::RaceTest {
protected:
    void SetUp() override
    {
        root.Take("netrace");
        settings = exectest::UniqueTempFolder("netrace-settings");
        setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
        if (_LauncherSettings.keypath[0] == 0) {
            FindInstallationAndVersion(&_LauncherSettings);
        }
        RaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        platform::SettingsKey *key = platform::CreateSettingsKey(LAUNCHER_SETTINGS_FILE, _LauncherSettings.keypath);
        ASSERT_NE(key, nullptr);
        platform::WriteSettingText(key, "QuickRaceOpponents", "0");
        platform::WriteSettingText(key, "QuickRaceLaps", "1");
        ASSERT_TRUE(platform::CloseSettingsKey(key));
        Game_SetSplashPause(SetUpAtSplash);
        _NetBase.settings = DefaultNetSettings();
        _NetBase.settings.port = 0;
        _NetBase.settings.peertimeout = 3000;
        _NetBase.settings.handshaketimeout = 20000;
        std::strcpy(_NetBase.settings.defaultaddress, "127.0.0.1");
    }
    void TearDown() override
    {
        RaceTest::TearDown();
        Game_RemoveNetwork();
        RemoveNetwork();
        unsetenv("XDG_CONFIG_HOME");
        exectest::RemoveTempFolder(settings);
    }

    // Hosts, or joins the session at the address and waits for both players to be in.
    bool Meet(bool host, const std::string &address)
    {
        if (InitNetwork() != 1) {
            return false;
        }
        SetNetMessageHook(RaceHook);
        if (host) {
            const T_NET_SESSION_BLOCK block = {"Network race", nullptr};
            if (NewNetworkSession("Host", &block, 0) == 0) {
                return false;
            }
            Say("hosting " + std::to_string(_NetBase.deviceaddress.port));
            return true;
        }
        {
            std::snprintf(_NetBase.settings.hostaddress, sizeof(_NetBase.settings.hostaddress), "%s", address.c_str());
            const bool found = WaitUntil([] {
                EnumNetworkSessions();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                char *text = GetNetworkSessionName(0);
                return text != NET_SESSION_END && text != nullptr;
            }, 10000);
            if (!found || JoinNetworkSession("Peer", GetNetworkSession(0)) != 1 ||
                !WaitUntil([] { return NetworkConnectionComplete() != 0; }, 10000) || _NetBase.connectresult < 0) {
                return false;
            }
        }
        return WaitUntil([] { return _NetBase.playercount == 2; }, 10000);
    }

    // One side of the race: the game opened, the race driven to its time limit. What it saw is
    // said on the output and returned in the fields below.
    void Race()
    {
        ASSERT_NE(OpenRace(), nullptr);
        ASSERT_TRUE(gSetUp) << "the network game was set up at the start-up";
        ASSERT_EQ(_GameBase.networkrace, 1) << "the exchange and the ready rounds passed";
        std::vector<cCar *> cars = Cars();
        ASSERT_EQ(cars.size(), 2u);
        cCar *own = nullptr;
        cCar *network = nullptr;
        for (cCar *car : cars) {
            (car->input.entity == GAME_DRIVER_NETWORK ? network : own) = car;
        }
        ASSERT_NE(network, nullptr) << "the other player drives a network car";
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(network->input.controltype, uint32_t(CONTROL_NETWORK));
        _GameBase.rules.timelimit = kTimeLimit;
        _InGameBase.timeleft.store(kTimeLimit);
        const float start[3] = {network->body->position.x, network->body->position.y, network->body->position.z};
        bool paced = true;
        for (uint32_t i = 0; i < kTicks && _InGameBase.raceover.load() == 0; i++) {
            // Neither side runs ahead of the other's states by more than a few ticks, until the
            // other side's race is over and its states stop.
            const uint32_t ticks = driver.ticks;
            paced = paced && WaitUntil([&] { return _NetGame.states + 4 >= ticks || _NetBase.sessionflag == 0; }, 200);
            Drive(1);
            const auto &p = network->body->position;
            moved = std::max(moved, std::hypot(p.x - start[0], p.y - start[1], p.z - start[2]));
        }
        raceover = _InGameBase.raceover.load();
        for (uint32_t i = 0; i < Game_GetFinishCount(); i++) {
            finishers.push_back(Game_GetFinisher(i)->Name.text);
        }
        Say("race " + std::to_string(raceover) + " moved " + std::to_string(int(moved)) + " states " +
            std::to_string(_NetGame.states.load()) + " own " + std::to_string(gOwnStates.load()) + " finishers " +
            std::to_string(finishers.size()));
    }

    gametest::OwnRoot root;
    std::filesystem::path settings;
    float moved = 0.0f;
    uint32_t raceover = 0;
    std::vector<std::string> finishers;
};

// The joining side, started by the host's test.
TEST_F(NetRace, TheJoiningSide)
{
    const char *address = std::getenv("ZVX_NETPLAY_PEER");
    if (address == nullptr) {
        GTEST_SKIP() << "run by TwoProcessesRaceOnTheRing";
    }
    gName = "Joiner";
    ASSERT_TRUE(Meet(false, address));
    Race();
    WaitUntil([] { return _NetBase.sessionflag == 0; }, 10000);
}

TEST_F(NetRace, TwoProcessesRaceOnTheRing)
{
    ASSERT_TRUE(Meet(true, ""));
    Peer peer("NetRace.TheJoiningSide", "127.0.0.1:" + std::to_string(_NetBase.deviceaddress.port));
    ASSERT_TRUE(WaitUntil([] { return _NetBase.playercount == 2; }, 20000)) << peer.Output();
    Race();
    const std::string seen = peer.WaitLine("race ", 60000);
    Game_LeaveNetworkSession();
    EXPECT_EQ(peer.Wait(60000), 0) << peer.Output();
    EXPECT_NE(raceover, 0u) << "the race ended";
    // How far depends on when a copy's contact ends the race: a few metres prove the states drove it.
    EXPECT_GT(moved, 5.0f) << "the peer's car moved here by its states";
    EXPECT_GT(_NetGame.states, 100u);
    EXPECT_EQ(gOwnStates, 0u) << "no state of our own came back";
    std::istringstream in(seen);
    std::string word;
    uint32_t theirrace = 0, theirmoved = 0, theirstates = 0, theirown = 0;
    in >> word >> theirrace >> word >> theirmoved >> word >> theirstates >> word >> theirown;
    EXPECT_NE(theirrace, 0u) << seen;
    EXPECT_GT(theirmoved, 5u) << seen;
    EXPECT_GT(theirstates, 100u) << seen;
    EXPECT_EQ(theirown, 0u) << seen;
    // The states carry controls only: the copy of a car the computer drives drifts off its line,
    // and its contacts may end the race before the time limit (reason 430).
    std::printf("race over: host %u, peer %u; host's finishers %zu\n", raceover, theirrace, finishers.size());
    std::printf("network race: host moved %d m of the peer's car, %u states; peer: %s\n", int(moved), _NetGame.states.load(),
                seen.c_str());
}

}  // namespace
}  // namespace netplayrace
