// Texelworks' installation data and test content: its application icon bank, and a few
// images, textures, banks, a sprite sheet with its cuts and a numbered film of our own.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "content/texturegen.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/bank.h"
#include "limner/imagefile.h"
#include "limner/texfile.h"
#include "limner/texture.h"

namespace {

using contentgen::Hash;

// A w x h ARGB raster of the function; data null on failure.
T_RASTER Make(uint16_t w, uint16_t h, uint32_t (*texel)(uint32_t, uint32_t, uint32_t, uint32_t))
{
    T_RASTER r{};
    InitRaster(&r);
    AllocRaster(&r, RM_ARGB_8888, w, h);
    for (uint32_t y = 0; r.data != nullptr && y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            WriteRasterPixel(RM_ARGB_8888, r.data + 4 * (y * w + x), texel(x, y, w, h));
        }
    }
    return r;
}

uint32_t Checker(uint32_t x, uint32_t y, uint32_t, uint32_t)
{
    return ((x / 8 + y / 8) & 1) != 0 ? 0xFFE0A020u : 0xFF2050C0u;
}

uint32_t Gradient(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return 0xFF000000u | (x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40;
}

uint32_t Rings(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const int dx = int(x) - int(w / 2), dy = int(y) - int(h / 2);
    const uint32_t d = uint32_t(dx * dx + dy * dy);
    const bool odd = (d * 64 / (w * w)) % 2 != 0;
    const uint32_t a = odd ? 0xFF : 0x60;
    return a << 24 | (Hash(x, y, 7) & 0x1F1F1F) | (odd ? 0xC04020u : 0x2060C0u);
}

// Courses of bricks with mortar between, every other course offset by half a brick.
uint32_t Bricks(uint32_t x, uint32_t y, uint32_t, uint32_t)
{
    const uint32_t course = y / 8, along = (x + (course % 2) * 8) % 16;
    if (y % 8 == 7 || along == 15) {
        return 0xFFB8B0A0u;
    }
    const uint32_t shade = Hash(x / 4, y / 4, course) % 24;
    return 0xFF000000u | (150 + shade) << 16 | (60 + shade / 2) << 8 | (40 + shade / 3);
}

// Soft grey veins on white.
uint32_t Marble(uint32_t x, uint32_t y, uint32_t w, uint32_t)
{
    const float vein = std::sin(float(x + y) * 6.2831853f / float(w) * 2.0f + float(Hash(x / 8, y / 8, 3) % 100) / 40.0f);
    const uint32_t v = 255 - uint32_t(std::fabs(vein) < 0.15f ? 70 : 0) - Hash(x, y, 11) % 10;
    return 0xFF000000u | v << 16 | v << 8 | v;
}

// A sprite sheet of 4 x 2 frames of 32 x 32, top row first: a ball of the frame's colour
// rolls across its frame and back over a dark ground, each frame outlined.
constexpr uint32_t kFrame = 32, kFramesAcross = 4, kFrames = 8;
constexpr uint32_t kBallColours[kFrames] = {0xFFE04030u, 0xFFE08030u, 0xFFE0D030u, 0xFF60D040u,
                                            0xFF30C0C0u, 0xFF3070E0u, 0xFF8040E0u, 0xFFE040B0u};

// The ball's centre in frame f, from the frame's top-left.
void BallCentre(uint32_t f, int *cx, int *cy)
{
    const int along = f < 4 ? int(f) : int(7 - f);
    *cx = 8 + along * 5;
    *cy = 16 + (f < 4 ? -4 : 4);
}

uint32_t SpriteTexel(uint32_t x, uint32_t y, uint32_t colourshift)
{
    const uint32_t f = (y / kFrame) * kFramesAcross + x / kFrame, fx = x % kFrame, fy = y % kFrame;
    if (fx == 0 || fy == 0 || fx == kFrame - 1 || fy == kFrame - 1) {
        return 0xFF506070u;
    }
    int cx, cy;
    BallCentre(f, &cx, &cy);
    const int dx = int(fx) - cx, dy = int(fy) - cy;
    if (dx * dx + dy * dy <= 36) {
        return kBallColours[(f + colourshift) % kFrames];
    }
    return 0xFF182028u;
}

uint32_t Sprites(uint32_t x, uint32_t y, uint32_t, uint32_t) { return SpriteTexel(x, y, 0); }
uint32_t SpritesShifted(uint32_t x, uint32_t y, uint32_t, uint32_t) { return SpriteTexel(x, y, 3); }

// The sheet's eight frames as cuts (the last column and row inside the frame), each with
// its hot spot on the ball.
void AddSpriteCuts(T_TEXTURE *t)
{
    const float w = float(t->width), h = float(t->height);
    for (uint32_t f = 0; f < kFrames; f++) {
        const float x1 = float((f % kFramesAcross) * kFrame), y1 = float((f / kFramesAcross) * kFrame);
        int cx, cy;
        BallCentre(f, &cx, &cy);
        const T_TEX_CUT cut = {x1 / w, y1 / h, (x1 + kFrame - 1) / w, (y1 + kFrame - 1) / h, (x1 + float(cx)) / w,
                               (y1 + float(cy)) / h};
        AddCutPosToTexture(t, &cut);
    }
}

// The texture written under that path (its own name kept), then freed.
bool SaveAndFree(T_TEXTURE *t, const std::string &path)
{
    std::string name = path;
    char *own = t->resource.node.name;
    t->resource.node.name = name.data();
    const bool ok = SaveTexture(t) != 0;
    t->resource.node.name = own;
    FreeTexture(t);
    return ok;
}

bool WriteSpriteTex(const std::string &path)
{
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    T_RASTER r = Make(kFrame * kFramesAcross, kFrame * (kFrames / kFramesAcross), Sprites);
    T_TEXTURE *t = r.data != nullptr ? CreateTexture(&r, "Sprites", 0) : nullptr;
    FreeRaster(&r);
    if (t == nullptr) {
        return false;
    }
    AddSpriteCuts(t);
    return SaveAndFree(t, path);
}

bool WriteBmpFile(const std::string &path, T_RASTER r)
{
    T_BITMAP *b = NewBitmapRecord();
    if (b == nullptr || r.data == nullptr) {
        FreeRaster(&r);
        return false;
    }
    b->raster = r;
    std::string name = path;
    b->resource.node.name = name.data();
    const bool ok = WriteBmp(b);
    b->resource.node.name = nullptr;
    FreeBitmapRecord(b);
    return ok;
}

bool WriteTga(const std::string &path, T_RASTER r)
{
    T_BITMAP *b = NewBitmapRecord();
    if (b == nullptr || r.data == nullptr) {
        FreeRaster(&r);
        return false;
    }
    b->raster = r;
    return contentgen::WriteTgaAndFree(b, path);
}

bool WriteTex(const std::string &path, T_RASTER r, uint32_t format, uint32_t levels)
{
    SetTextureConversionFormat(format);
    SetTextureConversionMipLevel(levels);
    T_TEXTURE *t = r.data != nullptr ? CreateTexture(&r, "tex", 0) : nullptr;
    FreeRaster(&r);
    if (t == nullptr) {
        return false;
    }
    return SaveAndFree(t, path);
}

// cut: the pictures are sprite sheets whose frames become each entry's cuts.
bool WriteBank(const std::string &path, const std::vector<T_RASTER> &pictures, bool cut = false)
{
    auto *b = static_cast<T_TEXTURE_BANK *>(AllocMemC(sizeof(T_TEXTURE_BANK)));
    const T_TEXTURE_BANK_INIT init = {uint32_t(pictures.size()) + 1, 0};
    InitTextureBank(b, &init);
    std::string name = path;
    b->resource.node.name = name.data();
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    bool ok = true;
    for (T_RASTER r : pictures) {
        T_TEXTURE *t = ok && r.data != nullptr ? CreateTexture(&r, "bank", 0) : nullptr;
        FreeRaster(&r);
        ok = t != nullptr && ok;
        if (t != nullptr) {
            if (cut) {
                AddSpriteCuts(t);
            }
            AddTextureToBank(b, t);
        }
    }
    ok = ok && _SaveTextureBank(b) != 0;
    b->resource.node.name = nullptr;
    FreeTextureBank(b);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: texelgen <installation root>\n");
        return 1;
    }
    InitResourceSystem("");
    // The writers stamp the headers with the registered types' versions.
    InitTextureSystem();
    InitTextureBankSystem();
    const std::string root = argv[1];
    bool ok = WriteBank(root + "/System/Resources/TextureBanks/AppTexelworksIcons.bnk", {Make(16, 16, Checker)});
    ok = WriteBank(root + "/Resources/TextureBanks/Texelworks/Tiles.bnk", {Make(32, 32, Checker), Make(32, 32, Rings)}) && ok;
    ok = WriteTga(root + "/Resources/Textures/Texelworks/Checker.tga", Make(64, 32, Checker)) && ok;
    ok = WriteTga(root + "/Resources/Textures/Texelworks/Rings.tga", Make(128, 128, Rings)) && ok;
    ok = WriteTex(root + "/Resources/Textures/Texelworks/Rings.tex", Make(256, 256, Rings), RM_ARGB_4444, 9) && ok;
    ok = WriteTga(root + "/Resources/Bitmaps/Texelworks/Gradient.tga", Make(64, 32, Gradient)) && ok;
    // A sprite sheet as an image to cut, as a texture with its cuts, and a bank of two sheets.
    ok = WriteTga(root + "/Resources/Textures/Texelworks/Sprites.tga", Make(128, 64, Sprites)) && ok;
    ok = WriteSpriteTex(root + "/Resources/Textures/Texelworks/Sprites.tex") && ok;
    ok = WriteBank(root + "/Resources/TextureBanks/Texelworks/Sprites.bnk",
                   {Make(128, 64, Sprites), Make(128, 64, SpritesShifted)}, true) && ok;
    // The material editor's maps of our own: one image, one texture.
    ok = WriteBmpFile(root + "/System/Resources/Textures/Bricks.bmp", Make(64, 64, Bricks)) && ok;
    ok = WriteTex(root + "/System/Resources/Textures/Marble.tex", Make(64, 64, Marble), RM_RGB_565, 1) && ok;
    // A film numbered 1, 2 and 4.
    for (int n : {1, 2, 4}) {
        char name[64];
        std::snprintf(name, sizeof(name), "/Resources/Bitmaps/Texelworks/Film/lvl2_%04d.tga", n);
        ok = WriteTga(root + name, Make(uint16_t(16 * n), 16, Gradient)) && ok;
    }
    RemoveTextureBankSystem();
    RemoveTextureSystem();
    CloseResourceSystem();
    return ok ? 0 : 1;
}
