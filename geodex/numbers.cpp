/*
 * Supplies pseudo-random numbers and integer trigonometry with 4096 units to a turn and ratios in
 * 1/4096. The random calls without a stream argument use one stream per thread, so seeding affects
 * the calling thread only. FixedATan2 reduces its arguments to a ratio for FixedATan, which looks
 * it up in two tables that BuildFixedTables must have filled.
 */
#include "geodex/numbers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

// ---- random numbers -------------------------------------------------------------------

static thread_local T_RANDOM_STREAM thread_stream;

void SeedRandomStream(T_RANDOM_STREAM *stream, uint32_t seed)
{
    stream->state = seed;
}

int32_t GetRandomStream(T_RANDOM_STREAM *stream)
{
    // The product wraps at 32 bits by design of the generator. From state 0 the new state is
    // 2531011, whose upper half gives 38.
    stream->state = stream->state * 214013u + 2531011u;
    return int32_t((stream->state >> 16) & 0x7FFF);
}

float RandomStreamUnit(T_RANDOM_STREAM *stream)
{
    return float(GetRandomStream(stream)) * 3.0520372e-5f;
}

float RandomStreamRange(T_RANDOM_STREAM *stream, float a, float b)
{
    // A draw of 0 gives a and 32767 gives b, so both ends can occur.
    return float(a + (b - a) * float(GetRandomStream(stream)) / 32767.0);
}

void SeedRandom(uint32_t seed)
{
    SeedRandomStream(&thread_stream, seed);
}

int32_t GetRandom()
{
    return GetRandomStream(&thread_stream);
}

float RandomUnit()
{
    return RandomStreamUnit(&thread_stream);
}

float RandomRange(float a, float b)
{
    return RandomStreamRange(&thread_stream, a, b);
}

// ---- fixed point ------------------------------------------------------------------------

static constexpr uint32_t kFineEntries = 16385;    // atan(i / 4096), i = 0..16384
static constexpr uint32_t kCoarseEntries = 4097;   // atan(i), i = 0..4096
static int32_t fine_atan[kFineEntries];
static int32_t coarse_atan[kCoarseEntries];

static int32_t AngleUnits(float radians)
{
    // Half a turn is 2048 units; the conversion drops the fraction.
    return int32_t(radians * 2048.0f / 3.1415927f);
}

void BuildFixedTables()
{
    for (uint32_t i = 0; i < kFineEntries; i++) {
        fine_atan[i] = AngleUnits(std::atan(float(i) / 4096.0f));
    }
    for (uint32_t i = 0; i < kCoarseEntries; i++) {
        coarse_atan[i] = AngleUnits(std::atan(float(i)));
    }
}

int32_t FixedATan(int32_t r)
{
    if (r >= 0) {
        if (r < 16384) {
            return fine_atan[r];
        }
        // From a ratio of 4 upwards only its whole part counts: 20480 reads entry 5. Ratios above
        // 4096 share the last entry.
        return coarse_atan[std::min(r >> 12, 4096)];
    }
    if (r > -16384) {
        return -fine_atan[-r];
    }
    const int32_t k = r >> 12;    // toward minus infinity
    return -coarse_atan[-std::max(k, -4096)];
}

int32_t FixedATan2(int32_t y, int32_t x)
{
    if (x == 0) {
        return y > 0 ? 1024 : -1024;
    }
    // in 64 bits so that any y is safe; beyond 32 bits the arctangent is saturated anyway
    int64_t r = (int64_t(y) * 4096) / x;
    r = std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    const int32_t a = FixedATan(int32_t(r));
    if (x > 0) {
        return a;
    }
    // The ratio cannot tell opposite quadrants apart, so half a turn is added or taken off. y =
    // 4096, x = -4096 gives -512 + 2048 = 1536.
    return y > 0 ? a + 2048 : a - 2048;
}

int32_t FixedCos(int32_t a)
{
    return int32_t(std::cos(float(a) * (2.0f * 3.1415927f / 4096.0f)) * 4096.0f);
}

uint32_t RoundToPowerOf2(int32_t n)
{
    if (n > 0) {
        // Rounds down: 100 becomes 64.
        return std::bit_floor(uint32_t(n));
    }
    // ~0 shifted by ceil(log2 |n|): the negative power of two at or beyond n
    const uint32_t m = uint32_t(0) - uint32_t(n);
    const uint32_t shift = m <= 1 ? 0 : uint32_t(std::bit_width(m - 1));
    // For n = -5, m is 5 and the shift 3, giving the bits of -8; n = 0 gives all ones.
    return ~uint32_t(0) << (shift & 31);
}
