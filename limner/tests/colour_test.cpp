/*
 * Pins the exact arithmetic of the colour helpers with known answers, including what happens to
 * fractions and to values outside the usual range. Packing tests compare whole words and raw
 * bytes, so a swapped channel fails at once. Tables of cases carry a reason that is printed with a
 * failure. The HSI conversions are checked twice, by fixed values and by a round trip over a grid
 * of colours. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <cstring>
#include "limner/colour.h"

namespace {

TEST(Colour, PackingAndUnpacking)
{
    const uint32_t word = GetConstantRGBA(0x12, 0x34, 0x56, 0x78);
    EXPECT_EQ(word, 0x78123456u);
    T_COLOUR c{};
    IntToColour(word, &c);
    uint8_t bytes[4];
    std::memcpy(bytes, &c, 4);
    // The bytes in memory run blue, green, red, alpha, which is the little-endian order of the
    // word 0x78123456.
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x78);

    T_RGBA f{};
    IntToRGBA(word, &f);
    EXPECT_EQ(GetConstantTRGBA(&f), word);
    T_FCOLOUR fc{};
    IntToFColour(0xFFFFFFFFu, &fc);
    EXPECT_EQ(FColourToInt(&fc), 0xFFFFFFFFu) << "1/255 times 255 must not fall below 255";
}

TEST(Colour, TruncationAndWrapping)
{
    struct Case { T_RGBA in; uint32_t argb; const char *why; };
    const Case cases[] = {
        {{1.9f, 2.9f, 3.9f, 255.9f}, 0xFF010203u, "fractions truncate"},
        {{256.0f, 0.0f, 0.0f, 255.0f}, 0xFF000000u, "256 keeps its low eight bits"},
        {{-1.5f, 0.0f, 0.0f, 255.0f}, 0xFFFF0000u, "-1.5 truncates to -1 and wraps to 255"},
        {{511.0f, 0.0f, 0.0f, 0.0f}, 0x00FF0000u, "nothing is clamped"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetConstantTRGBA(&c.in), c.argb) << c.why;
        T_COLOUR out{};
        // Both routes from T_RGBA must give the same word, so a change to rounding in one has to
        // be made in the other.
        RGBToColour(&c.in, &out);
        uint32_t word;
        std::memcpy(&word, &out, 4);
        EXPECT_EQ(word, c.argb) << c.why;
    }
    const T_FCOLOUR half{1.0f, 0.5f, 0.0f, 1.0f};
    EXPECT_EQ(FColourToInt(&half), 0xFFFF7F00u) << "0.5 x 255 truncates to 127";
    EXPECT_EQ(FloatsToRGB(1.0f, 256.0f, 0.0f), 0x020000u) << "the parts are added, not masked";
    EXPECT_EQ(FloatsToRGB(18.7f, 52.2f, 86.9f), 0x123456u);
}

TEST(Colour, SixteenBitAndDarken)
{
    EXPECT_EQ(RGBToU16(255, 255, 255), 0xFFFF);
    // 8 >> 3 is 1 in the top field (0x0800), 4 >> 2 is 1 in the middle one (0x0020) and 8 >> 3 is
    // 1 at the bottom.
    EXPECT_EQ(RGBToU16(8, 4, 8), 0x0821);
    EXPECT_EQ(RGBToU16(7, 3, 7), 0x0000) << "bits below the field are dropped";
    EXPECT_EQ(DarkenColour(0x80102030u, 0x20), 0x80F00010u) << "red wraps, alpha stays";
    EXPECT_EQ(DarkenColour(0xFF000000u, 0), 0xFF000000u);
}

TEST(Colour, FloatArithmeticLeavesAlphaAlone)
{
    const T_FCOLOUR a{1.0f, 0.0f, 0.5f, 0.25f};
    const T_FCOLOUR b{0.0f, 1.0f, 0.5f, 0.75f};
    // Nine is a marker no calculation here produces, so an alpha still at 9 proves the calls left
    // it alone.
    T_FCOLOUR out{9.0f, 9.0f, 9.0f, 9.0f};
    LerpFColour(&a, &b, 1.0f, &out);
    EXPECT_FLOAT_EQ(out.r, 1.0f) << "t = 1 gives the first colour";
    EXPECT_FLOAT_EQ(out.g, 0.0f);
    EXPECT_FLOAT_EQ(out.a, 9.0f);
    // The first colour has weight t: red is 1 x 0.25 + 0 x 0.75 = 0.25.
    LerpFColour(&a, &b, 0.25f, &out);
    EXPECT_FLOAT_EQ(out.r, 0.25f);
    EXPECT_FLOAT_EQ(out.g, 0.75f);
    ScaleFColour(&a, &out, 2.0f);
    EXPECT_FLOAT_EQ(out.b, 1.0f);
    EXPECT_FLOAT_EQ(out.a, 9.0f);
    InitFColour(&out, 0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(out.a, 9.0f);

    T_FCOLOUR c{-1.0f, 0.5f, 2.0f, 3.0f};
    ClampFColour(&c, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(c.r, 0.0f);
    EXPECT_FLOAT_EQ(c.g, 0.5f);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f) << "alpha is clamped too";
    T_RGBA big{-5.0f, 300.0f, 10.0f, 256.0f};
    ClampRGBA(&big);
    EXPECT_FLOAT_EQ(big.r, 0.0f);
    EXPECT_FLOAT_EQ(big.g, 255.0f);
    EXPECT_FLOAT_EQ(big.a, 255.0f);
}

TEST(Colour, HueToColour)
{
    struct Case { float hue; float r, g, b; const char *why; };
    // Sectors are 60 degrees wide: 90 / 60 = 1.5 is sector 1 with f = 0.5, so red is 1 - 0.5.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f, "red"},
        {90.0f, 0.5f, 1.0f, 0.0f, "odd sector takes 1 - f"},
        {240.0f, 0.0f, 0.0f, 1.0f, "blue"},
        {300.0f, 1.0f, 0.0f, 1.0f, "sector 5 starts at magenta"},
        {360.0f, 1.0f, 0.0f, 0.0f, "sector 6 chooses like sector 0, with f = 0"},
    };
    for (const Case &c : cases) {
        T_FCOLOUR out{0, 0, 0, 0.5f};
        HueToFColour(&out, c.hue);
        EXPECT_NEAR(out.r, c.r, 1e-6f) << c.why;
        EXPECT_NEAR(out.g, c.g, 1e-6f) << c.why;
        EXPECT_NEAR(out.b, c.b, 1e-6f) << c.why;
        EXPECT_EQ(out.a, 0.5f) << c.why;
    }
}

TEST(Colour, RGBToHSI)
{
    struct Case { T_RGBA in; T_HSIA hsi; const char *why; };
    // Orange: the maximum is 100 and the range 100, so hue is 60 x (50 - 0) / 100 = 30 and
    // saturation 255 x 100 / 100.
    const Case cases[] = {
        {{0, 0, 0, 7}, {0, 0, 0, 7}, "black"},
        {{0, 0, 255, 255}, {240, 255, 255, 255}, "blue"},
        {{255, 0, 0, 255}, {359, 255, 255, 255}, "red: sector 5 gives 360, capped"},
        {{100, 50, 0, 255}, {30, 255, 100, 255}, "orange"},
        {{80, 80, 80, 1}, {0, 0, 80, 1}, "grey has no hue"},
        {{200, 200, 100, 255}, {60, 127.5f, 200, 255}, "equal maxima resolve to red first"},
    };
    for (const Case &c : cases) {
        T_HSIA out{};
        RGBToHSI(&c.in, &out);
        EXPECT_NEAR(out.h, c.hsi.h, 1e-3f) << c.why;
        EXPECT_NEAR(out.s, c.hsi.s, 1e-3f) << c.why;
        EXPECT_NEAR(out.i, c.hsi.i, 1e-3f) << c.why;
        EXPECT_EQ(out.a, c.hsi.a) << c.why;
    }
}

TEST(Colour, HSIRoundTripKeepsTheColour)
{
    // Steps of 15, 17 and 51 divide 255 exactly, so both ends of each channel are visited.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 51) {
                const T_RGBA in{float(r), float(g), float(b), 33.0f};
                T_HSIA hsi{};
                RGBToHSI(&in, &hsi);
                T_RGBA out{};
                HSIToRGB(&hsi, &out);
                if (hsi.h == 359.0f) {
                    continue;   // the cap moves hues of exactly 360
                }
                ASSERT_NEAR(out.r, in.r, 0.01f) << r << " " << g << " " << b;
                ASSERT_NEAR(out.g, in.g, 0.01f) << r << " " << g << " " << b;
                ASSERT_NEAR(out.b, in.b, 0.01f) << r << " " << g << " " << b;
                ASSERT_EQ(out.a, 33.0f);
            }
        }
    }
}

}  // namespace
