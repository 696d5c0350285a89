// Bitmap resources: opening through the resource system, the autosize targets and their
// cache folder reused by modification time, the screen-mode option, rebuilds and saves.
#include "limner/tests/image_fixture.h"

#include "limner/display.h"

using namespace imagetest;

namespace {

// Every test starts from a folder x that holds one picture, pic.bmp, and from a display the
// fixture owns. The library reads its settings from globals, so what SetUp and the tests change
// there is put back in TearDown.
class Bitmaps : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        // Both edges start at 0, so this rectangle is the 64 by 48 that BMO_AUTOSCREEN resizes to.
        display.screen = T_RPOS{0, 0, 64, 48};
        keptdisplay = _LimnerBase.display;
        _LimnerBase.display = &display;
        fs::create_directories(Path("x"));
        fs::copy_file(DataPath("sample.bmp"), Path("x/pic.bmp"));
        source = Path("x/pic.bmp");
    }
    void TearDown() override
    {
        // The display member dies with the fixture, so the global pointer must be put back before
        // then.
        _LimnerBase.display = keptdisplay;
        // Scales of 1 and sizes of 0 keep one test's autosize target out of the next.
        _BitmapBase.autosizescalex = _BitmapBase.autosizescaley = 1.0f;
        _BitmapBase.autosizewidth = _BitmapBase.autosizeheight = 0;
        SetScreenRasterMode(RM_ARGB_8888);
        ImageTest::TearDown();
    }
    T_BITMAP *Open(const std::string &path, uint32_t options)
    {
        return reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, path.c_str(), RF_FULLPATH, options));
    }
    // A bitmap that a test leaves open would still be in the global list when OpenAsResources
    // expects it empty.
    static void Close(T_BITMAP *b) { EXPECT_TRUE(RemoveResource(&b->resource)); }

    T_DISPLAY display{};
    T_DISPLAY *keptdisplay = nullptr;
    std::string source;
};

TEST_F(Bitmaps, OpenAsResources)
{
    fs::copy_file(DataPath("sample.tga"), Path("x/run.tga"));
    // The options passed are 0, so the BMO_RLE found below can come from the file alone.
    T_BITMAP *b = Open(Path("x/run.tga"), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->resource.node.name, "run");
    EXPECT_EQ(b->resource.node.type, RT_BITMAP);
    EXPECT_EQ(std::string(b->path.text), Path("x/run.tga"));
    EXPECT_EQ(b->options, BMO_RLE) << "read from a run-length file";
    EXPECT_EQ(b->raster.width, 23);
    Close(b);
    // A failed open must also leave no half-made record behind. The list can be empty here only
    // because b was closed first.
    EXPECT_EQ(Open(Path("x/none.bmp"), 0), nullptr);
    EXPECT_TRUE(IsListEmpty(&_BitmapBase.bitmaps));
}

TEST_F(Bitmaps, AutosizeTargetsAndTheirCacheFolders)
{
    struct Case {
        uint32_t options;
        float sx, sy;
        uint16_t fw, fh;
        const char *cache;     // sub-folder of x, or null for none
        uint16_t w, h;
        const char *why;
    };
    // The source is 23 by 42. A scale of 1.25 gives 23 * 1.25 = 28.75, cut to 28, and its folder
    // is named by both scales to four decimals.
    const Case cases[] = {
        {BMO_AUTOSCREEN, 1, 1, 0, 0, "64x48", 64, 48, "the screen size"},
        {BMO_AUTOSCALE, 1.25f, 1.0f, 0, 0, "1.2500x1.0000", 28, 42, "scales, width truncated"},
        {BMO_AUTOSCALE, 1.0f, 1.0f, 0, 0, nullptr, 23, 42, "both scales 1: no autosizing"},
        {BMO_AUTOFIXED, 1, 1, 10, 20, "10x20", 10, 20, "the fixed size"},
        {BMO_AUTOFIXED | BMO_NEAREST, 1, 1, 46, 21, "46x21", 46, 21, "the fixed size, nearest"},
        {BMO_AUTOSCREEN | BMO_AUTOFIXED, 1, 1, 10, 20, "64x48", 64, 48, "the screen wins"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Without this the last case would find the 64x48 folder of the first one, and the check
        // that the file exists would prove nothing. Removing a folder that is not there is no
        // error.
        fs::remove_all(Path("x/") + (c.cache ? c.cache : "none"));
        _BitmapBase.autosizescalex = c.sx;
        _BitmapBase.autosizescaley = c.sy;
        _BitmapBase.autosizewidth = c.fw;
        _BitmapBase.autosizeheight = c.fh;
        T_BITMAP *b = Open(source, c.options);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->raster.width, c.w);
        EXPECT_EQ(b->raster.height, c.h);
        EXPECT_EQ(b->options, c.options);
        if (c.cache != nullptr) {
            const std::string cached = Path("x/") + c.cache + "/pic.bmp";
            ASSERT_TRUE(fs::exists(cached));
            // The cached file is decoded from its bytes, past the resource system, so its width is
            // that of the file and not of the bitmap still open.
            T_BITMAP *again = Decode("bmp", ReadAll(cached));
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->raster.width, c.w);
            FreeBitmapRecord(again);
        } else {
            // This is the name the folder would have if scales of 1 were treated as a resize.
            EXPECT_FALSE(fs::exists(Path("x/1.0000x1.0000")));
        }
        Close(b);
    }
}

TEST_F(Bitmaps, CacheIsReusedUntilItsSourceIsNewer)
{
    const std::string cached = Path("x/64x48/pic.bmp");
    T_BITMAP *first = Open(source, BMO_AUTOSCREEN);
    ASSERT_NE(first, nullptr);
    // These pixels are the reference for the later opens, which must resize the source to the same
    // result.
    const std::vector<uint32_t> resized = Argb(first->raster);
    Close(first);
    ASSERT_TRUE(fs::exists(cached));

    // A different picture in the cache, not older than the source, is what opens.
    {
        // The marker has the size of the real cache, so only its colour tells which of the two
        // files was opened.
        Loose marker(RM_ARGB_8888, 64, 48, cached);
        for (uint32_t i = 0; i < 64 * 48; i++) {
            marker.Set(i, 0xFF00FE00);
        }
        ASSERT_TRUE(WriteBmp(&marker.b));
    }
    // Set times five seconds apart keep the order clear even where the file system stores them
    // coarsely.
    fs::last_write_time(cached, fs::last_write_time(source) + std::chrono::seconds(5));
    T_BITMAP *reused = Open(source, BMO_AUTOSCREEN);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(Argb(reused->raster), std::vector<uint32_t>(64 * 48, 0xFF00FD00)) << "254 is written as 253";
    EXPECT_EQ(std::string(reused->path.text), source) << "the source's path, not the cache's";
    EXPECT_STREQ(reused->resource.node.name, "pic");
    Close(reused);

    // A source newer than its cache is resized again and the cache replaced.
    fs::last_write_time(source, fs::last_write_time(cached) + std::chrono::seconds(5));
    T_BITMAP *fresh = Open(source, BMO_AUTOSCREEN);
    ASSERT_NE(fresh, nullptr);
    // Equal pixels show that the source was read and resized again, as the cache still held the
    // green marker at that moment.
    EXPECT_EQ(Argb(fresh->raster), resized);
    Close(fresh);
    T_BITMAP *replaced = Decode("bmp", ReadAll(cached));
    ASSERT_NE(replaced, nullptr);
    // This asks only that the marker is gone. Exact pixels are not compared, since writing can
    // change a value, as with 254 and 253 above.
    EXPECT_NE(Argb(replaced->raster), std::vector<uint32_t>(64 * 48, 0xFF00FD00));
    FreeBitmapRecord(replaced);

    // A damaged cache is said, the source loaded and the cache made again.
    WriteAll(cached, Bytes{'B', 'M', 1, 2, 3});
    // The damaged file is made the newer one, so its age alone would select it and the open has to
    // get past a failed decode.
    fs::last_write_time(cached, fs::last_write_time(source) + std::chrono::seconds(5));
    logged.clear();
    T_BITMAP *healed = Open(source, BMO_AUTOSCREEN);
    ASSERT_NE(healed, nullptr);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Could not open autosized bitmap pic.bmp"), logged.end());
    EXPECT_EQ(Argb(healed->raster), resized);
    Close(healed);
    // Five bytes were planted, so a larger file must have been written anew.
    EXPECT_GT(fs::file_size(cached), 5u);
}

TEST_F(Bitmaps, ScreenModeAloneConvertsWithoutResizing)
{
    SetScreenRasterMode(RM_RGB_565);
    T_BITMAP *b = Open(source, BMO_SCREENMODE);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->raster.mode, RM_RGB_565);
    EXPECT_EQ(b->raster.width, 23);
    EXPECT_EQ(b->raster.height, 42);
    // The one entry is pic.bmp itself, so no cache folder was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("x")), fs::directory_iterator()), 1);
    Close(b);
}

TEST_F(Bitmaps, FailedCacheSaveKeepsTheResizedBitmap)
{
    // TGA files are written from ARGB_8888 only: a grey one cannot be cached.
    fs::copy_file(DataPath("im_grey.tga"), Path("x/grey.tga"));
    _BitmapBase.autosizewidth = 8;
    _BitmapBase.autosizeheight = 8;
    // The resize succeeds and only the save into the cache fails, which must not cost the caller
    // the bitmap.
    T_BITMAP *b = Open(Path("x/grey.tga"), BMO_AUTOFIXED);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->raster.width, 8);
    EXPECT_EQ(b->raster.height, 8);
    EXPECT_FALSE(fs::exists(Path("x/8x8/grey.tga")));
    Close(b);
}

TEST_F(Bitmaps, RebuildReloadsWithItsOptionsAndSaveWritesByExtension)
{
    _BitmapBase.autosizewidth = 12;
    _BitmapBase.autosizeheight = 6;
    T_BITMAP *b = Open(source, BMO_AUTOFIXED);
    ASSERT_NE(b, nullptr);
    fs::copy_file(DataPath("im_bmp3_8.bmp"), source, fs::copy_options::overwrite_existing);
    // The first open left a cache in x/12x6. With the source newer than it, the refresh has to
    // read the new picture.
    fs::last_write_time(source, fs::last_write_time(Path("x/12x6/pic.bmp")) + std::chrono::seconds(5));
    // With the open argument at 0, the size of 12 can come only from the options kept in the
    // bitmap.
    _ResourceBase.openargument = 0;
    // The refresh returns the same address, so pointers held to the bitmap stay good over a
    // reload.
    EXPECT_EQ(RefreshResource(&b->resource), reinterpret_cast<uintptr_t>(b));
    EXPECT_EQ(b->raster.width, 12) << "reloaded with its own options";
    EXPECT_EQ(b->raster.mode, RM_P_8) << "the new file's raster";
    EXPECT_EQ(_ResourceBase.openargument, 0u) << "the open argument is restored";

    // The raster is in palette mode after the reload, and TGA is written from ARGB_8888 only, so
    // it is converted before the save. The reference pixels are taken after this step.
    ASSERT_EQ(ConvertRaster(&b->raster, nullptr, RM_ARGB_8888), 1);
    const std::vector<uint32_t> pixels = Argb(b->raster);
    ASSERT_NE(SaveResourceAs(&b->resource, Path("out.tga").c_str()), 0u);
    T_BITMAP *back = Decode("tga", ReadAll(Path("out.tga")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Argb(back->raster), pixels);
    FreeBitmapRecord(back);

    fs::remove(source);
    // The cache folder from the first open does not stand in for a missing source. The bitmap
    // stays listed after the failure and still has to be closed.
    EXPECT_EQ(RefreshResource(&b->resource), 0u) << "nothing to reload";
    Close(b);
}

}  // namespace
