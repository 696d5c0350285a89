// What the content generators that draw textures share: a fixed hash for noise, so every
// build writes the same texels, and ARGB images made and written as TGA through the
// rendering layer's own writer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "limner/raster.h"

namespace contentgen {

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// An ARGB_8888 bitmap of w by h texels; null when it could not be made.
inline T_BITMAP *NewArgbBitmap(uint16_t w, uint16_t h)
{
    T_BITMAP *b = NewBitmapRecord();
    if (b == nullptr) {
        return nullptr;
    }
    AllocRaster(&b->raster, RM_ARGB_8888, w, h);
    if (b->raster.data == nullptr) {
        FreeBitmapRecord(b);
        return nullptr;
    }
    return b;
}

// Writes the bitmap as TGA to the host path, then frees it; false when the write failed.
inline bool WriteTgaAndFree(T_BITMAP *b, const std::string &path)
{
    std::string name = path;
    b->resource.node.name = name.data();
    const bool ok = WriteTga(b);
    b->resource.node.name = nullptr;
    FreeBitmapRecord(b);
    return ok;
}

// A size by size image whose texel (x, y) is ARGB, written to the host path; false when it
// could not be made or written.
inline bool WriteSquareTga(const std::string &path, uint16_t size, const std::function<uint32_t(uint32_t, uint32_t)> &texel)
{
    T_BITMAP *b = NewArgbBitmap(size, size);
    if (b == nullptr) {
        return false;
    }
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            WriteRasterPixel(RM_ARGB_8888, b->raster.data + 4 * (y * size + x), texel(x, y));
        }
    }
    return WriteTgaAndFree(b, path);
}

}  // namespace contentgen
