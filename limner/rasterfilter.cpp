// The 3 x 3 raster filters and the 16-bit screen colour's expansion.
#include <algorithm>
#include <cmath>
#include <vector>
#include "limner/colour.h"
#include "limner/raster.h"

// Widens 16-bit 565 colours to opaque ARGB words, and builds and applies 3 x 3 filters.
// FilterRaster decodes the source to ARGB words, remakes the destination in the same mode and
// size, then writes each weighted sum divided by the matrix's divisor.
uint32_t u16ToRGB(uint16_t c)
{
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    // Repeating the top bits at the bottom makes full intensity reach 255: 31 gives 248 | 7.
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

void MakeFilterMatrix(T_FILTER_MATRIX *m, uint32_t kind, float strength)
{
    if (m == nullptr) {
        return;
    }
    const float around = kind == 0 && std::isfinite(strength) ? 1.0f + strength : 0.0f;
    float sum = 0;
    for (int i = 0; i < 9; i++) {
        m->weights[i] = i == 4 ? 1.0f : around;
        sum += m->weights[i];
    }
    // For kind 0 the sum is 1 + 8 x (1 + strength): 9 at strength 0, but 0 at -1.125, where a
    // divisor of 1 avoids dividing by zero.
    m->divisor = std::fabs(sum) > 1e-6f ? sum : 1.0f;
}

void FilterRaster(T_RASTER *src, T_RASTER *dst, const T_FILTER_MATRIX *m)
{
    if (src == nullptr || dst == nullptr || m == nullptr || src->data == nullptr || src->mode >= RM_COUNT ||
        PixelReaders[src->mode] == nullptr || PixelWriters[src->mode] == nullptr) {
        return;
    }
    const uint16_t bpp = GetBytesPerPixel(src->mode);
    const int w = src->width, h = src->height;
    if (bpp == 0 || uint64_t(w) * h * bpp > src->size) {
        return;
    }
    // The readers' palette is global, so it is put back once the source is decoded.
    const uint32_t *palette = CurrentReadPalette;
    CurrentReadPalette = src->palette;
    std::vector<uint32_t> argb(size_t(w) * h);
    for (size_t i = 0; i < argb.size(); i++) {
        argb[i] = ReadRasterPixel(src->mode, src->data + i * bpp);
    }
    CurrentReadPalette = palette;
    FreeRaster(dst);
    AllocRaster(dst, src->mode, src->width, src->height);
    if (dst->data == nullptr) {
        return;
    }
    if (src->palette != nullptr) {
        AllocRasterPalette(dst, src->palette);
    }
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            float sums[4] = {};
            for (int k = 0; k < 9; k++) {
                // k runs row by row from the upper left neighbour (0) to the lower right (8); 4 is
                // the pixel itself.
                const int sx = std::clamp(x + k % 3 - 1, 0, w - 1), sy = std::clamp(y + k / 3 - 1, 0, h - 1);
                const uint32_t p = argb[size_t(sy) * w + sx];
                for (int c = 0; c < 4; c++) {
                    sums[c] += m->weights[k] * float((p >> (8 * c)) & 0xFF);
                }
            }
            uint32_t out = 0;
            for (int c = 0; c < 4; c++) {
                // Negative weights can push a sum outside a byte, which would spill into the other
                // channels without the clamp.
                out |= uint32_t(std::clamp(std::lround(sums[c] / m->divisor), 0L, 255L)) << (8 * c);
            }
            WriteRasterPixel(dst->mode, dst->data + (size_t(y) * w + x) * bpp, out);
        }
    }
}
