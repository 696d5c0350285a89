// The Finder's file view: the object gadgets (user-drawn gadgets of the window's gadget
// handler, each carrying a T_FINDER_OBJECT), the rescan through the place's handler, the
// measure and layout of the five display modes, the sort, the remembered places and the
// drawing of an object.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "intuition/divider.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/colour.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/texture.h"
#include "tools/finder/finder.h"
#include "tools/finder/finderprivate.h"
#include "tools/finder/fileinput.h"

namespace {

constexpr uint32_t kHighlightAlpha = 0x60;     // behind the label of a dragged object
constexpr uint32_t kTintAlpha = 0x60;          // over the icon of a selected object

T_FONT *Font()
{
    return _IntBase.prefs.GADGET_FONT;
}

// Without a gadget font the height falls back to 13, so the measures stay usable: labels are then
// 17 high and rows 19.
int16_t FontHeight()
{
    const T_FONT *font = Font();
    return int16_t(font != nullptr ? font->height : 13);
}

const char *Label(const t_gadget *g)
{
    return g->name.text != nullptr ? g->name.text : "";
}

// Set as the gadget's remove hook by AddFinderObject. It gives back what the object owns
// (shortcut, own bank, name) and clears the pointers to this gadget held by the finder and by the
// window it opened. The t_gadget itself is not freed here; FreeFinderObjects does that.
void RemoveObject(t_Window *, t_gadget *g)
{
    auto *o = static_cast<T_FINDER_OBJECT *>(g->typedata);
    if (o == nullptr) {
        return;
    }
    if (o->shortcut != nullptr) {
        RemoveResource(&o->shortcut->resource);
    }
    if (o->ownbank != nullptr) {
        RemoveResource(&o->ownbank->resource);
    }
    FreeString(&o->name);
    // The window the object opened may be gone already: looked for, never read.
    T_FINDER *shows = IsOpenWindow(o->linked) ? FinderOf(o->linked) : nullptr;
    // The linked window's finder may by now name another gadget as its origin, so the pointer is
    // cleared only when it is this one.
    if (shows != nullptr && shows->origin == g) {
        shows->origin = nullptr;
    }
    if (o->finder != nullptr && o->finder->droptarget == g) {
        o->finder->droptarget = nullptr;
    }
    // With typedata null, FinderObjectOf no longer takes the gadget for an object, so nothing
    // reaches the block freed below.
    g->typedata = nullptr;
    g->userdata = 0;
    FreeMem(o, sizeof(T_FINDER_OBJECT));
}

// The label's measure and its collision rectangle by the display style.
void Measure(T_FINDER *f, t_gadget *g, T_FINDER_OBJECT *o)
{
    T_FONT *font = Font();
    const int16_t height = int16_t(FontHeight() + 4);
    g->width = g->basewidth = f->iconsize;
    g->height = g->baseheight = f->iconsize;
    o->height = height;
    switch (f->style) {
    case 0:
        o->width = f->labelwidth;
        o->label = {f->labelx, f->labely, o->width, height};
        break;
    // The label wraps at labelwidth and is centred under the icon, so its x can be negative: a 32
    // pixel icon with text 60 wide gives width 62 and x = 16 - 31 = -15. Code that needs the
    // object's left edge must take the label into account.
    case 1: {
        int16_t wh[2] = {0, 0};
        if (font != nullptr) {
            GetFormatStringDimensions(FinderShownLabel(f, g).c_str(), wh, f->labelwidth, font);
        }
        o->width = int16_t(wh[0] + 2);
        o->height = int16_t(wh[1] + 4);
        o->label = {int16_t(f->iconsize / 2 - o->width / 2), f->labely, o->width, o->height};
        break;
    }
    case 2:
        o->width = int16_t((font != nullptr ? GetFontStringWidth(font, FinderShownLabel(f, g).c_str()) : 0) + 8);
        o->label = {f->labelx, f->labely, o->width, height};
        break;
    // No label is drawn in this style. The zero rectangle says so: the drawing tests label.w
    // before it fills the highlight or widens the focus box to the left.
    default:
        o->width = f->labelwidth;
        o->label = {0, 0, 0, 0};
        break;
    }
    // This only ever grows, so whoever measures the whole set must zero widest first, as
    // FillFinderView and MeasureFinderObjects do.
    f->widest = std::max(f->widest, o->width);
}

// x and y are view pixels; the gadget's own place is the scrolled one.
void Place(T_FINDER *f, t_gadget *g, int16_t x, int16_t y)
{
    // The base place is written along with the current one because ReconstructGadgets lays the
    // gadgets out from the base. View x 120 at scroll 100 becomes gadget x 20.
    g->x = g->basex = int16_t(x - f->scrollx);
    g->y = g->basey = int16_t(y - f->scrolly);
    g->screen.x = int16_t(f->window->user.x + x);
    g->screen.y = int16_t(f->window->user.y + y);
    g->screen.w = int16_t(g->width);
    g->screen.h = int16_t(g->height);
}

// Only modes 0 and 1 honour a remembered place. A finder without a dir counts as mode 2, so there
// the layout places everything.
bool KeepsPlace(const T_FINDER *f, const T_FINDER_OBJECT *o)
{
    const uint16_t mode = f->dir != nullptr ? f->dir->mode : 2;
    return mode <= 1 && (o->flags & FINDER_OBJECT_PLACED) != 0;
}

// The label cut to the width with "...", at a character's start.
std::string CutLabel(T_FONT *font, const char *text, int16_t width)
{
    if (font == nullptr || GetFontStringWidth(font, text) <= width) {
        return text;
    }
    std::string cut = text;
    while (!cut.empty()) {
        do {
            cut.pop_back();
        } while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
        const std::string shown = cut + "...";
        if (GetFontStringWidth(font, shown.c_str()) <= width) {
            return shown;
        }
    }
    // Reached when even the bare dots are wider than the width; they are returned all the same, so
    // the result is never empty here.
    return "...";
}

void DrawIcon(T_TEXTURE_BANK *bank, uint32_t icon, int16_t x, int16_t y, uint16_t size)
{
    if (bank == nullptr || GetBankTextureCount(bank) == 0) {
        return;
    }
    T_TEXTURE *t = SetBankActiveTexture(bank, icon);
    if (t == nullptr || t->width == 0) {
        return;
    }
    // The longer side is fitted to the size, so the proportions hold: a 64 by 32 texture at size
    // 32 gets zoom 0.5. The hot spot is scaled by the same factor before it is added, so a hotx of
    // 10 moves the drawing point by 5.
    const float zoom = float(size) / float(std::max(t->width, t->height));
    DrawTextureZoomed(t, float(x) + float(t->hotx) * zoom, float(y) + float(t->hoty) * zoom, zoom);
}

// This function is also the mark of a Finder object: FinderObjectOf compares the gadget's display
// pointer with it. A gadget given another display function drops out of the layout, the sort and
// the clean-up.
void DrawObject(t_Window *w, t_gadget *g)
{
    T_FINDER *f = FinderOf(w);
    T_FINDER_OBJECT *o = FinderObjectOf(g);
    T_FONT *font = Font();
    if (f == nullptr || o == nullptr) {
        return;
    }
    const int16_t x = int16_t(w->user.x + g->x), y = int16_t(w->user.y + g->y);
    // The handler clips to the frame, which is the icon's: the label and the row lie beside it.
    ClipWindow(w->user.x, w->user.y, int16_t(w->user.x + w->user.w), int16_t(w->user.y + w->user.h));
    const bool active = w == IGetActiveWindow();
    // Two flag words are in play: selected and dragged are bits of the gadget's flags, while open
    // and placed are bits of the object's own flags.
    const bool selected = (g->flags & FINDER_OBJECT_SELECTED) != 0;
    const bool dragged = (g->flags & FINDER_OBJECT_DRAGGED) != 0 && (f->state & FINDERS_DRAG) != 0;
    // A drop target is lit just like a selected object, and nothing is lit while the window is
    // inactive.
    const bool lit = active && (selected || g == f->droptarget);
    const T_RPOS label = {int16_t(x + o->label.x), int16_t(y + o->label.y), o->label.w, o->label.h};
    const uint32_t highlight = _IntBase.prefs.colours.MENU_HI;
    if (lit && label.w > 0) {
        // The alpha replaces the top byte of the preference colour: opaque normally, translucent
        // while the object is being dragged.
        const uint32_t alpha = dragged ? kHighlightAlpha : 0xFF;
        DrawRectangle(label.x, label.y, label.w, label.h, (highlight & 0xFFFFFFu) | alpha << 24);
    }
    T_TEXTURE_BANK *bank = g->iconbank != nullptr ? g->iconbank : f->iconbank;
    // An open folder shows the picture after its own, so a bank used for folders must hold the
    // open image directly behind the closed one.
    const bool opened = o->type == FINDER_TYPE_FOLDER && (o->flags & FINDER_OBJECT_OPEN) != 0;
    DrawIcon(bank, uint32_t(g->icon + (opened ? 1 : 0)), x, y, f->iconsize);
    // The shortcut mark comes from the finder's bank even when the object's icon has a bank of its
    // own, and it is drawn second so that it lies on top.
    if (o->type == FINDER_TYPE_SHORTCUT) {
        DrawIcon(f->iconbank, FINDER_ICON_SHORTCUT, x, y, f->iconsize);
    }
    if (lit) {
        DrawRectangle(x, y, int16_t(f->iconsize), int16_t(f->iconsize), (f->tint & 0xFFFFFFu) | kTintAlpha << 24);
    }
    if (font != nullptr && f->style != 3) {
        // The active font is shared by all console printing, so it is put back after the label.
        T_FONT *const saved = _FontBase.active;
        _FontBase.active = font;
        SetConsoleColour(lit ? _IntBase.prefs.colours.MENU_TEXTHI : f->labelcolour);
        const int16_t ty = int16_t(label.y + (label.h - font->height) / 2);
        const std::string shown = FinderShownLabel(f, g);
        // The wrap width label.w - 2 is the text width Measure found, since it added 2. The lines
        // therefore break within the rectangle made for them.
        if (f->style == 1) {
            FormatStringToWidth(shown.c_str(), int16_t(label.x + 1), int16_t(label.y + 2), int16_t(label.w - 2), 1, 0);
        } else if (f->style == 2) {
            // No cutting is needed: Measure made this rectangle from the text's own width plus 8,
            // which leaves 4 pixels on either side.
            SetConsoleXY(int16_t(label.x + 4), ty);
            Print("%s", shown.c_str());
        } else {
            const std::string cut = CutLabel(font, shown.c_str(), int16_t(label.w - 4));
            // Details mode: the row is centred on the line's height.
            const int16_t rowy = int16_t(y + (FinderRowHeight() - font->height) / 2 - 1);
            SetConsoleXY(int16_t(label.x + 2), f->dir != nullptr && f->dir->mode == 3 ? rowy : ty);
            Print("%s", cut.c_str());
        }
        _FontBase.active = saved;
    }
    // The other columns are the place handler's to draw. This stands outside the font test, so the
    // row is asked for even when no label could be printed.
    if (f->dir != nullptr && f->dir->mode == 3) {
        CallFinderHandler(f->objects, w, FINDER_CMD_ROW, g);
    }
    const t_Gaget_Handler *h = w->gadgets;
    if (active && h != nullptr && h->currentgadget == g) {
        // The focus box surrounds icon and label together, one pixel outside on each side: it
        // starts at left - 1 and is right - left + 2 wide.
        const int16_t right = std::max<int16_t>(int16_t(x + f->iconsize), int16_t(label.x + label.w));
        const int16_t bottom = std::max<int16_t>(int16_t(y + f->iconsize), int16_t(label.y + label.h));
        const int16_t left = std::min<int16_t>(x, label.w > 0 ? label.x : x);
        const uint32_t colour = selected ? ContrastColourH(highlight) | 0xFF000000u : f->focuscolour;
        DrawDottedBox(int16_t(left - 1), int16_t(y - 1), int16_t(right - left + 2), int16_t(bottom - y + 2), colour, 0);
    }
}

// Sort keys: the types' order, then the name or the size.
int TypeRank(uint16_t type)
{
    switch (type) {
    case FINDER_TYPE_DRIVE:
        return 1;
    case FINDER_TYPE_FOLDER:
        return 2;
    case FINDER_TYPE_FILE:
        return 3;
    case FINDER_TYPE_SHORTCUT:
        return 4;
    case FINDER_TYPE_APPLICATION:
        return 5;
    default:
        return 0;                  // the special places and My Computer stay first
    }
}

// Only A to Z are folded; other bytes stay as they are. strcmp compares bytes as unsigned, so a
// name starting with a non-ASCII character sorts after those starting with ASCII ones.
std::string Folded(const char *text)
{
    std::string s = text != nullptr ? text : "";
    for (char &c : s) {
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return s;
}

// What the laid-out objects cover in view pixels; the scroll is kept inside it.
void Extent(T_FINDER *f)
{
    // Adding the scroll turns gadget places back into view pixels, so the extent does not depend
    // on how far the view is scrolled. The places must already be set, so this runs after the
    // layout loop.
    int32_t w = 0, h = 0;
    for (t_gadget *g : FinderObjects(f)) {
        const T_FINDER_OBJECT *o = FinderObjectOf(g);
        w = std::max<int32_t>(w, g->x + f->scrollx + std::max<int32_t>(g->width, o->label.x + o->label.w) + 4);
        h = std::max<int32_t>(h, g->y + f->scrolly + std::max<int32_t>(g->height, o->label.y + o->label.h) + 4);
    }
    f->extentw = w;
    f->extenth = h;
    // The inner max keeps the upper bound from going below zero, which std::clamp does not allow:
    // 300 pixels of objects in a window 400 wide give the range 0 to 0.
    const int32_t x = std::clamp<int32_t>(f->scrollx, 0, std::max<int32_t>(0, w - f->window->user.w));
    const int32_t y = std::clamp<int32_t>(f->scrolly, 0, std::max<int32_t>(0, h - f->window->user.h));
    // When the scroll is pulled back, the objects move by the difference and keep their view
    // places: from scroll 100 to 40, each base x rises by 60.
    if (x != f->scrollx || y != f->scrolly) {
        for (t_gadget *g : FinderObjects(f)) {
            g->basex = g->x = int16_t(g->basex + f->scrollx - x);
            g->basey = g->y = int16_t(g->basey + f->scrolly - y);
            g->screen.x = int16_t(f->window->user.x + g->x);
            g->screen.y = int16_t(f->window->user.y + g->y);
        }
        f->scrollx = x;
        f->scrolly = y;
    }
}

}  // namespace

std::string FinderShownLabel(const T_FINDER *f, const t_gadget *g)
{
    std::string label = Label(g);
    const size_t n = label.size();
    // The ending is matched in either case, since | 0x20 folds ASCII letters. Requiring more than
    // four characters keeps a file named just ".crf" from showing an empty label. Only the shown
    // text is cut; sorting and remembered places use the full name.
    if (f != nullptr && f->hidecrf && n > 4 && label[n - 4] == '.' && (label[n - 3] | 0x20) == 'c' &&
        (label[n - 2] | 0x20) == 'r' && (label[n - 1] | 0x20) == 'f') {
        label.resize(n - 4);
    }
    return label;
}

int16_t FinderRowHeight()
{
    return int16_t(FontHeight() + 6);
}

// ---- objects -------------------------------------------------------------------------------------------------

T_FINDER_OBJECT *FinderObjectOf(t_gadget *g)
{
    if (g == nullptr || g->type != GADGET_TYPE_USER || g->display != DrawObject || g->typedata == nullptr) {
        return nullptr;
    }
    return static_cast<T_FINDER_OBJECT *>(g->typedata);
}

// Returns a separate vector in list order, which is also the layout order. Callers may therefore
// unlink or free gadgets while going through it. A closed window gives an empty vector, not an
// error.
std::vector<t_gadget *> FinderObjects(T_FINDER *f)
{
    std::vector<t_gadget *> objects;
    if (f == nullptr || !IsWindow(f->window) || f->window->gadgets == nullptr) {
        return objects;
    }
    t_List *list = &f->window->gadgets->gadgets;
    for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (FinderObjectOf(g) != nullptr) {
            objects.push_back(g);
        }
    }
    return objects;
}

t_gadget *AddFinderObject(T_FINDER *f, const char *name, uint16_t type, T_TEXTURE_BANK *bank, uint16_t icon)
{
    t_Gaget_Handler *h = IsWindow(f->window) ? f->window->gadgets : nullptr;
    if (h == nullptr) {
        return nullptr;
    }
    auto *o = static_cast<T_FINDER_OBJECT *>(AllocMemC(sizeof(T_FINDER_OBJECT)));
    if (o == nullptr) {
        return nullptr;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_USER;
    init.base_width = f->iconsize;
    init.base_height = f->iconsize;
    init.flags = GADGET_FLAGS_NO_BORDER;
    init.icon_bank = bank;
    init.icon = icon;
    init.words[3] = reinterpret_cast<uintptr_t>(DrawObject);
    init.data = o;
    init.user_data = reinterpret_cast<uintptr_t>(o);
    SaveSetGadgetList(h, &h->gadgets);
    auto *g = static_cast<t_gadget *>(CreateObject(&h->handler, const_cast<char *>(name), &init));
    RestoreGadgetList(h);
    // RemoveObject is not hooked in yet at this point, so this path has to free the object's block
    // itself.
    if (g == nullptr || g->typedata != o) {
        FreeMem(o, sizeof(T_FINDER_OBJECT));
        return nullptr;
    }
    g->icon = icon;
    g->iconbank = bank;
    g->control = FinderObjectControl;
    g->remove = RemoveObject;
    o->gadget = g;
    o->finder = f;
    o->type = type;
    // This handler belongs to the object's own type. The one in f->objects belongs to the place
    // being shown and does the filling, sorting and row drawing.
    o->handler = FindFinderHandler(type);
    AllocString(name, &o->name);
    AddGadgetCollisionRect(g, &o->label);
    Measure(f, g, o);
    f->objectcount++;
    return g;
}

// Each gadget is taken from the handler, unlinked and only then freed. The counts and the drop
// target are reset even when the window has gone.
void FreeFinderObjects(T_FINDER *f)
{
    t_Gaget_Handler *h = IsWindow(f->window) ? f->window->gadgets : nullptr;
    if (h != nullptr) {
        for (t_gadget *g : FinderObjects(f)) {
            RemoveGadget(&g->node, h);
            SubNode(&g->node);
            FreeMem(g, sizeof(t_gadget));
        }
    }
    f->objectcount = 0;
    f->selected = 0;
    f->droptarget = nullptr;
}

// ---- the rescan ------------------------------------------------------------------------------------------------

bool FillFinderView(T_FINDER *f)
{
    const char *path = f->path.text != nullptr ? f->path.text : "";
    // Cleared before the work, not after it, so a rescan asked for during the fill stays pending.
    f->state &= ~uint32_t(FINDERS_RESCAN);
    if (f->kind == FINDER_SELECTION && f->folderbuffer != nullptr && f->foldersize != 0) {
        // Whole or nothing: a cut folder would name another place.
        const size_t length = std::strlen(path);
        // Strictly less, to leave room for the closing zero: a buffer of 256 takes a path of at
        // most 255 bytes.
        if (length < f->foldersize) {
            std::memcpy(f->folderbuffer, path, length + 1);
        } else {
            f->folderbuffer[0] = 0;
        }
    }
    std::snprintf(f->pathedit, sizeof(f->pathedit), "%s", path);
    StoreFinderPlaces(f);
    FreeFinderObjects(f);
    // AddFinderObject measures each object during the fill and raises widest, so it must be zero
    // before the handler runs.
    f->widest = 0;
    f->objects = FinderPlaceHandler(path);
    T_FINDER_FILL fill{uint16_t(f->dir != nullptr && f->dir->mode == 0 ? 32 : 16), GADGET_TYPE_USER};
    if (CallFinderHandler(f->objects, f->window, FINDER_CMD_FILL, &fill) == 0) {
        FreeFinderObjects(f);
        // The window's colour is saved only on the first failure in a row. A second failure would
        // otherwise save the system background over it, and the next good fill could not restore
        // the real colour.
        if (!f->emptied) {
            f->emptycolour = f->window->UserAreaColour;
            f->emptied = true;
        }
        f->window->UserAreaColour = _IntBase.prefs.colours.SYSTEM_BACK;
        RetitleFinder(f);
        FinderSelectionChanged(f);
        return false;
    }
    if (f->emptied) {
        f->window->UserAreaColour = f->emptycolour;
        f->emptied = false;
    }
    CallFinderHandler(f->objects, f->window, FINDER_CMD_SORT, nullptr);
    ApplyFinderPlaces(f);
    // Read after the sort, which relinks the gadgets, so that the front one is the first object
    // shown.
    const std::vector<t_gadget *> objects = FinderObjects(f);
    SetCurrentGadget(f->window, objects.empty() ? nullptr : objects.front());
    if (!objects.empty()) {
        // Current for the keys, not pressed.
        objects.front()->flags &= ~uint32_t(GADGET_FLAGS_CURRENT);
    }
    CallFinderHandler(f->objects, f->window, FINDER_CMD_DECORATE, nullptr);
    if (CallFinderHandler(f->objects, f->window, FINDER_CMD_COLUMNS, nullptr) != 0 && f->divider != nullptr &&
        f->dir != nullptr) {
        SetDividerSizeFromTable(f->divider, f->dir->columns, FINDER_COLUMNS);
    }
    RetitleFinder(f);
    FinderSelectionChanged(f);
    f->viewflags |= FINDER_RELAYOUT;
    f->state |= FINDERS_RELAYOUT;
    RelayoutFinder(f);
    return true;
}

// ---- measure, layout and sort -----------------------------------------------------------------------------------

void MeasureFinderObjects(T_FINDER *f)
{
    f->widest = 0;
    for (t_gadget *g : FinderObjects(f)) {
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        Measure(f, g, o);
        // A new mode takes the places the user gave in it, if any.
        o->flags &= ~FINDER_OBJECT_PLACED;
    }
    ApplyFinderPlaces(f);
}

void LayoutFinderObjects(T_FINDER *f)
{
    if (!IsWindow(f->window)) {
        return;
    }
    // An unknown mode is treated as 2, which also keeps the index inside the starts table.
    const uint16_t mode = f->dir != nullptr && f->dir->mode <= 4 ? f->dir->mode : 2;
    const int16_t areaw = f->window->user.w, areah = f->window->user.h;
    const int16_t line = FinderRowHeight();
    const int16_t starts[5][2] = {{0, 6}, {8, 6}, {8, 6}, {8, 6}, {2, 0}};
    int16_t x = starts[mode][0], y = starts[mode][1];
    // True only until the first object has been laid out by the flow; a new row does not set it
    // again. It stops that first object from wrapping when the window is narrower than one cell.
    bool rowstart = true;
    for (t_gadget *g : FinderObjects(f)) {
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        // A placed object gets its own view place again, and the running x and y stay as they are,
        // so the others flow as if it were not there.
        if (KeepsPlace(f, o)) {
            Place(f, g, int16_t(g->basex + f->scrollx), int16_t(g->basey + f->scrolly));
            continue;
        }
        const int16_t w = o->width;
        switch (mode) {
        // Here x is the icon's left edge and w the label's width, so w / 2 - 16 centres a 32 pixel
        // icon over the label. With w = 80 in an area 200 wide, the icons go to 24 and 112; the
        // third would start at 200, so it wraps to x 24, 64 pixels lower.
        case 0:
            if (rowstart) {
                x = int16_t(w / 2 - 16);
            } else if (x + w > areaw) {
                x = int16_t(w / 2 - 16);
                y = int16_t(y + 64);
            }
            Place(f, g, x, y);
            x = int16_t(x + w + 8);
            break;
        case 1: {
            if (!rowstart && x + 128 > areaw) {
                x = 8;
                y = int16_t(y + line);
            }
            Place(f, g, x, y);
            // A label wider than a column takes as many columns as hold it.
            const int16_t need = int16_t(w + 18);
            // Rounds up to whole columns of 128: a label 110 wide needs 128 and takes one, a label
            // 120 wide needs 138 and takes (138 + 127) / 128 = 2, that is 256 pixels.
            x = int16_t(x + (need > 128 ? (need + 127) / 128 * 128 : 128));
            break;
        }
        case 2:
            // Objects run down, then start a new column. The step uses the widest label of the
            // whole view, so all objects must be measured before the layout: widest 100 with 16
            // pixel icons moves 118 to the right.
            if (!rowstart && y + f->iconsize + 2 > areah) {
                x = int16_t(x + f->widest + f->iconsize + 2);
                y = 8;
            }
            Place(f, g, x, y);
            y = int16_t(y + line);
            break;
        case 3:
            Place(f, g, x, y);
            y = int16_t(y + line);
            break;
        default:
            if (!rowstart && x + 20 > areaw) {
                x = 2;
                y = int16_t(y + 20);
            }
            Place(f, g, x, y);
            x = int16_t(x + 20);
            break;
        }
        rowstart = false;
    }
    f->viewflags &= ~FINDER_RELAYOUT;
    f->state &= ~uint32_t(FINDERS_RELAYOUT);
    // Must come before the rebuild below, because it may change the scroll and shift every base
    // place.
    Extent(f);
    // The gadget handler lays them out from their base places (what shows, where): now, not
    // at a rebuild of every window.
    if (t_Gaget_Handler *h = f->window->gadgets) {
        SaveSetGadgetList(h, &h->gadgets);
        ReconstructGadgets(h);
        RestoreGadgetList(h);
    }
}

void RelayoutFinder(T_FINDER *f)
{
    LayoutFinderObjects(f);
}

bool ScrollFinderView(T_FINDER *f, int32_t dx, int32_t dy)
{
    if (!IsWindow(f->window)) {
        return false;
    }
    // The limits come from the extent of the last layout. With an extent of 500, a window of 300
    // and the scroll at 150, a dx of 100 stops at 200 and the objects move left by 50. False means
    // nothing moved, as at an edge.
    const int32_t x = std::clamp<int32_t>(f->scrollx + dx, 0, std::max<int32_t>(0, f->extentw - f->window->user.w));
    const int32_t y = std::clamp<int32_t>(f->scrolly + dy, 0, std::max<int32_t>(0, f->extenth - f->window->user.h));
    if (x == f->scrollx && y == f->scrolly) {
        return false;
    }
    // The objects keep their view places; only the offset moves.
    const int32_t ox = f->scrollx, oy = f->scrolly;
    for (t_gadget *g : FinderObjects(f)) {
        g->basex = g->x = int16_t(g->basex + ox - x);
        g->basey = g->y = int16_t(g->basey + oy - y);
        g->screen.x = int16_t(f->window->user.x + g->x);
        g->screen.y = int16_t(f->window->user.y + g->y);
    }
    f->scrollx = x;
    f->scrolly = y;
    if (t_Gaget_Handler *h = f->window->gadgets) {
        SaveSetGadgetList(h, &h->gadgets);
        ReconstructGadgets(h);
        RestoreGadgetList(h);
    }
    return true;
}

void ShowFinderObject(T_FINDER *f, t_gadget *g, int32_t margin)
{
    T_FINDER_OBJECT *o = FinderObjectOf(g);
    if (o == nullptr || !IsWindow(f->window)) {
        return;
    }
    // View pixels of the icon and its label.
    const int32_t left = g->x + f->scrollx + std::min<int32_t>(0, o->label.w > 0 ? o->label.x : 0);
    const int32_t top = g->y + f->scrolly;
    const int32_t right = g->x + f->scrollx + std::max<int32_t>(g->width, o->label.x + o->label.w);
    const int32_t bottom = top + std::max<int32_t>(g->height, o->label.y + o->label.h);
    // Gives the scroll that brings low to high into sight with the margin, or the old scroll when
    // it already fits. For 230 to 262, margin 8, size 200 and scroll 0 it is min(222, 70) = 70.
    // When the object is larger than the window, the min favours its start over its end.
    const auto follow = [margin](int32_t scroll, int32_t low, int32_t high, int32_t size) {
        if (low - margin < scroll) {
            return std::max<int32_t>(0, low - margin);
        }
        if (high + margin > scroll + size) {
            return std::max<int32_t>(0, std::min<int32_t>(low - margin, high + margin - size));
        }
        return scroll;
    };
    const int32_t x = follow(f->scrollx, left, right, f->window->user.w);
    const int32_t y = follow(f->scrolly, top, bottom, f->window->user.h);
    ScrollFinderView(f, x - f->scrollx, y - f->scrolly);
}

void SortFinderObjects(T_FINDER *f, t_List *list)
{
    const uint16_t sort = f->dir != nullptr ? f->dir->sort : 0;
    const bool byname = (sort & 0x7FFF) == FINDER_BY_NAME, bysize = (sort & 0x7FFF) == FINDER_BY_SIZE;
    const bool reversed = (sort & FINDER_REVERSED) != 0;
    // Any other sort key leaves the list in the order the scan gave it and asks for no relayout.
    if (list == nullptr || (!byname && !bysize)) {
        return;
    }
    std::vector<t_gadget *> objects;
    for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (FinderObjectOf(reinterpret_cast<t_gadget *>(n)) != nullptr) {
            objects.push_back(reinterpret_cast<t_gadget *>(n));
        }
    }
    // The folded name is made once per object here, not again at every comparison.
    struct T_KEYED {
        t_gadget *g;
        int rank;
        std::string name;
        uint64_t size;
    };
    std::vector<T_KEYED> keyed;
    keyed.reserve(objects.size());
    for (t_gadget *g : objects) {
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        keyed.push_back({g, TypeRank(o->type), byname ? Folded(Label(g)) : std::string(), o->size});
    }
    // Stable: equal keys keep the scan's order, as the exchange sort of the design does.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const T_KEYED &a, const T_KEYED &b) {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        if (byname) {
            const int c = std::strcmp(a.name.c_str(), b.name.c_str());
            return reversed ? c > 0 : c < 0;
        }
        // By size the plain word puts the largest first.
        return reversed ? a.size < b.size : a.size > b.size;
    });
    // Each object is unlinked and put at the tail in sorted order, so gadgets that are not objects
    // end up ahead of them: slider, B, A becomes slider, A, B.
    for (const T_KEYED &k : keyed) {
        SubNode(&k.g->node);
        AddTail(list, &k.g->node);
    }
    // The sort only marks the view; the objects stay where they are on screen until a layout runs.
    f->viewflags |= FINDER_RELAYOUT;
    f->state |= FINDERS_RELAYOUT;
}

// ---- remembered places ------------------------------------------------------------------------------------------

void StoreFinderPlaces(T_FINDER *f)
{
    const uint16_t mode = f->dir != nullptr ? f->dir->mode : 2;
    // A missing dir counts as mode 2 and leaves here, so the code below can rely on dir being set.
    if (mode > 1) {
        return;
    }
    for (t_gadget *g : FinderObjects(f)) {
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        // Places are kept by name and type, with the object's full name preferred to the gadget's
        // label. They are stored in view pixels: a base x of 20 at scroll 100 is remembered as
        // 120, whatever the scroll is when it is applied again.
        T_FINDER_POS *pos = TakeFinderPos(f->dir, o->name.text != nullptr ? o->name.text : Label(g), o->type);
        if (pos == nullptr || (o->flags & FINDER_OBJECT_PLACED) == 0) {
            continue;
        }
        (mode == 0 ? pos->largex : pos->smallx) = int16_t(g->basex + f->scrollx);
        (mode == 0 ? pos->largey : pos->smally) = int16_t(g->basey + f->scrolly);
    }
}

void ApplyFinderPlaces(T_FINDER *f)
{
    const uint16_t mode = f->dir != nullptr ? f->dir->mode : 2;
    if (mode > 1) {
        return;
    }
    for (t_gadget *g : FinderObjects(f)) {
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        const T_FINDER_POS *pos = FindFinderPos(f->dir, o->name.text != nullptr ? o->name.text : Label(g), o->type);
        if (pos == nullptr) {
            continue;
        }
        const int16_t x = mode == 0 ? pos->largex : pos->smallx, y = mode == 0 ? pos->largey : pos->smally;
        // Modes 0 and 1 have separate places, so an object placed in one can still be free in the
        // other. If either coordinate is unset, the object is left to the layout; otherwise the
        // flag makes LayoutFinderObjects keep it here.
        if (x != FINDER_NO_PLACE && y != FINDER_NO_PLACE) {
            Place(f, g, x, y);
            o->flags |= FINDER_OBJECT_PLACED;
        }
    }
}
