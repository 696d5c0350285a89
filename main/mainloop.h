// The main loops. Between start-up and removal the program runs one of two: the multi-task
// loop runs the display pass on the thread "DisplayTask", the control pass on the periodic
// timer and keeps the main thread for messages and the device requests of the display
// thread; the mono-task loop runs display, one message and control in turn on the main
// thread. Both run the windowing base's control list and the current screen's display list
// and keep the frame timing that the session's views show.
// Sections: loop state, loops and passes, the neighbours' records and services.
#pragma once
#include <atomic>
#include <cstdint>
#include "exec/tasks.h"
#include "exec/time.h"
#include "intuition/progress.h"   // PumpOSMessage, through the pump hook the main window installs
#include "session/session.h"

// ---- loop state ----------------------------------------------------------------------

struct T_MAIN_LOOP {
    std::atomic<uint32_t> running{0};        // both loops run while set; RequestQuit clears it
    std::atomic<uint32_t> quit{0};           // kept: a quit asked during the start-up ends the run
    std::atomic<uint32_t> displayhold{1};    // while set the display step reads 0 (the game's)
    T_TIMEUNIT framewatch;                   // between two control passes: "Base Task Period"
    T_TIMEUNIT controlwatch;                 // the last control pass
    T_TIMEUNIT displaywatch;                 // between two display passes: "DisplayTimeStep"
    t_Task displaytask;                      // "DisplayTask"
    std::atomic<uint32_t> displaystarted{0}; // the display task's three flags
    std::atomic<uint32_t> displayleft{0};
    std::atomic<uint32_t> removalwait{0};
    std::atomic<uint32_t> controlopen{0};    // ticks run the control pass only while set
    std::atomic<uint32_t> timer{0};          // the control timer's number; 0 none
};

extern T_MAIN_LOOP _MainLoop;

// ---- loops and passes --------------------------------------------------------------------

void MultiTaskLoop();                        // until the running flag is 0; the display task is joined
void MonoTaskLoop();
uint32_t DisplayRefreshTask(void *task);     // the display thread
void BaseTaskTick(uintptr_t user);           // the control pass, every 16 ms on the timer thread
void RunMainThreadPass();                    // one message, the device requests, the done jobs, the yield

// ---- the neighbours' records and services ------------------------------------------------

// The session base's frame words (session/session.h) are written here and shown by the
// session's views.

void RequestQuit();                          // any thread: the loop ends
