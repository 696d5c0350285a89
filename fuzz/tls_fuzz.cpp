// libFuzzer target over the replies of the secure command client: an in-process TLS service
// on a loopback socket, with the certificates the online tests make, answers each command
// with the input; the client sends one command and reads the reply and its text, as the
// game does after log-in. One client for the run: its sessions are resumed as the game's are.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fuzz/fuzzing.h"
#include "exec/script.h"
#include "online/online.h"
#include "online/tests/loopback_service.h"

namespace {

std::mutex replylock;
std::string reply;

struct Client {
    std::unique_ptr<onlinetest::TlsService> service;
    std::unique_ptr<cSSLClient> client;
};

Client *Ready()
{
    fuzzing::SetUp();
    AddScriptResourceHandler();
    _OnlineSettings.sockettimeout = 1000;
    _OnlineSettings.handshakeretry = 300;
    onlinetest::TlsOptions options;
    options.answer = [](const std::string &) {
        std::lock_guard<std::mutex> hold(replylock);
        return reply;
    };
    auto *c = new Client;
    c->service = std::make_unique<onlinetest::TlsService>(options);
    c->client = std::make_unique<cSSLClient>();
    AllocString(onlinetest::SysFolder(onlinetest::TestCertificates().auth).c_str(), &c->client->certfolder);
    AllocString("127.0.0.1", &c->client->servers.address);
    c->client->servers.port = c->service->port;
    if (c->client->SetupContext("racer", nullptr, nullptr) != 1) {
        std::fprintf(stderr, "tls_fuzz: the client could not be set up\n");
        std::abort();
    }
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Client *c = Ready();
    if (size > HTTP_AREA_SIZE) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(replylock);
        reply.assign(reinterpret_cast<const char *>(data), size);
    }
    static const std::string request = "GET_ADDRESS|GAME|";
    c->client->SendCommand(request.data(), uint32_t(request.size()));
    STRING text = {};
    c->client->GetReplyText(&text);
    FreeString(&text);
    return 0;
}
