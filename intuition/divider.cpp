// Dividers: the handler and its commands, the header's strip of the user area, drawing,
// pressing and resizing sections, and the width tables.
#include <algorithm>
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "intuition/divider.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/private.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Keeps a header bar inside a window: each rebuild cuts a strip off the user rectangle and records
// its place, and drawing and mouse handling work from that recorded box. A press picks a section
// as active and puts a tracking function in the window's single tracking slot; that function then
// follows the pointer until the release clears both. Named sections lie side by side from the left
// in list order, and free ones take no room, a rule that drawing, hit tests and left edges must
// share. Hence a window has to be rebuilt after the divider is shown before its box means
// anything.
constexpr int16_t kTextInset = 2;   // pixels from the section's left to its title
constexpr int16_t kFrameTop = 4;    // pixels from the header's top to the frames and titles

T_DIVIDER_HANDLER *AsDivider(t_Handler *h)
{
    return reinterpret_cast<T_DIVIDER_HANDLER *>(h);
}

T_DIVIDER_SECTION *AsSection(t_Node *n)
{
    return reinterpret_cast<T_DIVIDER_SECTION *>(n);
}

t_Window *WindowOf(T_DIVIDER_HANDLER *d)
{
    return reinterpret_cast<t_Window *>(d->handler.data);
}

bool IsDivider(const t_Handler *h);

T_RPOS Box(const T_DIVIDER_HANDLER *d)
{
    return {d->x, d->y, int16_t(d->w), int16_t(d->h)};
}

bool UnderPointer(t_Window *w)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    return m != nullptr && m->under == w;
}

// The left edge of a named section: the header's left plus the named sections before it.
int32_t SectionLeft(const T_DIVIDER_HANDLER *d, const T_DIVIDER_SECTION *s)
{
    int32_t x = d->x;
    // With the header at 100 and widths 50, 20 (free) and 30, the third section starts at 150,
    // because the free one adds 0.
    for (t_Node *n = d->sections.head; IsRealNode(n) && AsSection(n) != s; n = n->succ) {
        x += AsSection(n)->node.name != nullptr ? AsSection(n)->width : 0;
    }
    return x;
}

// Called through the window's rebuild entry with the rectangle still left for the user area, which
// it shortens in place. A rectangle at y 20 with height 200 and a header of 18 comes out at y 38
// with height 182. A hidden divider takes nothing and keeps its last recorded box.
void DividerStrip(t_Window *, t_Handler *h, T_RPOS *rect)
{
    T_DIVIDER_HANDLER *d = AsDivider(h);
    if (d->visible == 0) {
        return;
    }
    d->x = rect->x;
    d->y = rect->y;
    d->w = uint16_t(rect->w);
    rect->y = int16_t(rect->y + d->h);
    rect->h = int16_t(rect->h - d->h);
}

// ---- tracking -------------------------------------------------------------------------------------

void PressTrack(t_Window *w, void *data)
{
    T_DIVIDER_HANDLER *d = AsDivider(static_cast<t_Handler *>(data));
    T_DIVIDER_SECTION *s = d->active;
    if (s == nullptr) {
        return;
    }
    const T_RPOS r = {int16_t(SectionLeft(d, s)), d->y, int16_t(s->width), int16_t(d->h)};
    // The flag follows the pointer while the section stays active: dragging off lifts it, coming
    // back presses it again. Release reads the flag, so letting go outside the section cancels the
    // click.
    if (PointBoxColl(&r, w->mousex, w->mousey) != 0) {
        s->flags |= DIVF_PRESSED;
    } else {
        s->flags &= uint16_t(~DIVF_PRESSED);
    }
}

void ResizeTrack(t_Window *w, void *data)
{
    T_DIVIDER_HANDLER *d = AsDivider(static_cast<t_Handler *>(data));
    T_DIVIDER_SECTION *s = d->active;
    if (s == nullptr) {
        return;
    }
    SetMouseImage(POINTER_DIVIDER);
    // Measured from where the drag began, not from the previous frame, so the minimum never builds
    // up an error. Pressed at 150 with width 50, a pointer at 170 gives 70; at 90 the sum is -10
    // and becomes 8.
    const int32_t width = std::max<int32_t>(w->mousex - d->pressx + d->pressw, DIVIDER_MIN_WIDTH);
    if (width != s->width) {
        s->width = uint16_t(std::min<int32_t>(width, UINT16_MAX));
        if (d->callback != nullptr) {
            // Neither the divider nor the section is used after this call.
            d->callback(w);
        }
    }
}

// The slot may have been taken over by other code since the press, so both the data and the
// function must be ours before StopTracking clears it.
bool OwnsTracking(T_DIVIDER_HANDLER *d)
{
    t_Window *w = WindowOf(d);
    return IsWindow(w) && w->trackdata == d && (w->track == PressTrack || w->track == ResizeTrack);
}

void StopTracking(T_DIVIDER_HANDLER *d)
{
    if (OwnsTracking(d)) {
        WindowOf(d)->track = nullptr;
        WindowOf(d)->trackdata = nullptr;
    }
}

// ---- the mouse ---------------------------------------------------------------------------------------

uint32_t Press(T_DIVIDER_HANDLER *d, t_Window *w, int16_t px, int16_t py)
{
    const T_RPOS box = Box(d);
    if (!UnderPointer(w) || PointBoxColl(&box, px, py) == 0) {
        return 0;
    }
    int32_t left = d->x;
    for (t_Node *n = d->sections.head; IsRealNode(n); n = n->succ) {
        T_DIVIDER_SECTION *s = AsSection(n);
        if (s->node.name == nullptr) {
            continue;
        }
        const int32_t right = left + s->width;
        // The grip is tested before the body and spans 7 pixels. With left 100 and width 50, 147
        // to 153 start a resize and 101 to 146 press the section. The first few pixels of the next
        // section therefore belong to this one's grip.
        if (px > right - DIVIDER_GRIP && px < right + DIVIDER_GRIP) {
            d->pressx = px;
            d->pressw = s->width;
            d->active = s;
            w->track = ResizeTrack;
            w->trackdata = d;
            return 1;
        }
        if (px > left && px < right) {
            // Set at once, so that the section is drawn pressed even before PressTrack has run.
            s->flags |= DIVF_PRESSED;
            d->active = s;
            w->track = PressTrack;
            w->trackdata = d;
            return 1;
        }
        left = right;
    }
    return 0;
}

uint32_t Release(T_DIVIDER_HANDLER *d, t_Window *w, int16_t px, int16_t py)
{
    T_DIVIDER_SECTION *s = d->active;
    if (s == nullptr) {
        return 0;
    }
    const T_RPOS box = Box(d);
    // Decided before the flag is cleared below. A resize never sets the flag, so it ends here
    // without a message.
    const bool report = (s->flags & DIVF_PRESSED) != 0 && PointBoxColl(&box, px, py) != 0;
    s->flags &= uint16_t(~DIVF_PRESSED);
    StopTracking(d);
    d->active = nullptr;
    if (report) {
        // Sent last, when the press is already over, so the receiver finds no active section and
        // no tracking left from this click.
        SendWindowMessage(w, s->itemcode, ACT_LMOUSE_UP, s);
    }
    // The release counts as handled even when no message went out, because the press belonged to
    // this divider.
    return 1;
}

uint32_t DividerMouse(T_DIVIDER_HANDLER *d, const T_MOUSE_MSG *m)
{
    t_Window *w = WindowOf(d);
    if (m == nullptr || d->visible == 0 || !IsWindow(w)) {
        return 0;
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
        return Press(d, w, m->x, m->y);
    case ACT_LMOUSE_UP:
        return Release(d, w, m->x, m->y);
    default:
        return 0;
    }
}

// ---- drawing -----------------------------------------------------------------------------------------

void DividerDisplay(t_Handler *h)
{
    T_DIVIDER_HANDLER *d = AsDivider(h);
    t_Window *w = WindowOf(d);
    if (d->visible == 0 || !IsWindow(w)) {
        return;
    }
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const int32_t bottom = w->pos.y + w->pos.h - w->bordersize;
    // A header reaching past the window's inner bottom is shortened, down to 0. With the bottom at
    // 148 and the header at y 140 and 18 high, 8 pixels are drawn.
    const int32_t height = std::max<int32_t>(std::min<int32_t>(d->h, bottom - d->y), 0);
    SaveWindowClip();
    ClipWindow(d->x, d->y, int16_t(d->x + d->w), int16_t(d->y + height));
    DrawRectangle(d->x, d->y, int16_t(d->w), int16_t(height), c.SYSTEM_AREA);
    UseMenuFont(0);
    SetConsoleColour(c.SYSTEM_TEXT);
    // Tested once for the window, so that a header lying under another window does not change the
    // pointer image.
    const bool under = UnderPointer(w);
    int32_t x = d->x;
    for (t_Node *n = d->sections.head; IsRealNode(n); n = n->succ) {
        T_DIVIDER_SECTION *s = AsSection(n);
        if (s->node.name == nullptr) {
            continue;
        }
        // The grip lies around the section's right edge, where a press starts the resize.
        const T_RPOS grip = {int16_t(x + s->width - DIVIDER_GRIP), d->y, int16_t(2 * DIVIDER_GRIP), int16_t(height)};
        if (under && PointBoxColl(&grip, w->mousex, w->mousey) != 0) {
            SetMouseImage(POINTER_DIVIDER);
        }
        SetConsoleXY(int16_t(x + kTextInset), int16_t(d->y + kFrameTop));
        DisplayDDText(s->node.name, s->width);
        const int16_t fy = int16_t(d->y + kFrameTop), fh = int16_t(height - kFrameTop);
        if ((s->flags & DIVF_PRESSED) != 0) {
            DrawInverseWorkBorder(int16_t(x), fy, int16_t(s->width), fh, c.EDGE_HI, c.EDGE_LO);
        } else {
            DrawWorkBorder(int16_t(x), fy, int16_t(s->width), fh, c.EDGE_HI, c.EDGE_LO);
        }
        // Advances just as Press does, so the frames match the areas that react to the mouse.
        x += s->width;
    }
    RestoreWindowClip();
    const T_RECT &saved = _WindowClips.window;
    ClipInsideWindow(saved.x1, saved.y1, saved.x2, saved.y2);
}

// ---- commands ------------------------------------------------------------------------------------------

uintptr_t CreateSection(T_DIVIDER_HANDLER *d, T_HANDLER_BLOCK *block)
{
    // The first free record is preferred to a new one. It keeps its place in the list, and its old
    // width and item code until InitSection overwrites them.
    for (t_Node *n = d->sections.head; IsRealNode(n); n = n->succ) {
        if (n->name == nullptr) {
            return reinterpret_cast<uintptr_t>(n);
        }
    }
    return reinterpret_cast<uintptr_t>(
        NewTail(&d->sections, sizeof(T_DIVIDER_SECTION), reinterpret_cast<char *>(block->name)));
}

uintptr_t InitSection(T_HANDLER_BLOCK *block)
{
    auto *s = reinterpret_cast<T_DIVIDER_SECTION *>(block->object);
    const auto *init = reinterpret_cast<const T_DIVIDER_INIT *>(block->argument);
    // With no section or no creation record nothing is written, and the section pointer is
    // returned as it came.
    if (s != nullptr && init != nullptr) {
        s->width = init->width;
        s->itemcode = init->itemcode;
    }
    return reinterpret_cast<uintptr_t>(s);
}

void DeleteDivider(T_DIVIDER_HANDLER *d)
{
    // Must come before the record goes, or the window would go on calling a tracking function with
    // a dead divider as its data.
    StopTracking(d);
    d->active = nullptr;
    if (d->sections.head != nullptr) {
        EmptyList(&d->sections, sizeof(T_DIVIDER_SECTION));
    }
    if (d->rebuild != nullptr) {
        // The entry points at this handler, so it has to leave the window with it; otherwise the
        // next rebuild would call DividerStrip on a freed record.
        DelNode(&d->rebuild->node, sizeof(T_WINDOW_REBUILD));
        d->rebuild = nullptr;
    }
}

uintptr_t DividerControl(t_Handler *h, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_DIVIDER_HANDLER *d = AsDivider(h);
    switch (command) {
    case HCMD_CREATE:
        return block != nullptr ? CreateSection(d, block) : 0;
    case HCMD_DELETE:
        DeleteDivider(d);
        return 0;
    case HCMD_INIT:
        return block != nullptr ? InitSection(block) : 0;
    case ICMD_MOUSE:
        // For this command the block is really a mouse message, so it is cast instead of being
        // read as a handler block.
        return DividerMouse(d, reinterpret_cast<const T_MOUSE_MSG *>(block));
    default:
        return 0;
    }
}

// The command function's address serves as the type mark. The public functions that take a handler
// check it before casting, so null or another kind of handler is ignored.
bool IsDivider(const t_Handler *h)
{
    return h != nullptr && h->command == DividerControl;
}

}  // namespace

// ---- the handler ------------------------------------------------------------------------------------------

t_Handler *NewDividerHandler(t_Window *window, t_DividerCallback callback)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    // The window goes in as the handler's data, which is where WindowOf reads it back.
    t_Handler *h = NewHandler(&window->handlers, DividerControl, DividerDisplay, "divider", PRI_DIVIDER,
                              sizeof(T_DIVIDER_HANDLER), reinterpret_cast<uintptr_t>(window));
    if (h == nullptr) {
        return nullptr;
    }
    T_DIVIDER_HANDLER *d = AsDivider(h);
    d->rebuild = NewWindowRebuild(window, h, PRI_DIVIDER_REBUILD, DividerStrip);
    // Fixed at creation: a menu font 12 pixels high gives a header of 18.
    d->h = uint16_t(MenuFontHeight() + 6);
    d->callback = callback;
    InitList(&d->sections, "Divider", nullptr, 0);
    return h;
}

void SetDividerVisible(t_Handler *divider, uint8_t visible)
{
    if (IsDivider(divider)) {
        // Changes just the flag. Drawing and mouse input obey it at once, the user area at the
        // next rebuild.
        AsDivider(divider)->visible = visible != 0 ? 1 : 0;
    }
}

void EmptyDividerHandler(t_Handler *divider)
{
    if (!IsDivider(divider)) {
        return;
    }
    for (t_Node *n = AsDivider(divider)->sections.head; IsRealNode(n); n = n->succ) {
        // Records stay allocated in the list, so a section pointer held in active remains valid.
        n->name = nullptr;
    }
}

void SetDividerSizeFromTable(t_Handler *divider, const uint16_t *table, uint32_t count)
{
    if (!IsDivider(divider) || table == nullptr) {
        return;
    }
    T_DIVIDER_HANDLER *d = AsDivider(divider);
    uint32_t i = 0;
    for (t_Node *n = d->sections.head; IsRealNode(n) && i < count; n = n->succ) {
        // Free sections use up an entry too, here and in WriteDividerPosToTable, so a saved table
        // fits the same list again. Values are stored as given, without the minimum a drag
        // applies.
        AsSection(n)->width = table[i++];
    }
    if (d->callback != nullptr && IsWindow(WindowOf(d))) {
        d->callback(WindowOf(d));
    }
}

void WriteDividerPosToTable(t_Handler *divider, uint16_t *table, uint32_t count)
{
    if (!IsDivider(divider) || table == nullptr) {
        return;
    }
    uint32_t i = 0;
    for (t_Node *n = AsDivider(divider)->sections.head; IsRealNode(n) && i < count; n = n->succ) {
        // A table longer than the list keeps its old values past the last section.
        table[i++] = AsSection(n)->width;
    }
}

uint16_t GetDividerWidth(t_Handler *divider, uint32_t n)
{
    // The empty list is ruled out first, as there would be no section to read a width from.
    if (!IsDivider(divider) || IsListEmpty(&AsDivider(divider)->sections)) {
        return 0;
    }
    return AsSection(StepListEntries(&AsDivider(divider)->sections, n))->width;
}
