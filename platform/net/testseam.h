// What the network tests need of the host beyond the layer: raw senders that speak
// anything (plain UDP and ENet), a lossy relay between a peer and its host, and child
// processes that a test can start, kill outright and wait for.
// Sections: raw senders, lossy relay, child processes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/net.h"

namespace platform::net {

// ---- raw senders -------------------------------------------------------------------

bool SendRawUdp(const Address &to, const std::vector<uint8_t> &bytes);

struct RawClient;   // one ENet connection that sends whatever it is given

RawClient *ConnectRaw(const Address &host, uint32_t timeout);   // null when no connection within timeout ms
// Listens on 127.0.0.1 (a free port); the first connection made during ServiceRaw is
// the one it sends to.
RawClient *ListenRaw(Address *bound);
void SendRaw(RawClient *client, uint8_t channel, const std::vector<uint8_t> &bytes);
// Services the connection for ms; false once the other side has dropped it (or, listening,
// while none has come).
bool ServiceRaw(RawClient *client, uint32_t ms);
// Services what has come without waiting (many connections in one loop); false once dropped.
bool PollRaw(RawClient *client);
size_t RawReceivedCount(const RawClient *client);
void CloseRaw(RawClient *client);

// ---- lossy relay ---------------------------------------------------------------------

struct Relay;

// Listens on 127.0.0.1 (a free port) and passes datagrams both ways between its client
// and the target, losing `lossPercent` of them and holding `reorderPercent` back until
// after the next one, from a generator seeded with `seed`.
Relay *StartRelay(const Address &target, uint32_t lossPercent, uint32_t reorderPercent, uint32_t seed);
Address RelayAddress(const Relay *relay);
uint32_t RelayDropped(const Relay *relay);
void StopRelay(Relay *relay);

// ---- child processes --------------------------------------------------------------------

// Starts argv[0] (a path) with its output and errors into the file; -1 on failure.
int StartChild(const std::vector<std::string> &argv, const std::string &output);
void KillChild(int pid);                        // SIGKILL
// Its exit status (128 + a signal), or -1 when it did not end within timeout ms: it is
// then killed and reaped.
int WaitChild(int pid, uint32_t timeout);

}  // namespace platform::net
