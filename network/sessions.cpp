// Sessions: the connection, hosting and joining, and the list of sessions found.
#include <cstdio>
#include <cstring>

#include "exec/handlers.h"
#include "exec/log.h"
#include "exec/tasks.h"
#include "network/netprivate.h"
#include "network/network.h"
#include "platform/clock.h"

namespace {

// Also the key: DelSearchHandler finds the handler again by this name alone.
constexpr const char *kSearchName = "Network search";
constexpr uint32_t kSearchPeriod = 1000;   // ms between two queries of a search

// The plain handler must stay the first field, because SearchRefresh and NewSearchHandler cast a
// t_Handler pointer straight to this type.
struct T_SEARCH_HANDLER {
    t_Handler handler;
    uint32_t lastask;   // ms
};

// Holds the network lock for the life of a scope, so the early returns in the functions below
// release it too. FindSession and FreeSession take no lock themselves: their caller must hold one.
class NetLock {
public:
    NetLock() { StartCriticalSection(_NetBase.lock); }
    ~NetLock() { ExitCriticalSection(_NetBase.lock); }
};

// "a.b.c.d[:port]", the port from the settings when it names none.
bool AddressFrom(const char *text, platform::net::Address *out)
{
    if (!platform::net::ParseAddress(text, out)) {
        return false;
    }
    // With a settings port of 0 the address keeps port 0, which leaves the choice of a free port
    // to the transport when hosting.
    if (out->port == 0) {
        out->port = _NetBase.settings.port;
    }
    return true;
}

// The walk stops at the node without a successor, the list's end marker, so an empty list gives
// null at once. Invalid nodes are passed over because they still carry the instance of the session
// they held last.
T_NET_SESSION *FindSession(const T_GUID &instance)
{
    for (t_Node *n = _NetBase.sessions.head; n->succ; n = n->succ) {
        auto *s = reinterpret_cast<T_NET_SESSION *>(n);
        if (s->valid && CompareGuid(&s->desc.instance, &instance)) {
            return s;
        }
    }
    return nullptr;
}

// Takes the first invalid node before the list grows. Expired nodes stay linked, so a session
// keeps its row number while others come and go. Null means that no node could be added.
T_NET_SESSION *FreeSession()
{
    for (t_Node *n = _NetBase.sessions.head; n->succ; n = n->succ) {
        auto *s = reinterpret_cast<T_NET_SESSION *>(n);
        if (!s->valid) {
            return s;
        }
    }
    return reinterpret_cast<T_NET_SESSION *>(NewTail(&_NetBase.sessions, sizeof(T_NET_SESSION), nullptr));
}

void SearchRefresh(t_Handler *handler)
{
    auto *search = reinterpret_cast<T_SEARCH_HANDLER *>(handler);
    const uint32_t now = platform::SystemMilliseconds();
    // Unsigned subtraction keeps this right when the millisecond counter wraps: with lastask
    // 4294966796 and now 500 the difference is 1000, and a query is due.
    if (now - search->lastask >= kSearchPeriod) {
        // Noted before the query goes out, so a query that fails also waits a full period before
        // the next try.
        search->lastask = now;
        ExpireOldHostEnums();
        EnumNetworkSessions();
    }
}

}  // namespace

// ---- the connection -------------------------------------------------------------------

int32_t InitialiseConnection(t_Node *connection)
{
    if (!_NetBase.started || !connection) {
        return 0;
    }
    // The pointer is compared with the nodes of our own list and nothing is read through it until
    // it matches, so a node from elsewhere is simply refused.
    for (t_Node *n = _NetBase.connections.head; n->succ; n = n->succ) {
        if (n == connection) {
            return ProviderIsOurs(n) ? 1 : 0;
        }
    }
    return 0;
}

// ---- hosting and joining ---------------------------------------------------------------

int32_t NewNetworkSession(const char *player, const T_NET_SESSION_BLOCK *block, uint32_t migrate)
{
    // There is no host migration: the host gone ends the session.
    const char *text = block && block->address && *block->address ? block->address : _NetBase.settings.defaultaddress;
    platform::net::Address bind{};
    // A null block gets as far as here with the default address as its text, and is refused before
    // anything is opened.
    if (!_NetBase.peer || !block || !AddressFrom(text, &bind)) {
        myprintf(0, "NewNetworkSession: bad session address %s", text);
        return 0;
    }
    platform::net::Address bound{};
    if (!platform::net::HostSession(_NetBase.peer, TransportSettings(), bind, player,
                                    block->name ? block->name : "", &bound)) {
        myprintf(0, "NewNetworkSession: could not host on %s", text);
        return 0;
    }
    // The address the transport really bound, not the one asked for: after a request for port 0
    // this is where the chosen port can be read.
    _NetBase.deviceaddress = T_NET_ADDRESS{bound.ip, bound.port};
    _NetBase.localplayer = platform::net::LocalPlayerId(_NetBase.peer);
    _NetBase.connectresult = NET_OK;
    _NetBase.hostflag = 1;
    _NetBase.sessionflag = 1;
    return 1;
}

// A result of 1 means only that the join has begun. Its outcome comes later through connectevent
// and connectresult.
int32_t JoinNetworkSession(const char *player, T_NET_SESSION *session)
{
    if (!_NetBase.peer || !session) {
        return 0;
    }
    platform::net::Address host{};
    {
        // The address is copied under the lock because UpdateFoundSession may rewrite the node
        // meanwhile. The lock is released before the transport is called.
        NetLock guard;
        host = platform::net::Address{session->address.ip, session->address.port};
        _NetBase.hostaddress = session->address;
    }
    // Reset before the transport starts, since its service thread may finish the join before
    // JoinSession returns, and a reset afterwards would wipe out that completion.
    _NetBase.connectevent = 0;
    _NetBase.hostflag = 0;
    _NetBase.pending = 1;
    if (!platform::net::JoinSession(_NetBase.peer, TransportSettings(), host, player)) {
        // The result is stored before the event, so whoever polls NetworkConnectionComplete and
        // sees 1 finds this join's result. Pending stays 1 for the front end to clear.
        _NetBase.connectresult = NETERR_NOCONNECTION;
        _NetBase.connectevent = 1;
        return 0;
    }
    return 1;
}

// Says that the join ended, not that it succeeded; connectresult tells which.
int32_t NetworkConnectionComplete() { return _NetBase.connectevent != 0 ? 1 : 0; }

// ---- sessions found --------------------------------------------------------------------

int32_t EnumNetworkSessions()
{
    // Broadcast unless the settings name a host, which then replaces both address and port.
    platform::net::Address target{platform::net::IP_BROADCAST, _NetBase.settings.port};
    if (*_NetBase.settings.hostaddress && !AddressFrom(_NetBase.settings.hostaddress, &target)) {
        myprintf(1, "EnumNetworkSessions: bad host address %s", _NetBase.settings.hostaddress);
        return 0;
    }
    const platform::net::Guid application = TransportGuid(_NetBase.settings.application);
    return _NetBase.peer && platform::net::QuerySessions(_NetBase.peer, application, target) ? 1 : 0;
}

void UpdateFoundSession(const T_NET_MSG_ENUM_HOSTS_RESPONSE *response)
{
    NetLock guard;
    T_NET_SESSION *node = FindSession(response->desc.instance);
    if (!node) {
        _NetBase.sessionschanged = 1;
        node = FreeSession();
        if (!node) {
            return;
        }
    }
    node->desc = response->desc;
    // The description came from another machine, so its name is ended here before it is formatted
    // as a string.
    node->desc.name[NET_SESSION_NAME - 1] = 0;
    node->address = response->sender;
    node->lastseen = platform::SystemMilliseconds();
    char text[NET_SESSION_TEXT];
    if (node->desc.maxplayers) {
        std::snprintf(text, sizeof(text), "%s (%d/%d) (%dms)", node->desc.name, int(node->desc.players),
                      int(node->desc.maxplayers), int(response->latency));
    } else {
        std::snprintf(text, sizeof(text), "%s (%d) (%dms)", node->desc.name, int(node->desc.players),
                      int(response->latency));
    }
    // The flag follows the text a front end shows: a repeated identical answer refreshes lastseen
    // without raising it.
    if (!node->valid || std::strcmp(text, node->text) != 0) {
        _NetBase.sessionschanged = 1;
    }
    std::memcpy(node->text, text, sizeof(text));
    node->valid = 1;
}

void ExpireOldHostEnums()
{
    if (!_NetBase.lock) {
        return;
    }
    NetLock guard;
    const uint32_t now = platform::SystemMilliseconds();
    for (t_Node *n = _NetBase.sessions.head; n->succ; n = n->succ) {
        auto *s = reinterpret_cast<T_NET_SESSION *>(n);
        // With an expiry of 3000, a session seen at 5000 is still listed at 7999 and goes at 8000.
        // Only the mark changes; the node stays for FreeSession.
        if (s->valid && now - s->lastseen >= _NetBase.settings.expiry) {
            s->valid = 0;
            _NetBase.sessionschanged = 1;
        }
    }
}

// The index counts invalid nodes as well, so it matches the rows of GetNetworkSessionName.
T_NET_SESSION *GetNetworkSession(int32_t index)
{
    if (index < 0 || !_NetBase.lock) {
        return nullptr;
    }
    NetLock guard;
    int32_t i = 0;
    for (t_Node *n = _NetBase.sessions.head; n->succ; n = n->succ, i++) {
        if (i == index) {
            return reinterpret_cast<T_NET_SESSION *>(n);
        }
    }
    return nullptr;
}

char *GetNetworkSessionName(int32_t index)
{
    T_NET_SESSION *s = GetNetworkSession(index);
    if (!s) {
        return NET_SESSION_END;
    }
    // An expired row gives null rather than the end mark, since valid sessions may follow it in
    // the list.
    return s->valid ? s->text : nullptr;
}

// ---- the search --------------------------------------------------------------------------

t_Handler *NewSearchHandler(t_List *handlers)
{
    // The size passed here makes room for lastask behind the plain handler.
    t_Handler *h = NewHandler(handlers, nullptr, SearchRefresh, kSearchName, 0, sizeof(T_SEARCH_HANDLER), 0);
    if (h) {
        // Asks at its first refresh.
        reinterpret_cast<T_SEARCH_HANDLER *>(h)->lastask = platform::SystemMilliseconds() - kSearchPeriod;
    }
    return h;
}

void DelSearchHandler(t_List *handlers)
{
    if (t_Node *n = FindNode(handlers->head, kSearchName)) {
        DelHandler(reinterpret_cast<t_Handler *>(n));
    }
}
