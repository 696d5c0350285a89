// Network players: the game messages and the hook's checks in this process; then the
// exchange and the ready rounds between this process hosting and peers in their own
// processes (this binary again), as one table: one player alone, one peer, two peers with
// start numbers wrapping past 255; a peer sending what the host must drop; a peer killed
// outright during the exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "car/cardevice.h"
#include "game/players/profile.h"
#include "game/tests/netplay_fixture.h"
#include "geodex/numbers.h"

namespace netplaytest {
namespace {

// ---- the peer's side --------------------------------------------------------------------------

// What the peer test reads from ZVX_NETPLAY_PEER: "MODE ADDRESS PLAYERS NAME".
struct PeerTask {
    std::string mode;        // "join": plays fair; "bad": sends what the host must drop; "silent": never answers
    std::string address;
    uint32_t players = 0;
    std::string name;
};

std::atomic<bool> gGo{false};
std::atomic<bool> gTerminated{false};
std::atomic<uint32_t> gTypes[8];
std::string gMode;

void Say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void SendDamagedProfile(uint32_t to)
{
    T_PLAYER *local = Game_GetActivePlayer();
    std::vector<uint8_t> bytes(NETMSG_PROFILE_HEADER + Game_GetPlayerRecordSize(local));
    Game_PackPlayer(local, bytes.data() + NETMSG_PROFILE_HEADER);
    const uint8_t huge[4] = {0xFF, 0xFF, 0, 0};
    std::memcpy(bytes.data() + NETMSG_PROFILE_HEADER + 12, huge, 4);   // categories past the end
    Game_WriteNetMessage(T_NET_GAME_MESSAGE{{NETMSG_PROFILE, GetLocalNetID(), uint32_t(bytes.size()) - NETMSG_PROFILE_HEADER, 0, 0}},
                         bytes.data());
    SendNetworkMessageTo(bytes.data(), uint32_t(bytes.size()), to);
}

// Counts what comes, takes "go", and gives the rest to the game's hook but as the mode says.
int32_t PeerHook(void *context, uint32_t event, void *data)
{
    if (event == NETHOOK_TERMINATE_SESSION) {
        gTerminated = true;
    }
    if (event == NETHOOK_RECEIVE) {
        const auto *r = static_cast<T_NET_RECEIVE_DATA *>(data);
        if (r->size == 2 && std::memcmp(r->data, "go", 2) == 0) {
            gGo = true;
            return 0;
        }
        T_NET_GAME_MESSAGE m{};
        if (Game_ReadNetMessage(r->data, r->size, &m) && m.words[0] < 8) {
            gTypes[m.words[0]]++;
            if (m.words[0] == NETMSG_REQUEST && NetIsIDLocal(m.words[2])) {
                if (gMode == "silent") {
                    return 0;
                }
                if (gMode == "bad") {
                    SendDamagedProfile(r->sender);
                }
            }
        }
    }
    return Game_NetMessageHook(context, event, data);
}

void SendBadMessages()
{
    const uint32_t self = GetLocalNetID();
    uint8_t number[NETMSG_SIZE];
    Game_WriteNetMessage(T_NET_GAME_MESSAGE{{NETMSG_START_NUMBER, self, 7, 0, 0}}, number);
    SendNetworkMessage(number, NETMSG_SIZE);
    uint8_t state[NETMSG_CAR_STATE_SIZE] = {};
    Game_WriteNetMessage(T_NET_GAME_MESSAGE{{NETMSG_CAR_STATE, 0, self + 1, 0, 0}}, state);
    SendNetworkMessage(state, NETMSG_CAR_STATE_SIZE, NETSEND_UNRELIABLE);
    uint8_t shorter[NETMSG_SIZE - 1] = {NETMSG_READY};
    SendNetworkMessage(shorter, sizeof(shorter));
}

std::string Numbers()
{
    std::ostringstream out;
    out << "numbers " << GetLocalNetID() << "=" << unsigned(Game_GetActivePlayer()->GridSlot);
    for (t_Node *n = _GameBase.networkplayers.head; n->succ != nullptr; n = n->succ) {
        const auto *p = reinterpret_cast<T_PLAYER *>(n);
        out << " " << p->fixed.NetworkId << "=" << unsigned(p->GridSlot) << ":" << p->Name.text;
    }
    return out.str();
}

// One peer: joins, sets up the network game, waits for the host's "go", runs the exchange and
// one more ready round, says what it ended with and stays until the host ends the session.
TEST(NetplayPeer, OneSideOfTheExchange)
{
    const char *spec = std::getenv("ZVX_NETPLAY_PEER");
    if (spec == nullptr) {
        GTEST_SKIP() << "run by the two-process tests";
    }
    PeerTask task;
    std::istringstream(spec) >> task.mode >> task.address >> task.players >> task.name;
    gMode = task.mode;
    T_GAME_CONFIG config{};
    StartLightGame(task.name.c_str(), 0x2468, &config, 5000);
    std::snprintf(_NetBase.settings.hostaddress, sizeof(_NetBase.settings.hostaddress), "%s", task.address.c_str());
    ASSERT_EQ(InitNetwork(), 1);
    SetNetMessageHook(PeerHook);
    ASSERT_TRUE(WaitUntil([] {
        EnumNetworkSessions();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char *text = GetNetworkSessionName(0);
        return text != NET_SESSION_END && text != nullptr;
    }, 5000));
    ASSERT_EQ(JoinNetworkSession(task.name.c_str(), GetNetworkSession(0)), 1);
    ASSERT_TRUE(WaitUntil([] { return NetworkConnectionComplete() != 0; }, 5000));
    ASSERT_GE(_NetBase.connectresult, 0);
    ASSERT_TRUE(Game_SetupNetworkGame(uint16_t(task.players)));
    SetNetMessageHook(PeerHook);
    Say("setup " + std::to_string(GetLocalNetID()));
    ASSERT_TRUE(WaitUntil([] { return gGo.load(); }));
    if (task.mode == "bad") {
        SendBadMessages();
    }
    Game_UpdateNetworkPlayers();
    Say("exchange " + std::to_string(NetStage.load()) + " " + std::to_string(NetPlayersReceived.load()));
    Say(Numbers());
    Say("seed " + std::to_string(_NetGame.seed.load()) + " " + std::to_string(GetRandom()));
    Say("types " + std::to_string(gTypes[NETMSG_START_NUMBER]) + " " + std::to_string(gTypes[NETMSG_SEED]));
    SendNetworkPlayerReady();
    Say("ready " + std::to_string(WaitForNetWorkPlayers()));
    WaitUntil([] { return gTerminated.load(); });
    StopLightGame();
}

// ---- the messages and the checks ----------------------------------------------------------------

TEST(NetplayMessages, FiveLittleEndianWordsAndTheCarState)
{
    uint8_t bytes[NETMSG_SIZE];
    Game_WriteNetMessage(T_NET_GAME_MESSAGE{{3, 0x01020304, 255, 0, 0}}, bytes);
    const uint8_t expected[NETMSG_SIZE] = {3, 0, 0, 0, 4, 3, 2, 1, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, NETMSG_SIZE), 0);
    T_NET_GAME_MESSAGE m{};
    EXPECT_FALSE(Game_ReadNetMessage(bytes, NETMSG_SIZE - 1, &m)) << "19 bytes are no message";
    ASSERT_TRUE(Game_ReadNetMessage(bytes, NETMSG_SIZE, &m));
    EXPECT_EQ(m.words[1], 0x01020304u);
    EXPECT_EQ(m.words[2], 255u);
    // The device's 16 bytes as the car's device writes them: buttons, five bytes, clutch.
    const uint8_t state[16] = {0x01, 0x10, 0, 0, 200, 10, 1, 2, 0xCE, 3, 0, 0, 0, 0, 0, 0};
    T_CONTROL_RECORD record{};
    Game_ReadCarState(state, &record);
    EXPECT_EQ(record.buttons, 0x1001u);
    EXPECT_EQ(record.accelerator, 200);
    EXPECT_EQ(record.brake, 10);
    EXPECT_EQ(record.pitchup, 1);
    EXPECT_EQ(record.pitchdown, 2);
    EXPECT_EQ(record.steering, -50);
    EXPECT_EQ(record.clutch, 3);
}

// A car state of the player: the controls of a car at full throttle, then its motion.
std::vector<uint8_t> CarState(uint32_t id, uint32_t sequence, fvector position = {10, 20, 1}, fvector xaxis = {1, 0, 0},
                              fvector velocity = {0, 30, 0}, fvector yaxis = {0, 1, 0})
{
    std::vector<uint8_t> bytes(NETMSG_CAR_STATE_SIZE);
    Game_WriteNetMessage(T_NET_GAME_MESSAGE{{NETMSG_CAR_STATE, 0, id, 0, 0}}, bytes.data());
    bytes[NETMSG_CAR_STATE_AT + 4] = 255;
    uint8_t *p = bytes.data() + NETMSG_CAR_MOTION_AT;
    const auto put = [&p](uint32_t v) {
        for (int i = 0; i < 4; i++) {
            *p++ = uint8_t(v >> (8 * i));
        }
    };
    put(sequence);
    put(1000 + sequence);
    for (const fvector &v : {position, xaxis, yaxis, velocity, fvector{0, 0, 0.5f}}) {
        for (float f : {v.x, v.y, v.z}) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put(bits);
        }
    }
    return bytes;
}

// Hosting alone: what the hook takes, what it drops, and that nothing of a dropped message stays.
TEST_F(NetplayTest, TheHookDropsWhatFailsItsChecks)
{
    ASSERT_TRUE(Host());
    ASSERT_TRUE(Game_SetupNetworkGame(0));
    const uint32_t self = GetLocalNetID();
    const uint32_t stranger = self + 5;
    T_PLAYER *local = Game_GetActivePlayer();
    local->GridSlot = 9;
    const auto message = [](uint32_t type, uint32_t w1, uint32_t w2, uint32_t size = NETMSG_SIZE) {
        std::vector<uint8_t> bytes(std::max<uint32_t>(size, NETMSG_SIZE));
        Game_WriteNetMessage(T_NET_GAME_MESSAGE{{type, w1, w2, 0, 0}}, bytes.data());
        bytes.resize(size);
        return bytes;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t sender;
        const char *why;
    };
    const Case cases[] = {
        {message(NETMSG_START_NUMBER, self, 3), stranger, "a start number from a peer that is not the host"},
        {message(NETMSG_SEED, 0, 77), stranger, "a seed from a peer that is not the host"},
        {message(NETMSG_READY, 0, 0, NETMSG_SIZE - 1), stranger, "19 bytes"},
        {message(NETMSG_READY, 0, 0, NETMSG_SIZE + 1), stranger, "21 bytes of a 20-byte type"},
        {CarState(stranger + 1, 1), stranger, "a state whose id is not its sender's"},
        {CarState(stranger, 1), stranger, "a state of a player with no car in the race"},
        {message(NETMSG_CAR_STATE, 0, stranger, NETMSG_CAR_STATE_SIZE - 1), stranger, "a state one byte short"},
        {message(NETMSG_CAR_STATE, 0, stranger, NETMSG_CAR_MOTION_AT), stranger, "the controls without the motion"},
        {message(NETMSG_PROFILE, stranger, 0), stranger, "a profile no one asked for"},
        {message(9, 0, 0), stranger, "a type no one sends"},
    };
    for (const Case &c : cases) {
        const uint32_t before = _NetGame.dropped;
        Game_ReceiveNetMessage(c.bytes.data(), uint32_t(c.bytes.size()), c.sender);
        EXPECT_EQ(_NetGame.dropped, before + 1) << c.why;
    }
    EXPECT_EQ(local->GridSlot, 9) << "no number taken";
    EXPECT_EQ(_NetGame.seeded, 0u) << "no seed taken";
    EXPECT_EQ(NetPlayersReady, 0u);
    Game_DeliverNetworkCarStates();
    EXPECT_EQ(Game_NetworkCarStatesDelivered(), 0u);
    EXPECT_EQ(CountLogged("Network: a message from player"), 1u) << "one line a second per sender";
    // A racing player's states: the motion must be a car's, and a later state wins.
    Game_SetNetworkRacers(&stranger, 1);
    const float nan = std::nanf("");
    const Case motions[] = {
        {CarState(stranger, 2, {nan, 20, 1}), stranger, "a position that is not a number"},
        {CarState(stranger, 2, {2e5f, 20, 1}), stranger, "a position out of the world's reach"},
        {CarState(stranger, 2, {10, 20, 1}, {2, 0, 0}), stranger, "an axis that is not unit"},
        {CarState(stranger, 2, {10, 20, 1}, {1, 0, 0}, {0, 30, 0}, {0.7071f, 0.7071f, 0}), stranger, "axes not square"},
        {CarState(stranger, 2, {10, 20, 1}, {1, 0, 0}, {0, 3000, 0}), stranger, "past a body's speed limit"},
    };
    for (const Case &c : motions) {
        const uint32_t before = _NetGame.dropped;
        Game_ReceiveNetMessage(c.bytes.data(), uint32_t(c.bytes.size()), c.sender);
        EXPECT_EQ(_NetGame.dropped, before + 1) << c.why;
    }
    T_CONTROL_RECORD record{};
    EXPECT_FALSE(Game_PeekNetworkCarState(stranger, &record)) << "no dropped state waits";
    const std::vector<uint8_t> second = CarState(stranger, 2, {11, 21, 1}), first = CarState(stranger, 1);
    Game_ReceiveNetMessage(second.data(), NETMSG_CAR_STATE_SIZE, stranger);
    Game_ReceiveNetMessage(first.data(), NETMSG_CAR_STATE_SIZE, stranger);
    T_CAR_MOTION motion{};
    ASSERT_TRUE(Game_PeekNetworkCarState(stranger, &record, &motion));
    EXPECT_EQ(record.accelerator, 255);
    EXPECT_EQ(motion.sequence, 2u) << "the earlier state came late and was dropped";
    EXPECT_EQ(motion.racetime, 1002u);
    EXPECT_EQ(motion.position.x, 11.0f);
    EXPECT_EQ(motion.velocity.y, 30.0f);
    EXPECT_EQ(motion.angularvelocity.z, 0.5f);
    // A ready of the right size counts; no network game, nothing at all.
    const std::vector<uint8_t> ready = message(NETMSG_READY, 0, 0);
    Game_ReceiveNetMessage(ready.data(), NETMSG_SIZE, stranger);
    EXPECT_EQ(NetPlayersReady, 1u);
    Game_LeaveNetworkSession();
    EXPECT_EQ(_NetBase.sessionflag, 0);
    Game_ReceiveNetMessage(ready.data(), NETMSG_SIZE, stranger);
    EXPECT_EQ(NetPlayersReady, 0u);
}

TEST_F(NetplayTest, LeavingWithoutASessionDoesNothing)
{
    Game_LeaveNetworkSession();
    EXPECT_EQ(NetStage, 0u);
    EXPECT_FALSE(Game_SetupNetworkGame(0)) << "no session to set a game up on";
    EXPECT_EQ(NetStage, 0u);
    ASSERT_TRUE(Host());
    _GameBase.networkgame = 3;   // a front end's count, no network game set up
    Game_LeaveNetworkSession();
    EXPECT_EQ(_NetBase.sessionflag, 1) << "the session is not the network game's";
    EXPECT_EQ(_GameBase.networkgame, 3);
    // A level start of that count without a network game races alone at once.
    Game_UpdateNetworkPlayers();
    EXPECT_EQ(_GameBase.networkgame, 0);
    EXPECT_EQ(NetStage, 0u);
}

// ---- the exchange over two processes --------------------------------------------------------------

// This process hosts a game of 1 + modes players, each peer in a process of its own running
// its mode; the host's numbering starts at `first`. The exchange runs when every peer is set up.
class Exchange : public NetplayTest {
protected:
    void Run(const std::vector<std::string> &modes, uint8_t first)
    {
        ASSERT_TRUE(Host());
        const uint16_t players = uint16_t(1 + modes.size());
        ASSERT_TRUE(Game_SetupNetworkGame(players));
        _GameBase.localstartnumber = first;
        for (size_t i = 0; i < modes.size(); i++) {
            const std::string task = modes[i] + " " + HostAddress() + " " + std::to_string(players) + " Peer" + std::to_string(i);
            peers.push_back(std::make_unique<Peer>("NetplayPeer.OneSideOfTheExchange", task));
        }
        for (auto &peer : peers) {
            ASSERT_NE(peer->WaitLine("setup"), "") << peer->Output();
        }
        ASSERT_TRUE(WaitUntil([&] { return SessionPlayers() == players; }));
        if (!peers.empty()) {
            ASSERT_EQ(SendNetworkMessage("go", 2), NET_OK);
        }
        const auto start = std::chrono::steady_clock::now();
        Game_UpdateNetworkPlayers();
        took = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    // The end of a case: the session ended by the host, every peer gone on its own, the layer
    // fresh for the next.
    void EndCase()
    {
        Game_LeaveNetworkSession();
        for (auto &peer : peers) {
            EXPECT_EQ(peer->Wait(), 0) << peer->Output();
        }
        peers.clear();
        Game_RemoveNetwork();
        RemoveNetwork();
        ASSERT_EQ(InitNetwork(), 1);
    }
    static std::string HostNumbers()
    {
        std::ostringstream out;
        out << "numbers " << GetLocalNetID() << "=" << unsigned(Game_GetActivePlayer()->GridSlot);
        for (t_Node *n = _GameBase.networkplayers.head; n->succ != nullptr; n = n->succ) {
            const auto *p = reinterpret_cast<T_PLAYER *>(n);
            out << " " << p->fixed.NetworkId << "=" << unsigned(p->GridSlot) << ":" << p->Name.text;
        }
        return out.str();
    }
    // "id=slot" of every player of a numbers line, sorted, without the names.
    static std::vector<std::string> Slots(const std::string &line)
    {
        std::vector<std::string> out;
        std::istringstream in(line);
        std::string word;
        in >> word;
        while (in >> word) {
            out.push_back(word.substr(0, word.find(':')));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> Names(const std::string &line)
    {
        std::vector<std::string> out;
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            if (word.find(':') != std::string::npos) {
                out.push_back(word.substr(word.find(':') + 1));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::unique_ptr<Peer>> peers;
    uint32_t took = 0;
};

TEST_F(Exchange, NumbersAndSeedAgreeOnEverySide)
{
    struct Case {
        uint32_t peers;
        uint8_t first;
        std::vector<std::string> numbers;   // the slots in player order: host, then peers
        const char *why;
    };
    const Case cases[] = {
        {0, 0, {"0"}, "one player: no request, the exchange ends after the own ready"},
        {1, 4, {"4", "5"}, "one peer: 1 + 1 start numbers and one seed to it"},
        {2, 254, {"254", "255", "0"}, "two peers: 1 + 2 numbers and one seed to each; 255 wraps to 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Run(std::vector<std::string>(c.peers, "join"), c.first);
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(NetStage, 1u);
        EXPECT_EQ(NetPlayersReceived, c.peers);
        // A peer's ready of the next round may be in already: it counts on, it is not lost.
        EXPECT_EQ(_NetGame.readytarget, 1 + c.peers);
        EXPECT_GE(NetPlayersReady, 1 + c.peers);
        EXPECT_EQ(NetPlayer.load(), nullptr);
        EXPECT_EQ(config.playercount, 1u) << "network players are no local ones";
        if (c.peers == 0) {
            EXPECT_LT(took, 2 * 50u) << "nothing to wait for";
            EXPECT_TRUE(IsListEmpty(&_GameBase.networkplayers));
        }
        const std::string host = HostNumbers();
        // Every side has the same numbers (the host's own first), the host's seed and draw,
        // and each peer got 1 + peers numbers and one seed.
        const std::string seed = "seed " + std::to_string(kSeed) + " " + std::to_string(GetRandom());
        std::vector<std::string> hostslots = Slots(host);
        std::vector<std::string> expected;
        // The numbers go in the order of "Network Players", the order the peers joined in.
        expected.push_back(std::to_string(GetLocalNetID()) + "=" + c.numbers[0]);
        uint32_t k = 1;
        for (t_Node *n = _GameBase.networkplayers.head; n->succ != nullptr && k < c.numbers.size(); n = n->succ, k++) {
            expected.push_back(std::to_string(reinterpret_cast<T_PLAYER *>(n)->fixed.NetworkId) + "=" + c.numbers[k]);
        }
        EXPECT_EQ(expected.size(), c.numbers.size());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(hostslots, expected) << host;
        for (size_t i = 0; i < peers.size(); i++) {
            Peer &peer = *peers[i];
            const std::string numbers = peer.WaitLine("numbers");
            EXPECT_EQ(Slots(numbers), expected) << peer.Output();
            EXPECT_EQ(peer.WaitLine("exchange"), "exchange 1 " + std::to_string(c.peers));
            EXPECT_EQ(peer.WaitLine("seed"), seed);
            EXPECT_EQ(peer.WaitLine("types"), "types " + std::to_string(1 + c.peers) + " 1");
            std::vector<std::string> names = {"Hostess"};
            for (size_t j = 0; j < peers.size(); j++) {
                if (j != i) {
                    names.push_back("Peer" + std::to_string(j));
                }
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(Names(numbers), names) << "each side made the others from their profiles";
        }
        std::vector<std::string> peernames;
        for (size_t j = 0; j < peers.size(); j++) {
            peernames.push_back("Peer" + std::to_string(j));
        }
        EXPECT_EQ(Names(host), peernames);
        // The ready round after a level install.
        SendNetworkPlayerReady();
        EXPECT_TRUE(WaitForNetWorkPlayers());
        for (auto &peer : peers) {
            EXPECT_EQ(peer->WaitLine("ready"), "ready 1");
        }
        EndCase();
    }
}

// A peer sends a start number though not the host, a state for another id, 19 bytes and a
// profile whose counts run past its end: each is dropped and the exchange goes on.
TEST_F(Exchange, WhatAPeerMustNotSendIsDroppedAndTheExchangeGoesOn)
{
    Run({"bad"}, 0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(NetStage, 1u) << "the exchange ended well";
    EXPECT_EQ(NetPlayersReceived, 1u);
    EXPECT_EQ(_NetGame.dropped, 4u);
    EXPECT_EQ(Names(HostNumbers()), std::vector<std::string>{"Peer0"}) << "from the good profile after the bad";
    EXPECT_EQ(Game_GetActivePlayer()->GridSlot, 0) << "the peer's number did not take";
    EXPECT_EQ(peers[0]->WaitLine("exchange"), "exchange 1 1");
    EndCase();
}

// The peer never answers and is killed during the exchange: the host leaves the session with
// the alert within the time-out, and goes on.
TEST_F(Exchange, AKilledPeerEndsTheExchangeWithinTheTimeOut)
{
    _NetBase.settings.handshaketimeout = 1500;
    ASSERT_TRUE(Host());
    ASSERT_TRUE(Game_SetupNetworkGame(2));
    peers.push_back(std::make_unique<Peer>("NetplayPeer.OneSideOfTheExchange", "silent " + HostAddress() + " 2 Doomed"));
    ASSERT_NE(peers[0]->WaitLine("setup"), "") << peers[0]->Output();
    ASSERT_TRUE(WaitUntil([&] { return SessionPlayers() == 2; }));
    ASSERT_EQ(SendNetworkMessage("go", 2), NET_OK);
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peers[0]->Kill();
    });
    const auto start = std::chrono::steady_clock::now();
    Game_UpdateNetworkPlayers();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    killer.join();
    EXPECT_EQ(peers[0]->Wait(), 128 + 9);
    peers.clear();
    EXPECT_LT(took, 1500 + 500) << "the time-out ends the wait";
    EXPECT_GE(took, 300);
    EXPECT_EQ(NetStage, 0u);
    EXPECT_EQ(_NetBase.sessionflag, 0) << "the session was left";
    EXPECT_EQ(_GameBase.networkgame, 0);
    EXPECT_EQ(_NetBase.hook.load(), nullptr);
    EXPECT_TRUE(IsListEmpty(&_GameBase.networkplayers));
    EXPECT_EQ(CountLogged("Alert: The network game was left"), 1u);
    EXPECT_GE(_NetGame.timedout, 1u);
    // The program goes on: a new session and a game of one.
    ASSERT_TRUE(Host());
    ASSERT_TRUE(Game_SetupNetworkGame(1));
    Game_UpdateNetworkPlayers();
    EXPECT_EQ(NetStage, 1u);
    EXPECT_EQ(NetPlayersReady, 1u);
}

}  // namespace
}  // namespace netplaytest
