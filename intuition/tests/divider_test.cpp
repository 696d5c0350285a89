// Dividers: sections pressed, reported and resized with synthetic input, reuse after
// emptying, and the width tables with counts shorter than the sections.
#include <vector>
#include "intuition/divider.h"
#include "menu_fixture.h"

namespace {

using namespace inttest;

// The fixture puts a divider header into a window whose top is at y = 50 and gives it three
// sections of 100, 80 and 120 pixels, so the edges lie at x = 100, 180 and 300. The tests then
// feed it clicks and moves and read back the sections, the picks and the callback count.
class Dividers : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be asked for here before a window is opened.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The counter is static because the callback is a lambda without captures, so it outlives
        // each test and must start again from 0.
        callbacks = 0;
        w = OpenWindow("Main", {0, 50, 400, 200}, 0);
        divider = NewDividerHandler(w, [](t_Window *) { callbacks++; });
        ASSERT_NE(divider, nullptr);
        for (const auto &[title, code, width] : {std::tuple{"Name", 0x9001u, 100}, {"Size", 0x9002u, 80},
                                                 {"Date", 0x9003u, 120}}) {
            T_DIVIDER_INIT init = {code, uint16_t(width)};
            sections.push_back(static_cast<T_DIVIDER_SECTION *>(CreateObject(divider, const_cast<char *>(title), &init)));
        }
        SetDividerVisible(divider, 1);
        // The header takes its room only when the user area is worked out again, hence after it is
        // made visible and before the frame.
        RecalcUserSize(w);
        RunFrame();
        picks.clear();
    }
    // The cast keeps the address, so it relies on the t_Handler part lying at the very start of
    // T_DIVIDER_HANDLER.
    T_DIVIDER_HANDLER *D() { return reinterpret_cast<T_DIVIDER_HANDLER *>(divider); }
    // Five pixels down is inside the header whatever the font, as its height is the font height
    // plus 6.
    int16_t HeaderY() { return int16_t(D()->y + 5); }

    static inline int callbacks = 0;
    t_Window *w = nullptr;
    t_Handler *divider = nullptr;
    std::vector<T_DIVIDER_SECTION *> sections;
};

TEST_F(Dividers, TheHeaderTakesTheTopOfTheUserArea)
{
    EXPECT_STREQ(divider->node.name, "divider");
    EXPECT_EQ(D()->x, 0);
    EXPECT_EQ(D()->y, 50);
    EXPECT_EQ(D()->h, MenuFontHeight() + 6);
    EXPECT_EQ(w->user.y, 50 + D()->h);
    SetDividerVisible(divider, 0);
    RecalcUserSize(w);
    EXPECT_EQ(w->user.y, 50) << "no space while hidden";
    Click(ACT_LMOUSE_DOWN, 50, HeaderY());
    // Checked between press and release, because a release clears the active section and would
    // hide a wrong press.
    EXPECT_EQ(D()->active, nullptr) << "no input while hidden";
    Click(ACT_LMOUSE_UP, 50, HeaderY());
}

TEST_F(Dividers, PressesResizeNearAnEdgeAndPressASectionElsewhere)
{
    // x = 97 is 3 pixels short of the first edge at 100 and grabs that edge, while x = 50 further
    // down is well inside the section.
    Click(ACT_LMOUSE_DOWN, 97, HeaderY());
    EXPECT_EQ(D()->active, sections[0]);
    EXPECT_EQ(sections[0]->flags & DIVF_PRESSED, 0u) << "a resize, not a press";
    Click(ACT_LMOUSE_UP, 97, HeaderY());
    EXPECT_TRUE(PicksOf(ACT_LMOUSE_UP).empty());
    Click(ACT_LMOUSE_DOWN, 50, HeaderY());
    EXPECT_NE(sections[0]->flags & DIVF_PRESSED, 0u);
    Click(ACT_LMOUSE_UP, 50, HeaderY());
    const std::vector<Pick> reported = PicksOf(ACT_LMOUSE_UP);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].item, 0x9001u);
    // The pick carries the code given in T_DIVIDER_INIT and the section itself as data.
    EXPECT_EQ(reported[0].data, sections[0]);
    EXPECT_EQ(D()->active, nullptr);
    picks.clear();
    Click(ACT_LMOUSE_DOWN, 50, HeaderY());
    MoveTo(50, 150);
    EXPECT_EQ(sections[0]->flags & DIVF_PRESSED, 0u) << "the press follows the pointer";
    Click(ACT_LMOUSE_UP, 50, 150);
    EXPECT_TRUE(PicksOf(ACT_LMOUSE_UP).empty()) << "a release outside the header reports nothing";
}

TEST_F(Dividers, ADragFarLeftStopsAtEightWithOneCallbackPerChange)
{
    // The grab is exactly on the edge, so the pointer's x is the width asked for: 90, 80 and so on
    // to 10 make nine changes, and 0 is held at 8 for the tenth.
    Click(ACT_LMOUSE_DOWN, 100, HeaderY());
    for (int16_t x = 90; x >= 0; x -= 10) {
        MoveTo(x, HeaderY());
    }
    MoveTo(0, HeaderY());
    Click(ACT_LMOUSE_UP, 0, HeaderY());
    EXPECT_EQ(sections[0]->width, 8);
    EXPECT_EQ(callbacks, 10) << "90 down to 10, then 8; the frames at 8 call nothing";
    EXPECT_EQ(w->track, nullptr);
}

TEST_F(Dividers, EmptiedSectionsAreReusedInOrder)
{
    EmptyDividerHandler(divider);
    EXPECT_EQ(GetDividerWidth(divider, 1), 80) << "the widths stay";
    const char *titles[] = {"A", "B", "C"};
    for (uint32_t i = 0; i < 3; i++) {
        T_DIVIDER_INIT init = {i, uint16_t(10 * (i + 1))};
        // The same pointers come back in list order, so emptying frees no section and the saved
        // pointers stay usable.
        EXPECT_EQ(CreateObject(divider, const_cast<char *>(titles[i]), &init), sections[i]);
        EXPECT_STREQ(sections[i]->node.name, titles[i]);
        EXPECT_EQ(sections[i]->itemcode, i);
    }
    EXPECT_EQ(CountListEntries(&D()->sections), 3u);
    T_DIVIDER_INIT init = {9, 30};
    EXPECT_NE(CreateObject(divider, const_cast<char *>("D"), &init), nullptr);
    EXPECT_EQ(CountListEntries(&D()->sections), 4u) << "no free one left: appended";
}

TEST_F(Dividers, WidthTablesShorterThanTheSectionsAreNeitherOverReadNorOverWritten)
{
    std::vector<uint16_t> in = {33, 44};
    SetDividerSizeFromTable(divider, in.data(), uint32_t(in.size()));
    // One callback for the whole table, not one per section.
    EXPECT_EQ(callbacks, 1);
    std::vector<uint16_t> out(2);
    WriteDividerPosToTable(divider, out.data(), uint32_t(out.size()));
    EXPECT_EQ(out, (std::vector<uint16_t>{33, 44}));
    EXPECT_EQ(GetDividerWidth(divider, 2), 120) << "the third is untouched";
    EXPECT_EQ(GetDividerWidth(divider, 99), 120) << "the last one past the end";
    // The 7s mark entries that must not be written: three sections fill three places and the last
    // two keep their 7.
    std::vector<uint16_t> all(5, 7);
    WriteDividerPosToTable(divider, all.data(), uint32_t(all.size()));
    EXPECT_EQ(all, (std::vector<uint16_t>{33, 44, 120, 7, 7}));
    t_Handler *none = NewDividerHandler(w, nullptr);
    // With no section at all there is no last one to fall back on, so the width is 0.
    EXPECT_EQ(GetDividerWidth(none, 0), 0);
}

}  // namespace
