// Random generator, fixed-point angle tables and powers of two.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include "geodex/geodex.h"

TEST(Random, SeedOneGivesTheRunTimeSequence)
{
    // The expected values depend on the seed and on the number of draws since it, so an extra
    // GetRandom call before the loop would shift the comparison by one.
    SeedRandom(1);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t e : expected) {
        EXPECT_EQ(GetRandom(), e);
    }
}

TEST(Random, StateIsPerThread)
{
    SeedRandom(1);
    GetRandom();
    int32_t other[2] = {};
    // The lambda writes through a reference to this thread's array, so the join has to come before
    // other is read.
    std::thread t([&] {
        // a new thread starts from the default seed 1, untouched by this one
        other[0] = GetRandom();
        SeedRandom(1);
        GetRandom();
        other[1] = GetRandom();
    });
    t.join();
    EXPECT_EQ(other[0], 41);
    EXPECT_EQ(other[1], 18467);
    // This thread has drawn 41 only, so its next value is 18467 whatever the other thread seeded
    // and drew meanwhile.
    EXPECT_EQ(GetRandom(), 18467) << "the other thread's seeding must not move this thread";
}

TEST(Random, StreamRecordKeepsItsOwnSequence)
{
    T_RANDOM_STREAM stream;   // a new record starts as seed 1
    SeedRandom(7);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t e : expected) {
        EXPECT_EQ(GetRandomStream(&stream), e);
        GetRandom();   // the thread's stream moves beside it and must not disturb it
    }
    // A plain struct copy is enough to fork the sequence. Each side then advances once from equal
    // state, so the two draws agree only if nothing outside the record feeds the generator.
    T_RANDOM_STREAM copy = stream;
    EXPECT_EQ(GetRandomStream(&copy), GetRandomStream(&stream)) << "the state is the whole generator";
    // Seeding both with 1 puts the record and the thread's stream in step again. The unit check
    // after the range check also relies on both range calls having used up the same number of
    // values.
    SeedRandomStream(&stream, 1);
    SeedRandom(1);
    EXPECT_EQ(RandomStreamRange(&stream, 10.0f, 20.0f), RandomRange(10.0f, 20.0f));
    EXPECT_EQ(RandomStreamUnit(&stream), RandomUnit());
}

TEST(Random, UnitAndRangeScaling)
{
    // find a seed whose next value is the top value 32767, to see RandomUnit pass 1.0
    uint32_t seed = 0;
    // The search has no upper bound and ends at the first seed whose first value is 32767. It
    // reseeds on each pass because only the value right after seeding counts.
    for (;; seed++) {
        SeedRandom(seed);
        if (GetRandom() == 32767) {
            break;
        }
    }
    // The search loop has already used up the 32767, so the same seed is set again to let
    // RandomUnit draw it.
    SeedRandom(seed);
    const float top = RandomUnit();
    EXPECT_GT(top, 1.0f);
    EXPECT_LE(top, 1.0000611f) << "32767 x 3.0520372e-5";
    SeedRandom(seed);
    // The top value lands on the upper bound itself: -2 + 8 x 32767 / 32767 = 6. The range is
    // therefore closed at both ends, not half open.
    EXPECT_FLOAT_EQ(RandomRange(-2.0f, 6.0f), 6.0f);
    SeedRandom(1);   // first value 41
    EXPECT_FLOAT_EQ(RandomRange(10.0f, 20.0f), 10.0f + 10.0f * 41.0f / 32767.0f);
}

class FixedPoint : public testing::Test {
protected:
    // Runs once for the whole suite and not before each test, so the FixedPoint tests share the
    // result of one InitGeodex call.
    static void SetUpTestSuite() { InitGeodex(); }
};

TEST_F(FixedPoint, TableSpotValues)
{
    // Ratios are scaled by 4096 and a full turn is 4096 angle units. Ratio 4 is 16384, and atan 4
    // is 75.96 degrees, which is 864.3 units and is stored as 864.
    struct Case { int32_t r; int32_t angle; const char *why; };
    const Case cases[] = {
        {0, 0, "atan 0"},
        {4096, 512, "ratio 1 is an eighth of a turn"},
        {16383, 864, "last fine entry, ratio just below 4"},
        {16384, 864, "ratio 4 reads the coarse table at 4"},
        {4096 * 4096, 1023, "last coarse entry"},
        {INT32_MAX, 1023, "past the coarse table it saturates"},
        {-4096, -512, "negative fine"},
        {-16384, -864, "negative coarse at 4"},
        {16385, 864, "positive ratios round down to coarse 4"},
        {-16385, -895, "the shift rounds toward minus infinity: coarse at 5"},
        {INT32_MIN, -1023, "most negative saturates"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FixedATan(c.r), c.angle) << c.why;
    }
    // This is the positive twin of the -16385 case, whose shift by 12 bits gives -5. Atan 5 is
    // 78.69 degrees, or 895.3 units, so both entries read 895 apart from the sign.
    EXPECT_EQ(FixedATan(5 * 4096), 895);
}

TEST_F(FixedPoint, ATan2Quadrants)
{
    // For negative x the ratio alone can't tell opposite quadrants apart, so a half turn of 2048
    // is added or taken off by the sign of y. (-1, -1) gives 512 - 2048 = -1536 and (1, -1) gives
    // -512 + 2048 = 1536. With 2000000 over 1 the scaled ratio would be 8192000000, beyond 32
    // bits, so it saturates at 1023.
    struct Case { int32_t y, x, angle; const char *why; };
    const Case cases[] = {
        {0, 0, -1024, "both zero: minus a quarter turn"},
        {5, 0, 1024, "straight up"},
        {-5, 0, -1024, "straight down"},
        {1, 1, 512, "first quadrant"},
        {-1, -1, FixedATan(4096) - 2048, "third quadrant"},
        {1, -1, FixedATan(-4096) + 2048, "second quadrant"},
        {0, -3, -2048, "negative x axis comes out as minus a half turn"},
        {2000000, 1, 1023, "large y no longer overflows the ratio"},
        {-2000000, -1, FixedATan(INT32_MAX) - 2048, "large y, negative x"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FixedATan2(c.y, c.x), c.angle) << c.why;
    }
}

TEST_F(FixedPoint, CosTruncatesTowardZero)
{
    EXPECT_EQ(FixedCos(0), 4096);
    EXPECT_EQ(FixedCos(2048), -4096);
    // 512 units are pi/4 radians. The cast drops the fraction, as FixedCos is expected to do, so
    // 2896.3 becomes 2896.
    EXPECT_EQ(FixedCos(512), int32_t(std::cos(512.0f * 2.0f * 3.1415927f / 4096.0f) * 4096.0f));
    EXPECT_EQ(FixedCos(512), 2896) << "4096 cos(pi/4) = 2896.3";
    EXPECT_LE(std::abs(FixedCos(1024)), 1) << "quarter turn is zero up to float rounding";
}

TEST(PowerOf2, ExactPowersStay)
{
    // The loop stops at 30 because 1 << 31 does not fit a positive int32_t. The top bit as an
    // input is INT32_MIN, which the next test covers.
    for (int k = 0; k <= 30; k++) {
        EXPECT_EQ(RoundToPowerOf2(1 << k), 1u << k) << "k = " << k;
    }
}

TEST(PowerOf2, OthersRound)
{
    // Both signs round toward minus infinity: 1023 goes down to 512 and -5 goes down to -8.
    // Negative results are the two's complement bits in an unsigned word, so -2048 reads
    // 0xFFFFF800. Zero has no power below it and shares its result with -1.
    struct Case { int32_t n; uint32_t result; const char *why; };
    const Case cases[] = {
        {3, 2, "down to the power below"},
        {1023, 512, "just under a power"},
        {1025, 1024, "just over a power"},
        {INT32_MAX, 1u << 30, "largest input"},
        {0, 0xFFFFFFFF, "zero gives all bits set"},
        {-1, 0xFFFFFFFF, "-1 is -2^0"},
        {-4, 0xFFFFFFFC, "-4 stays"},
        {-5, 0xFFFFFFF8, "-5 rounds out to -8"},
        {-1025, 0xFFFFF800, "just past a power rounds out to the next"},
        {INT32_MIN, 0x80000000, "most negative is itself a power"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RoundToPowerOf2(c.n), c.result) << c.why;
    }
}
