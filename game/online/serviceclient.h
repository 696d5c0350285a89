// The online service protocol: one short text command per request, each over a secure
// connection of its own (online/online.h's cSSLClient). A request is the command word, "|",
// each present field followed by "|", and for the two uploads ">" and the payload; a reply's
// byte 0 read as a signed byte is its status. The pure pieces (request building, reply
// reading, field splitting, result texts) stand apart from the client so that tests and the
// fuzz target reach them without a service.
// Sections: result codes, requests, replies, the client.
#pragma once
#include <cstdint>
#include <string>
#include "exec/strings.h"
#include "online/online.h"

struct T_PLAYER;

// ---- result codes ----------------------------------------------------------------------------

enum : int32_t {
    ONLINE_DONE = 1,
    ONLINE_LOGGED_IN = 2,
    ONLINE_LOGGED_OUT = 3,
    ONLINE_NO_CONNECTION = -49,      // set-up, connect or handshake failed
    ONLINE_NO_SESSION = -50,         // the account could not log in
    ONLINE_NOT_RECEIVED = -51,
    ONLINE_NOT_SENT = -53,           // not sent (a field that could reshape the request), or too long a reply
    ONLINE_ALREADY_IN = -57,         // a session is open already: counts as logged in
    ONLINE_DEFAULT_REFUSED = -60,    // "Default" is never uploaded
    ONLINE_UPLOAD_FAILED = -63,      // at least one profile upload failed
};

constexpr uint32_t ONLINE_RESULT_CODES = 24;
constexpr uint32_t ONLINE_PAYLOAD_SIZE = 1048576;   // bytes of a blob command's payload buffer
constexpr uint32_t ONLINE_TOKEN_MAX = 63;            // bytes of a password token

// The game text that reports the code; 0 when the code is none of the 24.
uint32_t GetOnlineResultTextId(int32_t code);

// ---- requests --------------------------------------------------------------------------------

// The command word, "|" and each present (non-null) field followed by "|"; an absent field
// leaves no trace. False, out empty, when a field holds "|", CR or LF or starts with ">": such
// a field would reshape the request (the caller answers ONLINE_NOT_SENT, nothing is sent).
bool BuildServiceRequest(std::string &out, const char *command, const char *field1 = nullptr,
                         const char *field2 = nullptr, const char *field3 = nullptr, const char *field4 = nullptr);
bool IsSafeServiceField(const char *field);

// ---- replies -------------------------------------------------------------------------------

// Byte 0 as a signed byte; ONLINE_NOT_RECEIVED for an empty reply.
int32_t ReadServiceStatus(const uint8_t *reply, uint32_t length);
// The whole reply as text, byte 0 included, up to its first zero byte.
std::string ReadServiceText(const uint8_t *reply, uint32_t length);
// The text before the first "|" into field and the text after it left in rest; 0 (field
// empty, rest unchanged) when rest holds no "|", else 1.
uint32_t SplitServiceField(std::string &field, std::string &rest);
// Signed decimal after leading white space up to the first non-digit; 0 without a digit.
int32_t ReadServiceNumber(const std::string &field);
// A text reply's two leading numeric fields (an address reply's second, a ranking's two);
// a value whose field is missing keeps its former value. The number of fields read.
uint32_t ReadServiceNumbers(const std::string &text, int32_t *first, int32_t *second);

// ---- the client ----------------------------------------------------------------------------

class cServiceClient {
public:
    cServiceClient();
    ~cServiceClient();

    bool Setup(const char *certfolder, const char *user, const char *accountfolder);
    int32_t LoadPassword();
    // The token sealed into "Enc_Pass.txt" of the account folder; false, nothing written,
    // for a token of no byte or more than 63 or when either file cannot be written safely.
    bool StorePassword(const char *token);
    void DownloadServerList();
    int32_t GetServiceAddress();
    int32_t Login();
    int32_t Logout();
    int32_t DeleteProfile(T_PLAYER *player, const char *user, const char *token);
    int32_t RenameProfile(const char *oldname, const char *newname, const char *user, const char *token);
    int32_t UploadProfile(T_PLAYER *player, const char *user, const char *token);
    int32_t UploadRecords(T_PLAYER *player, const char *user, const char *token);
    int32_t GetProfileNames(std::string &names, const char *user, const char *token);
    T_PLAYER *DownloadProfile(const char *name, const char *user, const char *token);
    bool DownloadRecords(T_PLAYER *player, const char *user, const char *token);
    int32_t DownloadWorldRecords();
    int32_t DownloadLevelWorldRecords(const char *level, int32_t gamemode, int32_t rankclass);
    int32_t GetRanking(T_PLAYER *player, uint32_t kind, const char *level, uint32_t gamemode, uint32_t rankclass);
    // The same commands on what a caller packed or keeps: a profile record or records blob
    // under a profile name, and a ranking's two fields (a missing one keeps its value).
    int32_t UploadProfileRecord(const char *name, const void *record, uint32_t size, const char *user,
                                const char *token);
    int32_t UploadRecordsBlob(const char *name, const void *blob, uint32_t size, const char *user, const char *token);
    int32_t FetchRanking(uint32_t kind, const char *name, const char *level, uint32_t gamemode, uint32_t rankclass,
                         int32_t *rank, int32_t *count);

    uint32_t loggedin;                  // 1 while a session is open
    int32_t lastresult;                 // of the last blob command: payload bytes or a code of 0 or less
    uint32_t options;                   // bit 0: set-up loaded a stored token
    STRING user;
    STRING token;                       // 1 to 63 bytes when present; never logged
    STRING version;                     // "0.0" until set-up
    STRING accountfolder;               // the user's "Auth" folder, with its backslash
    STRING directoryaddress;
    uint32_t directoryport;
    cSSLClient ssl;                     // its server list holds the current service address and port

private:
    int32_t Send(const std::string &request);
    int32_t SendWithPayload(const std::string &request, const void *payload, uint32_t size);
    int32_t SendForBlob(const std::string &request, uint8_t **payload);
    bool Ready();                       // the secure client's context made when it has none
};
