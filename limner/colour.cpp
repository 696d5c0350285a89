/*
 * Moves colours between packed ARGB words, byte records, float records and
 * hue/saturation/intensity. A float channel becomes a byte by one path: Truncate drops the
 * fraction, TruncByte keeps the low eight bits, and Pack puts the four bytes in their places.
 * Nothing on that path saturates, so a caller that wants limits runs ClampRGBA or ClampFColour
 * first. RGBToHSI and HSIToRGB are inverses apart from rounding and the cap on hue; the second
 * builds the pure hue with HueToFColour, then fades it by saturation and scales it by intensity.
 * No state is kept between calls.
 */
#include "limner/colour.h"
#include <cmath>
#include <initializer_list>

namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// Truncates toward zero; a value too large for any integer (or NaN) counts as 0, so
// that wild inputs wrap predictably instead of being undefined.
int64_t Truncate(float v)
{
    // The test is negated so that NaN, for which every comparison is false, lands here too. The
    // bound lies just under 2^63, so the cast below stays in range.
    if (!(std::fabs(v) < 9.0e18f)) {
        return 0;
    }
    return static_cast<int64_t>(v);
}

uint8_t TruncByte(float v)
{
    // The mask works on the two's complement value: 256.7 gives 0 and -1.0 gives 255.
    return static_cast<uint8_t>(Truncate(v) & 0xFF);
}

uint32_t Pack(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    // The widening casts come before the shifts: a uint8_t would otherwise promote to signed int,
    // and 255 << 24 does not fit there.
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

}  // namespace

// ---- packing and unpacking --------------------------------------------------

uint32_t GetConstantRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return Pack(a, r, g, b);
}

uint32_t GetConstantTRGBA(const T_RGBA *c)
{
    return Pack(TruncByte(c->a), TruncByte(c->r), TruncByte(c->g), TruncByte(c->b));
}

void IntToColour(uint32_t argb, T_COLOUR *out)
{
    out->b = argb & 0xFF;
    out->g = (argb >> 8) & 0xFF;
    out->r = (argb >> 16) & 0xFF;
    out->a = argb >> 24;
}

void RGBToColour(const T_RGBA *in, T_COLOUR *out)
{
    out->r = TruncByte(in->r);
    out->g = TruncByte(in->g);
    out->b = TruncByte(in->b);
    out->a = TruncByte(in->a);
}

void IntToRGBA(uint32_t argb, T_RGBA *out)
{
    out->r = float((argb >> 16) & 0xFF);
    out->g = float((argb >> 8) & 0xFF);
    out->b = float(argb & 0xFF);
    out->a = float(argb >> 24);
}

void IntToFColour(uint32_t argb, T_FCOLOUR *out)
{
    out->r = float((argb >> 16) & 0xFF) * kInv255;
    out->g = float((argb >> 8) & 0xFF) * kInv255;
    out->b = float(argb & 0xFF) * kInv255;
    out->a = float(argb >> 24) * kInv255;
}

uint32_t FColourToInt(const T_FCOLOUR *c)
{
    // Scaling happens before truncation, so 0.5 becomes 127.5 and then 127, and 1.01 becomes 257
    // and wraps to 1.
    return Pack(TruncByte(c->a * 255.0f), TruncByte(c->r * 255.0f), TruncByte(c->g * 255.0f),
                TruncByte(c->b * 255.0f));
}

uint16_t RGBToU16(uint8_t r, uint8_t g, uint8_t b)
{
    // Keeps the top 5, 6 and 5 bits: (255, 128, 8) gives 0xF800 | 0x0400 | 0x0001 = 0xFC01.
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

uint32_t FloatsToRGB(float r, float g, float b)
{
    // A part above 255 carries into its neighbour: (0, 256, 0) gives 0x010000, a red of 1.
    return static_cast<uint32_t>(Truncate(r) * 65536 + Truncate(g) * 256 + Truncate(b));
}

// ---- float colour arithmetic ------------------------------------------------

void RGBAToFColour(const T_RGBA *in, T_FCOLOUR *out)
{
    out->r = in->r * kInv255;
    out->g = in->g * kInv255;
    out->b = in->b * kInv255;
    out->a = in->a * kInv255;
}

void FColourToRGBA(const T_FCOLOUR *in, T_RGBA *out)
{
    out->r = in->r * 255.0f;
    out->g = in->g * 255.0f;
    out->b = in->b * 255.0f;
    out->a = in->a * 255.0f;
}

void InitFColour(T_FCOLOUR *c, float r, float g, float b)
{
    c->r = r;
    c->g = g;
    c->b = b;
}

void ScaleFColour(const T_FCOLOUR *in, T_FCOLOUR *out, float factor)
{
    out->r = in->r * factor;
    out->g = in->g * factor;
    out->b = in->b * factor;
}

void LerpFColour(const T_FCOLOUR *first, const T_FCOLOUR *second, float t, T_FCOLOUR *out)
{
    const float u = 1.0f - t;
    // Both inputs are copied first, so out may be the same record as either of them. Its alpha is
    // left as it was.
    const T_FCOLOUR a = *first;
    const T_FCOLOUR b = *second;
    out->r = a.r * t + b.r * u;
    out->g = a.g * t + b.g * u;
    out->b = a.b * t + b.b * u;
}

void ClampFColour(T_FCOLOUR *c, float lo, float hi)
{
    // Alpha is clamped along with the colours. NaN fails both tests and stays NaN.
    for (float *v : {&c->r, &c->g, &c->b, &c->a}) {
        if (*v < lo) {
            *v = lo;
        }
        if (*v > hi) {
            *v = hi;
        }
    }
}

void ClampRGBA(T_RGBA *c)
{
    for (float *v : {&c->r, &c->g, &c->b, &c->a}) {
        if (*v < 0.0f) {
            *v = 0.0f;
        }
        if (*v > 255.0f) {
            *v = 255.0f;
        }
    }
}

uint32_t DarkenColour(uint32_t argb, uint8_t amount)
{
    // The subtraction wraps in the byte: 0x10 minus 0x20 gives 0xF0, not 0.
    const uint8_t r = uint8_t(((argb >> 16) & 0xFF) - amount);
    const uint8_t g = uint8_t(((argb >> 8) & 0xFF) - amount);
    const uint8_t b = uint8_t((argb & 0xFF) - amount);
    return Pack(argb >> 24, r, g, b);
}

// ---- hue, saturation, intensity ---------------------------------------------

void HueToFColour(T_FCOLOUR *out, float hue)
{
    // A hue of 90 gives sector 1 and f = 0.5: green full, blue none, red 0.5. A hue of 360 gives
    // sector 6, which takes the case of sector 0 with f = 0, so red again.
    const uint16_t sector = static_cast<uint16_t>(Truncate(hue)) / 60;
    const float f = (hue - 60.0f * float(sector)) / 60.0f;
    float *full = nullptr;
    float *none = nullptr;
    float *part = nullptr;
    float value = f;
    switch (sector >= 6 ? 0 : sector) {
    case 0: full = &out->r; none = &out->b; part = &out->g; break;
    case 1: full = &out->g; none = &out->b; part = &out->r; value = 1.0f - f; break;
    case 2: full = &out->g; none = &out->r; part = &out->b; break;
    case 3: full = &out->b; none = &out->r; part = &out->g; value = 1.0f - f; break;
    case 4: full = &out->b; none = &out->g; part = &out->r; break;
    default: full = &out->r; none = &out->g; part = &out->b; value = 1.0f - f; break;
    }
    *full = 1.0f;
    *none = 0.0f;
    *part = value;
}

void RGBToHSI(const T_RGBA *in, T_HSIA *out)
{
    const float ch[3] = {in->r, in->g, in->b};
    float max = 0.0f;
    float min = 255.0f;
    for (float v : ch) {
        if (v > max) {
            max = v;
        }
        if (v < min) {
            min = v;
        }
    }
    const float alpha = in->a;
    out->i = max;
    out->s = (max == 0.0f) ? 0.0f : (1.0f - min / max) * 255.0f;
    out->a = alpha;
    // Grey and black have no hue. Leaving here also keeps max - min, the divisor further down,
    // from being zero.
    if (out->s == 0.0f) {
        out->h = 0.0f;
        return;
    }
    int imax = 0;
    while (imax < 2 && ch[imax] != max) {
        ++imax;
    }
    int imin = 0;
    while (imin < 3 && (imin == imax || ch[imin] != min)) {
        ++imin;
    }
    if (imin > 2) {  // max equals min on every other channel: cannot happen with s != 0
        imin = (imax + 1) % 3;
    }
    // The three indices add up to 3, so the remaining channel follows by subtraction.
    const int imid = 3 - imax - imin;
    const float f = (ch[imid] - min) / (max - min);
    // sector by (imax, imin): (r,g) 5, (r,b) 0, (g,r) 2, (g,b) 1, (b,r) 3, (b,g) 4
    static const int kSector[3][3] = {{0, 5, 0}, {2, 0, 1}, {3, 4, 0}};
    const int k = kSector[imax][imin];
    // The middle channel rises through even sectors and falls through odd ones. (200, 100, 50) has
    // k = 0 and f = 1/3, so h = 20; (100, 200, 50) has k = 1 and the same f, so h = 100.
    float h = (k % 2 == 0) ? 60.0f * (float(k) + f) : 60.0f * (float(k) + 1.0f - f);
    if (h > 359.0f) {
        h = 359.0f;
    }
    out->h = h;
}

void HSIToRGB(const T_HSIA *in, T_RGBA *out)
{
    T_FCOLOUR h{};
    HueToFColour(&h, in->h);
    const float s = in->s;
    const float i = in->i;
    const float a = in->a;
    // Saturation 0 makes the bracket 1, leaving plain intensity; 255 leaves the pure hue times
    // intensity.
    out->r = ((h.r - 1.0f) * s / 255.0f + 1.0f) * i;
    out->g = ((h.g - 1.0f) * s / 255.0f + 1.0f) * i;
    out->b = ((h.b - 1.0f) * s / 255.0f + 1.0f) * i;
    out->a = a;
}
