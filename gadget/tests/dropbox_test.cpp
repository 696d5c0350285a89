// The drop box: its keys, the popup's place, and the popup driven through the real
// pointer routing (press, drag and release; a click on an open popup; closing by a click
// elsewhere or on the drop box; removal while open), and a golden frame on llvmpipe.
#include <gtest/gtest.h>
#include <string>
#include "gadget/dropbox.h"
#include "gadget/listbox.h"
#include "simple_fixture.h"
#include "string_fixture.h"

namespace {

using gadgettest::Message;
using gadgettest::TypesTest;

// Feeds a drop box keys and pointer events and checks the popup it opens, the entry it chooses and
// the messages its window hears. The fixture installs the mouse handlers; Box() builds the gadget
// with its entries and must run before the other helpers, since it sets db and gadget and clears
// the messages. Post() and MoveTo() set the pointer and run frames, so that events take the normal
// path to the gadget or its popup, while KeyOn() calls the control function directly. The last
// test uses a different fixture and compares a rendered frame with a stored image.
constexpr uint32_t kCode = 0x9300;

class DropBoxTest : public TypesTest {
protected:
    void SetUp() override
    {
        TypesTest::SetUp();
        // A skip or a fatal failure in the base SetUp leaves just that function, so it has to be
        // asked for here; going on would use a window system that was not started.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        platform::SetPointerPosition(0, 0);
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, MOUSE_POINTER_BANK), nullptr);
        RunFrame();
    }
    // A drop box at (x, y) of the user area with the entries, the chosen one current.
    T_DROP_BOX *Box(std::vector<std::string> texts, int32_t current = 0, int16_t x = 20, int16_t y = 20)
    {
        T_GADGETOBJECTINIT init{};
        init.item_code = kCode;
        init.init_val = current;
        // For this type the creation returns the drop box record, not the gadget. The gadget is
        // fetched through Last(), and the next check proves that the two belong together.
        db = reinterpret_cast<T_DROP_BOX *>(Make(GADGET_TYPE_DROP_BOX, "Drop", x, y, 120, 0, init));
        gadget = Last();
        EXPECT_EQ(GetDropBox(gadget), db);
        for (const std::string &t : texts) {
            T_GADGETOBJECTINIT entry{};
            entry.type = GADGET_TYPE_DROP_BOX;
            // An entry is created like a gadget of the same type; entry_list naming an existing
            // drop box makes it a line of that box.
            entry.entry_list = db;
            entry.icon = 4;
            EXPECT_NE(CreateObject(&handler->handler, const_cast<char *>(t.c_str()), &entry), nullptr);
        }
        // The frame lets the display resolve currenttext and the icon from the index. The messages
        // are cleared after it, so that a test counts its own events alone.
        RunFrame();
        messages.clear();
        return db;
    }
    uint32_t KeyOn(uint16_t code)
    {
        // The key code travels in the message's type field, and QUAL_KEYBOARD marks it as a key.
        // The result is 1 for a key that was used and 0 for one refused.
        T_MOUSE_MSG m = {0, 0, QUAL_KEYBOARD, code};
        return ControlDropBox(window, gadget, &m);
    }
    // The pointer goes there (screen pixels), the event is posted and a frame routes it.
    static void Post(uint16_t type, int16_t x, int16_t y)
    {
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    static void MoveTo(int16_t x, int16_t y)
    {
        // No event is posted: the list has to notice the drag from the polled pointer position.
        platform::SetPointerPosition(x, y);
        RunFrame();
        RunFrame();
    }
    // The popup is as wide as the gadget and, with room, starts at the same x, so BoxX() also lies
    // over the popup's lines and is paired with LineY().
    int16_t BoxX() const { return int16_t(gadget->screen.x + 10); }
    int16_t BoxY() const { return int16_t(gadget->screen.y + gadget->height / 2); }
    // The centre of line n of the open popup, screen pixels.
    int16_t LineY(int n) const
    {
        const int16_t line = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + LISTBOX_SPACING);
        return int16_t(db->popupwindow->user.y + n * line + line / 2);
    }
    void OpenByClick()
    {
        Post(ACT_LMOUSE_DOWN, BoxX(), BoxY());
        Post(ACT_LMOUSE_UP, BoxX(), BoxY());
        RunFrame();
        ASSERT_NE(db->popupwindow, nullptr);
        ASSERT_NE(window->state & WS_TITLE_ACTIVE, 0u) << "the owner keeps its active look";
    }
    std::vector<Message> Choices() const
    {
        std::vector<Message> out;
        for (const Message &m : messages) {
            // The gadget's own events, such as 0x10 and 0x20, lie below 0x8000; the window's
            // system messages are left out.
            if (m.message < 0x8000) {
                out.push_back(m);
            }
        }
        return out;
    }
    void ExpectClosed(const char *why)
    {
        EXPECT_EQ(db->popupwindow, nullptr) << why;
        EXPECT_EQ(db->popuplist, nullptr) << why;
        EXPECT_EQ(IFindWindow("Popup gad"), nullptr) << why;
        EXPECT_EQ(window->state & WS_TITLE_ACTIVE, 0u) << why;
    }
    // Both point at objects the window system holds. After RemoveObject the removal test reads
    // neither until Box() has set them again.
    T_DROP_BOX *db = nullptr;
    t_gadget *gadget = nullptr;
};

TEST_F(DropBoxTest, KeysStepThroughTheEntriesAndAreRefusedAtTheEnds)
{
    Box({"First", "Second", "Third"}, 2);
    EXPECT_STREQ(db->currenttext, "Third") << "resolved by the display";
    EXPECT_EQ(gadget->icon, 4) << "the chosen entry's icon";
    struct Case { uint16_t key; uint16_t state; uint32_t used; int32_t current; const char *why; };
    // The rows form a sequence: each starts from the entry the row before left current (2, 0, 0,
    // 1, 2 and so on), so they can't be reordered or dropped singly.
    const Case cases[] = {
        {KEYCODE_DOWN, 0, 0, 2, "Down at the last is refused"},
        {KEYCODE_HOME, 0, 1, 0, "Home: the first"},
        {KEYCODE_UP, 0, 0, 0, "Up at the first is refused"},
        {KEYCODE_DOWN, 0, 1, 1, "Down"},
        {KEYCODE_END, 0, 1, 2, "End: the last"},
        {KEYCODE_LEFT, 0, 0, 2, "Left is not the drop box's without state 0x2"},
        {KEYCODE_LEFT, DROPBOX_ACROSS, 1, 1, "with it Left steps"},
        {KEYCODE_RIGHT, DROPBOX_ACROSS, 1, 2, "and Right"},
        {KEYCODE_RIGHT, DROPBOX_ACROSS, 0, 2, "refused at the last"},
        {KEYCODE_UP, DROPBOX_ACROSS, 0, 2, "then Up is not its"},
        {'x', 0, 0, 2, "other keys are not its"},
    };
    for (const Case &c : cases) {
        messages.clear();
        db->state = c.state;
        EXPECT_EQ(KeyOn(c.key), c.used) << c.why;
        EXPECT_EQ(db->current, c.current) << c.why;
        // A used key reports itself once, as a left release, just like a choice made with the
        // mouse; a refused key sends nothing.
        const std::vector<Message> sent = c.used != 0 ? std::vector<Message>{{kCode, ACT_LMOUSE_UP}} : std::vector<Message>{};
        EXPECT_EQ(messages, sent) << c.why;
    }
    // No frame runs before the check, so the key itself must refresh currenttext.
    KeyOn(KEYCODE_HOME);
    EXPECT_STREQ(db->currenttext, "First") << "Home shows the first entry";
    UpdateDropBox(gadget, 40);
    EXPECT_STREQ(db->currenttext, "Third") << "past the end: the last";
}

TEST_F(DropBoxTest, ThePopupOpensWhereThereIsRoom)
{
    struct Case { T_RPOS box; int16_t x, y; const char *why; };
    // The box's y is the drop box's lower edge and 17 the drop box's height. In the second row 400
    // + 130 passes 480, so the popup goes to 400 - 130 - 17 = 253, clear of the drop box. In the
    // last, 470 - 500 - 17 = -47 is held at 0.
    const Case cases[] = {
        {{100, 100, 120, 130}, 100, 100, "room below: under the drop box"},
        {{100, 400, 120, 130}, 100, 400 - 130 - 17, "near the bottom: above it"},
        {{600, 100, 120, 130}, 640 - 120, 100, "near the right edge: it ends at the screen's edge"},
        {{-20, 470, 120, 500}, 0, 0, "never off the top or left"},
    };
    ASSERT_EQ(ScreenMaxX, 640);
    ASSERT_EQ(ScreenMaxY, 480);
    for (const Case &c : cases) {
        T_RPOS box = c.box;
        int16_t at[2] = {};
        PlaceDropBoxPopup(&box, at, 17);
        EXPECT_EQ(at[0], c.x) << c.why;
        EXPECT_EQ(at[1], c.y) << c.why;
    }
    Box({"One", "Two"}, 0, 20, 280);
    // The popup's height comes from lines and not from the two entries, so this alone makes it too
    // tall for the space below.
    db->lines = 12;   // more than the room below
    OpenByClick();
    EXPECT_LT(db->popupwindow->pos.y + db->popupwindow->pos.h, gadget->screen.y + 1) << "opened above the drop box";
    EXPECT_EQ(db->popupwindow->pos.w, gadget->width);
    EXPECT_EQ(db->popupwindow->pos.h, 12 * GetFontHeight(_IntBase.prefs.GADGET_FONT));
}

TEST_F(DropBoxTest, PressDragAndReleaseChooseALine)
{
    Box({"Zero", "One", "Two", "Three"}, 0);
    // One gesture in three steps: the press opens the popup, the drag moves the list's current
    // line, and the release makes that line the choice.
    Post(ACT_LMOUSE_DOWN, BoxX(), BoxY());
    ASSERT_NE(db->popupwindow, nullptr) << "the press opens the popup";
    EXPECT_STREQ(db->popupwindow->node.name, "Popup gad");
    EXPECT_EQ(db->popupwindow->flags & WF_IN_FRONT, WF_IN_FRONT);
    EXPECT_EQ(db->popupwindow->mask, IDCMP_LOOSE_CONTEXT);
    EXPECT_EQ(gadget->userdata, reinterpret_cast<uintptr_t>(window)) << "linked to the owner";
    EXPECT_STREQ(db->popuplist->node.name, "Listbox");
    EXPECT_TRUE(Choices().empty()) << "the opening press is not reported";
    MoveTo(BoxX(), LineY(2));
    EXPECT_EQ(GetListBox(db->popuplist)->current, 2) << "the list follows the pointer";
    Post(ACT_LMOUSE_UP, BoxX(), LineY(2));
    EXPECT_EQ(db->current, 2) << "the third line is entry 2";
    EXPECT_STREQ(db->currenttext, "Two");
    EXPECT_EQ(Choices(), (std::vector<Message>{{kCode, ACT_LMOUSE_UP}})) << "one 0x10";
    ExpectClosed("a choice closes it");
}

TEST_F(DropBoxTest, AClickOnAnOpenPopupsLineChoosesWithAPress)
{
    Box({"Zero", "One", "Two"}, 2);
    OpenByClick();
    EXPECT_TRUE(Choices().empty()) << "released on the drop box: still open, nothing chosen";
    // Taken before the press, because choosing closes the popup and LineY() reads its window.
    const int16_t line = LineY(1);
    Post(ACT_LMOUSE_DOWN, BoxX(), line);
    EXPECT_EQ(db->current, 1);
    EXPECT_EQ(Choices(), (std::vector<Message>{{kCode, ACT_LMOUSE_DOWN}})) << "chosen with 0x20";
    ExpectClosed("chosen");
    Post(ACT_LMOUSE_UP, BoxX(), line);
    // The messages were not cleared after the press, so a size of 1 means that the release added
    // none.
    EXPECT_EQ(Choices().size(), 1u) << "the release that follows chooses nothing more";
}

TEST_F(DropBoxTest, LosingTheFocusClosesSilentlyAndAPressOnTheBoxDoesNotReopen)
{
    Box({"Zero", "One", "Two"}, 1);
    OpenByClick();
    Post(ACT_LMOUSE_DOWN, 620, 460);   // the desktop
    Post(ACT_LMOUSE_UP, 620, 460);
    ExpectClosed("a click elsewhere");
    EXPECT_TRUE(Choices().empty()) << "without a message";
    EXPECT_EQ(db->current, 1);
    OpenByClick();
    EXPECT_NE(db->popupwindow, nullptr) << "the next press on the drop box opens it again";
    // This press lands on the gadget that opens a closed popup, so closing and opening again
    // within one click is the mistake to catch.
    Post(ACT_LMOUSE_DOWN, BoxX(), BoxY());
    ExpectClosed("a press on the drop box closes it");
    Post(ACT_LMOUSE_UP, BoxX(), BoxY());
    RunFrame();
    EXPECT_EQ(db->popupwindow, nullptr) << "and does not reopen it";
    EXPECT_TRUE(Choices().empty());
    OpenByClick();
    EXPECT_NE(db->popupwindow, nullptr) << "the press after that does";
}

TEST_F(DropBoxTest, RemovingTheDropBoxOrItsWindowClosesAnOpenPopup)
{
    struct Case { bool popupfirst; const char *why; };
    const Case cases[] = {
        {false, "the drop box removed"},
        {true, "the popup removed first, then the drop box"},
    };
    for (const Case &c : cases) {
        Box({"Zero", "One"}, 0);
        OpenByClick();
        if (c.popupfirst) {
            // The popup goes first, behind the drop box's back. A popupwindow left set would make
            // the later removal of the drop box act on a window that is gone.
            RemoveWindow(db->popupwindow);
            EXPECT_EQ(db->popupwindow, nullptr) << c.why << ": the drop box forgets it";
            EXPECT_EQ(window->state & WS_TITLE_ACTIVE, 0u) << c.why;
        }
        RemoveObject(&handler->handler, gadget);
        RunFrame();
        EXPECT_EQ(IFindWindow("Popup gad"), nullptr) << c.why;
        EXPECT_EQ(window->state & WS_TITLE_ACTIVE, 0u) << c.why;
    }
    Box({"Zero", "One"}, 0);
    OpenByClick();
    RemoveWindow(window);
    window = nullptr;
    RunFrame();
    EXPECT_EQ(IFindWindow("Popup gad"), nullptr) << "the owner window closed";
}

TEST_F(DropBoxTest, APerCentSignIsShownAsItIs)
{
    // Used as a format, "%s %d" would ask for arguments nobody passed, so the recorded text must
    // equal the entry character for character.
    Box({"100% sure", "%s %d"}, 1);
    bool shown = false;
    SetFontMode(0);   // texts queued, so that the recorder sees them
    const std::vector<inttest::Recorded> drawn = RunFrameDrawing([this] { GadgetHandlerDisplay(&handler->handler); });
    SetFontMode(1);
    for (const inttest::Recorded &r : drawn) {
        shown |= r.kind == inttest::Recorded::Text && r.text == "%s %d";
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(gadget->height, GetFontHeight(_IntBase.prefs.GADGET_FONT) + 4);
}

// ---- a golden frame on llvmpipe ----------------------------------------------------------------------

using DropBoxFrame = texttest::TextFrame;

TEST_F(DropBoxFrame, AnOpenPopupMatchesTheGoldenImage)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_DROP_BOX;
    init.x = 10, init.y = 10, init.base_width = 140;
    init.init_val = 1;
    auto *db = reinterpret_cast<T_DROP_BOX *>(Make("Drop", init));
    ASSERT_NE(db, nullptr);
    // Make returned the record, so the gadget is read from the end of the handler's list, at once,
    // while it is the newest object there.
    t_gadget *gadget = reinterpret_cast<t_gadget *>(window->gadgets->gadgets.tailpred);
    T_GADGETOBJECTINIT entry{};
    entry.type = GADGET_TYPE_DROP_BOX;
    entry.entry_list = db;
    for (const char *t : {"Easy", "Medium 50%", "Hard", "Expert"}) {
        ASSERT_NE(Make(t, entry), nullptr);
    }
    ReconstructAllWindows(manager);
    RunFrame();
    // The same form as in the placing test: the wanted popup rectangle, starting at the drop box's
    // lower edge. It needs the layout from the frame before.
    T_RPOS box = {gadget->screen.x, int16_t(gadget->screen.y + gadget->height), int16_t(gadget->width),
                  int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) * db->lines)};
    int16_t at[2];
    PlaceDropBoxPopup(&box, at, gadget->height);
    ASSERT_NE(OpenDropBoxPopup(window, gadget, at[0], at[1]), nullptr);
    ReconstructAllWindows(manager);
    RunFrame();
    // The callback draws nothing, so the windows' own drawing is captured; the region's 170 x 180
    // must equal the size given to the comparison.
    RunFrameDrawing([] {}, {20, 20, 170, 180});
    inttest::ExpectGolden("dropbox_golden.tga", Captured(), 170, 180);
}

}  // namespace
