// The layer brought up on 127.0.0.1 with short time-outs, a hook that keeps every event,
// the log lines caught, and the other process of the two-process tests.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/tests/testing.h"
#include "network/network.h"
#include "platform/net/tests/child_fixture.h"
#include "platform/net/testseam.h"

namespace nettest {

constexpr uint32_t kDeadline = 10000;   // ms; only a hung run reaches it

// True once the condition holds, false at the deadline.
inline bool WaitUntil(const std::function<bool()> &done, uint32_t ms = kDeadline)
{
    return childtest::WaitUntil(done, ms);
}

// A copy by value of what the hook was given, so a test can look at it after the player's record
// has been released.
struct Seen {
    uint32_t event;
    uint32_t id;         // player events: the record's id; receive: the sender
    std::string text;    // player events: the name; receive: the bytes
    bool local;
};

// The log pipe and the message hook are plain functions, so they reach the running test through
// the static self. They may run on the transport's service thread, hence one lock over both seen
// and lines.
class NetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Set before the pipe is installed, because CatchLine goes through it and InitNetwork
        // already logs.
        self = this;
        _ExecBase.logtofile = 0;
        _ExecBase.loglevel = 5;
        SetPrintfPipe(&NetTest::CatchLine);
        _NetBase.settings = DefaultNetSettings();
        // Port 0 lets the transport pick a free port, so no fixed one has to be available;
        // HostAddress tells which it became.
        _NetBase.settings.port = 0;
        _NetBase.settings.peertimeout = 500;
        std::strcpy(_NetBase.settings.defaultaddress, "127.0.0.1");
        ASSERT_EQ(InitNetwork(), 1);
    }

    void TearDown() override
    {
        // The layer goes down first, while self and the pipe still stand for whatever it logs on
        // the way. Self is cleared last.
        RemoveNetwork();
        SetNetMessageHook(nullptr);
        SetPrintfPipe(nullptr);
        self = nullptr;
    }

    static void CatchLine(char *text)
    {
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        std::lock_guard<std::mutex> guard(self->lock);
        self->lines.push_back(line);
    }

    // SetUp does not install this; a test that wants events passes it to SetNetMessageHook.
    static int32_t Hook(void *, uint32_t event, void *data)
    {
        Seen s{event, 0, "", false};
        if (event == NETHOOK_CREATE_PLAYER || event == NETHOOK_DESTROY_PLAYER) {
            const auto *p = static_cast<T_NET_PLAYER *>(data);
            // Asked before the lock is taken: the mutex is not recursive, and a line logged under
            // it would block in CatchLine.
            s = Seen{event, p->id, p->name, NetIsPlayerLocal(p)};
        } else if (event == NETHOOK_RECEIVE) {
            const auto *r = static_cast<T_NET_RECEIVE_DATA *>(data);
            // Built with the size, so zero bytes inside a message are kept.
            s = Seen{event, r->sender, std::string(reinterpret_cast<char *>(r->data), r->size), false};
        }
        std::lock_guard<std::mutex> guard(self->lock);
        self->seen.push_back(s);
        self->changed.notify_all();
        return 0;
    }

    // Looks through all events kept so far, so one that came before the call counts too. The test
    // runs with the lock held and must not call SeenOf or Logged. False at the deadline.
    bool WaitSeen(const std::function<bool(const Seen &)> &test, uint32_t ms = kDeadline)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(ms), [&] {
            for (const Seen &s : seen) {
                if (test(s)) {
                    return true;
                }
            }
            return false;
        });
    }

    // A copy in order of arrival, so the caller can walk it without the lock while more events
    // come in.
    std::vector<Seen> SeenOf(uint32_t event)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Seen> out;
        for (const Seen &s : seen) {
            if (s.event == event) {
                out.push_back(s);
            }
        }
        return out;
    }

    // Finds the text anywhere in a line caught since SetUp, so an earlier line with the same words
    // satisfies it as well.
    bool Logged(const std::string &text)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string &line : lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The null address makes NewNetworkSession fall back on the default address from SetUp.
    bool Host(const char *player = "Hostess", const char *name = "Test Game")
    {
        const T_NET_SESSION_BLOCK block = {name, nullptr};
        return NewNetworkSession(player, &block, 0) != 0;
    }

    // Meaningful once Host has succeeded, as only then is the bound port known.
    std::string HostAddress() const { return "127.0.0.1:" + std::to_string(_NetBase.deviceaddress.port); }

    static NetTest *self;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> seen;
    std::vector<std::string> lines;
};

inline NetTest *NetTest::self = nullptr;

// The other process: the network peer program.
class Child : public childtest::ChildProcess {
public:
    explicit Child(const std::vector<std::string> &args) : ChildProcess("net", Argv(args), kDeadline) {}

private:
    // Static because it runs while the base class is still being constructed from its result.
    static std::vector<std::string> Argv(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {exectest::BesideThisProgram("network_peer")};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
};

}  // namespace nettest
