// A raw sender throws broken and hostile messages at a host and its query port: each is
// dropped, a peer that keeps sending them is disconnected, and the session goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "platform/net/testseam.h"
#include "session_fixture.h"

using namespace nettest;

namespace {

std::vector<uint8_t> HelloBytes(const Guid &application, const char *name)
{
    Control c{};
    c.kind = CONTROL_HELLO;
    c.guid = application;
    std::strncpy(c.name, name, MAX_NAME);
    return EncodeControl(c);
}

std::vector<uint8_t> RandomBytes(std::minstd_rand &r, size_t n)
{
    std::vector<uint8_t> b(n);
    for (uint8_t &v : b) {
        v = uint8_t(r());
    }
    return b;
}

std::mutex gLinesLock;
std::vector<std::string> gLines;   // written on the service thread

void KeepLine(int, const char *text)
{
    std::lock_guard<std::mutex> guard(gLinesLock);
    gLines.emplace_back(text);
}

}  // namespace

TEST(BadInput, AHostDropsWhatIsNotWellFormed)
{
    SetLogSink(KeepLine);
    Side host, good;
    Settings s = TestSettings();
    s.strikes = 4;
    const Address at = Host(host, s);
    ASSERT_TRUE(Join(good, at, "Good"));

    // Before its hello: broken control, data, random bytes. Three strikes, still connected.
    RawClient *raw = ConnectRaw(at, 2000);
    ASSERT_NE(raw, nullptr);
    std::vector<uint8_t> hello = HelloBytes(TestApplication(), "Raw");
    SendRaw(raw, 0, std::vector<uint8_t>(hello.begin(), hello.begin() + 10));
    SendRaw(raw, 1, EncodeData(1, 0, "spoof", 5));
    std::vector<uint8_t> wrongmagic = hello;
    wrongmagic[0] ^= 0xFF;
    SendRaw(raw, 0, wrongmagic);
    EXPECT_TRUE(ServiceRaw(raw, 200));

    // A proper hello; then a data message that claims to come from the host.
    SendRaw(raw, 0, hello);
    ASSERT_TRUE(host.WaitFor([](const Event &e) { return e.kind == EVENT_PLAYER_CREATED && !std::strcmp(e.player.name, "Raw"); }));
    uint32_t rawid = 0;
    for (const Event &e : host.Of(EVENT_PLAYER_CREATED)) {
        rawid = std::strcmp(e.player.name, "Raw") == 0 ? e.player.id : rawid;
    }
    SendRaw(raw, 1, EncodeData(LocalPlayerId(host.layer), 0, "spoofed", 7));
    ASSERT_TRUE(good.WaitFor([](const Event &e) { return e.kind == EVENT_RECEIVE; }));
    EXPECT_EQ(good.Of(EVENT_RECEIVE).at(0).from, rawid) << "the host writes the sender";
    ASSERT_TRUE(host.WaitKind(EVENT_RECEIVE));
    EXPECT_EQ(host.Of(EVENT_RECEIVE).at(0).from, rawid);

    // A data message too short for its header is the fourth strike: the connection goes.
    SendRaw(raw, 1, {1, 2, 3});
    EXPECT_TRUE(host.WaitFor([&](const Event &e) { return e.kind == EVENT_PLAYER_DESTROYED && e.player.id == rawid; }));
    EXPECT_FALSE(ServiceRaw(raw, 2000));
    CloseRaw(raw);

    // Plain UDP at the session port and the query port: random bytes, a short query.
    std::minstd_rand r(99);
    for (int i = 0; i < 20; i++) {
        SendRawUdp(at, RandomBytes(r, 1 + r() % 200));
        SendRawUdp(Address{at.ip, uint16_t(at.port + 1)}, RandomBytes(r, 1 + r() % 40));
    }
    Query q{};
    q.application = TestApplication();
    std::vector<uint8_t> shortquery = EncodeQuery(q);
    shortquery.pop_back();
    SendRawUdp(Address{at.ip, uint16_t(at.port + 1)}, shortquery);

    // The session goes on.
    ASSERT_EQ(SendData(good.layer, TO_ALL, "still here", 10, 0), NET_OK);
    EXPECT_TRUE(host.WaitFor([](const Event &e) {
        return e.kind == EVENT_RECEIVE && std::string(e.data.begin(), e.data.end()) == "still here";
    }));
    Side asker;
    ASSERT_TRUE(QuerySessions(asker.layer, TestApplication(), at));
    EXPECT_TRUE(asker.WaitKind(EVENT_ENUM_RESPONSE));
    bool logged = false;
    std::lock_guard<std::mutex> guard(gLinesLock);
    for (const std::string &line : gLines) {
        logged = logged || line.find("dropped") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    SetLogSink(nullptr);
}

namespace {

bool WaitUntil(const std::function<bool()> &done, uint32_t ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

size_t LinesWith(const std::string &text)
{
    std::lock_guard<std::mutex> guard(gLinesLock);
    return size_t(std::count_if(gLines.begin(), gLines.end(),
                                [&](const std::string &l) { return l.find(text) != std::string::npos; }));
}

}  // namespace

// Connections that answer pings but never say hello: they take no room a real join needs,
// and each goes, with its own log line, once the host has waited long enough.
TEST(BadInput, SilentConnectionsCannotFillAHost)
{
    {
        std::lock_guard<std::mutex> guard(gLinesLock);
        gLines.clear();
    }
    SetLogSink(KeepLine);
    Side host, real;
    Settings s = TestSettings();
    s.peertimeout = 8000;   // ENet's own give-up must not be what drops them
    s.hellotimeout = 3000;
    s.handshaketimeout = 4000;
    const Address at = Host(host, s);

    constexpr size_t kSilent = MAX_PLAYERS;
    std::vector<RawClient *> silent;
    for (size_t i = 0; i < kSilent; i++) {
        RawClient *c = ConnectRaw(at, 2000);
        ASSERT_NE(c, nullptr) << i;
        silent.push_back(c);
    }
    std::atomic<size_t> connected{kSilent};
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        std::vector<bool> up(kSilent, true);
        while (!stop.load()) {
            for (size_t i = 0; i < kSilent; i++) {
                if (up[i] && !PollRaw(silent[i])) {
                    up[i] = false;
                    connected--;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    ASSERT_TRUE(JoinSession(real.layer, s, at, "Real"));
    ASSERT_TRUE(real.WaitKind(EVENT_CONNECT_COMPLETE, s.handshaketimeout + 1000));
    EXPECT_EQ(real.Of(EVENT_CONNECT_COMPLETE).at(0).result, NET_OK) << "within its own hand-shake bound";

    EXPECT_TRUE(WaitUntil([&] { return connected.load() == 0; }, s.hellotimeout + kDeadline));
    stop.store(true);
    pump.join();
    EXPECT_EQ(LinesWith("no hello in time") + LinesWith("too many connections wait for their hello"), kSilent)
        << "one line per connection dropped";
    EXPECT_GE(LinesWith("no hello in time"), 1u);
    EXPECT_EQ(host.Of(EVENT_PLAYER_CREATED).size(), 2u);
    EXPECT_TRUE(SessionRunning(real.layer)) << "a welcomed peer is not waiting";
    for (RawClient *c : silent) {
        CloseRaw(c);
    }

    // A hello that comes late, but before the host gives up, is welcomed.
    RawClient *late = ConnectRaw(at, 2000);
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(ServiceRaw(late, s.hellotimeout / 3));
    SendRaw(late, 0, HelloBytes(TestApplication(), "Late"));
    EXPECT_TRUE(host.WaitFor([](const Event &e) {
        return e.kind == EVENT_PLAYER_CREATED && std::strcmp(e.player.name, "Late") == 0;
    }));
    EXPECT_TRUE(ServiceRaw(late, s.hellotimeout)) << "still connected past the bound";
    EXPECT_EQ(LinesWith("no hello in time") + LinesWith("too many connections wait"), kSilent);
    CloseRaw(late);
    SetLogSink(nullptr);
}

TEST(BadInput, AnotherApplicationIsRefused)
{
    Side host, peer;
    const Address at = Host(host);
    Settings s = TestSettings();
    s.application.bytes[0] ^= 1;
    ASSERT_TRUE(JoinSession(peer.layer, s, at, "Stranger"));
    ASSERT_TRUE(peer.WaitKind(EVENT_CONNECT_COMPLETE));
    EXPECT_EQ(peer.Of(EVENT_CONNECT_COMPLETE).at(0).result, NET_REFUSED);
    EXPECT_EQ(host.Of(EVENT_PLAYER_CREATED).size(), 1u);
}

namespace {

Control WelcomeOf(uint32_t self, uint32_t host, std::vector<uint32_t> ids)
{
    Control w{};
    w.kind = CONTROL_WELCOME;
    w.id = self;
    w.hostid = host;
    w.count = uint32_t(ids.size());
    for (size_t i = 0; i < ids.size(); i++) {
        w.players[i].id = ids[i];
        std::snprintf(w.players[i].name, sizeof(w.players[i].name), "P%u", ids[i]);
    }
    return w;
}

}  // namespace

TEST(BadInput, APeerDropsWhatItsHostMayNotSay)
{
    Address at{};
    RawClient *fake = ListenRaw(&at);
    ASSERT_NE(fake, nullptr);
    Side peer;
    ASSERT_TRUE(JoinSession(peer.layer, TestSettings(), at, "Peer"));
    ASSERT_TRUE(ServiceRaw(fake, 300));
    EXPECT_EQ(RawReceivedCount(fake), 1u) << "its hello";

    // Welcomes that do not add up are dropped: the join still waits.
    std::vector<uint8_t> cut = EncodeControl(WelcomeOf(5, 1, {1, 5}));
    cut.pop_back();
    const std::vector<std::vector<uint8_t>> welcomes = {
        cut,
        EncodeControl(WelcomeOf(1, 1, {1})),        // its id is the host's
        EncodeControl(WelcomeOf(5, 1, {1, 6})),     // itself not among the players
        EncodeControl(WelcomeOf(5, 1, {1, 5, 5})),  // one id twice
        EncodeControl(WelcomeOf(5, 1, {0, 1, 5})),  // the id of "all"
    };
    for (const std::vector<uint8_t> &w : welcomes) {
        SendRaw(fake, 0, w);
    }
    ServiceRaw(fake, 100);
    EXPECT_TRUE(peer.Of(EVENT_CONNECT_COMPLETE).empty());
    SendRaw(fake, 0, EncodeControl(WelcomeOf(5, 1, {1, 5})));
    ServiceRaw(fake, 50);
    ASSERT_TRUE(peer.WaitKind(EVENT_CONNECT_COMPLETE));
    EXPECT_EQ(peer.Of(EVENT_CONNECT_COMPLETE).at(0).result, NET_OK);

    // Data from itself, from nobody, to someone else, too short: dropped. Then a good one.
    SendRaw(fake, 1, EncodeData(5, TO_ALL, "self", 4));
    SendRaw(fake, 1, EncodeData(9, TO_ALL, "ghost", 5));
    SendRaw(fake, 1, EncodeData(1, 7, "other", 5));
    SendRaw(fake, 1, {1, 2, 3});
    Control nobody{};
    nobody.kind = CONTROL_JOINED;
    SendRaw(fake, 0, EncodeControl(nobody));
    Control self{};
    self.kind = CONTROL_LEFT;
    self.id = 5;
    SendRaw(fake, 0, EncodeControl(self));
    SendRaw(fake, 1, EncodeData(1, 5, "good", 4));
    ServiceRaw(fake, 50);
    ASSERT_TRUE(peer.WaitKind(EVENT_RECEIVE));
    EXPECT_EQ(peer.Received(), std::vector<std::string>{"good"});
    EXPECT_EQ(peer.Of(EVENT_PLAYER_CREATED).size(), 2u);
    EXPECT_TRUE(peer.Of(EVENT_PLAYER_DESTROYED).empty());
    EXPECT_TRUE(SessionRunning(peer.layer));

    Control end{};
    end.kind = CONTROL_TERMINATE;
    SendRaw(fake, 0, EncodeControl(end));
    ServiceRaw(fake, 50);
    EXPECT_TRUE(peer.WaitKind(EVENT_TERMINATED));
    CloseRaw(fake);
}

// The welcome's own maximum bounds the peer's list: a welcome naming more players than it
// allows is dropped, and a JOINED past it is refused with a line.
TEST(BadInput, APeerHoldsNoMorePlayersThanItsWelcomeAllows)
{
    {
        std::lock_guard<std::mutex> guard(gLinesLock);
        gLines.clear();
    }
    SetLogSink(KeepLine);
    Address at{};
    RawClient *fake = ListenRaw(&at);
    ASSERT_NE(fake, nullptr);
    Side peer;
    ASSERT_TRUE(JoinSession(peer.layer, TestSettings(), at, "Peer"));
    ASSERT_TRUE(ServiceRaw(fake, 300));
    Control crowded = WelcomeOf(5, 1, {1, 5, 6, 7});
    crowded.maxplayers = 3;
    SendRaw(fake, 0, EncodeControl(crowded));
    Control welcome = WelcomeOf(5, 1, {1, 5});
    welcome.maxplayers = 3;
    SendRaw(fake, 0, EncodeControl(welcome));
    for (uint32_t id : {7u, 8u, 9u}) {
        Control joined{};
        joined.kind = CONTROL_JOINED;
        joined.id = id;
        SendRaw(fake, 0, EncodeControl(joined));
    }
    ASSERT_TRUE(WaitUntil([&] { return ServiceRaw(fake, 5) && LinesWith("Network: refused player") == 2; }, kDeadline));
    ASSERT_EQ(peer.Of(EVENT_CONNECT_COMPLETE).size(), 1u);
    std::vector<uint32_t> made;
    for (const Event &e : peer.Of(EVENT_PLAYER_CREATED)) {
        made.push_back(e.player.id);
    }
    EXPECT_EQ(made, (std::vector<uint32_t>{1, 5, 7})) << "the crowded welcome made nobody";
    EXPECT_EQ(LinesWith("refused player 8 from the host: the session holds 3 players at most"), 1u);
    CloseRaw(fake);
    SetLogSink(nullptr);
}
