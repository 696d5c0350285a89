// Network players: the game side of a network game over the network layer (network/). Every
// peer learns the others' profiles, the host gives out the start numbers and the random seed,
// and a level starts only when every peer is ready. The game's receive hook, installed while a
// network game is set up, checks each message before it uses it: its size and type, who may
// send it (numbers and seeds only the host, a profile only the player asked for, a car state
// only its own car's) and, for a profile, every count through the bounded profile reader. The
// counters the hook writes on the layer's thread and the game thread polls are atomics; every
// wait ends after the layer's handshake time-out, and the game then leaves the session.
// Car states go unreliable to the car's device (mode 7) and pull the car's body onto its
// sender's line (netcars.cpp), through a mailbox that the "pre main game" tick empties, so
// the hook never touches a car the game may be freeing.
// Sections: the game messages, the exported state, setting up and leaving, the exchange and
// the ready handshake, the receive hook, the car states, stand-ins.
#pragma once
#include <atomic>
#include <cstdint>

#include "exec/lists.h"
#include "geodex/vector.h"
#include "network/network.h"

struct T_PLAYER;
class cCar;

// ---- the game messages --------------------------------------------------------------------

// Five little-endian words; words not named by a type are 0.
constexpr uint32_t NETMSG_SIZE = 20;
enum : uint32_t {
    NETMSG_REQUEST = 0,        // to all: word 2 the network id of the player asked for
    NETMSG_READY = 2,          // to all
    NETMSG_START_NUMBER = 3,   // host to one: word 1 a network id, word 2 its start number
    NETMSG_SEED = 4,           // host to one: word 2 the seed
    NETMSG_CAR_STATE = 5,      // to all, unreliable: NETMSG_CAR_STATE_SIZE bytes (below)
    NETMSG_PROFILE = 6,        // to the asker: word 1 the sender's id, word 2 the record's size; the record follows
};
// A car state: 5, 0, the player's network id, 0, the device's 16 bytes, 0; then the sender's
// car's motion (T_CAR_MOTION), which pulls its copy on the other sides onto the sender's line.
// Controls alone cannot keep a copy there: the computer driver shifts and fires the jet past
// them, states are lost and the sides step apart.
constexpr uint32_t NETMSG_CAR_STATE_AT = 16;        // the device's 16 bytes
constexpr uint32_t NETMSG_CAR_MOTION_AT = 36;
constexpr uint32_t NETMSG_CAR_MOTION_SIZE = 8 + 15 * 4;
constexpr uint32_t NETMSG_CAR_STATE_SIZE = NETMSG_CAR_MOTION_AT + NETMSG_CAR_MOTION_SIZE;
constexpr uint32_t NETMSG_PROFILE_HEADER = NETMSG_SIZE;

struct T_NET_GAME_MESSAGE {
    uint32_t words[5];
};

void Game_WriteNetMessage(const T_NET_GAME_MESSAGE &message, uint8_t *out);   // NETMSG_SIZE bytes
// False for fewer than NETMSG_SIZE bytes; longer messages give their first five words.
bool Game_ReadNetMessage(const uint8_t *bytes, uint32_t size, T_NET_GAME_MESSAGE *message);

// ---- the exported state --------------------------------------------------------------------

// A node of NetWorkPlayers: one player of the session, the local one included.
struct T_NETWORK_PLAYER_NODE {
    t_Node node;
    uint32_t id;                       // the layer's player id
    T_NET_PLAYER *record;              // the layer's record; valid until the player's destroy event
};

extern std::atomic<uint32_t> NetStage;             // not 0 while a network game is set up
extern std::atomic<uint32_t> NetPlayersReceived;   // profiles received in this exchange
extern std::atomic<uint32_t> NetPlayersReady;      // ready messages counted, own ones included
extern std::atomic<T_PLAYER *> NetPlayer;          // the network player being filled, or null
extern t_List NetWorkPlayers;                      // "NetWorkPlayers": T_NETWORK_PLAYER_NODE, under the network game's lock

// What the network game keeps beside the exported words.
struct T_NET_GAME {
    uint8_t *buffer;                   // the receive buffer: profile answers are packed here
    uint32_t buffersize;
    std::atomic<uint32_t> hostid;      // the session's host, taken when the game is set up
    std::atomic<uint32_t> asked;       // the player whose profile NetPlayer waits for; 0 none
    std::atomic<uint32_t> readytarget; // NetPlayersReady that ends the running ready round
    std::atomic<uint32_t> rounds;      // ready rounds this side began
    std::atomic<uint32_t> hostreadies; // readies that came from the host
    std::atomic<uint32_t> seed;        // the host's, once received
    std::atomic<uint32_t> seeded;      // 1 once a seed came from the host
    std::atomic<uint32_t> dropped;     // messages dropped by the hook's checks
    std::atomic<uint32_t> timedout;    // waits that ended by the time-out
    std::atomic<uint32_t> states;      // car states taken for a network car
    std::atomic<uint32_t> newest;      // the highest sequence of a state taken: lost ones count too
    uint32_t waitstep;                 // ms slept per poll: 50
    // The host's start numbers by player id, under the profiles semaphore: a number may come
    // before this side has made the player it names.
    struct {
        uint32_t id;
        uint8_t number;
    } numbers[NET_MAX_PLAYERS];
    uint32_t numbered;
};

extern T_NET_GAME _NetGame;

// ---- setting up and leaving ------------------------------------------------------------------

// A network game over the session the layer runs: the hook installed, NetWorkPlayers made from
// the layer's players, the number of players set (0: the session's players now). False, and
// nothing set up, without a session.
bool Game_SetupNetworkGame(uint16_t players);
// When NetStage is set: the session ended (when it still runs), the counters cleared, the hook
// removed, NetWorkPlayers emptied and the receive buffer freed. Otherwise nothing.
void Game_LeaveNetworkSession();
// Game_LeaveNetworkSession, then the online account destroyed; game shut-down calls it. 0.
int32_t Game_RemoveNetwork();

// ---- the exchange and the ready handshake ---------------------------------------------------

// "Updating player information": a new "Network Players" player per remote player, each
// filled from its profile, the host's start numbers and seed, then the own ready and all the
// others'. On a time-out or a lost session the session is left and the alert shown; the
// network game is then over (_GameBase.networkgame 0).
void Game_UpdateNetworkPlayers();
void SendNetworkPlayerReady();          // one more ready round: the own ready counted and sent
bool WaitForNetWorkPlayers();           // until every player's ready of the round; false when left

// ---- the receive hook ----------------------------------------------------------------------

int32_t Game_NetMessageHook(void *context, uint32_t event, void *data);
// The hook's handling of one received message (event 4), for the tests and the fuzz target.
void Game_ReceiveNetMessage(const uint8_t *data, uint32_t size, uint32_t sender);

// ---- the car states ------------------------------------------------------------------------

// The motion part of a car state, little-endian words: the sequence, the race time, then the
// floats of the body in world space.
struct T_CAR_MOTION {
    uint32_t sequence;                 // the sending process's count of states: a later one wins
    uint32_t racetime;                 // ms, the sender's car's race time at this pose
    fvector position;                  // m
    fvector xaxis, yaxis;              // unit and square to each other
    fvector velocity;                  // m/s
    fvector angularvelocity;           // rad/s
};

// The car state message of the player's car into out (NETMSG_CAR_STATE_SIZE bytes): its
// length, or 0 when the car has no device state or no body.
uint32_t Game_BuildCarStateMessage(cCar *car, const T_PLAYER *player, uint8_t *out);
// The device's 16 bytes as a control record.
struct T_CONTROL_RECORD;
void Game_ReadCarState(const uint8_t *state, T_CONTROL_RECORD *record);
// The motion at NETMSG_CAR_MOTION_AT; false when a value is not a body's (not finite, out of
// the world's reach or the body's speed limits, axes not unit and square).
bool Game_ReadCarMotion(const uint8_t *bytes, T_CAR_MOTION *motion);
// The copy of a network car pulled towards the sender's car: the sent pose carried on to the
// copy's race time, a share of the gap closed each state, all of it when the gap is wide; the
// sender's velocities taken.
void Game_CorrectNetworkCar(cCar *car, const T_CAR_MOTION &motion);
// Each tick: the states received since the last one go to the network cars of their players
// (cCarDevice::PostNetworkRecord); the players that have a car are published for the hook.
void Game_DeliverNetworkCarStates();
// Each tick: the state of every local player's car whose controls the computer fills (before
// the start line, after the finish, handed over), which the car's own event does not send.
void Game_SendComputerDrivenStates();
uint32_t Game_NetworkCarStatesDelivered();   // since the network game was set up
// The players whose states the hook takes (the delivery publishes them each tick).
void Game_SetNetworkRacers(const uint32_t *ids, uint32_t count);
// The last state taken for the player and not yet delivered; false when none waits.
bool Game_PeekNetworkCarState(uint32_t id, T_CONTROL_RECORD *record, T_CAR_MOTION *motion = nullptr);

// ---- stand-ins ---------------------------------------------------------------------------------

// The front end's alert (menu gadgets): the text logged and the call recorded.
void Game_DisplayAlert(const char *text);
