// Peer sessions over ENet (IPv4) in a star: peers connect only to the host, which relays
// game data "to all" and "to one player" and writes the sender of each message itself.
// Channel 0 carries control, 1 reliable ordered game data, 2 unreliable sequenced data.
// Sessions answer queries by UDP on the session port + 1. One service thread runs ENet
// under the layer's lock, copies events out, unlocks, then calls the sink: one event at
// a time, and the sink may send or leave without deadlock (but never close the layer).
// Sections: addresses, settings, events, layer, sessions, players, sending, query, log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/net/wire.h"

namespace platform::net {

// ---- addresses ------------------------------------------------------------------

struct Address {
    uint32_t ip;     // host order; 0 any, 0xFFFFFFFF broadcast
    uint16_t port;   // 0: the default, or for a host a free pair of ports
};

constexpr uint32_t IP_LOOPBACK = 0x7F000001;
constexpr uint32_t IP_BROADCAST = 0xFFFFFFFF;

// "a.b.c.d" or "a.b.c.d:port"; false for anything else (an empty text included).
bool ParseAddress(const char *text, Address *out);
void FormatAddress(const Address &address, char *out, size_t size);   // "a.b.c.d:port"

// ---- settings ---------------------------------------------------------------------

struct Settings {
    Guid application;            // peers and queries of another application are refused
    uint32_t peertimeout;        // ms without an answer before a peer is dropped
    uint32_t handshaketimeout;   // ms a join waits for the host's welcome
    uint32_t hellotimeout;       // ms a host waits for a new connection's hello before dropping it; 0 5000
    uint32_t maxplayers;         // host included; 0 no maximum (still MAX_PLAYERS)
    uint32_t queryrate;          // query answers per second at most
    uint32_t strikes;            // bad messages before the host drops a peer
};

Settings DefaultSettings();

// ---- events ---------------------------------------------------------------------

enum EventKind : uint32_t {
    EVENT_CONNECT_COMPLETE,   // result: 0, or a failure below
    EVENT_PLAYER_CREATED,     // player
    EVENT_PLAYER_DESTROYED,   // player
    EVENT_RECEIVE,            // from, data
    EVENT_TERMINATED,         // the session ended (left, ended by the host, host lost)
    EVENT_ENUM_RESPONSE,      // session
};

enum Result : int32_t {
    NET_OK = 0,
    NET_NO_SESSION = -1,       // no session, or its connection is lost
    NET_INVALID_PLAYER = -2,
    NET_INVALID_PARAM = -3,
    NET_TIMED_OUT = -4,
    NET_REFUSED = -5,
    NET_FAILED = -6,           // a socket could not be made or bound
};

struct PlayerInfo {
    uint32_t id;
    bool local;
    char name[MAX_NAME + 1];
};

struct SessionInfo {
    Address address;          // of the session's host (its session port)
    Guid instance;
    uint32_t players;
    uint32_t maxplayers;      // 0 none
    uint32_t flags;
    uint32_t latency;         // ms, measured by the asker
    char name[MAX_NAME + 1];
};

struct Event {
    EventKind kind;
    int32_t result;
    PlayerInfo player;
    uint32_t from;
    std::vector<uint8_t> data;
    SessionInfo session;
    uint32_t serial;          // of the session it belongs to: events are delivered late
};

typedef void (*EventSink)(void *user, const Event &event);

// ---- layer --------------------------------------------------------------------

struct Layer;

Layer *OpenLayer(EventSink sink, void *user);   // starts the service thread; null on failure
void CloseLayer(Layer *layer);                  // ends any session, joins the thread

// ---- sessions -----------------------------------------------------------------

// Hosts on the address (port 0: a free pair of ports) and answers queries on port + 1
// of the same interface. The local player is created (its event follows). False when
// a session runs or a socket cannot be bound.
bool HostSession(Layer *layer, const Settings &settings, const Address &bind,
                 const char *player, const char *session, Address *bound);
// Starts a join and returns at once; EVENT_CONNECT_COMPLETE follows.
bool JoinSession(Layer *layer, const Settings &settings, const Address &host, const char *player);
// The host ends the session for all; a peer leaves it. Bounded; EVENT_TERMINATED follows.
void LeaveSession(Layer *layer);
// Drops the session without a word to anyone, as a crashed process would (tests).
void AbandonSession(Layer *layer);
bool SessionRunning(Layer *layer);
bool IsHost(Layer *layer);

// ---- players ------------------------------------------------------------------

bool GetPlayer(Layer *layer, uint32_t id, PlayerInfo *out);   // false when unknown
uint32_t LocalPlayerId(Layer *layer);                          // 0 outside a session
// Counts sessions hosted or joined on the layer: an event of an older one is stale.
uint32_t SessionSerial(Layer *layer);
uint32_t HostPlayerId(Layer *layer);                           // the host's id; 0 outside a session

// ---- sending --------------------------------------------------------------------

constexpr uint32_t SEND_UNRELIABLE = 1;   // sequenced, may be lost (car states)
constexpr uint32_t TO_ALL = 0;

// Never delivered back to the sender; flushed before it returns.
Result SendData(Layer *layer, uint32_t to, const void *data, uint32_t size, uint32_t options);

// ---- query ------------------------------------------------------------------------

// Asks the sessions of the application at the address (its session port; IP_BROADCAST:
// every host of the local network) to answer; answers come as EVENT_ENUM_RESPONSE.
bool QuerySessions(Layer *layer, const Guid &application, const Address &target);

// ---- log --------------------------------------------------------------------------

typedef void (*LogSink)(int level, const char *text);   // level 0 error, 1 warning, 3 info
void SetLogSink(LogSink sink);

}  // namespace platform::net
