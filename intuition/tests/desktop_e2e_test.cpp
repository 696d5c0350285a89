// The desktop end to end on llvmpipe, driven by posted input only: the task bar at the
// bottom of a 640 x 480 desktop with two titled windows, one with a menu strip and gadgets;
// the start menu by press and by Ctrl+F10, a window's button fronting and then minimising
// it, and a message box closed by its OK button. Three pinned images: the open start menu,
// the minimised window, the open message box.
#include <gtest/gtest.h>

#include "intuition/msgbox.h"
#include "limner/font.h"
#include "intuition/tests/taskbar_fixture.h"

namespace inttest {
namespace {

constexpr T_RPOS kBottomLeft = {0, 240, 320, 240};
constexpr T_RPOS kBottomRight = {320, 240, 320, 240};
constexpr T_RPOS kCentre = {160, 120, 320, 240};

class DesktopFrame : public TaskBarTest {
protected:
    void SetUp() override
    {
        StartBar(gpu::Backend::Gl, 640, 480);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The frame is read back after the boxes are drawn, without the pointer.
        t_Node *capture = FindNode(_IntBase.displaylist->head, "Test capture");
        ASSERT_NE(capture, nullptr);
        SubNode(capture);
        capture->pri = -100;
        AddQueue(_IntBase.displaylist, capture);
        reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->flags |= MDF_HIDDEN;
    }
    static void AddButton(t_Window *w, const char *label, int16_t x, int16_t y, uint32_t code)
    {
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_BUTTON;
        init.x = x;
        init.y = y;
        init.base_width = 70;
        init.base_height = 18;
        init.item_code = code;
        ASSERT_NE(CreateObject(&w->gadgets->handler, const_cast<char *>(label), &init), nullptr);
    }
    // "Editor": a menu strip of two titles and three buttons.
    t_Window *OpenEditor()
    {
        t_Window *w = OpenWindow("Editor", {16, 250, 230, 150}, WF_TITLE | WF_BORDER | WF_CLOSE | WF_TASKBAR);
        EXPECT_NE(NewMenuHandler(w), nullptr);
        T_MENUOBJECTINIT rec{};
        Add(w->menus, rec, "File", MENU_TITLE, 100, 0, 'F');
        Add(w->menus, rec, "Open", MENU_ITEM, 1, 0, 'O');
        Add(w->menus, rec, "Edit", MENU_TITLE, 101, 0, 'E');
        Add(w->menus, rec, "Undo", MENU_ITEM, 2, 0, 'U');
        EXPECT_NE(NewGadgetHandler(w), nullptr);
        AddButton(w, "Apply", 8, 8, 0x9000);
        AddButton(w, "Reset", 8, 32, 0x9001);
        AddButton(w, "Close", 8, 56, 0x9002);
        return w;
    }
    static void ClickAt(int16_t x, int16_t y)
    {
        Click(ACT_LMOUSE_DOWN, x, y);
        Click(ACT_LMOUSE_UP, x, y);
    }
    // One frame captured, the pointer parked where it hovers over nothing.
    static void Capture(const T_RPOS &r)
    {
        MoveTo(630, 10);
        RunFrameDrawing([] {}, r);
    }
};

TEST_F(DesktopFrame, TheBarsStartMenuButtonsAndAMessageBoxWorkByPostedInputAndMatchTheGoldenImages)
{
    ASSERT_NE(NewBar(), nullptr);
    // The session's own entries, as the shell adds them.
    T_TASKBAR_ENTRY entry{};
    entry.type = MENU_SUBMENU;
    entry.icon = NO_ICON;
    entry.key = 'P';
    entry.flags = MENUF_NO_DRAG;
    auto *programs = static_cast<t_List *>(CreateObject(&record->handler, const_cast<char *>("Programs"), &entry));
    ASSERT_NE(programs, nullptr);
    entry = {};
    entry.type = MENU_ITEM;
    entry.itemcode = 40;
    entry.icon = NO_ICON;
    entry.key = 'C';
    entry.parent = programs;
    CreateObject(&record->handler, const_cast<char *>("Console"), &entry);
    // One view of a clock type.
    ASSERT_NE(AddTaskBarViewType(bar, [](T_RPOS *) { Print("12:00"); }, const_cast<char *>("Clock")), nullptr);
    ASSERT_NE(SetTaskBarViewType(record, NewTaskBarView(bar), 0), nullptr);
    t_Window *editor = OpenEditor();
    t_Window *notes = OpenWindow("Notes", {150, 300, 160, 120}, WF_TITLE | WF_BORDER | WF_TASKBAR);
    editor->UserAreaColour = 0xFFFFF8EF;
    RunFrame();
    RunFrame();
    ASSERT_NE(ButtonOf(editor), nullptr);
    ASSERT_NE(ButtonOf(notes), nullptr);
    // Right of the buttons, left of the grip.
    const int16_t barx = int16_t(record->buttonarea.x + record->buttonarea.w - 40), bary = int16_t(bar->pos.y + 10);
    ASSERT_GT(barx, ButtonOf(notes)->screen.x + ButtonOf(notes)->screen.w);

    // The start menu by a press on the bar.
    Click(ACT_LMOUSE_DOWN, barx, bary);
    ASSERT_EQ(OpenRoot(), record->startmenu);
    Click(ACT_LMOUSE_UP, barx, bary);
    Capture(kBottomRight);
    ExpectGolden("desktop_startmenu_golden.tga", Captured(), kBottomRight.w, kBottomRight.h);
    Click(ACT_LMOUSE_DOWN, barx, bary);
    Click(ACT_LMOUSE_UP, barx, bary);
    EXPECT_EQ(OpenRoot(), nullptr) << "a second press closes it";

    // A window's button: the first click fronts it, the second minimises it.
    ClickButton(ButtonOf(editor));
    EXPECT_EQ(IGetActiveWindow(), editor);
    EXPECT_EQ(Order()[1], "Editor") << "in front of every window but the bar";
    ClickButton(ButtonOf(notes));
    EXPECT_EQ(Order()[1], "Notes");
    ClickButton(ButtonOf(notes));
    EXPECT_NE(notes->state & WS_MINIMISED, 0u) << "the second click minimises";
    EXPECT_EQ(IGetActiveWindow(), editor) << "and the next button's window is active";
    Capture(kBottomLeft);
    ExpectGolden("desktop_minimised_golden.tga", Captured(), kBottomLeft.w, kBottomLeft.h);

    // Ctrl+F10 on the active bar.
    ClickAt(barx, bary);
    ClickAt(barx, bary);
    ASSERT_EQ(IGetActiveWindow(), bar);
    ASSERT_EQ(OpenRoot(), nullptr);
    Key(0x113, QUAL_CTRL);
    EXPECT_EQ(OpenRoot(), record->startmenu) << "Ctrl+F10 opens the start menu by key";
    Key(KEYCODE_ESCAPE);
    EXPECT_EQ(OpenRoot(), nullptr);

    // A message box of the editor, closed by its OK button.
    t_Window *box = NewMsgBox(editor, "Save", "Save the changes to the report before closing?",
                              MSGBOX_WIDE | 0x20, 0x9100, nullptr);
    ASSERT_NE(box, nullptr);
    RunFrame();
    Capture(kCentre);
    ExpectGolden("desktop_msgbox_golden.tga", Captured(), kCentre.w, kCentre.h);
    t_gadget *ok = FindGadgetByItemCode(box, 0x8001);
    ASSERT_NE(ok, nullptr);
    ClickButton(ok);
    RunFrame();
    EXPECT_EQ(MsgBoxResult, 0x800Eu);
    EXPECT_EQ(IFindWindow("Save"), nullptr);
    EXPECT_FALSE(IsWindow(FindWindowInTree(&editor->children, "Save"))) << "OK closed the box";
}

}  // namespace
}  // namespace inttest
