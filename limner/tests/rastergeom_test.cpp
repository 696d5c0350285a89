/*
 * Checks resizing, tiling, region copies, flips and rotation, largely against pixel values worked
 * out by hand. Coded pixels carry their own coordinates, so a pixel that lands elsewhere tells
 * where it came from, and Pixels turns a whole raster into an ARGB list for a single comparison. A
 * null target makes ResizeRaster and RotateRaster change the source itself, while a given target
 * keeps its own mode. Shrinking is also compared with ImageMagick on its rose: photograph, and
 * that test is skipped if the image cannot be loaded.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include "limner/raster.h"
#include "limner/tests/raster_fixture.h"

namespace {

using rastertest::Raster;

void Fill(Raster &r, const std::vector<uint32_t> &pixels)
{
    for (uint32_t i = 0; i < pixels.size(); ++i) {
        r.SetPixel(i, pixels[i]);
    }
}

// Reads through Pixel, so the list is ARGB whatever the raster's mode and already carries that
// mode's loss of precision.
std::vector<uint32_t> Pixels(const Raster &r)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < uint32_t(r.r.width) * r.r.height; ++i) {
        out.push_back(r.Pixel(i));
    }
    return out;
}

// A distinct opaque pixel that names its own coordinates.
uint32_t Coded(uint32_t x, uint32_t y)
{
    // x goes into green and y into blue, so both must stay below 256: Coded(4, 1) is 0xFF000401.
    return 0xFF000000u | (x << 8) | y;
}

std::unique_ptr<Raster> MakeCoded(uint16_t mode, uint16_t w, uint16_t h)
{
    auto r = std::make_unique<Raster>(mode, w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            r->SetPixel(y * w + x, Coded(x, y));
        }
    }
    return r;
}

TEST(RasterGeometry, ResizeCases)
{
    struct Case {
        uint16_t sw, sh;
        std::vector<uint32_t> src;
        int16_t w, h;
        uint16_t filter;
        std::vector<uint32_t> want;
        const char *why;
    };
    const uint32_t A = 0xFF000000u, B = 0xFF030303u, C = 0xFF0C0C0Cu;
    // Shrinking 3 pixels to 2 gives each target 1.5 source pixels: (2 x 0 + 3) / 3 = 1 and (3 + 2
    // x 12) / 3 = 9. In the 4x4 case the channels are averaged separately, without alpha weighting
    // the colour: 0, 4, 1 and 2 make 7 / 4, cut to 1, and the fully transparent reds still average
    // to 0xFE.
    const Case cases[] = {
        {3, 1, {A, B, C}, 6, 1, 1, {A, A, B, B, C, C}, "nearest repeats each pixel twice"},
        {3, 1, {A, B, C}, 1, 1, 1, {B}, "nearest keeps the middle pixel"},
        {3, 1, {A, B, C}, 2, 1, 2, {0xFF010101u, 0xFF090909u}, "(2 x first + middle) / 3, (middle + 2 x last) / 3"},
        {4, 4,
         {0x00000000u, 0x04040404u, 0x10101010u, 0x20202020u, 0x01010101u, 0x02020202u, 0x30303030u, 0x40404040u,
          0xFF000000u, 0xFF000000u, 0x00FF0000u, 0x00FF0000u, 0xFF000000u, 0xFE000000u, 0x00FF0000u, 0x00FE0000u},
         2, 2, 2, {0x01010101u, 0x28282828u, 0xFE000000u, 0x00FE0000u}, "2x2 blocks averaged, truncated"},
        {2, 2, {A, B, C, A}, 3, 3, 1, {A, B, B, C, A, A, C, A, A}, "nearest enlarges both ways"},
        {2, 1, {A, B}, 3, 1, 2, {A, B, B}, "enlarging with the area filter replicates too"},
    };
    for (const Case &c : cases) {
        Raster src(RM_ARGB_8888, c.sw, c.sh);
        Fill(src, c.src);
        ResizeRaster(&src.r, nullptr, c.w, c.h, c.filter);
        EXPECT_EQ(src.r.width, c.w) << c.why;
        EXPECT_EQ(src.r.height, c.h) << c.why;
        EXPECT_EQ(Pixels(src), c.want) << c.why;
    }
}

TEST(RasterGeometry, ResizeKeepsModesAndSizes)
{
    Raster src(RM_RGB_565, 4, 2);
    for (uint32_t i = 0; i < 8; ++i) {
        src.SetPixel(i, i < 4 ? 0xFFFFFFFFu : 0xFF000000u);
    }
    uint8_t *const data = src.r.data;
    ResizeRaster(&src.r, nullptr, 4, 2, 1);
    EXPECT_EQ(src.r.data, data) << "in place to its own size does nothing";

    Raster dst(RM_ARGB_4444, 2, 1);
    ResizeRaster(&src.r, &dst.r, 2, 1, 2);
    EXPECT_EQ(dst.r.mode, RM_ARGB_4444) << "a given dst stays in its own mode";
    // (2 x 255 + 2 x 0) / 4 = 127.5 is cut to 0x7F; its top nibble 7 reads back as 0x70, not 0x77.
    EXPECT_EQ(dst.Pixel(0), 0xFF707070u) << "half white, half black: 127 truncated to 0x7 nibbles";

    Raster same(RM_ARGB_8888, 4, 2);
    ResizeRaster(&src.r, &same.r, 4, 2, 1);
    EXPECT_EQ(same.Pixel(0), 0xFFFFFFFFu) << "a dst of src's size receives the pixels, converted";
    EXPECT_EQ(same.Pixel(7), 0xFF000000u);

    Raster big(RM_ARGB_8888, 2, 2);
    Fill(big, {1, 2, 3, 4});
    Raster target(RM_ARGB_8888, 3, 3);
    Fill(target, {9, 9, 9, 9, 9, 9, 9, 9, 9});
    ResizeRaster(&big.r, &target.r, 3, 3, 0);
    EXPECT_EQ(Pixels(target), (std::vector<uint32_t>{1, 2, 9, 3, 4, 9, 9, 9, 9}))
        << "filter 0 copies unscaled into the top-left corner";

    Raster pal(RM_P_8, 4, 1);
    uint32_t palette[256] = {};
    palette[1] = 0x00ABCDEFu;
    AllocRasterPalette(&pal.r, palette);
    std::fill(pal.r.data, pal.r.data + 4, uint8_t(1));
    // Filter 1 repeats palette indices; averaging them would mix entry numbers rather than
    // colours.
    ResizeRaster(&pal.r, nullptr, 8, 1, 1);
    ASSERT_NE(pal.r.palette, nullptr) << "an in-place P_8 resize keeps its palette";
    EXPECT_EQ(pal.r.palette[1], 0x00ABCDEFu);
    EXPECT_EQ(pal.r.data[7], 1);
}

TEST(RasterGeometry, AreaAverageBeyond2048Pixels)
{
    // The working block follows the destination width: 2560 wide runs clean under ASan.
    Raster src(RM_ARGB_8888, 5120, 4);
    // 5120 is even, so an odd i is an odd column and each 2x2 block holds two pixels of each
    // colour; the halves 0x10, 0x20 and 0x30 come out exact.
    for (uint32_t i = 0; i < 5120u * 4; ++i) {
        src.SetPixel(i, (i % 2) ? 0xFF204060u : 0xFF000000u);
    }
    ResizeRaster(&src.r, nullptr, 2560, 2, 2);
    ASSERT_EQ(src.r.width, 2560);
    for (uint32_t i = 0; i < 2560u * 2; ++i) {
        ASSERT_EQ(src.Pixel(i), 0xFF102030u) << i;
    }
}

TEST(RasterGeometry, AreaAverageMatchesImageMagick)
{
    // rose: is ImageMagick's built-in photograph; -scale averages pixel areas.
    Raster rose, reference;
    if (!rastertest::LoadWithImageMagick("rose:", "", 70, 46, &rose.r) ||
        !rastertest::LoadWithImageMagick("rose:", "-scale 35x23!", 35, 23, &reference.r)) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    // At exactly half size both tools average the same 2x2 pixels, which leaves rounding as the
    // expected difference.
    Raster half(RM_ARGB_8888, 35, 23);
    ResizeRaster(&rose.r, &half.r, 35, 23, 2);
    int worst = 0;
    for (uint32_t i = 0; i < 35u * 23 * 4; ++i) {
        if (i % 4 == 3) {
            continue;   // the tool's alpha is not what is compared
        }
        worst = std::max(worst, std::abs(int(half.r.data[i]) - int(reference.r.data[i])));
    }
    EXPECT_LE(worst, 1) << "truncation against rounding differs by at most one";

    Raster odd, oddReference;
    // The first load showed that the tool is there, so a failure here counts as an error, not as a
    // reason to skip.
    ASSERT_TRUE(rastertest::LoadWithImageMagick("rose:", "", 70, 46, &odd.r));
    ASSERT_TRUE(rastertest::LoadWithImageMagick("rose:", "-scale 50x30!", 50, 30, &oddReference.r));
    ResizeRaster(&odd.r, nullptr, 50, 30, 2);
    // 70 to 50 and 46 to 30 split source pixels between targets, so the mean error is bounded here
    // rather than each byte.
    EXPECT_LT(rastertest::RmsDifference(odd.r, oddReference.r), 1.5);
}

TEST(RasterGeometry, TileAndCopyRegion)
{
    const auto tile = MakeCoded(RM_ARGB_8888, 3, 3);
    Raster dst(RM_ARGB_8888, 7, 7);
    std::fill(reinterpret_cast<uint32_t *>(dst.r.data), reinterpret_cast<uint32_t *>(dst.r.data) + 49, 0u);
    TileRaster(&dst.r, &tile->r);
    for (uint32_t y = 0; y < 7; ++y) {
        for (uint32_t x = 0; x < 7; ++x) {
            const uint32_t want = (x < 6 && y < 6) ? Coded(x % 3, y % 3) : 0u;
            EXPECT_EQ(dst.At(x, y), want) << x << "," << y << ": 2x2 whole tiles, last row and column untouched";
        }
    }

    const auto src = MakeCoded(RM_ARGB_8888, 5, 2);
    Raster to(RM_ARGB_8888, 4, 2);
    std::fill(reinterpret_cast<uint32_t *>(to.r.data), reinterpret_cast<uint32_t *>(to.r.data) + 8, 0u);
    // With a last argument of 1 the rectangle places src within dst. Columns -2 and -1 fall
    // outside, so source columns 2 to 4 land in 0 to 2, and from y = 1 one row fits.
    const T_RPOS at{-2, 1, 5, 2};
    CopyRasterRegion(&src->r, &to.r, &at, 1);
    EXPECT_EQ(to.At(0, 0), 0u);
    EXPECT_EQ(to.At(0, 1), Coded(2, 0)) << "x = -2 starts the source at its third column";
    EXPECT_EQ(to.At(2, 1), Coded(4, 0));
    EXPECT_EQ(to.At(3, 1), 0u) << "limited to what src holds";

    Raster white(RM_ARGB_8888, 5, 2);
    Fill(white, std::vector<uint32_t>(10, 0xFFFFFFFFu));
    // With a last argument of 0 the rectangle picks a part of src instead: 10 x 10 from (3, 1) is
    // cut to the 5 - 3 = 2 columns and 2 - 1 = 1 row that exist.
    const T_RPOS part{3, 1, 10, 10};
    Raster small(RM_RGB_565, 4, 2);
    std::fill(small.r.data, small.r.data + small.r.size, uint8_t(0));
    CopyRasterRegion(&white.r, &small.r, &part, 0);
    EXPECT_EQ(Pixels(small), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u,
                                                    0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u}))
        << "a 2x1 part of src, converted to dst's mode, lands at the top-left";

    const T_RPOS outside{9, 9, 3, 3};
    Raster untouched(RM_ARGB_8888, 2, 2);
    Fill(untouched, {5, 5, 5, 5});
    CopyRasterRegion(&src->r, &untouched.r, &outside, 1);
    EXPECT_EQ(Pixels(untouched), (std::vector<uint32_t>{5, 5, 5, 5})) << "an empty clipped region copies nothing";
}

TEST(RasterGeometry, Flip)
{
    for (uint16_t mode : {RM_ARGB_8888, RM_RGB_565, RM_BGR_888, RM_I_8, RM_A_8}) {
        const auto r = MakeCoded(mode, 3, 2);
        const std::vector<uint32_t> before = Pixels(*r);
        FlipRaster(&r->r, 1);
        // The pixels are numbered 0 1 2 over 3 4 5. Kind 1 mirrors each row, which puts 2 first;
        // kind 2 then swaps the rows, which puts 5 first; kind 3 does both.
        EXPECT_EQ(r->At(0, 0), before[2]) << format_names[mode] << ": whole pixels move, colours stay";
        EXPECT_EQ(r->At(2, 1), before[3]) << format_names[mode];
        FlipRaster(&r->r, 2);
        EXPECT_EQ(r->At(0, 0), before[5]) << format_names[mode];
        FlipRaster(&r->r, 3);
        EXPECT_EQ(Pixels(*r), before) << format_names[mode] << ": both ways undoes both";
        // The two 3s cancel out, so 7 has to leave the raster alone although both its low bits are
        // set: the kind is not read as a mask.
        FlipRaster(&r->r, 3);
        FlipRaster(&r->r, 3);
        FlipRaster(&r->r, 7);
        EXPECT_EQ(Pixels(*r), before) << format_names[mode];
    }
}

TEST(RasterGeometry, Rotate)
{
    const auto src = MakeCoded(RM_ARGB_8888, 5, 3);
    const std::vector<uint32_t> before = Pixels(*src);
    for (uint16_t filter : {0, 1}) {
        Raster same(RM_ARGB_8888, 1, 1);
        // Angles are in radians, and the call gives dst its new size: 1x1 becomes 5x3.
        RotateRaster(&src->r, &same.r, 0.0f, filter, 0x12345678u);
        EXPECT_EQ(same.r.width, 5);
        EXPECT_EQ(same.r.height, 3);
        EXPECT_EQ(Pixels(same), before) << "angle 0 keeps the pixels, filter " << filter;
    }

    Raster quarter(RM_ARGB_8888, 1, 1);
    RotateRaster(&src->r, &quarter.r, float(M_PI / 2), 0, 0x12345678u);
    EXPECT_EQ(quarter.r.width, 3);
    EXPECT_EQ(quarter.r.height, 5);
    std::vector<uint32_t> after = Pixels(quarter);
    // Sorting takes position out of the comparison: the fifteen distinct pixels must match, so
    // none is doubled, lost or replaced by the fill.
    std::vector<uint32_t> sorted = before;
    std::sort(after.begin(), after.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(after, sorted) << "a quarter turn moves every source pixel once";
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            // (0, 0) takes Coded(4, 0): the source's top right corner moves to the top left, an
            // anticlockwise quarter turn.
            EXPECT_EQ(quarter.At(x, y), Coded(4 - y, x)) << x << "," << y << ": a column of src is a row here";
        }
    }

    // This turns src in place and its earlier pixels are gone, so the checks that need them have
    // to come before it.
    RotateRaster(&src->r, nullptr, float(M_PI / 4), 1, 0x12345678u);
    EXPECT_EQ(src->r.mode, RM_ARGB_8888);
    EXPECT_EQ(src->At(0, 0), 0x12345678u) << "corners outside the source take the fill";
    EXPECT_GT(src->r.height, 3);

    Raster to565(RM_RGB_565, 1, 1);
    const auto white = std::make_unique<Raster>(RM_ARGB_8888, 4, 4);
    std::fill(reinterpret_cast<uint32_t *>(white->r.data), reinterpret_cast<uint32_t *>(white->r.data) + 16,
              0xFFFFFFFFu);
    RotateRaster(&white->r, &to565.r, 0.3f, 1, 0);
    EXPECT_EQ(to565.r.mode, RM_RGB_565) << "dst keeps its own mode";
    // The centre lies well inside the turned 4x4 square, so the fill of 0 does not blend into it.
    EXPECT_EQ(to565.At(to565.r.width / 2, to565.r.height / 2), 0xFFFFFFFFu) << "bilinear of a flat area is flat";
}

}  // namespace
