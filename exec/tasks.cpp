#include "exec/tasks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "exec/beep.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/time.h"
#include "platform/thread.h"

namespace {

std::atomic<uint32_t> gSemaphoreTimeout{20000};   // ms
std::atomic<uint32_t> gJoinTimeout{5000};         // ms

// "Semaphore" is linked from any thread that makes a semaphore; the task lists are
// changed by the threads that start jobs and by the main thread that reaps them.
std::mutex gSemaphoreListLock;
std::recursive_mutex gTaskListLock;

// The lock under a semaphore: recursive, taken with one compare-and-swap when free and
// given back with a plain store. Only a thread that must wait reads the clock (for the
// report interval), and a release signals only when it sees a waiter. A waiter counted
// just as the owner lets go can be missed by that release, so waiters also look again
// every few milliseconds. The owner is told apart by the address of a per-thread byte.
struct T_SEMAPHORE_LOCK {
    std::atomic<const void *> owner{nullptr};   // null when free
    std::atomic<uint32_t> depth{0};             // written by the owner only; relaxed, read by the inspector
    std::atomic<t_Task *> task{nullptr};        // the owner's task, null for a thread that is no task
    std::atomic<uint32_t> waiters{0};
    std::mutex gate;                            // held by waiters between a try and a wait
    std::condition_variable released;
};

// Initial-exec: read straight from the thread pointer, with no call on every lock.
[[gnu::tls_model("initial-exec")]] thread_local const char tThreadTag = 0;
// The task whose thread this is, for the semaphores' owner name.
[[gnu::tls_model("initial-exec")]] thread_local t_Task *tThreadTask = nullptr;

// A task's thread learns its task before its routine runs.
struct T_TASK_START {
    t_Task *task;
    t_TaskRoutine routine;
    void *param;
};

uint32_t TaskStart(void *param)
{
    const T_TASK_START start = *static_cast<T_TASK_START *>(param);
    delete static_cast<T_TASK_START *>(param);
    tThreadTask = start.task;
    return start.routine(start.param);
}

void SetDepth(T_SEMAPHORE_LOCK *lock, uint32_t depth)
{
    lock->depth.store(depth, std::memory_order_relaxed);
}

// The owner took the lock afresh.
void TakeOwnership(T_SEMAPHORE_LOCK *lock)
{
    SetDepth(lock, 1);
    lock->task.store(tThreadTask, std::memory_order_relaxed);
}

const void *ThisThread() { return &tThreadTag; }

T_SEMAPHORE_LOCK *LockOf(const t_Semaphore *sem) { return static_cast<T_SEMAPHORE_LOCK *>(sem->mutex); }

bool TryLock(T_SEMAPHORE_LOCK *lock, const void *self)
{
    const void *expected = nullptr;
    return lock->owner.compare_exchange_strong(expected, self, std::memory_order_seq_cst);
}

// Waits for the lock; false when the interval passed first (the caller reports and waits on).
bool WaitForLock(T_SEMAPHORE_LOCK *lock, const void *self, uint32_t ms)
{
    constexpr auto kLookAgain = std::chrono::milliseconds(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> gate(lock->gate);
    lock->waiters.fetch_add(1, std::memory_order_seq_cst);
    bool taken = TryLock(lock, self);
    while (!taken) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        lock->released.wait_until(gate, std::min(deadline, now + kLookAgain));
        taken = TryLock(lock, self);
    }
    lock->waiters.fetch_sub(1, std::memory_order_relaxed);
    return taken;
}

const char *SemaphoreName(const t_Semaphore *sem)
{
    return sem->node.name ? sem->node.name : "(unnamed)";
}

bool IsListReady(const t_List *list)
{
    return list->head != nullptr;
}

void Unlink(t_Node *node)
{
    if (node->succ && node->pred) {
        SubNode(node);
        node->succ = nullptr;
        node->pred = nullptr;
    }
}

// Ends the task's thread; false when it did not end within the join time-out.
bool EndTaskThread(t_Task *task)
{
    auto *thread = static_cast<platform::Thread *>(task->thread);
    task->thread = nullptr;
    if (!thread) {
        return true;
    }
    const uint32_t timeout = gJoinTimeout.load(std::memory_order_relaxed);
    if (!platform::EndThread(thread, timeout)) {
        myprintf(0, "KillTask: %s did not end within %u ms; left to end on its own",
                 task->node.name ? task->node.name : "(unnamed)", timeout);
        return false;
    }
    return true;
}

bool KillTaskJoined(t_Task *task)
{
    {
        std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
        Unlink(&task->node);
    }
    task->state = TASK_KILLED;
    const bool ended = EndTaskThread(task);
    DelCriticalSection(task->critical);
    task->critical = nullptr;
    if (task->endfunc) {
        task->endfunc(task);
    }
    return ended;
}

uint32_t LoadState(T_BACKGROUND_TASK *record)
{
    return std::atomic_ref<uint32_t>(record->state).load(std::memory_order_acquire);
}

void StoreState(T_BACKGROUND_TASK *record, uint32_t state)
{
    std::atomic_ref<uint32_t>(record->state).store(state, std::memory_order_release);
}

uint32_t BackgroundBody(void *param)
{
    auto *record = static_cast<T_BACKGROUND_TASK *>(param);
    StoreState(record, BGTASK_RUNNING);
    record->function(record->id, 0, record->data);
    StoreState(record, BGTASK_DONE);
    return 0;
}

void FreeBackgroundNode(t_Node *node)
{
    DelBackgroundTask(reinterpret_cast<T_BACKGROUND_TASK *>(node));
}

// Stops the job and unlinks it; true when its thread is gone and the record may go.
bool StopBackgroundJoined(T_BACKGROUND_TASK *record)
{
    {
        std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
        Unlink(&record->node);
    }
    return KillTaskJoined(&record->task);
}

}  // namespace

// ---- critical sections ------------------------------------------------------------

void *NewCriticalSection()
{
    void *section = AllocMemC(static_cast<uint32_t>(platform::CriticalSectionSize()));
    if (!section) {
        myprintf(0, "NewCriticalSection: Could not allocate");
        return nullptr;
    }
    if (!platform::InitCriticalSection(section)) {
        myprintf(0, "NewCriticalSection: Could not create");
        FreeMem(section, 0);
        return nullptr;
    }
    return section;
}

void DelCriticalSection(void *section)
{
    if (section) {
        platform::DeleteCriticalSection(section);
        FreeMem(section, 0);
    }
}

void StartCriticalSection(void *section)
{
    platform::EnterCriticalSection(section);
}

void ExitCriticalSection(void *section)
{
    platform::LeaveCriticalSection(section);
}

// ---- tasks -------------------------------------------------------------------------

bool CreateTask(t_Task *task, t_TaskRoutine routine, t_TaskEnd endfunc, uint32_t stacksize,
                void *param, int16_t priority)
{
    task->state = TASK_MADE;
    task->node.type = NT_TASK;
    task->node.pri = priority;
    task->node.succ = nullptr;
    task->node.pred = nullptr;
    task->endfunc = endfunc;
    task->routine = routine;
    task->ownthread = 1;
    task->flags[0] = task->flags[1] = 0;
    task->words[0] = task->words[1] = task->words[2] = 0;
    task->critical = NewCriticalSection();
    // Everything the thread may read is set before it starts.
    task->state = TASK_RUNNING;
    int error = 0;
    auto *start = new (std::nothrow) T_TASK_START{task, routine, param};
    task->thread = start != nullptr ? platform::StartThread(TaskStart, start, stacksize, priority, &error) : nullptr;
    if (!task->thread) {
        delete start;
        myprintf(0, "CreateTask: Could not create thread %s (error %d)",
                 task->node.name ? task->node.name : "(unnamed)", error);
        task->state = TASK_MADE;
        DelCriticalSection(task->critical);
        task->critical = nullptr;
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
    if (IsListReady(&_ExecBase.taskready)) {
        AddQueue(&_ExecBase.taskready, &task->node);
    }
    return true;
}

bool InitBaseTask(t_Task *task, t_TaskRoutine routine, t_TaskEnd endfunc, int32_t priority)
{
    task->thread = platform::AdoptCurrentThread();
    tThreadTask = task;
    platform::SetCurrentThreadPriority(priority);   // refused without privilege: not an error
    task->endfunc = endfunc;
    task->routine = routine;
    task->node.pri = 128;
    task->node.type = NT_TASK;
    task->flags[0] = task->flags[1] = 0;
    task->state = TASK_REGISTERED;
    task->words[0] = task->words[1] = task->words[2] = 0;
    task->ownthread = 0;
    task->critical = NewCriticalSection();
    return true;
}

void KillTask(t_Task *task)
{
    if (task) {
        KillTaskJoined(task);
    }
}

bool TaskStopRequested()
{
    return platform::CurrentThreadStopRequested();
}

uint32_t SetTaskAffinity(t_Task *task, uint32_t mask)
{
    return platform::SetThreadAffinity(static_cast<platform::Thread *>(task->thread), mask);
}

uint32_t GetTaskAffinity(t_Task *task)
{
    return platform::GetThreadAffinity(static_cast<platform::Thread *>(task->thread));
}

void ESleep(uint32_t ms)
{
    platform::Sleep(ms);
}

void SetTaskJoinTimeout(uint32_t ms)
{
    gJoinTimeout.store(ms, std::memory_order_relaxed);
}

void InitTaskSystem()
{
    {
        std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
        InitList(&_ExecBase.taskwait, "TaskWait", nullptr, NT_TASK);
        InitList(&_ExecBase.taskready, "TaskReady", nullptr, NT_TASK);
        InitList(&_ExecBase.backgroundtasks, "BackgroundTask", FreeBackgroundNode, NT_TASK);
    }
    t_Task *main = &_ExecBase.systemtask;
    main->node.name = const_cast<char *>("System Base");
    main->node.pri = 0;
    InitBaseTask(main, nullptr, nullptr, 1);
    InitSemaphore(&_ExecBase.tasksem, "Tasks");
    _ExecBase.currenttask = main;
}

void CloseTaskSystem()
{
    t_Task *main = &_ExecBase.systemtask;
    main->state = TASK_KILLED;
    DelCriticalSection(main->critical);
    main->critical = nullptr;
    platform::EndThread(static_cast<platform::Thread *>(main->thread), 0);
    main->thread = nullptr;
    for (;;) {
        T_BACKGROUND_TASK *record;
        {
            std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
            if (!IsListReady(&_ExecBase.backgroundtasks) || IsListEmpty(&_ExecBase.backgroundtasks)) {
                break;
            }
            record = reinterpret_cast<T_BACKGROUND_TASK *>(_ExecBase.backgroundtasks.head);
        }
        DelBackgroundTask(record);
    }
    FreeSemaphore(&_ExecBase.tasksem);
    _ExecBase.currenttask = nullptr;
}

// ---- background tasks ---------------------------------------------------------------

T_BACKGROUND_TASK *StartBackgroundTask(T_BACKGROUND_TASK *record, uint32_t id, uintptr_t data,
                                       t_BackgroundFunc function)
{
    record->function = function;
    record->id = id;
    record->data = data;
    StoreState(record, BGTASK_MADE);
    record->node.succ = nullptr;
    record->node.pred = nullptr;
    record->task.node.name = const_cast<char *>("BackgroundRefreshTask");
    record->task.node.pri = 0;
    if (!CreateTask(&record->task, BackgroundBody, nullptr, 32768, record, 0)) {
        return nullptr;   // not linked: the record stays the caller's
    }
    std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
    if (IsListReady(&_ExecBase.backgroundtasks)) {
        AddTail(&_ExecBase.backgroundtasks, &record->node);
    }
    return record;
}

T_BACKGROUND_TASK *FindBackgroundTask(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
    if (!IsListReady(&_ExecBase.backgroundtasks)) {
        return nullptr;
    }
    for (t_Node *node = _ExecBase.backgroundtasks.head; node->succ; node = node->succ) {
        auto *record = reinterpret_cast<T_BACKGROUND_TASK *>(node);
        if (id == 0 || record->id == id) {
            return record;
        }
    }
    return nullptr;
}

void StopBackgroundTask(T_BACKGROUND_TASK *record)
{
    if (record) {
        StopBackgroundJoined(record);
    }
}

void DelBackgroundTask(T_BACKGROUND_TASK *record)
{
    if (!record) {
        return;
    }
    if (!StopBackgroundJoined(record)) {
        // Its thread still runs and will write the record: it cannot be freed under it.
        myprintf(0, "DelBackgroundTask: job %u still running; its record is left to it", record->id);
        return;
    }
    delete record;
}

void WaitBackgroundTasks(uint32_t ms)
{
    T_TIMEUNIT watch;
    StartTimeUnit(&watch);
    const uint32_t limit = ms * 1000;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
            if (!IsListReady(&_ExecBase.backgroundtasks) || IsListEmpty(&_ExecBase.backgroundtasks)) {
                return;
            }
        }
        if (StopTimeUnit(&watch) >= limit) {
            return;
        }
        ESleep(100);
    }
}

void ReapBackgroundTasks()
{
    std::vector<T_BACKGROUND_TASK *> done;
    {
        std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
        if (!IsListReady(&_ExecBase.backgroundtasks)) {
            return;
        }
        for (t_Node *node = _ExecBase.backgroundtasks.head; node->succ; node = node->succ) {
            auto *record = reinterpret_cast<T_BACKGROUND_TASK *>(node);
            if (LoadState(record) == BGTASK_DONE) {
                done.push_back(record);
            }
        }
        for (T_BACKGROUND_TASK *record : done) {
            Unlink(&record->node);
        }
    }
    // The joins run outside the lock so that jobs can be started meanwhile.
    for (T_BACKGROUND_TASK *record : done) {
        DelBackgroundTask(record);
    }
}

// ---- semaphores ------------------------------------------------------------------------

void InitSemaphore(t_Semaphore *sem, const char *name)
{
    sem->node.name = const_cast<char *>(name);
    sem->node.type = NT_SEMAPHORE;
    sem->node.succ = nullptr;
    sem->node.pred = nullptr;
    {
        std::lock_guard<std::mutex> guard(gSemaphoreListLock);
        if (IsListReady(&_ExecBase.semaphores)) {
            AddTail(&_ExecBase.semaphores, &sem->node);
        }
    }
    InitSList(&sem->waitlist);
    sem->reserved = 0;
    sem->counters[0] = sem->counters[1] = 0;
    // From the C heap: the memory manager's own semaphore cannot live in its regions.
    void *block = std::malloc(sizeof(T_SEMAPHORE_LOCK));
    sem->mutex = block ? new (block) T_SEMAPHORE_LOCK : nullptr;
    if (!sem->mutex) {
        myprintf(0, "Could not create semaphore");
    }
}

void FreeSemaphore(t_Semaphore *sem)
{
    if (sem->node.type == NT_DELETED) {
        return;
    }
    if (!sem->mutex) {
        myprintf(0, "Release semaphore failed");
    } else {
        LockOf(sem)->~T_SEMAPHORE_LOCK();
        std::free(sem->mutex);
    }
    sem->mutex = nullptr;
    sem->node.type = NT_DELETED;
    std::lock_guard<std::mutex> guard(gSemaphoreListLock);
    Unlink(&sem->node);
}

namespace {

// What the uncontended lock and release do not need, out of line: they then keep no
// registers of their own.
[[gnu::noinline, gnu::cold]] void ReportBadObtain(int code) { myprintf(0, "ObtainSemaphore: Error code %d", code); }

[[gnu::noinline, gnu::cold]] void ReportBadRelease(int code) { myprintf(0, "ReleaseSemaphore error %d", code); }

[[gnu::noinline]] void ObtainContended(const t_Semaphore *sem, T_SEMAPHORE_LOCK *lock, const void *self)
{
    while (!WaitForLock(lock, self, gSemaphoreTimeout.load(std::memory_order_relaxed))) {
        // Going on unguarded would corrupt what the semaphore keeps: report, wait on.
        myprintf(1, "ObtainSemaphore: Timeout %s", SemaphoreName(sem));
        PlayBeep(2);
    }
    TakeOwnership(lock);
}

[[gnu::noinline]] void WakeWaiter(T_SEMAPHORE_LOCK *lock)
{
    // Through the gate, so that a waiter between its try and its wait hears it.
    { std::lock_guard<std::mutex> gate(lock->gate); }
    lock->released.notify_one();
}

}  // namespace

void ObtainSemaphore(t_Semaphore *sem)
{
    T_SEMAPHORE_LOCK *lock = LockOf(sem);
    if (!lock) [[unlikely]] {
        ReportBadObtain(EINVAL);
        return;
    }
    const void *self = ThisThread();
    if (lock->owner.load(std::memory_order_relaxed) == self) {
        SetDepth(lock, lock->depth.load(std::memory_order_relaxed) + 1);
        return;
    }
    if (!TryLock(lock, self)) [[unlikely]] {
        ObtainContended(sem, lock, self);
        return;
    }
    TakeOwnership(lock);
}

void XReleaseSemaphore(t_Semaphore *sem)
{
    T_SEMAPHORE_LOCK *lock = LockOf(sem);
    if (!lock || lock->owner.load(std::memory_order_relaxed) != ThisThread()) [[unlikely]] {
        ReportBadRelease(lock ? EPERM : EINVAL);
        return;
    }
    const uint32_t depth = lock->depth.load(std::memory_order_relaxed) - 1;
    SetDepth(lock, depth);
    if (depth > 0) {
        return;
    }
    lock->task.store(nullptr, std::memory_order_relaxed);
    lock->owner.store(nullptr, std::memory_order_release);
    if (lock->waiters.load(std::memory_order_relaxed) != 0) [[unlikely]] {
        WakeWaiter(lock);
    }
}

bool SemaphoreHeldByCaller(const t_Semaphore *sem)
{
    const T_SEMAPHORE_LOCK *lock = LockOf(sem);
    return lock && lock->owner.load(std::memory_order_relaxed) == ThisThread();
}

bool ReadSemaphoreState(const t_Semaphore *sem, T_SEMAPHORE_STATE *out)
{
    const T_SEMAPHORE_LOCK *lock = sem != nullptr ? LockOf(sem) : nullptr;
    if (lock == nullptr || out == nullptr) {
        return false;
    }
    *out = T_SEMAPHORE_STATE{};
    out->waiters = lock->waiters.load(std::memory_order_relaxed);
    if (lock->owner.load(std::memory_order_acquire) == nullptr) {
        return true;
    }
    out->depth = lock->depth.load(std::memory_order_relaxed);
    const t_Task *task = lock->task.load(std::memory_order_relaxed);
    const char *name = "?";
    // A task is named only while it is still one of the listed tasks.
    std::lock_guard<std::recursive_mutex> guard(gTaskListLock);
    bool listed = task == &_ExecBase.systemtask;
    for (const t_Node *n = _ExecBase.taskready.head; !listed && task != nullptr && n != nullptr && n->succ != nullptr;
         n = n->succ) {
        listed = n == &task->node;
    }
    if (listed && task->node.name != nullptr) {
        name = task->node.name;
    }
    std::snprintf(out->owner, sizeof(out->owner), "%s", name);
    return true;
}

void SetSemaphoreTimeout(uint32_t ms)
{
    gSemaphoreTimeout.store(ms, std::memory_order_relaxed);
}

// ---- flags ---------------------------------------------------------------------------

void SetFlagsFromCondition(uint32_t *flags, uint32_t condition, uint32_t mask)
{
    if (condition) {
        *flags |= mask;
    } else {
        *flags &= ~mask;
    }
}
