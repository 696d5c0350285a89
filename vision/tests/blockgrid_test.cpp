// Block grids: cell counts and origins by a table of boxes, cell indices and slots inside
// and outside, a grid too big refused with its message, and the scene's cell lists: an
// object across two cells listed in both, static and moving objects in their groups, and
// objects that left "Objects" brought back when the grid goes.
#include <algorithm>
#include <climits>
#include "octree_fixture.h"

namespace {

using namespace octreetest;

using BlockGridTest = VisionSceneTest;

TEST_F(BlockGridTest, CountsAndOriginFollowTheBox)
{
    // The origin is the low corner moved down to a multiple of the cell size, and the counts run
    // from there to the high corner. For -10 to 300 at 128 the origin is -128, and 428 / 128 =
    // 3.34 gives 4 cells.
    struct Case {
        fvector low, high;
        float cell;
        fvector origin;
        int32_t nx, ny, nz;
        const char *why;
    };
    const Case cases[] = {
        {{0, 0, 0}, {100, 100, 100}, 128, {0, 0, 0}, 1, 1, 1, "a box inside one cell"},
        {{-10, 0, 0}, {300, 50, 50}, 128, {-128, 0, 0}, 4, 1, 1, "428 / 128 leaves a remainder: 4 cells"},
        {{0, 0, 0}, {256, 128, 0}, 128, {0, 0, 0}, 2, 1, 0, "a flat box on a cell boundary: no cell"},
        {{0, 0, 0}, {256, 256, 1}, 128, {0, 0, 0}, 2, 2, 1, "exact multiples add no cell"},
        {{-1, -1, -1}, {1, 1, 1}, 0.5f, {-1, -1, -1}, 4, 4, 4, "small cells"},
    };
    for (const Case &c : cases) {
        T_BLOCK_GRID grid;
        InitBlockGrid(&grid, &c.low, &c.high, c.cell);
        ExpectNear(grid.origin, c.origin, c.why);
        EXPECT_EQ(grid.counts[0], c.nx) << c.why;
        EXPECT_EQ(grid.counts[1], c.ny) << c.why;
        EXPECT_EQ(grid.counts[2], c.nz) << c.why;
        // One flat axis makes the whole product zero: 2 * 1 * 0 leaves a grid of no cells.
        EXPECT_EQ(grid.total, uint32_t(c.nx * c.ny * c.nz)) << c.why;
        EXPECT_EQ(grid.halfcell, c.cell * 0.5f) << c.why;
    }
}

// The box gives an origin of (-128, 0, 0) and 4 by 2 by 3 cells, 24 in all. A cell's index is ix +
// 4 * iy + 8 * iz, so (0, 0, 130) is 1 + 0 + 8 = 9.
TEST_F(BlockGridTest, IndicesAndSlots)
{
    const fvector low = {-10, 0, 0}, high = {300, 200, 300};
    T_BLOCK_GRID init;
    InitBlockGrid(&init, &low, &high, 128);
    T_BLOCK_GRID *grid = AllocBlockGrid(&init);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->total, 4u * 2u * 3u);
    struct Case {
        fvector p;
        uint32_t index;
        bool slot;
        const char *why;
    };
    // Axes are not checked one by one, just the final index against the total. x = 900 gives 1028
    // / 128 = 8, which is also the index of cell (0, 0, 1). x = -300 gives -172 / 128, cut towards
    // zero to -1, which is huge once unsigned.
    const Case cases[] = {
        {{-128, 0, 0}, 0, true, "the origin"},
        {{0, 0, 0}, 1, true, "x fastest"},
        {{0, 130, 0}, 5, true, "then y"},
        {{0, 0, 130}, 9, true, "then z"},
        {{383, 255, 383}, 23, true, "the last cell"},
        {{384, 255, 383}, 24, false, "past the last cell"},
        {{-300, 0, 0}, uint32_t(-1), false, "below the origin"},
        {{900, 0, 0}, 8, true, "outside on x, yet an index inside: the slot is given"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetCellIndex(grid, &c.p), c.index) << c.why;
        T_CELL_LIST **slot = GetCellSlot(grid, &c.p);
        EXPECT_EQ(slot != nullptr, c.slot) << c.why;
        // A slot is the address of an entry in the cells array, not the list in it, so it can be
        // given for a cell that holds no list.
        if (slot != nullptr) {
            EXPECT_EQ(slot, grid->cells + c.index) << c.why;
        }
    }
    int32_t ix, iy, iz;
    // Measured from the origin: 328 / 128, 140 / 128 and 270 / 128, cut to 2, 1 and 2.
    const fvector p = {200, 140, 270};
    GetCellCoords(grid, &p, &ix, &iy, &iz);
    EXPECT_EQ(ix, 2);
    EXPECT_EQ(iy, 1);
    EXPECT_EQ(iz, 2);
    // NAN compares false with everything and its conversion to an integer is undefined in C++, so
    // it has to be caught before it can become an index.
    const fvector nowhere = {NAN, 0, 0};
    EXPECT_EQ(GetCellSlot(grid, &nowhere), nullptr) << "no number gives no slot";
    // FreeBlockGrid takes the object that holds the grid in its userdata, so a bare object is
    // enough here; it also clears the pointer.
    t_object holder{};
    holder.userdata = grid;
    FreeBlockGrid(&holder);
    EXPECT_EQ(holder.userdata, nullptr);
}

TEST_F(BlockGridTest, AGridTooBigIsRefusedWithItsMessage)
{
    struct Case { fvector low, high; float cell; bool made; const char *why; };
    // The first box asks for 2e9 cells on each axis and the second for 4e11 in total, both past 32
    // bits. The last snaps z from -10 to -128 and needs 4 * 2 * 3 = 24 cells.
    const Case cases[] = {
        {{-1e9f, -1e9f, -1e9f}, {1e9f, 1e9f, 1e9f}, 1.0f, false, "the total does not wrap"},
        {{0, 0, 0}, {200000, 200000, 10}, 1.0f, false, "metre cells over 200 km ask too much"},
        {{-256, -128, -10}, {256, 128, 200}, 128.0f, true, "a level's box at 128 m cells"},
    };
    for (const Case &c : cases) {
        T_BLOCK_GRID init;
        InitBlockGrid(&init, &c.low, &c.high, c.cell);
        // A total of zero is how InitBlockGrid passes the refusal on to AllocBlockGrid, which then
        // logs the message.
        EXPECT_EQ(init.total != 0, c.made) << c.why;
        // The log has to start empty for each case: the last one expects no message after two that
        // give it.
        exectest::CatchLog();
        T_BLOCK_GRID *grid = AllocBlockGrid(&init);
        SetPrintfPipe(nullptr);
        EXPECT_EQ(grid != nullptr, c.made) << c.why;
        const bool said = std::find(exectest::gLog.begin(), exectest::gLog.end(),
                                    std::string("Could not allocate collision database : world is too big !")) !=
                          exectest::gLog.end();
        EXPECT_EQ(said, !c.made) << c.why;
        if (grid != nullptr) {
            t_object holder{};
            holder.userdata = grid;
            FreeBlockGrid(&holder);
        }
    }
}

TEST_F(BlockGridTest, SceneCellListsHoldTheObjectsOfEachCell)
{
    T_TEST_MESH box;
    box.Add({-10, -10, -10}, {10, -10, -10}, {10, 10, 10});
    // The ground spans the scene's bounds; the others lie in it.
    T_TEST_MESH ground;
    // Its box of 500 by 100 by 50 makes the grid 4 cells long and 1 cell wide and high, so x alone
    // picks the cell below.
    ground.Add({0, 0, 0}, {500, 0, 0}, {500, 100, 50});
    t_object *floor = AddCollisionMesh(scene, "Floor", ground, 1);
    floor->flags |= OBJF_COLLISION_TYPE;
    // Adds a triangle 20 units wide centred on x, inside the first cell on y and z. At 128 it
    // spans 118 to 138 and reaches cells 0 and 1; at 300 it stays in cell 2, from 256 to 384.
    auto place = [&](const char *name, float x, uint32_t flags, uint32_t kind) {
        T_TEST_MESH m;
        m.Add({x - 10, 10, 10}, {x + 10, 10, 10}, {x + 10, 30, 30});
        t_object *o = AddCollisionMesh(scene, name, m, 0, kind);
        o->flags |= flags;
        return o;
    };
    t_object *wall = place("Wall", 128, OBJF_COLLISION_TYPE, 1);        // across the x = 128 boundary
    t_object *door = place("Door", 300, OBJF_COLLISION_TYPE | OBJF_EVENT, 1);
    t_object *decor = place("Decor", 300, 0, 0);                          // no collision type: in no cell
    // The list ends in a tail node whose succ is null and which is no object, so the loop stops
    // before it. The boxes must be calculated before the grid is made and filled from them.
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        CalcObjectBoundingBox(reinterpret_cast<t_object *>(n));
    }
    T_BLOCK_GRID *grid = GetSceneBlockGrid(scene, 128);
    ASSERT_NE(grid, nullptr);
    // The scene keeps one grid: a second call returns it and ignores the other cell size.
    EXPECT_EQ(GetSceneBlockGrid(scene, 64), grid) << "made once";
    BuildSceneCellLists(scene);
    // Returns null both for a point without a slot and for a cell without a list.
    auto cell = [&](float x) {
        const fvector p = {x, 20, 20};
        T_CELL_LIST **slot = GetCellSlot(grid, &p);
        return slot != nullptr ? *slot : nullptr;
    };
    T_CELL_LIST *a = cell(100), *b = cell(150), *c = cell(300);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a, b);
    for (T_CELL_LIST *list : {a, b}) {
        EXPECT_EQ(list->counts[1], 1u) << "the wall is listed in both cells it reaches";
        EXPECT_EQ(CellObjects(list)[0], wall);
    }
    EXPECT_EQ(c->counts[0], 0u);
    EXPECT_EQ(c->counts[1], 0u) << "the floor is a mesh; the decor has no collision type";
    // OBJF_EVENT puts the door in group 2, where the wall without it went to group 1.
    ASSERT_EQ(c->counts[2], 1u);
    EXPECT_EQ(CellObjects(c)[0], door);
    // The list was made exactly as large as needed, so the decor added next finds no room.
    EXPECT_EQ(c->capacity, 1u);
    EXPECT_FALSE(AddObjectToCellList(c, 2, decor)) << "a full list refuses";
    // A grid's objects that left "Objects" come back when the grid goes with the scene.
    SubNode(&door->resource.resource.node);
    // With its links cleared the door is in no list, and the grid's own cell lists are the way
    // left to find it.
    door->resource.resource.node.pred = nullptr;
    door->resource.resource.node.succ = nullptr;
    // Objects are brought back into the current scene, so it must be set before the grid is freed.
    _VisionBase.scene = scene;
    FreeBlockGrid(&scene->root);
    EXPECT_EQ(scene->root.userdata, nullptr);
    EXPECT_GE(GetNodePosition(&scene->root.resource.children, &door->resource.resource.node), 0);
}

// The groups share one array in ascending order. Adding a to group 3, then b and c to group 2,
// gives a, then b a, then b c a; the fourth add is refused because the capacity is 3.
TEST_F(BlockGridTest, GroupsStayInOrder)
{
    T_CELL_LIST *list = NewCellList(3);
    ASSERT_NE(list, nullptr);
    t_object a{}, b{}, c{};
    EXPECT_TRUE(AddObjectToCellList(list, 3, &a));
    EXPECT_TRUE(AddObjectToCellList(list, 2, &b));
    EXPECT_TRUE(AddObjectToCellList(list, 2, &c));
    EXPECT_EQ(CellObjects(list)[0], &b);
    EXPECT_EQ(CellObjects(list)[1], &c);
    EXPECT_EQ(CellObjects(list)[2], &a) << "a later group moves up";
    EXPECT_FALSE(AddObjectToCellList(list, 1, &a));
    EXPECT_EQ(NewCellList(70000), nullptr);
    // The three objects live on the stack. With a scene current, freeing the list could link them
    // into it and leave pointers to dead objects, so the scene is taken away for the call and put
    // back.
    t_scene *current = _VisionBase.scene;
    _VisionBase.scene = nullptr;
    FreeCellList(list);   // no scene current: nothing to bring back
    _VisionBase.scene = current;
}

}  // namespace
