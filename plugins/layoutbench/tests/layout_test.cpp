// The layout commands and the page's messages, driven as a user drives them: gadgets drawn
// with the tool bar and a band, clicked and double-clicked by posted mouse messages, the
// page's keys, the menus' commands sent as their picks send them; a colour dropped on the
// page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/drop.h"
#include "limner/font.h"
#include "plugins/layoutbench/tests/layoutbench_fixture.h"

namespace {

using lbtest::PageTest;

// Both senders run a frame before they return, so a test can check the outcome on the line after
// the call.
class Layout : public PageTest {
protected:
    // A command of the main window on the active page.
    void Command(uint32_t item) const
    {
        // The message goes to the main window and carries only the item, with no menu, so the page
        // it is meant for is named here first.
        lb->activepage = page;
        SendWindowMessage(main, item, APP_MENU_MESSAGE, nullptr);
        Frames(1);
    }
    // A pick of the page's or the gadget's context menu: the item rides along.
    void Pick(uint32_t item) const
    {
        // Only the shared gadget menu is searched. An item of the page's own menu has to be looked
        // up in the document's contextmenu, as the resize test does.
        t_Menu *m = FindMenuByItemCode(&lb->gadgetmenu, item);
        ASSERT_NE(m, nullptr);
        SendWindowMessage(page, item, APP_MENU_MESSAGE, m);
        Frames(1);
    }
    void Click(const t_gadget *g, uint16_t qualifier = 0)
    {
        Post(ACT_LMOUSE_DOWN, CX(g), CY(g), qualifier);
        Post(ACT_LMOUSE_UP, CX(g), CY(g), qualifier);
    }
    std::vector<t_gadget *> All() const
    {
        std::vector<t_gadget *> out;
        for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
            out.push_back(g);
        }
        return out;
    }
};

TEST_F(Layout, DeleteWithNothingMarkedTakesTheGadgetLastOperatedAndItsProperties)
{
    t_gadget *a = Draw(12, 10, 10, 80, 24);
    t_gadget *b = Draw(12, 10, 60, 80, 24);
    ASSERT_NE(b, nullptr);
    // b was drawn last, so this click is what makes a the gadget last operated. Without it the
    // delete below could take b.
    Click(a);
    Post(ACT_LMOUSE_DBL, CX(a), CY(a));
    t_Window *properties = FindGadgetWindow(page, a);
    ASSERT_NE(properties, nullptr) << "the double click opened its properties";
    // The marks go, but a stays the gadget last operated: that is the state in which the delete
    // key has to find its target.
    Command(LB_CMD_SELECT_NONE);
    ASSERT_EQ(CountMarkedGadgets(a), 0u);
    // The page active again, as a click on its title bar makes it.
    ISetActiveWindow(page);
    Frames(1);
    Key(PAGE_KEY_DELETE);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(FirstPageGadget(page), b);
    // Alive looks for the address in the window tree and does not read the window itself, so the
    // pointer may be asked about after the window has gone.
    EXPECT_FALSE(lbtest::Alive(properties)) << "its properties closed with it";
    EXPECT_TRUE(IsPageModified(doc));
}

TEST_F(Layout, CentringOnA301WideUserArea)
{
    // The frame's share, pos.w - user.w, is kept and 301 added to it: with a frame of 10 pixels
    // the window becomes 311 wide.
    SizeWindow(page, int16_t(page->pos.w + 301 - page->user.w), page->pos.h);
    RecalcUserSize(page);
    ASSERT_EQ(page->user.w, 301);
    // The exact middle would be at (301 - 100) / 2 = 100.5, so the odd width shows that the
    // position is rounded down to 100.
    t_gadget *g = Make(12, 7, 9, 100, 20);
    SetCurrentGadget(page, g);
    // Cleared after the set-up, so that a flag seen below comes from the command.
    MarkPageModified(doc, false);
    Command(LB_CMD_HORIZONTAL);
    EXPECT_EQ(g->basex, 100) << "150 - 50";
    EXPECT_EQ(g->basey, 9);
    EXPECT_TRUE(IsPageModified(doc));
    EXPECT_FALSE(Marked(g)) << "marks cleared after the command";
}

TEST_F(Layout, SizeToContentOfACheckBox)
{
    t_gadget *box = Make(1, 10, 10, 150, 40);
    ASSERT_EQ(box->type, GADGET_TYPE_CHECK_BOX);
    // The installation's 10-pixel font put on it, as "Choose font" puts it.
    SetCurrentGadget(page, box);
    std::string ten;
    for (const char *name : {"GameDetail8", "GameSmall7", "GameSmall8", "GameMenuSmall9", "GameMedium10",
                             "GameDetail10", "GameMenuSmall11", "MS Sans Serif8"}) {
        // Made current again before each try, so that the next font reaches the box whatever the
        // last call did to the marks.
        SetCurrentGadget(page, box);
        SetMarkedGadgetsFont(page, name);
        // The font is judged by what the box holds afterwards, not by its name: a name that leaves
        // it without a font, or with one of another height, is passed over.
        if (box->font != nullptr && GetFontHeight(box->font) == 10) {
            ten = name;
            break;
        }
    }
    ASSERT_FALSE(ten.empty()) << "a 10-pixel font among the installation's";
    EXPECT_EQ(PageGadgetOf(box)->font, ten);
    SetCurrentGadget(page, box);
    Command(LB_CMD_SIZE_TO_CONTENT);
    T_FONT *font = box->font;
    const int fh = GetFontHeight(font);
    // The font's 10 pixels plus 2. The width is the text's width plus 3 plus the font height, so
    // 13 more than the text.
    EXPECT_EQ(box->height, 12);
    EXPECT_EQ(box->width, GetFontStringWidth(font, box->name.text) + 3 + fh);
    EXPECT_GT(GetFontStringWidth(font, box->name.text), 0);
    EXPECT_EQ(doc->undo.count, 0u) << "the Layout menu records nothing";
    // The gadget menu's "Size to contents" on a button records one move entry.
    t_gadget *button = Make(12, 10, 60, 150, 40);
    SetCurrentGadget(page, button);
    Pick(GADGET_MENU_SIZE);
    // No font was chosen for the button, so its height follows the gadget font of the preferences.
    EXPECT_EQ(button->height, GetFontHeight(_IntBase.prefs.GADGET_FONT) + 2);
    EXPECT_EQ(GetUndoTexts(doc).undo, std::string("Undo Move gadget"));
}

TEST_F(Layout, CtrlBOnThreeMarkedWithTheFirstBoldMakesAllPlain)
{
    t_gadget *a = Make(12, 10, 10, 80, 20);
    t_gadget *b = Make(12, 10, 40, 80, 20);
    t_gadget *c = Make(12, 10, 70, 80, 20);
    // Bold is held twice, in the page's record of the gadget and in the live gadget's flags; both
    // are set here so that they agree before the key.
    PageGadgetOf(a)->designflags |= GADGET_FLAGS_BOLD;
    a->flags |= GADGET_FLAGS_BOLD;
    for (t_gadget *g : {a, b, c}) {
        g->flags |= PAGE_GADGET_MARKED;
    }
    Key(PAGE_KEY_BOLD);
    for (t_gadget *g : {a, b, c}) {
        EXPECT_EQ(PageGadgetOf(g)->designflags & GADGET_FLAGS_BOLD, 0u);
        EXPECT_EQ(g->flags & GADGET_FLAGS_BOLD, 0u);
        EXPECT_TRUE(Marked(g)) << "the toggle leaves the marks";
    }
    // The first marked gadget is plain now, so the same key turns all three bold.
    Key(PAGE_KEY_BOLD);
    for (t_gadget *g : {a, b, c}) {
        EXPECT_NE(PageGadgetOf(g)->designflags & GADGET_FLAGS_BOLD, 0u);
    }
}

TEST_F(Layout, AlignAndSameSizeNeedAReference)
{
    t_gadget *a = Make(12, 10, 10, 80, 20);
    t_gadget *b = Make(12, 40, 50, 60, 30);
    SetCurrentGadget(page, nullptr);
    // Marked by hand: two marks alone must not be enough, as neither gadget is the current one to
    // align to.
    a->flags |= PAGE_GADGET_MARKED;
    b->flags |= PAGE_GADGET_MARKED;
    MarkPageModified(doc, false);
    Pick(GADGET_MENU_ALIGN_LEFT);
    EXPECT_EQ(b->basex, 40) << "no current gadget: nothing";
    EXPECT_FALSE(IsPageModified(doc));
    // With a's reference: left edges, then same dimensions.
    SetCurrentGadget(page, a);
    // Marked after the current gadget is chosen, so that both are marked whatever that call does
    // to the marks.
    a->flags |= PAGE_GADGET_MARKED;
    b->flags |= PAGE_GADGET_MARKED;
    Pick(GADGET_MENU_ALIGN_LEFT);
    EXPECT_EQ(b->basex, 10);
    EXPECT_TRUE(IsPageModified(doc));
    // The pick before may have cleared b's mark, so it is set again. b then goes from 60 by 30 to
    // a's 80 by 20.
    b->flags |= PAGE_GADGET_MARKED;
    Pick(GADGET_MENU_SAME_SIZE);
    EXPECT_EQ(b->width, 80);
    EXPECT_EQ(b->height, 20);
}

TEST_F(Layout, TabOrderNumbersTheGadgetsWithoutANumber)
{
    std::vector<t_gadget *> g = {Make(12, 10, 10, 60, 20), Make(12, 10, 40, 60, 20), Make(12, 10, 70, 60, 20)};
    // A number in the middle of the list: the first gadget gets 1, this one keeps 3, and the last
    // gets 4 although 2 is free.
    PageGadgetOf(g[1])->tabnumber = 3;
    Command(LB_CMD_TAB_ORDER);
    EXPECT_NE(doc->mode & PAGE_MODE_TAB_ORDER, 0);
    EXPECT_EQ(doc->nexttab, 1);
    EXPECT_EQ(PageGadgetOf(g[0])->tabnumber, 1);
    EXPECT_EQ(PageGadgetOf(g[1])->tabnumber, 3);
    EXPECT_EQ(PageGadgetOf(g[2])->tabnumber, 4);
    Key(PAGE_KEY_ESCAPE);
    EXPECT_EQ(doc->mode & PAGE_MODE_TAB_ORDER, 0);
}

TEST_F(Layout, SelectionCommandsAndItemCodes)
{
    std::vector<t_gadget *> g = {Make(12, 10, 10, 60, 20), Make(11, 10, 40, 60, 20), Make(12, 10, 70, 60, 20)};
    // Only the live codes are changed. The saved one is read on the next line, to show later that
    // renumbering does not reach it.
    g[0]->itemcode = 7, g[2]->itemcode = 9;
    const uint32_t saved = PageGadgetOf(g[2])->itemcode;
    Command(LB_CMD_SELECT_ALL);
    EXPECT_EQ(CountMarkedGadgets(g[0]), 3u);
    // With two of three marked, the inverse has to leave this one alone marked.
    g[1]->flags &= ~PAGE_GADGET_MARKED;
    Command(LB_CMD_INVERSE);
    EXPECT_EQ(CountMarkedGadgets(g[0]), 1u);
    EXPECT_TRUE(Marked(g[1]));
    Command(LB_CMD_SELECT_NONE);
    EXPECT_EQ(CountMarkedGadgets(g[0]), 0u);
    Command(LB_CMD_REORDER);
    // The codes 7 and 9 become 1 and 2 in page order; the group between them uses up no number.
    EXPECT_EQ(g[0]->itemcode, 1u);
    EXPECT_EQ(g[1]->itemcode, 0u) << "a group keeps 0";
    EXPECT_EQ(g[2]->itemcode, 2u);
    EXPECT_EQ(PageGadgetOf(g[2])->itemcode, saved) << "the saved codes are left alone";
}

TEST_F(Layout, AColourDroppedOnThePageIsItsUserAreaColour)
{
    MarkPageModified(doc, false);
    T_RGBA red{255, 0, 0, 255};
    // The colour is passed by address from the stack, and no frame is run before the checks: the
    // page has taken it when the call returns.
    SendWindowMessage(page, DROP_COLOUR, ACT_RECEIVE_OBJECT, &red);
    EXPECT_EQ(page->UserAreaColour, GetConstantTRGBA(&red));
    EXPECT_TRUE(IsPageModified(doc));
}

TEST_F(Layout, ResizeToContentsGrowsAroundTheGadgets)
{
    Make(12, 10, 10, 200, 100);
    MarkPageModified(doc, false);
    t_Menu *pick = FindMenuByItemCode(&doc->contextmenu, PAGE_MENU_RESIZE);
    ASSERT_NE(pick, nullptr);
    SendWindowMessage(page, PAGE_MENU_RESIZE, APP_MENU_MESSAGE, pick);
    Frames(1);
    // The gadget's right edge is 10 + 200 = 210 and its bottom edge 10 + 100 = 110; the margin is
    // added to each.
    EXPECT_EQ(page->user.w, 210 + WINDOW_CONTENT_MARGIN);
    EXPECT_EQ(page->user.h, 110 + WINDOW_CONTENT_MARGIN);
    EXPECT_TRUE(IsPageModified(doc));
}

}  // namespace
