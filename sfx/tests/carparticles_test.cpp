// The wheel and collision emitters: speed, slip, impulse, the burst limit and the
// owner's system array.
#include "sfx/tests/sfx_fixture.h"

using sfxtest::SfxTest;

namespace {

// The owner has two slots and a limit of 10 bursts: slot 0 stays null and slot 1 holds "Dust". The
// surface properties are shared by all tests, so they are reset before and after each one to keep
// edited cells from leaking.
class CarParticles : public SfxTest {
protected:
    t_Particule_base *systems[2] = {};
    T_PARTICLE_OWNER owner{};

    void SetUp() override
    {
        SfxTest::SetUp();
        ResetSurfaceProps();
        systems[1] = Definition("Dust", 5, 1.0f);
        owner = {systems, 2, 10};
    }
    void TearDown() override
    {
        ResetSurfaceProps();
        SfxTest::TearDown();
    }
    static void Cell(uint32_t row, uint32_t column, uint32_t system, uint32_t flags)
    {
        T_SURFACE_PROPS *cell = GetSurfacePairPropsForEdit(row, column);
        cell->particles = system;
        cell->particleflags = flags;
    }
    // A car moving at `kmh` along y with the given first slip value.
    static T_CAR_SLIP Car(float kmh, float slip)
    {
        // Speeds are given in km/h and stored in m/s: 36 km/h becomes 10.
        return {{slip, 0.0f, 1.0f}, 1, {0.0f, kmh / 3.6f, 0.0f}};
    }
};

TEST_F(CarParticles, AWheelEmitsBySpeedOrSlip)
{
    Cell(1, 4, 1, SURFACE_EMIT_FAST);
    const T_WHEEL_CONTACT contact = {CONTACT_TRIANGLE, 4, {0, 0, 0}};
    struct Case { float kmh; float slip; bool emits; const char *why; };
    const Case cases[] = {
        {25.0f, 0.0f, true, "flag 1 above 20 km/h: no slip needed"},
        {15.0f, 0.4f, false, "slow, and slip 0.4 is not above 0.5"},
        {15.0f, 0.6f, true, "slow but slipping"},
    };
    for (const Case &c : cases) {
        const T_CAR_SLIP car = Car(c.kmh, c.slip);
        // No step runs between the cases, so earlier bursts stay alive and only the difference
        // shows what this case emitted.
        const uint32_t before = systems[1]->livebursts;
        const T_SURFACE_PROPS *cell = EmitCarParticules(&owner, &car, &contact);
        EXPECT_EQ(cell != nullptr, c.emits) << c.why;
        EXPECT_EQ(systems[1]->livebursts - before, c.emits ? 1u : 0u) << c.why;
    }
    // Speed 100 and slip 2 would each be enough to emit, so the kind of contact alone decides the
    // result.
    const T_WHEEL_CONTACT body = {2, 4, {0, 0, 0}};
    const T_CAR_SLIP fast = Car(100.0f, 2.0f);
    EXPECT_EQ(EmitCarParticules(&owner, &fast, &body), nullptr) << "only a collision triangle";
}

TEST_F(CarParticles, AThrowingSurfaceGivesTheBurstTheCarsVelocity)
{
    // The fast flag is not set here, so it is the slip of 2, above the 0.5 threshold, that lets
    // the burst out.
    Cell(1, 4, 1, SURFACE_THROW);
    const T_WHEEL_CONTACT contact = {CONTACT_TRIANGLE, 4, {0, 0, 0}};
    const T_CAR_SLIP car = {{2.0f, 0.0f, 1.0f}, 1, {0.0f, 10.0f, 0.0f}};
    // This has to stop the test on failure: in an empty list tailpred is no burst, and the cast
    // below would read something else.
    ASSERT_NE(EmitCarParticules(&owner, &car, &contact), nullptr);
    auto *burst = reinterpret_cast<t_Element *>(systems[1]->bursts.tailpred);
    const t_Particule &p = Particles(burst)[0];
    // velocity x slip 2, 1.5 up; the life shrinks by 1/|v| of the faster emission
    EXPECT_NEAR(p.vy, 20.0f, 1e-4f);
    EXPECT_NEAR(p.vz, 1.5f, 1e-4f);
}

TEST_F(CarParticles, AnImpulseOfFiveEmitsOneBurst)
{
    Cell(2, 6, 1, 0);
    T_HIT_CONTACT contact = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, 6};
    struct Case { float impulse; uint32_t bursts; const char *why; };
    const Case cases[] = {
        {4.9f, 0, "below 5 nothing"},
        {5.0f, 1, "5 emits one burst"},
    };
    for (const Case &c : cases) {
        // The impulse lies along one axis, so its length is exactly the case's number, and 4.9 and
        // 5.0 bracket the threshold.
        const fvector impulse = {c.impulse, 0, 0};
        const uint32_t before = systems[1]->livebursts;
        EmitContactParticules(&owner, &contact, &impulse);
        EXPECT_EQ(systems[1]->livebursts - before, c.bursts) << c.why;
    }
}

TEST_F(CarParticles, ALimitOfZeroOrAnEmptySlotEmitsNothing)
{
    Cell(1, 4, 1, SURFACE_EMIT_FAST);
    Cell(2, 6, 1, 0);
    const T_WHEEL_CONTACT wheel = {CONTACT_TRIANGLE, 4, {0, 0, 0}};
    const T_CAR_SLIP car = Car(100.0f, 3.0f);
    const T_HIT_CONTACT hit = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, 6};
    const fvector impulse = {100, 0, 0};
    // NewParticuleElement takes a limit of 0 as no limit at all, so the emitters themselves must
    // treat an owner's 0 as a ban.
    owner.limit = 0;
    EXPECT_EQ(EmitCarParticules(&owner, &car, &wheel), nullptr);
    EXPECT_EQ(EmitContactParticules(&owner, &hit, &impulse), nullptr);
    // The limit is restored so that the two cases below can fail only through their slot: 0 is a
    // null entry, and 7 lies beyond the two the array holds.
    owner.limit = 10;
    Cell(1, 4, 0, SURFACE_EMIT_FAST);
    EXPECT_EQ(EmitCarParticules(&owner, &car, &wheel), nullptr) << "slot 0 holds no system";
    Cell(1, 4, 7, SURFACE_EMIT_FAST);
    EXPECT_EQ(EmitCarParticules(&owner, &car, &wheel), nullptr) << "an index past the owner's array";
    // The final count also catches a call that returned null but still emitted.
    EXPECT_EQ(systems[1]->livebursts, 0u);
}

}  // namespace
