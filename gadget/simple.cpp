// The passive gadgets (text label and group frame) and the bitmap.
#include <algorithm>
#include "exec/memory.h"
#include "gadget/drawhelpers.h"
#include "gadget/simple.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "intuition/rect.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Sets up, draws and handles the text label, the group frame and the bitmap. Each init function
// fills in the gadget's place and size and stores its control and display functions, through which
// later messages and redraws arrive. Labels and groups are marked passive and hold no data of
// their own, while the bitmap allocates a small record pointing to an image that the caller
// supplies separately. Releases count only inside the gadget, but a bitmap's release ends its
// pressed state and tracking wherever the pointer is.
constexpr int16_t kGroupTitleIndent = 6;   // pixels of frame before the title gap

uint8_t Disabled(const t_gadget *g)
{
    return (g->flags & GADGET_FLAGS_DISABLED) != 0 ? 1 : 0;
}

// Selects the gadget's font first, since the label's init measures its text and height with the
// active font straight afterwards. The passive flag is added to the flags already there, and it
// keeps the gadget out of pointer searches.
void SetPassivePlace(t_gadget *g, T_GADGETOBJECTINIT *init, uint16_t type)
{
    SetFontStyle(GadgetFontStyle(g));
    g->x = init->x;
    g->y = init->y;
    g->type = type;
    g->flags |= GADGET_FLAGS_PASSIVE;
    SetGadgetActionMask(g, init, GadgetDefaultActions[type]);
}

T_BITMAP_GADGET *BitmapOf(t_gadget *g)
{
    return static_cast<T_BITMAP_GADGET *>(g->typedata);
}

// Enter and a Space press click the bitmap at once: releases of ordinary keys never come.
uint32_t BitmapKey(t_Window *w, t_gadget *g, const T_MOUSE_MSG *m)
{
    // The owner gets a left-button release, just as from a mouse click. Enter acts too but still
    // returns 0; only Space returns 1.
    if (m->type != KEYCODE_ENTER && m->type != ' ') {
        return 0;
    }
    g->flags &= ~GADGET_FLAGS_CURRENT;
    SendWindowMessage(w, g->itemcode, ACT_LMOUSE_UP, g);
    StopGadgetTrack(w);
    return m->type == ' ' ? 1 : 0;
}

}  // namespace

// ---- text label ---------------------------------------------------------------------------------

uintptr_t InitTextGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetPassivePlace(g, init, GADGET_TYPE_TEXT);
    g->control = ControlTextGadget;
    g->display = DisplayTextGadget;
    // The base width is a minimum: a 70-pixel label with base 100 gets 100, and a 130-pixel one
    // gets 130.
    g->width = uint16_t(std::max<int16_t>(int16_t(GetStringWidth(GadgetLabel(g))), int16_t(init->base_width)));
    g->height = GetActiveFontHeight();
    return 0;
}

void DisplayTextGadget(t_Window *, t_gadget *g)
{
    SetConsoleColour(g->colours[1]);
    SetConsoleXY(g->screen.x, g->screen.y);
    DisplayTextDisabled(GadgetLabel(g), Disabled(g));
}

uint32_t ControlTextGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    if ((g->flags & GADGET_FLAGS_FROM_KEYBOARD) != 0) {
        return 0;
    }
    if (m->type == ACT_LMOUSE_UP) {
        // A release outside is dropped, so the user can slide off the label to cancel the click.
        if (PointInGadget(w, g, m)) {
            ReportGadgetEvent(w, g, m);
        }
    } else if (m->type == ACT_LMOUSE_DOWN || m->type == ACT_LMOUSE_DBL) {
        LooseAllContext();
        ReportGadgetEvent(w, g, m);
    }
    return 1;
}

// ---- group frame --------------------------------------------------------------------------------

uintptr_t InitGroupGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetPassivePlace(g, init, GADGET_TYPE_GROUP);
    g->control = ControlGroupGadget;
    g->display = DisplayGroupGadget;
    g->width = init->base_width;
    g->height = init->base_height;
    return 0;
}

void DisplayGroupGadget(t_Window *, t_gadget *g)
{
    const T_WINCOLOURS &c = Scheme();
    const int16_t fh = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT));
    const int16_t tw = int16_t(GetStringWidth(GadgetLabel(g)));
    const int16_t x = g->screen.x, y = g->screen.y, w = int16_t(g->width);
    // The frame's top edge runs through the middle of the title, and the height shrinks by the
    // same amount to keep the bottom in place: font height 16 and gadget height 100 give a frame
    // 92 high, starting 8 down.
    const int16_t half = int16_t(fh / 2), top = int16_t(y + half), h = int16_t(g->height - half);
    DrawWorkBorderSides(x, top, w, h, c.EDGE_HI, c.EDGE_LO, 14);
    DrawWorkBorderSides(x, top, kGroupTitleIndent, h, c.EDGE_HI, c.EDGE_LO, 1);
    // The two short calls leave a gap for the title. With x 10, width 200 and a 50-pixel title
    // they cover 10 to 16 and 66 to 210, and the text starts at 16.
    DrawWorkBorderSides(int16_t(x + tw + kGroupTitleIndent), top, int16_t(w - tw - kGroupTitleIndent), h, c.EDGE_HI,
                        c.EDGE_LO, 1);
    SetConsoleColour(g->colours[1]);
    SetConsoleXY(int16_t(x + kGroupTitleIndent), y);
    DisplayTextDisabled(GadgetLabel(g), Disabled(g));
}

uint32_t ControlGroupGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    if (m->type == ACT_LMOUSE_DOWN) {
        LooseAllContext();
        ReportGadgetEvent(w, g, m);
    } else if (m->type == ACT_LMOUSE_UP && PointInGadget(w, g, m)) {
        ReportGadgetEvent(w, g, m);
    }
    return 1;
}

// ---- bitmap -------------------------------------------------------------------------------------

uintptr_t InitBitmapGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->flags = init->flags;
    g->typedata = AllocMemC(sizeof(T_BITMAP_GADGET));
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_BITMAP]);
    g->control = ControlBitmapGadget;
    g->display = DisplayBitmapGadget;
    g->itemcode = init->item_code;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    g->type = init->type;
    g->remove = RemoveGadgetData;
    g->colours[0] = Scheme().SYSTEM_AREA;
    return 0;
}

void SetBitmapGadgetImage(t_gadget *g, T_BITMAP *image)
{
    // The type test matters because other gadgets use the type data differently: a check box keeps
    // its tick there as a plain number, which must not be followed as a pointer. Only the image
    // pointer is stored, so the image must outlive its use here.
    if (g != nullptr && g->type == GADGET_TYPE_BITMAP && BitmapOf(g) != nullptr) {
        BitmapOf(g)->image = image;
    }
}

void DisplayBitmapGadget(t_Window *w, t_gadget *g)
{
    T_BITMAP_GADGET *b = BitmapOf(g);
    if (b == nullptr || b->image == nullptr || b->image->raster.data == nullptr) {
        return;
    }
    const T_RPOS box = {g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height)};
    T_RECT area;
    RposToRect(&w->user, &area);
    T_RPOS clip;
    // Limits drawing to the part of the gadget's box inside the window's user area, so a larger
    // image is cropped, not scaled.
    ReduceRectangleClip(&box, &area, &clip);
    WriteRasterClip(&b->image->raster, g->screen.x, g->screen.y, &clip);
}

uint32_t ControlBitmapGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    if (IsGadgetKey(m)) {
        return BitmapKey(w, g, m);
    }
    if (m->type == ACT_LMOUSE_DOWN) {
        g->flags |= GADGET_FLAGS_CURRENT;
        if (PointInGadget(w, g, m)) {
            ReportGadgetEvent(w, g, m);
        }
        return 1;
    }
    if (m->type != ACT_LMOUSE_UP && m->type != ACT_RMOUSE_UP && m->type != ACT_LMOUSE_DBL) {
        return 1;
    }
    g->flags &= ~GADGET_FLAGS_CURRENT;
    if (PointInGadget(w, g, m)) {
        // The message type is passed on unchanged, so the owner can tell a left release, a right
        // release and a double click apart.
        SendWindowMessage(w, g->itemcode, m->type, g);
    }
    StopGadgetTrack(w);
    return 1;
}
