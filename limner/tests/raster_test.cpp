/*
 * Pins down how pixels are stored, read, written and converted in the raster modes, mostly with
 * tables of exact bytes and expected values. The pixel tests call the per-mode readers and writers
 * directly; the raster tests work on whole images through the self-freeing Raster wrapper. Reading
 * and writing are checked on their own first, because the later tests use them to fill rasters and
 * inspect results. The last test holds the direct conversion loops to the generic one. The screen
 * raster mode and the current read palette are global, so tests that change them put them back.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "limner/raster.h"
#include "limner/tests/raster_fixture.h"

namespace {

using rastertest::Raster;

TEST(PixelModes, BytesPerPixelAndNames)
{
    struct Case { uint16_t mode; uint16_t bytes; };
    // The count is whole bytes, so DXT1, with half a byte per pixel, gives 0, and DXT2 and DXT4 do
    // too. It therefore cannot serve to size a compressed raster. Numbers without a mode, such as
    // 37 and 200, give 1.
    const Case cases[] = {
        {RM_DXT1, 0}, {RM_DXT2, 0}, {RM_DXT4, 0}, {RM_DXT3, 1}, {RM_DXT5, 1}, {RM_BGR_888, 3},
        {RM_D16, 2}, {RM_D16_LOCK, 2}, {RM_ARGB_8888, 4}, {RM_P_8, 1}, {37, 1}, {200, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetBytesPerPixel(c.mode), c.bytes) << "mode " << c.mode;
    }
    EXPECT_STREQ(format_names[RM_RGB_332], "RGB_332");
    EXPECT_STREQ(format_names[RM_D16_LOCK], "D16 Lock");
    EXPECT_STREQ(format_names[RM_AXYZ_8888], "AXYZ_8888");
}

TEST(PixelModes, Readers)
{
    // bytes are in memory order, low byte first. In the 565 and 332 modes a non-zero field is
    // shifted up and its low bits are set: 0x0821 holds 1 in all three fields, giving 1 * 8 + 7 =
    // 0x0F, 1 * 4 + 3 = 0x07 and 0x0F again. The 1555 and 8332 modes leave the low bits zero.
    struct Case { uint16_t mode; std::vector<uint8_t> bytes; uint32_t argb; const char *why; };
    const Case cases[] = {
        {RM_RGB_332, {0xE0}, 0xFFFF0000u, "a full field fills its low bits"},
        {RM_RGB_332, {0x04}, 0xFF003F00u, "green field 1 reads 0x3F"},
        {RM_RGB_332, {0x00}, 0xFF000000u, "zero fields stay zero"},
        {RM_RGB_565, {0xFF, 0xFF}, 0xFFFFFFFFu, "opaque white"},
        {RM_RGB_565, {0x21, 0x08}, 0xFF0F070Fu, "0x0821"},
        {RM_ARGB_4444, {0x00, 0xF0}, 0xFF000000u, "alpha nibble 15 reads 255"},
        {RM_ARGB_4444, {0x00, 0x70}, 0x70000000u, "other nibbles times 16"},
        {RM_ARGB_1555, {0x1F, 0x80}, 0xFF0000F8u, "alpha bit and blue x 8"},
        {RM_A_8, {0x40}, 0x40FFFFFFu, "white with that alpha"},
        {RM_I_8, {0x40}, 0x40404040u, "intensity everywhere"},
        {RM_AI_44, {0x3A}, 0x30A0A0A0u, "nibbles x 16"},
        {RM_AI_88, {0x11, 0x22}, 0x22111111u, "byte 0 intensity, byte 1 alpha"},
        {RM_BGR_888, {0x01, 0x02, 0x03}, 0xFF010203u, "red from byte 0"},
        {RM_ARGB_8888, {0x01, 0x02, 0x03, 0x04}, 0x04030201u, "little-endian word"},
        {RM_ARGB_8332, {0xFF, 0x80}, 0x80E0E0C0u, "fields moved up, low bits zero"},
        {RM_D16, {0xFF, 0xFF}, 0xFFFFFFFFu, "depth reads as 565"},
        {RM_D24S8, {0x01, 0x02, 0x03, 0x04}, 0x04030201u, "depth reads the word"},
        {RM_YIQ_422, {0x55}, 0u, "no reader: transparent black"},
        {RM_AP_88, {0x55, 0x66}, 0u, "no reader"},
        {RM_V8U8, {0x55, 0x66}, 0u, "no reader"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReadRasterPixel(c.mode, c.bytes.data()), c.argb) << format_names[c.mode] << ": " << c.why;
    }
}

TEST(PixelModes, P8ReadsThroughTheCurrentPalette)
{
    Raster p(RM_P_8, 2, 1);
    // The rest of the palette is zero, so index 0 shows that even an all-zero entry comes out
    // opaque.
    uint32_t palette[256] = {};
    palette[3] = 0x00123456u;
    AllocRasterPalette(&p.r, palette);
    p.r.data[0] = 3;
    p.r.data[1] = 0;
    // Read through ConvertRaster, because ReadRasterPixel takes no palette argument. The
    // conversion has to use the one attached to the source raster.
    Raster out;
    EXPECT_EQ(ConvertRaster(&p.r, &out.r, RM_ARGB_8888), 1);
    EXPECT_EQ(out.Pixel(0), 0xFF123456u) << "alpha forced to 255";
    EXPECT_EQ(out.Pixel(1), 0xFF000000u);
}

TEST(PixelModes, WritersStoreLumaWhereTheyTakeIntensity)
{
    struct Case { uint32_t colour; uint8_t luma; };
    // Luma is (299 R + 587 G + 114 B) / 1000, rounded down: pure green gives 587 * 255 / 1000 =
    // 149.685, stored as 149. Three of the colours have alpha 0, which shows that A_8 stores luma
    // and not the colour's alpha.
    const Case cases[] = {{0xFFFFFFFFu, 255}, {0x00FF0000u, 76}, {0x0000FF00u, 149}, {0x000000FFu, 29}};
    for (const Case &c : cases) {
        uint8_t b[2] = {0, 0};
        EXPECT_EQ(WriteRasterPixel(RM_A_8, b, c.colour), 1u);
        EXPECT_EQ(b[0], c.luma);
        EXPECT_EQ(WriteRasterPixel(RM_I_8, b, c.colour), 1u);
        EXPECT_EQ(b[0], c.luma);
        // The alpha is replaced by a value that differs from the four lumas, so swapped bytes
        // would show.
        EXPECT_EQ(WriteRasterPixel(RM_AI_88, b, (c.colour & 0xFFFFFFu) | 0x5A000000u), 2u);
        EXPECT_EQ(b[0], c.luma) << "AI_88 keeps intensity in byte 0, where its reader takes it";
        EXPECT_EQ(b[1], 0x5A);
    }
    // 7 is a marker that has to survive. The writer's return value is the step to the next pixel,
    // so a mode may advance without storing, and one without a writer returns 0.
    uint8_t ap[2] = {7, 7};
    EXPECT_EQ(WriteRasterPixel(RM_AP_88, ap, 0xFFFFFFFFu), 2u) << "advances without storing";
    EXPECT_EQ(ap[0], 7);
    EXPECT_EQ(WriteRasterPixel(RM_DXT1, ap, 0xFFFFFFFFu), 0u);
}

// Writing, reading and writing again stores the same bytes: a mode keeps what it holds.
TEST(PixelModes, EveryModeWithReaderAndWriterRoundTrips)
{
    const uint32_t colours[] = {0x00000000u, 0xFFFFFFFFu, 0x80FF8040u, 0x12345678u, 0xF00F0FF0u, 0x7F818283u};
    // Counts the modes really tested, so that a reader or writer lost from the tables fails the
    // test instead of being skipped in silence. Adding a pair means raising the 16 below.
    int modes = 0;
    for (uint16_t mode = 0; mode < RM_COUNT; ++mode) {
        // A_8 and BGR_888 have both functions but do not give back what was written, so they are
        // left out here and checked separately below.
        if (!PixelReaders[mode] || !PixelWriters[mode] || mode == RM_A_8 || mode == RM_BGR_888) {
            continue;
        }
        ++modes;
        for (uint32_t c : colours) {
            // Both buffers are zeroed because the comparison covers four bytes even when the mode
            // writes fewer.
            uint8_t first[4] = {}, second[4] = {};
            const uint32_t n = WriteRasterPixel(mode, first, c);
            EXPECT_EQ(n, GetBytesPerPixel(mode)) << format_names[mode];
            // Not compared with c, since narrow modes drop bits on the first write. What must hold
            // is that the second write and read change nothing more.
            const uint32_t read = ReadRasterPixel(mode, first);
            WriteRasterPixel(mode, second, read);
            EXPECT_EQ(std::memcmp(first, second, 4), 0) << format_names[mode] << " " << std::hex << c;
            EXPECT_EQ(ReadRasterPixel(mode, second), read) << format_names[mode];
        }
    }
    EXPECT_EQ(modes, 16);
    // 8888 and its depth twins are exact.
    uint8_t b[4];
    WriteRasterPixel(RM_ARGB_8888, b, 0x12345678u);
    EXPECT_EQ(ReadRasterPixel(RM_ARGB_8888, b), 0x12345678u);
    // BGR_888 reads red from the byte its writer gives blue, so a round trip exchanges them.
    WriteRasterPixel(RM_BGR_888, b, 0xFF112233u);
    EXPECT_EQ(ReadRasterPixel(RM_BGR_888, b), 0xFF332211u);
    // A_8 turns the colour's luma into alpha and reads back white.
    WriteRasterPixel(RM_A_8, b, 0x00FFFFFFu);
    EXPECT_EQ(ReadRasterPixel(RM_A_8, b), 0xFFFFFFFFu);
}

TEST(Rasters, AllocationSizesAndReuse)
{
    struct Case { uint16_t mode; uint16_t w, h; uint32_t size; };
    // Compressed sizes go by 4 x 4 blocks, 8 bytes for DXT1 and 16 for DXT3 and DXT5: 64 x 64 is
    // 256 blocks, hence 2048 and 4096. Other modes are width * height * bytes with no row padding,
    // as 3 x 5 x 3 = 45 shows.
    const Case cases[] = {
        {RM_DXT1, 64, 64, 2048}, {RM_DXT5, 64, 64, 4096}, {RM_DXT3, 8, 4, 32},
        {RM_BGR_888, 3, 5, 45}, {RM_ARGB_8888, 10, 1, 40}, {RM_P_8, 16, 16, 256},
    };
    for (const Case &c : cases) {
        Raster r(c.mode, c.w, c.h);
        EXPECT_EQ(r.r.size, c.size) << format_names[c.mode];
        EXPECT_NE(r.r.data, nullptr);
        EXPECT_EQ(r.r.mode, c.mode);
    }
    Raster r(RM_RGB_565, 8, 8);
    uint8_t *const data = r.r.data;
    AllocRaster(&r.r, RM_RGB_565, 8, 8);
    EXPECT_EQ(r.r.data, data) << "same mode and size keeps the buffer";
    AllocRaster(&r.r, RM_ARGB_8888, 8, 8);
    EXPECT_EQ(r.r.size, 256u);

    // RM_SCREEN is resolved when the raster is allocated, and the raster keeps the real mode. The
    // setting is global, so it is put back a few lines below.
    SetScreenRasterMode(RM_RGB_565);
    Raster screen(RM_SCREEN, 2, 2);
    EXPECT_EQ(screen.r.mode, RM_RGB_565) << "mode 255 is the screen raster mode";
    EXPECT_EQ(screen.r.size, 8u);
    SetScreenRasterMode(RM_ARGB_8888);

    // A freed raster is known by its null data and zero width, not by its size. The wrapper's
    // destructor calls FreeRaster on it once more, so freeing twice has to stay harmless.
    FreeRaster(&r.r);
    EXPECT_EQ(r.r.data, nullptr);
    EXPECT_EQ(r.r.width, 0);
    EXPECT_EQ(r.r.size, 256u) << "size and mode stay";
}

TEST(Rasters, ConvertBetweenModes)
{
    Raster src(RM_ARGB_8888, 1, 1);
    src.SetPixel(0, 0x80FF8040u);
    Raster mid, back;
    // 565 keeps 31, 32 and 8 of 0xFF, 0x80 and 0x40. Read back, these become 31 * 8 + 7 = 0xFF, 32
    // * 4 + 3 = 0x83 and 8 * 8 + 7 = 0x47, and the alpha of 0x80 is lost to 0xFF.
    EXPECT_EQ(ConvertRaster(&src.r, &mid.r, RM_RGB_565), 1);
    EXPECT_EQ(mid.r.mode, RM_RGB_565);
    EXPECT_EQ(ConvertRaster(&mid.r, &back.r, RM_ARGB_8888), 1);
    EXPECT_EQ(back.Pixel(0), 0xFFFF8347u) << "non-zero fields read back with low bits set";

    // In place: src takes over the new buffers.
    EXPECT_EQ(ConvertRaster(&src.r, nullptr, RM_A_8), 1);
    EXPECT_EQ(src.r.mode, RM_A_8);
    EXPECT_EQ(src.r.size, 1u);
    // The luma formula written out for 0xFF8040: 158677 / 1000 is 158.
    EXPECT_EQ(src.r.data[0], uint8_t((299 * 255 + 587 * 128 + 114 * 64) / 1000));

    Raster bgr(RM_BGR_888, 2, 1);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(bgr.r.data, bytes, 6);
    Raster copy;
    // A return of 0 means that no conversion took place, not that the destination is empty. Here
    // it holds a full copy, while the source without a reader further down leaves its data null.
    EXPECT_EQ(ConvertRaster(&bgr.r, &copy.r, RM_BGR_888), 0) << "same mode copies and reports no conversion";
    ASSERT_EQ(copy.r.size, 6u);
    EXPECT_EQ(std::memcmp(copy.r.data, bytes, 6), 0);
    EXPECT_EQ(ConvertRaster(&bgr.r, nullptr, RM_BGR_888), 0);

    // These modes are refused as destinations. The raster must come out with its old mode and
    // bytes, since converting in place would otherwise lose the image.
    for (uint16_t mode : {RM_L6V5U5, RM_X8L8V8U8, RM_Q8W8V8U8, RM_W11V11U10}) {
        EXPECT_EQ(ConvertRaster(&bgr.r, nullptr, mode), 0) << format_names[mode];
        EXPECT_EQ(bgr.r.mode, RM_BGR_888);
        EXPECT_EQ(std::memcmp(bgr.r.data, bytes, 6), 0);
    }
    Raster yiq(RM_YIQ_422, 2, 2);
    Raster out;
    EXPECT_EQ(ConvertRaster(&yiq.r, &out.r, RM_ARGB_8888), 0) << "a source without a reader";
    EXPECT_EQ(out.r.data, nullptr);
}

TEST(Rasters, PerPixelOperations)
{
    // op is a plain function pointer, which a lambda without captures converts to, so each row
    // carries its own call and arguments.
    struct Case {
        const char *what;
        uint32_t before, after;
        void (*op)(T_RASTER *);
    };
    // The clamp tolerance is exclusive: 0x121F33 differs from 0x102030 by 2, 1 and 3 and is taken,
    // 0x142030 differs by 4 and is not. Replace and invert match colours without looking at alpha,
    // and fill already counts alpha 0xFE as transparent.
    static const Case cases[] = {
        {"replace keeps alpha", 0x40102030u, 0x40AABBCCu,
         [](T_RASTER *r) { ReplaceRasterColour(r, 0xFF102030u, 0x00AABBCCu); }},
        {"replace leaves others", 0x40102031u, 0x40102031u,
         [](T_RASTER *r) { ReplaceRasterColour(r, 0xFF102030u, 0x00AABBCCu); }},
        {"clamp within tolerance ORs alpha", 0x40121F33u, 0xC0102030u,
         [](T_RASTER *r) { ClampRasterColour(r, 0x80102030u, 4); }},
        {"clamp outside tolerance", 0x40142030u, 0x40142030u,
         [](T_RASTER *r) { ClampRasterColour(r, 0x80102030u, 4); }},
        {"fill transparent", 0xFE000000u, 0x12345678u, [](T_RASTER *r) { FillTransparentPixels(r, 0x12345678u); }},
        {"fill keeps opaque", 0xFF000001u, 0xFF000001u, [](T_RASTER *r) { FillTransparentPixels(r, 0x12345678u); }},
        {"invert all", 0x80102030u, 0x80EFDFCFu, [](T_RASTER *r) { InvertRasterColours(r, 0, 1); }},
        {"invert keeps keep", 0x80102030u, 0x80102030u, [](T_RASTER *r) { InvertRasterColours(r, 0x00102030u, 0); }},
        {"invert alpha", 0x80102030u, 0x7F102030u, [](T_RASTER *r) { InvertRasterAlpha(r); }},
        {"shift clears alpha", 0x80102030u, 0x00302010u, [](T_RASTER *r) { ShiftRasterChannels(r, 0, 8, 16); }},
    };
    for (const Case &c : cases) {
        Raster r(RM_ARGB_8888, 1, 1);
        r.SetPixel(0, c.before);
        c.op(&r.r);
        EXPECT_EQ(r.Pixel(0), c.after) << c.what;
    }

    // 0xFF - 0x30 is 0xCF. In A_8 each byte is a pixel's alpha, so both change; in AP_88 alpha is
    // the second byte of a pixel, so byte 0 stays.
    for (uint16_t mode : {RM_A_8, RM_AP_88}) {
        Raster a(mode, 2, 1);
        std::memset(a.r.data, 0x30, a.r.size);
        InvertRasterAlpha(&a.r);
        EXPECT_EQ(a.r.data[a.r.size - 1], 0xCF) << format_names[mode] << ": the alpha byte is inverted";
        EXPECT_EQ(a.r.data[0], mode == RM_A_8 ? 0xCF : 0x30) << format_names[mode] << ": and nothing else";
    }

    Raster rgb(RM_RGB_565, 1, 1);
    rgb.SetPixel(0, 0xFFFFFFFFu);
    InvertRasterAlpha(&rgb.r);
    EXPECT_EQ(rgb.Pixel(0), 0xFFFFFFFFu) << "565 has no alpha to invert";

    Raster bgr(RM_BGR_888, 1, 1);
    const uint8_t b[3] = {1, 2, 3};
    std::memcpy(bgr.r.data, b, 3);
    // For this mode 16, 8, 0 does the exchange; for ARGB_8888 in the table above it is 0, 8, 16.
    ShiftRasterChannels(&bgr.r, 16, 8, 0);
    EXPECT_EQ(bgr.r.data[0], 3) << "BGR_888 with 16, 8, 0 exchanges bytes 0 and 2";
    EXPECT_EQ(bgr.r.data[2], 1);
}

TEST(Rasters, BlendAndModulate)
{
    Raster dst(RM_ARGB_8888, 3, 1), src(RM_ARGB_8888, 3, 1);
    const uint32_t d[3] = {0x11000000u, 0x22FFFFFFu, 0x33808080u};
    const uint32_t s[3] = {0x00FFFFFFu, 0xFF000000u, 0x7F000000u};
    for (uint32_t i = 0; i < 3; ++i) {
        dst.SetPixel(i, d[i]);
        src.SetPixel(i, s[i]);
    }
    // The weight t runs to 256 and not 255, so the shift by 8 loses nothing at full alpha: 255
    // gives 256 and 0x7F gives 128. The destination keeps its own alpha in the three pixels.
    BlendRaster(&dst.r, &src.r);
    EXPECT_EQ(dst.Pixel(0), 0x11000000u) << "source alpha 0 leaves the pixel";
    EXPECT_EQ(dst.Pixel(1), 0x22000000u) << "alpha 255: t = 256 takes the source fully";
    EXPECT_EQ(dst.Pixel(2), 0x33404040u) << "t = 128: (128 x 128) >> 8";

    Raster m(RM_ARGB_8888, 1, 1), n(RM_ARGB_8888, 1, 1);
    m.SetPixel(0, 0xFF80FF10u);
    n.SetPixel(0, 0x80FF8010u);
    ModulateRaster(&m.r, &n.r);
    // Each channel, alpha included, is (a * b) >> 8: 0xFF * 0x80 gives 0x7F and 0x10 * 0x10 gives
    // 0x01.
    EXPECT_EQ(m.Pixel(0), 0x7F7F7F01u);

    Raster other(RM_ARGB_8888, 2, 1);
    other.SetPixel(0, 0x12345678u);
    BlendRaster(&other.r, &src.r);
    EXPECT_EQ(other.Pixel(0), 0x12345678u) << "rasters of different sizes are left alone";
}

// Every pair with a direct loop gives the generic loop's bytes: all values of one- and
// two-byte pixels, the corners and a spread of the rest for wider ones.
TEST(Rasters, DirectLoopsMatchTheGenericLoop)
{
    // A pair listed here must have a direct loop, so the list follows what DirectPixelLoop offers.
    // All of them have ARGB_8888 on one side.
    struct Pair { uint16_t from, to; };
    const Pair pairs[] = {
        {RM_RGB_565, RM_ARGB_8888}, {RM_ARGB_1555, RM_ARGB_8888}, {RM_ARGB_4444, RM_ARGB_8888},
        {RM_BGR_888, RM_ARGB_8888}, {RM_RGB_332, RM_ARGB_8888}, {RM_A_8, RM_ARGB_8888},
        {RM_I_8, RM_ARGB_8888}, {RM_P_8, RM_ARGB_8888}, {RM_ARGB_8888, RM_RGB_565},
        {RM_ARGB_8888, RM_ARGB_1555}, {RM_ARGB_8888, RM_ARGB_4444}, {RM_ARGB_8888, RM_BGR_888},
        {RM_ARGB_8888, RM_RGB_332}, {RM_ARGB_8888, RM_A_8}, {RM_ARGB_8888, RM_I_8},
    };
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i) {
        palette[i] = (i * 0x9E3779B9u) & 0x7FFFFFFFu;   // alpha clear: the reader sets it
    }
    // One word for each 16-bit value, plus the four corner words appended after the loop.
    const uint32_t count = 65536 + 4;
    std::vector<uint8_t> source(count * 4);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < 65536; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same words on
        // each run.
        seed = seed * 1664525u + 1013904223u;
        // The low half counts through the 16-bit values and the high half is spread by the
        // generator. Stored low byte first, the counter fills the first two bytes, which is what
        // the packing below depends on.
        const uint32_t wide = (i & 0xFFFF) | (seed & 0xFFFF0000u);
        std::memcpy(&source[i * 4], &wide, 4);
    }
    const uint32_t corners[4] = {0u, 0xFFFFFFFFu, 0x80808080u, 0x7F7F7F7Fu};
    std::memcpy(&source[65536 * 4], corners, sizeof(corners));
    for (const Pair &p : pairs) {
        const uint32_t srcBytes = GetBytesPerPixel(p.from), dstBytes = GetBytesPerPixel(p.to);
        // the first two bytes of each word run through all 65536 values
        std::vector<uint8_t> packed(count * srcBytes);
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(&packed[i * srcBytes], &source[i * 4], srcBytes);
        }
        const t_PixelLoop direct = DirectPixelLoop(p.from, p.to);
        // Stops here on null, because the pointer is called a few lines down.
        ASSERT_NE(direct, nullptr) << format_names[p.from] << " to " << format_names[p.to];
        // Run with a palette and without one, as P_8 has to agree with the generic loop in both
        // cases. The casts give the two list entries one common type.
        for (const uint32_t *pal : {static_cast<const uint32_t *>(palette), static_cast<const uint32_t *>(nullptr)}) {
            CurrentReadPalette = pal;
            // Both outputs start with the same filler, so a byte that one loop writes and the
            // other skips shows up as a difference.
            std::vector<uint8_t> fast(count * dstBytes, 0xA5), generic(count * dstBytes, 0xA5);
            direct(packed.data(), fast.data(), count);
            ConvertPixelsGeneric(p.from, p.to, packed.data(), generic.data(), count);
            EXPECT_EQ(fast, generic) << format_names[p.from] << " to " << format_names[p.to]
                                     << (pal ? "" : " without a palette");
        }
    }
    // The palette is a local array, so the global pointer must not outlive this test.
    CurrentReadPalette = nullptr;
    // Null is the normal answer for a pair without a loop of its own and tells the caller to use
    // ConvertPixelsGeneric.
    EXPECT_EQ(DirectPixelLoop(RM_AI_88, RM_ARGB_8888), nullptr) << "the rest goes through the tables";
}

}  // namespace
