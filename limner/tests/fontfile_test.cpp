// Font files: the block reader over small hand-made files, the generated default font
// against FreeType, and every cut and damaged size field of the generated file.
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "exec/memory.h"
#include "files_fixture.h"
#include "compression/tests/rnc_fixture.h"
#include "exec/resources.h"
#include "limner/font.h"

namespace fs = std::filesystem;

namespace {

// Builds file images low byte first. Each method appends and returns the same object, so calls
// chain; a chain on a temporary must be copied before the full expression ends.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes &U8(uint32_t v) { data.push_back(uint8_t(v)); return *this; }
    Bytes &U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Bytes &U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Bytes &Text(const std::string &s) { data.insert(data.end(), s.begin(), s.end()); return U8(0); }
    Bytes &Block(uint8_t type, const Bytes &body)
    {
        // The size counts its own four bytes but not the type byte: a six-byte info body is stored
        // with size 10, and the next type byte follows size + 1 bytes after this one.
        U8(type).U32(uint32_t(body.data.size()) + 4);
        data.insert(data.end(), body.data.begin(), body.data.end());
        return *this;
    }
};

Bytes Info(uint8_t height, uint8_t flags = 0)
{
    Bytes b;
    return b.U16(height).U8(flags).U8(0).U16(100);
}

// Writes one 18-byte record per code: code, x, y, width, height, x offset, y offset and advance in
// 16 bits each, then two single bytes. The -2 goes in as 0xFFFE and must come back signed.
Bytes Chars(std::initializer_list<uint16_t> codes)
{
    Bytes b;
    for (uint16_t c : codes) {
        b.U16(c).U16(1).U16(2).U16(5).U16(9).U16(1).U16(uint16_t(-2)).U16(7).U8(0).U8(15);
    }
    return b;
}

// Six bytes per pair and no count in front, so the block size alone tells how many pairs there
// are.
Bytes Kerning(std::initializer_list<std::array<int, 3>> pairs)
{
    Bytes b;
    for (const auto &p : pairs) {
        b.U16(uint16_t(p[0])).U16(uint16_t(p[1])).U16(uint16_t(p[2]));
    }
    return b;
}

Bytes Header(const char *signature = "BMF")
{
    Bytes b;
    b.data = {uint8_t(signature[0]), uint8_t(signature[1]), uint8_t(signature[2]), 3};
    return b;
}

const char *kGenerated = "MS Sans Serif8";
constexpr uint32_t kGeneratedPixels = 11;   // the generator's FreeType size for it

class FontFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = filetest::MakeTestFolder("fontfile");
        const char *root = std::getenv("ZVX_TEST_ROOT");
        InitResourceSystem(root != nullptr ? root : "");
        ASSERT_TRUE(InitFontSystem());
    }
    void TearDown() override
    {
        // Reverses the order of SetUp, so fonts a test left open are freed while the resource
        // system is still up.
        RemoveFontSystem();
        CloseResourceSystem();
        std::error_code e;
        fs::remove_all(dir, e);
    }
    // A second call with the same name replaces the earlier file.
    std::string Write(const std::vector<uint8_t> &bytes, const char *name = "test.fnt")
    {
        const std::string p = (dir / name).string();
        filetest::WriteAll(p, bytes);
        return p;
    }
    T_FONT *Load(const Bytes &b) { return LoadFont(Write(b.data).c_str()); }
    static fs::path GeneratedPath()
    {
        const char *root = std::getenv("ZVX_TEST_ROOT");
        return fs::path(root != nullptr ? root : "") / "System" / "Resources" / "Fonts" / (std::string(kGenerated) + ".fnt");
    }
    fs::path dir;
};

TEST_F(FontFileTest, SignatureAndFirstBlockAreChecked)
{
    // Bytes is held by value because the builder chains in the table return references to
    // temporaries.
    struct Case {
        Bytes bytes;
        bool loads;
        const char *why;
    };
    const Case cases[] = {
        {Header("bmf").Block(1, Info(18)), true, "the signature in any case"},
        {Header("BMX").Block(1, Info(18)), false, "another signature"},
        {Header().Block(2, Info(18)).Block(1, Info(18)), false, "the first block must be info"},
        {Header(), false, "no block at all"},
        {Bytes{}, false, "an empty file"},
    };
    for (const Case &c : cases) {
        T_FONT *f = Load(c.bytes);
        EXPECT_EQ(f != nullptr, c.loads) << c.why;
        // Reached for the refused cases too, so FreeFont has to accept null.
        FreeFont(f);
    }
    EXPECT_EQ(LoadFont((dir / "missing.fnt").string().c_str()), nullptr);
}

TEST_F(FontFileTest, BlocksBuildTheFont)
{
    // The loader can get past type 7 only by its size field; a wrong step there would lose the
    // image and character blocks behind it.
    T_FONT *f = Load(Header()
                         .Block(1, Info(18, 0x5A))
                         .Block(7, Bytes().U32(0xDEADBEEF))
                         .Block(3, Bytes().Text("none.tga"))
                         .Block(4, Chars({'A', 0x0411})));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->height, 18);
    EXPECT_EQ(f->spacewidth, 4);
    EXPECT_EQ(f->flags, 0x5A);
    EXPECT_EQ(f->texture, nullptr) << "the image is missing: glyphs are kept, drawn as nothing";
    // The high byte of a code picks the page and the low byte the slot: 0x0411 is page 4, slot
    // 0x11.
    ASSERT_NE(f->pages[4], nullptr) << "the block after the unknown type 7 was read";
    const T_GLYPH &g = f->pages[4][0x11];
    EXPECT_EQ(g.present, 1);
    EXPECT_EQ(g.advance, 7);
    EXPECT_EQ(g.xoffset, 1);
    EXPECT_EQ(g.yoffset, -2);
    // A page without characters stays null, so code that indexes pages must test the pointer
    // first.
    EXPECT_EQ(f->pages[1], nullptr);
    EXPECT_EQ(GetFontCharWidth(f, 0x0411), 7);
    FreeFont(f);
}

TEST_F(FontFileTest, KerningPairsAreOrderedByFirstCharacter)
{
    // The pair for 66 is first in the file but must end up last, while the two pairs of 65 keep
    // their file order. Codes 86 and 87 have no glyphs, and their pairs are kept all the same.
    T_FONT *f = Load(Header()
                         .Block(1, Info(12))
                         .Block(3, Bytes().Text("none.tga"))
                         .Block(4, Chars({65, 66}))
                         .Block(5, Kerning({{66, 65, -1}, {65, 86, -2}, {65, 87, -1}})));
    ASSERT_NE(f, nullptr);
    std::vector<std::array<int, 3>> order;
    // The list ends in a sentinel whose succ is null, so the loop stops before taking it for a
    // pair. The cast relies on the node being at the start of T_KERNING_PAIR.
    for (t_sNode *n = f->kerning.head; n->succ != nullptr; n = n->succ) {
        const auto *p = reinterpret_cast<T_KERNING_PAIR *>(n);
        order.push_back({p->first, p->second, p->amount});
    }
    EXPECT_EQ(order, (std::vector<std::array<int, 3>>{{65, 86, -2}, {65, 87, -1}, {66, 65, -1}}));
    EXPECT_EQ(f->pages[0][65].kerning, reinterpret_cast<T_KERNING_PAIR *>(f->kerning.head));
    EXPECT_EQ(f->pages[0][66].kerning->second, 65);
    EXPECT_EQ(GetFontKerning(f, 65, 87), -1);
    EXPECT_EQ(GetFontKerning(f, 65, 66), 0);
    EXPECT_EQ(GetFontKerning(f, 66, 65), -1);
    FreeFont(f);
}

// 100,000 pairs in a packed file load in one pass: ordered by first character, and in file
// order among pairs of one first character.
TEST_F(FontFileTest, ManyPackedKerningPairsLoadInOrder)
{
    constexpr uint32_t kPerBlock = 100, kPairs = 100000;
    Bytes pairs;
    for (uint32_t i = 0; i < kPairs; i++) {
        const uint32_t k = i % kPerBlock;
        // First characters fall from 90 to 81 ten times per block, and k is the second character:
        // k = 23 gives the pair 87, 23.
        pairs.U16(90 - k % 10).U16(k).U16(uint16_t(-1));
    }
    const Bytes file = Header().Block(1, Info(12)).Block(5, pairs);
    const std::vector<uint8_t> packed = rnctest::PackRepeating(file.data, kPerBlock * 6);
    // The pairs alone take 600,000 bytes unpacked, so this shows that LoadFont really gets packed
    // data.
    ASSERT_LT(packed.size(), 20000u);
    T_FONT *f = LoadFont(Write(packed).c_str());
    ASSERT_NE(f, nullptr);
    uint32_t count = 0, previous = 0, expected = 0;
    bool ordered = true;
    for (t_sNode *n = f->kerning.head; n->succ != nullptr; n = n->succ, count++) {
        const auto *p = reinterpret_cast<T_KERNING_PAIR *>(n);
        if (p->first != previous) {
            ordered = ordered && p->first > previous;
            previous = p->first;
            expected = 90u - p->first;   // the first pair of this character in the file
        }
        ordered = ordered && p->second == expected;
        // Second characters step by 10 and wrap at 100: for 81 they go 9, 19 and on to 99, then
        // (99 + 10) % 100 = 9 again. A lost or swapped pair breaks the chain.
        expected = (expected + 10) % kPerBlock;
    }
    EXPECT_EQ(count, kPairs);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(reinterpret_cast<T_KERNING_PAIR *>(f->kerning.head)->first, 81);
    FreeFont(f);
}

TEST_F(FontFileTest, DamagedBlocksAreRefused)
{
    // Offset 5 is the low byte of the first block's size, after four header bytes and the type
    // byte.
    Bytes tiny = Header().Block(1, Info(12));
    tiny.data[5] = 3;   // size 3: less than its own size field
    Bytes huge = Header().Block(1, Info(12));
    huge.data[5] = 7;   // one byte more than the file holds
    struct Case {
        Bytes bytes;
        const char *why;
    };
    // A block header is five bytes, so the last case ends after two of them; the short info body
    // lacks even the second byte of its height.
    const Case cases[] = {
        {Header().Block(1, Info(12)).Block(4, Chars({65})).Block(3, Bytes().Text("x.tga")), "chars before pages"},
        {tiny, "a block size below 4"},
        {huge, "a block running past the end"},
        {Header().Block(1, Bytes().U8(12)), "an info block too short for its flags"},
        {Header().Block(1, Info(12)).Block(3, Bytes().U8('x')), "an unterminated image name"},
        {Header().Block(1, Info(12)).U8(2).U8(4), "a block header cut short"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Load(c.bytes), nullptr) << c.why;
    }
}

TEST_F(FontFileTest, GeneratedFontOpensAsAResourceAndMatchesFreeType)
{
    ASSERT_TRUE(fs::exists(GeneratedPath())) << "the content build makes " << GeneratedPath();
    T_FONT *f = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, kGenerated, 0x01CC, 0));
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(GetFontName(f), kGenerated);
    // A second open by the same name returns the same font and raises its use count.
    EXPECT_EQ(reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, kGenerated, 0x01CC, 0)), f) << "shared";
    EXPECT_EQ(f->resource.usecount, 2u);

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, kGeneratedPixels);
    // FreeType metrics count 1/64 pixel and the descender is negative, so subtracting it adds: 704
    // - (-192) = 896, and 896 >> 6 = 14.
    EXPECT_EQ(f->height, (face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    int compared = 0;
    // Codes 33 to 126 and 161 to 255 are compared, 94 + 95 = 189 of them, which clears the bound
    // of 180 below.
    for (uint16_t code = 33; code < 256; code++) {
        if (code >= 127 && code < 161) {
            continue;
        }
        ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_DEFAULT), 0);
        // Adding 32, half a pixel, rounds to nearest: an advance of 423 gives 455 >> 6 = 7.
        EXPECT_EQ(GetFontCharWidth(f, code), (face->glyph->advance.x + 32) >> 6) << "code " << code;
        compared++;
    }
    EXPECT_GT(compared, 180);
    for (const char *pair : {"AV", "To", "LT", "Yo"}) {
        FT_Vector k = {0, 0};
        // FreeType takes glyph indices here, the font takes character codes. The default mode
        // returns whole pixels in 1/64 units, so the shift drops no fraction: -64 becomes -1.
        FT_Get_Kerning(face, FT_Get_Char_Index(face, pair[0]), FT_Get_Char_Index(face, pair[1]), FT_KERNING_DEFAULT, &k);
        EXPECT_EQ(GetFontKerning(f, pair[0], pair[1]), k.x >> 6) << pair;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // In file order by first character, each glyph pointing at the first of its run.
    uint16_t last = 0;
    for (t_sNode *n = f->kerning.head; n->succ != nullptr; n = n->succ) {
        const auto *p = reinterpret_cast<T_KERNING_PAIR *>(n);
        EXPECT_GE(p->first, last);
        if (p->first != last) {
            EXPECT_EQ(GetGlyph(f, p->first)->kerning, p);
        }
        last = p->first;
    }
    EXPECT_TRUE(RemoveResource(&f->resource));
    // The second reference is left open: removing the system frees it with the list.
}

TEST_F(FontFileTest, EveryCutAndDamagedSizeOfTheGeneratedFileIsRefused)
{
    const std::vector<uint8_t> whole = filetest::ReadAll(GeneratedPath().string());
    ASSERT_GT(whole.size(), 100u) << "the content build makes " << GeneratedPath();
    // A cut at a block boundary leaves a shorter valid file.
    std::vector<size_t> boundaries;
    // A step is five header bytes plus size - 4 body bytes: size 10 at offset 4 leads to 15. The
    // top byte is widened before its shift to keep it out of an int's sign bit.
    for (size_t at = 4; at + 5 <= whole.size();) {
        at += 5 + (whole[at + 1] | whole[at + 2] << 8 | whole[at + 3] << 16 | size_t(whole[at + 4]) << 24) - 4;
        boundaries.push_back(at);
    }
    ASSERT_EQ(boundaries.back(), whole.size());
    // A cut at 4 leaves the bare header; that offset is not in boundaries, so it must be refused.
    for (size_t n = 0; n < whole.size(); n++) {
        const bool boundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
        // A fresh file each time: rewriting one in place makes the file system flush it.
        const std::string name = "cut" + std::to_string(n) + ".fnt";
        const std::string path = Write(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), name.c_str());
        T_FONT *f = LoadFont(path.c_str());
        ASSERT_EQ(f != nullptr, boundary) << "cut at " << n;
        FreeFont(f);
        fs::remove(path);
    }
    for (size_t b = 0; b < boundaries.size(); b++) {
        // A block starts where the one before it ends, the first at offset 4; + 1 steps over the
        // type byte.
        const size_t field = (b == 0 ? 4 : boundaries[b - 1]) + 1;
        // 0 and 3 are smaller than the size field itself; the two large values point past the end,
        // and 0xFFFFFFFF wraps to 0 if 1 is added in 32 bits.
        for (uint32_t size : {0u, 3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            std::vector<uint8_t> damaged = whole;
            for (int i = 0; i < 4; i++) {
                damaged[field + i] = uint8_t(size >> (8 * i));
            }
            const std::string name = "damaged" + std::to_string(b) + "_" + std::to_string(size) + ".fnt";
            EXPECT_EQ(LoadFont(Write(damaged, name.c_str()).c_str()), nullptr) << "block " << b << " size " << size;
        }
    }
}

}  // namespace

// ---- a line of text in the generated font on llvmpipe ------------------------------------

#include "glyph_fixture.h"
#include "limner/bitmap.h"
#include "limner/drawbuffer.h"
#include "limner/imagefile.h"
#include "limner/state.h"

namespace {

class GlTextTest : public glyphtest::GlyphDeviceTest {
protected:
    void SetUp() override
    {
        GlyphDeviceTest::SetUp();
        // A failed assertion in the base SetUp returns from that function only, so the drawing
        // calls below need this check.
        if (HasFatalFailure()) {
            return;
        }
        SetClip(0, 0, 640, 480);
        ClearScreen(0xFF000000);
    }
    // The green channel of a rectangle in four levels, one text row per pixel row.
    std::string Picture(int32_t x, int32_t y, uint32_t w, uint32_t h)
    {
        std::vector<uint32_t> px(size_t(w) * h);
        EXPECT_EQ(Dev()->ReadBackBuffer(x, y, w, h, px.data(), w * 4), gpu::OK);
        std::string s;
        for (uint32_t r = 0; r < h; r++) {
            for (uint32_t c = 0; c < w; c++) {
                // Green sits in bits 8 to 15. A level of 20 gives a space, 64 a dot, 128 a plus
                // and 200 a hash.
                const uint32_t g = (px[r * w + c] >> 8) & 0xFF;
                s += g < 32 ? ' ' : g < 96 ? '.' : g < 160 ? '+' : '#';
            }
            s += '\n';
        }
        return s;
    }
};

TEST_F(GlTextTest, ALineInTheGeneratedFontMatchesItsGoldenImage)
{
    T_FONT *f = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, kGenerated, 0x01CC, 0));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->texture, nullptr) << "the glyph image opened through the texture list";
    EXPECT_FLOAT_EQ(f->texscale, float(f->height) / float(f->texture->height));
    _FontBase.active = f;
    SetFontMode(0);
    SetConsoleXY(2, 1);
    SetConsoleColour(0x00FFFFFF);
    Print("AVo, gjy!");
    FlushDrawBuffers();
    // The kerning of A before V pulls the V in; g, j and y reach below the line.
    const std::string golden =
        "     #+   #+    #.                      #         .#\n"
        "    +##   .#   .#                                 .#\n"
        "    #.#.   #.  #+  .###.         .##+#  # ++   #  .#\n"
        "   .# .#   ++  #   #. +#         #. +#  #  #  ++  .#\n"
        "   ++  #   .# +#  .#   #        .#   #  #  #. #.  .#\n"
        "   #####+   #.#.  .#   #        .#   #  #  .#.#   .#\n"
        "  .#   .#   +##    #. +#         #. +#  #   ##.     \n"
        "  #+    #.   #+    .###.  #+     .##+#  #   +#    .#\n"
        "                          #         +# .#   ++      \n"
        "                                 ####..#+ .##       \n";
    // The second Picture call runs only when the comparison fails, to print the whole image.
    EXPECT_EQ(Picture(0, 4, 52, 10), golden) << Picture(0, 4, 52, 10);
    RemoveResource(&f->resource);
}

// The generated font with two char records damaged, one past the glyph image's width and
// one past its height: both glyphs are dropped with one line, the others are all there.
TEST_F(GlTextTest, GlyphsOutsideTheImageAreDropped)
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    const fs::path source = fs::path(root != nullptr ? root : "") / "System" / "Resources" / "Fonts" /
                            (std::string(kGenerated) + ".fnt");
    std::vector<uint8_t> bytes = filetest::ReadAll(source.string());
    ASSERT_GT(bytes.size(), 5u);
    size_t chars = 0, length = 0;
    for (size_t at = 4; at + 5 <= bytes.size();) {
        const uint32_t size = filetest::Le32At(bytes, at + 1);
        if (bytes[at] == 4) {
            chars = at + 5;
            length = size - 4;
        }
        // Moves from one type byte to the next, since size leaves out the type byte itself. After
        // the loop chars is the offset of the first record and length the bytes of all records.
        at += size + 1;
    }
    ASSERT_GE(length, 3u * 18) << "the chars block";
    const auto put = [&](size_t at, uint16_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    };
    // Still right after the damage below, which leaves the first two bytes of a record alone.
    const auto code = [&](size_t record) { return uint16_t(bytes[chars + record * 18] | bytes[chars + record * 18 + 1] << 8); };
    put(chars + 2, 250);                 // x, with a width of 10 past 256
    put(chars + 6, 10);
    // 120 + 9 = 129 is a single row too many, so the check has to be exact.
    put(chars + 18 + 4, 120);            // y, with a height of 9 past 128
    put(chars + 18 + 8, 9);
    const std::string path = (fs::path(filetest::MakeTestFolder("fontrect")) / "damaged.fnt").string();
    filetest::WriteAll(path, bytes);

    const int32_t kept = filetest::StartLog(5);
    T_FONT *f = LoadFont(path.c_str());
    filetest::StopLog(kept);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->texture, nullptr);
    // The damaged records lie outside the image only at this size; a larger one could contain
    // them.
    EXPECT_EQ(f->texture->width, 256);
    EXPECT_EQ(f->texture->height, 128);
    const auto present = [&](uint16_t c) { return f->pages[c >> 8] != nullptr && f->pages[c >> 8][c & 0xFF].present; };
    EXPECT_FALSE(present(code(0)));
    EXPECT_FALSE(present(code(1)));
    uint32_t others = 0;
    for (size_t r = 2; r < length / 18; r++) {
        others += present(code(r)) ? 1 : 0;
    }
    EXPECT_EQ(others, length / 18 - 2) << "every other glyph is there";
    uint32_t lines = 0;
    for (const std::string &line : filetest::logged) {
        lines += line.find("glyphs dropped") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(filetest::Logged("LoadFont: " + path + ": 2 glyphs dropped")) << "one line with the count";
    FreeFont(f);
}

// A scene pass leaves its vertex program bound (one that puts every vertex off the screen);
// the 2D flush that follows still draws its rectangle and its text with the fixed stages.
TEST_F(GlTextTest, AVertexProgramLeftBoundDoesNotHideTheFlush)
{
    T_PROGRAM_SHADER vs = {"void main() { gl_Position = vec4(4.0, 4.0, 0.5, 1.0); }", nullptr};
    ASSERT_EQ(CreateVertexProgramShader(&vs), gpu::OK);
    // Nothing below unbinds the program before the flush, so the flush has to switch to the fixed
    // stages itself.
    SetVertexProgram(vs.shader);
    T_FONT *f = reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, kGenerated, 0x01CC, 0));
    ASSERT_NE(f, nullptr);
    _FontBase.active = f;
    SetFontMode(0);
    SetConsoleXY(2, 1);
    SetConsoleColour(0x00FFFFFF);
    Print("AVo, gjy!");
    DrawRectangle(100, 100, 10, 10, 0xFF00FF00);
    FlushDrawBuffers();
    uint32_t p = 0;
    ASSERT_EQ(Dev()->ReadBackBuffer(105, 105, 1, 1, &p, 4), gpu::OK);
    EXPECT_EQ(p & 0xFFFFFF, 0x00FF00u) << "the rectangle";
    // A single strong pixel is enough here; the golden test checks the shapes.
    EXPECT_NE(Picture(0, 4, 52, 10).find('#'), std::string::npos) << "the text";
    RemoveResource(&f->resource);
    ReleaseProgramShader(&vs);
}

}  // namespace
