// Start and end of the layer, sending, and the transport's callbacks.
#include <cstring>

#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "network/network.h"
#include "network/netprivate.h"
#include "platform/net/net.h"

// Holds the network layer's shared state and connects the program to the transport. Events arrive
// on the transport's thread in TransportEvent, which turns them into messages for
// PeerMessageHandler; that updates the state and calls the program's hook. Sends go the other way
// through one checked function, and results are translated into the layer's own codes. InitNetwork
// must succeed before sessions or sends can work, and RemoveNetwork closes the transport before it
// frees what the callbacks use. Player records live in a table of slots guarded by the player
// lock.
T_NETBASE _NetBase;

namespace {

// Ours: what the connection list names and what a connection node carries.
constexpr T_GUID kEnetProvider = {{0x5a, 0x56, 0x58, 0x4e, 0x45, 0x54, 0x55, 0x44,
                                   0x50, 0x34, 0x01, 0x00, 0x7a, 0x76, 0x78, 0x31}};
// The default application id; it reaches the transport through the settings.
constexpr T_GUID kApplication = {{0x5a, 0x56, 0x58, 0x47, 0x41, 0x4d, 0x45, 0x00,
                                  0x6a, 0x65, 0x74, 0x63, 0x61, 0x72, 0x73, 0x01}};
constexpr const char *kProviderName = "ENet UDP (IPv4)";

// The node owns its data, here the id allocated in InitNetwork, so the data goes first, while the
// node can still be read.
void RemoveConnectionNode(t_Node *node)
{
    FreeMemSafe(reinterpret_cast<T_NAME_NODE *>(node)->data);
    DelNameNode(node);
}

// The size given must be that of the whole session record, whose first part is the node.
void RemoveSessionNode(t_Node *node) { DelNode(node, sizeof(T_NET_SESSION)); }

// The text is passed as an argument and not as the format, so a percent sign in it is printed as
// it stands.
void LogFromTransport(int level, const char *text) { myprintf(uint32_t(level), "%s", text); }

// Translates a transport result into the layer's code. A result without a row becomes the generic
// error, so a new transport result needs a row here to be told apart.
int32_t Designed(platform::net::Result r)
{
    struct Pair {
        platform::net::Result ours;
        int32_t designed;
    };
    static constexpr Pair kResults[] = {
        {platform::net::NET_OK, NET_OK},
        {platform::net::NET_NO_SESSION, NETERR_CONNECTIONLOST},
        {platform::net::NET_INVALID_PLAYER, NETERR_INVALIDPLAYER},
        {platform::net::NET_INVALID_PARAM, NETERR_INVALIDPARAM},
        {platform::net::NET_TIMED_OUT, NETERR_TIMEDOUT},
        {platform::net::NET_REFUSED, NETERR_HOSTREJECTED},
        {platform::net::NET_FAILED, NETERR_NOCONNECTION},
    };
    for (const Pair &p : kResults) {
        if (p.ours == r) {
            return p.designed;
        }
    }
    return NETERR_GENERIC;
}

// ---- player records -------------------------------------------------------------

void KeepPlayer(T_NET_PLAYER *player)
{
    // Takes the first free slot. With a full table the record would not be stored, which is why
    // TransportEvent asks RoomForPlayer before a record is made.
    StartCriticalSection(_NetBase.playerlock);
    for (T_NET_PLAYER *&slot : _NetBase.players) {
        if (!slot) {
            slot = player;
            break;
        }
    }
    ExitCriticalSection(_NetBase.playerlock);
}

// Records are made only on the transport's thread, so room seen here is still there when
// its record comes.
bool RoomForPlayer()
{
    bool room = false;
    StartCriticalSection(_NetBase.playerlock);
    for (const T_NET_PLAYER *slot : _NetBase.players) {
        room = room || !slot;
    }
    ExitCriticalSection(_NetBase.playerlock);
    return room;
}

// Unlinks the record of the id from the table; null when none.
T_NET_PLAYER *TakePlayer(uint32_t id)
{
    T_NET_PLAYER *found = nullptr;
    StartCriticalSection(_NetBase.playerlock);
    for (T_NET_PLAYER *&slot : _NetBase.players) {
        if (slot && slot->id == id) {
            found = slot;
            // The slot is cleared but the record is not released: the caller now holds it and must
            // pass it on to be released.
            slot = nullptr;
            break;
        }
    }
    ExitCriticalSection(_NetBase.playerlock);
    return found;
}

// Drops one reference and frees the record with the last. The lock must still exist, so
// RemoveNetwork releases the remaining records before it deletes the locks.
void ReleasePlayer(T_NET_PLAYER *player)
{
    StartCriticalSection(_NetBase.playerlock);
    if (--player->count == 0) {
        // The record was built by placement new in a raw block, so the destructor is called by
        // hand before the memory goes back.
        player->~T_NET_PLAYER();
        FreeMem(player, sizeof(T_NET_PLAYER));
    }
    ExitCriticalSection(_NetBase.playerlock);
}

int32_t CallHook(uint32_t event, void *data)
{
    // Loaded once into a local: the hook may be replaced from another thread, and the pointer
    // tested must be the one called.
    const t_NetMessageHook hook = _NetBase.hook.load();
    return hook ? hook(nullptr, event, data) : 0;
}

// Makes the record for a new player and hands it back in the message's context. On any failure the
// context stays as it was and the temporary information is freed.
int32_t CreatePlayer(T_NET_MSG_PLAYER *msg)
{
    uint32_t size = 0;
    int32_t hr = GetPeerInfo(msg->id, nullptr, &size);
    // The first call passes no buffer and is expected to fail with the needed size; any other
    // result means that the player is unknown.
    if (hr != NETERR_BUFFERTOOSMALL) {
        myprintf(1, "GetPeerInfo failed");
        return hr;
    }
    auto *info = static_cast<T_NET_PEER_INFO *>(AllocMemC(size));
    if (!info) {
        return NETERR_GENERIC;
    }
    info->size = sizeof(T_NET_PEER_INFO);
    hr = GetPeerInfo(msg->id, info, &size);
    if (hr != NET_OK) {
        myprintf(1, "GetPeerInfo failed");
        FreeMem(info, size);
        return hr;
    }
    void *block = AllocMemC(sizeof(T_NET_PLAYER));
    if (!block) {
        FreeMem(info, size);
        return NETERR_GENERIC;
    }
    auto *player = new (block) T_NET_PLAYER{};
    // This one reference belongs to the player table, and is given up in DestroyPlayer or
    // RemoveNetwork.
    player->count = 1;
    player->id = msg->id;
    CopyText(player->name, sizeof(player->name), info->name);
    if (info->flags & NETPLAYER_LOCAL) {
        _NetBase.localplayer = msg->id;
    }
    FreeMem(info, size);
    msg->context = player;
    _NetBase.playercount++;
    // The hook runs before TransportEvent puts the record into the table, so a lookup of the name
    // by id does not find this player yet.
    CallHook(NETHOOK_CREATE_PLAYER, player);
    return NET_OK;
}

void DestroyPlayer(T_NET_MSG_PLAYER *msg)
{
    // The context is null when TakePlayer found no record, for instance because none was made for
    // want of room. The hook and the count are then left alone, as they were at creation.
    if (!msg->context) {
        return;
    }
    // Called before the release, so the hook still gets a live record, though it is already out of
    // the table.
    CallHook(NETHOOK_DESTROY_PLAYER, msg->context);
    ReleasePlayer(msg->context);
    _NetBase.playercount--;
    uint32_t local = msg->id;
    // Clears the local id only if it is this player's. With local id 5, the end of player 7 leaves
    // it at 5, and the end of player 5 sets it to 0.
    _NetBase.localplayer.compare_exchange_strong(local, 0);
}

// ---- from the transport -----------------------------------------------------------------

void TransportEvent(void *user, const platform::net::Event &e)
{
    using namespace platform::net;
    // The thread delivers late: the end, a message or a join result of a session left before
    // this one began must not reach this one. Players still come and go for the records.
    const bool stale = _NetBase.peer != nullptr && e.serial != SessionSerial(_NetBase.peer);
    if (stale && (e.kind == EVENT_TERMINATED || e.kind == EVENT_RECEIVE || e.kind == EVENT_CONNECT_COMPLETE)) {
        return;
    }
    switch (e.kind) {
    case EVENT_CONNECT_COMPLETE: {
        T_NET_MSG_CONNECT_COMPLETE msg{Designed(Result(e.result))};
        PeerMessageHandler(user, NET_MSGID_CONNECT_COMPLETE, &msg);
        break;
    }
    case EVENT_PLAYER_CREATED: {
        T_NET_MSG_PLAYER msg{e.player.id, nullptr};
        if (!RoomForPlayer()) {
            // Without a record its end could not be told: the player is not made at all.
            myprintf(1, "Network: no room for player %u", e.player.id);
        } else if (PeerMessageHandler(user, NET_MSGID_CREATE_PLAYER, &msg) == ::NET_OK) {
            // Stored only after a success, as a failed creation leaves no record in the context.
            KeepPlayer(msg.context);
        }
        break;
    }
    case EVENT_PLAYER_DESTROYED: {
        // The record leaves the table before the handler runs, so no lookup by id can find a
        // player that is being destroyed.
        T_NET_MSG_PLAYER msg{e.player.id, TakePlayer(e.player.id)};
        PeerMessageHandler(user, NET_MSGID_DESTROY_PLAYER, &msg);
        break;
    }
    case EVENT_RECEIVE: {
        // The bytes are not copied: the hook gets a pointer into the event's own data, and nothing
        // here keeps that alive after the call.
        T_NET_MSG_RECEIVE msg{e.from, const_cast<uint8_t *>(e.data.data()), uint32_t(e.data.size())};
        PeerMessageHandler(user, NET_MSGID_RECEIVE, &msg);
        break;
    }
    case EVENT_TERMINATED:
        PeerMessageHandler(user, NET_MSGID_TERMINATE_SESSION, nullptr);
        break;
    case EVENT_ENUM_RESPONSE: {
        T_NET_MSG_ENUM_HOSTS_RESPONSE msg{};
        std::memcpy(msg.desc.instance.bytes, e.session.instance.bytes, sizeof(msg.desc.instance.bytes));
        // The application id comes from our own settings, not from the response.
        msg.desc.application = _NetBase.settings.application;
        msg.desc.maxplayers = e.session.maxplayers;
        msg.desc.players = e.session.players;
        msg.desc.flags = e.session.flags;
        CopyText(msg.desc.name, sizeof(msg.desc.name), e.session.name);
        msg.sender = T_NET_ADDRESS{e.session.address.ip, e.session.address.port};
        msg.latency = e.session.latency;
        PeerMessageHandler(user, NET_MSGID_ENUM_HOSTS_RESPONSE, &msg);
        break;
    }
    }
}

// The failures a send to one player reports; others are silent.
void ReportSendFailure(int32_t hr)
{
    struct Report {
        int32_t result;
        const char *text;
    };
    static constexpr Report kReports[] = {
        {NETERR_CONNECTIONLOST, "connection lost"},
        {NETERR_INVALIDPARAM, "invalid param"},
        {NETERR_INVALIDFLAGS, "invalid flags"},
        {NETERR_INVALIDPLAYER, "invalid player"},
        {NETERR_TIMEDOUT, "timeout"},
    };
    // Also called after a success, which matches no row and so reports nothing.
    for (const Report &r : kReports) {
        if (r.result == hr) {
            AssertMessage(__FILE__, __LINE__, "FALSE", r.text);
            myprintf(0, "%s", r.text);
        }
    }
}

int32_t Send(const void *data, uint32_t size, uint32_t to, uint32_t options)
{
    if (!_NetBase.peer) {
        return NETERR_CONNECTIONLOST;
    }
    // Any bit outside the four known flags is refused before the transport is reached.
    if ((options & ~(NETSEND_SYNC | NETSEND_NOLOOPBACK | NETSEND_NOCOMPLETE | NETSEND_UNRELIABLE)) != 0) {
        return NETERR_INVALIDFLAGS;
    }
    // Only the unreliable flag has a counterpart in the transport; the other three are accepted
    // and go no further. Sync together with unreliable, for example, is passed on as unreliable
    // alone.
    const uint32_t own = options & NETSEND_UNRELIABLE ? platform::net::SEND_UNRELIABLE : 0;
    return Designed(platform::net::SendData(_NetBase.peer, to, data, size, own));
}

}  // namespace

// Starts from the transport's defaults, so any field not set here keeps the transport's own value.
platform::net::Settings TransportSettings()
{
    const T_NET_SETTINGS &n = _NetBase.settings;
    platform::net::Settings s = platform::net::DefaultSettings();
    s.application = TransportGuid(n.application);
    s.peertimeout = n.peertimeout;
    s.handshaketimeout = n.handshaketimeout;
    s.maxplayers = n.maxplayers;
    return s;
}

// The peer timeout must not be zero here, because InitNetwork takes a zero there as settings not
// yet filled in.
T_NET_SETTINGS DefaultNetSettings()
{
    T_NET_SETTINGS s{};
    std::strcpy(s.defaultaddress, "0.0.0.0");
    s.port = 2350;
    s.peertimeout = 10000;
    s.handshaketimeout = 30000;
    s.expiry = 3000;
    s.maxplayers = 8;
    s.application = kApplication;
    return s;
}

// ---- start and end ----------------------------------------------------------------------

int32_t InitNetwork()
{
    // A second call while the layer runs succeeds and changes nothing.
    if (_NetBase.started) {
        return 1;
    }
    myprintf(2, "Starting network");
    // Settings made by the caller beforehand survive only if their peer timeout is not zero;
    // otherwise the whole structure is replaced.
    if (_NetBase.settings.peertimeout == 0) {
        _NetBase.settings = DefaultNetSettings();
    }
    InitList(&_NetBase.connections, "Network connections", RemoveConnectionNode, 0);
    InitList(&_NetBase.sessions, "Network sessions", RemoveSessionNode, 0);
    _NetBase.event = 0;
    // Set before the layer opens, so that messages from the opening are logged too.
    platform::net::SetLogSink(LogFromTransport);
    platform::net::Layer *peer = platform::net::OpenLayer(TransportEvent, nullptr);
    if (!peer) {
        return 0;
    }
    _NetBase.lobbied = nullptr;
    _NetBase.lobbylaunched = 0;
    auto *guid = static_cast<T_GUID *>(AllocMemC(sizeof(T_GUID)));
    // Once the node is made it owns the id, and RemoveConnectionNode frees it. If the node fails,
    // the id is still ours and is freed here.
    if (!guid || !NewNameTail(&_NetBase.connections, kProviderName, guid)) {
        FreeMemSafe(guid);
        platform::net::CloseLayer(peer);
        return 0;
    }
    *guid = kEnetProvider;
    _NetBase.lock = NewCriticalSection();
    _NetBase.playerlock = NewCriticalSection();
    if (!_NetBase.lock || !_NetBase.playerlock) {
        platform::net::CloseLayer(peer);
        return 0;
    }
    // Published only when the list and both locks are there; until then Send reports a lost
    // connection.
    _NetBase.peer = peer;
    _NetBase.connectevent = 0;
    _NetBase.otherevent = 0;
    myprintf(2, "Finished network init");
    _NetBase.started = 1;
    return 1;
}

// Takes down whatever is there, so it also copes with a layer that never started. The settings and
// the hook are left as they are for a later start.
void RemoveNetwork()
{
    if (_NetBase.peer) {
        // The last events (the session's end, its players going) arrive before it returns.
        platform::net::CloseLayer(_NetBase.peer);
    }
    _NetBase.peer = nullptr;
    // A list that was never set up has a null head and must not be emptied.
    if (_NetBase.connections.head) {
        EmptyList(&_NetBase.connections, 0);
    }
    if (_NetBase.sessions.head) {
        EmptyList(&_NetBase.sessions, 0);
    }
    if (_NetBase.playerlock) {
        // Players whose end was never told are still in the table; their records are released
        // here.
        for (T_NET_PLAYER *&slot : _NetBase.players) {
            if (slot) {
                ReleasePlayer(slot);
                slot = nullptr;
            }
        }
    }
    DelCriticalSection(_NetBase.lock);
    DelCriticalSection(_NetBase.playerlock);
    _NetBase.lock = nullptr;
    _NetBase.playerlock = nullptr;
    _NetBase.sessionflag = 0;
    _NetBase.hostflag = 0;
    _NetBase.localplayer = 0;
    _NetBase.playercount = 0;
    _NetBase.started = 0;
    // Last, so that what the transport says while closing is still logged.
    platform::net::SetLogSink(nullptr);
}

// Leaves the session but keeps the transport open, so another session can follow without a new
// InitNetwork. The flags drop at once, without waiting for the transport's event.
void TerminateNetworkSession()
{
    if (_NetBase.peer) {
        platform::net::LeaveSession(_NetBase.peer);
    }
    _NetBase.sessionflag = 0;
    _NetBase.hostflag = 0;
}

// Null switches the calls off; CallHook then returns 0.
void SetNetMessageHook(t_NetMessageHook hook) { _NetBase.hook = hook; }

// ---- sending ------------------------------------------------------------------------------

int32_t SendNetworkMessage(const void *data, uint32_t size, uint32_t options)
{
    // Goes to all players but not back to the sender. A failure is only returned, not reported as
    // it is for a single player.
    return Send(data, size, NET_ALL_PLAYERS, options | NETSEND_SYNC | NETSEND_NOLOOPBACK | NETSEND_NOCOMPLETE);
}

int32_t SendNetworkMessageTo(const void *data, uint32_t size, uint32_t player, uint32_t options)
{
    const int32_t hr = Send(data, size, player, options | NETSEND_NOLOOPBACK);
    ReportSendFailure(hr);
    return hr;
}

// ---- callbacks ------------------------------------------------------------------------------

int32_t GetPeerInfo(uint32_t player, T_NET_PEER_INFO *info, uint32_t *size)
{
    platform::net::PlayerInfo p{};
    // Checked before the buffer, so an unknown player is never mistaken for a buffer that is too
    // small.
    if (!_NetBase.peer || !platform::net::GetPlayer(_NetBase.peer, player, &p)) {
        return NETERR_INVALIDPLAYER;
    }
    // Without a buffer, or with one too small, the needed size is written back for a second call.
    // The size pointer itself must be valid in either case.
    if (!info || *size < sizeof(T_NET_PEER_INFO)) {
        *size = sizeof(T_NET_PEER_INFO);
        return NETERR_BUFFERTOOSMALL;
    }
    info->flags = p.local ? NETPLAYER_LOCAL : 0;
    CopyText(info->name, sizeof(info->name), p.name);
    return NET_OK;
}

// The type decides what the message points to, so each case casts it on trust. Only the creation
// of a player can return a failure; everything else gives NET_OK.
int32_t PeerMessageHandler(void *context, uint32_t type, void *message)
{
    switch (type) {
    case NET_MSGID_CONNECT_COMPLETE: {
        const int32_t result = static_cast<T_NET_MSG_CONNECT_COMPLETE *>(message)->result;
        _NetBase.connectresult = result;
        if (result >= 0) {
            _NetBase.sessionflag = 1;
        }
        // Raised last, so that whoever sees the event finds the result and the session flag
        // already set.
        _NetBase.connectevent = 1;
        break;
    }
    case NET_MSGID_CREATE_PLAYER:
        return CreatePlayer(static_cast<T_NET_MSG_PLAYER *>(message));
    case NET_MSGID_DESTROY_PLAYER:
        DestroyPlayer(static_cast<T_NET_MSG_PLAYER *>(message));
        break;
    case NET_MSGID_ENUM_HOSTS_RESPONSE:
        UpdateFoundSession(static_cast<T_NET_MSG_ENUM_HOSTS_RESPONSE *>(message));
        break;
    case NET_MSGID_HOST_MIGRATE:
        if (static_cast<T_NET_MSG_HOST_MIGRATE *>(message)->newhost == _NetBase.localplayer) {
            _NetBase.sessionflag = 1;
        }
        CallHook(NETHOOK_HOST_MIGRATE, nullptr);
        break;
    case NET_MSGID_RECEIVE: {
        const auto *msg = static_cast<T_NET_MSG_RECEIVE *>(message);
        T_NET_RECEIVE_DATA data{msg->size, msg->data, msg->sender};
        CallHook(NETHOOK_RECEIVE, &data);
        break;
    }
    case NET_MSGID_TERMINATE_SESSION:
        // The flags are cleared before the hook is called, so the hook already sees the session as
        // ended.
        _NetBase.sessionflag = 0;
        _NetBase.hostflag = 0;
        CallHook(NETHOOK_TERMINATE_SESSION, nullptr);
        break;
    default:   // queries are answered by the transport with the public fields only
        break;
    }
    return NET_OK;
}

// Only logs the lobby's messages; a type without a row passes silently.
int32_t LobbyMessageHandler(void *context, uint32_t type, void *message)
{
    struct Line {
        uint32_t type;
        uint32_t level;   // 2 information, 3 debug
        const char *text;
    };
    static constexpr Line kLines[] = {
        {NET_LOBBY_MSGID_RECEIVE, 2, "Lobby Receive message"},
        {NET_LOBBY_MSGID_CONNECT, 3, "Lobby Connect"},
        {NET_LOBBY_MSGID_DISCONNECT, 3, "Lobby Disconnect"},
        {NET_LOBBY_MSGID_CONNECTION_SETTINGS, 2, "Lobby connection settings changed"},
    };
    for (const Line &l : kLines) {
        if (l.type == type) {
            myprintf(l.level, "%s", l.text);
        }
    }
    return 0;
}

bool NetIsPlayerLocal(const T_NET_PLAYER *player) { return player && player->id == _NetBase.localplayer; }

bool CompareGuid(const void *a, const void *b) { return std::memcmp(a, b, sizeof(T_GUID)) == 0; }

// ---- players ---------------------------------------------------------------------------------

const char *NetworkGetPlayerName(uint32_t id)
{
    const char *name = nullptr;
    // There is no lock before InitNetwork or after RemoveNetwork, and then no players either.
    if (!_NetBase.playerlock) {
        return nullptr;
    }
    StartCriticalSection(_NetBase.playerlock);
    for (const T_NET_PLAYER *slot : _NetBase.players) {
        if (slot && slot->id == id) {
            // Points into the record and is no copy, so it is good only as long as the player's
            // record exists.
            name = slot->name;
        }
    }
    ExitCriticalSection(_NetBase.playerlock);
    return name;
}

// Zero means that there is no local player, so an id of zero must not match it.
bool NetIsIDLocal(uint32_t id) { return id != 0 && id == _NetBase.localplayer; }

uint32_t GetLocalNetID() { return _NetBase.localplayer; }

// Zero without an open transport.
uint32_t GetHostNetID() { return _NetBase.peer != nullptr ? platform::net::HostPlayerId(_NetBase.peer) : 0; }

// A node without data is not ours; otherwise the id it carries is compared, not its name.
bool ProviderIsOurs(const t_Node *connection)
{
    const auto *node = reinterpret_cast<const T_NAME_NODE *>(connection);
    return node->data && CompareGuid(node->data, &kEnetProvider);
}
