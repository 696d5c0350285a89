// Median-cut palette quantiser: colours fall into 32768 cells of five bits a channel,
// and at most 256 boxes are cut from the cell counts. The working state lives only
// inside one quantisation.
#include <algorithm>
#include <cstring>
#include "exec/byteorder.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/raster.h"

namespace {

constexpr int kLevels = 32;
constexpr int kCells = kLevels * kLevels * kLevels;
// A box number is stored in one byte of the cell map and also picks a palette entry, so the count
// must not pass 256.
constexpr int kMaxBoxes = 256;
constexpr float kLevelTo255 = 8.2258062f;   // 255/31 in single precision

// A box is a block of the colour cube with half-open level ranges: lo 4 and hi 8 hold levels 4 to
// 7. hist counts the pixels of this box alone, and a split relies on that when it subtracts one
// half from the parent.
struct T_QUANT_BOX {
    float error;               // squared deviation from the mean over the three channels, / total
    int32_t mean[3];           // levels 0-31, truncated
    uint32_t count;            // pixels inside
    uint32_t hist[3][kLevels]; // per channel, pixels in each level
    int32_t lo[3];             // first level inside
    int32_t hi[3];             // first level above (exclusive)
};

// cells, total and boxes[0].hist are added to without being cleared first, so the memory must
// start zeroed.
struct T_QUANT_STATE {
    uint32_t cells[kCells];
    uint8_t map[kCells];
    uint32_t total;
    T_QUANT_BOX boxes[kMaxBoxes];
};

// Keeps the top five bits of each colour byte and drops alpha. 0xFFFF8000 gives red 31, green 16
// and blue 0, hence cell 31 * 1024 + 16 * 32 = 32256.
int CellOf(uint32_t argb)
{
    const int r = (argb >> 19) & 31, g = (argb >> 11) & 31, b = (argb >> 3) & 31;
    return (r << 10) | (g << 5) | b;
}

// May run several times on one state, which is how texture levels come to share a palette, but
// must be finished before MedianCut, which takes box 0's count from total.
void AddPixels(T_QUANT_STATE *q, const uint8_t *data, uint32_t count)
{
    T_QUANT_BOX &box = q->boxes[0];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = Le32(data + i * 4);
        box.hist[0][(c >> 19) & 31]++;
        box.hist[1][(c >> 11) & 31]++;
        box.hist[2][(c >> 3) & 31]++;
        q->cells[CellOf(c)]++;
    }
    q->total += count;
}

void ComputeStats(const T_QUANT_STATE *q, T_QUANT_BOX *box)
{
    // Guards the division by n. The mean stays what the box was copied with, and error 0 keeps an
    // empty box from being split.
    if (box->count == 0) {
        box->error = 0.0f;
        return;
    }
    const float n = float(box->count);
    float error = 0.0f;
    for (int c = 0; c < 3; ++c) {
        float s1 = 0.0f, s2 = 0.0f;
        for (int k = box->lo[c]; k < box->hi[c]; ++k) {
            const float h = float(box->hist[c][k]);
            s1 += float(k) * h;
            s2 += float(k * k) * h;
        }
        box->mean[c] = int32_t(s1 / n);
        const float m = float(box->mean[c]);
        // Uses the truncated mean: one pixel at level 3 and one at level 4 give mean 3 and a term
        // of 25 - 18 = 7.
        error += s2 - m * m * n;
    }
    box->error = error / float(q->total);
}

// Splits a copy of box along channel c into lower and upper; false when the box spans
// only one level of c.
bool SplitChannel(const T_QUANT_STATE *q, const T_QUANT_BOX &box, int c, T_QUANT_BOX *lower,
                  T_QUANT_BOX *upper)
{
    const int32_t lo = box.lo[c], hi = box.hi[c], m = box.mean[c];
    const uint32_t n = box.count;
    if (lo + 1 == hi) {
        return false;
    }
    // Cuts are tried only from halfway between lo and the mean to halfway between the mean and hi:
    // lo 0, mean 10 and hi 32 give levels 5 to 21. The levels below start are summed first so that
    // cum counts from lo.
    const int32_t start = int32_t(float(lo + m) * 0.5f);
    const int32_t end = int32_t(float(m + hi) * 0.5f);
    uint32_t below = 0;
    for (int32_t k = lo; k < start; ++k) {
        below += box.hist[c][k];
    }
    float best = -1.0f;
    int32_t cut = start;
    // This default stands when the loop breaks at its first step, where every pixel lies at or
    // below start: the lower half then takes all n and the upper is empty.
    uint32_t lowerCount = n;
    float s = 0.0f;
    for (int32_t i = start; i <= end && i < kLevels; ++i) {
        const uint32_t cum = below + box.hist[c][i];
        below = cum;
        // Nothing lies above this level, so n - cum would be a zero divisor below.
        if (cum == n) {
            break;
        }
        s += float(i) * float(box.hist[c][i]) / float(n);
        const float d = float(m) - s;
        const float score = d * d * float(cum) / float(n - cum);
        if (score > best) {
            best = score;
            cut = i;
            lowerCount = cum;
        }
    }
    *lower = box;
    *upper = box;
    lower->hi[c] = cut + 1;
    lower->count = lowerCount;
    upper->lo[c] = cut + 1;
    upper->count = n - lowerCount;
    // Only the lower half's cells are visited: its histograms are counted afresh, and the same
    // counts are taken off the upper copy, which began as the parent's.
    std::memset(lower->hist, 0, sizeof(lower->hist));
    for (int r = lower->lo[0]; r < lower->hi[0]; ++r) {
        for (int g = lower->lo[1]; g < lower->hi[1]; ++g) {
            for (int b = lower->lo[2]; b < lower->hi[2]; ++b) {
                const uint32_t count = q->cells[(r << 10) | (g << 5) | b];
                if (count == 0) {
                    continue;
                }
                lower->hist[0][r] += count;
                lower->hist[1][g] += count;
                lower->hist[2][b] += count;
                upper->hist[0][r] -= count;
                upper->hist[1][g] -= count;
                upper->hist[2][b] -= count;
            }
        }
    }
    ComputeStats(q, lower);
    ComputeStats(q, upper);
    return true;
}

// Tries a cut on all three channels and keeps the pair with the smallest summed error. The lower
// half replaces the box at index and the upper goes to fresh, which has to be an unused slot.
// False leaves the boxes untouched.
bool SplitBox(T_QUANT_STATE *q, int index, int fresh)
{
    T_QUANT_BOX &box = q->boxes[index];
    if (box.error == 0.0f || box.count == 0) {
        return false;
    }
    T_QUANT_BOX parts[3][2];
    float score[3];
    bool any = false;
    for (int c = 0; c < 3; ++c) {
        if (SplitChannel(q, box, c, &parts[c][0], &parts[c][1])) {
            score[c] = parts[c][0].error + parts[c][1].error;
            any = true;
        } else {
            // Far above a real error sum, so a channel that cannot be cut loses to one that can.
            score[c] = 1e38f;
        }
    }
    if (!any) {
        return false;
    }
    int c = 2;
    if (score[1] >= score[0] && score[2] >= score[0]) {
        c = 0;
    } else if (score[0] >= score[1] && score[2] >= score[1]) {
        c = 1;
    }
    q->boxes[index] = parts[c][0];
    q->boxes[fresh] = parts[c][1];
    return true;
}

// Cuts the boxes and fills the cell map; returns the number of boxes.
int MedianCut(T_QUANT_STATE *q)
{
    T_QUANT_BOX &first = q->boxes[0];
    for (int c = 0; c < 3; ++c) {
        first.lo[c] = 0;
        first.hi[c] = kLevels;
    }
    first.count = q->total;
    ComputeStats(q, &first);
    int n = 1;
    while (n < kMaxBoxes) {
        int chosen = 0;
        float largest = -1.0f;
        for (int i = 0; i < n; ++i) {
            if (q->boxes[i].error > largest) {
                largest = q->boxes[i].error;
                chosen = i;
            }
        }
        // When the largest error is 0, SplitBox refuses and the cutting ends early, so an image
        // whose pixels share one cell gets a single box.
        if (!SplitBox(q, chosen, n)) {
            break;
        }
        ++n;
    }
    // Cuts only divide boxes, so together they still tile the cube and each cell gets a number,
    // even one that holds no pixels.
    for (int i = 0; i < n; ++i) {
        const T_QUANT_BOX &box = q->boxes[i];
        for (int r = box.lo[0]; r < box.hi[0]; ++r) {
            for (int g = box.lo[1]; g < box.hi[1]; ++g) {
                for (int b = box.lo[2]; b < box.hi[2]; ++b) {
                    q->map[(r << 10) | (g << 5) | b] = uint8_t(i);
                }
            }
        }
    }
    return n;
}

uint32_t MeanByte(int32_t mean)
{
    // Adding 0.5 rounds to the nearest byte: level 16 becomes 132 and level 31 becomes 255.
    const int32_t v = int32_t(float(mean) * kLevelTo255 + 0.5f);
    return uint32_t(v > 255 ? 255 : v);
}

// argbOrder: blue in byte 0 as rasters take palettes; else red in byte 0, the device order
void WritePalette(const T_QUANT_STATE *q, int n, uint32_t *palette, bool argbOrder)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t r = MeanByte(q->boxes[i].mean[0]);
        const uint32_t g = MeanByte(q->boxes[i].mean[1]);
        const uint32_t b = MeanByte(q->boxes[i].mean[2]);
        palette[i] = argbOrder ? 0xFF000000u | (r << 16) | (g << 8) | b : 0xFF000000u | (b << 16) | (g << 8) | r;
    }
}

void MapPixels(const T_QUANT_STATE *q, const uint8_t *data, uint32_t count, uint8_t *indices)
{
    for (uint32_t i = 0; i < count; ++i) {
        indices[i] = q->map[CellOf(Le32(data + i * 4))];
    }
}

T_QUANT_STATE *NewQuantState(const char *who)
{
    auto *q = static_cast<T_QUANT_STATE *>(AllocMemC(sizeof(T_QUANT_STATE)));
    if (!q) {
        myprintf(0, "%s: Could not allocate the quantiser state", who);
    }
    return q;
}

}  // namespace

// A given dst must already have room for the indices; without dst, src itself turns into a P_8
// raster. Other modes go through an ARGB_8888 copy and one recursive call.
void QuantiseRaster(T_RASTER *src, T_RASTER *dst)
{
    if (!src || !src->data) {
        return;
    }
    if (src->mode != RM_ARGB_8888) {
        T_RASTER argb;
        InitRaster(&argb);
        ConvertRaster(src, &argb, RM_ARGB_8888);
        if (!argb.data) {
            FreeRaster(&argb);
            return;
        }
        if (dst) {
            QuantiseRaster(&argb, dst);
            FreeRaster(&argb);
        } else {
            T_RASTER made;
            InitRaster(&made);
            AllocRaster(&made, RM_P_8, src->width, src->height);
            if (made.data) {
                QuantiseRaster(&argb, &made);
                FreeRaster(src);
                *src = made;
            }
            FreeRaster(&argb);
        }
        return;
    }
    T_RASTER made;
    InitRaster(&made);
    T_RASTER *target = dst;
    if (!target) {
        AllocRaster(&made, RM_P_8, src->width, src->height);
        target = &made;
    }
    const uint32_t pixels = uint32_t(src->width) * src->height;
    if (!target->data || target->size < pixels || src->size < pixels * 4) {
        myprintf(0, "QuantiseRaster: rasters do not hold %u pixels", pixels);
        FreeRaster(&made);
        return;
    }
    if (!target->palette) {
        AllocRasterPalette(target, nullptr);
        if (!target->palette) {
            FreeRaster(&made);
            return;
        }
    }
    T_QUANT_STATE *q = NewQuantState("QuantiseRaster");
    if (!q) {
        FreeRaster(&made);
        return;
    }
    AddPixels(q, src->data, pixels);
    const int n = MedianCut(q);
    WritePalette(q, n, target->palette, true);
    MapPixels(q, src->data, pixels, target->data);
    FreeMem(q, sizeof(T_QUANT_STATE));
    // src is freed only now that its pixels have been mapped. It then owns made's buffers, so made
    // must not be freed.
    if (!dst) {
        FreeRaster(src);
        *src = made;
    }
}

// Builds one palette for a chain of levels and writes their indices without gaps: 8 x 4 with four
// levels takes 32 + 8 + 2 + 1 = 43 bytes. Pixels are read as four-byte ARGB, sizes follow from
// level 0, and palette needs room for 256 entries. Returns the number of colours, or 0 on failure.
uint32_t QuantiseTextureLevels(T_RASTER *levels, uint8_t *indices, uint32_t *palette, uint32_t count)
{
    if (!levels || !indices || !palette || count == 0) {
        return 0;
    }
    // Sixteen shifts bring a 16-bit size down to zero, so later levels are 1 directly; a shift of
    // 32 or more would be undefined.
    auto levelSize = [&](uint32_t k, uint32_t *w, uint32_t *h) {
        *w = k < 16 ? std::max(1u, uint32_t(levels[0].width) >> k) : 1u;
        *h = k < 16 ? std::max(1u, uint32_t(levels[0].height) >> k) : 1u;
    };
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t w, h;
        levelSize(k, &w, &h);
        if (!levels[k].data || levels[k].size < w * h * 4) {
            myprintf(0, "QuantiseTextureLevels: level %u does not hold %u x %u pixels", k, w, h);
            return 0;
        }
    }
    T_QUANT_STATE *q = NewQuantState("QuantiseTextureLevels");
    if (!q) {
        return 0;
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t w, h;
        levelSize(k, &w, &h);
        AddPixels(q, levels[k].data, w * h);
    }
    const int n = MedianCut(q);
    WritePalette(q, n, palette, false);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t w, h;
        levelSize(k, &w, &h);
        MapPixels(q, levels[k].data, w * h, indices);
        indices += w * h;
    }
    FreeMem(q, sizeof(T_QUANT_STATE));
    return uint32_t(n);
}
