// The stored block read back and damaged blocks refused; the extension table; the
// conversion formats offered; the selector's names.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exec/strings.h"
#include "plugins/texelworks/texelworks.h"

namespace {

T_TEXTURE_TOOL_CONFIG Config()
{
    T_TEXTURE_TOOL_CONFIG c{};
    c.version = TEXTURE_TOOL_VERSION;
    c.mipcount = 3;
    c.format = RM_ARGB_4444;
    c.reserved32a = c.reserved32b = 32;
    c.bankmips = 1;
    AllocString("T:\\Tex", &c.textures);
    AllocString("T:\\Banks", &c.banks);
    AllocString("T:\\Fonts", &c.fonts);
    AllocString("T:\\Bitmaps", &c.bitmaps);
    AllocString("", &c.apppath);
    return c;
}

uint32_t StringBytes(const T_TEXTURE_TOOL_CONFIG &c)
{
    return c.textures.size + c.banks.size + c.fonts.size + c.bitmaps.size + c.apppath.size;
}

TEST(TexelworksBlock, WithoutDocumentsIsTheConfigTheStringsAndTheCount)
{
    T_TEXTURE_TOOL_CONFIG c = Config();
    const std::vector<uint8_t> block = EncodeTextureToolState(c, {});
    EXPECT_EQ(block.size(), 84u + StringBytes(c) + 4u);
    // The STRING fields hold no pointer: {0, size}.
    for (int i = 0; i < 5; i++) {
        uint32_t pointer = 0;
        std::memcpy(&pointer, block.data() + 44 + 8 * i, 4);
        EXPECT_EQ(pointer, 0u) << i;
    }
    uint32_t size = 0;
    std::memcpy(&size, block.data() + 52 + 4, 4);
    EXPECT_EQ(size, c.banks.size);
    // The buffers begin with the banks folder.
    EXPECT_STREQ(reinterpret_cast<const char *>(block.data() + 84), "T:\\Banks");
    FreeTextureToolConfig(&c);
}

TEST(TexelworksBlock, DocumentsComeBackWithTheirIdsKindsAndNames)
{
    T_TEXTURE_TOOL_CONFIG c = Config();
    std::vector<T_TEXTURE_DOC_RECORD> docs(3);
    docs[0] = {0x1E0, 0x1004, TEXDOC_TEXTURE, {2, RM_RGB_565, 0}, "C:\\a\\grass.tga"};
    docs[1] = {0, 0x1001, TEXDOC_IMAGE, {0, 0, 0}, "C:\\b\\pic.bmp"};
    docs[2] = {0x1E0, 0x1009, TEXDOC_BANK, {1, 0, 0}, "C:\\c\\icons.bnk"};
    const std::vector<uint8_t> block = EncodeTextureToolState(c, docs);
    uint32_t names = 0;
    for (const auto &d : docs) {
        names += uint32_t(22 + d.name.size());
    }
    EXPECT_EQ(block.size(), 84u + StringBytes(c) + 4u + names);
    T_TEXTURE_TOOL_CONFIG back{};
    std::vector<T_TEXTURE_DOC_RECORD> read;
    ASSERT_TRUE(DecodeTextureToolState(block.data(), uint32_t(block.size()), &back, &read));
    EXPECT_EQ(back.mipcount, 3u);
    EXPECT_EQ(back.format, uint32_t(RM_ARGB_4444));
    EXPECT_STREQ(back.textures.text, "T:\\Tex");
    EXPECT_STREQ(back.banks.text, "T:\\Banks");
    EXPECT_STREQ(back.bitmaps.text, "T:\\Bitmaps");
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(read[i].id, docs[i].id);
        EXPECT_EQ(read[i].kind, docs[i].kind);
        EXPECT_EQ(read[i].viewflags, docs[i].viewflags);
        EXPECT_EQ(read[i].name, docs[i].name);
        EXPECT_EQ(read[i].words[0], docs[i].words[0]);
    }
    FreeTextureToolConfig(&back);
    FreeTextureToolConfig(&c);
}

// A damaged block: another version, sizes past its end, a name without its end, bytes
// left over, a count too large. Each is refused and changes nothing.
TEST(TexelworksBlock, DamagedBlocksAreRefused)
{
    T_TEXTURE_TOOL_CONFIG c = Config();
    const std::vector<uint8_t> good = EncodeTextureToolState(c, {{0x1E0, 0x1000, TEXDOC_TEXTURE, {1, 10, 0}, "x.tga"}});
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
    };
    const Case cases[] = {
        {"version 5", [](std::vector<uint8_t> &b) { b[2] = 5; }},
        {"first word not 0", [](std::vector<uint8_t> &b) { b[0] = 1; }},
        {"string size past the end", [](std::vector<uint8_t> &b) { b[48] = 0xFF, b[49] = 0xFF, b[50] = 0xFF; }},
        {"string without its NUL", [&](std::vector<uint8_t> &b) { b[84 + c.banks.size - 1] = 'x'; }},
        {"cut short", [](std::vector<uint8_t> &b) { b.resize(b.size() - 3); }},
        {"name without its end", [](std::vector<uint8_t> &b) { b.back() = 'a'; }},
        {"bytes left over", [](std::vector<uint8_t> &b) { b.push_back(0); }},
        {"count too large", [&](std::vector<uint8_t> &b) {
             b[84 + StringBytes(c)] = 0xFF, b[84 + StringBytes(c) + 1] = 0xFF;
         }},
        {"header only", [](std::vector<uint8_t> &b) { b.resize(40); }},
        {"empty", [](std::vector<uint8_t> &b) { b.clear(); }},
    };
    for (const Case &k : cases) {
        std::vector<uint8_t> b = good;
        k.damage(b);
        T_TEXTURE_TOOL_CONFIG back{};
        back.mipcount = 77;
        std::vector<T_TEXTURE_DOC_RECORD> read;
        EXPECT_FALSE(DecodeTextureToolState(b.data(), uint32_t(b.size()), &back, &read)) << k.name;
        EXPECT_EQ(back.mipcount, 77u) << k.name;
        EXPECT_TRUE(read.empty()) << k.name;
    }
    FreeTextureToolConfig(&c);
}

TEST(TexelworksExtensions, TheKindByTheUpperCasedExtension)
{
    const std::pair<const char *, uint8_t> cases[] = {
        {"C:\\x\\grass.TGA", TEXDOC_TEXTURE}, {"pic.bmp", TEXDOC_IMAGE}, {"icons.BNK", TEXDOC_BANK},
        {"small.fnt", TEXDOC_FONT},          {"photo.jpg", TEXDOC_TEXTURE}, {"a.foo", TEXDOC_TEXTURE},
        {"grass.tex", TEXDOC_TEXTURE},       {"noext", TEXDOC_TEXTURE},  {"fog.f", TEXDOC_TEXTURE},
        {"faces.fx", TEXDOC_TEXTURE},        {"C:\\dir.bmp\\file", TEXDOC_TEXTURE},
    };
    for (const auto &[path, kind] : cases) {
        EXPECT_EQ(ExtensionKind(path), kind) << path;
    }
}

TEST(TexelworksConversion, FormatsWithoutAWriterAreNotOffered)
{
    const std::vector<uint32_t> formats = ConversionFormats();
    for (uint32_t f : {1u, 6u, 7u, 8u, 9u, 14u, 15u}) {
        EXPECT_EQ(std::count(formats.begin(), formats.end(), f), 0) << f;
    }
    for (uint32_t f : {uint32_t(RM_RGB_565), uint32_t(RM_ARGB_1555), uint32_t(RM_ARGB_4444), uint32_t(RM_ARGB_8888)}) {
        EXPECT_EQ(std::count(formats.begin(), formats.end(), f), 1) << f;
    }
}

TEST(TexelworksSelector, ACommaSplitsOnlyNamesTheSelectorJoined)
{
    EXPECT_EQ(SplitSelectorNames("a,b.bmp", 1), (std::vector<std::string>{"a,b.bmp"}));
    EXPECT_EQ(SplitSelectorNames("a.bmp,b.bmp,c.bmp", 3), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_TRUE(SplitSelectorNames("", 0).empty());
}

TEST(TexelworksRaw, SwizzlesOfA565Value)
{
    // R = 0b10101, G = 0b110011, B = 0b01110.
    const uint16_t v = uint16_t(0b10101 << 11 | 0b110011 << 5 | 0b01110);
    struct Case {
        uint16_t swizzle, r, g, b;
    };
    const Case cases[] = {
        {0, 0b10101, 0b110011, 0b01110},
        {1, 0b11001, 0b101010, 0b01110},
        {2, uint16_t((v >> 6) & 0x1F), uint16_t(v & 0x3F), 0b10101},
        {3, 0b10101, uint16_t(v & 0x3F), uint16_t((v >> 6) & 0x1F)},
    };
    for (const Case &c : cases) {
        const uint16_t out = ConvertSwizzled565(v, c.swizzle);
        EXPECT_EQ(out >> 11, c.r) << c.swizzle;
        EXPECT_EQ((out >> 5) & 0x3F, c.g) << c.swizzle;
        EXPECT_EQ(out & 0x1F, c.b) << c.swizzle;
    }
}

TEST(TexelworksFilm, TheBaseNameLosesOnlyItsTrailingDigits)
{
    EXPECT_EQ(FilmBaseName("C:\\films\\lvl2_0001.bmp"), "lvl2_");
    EXPECT_EQ(FilmBaseName("shot12.tga"), "shot");
    EXPECT_EQ(FilmBaseName("plain.bmp"), "plain");
}

TEST(TexelworksDocs, TheChannelMask)
{
    EXPECT_EQ(ChannelMask(0x1E0), 0xFFFFFFFFu);
    EXPECT_EQ(ChannelMask(0x100), 0xFF000000u);
    EXPECT_EQ(ChannelMask(0x20), 0x000000FFu);
    EXPECT_EQ(ChannelMask(0x40 | 0x80), 0x00FFFF00u);
}

}  // namespace

namespace {

// The raw search reads only inside the data: texels whose source or palette entry lies
// outside are black, whatever the offsets, for every byte width.
TEST(TexelworksRaw, TexelsFromOutsideTheDataAreBlack)
{
    const std::vector<uint8_t> raw = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};   // red, green, blue, white
    std::vector<uint16_t> out(8, 0x1234);
    SearchRawTexels({0, 0, 0, 2, 0}, raw.data(), raw.size(), 8, 1, out.data(), 8, 1);
    EXPECT_EQ(out, (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF, 0, 0, 0, 0}));
    // A modulo skips source bytes after each row.
    SearchRawTexels({0, 0, 2, 2, 0}, raw.data(), raw.size(), 1, 3, out.data(), 1, 3);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 3), (std::vector<uint16_t>{0xF800, 0x001F, 0}));
    // One byte a pixel: the palette starts 1024 bytes before the offset, so in a small file
    // only the entry of index 255 (at byte 0 here) lies inside it.
    SearchRawTexels({4, 0, 0, 1, 0}, raw.data(), raw.size(), 4, 1, out.data(), 4, 1);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 4), (std::vector<uint16_t>{0, 0, 0xE7C0, 0xE7C0}));
    // Three bytes a pixel (blue, green, red).
    const std::vector<uint8_t> bgr = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    SearchRawTexels({0, 0, 0, 3, 0}, bgr.data(), bgr.size(), 3, 1, out.data(), 3, 1);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 3), (std::vector<uint16_t>{0xF800, 0x001F, 0}));
    // An offset past the end: all black.
    SearchRawTexels({1000, 0, 0, 4, 0}, raw.data(), raw.size(), 8, 1, out.data(), 8, 1);
    EXPECT_EQ(out, std::vector<uint16_t>(8, 0));
    // A picture wider than the view: only its first columns land, the source rows keep their
    // width; rows below the picture are black.
    std::vector<uint16_t> view(2 * 2, 0x1234);
    SearchRawTexels({0, 0, 0, 2, 0}, raw.data(), raw.size(), 3, 1, view.data(), 2, 2);
    EXPECT_EQ(view, (std::vector<uint16_t>{0xF800, 0x07E0, 0, 0}));
}

}  // namespace
