// A Finder driven as a user drives it: the menus' key letters, a path typed into the tool
// bar's field, Select all and invert over the view's objects, and the selection box drawn
// while the button is held. Keys and pointer events are posted and run through frames.
#include <gtest/gtest.h>

#include <cctype>

#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "platform/pointer.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

class FinderDriven : public findertest::FinderTest {
protected:
    void SetUp() override
    {
        FinderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The pointer and the keyboard as the program reads them.
        platform::SetPointerPosition(0, 0);
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, "MousePointers"), nullptr);
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        RunFrame();
    }
    static void Key(uint16_t code, uint16_t qualifier = 0)
    {
        PostKeyMessage(code, uint16_t(qualifier | QUAL_KEYBOARD | QUAL_PRESSED));
        RunFrame();
    }
    static void Letter(char c, uint16_t qualifier = 0)
    {
        Key(uint8_t(c), uint16_t(qualifier | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST));
    }
    // Typed as the keyboard gives it: a capital with Shift held.
    static void Type(const std::string &text)
    {
        for (char c : text) {
            Letter(c, std::isupper(static_cast<unsigned char>(c)) ? QUAL_SHIFT : 0);
        }
    }
    static void Pointer(uint16_t type, int16_t x, int16_t y)
    {
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    static void Click(int16_t x, int16_t y)
    {
        Pointer(ACT_LMOUSE_DOWN, x, y);
        Pointer(ACT_LMOUSE_UP, x, y);
    }
    // A normal Finder on the folder, active, after its first frames.
    t_Window *Active(const std::string &folder)
    {
        t_Window *w = Open(0, folder, 40, 30, 400, 260);
        EXPECT_TRUE(IsWindow(w));
        if (IsWindow(w)) {
            ISetActiveWindow(w);
        }
        RunFrame();
        RunFrame();
        return w;
    }
    // Objects as the view makes them: user-drawn gadgets of the window's gadget handler.
    static std::vector<t_gadget *> AddObjects(t_Window *w, const std::vector<std::string> &names)
    {
        std::vector<t_gadget *> made;
        for (size_t i = 0; i < names.size(); i++) {
            T_GADGETOBJECTINIT init{};
            init.type = GADGET_TYPE_USER;
            init.item_code = uint32_t(4000 + i);
            init.x = int16_t(8 + 40 * i);
            init.y = 8;
            init.base_width = 32;
            init.base_height = 32;
            CreateObject(&w->gadgets->handler, const_cast<char *>(names[i].c_str()), &init);
            made.push_back(FindGadgetByItemCode(w, init.item_code));
        }
        return made;
    }
    static std::vector<bool> Selection(const std::vector<t_gadget *> &objects)
    {
        std::vector<bool> marks;
        for (const t_gadget *g : objects) {
            marks.push_back((g->flags & FINDER_OBJECT_SELECTED) != 0);
        }
        return marks;
    }
};

TEST_F(FinderDriven, EachMenuKeyLetterRunsItsItem)
{
    t_Window *w = Active(Place("keys"));
    ASSERT_TRUE(IsWindow(w));
    // Shift and the title's letter open its menu, the item's letter picks it. In the View
    // menu "D" is Details: the first item with a letter wins over the sort sub-menu's.
    const struct {
        char title, item;
        uint32_t code;
    } rows[] = {
        {'F', 'R', FINDER_ITEM_RESET_DATES}, {'F', 'D', FINDER_ITEM_DELETE_ODD},
        {'E', 'A', FINDER_ITEM_SELECT_ALL},  {'E', 'I', FINDER_ITEM_INVERT},
        {'V', 'L', FINDER_ITEM_LARGE},       {'V', 'A', FINDER_ITEM_ARRANGE},
        {'V', 'm', FINDER_ITEM_SMALL},       {'V', 'i', FINDER_ITEM_LIST},
        {'V', 'D', FINDER_ITEM_DETAILS},     {'V', 'H', FINDER_ITEM_HEADER},
        {'V', 'H', FINDER_ITEM_HEADER},      {'V', 'T', FINDER_ITEM_TOOL_BAR},
        {'V', 'T', FINDER_ITEM_TOOL_BAR},    {'T', 'U', FINDER_ITEM_PROJECT_DB},
        {'T', 'M', FINDER_ITEM_PROJECT_UPDATE}, {'V', 'S', FINDER_ITEM_SETTINGS},
        {'H', 'A', FINDER_ITEM_ABOUT},
    };
    for (const auto &row : rows) {
        ISetActiveWindow(w);
        RunFrame();
        Letter(row.title, QUAL_SHIFT);
        Letter(row.item);
        EXPECT_EQ(FinderLastItem(), row.code) << row.title << " " << row.item;
    }
    EXPECT_EQ(FinderOf(w)->dir->mode, 3) << "Details was picked last of the modes";
    ISetActiveWindow(w);
    RunFrame();
    Letter('F', QUAL_SHIFT);
    Letter('x');
    EXPECT_EQ(FinderLastItem(), FINDER_ITEM_CLOSE);
    EXPECT_FALSE(IsOpenWindow(w)) << "Close closes the window";
}

TEST_F(FinderDriven, APathTypedIntoTheFieldIsEnteredWithEnter)
{
    const std::string start = Place("start"), target = Place("Typed Here");
    t_Window *w = Active(start);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    ASSERT_NE(f->pathfield, nullptr);
    const T_RPOS field = f->pathfield->screen;
    Click(int16_t(field.x + field.w - 4), int16_t(field.y + field.h / 2));
    EXPECT_TRUE(f->pathtyping) << "a press in the field gives it the keys";
    Key(KEYCODE_END);
    for (size_t i = 0; i < start.size(); i++) {
        Key(KEYCODE_BACKSPACE);
    }
    EXPECT_STREQ(f->pathedit, "");
    Type(target);
    EXPECT_EQ(std::string(f->pathedit), target) << "capitals too: Shift and a letter stay the field's";
    EXPECT_EQ(std::string(f->path.text), start) << "nothing is taken before Enter";
    Key(KEYCODE_ENTER);
    EXPECT_EQ(FinderLastItem(), FINDER_ITEM_PATH);
    EXPECT_EQ(std::string(f->path.text), target);
    EXPECT_STREQ(w->node.name, "Typed Here") << "the title follows";
    EXPECT_TRUE(f->pathtyping) << "the field keeps the keys";

    // Escape drops what was typed and gives the keys back to the window.
    Type("zz");
    EXPECT_EQ(std::string(f->pathedit), target + "zz");
    Key(KEYCODE_ESCAPE);
    EXPECT_EQ(std::string(f->pathedit), target);
    EXPECT_FALSE(f->pathtyping);
    Letter('q');
    EXPECT_EQ(std::string(f->pathedit), target) << "no longer the field's";

    // A press in the view ends the typing too, and a half-typed path is never entered.
    Click(int16_t(field.x + 10), int16_t(field.y + field.h / 2));
    ASSERT_TRUE(f->pathtyping);
    Key(KEYCODE_BACKSPACE);
    Click(int16_t(w->user.x + w->user.w / 2), int16_t(w->user.y + w->user.h / 2));
    EXPECT_FALSE(f->pathtyping);
    EXPECT_EQ(std::string(f->path.text), target);
    EXPECT_EQ(std::string(f->pathedit), target) << "the field shows the folder again";

    // The tool bar hidden while the field types: the keys are the window's again.
    Click(int16_t(field.x + 10), int16_t(field.y + field.h / 2));
    ASSERT_TRUE(f->pathtyping);
    SendWindowMessage(w, FINDER_ITEM_TOOL_BAR, APP_MENU_MESSAGE, nullptr);
    Letter('F', QUAL_SHIFT);
    Letter('R');
    EXPECT_EQ(FinderLastItem(), FINDER_ITEM_RESET_DATES);
    EXPECT_FALSE(f->pathtyping);
    EXPECT_EQ(std::string(f->pathedit), target);
}

TEST_F(FinderDriven, SelectAllAndInvertMarkTheViewsObjects)
{
    t_Window *w = Active(Place("objects"));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const std::vector<t_gadget *> objects = AddObjects(w, {"a.png", "b.txt", "c"});
    for (const t_gadget *g : objects) {
        ASSERT_NE(g, nullptr);
    }
    objects[1]->flags |= FINDER_OBJECT_SELECTED;
    SendWindowMessage(w, FINDER_ITEM_INVERT, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(f->selected, 2u);
    SendWindowMessage(w, FINDER_ITEM_SELECT_ALL, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(f->selected, 3u);
    SendWindowMessage(w, FINDER_ITEM_INVERT, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(f->selected, 0u);
    EXPECT_FALSE(f->parentbutton->flags & FINDER_OBJECT_SELECTED) << "the tool bar's gadgets are no objects";
}

TEST_F(FinderDriven, TheSelectionBoxIsDrawnFromThePressToThePointer)
{
    t_Window *w = Active(Place("box"));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const int16_t x0 = int16_t(w->user.x + 20), y0 = int16_t(w->user.y + 30);
    Pointer(ACT_LMOUSE_DOWN, x0, y0);
    ASSERT_NE(f->state & FINDERS_BOX, 0u);
    platform::SetPointerPosition(int16_t(x0 + 90), int16_t(y0 + 50));
    RunFrame();
    // One frame's drawing of the Finder: the dotted box from the press to the pointer.
    const std::vector<inttest::Recorded> drawn = RunFrameDrawing([&] { f->handler.refresh(&f->handler); });
    int16_t left = 32767, top = 32767, right = -32768, bottom = -32768;
    size_t dots = 0;
    for (const inttest::Recorded &r : drawn) {
        if (r.kind == inttest::Recorded::Text || r.colour != f->focuscolour) {
            continue;
        }
        dots++;
        left = std::min(left, r.x), top = std::min(top, r.y);
        right = std::max<int16_t>(right, int16_t(r.x + r.w)), bottom = std::max<int16_t>(bottom, int16_t(r.y + r.h));
    }
    ASSERT_GT(dots, 8u) << "dotted, not four solid lines";
    EXPECT_EQ(f->focuscolour >> 24, 0xFFu) << "seen: the focus colour is opaque";
    EXPECT_NEAR(left, x0, 1);
    EXPECT_NEAR(top, y0, 1);
    EXPECT_NEAR(right, x0 + 90, 2);
    EXPECT_NEAR(bottom, y0 + 50, 2);
    const uint32_t counter = f->boxcounter;
    RunFrame();
    EXPECT_EQ(f->boxcounter, (counter + 1) % 33) << "the pattern walks once a frame";

    Pointer(ACT_LMOUSE_UP, int16_t(x0 + 90), int16_t(y0 + 50));
    EXPECT_EQ(f->state & FINDERS_BOX, 0u);
    const std::vector<inttest::Recorded> after = RunFrameDrawing([&] { f->handler.refresh(&f->handler); });
    for (const inttest::Recorded &r : after) {
        EXPECT_FALSE(r.kind != inttest::Recorded::Text && r.colour == f->focuscolour && r.x >= x0 && r.x <= x0 + 90 &&
                     r.y >= y0 && r.y <= y0 + 50)
            << "no box after the release";
    }
}

}  // namespace
