// The drawing mode word: which fields a new word re-applies, and what each sends.
#include "device_fixture.h"

using namespace devicetest;
using gpu::CallKind;

namespace {

// Checks which device states are sent when the drawing mode word changes. The word is a set of bit
// fields, and SetDrawingMode compares the new word with the one in force and sends the states of
// the fields that differ. ExpectDelta puts one word in force, clears the log, sets the next and
// compares the log in order, where an expected entry reads as kind, index or stage, state and
// value. The word in force, the saved word and the cull orientation live outside the fixture. The
// last two groups of checks look at the vertex format and the names of a word and need no device.
constexpr CallKind RS = CallKind::RenderState;
constexpr CallKind TSS = CallKind::StageState;

class DrawModeTest : public DeviceTest {
protected:
    void SetUp() override
    {
        UseOne(SmallAdapter(640, 480));
        Open(0, 1);
    }
    // Sets `from` (without looking), then `to`, and compares what `to` sent.
    void ExpectDelta(uint32_t from, uint32_t to, const std::vector<Sent> &want, const char *why)
    {
        // The difference between the two words decides what is sent, so the starting word has to
        // be in force before the log is cleared.
        SetDrawingMode(from);
        Dev()->ClearLog();
        SetDrawingMode(to);
        ExpectLog(want, why);
        EXPECT_EQ(_LimnerBase.drawmode, to) << why;
    }
    void ExpectLog(const std::vector<Sent> &want, const char *why)
    {
        ExpectSent(want, why);
    }
};

TEST_F(DrawModeTest, OpeningLeavesWordZero)
{
    EXPECT_EQ(_LimnerBase.drawmode, 0u);
    Dev()->ClearLog();
    // Nothing is sent because the default word equals the one that opening left in force.
    SetDefaultDrawingMode();
    ExpectLog({}, "the word in force");
}

TEST_F(DrawModeTest, InitAppliesEveryFieldForWord8)
{
    Dev()->ClearLog();
    InitDrawingMode();
    ExpectLog({
        {RS, 0, 29, 0}, {TSS, 0, 1, 3}, {TSS, 0, 3, 3},     // colour only, from the constant colour
        {TSS, 2, 1, 1}, {TSS, 0, 1, 3}, {TSS, 1, 1, 1},     // no texture
        {RS, 0, 22, 1},                                     // no culling (chroma key sends nothing)
        {RS, 0, 28, 0},                                     // no fog
        {TSS, 0, 4, 3}, {TSS, 0, 6, 0},                     // vertex alpha
        {RS, 0, 19, 2}, {RS, 0, 20, 1},                     // opaque: one, zero
        {RS, 0, 14, 1}, {RS, 0, 27, 0},                     // depth writes, no blending
        {RS, 0, 25, 8}, {RS, 0, 15, 0},                     // no alpha test
    }, "all nine fields");
    // The initial word stays in force as 8, while an opened display stands at 0.
    EXPECT_EQ(_LimnerBase.drawmode, 8u);
}

TEST_F(DrawModeTest, OnlyChangedFieldsAreApplied)
{
    ExpectDelta(0x11, 0x11, {}, "the same word twice sends nothing");
    // 0xA400 is 0x400 + 0x2000 + 0x8000, one bit in each of the alpha, blend factor and
    // translucency fields, so three groups of states go out in that order.
    ExpectDelta(0, 0xA400,
                {{TSS, 0, 4, 3}, {TSS, 0, 6, 3},            // constant alpha
                 {RS, 0, 19, 5}, {RS, 0, 20, 6},            // alpha blend
                 {RS, 0, 14, 0}, {RS, 0, 27, 1}},           // translucent
                "ConstAlpha from IterRGB");
    ExpectDelta(0x11, 0x12, {{RS, 0, 29, 1}, {TSS, 0, 2, 2}, {TSS, 0, 3, 0}},
                "SpecTex from Tex: colour only, stage 0 set-up stays");
    ExpectDelta(0, 0x200, {{RS, 0, 28, 1}}, "Foged");
    ExpectDelta(0, 0x11000, {{TSS, 0, 5, 2}, {TSS, 0, 4, 4}, {TSS, 0, 6, 3}, {RS, 0, 25, 7}, {RS, 0, 15, 1}},
                "TestAlpha: texture times constant alpha, tested greater-or-equal");
    // Against 0xA400 the alpha field holds 0x800 and the blend field 0x4000, which changes the
    // alpha argument and the destination factor. The translucency bit 0x8000 sends the same pair
    // as before.
    ExpectDelta(0, 0xC800, {{TSS, 0, 4, 3}, {TSS, 0, 6, 0}, {RS, 0, 19, 5}, {RS, 0, 20, 2}, {RS, 0, 14, 0},
                            {RS, 0, 27, 1}}, "IterAlphaAdd: additive");
    ExpectDelta(0x41, 0x1041, {{TSS, 0, 5, 2}, {TSS, 0, 4, 4}, {TSS, 0, 6, 3}},
                "bit 12 alone re-applies the alpha combine only");
    ExpectDelta(0, 0x80, {}, "the chroma key sends nothing");
    // The flag is only noted in _LimnerBase, where the code that writes pixels can look it up.
    EXPECT_EQ(_LimnerBase.chromakey, 1u);
}

TEST_F(DrawModeTest, CullingFollowsTheOrientationWhenApplied)
{
    ExpectDelta(0, 0x100, {{RS, 0, 22, 2}}, "the initial orientation culls clockwise faces");
    SetCullOrientation(0);
    EXPECT_EQ(GetCullOrientation(), 0u);
    // 0x100 is already in force, so setting it again sends nothing, and 0x101 differs in the
    // colour field alone. The new orientation therefore waits.
    ExpectDelta(0x100, 0x101, {{RS, 0, 29, 0}, {TSS, 0, 1, 3}, {TSS, 0, 3, 0}},
                "the orientation alone does not re-apply a word with culling set");
    // Going through word 0 switches culling off first, so the culling field differs again and is
    // sent with the new orientation.
    ExpectDelta(0, 0x100, {{RS, 0, 22, 3}}, "the next application culls counter-clockwise faces");
    // The orientation is kept apart from the word, so it has to be put back by hand.
    SetCullOrientation(1);
}

TEST_F(DrawModeTest, SaveAndRestore)
{
    SetDrawingMode(0x11);
    SaveDrawingMode();
    SetDrawingMode(0xA400);
    SetDrawingMode(0x200);
    RestoreDrawingMode();
    EXPECT_EQ(_LimnerBase.drawmode, 0x11u);
    Dev()->ClearLog();
    // The saved word is still there after the first restore, so a second one sets 0x11 again and
    // finds no difference.
    RestoreDrawingMode();
    ExpectLog({}, "restoring an unchanged word");
}

TEST(DrawModeFormat, VertexFormats)
{
    struct Case { uint32_t mode, prelit, fvf; const char *why; };
    // The expected formats add up from 0x002 for position, 0x010 for the normal, 0x040 for diffuse
    // and 0x100 for each coordinate set, so the first is 0x002 + 0x010 + 0x040 + 0x200 = 0x252. A
    // prelit format leaves out the normal.
    const Case cases[] = {
        {0x31, 0, 0x252, "position, normal, diffuse, two sets"},
        {0xA400, 1, 0x042, "ConstAlpha prelit: position and diffuse"},
        {0xA800, 0, 0x052, "IterAlpha: no coordinates"},
        {0x11, 1, 0x142, "Tex"},
        {0x51, 0, 0x152, "BumpEnv: one set"},
        {0x1000, 0, 0x152, "texture alpha without a colour texture still takes one set"},
        {0x60, 0, 0x052, "an unknown combine without bit 12"},
        {0xB008, 1, 0x142, "the text mode"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetDrawingModeVertexFormat(c.mode, c.prelit), c.fvf) << c.why;
    }
}

TEST(DrawingModeNames, EveryNamedWordRoundTrips)
{
    uint32_t names = 0;
    for (const T_VAL2STRING *e = DrawingModeNames; e->text != nullptr; e++, names++) {
        // The trip starts from the code and not from the name, because two names share one code
        // and a lookup by code can give back only one of them.
        EXPECT_EQ(FindV2SByString(DrawingModeNames, FindV2SByCode(DrawingModeNames, e->code)), e->code) << e->text;
    }
    EXPECT_EQ(names, 25u) << "24 words, one of them under two names";
    EXPECT_STREQ(FindV2SByCode(DrawingModeNames, DM_TESTALPHA), "TestAlpha");
    EXPECT_EQ(FindV2SByString(DrawingModeNames, "TestAlphaAdd"), DM_TESTALPHA);
    EXPECT_EQ(FindV2SByString(DrawingModeNames, "IterTexAlphaAdd"), 0xD800u);
    EXPECT_EQ(FindV2SByString(DrawingModeNames, "BumpEnv"), 0x51u);
    EXPECT_STREQ(FindV2SByCode(DrawingModeNames, 0xB008), nullptr) << "the text's word has no name of its own";
}

}  // namespace
