// The loopback services of the online tests.
#include "online/tests/loopback_service.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "exec/tests/testing.h"
#include "platform/socket/socket.h"

namespace onlinetest {

namespace {

// Also the longest an idle service takes to notice Stop.
constexpr uint32_t kPoll = 20;          // ms between looks at the stop flag
constexpr uint32_t kPeerTime = 3000;    // ms a service waits on a peer at most

// The certificates of this build tree, made by the first test process that needs them:
// made in a folder of its own, then renamed into place, so that parallel processes never
// see half a set. A changed script makes a new set.
Certificates MakeCertificates()
{
    const fs::path script = exectest::SourceFile(__FILE__).parent_path() / "data" / "make_service_certs.sh";
    const char *root = std::getenv("ZVX_TEST_ROOT");
    // The parent of the test root is used so that processes with roots side by side share one set;
    // without a root it is the test framework's temporary folder.
    const fs::path base = root && root[0] ? fs::path(root).parent_path() : fs::path(testing::TempDir());
    Certificates made;
    // The folder's name carries a hash of the script's text, which is how an edited script leads
    // to a new set.
    made.folder = base / ("testservice_" + std::to_string(std::hash<std::string>()(exectest::Read(script))));
    // token.txt stands for the whole set; that holds because the folder appears under this name
    // only by the rename below.
    if (!fs::exists(made.folder / "token.txt")) {
        const fs::path work = base / ("testservice_work_" + std::to_string(std::random_device()()) + "_" +
                                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        const std::string command = "bash '" + script.string() + "' '" + work.string() + "' >/dev/null 2>&1";
        std::error_code ignored;
        // The failure is reported but does not stop the function, so the test that asked first is
        // marked as failed.
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the test certificates could not be made";
        }
        // Renaming onto a filled folder fails, which leaves the other process's set in place. The
        // removal then clears the loser's work folder and finds nothing to do for the winner.
        fs::rename(work, made.folder, ignored);   // another process may have been first
        fs::remove_all(work, ignored);
    }
    made.auth = made.folder / "auth";
    made.token = exectest::Read(made.folder / "token.txt");
    made.defaultphrase = exectest::Read(made.folder / "default_phrase.txt");
    return made;
}

}  // namespace

const Certificates &TestCertificates()
{
    // The static makes the set once per process, even when several threads ask at the same time.
    static const Certificates certificates = MakeCertificates();
    return certificates;
}

// Ends in a separator because cSSLClient appends file names to its account folder without adding
// one.
std::string SysFolder(const fs::path &folder)
{
    return exectest::Sys(folder) + "\\";
}

// ---- the accept loop ----------------------------------------------------------------

void LoopbackService::Start()
{
    listener_ = platform::ListenLoopback(&port, nullptr);
    thread_ = std::thread([this] {
        while (!stop_) {
            const int s = platform::AcceptSocket(listener_, kPoll);
            if (s != platform::NO_SOCKET) {
                ++record.connections;
                platform::SetSocketTimeouts(s, kPeerTime);
                Serve(s);
                platform::CloseSocket(s);
            }
        }
    });
}

// Called from the derived destructors, while the members that Serve uses still exist. The listener
// is closed only after the join, as the thread accepts on it until then. A Serve still waiting for
// its peer can delay the join by up to kPeerTime.
void LoopbackService::Stop()
{
    stop_ = true;
    thread_.join();
    platform::CloseSocket(listener_);
}

// ---- HTTP ---------------------------------------------------------------------------

HttpService::HttpService(std::string response, size_t chunk) : response_(std::move(response)), chunk_(chunk)
{
    Start();
}

HttpService::~HttpService()
{
    Stop();
}

std::string HttpService::Host() const
{
    return "127.0.0.1:" + std::to_string(port);
}

void HttpService::Serve(int s)
{
    std::string request;
    char buffer[4096];
    // The blank line ends the request's headers; a body is not waited for. A peer that closes or
    // stalls ends the loop too, and what came so far is still recorded and answered.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int64_t got = platform::ReceiveSocket(s, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<size_t>(got));
    }
    {
        std::lock_guard<std::mutex> hold(record.lock);
        record.requests.push_back(request);
    }
    // A response of 10 bytes with a chunk of 4 goes out as 4, 4 and 2 bytes, with a pause after
    // each full chunk.
    for (size_t at = 0; at < response_.size() && !stop_; at += chunk_) {
        const size_t piece = std::min(chunk_, response_.size() - at);
        if (platform::SendSocket(s, response_.data() + at, piece) != static_cast<int64_t>(piece)) {
            break;
        }
        if (piece == chunk_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));   // arrives as separate chunks
        }
    }
}

// ---- TLS ----------------------------------------------------------------------------

TlsService::TlsService(TlsOptions options) : options_(std::move(options))
{
    const Certificates &certs = TestCertificates();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    const fs::path identity = certs.folder / options_.identity;
    SSL_CTX_use_certificate_file(ctx, (identity.string() + ".pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, (identity.string() + ".key").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_load_verify_file(ctx, (certs.folder / "ca.pem").c_str());
    // This list is only what the service names to clients as acceptable issuers; the check itself
    // uses the file loaded above.
    SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file((certs.folder / "ca.pem").c_str()));
    // The second flag is what makes a client without a certificate fail; the first alone would
    // only ask for one.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    static const unsigned char kContext[] = "zvx-online-test";
    // Needed for resumption: a server that verifies its clients refuses to reuse sessions when no
    // session id context is set. The terminating zero is left out of the length.
    SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
    if (options_.tls10only) {
        // OpenSSL 3 does not complete a TLS 1.0 handshake at its default security level, so it is
        // lowered before the version is pinned.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
    } else if (options_.maxversion) {
        SSL_CTX_set_max_proto_version(ctx, options_.maxversion);
    }
    // Stored before Start, because the thread reads it for the first connection. The destructor
    // mirrors this and frees it only after Stop.
    context_ = ctx;
    Start();
}

TlsService::~TlsService()
{
    Stop();
    SSL_CTX_free(static_cast<SSL_CTX *>(context_));
}

void TlsService::Serve(int socket)
{
    // Reads and drops what the client sends without a reply, so the client's handshake gets no
    // answer. It ends when the peer closes, stays quiet for kPeerTime, or the service stops.
    if (options_.mode == TlsMode::Silent) {
        char byte;
        while (!stop_ && platform::ReceiveSocket(socket, &byte, 1) > 0) {
        }
        return;
    }
    SSL *ssl = SSL_new(static_cast<SSL_CTX *>(context_));
    SSL_set_fd(ssl, socket);
    // A failed handshake counts as a connection but not as a handshake, and no request is recorded
    // for it.
    if (SSL_accept(ssl) <= 0) {
        SSL_free(ssl);
        ERR_clear_error();
        return;
    }
    ++record.handshakes;
    record.resumed += SSL_session_reused(ssl) ? 1 : 0;
    std::string request;
    char buffer[16384];
    for (;;) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            break;   // the client's close_notify ends its request
        }
        request.append(buffer, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> hold(record.lock);
        record.requests.push_back(request);
    }
    // Called after the record's lock is released, on this service's thread; for AccountStore it
    // takes the store's own lock.
    const std::string reply = options_.answer(request);
    record.replied = 0;
    // With a pace the reply leaves byte by byte, the first one without a wait: 5 bytes at a pace
    // of 100 ms take about 400 ms.
    const size_t piece = options_.pace ? 1 : 16384;
    for (size_t at = 0; at < reply.size() && !stop_;) {
        if (options_.pace && at > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.pace));
            // The client has gone once anything comes from it: writing on would raise SIGPIPE.
            pollfd gone{socket, POLLIN | POLLRDHUP, 0};
            if (poll(&gone, 1, 0) != 0) {
                break;
            }
        }
        const int n = SSL_write(ssl, reply.data() + at, static_cast<int>(std::min<size_t>(reply.size() - at, piece)));
        if (n <= 0) {
            break;
        }
        at += static_cast<size_t>(n);
        // Updated after each write, so a test can see how far a reply got before the client left.
        record.replied = static_cast<uint32_t>(at);
    }
    // In the other modes the connection ends without close_notify, which cSSLClient::SendCommand
    // reports as -51 even when all the bytes arrived.
    if (options_.mode == TlsMode::Answer) {
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
}

}  // namespace onlinetest
