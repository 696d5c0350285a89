// The screen limits, the window clip over the drawing clip, and the screen-swap handler.
#include <algorithm>
#include "exec/handlers.h"
#include "intuition/intuition.h"
#include "limner/clip.h"
#include "limner/display.h"

uint16_t ScreenMinX, ScreenMinY, ScreenMaxX, ScreenMaxY;
// ClipWindow sets the window clip and ClipInsideWindow derives the current clip from it; the saved
// one is a single slot.
T_WINDOW_CLIPS _WindowClips;

namespace {

T_RPOS DisplayRect()
{
    const T_DISPLAY *d = _LimnerBase.display;
    // Without a display the rectangle is all zero, and so are the limits taken from it.
    return d != nullptr ? d->screen : T_RPOS{0, 0, 0, 0};
}

void SetDrawingClip(const T_RECT &r)
{
    SetClip(r.x1, r.y1, r.x2, r.y2);
}

uintptr_t ScreenSwapCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    // Just the low 16 bits of the argument are kept: 0x10001 stores 1.
    if ((command == HCMD_CREATE || command == HCMD_INIT) && block != nullptr) {
        reinterpret_cast<T_SCREENSWAP_HANDLER *>(handler)->videosync = uint32_t(block->argument & 0xFFFF);
    }
    return 0;
}

void ScreenSwapRefresh(t_Handler *)
{
    const T_DISPLAY *d = _LimnerBase.display;
    if (d == nullptr) {
        return;
    }
    // While the display is marked lost nothing is presented; each refresh asks for adaptor 0 to be
    // active again instead. A present that fails asks for it to be inactive.
    if (d->lost != 0) {
        SetAdaptorActive(0, true);
    } else if (!PresentScreen()) {
        SetAdaptorActive(0, false);
    }
}

}  // namespace

// ---- limits ---------------------------------------------------------------------------------

void SetScreenLimitsFromDisplay()
{
    const T_RPOS s = DisplayRect();
    ScreenMinX = uint16_t(s.x);
    ScreenMinY = uint16_t(s.y);
    ScreenMaxX = uint16_t(s.w);
    ScreenMaxY = uint16_t(s.h);
}

void SetScreenLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    const T_RPOS s = DisplayRect();
    // The request can narrow the display's limits but not widen them: x2 of 2000 on a display 800
    // wide gives 800.
    ScreenMinX = uint16_t(std::max(x1, s.x));
    ScreenMinY = uint16_t(std::max(y1, s.y));
    ScreenMaxX = uint16_t(std::min(x2, s.w));
    ScreenMaxY = uint16_t(std::min(y2, s.h));
}

void GetScreenLimits(int16_t out[4])
{
    out[0] = int16_t(ScreenMinX);
    out[1] = int16_t(ScreenMinY);
    out[2] = int16_t(ScreenMaxX);
    out[3] = int16_t(ScreenMaxY);
}

void GetScreenSize(int16_t out[2])
{
    out[0] = int16_t(ScreenMaxX);
    out[1] = int16_t(ScreenMaxY);
}

// ---- the window clip ----------------------------------------------------------------------------

void ClipWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    T_RECT &w = _WindowClips.window;
    w.x1 = std::max(x1, int16_t(ScreenMinX));
    w.y1 = std::max(y1, int16_t(ScreenMinY));
    w.x2 = std::min(x2, int16_t(ScreenMaxX));
    w.y2 = std::min(y2, int16_t(ScreenMaxY));
    // A new window clip drops any narrower clip set inside the previous window.
    _WindowClips.current = w;
    SetDrawingClip(w);
}

void ClipInsideWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    const T_RECT &w = _WindowClips.window;
    T_RECT &c = _WindowClips.current;
    // Cut from the window clip, not from the last current clip, so successive calls do not add up:
    // 10 to 50 and then 0 to 90 in a window of 0 to 100 gives 0 to 90.
    c.x1 = std::max(x1, w.x1);
    c.y1 = std::max(y1, w.y1);
    c.x2 = std::min(x2, w.x2);
    c.y2 = std::min(y2, w.y2);
    // An empty intersection is an empty clip, never an inverted one.
    if (c.x2 < c.x1 || c.y2 < c.y1) {
        // Both axes collapse even when just one is inverted, which leaves an empty clip at x1, y1.
        c.x2 = c.x1;
        c.y2 = c.y1;
    }
    SetDrawingClip(c);
}

void ClipRposInsideWindow(const T_RPOS *r)
{
    ClipInsideWindow(r->x, r->y, int16_t(r->x + r->w), int16_t(r->y + r->h));
}

// Goes straight to the drawing clip and leaves _WindowClips as it is, so a later ClipInsideWindow
// still cuts against the last window.
void SetClipFullScreen()
{
    SetClip(int16_t(ScreenMinX), int16_t(ScreenMinY), int16_t(ScreenMaxX), int16_t(ScreenMaxY));
}

void SaveWindowClip()
{
    // There is one slot, so saves do not nest: a second save replaces the first.
    _WindowClips.saved = _WindowClips.window;
}

void RestoreWindowClip()
{
    _WindowClips.window = _WindowClips.saved;
    SetDrawingClip(_WindowClips.window);
}

// ---- the screen swap --------------------------------------------------------------------------

t_Handler *NewScreenSwapHandler(t_List *list, uint32_t data)
{
    t_Handler *h = NewHandler(list, ScreenSwapCommand, ScreenSwapRefresh, "ScreenSwap", PRI_SCREENSWAP,
                              sizeof(T_SCREENSWAP_HANDLER), 0);
    if (h != nullptr) {
        // Set after NewHandler has returned, so it replaces whatever the command stored during
        // creation, and with all 32 bits of data.
        reinterpret_cast<T_SCREENSWAP_HANDLER *>(h)->videosync = data;
    }
    return h;
}
