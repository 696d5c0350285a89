// The drawing helpers on the recorder, and one frame of every helper on llvmpipe.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "gadget/drawhelpers.h"
#include "intuition/tests/harness.h"

namespace {

using inttest::Recorded;

// A colour is kept if its intensity, the largest component, is at least 128 away from the
// background's. Otherwise all its bits are inverted, so an alpha of FF becomes 00.
TEST(Contrast, KeepsTextReadable)
{
    struct Case { uint32_t colour, background, expected; const char *why; };
    // White against F0 is 255 - 240 = 15 apart, so it is inverted. The last two cases stand on
    // either side of the limit: 80 hexadecimal is 128, 7F is 127.
    const Case cases[] = {
        {0xFFFFFFFFu, 0xFFF0F0F0u, 0x00000000u, "white on light grey: its inverse, all 32 bits"},
        {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, "white on black: unchanged"},
        {0xFF800000u, 0xFF000000u, 0xFF800000u, "intensities 128 apart: unchanged"},
        {0xFF7F0000u, 0xFF000000u, 0x0080FFFFu, "127 apart: inverted"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ContrastColourI(c.colour, c.background), c.expected) << c.why;
    }
    // This one takes no background and inverts in any case: FF becomes 00, 10 becomes EF, 20
    // becomes DF and 30 becomes CF.
    EXPECT_EQ(ContrastColourH(0xFF102030u), 0x00EFDFCFu);
}

class DrawHelpers : public inttest::SystemTest {
protected:
    void SetUp() override
    {
        Start(gpu::Backend::Recording);
        SetFontMode(0);   // texts queued, so that the recorder sees them
    }
    void TearDown() override
    {
        // Put back before the system is taken down, so that the mode does not stay changed for
        // other tests.
        SetFontMode(1);
        SystemTest::TearDown();
    }

    // Keeps the order of drawing; the tests below rely on it when they pick a line or a text by
    // its index.
    static std::vector<Recorded> Only(const std::vector<Recorded> &all, Recorded::Kind kind)
    {
        std::vector<Recorded> out;
        for (const Recorded &r : all) {
            if (r.kind == kind) {
                out.push_back(r);
            }
        }
        return out;
    }
    // The texts printed by the drawing, at the font the gadgets use.
    static std::vector<std::string> Printed(std::function<void()> drawing)
    {
        std::vector<std::string> texts;
        // The font and the position are set inside the frame, directly before the drawing, so the
        // helper starts from known values.
        for (const Recorded &r : RunFrameDrawing([&] {
                 _FontBase.active = _IntBase.prefs.GADGET_FONT;
                 SetConsoleXY(10, 10);
                 drawing();
             })) {
            if (r.kind == Recorded::Text) {
                texts.push_back(r.text);
            }
        }
        return texts;
    }
};

TEST_F(DrawHelpers, ArrowsAreFourToSixteenPixels)
{
    struct Case { int16_t size; int16_t arrow; const char *why; };
    // The arrow is the size less 6, held between 4 and 16: 40 gives 34 and is cut to 16, 8 gives 2
    // and is raised to 4.
    const Case cases[] = {
        {10, 4, "10 - 6"},
        {40, 16, "limited to 16"},
        {8, 4, "at least 4"},
        {15, 9, "15 - 6, drawn s / 2 to either side of the centre"},
    };
    for (const Case &c : cases) {
        const auto queued = RunFrameDrawing([&] { DrawDownArrow(100, 100, c.size, c.size, 0); });
        const auto triangles = Only(queued, Recorded::Triangle);
        ASSERT_EQ(triangles.size(), 1u) << c.why;
        // Half the size goes to either side in whole numbers, so an odd 9 becomes 4 + 4 = 8
        // pixels.
        EXPECT_EQ(triangles[0].w, c.arrow / 2 * 2) << c.why;
        EXPECT_EQ(triangles[0].h, c.arrow / 2 * 2) << c.why;
        EXPECT_EQ(triangles[0].colour, _IntBase.prefs.colours.SYSTEM_TEXT);
    }
    EXPECT_TRUE(RunFrameDrawing([] { DrawUpArrow(0, 0, 0, 10, 0); }).empty()) << "nothing without a width";
    // The same arrow pressed and raised, so that only the shift between them is compared and not
    // the absolute place.
    const auto pressed = Only(RunFrameDrawing([] { DrawDownArrow(100, 100, 10, 10, 1); }), Recorded::Triangle);
    const auto raised = Only(RunFrameDrawing([] { DrawDownArrow(100, 100, 10, 10, 0); }), Recorded::Triangle);
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].x, raised[0].x + 1) << "pressed: one pixel right";
    EXPECT_EQ(pressed[0].y, raised[0].y + 1) << "and down";
}

TEST_F(DrawHelpers, MinusAndPlusLinesFollowTheirWidths)
{
    struct Case { uint16_t w; int16_t x0, len; const char *why; };
    // At width 9 the middle is 4, and 4 - 2 puts the start at 2 again. Below 4 pixels w - 4 would
    // be negative, so a fixed start and length take over.
    const Case cases[] = {
        {5, 2, 1, "width 5: from x + 2, length w - 4"},
        {9, 2, 5, "width 9: from the middle - 2, length 5"},
        {3, 1, 2, "narrower than 4: from x + 1, length 2"},
    };
    for (const Case &c : cases) {
        const auto lines = Only(RunFrameDrawing([&] { DrawMinus(50, 50, c.w, 9, 0xFF000000u, 0); }), Recorded::Line);
        ASSERT_EQ(lines.size(), 1u) << c.why;
        EXPECT_EQ(lines[0].x, 50 + c.x0) << c.why;
        EXPECT_EQ(lines[0].w, c.len) << c.why;
        // The middle of 9 pixels in whole numbers: 50 + 9 / 2 = 54.
        EXPECT_EQ(lines[0].y, 54) << c.why;
    }
    EXPECT_TRUE(RunFrameDrawing([] { DrawPlus(0, 0, 9, 0, 0xFF000000u, 1); }).empty()) << "nothing at height 0";
    // The tree draws its signs at alpha 254 too, so that they come after the box.
    const auto boxed = RunFrameDrawing([] { DrawPlus(50, 50, 9, 9, 0xFE000000u, 1); });
    const auto rects = Only(boxed, Recorded::Rectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].colour >> 24, 254u) << "the box goes through the translucent buffer";
    const auto lines = Only(boxed, Recorded::Line);
    // Four lines of the outline, then the two of the sign, so the sign's are at index 4 and 5.
    ASSERT_EQ(lines.size(), 6u);
    // Clearing the lowest alpha bit turns FF into FE, which is 254.
    EXPECT_EQ(lines[0].colour, _IntBase.prefs.colours.EDGE_LO & ~0x01000000u) << "the outline at alpha 254 first";
    EXPECT_EQ(lines[4].colour, 0xFE000000u) << "then the sign";
    // v is 2, so the upright line runs from 52 to 57, a length of 5, at the middle x = 54. The
    // second field is 0 on both sides because y is not compared.
    EXPECT_EQ((inttest::R{lines[4].x, 0, lines[4].w, lines[4].h}), (inttest::R{54, 0, 0, 5})) << "v = (9 - 4) / 2: from the middle - v to the middle + v + 1";
    EXPECT_EQ((inttest::R{lines[5].x, 0, lines[5].w, lines[5].h}), (inttest::R{52, 0, 5, 0})) << "a = the smaller of 2 and v";
}

TEST_F(DrawHelpers, CutTextsEndInDotsAndLeaveTheCallersTextAlone)
{
    // The font must be active before the table below is built, as its widths are measured with it.
    _FontBase.active = _IntBase.prefs.GADGET_FONT;
    ASSERT_NE(_FontBase.active, nullptr);
    // Adds up the widths character by character. The decoder returns the start of the next
    // character, so a two-byte one counts once.
    const auto advances = [](const char *text) {
        uint32_t sum = 0;
        for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p != 0;) {
            uint16_t code = 0;
            p = DecodeUTF8Char(p, &code);
            sum += GetCharWidth(code);
        }
        return sum;
    };
    const uint32_t dots = GetStringWidth("...");
    struct Case { const char *text; uint32_t width; const char *printed; const char *why; };
    // The widths are built from the font's own measures and lie exactly on a limit or one pixel
    // beside it. One pixel less than the dots and the two-byte character need drops both its
    // bytes, never one of them.
    const Case cases[] = {
        {"Short", GetStringWidth("Short"), "Short", "fits exactly: unchanged"},
        {"Longer text", dots + advances("Long"), "Long...", "the longest prefix with the dots"},
        {"Longer text", dots + advances("Long") + 1, "Long...", "a pixel more is not a character more"},
        {"Ab\xC3\xA9xyz", dots + advances("Ab\xC3\xA9") - 1, "Ab...", "cut at a two-byte character: before it whole"},
        {"Ab\xC3\xA9xyz", dots + advances("Ab\xC3\xA9"), "Ab\xC3\xA9...", "after it whole"},
        {"Abc", dots - 1, "...", "not even the first character"},
    };
    for (const Case &c : cases) {
        // A buffer that can be written to, so that a helper which cuts the text in place would be
        // noticed. A case's text must fit into 32 bytes with its terminator.
        char text[32];
        std::strcpy(text, c.text);
        // Takes all 32 bytes and not just the text, so that a write behind the terminator shows as
        // well.
        const std::string before(text, sizeof(text));
        const auto printed = Printed([&] { DisplayDDText(text, uint16_t(c.width)); });
        // A single entry: the prefix and its dots are printed as one text, not as two.
        EXPECT_EQ(printed, (std::vector<std::string>{c.printed})) << c.why;
        EXPECT_EQ(std::string(text, sizeof(text)), before) << c.why << ": the caller's text byte for byte";
    }
}

TEST_F(DrawHelpers, DisabledTextIsEngravedAndLeavesTheDisabledColour)
{
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const auto queued = RunFrameDrawing([] {
        _FontBase.active = _IntBase.prefs.GADGET_FONT;
        SetConsoleXY(20, 30);
        SetConsoleColour(0xFF123456u);
        DisplayTextDisabled("Off", 1);
    });
    const auto texts = Only(queued, Recorded::Text);
    // The light copy comes first, one pixel right and down, so that the darker text drawn after it
    // lies on top.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ((inttest::R{texts[0].x, texts[0].y, 0, 0}), (inttest::R{21, 31, 0, 0})) << "the light copy";
    EXPECT_EQ(texts[0].colour, c.MENU_TEXTHI);
    EXPECT_EQ((inttest::R{texts[1].x, texts[1].y, 0, 0}), (inttest::R{20, 30, 0, 0}));
    EXPECT_EQ(texts[1].colour, c.MENU_TEXTDISABLED);
    EXPECT_EQ(_FontBase.colour, c.MENU_TEXTDISABLED) << "callers rely on the colour it leaves";
    // With the flag at 0 the text is printed once, in the caller's colour. The null text adds
    // nothing, which is why exactly one is expected.
    const auto enabled = Only(RunFrameDrawing([] {
                                  _FontBase.active = _IntBase.prefs.GADGET_FONT;
                                  // Set again, because the disabled text above left its own colour
                                  // behind.
                                  SetConsoleColour(0xFF123456u);
                                  DisplayDDTextDisabled("On", 0, 200);
                                  DisplayTextDisabled(nullptr, 1);
                              }),
                              Recorded::Text);
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled[0].colour, 0xFF123456u);
}

// ---- one frame on llvmpipe ------------------------------------------------------------------------

class DrawHelpersFrame : public inttest::SystemTest {
protected:
    // The font mode is left alone here: the texts have to be in the picture, not on a recorder's
    // list.
    void SetUp() override { Start(gpu::Backend::Gl); }
};

TEST_F(DrawHelpersFrame, EveryHelperMatchesTheGoldenImage)
{
    RunFrameDrawing(
        [] {
            const T_WINCOLOURS &c = _IntBase.prefs.colours;
            // Covers more than the 240 x 160 pixels that are captured, so the image has no edge of
            // it.
            DrawRectangle(0, 0, 320, 240, c.WORK_AREA);
            DrawWorkLine(10, 10, 150, 10, c.EDGE_HI, c.EDGE_LO);
            DrawWorkLineV(160, 10, 160, 60, c.EDGE_HI, c.EDGE_LO);
            DrawFillBox(10, 20, 60, 30, c.SYSTEM_AREA);
            DrawPlayTriangle(80, 20, 16, 0xFF2060C0u);
            DrawTick(100, 20, 12, 12, 0xFF008000u);
            // Alpha FE on both signs, as the tree draws them, so that they come after their boxes
            // and are not hidden by them.
            DrawPlus(120, 20, 11, 11, 0xFE000000u, 1);
            DrawMinus(140, 20, 11, 11, 0xFE000000u, 1);
            // One arrow for each direction; the second is pressed, and the last has a box that is
            // not square.
            DrawDownArrow(10, 60, 16, 16, 0);
            DrawUpArrow(30, 60, 16, 16, 1);
            DrawLeftArrow(50, 60, 16, 16, 0);
            DrawRightArrow(70, 60, 40, 24, 0);
            DrawIconResize(_IntBase.prefs.iconbank, 11, 120, 60, 32);
            DrawIconResizeWH(_IntBase.prefs.iconbank, 11, 160, 60, 48, 24);
            _FontBase.active = _IntBase.prefs.GADGET_FONT;
            SetConsoleColour(c.WORK_TEXT);
            SetConsoleXY(10, 100);
            DisplayTextDisabled("Disabled text", 1);
            // DisplayTextDisabled leaves the disabled colour set, so the enabled text below needs
            // its own again.
            SetConsoleColour(c.WORK_TEXT);
            SetConsoleXY(10, 120);
            DisplayDDText("A text too long for its box", 90);
            SetConsoleXY(10, 140);
            DisplayDDTextDisabled("Cut and disabled text", 1, 100);
        },
        {0, 0, 240, 160});
    inttest::ExpectGolden("drawhelpers_golden.tga", Captured(), 240, 160);
}

}  // namespace
