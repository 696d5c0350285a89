// Texture documents: the view with its hot spot marker and info line, view flags, the
// context menu, reconversion, alpha masks, mip level patches and saves.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "gadget/texture.h"
#include "intuition/msgbox.h"
#include "limner/colour.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/texfile.h"
#include "plugins/texelworks/texelworks.h"

namespace {

constexpr uint32_t kViewItem = 0x300;
constexpr uint32_t kInfoItem = 0x10;
constexpr int16_t kInfoHeight = 20;

struct T_VIEW_FLAG {
    uint32_t bits, item, text;
    const char *fallback;
};
const T_VIEW_FLAG kViewFlags[] = {
    {8, 0x607, 0x30, "Show mip levels"}, {1, 0x608, 0x28, "Filter texture"}, {0x10, 0x609, 0x29, "Show alpha blend"},
    {4, 0x60A, 0x26, "Show hot spot"},   {0xE0, 0x60B, 0, "RGB"},           {0x100, 0x60C, 0, "Alpha"},
};

// Gives null for a missing document as well as for one of another kind, so callers can pass the
// result of FindTextureDoc straight in and test once.
T_TEXTURE *TextureOf(T_TEXTURE_DOC *doc)
{
    return doc != nullptr && doc->kind == TEXDOC_TEXTURE ? static_cast<T_TEXTURE *>(doc->resource) : nullptr;
}

// Both ends of the range count: lods 6 down to 0 are 7 levels. A reversed range is taken as one
// level.
uint32_t LevelCount(const T_TEXTURE *t)
{
    return t->largelod >= t->smalllod ? uint32_t(t->largelod - t->smalllod + 1) : 1;
}

// Bytes before level l (0 the largest) and its own.
uint32_t LevelOffset(const T_TEXTURE *t, uint32_t l)
{
    // Each side halves per level but stops at 1, so 64x8 goes on as 32x4, 16x2, 8x1, 4x1. At two
    // bytes a texel, level 2 of a 64x32 texture starts at 4096 + 1024 = 5120.
    uint32_t at = 0;
    for (uint32_t i = 0; i < l; i++) {
        at += GetTextureLevelBytes(t->format, std::max(1u, uint32_t(t->width) >> i), std::max(1u, uint32_t(t->height) >> i));
    }
    return at;
}

uint32_t LevelBytes(const T_TEXTURE *t, uint32_t l)
{
    return GetTextureLevelBytes(t->format, std::max(1u, uint32_t(t->width) >> l), std::max(1u, uint32_t(t->height) >> l));
}

// The cast relies on doc->view being the texture gadget that OpenTextureDocument made.
T_TEXTURE_GADGET *ViewOf(T_TEXTURE_DOC *doc)
{
    return doc != nullptr && doc->view != nullptr ? static_cast<T_TEXTURE_GADGET *>(doc->view->typedata) : nullptr;
}

// Alpha bits of one 16-bit texel from a grey mask byte.
uint16_t WithAlpha(uint16_t texel, uint8_t mask, uint32_t format)
{
    // The mask's top bits become the alpha and the colour bits stay. A mask of 200 sets the single
    // bit of 1555 (200 >> 7 = 1) and gives 12 in 4444 (200 >> 4). Any format other than 1555 is
    // treated as 4444, so callers test with AlphaFormat first.
    if (format == RM_ARGB_1555) {
        return uint16_t((texel & 0x7FFF) | ((mask >> 7) << 15));
    }
    return uint16_t((texel & 0x0FFF) | ((mask >> 4) << 12));
}

// The grey bytes of a raster at w x h; empty when it cannot be made.
std::vector<uint8_t> GreyMask(const T_RASTER *source, uint16_t w, uint16_t h)
{
    T_RASTER grey{};
    InitRaster(&grey);
    T_RASTER src = *source;
    // A return of 0 with the source already in RM_I_8 means grey was not filled, so the source
    // itself is resized into it. Otherwise grey holds the converted copy and is resized in place.
    if (ConvertRaster(&src, &grey, RM_I_8) == 0 && src.mode == RM_I_8) {
        ResizeRaster(&src, &grey, int16_t(w), int16_t(h), 1);
    } else {
        ResizeRaster(&grey, nullptr, int16_t(w), int16_t(h), 1);
    }
    std::vector<uint8_t> out;
    // Size and mode are checked after the fact, so a failed conversion or resize ends as an empty
    // mask, which MaskLevel turns into no change.
    if (grey.data != nullptr && grey.width == w && grey.height == h && grey.mode == RM_I_8) {
        out.assign(grey.data, grey.data + size_t(w) * h);
    }
    FreeRaster(&grey);
    return out;
}

void MaskLevel(T_TEXTURE *t, uint32_t l, const std::vector<uint8_t> &mask)
{
    auto *texels = reinterpret_cast<uint16_t *>(t->data + LevelOffset(t, l));
    // The count is the smaller of mask bytes and 16-bit texels, so neither buffer is overrun when
    // they differ. The caller must have checked that the level lies inside datasize.
    const size_t n = std::min(mask.size(), size_t(LevelBytes(t, l) / 2));
    for (size_t i = 0; i < n; i++) {
        texels[i] = WithAlpha(texels[i], mask[i], t->format);
    }
}

bool AlphaFormat(uint32_t format)
{
    return format == RM_ARGB_1555 || format == RM_ARGB_4444;
}

void NoAlphaBox(t_Window *window)
{
    NewMsgBox(window, "Generate Alpha Mask", "Cannot generate Alpha mask for this texture format", 0, 0xF000, nullptr);
}

void MakeContextMenu(T_TEXTURE_DOC *doc)
{
    T_MENU_HANDLER *menus = FindMenuHandler(doc->tool->main);
    if (menus == nullptr) {
        return;
    }
    InitContextMenu(&doc->contextmenu, "Texture context");
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    init.menu = &doc->contextmenu;
    init.type = MENU_SUBMENU;
    init.itemcode = TWM_CONTEXT;
    auto *list = static_cast<t_List *>(CreateObject(&menus->handler, const_cast<char *>(TexelText(0x2F, "View")), &init));
    if (list == nullptr) {
        return;
    }
    init.parent = list;
    for (const T_VIEW_FLAG &f : kViewFlags) {
        init.type = MENU_ITEM;
        init.itemcode = f.item;
        CreateObject(&menus->handler, const_cast<char *>(f.text != 0 ? TexelText(f.text, f.fallback) : f.fallback), &init);
    }
    // This leaves the shared init with the separator type and code 0, so each item made after it
    // has to set both again.
    const auto separator = [&] {
        init.type = MENU_SEPARATOR;
        init.itemcode = 0;
        CreateObject(&menus->handler, const_cast<char *>(""), &init);
    };
    separator();
    init.type = MENU_ITEM;
    init.itemcode = 0x70B;
    CreateObject(&menus->handler, const_cast<char *>("Search raw..."), &init);
    separator();
    AddConversionMenus(menus, &init, list, TexelText(7, "Texel format"), TexelText(8, "Mip levels"));
    separator();
    init.type = MENU_ITEM;
    init.itemcode = 0x70D;
    CreateObject(&menus->handler, const_cast<char *>("Save as..."), &init);
}

void CheckContextMenu(T_TEXTURE_DOC *doc)
{
    for (const T_VIEW_FLAG &f : kViewFlags) {
        if (t_Menu *item = FindMenuByItemCode(&doc->contextmenu, f.item)) {
            // An entry is ticked only when all its bits are set: with just one of the three colour
            // bits on, the RGB entry (0xE0) stays unticked.
            item->flags = (doc->viewflags & f.bits) == f.bits ? uint16_t(item->flags | MENUF_CHECKED)
                                                              : uint16_t(item->flags & ~MENUF_CHECKED);
        }
    }
    CheckConversionMenus(&doc->contextmenu, doc->format, doc->mipcount);
}

// Fits the view and the info line to the window's user area. The lower limits matter because sizes
// are stored unsigned: a user height of 20 would give 20 - 25 = -5, stored as 65531.
void Layout(t_Window *window, T_TEXTURE_DOC *doc)
{
    if (doc->view != nullptr) {
        doc->view->basewidth = uint16_t(std::max<int16_t>(1, window->user.w));
        doc->view->baseheight = uint16_t(std::max<int16_t>(1, window->user.h - 25));
        doc->view->width = doc->view->basewidth;
        doc->view->height = doc->view->baseheight;
    }
    if (doc->infogadget != nullptr) {
        doc->infogadget->basewidth = doc->infogadget->width = uint16_t(std::max<int16_t>(1, window->user.w - 16));
        doc->infogadget->basey = doc->infogadget->y = int16_t(std::max<int16_t>(0, window->user.h - kInfoHeight));
    }
    RecalcUserSize(window);
}

// Text 0x2C when it asks for exactly the values given, else our own: a table's text never
// steers the formatting.
const char *InfoFormat()
{
    constexpr const char *kOwn = "%s @%d,%d %dx%d %s %d MIP%s";
    const char *text = TexelText(0x2C, kOwn);
    // Collects the character after each percent sign, leaving out doubled ones. A width or flag
    // such as %5d puts '5' in the list and so fails the comparison, as does a wrong order or
    // number of arguments.
    std::string letters;
    for (const char *p = text; *p != 0; p++) {
        if (*p == '%') {
            p++;
            if (*p != '%') {
                letters += *p;
            }
            // A percent sign at the very end leaves p on the NUL; without this break the loop's
            // own step would go past it.
            if (*p == 0) {
                break;
            }
        }
    }
    return letters == "sddddsds" ? text : kOwn;
}

t_Window *ContextWindow = nullptr;   // the document whose context menu is open

uint32_t ContextPick(t_Window *, uint32_t item, uint32_t message, void *data)
{
    // The document may have closed while its menu was open, so the window is checked before the
    // pick is passed on as if it had been sent there.
    return IsWindow(ContextWindow) ? TextureDocMsg(ContextWindow, item, message, data) : 0;
}

}  // namespace

// Turns the four channel bits of the view flags into byte masks with red lowest. All three colour
// bits (0xE0) give 0x00FFFFFF; adding 0x100 gives 0xFFFFFFFF.
uint32_t ChannelMask(uint32_t viewflags)
{
    uint32_t mask = 0;
    mask |= (viewflags & 0x20) != 0 ? 0x000000FFu : 0;
    mask |= (viewflags & 0x40) != 0 ? 0x0000FF00u : 0;
    mask |= (viewflags & 0x80) != 0 ? 0x00FF0000u : 0;
    mask |= (viewflags & 0x100) != 0 ? 0xFF000000u : 0;
    return mask;
}

// Brings the info line, window flags, layout and view gadget into line with the document and its
// texture. It has to follow any change to the hot spot, view flags or texture, since the gadget
// holds its own copies of these.
void RefreshTextureDocument(t_Window *window, T_TEXTURE_DOC *doc)
{
    T_TEXTURE *t = TextureOf(doc);
    if (t == nullptr) {
        return;
    }
    char amount[64];
    const std::string format = t->format < RM_COUNT && format_names[t->format] != nullptr ? format_names[t->format] : "?";
    std::snprintf(doc->infotext, sizeof(doc->infotext), InfoFormat(), MemUnit(t->datasize, amount),
                  int(t->hotx), int(t->hoty), int(t->width), int(t->height), format.c_str(), int(doc->mipcount),
                  doc->mipcount > 1 ? "S" : " ");
    if (doc->infogadget != nullptr) {
        // A button shows its name.
        AllocString(doc->infotext, &doc->infogadget->name);
        // The node's name is pointed at the text again after each write, so it cannot be left on
        // an earlier buffer.
        doc->infogadget->node.name = doc->infogadget->name.text;
    }
    // With mip levels shown FitMipView sets the window's size, so resizing by hand is turned off.
    window->flags = (doc->viewflags & 8) == 0 ? (window->flags | WF_RESIZE) : (window->flags & ~WF_RESIZE);
    Layout(window, doc);
    if (T_TEXTURE_GADGET *view = ViewOf(doc)) {
        view->texture = t;
        view->callback = DrawTextureView;
        view->originx = t->hotx;
        view->originy = t->hoty;
        // Just the three bits driven by the view flags are cleared and rebuilt; the gadget's other
        // flags pass through.
        uint32_t flags = view->flags & ~uint32_t(TEXGF_MIPS | TEXGF_DRAW_FLAG0 | TEXGF_DRAW_FLAG1);
        flags |= (doc->viewflags & 8) != 0 ? uint32_t(TEXGF_MIPS) : 0u;
        flags |= (doc->viewflags & 1) != 0 ? uint32_t(TEXGF_DRAW_FLAG0) : 0u;
        flags |= (doc->viewflags & 0x10) != 0 ? uint32_t(TEXGF_DRAW_FLAG1) : 0u;
        view->flags = flags;
        view->largelod = t->largelod;
        // Only the alpha shown: its level as grey.
        const uint32_t mask = ChannelMask(doc->viewflags);
        // Any visible colour channel gets full alpha, so red alone (0x000000FF) draws with
        // 0xFF0000FF. With no channel on, the colour is 0.
        view->colour = mask == 0xFF000000u ? 0xFF000000u : (mask | (mask == 0 ? 0 : 0xFF000000u));
        view->words[0] = mask;
    }
}

// Sizes the window so the levels fit side by side, and does nothing unless mip levels are shown.
// Each level takes 2^lod + 2 pixels but at least 10: lods 6 to 0 need 66 + 34 + 18 + 4 * 10 = 158,
// plus 10 makes 168.
void FitMipView(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = TextureOf(doc);
    if (t == nullptr || (doc->viewflags & 8) == 0) {
        return;
    }
    int32_t w = 10;
    for (int32_t l = t->smalllod; l <= t->largelod; l++) {
        w += std::max(10, (1 << l) + 2);
    }
    w = std::max(w, 80);
    // SizeWindow takes the outer size, so the frame's share, outer less user area, is added to the
    // size wanted inside.
    const int32_t chrome = window->pos.w - window->user.w;
    const int32_t chromeh = window->pos.h - window->user.h;
    SizeWindow(window, int16_t(w + chrome), int16_t(t->height + 50 + chromeh));
    Layout(window, doc);
}

// Builds the window, its two gadgets and the context menu around an opened texture. On null the
// texture still belongs to the caller, who must remove it, as RestoreTextureDocuments does.
t_Window *OpenTextureDocument(T_TEXTURE_TOOL *tool, T_TEXTURE *texture, const char *name, uint32_t viewflags)
{
    if (texture == nullptr) {
        return nullptr;
    }
    t_Window *window = NewDocumentWindow(tool, TEXDOC_TEXTURE, texture, name, 256, 256 + 25, TextureDocMsg);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return nullptr;
    }
    doc->viewflags = viewflags;
    // Format and count come from the texture as loaded, not from what was asked for, so the menu
    // ticks and ReconvertTexture's early exit go by what is really there.
    doc->format = texture->format;
    doc->mipcount = LevelCount(texture);
    T_TEXTURE_GADGET view{};
    view.texture = texture;
    view.largelod = texture->largelod;
    view.colour = 0xFFFFFFFF;
    view.callback = DrawTextureView;
    char hover[32];
    std::snprintf(hover, sizeof(hover), "%dx%d", int(texture->width), int(texture->height));
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXTURE;
    g.x = 0, g.y = 2;
    g.base_width = 256, g.base_height = 256;
    g.item_code = kViewItem;
    g.action = 0x71;   // the right button too, for the context menu
    g.hover_text = hover;
    g.data = &view;
    CreateObject(&window->gadgets->handler, const_cast<char *>(TexelText(0x2B, "Texture view")), &g);
    doc->view = FindGadgetByItemCode(window, kViewItem);
    if (doc->view != nullptr) {
        doc->view->extraflags |= GADGET_EXTRA_KEEP_KEYS;   // the arrows move the hot spot, not the focus
    }
    g = {};
    g.type = GADGET_TYPE_BUTTON;
    g.x = 0, g.y = int16_t(std::max<int16_t>(0, window->user.h - kInfoHeight));
    g.base_height = kInfoHeight;
    g.base_width = uint16_t(std::max<int16_t>(16, window->user.w - 16));
    g.item_code = kInfoItem;
    g.flags = GADGET_FLAGS_NO_BORDER;
    CreateObject(&window->gadgets->handler, const_cast<char *>("Info"), &g);
    doc->infogadget = FindGadgetByItemCode(window, kInfoItem);
    if (window->gadgets != nullptr) {
        window->gadgets->currentgadget = doc->view;
    }
    AddTexDocCutHandler(window);
    MakeContextMenu(doc);
    FitMipView(window);
    RefreshTextureDocument(window, doc);
    CheckContextMenu(doc);
    ActivateDocument(window);
    return window;
}

// Opens the document's file again under new conversion settings and swaps the result in. Returns
// true when nothing had to change, and false, with the old texture still in place, when the open
// fails.
bool ReconvertTexture(t_Window *window, uint32_t format, uint32_t count)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *old = TextureOf(doc);
    if (old == nullptr) {
        return false;
    }
    if (format == doc->format && count == doc->mipcount) {
        return true;
    }
    SetTextureConversionFormat(format);
    SetTextureConversionMipLevel(std::clamp<uint32_t>(count, 1, 9));
    // The old texture is let go only once the new one is there; both share the list.
    const std::string path = doc->hover;
    auto *fresh = reinterpret_cast<T_TEXTURE *>(OpenResource(&doc->tool->texturelist, path.c_str(), TEXTURE_OPEN | RF_DUPLICATE, 0));
    if (fresh == nullptr || fresh == old) {
        // Getting the same texture back means nothing was converted; the extra open is undone and
        // the case is reported as a failure.
        if (fresh == old && fresh != nullptr) {
            RemoveResource(&fresh->resource);
        }
        char text[600];
        std::snprintf(text, sizeof(text), "Could not reconvert %s", doc->title);
        NewMsgBox(window, "Texelworks", text, 0, 0xF001, nullptr);
        return false;
    }
    // The hot spot may have been moved since the load, so the user's value is carried over in
    // place of the one read from the file.
    const int16_t hx = old->hotx, hy = old->hoty;
    // The cuts made since the file was read go with the texture (fractions of its size).
    if (old->cuts != nullptr) {
        // The table read from the file is emptied first; otherwise cuts present in both would
        // appear twice.
        if (fresh->cuts != nullptr) {
            EmptyTable(fresh->cuts);
            AddTable(fresh->cuts, sizeof(T_TEX_CUT), 2);
        }
        for (uint32_t i = 0; i < old->cuts->used; ++i) {
            AddCutPosToTexture(fresh, reinterpret_cast<const T_TEX_CUT *>(old->cuts->data) + i);
        }
    }
    // The selection is dropped while the old texture and its cuts still exist, before
    // RemoveResource lets them go.
    DropCutSelection(window);
    RemoveResource(&old->resource);
    fresh->hotx = hx, fresh->hoty = hy;
    doc->resource = fresh;
    doc->format = fresh->format;
    doc->mipcount = LevelCount(fresh);
    // The view gadget still points at the old texture until this call gives it the new one.
    RefreshTextureDocument(window, doc);
    FitMipView(window);
    CheckContextMenu(doc);
    return true;
}

// Makes texels that are not zero opaque, or at least half so in 4444, and leaves zero texels as
// they are. It works on the texels in memory and covers all levels at once.
void GenerateTextureAlpha(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = TextureOf(doc);
    if (t == nullptr) {
        return;
    }
    if (!AlphaFormat(t->format) || t->data == nullptr) {
        NoAlphaBox(window);
        return;
    }
    // Limited to the bytes really held, in case the level sizes add up to more than the data.
    const uint32_t total = std::min(t->datasize, LevelOffset(t, LevelCount(t)));
    auto *texels = reinterpret_cast<uint16_t *>(t->data);
    for (uint32_t i = 0; i < total / 2; i++) {
        if (texels[i] != 0) {
            texels[i] |= 0x8000;   // bit 15: the alpha bit of 1555, the top alpha bit of 4444
        }
    }
    DownloadTexture(t);
    window->state |= WS_MODIFIED;
}

// Writes a grey bitmap into the alpha bits of each level. The colour bits stay, and a texture in a
// format without alpha is refused with a message box.
void ApplyAlphaMask(t_Window *window, T_BITMAP *mask)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = TextureOf(doc);
    if (t == nullptr || mask == nullptr || mask->raster.data == nullptr || t->data == nullptr) {
        return;
    }
    if (!AlphaFormat(t->format)) {
        NoAlphaBox(window);
        return;
    }
    // Every level takes the mask resized to its own size.
    for (uint32_t l = 0; l < LevelCount(t); l++) {
        const uint16_t w = uint16_t(std::max(1u, uint32_t(t->width) >> l));
        const uint16_t h = uint16_t(std::max(1u, uint32_t(t->height) >> l));
        // Levels lie one after another, largest first, so once one runs past the data the later
        // ones would too.
        if (LevelOffset(t, l) + LevelBytes(t, l) > t->datasize) {
            break;
        }
        MaskLevel(t, l, GreyMask(&mask->raster, w, h));
    }
    // The edits so far are in memory only; this sends them on once, after the last level.
    DownloadTexture(t);
    window->state |= WS_MODIFIED;
}

namespace {

// Indices made against one P_8 palette, turned to the nearest colours of another (device
// order, red in byte 0): the entries a quantiser wrote have alpha 255, the rest are unused.
void RemapToPalette(uint8_t *indices, uint32_t count, const uint8_t *from, const uint8_t *to)
{
    if (from == nullptr || to == nullptr) {
        std::memset(indices, 0, count);
        return;
    }
    // The nearest entry is worked out once for each of the 256 possible indices, so the pixel loop
    // is a plain lookup however large the level is.
    uint8_t map[256];
    for (uint32_t i = 0; i < 256; i++) {
        const uint8_t *c = from + 4 * i;
        uint32_t best = 0, bestdistance = UINT32_MAX;
        for (uint32_t j = 0; j < 256; j++) {
            const uint8_t *d = to + 4 * j;
            // Unused entries are passed over, or an index could land on a colour the target
            // palette does not really have. If no entry is in use, the map is all 0.
            if (d[3] != 255) {
                continue;
            }
            const int dr = c[0] - d[0], dg = c[1] - d[1], db = c[2] - d[2];
            const uint32_t distance = uint32_t(dr * dr + dg * dg + db * db);
            // The strict comparison keeps the lowest index when two entries are equally near.
            if (distance < bestdistance) {
                best = j, bestdistance = distance;
            }
        }
        map[i] = uint8_t(best);
    }
    for (uint32_t i = 0; i < count; i++) {
        indices[i] = map[indices[i]];
    }
}

}  // namespace

// Replaces one level with a dropped file. With all three colour channels shown the file supplies
// texels; otherwise it is read as a bitmap and supplies alpha. The file must match the level's
// size exactly, as nothing is scaled.
void PatchMipLevel(t_Window *window, const char *file, int32_t x, int32_t)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = TextureOf(doc);
    if (t == nullptr || file == nullptr || t->data == nullptr) {
        return;
    }
    x -= doc->view != nullptr ? doc->view->screen.x : 0;
    if (x < 0) {
        return;
    }
    uint32_t level = 0, w = t->width, h = t->height;
    const uint32_t levels = LevelCount(t);
    // Steps through the levels by width to find the one under x. For a 64-wide texture x = 100
    // leaves 36 after level 0 and 4 after level 1, which falls in level 2, 16 wide. An x past the
    // last level stays with the last.
    while (level + 1 < levels && x >= int32_t(w)) {
        x -= int32_t(w);
        w = std::max(1u, w / 2), h = std::max(1u, h / 2);
        level++;
    }
    const uint32_t offset = LevelOffset(t, level), size = LevelBytes(t, level);
    if (offset + size > t->datasize) {
        return;
    }
    if ((doc->viewflags & 0xE0) == 0xE0) {
        // The dropped file as one level in the document's texel format.
        SetTextureConversionFormat(t->format);
        SetTextureConversionMipLevel(1);
        auto *patch = reinterpret_cast<T_TEXTURE *>(OpenResource(&doc->tool->texturelist, file, TEXTURE_OPEN | RF_DUPLICATE, 0));
        // The open may give another format or size than asked for, so size, byte count and data
        // are all checked before the copy.
        if (patch != nullptr && patch != t && patch->width == w && patch->height == h && patch->datasize >= size &&
            patch->data != nullptr) {
            std::memcpy(t->data + offset, patch->data, size);
            // The copied indices refer to the patch's own palette and must be turned to the
            // document's. A patch that is not P_8 passes null, which fills the level with index 0.
            if (t->format == RM_P_8) {
                // Only a P_8 patch has a 256-entry palette to read; another's indices mean nothing.
                RemapToPalette(t->data + offset, size, patch->format == RM_P_8 ? patch->palette : nullptr, t->palette);
            }
            window->state |= WS_MODIFIED;
        } else {
            myprintf(0, "PatchMipmapWithTexture: Texture %s not the same size as mipmap %d", file, int(level));
        }
        // The patch was needed for the copy alone and is let go whether or not it fitted.
        if (patch != nullptr) {
            RemoveResource(&patch->resource);
        }
    } else {
        auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, file, TEXTURE_BITMAP_OPEN, 0));
        if (b != nullptr && b->raster.width == w && b->raster.height == h && AlphaFormat(t->format)) {
            MaskLevel(t, level, GreyMask(&b->raster, uint16_t(w), uint16_t(h)));
            window->state |= WS_MODIFIED;
        }
        if (b != nullptr) {
            RemoveResource(&b->resource);
        }
    }
    DownloadTexture(t);
}

// Saves each level as a file of its own by making the live texture describe that level for the
// length of one save. Returns true only if no save failed.
bool SaveMipLevels(t_Window *window, const char *path)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = TextureOf(doc);
    if (t == nullptr || path == nullptr || t->data == nullptr) {
        return false;
    }
    // The extension's case as given, so "*.tex" finds the files.
    std::string base = path, ext;
    const size_t dot = base.find_last_of('.');
    const size_t slash = base.find_last_of("\\/");
    // A dot counts as an extension only after the last separator, so the dot in "maps.old\stone"
    // stays part of the folder name.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        ext = base.substr(dot + 1);
        base.resize(dot);
    }
    // The loop changes the live texture, so sizes, offsets and the level count must be taken from
    // this copy.
    const T_TEXTURE keep = *t;
    bool ok = true;
    for (uint32_t i = 0; i < LevelCount(&keep); i++) {
        // Files are numbered by lod, not by position: with a largest lod of 6 the first is
        // "stone_6.tex" and the next "stone_5.tex".
        const int32_t lod = keep.largelod - int32_t(i);
        const uint32_t offset = LevelOffset(&keep, i), size = LevelBytes(&keep, i);
        if (offset + size > keep.datasize) {
            break;
        }
        t->data = keep.data + offset;
        t->datasize = size;
        t->width = uint16_t(std::max(1u, uint32_t(keep.width) >> i));
        t->height = uint16_t(std::max(1u, uint32_t(keep.height) >> i));
        t->largelod = t->smalllod = lod;
        t->mipcount = 1;
        char name[1200];
        std::snprintf(name, sizeof(name), "%s_%d.%s", base.c_str(), int(lod), ext.c_str());
        // The save stands before ok in the expression, so later levels are still written after one
        // has failed.
        ok = SaveResourceAsSafe(&t->resource, name) != 0 && ok;
        // The save may change the resource part, so its state is carried across while the other
        // fields go back to the whole texture's.
        const T_RESOURCE resource = t->resource;
        *t = keep;
        t->resource = resource;
    }
    return ok;
}

// Takes a point relative to the view and scales it to texels: x = 100 in a view 256 wide over a
// 64-wide texture gives 100 * 64 / 256 = 25. Points outside the view are first brought to its
// edge.
void SetHotSpotAt(t_Window *window, int32_t mx, int32_t my)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = TextureOf(doc);
    if (t == nullptr || doc->view == nullptr || doc->view->width == 0 || doc->view->height == 0) {
        return;
    }
    mx = std::clamp<int32_t>(mx, 0, doc->view->width);
    my = std::clamp<int32_t>(my, 0, doc->view->height);
    t->hotx = int16_t(mx * t->width / doc->view->width);
    t->hoty = int16_t(my * t->height / doc->view->height);
    window->state |= WS_MODIFIED;
    RefreshTextureDocument(window, doc);
}

// The view gadget's draw callback. The cuts come first so that the hot spot marker lies over them.
void DrawTextureView(t_Window *window, t_gadget *gadget)
{
    if (T_TEXDOC_CUTS *cuts = FindTexDocCuts(window)) {
        DrawTexDocCuts(&cuts->handler);
    }
    const T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc != nullptr && (doc->viewflags & 4) != 0) {
        DrawHotSpotMarker(window, gadget);
    }
}

void DrawHotSpotMarker(t_Window *window, t_gadget *gadget)
{
    const auto *view = gadget != nullptr ? static_cast<const T_TEXTURE_GADGET *>(gadget->typedata) : nullptr;
    const T_TEXTURE *t = view != nullptr ? view->texture : nullptr;
    if (view != nullptr && view->bank != nullptr && view->mode == TEXTURE_MODE_FRAME) {
        // A bank view in frame mode shows one texture of the bank, so the hot spot is taken from
        // that one and not from view->texture.
        t = SetBankActiveTexture(view->bank, uint32_t(view->words[1]));
    }
    if (t == nullptr || t->width == 0 || t->height == 0) {
        return;
    }
    const float sx = float(gadget->screen.w) / float(t->width);
    const float sy = float(gadget->screen.h) / float(t->height);
    // The half texel puts the marker at the texel's middle: hot spot 10 of a 64-wide texture drawn
    // 256 wide lands at 10.5 * 4 = 42 from the view's left edge.
    const auto x = int16_t((float(t->hotx) + 0.5f) * sx + float(gadget->screen.x));
    const auto y = int16_t((float(t->hoty) + 0.5f) * sy + float(gadget->screen.y));
    // A 16-bit screen gives its colour as a 565 word.
    uint32_t under = ReadPixel(x, y);
    if (_LimnerBase.display != nullptr && _LimnerBase.display->screenmode == RM_RGB_565) {
        under = u16ToRGB(uint16_t(under));
    }
    // The marker's colour is chosen against the pixel beneath it, so the pixel has to be read
    // before anything is drawn there.
    const uint32_t colour = ContrastColourI(0xFFFFFF, under & 0xFFFFFF) | 0xFF000000u;
    SetTextureConstantColour(colour);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc != nullptr && doc->tool != nullptr && doc->tool->pointers != nullptr &&
        GetBankTextureCount(doc->tool->pointers) > 8) {
        DrawImage(doc->tool->pointers, 8, x, y);
    }
    DrawLine(int16_t(x - 3), y, int16_t(x + 3), y, colour);
    DrawLine(x, int16_t(y - 3), x, int16_t(y + 3), colour);
    // The constant colour is shared drawing state, so it is put back to white or later drawing
    // would take the marker's tint.
    SetTextureConstantColour(0xFFFFFFFF);
}

// Handles menu picks, keys, mouse, resizing and dropped files for a texture document. Context menu
// picks arrive here too, through ContextPick. The result is 1 for a message dealt with, 0 for one
// left alone, or the answer of the function it was passed to.
uint32_t TextureDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_TEXTURE *t = TextureOf(doc);
    if (t == nullptr) {
        return 0;
    }
    if (message == APP_MENU_MESSAGE) {
        // The item's distance from TWC_FORMAT is the format number itself, 0 to 17, and the
        // current level count is kept.
        if (item >= TWC_FORMAT && item <= TWC_FORMAT + 0x11) {
            ReconvertTexture(window, item - TWC_FORMAT, doc->mipcount);
            return 1;
        }
        // The distance from TWC_MIPS is the count asked for, 0 to 15, which ReconvertTexture
        // limits to 1 to 9.
        if (item >= TWC_MIPS && item <= TWC_MIPS + 0x0F) {
            ReconvertTexture(window, doc->format, item - TWC_MIPS);
            return 1;
        }
        for (const T_VIEW_FLAG &f : kViewFlags) {
            if (item == f.item) {
                const bool wasmips = (doc->viewflags & 8) != 0;
                // An entry's bits are switched as a group: with only red on (0x20) RGB first sets
                // all of 0xE0, and the next pick clears all three.
                doc->viewflags = (doc->viewflags & f.bits) == f.bits ? doc->viewflags & ~f.bits : doc->viewflags | f.bits;
                // Turning mip levels on lets FitMipView set the window's size, so maximised
                // children are dealt with first.
                if (!wasmips && (doc->viewflags & 8) != 0) {
                    for (t_Node *n = doc->tool->main->children.head; n->succ != nullptr; n = n->succ) {
                        auto *child = reinterpret_cast<t_Window *>(n);
                        if ((child->state & WS_MAXIMISED) != 0) {
                            MaxiFFWindow(child, 0);
                        }
                    }
                }
                RefreshTextureDocument(window, doc);
                FitMipView(window);
                CheckContextMenu(doc);
                return 1;
            }
        }
        if (item == 0x70B) {
            doc->rightclicked = nullptr;
            // The file selector is the way in when no search window could be opened.
            if (OpenRawSearchWindow(window) == nullptr) {
                OpenToolBitmapSelector(doc->tool, "Load raw...", SEL_RAW, doc->tool->config.textures.text, "Load", "*.*");
            }
            return 1;
        }
        if (item == 0x70D) {
            OpenTextureSelector(doc->tool->main, "Save mipmap as", "Save", "Cancel", doc->tool->config.textures.text, "",
                                SEL_MIP_SAVE, doc->tool, 0);
            return 1;
        }
        return 0;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        ActivateDocument(window);
        return 0;
    case ACT_KEY: {
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        if (key == nullptr) {
            return 0;
        }
        // The arrows move the hot spot only while the view is the current gadget; other keys, and
        // arrows elsewhere, go on to the application's commands.
        if (window->gadgets != nullptr && window->gadgets->currentgadget == doc->view && doc->view != nullptr) {
            const int dx = key->code == KEYCODE_LEFT ? -1 : key->code == KEYCODE_RIGHT ? 1 : 0;
            const int dy = key->code == KEYCODE_UP ? -1 : key->code == KEYCODE_DOWN ? 1 : 0;
            if (dx != 0 || dy != 0) {
                t->hotx = int16_t(t->hotx + dx);
                t->hoty = int16_t(t->hoty + dy);
                window->state |= WS_MODIFIED;
                RefreshTextureDocument(window, doc);
                return 1;
            }
        }
        return ExecuteAppCommand(doc->tool->app, nullptr, const_cast<T_KEY_MSG *>(key));
    }
    case ACT_RMOUSE_UP:
        if (item == kViewItem) {
            doc->rightclicked = doc->view;
            // Must be set before the menu opens, as ContextPick has no other way to tell which
            // document the pick is for.
            ContextWindow = window;
            CheckContextMenu(doc);
            const T_WINDOW_MANAGER *m = CurrentWindowManager();
            (void)m;
            OpenContextMenu(&doc->contextmenu, window->mousex, window->mousey, nullptr, ContextPick);
            return 1;
        }
        return 0;
    case ACT_LMOUSE_DBL:
        if (item == kViewItem && doc->view != nullptr) {
            // The mouse position is relative to the window's coordinates, and SetHotSpotAt wants
            // it from the view's corner.
            SetHotSpotAt(window, window->mousex - doc->view->screen.x, window->mousey - doc->view->screen.y);
            return 1;
        }
        return 0;
    case ACT_WINDOW_RESIZE:
        // Each side is raised to 60 on its own, so a 40x200 window becomes 60x200 and keeps its
        // height.
        if (window->pos.w < 60 || window->pos.h < 60) {
            SizeWindow(window, std::max<int16_t>(60, window->pos.w), std::max<int16_t>(60, window->pos.h));
        }
        Layout(window, doc);
        return 0;
    case ACT_MENU_OPEN:
        CheckContextMenu(doc);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == 2 && data != nullptr) {
            const auto *file = static_cast<const char *const *>(data);
            // The dropped object is a pair of strings, folder and file name, and both are needed
            // to make the path.
            if (file[0] != nullptr && file[1] != nullptr) {
                const std::string path = MakeFilename(file[0], file[1]);
                PatchMipLevel(window, path.c_str(), window->mousex, window->mousey);
            }
            return 1;
        }
        return 0;
    case ACT_TERMINATE:
        return AskCloseDocument(window);
    default:
        return 0;
    }
}
