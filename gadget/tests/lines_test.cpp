// The lines gadget: loading texts, edits through the key ring, word steps, the undo ring,
// the clipboard (also into a string gadget) and a golden frame on llvmpipe.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "gadget/lines.h"
#include "string_fixture.h"

namespace {

using texttest::Keys;
using texttest::Press;
using texttest::TextTest;
using texttest::Typed;

// Fixture for driving a lines gadget by keys: AddLines makes it current, Post sends presses to it,
// and All reads the text back.
class LinesTest : public TextTest {
protected:
    t_gadget *AddLines(const char *text, uint16_t state = 0, uint32_t flags = 0)
    {
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_LINES;
        init.data = const_cast<char *>(text);
        init.flags = flags;
        init.item_code = 0x9002;
        t_gadget *g = Add("Lines", 10, 40, 200, 120, init);
        if (g != nullptr) {
            // The state bits live in the gadget's own lines record, which exists once Add has made
            // it, so they are added on top of what creation set. Being current lets the gadget
            // receive the keys of a following Post.
            GetLinesGadget(g)->state |= state;
            Rebuild();
            SetCurrentGadget(window, g);
        }
        return g;
    }
    static T_LINES *Text(t_gadget *g) { return GetLinesGadget(g)->text; }
    static std::string All(t_gadget *g)
    {
        T_LINES *l = Text(g);
        // With a null buffer and size 0 the call returns the room needed, terminator included, so
        // even an empty text gives 1. The second call fills the string, and pop_back drops the
        // terminator.
        std::string s(GetLinesText(l, nullptr, 0, nullptr, nullptr), '\0');
        GetLinesText(l, s.data(), uint32_t(s.size()), nullptr, nullptr);
        s.pop_back();
        return s;
    }
    // Positions the cursor (keys Ctrl+Home, Down, Right) with nothing selected.
    static std::vector<Press> To(int line, int column)
    {
        std::vector<Press> keys = Keys({{KEYCODE_CTRL_HOME, QUAL_CTRL}});
        for (int i = 0; i < line; i++) {
            keys = keys + Keys({{KEYCODE_DOWN, 0}});
        }
        for (int i = 0; i < column; i++) {
            keys = keys + Keys({{KEYCODE_RIGHT, 0}});
        }
        return keys;
    }
};

const Press kBack{KEYCODE_BACKSPACE, QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST};
const Press kEnter{KEYCODE_ENTER, QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST};
const Press kCtrl3{KEYCODE_CTRL_0 + 3, QUAL_CTRL};
// Ctrl+letter codes count from A at 0: +25 is Z and +24 is Y, and in the tests below +2 is C, +21
// is V and +23 is X.
const Press kUndo{KEYCODE_CTRL_A + 25, QUAL_CTRL}, kRedo{KEYCODE_CTRL_A + 24, QUAL_CTRL};

TEST_F(LinesTest, TextsLoadIntoLines)
{
    struct Case { const char *text; int32_t count; const char *joined; const char *why; };
    const Case cases[] = {
        {nullptr, 1, "", "no text: one empty line"},
        {"one\r\ntwo", 2, "one\r\ntwo", "CR LF is one break"},
        {"one\n\rtwo", 2, "one\r\ntwo", "so is LF CR"},
        {"one\r\rtwo", 3, "one\r\n\r\ntwo", "CR CR gives an empty line"},
        {"one\n", 2, "one\r\n", "a final break leaves an empty last line"},
        {"a\nb\rc", 3, "a\r\nb\r\nc", "LF and CR alone"},
    };
    for (const Case &c : cases) {
        t_gadget *g = AddLines(c.text);
        ASSERT_NE(g, nullptr) << c.why;
        T_LINES *l = Text(g);
        EXPECT_EQ(l->count, c.count) << c.why;
        EXPECT_EQ(All(g), c.joined) << c.why;
        // A position stores its line both as an index and as a node pointer, and the two have to
        // name the same line from the start.
        for (const T_LINES_POS *p : {&l->cursor, &l->view}) {
            EXPECT_EQ(p->line, 0) << c.why;
            EXPECT_EQ(p->column, 0) << c.why;
            EXPECT_EQ(p->node, GetLine(l, 0)) << c.why;
        }
        EmptyAll();
    }
}

TEST_F(LinesTest, KeysEditLines)
{
    struct Case {
        const char *text;
        std::vector<Press> keys;
        const char *expected;
        int32_t line, column;
        const char *why;
    };
    // In the three-line selection, Shift+Down twice leads from column 1 of "ab" to column 1 of
    // "ef", so Delete removes b, cd and e and joins a with f. Ctrl+Right in "foo bar;" passes the
    // space in one step, as the semicolon is at column 7.
    const Case cases[] = {
        {"abc", To(0, 3) + Keys({{KEYCODE_RIGHT, 0}}), "abc", 0, 3, "Right stops at the end of the last line"},
        {"abc", Typed("x"), "xabc", 0, 1, "typing at the cursor"},
        {"abcdef\r\nnext", To(0, 3) + Keys({kEnter}), "abc\r\ndef\r\nnext", 1, 0, "Enter after the third of six splits"},
        {"first\r\nabcdef", To(1, 3) + Keys({kEnter}), "first\r\nabc\r\ndef", 2, 0, "on any line"},
        {"ab\r\ncd", To(0, 2) + Keys({{KEYCODE_DELETE, 0}}), "abcd", 0, 2, "Delete at a line's end joins"},
        {"ab\r\ncd", To(1, 0) + Keys({kBack}), "abcd", 0, 2, "Backspace at column 0 joins"},
        {"ab\r\ncd\r\nef", To(0, 1) + Keys({{KEYCODE_DOWN, QUAL_SHIFT}, {KEYCODE_DOWN, QUAL_SHIFT}, {KEYCODE_DELETE, 0}}),
         "af", 0, 1, "a selection over three lines"},
        {"// x", Keys({kCtrl3}), " x", 0, 0, "Ctrl+3 with two slashes removes both"},
        {"/ x", Keys({kCtrl3}), " x", 0, 0, "with one, removes it"},
        {"x", Keys({kCtrl3}), "//x", 0, 0, "with none, inserts two"},
        {"foo bar;", Keys({{KEYCODE_RIGHT, QUAL_CTRL}}), "foo bar;", 0, 7, "Ctrl+Right stops before the semicolon"},
        {"foo bar;", Keys({{KEYCODE_RIGHT, QUAL_CTRL}, {KEYCODE_RIGHT, QUAL_CTRL}}), "foo bar;", 0, 8,
         "then one character, to the line's end"},
        {"abc", Keys({{KEYCODE_PAGEDOWN, 0}, {KEYCODE_CTRL_END, QUAL_CTRL}}), "abc", 0, 3, "Ctrl+End"},
    };
    for (const Case &c : cases) {
        t_gadget *g = AddLines(c.text, LINESF_ENTER_BREAKS);
        ASSERT_NE(g, nullptr) << c.why;
        Post(c.keys);
        T_LINES *l = Text(g);
        EXPECT_EQ(All(g), c.expected) << c.why;
        EXPECT_EQ(l->cursor.line, c.line) << c.why;
        EXPECT_EQ(l->cursor.column, c.column) << c.why;
        // Splits and joins add and remove line nodes, so a stale pointer would show here even when
        // index and column are right.
        EXPECT_EQ(l->cursor.node, GetLine(l, l->cursor.line)) << c.why << ": the node of its index";
        EmptyAll();
    }
}

TEST_F(LinesTest, TypingInVirtualSpaceFillsSpaces)
{
    t_gadget *g = AddLines("abc\r\nlonger line");
    T_LINES *l = Text(g);
    Post(To(1, 10) + Keys({{KEYCODE_UP, 0}}));
    EXPECT_EQ(l->cursor.column, 3) << "Up cuts the column to the line";
    // Up has just cut the column to 3, so 10 is set by hand. Anchor and mark get the same position
    // to leave nothing selected.
    l->cursor.column = 10;   // virtual space, as a click right of the end puts it
    l->anchor = l->mark = l->cursor;
    Post(Typed("x"));
    EXPECT_EQ(std::string(LineText(GetLine(l, 0))), "abc       x") << "columns 3 to 9 are spaces";
    EXPECT_EQ(l->cursor.column, 11);
}

TEST_F(LinesTest, EnterWithoutTheBreakStateGoesToTheWindow)
{
    t_gadget *g = AddLines("ab");
    heard.clear();
    Post(Keys({kEnter}));
    EXPECT_EQ(All(g), "ab");
    EXPECT_EQ(Reported(), std::vector<uint32_t>{0x40});
}

TEST_F(LinesTest, TheUndoRingHoldsSixtyFourSnapshots)
{
    t_gadget *g = AddLines("");
    // states[n] is the text after n edits, with the empty text at 0. Each edit adds one letter, so
    // the 66 states differ in length and a match names exactly one of them.
    std::vector<std::string> states = {All(g)};
    for (int i = 0; i < 65; i++) {
        Post(Typed(std::string(1, char('a' + i % 26))));
        states.push_back(All(g));
    }
    std::vector<std::string> seen;
    // Undo number n lands on states[65 - n], so the 63rd gives states[2]. The ring holds nothing
    // older, and the 64th undo must not bring back states[1] or states[0].
    for (int i = 0; i < 64; i++) {
        Post(Keys({kUndo}));
        seen.push_back(All(g));
    }
    EXPECT_EQ(seen[0], states[64]) << "the first undo goes back one edit";
    EXPECT_EQ(seen[62], states[2]) << "63 undos reach the state after the second edit";
    for (const std::string &s : seen) {
        EXPECT_NE(s, states[0]) << "the oldest state is gone";
        EXPECT_NE(s, states[1]);
    }

    EmptyAll();
    g = AddLines("one");
    Post(Keys({{KEYCODE_END, 0}}) + Typed("s"));
    Post(Keys({kUndo}));
    EXPECT_EQ(All(g), "one");
    Post(Keys({kRedo}));
    EXPECT_EQ(All(g), "ones") << "Ctrl+Y after Ctrl+Z restores";
    EXPECT_EQ(Text(g)->cursor.column, 4);
}

TEST_F(LinesTest, AnUpwardSelectionCopiesLikeADownwardOne)
{
    const char *text = "zero zero\r\nfirst line\r\nsecond line";
    t_gadget *g = AddLines(text);
    T_LINES *l = Text(g);
    T_LINES_POS a = {1, 0, l, GetLine(l, 0)}, b = {5, 2, l, GetLine(l, 2)};
    CopyLinesSelection(&a, &b);
    const std::string down = Clip();
    // Replaces the first copy, so that a second copy that does nothing cannot pass the comparison.
    SetClip("other");
    CopyLinesSelection(&b, &a);
    EXPECT_EQ(Clip(), down);
    EXPECT_EQ(down, "ero zero\r\nfirst line\r\nsecon");
}

TEST_F(LinesTest, ACopyPastedIntoAStringGadgetInsertsExactlyTheText)
{
    t_gadget *lines = AddLines("alpha beta");
    Post(Keys({{KEYCODE_RIGHT, QUAL_SHIFT}, {KEYCODE_RIGHT, QUAL_SHIFT}, {KEYCODE_RIGHT, QUAL_SHIFT},
               {KEYCODE_CTRL_A + 2, QUAL_CTRL}}));
    EXPECT_EQ(Clip(), "alp");
    char buffer[64] = "[]";
    t_gadget *s = AddString("Name", buffer, 20, sizeof(buffer));
    // Home and Right put the cursor between the two brackets, and Ctrl+V inserts there. The
    // closing bracket is the probe: a terminator pasted along would end the string at "[alp".
    Post(Keys({{KEYCODE_HOME, 0}, {KEYCODE_RIGHT, 0}, {KEYCODE_CTRL_A + 21, QUAL_CTRL}}));
    EXPECT_STREQ(buffer, "[alp]") << "no terminator and no stray byte";
    (void)lines;
    (void)s;
}

TEST_F(LinesTest, ASecretLinesGadgetLeavesTheClipboard)
{
    t_gadget *g = AddLines("secret", 0, GADGET_FLAGS_SECRET);
    SetClip("kept");
    // Shift+End selects the whole word, then copy and cut are both tried. The cut has to leave the
    // text in place as well.
    Post(Keys({{KEYCODE_END, QUAL_SHIFT}, {KEYCODE_CTRL_A + 2, QUAL_CTRL}, {KEYCODE_CTRL_A + 23, QUAL_CTRL}}));
    EXPECT_EQ(Clip(), "kept");
    EXPECT_EQ(All(g), "secret");
}

TEST_F(LinesTest, AnyBytesLoadAndEditCleanly)
{
    std::string big;
    big.reserve(1 << 20);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. Zero bytes
    // become x because the text is passed as a C string, which would end at the first one.
    uint32_t seed = 12345;
    while (big.size() < (1u << 20)) {
        seed = seed * 1103515245u + 12345u;
        const char c = char((seed >> 16) & 0xFF);
        big.push_back(c == 0 ? 'x' : c);
    }
    t_gadget *g = AddLines(big.c_str(), LINESF_ENTER_BREAKS);
    ASSERT_NE(g, nullptr);
    T_LINES *l = Text(g);
    EXPECT_GT(l->count, 1);
    // Delete at a line's end joins, Backspace removes, Enter splits, and Shift+Up on the last line
    // selects across a break. The typed z then replaces that selection.
    Post(Keys({{KEYCODE_DOWN, 0}, {KEYCODE_DOWN, 0}, {KEYCODE_END, 0}, {KEYCODE_DELETE, 0}, kBack, kEnter,
               {KEYCODE_CTRL_END, QUAL_CTRL}, {KEYCODE_END, QUAL_SHIFT}, {KEYCODE_UP, QUAL_SHIFT}}) + Typed("z"));
    int32_t n = 0;
    for (t_Node *node = l->lines.head; node->succ != nullptr; node = node->succ) {
        const auto *line = reinterpret_cast<T_LINE *>(node);
        // The length has to match the first zero byte, and staying below the capacity leaves room
        // for that terminator.
        ASSERT_EQ(std::strlen(LineText(const_cast<T_LINE *>(line))), line->length);
        ASSERT_LT(line->length, line->capacity);
        n++;
    }
    EXPECT_EQ(n, l->count);
    EXPECT_EQ(l->cursor.node, GetLine(l, l->cursor.line));
}

// ---- a golden frame on llvmpipe --------------------------------------------------------------------

using LinesFrame = texttest::TextFrame;

TEST_F(LinesFrame, ATwoLineSelectionMatchesTheGoldenImage)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LINES;
    init.x = 10, init.y = 10, init.base_width = 180, init.base_height = 70;
    init.data = const_cast<char *>("int main()\r\n{\r\n\treturn 0; // done\r\n}");
    t_gadget *g = Make("Lines", init);
    ASSERT_NE(g, nullptr);
    ReconstructAllWindows(manager);
    T_LINES_GADGET *r = GetLinesGadget(g);
    T_LINES *l = r->text;
    l->anchor = {4, 0, l, GetLine(l, 0)};
    l->mark = l->cursor = {1, 1, l, GetLine(l, 1)};
    r->state |= LINESF_CURSOR_ON;
    // The empty function adds no drawing of its own. The captured rectangle's size has to match
    // the 220 by 110 given to ExpectGolden.
    RunFrameDrawing([] {}, {20, 20, 220, 110});
    inttest::ExpectGolden("lines_golden.tga", Captured(), 220, 110);
}

}  // namespace
