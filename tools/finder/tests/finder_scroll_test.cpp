// A view whose objects pass its user area scrolls: the wheel posted over it moves the
// objects and stops at their extent, and the keys that move the current object scroll it
// into view with 4 pixels of margin; a rescan of another folder starts at the top.
#include <gtest/gtest.h>

#include "gadget/gadget.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

class FinderScroll : public findertest::FinderDriven {};

TEST_F(FinderScroll, TheWheelAndTheKeysScrollAViewPastItsArea)
{
    std::vector<std::string> files;
    for (int i = 0; i < 40; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "f%02d", i);
        files.push_back(name);
    }
    const std::string folder = Folder("many", files);
    t_Window *w = Active(folder);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    SendWindowMessage(w, FINDER_ITEM_DETAILS, APP_MENU_MESSAGE, nullptr);
    RunFrame();
    const std::vector<t_gadget *> objects = FinderObjects(f);
    ASSERT_EQ(objects.size(), 40u);
    ASSERT_GT(f->extenth, w->user.h) << "the rows pass the area";
    const int16_t top = objects[0]->screen.y;
    const int16_t cx = int16_t(w->user.x + w->user.w / 2), cy = int16_t(w->user.y + w->user.h / 2);

    // The wheel: down by the mode's step, and never above the first row.
    Pointer(ACT_WHEEL_BACKWARD, cx, cy);
    EXPECT_EQ(f->scrolly, 16);
    EXPECT_EQ(objects[0]->screen.y, top - 16) << "the objects move with the view";
    Pointer(ACT_WHEEL_FORWARD, cx, cy);
    Pointer(ACT_WHEEL_FORWARD, cx, cy);
    EXPECT_EQ(f->scrolly, 0);
    EXPECT_EQ(objects[0]->screen.y, top);
    for (int i = 0; i < 60; i++) {
        Pointer(ACT_WHEEL_BACKWARD, cx, cy);
    }
    EXPECT_EQ(f->scrolly, f->extenth - w->user.h) << "the last row stops at the bottom";

    // Home shows the first object again, End the last, each with 4 pixels to spare.
    Key(KEYCODE_HOME);
    EXPECT_EQ(objects[0]->screen.y, w->user.y + 4);
    Key(KEYCODE_END);
    const t_gadget *last = objects.back();
    EXPECT_EQ(last->y + std::max<int>(last->height, FinderObjectOf(const_cast<t_gadget *>(last))->label.y +
                                                       FinderObjectOf(const_cast<t_gadget *>(last))->label.h) + 4,
              w->user.h);
    // Up the rows: the current object stays in view, 4 pixels under the top once it reaches it.
    Key(KEYCODE_HOME);
    for (int i = 0; i < 20; i++) {
        Key(KEYCODE_DOWN);
    }
    const t_gadget *current = GetCurrentGadget(w);
    ASSERT_EQ(current, objects[20]);
    EXPECT_GT(f->scrolly, 0);
    EXPECT_LE(current->screen.y + current->height, w->user.y + w->user.h);
    EXPECT_GE(current->screen.y, w->user.y);
    const int32_t down = f->scrolly;
    for (int i = 0; i < 20; i++) {
        Key(KEYCODE_UP);
    }
    EXPECT_LT(f->scrolly, down);
    EXPECT_EQ(objects[0]->screen.y, w->user.y + 4) << "back at the first row, 4 pixels under the top";

    // Hit tests follow the scroll: a click selects the object drawn under the pointer.
    Pointer(ACT_WHEEL_BACKWARD, cx, cy);
    Pointer(ACT_WHEEL_BACKWARD, cx, cy);
    t_gadget *under = objects[5];
    Click(int16_t(under->screen.x + 4), int16_t(under->screen.y + 4));
    EXPECT_TRUE(under->flags & FINDER_OBJECT_SELECTED);
    EXPECT_EQ(f->selected, 1u);
}

}  // namespace
