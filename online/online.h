// The online service's transports. The server list fetches "servers.ini" over plain
// HTTP/1.0 with a client that receives on a thread of its own; the script names the
// service's directory, the newest program version and the update page. The secure client
// carries each service command over a TLS connection of its own to the address that the
// server list holds, with a client certificate, and reads the reply until the service
// closes. Sections: the online base and status line, settings, HTTP client, server list,
// update texts, secure client.
#pragma once
#include <atomic>
#include <cstdint>
#include "exec/mtext.h"
#include "exec/strings.h"

namespace platform {
struct Thread;
}
struct ssl_ctx_st;
struct ssl_st;
struct ssl_session_st;
struct x509_st;
struct evp_pkey_st;
struct bio_st;

// ---- the online base and status line ------------------------------------------------------

// What the transport reads and writes outside itself: the text table its texts come from
// (the launcher points it at a table of its own, the game at its application texts) and the
// status line that the "Connexion" handler shows, written by the receive thread and the
// game's online tasks and read by the display pass.
struct T_ONLINE_BASE {
    T_MTEXT *texts;                         // null: no table, every text reads as the table's "invalid"
    std::atomic<uint32_t> status;           // text id of the status line; 0 none
    std::atomic<int32_t> timeleft;          // ms the status stays; 0 until replaced
    std::atomic<uint32_t> alert;            // text id the next refresh shows in a message box; 0 none
};

extern T_ONLINE_BASE _OnlineBase;

constexpr int32_t ONLINE_STATUS_TIME = 2000;   // ms a timed status stays

void Game_SetOnlineStatus(uint32_t id);        // shown until replaced
void Game_SetOnlineStatusTimed(uint32_t id);   // shown for 2,000 ms

// ---- settings -----------------------------------------------------------------------

struct T_ONLINE_SETTINGS {
    char defaultaddress[64];    // dotted IPv4 of the service until the directory tells another
    char updatehost[256];       // host of "servers.ini", with ":port" when not 80
    uint32_t sockettimeout;     // ms for each connect, send and receive
    uint32_t handshakeretry;    // ms a handshake that waits for the service is tried again
    int32_t tlsminimum;         // lowest protocol version; below TLS 1.2 only when set so
    uint32_t replytimeout;      // ms one secure command's whole reply may take; 0: four socket time-outs
};

extern T_ONLINE_SETTINGS _OnlineSettings;

constexpr uint32_t ONLINE_DEFAULT_PORT = 4307;
constexpr uint32_t HTTP_FETCH_TIME = 5000;       // ms for a whole transfer
constexpr uint32_t HTTP_AREA_SIZE = 80000;       // bytes of the message buffer and of the response area
constexpr uint32_t SSL_RECEIVE_SIZE = 1048576;   // bytes of the reply area; a reply must be shorter

// Game texts of the online status line and of the update dialog.
constexpr uint32_t TEXT_ONLINE_CONNECTING = 541;
constexpr uint32_t TEXT_ONLINE_FETCHING = 543;
constexpr uint32_t TEXT_ONLINE_RECEIVED = 544;
constexpr uint32_t TEXT_ONLINE_FAILED = 501;
constexpr uint32_t TEXT_UPDATE_AVAILABLE = 546;
constexpr uint32_t TEXT_NO_UPDATE = 547;

// ---- HTTP client ------------------------------------------------------------------------

enum : uint32_t {
    HTTP_RECEIVING = 0,
    HTTP_DONE = 1,              // the server closed the connection
    HTTP_FAILED = 2,
    HTTP_ABORTED = 3,           // a new request replaced it
    HTTP_TIMEDOUT = 4,
};

class cHTTPClient {
public:
    cHTTPClient();
    virtual ~cHTTPClient();
    void Get(const char *host, const char *path);             // returns at once
    const char *Fetch(const char *host, const char *path);    // the script in the response, or null
    void EndTransfer();                                       // shuts the socket down, joins the thread
    uint32_t HeldBytes() const;                               // received bytes kept in the response area

    uint32_t address;                   // IPv4 of the host, host order
    uint16_t port;                      // 80 unless the host names one
    char host[256];
    char url[256];
    uint32_t started;                   // 1: sockets are ready (the host needs no start-up)
    int socket;                         // -1 none
    platform::Thread *thread;           // the receive thread of the transfer, null none
    uint32_t starttime;                 // ms of the system clock when the request went out
    std::atomic<uint32_t> state;        // HTTP_; the thread sets it last
    std::atomic<uint32_t> received;     // every byte received, kept or not
    char message[HTTP_AREA_SIZE];       // the request, then each chunk, then an error text
    char response[HTTP_AREA_SIZE];      // the first bytes of the response
    uint32_t resultlength;              // bytes of the script found
};

// The script of a response held in memory: after an "HTTP/1.0 200" or "HTTP/1.1 200"
// status line and the headers, from the first "[" to the end; null when there is none.
const char *FindServersScript(const char *response, uint32_t size, uint32_t *length);

// ---- server list --------------------------------------------------------------------------

class cServerList {
public:
    cServerList();
    ~cServerList();
    uint32_t Download(const char *host, const char *path);    // 1 when the script came and ran

    cHTTPClient http;
    STRING address;                     // dotted IPv4 of the service
    uint32_t port;
    uint32_t version;                   // a.b.c.d as a << 24 | b << 16 | c << 8 | d
    STRING updatepage;
};

// Runs a servers script from memory, named as the file it came as; false when it is no script.
bool RunServersScript(cServerList *list, const char *name, const char *data, uint32_t size);

// ---- update texts ---------------------------------------------------------------------------

// Texts 546 and 547 built in for languages 1 to 4 (UTF-8) unless fromfile; else the game table's.
const char *GetOnlineUpdateText(uint32_t id, uint32_t fromfile);

// ---- secure client ----------------------------------------------------------------------------

class cSSLClient {
public:
    cSSLClient();
    ~cSSLClient();
    void Cleanup();
    // 1 when the context is ready: the user's "<folder><user>.p12" sealed with the token,
    // else the shared anonymous "Default.p12" of the certificate folder.
    uint32_t SetupContext(const char *user, const char *token, const char *accountfolder);
    int32_t SendCommand(const void *message, uint32_t length);      // the reply status, or -49, -51, -53
    int32_t SendCommandWithBlob(const char *text, uint32_t textlength, const void *blob, uint32_t bloblength);
    // The payload behind the status byte into buffer; its length, or a negative result.
    int32_t SendCommandForBlob(const void *message, uint32_t length, void *buffer, uint32_t buffersize);
    void GetReplyText(STRING *text);    // up to the first zero byte or the reply's end
    void KeepSession(ssl_session_st *offered);   // the new-session callback's part

    STRING error;                       // the last connection error in words
    ssl_ctx_st *context;
    ssl_st *connection;                 // of the last command
    x509_st *certificate;               // the client's, from its PKCS #12 file
    evp_pkey_st *key;
    bio_st *stream;                     // over socket, owned by the connection
    int socket;                         // -1 none
    ssl_session_st *session;            // offered again on every later connection
    cServerList servers;                // the current service address and port
    STRING certfolder;                  // "CA_CertList.pem", "dhparam1024.pem", "Default.p12", "SSLClient.cfg"
    STRING certpath;                    // the PKCS #12 file chosen at set-up
    STRING servicehost;                 // the name the service's certificate must carry
    uint8_t *receive;                   // SSL_RECEIVE_SIZE bytes
    uint32_t replylength;               // bytes of the last reply

private:
    bool Connect();
    bool Handshake();
    bool BuildContext(const char *passphrase);
    void SetError(const char *text);
    void CloseSocket();
};

