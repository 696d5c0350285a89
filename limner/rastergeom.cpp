// Raster geometry: mirroring, region copies, tiling, resizing with three filters and
// rotation. Resizing and flipping move whole pixels by their mode's size; rotation and
// the area average go through the pixel readers and writers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/vector.h"
#include "limner/raster.h"

namespace {

// Mirrors, copies, tiles, resizes and rotates rasters whose rows lie back to back without padding.
// The public functions check their rasters with HasPixels; where the pixel modes of source and
// target differ, InMode supplies a converted copy for the length of the call. ResizeRaster picks
// the copying, repeating, dropping or averaging routine from the sizes and the filter, and
// TileRaster is a series of CopyRasterRegion calls. In-place resizing and rotation build a
// temporary raster, free the old buffers and hand the new ones to the caller's record.
uint8_t *RowOf(const T_RASTER *r, uint32_t row)
{
    return r->data + uint32_t(row) * r->width * GetBytesPerPixel(r->mode);
}

// The mode is tested before GetBytesPerPixel because numbers above 36 report a size of 1 there. A
// pixel size of 0, as for DXT1, means pixels cannot be addressed one by one.
bool HasPixels(const T_RASTER *r)
{
    return r && r->data && r->width > 0 && r->height > 0 && r->mode < RM_COUNT &&
           GetBytesPerPixel(r->mode) > 0;
}

// Scratch memory freed on every path.
struct Scratch {
    // The size is kept because FreeMem wants it back. Copying is deleted, as two owners would free
    // the same block twice.
    explicit Scratch(uint32_t bytes) : size(bytes), p(static_cast<uint8_t *>(AllocMemC(bytes))) {}
    ~Scratch()
    {
        if (p) {
            FreeMem(p, size);
        }
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    uint32_t size;
    uint8_t *p;
};

// A raster of src's pixels in mode: src itself, or a converted copy held here.
struct InMode {
    // When the modes match nothing is copied and r is src itself. When a conversion fails r is
    // null, so users must test it before reading. r must not be used after this object ends,
    // because it may point to temp.
    InMode(const T_RASTER *src, uint16_t mode) : r(src)
    {
        InitRaster(&temp);
        if (src->mode != mode) {
            // Passing temp as the destination keeps the conversion out of src, which is what makes
            // the const_cast acceptable here.
            ConvertRaster(const_cast<T_RASTER *>(src), &temp, mode);
            r = temp.data ? &temp : nullptr;
        }
    }
    ~InMode() { FreeRaster(&temp); }
    InMode(const InMode &) = delete;
    InMode &operator=(const InMode &) = delete;
    T_RASTER temp;
    const T_RASTER *r;
};

}  // namespace

// ---- flip -------------------------------------------------------------------

void FlipRaster(T_RASTER *r, uint16_t how)
{
    if (!HasPixels(r) || how < 1 || how > 3) {
        return;
    }
    const uint32_t bytes = GetBytesPerPixel(r->mode);
    const uint32_t rowBytes = bytes * r->width;
    // One row of scratch serves both directions.
    Scratch row(rowBytes);
    if (!row.p) {
        return;
    }
    if (how & 1) {
        // Whole pixels are exchanged: a reader and writer pair would exchange red and blue
        // of BGR_888 and lose the alpha of A_8.
        for (uint32_t y = 0; y < r->height; ++y) {
            uint8_t *line = RowOf(r, y);
            // The line is rebuilt from this copy, since writing it from itself would overwrite
            // pixels still to be read. In a row of 3, pixel 0 takes pixel 2 and pixel 1 stays.
            std::memcpy(row.p, line, rowBytes);
            for (uint32_t x = 0; x < r->width; ++x) {
                std::memcpy(line + x * bytes, row.p + (r->width - 1 - x) * bytes, bytes);
            }
        }
    }
    if (how & 2) {
        // The two rows move towards each other and stop when they meet, so an odd height leaves
        // its middle row alone: with 5 rows, 0 swaps with 4 and 1 with 3. HasPixels ensures a
        // height of at least 1, so the subtraction cannot wrap.
        for (uint32_t top = 0, bottom = r->height - 1u; top < bottom; ++top, --bottom) {
            std::memcpy(row.p, RowOf(r, top), rowBytes);
            std::memcpy(RowOf(r, top), RowOf(r, bottom), rowBytes);
            std::memcpy(RowOf(r, bottom), row.p, rowBytes);
        }
    }
}

// ---- region copy and tiling -------------------------------------------------

void CopyRasterRegion(const T_RASTER *src, T_RASTER *dst, const T_RPOS *rect, uint16_t place)
{
    if (!HasPixels(src) || !HasPixels(dst)) {
        return;
    }
    // With equal modes the raw pixel bytes are copied, so P_8 indices move unchanged and dst's
    // palette is left as it is.
    InMode from(src, dst->mode);
    if (!from.r) {
        return;
    }
    // source start (sx, sy), destination start (dx, dy), extent w x h
    int32_t sx = 0, sy = 0, dx = 0, dy = 0;
    int32_t w = src->width, h = src->height;
    // The rectangle gives the extent, while place decides whether its corner is a position in dst
    // (nonzero) or in src (zero); the other raster then starts at its corner. Without a rectangle
    // the whole source goes to the top left.
    if (rect) {
        w = rect->w;
        h = rect->h;
        if (place) {
            dx = rect->x;
            dy = rect->y;
        } else {
            sx = rect->x;
            sy = rect->y;
        }
    }
    // A start before either raster's edge moves both starts by the same amount.
    const int32_t shiftX = std::max({0, -sx, -dx});
    const int32_t shiftY = std::max({0, -sy, -dy});
    sx += shiftX;
    dx += shiftX;
    w -= shiftX;
    sy += shiftY;
    dy += shiftY;
    h -= shiftY;
    // This must follow the shift, because the room left in each raster is counted from the final
    // starts. An area wholly outside ends with an extent of 0 or less and copies nothing.
    w = std::min({w, int32_t(dst->width) - dx, int32_t(src->width) - sx});
    h = std::min({h, int32_t(dst->height) - dy, int32_t(src->height) - sy});
    if (w <= 0 || h <= 0) {
        return;
    }
    const uint32_t bytes = GetBytesPerPixel(dst->mode);
    for (int32_t row = 0; row < h; ++row) {
        std::memcpy(RowOf(dst, uint32_t(dy + row)) + uint32_t(dx) * bytes,
                    RowOf(from.r, uint32_t(sy + row)) + uint32_t(sx) * bytes, uint32_t(w) * bytes);
    }
}

void TileRaster(T_RASTER *dst, const T_RASTER *tile)
{
    if (!HasPixels(dst) || !HasPixels(tile)) {
        return;
    }
    // Only whole tiles are laid. A target 100 wide with a tile of 30 gets 3 columns, and its last
    // 10 pixels keep their old content; a tile larger than the target in either direction draws
    // nothing.
    const uint32_t columns = dst->width / tile->width;
    const uint32_t rows = dst->height / tile->height;
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            const T_RPOS at{int16_t(column * tile->width), int16_t(row * tile->height),
                            int16_t(tile->width), int16_t(tile->height)};
            // A tile in another mode is converted again by each of these calls, so a tile already
            // in dst's mode is much cheaper.
            CopyRasterRegion(tile, dst, &at, 1);
        }
    }
}

// ---- resize -----------------------------------------------------------------

namespace {

// Nearest-neighbour scaling by error terms. Shrinking emits a source pixel (row) each
// time the term goes negative; a target larger in one direction emits it repeatedly,
// so a mixed resize still fills the whole target.
void ShrinkRaster(const T_RASTER *srcIn, T_RASTER *dst)
{
    InMode from(srcIn, dst->mode);
    if (!from.r) {
        return;
    }
    const T_RASTER *src = from.r;
    const uint32_t bytes = GetBytesPerPixel(dst->mode);
    const int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    int32_t out = 0;
    // Starting at half the source size centres the choice, and each emission adds the source size
    // back. The same scheme runs along x below: going from 4 pixels to 2, the term runs 2, 0, -2
    // and emits pixel 1, returns to 2, then emits pixel 3.
    int32_t rowTerm = sh / 2;
    for (int32_t y = 0; y < sh && out < dh; ++y) {
        rowTerm -= dh;
        while (rowTerm < 0 && out < dh) {
            const uint8_t *s = RowOf(src, uint32_t(y));
            uint8_t *d = RowOf(dst, uint32_t(out++));
            int32_t term = sw / 2;
            int32_t emitted = 0;
            for (int32_t x = 0; x < sw && emitted < dw; ++x) {
                term -= dw;
                // Going from 2 pixels to 3, pixel 0 is emitted once and pixel 1 twice, which is
                // how a direction that grows is handled.
                while (term < 0 && emitted < dw) {
                    std::memcpy(d + uint32_t(emitted++) * bytes, s + uint32_t(x) * bytes, bytes);
                    term += sw;
                }
            }
            rowTerm += sh;
        }
    }
}

void ExpandRaster(const T_RASTER *srcIn, T_RASTER *dst)
{
    InMode from(srcIn, dst->mode);
    if (!from.r) {
        return;
    }
    const T_RASTER *src = from.r;
    const uint32_t bytes = GetBytesPerPixel(dst->mode);
    const uint32_t rowBytes = bytes * dst->width;
    const int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    // the source row repeated along x, built once per source row
    auto expandRow = [&](const uint8_t *s, uint8_t *d) {
        // Each source pixel adds the target size to the term and each copy takes the source size
        // off. Going from 2 pixels to 3 gives source pixels 0, 1, 1.
        int32_t term = dw / 2;
        int32_t out = 0;
        for (int32_t x = 0; x < sw && out < dw; ++x) {
            while (term >= 0 && out < dw) {
                std::memcpy(d + uint32_t(out++) * bytes, s + uint32_t(x) * bytes, bytes);
                term -= sw;
            }
            term += dw;
        }
        // The terms can run out before the row is full: 2 pixels to 8 gives three copies of the
        // first and four of the second, so the eighth pixel repeats the last source pixel.
        for (; out < dw; ++out) {
            std::memcpy(d + uint32_t(out) * bytes, s + uint32_t(sw - 1) * bytes, bytes);
        }
    };
    int32_t term = dh / 2;
    int32_t out = 0;
    for (int32_t y = 0; y < sh && out < dh; ++y) {
        const int32_t first = out;
        while (term >= 0 && out < dh) {
            // Only the first target row made from a source row is expanded; the others are copied
            // from it, which saves repeating the work along x.
            if (out == first) {
                expandRow(RowOf(src, uint32_t(y)), RowOf(dst, uint32_t(out)));
            } else {
                std::memcpy(RowOf(dst, uint32_t(out)), RowOf(dst, uint32_t(first)), rowBytes);
            }
            ++out;
            term -= sh;
        }
        term += dh;
    }
    if (out == 0) {
        return;
    }
    // As along x, the rows may stop short of the bottom, and the last finished row is repeated to
    // fill the rest.
    for (int32_t last = out - 1; out < dh; ++out) {
        std::memcpy(RowOf(dst, uint32_t(out)), RowOf(dst, uint32_t(last)), rowBytes);
    }
}

// Area average in integer units: along each axis every source pixel carries (target
// size) units and every target pixel collects (source size) units. The working block
// is sized from the target width.
void ReduceRasterBilin(const T_RASTER *srcIn, T_RASTER *dstIn)
{
    InMode from(srcIn, RM_ARGB_8888);
    if (!from.r) {
        return;
    }
    const T_RASTER *src = from.r;
    T_RASTER work;
    InitRaster(&work);
    T_RASTER *dst = dstIn;
    // The loops below write four bytes per target pixel directly, so a target in any other mode is
    // averaged in a work raster and converted at the end.
    if (dstIn->mode != RM_ARGB_8888) {
        AllocRaster(&work, RM_ARGB_8888, dstIn->width, dstIn->height);
        if (!work.data) {
            return;
        }
        dst = &work;
    }
    const uint32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    // Five rows of target width: four hold the running sums of one channel each, the fifth the
    // current source row after reduction along x. The sums are added to without being cleared
    // first, so the block has to arrive zeroed.
    Scratch block(5 * dw * uint32_t(sizeof(uint32_t)));
    if (!block.p) {
        myprintf(0, "ReduceRasterBilin : Could not allocate %u bytes", block.size);
        FreeRaster(&work);
        return;
    }
    uint32_t *acc = reinterpret_cast<uint32_t *>(block.p);   // alpha, red, green, blue rows
    uint32_t *line = acc + 4 * dw;                            // the reduced source row
    uint32_t rowSum[4];
    uint32_t outRow = 0;
    uint32_t rowRoom = sh;   // units the current target row still collects
    for (uint32_t y = 0; y < sh; ++y) {
        const uint8_t *s = RowOf(src, y);
        uint32_t d = 0;
        uint32_t room = sw;
        std::memset(rowSum, 0, sizeof(rowSum));
        for (uint32_t x = 0; x < sw && d < dw; ++x) {
            const uint32_t c = uint32_t(s[x * 4]) | (uint32_t(s[x * 4 + 1]) << 8) |
                               (uint32_t(s[x * 4 + 2]) << 16) | (uint32_t(s[x * 4 + 3]) << 24);
            // Going from 3 pixels to 2, each source pixel has 2 units to give and each target
            // pixel takes 3. Target 0 is (2 x s0 + s1) / 3 and target 1 is (s1 + 2 x s2) / 3, so
            // the middle pixel is split between them.
            uint32_t units = dw;
            while (units > 0 && d < dw) {
                const uint32_t take = std::min(units, room);
                for (int k = 0; k < 4; ++k) {
                    rowSum[k] += take * ((c >> (24 - 8 * k)) & 0xFF);
                }
                units -= take;
                room -= take;
                if (room == 0) {
                    // The units collected add up to exactly sw, so the division yields a true
                    // average, rounded down, and each channel fits its byte.
                    line[d++] = ((rowSum[0] / sw) << 24) | ((rowSum[1] / sw) << 16) |
                                ((rowSum[2] / sw) << 8) | (rowSum[3] / sw);
                    std::memset(rowSum, 0, sizeof(rowSum));
                    room = sw;
                }
            }
        }
        // The same sharing is now done down the columns: a reduced row has dh units to give, and a
        // target row is finished once it has taken sh of them. A source row may finish one target
        // row and begin the next, or finish several when the height grows.
        uint32_t units = dh;
        while (units > 0 && outRow < dh) {
            const uint32_t take = std::min(units, rowRoom);
            for (uint32_t x = 0; x < dw; ++x) {
                for (uint32_t k = 0; k < 4; ++k) {
                    // A sum reaches at most 255 x 65535, as heights are 16-bit, so 32 bits are
                    // enough.
                    acc[k * dw + x] += take * ((line[x] >> (24 - 8 * k)) & 0xFF);
                }
            }
            units -= take;
            rowRoom -= take;
            if (rowRoom == 0) {
                uint8_t *d8 = RowOf(dst, outRow++);
                for (uint32_t x = 0; x < dw; ++x) {
                    const uint32_t a = acc[x] / sh, r = acc[dw + x] / sh;
                    const uint32_t g = acc[2 * dw + x] / sh, b = acc[3 * dw + x] / sh;
                    // Weights adding up to sh keep the averages within a byte; a larger value is
                    // only logged, not clamped.
                    if (a > 255 || r > 255 || g > 255 || b > 255) {
                        myprintf(1, "ReduceRasterBilin : %d %d %d %d\n", int(a), int(r), int(g), int(b));
                    }
                    const uint32_t word = (a << 24) | (r << 16) | (g << 8) | b;
                    d8[x * 4] = word & 0xFF;
                    d8[x * 4 + 1] = (word >> 8) & 0xFF;
                    d8[x * 4 + 2] = (word >> 16) & 0xFF;
                    d8[x * 4 + 3] = word >> 24;
                    for (uint32_t k = 0; k < 4; ++k) {
                        // The sums must start again from zero for the next target row.
                        acc[k * dw + x] = 0;
                    }
                }
                rowRoom = sh;
            }
        }
    }
    // The source gives sh x dh units in all, just what the target rows take, so the last row
    // should end with its room reset to sh.
    if (rowRoom != sh) {
        myprintf(1, "ReduceRasterBilin : accf != 0!\n");
    }
    if (dst == &work) {
        ConvertRaster(&work, dstIn, dstIn->mode);
        FreeRaster(&work);
    }
}

}  // namespace

void ResizeRaster(T_RASTER *src, T_RASTER *dst, int16_t width, int16_t height, uint16_t filter)
{
    if (!HasPixels(src)) {
        return;
    }
    // width and height count only when dst has no data yet or is null; a dst with data is filled
    // at its own size. A failed allocation is caught by the HasPixels test that follows.
    if (dst && !dst->data) {
        if (width <= 0 || height <= 0) {
            return;
        }
        AllocRaster(dst, src->mode, uint16_t(width), uint16_t(height));
    }
    if (dst) {
        if (!HasPixels(dst)) {
            return;
        }
        // Equal sizes need no scaling, so the filter is ignored here and only the mode matters.
        if (dst->width == src->width && dst->height == src->height) {
            if (dst->mode == src->mode) {
                std::memcpy(dst->data, src->data, std::min(dst->size, src->size));
                // The copied indices mean nothing without the colours they refer to.
                if (src->mode == RM_P_8 && src->palette) {
                    AllocRasterPalette(dst, src->palette);
                }
            } else {
                ConvertRaster(src, dst, dst->mode);
            }
            return;
        }
    }
    T_RASTER temp;
    InitRaster(&temp);
    T_RASTER *target = dst;
    if (!dst) {
        if (width <= 0 || height <= 0 || (src->width == width && src->height == height)) {
            return;
        }
        AllocRaster(&temp, src->mode, uint16_t(width), uint16_t(height));
        if (!temp.data) {
            return;
        }
        // The new raster needs its own palette, because src's buffers are freed before temp takes
        // their place.
        if (src->mode == RM_P_8 && src->palette) {
            AllocRasterPalette(&temp, src->palette);
        }
        target = &temp;
    }
    // Repeating pixels is used only when neither direction shrinks, and then filters 1 and 2 give
    // the same result. If one direction shrinks and the other grows, the choice falls to
    // ShrinkRaster or ReduceRasterBilin, which both handle growth as well.
    if (target->width >= src->width && target->height >= src->height) {
        if (filter != 0) {
            ExpandRaster(src, target);
        } else {
            // Target pixels beyond the source's size are not written by this copy.
            CopyRasterRegion(src, target, nullptr, 1);
        }
    } else if (filter == 0) {
        CopyRasterRegion(src, target, nullptr, 1);   // the top-left part that fits
    } else if (filter == 1) {
        ShrinkRaster(src, target);
    } else {
        ReduceRasterBilin(src, target);
    }
    // The old buffers go first, then the record is overwritten, which passes ownership of temp's
    // buffers to src. Freeing temp after this would leave src with dead pointers.
    if (!dst) {
        FreeRaster(src);
        *src = temp;
    }
}

// ---- rotation ---------------------------------------------------------------

void RotateRaster(T_RASTER *src, T_RASTER *dst, float angle, uint16_t filter, uint32_t fill)
{
    if (!HasPixels(src) || !PixelReaders[src->mode]) {
        return;
    }
    float rot[4];
    FMat2MakeRot(rot, angle);
    const float w = src->width, h = src->height;
    float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    // The target is sized to the box around the turned corners. Only the spans are used, so it
    // does not matter that the corners turn about the origin rather than the centre.
    for (auto &corner : corners) {
        float p[2];
        ApplyFMat2(rot, corner, p);
        const int32_t x = int32_t(p[0]), y = int32_t(p[1]);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int32_t W = maxX - minX, H = maxY - minY;
    // Raster sizes are 16-bit, so a larger box would be cut short by the casts below.
    if (W <= 0 || H <= 0 || W > 0xFFFF || H > 0xFFFF) {
        return;
    }
    T_RASTER temp;
    InitRaster(&temp);
    T_RASTER *target = dst ? dst : &temp;
    // A mode field of 255, or any other number above 36, selects src's mode.
    const uint16_t mode = (dst && dst->mode < RM_COUNT) ? dst->mode : src->mode;
    AllocRaster(target, mode, uint16_t(W), uint16_t(H));
    const t_PixelWriter writer = PixelWriters[mode];
    if (!target->data || !writer) {
        FreeRaster(&temp);
        return;
    }
    const t_PixelReader reader = PixelReaders[src->mode];
    const uint32_t sBytes = GetBytesPerPixel(src->mode);
    const int32_t sw = src->width, sh = src->height;
    auto pixel = [&](int32_t x, int32_t y) {
        return reader(src->data + (uint32_t(y) * uint32_t(sw) + uint32_t(x)) * sBytes);
    };
    // The P_8 reader takes its colours from this global, so it must be set before the first call
    // of pixel.
    if (src->mode == RM_P_8) {
        CurrentReadPalette = src->palette;
    }
    uint8_t *d = target->data;
    for (int32_t j = 0; j < H; ++j) {
        for (int32_t i = 0; i < W; ++i) {
            // Pixel centres are mapped, so that quarter turns keep every source pixel.
            float v[2] = {float(i) + 0.5f - float(W) * 0.5f, float(j) + 0.5f - float(H) * 0.5f};
            float p[2];
            // The matrix is applied to target positions to find the source position, which gives
            // each target pixel a value and leaves no holes. The picture therefore turns the
            // opposite way to the matrix; the box still fits, as a rectangle spans the same width
            // and height at an angle and at its negative.
            ApplyFMat2(rot, v, p);
            float x = p[0] + w * 0.5f;
            float y = p[1] + h * 0.5f;
            uint32_t c = fill;
            if (filter == 0) {
                const float fx = std::floor(x), fy = std::floor(y);
                // Positions outside the source keep the fill colour. Testing the floored floats
                // before the casts also keeps out values too large for an integer.
                if (fx >= 0 && fy >= 0 && fx < w && fy < h) {
                    c = pixel(int32_t(fx), int32_t(fy));
                }
            } else {
                // After this shift whole numbers stand for pixel centres: a position of 0.5, the
                // centre of pixel 0, becomes 0 and takes that pixel alone.
                x -= 0.5f;
                y -= 0.5f;
                const float fx0 = std::floor(x), fy0 = std::floor(y);
                if (fx0 >= 0 && fy0 >= 0 && fx0 < w && fy0 < h) {
                    const int32_t x0 = int32_t(fx0), y0 = int32_t(fy0);
                    // neighbours beyond the last column or row repeat the edge
                    const int32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                    const float fx = x - fx0, fy = y - fy0;
                    // The four weights add up to 1. At x = 1.25 and y = 0, pixel 1 counts 0.75,
                    // pixel 2 counts 0.25 and the lower row nothing.
                    const float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                    const int32_t px[4] = {x0, x1, x0, x1}, py[4] = {y0, y0, y1, y1};
                    float sum[4] = {0, 0, 0, 0};
                    for (int k = 0; k < 4; ++k) {
                        if (wt[k] == 0.0f) {
                            continue;
                        }
                        const uint32_t s = pixel(px[k], py[k]);
                        for (int ch = 0; ch < 4; ++ch) {
                            sum[ch] += wt[k] * float((s >> (24 - 8 * ch)) & 0xFF);
                        }
                    }
                    c = 0;
                    for (int ch = 0; ch < 4; ++ch) {
                        // Rounding can leave a sum just under its whole number, such as 254.99998,
                        // which the cast would cut to 254; the small addition prevents that, and
                        // the minimum keeps it from passing 255.
                        c |= (uint32_t(std::min(255.0f, sum[ch] + 0.0001f)) & 0xFF) << (24 - 8 * ch);
                    }
                }
            }
            // The writer returns the bytes it stored, and rows have no padding, so d runs straight
            // from one row into the next.
            d += writer(d, c);
        }
    }
    if (!dst) {
        FreeRaster(src);
        *src = temp;
    }
}
