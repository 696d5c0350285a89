// Makes the installation's default fonts: renders a TrueType face with FreeType into one
// glyph image (written by the image-file writer as TGA, grey coverage, which the font
// loader turns into alpha) and a ".fnt" file of the blocks the font loader reads.
// Usage: fontgen <fonts folder> <folder of the TrueType files>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "exec/files.h"
#include "content/texturegen.h"
#include "exec/memory.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "limner/raster.h"

namespace {

struct FontSpec {
    const char *name;       // the resource name the system opens
    const char *file;       // TrueType file
    uint32_t pixels;        // FreeType pixel size
};

// "MS Sans Serif8" is the windowing module's font for every role: 8 points at 96 dots
// an inch are 11 pixels to the em.
// The game's six faces at the sizes its font search finds for 800 x 600, 1024 x 768 and its
// 1600 x 1200 design (the size in the name times the screen height over 1200).
const FontSpec kFonts[] = {
    {"MS Sans Serif8", "DejaVuSans.ttf", 11},
    {"GameMenu12", "DejaVuSans-Bold.ttf", 12}, {"GameMenu15", "DejaVuSans-Bold.ttf", 15},
    {"GameMenu24", "DejaVuSans-Bold.ttf", 24},
    {"GameMenuSmall9", "DejaVuSans-Bold.ttf", 9}, {"GameMenuSmall11", "DejaVuSans-Bold.ttf", 11},
    {"GameMenuSmall18", "DejaVuSans-Bold.ttf", 18},
    {"GameDetail8", "DejaVuSans.ttf", 8}, {"GameDetail10", "DejaVuSans.ttf", 10},
    {"GameDetail16", "DejaVuSans.ttf", 16},
    {"GameSmall7", "DejaVuSans.ttf", 7}, {"GameSmall8", "DejaVuSans.ttf", 8}, {"GameSmall14", "DejaVuSans.ttf", 14},
    {"GameMedium10", "DejaVuSans.ttf", 10}, {"GameMedium12", "DejaVuSans.ttf", 12},
    {"GameMedium20", "DejaVuSans.ttf", 20},
    {"GameBig16", "DejaVuSans-Bold.ttf", 16}, {"GameBig20", "DejaVuSans-Bold.ttf", 20},
    {"GameBig32", "DejaVuSans-Bold.ttf", 32},
};

constexpr uint16_t kImageWidth = 256;
constexpr uint32_t kPad = 1;   // pixels between glyphs, so filtering never bleeds

std::vector<uint16_t> Codes()
{
    std::vector<uint16_t> codes;
    for (uint16_t c = 32; c < 127; c++) {
        codes.push_back(c);
    }
    for (uint16_t c = 160; c < 256; c++) {
        codes.push_back(c);
    }
    for (uint16_t c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x20AC}) {
        codes.push_back(c);
    }
    return codes;
}

struct Glyph {
    uint16_t code;
    uint16_t x, y, w, h;
    int16_t xoffset, yoffset, advance;
    std::vector<uint8_t> coverage;   // w x h
};

struct Bytes {
    std::vector<uint8_t> data;
    void U8(uint32_t v) { data.push_back(uint8_t(v)); }
    void U16(uint32_t v) { U8(v); U8(v >> 8); }
    void U32(uint32_t v) { U16(v); U16(v >> 16); }
    void Text(const std::string &s) { data.insert(data.end(), s.begin(), s.end()); U8(0); }
    void Block(uint8_t type, const Bytes &body)
    {
        U8(type);
        U32(uint32_t(body.data.size()) + 4);
        data.insert(data.end(), body.data.begin(), body.data.end());
    }
};

uint16_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 16;
    while (p < v) {
        p <<= 1;
    }
    return uint16_t(p);
}

bool WriteImage(const std::string &path, const std::vector<Glyph> &glyphs, uint16_t height)
{
    T_BITMAP *b = contentgen::NewArgbBitmap(kImageWidth, height);
    if (b == nullptr) {
        return false;
    }
    ZeroMem(b->raster.data, b->raster.size);
    auto *pixels = reinterpret_cast<uint32_t *>(b->raster.data);
    for (const Glyph &g : glyphs) {
        for (uint32_t r = 0; r < g.h; r++) {
            for (uint32_t c = 0; c < g.w; c++) {
                const uint32_t a = g.coverage[r * g.w + c];
                pixels[(g.y + r) * kImageWidth + g.x + c] = a << 24 | a << 16 | a << 8 | a;
            }
        }
    }
    return contentgen::WriteTgaAndFree(b, path);
}

bool MakeFont(FT_Library library, const FontSpec &spec, const std::string &out, const std::string &ttf)
{
    FT_Face face = nullptr;
    if (FT_New_Face(library, (ttf + "/" + spec.file).c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "fontgen: cannot open %s/%s\n", ttf.c_str(), spec.file);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, spec.pixels);
    const int32_t ascender = int32_t(face->size->metrics.ascender >> 6);
    const int32_t lineheight = int32_t((face->size->metrics.ascender - face->size->metrics.descender) >> 6);

    // Shelf packing in code order.
    std::vector<Glyph> glyphs;
    const std::vector<uint16_t> codes = Codes();
    uint32_t x = kPad, y = kPad, shelf = 0;
    for (uint16_t code : codes) {
        if (FT_Get_Char_Index(face, code) == 0 || FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bm = slot->bitmap;
        Glyph g = {code, 0, 0, uint16_t(bm.width), uint16_t(bm.rows), int16_t(slot->bitmap_left),
                   int16_t(ascender - slot->bitmap_top), int16_t((slot->advance.x + 32) >> 6), {}};
        if (x + g.w + kPad > kImageWidth) {
            x = kPad;
            y += shelf + kPad;
            shelf = 0;
        }
        g.x = uint16_t(x);
        g.y = uint16_t(y);
        x += g.w + kPad;
        shelf = std::max<uint32_t>(shelf, g.h);
        g.coverage.resize(size_t(g.w) * g.h);
        for (uint32_t r = 0; r < g.h; r++) {
            for (uint32_t c = 0; c < g.w; c++) {
                g.coverage[r * g.w + c] = bm.buffer[r * bm.pitch + c];
            }
        }
        glyphs.push_back(std::move(g));
    }
    const uint16_t height = NextPowerOfTwo(y + shelf + kPad);

    std::vector<std::pair<uint16_t, uint16_t>> pairsdone;
    Bytes kerning;
    if (FT_HAS_KERNING(face)) {
        for (const Glyph &l : glyphs) {
            for (const Glyph &r : glyphs) {
                FT_Vector k = {0, 0};
                FT_Get_Kerning(face, FT_Get_Char_Index(face, l.code), FT_Get_Char_Index(face, r.code), FT_KERNING_DEFAULT, &k);
                const int32_t amount = int32_t(k.x >> 6);
                if (amount != 0) {
                    kerning.U16(l.code);
                    kerning.U16(r.code);
                    kerning.U16(uint16_t(int16_t(amount)));
                }
            }
        }
    }

    const std::string image = std::string(spec.name) + ".tga";
    Bytes info, common, pages, chars, file;
    info.U16(uint16_t(lineheight));   // its low byte is the line height the loader keeps
    info.U8(0x80);                    // bit field: unicode
    info.U8(0);                       // character set
    info.U16(100);                    // vertical stretch, %
    info.U8(1);                       // super-sampling
    info.U32(0);                      // padding up, right, down, left
    info.U8(kPad);                    // spacing horizontal, vertical
    info.U8(kPad);
    info.U8(0);                       // outline
    info.Text(face->family_name ? face->family_name : "");
    common.U16(uint16_t(lineheight));
    common.U16(uint16_t(ascender));   // base
    common.U16(kImageWidth);
    common.U16(height);
    common.U16(1);                    // pages
    common.U8(0);                     // bit field
    common.U8(1);                     // alpha channel holds the glyphs
    common.U8(0);
    common.U8(0);
    common.U8(0);
    pages.Text(image);
    for (const Glyph &g : glyphs) {
        chars.U16(g.code);
        chars.U16(g.x);
        chars.U16(g.y);
        chars.U16(g.w);
        chars.U16(g.h);
        chars.U16(uint16_t(g.xoffset));
        chars.U16(uint16_t(g.yoffset));
        chars.U16(uint16_t(g.advance));
        chars.U8(0);                  // page
        chars.U8(15);                 // channels
    }
    file.data = {'B', 'M', 'F', 2};
    file.Block(1, info);
    file.Block(2, common);
    file.Block(3, pages);
    file.Block(4, chars);
    if (!kerning.data.empty()) {
        file.Block(5, kerning);
    }
    FT_Done_Face(face);

    if (!WriteImage(out + "/" + image, glyphs, height)) {
        std::fprintf(stderr, "fontgen: cannot write %s/%s\n", out.c_str(), image.c_str());
        return false;
    }
    const std::string fnt = out + "/" + spec.name + ".fnt";
    SaveFile(fnt.c_str(), file.data.data(), uint32_t(file.data.size()), 0);
    if (!FileExists(fnt.c_str())) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", fnt.c_str());
        return false;
    }
    std::printf("fontgen: %s: %zu glyphs, %zu kerning pairs, line %d, image %ux%u\n", spec.name, glyphs.size(),
                kerning.data.size() / 6, lineheight, unsigned(kImageWidth), unsigned(height));
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontgen <fonts folder> <TrueType folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out, error);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "fontgen: FreeType did not start\n");
        return 1;
    }
    bool ok = true;
    for (const FontSpec &spec : kFonts) {
        ok = MakeFont(library, spec, out, argv[2]) && ok;
    }
    FT_Done_FreeType(library);
    return ok ? 0 : 1;
}
