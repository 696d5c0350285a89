// Stand-in for the shell's main-thread services until the main loop is built: the display
// thread posts a reset or a cooperative-level test and waits up to 10 s for the main
// thread's loop (AnswerMainThreadRequests) to answer. A caller that is the main thread
// itself, or any caller of the mono-task loop, is answered directly: nobody else would.
#include <mutex>
#include <thread>
#include "exec/log.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "limner/display.h"

namespace {

constexpr uint32_t kWait = 10000000;   // µs
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;
constexpr int64_t kNoRequest = -1;

struct Requests {
    std::mutex mutex;
    std::thread::id mainthread;
    bool monotask = false;
    int64_t reset = kNoRequest;        // the adaptor to reset
    uint32_t resetanswer = kNoAnswer;
    int64_t test = kNoRequest;         // 0 while a test is asked for
    uint32_t testanswer = kNoAnswer;
};

Requests &R()
{
    static Requests requests;
    return requests;
}

bool Direct()
{
    Requests &r = R();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.monotask || r.mainthread == std::this_thread::get_id() || r.mainthread == std::thread::id();
}

// Posts the request and waits for its answer; the request is withdrawn after the wait.
uint32_t Ask(int64_t Requests::*word, uint32_t Requests::*answer, int64_t value)
{
    Requests &r = R();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.*word = value;
    }
    T_TIMEUNIT watch;
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(r.mutex);
            if (r.*word == kNoRequest) {
                return r.*answer;
            }
            if (StopTimeUnit(&watch) >= kWait) {
                r.*word = kNoRequest;
                return kNoAnswer;
            }
        }
        ESleep(1);
    }
}

}  // namespace

void SetMainThreadLoop(bool monotask)
{
    Requests &r = R();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.mainthread = std::this_thread::get_id();
    r.monotask = monotask;
}

uint32_t ResetDeviceOnMainThread(uint32_t adaptor)
{
    if (Direct()) {
        return ResetD3DDevice(adaptor);
    }
    return Ask(&Requests::reset, &Requests::resetanswer, int64_t(adaptor));
}

uint32_t TestCooperativeLevelOnMainThread()
{
    if (Direct()) {
        return TestD3DCooperativeLevel();
    }
    return Ask(&Requests::test, &Requests::testanswer, 0);
}

void AnswerMainThreadRequests()
{
    Requests &r = R();
    std::unique_lock<std::mutex> guard(r.mutex);
    if (r.reset != kNoRequest) {
        const uint32_t adaptor = uint32_t(r.reset);
        guard.unlock();
        const uint32_t answer = ResetD3DDevice(adaptor);
        guard.lock();
        r.resetanswer = answer;
        r.reset = kNoRequest;
    }
    if (r.test != kNoRequest) {
        guard.unlock();
        const uint32_t answer = TestD3DCooperativeLevel();
        guard.lock();
        r.testanswer = answer;
        r.test = kNoRequest;
    }
}
