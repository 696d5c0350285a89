// The simulation repeats bit for bit: from one saved state two worlds stay byte-identical
// whatever the display, the presentation stream and the clock do between their steps.
#include "geodex/numbers.h"
#include "platform/clock.h"
#include "object/tests/object_fixture.h"

using namespace objecttest;

namespace {

class DeterminismTest : public DynamicsTest {
protected:
    void TearDown() override
    {
        platform::SetManualClock(false);
        DynamicsTest::TearDown();
    }
};

// A jet-assisted ball: misfires drawn from the world's stream, thrust scaled by the
// difficulty the world took in at reset, a spin that tumbles it.
class cJetBall : public cObject {
public:
    cDynWorld *world;
    cJetBall(cDynWorld *w, const char *n, float mass, const fvector &at)
        : cObject(n, new cBody, new cGeom, nullptr, nullptr), world(w)
    {
        body->SetMass(mass);
        float d[3] = {mass * 0.4f, mass * 0.7f, mass * 1.1f};
        body->SetInertia(d);
        const FMATRIX m = At(at.x, at.y, at.z);
        body->SetMatrix(&m);
        geometry->SetRadius(1.0f);
    }
    void Control() override
    {
        const bool misfire = world->Random() < 4000;
        const fvector nozzle = {0.3f, -0.2f, 0.1f};
        const fvector thrust = {world->RandomRange(-20.0f, 20.0f), 5.0f,
                                misfire ? 0.0f : 12.0f * body->mass * world->settings.difficultyscale};
        body->AddForce(&nozzle, &thrust);
    }
};

void Populate(cDynWorld *world)
{
    for (int i = 0; i < 4; i++) {
        world->AddObject(new cJetBall(world, "Jet", 1.0f + float(i), {float(i) * 1.5f, 0, 2.0f}));
    }
}

enum class Clock { Still, Runs, Jumps };

// World a displays after every tick, world b after every seventh; the presentation stream
// is drawn from between the steps and the clock does as the case says.
void ExpectTwinWorlds(Clock clock)
{
    _GameDynamicsBase.difficultyscale = 0.9f;
    _GameDynamicsBase.flags = 0x80000;
    platform::SetManualClock(true, 0);
    InitHighResClock();
    cDynWorld a(nullptr), b(nullptr);
    Populate(&a);
    Populate(&b);
    a.seed = 12345;
    a.ResetObjects();
    for (int i = 0; i < 30; i++) {
        a.Step();
    }
    const std::vector<uint8_t> snapshot = WorldState(&a);
    _GameDynamicsBase.difficultyscale = 2.0f;   // a later change of the game reaches neither world
    ASSERT_TRUE(b.LoadWorldState(snapshot.data(), uint32_t(snapshot.size())));
    ASSERT_EQ(WorldState(&b), snapshot);
    SeedRandom(99);
    for (int tick = 1; tick <= 10000; tick++) {
        a.Step();
        a.UpdateDisplay();
        GetRandom();   // particles and sound jitter draw between the steps
        b.Step();
        if (tick % 7 == 0) {
            b.UpdateDisplay();
        }
        if (clock == Clock::Runs) {
            platform::AdvanceManualClock(16666666);
        } else if (clock == Clock::Jumps) {
            platform::AdvanceManualClock(int64_t(GetRandom()) * 97531);
        }
    }
    EXPECT_EQ(WorldState(&a), WorldState(&b));
    EXPECT_NE(WorldState(&a), snapshot) << "the jets did move the balls";
    EXPECT_EQ(a.settings.difficultyscale, 0.9f);
    EXPECT_EQ(b.settings.gameflags, 0x80000u) << "the settings travel with the state";
    CloseHighResClock();
}

}  // namespace

TEST_F(DeterminismTest, TwinWorldsStayByteIdenticalWhileTheClockStandsStill)
{
    ExpectTwinWorlds(Clock::Still);
}

TEST_F(DeterminismTest, TwinWorldsStayByteIdenticalWhileTheClockRuns)
{
    ExpectTwinWorlds(Clock::Runs);
}

TEST_F(DeterminismTest, TwinWorldsStayByteIdenticalWhileTheClockJumps)
{
    ExpectTwinWorlds(Clock::Jumps);
}

TEST_F(DeterminismTest, ResetSeedsTheStreamAndRestoreBringsItBack)
{
    cDynWorld world(nullptr);
    world.ResetObjects();
    EXPECT_EQ(world.Random(), 41) << "seed 1: the designed sequence";
    EXPECT_EQ(world.Random(), 18467);
    world.SaveObjectStates();
    const int32_t next[2] = {world.Random(), world.Random()};
    EXPECT_EQ(next[0], 6334);
    world.RestoreObjectStates();
    EXPECT_EQ(world.Random(), next[0]);
    EXPECT_EQ(world.Random(), next[1]);
    world.ResetObjects();
    EXPECT_EQ(world.Random(), 41);
}

TEST_F(DeterminismTest, AStateOfAnotherSizeIsRefusedAndChangesNothing)
{
    cDynWorld a(nullptr), b(nullptr);
    Populate(&a);
    Populate(&b);
    a.seed = 7;
    a.ResetObjects();
    a.Step();
    std::vector<uint8_t> state = WorldState(&a);
    const uint32_t size = uint32_t(state.size());
    state.push_back(0);   // room for the longer claim
    const std::vector<uint8_t> before = WorldState(&b);
    for (const uint32_t claimed : {size - 1, size + 1, 0u}) {
        EXPECT_FALSE(b.LoadWorldState(state.data(), claimed)) << claimed;
        EXPECT_EQ(WorldState(&b), before) << claimed;
    }
    EXPECT_EQ(CountLogLines("LoadWorldState: Refused"), 3u);
}
