// The texture gadget: its control, the texture preview and the bank grid.
#include <algorithm>
#include <cstring>
#include "exec/memory.h"
#include "gadget/private.h"
#include "gadget/simpletrack.h"
#include "gadget/texture.h"
#include "gadget/types.h"
#include "intuition/rect.h"
#include "limner/bitmap.h"
#include "limner/drawbuffer.h"

namespace {

// Enter and Space are reported with this type, so the receiver handles them like a mouse click.
constexpr uint32_t kReported = ACT_LMOUSE_UP;
// Drag reports carry the press type, sent again on each tracking call.
constexpr uint32_t kDragged = ACT_LMOUSE_DOWN;
constexpr uint32_t kDrawFlags = 0x3;            // the texture's drawing flag bits
constexpr uint8_t kAlphaOpaque = 0;             // the texture's alpha kinds
constexpr uint8_t kAlphaOverBlack = 255;
constexpr int16_t kCubeGap = 5;                 // pixels between cube faces
constexpr int16_t kMipGap = 2;                  // pixels between mip levels
constexpr int16_t kGridInset = 5;               // pixels from the gadget's corner to the first cell
// Each step of the grid's fitting takes a tenth off the scale.
constexpr float kShrink = 0.9f;
// Enough to halve a size of 2048 down to 1; a larger level count in the texture is cut to this.
constexpr uint32_t kMostLevels = 12;

// Null when the record could not be allocated, so the display functions check it before use.
T_TEXTURE_GADGET *TextureOf(t_gadget *g)
{
    return static_cast<T_TEXTURE_GADGET *>(g->typedata);
}

// Hit tests take the screen pointer.
bool PointerOver(t_Window *w, t_gadget *g)
{
    // A copy, since GetMouseXY changes the pair in place and the window's own position has to stay
    // as it is.
    int16_t at[2] = {w->mousex, w->mousey};
    GetMouseXY(at);
    return GadgetCollisionCheck(w, g, at[0], at[1], 1) != 0;
}

// Enter and Space both send a release report and end the tracking, but Enter answers 0 and Space
// 1. Other keys are answered with 0 unless the gadget passes keys on; then the window's answer is
// returned.
uint32_t TextureKey(t_Window *w, t_gadget *g, const T_MOUSE_MSG *m)
{
    switch (m->type) {
    case KEYCODE_ENTER:
        SendWindowMessage(w, g->itemcode, kReported, g);
        StopGadgetTrack(w);
        return 0;
    case ' ':
        // Releases of ordinary keys are never posted: the press does the whole click.
        g->flags &= ~GADGET_FLAGS_CURRENT;
        SendWindowMessage(w, g->itemcode, kReported, g);
        StopGadgetTrack(w);
        return 1;
    default:
        break;
    }
    if ((g->extraflags & GADGET_EXTRA_PASS_KEYS) == 0) {
        return 0;
    }
    // Set just for the duration of the message: its type is a key code here, and the flag lets the
    // receiver tell it from a mouse action.
    g->flags |= GADGET_FLAGS_FROM_KEYBOARD;
    const uint32_t answer = SendWindowMessage(w, g->itemcode, m->type, g);
    g->flags &= ~GADGET_FLAGS_FROM_KEYBOARD;
    return answer;
}

void Fill(t_gadget *g, uint32_t colour)
{
    DrawRectangle(g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height), colour);
}

void SunkenBorder(t_gadget *g)
{
    DrawInverseWorkBorder(g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height), Scheme().EDGE_HI,
                          Scheme().EDGE_LO);
}

// The bitmap is drawn unscaled from the gadget's top left corner. The background goes first, so it
// shows around a smaller bitmap and is all there is without one; a larger bitmap is cut to the
// gadget's part inside the user area.
void DisplayBitmap(t_Window *w, t_gadget *g, T_BITMAP *b)
{
    Fill(g, g->colours[0]);
    if (b == nullptr || b->raster.data == nullptr) {
        return;
    }
    const T_RPOS box = {g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height)};
    T_RECT area;
    RposToRect(&w->user, &area);
    T_RPOS clip;
    ReduceRectangleClip(&box, &area, &clip);
    WriteRasterClip(&b->raster, g->screen.x, g->screen.y, &clip);
}

// The places of the mip levels: one rectangle per level, halving from the first size.
template <typename F>
void ForEachLevel(const T_TEXTURE *t, int16_t x, int16_t y, F f)
{
    // Levels run to the right with their bottom edges in line. For 64 by 64 at (0, 0) the next are
    // 32 by 32 at (66, 32) and 16 by 16 at (100, 48): each ends at y 64.
    float w = float(t->width), h = float(t->height);
    // With a single cut the first level has the cut's size, not the whole texture's: a cut from 0
    // to 0.5 of a width of 256 gives 128.
    if (t->cuts != nullptr && t->cuts->used == 1) {
        const auto *cut = reinterpret_cast<const T_TEX_CUT *>(t->cuts->data);
        w *= cut->right - cut->left;
        h *= cut->bottom - cut->top;
    }
    // A mip count of 0 still yields one level.
    const uint32_t levels = std::clamp<uint32_t>(t->mipcount, 1, kMostLevels);
    float px = float(x), py = float(y);
    for (uint32_t i = 0; i < levels; i++) {
        f(px, py, w, h);
        px += w + kMipGap;
        w /= 2.0f;
        h /= 2.0f;
        py += h;
    }
}

// The places of the six cube faces: a row, wrapping where a face would pass the right edge.
template <typename F>
void ForEachFace(const T_TEXTURE *t, const t_gadget *g, bool mips, F f)
{
    // A gadget narrower than the gaps gets faces of no width, not of a negative one.
    const int32_t s = std::max(mips ? t->width / 6 : (g->width - 30) / 4, 0);
    const int32_t left = g->screen.x, right = g->screen.x + g->width;
    int32_t x = left, y = g->screen.y;
    for (uint32_t face = 0; face < 6; face++) {
        // In a gadget 230 wide without mips a face is (230 - 30) / 4 = 50 wide. Four fit at 0, 55,
        // 110 and 165; the fifth would end at 270 and starts the second row. The first test keeps
        // a face wider than the gadget from leaving an empty row behind.
        if (x != left && x + s > right) {
            x = left;
            y += t->height + kCubeGap;
        }
        f(face, float(x), float(y), float(s), float(t->height));
        x += s + kCubeGap;
    }
}

// Without mips the whole gadget turns black. With them just the rectangles under the levels or
// faces do, found by the same helpers DrawShown uses, so backing and picture stay in step.
void BlackBacking(const T_TEXTURE *t, t_gadget *g, bool mips)
{
    if (!mips) {
        Fill(g, 0xFF000000u);
        return;
    }
    Fill(g, g->colours[0]);
    const auto black = [](float x, float y, float w, float h) {
        DrawRectangle(int16_t(x), int16_t(y), int16_t(w), int16_t(h), 0xFF000000u);
    };
    if ((t->flags & TEXF_CUBEMAP) != 0) {
        ForEachFace(t, g, true, [&](uint32_t, float x, float y, float w, float h) { black(x, y, w, h); });
    } else {
        ForEachLevel(t, g->screen.x, g->screen.y, black);
    }
}

void DrawShown(T_TEXTURE *t, t_gadget *g, bool mips)
{
    // Texture drawing subtracts the hot spot: added back, the picture starts at the place.
    const float ox = float(t->hotx), oy = float(t->hoty);
    // The cube map is tested first: for it, mips only changes the width of the faces. A flat
    // texture gets either its row of levels or one picture stretched over the gadget.
    if ((t->flags & TEXF_CUBEMAP) != 0) {
        ForEachFace(t, g, mips, [&](uint32_t face, float x, float y, float w, float h) {
            DrawTextureScaledEx(t, face, x + ox, y + oy, w, h);
        });
    } else if (mips) {
        ForEachLevel(t, g->screen.x, g->screen.y,
                     [&](float x, float y, float w, float h) { DrawTextureScaled(t, x + ox, y + oy, w, h); });
    } else {
        DrawTextureScaled(t, float(g->screen.x) + ox, float(g->screen.y) + oy, float(g->width), float(g->height));
    }
}

}  // namespace

// Copies the caller's settings into a record of the gadget's own, so the caller's structure may go
// afterwards. The copy is shallow: the texture and bank it points to must outlive the gadget.
uintptr_t InitTextureGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->flags = init->flags;
    auto *t = static_cast<T_TEXTURE_GADGET *>(AllocMemC(sizeof(T_TEXTURE_GADGET)));
    if (t != nullptr && init->data != nullptr) {
        std::memcpy(t, init->data, sizeof(T_TEXTURE_GADGET));
    }
    // Colour 0 counts as not given and becomes opaque white.
    if (t != nullptr && t->colour == 0) {
        t->colour = 0xFFFFFFFFu;
    }
    // Stored even when null: the display functions then paint just the background.
    g->typedata = t;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_TEXTURE]);
    g->control = ControlTextureGadget;
    g->itemcode = init->item_code;
    PlaceGadget(g, init);
    // Chosen once, from the mode at creation. Switching the record to or from the bank mode later
    // does not change the function.
    g->display = t != nullptr && t->mode == TEXTURE_MODE_BANK ? DisplayTextureBankGadget : DisplayTextureGadget;
    g->remove = RemoveGadgetData;
    g->colours[0] = Scheme().SYSTEM_AREA;
    // Zero makes CreateObject return the gadget and not a record.
    return 0;
}

// Keys go to TextureKey. A press starts the tracking, which runs TrackTextureGadget until a
// release or double click stops it. Every mouse message is answered with 1, reported or not.
uint32_t ControlTextureGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    if (IsGadgetKey(m)) {
        return TextureKey(w, g, m);
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
        StartGadgetTrack<TrackTextureGadget>(w, g);
        g->flags |= GADGET_FLAGS_CURRENT;
        if (PointerOver(w, g)) {
            ReportGadgetEvent(w, g, m);
        }
        break;
    case ACT_LMOUSE_UP:
    case ACT_RMOUSE_UP:
    case ACT_LMOUSE_DBL:
        g->flags &= ~GADGET_FLAGS_CURRENT;
        // A release away from the gadget cancels the click: nothing is sent, but the tracking
        // still ends below.
        if (PointerOver(w, g)) {
            SendWindowMessage(w, g->itemcode, m->type, g);
        }
        StopGadgetTrack(w);
        break;
    default:
        break;
    }
    return 1;
}

void TrackTextureGadget(t_Window *w, t_gadget *g)
{
    // Worked out afresh on each call, so the pressed look goes when the pointer leaves the gadget
    // and returns with it. The drag message below is sent wherever the pointer is.
    g->flags &= ~GADGET_FLAGS_CURRENT;
    if (PointerOver(w, g) || (g->flags & GADGET_FLAGS_FROM_KEYBOARD) != 0) {
        g->flags |= GADGET_FLAGS_CURRENT;
    }
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0) {
        SendWindowMessage(w, g->itemcode, kDragged, g);
    }
}

void DisplayTextureGadget(t_Window *w, t_gadget *g)
{
    T_TEXTURE_GADGET *r = TextureOf(g);
    if (r == nullptr) {
        Fill(g, g->colours[0]);
        return;
    }
    // In this mode the texture field holds a bitmap, so it has to be handled before anything reads
    // the field as a texture.
    if (r->mode == TEXTURE_MODE_BITMAP) {
        DisplayBitmap(w, g, reinterpret_cast<T_BITMAP *>(r->texture));
        return;
    }
    T_TEXTURE *t = r->texture;
    if (r->mode == TEXTURE_MODE_FRAME) {
        // The bank's word1 selects the texture. Its level of detail and hot spot are copied to the
        // record on each draw, so the record describes the frame last shown.
        t = r->bank != nullptr ? SetBankActiveTexture(r->bank, r->bank->word1) : nullptr;
        if (t != nullptr) {
            r->largelod = t->largelod;
            r->originx = t->hotx;
            r->originy = t->hoty;
        }
    }
    if (t == nullptr) {
        Fill(g, g->colours[0]);
        if ((r->flags & TEXGF_EMPTY_BORDER) != 0) {
            SunkenBorder(g);
        }
        return;
    }
    // The texture may be shown elsewhere too, and the drawing settings are put into it directly.
    // No path returns between here and the restoring below; a new early return would leave the
    // changes behind.
    const uint32_t savedflags = t->flags;
    const uint8_t savedalpha = t->alpha;
    t->flags = (t->flags & ~kDrawFlags) | ((r->flags & TEXGF_DRAW_FLAG0) != 0 ? 0x1u : 0u) |
               ((r->flags & TEXGF_DRAW_FLAG1) != 0 ? 0x2u : 0u);
    if (r->colour == TEXTURE_COLOUR_OPAQUE || (r->flags & TEXGF_OPAQUE) != 0) {
        t->alpha = kAlphaOpaque;
    }
    const bool mips = (r->flags & TEXGF_MIPS) != 0;
    // A format without alpha gets the background. With alpha, either the black backing is drawn,
    // whose alpha kind replaces the opaque one set above, or nothing is filled and what lies
    // beneath shows through.
    if (FormatContainsAlpha(t->format) == 0) {
        Fill(g, g->colours[0]);
    } else if (r->colour == TEXTURE_COLOUR_BLACK || (r->flags & TEXGF_BLACK_BACKING) != 0) {
        t->alpha = kAlphaOverBlack;
        BlackBacking(t, g, mips);
    }
    DrawShown(t, g, mips);
    t->flags = savedflags;
    t->alpha = savedalpha;
    // Called after the texture has its own flags and alpha back. A bitmap or a missing texture
    // returns earlier and does not get here.
    if (r->callback != nullptr) {
        r->callback(w, g);
    }
}

// Finds one cell size for the whole bank, from its widest and tallest textures, and returns the
// scale to draw them with. A missing or empty bank gives cells of 0 by 0 and scale 1.
float CalcTextureBankCells(t_gadget *g, uint16_t *cellwidth, uint16_t *cellheight)
{
    *cellwidth = *cellheight = 0;
    const T_TEXTURE_GADGET *r = TextureOf(g);
    T_TEXTURE_BANK *bank = r != nullptr ? r->bank : nullptr;
    const uint32_t count = bank != nullptr ? GetBankTextureCount(bank) : 0;
    if (count == 0) {
        return 1.0f;
    }
    uint32_t widest = 0, tallest = 0;
    for (uint32_t i = 0; i < count; i++) {
        const auto *t = static_cast<const T_TEXTURE *>(GetTableEntry(&bank->textures, i));
        widest = std::max<uint32_t>(widest, t->width);
        tallest = std::max<uint32_t>(tallest, t->height);
    }
    // Two pixels more than the largest texture keep neighbours apart; they shrink with the scale.
    const float basew = float(widest + 2), baseh = float(tallest + 2);
    float scale = 1.0f;
    // The scale starts at 1 and only goes down: small textures are not enlarged.
    if (basew > float(g->width)) {
        scale = float(g->width) / basew;
    }
    uint32_t cw = uint32_t(basew * scale), ch = uint32_t(baseh * scale);
    // Empty cells end the shrinking: they would divide by nothing.
    while (cw != 0 && ch != 0 && g->width / cw != 0 && (count / (g->width / cw) + 1) * ch > g->height) {
        // Six cells of 50 by 50 in a gadget of 100 by 100: two per row make 6 / 2 + 1 = 4 rows,
        // 200 high. The size falls to 45, 40, 36 and then 32, where three per row make 3 rows, 96
        // high, and the loop ends. The + 1 counts a row for the remainder, also when there is
        // none.
        scale *= kShrink;
        cw = uint32_t(basew * scale);
        ch = uint32_t(baseh * scale);
    }
    *cellwidth = uint16_t(cw);
    *cellheight = uint16_t(ch);
    return scale;
}

void DisplayTextureBankGadget(t_Window *, t_gadget *g)
{
    Fill(g, g->colours[0]);
    const T_TEXTURE_GADGET *r = TextureOf(g);
    if (r == nullptr || r->mode != TEXTURE_MODE_BANK || r->bank == nullptr) {
        return;
    }
    T_TEXTURE_BANK *bank = r->bank;
    uint16_t cw = 0, ch = 0;
    const float scale = CalcTextureBankCells(g, &cw, &ch);
    const uint32_t count = GetBankTextureCount(bank);
    const int32_t startx = g->screen.x + kGridInset;
    int32_t x = startx, y = g->screen.y + kGridInset;
    // A cell width of 0 means there is nothing to lay out, so no texture is drawn.
    for (uint32_t i = 0; i < count && cw != 0; i++) {
        const T_TEXTURE *t = SetBankActiveTexture(bank, i);
        // The hot spot is added back as in DrawShown, but scaled, because the picture shrinks
        // around it.
        DrawBankTextureScaled(bank, i, float(x) + float(t->hotx) * scale, float(y) + float(t->hoty) * scale, scale);
        x += cw;
        if (x + cw > startx + g->width) {
            x = startx;
            y += ch;
        }
    }
    // Drawn last, so that the border lies over the cells at the edge.
    SunkenBorder(g);
}
