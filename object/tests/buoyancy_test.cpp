// Hulls in water: a half-metre cube floats at the draft and bobs at the period that the
// buoyancy (counted once from each order of the pair, as designed) gives; a hull above the
// water feels nothing; a triangle under water is lifted by its lost volume and dragged only
// when its normal faces the flow; a body one tile over floats as on the first tile; and a
// run stepped beside a drawn sea at 30 and at 144 frames per second ends byte for byte the same.
#include "object/geomgrid.h"
#include "object/tests/worldcoll_fixture.h"
#include "vision/anim.h"
#include "vision/userprops.h"
#include "vision/visionbase.h"
#include "vision/water.h"

namespace {

using namespace worldcolltest;

// Floats hull cubes on cGeomGrid water and compares them with hydrostatics. Some tests step a
// whole world and watch the cube's height; others call UpdateStep, ClearAccumulators and Collide
// by hand, in that order, to read the force of a single pass. AddWater and AddCube fill the world,
// and ResetObjects follows once everything is in it. The last part sets the stepped world beside a
// sea animated for display and requires the end state not to depend on how often that sea is
// drawn.
constexpr float kSide = 0.5f;                // m, the test cube

class BuoyancyTest : public WorldCollisionTest {
protected:
    cGeomGrid *grid = nullptr;

    void TearDown() override
    {
        // The drag factor is a global, so it would leak into later tests if it were not put back
        // here.
        _VisionBase.waterdrag = 0.0f;
        WorldCollisionTest::TearDown();
    }
    // Water of 17 x 17 vertices 2 m apart (a tile of 32 m) around the origin, still or with
    // the default sea's waves.
    cGeomGrid *AddWater(const cWaveField *field = nullptr)
    {
        // 17 vertices have 16 gaps, and 16 * 2 m gives the tile of 32 m.
        const T_WATER_GRID g = {2.0f, 17};
        grid = new cGeomGrid(&g, {-17.0f, -17.0f, 0.0f}, field, 30.0f, 0);
        world->AddObject(new cWaterObject(grid, nullptr));
        return grid;
    }
    void NewWorld()
    {
        // The old world goes with its objects, so a test that uses the grid member has to call
        // AddWater again before touching it.
        delete world;
        world = new cDynWorld(scene);
    }
    cObject *AddCube(float mass, fvector at)
    {
        // BoxModel takes half the side, while AddHullBody is given the full sides. The position is
        // that of the cube's centre.
        t_object *model = BoxModel("Cube", {kSide / 2, kSide / 2, kSide / 2});
        return AddHullBody(model, mass, At(at.x, at.y, at.z), {kSide, kSide, kSide});
    }
    // The cube's height after each tick.
    std::vector<float> Heights(cObject *cube, int ticks)
    {
        std::vector<float> z;
        for (int i = 0; i < ticks; i++) {
            world->Step();
            z.push_back(cube->body->position.z);
        }
        return z;
    }
};

TEST_F(BuoyancyTest, AFloatingCubeSitsAtItsDraftAndBobsAtItsPeriod)
{
    struct Case {
        float mass;                  // kg
        const char *why;
    };
    const Case cases[] = {
        {50.0f, "a light cube: 10 cm under"},
        {75.0f, "a heavier one: 15 cm under"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        NewWorld();
        AddWater();
        const float area = kSide * kSide;
        // At rest the weight equals the buoyancy. Water has 1000 kg/m³, doubled here because a
        // stepped world counts the lift from both orders of the pair. With an area of 0.25 m², 50
        // kg gives 50 / 500 = 0.1 m.
        const float draft = c.mass / (2000.0f * area);
        // The centre starts 3 cm above its resting height, which sets off the bobbing. For 50 kg
        // that is 0.25 - 0.1 + 0.03 = 0.18 m.
        cObject *cube = AddCube(c.mass, {3.0f, -5.0f, kSide / 2 - draft + 0.03f});
        world->ResetObjects();
        const std::vector<float> z = Heights(cube, 500);
        double mean = 0.0;
        for (const float h : z) {
            mean += h;
        }
        mean /= double(z.size());
        // The still surface is at z = 0, so half a side minus the mean centre height is how deep
        // the bottom lies.
        EXPECT_NEAR(kSide / 2 - mean, draft, 0.05 * draft) << "the mean draft";
        std::vector<double> ups;
        for (size_t i = 1; i < z.size(); i++) {
            // Only upward crossings of the mean are taken, one for each period. The strict < on
            // the left keeps the divisor below above zero.
            if (z[i - 1] < mean && z[i] >= mean) {
                // Interpolates between two ticks: with a mean of 0.150, heights of 0.148 and 0.152
                // put the crossing half a tick after the first. Whole ticks would be coarse, as a
                // period lasts only about 40 of them.
                ups.push_back(double(i - 1) + (mean - z[i - 1]) / (z[i] - z[i - 1]));
            }
        }
        ASSERT_GE(ups.size(), 4u) << "it bobs";
        const double period = (ups.back() - ups.front()) / double(ups.size() - 1) * 0.016;
        // The period of a mass on a spring whose stiffness is the lift gained per metre of depth,
        // 2000 * 9.81 * 0.25 = 4905 N/m. For 50 kg this gives about 0.63 s, so the 500 ticks, or 8
        // s, hold some twelve periods.
        const double expected = 2.0 * M_PI * std::sqrt(c.mass / (2000.0 * 9.81 * area));
        EXPECT_NEAR(period, expected, 0.05 * expected) << "the period";
    }
}

TEST_F(BuoyancyTest, AHullAboveTheWaterFeelsNothing)
{
    AddWater();
    cObject *cube = AddCube(50.0f, {0.0f, 0.0f, 2.0f});
    world->ResetObjects();
    auto *hull = static_cast<cGeomHull *>(cube->geometry);
    hull->UpdateStep();
    // Cleared just before Collide, so whatever force is found afterwards came from that one call.
    cube->body->ClearAccumulators();
    EXPECT_EQ(hull->Collide(GEOM_GRID, grid), 0u);
    // Shows that the zero result is not for want of water nearby: triangles were found, but the
    // cube's bottom at 1.75 m reaches none of them.
    EXPECT_GT(hull->neighbourcount, 0u) << "the water's triangles were gathered";
    ExpectNear(cube->body->force, {0, 0, 0}, "no buoyancy");
    for (uint32_t i = 0; i < hull->pointcount; i++) {
        EXPECT_EQ(hull->points[i].separation, POINT_NO_HIT);
    }
}

TEST_F(BuoyancyTest, ATriangleUnderWaterIsLiftedByItsLostVolumeAndDraggedAgainstItsFace)
{
    // A cube held 2 m under: each face triangle loses the part of its tetrahedron that the
    // segments from the probe cut off at the surface.
    AddWater();
    cObject *cube = AddCube(50.0f, {0.0f, 0.0f, -2.0f});
    world->ResetObjects();
    auto *hull = static_cast<cGeomHull *>(cube->geometry);
    // Once is enough for all the cases, since the body is never integrated and stays where it is.
    hull->UpdateStep();
    cBody *body = cube->body;
    struct Case {
        float drag;                  // the water drag factor
        fvector velocity;            // m/s, the body's
        const char *why;
    };
    const Case cases[] = {
        {0.0f, {0, 0, -1}, "no drag factor: buoyancy alone"},
        {1.0f, {0, 0, -1}, "sinking: only faces whose normal opposes the motion"},
        {1.0f, {2, 0, 0}, "drifting along x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        _VisionBase.waterdrag = c.drag;
        // Both velocities are set by hand because no sub-step runs here to derive one from the
        // other. They can be equal since the body is not rotated.
        body->velocity = body->localvelocity = c.velocity;
        body->ClearAccumulators();
        // Must come before the loop below, which reads the surface points and separations that
        // this call leaves in the hull.
        ASSERT_EQ(hull->Collide(GEOM_GRID, grid), 1u);
        double lift = 0.0;
        fvector drag = {0, 0, 0};
        for (uint32_t i = 0; i < hull->trianglecount; i++) {
            const T_HULL_TRIANGLE &t = hull->triangles[i];
            for (const T_POINT_RECORD *p : t.point) {
                EXPECT_LT(p->separation, 0.0f) << "every corner under";
            }
            const fvector o = hull->centrepoint.world;
            const fvector a = FVectorSub(t.point[0]->surface, o), b = FVectorSub(t.point[1]->surface, o),
                          d = FVectorSub(t.point[2]->surface, o);
            // |a . (b x d)| / 6 is the volume of the tetrahedron between the centre and the three
            // surface points; what it lacks of the triangle's full volume is lost.
            const double lost = t.volume - std::fabs(FVectorDot(a, FVectorCrossed(b, d))) / 6.0;
            // 9810 is 1000 * 9.81, not the doubled figure of the bobbing test, because a single
            // direct Collide covers one order of the pair. A negative loss adds no lift.
            lift += lost > 0.0 ? lost * 9810.0 : 0.0;
            // Sinking at (0, 0, -1), a triangle with normal (0, 0, 1) gives -1 and is dragged,
            // while one with normal (0, 0, -1) gives +1 and is not.
            if (FVectorDot(t.normal, c.velocity) < 0.0f) {
                drag = FVectorAdd(drag, FVectorScale(c.velocity, t.area * _Dynamics->water.stokes * c.drag * 100.0f));
            }
        }
        EXPECT_GT(lift, 0.0);
        EXPECT_NEAR(body->force.z, lift + drag.z, 1e-3 * lift) << "d x 9810 per triangle, up";
        EXPECT_NEAR(body->force.x, drag.x, 1e-3 * lift);
        if (c.drag != 0.0f) {
            // Holds only while the stokes constant is negative, as the drag is summed along the
            // velocity itself. Without a drag factor the sum is zero and the check would fail,
            // hence the condition.
            EXPECT_LT(FVectorDot(drag, c.velocity), 0.0f) << "the drag opposes the motion";
        }
    }
}

TEST_F(BuoyancyTest, ABodyTilesAwayFloatsAsOnTheFirstTile)
{
    const float wind[2] = {15.0f, 0.0f};
    cWaveField sea(0.0f, 7.0e-7f, wind, 32.0f, 32.0f, 2.0f, 0);
    ASSERT_TRUE(sea.SetGridPowers(4, 4));
    const T_WATER_GRID g = {32.0f / 15.0f, 16};
    grid = new cGeomGrid(&g, {-17.0f, -17.0f, 0.0f}, &sea, 30.0f, 0);
    world->AddObject(new cWaterObject(grid, nullptr));
    // 15 gaps of 32/15 m give 32 m, so the tile repeats at the length handed to the wave field.
    ASSERT_NEAR(grid->tile.x, 32.0f, 1e-5f);
    cObject *home = AddCube(50.0f, {1.5f, 2.5f, 0.2f});
    const float tile = grid->tile.x;
    // Whole tiles away in both directions, at x = 97.5 and y = -157.5, so both cubes should meet
    // the same waves. Floats are coarser at such distances, which is why the comparison uses
    // tolerances and not exact equality.
    cObject *away = AddCube(50.0f, {1.5f + 3.0f * tile, 2.5f - 5.0f * tile, 0.2f});
    world->ResetObjects();
    float moved = 0.0f;
    for (int i = 0; i < 120; i++) {
        world->Step();
        EXPECT_NEAR(away->body->position.z, home->body->position.z, 2e-4f) << "tick " << i;
        EXPECT_NEAR(away->body->position.x - 3.0f * tile, home->body->position.x, 2e-3f) << "tick " << i;
        moved = std::max(moved, std::fabs(home->body->position.z - 0.2f));
    }
    EXPECT_GT(moved, 0.01f) << "the waves moved it";
}

TEST_F(BuoyancyTest, AGridWithoutATileMakesNoContacts)
{
    t_object *model = BoxModel("Flat", {5, 5, 0.1f});
    auto *flat = new cGeomGrid(model, 0);
    world->AddObject(new cWaterObject(flat, nullptr));
    // One vertex leaves no gap, so there would be no tile length to repeat by.
    const T_WATER_GRID one = {1.0f, 1};
    auto *single = new cGeomGrid(&one, {0, 0, 0}, nullptr, 30.0f, 0);
    world->AddObject(new cWaterObject(single, nullptr));
    cObject *cube = AddCube(50.0f, {0.0f, 0.0f, -1.0f});
    world->ResetObjects();
    EXPECT_EQ(single->mesh, nullptr) << "a grid of one vertex a side is refused";
    for (int i = 0; i < 5; i++) {
        // Five ticks are 0.08 s, in which a free fall covers about 3 cm, enough for the last check
        // to see the cube sink.
        world->Step();
    }
    EXPECT_EQ(_Dynamics->contactsused, 0u);
    EXPECT_TRUE(std::isfinite(cube->body->position.z));
    EXPECT_LT(cube->body->position.z, -1.0f) << "it sinks: nothing holds it";
}

// ---- beside a drawn sea ---------------------------------------------------------------------

class DrawnSeaTest : public BuoyancyTest {
protected:
    // A water object of 32 m a side with the default sea, reset as the scene load does.
    T_ANIM_WATER *AddSea()
    {
        const fvector corners[4] = {{-16, -16, 0}, {16, -16, 0}, {16, 16, 0}, {-16, 16, 0}};
        // Four entries for each face: three corner indices, then a 0.
        const uint16_t faces[] = {0, 1, 2, 0, 0, 2, 3, 0};
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        t_object *sea = CreateChildObject(&scene->root, "Sea", &init);
        T_OBJECT_MESH mesh = {};
        mesh.vertexcount = 4;
        mesh.positions = corners;
        mesh.facecount = 2;
        mesh.faces = faces;
        // EXPECT is used in this helper because a fatal ASSERT needs a function that returns void;
        // the caller checks the returned pointer instead.
        EXPECT_TRUE(BuildObjectVertexTables(scene, sea, &mesh));
        T_WATER_CONFIG config = {16, {4.0f, 4.0f}, 2.0f, 1.0f, 7.0e-7f, 0.0f, {15.0f, 0.0f}, 5, 5, 4660};
        EXPECT_NE(NewAnimWater(scene, "Sea", sea, &config), nullptr);
        ResetObjectAnim(sea);
        return GetSceneSunObject(scene);
    }
};

TEST_F(DrawnSeaTest, TheStepReadsItsOwnHeightsWhateverTheDisplayRate)
{
    struct Run {
        float fps;
        std::vector<uint8_t> state;
    };
    Run runs[] = {{30.0f, {}}, {144.0f, {}}, {0.0f, {}}};
    for (Run &run : runs) {
        SCOPED_TRACE(run.fps);
        NewWorld();
        // Each run puts a new sea into the same scene, so the animation list is emptied first and
        // earlier seas do not take part.
        scene->animations = nullptr;
        T_ANIM_WATER *water = AddSea();
        ASSERT_NE(water, nullptr);
        ASSERT_NE(water->grid, nullptr);
        cObject *cube = AddCube(50.0f, {2.0f, 3.0f, 0.1f});
        world->ResetObjects();
        double shown = 0.0;
        for (int tick = 1; tick <= 250; tick++) {
            world->Step();
            const double now = tick * 0.016;
            // Draws every frame that has come due by the end of the tick: two or three at 144
            // frames per second, and none on many ticks at 30. A rate of 0 stops at the first
            // condition and draws nothing.
            while (run.fps > 0.0f && shown + 1.0 / run.fps <= now) {
                shown += 1.0 / run.fps;
                // Animation time counts 30 frames to the second at every display rate, so 0.5 s is
                // frame 15 in each run.
                float frame = float(shown * 30.0);
                UpdateAnimWater(&water->object->resource.resource, &frame);
            }
        }
        run.state = WorldState(world);
        // A cube that never moved would make the three states equal without proving anything.
        EXPECT_GT(std::fabs(cube->body->position.z - 0.1f), 0.001f);
    }
    EXPECT_EQ(runs[0].state, runs[1].state) << "30 and 144 frames per second";
    EXPECT_EQ(runs[0].state, runs[2].state) << "and no display at all";
}

}  // namespace
