// POSIX sockets behind the system's own socket calls.
#include "platform/socket/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Takes host order and swaps both parts to network order, so callers never convert.
sockaddr_in MakeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(address);
    return in;
}

bool SetBlocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    // Changes only the non-blocking bit and writes the other status flags back as they were.
    return fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Waits for the socket to be ready for the events within timeout ms.
bool WaitSocket(int socket, short events, uint32_t timeout)
{
    pollfd entry = {socket, events, 0};
    int ready;
    do {
        ready = poll(&entry, 1, static_cast<int>(timeout));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        // poll reports a time-out as 0 without setting errno; it is set here so that
        // ConnectTcpSocket can hand a meaningful error to its caller.
        errno = ETIMEDOUT;
    }
    // Ready can also mean that the socket has failed, since poll reports errors whatever events
    // were asked for; after a connect the outcome must still be read.
    return ready > 0;
}

}  // namespace

// ---- addresses ----------------------------------------------------------------

bool ParseIPv4(const char *text, uint32_t *address)
{
    in_addr in = {};
    // inet_pton returns 1 only for a valid address; otherwise the caller's variable stays
    // untouched.
    if (!text || inet_pton(AF_INET, text, &in) != 1) {
        return false;
    }
    *address = ntohl(in.s_addr);
    return true;
}

bool ResolveIPv4(const char *host, uint32_t *address)
{
    if (!host || !host[0]) {
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    // Without a socket type the list would repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        return false;
    }
    *address = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

// ---- client sockets ---------------------------------------------------------------

int OpenTcpSocket(int *error)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0 && error) {
        *error = errno;
    }
    return s < 0 ? NO_SOCKET : s;
}

bool ConnectTcpSocket(int socket, uint32_t address, uint16_t port, uint32_t timeout, int *error)
{
    const sockaddr_in in = MakeAddress(address, port);
    // A blocking connect would wait as long as the system likes; a non-blocking one returns at
    // once with EINPROGRESS, and the wait is then bounded by poll.
    bool ok = SetBlocking(socket, false);
    if (ok && connect(socket, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0) {
        ok = errno == EINPROGRESS && WaitSocket(socket, POLLOUT, timeout);
        int pending = 0;
        socklen_t length = sizeof pending;
        // The socket becomes writable on failure as well as on success. The pending error tells
        // them apart and is moved to errno for the common exit below.
        if (ok && getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending != 0) {
            errno = pending;
            ok = false;
        }
    }
    // Later sends and receives rely on blocking mode, where the socket's time-outs apply. On
    // failure the socket stays open and is the caller's to close.
    ok = ok && SetBlocking(socket, true) && SetSocketTimeouts(socket, timeout);
    if (!ok && error) {
        *error = errno;
    }
    return ok;
}

bool SetSocketTimeouts(int socket, uint32_t timeout)
{
    timeval limit = {};
    limit.tv_sec = timeout / 1000;
    // The part below a second goes into microseconds: 1500 ms becomes 1 s and 500000 µs.
    limit.tv_usec = static_cast<suseconds_t>(timeout % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

int64_t SendSocket(int socket, const void *data, size_t size)
{
    ssize_t sent;
    do {
        // Without this flag, sending to a peer that has closed could raise SIGPIPE and end the
        // program; now it fails with EPIPE. Fewer bytes than asked may be sent, so the caller must
        // check the count.
        sent = send(socket, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

int64_t ReceiveSocket(int socket, void *buffer, size_t size)
{
    ssize_t got;
    do {
        got = recv(socket, buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

void ShutdownSocket(int socket)
{
    if (socket != NO_SOCKET) {
        shutdown(socket, SHUT_RDWR);
    }
}

void CloseSocket(int socket)
{
    if (socket != NO_SOCKET) {
        close(socket);
    }
}

int LastSocketError()
{
    // Must be asked right after the failed call, before another call changes errno.
    return errno;
}

// ---- listening ----------------------------------------------------------------------

int ListenLoopback(uint16_t *port, int *error)
{
    const int s = OpenTcpSocket(error);
    if (s == NO_SOCKET) {
        return NO_SOCKET;
    }
    sockaddr_in in = MakeAddress(INADDR_LOOPBACK, 0);
    socklen_t length = sizeof in;
    // Binding to port 0 lets the system choose a free port, and getsockname then reads the choice
    // back into the same address.
    if (bind(s, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&in), &length) != 0) {
        // The error is taken before close, which may change errno.
        if (error) {
            *error = errno;
        }
        close(s);
        return NO_SOCKET;
    }
    *port = ntohs(in.sin_port);
    return s;
}

int AcceptSocket(int listener, uint32_t timeout)
{
    if (!WaitSocket(listener, POLLIN, timeout)) {
        return NO_SOCKET;
    }
    const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? NO_SOCKET : s;
}

}  // namespace platform
