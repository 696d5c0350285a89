// A network race: this process hosts on 127.0.0.1 and a second process of the race fixture
// (this binary again) joins; each opens the game as a session does, its quick race (one lap,
// no computer cars) becomes a network race, the exchange and both ready rounds pass, and the
// two race on the generated ring, each with the other's player in a network car moved by the
// states received, until the time limit ends the race; both finish tables name both players
// with the same times. Before that, in one process: how a state pulls a copy, and
// which cars' race-over reasons end a race.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "car/car.h"
#include "game/network/netplayers.h"
#include "game/race/progress.h"
#include "game/tests/netplay_fixture.h"
#include "game/tests/race_fixture.h"
#include "launcher/settings.h"
#include "object/body.h"
#include "platform/settings.h"

namespace netplayrace {
namespace {

using netplaytest::Peer;
using netplaytest::WaitUntil;

constexpr uint32_t kTimeLimit = 60000;   // ms of race time
constexpr uint32_t kTicks = kTimeLimit / GAME_TICK_TIME + 600;
// ms between the two sides' race times of one finish: the copy follows its car a tick or two behind.
constexpr uint32_t kFinishTolerance = 100;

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
        // The two sides' players by names of their own (both start as the one default player).
        if (gName != nullptr) {
            T_PLAYER *player = Game_GetActivePlayer();
            player->node.name = AllocString(gName, &player->Name);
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

// The quick race of one lap with the computer cars asked for, in program settings of its own.
class QuickRace : public gametest::RaceTest {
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
        platform::WriteSettingText(key, "QuickRaceOpponents", opponents);
        platform::WriteSettingText(key, "QuickRaceLaps", "1");
        ASSERT_TRUE(platform::CloseSettingsKey(key));
    }
    void TearDown() override
    {
        RaceTest::TearDown();
        unsetenv("XDG_CONFIG_HOME");
        exectest::RemoveTempFolder(settings);
    }

    const char *opponents = "0";
    gametest::OwnRoot root;
    std::filesystem::path settings;
};

// One process, a quick race with one computer car that stands in for the other player's
// network car once the race runs.
class NetCar : public QuickRace {
protected:
    NetCar() { opponents = "1"; }
    void Start()
    {
        ASSERT_NE(OpenRace(), nullptr);
        ASSERT_NE(DriveUntil([] { return (Game_GetFlags() & GAME_COUNTDOWN) == 0 && Game_RaceRuns(); }, 3000), 0u);
        for (cCar *car : Cars()) {
            (car->input.entity == GAME_DRIVER_LOCAL ? own : other) = car;
        }
        ASSERT_NE(own, nullptr);
        ASSERT_NE(other, nullptr);
        other->input.entity = GAME_DRIVER_NETWORK;
    }
    cCar *own = nullptr;
    cCar *other = nullptr;
};

// The sent pose carried on to the copy's race time, 30 % of the gap closed, all of it past 4 m
// or a wide turn; the sent velocities taken.
TEST_F(NetCar, AStatePullsTheCopyOntoItsSendersLine)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    cBody &b = *other->body;
    struct Case {
        fvector gap;          // m, from the copy to the sent position
        int32_t behind;       // ms the sent pose is older than the copy's race time
        bool turned;          // the sent car turned a quarter about z
        float closed;         // of the gap to the carried-on target
        const char *why;
    };
    const Case cases[] = {
        {{2, 0, 0}, 0, false, 0.3f, "a small gap: a share closed"},
        {{2, 0, 0}, 100, false, 0.3f, "a pose 100 ms old: carried on by its velocity first"},
        {{0, 10, 0}, 0, false, 1.0f, "a wide gap: closed at once"},
        {{0.5f, 0, 0}, 0, true, 1.0f, "a wide turn: the sent pose at once"},
    };
    const fvector velocity = {5, 0, 0}, spin = {0, 0, 0.25f};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const fvector at = b.position;
        const fvector x = c.turned ? b.yaxis : b.xaxis;
        const fvector y = c.turned ? FVectorScale(b.xaxis, -1.0f) : b.yaxis;
        const uint32_t now = other->racestate.GetRaceTime();
        const T_CAR_MOTION motion = {1, now - uint32_t(c.behind), FVectorAdd(at, c.gap), x, y, velocity, spin};
        Game_CorrectNetworkCar(other, motion);
        const fvector target = FVectorAdd(motion.position, FVectorScale(velocity, float(c.behind) / 1000.0f));
        const fvector expected = FVectorAdd(at, FVectorScale(FVectorSub(target, at), c.closed));
        EXPECT_NEAR(b.position.x, expected.x, 1e-3f);
        EXPECT_NEAR(b.position.y, expected.y, 1e-3f);
        EXPECT_NEAR(b.position.z, expected.z, 1e-3f);
        EXPECT_EQ(b.velocity.x, velocity.x);
        EXPECT_NEAR(b.angularvelocity.z, spin.z, 1e-4f);
        EXPECT_NEAR(FVectorDot(b.xaxis, b.yaxis), 0.0f, 1e-4f) << "the axes stay square";
        if (c.turned) {
            EXPECT_NEAR(FVectorDot(b.xaxis, x), 1.0f, 1e-4f);
        }
    }
}

// The cars' race-over reasons: a local car's ends the race, what a network car's copy hits
// here ends nothing (its owner's side ends its own race).
TEST_F(NetCar, ALocalCarsReasonEndsTheRaceANetworkCarsNot)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    other->Eliminate(430);
    Drive(10);
    EXPECT_EQ(_InGameBase.raceover.load(), 0u) << "a network car's copy ends nothing here";
    own->Eliminate(427);
    Drive(2);
    EXPECT_EQ(_InGameBase.raceover.load(), 427u) << "the local car's reason ends the race";
}

class NetRace : public QuickRace {
protected:
    void SetUp() override
    {
        QuickRace::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Game_SetSplashPause(SetUpAtSplash);
        _NetBase.settings = DefaultNetSettings();
        _NetBase.settings.port = 0;
        _NetBase.settings.peertimeout = 3000;
        _NetBase.settings.handshaketimeout = 20000;
        std::strcpy(_NetBase.settings.defaultaddress, "127.0.0.1");
    }
    void TearDown() override
    {
        QuickRace::TearDown();
        Game_RemoveNetwork();
        RemoveNetwork();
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
            // other side's race is over and its states stop. The other's newest state counts, not
            // how many came: unreliable states get lost on a loaded machine.
            const uint32_t ticks = driver.ticks;
            paced = paced && WaitUntil([&] { return _NetGame.newest + 4 >= ticks || _NetBase.sessionflag == 0; }, 3000);
            Drive(1);
            const auto &p = network->body->position;
            moved = std::max(moved, std::hypot(p.x - start[0], p.y - start[1], p.z - start[2]));
        }
        raceover = _InGameBase.raceover.load();
        laps = own->racestate.laps;
        checkpoints = own->racestate.checkpoints;
        std::string table;
        for (uint32_t i = 0; i < Game_GetFinishCount(); i++) {
            const std::string name = Game_GetFinisher(i)->Name.text;
            finishers[name] = _RaceProgress.standings[i].value.load();
            table += " " + name + " " + std::to_string(finishers[name]);
        }
        Say("race " + std::to_string(raceover) + " moved " + std::to_string(int(moved)) + " states " +
            std::to_string(_NetGame.states.load()) + " own " + std::to_string(gOwnStates.load()) + " laps " +
            std::to_string(laps) + " checkpoints " + std::to_string(checkpoints) + " finishers " +
            std::to_string(finishers.size()) + table);
    }

    float moved = 0.0f;
    uint32_t raceover = 0;
    uint32_t laps = 0, checkpoints = 0;   // of this side's own car at the end: a missed checkpoint shows
    std::map<std::string, uint32_t> finishers;   // name: race time, ms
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
    gName = "Host";
    ASSERT_TRUE(Meet(true, ""));
    Peer peer("NetRace.TheJoiningSide", "127.0.0.1:" + std::to_string(_NetBase.deviceaddress.port));
    ASSERT_TRUE(WaitUntil([] { return _NetBase.playercount == 2; }, 20000)) << peer.Output();
    Race();
    const std::string seen = peer.WaitLine("race ", 60000);
    Game_LeaveNetworkSession();
    EXPECT_EQ(peer.Wait(60000), 0) << peer.Output();
    EXPECT_NE(raceover, 0u) << "the race ended";
    EXPECT_GT(moved, 100.0f) << "the peer's car went round here by its states";
    EXPECT_GT(_NetGame.states, 100u);
    EXPECT_EQ(gOwnStates, 0u) << "no state of our own came back";
    // "race R moved M states S own O laps L checkpoints C finishers N" and N pairs of name and race time.
    std::istringstream in(seen);
    std::string word;
    uint32_t theirrace = 0, theirmoved = 0, theirstates = 0, theirown = 0, theirlaps = 0, theircheckpoints = 0, count = 0;
    in >> word >> theirrace >> word >> theirmoved >> word >> theirstates >> word >> theirown >> word >> theirlaps >> word >>
        theircheckpoints >> word >> count;
    std::map<std::string, uint32_t> theirs;
    std::string name;
    for (uint32_t time = 0; count-- > 0 && in >> name >> time;) {
        theirs[name] = time;
    }
    EXPECT_NE(theirrace, 0u) << seen;
    EXPECT_GT(theirmoved, 100u) << seen;
    EXPECT_GT(theirstates, 100u) << seen;
    EXPECT_EQ(theirown, 0u) << seen;
    // Both finish tables name both players, each with the time the other side saw.
    for (const auto *table : {&finishers, &theirs}) {
        EXPECT_EQ(table->size(), 2u) << seen;
        EXPECT_EQ(table->count("Host"), 1u) << seen;
        EXPECT_EQ(table->count("Joiner"), 1u) << seen;
    }
    for (const auto &[who, time] : finishers) {
        const auto there = theirs.find(who);
        if (there != theirs.end()) {
            EXPECT_NEAR(double(time), double(there->second), double(kFinishTolerance)) << who << ": " << seen;
        }
    }
    std::printf("network race: host moved %d m of the peer's car, %u states, laps %u checkpoints %u, finishers Host %u "
                "Joiner %u; peer: %s\n",
                int(moved), _NetGame.states.load(), laps, checkpoints, finishers["Host"], finishers["Joiner"], seen.c_str());
}

}  // namespace
}  // namespace netplayrace
