// The scene walker's tree over a scene built in memory: its entries and icons, the levels
// of detail given back after the walk, the octree setting, nameless nodes, and a scene of
// many objects.
#include <gtest/gtest.h>

#include <cstddef>

#include "tools/treerover/tests/scenewalker/scenewalker_fixture.h"

namespace {

using scenewalkertest::SceneWalkerTest;

// Adds nothing to the fixture and only groups the tests under one name. A test builds its scene
// first, opens the windows, sends any menu command, then lets Pass build the tree, and compares
// entries found with Path, Child and Dump. After Rebuild the entries are looked up again instead
// of being kept in a pointer.
class SceneTree : public SceneWalkerTest {};

// A branch of eight pointers to one leaf of `triangles`, freed with FreeOctreeNode.
[[maybe_unused]] T_OCTREE_INNER *NewSharedLeafBranch(uint32_t triangles)
{
    auto *inner = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
    // One leaf fills all eight slots, so a walk over the slots meets it eight times while only one
    // exists. This tells apart code that lists slots, giving eight entries, from code that counts
    // distinct nodes, giving one leaf.
    T_OCTREE_LEAF *leaf = NewOctreeLeaf(triangles);
    inner->node.kind = OCTREE_INNER;
    for (T_OCTREE_NODE *&c : inner->child) {
        c = &leaf->node;
    }
    return inner;
}

// Dump gives the whole subtree as text, two spaces a level with the icon number in brackets, so an
// extra, missing or misplaced entry fails the one comparison. An entry without an icon has no
// brackets, as "Vertex handler" shows.
TEST_F(SceneTree, TheFixtureSceneWithItsListsAndIcons)
{
    t_scene *scene = NewFixtureScene();
    ASSERT_NE(scene, nullptr);
    Open(640, 400);
    Pass();
    T_TREE_ENTRY *entry = Path({"Scenes", "Fixture"});
    ASSERT_NE(entry, nullptr);
    // Sorted by name (the default "Sort Tree"); no octree, no maps, shadows or animations.
    EXPECT_EQ(Dump(entry), "Objects[48]\n"
                           "  Body[48]\n"
                           "    VT[49]\n"
                           "    Wheel[48]\n"
                           "      Hub[48]\n"
                           "        VT[49]\n"
                           "      VT[49]\n"
                           "  Empty[48]\n"
                           "  Lod3[48]\n"
                           "    VT[49]\n"
                           "Materials[4]\n"
                           "  Blue[4]\n"
                           "  Red[4]\n"
                           "Lights[50]\n"
                           "  Sun[50]\n"
                           "Contexts[51]\n"
                           "  Cam[51]\n"
                           "Vertex Handlers[51]\n"
                           "  Vertex handler\n");
    EXPECT_EQ(Child(Child(Path({"Scenes"}), "Fixture"), "Octree"), nullptr);
    EXPECT_EQ(FindTreeBranch(entry, "Hidden child"), nullptr) << "a nameless node's children are not entered";
}

TEST_F(SceneTree, ShowLodsListsEachLevelAndLeavesEveryLevelAsItWas)
{
    t_scene *scene = NewFixtureScene();
    ASSERT_NE(scene, nullptr);
    t_object *lod = reinterpret_cast<t_object *>(FindNode(scene->root.resource.children.head, "Lod3"));
    ASSERT_NE(lod, nullptr);
    // A child that follows its parent's level.
    t_object *follower = NewMesh(scene, lod, "Follower", 3, OBJF_LOD | OBJF_PARENT_LOD);
    // The five-vertex mesh becomes level 1 of the follower, whose own three-vertex mesh stays
    // level 0. The two counts differ so that vertexcount tells which level is current.
    ASSERT_TRUE(AddObjectAsLOD(follower, NewMesh(scene, &scene->root, "Level", 5)));
    // The two objects stand at different levels, 1 and 0. The follower is set after its parent
    // because it follows the parent's level; a walk that gave back only the parent's level could
    // leave the follower at 1.
    SetLOD(lod, 1);
    SetLOD(follower, 0);
    // The address of the list is kept, not its contents: after the walk the object must hold this
    // very list again, not one that merely looks the same.
    const t_List *tables = lod->vtlist;
    Open(640, 400);
    Command(TR_SHOW_LODS);
    Pass();
    T_TREE_ENTRY *entry = Path({"Scenes", "Fixture", "Objects", "Lod3"});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Dump(entry), "Follower[48]\n"
                           "  LOD 0[48]\n"
                           "    VT[49]\n"
                           "  LOD 1[48]\n"
                           "    VT[49]\n"
                           "LOD 0[48]\n"
                           "  VT[49]\n"
                           "LOD 1[48]\n"
                           "  VT[49]\n"
                           "LOD 2[48]\n"
                           "  VT[49]\n");
    // The entry must point at the table of level 2 itself, although level 1 is the current one
    // when the tree is built.
    EXPECT_EQ(Child(Child(entry, "LOD 2"), "VT")->data, GetObjectLevelTables(lod, 2)->head) << "that level's table";
    EXPECT_EQ(lod->lod->current, 1) << "the tree gives the object its level back";
    EXPECT_EQ(lod->vtlist, tables);
    EXPECT_EQ(lod->vertexcount, 6u);
    EXPECT_EQ(follower->lod->current, 0);

    // The scene page counts every level's mesh and gives the levels back too.
    walker->current = scene;
    const std::string page = Page();
    EXPECT_NE(page.find("Mesh mem"), std::string::npos) << page;
    EXPECT_EQ(lod->lod->current, 1);
    EXPECT_EQ(follower->lod->current, 0);
    // 3 is the count of the follower's own mesh; 5 would mean that the page left the added level
    // in place.
    EXPECT_EQ(follower->vertexcount, 3u);
}

TEST_F(SceneTree, TheOctreeOnlyWithShowOctree)
{
    t_scene *scene = NewFixtureScene();
    ASSERT_NE(scene, nullptr);
    // The octree is put together by hand. Only the kind and child slots 2 and 5 of the root are
    // written, so the test relies on AllocMemC handing out cleared memory for the other six slots.
    scene->octree = static_cast<T_OCTREE *>(AllocMemC(sizeof(T_OCTREE)));
    scene->octree->root = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
    scene->octree->root->node.kind = OCTREE_INNER;
    scene->octree->root->child[2] = &NewSharedLeafBranch(10)->node;
    scene->octree->root->child[5] = &NewOctreeLeaf(3)->node;
    Open(640, 400);
    Pass();
    EXPECT_EQ(Child(Path({"Scenes", "Fixture"}), "Octree"), nullptr) << "\"Show Octree\" is off";
    Command(TR_SHOW_OCTREE);
    // The tree was already built by the Pass above, without the octree, so it has to be built anew
    // for the setting to show.
    Rebuild();
    T_TREE_ENTRY *octree = Child(Path({"Scenes", "Fixture"}), "Octree");
    ASSERT_NE(octree, nullptr);
    std::string eight;
    for (int i = 0; i < 8; i++) {
        eight += "  Leaf[51]\n";
    }
    EXPECT_EQ(Dump(octree), "Branch[51]\n" + eight + "Leaf[51]\n");
    EXPECT_EQ(octree->owner, OctreeDisplayList());
    const std::vector<std::string> lists = ChildNames(Path({"Scenes", "Fixture"}));
    // Guards the index below: with fewer than two names the unsigned subtraction would wrap round
    // to a huge index.
    ASSERT_GE(lists.size(), 2u);
    EXPECT_EQ(lists[lists.size() - 2], "Octree") << "before the vertex handlers";

    // Choosing an octree entry shows its page over its scene.
    T_TREE_ENTRY *branch = Child(octree, "Branch");
    Select(branch);
    Pass();
    EXPECT_EQ(walker->octree, branch->data);
    EXPECT_EQ(walker->current, scene);
    // The shared leaf counts once here: 10 triangles and not 80, one leaf and not eight, though
    // the tree lists it eight times. A branch with nothing but leaves below it has depth 1.
    EXPECT_EQ(Page(), "Size\t\t\t: 72 bytes\nDepth\t\t\t: 1\nN Triangles\t: 10\nN Branches\t: 1\nN Leaves\t\t: 1\n");
}

TEST_F(SceneTree, AScenesListsAllEmptyGivesOnlyItsRootChildren)
{
    t_scene *scene = NewScene("Bare");
    ASSERT_NE(scene, nullptr);
    // Hung on the scene's own resource list, not on that of scene->root, where the other tests
    // hang their objects. With the object, material, light and other lists empty, no heading is
    // made for them and this child stands alone.
    t_scene *inner = reinterpret_cast<t_scene *>(CreateResource(&scene->resource.children, "Inner", nullptr, 0));
    ASSERT_NE(inner, nullptr);
    Open(640, 400);
    Pass();
    EXPECT_EQ(Dump(Path({"Scenes", "Bare"})), "Inner[0]\n");
}

TEST_F(SceneTree, FiftyThousandObjectsGrowTheTreeThroughThePool)
{
    t_scene *scene = NewScene("Crowd");
    ASSERT_NE(scene, nullptr);
    // Many more than the pool's spares, with room for the tree in the test memory region.
    constexpr uint32_t kObjects = 50000;
    for (uint32_t i = 0; i < kObjects; i++) {
        char name[16];
        // Seven characters and the end mark fit the 16 bytes. The zeros in front make name order
        // equal creation order: O000009 comes before O000010.
        std::snprintf(name, sizeof(name), "O%06u", i);
        ASSERT_NE(NewMesh(scene, &scene->root, name, 0), nullptr) << i;
    }
    Open(640, 400);
    // Sent before the first build, so the large tree is built under the changed setting from the
    // start. The test compares counts only, never the order.
    Command(TR_SORT);
    Pass();
    T_TREE_ENTRY *objects = Path({"Scenes", "Crowd", "Objects"});
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(CountListEntries(&objects->children), kObjects);
    // The second build gives up 50000 entries and makes them again, so an entry lost or doubled on
    // the way shows in the count. The old pointer is not used after it; Path finds the heading
    // afresh.
    Rebuild();
    EXPECT_EQ(CountListEntries(&Path({"Scenes", "Crowd", "Objects"})->children), kObjects);
    EXPECT_GE(WalkerPoolCount(), 0u);
}

TEST_F(SceneTree, AnOctreeFortyDeepIsEnteredAsFarAsATreeShowsAndCountedWhole)
{
    t_scene *scene = NewFixtureScene();
    ASSERT_NE(scene, nullptr);
    scene->octree = static_cast<T_OCTREE *>(AllocMemC(sizeof(T_OCTREE)));
    scene->octree->root = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
    scene->octree->root->node.kind = OCTREE_INNER;
    T_OCTREE_INNER *at = scene->octree->root;
    // The root is the first branch and the loop adds 39, which makes the 40 that the page must
    // report. Each branch has a single child in slot 7, so the tree is one long chain.
    for (int i = 1; i < 40; i++) {
        auto *next = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
        next->node.kind = OCTREE_INNER;
        at->child[7] = &next->node;
        at = next;
    }
    at->child[0] = &NewOctreeLeaf(2)->node;
    Open(640, 400);
    Command(TR_SHOW_OCTREE);
    Rebuild();
    T_TREE_ENTRY *e = Child(Path({"Scenes", "Fixture"}), "Octree");
    ASSERT_NE(e, nullptr);
    // The levels down to "Octree": the root, the lists above the scene, the scene, "Octree".
    uint32_t levels = 1;
    // An entry's parent points at the children list inside the entry above, so taking off that
    // member's offset gives the entry itself. Each entry above that has a parent of its own adds
    // one level; the first without one ends the climb.
    for (const T_TREE_ENTRY *up = e; up->parent != nullptr;) {
        const auto *above = reinterpret_cast<const T_TREE_ENTRY *>(reinterpret_cast<const uint8_t *>(up->parent) -
                                                                   offsetof(T_TREE_ENTRY, children));
        if (above->parent == nullptr) {
            break;
        }
        levels++;
        up = above;
    }
    // Following the first child is enough to reach the bottom, since no branch here has more than
    // one child.
    while (IsListEmpty(&e->children) == false) {
        e = reinterpret_cast<T_TREE_ENTRY *>(e->children.head);
        levels++;
    }
    EXPECT_LE(levels, TREE_BRANCH_LEVELS) << "no deeper than a path holds";
    EXPECT_GE(levels, TREE_BRANCH_LEVELS - 1) << "as deep as it holds";
    // The page is asked for the octree's root directly, without choosing an entry. It has to count
    // all 40 branches and the leaf at the end, although the tree stopped earlier at its level
    // limit.
    walker->current = scene;
    walker->octree = &scene->octree->root->node;
    EXPECT_EQ(Page(), "Size\t\t\t: 40 bytes\nDepth\t\t\t: 40\nN Triangles\t: 2\nN Branches\t: 40\nN Leaves\t\t: 1\n");
}

TEST_F(SceneTree, TypeIconsByTableAndSkipAndSubLists)
{
    Open(640, 400);
    t_List list, sub;
    InitList(&list, "Mixed", nullptr, 0);
    InitList(&sub, "Sub", nullptr, 0);
    // The nodes and both lists live on the stack and are only linked, so the lists get no remove
    // function. The first five nodes go into the outer list and the sixth into the sub-list.
    t_Node nodes[6] = {};
    const struct {
        const char *name;
        uint16_t type;
    } rows[] = {{"System", 256}, {"Window", 278}, {"Object", 262}, {"Light", 266}, {"Plain", 7}, {"Inner", 262}};
    for (int i = 0; i < 5; i++) {
        nodes[i].name = const_cast<char *>(rows[i].name);
        nodes[i].type = rows[i].type;
        AddTail(&list, &nodes[i]);
    }
    nodes[5].name = const_cast<char *>(rows[5].name);
    nodes[5].type = rows[5].type;
    AddTail(&sub, &nodes[5]);
    sub.node.type = 9;
    // A list carries a node of its own, which is how it can be an entry of another list. It is
    // added last, yet the sorted result shows it second, after "Plain".
    AddTail(&list, &sub.node);
    T_TREE_ENTRY top{};
    InitList(&top.children, "Tree contents", RemoveTreeContents, 0);
    AddListToWalkerTreeWithIcons(&top, &list, ResourceTypeIcons, true);
    // Sorted; objects and lights of the first level left out, not those of a sub-list; icon 21
    // of the system bank does not exist: no icon.
    EXPECT_EQ(Dump(&top), "Plain\nSub\n  Inner[48]\nSystem\nWindow[11]\n");
    // The entries hang on a local top entry, so they have to be released before it goes out of
    // scope.
    ClearWalkerTree(&top.children);
}

}  // namespace
