// The colour gadgets: what a bar and a box set from the pointer, what they draw, drags and
// drops of swatches, keys, and a frame of all three on llvmpipe against a golden image.
#include <gtest/gtest.h>
#include <cmath>
#include "gadget/colour.h"
#include "limner/drawbuffer.h"
#include "colour_fixture.h"

namespace {

using gadgettest::Message;
using gadgettest::TypesTest;

// The item code MakeColour gives unless a test passes another. The drop test gives its second
// swatch 21, so a heard message shows which of the two it belongs to.
constexpr uint32_t kCode = 12;

// The gadgets edit rgb and hsi through pointers, so a test sets these members before an action and
// reads the result from them afterwards, without asking the gadget.
class ColourTest : public gadgettest::PointerTypesTest {
protected:
    // A colour gadget over the test's colour; the channel is the bar's or the box's fixed one.
    t_gadget *MakeColour(uint16_t type, uint16_t channel, int16_t x, int16_t y, uint16_t w, uint16_t h,
                         uint32_t flags = 0, uint32_t code = kCode, T_RGBA *rgb = nullptr, T_HSIA *hsi = nullptr)
    {
        // A null rgb or hsi stands for the fixture's own colour, each chosen separately. The
        // record is a local, but the gadget works on the colours it points at, so a test that
        // passes its own must keep them until EmptyAll().
        T_COLOUR_GADGET record = {rgb != nullptr ? rgb : &this->rgb, hsi != nullptr ? hsi : &this->hsi, channel, 0};
        T_GADGETOBJECTINIT init{};
        init.data = &record;
        init.flags = flags;
        init.item_code = code;
        return Make(type, "Colour", x, y, w, h, init);
    }
    // Draws the gadget; the shaded triangles it queued.
    size_t Triangles(t_gadget *g)
    {
        // The buffer counts three entries to a triangle, so a box of 6 x 6 cells adds 216 and
        // gives 72. The difference only holds while the triangles are still queued, which is why
        // this is called inside a frame's drawing and not after it.
        const uint32_t before = _DrawBuffers.polygons.used;
        Draw(g);
        return (_DrawBuffers.polygons.used - before) / 3;
    }
    // Keeps the order but drops the item codes, for tests that have a single gadget to listen to.
    std::vector<uint32_t> Heard()
    {
        std::vector<uint32_t> out;
        for (const Message &m : messages) {
            out.push_back(m.message);
        }
        return out;
    }

    // The press and the release of a drag may send messages of their own. Only the two that stand
    // for a drop are kept, with their codes, so that the rest does not upset the comparison.
    std::vector<Message> Drops()
    {
        std::vector<Message> out;
        for (const Message &m : messages) {
            if (m.message == ACT_LMOUSE_DROP || m.message == ACT_RECEIVE_OBJECT) {
                out.push_back(m);
            }
        }
        return out;
    }

    T_RGBA rgb = {10, 20, 30, 255};
    // Zero at first and so not the same colour as rgb; a test that needs both models to agree
    // calls RGBToHSI before it makes its gadget.
    T_HSIA hsi = {};
};

TEST_F(ColourTest, BarsAndBoxesSetTheirChannelsFromThePointerAndKeepBothModels)
{
    struct Case {
        uint16_t type, channel;
        uint32_t flags;
        int16_t px, py;            // from the gadget's corner; beyond it the pick is limited
        uint16_t checked[2];       // channels, the second 0xFFFF for none
        float want[2];
        const char *why;
    };
    // Marks an unused second channel. The loop tests for it before it indexes values, which has
    // six entries.
    constexpr uint16_t kNone = 0xFFFF;
    // The picked side is 100 pixels long in each case. A red bar gives 255 * (1 - px / 100): 255
    // at 0, 0 at 100, and 140 counts as 100. In the box with red fixed, 25 across gives green 255
    // * 0.25 = 63.75, and 75 down leaves blue a quarter of the height, 63.75 as well. Hue ends at
    // 359 on a bar, so its middle is 179.5, but at 360 in a box, where the middle is 180.
    const Case cases[] = {
        {GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_RED, 0, 0, 5, {COLOUR_CHANNEL_RED, kNone}, {255, 0},
         "a horizontal bar has its maximum at the left edge"},
        {GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_RED, 0, 100, 5, {COLOUR_CHANNEL_RED, kNone}, {0, 0},
         "and 0 at its right edge"},
        {GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_RED, 0, 140, 5, {COLOUR_CHANNEL_RED, kNone}, {0, 0},
         "beyond the right edge the pick is limited"},
        {GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_GREEN, GADGET_FLAGS_VERTICAL, 5, 0, {COLOUR_CHANNEL_GREEN, kNone},
         {255, 0}, "a vertical bar has its maximum at the top"},
        {GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_HUE, 0, 50, 5, {COLOUR_CHANNEL_HUE, kNone}, {179.5f, 0},
         "a hue bar's middle"},
        {GADGET_TYPE_COLOUR_BOX, COLOUR_CHANNEL_HUE, 0, 130, -30,
         {COLOUR_CHANNEL_SATURATION, COLOUR_CHANNEL_INTENSITY}, {255, 255},
         "a box with hue fixed, top right: saturation and intensity at their maximum"},
        {GADGET_TYPE_COLOUR_BOX, COLOUR_CHANNEL_RED, 0, 25, 75, {COLOUR_CHANNEL_GREEN, COLOUR_CHANNEL_BLUE},
         {63.75f, 63.75f}, "red fixed: green across, blue upward"},
        {GADGET_TYPE_COLOUR_BOX, COLOUR_CHANNEL_INTENSITY, 0, 50, 50, {COLOUR_CHANNEL_HUE, COLOUR_CHANNEL_SATURATION},
         {180, 127.5f}, "intensity fixed: a box sets hue up to 360"},
    };
    for (const Case &c : cases) {
        // A pick changes the colour, so each case starts again from the same one, raised to full
        // saturation. HSIToRGB comes last to carry that saturation into rgb; without it the two
        // models would disagree before the pick.
        rgb = {10, 20, 30, 255};
        RGBToHSI(&rgb, &hsi);
        hsi.s = 255;
        HSIToRGB(&hsi, &rgb);
        // A box is 100 x 100, a horizontal bar 100 x 10 and a vertical one 10 x 100, so that px
        // and py along the picked side read as percentages.
        const uint16_t h = c.type == GADGET_TYPE_COLOUR_BOX || (c.flags & GADGET_FLAGS_VERTICAL) != 0 ? 100 : 10;
        const uint16_t w = c.type == GADGET_TYPE_COLOUR_BAR && (c.flags & GADGET_FLAGS_VERTICAL) != 0 ? 10 : 100;
        t_gadget *g = MakeColour(c.type, c.channel, 20, 40, w, h, c.flags);
        ASSERT_NE(g, nullptr) << c.why;
        // The pick functions take no coordinates, they read the window's pointer, so it has to be
        // placed first. For the box's 130, -30 that is 150, 10: right of the gadget and above it.
        PointAt(int16_t(20 + c.px), int16_t(40 + c.py));
        if (c.type == GADGET_TYPE_COLOUR_BAR) {
            PickColourBar(window, g);
        } else {
            PickColourBox(window, g);
        }
        T_RGBA got = rgb;
        T_HSIA gothsi = hsi;
        // The channel constants serve as indices here, so the entries must stay in their order:
        // red, green, blue, hue, saturation, intensity.
        const float values[6] = {got.r, got.g, got.b, gothsi.h, gothsi.s, gothsi.i};
        for (int i = 0; i < 2; i++) {
            if (c.checked[i] != kNone) {
                EXPECT_NEAR(values[c.checked[i]], c.want[i], 0.01f) << c.why;
            }
        }
        // The other model follows the edited one.
        T_RGBA again{};
        HSIToRGB(&hsi, &again);
        T_HSIA back{};
        RGBToHSI(&rgb, &back);
        // The comparison runs from the edited model to the other one. A hue, saturation or
        // intensity channel rebuilds RGB from hsi, a red, green or blue bar rebuilds HSI from rgb.
        // The box with red fixed is judged by its two picked channels alone.
        if (c.channel >= COLOUR_CHANNEL_HUE || c.type == GADGET_TYPE_COLOUR_BOX) {
            if (c.channel >= COLOUR_CHANNEL_HUE) {
                EXPECT_NEAR(again.r, rgb.r, 0.01f) << c.why << ": RGB from the HSI";
                EXPECT_NEAR(again.b, rgb.b, 0.01f) << c.why;
            }
        } else {
            EXPECT_NEAR(back.i, hsi.i, 0.01f) << c.why << ": HSI from the RGB";
            EXPECT_NEAR(back.h, hsi.h, 0.01f) << c.why;
        }
        EmptyAll();
    }
}

TEST_F(ColourTest, ABoxIsAGridOfAtLeastFourCellsAPartWithItsMarker)
{
    struct Case { uint16_t width; size_t triangles; const char *why; };
    // Two triangles to a cell: 72, 32 and 32. The last two sizes give the same count because the
    // least number of cells holds for both.
    const Case cases[] = {
        {300, 2 * 6 * 6, "300 pixels: 6 x 6 cells"},
        {120, 2 * 4 * 4, "120 pixels: 4 x 4, the least"},
        {60, 2 * 4 * 4, "60 pixels: still 4 x 4"},
    };
    RGBToHSI(&rgb, &hsi);
    for (const Case &c : cases) {
        t_gadget *g = MakeColour(GADGET_TYPE_COLOUR_BOX, COLOUR_CHANNEL_HUE, 10, 10, c.width, c.width);
        ASSERT_NE(g->iconbank, nullptr) << "the marker comes from \"MousePointers\"";
        size_t triangles = 0;
        // The triangles are counted inside the callback, from the buffer; the marker is counted
        // afterwards, from what the recorder returns.
        const auto drawn = RunFrameDrawing([&] { triangles = Triangles(g); });
        EXPECT_EQ(triangles, c.triangles) << c.why;
        EXPECT_EQ(inttest::CountKind(drawn, inttest::Recorded::TexturedQuad), 1u) << c.why << ": the marker";
        EmptyAll();
    }
    // A bar: six segments of two triangles, the marker at its value from the left.
    rgb = {255, 0, 0, 255};
    t_gadget *bar = MakeColour(GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_GREEN, 10, 10, 122, 12);
    size_t triangles = 0;
    const auto drawn = RunFrameDrawing([&] { triangles = Triangles(bar); });
    // Six segments of two triangles make 12, whatever the bar's width.
    EXPECT_EQ(triangles, 12u);
    for (const inttest::Recorded &r : drawn) {
        // Only triangles that begin at the strip's left edge, one pixel inside the gadget, are
        // looked at. There green is at 255 while red 255 and blue 0 come from rgb, which gives FF,
        // FF, 00 behind the alpha.
        if (r.kind == inttest::Recorded::Triangle && r.x == bar->screen.x + 1) {
            EXPECT_EQ(r.colour, 0xFFFFFF00u) << "the strip starts with green at its maximum";
        }
        if (r.kind == inttest::Recorded::TexturedQuad) {
            // Less the hot spot, and the half pixel that pre-transformed vertices are shifted by.
            EXPECT_EQ(r.x, bar->screen.x + 122 - 7 - 1) << "green 0: the marker at the right end";
        }
    }
}

TEST_F(ColourTest, DraggedSwatchesDropOntoSwatchesAndWindows)
{
    struct Case { int16_t x, y; bool copied; std::vector<Message> heard; const char *why; };
    // The source covers 10 to 50 across and 10 to 40 down, the target 200 to 240 across at the
    // same height. So 215, 25 lies in the target, 300, 200 in neither, and 25, 25 in the source
    // itself.
    const Case cases[] = {
        {215, 25, true, {{21, ACT_LMOUSE_DROP}}, "onto another swatch: copied, its window hears the drop"},
        {300, 200, false, {{1, ACT_RECEIVE_OBJECT}}, "onto empty space: the window receives the colour"},
        {25, 25, false, {}, "over itself: nothing"},
    };
    for (const Case &c : cases) {
        // Differs from the source in all four components, so that a copy which leaves one out,
        // alpha included, is noticed.
        T_RGBA target = {1, 2, 3, 4};
        T_HSIA targethsi = {};
        rgb = {200, 100, 50, 128};
        // Only the source has the drag flag; the other swatch takes the drop without it.
        t_gadget *source = MakeColour(GADGET_TYPE_COLOUR_FLAT, 0, 10, 10, 40, 30, GADGET_FLAGS_REPORT_DRAG);
        MakeColour(GADGET_TYPE_COLOUR_FLAT, 0, 200, 10, 40, 30, 0, 21, &target, &targethsi);
        // The drag begins in the held frame, not with the press. The pointer is moved before
        // Hold() so that this frame already sees it at the place of the drop.
        Mouse(ACT_LMOUSE_DOWN, 25, 25);
        ScreenPointer(c.x, c.y);
        Hold();
        EXPECT_EQ(PointerDisplay()->extra != nullptr, true) << c.why << ": the swatch follows the pointer";
        const auto dragged = RunFrameDrawing([&] { DrawDraggedColour(source); });
        ASSERT_FALSE(dragged.empty());
        // 200, 100, 50 are C8, 64, 32 in hexadecimal. The colour's own alpha of 128 is replaced by
        // FF.
        EXPECT_EQ(dragged[0].colour, 0xFFC86432u) << c.why << ": drawn opaque";
        EXPECT_EQ(dragged[0].x, window->mousex - 19) << c.why << ": centred on the pointer";
        messages.clear();
        Mouse(ACT_LMOUSE_UP, c.x, c.y);
        EXPECT_EQ(Drops(), c.heard) << c.why;
        // Compared with the flag in both directions: where nothing is to be copied, the target
        // must not have become the source's colour.
        EXPECT_EQ(target.r == 200 && target.g == 100 && target.b == 50 && target.a == 128, c.copied) << c.why;
        if (c.copied) {
            // Intensity is the largest of the components, here red with 200. The target's HSI
            // started at zero, so the value can only come from the drop.
            EXPECT_NEAR(targethsi.i, 200, 0.01f) << c.why << ": its HSI follows";
        }
        EXPECT_EQ(PointerDisplay()->extra, nullptr) << c.why << ": the drawing ends with the drag";
        EXPECT_EQ(window->track, nullptr) << c.why;
        // A click released before its first frame is no drag, whatever the last one was.
        messages.clear();
        Mouse(ACT_LMOUSE_DOWN, 25, 25);
        Mouse(ACT_LMOUSE_UP, c.x, c.y);
        EXPECT_EQ(Drops(), std::vector<Message>{}) << c.why << ": then a click drops nothing";
        EmptyAll();
    }
}

TEST_F(ColourTest, DragReportsKeysAndRemovalMidDrag)
{
    struct Case { uint32_t flags; uint16_t type; std::vector<uint32_t> heard; const char *why; };
    // Three messages are the press and one for each of the two held frames.
    const Case cases[] = {
        {0, GADGET_TYPE_COLOUR_BAR, {ACT_LMOUSE_DOWN}, "without the drag flag a dragged bar sends nothing"},
        {GADGET_FLAGS_REPORT_DRAG, GADGET_TYPE_COLOUR_BAR, {ACT_LMOUSE_DOWN, ACT_LMOUSE_DOWN, ACT_LMOUSE_DOWN},
         "with it, 0x20 every frame"},
        {GADGET_FLAGS_REPORT_DRAG, GADGET_TYPE_COLOUR_FLAT, {ACT_LMOUSE_DOWN}, "a swatch drags without reports"},
    };
    for (const Case &c : cases) {
        rgb = {0, 0, 0, 255};
        RGBToHSI(&rgb, &hsi);
        MakeColour(c.type, COLOUR_CHANNEL_RED, 10, 10, 100, 10, c.flags);
        // Placed before the press because the pick reads the pointer.
        PointAt(50, 15);
        Mouse(ACT_LMOUSE_DOWN, 50, 15);
        PointAt(10, 15);
        Hold();
        Hold();
        EXPECT_EQ(Heard(), c.heard) << c.why;
        // The press at 50 is 40 of 100 pixels into the bar: 255 * 0.6 = 153. The pointer then goes
        // to the left edge, worth 255, which is taken only if held frames pick too.
        if (c.type == GADGET_TYPE_COLOUR_BAR) {
            EXPECT_EQ(rgb.r, c.flags != 0 ? 255.0f : 153.0f) << c.why << ": picked while dragged only with the flag";
        }
        messages.clear();
        // No release has been sent, so the gadget is removed while the button is still down.
        EmptyAll();
        EXPECT_EQ(PointerDisplay()->extra, nullptr) << c.why << ": a removed swatch takes its drawing along";
        EXPECT_EQ(window->track, nullptr) << c.why << ": and its tracking";
    }
    // Space does the whole click on its press; Enter reports too. Neither picks.
    rgb = {40, 0, 0, 255};
    t_gadget *g = MakeColour(GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_RED, 10, 10, 100, 10);
    // The pointer rests on the left edge, where a pick would give 255, so a red still at 40 proves
    // that the keys did not pick.
    PointAt(10, 15);
    SetCurrentGadget(window, g);
    messages.clear();
    Key(' ', QUAL_PRESSED);
    Key(KEYCODE_ENTER, QUAL_PRESSED);
    EXPECT_EQ(Heard(), (std::vector<uint32_t>{ACT_LMOUSE_UP, ACT_LMOUSE_UP}));
    EXPECT_EQ(window->track, nullptr) << "no tracking is left waiting for a release";
    EXPECT_EQ(g->flags & GADGET_FLAGS_CURRENT, 0u);
    EXPECT_EQ(rgb.r, 40.0f) << "keys do not take the pointer's colour";
}

}  // namespace

namespace {

// A colour box, two bars and two swatches on the GPU.
class ColourFrame : public gadgettest::GadgetFrameTest {
protected:
    void SetUp() override
    {
        StartFrame("Colours", 240, 180);
        // A skip or a fatal failure inside StartFrame returns from that function only, so it has
        // to be asked for here before the bank is opened.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The markers come from the loaded pointer bank, as the screen's pointer display loads it.
        pointers = OpenBank(MOUSE_POINTER_BANK);
        ASSERT_NE(pointers, nullptr);
    }
    void TearDown() override
    {
        // The frame is closed before the bank is removed, because the gadgets in it draw their
        // markers from the bank. The pointer is null if SetUp stopped early, and TearDown runs
        // even then.
        CloseFrame();
        if (pointers != nullptr) {
            RemoveResource(&pointers->resource);
        }
        WindowTest::TearDown();
    }
    void Add(uint16_t type, uint16_t channel, int16_t x, int16_t y, uint16_t w, uint16_t h, T_RGBA *rgb, T_HSIA *hsi,
             uint32_t flags = 0)
    {
        T_COLOUR_GADGET record = {rgb, hsi, channel, 0};
        T_GADGETOBJECTINIT init{};
        init.type = type;
        init.x = x, init.y = y, init.base_width = w, init.base_height = h;
        init.flags = flags;
        init.data = &record;
        ASSERT_NE(Make("Colour", init), nullptr);
    }
    T_TEXTURE_BANK *pointers = nullptr;
};

TEST_F(ColourFrame, ABoxWithItsBarAndSwatchesMatchesTheGoldenImage)
{
    T_RGBA rgb = {};
    // The box, both bars and the first swatch share this one colour, so their markers and shades
    // belong together in the image. RGB is derived from it; the second swatch goes the other way,
    // from RGB to HSI.
    T_HSIA hsi = {200.0f, 180.0f, 220.0f, 255.0f};
    HSIToRGB(&hsi, &rgb);
    T_RGBA other = {240, 200, 40, 255};
    T_HSIA otherhsi = {};
    RGBToHSI(&other, &otherhsi);
    Add(GADGET_TYPE_COLOUR_BOX, COLOUR_CHANNEL_HUE, 10, 10, 150, 150, &rgb, &hsi);
    Add(GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_INTENSITY, 170, 10, 16, 150, &rgb, &hsi, GADGET_FLAGS_VERTICAL);
    Add(GADGET_TYPE_COLOUR_BAR, COLOUR_CHANNEL_HUE, 10, 166, 150, 10, &rgb, &hsi);
    Add(GADGET_TYPE_COLOUR_FLAT, 0, 196, 10, 34, 30, &rgb, &hsi);
    Add(GADGET_TYPE_COLOUR_FLAT, 0, 196, 50, 34, 30, &other, &otherhsi);
    ReconstructAllWindows(manager);
    // The callback draws nothing: the frame draws the window with its gadgets, which
    // ReconstructAllWindows has laid out just before.
    RunFrameDrawing([] {}, {0, 0, 240, 180});
    inttest::ExpectGolden("colour_golden.tga", Captured(), 240, 180);
}

}  // namespace
