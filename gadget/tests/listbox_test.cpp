// The list box: the bars it shows, its entries' texts, the selection rules of presses and
// keys, the wheel and the drag on the hand-driven clock, the prefix search, its embedded
// bar, and a golden frame on llvmpipe with both bars and a selection.
#include <gtest/gtest.h>
#include <string>
#include "exec/memory.h"
#include "gadget/listbox.h"
#include "simple_fixture.h"
#include "string_fixture.h"

namespace {

using gadgettest::Message;
using gadgettest::TypesTest;

constexpr uint32_t kCode = 0x9200;

// Fixture for the list box tests: List builds a filled and drawn list, Click and ClickLine press
// on its lines through the window's handler, and Selected reads the outcome back. lb and gadget
// refer to the list made last.
class ListBoxTest : public TypesTest {
protected:
    // A list box at (10, 10) of the given width and lines of the gadget font, with entries.
    T_LIST_BOX *List(std::vector<std::string> texts, uint16_t lines = 5, uint16_t width = 200, uint16_t flags = 0,
                     T_GADGETOBJECTINIT init = {})
    {
        init.item_code = kCode;
        lb = reinterpret_cast<T_LIST_BOX *>(Make(GADGET_TYPE_LIST_BOX, "List", 10, 10, width, uint16_t(lines * Line()), init));
        gadget = Last();
        EXPECT_EQ(GetListBox(gadget), lb);
        for (const std::string &t : texts) {
            Add(t.c_str());
        }
        SetListBoxFlags(lb, uint16_t(lb->flags | flags));
        // Drawing counts the entries and decides on the bars, and the input tests need these
        // numbers, so it comes before the first press or key. Messages left by the setup are
        // dropped afterwards.
        Draw(gadget);
        messages.clear();
        return lb;
    }
    T_LISTBOX_ENTRY *Add(const char *text)
    {
        // A set entry_list makes CreateObject return an entry of that list instead of a new
        // gadget, although the type is the same.
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_LIST_BOX;
        init.entry_list = lb;
        init.icon = LISTENTRY_NO_ICON;
        return static_cast<T_LISTBOX_ENTRY *>(CreateObject(&handler->handler, const_cast<char *>(text), &init));
    }
    // What one display of the window's gadgets queues, drawn in a frame.
    std::vector<inttest::Recorded> Drawn()
    {
        SetFontMode(0);   // texts queued, so that the recorder sees them
        const std::vector<inttest::Recorded> drawn = RunFrameDrawing([this] { GadgetHandlerDisplay(&handler->handler); });
        SetFontMode(1);
        return drawn;
    }
    // The distance from one line to the next. List takes the gadget's height from it and Click the
    // pointer's y, so it has to agree with the spacing the list box itself uses.
    static int16_t Line() { return int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + LISTBOX_SPACING); }
    // A press or release on line n of the list (from its top), with qualifiers.
    uint8_t Click(uint16_t type, int32_t line, uint16_t qualifier = 0)
    {
        T_MOUSE_MSG m = {int16_t(gadget->screen.x + 20), int16_t(gadget->screen.y + line * Line() + 3), qualifier, type};
        return uint8_t(GadgetHandlerControl(&handler->handler, ICMD_MOUSE, reinterpret_cast<T_HANDLER_BLOCK *>(&m)));
    }
    void ClickLine(int32_t line, uint16_t qualifier = 0)
    {
        Click(ACT_LMOUSE_DOWN, line, qualifier);
        Click(ACT_LMOUSE_UP, line, qualifier);
    }
    // Joins the indices of the selected entries without a separator: "135" means 1, 3 and 5. With
    // more than ten entries this is ambiguous, as "15" may be one entry or two, so the longer
    // lists here are compared with a single index.
    std::string Selected()
    {
        std::string s;
        int i = 0;
        for (t_Node *n = lb->contents.head; n->succ != nullptr; n = n->succ, i++) {
            if ((reinterpret_cast<T_LISTBOX_ENTRY *>(n)->flags & LISTENTRY_SELECTED) != 0) {
                s += std::to_string(i);
            }
        }
        return s;
    }
    static std::vector<std::string> Numbered(int n)
    {
        std::vector<std::string> v;
        for (int i = 0; i < n; i++) {
            v.push_back("Entry " + std::to_string(i));
        }
        return v;
    }
    // Both point to what List made last and are stale after EmptyAll until List runs again.
    T_LIST_BOX *lb = nullptr;
    t_gadget *gadget = nullptr;
};

TEST_F(ListBoxTest, BarsShowOnlyWhenNeededAndTakeTheirWidthFromTheText)
{
    // textwidth is the right edge of the lines' clip, measured from the gadget's left edge. text
    // replaces entry 0, so entry 1 stays short and can be found by its name in the recording.
    struct Case { int entries; uint16_t width; const char *text; uint16_t bars; int16_t textwidth; const char *why; };
    const int16_t s = int16_t(_IntBase.prefs.SCROLLBAR_WIDTH);
    const Case cases[] = {
        {3, 200, nullptr, 0, 200, "three entries in five lines: no bar"},
        {6, 200, nullptr, LISTBOX_VERTICAL_BAR, int16_t(200 - s), "six: the vertical bar, the text loses its width"},
        {3, 60, "A text much wider than sixty pixels", LISTBOX_HORIZONTAL_BAR, 60, "a wide text: the horizontal bar"},
        {5, 60, "A text much wider than sixty pixels", LISTBOX_HORIZONTAL_BAR | LISTBOX_VERTICAL_BAR, int16_t(60 - s),
         "a wide text and a full list: both, as the lower bar hides a line"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> texts = Numbered(c.entries);
        if (c.text != nullptr) {
            texts[0] = c.text;
        }
        List(texts, 5, c.width);
        bool found = false;
        for (const inttest::Recorded &r : Drawn()) {
            if (r.kind == inttest::Recorded::Text && r.text == texts[1]) {
                EXPECT_EQ(r.clip[2] - gadget->screen.x, c.textwidth) << c.why << ": the lines' clip";
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.why;
        EXPECT_EQ(lb->flags & (LISTBOX_HORIZONTAL_BAR | LISTBOX_VERTICAL_BAR), c.bars) << c.why;
        EXPECT_EQ(lb->count, c.entries) << c.why;
        // visible is 5 in the rows with the horizontal bar too, so it does not subtract the line
        // this bar hides. The last row still gets its vertical bar, because five entries no longer
        // fit above the lower one.
        EXPECT_EQ(lb->visible, 5) << c.why;
        EmptyAll();
    }
}

TEST_F(ListBoxTest, AnEntryKeepsItsOwnCopyWithoutLineEnds)
{
    List({});
    char source[] = "Two\r\nlines 100%";
    T_LISTBOX_ENTRY *e = Add(source);
    ASSERT_NE(e, nullptr);
    source[0] = 'X';
    EXPECT_STREQ(e->text, "Twolines 100%") << "its own copy, without CR and LF";
    EXPECT_EQ(e->node.name, e->text);
    // The size belongs to the allocation, not to the stored text: the source has 15 characters, so
    // textsize is 19, while the stored text has 13. Freeing the text takes this value.
    EXPECT_EQ(e->textsize, std::strlen(source) + 4) << "4 bytes longer than the text it was made from";
    EXPECT_EQ(e->icon, LISTENTRY_NO_ICON);
    EXPECT_NE(lb->flags & LISTBOX_RECOUNT, 0) << "a new entry asks for a recount";
    bool shown = false;
    for (const inttest::Recorded &r : Drawn()) {
        shown |= r.kind == inttest::Recorded::Text && r.text == "Twolines 100%";
    }
    EXPECT_EQ(lb->count, 1);
    EXPECT_TRUE(shown) << "shown as it is: the per cent sign too";
}

TEST_F(ListBoxTest, IconsIndentsAndATranslucentBackgroundAreDrawnInPlace)
{
    T_GADGETOBJECTINIT init{};
    init.flags = GADGET_FLAGS_ICON;
    List({"Plain", "Iconic"}, 5, 200, 0, init);
    ASSERT_NE(_IntBase.prefs.iconbank, nullptr);
    T_LISTBOX_ENTRY *iconic = GetListBoxEntry(lb, 1);
    iconic->iconbank = _IntBase.prefs.iconbank;
    iconic->icon = 0;
    iconic->indent = 10;
    gadget->colours[0] = 0x80FFFFFFu;
    const int16_t fh = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT)), x0 = int16_t(gadget->screen.x + 2);
    size_t quads = 0, backgrounds = 0;
    for (const inttest::Recorded &r : Drawn()) {
        quads += r.kind == inttest::Recorded::TexturedQuad ? 1 : 0;
        backgrounds += r.kind == inttest::Recorded::Rectangle && r.colour == 0x80FFFFFFu ? 1 : 0;
        if (r.kind == inttest::Recorded::Text) {
            // x0 is 2 pixels inside the gadget, where the plain text starts. The iconic one comes
            // after its indent of 10, an icon as wide as the font is high, and a gap of 2.
            const int16_t x = r.text == "Iconic" ? int16_t(x0 + 10 + fh + 2) : x0;
            EXPECT_EQ(r.x, x) << r.text << ": after its indent and icon";
        }
    }
    EXPECT_EQ(quads, 1u) << "one icon: the entry without one shows none";
    EXPECT_EQ(backgrounds, 0u) << "the translucent background was flushed before the lines";
}

TEST_F(ListBoxTest, PressesFollowTheSelectionRules)
{
    struct Step { int line; uint16_t qualifier; const char *selected; int32_t current; const char *why; };
    // The steps of a case run on the same list, so each one starts from the selection and the
    // current entry that the step before left.
    struct Case { uint16_t flags; std::vector<Step> steps; };
    // In the last case Ctrl has selected 1, 3 and 5, and 5 is current. Shift on 1 first flips 1 to
    // off, then 2, 3 and 4 take that state. The range starts at 5, which keeps its own state and
    // is the one left.
    const Case cases[] = {
        {0, {{1, 0, "1", 1, "single: a press selects"},
             {3, 0, "3", 3, "another moves the selection"},
             {3, 0, "", 3, "the same again clears it"},
             {7, 0, "5", 5, "below the last entry: the last entry"}}},
        {LISTBOX_MULTIPLE, {{2, 0, "2", 2, "a plain click"},
                            {5, QUAL_SHIFT, "2345", 5, "Shift from 2 to 5: 2, 3 and 4 take 5's new state"},
                            {0, QUAL_CTRL, "02345", 0, "Ctrl toggles one"},
                            {3, 0, "3", 3, "a plain click after a range keeps one"},
                            {3, 0, "", 3, "the only selected one clicked again clears it"}}},
        {LISTBOX_MULTIPLE, {{1, QUAL_CTRL, "1", 1, "Ctrl selects 1"},
                            {3, QUAL_CTRL, "13", 3, "Ctrl adds 3"},
                            {5, QUAL_CTRL, "135", 5, "and 5"},
                            {1, QUAL_SHIFT, "5", 1, "Shift from 5 up to 1: 1 toggles off, 1 to 4 take its state"}}},
    };
    for (const Case &c : cases) {
        List(Numbered(6), 8, 200, c.flags);
        for (const Step &s : c.steps) {
            ClickLine(s.line, s.qualifier);
            EXPECT_EQ(Selected(), s.selected) << s.why;
            // The current entry is kept apart from the selection: it stays at the last press even
            // if that press cleared the entry.
            EXPECT_EQ(lb->current, s.current) << s.why;
        }
        EmptyAll();
    }
}

TEST_F(ListBoxTest, PressesReleasesAndDoubleClicksAreReportedAndAnEmptyListTakesNothing)
{
    List(Numbered(3));
    EXPECT_EQ(Click(ACT_LMOUSE_DOWN, 1), 1);
    EXPECT_EQ(window->trackdata, gadget) << "the list tracks the held button";
    EXPECT_EQ(Click(ACT_LMOUSE_UP, 1), 1);
    EXPECT_EQ(window->track, nullptr);
    EXPECT_EQ(Click(ACT_LMOUSE_DBL, 1), 1);
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_DOWN}, {kCode, ACT_LMOUSE_UP}, {kCode, ACT_LMOUSE_DBL}}));
    messages.clear();
    Click(ACT_LMOUSE_DOWN, 1);
    // The point lies outside the list's rectangle. The message goes straight to ControlListBox, so
    // the test does not depend on the handler finding a gadget under the pointer.
    T_MOUSE_MSG outside = {5, 5, 0, ACT_LMOUSE_UP};
    EXPECT_EQ(ControlListBox(window, gadget, &outside), 1u);
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_DOWN}})) << "a release outside is not reported";
    EXPECT_EQ(window->track, nullptr) << "but it ends the drag";
    EmptyAll();
    List({});
    // Without entries there is no line to hit or to act on, so a press inside the list and Enter
    // both come back as 0, not taken.
    T_MOUSE_MSG press = {int16_t(gadget->screen.x + 5), int16_t(gadget->screen.y + 5), 0, ACT_LMOUSE_DOWN};
    EXPECT_EQ(ControlListBox(window, gadget, &press), 0u) << "no entries: no message";
    T_MOUSE_MSG key = {0, 0, QUAL_KEYBOARD, KEYCODE_ENTER};
    EXPECT_EQ(ControlListBox(window, gadget, &key), 0u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ListBoxTest, KeysMoveTheCursorWithinTheEntries)
{
    // The rows below run in order on this one list, each from the entry the row before reached.
    // Page Down goes from 1 to 6 and 11 and is then held there, as 16 would be past the end; Page
    // Up takes 10 to 5.
    List(Numbered(12), 5);
    SetCurrentGadget(window, gadget);
    struct Case { uint16_t key; int32_t current; bool reported; const char *why; };
    const Case cases[] = {
        {KEYCODE_DOWN, 1, true, "Down"},
        {KEYCODE_PAGEDOWN, 6, true, "Page Down by the visible lines"},
        {KEYCODE_PAGEDOWN, 11, true, "Page Down on the last page: count - 1"},
        {KEYCODE_PAGEDOWN, 11, true, "and stays"},
        {KEYCODE_HOME, 0, true, "Home"},
        {KEYCODE_UP, 0, true, "Up at the first stays"},
        {KEYCODE_END, 11, true, "End: the last"},
        {KEYCODE_UP, 10, true, "End then Up: count - 2"},
        {KEYCODE_PAGEUP, 5, true, "Page Up"},
    };
    for (const Case &c : cases) {
        messages.clear();
        EXPECT_EQ(Key(c.key), 1u) << c.why;
        EXPECT_EQ(lb->current, c.current) << c.why;
        EXPECT_EQ(Selected(), std::to_string(c.current)) << c.why << ": the cursor's entry alone is selected";
        EXPECT_GE(c.current, lb->top) << c.why << ": in view";
        EXPECT_LT(c.current, lb->top + lb->visible) << c.why << ": in view";
        EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_DOWN}})) << c.why << ": reported as 0x20";
    }
    messages.clear();
    EXPECT_EQ(Key(' '), 1u);
    EXPECT_EQ(Selected(), "") << "Space toggles the current entry";
    EXPECT_TRUE(messages.empty()) << "and reports nothing";
}

TEST_F(ListBoxTest, EnterIsADoubleClickAndOtherKeysGoToTheWindowOnlyWhenAsked)
{
    List(Numbered(3), 5, 200, 0);
    // The mask lets presses through but not double clicks, so the message expected for Enter has
    // to take a path that skips the mask.
    gadget->action = ACT_LMOUSE_DOWN;   // Enter is sent past the action mask
    SetCurrentGadget(window, gadget);
    EXPECT_EQ(Key(KEYCODE_ENTER), 1u);
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_DBL}}));
    messages.clear();
    T_MOUSE_MSG left = {0, 0, QUAL_KEYBOARD, KEYCODE_LEFT};
    EXPECT_EQ(ControlListBox(window, gadget, &left), 0u) << "Left is the handler's navigation";
    T_MOUSE_MSG letter = {0, 0, QUAL_KEYBOARD, 'a'};
    EXPECT_EQ(ControlListBox(window, gadget, &letter), 0u);
    gadget->extraflags |= GADGET_EXTRA_PASS_KEYS;
    ControlListBox(window, gadget, &letter);
    // messages was last cleared after Enter, so the exact match also shows that Left and the first
    // 'a' reported nothing.
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, 'a'}})) << "with extra flag 0x10 the window hears the key";
    EXPECT_EQ(gadget->flags & GADGET_FLAGS_FROM_KEYBOARD, 0u) << "the flag is cleared afterwards";
}

TEST_F(ListBoxTest, TheWheelStaysWithinTheEntriesAndReportsNothing)
{
    struct Case { int entries; std::vector<uint16_t> wheel; int32_t top; const char *why; };
    // With 12 entries in 5 lines the largest top is 12 - 5 = 7, which the twenty steps run into.
    // With 3 entries the difference is negative, and top stays 0.
    const Case cases[] = {
        {12, {ACT_WHEEL_BACKWARD, ACT_WHEEL_BACKWARD}, 2, "down by one line each"},
        {12, std::vector<uint16_t>(20, ACT_WHEEL_BACKWARD), 7, "never past count - visible"},
        {12, {ACT_WHEEL_BACKWARD, ACT_WHEEL_FORWARD, ACT_WHEEL_FORWARD}, 0, "never below 0"},
        {3, {ACT_WHEEL_BACKWARD, ACT_WHEEL_BACKWARD}, 0, "entries that fit keep top 0"},
    };
    for (const Case &c : cases) {
        List(Numbered(c.entries), 5);
        for (uint16_t w : c.wheel) {
            EXPECT_EQ(Click(w, 1), 1) << c.why;
        }
        EXPECT_EQ(lb->top, c.top) << c.why;
        EXPECT_EQ(static_cast<T_SCROLLBAR *>(lb->vertical.typedata)->position, c.top) << c.why << ": the bar follows";
        EXPECT_TRUE(messages.empty()) << c.why;
        EmptyAll();
    }
}

TEST_F(ListBoxTest, AHeldButtonScrollsOnTheRepeatTimerAndTheSelectionFollows)
{
    List(Numbered(20), 5, 200, LISTBOX_FOLLOW);
    const uint16_t delay = _IntBase.prefs.KEY_DELAY, repeat = _IntBase.prefs.KEY_REPEAT;
    Click(ACT_LMOUSE_DOWN, 0);
    // PointAt takes positions relative to the window's user area, while gadget->screen is
    // absolute, hence the subtraction of user.y. The pointer goes 10 pixels below the list's lower
    // edge.
    const int16_t below = int16_t(gadget->screen.y + gadget->height + 10 - window->user.y);
    PointAt(20, below);
    // The delay is split in two so that the clock stops 20 short of it: top has to be 0 there and
    // 1 once the full delay has passed.
    Hold(delay - 20);
    EXPECT_EQ(lb->top, 0) << "not before the delay";
    Hold(20);
    EXPECT_EQ(lb->top, 1) << "below the list: down after the delay";
    Hold(repeat);
    EXPECT_EQ(lb->top, 2) << "every repeat";
    PointAt(20, int16_t(gadget->screen.y - window->user.y + 2 * Line() + 3));
    // With the pointer inside, the repeat moves the current entry to top + line, 2 + 2 = 4, and
    // leaves top alone.
    Hold(repeat);
    EXPECT_EQ(lb->top, 2) << "inside the list nothing scrolls";
    EXPECT_EQ(lb->current, 4) << "the selection follows the pointer: line 2 from top 2";
    EXPECT_EQ(Selected(), "4");
    PointAt(20, int16_t(gadget->screen.y - window->user.y - 30));
    // Two repeats are enough to bring top from 2 to 0; the other eight show that it stops there.
    for (int i = 0; i < 10; i++) {
        Hold(repeat);
    }
    EXPECT_EQ(lb->top, 0) << "above: up, never below 0";
    Click(ACT_LMOUSE_UP, 0);
    EXPECT_EQ(window->track, nullptr);
}

TEST_F(ListBoxTest, APrefixSelectsTheEntriesThatStartWithItInEitherCase)
{
    // The lone "A" is shorter than "al" and does not match, while "Al" matches with nothing left
    // over. The cases share one list without a draw between them, so the top of 4 in the last two
    // rows is left from "BE".
    List({"Alpha", "alps", "A", "ALPINE", "beta", "Al"}, 8);
    struct Case { const char *prefix; const char *selected; int32_t top; const char *why; };
    const Case cases[] = {
        {"al", "0135", 0, "two letters in either case, longer texts included, not the one-letter text"},
        {"BE", "4", 4, "the view moves to the first selected"},
        {"", "", 4, "an empty prefix selects nothing and keeps the top"},
        {"alphabet", "", 4, "longer than every text"},
    };
    for (const Case &c : cases) {
        SelectListBoxEntriesByPrefix(gadget, c.prefix);
        EXPECT_EQ(Selected(), c.selected) << c.why;
        EXPECT_EQ(lb->top, c.top) << c.why;
        EXPECT_NE(lb->flags & LISTBOX_RECOUNT, 0) << c.why;
    }
}

TEST_F(ListBoxTest, RefreshMakesOneEntryPerNodeAndFreesWhatItOwns)
{
    List(Numbered(4));
    // A value the refresh has to reset: with three new entries in place of four, a top of 3 would
    // lie past the end.
    lb->top = 3;
    t_List source{};
    InitList(&source, "Source", nullptr, 0);
    t_Node *a = NewTail(&source, sizeof(t_Node), const_cast<char *>("First\n"));
    NewTail(&source, sizeof(t_Node), const_cast<char *>("Second"));
    NewTail(&source, sizeof(t_Node), nullptr);
    gadget->iconbank = reinterpret_cast<T_TEXTURE_BANK *>(&source);   // only passed on
    lb->icon = 7;
    RefreshListBoxEntries(&source, gadget);
    ASSERT_EQ(CountListEntries(&lb->contents), 3u);
    T_LISTBOX_ENTRY *e = GetListBoxEntry(lb, 0);
    EXPECT_STREQ(e->text, "First");
    EXPECT_EQ(e->source, a) << "the way back to the owner's node";
    EXPECT_EQ(e->icon, 7) << "the default icon";
    EXPECT_EQ(e->iconbank, gadget->iconbank);
    EXPECT_STREQ(GetListBoxEntry(lb, 2)->text, "") << "a node without a name gives an empty text";
    EXPECT_EQ(lb->top, 0);
    gadget->iconbank = nullptr;
    // A text the entry does not own stays.
    static char kept[] = "Kept";
    T_LISTBOX_ENTRY *borrowed = GetListBoxEntry(lb, 1);
    // The entry's own text is freed first, with its allocated size, before the pointer is
    // replaced. text and node.name have to point to the same string, and the flag keeps the list
    // from freeing static memory.
    FreeMem(borrowed->text, borrowed->textsize);
    borrowed->text = borrowed->node.name = kept;
    borrowed->flags |= LISTENTRY_NOT_OWNED;
    Draw(gadget);
    EXPECT_GT(GetListWidestText(lb), GetStringWidth("Kep"));
    ResetListBoxTextWidth(gadget);
    EXPECT_EQ(lb->widest, 0);
    // The queued drawing goes out before EmptyAll frees the entries and their texts.
    FlushDrawBuffers();
    EmptyAll();
    EXPECT_STREQ(kept, "Kept");
    // The source nodes still belong to the test: the entries referred to them, and freeing the
    // list box left them alone.
    EmptyList(&source, sizeof(t_Node));
}

TEST_F(ListBoxTest, TheVerticalBarScrollsTheLinesAndTakesItsRelease)
{
    List(Numbered(20), 5);
    ASSERT_NE(lb->flags & LISTBOX_VERTICAL_BAR, 0);
    const T_RPOS bar = lb->vertical.screen;
    T_MOUSE_MSG down = {int16_t(bar.x + 4), int16_t(bar.y + bar.h - 4), 0, ACT_LMOUSE_DOWN};
    EXPECT_EQ(ControlListBox(window, gadget, &down), 1u);
    EXPECT_EQ(lb->top, 1) << "the lower arrow: one line";
    // This point is over the lines, away from the bar. The release has to reach the bar
    // nevertheless, or the bar would stay pressed.
    T_MOUSE_MSG up = {int16_t(gadget->screen.x + 10), int16_t(gadget->screen.y + 10), 0, ACT_LMOUSE_UP};
    EXPECT_EQ(ControlListBox(window, gadget, &up), 1u);
    EXPECT_EQ(lb->vertical.flags & GADGET_FLAGS_CURRENT, 0u) << "the release went to the bar that held the press";
    EXPECT_EQ(window->track, nullptr);
    EXPECT_TRUE(messages.empty()) << "the bar's messages are not the list's";
    SetListBoxEntry(gadget, 15);
    EXPECT_EQ(lb->top, 12) << "the current entry scrolled into view with half the view as margin";
    EXPECT_EQ(Selected(), "15");
    SetListBoxEntry(gadget, 40);
    EXPECT_EQ(Selected(), "15") << "past the end nothing more is selected";
}

// ---- a golden frame on llvmpipe ----------------------------------------------------------------------

using ListBoxFrame = texttest::TextFrame;

TEST_F(ListBoxFrame, BothBarsAndASelectionMatchTheGoldenImage)
{
    const int16_t line = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + LISTBOX_SPACING);
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    // Six lines for nine entries call for the vertical bar, and the long Desert text, wider than
    // 150 pixels, for the horizontal one.
    init.x = 10, init.y = 10, init.base_width = 150, init.base_height = uint16_t(6 * line);
    auto *lb = reinterpret_cast<T_LIST_BOX *>(Make("List", init));
    ASSERT_NE(lb, nullptr);
    // Make returns the T_LIST_BOX for this type, while SetListBoxEntry takes the gadget. The one
    // added last is the tail of the window's list.
    t_gadget *gadget = reinterpret_cast<t_gadget *>(window->gadgets->gadgets.tailpred);
    const char *texts[] = {"Alpine pass", "Coastal road", "Desert loop with the long jump over the canyon",
                           "Forest", "Harbour", "Mountain", "Night city", "Quarry", "Stadium"};
    T_GADGETOBJECTINIT entry{};
    entry.type = GADGET_TYPE_LIST_BOX;
    entry.entry_list = lb;
    entry.icon = LISTENTRY_NO_ICON;
    for (const char *t : texts) {
        ASSERT_NE(Make(t, entry), nullptr);
    }
    // Two entries are to be selected, 3 by SetListBoxEntry and 2 directly through its node, so
    // multiple selection is turned on first.
    SetListBoxFlags(lb, uint16_t(lb->flags | LISTBOX_MULTIPLE));
    lb->top = 1;
    SetListBoxEntry(gadget, 3);
    SetListEntrySelected(&GetListBoxEntry(lb, 2)->node, 1);
    ReconstructAllWindows(manager);
    RunFrame();   // the first display counts and measures
    RunFrameDrawing([] {}, {20, 20, 180, 120});
    EXPECT_EQ(lb->flags & (LISTBOX_HORIZONTAL_BAR | LISTBOX_VERTICAL_BAR), LISTBOX_HORIZONTAL_BAR | LISTBOX_VERTICAL_BAR);
    inttest::ExpectGolden("listbox_golden.tga", Captured(), 180, 120);
}

}  // namespace
