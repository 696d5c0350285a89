// Hover texts: the screen's "hover" handler shows one wrapped help text near the pointer for
// its duration, and offers a pointer that comes to rest again to the screen's handlers.
#include <algorithm>
#include <cstring>
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

constexpr int32_t kWidthPercent = 40;   // of the screen width at most

T_HOVER_HANDLER *AsHover(t_Handler *h)
{
    return reinterpret_cast<T_HOVER_HANDLER *>(h);
}

T_INTUITION_SCREEN &Screen()
{
    return _IntBase.screens[_IntBase.currentscreen];
}

void Hide(T_HOVER_HANDLER *h)
{
    h->active = 0;
    FreeString(&h->text);
}

void Show(T_HOVER_HANDLER *h, const T_HOVER_INIT *init)
{
    if (init == nullptr) {
        return;
    }
    const char *text = init->text;
    // The active flag is tested too, because a box that timed out keeps its text: the same text
    // must then take the full path below to appear again at its new position.
    if (text != nullptr && h->active != 0 && h->text.text != nullptr && std::strcmp(text, h->text.text) == 0) {
        StartTimeUnit(&h->timer);
        h->duration = init->duration;
        h->steady = 0;
        h->settle = HOVER_SETTLE_FRAMES;
        return;
    }
    h->x = init->x;
    h->y = init->y;
    StartTimeUnit(&h->timer);
    h->duration = init->duration;
    h->active = 1;
    if (text == nullptr) {
        Hide(h);
        return;
    }
    AllocString(text, &h->text);
    T_FONT *font = _IntBase.prefs.HOVER_FONT;
    const int32_t limit = int32_t(ScreenMaxX) * kWidthPercent / 100;
    const int32_t width = std::min<int32_t>(GetFontStringWidth(font, h->text.text) + 4, limit);
    // One line's size, which stands when there is no font to measure the wrapped text with.
    int16_t size[2] = {int16_t(width), int16_t(GetFontHeight(font))};
    if (font != nullptr) {
        GetFormatStringDimensions(h->text.text, size, int16_t(width), font);
    }
    h->w = uint16_t(size[0]);
    h->h = uint16_t(size[1]);
    int32_t x = std::max<int32_t>(h->x, 0), y = std::max<int32_t>(h->y, 0);
    // The widest possible box decides, not the actual one: on a screen 1000 wide the limit is 400,
    // so a box asked for at 700 starts at 600 even when its text is short.
    if (x + limit > ScreenMaxX) {
        x = ScreenMaxX - limit;
    }
    if (y + h->h > ScreenMaxY) {
        y = ScreenMaxY - h->h;
    }
    h->x = int16_t(x);
    h->y = int16_t(y);
}

uintptr_t HoverControl(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_HOVER_HANDLER *h = AsHover(handler);
    switch (command) {
    case HCMD_CREATE:
        Show(h, block != nullptr ? reinterpret_cast<const T_HOVER_INIT *>(block->argument) : nullptr);
        return 0;
    case HCMD_DELETE:
        Hide(h);
        // Every screen that still names this handler must drop it, or CurrentHoverHandler would
        // return a deleted one.
        for (T_INTUITION_SCREEN &s : _IntBase.screens) {
            if (s.hover == handler) {
                s.hover = nullptr;
            }
        }
        return 0;
    case HCMD_REMOVE:
    case ICMD_LOOSE_CONTEXT:
        Hide(h);
        return 0;
    default:
        return 0;
    }
}

// A pointer that moved and came to rest again is offered as a new hover request.
void Watch(T_HOVER_HANDLER *h)
{
    // Seeded with the last position, so that when there is no pointer reader to fill it in, the
    // pointer counts as unmoved.
    int16_t at[2] = {h->mousex, h->mousey};
    GetMouseXY(at);
    const bool moved = at[0] != h->mousex || at[1] != h->mousey;
    h->mousex = at[0];
    h->mousey = at[1];
    // The position was stored above even while settling, so movement during these frames is not
    // taken for a new one afterwards.
    if (h->settle > 0) {
        h->settle--;
        return;
    }
    // Each movement sets the count to 4; the fourth still frame after it brings 0 and sends one
    // offer. At 0 nothing is counted, so a pointer that stays put is offered once.
    if (moved) {
        h->steady = HOVER_STEADY_FRAMES;
    } else if (h->steady > 0 && --h->steady == 0) {
        SendHoverToHandlers(at[0], at[1]);
    }
}

void Draw(const T_HOVER_HANDLER *h)
{
    if (_LimnerBase.display == nullptr || BeginScene() == 0) {
        return;
    }
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    SetClipFullScreen();
    PrepareTextBuffer();
    _FontBase.active = _IntBase.prefs.HOVER_FONT;
    if (_FontBase.active != nullptr) {
        SetFontStyle(0);
    }
    const int16_t w = int16_t(h->w + 4), hh = int16_t(h->h + 2);
    DrawRectangle(h->x, h->y, w, hh, c.HOVER_BACK);
    DrawOutLineBox(h->x, h->y, w, hh, c.HOVER_TEXT);
    SetConsoleColour(c.HOVER_TEXT);
    FormatStringToWidth(h->text.text, int16_t(h->x + 3), int16_t(h->y + 1), int16_t(h->w), 0, 0);
    // Text and boxes are buffered, so they must be flushed before the scene closes.
    FlushDrawBuffers();
    EndScene();
}

void HoverDisplay(t_Handler *handler)
{
    T_HOVER_HANDLER *h = AsHover(handler);
    if (h->active == 0) {
        return;
    }
    // The timer counts microseconds, the duration milliseconds: 2000 becomes 2000000, and the
    // 64-bit product cannot overflow. Only the active flag is cleared here; the text stays until
    // Hide frees it or Show replaces it.
    if (StopTimeUnit(&h->timer) >= uint64_t(h->duration) * 1000 || GetMouseButtons() != 0) {
        h->active = 0;
        return;
    }
    if (h->text.text == nullptr) {
        return;
    }
    Watch(h);
    // The offer may have replaced or hidden the text.
    if (h->active != 0 && h->text.text != nullptr) {
        Draw(h);
    }
}

}  // namespace

t_Handler *NewHoverHandler(t_List *list)
{
    t_Handler *h = NewHandler(list, HoverControl, HoverDisplay, "hover", PRI_HOVER, sizeof(T_HOVER_HANDLER), 0);
    if (h != nullptr) {
        InitTimeUnit(&AsHover(h)->timer);
        Screen().hover = h;
    }
    return h;
}

t_Handler *CurrentHoverHandler()
{
    return Screen().hover;
}
