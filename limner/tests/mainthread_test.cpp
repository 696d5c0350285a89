// The main-thread services past their 10 s bound, on the hand-driven clock: a call the main
// thread has taken holds its asker until it ends, so it never runs on data the asker has
// freed (the asan build sees any such write); a request nobody takes still gives -1.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "limner/mainthread.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kNoAnswer = 0xFFFFFFFF;
constexpr int64_t kPastTheBound = 11'000'000'000;   // ns, beyond the 10 s of the stopwatch

// Holds the main thread's call until the test lets it go.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;
    void Enter()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        changed.notify_all();
    }
};

Latch *gLatch = nullptr;

struct AskersData {
    uint32_t written = 0;
};

uint32_t HeldCall(void *data)
{
    gLatch->Enter();
    static_cast<AskersData *>(data)->written = 0x5A5A;   // freed data here is what asan reports
    return 42;
}

uint32_t HeldReset(uint32_t)
{
    gLatch->Enter();
    return 0;
}

uint32_t NoTest()
{
    return 0;
}

// A main thread of its own that answers requests until told to stop.
class MainThreadTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::SetManualClock(true, 1'000'000'000);
        gLatch = &latch;
    }
    void TearDown() override
    {
        latch.Open();
        stop = true;
        if (loop.joinable()) {
            loop.join();
        }
        SetMainThreadDeviceCalls(nullptr, nullptr);
        SetMainThreadLoop(false);   // the test's thread is the main thread again
        gLatch = nullptr;
        platform::SetManualClock(false);
    }
    void StartMainLoop(bool answers)
    {
        std::atomic<bool> ready{false};
        loop = std::thread([this, answers, &ready] {
            SetMainThreadLoop(false);
            ready = true;
            while (!stop) {
                if (answers) {
                    AnswerMainThreadRequests();
                }
                WaitMainThreadRequest(1);
            }
        });
        while (!ready) {
            std::this_thread::yield();
        }
    }
    // Moves the clock past the bound and gives the asker time to look at it; the asker
    // that should still wait cannot be made to return early by a slow machine.
    void PassTheBound()
    {
        platform::AdvanceManualClock(kPastTheBound);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Latch latch;
    std::atomic<bool> stop{false};
    std::thread loop;
};

TEST_F(MainThreadTest, ATakenCallHoldsItsAskerPastTheBoundUntilItEnds)
{
    StartMainLoop(true);
    std::atomic<bool> returned{false};
    uint32_t answer = 0;
    std::thread asker([&] {
        auto *data = new AskersData;
        answer = RunOnMainThread(HeldCall, data);
        returned = true;
        EXPECT_EQ(data->written, 0x5A5Au) << "the call ended before its asker went on";
        delete data;
    });
    ASSERT_TRUE(latch.WaitEntered()) << "the main thread took the call";
    PassTheBound();
    EXPECT_FALSE(returned) << "a taken call is not withdrawn at the bound";
    latch.Open();
    asker.join();
    EXPECT_EQ(answer, 42u) << "the asker gets the call's own answer";
}

// The loop ends while the call runs: the asker still waits for the call's end, then gets -1.
TEST_F(MainThreadTest, TheLoopsEndWaitsForARunningCall)
{
    StartMainLoop(true);
    std::atomic<bool> returned{false};
    uint32_t answer = 0;
    std::thread asker([&] {
        auto *data = new AskersData;
        answer = RunOnMainThread(HeldCall, data);
        returned = true;
        delete data;
    });
    ASSERT_TRUE(latch.WaitEntered());
    EndMainThreadRequests();
    PassTheBound();
    EXPECT_FALSE(returned);
    latch.Open();
    asker.join();
    EXPECT_EQ(answer, kNoAnswer);
}

// What carries only a number keeps the bound even while the main thread runs it, and a
// request nobody takes gives -1 once the stopwatch passes 10 s.
TEST_F(MainThreadTest, UntakenRequestsAndNumberOnlyRequestsGiveUpAtTheBound)
{
    SetMainThreadDeviceCalls(HeldReset, NoTest);
    StartMainLoop(true);
    uint32_t reset = 0;
    std::thread asker([&] { reset = ResetDeviceOnMainThread(0); });
    ASSERT_TRUE(latch.WaitEntered());
    platform::AdvanceManualClock(kPastTheBound);
    asker.join();   // returns while the reset still runs
    EXPECT_EQ(reset, kNoAnswer);
    latch.Open();
    stop = true;
    loop.join();

    stop = false;
    StartMainLoop(false);   // a main thread that never answers
    std::atomic<bool> posted{false};
    uint32_t work = 0;
    AskersData data;
    std::thread untaken([&] {
        posted = true;
        work = RunOnMainThread(HeldCall, &data);
    });
    while (!posted) {
        std::this_thread::yield();
    }
    // The asker may start its stopwatch after this move: keep moving until it gives up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<bool> done{false};
    std::thread mover([&] {
        while (!done && std::chrono::steady_clock::now() < deadline) {
            platform::AdvanceManualClock(kPastTheBound);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    untaken.join();
    done = true;
    mover.join();
    EXPECT_EQ(work, kNoAnswer);
    EXPECT_EQ(data.written, 0u) << "a withdrawn call never runs";
}

}  // namespace
