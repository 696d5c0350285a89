// Lens flares: the "Flares" section, the sky count of the sample square, the sun's
// rectangle test, where images land and which detail levels show.
#include "sfx/tests/sfx_fixture.h"

#include <vector>

using sfxtest::SfxTest;

namespace {

// The list's free function is RemoveGlare, so emptying it in TearDown releases the flares a test
// loaded. That happens before the base fixture is taken down.
class Glare : public SfxTest {
protected:
    t_List flares{};
    void SetUp() override
    {
        SfxTest::SetUp();
        InitList(&flares, "LenFlares", RemoveGlare, 0);
    }
    void TearDown() override
    {
        EmptyList(&flares, 0);
        SfxTest::TearDown();
    }
};

TEST_F(Glare, TheFlaresSectionWithAtMost32Images)
{
    // The log is caught before loading, since the warning about surplus images is written while
    // the section is read.
    exectest::CatchLog();
    std::string text = "[Flares]\r\nNAME Sun1\r\nHALO halo 2048 0x80112233 1.5\r\nFLARE flares\r\n";
    for (int i = 0; i < 34; i++) {
        // The position carries the line's number, so image[31] holding 31 shows that the first 32
        // of the 34 lines are kept, not the last. The colour is decimal here, 16777215 being
        // 0xFFFFFF, while HALO uses hexadecimal.
        text += "IMAGE 16777215 200 0.5 " + std::to_string(i) + " 3 2\r\n";
    }
    // A bare name shows the defaults, and also that the ignored IMAGE lines do not swallow the
    // definition after them.
    text += "NAME Sun2\r\n";
    LoadGlares(nullptr, SaveScript("Glares1.ini", text).c_str(), &flares);
    ASSERT_EQ(CountListEntries(&flares), 2u);
    auto *g = reinterpret_cast<T_GLARE *>(flares.head);
    EXPECT_STREQ(g->node.name, "Sun1");
    EXPECT_STREQ(g->haloname.text, "halo");
    EXPECT_STREQ(g->flarename.text, "flares");
    EXPECT_FLOAT_EQ(g->haloscale, 2048.0f);
    EXPECT_EQ(g->halocolour, 0x80112233u);
    EXPECT_FLOAT_EQ(g->halospin, 1.5f);
    EXPECT_EQ(g->images, GLARE_IMAGES) << "lines beyond 32 are ignored";
    EXPECT_EQ(g->image[31].position, 31.0f);
    EXPECT_EQ(g->image[0].colour, 0xFFFFFFu);
    EXPECT_EQ(g->image[0].alpha, 200u);
    EXPECT_FLOAT_EQ(g->image[0].size, 0.5f);
    EXPECT_EQ(g->image[0].frame, 3);
    EXPECT_EQ(g->image[0].detail, 2);
    bool logged = false;
    for (const std::string &line : exectest::gLog) {
        logged = logged || line.find("IMAGE beyond 32 of Sun1 ignored") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    auto *second = reinterpret_cast<T_GLARE *>(g->node.succ);
    EXPECT_FLOAT_EQ(second->haloscale, 4096.0f) << "defaults";
    EXPECT_EQ(second->halocolour, 0xFF000000u);
}

TEST_F(Glare, SkyPixelsOfTheSampleSquare)
{
    const T_RGBA sky = {100, 150, 200, 255};
    // `count` pixels of `colour`, the rest of the square black.
    struct Case { uint32_t n; uint32_t count; uint32_t colour; uint32_t v; const char *why; };
    // A square of 8 has 64 pixels, so each counts 4 to reach the scale of a 16 square: 10 give 40
    // and 63 give 252. The colours probe the tolerance: red 0x6E is 110 against 100 and fails,
    // while 0x5B, 0x8D and 0xBF are each 9 below the sky and pass.
    const Case cases[] = {
        {16, 256, 0xFF6496C8u, 255, "a square of sky: 256 counted, clamped"},
        {8, 10, 0xFF6496C8u, 40, "8 a side: 4 a sky pixel"},
        {8, 63, 0xFF6496C8u, 252, "63 of 64"},
        {17, 289, 0xFF6496C8u, 0, "above 16 a side nothing counts"},
        {0, 0, 0, 255, "no sample: full"},
        {8, 10, 0xFF6E96C8u, 0, "10 off in red is not sky"},
        {8, 10, 0xFF5B8DBFu, 40, "9 off in each channel is"},
    };
    for (const Case &c : cases) {
        // The count must not exceed n x n, or the fill runs past the vector. With n 0 the vector
        // is empty, so the function has to answer 255 without reading a pixel.
        std::vector<uint32_t> pixels(c.n * c.n, 0xFF000000u);
        std::fill(pixels.begin(), pixels.begin() + c.count, c.colour);
        EXPECT_EQ(MeasureGlareVisibility(pixels.data(), uint32_t(pixels.size()), c.n, sky), c.v) << c.why;
    }
}

TEST_F(Glare, TheSunCountsOnlyStrictlyInsideAndImagesLandOnTheLine)
{
    const T_GLARE_CLIP clip = {0, 0, 640, 480};
    struct Inside { fvector sun; bool counts; const char *why; };
    const Inside insides[] = {
        {{320, 240, 1.0f}, true, "the centre"},
        {{0, 240, 1.0f}, false, "on the left edge"},
        {{640, 240, 1.0f}, false, "on the right edge"},
        {{320, 480, 1.0f}, false, "on the bottom edge"},
        {{320, 240, 0.05f}, false, "nearer than the near limit"},
    };
    for (const Inside &c : insides) {
        EXPECT_EQ(GlareSunInside(c.sun, clip, 0.1f), c.counts) << c.why;
    }
    struct Place { fvector sun; float position; float x, y; const char *why; };
    // The expected points follow sun + 2 x position x (centre - sun). For the sun at 100, 50 and
    // position 1 that is 100 + 2 x 220 = 540 and 50 + 2 x 190 = 430.
    const Place places[] = {
        {{100, 50, 1}, 0.0f, 100, 50, "0: the sun"},
        {{100, 50, 1}, 0.5f, 320, 240, "0.5: the centre"},
        {{600, 400, 1}, 0.5f, 320, 240, "the centre whatever the sun"},
        {{100, 50, 1}, 1.0f, 540, 430, "1: the mirror point"},
    };
    for (const Place &c : places) {
        // None of the expected coordinates is 0, so a call that leaves the outputs unwritten
        // fails.
        float x = 0, y = 0;
        PlaceGlareImage(c.sun, clip, c.position, &x, &y);
        EXPECT_FLOAT_EQ(x, c.x) << c.why;
        EXPECT_FLOAT_EQ(y, c.y) << c.why;
    }
    struct Detail { uint16_t image, control; bool shows; };
    // An image shows once the control's level reaches its own, equality included. An image level
    // of 0 stays hidden even at control level 5.
    const Detail details[] = {{2, 1, false}, {2, 2, true}, {2, 3, true}, {0, 5, false}};
    for (const Detail &c : details) {
        EXPECT_EQ(GlareImageShows(c.image, c.control), c.shows) << c.image << " at " << c.control;
    }
}

}  // namespace
