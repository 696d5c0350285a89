// The network layer: peer sessions for network games over the host's session transport.
// It lists its one connection type, keeps the sessions found on the network, hosts,
// joins and leaves sessions, sends game messages to all players or to one, and hands
// player, message and session events to one message hook. The transport calls back on
// its own service thread, one event at a time; the hook runs there and may send.
// Sections: constants, records, base record, start and end, sending, callbacks, sessions,
// players.
#pragma once
#include <atomic>
#include <cstdint>

#include "exec/handlers.h"
#include "exec/lists.h"

namespace platform::net {
struct Layer;
}

// ---- constants ------------------------------------------------------------------

// Results (32-bit, negative for failures).
constexpr int32_t NET_OK = 0;
constexpr int32_t NETERR_GENERIC = int32_t(0x80004005);
constexpr int32_t NETERR_INVALIDPARAM = int32_t(0x80070057);
constexpr int32_t NETERR_BUFFERTOOSMALL = int32_t(0x80158100);
constexpr int32_t NETERR_CONNECTIONLOST = int32_t(0x80158140);
constexpr int32_t NETERR_HOSTREJECTED = int32_t(0x80158210);
constexpr int32_t NETERR_INVALIDFLAGS = int32_t(0x80158230);
constexpr int32_t NETERR_INVALIDPLAYER = int32_t(0x80158300);
constexpr int32_t NETERR_NOCONNECTION = int32_t(0x80158360);
constexpr int32_t NETERR_TIMEDOUT = int32_t(0x801584A0);

// Transport messages, as PeerMessageHandler gets them.
constexpr uint32_t NET_MSGID_CONNECT_COMPLETE = 0xFFFF0005;
constexpr uint32_t NET_MSGID_CREATE_PLAYER = 0xFFFF0007;
constexpr uint32_t NET_MSGID_DESTROY_PLAYER = 0xFFFF0009;
constexpr uint32_t NET_MSGID_ENUM_HOSTS_QUERY = 0xFFFF000A;
constexpr uint32_t NET_MSGID_ENUM_HOSTS_RESPONSE = 0xFFFF000B;
constexpr uint32_t NET_MSGID_HOST_MIGRATE = 0xFFFF000D;
constexpr uint32_t NET_MSGID_RECEIVE = 0xFFFF0011;
constexpr uint32_t NET_MSGID_TERMINATE_SESSION = 0xFFFF0016;

// Lobby messages, as LobbyMessageHandler gets them (no lobby sends any here).
constexpr uint32_t NET_LOBBY_MSGID_CONNECT = 0x80050001;
constexpr uint32_t NET_LOBBY_MSGID_DISCONNECT = 0x80050002;
constexpr uint32_t NET_LOBBY_MSGID_RECEIVE = 0x80050003;
constexpr uint32_t NET_LOBBY_MSGID_CONNECTION_SETTINGS = 0x80050005;

// Send flags: the designed ones, and ours.
constexpr uint32_t NETSEND_NOCOMPLETE = 0x00000002;
constexpr uint32_t NETSEND_NOLOOPBACK = 0x00000020;
constexpr uint32_t NETSEND_SYNC = 0x80000000;
constexpr uint32_t NETSEND_UNRELIABLE = 0x00010000;   // ours: sequenced, may be lost (car states)

constexpr uint32_t NETPLAYER_LOCAL = 0x00000002;
constexpr uint32_t NET_ALL_PLAYERS = 0;

// Hook events.
constexpr uint32_t NETHOOK_CREATE_PLAYER = 2;
constexpr uint32_t NETHOOK_DESTROY_PLAYER = 3;
constexpr uint32_t NETHOOK_RECEIVE = 4;
constexpr uint32_t NETHOOK_HOST_MIGRATE = 5;
constexpr uint32_t NETHOOK_TERMINATE_SESSION = 6;

constexpr uint32_t NET_PLAYER_NAME = 13;        // characters kept of a player's name
constexpr uint32_t NET_SESSION_NAME = 64;       // bytes of a session name, zero included
constexpr uint32_t NET_SESSION_TEXT = 256;      // bytes of a session's display text
constexpr uint32_t NET_MAX_PLAYERS = 64;

// ---- records ------------------------------------------------------------------------

struct T_GUID {
    uint8_t bytes[16];
};

struct T_NET_ADDRESS {
    uint32_t ip;     // host order
    uint16_t port;
};

// A network player: the transport's player context.
struct T_NET_PLAYER {
    std::atomic<int32_t> count;        // references; starts at 1
    uint32_t id;
    char name[NET_PLAYER_NAME + 1];
};

// What a session tells the world of itself.
struct T_NET_SESSION_DESC {
    T_GUID instance;
    T_GUID application;
    uint32_t maxplayers;               // 0 no maximum
    uint32_t players;
    uint32_t flags;
    char name[NET_SESSION_NAME];
};

// A session found on the network, a node of "Network sessions".
struct T_NET_SESSION {
    t_Node node;
    T_NET_SESSION_DESC desc;
    T_NET_ADDRESS address;             // of its host
    char text[NET_SESSION_TEXT];       // "name (players/max) (latency ms)"
    uint32_t lastseen;                 // ms
    uint32_t valid;                    // 0: free for reuse
};

// What NewNetworkSession is given.
struct T_NET_SESSION_BLOCK {
    const char *name;
    const char *address;               // "a.b.c.d[:port]"; null or empty: the default setting
};

// Event 4's record.
struct T_NET_RECEIVE_DATA {
    uint32_t size;
    uint8_t *data;
    uint32_t sender;                   // the sending player's id
};

// Transport messages.
struct T_NET_MSG_CONNECT_COMPLETE {
    int32_t result;
};

struct T_NET_MSG_PLAYER {              // create and destroy
    uint32_t id;
    T_NET_PLAYER *context;             // create: set by the handler
};

struct T_NET_MSG_ENUM_HOSTS_RESPONSE {
    T_NET_SESSION_DESC desc;
    T_NET_ADDRESS sender;
    uint32_t latency;                  // ms
};

struct T_NET_MSG_HOST_MIGRATE {
    uint32_t newhost;
};

struct T_NET_MSG_RECEIVE {
    uint32_t sender;
    uint8_t *data;
    uint32_t size;
};

// A player's information as the transport gives it.
struct T_NET_PEER_INFO {
    uint32_t size;                     // set by the caller: sizeof(T_NET_PEER_INFO)
    uint32_t flags;                    // NETPLAYER_LOCAL
    char name[NET_SESSION_NAME];
};

// Settings (the launcher's or a test's): addresses, ports and time-outs.
struct T_NET_SETTINGS {
    char hostaddress[64];              // where enumeration asks; empty: the whole local network
    char defaultaddress[64];           // where a new session listens when given none
    uint16_t port;                     // session port when an address names none (0: a free one)
    uint32_t peertimeout;              // ms without an answer before a player is dropped
    uint32_t handshaketimeout;         // ms a join waits for the host
    uint32_t expiry;                   // ms a found session stays listed unseen
    uint32_t maxplayers;               // of a hosted session; 0 no maximum
    T_GUID application;
};

typedef int32_t (*t_NetMessageHook)(void *context, uint32_t event, void *data);

// ---- base record ------------------------------------------------------------------

struct T_NETBASE {
    platform::net::Layer *peer;        // the session transport
    void *lobbied;                     // no lobby: always null
    std::atomic<uint32_t> event;       // the general event
    void *lock;                        // network lock: the session list
    std::atomic<t_NetMessageHook> hook;
    t_List connections;                // "Network connections"
    t_List sessions;                   // "Network sessions"
    std::atomic<int32_t> connectresult;
    std::atomic<int32_t> playercount;
    std::atomic<uint16_t> sessionflag;      // 1 while a session runs here
    std::atomic<uint8_t> sessionschanged;   // a front end reads and clears it
    uint8_t started;
    void *playerlock;                  // guards the release of player records
    T_NET_ADDRESS deviceaddress;       // where this peer's session listens
    T_NET_ADDRESS hostaddress;         // the host joined last
    uint32_t lobbylaunched;
    std::atomic<uint32_t> localplayer;
    std::atomic<uint32_t> connectevent;     // 1 once the last join ended
    std::atomic<uint32_t> otherevent;
    std::atomic<uint32_t> pending;          // a join runs; the front end clears it
    std::atomic<uint8_t> hostflag;          // this peer hosts
    T_NET_SETTINGS settings;
    T_NET_PLAYER *players[NET_MAX_PLAYERS]; // under the player lock
};

extern T_NETBASE _NetBase;

T_NET_SETTINGS DefaultNetSettings();

// ---- start and end --------------------------------------------------------------------

int32_t InitNetwork();                  // 1, or 0 at the first failing step
void RemoveNetwork();
void TerminateNetworkSession();         // the host ends the session, a peer leaves it
void SetNetMessageHook(t_NetMessageHook hook);   // null removes it

// ---- sending ------------------------------------------------------------------------

// To all other players; flushed before it returns. The result of the send.
int32_t SendNetworkMessage(const void *data, uint32_t size, uint32_t options = 0);
// To one player; failures are reported (an assertion, then the log) and returned.
int32_t SendNetworkMessageTo(const void *data, uint32_t size, uint32_t player, uint32_t options = 0);

// ---- callbacks ----------------------------------------------------------------------

int32_t PeerMessageHandler(void *context, uint32_t type, void *message);
int32_t LobbyMessageHandler(void *context, uint32_t type, void *message);
// The transport's answer about a player: NETERR_BUFFERTOOSMALL with *size set when info is
// null, NETERR_INVALIDPLAYER for an id it does not know.
int32_t GetPeerInfo(uint32_t player, T_NET_PEER_INFO *info, uint32_t *size);
void UpdateFoundSession(const T_NET_MSG_ENUM_HOSTS_RESPONSE *response);
bool NetIsPlayerLocal(const T_NET_PLAYER *player);
bool CompareGuid(const void *a, const void *b);

// ---- sessions --------------------------------------------------------------------

int32_t InitialiseConnection(t_Node *connection);     // non-zero for a connection of ours
int32_t NewNetworkSession(const char *player, const T_NET_SESSION_BLOCK *block, uint32_t migrate);
int32_t JoinNetworkSession(const char *player, T_NET_SESSION *session);   // returns at once
int32_t NetworkConnectionComplete();
int32_t EnumNetworkSessions();
void ExpireOldHostEnums();
t_Handler *NewSearchHandler(t_List *handlers);
void DelSearchHandler(t_List *handlers);
char *GetNetworkSessionName(int32_t index);           // null: skip the row; NET_SESSION_END past the last
T_NET_SESSION *GetNetworkSession(int32_t index);      // null past the last
inline char *const NET_SESSION_END = reinterpret_cast<char *>(intptr_t(-1));

// ---- players --------------------------------------------------------------------

const char *NetworkGetPlayerName(uint32_t id);        // null for an unknown player
bool NetIsIDLocal(uint32_t id);
uint32_t GetLocalNetID();
uint32_t GetHostNetID();                              // the session's host; 0 outside a session
