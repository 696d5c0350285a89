// Button groups: one pressed button of a set, walked in the order added.
#include <gtest/gtest.h>
#include "gadget/gadget.h"

namespace {

// Exercises a button group, an array of gadget pointers with one current member. Adding keeps the
// order and refuses null, a duplicate or one too many; choosing a member presses it and releases
// the rest. The group merely points at the caller's buttons, so emptying it leaves their flags
// alone.
TEST(GadgetGroup, OneCurrentButtonInCreationOrder)
{
    t_gadget buttons[4]{};
    // Joins pressed and with a second bit set, so choosing button 1 later must clear exactly the
    // pressed bit.
    buttons[2].flags = GADGET_FLAGS_PRESSED | GADGET_FLAGS_ICON;   // pressed before it joined
    T_GADGET_GROUP group;
    InitGadgetGroup(&group);
    for (t_gadget &b : buttons) {
        EXPECT_TRUE(AddGadgetToGroup(&group, &b));
    }
    EXPECT_FALSE(AddGadgetToGroup(&group, &buttons[1])) << "twice";
    EXPECT_FALSE(AddGadgetToGroup(&group, nullptr));
    ASSERT_EQ(group.count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(group.gadgets[i], &buttons[i]);
    }

    EXPECT_TRUE(SetGadgetGroupCurrent(&group, &buttons[1]));
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ((buttons[i].flags & GADGET_FLAGS_PRESSED) != 0, i == 1) << i;
    }
    EXPECT_EQ(buttons[2].flags, GADGET_FLAGS_ICON) << "other bits kept";

    t_gadget stranger{};
    EXPECT_FALSE(SetGadgetGroupCurrent(&group, &stranger));
    EXPECT_FALSE(SetGadgetGroupCurrent(&group, nullptr));
    EXPECT_EQ(group.current, &buttons[1]);
    EXPECT_EQ(stranger.flags, 0u);

    EmptyGadgetGroup(&group);
    EXPECT_EQ(group.count, 0u);
    EXPECT_EQ(group.current, nullptr);
    EXPECT_NE(buttons[1].flags & GADGET_FLAGS_PRESSED, 0u) << "the buttons stay as they are";
}

TEST(GadgetGroup, AFullGroupRefusesMore)
{
    // One button more than fits, so the last add fails for lack of room and nothing else.
    t_gadget buttons[GADGET_GROUP_MAX + 1]{};
    T_GADGET_GROUP group;
    InitGadgetGroup(&group);
    for (uint32_t i = 0; i < GADGET_GROUP_MAX; ++i) {
        ASSERT_TRUE(AddGadgetToGroup(&group, &buttons[i]));
    }
    EXPECT_FALSE(AddGadgetToGroup(&group, &buttons[GADGET_GROUP_MAX]));
    EXPECT_EQ(group.count, GADGET_GROUP_MAX);
}

}  // namespace
