// The small helpers the windowing code shares.
#include <algorithm>
#include <cstring>
#include "exec/strings.h"
#include "intuition/intuition.h"

int32_t BoundValue(int32_t pos, int32_t top, int32_t bottom, int32_t margin)
{
    if (pos < top) {
        // With top 10 and margin 2, pos 5 gives 3, but pos 9 lies inside the margin and gives 8.
        const int32_t first = top - margin > pos ? pos - margin : top - margin;
        return std::max(first, 0);
    }
    if (pos >= bottom) {
        // Top moves by the overshoot plus the margin: pos 25, top 10, bottom 20, margin 1 gives
        // 16.
        return pos - bottom + top + margin;
    }
    return top;
}

void ClampFloat(float *v, float min, float max)
{
    *v = std::min(std::max(*v, min), max);
}

void ClampShort(int16_t *v, int16_t min, int16_t max)
{
    *v = std::min(std::max(*v, min), max);
}

void ClampLong(int32_t *v, int32_t min, int32_t max)
{
    *v = std::min(std::max(*v, min), max);
}

bool SetFlagFromMask(uint16_t *flags, uint16_t bit, uint32_t value, uint32_t mask)
{
    *flags = uint16_t(*flags & ~bit);
    // Every bit of the mask must be set: mask 6 accepts value 7 but not 4. A zero mask leaves the
    // flag cleared.
    if (mask != 0 && (value & mask) == mask) {
        *flags = uint16_t(*flags | bit);
        return true;
    }
    return false;
}

void AdjustSizeFromFont(int16_t wh[2], T_FONT *font)
{
    if (font == nullptr) {
        return;
    }
    // The sizes were made for a 13-pixel font in which this text is 72 pixels wide.
    const int32_t width = GetFontStringWidth(font, "TEST T_STRING");
    const int32_t height = GetFontHeight(font);
    // Sizes only grow here: a text width of 144 turns 100 into 200, while a narrower font keeps
    // 100. The 32-bit product is limited to the screen before it is narrowed.
    const int32_t w = std::max<int32_t>(wh[0] * width / 72, wh[0]);
    const int32_t h = std::max<int32_t>(wh[1] * height / 13, wh[1]);
    wh[0] = int16_t(std::min<int32_t>(w, ScreenMaxX));
    wh[1] = int16_t(std::min<int32_t>(h, ScreenMaxY));
}

void SetIntuitionSelectionHandler(t_SelectionHandler handler)
{
    _IntBase.selection = handler;
}

void ResetScreenSaverTimer(t_Handler *handler)
{
    if (handler == nullptr || handler->node.name == nullptr) {
        return;
    }
    // Only the screen saver's record has the counter; any other handler is left alone.
    const char *a = handler->node.name;
    const char *b = SCREEN_SAVER_NAME;
    while (*a != 0 && ToUpperChar(*a) == ToUpperChar(*b)) {
        ++a;
        ++b;
    }
    // Both names must have ended, so a mere prefix does not match; the cast below relies on this.
    if (*a == 0 && *b == 0) {
        reinterpret_cast<T_SCREENSAVER_HANDLER *>(handler)->idle = 0;
    }
}
