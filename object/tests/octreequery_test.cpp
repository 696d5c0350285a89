// The octree as the physics asks it: a point against neighbour triangles agrees with a
// reference in double over random cases and keeps its designed edge cases; the leaf walk
// visits octants x fastest, takes each leaf once and keeps at most 4000; the sphere, box
// and frustum queries gather what their tests allow, once each, up to the capacity; the
// ground probe looks down leaf by leaf and stops at the octree's box.
#include <algorithm>
#include <random>
#include <set>
#include "object/tests/worldcoll_fixture.h"

namespace {

using namespace worldcolltest;

// Checks the octree queries against answers worked out separately. A test adds meshes to the
// fixture's scene, then either prepares their triangles or builds the octree, and only then asks;
// triangles and leaves don't exist before that step. Point tests pass a record with the present
// and previous position and read back the separation and the hit. Area queries append triangles to
// the neighbour list of a target geometry, so its capacity and its earlier contents matter. The
// ground probe tests share one scene with flat ground and a roof, told apart by object number.
class OctreeQueryTest : public WorldCollisionTest {};

// The record must begin with no hit, because a query that finds nothing leaves the separation as
// it was set here. A record is therefore made afresh for each question.
T_POINT_RECORD PointAt(fvector now, fvector before)
{
    T_POINT_RECORD p = {};
    InitNearestHit(&p);
    p.world = now;
    p.previous = before;
    return p;
}

// ---- points against triangles ------------------------------------------------------------

struct RefHit {
    int index = -1;
    // Equals the separation that a record keeps without a hit, so misses can be compared like
    // hits.
    double separation = 1e10;
    bool near = false;   // a decision lies within rounding of its threshold
};

// The point test as plain geometry in double: depth below the plane, the point lifted onto
// it or the crossing of its path, and the barycentric coordinates of that point.
RefHit Reference(const std::vector<T_COLLISION_TRIANGLE *> &list, const T_POINT_RECORD &point)
{
    RefHit out;
    // Marks the case when a value lies within a thousandth, scaled by the threshold, of a
    // decision: around 2 the band is 0.003 wide on each side. The mark is only ever set, so one
    // doubtful triangle spoils the whole trial, including those that an earlier triangle made
    // doubtful.
    auto close = [&](double a, double b) { out.near |= std::fabs(a - b) < 1e-3 * (1.0 + std::fabs(b)); };
    for (size_t i = 0; i < list.size(); i++) {
        double v[3][3];
        for (uint32_t k = 0; k < 3; k++) {
            const fvector *c = GetCollisionCorner(list[i], k);
            v[k][0] = c->x, v[k][1] = c->y, v[k][2] = c->z;
        }
        const double e1[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
        const double e2[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
        // The cross product of the edges from corner 0, so the order of the corners decides which
        // side is up.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double &x : n) {
            x /= len;
        }
        const double p[3] = {point.world.x, point.world.y, point.world.z};
        const double q[3] = {point.previous.x, point.previous.y, point.previous.z};
        auto below = [&](const double *x) {
            // Positive under the plane and negative above it: the normal's component of the way
            // from the point to corner 0.
            return n[0] * (v[0][0] - x[0]) + n[1] * (v[0][1] - x[1]) + n[2] * (v[0][2] - x[2]);
        };
        const double d = below(p), dq = below(q);
        close(d, 0.0);
        close(d, 2.0);
        // The reach runs from 0 included to 2 excluded. A triangle that fails here leaves the
        // search open for the next in the list.
        if (d < 0.0 || d >= 2.0) {
            continue;
        }
        close(dq, 0.0);
        double c[3];
        for (int a = 0; a < 3; a++) {
            // A point that was already under the plane is lifted straight onto it. One that came
            // from above is taken where its path crossed: from 0.3 above (dq = -0.3) to 0.1 below
            // (d = 0.1) the fraction is -0.3 / -0.4 = 0.75. In that branch dq is negative and d is
            // not, so the divisor can't be zero.
            c[a] = dq >= 0.0 ? p[a] + n[a] * d : q[a] + (p[a] - q[a]) * (dq / (dq - d));
        }
        const double w[3] = {c[0] - v[0][0], c[1] - v[0][1], c[2] - v[0][2]};
        auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        // Solves w = s * e1 + t * e2 by the dot products of the edges; det is the square of twice
        // the triangle's area.
        const double a11 = dot(e1, e1), a22 = dot(e2, e2), a12 = dot(e1, e2), det = a11 * a22 - a12 * a12;
        const double s = (a22 * dot(w, e1) - a12 * dot(w, e2)) / det, t = (a11 * dot(w, e2) - a12 * dot(w, e1)) / det;
        close(s * det, -0.005);
        close(t * det, -0.005);
        close((s + t) * det, det + 0.005);
        // The comparison is made on s and t multiplied by det, so the slack of 0.005 shrinks in
        // relative terms as a triangle grows. With legs of 4, det is 256 and the slack in s is
        // about 0.00002.
        if (s * det >= -0.005 && t * det >= -0.005 && (s + t) * det <= det + 0.005) {
            out.index = int(i);
            out.separation = -d;
            // The first triangle in the list that accepts the point wins, not the nearest or the
            // deepest. The order of the list is therefore part of the answer being compared.
            return out;
        }
    }
    return out;
}

TEST_F(OctreeQueryTest, PointsAgainstTrianglesAgreeWithAReferenceInDouble)
{
    // The fixed seed repeats the same cases from run to run, so a failing trial number can be
    // looked up again.
    std::mt19937 random(56);
    std::uniform_real_distribution<float> at(-2.0f, 2.0f);
    T_TEST_MESH mesh;
    constexpr uint32_t kTrials = 10000, kList = 4;
    for (uint32_t i = 0; i < kTrials * kList / 4; i++) {
        mesh.Add({at(random), at(random), at(random)}, {at(random), at(random), at(random)},
                 {at(random), at(random), at(random)});
    }
    // One object holds up to 65536 vertices: the triangles in parts.
    std::vector<T_TEST_MESH> parts(1);
    for (size_t i = 0; i < mesh.points.size(); i += 3) {
        // 60000 is a multiple of three and stays under the vertex limit, so no triangle is cut in
        // two. The 10000 triangles make 30000 points and fit in one part; a second would begin
        // once kTrials passed 20000.
        if (parts.back().points.size() >= 60000) {
            parts.emplace_back();
        }
        parts.back().Add(mesh.points[i], mesh.points[i + 1], mesh.points[i + 2]);
    }
    for (size_t i = 0; i < parts.size(); i++) {
        octreetest::AddCollisionMesh(scene, "Cloud", parts[i], uint16_t(i + 1));
    }
    PrepareSceneCollisionTriangles(scene);
    const auto all = octreetest::AllTriangles(scene);
    uint32_t compared = 0, hits = 0;
    for (uint32_t trial = 0; trial < kTrials; trial++) {
        std::vector<T_COLLISION_TRIANGLE *> list;
        for (uint32_t k = 0; k < kList; k++) {
            // Spreads each list over the cloud: with 10000 triangles the four picks lie at 0,
            // 2503, 5006 and 7509 from the trial's start, so none repeats within a list.
            list.push_back(all[(size_t(trial) * 7 + k * 2503) % all.size()]);
        }
        T_POINT_RECORD point = PointAt({at(random), at(random), at(random)}, {at(random), at(random), at(random)});
        const RefHit want = Reference(list, point);
        // Near a threshold, single and double precision may rightly decide differently, so such
        // trials are left out.
        if (want.near) {
            continue;
        }
        compared++;
        FMATRIX frame;
        const T_COLLISION_TRIANGLE *got = FindPointTriangle(&point, reinterpret_cast<void *const *>(list.data()),
                                                            kList, nullptr, &frame);
        // Turns the returned pointer into its place in the list, with -1 for none, to match the
        // reference's index.
        const int index = got != nullptr ? int(std::find(list.begin(), list.end(), got) - list.begin()) : -1;
        ASSERT_EQ(index, want.index) << "trial " << trial;
        // The tolerance grows with the value. For a miss both sides are about 1e10, so this shows
        // only that the record still holds its no-hit value.
        EXPECT_NEAR(point.separation, want.separation, 1e-4 * (1.0 + std::fabs(want.separation))) << trial;
        EXPECT_EQ(point.hit, got != nullptr ? 1u : 0u);
        // The frame is read only after a hit, as it is not initialised here.
        if (got != nullptr) {
            hits++;
            ExpectNear(FMatRow(frame, 2), got->normal, "the frame's normal is the triangle's");
            ExpectNear(FMatRow(frame, 3), point.world, "the frame's point is the point");
            EXPECT_NEAR(FVectorDot(FMatRow(frame, 0), FMatRow(frame, 1)), 0.0f, 1e-4f);
        }
    }
    // Guards the skipping above: if more than a tenth of the trials were dropped, the agreement
    // would cover too little.
    EXPECT_GT(compared, kTrials * 9 / 10) << "few cases lie on a threshold";
    EXPECT_GT(hits, 100u) << "the random cases hit often enough to mean something";
}

TEST_F(OctreeQueryTest, APointNearAGroundTriangle)
{
    T_TEST_MESH mesh;
    mesh.Add({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
    octreetest::AddCollisionMesh(scene, "Ground", mesh, 1);
    PrepareSceneCollisionTriangles(scene);
    void *list[] = {octreetest::AllTriangles(scene)[0]};
    struct Case {
        fvector now, before;
        float separation;    // POINT_NO_HIT: no hit
        const char *why;
    };
    // In the last two cases the height goes from 1.9 to -0.1, so the path crosses the plane at
    // 0.95 of its length. From x = -65.5 to 4.5 that is x = 1, inside the triangle; from x = 81 to
    // 1 it is x = 5, past the corner at 4.
    const Case cases[] = {
        {{1, 1, -0.1f}, {1, 1, 0.3f}, -0.1f, "0.1 below after being above: the crossing is inside"},
        {{1, 1, -0.1f}, {1, 1, -0.2f}, -0.1f, "0.1 below after being below: lifted onto the plane"},
        {{1, 1, -2.5f}, {1, 1, -2.4f}, POINT_NO_HIT, "2.5 below is out of reach"},
        {{1, 1, 0.2f}, {1, 1, 0.3f}, POINT_NO_HIT, "above the plane"},
        {{2, 0, -0.1f}, {2, 0, -0.1f}, -0.1f, "exactly on an edge counts as inside"},
        {{2, 2, -0.1f}, {2, 2, -0.1f}, -0.1f, "exactly on the long edge"},
        {{2, -0.1f, -0.1f}, {2, -0.1f, -0.1f}, POINT_NO_HIT, "past an edge"},
        {{4.5f, 0.5f, -0.1f}, {-65.5f, 0.5f, 1.9f}, -0.1f, "outside now, but the path crossed inside"},
        {{1, 1, -0.1f}, {81, 1, 1.9f}, POINT_NO_HIT, "inside now, but the path crossed outside"},
    };
    for (const Case &c : cases) {
        T_POINT_RECORD point = PointAt(c.now, c.before);
        FindPointTriangle(&point, list, 1, nullptr, nullptr);
        EXPECT_NEAR(point.separation, c.separation, 1e-5f) << c.why;
        EXPECT_EQ(point.hit, c.separation != POINT_NO_HIT ? 1u : 0u) << c.why;
    }
    const fvector offset = {10, 0, 0};
    // With the corners moved by 10 in x, this point lies where (1, 1, -0.1) does without an
    // offset.
    T_POINT_RECORD point = PointAt({11, 1, -0.1f}, {11, 1, -0.1f});
    EXPECT_NE(FindPointTriangle(&point, list, 1, &offset, nullptr), nullptr) << "the offset moves every corner";
    EXPECT_NEAR(point.separation, -0.1f, 1e-5f);
}

// ---- the leaf walk ---------------------------------------------------------------------------

// Accepts every octant and keeps the boxes it was shown.
class cRecordingFind : public cOctreeFindInfo {
public:
    // Mutable because the walk calls Accepts as a const method, and the recording must still grow.
    mutable std::vector<std::pair<fvector, fvector>> boxes;
    bool Accepts(const fvector &minimum, const fvector &maximum) const override
    {
        boxes.push_back({minimum, maximum});
        return true;
    }
};

TEST_F(OctreeQueryTest, TheLeafWalkVisitsOctantsXFastestAndTakesEachLeafOnce)
{
    T_TEST_MESH mesh;
    // One triangle per lower octant of the cube [0, 8]³, and one across all of z = 4.
    mesh.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Four separate corners give the four lower octants different contents, so a wrong order of
    // visits would show.
    mesh.Add({7, 0, 0}, {8, 0, 0}, {8, 1, 0});
    mesh.Add({0, 7, 0}, {1, 8, 0}, {0, 8, 0});
    mesh.Add({7, 7, 0}, {8, 8, 0}, {7, 8, 8});
    octreetest::AddCollisionMesh(scene, "Corners", mesh, 1);
    BuildOctree();
    ASSERT_NE(scene->octree, nullptr);
    cRecordingFind find;
    T_OCTREE_LEAF *leaves[OCTREE_FIND_LEAVES];
    const uint32_t count = CollectOctreeLeaves(scene->octree, &find, leaves);
    const T_OCTREE_INNER *root = scene->octree->root;
    std::vector<T_OCTREE_LEAF *> want;
    for (T_OCTREE_NODE *child : root->child) {
        // The cast is right only if the root's children are leaves, which the depth check further
        // down confirms before the lists are compared.
        auto *leaf = reinterpret_cast<T_OCTREE_LEAF *>(child);
        // Several octants may point to the same leaf; the expected list keeps it at its first
        // place.
        if (child != nullptr && std::find(want.begin(), want.end(), leaf) == want.end()) {
            want.push_back(leaf);
        }
    }
    ASSERT_EQ(scene->octree->depth, 1u);
    EXPECT_EQ(std::vector<T_OCTREE_LEAF *>(leaves, leaves + count), want) << "octant order, each leaf once";
    // The boxes are read by index next, so there must be at least two.
    ASSERT_GE(find.boxes.size(), 2u);
    ExpectNear(find.boxes[0].first, scene->octree->minimum, "octant 0 first");
    EXPECT_GT(find.boxes[1].first.x, find.boxes[0].first.x) << "then octant 1: the upper half in x";
    EXPECT_EQ(find.boxes[1].first.y, find.boxes[0].first.y);
    EXPECT_EQ(CollectOctreeLeaves(nullptr, &find, leaves), 0u) << "no octree";
}

TEST_F(OctreeQueryTest, AWalkKeepsAtMost4000LeavesAndSaysSo)
{
    octreetest::AddCollisionMesh(scene, "Hills", octreetest::Terrain(180, 1.0f, 6.0f, 3), 1);
    BuildOctree();
    // The terrain is 180 wide, so its far corners are about 127 from this centre. A radius of 1000
    // rules out nothing and leaves the limit as the one thing that ends the walk.
    const cSphereFindInfo everything({90, 90, 3}, 1000.0f);
    // The extra last entry is a marker that a write past the limit would overwrite.
    T_OCTREE_LEAF *leaves[OCTREE_FIND_LEAVES + 1];
    leaves[OCTREE_FIND_LEAVES] = nullptr;
    EXPECT_EQ(CollectOctreeLeaves(scene->octree, &everything, leaves), OCTREE_FIND_LEAVES)
        << "the terrain has more leaves than a walk keeps";
    EXPECT_EQ(leaves[OCTREE_FIND_LEAVES], nullptr) << "nothing past the array";
    EXPECT_EQ(CountLogLines("More than 4000 octree leaves"), 1u) << "said once per walk";
}

// ---- the queries ------------------------------------------------------------------------------

TEST_F(OctreeQueryTest, TheSphereQueryTakesWhatItsTestKeepsOnceUpToTheCapacity)
{
    octreetest::AddCollisionMesh(scene, "Hills", octreetest::Terrain(40, 1.0f, 2.0f, 9), 1);
    BuildOctree();
    cGeomOctree octree(scene->octree, 0);
    const auto all = octreetest::AllTriangles(scene);
    std::mt19937 random(4);
    std::uniform_real_distribution<float> at(0.0f, 40.0f);
    for (int i = 0; i < 50; i++) {
        const fvector c = {at(random), at(random), 1.0f};
        // The radii run through 0.5, 1.5, 2.5, 3.5 and 4.5.
        const float r = 0.5f + float(i % 5);
        // A new target for each sphere, as queries append. The capacity has to stay above what a
        // sphere can gather, or the check for missing triangles would fail just because the list
        // was full.
        cGeom target(4000);
        cGeomOctree::FindSphere(&octree, &c, r, &target);
        // A set drops duplicates, so a size below the neighbour count would mean that a triangle
        // was added twice.
        const std::set<void *> got(target.neighbours, target.neighbours + target.neighbourcount);
        EXPECT_EQ(got.size(), target.neighbourcount) << "no triangle twice";
        const fvector low = {c.x - r, c.y - r, c.z - r}, high = {c.x + r, c.y + r, c.z + r};
        for (T_COLLISION_TRIANGLE *t : all) {
            const bool kept = TriangleNearSphere(t, c, r);
            // The two directions differ in strength. What was gathered must pass the sphere test,
            // but a triangle that passes it may be absent when it lies outside the sphere's box.
            if (got.count(t) != 0) {
                EXPECT_TRUE(kept) << "only triangles the test keeps";
            } else {
                EXPECT_FALSE(kept && TriangleOverlapsBox(t, &low, &high)) << "every kept triangle in the sphere's box";
            }
        }
    }
    const fvector c = {20, 20, 1};
    cGeom none;
    cGeomOctree::FindSphere(&octree, &c, 5.0f, &none);
    EXPECT_EQ(none.neighbourcount, 0u) << "a capacity of 0 takes nothing";
    cGeom few(7);
    cGeomOctree::FindSphere(&octree, &c, 5.0f, &few);
    EXPECT_EQ(few.neighbourcount, 7u) << "a full list stops the query";
}

TEST_F(OctreeQueryTest, TheBoxQuerySweepsBackAlongTheOwnersMotion)
{
    T_TEST_MESH mesh;
    mesh.Add({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
    mesh.Add({-20, -20, -10}, {20, -20, -10}, {0, 20, 10});   // only to give the cube room
    octreetest::AddCollisionMesh(scene, "Ground", mesh, 1);
    BuildOctree();
    cGeomOctree octree(scene->octree, 0);
    // The small triangle was added first and so is the first one listed.
    T_COLLISION_TRIANGLE *ground = octreetest::AllTriangles(scene)[0];
    auto *body = new cBody;
    body->SetMass(1.0f);
    cGeom *target = new cGeom(10);
    // Joins body and target, so that the query can reach the velocity from the target through its
    // owner. The object takes over both.
    cObject owner("Falling", body, target, nullptr, nullptr);
    struct Case {
        float height;        // m of the box's centre above the small triangle; half height 0.5
        float speed;         // m/s downwards
        bool found;
        const char *why;
    };
    // One step of motion: 4 sub-steps of 0.004 s, with the 1.1 margin: 0.0176 s.
    const Case cases[] = {
        {0.5f, 0.0f, true, "touching boxes meet"},
        {0.6f, 0.0f, false, "apart and at rest"},
        {0.6f, 10.0f, true, "0.1 m apart, 0.176 m of motion"},
        {0.6f, 5.95f, true, "within the step only by the 1.1 margin"},
        {0.6f, 5.0f, false, "the step falls short"},
        {0.6f, -10.0f, false, "moving away"},
    };
    for (const Case &c : cases) {
        // the swept test needs motion on every axis: a little drift in x and y
        body->velocity = {0.001f, 0.001f, -c.speed};
        // The same target serves all cases, so a find from the case before must not be left in its
        // list.
        target->neighbourcount = 0;
        const fvector centre = {0, 0, c.height}, half = {0.5f, 0.5f, 0.5f};
        cGeomOctree::FindBox(&octree, &centre, &half, target);
        // Looks for the small triangle itself rather than at the count, since the large one may be
        // gathered as well.
        const bool found =
            std::find(target->neighbours, target->neighbours + target->neighbourcount, ground) !=
            target->neighbours + target->neighbourcount;
        EXPECT_EQ(found, c.found) << c.why;
    }
}

TEST_F(OctreeQueryTest, TheFrustumQuerySkipsObjectsOutOfShadowBoxes)
{
    T_TEST_MESH inside, outside, shadowless;
    inside.Add({1, 1, 0}, {2, 1, 0}, {1, 2, 0});
    outside.Add({8, 8, 0}, {9, 8, 0}, {8, 9, 0});
    shadowless.Add({1, 3, 0}, {2, 3, 0}, {1, 4, 0});
    octreetest::AddCollisionMesh(scene, "Inside", inside, 1);
    octreetest::AddCollisionMesh(scene, "Outside", outside, 2);
    t_object *kept = octreetest::AddCollisionMesh(scene, "Shadowless", shadowless, 3);
    BuildOctree();
    // Set after the octree is built, so the query must look at the flag when it runs and not rely
    // on what the build left out.
    kept->flags |= OBJF_NO_SHADOW_BOX;
    // The box [0, 5]² in x and y, |z| below 5; the near plane would cut everything away.
    const float planes[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 5}, {0, 1, 0, 0}, {0, -1, 0, 5}, {0, 0, 1, -100}, {0, 0, -1, 5}};
    // A row (a, b, c, d) keeps points with ax + by + cz + d of at least 0. The fifth row asks for
    // z of at least 100, which no triangle here meets, so finding one shows that the query doesn't
    // apply that row.
    const cCameraFindInfo camera(planes);
    cGeomOctree octree(scene->octree, 0);
    cGeom target(10);
    cGeomOctree::FindInFrustum(&octree, &camera, &target);
    const auto all = octreetest::AllTriangles(scene);
    ASSERT_EQ(target.neighbourcount, 1u) << "the triangle inside, not the one outside nor the shadowless one";
    EXPECT_EQ(target.neighbours[0], all[0]);
}

// ---- the ground probe -------------------------------------------------------------------------

class GroundProbeTest : public OctreeQueryTest {
protected:
    float leaf = 0.0f;               // m, the deepest leaves' height
    // The base comes first because it makes the scene, and the leaf height is read last because
    // the build decides it.
    void SetUp() override
    {
        OctreeQueryTest::SetUp();
        // Flat ground at z = 0 over [0, 32]², and a roof at z = 12 over the corner [0, 4]².
        T_TEST_MESH ground = octreetest::Terrain(16, 2.0f, 0.0f, 1);
        T_TEST_MESH roof;
        roof.Add({0, 0, 12}, {4, 0, 12}, {0, 4, 12});
        octreetest::AddCollisionMesh(scene, "Ground", ground, 1);
        octreetest::AddCollisionMesh(scene, "Roof", roof, 2);
        BuildOctree();
        // The octree stores half sizes, so the full height is twice that.
        leaf = 2.0f * scene->octree->leafhalf.z;
    }
    // Gives the point the same present and previous position, so it counts as being at rest. Each
    // call starts a fresh record, and the frame may be left out.
    T_COLLISION_TRIANGLE *Probe(fvector at, T_POINT_RECORD *point, T_GROUND_INFO *info, FMATRIX *frame = nullptr)
    {
        *point = PointAt(at, at);
        return ProbeGroundTriangle(point, scene, frame, info);
    }
};

TEST_F(GroundProbeTest, ThreeLeavesUpTheProbeStepsDownToTheGround)
{
    ASSERT_GT(scene->octree->depth, 1u);
    // The extra 0.01 keeps the start off the boundary between two leaves, where rounding could
    // pick either.
    const fvector start = {20.5f, 20.5f, 3.0f * leaf + 0.01f};
    // If the start already had a leaf, the probe could answer without stepping down and the test
    // would show nothing about the steps.
    ASSERT_EQ(FindOctreeLeaf(scene, &start), nullptr) << "the start is in an empty octant";
    T_POINT_RECORD point;
    T_GROUND_INFO info;
    FMATRIX frame;
    T_COLLISION_TRIANGLE *t = Probe(start, &point, &info, &frame);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->object->number, 1) << "the ground";
    // The place where the probe stopped, turned into a number of leaf heights. The next check
    // allows 0.99 so that rounding can't turn one step into a failure.
    const float steps = (start.z - info.probe.z) / leaf;
    EXPECT_GE(steps, 0.99f) << "found lower down";
    EXPECT_NEAR(steps, std::round(steps), 1e-3f) << "whole leaf heights below the start";
    EXPECT_NE(FindOctreeLeaf(scene, &info.probe), nullptr);
    ExpectNear(info.ground, {0, 0, 0}, "the ground height three times");
    // Measured from the start and not from the lowered probe, and positive because the point is
    // above the ground, unlike the negative depths in the point tests.
    EXPECT_NEAR(point.separation, start.z, 1e-4f) << "the point's own height above the ground";
    ExpectNear(FMatRow(frame, 2), {0, 0, 1}, "the frame's z is the face's");
    ExpectNear(FMatRow(frame, 3), start, "the frame's point is the probe's");
    fvector hit;
    EXPECT_TRUE(ProbeWorldGround(world, &start, &hit)) << "the scene module's way in";
    ExpectNear(hit, {20.5f, 20.5f, 0}, "the ground under the point");
}

TEST_F(GroundProbeTest, TheProbeLooksOnlyDownwardsAndStopsAtTheBox)
{
    struct Case {
        fvector at;
        int found;           // object number, 0 for none
        float separation;
        const char *why;
    };
    const float low = scene->octree->minimum.z;
    // (1, 1) lies under the roof triangle, so the roof at 12 is there to be found from 12.5 but is
    // overhead from 5. A miss reports the height above the octree's lowest z, so callers get a
    // finite distance in place of the no-hit value.
    const Case cases[] = {
        {{1, 1, 5.0f}, 1, 5.0f, "under the roof: the ground below, not the roof above"},
        {{1, 1, 12.5f}, 2, 0.5f, "above the roof: the roof"},
        {{-5, 10, 3}, 0, 3.0f - low, "outside the box in x: none at once"},
        {{10, 10, 40}, 0, 40.0f - low, "above the box: none at once"},
    };
    for (const Case &c : cases) {
        T_POINT_RECORD point;
        T_GROUND_INFO info;
        T_COLLISION_TRIANGLE *t = Probe(c.at, &point, &info);
        // Object numbers start at 1 here, which leaves 0 free to mean that nothing was found.
        EXPECT_EQ(t != nullptr ? t->object->number : 0, c.found) << c.why;
        EXPECT_NEAR(point.separation, c.separation, 1e-3f) << c.why;
        if (t == nullptr) {
            ExpectNear(info.probe, c.at, "stopped where it started");
            ExpectNear(info.ground, {low, low, low}, "the box's lowest z");
        }
    }
}

TEST_F(GroundProbeTest, ADamagedLeafSizeOrPointEndsTheProbe)
{
    T_POINT_RECORD point;
    T_GROUND_INFO info;
    // Kept so the real size can be put back before the later checks.
    const fvector half = scene->octree->leafhalf;
    // Zero, negative and not-a-number each can't serve as a step; the start is in an empty octant,
    // so without steps there is nothing to find.
    for (float bad : {0.0f, -1.0f, std::nanf("")}) {
        scene->octree->leafhalf = {bad, bad, bad};
        EXPECT_EQ(Probe({20.5f, 20.5f, 3.0f * leaf + 0.01f}, &point, &info), nullptr)
            << "without a leaf size only the start height is tried";
    }
    scene->octree->leafhalf = {1e-30f, 1e-30f, 1e-30f};
    EXPECT_NE(Probe({20.5f, 20.5f, 3.0f * leaf + 0.01f}, &point, &info), nullptr)
        << "a leaf size too small to walk by takes the builder's finest";
    // With the size restored, the next result depends on the point alone.
    scene->octree->leafhalf = half;
    EXPECT_EQ(Probe({std::nanf(""), 1, 1}, &point, &info), nullptr) << "not a point";
    // The frame and the ground info may both be null in this call.
    EXPECT_EQ(ProbeGroundTriangle(&point, nullptr, nullptr, nullptr), nullptr) << "no scene";
    const fvector at = {1, 1, 1};
    fvector hit;
    EXPECT_FALSE(ProbeWorldGround(nullptr, &at, &hit)) << "no world";
}

}  // namespace
