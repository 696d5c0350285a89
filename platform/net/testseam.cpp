/*
 * Drives the network layer from outside: single UDP datagrams, bare ENet connections, a relay that
 * loses and reorders traffic, and spawned processes. A raw client has no thread of its own, so its
 * connection advances only while a caller services it. The relay runs a thread between two
 * sockets; its settings are written before that thread starts, and afterwards the two sides share
 * just the atomic stop flag and drop counter. Each handle belongs to the caller and is freed by
 * its own close or stop function.
 */
#include "platform/net/testseam.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "platform/net/posixaddress.h"

extern char **environ;

namespace platform::net {

namespace {

// Port 0 lets the system choose a free port, and ip 0 binds to all interfaces. The close-on-exec
// flag keeps the socket out of processes started by StartChild. Returns -1 on failure with nothing
// left open.
int BoundUdp(uint32_t ip)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in s = SocketAddress(Address{ip, 0});
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&s), sizeof(s)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// ---- raw senders --------------------------------------------------------------------

bool SendRawUdp(const Address &to, const std::vector<uint8_t> &bytes)
{
    const int fd = BoundUdp(0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in s = SocketAddress(to);
    // A datagram goes out whole or not at all, so a different count means failure. Success says
    // nothing about arrival.
    const bool sent = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&s),
                             sizeof(s)) == ssize_t(bytes.size());
    close(fd);
    return sent;
}

struct RawClient {
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    bool connected = false;
    bool listening = false;
    size_t received = 0;
};

RawClient *ConnectRaw(const Address &hostaddress, uint32_t timeout)
{
    enet_initialize();
    auto *c = new RawClient;
    // No address means a client-only host; it has room for one peer, three channels and no
    // bandwidth limits.
    c->host = enet_host_create(nullptr, 1, 3, 0, 0);
    ENetAddress a;
    // ENet keeps the address in network byte order but the port in host order, so only the address
    // is converted.
    a.host = htonl(hostaddress.ip);
    a.port = hostaddress.port;
    c->peer = c->host ? enet_host_connect(c->host, &a, 3, 0) : nullptr;
    ENetEvent ev;
    // enet_host_connect only begins the handshake. The connection exists once the CONNECT event
    // arrives, so a timeout or a different first event counts as failure.
    if (c->peer && enet_host_service(c->host, &ev, timeout) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) {
        c->connected = true;
        return c;
    }
    CloseRaw(c);
    return nullptr;
}

RawClient *ListenRaw(Address *bound)
{
    enet_initialize();
    auto *c = new RawClient;
    // The zeroed port asks for a free one, which is then read back from the socket for the caller
    // to connect to.
    ENetAddress a{};
    a.host = htonl(IP_LOOPBACK);
    c->host = enet_host_create(&a, 1, 3, 0, 0);
    ENetAddress got{};
    if (!c->host || enet_socket_get_address(c->host->socket, &got) != 0) {
        CloseRaw(c);
        return nullptr;
    }
    *bound = Address{IP_LOOPBACK, got.port};
    c->listening = true;
    return c;
}

void SendRaw(RawClient *c, uint8_t channel, const std::vector<uint8_t> &bytes)
{
    ENetPacket *packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet takes ownership of the packet only when the send succeeds, so after a failure it must
    // be destroyed here.
    if (enet_peer_send(c->peer, channel, packet) != 0) {
        enet_packet_destroy(packet);
    }
    // Sends the queued packet now instead of at the next service call; incoming events are not
    // handled here.
    enet_host_flush(c->host);
}

namespace {

// One event taken in; false when none came within ms.
bool TakeRawEvent(RawClient *c, uint32_t ms)
{
    ENetEvent ev;
    if (enet_host_service(c->host, &ev, ms) <= 0) {
        return false;
    }
    // Only the first connection is adopted. Clearing listening also makes the service loops end
    // once that peer disconnects.
    if (ev.type == ENET_EVENT_TYPE_CONNECT && c->listening) {
        c->peer = ev.peer;
        c->connected = true;
        c->listening = false;
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        c->received++;
        // A received packet belongs to the receiver. Only the count is kept, not the contents.
        enet_packet_destroy(ev.packet);
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        c->connected = false;
    }
    return true;
}

}  // namespace

bool ServiceRaw(RawClient *c, uint32_t ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while ((c->connected || c->listening) && std::chrono::steady_clock::now() < end) {
        // Waits in slices of 5 ms so that the deadline is checked often; a disconnect ends the
        // loop early.
        TakeRawEvent(c, 5);
    }
    return c->connected;
}

bool PollRaw(RawClient *c)
{
    while ((c->connected || c->listening) && TakeRawEvent(c, 0)) {
    }
    return c->connected;
}

size_t RawReceivedCount(const RawClient *c) { return c->received; }

void CloseRaw(RawClient *c)
{
    // Also called for half-built clients, whose host may be null. Destroying the host does not
    // notify the other side, which notices the loss by its own timeout.
    if (c && c->host) {
        enet_host_destroy(c->host);
    }
    delete c;
}

// ---- lossy relay -------------------------------------------------------------------------

struct Relay {
    int front = -1;            // the client talks to this one
    int back = -1;             // this one talks to the target
    Address target{};
    Address self{};
    sockaddr_in client{};
    bool haveclient = false;
    uint32_t loss = 0;
    uint32_t reorder = 0;
    std::minstd_rand random;
    std::atomic<uint32_t> dropped{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    std::vector<uint8_t> held[2];   // one held-back datagram per direction
};

namespace {

// Direction 0 goes from client to target, 1 from target to client. With A held back, the next
// datagram B that is not lost goes out first and A right after it. A lost datagram releases
// nothing, and one still held when the relay stops is never sent.
void Pass(Relay *r, int direction, const uint8_t *data, size_t size)
{
    const int fd = direction == 0 ? r->back : r->front;
    const sockaddr_in to = direction == 0 ? SocketAddress(r->target) : r->client;
    auto send = [&](const uint8_t *d, size_t n) {
        sendto(fd, d, n, 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    };
    // The draw is 0 to 99, so a loss of 0 drops nothing and 100 drops everything.
    if (r->random() % 100 < r->loss) {
        r->dropped++;
        return;
    }
    std::vector<uint8_t> &held = r->held[direction];
    // While one datagram is held, no reorder draw is made, so at most one waits per direction.
    if (held.empty() && r->random() % 100 < r->reorder) {
        held.assign(data, data + size);
        return;
    }
    send(data, size);
    if (!held.empty()) {
        send(held.data(), held.size());
        held.clear();
    }
}

void RelayLoop(Relay *r)
{
    // Larger than the largest UDP datagram, so nothing is truncated.
    uint8_t buffer[70000];
    while (!r->stop.load()) {
        pollfd fds[2] = {{r->front, POLLIN, 0}, {r->back, POLLIN, 0}};
        // The 5 ms limit lets the loop notice the stop flag when there is no traffic.
        if (poll(fds, 2, 5) <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t n = recvfrom(r->front, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n >= 0) {
                // Replies go to whoever sent last. Until someone has sent, datagrams from the
                // target have nowhere to go and are discarded without counting as dropped.
                r->client = from;
                r->haveclient = true;
                Pass(r, 0, buffer, size_t(n));
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = recv(r->back, buffer, sizeof(buffer), 0);
            if (n >= 0 && r->haveclient) {
                Pass(r, 1, buffer, size_t(n));
            }
        }
    }
}

}  // namespace

Relay *StartRelay(const Address &target, uint32_t lossPercent, uint32_t reorderPercent, uint32_t seed)
{
    auto *r = new Relay;
    r->front = BoundUdp(IP_LOOPBACK);
    r->back = BoundUdp(IP_LOOPBACK);
    sockaddr_in s{};
    socklen_t len = sizeof(s);
    if (r->front < 0 || r->back < 0 || getsockname(r->front, reinterpret_cast<sockaddr *>(&s), &len) != 0) {
        StopRelay(r);
        return nullptr;
    }
    r->self = Address{IP_LOOPBACK, ntohs(s.sin_port)};
    r->target = target;
    r->loss = lossPercent;
    r->reorder = reorderPercent;
    r->random.seed(seed);
    // Started last, because the loop reads the fields above without a lock.
    r->thread = std::thread(RelayLoop, r);
    return r;
}

Address RelayAddress(const Relay *r) { return r->self; }

uint32_t RelayDropped(const Relay *r) { return r->dropped.load(); }

void StopRelay(Relay *r)
{
    if (!r) {
        return;
    }
    // The thread must be joined before the sockets are closed and the relay freed, since it uses
    // both. After a failed start there is no thread, and either socket may be -1.
    r->stop.store(true);
    if (r->thread.joinable()) {
        r->thread.join();
    }
    for (const int fd : {r->front, r->back}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    delete r;
}

// ---- child processes ------------------------------------------------------------------------

int StartChild(const std::vector<std::string> &argv, const std::string &output)
{
    std::vector<char *> args;
    // The pointers refer to the caller's strings, which outlive the spawn call; the null entry
    // ends the list.
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Copies descriptor 1 after it has been opened on the file, so output and errors share one
    // file position and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? int(pid) : -1;
}

void KillChild(int pid)
{
    // StartChild reports failure as -1, and kill would take -1 as every process it may signal and
    // 0 as the caller's own group. A killed child still has to be reaped by WaitChild.
    if (pid > 0) {
        kill(pid, SIGKILL);
    }
}

int WaitChild(int pid, uint32_t timeout)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A child ended by SIGKILL gives 128 + 9 = 137.
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    // Blocks until the killed child is gone, so no zombie is left behind.
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace platform::net
