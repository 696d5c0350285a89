// Tasks over host threads, critical sections and named semaphores.
#pragma once
#include <cstdint>
#include "exec/lists.h"

struct t_Semaphore {
    t_Node node;         // type 7 while alive, 0xFFFF once freed; in "Semaphore"
    void *mutex;         // the platform's recursive timed mutex
    uint32_t reserved;
    t_sList waitlist;
    uint32_t reserved2;
    uint16_t counters[2];
};

struct t_Task;
typedef void (*t_TaskRoutine)(t_Task *task);
typedef void (*t_TaskEnd)(t_Task *task);

struct t_Task {
    t_Node node;          // name set by the caller; type 5; pri = thread priority (128 main)
    uint8_t state;        // 0 being made, 1 running, 2 registered thread, 5 killed
    uint8_t flags[2];
    void *thread;         // the platform thread
    uint32_t words[3];
    t_TaskRoutine routine;
    t_TaskEnd endfunc;    // called by KillTask once the thread is gone
    void *critical;       // the task's critical section
    uint32_t ownthread;   // 1 when CreateTask made the thread
};
