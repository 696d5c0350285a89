// Rigid bodies: the integrator against closed forms, the limits, the state and the
// "BODY" command.
#include <cmath>
#include <filesystem>
#include "exec/resources.h"
#include "exec/script.h"
#include "object/tests/object_fixture.h"

using namespace objecttest;

namespace {

// Exercises cBody from its integrator up to its script line. One test lets a whole cDynWorld drop
// a ball; the others drive single bodies by hand through ClearAccumulators, AddForce and
// Integrate, or through FreeSteps when no force is wanted, so a change can only come from the
// integrator or its limits. SetMass also fills in the inertia of a unit box, so a test that wants
// its own inertia calls SetInertia afterwards. The rest covers values derived from mass and
// matrix, the copying of a moving body's state, and a script line that is read, rewritten and read
// again.
class BodyTest : public DynamicsTest {};

// Rotational energy in body axes. Only the diagonal entries 0, 4 and 8 enter, so the result holds
// for a diagonal inertia. With moments (1, 2, 3) and w = (0.4, 0.2, 2.0) it is (0.16 + 0.08 + 12)
// / 2 = 6.12.
float Energy(const cBody &b)
{
    const fvector &w = b.localangularvelocity;
    return 0.5f * (b.inertia[0] * w.x * w.x + b.inertia[4] * w.y * w.y + b.inertia[8] * w.z * w.z);
}

// Integrates one sub-step with no force, as the world's Forces phase does without gravity.
void FreeSteps(cBody *b, int n)
{
    for (int i = 0; i < n; i++) {
        // Clearing comes first, so no force left over from earlier calls can enter the sub-step.
        b->ClearAccumulators();
        b->Integrate();
    }
}

}  // namespace

// ---- the integrator ---------------------------------------------------------------------------

TEST_F(BodyTest, FreeFallFollowsTheTrapezoidRecurrence)
{
    cDynWorld world(nullptr);
    cObject *ball = AddBall(&world, "Ball", 3.0f, {0, 0, 0});
    // The float is widened instead of writing 0.004 as a double, which keeps the closed form on
    // the single-precision value of the sub-step.
    const double g = -9.81, dt = double(0.004f);
    for (int step = 1; step <= 625; step++) {   // 2,500 sub-steps
        world.Step();
        const double n = 4.0 * step;
        // Each sub-step adds the mean of the old and new acceleration. The old one is zero at the
        // start, so the first sub-step gains only g dt / 2 and the sum is n - 0.5, not n. Position
        // averages the velocities in the same way. After one Step n = 4, giving v = -9.81 * 0.004
        // * 3.5 = -0.137 and z = -9.81 * 0.000016 * 6.25 = -0.00098.
        const double v = g * dt * (n - 0.5);
        const double z = g * dt * dt * (n * n - n + 0.5) / 2.0;
        ASSERT_NEAR(ball->body->velocity.z, v, std::fabs(v) * 1e-4) << "sub-step " << n;
        ASSERT_NEAR(ball->body->position.z, z, std::fabs(z) * 1e-4) << "sub-step " << n;
    }
    EXPECT_EQ(ball->body->position.x, 0.0f);
    EXPECT_EQ(ball->body->velocity.y, 0.0f);
}

// Spin about one principal axis makes w parallel to its angular momentum, so the gyroscopic term w
// x Iw vanishes. That is why the spin is compared for exact equality even after 1000 sub-steps,
// while the axes, which do turn, get a tolerance.
TEST_F(BodyTest, TorqueFreeSpinAboutAPrincipalAxisStaysConstant)
{
    cBody b;
    b.SetMass(2.0f);
    float d[3] = {1.0f, 2.0f, 3.0f};
    b.SetInertia(d);
    for (const fvector w : {fvector{0, 0, 5}, fvector{4, 0, 0}, fvector{0, -3, 0}}) {
        b.localangularvelocity = w;
        // The same body serves all three spins, so the acceleration is cleared with each new one.
        // The orientation may carry over because the spin is given in body axes.
        b.angularacceleration = {};
        FreeSteps(&b, 1000);
        EXPECT_EQ(b.localangularvelocity.x, w.x);
        EXPECT_EQ(b.localangularvelocity.y, w.y);
        EXPECT_EQ(b.localangularvelocity.z, w.z);
        EXPECT_NEAR(FVectorNorm(&b.xaxis), 1.0f, 1e-6f) << "the axes stay unit";
        EXPECT_NEAR((b.xaxis.x * b.yaxis.x + b.xaxis.y * b.yaxis.y + b.xaxis.z * b.yaxis.z), 0.0f, 1e-5f) << "and orthogonal";
    }
}

// Three different moments let w x Iw pass spin from axis to axis, so the components change with no
// torque acting. The true energy would stay at 6.12, which makes the 1 % band about 0.061 wide on
// either side.
TEST_F(BodyTest, AsymmetricTopKeepsItsEnergyWithinABoundOverFiveSeconds)
{
    cBody b;
    b.SetMass(1.0f);
    float d[3] = {1.0f, 2.0f, 3.0f};
    b.SetInertia(d);
    b.localangularvelocity = {0.4f, 0.2f, 2.0f};   // near the major axis: a stable tumble
    const float e0 = Energy(b);
    // 1250 sub-steps of 0.004 s make the 5 s.
    FreeSteps(&b, 1250);
    // the explicit update gains about 0.43 % over these 5 s; 1 % bounds it
    EXPECT_NEAR(Energy(b), e0, e0 * 0.01f);
    EXPECT_GE(Energy(b), e0) << "it gains, never loses";
    EXPECT_NE(b.localangularvelocity.x, 0.4f) << "the top did tumble";
}

// The limits are 1000 for each linear and 10000 for each angular component. Velocity z must stay
// exactly 10: scaling the whole vector down to a maximum length would shrink it too.
TEST_F(BodyTest, SpeedLimitsClampEachComponent)
{
    cBody b;
    b.SetMass(1.0f);
    b.velocity = {2000.0f, -2000.0f, 10.0f};
    b.localangularvelocity = {0, 0, 20000.0f};
    FreeSteps(&b, 1);
    EXPECT_EQ(b.velocity.x, 1000.0f);
    EXPECT_EQ(b.velocity.y, -1000.0f);
    EXPECT_EQ(b.velocity.z, 10.0f);
    EXPECT_EQ(b.localangularvelocity.z, 10000.0f);
}

TEST_F(BodyTest, TiltLimitStopsRollingFurtherOverTheSide)
{
    struct Case {
        fvector w;
        bool limited;
        fvector expected;
        const char *why;
    };
    const Case cases[] = {
        {{0, -1, 0}, true, {0, 0, 0}, "x axis up: no further turn about y with w.y < 0"},
        {{0, 1, 0}, true, {0, 1, 0}, "turning back is allowed"},
        {{0, -1, 0}, false, {0, -1, 0}, "without the flag the turn goes on"},
    };
    for (const Case &c : cases) {
        cBody b;
        b.SetMass(1.0f);
        FMATRIX side;   // lying on its side: x axis vertical
        FMatMakeIdentity(&side);
        FMatMakeYRot(&side, -1.5707964f);
        b.SetMatrix(&side);
        // Guards the sign of the rotation: with the x axis pointing down, the cases below would
        // describe the opposite turn.
        ASSERT_GT(b.xaxis.z, 0.95f);
        // This replaces the whole flag word, so BODY_AWAKE has to be given again; a resting body
        // is not moved by Integrate.
        b.flags = BODY_AWAKE | BODY_MAY_WAKE | (c.limited ? BODY_TILT_LIMIT : 0);
        b.localangularvelocity = c.w;
        FreeSteps(&b, 1);
        EXPECT_EQ(b.localangularvelocity.y, c.expected.y) << c.why;
    }
}

TEST_F(BodyTest, RestingBodiesWakeOnlyWhenAllowed)
{
    cBody b;
    b.SetMass(1.0f);
    const fvector origin = {}, push = {0, 0, 5.0f};
    b.flags = 0;
    // The push acts at the body's origin, so it makes no torque. It is added just once and still
    // counts in the second Integrate below, because nothing clears the accumulators in between.
    b.AddForce(&origin, &push);
    b.Integrate();
    EXPECT_EQ(b.flags, 0u) << "flag bit 1 clear: never wakes by itself";
    EXPECT_EQ(b.position.z, 0.0f);
    b.flags = BODY_MAY_WAKE;
    b.Integrate();
    EXPECT_EQ(b.flags, BODY_MAY_WAKE | BODY_AWAKE) << "a force of 25 N² beyond 0.1 wakes it";
    EXPECT_EQ(b.resttimer, 0.1f);
    EXPECT_EQ(b.restcounter, 10);
    EXPECT_EQ(b.position.z, 0.0f) << "waking does not move it in the same sub-step";
}

// ---- mass, matrices, points -------------------------------------------------------------------------

TEST_F(BodyTest, SetMassRefusesZeroAndNegativeMasses)
{
    // NAN is in the list because every ordered comparison with it is false, so a plain m <= 0
    // check would let it through. A refused mass must leave the earlier 4.0 and its inverse 0.25
    // in place.
    for (const float m : {0.0f, -1.0f, NAN}) {
        cBody b;
        b.SetMass(4.0f);
        // Emptied for each mass, so that the count below stands for one refusal.
        exectest::gLog.clear();
        EXPECT_FALSE(b.SetMass(m));
        EXPECT_EQ(b.mass, 4.0f);
        EXPECT_EQ(b.invmass, 0.25f);
        EXPECT_EQ(CountLogLines("SetMass: "), 1u) << m;
    }
    cBody b;
    ASSERT_TRUE(b.SetMass(12.0f));
    EXPECT_EQ(b.inertia[0], 2.0f) << "a unit box: m (1 + 1) / 12";
    EXPECT_EQ(b.invinertia[8], 0.5f);
}

// SetMatrix keeps rows 0 and 1 as given, even when they are not orthogonal, and computes row 2
// from them: (1, 0, 0) x (1, 1, 0) = (0, 0, 1), so the 7 disappears.
TEST_F(BodyTest, SetMatrixRebuildsTheThirdRowAndTheRigidInverse)
{
    cBody b;
    FMATRIX m = At(1, 2, 3);
    m.m[4] = 1.0f;   // y row (1, 1, 0): not orthogonal to x
    m.m[8] = 7.0f;   // a row 2 to be replaced
    b.SetMatrix(&m);
    EXPECT_EQ(b.matrix.m[4], 1.0f);
    EXPECT_EQ(b.matrix.m[5], 1.0f);
    EXPECT_EQ(b.matrix.m[8], 0.0f);
    EXPECT_EQ(b.matrix.m[10], 1.0f) << "normalised x cross y";
    fvector p = {1, 2, 3}, local;
    TransformFMatrixFV(&b.invmatrix, &p, &local);
    EXPECT_NEAR(FVectorNorm(&local), 0.0f, 1e-6f) << "the position goes to the body origin";

    const fvector q = {5, 6, 7};
    // Moving the body must refresh invmatrix as well; with a stale inverse, q would land away from
    // the local origin.
    b.SetPosition(&q);
    TransformFMatrixFV(&b.invmatrix, const_cast<fvector *>(&q), &local);
    EXPECT_NEAR(FVectorNorm(&local), 0.0f, 1e-5f);
}

// The body is not rotated, so world and local axes agree and both velocity queries must give the
// same answer. The spin adds (0, 0, 1) x (0, 2, 0) = (-2, 0, 0) to the velocity of 1 along x.
TEST_F(BodyTest, ForcesAtAPointGiveTorqueAndPointVelocities)
{
    cBody b;
    b.SetMass(1.0f);
    const fvector arm = {1, 0, 0}, up = {0, 0, 2};
    b.AddForce(&arm, &up);
    EXPECT_EQ(b.torque.y, -2.0f) << "(1, 0, 0) x (0, 0, 2)";
    b.localangularvelocity = {0, 0, 1};
    b.velocity = {1, 0, 0};
    b.UpdateMatrix();
    fvector v;
    const fvector side = {0, 2, 0};
    b.GetPointVelocity(&side, &v);
    EXPECT_EQ(v.x, -1.0f) << "1 + (0, 0, 1) x (0, 2, 0)";
    b.GetLocalPointVelocity(&side, &v);
    EXPECT_EQ(v.x, -1.0f);
}

// ---- the state -----------------------------------------------------------------------------------------

TEST_F(BodyTest, StateMovesToAnotherBodyExactly)
{
    cBody a;
    a.SetMass(2.0f);
    a.localangularvelocity = {0.3f, -0.2f, 1.5f};
    a.velocity = {1, 2, 3};
    // The push is off centre, so the 40 sub-steps fill both the linear and the angular members
    // with uneven values that a lost or swapped field would show up in.
    const fvector arm = {0.1f, 0, 0}, push = {0, 50.0f, 9.0f};
    for (int i = 0; i < 40; i++) {
        a.ClearAccumulators();
        a.AddForce(&arm, &push);
        a.Integrate();
    }
    uint8_t state[BODY_STATE_SIZE];
    a.SaveState(state);
    cBody b;
    // The copy gets its mass from SetMass; the test does not ask the state to carry it.
    b.SetMass(2.0f);
    b.LoadState(state);
    // Bytes are compared, not rounded values, so the copy has to be exact. Three rows of four
    // floats are 48 bytes; of the position row only the 12 bytes of x, y and z count.
    EXPECT_EQ(std::memcmp(&a.matrix, &b.matrix, 48), 0) << "rows 0 to 2";
    EXPECT_EQ(std::memcmp(&a.matrix.m[12], &b.matrix.m[12], 12), 0);
    EXPECT_EQ(std::memcmp(&a.velocity, &b.velocity, sizeof(fvector)), 0);
    EXPECT_EQ(std::memcmp(&a.acceleration, &b.acceleration, sizeof(fvector)), 0);
    EXPECT_EQ(std::memcmp(&a.angularacceleration, &b.angularacceleration, sizeof(fvector)), 0);
    EXPECT_EQ(std::memcmp(&a.localangularvelocity, &b.localangularvelocity, sizeof(fvector)), 0);
    // the bytes are the designed layout: flags, then x axis x as the second word
    EXPECT_EQ(state[0], BODY_AWAKE | BODY_MAY_WAKE);
    float x;
    // Copied out because a byte buffer has no guaranteed alignment for a float.
    std::memcpy(&x, state + 4, 4);
    EXPECT_EQ(x, a.xaxis.x);
}

// ---- the "BODY" command ---------------------------------------------------------------------------------

TEST_F(BodyTest, BodyCommandReadsMassAndOffsetAndWritesThemBack)
{
    namespace fs = std::filesystem;
    const fs::path dir = exectest::UniqueTempFolder("object");
    // The resource system and the script handler have to be in place before LoadScript, and
    // CloseResourceSystem runs only after the last script is closed.
    InitResourceSystem(exectest::Sys(dir).c_str());
    AddScriptResourceHandler();
    exectest::Write(dir / "car.ini", "[Handlers]\nBODY = 1200, 9, 9, 9, 0.25, -0.5, 0.125\n");
    {
        t_Script *script = LoadScript(exectest::Sys(dir / "car.ini").c_str(), 0, nullptr, 0);
        ASSERT_NE(script, nullptr);
        cObject car("Car", new cBody, nullptr, nullptr, nullptr);
        car.body->ReadScript(script, &car);
        EXPECT_EQ(car.body->mass, 1200.0f);
        // 1200 * (1 + 1) / 12 = 200, whatever the three nines say.
        EXPECT_EQ(car.body->inertia[0], 200.0f) << "the inertia values are not used: a unit box";
        EXPECT_EQ(car.body->com.x, 0.25f);
        EXPECT_EQ(car.body->com.y, -0.5f);
        EXPECT_EQ(car.body->com.z, 0.125f);

        // The centre of mass changes before writing, so the second read can only pass if the new
        // values reached the file. The mass is left alone and must survive the round trip.
        car.body->com = {0.5f, 0, -1.0f};
        StartWriteScript(script, "Handlers");
        car.body->WriteScript(script);
        ASSERT_TRUE(FinishWriteScript(script));
        CloseScript(script);
    }
    const std::string text = exectest::Read(dir / "car.ini");
    EXPECT_NE(text.find("BODY"), std::string::npos) << text;
    t_Script *again = LoadScript(exectest::Sys(dir / "car.ini").c_str(), 0, nullptr, 0);
    ASSERT_NE(again, nullptr);
    cObject copy("Copy", new cBody, nullptr, nullptr, nullptr);
    copy.body->ReadScript(again, &copy);
    EXPECT_EQ(copy.body->mass, 1200.0f);
    EXPECT_EQ(copy.body->com.x, 0.5f);
    EXPECT_EQ(copy.body->com.z, -1.0f);
    CloseScript(again);
    CloseResourceSystem();
    exectest::RemoveTempFolder(dir);
}
