// Textures: the level layout and sizes, the conversion settings, making textures from a
// raster, a colour, a function or as the normalisation cube, and binding them.
#include "limner/texture.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/vector.h"
#include "limner/devres.h"
#include "limner/display.h"

namespace {

// Makes textures from a raster, a colour or a callback, and puts them on display stages. The
// makers fill a T_TEXTURE_DESC and pass it to NewTexture, which creates a display resource or a
// free record and names it; sides and byte counts follow from the log2 level range and the aspect.
// CreateTexture also reads the conversion settings shared by the file, so these must be set before
// it is called, and it may change them for compressed formats. SetActiveTexture records in the
// display what each stage holds and skips repeats.
struct Settings {
    uint32_t format = RM_RGB_565;
    uint32_t levels = 8;
    uint32_t mipcount = 8;
};

Settings settings;

bool IsDxt(uint32_t mode)
{
    return mode >= RM_DXT1 && mode <= RM_DXT5;
}

// The most texels a side: the device's maximum, never above 2048.
uint32_t MaxSide()
{
    uint32_t max = MAX_TEXTURE_SIDE;
    // A display that reports 0 leaves the built-in limit in force. A limit of 0 would keep the
    // halving loop in CreateTexture from ending, since that loop holds sides at 1 or more.
    if (_LimnerBase.display != nullptr && _LimnerBase.display->maxtexturesize != 0) {
        max = std::min(max, _LimnerBase.display->maxtexturesize);
    }
    return max;
}

uint32_t MaxAspect()
{
    const uint32_t a = _PillState.caps.maxtextureaspectratio;
    return a != 0 ? a : MAX_TEXTURE_SIDE;
}

// Doubles from 1, so 5 gives 8, 8 stays 8 and 0 gives 1.
uint32_t NextPow2(uint32_t n)
{
    uint32_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

uint32_t LowerPow2(uint32_t n)
{
    uint32_t p = 1;
    while (p * 2 <= n) {
        p <<= 1;
    }
    return n == 0 ? 0 : p;
}

// Keeps the name twice: t->name gets the full text, the resource node the bare part. For
// tex/wood.tga the scan leaves base at wood.tga, the last dot cuts it to wood, and namesize
// becomes 5 with the terminator.
void SetBareName(T_TEXTURE *t, const char *name)
{
    AllocString(name != nullptr ? name : "", &t->name);
    // The node's name is the bare name: no folder, no extension.
    const char *text = t->name.text != nullptr ? t->name.text : "";
    const char *base = text;
    for (const char *p = text; *p != 0; p++) {
        if (*p == '\\' || *p == '/' || *p == ':') {
            base = p + 1;
        }
    }
    // A node that is linked in a list or already has a sized name keeps it; replacing the pointer
    // would lose the old block.
    if (t->resource.namesize == 0 && t->resource.node.succ == nullptr) {
        const size_t n = std::strlen(base);
        const char *dot = std::strrchr(base, '.');
        const size_t keep = dot != nullptr ? size_t(dot - base) : n;
        auto *copy = static_cast<char *>(AllocMemC(uint32_t(keep + 1)));
        if (copy != nullptr) {
            std::memcpy(copy, base, keep);
            t->resource.node.name = copy;
            t->resource.namesize = uint16_t(keep + 1);
        }
    }
}

}  // namespace

// ---- conversion settings ------------------------------------------------------------------

void SetTextureConversionFormat(uint32_t mode) { settings.format = mode; }

// Sets both values, so a different mip count has to be set after this call, not before it.
void SetTextureConversionMipLevel(uint32_t n)
{
    settings.levels = n;
    settings.mipcount = n;
}

void SetTextureConversionMipCount(uint32_t n) { settings.mipcount = n; }

void SetTextureConstantColour(uint32_t argb) { _LimnerBase.textureconstantcolour = argb; }

uint32_t GetTextureConversionFormat() { return settings.format; }

uint32_t GetTextureConversionLevels() { return settings.levels; }

uint32_t GetTextureConversionMipCount() { return settings.mipcount; }

void ResetTextureConversionSettings()
{
    // The defaults live in the member initialisers of Settings. The bump scale and the constant
    // colour are held elsewhere, so they are reset separately.
    settings = Settings{};
    SetTextureConversionBumpScale(1.0f);
    _LimnerBase.textureconstantcolour = 0xFFFFFFFF;
}

// ---- sizes ----------------------------------------------------------------------------------

uint32_t GetTextureLodLog2(uint32_t n)
{
    uint32_t k = 0;
    while (k < 11 && (1u << k) < n) {
        k++;
    }
    return k;
}

// Looks for the shift that turns one side into the other: 256 by 64 gives 2, 64 by 256 gives -2.
// Sides that no shift relates, such as 300 by 200, give 0, the same answer as a square.
int32_t GetAspectRatioLog2(uint32_t width, uint32_t height)
{
    for (int32_t k = 0; k <= 11; k++) {
        if ((width >> k) == height) {
            return k;
        }
    }
    for (int32_t k = 1; k <= 11; k++) {
        if ((height >> k) == width) {
            return -k;
        }
    }
    return 0;
}

// Fills out with the smallest level, the largest level and the aspect. The smallest is counted
// down from the largest: 256 by 64 with 8 levels gives 8, then 8 - 8 + 1 = 1, and aspect 2.
void CalcTextureLods(int32_t out[3], uint32_t width, uint32_t height, uint32_t levels)
{
    out[1] = int32_t(GetTextureLodLog2(std::max(width, height)));
    out[2] = GetAspectRatioLog2(width, height);
    out[0] = std::max(0, out[1] - int32_t(levels) + 1);
}

uint32_t GetTextureLevelBytes(uint32_t mode, uint32_t width, uint32_t height)
{
    const uint32_t texels = width * height;
    switch (mode) {
    case RM_DXT1: case RM_DXT2: return texels / 2;
    case RM_DXT3: case RM_DXT4: case RM_DXT5: return texels;
    default: return texels * GetBytesPerPixel(uint16_t(mode));
    }
}

uint32_t CalcLevelsSize(int32_t small, int32_t large, int32_t aspect, uint32_t mode)
{
    // The shifts below need counts from 0 to 11. A bad range gives 0 bytes, and InitTexture then
    // allocates no texel data.
    if (large < 0 || large > 11 || small < 0 || small > large) {
        return 0;
    }
    uint32_t w = 1u << large, h = 1u << large;
    const uint32_t shift = uint32_t(std::min(11, std::abs(aspect)));
    if (aspect > 0) {
        h >>= shift;
    } else {
        w >>= shift;
    }
    uint32_t total = 0;
    // Levels 8 down to 6 at aspect 2 in RGB_565 are 256 by 64, 128 by 32 and 64 by 16: 21504
    // texels, 43008 bytes. A level whose shorter side has shifted to 0 adds nothing.
    for (int32_t l = 0; l <= large - small; l++) {
        total += GetTextureLevelBytes(mode, w >> l, h >> l);
    }
    return total;
}

uint32_t CalcTextureSize(T_TEXTURE *t)
{
    // The clamp serves only the shifts for width and height. CalcLevelsSize gets the unclamped
    // value, so a largelod outside 0 to 11 still ends with a datasize of 0.
    const int32_t large = std::clamp(t->largelod, 0, 11);
    uint32_t w = 1u << large, h = 1u << large;
    const uint32_t shift = uint32_t(std::min(11, std::abs(t->aspect)));
    if (t->aspect > 0) {
        h >>= shift;
    } else {
        w >>= shift;
    }
    t->width = uint16_t(w);
    t->height = uint16_t(h);
    t->datasize = CalcLevelsSize(t->smalllod, t->largelod, t->aspect, t->format);
    // Width and height describe one face, while the data holds six.
    if (t->flags & TEXF_CUBEMAP) {
        t->datasize *= 6;
    }
    return t->datasize;
}

void GetTextureLevelSize(const T_TEXTURE *t, uint32_t level, uint32_t *width, uint32_t *height)
{
    *width = level < 16 ? uint32_t(t->width) >> level : 0;
    *height = level < 16 ? uint32_t(t->height) >> level : 0;
}

uint8_t FormatContainsAlpha(uint32_t mode)
{
    switch (mode) {
    case RM_A_8: case RM_AI_44: case RM_ARGB_1555: case RM_ARGB_4444: case RM_AI_88: case RM_AP_88:
    case RM_ARGB_8888: case RM_ARGB_8332: case RM_DXT3: case RM_DXT5:
        return 1;
    default:
        return 0;
    }
}

bool TextureFormatWritable(uint32_t mode)
{
    // AP_88's writer advances without storing anything.
    return mode == RM_P_8 || (mode < RM_COUNT && mode != RM_AP_88 && PixelWriters[mode] != nullptr);
}

// Rounds both sides down to powers of two, then halves them until they fit MaxSide and a ratio of
// 8 to 1. 1000 by 30 becomes 512 by 16, and the width then drops to 128.
void MakeTextureSize(uint16_t *width, uint16_t *height)
{
    uint32_t w = LowerPow2(*width), h = LowerPow2(*height);
    const uint32_t max = MaxSide();
    while (w > max) {
        w >>= 1;
    }
    while (h > max) {
        h >>= 1;
    }
    while (w > 8 * h && h != 0) {
        w >>= 1;
    }
    while (h > 8 * w && w != 0) {
        h >>= 1;
    }
    *width = uint16_t(w);
    *height = uint16_t(h);
}

// ---- making textures ---------------------------------------------------------------------------

void InitTexture(T_TEXTURE *t, T_TEXTURE_DESC *d)
{
    t->flags = d->flags;
    t->addressu = d->addressu != 0 ? d->addressu : 1;
    t->addressv = d->addressv != 0 ? d->addressv : 1;
    t->hotx = d->hotx;
    t->hoty = d->hoty;
    t->smalllod = d->smalllod;
    t->largelod = d->largelod;
    t->aspect = d->aspect;
    uint32_t format = d->format;
    if (format == 255 && _LimnerBase.display != nullptr) {
        format = _LimnerBase.display->screenmode;
    } else if (format == 254 && _LimnerBase.display != nullptr) {
        format = _LimnerBase.display->depthmode;
    }
    t->format = format;
    t->bumpscale = d->bumpscale;
    t->device = NO_DEVICE_TEXTURE;
    CalcTextureSize(t);
    t->mipcount = uint32_t(std::max(1, t->largelod - t->smalllod + 1));
    t->data = d->data;
    t->palette = d->palette;
    // Texels or a palette given in the descriptor are taken over and later freed by
    // FreeTextureData; only missing ones are allocated. A failed allocation is not reported here,
    // so callers test t->data.
    if (t->data == nullptr && t->datasize != 0) {
        t->data = static_cast<uint8_t *>(AllocMemC(t->datasize));
    }
    if (t->palette == nullptr) {
        if (format == RM_YIQ_422 || format == RM_AYIQ_8422) {
            t->palette = static_cast<uint8_t *>(AllocMemC(112));
        } else if (format == RM_P_8 || format == RM_AP_88) {
            t->palette = static_cast<uint8_t *>(AllocMemC(1024));
        }
    }
}

// Releases the device texture, then the owned memory. The device, data, palette and cuts fields
// are reset after their release, so a second call does not free them again. The record and the
// node's name are left to FreeTexture.
void FreeTextureData(T_TEXTURE *t)
{
    if (t->device != NO_DEVICE_TEXTURE && t->device != nullptr) {
        ReleaseD3DTexture(t->device, t->datasize);
        t->device = NO_DEVICE_TEXTURE;
    }
    FreeMemSafe(t->data);
    t->data = nullptr;
    FreeMemSafe(t->palette);
    t->palette = nullptr;
    if (t->cuts != nullptr) {
        EmptyTable(t->cuts);
        FreeMem(t->cuts, sizeof(T_TABLE));
        t->cuts = nullptr;
    }
    FreeString(&t->name);
}

void FreeTexture(T_TEXTURE *t)
{
    if (t == nullptr) {
        return;
    }
    FreeTextureData(t);
    if (t->resource.namesize != 0) {
        FreeMem(t->resource.node.name, t->resource.namesize);
    }
    FreeMem(t, sizeof(T_TEXTURE));
}

namespace {

// Common start of the makers. A resource needs an active display, whose list it joins, and hands
// desc to CreateResource; a free texture gets its use count, type and InitTexture call right here.
// Both are then named by SetBareName.
T_TEXTURE *NewTexture(T_TEXTURE_DESC *desc, const char *name, bool resource)
{
    T_TEXTURE *t;
    if (resource) {
        if (_LimnerBase.display == nullptr) {
            return nullptr;
        }
        t = reinterpret_cast<T_TEXTURE *>(
            CreateResource(&_LimnerBase.display->textures, name, desc, RF_OPTION8 | RF_OWNNAME));
        if (t == nullptr) {
            return nullptr;
        }
    } else {
        t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
        if (t == nullptr) {
            return nullptr;
        }
        t->resource.usecount = 1;
        t->resource.node.type = RT_TEXTURES;
        InitTexture(t, desc);
    }
    SetBareName(t, name);
    return t;
}

}  // namespace

T_TEXTURE *CreateTexture(T_RASTER *raster, const char *name, uint32_t options)
{
    if (raster == nullptr || raster->data == nullptr || raster->width == 0 || raster->height == 0) {
        myprintf(1, "CreateTexture: no raster for %s", name != nullptr ? name : "");
        return nullptr;
    }
    T_TEXTURE_DESC desc = {};
    ConvertRaster(raster, nullptr, RM_ARGB_8888);

    bool alpha = false, soft = false;
    const uint32_t texels = uint32_t(raster->width) * raster->height;
    for (uint32_t i = 0; i < texels; i++) {
        const uint8_t a = raster->data[i * 4 + 3];
        // Any value above 0 counts as alpha, so an all-255 image ends up marked as having hard
        // alpha, while an all-0 image gets neither flag.
        alpha = alpha || a != 0;
        soft = soft || (a != 0 && a != 255);
    }

    // Compressed modes work in blocks of 4 by 4 texels. A raster with a side under 4 falls back to
    // ARGB_8888; otherwise levels are dropped until the last has sides of at least 4, so 64 by 64
    // goes from 8 levels to 5. The shared settings themselves change and stay so for later calls.
    if (IsDxt(settings.format)) {
        if (raster->width < 4 || raster->height < 4) {
            settings.format = RM_ARGB_8888;
        } else {
            while (settings.levels > 1 && ((raster->width >> (settings.levels - 1)) < 4 ||
                                           (raster->height >> (settings.levels - 1)) < 4)) {
                settings.levels--;
            }
        }
    }

    uint32_t w = raster->width, h = raster->height;
    // Six square faces side by side are six times as wide as high: 1536 by 256 is a cube of 256.
    // From here on w is the width of one face.
    const bool cube = w == 6 * h;
    if (cube) {
        desc.flags |= TEXF_CUBEMAP;
        w /= 6;
    }
    const uint32_t max = MaxSide();
    if (options & 2) {
        uint16_t w16 = uint16_t(std::min(w, 65535u)), h16 = uint16_t(std::min(h, 65535u));
        MakeTextureSize(&w16, &h16);
        w = w16;
        h = h16;
    } else {
        while (w > max || h > max) {
            w = std::max(1u, w >> (w > max ? 1 : 0));
            h = std::max(1u, h >> (h > max ? 1 : 0));
        }
        const uint32_t aspect = MaxAspect();
        while (h != 0 && w / h > aspect) {
            w >>= 1;
        }
        while (w != 0 && h / w > aspect) {
            h >>= 1;
        }
    }
    w = std::max(1u, w);
    h = std::max(1u, h);

    uint32_t lw = NextPow2(w), lh = NextPow2(h);
    // Rounding up can pass a limit that is not a power of two: with a limit of 1500, a side of
    // 1200 becomes 2048 and is brought back to 1024.
    while (lw > max) {
        lw >>= 1;
    }
    while (lh > max) {
        lh >>= 1;
    }
    const uint32_t rw = cube ? lw * 6 : lw;
    const bool smaller = rw < raster->width || lh < raster->height;
    // Mode 0 enlarges the canvas and mode 2 scales, as it does for the levels below. 300 by 200
    // becomes 512 by 256 in mode 0, or 256 by 128 in mode 2 when options bit 1 is set.
    ResizeRaster(raster, nullptr, int16_t(rw), int16_t(lh), (options & 2) || smaller ? 2 : 0);
    if (raster->data == nullptr) {
        myprintf(1, "CreateTexture: could not resize %s", name != nullptr ? name : "");
        return nullptr;
    }

    // A side of 1 still makes one level.
    const uint32_t levels = std::max(1u, std::min(GetTextureLodLog2(std::min(w, h)), settings.levels));
    // For 300 by 200 with 8 levels set, the log2 of the unrounded 200 is 8, so levels is 8,
    // largelod 9 and smalllod 2: the chain runs from 512 by 256 to 4 by 2. Counting by the shorter
    // side keeps it from reaching 0.
    desc.largelod = int32_t(GetTextureLodLog2(std::max(lw, lh)));
    desc.smalllod = std::max(0, desc.largelod - int32_t(levels) + 1);
    desc.aspect = GetAspectRatioLog2(lw, lh);
    desc.format = settings.format;
    const uint32_t madelevels = uint32_t(desc.largelod - desc.smalllod + 1);

    T_TEXTURE *t = NewTexture(&desc, name, (options & 1) != 0);
    if (t == nullptr) {
        myprintf(1, "CreateTexture: could not make %s", name != nullptr ? name : "");
        return nullptr;
    }
    AllocString(name != nullptr ? name : "", &t->name);
    // The device texture may get fewer levels than the data holds, but not more than were made.
    t->mipcount = std::min(settings.mipcount, madelevels);
    if (t->data == nullptr) {
        return t;
    }

    const uint32_t faces = cube ? 6 : 1;
    if (t->format == RM_P_8) {
        // The levels share one palette, so they are all made before quantising. largelod is at
        // most 11, so madelevels fits the 12 slots.
        T_RASTER level[12];
        for (uint32_t l = 0; l < madelevels; l++) {
            InitRaster(&level[l]);
            ResizeRaster(raster, &level[l], int16_t(std::max(1u, rw >> l)), int16_t(std::max(1u, lh >> l)), 2);
        }
        QuantiseTextureLevels(level, t->data, reinterpret_cast<uint32_t *>(t->palette), madelevels);
        for (uint32_t l = 0; l < madelevels; l++) {
            FreeRaster(&level[l]);
        }
    } else {
        uint32_t at = 0;
        for (uint32_t l = 0; l < madelevels; l++) {
            // A cube level is one strip: each row runs through the six faces before the next row
            // begins.
            const uint32_t bytes = GetTextureLevelBytes(t->format, (lw >> l) * faces, lh >> l);
            T_RASTER scratch;
            InitRaster(&scratch);
            if (t->format == RM_ARGB_8888) {
                CopyRasterInfo(raster, &scratch);
            } else {
                ConvertRaster(raster, &scratch, uint16_t(t->format));
            }
            if (scratch.data != nullptr) {
                const uint32_t n = std::min({bytes, scratch.size, t->datasize - at});
                std::memcpy(t->data + at, scratch.data, n);
            }
            // An ARGB_8888 scratch was filled from the raster's own record, and the raster is
            // still needed for the next level, so only a converted scratch is freed.
            if (t->format != RM_ARGB_8888) {
                FreeRaster(&scratch);
            }
            if (l + 1 == madelevels) {
                break;
            }
            at += bytes;
            // The raster itself is halved, so each level is made from the one before it, and the
            // caller's raster ends at the size of the last level.
            ResizeRaster(raster, nullptr, int16_t(std::max(1u, uint32_t(raster->width) / 2)),
                         int16_t(std::max(1u, uint32_t(raster->height) / 2)), 2);
            if (raster->data == nullptr) {
                break;
            }
        }
    }
    t->bumpscale = GetTextureConversionBumpScale();
    if (alpha) {
        t->flags |= TEXF_ALPHA;
        if (!soft) {
            t->flags |= TEXF_HARD_ALPHA;
        }
    }
    return t;
}

// Writes one texel of level 0, with u and v wrapping: at width 4, u = 1.25 gives column 5 % 4 = 1,
// and u = -0.25 gives -1, which becomes 3. Formats outside the switch are left untouched.
void SetTexelColour(T_TEXTURE *t, float u, float v, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (t == nullptr || t->data == nullptr || t->width == 0 || t->height == 0) {
        return;
    }
    const int32_t w = t->width, h = t->height;
    int32_t col = int32_t(float(w) * u) % w, row = int32_t(float(h) * v) % h;
    if (col < 0) {
        col += w;
    }
    if (row < 0) {
        row += h;
    }
    const uint32_t at = uint32_t(row * w + col);
    const uint8_t grey = std::max({r, g, b});
    switch (t->format) {
    case RM_A_8: case RM_I_8:
        t->data[at] = a;
        break;
    case RM_AI_44:
        t->data[at] = uint8_t((grey >> 4) | (a & 0xF0));
        break;
    case RM_RGB_565: {
        const uint16_t c = RGBToU16(r, g, b);
        std::memcpy(t->data + at * 2, &c, 2);
        break;
    }
    case RM_ARGB_4444: {
        const uint16_t c = uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
        std::memcpy(t->data + at * 2, &c, 2);
        break;
    }
    case RM_AI_88:
        t->data[at * 2] = grey;
        t->data[at * 2 + 1] = a;
        break;
    case RM_ARGB_8888: {
        const uint32_t c = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
        std::memcpy(t->data + at * 4, &c, 4);
        break;
    }
    default:
        break;
    }
}

// The cleared descriptor leaves the level range and aspect at 0, so the texture is a single texel
// and one SetTexelColour call fills it. Without an active display the result is null.
T_TEXTURE *CreateTextureFromColour(uint32_t mode, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    T_TEXTURE_DESC desc = {};
    desc.format = mode;
    T_TEXTURE *t = NewTexture(&desc, "DiffuseColour", true);
    if (t == nullptr) {
        return nullptr;
    }
    SetTexelColour(t, 0.0f, 0.0f, r, g, b, a);
    LockResource(&t->resource);
    return t;
}

T_TEXTURE *CreateFunctionTexture(const char *name, uint32_t mode, uint32_t width, uint32_t height,
                                 t_TextureFunction callback, void *user)
{
    T_TEXTURE_DESC desc = {};
    desc.format = mode;
    desc.largelod = desc.smalllod = int32_t(GetTextureLodLog2(std::max(width, height)));
    desc.aspect = GetAspectRatioLog2(width, height);
    T_TEXTURE *t = NewTexture(&desc, name, true);
    if (t == nullptr) {
        return nullptr;
    }
    // A mode out of range looks up entry 0 so that the index stays inside the table; the last test
    // then turns it away, and the texture is returned unfilled.
    if (t->data != nullptr && callback != nullptr && PixelWriters[mode < RM_COUNT ? mode : 0] != nullptr &&
        mode < RM_COUNT) {
        const uint32_t w = t->width, h = t->height, bpp = GetBytesPerPixel(uint16_t(mode));
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                T_FCOLOUR c = {};
                // Dividing by the side less one gives the first texel 0 and the last exactly 1. A
                // side of one texel uses 0, as the divisor would be zero.
                callback(&c, user, w > 1 ? float(x) / float(w - 1) : 0.0f, h > 1 ? float(y) / float(h - 1) : 0.0f);
                // The channels are packed by shifts, so a value above 1 would spill into its
                // neighbour.
                ClampFColour(&c, 0.0f, 1.0f);
                const uint32_t argb = uint32_t(c.a * 255.0f) << 24 | uint32_t(c.r * 255.0f) << 16 |
                                      uint32_t(c.g * 255.0f) << 8 | uint32_t(c.b * 255.0f);
                WriteRasterPixel(uint16_t(mode), t->data + (size_t(y) * w + x) * bpp, argb);
            }
        }
    }
    LockResource(&t->resource);
    t->addressu = t->addressv = 3;
    return t;
}

namespace {

// FVectorToRGB's channel, inline: a 256-sided cube map makes 400,000 of them.
uint32_t NormalByte(float c)
{
    int32_t v = int32_t((c + 1.0f) * 127.5f);
    if (v > 255) {
        v = 255;
    }
    return uint32_t(v) & 0xFF;
}

uint32_t NormalRGB(float x, float y, float z)
{
    return NormalByte(x) << 16 | NormalByte(y) << 8 | NormalByte(z);
}

// 1 / the length FVectorNormal finds for (a, b, c), added in that order.
double InverseLength(float a, float b, float c)
{
    // Sum and root are taken in float and only the division in double; other widths would change
    // the rounding that the exact match depends on.
    return 1.0 / double(std::sqrt(a * a + b * b + c * c));
}

}  // namespace

// Each face's direction at (s, t) is a signed ordering of (1, s, t), so the six faces need
// only the three lengths of the orders in which FVectorNormal adds their squares, and a
// sign flip of an exactly rounded product is exact: the texels are FVectorNormal's and
// FVectorToRGB's to the bit.
T_TEXTURE *MakeNormalizeMap(uint32_t size)
{
    T_TEXTURE_DESC desc = {};
    desc.flags = TEXF_CUBEMAP;
    desc.format = RM_ARGB_8888;
    desc.largelod = desc.smalllod = int32_t(GetTextureLodLog2(size));
    T_TEXTURE *t = NewTexture(&desc, "NormalizeMap", true);
    if (t == nullptr) {
        return nullptr;
    }
    const uint32_t w = t->width, h = t->height;
    if (t->data != nullptr) {
        auto *texels = reinterpret_cast<uint32_t *>(t->data);
        for (uint32_t y = 0; y < h; y++) {
            const float tt = h > 1 ? 2.0f * float(y) / float(h - 1) - 1.0f : 0.0f;
            // A row holds all six faces, so it is 6 * w texels long and face f starts at f * w,
            // the same strip layout that CreateTexture writes.
            uint32_t *row = texels + size_t(y) * w * 6;
            for (uint32_t x = 0; x < w; x++) {
                const float s = w > 1 ? 2.0f * float(x) / float(w - 1) - 1.0f : 0.0f;
                // faces 0, 1: (+-1, -t, -+s); 2, 3: (s, +-1, +-t); 4, 5: (+-s, -t, +-1)
                const double ra = InverseLength(1.0f, tt, s), rb = InverseLength(s, 1.0f, tt),
                             rc = InverseLength(s, tt, 1.0f);
                const float a1 = float(ra), at = float(double(tt) * ra), as = float(double(s) * ra);
                const float b1 = float(rb), bt = float(double(tt) * rb), bs = float(double(s) * rb);
                const float c1 = float(rc), ct = float(double(tt) * rc), cs = float(double(s) * rc);
                // At size 1, s and tt are 0 and the lengths 1, so face 0 is (1, 0, 0), stored as
                // 0x00FF7F7F, and face 4 is (0, 0, 1), stored as 0x007F7FFF.
                row[0 * w + x] = NormalRGB(a1, -at, -as);
                row[1 * w + x] = NormalRGB(-a1, -at, as);
                row[2 * w + x] = NormalRGB(bs, b1, bt);
                row[3 * w + x] = NormalRGB(bs, -b1, -bt);
                row[4 * w + x] = NormalRGB(cs, -ct, c1);
                row[5 * w + x] = NormalRGB(-cs, -ct, -c1);
            }
        }
    }
    LockResource(&t->resource);
    return t;
}

// ---- binding ---------------------------------------------------------------------------------------

void SetActiveTexture(uint32_t stage, T_TEXTURE *t)
{
    T_DISPLAY *d = _LimnerBase.display;
    // Binding the texture a stage already holds does nothing, so one whose palette or device
    // texture has changed is sent again only after the stage has held something else.
    if (d == nullptr || stage >= MAX_DISPLAY_STAGES || d->bound[stage] == t) {
        return;
    }
    d->bound[stage] = t;
    if (t == nullptr) {
        SetTextureSource(stage, nullptr);
        return;
    }
    // The palette goes first: a paletted level is expanded through it when bound.
    if ((t->format == RM_P_8 || t->format == RM_AP_88) && t->palette != nullptr) {
        SetTexturePalette(reinterpret_cast<const gpu::PaletteEntry *>(t->palette));
    }
    SetTextureSource(stage, t->device);
}
