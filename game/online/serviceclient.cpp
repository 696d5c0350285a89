// The online service client: the request grammar, the reply reading and one operation per
// command over the secure client.
#include "game/online/serviceclient.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "game/gamebase.h"
#include "game/online/frontend.h"
#include "game/online/token.h"
#include "game/players/players.h"
#include "game/players/profile.h"
#include "game/records/records.h"

namespace {

// Turns each online operation into a line of text fields, sends it through the secure client and
// applies the reply to the players and records. Setup comes first, since it supplies the user, the
// token and the directory's address; Login then asks the directory for the service's address and
// connects there. Replies come as a status, as text fields in the receive buffer or as a payload
// in a buffer of its own. The operations share that receive buffer and the server address, so a
// reply is read before the next command is sent.
constexpr int32_t kResultCodes[ONLINE_RESULT_CODES][2] = {
    {357, -64}, {358, -62}, {359, -63}, {360, -60}, {361, -61}, {362, -58}, {363, -59}, {364, -57},
    {365, -56}, {366, 5},   {367, -55}, {368, -54}, {369, -52}, {370, -51}, {371, -50}, {372, -49},
    {373, -47}, {374, -53}, {375, -48}, {376, 2},   {377, 3},   {378, 4},   {379, 1},   {380, 6},
};

constexpr const char *kTokenFile = "Enc_Pass.txt";
constexpr int32_t kMaxPort = 65535;

// A missing text becomes an empty one, which BuildServiceRequest still sends as a field; a null
// pointer would be left out and the later fields would move up.
const char *Text(const STRING &s)
{
    return s.text != nullptr ? s.text : "";
}

std::string Decimal(int64_t value)
{
    return std::to_string(value);
}

// The level's place in the active category's "Game Worlds", or -1.
int32_t LevelSlot(const char *level)
{
    // An index beyond the rank array also gives -1, so a result of 0 or more can index LevelRanks
    // and levelrankings directly.
    const int32_t index = Game_GetLevelIndex(level);
    return index >= 0 && uint32_t(index) < PLAYER_LEVEL_RANKS ? index : -1;
}

// Every level's two lists, put aside and given back when a download is refused.
class RecordsAside {
public:
    // Works in two passes: the entries are transferred once the vector has its final size and its
    // elements no longer move. The counts are zeroed along with the lists, so that a restore
    // starts from empty ones.
    RecordsAside()
    {
        t_List &levels = _GameBase.levelrecords;
        if (levels.head == nullptr) {
            return;
        }
        for (t_Node *n = levels.head; n->succ != nullptr; n = n->succ) {
            auto *level = reinterpret_cast<T_LEVEL_RECORDS *>(n);
            Kept kept{level, {}, {}, level->timecount, level->scorecount};
            InitList(&kept.times, level->times.node.name, level->times.freefunc, 0);
            InitList(&kept.scores, level->scores.node.name, level->scores.freefunc, 0);
            kept_.push_back(kept);
        }
        for (Kept &k : kept_) {
            TransferList(&k.level->times, &k.times);
            TransferList(&k.level->scores, &k.scores);
            k.level->timecount = k.level->scorecount = 0;
        }
    }
    // Entries that the refused restore left behind are freed before the old ones return with their
    // counts. Clearing kept_ leaves the destructor nothing to free.
    void GiveBack()
    {
        for (Kept &k : kept_) {
            EmptyList(&k.level->times, sizeof(T_RECORD_ENTRY));
            EmptyList(&k.level->scores, sizeof(T_RECORD_ENTRY));
            TransferList(&k.times, &k.level->times);
            TransferList(&k.scores, &k.level->scores);
            k.level->timecount = k.timecount;
            k.level->scorecount = k.scorecount;
        }
        kept_.clear();
    }
    // Without GiveBack the old entries are still here and are freed, which is how a successful
    // download replaces them.
    ~RecordsAside()
    {
        for (Kept &k : kept_) {
            EmptyList(&k.times, sizeof(T_RECORD_ENTRY));
            EmptyList(&k.scores, sizeof(T_RECORD_ENTRY));
        }
    }

private:
    struct Kept {
        T_LEVEL_RECORDS *level;
        t_List times, scores;
        uint32_t timecount, scorecount;
    };
    std::vector<Kept> kept_;
};

}  // namespace

// ---- result codes ----------------------------------------------------------------------------

uint32_t GetOnlineResultTextId(int32_t code)
{
    // The table holds the text id first and the code second: -50 gives 371, 1 gives 379. A code
    // that is not listed gives 0.
    for (const auto &pair : kResultCodes) {
        if (pair[1] == code) {
            return uint32_t(pair[0]);
        }
    }
    return 0;
}

// ---- requests --------------------------------------------------------------------------------

bool IsSafeServiceField(const char *field)
{
    // The bar separates fields, and SendWithPayload puts a '>' between the request and its
    // payload, so a field may not contain the one or begin with the other. A null field passes
    // because it is left out of the request.
    return field == nullptr || (field[0] != '>' && std::strpbrk(field, "|\r\n") == nullptr);
}

// All fields are checked before anything is written, so a refusal leaves out empty. The fields
// "P1", null and "k" after DELETE_PROFILE give "DELETE_PROFILE|P1|k|", while an empty text in
// place of the null gives "DELETE_PROFILE|P1||k|".
bool BuildServiceRequest(std::string &out, const char *command, const char *field1, const char *field2,
                         const char *field3, const char *field4)
{
    out.clear();
    const char *const fields[] = {field1, field2, field3, field4};
    for (const char *field : fields) {
        if (!IsSafeServiceField(field)) {
            myprintf(1, "BuildServiceRequest: A field of %s that could reshape the request is refused", command);
            return false;
        }
    }
    out = command;
    out += '|';
    for (const char *field : fields) {
        if (field != nullptr) {
            out += field;
            out += '|';
        }
    }
    return true;
}

// ---- replies ---------------------------------------------------------------------------------

int32_t ReadServiceStatus(const uint8_t *reply, uint32_t length)
{
    // The first byte is read as signed: 0xCE gives -50. An empty reply counts as not received.
    return length == 0 || reply == nullptr ? ONLINE_NOT_RECEIVED : int32_t(int8_t(reply[0]));
}

std::string ReadServiceText(const uint8_t *reply, uint32_t length)
{
    if (reply == nullptr) {
        return {};
    }
    const auto *text = reinterpret_cast<const char *>(reply);
    // Ends at the first zero or at length, whichever comes first, so the reply needs no zero of
    // its own.
    return std::string(text, strnlen(text, length));
}

// A field counts only when a bar closes it. "12|40|" gives "12", then "40", then 0 with an empty
// field; text after the last bar stays in rest.
uint32_t SplitServiceField(std::string &field, std::string &rest)
{
    const size_t bar = rest.find('|');
    if (bar == std::string::npos) {
        field.clear();
        return 0;
    }
    field.assign(rest, 0, bar);
    rest.erase(0, bar + 1);
    return 1;
}

// Skips white space, takes one sign and stops at the first character that is not a digit: " -12x"
// gives -12, and a field without digits gives 0.
int32_t ReadServiceNumber(const std::string &field)
{
    size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r'))) {
        at++;
    }
    bool negative = false;
    if (at < field.size() && (field[at] == '-' || field[at] == '+')) {
        negative = field[at] == '-';
        at++;
    }
    int64_t value = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; at++) {
        value = value * 10 + (field[at] - '0');
        // The limit lies one above INT32_MAX so that -2147483648 can still be read; a positive
        // value is cut back at the return. From this limit one more digit still fits in 64 bits.
        if (value > int64_t(INT32_MAX) + 1) {
            value = int64_t(INT32_MAX) + 1;   // saturates: a long run of digits stays bounded
        }
    }
    value = negative ? -value : value;
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// Returns how many fields were read and leaves the other values as they were: "12|" sets the first
// and returns 1. The ranking code relies on this to keep its old numbers.
uint32_t ReadServiceNumbers(const std::string &text, int32_t *first, int32_t *second)
{
    std::string rest = text;
    std::string field;
    uint32_t read = 0;
    for (int32_t *value : {first, second}) {
        if (!SplitServiceField(field, rest)) {
            break;
        }
        // A null pointer skips the field but still counts it.
        if (value != nullptr) {
            *value = ReadServiceNumber(field);
        }
        read++;
    }
    return read;
}

// ---- the client ----------------------------------------------------------------------------

cServiceClient::cServiceClient()
    : loggedin(0), lastresult(0), options(0), user{}, token{}, version{}, accountfolder{}, directoryaddress{},
      directoryport(ONLINE_DEFAULT_PORT)
{
    // Login sends this version unless Setup finds a program version to put in its place.
    AllocString("0.0", &version);
}

cServiceClient::~cServiceClient()
{
    FreeString(&user);
    WipeString(&token);
    FreeString(&version);
    FreeString(&accountfolder);
    FreeString(&directoryaddress);
}

// The order matters: LoadPassword needs the user and the folder, and DownloadServerList copies the
// address and port, so their defaults must be set before it. Neither a missing password nor the
// server list changes the result, which is true.
bool cServiceClient::Setup(const char *certfolder, const char *username, const char *folder)
{
    AllocString(username != nullptr ? username : "", &user);
    AllocString(folder != nullptr ? folder : "", &accountfolder);
    AllocString(certfolder != nullptr ? certfolder : "", &ssl.certfolder);
    AllocString(_OnlineSettings.defaultaddress, &ssl.servers.address);
    ssl.servers.port = ONLINE_DEFAULT_PORT;
    if (const uint32_t v = _ExecBase.version) {
        char text[32];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        AllocString(text, &version);
    }
    if (LoadPassword() == 1) {
        // Bit 1 records that a stored token was loaded.
        options |= 1;
    }
    DownloadServerList();
    return true;
}

int32_t cServiceClient::LoadPassword()
{
    char plain[ONLINE_TOKEN_MAX + 1];
    // Folder and file name are joined as they are, so the folder must end with its separator.
    const std::string path = std::string(Text(accountfolder)) + kTokenFile;
    const uint32_t length = Game_UnsealOnlineToken(path.c_str(), Text(user), plain, sizeof plain);
    // When nothing could be unsealed, the token in memory stays as it was.
    if (length == 0) {
        return 0;
    }
    WipeString(&token);
    AllocString(plain, &token);
    // The token now has its own copy; this one must not stay behind on the stack.
    OPENSSL_cleanse(plain, sizeof plain);
    return 1;
}

// The file is written first, and the token in memory changes only when that worked, so the two
// stay in step. The text must not be the token's own, which is wiped before the copy is made.
bool cServiceClient::StorePassword(const char *text)
{
    const std::string path = std::string(Text(accountfolder)) + kTokenFile;
    if (!Game_SealOnlineToken(path.c_str(), Text(user), text)) {
        return false;
    }
    WipeString(&token);
    AllocString(text, &token);
    return true;
}

void cServiceClient::DownloadServerList()
{
    ssl.servers.Download(_OnlineSettings.updatehost, "servers.ini");
    // Kept apart from ssl.servers, whose address GetServiceAddress overwrites with the service's;
    // each new lookup starts from this copy.
    AllocString(Text(ssl.servers.address), &directoryaddress);
    directoryport = ssl.servers.port;
}

bool cServiceClient::Ready()
{
    return ssl.SetupContext(Text(user), Text(token), Text(accountfolder)) == 1;
}

int32_t cServiceClient::Send(const std::string &request)
{
    return ssl.SendCommand(request.data(), uint32_t(request.size()));
}

// The '>' ends the text part, and the payload follows it as raw bytes.
int32_t cServiceClient::SendWithPayload(const std::string &request, const void *payload, uint32_t size)
{
    const std::string text = request + '>';
    return ssl.SendCommandWithBlob(text.data(), uint32_t(text.size()), payload, size);
}

// With a positive result, the payload's size, the caller owns the buffer and frees it with
// ONLINE_PAYLOAD_SIZE, the size allocated and not the size received. Otherwise the pointer is null
// and there is nothing to free. The result also stays in lastresult, for callers that return a
// pointer or a bool.
int32_t cServiceClient::SendForBlob(const std::string &request, uint8_t **payload)
{
    *payload = static_cast<uint8_t *>(AllocMem(ONLINE_PAYLOAD_SIZE));
    if (*payload == nullptr) {
        lastresult = ONLINE_NOT_RECEIVED;
        return lastresult;
    }
    lastresult = ssl.SendCommandForBlob(request.data(), uint32_t(request.size()), *payload, ONLINE_PAYLOAD_SIZE);
    if (lastresult <= 0) {
        FreeMemSafe(*payload);
        *payload = nullptr;
    }
    return lastresult;
}

int32_t cServiceClient::GetServiceAddress()
{
    // An earlier lookup may have left the service's address here, so the directory's is put back
    // before it is asked.
    AllocString(Text(directoryaddress), &ssl.servers.address);
    ssl.servers.port = directoryport;
    if (!Ready()) {
        return ONLINE_NO_CONNECTION;
    }
    const int32_t status = Send("GET_ADDRESS|GAME|");
    if (status <= 0) {
        return status;
    }
    // The reply holds the address and then the port, each closed by a bar. The text is copied out
    // of the receive buffer before the address is changed.
    std::string rest = ReadServiceText(ssl.receive, ssl.replylength);
    std::string field;
    if (SplitServiceField(field, rest)) {
        AllocString(field.c_str(), &ssl.servers.address);
        if (SplitServiceField(field, rest)) {
            const int32_t port = ReadServiceNumber(field);
            // A port outside 1 to 65535, such as 70000, is ignored and the directory's port stays.
            if (port >= 1 && port <= kMaxPort) {
                ssl.servers.port = uint32_t(port);
            }
        }
    }
    return status;
}

// Once logged in, it returns ONLINE_ALREADY_IN without a request. Otherwise the secure context
// must be ready before the lookup and CONNECT can be sent.
int32_t cServiceClient::Login()
{
    if (loggedin) {
        return ONLINE_ALREADY_IN;
    }
    Game_SetOnlineStatus(TEXT_ONLINE_CONNECTING);
    if (!Ready()) {
        return ONLINE_NO_CONNECTION;
    }
    // The result is not needed: when the lookup fails, ssl.servers still names the directory, and
    // CONNECT goes there.
    GetServiceAddress();
    std::string request;
    if (!BuildServiceRequest(request, "CONNECT", Text(user), Text(version), Text(token))) {
        return ONLINE_NOT_SENT;
    }
    const int32_t status = Send(request);
    // The request contains the token, so its text is wiped as soon as it has been sent.
    OPENSSL_cleanse(request.data(), request.size());
    // A service that reports the user as already in counts as a login too, so later operations can
    // use that session.
    if (status == ONLINE_LOGGED_IN || status == ONLINE_ALREADY_IN) {
        loggedin = 1;
    }
    return status;
}

// The flag falls only when the service confirms, so after a failed request the client still counts
// as logged in and Logout can be called again.
int32_t cServiceClient::Logout()
{
    // The request needs a context even to leave, so one is set up if none is there.
    if (ssl.context == nullptr && !Ready()) {
        return ONLINE_NO_CONNECTION;
    }
    if (!loggedin) {
        return ONLINE_LOGGED_OUT;
    }
    std::string request;
    if (!BuildServiceRequest(request, "DISCONNECT", Text(user), Text(token))) {
        return ONLINE_NOT_SENT;
    }
    const int32_t status = Send(request);
    OPENSSL_cleanse(request.data(), request.size());
    if (status == ONLINE_LOGGED_OUT) {
        loggedin = 0;
    }
    return status;
}

// The profile's name comes from the player; name and key are the user's and follow it in the
// request.
int32_t cServiceClient::DeleteProfile(T_PLAYER *player, const char *name, const char *key)
{
    std::string request;
    if (player == nullptr || !BuildServiceRequest(request, "DELETE_PROFILE", Text(player->Name), name, key)) {
        return ONLINE_NOT_SENT;
    }
    return Send(request);
}

int32_t cServiceClient::RenameProfile(const char *oldname, const char *newname, const char *name, const char *key)
{
    std::string request;
    if (!BuildServiceRequest(request, "RENAME_PROFILE", oldname, newname, name, key)) {
        return ONLINE_NOT_SENT;
    }
    return Send(request);
}

// Takes a record that is already packed, so the race-end task can send its snapshot without
// reading the player. A null name is refused here because the request would otherwise go out with
// one field fewer.
int32_t cServiceClient::UploadProfileRecord(const char *name, const void *record, uint32_t size, const char *username,
                                            const char *key)
{
    std::string request;
    if (name == nullptr || !BuildServiceRequest(request, "UPLOAD_PROFILE", name, username, key)) {
        return ONLINE_NOT_SENT;
    }
    return SendWithPayload(request, record, size);
}

int32_t cServiceClient::UploadRecordsBlob(const char *name, const void *blob, uint32_t size, const char *username,
                                          const char *key)
{
    std::string request;
    if (name == nullptr || !BuildServiceRequest(request, "UPLOAD_RECORDS", name, username, key)) {
        return ONLINE_NOT_SENT;
    }
    return SendWithPayload(request, blob, size);
}

int32_t cServiceClient::UploadProfile(T_PLAYER *player, const char *username, const char *key)
{
    if (player == nullptr || player->Name.text == nullptr) {
        return ONLINE_NOT_SENT;
    }
    std::vector<uint8_t> record;
    {
        // Size and packing share one hold, so the player can't change between them; the hold ends
        // before the upload, which may take long.
        GameSemaphoreHold hold(&_GameBase.profiles);
        record.resize(Game_GetPlayerRecordSize(player));
        Game_PackPlayer(player, record.data());
    }
    const int32_t status = UploadProfileRecord(player->Name.text, record.data(), uint32_t(record.size()), username, key);
    if (status == ONLINE_DONE) {
        player->fixed.StateBits |= 3;
    }
    return status;
}

int32_t cServiceClient::UploadRecords(T_PLAYER *player, const char *username, const char *key)
{
    if (player == nullptr || player->Name.text == nullptr) {
        return ONLINE_NOT_SENT;
    }
    uint32_t size = 0;
    // The blob is owned here and freed after the upload, whatever its result.
    void *blob = Game_PackRecordsForUpload(player, true, &size);
    if (blob == nullptr) {
        return ONLINE_NOT_SENT;
    }
    const int32_t status = UploadRecordsBlob(player->Name.text, blob, size, username, key);
    FreeMem(blob, size);
    return status;
}

// The reply starts with a count: "2|A|B|" returns 2 and leaves "A|B|" in names. Without any bar
// the whole text stays in names and the status is returned.
int32_t cServiceClient::GetProfileNames(std::string &names, const char *name, const char *key)
{
    names.clear();
    std::string request;
    if (!BuildServiceRequest(request, "GET_PROFILES_NAME", name, key)) {
        return ONLINE_NOT_SENT;
    }
    const int32_t status = Send(request);
    if (status <= 0) {
        return status;
    }
    names = ReadServiceText(ssl.receive, ssl.replylength);
    std::string count;
    return SplitServiceField(count, names) ? ReadServiceNumber(count) : status;
}

// Replaces the player of the same name or adds a new one, and returns it. Null means that nothing
// was taken; lastresult then tells a failed request from a payload that was refused, for which it
// stays positive.
T_PLAYER *cServiceClient::DownloadProfile(const char *name, const char *username, const char *key)
{
    std::string request;
    if (name == nullptr || !BuildServiceRequest(request, "DOWNLOAD_PROFILE", name, username, key)) {
        lastresult = ONLINE_NOT_SENT;
        return nullptr;
    }
    uint8_t *payload = nullptr;
    const int32_t size = SendForBlob(request, &payload);
    if (size <= 0) {
        return nullptr;
    }
    T_GAME_BASE &g = _GameBase;
    T_PLAYER *player = nullptr;
    {
        GameSemaphoreHold hold(&g.profiles);
        // Looked up before the restore, because afterwards two players of this name could be in
        // the list.
        T_PLAYER *replaced = Game_FindPlayer(&g.players, name);
        if (Game_RestorePlayerFromConfig(&g.players, payload, uint32_t(size), false, &player) == nullptr ||
            player == nullptr) {
            player = nullptr;
        } else if (std::strcmp(Text(player->Name), name) != 0) {
            // A profile of another name than the one asked for would stand beside its namesake.
            myprintf(1, "DownloadProfile: The service sent the profile %s for %s; refused", Text(player->Name), name);
            Game_DeletePlayer(player);
            player = nullptr;
        } else {
            // Taken out so that it can be queued again by priority, and so that the count below
            // leaves it out: beside three other players a new one gets index 3 and priority -3. A
            // replacement takes over the old index and with it the old place.
            SubNode(&player->node);
            const uint32_t index = replaced != nullptr ? replaced->fixed.Index : CountListEntries(&g.players);
            player->fixed.Index = index;
            player->fixed.StateBits |= 3;
            player->node.pri = int16_t(-int32_t(index));
            AllocString(PLAYER_DEVICE, &player->DeviceName);
            AddQueue(&g.players, &player->node);
            if (replaced != nullptr) {
                for (uint16_t slot = 0; slot < GAME_ACTIVE_PLAYERS; slot++) {
                    // The active slots move to the new player before the old one is deleted, so
                    // that none keeps pointing at freed memory.
                    if (g.activeplayers[slot] == replaced) {
                        Game_SetActivePlayer(player, slot);
                    }
                }
                Game_DeletePlayer(replaced);
            }
            Game_OpenPlayerRecords(player);
        }
    }
    FreeMem(payload, ONLINE_PAYLOAD_SIZE);
    return player;
}

// False covers a request not sent, a failed download and a payload that could not be restored; in
// the last case lastresult holds the positive size.
bool cServiceClient::DownloadRecords(T_PLAYER *player, const char *name, const char *key)
{
    std::string request;
    if (player == nullptr || !BuildServiceRequest(request, "DOWNLOAD_RECORDS", Text(player->Name), name, key)) {
        lastresult = ONLINE_NOT_SENT;
        return false;
    }
    uint8_t *payload = nullptr;
    const int32_t size = SendForBlob(request, &payload);
    if (size <= 0) {
        return false;
    }
    const bool restored = RestoreRecordsFromConfig(payload, uint32_t(size), RECORDS_MODE_ALL, nullptr, 0);
    FreeMem(payload, ONLINE_PAYLOAD_SIZE);
    return restored;
}

int32_t cServiceClient::DownloadWorldRecords()
{
    uint8_t *payload = nullptr;
    const int32_t size = SendForBlob("DOWNLOAD_WRECORDS|", &payload);
    if (size <= 0) {
        return size;
    }
    bool restored;
    {
        GameSemaphoreHold hold(&_GameBase.records);
        // Declared after the hold and so destroyed before it: the old entries are given back or
        // freed while the semaphore is still held.
        RecordsAside aside;
        restored = RestoreRecordsFromConfig(payload, uint32_t(size), RECORDS_MODE_ALL, nullptr, 0);
        if (!restored) {
            aside.GiveBack();
        }
    }
    FreeMem(payload, ONLINE_PAYLOAD_SIZE);
    return restored ? 1 : 0;
}

int32_t cServiceClient::DownloadLevelWorldRecords(const char *level, int32_t gamemode, int32_t rankclass)
{
    std::string request;
    // The strings made by Decimal live until the whole condition has been evaluated, so their
    // pointers stay valid while the request is built.
    if (level == nullptr ||
        !BuildServiceRequest(request, "DOWNLOAD_WRECORDS", level, Decimal(gamemode).c_str(), Decimal(rankclass).c_str())) {
        lastresult = ONLINE_NOT_SENT;
        return lastresult;
    }
    uint8_t *payload = nullptr;
    const int32_t size = SendForBlob(request, &payload);
    if (size <= 0) {
        return size;
    }
    const bool restored = RestoreRecordsFromConfig(payload, uint32_t(size), RECORDS_MODE_ALL, nullptr, 0);
    FreeMem(payload, ONLINE_PAYLOAD_SIZE);
    // 1 when restored and 0 when the payload was refused; the failures of the request itself have
    // returned above.
    return restored ? 1 : 0;
}

// Kind 0 asks for the overall score, 1 for the score on a level, 2 for the time on a level. Any
// positive status becomes 1. Rank and count should hold usable values before the call, since a
// short reply leaves them alone.
int32_t cServiceClient::FetchRanking(uint32_t kind, const char *name, const char *level, uint32_t gamemode,
                                     uint32_t rankclass, int32_t *rank, int32_t *count)
{
    if (kind > 2) {
        return 0;
    }
    std::string request;
    bool built;
    if (kind == 0) {
        built = BuildServiceRequest(request, "SCORE_RANKING", name);
    } else if (kind == 1) {
        built = BuildServiceRequest(request, "SCORE_RANKING", name, level, Decimal(gamemode).c_str(),
                                    Decimal(rankclass).c_str());
    } else {
        built = BuildServiceRequest(request, "TIME_RANKING", name, level, "1");
    }
    // A null name or level is simply left out by BuildServiceRequest, which still succeeds, so it
    // has to be caught here before sending.
    if (!built || name == nullptr || (kind != 0 && level == nullptr)) {
        return ONLINE_NOT_SENT;
    }
    const int32_t status = Send(request);
    if (status <= 0) {
        return status;
    }
    ReadServiceNumbers(ReadServiceText(ssl.receive, ssl.replylength), rank, count);
    return 1;
}

int32_t cServiceClient::GetRanking(T_PLAYER *player, uint32_t kind, const char *level, uint32_t gamemode,
                                   uint32_t rankclass)
{
    if (player == nullptr || kind > 2) {
        return 0;
    }
    T_GAME_CONFIG *config = _GameBase.config;
    // A level outside the active category gives -1 and null words below: the ranking is still
    // requested, but its numbers are not stored.
    const int32_t slot = kind == 0 ? 0 : LevelSlot(level);
    uint32_t *rankword = kind == 0 ? &player->fixed.ScoreRank : slot >= 0 ? &player->fixed.LevelRanks[slot] : nullptr;
    uint32_t *countword = config == nullptr ? nullptr
                          : kind == 0       ? &config->rankingsize
                          : slot >= 0       ? &config->levelrankings[slot]
                                            : nullptr;
    // Starting from the stored numbers means that a reply without them writes the same values
    // back.
    int32_t rank = rankword != nullptr ? int32_t(*rankword) : 0;
    int32_t count = countword != nullptr ? int32_t(*countword) : 0;
    const int32_t result = FetchRanking(kind, player->Name.text, level, gamemode, rankclass, &rank, &count);
    if (result == 1) {
        if (rankword != nullptr) {
            *rankword = uint32_t(rank);
        }
        if (countword != nullptr) {
            *countword = uint32_t(count);
        }
    }
    return result;
}
