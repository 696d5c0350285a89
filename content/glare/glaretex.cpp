// The lens flare textures of the glare scripts and the glare editor's previews: the sun's
// disc "Sun", its halo "SunHalo" (a glow with rays, so its turning shows) and the flare
// images "LensFlare", four 64 x 64 images side by side in a 2 x 2 sheet with one cut each,
// its hot spot on the image's centre; each texture's hot spot is its centre. White texels with alpha: the flare's colours come
// from the script. Written as ".tex" files (ARGB_8888, one level) into the game's texture
// folder, where the effects and the editor open them.
// Usage: glaretex <texture folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "content/texturegen.h"
#include "exec/resources.h"
#include "limner/texfile.h"
#include "limner/texture.h"

namespace {

constexpr uint16_t kCell = 64;

uint32_t Byte(float v)
{
    return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

uint32_t White(float alpha)
{
    return Byte(alpha) << 24 | 0xFFFFFFu;
}

float Smooth(float k)
{
    k = std::fmin(std::fmax(k, 0.0f), 1.0f);
    return k * k * (3.0f - 2.0f * k);
}

// Offsets of the texel's centre from the centre of an n-texel square, -1 to 1 across it.
void Offsets(uint32_t x, uint32_t y, uint32_t n, float *dx, float *dy)
{
    const float h = 0.5f * float(n);
    *dx = (float(x) + 0.5f - h) / h;
    *dy = (float(y) + 0.5f - h) / h;
}

// A bright disc with a soft rim; the sun itself.
uint32_t SunTexel(uint32_t x, uint32_t y)
{
    float dx, dy;
    Offsets(x, y, 64, &dx, &dy);
    const float r = std::sqrt(dx * dx + dy * dy);
    const float core = Smooth((0.62f - r) / 0.12f);
    const float glow = 0.35f * Smooth(1.0f - r);
    const uint32_t warm = Byte(0.85f + 0.15f * core);
    return Byte(std::fmax(core, glow)) << 24 | 0xFF0000u | warm << 8 | Byte(0.55f + 0.45f * core);
}

// A glow falling off from the centre with eight thin rays.
uint32_t HaloTexel(uint32_t x, uint32_t y)
{
    float dx, dy;
    Offsets(x, y, 128, &dx, &dy);
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r >= 1.0f) {
        return White(0.0f);
    }
    const float angle = std::atan2(dy, dx);
    const float ray = std::pow(std::fabs(std::cos(4.0f * angle)), 48.0f) * (1.0f - r);
    const float glow = 0.6f * std::pow(1.0f - r, 2.5f);
    return White(std::fmin(1.0f, glow + 0.8f * ray));
}

// The four flare images, by cut: a soft disc, a ring, a six-sided aperture and a small star.
float FlareAlpha(uint32_t image, float dx, float dy)
{
    const float r = std::sqrt(dx * dx + dy * dy);
    switch (image) {
    case 0:
        return 0.7f * Smooth((1.0f - r) / 0.6f);
    case 1:
        return 0.8f * Smooth(1.0f - std::fabs(r - 0.75f) / 0.12f);
    case 2: {
        // The distance to a hexagon's edge: the largest of its three axis projections.
        const float a = std::fabs(dx), b = std::fabs(0.5f * dx + 0.8660254f * dy), c = std::fabs(0.5f * dx - 0.8660254f * dy);
        const float d = std::fmax(a, std::fmax(b, c));
        return 0.45f * Smooth((0.85f - d) / 0.06f) * (0.6f + 0.4f * d);
    }
    default: {
        const float cross = std::fmax(std::pow(std::fmax(0.0f, 1.0f - std::fabs(dx) * 12.0f), 2.0f),
                                      std::pow(std::fmax(0.0f, 1.0f - std::fabs(dy) * 12.0f), 2.0f));
        return std::fmin(1.0f, Smooth((0.35f - r) / 0.3f) + cross * (1.0f - r));
    }
    }
}

uint32_t FlareTexel(uint32_t x, uint32_t y)
{
    const uint32_t image = (y / kCell) * 2 + x / kCell;
    float dx, dy;
    Offsets(x % kCell, y % kCell, kCell, &dx, &dy);
    return White(FlareAlpha(image, dx, dy));
}

// The texture of w x h texels, its cuts, written as a ".tex" file; false when not written.
bool WriteTex(const std::string &path, uint16_t w, uint16_t h, const std::function<uint32_t(uint32_t, uint32_t)> &texel,
              const T_TEX_CUT *cuts, uint32_t count)
{
    T_BITMAP *b = contentgen::NewArgbBitmap(w, h);
    if (b == nullptr) {
        return false;
    }
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            WriteRasterPixel(RM_ARGB_8888, b->raster.data + 4 * (y * w + x), texel(x, y));
        }
    }
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    T_TEXTURE *t = CreateTexture(&b->raster, "tex", 0);
    FreeBitmapRecord(b);
    if (t == nullptr) {
        return false;
    }
    // Drawn centred on the point given, as the sun and the halo are.
    t->hotx = int16_t(w / 2);
    t->hoty = int16_t(h / 2);
    for (uint32_t i = 0; i < count; i++) {
        AddCutPosToTexture(t, &cuts[i]);
    }
    std::string name = path;
    char *own = t->resource.node.name;
    t->resource.node.name = name.data();
    const bool ok = GetTextureCutCount(t) == count && SaveTexture(t) != 0;
    t->resource.node.name = own;
    FreeTexture(t);
    if (!ok) {
        std::fprintf(stderr, "glaretex: could not write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: glaretex <texture folder>\n");
        return 2;
    }
    InitResourceSystem("");
    InitTextureSystem();
    const std::string folder = std::string(argv[1]) + "/";
    bool ok = WriteTex(folder + "Sun.tex", 64, 64, SunTexel, nullptr, 0);
    ok = WriteTex(folder + "SunHalo.tex", 128, 128, HaloTexel, nullptr, 0) && ok;
    const T_TEX_CUT sheet[4] = {{0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.25f},
                                {0.5f, 0.0f, 1.0f, 0.5f, 0.75f, 0.25f},
                                {0.0f, 0.5f, 0.5f, 1.0f, 0.25f, 0.75f},
                                {0.5f, 0.5f, 1.0f, 1.0f, 0.75f, 0.75f}};
    ok = WriteTex(folder + "LensFlare.tex", 2 * kCell, 2 * kCell, FlareTexel, sheet, 4) && ok;
    RemoveTextureSystem();
    return ok ? 0 : 1;
}
