// Host threads and locks: recursive timed mutexes (the named semaphores), critical
// sections that live in a caller's block, threads with a stack floor and a stop request,
// priority and affinity where the host allows it, and sleeping.
// Sections: mutexes, critical sections, threads, sleeping, test drive.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// ---- recursive timed mutexes --------------------------------------------------

struct Mutex;   // owned by one thread at a time; the owner may lock again

enum LockResult : int {
    LOCK_ACQUIRED = 0,
    LOCK_TIMEOUT = 1,
    LOCK_FAILED = 2,
};

Mutex *NewMutex();                                    // null when the host refuses
void DelMutex(Mutex *mutex);                          // null is ignored
LockResult LockMutex(Mutex *mutex, uint32_t timeout, int *error);  // timeout in ms
int UnlockMutex(Mutex *mutex);                        // 0, or an errno (EPERM for a non-owner)
bool MutexHeldByCaller(Mutex *mutex);

// ---- critical sections (in a block of CriticalSectionSize() bytes, 16-aligned) -----

size_t CriticalSectionSize();
bool InitCriticalSection(void *block);                // recursive, like the mutexes
void DeleteCriticalSection(void *block);
void EnterCriticalSection(void *block);
void LeaveCriticalSection(void *block);

// ---- threads -----------------------------------------------------------------

struct Thread;   // a host thread and its stop request

typedef uint32_t (*ThreadRoutine)(void *param);

constexpr size_t THREAD_STACK_FLOOR = 1024 * 1024;   // bytes; smaller requests get this

// Starts routine(param) on a new thread with at least THREAD_STACK_FLOOR bytes of stack,
// at the given priority (0 normal, above zero higher). Null and *error = errno on failure.
Thread *StartThread(ThreadRoutine routine, void *param, size_t stacksize, int priority, int *error);
Thread *AdoptCurrentThread();                         // a record for the calling thread
// Asks the thread to stop and joins it within timeout ms. False when it did not end in
// time: it is then left to end on its own. An adopted thread is only forgotten.
bool EndThread(Thread *thread, uint32_t timeout);
bool ThreadStopRequested(const Thread *thread);
bool CurrentThreadStopRequested();                    // false on a thread not started here
bool ThreadFinished(const Thread *thread);            // its routine has returned
bool IsCurrentThread(const Thread *thread);
bool SetCurrentThreadPriority(int priority);          // false where the host refuses
uint32_t SetThreadAffinity(Thread *thread, uint32_t mask);   // the previous mask, 0 on failure
uint32_t GetThreadAffinity(Thread *thread);                  // 0 on failure

// ---- sleeping ------------------------------------------------------------------

void Sleep(uint32_t ms);                              // 0 gives up the rest of the time slice

// ---- test drive -------------------------------------------------------------------

void SetThreadStartFailure(bool fail);                // StartThread then fails with EAGAIN

}  // namespace platform
