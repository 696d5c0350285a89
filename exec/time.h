// Time: microsecond stopwatches over the high-resolution clock (or the system millisecond
// time before it exists), the one multimedia timer that drives the control pass, clocks
// over the monotonic counter, and the "UserTime" and "UserData" registries through which
// modules publish values for the diagnostics tools.
// Sections: stopwatches, timer, clocks, registries, pauses.
#pragma once
#include <cstdint>
#include "exec/lists.h"

// ---- stopwatches ----------------------------------------------------------------

struct T_TIMEUNIT {
    uint32_t start;     // µs, wraps at 2^32
    uint32_t end;       // µs, wraps at 2^32
    uint32_t elapsed;   // µs, end - start modulo 2^32
};

void InitTimeUnit(T_TIMEUNIT *unit);
void StartTimeUnit(T_TIMEUNIT *unit);
uint32_t StopTimeUnit(T_TIMEUNIT *unit);   // µs since the start; may be called again
uint32_t GetTimeUnit(T_TIMEUNIT *unit);    // the elapsed field

// ---- timer -----------------------------------------------------------------------

typedef void (*t_TimerTick)(uintptr_t user);

// One timer at a time. Periodic (1) ticks every whole millisecond of the period; one-shot
// (0) re-arms itself each tick with drift correction. 0 on failure.
uint32_t StartTimer(t_TimerTick tick, uintptr_t user, float period, uint32_t periodic);
void StopTimer(uint32_t timer);            // no tick starts after it; callable from a tick
float GetTimerDelay();                     // ms, the one-shot delay now in use (tools, tests)
float GetTimerPeriod();                    // ms, 0 when no timer runs

// ---- clocks ------------------------------------------------------------------------

struct T_CLOCK {
    int64_t lastcounter;      // the highest counter value read so far
    int64_t origincounter;    // the counter value at the last reset
    int64_t lastresult;       // units, the last reading
    uint32_t unitspersecond;  // 1000 by default; the high-resolution clock uses 10000
    uint32_t mode;            // 2: counter only
    uint32_t words[2];        // parameters 5 and 6
};

constexpr uint32_t CLOCK_OK = 0;
constexpr uint32_t CLOCK_BAD_PARAMETER = 12;
constexpr uint32_t CLOCK_NO_MEMORY = 14;
constexpr uint32_t CLOCK_NO_COUNTER = 21;

void InitHighResClock();
void CloseHighResClock();
void InitClockTiming();
void EndClockTiming();
uint32_t NewClock(T_CLOCK **out);
uint32_t SetClockParameter(T_CLOCK *clock, uint32_t index, uint32_t value);
void ResetClock(T_CLOCK *clock);
int64_t ReadClock(T_CLOCK *clock);         // units since the origin; never goes back
void FreeClock(T_CLOCK **clock);
T_CLOCK *GetHighResClock();                // null before InitHighResClock

// ---- registries ------------------------------------------------------------------------

struct T_USERTIME_OBJECT {
    t_Node node;              // in "UserTime"; the entry's name
    uint32_t *value;          // µs, usually the elapsed field of a stopwatch
};

constexpr uint32_t USERDATA_INTEGER = 0;
constexpr uint32_t USERDATA_FLOAT = 1;

struct T_USERDATA_OBJECT {
    t_Node node;              // in "UserData"; the entry's name
    uint32_t kind;            // USERDATA_INTEGER or USERDATA_FLOAT
    void *value;              // uint32_t or float
    union {
        int32_t low;
        float flow;
    };
    union {
        int32_t high;
        float fhigh;
    };
};

T_USERTIME_OBJECT *AddUserTimeObject(uint32_t *value, const char *name);   // re-points a known name
T_USERDATA_OBJECT *AddUserDataObject(uint32_t *value, const char *name, int32_t low, int32_t high);
T_USERDATA_OBJECT *AddUserDataFloatObject(float *value, const char *name, float low, float high);

// ---- pauses ----------------------------------------------------------------------------

void Pause(uint32_t ms);                   // 0 gives up the rest of the time slice
