// Tasks over host threads, critical sections and named semaphores. The main thread is the
// task "System Base"; other tasks run their own thread and are ended by a stop request and
// a join, never killed. Background jobs are started by any thread and reaped by the main
// thread. Semaphores are recursive timed mutexes linked into "Semaphore"; a waiter that
// passes the time-out reports it and keeps waiting.
// Sections: records, critical sections, tasks, background tasks, semaphores, flags.
#pragma once
#include <cstdint>
#include "exec/lists.h"

// ---- records ------------------------------------------------------------------

struct t_Semaphore {
    t_Node node;         // type 7 while alive, 0xFFFF once freed; in "Semaphore"
    void *mutex;         // the lock under it (owner, depth, waiters); null when it could not be made
    uint32_t reserved;
    t_sList waitlist;
    uint32_t reserved2;
    uint16_t counters[2];
};

struct t_Task;
typedef uint32_t (*t_TaskRoutine)(void *param);   // the thread's body; its result is unused
typedef void (*t_TaskEnd)(t_Task *task);

struct t_Task {
    t_Node node;          // name set by the caller; type 5; pri = thread priority (128 main)
    uint8_t state;        // 0 being made, 1 running, 2 registered thread, 5 killed
    uint8_t flags[2];
    void *thread;         // the platform thread; null when it could not be made
    uint32_t words[3];
    t_TaskRoutine routine;
    t_TaskEnd endfunc;    // called by KillTask once the thread is gone
    void *critical;       // the task's critical section
    uint32_t ownthread;   // 1 when CreateTask made the thread
};

constexpr uint16_t NT_TASK = 5;
constexpr uint16_t NT_SEMAPHORE = 7;
constexpr uint8_t TASK_MADE = 0;
constexpr uint8_t TASK_RUNNING = 1;
constexpr uint8_t TASK_REGISTERED = 2;
constexpr uint8_t TASK_KILLED = 5;

typedef void (*t_BackgroundFunc)(uint32_t id, uint32_t zero, uintptr_t data);

struct T_BACKGROUND_TASK {
    t_Node node;               // in "BackgroundTask"; no name
    t_BackgroundFunc function; // called once as function(id, 0, data)
    uint32_t state;            // 0 made, 1 running, 2 done; written by the job's thread
    uint32_t id;               // the caller's job number
    uintptr_t data;            // the caller's word
    t_Task task;               // "BackgroundRefreshTask", priority 0
};

constexpr uint32_t BGTASK_MADE = 0;
constexpr uint32_t BGTASK_RUNNING = 1;
constexpr uint32_t BGTASK_DONE = 2;

// ---- critical sections (opaque, recursive) -------------------------------------

void *NewCriticalSection();                  // null when memory is short
void DelCriticalSection(void *section);      // null is ignored
void StartCriticalSection(void *section);
void ExitCriticalSection(void *section);

// ---- tasks ----------------------------------------------------------------------

// Starts routine(param) on a thread of at least 1 MiB stack; links the task into
// "TaskReady" by priority. False, logged and not linked when no thread can be made.
bool CreateTask(t_Task *task, t_TaskRoutine routine, t_TaskEnd endfunc, uint32_t stacksize,
                void *param, int16_t priority);
bool InitBaseTask(t_Task *task, t_TaskRoutine routine, t_TaskEnd endfunc, int32_t priority);
// Unlinks the task, asks its thread to stop and joins it (bounded; logged when it does not
// end), frees its critical section, then calls its end function.
void KillTask(t_Task *task);
bool TaskStopRequested();                    // on a task's own thread: KillTask asks it to end
uint32_t SetTaskAffinity(t_Task *task, uint32_t mask);   // the previous mask, 0 on failure
uint32_t GetTaskAffinity(t_Task *task);
void ESleep(uint32_t ms);                    // 0 gives up the rest of the time slice
void InitTaskSystem();
void CloseTaskSystem();
void SetTaskJoinTimeout(uint32_t ms);        // how long KillTask waits; 5000 by default

// ---- background tasks -------------------------------------------------------------

T_BACKGROUND_TASK *StartBackgroundTask(T_BACKGROUND_TASK *record, uint32_t id, uintptr_t data,
                                       t_BackgroundFunc function);
T_BACKGROUND_TASK *FindBackgroundTask(uint32_t id);  // id 0: the first; null when none
void StopBackgroundTask(T_BACKGROUND_TASK *record);  // ends its task and unlinks it
void DelBackgroundTask(T_BACKGROUND_TASK *record);   // stops it and deletes it
void WaitBackgroundTasks(uint32_t ms);
void ReapBackgroundTasks();                          // deletes the finished ones

// ---- semaphores -----------------------------------------------------------------

void InitSemaphore(t_Semaphore *sem, const char *name = nullptr);   // the name is not copied
void FreeSemaphore(t_Semaphore *sem);
void ObtainSemaphore(t_Semaphore *sem);      // returns holding it, or after a logged failure
void XReleaseSemaphore(t_Semaphore *sem);    // a non-owner's release is refused and logged
bool SemaphoreHeldByCaller(const t_Semaphore *sem);
// What the inspector shows of a semaphore, read without a race with its users: the owner
// task's name ("?" for a thread that is no listed task; empty when free), the nesting depth
// (0 when free) and the threads waiting. False for a semaphore without its lock.
struct T_SEMAPHORE_STATE {
    char owner[64];
    uint32_t depth;
    uint32_t waiters;
};
bool ReadSemaphoreState(const t_Semaphore *sem, T_SEMAPHORE_STATE *out);
void SetSemaphoreTimeout(uint32_t ms);       // the report interval; 20000 by default

// ---- flags ------------------------------------------------------------------------

void SetFlagsFromCondition(uint32_t *flags, uint32_t condition, uint32_t mask);
