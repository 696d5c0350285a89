/*
 * Checks how rasters are reduced to 256-colour palettes, packed into DXT blocks, and turned from
 * height or offset maps into normal maps. The small cases build a tiny raster whose result can be
 * worked out by hand, run one conversion and compare bytes. The photograph cases load
 * ImageMagick's rose: image, bound an RMS error and are skipped if the image cannot be loaded. The
 * pixel content of DXT blocks is judged by decoding them with squish, not by comparing the packed
 * bytes. The bump scale set for ConvertRaster outlives the call, so a test that changes it has to
 * set it back.
 */
#include <gtest/gtest.h>
#include <squish.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "limner/raster.h"
#include "limner/tests/raster_fixture.h"

namespace {

using rastertest::Raster;

void FillAll(Raster &r, uint32_t c)
{
    for (uint32_t i = 0; i < uint32_t(r.r.width) * r.r.height; ++i) {
        r.SetPixel(i, c);
    }
}

// ---- quantiser --------------------------------------------------------------

TEST(Quantiser, SingleColourGivesOneEntry)
{
    Raster red(RM_ARGB_8888, 4, 4);
    FillAll(red, 0xFFFF0000u);
    uint8_t indices[16];
    uint32_t palette[256] = {};
    // 0xAA cannot be mistaken for the expected index 0, so the loop below proves that all sixteen
    // indices were written.
    std::memset(indices, 0xAA, sizeof(indices));
    ASSERT_EQ(QuantiseTextureLevels(&red.r, indices, palette, 1), 1u);
    uint8_t bytes[4];
    // Copying the bytes out checks memory order rather than the word's value: opaque red is FF 00
    // 00 FF here, while an ARGB word on a little-endian machine would lie in memory as 00 00 FF
    // FF.
    std::memcpy(bytes, &palette[0], 4);
    EXPECT_EQ(bytes[0], 255) << "texture palettes keep the device order, red in byte 0";
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(palette[1], 0u) << "entries past the count are not written";
    for (uint8_t i : indices) {
        EXPECT_EQ(i, 0);
    }

    // A raster quantised for itself reads back as the colour it was: its palette is ARGB.
    QuantiseRaster(&red.r, nullptr);
    // The null target makes the call replace red itself, which is why mode and palette are read
    // from the source.
    ASSERT_EQ(red.r.mode, RM_P_8);
    ASSERT_NE(red.r.palette, nullptr);
    EXPECT_EQ(red.r.palette[0], 0xFFFF0000u);
    Raster back;
    ConvertRaster(&red.r, &back.r, RM_ARGB_8888);
    EXPECT_EQ(back.Pixel(5), 0xFFFF0000u);
}

TEST(Quantiser, HalfBlackHalfWhiteSplitsOnRed)
{
    Raster img(RM_ARGB_8888, 4, 2);
    for (uint32_t i = 0; i < 8; ++i) {
        img.SetPixel(i, i < 4 ? 0xFF000000u : 0xFFFFFFFFu);
    }
    Raster p8(RM_P_8, 4, 2);
    EXPECT_EQ(ConvertRaster(&img.r, &p8.r, RM_P_8), 1);
    ASSERT_NE(p8.r.palette, nullptr) << "the target gets a palette";
    EXPECT_EQ(p8.r.palette[0], 0xFF000000u) << "box 0 keeps levels 0 to 7: black";
    EXPECT_EQ(p8.r.palette[1], 0xFFFFFFFFu);
    // Pixels 0 to 3 are the black first row and take the lower box; white is level 31 and lands in
    // the second.
    const uint8_t want[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(p8.r.data, want, 8), 0);
}

TEST(Quantiser, MeansBecomeBytes)
{
    struct Case { uint32_t colour; uint8_t byte; const char *why; };
    // Each channel is cut to a five-bit level (value / 8), and the box's mean level is scaled back
    // to a byte. For 0x80: 128 / 8 = 16, 16 x 8.2258062 = 131.61, plus 0.5 is 132.11, stored as
    // 132. 0x07 / 8 is level 0, so it comes back as 0, not 7.
    const Case cases[] = {
        {0xFFF8F8F8u, 255, "level 31: 31 x 8.2258062 + 0.5 capped at 255"},
        {0xFF808080u, 132, "level 16: 132.11 truncates to 132"},
        {0xFF070707u, 0, "level 0"},
    };
    for (const Case &c : cases) {
        Raster img(RM_ARGB_8888, 2, 2);
        FillAll(img, c.colour);
        uint8_t indices[4];
        uint32_t palette[256];
        ASSERT_EQ(QuantiseTextureLevels(&img.r, indices, palette, 1), 1u) << c.why;
        // Multiplying by 0x010101 repeats the byte in three channels: 132 is 0x84 and gives
        // 0xFF848484. A grey reads the same in ARGB and in device order.
        EXPECT_EQ(palette[0], 0xFF000000u | c.byte * 0x010101u) << c.why;
    }
}

TEST(Quantiser, MipLevelsShareOnePalette)
{
    Raster levels[3];
    const uint16_t sizes[3] = {4, 2, 1};
    for (int k = 0; k < 3; ++k) {
        AllocRaster(&levels[k].r, RM_ARGB_8888, sizes[k], sizes[k]);
        FillAll(levels[k], k == 2 ? 0xFF0000FFu : 0xFF00FF00u);
    }
    levels[1].r.width = 77;   // the level sizes come from level 0, not from these fields
    // These struct copies share the levels' pixel memory, so levels must outlive the array; level
    // 1's false width of 77 is copied along.
    T_RASTER array[3] = {levels[0].r, levels[1].r, levels[2].r};
    // One more than the 4 x 4 + 2 x 2 + 1 x 1 = 21 indices expected; the spare byte catches a
    // write past the end.
    uint8_t indices[22];
    std::memset(indices, 0xEE, sizeof(indices));
    uint32_t palette[256];
    EXPECT_EQ(QuantiseTextureLevels(array, indices, palette, 3), 2u);
    EXPECT_EQ(indices[21], 0xEE) << "16 + 4 + 1 indices, no more";
    // Indices 0 to 19 belong to the two green levels, packed one after the other without a gap.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(indices[i], indices[0]) << i;
    }
    EXPECT_NE(indices[20], indices[0]) << "the 1x1 level's blue has its own entry";
    EXPECT_EQ(palette[indices[20]], 0xFFFF0000u) << "blue, in device order";
    levels[1].r.width = 2;

    Raster tooSmall(RM_ARGB_8888, 1, 1);
    T_RASTER bad[2] = {levels[0].r, tooSmall.r};
    bad[1].size = 4;   // level 1 of a 4x4 level 0 is 2x2: 16 bytes, more than it holds
    EXPECT_EQ(QuantiseTextureLevels(bad, indices, palette, 2), 0u) << "a level smaller than its size is refused";
}

TEST(Quantiser, PhotographErrorComparesWithImageMagick)
{
    Raster rose, reference;
    if (!rastertest::LoadWithImageMagick("rose:", "", 70, 46, &rose.r) ||
        !rastertest::LoadWithImageMagick("rose:", "+dither -colors 256", 70, 46, &reference.r)) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    Raster original;
    // The full-colour copy has to be taken before quantising, which overwrites rose in place.
    ConvertRaster(&rose.r, &original.r, RM_ARGB_8888);
    QuantiseRaster(&rose.r, nullptr);
    ASSERT_EQ(rose.r.mode, RM_P_8);
    Raster back;
    ConvertRaster(&rose.r, &back.r, RM_ARGB_8888);
    const double ours = rastertest::RmsDifference(original.r, back.r);
    const double theirs = rastertest::RmsDifference(original.r, reference.r);
    // One bound is relative to ImageMagick's undithered 256 colours; the fixed one below still
    // limits the error should the reference itself be poor.
    EXPECT_LT(ours, 2.0 * theirs) << "ours " << ours << ", ImageMagick " << theirs;
    EXPECT_LT(ours, 8.0);
}

// ---- block compression ------------------------------------------------------

std::vector<uint8_t> Decode(const uint8_t *blocks, uint16_t mode, uint16_t w, uint16_t h)
{
    // Modes other than DXT1 and DXT3 fall through to DXT5, so callers must pass one of these
    // three. The result holds R, G, B, A bytes, unlike the B, G, R, A order of the ARGB rasters.
    const int flags = mode == RM_DXT1 ? squish::kDxt1 : mode == RM_DXT3 ? squish::kDxt3 : squish::kDxt5;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    squish::DecompressImage(rgba.data(), w, h, blocks, flags);
    return rgba;
}

TEST(BlockCompression, PhotographDecodesWithinBound)
{
    Raster photo;
    if (!rastertest::LoadWithImageMagick("rose:", "-crop 68x44+0+0 +repage", 68, 44, &photo.r)) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    // The reference: ImageMagick's own DXT1 encoder on the same photograph.
    double reference = 10.0;
    // If ImageMagick cannot write the DDS file or read it back, the fixed bound of 10 stays in
    // force.
    const std::string dds = rastertest::TestDir() + "/rose.dds";
    Raster decoded;
    if (rastertest::RunConvert("rose: -crop 68x44+0+0 +repage -define dds:compression=dxt1 -define dds:mipmaps=0 '" +
                               dds + "'") &&
        rastertest::LoadWithImageMagick("'" + dds + "'", "", 68, 44, &decoded.r)) {
        reference = rastertest::RmsDifference(photo.r, decoded.r) + 0.5;
    }
    struct Case { uint16_t mode; uint32_t size; };
    // 68 x 44 is 17 x 11 = 187 blocks: at 8 bytes each that is 1496 for DXT1, at 16 bytes each
    // 2992 for DXT3 and DXT5.
    const Case cases[] = {{RM_DXT1, 68 * 44 / 2}, {RM_DXT3, 68 * 44}, {RM_DXT5, 68 * 44}};
    for (const Case &c : cases) {
        Raster packed;
        ASSERT_EQ(ConvertRaster(&photo.r, &packed.r, c.mode), 1) << format_names[c.mode];
        ASSERT_EQ(packed.r.size, c.size);
        const std::vector<uint8_t> rgba = Decode(packed.r.data, c.mode, 68, 44);
        double sum = 0;
        for (uint32_t i = 0; i < 68u * 44; ++i) {
            for (int ch = 0; ch < 3; ++ch) {   // rgba against the photo's b, g, r bytes
                const double d = double(rgba[i * 4 + ch]) - double(photo.r.data[i * 4 + 2 - ch]);
                sum += d * d;
            }
        }
        EXPECT_LT(std::sqrt(sum / (68.0 * 44 * 3)), reference) << format_names[c.mode];
    }
}

TEST(BlockCompression, BlocksRunLeftToRightThenDown)
{
    // The channels are 0 or 255, which 5:6:5 endpoints store without loss, so decoded blocks can
    // be compared exactly.
    const uint32_t colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFF00u};
    Raster img(RM_ARGB_8888, 12, 8);   // 3 x 2 blocks
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            // Pixel (9, 5) falls in block 1 x 3 + 2 = 5 and so is yellow, the last colour.
            img.SetPixel(y * 12 + x, colours[(y / 4) * 3 + x / 4]);
        }
    }
    for (uint16_t mode : {RM_DXT1, RM_DXT3, RM_DXT5}) {
        Raster packed(mode, 12, 8);
        EXPECT_EQ(CompressDXT(img.r.data, RM_ARGB_8888, packed.r.data, mode, 12, 8), 0);
        const uint32_t blockBytes = mode == RM_DXT1 ? 8 : 16;
        for (uint32_t k = 0; k < 6; ++k) {
            uint8_t rgba[64];
            // Each block is decoded alone from its expected offset, so a block stored in the wrong
            // place shows up as the wrong colour.
            squish::Decompress(rgba, packed.r.data + k * blockBytes,
                               mode == RM_DXT1 ? squish::kDxt1 : mode == RM_DXT3 ? squish::kDxt3 : squish::kDxt5);
            const uint32_t c = colours[k];
            EXPECT_EQ(rgba[0], (c >> 16) & 0xFF) << format_names[mode] << " block " << k;
            EXPECT_EQ(rgba[1], (c >> 8) & 0xFF) << format_names[mode] << " block " << k;
            EXPECT_EQ(rgba[2], c & 0xFF) << format_names[mode] << " block " << k;
            EXPECT_EQ(rgba[3], 255);
        }
    }
}

TEST(BlockCompression, OddTargetsAndSmallImages)
{
    Raster img(RM_ARGB_8888, 4, 4);
    // Alpha 0 over full red separates the modes below: dropping alpha gives opaque red, keeping it
    // gives a transparent pixel.
    FillAll(img, 0x00FF0000u);
    uint8_t out[16];
    std::memset(out, 0x5C, sizeof(out));
    EXPECT_EQ(CompressDXT(img.r.data, RM_ARGB_8888, out, RM_DXT4, 4, 4), 3) << "DXT4 gives 3 and no data";
    // For this target the return value is the mode's distance from RM_DXT1. Non-zero means that no
    // blocks were written, which the 0x5C bytes confirm.
    EXPECT_EQ(CompressDXT(img.r.data, RM_ARGB_8888, out, RM_V8U8, 4, 4), RM_V8U8 - RM_DXT1);
    for (uint8_t b : out) {
        EXPECT_EQ(b, 0x5C);
    }
    // DXT1 proper is opaque; DXT2 keeps one-bit alpha.
    EXPECT_EQ(CompressDXT(img.r.data, RM_ARGB_8888, out, RM_DXT1, 4, 4), 0);
    uint8_t rgba[64];
    squish::Decompress(rgba, out, squish::kDxt1);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(CompressDXT(img.r.data, RM_ARGB_8888, out, RM_DXT2, 4, 4), 0);
    squish::Decompress(rgba, out, squish::kDxt1);
    EXPECT_EQ(rgba[3], 0);

    // Images smaller than a block fill only their own storage.
    Raster tiny(RM_ARGB_8888, 2, 2);
    FillAll(tiny, 0xFF00FF00u);
    // Storage is counted by area, not by whole blocks: 2 x 2 / 2 = 2 bytes for DXT1 against a
    // block of 8, so a full block must not be copied into it.
    for (uint16_t mode : {RM_DXT1, RM_DXT5}) {
        Raster packed;
        EXPECT_EQ(ConvertRaster(&tiny.r, &packed.r, mode), 1);
        EXPECT_EQ(packed.r.size, mode == RM_DXT1 ? 2u : 4u);
    }
    Raster wide(RM_BGR_888, 6, 4);
    std::memset(wide.r.data, 0x80, wide.r.size);
    Raster packed;
    EXPECT_EQ(ConvertRaster(&wide.r, &packed.r, RM_DXT5), 1) << "a BGR_888 source is read directly";
    EXPECT_EQ(packed.r.size, 24u);
}

TEST(BlockCompression, AlphaKeepsItsStepsInEveryAlphaMode)
{
    // One block: alpha 0, 17, ..., 255 across the pixels over a red-to-blue ramp.
    Raster img(RM_ARGB_8888, 4, 4);
    for (uint32_t i = 0; i < 16; ++i) {
        img.SetPixel(i, (i * 17) << 24 | (255 - i * 17) << 16 | (i * 17));
    }
    struct Case { uint16_t mode; int flags; int tolerance; const char *why; };
    // DXT5's eight alphas from 0 to 255 lie 255 / 7 = 36.4 apart, so the nearest is at most 18.2
    // away; 19 leaves room for rounding.
    const Case cases[] = {
        {RM_DXT2, squish::kDxt1, 0, "one-bit alpha: under 128 transparent, the rest opaque"},
        {RM_DXT3, squish::kDxt3, 0, "four bits: every multiple of 17 exactly"},
        {RM_DXT5, squish::kDxt5, 19, "eight steps between the least and the greatest"},
    };
    for (const Case &c : cases) {
        uint8_t out[16] = {};
        ASSERT_EQ(CompressDXT(img.r.data, RM_ARGB_8888, out, c.mode, 4, 4), 0) << c.why;
        uint8_t rgba[64];
        squish::Decompress(rgba, out, c.flags);
        for (uint32_t i = 0; i < 16; ++i) {
            const int want = c.mode == RM_DXT2 ? (i * 17 < 128 ? 0 : 255) : int(i * 17);
            EXPECT_LE(std::abs(int(rgba[i * 4 + 3]) - want), c.tolerance) << c.why << ", pixel " << i;
            // A transparent DXT1 pixel decodes to black whatever its source colour, so its red
            // cannot be compared. Four colours spread over 255 are 85 apart, and half of that
            // rounds up to 43.
            if (rgba[i * 4 + 3] != 0) {   // the colour within half a step of its four
                EXPECT_LE(std::abs(int(rgba[i * 4]) - int(255 - i * 17)), 43) << c.why << ", red of pixel " << i;
            }
        }
    }
}

// ---- bump and normal maps ---------------------------------------------------

TEST(BumpMaps, FlatHeightMap)
{
    Raster grey(RM_ARGB_8888, 3, 3);
    // Equal heights have no slope, hence the normal (0, 0, 1); a component of 0 is stored as 127
    // and 1 as 255.
    FillAll(grey, 0x40808080u);
    Raster normals;
    SetTextureConversionBumpScale(2.0f);
    EXPECT_EQ(ConvertRaster(&grey.r, &normals.r, RM_AXYZ_8888), 1);
    // The scale stays set after the conversion, so it is put back to 1 before other tests run.
    SetTextureConversionBumpScale(1.0f);
    for (uint32_t i = 0; i < 9; ++i) {
        const uint8_t *p = normals.r.data + i * 4;
        EXPECT_EQ(p[2], 127) << "red";
        EXPECT_EQ(p[1], 127) << "green";
        EXPECT_EQ(p[0], 255) << "blue: z = 1";
        EXPECT_EQ(p[3], 0x40) << "the source's alpha";
    }
    Raster v8(RM_V8U8, 3, 3);
    ConvertBumpMap(grey.r.data, v8.r.data, RM_V8U8, 3, 3, 1.0f);
    // V8U8 holds two signed bytes per pixel, so a zero slope is 0 rather than 127; 3 x 3 x 2 = 18
    // bytes.
    for (uint32_t i = 0; i < 18; ++i) {
        EXPECT_EQ(v8.r.data[i], 0);
    }
}

TEST(BumpMaps, HeightMapsWrapAtTheEdges)
{
    Raster h(RM_ARGB_8888, 4, 4);
    FillAll(h, 0xFF000000u);
    h.SetPixel(4, 0xFFFFFFFFu);   // column 0, row 1
    Raster v16(RM_V16U16, 4, 4);
    ConvertBumpMap(h.r.data, v16.r.data, RM_V16U16, 4, 4, 1.0f);
    // u is the low half and v the high half of a 4-byte pixel, low byte first; the cast to int16_t
    // restores the sign.
    auto u = [&](uint32_t x, uint32_t y) {
        const uint8_t *p = v16.r.data + (y * 4 + x) * 4;
        return int16_t(p[0] | (p[1] << 8));
    };
    auto v = [&](uint32_t x, uint32_t y) {
        const uint8_t *p = v16.r.data + (y * 4 + x) * 4;
        return int16_t(p[2] | (p[3] << 8));
    };
    // At (3, 1) the white pixel is the right-hand neighbour: dx = -2, normalised by sqrt(5).
    EXPECT_EQ(u(3, 1), int16_t(-2.0f / std::sqrt(5.0f) * 32767.0f)) << "the last column sees column 0";
    // The normal is (2, 0, 1) / sqrt(5), so u is 0.8944 x 32767, cut to 29307. A higher left
    // neighbour raises u and a higher right one lowers it.
    EXPECT_EQ(u(1, 1), int16_t(2.0f / std::sqrt(5.0f) * 32767.0f)) << "the left neighbour raises dx";
    EXPECT_EQ(u(2, 1), 0) << "two columns away nothing changes";
    // Along y the signs run the other way round: a higher pixel after this one raises v, a higher
    // one before it lowers v.
    EXPECT_EQ(v(0, 0), int16_t(2.0f / std::sqrt(5.0f) * 32767.0f)) << "the row below raises dy";
    EXPECT_EQ(v(0, 2), int16_t(-2.0f / std::sqrt(5.0f) * 32767.0f)) << "the row above lowers it";
}

TEST(BumpMaps, OffsetMaps)
{
    Raster off(RM_ARGB_8888, 2, 1);
    // Unlike the grey height maps above, red and blue differ here, and the conversion then copies
    // or scales the pixels instead of taking slopes.
    off.SetPixel(0, 0x7F100A04u);   // red 0x10, blue 0x04: they differ by 12
    off.SetPixel(1, 0x7F000102u);
    Raster axyz;
    EXPECT_EQ(ConvertRaster(&off.r, &axyz.r, RM_AXYZ_8888), 1);
    EXPECT_EQ(std::memcmp(axyz.r.data, off.r.data, 8), 0) << "an offset map is copied unchanged";

    Raster v8(RM_V8U8, 2, 1);
    ConvertBumpMap(off.r.data, v8.r.data, RM_V8U8, 2, 1, 0.01f);
    // 4 x 0.01 x 127 = 5.08 is stored as 5; green, 10, gives 12.7 and is stored as 12.
    EXPECT_EQ(v8.r.data[0], uint8_t(int(4 * 0.01f * 127.0f))) << "blue x scale x 127, not normalised";
    EXPECT_EQ(v8.r.data[1], uint8_t(int(10 * 0.01f * 127.0f)));

    uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ConvertBumpMap(off.r.data, untouched, RM_L6V5U5, 2, 1, 1.0f);
    EXPECT_EQ(untouched[0], 1) << "other targets leave dst unwritten";
}

}  // namespace
