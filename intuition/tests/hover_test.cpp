// Hover texts on the hand-driven clock: the wrap width and the place on the screen, the same
// text again, the duration, a held button, and a resting pointer offered again.
#include <gtest/gtest.h>
#include "menu_fixture.h"

namespace {

using namespace inttest;

// Creates hover texts through the current hover handler and reads back the place, size and state
// it keeps for them. Time passes on the manual clock: RunFrame adds one frame of about 16.7 ms,
// and the tests add the longer steps themselves before a frame acts on them. A listening handler
// on the display list gathers the hover messages in offers, so a test can count how often a
// resting pointer is reported.
constexpr int64_t kMs = 1000000;   // ns

class HoverTexts : public MenuTest {
protected:
    void SetUp() override
    {
        // The expected widths and places below are worked out for this screen size.
        StartMenus(gpu::Backend::Recording, 1024, 768);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(NewHandler(_IntBase.displaylist, Listen, nullptr, "Listener", 20000, sizeof(t_Handler), 0), nullptr);
        // The vector is static, as the handler callback has no fixture object to reach, and so
        // would carry messages over from an earlier test.
        offers.clear();
    }
    // The duration is in milliseconds. A null text hides the hover text on show.
    static void Show(const char *text, uint32_t duration, int16_t x, int16_t y)
    {
        T_HOVER_INIT init = {text, duration, x, y};
        CreateObject(CurrentHoverHandler(), nullptr, &init);
    }
    // A text of about the given width in the hover font.
    static std::string TextOf(uint16_t width)
    {
        std::string text;
        // Grows by whole words, so the result is at least as wide as asked and overshoots by less
        // than one word with its blank.
        while (GetFontStringWidth(_IntBase.prefs.HOVER_FONT, text.c_str()) < width) {
            text += "word ";
        }
        return text;
    }
    static inline std::vector<T_MOUSE_MSG> offers;

private:
    static uintptr_t Listen(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
    {
        if (command == ICMD_HOVER) {
            // Stored by value, because the tests look at the messages after the frame that
            // delivered them.
            offers.push_back(*reinterpret_cast<T_MOUSE_MSG *>(block));
        }
        return 0;
    }
};

TEST_F(HoverTexts, TheTextIsWrappedToFortyPercentAndKeptOnTheScreen)
{
    const uint16_t lineheight = GetFontHeight(_IntBase.prefs.HOVER_FONT);
    struct Case {
        uint16_t width;            // of the text, pixels
        int16_t x, y;
        int16_t wantx, wanty;
        uint16_t wantw;
        const char *why;
    };
    // A zero in wantw marks a text that fits on one line; its width is then the text's own plus 4.
    // For the second case 900 + 409 would pass the right edge, so x becomes 1024 - 409 = 615.
    const Case cases[] = {
        {1000, 10, 10, 10, 10, 409, "1000 pixels on a 1024 screen wrap to 409 (1024 x 40 / 100)"},
        {1000, 900, 10, 1024 - 409, 10, 409, "placed back by the width limit from the right"},
        {100, -30, -5, 0, 0, 0, "no negative place"},
        {100, 10, 760, 10, int16_t(768 - lineheight), 0, "and above the bottom by its height"},
    };
    for (const Case &c : cases) {
        const std::string text = TextOf(c.width);
        Show(text.c_str(), 1000, c.x, c.y);
        const T_HOVER_HANDLER *h = Hover();
        EXPECT_EQ(h->active, 1) << c.why;
        EXPECT_EQ(h->x, c.wantx) << c.why;
        EXPECT_EQ(h->y, c.wanty) << c.why;
        if (c.wantw != 0) {
            EXPECT_EQ(h->w, c.wantw) << c.why;
            EXPECT_GT(h->h, lineheight) << c.why << ": more than one line";
        } else {
            EXPECT_EQ(h->w, GetFontStringWidth(_IntBase.prefs.HOVER_FONT, text.c_str()) + 4) << c.why;
            EXPECT_EQ(h->h, lineheight) << c.why;
        }
        Show(nullptr, 0, 0, 0);
        EXPECT_EQ(Hover()->active, 0) << "a null text hides it";
    }
}

TEST_F(HoverTexts, TheSameTextAgainKeepsItsPlaceAndRestartsItsTime)
{
    Show("Help", 300, 100, 100);
    RunFrame();
    platform::AdvanceManualClock(200 * kMs);
    // Asks for another place on purpose: for an unchanged text the new position is ignored, while
    // its time starts over.
    Show("Help", 300, 500, 500);
    EXPECT_EQ(Hover()->x, 100);
    EXPECT_EQ(Hover()->y, 100);
    EXPECT_EQ(Hover()->settle, HOVER_SETTLE_FRAMES);
    // With the frames counted in, about 433 ms have passed since the first call but only 217 since
    // the second, so the 300 ms have not run out. The next step brings the second count to about
    // 433.
    platform::AdvanceManualClock(200 * kMs);
    RunFrame();
    EXPECT_EQ(Hover()->active, 1) << "400 ms after the first, 200 after the second";
    platform::AdvanceManualClock(200 * kMs);
    RunFrame();
    EXPECT_EQ(Hover()->active, 0) << "its duration after the second";

    Show("Other", 1000, 100, 100);
    Show("Another", 1000, 300, 200);
    EXPECT_EQ(Hover()->x, 300) << "a different text moves";
    EXPECT_STREQ(Hover()->text.text, "Another");
    platform::SetPointerPosition(310, 210);
    PostMouseEvent(ACT_LMOUSE_DOWN, 310, 210, 0);
    RunFrame();
    EXPECT_EQ(Hover()->active, 0) << "a held button hides it";
    // Releases the button so that it is not left held when the test ends.
    PostMouseEvent(ACT_LMOUSE_UP, 310, 210, 0);
    RunFrame();
}

TEST_F(HoverTexts, APointerComingToRestIsOfferedAgain)
{
    Show("Help", 5000, 100, 100);
    MoveTo(200, 200);
    // The repeated text starts the settling frames again, so the move just before it must not lead
    // to an offer.
    Show("Help", 5000, 100, 100);
    // Drops whatever the steps so far have collected, so that the counts below start from nothing.
    offers.clear();
    for (int i = 0; i < HOVER_SETTLE_FRAMES; i++) {
        RunFrame();
    }
    EXPECT_TRUE(offers.empty()) << "nothing while it settles, and the same text cleared the steady count";
    // A fresh move after settling starts the steady count, which has to run out in full before the
    // one offer comes.
    MoveTo(230, 200);
    for (int i = 0; i < HOVER_STEADY_FRAMES - 1; i++) {
        RunFrame();
    }
    EXPECT_TRUE(offers.empty()) << "not before the steady count has run out";
    RunFrame();
    ASSERT_EQ(offers.size(), 1u) << "at rest for the steady count";
    EXPECT_EQ(offers[0].x, 230);
    EXPECT_EQ(offers[0].y, 200);
    for (int i = 0; i < 10; i++) {
        RunFrame();
    }
    EXPECT_EQ(offers.size(), 1u) << "once per rest";
    // Beyond hiding the hover text, this also gives up its stored string.
    LooseAllContext();
    EXPECT_EQ(Hover()->active, 0);
    EXPECT_EQ(Hover()->text.text, nullptr);
}

}  // namespace
