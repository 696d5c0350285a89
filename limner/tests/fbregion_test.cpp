// Frame-buffer regions on llvmpipe in both screen depths: copies, keyed and alpha-masked
// writes, the clip, the counters, and raster writes queued through the draw buffers.
#include <cstring>
#include <string>
#include <vector>
#include "device_fixture.h"
#include "limner/drawbuffer.h"

using namespace devicetest;

namespace {

// Writes blocks of pixels to the screen, reads them back and compares them, once with 32-bit and
// once with 16-bit pixels. P makes a pixel word in the screen's format, Block packs such words
// into bytes for WriteRegion, Read fetches an area as words again, and Rgb drops what the screen
// need not keep before the comparison. The fixture starts from a black screen and a full clip, so
// an untouched pixel reads as 0. Clip, drawing mode, write mode and key colour are shared state
// that changes what a write does, so the tests set them before the write and put them back.
struct Depth {
    uint32_t format;
    uint32_t bpp;
    const char *name;
};

class FbRegionTest : public DeviceTest, public testing::WithParamInterface<Depth> {
protected:
    void SetUp() override
    {
        gpu::FakeAdapter a = StandardAdapter();
        // The desktop and the only mode both have the tested format, so the display can open in no
        // other depth. The check on bytesperpixel below confirms it.
        a.desktop = M(640, 480, GetParam().format);
        a.modes = {M(640, 480, GetParam().format)};
        UseOne(a, gpu::Backend::Gl);
        Open(0, 1);
        ASSERT_EQ(_LimnerBase.display->bytesperpixel, GetParam().bpp);
        SetClip(0, 0, 640, 480);
        ClearScreen(0xFF000000);
    }
    bool Is565() const { return GetParam().bpp == 2; }
    // A pixel of the screen format from an opaque ARGB word, with alpha (or bit 15) as asked.
    uint32_t P(uint32_t rgb, bool alpha = true) const
    {
        if (Is565()) {
            const uint32_t v = RGBToU16(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
            // Bit 15 is also the top bit of red in a 565 word, so asking for alpha alters the
            // colour. Expected values must therefore come from this function and not from the
            // plain RGB number.
            return alpha ? v | 0x8000 : v & 0x7FFF;
        }
        return (rgb & 0xFFFFFF) | (alpha ? 0xFF000000u : 0);
    }
    std::vector<uint8_t> Block(const std::vector<uint32_t> &pixels) const
    {
        std::vector<uint8_t> out(pixels.size() * GetParam().bpp);
        for (size_t i = 0; i < pixels.size(); i++) {
            // Copies the low bytes of the word, which come first in memory on a little-endian
            // machine. At 2 bytes per pixel the upper half is left out.
            std::memcpy(out.data() + i * GetParam().bpp, &pixels[i], GetParam().bpp);
        }
        return out;
    }
    std::vector<uint32_t> Read(int16_t x, int16_t y, int16_t w, int16_t h)
    {
        std::vector<uint8_t> bytes(size_t(w) * h * GetParam().bpp);
        ReadRegion(bytes.data(), x, y, w, h, 0);
        // The words start at 0 because at 2 bytes per pixel only their lower half is filled below.
        std::vector<uint32_t> out(size_t(w) * h, 0);
        for (size_t i = 0; i < out.size(); i++) {
            std::memcpy(&out[i], bytes.data() + i * GetParam().bpp, GetParam().bpp);
        }
        return out;
    }
    // Compares the stored colour: the whole 565 word, or the colour bytes of a 32-bit pixel.
    uint32_t Rgb(uint32_t p) const { return Is565() ? p & 0xFFFF : p & 0xFFFFFF; }
};

TEST_P(FbRegionTest, CopiesRoundTripAndCount)
{
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 12; i++) {
        // The largest value is 12 * 0x102030 = 0xC18240, which still fits in 24 bits, so no colour
        // spills into the alpha byte.
        pixels.push_back(P(0x102030 * (i + 1)));
    }
    std::vector<uint8_t> src = Block(pixels);
    // The counters are running totals that other writes and reads have already moved, so only the
    // differences are compared.
    const uint32_t written = _LimnerBase.display->pixelswritten, read = _LimnerBase.display->pixelsread;
    WriteRegion(src.data(), 10, 20, 4, 3, 0);
    EXPECT_EQ(_LimnerBase.display->pixelswritten - written, 12u);
    const std::vector<uint32_t> back = Read(10, 20, 4, 3);
    EXPECT_EQ(_LimnerBase.display->pixelsread - read, 12u);
    for (size_t i = 0; i < 12; i++) {
        EXPECT_EQ(Rgb(back[i]), Rgb(pixels[i])) << i;
    }
    // One pixel: a 565 word widens to an opaque ARGB word.
    const uint32_t one = ReadPixel(11, 20);
    if (Is565()) {
        EXPECT_EQ(one, ReadRasterPixel(RM_RGB_565, reinterpret_cast<const uint8_t *>(&pixels[1])) | 0xFF000000u);
    } else {
        EXPECT_EQ(one & 0xFFFFFF, pixels[1] & 0xFFFFFF);
    }
    // Nothing is read or counted without an area.
    const uint32_t before = _LimnerBase.display->pixelsread;
    uint32_t untouched = 0xDEADBEEF;
    ReadRegion(&untouched, 10, 20, 0, 3, 0);
    EXPECT_EQ(_LimnerBase.display->pixelsread, before);
    EXPECT_EQ(untouched, 0xDEADBEEFu);
}

TEST_P(FbRegionTest, WritesStayInsideTheClipAndKeepTheSourceStride)
{
    // 10 x 2 with a skip of 3: rows 13 pixels apart; the clip cuts the last 5 columns.
    std::vector<uint32_t> pixels(13 * 2);
    for (size_t i = 0; i < pixels.size(); i++) {
        // The largest factor is 26 * 7 = 182, which fits in a byte, so each pixel is a grey
        // without carries between the channels.
        pixels[i] = P(0x010101 * uint32_t(i + 1) * 7);
    }
    std::vector<uint8_t> src = Block(pixels);
    // The right edge is exclusive: columns 100 to 104 lie inside, which are the first 5 of the 10.
    SetClip(0, 0, 105, 480);
    WriteRegion(src.data(), 100, 50, 10, 2, 3);
    const std::vector<uint32_t> back = Read(100, 50, 10, 2);
    for (int row = 0; row < 2; row++) {
        for (int col = 0; col < 10; col++) {
            // The source row is 13 pixels long, 10 written and 3 skipped, while the block read
            // back is packed at 10. Past column 4 the black of the cleared screen must remain.
            const uint32_t want = col < 5 ? Rgb(pixels[size_t(row) * 13 + col]) : 0;
            EXPECT_EQ(Rgb(back[size_t(row) * 10 + col]), want) << col << "," << row;
        }
    }
    // All of it outside the clip: nothing written, all of it counted.
    SetClip(300, 300, 310, 310);
    const uint32_t written = _LimnerBase.display->pixelswritten;
    std::vector<uint8_t> ten = Block(std::vector<uint32_t>(100, P(0xFFFFFF)));
    WriteRegion(ten.data(), 0, 0, 10, 10, 0);
    // The counter goes by the size asked for, here 10 * 10, and not by what the clip let through.
    EXPECT_EQ(_LimnerBase.display->pixelswritten - written, 100u);
    SetClip(0, 0, 640, 480);
    EXPECT_EQ(Rgb(Read(0, 0, 1, 1)[0]), 0u);
}

TEST_P(FbRegionTest, KeyedAndMaskedWritesLeaveTheirPixels)
{
    const uint32_t key = 0xFFFF00FF;
    // The key pixel is the key colour in screen format, and the green one has its alpha bit off,
    // so each kind of write has one pixel to leave out.
    const uint32_t red = P(0xFF0000), keyed = P(key & 0xFFFFFF), clear = P(0x00FF00, false);
    const std::vector<uint32_t> row = {red, keyed, clear, red};
    std::vector<uint8_t> src = Block(row);
    const uint32_t background = P(0x0000FF);
    std::vector<uint8_t> fill = Block(std::vector<uint32_t>(4, background));
    SetRasterKeyColour(key);

    struct Case { uint32_t mode; uint32_t drawmode; std::vector<uint32_t> want; const char *why; };
    const Case cases[] = {
        {0, 0x00, {red, keyed, clear, red}, "copy"},
        {1, 0x80, {red, background, clear, red}, "keyed: the key colour is skipped"},
        {1, 0x00, {red, keyed, clear, red}, "keyed without the ChromaKey flag copies"},
        {2, 0x00, {red, keyed, background, red}, "masked: only pixels with alpha"},
        {3, 0x00, {red, keyed, background, red}, "blend is written as masked"},
        {7, 0x00, {background, background, background, background}, "an unknown mode writes nothing"},
    };
    for (const Case &c : cases) {
        // The background is filled with a plain copy before each case, so a pixel that is left out
        // shows blue and not the result of the case before.
        _LimnerBase.display->writemode = 0;
        WriteRegion(fill.data(), 20, 30, 4, 1, 0);
        SetDrawingMode(c.drawmode);
        _LimnerBase.display->writemode = c.mode;
        WriteRegion(src.data(), 20, 30, 4, 1, 0);
        const std::vector<uint32_t> back = Read(20, 30, 4, 1);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(Rgb(back[i]), Rgb(c.want[i])) << c.why << " pixel " << i;
        }
    }
    _LimnerBase.display->writemode = 0;
    SetDrawingMode(0);
}

TEST_P(FbRegionTest, QueuedRasterWritesAreDrawnLastUnderTheirOwnState)
{
    T_RASTER r;
    InitRaster(&r);
    AllocRaster(&r, GetScreenRasterMode(), 4, 4);
    ASSERT_NE(r.data, nullptr);
    const uint32_t key = 0xFF00FF00;
    for (uint32_t i = 0; i < 16; i++) {
        // Rows are 4 pixels wide, so columns 0 and 2 are white and columns 1 and 3 hold the key
        // colour.
        WriteRasterPixel(r.mode, r.data + i * GetParam().bpp, i % 2 ? key : 0xFFFFFFFF);
    }
    SetDrawingMode(0x80);
    SetRasterKeyColour(key);
    _LimnerBase.display->writemode = 1;
    T_RPOS clip = {0, 0, 202, 480};   // the clip of the write cuts its last two columns
    WriteRasterClip(&r, 200, 100, &clip);
    // Write mode and drawing mode are reset before the flush, so the key can take effect only if
    // the queued write kept the state it was made under.
    _LimnerBase.display->writemode = 0;
    SetDrawingMode(0);
    DrawRectangle(190, 90, 30, 30, 0xFFFF0000);   // queued before the flush, drawn first
    ASSERT_EQ(BeginScene(), 1);
    FlushDrawBuffers();
    EndScene();
    const std::vector<uint32_t> back = Read(200, 100, 4, 1);
    const uint32_t white = Rgb(P(0xFFFFFF)), redp = Rgb(P(0xFF0000));
    // Pixel 200 is white, 201 holds the key and is skipped, and 202 and 203 lie past the clip's
    // edge at 202. Those three show the red rectangle beneath.
    EXPECT_EQ((std::vector<uint32_t>{Rgb(back[0]), Rgb(back[1]), Rgb(back[2]), Rgb(back[3])}),
              (std::vector<uint32_t>{white, redp, redp, redp}));
    // The flush used write mode 1 for the queued raster and has to return to the caller's 0.
    EXPECT_EQ(_LimnerBase.display->writemode, 0u);

    // Queued while the device is lost: nothing reaches the screen, nothing stays queued.
    WriteRasterClip(&r, 300, 100, &clip);
    _LimnerBase.display->lost = 1;
    EXPECT_EQ(FlushDrawBuffers(), 0u);
    _LimnerBase.display->lost = 0;
    EXPECT_EQ(_DrawBuffers.rasterwrites.used, 0u);
    FreeRaster(&r);
}

INSTANTIATE_TEST_SUITE_P(Depths, FbRegionTest,
                         testing::Values(Depth{gpu::FMT_X8R8G8B8, 4, "Argb8888"}, Depth{gpu::FMT_R5G6B5, 2, "Rgb565"}),
                         [](const testing::TestParamInfo<Depth> &info) { return std::string(info.param.name); });

}  // namespace
