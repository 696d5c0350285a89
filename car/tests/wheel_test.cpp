// The wheel: its object, its torques, its reset, and the contact step's limits.
#include <cmath>
#include "car/tests/car_fixture.h"

namespace {

// Spin state and a setting are both disturbed before Reset, so the test tells clearing the state
// apart from restoring a default.
TEST(Wheel, ObjectTorquesAndReset)
{
    cWheel wheel;
    EXPECT_STREQ(wheel.name.text, "Wheel");
    EXPECT_NE(dynamic_cast<cGeomCylinder *>(wheel.geometry), nullptr);
    EXPECT_EQ(wheel.geometry->surface, 16u) << "rubber";
    wheel.SetTorques(120.0f, 30.0f);
    EXPECT_FLOAT_EQ(wheel.drivetorque, 120.0f);
    EXPECT_FLOAT_EQ(wheel.braketorque, 30.0f + WHEEL_BASE_RESISTANCE) << "the base rolling resistance is added";
    wheel.baseresistance = 3.0f;
    wheel.rollingangle = 2.0f;
    wheel.tire.slipratio = 0.7f;
    wheel.Reset();
    EXPECT_EQ(wheel.drivetorque, 0.0f);
    EXPECT_EQ(wheel.rollingangle, 0.0f);
    EXPECT_EQ(wheel.tire.slipratio, 0.0f);
    EXPECT_FLOAT_EQ(wheel.baseresistance, WHEEL_BASE_RESISTANCE);
    // One negative and one zero size cover both kinds of refusal; the positive sizes held before
    // must survive.
    wheel.SetRadius(-1.0f);
    wheel.SetWidth(0.0f);
    EXPECT_GT(wheel.radius, 0.0f) << "sizes of 0 or less are refused";
    EXPECT_GT(wheel.tire.width, 0.0f);
}

TEST(Wheel, ContactStepKeepsTheSpinAndTheTurn)
{
    cWheel wheel;
    wheel.body->SetMass(15.0f);
    float d[3] = {1.0f, 1.0f, 1.0f};
    wheel.body->SetInertia(d);
    wheel.body->angularlimit = {WHEEL_MAX_SPIN, 0.0f, 0.0f};
    // y and z start away from 0 so that their clearing shows.
    wheel.body->localangularvelocity = {200.0f, 5.0f, -5.0f};
    T_WHEEL_CONTACT contact{};
    contact.hit = true;
    for (int i = 0; i < 100; i++) {
        wheel.ContactStep(&contact, 0.0f);
        EXPECT_LT(std::fabs(wheel.rollingangle), WHEEL_TURN) << "within one turn";
    }
    EXPECT_EQ(wheel.body->localangularvelocity.y, 0.0f) << "the wheel spins about its axle only";
    EXPECT_EQ(wheel.body->localangularvelocity.z, 0.0f);
    // 100 steps of 0.004 s at 200 rad/s make 80 rad, which fmod folds into one turn; the 0.05
    // leaves room for rounding that builds up over the steps.
    EXPECT_NEAR(wheel.rollingangle, std::fmod(100 * 0.004f * 200.0f, WHEEL_TURN), 0.05f);
    // A zero limit must stop the 200 rad/s in a single step, to exactly 0.
    wheel.body->angularlimit = {0.0f, 0.0f, 0.0f};
    wheel.ContactStep(&contact, 0.0f);
    EXPECT_EQ(wheel.body->localangularvelocity.x, 0.0f) << "held while the car's body sleeps";
}

}  // namespace
