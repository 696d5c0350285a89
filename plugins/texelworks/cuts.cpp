// Texture cuts and their hot spots: the cut window (a grid of cuts, a saved copy merged
// back, centred hot spots, the emptied cuts dropped when it closes) and the "texdoc" handler
// that draws the cuts over a texture document's view, picks one and moves or sets its hot
// spot. The texture's cut table holds fractions of its size; the tool works in texels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "gadget/gadget.h"
#include "gadget/scrollbar.h"
#include "intuition/editaids.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/rect.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/texfile.h"
#include "plugins/texelworks/texelworks.h"

namespace {

constexpr uint32_t kSelectedColour = 0xFE0000FFu;
constexpr uint32_t kCutColour = 0xFEFFFFFFu;

// Saturates instead of wrapping, so 40000 becomes 32767 and not a negative coordinate.
int16_t Clamp16(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, -32768, 32767));
}

// Rounds to the nearest texel, so a fraction a hair under 64/256 still reads back as 64. The limit
// of 65536 either way keeps the result small enough for callers to subtract from it in 32 bits.
int32_t Texel(float fraction, uint32_t side)
{
    return int32_t(std::clamp<long>(std::lround(double(fraction) * side), -65536, 65536));
}

// The table stores the hot spot from the texture's corner, while T_TEXEL_CUT holds it from the
// cut's corner, so x1 and y1 are added here and taken off again in GetTexelCut. With a width of
// 256, x1 = 64 and hx = 16 are stored as 80/256 = 0.3125.
T_TEX_CUT ToFractions(const T_TEXTURE *t, const T_TEXEL_CUT &c)
{
    // A side of zero counts as one, which keeps the divisions below defined.
    const float w = float(std::max<uint16_t>(1, t->width)), h = float(std::max<uint16_t>(1, t->height));
    return {float(c.x1) / w, float(c.y1) / h, float(c.x2) / w, float(c.y2) / h, float(c.x1 + c.hx) / w,
            float(c.y1 + c.hy) / h};
}

// Null for a missing document and for one of another kind, so callers need a single test. The cast
// of resource holds only for TEXDOC_TEXTURE.
T_TEXTURE *DocTexture(T_TEXTURE_DOC *doc)
{
    return doc != nullptr && doc->kind == TEXDOC_TEXTURE ? static_cast<T_TEXTURE *>(doc->resource) : nullptr;
}

// OpenCutWindow makes the texture window the parent of the cut window, and that link leads back to
// the document.
T_TEXTURE_DOC *CutDocOf(t_Window *cutwindow)
{
    return IsWindow(cutwindow) ? FindTextureDoc(cutwindow->parent) : nullptr;
}

// The view's gadget stays pressed for as long as the cut window is open: OpenCutWindow sets the
// flag and CloseCutWindow clears it.
void SetViewPressed(T_TEXTURE_DOC *doc, bool pressed)
{
    if (doc->view != nullptr) {
        doc->view->flags = pressed ? doc->view->flags | GADGET_FLAGS_PRESSED : doc->view->flags & ~GADGET_FLAGS_PRESSED;
    }
}

// Both scroll bars show the document's cut size.
void ShowCutSize(t_Window *window, t_gadget *g)
{
    // Given to InitPage, which runs it when the window is built and again after a size button has
    // changed the document's values.
    T_TEXTURE_DOC *doc = CutDocOf(window);
    if (doc != nullptr && g->type == GADGET_TYPE_SCROLLBAR && (g->itemcode == 1 || g->itemcode == 2)) {
        static_cast<T_SCROLLBAR *>(g->typedata)->position = g->itemcode == 1 ? doc->cutwidth : doc->cutheight;
    }
}

// The texture's cut table without its empty cuts, in order.
void CompactCuts(T_TEXTURE *t)
{
    if (t->cuts == nullptr) {
        return;
    }
    T_TABLE kept;
    AddTable(&kept, sizeof(T_TEX_CUT), 2);
    for (uint32_t i = 0; i < t->cuts->used; ++i) {
        // The test uses whole texels, but the stored fractions are what gets copied, so a cut that
        // is kept picks up no rounding.
        if (!IsEmptyCut(GetTexelCut(t, i))) {
            AddTableEntryResize(&kept, t->cuts->data + size_t(i) * sizeof(T_TEX_CUT), std::max<uint32_t>(4, kept.capacity));
        }
    }
    // The count and the cursor go back together, so the table is empty and at its start before the
    // kept cuts are copied in.
    t->cuts->used = 0;
    t->cuts->cursor = t->cuts->data;
    CopyTable(&kept, t->cuts);
    EmptyTable(&kept);
}

// Reached from ACT_TERMINATE and from the Done button. The document is tidied before the window
// goes, and a null document only skips that part. The window must not be used after this call, so
// both callers return at once.
void CloseCutWindow(t_Window *window, T_TEXTURE_DOC *doc)
{
    if (doc != nullptr) {
        SetViewPressed(doc, false);
        FreeSavedCuts(doc);
        if (T_TEXTURE *t = DocTexture(doc)) {
            CompactCuts(t);
        }
        // Compacting shifts the cuts that follow an empty one, so an index selected earlier could
        // now mean a different cut.
        DropCutSelection(doc->window);
        doc->cutwindow = nullptr;
    }
    RemoveWindow(window);
}

// The new gadget is looked up by its item code, so codes must be unique within the window. The
// result can be null, and the window's gadget handler must exist before the first call.
t_gadget *MakeGadget(t_Window *w, uint16_t type, uint32_t item, const char *text, int16_t x, int16_t y, uint16_t width,
                     uint16_t height, const char *hover)
{
    T_GADGETOBJECTINIT g{};
    g.type = type;
    g.x = x, g.y = y;
    g.base_width = width, g.base_height = height;
    g.item_code = item;
    g.hover_text = hover;
    if (type == GADGET_TYPE_SCROLLBAR) {
        g.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_FIXED_THUMB;
        // The range matches the 0 to 255 that CutWindowMsg accepts for the cut size.
        g.min = 0, g.max = 255, g.step = 1;
    }
    CreateObject(&w->gadgets->handler, const_cast<char *>(text), &g);
    return FindGadgetByItemCode(w, item);
}

}  // namespace

// ---- cuts in texels ------------------------------------------------------------------------------

uint32_t TexelCutCount(const T_TEXTURE *t)
{
    return t != nullptr ? GetTextureCutCount(t) : 0;
}

T_TEXEL_CUT GetTexelCut(const T_TEXTURE *t, uint32_t n)
{
    const T_TEX_CUT *c = t != nullptr ? GetTextureCut(t, n) : nullptr;
    if (c == nullptr) {
        // A missing texture or cut reads as all zeros, which has no size and so is neither drawn
        // nor hit.
        return {};
    }
    T_TEXEL_CUT out{Clamp16(Texel(c->left, t->width)), Clamp16(Texel(c->top, t->height)),
                    Clamp16(Texel(c->right, t->width)), Clamp16(Texel(c->bottom, t->height)), 0, 0};
    // The corner is subtracted after both values have been rounded to texels, so a cut written by
    // SetTexelCut gives its whole-texel offset back.
    out.hx = Clamp16(Texel(c->originx, t->width) - out.x1);
    out.hy = Clamp16(Texel(c->originy, t->height) - out.y1);
    return out;
}

void SetTexelCut(T_TEXTURE *t, uint32_t n, const T_TEXEL_CUT &cut)
{
    if (T_TEX_CUT *c = t != nullptr ? GetTextureCut(t, n) : nullptr) {
        *c = ToFractions(t, cut);
    }
}

void AddTexelCut(T_TEXTURE *t, const T_TEXEL_CUT &cut)
{
    if (t != nullptr) {
        const T_TEX_CUT c = ToFractions(t, cut);
        AddCutPosToTexture(t, &c);
    }
}

// A copy, so the caller can add cuts to the texture while walking the list.
std::vector<T_TEXEL_CUT> TexelCuts(const T_TEXTURE *t)
{
    std::vector<T_TEXEL_CUT> out;
    for (uint32_t i = 0; i < TexelCutCount(t); ++i) {
        out.push_back(GetTexelCut(t, i));
    }
    return out;
}

void FreeSavedCuts(T_TEXTURE_DOC *doc)
{
    SubTable(doc->savedcuts);
    doc->savedcuts = nullptr;
}

// ---- the cut window ------------------------------------------------------------------------------

void CutTextureGrid(T_TEXTURE_DOC *doc)
{
    T_TEXTURE *t = DocTexture(doc);
    // The scroll bars can be set to 0, and a step of 0 would never move the loops below forward.
    if (t == nullptr || doc->cutwidth == 0 || doc->cutheight == 0) {
        return;
    }
    // Taken before any cell is added, so cells are compared with the earlier cuts only and not
    // with each other.
    const std::vector<T_TEXEL_CUT> existing = TexelCuts(t);
    for (int32_t y = 0; y < t->height; y += doc->cutheight) {
        for (int32_t x = 0; x < t->width; x += doc->cutwidth) {
            // Corners are inclusive, hence the -1. A width of 40 cut by 16 gives 0-15, 16-31 and
            // 32-40, the last one being limited to the texture's side.
            T_TEXEL_CUT cut{int16_t(x), int16_t(y), Clamp16(x + doc->cutwidth - 1), Clamp16(y + doc->cutheight - 1), 0, 0};
            const bool last = cut.x2 >= t->width;
            cut.x2 = last ? int16_t(t->width) : cut.x2;
            cut.y2 = cut.y2 >= t->height ? int16_t(t->height) : cut.y2;
            T_RPOS place;
            const T_RECT r{cut.x1, cut.y1, cut.x2, cut.y2};
            RectToRpos(&place, &r);
            bool overlaps = false;
            for (const T_TEXEL_CUT &e : existing) {
                // An emptied cut still has its entry in the table, but it must not keep a cell
                // from being added.
                if (IsEmptyCut(e)) {
                    continue;
                }
                T_RPOS there;
                const T_RECT er{e.x1, e.y1, e.x2, e.y2};
                RectToRpos(&there, &er);
                overlaps = overlaps || BoxBoxColl(&place, &there) != 0;
            }
            // A cell that touches an existing cut is left out whole, so running the grid again
            // with other sizes only fills the free areas.
            if (!overlaps) {
                AddTexelCut(t, cut);
            }
            if (last) {
                break;
            }
        }
    }
}

uint32_t CutWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_TEXTURE_DOC *doc = CutDocOf(window);
    // Handled before the texture test, so the window can still close when its document is gone or
    // holds no texture.
    if (message == ACT_TERMINATE) {
        CloseCutWindow(window, doc);
        return 1;
    }
    T_TEXTURE *t = DocTexture(doc);
    if (t == nullptr) {
        return 0;
    }
    const auto *g = static_cast<const t_gadget *>(data);
    const auto *bar = g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<const T_SCROLLBAR *>(g->typedata)
                                                                      : nullptr;
    // Buttons act on release. Their other messages do nothing but still return 1.
    const bool pressed = message == ACT_LMOUSE_UP;
    switch (item) {
    case 1:
    case 2:
        if (bar != nullptr) {
            (item == 1 ? doc->cutwidth : doc->cutheight) = uint16_t(std::clamp<int32_t>(bar->position, 0, 255));
        }
        return 0;
    case 3:
        if (pressed && t->cuts != nullptr) {
            EmptyTable(t->cuts);
            // The selected index would point into an empty table.
            DropCutSelection(doc->window);
        }
        return 1;
    case 4:
        if (pressed) {
            CutTextureGrid(doc);
        }
        return 1;
    case 5:
        if (pressed) {
            CloseCutWindow(window, doc);
        }
        return 1;
    case 6:
        if (pressed && t->cuts != nullptr && doc->savedcuts != nullptr) {
            // Get replaces the earlier saved cuts instead of adding to them.
            doc->savedcuts->used = 0;
            doc->savedcuts->cursor = doc->savedcuts->data;
            CopyTable(t->cuts, doc->savedcuts);
        }
        return 1;
    case 7:
        if (pressed && doc->savedcuts != nullptr) {
            // The saved entries are already fractions, so they go in as they are, without a trip
            // through texels. There is no overlap test here, unlike in the grid.
            const auto *saved = reinterpret_cast<const T_TEX_CUT *>(doc->savedcuts->data);
            for (uint32_t i = 0; i < doc->savedcuts->used; ++i) {
                AddCutPosToTexture(t, &saved[i]);
            }
            DropCutSelection(doc->window);
        }
        return 1;
    case 8:
        if (pressed) {
            for (uint32_t i = 0; i < TexelCutCount(t); ++i) {
                T_TEXEL_CUT c = GetTexelCut(t, i);
                // The hot spot is relative to the cut's corner, so half the size is enough: a cut
                // from 64 to 127 gets 31, the half being dropped.
                c.hx = int16_t((c.x2 - c.x1) / 2);
                c.hy = int16_t((c.y2 - c.y1) / 2);
                SetTexelCut(t, i, c);
            }
        }
        return 1;
    case 9:
    case 10:
    case 11:
    case 12:
        if (pressed) {
            // Items 9 to 12 give 16, 32, 64 and 128. InitPage then runs ShowCutSize so that the
            // scroll bars follow.
            doc->cutwidth = doc->cutheight = uint16_t(16u << (item - 9));
            InitPage(window, ShowCutSize);
        }
        return 1;
    default:
        return 0;
    }
}

t_Window *OpenCutWindow(t_Window *texwindow, T_TEXTURE_TOOL *)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(texwindow);
    if (DocTexture(doc) == nullptr) {
        return nullptr;
    }
    // One cut window for each document: a second request returns the open one, with its saved cuts
    // untouched.
    if (IsWindow(doc->cutwindow)) {
        return doc->cutwindow;
    }
    T_WINDOWOBJINIT init{};
    init.x = 0, init.y = 0, init.w = 340, init.h = 176;
    init.flags = WF_CLOSE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD;
    init.idcmp = IDCMP_TERMINATE;
    init.message = CutWindowMsg;
    init.parent = texwindow;
    auto *w = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Cut Texture"), &init));
    // MakeGadget creates its objects under the window's gadget handler, so that handler has to
    // come first.
    if (w == nullptr || NewGadgetHandler(w) == nullptr) {
        if (w != nullptr) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    for (uint32_t item : {1u, 2u}) {
        t_gadget *g = MakeGadget(w, GADGET_TYPE_SCROLLBAR, item, "My ScrollBar", 3, item == 1 ? 9 : 33, 128, 16,
                                 item == 1 ? "Cut X Division" : "Cut Y Division");
        if (g != nullptr) {
            static_cast<T_SCROLLBAR *>(g->typedata)->extra = ShowScrollBarValueAtEnd;
        }
    }
    // The right column, from the top: Cut, Done, then Get, Put, Centre, Empty 4 pixels apart.
    const int16_t right = int16_t(std::max<int16_t>(0, w->user.w - 128 - 3));
    const struct {
        uint32_t item;
        const char *text, *hover;
    } column[] = {
        {4, "Cut", "Cut The Texture"},
        {5, "Done", "Finish cutting and optimise data"},
        {6, "Get", "Save the current cut"},
        {7, "Put", "Merge the saved cuts with current cuts"},
        {8, "Centre X Spots", "Centre the hotspot of all the cuts"},
        {3, "Empty Cuts", "Clear Current Cuts"},
    };
    int16_t y = 3;
    for (const auto &b : column) {
        MakeGadget(w, GADGET_TYPE_BUTTON, b.item, b.text, right, y, 128, 18, b.hover);
        // Cut and Done touch, and the rest have a gap of 4: the tops are 3, 21, 43, 65, 87 and
        // 109.
        y = int16_t(y + 18 + (b.item == 4 ? 0 : 4));
    }
    MakeGadget(w, GADGET_TYPE_BUTTON, 9, "16x16", 3, 65, 80, 18, "Set cut size");
    MakeGadget(w, GADGET_TYPE_BUTTON, 10, "32x32", 3, 65 + 22, 80, 18, "Set cut size");
    MakeGadget(w, GADGET_TYPE_BUTTON, 11, "64x64", 91, 65, 80, 18, "Set cut size");
    MakeGadget(w, GADGET_TYPE_BUTTON, 12, "128x128", 91, 65 + 22, 80, 18, "Set cut size");
    InitPage(w, ShowCutSize);
    // Saved cuts last only as long as the window, so each newly made window starts with an empty
    // table. If the allocation fails the pointer stays null, and Get and Put do nothing.
    FreeSavedCuts(doc);
    doc->savedcuts = static_cast<T_TABLE *>(AllocMemC(sizeof(T_TABLE)));
    if (doc->savedcuts != nullptr) {
        AddTable(doc->savedcuts, sizeof(T_TEX_CUT), 2);
    }
    doc->cutwindow = w;
    SetViewPressed(doc, true);
    return w;
}

// ---- the "texdoc" handler ------------------------------------------------------------------------

T_TEXDOC_CUTS *FindTexDocCuts(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    // The list ends in a node without a successor, which is not a handler and must not be cast to
    // one.
    for (t_Node *n = window->handlers.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *h = reinterpret_cast<t_Handler *>(n);
        // By name: a test's copy of the tool and the plug-in's have functions of their own.
        if (n->name != nullptr && StrEqualNoCase(n->name, TEXDOC_CUTS_NAME) && h->data == reinterpret_cast<uintptr_t>(window)) {
            return reinterpret_cast<T_TEXDOC_CUTS *>(h);
        }
    }
    return nullptr;
}

T_TEXDOC_CUTS *AddTexDocCutHandler(t_Window *window)
{
    // Ahead of the gadget handler (priority 0): window handlers are offered input highest first.
    auto *h = reinterpret_cast<T_TEXDOC_CUTS *>(NewHandler(&window->handlers, TexDocCommand, nullptr, TEXDOC_CUTS_NAME, 1,
                                                           sizeof(T_TEXDOC_CUTS), reinterpret_cast<uintptr_t>(window)));
    if (h != nullptr) {
        // Zero would select the first cut, so "none" has to be set explicitly.
        h->selected = -1;
    }
    return h;
}

void DropCutSelection(t_Window *window)
{
    if (T_TEXDOC_CUTS *h = FindTexDocCuts(window)) {
        h->selected = -1;
    }
}

// Scales texels to the view with truncating division. For a 256 wide texture in a view at x = 10
// and 512 wide, a cut from 64 to 128 starts at 10 + 128 = 138 and is 128 wide.
T_RPOS CutScreenRect(const T_TEXTURE *t, const T_RPOS &view, const T_TEXEL_CUT &c)
{
    const int32_t tw = std::max<int32_t>(1, t->width), th = std::max<int32_t>(1, t->height);
    // Inverted cuts have no size: drawn as nothing and never hit.
    const int32_t w = std::max(0, (c.x2 - c.x1) * view.w / tw), h = std::max(0, (c.y2 - c.y1) * view.h / th);
    return {Clamp16(view.x + c.x1 * view.w / tw), Clamp16(view.y + c.y1 * view.h / th), Clamp16(w), Clamp16(h)};
}

// Where cuts overlap, the first in table order wins. Returns -1 when the point is on none of them.
int32_t CutHitTest(const T_TEXTURE *t, const T_RPOS &view, int16_t x, int16_t y)
{
    for (uint32_t i = 0; i < TexelCutCount(t); ++i) {
        const T_RPOS r = CutScreenRect(t, view, GetTexelCut(t, i));
        if (r.w > 0 && r.h > 0 && PointBoxColl(&r, x, y) != 0) {
            return int32_t(i);
        }
    }
    return -1;
}

void SetCutHotSpotAtPoint(T_TEXTURE *t, const T_RPOS &view, uint32_t n, int16_t x, int16_t y)
{
    if (t == nullptr || t->width == 0 || t->height == 0 || view.w <= 0 || view.h <= 0) {
        return;
    }
    T_TEXEL_CUT c = GetTexelCut(t, n);
    const double sx = double(view.w) / t->width, sy = double(view.h) / t->height;
    // The reverse of CutScreenRect's scaling: with a view at 10, 512 wide over 256 texels, a click
    // at 170 is 160 / 2 = texel 80, and a cut starting at 64 gets hx = 16.
    c.hx = Clamp16(int32_t(double(x - view.x) / sx) - c.x1);
    c.hy = Clamp16(int32_t(double(y - view.y) / sy) - c.y1);
    SetTexelCut(t, n, c);
}

uintptr_t TexDocCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *cuts = reinterpret_cast<T_TEXDOC_CUTS *>(handler);
    auto *window = reinterpret_cast<t_Window *>(handler->data);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = DocTexture(doc);
    if (t == nullptr || block == nullptr) {
        return 0;
    }
    // The cut window can empty or shorten the table between two messages, so the index is checked
    // before each use.
    if (cuts->selected >= int32_t(TexelCutCount(t))) {
        cuts->selected = -1;
    }
    if (command == ICMD_MOUSE) {
        const auto *m = reinterpret_cast<const T_MOUSE_MSG *>(block);
        // Buttons only: the wheel goes on to the gadgets.
        if (doc->view == nullptr || t->cuts == nullptr || (m->type & ACT_MOUSE_WHEEL) != 0) {
            return 0;
        }
        const int32_t hit = CutHitTest(t, doc->view->screen, m->x, m->y);
        if (hit < 0) {
            return 0;
        }
        // The right button works on the cut under the pointer, selected or not. It leaves the
        // selection alone and returns 0, so the message is not claimed.
        if (m->type == ACT_RMOUSE_DOWN || m->type == ACT_RMOUSE_DBL) {
            SetCutHotSpotAtPoint(t, doc->view->screen, uint32_t(hit), m->x, m->y);
            window->state |= WS_MODIFIED;
            return 0;
        }
        cuts->selected = hit;
        return 1;
    }
    if (command == ICMD_KEY && cuts->selected >= 0) {
        const auto *key = reinterpret_cast<const T_KEY_MSG *>(block);
        T_TEXEL_CUT c = GetTexelCut(t, uint32_t(cuts->selected));
        switch (key->code) {
        case KEYCODE_LEFT: c.hx = Clamp16(c.hx - 1); break;
        case KEYCODE_UP: c.hy = Clamp16(c.hy - 1); break;
        case KEYCODE_RIGHT: c.hx = Clamp16(c.hx + 1); break;
        case KEYCODE_DOWN: c.hy = Clamp16(c.hy + 1); break;
        case KEYCODE_DELETE:
            // The cut is zeroed, not removed, so the other indices stay valid until CloseCutWindow
            // compacts the table.
            c = {};
            break;
        default:
            // Other keys leave before the write, so they neither mark the window modified nor
            // claim the message.
            return 0;
        }
        SetTexelCut(t, uint32_t(cuts->selected), c);
        window->state |= WS_MODIFIED;
        if (key->code == KEYCODE_DELETE) {
            // Moves on to the next cut so that Delete can be repeated. With three cuts, deleting 1
            // selects 2, and deleting 2 selects none.
            cuts->selected = cuts->selected + 1 < int32_t(TexelCutCount(t)) ? cuts->selected + 1 : -1;
        }
        return 1;
    }
    return 0;
}

void DrawTexDocCuts(t_Handler *handler)
{
    auto *cuts = reinterpret_cast<T_TEXDOC_CUTS *>(handler);
    auto *window = reinterpret_cast<t_Window *>(handler->data);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = DocTexture(doc);
    if (t == nullptr || (window->state & WS_SHOWN) == 0) {
        return;
    }
    if (cuts->selected >= int32_t(TexelCutCount(t))) {
        cuts->selected = -1;
    }
    // The selected cut's hot spot in the view's corner: it is drawn with the view, inside it.
    if (cuts->selected >= 0 && doc->view != nullptr) {
        const T_TEXEL_CUT c = GetTexelCut(t, uint32_t(cuts->selected));
        char text[32];
        // Two 16-bit values need at most 14 characters with the comma and the terminator, so 32 is
        // ample.
        std::snprintf(text, sizeof(text), "%d,%d", int(c.hx), int(c.hy));
        const int16_t x = doc->view->screen.x, y = doc->view->screen.y;
        DrawRectangle(x, y, int16_t(GetStringWidth(text) + 8), int16_t(GetActiveFontHeight() + 4), 0xFF000000u);
        SetConsoleColour(0xFFFFFFFFu);
        SetConsoleXY(int16_t(x + 4), int16_t(y + 1));
        Print("%s", text);
    }
    // The zero tests protect the divisions for the hot spot below, which use the plain width and
    // height.
    if (doc->view == nullptr || t->cuts == nullptr || t->width == 0 || t->height == 0) {
        return;
    }
    const T_RPOS &view = doc->view->screen;
    for (uint32_t i = 0; i < TexelCutCount(t); ++i) {
        const T_TEXEL_CUT c = GetTexelCut(t, i);
        const T_RPOS r = CutScreenRect(t, view, c);
        if (r.w <= 0 || r.h <= 0) {
            continue;
        }
        const uint32_t colour = int32_t(i) == cuts->selected ? kSelectedColour : kCutColour;
        DrawOutLineBox(r.x, r.y, int16_t(r.w + 1), int16_t(r.h + 1), colour);
        // Scaled from the view's corner in one step, not from r.x, so the truncation happens once.
        // The cross reaches three pixels to each side of this point.
        const int16_t x = Clamp16(view.x + (c.x1 + c.hx) * view.w / t->width);
        const int16_t y = Clamp16(view.y + (c.y1 + c.hy) * view.h / t->height);
        DrawLine(int16_t(x - 3), y, int16_t(x + 3), y, colour);
        DrawLine(x, int16_t(y - 3), x, int16_t(y + 3), colour);
    }
}
