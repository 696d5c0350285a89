// The raw search: a picture looked for inside a file's bytes held by a texture document, by
// offset, width, modulo, bytes per pixel, palette offset and colour swizzle. Every byte read
// is checked against the data's size; texels whose source lies outside it are black.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "gadget/scrollbar.h"
#include "limner/colour.h"
#include "limner/devres.h"
#include "plugins/texelworks/texelworks.h"

namespace {

// Reads a file into a texture document, then decodes its bytes as a picture using the document's
// search settings. The search window's gadgets change those settings, and RawSearchMsg clamps them
// and calls RedrawRawSearch. That decodes into a temporary 565 buffer and writes the result over
// the texture's own pixels before sending it to the device. LoadRawData must have succeeded before
// the search window can open.
constexpr uint32_t kMaxRaw = 64u << 20;    // bytes of the largest raw file read

// Packs 8-bit channels by dropping low bits, so inputs must not exceed 255: (255, 128, 8) gives
// 31, 32 and 1, which is 0xFC01.
uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

// Rearranges the fields of a 16-bit texel into 5-6-5 order. Case 1 swaps the upper two fields,
// halving the six-bit one and doubling the five-bit one to fit: 0xF800 becomes 0x07C0. Cases 2 and
// 3 read the low six bits as the middle field: 0x003F becomes 0x07E0 in both. Other values leave
// the texel unchanged.
uint16_t ConvertSwizzled565(uint16_t v, uint16_t swizzle)
{
    const uint32_t a = v >> 11, m = (v >> 5) & 0x3F, b = v & 0x1F;
    uint32_t top = a, middle = m, bottom = b;
    switch (swizzle) {
    case 1:   // bits 5-10 to the top field, bits 11-15 to the middle
        top = m >> 1, middle = a << 1, bottom = b;
        break;
    case 2:   // top = bits 6-10, middle = bits 0-5, bottom = bits 11-15
        top = (v >> 6) & 0x1F, middle = v & 0x3F, bottom = a;
        break;
    case 3:   // top = bits 11-15, middle = bits 0-5, bottom = bits 6-10
        top = a, middle = v & 0x3F, bottom = (v >> 6) & 0x1F;
        break;
    default:
        break;
    }
    return uint16_t((top << 11) | (middle << 5) | bottom);
}

// Replaces the document's raw data with a file's bytes. The new block is read completely before
// the old one is released, so a failed load leaves the previous data and settings in place.
bool LoadRawData(T_TEXTURE_DOC *doc, const char *path)
{
    if (doc == nullptr || path == nullptr) {
        return false;
    }
    std::string host = path;
    // Paths in the program use backslashes; the host's file stream is given forward slashes.
    for (char &c : host) {
        c = c == '\\' ? '/' : c;
    }
    std::ifstream in(host, std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so its position is the file's size. Empty files are
    // refused along with unreadable ones, and the upper limit keeps the later casts to 32 bits
    // exact.
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size <= 0 || size > std::streamoff(kMaxRaw)) {
        myprintf(0, "Texelworks: %s cannot be read as raw data", path);
        return false;
    }
    auto *data = static_cast<uint8_t *>(AllocMem(uint32_t(size)));
    in.seekg(0);
    if (data == nullptr || !in.read(reinterpret_cast<char *>(data), size)) {
        FreeMem(data, uint32_t(size));
        return false;
    }
    FreeMem(doc->rawdata, doc->rawsize);
    doc->rawdata = data;
    doc->rawsize = uint32_t(size);
    doc->rawpresent = true;
    // Positions found in the old file mean nothing in the new one, so they restart; swizzle, width
    // and height are kept.
    doc->offset = 0;
    doc->paletteoffset = 0;
    doc->modulo = 0;
    doc->bytesperpixel = 2;
    return true;
}

// Decodes width x height texels from the search offset into out, which must hold columns * rows
// entries. What does not fit in out is cut off at the right and bottom.
void SearchRawTexels(const T_RAW_SEARCH &search, const uint8_t *raw, uint64_t size, uint32_t width, uint32_t height,
                     uint16_t *out, uint32_t columns, uint32_t rows)
{
    std::fill(out, out + uint64_t(columns) * rows, uint16_t(0));
    const uint32_t bpp = std::clamp<uint32_t>(search.bytesperpixel, 1, 4);
    uint64_t at = std::min<uint64_t>(search.offset, size);
    // The palette's first entry, from the data's start.
    const int64_t palette = int64_t(search.paletteoffset) + int64_t(at) - 1024;
    for (uint32_t y = 0; y < std::min(height, rows); y++) {
        // The position advances in the loop header, so skipped texels still consume their bytes.
        // With width 300, 2 bytes per pixel and modulo 8, each row starts 608 bytes after the
        // last, even if only 256 columns are kept.
        for (uint32_t x = 0; x < width; x++, at += bpp) {
            if (x >= columns || at + bpp > size) {
                continue;
            }
            const uint8_t *p = raw + at;
            uint16_t texel = 0;
            if (bpp == 1) {
                const int64_t e = palette + int64_t(p[0]) * 4;
                // Just three bytes of an entry are read, in the order blue, green, red, so the
                // fourth may lie beyond the data.
                if (e >= 0 && uint64_t(e) + 3 <= size) {
                    texel = Rgb565(raw[e + 2], raw[e + 1], raw[e]);
                }
            } else if (bpp == 2) {
                // The low byte comes first: bytes 0x34 0x12 form 0x1234. The swizzle applies to
                // this size alone.
                texel = ConvertSwizzled565(uint16_t(p[0] | p[1] << 8), search.swizzle);
            } else {
                // Three and four bytes share this path; a fourth byte is stepped over but not
                // used.
                texel = Rgb565(p[2], p[1], p[0]);
            }
            out[uint64_t(y) * columns + x] = texel;
        }
        at += search.modulo;
    }
}

void RedrawRawSearch(T_TEXTURE_DOC *doc)
{
    auto *t = doc != nullptr && doc->kind == TEXDOC_TEXTURE ? static_cast<T_TEXTURE *>(doc->resource) : nullptr;
    // An out-of-range format yields 0 here, and the test of bpp below then stops before
    // PixelWriters is indexed with it.
    const uint16_t bpp = t != nullptr && t->format < RM_COUNT ? GetBytesPerPixel(uint16_t(t->format)) : 0;
    if (t == nullptr || t->data == nullptr || doc->rawdata == nullptr || bpp == 0 || PixelWriters[t->format] == nullptr ||
        uint64_t(t->width) * t->height * bpp > t->datasize) {
        return;
    }
    // The texture keeps its size and format (its device texture is made for them): the
    // picture found shows in its largest level from the top-left.
    const T_RAW_SEARCH search{doc->offset, doc->paletteoffset, doc->modulo, doc->bytesperpixel, doc->swizzle};
    std::vector<uint16_t> texels(size_t(t->width) * t->height);
    SearchRawTexels(search, doc->rawdata, doc->rawsize, doc->rawwidth, doc->rawheight, texels.data(), t->width,
                    t->height);
    for (size_t i = 0; i < texels.size(); i++) {
        // Texels pass through 565 whatever the texture's format, so deeper formats gain no extra
        // precision.
        WriteRasterPixel(uint16_t(t->format), t->data + i * bpp, u16ToRGB(texels[i]));
    }
    DownloadTexture(t);
}

namespace {

// The search window is a child of the document's window, so the document is found through the
// parent.
T_TEXTURE_DOC *RawDocOf(t_Window *window)
{
    return IsWindow(window) ? FindTextureDoc(window->parent) : nullptr;
}

}  // namespace

uint32_t RawSearchMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_TEXTURE_DOC *doc = RawDocOf(window);
    // Handled before the document is looked at, so the window can close even when none is found.
    if (message == ACT_TERMINATE) {
        RemoveWindow(window);
        return 1;
    }
    if (doc == nullptr) {
        return 0;
    }
    const auto *g = static_cast<const t_gadget *>(data);
    // Text boxes deliver their value as text and scroll bars as a position. Both are worked out up
    // front, and the item code decides which one counts; text that is not a number gives 0, which
    // the clamps below raise to 1.
    const int32_t number = g != nullptr && g->text.text != nullptr ? std::atoi(g->text.text) : 0;
    const auto *bar = g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<const T_SCROLLBAR *>(g->typedata)
                                                                      : nullptr;
    const int32_t value = bar != nullptr ? bar->position : 0;
    switch (item) {
    case 1:
        // Clamped to the data.
        doc->offset = uint32_t(std::clamp<int64_t>(value, 0, doc->rawsize));
        break;
    case 4:
        // The palette may lie on either side of its default place, up to half the data away: 1000
        // bytes allow -500 to 500.
        doc->paletteoffset = int32_t(std::clamp<int64_t>(value, -int64_t(doc->rawsize / 2), int64_t(doc->rawsize / 2)));
        break;
    case 7:
        doc->modulo = uint16_t(std::clamp<int32_t>(value, 0, 2048));
        break;
    case 8:
        doc->swizzle = uint16_t(std::clamp<int32_t>(value, 0, 8));
        break;
    case 9:
        if (message == ACT_LMOUSE_UP) {
            OpenToolBitmapSelector(doc->tool, "Load raw...", SEL_RAW, doc->tool->config.textures.text, "Load", "*.*");
        }
        // Leaves without a redraw, as opening the selector changes no setting.
        return 1;
    case 2:
    case 3:
        // Typed sides are bounded.
        (item == 2 ? doc->rawwidth : doc->rawheight) = uint16_t(std::clamp<int32_t>(number, 1, RAW_MAX_SIDE));
        break;
    case 5:
        doc->bytesperpixel = uint16_t(std::clamp<int32_t>(number, 1, 4));
        break;
    default:
        break;
    }
    RedrawRawSearch(doc);
    return 0;
}

// Builds the search window over a document that already holds raw data, and returns nullptr
// otherwise or when the window cannot be made. Opening it already overwrites the texture's pixels,
// through the redraw at the end.
t_Window *OpenRawSearchWindow(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr || !doc->rawpresent || doc->rawdata == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = 213, init.y = 154, init.w = 393, init.h = 183;
    init.flags = WF_CLOSE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD;
    init.idcmp = IDCMP_TERMINATE;
    init.message = RawSearchMsg;
    // RawSearchMsg depends on this parent to reach the document.
    init.parent = window;
    auto *w = static_cast<t_Window *>(
        CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Search raw file for images"), &init));
    if (w == nullptr || NewGadgetHandler(w) == nullptr) {
        if (w != nullptr) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    doc->bytesperpixel = 2;
    // Kept equal to the "256" texts the width and height boxes start with below.
    doc->rawwidth = doc->rawheight = 256;
    const struct {
        uint32_t item;
        int16_t x, y;
        uint16_t w, h;
        int32_t min, max;
        const char *name;
    } bars[] = {
        {1, 363, 5, 16, 155, 0, int32_t(std::min<uint32_t>(doc->rawsize, 0x7FFFFFFF)), "Bitmap offset"},
        {4, 331, 5, 16, 155, -int32_t(std::min<uint32_t>(doc->rawsize / 2, 0x3FFFFFFF)),
         int32_t(std::min<uint32_t>(doc->rawsize / 2, 0x3FFFFFFF)), "Palette offset"},
        {7, 4, 4, 200, 16, 0, 2048, "Modulo"},
        {8, 4, 24, 200, 16, 0, 8, "Colour Swizzle"},
    };
    for (const auto &b : bars) {
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_SCROLLBAR;
        g.x = b.x, g.y = b.y;
        g.base_width = b.w, g.base_height = b.h;
        g.min = b.min, g.max = b.max, g.step = 1;
        g.item_code = b.item;
        g.hover_text = b.name;
        CreateObject(&w->gadgets->handler, const_cast<char *>("My ScrollBar"), &g);
    }
    T_GADGETOBJECTINIT load{};
    load.type = GADGET_TYPE_BUTTON;
    load.x = 4, load.y = 148;
    load.base_width = 90;
    load.item_code = 9;
    CreateObject(&w->gadgets->handler, const_cast<char *>("Load raw..."), &load);
    const char *labels[4] = {"Width", "Height", "Nb Cols", "Step"};
    const char *initial[4] = {"256", "256", "1", "256"};
    const uint32_t items[4] = {2, 3, 5, 6};
    for (int i = 0; i < 4; i++) {
        // The boxes are given buffers inside the document, which outlive this function, unlike a
        // local array.
        std::snprintf(doc->rawtexts[i], RAW_TEXT_SIZE, "%s", initial[i]);
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_STRING;
        g.x = 220, g.y = int16_t(48 + i * 24);
        g.base_width = 64;
        g.item_code = items[i];
        g.text = doc->rawtexts[i];
        g.hover_text = labels[i];
        CreateObject(&w->gadgets->handler, const_cast<char *>("My String"), &g);
    }
    RedrawRawSearch(doc);
    return w;
}
