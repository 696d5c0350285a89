// The tab gadget: a press on a tab shows its page, and the page's gadgets report to the
// page's message function with the window's own back afterwards.
#include <gtest/gtest.h>
#include "gadget/tab.h"
#include "simple_fixture.h"

namespace {

using gadgettest::Message;
using gadgettest::TypesTest;

constexpr uint32_t kButton = 0x9100;

// PageHears is a plain function and cannot reach the fixture, so its messages are kept here. SetUp
// clears them, since they would otherwise last into the next test.
std::vector<Message> paged;

uint32_t PageHears(t_Window *, uint32_t item, uint32_t message, void *)
{
    paged.push_back({item, message});
    return 0;
}

class TabTest : public TypesTest {
protected:
    void SetUp() override
    {
        TypesTest::SetUp();
        // A return from the base class's SetUp does not end this one, so a skip or failure there
        // has to be tested before its objects are used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        paged.clear();
        T_GADGETOBJECTINIT init{};
        tab = reinterpret_cast<T_TAB *>(Make(GADGET_TYPE_TAB, "Tabs", 10, 10, 300, 150, init));
        ASSERT_NE(tab, nullptr);
        gadget = Last();
        first = AddTabPage(tab, "First", PageHears);
        second = AddTabPage(tab, "Second", PageHears);
        ASSERT_NE(second, nullptr);
        // Makes the second page's list the one CreateObject adds to, so the button lands on that
        // page. The handler's own list must be back before the window is rebuilt.
        SaveSetGadgetList(handler, &second->gadgets);
        init.item_code = kButton;
        init.type = GADGET_TYPE_BUTTON;
        init.x = 10, init.y = 10, init.base_width = 60, init.base_height = 16;
        button = static_cast<t_gadget *>(CreateObject(&handler->handler, const_cast<char *>("On page"), &init));
        RestoreGadgetList(handler);
        ASSERT_NE(button, nullptr);
        Rebuild();
        Draw(gadget);   // places the tabs
    }
    // A click at a screen point.
    void Click(int16_t x, int16_t y)
    {
        // Mouse wants positions relative to the user area, so the window's origin is taken off.
        Mouse(ACT_LMOUSE_DOWN, int16_t(x - window->user.x), int16_t(y - window->user.y));
        Mouse(ACT_LMOUSE_UP, int16_t(x - window->user.x), int16_t(y - window->user.y));
    }
    T_TAB *tab = nullptr;
    t_gadget *gadget = nullptr, *button = nullptr;
    T_TAB_PAGE *first = nullptr, *second = nullptr;
};

TEST_F(TabTest, APressOnATabShowsItsPageAndItsGadgetsReportToThePage)
{
    EXPECT_EQ(ShownTabPage(tab), first) << "the first page until one is chosen";
    EXPECT_EQ(second->tabx, first->tabx + first->tabwidth - TAB_OVERLAP) << "tabs overlap by 8 pixels";
    // 20 pixels from the right end of the second tab, well clear of the 8 it shares with the
    // first.
    Mouse(ACT_LMOUSE_DOWN, int16_t(second->tabx + second->tabwidth - 20 - window->user.x),
          int16_t(second->taby + 2 - window->user.y));
    EXPECT_EQ(tab->currentpage, second) << "a press switches the page";
    // The 10 is the button's own y from SetUp, now counted from below the tab row.
    EXPECT_EQ(button->screen.y, gadget->screen.y + 4 + second->tabheight + 10) << "the page is laid out below the tabs";
    Click(int16_t(button->screen.x + 5), int16_t(button->screen.y + 5));
    EXPECT_EQ(paged, (std::vector<Message>{{kButton, ACT_LMOUSE_UP}})) << "the page's function heard its button";
    EXPECT_TRUE(messages.empty()) << "the window's did not";
    // Sends a message directly to see which function the window holds now: it has to arrive in
    // messages and not in paged.
    SendWindowMessage(window, 1, 2, nullptr);
    EXPECT_EQ(messages, (std::vector<Message>{{1, 2}})) << "the window's own function is back";
    EXPECT_EQ(handler->currentgadget, gadget) << "the tab is the handler's current gadget again";
    EXPECT_EQ(handler->current, &handler->gadgets) << "and its list the current list";
    EXPECT_EQ(tab->currentchild, button);
}

TEST_F(TabTest, RemovingTheTabFreesItsPagesAndTheirGadgets)
{
    // Read before the removal, so that the tab, its two pages and the button all count towards the
    // growth.
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    RemoveObject(&handler->handler, gadget);
    if (before != 0) {   // 0: exec memory is off and the C heap keeps no count
        EXPECT_GT(AvailableMem(MEMTYPE_MAIN), before);
    }
    EXPECT_TRUE(Listed().empty());
}

}  // namespace
