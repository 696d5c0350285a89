// The collision queries' shortcuts keep every answer: the swept-box test's early out against
// the slab test alone over boxes at and around touching, from centimetres to kilometres; the
// point set's list cut once for all its points against each point's search of the whole list.
#include <algorithm>
#include <random>
#include "object/tests/worldcoll_fixture.h"

namespace {

using namespace worldcolltest;

TEST(CollisionSpeed, TheSweptBoxTestsEarlyOutNeverChangesItsAnswer)
{
    // The seed is fixed, so a trial number given by a failure meets the same boxes when the test
    // is run again.
    std::mt19937 random(111);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), size(0.01f, 3.0f);
    // Far from the origin floats get coarse: near 30000 neighbouring values lie about 2 mm apart,
    // more than the small wobble below. Rounding then decides about touching, and the early out
    // must still agree with the slab test. The offset goes to x and y, z stays near 0.
    const float places[] = {0.0f, 1.0f, 250.0f, 4000.0f, 30000.0f};
    uint32_t met = 0, missed = 0, touching = 0;
    for (uint32_t trial = 0; trial < 400000; trial++) {
        const float at = places[trial % 5];
        const fvector ca = {at + unit(random), at + unit(random), unit(random)};
        const fvector ha = {size(random), size(random), size(random)};
        const fvector hb = {size(random), size(random), size(random)};
        // B's centre a sum of half sizes and a sweep away on each axis, give or take a little.
        fvector d = {unit(random) * 4.0f, unit(random) * 4.0f, unit(random) * 4.0f};
        // Every seventh trial has no sweep along x and z. Odd ones lose y too and stand still
        // (trial 7), even ones move along y alone (trial 14), which covers sweeps parallel to the
        // faces of a slab.
        if (trial % 7 == 0) {
            d = {0.0f, trial % 2 ? 0.0f : d.y, 0.0f};
        }
        // A third of the trials lie within 0.1 mm of the exact distance, the others within 30 cm.
        const float wobble = trial % 3 == 0 ? 1e-4f : 0.3f;
        // Puts B's centre on a random side of A, at the distance where the faces just meet. With
        // half sizes 1 and 2 and a sweep of 0.5 the centres are 3 m apart, touching at the start,
        // or 3.5 m, touching after the full sweep, each give or take the wobble. The side does not
        // depend on the sign of v, so sweeps that lead apart occur too.
        const auto axis = [&](float c, float a, float b, float v) {
            const float side = unit(random) < 0.0f ? -1.0f : 1.0f;
            return c + side * (a + b + (unit(random) < 0.0f ? std::fabs(v) : 0.0f) + unit(random) * wobble);
        };
        const fvector cb = {axis(ca.x, ha.x, hb.x, d.x), axis(ca.y, ha.y, hb.y, d.y), axis(ca.z, ha.z, hb.z, d.z)};
        const bool want = SweptBoxSlabTest(ca, ha, cb, hb, d);
        ASSERT_EQ(SweptBoxTest(ca, ha, cb, hb, d), want) << "trial " << trial;
        (want ? met : missed)++;
        // Looks at the x axis alone and at the boxes before the sweep.
        touching += std::fabs(std::fabs(ca.x - cb.x) - ha.x - hb.x) < 1e-3f;
    }
    // Agreement would mean little if nearly all trials had one answer, so both answers must be
    // frequent.
    EXPECT_GT(met, 20000u);
    EXPECT_GT(missed, 20000u);
    EXPECT_GT(touching, 1000u) << "cases within a millimetre of touching";
}

class CollisionSpeedTest : public WorldCollisionTest {};

// Each point's first triangle of the whole list, or -1, and its separation.
std::pair<int, float> FirstOf(T_POINT_RECORD point, void *const *list, uint32_t count,
                              const std::vector<T_COLLISION_TRIANGLE *> &all)
{
    FMATRIX frame;
    // The point is a copy, so the separation written by one search does not reach the next one.
    // The frame is needed for the call and then dropped.
    const T_COLLISION_TRIANGLE *t = FindPointTriangle(&point, list, count, nullptr, &frame);
    // The index counts in the scene's whole set, not in the list searched. A triangle stands at
    // different places in the full and the cut list, and this gives both searches the same
    // numbering.
    const int index = t != nullptr ? int(std::find(all.begin(), all.end(), t) - all.begin()) : -1;
    return {index, point.separation};
}

TEST_F(CollisionSpeedTest, CuttingAPointSetsListKeepsEachPointsFirstTriangle)
{
    // A rough ground: 40 x 40 squares of 0.5 m with random heights, and loose slanted triangles.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    T_TEST_MESH mesh;
    // The height depends on the grid corner alone, so neighbouring squares get the same value at a
    // shared corner and the ground has no gaps. It stays within 0.3 m of 0.
    auto height = [](int x, int y) { return 0.3f * std::sin(float(x) * 0.7f) * std::cos(float(y) * 0.4f); };
    for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 40; x++) {
            const fvector a = {x * 0.5f, y * 0.5f, height(x, y)}, b = {x * 0.5f + 0.5f, y * 0.5f, height(x + 1, y)};
            const fvector c = {x * 0.5f + 0.5f, y * 0.5f + 0.5f, height(x + 1, y + 1)};
            const fvector d = {x * 0.5f, y * 0.5f + 0.5f, height(x, y + 1)};
            // Both triangles use the diagonal from a to c; the grid gives 40 x 40 x 2 = 3200
            // triangles, the loop below adds 400.
            mesh.Add(a, b, c);
            mesh.Add(a, c, d);
        }
    }
    for (int i = 0; i < 400; i++) {
        const fvector p = {10.0f + unit(random) * 10.0f, 10.0f + unit(random) * 10.0f, 0.5f + unit(random)};
        mesh.Add(p, FVectorAdd(p, {unit(random), unit(random), unit(random)}),
                 FVectorAdd(p, {unit(random), unit(random), unit(random)}));
    }
    octreetest::AddCollisionMesh(scene, "Ground", mesh, 1);
    PrepareSceneCollisionTriangles(scene);
    const std::vector<T_COLLISION_TRIANGLE *> all = octreetest::AllTriangles(scene);
    uint32_t hits = 0, listed = 0, kept = 0;
    for (uint32_t trial = 0; trial < 300; trial++) {
        // A car-sized cloud of points hovering, resting or sunk, and the triangles near it.
        const fvector centre = {10.0f + unit(random) * 8.0f, 10.0f + unit(random) * 8.0f, unit(random) * 1.5f};
        // Sets of 1 to 40 points: trial 39 has 40, trial 40 starts again with 1.
        std::vector<T_POINT_RECORD> points(1 + trial % 40);
        for (T_POINT_RECORD &p : points) {
            InitNearestHit(&p);
            p.world = FVectorAdd(centre, {unit(random) * 2.0f, unit(random) * 1.0f, unit(random) * 0.6f});
            // The previous place is between 5 cm below and 15 cm above the present one, so more
            // points are sinking than rising.
            p.previous = FVectorAdd(p.world, {unit(random) * 0.1f, unit(random) * 0.1f, 0.05f + unit(random) * 0.1f});
        }
        std::vector<void *> list;
        for (T_COLLISION_TRIANGLE *t : all) {
            const fvector gap = FVectorSub(t->boxcentre, centre);
            // The points spread 2 m in x and 1 m in y around the centre, which leaves 2 m of
            // margin on both axes. Height is not looked at, so triangles far above or below the
            // cloud stay in for the cut to remove.
            if (std::fabs(gap.x) < 4.0f && std::fabs(gap.y) < 3.0f) {
                list.push_back(t);
            }
        }
        // The cut may keep everything, so it gets room for the full list.
        std::vector<void *> cut(list.size());
        const uint32_t n = CutToPointsReach(points.data(), uint32_t(points.size()), list.data(), uint32_t(list.size()),
                                            cut.data());
        ASSERT_LE(n, list.size());
        // Walks the list once beside the cut. The position never goes back, so an entry out of
        // order, given twice or foreign to the list runs it to the end and fails: of a list A B C,
        // a cut C A finds C at 2 and then has nothing left for A.
        size_t at = 0;
        for (uint32_t k = 0; k < n; k++) {
            while (at < list.size() && list[at] != cut[k]) {
                at++;
            }
            ASSERT_LT(at++, list.size()) << "the cut keeps the list's order, trial " << trial;
        }
        for (const T_POINT_RECORD &p : points) {
            const auto whole = FirstOf(p, list.data(), uint32_t(list.size()), all);
            const auto part = FirstOf(p, cut.data(), n, all);
            ASSERT_EQ(part.first, whole.first) << "trial " << trial;
            // Compared without a tolerance: the same triangle and the same point must give the
            // same float.
            ASSERT_EQ(part.second, whole.second) << "trial " << trial;
            hits += whole.first >= 0;
        }
        listed += uint32_t(list.size());
        kept += n;
    }
    EXPECT_GT(hits, 500u) << "enough points meet a triangle to mean something";
    EXPECT_LT(kept, listed) << "the cut leaves triangles out";
}

TEST_F(CollisionSpeedTest, APointSetWithoutPointsCutsEverything)
{
    octreetest::AddCollisionMesh(scene, "Plane", Plane(5.0f), 1);
    PrepareSceneCollisionTriangles(scene);
    std::vector<T_COLLISION_TRIANGLE *> all = octreetest::AllTriangles(scene);
    std::vector<void *> cut(all.size());
    // The full list goes in with a null point array and a count of 0; with no point to reach
    // anything, nothing may be kept.
    EXPECT_EQ(CutToPointsReach(nullptr, 0, reinterpret_cast<void *const *>(all.data()), uint32_t(all.size()), cut.data()),
              0u);
}

}  // namespace
