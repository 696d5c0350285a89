// The bank grid's cells and an entry's texture coordinate extent.
#include <gtest/gtest.h>

#include "limner/bank.h"

// Runs two pure helpers through tables of inputs and expected results. Aspect n halves the height
// n times, a negative one the width: 3 gives 1/8, -2 gives 1/4. 99 stops at 2^-15.
TEST(TexelworksBankCalc, AnEntryCoversItsLongSideAndItsRatioOfTheShort)
{
    const struct {
        int32_t aspect;
        float w, h;
    } cases[] = {{0, 1.0f, 1.0f}, {1, 1.0f, 0.5f}, {3, 1.0f, 0.125f}, {-2, 0.25f, 1.0f}, {99, 1.0f, 1.0f / 32768.0f}};
    for (const auto &c : cases) {
        float w = 0, h = 0;
        CalcWHFromAspectRatio(&w, &h, c.aspect);
        EXPECT_FLOAT_EQ(w, c.w) << c.aspect;
        EXPECT_FLOAT_EQ(h, c.h) << c.aspect;
    }
}

TEST(TexelworksBankCalc, CellsAreThirtyTwoPixelsOrWhatARowHolds)
{
    // Cells stay square with a side clamped to 1 to 32: 165 gives 32, 20 stays 20, 0 and -5 give
    // 1.
    const struct {
        int32_t width;
        uint16_t side;
    } cases[] = {{165, 32}, {32, 32}, {20, 20}, {1, 1}, {0, 1}, {-5, 1}};
    for (const auto &c : cases) {
        uint16_t w = 0, h = 0;
        CalcTBGadgetWH(c.width, &w, &h);
        EXPECT_EQ(w, c.side) << c.width;
        EXPECT_EQ(h, c.side) << c.width;
    }
}
