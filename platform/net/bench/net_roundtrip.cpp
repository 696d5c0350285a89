// The round trip of a 36-byte car state from a peer through the host and back, against
// the same trip over bare ENet (one connection, one reliable channel) in this process.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/net.h"

using namespace platform::net;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kSize = 36;

// Shared by both sinks and the benchmark thread. HostSink uses only host, which is set before the
// session starts; answers is guarded by lock and signalled through back.
struct Echo {
    Layer *host = nullptr;
    std::mutex lock;
    std::condition_variable back;
    uint32_t answers = 0;
};

void HostSink(void *user, const Event &e)
{
    auto *echo = static_cast<Echo *>(user);
    if (e.kind == EVENT_RECEIVE) {
        SendData(echo->host, e.from, e.data.data(), uint32_t(e.data.size()), 0);
    }
}

// Counts the finished connection as well as each received message, so one counter serves both the
// wait for the join and the wait for each trip.
void PeerSink(void *user, const Event &e)
{
    auto *echo = static_cast<Echo *>(user);
    std::lock_guard<std::mutex> guard(echo->lock);
    if (e.kind == EVENT_RECEIVE || e.kind == EVENT_CONNECT_COMPLETE) {
        echo->answers++;
        echo->back.notify_all();
    }
}

// Takes the samples by value, so sorting leaves the caller's order alone. For 2000 samples and p =
// 0.50 the index is 1000, the 1001st smallest; the clamp matters when p reaches 1.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Bare ENet: a server thread echoes what it gets; the client waits for each answer.
std::vector<double> EnetTrips(size_t count)
{
    enet_initialize();
    ENetAddress a{};
    a.host = ENET_HOST_ANY;
    // Port 0 lets the system choose a free one, which is read back from the socket for the client
    // to connect to.
    a.port = 0;
    ENetHost *server = enet_host_create(&a, 1, 1, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(server->socket, &bound);
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        ENetEvent ev;
        // Each service call waits at most 1 ms, so the thread soon notices stop.
        while (!stop) {
            if (enet_host_service(server, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_peer_send(ev.peer, 0, enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
                // Flushing sends the echo now instead of leaving it queued until the next service
                // call, which would add to the measured trip.
                enet_host_flush(server);
                enet_packet_destroy(ev.packet);
            }
        }
    });
    ENetHost *client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = bound.port;
    ENetPeer *peer = enet_host_connect(client, &to, 1, 0);
    ENetEvent ev;
    // Waits up to 2 seconds for the connection, so that its handshake stays out of the timed
    // trips.
    enet_host_service(client, &ev, 2000);
    std::vector<double> trips;
    uint8_t state[kSize] = {};
    for (size_t i = 0; i < count; i++) {
        const auto start = Clock::now();
        enet_peer_send(peer, 0, enet_packet_create(state, kSize, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client);
        // A timeout returns 0 and the loop goes on; it ends on a received packet or on a negative
        // result.
        while (enet_host_service(client, &ev, 1) >= 0) {
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(ev.packet);
                break;
            }
        }
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    stop = true;
    // The thread services server, so it must have ended before that host is destroyed.
    serve.join();
    enet_host_destroy(client);
    enet_host_destroy(server);
    return trips;
}

void BM_RoundTrip36(benchmark::State &state)
{
    Echo echo;
    echo.host = OpenLayer(HostSink, &echo);
    Layer *peer = OpenLayer(PeerSink, &echo);
    Settings s = DefaultSettings();
    Address at{};
    HostSession(echo.host, s, Address{IP_LOOPBACK, 0}, "Host", "Bench", &at);
    JoinSession(peer, s, at, "Peer");
    {
        std::unique_lock<std::mutex> guard(echo.lock);
        // The predicate also covers a connection that completed before this wait began.
        echo.back.wait_for(guard, std::chrono::seconds(5), [&] { return echo.answers > 0; });
    }
    uint32_t hostid = 0;
    // Tries ids 1 to 7 as the peer knows them and takes the first player that is not local, which
    // is the host here.
    for (uint32_t id = 1; id < 8 && !hostid; id++) {
        PlayerInfo p;
        hostid = GetPlayer(peer, id, &p) && !p.local ? id : 0;
    }
    const uint8_t car[kSize] = {};
    std::vector<double> trips;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::unique_lock<std::mutex> guard(echo.lock);
        // Noted before sending, so an answer that arrives before the wait still satisfies the
        // predicate. The lock is dropped for SendData because PeerSink needs it to count.
        const uint32_t before = echo.answers;
        guard.unlock();
        SendData(peer, hostid, car, kSize, 0);
        guard.lock();
        // A trip with no answer is not dropped: it is recorded at about 2 seconds.
        echo.back.wait_for(guard, std::chrono::seconds(2), [&] { return echo.answers > before; });
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // Both layers were given a pointer to echo, so they are closed before it goes out of scope.
    // The bare run starts afterwards and does not compete with them.
    CloseLayer(peer);
    CloseLayer(echo.host);
    const std::vector<double> bare = EnetTrips(trips.size());
    state.counters["p50_us"] = Percentile(trips, 0.50);
    state.counters["p99_us"] = Percentile(trips, 0.99);
    state.counters["enet_p50_us"] = Percentile(bare, 0.50);
    state.counters["enet_p99_us"] = Percentile(bare, 0.99);
    // Percentile gives 0 for an empty list, so the floor keeps the division defined.
    state.counters["ratio_p50"] = Percentile(trips, 0.50) / std::max(1e-9, Percentile(bare, 0.50));
}

}  // namespace

// The count is fixed, so the p99 index is 1980 and 19 slower samples lie above it.
BENCHMARK(BM_RoundTrip36)->Iterations(2000)->Unit(benchmark::kMicrosecond);
