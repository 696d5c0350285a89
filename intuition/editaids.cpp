// The page editors' rectangles, handle pointers and gadget placing.
#include "intuition/editaids.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstdlib>

#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/menu.h"
#include "intuition/rect.h"
#include "intuition/window.h"

namespace {

// Turns corner pairs into positions and sizes, grows a window around its gadgets, remembers the
// last pointer image asked for and places gadgets from their base rectangles. The calls share no
// state but this image number, so they need no order among themselves. A gadget's base rectangle
// is only read here: ResizeWindowToContents measures with it, and RecalcGadgetPosition derives the
// current and screen rectangles from it.
std::atomic<uint16_t> borderimage{0};

// The window whose gadget handler lists the gadget directly, or null.
t_Window *WindowOfGadget(t_gadget *gadget)
{
    t_List *list = FindListFromNode(&gadget->node);
    if (list == nullptr) {
        return nullptr;
    }
    // The list is a member inside the handler, so taking the member's offset off the list's
    // address gives the handler around it.
    auto *handler = reinterpret_cast<t_Gaget_Handler *>(reinterpret_cast<char *>(list) -
                                                       offsetof(t_Gaget_Handler, gadgets));
    auto *window = reinterpret_cast<t_Window *>(handler->handler.data);
    // The result counts only when the window is open and points back at this same handler.
    return IsOpenWindow(window) && window->gadgets == handler ? window : nullptr;
}

}  // namespace

void NormArea(T_RPOS *out, int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    // Corners (50, 10) and (20, 40) give x 20, y 10, w 30, h 30.
    out->x = x1 < x2 ? x1 : x2;
    out->y = y1 < y2 ? y1 : y2;
    out->w = int16_t(std::abs(int32_t(x2) - int32_t(x1)));
    out->h = int16_t(std::abs(int32_t(y2) - int32_t(y1)));
}

void RectToRpos(T_RPOS *out, const T_RECT *rect)
{
    out->x = rect->x1;
    out->y = rect->y1;
    // An inverted rectangle still keeps x1 and y1 as its position.
    out->w = int16_t(rect->x2 > rect->x1 ? rect->x2 - rect->x1 : 0);
    out->h = int16_t(rect->y2 > rect->y1 ? rect->y2 - rect->y1 : 0);
}

void ResizeWindowToContents(t_Window *window)
{
    if (!IsWindow(window) || window->gadgets == nullptr) {
        return;
    }
    int32_t right = 0, bottom = 0;
    for (t_Node *n = window->gadgets->gadgets.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *g = reinterpret_cast<const t_gadget *>(n);
        right = std::max<int32_t>(right, int32_t(g->basex) + g->basewidth);
        bottom = std::max<int32_t>(bottom, int32_t(g->basey) + g->baseheight);
    }
    // The shortage of the user area is added to the outer size, so the frame keeps its thickness:
    // pos.w 110, user.w 100 and a right edge at 110 give 110 + (110 + 4 - 100) = 124.
    const int32_t w = window->pos.w + std::max<int32_t>(0, right + WINDOW_CONTENT_MARGIN - window->user.w);
    const int32_t h = window->pos.h + std::max<int32_t>(0, bottom + WINDOW_CONTENT_MARGIN - window->user.h);
    if (w != window->pos.w || h != window->pos.h) {
        SizeWindow(window, int16_t(std::min<int32_t>(w, INT16_MAX)), int16_t(std::min<int32_t>(h, INT16_MAX)));
    }
}

void SetDetachedMenuWidth(t_Window *window, t_Menu *menu)
{
    ReDetachMenu(window, menu);
}

void SetBorderMouseImage(uint16_t image)
{
    borderimage.store(image, std::memory_order_relaxed);
    SetMouseImage(image);
}

uint16_t GetBorderMouseImage()
{
    return borderimage.load(std::memory_order_relaxed);
}

void RecalcGadgetPosition(t_gadget *gadget, uint32_t flags)
{
    if (gadget == nullptr) {
        return;
    }
    gadget->width = gadget->basewidth;
    gadget->height = gadget->baseheight;
    int32_t x = gadget->basex, y = gadget->basey;
    t_Window *window = WindowOfGadget(gadget);
    if (window != nullptr) {
        // The base position is now the gap to the far edge: user.w 200, width 50 and basex 10 give
        // x 140.
        if ((flags & GADGET_FLAGS_FROM_RIGHT) != 0) {
            x = window->user.w - gadget->width - gadget->basex;
        }
        if ((flags & GADGET_FLAGS_FROM_BOTTOM) != 0) {
            y = window->user.h - gadget->height - gadget->basey;
        }
    }
    gadget->x = int16_t(x);
    gadget->y = int16_t(y);
    if (window != nullptr) {
        gadget->screen = {int16_t(window->user.x + x), int16_t(window->user.y + y), int16_t(gadget->width),
                          int16_t(gadget->height)};
    }
}
