// The device hand-shake between the display thread and the main thread: answers from the
// device, time-outs that withdraw the request, an answer that belongs to its own request,
// direct answers, and the quit.
#include "main/tests/loop_fixture.h"

namespace looptest {
namespace {

constexpr uint32_t kNoAnswer = 0xFFFFFFFF;
constexpr int64_t kTenSeconds = 10000 * kMs;

// The main thread's device calls as the tests script them: reset number n answers 100 + n
// and the first one holds until released; a test answers 7.
std::atomic<int> gResets{0};
std::atomic<bool> gRelease{false};
std::atomic<std::thread::id> gRanOn;

uint32_t ScriptedReset(uint32_t)
{
    gRanOn.store(std::this_thread::get_id());
    const int n = ++gResets;
    while (n == 1 && !gRelease.load()) {
        std::this_thread::yield();
    }
    return 100u + uint32_t(n);
}

uint32_t ScriptedTest()
{
    gRanOn.store(std::this_thread::get_id());
    return 7;
}

class HandshakeTest : public LoopTest {
protected:
    void SetUp() override
    {
        StartSystem();
        SetMainThreadDeviceCalls(ScriptedReset, ScriptedTest);
        gResets = 0;
        gRelease = false;
        gRanOn = std::thread::id();
    }
    // The test's thread is the main thread; it answers until the asking thread is done.
    static void AnswerUntilDone(std::thread &asking, std::atomic<bool> &done)
    {
        while (!done.load()) {
            RunMainThreadPass();
        }
        asking.join();
    }
    // Waits until a request is posted; the caller does not take it.
    static void WaitUntilPosted()
    {
        while (!WaitMainThreadRequest(1)) {
        }
    }
    // A display thread's reset request that the test's thread, the main thread, leaves waiting.
    static std::thread PostUntakenReset(uint32_t &answer)
    {
        SetMainThreadLoop(false);
        std::thread display([&answer] { answer = ResetDeviceOnMainThread(0); });
        WaitUntilPosted();
        return display;
    }
};

TEST_F(HandshakeTest, TheMainThreadAnswersWithTheDevicesResults)
{
    ASSERT_FALSE(HasFatalFailure());
    SetMainThreadDeviceCalls(nullptr, nullptr);
    Dev()->SimulateDeviceLoss(1);   // one lost answer, then not-reset until a reset
    SetMainThreadLoop(false);
    std::vector<uint32_t> answers;
    std::atomic<bool> done{false};
    std::thread display([&] {
        answers.push_back(TestCooperativeLevelOnMainThread());
        answers.push_back(TestCooperativeLevelOnMainThread());
        answers.push_back(ResetDeviceOnMainThread(0));
        answers.push_back(TestCooperativeLevelOnMainThread());
        done = true;
    });
    AnswerUntilDone(display, done);
    EXPECT_EQ(answers, (std::vector<uint32_t>{gpu::ERR_DEVICE_LOST, gpu::ERR_DEVICE_NOT_RESET, gpu::OK, gpu::OK}));
}

TEST_F(HandshakeTest, ARequestNotTakenInTenSecondsIsWithdrawn)
{
    ASSERT_FALSE(HasFatalFailure());
    uint32_t answer = 0;
    std::thread display = PostUntakenReset(answer);
    platform::AdvanceManualClock(kTenSeconds);   // the main thread is busy elsewhere
    display.join();
    EXPECT_EQ(answer, kNoAnswer);
    RunMainThreadPass();
    EXPECT_EQ(gResets.load(), 0) << "a withdrawn request is never served";

    std::atomic<bool> done{false};
    std::thread next([&] {
        answer = TestCooperativeLevelOnMainThread();
        done = true;
    });
    AnswerUntilDone(next, done);
    EXPECT_EQ(answer, 7u);
}

TEST_F(HandshakeTest, AResetStillRunningAtTheTimeOutKeepsItsAnswerToItself)
{
    ASSERT_FALSE(HasFatalFailure());
    std::atomic<bool> ready{false}, stop{false};
    std::thread mainthread([&] {
        SetMainThreadLoop(false);
        ready = true;
        while (!stop.load()) {
            RunMainThreadPass();
        }
    });
    while (!ready.load()) {
        std::this_thread::yield();
    }
    uint32_t first = 0, second = 0;
    std::thread display([&] { first = ResetDeviceOnMainThread(0); });
    while (gResets.load() == 0) {
        std::this_thread::yield();   // the main thread is inside the first reset
    }
    platform::AdvanceManualClock(kTenSeconds);
    display.join();
    EXPECT_EQ(first, kNoAnswer);

    std::thread again([&] { second = ResetDeviceOnMainThread(0); });
    WaitUntilPosted();
    gRelease = true;   // the first reset ends now, with 101
    again.join();
    stop = true;
    mainthread.join();
    EXPECT_EQ(second, 102u) << "the second request got its own reset, not the late answer";
    EXPECT_EQ(gResets.load(), 2);
}

TEST_F(HandshakeTest, TheMainThreadAndMonoTaskCallersAreAnsweredDirectly)
{
    ASSERT_FALSE(HasFatalFailure());
    gRelease = true;
    SetMainThreadLoop(false);
    EXPECT_EQ(TestCooperativeLevelOnMainThread(), 7u);
    EXPECT_EQ(gRanOn.load(), std::this_thread::get_id()) << "the main thread asks itself";

    SetMainThreadLoop(true);
    uint32_t answer = 0;
    std::thread::id caller;
    std::thread other([&] {
        caller = std::this_thread::get_id();
        answer = ResetDeviceOnMainThread(0);
    });
    other.join();
    EXPECT_EQ(answer, 101u);
    EXPECT_EQ(gRanOn.load(), caller) << "mono-task: no main loop answers, the caller runs it";
}

TEST_F(HandshakeTest, AQuitAnswersAWaitingRequestAtOnce)
{
    ASSERT_FALSE(HasFatalFailure());
    uint32_t answer = 0;
    std::thread display = PostUntakenReset(answer);
    RequestQuit();   // no clock moves: the answer comes from the quit
    display.join();
    EXPECT_EQ(answer, kNoAnswer);
    std::thread late([&] { answer = TestCooperativeLevelOnMainThread(); });
    late.join();
    EXPECT_EQ(answer, kNoAnswer) << "after the end a request waits for nobody";
    RunMainThreadPass();
    EXPECT_EQ(gResets.load(), 0);
    EXPECT_EQ(gRanOn.load(), std::thread::id());
}

}  // namespace
}  // namespace looptest
