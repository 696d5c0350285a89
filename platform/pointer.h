// The pointer as the system sees it: a position in the main window's pixels that the event
// source keeps from motion events (tests set it directly), and the keyboard's num lock.
#pragma once
#include <cstdint>

namespace platform {

void GetPointerPosition(int16_t *x, int16_t *y);
void SetPointerPosition(int16_t x, int16_t y);
void WarpPointer(int16_t x, int16_t y);   // also moves the host pointer over the main window
bool IsNumLockOn();

}  // namespace platform
