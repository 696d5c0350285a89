// Glyphs, measures, word wrap and the drawing of text entries into glyph quads.
#include "limner/font.h"

#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/clip.h"

namespace {

// Turns UTF-8 text into widths, wrapped lines and glyph quads. Every path decodes with
// DecodeUTF8Char and finds glyphs through GetGlyph. The measures multiply by _FontBase.scale,
// while drawing works in the font's own pixels. WrapLines holds the line-breaking rule and hands
// each line to a callback, which prints it for FormatStringToWidth or counts it for
// GetFormatStringDimensions. DrawTextEntry walks a queued entry and calls its glyph function, a
// role DrawGlyph and DrawGlyphSlanted fit; DrawGlyph clips the rectangle, then adds six vertices
// and a command to the draw buffer tables. Active font, origin and scale are shared through
// _FontBase.
constexpr float kSlant = 0.2f;   // the italic lean: pixels right per pixel up

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Returned as a number so that widths can simply add it: DrawTextEntry draws a bold glyph twice,
// one pixel apart, which makes each character one pixel wider.
uint16_t Bold(const T_FONT *font) { return (font->style & FONT_STYLE_BOLD) ? 1 : 0; }

// The code of the character at p, and the code after it (0 at the end).
uint16_t PeekCode(const unsigned char *p)
{
    // A NUL decodes to code 0, which GetFontKerning takes as "no next character". The returned
    // pointer is dropped, so the caller's place in the text does not move.
    uint16_t code = 0;
    DecodeUTF8Char(p, &code);
    return code;
}

// The glyph texture's reciprocal size, kept between glyphs of the same texture.
struct TextureCache {
    const T_TEXTURE *texture = nullptr;
    float rw = 0, rh = 0;
};
TextureCache cache;

// A null or empty texture leaves the earlier reciprocals in place, so a caller must rule those
// textures out before it uses rw and rh, as DrawGlyph does.
void CacheTexture(const T_TEXTURE *texture)
{
    if (texture == cache.texture || texture == nullptr || texture->width == 0 || texture->height == 0) {
        return;
    }
    cache.texture = texture;
    cache.rw = 1.0f / float(texture->width);
    cache.rh = 1.0f / float(texture->height);
}

// Stops at end or at a NUL, whichever comes first. It adds the same parts as WrapLines, scaled
// advance plus bold pixel without kerning, so a line is centred by the width it was wrapped with.
uint16_t MeasureWidth(T_FONT *font, const char *start, const char *end)
{
    uint16_t width = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(start);
    while (p < reinterpret_cast<const unsigned char *>(end) && *p) {
        uint16_t code = 0;
        p = DecodeUTF8Char(p, &code);
        width = uint16_t(width + GetFontCharWidth(font, code) + Bold(font));
    }
    return width;
}

void PrintLine(const char *start, const char *end, int16_t x, int16_t y)
{
    // The line is a slice of a longer text with no NUL of its own, so the precision bounds it.
    // Passing it as an argument keeps a percent sign in the text from being read as a format.
    SetConsoleXY(x, y);
    Print("%.*s", int(end - start), start);
}

// Splits text into the lines that fit width, calling line(start, end, final) for each, the
// last one with final set. A line ends at a newline, or after the nearest blank (or full
// stop, where stops is set) at or before the character after the overflow; a word longer
// than the line ends after the overflow.
template <typename F>
void WrapLines(T_FONT *font, const char *text, int32_t width, bool stops, F &&line)
{
    const char *start = text;
    const char *p = text;
    int32_t linewidth = 0;
    while (*p) {
        const char *here = p;
        uint16_t code = 0;
        p = reinterpret_cast<const char *>(DecodeUTF8Char(reinterpret_cast<const unsigned char *>(p), &code));
        // The newline belongs to neither line: this one ends before it and the next starts after
        // it.
        if (code == '\n') {
            line(start, here, false);
            start = p;
            linewidth = 0;
            continue;
        }
        linewidth += GetFontCharWidth(font, code) + Bold(font);
        if (linewidth <= width) {
            continue;
        }
        // Used when no blank is found. It lies past the overflowing character, and the search
        // below stops above start, so every line takes at least one byte and the loop advances
        // even with a width of 0.
        const char *brk = p;
        // The search looks at q[-1], so it begins with the character after the overflow, or with
        // the last one at the end of the text. With 10-pixel characters and width 55, "one two
        // three" overflows at the "w"; the search goes back to the first blank, so the line is
        // "one " and the next starts at "two".
        for (const char *q = (*p ? p : p - 1) + 1; q > start; --q) {
            if (q[-1] == ' ' || (stops && q[-1] == '.')) {
                brk = q;
                break;
            }
        }
        line(start, brk, false);
        start = brk;
        // Characters after the break were already measured for the old line, so they are decoded
        // and measured again for the new one.
        p = brk;
        linewidth = 0;
    }
    // Always called, with an empty range when the text is empty or a break fell exactly at its
    // end.
    line(start, p, true);
}

}  // namespace

// ---- glyphs and measures ---------------------------------------------------------------

T_GLYPH *GetGlyph(T_FONT *font, uint16_t code)
{
    if (font == nullptr) {
        return nullptr;
    }
    // The high byte picks the page and the low byte the slot: code 0x20AC is slot 0xAC of page
    // 0x20. A page is null when none of its codes was defined.
    T_GLYPH *page = font->pages[code >> 8];
    if (page != nullptr && page[code & 0xFF].present) {
        return &page[code & 0xFF];
    }
    T_GLYPH *zero = font->pages[0];
    constexpr size_t kQuestion = '?';
    return zero != nullptr && zero[kQuestion].present ? &zero[kQuestion] : nullptr;
}

// Always moves at least one byte, so loops over damaged text still end. C3 A9 gives (3 << 6) +
// 0x29 = 0xE9 and moves two bytes.
const unsigned char *DecodeUTF8Char(const unsigned char *p, uint16_t *code)
{
    const unsigned char b0 = p[0];
    // Sign extension puts a stray byte in the range 0xFF80 to 0xFFFF: 0xC4 becomes 0xFFC4, apart
    // from the code 0x00C4 that a valid pair gives.
    const uint16_t lone = uint16_t(int16_t(int8_t(b0)));
    if (b0 < 0x80) {
        *code = b0;
        return p + 1;
    }
    if (b0 <= 0xBF) {
        *code = lone;
        return p + 1;
    }
    // A NUL is not a continuation byte, so no test reads past the end of the text.
    if (b0 <= 0xDF) {
        if (IsContinuation(p[1])) {
            *code = uint16_t(((b0 & 0x1F) << 6) + (p[1] & 0x3F));
            return p + 2;
        }
        *code = lone;
        return p + 1;
    }
    if (b0 <= 0xEF) {
        // The tests must run left to right: p[2] is read only once p[1] is known not to be the
        // NUL.
        if (IsContinuation(p[1]) && IsContinuation(p[2])) {
            *code = uint16_t(((b0 & 0x0F) << 12) + ((p[1] & 0x3F) << 6) + (p[2] & 0x3F));
            return p + 3;
        }
        *code = lone;
        return p + 1;
    }
    if ((b0 & 0xF4) == 0xF0) {
        // Codes here have 16 bits, so a four-byte character cannot be held; it becomes one
        // question mark and is stepped over whole.
        if (IsContinuation(p[1]) && IsContinuation(p[2]) && IsContinuation(p[3])) {
            *code = '?';
            return p + 4;
        }
        *code = lone;
        return p + 1;
    }
    *code = '?';
    return p + 1;
}

// Walks from the glyph's first pair and stops at a pair of another first character, which works
// only while the list stays ordered by first. Of duplicate pairs, the earliest in the list wins.
int16_t GetFontKerning(T_FONT *font, uint16_t code, uint16_t next)
{
    if (font == nullptr || next == 0) {
        return 0;
    }
    const T_GLYPH *page = font->pages[code >> 8];
    if (page == nullptr || page[code & 0xFF].kerning == nullptr) {
        return 0;
    }
    for (const t_sNode *n = &page[code & 0xFF].kerning->node; n->succ != nullptr; n = n->succ) {
        const auto *pair = reinterpret_cast<const T_KERNING_PAIR *>(n);
        if (pair->first != code) {
            break;
        }
        if (pair->second == next) {
            return pair->amount;
        }
    }
    return 0;
}

uint16_t GetFontCharWidth(T_FONT *font, uint16_t code)
{
    if (font == nullptr || code == 0) {
        return 0;
    }
    const float scale = _FontBase.scale;
    if (code == ' ') {
        return uint16_t(float(font->spacing + font->spacewidth) * scale);
    }
    const T_GLYPH *glyph = GetGlyph(font, code);
    const int advance = glyph != nullptr ? glyph->advance : 0;
    // The fraction is cut off per character: advance 7 at scale 1.5 counts as 10. The step through
    // int32_t matters for a negative advance, since converting a negative float straight to an
    // unsigned type is undefined.
    return uint16_t(int32_t(float(advance + font->spacing) * scale));
}

uint16_t GetCharWidth(uint16_t code)
{
    T_FONT *font = _FontBase.active;
    if (font == nullptr) {
        return 0;
    }
    return uint16_t(GetFontCharWidth(font, code) + Bold(font));
}

uint16_t GetFontHeight(T_FONT *font)
{
    return font != nullptr ? uint16_t(float(font->height) * _FontBase.scale) : 4;
}

uint16_t GetActiveFontHeight() { return GetFontHeight(_FontBase.active); }

// Unlike MeasureWidth this adds kerning, looking one character ahead with PeekCode. The sum is
// kept in 16 bits.
uint16_t GetFontStringWidth(T_FONT *font, const char *text)
{
    if (font == nullptr || text == nullptr) {
        return 0;
    }
    // Each character is scaled on its own; the bold pixel and the kerning are not.
    uint16_t width = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        uint16_t code = 0;
        p = DecodeUTF8Char(p, &code);
        width = uint16_t(width + GetFontCharWidth(font, code) + Bold(font) + GetFontKerning(font, code, PeekCode(p)));
    }
    return width;
}

uint16_t GetStringWidth(const char *text) { return GetFontStringWidth(_FontBase.active, text); }

// Stops are counted from the console origin, not from the screen edge. With origin 10 and x 30,
// from is 20, so x moves by 16 - 4 to 42, which is origin + 32. A pen already on a stop moves a
// full 16.
int16_t TabPosition(int16_t x)
{
    const int32_t from = int32_t(x) - _FontBase.originx;
    return int16_t(x + 16 - from % 16);
}

// ---- layout ---------------------------------------------------------------------------

void FormatStringToWidth(const char *text, int16_t x, int16_t y, int16_t width, uint8_t centre, uint16_t last)
{
    T_FONT *font = _FontBase.active;
    if (font == nullptr || text == nullptr) {
        return;
    }
    SetConsoleXY(x, y);
    const int16_t lineheight = int16_t(GetActiveFontHeight());
    // Centred lines are placed by the width of what is printed on them.
    auto place = [&](const char *start, const char *end) {
        const int32_t w = MeasureWidth(font, start, end);
        // With x 10, width 100 and a line of 60 pixels the line starts at 30. A line wider than
        // width gives a negative half and starts left of x.
        PrintLine(start, end, centre ? int16_t(x + (width - w) / 2) : x, y);
    };
    WrapLines(font, text, width, true, [&](const char *start, const char *end, bool final) {
        if (final) {
            if (start != end) {
                place(start, end);
            }
            return;
        }
        place(start, end);
        y = int16_t(y + lineheight);
        // Brings the console back to the left edge, since PrintLine may have moved it to a centred
        // x. When the text ends in a newline, later output starts on the line below.
        SetConsoleXY(x, y);
    });
}

void GetFormatStringDimensions(const char *text, int16_t out[2], int16_t width, T_FONT *font)
{
    if (font == nullptr) {
        font = _FontBase.active;
    }
    const int16_t lineheight = int16_t(GetFontHeight(font));
    // The last line is counted in advance and each other line adds one, so "ab\ncd" takes two line
    // heights and an empty text one.
    int32_t height = lineheight;
    if (font != nullptr && text != nullptr) {
        WrapLines(font, text, width, false, [&](const char *, const char *, bool final) {
            if (!final) {
                height += lineheight;
            }
        });
    }
    out[0] = width;
    out[1] = int16_t(height);
}

// ---- drawing --------------------------------------------------------------------------

void DrawTextEntry(T_TEXT_ENTRY *entry)
{
    T_FONT *font = entry->font;
    // FreeFont clears the font of queued entries, so an entry can outlive its font and is then
    // skipped.
    if (font == nullptr || font->resource.node.type != RT_FONTS) {
        return;
    }
    const int16_t savedorigin = _FontBase.originx;
    // TabPosition reads the origin from _FontBase, so the entry's own origin stands in while it is
    // drawn and the console's is put back at the end.
    _FontBase.originx = entry->originx;
    CacheTexture(font->texture);
    const bool bold = (entry->style & FONT_STYLE_BOLD) != 0;
    int16_t x = entry->x;
    int16_t y = entry->y;
    const auto *p = reinterpret_cast<const unsigned char *>(entry->text);
    while (p != nullptr && *p) {
        uint16_t code = 0;
        p = DecodeUTF8Char(p, &code);
        if (code == '\t') {
            x = TabPosition(x);
        } else if (code == '\n') {
            y = int16_t(y + font->height);
            x = entry->originx;
        } else if (code == '\r') {
            x = entry->originx;
        } else {
            int16_t advance = entry->glyphfunc(font, code, x, y);
            if (bold) {
                entry->glyphfunc(font, code, int16_t(x + 1), y);
                advance = int16_t(advance + 1);
            }
            // The pair is looked up with the character that follows, so kerning moves the next
            // glyph and not the one just drawn.
            x = int16_t(x + advance + GetFontKerning(font, code, PeekCode(p)));
        }
    }
    entry->x = x;
    entry->y = y;
    _FontBase.originx = savedorigin;
}

// The advance is returned even when nothing is drawn, so a clipped or missing glyph still moves
// the pen and the rest of the line keeps its place.
int16_t DrawGlyph(T_FONT *font, uint16_t code, int16_t x, int16_t y)
{
    if (code == ' ') {
        return int16_t(font->spacing + font->spacewidth);
    }
    const T_GLYPH *glyph = GetGlyph(font, code);
    if (glyph == nullptr) {
        return font->spacing;
    }
    const int16_t advance = int16_t(glyph->advance + font->spacing);
    const T_TEXTURE *texture = font->texture;
    if (texture == nullptr || texture->width == 0 || texture->height == 0) {
        return advance;
    }
    CacheTexture(texture);
    int32_t left = x + glyph->xoffset;
    int32_t top = y + glyph->yoffset;
    int32_t width = int32_t(float(texture->width) * glyph->du);
    int32_t height = int32_t(float(texture->height) * glyph->dv);
    int16_t clip[4];
    GetClip(clip);
    // Columns cut at the left must also be skipped in the texture: left -3 with a clip edge of 0
    // skips 3 columns, moves left to 0, takes 3 off the width and starts u three texels further
    // in.
    const int32_t skipcols = left < clip[0] ? clip[0] - left : 0;
    const int32_t skiprows = top < clip[1] ? clip[1] - top : 0;
    left += skipcols;
    top += skiprows;
    width -= skipcols;
    height -= skiprows;
    // The right and bottom clip edges are exclusive: left 95 and width 10 against an edge of 100
    // leave 5 columns.
    if (left + width > clip[2]) {
        width = clip[2] - left;
    }
    if (top + height > clip[3]) {
        height = clip[3] - top;
    }
    if (width <= 0 || height <= 0) {
        return advance;
    }

    T_TABLE *vertices = GetTexturedQuadVertices();
    // Room is secured before the command is added, so no command counts vertices that were never
    // written.
    if (!ReserveEntries(vertices, 6, 6)) {
        return advance;
    }
    AddTexturedQuadCommand(_LimnerBase.textdrawmode, font->texture, _LimnerBase.textbatch);
    // The half pixel puts texel centres on pixel centres on a device whose pixel centres have
    // whole coordinates.
    const float x0 = float(left) - 0.5f, y0 = float(top) - 0.5f;
    const float x1 = x0 + float(width), y1 = y0 + float(height);
    const float u0 = glyph->u + float(skipcols) * cache.rw, u1 = u0 + float(width) * cache.rw;
    const float v0 = glyph->v + float(skiprows) * cache.rh, v1 = v0 + float(height) * cache.rh;
    // Two triangles sharing the diagonal from top right to bottom left, both wound clockwise on
    // screen.
    const float corners[6][4] = {
        {x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1},
        {x1, y1, u1, v1}, {x0, y1, u0, v1}, {x1, y0, u1, v0},
    };
    auto *out = reinterpret_cast<T_SCREEN_VERTEX *>(vertices->cursor);
    for (int i = 0; i < 6; i++) {
        out[i].x = corners[i][0];
        out[i].y = corners[i][1];
        out[i].z = 0.0f;
        out[i].rhw = 1.0f;
        out[i].colour = _LimnerBase.constantcolour;
        out[i].u = corners[i][2];
        out[i].v = corners[i][3];
    }
    // Count and cursor must move together; DrawGlyphSlanted also reads the count to learn whether
    // a quad was added.
    vertices->used += 6;
    vertices->cursor += 6 * sizeof(T_SCREEN_VERTEX);
    return advance;
}

int16_t DrawGlyphSlanted(T_FONT *font, uint16_t code, int16_t x, int16_t y)
{
    T_TABLE *vertices = GetTexturedQuadVertices();
    // An index rather than a pointer is kept across DrawGlyph, so the quad is found from the
    // table's data as it stands afterwards.
    const uint32_t before = vertices->used;
    const int16_t advance = DrawGlyph(font, code, x, y);
    if (vertices->used == before + 6) {
        // One shear for the whole line, about the line's bottom: every row of every glyph
        // moves right by a fifth of its height above it, so neighbours lean alike and never
        // run into each other. The texture coordinates stay the glyph's.
        T_SCREEN_VERTEX *quad = reinterpret_cast<T_SCREEN_VERTEX *>(vertices->data) + before;
        // With y 100 and height 20 the bottom is 119.5, so a vertex at 99.5 moves right by 4
        // pixels and one at the bottom stays.
        const float bottom = float(y + font->height) - 0.5f;
        for (int i = 0; i < 6; i++) {
            quad[i].x += (bottom - quad[i].y) * kSlant;
        }
    }
    return advance;
}

// Covers the whole capacity, not just the used entries, so vertices added later start with these
// values. A table without data is left alone.
void ResetScreenVertexTable(T_TABLE *vertices)
{
    auto *v = reinterpret_cast<T_SCREEN_VERTEX *>(vertices->data);
    for (uint32_t i = 0; v != nullptr && i < vertices->capacity; i++) {
        v[i].z = 0.0f;
        v[i].rhw = 1.0f;
    }
}
