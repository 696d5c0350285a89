// The dynamics system and its worlds: start-up values, the owning lists, the broad phase,
// the flags of objects, pausing, and saving and restoring states.
#include <cmath>
#include <string>
#include "object/tests/object_fixture.h"
#include "vision/scene.h"

using namespace objecttest;

namespace {

class WorldTest : public DynamicsTest {};

// Destruction record shared by the tests of this file: ~cNamed appends to it, so a test that
// compares it must clear it first.
std::vector<std::string> gDeleted;

// An object that reports its own end. The body of this destructor runs before that of cObject, so
// name.text can still be copied into gDeleted.
class cNamed : public cObject {
public:
    explicit cNamed(const char *n) : cObject(n, nullptr, nullptr, nullptr, nullptr) {}
    ~cNamed() override { gDeleted.emplace_back(name.text); }
};

}  // namespace

// ---- the dynamics system ----------------------------------------------------------------------

TEST_F(WorldTest, StartUpGivesTheDesignedSubStepPoolsAndMedia)
{
    EXPECT_EQ(_Dynamics->substeps, 4u);
    EXPECT_EQ(_Dynamics->substeptime, 0.004f);
    EXPECT_FLOAT_EQ(_Dynamics->invsubsteptime, 250.0f);
    EXPECT_EQ(_Dynamics->contactcapacity, 1000u);
    EXPECT_EQ(_Dynamics->paircapacity, 2500u);
    EXPECT_STREQ(_Dynamics->semaphore.node.name, "Dynamics");
    EXPECT_EQ(_SceneHooks.freedynamics, FreeDynWorld) << "the scene frees its world through the hook";

    struct Case {
        const cFluid *fluid;
        float rho, mu, soundspeed, heatexchange;
    };
    const Case cases[] = {{&_Dynamics->air, 1.2f, 1.85e-5f, 340.6f, 0.02534f},
                          {&_Dynamics->water, 1000.0f, 0.00105f, 1000.6f, 0.2534f}};
    // Given constants are compared exactly, while values computed from them get the few-ulp
    // tolerance of EXPECT_FLOAT_EQ. For water, rhobymu is 1000 / 0.00105, about 952,381. The test
    // of negroot can be exact again because changing the sign of a float loses nothing.
    for (const Case &c : cases) {
        EXPECT_EQ(c.fluid->temperature, 293.0f);
        EXPECT_EQ(c.fluid->pressure, 101325.0f);
        EXPECT_EQ(c.fluid->coefficient, 1.0f);
        EXPECT_EQ(c.fluid->rho, c.rho);
        EXPECT_EQ(c.fluid->mu, c.mu);
        EXPECT_EQ(c.fluid->soundspeed, c.soundspeed);
        EXPECT_EQ(c.fluid->heatexchange, c.heatexchange);
        EXPECT_FLOAT_EQ(c.fluid->invmu, 1.0f / c.mu);
        EXPECT_FLOAT_EQ(c.fluid->rhobymu, c.rho / c.mu);
        EXPECT_FLOAT_EQ(c.fluid->stokes, -0.75f * 3.14159265f * c.mu);
        EXPECT_FLOAT_EQ(c.fluid->posroot, std::sqrt(c.mu / 3.14159265f));
        EXPECT_EQ(c.fluid->negroot, -c.fluid->posroot);
    }
}

TEST_F(WorldTest, WorldRegistersTheSixStopwatchesAndLinksIntoItsScene)
{
    static t_scene scene{};
    {
        // The inner block ends the world while the scene still lives, so the link can be read
        // after the world's destructor has run.
        cDynWorld world(&scene);
        EXPECT_EQ(scene.dynamics, &world);
        for (const char *name : {"Control", "Collision", "Prepare Collision", "Contacts", "Forces", "Display"}) {
            EXPECT_NE(FindNode(_ExecBase.usertime.head, name), nullptr) << name;
        }
    }
    EXPECT_EQ(scene.dynamics, nullptr) << "a world deleted on its own leaves no dangling link";
}

// ---- owning lists -------------------------------------------------------------------------------

TEST_F(WorldTest, ListsDeleteOwnedEntriesFromEitherEnd)
{
    struct Case {
        bool fromtail;
        std::vector<std::string> order;
    };
    for (const Case &c : {Case{false, {"a", "b", "c"}}, Case{true, {"c", "b", "a"}}}) {
        gDeleted.clear();
        // The list hands its callback an untyped pointer. Deleting through cObject still reaches
        // ~cNamed, because the base destructor is virtual.
        cPtrList list([](void *e) { delete static_cast<cObject *>(e); });
        for (const char *n : {"a", "b", "c"}) {
            cNamed *o = new cNamed(n);
            list.Add(o, o->name.text, true);
        }
        // A stack object, added as not owned: running the callback on it would delete memory that
        // never came from new. Clearing must drop its node only, so "kept" is absent from both
        // expected orders.
        cNamed keep("kept");
        list.Add(&keep, keep.name.text, false);
        c.fromtail ? list.ClearFromTail() : list.Clear();
        EXPECT_EQ(gDeleted, c.order);
        EXPECT_EQ(list.First(), nullptr);
        gDeleted.clear();
    }
    // Each keep dies at the end of its pass, after the clear inside the loop, and appends "kept"
    // once more. This last clear removes the entry left by the second pass.
    gDeleted.clear();
}

TEST_F(WorldTest, NodesKeepTheStateSizeAndADeletedObjectLeavesItsList)
{
    cDynWorld world(nullptr);
    cObject *a = AddBall(&world, "A", 1.0f, {0, 0, 0});
    auto *plain = new cObject("Plain", nullptr, nullptr, nullptr, nullptr);
    T_PTR_NODE *node = world.AddObject(plain);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(plain->node, node);
    EXPECT_STREQ(node->node.name, "Plain");
    EXPECT_EQ(node->node.type, 0);
    EXPECT_EQ(node->flags, PTRNODE_OWNED);
    EXPECT_EQ(world.statesize, BODY_STATE_SIZE) << "only a body has a state";
    EXPECT_EQ(a->body->rest.steps, 10u);

    // Removing a node unlinks it without freeing it, so a->node can be added again. The list goes
    // from A, Plain to Plain alone and then to Plain, A, while statesize drops to 0 and returns to
    // one body's size.
    EXPECT_EQ(world.RemoveObjectNode(a->node), BODY_STATE_SIZE);
    EXPECT_EQ(world.statesize, 0u);
    EXPECT_EQ(world.AddObjectNode(a->node), BODY_STATE_SIZE);
    EXPECT_EQ(world.statesize, BODY_STATE_SIZE);
    EXPECT_EQ(cPtrList::Next(world.objects.First())->object, a) << "re-appended at the tail";

    delete plain;   // unlinks and frees its own node
    EXPECT_EQ(world.objects.First()->object, a);
    EXPECT_EQ(cPtrList::Next(world.objects.First()), nullptr);

    world.RemoveObjectNode(a->node);
    delete a;       // a node taken out of the list is freed without a second unlink
    EXPECT_EQ(world.objects.First(), nullptr);
}

// ---- the broad phase and the object flags --------------------------------------------------------

TEST_F(WorldTest, SpheresPairOnlyWhenTheyOverlap)
{
    struct Case {
        float distance;
        uint32_t pairs;
        const char *why;
    };
    // Both balls have radius 1, so the limit is a centre distance of 2. All three distances are
    // exact in binary, which lets the touching case test the strict comparison without rounding.
    const Case cases[] = {
        {2.0f, 0, "exactly touching: not a pair"},
        {1.75f, 1, "overlapping"},
        {3.0f, 0, "apart"},
    };
    for (const Case &c : cases) {
        cDynWorld world(nullptr);
        // Without gravity the spacing set below is the one the broad phase gets to see.
        world.gravity = {};
        AddBall(&world, "A", 1.0f, {0, 0, 0}, 1.0f);
        AddBall(&world, "B", 1.0f, {c.distance, 0, 0}, 1.0f);
        world.Step();
        EXPECT_EQ(_Dynamics->pairsused, c.pairs) << c.why;
    }
}

TEST_F(WorldTest, SeventyTwoOverlappingObjectsFillThePairTableWithoutError)
{
    cDynWorld world(nullptr);
    // The outermost centres are 71 x 0.01 = 0.71 apart, well under the 2.0 at which two balls of
    // radius 1 stop overlapping, so every ball pairs with every other. 72 is the smallest crowd
    // that overflows the table: 71 balls make 2,485 pairs and would still fit in 2,500.
    for (int i = 0; i < 72; i++) {
        AddBall(&world, "Crowd", 1.0f, {float(i) * 0.01f, 0, 0}, 1.0f);
    }
    // Drops whatever the set-up logged, so that the final check speaks for the step alone.
    exectest::gLog.clear();
    world.Step();
    EXPECT_EQ(_Dynamics->pairsused, 2500u) << "72 x 71 / 2 = 2,556 pairs, the rest dropped";
    EXPECT_TRUE(exectest::gLog.empty());
}

TEST_F(WorldTest, NoCollisionStillFallsAndNoDynamicsCollidesButNeverMoves)
{
    cDynWorld world(nullptr);
    cObject *ghost = AddBall(&world, "Ghost", 1.0f, {0, 0, 10});
    // With radius 20 the rock encloses the centres of both other bodies, at z 10 and z 5. By
    // distance alone it would pair with both, so the single pair expected below is the work of the
    // flags.
    cObject *rock = AddBall(&world, "Rock", 1.0f, {0, 0, 0}, 20.0f);
    cObject *ball = AddBall(&world, "Ball", 1.0f, {0, 0, 5});
    ghost->flags = OBJECT_NO_COLLISION;
    rock->flags = OBJECT_NO_DYNAMICS;
    // Taken before the first step, as the reference for showing that ten steps of gravity and
    // contact leave the rock's state unchanged.
    const std::vector<uint8_t> rockstart = StateOf(rock);
    for (int i = 0; i < 10; i++) {
        world.Step();
        EXPECT_EQ(_Dynamics->pairsused, 1u);
        EXPECT_EQ(_Dynamics->pairs[0].a, rock) << "the obstacle pairs with the ball, the ghost with none";
        EXPECT_EQ(_Dynamics->pairs[0].b, ball);
    }
    EXPECT_LT(ghost->body->position.z, 10.0f);
    EXPECT_LT(ball->body->position.z, 5.0f);
    EXPECT_EQ(rock->body->position.z, 0.0f);
    EXPECT_FALSE(rock->body->flags & BODY_AWAKE) << "put to rest in every sub-step";
    std::vector<uint8_t> rocknow = StateOf(rock);
    rocknow[0] = rockstart[0];   // only the awake bit of the flags differs
    EXPECT_EQ(rocknow, rockstart);
}

// ---- pausing, display, debug vectors --------------------------------------------------------------

TEST_F(WorldTest, PausedStepChangesNothingWhileTheDisplayStillCopies)
{
    cDynWorld world(nullptr);
    static t_object display{};
    cObject *ball = AddBall(&world, "Ball", 1.0f, {1, 2, 3});
    ball->SetDisplayObject(&display);
    // One running step first, so that the paused step is compared with a world already in motion.
    world.Step();
    _Dynamics->flags = DYNAMICS_RUN | DYNAMICS_PAUSE;
    const std::vector<uint8_t> before = WorldState(&world);
    world.Step();
    EXPECT_EQ(WorldState(&world), before);
    // Clearing the target proves that the match below comes from this UpdateDisplay call and not
    // from an earlier copy.
    display.local = {};
    world.UpdateDisplay();
    EXPECT_EQ(std::memcmp(&display.local, &ball->body->matrix, sizeof(FMATRIX)), 0);
    EXPECT_EQ(_GameDynamicsBase.snapshots, 1u) << "the cameras are snapshot at the end of the display phase";

    // With the run flag gone as well, the display must stop too. The cleared matrix shows it: a
    // copied placement would bring back a non-zero m[15].
    _Dynamics->flags = 0;
    display.local = {};
    world.UpdateDisplay();
    world.Step();
    EXPECT_EQ(display.local.m[15], 0.0f) << "not running: neither step nor display";
    EXPECT_EQ(WorldState(&world), before);
}

TEST_F(WorldTest, DebugVectorsStopAtTwoThousandPointsAndRecordForcesOnlyWhenAsked)
{
    cObject object("Debug", nullptr, nullptr, nullptr, nullptr);
    const fvector a = {0, 0, 0}, b = {1, 0, 0};
    // Each call stores two points, so 999 calls hold 1,998. The next call fills the table to
    // exactly 2,000, and the one after is refused whole, leaving the count as it was.
    for (int i = 0; i < 999; i++) {
        ASSERT_TRUE(object.AddDebugVector(&a, &b));
    }
    EXPECT_EQ(object.debugcount, 1998u);
    EXPECT_TRUE(object.AddDebugVector(&a, &b)) << "1998 held: the pair fits";
    EXPECT_FALSE(object.AddDebugVector(&a, &b)) << "2000 held: nothing stored";
    EXPECT_EQ(object.debugcount, 2000u);

    cDynWorld world(nullptr);
    cObject *ball = AddBall(&world, "Ball", 2.0f, {0, 0, 0});
    world.Step();
    EXPECT_EQ(ball->debugcount, 0u);
    _Dynamics->debug = DYNDEBUG_FORCES;
    world.Step();
    ASSERT_EQ(ball->debugcount, 2u) << "gravity of the last sub-step only";
    // The force is 2 x -9.81 = -19.62, drawn at a scale of 0.00025, which gives -0.004905. The
    // second point of the pair carries the vector.
    EXPECT_FLOAT_EQ(ball->debugpoints[1].z, 2.0f * -9.81f * 0.00025f);
    static t_object display{};
    ball->SetDisplayObject(&display);
    // Turns on the drawing flags together, so that DrawDebug goes through its branches, the one
    // for the display object included, between the two readings of the stack depth.
    _Dynamics->debug = DYNDEBUG_FORCES | DYNDEBUG_GEOMETRY | DYNDEBUG_BOUNDS | DYNDEBUG_DISPLAY;
    const uint32_t depth = GetFMatrixStackDepth();
    ball->DrawDebug();
    EXPECT_EQ(GetFMatrixStackDepth(), depth) << "the identity pushed for the display object is popped";
}

// ---- save and restore ---------------------------------------------------------------------------------

TEST_F(WorldTest, RestoreReturnsEveryBodyToTheSavedBytes)
{
    cDynWorld world(nullptr);
    cObject *a = AddBall(&world, "A", 1.0f, {0, 0, 0});
    cObject *b = AddBall(&world, "B", 5.0f, {4, 0, 1});
    // A spin about all three axes makes B's orientation change along with its position, so the
    // restore has more than a fall to undo.
    b->body->localangularvelocity = {0.5f, 1.0f, -2.0f};
    world.Step();
    world.SaveObjectStates();
    const std::vector<uint8_t> sa = StateOf(a), sb = StateOf(b);
    // Read after the save, so the difference of one expected below covers the 37 steps and the
    // restore together: the steps add no snapshot, the restore adds one.
    const uint32_t snapshots = _GameDynamicsBase.snapshots;
    for (int i = 0; i < 37; i++) {
        world.Step();
    }
    // Guards the test itself: had the steps left B unchanged, the comparisons after the restore
    // would prove nothing.
    ASSERT_NE(StateOf(b), sb);
    world.RestoreObjectStates();
    EXPECT_EQ(StateOf(a), sa);
    EXPECT_EQ(StateOf(b), sb);
    EXPECT_EQ(_GameDynamicsBase.snapshots, snapshots + 1);
    // Moves the bodies away again, so that the second restore has to bring the bytes back from the
    // same save.
    world.Step();
    world.RestoreObjectStates();
    EXPECT_EQ(StateOf(b), sb) << "the buffer is kept for later restores";
}
