// The secure command client against a loopback TLS service that requires a client
// certificate: replies and their limits, the peer checks, the certificate choice, set-up
// failures, resumed sessions at TLS 1.2 and 1.3, blobs, and a log without secrets.
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "exec/strings.h"
#include "online/online.h"
#include "online/tests/loopback_service.h"
#include "online/tests/online_fixture.h"

using namespace onlinetest;

namespace {

// Sends commands from cSSLClient to a TlsService and compares three things: the returned status,
// the log and what the service recorded. SetupContext opens the client's certificate and must
// succeed before a command can be sent; SendCommand then connects, checks the service's
// certificate, sends the request and reads the reply into the receive area. The reply's first
// byte, taken as signed, is the result, and failures of the client itself come back as negative
// codes: -49 up to the handshake, -51 for the reply and -53 for a buffer that is too small.
const std::string kRequest = "CONNECT|racer|1.0|token|";

// Gives the client its certificate folder and the service's address, but no context: the caller
// still has to call SetupContext. Tests that never get as far as connecting pass port 1.
std::unique_ptr<cSSLClient> NewClient(const fs::path &auth, uint16_t port, const char *address = "127.0.0.1")
{
    auto client = std::make_unique<cSSLClient>();
    AllocString(SysFolder(auth).c_str(), &client->certfolder);
    AllocString(address, &client->servers.address);
    client->servers.port = port;
    return client;
}

class SSLClientTest : public OnlineTest {
protected:
    // A copy of the client's certificate folder that a test may change.
    fs::path CopyAuth()
    {
        // The certificates are shared by the whole build tree, so a test that renames or rewrites
        // files needs its own copy. It lies in the test's folder and goes with it in TearDown. One
        // call a test: a second would fail on the files already there.
        const fs::path auth = dir / "auth";
        fs::copy(TestCertificates().auth, auth);
        return auth;
    }
};

// The lambda holds its own copy of the reply, since the service calls it long after this function
// has returned. The request does not change the answer.
TlsOptions Replying(std::string reply, TlsMode mode = TlsMode::Answer)
{
    TlsOptions options;
    options.mode = mode;
    options.answer = [reply](const std::string &) { return reply; };
    return options;
}

// Keeps the default answer, the single byte 0x01, so an accepted certificate shows as result 1
// with a reply length of 1.
TlsOptions Identity(const char *identity)
{
    TlsOptions options;
    options.identity = identity;
    return options;
}

}  // namespace

TEST_F(SSLClientTest, CommandTable)
{
    // The longest reply that fits is one byte short of SSL_RECEIVE_SIZE. All its bytes are 0x02,
    // so the status is 2; one more byte turns the result into -53 with length 0.
    const std::string limit(SSL_RECEIVE_SIZE - 1, '\x02');
    TlsOptions old;
    old.tls10only = true;
    TlsOptions silent;
    silent.mode = TlsMode::Silent;
    struct Case {
        const char *why;
        TlsOptions options;
        const char *address;
        int32_t result;
        uint32_t replylength;
        // Also separates the two outcomes: with a line the command must fail and log it, with null
        // the request must have arrived whole.
        const char *line;     // logged, or null
        bool byaddress = false;   // SERVICE_HOST=127.0.0.1 in place of the service's name
    };
    const fs::path byaddress = CopyAuth();
    // The new settings must repeat the pass phrase, because the copied Default.p12 is still sealed
    // with it. With an address as SERVICE_HOST, the certificate has to name that address, and the
    // common name does not count for it.
    exectest::Write(byaddress / "SSLClient.cfg",
                    "P12_PASSPHRASE=" + TestCertificates().defaultphrase + "\nSERVICE_HOST=127.0.0.1\n");
    // The literal "\x01" "42|" is split because "\x0142" would be read as one escape; it makes 4
    // bytes with status 1. The byte 0xC9 is 201 and as a signed byte 201 - 256 = -55. A text reply
    // returns the character itself, so "3|A|B|" gives '3', not 3.
    const Case cases[] = {
        {"a good service: the status", Replying("\x01" "42|"), "127.0.0.1", 1, 4, nullptr},
        {"a negative status byte", Replying("\xC9"), "127.0.0.1", -55, 1, nullptr},
        {"a text reply starts with a digit", Replying("3|A|B|"), "127.0.0.1", '3', 6, nullptr},
        {"1,048,575 bytes fit", Replying(limit), "127.0.0.1", 2, SSL_RECEIVE_SIZE - 1, nullptr},
        {"1,048,576 bytes do not", Replying(limit + "x"), "127.0.0.1", -53, 0, "Internal buffer is too small !"},
        {"an empty reply has no status", Replying(""), "127.0.0.1", -51, 0, "Could not receive server data"},
        {"a close without close_notify", Replying("\x01", TlsMode::NoCloseNotify), "127.0.0.1", -51, 0,
         "Could not receive server data"},
        {"the certificate of another name", Identity("othername"), "127.0.0.1", -49, 0,
         "Common name doesn't match host name"},
        {"a certificate of another authority", Identity("foreign"), "127.0.0.1", -49, 0, "Certificate doesn't verify"},
        {"an expired certificate", Identity("expired"), "127.0.0.1", -49, 0, "Certificate doesn't verify"},
        {"a certificate not valid yet", Identity("notyet"), "127.0.0.1", -49, 0, "Certificate doesn't verify"},
        {"the address named by the certificate", Identity("service"), "127.0.0.1", 1, 1, nullptr, true},
        {"a certificate for another address", Identity("otherip"), "127.0.0.1", -49, 0,
         "Common name doesn't match host name", true},
        {"the address only as the common name", Identity("cnip"), "127.0.0.1", -49, 0,
         "Common name doesn't match host name", true},
        {"a TLS 1.0-only service", old, "127.0.0.1", -49, 0, "SSL connect error"},
        {"a silent service", silent, "127.0.0.1", -49, 0, "SSL connect error"},
        {"an address that is not dotted", Replying("\x01"), "localhost", -49, 0, "Failed to connect : 22"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        exectest::gLog.clear();
        _OnlineSettings.sockettimeout = c.options.mode == TlsMode::Silent ? 150 : 1000;   // the silent one ends soon
        TlsService service(c.options);
        auto client = NewClient(c.byaddress ? byaddress : TestCertificates().auth, service.port, c.address);
        // Without a token and a users folder the client takes Default.p12 from its certificate
        // folder.
        ASSERT_EQ(client->SetupContext("racer", nullptr, nullptr), 1u);
        EXPECT_EQ(client->SendCommand(kRequest.data(), static_cast<uint32_t>(kRequest.size())), c.result);
        EXPECT_EQ(client->replylength, c.replylength);
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        } else {
            std::lock_guard<std::mutex> hold(service.record.lock);
            ASSERT_EQ(service.record.requests.size(), 1u);
            EXPECT_EQ(service.record.requests[0], kRequest) << "the request as one message, ended by close_notify";
        }
    }
}

// A service that keeps sending a byte now and then holds the caller no longer than the
// reply's own limit; one that answers at once is read whole under the same limit.
TEST_F(SSLClientTest, AReplyReadHasAnOverallLimit)
{
    _OnlineSettings.sockettimeout = 1500;   // longer than the pause between bytes
    // With 1,500 ms for a single wait and 500 ms between bytes, the socket time-out does not
    // strike, which leaves this limit to end the slow reply.
    _OnlineSettings.replytimeout = 2000;
    struct Case {
        const char *why;
        uint32_t pace;        // ms between the reply's bytes
        std::string reply;
        int32_t result;
    };
    // The slow reply has 17 bytes, so 16 pauses of 500 ms take 8 s, and the limit of 2,000 ms
    // falls after the first few bytes.
    const Case cases[] = {
        {"a byte every 0.5 s for 8 s", 500, "\x01" + std::string(16, 'p'), -51},
        {"300,000 bytes at once", 0, "\x01" + std::string(300000, 'q'), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        exectest::gLog.clear();
        TlsOptions options = Replying(c.reply);
        options.pace = c.pace;
        TlsService service(options);
        auto client = NewClient(TestCertificates().auth, service.port);
        ASSERT_EQ(client->SetupContext("racer", nullptr, nullptr), 1u);
        // Taken after the set-up, so the time covers the command alone.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client->SendCommand(kRequest.data(), static_cast<uint32_t>(kRequest.size())), c.result);
        const auto took = std::chrono::steady_clock::now() - start;
        if (c.result < 0) {
            EXPECT_TRUE(Logged("Could not receive server data"));
            // The lower bound tells the two limits apart: the socket time-out would have ended the
            // call at about 1,500 ms. The bytes that did arrive are dropped, hence a reply length
            // of 0.
            EXPECT_GE(took, std::chrono::milliseconds(_OnlineSettings.replytimeout)) << "the limit had passed";
            EXPECT_LT(service.record.replied.load(), c.reply.size()) << "before the service had finished";
            EXPECT_EQ(client->replylength, 0u);
        } else {
            EXPECT_EQ(client->replylength, c.reply.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(client->receive), client->replylength), c.reply);
        }
    }
}

TEST_F(SSLClientTest, ReplyTextEndsAtAZeroByte)
{
    // The explicit length carries the zero byte into the string: 8 characters, the zero and 7 more
    // make 16. Without it the string would end after "1|first|", and the test would prove nothing.
    TlsService service(Replying(std::string("1|first|\0second|", 16)));
    auto client = NewClient(TestCertificates().auth, service.port);
    ASSERT_EQ(client->SetupContext("racer", nullptr, nullptr), 1u);
    EXPECT_EQ(client->SendCommand("GET_ADDRESS|GAME|", 17), '1');
    STRING text = {};
    // GetReplyText hands over a string that the caller frees.
    client->GetReplyText(&text);
    EXPECT_STREQ(text.text, "1|first|");
    FreeString(&text);
}

TEST_F(SSLClientTest, CertificateChoice)
{
    const Certificates &certs = TestCertificates();
    const std::string users = SysFolder(certs.folder / "users");
    struct Case { const char *why; const char *user; std::string token; const char *ending; };
    // The token opens racer.p12 alone. For "nobody" there is no such file, and Default.p12 opens
    // with the pass phrase from the settings file, though a token was given.
    const Case cases[] = {
        {"the user's own file, sealed with the token", "racer", certs.token, "racer.p12"},
        {"no file of the user: the shared default", "nobody", certs.token, "Default.p12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TlsService service(Replying("\x01"));
        auto client = NewClient(certs.auth, service.port);
        ASSERT_EQ(client->SetupContext(c.user, c.token.c_str(), users.c_str()), 1u);
        const std::string path = client->certpath.text;
        // Compares the end of the path, since the folder differs from one build tree to another.
        EXPECT_EQ(path.substr(path.size() - std::strlen(c.ending)), c.ending);
        EXPECT_EQ(client->SendCommand(kRequest.data(), static_cast<uint32_t>(kRequest.size())), 1);
    }
    // SetupContext does not connect, so the port is of no matter. The user's file exists, and a
    // token that fails on it must not lead to the shared default.
    auto client = NewClient(certs.auth, 1);
    EXPECT_EQ(client->SetupContext("racer", "wrong token", users.c_str()), 0u) << "a wrong token opens nothing";
}

TEST_F(SSLClientTest, SetupFailuresAndRetry)
{
    // One client goes through three set-ups, each with another file of the copy missing or
    // changed, to show that a failure leaves nothing behind that blocks the next.
    const fs::path auth = CopyAuth();
    TlsService service(Replying("\x01"));
    auto client = NewClient(auth, service.port);

    fs::rename(auth / "Default.p12", dir / "Default.p12");
    EXPECT_EQ(client->SetupContext("racer", nullptr, nullptr), 0u) << "no Default.p12";
    EXPECT_EQ(client->context, nullptr);
    // Without a context the command ends before it connects, so the service's count of connections
    // stays at 0.
    EXPECT_EQ(client->SendCommand(kRequest.data(), 4), -49);
    fs::rename(dir / "Default.p12", auth / "Default.p12");

    fs::remove(auth / "dhparam1024.pem");
    // Clears the lines of the failed set-up, so that the DH message must come from this one.
    exectest::gLog.clear();
    EXPECT_EQ(client->SetupContext("racer", nullptr, nullptr), 1u) << "the next set-up tries again";
    EXPECT_TRUE(Logged("Couldn't open DH file")) << "a missing parameters file only logs";
    EXPECT_EQ(client->SendCommand(kRequest.data(), static_cast<uint32_t>(kRequest.size())), 1);

    // A settings file without the service's name fails closed.
    exectest::Write(auth / "SSLClient.cfg", "P12_PASSPHRASE=" + TestCertificates().defaultphrase + "\n");
    // A context that is already set up is kept by SetupContext, so without Cleanup the changed
    // settings file would not be read.
    client->Cleanup();
    ASSERT_EQ(client->SetupContext("racer", nullptr, nullptr), 1u);
    EXPECT_EQ(client->SendCommand(kRequest.data(), static_cast<uint32_t>(kRequest.size())), -49);
    // The one connection is that of the successful command above.
    EXPECT_EQ(service.record.connections.load(), 1u) << "nothing was connected without a name to check";
}

TEST_F(SSLClientTest, SecondCommandIsResumed)
{
    // The two versions deliver sessions differently: TLS 1.2 settles them within the handshake,
    // while TLS 1.3 sends tickets after it, which the client has to pick up while it reads.
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        TlsOptions options = Replying("\x01");
        options.maxversion = version;
        TlsService service(options);
        auto client = NewClient(TestCertificates().auth, service.port);
        ASSERT_EQ(client->SetupContext("racer", nullptr, nullptr), 1u);
        // Each command makes a connection of its own, and the session kept in the client carries
        // over to the next. Three commands give 3 handshakes: one full and 2 resumed.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(client->SendCommand(kRequest.data(), static_cast<uint32_t>(kRequest.size())), 1);
            EXPECT_NE(client->session, nullptr);
        }
        EXPECT_EQ(service.record.handshakes.load(), 3u);
        EXPECT_EQ(service.record.resumed.load(), 2u) << "every handshake after the first is a resumption";
        // Cleanup also drops the session, not just the context.
        client->Cleanup();
        EXPECT_EQ(client->session, nullptr);
    }
}

TEST_F(SSLClientTest, Blobs)
{
    const std::string payload(100, 'p');
    // The reply is 101 bytes: the status and 100 of payload.
    TlsService service(Replying("\x01" + payload));
    auto client = NewClient(TestCertificates().auth, service.port);
    ASSERT_EQ(client->SetupContext("racer", nullptr, nullptr), 1u);

    char small[10];
    // The pattern shows whether a refused reply wrote even a part of itself. 100 bytes do not fit
    // into 10, so the result is -53 and the buffer must be unchanged.
    std::memset(small, '-', sizeof small);
    EXPECT_EQ(client->SendCommandForBlob("DOWNLOAD_PROFILE|", 17, small, sizeof small), -53);
    EXPECT_EQ(std::string(small, sizeof small), std::string(10, '-')) << "nothing copied";

    char large[200] = {};
    // The result is the payload's length without the status byte: 101 - 1 = 100.
    EXPECT_EQ(client->SendCommandForBlob("DOWNLOAD_PROFILE|", 17, large, sizeof large), 100);
    EXPECT_EQ(std::string(large, 100), payload);

    // A zero byte and 0xFF show that the blob goes out by its length and not as text. The 9 bytes
    // follow the 18 of the command directly, 27 in one message.
    const std::string blob("\x00\xFFprofile", 9);
    EXPECT_EQ(client->SendCommandWithBlob("UPLOAD_PROFILE|p|>", 18, blob.data(), 9), 1);
    std::lock_guard<std::mutex> hold(service.record.lock);
    // The refused download counts as well, since its request had already been sent; the upload is
    // therefore the third, at index 2.
    ASSERT_EQ(service.record.requests.size(), 3u);
    EXPECT_EQ(service.record.requests[2], "UPLOAD_PROFILE|p|>" + blob);
}

TEST_F(SSLClientTest, StatusAloneCarriesNoPayload)
{
    TlsService service(Replying("\x01"));
    auto client = NewClient(TestCertificates().auth, service.port);
    ASSERT_EQ(client->SetupContext("racer", nullptr, nullptr), 1u);
    char buffer[4];
    // One status byte leaves 1 - 1 = 0 bytes of payload, which is a valid empty result and no
    // error.
    EXPECT_EQ(client->SendCommandForBlob("DOWNLOAD_RECORDS|", 17, buffer, sizeof buffer), 0);
}

TEST_F(SSLClientTest, LogHoldsNoSecret)
{
    const Certificates &certs = TestCertificates();
    const std::string users = SysFolder(certs.folder / "users");
    _ExecBase.loglevel = 5;
    // Takes both ways through the client: "service" is accepted, "othername" fails the name check
    // and logs it. The result of the command is not checked, as it differs between the two.
    for (const char *identity : {"service", "othername"}) {
        TlsService service(Identity(identity));
        auto client = NewClient(certs.auth, service.port);
        ASSERT_EQ(client->SetupContext("racer", certs.token.c_str(), users.c_str()), 1u);
        // Puts the token into the request too, so a log line that quoted the request would be
        // found.
        const std::string request = "CONNECT|racer|1.0|" + certs.token + "|";
        client->SendCommand(request.data(), static_cast<uint32_t>(request.size()));
        // Gives 1 despite the wrong token, because the context from the first call is kept and the
        // token is not tried.
        EXPECT_EQ(client->SetupContext("racer", "wrong", users.c_str()), 1u);
    }
    // A fresh client does try the wrong token, which adds the lines of a failed set-up to the log.
    auto client = NewClient(certs.auth, 1);
    client->SetupContext("racer", "wrong token", users.c_str());
    // An empty log would pass the loop below without checking anything.
    ASSERT_FALSE(exectest::gLog.empty());
    for (const std::string &line : exectest::gLog) {
        EXPECT_EQ(line.find(certs.token), std::string::npos) << line;
        EXPECT_EQ(line.find(certs.defaultphrase), std::string::npos) << line;
    }
}

TEST_F(SSLClientTest, ReferenceClientVerifiesTheService)
{
    const Certificates &certs = TestCertificates();
    // With -verify_return_error a certificate that does not verify ends the client with an error
    // instead of a mere message. The paths are quoted because the command goes through the shell.
    const std::string common = " -CAfile '" + (certs.folder / "ca.pem").string() +
                               "' -verify_hostname service.zvx.test -verify_return_error -servername service.zvx.test";
    const std::string identity = " -cert '" + (certs.folder / "client.pem").string() + "' -key '" +
                                 (certs.folder / "client.key").string() + "'";
    struct Case { const char *why; const char *version; bool withcert; bool ok; };
    // The refusal is tested with TLS 1.2, where the service checks the client's certificate before
    // the handshake ends. In TLS 1.3 the client can finish its side first and would not reliably
    // report the refusal.
    const Case cases[] = {
        {"TLS 1.2 with the client's certificate", " -tls1_2", true, true},
        {"TLS 1.3 with the client's certificate", " -tls1_3", true, true},
        {"no client certificate is refused", " -tls1_2", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TlsService service(Replying("\x01"));
        // The empty input makes s_client leave once it is connected, so its exit code tells
        // whether the handshake worked.
        const std::string command = "openssl s_client -connect 127.0.0.1:" + std::to_string(service.port) + common +
                                    c.version + (c.withcert ? identity : "") + " </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()) == 0, c.ok);
        EXPECT_EQ(service.record.handshakes.load(), c.ok ? 1u : 0u);
    }
}
