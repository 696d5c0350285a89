// TGA, BMP and JPEG files: real files from Debian's sample images and ImageMagick-made
// variants against reference decodings (ImageMagick, djpeg), small hand-made files for
// the layout rules, written files read back by ImageMagick, and damaged files.
#include "limner/tests/image_fixture.h"

#include <cstring>
#include <random>

using namespace imagetest;

// Under AddressSanitizer no block above 512 MiB may be asked for in these tests: an image
// refused from its header must be refused before its decoder allocates for it.
extern "C" const char *__asan_default_options()
{
    // The sanitizer runtime looks this function up by its exact name at startup, hence the C
    // linkage. In a build without the sanitizer nothing calls it and the limit does not exist.
    return "max_allocation_size_mb=512";
}

namespace {

using RealFiles = ImageTest;

// mode and rle are what the reader must report about the file, not inputs to it. A null reference
// means the file has a reference decoding under its own name with ".rgb" added.
struct RealCase {
    const char *file;
    uint16_t mode;
    bool rle;
    int tolerance;      // per channel
    const char *why;
    const char *reference = nullptr;   // another file's reference decoding of the same picture
};

const RealCase kReal[] = {
    // ImageMagick 6 reads bottom-up TGA files upside down; Debian's TGA sample is the
    // picture of its BMP sample, as the sample's own tests check.
    {"sample.tga", RM_ARGB_8888, true, 0, "Debian's run-length 24-bit TGA, bottom-up", "sample.bmp"},
    {"im_rgb24.tga", RM_ARGB_8888, false, 0, "uncompressed 24-bit"},
    {"im_map.tga", RM_P_8, false, 0, "colour-mapped, 24-bit map entries"},
    {"im_map_rle.tga", RM_P_8, true, 0, "colour-mapped, run-length"},
    {"im_grey.tga", RM_I_8, false, 0, "grey"},
    {"im_grey_rle.tga", RM_I_8, true, 0, "grey, run-length"},
    {"sample.bmp", RM_ARGB_8888, false, 0, "Debian's 24-bit BMP with a 124-byte header"},
    {"palette.bmp", RM_P_8, false, 0, "Debian's paletted BMP: 24 colours, pixels at their offset"},
    {"im_bmp3_24.bmp", RM_ARGB_8888, false, 0, "24-bit with the 40-byte header"},
    {"im_bmp3_8.bmp", RM_P_8, false, 0, "8-bit with the 40-byte header"},
    {"im_555.bmp", RM_RGB_565, false, 8, "16-bit 5-5-5 read as its channels, not as 5-6-5"},
    {"im_565.bmp", RM_RGB_565, false, 8, "16-bit 5-6-5 bit fields (5/6-bit fields widen with ones, not by scaling)"},
    {"sample.jpg", RM_ARGB_8888, false, 0, "Debian's progressive JPEG"},
    {"im_progressive.jpg", RM_ARGB_8888, false, 0, "progressive JPEG"},
    {"im_grey.jpg", RM_ARGB_8888, false, 0, "grey JPEG comes out as RGB"},
};

// Each raster is turned into ARGB words by Argb, whatever its own mode, so paletted, grey and
// 16-bit files are all compared against the same kind of reference: raw R, G, B bytes without a
// header, top row first. Alpha takes no part in this comparison.
TEST_F(RealFiles, DecodeLikeTheReferenceDecoder)
{
    for (const RealCase &c : kReal) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        T_BITMAP *b = Load(DataPath(c.file));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->raster.mode, c.mode);
        EXPECT_EQ((b->options & BMO_RLE) != 0, c.rle);
        const Bytes ref = ReadAll(DataPath(std::string("ref/") + (c.reference ? c.reference : c.file) + ".rgb"));
        const std::vector<uint32_t> argb = Argb(b->raster);
        // The reference carries no dimensions, so its length is the check on the pixel count, and
        // it keeps the loop below inside both buffers.
        ASSERT_EQ(ref.size(), argb.size() * 3);
        // Only the largest channel difference is kept, so a file that decodes wrongly gives one
        // failure instead of one for each pixel.
        int worst = 0;
        for (size_t i = 0; i < argb.size(); i++) {
            const int got[3] = {int(argb[i] >> 16 & 255), int(argb[i] >> 8 & 255), int(argb[i] & 255)};
            for (int k = 0; k < 3; k++) {
                worst = std::max(worst, std::abs(got[k] - int(ref[3 * i + k])));
            }
        }
        EXPECT_LE(worst, c.tolerance);
        FreeBitmapRecord(b);
    }
}

TEST_F(RealFiles, ThirtyTwoBitTgaKeepsItsAlpha)
{
    T_BITMAP *b = Load(DataPath("im_rgba32.tga"));
    ASSERT_NE(b, nullptr);
    const Bytes ref = ReadAll(DataPath("ref/im_rgba32.tga.rgba"));
    const std::vector<uint32_t> argb = Argb(b->raster);
    ASSERT_EQ(ref.size(), argb.size() * 4);
    size_t differing = 0;
    // If the picture were opaque throughout, a reader that sets every alpha to 255 would pass, so
    // at least one alpha below 255 is demanded of the reference itself.
    bool translucent = false;
    for (size_t i = 0; i < argb.size(); i++) {
        // The reference holds R, G, B, A bytes and the raster is compared as ARGB words: bytes 10
        // 20 30 80 (hex) become 0x80102030.
        const uint32_t want = uint32_t(ref[4 * i + 3]) << 24 | uint32_t(ref[4 * i]) << 16 |
                              uint32_t(ref[4 * i + 1]) << 8 | ref[4 * i + 2];
        differing += argb[i] != want;
        translucent |= (want >> 24) != 255;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(translucent) << "the fixture should carry real alpha";
    FreeBitmapRecord(b);
}

// A hook sees each message exactly as it stands: no function name, no line end.
TEST_F(RealFiles, RefusedWithTheirMessages)
{
    struct Case { std::string file, message; };
    const Case cases[] = {
        {"svg.bmp", "Can't open bitmap, unknown raster mode"},   // 32 bits per pixel
        {"im_cmyk.jpg", "ReadJpeg: " + DataPath("im_cmyk.jpg") + ": 4 components are not read"},
        {"missing.tga", "can't open " + DataPath("missing.tga")},
        {"missing.jpg", "can't open " + DataPath("missing.jpg")},
        {"missing.bmp", "can't open " + DataPath("missing.bmp")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        logged.clear();
        EXPECT_EQ(Load(DataPath(c.file)), nullptr);
        // The whole list is compared, so a second message about the same refusal fails as well as
        // a wrong one.
        EXPECT_EQ(logged, std::vector<std::string>{c.message});
    }
}

TEST_F(ImageTest, WritersThatCannotOpenSayWhere)
{
    // The folder "nowhere" is not made in the test's folder, so opening the file for writing
    // fails. The bitmap itself is valid, which leaves the open as the only reason for the 0
    // returned.
    for (const char *name : {"nowhere/w.tga", "nowhere/w.bmp"}) {
        Loose out(RM_ARGB_8888, 2, 2, Path(name));
        logged.clear();
        EXPECT_EQ(CallResourceFormat(out.name.c_str(), RT_BITMAP, reinterpret_cast<uintptr_t>(&out.b)), 0u);
        EXPECT_EQ(logged, std::vector<std::string>{"Could not open file stream for file " + out.name +
                                                   ", aborting save."});
    }
}

// A header claiming 40000 x 40000 pixels is refused from the header alone: under the
// sanitizers no block above the test binary's allocation limit may be asked for.
TEST_F(RealFiles, HugeJpegIsRefusedFromItsHeader)
{
    for (const char *file : {"sample.jpg", "im_progressive.jpg"}) {
        SCOPED_TRACE(file);
        Bytes jpeg = ReadAll(DataPath(file));
        // Starts behind the two-byte start marker and steps from segment to segment. A segment's
        // big-endian length counts its own two bytes but not the marker's two, so a length of 16
        // moves on by 18. The walk ends at a baseline (0xC0) or progressive (0xC2) frame header,
        // and the bound of at + 9 keeps the size fields patched below inside the file.
        size_t at = 2;
        while (at + 9 < jpeg.size() && !(jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2))) {
            at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        }
        ASSERT_LT(at + 9, jpeg.size()) << "no frame header";
        // Behind the marker come two length bytes and one precision byte, which puts the height at
        // 5 and the width at 7. Both are big-endian: 0x9C40 is 40000.
        for (size_t i : {at + 5, at + 7}) {   // height, then width: 40000 each
            jpeg[i] = 0x9C;
            jpeg[i + 1] = 0x40;
        }
        logged.clear();
        // Decode names its stream "memory", which is why that word stands in the message where a
        // path would be.
        EXPECT_EQ(Decode("jpg", jpeg), nullptr);
        EXPECT_EQ(logged, std::vector<std::string>{"ReadJpeg: memory: 40000x40000 pixels are not read"});
    }
}

// Every cut of a real file fails, up to the first that holds all the image; random
// damage fails or decodes to an image; nothing reads or writes out of bounds (ASan).
TEST_F(RealFiles, TruncatedAndDamagedFilesFailCleanly)
{
    _ExecBase.loglevel = -1;   // thousands of refusals
    const char *files[] = {"sample.tga", "im_map_rle.tga", "im_grey.tga", "im_rgba32.tga", "palette.bmp",
                           "im_565.bmp", "im_bmp3_24.bmp", "sample.jpg", "im_grey.jpg", "im_progressive.jpg"};
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const Bytes whole = ReadAll(DataPath(file));
        const std::string ext = fs::path(file).extension().string().substr(1);
        T_BITMAP *full = Decode(ext, whole);
        ASSERT_NE(full, nullptr);
        const std::vector<uint32_t> pixels = Argb(full->raster);
        FreeBitmapRecord(full);
        // The full size stands for "no cut has decoded yet". The first cut that decodes lowers it,
        // and from there on each longer cut must give the same pixels as the whole file. The bound
        // behind the loop limits how early that first success may come.
        size_t needed = whole.size();
        for (size_t n = 0; n < whole.size(); n++) {
            T_BITMAP *b = Decode(ext, Bytes(whole.begin(), whole.begin() + long(n)));
            if (b != nullptr && needed == whole.size()) {
                needed = n;
            }
            if (n < needed) {
                EXPECT_EQ(b, nullptr) << "cut at " << n;
            } else {
                EXPECT_TRUE(b != nullptr && Argb(b->raster) == pixels) << "cut at " << n << " behind the image";
            }
            // b is null for a refused cut, so the loop relies on FreeBitmapRecord accepting null.
            FreeBitmapRecord(b);
        }
        // Only bytes the readers never look at may go: Debian's TGA sample has 26 behind its pixels.
        EXPECT_GE(needed + 26, whole.size());
        // Each round overwrites 1 to 8 random bytes. Two hits may fall on one byte, or write the
        // value already there, so a round can leave the file readable and even unchanged. That is
        // why neither success nor failure is demanded, only that a returned bitmap has pixel data.
        for (int round = 0; round < 300; round++) {
            Bytes damaged = whole;
            const int hits = 1 + int(random() % 8);
            for (int i = 0; i < hits; i++) {
                damaged[random() % damaged.size()] = uint8_t(random());
            }
            T_BITMAP *b = Decode(ext, damaged);
            if (b != nullptr) {
                EXPECT_NE(b->raster.data, nullptr);
                FreeBitmapRecord(b);
            }
        }
    }
}

// ---- TGA layout ---------------------------------------------------------------

using Tga = ImageTest;

// Builds the 18-byte TGA header, 16-bit values low byte first: a height of 601 (0x0259) is stored
// as 59 02. The image identifier is empty, so a colour map or the pixels follow at once. In the
// descriptor the low four bits count the alpha bits, 0x10 puts the origin at the right and 0x20 at
// the top.
Bytes TgaHeader(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor, uint8_t maptype = 0,
                uint16_t first = 0, uint16_t length = 0, uint8_t mapbits = 0)
{
    return Bytes{0, maptype, type, uint8_t(first), uint8_t(first >> 8), uint8_t(length), uint8_t(length >> 8),
                 mapbits, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), depth, descriptor};
}

// The first argument is taken by value, so it can be extended and returned while the caller's
// bytes stay as they were.
Bytes Join(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Tga, OriginsAndPackets)
{
    // Pixels are numbered by their blue byte in file order.
    struct Case {
        Bytes file;
        std::vector<uint32_t> want;   // raster order, top row first
        const char *why;
    };
    // Six pixels of three bytes in the order B, G, R, so pixel n must come out as 0xFF00000n
    // wherever the origin bits place it.
    const Bytes rows24 = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0};
    // In the run-length cases the top bit of a packet byte marks a run and the low seven bits hold
    // the pixel count less one. 0x83 is thus a run of 4, which fills the first row of three and
    // one pixel of the second, and 0x01 is a literal packet of 2 that completes that row. 0xFF and
    // 0x7F announce 128 pixels for images of only 4 and 2, so the reader has to stop at the end of
    // the raster.
    const Case cases[] = {
        {Join(TgaHeader(2, 3, 2, 24, 0), rows24),
         {0xFF000004, 0xFF000005, 0xFF000006, 0xFF000001, 0xFF000002, 0xFF000003},
         "bottom-up 24-bit: alpha 255, the first file row is the last raster row"},
        {Join(TgaHeader(2, 3, 2, 24, 0x20), rows24),
         {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006}, "top-down"},
        {Join(TgaHeader(2, 3, 2, 24, 0x30), rows24),
         {0xFF000003, 0xFF000002, 0xFF000001, 0xFF000006, 0xFF000005, 0xFF000004}, "top-right origin"},
        {Join(TgaHeader(10, 3, 2, 24, 0x20), {0x83, 7, 0, 0, 0x01, 8, 0, 0, 9, 0, 0}),
         {0xFF000007, 0xFF000007, 0xFF000007, 0xFF000007, 0xFF000008, 0xFF000009},
         "a run of four crosses the row end"},
        {Join(TgaHeader(10, 2, 2, 32, 0x20), {0xFF, 1, 2, 3, 0x80}),
         {0x80030201, 0x80030201, 0x80030201, 0x80030201}, "a run of 128 in four pixels is cut at the end"},
        {Join(TgaHeader(10, 2, 1, 32, 0x20), {0x7F, 1, 2, 3, 4, 5, 6, 7, 8}), {0x04030201, 0x08070605},
         "a literal packet of 128 is cut at the end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        WriteAll(Path("t.tga"), c.file);
        T_BITMAP *b = Load(Path("t.tga"));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->raster.mode, RM_ARGB_8888);
        EXPECT_EQ(Argb(b->raster), c.want);
        FreeBitmapRecord(b);
    }
}

// Writes random packets and, beside them, the raster bytes they must decode to, then compares the
// two byte for byte. Nothing is converted on the way, so the stored layout is checked too.
TEST_F(Tga, RandomPacketsOfEveryDepthAcrossRowsAndReadBuffers)
{
    // Runs and literals of 1 to 128 pixels, many crossing row ends; files of over 64 KB,
    // so that packets also straddle the reader's buffer.
    struct Case {
        uint8_t type, depth, descriptor;
        // Bytes of one pixel in the raster. It differs from the file's depth only for 24-bit,
        // where the reader adds an alpha byte.
        uint32_t rasterbytes;
        const char *why;
    };
    const Case cases[] = {
        {11, 8, 0x20, 1, "grey"},
        {10, 16, 0x21, 2, "16-bit with its alpha bit"},
        {10, 24, 0x20, 4, "24-bit widened to opaque 32"},
        {10, 32, 0x28, 4, "32-bit"},
    };
    std::mt19937 rng(2137);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The width is not a multiple of the usual packet sizes, so packet ends keep drifting
        // against the row ends.
        const uint16_t w = 253, h = 601;
        const uint32_t filebytes = c.depth / 8;
        Bytes file = TgaHeader(c.type, w, h, c.depth, c.descriptor);
        Bytes want;
        const auto pixel = [&] {
            Bytes p(filebytes);
            for (uint8_t &b : p) {
                b = uint8_t(rng());
            }
            return p;
        };
        // Appends one pixel as the raster must hold it: file bytes 1 2 3 become 1 2 3 255, and the
        // other depths are kept as they are.
        const auto put = [&](const Bytes &p) {
            want.insert(want.end(), p.begin(), p.end());
            if (filebytes == 3) {
                want.push_back(255);
            }
        };
        while (want.size() < size_t(w) * h * c.rasterbytes) {
            // One packet in four may have up to 128 pixels, the others at most 20. The long ones
            // reach the format's limit and the short ones give many changes between run and
            // literal.
            const uint32_t count = rng() % 4 == 0 ? 1 + rng() % 128 : 1 + rng() % 20;
            const uint32_t left = uint32_t(size_t(w) * h - want.size() / c.rasterbytes);
            // The last packet is trimmed to end exactly with the image, so the expected bytes
            // never go past the raster. Packets that run over the end are covered by
            // OriginsAndPackets.
            const uint32_t n = std::min(count, left);
            if (rng() % 2) {
                // The count is stored less one, so a run of 1 is 0x80 and a run of 128 is 0xFF.
                // Without the top bit, as in the other branch, the same count announces that many
                // separate pixels.
                file.push_back(uint8_t(0x80 | (n - 1)));
                const Bytes p = pixel();
                file.insert(file.end(), p.begin(), p.end());
                for (uint32_t i = 0; i < n; i++) {
                    put(p);
                }
            } else {
                file.push_back(uint8_t(n - 1));
                for (uint32_t i = 0; i < n; i++) {
                    const Bytes p = pixel();
                    file.insert(file.end(), p.begin(), p.end());
                    put(p);
                }
            }
        }
        // If the packets came out too small, the file might fit the reader's buffer and the
        // straddling would go untested.
        ASSERT_GT(file.size(), 65536u);
        WriteAll(Path("t.tga"), file);
        T_BITMAP *b = Load(Path("t.tga"));
        ASSERT_NE(b, nullptr);
        // Must hold before the next line, which reads want.size() bytes straight from the raster
        // and would run past its end if the mode were narrower than expected.
        ASSERT_EQ(want.size(), size_t(w) * h * GetBytesPerPixel(b->raster.mode));
        EXPECT_EQ(Bytes(b->raster.data, b->raster.data + want.size()), want);
        FreeBitmapRecord(b);
    }
}

TEST_F(Tga, SixteenBitLoadsAsArgb1555WithAlphaOnlyWhereDeclared)
{
    // Both cases read the same two pixels and differ only in the descriptor. Five-bit channels are
    // widened with zeros below, so 31 becomes 0xF8. The red pixel has its top bit clear: it is
    // opaque when no alpha bits are declared and has alpha 0 when one is, with its colour kept in
    // both.
    struct Case {
        uint8_t descriptor;
        std::vector<uint32_t> want;
        const char *why;
    };
    const Case cases[] = {
        {0x20, {0xFFF80000, 0xFF0000F8}, "no alpha bits declared: opaque, whatever the top bit"},
        {0x21, {0x00F80000, 0xFF0000F8}, "one alpha bit: the top bit is the alpha"},
    };
    for (const Case &c : cases) {
        // 0x7C00 red with the top bit clear, 0x801F blue with it set
        WriteAll(Path("t.tga"), Join(TgaHeader(2, 2, 1, 16, c.descriptor), {0x00, 0x7C, 0x1F, 0x80}));
        T_BITMAP *b = Load(Path("t.tga"));
        ASSERT_NE(b, nullptr) << c.why;
        EXPECT_EQ(b->raster.mode, RM_ARGB_1555) << c.why;
        EXPECT_EQ(Argb(b->raster), c.want) << c.why;
        FreeBitmapRecord(b);
    }
}

TEST_F(Tga, ColourMapsFillTheirEntries)
{
    struct Case {
        uint8_t mapbits;
        Bytes entry;          // map entry 0 (index 10), repeated
        uint32_t want;
    };
    // An 8-bit entry is repeated in all four bytes of the palette word, alpha included. The 16-bit
    // entry 0x7C1F has red and blue at 31 and loads opaque although its top bit is clear. A 24-bit
    // entry gets alpha 255, and a 32-bit one keeps its own.
    const Case cases[] = {
        {8, {0x40}, 0x40404040},
        {16, {0x1F, 0x7C}, 0xFFF800F8},
        {24, {1, 2, 3}, 0xFF030201},
        {32, {1, 2, 3, 4}, 0x04030201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mapbits));
        // The map starts at index 10 and has 20 entries, so it covers indices 10 to 29.
        Bytes file = TgaHeader(1, 2, 1, 8, 0x20, 1, 10, 20, c.mapbits);
        for (int i = 0; i < 20; i++) {
            file = Join(file, c.entry);
        }
        // The two pixels use the first and the last index of the map. They must stay 10 and 29 in
        // the raster: the entries are placed at their own index instead of the pixels being
        // shifted down.
        file = Join(file, {10, 29});
        WriteAll(Path("m.tga"), file);
        T_BITMAP *b = Load(Path("m.tga"));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->raster.mode, RM_P_8);
        for (int i = 0; i < 256; i++) {
            // The indices outside the map must read 0, so the palette may not be left with
            // whatever its memory held.
            EXPECT_EQ(b->raster.palette[i], (i >= 10 && i < 30) ? c.want : 0u) << i;
        }
        EXPECT_EQ(b->raster.data[0], 10);
        EXPECT_EQ(b->raster.data[1], 29);
        FreeBitmapRecord(b);
    }
}

TEST_F(Tga, RefusedHeaders)
{
    struct Case { Bytes header; const char *why; };
    const Case cases[] = {
        {TgaHeader(32, 2, 2, 24, 0), "image type 32"},
        {TgaHeader(2, 2, 2, 8, 0), "8-bit true colour"},
        {TgaHeader(3, 2, 2, 16, 0), "16-bit grey"},
        {TgaHeader(2, 0, 2, 24, 0), "width 0"},
        {TgaHeader(2, 2, 32768, 24, 0), "height past 32767"},
        {TgaHeader(1, 2, 2, 8, 0, 1, 200, 57, 24), "a colour map past 256 entries"},
        {TgaHeader(1, 2, 2, 8, 0, 0), "colour-mapped without a map"},
        {TgaHeader(2, 30000, 30000, 32, 0), "pixels the file does not hold"},
        {TgaHeader(10, 30000, 30000, 32, 0), "packets the file cannot hold"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The 64 zero bytes are more than a 2 x 2 image without a map needs, so those cases can
        // only be refused for what the header says. For the run-length case of 30000 x 30000 they
        // hold at most 12 runs of 5 bytes, which is 1536 pixels out of 900 million.
        WriteAll(Path("r.tga"), Join(c.header, Bytes(64, 0)));
        EXPECT_EQ(Load(Path("r.tga")), nullptr);
    }
}

TEST_F(Tga, WrittenFileIsTopDown32BitAndReadsBackInImageMagick)
{
    Loose out(RM_ARGB_8888, 3, 2, Path("w.tga"));
    // The alphas run from 0 to 255 and the pixel with alpha 0 still has a colour, so a writer that
    // drops or multiplies colour by alpha would be noticed.
    const uint32_t pixels[6] = {0xFF102030, 0x80405060, 0x00708090, 0xFFA0B0C0, 0x40D0E0F0, 0xFF010203};
    for (int i = 0; i < 6; i++) {
        out.Set(i, pixels[i]);
    }
    ASSERT_TRUE(CallResourceFormat(out.name.c_str(), RT_BITMAP, reinterpret_cast<uintptr_t>(&out.b)));
    const Bytes file = ReadAll(out.name);
    ASSERT_EQ(file.size(), 18u + 24);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), TgaHeader(2, 3, 2, 32, 0x28)) << "top-left, 8 alpha bits";
    // 0x30 is the blue byte of 0xFF102030, the first pixel set above. Bottom-up rows would put
    // 0xC0 here, from 0xFFA0B0C0.
    EXPECT_EQ(file[18], 0x30) << "the first raster row comes first";
    T_BITMAP *back = Load(out.name);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Argb(back->raster), std::vector<uint32_t>(pixels, pixels + 6));
    FreeBitmapRecord(back);

    Loose grey(RM_I_8, 2, 2, Path("g.tga"));
    EXPECT_FALSE(WriteTga(&grey.b)) << "only ARGB_8888 is written";
    if (!HaveTool("/usr/bin/convert")) {
        // The skip returns from the test, so everything that needs no outside tool is checked
        // before it.
        GTEST_SKIP() << "ImageMagick not installed";
    }
    // A reader that ignores the origin bit shows the file upright all the same.
    const std::string ref = Path("w.rgba");
    ASSERT_EQ(std::system(("/usr/bin/convert '" + out.name + "' -depth 8 rgba:'" + ref + "'").c_str()), 0);
    const Bytes rgba = ReadAll(ref);
    ASSERT_EQ(rgba.size(), 24u);
    for (int k = 0; k < 6; k++) {
        const uint32_t got = uint32_t(rgba[4 * k + 3]) << 24 | uint32_t(rgba[4 * k]) << 16 |
                             uint32_t(rgba[4 * k + 1]) << 8 | rgba[4 * k + 2];
        EXPECT_EQ(got, pixels[k]) << k;
    }
}

// ---- BMP layout ---------------------------------------------------------------

using Bmp = ImageTest;

// Builds the 14-byte file header and the 40-byte info header; rest supplies all that follows, in
// file order: bit masks, palette, pixels. The pixel offset allows 12 bytes for masks with
// compression 3 and 1024 for an 8-bit palette, giving 66 for a masked 16-bit file and 1078 for an
// 8-bit one. The caller's rest must match that. A negative height is stored as its two's
// complement.
Bytes BmpFile(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const Bytes &rest)
{
    auto le32 = [](Bytes &b, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            b.push_back(uint8_t(v >> (8 * i)));
        }
    };
    Bytes b = {'B', 'M'};
    le32(b, uint32_t(54 + rest.size()));
    le32(b, 0);
    le32(b, 54 + (compression == 3 ? 12 : 0) + (bits == 8 ? 1024 : 0));
    le32(b, 40);
    le32(b, uint32_t(w));
    le32(b, uint32_t(h));
    b.push_back(1);
    b.push_back(0);
    b.push_back(uint8_t(bits));
    b.push_back(0);
    le32(b, compression);
    // Image size, the two resolutions and the two colour counts, all left at 0, complete the 40
    // bytes.
    for (int i = 0; i < 5; i++) {
        le32(b, 0);
    }
    return Join(b, rest);
}

TEST_F(Bmp, RowsArePaddedToFourBytes)
{
    // rowbytes is the length of a row in the file after rounding up to a multiple of four: 5
    // pixels of 3 bytes are 15, stored as 16.
    struct Case { uint16_t mode; uint16_t width; uint32_t rowbytes; const char *why; };
    const Case cases[] = {
        {RM_ARGB_8888, 5, 16, "24-bit, 5 wide: 15 bytes and 1 fill byte"},
        {RM_P_8, 5, 8, "8-bit, 5 wide: 3 fill bytes"},
        {RM_RGB_565, 3, 12, "written as 24-bit, 3 wide: 9 bytes and 3 fill"},
        {RM_RGB_332, 4, 12, "written as 24-bit, 4 wide: no fill"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Loose out(c.mode, c.width, 2, Path("p.bmp"));
        // Pixel memory is filled with a value other than 0, so fill bytes taken from the raster
        // instead of being written as 0 would show.
        std::memset(out.b.raster.data, 0x5A, out.b.raster.size);
        if (c.mode == RM_P_8) {
            AllocRasterPalette(&out.b.raster, nullptr);
            for (int i = 0; i < 256; i++) {
                // Entry i has i in its lowest and its highest byte, so entry 7 is stored as 07 00
                // 00 07. This shows both that the entries keep their order and that the fourth
                // byte is written.
                out.b.raster.palette[i] = 0x01000000u * uint32_t(i) + uint32_t(i);
            }
        }
        ASSERT_TRUE(WriteBmp(&out.b));
        const Bytes file = ReadAll(out.name);
        // An 8-bit file has 256 palette entries of four bytes between the headers and the pixels:
        // 54 + 1024 = 1078.
        const uint32_t offset = c.mode == RM_P_8 ? 1078 : 54;
        ASSERT_EQ(file.size(), offset + 2 * c.rowbytes);
        const uint32_t used = c.mode == RM_P_8 ? c.width : c.width * 3u;
        for (uint32_t k = used; k < c.rowbytes; k++) {
            EXPECT_EQ(file[offset + k], 0) << "fill byte " << k;
        }
        if (c.mode == RM_P_8) {
            EXPECT_EQ(file[54 + 4 * 7], 7);
            EXPECT_EQ(file[54 + 4 * 7 + 3], 7) << "the palette word's alpha byte";
        }
    }
    // A hand-made 16-bit file 3 pixels wide has 2 fill bytes per row.
    const Bytes rows = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xEE, 0xEE, 0x1F, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0, 0};
    // The three masks select 5-6-5. The first file row is red, green, blue and then EE EE, which
    // would turn up as a pixel if the fill were not skipped. Rows are stored bottom first, so the
    // second file row, all blue, leads the expected pixels.
    WriteAll(Path("h.bmp"), BmpFile(3, 2, 16, 3, Join({0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, rows)));
    T_BITMAP *b = Load(Path("h.bmp"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Argb(b->raster), (std::vector<uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000,
                                                      0xFF00FF00, 0xFF0000FF}));
    FreeBitmapRecord(b);
}

TEST_F(Bmp, WrittenPixelsAndImageMagick)
{
    Loose out(RM_ARGB_8888, 2, 2, Path("c.bmp"));
    // The file has 24 bits per pixel and no alpha, so the second pixel, written with alpha 0,
    // reads back opaque.
    const uint32_t pixels[4] = {0xFFFF8000, 0x00FFFFFF, 0xFF000080, 0xFF102030};
    for (int i = 0; i < 4; i++) {
        out.Set(i, pixels[i]);
    }
    ASSERT_TRUE(WriteBmp(&out.b));
    T_BITMAP *back = Load(out.name);
    ASSERT_NE(back, nullptr);
    // Each channel is written as value * 255 >> 8: 255 becomes 254, 128 becomes 127.
    const std::vector<uint32_t> want = {0xFFFE7F00, 0xFFFEFEFE, 0xFF00007F, 0xFF0F1F2F};
    EXPECT_EQ(Argb(back->raster), want);
    FreeBitmapRecord(back);

    Loose other(RM_ARGB_4444, 2, 2, Path("o.bmp"));
    EXPECT_FALSE(WriteBmp(&other.b));
    EXPECT_FALSE(fs::exists(other.name)) << "refused before anything is opened";
    if (!HaveTool("/usr/bin/convert")) {
        GTEST_SKIP() << "ImageMagick not installed";
    }
    const std::string ref = Path("c.rgb");
    ASSERT_EQ(std::system(("/usr/bin/convert '" + out.name + "' -depth 8 rgb:'" + ref + "'").c_str()), 0);
    const Bytes rgb = ReadAll(ref);
    ASSERT_EQ(rgb.size(), 12u);
    // The outside decoder must give the same lowered values as the project's reader, which shows
    // that the loss happens in writing and is not an effect of reading.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2],
                  want[size_t(i)]);
    }
}

TEST_F(Bmp, RefusedHeaders)
{
    struct Case { Bytes file; const char *why; };
    // A 24-bit row 2 pixels wide takes 6 bytes and 2 of fill, so 16 bytes are exactly the pixels
    // of a 2 x 2 file. The top-down case is therefore complete and refused for its negative height
    // alone, while 15 bytes are one short. The 8-bit case of 1000 x 1000 has just its 1024 palette
    // bytes.
    const Case cases[] = {
        {BmpFile(2, -2, 24, 0, Bytes(16, 0)), "rows top-down"},
        {BmpFile(0, 2, 24, 0, Bytes(16, 0)), "width 0"},
        {BmpFile(40000, 1, 24, 0, Bytes(16, 0)), "width past 32767"},
        {BmpFile(2, 2, 24, 0, Bytes(15, 0)), "one pixel byte short"},
        {BmpFile(1000, 1000, 8, 0, Bytes(1024, 0)), "a palette and no pixels"},
        {BmpFile(2, 2, 8, 1, Bytes(1100, 0)), "run-length 8-bit"},
        {Bytes{'B', 'M', 0, 0}, "no header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        WriteAll(Path("r.bmp"), c.file);
        EXPECT_EQ(Load(Path("r.bmp")), nullptr);
    }
}

// ---- JPEG -------------------------------------------------------------------------

using Jpeg = ImageTest;

TEST_F(Jpeg, ReducedWhileDecodingForAFixedAutosize)
{
    // The decoder can reduce by 1, 2, 4 or 8, rounding the width up: 23 becomes 23, 12, 6 or 3.
    // The expected choice is the first of these that is no wider than the autosize width. For 22
    // that is 12, and for 5 it is 3 because 6 is still too wide. For 1 nothing fits, and the
    // result stays at the largest reduction, 3.
    struct Case { uint16_t width; uint16_t want; };
    const Case cases[] = {{23, 23}, {22, 12}, {12, 12}, {6, 6}, {5, 3}, {1, 3}};   // 23 wide: 1, 2, 2, 4, 8, 8
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        _BitmapBase.autosizewidth = c.width;
        _ResourceBase.openargument = BMO_AUTOFIXED;
        T_BITMAP *b = ReadJpeg(DataPath("sample.jpg").c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->raster.width, c.want);
        FreeBitmapRecord(b);
    }
    // With the open argument cleared, the same small autosize width must have no effect.
    _ResourceBase.openargument = 0;
    _BitmapBase.autosizewidth = 5;
    T_BITMAP *b = ReadJpeg(DataPath("sample.jpg").c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->raster.width, 23) << "only the fixed autosize reduces";
    FreeBitmapRecord(b);
    // The autosize width is global state, so it is cleared again for whatever opens a bitmap after
    // this test.
    _BitmapBase.autosizewidth = 0;
}

TEST_F(Jpeg, WrittenAtTheQualityAndReadBack)
{
    // A smooth ARGB image, written through the BGR_888 copy.
    Loose out(RM_ARGB_8888, 32, 16, Path("q.jpg"));
    for (uint32_t i = 0; i < 32 * 16; i++) {
        // Red rises by 8 with each column, green by 16 with each row, and blue stays at 0x40.
        // Gentle slopes keep the compression loss small, and since the channels differ so much,
        // swapping two of them would exceed the limit below by far.
        out.Set(i, 0xFF000000u | (i % 32 * 8) << 16 | (i / 32 * 16) << 8 | 0x40);
    }
    // Taken before the save, so the comparison does not depend on what the writer does to the
    // raster.
    const std::vector<uint32_t> source = Argb(out.b.raster);
    ASSERT_TRUE(CallResourceFormat(out.name.c_str(), RT_BITMAP, reinterpret_cast<uintptr_t>(&out.b)));
    EXPECT_EQ(out.b.raster.mode, RM_ARGB_8888) << "the bitmap is not converted by the save";
    const size_t best = ReadAll(out.name).size();
    T_BITMAP *back = Load(out.name);
    ASSERT_NE(back, nullptr);
    const std::vector<uint32_t> got = Argb(back->raster);
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++) {
        // Shifts 0, 8 and 16 are blue, green and red; alpha is left out, as JPEG does not store
        // it.
        for (int s = 0; s < 24; s += 8) {
            worst = std::max(worst, std::abs(int(got[i] >> s & 255) - int(source[i] >> s & 255)));
        }
    }
    EXPECT_LE(worst, 10) << "quality 100 (chroma halved), channels in their places";
    FreeBitmapRecord(back);

    // The same picture goes to the same path again, so the smaller file can only come from the
    // lower quality. The setting is global and is put back to 100 below.
    _BitmapBase.jpegquality = 20;
    ASSERT_TRUE(WriteJpeg(&out.b));
    EXPECT_LT(ReadAll(out.name).size(), best);
    _BitmapBase.jpegquality = 100;

    // A BGR_888 raster goes out byte for byte: its first byte is the red sample.
    Loose bgr(RM_BGR_888, 8, 8, Path("b.jpg"));
    // One flat colour over the block leaves no detail for the compression to lose, which allows
    // the narrow limit of 3. The three values lie far apart, so a swapped channel order fails.
    for (uint32_t i = 0; i < 64; i++) {
        bgr.b.raster.data[3 * i] = 200;
        bgr.b.raster.data[3 * i + 1] = 100;
        bgr.b.raster.data[3 * i + 2] = 20;
    }
    ASSERT_TRUE(WriteJpeg(&bgr.b));
    if (!HaveTool("/usr/bin/convert")) {
        GTEST_SKIP() << "ImageMagick not installed";
    }
    const std::string ref = Path("b.rgb");
    ASSERT_EQ(std::system(("/usr/bin/convert '" + bgr.name + "' -depth 8 rgb:'" + ref + "'").c_str()), 0);
    const Bytes rgb = ReadAll(ref);
    ASSERT_EQ(rgb.size(), 192u);
    EXPECT_NEAR(rgb[0], 200, 3);
    EXPECT_NEAR(rgb[1], 100, 3);
    EXPECT_NEAR(rgb[2], 20, 3);
}

}  // namespace
