// Message boxes: size and place on a 1024 x 768 screen, the button sets, icons and current
// buttons, the search for an open box, the results of clicks and keys as the parent and
// MsgBoxResult see them, the handler's drawing, and a box on llvmpipe against its golden
// image.
#include <algorithm>
#include "intuition/msgbox.h"
#include "intuition/requester.h"
#include "requester_fixture.h"

namespace {

using namespace inttest;

// The item code handed to each box with a parent here; the click test checks that the parent gets
// it back with the result, so that one window can tell several boxes apart.
constexpr uint32_t kItem = 0x42;
constexpr const char *kText = "The track has changes that were not saved. Save them before the race starts?";

// Begin is kept apart from SetUp so that a derived fixture can start the same parent window on
// another backend and screen size.
class MsgBoxes : public RequesterTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Recording, 1024, 768); }
    void Begin(gpu::Backend backend, uint16_t w, uint16_t h)
    {
        StartRequesters(backend, w, h);
        // A skip or a fatal failure inside StartRequesters returns only from that function, so it
        // has to be asked for here before a window is opened on a system that may not have
        // started.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        parent = OpenWindow("Editor", {20, 20, 600, 400}, WF_TITLE | WF_BORDER);
        ASSERT_NE(parent, nullptr);
        RunFrame();
        // Whatever the parent heard while it was opened is dropped, so that a test counts only
        // what its own box caused.
        picks.clear();
    }
    // The gadgets of the box from the first made (the rightmost) on.
    static std::vector<t_gadget *> Buttons(t_Window *box)
    {
        std::vector<t_gadget *> out;
        // The walk ends at the node without a successor, which is the list's end marker and not a
        // gadget, so a box without buttons gives an empty vector. The cast relies on the node
        // being the first member of a gadget.
        for (t_Node *n = box->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
            out.push_back(reinterpret_cast<t_gadget *>(n));
        }
        return out;
    }
    static t_gadget *ButtonNamed(t_Window *box, const char *label)
    {
        for (t_gadget *g : Buttons(box)) {
            // The label is compared by its characters, as the gadget's name and the label in the
            // test are different pointers. An unknown label gives null, which callers have to
            // check before they press it.
            if (std::string(g->node.name) == label) {
                return g;
            }
        }
        return nullptr;
    }
    bool IsChild(const t_Window *box) const { return IsChildOf(parent, box); }
    // The results the parent heard.
    static std::vector<uint32_t> ResultsHeard()
    {
        std::vector<uint32_t> out;
        for (const Pick &p : picks) {
            // The filter takes the requester results as one unbroken range of codes, so other
            // messages to the parent, and codes outside the range, do not show up in the
            // comparison.
            if (p.message >= ACT_REQUESTER_OK && p.message <= ACT_REQUESTER_TERMINATE) {
                out.push_back(p.message);
            }
        }
        return out;
    }

    t_Window *parent = nullptr;
};

TEST_F(MsgBoxes, ASixthOrAThirdOfTheScreenTallAsTheWrappedTextAndCentred)
{
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    ASSERT_NE(font, nullptr);
    struct Case {
        uint32_t flags;
        int16_t width, wrap;       // pixels before the font adjustment
        const char *why;
    };
    const Case cases[] = {
        {0, 170, 114, "a sixth of 1024, the text wrapped to 56 less"},
        {MSGBOX_WIDE, 341, 285, "a third with the wide flag"},
    };
    // The expected box is worked out again from the same font functions instead of fixed numbers,
    // so the test holds for whatever gadget font is loaded.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        int16_t wrapped[2];
        GetFormatStringDimensions(kText, wrapped, c.wrap, font);
        const int16_t line = int16_t(GetFontHeight(font) + 4);
        const int16_t title = int16_t(GetFontHeight(_IntBase.prefs.TITLE_FONT) + 4);
        // The text height is rounded up to whole lines and always gains one: with a font 13 high a
        // line is 17, so a wrapped height of 65 gives 65 / 17 + 1 = 4 lines, or 68 pixels, before
        // the title and 32 more are added. The font adjustment comes last, on the finished width
        // and height.
        int16_t wh[2] = {c.width, int16_t((wrapped[1] / line + 1) * line + title + 32)};
        AdjustSizeFromFont(wh, font);
        t_Window *box = NewMsgBox(parent, "Size", kText, c.flags, kItem, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(R(box->pos.x, box->pos.y, box->pos.w, box->pos.h),
                  R(int16_t(512 - wh[0] / 2), int16_t(384 - wh[1] / 2), wh[0], wh[1]));
        EXPECT_GT(wrapped[1], GetFontHeight(font)) << "the text takes more than one line";
        T_MSGBOX_HANDLER *h = FindMsgBoxHandler(box);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->font, font) << "a null font is the gadget font";
        EXPECT_STREQ(h->text.text, kText);
        EXPECT_NE(h->text.text, kText) << "the text is copied";
        // Each round opens a box of the same name. One left open among the parent's children would
        // make the next NewMsgBox return null.
        CloseRequester(box);
    }
    // The reference font leaves the sizes as they are.
    if (GetFontHeight(font) == 13 && GetFontStringWidth(font, "TEST T_STRING") == 72) {
        // Only with the reference metrics can plain numbers be used: 170 wide on a screen 1024
        // wide puts the left edge at 512 - 85 = 427.
        t_Window *box = NewMsgBox(parent, "Size", "Short.", 0, kItem, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->pos.w, 170);
        EXPECT_EQ(box->pos.x, 512 - 85);
    }
}

TEST_F(MsgBoxes, FlagsChooseButtonsIconCurrentButtonAndSearch)
{
    struct Case {
        uint32_t flags;
        std::vector<std::string> labels;   // right to left
        std::vector<uint32_t> items;
        uint32_t icon;
        size_t current;                    // index in labels
        bool toplevel;
        const char *why;
    };
    // The flags read as hex digits: the lowest picks the button set, the next the icon, the third
    // the current button, and 0x2000 makes the box top-level. So 0x242 is set 2 with icon 3 and
    // the second button made as the current one. Without a third digit the last made, leftmost
    // button is current.
    const Case cases[] = {
        {0x24, {"No", "Yes"}, {0x8005, 0x8001}, 4, 1, false, "set 4, icon 4, the leftmost (last made) current"},
        {0x2124, {"No", "Yes"}, {0x8005, 0x8001}, 4, 0, true, "the rightmost current, a top-level box"},
        {0x10, {"OK"}, {0x8001}, 0, 0, false, "set 0, icon 0"},
        {0x31, {"Cancel", "OK"}, {0x8002, 0x8001}, MSGBOX_QUESTION_ICON, 1, false, "set 1, the question icon"},
        {0x242, {"Ignore", "Retry", "Abort"}, {0x8006, 0x8004, 0x8005}, 3, 1, false, "set 2, icon 3, the second current"},
        {0x53, {"Cancel", "No", "Yes"}, {0x8002, 0x8005, 0x8001}, 0, 2, false, "set 3; any other icon value is 0"},
        {0x5, {"Cancel", "Retry"}, {0x8002, 0x8004}, 0, 1, false, "set 5"},
        {0x6, {"Cancel", "No", "Yes"}, {0x8002, 0x8005, 0x8001}, 0, 2, false, "set 6"},
        {0x7, {}, {}, 0, 0, false, "set 7 has no buttons"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        t_Window *box = NewMsgBox(parent, "Question", kText, c.flags, kItem, nullptr);
        ASSERT_NE(box, nullptr);
        RunFrame();
        const std::vector<t_gadget *> buttons = Buttons(box);
        // This must be fatal, because the loop below indexes the labels and item codes by the
        // number of buttons found.
        ASSERT_EQ(buttons.size(), c.labels.size());
        const T_RPOS &u = box->user;
        for (size_t i = 0; i < buttons.size(); i++) {
            EXPECT_EQ(buttons[i]->node.name, c.labels[i]);
            EXPECT_EQ(buttons[i]->itemcode, c.items[i]);
            EXPECT_EQ(buttons[i]->screen.y + buttons[i]->height, u.y + u.h - 4) << "4 above the bottom";
            // Each button is measured from the one made before it: the first ends 4 short of the
            // user area's right edge, the next ends 4 short of the first one's left edge. The
            // widths may therefore vary with the label and font without changing the test.
            const int16_t right = i == 0 ? int16_t(u.x + u.w) : buttons[i - 1]->screen.x;
            EXPECT_EQ(buttons[i]->screen.x + buttons[i]->width, right - 4) << "4 apart from the right";
        }
        // Set 7 leaves both vectors empty, so there is no element for the current index to name.
        if (!buttons.empty()) {
            EXPECT_EQ(GetCurrentGadget(box), buttons[c.current]);
        }
        EXPECT_EQ(FindMsgBoxHandler(box)->icon, c.icon);
        // A top-level box has no parent link and is missing from the parent's children, though it
        // was opened with that parent; both sides of the link are checked.
        EXPECT_EQ(box->parent == nullptr, c.toplevel);
        EXPECT_EQ(IsChild(box), !c.toplevel);
        CloseRequester(box);
    }
}

TEST_F(MsgBoxes, ABoxOfAnOpenNameIsMadeActiveInstead)
{
    t_Window *other = OpenWindow("Other", {300, 300, 200, 100});
    t_Window *child = NewMsgBox(parent, "Note", kText, 0, kItem, nullptr);
    ASSERT_NE(child, nullptr);
    // The parent is made active first, so that finding the child active afterwards can only come
    // from the refused NewMsgBox call.
    ISetActiveWindow(parent);
    EXPECT_EQ(NewMsgBox(parent, "Note", "again", 0, kItem, nullptr), nullptr);
    EXPECT_EQ(IGetActiveWindow(), child) << "the open one among the parent's children";
    // The same title is accepted under another parent, so callers that need one box per name in
    // the whole program have to ask for a top-level one.
    t_Window *second = NewMsgBox(other, "Note", kText, 0, kItem, nullptr);
    EXPECT_NE(second, nullptr) << "without 0x2000 only the parent's children are searched";

    t_Window *top = NewMsgBox(parent, "Alert", kText, MSGBOX_TOPLEVEL, kItem, nullptr);
    ASSERT_NE(top, nullptr);
    ISetActiveWindow(other);
    // Both the parent and the case of the title differ from the open box, so only a search over
    // all windows that ignores case can find it.
    EXPECT_EQ(NewMsgBox(other, "alert", "again", MSGBOX_TOPLEVEL, kItem, nullptr), nullptr);
    EXPECT_EQ(IGetActiveWindow(), top) << "with 0x2000 among all windows, case-blind";

    EXPECT_EQ(NewMsgBox(nullptr, "None", kText, 0, kItem, nullptr), nullptr) << "no parent";
}

TEST_F(MsgBoxes, ResultsOfClicksAndKeys)
{
    struct Case {
        uint32_t flags;
        const char *button;        // clicked; null: the key is pressed
        uint16_t key;
        uint32_t result;           // MsgBoxResult afterwards
        std::vector<uint32_t> heard;   // results the parent heard
        const char *why;
    };
    // A result is mostly not the button's item code. OK carries 0x8001 and gives 0x800e, Cancel
    // 0x8002 gives 0x800f, Retry 0x8004 gives 0x8010 and Abort 0x8005 gives 0x8011, while Ignore
    // keeps its 0x8006. Escape gives the same result as Cancel but leaves the parent without a
    // message, so only MsgBoxResult shows it.
    const Case cases[] = {
        {0x1, "OK", 0, 0x800e, {0x800e}, "OK: the parent hears it with the box's item code"},
        {0x1, "Cancel", 0, 0x800f, {0x800f}, "Cancel"},
        {0x1, nullptr, KEYCODE_ESCAPE, 0x800f, {}, "Escape: 0x800f, and the parent hears nothing"},
        {0x0, nullptr, KEYCODE_ENTER, 0x800e, {0x800e}, "Enter presses the current button"},
        {0x2, "Ignore", 0, 0x8006, {}, "Ignore closes with its own code, the parent hears nothing"},
        {0x2, "Retry", 0, 0x8010, {0x8010}, "Retry is kept too"},
        {0x2, "Abort", 0, 0x8011, {0x8011}, "Abort"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // A value that no case expects is put in first; otherwise a zero left from before would
        // pass for the clearing done by NewMsgBox.
        MsgBoxResult = 0x1234;
        t_Window *box = NewMsgBox(parent, "Result", kText, c.flags | MSGBOX_MODAL, kItem, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(MsgBoxResult, 0u) << "cleared by every box";
        EXPECT_NE(parent->state & WS_BUSY, 0u) << "modal";
        RunFrame();
        // Messages from opening and laying out the box are dropped, so that the list holds only
        // what the click or key sent.
        picks.clear();
        if (c.button != nullptr) {
            t_gadget *g = ButtonNamed(box, c.button);
            ASSERT_NE(g, nullptr);
            Press(g);
        } else {
            Key(c.key);
        }
        EXPECT_EQ(MsgBoxResult, c.result);
        EXPECT_EQ(ResultsHeard(), c.heard);
        for (const Pick &p : picks) {
            if (p.message == c.result) {
                EXPECT_EQ(p.item, kItem);
                // The message carries the address of the global and not a copy of the result. The
                // next box clears that global, so a parent has to read the value before another
                // box is opened.
                EXPECT_EQ(p.data, &MsgBoxResult);
            }
        }
        EXPECT_FALSE(IsChild(box)) << "closed";
        // Closing the box has to undo the modal state and hand the activation back, or the parent
        // would stay deaf to input after the answer.
        EXPECT_EQ(parent->state & WS_BUSY, 0u);
        EXPECT_EQ(IGetActiveWindow(), parent);
    }
}

TEST_F(MsgBoxes, TheParentAndItsAncestorsAreShownAgain)
{
    t_Window *inner = OpenWindow("Inner", {60, 60, 200, 150});
    // Attaching makes a chain of two, the box's parent and that window's own parent. The minimised
    // bits are set by hand on both, so the test fails if only the direct parent is restored.
    AttachWindow(inner, parent);
    parent->state |= WS_MINIMISED;
    inner->state |= WS_MINIMISED;
    t_Window *box = NewMsgBox(inner, "Shown", kText, 0, kItem, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(parent->state & WS_MINIMISED, 0u);
    EXPECT_EQ(inner->state & WS_MINIMISED, 0u);
}

TEST_F(MsgBoxes, TheHandlerDrawsIconAndTextWhereItsSettingsSay)
{
    t_Window *box = NewMsgBox(parent, "Drawn", kText, 0x20, kItem, nullptr);
    ASSERT_NE(box, nullptr);
    RunFrame();
    T_MSGBOX_HANDLER *h = FindMsgBoxHandler(box);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->handler.node.name, "MsgBox");
    EXPECT_EQ(h->handler.node.pri, 0);
    EXPECT_EQ(h->iconbank, _IntBase.prefs.iconbank);
    const T_RPOS u = box->user;
    const uint16_t line = GetFontHeight(h->font);
    // The handler is called directly, so the recorded commands come from its own drawing at a
    // known moment.
    auto draw = [h] { h->handler.refresh(&h->handler); };
    struct Case {
        std::function<void()> set;
        int16_t x, y;              // from the user area
        uint32_t colour;
        bool icon;
        const char *why;
    };
    // The cases build on each other and their order matters: nothing resets the handler, so the
    // third still expects the position set by the second, and the fourth expects both the position
    // and the colour.
    const Case cases[] = {
        {[] {}, 48, 8, _IntBase.prefs.colours.WORK_TEXT, true, "the defaults: (48, 8), WORK_TEXT, the system icon"},
        {[box] { SetMessageBoxTextPos(box, 10, 30); }, 10, 30, _IntBase.prefs.colours.WORK_TEXT, true, "moved text"},
        {[box] { SetMessageBoxTextColour(box, 0xFF123456u); }, 10, 30, 0xFF123456u, true, "coloured text"},
        {[box] { SetMessageBoxIcon(box, nullptr, 0); }, 10, 30, 0xFF123456u, false, "no bank, no icon"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        c.set();
        SetFontMode(0);   // texts queued, so that the recorder sees them
        const std::vector<Recorded> r = RunFrameDrawing(draw);
        SetFontMode(1);
        std::vector<const Recorded *> texts;
        for (const Recorded &e : r) {
            if (e.kind == Recorded::Text) {
                texts.push_back(&e);
            }
        }
        // Fatal because the second text is read below; its y is one font height under the first,
        // which proves the wrapped lines follow each other.
        ASSERT_GE(texts.size(), 2u) << "wrapped to the user width less the offset and 16";
        EXPECT_EQ(texts[0]->x, u.x + c.x);
        EXPECT_EQ(texts[0]->y, u.y + c.y);
        EXPECT_EQ(texts[1]->y, u.y + c.y + line);
        EXPECT_EQ(texts[0]->colour, c.colour);
        // The clip holds two corners, not a position and a size, so the expected R has the right
        // and bottom edges where a width and height usually stand.
        EXPECT_EQ(R(texts[0]->clip[0], texts[0]->clip[1], texts[0]->clip[2], texts[0]->clip[3]),
                  R(u.x, u.y, int16_t(u.x + u.w), int16_t(u.y + u.h)))
            << "clipped to the user area";
        for (const Recorded *t : texts) {
            // The limit moves with the text offset: going from x 48 to x 10 leaves 38 more pixels
            // for each line.
            EXPECT_LE(int32_t(GetFontStringWidth(h->font, t->text.c_str())), u.w - c.x - 16) << t->text;
        }
        // With the font mode at 0 the texts are recorded as Text, so a textured quad here stands
        // for the icon.
        EXPECT_EQ(CountKind(r, Recorded::TexturedQuad) > 0, c.icon);
    }
}

TEST_F(MsgBoxes, AQuestionBoxDrawsTheQuestionIconNotTheFolder)
{
    ASSERT_NE(_IntBase.prefs.iconbank, nullptr);
    const T_TEXTURE *question = SetBankActiveTexture(_IntBase.prefs.iconbank, MSGBOX_QUESTION_ICON);
    const T_TEXTURE *folder = SetBankActiveTexture(_IntBase.prefs.iconbank, 1);
    ASSERT_NE(question, nullptr) << "the generated bank holds the question";
    // The two textures must differ, or the last two checks, one wanting the texture drawn and the
    // other not, could never both hold.
    ASSERT_NE(question, folder);
    EXPECT_EQ(question->width, 32) << "a large message-box icon";
    t_Window *box = NewMsgBox(parent, "Asked", kText, 0x31, kItem, nullptr);
    ASSERT_NE(box, nullptr);
    T_MSGBOX_HANDLER *h = FindMsgBoxHandler(box);
    ASSERT_NE(h, nullptr);
    std::vector<const T_TEXTURE *> drawn;
    // The quad commands are read inside the drawing callback, straight after the refresh, while
    // they are still queued. The textures are compared by pointer, which tells the icons apart
    // where a count of quads could not.
    RunFrameDrawing([&] {
        h->handler.refresh(&h->handler);
        const T_TABLE *t = GetTexturedQuadCommands();
        for (uint32_t i = 0; i < t->used; i++) {
            drawn.push_back(static_cast<const T_TEXQUAD_COMMAND *>(GetTableEntry(const_cast<T_TABLE *>(t), i))->texture);
        }
    });
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), question), drawn.end());
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), folder), drawn.end());
}

// Uses the parent and helpers of MsgBoxes, but renders real pixels on a smaller screen.
class MsgBoxFrame : public MsgBoxes {
protected:
    void SetUp() override { Begin(gpu::Backend::Gl, 640, 480); }
};

TEST_F(MsgBoxFrame, AQuestionWithTwoButtonsMatchesTheGoldenImage)
{
    // The mouse pointer is drawn over the windows and would end up in the captured image.
    reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->flags |= MDF_HIDDEN;
    t_Window *box = NewMsgBox(parent, "Unsaved track", "Save the changes to the track before it closes?",
                              0x4021, kItem, nullptr);
    ASSERT_NE(box, nullptr);
    RunFrame();
    const T_RPOS p = box->pos;
    // The captured area is the box and a margin of 4 on each side, hence 8 more in width and
    // height. Its size comes from the font, so it is bounded before it is used for the image.
    ASSERT_LE(p.w + 8, 320);
    ASSERT_LE(p.h + 8, 240);
    RunFrameDrawing([] {}, {int16_t(p.x - 4), int16_t(p.y - 4), int16_t(p.w + 8), int16_t(p.h + 8)});
    ExpectGolden("msgbox_golden.tga", Captured(), uint16_t(p.w + 8), uint16_t(p.h + 8));
}

}  // namespace
