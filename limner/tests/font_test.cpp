// Glyph lookup, UTF-8 decoding, measures, the console and its queue, word wrap and the
// glyph quads, over a small font built in memory on a fake 128 x 128 glyph texture.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/display.h"
#include "limner/font.h"
#include "limner/clip.h"

namespace {

// Checks how text becomes positions and textured quads, using a font assembled in memory. With
// font mode 0 Print stores the text and its start in the entry table, FlushTextBuffer turns the
// entries into quads of six vertices, and PrepareTextBuffer empties the queue; with mode 1 the
// quads are made at once. Either way they land in the global textured quad tables, which Quads
// copies out and ClearQuads rewinds. The active font, console position, style and scale are global
// as well, so the fixture sets up what the tests rely on and clears up after each one.
class FontTest : public testing::Test {
protected:
    void SetUp() override
    {
        InitResourceSystem("");
        ASSERT_TRUE(InitFontSystem());
        display.screen = {0, 0, 640, 480};
        _LimnerBase.display = &display;
        SetClip(0, 0, 640, 480);
        texture.width = texture.height = 128;
        // The font has to start zeroed, because AddGlyph takes a null page pointer to mean that
        // the page is still to be made.
        font = static_cast<T_FONT *>(AllocMemC(sizeof(T_FONT)));
        InitSList(&font->kerning);
        font->resource.node.type = RT_FONTS;
        // A use count of 0 means the font is not open, and Print would then do nothing.
        font->resource.usecount = 1;
        font->texture = &texture;
        font->height = 16;
        font->spacewidth = 4;
        // Letters 6 wide except 'W' (10); each cut from its own 8 x 12 cell.
        for (const char *c = "?ABCDWabcdefgh."; *c; c++) {
            AddGlyph(uint8_t(*c), *c == 'W' ? 10 : 6);
        }
        AddKerningPair(&font->kerning, 'c', 'd', -2);
        // The glyph points at its first pair in the font's list, so this can be set only after the
        // pair has been added.
        font->pages[0]['c'].kerning = reinterpret_cast<T_KERNING_PAIR *>(font->kerning.head);
        _FontBase.active = font;
        SetFontMode(0);
        SetConsoleXY(0, 0);
        ClearQuads();
    }
    void TearDown() override
    {
        // A test that frees the font itself sets the pointer to null, which prevents a second
        // release here.
        if (font != nullptr) {
            // The texture is a member of the fixture and not an allocation, so it is detached
            // before the font goes.
            font->texture = nullptr;
            FreeFont(font);
        }
        RemoveFontSystem();
        CloseResourceSystem();
        _LimnerBase.display = nullptr;
        SetFontScale(1.0f);
        ClearQuads();
    }
    void AddGlyph(uint16_t code, int16_t advance)
    {
        // The high byte of the code picks the page and the low byte the glyph in it. The reference
        // makes a new page land in the font itself.
        T_GLYPH *&page = font->pages[code >> 8];
        if (page == nullptr) {
            page = static_cast<T_GLYPH *>(AllocMemC(256 * sizeof(T_GLYPH)));
        }
        T_GLYPH &g = page[code & 0xFF];
        // The low four bits give the column and the next four the row, in steps of 8 texels. For
        // 'a', 0x61, that is u = 1 * 8 / 128 = 0.0625 and v = 6 * 8 / 128 = 0.375.
        g.u = float((code & 15) * 8) / 128.0f;
        g.v = float(((code >> 4) & 15) * 8) / 128.0f;
        g.du = 8.0f / 128.0f;
        g.dv = 12.0f / 128.0f;
        g.xoffset = 1;
        g.yoffset = 2;
        g.advance = advance;
        g.present = 1;
    }
    static void ClearQuads()
    {
        // Both tables are rewound together, because a command counts vertices of the other table.
        RewindTable(GetTexturedQuadVertices());
        RewindTable(GetTexturedQuadCommands());
    }
    static std::vector<T_SCREEN_VERTEX> Quads()
    {
        T_TABLE *t = GetTexturedQuadVertices();
        auto *v = reinterpret_cast<T_SCREEN_VERTEX *>(t->data);
        // Returns a copy, so the vertices stay usable after ClearQuads or further drawing.
        return std::vector<T_SCREEN_VERTEX>(v, v + t->used);
    }
    static std::vector<std::string> QueuedTexts()
    {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < _FontBase.entries.used; i++) {
            texts.emplace_back(static_cast<T_TEXT_ENTRY *>(GetTableEntry(&_FontBase.entries, i))->text);
        }
        return texts;
    }
    static T_TEXT_ENTRY *Entry(uint32_t i) { return static_cast<T_TEXT_ENTRY *>(GetTableEntry(&_FontBase.entries, i)); }

    T_DISPLAY display = {};
    T_TEXTURE texture = {};
    T_FONT *font = nullptr;
};

TEST(Utf8Test, DecodesTheDesignedForms)
{
    struct Case {
        std::vector<unsigned char> bytes;
        uint16_t code;
        int used;
        const char *why;
    };
    // The two-byte case works out as 3 << 6 | 0x29 = 0xE9, the three-byte one as 2 << 12 | 2 << 6
    // | 0x2C = 0x20AC. A broken sequence uses up one byte and gives that byte sign-extended to 16
    // bits, so 0x80 becomes 0xFF80.
    const Case cases[] = {
        {{'A', 0}, 'A', 1, "ASCII"},
        {{0xC3, 0xA9, 0}, 0xE9, 2, "two-byte form"},
        {{0xE2, 0x82, 0xAC, 0}, 0x20AC, 3, "three-byte form"},
        {{0xF0, 0x9F, 0x98, 0x80, 0}, '?', 4, "four-byte form has no 16-bit code"},
        {{0x80, 0}, 0xFF80, 1, "a lone continuation byte"},
        {{0xC3, 0x41, 0}, 0xFFC3, 1, "a broken two-byte sequence"},
        {{0xE2, 0x82, 0}, 0xFFE2, 1, "a three-byte sequence cut by the end of the text"},
        {{0xF8, 0x80, 0x80, 0x80, 0}, '?', 4, "F8 passes the four-byte test"},
        {{0xF4, 0x80, 0x80, 0x80, 0}, '?', 1, "F4 is no lead byte"},
        {{0xFF, 0}, '?', 1, "FF is no lead byte"},
    };
    for (const Case &c : cases) {
        uint16_t code = 0;
        const unsigned char *next = DecodeUTF8Char(c.bytes.data(), &code);
        EXPECT_EQ(code, c.code) << c.why;
        EXPECT_EQ(next - c.bytes.data(), c.used) << c.why;
    }
    const unsigned char broken[] = {0xC3, 'A', 0};
    uint16_t code = 0;
    // The inner call stops after the lone 0xC3, and the outer one goes on from there.
    DecodeUTF8Char(DecodeUTF8Char(broken, &code), &code);
    EXPECT_EQ(code, 'A') << "the byte after a broken lead byte is read again";
}

TEST_F(FontTest, MissingGlyphsDrawAsQuestionMarkOrNothing)
{
    EXPECT_EQ(GetGlyph(font, 0x0411), &font->pages[0]['?']) << "missing page";
    EXPECT_EQ(GetGlyph(font, 'z'), &font->pages[0]['?']) << "absent glyph in an existing page";
    EXPECT_EQ(GetGlyph(font, 'a'), &font->pages[0]['a']);

    // Without its question mark the font has nothing to fall back on, so the lookup gives null and
    // drawing advances by 0.
    font->pages[0]['?'].present = 0;
    EXPECT_EQ(GetGlyph(font, 'z'), nullptr);
    EXPECT_EQ(DrawGlyph(font, 'z', 10, 10), 0);
    FreeMem(font->pages[0], 0);
    // The page was released by hand, so the pointer is cleared to keep FreeFont in TearDown from
    // finding it.
    font->pages[0] = nullptr;
    EXPECT_EQ(GetGlyph(font, 'a'), nullptr) << "no page 0 at all";
    EXPECT_EQ(DrawGlyph(font, 'a', 10, 10), 0);
    EXPECT_EQ(GetFontCharWidth(font, 'a'), 0);
    EXPECT_TRUE(Quads().empty());
}

TEST_F(FontTest, AFontWithoutItsImageAdvancesButDrawsNothing)
{
    font->texture = nullptr;
    EXPECT_EQ(DrawGlyph(font, 'a', 10, 10), 6);
    Print("ab");
    FlushTextBuffer();
    EXPECT_TRUE(Quads().empty());
}

TEST_F(FontTest, TabStopsCountFromTheOrigin)
{
    SetConsoleXY(10, 0);
    // Stops lie 16 pixels apart here, and the result is x + 16 - (x - 10) % 16. For 25 that is 25
    // + 16 - 15 = 26, and for 9 the remainder is -1, giving 9 + 16 + 1 = 26.
    const int16_t cases[][2] = {{10, 26}, {11, 26}, {25, 26}, {26, 42}, {9, 26}, {-6, 10}};  // the remainder keeps the sign of x - origin
    for (const auto &c : cases) {
        EXPECT_EQ(TabPosition(c[0]), c[1]) << c[0];
    }
}

TEST_F(FontTest, MeasuresOfCharactersAndStrings)
{
    EXPECT_EQ(GetFontHeight(nullptr), 4);
    EXPECT_EQ(GetFontHeight(font), 16);
    EXPECT_EQ(GetFontCharWidth(font, 0), 0);
    EXPECT_EQ(GetStringWidth("   "), 3 * 4) << "blanks are spacing + space width";
    font->spacing = 1;
    EXPECT_EQ(GetStringWidth("   "), 3 * 5);
    // Spacing counts for each of the four letters, 4 * (6 + 1) = 28, and the pair takes 2 off,
    // leaving 26.
    EXPECT_EQ(GetStringWidth("abcd"), 4 * 7 - 2) << "the kerning of c before d";
    font->spacing = 0;
    SetFontStyle(FONT_STYLE_BOLD);
    EXPECT_EQ(GetCharWidth('a'), 7);
    EXPECT_EQ(GetStringWidth("ab"), 14);
    SetFontStyle(0);
    SetFontScale(1.5f);
    EXPECT_EQ(GetFontHeight(font), 24);
    EXPECT_EQ(GetFontCharWidth(font, 'a'), 9);
    EXPECT_EQ(GetStringWidth("ab"), 18);
    SetConsoleXY(10, 10);
    // At scale 1.5 the offsets are 4.5 and -4.5, and each loses its fraction before it is added:
    // 10 + 4 = 14 and 10 - 4 = 6. Cutting the sum 5.5 instead would give 5.
    SetConsoleXYScaled(3, -3);
    int16_t at[2];
    GetConsoleXY(at);
    EXPECT_EQ(at[0], 14);
    EXPECT_EQ(at[1], 6);
}

TEST_F(FontTest, QueuedPrintMovesTheConsoleAsDrawingWould)
{
    SetConsoleXY(5, 7);
    Print("ab\ncd");
    int16_t at[2];
    GetConsoleXY(at);
    // The line feed returns x to the origin 5, so only the second line counts: 5 + 6 - 2 + 6 = 15.
    EXPECT_EQ(at[0], 5 + 6 - 2 + 6) << "origin + c + kerning(c, d) + d";
    EXPECT_EQ(at[1], 7 + 16);
    ASSERT_EQ(QueuedTexts(), std::vector<std::string>{"ab\ncd"});
    EXPECT_TRUE(Quads().empty()) << "nothing drawn before the flush";

    FlushTextBuffer();
    EXPECT_EQ(Quads().size(), 4u * 6);
    // Flushing moves the position stored in the entry along as it draws. The entry itself stays in
    // the table until PrepareTextBuffer.
    EXPECT_EQ(Entry(0)->x, at[0]) << "drawing ends where the console went";
    EXPECT_EQ(Entry(0)->y, at[1]);
    PrepareTextBuffer();
    EXPECT_EQ(_FontBase.entries.used, 0u);
    EXPECT_EQ(_FontBase.cursor, _FontBase.textbuffer.text);
}

TEST_F(FontTest, ImmediatePrintDrawsAtOnceWithTheConsoleColour)
{
    SetFontMode(1);
    SetConsoleColour(0x00123456);
    SetFontTransparency(0x80);
    SetConsoleXY(0, 0);
    Print("a%d", 7);   // '7' has no glyph and draws as '?'
    EXPECT_EQ(_FontBase.entries.used, 0u);
    EXPECT_EQ(Quads().size(), 12u);
    // The transparency replaces the top byte of the console colour, turning 0x00123456 into
    // 0x80123456.
    EXPECT_EQ(_LimnerBase.constantcolour, 0x80123456u);
    int16_t at[2];
    GetConsoleXY(at);
    EXPECT_EQ(at[0], 12);
}

TEST_F(FontTest, TextBufferGrowsAndQueuedTextsFollow)
{
    const std::string long1(400, 'a'), long2(300, 'b');
    Print("%s", long1.c_str());
    // The old address is kept for comparison only. Once the buffer has moved it must not be read
    // through.
    const char *before = Entry(0)->text;
    Print("%s", long2.c_str());
    EXPECT_NE(Entry(0)->text, before) << "the buffer moved";
    // The queued entries point into the buffer, so they have to be moved with it when it grows, or
    // the first text would be lost.
    EXPECT_EQ(QueuedTexts(), (std::vector<std::string>{long1, long2}));
    for (int i = 0; i < 100; i++) {
        Print("%d", i);
    }
    EXPECT_EQ(_FontBase.entries.used, 102u) << "the entry table grew past 64";
    EXPECT_EQ(QueuedTexts().back(), "99");
}

TEST_F(FontTest, PrintWithoutAnOpenActiveFontDoesNothing)
{
    font->resource.usecount = 0;
    Print("ab");
    _FontBase.active = nullptr;
    Print("ab");
    EXPECT_EQ(_FontBase.entries.used, 0u);
}

TEST_F(FontTest, AFontFreedWhileItsTextIsQueuedIsNotDrawn)
{
    Print("ab");
    font->texture = nullptr;
    FreeFont(font);
    // TearDown must not free the font again.
    font = nullptr;
    EXPECT_EQ(_FontBase.active, nullptr);
    // The entry was queued with a font that no longer exists, so the flush must pass over it
    // without touching the font.
    FlushTextBuffer();
    EXPECT_TRUE(Quads().empty());
}

TEST_F(FontTest, GlyphQuadCornersAndTextureCoordinates)
{
    SetFontMode(1);
    // The left edge is 20 + 1 - 0.5 = 20.5 from the glyph's x offset and the half-pixel shift, the
    // top 30 + 2 - 0.5 = 31.5. The cell of 8 x 12 then ends at 28.5 and 43.5.
    EXPECT_EQ(DrawGlyph(font, 'a', 20, 30), 6);
    const std::vector<T_SCREEN_VERTEX> q = Quads();
    ASSERT_EQ(q.size(), 6u);
    const float u0 = font->pages[0]['a'].u, v0 = font->pages[0]['a'].v;
    // top-left, top-right, bottom-left, bottom-right, bottom-left, top-right
    const float expect[6][4] = {
        {20.5f, 31.5f, u0, v0}, {28.5f, 31.5f, u0 + 8 / 128.f, v0}, {20.5f, 43.5f, u0, v0 + 12 / 128.f},
        {28.5f, 43.5f, u0 + 8 / 128.f, v0 + 12 / 128.f}, {20.5f, 43.5f, u0, v0 + 12 / 128.f},
        {28.5f, 31.5f, u0 + 8 / 128.f, v0},
    };
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(q[i].x, expect[i][0]) << i;
        EXPECT_FLOAT_EQ(q[i].y, expect[i][1]) << i;
        EXPECT_FLOAT_EQ(q[i].u, expect[i][2]) << i;
        EXPECT_FLOAT_EQ(q[i].v, expect[i][3]) << i;
        EXPECT_EQ(q[i].z, 0.0f);
        EXPECT_EQ(q[i].rhw, 1.0f);
    }
    T_TABLE *commands = GetTexturedQuadCommands();
    ASSERT_EQ(commands->used, 1u);
    const auto *c = static_cast<T_TEXQUAD_COMMAND *>(GetTableEntry(commands, 0));
    EXPECT_EQ(c->texture, &texture);
    EXPECT_EQ(c->mode, _LimnerBase.textdrawmode);
    DrawGlyph(font, 'b', 26, 30);
    EXPECT_EQ(c->count, 12u) << "glyphs of one texture join one command";
}

TEST_F(FontTest, GlyphsAreClippedToTheClipRectangle)
{
    // The clip takes 3 columns on the left (21 to 23), 3 rows at the top (32 to 34) and 4 at the
    // bottom (40 to 43). The right side is untouched, so 29 - 24 = 5 columns remain.
    SetClip(24, 35, 100, 40);
    DrawGlyph(font, 'a', 20, 30);   // rectangle 21..29 x 32..44
    const std::vector<T_SCREEN_VERTEX> q = Quads();
    ASSERT_EQ(q.size(), 6u);
    EXPECT_FLOAT_EQ(q[0].x, 23.5f);
    EXPECT_FLOAT_EQ(q[0].y, 34.5f);
    EXPECT_FLOAT_EQ(q[3].x, 28.5f);
    EXPECT_FLOAT_EQ(q[3].y, 39.5f);
    EXPECT_FLOAT_EQ(q[0].u, font->pages[0]['a'].u + 3 / 128.f) << "three columns skipped";
    EXPECT_FLOAT_EQ(q[0].v, font->pages[0]['a'].v + 3 / 128.f) << "three rows skipped";
    EXPECT_FLOAT_EQ(q[3].u - q[0].u, 5 / 128.f);

    ClearQuads();
    // The glyph's first column is 21, and the right edge of the clip is exclusive, so not a single
    // column is inside.
    SetClip(0, 0, 21, 480);
    EXPECT_EQ(DrawGlyph(font, 'a', 20, 30), 6) << "wholly outside still advances";
    EXPECT_TRUE(Quads().empty());
}

TEST_F(FontTest, BoldDrawsTwiceOnePixelApartAndSlantLeansTheTop)
{
    SetFontStyle(FONT_STYLE_BOLD);
    SetConsoleXY(0, 0);
    Print("a");
    FlushTextBuffer();
    std::vector<T_SCREEN_VERTEX> q = Quads();
    ASSERT_EQ(q.size(), 12u);
    // Each quad has six vertices, so q[6] is the same corner as q[0] in the second copy.
    EXPECT_FLOAT_EQ(q[6].x - q[0].x, 1.0f);
    EXPECT_EQ(Entry(0)->x, 7) << "bold advances one pixel more";

    ClearQuads();
    // The bold text is dropped from the queue, so that Entry(0) below is the slanted one and the
    // flush does not draw both.
    PrepareTextBuffer();
    SetFontStyle(FONT_STYLE_SLANTED);
    SetConsoleXY(0, 0);
    Print("a");
    FlushTextBuffer();
    q = Quads();
    ASSERT_EQ(q.size(), 6u);
    // A shear of a fifth about the line's bottom (16): the glyph's rows 2 to 14 lean right.
    const float top = (16 - 2) * 0.2f, low = (16 - 14) * 0.2f;
    EXPECT_FLOAT_EQ(q[0].x, 1 - 0.5f + top);
    EXPECT_FLOAT_EQ(q[1].x, 9 - 0.5f + top);
    EXPECT_FLOAT_EQ(q[2].x, 1 - 0.5f + low);
    EXPECT_FLOAT_EQ(q[3].x, 9 - 0.5f + low);
    // Corners 1 and 2 lie on the right and left sides, so their u still differs by the full 8
    // texels: the shear moves positions and leaves the texture coordinates alone.
    EXPECT_FLOAT_EQ(q[1].u, q[2].u + 8 / 128.f) << "the glyph's own texels";
    EXPECT_EQ(Entry(0)->x, 6) << "the advance as designed";
}

TEST_F(FontTest, WordWrapBreaksAfterBlanksAndInsideLongWords)
{
    struct Case {
        const char *text;
        int16_t width;
        std::vector<std::string> lines;
        const char *why;
    };
    // In the first case "abc " is 18 + 4 = 22 wide, d makes 28 and e 34, which is over 30, so the
    // line goes back to the blank. In the second, "abc" fills the 18 exactly and d is the letter
    // that overflows; with no break to go back to, it stays on the line.
    const Case cases[] = {
        {"abc def", 30, {"abc ", "def"}, "the blank stays on the first line"},
        {"abcdefgh", 18, {"abcd", "efgh"}, "a long word is cut after the overflowing letter"},
        {"ab.cd", 18, {"ab.", "cd"}, "a full stop breaks as a blank does"},
        {"ab\ncd", 100, {"ab", "cd"}, "line feeds end lines"},
    };
    for (const Case &c : cases) {
        PrepareTextBuffer();
        FormatStringToWidth(c.text, 10, 20, c.width, 0, 0);
        EXPECT_EQ(QueuedTexts(), c.lines) << c.why;
        for (uint32_t i = 0; i < _FontBase.entries.used; i++) {
            EXPECT_EQ(Entry(i)->x, 10) << c.why;
            EXPECT_EQ(Entry(i)->y, 20 + 16 * int(i)) << c.why;
        }
    }
    PrepareTextBuffer();
    FormatStringToWidth("abc def", 10, 20, 30, 1, 0);
    // The trailing blank counts in the width: 22 gives x 10 + 4 = 14, and "def" with 18 gives 10 +
    // 6 = 16.
    EXPECT_EQ(Entry(0)->x, 10 + (30 - 22) / 2) << "centred by the width of what the line prints";
    EXPECT_EQ(Entry(1)->x, 10 + (30 - 18) / 2);
}

TEST_F(FontTest, WrappedTextDimensions)
{
    int16_t out[2];
    // A null font stands for the active one. The width reported is the 30 asked for, although the
    // widest line takes only 22, and the height is 2 lines of 16.
    GetFormatStringDimensions("abc def", out, 30, nullptr);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 32);
    GetFormatStringDimensions("ab\ncd\nef", out, 100, font);
    EXPECT_EQ(out[1], 48);
    // The lines are "abcd", "efgh" and "ij", so 3 * 16 = 48. The font has no i or j, and both are
    // measured as the question mark, 6 wide.
    GetFormatStringDimensions("abcdefghij", out, 18, font);
    EXPECT_EQ(out[1], 48) << "no blank: cut after the overflow, as FormatStringToWidth prints it";
}

}  // namespace
