// The DXT block encoder. Each 4x4 block's colours are fitted along their principal axis:
// the extreme pixels on it give the first end points, a least-squares fit to the chosen
// indices refines them while the error falls, and a block of one colour takes the end
// pair whose interpolated colour comes closest. Alpha is coded exactly (DXT3) or between
// the block's least and greatest (DXT5). Blocks do not depend on each other.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/raster.h"

namespace {

// One block's pixels as ARGB_8888 stores them: blue, green, red, alpha bytes.
struct t_Block {
    uint8_t px[16][4];
};

// An end point: its 565 word and the 8-bit blue, green, red a decoder expands it to.
struct t_End {
    uint16_t packed;
    int32_t c[3];
};

// ---- end points ---------------------------------------------------------------

int32_t Expand(int32_t q, int32_t bits)
{
    return bits == 5 ? (q << 3) | (q >> 2) : (q << 2) | (q >> 4);
}

// Every 8-bit value's nearest 5-bit and 6-bit level.
struct t_Levels {
    uint8_t five[256];
    uint8_t six[256];
};

constexpr t_Levels MakeLevels()
{
    t_Levels l{};
    for (int32_t v = 0; v < 256; ++v) {
        l.five[v] = uint8_t((v * 31 + 128) / 255);
        l.six[v] = uint8_t((v * 63 + 128) / 255);
    }
    return l;
}

constexpr t_Levels kLevels = MakeLevels();

// b, g, r in 0-255
inline t_End MakeEnd(int32_t b, int32_t g, int32_t r)
{
    const int32_t qb = kLevels.five[b], qg = kLevels.six[g], qr = kLevels.five[r];
    return {uint16_t(qr << 11 | qg << 5 | qb), {Expand(qb, 5), Expand(qg, 6), Expand(qr, 5)}};
}

// ---- one-colour blocks --------------------------------------------------------

// For every 8-bit value, the pair of quantised ends whose colour two thirds of the way
// from the first to the second (index 2) comes closest, the closer pair first.
struct t_SingleFit {
    uint8_t end0[256];
    uint8_t end1[256];
};

t_SingleFit MakeSingleFit(int32_t bits)
{
    const int32_t levels = 1 << bits;
    int32_t best[256];
    uint8_t pair0[256] = {}, pair1[256] = {};
    std::fill(best, best + 256, 1 << 30);
    for (int32_t e0 = 0; e0 < levels; ++e0) {
        for (int32_t e1 = 0; e1 < levels; ++e1) {
            const int32_t m = (2 * Expand(e0, bits) + Expand(e1, bits)) / 3;
            const int32_t spread = std::abs(e0 - e1);
            if (spread < best[m]) {
                best[m] = spread;
                pair0[m] = uint8_t(e0);
                pair1[m] = uint8_t(e1);
            }
        }
    }
    t_SingleFit fit;
    for (int32_t v = 0; v < 256; ++v) {
        // the nearest reachable value, then the smaller spread
        int32_t pick = -1;
        for (int32_t d = 0; pick < 0; ++d) {
            const int32_t lo = v - d, hi = v + d;
            if (lo >= 0 && best[lo] < (1 << 30)) {
                pick = lo;
            }
            if (hi < 256 && best[hi] < (1 << 30) && (pick < 0 || best[hi] < best[pick])) {
                pick = hi;
            }
        }
        fit.end0[v] = pair0[pick];
        fit.end1[v] = pair1[pick];
    }
    return fit;
}

const t_SingleFit &SingleFit(int32_t bits)
{
    static const t_SingleFit five = MakeSingleFit(5), six = MakeSingleFit(6);
    return bits == 5 ? five : six;
}

// ---- index matching -----------------------------------------------------------

// A block's colours channel by channel (blue, green, red), each pixel's weight in the fit
// (1, or 0 for a transparent one) and the weighted sums the fits need. Loops over its 16
// lanes vectorise.
struct t_Colours {
    float c[3][16];
    float weight[16];
    float sum[3];   // of the colours
    float count;    // of the weights
    float square;   // of the colours' squared lengths
};

// The palette of two ends in its order along the line from the second end to the first:
// four colours (indices 1, 3, 2, 0), or three (1, 2, 0). A pixel's place in that order is
// also the first end's share of it, in thirds or in halves.
struct t_Line {
    float at[4][3];
    int32_t places;
};

t_Line MakeLine(const t_End &e0, const t_End &e1, bool three)
{
    t_Line l;
    l.places = three ? 3 : 4;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t a = e0.c[k], b = e1.c[k];
        l.at[0][k] = float(b);
        if (three) {
            l.at[1][k] = float((a + b) / 2);
            l.at[2][k] = l.at[3][k] = float(a);
        } else {
            l.at[1][k] = float((a + 2 * b) / 3);
            l.at[2][k] = float((2 * a + b) / 3);
            l.at[3][k] = float(a);
        }
    }
    return l;
}

// What one matching found: every pixel's place, the weighted sums of the colours and of the
// pixels at or past each of the three thresholds, and the squared error. Places are nested,
// so the sums give each place's share without a second pass.
struct t_Match {
    uint8_t place[16];
    float past[3][3];
    float count[3];
    float error;
};

// Every pixel's nearest palette colour: the colours lie on one line, so the projection on
// it decides. All sums are of whole numbers under 2^24, so they are exact in any order.
void MatchPlaces(const t_Colours &px, const t_Line &l, t_Match *m)
{
    const float dir[3] = {l.at[3][0] - l.at[0][0], l.at[3][1] - l.at[0][1], l.at[3][2] - l.at[0][2]};
    float d[4];
    for (int32_t p = 0; p < 4; ++p) {
        d[p] = l.at[p][0] * dir[0] + l.at[p][1] * dir[1] + l.at[p][2] * dir[2];
    }
    // thresholds halfway between neighbours; the three-colour line never passes the last
    const float h0 = 0.5f * (d[0] + d[1]), h1 = 0.5f * (d[1] + d[2]);
    const float h2 = l.places == 4 ? 0.5f * (d[2] + d[3]) : 3.0e38f;
    float past[3][3] = {}, count[3] = {};
    for (int32_t i = 0; i < 16; ++i) {
        const float t = px.c[0][i] * dir[0] + px.c[1][i] * dir[1] + px.c[2][i] * dir[2];
        const float w = px.weight[i];
        const float m0 = t >= h0 ? w : 0.0f, m1 = t >= h1 ? w : 0.0f, m2 = t >= h2 ? w : 0.0f;
        m->place[i] = uint8_t((t >= h0) + (t >= h1) + (t >= h2));
        count[0] += m0;
        count[1] += m1;
        count[2] += m2;
        for (int32_t k = 0; k < 3; ++k) {
            past[0][k] += m0 * px.c[k][i];
            past[1][k] += m1 * px.c[k][i];
            past[2][k] += m2 * px.c[k][i];
        }
    }
    // |p - P|^2 summed = the colours' squares + each place's count |P|^2 - 2 P . its sum
    float error = px.square;
    for (int32_t p = 0; p < 4; ++p) {
        const float n = (p == 0 ? px.count : count[p - 1]) - (p < 3 ? count[p] : 0.0f);
        for (int32_t k = 0; k < 3; ++k) {
            const float sum = (p == 0 ? px.sum[k] : past[p - 1][k]) - (p < 3 ? past[p][k] : 0.0f);
            error += l.at[p][k] * (n * l.at[p][k] - 2.0f * sum);
        }
    }
    std::memcpy(m->past, past, sizeof(past));
    std::memcpy(m->count, count, sizeof(count));
    m->error = error;
}

// ---- fitting ------------------------------------------------------------------

constexpr int32_t kPasses = 2;   // least-squares refinements at most

// The least-squares ends for a match's places; false when every pixel has one place. A
// place s (of whole) weighs the first end s and the second whole - s.
bool FitEnds(const t_Colours &px, const t_Match &m, bool three, t_End *e0, t_End *e1)
{
    const float whole = three ? 2.0f : 3.0f;
    const float s = m.count[0] + m.count[1] + m.count[2];
    const float ss = m.count[0] + 3.0f * m.count[1] + 5.0f * m.count[2];   // nested: 1, 4, 9
    const float aa = ss, ab = whole * s - ss, bb = px.count * whole * whole - 2.0f * whole * s + ss;
    const float det = aa * bb - ab * ab;
    if (det <= 0.5f) {
        return false;
    }
    const float scale = whole / det;
    int32_t v0[3], v1[3];
    for (int32_t k = 0; k < 3; ++k) {
        const float ax = m.past[0][k] + m.past[1][k] + m.past[2][k], bx = whole * px.sum[k] - ax;
        v0[k] = int32_t(std::clamp((ax * bb - bx * ab) * scale + 0.5f, 0.0f, 255.0f));
        v1[k] = int32_t(std::clamp((bx * aa - ax * ab) * scale + 0.5f, 0.0f, 255.0f));
    }
    *e0 = MakeEnd(v0[0], v0[1], v0[2]);
    *e1 = MakeEnd(v1[0], v1[1], v1[2]);
    return true;
}

// The first ends: the pixels furthest apart along the colours' principal axis.
void AxisEnds(const t_Colours &px, t_End *e0, t_End *e1)
{
    // from sums of whole numbers, exact in any order of adding
    float cross[6] = {};
    for (int32_t i = 0; i < 16; ++i) {
        const float w = px.weight[i], x = px.c[0][i] * w, y = px.c[1][i] * w, z = px.c[2][i] * w;
        cross[0] += x * px.c[0][i];
        cross[1] += x * px.c[1][i];
        cross[2] += x * px.c[2][i];
        cross[3] += y * px.c[1][i];
        cross[4] += y * px.c[2][i];
        cross[5] += z * px.c[2][i];
    }
    const float inv = 1.0f / px.count;
    const float cov[6] = {cross[0] - px.sum[0] * px.sum[0] * inv, cross[1] - px.sum[0] * px.sum[1] * inv,
                          cross[2] - px.sum[0] * px.sum[2] * inv, cross[3] - px.sum[1] * px.sum[1] * inv,
                          cross[4] - px.sum[1] * px.sum[2] * inv, cross[5] - px.sum[2] * px.sum[2] * inv};
    // power iteration from the covariance column of the widest channel
    float v[3];
    if (cov[0] >= cov[3] && cov[0] >= cov[5]) {
        v[0] = cov[0], v[1] = cov[1], v[2] = cov[2];
    } else if (cov[3] >= cov[5]) {
        v[0] = cov[1], v[1] = cov[3], v[2] = cov[4];
    } else {
        v[0] = cov[2], v[1] = cov[4], v[2] = cov[5];
    }
    // four steps unscaled stay far inside float's range (entries under 2^18)
    for (int32_t it = 0; it < 4; ++it) {
        const float x = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
        const float y = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
        const float z = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
        v[0] = x, v[1] = y, v[2] = z;
    }
    const float big = std::max({std::abs(v[0]), std::abs(v[1]), std::abs(v[2])});
    const float scale = big > 0.0f ? 4096.0f / big : 0.0f;
    // The extremes as whole-number keys with the pixel in their low four bits: a min and
    // a max that vectorise, where tracking the index would be a chain of branches.
    int32_t least = INT32_MAX, most = INT32_MIN;
    for (int32_t i = 0; i < 16; ++i) {
        const float t = (px.c[0][i] * v[0] + px.c[1][i] * v[1] + px.c[2][i] * v[2]) * scale;
        const int32_t key = int32_t(t) * 16 + i;
        const bool opaque = px.weight[i] != 0.0f;
        least = std::min(least, opaque ? key : INT32_MAX);
        most = std::max(most, opaque ? key : INT32_MIN);
    }
    const int32_t lo = least & 15, hi = most & 15;
    *e0 = MakeEnd(int32_t(px.c[0][hi]), int32_t(px.c[1][hi]), int32_t(px.c[2][hi]));
    *e1 = MakeEnd(int32_t(px.c[0][lo]), int32_t(px.c[1][lo]), int32_t(px.c[2][lo]));
}

void PutColourBlock(uint16_t c0, uint16_t c1, const uint8_t idx[16], uint8_t *out)
{
    uint32_t bits = 0;
    for (int32_t i = 0; i < 16; ++i) {
        bits |= uint32_t(idx[i]) << (2 * i);
    }
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    out[4] = uint8_t(bits);
    out[5] = uint8_t(bits >> 8);
    out[6] = uint8_t(bits >> 16);
    out[7] = uint8_t(bits >> 24);
}

// A colour block; with punchThrough, pixels of alpha under 128 become transparent.
void EncodeColour(const t_Block &b, bool punchThrough, uint8_t *out)
{
    uint32_t mask = 0xFFFF;
    if (punchThrough) {
        for (int32_t i = 0; i < 16; ++i) {
            if (b.px[i][3] < 128) {
                mask &= ~(1u << i);
            }
        }
        if (mask == 0) {
            static const uint8_t clear[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(out, clear, 8);
            return;
        }
    }
    const bool three = mask != 0xFFFF;
    uint8_t idx[16];

    if (!three) {
        uint32_t first, same = 1;
        std::memcpy(&first, b.px[0], 4);
        for (int32_t i = 1; i < 16 && same; ++i) {
            uint32_t p;
            std::memcpy(&p, b.px[i], 4);
            same = ((p ^ first) & 0x00FFFFFFu) == 0;
        }
        if (same) {
            const t_SingleFit &f5 = SingleFit(5), &f6 = SingleFit(6);
            const uint8_t *p = b.px[0];
            uint16_t c0 = uint16_t(f5.end0[p[2]] << 11 | f6.end0[p[1]] << 5 | f5.end0[p[0]]);
            uint16_t c1 = uint16_t(f5.end1[p[2]] << 11 | f6.end1[p[1]] << 5 | f5.end1[p[0]]);
            uint8_t k = 2;
            if (c0 < c1) {
                std::swap(c0, c1);
                k = 3;
            } else if (c0 == c1) {
                k = 0;
            }
            std::memset(idx, k, 16);
            PutColourBlock(c0, c1, idx, out);
            return;
        }
    }

    t_Colours px;
    uint32_t word[16];
    std::memcpy(word, b.px, 64);
    for (int32_t i = 0; i < 16; ++i) {
        px.c[0][i] = float(word[i] & 0xFF);
        px.c[1][i] = float(word[i] >> 8 & 0xFF);
        px.c[2][i] = float(word[i] >> 16 & 0xFF);
        px.weight[i] = float(mask >> i & 1);
    }
    float sum[3] = {}, count = 0, square = 0;
    for (int32_t i = 0; i < 16; ++i) {
        const float w = px.weight[i];
        count += w;
        for (int32_t k = 0; k < 3; ++k) {
            sum[k] += w * px.c[k][i];
            square += w * px.c[k][i] * px.c[k][i];
        }
    }
    std::memcpy(px.sum, sum, sizeof(sum));
    px.count = count;
    px.square = square;

    t_End e0, e1;
    AxisEnds(px, &e0, &e1);
    t_Match best, tried;
    MatchPlaces(px, MakeLine(e0, e1, three), &best);
    for (int32_t pass = 0; pass < kPasses && best.error > 0; ++pass) {
        t_End f0, f1;
        if (!FitEnds(px, best, three, &f0, &f1) || (f0.packed == e0.packed && f1.packed == e1.packed)) {
            break;
        }
        MatchPlaces(px, MakeLine(f0, f1, three), &tried);
        if (tried.error >= best.error) {
            break;
        }
        best = tried;
        e0 = f0;
        e1 = f1;
    }
    const uint8_t *place = best.place;
    static constexpr uint8_t kIndex4[4] = {1, 3, 2, 0}, kIndex3[3] = {1, 2, 0};
    for (int32_t i = 0; i < 16; ++i) {
        idx[i] = !(mask >> i & 1) ? 3 : three ? kIndex3[place[i]] : kIndex4[place[i]];
    }

    // Word order tells the decoder which palette: four colours need c0 > c1, three c0 <= c1.
    uint16_t c0 = e0.packed, c1 = e1.packed;
    if (three) {
        if (c0 > c1) {
            std::swap(c0, c1);
            for (uint8_t &k : idx) {
                k = k < 2 ? k ^ 1 : k;
            }
        }
    } else if (c0 < c1) {
        std::swap(c0, c1);
        for (uint8_t &k : idx) {
            k ^= 1;
        }
    } else if (c0 == c1) {
        std::memset(idx, 0, 16);
    }
    PutColourBlock(c0, c1, idx, out);
}

void EncodeExplicitAlpha(const t_Block &b, uint8_t *out)
{
    for (int32_t i = 0; i < 16; i += 2) {
        const uint32_t lo = (b.px[i][3] + 8u) / 17u, hi = (b.px[i + 1][3] + 8u) / 17u;
        out[i / 2] = uint8_t(lo | hi << 4);
    }
}

void EncodeInterpolatedAlpha(const t_Block &b, uint8_t *out)
{
    int32_t lo = 255, hi = 0;
    for (int32_t i = 0; i < 16; ++i) {
        lo = std::min<int32_t>(lo, b.px[i][3]);
        hi = std::max<int32_t>(hi, b.px[i][3]);
    }
    out[0] = uint8_t(hi);
    out[1] = uint8_t(lo);
    uint64_t bits = 0;
    if (hi > lo) {
        // eight steps from lo (code 1) to hi (code 0), the six between coded 7 down to 2
        static constexpr uint8_t kCode[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        const int32_t range = hi - lo;
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t step = ((b.px[i][3] - lo) * 14 + range) / (2 * range);
            bits |= uint64_t(kCode[step]) << (3 * i);
        }
    }
    for (int32_t k = 0; k < 6; ++k) {
        out[2 + k] = uint8_t(bits >> (8 * k));
    }
}

// ---- reading blocks -----------------------------------------------------------

uint32_t ReadArgb(const uint8_t *pixels, uint32_t bytes, uint16_t srcMode, uint32_t at)
{
    const uint8_t *p = pixels + size_t(at) * bytes;
    if (bytes == 4) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    if (bytes == 3) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
    }
    return ReadRasterPixel(srcMode, p);
}

// The block at (bx, by); past the raster's edge its last row and column repeat.
void ReadBlock(const uint8_t *pixels, uint16_t srcMode, uint32_t bytes, uint32_t width, uint32_t height,
               uint32_t bx, uint32_t by, t_Block *b)
{
    const uint32_t x0 = bx * 4, y0 = by * 4;
    if (bytes == 4 && x0 + 4 <= width && y0 + 4 <= height) {
        for (uint32_t j = 0; j < 4; ++j) {
            std::memcpy(b->px[j * 4], pixels + (size_t(y0 + j) * width + x0) * 4, 16);
        }
        return;
    }
    for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t y = std::min(y0 + j, height - 1);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t x = std::min(x0 + i, width - 1);
            const uint32_t c = ReadArgb(pixels, bytes, srcMode, y * width + x);
            std::memcpy(b->px[j * 4 + i], &c, 4);
        }
    }
}

}  // namespace

int32_t CompressDXT(const uint8_t *pixels, uint16_t srcMode, uint8_t *out, uint16_t targetMode,
                    uint16_t width, uint16_t height)
{
    if (targetMode != RM_DXT1 && targetMode != RM_DXT2 && targetMode != RM_DXT3 && targetMode != RM_DXT5) {
        return int32_t(targetMode) - RM_DXT1;
    }
    if (!pixels || !out || width == 0 || height == 0) {
        return -1;
    }
    const bool dxt1 = targetMode == RM_DXT1 || targetMode == RM_DXT2;
    const uint32_t blockBytes = dxt1 ? 8 : 16;
    const uint32_t across = (uint32_t(width) + 3) / 4, down = (uint32_t(height) + 3) / 4;
    const uint32_t count = uint32_t(width) * height;
    // A size not a multiple of four needs whole blocks beyond the raster's storage of
    // width x height (/ 2) bytes: those are compressed aside and cut to that storage.
    const uint32_t room = dxt1 ? count / 2 : count;
    const uint32_t need = across * down * blockBytes;
    uint8_t *blocks = out;
    if (need > room) {
        blocks = static_cast<uint8_t *>(AllocMem(need));
        if (!blocks) {
            myprintf(0, "CompressDXT: Could not allocate %u bytes", need);
            return -1;
        }
    }
    const uint32_t bytes = GetBytesPerPixel(srcMode);
    uint8_t *to = blocks;
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            t_Block b;
            ReadBlock(pixels, srcMode, bytes, width, height, bx, by, &b);
            if (targetMode == RM_DXT1) {
                EncodeColour(b, false, to);
            } else if (targetMode == RM_DXT2) {
                EncodeColour(b, true, to);
            } else {
                if (targetMode == RM_DXT3) {
                    EncodeExplicitAlpha(b, to);
                } else {
                    EncodeInterpolatedAlpha(b, to);
                }
                EncodeColour(b, false, to + 8);
            }
            to += blockBytes;
        }
    }
    if (blocks != out) {
        std::memcpy(out, blocks, room);
        FreeMem(blocks, need);
    }
    return 0;
}
