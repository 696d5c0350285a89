#include "limner/mainthread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "exec/time.h"
#include "platform/gpu/gpu.h"

namespace {

constexpr uint32_t kWait = 10000000;   // µs of the exec stopwatch
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;
constexpr int64_t kNone = -1;
// The stopwatch may be a hand-driven clock that wakes nobody: the waiter looks at it this
// often (ms) besides being woken by the answer.
constexpr auto kLook = std::chrono::milliseconds(2);

// One kind of request. Numbers tell requests apart: the answer carries the number of the
// request it was asked for.
struct Request {
    int64_t value = kNone;       // the adaptor, or 0 for a test; kNone when none waits
    uint64_t asked = 0;          // number of the request posted last
    uint64_t answered = 0;       // number of the request the answer belongs to
    uint64_t taken = 0;          // number of the request the main thread took last
    uint64_t done = 0;           // number of the request whose call ended last
    uint32_t answer = kNoAnswer;
};

struct Service {
    std::mutex mutex;
    std::condition_variable answered;   // the askers wait here
    std::condition_variable posted;     // the main thread's yield waits here
    std::thread::id mainthread;
    bool monotask = false;
    bool ended = false;                 // the loop has ended: other threads get -1 at once
    Request reset, test, work;
    t_MainThreadCall workcall = nullptr;   // with its data, while work waits
    void *workdata = nullptr;
    t_MainThreadReset resetcall = ResetD3DDevice;
    t_MainThreadTest testcall = TestD3DCooperativeLevel;
};

Service &S()
{
    static Service service;
    return service;
}

bool Direct(Service &s)
{
    return s.monotask || s.mainthread == std::this_thread::get_id() || s.mainthread == std::thread::id();
}

// Posts the request and waits for its own answer; withdrawn when none came in time. A
// request that hands the main thread the asker's data (holds) is not withdrawn once taken:
// the asker waits for the call's end, however long, so the call never runs on data the
// asker has let go.
uint32_t Ask(Service &s, std::unique_lock<std::mutex> &lock, Request &r, int64_t value, bool holds)
{
    T_TIMEUNIT watch;
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    const uint64_t mine = ++r.asked;
    r.value = value;
    r.answer = kNoAnswer;
    s.posted.notify_all();
    lock.unlock();
    LetGoOfDisplayContext();   // the main thread's answer may need it
    lock.lock();
    while (r.answered != mine) {
        const bool running = r.taken == mine && r.done != mine;
        if (running && holds) {
            s.answered.wait_for(lock, kLook);
            continue;
        }
        if (r.done == mine || s.ended || StopTimeUnit(&watch) >= kWait) {
            if (r.asked == mine) {
                r.value = kNone;
            }
            return kNoAnswer;
        }
        s.answered.wait_for(lock, kLook);
    }
    return r.answer;
}

// Serves a waiting request of the kind; the answer is dropped when the request was
// withdrawn or replaced while the call ran.
template <typename Call>
void Serve(Service &s, std::unique_lock<std::mutex> &lock, Request &r, Call call)
{
    if (r.value == kNone) {
        return;
    }
    const uint64_t number = r.asked;
    const int64_t value = r.value;
    r.taken = number;
    lock.unlock();
    const uint32_t answer = call(value);
    LetGoOfDisplayContext();   // the display thread draws next
    lock.lock();
    if (r.asked == number && r.value != kNone) {
        r.answer = answer;       // the answer first, then the request word
        r.answered = number;
        r.value = kNone;
    }
    r.done = number;
    s.answered.notify_all();
}

}  // namespace

void SetMainThreadLoop(bool monotask)
{
    Service &s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.mainthread = std::this_thread::get_id();
    s.monotask = monotask;
    s.ended = false;
}

uint32_t ResetDeviceOnMainThread(uint32_t adaptor)
{
    Service &s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (Direct(s)) {
        const t_MainThreadReset call = s.resetcall;
        lock.unlock();
        return call(adaptor);
    }
    return s.ended ? kNoAnswer : Ask(s, lock, s.reset, int64_t(adaptor), false);
}

uint32_t TestCooperativeLevelOnMainThread()
{
    Service &s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (Direct(s)) {
        const t_MainThreadTest call = s.testcall;
        lock.unlock();
        return call();
    }
    return s.ended ? kNoAnswer : Ask(s, lock, s.test, 0, false);
}

uint32_t RunOnMainThread(t_MainThreadCall call, void *data)
{
    Service &s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (Direct(s)) {
        lock.unlock();
        return call(data);
    }
    if (s.ended) {
        return kNoAnswer;
    }
    s.workcall = call;
    s.workdata = data;
    return Ask(s, lock, s.work, 0, true);
}

void AnswerMainThreadRequests()
{
    Service &s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    const t_MainThreadReset reset = s.resetcall;
    const t_MainThreadTest test = s.testcall;
    Serve(s, lock, s.reset, [reset](int64_t adaptor) { return reset(uint32_t(adaptor)); });
    Serve(s, lock, s.test, [test](int64_t) { return test(); });
    const t_MainThreadCall work = s.workcall;
    void *data = s.workdata;
    Serve(s, lock, s.work, [work, data](int64_t) { return work(data); });
}

bool WaitMainThreadRequest(uint32_t ms)
{
    Service &s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto waiting = [&s] {
        return s.reset.value != kNone || s.test.value != kNone || s.work.value != kNone;
    };
    s.posted.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.ended || waiting(); });
    return waiting();
}

void EndMainThreadRequests()
{
    Service &s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.ended = true;
    s.reset.value = kNone;
    s.test.value = kNone;
    s.work.value = kNone;
    s.answered.notify_all();
    s.posted.notify_all();
}

void LetGoOfDisplayContext()
{
    if (gpu::Device *device = _PillState.device) {
        device->ReleaseContext();
    }
}

void SetMainThreadDeviceCalls(t_MainThreadReset reset, t_MainThreadTest test)
{
    Service &s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.resetcall = reset != nullptr ? reset : ResetD3DDevice;
    s.testcall = test != nullptr ? test : TestD3DCooperativeLevel;
}
