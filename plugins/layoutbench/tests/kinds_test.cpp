// The page window and the gadget kinds: what CreatePageWindow makes and refuses, and every
// tool number's kind with its name, label, flags, item code and contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gadget/dropbox.h"
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"
#include "gadget/slider.h"
#include "gadget/string.h"
#include "gadget/tree.h"
#include "intuition/rect.h"
#include "plugins/layoutbench/tests/layoutbench_fixture.h"

namespace {

using lbtest::PageTest;

// Checks what a page window and its gadgets hold right after they are made. Make takes a tool
// number and a rectangle, and the tests compare the gadget itself, its page record from
// PageGadgetOf and the contents behind typedata. Gadgets are removed with RemovePageGadget where a
// later step needs their item code free or the page empty.
class Kinds : public PageTest {};

TEST_F(Kinds, APageIsAChildWithItsDocument)
{
    EXPECT_TRUE(IsPageWindow(page));
    EXPECT_FALSE(IsPageWindow(main));
    EXPECT_EQ(page->parent, main);
    EXPECT_EQ(page->flags & (WF_CHILD | WF_CLIP_PARENT), uint32_t(WF_CHILD | WF_CLIP_PARENT));
    // Two masks are kept apart: the window runs with the editor's mask, while the mask belonging
    // to the designed window is held in the document.
    EXPECT_EQ(page->mask, PAGE_EDITOR_MASK);
    EXPECT_EQ(doc->pagemask, uint32_t(IDCMP_TERMINATE));
    EXPECT_EQ(doc->handler.node.pri, PAGE_HANDLER_PRI);
    // Four bytes are compared, so the zero that ends the tag is checked too.
    EXPECT_EQ(std::memcmp(doc->tag, "WEH", 4), 0);
    EXPECT_EQ(page->appdata, doc);
    EXPECT_STREQ(page->node.name, "Test page");
    // This compares pointers, not text: the window's name is the document's own buffer, so a
    // change to that buffer shows in the window name at once.
    EXPECT_EQ(page->node.name, doc->name) << "the node name is the name buffer";
    EXPECT_NE(page->gadgets, nullptr);
    EXPECT_NE(doc->border, nullptr) << "the \"border\" handler kept";
    EXPECT_NE(doc->titlebar, nullptr);
    EXPECT_EQ(page->pos.w, 400);
    EXPECT_EQ(page->pos.h, 300);
    std::vector<std::pair<std::string, uint32_t>> items;
    // The list ends in a tail node whose succ is null, and the loop stops there without treating
    // it as an item. A separator is recorded as "-", so its text is not read.
    for (t_Node *n = doc->contextmenu.items.head; n->succ != nullptr; n = n->succ) {
        const auto *m = reinterpret_cast<t_Menu *>(n);
        items.emplace_back(m->type == MENU_SEPARATOR ? "-" : m->text.text, m->itemcode);
    }
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"Resize to contents", 0xF001}, {"Delete", 0xF005}, {"-", 0}, {"Window Properties", 0xF002}};
    EXPECT_EQ(items, expected);
}

TEST_F(Kinds, CreatePageWindowRefusesSmallRectangles)
{
    struct Case {
        int16_t x1, y1, x2, y2;
        bool made;
        const char *why;
    };
    // The size is the difference between the corners: 41 - 10 = 31 is one too narrow, and 21 - 10
    // = 11 one too low. The last row gives the corners swapped and must still yield a left edge of
    // 10.
    const Case cases[] = {
        {10, 10, 41, 22, false, "31 by 12"},
        {10, 10, 42, 21, false, "32 by 11"},
        {10, 10, 42, 22, true, "32 by 12 is the least"},
        {42, 22, 10, 10, true, "corners in any order"},
    };
    for (const Case &c : cases) {
        t_Window *w = CreatePageWindow(main, "Small", 0x7C, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(w != nullptr, c.made) << c.why;
        if (w != nullptr) {
            EXPECT_EQ(w->relative.x, 10) << c.why;
            RemoveWindow(w);
        }
    }
}

TEST_F(Kinds, EveryToolMakesItsKind)
{
    struct Case {
        uint16_t tool, type;
        const char *name;
        bool label;
        uint32_t flags;   // besides what was asked
    };
    const Case cases[] = {
        {1, GADGET_TYPE_CHECK_BOX, "New Checkbox", true, 0},
        {2, GADGET_TYPE_LIST_BOX, "My Listbox", false, 0},
        {3, GADGET_TYPE_RADIOBUTTON, "New Radio button", true, 0},
        {4, GADGET_TYPE_SLIDER, "My slider", false, GADGET_FLAGS_HORIZONTAL},
        {5, GADGET_TYPE_SLIDER, "My slider", false, GADGET_FLAGS_VERTICAL},
        {6, GADGET_TYPE_TEXT, "New Text", true, GADGET_FLAGS_NO_BORDER},
        {7, GADGET_TYPE_STRING, "My String", false, 0},
        {8, GADGET_TYPE_TREE, "My Tree", false, 0},
        {9, GADGET_TYPE_SCROLLBAR, "My ScrollBar", false, GADGET_FLAGS_VERTICAL},
        {10, GADGET_TYPE_SCROLLBAR, "My ScrollBar", false, GADGET_FLAGS_HORIZONTAL},
        {11, GADGET_TYPE_GROUP, "New Group", true, GADGET_FLAGS_NO_BORDER},
        {12, GADGET_TYPE_BUTTON, "New Button", true, 0},
        {13, GADGET_TYPE_DROP_BOX, "My DropBox", false, 0},
        {14, GADGET_TYPE_COLOUR_FLAT, "New Flat Colour", true, 0},
        {15, GADGET_TYPE_TEXTURE, "New Texture gadget", true, 0},
        {16, GADGET_TYPE_SCENE, "New Scene gadget", true, 0},
        {17, GADGET_TYPE_USER, "New User gadget", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Bold is asked for with every tool, to show that a requested flag reaches designflags
        // together with those the kind adds.
        t_gadget *g = Make(c.tool, 10, 10, 100, 60, GADGET_FLAGS_BOLD);
        ASSERT_NE(g, nullptr);
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(g->type, c.type);
        EXPECT_STREQ(g->name.text, c.name);
        EXPECT_EQ(d->label, std::string(c.label ? c.name : ""));
        EXPECT_EQ(d->designflags, GADGET_FLAGS_BOLD | c.flags) << "asked for, the kind's, never the editor's";
        // Each round removes its gadget at the end, so code 1 is free again for the next tool.
        // Without that removal the codes would climb and this check would fail from the second
        // round on.
        EXPECT_EQ(d->itemcode, c.tool == 11 ? 0u : 1u) << "the only gadget: 1, a group 0";
        EXPECT_EQ(d->designaction, c.tool == 11 ? 0u : PAGE_DESIGN_ACTION);
        EXPECT_EQ(d->tool, c.tool);
        EXPECT_EQ(g->control, &EditGadgetControl);
        EXPECT_EQ(g->contextmenu, &lb->gadgetmenu);
        switch (c.type) {
        case GADGET_TYPE_SLIDER: {
            const auto *s = static_cast<const T_SLIDER *>(g->typedata);
            EXPECT_EQ(s->value, 50);
            // The new knob follows the slider's thickness, less 4 for the width and less 2 for the
            // height. The 100 by 60 rectangle is 60 thick for the horizontal tool, giving 56 and
            // 58, and 100 thick for the vertical one, giving 96 and 98.
            EXPECT_EQ(s->knobwidth, c.tool == 5 ? 96 : 56);
            EXPECT_EQ(s->knobheight, c.tool == 5 ? 98 : 58);
            break;
        }
        case GADGET_TYPE_SCROLLBAR: {
            const auto *s = static_cast<const T_SCROLLBAR *>(g->typedata);
            EXPECT_EQ(s->maximum, 64);
            EXPECT_EQ(s->page, 4);
            break;
        }
        case GADGET_TYPE_STRING: {
            const T_STRING_GADGET *s = GetStringGadget(g);
            EXPECT_STREQ(s->text, "String Gadget");
            EXPECT_EQ(s->maximum, PAGE_STRING_MAX);
            break;
        }
        case GADGET_TYPE_LIST_BOX: {
            T_LIST_BOX *box = GetListBox(g);
            EXPECT_EQ(CountListEntries(&box->contents), 16u);
            // Entries count from 0, so index 15 is the last of the 16.
            EXPECT_STREQ(GetListBoxEntry(box, 15)->text, "Example List box entry 15");
            break;
        }
        case GADGET_TYPE_DROP_BOX:
            EXPECT_EQ(CountListEntries(&GetDropBox(g)->contents), 10u);
            EXPECT_STREQ(GetDropBox(g)->contents.tailpred->name, "Example Drop box entry 9");
            break;
        case GADGET_TYPE_TREE: {
            auto *tree = static_cast<t_Tree *>(g->typedata);
            // An assertion that stops the test, because in an empty list tailpred would not point
            // at an entry and the casts below would read something else.
            ASSERT_EQ(CountListEntries(&tree->contents), 8u);
            auto *branch = reinterpret_cast<T_TREE_ENTRY *>(tree->contents.tailpred);
            EXPECT_STREQ(branch->name.text, "Branch 7");
            // Following tailpred takes the last entry at each of the three levels: branch, leaf
            // and subleaf. Numbering starts at 0, hence the 7 in each name.
            auto *leaf = reinterpret_cast<T_TREE_ENTRY *>(branch->children.tailpred);
            EXPECT_STREQ(leaf->name.text, "Leaf 7 Entry 7");
            EXPECT_EQ(CountListEntries(&leaf->children), 8u);
            EXPECT_STREQ(leaf->children.tailpred->name, "Subleaf 7 Entry 7");
            break;
        }
        default:
            break;
        }
        RemovePageGadget(doc, g);
    }
    T_GADGETOBJECTINIT init{};
    // Tool numbers run from 1 to 17, so 0 and 18 are the nearest values outside. Both must give
    // null and leave no gadget behind on the page.
    EXPECT_EQ(CreateGadgetOfKind(page, 0, &init), nullptr);
    EXPECT_EQ(CreateGadgetOfKind(page, 18, &init), nullptr);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(Kinds, AFreeItemCodeFillsTheFirstHole)
{
    t_gadget *a = Make(12, 10, 10, 40, 20);
    t_gadget *b = Make(12, 60, 10, 40, 20);
    t_gadget *c = Make(12, 110, 10, 40, 20);
    t_gadget *d = Make(12, 160, 10, 40, 20);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(c->itemcode, 3u);
    // Removing the third gadget frees code 3 and must not renumber the others. The next gadget
    // takes the lowest free code, 3, rather than 5, the one after the highest.
    RemovePageGadget(doc, c);
    EXPECT_EQ(a->itemcode, 1u);
    EXPECT_EQ(b->itemcode, 2u);
    EXPECT_EQ(d->itemcode, 4u);
    EXPECT_EQ(Make(12, 210, 10, 40, 20)->itemcode, 3u) << "codes 1, 2 and 4 taken";
    EXPECT_EQ(PageGadgetOf(Make(11, 10, 60, 200, 80))->itemcode, 0u) << "a group has none";
}

}  // namespace

namespace {

using lbtest::PageTest;

// Checks the rectangle helpers on plain numbers, then the resizing of a page window around its
// gadgets.
class WindowCalls : public PageTest {};

TEST_F(WindowCalls, RectanglesAndTheWindowAroundItsGadgets)
{
    struct Case {
        T_RECT rect;
        T_RPOS rpos;
    };
    // A rectangle holds two corners, and the result holds a position and a size: 30 - 10 = 20 wide
    // and 60 - 20 = 40 high. The last row has its corners reversed, and its size comes out as 0,
    // not -6.
    const Case cases[] = {{{10, 20, 30, 60}, {10, 20, 20, 40}}, {{5, 5, 5, 5}, {5, 5, 0, 0}}, {{9, 9, 3, 3}, {9, 9, 0, 0}}};
    for (const Case &c : cases) {
        T_RPOS out{};
        RectToRpos(&out, &c.rect);
        EXPECT_EQ(out.x, c.rpos.x);
        EXPECT_EQ(out.w, c.rpos.w);
        EXPECT_EQ(out.h, c.rpos.h);
    }
    T_RPOS n{};
    // NormArea does put reversed corners in order: x runs from 50 back to 10, which gives a left
    // edge of 10 and a width of 40, while y is already in order.
    NormArea(&n, 50, 40, 10, 60);
    EXPECT_EQ(n.x, 10);
    EXPECT_EQ(n.y, 40);
    EXPECT_EQ(n.w, 40);
    EXPECT_EQ(n.h, 20);

    // The window is first made too small for the gadget placed next, so the resize has to grow it.
    // The gadget ends at 100 + 80 = 180 across and 150 + 30 = 180 down, and the margin is added to
    // each.
    SizeWindow(page, 64, 32);
    Frames(1);
    Make(12, 100, 150, 80, 30);
    ResizeWindowToContents(page);
    Frames(1);
    EXPECT_EQ(page->user.w, 100 + 80 + WINDOW_CONTENT_MARGIN);
    EXPECT_EQ(page->user.h, 150 + 30 + WINDOW_CONTENT_MARGIN);
    const T_RPOS before = page->pos;
    // A second call on a window that already fits must leave the width alone; if the margin were
    // added each time, the window would creep wider with every call.
    ResizeWindowToContents(page);
    EXPECT_EQ(page->pos.w, before.w) << "it never shrinks nor grows again";
}

}  // namespace
