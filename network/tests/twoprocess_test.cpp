// This process and one other on 127.0.0.1: a session hosted here and joined there, and
// back; then each side killed outright.
#include <gtest/gtest.h>

#include <algorithm>

#include "net_fixture.h"

using namespace nettest;

namespace {

constexpr const char *kLongName = "Abcdefghijklmnopqrst";   // 20 characters

bool Has(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST_F(NetTest, TwoProcessesShareASession)
{
    SetNetMessageHook(Hook);
    ASSERT_TRUE(Host());
    const uint32_t me = GetLocalNetID();
    Child child({"join", HostAddress(), kLongName});

    // Both players appear on both sides, each one's own as local; the name arrives cut.
    ASSERT_NE(child.WaitLine("sent"), "") << "the other process did not get in";
    // The child's "sent" does not prove that this side's hook has already run, so the remote
    // player is waited for separately.
    ASSERT_TRUE(WaitSeen([](const Seen &s) { return s.event == NETHOOK_CREATE_PLAYER && !s.local; }));
    // Events are kept in order of arrival: the host's own player comes first, the joining one
    // last.
    const Seen other = SeenOf(NETHOOK_CREATE_PLAYER).back();
    // 13 of the 20 characters survive the cut.
    EXPECT_EQ(other.text, "Abcdefghijklm");
    EXPECT_EQ(SeenOf(NETHOOK_CREATE_PLAYER).front().id, me);
    EXPECT_TRUE(SeenOf(NETHOOK_CREATE_PLAYER).front().local);
    const std::vector<std::string> start = child.Lines();
    const std::string listed = child.WaitLine("session Test Game (1/8) (");
    // The time before "ms)" varies, so only the start and the last seven characters are compared.
    // The 1 says the child's session list ended after this entry.
    EXPECT_TRUE(listed.size() > 7 && listed.substr(listed.size() - 7) == "ms) 1 0") << "listed, the end after it: " << listed;
    // The last number is locality as the child sees it: 0 for the host's player, 1 for its own.
    EXPECT_TRUE(Has(start, "player Hostess " + std::to_string(me) + " 0"));
    EXPECT_TRUE(Has(start, "player Abcdefghijklm " + std::to_string(other.id) + " 1"));
    EXPECT_TRUE(Has(start, "joined 0 1"));

    // Its message to all, to this player only, and a 0-byte one arrive here, from it.
    ASSERT_TRUE(WaitSeen([](const Seen &s) { return s.event == NETHOOK_RECEIVE && s.text.empty(); }));
    const std::vector<Seen> got = SeenOf(NETHOOK_RECEIVE);
    // The wait above is for the empty message because the child sends it last; the two others must
    // have arrived before it.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "hello all");
    EXPECT_EQ(got[1].text, "to host");
    for (const Seen &s : got) {
        EXPECT_EQ(s.id, other.id);
    }

    // Ours reach it; its own never comes back to it.
    ASSERT_EQ(SendNetworkMessageTo("to you", 6, other.id), NET_OK);
    // "bye" goes last because it ends the child's wait, after which it shuts down.
    ASSERT_EQ(SendNetworkMessage("bye", 3), NET_OK);
    EXPECT_EQ(child.Wait(), 0);
    const std::vector<std::string> lines = child.Lines();
    EXPECT_TRUE(Has(lines, "got [to you] " + std::to_string(me) + " 6"));
    EXPECT_TRUE(Has(lines, "got [bye] " + std::to_string(me) + " 3"));
    // Matching at position 0 counts only receive lines; a third one would mean that "hello all"
    // came back to its sender.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("got", 0) == 0; }), 2);
    ASSERT_TRUE(WaitSeen([&](const Seen &s) { return s.event == NETHOOK_DESTROY_PLAYER && s.id == other.id; }));
}

TEST_F(NetTest, AKilledPeerIsDroppedAndSendsToItFail)
{
    SetNetMessageHook(Hook);
    ASSERT_TRUE(Host());
    Child child({"join", HostAddress(), "Doomed"});
    ASSERT_NE(child.WaitLine("sent"), "");
    ASSERT_TRUE(WaitSeen([](const Seen &s) { return s.event == NETHOOK_CREATE_PLAYER && !s.local; }));
    const uint32_t id = SeenOf(NETHOOK_CREATE_PLAYER).back().id;
    child.Kill();
    // 128 plus the signal number is the usual exit status for a process ended by a signal; 9 is
    // SIGKILL.
    EXPECT_EQ(child.Wait(), 128 + 9);
    // The drop must be seen before the late send, which expects the id to be invalid by then.
    ASSERT_TRUE(WaitSeen([&](const Seen &s) { return s.event == NETHOOK_DESTROY_PLAYER && s.id == id; }));
    EXPECT_EQ(SendNetworkMessageTo("late", 4, id), NETERR_INVALIDPLAYER);
    EXPECT_TRUE(Logged("invalid player"));
    EXPECT_EQ(_NetBase.sessionflag, 1) << "the host's session goes on";
}

TEST_F(NetTest, AKilledHostEndsTheSession)
{
    SetNetMessageHook(Hook);
    Child child({"host"});
    const std::string hosting = child.WaitLine("hosting");
    ASSERT_NE(hosting, "");
    T_NET_SESSION session{};
    // "hosting " is 8 characters, so substr(8) starts at the port, and stoul stops at the space
    // before the final 0. The session is filled in by hand, without enumeration.
    session.address = T_NET_ADDRESS{0x7F000001, uint16_t(std::stoul(hosting.substr(8)))};
    ASSERT_EQ(JoinNetworkSession("Peer", &session), 1);
    // Completion only says that the attempt has ended; connectresult tells whether it succeeded.
    ASSERT_TRUE(WaitUntil([] { return NetworkConnectionComplete() != 0; }));
    ASSERT_EQ(_NetBase.connectresult, NET_OK);
    EXPECT_EQ(_NetBase.sessionflag, 1);
    EXPECT_EQ(_NetBase.hostflag, 0);
    child.Kill();
    EXPECT_EQ(child.Wait(), 128 + 9);
    EXPECT_TRUE(WaitSeen([](const Seen &s) { return s.event == NETHOOK_TERMINATE_SESSION; }));
    EXPECT_EQ(_NetBase.sessionflag, 0);
    // With the session gone the error is a lost connection, unlike the invalid player reported
    // when only a peer has dropped.
    EXPECT_EQ(SendNetworkMessage("late", 4), NETERR_CONNECTIONLOST);
}
