// Makes the race game's front-end data as simple placeholders: the five interface pictures
// (four TGA, one JPEG), the menu background "MainBack_1.jpg" and the reward pictures below
// the game's bitmap folder, and the seven texture banks the front end opens, each a few flat
// tiles with a border, written with the rendering layer's own image and bank writers; and the
// splash and end screens the game resource script lists.
// Usage: gamegen <bitmap folder> <texture bank folder>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "content/texturegen.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "limner/raster.h"
#include "limner/texture.h"

namespace {

constexpr int16_t kJpegQuality = 90;

struct Picture {
    const char *name;        // below the bitmap folder
    uint16_t width, height;
    uint32_t fill, border;   // ARGB
    bool jpeg;
};

const Picture kPictures[] = {
    {"Interface/SliderBack.tga", 256, 32, 0xC0303840, 0xFF8090A0, false},
    {"Interface/SliderBackHilight.tga", 256, 32, 0xE0506070, 0xFFD8E4D0, false},
    {"Interface/MainMenuBack.tga", 512, 64, 0xA0101418, 0xFFD8E4D0, false},
    {"Interface/ResourceLock.tga", 64, 64, 0xFF404040, 0xFFE0C040, false},
    {"Interface/MainMenuShadow.jpg", 256, 256, 0xFF202020, 0xFF000000, true},
    {"MainBack_1.jpg", 640, 480, 0xFF1E2A34, 0xFF3C5468, true},
    {"loading.jpg", 640, 480, 0xFF101820, 0xFFD8E4D0, true},   // the loading screen of a level without its own
};

struct Bank {
    const char *name;
    uint16_t side;           // texels of each tile
    uint32_t tiles;
};

const Bank kBanks[] = {
    {"AlphaShadow", 16, 4}, {"AlphaShadow32", 32, 4}, {"NewInterface16", 16, 16}, {"NewInterface32", 32, 16},
    {"NewInterface64", 64, 16}, {"Flags", 32, 8}, {"League", 32, 4},
    {"Default", 64, 8},   // the test car's HUD: its dashboard's textures
};

// A flat fill with a two-texel border and a diagonal mark, so that a picture's orientation shows.
uint32_t Texel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t fill, uint32_t border)
{
    if (x < 2 || y < 2 || x + 2 >= w || y + 2 >= h) {
        return border;
    }
    return x * h == y * w ? border : fill;
}

bool WritePicture(const std::string &folder, const Picture &p)
{
    T_BITMAP *b = contentgen::NewArgbBitmap(p.width, p.height);
    if (b == nullptr) {
        return false;
    }
    for (uint32_t y = 0; y < p.height; y++) {
        for (uint32_t x = 0; x < p.width; x++) {
            WriteRasterPixel(RM_ARGB_8888, b->raster.data + 4 * (size_t(y) * p.width + x),
                             Texel(x, y, p.width, p.height, p.fill, p.border));
        }
    }
    std::string path = folder + "/" + p.name;
    if (!p.jpeg) {
        return contentgen::WriteTgaAndFree(b, path);
    }
    b->resource.node.name = path.data();
    const bool ok = WriteJpeg(b);
    b->resource.node.name = nullptr;
    FreeBitmapRecord(b);
    return ok;
}

// Tile n of a bank: a grey ramp by its number, with the border.
uint32_t TileColour(uint32_t n, uint32_t tiles)
{
    const uint32_t v = 0x40 + (0xA0 * n) / (tiles > 1 ? tiles - 1 : 1);
    return 0xC0000000u | v << 16 | v << 8 | v;
}

bool WriteBank(const std::string &folder, const Bank &bank)
{
    auto *b = static_cast<T_TEXTURE_BANK *>(AllocMemC(sizeof(T_TEXTURE_BANK)));
    if (b == nullptr) {
        return false;
    }
    const T_TEXTURE_BANK_INIT init = {bank.tiles + 1, 0};
    InitTextureBank(b, &init);
    std::string path = folder + "/" + bank.name + ".bnk";
    b->resource.node.name = path.data();
    bool ok = true;
    for (uint32_t i = 0; ok && i < bank.tiles; i++) {
        T_RASTER r;
        InitRaster(&r);
        AllocRaster(&r, RM_ARGB_8888, bank.side, bank.side);
        ok = r.data != nullptr;
        for (uint32_t y = 0; ok && y < bank.side; y++) {
            for (uint32_t x = 0; x < bank.side; x++) {
                WriteRasterPixel(RM_ARGB_8888, r.data + 4 * (size_t(y) * bank.side + x),
                                 Texel(x, y, bank.side, bank.side, TileColour(i, bank.tiles), 0xFFD8E4D0));
            }
        }
        const std::string texname = "tile" + std::to_string(i);
        T_TEXTURE *t = ok ? CreateTexture(&r, texname.c_str(), 0) : nullptr;
        FreeRaster(&r);
        if (t == nullptr) {
            ok = false;
            break;
        }
        AddTextureToBank(b, t);
    }
    ok = ok && _SaveTextureBank(b) != 0;
    b->resource.node.name = nullptr;
    FreeTextureBank(b);
    if (!ok) {
        std::fprintf(stderr, "gamegen: could not write %s\n", path.c_str());
    }
    return ok;
}

// The pictures of Game.ini's reward elements, as level and championship scripts name them
// ("BITMAPS Rewards\\TestLoop.tga"): one small tile each, its own colour.
const Picture kRewardPictures[] = {
    {"Rewards/TestCar.tga", 64, 64, 0xFF2060C0, 0xFFE0E0E0, false},
    {"Rewards/TestRing.tga", 64, 64, 0xFF30A040, 0xFFE0E0E0, false},
    {"Rewards/TestLoop.tga", 64, 64, 0xFFC08020, 0xFFE0E0E0, false},
};

bool WriteRewardPictures(const std::string &folder)
{
    bool ok = true;
    for (const Picture &p : kRewardPictures) {
        if (!WritePicture(folder, p)) {
            std::fprintf(stderr, "gamegen: could not write %s\n", p.name);
            ok = false;
        }
    }
    return ok;
}

// ---- the splash and end screens --------------------------------------------------------------

// A start or end screen of the game resource script: a vertical ramp between two colours, a
// band across the middle and a chequered strip under it, like a track's start line.
struct Screen {
    const char *name;        // below the bitmap folder
    uint32_t top, bottom;    // ARGB of the ramp's ends
    uint32_t band;           // ARGB
};

const Screen kScreens[] = {
    {"Splash1.jpg", 0xFF0C1824, 0xFF2E5A78, 0xFFD8E4D0},
    {"End1.jpg", 0xFF241008, 0xFF784A2E, 0xFFE4D8C0},
};
constexpr uint16_t kScreenWidth = 640, kScreenHeight = 480;

uint32_t Mix(uint32_t a, uint32_t b, uint32_t t, uint32_t range)
{
    uint32_t out = 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const int32_t ca = int32_t(a >> shift & 0xFF), cb = int32_t(b >> shift & 0xFF);
        out |= uint32_t(ca + (cb - ca) * int32_t(t) / int32_t(range)) << shift;
    }
    return out;
}

uint32_t ScreenTexel(const Screen &s, uint32_t x, uint32_t y)
{
    const uint32_t bandtop = kScreenHeight * 2 / 5, bandbottom = kScreenHeight / 2;
    if (y >= bandtop && y < bandbottom) {
        return s.band;
    }
    if (y >= bandbottom + 8 && y < bandbottom + 40) {
        return ((x / 16) + ((y - bandbottom - 8) / 16)) % 2 == 0 ? 0xFF101010u : 0xFFF0F0F0u;
    }
    return Mix(s.top, s.bottom, y, kScreenHeight);
}

bool WriteScreens(const std::string &folder)
{
    bool ok = true;
    for (const Screen &s : kScreens) {
        T_BITMAP *b = contentgen::NewArgbBitmap(kScreenWidth, kScreenHeight);
        if (b == nullptr) {
            return false;
        }
        for (uint32_t y = 0; y < kScreenHeight; y++) {
            for (uint32_t x = 0; x < kScreenWidth; x++) {
                WriteRasterPixel(RM_ARGB_8888, b->raster.data + 4 * (size_t(y) * kScreenWidth + x), ScreenTexel(s, x, y));
            }
        }
        std::string path = folder + "/" + s.name;
        b->resource.node.name = path.data();
        const bool written = WriteJpeg(b);
        b->resource.node.name = nullptr;
        FreeBitmapRecord(b);
        if (!written) {
            std::fprintf(stderr, "gamegen: could not write %s\n", s.name);
        }
        ok = ok && written;
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gamegen <bitmap folder> <texture bank folder>\n");
        return 2;
    }
    // The bank writer stamps the header with the registered type's version.
    InitResourceSystem("");
    InitTextureBankSystem();
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    _BitmapBase.jpegquality = kJpegQuality;
    bool ok = true;
    for (const Picture &p : kPictures) {
        if (!WritePicture(argv[1], p)) {
            std::fprintf(stderr, "gamegen: could not write %s\n", p.name);
            ok = false;
        }
    }
    ok = WriteRewardPictures(argv[1]) && ok;
    for (const Bank &bank : kBanks) {
        ok = WriteBank(argv[2], bank) && ok;
    }
    ok = WriteScreens(argv[1]) && ok;
    RemoveTextureBankSystem();
    CloseResourceSystem();
    return ok ? 0 : 1;
}
