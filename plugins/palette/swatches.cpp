// A palette window's swatches: drawn on the 18-pixel grid, pressed, dragged onto squares,
// colour gadgets and other windows, and the screen pick.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "application/drop.h"
#include "gadget/colour.h"
#include "gadget/combo.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "intuition/hover.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"
#include "plugins/palette/palette.h"

namespace {

constexpr uint16_t kEmptySpotPointer = 12;
constexpr uint16_t kPickPointer = 11;
constexpr int16_t kPickBelowHotSpot = 2;

// The cast holds only while the list node is the first member of T_PALETTE_COLOUR.
T_PALETTE_COLOUR *AsColour(t_Node *n)
{
    return reinterpret_cast<T_PALETTE_COLOUR *>(n);
}

uint32_t Opaque(const T_RGBA &rgba)
{
    // The alpha byte is forced to full for drawing, because a new square starts with alpha 0. The
    // stored colour is not changed.
    return GetConstantTRGBA(&rgba) | 0xFF000000u;
}

// The dragged colour on the pointer: a 16 x 16 swatch with its outline.
void DrawDragged(void *data)
{
    const auto *doc = static_cast<const T_PALETTE_DOC *>(data);
    if (doc->dragged == nullptr) {
        return;
    }
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    const uint32_t colour = Opaque(doc->dragged->rgba);
    DrawRectangle(at[0], at[1], PALETTE_SWATCH, PALETTE_SWATCH, colour);
    DrawOutLineBox(int16_t(at[0] - 1), int16_t(at[1] - 1), PALETTE_SWATCH + 1, PALETTE_SWATCH + 1,
                   ContrastColourI(0xFFFFFFu, colour) | 0xFF000000u);
}

void EndDrag(T_PALETTE_DOC *doc)
{
    // The dragged colour is cleared here, so a caller that still needs it has to fetch it first,
    // as PaletteMouse does.
    doc->dragged = nullptr;
    SetMouseDisplayExtra(nullptr, nullptr);
    UnLockMouseImage();
}

// The dragged colour lands on what lies under the pointer.
void Drop(T_PALETTE_DOC *doc, const T_PALETTE_COLOUR *colour, int16_t x, int16_t y)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    t_Window *target = manager != nullptr ? WindowAtPoint(&manager->windows, x, y) : nullptr;
    if (!IsWindow(target)) {
        return;
    }
    if (target == doc->window) {
        T_PALETTE_COLOUR *onto = PaletteColourAt(doc, x, y);
        // Letting go on the square the drag began on is a plain click and must not mark the
        // palette as modified. Otherwise both forms of the colour are copied together so they
        // agree; the name stays.
        if (onto != nullptr && onto != colour) {
            onto->rgba = colour->rgba;
            onto->hsi = colour->hsi;
            doc->current = onto;
            doc->modified = true;
        }
        return;
    }
    t_Gaget_Handler *gadgets = FindGadgetHandler(target);
    t_gadget *g = gadgets != nullptr ? ComboGadgetCollisionCheck(target, &gadgets->gadgets, x, y) : nullptr;
    auto *to = g != nullptr && g->type == GADGET_TYPE_COLOUR_FLAT ? static_cast<T_COLOUR_GADGET *>(g->typedata)
                                                                  : nullptr;
    if (to != nullptr && to->rgb != nullptr) {
        // Only red, green and blue are written, so the gadget keeps its alpha. Its other colour
        // form is recomputed before the message goes out, so the receiver finds both up to date.
        to->rgb->r = colour->rgba.r, to->rgb->g = colour->rgba.g, to->rgb->b = colour->rgba.b;
        if (to->hsi != nullptr) {
            RGBToHSI(to->rgb, to->hsi);
        }
        SendWindowMessage(target, g->itemcode, ACT_LMOUSE_DROP, g);
        return;
    }
    // The receiver gets the address of a local copy. It must copy the value if it wants to keep it
    // beyond the message.
    T_RGBA dropped = colour->rgba;
    SendWindowMessage(target, DROP_COLOUR, ACT_RECEIVE_OBJECT, &dropped);
}

// The pick's key focus: Escape ends the pick; other keys wait for its end.
uintptr_t PickCancelCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    if (command != ICMD_KEY || block == nullptr) {
        return 0;
    }
    if (reinterpret_cast<const T_KEY_MSG *>(block)->code != KEYCODE_ESCAPE) {
        return 0;
    }
    // The handler's data holds the palette window given in StartPalettePick. EndPalettePick
    // deletes this very handler, so it must not be touched after the call.
    EndPalettePick(FindPaletteDoc(reinterpret_cast<t_Window *>(handler->data)));
    return 1;
}

}  // namespace

// A last column needs room for its swatch, not for a full cell. With 16-pixel swatches and
// 18-pixel cells, a room of 0 to 17 gives one column and 18 gives two. The result is at least 1,
// which keeps the divisions by it valid.
int32_t PaletteColumns(int32_t width)
{
    const int32_t room = width - PALETTE_INSET - PALETTE_SWATCH;
    return room >= 0 ? room / PALETTE_CELL + 1 : 1;
}

T_PALETTE_COLOUR *PaletteColourAt(T_PALETTE_DOC *doc, int16_t x, int16_t y)
{
    if (doc == nullptr || doc->palette == nullptr || !IsWindow(doc->window)) {
        return nullptr;
    }
    const T_RPOS &u = doc->window->user;
    const int32_t cols = PaletteColumns(u.w);
    const int32_t cx = x - u.x - PALETTE_INSET, cy = y - u.y - PALETTE_INSET;
    // Negative offsets are refused before dividing, since division rounds towards zero and would
    // put -5 in cell 0.
    if (cx < 0 || cy < 0 || cx / PALETTE_CELL >= cols) {
        return nullptr;
    }
    // With 5 columns, cx 40 and cy 20 give column 2 and row 1, so index 7, the eighth colour. The
    // narrow gap behind a swatch belongs to its cell; a cell past the last colour gives null.
    uint32_t index = uint32_t(cy / PALETTE_CELL * cols + cx / PALETTE_CELL);
    for (t_Node *n = doc->palette->colours.head; n->succ != nullptr; n = n->succ) {
        if (index-- == 0) {
            return AsColour(n);
        }
    }
    return nullptr;
}

void DrawPaletteSwatches(t_Handler *handler)
{
    auto *doc = reinterpret_cast<T_PALETTE_DOC *>(handler);
    t_Window *window = doc->window;
    if (!IsWindow(window) || doc->palette == nullptr) {
        return;
    }
    const T_RPOS u = window->user;
    ClipRposInsideWindow(&u);
    SetDefaultDrawingMode();
    const int32_t cols = PaletteColumns(u.w);
    int32_t i = 0;
    for (t_Node *n = doc->palette->colours.head; n->succ != nullptr; n = n->succ, i++) {
        T_PALETTE_COLOUR *c = AsColour(n);
        // The position is stored with the colour as well as drawn: the outline of the current
        // square below reads it. That outline comes after the loop so that no later swatch paints
        // over it.
        c->x = int16_t(u.x + PALETTE_INSET + i % cols * PALETTE_CELL);
        c->y = int16_t(u.y + PALETTE_INSET + i / cols * PALETTE_CELL);
        DrawRectangle(c->x, c->y, PALETTE_SWATCH, PALETTE_SWATCH, Opaque(c->rgba));
    }
    if (const T_PALETTE_COLOUR *c = doc->current) {
        DrawOutLineBox(int16_t(c->x - 1), int16_t(c->y - 1), PALETTE_SWATCH + 1, PALETTE_SWATCH + 1,
                       ContrastColourI(0xFFFFFFu, Opaque(c->rgba)) | 0xFF000000u);
    }
    if (PointBoxColl(&u, window->mousex, window->mousey) != 0 &&
        PaletteColourAt(doc, window->mousex, window->mousey) == nullptr) {
        SetMouseImage(kEmptySpotPointer);
    }
}

uint32_t PaletteMouse(T_PALETTE_DOC *doc, const T_MOUSE_MSG *m)
{
    t_Window *window = doc->window;
    if (!IsWindow(window) || doc->palette == nullptr) {
        return 0;
    }
    // The end of a drag is handled before the test for the window's own area, because the button
    // may be released over any other window.
    if (m->type == ACT_LMOUSE_UP && doc->dragged != nullptr) {
        const T_PALETTE_COLOUR *colour = doc->dragged;
        EndDrag(doc);
        if ((doc->flags & PALETTE_PICKING) != 0) {
            doc->flags &= ~PALETTE_PICKING;
        } else {
            Drop(doc, colour, m->x, m->y);
        }
        return 1;
    }
    if (PointBoxColl(&window->user, m->x, m->y) == 0) {
        return 0;
    }
    T_PALETTE_COLOUR *hit = PaletteColourAt(doc, m->x, m->y);
    switch (m->type) {
    case ACT_RMOUSE_UP:
        if (hit != nullptr) {
            doc->current = hit;
            OpenPaletteContextMenu(doc, m->x, m->y);
        }
        return 1;
    case ACT_LMOUSE_DOWN:
        if (hit != nullptr) {
            doc->current = hit;
            doc->dragged = hit;
            SetMouseDisplayExtra(DrawDragged, doc);
            LockMouseImage();
        } else {
            // A press on a free spot adds a black colour and makes it current, and the window is
            // then fitted to the longer list.
            doc->current = AddPaletteColour(doc->palette, T_RGBA{0, 0, 0, 0},
                                            PaletteToolText(PALETTE_TEXT_COLOUR, PALETTE_DEFAULT_COLOUR));
            doc->modified = true;
            FitPaletteWindow(window, doc);
        }
        return 1;
    case ACT_LMOUSE_DBL:
        if (hit != nullptr) {
            doc->current = hit;
            OpenPaletteColourSelector(doc);
        }
        return 1;
    default:
        return 0;
    }
}

std::string PaletteHintText(const T_PALETTE_COLOUR *c)
{
    char text[PALETTE_COLOUR_NAME_SIZE + 48];
    std::snprintf(text, sizeof(text), "%s (%d,%d,%d).", c->name, int(c->rgba.r), int(c->rgba.g), int(c->rgba.b));
    return text;
}

// No hint is shown during a drag. The return value tells whether one was made.
uint32_t ShowColourHint(T_PALETTE_DOC *doc, const T_MOUSE_MSG *m)
{
    const T_PALETTE_COLOUR *c = doc->dragged == nullptr ? PaletteColourAt(doc, m->x, m->y) : nullptr;
    t_Handler *hover = CurrentHoverHandler();
    if (c == nullptr || hover == nullptr) {
        return 0;
    }
    const std::string text = PaletteHintText(c);
    T_HOVER_INIT init = {text.c_str(), PALETTE_HINT_MS, m->x, int16_t(m->y - PALETTE_HINT_ABOVE)};
    CreateObject(hover, const_cast<char *>(""), &init);
    return 1;
}

void StartPalettePick(T_PALETTE_DOC *doc)
{
    if (doc == nullptr || doc->current == nullptr || (doc->flags & PALETTE_PICKING) != 0) {
        return;
    }
    CaptureMouse(doc->window);
    // If the handler cannot be made, the pick still runs, only without Escape to end it.
    doc->cancel = NewHandler(&doc->window->handlers, PickCancelCmd, nullptr, PALETTE_CANCEL_NAME, 0, sizeof(t_Handler),
                             reinterpret_cast<uintptr_t>(doc->window));
    if (doc->cancel != nullptr) {
        SetKeyFocus(doc->cancel);
    }
    SetMouseImage(kPickPointer);
    LockMouseImage();
    doc->flags |= PALETTE_PICKING;
}

void EndPalettePick(T_PALETTE_DOC *doc)
{
    if (doc == nullptr || (doc->flags & PALETTE_PICKING) == 0) {
        return;
    }
    // The flag goes first, so a second call during the clean-up returns at once.
    doc->flags &= ~PALETTE_PICKING;
    ReleaseMouse(doc->window);
    UnLockMouseImage();
    if (t_Handler *cancel = doc->cancel) {
        doc->cancel = nullptr;
        // The focus is taken away before the handler is deleted, so it is not left on freed
        // memory, and only if no other handler has taken it since.
        if (_IntBase.keyfocus == cancel) {
            SetKeyFocus(nullptr);
        }
        DelHandler(cancel);
    }
}

void PalettePickAt(T_PALETTE_DOC *doc, const T_MOUSE_MSG *m)
{
    if (doc == nullptr || doc->current == nullptr || (doc->flags & PALETTE_PICKING) == 0) {
        return;
    }
    if (m->type == ACT_LMOUSE_DOWN || m->type == ACT_RMOUSE_DOWN) {
        // The pixel is read slightly below the pointer's position. A value of 0xFF336699 gives 51,
        // 102 and 153; alpha is set to full whatever was read.
        const uint32_t argb = ReadPixel(m->x, int16_t(m->y + kPickBelowHotSpot));
        T_RGBA &c = doc->current->rgba;
        c.r = float((argb >> 16) & 0xFF), c.g = float((argb >> 8) & 0xFF), c.b = float(argb & 0xFF);
        c.a = 255.0f;
        RGBToHSI(&c, &doc->current->hsi);
        doc->modified = true;
    }
    // A left press takes the colour and ends the pick; a right press takes it and lets the pick go
    // on.
    if (m->type == ACT_LMOUSE_DOWN) {
        EndPalettePick(doc);
    }
}
