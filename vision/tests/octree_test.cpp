// The triangle octree: small scenes give depth 1, triangles across a centre plane lie on
// both sides, the centre point goes to octant 7, coincident triangles end at the depth cap,
// sibling leaves are shared and freed once, the sphere query finds what a brute-force scan
// finds and stops at its leaf capacity, and a scene without collision triangles queries
// to nothing. The separating-axis test by a table of boxes.
#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include "octree_fixture.h"

namespace {

using namespace octreetest;

// Builds the octree over whatever collision meshes a test has added, and frees it again after the
// test.
class OctreeTest : public VisionSceneTest {
protected:
    void TearDown() override
    {
        // The octree is freed while the scene still exists, before the base class tears the scene
        // down. The scene is null if the set-up failed.
        if (scene != nullptr) {
            FreeSceneOctree(scene);
        }
        VisionSceneTest::TearDown();
    }
    // The meshes must be in the scene before this call. A failed build is recorded as a test
    // failure and gives null, so callers assert the result before using the root.
    T_OCTREE_INNER *Build()
    {
        EXPECT_TRUE(BuildSceneOctree(scene, 10000, OCTREE_LEAF_LIMIT, 100));
        PrepareSceneCollisionTriangles(scene);
        return scene->octree != nullptr ? scene->octree->root : nullptr;
    }
    // Compares addresses, not corner values. A null leaf has an empty list and so holds nothing.
    static bool Holds(const T_OCTREE_LEAF *leaf, const T_COLLISION_TRIANGLE *t)
    {
        const auto list = LeafList(leaf);
        return std::find(list.begin(), list.end(), t) != list.end();
    }
};

TEST_F(OctreeTest, FewTrianglesGiveOneLevelOfLeaves)
{
    T_TEST_MESH mesh;
    // A crosses x = 5 (the cube's centre plane); B lies low in x, D high; C in octant 7.
    mesh.Add({4, 1, 1}, {6, 1, 1}, {5, 2, 1});
    // This triangle fixes the lower corner of the bounds at 0 and the next one the upper corner at
    // 10, so the centre planes lie at 5. The triangles are later addressed by the order in which
    // they are added.
    mesh.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    mesh.Add({9, 9, 9}, {10, 9, 9}, {10, 10, 10});
    mesh.Add({7, 1, 1}, {8, 1, 1}, {7, 2, 1});
    AddCollisionMesh(scene, "Ground", mesh, 1);
    const T_OCTREE_INNER *root = Build();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(scene->octree->depth, 1u) << "at most 20 triangles: the root's octants are leaves";
    for (const T_OCTREE_NODE *child : root->child) {
        EXPECT_TRUE(child == nullptr || child->kind == OCTREE_LEAF);
        EXPECT_EQ(GetOctreeDepth(child), 0u);
    }
    ExpectNear(scene->octree->minimum, {0, 0, 0}, "the cube's corner");
    ExpectNear(scene->octree->maximum, {10, 10, 10}, "a cube around the bounds");
    // The cube's half size is 5 and an octant's half size is 2.5. At depth 1 the octants are the
    // leaves.
    ExpectNear(scene->octree->leafhalf, {2.5f, 2.5f, 2.5f}, "half of half the cube");
    const auto all = AllTriangles(scene);
    // The two points lie at x = 4.5 and 5.5, on either side of the centre plane and low in y and
    // z. They reach octants 0 and 1, and the first triangle, which runs from x = 4 to 6, has to be
    // in both.
    const fvector low = {4.5f, 1.5f, 1}, high = {5.5f, 1.5f, 1}, centre = {5, 5, 5};
    const T_OCTREE_LEAF *left = FindOctreeLeaf(scene, &low), *right = FindOctreeLeaf(scene, &high);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_NE(left, right);
    EXPECT_TRUE(Holds(left, all[0]) && Holds(right, all[0])) << "the triangle across the plane is on both sides";
    EXPECT_TRUE(Holds(left, all[1]) && !Holds(right, all[1]));
    // An octant number has one bit per axis, set for the upper half. A coordinate equal to the
    // centre counts as upper, so the centre point sets all three bits and gives 7.
    EXPECT_EQ(FindOctreeLeaf(scene, &centre), reinterpret_cast<const T_OCTREE_LEAF *>(root->child[7]))
        << "the centre goes to the upper half on every axis";
    EXPECT_TRUE(Holds(FindOctreeLeaf(scene, &centre), all[2]));
    // Only y is in the upper half here, which selects octant 2.
    const fvector empty = {1, 9, 1};
    EXPECT_EQ(FindOctreeLeaf(scene, &empty), nullptr) << "octant 2 holds nothing";
    const fvector outside = {-50, -50, -50};
    // The point is below the centre on all axes, so it ends in octant 0 like the low point. The
    // lookup does not reject points outside the cube.
    EXPECT_EQ(FindOctreeLeaf(scene, &outside), left) << "outside the cube: the nearest octant";
    T_OCTREE *octree = scene->octree;
    // The pointer is only set aside for this check and put back below, so that the tear-down still
    // frees the octree.
    scene->octree = nullptr;
    EXPECT_EQ(FindOctreeLeaf(scene, &low), nullptr) << "no octree";
    scene->octree = octree;
}

TEST_F(OctreeTest, CoincidentTrianglesEndAtTheDepthCap)
{
    T_TEST_MESH mesh;
    // The slivers fan out from the origin in steps of 0.0314, and 200 of them make about one full
    // turn. Each has a corner at the origin, so the box around that point holds all 200 however
    // often it is split, and only the depth cap ends the splitting.
    for (uint32_t i = 0; i < 200; i++) {
        const float a = float(i) * 0.0314f;
        mesh.Add({0, 0, 0}, {10 * std::cos(a), 10 * std::sin(a), 1}, {10 * std::cos(a + 0.02f), 10 * std::sin(a + 0.02f), 2});
    }
    AddCollisionMesh(scene, "Fan", mesh, 1);
    ASSERT_NE(Build(), nullptr);
    EXPECT_EQ(scene->octree->depth, OCTREE_MAX_DEPTH);
    const fvector hub = {0, 0, 0};
    const T_OCTREE_LEAF *leaf = FindOctreeLeaf(scene, &hub);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->count, 200u) << "the shared corner's leaf keeps every triangle";
}

// Builds inner nodes by hand instead of from a scene, so that the exact contents of each octant
// are known before the leaves are shared.
TEST_F(OctreeTest, SiblingLeavesContainedInAnotherAreSharedAndFreedOnce)
{
    T_TEST_MESH mesh;
    // The shapes of these four triangles do not matter. They only supply distinct pointers to put
    // into the leaves.
    for (int i = 0; i < 4; i++) {
        mesh.Add({float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 1, 0});
    }
    AddCollisionMesh(scene, "Bits", mesh, 1);
    const auto t = AllTriangles(scene);
    struct Case {
        std::vector<std::vector<uint32_t>> slots;   // triangle numbers per octant; empty: no leaf
        std::vector<int32_t> represented;           // the slot each one ends pointing at, -1 none
        const char *why;
    };
    // In the first case, slots 0 and 2 both hold {0, 1} and slot 1 holds {0, 1, 2}. Slot 0 is
    // contained in either of the others, but has to end at slot 1, not at slot 2, which is itself
    // replaced. Slot 3 shares nothing and keeps its own leaf.
    const Case cases[] = {
        {{{0, 1}, {0, 1, 2}, {0, 1}, {3}}, {1, 1, 1, 3, -1, -1, -1, -1}, "contained leaves go to the larger, transitively"},
        {{{0, 1, 2}, {}, {1}}, {0, -1, 0, -1, -1, -1, -1, -1}, "a later leaf inside an earlier one"},
        {{{2}, {2}}, {1, 1, -1, -1, -1, -1, -1, -1}, "equal leaves: the later one stands"},
        {{{0, 1}, {1, 2}}, {0, 1, -1, -1, -1, -1, -1, -1}, "overlapping only: both stay"},
    };
    for (const Case &c : cases) {
        // Slots that a case leaves out are expected to stay null, so the check below relies on
        // this memory being zeroed.
        auto *inner = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
        // Remembers which leaf each slot started with, because sharing rewrites the child
        // pointers. Afterwards these addresses are only compared, not followed, since a replaced
        // leaf need not exist any more.
        T_OCTREE_NODE *made[8] = {};
        for (size_t s = 0; s < c.slots.size(); s++) {
            if (c.slots[s].empty()) {
                continue;
            }
            T_OCTREE_LEAF *leaf = NewOctreeLeaf(uint32_t(c.slots[s].size()));
            for (size_t k = 0; k < c.slots[s].size(); k++) {
                LeafTriangles(leaf)[k] = t[c.slots[s][k]];
            }
            inner->child[s] = made[s] = &leaf->node;
        }
        ShareOctreeLeaves(inner);
        for (uint32_t s = 0; s < 8; s++) {
            const int32_t r = c.represented[s];
            EXPECT_EQ(inner->child[s], r < 0 ? nullptr : made[r]) << c.why << ", slot " << s;
        }
        FreeOctreeNode(&inner->node);   // a shared leaf freed twice fails under the sanitizer
    }
}

TEST_F(OctreeTest, SphereQueryFindsWhatABruteForceScanFinds)
{
    // 40 squares of 2.5 m make a field 100 m wide with 40 * 40 * 2 = 3200 triangles.
    AddCollisionMesh(scene, "Terrain", Terrain(40, 2.5f, 6.0f, 7), 1);
    ASSERT_NE(Build(), nullptr);
    EXPECT_GT(scene->octree->depth, 2u);
    const auto all = AllTriangles(scene);
    std::mt19937 random(11);
    // The centres reach 10 m beyond the field on each side, so that some spheres miss it. The
    // height is scaled by 0.1 to -1 to 11 m, around terrain that is 0 to 6 m high.
    std::uniform_real_distribution<float> where(-10.0f, 110.0f), size(0.1f, 12.0f);
    std::vector<T_COLLISION_TRIANGLE *> out(20000);
    uint32_t nonempty = 0;
    for (int s = 0; s < 100; s++) {
        const fvector centre = {where(random), where(random), where(random) * 0.1f};
        const float radius = size(random);
        const uint32_t n = FindOctreeTrianglesInSphere(scene, &centre, radius, out.data(), uint32_t(out.size()));
        // A result that filled the array could have been cut short, and the comparison would then
        // prove nothing.
        ASSERT_LT(n, out.size());
        const std::set<T_COLLISION_TRIANGLE *> found(out.begin(), out.begin() + n);
        const fvector low = {centre.x - radius, centre.y - radius, centre.z - radius};
        const fvector high = {centre.x + radius, centre.y + radius, centre.z + radius};
        for (T_COLLISION_TRIANGLE *t : all) {
            // A triangle must be found if it passes both tests, against the box around the sphere
            // and against the sphere. The loop below checks the other direction: whatever was
            // found has to be near the sphere.
            if (TriangleOverlapsBox(t, &low, &high) && TriangleNearSphere(t, centre, radius)) {
                EXPECT_EQ(found.count(t), 1u) << "sphere " << s;
            }
        }
        for (T_COLLISION_TRIANGLE *t : found) {
            EXPECT_TRUE(TriangleNearSphere(t, centre, radius)) << "sphere " << s;
        }
        nonempty += n != 0 ? 1 : 0;
    }
    EXPECT_GT(nonempty, 20u) << "the spheres meet the terrain often enough to show something";
    const fvector middle = {50, 50, 3};
    // The sphere covers dozens of triangles here, so the limit of 5 is what ends the query. A
    // capacity of 0 must give 0 without writing anything.
    EXPECT_EQ(FindOctreeTrianglesInSphere(scene, &middle, 10.0f, out.data(), 5), 5u) << "the capacity stops it";
    EXPECT_EQ(FindOctreeTrianglesInSphere(scene, &middle, 10.0f, out.data(), 0), 0u);
}

TEST_F(OctreeTest, SphereQueryStopsAtItsLeafCapacity)
{
    // A fine terrain: a sphere over all of it reaches far more than 2000 leaves.
    AddCollisionMesh(scene, "A", Terrain(100, 1.0f, 0.5f, 3), 1);
    // The three fields form an L around (100, 100). The far corners are 141.4 m from that point,
    // so the sphere of 150 m used below covers them all.
    AddCollisionMesh(scene, "B", Terrain(100, 1.0f, 0.5f, 4, 100, 0), 2);
    AddCollisionMesh(scene, "C", Terrain(100, 1.0f, 0.5f, 5, 0, 100), 3);
    ASSERT_NE(Build(), nullptr);
    // Far larger than the 2000 * 40 = 80000 entries allowed for below, so the limit on leaves
    // stops the query and not the size of this array.
    std::vector<T_COLLISION_TRIANGLE *> out(200000);
    exectest::CatchLog();
    // Static, because the hook is a plain function pointer and its lambda cannot capture locals.
    // It is cleared in case the test runs more than once in one process.
    static std::vector<std::pair<std::string, int>> asserted;
    asserted.clear();
    _OctreeAssert = [](const char *file, int line, const char *, const char *message) {
        asserted.push_back({std::string(file) + ":" + message, line});
        return 0;
    };
    const fvector centre = {100, 100, 0};
    const uint32_t n = FindOctreeTrianglesInSphere(scene, &centre, 150.0f, out.data(), uint32_t(out.size()));
    // The hook and the log pipe are put back before the first assert, which would otherwise leave
    // the test early with both still replaced.
    _OctreeAssert = AssertMessage;
    SetPrintfPipe(nullptr);
    ASSERT_EQ(asserted.size(), 1u) << "asserted once";
    EXPECT_EQ(asserted[0].first, "Octree:ool");
    EXPECT_EQ(asserted[0].second, 551);
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, 2000u * 40u) << "no more leaves than the array holds";
    EXPECT_EQ(std::count(exectest::gLog.begin(), exectest::gLog.end(), std::string("ool")), 1) << "logged once";
}

TEST_F(OctreeTest, SceneWithoutCollisionTrianglesHasAnEmptyRoot)
{
    T_TEST_MESH mesh;
    mesh.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    AddCollisionMesh(scene, "Decor", mesh, 1, 0);                // not a mesh of kind 6
    t_object *group = AddCollisionMesh(scene, "Group", mesh, 2, 0);
    AddCollisionMesh(scene, "Nested", mesh, 3, 6, group);       // kind 6 below the top level
    exectest::CatchLog();
    const T_OCTREE_INNER *root = Build();
    SetPrintfPipe(nullptr);
    ASSERT_NE(root, nullptr);
    // A scene with nothing to collide with still gets a root, with all eight slots empty and a
    // depth of 1, so queries need no special case for it.
    for (const T_OCTREE_NODE *child : root->child) {
        EXPECT_EQ(child, nullptr);
    }
    EXPECT_EQ(scene->octree->depth, 1u);
    // The point lies inside the outline of the triangle that all three objects carry, so an empty
    // answer shows that they were left out, not that the query looked elsewhere.
    const fvector p = {0.2f, 0.2f, 0};
    EXPECT_EQ(FindOctreeLeaf(scene, &p), nullptr);
    T_COLLISION_TRIANGLE *out[4];
    EXPECT_EQ(FindOctreeTrianglesInSphere(scene, &p, 5.0f, out, 4), 0u);
    EXPECT_EQ(std::count_if(exectest::gLog.begin(), exectest::gLog.end(),
                            [](const std::string &line) { return line.find("Nested") != std::string::npos; }),
              1)
        << "the nested mesh is reported";
    // The second build is refused because the scene already has an octree. The first one stays in
    // place and is freed by the tear-down.
    EXPECT_FALSE(BuildSceneOctree(scene, 10000, 20, 100)) << "a second octree replaces nothing";
}

TEST_F(OctreeTest, SeparatingAxesWithTouchingAsOverlap)
{
    T_TEST_MESH mesh;
    // A right triangle in the plane z = 0 whose long edge lies on x + y = 2. The cases below use
    // that sum to tell which side of the edge a box corner is on.
    mesh.Add({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    AddCollisionMesh(scene, "One", mesh, 1);
    const T_COLLISION_TRIANGLE *t = AllTriangles(scene)[0];
    struct Case {
        fvector low, high;
        bool overlaps;
        const char *why;
    };
    // The box from (1.2, 1.2) overlaps the triangle's bounds, yet its nearest corner has the sum
    // 2.4, beyond 2, so only the axis across the long edge separates them. From (1, 1) the sum is
    // exactly 2, and touching counts as overlap.
    const Case cases[] = {
        {{-1, -1, -1}, {3, 3, 1}, true, "the box holds it"},
        {{0.5f, 0.5f, -0.1f}, {0.6f, 0.6f, 0.1f}, true, "a small box through its face"},
        {{-1, -1, 0}, {1, 1, 1}, true, "the box's bottom face touches its plane"},
        {{-1, -1, 0.001f}, {1, 1, 1}, false, "just above its plane"},
        {{2, -1, -1}, {3, 1, 1}, true, "a corner touches the box's side"},
        {{1.2f, 1.2f, -1}, {2, 2, 1}, false, "inside its bounds, beyond the long edge"},
        {{1, 1, -1}, {2, 2, 1}, true, "the long edge touches the box's corner"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TriangleOverlapsBox(t, &c.low, &c.high), c.overlaps) << c.why;
    }
    // A box turned 45 degrees about z, its corner just short of the long edge.
    const float r = std::sqrt(0.5f);
    // The first axis is perpendicular to the long edge, so one face of the box is parallel to it.
    const fvector axes[3] = {{r, r, 0}, {-r, r, 0}, {0, 0, 1}};
    const fvector half = {0.5f, 0.5f, 0.5f};
    // Along the first axis the edge lies at 2r = 1.414, and the box's near face at its centre's
    // distance less 0.5. Since r * r = 0.5, the term r * 0.5 on both coordinates makes up for
    // exactly that half size. The 0.01 then leaves a gap of about 0.014 here and an overlap of the
    // same size in the next centre.
    const fvector apart = {1.0f + r * 0.5f + 0.01f, 1.0f + r * 0.5f + 0.01f, 0};
    const fvector over = {1.0f + r * 0.5f - 0.01f, 1.0f + r * 0.5f - 0.01f, 0};
    EXPECT_FALSE(TriangleOverlapsOrientedBox(t, &apart, axes, &half)) << "its face parallel to the edge, apart";
    EXPECT_TRUE(TriangleOverlapsOrientedBox(t, &over, axes, &half)) << "its face just over the edge";
}

}  // namespace
