/*
 * Answers query datagrams on a loopback UDP socket with bytes the caller supplies. ListenQueries
 * binds the socket and reports the matching session address, each AnswerQuery call handles at most
 * one datagram, and CloseQueries ends it. The descriptor is the only state they share.
 */
#include "platform/net/fuzzseam.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/posixaddress.h"

namespace platform::net {

struct QueryAnswerer {
    int fd = -1;
};

QueryAnswerer *ListenQueries(Address *session)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in s = SocketAddress(Address{IP_LOOPBACK, 0});
    socklen_t length = sizeof(s);
    // The session port is one below the bound port: 40001 is reported as 40000. A bound port of 1
    // would give session port 0, hence the minimum of 2.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&s), sizeof(s)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&s), &length) != 0 || ntohs(s.sin_port) < 2) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    *session = Address{IP_LOOPBACK, uint16_t(ntohs(s.sin_port) - 1)};
    auto *a = new QueryAnswerer;
    a->fd = fd;
    return a;
}

bool AnswerQuery(QueryAnswerer *a, const std::vector<uint8_t> &bytes, uint32_t ms)
{
    pollfd p{a->fd, POLLIN, 0};
    if (poll(&p, 1, int(ms)) <= 0) {
        return false;
    }
    uint8_t buffer[512];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t got = recvfrom(a->fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &length);
    if (got < 0) {
        return false;
    }
    std::vector<uint8_t> answer = bytes;
    Query q;
    Response r;
    // Bytes that do not decode go out unchanged, so malformed answers still reach the asker.
    if (DecodeQuery(buffer, size_t(got), &q) && DecodeResponse(answer.data(), answer.size(), &r)) {
        r.token = q.token;
        answer = EncodeResponse(r);
    }
    sendto(a->fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr *>(&from), sizeof(from));
    return true;
}

void CloseQueries(QueryAnswerer *a)
{
    if (a != nullptr && a->fd >= 0) {
        close(a->fd);
    }
    delete a;
}

}  // namespace platform::net
