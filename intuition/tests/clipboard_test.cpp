// The clipboard: the text clip's cut, copy and paste with their clamps, the raster clip,
// and the type registry.
#include <cstring>
#include <string>
#include "harness.h"
#include "intuition/clipboard.h"

using namespace inttest;

namespace {

// Works on the clip types alone, without starting the system. That is why the set-up makes the
// anchor and the empty type list by hand, in that order, before registering.
class Clipboard : public testing::Test {
protected:
    void SetUp() override
    {
        // The anchor every AddList links into, as the exec start makes it.
        InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        std::memset(&_IntBase.cliptypes, 0, sizeof(_IntBase.cliptypes));
        RegisterClipTypes();
    }
    void TearDown() override { RemoveClipTypes(); }
    // Runs a text action on a buffer of the given capacity holding text.
    static uint32_t Text(uint32_t action, std::string &text, uint32_t start, uint32_t length, uint32_t capacity)
    {
        // The fill has no zero byte in it, so a lost terminator also shows: the text read back
        // would run on into the fill.
        std::string buffer(capacity + 8, '\x7F');   // bytes past the capacity must stay
        std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
        T_CLIP_TEXT p = {buffer.data(), start, length, capacity};
        const uint32_t result = ClipBoardAction(action, &p, CLIP_TEXT);
        EXPECT_EQ(buffer.substr(capacity), std::string(8, '\x7F')) << "nothing written past the capacity";
        // The result is read up to the first terminator and handed back through the argument,
        // because the buffer itself is local.
        text = buffer.c_str();
        return result;
    }
};

TEST_F(Clipboard, TextCutCopyAndPasteWithTheirClamps)
{
    struct Step {
        uint32_t action;
        std::string text;
        uint32_t start, length, capacity;
        std::string after;
        uint32_t result;
        const char *why;
    };
    // The steps share one clip and depend on their order. The terminator counts against the
    // capacity: 13 letters and the terminator leave 16 - 14 = 2 bytes, so "23" goes in and "4"
    // does not. For the five bytes of the accented text, "abc" in 8 leaves 4 bytes: the first
    // character and the "t" take 3, and the last byte cannot hold half a character, so it stays
    // unused.
    const Step steps[] = {
        {CLIP_PASTE, "ab", 1, 0, 16, "ab", 0, "nothing copied yet: no paste"},
        {CLIP_COPY, "0123456", 2, 3, 16, "0123456", 1, "copy leaves the source"},
        {CLIP_PASTE, "ab", 1, 0, 16, "a234b", 1, "inserted between the two, terminator kept"},
        {CLIP_PASTE, "abcdefghijklm", 1, 0, 16, "a23bcdefghijklm", 1, "room for two more: the first two"},
        {CLIP_CUT, "0123456", 2, 3, 16, "0156", 1, "cut closes the gap"},
        {CLIP_PASTE, "xy", 9, 0, 16, "xy234", 1, "a start past the end pastes at the end"},
        {CLIP_COPY, "abc", 1, 50, 16, "abc", 1, "a length past the end copies to the end"},
        {CLIP_PASTE, "", 0, 0, 16, "bc", 1, "pasting the clamped copy"},
        {CLIP_CUT, "abc", 7, 2, 16, "abc", 1, "a start past the end cuts nothing"},
        {CLIP_PASTE, "full", 0, 0, 5, "full", 1, "no room at all: nothing inserted"},
        {CLIP_COPY, "\xC3\xA9t\xC3\xA9", 0, 5, 16, "\xC3\xA9t\xC3\xA9", 1, "two two-byte characters"},
        {CLIP_PASTE, "abc", 3, 0, 8, "abc\xC3\xA9t", 1, "room ends inside a character: cut before it"},
        {CLIP_PASTE, "abcdef", 0, 0, 9, "\xC3\xA9" "abcdef", 1, "room for exactly one character"},
        {CLIP_PASTE, "abcdef", 0, 0, 8, "abcdef", 1, "room for one byte of it: none of it"},
    };
    for (const Step &s : steps) {
        std::string text = s.text;
        EXPECT_EQ(Text(s.action, text, s.start, s.length, s.capacity), s.result) << s.why;
        EXPECT_EQ(text, s.after) << s.why;
    }
    // Freeing needs no text parameters, so null is passed.
    EXPECT_EQ(ClipBoardAction(CLIP_FREE, nullptr, CLIP_TEXT), 1u);
    std::string text = "ab";
    EXPECT_EQ(Text(CLIP_PASTE, text, 0, 0, 16), 0u) << "freed: nothing to paste";
}

TEST_F(Clipboard, RastersAreCopiedOutOfTheirRectangle)
{
    T_RASTER source;
    InitRaster(&source);
    AllocRaster(&source, RM_ARGB_8888, 8, 8);
    for (uint32_t i = 0; i < 64; i++) {
        // Every pixel stores its own index, y * 8 + x, so a copied pixel tells where it came from.
        WriteRasterPixel(RM_ARGB_8888, source.data + 4 * i, 0xFF000000u | i);
    }
    // The rectangle is x 2, y 3, 4 wide and 2 high.
    T_CLIP_RASTER p = {&source, {2, 3, 4, 2}};
    EXPECT_EQ(ClipBoardAction(CLIP_CUT, &p, CLIP_RASTER), 0u) << "raster actions answer 0";
    const auto *clip = static_cast<const T_RASTER *>(FindClipType(CLIP_RASTER)->clip);
    ASSERT_NE(clip->data, nullptr);
    EXPECT_EQ(clip->width, 4);
    EXPECT_EQ(clip->height, 2);
    EXPECT_EQ(clip->mode, RM_ARGB_8888);
    EXPECT_EQ(ReadRasterPixel(RM_ARGB_8888, clip->data), 0xFF000000u | (3 * 8 + 2)) << "the rectangle's corner";
    // Pixel 7 is the last of the 4 x 2 clip and comes from x 5, y 4, index 37. Together with the
    // first pixel it proves that the rows are stepped by the source's width when reading and by
    // the clip's when writing.
    EXPECT_EQ(ReadRasterPixel(RM_ARGB_8888, clip->data + 4 * 7), 0xFF000000u | (4 * 8 + 5));
    EXPECT_EQ(ReadRasterPixel(RM_ARGB_8888, source.data + 4 * 26), 0xFF000000u | 26) << "a cut keeps the source";
    EXPECT_EQ(ClipBoardAction(CLIP_PASTE, &p, CLIP_RASTER), 0u);
    FreeRaster(&source);
}

// Keeps two counters in the type's own clip memory: the first for the initialising call, the
// second for the other actions. Adding 40 to the action makes its answer easy to tell from the 0
// and 1 of the built-in types.
uint32_t CountingAction(uint32_t action, void *clip, void *)
{
    auto *count = static_cast<uint32_t *>(clip);
    count[action == CLIP_INIT ? 0 : 1]++;
    return 40 + action;
}

TEST_F(Clipboard, TypesRegisterOnceAndUnknownNumbersAnswerZero)
{
    EXPECT_EQ(CountListEntries(&_IntBase.cliptypes), 2u);
    RegisterClipTypes();
    EXPECT_EQ(CountListEntries(&_IntBase.cliptypes), 2u) << "the built-in types exist already";
    EXPECT_STREQ(FindClipType(CLIP_RASTER)->node.name, "Raster");
    EXPECT_EQ(ClipBoardAction(CLIP_COPY, nullptr, 77), 0u) << "no type 77";

    // The size has to cover both counters. The count of exactly 1 below also depends on this
    // memory starting out as zero.
    T_CLIP_TYPE *mine = RegisterClipType("Curve", CountingAction, 77, 2 * sizeof(uint32_t));
    ASSERT_NE(mine, nullptr);
    const auto *count = static_cast<const uint32_t *>(mine->clip);
    EXPECT_EQ(count[0], 1u) << "initialised at registration";
    EXPECT_EQ(ClipBoardAction(CLIP_COPY, nullptr, 77), 42u) << "the type's own result";
    EXPECT_EQ(FindClipType(77), mine);
    EXPECT_EQ(FindClipType(5), nullptr);
}

}  // namespace
