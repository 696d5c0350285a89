// The page source file: a page of every kind saved in both modes and read back the same,
// the exact lines of the sections, the tab links, the reader's rules on hand-written files,
// the escaping of texts, the backups and failed saves, the checks around an open, and the
// saved files compiling against a stub of the framework's names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exec/tests/testing.h"
#include "gadget/slider.h"
#include "intuition/msgbox.h"
#include "plugins/layoutbench/tests/layoutbench_fixture.h"

namespace {

namespace fs = std::filesystem;
using lbtest::PageTest;

// What a page shows of a gadget, for comparing pages.
std::string Describe(t_gadget *g)
{
    // Everything from the design flags to the colours is printed in hex, until std::dec switches
    // back for the tab number. A null text prints like an empty one, so the comparison does not
    // tell the two apart.
    const T_PAGE_GADGET *d = PageGadgetOf(g);
    std::ostringstream o;
    o << g->type << " '" << (g->name.text != nullptr ? g->name.text : "") << "' " << g->basex << "," << g->basey << " "
      << g->width << "x" << g->height << " code " << d->itemcode << " flags " << std::hex << d->designflags
      << " action " << d->designaction << " tab " << g->previous << "/" << g->next << " colours " << g->colours[0]
      << "/" << g->colours[1] << std::dec << " tabno " << d->tabnumber << " hover '"
      << (g->hover.text != nullptr ? g->hover.text : "") << "' font '" << d->font << "'";
    // typedata is cast to T_SLIDER, which holds for this type alone. The check on the type has to
    // come first.
    if (g->type == GADGET_TYPE_SLIDER) {
        const auto *s = static_cast<const T_SLIDER *>(g->typedata);
        o << " range " << s->minimum << ".." << s->maximum << "/" << s->step;
    }
    return o.str();
}

std::vector<std::string> DescribePage(t_Window *page)
{
    std::vector<std::string> out;
    // The strings are kept in page order, so comparing two of these lists also compares the order
    // of the gadgets.
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        out.push_back(Describe(g));
    }
    return out;
}

// Any window of that name, children included.
bool BoxOpen(t_List *list, const char *name)
{
    for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        // A window's own name is tried before its children's, and the search ends at the first
        // match. The null checks cover windows without a name.
        if ((w->node.name != nullptr && std::strcmp(w->node.name, name) == 0) || BoxOpen(&w->children, name)) {
            return true;
        }
    }
    return false;
}

class PageFile : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        folder = exectest::UniqueTempFolder("layoutbench");
    }
    void TearDown() override
    {
        // A test may have made the folder read-only and stopped before it gave the rights back,
        // and then its files could not be removed. The form with an error code does not throw when
        // the folder is already gone.
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
        exectest::RemoveTempFolder(folder);
        PageTest::TearDown();
    }
    std::string Sys(const std::string &name) const { return exectest::Sys(folder / name); }
    std::string Text(const std::string &name) const { return exectest::Read(folder / name); }
    static bool Open(const char *name) { return BoxOpen(&CurrentWindowManager()->windows, name); }
    // A file of the test's folder, with CR LF line ends.
    std::string Write(const std::string &name, const std::string &lines)
    {
        // Each LF becomes CR LF and every other character passes unchanged, a CR included, so text
        // that already has CR LF gets a second CR. The return value is the path in the tool's own
        // form, ready for the reader.
        std::string text;
        for (char c : lines) {
            text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        exectest::Write(folder / name, text);
        return Sys(name);
    }
    // A page of one gadget of every kind with fields set.
    void FillEveryKind()
    {
        // Positions, sizes and ranges all depend on the tool number, so a field that is lost or
        // taken from the neighbouring gadget shows in the comparison. Tool 3, for example, is 43
        // by 23 at y 19 with the range 3 to 203, bold and in Arial.
        int16_t x = 8;
        uint16_t number = 0;
        for (uint16_t tool = 1; tool <= PAGE_TOOL_COUNT; tool++) {
            T_GADGETOBJECTINIT init{};
            init.x = x, init.y = int16_t(10 + tool * 3);
            init.base_width = uint16_t(40 + tool), init.base_height = uint16_t(20 + tool);
            init.min = int32_t(tool), init.max = 200 + tool, init.step = 2;
            init.flags = tool % 3 == 0 ? uint32_t(GADGET_FLAGS_BOLD) : 0u;
            init.hover_text = tool % 2 == 0 ? "a hover" : "";
            init.font = tool == 3 ? "Arial" : "";
            t_gadget *g = CreateGadgetOfKind(page, tool, &init);
            ASSERT_NE(g, nullptr) << tool;
            SetGadgetColours(g, 0xff102030u + tool, 0xff405060u);
            // Numbers run on from 1 over the gadgets that have an item code. The others get 0,
            // which keeps them out of the tab order, since the links name gadgets by their codes.
            PageGadgetOf(g)->tabnumber = PageGadgetOf(g)->itemcode != 0 ? ++number : uint16_t(0);
            x = int16_t(x + 22);
        }
        ClearAllMarkedGadgets(FirstPageGadget(page));
    }
    t_Window *ReadBack(const std::string &path)
    {
        // This road includes the check for files that are already open, so a test that wants to
        // read one path twice has to remove the first page in between.
        return OpenPageDocument(main, path.c_str());
    }

    fs::path folder;
};

TEST_F(PageFile, EveryKindReadsBackTheSameInBothModes)
{
    FillEveryKind();
    // A colour other than the default, because the default is not written and its loss would go
    // unnoticed.
    page->UserAreaColour = 0xff336699u;
    doc->pagemask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_MENU_OPEN;
    // Write-all puts down every field and the optimised mode only the changes. Both have to lead
    // to the same page, as the reader is not told which of them made the file.
    for (const bool optimise : {false, true}) {
        SCOPED_TRACE(optimise ? "optimised" : "write-all");
        LayoutbenchConfig()->flags = optimise ? uint32_t(LB_OPTIMISE_SOURCE) : 0u;
        const std::string path = Sys(optimise ? "optimised.cpp" : "all.cpp");
        ASSERT_TRUE(SavePage(page, path.c_str()));
        t_Window *back = ReadBack(path);
        ASSERT_NE(back, nullptr);
        // Kinds without a type of their own in the file come back as the kind of their type.
        EXPECT_EQ(DescribePage(back), DescribePage(page));
        T_PAGE_DOCUMENT *bd = FindPageDocument(back);
        EXPECT_EQ(bd->pagemask, doc->pagemask);
        EXPECT_EQ(back->UserAreaColour, 0xff336699u);
        EXPECT_EQ(back->pos.w, page->pos.w);
        EXPECT_STREQ(back->node.name, "Test page");
        EXPECT_NE(bd->declarations, 0u) << "a page read from its file has it";
        // Reading sets many fields of the new page, and none of that may count as a change by the
        // user, or closing an untouched page would ask for a save.
        EXPECT_FALSE(IsPageModified(bd));
        const std::string text = Text(optimise ? "optimised.cpp" : "all.cpp");
        EXPECT_NE(text.find("\r\n"), std::string::npos);
        // Between two proper line ends stands a CR, so even an empty line gives no LF directly
        // after another. Finding "\n\n" would mean a line that ends in LF alone.
        EXPECT_EQ(text.find("\n\n"), std::string::npos) << "every line ends with CR LF";
        RemoveWindow(back);
    }
}

TEST_F(PageFile, OptimisedSectionsListOnlyChanges)
{
    LayoutbenchConfig()->flags = LB_OPTIMISE_SOURCE;
    // The three gadgets share their x, and their maximum differs where it matters. That way it
    // shows which fields the writer compares with the last gadget written.
    ASSERT_NE(Make(7, 10, 10, 100, 20), nullptr);    // string
    ASSERT_NE(Make(9, 10, 40, 100, 16), nullptr);    // scroll bar
    ASSERT_NE(Make(12, 10, 70, 100, 20), nullptr);   // button
    ASSERT_TRUE(SavePage(page, Sys("opt.cpp").c_str()));
    const std::string text = Text("opt.cpp");
    std::vector<std::string> sections;
    // Cuts the text into one piece per gadget, from the start marker to the end marker. The at++
    // steps past the marker just found, or the search would find it for ever.
    for (size_t at = 0; (at = text.find("START_OBJECT: GADGET */", at)) != std::string::npos; at++) {
        sections.push_back(text.substr(at, text.find("END_OBJECT: GADGET", at) - at));
    }
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_NE(sections[0].find("\tgadinit.x=10;"), std::string::npos);
    EXPECT_NE(sections[0].find("\tgadinit.item_code=0x1;"), std::string::npos);
    EXPECT_EQ(sections[0].find("\tgadinit.tab[0]="), std::string::npos) << "zero, as the running record";
    EXPECT_EQ(sections[0].find("hover_text"), std::string::npos);
    // A string gadget's maximum is written as a name and not as a number, so the gadget after it
    // cannot simply take it over.
    EXPECT_NE(sections[0].find("\tgadinit.max=STRINGS_MAX_SIZE;"), std::string::npos);
    EXPECT_EQ(sections[1].find("\tgadinit.x="), std::string::npos) << "the same x";
    EXPECT_NE(sections[1].find("\tgadinit.y=40;"), std::string::npos);
    EXPECT_NE(sections[1].find("\tgadinit.max=64;"), std::string::npos) << "after a string gadget the maximum is written";
    // The button has the same maximum as the scroll bar before it, so the line is left out here.
    EXPECT_EQ(sections[2].find("\tgadinit.max="), std::string::npos);
    EXPECT_NE(sections[2].find("\tgadinit.type=GADGET_TYPE_BUTTON;"), std::string::npos);
    t_Window *back = ReadBack(Sys("opt.cpp"));
    ASSERT_NE(back, nullptr);
    // Leaving fields out is sound only if the reader carries them over from gadget to gadget in
    // the same way. This comparison proves the two sides agree.
    EXPECT_EQ(DescribePage(back), DescribePage(page));
}

TEST_F(PageFile, TheSectionsLines)
{
    // No flags means write-all mode and no backups, so every line looked for below has to be in
    // the file whatever its value.
    LayoutbenchConfig()->flags = 0;
    t_gadget *scene = Make(16, 10, 10, 60, 40);
    // Two bits without a name in the table are mixed with one that has a name. The second gadget
    // has an unnamed bit alone, which has to give 0 and not an empty value that would not compile.
    PageGadgetOf(scene)->designflags = 0x4 | 0x400000 | GADGET_FLAGS_BOLD;
    t_gadget *none = Make(12, 100, 10, 60, 20);
    PageGadgetOf(none)->designflags = 0x4;
    ASSERT_TRUE(SavePage(page, Sys("lines.cpp").c_str()));
    const std::string text = Text("lines.cpp");
    const auto count = [&](const std::string &what) {
        size_t n = 0;
        // Moves on by one character after each find, so every place where the text begins is
        // counted.
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at++) {
            n++;
        }
        return n;
    };
    EXPECT_EQ(count("\tcase ACT_"), 1u) << "only IDCMP_TERMINATE";
    EXPECT_NE(text.find("\tcase ACT_TERMINATE:\r\n\t\tRemoveWindow(win);\r\n\t\treturn(0);\r\n"), std::string::npos);
    // The window is called "Test page". The blank cannot stand in an identifier and drops out of
    // both function names, while the ICreateWindow call keeps it.
    EXPECT_NE(text.find("u32 TestpageMsg(T_WINDOW *win,u32 item_code,u32 msg,void *data)"), std::string::npos);
    EXPECT_NE(text.find("T_WINDOW *OpenTestpageWindow()"), std::string::npos);
    EXPECT_NE(text.find("\tcase 0x1:\t\t/*New Scene gadget*/\r\n\t\tbreak;"), std::string::npos);
    EXPECT_NE(text.find("\tgadinit.flags=GADGET_FLAGS_BOLD;"), std::string::npos) << "0x4 and 0x400000 dropped";
    EXPECT_NE(text.find("\tgadinit.flags=0;"), std::string::npos) << "no named bit";
    EXPECT_NE(text.find("\tgadinit.type=GADGET_TYPE_SCENE;\r\n"), std::string::npos);
    EXPECT_NE(text.find("\tgadinit.data=&sg;\r\n"), std::string::npos);
    EXPECT_NE(text.find("\twin_init.flags=WF_CLOSE|WF_RESIZE|WF_TITLE|WF_MOVE|WF_BORDER|WF_CHILD|WF_CLIP_PARENT;"),
              std::string::npos);
    EXPECT_NE(text.find("\twin_init.idcmp=IDCMP_TERMINATE;"), std::string::npos);
    EXPECT_NE(text.find("\twin_init.bitmap=NULL;\r\n\twin_init.message=TestpageMsg;\r\n\twin_init.icon_bank=NULL;"),
              std::string::npos);
    EXPECT_NE(text.find("\twin=ICreateWindow(\"Test page\");"), std::string::npos);
    EXPECT_EQ(text.find("UserAreaColour"), std::string::npos) << "the default colour is not written";
    EXPECT_NE(text.find("\tSetGadgetColours(gad,0x"), std::string::npos);
    EXPECT_EQ(text.find("T_MENU_HANDLER"), std::string::npos) << "a page has no menus";
    // The last marker has to be the very end of the file, so nothing may be written after it, not
    // even an empty line.
    EXPECT_TRUE(text.ends_with("\treturn(win);\r\n}\r\n/*Layoutbench: END_OBJECT: PAGE */\r\n"));
}

TEST_F(PageFile, TheMaskFormat)
{
    struct Case {
        uint32_t mask;
        const char *text;
    };
    // The names come out in the order of the table, not in the order the bits are given here:
    // DISABLED stands before BOLD. GADGET_FLAGS_XY is two bits and is written as its two single
    // names.
    const Case cases[] = {
        {0, "0"},
        {0x4 | 0x400000, "0"},
        {GADGET_FLAGS_BOLD | GADGET_FLAGS_DISABLED, "GADGET_FLAGS_DISABLED|GADGET_FLAGS_BOLD"},
        {GADGET_FLAGS_XY, "GADGET_FLAGS_HORIZONTAL|GADGET_FLAGS_VERTICAL"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FormatMaskNames(PageGadgetFlagNames, c.mask), c.text);
    }
    // The wheel's value has two bits set, and the table is matched bit by bit, so it yields no
    // name even when both bits are in the mask. The button beside it is still named.
    EXPECT_EQ(FormatMaskNames(PageActionNames, ACT_MOUSE_WHEEL | ACT_LMOUSE_UP), "ACT_LMOUSE_UP") << "two bits: never";
}

// The start of a page file up to the end of its window section, so a test can put gadget sections
// behind it and close with kTail. Its place of 300, 300 and its icon 7 are there to show that the
// reader does not take them.
const char *kHead = "/*Layoutbench: START_OBJECT: MESSAGE */\nignored\n/*Layoutbench: END_OBJECT: MESSAGE */\n"
                    "/*Layoutbench: START_OBJECT: PAGE */\nT_WINDOW *OpenHandWindow()\n{\n\tT_WINDOWOBJINIT win_init;\n"
                    "/*Layoutbench: START_OBJECT: WINDOW */\n\twin_init.flags=WF_TITLE|WF_MOVE;\n\twin_init.x=300;\n"
                    "\twin_init.y=300;\n\twin_init.w=300;\n\twin_init.h=200;\n\twin_init.icon=7;\n"
                    "\twin_init.idcmp=IDCMP_TERMINATE|IDCMP_KEY;\n\twin=ICreateWindow(\"Hand made\");\n"
                    "/*Layoutbench: END_OBJECT: WINDOW */\n";
const char *kTail = "\treturn(win);\n}\n/*Layoutbench: END_OBJECT: PAGE */\n";

std::string Section(const std::string &type, const std::string &name, const std::string &more = "")
{
    // The lines of more stand between the type and the CreateGadget call, since the call is what
    // makes the gadget from the fields read so far.
    return "/*Layoutbench: START_OBJECT: GADGET */\n\tgadinit.type=" + type + ";\n" + more + "\tgad=CreateGadget(\"" +
           name + "\");\n/*Layoutbench: END_OBJECT: GADGET */\n";
}

TEST_F(PageFile, TheReadersRulesOnHandWrittenFiles)
{
    const std::string text = std::string(kHead) +
        Section("GADGET_TYPE_VU_16", "vu", "\tgadinit.item_code=0x9;\n") +
        Section("GADGET_TYPE_COLOUR_BAR", "bar") + Section("GADGET_TYPE_COLOUR_BOX", "box") +
        Section("GADGET_TYPE_SLIDER", "slide", "\tgadinit.flags=GADGET_FLAGS_BOLD;\n\tgadinit.x=10;\n"
                "\tgadinit.base_width=20;\n\tgadinit.base_height=100;\n\tgadinit.item_code=0x1;\n") +
        Section("GADGET_TYPE_LIST_BOX", "Renamed list", "\tgadinit.flags=0;\n\tgadinit.item_code=0x2;\n") +
        Section("GADGET_TYPE_BUTTON", "Renamed button", "\tgadinit.item_code=0x3;\n"
                "\tgadinit.hover_text=\"say \"hi\" now\";\n\tgadinit.flags= GADGET_FLAGS_BOLD|GADGET_FLAGS_UNKNOWN;\n"
                "\tNotAField(gad);\n") +
        kTail;
    t_Window *back = ReadBack(Write("hand.cpp", text));
    ASSERT_NE(back, nullptr);
    // The fixture's own page stays empty: the gadgets read belong to the new window, not to the
    // page that was active.
    ASSERT_EQ(Count(), 0u);
    std::vector<t_gadget *> g;
    for (t_gadget *x = FirstPageGadget(back); x != nullptr; x = NextPageGadget(x)) {
        g.push_back(x);
    }
    // The three kinds that make nothing stand first, so the gadgets after them also show that a
    // skipped section does not disturb the ones that follow.
    ASSERT_EQ(g.size(), 3u) << "VU_16, COLOUR_BAR and COLOUR_BOX make nothing";
    EXPECT_EQ(g[0]->type, GADGET_TYPE_SLIDER);
    EXPECT_NE(PageGadgetOf(g[0])->designflags & GADGET_FLAGS_VERTICAL, 0u) << "no orientation reads vertical";
    EXPECT_STREQ(g[1]->name.text, "My Listbox") << "a renamed list box keeps its kind's name";
    EXPECT_STREQ(g[2]->name.text, "Renamed button") << "a labelled kind takes the name read";
    EXPECT_STREQ(g[2]->hover.text, "say \"hi\" now") << "an old file's plain quotes read whole";
    EXPECT_EQ(PageGadgetOf(g[2])->designflags & GADGET_FLAGS_BOLD, 0u) << "a blank before a name makes it unknown";
    EXPECT_EQ(back->relative.x, 16) << "the cascade place, not the file's";
    // The cascade starts at 16, 16, and y is moved down by the 26 of the tool bar, giving 42. The
    // next page opened, below, gets x 32.
    EXPECT_EQ(back->relative.y, 16 + 26) << "below the tool bar";
    const T_PAGE_DOCUMENT *bd = FindPageDocument(back);
    ASSERT_NE(bd->linemap, nullptr);
    // Turns the map into one character per line read, so a failure shows which lines were marked.
    // Here it is the line NotAField(gad); alone.
    std::string unread;
    for (uint32_t i = 0; i < bd->linesread; i++) {
        unread += bd->linemap[i] != 0 ? '1' : '.';
    }
    EXPECT_EQ(std::count(unread.begin(), unread.end(), '1'), 1) << unread << ": only the line no rule takes is marked";
    EXPECT_EQ(back->icon, 0) << "the icon is not taken";
    EXPECT_EQ(FindPageDocument(back)->pagemask, uint32_t(IDCMP_TERMINATE | IDCMP_KEY));
    EXPECT_EQ(FindPageDocument(back)->declarations & PAGE_DECL_APP_CONFIG, 0u);
    EXPECT_NE(FindPageDocument(back)->declarations & PAGE_DECL_WINDOWOBJINIT, 0u);

    std::string config = text;
    // 26 is the length of "T_WINDOW *OpenHandWindow()", so the whole head of the function is
    // exchanged for one that takes a configuration, and the rest stays the same.
    config.replace(config.find("T_WINDOW *OpenHandWindow()"), 26, "T_WINDOW *OpenHandWindow(T_APP_CONFIG *c)");
    t_Window *other = ReadBack(Write("config.cpp", config));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(FindPageDocument(other)->declarations & PAGE_DECL_APP_CONFIG, 0u);
    EXPECT_EQ(other->relative.x, 32) << "the next cascade place";
}

TEST_F(PageFile, TabLinksAndOrder)
{
    t_gadget *a = Make(12, 10, 10, 40, 20);
    t_gadget *b = Make(12, 60, 10, 40, 20);
    t_gadget *c = Make(12, 110, 10, 40, 20);
    // The group box gets no tab number, so it has to stay outside the ring of links.
    t_gadget *group = Make(11, 5, 5, 200, 60);
    PageGadgetOf(a)->tabnumber = 1, PageGadgetOf(b)->tabnumber = 2, PageGadgetOf(c)->tabnumber = 3;
    SetTabLinks(page);
    // The links hold item codes, here 1, 2 and 3, and close to a ring. a's link back is c's code 3
    // with bit 31 added, which marks where the ring starts: 0x80000000 | 3.
    EXPECT_EQ(a->previous, 0x80000003u) << "first: the last before it, bit 31";
    EXPECT_EQ(a->next, 2u);
    EXPECT_EQ(b->previous, 1u);
    EXPECT_EQ(c->next, 1u);
    EXPECT_EQ(group->previous | group->next, 0u);
    // The numbers are wiped so that what is checked next can come from the links alone.
    for (t_gadget *g : {a, b, c}) {
        PageGadgetOf(g)->tabnumber = 0;
    }
    SetTabOrderFromLinks(page);
    EXPECT_EQ(PageGadgetOf(a)->tabnumber, 1);
    EXPECT_EQ(PageGadgetOf(b)->tabnumber, 2);
    EXPECT_EQ(PageGadgetOf(c)->tabnumber, 3);
    // A chain that loops without coming back to the first: 1 -> 2 -> 3 -> 2.
    c->next = 2;
    SetTabOrderFromLinks(page);
    EXPECT_EQ(PageGadgetOf(c)->tabnumber, 3) << "the walk ends";
    // The same code without bit 31. No gadget is marked as the first any more, so the walk has
    // nowhere to start and the numbers go to 0.
    a->previous = 3;
    SetTabOrderFromLinks(page);
    EXPECT_EQ(PageGadgetOf(a)->tabnumber, 0) << "no first gadget: none numbered";
}

TEST_F(PageFile, OrderGadgetsByType)
{
    LayoutbenchConfig()->flags = LB_ORDER_BY_TYPE;
    t_gadget *b1 = Make(12, 10, 10, 40, 20);   // button, type 1
    t_gadget *s1 = Make(7, 10, 40, 40, 20);    // string, 10
    t_gadget *b2 = Make(12, 60, 10, 40, 20);
    t_gadget *t1 = Make(6, 10, 70, 40, 20);    // text, 7
    ASSERT_TRUE(SavePage(page, Sys("order.cpp").c_str()));
    std::vector<t_gadget *> order;
    // The order is read from the page and not from the file, so saving with this flag rearranges
    // the gadgets of the open page itself.
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        order.push_back(g);
    }
    // The types are 10, 7, 1 and 1. The two buttons are equal and must keep the order in which
    // they were made, or repeated saves would shuffle them.
    EXPECT_EQ(order, (std::vector<t_gadget *>{s1, t1, b1, b2})) << "falling type, earlier first among equals";
}

TEST_F(PageFile, OpeningChecks)
{
    Make(12, 10, 10, 40, 20);
    ASSERT_TRUE(SavePage(page, Sys("page.cpp").c_str()));
    // The file has just been saved from the fixture's page, yet it opens: a save through SavePage
    // alone does not make it count as open.
    t_Window *first = ReadBack(Sys("page.cpp"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Logged("Lines in file " + Sys("page.cpp") + " : ")) << AllLogged();
    EXPECT_EQ(ReadBack(Sys("page.cpp")), nullptr);
    EXPECT_TRUE(Open("Layoutbench error")) << "File ... is already open.";
    // A lower position in the list is nearer the front, so the page that is already open has to
    // come before the fixture's page.
    EXPECT_LT(GetNodePosition(&main->children, &first->node), GetNodePosition(&main->children, &page->node))
        << "brought to the front";

    // Only the first section gives an item code. The two others leave it out and so take over the
    // 5 of the section before, as they would in an optimised file, which makes three gadgets with
    // one code.
    const std::string dup = std::string(kHead) + Section("GADGET_TYPE_BUTTON", "one", "\tgadinit.item_code=0x5;\n") +
                            Section("GADGET_TYPE_BUTTON", "two") + Section("GADGET_TYPE_CHECK_BOX", "three") + kTail;
    t_Window *p = ReadBack(Write("dup.cpp", dup));
    ASSERT_NE(p, nullptr);
    std::vector<uint32_t> codes;
    for (t_gadget *g = FirstPageGadget(p); g != nullptr; g = NextPageGadget(g)) {
        codes.push_back(PageGadgetOf(g)->itemcode);
    }
    // The first owner keeps its 5 and the others get the lowest free codes, 1 and 2.
    EXPECT_EQ(codes, (std::vector<uint32_t>{5, 1, 2}));
    EXPECT_TRUE(Open("Layoutbench warning"));
    // The codes no longer match those in the file, so the page counts as modified and closing it
    // offers a save. Its path is still the file it came from.
    EXPECT_TRUE(IsPageModified(FindPageDocument(p)));
    EXPECT_STREQ(FindPageDocument(p)->path.text, Sys("dup.cpp").c_str());
}

TEST_F(PageFile, TextsAreEscaped)
{
    std::strcpy(doc->name, "a(){x();}b \"q\" \\ */");
    // The window's name points into the document's own buffer, so the title and the name that is
    // saved are the same text.
    page->node.name = doc->name;
    t_gadget *g = Make(12, 10, 10, 60, 20);
    const std::string hover = "say \"hi\" \\ back */ end";
    AllocString(hover.c_str(), &g->hover);
    AllocString("Name */ \"x\"", &g->name);
    // The label is set along with the name shown, so the design record and the gadget agree when
    // the page is saved.
    std::snprintf(PageGadgetOf(g)->label, PAGE_LABEL_SIZE, "%s", g->name.text);
    ASSERT_TRUE(SavePage(page, Sys("escape.cpp").c_str()));
    const std::string text = Text("escape.cpp");
    EXPECT_NE(text.find("u32 axbqMsg("), std::string::npos) << "the identifier keeps letters, digits and _";
    // Inside a comment the closing sign would end it early and turn the rest of the name into
    // code, so a blank is put between its two characters. In a quoted text, as in the next check,
    // it does no harm and stays.
    EXPECT_NE(text.find("\tcase 0x1:\t\t/*Name * / \"x\"*/"), std::string::npos);
    EXPECT_NE(text.find("\tgadinit.hover_text=\"say \\\"hi\\\" \\\\ back */ end\";"), std::string::npos);
    t_Window *back = ReadBack(Sys("escape.cpp"));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->node.name, doc->name);
    t_gadget *bg = FirstPageGadget(back);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(std::string(bg->hover.text), hover);
    // The name comes back exact because it is read from the CreateGadget call, not from the
    // altered comment.
    EXPECT_STREQ(bg->name.text, "Name */ \"x\"");
    // An identifier cannot begin with a digit, so an underscore goes in front. When no usable
    // character is left, as on the next line, the name falls back to "Page".
    EXPECT_EQ(PageIdentifier("9 lives"), "_9lives");
    EXPECT_EQ(PageIdentifier("  "), "Page");
}

TEST_F(PageFile, Backups)
{
    Make(12, 10, 10, 40, 20);
    exectest::Write(folder / "menu.cpp", "old page\r\n");
    struct Case {
        const char *setting;
        const char *backup;   // relative to the folder; null: none
        bool saved;
        const char *why;
    };
    const Case cases[] = {
        {"", "menu.bak", true, "no backup path: beside it"},
        {"Backup", "Backup/menu.cpp", true, "a folder below, made when missing"},
        {"..\\elsewhere", nullptr, false, "a parent step is refused"},
    };
    for (const Case &c : cases) {
        LayoutbenchConfig()->flags = LB_SAVE_BACKUPS;
        std::snprintf(LayoutbenchConfig()->backuppath, sizeof(LayoutbenchConfig()->backuppath), "%s", c.setting);
        // Each round begins with the old text again, since the round before may have replaced it.
        // Finding that text in the backup shows that it was copied before the new page was
        // written.
        exectest::Write(folder / "menu.cpp", "old page\r\n");
        EXPECT_EQ(SavePage(page, Sys("menu.cpp").c_str()), c.saved) << c.why;
        if (c.backup != nullptr) {
            EXPECT_EQ(Text(c.backup), "old page\r\n") << c.why;
            EXPECT_NE(Text("menu.cpp").find("START_OBJECT: PAGE"), std::string::npos) << c.why;
        } else {
            // When the backup cannot be made the save is given up as a whole. Writing the page
            // anyway would destroy the one copy of the old text.
            EXPECT_EQ(Text("menu.cpp"), "old page\r\n") << c.why << ": nothing written";
            EXPECT_FALSE(fs::exists(folder.parent_path() / "elsewhere")) << c.why;
            EXPECT_TRUE(Open("Document Save error")) << c.why;
        }
    }
    // The backup flag is still set from the last round, so it is the absence of an old file that
    // makes the backup needless here.
    LayoutbenchConfig()->backuppath[0] = 0;
    EXPECT_TRUE(SavePage(page, Sys("new.cpp").c_str())) << "a new file needs no backup";
    EXPECT_FALSE(fs::exists(folder / "new.bak"));
}

TEST_F(PageFile, ASaveThatCannotBeWrittenIsReported)
{
    Make(12, 10, 10, 40, 20);
    LayoutbenchConfig()->flags = 0;
    EXPECT_FALSE(SavePage(page, Sys("missing\\menu.cpp").c_str())) << "a folder that does not exist";
    EXPECT_TRUE(Open("Document Save error"));
    // A folder that is not empty cannot be replaced by a file of the same name, so the save fails
    // at its last step and not at its first.
    fs::create_directories(folder / "menu.cpp" / "inside");
    EXPECT_FALSE(SavePage(page, Sys("menu.cpp").c_str())) << "the target is a folder";
    EXPECT_TRUE(fs::is_directory(folder / "menu.cpp" / "inside")) << "left as it was";
    // The one entry is the folder menu.cpp. A temporary file left behind by either failed save
    // would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(PageFile, ASaveThatFailsLeavesTheOldFile)
{
    // Root is not bound by the folder's rights, so the save would succeed and the test would fail
    // for no fault of the tool.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    Make(12, 10, 10, 40, 20);
    LayoutbenchConfig()->flags = 0;
    exectest::Write(folder / "menu.cpp", "old page\r\n");
    // The folder refuses new files while menu.cpp itself could still be written. That the save
    // fails shows it goes through a new file in the folder and does not write over the old one in
    // place.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SavePage(page, Sys("menu.cpp").c_str()));
    // The rights are given back before the checks, so that TearDown can remove the folder even if
    // one of them fails.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(Text("menu.cpp"), "old page\r\n");
    EXPECT_TRUE(Open("Document Save error"));
}

TEST_F(PageFile, SavedPagesCompile)
{
    FillEveryKind();
    page->UserAreaColour = 0xff112233u;
    // All bits but the highest, so every message that has a name gets its line and its case in the
    // file, and all of them have to compile.
    doc->pagemask = 0x7FFFFFFF;
    // Title and hover text hold quotes, a backslash and a comment end, the characters that would
    // break the source if the writer let one through.
    std::strcpy(doc->name, "a(){x();}b \"q\"");
    page->node.name = doc->name;
    AllocString("quote \" back \\ close */", &FirstPageGadget(page)->hover);
    const std::string stub = std::string(std::getenv("ZVX_TEST_DATA")) + "/page_stub.h";
    for (const bool optimise : {false, true}) {
        LayoutbenchConfig()->flags = optimise ? uint32_t(LB_OPTIMISE_SOURCE) : 0u;
        const std::string name = optimise ? "compile_opt.cpp" : "compile_all.cpp";
        ASSERT_TRUE(SavePage(page, Sys(name).c_str()));
        // The compiler only checks the syntax and the types and makes no file. The stub is
        // included ahead of the page and supplies the framework's names. Errors are sent to the
        // standard output because that is all the pipe carries.
        const std::string command = "g++ -std=c++20 -fsyntax-only -include " + stub + " -x c++ " +
                                    (folder / name).string() + " 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[512];
        // The output is read to its end before pclose. A compiler with a long list of errors would
        // otherwise wait on a full pipe while the test waits for it to finish.
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            out += buffer;
        }
        EXPECT_EQ(pclose(pipe), 0) << out;
    }
}

TEST_F(PageFile, DamagedFilesGiveAPageOrNone)
{
    const std::string many = [] {
        std::string s = kHead;
        for (int i = 0; i < 10000; i++) {
            s += Section("GADGET_TYPE_BUTTON", "b");
        }
        return s + kTail;
    }();
    struct Case {
        std::string text;
        int gadgets;   // -1: no page
        const char *why;
    };
    // The case with a NUL gives its length outright, because a string built from a plain literal
    // would stop at the NUL and lose the rest. The long numbers, lines and names are there to
    // overrun fixed buffers and integer ranges.
    const std::vector<Case> cases = {
        {"", -1, "empty"},
        {std::string("/*Layoutbench: START_OBJECT: PAGE */\n\0binary", 45), -1, "a NUL"},
        {std::string(kHead).substr(0, 200), -1, "cut in the window section: it ends the file, the page is made"},
        {std::string(kHead) + "/*Layoutbench: START_OBJECT: GADGET */\n\tgadinit.type=GADGET_TYPE_BUTTON;\n", 1,
         "a section without its END marker"},
        {std::string(kHead) + "\tgadinit.x=" + std::string(5000, '7') + ";\n" + Section("GADGET_TYPE_BUTTON", "b") + kTail, 1,
         "a line of 5,000 characters"},
        {std::string(kHead) + Section("GADGET_TYPE_BUTTON", "b", "\tgadinit.x=1234567890123456789012345678901234567890;\n"
                                      "\tgadinit.min=-99999999999999999999;\n") + kTail, 1, "numbers of 40 digits"},
        {std::string(kHead) + Section("GADGET_TYPE_BUTTON", std::string(300, 'n'),
                                      "\tgadinit.hover_text=\"" + std::string(400, 'h') + "\";\n\tgadinit.flags=|| |;\n") +
             kTail, 1, "long texts and blank names"},
        {many, 10000, "10,000 gadget sections"},
        {"/*Layoutbench: START_OBJECT: PAGE */\nhead\n{\n/*Layoutbench: START_OBJECT: WINDOW */\n\twin_init.w=31;\n"
         "\twin_init.h=12;\n/*Layoutbench: END_OBJECT: WINDOW */\n", -1, "a window of 31 by 12"},
        {"/*Layoutbench: START_OBJECT: OTHER */\n", -1, "no page marker"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = Write("damaged" + std::to_string(n++) + ".cpp", c.text);
        // OpenPage is called directly, without the check for open files and the cascade of boxes
        // around it, so the reader alone decides the result.
        t_Window *p = OpenPage(main, path.c_str());
        // The file cut at 200 characters and the one that sets its own window size are left out
        // here: for them a page and no page are both accepted, and the test asks only that the
        // reader survives.
        if (c.gadgets < 0 && c.text.find("win_init.w") == std::string::npos && c.text.size() != 200) {
            EXPECT_EQ(p, nullptr) << c.why;
        }
        if (c.gadgets >= 0) {
            ASSERT_NE(p, nullptr) << c.why;
            uint32_t count = 0;
            for (t_gadget *g = FirstPageGadget(p); g != nullptr; g = NextPageGadget(g)) {
                count++;
                // 127 characters and the NUL fill 128 bytes. The name of 300 and the hover text of
                // 400 have to be cut to that length.
                EXPECT_LE(std::strlen(g->name.text), 127u) << c.why;
                EXPECT_LE(g->hover.text != nullptr ? std::strlen(g->hover.text) : 0u, 127u) << c.why;
            }
            EXPECT_EQ(count, uint32_t(c.gadgets)) << c.why;
        }
        // The page is removed and a frame run after every case, so the next file meets the same
        // main window and the 10,000 gadgets do not pile up.
        if (p != nullptr) {
            RemoveWindow(p);
        }
        Frames(1);
    }
    EXPECT_TRUE(Logged("OpenPage error, no page marker found"));
}

}  // namespace

namespace {

// The two pages the tests ship, as the tool writes them: a form of every kind and a small
// dialog. ZVX_WRITE_GOLDEN=1 writes them anew.
class PinnedPages : public PageFile {
public:
    t_gadget *Put(t_Window *p, uint16_t tool, int16_t x, int16_t y, int16_t w, int16_t h, const char *label = nullptr,
                  uint16_t tab = 0)
    {
        // The range 0 to 100 in steps of 1 is the same for all gadgets, so the optimised file does
        // not have to repeat it and stays short.
        T_GADGETOBJECTINIT init{};
        init.x = x, init.y = y, init.base_width = uint16_t(w), init.base_height = uint16_t(h);
        init.min = 0, init.max = 100, init.step = 1;
        t_gadget *g = CreateGadgetOfKind(p, tool, &init);
        EXPECT_NE(g, nullptr);
        if (g != nullptr && label != nullptr) {
            T_PAGE_GADGET *d = PageGadgetOf(g);
            std::snprintf(d->label, sizeof(d->label), "%s", label);
            // The node's name points at the gadget's own copy of the text, so it has to be set
            // again after AllocString has made a new one. Without a label the kind keeps its own
            // text.
            AllocString(d->label, &g->name);
            g->node.name = g->name.text;
        }
        if (g != nullptr) {
            // 0 leaves the gadget out of the tab order. That is the default, used for the group
            // box and the plain text.
            PageGadgetOf(g)->tabnumber = tab;
        }
        return g;
    }
    t_Window *Dialog()
    {
        t_Window *p = CreatePageWindow(main, "Small dialog", 0x7C, 0, 0, 300, 180);
        Put(p, 11, 6, 6, 280, 90, "Sign in");
        Put(p, 6, 16, 24, 60, 16, "Name:");
        Put(p, 7, 80, 22, 190, 18, nullptr, 1);
        Put(p, 1, 16, 56, 140, 16, "Remember me", 2);
        // Made fifth but also fifth in the tab order, behind OK with 3 and Cancel with 4. The
        // numbers thus differ from the order of making, and the file has to keep the two apart.
        Put(p, 4, 170, 56, 100, 16, nullptr, 5);
        Put(p, 12, 100, 110, 80, 24, "OK", 3);
        Put(p, 12, 190, 110, 80, 24, "Cancel", 4);
        return p;
    }
    t_Window *Form()
    {
        t_Window *p = CreatePageWindow(main, "Every kind", 0x7C, 0, 0, 420, 320);
        // One row of x, y, width and height per tool, in the order of the tool numbers: tool 1
        // uses row 0. A new tool needs a row of its own, or it would be made at 0, 0 with no size.
        const int16_t at[PAGE_TOOL_COUNT][4] = {
            {10, 10, 100, 16}, {10, 30, 120, 80}, {10, 116, 120, 16}, {140, 10, 120, 16}, {270, 10, 16, 100},
            {140, 30, 80, 16}, {140, 50, 120, 18}, {140, 74, 120, 90}, {10, 140, 120, 16}, {300, 10, 16, 100},
            {330, 10, 80, 100}, {10, 170, 80, 24}, {100, 170, 120, 18}, {230, 170, 40, 30}, {280, 170, 60, 60},
            {10, 200, 120, 90}, {140, 200, 60, 40},
        };
        for (uint16_t tool = 1; tool <= PAGE_TOOL_COUNT; tool++) {
            const int16_t *r = at[tool - 1];
            // Tool 11, the group box, takes no part in the tab order. The tools after it move down
            // by one to leave no gap: 10 gets 10 and 12 gets 11.
            Put(p, tool, r[0], r[1], r[2], r[3], nullptr, tool == 11 ? 0 : uint16_t(tool < 11 ? tool : tool - 1));
        }
        return p;
    }
};

TEST_F(PinnedPages, AreWrittenAsShippedAndReadBackTheSame)
{
    LayoutbenchConfig()->flags = LB_OPTIMISE_SOURCE;
    const std::string data = std::getenv("ZVX_TEST_DATA");
    const bool write = std::getenv("ZVX_WRITE_GOLDEN") != nullptr;
    struct Case {
        const char *file;
        t_Window *(PinnedPages::*make)();
    };
    const Case cases[] = {{"dialog.cpp", &PinnedPages::Dialog}, {"everykind.cpp", &PinnedPages::Form}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        t_Window *p = (this->*c.make)();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(SavePage(p, Sys(c.file).c_str()));
        const fs::path pinned = fs::path(data) / c.file;
        if (write) {
            // Once the pinned file has been overwritten, the comparison below holds of itself, so
            // a run with the variable set proves nothing about the writer. The new files have to
            // be looked over before they are kept.
            fs::copy_file(folder / c.file, pinned, fs::copy_options::overwrite_existing);
        }
        EXPECT_EQ(Text(c.file), exectest::Read(pinned)) << "the writer's output changed";
        // The pinned file is opened and not the copy just saved, so the shipped data itself is
        // shown to be readable.
        t_Window *back = OpenPageDocument(main, exectest::Sys(pinned).c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(DescribePage(back), DescribePage(p));
        // Both pages go before the next case, so that it starts from a main window without the
        // pages of this one.
        RemoveWindow(back);
        RemoveWindow(p);
        Frames(1);
    }
}

}  // namespace

namespace {

// A fixed number of damaged copies of the shipped pages through the reader (the fuzz target's
// road, run here under AddressSanitizer): cut, bytes changed, lines repeated, markers mixed.
TEST_F(PageFile, MutatedPagesGiveAPageOrNone)
{
    const std::string data = std::getenv("ZVX_TEST_DATA");
    const std::string sources[] = {exectest::Read(fs::path(data) / "dialog.cpp"),
                                   exectest::Read(fs::path(data) / "everykind.cpp")};
    // The seed is fixed and the standard lays down the sequence of mt19937, so a failing copy
    // comes back in the same round of every run.
    std::mt19937 random(1);
    const char *pieces[] = {"START_OBJECT", "END_OBJECT", "GADGET", "WINDOW", "PAGE", "=", "\"", ";", "|", "0x",
                            "\r\n", "\n", "gadinit.type=GADGET_TYPE_SLIDER;", "win_init.w=-5;", "CreateGadget(\""};
    int pages = 0;
    for (int i = 0; i < 400; i++) {
        std::string text = sources[i % 2];
        const int edits = 1 + int(random() % 8);
        // A cut at position 0 leaves nothing. The loop has to end there, because the remainder by
        // a size of 0 on the next line is undefined.
        for (int e = 0; e < edits && !text.empty(); e++) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text.resize(at); break;
            // Gives 1 to 255 and never 0. A NUL makes the reader refuse the file outright, and
            // such copies would not reach the rules for sections and fields.
            case 1: text[at] = char(random() % 255 + 1); break;
            case 2: text.insert(at, pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))]); break;
            // Repeats up to 199 characters in place, often several whole lines, which doubles
            // fields and markers.
            default: text.insert(at, text.substr(at, random() % 200)); break;
            }
        }
        // The same file is written again in each round. This works because OpenPage does not ask
        // whether it is open and the page is removed before the next round.
        t_Window *p = OpenPage(main, Write("mutated.cpp", text).c_str());
        if (p != nullptr) {
            pages++;
            for (t_gadget *g = FirstPageGadget(p); g != nullptr; g = NextPageGadget(g)) {
                ASSERT_LE(std::strlen(g->name.text), 127u);
            }
            RemoveWindow(p);
        }
        // An occasional frame lets the window system work off what the removed pages left to do.
        // One in every round would make the test slower without trying the reader any harder.
        if (i % 50 == 0) {
            Frames(1);
        }
    }
    // A quarter of the 400 copies at the least. Without this floor a reader that refused every
    // file would pass.
    EXPECT_GT(pages, 100) << "most damaged copies still describe a page";
}

}  // namespace
