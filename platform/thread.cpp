/*
 * Gives the program timed recursive mutexes, critical sections, threads and sleeps on top of
 * pthreads. Timed waits work on absolute deadlines of the monotonic clock, so setting the system's
 * time does not stretch or cut them. Stopping a thread is a request: EndThread raises a flag that
 * the routine has to look at, waits up to its timeout, then joins the thread or detaches it. A
 * started thread's record is counted by its starter and by the thread, so it stays valid for
 * whichever of them is slower.
 */
#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

// Records come from the C heap, not operator new: the memory manager's own semaphore is
// made here while operator new may already route to the exec regions.
template <typename T>
T *NewRecord()
{
    // The empty brackets zero the fields that have no initialiser of their own. Null means the
    // heap is exhausted, and callers pass that on.
    void *block = std::malloc(sizeof(T));
    return block ? new (block) T() : nullptr;
}

// The counterpart of NewRecord: the block came from malloc, so delete must not be used on it.
template <typename T>
void DeleteRecord(T *record)
{
    record->~T();
    std::free(record);
}

timespec DeadlineAfter(uint32_t ms)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Both parts are below one second, so a single carry is enough. At 10.7 s, 1500 ms gives 11 s
    // and 1200000000 ns, which becomes 12.2 s.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

bool InitMonotonicCond(pthread_cond_t *cond)
{
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) {
        return false;
    }
    // A condition measures deadlines on the realtime clock by default; without this the values
    // from DeadlineAfter would be compared with the wrong clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const bool ok = pthread_cond_init(cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

}  // namespace

// ---- recursive timed mutexes --------------------------------------------------

// A plain mutex and a condition guard the owner and the depth, so that a wait can end on
// a monotonic deadline and a non-owner's unlock can be refused rather than undefined.
struct Mutex {
    // Held only while the fields below are read or changed, not for as long as the caller owns the
    // mutex.
    pthread_mutex_t lock;
    pthread_cond_t released;
    // Meaningful only while depth is not 0; it is not cleared on release.
    pthread_t owner;
    uint32_t depth;      // 0 when free
};

Mutex *NewMutex()
{
    Mutex *mutex = NewRecord<Mutex>();
    if (!mutex) {
        return nullptr;
    }
    if (pthread_mutex_init(&mutex->lock, nullptr) != 0) {
        DeleteRecord(mutex);
        return nullptr;
    }
    if (!InitMonotonicCond(&mutex->released)) {
        pthread_mutex_destroy(&mutex->lock);
        DeleteRecord(mutex);
        return nullptr;
    }
    mutex->depth = 0;
    return mutex;
}

void DelMutex(Mutex *mutex)
{
    if (!mutex) {
        return;
    }
    pthread_cond_destroy(&mutex->released);
    pthread_mutex_destroy(&mutex->lock);
    DeleteRecord(mutex);
}

// Takes the mutex, waiting at most timeout milliseconds while another thread owns it. The error is
// set to 0 at the start and gets a code only with LOCK_FAILED, so a timeout leaves it at 0.
LockResult LockMutex(Mutex *mutex, uint32_t timeout, int *error)
{
    if (error) {
        *error = 0;
    }
    if (!mutex) {
        if (error) {
            *error = EINVAL;
        }
        return LOCK_FAILED;
    }
    const pthread_t self = pthread_self();
    pthread_mutex_lock(&mutex->lock);
    // The owner gets in again without waiting, and each such lock needs its own unlock.
    if (mutex->depth && pthread_equal(mutex->owner, self)) {
        mutex->depth++;
        pthread_mutex_unlock(&mutex->lock);
        return LOCK_ACQUIRED;
    }
    // The deadline is fixed once, so early wake-ups do not lengthen the wait. A timeout of 0 still
    // takes a free mutex, as the loop is then skipped, and gives up on a busy one almost at once.
    const timespec deadline = DeadlineAfter(timeout);
    while (mutex->depth) {
        const int rc = pthread_cond_timedwait(&mutex->released, &mutex->lock, &deadline);
        // The mutex may be released just as the time runs out. Depth is then 0, the loop ends and
        // the caller gets the mutex after all.
        if (rc == ETIMEDOUT && mutex->depth) {
            pthread_mutex_unlock(&mutex->lock);
            return LOCK_TIMEOUT;
        }
        if (rc != 0 && rc != ETIMEDOUT) {
            pthread_mutex_unlock(&mutex->lock);
            if (error) {
                *error = rc;
            }
            return LOCK_FAILED;
        }
    }
    mutex->owner = self;
    mutex->depth = 1;
    pthread_mutex_unlock(&mutex->lock);
    return LOCK_ACQUIRED;
}

int UnlockMutex(Mutex *mutex)
{
    if (!mutex) {
        return EINVAL;
    }
    pthread_mutex_lock(&mutex->lock);
    // Covers both a free mutex and one owned by another thread; neither is changed.
    if (!mutex->depth || !pthread_equal(mutex->owner, pthread_self())) {
        pthread_mutex_unlock(&mutex->lock);
        return EPERM;
    }
    if (--mutex->depth == 0) {
        // One waiter is enough, since only one can take the mutex. It checks depth again on
        // waking, because another thread may have got in first.
        pthread_cond_signal(&mutex->released);
    }
    pthread_mutex_unlock(&mutex->lock);
    return 0;
}

bool MutexHeldByCaller(Mutex *mutex)
{
    if (!mutex) {
        return false;
    }
    pthread_mutex_lock(&mutex->lock);
    const bool held = mutex->depth && pthread_equal(mutex->owner, pthread_self());
    pthread_mutex_unlock(&mutex->lock);
    return held;
}

// ---- critical sections ------------------------------------------------------------

size_t CriticalSectionSize()
{
    // Callers provide the memory for a critical section, and it must have at least this size and
    // suit a pthread_mutex_t's alignment.
    return sizeof(pthread_mutex_t);
}

bool InitCriticalSection(void *block)
{
    pthread_mutexattr_t attr;
    if (!block || pthread_mutexattr_init(&attr) != 0) {
        return false;
    }
    // Lets a thread enter a section it is already in; it must leave as many times as it entered.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const bool ok = pthread_mutex_init(static_cast<pthread_mutex_t *>(block), &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

void DeleteCriticalSection(void *block)
{
    if (block) {
        pthread_mutex_destroy(static_cast<pthread_mutex_t *>(block));
    }
}

// The block must be one that InitCriticalSection accepted and that has not been deleted since.
void EnterCriticalSection(void *block)
{
    pthread_mutex_lock(static_cast<pthread_mutex_t *>(block));
}

void LeaveCriticalSection(void *block)
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t *>(block));
}

// ---- threads ----------------------------------------------------------------------

// Shared by the starter and the thread itself; whichever lets go last deletes it.
struct Thread {
    pthread_t id;
    bool own;                      // started here, so joinable
    // Only a request: nothing here interrupts the routine, which has to ask for it.
    std::atomic<bool> stop{false};
    std::atomic<int> refs{1};
    pthread_mutex_t lock;
    pthread_cond_t ended;
    bool finished = false;         // under lock
    ThreadRoutine routine = nullptr;
    void *param = nullptr;
    // Applied by the new thread itself, before its routine starts.
    int priority = 0;
};

namespace {

// Set by ThreadMain alone, so it stays null on the main thread and on adopted ones.
thread_local Thread *tCurrent = nullptr;
std::atomic<bool> gStartFailure{false};

void ReleaseThread(Thread *thread)
{
    // The value before the subtraction is returned, so 1 means this was the last holder. The
    // ordering makes the other holder's writes visible before the record is destroyed.
    if (thread->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        pthread_cond_destroy(&thread->ended);
        pthread_mutex_destroy(&thread->lock);
        DeleteRecord(thread);
    }
}

void *ThreadMain(void *arg)
{
    Thread *thread = static_cast<Thread *>(arg);
    tCurrent = thread;
    SetCurrentThreadPriority(thread->priority);
    thread->routine(thread->param);
    // The flag changes under the lock that EndThread holds while checking it, so the broadcast
    // cannot fall between that check and the wait.
    pthread_mutex_lock(&thread->lock);
    thread->finished = true;
    pthread_cond_broadcast(&thread->ended);
    pthread_mutex_unlock(&thread->lock);
    tCurrent = nullptr;
    // This may free the record, so nothing may touch it afterwards.
    ReleaseThread(thread);
    return nullptr;
}

Thread *NewThreadRecord(bool own)
{
    Thread *thread = NewRecord<Thread>();
    if (!thread) {
        return nullptr;
    }
    pthread_mutex_init(&thread->lock, nullptr);
    if (!InitMonotonicCond(&thread->ended)) {
        pthread_mutex_destroy(&thread->lock);
        DeleteRecord(thread);
        return nullptr;
    }
    thread->own = own;
    return thread;
}

}  // namespace

// Returns a handle that the caller gives back through EndThread, or null with the reason in error:
// EAGAIN while the test switch is on, EINVAL without a routine, ENOMEM without a record, or
// pthread_create's own code.
Thread *StartThread(ThreadRoutine routine, void *param, size_t stacksize, int priority, int *error)
{
    if (error) {
        *error = 0;
    }
    if (gStartFailure.load(std::memory_order_relaxed)) {
        if (error) {
            *error = EAGAIN;
        }
        return nullptr;
    }
    Thread *thread = routine ? NewThreadRecord(true) : nullptr;
    if (!thread) {
        if (error) {
            *error = routine ? ENOMEM : EINVAL;
        }
        return nullptr;
    }
    thread->routine = routine;
    thread->param = param;
    thread->priority = priority;
    // One reference for the caller and one for the thread, counted before the thread exists, as a
    // short routine may end and release its share before pthread_create returns.
    thread->refs.store(2, std::memory_order_relaxed);

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t stack = stacksize < THREAD_STACK_FLOOR ? THREAD_STACK_FLOOR : stacksize;
    // Rounds up to whole pages: with 4096-byte pages, 1000001 bytes become 245 pages, 1003520
    // bytes.
    stack = (stack + page - 1) / page * page;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    const int rc = pthread_create(&thread->id, &attr, ThreadMain, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        if (error) {
            *error = rc;
        }
        // No thread started, so its share is taken back and the release below deletes the record.
        thread->refs.store(1, std::memory_order_relaxed);
        ReleaseThread(thread);
        return nullptr;
    }
    return thread;
}

// Wraps a thread that was not started here. The caller holds the only reference, and since
// ThreadMain does not run for it, finished stays false.
Thread *AdoptCurrentThread()
{
    Thread *thread = NewThreadRecord(false);
    if (thread) {
        thread->id = pthread_self();
    }
    return thread;
}

// Uses up the caller's reference on each path, so the handle must not be used afterwards, whatever
// is returned. False means that a started thread was still running at the deadline; null, an
// adopted thread and the calling thread itself give true at once.
bool EndThread(Thread *thread, uint32_t timeout)
{
    if (!thread) {
        return true;
    }
    thread->stop.store(true, std::memory_order_release);
    if (!thread->own) {
        ReleaseThread(thread);
        return true;
    }
    if (pthread_equal(thread->id, pthread_self())) {
        // A thread cannot join itself; it ends when its routine returns.
        pthread_detach(thread->id);
        ReleaseThread(thread);
        return true;
    }
    const timespec deadline = DeadlineAfter(timeout);
    pthread_mutex_lock(&thread->lock);
    while (!thread->finished) {
        if (pthread_cond_timedwait(&thread->ended, &thread->lock, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    // Read again after the loop, so a thread that ended right at the deadline still counts as
    // finished.
    const bool finished = thread->finished;
    pthread_mutex_unlock(&thread->lock);
    if (finished) {
        // The routine has returned by now, so the join waits only for the last steps of
        // ThreadMain.
        pthread_join(thread->id, nullptr);
    } else {
        // The thread runs on and frees its own resources when it ends; its reference keeps the
        // record alive until then.
        pthread_detach(thread->id);
    }
    ReleaseThread(thread);
    return finished;
}

bool ThreadStopRequested(const Thread *thread)
{
    return thread && thread->stop.load(std::memory_order_acquire);
}

bool CurrentThreadStopRequested()
{
    return ThreadStopRequested(tCurrent);
}

bool ThreadFinished(const Thread *thread)
{
    if (!thread) {
        // No thread counts as finished, in line with EndThread, which returns true for null.
        return true;
    }
    // Locking changes the mutex inside the record, although the query leaves the thread's state as
    // it is.
    Thread *t = const_cast<Thread *>(thread);
    pthread_mutex_lock(&t->lock);
    const bool finished = t->finished;
    pthread_mutex_unlock(&t->lock);
    return finished;
}

bool IsCurrentThread(const Thread *thread)
{
    return thread && pthread_equal(thread->id, pthread_self());
}

bool SetCurrentThreadPriority(int priority)
{
    // Task levels (0 normal, 1 above normal, 2 highest, 15 time-critical) are
    // relative to the process, so they map onto nice values around the nice it started
    // with. Raising a thread needs a privilege the host may not grant.
    static const int base = getpriority(PRIO_PROCESS, 0);
    int nice = base - 5 * priority;
    // Higher task levels mean lower nice values, kept within -20 to 19. From a base of 0, level 2
    // gives -10, and level 15 gives -75, which is raised to -20.
    nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
    // Linux keeps a nice value for each thread, so passing the thread's id changes this thread
    // alone. ThreadMain ignores a refusal and runs the routine anyway.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

// Bit n stands for processor n. Processors from 32 up do not fit and are left out, and 0 means
// failure.
uint32_t GetThreadAffinity(Thread *thread)
{
    if (!thread) {
        return 0;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(thread->id, sizeof(set), &set) != 0) {
        return 0;
    }
    uint32_t mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= 1u << cpu;
        }
    }
    return mask;
}

uint32_t SetThreadAffinity(Thread *thread, uint32_t mask)
{
    const uint32_t previous = GetThreadAffinity(thread);
    // An empty mask would leave the thread nowhere to run. Without a previous mask to return,
    // success could not be told from failure, so nothing is changed then either.
    if (!previous || !mask) {
        return 0;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (mask & (1u << cpu)) {
            CPU_SET(cpu, &set);
        }
    }
    if (pthread_setaffinity_np(thread->id, sizeof(set), &set) != 0) {
        return 0;
    }
    return previous;
}

// ---- sleeping -------------------------------------------------------------------------

void Sleep(uint32_t ms)
{
    if (ms == 0) {
        // Gives up the processor without a timed wait.
        sched_yield();
        return;
    }
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // A signal ends the sleep early and leaves the remaining time in ts, so the next round sleeps
    // only for the rest. The error is the return value here, not errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

// ---- test drive -------------------------------------------------------------------------

void SetThreadStartFailure(bool fail)
{
    // Makes StartThread fail with EAGAIN until it is switched off again; threads already running
    // are not affected.
    gStartFailure.store(fail, std::memory_order_relaxed);
}

}  // namespace platform
