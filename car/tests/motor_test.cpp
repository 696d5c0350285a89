// The engine: its torque curve and friction, the start, the rev limiter, fuel and boost,
// the water temperature, the curve of the editor and the MOTOR command's limits.
#include <gtest/gtest.h>

#include <cmath>
#include "car/car.h"
#include "object/tests/object_fixture.h"

namespace {

// A cMotor is tested on its own, through its torque function, its Step, its rpm setters and the
// curve builder, by setting fields and reading them back. Step's first argument is the throttle,
// from 0 to 255, and its last the air speed used by the cooling test. The tests share no motor,
// and each relies on the defaults of a new one for what it does not set, such as the maximum of
// 10000 rpm.
class MotorTest : public objecttest::DynamicsTest {};

// Writes the rpm directly, past SetRpm, so neither the limiter window nor a torque cut takes part
// in the setup.
cMotor Running(int32_t rpm)
{
    cMotor m;
    m.state = MOTOR_RUNNING;
    m.rpm = rpm;
    return m;
}

// Friction is 1 plus 0.88 times the square of the rpm in thousands: 3000 rpm gives 1 + 0.88 x 9 =
// 8.92, returned as a negative torque.
TEST_F(MotorTest, TorqueFollowsTheCurveAndFriction)
{
    struct Case {
        float throttle, rpm, torque;
        const char *why;
    };
    const Case cases[] = {
        {255, 2500, 25.0f, "full throttle: the curve of 10 per 1000 rpm"},
        {0, 3000, -(1.0f + 0.88f * 9.0f), "closed throttle: the engine brakes with its friction"},
        {0, 0, -1.0f, "at rest only the constant friction"},
        {255, 20000, 200.0f, "the last point of the default curve"},
    };
    const cMotor m;
    for (const Case &c : cases) {
        EXPECT_NEAR(m.GetTorque(c.throttle, c.rpm), c.torque, 1e-4f) << c.why;
    }
}

TEST_F(MotorTest, StartTakesExactlyTheStartTime)
{
    cMotor m;
    m.starttime = 60;
    for (int i = 0; i < 59; i++) {
        m.Step(1, 0, 0.0f);
        ASSERT_EQ(m.state, MOTOR_STARTING) << "step " << i;
        EXPECT_EQ(m.rpm, 0);
    }
    m.Step(1, 0, 0.0f);
    EXPECT_EQ(m.state, MOTOR_RUNNING);
    EXPECT_EQ(m.rpm, m.idlerpm);
    m.Step(0, 0, 0.0f);
    m.Step(0, 0, 0.0f);
    EXPECT_EQ(m.state, MOTOR_RUNNING) << "a running engine stays running";

    cMotor off;
    off.Step(0, 0, 0.0f);
    EXPECT_EQ(off.state, MOTOR_OFF) << "no throttle, no start";
}

// A window narrower than 200 is widened to 200, so 100 cuts at 10000 - 200 = 9800; a window of 0
// turns the cut off and leaves the plain clamp.
TEST_F(MotorTest, RevLimiterWindowNeverBelow200)
{
    struct Case {
        int32_t window, asked, rpm;
        bool cut;
        const char *why;
    };
    const Case cases[] = {
        {1000, 9500, 9000, true, "window 1000 cuts at 9000"},
        {100, 9900, 9800, true, "window 100 still cuts at 9800"},
        {1000, 8000, 8000, false, "below the limit the rpm is taken"},
        {0, 12000, 10000, false, "without a window the rpm is clamped to the maximum"},
        {0, 100, 1000, false, "and to the idle rpm below"},
    };
    for (const Case &c : cases) {
        cMotor m = Running(5000);
        m.revwindow = c.window;
        m.SetRpm(c.asked);
        EXPECT_EQ(m.rpm, c.rpm) << c.why;
        EXPECT_EQ(m.cutcounter, c.cut ? _Dynamics->substeps : 0u) << c.why;
    }
    cMotor off;
    off.SetRpm(5000);
    EXPECT_EQ(off.rpm, 0) << "an engine that is off keeps rpm 0";
}

// An amount of 3 must run out within the ten steps and then stop at exactly 0.
TEST_F(MotorTest, FuelAndReserveNeverNegative)
{
    cMotor m = Running(10000);
    m.fuel.amount = 3;
    m.reserve.amount = 3;
    m.boosttarget = 1.0f;
    m.boostlevel = 1.0f;
    for (int i = 0; i < 10; i++) {
        m.Step(255, 0, 0.0f);
    }
    EXPECT_EQ(m.fuel.amount, 0);
    EXPECT_EQ(m.reserve.amount, 0);
    const float level = m.boostlevel;
    m.Step(255, 0, 0.0f);
    EXPECT_LT(m.boostlevel, level) << "an empty reserve takes the boost away";
}

TEST_F(MotorTest, PistonEngineBoostHasNoEffect)
{
    cMotor m = Running(5000);
    m.Step(255, 0, 0.0f);
    EXPECT_EQ(m.boostlevel, 0.0f);
    EXPECT_EQ(m.reserve.amount, m.reserve.capacity);
    EXPECT_NEAR(m.output, m.GetTorque(255, 5000), 1e-4f) << "no boost multiplier";
}

TEST_F(MotorTest, WaterRelaxesToAmbient)
{
    const float ambient = _Dynamics->air.temperature;
    for (const float start : {ambient + 80.0f, ambient - 30.0f}) {
        cMotor m;
        m.water = start;
        m.state = MOTOR_RUNNING;
        m.rpm = m.idlerpm;
        const float before = std::fabs(m.water - ambient);
        for (int i = 0; i < 20000; i++) {
            m.Step(0, 0, 30.0f);
        }
        EXPECT_LT(std::fabs(m.water - ambient), before * 0.5f) << "from " << start;
    }
}

// Converting a float beyond the int32_t range is undefined in C++, so the product has to be
// limited before it becomes an rpm.
TEST_F(MotorTest, SpinUpSaturates)
{
    cMotor m = Running(5000);
    m.output = 1e30f;
    m.SpinUp();
    EXPECT_EQ(m.rpm, m.maxrpm) << "an unbounded product saturates, then the maximum holds";
    m.output = -1e30f;
    m.SpinUp();
    EXPECT_EQ(m.rpm, m.idlerpm);
}

// Entry i stands for i x 1000 rpm. The rise is 200 over 4 entries, so entry 1 is 100 + 50; the
// fall is 25 per entry and carries on past the maximum, down to -100 at entry 20.
TEST_F(MotorTest, CurveFromPeak)
{
    cMotor m;
    m.peakrpm = 4000;
    m.maxrpm = 8000;
    m.torqueatzero = 100.0f;
    m.torqueatpeak = 300.0f;
    m.torqueatmax = 200.0f;
    m.BuildCurveFromPeak();
    EXPECT_FLOAT_EQ(m.curve[1], 150.0f);
    EXPECT_FLOAT_EQ(m.curve[4], 300.0f);
    EXPECT_FLOAT_EQ(m.curve[8], 200.0f);
    EXPECT_FLOAT_EQ(m.curve[20], 300.0f - 16.0f * 25.0f);
}

}  // namespace
