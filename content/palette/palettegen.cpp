// Palette's installation data, of our own: the palettes "Warm" and "Sea" written by the tool's
// own writer into "System\Resources\Palettes", its icon bank "AppPaletteIcons" (0 the
// application, a painter's palette; 1 a palette window's grid of swatches; 2 the About box's
// sign), and the 256-colour texture "Sunset.tex" (P_8) whose palette the tool imports.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "content/iconbank.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/bank.h"
#include "limner/colour.h"
#include "limner/raster.h"
#include "limner/texfile.h"
#include "limner/texture.h"
#include "plugins/palette/palette.h"

namespace {

// Builds palettes, icons and one texture in memory from the constant tables below and hands each
// to a library writer. main brings up the resource system and its types, runs the writers in turn
// until one fails, and takes everything down again. The palette and texture writers get no path
// argument, so the target path is lent to the object through its node name during the call. The
// icon writer takes a path and fetches texels through a callback.
struct Named {
    const char *name;
    // On a 0..255 scale, like the 255.0f that WritePalette adds as alpha.
    float r, g, b;
};

const Named kWarm[] = {
    {"Ember", 180, 40, 20},  {"Brick", 160, 70, 50},   {"Rust", 190, 90, 30},  {"Amber", 240, 160, 30},
    {"Honey", 235, 190, 90}, {"Straw", 240, 220, 140}, {"Rose", 230, 110, 120}, {"Plum", 120, 40, 80},
    {"Cocoa", 90, 50, 30},   {"Sand", 220, 200, 160},
};
const Named kSea[] = {
    {"Abyss", 10, 20, 60},  {"Deep", 20, 50, 110},     {"Wave", 40, 100, 170},  {"Lagoon", 30, 150, 160},
    {"Foam", 210, 240, 240}, {"Kelp", 40, 110, 60},    {"Coral", 240, 120, 100}, {"Shell", 245, 225, 210},
};

// Adds the colours in table order and stops at the first that fails; ok then stays false and no
// file is written. The palette is freed on either path.
bool WritePalette(const std::string &path, const char *name, const Named *colours, size_t count)
{
    T_PALETTE *palette = NewPalette(name);
    bool ok = palette != nullptr;
    for (size_t i = 0; ok && i < count; i++) {
        ok = AddPaletteColour(palette, T_RGBA{colours[i].r, colours[i].g, colours[i].b, 255.0f}, colours[i].name) !=
             nullptr;
    }
    if (ok) {
        // WritePaletteFile is given only the palette, so the path travels in the node name. The
        // string dies with this block, so the pointer must be cleared before FreePalette runs.
        std::string own = path;
        palette->resource.node.name = own.data();
        ok = WritePaletteFile(palette);
        palette->resource.node.name = nullptr;
    }
    FreePalette(palette);
    return ok;
}

// ---- the icon bank ---------------------------------------------------------------------------

using Picture = std::vector<const char *>;   // 16 rows of 16: '.' clear, else a colour key

// Colours are 0xAARRGGBB, and every listed key is opaque. '.' has no case of its own: it and any
// unknown letter give 0, fully clear.
uint32_t Key(char c)
{
    switch (c) {
    case '#': return 0xff302010;   // outline
    case 'w': return 0xffe8d0a0;   // the palette's wood
    case 'r': return 0xffd02828;
    case 'y': return 0xfff0d020;
    case 'g': return 0xff30a040;
    case 'b': return 0xff2850c8;
    case 'v': return 0xff8040b0;
    case 'k': return 0xff202020;
    case 'l': return 0xfff8f8f8;
    case 'i': return 0xff1848a0;   // the About sign
    default: return 0x00000000;
    }
}

const Picture kApplication = {
    "................", "....########....", "..##wwwwwwww##..", ".#wwrrwwwwyyww#.", "#wwwrrwwwwyywww#",
    "#wwwwwwwwwwwwww#", "#wggwwwwwwwwbbw#", "#wggww##wwwwbbw#", "#wwwww##wwwwwww#", "#wwwwwwwwwwvvww#",
    ".#wwwwwwwwwvvw#.", "..#wwwww###ww#..", "...#www#...##...", "....###.........", "................",
    "................",
};
const Picture kSwatches = {
    "................", ".##############.", ".#rrrr#yyyy#gg#.", ".#rrrr#yyyy#gg#.", ".#rrrr#yyyy#gg#.",
    ".##############.", ".#bbbb#vvvv#ll#.", ".#bbbb#vvvv#ll#.", ".#bbbb#vvvv#ll#.", ".##############.",
    ".#kkkk#wwww#rr#.", ".#kkkk#wwww#rr#.", ".#kkkk#wwww#rr#.", ".##############.", "................",
    "................",
};
const Picture kAbout = {
    "................", ".....######.....", "...##iiiiii##...", "..#iiiillliii#..", ".#iiiiillliiii#.",
    ".#iiiiiiiiiiii#.", "#iiiiillllliiii#", "#iiiiiilllliiii#", "#iiiiiilllliiii#", "#iiiiiilllliiii#",
    ".#iiiiilllliii#.", ".#iiiillllllii#.", "..#iiiiiiiiii#..", "...##iiiiii##...", ".....######.....",
    "................",
};

bool WriteIcons(const std::string &path)
{
    // The position in this list is the icon's number in the bank, so new pictures belong at the
    // end.
    const std::vector<const Picture *> pictures = {&kApplication, &kSwatches, &kAbout};
    return contentgen::WriteIconBank(path, "palette", uint32_t(pictures.size()), [&](uint32_t i, uint32_t *texels) {
        const Picture &p = *pictures[i];
        if (p.size() != 16) {
            return false;
        }
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 16; x++) {
                // A row that isn't 16 characters long is drawn clear, which keeps p[y][x] from
                // reading past its end. Row 2, column 3 lands in texels[35].
                texels[y * 16 + x] = Key(std::strlen(p[y]) == 16 ? p[y][x] : '.');
            }
        }
        return true;
    });
}

// ---- the texture -------------------------------------------------------------------------------

// A sky at sunset in twelve bands over a black ground: converted to P_8, its palette holds
// the thirteen colours and black once more in every unused entry.
bool WriteSunset(const std::string &path)
{
    static const uint32_t kBands[] = {0xff101848, 0xff182868, 0xff303c88, 0xff5a4898, 0xff8a4c98, 0xffb85088,
                                      0xffe05870, 0xfff07058, 0xfff89048, 0xfff8b040, 0xfff8d060, 0xfff8e890};
    constexpr uint16_t kSize = 64;
    T_RASTER r;
    InitRaster(&r);
    AllocRaster(&r, RM_ARGB_8888, kSize, kSize);
    if (r.data == nullptr) {
        return false;
    }
    for (uint32_t y = 0; y < kSize; y++) {
        // Four rows to a band: y 0..3 take kBands[0] and y 44..47 take kBands[11]. From 48 down
        // the ground is black; without the test, y 48 would index past the table.
        const uint32_t colour = y < 48 ? kBands[y / 4] : 0xff000000;
        for (uint32_t x = 0; x < kSize; x++) {
            WriteRasterPixel(RM_ARGB_8888, r.data + (size_t(y) * kSize + x) * 4, colour);
        }
    }
    // CreateTexture has no argument for the target format, so the conversion settings must be in
    // place before it is called.
    SetTextureConversionFormat(RM_P_8);
    SetTextureConversionMipLevel(1);
    T_TEXTURE *t = CreateTexture(&r, "Sunset", 0);
    FreeRaster(&r);
    if (t == nullptr) {
        return false;
    }
    std::string own = path;
    // The texture's own name pointer is kept aside and put back before FreeTexture, so that the
    // texture isn't left pointing into the local string.
    char *name = t->resource.node.name;
    t->resource.node.name = own.data();
    // A texture that came out in a format other than P_8 counts as a failure and isn't saved.
    const bool ok = t->format == RM_P_8 && SaveTexture(t) != 0;
    t->resource.node.name = name;
    FreeTexture(t);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: palettegen <installation root>\n");
        return 1;
    }
    const std::string root = argv[1];
    // The writers stamp the headers with the registered types' versions.
    InitResourceSystem("");
    InitTextureSystem();
    InitTextureBankSystem();
    bool ok = InstallPaletteType();
    const std::string palettes = root + "/System/Resources/Palettes/";
    // Each write runs only if all before it succeeded; the teardown below runs either way, in the
    // reverse order of the setup.
    ok = ok && WritePalette(palettes + "Warm.pal", "Warm", kWarm, std::size(kWarm));
    ok = ok && WritePalette(palettes + "Sea.pal", "Sea", kSea, std::size(kSea));
    ok = ok && WriteIcons(root + "/System/Resources/TextureBanks/AppPaletteIcons.bnk");
    ok = ok && WriteSunset(root + "/Resources/Textures/Palette/Sunset.tex");
    RemovePaletteType();
    RemoveTextureBankSystem();
    RemoveTextureSystem();
    CloseResourceSystem();
    if (!ok) {
        std::fprintf(stderr, "palettegen: the palette content could not be written\n");
    }
    return ok ? 0 : 1;
}
