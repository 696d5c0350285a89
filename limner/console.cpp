// The text console and the text queue: Print formats into the print buffer and either
// draws at once or queues the text with the state it was printed in, for the flush.
#include "limner/font.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/state.h"
#include "limner/clip.h"

// Starts in mode 1, in which Print draws at once; mode 0 queues instead. The opaque alpha here is
// ORed into the colour of each printed text.
T_FONT_BASE _FontBase = {.scale = 1.0f, .mode = 1, .transparency = 0xFF000000};

namespace {

constexpr t_TextFunc kTextFuncs[2] = {DrawTextEntry, DrawTextEntry};
constexpr t_GlyphFunc kGlyphFuncs[2] = {DrawGlyph, DrawGlyphSlanted};

// Makes room for n more bytes; queued entries follow their texts into the new buffer.
bool ReserveText(uint32_t n)
{
    T_FONT_BASE &b = _FontBase;
    // The used length comes from the cursor, not from a counter, so the cursor must stay within
    // the buffer. With no buffer yet it counts as 0.
    const uint32_t used = b.textbuffer.text ? uint32_t(b.cursor - b.textbuffer.text) : 0;
    if (b.textbuffer.text != nullptr && b.textbuffer.size - used >= n) {
        return true;
    }
    // The 512 spare bytes let short texts that follow fit without another move: 1000 used and 20
    // wanted gives 1532.
    const uint32_t size = used + n + 512;
    auto *fresh = static_cast<char *>(AllocMem(size));
    if (fresh == nullptr) {
        myprintf(0, "Print: Could not grow the text buffer to %u bytes", unsigned(size));
        return false;
    }
    if (b.textbuffer.text != nullptr) {
        CopyMem(b.textbuffer.text, fresh, used);
        // The offsets are taken from the old base, so this has to finish before the old buffer is
        // freed.
        for (uint32_t i = 0; i < b.entries.used; i++) {
            auto *e = static_cast<T_TEXT_ENTRY *>(GetTableEntry(&b.entries, i));
            e->text = fresh + (e->text - b.textbuffer.text);
        }
        FreeMem(b.textbuffer.text, b.textbuffer.size);
    }
    b.textbuffer.text = fresh;
    b.textbuffer.size = size;
    b.cursor = fresh + used;
    return true;
}

// Where a text printed from the console position leaves it, without drawing.
void AdvanceConsole(T_FONT *font, const char *text)
{
    T_FONT_BASE &b = _FontBase;
    const uint16_t bold = (font->style & FONT_STYLE_BOLD) ? 1 : 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        uint16_t code = 0;
        p = DecodeUTF8Char(p, &code);
        if (code == '\r') {
            b.x = b.originx;
        } else if (code == '\n') {
            b.y = int16_t(b.y + font->height);
            b.x = b.originx;
        } else if (code == '\t') {
            b.x = TabPosition(b.x);
        } else {
            uint16_t next = 0;
            // Looks ahead for kerning; the returned pointer is dropped, so p does not move past
            // the next character.
            DecodeUTF8Char(p, &next);
            // The bold pixel counts as the drawing counts it.
            b.x = int16_t(b.x + GetFontCharWidth(font, code) + bold + GetFontKerning(font, code, next));
        }
    }
}

}  // namespace

// ---- console --------------------------------------------------------------------------

void SetConsoleXY(int16_t x, int16_t y)
{
    _FontBase.originx = _FontBase.x = x;
    _FontBase.originy = _FontBase.y = y;
}

void GetConsoleXY(int16_t out[2])
{
    out[0] = _FontBase.x;
    out[1] = _FontBase.y;
}

void SetConsoleXYScaled(int16_t dx, int16_t dy)
{
    // The scaled step is truncated toward zero, and the origin stays put: a later line break still
    // returns to the old originx.
    _FontBase.x = int16_t(_FontBase.x + int32_t(_FontBase.scale * float(dx)));
    _FontBase.y = int16_t(_FontBase.y + int32_t(_FontBase.scale * float(dy)));
}

void SetConsoleColour(uint32_t argb) { _FontBase.colour = argb; }

void SetFontTransparency(uint8_t alpha) { _FontBase.transparency = uint32_t(alpha) << 24; }

void SetFontStyle(uint16_t style)
{
    // The style belongs to the font, not to the console, so it affects later prints with that
    // font. Queued entries carry their own copy.
    if (_FontBase.active != nullptr) {
        _FontBase.active->style = style;
    }
}

void SetFontScale(float scale) { _FontBase.scale = scale; }

void SetFontMode(uint16_t mode) { _FontBase.mode = mode; }

void ResetTextBufferTag() { _FontBase.tag = 0; }

void Print(const char *format, ...)
{
    T_FONT_BASE &b = _FontBase;
    T_FONT *font = b.active;
    if (font == nullptr || font->resource.usecount == 0 || b.printbuffer == nullptr || format == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(b.printbuffer, PRINT_BUFFER_SIZE, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    // The length is measured again because vsnprintf returns what the whole text would have
    // needed, which exceeds the buffer when the text was cut.
    const uint32_t n = uint32_t(std::strlen(b.printbuffer)) + 1;

    T_TEXT_ENTRY entry = {};
    GetClip(entry.clip);
    entry.text = b.printbuffer;
    entry.font = font;
    entry.x = b.x;
    entry.y = b.y;
    entry.originx = b.originx;
    entry.originy = b.originy;
    entry.style = font->style;
    entry.tag = b.tag;
    // OR can add alpha bits but not remove them: a transparency of 0x80 shows as such when the
    // console colour has alpha 0.
    entry.colour = b.colour | b.transparency;
    entry.textfunc = kTextFuncs[(font->style >> 1) & 1];
    entry.glyphfunc = kGlyphFuncs[(font->style >> 1) & 1];

    if (b.mode != 0) {
        SetConstantColour(entry.colour);
        entry.textfunc(&entry);
        // The text function advances the entry's position, which becomes the console position for
        // the next Print.
        b.x = entry.x;
        b.y = entry.y;
        return;
    }
    if (!ReserveText(n)) {
        return;
    }
    // Read after ReserveText, which may have moved the buffer and the cursor with it.
    entry.text = b.cursor;
    if (NewTableEntry(&b.entries, 64) == nullptr) {
        myprintf(0, "Print: Could not grow the text entry table");
        return;
    }
    CopyMem(b.printbuffer, b.cursor, n);
    *static_cast<T_TEXT_ENTRY *>(GetTableEntry(&b.entries, b.entries.used - 1)) = entry;
    // The cursor moves after the entry has been made; a failed table growth leaves the reserved
    // bytes for the next text.
    b.cursor += n;
    // Nothing has been drawn yet, so the position is worked out here for the next Print to
    // continue from.
    AdvanceConsole(font, entry.text);
}

void PrepareTextBuffer()
{
    if (_FontBase.mode == 0) {
        // Begins a new round of queued text while keeping the allocated buffer. FlushTextBuffer
        // does not empty the queue, so this call must come between rounds.
        _FontBase.cursor = _FontBase.textbuffer.text;
        RewindTable(&_FontBase.entries);
    }
}

void FlushTextBuffer()
{
    T_FONT_BASE &b = _FontBase;
    if (b.mode != 0) {
        return;
    }
    for (uint32_t i = 0; i < b.entries.used; i++) {
        auto *e = static_cast<T_TEXT_ENTRY *>(GetTableEntry(&b.entries, i));
        // State is set afresh for each entry, as it may have changed since the Print. The last
        // entry's clip, colour and font style remain set after the loop.
        SetClip(e->clip[0], e->clip[1], e->clip[2], e->clip[3]);
        SetConstantColour(e->colour);
        if (e->font != nullptr) {
            e->font->style = e->style;
        }
        e->textfunc(e);
    }
}
