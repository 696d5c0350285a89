// The socket form of an address, for the sources of this folder only.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/net/net.h"

namespace platform::net {
// Each source keeps its own copy: the name stays out of the library's exports.
namespace {
inline sockaddr_in SocketAddress(const Address &address)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address.ip);
    a.sin_port = htons(address.port);
    return a;
}
}  // namespace
}  // namespace platform::net
