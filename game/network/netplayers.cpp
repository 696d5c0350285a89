// Network players: the game messages, setting up and leaving a network game, the player
// exchange with its ready rounds, and the receive hook with its checks.
#include <algorithm>
#include "game/network/netplayers.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "car/car.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "game/gamebase.h"
#include "game/online/account.h"
#include "game/players/profile.h"
#include "game/race/progress.h"
#include "game/tasks/tasks.h"
#include "game/vehicles/vehicles.h"
#include "platform/clock.h"

// Takes a network game from an open session to the race: profiles are exchanged, start numbers and
// a seed agreed on, and car states passed until the session is left. Game_SetupNetworkGame comes
// first; the exchange, the ready rounds and the car states are refused while NetStage is 0. The
// game thread sends its requests and polls counters, while the receive hook checks each message,
// files it and raises those counters. Car states wait in one box per sender under the lock in
// Net() until a pre-game hook hands them to the cars. A wait that fails goes through GiveUp, which
// leaves the session.
std::atomic<uint32_t> NetStage{0};
// Profiles taken in during the current exchange. It is raised last in TakeProfile, because a
// change in it is what ends the wait for that player.
std::atomic<uint32_t> NetPlayersReceived{0};
// Readies of all players, the own one included, summed over the rounds and compared with
// _NetGame.readytarget, which grows along with it.
std::atomic<uint32_t> NetPlayersReady{0};
// The player whose profile is being waited for. TakeProfile swaps it for the player it has read,
// and it goes back to null when the exchange ends.
std::atomic<T_PLAYER *> NetPlayer{nullptr};
// The session's players, the local one among them if the layer lists it. The nodes only point at
// the network layer's records and do not own them. Walk or change it under Net().lock.
t_List NetWorkPlayers;
T_NET_GAME _NetGame;

namespace {

constexpr uint32_t kWaitStep = 50;             // ms
constexpr uint32_t kDefaultTimeout = 30000;    // ms, when the layer has no handshake setting
constexpr uint32_t kLogInterval = 1000;        // ms between two drop lines of one sender
constexpr uint32_t kBufferStart = 16 * 1024;
constexpr uint32_t kMaxProfile = 64 * 1024 - NETMSG_PROFILE_HEADER;   // what one message carries
constexpr const char *kUpdating = "Updating player information";
constexpr const char *kLost = "The network game was left: a player did not answer";
char kCarHookName[] = "Network cars";

// What the hook and the game thread share beyond the atomics.
struct Shared {
    std::mutex lock;
    struct Box {
        // 0 marks a free box, which is why a car state from sender 0 is refused.
        uint32_t id;
        // Set when a state comes in and cleared when it is delivered, so that no state is given to
        // a car twice.
        uint32_t fresh;
        T_CONTROL_RECORD record;
        T_CAR_MOTION motion;
    } boxes[NET_MAX_PLAYERS];
    uint32_t racing[NET_MAX_PLAYERS];   // players with a network car in the race
    struct LogTime {
        uint32_t sender;
        uint32_t ms;
    } logtimes[NET_MAX_PLAYERS];
    uint32_t delivered;
};

// A static inside the function is built on the first call, and the language makes that sound
// whichever thread calls first.
Shared &Net()
{
    static Shared shared;
    return shared;
}

uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Byte by byte, so that the message does not depend on the machine's byte order: 0x01020304 goes
// out as 04 03 02 01.
void PutLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// ---- the log of dropped messages ----

void Drop(uint32_t sender, const char *why, uint32_t value)
{
    // Each call is counted, but the log gets at most one line per sender and interval while the
    // sender keeps its slot, so a stream of bad messages does not fill it.
    _NetGame.dropped++;
    Shared &s = Net();
    const uint32_t now = platform::SystemMilliseconds();
    bool say = true;
    {
        // The mutex is not recursive, so Drop must not be called with Net().lock held.
        // TakeCarState therefore raises the counter by hand once it has the lock.
        std::lock_guard<std::mutex> guard(s.lock);
        Shared::LogTime *slot = nullptr;
        for (Shared::LogTime &t : s.logtimes) {
            if (t.sender == sender && slot == nullptr) {
                slot = &t;
            }
        }
        if (slot == nullptr) {
            // A sender without a slot takes the one its id falls on and pushes out whoever had it.
            // Its time is set one interval back, so that its first line is logged at once.
            slot = &s.logtimes[sender % NET_MAX_PLAYERS];
            slot->sender = sender;
            slot->ms = now - kLogInterval;
        }
        // The unsigned difference survives a wrap of the clock: from 0xFFFFFF00 to 0x100 is 512
        // ms, so nothing is said yet.
        say = now - slot->ms >= kLogInterval;
        if (say) {
            slot->ms = now;
        }
    }
    if (say) {
        myprintf(1, "Network: a message from player %u dropped: %s (%u)", unsigned(sender), why, unsigned(value));
    }
}

// ---- sending ----

int32_t SendTo(uint32_t to, uint32_t type, uint32_t w1, uint32_t w2)
{
    uint8_t bytes[NETMSG_SIZE];
    Game_WriteNetMessage(T_NET_GAME_MESSAGE{{type, w1, w2, 0, 0}}, bytes);
    return to == NET_ALL_PLAYERS ? SendNetworkMessage(bytes, NETMSG_SIZE) : SendNetworkMessageTo(bytes, NETMSG_SIZE, to);
}

// ---- the session's players ----

void AddSessionPlayer(T_NET_PLAYER *record)
{
    // The caller holds Net().lock. A null head means the list has not been set up yet. An id
    // already listed is passed over, which setup relies on, as one player can come from the hook
    // and from the walk over the existing ones.
    if (record == nullptr || NetWorkPlayers.head == nullptr) {
        return;
    }
    for (t_Node *n = NetWorkPlayers.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_NETWORK_PLAYER_NODE *>(n)->id == record->id) {
            return;
        }
    }
    auto *node = reinterpret_cast<T_NETWORK_PLAYER_NODE *>(NewTail(&NetWorkPlayers, sizeof(T_NETWORK_PLAYER_NODE), nullptr));
    if (node != nullptr) {
        node->id = record->id;
        node->record = record;
    }
}

// The caller holds Net().lock. It returns straight after the free, so the loop does not step on
// from a freed node; one hit is enough because AddSessionPlayer keeps the ids unique.
void RemoveSessionPlayer(uint32_t id)
{
    if (NetWorkPlayers.head == nullptr) {
        return;
    }
    for (t_Node *n = NetWorkPlayers.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_NETWORK_PLAYER_NODE *>(n)->id == id) {
            SubNode(n);
            FreeMem(n, sizeof(T_NETWORK_PLAYER_NODE));
            return;
        }
    }
}

// The ids of the session's players other than the local one, in list order.
uint32_t RemoteIds(uint32_t *ids)
{
    // The ids are copied out under the lock so that the exchange can wait on each player without
    // it; the hook needs the same lock to add and remove players meanwhile. The array must have
    // room for NET_MAX_PLAYERS, and ids past that are left out.
    std::lock_guard<std::mutex> guard(Net().lock);
    uint32_t n = 0;
    for (t_Node *node = NetWorkPlayers.head; node != nullptr && node->succ != nullptr; node = node->succ) {
        const auto *p = reinterpret_cast<T_NETWORK_PLAYER_NODE *>(node);
        if (!NetIsPlayerLocal(p->record) && n < NET_MAX_PLAYERS) {
            ids[n++] = p->id;
        }
    }
    return n;
}

// ---- the players of "Network Players" ----

T_PLAYER *NewNetworkPlayer(uint32_t id)
{
    char name[24];
    std::snprintf(name, sizeof(name), "Network%u", unsigned(id));
    const uint32_t category = _GameBase.activecategory != nullptr ? _GameBase.activecategory->id : _GameBase.newcategory;
    // Held over both the creation and the look into the numbers. TakeStartNumber writes them under
    // the same semaphore, so a number either is found here or finds the player there.
    GameSemaphoreHold hold(&_GameBase.profiles);
    T_PLAYER *player = Game_CreateNewPlayer(&_GameBase.networkplayers, name, category, 0);
    if (player != nullptr) {
        player->fixed.NetworkId = id;
        for (uint32_t i = 0; i < _NetGame.numbered; i++) {
            if (_NetGame.numbers[i].id == id) {
                player->GridSlot = _NetGame.numbers[i].number;
            }
        }
    }
    return player;
}

void FreeNetworkPlayers()
{
    t_List *list = &_GameBase.networkplayers;
    if (list->head == nullptr) {
        return;
    }
    GameSemaphoreHold hold(&_GameBase.profiles);
    // The loop relies on Game_DeletePlayer taking the player out of the list; the head is read
    // anew each time.
    while (!IsListEmpty(list)) {
        Game_DeletePlayer(reinterpret_cast<T_PLAYER *>(list->head));
    }
}

// Does not take the profiles semaphore itself; TakeStartNumber holds it around the call and the
// use of the result.
T_PLAYER *FindNetworkPlayer(uint32_t id)
{
    t_List *list = &_GameBase.networkplayers;
    for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *p = reinterpret_cast<T_PLAYER *>(n);
        if (p->fixed.NetworkId == id) {
            return p;
        }
    }
    return nullptr;
}

// ---- waiting ----

// Polls every step until done; false on the time-out (counted in real sleeps, so a hand-driven
// clock cannot stop it) or when the session ends.
template <typename F>
bool WaitFor(F done)
{
    const uint32_t limit = _NetBase.settings.handshaketimeout != 0 ? _NetBase.settings.handshaketimeout : kDefaultTimeout;
    const uint32_t step = _NetGame.waitstep != 0 ? _NetGame.waitstep : kWaitStep;
    for (uint32_t slept = 0;; slept += step) {
        // Asked before the time-out, so that something that came in during the last sleep still
        // counts. With a limit of 30000 ms and steps of 50 there are 600 sleeps and 601 looks.
        if (done()) {
            return true;
        }
        if (_NetBase.sessionflag == 0 || slept >= limit) {
            _NetGame.timedout++;
            return false;
        }
        ESleep(step);
    }
}

// The session left and the alert shown; the players made so far go (no car has them yet).
void GiveUp()
{
    myprintf(0, "Network: %s", kLost);
    // Cleared before the players are freed, so that a profile that comes late finds nothing asked
    // for and is dropped.
    NetPlayer = nullptr;
    _NetGame.asked = 0;
    Game_LeaveNetworkSession();
    FreeNetworkPlayers();
    Game_DisplayAlert(kLost);
}

// ---- the host's part ----

void SendNumbersAndSeed()
{
    T_PLAYER *local = Game_GetActivePlayer();
    const uint8_t first = _GameBase.localstartnumber;
    if (local != nullptr) {
        local->GridSlot = first;
    }
    struct Numbered {
        uint32_t id;
        uint8_t number;
    } players[NET_MAX_PLAYERS];
    uint32_t n = 0;
    uint8_t number = first;
    for (t_Node *node = _GameBase.networkplayers.head; node->succ != nullptr && n < NET_MAX_PLAYERS; node = node->succ) {
        auto *p = reinterpret_cast<T_PLAYER *>(node);
        // The remote players follow the host's number in list order: if the host has 5, they get
        // 6, 7 and 8.
        number = uint8_t(number + 1);
        p->GridSlot = number;
        players[n++] = Numbered{p->fixed.NetworkId, number};
    }
    const uint32_t self = GetLocalNetID();
    // Each remote player gets the host's number and then those of all remote players, its own
    // included, which it knows by the id. Three of them make four messages each, twelve in all.
    for (uint32_t i = 0; i < n; i++) {
        SendTo(players[i].id, NETMSG_START_NUMBER, self, first);
        for (uint32_t j = 0; j < n; j++) {
            SendTo(players[i].id, NETMSG_START_NUMBER, players[j].id, players[j].number);
        }
    }
    const uint32_t seed = _GameBase.config != nullptr ? _GameBase.config->seed : 0;
    Game_SetSeed(uint16_t(seed));
    _NetGame.seed = seed;
    for (uint32_t i = 0; i < n; i++) {
        SendTo(players[i].id, NETMSG_SEED, 0, seed);
    }
}

// One ready round: the own ready counted and sent, then every player's waited for.
bool ReadyRound()
{
    SendNetworkPlayerReady();
    return WaitForNetWorkPlayers();
}

// ---- the hook's answers ----

void Answer(uint32_t asked, uint32_t sender)
{
    if (!NetIsIDLocal(asked)) {
        return;   // a request for another player: that one answers
    }
    T_PLAYER *local = Game_GetActivePlayer();
    if (local == nullptr) {
        Drop(sender, "a request without a local player", asked);
        return;
    }
    uint32_t size = 0;
    {
        // The semaphore covers measuring and packing together, so that the record cannot change
        // under it and outgrow the size just taken.
        GameSemaphoreHold hold(&_GameBase.profiles);
        size = Game_GetPlayerRecordSize(local);
        if (size > kMaxProfile) {
            myprintf(0, "Network: a profile of %u bytes does not fit a message", unsigned(size));
            return;
        }
        // The buffer grows when a record needs more and is otherwise used again. Its size is set
        // to 0 before the allocation, so after a failure the next request tries afresh.
        if (_NetGame.buffersize < NETMSG_PROFILE_HEADER + size) {
            FreeMemSafe(_NetGame.buffer);
            _NetGame.buffersize = 0;
            _NetGame.buffer = static_cast<uint8_t *>(AllocMemC(NETMSG_PROFILE_HEADER + size));
            if (_NetGame.buffer == nullptr) {
                return;
            }
            _NetGame.buffersize = NETMSG_PROFILE_HEADER + size;
        }
        local->fixed.NetworkId = asked;
        Game_PackPlayer(local, _NetGame.buffer + NETMSG_PROFILE_HEADER);
    }
    // The header goes into the space kept free in front of the packed record. Its size word lets
    // TakeProfile compare what was packed with what arrived.
    Game_WriteNetMessage(T_NET_GAME_MESSAGE{{NETMSG_PROFILE, asked, size, 0, 0}}, _NetGame.buffer);
    SendNetworkMessageTo(_NetGame.buffer, NETMSG_PROFILE_HEADER + size, sender);
}

// The answer fills NetPlayer: read into a list of its own by the bounded reader, the read
// player then takes the place of the one made for it.
void TakeProfile(const uint8_t *data, uint32_t size, const T_NET_GAME_MESSAGE &m, uint32_t sender)
{
    T_PLAYER *waiting = NetPlayer.load();
    // Only the player being asked at this moment may answer, and only once: asked goes back to 0
    // when a profile is taken, so a repeat is dropped here.
    if (sender == 0 || _NetGame.asked != sender || waiting == nullptr || waiting->fixed.NetworkId != sender) {
        Drop(sender, "a profile not asked for", m.words[1]);
        return;
    }
    // Added in 64 bits, so that a size word near the top of 32 bits cannot wrap round to a small
    // sum that happens to match.
    if (m.words[1] != sender || uint64_t(m.words[2]) + NETMSG_PROFILE_HEADER != size) {
        Drop(sender, "a profile of the wrong size", size);
        return;
    }
    t_List answer;
    InitList(&answer, "Network answer", Game_FreePlayerNode, 0);
    GameSemaphoreHold hold(&_GameBase.profiles);
    T_PLAYER *read = nullptr;
    if (Game_RestorePlayerFromConfig(&answer, data + NETMSG_PROFILE_HEADER, m.words[2], false, &read) == nullptr ||
        read == nullptr) {
        EmptyList(&answer, 0);
        Drop(sender, "a damaged profile", m.words[2]);
        return;
    }
    // The new player is linked in beside the waiting one while that node is still there to give
    // the place; only then may the waiting one be deleted.
    SubNode(&read->node);
    InsertNode(&read->node, &waiting->node);
    // The host's numbers may come in before the host's own profile: one given to the waiting
    // player stays.
    read->GridSlot = waiting->GridSlot;
    Game_DeletePlayer(waiting);
    read->fixed.NetworkId = sender;
    read->Car = nullptr;
    // The peer's gear changes do not travel in its car states: its car shifts here by itself.
    read->CarConfig.automaticgearbox = 1;
    read->CarConfig.automaticclutch = 1;
    // Has to be set before the count goes up, since the count lets the game thread go on to the
    // next player.
    NetPlayer = read;
    _NetGame.asked = 0;
    NetPlayersReceived++;
}

void TakeStartNumber(const T_NET_GAME_MESSAGE &m, uint32_t sender)
{
    // The message has a 32-bit word for it but the grid slot is a byte; without this check 256
    // would be stored as 0.
    if (m.words[2] > 255) {
        Drop(sender, "a start number out of range", m.words[2]);
        return;
    }
    const uint8_t number = uint8_t(m.words[2]);
    // The own number goes to the local setting and the active player and takes no place in the
    // table.
    if (NetIsIDLocal(m.words[1])) {
        _GameBase.localstartnumber = number;
        if (T_PLAYER *local = Game_GetActivePlayer()) {
            local->GridSlot = number;
        }
        return;
    }
    GameSemaphoreHold hold(&_GameBase.profiles);
    uint32_t i = 0;
    // For a new id the search stops at numbered, the first free place: with two entries it lands
    // on index 2 and the count becomes 3. A known id is overwritten where it is. The number stays
    // in the table because its player may not exist yet; NewNetworkPlayer picks it up later.
    while (i < _NetGame.numbered && _NetGame.numbers[i].id != m.words[1]) {
        i++;
    }
    if (i == NET_MAX_PLAYERS) {
        Drop(sender, "a start number past the players a session has", m.words[1]);
        return;
    }
    _NetGame.numbers[i] = {m.words[1], number};
    _NetGame.numbered = std::max(_NetGame.numbered, i + 1);
    if (T_PLAYER *player = FindNetworkPlayer(m.words[1])) {
        player->GridSlot = number;
    }
}

void TakeCarState(const uint8_t *data, uint32_t size, const T_NET_GAME_MESSAGE &m, uint32_t sender)
{
    // The player named in the message must be the one who sent it, so nobody can move another
    // player's car.
    if (size != NETMSG_CAR_STATE_SIZE || m.words[2] != sender || sender == 0) {
        Drop(sender, "a car state of another player or of the wrong size", m.words[2]);
        return;
    }
    T_CAR_MOTION motion{};
    if (!Game_ReadCarMotion(data, &motion)) {
        Drop(sender, "a car state out of a car's range", m.words[2]);
        return;
    }
    Shared &s = Net();
    std::lock_guard<std::mutex> guard(s.lock);
    bool racing = false;
    // The list comes from Game_SetNetworkRacers and is renewed at each delivery; a sender missing
    // from it has no car here to apply a state to.
    for (uint32_t id : s.racing) {
        racing = racing || id == sender;
    }
    if (!racing) {
        _NetGame.dropped++;   // before the race or after it: said nowhere, it is normal
        return;
    }
    Shared::Box *box = nullptr;
    // The sender's own box is looked for through the whole array before a free one is tried. In a
    // single pass a free box further ahead would give the sender a second one.
    for (Shared::Box &b : s.boxes) {
        box = box == nullptr && b.id == sender ? &b : box;
    }
    for (Shared::Box &b : s.boxes) {
        box = box == nullptr && b.id == 0 ? &b : box;
    }
    if (box == nullptr) {
        return;
    }
    // Unreliable states may come out of order: an older one than the last is worth nothing.
    if (box->id == sender && int32_t(motion.sequence - box->motion.sequence) <= 0) {
        // The signed difference holds across a wrap: 3 after 0xFFFFFFFE counts as 5 newer. A
        // difference of 0 is a repeat and is dropped as well.
        _NetGame.dropped++;
        return;
    }
    box->id = sender;
    Game_ReadCarState(data + NETMSG_CAR_STATE_AT, &box->record);
    box->motion = motion;
    // A state not yet delivered is simply written over, as only the latest one matters to the car.
    box->fresh = 1;
    _NetGame.states++;
    _NetGame.newest = std::max(_NetGame.newest.load(), motion.sequence);
}

// With the ids back at 0, the first state of a sender in the next session is taken whatever its
// sequence number is; a leftover one could make it look old.
void ClearCarStates()
{
    Shared &s = Net();
    std::lock_guard<std::mutex> guard(s.lock);
    for (Shared::Box &b : s.boxes) {
        b = Shared::Box{};
    }
    for (uint32_t &id : s.racing) {
        id = 0;
    }
    s.delivered = 0;
}

void NetworkCarsTick(T_Hook *)
{
    Game_DeliverNetworkCarStates();
    Game_SendComputerDrivenStates();
}

// The search by name keeps a second setup from adding the hook twice. Leaving a session does not
// take it out: with NetStage at 0 both calls of the tick return at once.
void InstallCarHook()
{
    T_GAME_TASK *task = _GameBase.pretask;
    if (task != nullptr && task->hooks.head != nullptr && FindNode(task->hooks.head, kCarHookName) == nullptr) {
        Game_NewPreGameHook(kCarHookName, NetworkCarsTick, 0);
    }
}

}  // namespace

// ---- the game messages --------------------------------------------------------------------

void Game_WriteNetMessage(const T_NET_GAME_MESSAGE &message, uint8_t *out)
{
    for (uint32_t i = 0; i < 5; i++) {
        PutLe32(out + 4 * i, message.words[i]);
    }
}

// A longer message passes, because profiles and car states carry this header in front of their
// data. Whoever expects the bare header has to compare the size itself.
bool Game_ReadNetMessage(const uint8_t *bytes, uint32_t size, T_NET_GAME_MESSAGE *message)
{
    if (bytes == nullptr || size < NETMSG_SIZE) {
        return false;
    }
    for (uint32_t i = 0; i < 5; i++) {
        message->words[i] = Le32(bytes + 4 * i);
    }
    return true;
}

// ---- setting up and leaving ------------------------------------------------------------------

bool Game_SetupNetworkGame(uint16_t players)
{
    if (_NetBase.sessionflag == 0 || _NetBase.playerlock == nullptr) {
        myprintf(1, "Game_SetupNetworkGame: no network session");
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(Net().lock);
        // Set up once only; leaving a session empties the list but keeps it ready for the next
        // one.
        if (NetWorkPlayers.head == nullptr) {
            InitList(&NetWorkPlayers, "NetWorkPlayers", nullptr, 0);
        }
    }
    ClearCarStates();
    // The counters are reset before the hook goes in, since from then on messages may raise them.
    NetPlayersReceived = 0;
    NetPlayersReady = 0;
    NetPlayer = nullptr;
    _NetGame.asked = 0;
    _NetGame.hostid = _NetBase.hostflag != 0 ? GetLocalNetID() : GetHostNetID();
    _NetGame.readytarget = 0;
    _NetGame.rounds = 0;
    _NetGame.hostreadies = 0;
    _NetGame.seeded = 0;
    _NetGame.numbered = 0;
    _NetGame.dropped = 0;
    _NetGame.timedout = 0;
    _NetGame.states = 0;
    _NetGame.newest = 0;
    if (_NetGame.buffer == nullptr) {
        _NetGame.buffer = static_cast<uint8_t *>(AllocMemC(kBufferStart));
        _NetGame.buffersize = _NetGame.buffer != nullptr ? kBufferStart : 0;
    }
    // The hook first, so that no player made from now on is missed; then those made before.
    NetStage = 1;
    // NetStage is already 1 here, because Game_ReceiveNetMessage drops what comes in while it is
    // 0.
    SetNetMessageHook(Game_NetMessageHook);
    uint32_t count = 0;
    // The layer's player lock is taken first and Net().lock inside it. Code that needs both should
    // keep this order, or two threads could each hold one and wait for the other.
    StartCriticalSection(_NetBase.playerlock);
    {
        std::lock_guard<std::mutex> guard(Net().lock);
        for (T_NET_PLAYER *record : _NetBase.players) {
            AddSessionPlayer(record);
        }
        count = CountListEntries(&NetWorkPlayers);
    }
    ExitCriticalSection(_NetBase.playerlock);
    // 0 from the caller means as many players as the session has now. The number includes the
    // local player; the exchange takes one off to get the others.
    _GameBase.networkgame = players != 0 ? players : uint16_t(count);
    _GameCarBase.networkgame = 1;
    InstallCarHook();
    return true;
}

// Returns at once when NetStage is already 0, so a second call does no harm. The players in
// _GameBase.networkplayers are left alone; GiveUp and Game_RemoveNetwork free them afterwards.
void Game_LeaveNetworkSession()
{
    if (NetStage == 0) {
        return;
    }
    if (_NetBase.sessionflag != 0) {
        TerminateNetworkSession();
    }
    NetStage = 0;
    _GameBase.networkgame = 0;
    _GameCarBase.networkgame = 0;
    NetPlayersReady = 0;
    NetPlayersReceived = 0;
    _NetGame.seeded = 0;
    _NetGame.numbered = 0;
    _NetGame.readytarget = 0;
    _NetGame.rounds = 0;
    _NetGame.hostreadies = 0;
    SetNetMessageHook(nullptr);
    {
        std::lock_guard<std::mutex> guard(Net().lock);
        if (NetWorkPlayers.head != nullptr) {
            while (!IsListEmpty(&NetWorkPlayers)) {
                t_Node *n = NetWorkPlayers.head;
                SubNode(n);
                FreeMem(n, sizeof(T_NETWORK_PLAYER_NODE));
            }
        }
    }
    ClearCarStates();
    FreeMemSafe(_NetGame.buffer);
    // The next setup tests for null to decide whether to allocate a new buffer.
    _NetGame.buffer = nullptr;
    _NetGame.buffersize = 0;
}

// The session is left before its players are freed, so that no further profile or start number is
// taken in for a player that is going away.
int32_t Game_RemoveNetwork()
{
    Game_LeaveNetworkSession();
    FreeNetworkPlayers();
    if (_GameBase.account != nullptr) {
        delete _GameBase.account;
        _GameBase.account = nullptr;
    }
    return 0;
}

// ---- the exchange and the ready handshake ---------------------------------------------------

void Game_UpdateNetworkPlayers()
{
    if (NetStage == 0) {
        myprintf(1, "Game_UpdateNetworkPlayers: no network game is set up");
        _GameBase.networkgame = 0;
        return;
    }
    // 1.
    Game_DisplayAlert(kUpdating);
    // 2. The ready count runs on across rounds: a fast peer's ready of the next round may come
    // before this one starts.
    NetPlayersReceived = 0;
    if (T_PLAYER *local = Game_GetActivePlayer()) {
        local->fixed.NetworkId = GetLocalNetID();
    }
    FreeNetworkPlayers();
    // 3. The count is taken before the request goes, so a quick answer is not missed.
    uint32_t ids[NET_MAX_PLAYERS];
    const uint32_t remote = RemoteIds(ids);
    for (uint32_t i = 0; i < remote; i++) {
        T_PLAYER *player = NewNetworkPlayer(ids[i]);
        if (player == nullptr) {
            GiveUp();
            return;
        }
        const uint32_t before = NetPlayersReceived;
        // Both are set before the request is sent, as TakeProfile drops an answer when either is
        // missing.
        _NetGame.asked = ids[i];
        NetPlayer = player;
        // Sent to everyone, but in Answer only the machine where this id is local replies.
        SendTo(NET_ALL_PLAYERS, NETMSG_REQUEST, 0, ids[i]);
        if (!WaitFor([&] { return NetPlayersReceived != before; })) {
            GiveUp();
            return;
        }
    }
    // 4.
    const uint32_t others = _GameBase.networkgame > 0 ? _GameBase.networkgame - 1u : 0u;
    // The game may have been set up for more players than the loop above found. With networkgame
    // at 4 three profiles are needed, and with fewer the wait runs out.
    if (!WaitFor([&] { return NetPlayersReceived >= others; })) {
        GiveUp();
        return;
    }
    NetPlayer = nullptr;
    // 5.
    if (_NetBase.hostflag != 0) {
        // Done only now that all profiles are in, since the numbers are dealt out over the
        // finished list of network players.
        SendNumbersAndSeed();
    }
    // 6. The host's seed comes before its ready (one ordered channel).
    if (!ReadyRound()) {
        GiveUp();
        return;
    }
    // The seed is taken once; one of the next round may come before that round begins.
    if (_NetBase.hostflag == 0 && _NetGame.seeded.exchange(0) != 0) {
        // Cut to 16 bits just as the host does with its own, so that both sides start from the
        // same seed.
        Game_SetSeed(uint16_t(_NetGame.seed.load()));
    }
}

// Raises the target by one ready per player and counts the own ready here. With four players the
// target is 4 after the first round and 8 after the second; each round one ready is the own and
// three come in as messages.
void SendNetworkPlayerReady()
{
    if (NetStage == 0) {
        return;
    }
    _NetGame.readytarget += _GameBase.networkgame;
    _NetGame.rounds++;
    NetPlayersReady++;
    SendTo(NET_ALL_PLAYERS, NETMSG_READY, 0, 0);
}

bool WaitForNetWorkPlayers()
{
    if (NetStage == 0) {
        return false;
    }
    // A count alone can be made of a fast peer's next round: the host's own ready must be in
    // too, and with it what the host sent before it on the one ordered channel (numbers, seed).
    if (!WaitFor([] {
            // The host is let off the second test: its own id does not count as fromhost, so its
            // hostreadies stays at 0 and it would wait for itself.
            return NetPlayersReady >= _NetGame.readytarget &&
                   (_NetBase.hostflag != 0 || _NetGame.hostreadies >= _NetGame.rounds);
        })) {
        GiveUp();
        return false;
    }
    return true;
}

// ---- the receive hook ----------------------------------------------------------------------

int32_t Game_NetMessageHook(void *, uint32_t event, void *data)
{
    switch (event) {
    case NETHOOK_CREATE_PLAYER: {
        // AddSessionPlayer and RemoveSessionPlayer do not lock for themselves, so the hook does it
        // around them.
        std::lock_guard<std::mutex> guard(Net().lock);
        AddSessionPlayer(static_cast<T_NET_PLAYER *>(data));
        break;
    }
    case NETHOOK_DESTROY_PLAYER: {
        std::lock_guard<std::mutex> guard(Net().lock);
        if (data != nullptr) {
            RemoveSessionPlayer(static_cast<T_NET_PLAYER *>(data)->id);
        }
        break;
    }
    case NETHOOK_RECEIVE: {
        const auto *r = static_cast<T_NET_RECEIVE_DATA *>(data);
        if (r != nullptr) {
            Game_ReceiveNetMessage(r->data, r->size, r->sender);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

// Car states and profiles are sorted out first because they are longer than the header and check
// their own size. What remains must be exactly the header, and start numbers and seeds count only
// when the host sent them.
void Game_ReceiveNetMessage(const uint8_t *data, uint32_t size, uint32_t sender)
{
    T_NET_GAME_MESSAGE m{};
    if (NetStage == 0) {
        Drop(sender, "no network game", size);
        return;
    }
    if (!Game_ReadNetMessage(data, size, &m)) {
        Drop(sender, "a message of the wrong size", size);
        return;
    }
    const uint32_t type = m.words[0];
    if (type == NETMSG_CAR_STATE) {
        TakeCarState(data, size, m, sender);
        return;
    }
    if (type == NETMSG_PROFILE) {
        TakeProfile(data, size, m, sender);
        return;
    }
    if (size != NETMSG_SIZE) {
        Drop(sender, "a message of the wrong size", size);
        return;
    }
    // False for each sender on the host itself, whose hostid is its own id, and false for sender 0
    // even while no host id is known.
    const bool fromhost = sender != 0 && sender == _NetGame.hostid && !NetIsIDLocal(sender);
    switch (type) {
    case NETMSG_REQUEST:
        Answer(m.words[2], sender);
        break;
    case NETMSG_READY:
        // A ready from the host is counted twice over, apart and with the rest, as the wait tests
        // both counts.
        _NetGame.hostreadies += fromhost ? 1u : 0u;
        NetPlayersReady++;
        break;
    case NETMSG_START_NUMBER:
        if (!fromhost) {
            Drop(sender, "a start number not from the host", m.words[1]);
            break;
        }
        TakeStartNumber(m, sender);
        break;
    case NETMSG_SEED:
        if (!fromhost) {
            Drop(sender, "a seed not from the host", m.words[2]);
            break;
        }
        // The value goes in before the flag, so that a reader who sees the flag set also finds the
        // seed.
        _NetGame.seed = m.words[2];
        _NetGame.seeded = 1;
        break;
    default:
        Drop(sender, "an unknown type", type);
        break;
    }
}

// ---- the car states ------------------------------------------------------------------------

void Game_ReadCarState(const uint8_t *state, T_CONTROL_RECORD *record)
{
    record->buttons = Le32(state);
    record->accelerator = state[4];
    record->brake = state[5];
    record->pitchup = state[6];
    record->pitchdown = state[7];
    // The one signed field: 0xFF is read as -1 here, while in the pedal bytes beside it the same
    // value is 255.
    record->steering = int8_t(state[8]);
    record->clutch = state[9];
}

void Game_DeliverNetworkCarStates()
{
    if (NetStage == 0) {
        return;
    }
    Shared &s = Net();
    uint32_t racing[NET_MAX_PLAYERS] = {};
    uint32_t n = 0;
    // Held over the whole loop, so that the hook cannot replace a record or its motion halfway
    // through a delivery.
    std::lock_guard<std::mutex> guard(s.lock);
    for (T_GAME_RACER &racer : _InGameBase.racers) {
        cCar *car = racer.car;
        if (car == nullptr || racer.player == nullptr || car->input.entity != GAME_DRIVER_NETWORK || n >= NET_MAX_PLAYERS) {
            continue;
        }
        const uint32_t id = racer.player->fixed.NetworkId;
        // Noted whether or not a fresh state is there, since this list decides whose states
        // TakeCarState accepts next.
        racing[n++] = id;
        for (Shared::Box &b : s.boxes) {
            if (b.id == id && b.fresh != 0) {
                car->input.PostNetworkRecord(car, b.record);
                Game_CorrectNetworkCar(car, b.motion);
                b.fresh = 0;
                s.delivered++;
            }
        }
    }
    // Replaces the whole list, so a racer that is gone stops being accepted; the unused places are
    // 0.
    std::memcpy(s.racing, racing, sizeof(racing));
}

void Game_SendComputerDrivenStates()
{
    if (NetStage == 0 || _GameBase.networkrace == 0 || !Game_RaceRuns()) {
        return;
    }
    for (T_GAME_RACER &racer : _InGameBase.racers) {
        cCar *car = racer.car;
        if (car == nullptr || racer.player == nullptr || car->input.entity != GAME_DRIVER_LOCAL) {
            continue;
        }
        // The controller's types send from the car's own event unless the computer drives.
        const uint32_t type = car->input.controltype;
        const bool computer = _GameCarBase.takeover > 1 || car->IsFinished() ||
                              (_GameCarBase.gamemode <= 3 && car->racestate.laps == 0);
        // Under control types 1 to 3 a car with a person at the wheel has its state sent
        // elsewhere, and a second one from here would double it. A finished car, for example,
        // counts as driven by the computer and is sent from here.
        if (type >= 1 && type <= 3 && !computer) {
            continue;
        }
        uint8_t message[NETMSG_CAR_STATE_SIZE];
        // A size of 0 means no message could be built, for instance for a car without a body; the
        // car is then passed over for this tick.
        if (const uint32_t size = Game_BuildCarStateMessage(car, racer.player, message)) {
            // A lost state is not sent again; the next one takes its place, and the sequence
            // number lets the receiver drop latecomers.
            SendNetworkMessage(message, size, NETSEND_UNRELIABLE);
        }
    }
}

// Has to be called before the first delivery for early states to be kept, as an empty list refuses
// them all. Places past count are set to 0, so nothing of an earlier race stays.
void Game_SetNetworkRacers(const uint32_t *ids, uint32_t count)
{
    Shared &s = Net();
    std::lock_guard<std::mutex> guard(s.lock);
    for (uint32_t i = 0; i < NET_MAX_PLAYERS; i++) {
        s.racing[i] = i < count ? ids[i] : 0;
    }
}

// Looks without taking: the box stays fresh, so the delivery still hands the state to the car.
// motion may be null, record may not.
bool Game_PeekNetworkCarState(uint32_t id, T_CONTROL_RECORD *record, T_CAR_MOTION *motion)
{
    Shared &s = Net();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const Shared::Box &b : s.boxes) {
        // Free boxes carry id 0, so a question for 0 must not match one of them.
        if (b.id == id && b.id != 0 && b.fresh != 0) {
            *record = b.record;
            if (motion != nullptr) {
                *motion = b.motion;
            }
            return true;
        }
    }
    return false;
}

uint32_t Game_NetworkCarStatesDelivered()
{
    // The delivery raises this number under the same lock.
    std::lock_guard<std::mutex> guard(Net().lock);
    return Net().delivered;
}
