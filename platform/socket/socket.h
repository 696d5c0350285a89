// IPv4 TCP sockets: name look-up, dotted addresses, connect, send and receive bounded by
// time-outs, and a loopback listener for tests. A socket is a host descriptor (-1 none);
// errors come back as host error numbers. Addresses and ports are in host order.
// Sections: addresses, client sockets, listening.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int NO_SOCKET = -1;

// ---- addresses ----------------------------------------------------------------

bool ParseIPv4(const char *text, uint32_t *address);     // dotted form only, no look-up
bool ResolveIPv4(const char *host, uint32_t *address);    // the first IPv4 address of the name

// ---- client sockets ---------------------------------------------------------------

int OpenTcpSocket(int *error);                             // NO_SOCKET and *error on failure
// Connects within timeout ms, then bounds every later send and receive by timeout ms each.
bool ConnectTcpSocket(int socket, uint32_t address, uint16_t port, uint32_t timeout, int *error);
bool SetSocketTimeouts(int socket, uint32_t timeout);      // ms for each send and receive; 0 none
int64_t SendSocket(int socket, const void *data, size_t size);   // bytes sent, -1 on failure
int64_t ReceiveSocket(int socket, void *buffer, size_t size);    // 0 when the peer closed, -1 on failure
void ShutdownSocket(int socket);                           // both ways: wakes a blocked receive
void CloseSocket(int socket);                              // NO_SOCKET is ignored
int LastSocketError();                                     // of the calling thread

// ---- listening (loopback services of the tests) ---------------------------------------

int ListenLoopback(uint16_t *port, int *error);            // 127.0.0.1 on an ephemeral port
int AcceptSocket(int listener, uint32_t timeout);          // NO_SOCKET when nobody came in time

}  // namespace platform
