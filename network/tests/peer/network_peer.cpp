// The other process of the network tests. "join ADDRESS NAME" finds the session at the
// address, joins it, greets everyone and waits for "bye"; "host" hosts on a free loopback
// port and waits. Each event is one line on the output; it ends on its own after 20 s.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "network/network.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLifetime = std::chrono::seconds(20);

// The hook sets these two while the waiting code in Join and Host polls them, so they are atomic
// and stay valid whichever thread the hook runs on.
std::atomic<bool> gBye{false};
std::atomic<bool> gTerminated{false};

// The format must take one string and two unsigned numbers, in that order. Callers without a
// string pass "" to a bare %s, so "joined%s %u %u" prints as "joined 0 1".
void Line(const char *format, const char *a, uint32_t b, uint32_t c)
{
    std::printf(format, a, b, c);
    std::printf("\n");
    // Output to a pipe is normally held back in a buffer; without the flush a reader would wait
    // for lines already printed, and a killed process would lose them.
    std::fflush(stdout);
}

int32_t Hook(void *, uint32_t event, void *data)
{
    if (event == NETHOOK_CREATE_PLAYER || event == NETHOOK_DESTROY_PLAYER) {
        const auto *p = static_cast<T_NET_PLAYER *>(data);
        Line(event == NETHOOK_CREATE_PLAYER ? "player %s %u %u" : "gone %s %u %u", p->name, p->id, NetIsPlayerLocal(p));
    } else if (event == NETHOOK_RECEIVE) {
        const auto *r = static_cast<T_NET_RECEIVE_DATA *>(data);
        // The payload is taken by its size, not up to a terminator, so a 0-byte message gives an
        // empty text.
        const std::string text(reinterpret_cast<const char *>(r->data), r->size);
        Line("got [%s] %u %u", text.c_str(), r->sender, r->size);
        gBye = gBye || text == "bye";
    } else if (event == NETHOOK_TERMINATE_SESSION) {
        Line("terminated%s %u %u", "", 0, 0);
        gTerminated = true;
    }
    return 0;
}

template <typename F>
bool Until(F done, std::chrono::milliseconds limit)
{
    // The condition is tested before the clock, so one that already holds succeeds even at the
    // limit. A slow condition can overrun the limit, since time is only checked between calls.
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Start()
{
    _NetBase.settings = DefaultNetSettings();
    // Port 0 lets the system pick a free port; Host prints the one it got. These settings must be
    // in place before InitNetwork.
    _NetBase.settings.port = 0;
    _NetBase.settings.peertimeout = 500;
    std::strcpy(_NetBase.settings.defaultaddress, "127.0.0.1");
}

int Join(const char *address, const char *name)
{
    Start();
    std::snprintf(_NetBase.settings.hostaddress, sizeof(_NetBase.settings.hostaddress), "%s", address);
    if (!InitNetwork()) {
        return 2;
    }
    SetNetMessageHook(Hook);
    // The condition does the work itself: each round asks for sessions again, allows 50 ms for
    // answers, then looks at the first entry.
    const bool found = Until([] {
        EnumNetworkSessions();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char *text = GetNetworkSessionName(0);
        return text != NET_SESSION_END && text != nullptr;
    }, std::chrono::milliseconds(3000));
    if (!found) {
        return 3;
    }
    Line("session %s %u %u", GetNetworkSessionName(0), GetNetworkSessionName(1) == NET_SESSION_END, 0);
    JoinNetworkSession(name, GetNetworkSession(0));
    // The result is ignored because connectresult is printed and judged next, so a failed attempt
    // still leaves its "joined" line.
    Until([] { return NetworkConnectionComplete() != 0; }, std::chrono::milliseconds(5000));
    Line("joined%s %u %u", "", uint32_t(_NetBase.connectresult.load()), _NetBase.sessionflag.load());
    // Two players means this one and the host; the search for the host's id below relies on both
    // being known.
    if (_NetBase.connectresult < 0 || !Until([] { return _NetBase.playercount == 2; }, std::chrono::milliseconds(3000))) {
        return 4;
    }
    uint32_t host = 0;
    for (uint32_t id = 1; id < 100 && !host; id++) {
        host = NetworkGetPlayerName(id) && !NetIsIDLocal(id) ? id : 0;
    }
    SendNetworkMessage("hello all", 9);
    SendNetworkMessageTo("to host", 7, host);
    SendNetworkMessageTo("", 0, host);
    // Printed after all three sends, so whoever waits for "sent" knows they were issued.
    Line("sent%s %u %u", "", host, 0);
    Until([] { return gBye || gTerminated; }, kLifetime);
    TerminateNetworkSession();
    RemoveNetwork();
    return 0;
}

int Host()
{
    Start();
    if (!InitNetwork()) {
        return 2;
    }
    SetNetMessageHook(Hook);
    const T_NET_SESSION_BLOCK block = {"Child game", nullptr};
    if (!NewNetworkSession("Child host", &block, 0)) {
        return 3;
    }
    Line("hosting%s %u %u", "", _NetBase.deviceaddress.port, 0);
    Until([] { return gBye.load(); }, kLifetime);
    RemoveNetwork();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "join") == 0) {
        return Join(argv[2], argv[3]);
    }
    if (argc == 2 && std::strcmp(argv[1], "host") == 0) {
        return Host();
    }
    std::fprintf(stderr, "usage: network_peer join ADDRESS NAME | host\n");
    return 1;
}
