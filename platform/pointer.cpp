// One atomic word holds both coordinates, so a reader never sees x of one move and y of
// the next.
#include "platform/pointer.h"

#include <SDL.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<uint32_t> pointer{0};   // x in the low half, y in the high half

}  // namespace

void GetPointerPosition(int16_t *x, int16_t *y)
{
    const uint32_t word = pointer.load(std::memory_order_acquire);
    *x = int16_t(word & 0xFFFF);
    *y = int16_t(word >> 16);
}

void SetPointerPosition(int16_t x, int16_t y)
{
    pointer.store(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16), std::memory_order_release);
}

void WarpPointer(int16_t x, int16_t y)
{
    SetPointerPosition(x, y);
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (SDL_Window *window = SDL_GetMouseFocus()) {
            SDL_WarpMouseInWindow(window, x, y);
        }
    }
}

bool IsNumLockOn()
{
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

}  // namespace platform
