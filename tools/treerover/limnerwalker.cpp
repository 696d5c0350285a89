// The "Limner Walker" window: the graphics module's fonts, textures, texture banks and bitmaps
// shown as a page above their picture (a texture gadget), the "Texture" menu of the picture's
// display flags, kept in the window's view word; and the GPU programs' pages.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "application/application.h"
#include "application/appcommands.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "gadget/gadget.h"
#include "gadget/texture.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "limner/programs.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"

namespace {

// Shows one resource at a time in a window: a page of text above a texture gadget with its
// picture. A pick in the tree reaches LimnerWalkerCallback, which stores the node as the record's
// current one and aims the gadget at it; the info gadget's draw function later prints the page
// from that same pointer. The display flags live in the gadget, and SetFlags carries them to the
// menu checks and the view word. The window must be open for a pick to have an effect. GPU
// programs need no window: their callback prints straight at the console position.
constexpr uint32_t kNotRestored = 0x100;   // bit 8 of the view word
constexpr int16_t kSecondColumn = 240;
constexpr uint32_t kLongestLine = 256;     // characters of a program line printed
// A format of this value stands for the display's own mode; FormatName looks the real one up.
constexpr uint32_t kScreenMode = 255;

const char *const kTextureFlags[] = {"Bilinear", "Chroma key", "Transparent", "Intensity", "Cut coord", "Cube",
                                     "Render", nullptr};
const char *const kBankFlags[] = {"Multi hot spot", nullptr};
// Indexed by a texture's addressu or addressv: 1 prints "Wrap", 3 "Clamp". 0 has an empty name,
// and 6 upwards is caught in Tiling.
const char *const kTiling[] = {"", "Wrap", "Mirror", "Clamp", "Border", "Mirror Once"};

// Ties a menu item's code to the gadget flag it stands for.
struct MenuFlag {
    uint32_t item, flag;
};
// Same order as kMenuNames: BuildMenu takes the code from here and the label from there with one
// index, so a new row needs a new name at the same place.
const MenuFlag kMenuFlags[] = {{LIMNER_ITEM_REAL_SIZE, LIMNER_REAL_SIZE},
                               {LIMNER_ITEM_BILINEAR, LIMNER_BILINEAR},
                               {LIMNER_ITEM_ALPHA, LIMNER_ALPHA},
                               {LIMNER_ITEM_RGB, LIMNER_RGB}};
const char *const kMenuNames[] = {"Real Size", "Bilinear", "Alpha", "RGB"};

// Null becomes an empty string, so that the result can go to a %s.
const char *Text(const char *s)
{
    return s != nullptr ? s : "";
}

const char *Tiling(uint8_t v)
{
    return v < sizeof(kTiling) / sizeof(kTiling[0]) ? kTiling[v] : "";
}

const char *FormatName(uint32_t mode)
{
    // The screen mode is resolved before the range test, so the display's mode is checked against
    // RM_COUNT like any other.
    if (mode == kScreenMode && _LimnerBase.display != nullptr) {
        mode = _LimnerBase.display->screenmode;
    }
    return mode < RM_COUNT && format_names[mode] != nullptr ? format_names[mode] : "";
}

// Widened to 64 bits, so that PRIx64 fits whatever the size of a pointer.
uint64_t Address(const void *p)
{
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

// Null unless the window's view is of type WALKER_LIMNER; the cast holds only for those. It also
// relies on the view being at the very start of T_LIMNER_WALKER, as do RestoreView and SaveView.
T_LIMNER_WALKER *RecordOf(t_Window *window)
{
    T_WALKER_VIEW *view = WalkerViewOf(window);
    return view != nullptr && view->handler.node.type == WALKER_LIMNER ? reinterpret_cast<T_LIMNER_WALKER *>(view)
                                                                      : nullptr;
}

// Null as long as the record has no picture gadget, so callers must test the result.
T_TEXTURE_GADGET *ViewOf(const T_LIMNER_WALKER *w)
{
    return w != nullptr && w->texture != nullptr ? static_cast<T_TEXTURE_GADGET *>(w->texture->typedata) : nullptr;
}

// Brings the check marks in line with the gadget's flags. The menu is null when BuildMenu gave up,
// and an item that isn't found is passed over.
void SyncChecks(T_LIMNER_WALKER *w)
{
    const uint32_t flags = LimnerWalkerFlags(w);
    for (const MenuFlag &m : kMenuFlags) {
        if (t_Menu *item = w->menu != nullptr ? FindMenuByItemCode(w->menu, m.item) : nullptr) {
            item->flags = uint16_t((flags & m.flag) != 0 ? item->flags | MENUF_CHECKED : item->flags & ~MENUF_CHECKED);
        }
    }
}

// The one way to change the display flags. The gadget is written first because SyncChecks reads
// the flags back from it: the other way round the menu would show the old state.
void SetFlags(T_LIMNER_WALKER *w, uint32_t flags)
{
    if (T_TEXTURE_GADGET *g = ViewOf(w)) {
        g->flags = flags;
    }
    SyncChecks(w);
    if (w->viewword != nullptr) {
        *w->viewword = flags;
    }
}

void RestoreView(T_WALKER_VIEW *view)
{
    auto *w = reinterpret_cast<T_LIMNER_WALKER *>(view);
    if (w->viewword != nullptr) {
        // The marker bit is dropped before the flags reach the gadget: a word of 0x105 gives flags
        // of 0x005, and SetFlags writes the word back without the bit.
        SetFlags(w, *w->viewword & ~kNotRestored);
    }
}

// Reads the gadget and not the old word, so flags changed in the gadget without SetFlags are kept
// as well.
void SaveView(T_WALKER_VIEW *view)
{
    auto *w = reinterpret_cast<T_LIMNER_WALKER *>(view);
    if (w->viewword != nullptr) {
        *w->viewword = LimnerWalkerFlags(w);
    }
}

// The picture: what the node shows, in the gadget's display kind.
void PointView(T_LIMNER_WALKER *w, void *node)
{
    T_TEXTURE_GADGET *g = ViewOf(w);
    if (g == nullptr) {
        return;
    }
    // Emptied first, so that a null node or a type not listed below leaves no picture of the node
    // shown before.
    g->texture = nullptr;
    g->bank = nullptr;
    // The same mode the gadget is created with in OpenLimnerWalker; banks and bitmaps replace it
    // below.
    g->mode = 16;
    // A null node counts as type 0, so nothing is read through it.
    switch (node != nullptr ? static_cast<t_Node *>(node)->type : 0) {
    case RT_FONTS:
        g->texture = static_cast<T_FONT *>(node)->texture;
        break;
    case RT_TEXTURES:
        g->texture = static_cast<T_TEXTURE *>(node);
        break;
    case RT_TEXTURE_BANKS: {
        auto *bank = static_cast<T_TEXTURE_BANK *>(node);
        g->bank = bank;
        // The first texture stands for the bank; an empty bank gives null, and the table isn't
        // asked.
        g->texture = GetBankTextureCount(bank) > 0 ? static_cast<T_TEXTURE *>(GetTableEntry(&bank->textures, 0))
                                                   : nullptr;
        g->mode = TEXTURE_MODE_BANK;
        break;
    }
    case RT_BITMAP:
        // The gadget has one pointer for textures and bitmaps alike. The mode set next is what
        // tells them apart, so the two lines belong together.
        g->texture = reinterpret_cast<T_TEXTURE *>(node);
        g->mode = TEXTURE_MODE_BITMAP;
        break;
    default:
        break;
    }
    // mipcount is read only when the pointer really is a T_TEXTURE; for a bitmap it would pick up
    // bytes of another structure.
    g->largelod = g->mode != TEXTURE_MODE_BITMAP && g->texture != nullptr ? int32_t(g->texture->mipcount) : 0;
    // A bank has a draw function of its own. It must be set on each change of node, or a texture
    // picked after a bank would still be drawn as a bank.
    w->texture->display = g->mode == TEXTURE_MODE_BANK ? DisplayTextureBankGadget : DisplayTextureGadget;
}

// The file the resource was made from, or null.
const char *SourceFile(void *node, char *buffer, uint32_t size)
{
    // The result points either into the resource or into the caller's buffer, so it is good only
    // as long as both last.
    const char *path = nullptr;
    switch (static_cast<t_Node *>(node)->type) {
    case RT_FONTS: {
        // A font is traced to its file through the name of its texture.
        const T_TEXTURE *t = static_cast<T_FONT *>(node)->texture;
        path = t != nullptr ? t->name.text : nullptr;
        break;
    }
    case RT_TEXTURES:
        path = static_cast<T_TEXTURE *>(node)->name.text;
        break;
    case RT_TEXTURE_BANKS: {
        const T_RESOURCE_HANDLER *h = GetResourceHandler(RT_TEXTURE_BANKS);
        const char *name = static_cast<t_Node *>(node)->name;
        if (h != nullptr && name != nullptr && *name != 0) {
            // Joined as they stand, with no separator put in: a folder "banks/", a name "icons"
            // and an extension ".bnk" give "banks/icons.bnk". A longer path is cut to the buffer's
            // size.
            std::snprintf(buffer, size, "%s%s%s", Text(h->folder.text), name, Text(h->extension));
            path = buffer;
        }
        break;
    }
    case RT_BITMAP:
        path = static_cast<T_BITMAP *>(node)->path.text;
        break;
    default:
        break;
    }
    // An empty path counts as none, so callers test for null alone.
    return path != nullptr && *path != 0 ? path : nullptr;
}

bool Registered(const char *name)
{
    return _ApplicationBase.registered.head != nullptr && FindNode(_ApplicationBase.registered.head, name) != nullptr;
}

// Starts the editor on the resource's source file. Without a file, or with the editor not
// registered, nothing happens and nothing is reported.
void EditResource(void *node)
{
    char buffer[1024];
    const char *file = node != nullptr ? SourceFile(node, buffer, sizeof(buffer)) : nullptr;
    if (file == nullptr || !Registered(LIMNER_EDITOR)) {
        return;
    }
    T_CREATE_APPLICATION record{};
    // May point into buffer, which ends with this method.
    record.file = file;
    record.flags = 1;
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    // The editor is given the desktop's work area as its place and size. With no window manager
    // the taskbar goes in as null.
    GetDesktopWorkArea(manager != nullptr ? manager->taskbar : nullptr, &record.x, &record.y, &record.width,
                       &record.height);
    LoadApplication(LIMNER_EDITOR, &record);
}

// A font's ascent: from the top of its line to the foot of its 'A'.
int32_t FontAscent(T_FONT *font)
{
    const T_GLYPH *a = font->pages[0] != nullptr ? &font->pages[0][uint8_t('A')] : nullptr;
    // Without a first page, an 'A' in it or a texture there is nothing to measure, and the full
    // line height is returned.
    if (a == nullptr || a->present == 0 || font->texture == nullptr) {
        return GetFontHeight(font);
    }
    // yoffset is in pixels but dv is a fraction of the texture's height: an offset of 3 and a dv
    // of 0.0625 in a texture 256 high give 3 + 16 = 19.
    return int32_t(a->yoffset) + int32_t(std::lround(double(a->dv) * font->texture->height));
}

// NaN, infinities and sizes from 1e9 up give 0, since they can't be relied on to survive the
// conversion to int32_t. Halves go away from zero: 12.5 gives 13.
int32_t Rounded(double v)
{
    return std::isfinite(v) && std::fabs(v) < 1e9 ? int32_t(std::lround(v)) : 0;
}

// Prints the largest and smallest level sizes as powers of two. With largelod 8 and 3 levels: 1 <<
// 8 = 256 down to 1 << 6 = 64.
void PrintMipLine(const T_TEXTURE *t)
{
    const int32_t m = int32_t(t->mipcount), l = t->largelod;
    // Keeps both shifts in range. With largelod 2 and 4 levels the second would be by -1, so
    // question marks are printed; above 31 a 32-bit long would overflow.
    if (m < 1 || l < 0 || l > 31 || m > l + 1) {
        Print("Nb MipMaps\t\t: %d (? -> ?)\n", m);
        return;
    }
    Print("Nb MipMaps\t\t: %d (%lu -> %lu)\n", m, static_cast<unsigned long>(1ul << l),
          static_cast<unsigned long>(1ul << (l - m + 1)));
}

void PrintFontPage(T_FONT *font)
{
    char unit[64];
    Print("N Open\t\t: %d\n", int(font->resource.usecount));
    Print("Height\t\t\t: %d\n", int(GetFontHeight(font)));
    Print("Ascent\t\t: %d\n", int(FontAscent(font)));
    Print("Tex size\t\t: %s\n", MemUnitExact(font->texture != nullptr ? font->texture->datasize : 0, unit));
}

// Prints the left column, then sets the console back to y0 for the right one. x0 and y0 must be
// where the console stood at the start, or the columns won't line up.
void PrintTexturePage(T_TEXTURE *t, int16_t x0, int16_t y0)
{
    char unit[64];
    // No line end yet: the size of the cut may follow on the same line.
    Print("Width,Height\t\t: %d,%d", int(t->width), int(t->height));
    if (t->cuts != nullptr && t->cuts->used == 1 && t->cuts->data != nullptr) {
        const auto *cut = static_cast<const T_TEX_CUT *>(GetTableEntry(t->cuts, 0));
        // The cut's edges are fractions of the texture: a width of 256 with edges at 0.25 and 0.75
        // prints 128.
        Print(" (%d,%d)\n", int(Rounded(double(t->width) * double(cut->right - cut->left))),
              int(Rounded(double(t->height) * double(cut->bottom - cut->top))));
    } else {
        Print("\n");
    }
    Print("Hot spot\t\t\t: %d,%d\n", int(t->hotx), int(t->hoty));
    Print("Flags\t\t\t\t: ");
    PrintFlagNames(t->flags, kTextureFlags);
    Print("\n");
    Print("Address\t\t\t: 0x%" PRIx64 "\n", Address(t->data));
    Print("Size\t\t\t\t: %s\n", MemUnit(t->datasize, unit));
    PrintMipLine(t);
    SetConsoleXY(int16_t(x0 + kSecondColumn), y0);
    Print("Format\t\t\t: %s\n", FormatName(t->format));
    Print("Nb Open\t\t\t: %d\n", int(t->resource.usecount));
    Print("U tiling\t\t\t: %s\n", Tiling(t->addressu));
    Print("V tiling\t\t\t: %s\n", Tiling(t->addressv));
    if (t->name.text != nullptr && t->name.text[0] != 0) {
        Print("Source file\t\t: %s\n", t->name.text);
    }
}

// The sizes, hot spot, address, texture flags and format are those of the bank's first texture. An
// empty bank prints zeros and a blank format.
void PrintBankPage(T_TEXTURE_BANK *bank, int16_t x0, int16_t y0)
{
    const uint32_t count = GetBankTextureCount(bank);
    const T_TEXTURE *t = count > 0 ? static_cast<const T_TEXTURE *>(GetTableEntry(&bank->textures, 0)) : nullptr;
    Print("Width,Height\t: %d,%d\n", t != nullptr ? int(t->width) : 0, t != nullptr ? int(t->height) : 0);
    Print("Hot spot\t\t: %d,%d\n", t != nullptr ? int(t->hotx) : 0, t != nullptr ? int(t->hoty) : 0);
    Print("N Open\t\t: %d\n", int(bank->resource.usecount));
    Print("Address\t\t: 0x%" PRIx64 "\n", Address(t != nullptr ? t->data : nullptr));
    Print("N Image\t\t: %lu\n", static_cast<unsigned long>(count));
    SetConsoleXY(int16_t(x0 + kSecondColumn), y0);
    Print("Bank Flags\t: ");
    PrintFlagNames(bank->flags, kBankFlags);
    Print("\n");
    Print("Tex Flags\t\t: ");
    PrintFlagNames(t != nullptr ? t->flags : 0, kTextureFlags);
    Print("\n");
    Print("Format\t\t: %s\n", t != nullptr ? FormatName(t->format) : "");
}

void PrintBitmapPage(const T_BITMAP *b)
{
    char unit[64];
    Print("Width,Height\t\t: %d,%d\n", int(b->raster.width), int(b->raster.height));
    Print("Format\t\t\t: %s\n", FormatName(b->raster.mode));
    Print("Size\t\t\t\t: %s\n", MemUnit(b->raster.size, unit));
}

// The program's text from the console position, line by line, down to the clip's foot.
void PrintProgramText(const char *text, uint32_t size)
{
    int16_t clip[4];
    GetClip(clip);
    // The height is that of the font now active; 1 stands in for a font without height.
    const uint16_t height = GetActiveFontHeight() > 0 ? GetActiveFontHeight() : 1;
    // The text ends at its first zero or at size, whichever comes first, so it needs no
    // terminator.
    const char *end = text + strnlen(text, size);
    char line[kLongestLine + 1];
    for (const char *p = text; p < end;) {
        int16_t at[2];
        GetConsoleXY(at);
        // A line is printed only if it fits whole: with the foot at 400 and a height of 12 one at
        // 388 is printed, one at 389 ends the text.
        if (at[1] + height > clip[3]) {
            return;
        }
        const char *stop = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineend = stop != nullptr ? stop : end;
        // The rest of a longer line is dropped, not wrapped: p moves on to the character after the
        // line end.
        const size_t n = std::min<size_t>(size_t(lineend - p), kLongestLine);
        std::memcpy(line, p, n);
        line[n] = 0;
        // Text with CR LF line ends would otherwise carry the CR into Print.
        if (n > 0 && line[n - 1] == '\r') {
            line[n - 1] = 0;
        }
        Print("%s\n", line);
        // A last line without a line end stops the loop here.
        p = stop != nullptr ? stop + 1 : end;
    }
}

// Counts by plain text search, without parsing: "uniform vec4 a;uniform vec4 b;" gives 2, while
// "myuniform x" gives 0, as the word must open the text or follow a line end, semicolon, space or
// tab.
uint32_t CountConstants(const char *text, uint32_t size)
{
    uint32_t n = 0;
    const char *end = text + strnlen(text, size);
    for (const char *p = text; p < end; p++) {
        // The test for the start of the text must come first, as p[-1] would lie before it. The
        // length test likewise keeps memcmp inside the text.
        if ((p == text || p[-1] == '\n' || p[-1] == ';' || p[-1] == ' ' || p[-1] == '\t') &&
            size_t(end - p) >= 8 && std::memcmp(p, "uniform ", 8) == 0) {
            n++;
        }
    }
    return n;
}

// Builds the "Texture" menu, which the picture opens as a context menu. On an early return w->menu
// isn't set here, and the other methods test it before use.
void BuildMenu(t_Window *window, T_LIMNER_WALKER *w)
{
    if (NewMenuHandler(window) == nullptr) {
        return;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    if (menus == nullptr) {
        return;
    }
    HideMenuStrip(window);
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    init.type = MENU_TITLE;
    init.itemcode = LIMNER_MENU;
    CreateObject(&menus->handler, const_cast<char *>("Texture"), &init);
    // CreateObject hands the new title back in init.menu. It is kept at once, since the same init
    // goes on to make the items.
    w->menu = init.menu;
    for (size_t i = 0; w->menu != nullptr && i < sizeof(kMenuFlags) / sizeof(kMenuFlags[0]); i++) {
        init.type = MENU_ITEM;
        init.itemcode = kMenuFlags[i].item;
        CreateObject(&menus->handler, const_cast<char *>(kMenuNames[i]), &init);
    }
}

// Works out the new flags without storing them; the caller passes them to SetFlags. Alpha and RGB
// exclude each other: switching one on clears the other, switching it off leaves the plain
// picture.
uint32_t Toggled(uint32_t flags, uint32_t item)
{
    switch (item) {
    case LIMNER_ITEM_REAL_SIZE:
        return flags ^ LIMNER_REAL_SIZE;
    case LIMNER_ITEM_BILINEAR:
        return flags ^ LIMNER_BILINEAR;
    case LIMNER_ITEM_ALPHA:
        flags ^= LIMNER_ALPHA;
        return (flags & LIMNER_ALPHA) != 0 ? flags & ~LIMNER_RGB : flags;
    case LIMNER_ITEM_RGB:
        flags ^= LIMNER_RGB;
        return (flags & LIMNER_RGB) != 0 ? flags & ~LIMNER_ALPHA : flags;
    case LIMNER_ITEM_TOGGLE_ALPHA:
        // Normal, alpha, colour, normal.
        if ((flags & LIMNER_RGB) != 0) {
            return flags & ~LIMNER_RGB;
        }
        // With neither flag set this switches alpha on and returns it; with alpha set it switches
        // alpha off, and RGB takes its place.
        flags ^= LIMNER_ALPHA;
        return (flags & LIMNER_ALPHA) == 0 ? flags | LIMNER_RGB : flags;
    default:
        return flags;
    }
}

}  // namespace

// ---- the window ---------------------------------------------------------------------------------

t_Window *LimnerWalkerWindow()
{
    t_Window *w = WalkerChildNamed(LIMNER_WALKER_NAME);
    // The name alone isn't enough: a child so named but with another kind of record gives null.
    return RecordOf(w) != nullptr ? w : nullptr;
}

T_LIMNER_WALKER *LimnerWalker()
{
    return RecordOf(LimnerWalkerWindow());
}

// 0 also when there is no gadget, so the result can't tell that from a picture with no flags.
uint32_t LimnerWalkerFlags(const T_LIMNER_WALKER *w)
{
    const T_TEXTURE_GADGET *g = ViewOf(w);
    return g != nullptr ? g->flags : 0;
}

void OpenLimnerWalker()
{
    // Taken before the window opens and given back below whether or not it did.
    const T_WALKER_FOCUS kept = KeepWalkerFocus();
    t_Window *window = OpenWalkerWindow(WalkerHost().window, LIMNER_WALKER_NAME, sizeof(T_LIMNER_WALKER),
                                        WALKER_LIMNER, LimnerWalkerMessage);
    if (T_LIMNER_WALKER *w = RecordOf(window)) {
        // Asks for the rebuild messages, on which LimnerWalkerMessage lets go of the current node.
        window->mask |= WALKER_HEARS_REBUILDS;
        w->viewword = static_cast<uint32_t *>(AddWalkerView(&w->view, sizeof(uint32_t), RestoreView, SaveView));
        BuildMenu(window, w);
        T_GADGETOBJECTINIT info{};
        info.type = GADGET_TYPE_USER;
        info.item_code = 60;
        // At least 1: a negative width would turn into a huge one in uint16_t.
        info.base_width = uint16_t(window->user.w > 0 ? window->user.w : 1);
        info.base_height = LIMNER_INFO_HEIGHT;
        info.words[3] = reinterpret_cast<uintptr_t>(DrawLimnerWalkerInfo);
        w->info = AddWalkerGadget(window, "Limner info", &info);
        T_TEXTURE_GADGET view{};
        view.flags = LIMNER_CREATED;
        view.mode = 16;
        T_GADGETOBJECTINIT picture{};
        picture.type = GADGET_TYPE_TEXTURE;
        picture.item_code = LIMNER_ITEM_VIEW;
        picture.action = LIMNER_VIEW_ACTIONS;
        // Leaves one free row between the page and the picture; the height below takes off the
        // same row.
        picture.y = int16_t(LIMNER_INFO_HEIGHT + 1);
        picture.base_width = info.base_width;
        picture.base_height = uint16_t(window->user.h > LIMNER_INFO_HEIGHT + 1 ? window->user.h - LIMNER_INFO_HEIGHT - 1 : 1);
        picture.data = &view;
        w->texture = AddWalkerGadget(window, "Limner view", &picture);
        // Set before LayoutWalkerWindow, which is given only the view and not the two gadgets.
        w->view.first = w->info;
        w->view.second = w->texture;
        // Has to wait for the picture gadget: before it exists the flags read as 0 and the items
        // would show unchecked.
        SyncChecks(w);
        LayoutWalkerWindow(&w->view);
    }
    RestoreWalkerFocus(kept);
    // Done even if the window didn't open, as the GPU program pages work without it.
    InstallLimnerWalker(nullptr);
}

// The tree entry isn't used, so OpenLimnerWalker may pass null.
void InstallLimnerWalker(T_TREE_ENTRY *)
{
    for (uint16_t type : {RT_FONTS, RT_TEXTURES, RT_BITMAP, RT_TEXTURE_BANKS}) {
        SetResourceTypeWalker(type, LimnerWalkerCallback);
    }
    SetResourceTypeWalker(RT_VERTEX_PROGRAMS, GpuProgramWalkerCallback);
    SetResourceTypeWalker(RT_FRAGMENT_PROGRAMS, GpuProgramWalkerCallback);
}

// ---- the callbacks ------------------------------------------------------------------------------

uint16_t LimnerWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    if (node == nullptr) {
        return 0;
    }
    switch (mode) {
    case WALKER_SHOW:
    case WALKER_SELECT:
    case WALKER_RELEASE:
    case WALKER_DOUBLE_CLICK: {
        // Looked up on each call, not kept, because the window may have been closed since. If it
        // isn't open the pick is ignored.
        t_Window *window = LimnerWalkerWindow();
        T_LIMNER_WALKER *w = RecordOf(window);
        if (w == nullptr) {
            return 0;
        }
        ShowWalkerChild(window);
        // Kept for DrawLimnerWalkerInfo, which prints from it on later redraws. The node must stay
        // alive until another is picked or a rebuild clears it.
        w->current = node;
        PointView(w, node);
        return 0;
    }
    case WALKER_EDIT:
        EditResource(node);
        return 0;
    case WALKER_RELOAD: {
        auto *resource = static_cast<T_RESOURCE *>(node);
        // On a non-zero result the entry takes the resource's name again. node.name is then set
        // anew from the entry's string, so that it doesn't keep a pointer to the text held before.
        if (RefreshResource(resource) != 0 && entry != nullptr && resource->node.name != nullptr) {
            AllocString(resource->node.name, &entry->name);
            entry->node.name = entry->name.text;
        }
        return 0;
    }
    default:
        return 0;
    }
}

uint16_t GpuProgramWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    auto *p = static_cast<T_GPU_PROGRAM *>(node);
    // Printed by the display pass only: a page printed on the select too would show twice.
    if (p == nullptr || mode != WALKER_SHOW) {
        return 0;
    }
    // Counts up to the first zero, so the figure can be below the size of the stored block.
    const uint32_t code = p->code.text != nullptr ? uint32_t(strnlen(p->code.text, p->code.size)) : 0;
    const uint32_t constants = p->source.text != nullptr ? CountConstants(p->source.text, p->source.size) : 0;
    Print("Code size\t\t: %lu Bytes\n", static_cast<unsigned long>(code));
    Print("N open\t\t: %lu \n", static_cast<unsigned long>(p->resource.usecount));
    Print("N constant\t: %lu \n", static_cast<unsigned long>(constants));
    Print("---------------------------------------------------\n");
    if (p->source.text != nullptr) {
        PrintProgramText(p->source.text, p->source.size);
    }
    return 0;
}

// ---- the page ---------------------------------------------------------------------------------------

void DrawLimnerWalkerInfo(t_Window *window, t_gadget *gadget)
{
    if (window == nullptr || gadget == nullptr) {
        return;
    }
    const T_WALKER_ORIGIN at = FrameWalkerInfo(window, gadget, false, 1);
    // RecordOf may give null here; the page then prints nothing.
    PrintLimnerWalkerPage(RecordOf(window), int16_t(at.x + 6), int16_t(at.y + 3));
}

// Chooses the page by the node's type, the same four types PointView handles. The origin goes on
// to textures and banks only, as they have a second column to place.
void PrintLimnerWalkerPage(T_LIMNER_WALKER *w, int16_t x0, int16_t y0)
{
    void *node = w != nullptr ? w->current : nullptr;
    if (node == nullptr) {
        return;
    }
    SetConsoleXY(x0, y0);
    switch (static_cast<t_Node *>(node)->type) {
    case RT_FONTS:
        PrintFontPage(static_cast<T_FONT *>(node));
        return;
    case RT_TEXTURES:
        PrintTexturePage(static_cast<T_TEXTURE *>(node), x0, y0);
        return;
    case RT_TEXTURE_BANKS:
        PrintBankPage(static_cast<T_TEXTURE_BANK *>(node), x0, y0);
        return;
    case RT_BITMAP:
        PrintBitmapPage(static_cast<T_BITMAP *>(node));
        return;
    default:
        return;
    }
}

// ---- the messages -------------------------------------------------------------------------------------

uint32_t LimnerWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_LIMNER_WALKER *w = RecordOf(window);
    // The handling common to walker windows comes first; what it takes is finished here.
    if (w != nullptr && WalkerWindowMessage(window, message, &w->view, data) != 0) {
        return 1;
    }
    // The context menu's picks may name the active window.
    if (w == nullptr) {
        w = LimnerWalker();
        // A message of another window is accepted only below 0x8000; the rest concern that window
        // and mustn't touch this record.
        if (w == nullptr || message >= 0x8000) {
            return 0;
        }
    }
    // Tested before the 0x8000 limit below, so that the limit can't swallow it.
    if (message == ACT_INTERNAL_REBUILD) {
        // The node may not outlive the rebuild. Both the page's pointer and the gadget's are
        // cleared, as each is drawn on its own.
        w->current = nullptr;
        PointView(w, nullptr);
        return 1;
    }
    if (message >= 0x8000) {
        return 0;
    }
    switch (item) {
    case LIMNER_ITEM_REAL_SIZE:
    case LIMNER_ITEM_BILINEAR:
    case LIMNER_ITEM_ALPHA:
    case LIMNER_ITEM_RGB:
    case LIMNER_ITEM_TOGGLE_ALPHA:
        SetFlags(w, Toggled(LimnerWalkerFlags(w), item));
        return 1;
    case LIMNER_ITEM_VIEW:
        if (message == ACT_RMOUSE_UP && w->menu != nullptr) {
            // Brought up to date before the menu is shown, since its checks are drawn from the
            // items.
            SyncChecks(w);
            int16_t at[2];
            GetMouseXY(at);
            OpenContextMenu(w->menu, at[0], at[1], "Limner context", LimnerWalkerMessage);
            // Reads the gadget's flags anew after the menu call and stores them, so that checks
            // and view word agree with the gadget.
            SetFlags(w, LimnerWalkerFlags(w));
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}
