/*
 * Runs whole sessions over loopback sockets and checks them through the events each side records.
 * A test opens one Side per participant, hosts and joins through the fixture, acts through the
 * layer's calls, then reads back what arrived. Events are delivered on service threads, so an
 * expected one is waited for, while an unwanted one is ruled out by pausing in Quiet and then
 * counting. The two tests about rates and timeouts freeze the platform clock and must hand it back
 * before they end, since it is set by free functions and not per layer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/net/testseam.h"
#include "session_fixture.h"

using namespace nettest;

namespace {

// Looks only at events already recorded and does not wait, so the caller must first have waited
// for the player's creation. The 0 for an unknown name cannot be mistaken for a player, because 0
// is TO_ALL.
uint32_t IdOf(Side &side, const char *name)
{
    for (const Event &e : side.Of(EVENT_PLAYER_CREATED)) {
        if (std::strcmp(e.player.name, name) == 0) {
            return e.player.id;
        }
    }
    return 0;
}

bool Got(Side &side, const std::string &text)
{
    return side.WaitFor([&](const Event &e) {
        return e.kind == EVENT_RECEIVE && std::string(e.data.begin(), e.data.end()) == text;
    });
}

// Real time, even while the manual clock stands still. It gives a stray message the chance to
// arrive before a test asserts that there was none.
void Quiet() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

}  // namespace

TEST(Session, PlayersMessagesAndTheEnd)
{
    Side host, ann, bob;
    const Address at = Host(host);
    ASSERT_TRUE(Join(ann, at, "Ann"));
    ASSERT_TRUE(Join(bob, at, "Bob"));
    ASSERT_TRUE(ann.WaitFor([](const Event &e) { return e.kind == EVENT_PLAYER_CREATED && !std::strcmp(e.player.name, "Bob"); }));

    // Everyone knows everyone; only one's own player is local.
    for (Side *side : {&host, &ann, &bob}) {
        ASSERT_TRUE(side->WaitCount(EVENT_PLAYER_CREATED, 3));
        for (const Event &e : side->Of(EVENT_PLAYER_CREATED)) {
            EXPECT_EQ(e.player.local, e.player.id == LocalPlayerId(side->layer)) << e.player.name;
        }
    }
    const uint32_t hostid = IdOf(ann, "Hostess");
    const uint32_t annid = IdOf(host, "Ann");
    const uint32_t bobid = IdOf(host, "Bob");
    EXPECT_EQ(IdOf(bob, "Ann"), annid);
    EXPECT_NE(annid, bobid);

    // To all: every other player gets it, the sender never; "from" is the sender.
    ASSERT_EQ(SendData(ann.layer, TO_ALL, "from ann", 8, 0), NET_OK);
    // Both receipts are awaited before the host sends, which fixes the order of the exact lists
    // compared further down.
    ASSERT_TRUE(Got(host, "from ann"));
    ASSERT_TRUE(Got(bob, "from ann"));
    EXPECT_EQ(host.Of(EVENT_RECEIVE).at(0).from, annid);
    EXPECT_EQ(bob.Of(EVENT_RECEIVE).at(0).from, annid);
    ASSERT_EQ(SendData(host.layer, TO_ALL, "from host", 9, 0), NET_OK);
    ASSERT_TRUE(Got(ann, "from host"));
    ASSERT_TRUE(Got(bob, "from host"));

    // To one: through the host to that player only; a 0-byte and an unreliable one arrive.
    ASSERT_EQ(SendData(ann.layer, bobid, "to bob", 6, 0), NET_OK);
    ASSERT_EQ(SendData(bob.layer, hostid, "", 0, 0), NET_OK);
    ASSERT_EQ(SendData(bob.layer, annid, "car", 3, SEND_UNRELIABLE), NET_OK);
    ASSERT_TRUE(Got(bob, "to bob"));
    ASSERT_TRUE(Got(host, ""));
    ASSERT_TRUE(Got(ann, "car"));
    // The lists below are complete, so an echo to the sender or a copy to the wrong player would
    // show up as an extra entry.
    Quiet();
    EXPECT_EQ(ann.Received(), (std::vector<std::string>{"from host", "car"}));
    EXPECT_EQ(host.Received(), (std::vector<std::string>{"from ann", ""}));
    EXPECT_EQ(bob.Received(), (std::vector<std::string>{"from ann", "from host", "to bob"}));

    // Sends that cannot go fail at once.
    EXPECT_EQ(SendData(ann.layer, 999, "x", 1, 0), NET_INVALID_PLAYER);
    EXPECT_EQ(SendData(ann.layer, TO_ALL, "x", MAX_PAYLOAD + 1, 0), NET_INVALID_PARAM);
    // 8 is not an option bit the layer knows; SEND_UNRELIABLE is 1.
    EXPECT_EQ(SendData(ann.layer, TO_ALL, "x", 1, 8), NET_INVALID_PARAM);

    // A peer leaving is seen by the others; the host ending the session ends it for all.
    LeaveSession(bob.layer);
    EXPECT_TRUE(bob.WaitKind(EVENT_TERMINATED));
    ASSERT_TRUE(ann.WaitFor([&](const Event &e) { return e.kind == EVENT_PLAYER_DESTROYED && e.player.id == bobid; }));
    ASSERT_TRUE(host.WaitFor([&](const Event &e) { return e.kind == EVENT_PLAYER_DESTROYED && e.player.id == bobid; }));
    EXPECT_EQ(SendData(host.layer, bobid, "x", 1, 0), NET_INVALID_PLAYER);
    LeaveSession(host.layer);
    EXPECT_TRUE(ann.WaitKind(EVENT_TERMINATED));
    EXPECT_FALSE(SessionRunning(ann.layer));
    EXPECT_EQ(SendData(ann.layer, TO_ALL, "x", 1, 0), NET_NO_SESSION);
}

TEST(Session, AHookMaySendFromItsEvent)
{
    Side host, peer;
    const Address at = Host(host);
    std::atomic<bool> answered{false};
    host.OnEvent([&](const Event &e) {
        // The exchange returns the old value, so only the first message received is answered.
        if (e.kind == EVENT_RECEIVE && !answered.exchange(true)) {
            SendData(host.layer, e.from, "pong", 4, 0);
        }
    });
    ASSERT_TRUE(Join(peer, at, "Peer"));
    ASSERT_EQ(SendData(peer.layer, TO_ALL, "ping", 4, 0), NET_OK);
    EXPECT_TRUE(Got(peer, "pong"));
}

TEST(Session, QueriesAreAnsweredForTheApplicationOnly)
{
    Side host, asker;
    Settings s = TestSettings();
    s.maxplayers = 6;
    const Address at = Host(host, s);
    ASSERT_TRUE(QuerySessions(asker.layer, TestApplication(), at));
    ASSERT_TRUE(asker.WaitKind(EVENT_ENUM_RESPONSE));
    const SessionInfo info = asker.Of(EVENT_ENUM_RESPONSE).at(0).session;
    EXPECT_STREQ(info.name, "Test Game");
    EXPECT_EQ(info.players, 1u);
    EXPECT_EQ(info.maxplayers, 6u);
    EXPECT_EQ(info.address.ip, IP_LOOPBACK);
    // The answer must name the session port, which a join needs, and not the query port one above
    // it.
    EXPECT_EQ(info.address.port, at.port);

    Guid other{};
    ASSERT_TRUE(QuerySessions(asker.layer, other, at));
    Quiet();
    EXPECT_EQ(asker.Of(EVENT_ENUM_RESPONSE).size(), 1u) << "another application's query";
}

TEST(Session, QueryAnswersAreRateBounded)
{
    Side host, asker;
    Settings s = TestSettings();
    s.queryrate = 3;
    const Address at = Host(host, s);
    // With time frozen, all ten queries fall in the same instant and no further allowance builds
    // up: 3 are answered, 7 stay silent.
    platform::SetManualClock(true, 1000000000);
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(QuerySessions(asker.layer, TestApplication(), at));
    }
    // The three answers may be slow on a loaded machine; only then is the silence counted.
    asker.WaitCount(EVENT_ENUM_RESPONSE, 3);
    Quiet();
    EXPECT_EQ(asker.Of(EVENT_ENUM_RESPONSE).size(), 3u);
    platform::SetManualClock(false);
}

TEST(Session, AJoinThatNobodyAnswersTimesOut)
{
    platform::SetManualClock(true, 5000000000);
    Side host, peer;
    const Address at = Host(host);
    // Hosting first yields a port that was just free; leaving closes it again.
    LeaveSession(host.layer);   // the port is now silent
    Settings s = TestSettings();
    s.handshaketimeout = 1000;
    s.peertimeout = 10000;   // ENet's own give-up must not come first
    ASSERT_TRUE(JoinSession(peer.layer, s, at, "Late"));
    // The join must not end here: real time passes, but the clock its timeout is measured by does
    // not.
    Quiet();
    EXPECT_TRUE(peer.Of(EVENT_CONNECT_COMPLETE).empty());
    // The clock counts nanoseconds: 1001 * 1,000,000 is 1001 ms, just past the 1000 ms handshake
    // bound.
    platform::AdvanceManualClock(1001 * 1000000LL);
    ASSERT_TRUE(peer.WaitKind(EVENT_CONNECT_COMPLETE));
    EXPECT_EQ(peer.Of(EVENT_CONNECT_COMPLETE).at(0).result, NET_TIMED_OUT);
    EXPECT_FALSE(SessionRunning(peer.layer));
    platform::SetManualClock(false);
}

TEST(Session, ASilentPeerOrHostIsDropped)
{
    Side host, ann, bob;
    const Address at = Host(host);
    ASSERT_TRUE(Join(ann, at, "Ann"));
    ASSERT_TRUE(Join(bob, at, "Bob"));
    // Read before the session is abandoned, because outside a session the local id is 0.
    const uint32_t bobid = LocalPlayerId(bob.layer);
    // No goodbye is sent, so the host can notice only through the 400 ms peer timeout of
    // TestSettings; Ann then learns of it from the host.
    AbandonSession(bob.layer);
    EXPECT_TRUE(host.WaitFor([&](const Event &e) { return e.kind == EVENT_PLAYER_DESTROYED && e.player.id == bobid; }));
    EXPECT_TRUE(ann.WaitFor([&](const Event &e) { return e.kind == EVENT_PLAYER_DESTROYED && e.player.id == bobid; }));
    EXPECT_EQ(SendData(host.layer, bobid, "x", 1, 0), NET_INVALID_PLAYER);
    AbandonSession(host.layer);
    EXPECT_TRUE(ann.WaitKind(EVENT_TERMINATED));
}

TEST(Session, GameDataSurvivesALossyLink)
{
    Side host, peer;
    const Address at = Host(host);
    Relay *relay = StartRelay(at, 5, 5, 1234);
    ASSERT_NE(relay, nullptr);
    ASSERT_TRUE(Join(peer, RelayAddress(relay), "Far"));
    constexpr uint32_t kCount = 1000;
    for (uint32_t i = 0; i < kCount; i++) {
        // Sizes run from 4 to 303 bytes: the sequence number in the first four, then filler of its
        // low byte. Message 301 has 5 bytes and ends in 45.
        std::vector<uint8_t> message(4 + i % 300, uint8_t(i));
        std::memcpy(message.data(), &i, 4);
        ASSERT_EQ(SendData(peer.layer, TO_ALL, message.data(), uint32_t(message.size()), 0), NET_OK);
    }
    // A bound only: retransmissions back off on a loaded machine, the more so under the sanitizers.
    ASSERT_TRUE(host.WaitCount(EVENT_RECEIVE, kCount, 90000));
    const std::vector<Event> got = host.Of(EVENT_RECEIVE);
    for (uint32_t i = 0; i < kCount; i++) {
        ASSERT_EQ(got[i].data.size(), 4 + i % 300) << i;
        uint32_t seq;
        std::memcpy(&seq, got[i].data.data(), 4);
        ASSERT_EQ(seq, i);
        // When i is a multiple of 300 there is no filler, so the last byte is the number's own
        // high byte in little-endian order: 0 for message 600.
        ASSERT_EQ(got[i].data.back(), i % 300 ? uint8_t(i) : uint8_t(i >> 24)) << i;
    }
    // Shows that packets really were lost, without which the test would prove nothing about
    // recovery.
    EXPECT_GT(RelayDropped(relay), 0u);
    // The peer leaves while the relay still runs, since its connection goes through it.
    LeaveSession(peer.layer);
    StopRelay(relay);
}
