// libFuzzer target over the transport's state on decoded messages, on 127.0.0.1: the input
// is a list of packets, each a byte that says where it goes, a 16-bit little-endian length
// and its bytes. Where (the byte's low two bits):
//   0  to a host layer from a raw ENet connection, on channel (byte >> 2) % 3
//   1  to the network module's layer, joined to a raw ENet host that speaks for the host,
//      on channel (byte >> 2) % 3
//   2  to the host's query port, as a query datagram
//   3  as the answer to a session query of the network module (its token put in)
// Each input gets a new session on both sides, which are then dropped. The clock is driven
// by hand, a second an input: nothing waits on a time-out, and every input finds the query
// rate window open.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "fuzz/fuzzing.h"
#include "network/network.h"
#include "platform/clock.h"
#include "platform/net/fuzzseam.h"
#include "platform/net/net.h"
#include "platform/net/testseam.h"

namespace {

using namespace platform::net;

constexpr uint32_t kMostPackets = 32;
constexpr uint32_t kConnectMs = 500;   // loopback connects in well under a millisecond
constexpr uint32_t kSettleMs = 3;      // the service thread polls every 2 ms

Layer *host = nullptr;
QueryAnswerer *answerer = nullptr;

// The application of the seeds' hello messages.
Guid SeedApplication()
{
    Guid g;
    for (uint8_t i = 0; i < 16; i++) {
        g.bytes[i] = uint8_t(i * 17 + 1);
    }
    return g;
}

void HostEvent(void *, const Event &) {}

bool Start()
{
    fuzzing::SetUp();
    platform::SetManualClock(true, 0);
    _NetBase.settings = DefaultNetSettings();
    _NetBase.settings.port = 0;
    std::strcpy(_NetBase.settings.defaultaddress, "127.0.0.1");
    Address session{};
    answerer = ListenQueries(&session);
    if (answerer == nullptr || InitNetwork() != 1) {
        return false;
    }
    std::snprintf(_NetBase.settings.hostaddress, sizeof(_NetBase.settings.hostaddress), "127.0.0.1:%u",
                  unsigned(session.port));
    host = OpenLayer(HostEvent, nullptr);
    return host != nullptr;
}

// Services both raw sides for a few milliseconds, so that what was sent is taken in.
void Settle(RawClient *a, RawClient *b)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
    do {
        if (a != nullptr) {
            PollRaw(a);
        }
        if (b != nullptr) {
            PollRaw(b);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    } while (std::chrono::steady_clock::now() < end);
}

// The raw host the network module joins, once the module's hello has come; null when not.
RawClient *JoinedRawHost()
{
    Address bound{};
    RawClient *raw = ListenRaw(&bound);
    if (raw == nullptr) {
        return nullptr;
    }
    T_NET_SESSION target{};
    target.address = T_NET_ADDRESS{bound.ip, bound.port};
    if (JoinNetworkSession("Guest", &target) == 0) {
        CloseRaw(raw);
        return nullptr;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMs);
    while (RawReceivedCount(raw) == 0 && std::chrono::steady_clock::now() < end) {
        PollRaw(raw);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (RawReceivedCount(raw) == 0) {
        CloseRaw(raw);
        return nullptr;
    }
    return raw;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!Start()) {
        std::fprintf(stderr, "transport_fuzz: no layer on 127.0.0.1\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > fuzzing::kMaxInput) {
        return 0;
    }
    platform::AdvanceManualClock(1000);
    Settings settings = DefaultSettings();
    settings.application = SeedApplication();
    Address bound{};
    if (!HostSession(host, settings, Address{IP_LOOPBACK, 0}, "Host", "Fuzz race", &bound)) {
        return 0;
    }
    RawClient *client = ConnectRaw(bound, kConnectMs);
    RawClient *server = JoinedRawHost();
    size_t at = 0;
    for (uint32_t n = 0; n < kMostPackets && at + 3 <= size; n++) {
        const uint8_t where = data[at];
        const size_t length = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
        const std::vector<uint8_t> bytes(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        const uint8_t channel = uint8_t((where >> 2) % 3);
        switch (where & 3) {
        case 0:
            if (client != nullptr) {
                SendRaw(client, channel, bytes);
            }
            break;
        case 1:
            if (server != nullptr) {
                SendRaw(server, channel, bytes);
            }
            break;
        case 2:
            SendRawUdp(Address{IP_LOOPBACK, uint16_t(bound.port + 1)}, bytes);
            break;
        default:
            if (EnumNetworkSessions() != 0) {
                AnswerQuery(answerer, bytes, kConnectMs);
            }
            break;
        }
    }
    Settle(client, server);
    CloseRaw(client);
    CloseRaw(server);
    AbandonSession(host);
    TerminateNetworkSession();
    return 0;
}
