// The monotonic counter and the system millisecond time. Tests can replace both with a
// clock they drive by hand, and can make the counter look absent.
#pragma once
#include <cstdint>

namespace platform {

// ---- readings ---------------------------------------------------------------------

int64_t CounterFrequency();     // counts per second; 0 when the counter is absent
int64_t ReadCounter();          // counts (ns) since an arbitrary start; never goes back
uint32_t SystemMilliseconds();  // ms since an arbitrary start; wraps at 2^32

// ---- test drive ---------------------------------------------------------------------

void SetManualClock(bool on, int64_t start = 0);   // start: ns the manual clock reads now
void AdvanceManualClock(int64_t ns);               // moves the manual clock only
bool IsManualClock();
void SetCounterAbsent(bool absent);                // CounterFrequency() then gives 0

}  // namespace platform
