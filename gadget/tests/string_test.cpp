// The string gadget: keys through the key ring as the translator posts them, the pointer,
// reports, the clipboard, drawing on the recorder and golden frames on llvmpipe.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include "gadget/string.h"
#include "limner/font.h"
#include "string_fixture.h"

namespace {

using texttest::Keys;
using texttest::Press;
using texttest::TextTest;
using texttest::Typed;

// The codes for Ctrl with a letter run on from KEYCODE_CTRL_A, so the offset is the letter's place
// in the alphabet counted from A = 0: C is 2, V is 21, X is 23.
constexpr uint16_t kCtrlC = KEYCODE_CTRL_A + 2, kCtrlV = KEYCODE_CTRL_A + 21, kCtrlX = KEYCODE_CTRL_A + 23;
const Press kHome{KEYCODE_HOME, 0}, kEnd{KEYCODE_END, 0}, kLeft{KEYCODE_LEFT, 0}, kRight{KEYCODE_RIGHT, 0};
const Press kShiftLeft{KEYCODE_LEFT, QUAL_SHIFT}, kShiftRight{KEYCODE_RIGHT, QUAL_SHIFT};
// Backspace is posted as a complete one-byte character, with both the first and the last bit set,
// while Delete goes as a plain key code without character bits.
const Press kBack{KEYCODE_BACKSPACE, QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST}, kDelete{KEYCODE_DELETE, 0};

// UTF-8 continuation bytes have the form 10xxxxxx, so an offset on one lies inside a character. In
// "é" (C3 A9) offsets 0 and 2 pass and 1 fails. The range test comes first, so no byte past the
// terminator is read; the terminator itself counts as a boundary.
bool OnBoundary(const char *text, int16_t offset)
{
    return offset >= 0 && offset <= StringLength(text) && (uint8_t(text[offset]) & 0xC0) != 0x80;
}

// A key and the raw byte messages of a broken character.
std::vector<Press> Raw(std::initializer_list<Press> bytes)
{
    std::vector<Press> out;
    for (Press p : bytes) {
        // Only the keyboard and character bits are added here. The first and last bits stay as the
        // case gave them, which lets a case leave one out and so break a character.
        out.push_back({p.code, uint16_t(p.qualifier | QUAL_KEYBOARD | QUAL_CHAR)});
    }
    return out;
}

// Each case posts its keys to a new gadget and compares the text and the three offsets afterwards.
TEST_F(TextTest, KeysEditTheTextOnCharacterBoundaries)
{
    struct Case {
        const char *text;
        uint32_t max;
        uintptr_t size;        // the buffer's size told to the gadget, 0 none
        std::vector<Press> keys;
        const char *expected;
        // Byte offsets, not character counts: nine two-byte characters put the cursor at 18.
        int16_t cursor, anchor, mark;
        const char *why;
    };
    // Two of the rows worked out: "héllo wörld" is 13 bytes, so three steps left from the end
    // reach 10, just behind the ö, and the delete leaves 10 bytes. With a size of 4, "ab" and é
    // would need 5 bytes with the terminator, so é is refused as a whole, while "abc" needs
    // exactly 4.
    const Case cases[] = {
        {"", 10, 0, Keys({kHome, kEnd, kLeft, kRight, kBack, kDelete}), "", 0, 0, 0, "an empty text stays at 0"},
        {"", 10, 0, Typed("abcdefghijk"), "abcdefghi", 9, 9, 9, "maximum 10: nine characters"},
        {"", 10, 0, Typed("ééééééééé") + Typed("ü") + Keys({kBack}) + Typed("ü"), "ééééééééü", 18, 18, 18,
         "the refused character's bytes all drop; after a deletion the next goes in whole"},
        {"abcdefghi", 10, 0, Keys({kEnd}) + Typed("€") + Typed("x"), "abcdefghi", 9, 9, 9, "three bytes refused, then one"},
        {"héllo wörld", 20, 0, Keys({kEnd, kShiftLeft, kShiftLeft, kShiftLeft, kDelete}), "héllo wö", 10, 10, 10,
         "a selection made right to left deletes like one made left to right"},
        {"aééb", 10, 0, Keys({kHome, kRight, kShiftRight, kShiftRight, kDelete}), "ab", 1, 1, 1,
         "two-byte characters selected go exactly; the one after stays"},
        {"abcdef", 10, 0, Keys({kHome, kRight, kRight, kShiftRight, kShiftRight, kShiftRight}), "abcdef", 5, 2, 5,
         "Shift+Right three times from 2"},
        {"abcdef", 10, 0, Keys({kHome, kRight, kRight, kShiftRight, kShiftRight, kShiftRight, {KEYCODE_HOME, QUAL_SHIFT}}),
         "abcdef", 0, 2, 0, "then Shift+Home: from 0 to the anchor"},
        {"one two three", 20, 0, Keys({kHome, {KEYCODE_RIGHT, QUAL_CTRL}, {KEYCODE_RIGHT, QUAL_CTRL}, {KEYCODE_LEFT, QUAL_CTRL}}),
         "one two three", 3, 3, 3, "Ctrl steps stop on spaces"},
        {"ab", 10, 0, Keys({kHome, {KEYCODE_INSERT, 0}}), " ab", 1, 0, 0, "Insert adds a space; anchor and mark stay"},
        {"ab", 10, 0, Keys({kEnd, kLeft}) + Typed("é") + Keys({kBack}), "ab", 1, 1, 1, "Backspace takes a whole character"},
        {"", 10, 0, Raw({{0xA9, QUAL_CHAR_LAST}}), "", 0, 0, 0, "a continuation byte without a first byte drops"},
        {"", 10, 0, Raw({{0xC3, QUAL_CHAR_FIRST}, {0xC3, QUAL_CHAR_FIRST}, {0xA9, QUAL_CHAR_LAST}}), "é", 2, 2, 2,
         "two first bytes in a row: the unfinished one goes"},
        {"", 10, 0, Raw({{0xC3, QUAL_CHAR_FIRST}}) + Keys({kLeft}), "", 0, 0, 0,
         "an unfinished character goes when another key comes"},
        {"ab", 10, 4, Keys({kEnd}) + Typed("é") + Typed("c"), "abc", 3, 3, 3,
         "a character cut at the buffer's size goes whole; the next fits"},
        {"", 10, 0, Keys({{0xC3, 0}, {0xA9, 0}, {'x', 0}}), "éx", 3, 3, 3, "bytes without character bits by their pattern"},
    };
    for (const Case &c : cases) {
        char buffer[64] = {};
        std::strcpy(buffer, c.text);
        // The real array has 64 bytes whatever c.size says, so a limit of 4 is tested by what the
        // gadget refuses and not by damage to memory.
        t_gadget *g = AddString("Name", buffer, c.max, c.size);
        ASSERT_NE(g, nullptr) << c.why;
        Post(c.keys);
        T_STRING_GADGET *r = GetStringGadget(g);
        EXPECT_STREQ(buffer, c.expected) << c.why;
        EXPECT_EQ(r->cursor, c.cursor) << c.why;
        EXPECT_EQ(r->anchor, c.anchor) << c.why;
        EXPECT_EQ(r->mark, c.mark) << c.why;
        // The start of the visible text, first, has no expected value in the table, but it too
        // must not fall inside a character.
        for (int16_t at : {r->cursor, r->anchor, r->mark, r->first}) {
            EXPECT_TRUE(OnBoundary(buffer, at)) << c.why << ": " << at;
        }
        // Called while buffer is still in scope, because the gadget's edits go straight into that
        // array.
        EmptyAll();
    }
}

// These helpers work on plain strings, without a gadget. In "aéb" the bytes are a at 0, é at 1 and
// 2, b at 3 and the terminator at 4.
TEST_F(TextTest, TheTextOperations)
{
    EXPECT_EQ(StringCharCount("aéb", 0), 0);
    // Offset 2 lies inside é, which still counts because it starts at 1.
    EXPECT_EQ(StringCharCount("aéb", 2), 2) << "characters that start before the offset";
    EXPECT_EQ(StringCharCount("aéb", 9), 4) << "past the end: one for the terminator";
    // Two characters are skipped, one byte for a and two for é, which gives 3.
    EXPECT_EQ(StringCharOffset("aéb", 2), 3);
    EXPECT_EQ(StringCharOffset("aéb", 9), 4) << "never past the terminator";
    EXPECT_EQ(ClampStringOffset("abc", -1), 0);
    EXPECT_EQ(ClampStringOffset("abc", 7), 3);
    char text[8] = "abc";
    // The two refused inserts come before the accepted one, so both meet the unchanged "abc" of
    // length 3.
    EXPECT_EQ(InsertStringByte(text, 'x', 4, 8), 0) << "beyond the text";
    // Here 3 + 1 equals the capacity of 4, so nothing goes in; the next call has room for 8 and
    // succeeds.
    EXPECT_EQ(InsertStringByte(text, 'x', 3, 4), 0) << "length + 1 must stay below the capacity";
    EXPECT_EQ(InsertStringByte(text, 'x', 1, 8), 1);
    EXPECT_STREQ(text, "axbc");
    char e[8] = "é!";
    // Both bytes of é leave the text although only the first is returned.
    EXPECT_EQ(DeleteStringChar(e, 0), 0xC3) << "the character's first byte";
    EXPECT_STREQ(e, "!");
    char m[8] = "ab cé";
    MaskSecretText(m);
    // One star replaces each byte and spaces stay, so é becomes two stars and the length remains
    // 6. Byte offsets into the text therefore hold for the masked copy too.
    EXPECT_STREQ(m, "** ***");
    EXPECT_EQ(FindPrevSpace("ab cd", 4), 2);
    // Without a space the search to the left ends at 0, and the one to the right below ends at the
    // length, 4.
    EXPECT_EQ(FindPrevSpace("abcd", 3), 0);
    EXPECT_EQ(FindNextSpace("ab cd", 0), 2);
    EXPECT_EQ(FindNextSpace("abcd", 1), 4);
}

// The first half drives reports by keys, the second by a press and release of the mouse.
TEST_F(TextTest, ReportsFollowTheDesign)
{
    struct Case { uint32_t flags, action; std::vector<Press> keys; std::vector<uint32_t> heard; const char *why; };
    const Case cases[] = {
        {0, ACTION_NONE, Keys({{KEYCODE_ENTER, 0}}), {0x40}, "Enter reports 0x40 whatever the mask"},
        {GADGET_FLAGS_REPORT_DRAG, 0x20, Typed("aé"), {0x20, 0x20}, "drag and 0x20: one report per character"},
        {GADGET_FLAGS_REPORT_DRAG, 0, Typed("aé"), {}, "drag with the default mask: none"},
        {0, 0x20, Typed("aé"), {}, "0x20 without drag: none"},
    };
    for (const Case &c : cases) {
        char buffer[64] = {};
        t_gadget *g = AddString("Name", buffer, 10, sizeof(buffer), c.flags, 120, c.action);
        ASSERT_NE(g, nullptr);
        // Only what the keys cause is to be compared, so anything heard while the gadget was made
        // is dropped first.
        heard.clear();
        Post(c.keys);
        EXPECT_EQ(Reported(), c.heard) << c.why;
        EmptyAll();
    }
    char buffer[64] = "text";
    // No action is passed, which leaves the gadget with the mask 0x10, as the last check shows.
    // That mask lacks 0x20, the code the drag cases report.
    t_gadget *g = AddString("Name", buffer, 10, sizeof(buffer));
    heard.clear();
    Mouse(ACT_LMOUSE_DOWN, 30, 12);
    EXPECT_EQ(window->track, TrackStringGadgetPointer) << "the press tracks the pointer";
    Mouse(ACT_LMOUSE_UP, 30, 12);
    EXPECT_EQ(window->track, nullptr);
    EXPECT_EQ(Reported(), std::vector<uint32_t>{0x10}) << "the release with the default mask";
    EXPECT_EQ(g->action, 0x10u);
}

// The text has beta at bytes 6 to 9 with spaces at 5 and 10, so the word's selection runs from 6
// to 10.
TEST_F(TextTest, ThePointerPlacesExtendsAndSelectsWords)
{
    char buffer[64] = "alpha beta gamma";
    t_gadget *g = AddString("Name", buffer, 40, sizeof(buffer), 0, 200);
    T_STRING_GADGET *r = GetStringGadget(g);
    // The font is selected before the widths are measured, so that the pointer positions below
    // match the drawn text.
    UseFont(g);
    // The gadget's screen.x is absolute while Mouse takes positions relative to the window's user
    // area, so the user area's x is taken off.
    const int16_t x0 = int16_t(g->screen.x - window->user.x - 2);   // px 0
    // The width of the six bytes "alpha " leads to the left edge of the b, where a press puts the
    // cursor at 6.
    const int16_t at6 = int16_t(x0 + StringTextWidth(r, 0, 6, 0));
    Mouse(ACT_LMOUSE_DOWN, at6, 12);
    Mouse(ACT_LMOUSE_UP, at6, 12);
    EXPECT_EQ(r->cursor, 6);
    EXPECT_EQ(r->anchor, 6);
    // Mouse has no argument for qualifiers, so the Shift press is built by hand. This message
    // holds absolute coordinates, hence user.x and user.y are added back. The x is the end of
    // beta, offset 10.
    T_MOUSE_MSG shifted = {int16_t(window->user.x + x0 + StringTextWidth(r, 0, 10, 0)), int16_t(window->user.y + 12),
                           QUAL_SHIFT, ACT_LMOUSE_DOWN};
    GadgetHandlerControl(&handler->handler, ICMD_MOUSE, reinterpret_cast<T_HANDLER_BLOCK *>(&shifted));
    // The release is far from the text at 0, 0, and the selection must still end at 10 afterwards.
    Mouse(ACT_LMOUSE_UP, 0, 0);
    EXPECT_EQ(r->anchor, 6) << "Shift extends";
    EXPECT_EQ(r->mark, 10);
    // The Shift press already left anchor 6 and mark 10. A plain click puts both at one place
    // first, as the first click of the test showed; without it the checks after the double click
    // would hold even if that did nothing.
    Mouse(ACT_LMOUSE_DOWN, int16_t(at6 + 4), 12);
    Mouse(ACT_LMOUSE_UP, int16_t(at6 + 4), 12);
    Mouse(ACT_LMOUSE_DBL, int16_t(at6 + 4), 12);
    EXPECT_EQ(r->anchor, 6) << "the word under the pointer";
    EXPECT_EQ(r->mark, 10);
    EXPECT_NE(r->state & STRF_WORD, 0);

    // The text is emptied with the double click's button still down; the test's last line releases
    // it.
    EmptyStringGadget(g);
    EXPECT_STREQ(buffer, "");
    Mouse(ACT_LMOUSE_DBL, 30, 12);
    EXPECT_EQ(r->anchor, 0) << "a double click on an empty text selects nothing";
    EXPECT_EQ(r->mark, 0);
    Mouse(ACT_LMOUSE_UP, 30, 12);
}

// Sixty letters do not fit a gadget 60 pixels wide, so there is hidden text to scroll to.
TEST_F(TextTest, DraggingPastTheEdgeScrolls)
{
    char buffer[128];
    texttest::FillLetters(buffer, 60);
    t_gadget *g = AddString("Name", buffer, 100, sizeof(buffer), 0, 60);
    T_STRING_GADGET *r = GetStringGadget(g);
    Mouse(ACT_LMOUSE_DOWN, 15, 12);
    // 20 pixels beyond the right edge, in screen coordinates, as window->mousex is set directly
    // and not through Mouse.
    const int16_t right = int16_t(g->screen.x + g->width + 20);
    // The tracker is called by hand, once for each pointer position. The x grows by one pixel each
    // time, so no two calls see the same place.
    for (int i = 0; i < 8; i++) {
        window->mousex = int16_t(right + i);
        UseFont(g);
        TrackStringGadgetPointer(window, g);
    }
    EXPECT_GT(r->first, 0) << "the view followed the pointer";
    EXPECT_GT(r->mark, r->anchor) << "the drag extends the selection";
    EXPECT_LE(r->first, 60);
    Mouse(ACT_LMOUSE_UP, 15, 12);
}

// The distance from the first visible byte to the cursor has to stay within the box, both after a
// jump by End and after each single step.
TEST_F(TextTest, CursorKeysKeepTheCursorInTheBox)
{
    char buffer[256];
    texttest::FillLetters(buffer, 120);
    t_gadget *g = AddString("Name", buffer, 200, sizeof(buffer), 0, 80);
    T_STRING_GADGET *r = GetStringGadget(g);
    Post(Keys({kEnd}));
    UseFont(g);
    EXPECT_GT(r->first, 0);
    EXPECT_LE(StringTextWidth(r, r->first, r->cursor, 0), g->width - 4) << "End";
    Post(Keys({kHome}));
    EXPECT_EQ(r->first, 0);
    // One step for each of the 120 letters, so the cursor crosses the right edge and goes on to
    // the end. ASSERT stops at the first bad step instead of reporting all that follow.
    for (int i = 0; i < 120; i++) {
        Post(Keys({kRight}));
        UseFont(g);
        ASSERT_LE(StringTextWidth(r, r->first, r->cursor, 0), g->width - 4) << "Right at " << r->cursor;
    }
    EXPECT_EQ(r->cursor, 120);
}

TEST_F(TextTest, TheClipboardCopiesCutsAndPastesWithinTheBuffer)
{
    struct Case { uint32_t flags; std::vector<Press> keys; const char *text; const char *clip; const char *why; };
    const Case cases[] = {
        {0, Keys({kEnd, kShiftLeft, kShiftLeft, {kCtrlC, QUAL_CTRL}}), "héllo", "lo", "right to left copies"},
        {0, Keys({kEnd, kLeft, kLeft, kShiftRight, kShiftRight, {kCtrlC, QUAL_CTRL}}), "héllo", "lo", "like left to right"},
        {0, Keys({kEnd, kShiftLeft, kShiftLeft, kShiftLeft, {kCtrlX, QUAL_CTRL}}), "hé", "llo", "cut"},
        {0, Keys({kHome, {kCtrlV, QUAL_CTRL}}), "beforehéllo", "before", "paste before the cursor"},
        {GADGET_FLAGS_SECRET, Keys({kEnd, kShiftLeft, kShiftLeft, {kCtrlC, QUAL_CTRL}}), "héllo", "before",
         "a secret copy leaves the clipboard"},
        {GADGET_FLAGS_SECRET, Keys({kEnd, kShiftLeft, kShiftLeft, {kCtrlX, QUAL_CTRL}}), "héllo", "before",
         "a secret cut leaves clipboard and text"},
    };
    for (const Case &c : cases) {
        // Every case starts with a known clipboard. A copy or cut that must not happen is proved
        // by "before" still being there.
        SetClip("before");
        char buffer[64] = "héllo";
        ASSERT_NE(AddString("Name", buffer, 20, sizeof(buffer), c.flags), nullptr);
        Post(c.keys);
        EXPECT_STREQ(buffer, c.text) << c.why;
        EXPECT_EQ(Clip(), c.clip) << c.why;
        EmptyAll();
    }
}

// Ten characters of up to four bytes would need 40 bytes, but the buffer has 8, so its size and
// not the maximum has to stop the input.
TEST_F(TextTest, ABufferSmallerThanFourTimesTheMaximumIsNeverOverrun)
{
    auto buffer = std::make_unique<char[]>(8);   // AddressSanitizer sees its end
    std::strcpy(buffer.get(), "ab");
    t_gadget *g = AddString("Name", buffer.get(), 10, 8);
    SetClip("a long text for the clipboard");
    // "ab" with c, d and the two bytes of é makes 6, and f makes 7. For g, 7 + 1 is no longer
    // below 8, so it and all that follows is refused, the two spaces from Insert and the paste at
    // the start included.
    Post(Keys({kEnd}) + Typed("cdéfghijk") + Keys({{KEYCODE_INSERT, 0}, {KEYCODE_INSERT, 0}, kHome, {kCtrlV, QUAL_CTRL}}));
    EXPECT_LE(StringLength(buffer.get()), 7);
    EXPECT_STREQ(buffer.get(), "abcdéf");
    EXPECT_TRUE(OnBoundary(buffer.get(), GetStringGadget(g)->cursor));
    // Here the buffer has the full 4 * 10 bytes and no size is told. Of the 16 characters in the
    // clipboard nine go in, as a maximum of 10 counts the terminator.
    char designed[40] = "";
    ASSERT_NE(AddString("Designed", designed, 10, 0), nullptr);
    SetClip("0123456789abcdef");
    Post(Keys({{kCtrlV, QUAL_CTRL}}));
    EXPECT_STREQ(designed, "012345678") << "paste keeps the maximum of characters";
}

// ---- drawing -----------------------------------------------------------------------------------

class StringDrawing : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // Set after the base class is up and put back to 1 before it goes down, so mode 0 stays
        // within these drawing tests.
        SetFontMode(0);
    }
    void TearDown() override
    {
        SetFontMode(1);
        TextTest::TearDown();
    }
    std::vector<inttest::Recorded> Draw(t_gadget *g)
    {
        // The font is selected inside the callback, just before the display function runs. The
        // result is what the recorder took down in that frame.
        return RunFrameDrawing([&] {
            UseFont(g);
            DisplayStringGadget(window, g);
        });
    }
    // The order of recording is kept, so a test can compare the runs of a line from left to right.
    static std::vector<std::string> Texts(const std::vector<inttest::Recorded> &all)
    {
        std::vector<std::string> out;
        for (const auto &r : all) {
            if (r.kind == inttest::Recorded::Text) {
                out.push_back(r.text);
            }
        }
        return out;
    }
};

TEST_F(StringDrawing, SecretTextShowsAStarPerByte)
{
    struct Case { const char *text; std::vector<std::string> shown; const char *why; };
    const Case cases[] = {
        {"ab c", {"** *"}, "two stars, a space and a star"},
        {"é", {"**"}, "a two-byte character: two stars"},
    };
    for (const Case &c : cases) {
        char buffer[32] = {};
        std::strcpy(buffer, c.text);
        t_gadget *g = AddString("Secret", buffer, 10, sizeof(buffer), GADGET_FLAGS_SECRET);
        // Without the current flag the text is expected as a single run. The second half of the
        // test leaves the flag alone and gets two runs.
        g->flags &= ~GADGET_FLAGS_CURRENT;
        EXPECT_EQ(Texts(Draw(g)), c.shown) << c.why;
        EmptyAll();
    }
    char buffer[32] = "éa";
    t_gadget *g = AddString("Secret", buffer, 10, sizeof(buffer), GADGET_FLAGS_SECRET);
    // Shift+Right takes é as one character but two bytes, so the first run has two stars and the a
    // is left as the second.
    Post(Keys({kHome, kShiftRight}));
    const auto drawn = Draw(g);
    EXPECT_EQ(Texts(drawn), (std::vector<std::string>{"**", "*"})) << "the selection covers both stars";
    UseFont(g);
    const int16_t star = int16_t(GetCharWidth('*'));
    // The checks in the loop say nothing if no matching line was drawn, so this records that the
    // cursor was really met.
    bool cursor = false;
    for (const auto &r : drawn) {
        if (r.kind == inttest::Recorded::Rectangle && r.colour == _IntBase.prefs.colours.MENU_HI) {
            EXPECT_EQ(r.w, 2 * star + 1) << "the selection is two stars wide";
        }
        // The cursor is recognised as a line of no width in the text colour.
        if (r.kind == inttest::Recorded::Line && r.colour == _IntBase.prefs.colours.WORK_TEXT && r.w == 0) {
            EXPECT_EQ(r.x, g->screen.x + 2 * star + 1) << "the cursor after two stars";
            cursor = true;
        }
    }
    EXPECT_TRUE(cursor);
}

TEST_F(StringDrawing, ASelectionMadeRightToLeftDrawsLikeOneMadeLeftToRight)
{
    char buffer[32] = "one two";
    t_gadget *g = AddString("Name", buffer, 20, sizeof(buffer));
    // From 1 to 4: the runs are "o", "ne " and "two".
    Post(Keys({kHome, kRight, kShiftRight, kShiftRight, kShiftRight}));
    // The cursor stands at 4 in this selection and at 1 in the other, so it is switched off for
    // both drawings; otherwise they would differ by its place.
    GetStringGadget(g)->state &= ~STRF_CURSOR_ON;
    const auto forward = Draw(g);
    // Four steps right and three back with Shift give the same range, now with the anchor at 4 and
    // the mark at 1.
    Post(Keys({kHome, kRight, kRight, kRight, kRight, kShiftLeft, kShiftLeft, kShiftLeft}));
    GetStringGadget(g)->state &= ~STRF_CURSOR_ON;
    const auto backward = Draw(g);
    // The loop uses one index for both lists, so their sizes must agree before it starts.
    ASSERT_EQ(forward.size(), backward.size());
    for (size_t i = 0; i < forward.size(); i++) {
        EXPECT_EQ(forward[i].kind, backward[i].kind) << i;
        EXPECT_EQ((inttest::R{forward[i].x, forward[i].y, forward[i].w, forward[i].h}),
                  (inttest::R{backward[i].x, backward[i].y, backward[i].w, backward[i].h})) << i;
        EXPECT_EQ(forward[i].text, backward[i].text) << i;
    }
    EXPECT_EQ(Texts(forward), (std::vector<std::string>{"o", "ne ", "two"})) << "three runs";
}

// ---- golden frames on llvmpipe -----------------------------------------------------------------

class StringFrame : public texttest::TextFrame {
protected:
    t_gadget *Make(const char *name, char *buffer, int16_t y, uint32_t flags)
    {
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_STRING;
        init.x = 10, init.y = y, init.base_width = 150;
        init.data = buffer;
        init.max = 40;
        // Matches the 64 bytes of the arrays the test passes in; a shorter array would need a
        // smaller number here.
        init.words[0] = 64;
        init.flags = flags;
        return TextFrame::Make(name, init);
    }
};

TEST_F(StringFrame, ASelectionWithTheCursorAndASecretFieldMatchTheGoldenImage)
{
    char plain[64] = "Grüße aus Köln";
    char secret[64] = "pass wörd";
    t_gadget *a = Make("Plain", plain, 10, 0);
    t_gadget *b = Make("Secret", secret, 40, GADGET_FLAGS_SECRET);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ReconstructAllWindows(manager);
    for (t_gadget *g : {a, b}) {
        T_STRING_GADGET *r = GetStringGadget(g);
        g->flags |= GADGET_FLAGS_CURRENT;
        // In "Grüße aus Köln" 4 is the first byte of ß, just behind ü, and 9 lies between a and u,
        // so "ße a" is selected. In "pass wörd" the same offsets cover the space and the four
        // bytes of "wör".
        r->anchor = 9;   // made right to left, after a two-byte character
        r->mark = r->cursor = 4;
        // Switched on by hand after the windows are built, so the image has the cursor in both
        // fields.
        r->state |= STRF_CURSOR_ON;
    }
    // Nothing extra is drawn; the frame's own drawing of the window is captured. The width and
    // height of the area must be those given to ExpectGolden.
    RunFrameDrawing([] {}, {20, 20, 200, 90});
    inttest::ExpectGolden("string_golden.tga", Captured(), 200, 90);
}

}  // namespace
