// Layers on 127.0.0.1 whose events a test can wait for, with a deadline that only ends a
// hung run.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/net.h"

namespace nettest {

using namespace platform::net;

constexpr uint32_t kDeadline = 10000;   // ms

inline Guid TestApplication()
{
    Guid g{};
    std::memcpy(g.bytes, "zvx test session", 16);
    return g;
}

inline Settings TestSettings()
{
    Settings s = DefaultSettings();
    s.application = TestApplication();
    s.peertimeout = 400;
    return s;
}

// One layer and every event it delivered.
class Side {
public:
    Side() : layer(OpenLayer(&Side::Sink, this)) {}
    ~Side() { CloseLayer(layer); }

    static void Sink(void *user, const Event &e)
    {
        auto *self = static_cast<Side *>(user);
        std::function<void(const Event &)> also;
        {
            std::lock_guard<std::mutex> guard(self->lock);
            also = self->onevent;
        }
        if (also) {
            also(e);
        }
        std::lock_guard<std::mutex> guard(self->lock);
        self->events.push_back(e);
        self->changed.notify_all();
    }

    // True once the events so far satisfy the test, false at the deadline.
    bool WaitAll(const std::function<bool(const std::vector<Event> &)> &test, uint32_t ms = kDeadline)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return test(events); });
    }

    bool WaitFor(const std::function<bool(const Event &)> &test, uint32_t ms = kDeadline)
    {
        return WaitAll([&](const std::vector<Event> &all) {
            return std::any_of(all.begin(), all.end(), test);
        }, ms);
    }

    bool WaitKind(EventKind kind, uint32_t ms = kDeadline)
    {
        return WaitFor([&](const Event &e) { return e.kind == kind; }, ms);
    }

    bool WaitCount(EventKind kind, size_t count, uint32_t ms = kDeadline)
    {
        return WaitAll([&](const std::vector<Event> &all) {
            return size_t(std::count_if(all.begin(), all.end(), [&](const Event &e) { return e.kind == kind; })) >= count;
        }, ms);
    }

    std::vector<Event> Of(EventKind kind)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Event> out;
        for (const Event &e : events) {
            if (e.kind == kind) {
                out.push_back(e);
            }
        }
        return out;
    }

    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        for (const Event &e : Of(EVENT_RECEIVE)) {
            out.emplace_back(e.data.begin(), e.data.end());
        }
        return out;
    }

    // Runs on the service thread before each event is kept.
    void OnEvent(std::function<void(const Event &)> f)
    {
        std::lock_guard<std::mutex> guard(lock);
        onevent = std::move(f);
    }

    Layer *layer;

private:
    std::function<void(const Event &)> onevent;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Event> events;
};

// Hosts a session on a free pair of loopback ports.
inline Address Host(Side &side, const Settings &settings = TestSettings(), const char *name = "Hostess")
{
    Address bound{};
    EXPECT_TRUE(HostSession(side.layer, settings, Address{IP_LOOPBACK, 0}, name, "Test Game", &bound));
    return bound;
}

// Joins and waits for the connection to complete.
inline bool Join(Side &side, const Address &host, const char *name, const Settings &settings = TestSettings())
{
    if (!JoinSession(side.layer, settings, host, name)) {
        return false;
    }
    return side.WaitFor([](const Event &e) { return e.kind == EVENT_CONNECT_COMPLETE && e.result == NET_OK; });
}

}  // namespace nettest
