// The secure command client over OpenSSL 3: one TCP connection and one TLS handshake per
// command, the peer verified in the handshake, the first session offered again.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exec/crypto.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "online/online.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/socket/socket.h"

namespace {

// SendCommand returns these in place of the service's status byte, which is signed as well, so
// both share one range of numbers.
constexpr int32_t kNoConnection = -49;
constexpr int32_t kNotReceived = -51;
constexpr int32_t kNotSent = -53;

// The library's diagnostics go to the framework log only.
void LogSSLErrors()
{
    // Printing also empties the library's error queue. The callback returns 1 because zero or less
    // would stop the listing at that line.
    ERR_print_errors_cb(
        [](const char *line, size_t length, void *) {
            myprintf(0, "%.*s", static_cast<int>(length), line);
            return 1;
        },
        nullptr);
}

// No separator is put in between, so the folder's text has to end with one. An unset folder gives
// the bare name.
std::string Joined(const STRING &folder, const char *name)
{
    return std::string(folder.text ? folder.text : "") + name;
}

int NewSessionCallback(SSL *ssl, SSL_SESSION *session)
{
    auto *client = static_cast<cSSLClient *>(SSL_get_app_data(ssl));
    if (!client) {
        return 0;
    }
    client->KeepSession(session);
    return 1;
}

// The PKCS #12 file's certificate and key; the file's bytes are wiped after.
bool ReadPKCS12(const char *path, const char *passphrase, X509 **certificate, EVP_PKEY **key)
{
    uint32_t size = 0;
    uint8_t *data = LoadFileRaw(path, &size, 0);
    if (!data) {
        return false;
    }
    // d2i_PKCS12 moves the pointer it is given, so it gets a copy and data still points at the
    // start for the wipe and the release.
    const unsigned char *cursor = data;
    PKCS12 *p12 = d2i_PKCS12(nullptr, &cursor, static_cast<long>(size));
    // Both a key and a certificate are required. They go straight into the client's fields, so
    // Cleanup frees whatever was filled in, even after a failure.
    const bool ok = p12 && PKCS12_parse(p12, passphrase, key, certificate, nullptr) == 1 && *key && *certificate;
    PKCS12_free(p12);
    OPENSSL_cleanse(data, size);
    FreeMem(data, 0);
    if (!ok) {
        LogSSLErrors();
    }
    return ok;
}

// The end of one command's reply read. Each receive below the connection waits at most
// until then, so a service that keeps sending a byte now and then cannot hold the caller.
struct ReplyDeadline {
    int socket;
    int64_t end;   // ns of the counter
};

// The library calls this before and after each operation on the BIO; only the call before a read
// matters, and other calls pass ret through. Returning -1 there cancels the read, which
// SendCommand sees as a failed reply.
long BoundedReceive(BIO *bio, int oper, const char *, size_t, int, long, int ret, size_t *)
{
    const auto *deadline = reinterpret_cast<const ReplyDeadline *>(BIO_get_callback_arg(bio));
    if (oper != BIO_CB_READ || !deadline) {
        return ret;
    }
    // Nanoseconds become whole milliseconds, so less than one millisecond left already counts as
    // over.
    const int64_t left = (deadline->end - platform::ReadCounter()) / 1000000;
    if (left <= 0) {
        return -1;
    }
    const uint32_t wait = _OnlineSettings.sockettimeout ? _OnlineSettings.sockettimeout : UINT32_MAX;
    // The shorter of the two limits applies: with a socket time-out of 1000 ms, 2500 ms left gives
    // a wait of 1000, and 300 ms left gives 300. A time-out setting of zero leaves only the
    // deadline.
    platform::SetSocketTimeouts(deadline->socket, static_cast<uint32_t>(std::min<int64_t>(left, wait)));
    return ret;
}

// The counter's value when a reply read begun now must end: the setting, or four socket
// time-outs; never, when neither bounds anything.
int64_t ReplyEnd()
{
    // With no reply setting and a socket time-out of 5000 ms the limit is 20000 ms, added to the
    // counter as 20,000,000,000 ns. The product is widened to 64 bits first so that a large
    // setting cannot wrap.
    const uint64_t ms = _OnlineSettings.replytimeout ? _OnlineSettings.replytimeout
                                                     : 4 * uint64_t(_OnlineSettings.sockettimeout);
    return ms ? platform::ReadCounter() + int64_t(ms) * 1000000 : INT64_MAX;
}

}  // namespace

// The receive buffer is allocated once and reused by each command; SendCommand checks for a failed
// allocation. The context comes later, from SetupContext.
cSSLClient::cSSLClient()
    : error{}, context(nullptr), connection(nullptr), certificate(nullptr), key(nullptr), stream(nullptr),
      socket(platform::NO_SOCKET), session(nullptr), certfolder{}, certpath{}, servicehost{},
      receive(static_cast<uint8_t *>(AllocMem(SSL_RECEIVE_SIZE))), replylength(0)
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    AllocString(MakeResourcePath("Auth"), &certfolder);
}

cSSLClient::~cSSLClient()
{
    // Cleanup goes before CloseSocket because its SSL_shutdown still writes to an open socket.
    Cleanup();
    CloseSocket();
    if (receive) {
        OPENSSL_cleanse(receive, SSL_RECEIVE_SIZE);   // the service's replies carry account data
    }
    FreeMemSafe(receive);
    FreeString(&error);
    FreeString(&certfolder);
    FreeString(&certpath);
    FreeString(&servicehost);
}

// Takes over the caller's reference and frees the one held before, so the newest session is what
// Connect offers next.
void cSSLClient::KeepSession(SSL_SESSION *offered)
{
    SSL_SESSION_free(session);
    session = offered;
}

// Each pointer is cleared after its release, so a second call does nothing. The stream is not
// freed by itself: it belongs to the connection once SSL_set_bio has run, and SSL_free releases
// it. The socket stays open for CloseSocket.
void cSSLClient::Cleanup()
{
    SSL_SESSION_free(session);
    session = nullptr;
    X509_free(certificate);
    certificate = nullptr;
    EVP_PKEY_free(key);
    key = nullptr;
    if (connection) {
        if (socket != platform::NO_SOCKET) {
            SSL_shutdown(connection);   // never into a closed descriptor that may be reused
        }
        SSL_free(connection);
        connection = nullptr;
        stream = nullptr;
    }
    SSL_CTX_free(context);
    context = nullptr;
    ERR_clear_error();
}

// The text stays until the next error replaces it; a successful command does not clear it. Callers
// have to judge success by the return value.
void cSSLClient::SetError(const char *text)
{
    AllocString(text, &error);
    myprintf(0, "%s", text);
}

// The marker must be reset with the close: Cleanup relies on it to decide whether the connection
// may still write.
void cSSLClient::CloseSocket()
{
    platform::CloseSocket(socket);
    socket = platform::NO_SOCKET;
}

uint32_t cSSLClient::SetupContext(const char *user, const char *token, const char *accountfolder)
{
    // A context that already exists is kept, whatever user or token is passed. A change of account
    // takes effect only after Cleanup.
    if (context) {
        return 1;
    }
    Cleanup();
    // The order matters: settings[0] receives the passphrase and settings[1] the host name.
    const char *const names[] = {"P12_PASSPHRASE", "SERVICE_HOST"};
    STRING settings[2] = {};
    ReadSecretSettings(Joined(certfolder, "SSLClient.cfg").c_str(), names, settings, 2);
    AllocString(settings[1].text ? settings[1].text : "", &servicehost);

    const char *passphrase = settings[0].text ? settings[0].text : "";
    // The account's own file is the folder, the user and ".p12" joined without separators, and the
    // token opens it. If it is missing or unreadable, Default.p12 is used with the configured
    // passphrase.
    const std::string own = accountfolder && accountfolder[0] ? std::string(accountfolder) + (user ? user : "") + ".p12" : "";
    if (!own.empty() && platform::IsReadableFile(platform::HostPath(own.c_str()))) {
        AllocString(own.c_str(), &certpath);
        passphrase = token ? token : "";
    } else {
        AllocString(Joined(certfolder, "Default.p12").c_str(), &certpath);
    }
    // The passphrase may point into settings[0], so that string is wiped only after the context is
    // built.
    const bool ok = BuildContext(passphrase);
    WipeString(&settings[0]);
    FreeString(&settings[1]);

    // The key exchange is ECDHE: the parameters file is only looked for.
    BIO *dh = BIO_new_file(platform::HostPath(Joined(certfolder, "dhparam1024.pem").c_str()).c_str(), "r");
    if (!dh) {
        ERR_clear_error();
        myprintf(0, "Couldn't open DH file");
    }
    BIO_free(dh);
    // A half-built context must not stay behind, since the next call would take it for a finished
    // one and return 1.
    if (!ok) {
        Cleanup();
    }
    return ok ? 1 : 0;
}

bool cSSLClient::BuildContext(const char *passphrase)
{
    context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        LogSSLErrors();
        return false;
    }
    SSL_CTX_set_min_proto_version(context, _OnlineSettings.tlsminimum);
    if (_OnlineSettings.tlsminimum < TLS1_2_VERSION) {
        SSL_CTX_set_security_level(context, 0);   // the old versions sign with SHA-1
    }
    // Client mode makes the library report new sessions, and without the internal store the
    // callback's reference in session is the only copy kept for reuse.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, NewSessionCallback);
    // With no callback of its own, a failed check of the chain or of the name set in Connect
    // aborts the handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (!ReadPKCS12(certpath.text, passphrase, &certificate, &key)) {
        myprintf(0, "Can't read PKCS#12 file %s", certpath.text);
        return false;
    }
    if (SSL_CTX_load_verify_file(context, platform::HostPath(Joined(certfolder, "CA_CertList.pem").c_str()).c_str()) != 1) {
        LogSSLErrors();
        myprintf(0, "Can't read CA list");
        return false;
    }
    if (SSL_CTX_use_certificate(context, certificate) != 1) {
        LogSSLErrors();
        myprintf(0, "Can't read certificate file");
        return false;
    }
    // Set after the certificate, so that the library compares the two and refuses a key that does
    // not belong to it.
    if (SSL_CTX_use_PrivateKey(context, key) != 1) {
        LogSSLErrors();
        myprintf(0, "Can't read key file");
        return false;
    }
    return true;
}

bool cSSLClient::Connect()
{
    if (!servicehost.text || !servicehost.text[0]) {
        SetError("Common name doesn't match host name");   // no name to check fails closed
        return false;
    }
    int code = 0;
    socket = platform::OpenTcpSocket(&code);
    if (socket == platform::NO_SOCKET) {
        SetError(FormatTempString("Invalid socket : %d", code));
        return false;
    }
    uint32_t address = 0;
    code = 22;   // not a dotted address: nothing is looked up
    // The tests run left to right, so nothing is connected until both the address and the port are
    // valid. On a bad one the message carries the preset 22.
    if (!platform::ParseIPv4(servers.address.text, &address) || servers.port < 1 || servers.port > 65535 ||
        !platform::ConnectTcpSocket(socket, address, static_cast<uint16_t>(servers.port), _OnlineSettings.sockettimeout,
                                    &code)) {
        SetError(FormatTempString("Failed to connect : %d", code));
        CloseSocket();
        return false;
    }
    // SendCommand closes only the socket, so the previous command's connection lives until here.
    // Freeing it also frees its BIO, hence stream is merely cleared.
    if (connection) {
        SSL_free(connection);
        stream = nullptr;
    }
    connection = SSL_new(context);
    // BIO_NOCLOSE leaves the descriptor to CloseSocket; otherwise freeing the connection would
    // close it a second time.
    stream = connection ? BIO_new_socket(socket, BIO_NOCLOSE) : nullptr;
    if (!stream) {
        LogSSLErrors();
        SetError("SSL connect error");
        CloseSocket();
        return false;
    }
    SSL_set_app_data(connection, this);
    // A session the library refuses is dropped, and the command goes on with a full handshake.
    if (session && SSL_set_session(connection, session) != 1) {
        SSL_SESSION_free(session);
        session = nullptr;
    }
    // This name tells the service which host is wanted; the next call makes the same name part of
    // the certificate check. Both must precede SSL_connect.
    SSL_set_tlsext_host_name(connection, servicehost.text);
    SSL_set1_host(connection, servicehost.text);
    // The connection takes over the stream here; the pointer is kept only so that SendCommand can
    // attach its deadline.
    SSL_set_bio(connection, stream, stream);
    if (!Handshake()) {
        CloseSocket();
        return false;
    }
    return true;
}

// A handshake that waits for the service is tried again until the retry time has passed.
bool cSSLClient::Handshake()
{
    const int64_t start = platform::ReadCounter();
    const int64_t limit = int64_t(_OnlineSettings.handshakeretry) * 1000000;
    for (;;) {
        const int result = SSL_connect(connection);
        if (result > 0) {
            return true;
        }
        const int kind = SSL_get_error(connection, result);
        // The clock is looked at only after SSL_connect returns, so the total can exceed the limit
        // by one socket wait. A retry setting of 5000 ms is 5,000,000,000 ns. Kinds other than the
        // two waits end the loop at once.
        if ((kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) || platform::ReadCounter() - start > limit) {
            break;
        }
    }
    const long verify = SSL_get_verify_result(connection);
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        SetError("Common name doesn't match host name");
    } else if (verify != X509_V_OK) {
        SetError("Certificate doesn't verify");
    } else {
        SetError("SSL connect error");
    }
    char text[256];
    // The oldest queued error is the first cause. Since SendCommand empties the queue before
    // connecting, it belongs to this attempt; zero means that the library recorded none.
    const unsigned long library = ERR_peek_error();
    ERR_error_string_n(library, text, sizeof text);
    myprintf(0, "%s", library ? text : "the service did not answer");
    ERR_clear_error();
    return false;
}

int32_t cSSLClient::SendCommand(const void *message, uint32_t length)
{
    ERR_clear_error();
    // Cleared first, so that after a failure GetReplyText yields an empty text and not the
    // previous reply.
    replylength = 0;
    if (!context || !receive || !Connect()) {
        return kNoConnection;
    }
    if (SSL_write(connection, message, static_cast<int>(length)) <= 0) {
        ERR_clear_error();
        SetError("Message not sent");
        CloseSocket();
        return kNotSent;
    }
    SSL_shutdown(connection);   // nothing more to send: the service answers and closes
    // The deadline lives on this stack frame while the stream outlasts the call, so the callback
    // and its argument are removed again before the function returns.
    ReplyDeadline deadline{socket, ReplyEnd()};
    BIO_set_callback_arg(stream, reinterpret_cast<char *>(&deadline));
    BIO_set_callback_ex(stream, BoundedReceive);
    uint32_t got = 0;
    bool failed = false;
    while (got < SSL_RECEIVE_SIZE) {
        const int n = SSL_read(connection, receive + got, static_cast<int>(SSL_RECEIVE_SIZE - got));
        if (n > 0) {
            got += static_cast<uint32_t>(n);
            continue;
        }
        // Only a close_notify from the service counts as a proper end; a time-out, a passed
        // deadline or a bare TCP close marks the reply as failed.
        failed = SSL_get_error(connection, n) != SSL_ERROR_ZERO_RETURN;
        break;
    }
    BIO_set_callback_ex(stream, nullptr);
    BIO_set_callback_arg(stream, nullptr);
    int32_t result;
    if (failed || got == 0) {
        // A close without close_notify may have cut the reply; an empty one has no status.
        SetError("Could not receive server data");
        result = kNotReceived;
    } else if (got == SSL_RECEIVE_SIZE) {
        SetError("Internal buffer is too small !");
        result = kNotSent;
    } else {
        replylength = got;
        // The first byte is read as signed: 0xC7 gives -57. For a reply that is plain text it is
        // just the first character, so "7|70|" gives 55.
        result = static_cast<int8_t>(receive[0]);
    }
    // The second call gives 1 once the service's close_notify has been seen too. Anything else
    // replaces the error text but leaves result as it is.
    if (SSL_shutdown(connection) != 1) {
        SetError("Shutdown failed");
    }
    ERR_clear_error();
    CloseSocket();
    return result;
}

int32_t cSSLClient::SendCommandWithBlob(const char *text, uint32_t textlength, const void *blob, uint32_t bloblength)
{
    // Both parts are joined because each SendCommand opens a connection of its own and sends one
    // message. The joined copy is wiped afterwards.
    std::vector<uint8_t> joined(size_t(textlength) + bloblength);
    std::memcpy(joined.data(), text, textlength);
    if (bloblength) {
        std::memcpy(joined.data() + textlength, blob, bloblength);
    }
    const int32_t result = SendCommand(joined.data(), static_cast<uint32_t>(joined.size()));
    OPENSSL_cleanse(joined.data(), joined.size());
    return result;
}

// Returns the number of bytes copied, without the status byte: a reply of 101 bytes gives 100.
// Negative results are passed on and leave the buffer untouched; a payload larger than the buffer
// gives -53.
int32_t cSSLClient::SendCommandForBlob(const void *message, uint32_t length, void *buffer, uint32_t buffersize)
{
    const int32_t result = SendCommand(message, length);
    if (result < 0) {
        return result;
    }
    // Cannot wrap below zero: a result that is not negative means that at least the status byte
    // arrived.
    const uint32_t payload = replylength - 1;
    if (payload > buffersize) {
        SetError("Internal buffer is too small !");
        return kNotSent;
    }
    if (payload) {
        std::memcpy(buffer, receive + 1, payload);
    }
    return static_cast<int32_t>(payload);
}

void cSSLClient::GetReplyText(STRING *text)
{
    // The received bytes have no terminator, so replylength bounds the search. The text starts at
    // the first byte, status included, and ends at the first zero byte.
    const size_t length = receive ? strnlen(reinterpret_cast<const char *>(receive), replylength) : 0;
    std::string reply(reinterpret_cast<const char *>(receive), length);
    AllocString(reply.c_str(), text);
    OPENSSL_cleanse(reply.data(), reply.size());
}
