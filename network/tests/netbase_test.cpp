/*
 * Exercises the network layer through its public calls, each test on a layer freshly started by
 * the fixture. Some tests hand records straight to UpdateFoundSession or PeerMessageHandler, which
 * needs no traffic; others host or join over the loopback address, and one plays the host itself
 * with raw packets. Player events arrive on the transport's thread after the call that caused
 * them, so their effects are waited for, not checked at once. Two tests replace the clock with a
 * manual one, and must hand it back at their end since it is shared by the whole program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "exec/lists.h"
#include "net_fixture.h"
#include "platform/clock.h"

using namespace nettest;

namespace {

T_NET_MSG_ENUM_HOSTS_RESPONSE Response(uint8_t instance, const char *name, uint32_t players, uint32_t max,
                                       uint32_t latency)
{
    T_NET_MSG_ENUM_HOSTS_RESPONSE r{};
    r.desc.instance.bytes[0] = instance;
    std::strcpy(r.desc.name, name);
    r.desc.players = players;
    r.desc.maxplayers = max;
    r.sender = T_NET_ADDRESS{0x7F000001, uint16_t(3000 + instance)};
    r.latency = latency;
    return r;
}

// The end mark has to be compared first: it is a non-null pointer with no text behind it, and
// building a string from it would crash.
std::string Row(int32_t index)
{
    const char *text = GetNetworkSessionName(index);
    return text == NET_SESSION_END ? "<end>" : text ? text : "<skip>";
}

}  // namespace

TEST_F(NetTest, StartsWithOneConnectionOfOurs)
{
    EXPECT_EQ(_NetBase.started, 1);
    EXPECT_TRUE(Logged("Starting network"));
    EXPECT_TRUE(Logged("Finished network init"));
    ASSERT_EQ(CountListEntries(&_NetBase.connections), 1u);
    t_Node *ours = _NetBase.connections.head;
    EXPECT_STREQ(ours->name, "ENet UDP (IPv4)");
    EXPECT_NE(InitialiseConnection(ours), 0);
    // A zeroed node that is in no list: it is refused because its address matches none of the
    // connections.
    t_Node stranger{};
    EXPECT_EQ(InitialiseConnection(&stranger), 0);
    EXPECT_EQ(InitialiseConnection(nullptr), 0);
    EXPECT_EQ(_NetBase.lobbylaunched, 0u);
    // The null message shows that this type is only logged, with nothing read from the record.
    EXPECT_EQ(LobbyMessageHandler(nullptr, NET_LOBBY_MSGID_RECEIVE, nullptr), 0);
    EXPECT_TRUE(Logged("Lobby Receive message"));
    RemoveNetwork();
    EXPECT_EQ(_NetBase.started, 0);
    EXPECT_TRUE(IsListEmpty(&_NetBase.connections));
    // The second start also leaves a running layer for TearDown to remove.
    ASSERT_EQ(InitNetwork(), 1) << "starts again after an end";
}

// The steps build on one another: each finds the list as the step before left it, so their order
// matters.
TEST_F(NetTest, FoundSessionsAsOneTable)
{
    struct Step {
        T_NET_MSG_ENUM_HOSTS_RESPONSE response;
        bool changed;                      // the flag after the step
        std::vector<std::string> rows;     // the rows, then the end
        const char *why;
    };
    const Step steps[] = {
        {Response(1, "Alpha", 1, 8, 12), true, {"Alpha (1/8) (12ms)"}, "a new session"},
        {Response(1, "Alpha", 1, 8, 12), false, {"Alpha (1/8) (12ms)"}, "the same answer again"},
        {Response(1, "Alpha", 2, 8, 12), true, {"Alpha (2/8) (12ms)"}, "its text changed: updated in place"},
        {Response(2, "Beta", 3, 0, 5), true, {"Alpha (2/8) (12ms)", "Beta (3) (5ms)"}, "no maximum"},
    };
    _NetBase.sessionschanged = 0;
    for (const Step &s : steps) {
        UpdateFoundSession(&s.response);
        // The exchange reads the flag and clears it in one go, so each step sees only the change
        // it made itself.
        EXPECT_EQ(_NetBase.sessionschanged.exchange(0), s.changed) << s.why;
        for (size_t i = 0; i < s.rows.size(); i++) {
            EXPECT_EQ(Row(int32_t(i)), s.rows[i]) << s.why;
        }
        // The row after the last must be the end, which proves that a repeated or changed answer
        // added no second node.
        EXPECT_EQ(Row(int32_t(s.rows.size())), "<end>") << s.why;
    }
    // Row 1 is Beta, instance 2, so its port is 3000 + 2.
    EXPECT_EQ(GetNetworkSession(1)->address.port, 3002);
    EXPECT_EQ(Row(-1), "<end>");
}

TEST_F(NetTest, UnseenSessionsExpireAndTheirNodesAreReused)
{
    // The manual clock counts nanoseconds and starts at 1 s. Both sessions are seen then, and Beta
    // again at 3 s. At 4 s Alpha is 3 s old and Beta 1 s, so the default expiry must lie above one
    // second and at most at three.
    platform::SetManualClock(true, 1000000000LL);
    const T_NET_MSG_ENUM_HOSTS_RESPONSE alpha = Response(1, "Alpha", 1, 4, 1);
    const T_NET_MSG_ENUM_HOSTS_RESPONSE beta = Response(2, "Beta", 1, 4, 1);
    const T_NET_MSG_ENUM_HOSTS_RESPONSE gamma = Response(3, "Gamma", 1, 4, 1);
    UpdateFoundSession(&alpha);
    UpdateFoundSession(&beta);
    platform::AdvanceManualClock(2000 * 1000000LL);
    UpdateFoundSession(&beta);
    _NetBase.sessionschanged = 0;
    platform::AdvanceManualClock(1000 * 1000000LL);
    ExpireOldHostEnums();
    EXPECT_EQ(_NetBase.sessionschanged.exchange(0), 1) << "alpha unseen for 3 s";
    // Alpha's node stays in the list as a hole, and Beta keeps row 1.
    EXPECT_EQ(Row(0), "<skip>");
    EXPECT_EQ(Row(1), "Beta (1/4) (1ms)");
    // Alpha is already invalid and is passed over, so a second run at the same time raises no
    // flag.
    ExpireOldHostEnums();
    EXPECT_EQ(_NetBase.sessionschanged.exchange(0), 0) << "nothing more went stale";
    UpdateFoundSession(&gamma);
    EXPECT_EQ(Row(0), "Gamma (1/4) (1ms)") << "the invalid node is reused first";
    // Still two nodes for three sessions: Gamma took Alpha's place instead of being appended.
    EXPECT_EQ(Row(2), "<end>");
    platform::SetManualClock(false);
}

// The fixture installs no hook, so every event here has to be handled by the layer alone.
TEST_F(NetTest, WithoutAHookEventsChangeOnlyTheLayer)
{
    ASSERT_TRUE(Host());
    EXPECT_EQ(_NetBase.sessionflag, 1);
    EXPECT_EQ(_NetBase.hostflag, 1);
    const uint32_t me = GetLocalNetID();
    ASSERT_NE(me, 0u);
    EXPECT_TRUE(NetIsIDLocal(me));
    // The hosting player's own create event comes from the service thread, possibly after Host has
    // returned, and only then does its name resolve.
    EXPECT_TRUE(WaitUntil([] { return _NetBase.playercount == 1; }));
    EXPECT_STREQ(NetworkGetPlayerName(me), "Hostess");
    uint8_t bytes[4] = {1, 2, 3, 4};
    T_NET_MSG_RECEIVE receive{me, bytes, 4};
    // Called directly, as the transport would: with no hook to take the data, the message must
    // still be accepted.
    EXPECT_EQ(PeerMessageHandler(nullptr, NET_MSGID_RECEIVE, &receive), NET_OK);
    T_NET_MSG_HOST_MIGRATE migrate{me};
    EXPECT_EQ(PeerMessageHandler(nullptr, NET_MSGID_HOST_MIGRATE, &migrate), NET_OK);
    EXPECT_EQ(PeerMessageHandler(nullptr, NET_MSGID_ENUM_HOSTS_QUERY, nullptr), NET_OK);
    TerminateNetworkSession();
    EXPECT_EQ(_NetBase.sessionflag, 0);
    // The session flag falls within the call, but the player's record goes with a later event.
    EXPECT_TRUE(WaitUntil([] { return _NetBase.playercount == 0; }));
    EXPECT_EQ(NetworkGetPlayerName(me), nullptr);
}

// The service thread hands a session's end over late, after the next has begun: it ends
// nothing of the next.
TEST_F(NetTest, TheEndOfASessionLeftBeforeDoesNotEndTheNext)
{
    // Quick rounds pile up ends of sessions that may still be on their way when the last session
    // begins.
    for (int round = 0; round < 5; round++) {
        ASSERT_TRUE(Host());
        TerminateNetworkSession();
    }
    ASSERT_TRUE(Host());
    EXPECT_TRUE(WaitUntil([] { return _NetBase.playercount == 1; }));
    // Something that must not happen cannot be waited for, so late events get a fixed time to do
    // their harm before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(_NetBase.sessionflag, 1);
    EXPECT_EQ(_NetBase.hostflag, 1);
    EXPECT_EQ(_NetBase.playercount, 1) << "the players of the old sessions went, the new one stays";
}

TEST_F(NetTest, APlayerTheTransportDoesNotKnowIsRefused)
{
    // No session runs, so the transport has no player 12345. The handler must leave the context
    // null and the count untouched.
    T_NET_MSG_PLAYER create{12345, nullptr};
    EXPECT_EQ(PeerMessageHandler(nullptr, NET_MSGID_CREATE_PLAYER, &create), NETERR_INVALIDPLAYER);
    EXPECT_TRUE(Logged("GetPeerInfo failed"));
    EXPECT_EQ(create.context, nullptr);
    EXPECT_EQ(_NetBase.playercount, 0);
}

TEST_F(NetTest, SendFailuresAreReportedAndReturned)
{
    struct Case {
        uint32_t player;
        uint32_t size;
        uint32_t flags;
        int32_t result;
        const char *text;
    };
    // The lost connection comes first because it needs the layer without a session. The loop hosts
    // one before the second case, and that session serves the rest. Player 0 stands for all
    // players.
    const Case cases[] = {
        {2, 4, 0, NETERR_CONNECTIONLOST, "connection lost"},
        {999, 4, 0, NETERR_INVALIDPLAYER, "invalid player"},
        {0, 70000, 0, NETERR_INVALIDPARAM, "invalid param"},
        {0, 4, 0x4000, NETERR_INVALIDFLAGS, "invalid flags"},
    };
    // As large as the biggest case, so that the size check fails on the number and not on memory
    // read past the end.
    static uint8_t payload[70000];
    for (const Case &c : cases) {
        if (c.result != NETERR_CONNECTIONLOST && _NetBase.sessionflag == 0) {
            ASSERT_TRUE(Host());
        }
        EXPECT_EQ(SendNetworkMessageTo(payload, c.size, c.player, c.flags), c.result) << c.text;
        // The log is not cleared between cases, so each case needs a text of its own.
        EXPECT_TRUE(Logged(c.text)) << c.text;
    }
    // Nobody else is there to receive it, and that counts as success.
    EXPECT_EQ(SendNetworkMessage(payload, 4), NET_OK) << "to all of a session of one";
}

TEST_F(NetTest, AJoinThatNobodyAnswersCompletesNegative)
{
    // With the clock standing still, the handshake can time out only when the test moves it.
    platform::SetManualClock(true, 3000000000LL);
    _NetBase.settings.handshaketimeout = 2000;
    _NetBase.settings.peertimeout = 20000;   // ENet's own give-up must not come first
    // Hosting and ending at once yields a port that was free a moment ago and where nobody answers
    // now.
    ASSERT_TRUE(Host());
    const T_NET_ADDRESS silent = _NetBase.deviceaddress;
    TerminateNetworkSession();
    T_NET_SESSION session{};
    session.address = silent;
    ASSERT_EQ(JoinNetworkSession("Late", &session), 1);
    EXPECT_EQ(_NetBase.pending, 1u);
    // Real time passes but the manual clock does not, so the join must still be open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(NetworkConnectionComplete(), 0);
    // One millisecond past the handshake time-out of 2000.
    platform::AdvanceManualClock(2001 * 1000000LL);
    EXPECT_TRUE(WaitUntil([] { return NetworkConnectionComplete() != 0; }));
    EXPECT_LT(_NetBase.connectresult, 0);
    EXPECT_EQ(_NetBase.connectresult, NETERR_TIMEDOUT);
    EXPECT_EQ(_NetBase.sessionflag, 0);
    platform::SetManualClock(false);
}

// A hostile host names more players than a session holds: the ones past the bound are
// refused with a line each, and every record made is unmade when its player goes.
TEST_F(NetTest, AHostileHostCannotGrowThePlayerList)
{
    using namespace platform::net;
    SetNetMessageHook(&NetTest::Hook);
    Address at{};
    RawClient *fake = ListenRaw(&at);
    ASSERT_NE(fake, nullptr);
    T_NET_SESSION session{};
    session.address = T_NET_ADDRESS{at.ip, at.port};
    ASSERT_EQ(JoinNetworkSession("Peer", &session), 1);
    // The raw host moves only while it is serviced, so each wait for the layer must drive it as
    // well.
    const auto serviceUntil = [&](const std::function<bool()> &done) {
        return WaitUntil([&] { return ServiceRaw(fake, 5) && done(); });
    };
    ASSERT_TRUE(serviceUntil([&] { return RawReceivedCount(fake) == 1; })) << "its hello";
    // Admits the joining peer as player 5 beside host 1. Both are listed, so the layer should
    // count two players once the join completes.
    Control welcome{};
    welcome.kind = CONTROL_WELCOME;
    welcome.id = 5;
    welcome.hostid = 1;
    welcome.count = 2;
    welcome.players[0] = {1, "Host"};
    welcome.players[1] = {5, "Peer"};
    SendRaw(fake, 0, EncodeControl(welcome));
    ASSERT_TRUE(serviceUntil([] { return NetworkConnectionComplete() != 0 && _NetBase.playercount == 2; }));
    ASSERT_EQ(_NetBase.connectresult, ::NET_OK);

    // The ids run from 100 to 299, clear of the two players already there.
    constexpr uint32_t kFlood = 200;
    constexpr uint32_t kFirst = 100;
    const auto burst = [&](ControlKind kind) {
        for (uint32_t id = kFirst; id < kFirst + kFlood; id++) {
            Control c{};
            c.kind = kind;
            c.id = id;
            std::snprintf(c.name, sizeof(c.name), "P%u", id);
            SendRaw(fake, 0, EncodeControl(c));
        }
    };
    // The highest player count seen at any poll; it shows whether the bound was passed on the way,
    // not just at the end.
    int32_t most = 0;
    const auto countRefused = [&] {
        most = std::max(most, _NetBase.playercount.load());
        // Lines are appended from the transport's thread too, so they are counted under the
        // fixture's lock.
        std::lock_guard<std::mutex> guard(lock);
        return size_t(std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
            return l.find("Network: refused player") != std::string::npos;
        }));
    };
    burst(CONTROL_JOINED);
    // Two places are taken by the host and the peer. With a bound of 64, ids 100 to 161 get in, 62
    // of them, and the other 138 are refused.
    const size_t kept = MAX_PLAYERS - 2;
    // The refusals are logged where the packets arrive, the players counted where their events
    // are taken: on a loaded machine the count may follow a moment later.
    EXPECT_TRUE(serviceUntil([&] {
        return countRefused() == kFlood - kept && _NetBase.playercount == int32_t(MAX_PLAYERS);
    })) << countRefused() << " refused, " << _NetBase.playercount << " players";
    // Names all 200 ids, the refused ones included; those never had a record and must cause no
    // destroy event.
    burst(CONTROL_LEFT);
    EXPECT_TRUE(serviceUntil([&] {
        countRefused();
        return _NetBase.playercount == 2;
    })) << _NetBase.playercount;
    EXPECT_LE(most, int32_t(MAX_PLAYERS));

    std::vector<uint32_t> made, unmade;
    for (const Seen &s : SeenOf(NETHOOK_CREATE_PLAYER)) {
        made.push_back(s.id);
    }
    for (const Seen &s : SeenOf(NETHOOK_DESTROY_PLAYER)) {
        unmade.push_back(s.id);
    }
    ASSERT_EQ(made.size(), MAX_PLAYERS);
    made.erase(made.begin(), made.begin() + 2);   // the host and the peer itself stay
    // Compares order as well as content: players leave in the order they joined, and a destroy
    // event for a refused id would show as an extra entry.
    EXPECT_EQ(made, unmade) << "each event 2 has its event 3";
    // The first id that was refused.
    EXPECT_EQ(NetworkGetPlayerName(kFirst + kept), nullptr);
    EXPECT_STREQ(NetworkGetPlayerName(5), "Peer");
    TerminateNetworkSession();
    CloseRaw(fake);
}

TEST_F(NetTest, ASearchHandlerAsksEachSecondAndFindsTheSession)
{
    ASSERT_TRUE(Host("Hostess", "Searched"));
    // Asks the host directly instead of broadcasting. The port has to be in the text, because the
    // settings hold 0.
    std::strcpy(_NetBase.settings.hostaddress, HostAddress().c_str());
    t_List handlers;
    InitList(&handlers, "handlers", nullptr, 0);
    t_Handler *search = NewSearchHandler(&handlers);
    ASSERT_NE(search, nullptr);
    // One refresh is enough, as a new search handler counts its first query as already due.
    RefreshHandlers(reinterpret_cast<t_Handler *>(handlers.head));
    EXPECT_TRUE(WaitUntil([] { return Row(0) != "<end>"; }));
    // Checks only how the row begins, since the measured latency after it varies from run to run.
    EXPECT_EQ(Row(0).rfind("Searched (1/8) (", 0), 0u) << Row(0);
    EXPECT_EQ(_NetBase.sessionschanged, 1);
    DelSearchHandler(&handlers);
    EXPECT_TRUE(IsListEmpty(&handlers));
}
