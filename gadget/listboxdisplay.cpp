// The list box's display: the recount after a change, the background, the bars that are
// needed, and the lines with their selection, cursor outline and icons.
#include <algorithm>
#include "gadget/drawhelpers.h"
#include "gadget/listbox.h"
#include "gadget/listboxprivate.h"
#include "gadget/simpletrack.h"
#include "intuition/intuition.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Draws the list box and, on the way, settles the state that input handling relies on. A pending
// recount comes first, because the choice of bars needs count and visible; the bars then fix the
// width and height left for the lines. Only after that are the lines clipped and drawn, from top
// downwards. The bar bits in flags and the bars' screen boxes left here are what ControlListBox
// tests presses against, so input follows the last display.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int16_t kInset = 2;          // pixels between the box and its lines
constexpr int16_t kIconGap = 2;        // pixels between an icon and its text
constexpr int16_t kTextRoom = 6;       // pixels the horizontal range adds to the widest text

void Recount(T_LIST_BOX *lb, int32_t h, int32_t line)
{
    lb->count = int32_t(CountListEntries(&lb->contents));
    // Replaces the estimate made at creation with one from the active font; the test avoids
    // dividing by zero. A box 100 high with 16 pixel lines holds 6.
    lb->visible = uint16_t(line > 0 ? h / line : 0);
    // The contents may have shrunk below the old top, which would leave nothing to draw; the view
    // is then placed again around the current entry.
    if (lb->top > lb->count) {
        lb->top = BoundValue(lb->current, lb->current, lb->current + lb->visible, lb->visible / 2);
    }
    lb->flags &= uint16_t(~LISTBOX_RECOUNT);
    // Forces a new measurement, as the widest text may be gone or a wider one added.
    lb->widest = 0;
    SetListBarPosition(lb->vertical, lb->top);
    SetListBarPosition(lb->horizontal, 0);
}

void PlaceBar(t_gadget &bar, int16_t x, int16_t y, int16_t w, int16_t h, int32_t maximum, int32_t page)
{
    bar.x = x, bar.y = y;
    // Clamped before the unsigned cast, or a box smaller than its bars would give a huge size.
    bar.width = uint16_t(std::max<int16_t>(w, 0));
    bar.height = uint16_t(std::max<int16_t>(h, 0));
    // The bars are in no gadget list, so their screen box is set here by hand.
    bar.screen = {x, y, int16_t(bar.width), int16_t(bar.height)};
    if (T_SCROLLBAR *s = ListBarOf(bar)) {
        s->maximum = maximum;
        // At least 1: a list with one visible line and a horizontal bar passes 0.
        s->page = uint16_t(std::clamp<int32_t>(page, 1, UINT16_MAX));
    }
}

void DrawEntry(const t_gadget *g, T_LISTBOX_ENTRY *e, bool current, int16_t x0, int16_t ly, int16_t tw, int16_t fh,
              uint16_t spacing)
{
    const int16_t x = g->screen.x, line = int16_t(fh + spacing);
    uint32_t colour = g->colours[1];
    if ((e->flags & LISTENTRY_SELECTED) != 0) {
        // The fill goes first, so that outline, icon and text lie on top of it.
        DrawRectangle(int16_t(x + kInset), ly, tw, line, g->colours[3]);
        colour = g->colours[2];
    }
    if (current) {
        DrawOutLineBox(int16_t(x + kInset), ly, tw, int16_t(line - 1), Scheme().EDGE_LO);
    }
    int16_t tx = int16_t(x0 + e->indent);
    if ((g->flags & GADGET_FLAGS_ICON) != 0 && e->icon != LISTENTRY_NO_ICON) {
        // With a 12 pixel font and spacing 4, the icon is 10 pixels high, 1 below the line's top,
        // and the text moves 12 + 2 = 14 pixels right.
        DrawIconResize(e->iconbank, e->icon, tx, int16_t(ly + spacing / 4), int16_t(fh - spacing / 2));
        tx = int16_t(tx + fh + kIconGap);
    }
    if (e->text != nullptr) {
        SetConsoleColour(colour);
        SetConsoleXY(tx, int16_t(ly + spacing / 2));
        // Passed as an argument, not as the format, so a percent sign in an entry prints as
        // itself.
        Print("%s", e->text);
    }
}

}  // namespace

void DisplayListBox(t_Window *w, t_gadget *g)
{
    T_LIST_BOX *lb = GetListBox(g);
    if (lb == nullptr) {
        return;
    }
    const int16_t x = g->screen.x, y = g->screen.y, width = int16_t(g->width), h = int16_t(g->height);
    const int16_t fh = int16_t(GetActiveFontHeight()), line = int16_t(fh + lb->spacing);
    const int16_t s = int16_t(_IntBase.prefs.SCROLLBAR_WIDTH);
    if ((lb->flags & LISTBOX_RECOUNT) != 0) {
        Recount(lb, h, line);
    }
    DrawFillBox(x, y, uint16_t(width), uint16_t(h), g->colours[0]);
    if ((g->colours[0] & kOpaque) != kOpaque) {
        // A translucent background goes before the text, which is drawn opaque.
        FlushDrawBuffers();
    }
    // Both bits are decided afresh, so a bar vanishes once its reason is gone.
    lb->flags &= uint16_t(~(LISTBOX_HORIZONTAL_BAR | LISTBOX_VERTICAL_BAR));
    int16_t tw = width;
    // A list scrolled down keeps its bar even if all entries would fit, so the user can get back
    // to the first.
    if (lb->count > lb->visible || lb->top > 0) {
        lb->flags |= LISTBOX_VERTICAL_BAR;
        tw = int16_t(width - s);
    }
    // An empty list measures 0 and so is measured again at each display, at no real cost.
    if (lb->widest == 0) {
        lb->widest = uint16_t(GetListWidestText(lb));
    }
    // An icon's room beside the text counts toward what must fit.
    const int32_t needed = lb->widest + ((g->flags & GADGET_FLAGS_ICON) != 0 ? LISTBOX_ICON_ROOM : 0);
    const bool across = needed > tw;
    if (across) {
        lb->flags |= LISTBOX_HORIZONTAL_BAR;
        // The horizontal bar costs one line: 6 entries in 6 visible lines needed no vertical bar
        // before, but do now. Narrowing tw cannot undo across, since needed already exceeded the
        // wider value.
        if (lb->count > lb->visible - 1) {
            lb->flags |= LISTBOX_VERTICAL_BAR;
            tw = int16_t(width - s);
        }
        PlaceBar(lb->horizontal, x, int16_t(y + h - s), tw, s, lb->widest + fh + kTextRoom, tw);
        DisplayScrollBar(w, &lb->horizontal);
    }
    if ((lb->flags & LISTBOX_VERTICAL_BAR) != 0) {
        PlaceBar(lb->vertical, int16_t(x + tw), y, s, int16_t(across ? h - s : h), lb->count,
                 across ? lb->visible - 1 : lb->visible);
        DisplayScrollBar(w, &lb->vertical);
        // While the user holds the bar, its position leads and top follows; this must happen
        // before the lines are drawn from top.
        if ((lb->vertical.flags & GADGET_FLAGS_CURRENT) != 0) {
            lb->top = ListBarPosition(lb->vertical);
        }
    }
    const int16_t bottom = int16_t(y + h - kInset - (across ? s : 0));
    // The last line may be only partly inside; the clip cuts it, and keeps long texts off the
    // vertical bar.
    ClipInsideWindow(int16_t(x + kInset), int16_t(y + kInset), int16_t(x + tw), bottom);
    // Scrolling right moves the text's start left, beyond the clip's edge.
    const int16_t x0 = int16_t(x + kInset - (across ? ListBarPosition(lb->horizontal) : 0));
    int32_t index = lb->top;
    int16_t ly = int16_t(y + kInset);
    for (T_LISTBOX_ENTRY *e = GetListBoxEntry(lb, index); e != nullptr && ly < bottom; index++) {
        DrawEntry(g, e, index == lb->current, x0, ly, tw, fh, lb->spacing);
        ly = int16_t(ly + line);
        t_Node *next = e->node.succ;
        // Follows the links rather than calling GetListBoxEntry for each line, which would walk
        // from the head every time; a node without a successor ends the list.
        e = next != nullptr && next->succ != nullptr ? reinterpret_cast<T_LISTBOX_ENTRY *>(next) : nullptr;
    }
}
