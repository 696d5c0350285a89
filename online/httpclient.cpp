// The HTTP/1.0 GET client: the request goes out on the caller's thread, the response comes
// in on a thread of the transfer; the caller polls the state and the count.
#include <cstdio>
#include <cstring>

#include "exec/time.h"
#include "online/online.h"
#include "platform/clock.h"
#include "platform/socket/socket.h"
#include "platform/thread.h"

namespace {

constexpr uint16_t kHttpPort = 80;

// A longer text is cut to fit. The buffer also carries the request and the received chunks, so an
// error text replaces whatever it held.
void SetMessage(cHTTPClient *client, const char *text)
{
    std::snprintf(client->message, sizeof client->message, "%s", text);
}

// Ends a request that failed before its thread started.
void FailRequest(cHTTPClient *client, const char *text)
{
    platform::CloseSocket(client->socket);
    client->socket = platform::NO_SOCKET;
    // The text is written before the state is released, so a poller that sees HTTP_FAILED can read
    // the message.
    SetMessage(client, text);
    client->state.store(HTTP_FAILED, std::memory_order_release);
}

// The thread's last word, unless the caller already ended the transfer.
void FinishTransfer(cHTTPClient *client, uint32_t state)
{
    // The exchange succeeds only from HTTP_RECEIVING, so an HTTP_ABORTED or HTTP_TIMEDOUT stored
    // by the caller stays.
    uint32_t receiving = HTTP_RECEIVING;
    client->state.compare_exchange_strong(receiving, state, std::memory_order_acq_rel);
}

uint32_t ReceiveResponse(void *param)
{
    auto *client = static_cast<cHTTPClient *>(param);
    for (;;) {
        const int64_t got = platform::ReceiveSocket(client->socket, client->message, sizeof client->message);
        if (got < 0) {
            SetMessage(client, "Could not receive server response");
            FinishTransfer(client, HTTP_FAILED);
            return 0;
        }
        // Zero bytes mean that the server closed its side, which is how an HTTP/1.0 response ends;
        // no Content-Length is read.
        if (got == 0) {
            FinishTransfer(client, HTTP_DONE);
            return 0;
        }
        // Only the first bytes are kept; the rest is counted.
        const uint32_t held = client->HeldBytes();
        // With 79,000 bytes held and 3,000 arriving, 1,000 are kept and the count goes to 82,000;
        // from then on HeldBytes gives 80,000 and the room is 0.
        const uint32_t room = HTTP_AREA_SIZE - held;
        const uint32_t keep = static_cast<uint64_t>(got) < room ? static_cast<uint32_t>(got) : room;
        std::memcpy(client->response + held, client->message, keep);
        // Released after the copy, so a reader that sees the new count also sees its bytes. This
        // thread alone adds to the count, so a separate load and store are enough.
        client->received.store(client->received.load(std::memory_order_relaxed) + static_cast<uint32_t>(got),
                               std::memory_order_release);
    }
}

// "name" or "name:port"; false for a port that is no number from 1 to 65535.
bool SplitHost(const char *host, char *name, uint32_t namesize, uint16_t *port)
{
    std::snprintf(name, namesize, "%s", host);
    *port = kHttpPort;
    char *colon = std::strrchr(name, ':');
    if (!colon) {
        return true;
    }
    *colon = 0;
    uint32_t value = 0;
    const char *digit = colon + 1;
    // Stopping once the value passes 65535 keeps a long digit string from overflowing: "99999999"
    // stops at 99999 with digits left over, and the final test refuses it.
    for (; *digit >= '0' && *digit <= '9' && value <= 65535; ++digit) {
        value = value * 10 + static_cast<uint32_t>(*digit - '0');
    }
    *port = static_cast<uint16_t>(value);
    // At least one digit is required and nothing may follow the digits, so "name:" and "name:80x"
    // both fail.
    return digit != colon + 1 && *digit == 0 && value >= 1 && value <= 65535;
}

bool IsStatusOK(const char *response, uint32_t size)
{
    static const char *const kLines[] = {"HTTP/1.0 200", "HTTP/1.1 200"};
    for (const char *line : kLines) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(line));
        // The size must exceed the prefix because the byte behind it is read too; that byte keeps
        // a code such as "2000" from passing as 200.
        if (size > length && std::memcmp(response, line, length) == 0 &&
            (response[length] == ' ' || response[length] == '\r' || response[length] == '\n')) {
            return true;
        }
    }
    return false;
}

// The offset behind the empty line that ends the headers, or size when there is none.
uint32_t BodyStart(const char *response, uint32_t size)
{
    for (uint32_t at = 0; at + 1 < size; ++at) {
        // Bare line feeds are accepted as well as CR LF pairs. In "A\r\n\r\nB" the match is at 1,
        // so the body starts at 5.
        if (response[at] == '\n' && response[at + 1] == '\n') {
            return at + 2;
        }
        if (at + 3 < size && std::memcmp(response + at, "\r\n\r\n", 4) == 0) {
            return at + 4;
        }
    }
    return size;
}

}  // namespace

cHTTPClient::cHTTPClient()
    : address(0), port(kHttpPort), host{}, url{}, started(1), socket(platform::NO_SOCKET), thread(nullptr),
      starttime(0), state(HTTP_RECEIVING), received(0), message{}, response{}, resultlength(0)
{
}

cHTTPClient::~cHTTPClient()
{
    // The receive thread writes into this object's buffers, so it has to be ended before they go.
    EndTransfer();
}

uint32_t cHTTPClient::HeldBytes() const
{
    const uint32_t count = received.load(std::memory_order_acquire);
    return count < HTTP_AREA_SIZE ? count : HTTP_AREA_SIZE;
}

void cHTTPClient::EndTransfer()
{
    // The order matters: shut down, join, then close. Closing first would leave the thread
    // receiving on a descriptor that is no longer its own.
    if (thread) {
        platform::ShutdownSocket(socket);
        // The shut-down socket wakes the receive; the join cannot outlast the receive time-out.
        platform::EndThread(thread, _OnlineSettings.sockettimeout + 1000);
        thread = nullptr;
    }
    platform::CloseSocket(socket);
    socket = platform::NO_SOCKET;
}

// Resolving, connecting and sending are done before this returns, so the caller can be held up
// here; failures show in state and message.
void cHTTPClient::Get(const char *host_, const char *path)
{
    if (thread) {
        uint32_t receiving = HTTP_RECEIVING;
        state.compare_exchange_strong(receiving, HTTP_ABORTED, std::memory_order_acq_rel);
        EndTransfer();
    }
    received.store(0, std::memory_order_release);   // only once the old thread is gone
    if (!started) {
        FailRequest(this, "Winsock did not start up correctly");
        return;
    }
    // The URL holds both texts: a host or path too long for their own buffers cannot fit in it.
    static_assert(sizeof url <= sizeof host);
    if (!host_ || !path ||
        std::snprintf(url, sizeof url, "http://%s/%s", host_, path) >= static_cast<int>(sizeof url)) {
        FailRequest(this, "Host or URL string is too long.");
        return;
    }
    std::snprintf(host, sizeof host, "%s", host_);
    char name[sizeof host];
    // The name goes to the resolver without its port, while host keeps the text as given.
    if (!SplitHost(host, name, sizeof name, &port) || !platform::ResolveIPv4(name, &address)) {
        FailRequest(this, "Host was not found.");
        return;
    }
    socket = platform::OpenTcpSocket(nullptr);
    if (socket == platform::NO_SOCKET ||
        !platform::ConnectTcpSocket(socket, address, port, _OnlineSettings.sockettimeout, nullptr)) {
        FailRequest(this, "Could not connect to server");
        return;
    }
    const int length = std::snprintf(message, sizeof message, "GET %s HTTP/1.0\r\nUser-Agent:CustomClient/1.0\r\n\r\n", url);
    // Must be set before the thread starts, since FinishTransfer can only leave HTTP_RECEIVING; a
    // state left from an earlier request would stay for good.
    state.store(HTTP_RECEIVING, std::memory_order_release);
    // The whole request has to be out before the thread starts, because the thread receives into
    // the same message buffer.
    if (platform::SendSocket(socket, message, static_cast<size_t>(length)) != length) {
        FailRequest(this, "Could not send URL request");
        return;
    }
    starttime = platform::SystemMilliseconds();
    thread = platform::StartThread(ReceiveResponse, this, 0, 0, nullptr);
    if (!thread) {
        FailRequest(this, "Could not receive server response");
    }
}

const char *cHTTPClient::Fetch(const char *host_, const char *path)
{
    Game_SetOnlineStatus(TEXT_ONLINE_CONNECTING);
    Get(host_, path);
    resultlength = 0;
    const char *found = nullptr;
    while (!found) {
        const uint32_t now = state.load(std::memory_order_acquire);
        if (now != HTTP_RECEIVING && now != HTTP_DONE) {
            break;
        }
        Game_SetOnlineStatus(TEXT_ONLINE_FETCHING);
        Pause(1);
        // The time runs from when the request had been sent, so resolving and connecting do not
        // count towards the limit.
        if (platform::SystemMilliseconds() - starttime > HTTP_FETCH_TIME) {
            state.store(HTTP_TIMEDOUT, std::memory_order_release);
            break;
        }
        // The response is searched only after the thread has reported its end, when nothing more
        // is written to it.
        if (now == HTTP_DONE && received.load(std::memory_order_acquire) > 0) {
            Game_SetOnlineStatusTimed(TEXT_ONLINE_RECEIVED);
            found = FindServersScript(response, HeldBytes(), &resultlength);
        }
    }
    // The result points into the response area, so it outlives the transfer but not the next Get
    // or the client itself.
    EndTransfer();
    if (!found) {
        Game_SetOnlineStatusTimed(TEXT_ONLINE_FAILED);
    }
    return found;
}

const char *FindServersScript(const char *response, uint32_t size, uint32_t *length)
{
    *length = 0;
    if (!response || !IsStatusOK(response, size)) {
        return nullptr;
    }
    const uint32_t body = BodyStart(response, size);
    // Without a header end the body offset equals size and the search is skipped. With size 100
    // and the bracket at 45, the length is 55; the text has no terminating zero, so callers need
    // that length.
    const void *bracket = body < size ? std::memchr(response + body, '[', size - body) : nullptr;
    if (!bracket) {
        return nullptr;
    }
    const char *start = static_cast<const char *>(bracket);
    *length = size - static_cast<uint32_t>(start - response);
    return start;
}
