// Fonts and text output. A font is a resource of type 256: glyph rectangles of one alpha
// texture, addressed by 16-bit codes in 256 pages of 256, with kerning pairs. Print writes
// formatted UTF-8 text through the console (position, origin, colour, style, scale) into a
// queue that the draw-buffer flush lays out into textured glyph quads; the measuring and
// word-wrap functions serve the layout code. Font files (".fnt") are read by fontfile.cpp.
// Sections: records, the module base, glyphs and measures, console, layout, drawing,
// font files, the glyph quads.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "limner/texture.h"

// ---- records ------------------------------------------------------------------------

struct T_KERNING_PAIR {
    t_sNode node;
    uint16_t first;                // character code
    uint16_t second;
    int16_t amount;                // pixels added to the advance of first before second
};

struct T_GLYPH {
    float u, v, du, dv;            // rectangle as fractions of the glyph texture
    int16_t xoffset, yoffset;      // pixels from the pen to the rectangle
    T_KERNING_PAIR *kerning;       // this character's first pair, or null
    int16_t advance;               // pixels
    uint16_t present;              // 1 when defined
};

constexpr uint16_t FONT_STYLE_BOLD = 0x1;
constexpr uint16_t FONT_STYLE_SLANTED = 0x2;

struct T_FONT {
    T_RESOURCE resource;           // type 256
    T_GLYPH *pages[256];           // page p: codes p * 256 to p * 256 + 255, or null
    t_sList kerning;               // T_KERNING_PAIR, ordered by first character
    T_TEXTURE *texture;            // the alpha image every glyph is cut from, or null
    void *extra;                   // freed with the font; null as loaded
    float texscale;                // height / texture height
    uint8_t spacewidth;            // pixels: height / 4
    uint8_t flags;                 // from the font file
    uint8_t height;                // pixels: the line height
    uint8_t spacing;               // pixels added to every advance
    uint16_t style;                // FONT_STYLE_
};

struct T_TEXT_ENTRY;
typedef void (*t_TextFunc)(T_TEXT_ENTRY *entry);
typedef int16_t (*t_GlyphFunc)(T_FONT *font, uint16_t code, int16_t x, int16_t y);

// One queued Print.
struct T_TEXT_ENTRY {
    int16_t clip[4];               // left, top, right, bottom in force when printed
    char *text;                    // into the text buffer
    T_FONT *font;
    int16_t x, y;                  // where it starts; after drawing, where the pen ended
    int16_t originx, originy;
    uint16_t style;
    uint32_t tag;
    uint32_t colour;               // ARGB
    t_TextFunc textfunc;
    t_GlyphFunc glyphfunc;
};

// ---- the module base -------------------------------------------------------------------

constexpr uint32_t PRINT_BUFFER_SIZE = 65536;

struct T_FONT_BASE {
    t_List fonts;                  // "Fonts"
    T_TABLE entries;               // T_TEXT_ENTRY, grown by 64
    STRING textbuffer;             // the queued texts one after the other
    char *cursor;                  // next free byte of textbuffer
    T_FONT *active;                // the font Print uses; callers set it directly
    char *printbuffer;             // PRINT_BUFFER_SIZE bytes
    int16_t originx, originy;      // where CR and LF return to; the tab origin
    int16_t x, y;                  // where the next text starts
    float scale;                   // of the measures; 1.0
    uint32_t mode;                 // 0 queue, else draw at once
    uint32_t colour;               // ARGB
    uint32_t transparency;         // alpha in bits 24-31
    uint32_t tag;                  // copied into each entry
};

extern T_FONT_BASE _FontBase;

// ---- glyphs and measures (the scale applies to measures only) ----------------------------

// Glyph '?' of page 0 for a code without a glyph; null when the font has no '?' either.
T_GLYPH *GetGlyph(T_FONT *font, uint16_t code);
// One character; codes 0xFF00 | byte for bytes that start no valid sequence.
const unsigned char *DecodeUTF8Char(const unsigned char *p, uint16_t *code);
int16_t GetFontKerning(T_FONT *font, uint16_t code, uint16_t next);
uint16_t GetFontCharWidth(T_FONT *font, uint16_t code);
uint16_t GetCharWidth(uint16_t code);            // active font, bold included; 0 without one
uint16_t GetFontHeight(T_FONT *font);            // 4 for a null font
uint16_t GetActiveFontHeight();
uint16_t GetFontStringWidth(T_FONT *font, const char *text);
uint16_t GetStringWidth(const char *text);
int16_t TabPosition(int16_t x);                  // the next 16-pixel stop after the origin

// ---- console --------------------------------------------------------------------------

void SetConsoleXY(int16_t x, int16_t y);         // origin and position
void GetConsoleXY(int16_t out[2]);
void SetConsoleXYScaled(int16_t dx, int16_t dy);
void SetConsoleColour(uint32_t argb);
void SetFontTransparency(uint8_t alpha);
void SetFontStyle(uint16_t style);               // of the active font
void SetFontScale(float scale);
void SetFontMode(uint16_t mode);
void ResetTextBufferTag();
void Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void PrepareTextBuffer();                        // empties the queue (mode 0)
void FlushTextBuffer();                          // draws the queue in order (mode 0)

// ---- layout ---------------------------------------------------------------------------

void FormatStringToWidth(const char *text, int16_t x, int16_t y, int16_t width, uint8_t centre, uint16_t last);
// out[0] = width, out[1] = the height the wrapped text takes; null font: the active one.
void GetFormatStringDimensions(const char *text, int16_t out[2], int16_t width, T_FONT *font);

// ---- drawing --------------------------------------------------------------------------

void DrawTextEntry(T_TEXT_ENTRY *entry);
int16_t DrawGlyph(T_FONT *font, uint16_t code, int16_t x, int16_t y);          // the advance
int16_t DrawGlyphSlanted(T_FONT *font, uint16_t code, int16_t x, int16_t y);
void ResetScreenVertexTable(T_TABLE *vertices);  // z 0 and rhw 1 in every 28-byte vertex

// ---- font files and the font resource type ----------------------------------------------

bool InitFontSystem();
void RemoveFontSystem();                         // drops the handler; its command 1 frees the rest
uintptr_t FontCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
T_FONT *LoadFont(const char *path);              // null when missing or damaged
// One block; returns size + 1, the distance to the next block, or 0 for a refused block.
uint32_t ReadFontBlock(int8_t type, uint32_t size, const unsigned char *sizefield, T_FONT *font);
void AddKerningPair(t_sList *pairs, uint16_t first, uint16_t second, int16_t amount);
void FreeFont(T_FONT *font);
void FreeFontNode(t_Node *node);
const char *GetFontName(T_FONT *font);

// ---- the glyph quads' records, shared with the draw buffers ------------------------------

struct T_SCREEN_VERTEX {           // the 28-byte 2D buffer vertex
    float x, y, z, rhw;
    uint32_t colour;               // ARGB
    float u, v;
};
static_assert(sizeof(T_SCREEN_VERTEX) == 28);

struct T_TEXQUAD_COMMAND {
    uint32_t count;                // vertices
    T_TEXTURE *texture;
    uint32_t mode;                 // drawing mode word
    uint32_t filter;               // 0 point, 1 linear
    uint32_t colour;               // the constant colour when made
};

// The draw buffers' textured-quad tables (drawbuffer.cpp).
T_TABLE *GetTexturedQuadVertices();              // T_SCREEN_VERTEX
T_TABLE *GetTexturedQuadCommands();              // T_TEXQUAD_COMMAND
void AddTexturedQuadCommand(uint32_t mode, T_TEXTURE *texture, uint32_t filter);
