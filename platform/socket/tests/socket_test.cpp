// Loopback connections: addresses, a round trip, time-outs on a silent peer, a refused port.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/socket/socket.h"

using namespace platform;

TEST(Socket, DottedAddresses)
{
    struct Case { const char *text; bool ok; uint32_t address; const char *why; };
    const Case cases[] = {
        {"127.0.0.1", true, 0x7F000001, "loopback"},
        {"10.1.2.3", true, 0x0A010203, "first byte on top"},
        {"256.0.0.1", false, 0, "a byte out of range"},
        {"evil.example", false, 0, "a name is never looked up"},
        {"127.1", false, 0, "only the four-part form"},
        {"", false, 0, "empty"},
    };
    for (const Case &c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(ParseIPv4(c.text, &address), c.ok) << c.why;
        // The refused cases expect 0, the starting value, which shows that a failed parse leaves
        // the variable alone.
        EXPECT_EQ(address, c.address) << c.why;
    }
    uint32_t address = 0;
    EXPECT_TRUE(ResolveIPv4("127.0.0.1", &address));
    EXPECT_EQ(address, 0x7F000001u);
    // The top-level name "invalid" is reserved and never registered, so the look-up has to fail.
    EXPECT_FALSE(ResolveIPv4("no-such-host.invalid", &address));
}

TEST(Socket, RoundTripAndPeerClose)
{
    uint16_t port = 0;
    const int listener = ListenLoopback(&port, nullptr);
    ASSERT_NE(listener, NO_SOCKET);
    // The peer runs on its own thread, echoes one message and closes, which gives the client both
    // its answer and its end of stream.
    std::thread peer([listener] {
        const int s = AcceptSocket(listener, 2000);
        char buffer[16] = {};
        const int64_t got = ReceiveSocket(s, buffer, sizeof buffer);
        // A failed receive returns -1, which would turn into a huge size; it is sent as 0 bytes
        // instead.
        SendSocket(s, buffer, static_cast<size_t>(got > 0 ? got : 0));
        CloseSocket(s);
    });
    int error = 0;
    const int s = OpenTcpSocket(&error);
    ASSERT_TRUE(ConnectTcpSocket(s, 0x7F000001, port, 2000, &error)) << error;
    EXPECT_EQ(SendSocket(s, "ping", 4), 4);
    // Zero-filled, so that the four received bytes already form an ended string for the comparison
    // below.
    char buffer[16] = {};
    EXPECT_EQ(ReceiveSocket(s, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer), "ping");
    EXPECT_EQ(ReceiveSocket(s, buffer, sizeof buffer), 0) << "the peer closed";
    // Joined before the listener is closed, since the thread still uses it.
    peer.join();
    CloseSocket(s);
    CloseSocket(listener);
}

TEST(Socket, SilentPeerTimesOutAndShutdownWakes)
{
    uint16_t port = 0;
    const int listener = ListenLoopback(&port, nullptr);
    ASSERT_NE(listener, NO_SOCKET);
    const int s = OpenTcpSocket(nullptr);
    // Succeeds though nobody has accepted yet: the system completes the handshake for the
    // listener's backlog. The 50 ms also bound the receive that follows.
    ASSERT_TRUE(ConnectTcpSocket(s, 0x7F000001, port, 50, nullptr));
    char byte = 0;
    EXPECT_EQ(ReceiveSocket(s, &byte, 1), -1) << "the receive time-out ends the wait";
    // Lifts the limit, so that only the shutdown can end the next receive.
    ASSERT_TRUE(SetSocketTimeouts(s, 0));
    std::thread waker([s] {
        // Gives the main thread time to block in its receive first; were the shutdown earlier, the
        // receive would still return 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ShutdownSocket(s);
    });
    EXPECT_EQ(ReceiveSocket(s, &byte, 1), 0) << "a shutdown wakes a receive that waits for ever";
    waker.join();
    CloseSocket(s);
    // The connection outlives the client's close in the backlog, so it can be accepted now; a
    // second accept then finds the queue empty.
    const int accepted = AcceptSocket(listener, 10);
    EXPECT_NE(accepted, NO_SOCKET) << "the silent peer's side was waiting in the backlog";
    EXPECT_EQ(AcceptSocket(listener, 10), NO_SOCKET) << "no second caller";
    CloseSocket(accepted);
    CloseSocket(listener);
}

TEST(Socket, RefusedPort)
{
    uint16_t port = 0;
    const int listener = ListenLoopback(&port, nullptr);
    // Listening first and closing again yields a port number that was free a moment ago, without
    // fixing one in the test.
    CloseSocket(listener);   // the port is free again and nobody listens
    const int s = OpenTcpSocket(nullptr);
    int error = 0;
    EXPECT_FALSE(ConnectTcpSocket(s, 0x7F000001, port, 500, &error));
    EXPECT_NE(error, 0);
    CloseSocket(s);
}
