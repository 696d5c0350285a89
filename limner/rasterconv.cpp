// The conversions that cannot go pixel by pixel through the reader and writer tables:
// bump or normal maps made from a height map or an offset map (block compression is in
// blockcompress.cpp).
#include <cmath>
#include <cstring>
#include "limner/raster.h"

namespace {

// Makes bump and normal maps from four-byte pixels and keeps one global height scale for callers
// to set and fetch. ConvertBumpMap first lets IsHeightMap judge the source: a grey one becomes
// unit normals computed from its slopes, while any other is taken to hold vectors already.
// StoreVector packs the computed vectors for the target mode. ConvertBumpMap does not read the
// global scale; it uses the one it is passed.
float g_BumpScale = 1.0f;

// Converting a float outside the integer's range is undefined, so such values give 0; NaN fails
// the comparison and gives 0 too.
int64_t Truncate(float v)
{
    return std::fabs(v) < 9.0e18f ? int64_t(v) : 0;
}

}  // namespace

void SetTextureConversionBumpScale(float scale)
{
    g_BumpScale = scale;
}

float GetTextureConversionBumpScale()
{
    return g_BumpScale;
}

// ---- bump and normal maps ---------------------------------------------------

namespace {

// Returns the bytes stored, by which the caller advances. Signed parts wrap to two's complement: x
// = -0.5 in V8U8 gives -63.5, cut to -63, stored as 0xC1.
uint32_t StoreVector(uint8_t *d, uint16_t mode, float x, float y, float z)
{
    switch (mode) {
    case RM_V8U8:
        d[0] = uint8_t(Truncate(x * 127.0f) & 0xFF);
        d[1] = uint8_t(Truncate(y * 127.0f) & 0xFF);
        return 2;
    case RM_V16U16: {
        const uint32_t u = uint32_t(Truncate(x * 32767.0f) & 0xFFFF);
        const uint32_t v = uint32_t(Truncate(y * 32767.0f) & 0xFFFF);
        d[0] = u & 0xFF;
        d[1] = uint8_t(u >> 8);
        d[2] = v & 0xFF;
        d[3] = uint8_t(v >> 8);
        return 4;
    }
    default:   // AXYZ_8888; alpha is set afterwards
        d[2] = uint8_t(Truncate((x + 1.0f) * 127.5f) & 0xFF);
        d[1] = uint8_t(Truncate((y + 1.0f) * 127.5f) & 0xFF);
        d[0] = uint8_t(Truncate((z + 1.0f) * 127.5f) & 0xFF);
        return 4;
    }
}

// A single pixel whose green or red differs from blue by more than 5 makes the whole map an offset
// map.
bool IsHeightMap(const uint8_t *src, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const int b = src[i * 4], g = src[i * 4 + 1], r = src[i * 4 + 2];
        if (std::abs(b - g) > 5 || std::abs(b - r) > 5) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The blocks must not overlap, since neighbours are read from src after earlier pixels were
// written to dst.
void ConvertBumpMap(const uint8_t *src, uint8_t *dst, uint16_t targetMode, uint16_t width,
                    uint16_t height, float scale)
{
    if (targetMode != RM_V8U8 && targetMode != RM_V16U16 && targetMode != RM_AXYZ_8888) {
        return;
    }
    if (!src || !dst || width == 0 || height == 0) {
        return;
    }
    const int32_t w = width, h = height;
    const uint32_t count = uint32_t(w) * uint32_t(h);
    uint8_t *d = dst;
    if (!IsHeightMap(src, count)) {
        if (targetMode == RM_AXYZ_8888) {
            std::memcpy(dst, src, count * 4);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            d += StoreVector(d, targetMode, float(src[i * 4]) * scale, float(src[i * 4 + 1]) * scale, 1.0f);
        }
        return;
    }
    // neighbours wrap around the edges
    auto height01 = [&](int32_t x, int32_t y) {
        // Adding w first keeps the remainder from being negative: with w = 4, column -1 becomes 3.
        x = (x + w) % w;
        y = (y + h) % h;
        return float(src[(uint32_t(y) * uint32_t(w) + uint32_t(x)) * 4]) / 255.0f;
    };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float dx = height01(x - 1, y - 1) + 2.0f * height01(x - 1, y) + height01(x - 1, y + 1) -
                             height01(x + 1, y - 1) - 2.0f * height01(x + 1, y) - height01(x + 1, y + 1);
            const float dy = height01(x - 1, y + 1) + 2.0f * height01(x, y + 1) + height01(x + 1, y + 1) -
                             height01(x - 1, y - 1) - 2.0f * height01(x, y - 1) - height01(x + 1, y - 1);
            float vx = dx * scale, vy = dy * scale, vz = 1.0f;
            // The z part of 1 keeps the length at 1 or more; flat ground gives (0, 0, 1).
            const float len = std::sqrt(vx * vx + vy * vy + 1.0f);
            if (len > 0.0f) {
                const float inv = 1.0f / len;
                vx *= inv;
                vy *= inv;
                vz *= inv;
            }
            d += StoreVector(d, targetMode, vx, vy, vz);
        }
    }
    if (targetMode == RM_AXYZ_8888) {
        for (uint32_t i = 0; i < count; ++i) {
            dst[i * 4 + 3] = src[i * 4 + 3];
        }
    }
}
