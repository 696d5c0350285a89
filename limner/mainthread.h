// The main-thread services: the display thread has the main thread reset or test the
// device (ResetDeviceOnMainThread, TestCooperativeLevelOnMainThread, declared with the
// display) or run other window work (RunOnMainThread) and waits at most 10 s of the exec
// stopwatch for the answer; the main loop answers between two messages
// (AnswerMainThreadRequests) and yields in a wait that a request ends. Callers on the main
// thread, and every caller while the mono-task loop runs, are answered directly. Requests
// are numbered, so an answer only ever reaches the request it was asked for; a request
// not taken in time is withdrawn. A RunOnMainThread call that the main thread has taken
// holds its asker until it ends, past the 10 s, as it runs on the asker's data.
// Sections: work for the main thread, the main loop's side, test drive.
#pragma once
#include <cstdint>
#include "limner/display.h"

// ---- work for the main thread --------------------------------------------------------

// Runs the call on the main thread (the window's thread) and gives back its answer; another
// thread waits as for a reset, and gets 0xFFFFFFFF when the call was not taken in time or
// the loop ended before its answer (never while the call still runs). What changes the
// window (its size, full screen) goes this way.
typedef uint32_t (*t_MainThreadCall)(void *data);
uint32_t RunOnMainThread(t_MainThreadCall call, void *data);

// ---- the main loop's side -----------------------------------------------------------

// The main thread's yield: returns when a request waits, when the requests end, or after
// ms; true when a request waits.
bool WaitMainThreadRequest(uint32_t ms);
// The loop ends: a waiting request and every later one from another thread get -1 at
// once, until SetMainThreadLoop opens them again.
void EndMainThreadRequests();
// The thread that stops drawing lets the GL context go, so another thread may take it.
void LetGoOfDisplayContext();

// ---- test drive -----------------------------------------------------------------------

typedef uint32_t (*t_MainThreadReset)(uint32_t adaptor);
typedef uint32_t (*t_MainThreadTest)();
// What the main thread runs for a request; null gives back the device's own calls.
void SetMainThreadDeviceCalls(t_MainThreadReset reset, t_MainThreadTest test);
