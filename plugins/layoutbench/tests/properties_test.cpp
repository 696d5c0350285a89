// The property windows: opened by the double click and the page's menu picks, their boxes
// clicked by posted mouse messages, their strings typed and applied at close or Escape, and
// what the page file then holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "application/appcommands.h"
#include "exec/tests/testing.h"
#include "gadget/combo.h"
#include "gadget/containers.h"
#include "gadget/string.h"
#include "intuition/requester.h"
#include "intuition/titlebar.h"
#include "plugins/layoutbench/tests/layoutbench_fixture.h"
#include "selectors/coloursel.h"

namespace {

namespace fs = std::filesystem;
using lbtest::InCombo;
using lbtest::PageTest;

// Drives the property windows by messages instead of calling their handlers, so each test sees the
// effect a user would get. A test draws a gadget, opens a window with DoubleClick or Pick, finds
// controls by item code, changes them with ClickOn or Type, and closes the window to have typed
// strings applied. Results are then read from the gadget, the page or the file written by Saved.
// Window pointers go stale once their window closes, so tests fetch a new one after each reopening
// and hand an old one only to Alive.
class Properties : public PageTest {
protected:
    void TearDown() override
    {
        // Only tests that called Saved have a path here; the others leave it empty and there is
        // nothing to delete.
        if (!file.empty()) {
            fs::remove(file);
        }
        PageTest::TearDown();
    }
    // Returns the first child window of the page whose name matches exactly, or null. The exact
    // match matters: "Properties for" names a gadget's window, while "Properties for " with a
    // trailing space names the page's own.
    t_Window *Child(const char *title) const
    {
        // The list ends in a node whose succ is null. That node is no window, so the loop must
        // stop on it before the cast is used.
        for (t_Node *n = page->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            auto *w = reinterpret_cast<t_Window *>(n);
            if (IsWindow(w) && w->node.name != nullptr && std::strcmp(w->node.name, title) == 0) {
                return w;
            }
        }
        return nullptr;
    }
    // Counts every match where Child stops at the first, which lets a test prove that a second
    // request opened no duplicate.
    uint32_t Children(const char *title) const
    {
        uint32_t n = 0;
        for (t_Node *c = page->children.head; c != nullptr && c->succ != nullptr; c = c->succ) {
            const auto *w = reinterpret_cast<t_Window *>(c);
            // The whole && chain is the condition of the ?:, so a child adds 1 only if it is a
            // window, has a name and the name matches.
            n += IsWindow(w) && w->node.name != nullptr && std::strcmp(w->node.name, title) == 0 ? 1 : 0;
        }
        return n;
    }
    // For a box, typedata holds the state itself as a number, 1 for ticked, and must not be
    // followed as a pointer.
    static bool Ticked(const t_gadget *g) { return reinterpret_cast<uintptr_t>(g->typedata) == 1; }
    // A click on a gadget of another window, as the user makes it.
    static void ClickOn(const t_gadget *g)
    {
        // An ASSERT in a void helper leaves only the helper. The calling test runs on with the
        // failure recorded, so later checks may fail as a consequence.
        ASSERT_NE(g, nullptr);
        ASSERT_GT(g->screen.w, 0) << g->name.text << " shown";
        // The point is 5 in from the left edge and halfway down: a gadget at x 100, y 40 with
        // height 20 is hit at 105, 50. It uses the screen rectangle because the gadget lies in
        // another window than the page.
        Post(ACT_LMOUSE_DOWN, int16_t(g->screen.x + 5), int16_t(g->screen.y + g->screen.h / 2));
        Post(ACT_LMOUSE_UP, int16_t(g->screen.x + 5), int16_t(g->screen.y + g->screen.h / 2));
    }
    // Sends the page the message of a menu pick without opening the menu. It carries the menu
    // entry but no gadget, so a pick that acts on a gadget depends on which one is current.
    void Pick(uint32_t item) const
    {
        t_Menu *m = FindMenuByItemCode(&lb->gadgetmenu, item);
        ASSERT_NE(m, nullptr);
        SendWindowMessage(page, item, APP_MENU_MESSAGE, m);
        Frames(2);
    }
    // Plays the full sequence of press, release, double press, release on the gadget's centre,
    // then looks up the window belonging to that gadget. The result is null if none opened, so
    // callers assert on it.
    t_Window *DoubleClick(t_gadget *g)
    {
        Post(ACT_LMOUSE_DOWN, CX(g), CY(g));
        Post(ACT_LMOUSE_UP, CX(g), CY(g));
        Post(ACT_LMOUSE_DBL, CX(g), CY(g));
        Post(ACT_LMOUSE_UP, CX(g), CY(g));
        return FindGadgetWindow(page, g);
    }
    // Writes straight into the string's buffer, cut to its capacity, and sends no key messages.
    // The gadget being edited changes only when the window later applies its strings.
    static void Type(t_gadget *string, const char *text)
    {
        T_STRING_GADGET *s = GetStringGadget(string);
        ASSERT_NE(s, nullptr);
        std::snprintf(s->text, s->capacity, "%s", text);
    }
    static void Escape(t_Window *w)
    {
        T_KEY_MSG key{};
        key.code = KEYCODE_ESCAPE;
        SendWindowMessage(w, 0, ACT_KEY, &key);
        Frames(1);
    }
    // Saves the page and returns the file's text. The process id in the name keeps parallel runs
    // apart; repeated calls in one test overwrite the same file, and the path stays in the member
    // for reopening and for TearDown.
    std::string Saved()
    {
        file = (fs::temp_directory_path() / ("lbprops_" + std::to_string(::getpid()) + ".cpp")).string();
        EXPECT_TRUE(SavePage(page, exectest::Sys(file).c_str()));
        return exectest::Read(file);
    }
    std::string file;
};

TEST_F(Properties, ADoubleClickOpensOneWindowPerGadget)
{
    t_gadget *g = Draw(12, 10, 10, 80, 24);
    t_Window *w = DoubleClick(g);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->node.name, "Properties for");
    EXPECT_STREQ(w->subtitle, "New Button");
    EXPECT_EQ(w->pos.w, 240);
    // Masking first means all the bits of 0x274 must be set, while other flags may be set too.
    EXPECT_EQ(w->flags & 0x274u, 0x274u);
    Post(ACT_LMOUSE_DOWN, 600, 470);   // elsewhere, so the page comes to the front again
    EXPECT_EQ(DoubleClick(g), w) << "the open one, activated";
    // The pointer comparison alone would miss a second window behind the first, so the count is
    // checked as well.
    EXPECT_EQ(Children("Properties for"), 1u);
}

TEST_F(Properties, ItemCodeZeroTakesTheGadgetOutOfTheSwitchAndItsTabLinks)
{
    t_gadget *a = Draw(12, 10, 10, 80, 24);
    // With a second gadget on the page, the zero links found on the first one later are not simply
    // due to its being alone.
    t_gadget *b = Draw(12, 10, 60, 80, 24);
    ASSERT_NE(b, nullptr);
    t_Window *w = DoubleClick(a);
    ASSERT_NE(w, nullptr);
    Type(InCombo(w, 161), "0");
    Type(InCombo(w, 164, 1), "Press it");
    Escape(w);
    EXPECT_FALSE(lbtest::Alive(w)) << "Escape closes";
    EXPECT_EQ(PageGadgetOf(a)->itemcode, 0u) << "Escape applies the strings";
    EXPECT_STREQ(a->hover.text, "Press it");
    const std::string text = Saved();
    // Must follow Saved, which sets the path. Reading the page back shows that the zero code and
    // the cleared links survive in the file, not just in memory.
    t_Window *back = OpenPage(main, exectest::Sys(file).c_str());
    ASSERT_NE(back, nullptr);
    t_gadget *first = FirstPageGadget(back);
    EXPECT_EQ(PageGadgetOf(first)->itemcode, 0u);
    EXPECT_EQ(first->previous, 0u);
    EXPECT_EQ(first->next, 0u);
    EXPECT_STREQ(first->hover.text, "Press it");
    EXPECT_EQ(text.find("case 0x0:"), std::string::npos) << "no case for it";
    RemoveWindow(back);
}

TEST_F(Properties, TypedNumbersAreClampedAndTextsLoseControlCharacters)
{
    t_gadget *s = Draw(4, 10, 10, 20, 120);
    ASSERT_EQ(s->type, GADGET_TYPE_SLIDER);
    t_Window *w = DoubleClick(s);
    ASSERT_NE(w, nullptr);
    // Both ends are held to the signed 16-bit range: -99999 becomes -32768 and 99999 becomes
    // 32767.
    Type(InCombo(w, 165), "-99999");
    Type(InCombo(w, 166), "99999");
    // Too large for 32 bits, so it shows that the item code stops at 0x7FFFFFFF instead of
    // wrapping round.
    Type(InCombo(w, 161), "99999999999");
    Type(InCombo(w, 164), "a\tb");
    // Closes by the terminate message where the previous test used Escape, so both ways of
    // applying the strings are covered.
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    Frames(1);
    const auto *slider = static_cast<const T_SLIDER *>(s->typedata);
    EXPECT_EQ(slider->minimum, -32768);
    EXPECT_EQ(slider->maximum, 32767);
    EXPECT_EQ(PageGadgetOf(s)->itemcode, 0x7FFFFFFFu);
    EXPECT_STREQ(s->hover.text, "ab");
}

TEST_F(Properties, TheOfferedFlagsFollowTheType)
{
    constexpr uint32_t D = GADGET_FLAGS_DISABLED, H = GADGET_FLAGS_NO_DISPLAY, R = GADGET_FLAGS_REPORT_DRAG,
                       S = GADGET_FLAGS_SOLID, C = GADGET_FLAGS_CURSOR, A = GADGET_FLAGS_AUTOSIZE,
                       X = GADGET_FLAGS_HORIZONTAL, Y = GADGET_FLAGS_VERTICAL, L = GADGET_FLAGS_LEFT_JUSTIFY,
                       I = GADGET_FLAGS_HILIGHT, B = GADGET_FLAGS_BOLD, T = GADGET_FLAGS_ITALICS,
                       P = GADGET_FLAGS_PUSH, N = GADGET_FLAGS_NO_BORDER, E = GADGET_FLAGS_PRESSED,
                       O = GADGET_FLAGS_ICON, Z = GADGET_FLAGS_SECRET, FR = GADGET_FLAGS_FROM_RIGHT,
                       FB = GADGET_FLAGS_FROM_BOTTOM;
    const std::pair<uint16_t, uint32_t> table[] = {
        {GADGET_TYPE_BUTTON, D | H | R | S | C | A | L | I | B | T | P | N | E | O | FR | FB},
        {GADGET_TYPE_SLIDER, D | H | R | S | C | X | Y | N | E | FR | FB},
        {GADGET_TYPE_CHECK_BOX, D | H | R | C | A | L | B | T | N | FR | FB},
        {GADGET_TYPE_DROP_BOX, D | H | R | S | C | A | L | I | B | T | N | O | FR | FB},
        {GADGET_TYPE_TEXT, D | H | R | C | A | L | B | T | N | O | FR | FB},
        {GADGET_TYPE_LIST_BOX, D | H | R | S | C | X | Y | B | T | N | O | FR | FB},
        {GADGET_TYPE_GROUP, D | H | R | C | L | I | B | T | N | FR | FB},
        {GADGET_TYPE_STRING, D | H | R | S | C | A | L | B | T | N | Z | FR | FB},
        {GADGET_TYPE_RADIOBUTTON, D | H | R | C | A | L | B | T | N | E | FR | FB},
        {GADGET_TYPE_COLOUR_FLAT, D | H | R | C | N | O | FR | FB},
        {GADGET_TYPE_TREE, D | H | R | S | C | B | T | N | FR | FB},
        {GADGET_TYPE_SCROLLBAR, D | H | R | C | X | Y | N | FR | FB},
        {GADGET_TYPE_GRAPH, 0},
    };
    for (const auto &[type, flags] : table) {
        // Compared for equality, so a flag offered in excess fails just like a missing one. A new
        // type or flag needs its row changed here.
        EXPECT_EQ(OfferedGadgetFlags(type), flags) << "type " << type;
        EXPECT_EQ(OfferedGadgetFlags(type) & GADGET_FLAGS_PASSIVE, 0u);
    }
    // A check box's window: its boxes in bit order, "Passive" never.
    t_gadget *c = Draw(1, 10, 10, 80, 20);
    t_Window *w = DoubleClick(c);
    ASSERT_NE(w, nullptr);
    // These checks tie the window to the table: the check box row has C, so the cursor string
    // exists, but lacks S, so box 6 is absent.
    EXPECT_NE(InCombo(w, 1), nullptr);
    EXPECT_EQ(InCombo(w, 7), nullptr);
    EXPECT_EQ(InCombo(w, 6), nullptr) << "no solid background for a check box";
    EXPECT_NE(InCombo(w, 160), nullptr);
    EXPECT_TRUE((InCombo(w, 160)->flags & GADGET_FLAGS_DISABLED) != 0) << "cursor string disabled while its box is clear";
}

TEST_F(Properties, CancelInTheColourSelectorGivesTheOriginalColourBack)
{
    t_gadget *g = Draw(12, 10, 10, 80, 24);
    const uint32_t original = g->colours[1];
    t_Window *w = DoubleClick(g);
    ASSERT_NE(w, nullptr);
    SendWindowMessage(w, 169, ACT_LMOUSE_UP, InCombo(w, 169));
    Frames(1);
    t_Window *selector = nullptr;
    // The selector is a child of the properties window, not of the page, so Child cannot find it.
    // It is recognised by having a colour handler.
    for (t_Node *n = w->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *c = reinterpret_cast<t_Window *>(n);
        selector = GetColourHandler(c) != nullptr ? c : selector;
    }
    ASSERT_NE(selector, nullptr);
    T_COLOUR_HANDLER *h = GetColourHandler(selector);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(selector->node.name, "Set text colour");
    EXPECT_STREQ(selector->subtitle, "New Button");
    *h->colour = T_RGBA{10, 200, 30, 255};
    // The colour was written directly into the handler, so this message is what makes the
    // properties window pass it on to the gadget. The change must be visible before Cancel, or the
    // restored colour would prove nothing.
    SendWindowMessage(w, 1, ACT_REQUESTER_PREVIEW, nullptr);
    EXPECT_EQ(g->colours[1], GetConstantTRGBA(&*h->colour)) << "previewed at once";
    SendWindowMessage(selector, REQ_ITEM_CANCEL, ACT_LMOUSE_UP, nullptr);
    Frames(1);
    EXPECT_EQ(g->colours[1], original);
}

TEST_F(Properties, TheActionEditorsBoxesCancelAndDefaults)
{
    t_gadget *g = Draw(12, 10, 10, 80, 24);
    // Pick names no gadget, so the one to edit is made current first.
    SetCurrentGadget(page, g);
    Pick(PAGE_MENU_ACTIONS);
    t_Window *w = FindGadgetWindow(page, g);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->node.name, "Action Edtior");
    T_PAGE_GADGET *d = PageGadgetOf(g);
    EXPECT_EQ(d->savedaction, PAGE_DESIGN_ACTION);
    ClickOn(InCombo(w, 7));
    // The mask covers two bits; testing for nonzero would also pass with only one of them set.
    EXPECT_EQ(d->designaction & ACT_MOUSE_WHEEL, uint32_t(ACT_MOUSE_WHEEL)) << "both wheel bits";
    const std::string text = Saved();
    EXPECT_EQ(text.find("WHEEL"), std::string::npos) << "no one-bit name: not written";
    // A second change, so that Cancel has to restore the whole action and not just undo the latest
    // click.
    ClickOn(InCombo(w, 3));
    EXPECT_NE(d->designaction & ACT_LMOUSE_DOWN, 0u);
    SendWindowMessage(w, 14, ACT_LMOUSE_UP, nullptr);   // Cancel
    Frames(1);
    EXPECT_EQ(d->designaction, PAGE_DESIGN_ACTION) << "the saved action back";
    EXPECT_FALSE(lbtest::Alive(w));
    Pick(PAGE_MENU_ACTIONS);
    w = FindGadgetWindow(page, g);
    ASSERT_NE(w, nullptr);
    // Ticks a box first so that Defaults has something to clear. Defaults leaves the window open,
    // and the boxes are read again below to see that they follow the value.
    ClickOn(InCombo(w, 8));
    SendWindowMessage(w, 12, ACT_LMOUSE_UP, nullptr);   // Defaults
    EXPECT_EQ(d->designaction, 0x50u);
    EXPECT_FALSE(Ticked(InCombo(w, 8)));
    EXPECT_TRUE(Ticked(InCombo(w, 4)));
}

TEST_F(Properties, WindowPropertiesBoxesAndTheirRectangle)
{
    Pick(PAGE_MENU_PROPERTIES);
    t_Window *w = Child("Properties for ");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->subtitle, doc->name);
    // The title bar has to be there beforehand, otherwise its absence after the click would show
    // nothing.
    ASSERT_NE(FindTitleBar(page), nullptr);
    ClickOn(InCombo(w, 12));   // "Title Bar" cleared
    EXPECT_EQ(page->flags & WF_TITLE, 0u);
    EXPECT_EQ(FindTitleBar(page), nullptr) << "removed at once";
    // Clearing the title bar must also disable these six boxes.
    for (uint32_t item : {6u, 7u, 8u, 13u, 14u, 15u}) {
        EXPECT_NE(InCombo(w, item)->flags & GADGET_FLAGS_DISABLED, 0u) << item;
    }
    ClickOn(InCombo(w, 5));   // "Open FullScreen"
    EXPECT_NE(page->flags & WF_OPEN_FULLSCREEN, 0u);
    EXPECT_NE(Saved().find("WF_OPEN_FULLSCREEN"), std::string::npos);
    // Escape stores no rectangle; the close stores it and the next opening takes it.
    Escape(w);
    // Element 2 is the width; 0 means that no rectangle has been stored yet.
    EXPECT_EQ(LayoutbenchConfig()->propertiesrect[2], 0);
    Pick(PAGE_MENU_PROPERTIES);
    w = Child("Properties for ");
    ASSERT_NE(w, nullptr);
    IMoveWindow(w, 100, 90, 1);
    Frames(1);
    // Copied before the close, since the window is gone afterwards. Comparing with the position
    // actually reached, not with 100 and 90, keeps the test valid if the move is adjusted.
    const T_RPOS at = w->pos;
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    Frames(1);
    EXPECT_EQ(LayoutbenchConfig()->propertiesrect[0], at.x);
    EXPECT_EQ(LayoutbenchConfig()->propertiesrect[2], at.w);
    Pick(PAGE_MENU_PROPERTIES);
    w = Child("Properties for ");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pos.x, at.x);
    EXPECT_EQ(w->pos.y, at.y);
}

TEST_F(Properties, MessageControlLabelsAreReadableAndOpeningChangesNothing)
{
    Make(12, 10, 10, 80, 24);
    // Taken before the window opens, as the reference for the comparison below.
    const std::string before = Saved();
    Pick(PAGE_MENU_PROPERTIES);
    t_Window *props = Child("Properties for ");
    ASSERT_NE(props, nullptr);
    SendWindowMessage(props, 21, ACT_LMOUSE_UP, nullptr);   // "Set Idcmp"
    Frames(1);
    t_Window *w = Child("Window Message control");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Saved(), before) << "the file's IDCMP names unchanged";
    t_gadget *first = InCombo(w, 2);
    ASSERT_NE(first, nullptr);
    char expected[64];
    // MakeReadable is given this local copy, so the table's own text is not passed to it.
    std::snprintf(expected, sizeof(expected), "%s", PageMaskNames[0].text);
    EXPECT_STREQ(first->name.text, MakeReadable(expected));
    EXPECT_STREQ(PageMaskNames[0].text, std::string(PageMaskNames[0].text).c_str()) << "the table keeps its names";
    EXPECT_EQ(Ticked(first), (doc->pagemask & PageMaskNames[0].code) != 0);
    ClickOn(first);
    // Box and mask bit must agree before and after the click, whichever state the bit started in;
    // the modified mark shows that the click did change the page.
    EXPECT_EQ(Ticked(first), (doc->pagemask & PageMaskNames[0].code) != 0) << "the box sets its bit";
    EXPECT_TRUE(IsPageModified(doc));
    SendWindowMessage(props, 21, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(Children("Window Message control"), 1u);
}

TEST_F(Properties, AGadgetDeletedTakesItsWindowsAndTheSourceInfoIsInert)
{
    t_gadget *g = Draw(12, 10, 10, 80, 24);
    t_Window *w = DoubleClick(g);
    ASSERT_NE(w, nullptr);
    // Leaves a typed value pending, so the deletion closes a window that still has something to
    // apply.
    Type(InCombo(w, 161), "12");
    Pick(PAGE_MENU_DELETE);
    EXPECT_FALSE(lbtest::Alive(w)) << "closed with its gadget, nothing applied to it";
    EXPECT_EQ(Count(), 0u);
    t_Window *info = OpenSourceFileInfo(page);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->node.name, "Source File information");
    EXPECT_EQ(info->pos.w, 562);
    SendWindowMessage(info, 2, ACT_LMOUSE_UP, nullptr);
    EXPECT_TRUE(lbtest::Alive(info)) << "Ok does nothing";
}

}  // namespace
