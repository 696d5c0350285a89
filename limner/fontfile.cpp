// Font files (".fnt": "BMF", a version byte, then blocks of type, size and body) and the
// font resource type. Every block is checked against the bytes that remain before it is
// read, so a damaged or cut file is refused and never read past its end.
#include "limner/font.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "exec/byteorder.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/display.h"
#include "limner/raster.h"

namespace {

// Loads font files into T_FONT records and runs the resource type that owns them. LoadFont checks
// the header and walks the blocks, ReadFontBlock passes each to its reader, and the readers fill
// the glyph pages, the kerning list and the texture. The glyph image block must come before the
// characters, which pagesread enforces. FontCommand is the handler's entry for opening, closing,
// locking and shutdown, and FreeFont also clears pointers to the font held by the console and the
// text queue. InitFontSystem sets up _FontBase and registers the handler.
constexpr uint32_t FONT_IDENTIFIER = 0x00464E54;
constexpr uint16_t GLYPH_TEXTURE_FLAGS = 0x01CC;   // lock on add, share, owned name, 0x8, 0x4
// The fields read end at byte 16; the last two bytes of each record are stepped over.
constexpr uint32_t CHAR_RECORD = 18;
constexpr uint32_t KERNING_RECORD = 6;

// Set by a pages block of the file being read: chars need the glyph image's size.
thread_local bool pagesread = false;
// Char records of the file being read dropped for a rectangle outside the glyph image.
thread_local uint32_t droppedglyphs = 0;

int16_t I16(const unsigned char *p) { return int16_t(Le16(p)); }

// Changes only ASCII letters, whatever the locale, so the file's signature is accepted in either
// case.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Fails only on a name without its terminating NUL. A missing display or image still gives a font
// that can be measured, since DrawGlyph returns the advance when there is no texture.
bool ReadPages(const unsigned char *body, uint32_t length, T_FONT *font)
{
    const void *end = std::memchr(body, 0, length);
    if (end == nullptr) {
        myprintf(0, "ReadFontBlock: Unterminated glyph image name");
        return false;
    }
    // Set even if no image gets opened, because the character block needs only to know that the
    // image's turn has passed.
    pagesread = true;
    const char *name = reinterpret_cast<const char *>(body);
    // A font has one texture, so later names are ignored once an image is open.
    if (font->texture != nullptr || name[0] == 0) {
        return true;
    }
    SetTextureConversionFormat(RM_A_8);
    SetTextureConversionMipLevel(1);
    if (_LimnerBase.display == nullptr) {
        myprintf(1, "ReadFontBlock: No display for the glyph image %s", name);
        return true;
    }
    char folder[512];
    std::strncpy(folder, MakeResourcePath("Fonts"), sizeof(folder) - 1);
    // strncpy writes no terminator when the source fills the room it is given.
    folder[sizeof(folder) - 1] = 0;
    const char *path = MakeFilename(folder, name);
    font->texture = reinterpret_cast<T_TEXTURE *>(OpenResource(&_LimnerBase.display->textures, path, GLYPH_TEXTURE_FLAGS, 0));
    if (font->texture == nullptr) {
        myprintf(1, "ReadFontBlock: Could not open the glyph image %s", path);
    }
    return true;
}

bool ReadChars(const unsigned char *body, uint32_t length, T_FONT *font)
{
    if (!pagesread) {
        myprintf(0, "ReadFontBlock: Characters before the glyph image");
        return false;
    }
    const T_TEXTURE *t = font->texture;
    // Without an image the reciprocals are 0 and so are the rectangles; offsets and advances are
    // still stored, so measuring works.
    const float rw = t != nullptr && t->width ? 1.0f / float(t->width) : 0.0f;
    const float rh = t != nullptr && t->height ? 1.0f / float(t->height) : 0.0f;
    // Only whole records are read: a body of 40 bytes gives two and leaves 4 bytes unread.
    for (uint32_t i = 0; i + CHAR_RECORD <= length; i += CHAR_RECORD) {
        const unsigned char *r = body + i;
        const uint16_t code = Le16(r);
        // A damaged record would draw texels of other glyphs or outside the image.
        if (t != nullptr && (uint32_t(Le16(r + 2)) + Le16(r + 6) > t->width ||
                             uint32_t(Le16(r + 4)) + Le16(r + 8) > t->height)) {
            // On an image 256 pixels wide, x 250 with width 10 ends at 260 and is dropped. The
            // slot stays undefined unless another record fills it, so GetGlyph falls back to the
            // question mark.
            droppedglyphs++;
            continue;
        }
        // A reference, so a new page is stored in the font at once and FreeFont can release it
        // even if a later record fails.
        T_GLYPH *&page = font->pages[code >> 8];
        if (page == nullptr) {
            // Relies on the memory being zeroed: slots that no record fills must read as not
            // present and without kerning.
            page = static_cast<T_GLYPH *>(AllocMemC(256 * sizeof(T_GLYPH)));
            if (page == nullptr) {
                myprintf(0, "ReadFontBlock: Could not allocate a glyph page");
                return false;
            }
        }
        // A repeated code overwrites the earlier rectangle and advance but leaves the slot's
        // kerning pointer alone.
        T_GLYPH &g = page[code & 0xFF];
        g.u = float(Le16(r + 2)) * rw;
        g.v = float(Le16(r + 4)) * rh;
        g.du = float(Le16(r + 6)) * rw;
        g.dv = float(Le16(r + 8)) * rh;
        g.xoffset = I16(r + 10);
        g.yoffset = I16(r + 12);
        g.advance = I16(r + 14);
        g.present = 1;
    }
    return true;
}

T_KERNING_PAIR *NewKerningPair(uint16_t first, uint16_t second, int16_t amount)
{
    auto *pair = static_cast<T_KERNING_PAIR *>(AllocMemC(sizeof(T_KERNING_PAIR)));
    if (pair == nullptr) {
        myprintf(0, "AddKerningPair: Could not allocate a pair");
        return nullptr;
    }
    pair->first = first;
    pair->second = second;
    pair->amount = amount;
    return pair;
}

// Orders the list by first character once, keeping the order of equals: the same order as
// inserting each pair before the first greater one, without a walk per pair.
void SortKerningPairs(t_sList *pairs)
{
    // The nodes are gathered before InitSList empties the list, since their links are then rebuilt
    // one by one. The pairs themselves are not copied, so pointers to them stay valid.
    std::vector<t_sNode *> nodes;
    for (t_sNode *n = pairs->head; n->succ != nullptr; n = n->succ) {
        nodes.push_back(n);
    }
    // The sort must be stable: firsts 65, 32, 65 become 32, 65, 65 with the two 65s in file order,
    // and GetFontKerning takes the earliest match.
    std::stable_sort(nodes.begin(), nodes.end(), [](const t_sNode *a, const t_sNode *b) {
        return reinterpret_cast<const T_KERNING_PAIR *>(a)->first < reinterpret_cast<const T_KERNING_PAIR *>(b)->first;
    });
    InitSList(pairs);
    for (t_sNode *n : nodes) {
        AddSTail(pairs, n);
    }
}

bool ReadKerning(const unsigned char *body, uint32_t length, T_FONT *font)
{
    for (uint32_t i = 0; i + KERNING_RECORD <= length; i += KERNING_RECORD) {
        T_KERNING_PAIR *pair = NewKerningPair(Le16(body + i), Le16(body + i + 2), I16(body + i + 4));
        if (pair != nullptr) {
            // A pair that could not be allocated is left out and the rest are still read; a
            // missing pair only costs its spacing.
            AddSTail(&font->kerning, &pair->node);
        }
    }
    SortKerningPairs(&font->kerning);
    for (t_sNode *n = font->kerning.head; n->succ != nullptr; n = n->succ) {
        auto *pair = reinterpret_cast<T_KERNING_PAIR *>(n);
        T_GLYPH *page = font->pages[pair->first >> 8];
        // Only the first pair of each character is linked, as GetFontKerning walks on from there.
        // The page must already exist, so the characters have to be read before their kerning.
        if (page != nullptr && page[pair->first & 0xFF].kerning == nullptr) {
            page[pair->first & 0xFF].kerning = pair;
        }
    }
    return true;
}

}  // namespace

// ---- font files -----------------------------------------------------------------------

uint32_t ReadFontBlock(int8_t type, uint32_t size, const unsigned char *sizefield, T_FONT *font)
{
    // The size counts its own four bytes, so less than 4 would make the subtraction below wrap to
    // a huge length.
    if (size < 4) {
        myprintf(0, "ReadFontBlock: Block size %u is too small", unsigned(size));
        return 0;
    }
    const unsigned char *body = sizefield + 4;
    const uint32_t length = size - 4;
    bool ok = true;
    switch (type) {
    case 1:
        // body[2] is the last byte read here, so three bytes are the least that will do.
        if (length < 3) {
            myprintf(0, "ReadFontBlock: Info block of %u bytes", unsigned(length));
            return 0;
        }
        font->height = body[0];
        font->flags = body[2];
        font->spacing = 0;
        break;
    case 3:
        ok = ReadPages(body, length, font);
        break;
    case 4:
        ok = ReadChars(body, length, font);
        break;
    case 5:
        ok = ReadKerning(body, length, font);
        break;
    default:
        // Block types without a reader are stepped over by their size and do not fail the font.
        break;
    }
    // The extra 1 is the type byte: a type at offset 4 with size 7 has a body of 3 bytes and puts
    // the next block at 12.
    return ok ? size + 1 : 0;
}

// The font keeps no pointer into the file's bytes, so they can be released on every path. The
// caller gets a complete font or null.
T_FONT *LoadFont(const char *path)
{
    auto *data = static_cast<unsigned char *>(LoadFile(path, 0));
    if (data == nullptr) {
        myprintf(0, "LoadFont: Could not load %s", path);
        return nullptr;
    }
    // Taken right after the load, before a pages block can open the glyph image and perhaps load
    // another file.
    const uint32_t size = GetLoadFileSize();
    // Byte 4 is the type of the first block, which must be the info block. The size test comes
    // first so that all five bytes exist.
    if (size < 5 || Lower(char(data[0])) != 'b' || Lower(char(data[1])) != 'm' || Lower(char(data[2])) != 'f' ||
        data[4] != 1) {
        myprintf(0, "LoadFont: %s is not a font file", path);
        FreeMem(data, size);
        return nullptr;
    }
    auto *font = static_cast<T_FONT *>(AllocMemC(sizeof(T_FONT)));
    if (font == nullptr) {
        myprintf(0, "LoadFont: Could not allocate the font for %s", path);
        FreeMem(data, size);
        return nullptr;
    }
    // An empty list needs its end set up, because the walks test n->succ; FreeFont may also run on
    // this font before any pair is added.
    InitSList(&font->kerning);
    font->resource.node.type = RT_FONTS;
    pagesread = false;
    droppedglyphs = 0;
    uint32_t offset = 4;
    while (offset < size) {
        // The type byte and the size field must be there, and the body within the file.
        const uint32_t left = size - offset - 1;
        if (left < 4) {
            myprintf(0, "LoadFont: %s is cut inside a block header", path);
            break;
        }
        const uint32_t blocksize = Le32(data + offset + 1);
        // Keeps the body inside the file and the offset from passing size. With size 100 and
        // offset 90, left is 9; a block of 9 steps by 10 and ends exactly at 100.
        if (blocksize < 4 || blocksize > left) {
            myprintf(0, "LoadFont: %s has a block of size %u with %u bytes left", path, unsigned(blocksize), unsigned(left));
            break;
        }
        const uint32_t step = ReadFontBlock(int8_t(data[offset]), blocksize, data + offset + 1, font);
        if (step == 0) {
            break;
        }
        offset += step;
    }
    FreeMem(data, size);
    // The loop reaches size only when every block was accepted; each break leaves offset short of
    // it, so this one test catches all failures and frees the half-built font.
    if (offset < size) {
        FreeFont(font);
        return nullptr;
    }
    if (droppedglyphs != 0) {
        myprintf(1, "LoadFont: %s: %u glyphs dropped, their rectangles lie outside the glyph image", path,
                 unsigned(droppedglyphs));
    }
    // Done after the loop because the height comes from the info block. The division drops the
    // remainder: height 18 gives a blank of 4 pixels.
    font->spacewidth = uint8_t(font->height / 4);
    font->texscale = font->texture != nullptr && font->texture->height ? float(font->height) / float(font->texture->height) : 0.0f;
    return font;
}

// Inserts before the first greater character, so equals stay in the order they were added and a
// glyph's link to its first pair remains right.
void AddKerningPair(t_sList *pairs, uint16_t first, uint16_t second, int16_t amount)
{
    T_KERNING_PAIR *pair = NewKerningPair(first, second, amount);
    if (pair == nullptr) {
        return;
    }
    for (t_sNode *n = pairs->head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_KERNING_PAIR *>(n)->first > first) {
            pair->node.succ = n;
            pair->node.pred = n->pred;
            // The old predecessor must be reached through n->pred before the next line overwrites
            // it.
            n->pred->succ = &pair->node;
            n->pred = &pair->node;
            return;
        }
    }
    AddSTail(pairs, &pair->node);
}

// Does not unlink the font or free its name, which is FreeFontNode's part, so it also suits a font
// that was never in a list, as when LoadFont fails.
void FreeFont(T_FONT *font)
{
    if (font == nullptr) {
        return;
    }
    FreeMemSafe(font->extra);
    if (font->texture != nullptr) {
        RemoveResource(&font->texture->resource);
    }
    for (T_GLYPH *&page : font->pages) {
        FreeMemSafe(page);
        page = nullptr;
    }
    EmptySList(&font->kerning, nullptr, sizeof(T_KERNING_PAIR));
    // Neither the console nor a queued text may keep a pointer to the freed record.
    if (_FontBase.active == font) {
        _FontBase.active = nullptr;
    }
    for (uint32_t i = 0; i < _FontBase.entries.used; i++) {
        auto *e = static_cast<T_TEXT_ENTRY *>(GetTableEntry(&_FontBase.entries, i));
        if (e->font == font) {
            // The entry stays in the queue; DrawTextEntry skips entries whose font is null.
            e->font = nullptr;
        }
    }
    FreeMem(font, sizeof(T_FONT));
}

void FreeFontNode(t_Node *node)
{
    auto *font = reinterpret_cast<T_FONT *>(node);
    // The node leaves its list while the record still exists, since FreeFont ends by freeing that
    // record.
    SubNode(node);
    if (font->resource.namesize != 0) {
        FreeMem(font->resource.node.name, font->resource.namesize);
    }
    FreeFont(font);
}

const char *GetFontName(T_FONT *font) { return font != nullptr ? font->resource.node.name : nullptr; }

// ---- the font resource type -------------------------------------------------------------

uintptr_t FontCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_FONT_BASE &b = _FontBase;
    // Only a cast: for RCMD_OPEN the argument is a path, so font must not be followed in that
    // case.
    auto *font = reinterpret_cast<T_FONT *>(block->argument);
    switch (command) {
    case HCMD_CREATE: {
        auto *fresh = static_cast<T_FONT *>(AllocMemC(sizeof(T_FONT)));
        if (fresh != nullptr) {
            InitSList(&fresh->kerning);
        }
        return reinterpret_cast<uintptr_t>(fresh);
    }
    case HCMD_DELETE:
        // The fonts go first: their release through FreeFontNode walks the entries table, which
        // the next line empties.
        SubResourceList(&b.fonts, 0);
        EmptyTable(&b.entries);
        FreeMemSafe(b.textbuffer.text);
        b.textbuffer = {};
        // The cursor pointed into the text buffer just freed.
        b.cursor = nullptr;
        FreeMemSafe(b.printbuffer);
        b.printbuffer = nullptr;
        b.active = nullptr;
        return 1;
    case HCMD_INIT:
        return block->object;
    case RCMD_CLOSE:
        FreeFont(font);
        return 0;
    case RCMD_SAVE:
        // The designed save wrote a layout that no loader reads: fonts are not saved.
        myprintf(1, "SaveFont: Fonts cannot be saved");
        return 0;
    case RCMD_LOCK:
        // A font's lock is that of its texture; without one there is nothing to hold and 1 is
        // returned.
        return font != nullptr && font->texture != nullptr ? LockResource(&font->texture->resource) : 1;
    case RCMD_UNLOCK:
        return font != nullptr && font->texture != nullptr ? UnlockResource(&font->texture->resource) : 1;
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(LoadFont(reinterpret_cast<const char *>(block->argument)));
    default:
        return 0;
    }
}

bool InitFontSystem()
{
    T_FONT_BASE &b = _FontBase;
    b.printbuffer = static_cast<char *>(AllocMemC(PRINT_BUFFER_SIZE));
    AddTable(&b.entries, sizeof(T_TEXT_ENTRY), 64);
    b.textbuffer.text = static_cast<char *>(AllocMemC(512));
    // The size follows the allocation, so a failed buffer is recorded as having no room.
    b.textbuffer.size = b.textbuffer.text != nullptr ? 512 : 0;
    b.cursor = b.textbuffer.text;
    b.originx = b.originy = b.x = b.y = 0;
    b.colour = 0;
    b.transparency = 0xFF000000;
    b.tag = 0;
    b.scale = 1.0f;
    // Text is drawn at once until SetFontMode selects the queue.
    b.mode = 1;
    b.active = nullptr;
    const T_RESOURCEH_INIT init = {
        .type = RT_FONTS,
        .version = 1,
        .identifier = FONT_IDENTIFIER,
        .size = sizeof(T_RESOURCE_HANDLER),
        .command = FontCommand,
        .refresh = nullptr,
        .name = "Fonts",
        .folder = "Resources\\Fonts\\",
        .extension = ".fnt",
        .pri = -16,
    };
    // Tested from left to right, so the handler is registered only when all three buffers exist.
    if (b.printbuffer == nullptr || b.entries.data == nullptr || b.textbuffer.text == nullptr ||
        NewResourceHandler(&init) == nullptr) {
        myprintf(0, "InitFontSystem: Could not start the font system");
        return false;
    }
    // FreeFontNode is given to the list so that fonts leaving it also release their name and
    // record.
    AddResourceList(&b.fonts, "Fonts", FreeFontNode, RT_FONTS);
    return true;
}

void RemoveFontSystem()
{
    DelResourceHandler(RT_FONTS);
}
