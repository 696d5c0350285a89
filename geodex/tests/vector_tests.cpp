// Vectors and 2x2 matrices.
#include <gtest/gtest.h>

#include <cmath>
#include "geodex/geodex.h"

TEST(Vector, NormalOfZeroLeavesTheOutput)
{
    // The values 7, 8 and 9 are markers that show whether the output was written at all.
    fvector zero = {0, 0, 0}, out = {7, 8, 9};
    EXPECT_EQ(FVectorNormal(&zero, &out), 0.0f);
    EXPECT_EQ(out.x, 7.0f);
    EXPECT_EQ(out.z, 9.0f);

    fvector v = {3, 0, 4};
    // Input and output are the same vector, so this also checks that the components are scaled
    // from the old values.
    EXPECT_FLOAT_EQ(FVectorNormal(&v, &v), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
}

TEST(Vector, CrossDistanceAndAverage)
{
    fvector x = {1, 0, 0}, y = {0, 1, 0}, z;
    FVectorCross(&x, &y, &z);
    EXPECT_EQ(z.z, 1.0f);
    fvector a = {1, 2, 3}, b = {4, 6, 3};
    EXPECT_FLOAT_EQ(FDist(&a, &b), 5.0f);
    // The output is also the first input. The weights need not add up to 1: x is 1 x 0.5 + 4 x 2 =
    // 8.5.
    LoadAverage(&a, &b, 0.5f, 2.0f, &a);
    EXPECT_FLOAT_EQ(a.x, 8.5f);
    EXPECT_FLOAT_EQ(a.z, 7.5f);
}

TEST(Vector, NormalToColour)
{
    struct Case { fvector n; uint32_t rgb; const char *why; };
    // Each component becomes (c + 1) x 127.5, so 1.5 gives 318 and is held at 255.
    const Case cases[] = {
        {{0, 0, 1}, 0x7F7FFF, "z up: 127.5 truncates to 127, 255 for +1"},
        {{-1, 1, 0}, 0x00FF7F, "-1 is 0"},
        {{1.5f, 0, 0}, 0xFF7F7F, "past +1 stays 255"},
    };
    for (const Case &c : cases) {
        fvector n = c.n;
        EXPECT_EQ(FVectorToRGB(&n), c.rgb) << c.why;
    }
}

TEST(Vector, AnglesFromPosition)
{
    // With x zero the heading is a quarter turn, and the height equals the horizontal length, so
    // the pitch is pi/4.
    fvector d = {0, 2, 2};
    float heading, pitch;
    CalcAnglesFromPos(&d, &heading, &pitch);
    EXPECT_FLOAT_EQ(heading, 3.1415927f / 2);
    EXPECT_FLOAT_EQ(pitch, 3.1415927f / 4);
}

TEST(Mat2, RotateAndInvert)
{
    float a[4], v[2] = {1, 0}, out[2];
    FMat2MakeRot(a, 3.1415927f / 2);
    ApplyFMat2(a, v, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
    float inv[4];
    InvertFMat2(a, inv);
    // Undoes the rotation in place, so the vector must come back to (1, 0).
    ApplyFMat2(inv, out, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);

    // The second row is twice the first, so the determinant is 1 x 4 - 2 x 2, exactly zero.
    float singular[4] = {1, 2, 2, 4}, kept[4] = {9, 9, 9, 9};
    InvertFMat2(singular, kept);
    EXPECT_EQ(kept[0], 9.0f);
    EXPECT_EQ(kept[3], 9.0f);
}
