// The gadget walker: a window's gadgets under its entry, a button's and a string gadget's
// pages as the recorder holds their texts, the gadget drawn at the console position and put
// back, and a gadget of a list no window owns described but not drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/tests/harness.h"
#include "limner/font.h"
#include "tools/treerover/tests/treerover_fixture.h"
#include "tools/walker/gadgetwalker.h"
#include "tools/walker/walker.h"

namespace {

// The fixture opens a titled window holding one button and one string gadget, and keeps a root
// tree entry of its own for the walker to fill. A test calls AddGadgetsToWalkerTree to get
// entries, hands one to Page, which runs GadgetWalkerInfo and returns what was queued, and
// searches the strings that Texts joins from it. The root's child list has to be initialised
// before the first add, and it is cleared before the window goes, since the entries point at the
// window's gadgets.
class GadgetWalker : public treerovertest::TreeroverTest {
protected:
    void SetUp() override
    {
        TreeroverTest::SetUp();
        // A skip or a fatal failure in the base set-up returns only from that function, so without
        // this check the window would be created with nothing behind it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        T_WINDOWOBJINIT init{};
        init.x = 40;
        init.y = 40;
        init.w = 200;
        init.h = 120;
        init.flags = WF_TITLE | WF_BORDER;
        init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
        window = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Pages"), &init));
        ASSERT_TRUE(IsWindow(window));
        ASSERT_NE(NewGadgetHandler(window), nullptr);
        T_GADGETOBJECTINIT b{};
        b.type = GADGET_TYPE_BUTTON;
        // In decimal this code is 4660, so the page's 0x1234 shows that it was printed in
        // hexadecimal.
        b.item_code = 0x1234;
        b.x = 4;
        b.y = 6;
        b.base_width = 50;
        b.base_height = 16;
        b.hover_text = "Press %s it";
        b.tab[0] = 5;
        b.tab[1] = 6;
        CreateObject(&window->gadgets->handler, const_cast<char *>("Ok"), &b);
        T_GADGETOBJECTINIT s{};
        s.type = GADGET_TYPE_STRING;
        s.item_code = 2;
        s.x = 4;
        s.y = 30;
        s.base_width = 80;
        s.base_height = 16;
        s.data = text;
        // The size of the fixture's array, 32, is what the page later shows as Max 32.
        s.max = sizeof(text);
        CreateObject(&window->gadgets->handler, const_cast<char *>("Name"), &s);
        RecalcUserSize(window);
        // A zeroed entry has a child list with no head, and AddTail needs an initialised one.
        InitList(&root.children, "Tree contents", RemoveTreeContents, 0);
    }
    void TearDown() override
    {
        // The tree goes first, while the gadgets and the list that its entries name as data and
        // owner still exist.
        ClearWalkerTree(&root.children);
        if (IsWindow(window)) {
            RemoveWindow(window);
        }
        TreeroverTest::TearDown();
    }
    // What the walker queues for the entry: the texts in order, and every primitive.
    std::vector<inttest::Recorded> Page(T_TREE_ENTRY *e)
    {
        // The page is printed in font mode 0; the caller's mode is put back once the walker has
        // returned.
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        // The drawing position follows from this x: 300 + 24 gives the 324 looked for in the
        // button test.
        SetConsoleXY(300, 20);
        GadgetWalkerInfo(e->data, WALKER_SHOW, 0, e);
        SetFontMode(mode);
        return inttest::RecordQueued();
    }
    // Closes each queued text with a bar, so a test can see where one ends: "a\n" and "b\n" become
    // "a\n|b\n|". Other primitives are left out.
    static std::string Texts(const std::vector<inttest::Recorded> &recorded)
    {
        std::string all;
        for (const inttest::Recorded &r : recorded) {
            if (r.kind == inttest::Recorded::Text) {
                all += r.text + "|";
            }
        }
        return all;
    }

    t_Window *window = nullptr;
    char text[32] = "hello";
    T_TREE_ENTRY root{};
};

}  // namespace

TEST_F(GadgetWalker, TheGadgetsComeUnderTheEntryWithTheirIconsAndTheListsWalker)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    EXPECT_EQ(AddGadgetsToWalkerTree(&h->gadgets, &root), 0u);
    // The hook also changes the entry it is given: the gadget entry takes its bank and its icon
    // here.
    EXPECT_EQ(root.bank, _IntBase.prefs.iconbank);
    EXPECT_EQ(root.icon, 11);
    EXPECT_EQ(h->gadgets.walker, GadgetWalkerInfo);
    // The gadgets keep their creation order; sorting by name would have put "Name" first.
    EXPECT_EQ(ChildNames(&root), (std::vector<std::string>{"Ok", "Name"}));
    auto *ok = reinterpret_cast<T_TREE_ENTRY *>(root.children.head);
    // The owner is the list whose walker word was just set, which is how EntryWalker gets from
    // this entry to GadgetWalkerInfo.
    EXPECT_EQ(ok->owner, &h->gadgets);
    EXPECT_EQ(ok->data, FindGadgetByItemCode(window, 0x1234));
    // A copy of the name: the gadget may be freed while the tree still draws the line.
    EXPECT_NE(ok->node.name, FindGadgetByItemCode(window, 0x1234)->node.name);
    EXPECT_STREQ(ok->node.name, "Ok");
}

TEST_F(GadgetWalker, AButtonsPageAndTheButtonDrawnAtTheConsolePosition)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    AddGadgetsToWalkerTree(&h->gadgets, &root);
    auto *ok = reinterpret_cast<T_TREE_ENTRY *>(root.children.head);
    auto *g = static_cast<t_gadget *>(ok->data);
    // Taken before the page is made, because drawing at the console position must leave the
    // gadget's own rectangles as they were.
    const T_RPOS screen = g->screen;
    const int16_t x = g->x, y = g->y;
    const std::vector<inttest::Recorded> page = Page(ok);
    const std::string texts = Texts(page);
    const std::string want = "Position\t\t\t4,6,50,16\n|Base Pos\t\t\t4,6,50,16\n|Abs\tPos\t\t\t" +
                             std::to_string(screen.x) + "," + std::to_string(screen.y) + ",50,16\n|";
    // Comparing from offset 0 also proves that no text comes before the three position lines.
    EXPECT_EQ(texts.substr(0, want.size()), want);
    EXPECT_NE(texts.find("ItemCode\t\t\t0x1234\n"), std::string::npos) << "hexadecimal after the 0x";
    EXPECT_NE(texts.find("Type\t\t\t\tButton\n"), std::string::npos);
    EXPECT_NE(texts.find("Hover Text\t\tPress %s it\n"), std::string::npos) << "a text, never a format";
    EXPECT_NE(texts.find("Tabs\t\t\t\t5,6\n"), std::string::npos);
    EXPECT_EQ(texts.find("Text: "), std::string::npos) << "no string part for a button";
    // Its drawing starts 24 right of the page and 8 below its last line.
    int16_t below = 0;
    // The expected y is the top of the "Tabs" line plus one font height plus 8, so this relies on
    // "Tabs" being the last line of a button's page.
    for (const inttest::Recorded &r : page) {
        if (r.kind == inttest::Recorded::Text && r.text.rfind("Tabs", 0) == 0) {
            below = int16_t(r.y + GetFontHeight(_FontBase.active) + 8);
        }
    }
    bool drawn = false;
    std::string seen;
    for (const inttest::Recorded &r : page) {
        // One primitive other than text at exactly (324, below) is enough; the list in seen only
        // serves the failure message.
        drawn = drawn || (r.kind != inttest::Recorded::Text && r.x == 324 && r.y == below);
        seen += std::to_string(r.kind) + "@" + std::to_string(r.x) + "," + std::to_string(r.y) + " ";
    }
    EXPECT_TRUE(drawn) << "the button drawn at (324, " << below << "): " << seen;
    EXPECT_EQ(g->screen.x, screen.x);
    EXPECT_EQ(g->screen.y, screen.y);
    EXPECT_EQ(g->x, x);
    EXPECT_EQ(g->y, y) << "its rectangles as before";
}

TEST_F(GadgetWalker, AStringGadgetsPageShowsItsTextAndState)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    AddGadgetsToWalkerTree(&h->gadgets, &root);
    // The string gadget was created second, and the hook keeps that order, so it is the head's
    // successor.
    auto *name = reinterpret_cast<T_TREE_ENTRY *>(root.children.head->succ);
    auto *s = static_cast<T_STRING_GADGET *>(static_cast<t_gadget *>(name->data)->typedata);
    // Set by hand so the page has known numbers: anchor 1 and mark 3 print as "Mark 1 - 3", and
    // cursor 3 as "Cursor Pos 3".
    s->anchor = 1;
    s->mark = 3;
    s->cursor = 3;
    const std::string texts = Texts(Page(name));
    EXPECT_NE(texts.find("Type\t\t\t\tString\n"), std::string::npos);
    // The state is read from the gadget, so the test does not depend on the mode a new string
    // gadget starts in.
    const std::string tail = "Text: hello\n|Mark 1 - 3 Mode " + std::to_string(s->state) +
                             "\n|Display Pos 0\n|Cursor Pos 3\n|Max 32\n|";
    EXPECT_NE(texts.find(tail), std::string::npos) << texts;
}

TEST_F(GadgetWalker, AGadgetOfAListNoWindowOwnsIsDescribedNotDrawn)
{
    // A tab page's list has the window list's type, yet no gadget handler holds it.
    static int displayed = 0;
    // The display callback is a plain function pointer, so its lambda can't capture and counts in
    // a static; the reset keeps a repeated run from starting above 0.
    displayed = 0;
    t_List page{};
    InitList(&page, "Tab page", nullptr, GADGET_LIST_TYPE);
    t_gadget g{};
    g.node.name = const_cast<char *>("Paged");
    g.node.type = NT_GADGET;
    g.type = GADGET_TYPE_BUTTON;
    g.itemcode = 9;
    g.display = [](t_Window *, t_gadget *) { displayed++; };
    AddTail(&page, &g.node);
    AddGadgetsToWalkerTree(&page, &root);
    auto *e = reinterpret_cast<T_TREE_ENTRY *>(root.children.head);
    ASSERT_NE(e, nullptr);
    const std::string texts = Texts(Page(e));
    EXPECT_NE(texts.find("ItemCode\t\t\t0x9\n"), std::string::npos);
    // The page was printed in full, yet the gadget's display function was not called once.
    EXPECT_EQ(displayed, 0);
    EXPECT_EQ(GadgetWalkerInfo(&g, WALKER_MOUSE, 0, e), 0) << "mode 3 is not its own";
    // Both the list and the gadget are locals, so the node is unlinked while both are still alive.
    SubNode(&g.node);
}
