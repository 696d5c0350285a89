// The session protocol on the wire: control messages, game data and the session query,
// each fixed-width little-endian. Decoders take a byte buffer from the network and accept
// only a message whose magic, version, sizes, counts and names are exactly right.
// Sections: limits, records, encoders, decoders.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::net {

// ---- limits ---------------------------------------------------------------------

constexpr uint32_t CONTROL_MAGIC = 0x4E58565A;   // "ZVXN"
constexpr uint32_t QUERY_MAGIC = 0x5158565A;     // "ZVXQ"
constexpr uint32_t RESPONSE_MAGIC = 0x5258565A;  // "ZVXR"
constexpr uint16_t WIRE_VERSION = 1;
constexpr uint32_t MAX_NAME = 63;                // bytes of a player or session name on the wire
constexpr uint32_t MAX_PLAYERS = 64;             // players of one session, host included
constexpr uint32_t MAX_PAYLOAD = 64 * 1024;      // bytes of one game message
constexpr uint32_t DATA_HEADER = 8;              // from, to
constexpr uint32_t QUERY_SIZE = 28;

struct Guid {
    uint8_t bytes[16];
};

bool SameGuid(const Guid &a, const Guid &b);

// ---- records ----------------------------------------------------------------------

enum ControlKind : uint16_t {
    CONTROL_HELLO = 1,      // peer -> host: application, name
    CONTROL_WELCOME = 2,    // host -> new peer: its id, the host's, the instance, the players
    CONTROL_REFUSE = 3,     // host -> peer: reason
    CONTROL_JOINED = 4,     // host -> peers: a new player
    CONTROL_LEFT = 5,       // host -> peers: a player is gone
    CONTROL_TERMINATE = 6,  // host -> peers: the session ends
};

enum RefuseReason : uint32_t {
    REFUSE_APPLICATION = 1,   // another application or version
    REFUSE_FULL = 2,
};

struct WirePlayer {
    uint32_t id;
    char name[MAX_NAME + 1];   // NUL-ended
};

struct Control {
    ControlKind kind;
    Guid guid;                 // HELLO: application; WELCOME: session instance
    uint32_t id;               // WELCOME: the new id; JOINED, LEFT: the player; REFUSE: reason
    uint32_t hostid;           // WELCOME
    uint32_t maxplayers;       // WELCOME; 0 none
    char name[MAX_NAME + 1];   // HELLO, JOINED
    uint32_t count;            // WELCOME: players that follow
    WirePlayer players[MAX_PLAYERS];
};

struct Data {
    uint32_t from;             // written by the host from the sending connection
    uint32_t to;               // 0 all players
    const uint8_t *payload;    // into the decoded buffer
    uint32_t size;
};

struct Query {
    Guid application;
    uint32_t token;
};

struct Response {
    uint32_t token;
    Guid instance;
    uint32_t players;
    uint32_t maxplayers;       // 0 none
    uint32_t flags;
    char name[MAX_NAME + 1];
};

// ---- encoders (names longer than MAX_NAME are cut) ------------------------------------

std::vector<uint8_t> EncodeControl(const Control &control);
std::vector<uint8_t> EncodeData(uint32_t from, uint32_t to, const void *payload, uint32_t size);
std::vector<uint8_t> EncodeQuery(const Query &query);
std::vector<uint8_t> EncodeResponse(const Response &response);

// ---- decoders: false for anything not exactly well formed ------------------------------

bool DecodeControl(const uint8_t *bytes, size_t size, Control *out);
bool DecodeData(const uint8_t *bytes, size_t size, Data *out);
bool DecodeQuery(const uint8_t *bytes, size_t size, Query *out);
bool DecodeResponse(const uint8_t *bytes, size_t size, Response *out);

}  // namespace platform::net
