// The keyed link lists: a world's objects picked by the type word of their link node.
#include "object/tests/object_fixture.h"

using namespace objecttest;

namespace {

// Checks the two functions that walk a world's objects by the type word of their link nodes. The
// first finds a starting object and the second goes on from a given object; with flag 0 they pick
// nodes whose type equals the key, with flag 1 those that differ. Both return null at the end,
// which is what ends a walk.
class KeyedListTest : public DynamicsTest {};

}  // namespace

TEST_F(KeyedListTest, FirstAndNextPickByKeyAndFlag)
{
    cDynWorld empty(nullptr);
    EXPECT_EQ(GetFirstListObject(&empty, 0, 1), nullptr) << "no objects";
    EXPECT_EQ(GetFirstListObject(&empty, 0, 0), nullptr);
    EXPECT_EQ(GetFirstListObject(nullptr, 0, 1), nullptr);

    // Box, car, box, car: the cars' nodes carry the vehicle type.
    cDynWorld world(nullptr);
    cObject *box1 = AddBall(&world, "Box1", 1.0f, {0, 0, 0});
    cObject *car1 = AddBall(&world, "Car1", 1.0f, {4, 0, 0});
    cObject *box2 = AddBall(&world, "Box2", 1.0f, {8, 0, 0});
    cObject *car2 = AddBall(&world, "Car2", 1.0f, {12, 0, 0});
    // The type is set on the link node after the ball has joined the world, since the node is
    // reached through the object. The boxes keep type 0.
    car1->node->node.type = PTRNODE_VEHICLE;
    car2->node->node.type = PTRNODE_VEHICLE;

    struct Case {
        const char *what;
        cObject *got, *want;
    };
    const Case cases[] = {
        {"first differing from 0: the first car", GetFirstListObject(&world, 0, 1), car1},
        {"next car after the first", GetNextListObject(car1, 0, 1), car2},
        {"past the last car", GetNextListObject(car2, 0, 1), nullptr},
        {"first matching 0: the first box", GetFirstListObject(&world, 0, 0), box1},
        {"next box", GetNextListObject(box1, 0, 0), box2},
        {"the last object", GetNextListObject(box2, 0, 0), nullptr},
        {"matching the vehicle key", GetFirstListObject(&world, PTRNODE_VEHICLE, 0), car1},
        {"from a box, the next car", GetNextListObject(box1, PTRNODE_VEHICLE, 0), car1},
        {"no node of key 7", GetFirstListObject(&world, 7, 0), nullptr},
        {"no object", GetNextListObject(nullptr, 0, 1), nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // The game's walk over the cars.
    int cars = 0;
    // Key 0 with flag 1 passes over the boxes, so the count is 2 of 4 objects.
    for (cObject *o = GetFirstListObject(&world, 0, 1); o != nullptr; o = GetNextListObject(o, 0, 1)) {
        cars++;
    }
    EXPECT_EQ(cars, 2);
}
