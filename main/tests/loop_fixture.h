// The main-loop tests' fixture: the system as the windowing harness starts it, on the
// hand-driven clock (the stopwatches count from it) and hand-driven timers, a thread-safe
// ordered event log that also takes the log lines, handlers that record themselves, and
// the test's own timer thread that fires the control ticks.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exec/log.h"
#include "exec/time.h"
#include "intuition/tests/harness.h"
#include "main/mainloop.h"
#include "limner/mainthread.h"
#include "platform/clock.h"
#include "platform/timer.h"

namespace looptest {

constexpr int64_t kMs = 1000000;   // ns
constexpr int64_t kUs = 1000;      // ns

// What happened, in the order it happened, from any thread.
class Events {
public:
    void Add(const std::string &event)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        list_.push_back(event);
    }
    std::vector<std::string> All()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return list_;
    }
    // Index of the first event equal to it (or starting with it), -1 when none.
    int Find(const std::string &event)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (size_t i = 0; i < list_.size(); i++) {
            if (list_[i].rfind(event, 0) == 0) {
                return int(i);
            }
        }
        return -1;
    }
    int Last(const std::string &event)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (size_t i = list_.size(); i-- > 0;) {
            if (list_[i].rfind(event, 0) == 0) {
                return int(i);
            }
        }
        return -1;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        list_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
};

inline Events gEvents;

// A handler whose refresh runs the function kept in its data word.
struct Hook {
    std::function<void()> run;
};

inline void RunHook(t_Handler *handler)
{
    reinterpret_cast<Hook *>(handler->data)->run();
}

class LoopTest : public inttest::SystemTest {
protected:
    void StartSystem(gpu::Backend backend = gpu::Backend::Recording)
    {
        platform::SetManualTimers(true);
        Start(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The stopwatches count from the hand-driven clock at 0.
        CloseHighResClock();
        platform::SetManualClock(true, 0);
        InitHighResClock();
        gEvents.Clear();
        SetPrintfPipe([](char *text) { gEvents.Add(text); });
        _MainLoop.running.store(1);
        _MainLoop.displayhold.store(1);
    }
    void TearDown() override
    {
        _MainLoop.running.store(0);
        SetMainThreadDeviceCalls(nullptr, nullptr);
        SetMainThreadLoop(false);
        platform::SetManualTimers(false);
        hooks.clear();
        inttest::SystemTest::TearDown();
    }
    // A handler on the list that runs the function on each refresh.
    void AddHook(t_List *list, const char *name, int16_t pri, std::function<void()> run)
    {
        hooks.push_back(std::make_unique<Hook>(Hook{std::move(run)}));
        ASSERT_NE(NewHandler(list, nullptr, RunHook, name, pri, sizeof(t_Handler), uintptr_t(hooks.back().get())),
                  nullptr);
    }
    // The test's timer thread: waits until the loop's timer runs, then calls each step with
    // the clock value at which the timer started.
    static std::thread TimerThread(std::function<void(int64_t start)> steps)
    {
        return std::thread([steps] {
            while (_MainLoop.timer.load() == 0) {
                std::this_thread::yield();
            }
            steps(platform::ReadCounter());
        });
    }
    // Moves the clock to the moment and fires the ticks due by then.
    static void TickAt(int64_t when)
    {
        const int64_t now = platform::ReadCounter();
        if (when > now) {
            platform::AdvanceManualClock(when - now);
        }
        platform::AdvanceManualTimers(0);
    }

    std::vector<std::unique_ptr<Hook>> hooks;
};

}  // namespace looptest
