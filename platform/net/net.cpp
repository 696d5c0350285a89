/*
 * Runs a session over ENet as a star: one host numbers the players, relays their data and answers
 * session queries on the UDP port above its own. Public calls change a Layer under its lock, and
 * the layer's service thread takes the same lock to handle ENet events and the query sockets. Both
 * put events in a queue; the thread swaps it out and calls the event sink with the lock released,
 * so the sink may call back in. The log sink can run with the lock held and must not call
 * functions that take it.
 */
#include "platform/net/net.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "platform/clock.h"
#include "platform/net/posixaddress.h"

namespace platform::net {

namespace {

// ENet keeps order within a channel but not between channels, so a lost reliable data message does
// not hold up control messages.
constexpr uint8_t CHANNEL_CONTROL = 0;
constexpr uint8_t CHANNEL_RELIABLE = 1;
constexpr uint8_t CHANNEL_UNRELIABLE = 2;
constexpr size_t CHANNELS = 3;
// The longest sleep between service rounds; ENet's resends and the deadlines checked in
// ServiceHost also advance at this pace.
constexpr uint32_t POLL_MS = 2;
constexpr uint32_t LEAVE_MS = 300;          // a leave waits this long for the goodbyes
// Bounds the work done in one round on ENet events and on each query socket, so that a busy
// network cannot keep the lock from the public calls.
constexpr uint32_t EVENTS_PER_ROUND = 256;
constexpr uint32_t QUERIES_KEPT = 64;
// Connections that have not said hello yet, at most: a flood of silent ones cannot take
// the slots of real joins. The host has room for them beside a full session.
constexpr uint32_t MAX_WAITING = 16;
constexpr uint32_t HOST_SLOTS = MAX_PLAYERS + MAX_WAITING;
constexpr uint32_t HELLO_MS = 5000;         // the hello bound of settings that name none

std::atomic<LogSink> gLogSink{nullptr};

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
void Log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Log(int level, const char *format, ...)
{
    // One load serves both the check and the call, so a SetLogSink from another thread cannot swap
    // in null between the two. Text beyond 255 characters is cut.
    const LogSink sink = gLogSink.load();
    if (!sink) {
        return;
    }
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    sink(level, text);
}

// The buffer must hold MAX_NAME + 1 bytes. Longer names are cut, and a null name gives an empty
// string; the literal is there because memcpy must not get a null pointer, even for zero bytes.
void CopyName(char *out, const char *name)
{
    const size_t n = name ? strnlen(name, MAX_NAME) : 0;
    std::memcpy(out, name ? name : "", n);
    out[n] = 0;
}

// Hangs on the data pointer of a host's ENet peer from HostConnect on. HostForget frees it when
// one connection goes, FreePeerStates when the whole session does.
struct PeerState {
    uint32_t id = 0;          // 0 until welcomed
    uint32_t strikes = 0;
    uint32_t since = 0;       // ms when it connected
};

// IDLE means no ENet host exists. CONNECTING lasts from the connection attempt until a sound
// welcome arrives, so it covers both the ENet handshake and the hello.
enum State { IDLE, HOSTING, CONNECTING, JOINED };

// One query that may still be answered. The token matches an answer to it, and the send time gives
// the latency.
struct Asked {
    uint32_t token;
    uint32_t sent;            // ms
};

}  // namespace

// All state of one endpoint. The lock guards everything except the stop flag, which is atomic, and
// the sink, user and thread, which are set up by OpenLayer.
struct Layer {
    std::mutex lock;
    std::thread thread;
    std::atomic<bool> stop{false};
    EventSink sink = nullptr;
    void *user = nullptr;
    std::vector<Event> queue;           // under the lock; handed to the sink by the thread
    // Goes up when hosting or joining starts, not when it ends, so the closing events of a session
    // still carry that session's number.
    uint32_t serial = 0;                // sessions begun

    State state = IDLE;
    ENetHost *host = nullptr;
    ENetPeer *server = nullptr;         // a joined peer's connection to its host
    Settings settings{};
    // Zero until a session gives this side an id; EndSession sets it back to zero.
    uint32_t localid = 0;
    uint32_t hostid = 0;
    uint32_t nextid = 0;
    // Kept and sent as configured, where zero means no limit below MAX_PLAYERS; PlayerLimit turns
    // it into the number that counts.
    uint32_t maxplayers = 0;
    uint32_t joinstart = 0;             // ms
    Guid instance{};
    char session[MAX_NAME + 1] = {};
    char player[MAX_NAME + 1] = {};
    std::vector<PlayerInfo> players;

    // Open while hosting. Unlike the asking socket below, it closes with the session; asking needs
    // no session, so that socket stays until CloseLayer.
    int querysocket = -1;               // host: answers queries
    uint32_t ratewindow = 0;            // ms
    uint32_t ratecount = 0;

    int asksocket = -1;                 // asker: sends queries, reads answers
    uint32_t token = 0;
    std::vector<Asked> asked;
};

namespace {

// ---- helpers under the lock ---------------------------------------------------------

void Push(Layer *l, Event &&e)
{
    // The stamp lets the receiver compare an event with SessionSerial and tell one left over from
    // an earlier session.
    e.serial = l->serial;
    l->queue.push_back(std::move(e));
}

void PushPlayer(Layer *l, EventKind kind, const PlayerInfo &p)
{
    Event e{};
    e.kind = kind;
    e.player = p;
    Push(l, std::move(e));
}

// Zero marks a connection without a player, so it matches nobody. The pointer goes stale as soon
// as the list gains or loses a player.
PlayerInfo *FindPlayer(Layer *l, uint32_t id)
{
    for (PlayerInfo &p : l->players) {
        if (p.id == id && id != 0) {
            return &p;
        }
    }
    return nullptr;
}

// Takes the player out of the list; false when it is not there.
bool RemovePlayer(Layer *l, uint32_t id, PlayerInfo *gone)
{
    const PlayerInfo *p = FindPlayer(l, id);
    if (!p) {
        return false;
    }
    *gone = *p;
    // The copy has to be made before this: erase moves later players down, and p would then point
    // at another player or past the end.
    l->players.erase(l->players.begin() + (p - l->players.data()));
    return true;
}

// Players a session holds at most, host included.
uint32_t PlayerLimit(uint32_t maxplayers) { return maxplayers ? std::min(maxplayers, MAX_PLAYERS) : MAX_PLAYERS; }

void Describe(const ENetPeer *peer, char *out, size_t size)
{
    // ENet holds the address in network byte order but the port in host order, so just the address
    // is converted.
    FormatAddress(Address{ntohl(peer->address.host), peer->address.port}, out, size);
}

void ApplyTimeouts(const Settings &s, ENetPeer *peer)
{
    // Zero leaves ENet's own retry limit in place, while equal minimum and maximum give a fixed
    // timeout.
    enet_peer_timeout(peer, 0, s.peertimeout, s.peertimeout);
    // At least two pings fit into ordinary timeouts: 400 ms gives a ping every 200 ms, and 10000
    // ms gives 5000, which the clamp lowers to 500.
    enet_peer_ping_interval(peer, std::clamp<uint32_t>(s.peertimeout / 2, 20, 500));
}

void SendBytes(ENetPeer *peer, uint8_t channel, const std::vector<uint8_t> &bytes, bool reliable)
{
    ENetPacket *packet = enet_packet_create(bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // A successful send hands the packet to ENet, which frees it later. After a failed one it
    // still belongs to this function.
    if (packet && enet_peer_send(peer, channel, packet) != 0) {
        enet_packet_destroy(packet);
    }
}

void SendControl(ENetPeer *peer, const Control &c) { SendBytes(peer, CHANNEL_CONTROL, EncodeControl(c), true); }

ENetPeer *PeerOf(Layer *l, uint32_t id)
{
    for (size_t i = 0; l->host && i < l->host->peerCount; i++) {
        ENetPeer *peer = &l->host->peers[i];
        const auto *ps = static_cast<PeerState *>(peer->data);
        // A peer that is already disconnecting keeps its PeerState for a while, but nothing more
        // can be sent to it, so it does not count as found.
        if (ps && ps->id == id && peer->state == ENET_PEER_STATE_CONNECTED) {
            return peer;
        }
    }
    return nullptr;
}

// Every welcomed peer but one.
template <typename F>
void ForEachWelcomed(Layer *l, const ENetPeer *except, F f)
{
    for (size_t i = 0; l->host && i < l->host->peerCount; i++) {
        ENetPeer *peer = &l->host->peers[i];
        const auto *ps = static_cast<PeerState *>(peer->data);
        if (peer != except && ps && ps->id != 0 && peer->state == ENET_PEER_STATE_CONNECTED) {
            f(peer);
        }
    }
}

void CloseSocket(int *fd)
{
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// ENet does not own what the data pointers refer to, so this has to run before enet_host_destroy
// releases the peer array.
void FreePeerStates(Layer *l)
{
    for (size_t i = 0; l->host && i < l->host->peerCount; i++) {
        delete static_cast<PeerState *>(l->host->peers[i].data);
        l->host->peers[i].data = nullptr;
    }
}

// The session is over here: the end first, then each player going, as the sink expects.
void EndSession(Layer *l, bool announce)
{
    // A failed join passes false: its connect result has already told the sink how the attempt
    // ended.
    if (announce) {
        Event e{};
        e.kind = EVENT_TERMINATED;
        Push(l, std::move(e));
    }
    for (const PlayerInfo &p : l->players) {
        PushPlayer(l, EVENT_PLAYER_DESTROYED, p);
    }
    l->players.clear();
    if (l->host) {
        // This order matters, as the states are reached through the host's peers. Clearing the
        // host pointer afterwards is what stops the event loop in ServiceHost when a handler ends
        // the session.
        FreePeerStates(l);
        enet_host_destroy(l->host);
    }
    l->host = nullptr;
    l->server = nullptr;
    CloseSocket(&l->querysocket);
    l->state = IDLE;
    l->localid = 0;
    l->hostid = 0;
}

// Reports the result before tearing down. No welcome has been taken in yet, so the player list is
// empty and EndSession adds no player events.
void FailJoin(Layer *l, int32_t result)
{
    Event e{};
    e.kind = EVENT_CONNECT_COMPLETE;
    e.result = result;
    Push(l, std::move(e));
    EndSession(l, false);
}

// ---- host side --------------------------------------------------------------------

// Drops a connection's player: the others hear of it, the sink sees it go.
void HostForget(Layer *l, ENetPeer *peer)
{
    // Also serves connections that never got an id: theirs is 0, RemovePlayer finds nobody, and
    // just the state is freed. A second call for the same peer finds null and returns.
    auto *ps = static_cast<PeerState *>(peer->data);
    if (!ps) {
        return;
    }
    PlayerInfo gone;
    if (RemovePlayer(l, ps->id, &gone)) {
        Control left{};
        left.kind = CONTROL_LEFT;
        left.id = gone.id;
        ForEachWelcomed(l, peer, [&](ENetPeer *other) { SendControl(other, left); });
        PushPlayer(l, EVENT_PLAYER_DESTROYED, gone);
    }
    delete ps;
    peer->data = nullptr;
}

// May free the PeerState and reset the connection, so a caller must not use either afterwards.
// With a limit of 8 the eighth bad message disconnects; a limit of 0 acts like 1.
void Strike(Layer *l, ENetPeer *peer, const char *what)
{
    char from[32];
    Describe(peer, from, sizeof(from));
    Log(1, "Network: dropped %s from %s", what, from);
    auto *ps = static_cast<PeerState *>(peer->data);
    if (ps && ++ps->strikes >= l->settings.strikes) {
        Log(1, "Network: disconnected %s after %u bad messages", from, ps->strikes);
        // The player has to be forgotten here, because enet_peer_disconnect_now raises no
        // disconnect event that would do it later.
        HostForget(l, peer);
        enet_peer_disconnect_now(peer, 0);
    }
}

// True for a connected peer that has no id yet. A refused one is already disconnecting, so it no
// longer counts.
bool Waiting(const ENetPeer *peer)
{
    const auto *ps = static_cast<const PeerState *>(peer->data);
    return ps && ps->id == 0 && peer->state == ENET_PEER_STATE_CONNECTED;
}

void DropWaiting(Layer *l, ENetPeer *peer, const char *why)
{
    char from[32];
    Describe(peer, from, sizeof(from));
    Log(1, "Network: disconnected %s: %s", from, why);
    HostForget(l, peer);
    enet_peer_disconnect_now(peer, 0);
}

// A new connection waits for its hello; when too many wait, the one waiting longest goes.
void HostConnect(Layer *l, ENetPeer *peer)
{
    ENetPeer *oldest = nullptr;
    uint32_t waiting = 0;
    const uint32_t now = SystemMilliseconds();
    for (size_t i = 0; i < l->host->peerCount; i++) {
        ENetPeer *other = &l->host->peers[i];
        if (other != peer && Waiting(other)) {
            waiting++;
            const auto *ps = static_cast<const PeerState *>(other->data);
            // Ages are compared rather than start times, so the choice stays right when the
            // millisecond counter wraps. Of equal ages the lower slot is kept.
            if (!oldest || now - ps->since > now - static_cast<const PeerState *>(oldest->data)->since) {
                oldest = other;
            }
        }
    }
    // The new peer is not in the count. With 16 others waiting, the oldest makes way and the new
    // one brings the total back to 16.
    if (oldest && waiting >= MAX_WAITING) {
        DropWaiting(l, oldest, "too many connections wait for their hello");
    }
    auto *ps = new PeerState;
    ps->since = now;
    peer->data = ps;
}

void DropSilent(Layer *l)
{
    const uint32_t now = SystemMilliseconds();
    const uint32_t bound = l->settings.hellotimeout ? l->settings.hellotimeout : HELLO_MS;
    // The time runs from the ENet connection, not from the last message, so bad messages do not
    // extend it.
    for (size_t i = 0; i < l->host->peerCount; i++) {
        ENetPeer *peer = &l->host->peers[i];
        if (Waiting(peer) && now - static_cast<const PeerState *>(peer->data)->since >= bound) {
            DropWaiting(l, peer, "no hello in time");
        }
    }
}

void Refuse(ENetPeer *peer, uint32_t reason)
{
    Control c{};
    c.kind = CONTROL_REFUSE;
    c.id = reason;
    SendControl(peer, c);
    // The later form lets the queued refusal go out first. The PeerState stays until the
    // disconnect event reaches HostForget.
    enet_peer_disconnect_later(peer, 0);
}

void HostHello(Layer *l, ENetPeer *peer, PeerState *ps, const Control &hello)
{
    char from[32];
    Describe(peer, from, sizeof(from));
    const uint32_t limit = PlayerLimit(l->maxplayers);
    if (!SameGuid(hello.guid, l->settings.application)) {
        Log(1, "Network: refused %s: another application", from);
        Refuse(peer, REFUSE_APPLICATION);
        return;
    }
    // The list includes the host itself, so a limit of 8 admits seven joiners. The check also
    // keeps the welcome below at MAX_PLAYERS entries or fewer.
    if (l->players.size() >= limit) {
        Log(1, "Network: refused %s: the session is full", from);
        Refuse(peer, REFUSE_FULL);
        return;
    }
    PlayerInfo p{};
    // The id turns the waiting connection into a welcomed one. The host holds id 1, so the first
    // joiner gets 2, and an id is not handed out again when its player leaves.
    p.id = ps->id = l->nextid++;
    CopyName(p.name, hello.name);
    l->players.push_back(p);

    Control welcome{};
    welcome.kind = CONTROL_WELCOME;
    welcome.id = p.id;
    welcome.hostid = l->localid;
    welcome.guid = l->instance;
    welcome.maxplayers = l->maxplayers;
    // Taken after the new player was added, because WelcomeSound on the other side insists on
    // finding itself in the list.
    welcome.count = uint32_t(l->players.size());
    for (uint32_t i = 0; i < welcome.count; i++) {
        welcome.players[i].id = l->players[i].id;
        CopyName(welcome.players[i].name, l->players[i].name);
    }
    SendControl(peer, welcome);

    Control joined{};
    joined.kind = CONTROL_JOINED;
    joined.id = p.id;
    CopyName(joined.name, p.name);
    // The newcomer is left out, as its welcome already lists it.
    ForEachWelcomed(l, peer, [&](ENetPeer *other) { SendControl(other, joined); });
    PushPlayer(l, EVENT_PLAYER_CREATED, p);
}

void PushReceive(Layer *l, uint32_t from, const uint8_t *data, uint32_t size)
{
    Event e{};
    e.kind = EVENT_RECEIVE;
    e.from = from;
    // The event gets its own copy, since HandleEvent destroys the packet before the event is
    // delivered.
    e.data.assign(data, data + size);
    Push(l, std::move(e));
}

// Forwarded messages are encoded anew with the id the host gave the sender, and go out on the
// channel they came in on. A message to all reaches the host's own sink and each welcomed peer but
// the sender; one addressed to its own sender is dropped.
void HostRoute(Layer *l, ENetPeer *sender, uint8_t channel, const Data &d, uint32_t from)
{
    const bool reliable = channel == CHANNEL_RELIABLE;
    if (d.to == TO_ALL) {
        PushReceive(l, from, d.payload, d.size);
        const std::vector<uint8_t> bytes = EncodeData(from, TO_ALL, d.payload, d.size);
        ForEachWelcomed(l, sender, [&](ENetPeer *other) { SendBytes(other, channel, bytes, reliable); });
    } else if (d.to == l->localid) {
        PushReceive(l, from, d.payload, d.size);
    } else if (ENetPeer *target = PeerOf(l, d.to); target && target != sender) {
        SendBytes(target, channel, EncodeData(from, d.to, d.payload, d.size), reliable);
    } else {
        Log(1, "Network: dropped a message to unknown player %u", d.to);
    }
}

void HostReceive(Layer *l, ENetPeer *peer, uint8_t channel, const ENetPacket *packet)
{
    auto *ps = static_cast<PeerState *>(peer->data);
    if (!ps) {
        return;
    }
    if (channel == CHANNEL_CONTROL) {
        Control c;
        // A hello is the one control message a host accepts, and just once per connection: after
        // it the id is no longer zero and a second hello earns a strike.
        if (ps->id == 0 && DecodeControl(packet->data, packet->dataLength, &c) && c.kind == CONTROL_HELLO) {
            HostHello(l, peer, ps, c);
        } else {
            Strike(l, peer, "a bad control message");
        }
        return;
    }
    Data d;
    if (ps->id == 0) {
        Strike(l, peer, "data before its hello");
    } else if (!DecodeData(packet->data, packet->dataLength, &d)) {
        Strike(l, peer, "a bad data message");
    } else {
        HostRoute(l, peer, channel, d, ps->id);   // its "from" word is not trusted
    }
}

// ---- peer side ----------------------------------------------------------------------

bool WelcomeSound(const Control &w)
{
    bool self = false;
    bool host = false;
    for (uint32_t i = 0; i < w.count; i++) {
        const uint32_t id = w.players[i].id;
        if (id == 0) {
            return false;
        }
        for (uint32_t j = 0; j < i; j++) {
            if (w.players[j].id == id) {
                return false;
            }
        }
        self = self || id == w.id;
        host = host || id == w.hostid;
    }
    return self && host && w.id != w.hostid && w.count <= PlayerLimit(w.maxplayers);
}

// The players are queued before the connect result, so the sink already knows everyone, itself
// included, when it learns that the join succeeded.
void PeerWelcome(Layer *l, const Control &w)
{
    l->localid = w.id;
    l->hostid = w.hostid;
    l->instance = w.guid;
    l->maxplayers = w.maxplayers;
    l->state = JOINED;
    for (uint32_t i = 0; i < w.count; i++) {
        PlayerInfo p{};
        p.id = w.players[i].id;
        p.local = p.id == w.id;
        CopyName(p.name, w.players[i].name);
        l->players.push_back(p);
        PushPlayer(l, EVENT_PLAYER_CREATED, p);
    }
    Event e{};
    e.kind = EVENT_CONNECT_COMPLETE;
    e.result = NET_OK;
    Push(l, std::move(e));
}

void PeerControl(Layer *l, const Control &c)
{
    if (l->state == CONNECTING && c.kind == CONTROL_WELCOME && WelcomeSound(c)) {
        PeerWelcome(l, c);
    } else if (l->state == CONNECTING && c.kind == CONTROL_REFUSE) {
        Log(1, "Network: the host refused the join (reason %u)", c.id);
        // This destroys the ENet host and with it the server peer, so nothing after it may use the
        // connection.
        FailJoin(l, NET_REFUSED);
    } else if (l->state == JOINED && c.kind == CONTROL_JOINED && c.id != 0 && !FindPlayer(l, c.id) &&
               l->players.size() >= PlayerLimit(l->maxplayers)) {
        Log(1, "Network: refused player %u from the host: the session holds %u players at most", c.id,
            PlayerLimit(l->maxplayers));
    } else if (l->state == JOINED && c.kind == CONTROL_JOINED && c.id != 0 && !FindPlayer(l, c.id)) {
        PlayerInfo p{};
        p.id = c.id;
        CopyName(p.name, c.name);
        l->players.push_back(p);
        PushPlayer(l, EVENT_PLAYER_CREATED, p);
    } else if (PlayerInfo gone; l->state == JOINED && c.kind == CONTROL_LEFT && c.id != l->localid &&
                                RemovePlayer(l, c.id, &gone)) {
        PushPlayer(l, EVENT_PLAYER_DESTROYED, gone);
    } else if (l->state == JOINED && c.kind == CONTROL_TERMINATE) {
        // Must come before EndSession, which clears the server pointer and destroys the host that
        // owns the peer.
        enet_peer_disconnect_now(l->server, 0);
        EndSession(l, true);
    } else {
        Log(1, "Network: dropped an unexpected control message %u from the host", c.kind);
    }
}

void PeerReceive(Layer *l, uint8_t channel, const ENetPacket *packet)
{
    if (channel == CHANNEL_CONTROL) {
        Control c;
        if (DecodeControl(packet->data, packet->dataLength, &c)) {
            PeerControl(l, c);
        } else {
            Log(1, "Network: dropped a bad control message from the host");
        }
        return;
    }
    Data d;
    if (l->state != JOINED || !DecodeData(packet->data, packet->dataLength, &d)) {
        // The sender must be a known player other than this one, and the message must be meant for
        // this player or for all.
        Log(1, "Network: dropped a bad data message from the host");
    } else if (d.from == l->localid || !FindPlayer(l, d.from) || (d.to != TO_ALL && d.to != l->localid)) {
        Log(1, "Network: dropped a message from %u to %u", d.from, d.to);
    } else {
        PushReceive(l, d.from, d.payload, d.size);
    }
}

// ---- ENet events ---------------------------------------------------------------------

void HandleEvent(Layer *l, ENetEvent &ev)
{
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
        ApplyTimeouts(l->settings, ev.peer);
        if (l->state == HOSTING) {
            HostConnect(l, ev.peer);
        } else if (ev.peer == l->server && l->state == CONNECTING) {
            Control hello{};
            hello.kind = CONTROL_HELLO;
            hello.guid = l->settings.application;
            CopyName(hello.name, l->player);
            SendControl(ev.peer, hello);
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (l->state == HOSTING) {
            HostReceive(l, ev.peer, ev.channelID, ev.packet);
        } else if (ev.peer == l->server) {
            PeerReceive(l, ev.channelID, ev.packet);
        }
        // A received packet belongs to the caller and no longer to the host, so this holds even
        // when the handler has just ended the session and destroyed the host.
        enet_packet_destroy(ev.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (l->state == HOSTING) {
            HostForget(l, ev.peer);
        } else if (ev.peer == l->server && l->state == CONNECTING) {
            // Losing the connection before the welcome is a failed join, not a terminated session,
            // so the sink gets a connect result.
            FailJoin(l, NET_NO_SESSION);
        } else if (ev.peer == l->server) {
            Log(1, "Network: lost the connection to the host");
            EndSession(l, true);
        }
        break;
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void ServiceHost(Layer *l)
{
    ENetEvent ev;
    // The host is tested again each time because a handled event can end the session and set it to
    // null.
    for (uint32_t n = 0; n < EVENTS_PER_ROUND && l->host; n++) {
        if (enet_host_service(l->host, &ev, 0) <= 0) {
            break;
        }
        HandleEvent(l, ev);
    }
    if (l->state == HOSTING) {
        DropSilent(l);
    }
    // Measured from JoinSession, so a host that accepts the connection but sends no welcome also
    // runs into this limit.
    if (l->state == CONNECTING && SystemMilliseconds() - l->joinstart >= l->settings.handshaketimeout) {
        Log(1, "Network: the host did not answer within %u ms", l->settings.handshaketimeout);
        FailJoin(l, NET_TIMED_OUT);
    }
}

// ---- query ---------------------------------------------------------------------------

int OpenUdp(uint32_t ip, uint16_t port, bool broadcast)
{
    // Non-blocking, because the socket is read under the lock until nothing is left.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    if (broadcast) {
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    }
    const sockaddr_in a = SocketAddress(Address{ip, port});
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendUdp(int fd, const Address &to, const std::vector<uint8_t> &bytes)
{
    const sockaddr_in a = SocketAddress(to);
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) ==
           ssize_t(bytes.size());
}

// Reads one datagram; false when none is waiting.
bool ReadUdp(int fd, uint8_t *buffer, size_t size, ssize_t *got, Address *from)
{
    sockaddr_in a{};
    socklen_t alen = sizeof(a);
    *got = recvfrom(fd, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr *>(&a), &alen);
    if (*got < 0) {
        return false;
    }
    *from = Address{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    return true;
}

void AnswerQueries(Layer *l)
{
    uint8_t buffer[512];
    ssize_t got;
    Address from;
    for (uint32_t n = 0; n < EVENTS_PER_ROUND && ReadUdp(l->querysocket, buffer, sizeof(buffer), &got, &from); n++) {
        Query q;
        if (size_t(got) > sizeof(buffer) || !DecodeQuery(buffer, size_t(got), &q) ||
            !SameGuid(q.application, l->settings.application)) {
            Log(1, "Network: dropped a bad query");
            continue;
        }
        const uint32_t now = SystemMilliseconds();
        // Fixed windows of at least a second, shared by all askers. With a rate of 20, the
        // twenty-first valid query in a window is read and ignored; a rate of 0 answers none.
        if (now - l->ratewindow >= 1000) {
            l->ratewindow = now;
            l->ratecount = 0;
        }
        if (l->ratecount >= l->settings.queryrate) {
            continue;
        }
        l->ratecount++;
        Response r{};
        r.token = q.token;
        r.instance = l->instance;
        r.players = uint32_t(l->players.size());
        r.maxplayers = l->maxplayers;
        CopyName(r.name, l->session);
        SendUdp(l->querysocket, from, EncodeResponse(r));
    }
}

void ReadResponses(Layer *l)
{
    uint8_t buffer[512];
    ssize_t got;
    Address from;
    for (uint32_t n = 0; n < EVENTS_PER_ROUND && ReadUdp(l->asksocket, buffer, sizeof(buffer), &got, &from); n++) {
        Response r;
        // Port 0 is turned away because the session port is worked out below as one less, which
        // would wrap to 65535.
        if (size_t(got) > sizeof(buffer) || !DecodeResponse(buffer, size_t(got), &r) || from.port == 0) {
            Log(1, "Network: dropped a bad query answer");
            continue;
        }
        // The entry is kept after a match: one broadcast query can be answered by several hosts,
        // and each answer becomes its own event.
        const auto asked = std::find_if(l->asked.begin(), l->asked.end(),
                                        [&](const Asked &a) { return a.token == r.token; });
        if (asked == l->asked.end()) {
            continue;   // an answer to a query long gone, or to none
        }
        Event e{};
        e.kind = EVENT_ENUM_RESPONSE;
        // Hosts answer from their query port, one above the session port, so an answer from 20001
        // means a session to join at 20000.
        e.session.address = Address{from.ip, uint16_t(from.port - 1)};
        e.session.instance = r.instance;
        e.session.players = r.players;
        e.session.maxplayers = r.maxplayers;
        e.session.flags = r.flags;
        e.session.latency = SystemMilliseconds() - asked->sent;
        CopyName(e.session.name, r.name);
        Push(l, std::move(e));
    }
}

// ---- the service thread -----------------------------------------------------------------

void Deliver(Layer *l, std::vector<Event> &events)
{
    // Runs on the service thread without the lock. The sink must not call CloseLayer, which would
    // make the thread join itself.
    for (const Event &e : events) {
        l->sink(l->user, e);
    }
    events.clear();
}

void ServiceLoop(Layer *l)
{
    std::vector<Event> events;
    while (true) {
        pollfd fds[3];
        nfds_t count = 0;
        {
            std::lock_guard<std::mutex> guard(l->lock);
            if (l->host) {
                ServiceHost(l);
            }
            if (l->querysocket >= 0) {
                AnswerQueries(l);
            }
            if (l->asksocket >= 0) {
                ReadResponses(l);
            }
            // Takes the whole queue in one step and leaves an empty one, so the lock is not held
            // while the sink runs.
            events.swap(l->queue);
            for (const int fd : {l->host ? int(l->host->socket) : -1, l->querysocket, l->asksocket}) {
                if (fd >= 0) {
                    fds[count++] = pollfd{fd, POLLIN, 0};
                }
            }
        }
        const bool stopping = l->stop.load();
        Deliver(l, events);
        if (stopping) {
            std::lock_guard<std::mutex> guard(l->lock);
            // Events may have been queued between the swap and the reading of the stop flag. The
            // thread goes round again until the queue is empty, so the last events of a closing
            // layer still reach the sink.
            if (l->queue.empty()) {
                return;
            }
            continue;
        }
        poll(fds, count, POLL_MS);
    }
}

void EnsureEnet()
{
    // ENet's start-up is global to the process, while several layers may be opened, possibly from
    // different threads.
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() != 0) {
            Log(0, "Network: ENet could not start");
        }
    });
}

ENetHost *CreateEnetHost(const ENetAddress *address, size_t peers)
{
    ENetHost *host = enet_host_create(address, peers, CHANNELS, 0, 0);
    if (host) {
        // ENet rejects packets above this size. It has to stay at least as large as the header
        // plus the largest payload, or valid messages would fail.
        host->maximumPacketSize = DATA_HEADER + MAX_PAYLOAD + 64;
    }
    return host;
}

// Binds the session port and its query port; port 0 tries free pairs.
bool BindPair(Layer *l, const Address &bind, Address *bound)
{
    // Each call takes a different seed, so layers opened together do not walk through the same row
    // of ports.
    static std::atomic<uint32_t> seed{std::random_device{}()};
    std::minstd_rand pick(seed.fetch_add(7919));
    const int tries = bind.port ? 1 : 64;
    for (int t = 0; t < tries; t++) {
        // A free choice falls between 20000 and 59999, so the query port above it cannot overflow.
        const uint16_t port = bind.port ? bind.port : uint16_t(20000 + pick() % 40000);
        // The query socket first: it is bound exclusively, where ENet shares its port.
        int query = OpenUdp(bind.ip, uint16_t(port + 1), false);
        // Tests whether the session port can be had without sharing it. The probe is closed again
        // right away so that ENet can bind the port itself.
        const int probe = query >= 0 ? OpenUdp(bind.ip, port, false) : -1;
        if (probe < 0) {
            CloseSocket(&query);
            continue;
        }
        close(probe);
        ENetAddress a;
        a.host = htonl(bind.ip);
        a.port = port;
        l->host = CreateEnetHost(&a, HOST_SLOTS);
        if (!l->host) {
            close(query);
            continue;
        }
        l->querysocket = query;
        *bound = Address{bind.ip, port};
        return true;
    }
    return false;
}

Guid NewInstance()
{
    std::random_device rd;
    Guid g;
    for (uint8_t &b : g.bytes) {
        b = uint8_t(rd());
    }
    return g;
}

}  // namespace

// ---- addresses -----------------------------------------------------------------------

bool ParseAddress(const char *text, Address *out)
{
    if (!text) {
        return false;
    }
    unsigned a, b, c, d, port = 0;
    char tail = 0;
    int n = std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail);
    if (n == 5 && tail == ':') {
        char end = 0;
        n = std::sscanf(text, "%3u.%3u.%3u.%3u:%5u%c", &a, &b, &c, &d, &port, &end) == 5 ? 4 : 0;
        if (port == 0 || port > 65535) {
            n = 0;
        }
    }
    // sscanf skips blanks before a number, so spaces have to be looked for separately.
    if (n != 4 || a > 255 || b > 255 || c > 255 || d > 255 || std::strchr(text, ' ')) {
        return false;
    }
    out->ip = a << 24 | b << 16 | c << 8 | d;
    out->port = uint16_t(port);
    return true;
}

// The longest result has 21 characters, so the 32-byte buffers used here have room; a smaller
// buffer gets a cut but terminated text.
void FormatAddress(const Address &a, char *out, size_t size)
{
    std::snprintf(out, size, "%u.%u.%u.%u:%u", a.ip >> 24, (a.ip >> 16) & 255, (a.ip >> 8) & 255, a.ip & 255,
                  a.port);
}

Settings DefaultSettings()
{
    Settings s{};
    s.peertimeout = 10000;
    s.handshaketimeout = 30000;
    s.hellotimeout = HELLO_MS;
    s.maxplayers = 8;
    s.queryrate = 20;
    s.strikes = 8;
    return s;
}

void SetLogSink(LogSink sink) { gLogSink.store(sink); }

// ---- layer -----------------------------------------------------------------------------

Layer *OpenLayer(EventSink sink, void *user)
{
    EnsureEnet();
    auto *l = new Layer;
    l->sink = sink;
    l->user = user;
    l->token = std::random_device{}();   // only the token ties an answer to its query: not guessable
    try {
        // The sink and user must be set before this, because the new thread reads them without the
        // lock.
        l->thread = std::thread(ServiceLoop, l);
    } catch (...) {
        delete l;
        return nullptr;
    }
    return l;
}

void CloseLayer(Layer *l)
{
    if (!l) {
        return;
    }
    // The order matters: leaving queues the final events, the stop flag then lets the thread
    // deliver them and end, and the layer can be deleted only after the join. The sink may
    // therefore still be called during this function.
    LeaveSession(l);
    l->stop.store(true);
    l->thread.join();
    CloseSocket(&l->asksocket);
    delete l;
}

// ---- sessions ------------------------------------------------------------------------------

bool HostSession(Layer *l, const Settings &settings, const Address &bind, const char *player,
                 const char *session, Address *bound)
{
    std::lock_guard<std::mutex> guard(l->lock);
    if (l->state != IDLE) {
        return false;
    }
    l->settings = settings;
    if (!BindPair(l, bind, bound)) {
        Log(0, "Network: could not bind a session port");
        return false;
    }
    l->state = HOSTING;
    // Raised before the first event is queued, so the host's own player already carries the new
    // number. A failed bind leaves it unchanged.
    l->serial++;
    l->instance = NewInstance();
    l->maxplayers = settings.maxplayers;
    l->nextid = 1;
    CopyName(l->session, session);
    CopyName(l->player, player);
    PlayerInfo self{};
    self.id = l->localid = l->hostid = l->nextid++;
    self.local = true;
    CopyName(self.name, player);
    l->players.push_back(self);
    PushPlayer(l, EVENT_PLAYER_CREATED, self);
    return true;
}

bool JoinSession(Layer *l, const Settings &settings, const Address &hostaddress, const char *player)
{
    std::lock_guard<std::mutex> guard(l->lock);
    if (l->state != IDLE) {
        return false;
    }
    l->settings = settings;
    // Without an address the system picks the port, and one peer slot is enough for the connection
    // to the host.
    l->host = CreateEnetHost(nullptr, 1);
    ENetAddress a;
    a.host = htonl(hostaddress.ip);
    a.port = hostaddress.port;
    l->server = l->host ? enet_host_connect(l->host, &a, CHANNELS, 0) : nullptr;
    if (!l->server) {
        Log(0, "Network: could not start a connection");
        // Releases the ENet host if it was created. Nothing is announced, since the caller learns
        // of the failure from the return value.
        EndSession(l, false);
        return false;
    }
    ApplyTimeouts(settings, l->server);
    CopyName(l->player, player);
    l->joinstart = SystemMilliseconds();
    l->state = CONNECTING;
    l->serial++;
    // Sends the connection request now instead of at the thread's next round. A true result means
    // that the attempt has begun; its outcome comes as a connect event.
    enet_host_flush(l->host);
    return true;
}

void LeaveSession(Layer *l)
{
    std::lock_guard<std::mutex> guard(l->lock);
    if (l->state == IDLE) {
        return;
    }
    if (l->state == CONNECTING) {
        FailJoin(l, NET_NO_SESSION);
        return;
    }
    Control end{};
    end.kind = CONTROL_TERMINATE;
    if (l->state == HOSTING) {
        ForEachWelcomed(l, nullptr, [&](ENetPeer *peer) { SendControl(peer, end); });
        for (size_t i = 0; i < l->host->peerCount; i++) {
            if (l->host->peers[i].state == ENET_PEER_STATE_CONNECTED) {
                // Waiting connections are closed too, and the later form lets the queued terminate
                // messages go out first.
                enet_peer_disconnect_later(&l->host->peers[i], 0);
            }
        }
    } else {
        enet_peer_disconnect(l->server, 0);
    }
    // Bounded wait for the goodbyes; whoever does not answer times out on its side.
    const uint32_t start = SystemMilliseconds();
    ENetEvent ev;
    while (l->host->connectedPeers > 0 && SystemMilliseconds() - start < LEAVE_MS) {
        // Packets that still arrive are freed unread, and disconnect events need no handling, as
        // EndSession reports the players and frees the states. The lock is held throughout, so
        // other calls can wait for up to about LEAVE_MS.
        if (enet_host_service(l->host, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(ev.packet);
        }
        // A manual clock may not advance during this loop, and the time limit would then never be
        // reached, so one round has to do.
        if (IsManualClock()) {
            break;
        }
    }
    EndSession(l, true);
}

// Ends the session at once and sends no goodbyes, so the other side finds out when its connection
// times out.
void AbandonSession(Layer *l)
{
    std::lock_guard<std::mutex> guard(l->lock);
    if (l->state != IDLE) {
        EndSession(l, true);
    }
}

uint32_t SessionSerial(Layer *l)
{
    std::lock_guard<std::mutex> guard(l->lock);
    return l->serial;
}

bool SessionRunning(Layer *l)
{
    std::lock_guard<std::mutex> guard(l->lock);
    // A join still in progress does not count as running.
    return l->state == HOSTING || l->state == JOINED;
}

bool IsHost(Layer *l)
{
    std::lock_guard<std::mutex> guard(l->lock);
    return l->state == HOSTING;
}

// ---- players ---------------------------------------------------------------------------------

bool GetPlayer(Layer *l, uint32_t id, PlayerInfo *out)
{
    // Hands out a copy, because a pointer into the list would not stay valid once the lock is
    // released.
    std::lock_guard<std::mutex> guard(l->lock);
    const PlayerInfo *p = FindPlayer(l, id);
    if (p) {
        *out = *p;
    }
    return p != nullptr;
}

uint32_t LocalPlayerId(Layer *l)
{
    std::lock_guard<std::mutex> guard(l->lock);
    return l->localid;
}

uint32_t HostPlayerId(Layer *l)
{
    std::lock_guard<std::mutex> guard(l->lock);
    return l->hostid;
}

// ---- sending ---------------------------------------------------------------------------------

Result SendData(Layer *l, uint32_t to, const void *data, uint32_t size, uint32_t options)
{
    // Empty messages are allowed, even with a null pointer. Option bits other than SEND_UNRELIABLE
    // are refused rather than ignored.
    if (size > MAX_PAYLOAD || (size > 0 && !data) || (options & ~SEND_UNRELIABLE) != 0) {
        return NET_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(l->lock);
    if (l->state != HOSTING && l->state != JOINED) {
        return NET_NO_SESSION;
    }
    if (to != TO_ALL && !FindPlayer(l, to)) {
        return NET_INVALID_PLAYER;
    }
    if (to == l->localid) {
        return NET_OK;   // never back to the sender
    }
    const bool reliable = !(options & SEND_UNRELIABLE);
    const uint8_t channel = reliable ? CHANNEL_RELIABLE : CHANNEL_UNRELIABLE;
    const std::vector<uint8_t> bytes = EncodeData(l->localid, to, data, size);
    // A joined player sends everything to the host, which forwards it by the target id in the
    // message.
    if (l->state == JOINED) {
        SendBytes(l->server, channel, bytes, reliable);
    } else if (to == TO_ALL) {
        ForEachWelcomed(l, nullptr, [&](ENetPeer *peer) { SendBytes(peer, channel, bytes, reliable); });
    } else if (ENetPeer *peer = PeerOf(l, to)) {
        SendBytes(peer, channel, bytes, reliable);
    }
    // Sends now instead of waiting for the next service round. The OK below means the message was
    // accepted, not that it arrived.
    enet_host_flush(l->host);
    return NET_OK;
}

// ---- query -------------------------------------------------------------------------------------

bool QuerySessions(Layer *l, const Guid &application, const Address &target)
{
    std::lock_guard<std::mutex> guard(l->lock);
    // Opened at the first query on a port the system picks, then reused, so late answers to
    // earlier queries still find it.
    if (l->asksocket < 0) {
        l->asksocket = OpenUdp(0, 0, true);
    }
    // The target carries the session port and the query goes one above it, so 65535 is refused
    // because it would wrap to 0.
    if (l->asksocket < 0 || target.port == 0 || target.port == 65535) {
        return false;
    }
    Query q;
    q.application = application;
    q.token = ++l->token;
    // Drops the oldest query once 64 are remembered; answers to it are then ignored.
    if (l->asked.size() >= QUERIES_KEPT) {
        l->asked.erase(l->asked.begin());
    }
    l->asked.push_back(Asked{q.token, SystemMilliseconds()});
    if (!SendUdp(l->asksocket, Address{target.ip, uint16_t(target.port + 1)}, EncodeQuery(q))) {
        Log(1, "Network: could not send a session query");
        return false;
    }
    return true;
}

}  // namespace platform::net
