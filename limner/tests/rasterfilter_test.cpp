// The 3 x 3 filters and the 16-bit colour's expansion.
#include <gtest/gtest.h>

#include <vector>

#include "limner/colour.h"
#include "limner/raster.h"

namespace {

TEST(RasterFilter, KindZeroAtStrengthZeroIsTheUnitBoxBlur)
{
    T_FILTER_MATRIX m;
    MakeFilterMatrix(&m, 0, 0.0f);
    for (float w : m.weights) {
        EXPECT_EQ(w, 1.0f);
    }
    EXPECT_EQ(m.divisor, 9.0f);
    MakeFilterMatrix(&m, 7, 0.5f);
    EXPECT_EQ(m.weights[4], 1.0f) << "another kind: the identity";
    EXPECT_EQ(m.weights[0], 0.0f);
    EXPECT_EQ(m.divisor, 1.0f);
}

TEST(RasterFilter, ABoxBlurSpreadsOnePixelAndClampsTheEdges)
{
    T_RASTER src{};
    InitRaster(&src);
    AllocRaster(&src, RM_ARGB_8888, 3, 3);
    ASSERT_NE(src.data, nullptr);
    auto *p = reinterpret_cast<uint32_t *>(src.data);
    for (int i = 0; i < 9; i++) {
        p[i] = 0xFF000000u;
    }
    // Even with its window clamped at the border, each of the nine pixels sees the centre exactly
    // once: the top left corner reads rows and columns 0, 0 and 1. So each gets 144 / 9 = 16,
    // which is 0x10.
    p[4] = 0xFF909090u;   // the centre
    T_FILTER_MATRIX m;
    MakeFilterMatrix(&m, 0, 0.0f);
    T_RASTER dst{};
    InitRaster(&dst);
    FilterRaster(&src, &dst, &m);
    ASSERT_NE(dst.data, nullptr);
    ASSERT_EQ(dst.mode, RM_ARGB_8888);
    const auto *q = reinterpret_cast<const uint32_t *>(dst.data);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(q[i], 0xFF101010u) << i;   // 0x90 / 9 everywhere the centre reaches
    }
    // FilterRaster allocated dst's storage; these plain T_RASTERs are released by hand.
    FreeRaster(&dst);
    FreeRaster(&src);
}

TEST(RasterFilter, A565WordExpandsWithItsBitsReplicated)
{
    EXPECT_EQ(u16ToRGB(0xFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(u16ToRGB(0x0000), 0xFF000000u);
    EXPECT_EQ(u16ToRGB(0xF800), 0xFFFF0000u);
    EXPECT_EQ(u16ToRGB(0x07E0), 0xFF00FF00u);
    EXPECT_EQ(u16ToRGB(0x001F), 0xFF0000FFu);
    // 0x84 >> 3 = 16 and 0x82 >> 2 = 32 pack into 0x8410. Expanding repeats the top bits at the
    // bottom: 16 << 3 | 16 >> 2 = 0x84 and 32 << 2 | 32 >> 4 = 0x82, so this colour survives the
    // round trip.
    EXPECT_EQ(RGBToU16(0x84, 0x82, 0x84), uint16_t(0x8410));
    EXPECT_EQ(u16ToRGB(0x8410), 0xFF848284u);
}

}  // namespace
