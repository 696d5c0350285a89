// The gearbox's manual and automatic shifts, the automatic clutch and reversing, the
// drive of the engine against the wheels, the differentials and the transmission modes.
#include <gtest/gtest.h>

#include <cmath>
#include "car/car.h"
#include "object/tests/object_fixture.h"

namespace {

// These tests drive bare cGearBox, cMotor, cDifferential and cTransmission objects, with no car
// around them: the fields are set directly, one or a few calls are made, and the fields are read
// back. Where a table of cases is used, a fresh object is built for each row, so a gear or timer
// left by one row cannot colour the next. Timer expectations are written as multiples of
// _Dynamics->substeps, because the counters run in sub-steps and not in frames.
class GearBoxTest : public objecttest::DynamicsTest {};

// Shift takes 0 for down and 1 for up, and no Step runs between the calls, so the timer left by
// one shift is not counted down before the next shift is asked for.
TEST_F(GearBoxTest, ManualShiftsPassOverNeutral)
{
    cGearBox g;
    g.SetFlags(false, false);
    g.Shift(0);
    EXPECT_EQ(g.gear, GEAR_REVERSE) << "down from 2 through neutral to reverse in one call";
    EXPECT_EQ(g.shifttimer, _Dynamics->substeps * g.shiftdelay);
    g.Shift(0);
    EXPECT_EQ(g.gear, GEAR_REVERSE) << "nothing below reverse";
    g.Shift(1);
    EXPECT_EQ(g.gear, GEAR_FIRST) << "up from reverse through neutral to gear 2";
    g.gear = g.gearcount;
    g.Shift(1);
    EXPECT_EQ(g.gear, g.gearcount) << "nothing above the gear count";
    g.SetFlags(true, false);
    // Down is the telling direction here: from the top gear an upward shift would be refused
    // anyway, so only a downward one shows that the automatic flag blocks it.
    g.Shift(0);
    EXPECT_EQ(g.gear, g.gearcount) << "the automatic gearbox takes no manual shift";
}

// The up point is shiftup plus 8 times the accelerator, with the addition held to 1000: 10 gives
// 80, while 255 would give 2040 and gets 1000. The comparison is strict, so the rpm equal to the
// point still stays in gear. The down point is shiftdown plus 4 times the accelerator: 100 gives
// 400, and 399 lies just below it.
TEST_F(GearBoxTest, AutomaticShiftPoints)
{
    struct Case {
        uint8_t accelerator;
        int32_t rpm;
        uint16_t gear;
        const char *why;
    };
    const cGearBox base;
    const Case cases[] = {
        {255, base.shiftup + 1000, 3, "at full throttle the point is up + 1000, not + 2040"},
        {255, base.shiftup + 1001, 4, "one rpm past it shifts"},
        {10, base.shiftup + 80, 3, "a light foot shifts at up + 8 a"},
        {10, base.shiftup + 81, 4, ""},
        {0, 20000, 3, "no shift up without throttle"},
        {0, base.shiftdown - 1, 2, "below the down point one gear down"},
        {100, base.shiftdown + 399, 2, "the down point rises by 4 a"},
    };
    for (const Case &c : cases) {
        cGearBox g;
        g.flags = GEARBOX_AUTOMATIC | GEARBOX_STEADY;
        // Starting in 3 leaves a gear free on both sides, so 2, 3 and 4 tell a shift down, no
        // shift and a shift up apart.
        g.gear = 3;
        cMotor m;
        m.state = MOTOR_RUNNING;
        m.maxrpm = 20000;
        m.rpm = c.rpm;
        uint8_t clutch = 0;
        g.Step(&m, 20.0f, c.accelerator, 0, &clutch);
        EXPECT_EQ(g.gear, c.gear) << c.why << " (rpm " << c.rpm << ")";
        if (c.gear == 4) {
            EXPECT_EQ(m.cutcounter, _Dynamics->substeps * g.shiftdelay) << "no torque while shifting";
            // Read after the very Step that shifted, the timer is already one sub-step short of 60
            // frames' worth.
            EXPECT_EQ(g.shifttimer, 60 * _Dynamics->substeps - 1);
        }
    }
}

// With the maximum at 2000 the formula gives 1000 x 200 / 2000 - 52 = 48. 13.9 m/s gives the same
// 48 because the speed loses its fraction first, and at rpm 0 the result has to be held at 255 to
// fit the byte.
TEST_F(GearBoxTest, AutomaticClutch)
{
    struct Case {
        float speed;
        int32_t rpm;
        uint8_t clutch;
        const char *why;
    };
    const int32_t maximum = 2000;
    const Case cases[] = {
        {13.0f, maximum, uint8_t(1000 * 200 / maximum - 52), "v 13 at the maximum: 1000 x 200 / max - 52"},
        {13.9f, maximum, uint8_t(1000 * 200 / maximum - 52), "the speed is truncated"},
        {14.0f, maximum, 0, "from 14 m/s the clutch is closed"},
        {0.0f, 0, 255, "kept within a byte"},
    };
    for (const Case &c : cases) {
        cGearBox g;
        g.flags = GEARBOX_AUTOCLUTCH;
        cMotor m;
        m.state = MOTOR_RUNNING;
        m.maxrpm = maximum;
        m.rpm = c.rpm;
        // No row expects 77, so a Step that failed to write the clutch would fail every row.
        uint8_t clutch = 77;
        g.Step(&m, c.speed, 255, 0, &clutch);
        EXPECT_EQ(clutch, c.clutch) << c.why;
    }
}

// One gearbox is carried through all the steps, so their order matters: each expectation starts
// from the gear the step before it left. The fourth argument is the brake, which for a human at
// rest doubles as the request to reverse.
TEST_F(GearBoxTest, ReverseForAHumanAtRest)
{
    cGearBox g;
    g.flags = GEARBOX_HUMAN;
    cMotor m;
    uint8_t clutch = 0;
    g.Step(&m, 0.5f, 0, 200, &clutch);
    EXPECT_EQ(g.gear, GEAR_FIRST) << "0.5 m/s truncates to 0 but is not standing";
    g.Step(&m, 0.05f, 0, 200, &clutch);
    EXPECT_EQ(g.gear, GEAR_REVERSE);
    EXPECT_TRUE(g.IsReversing());
    g.Step(&m, 2.0f, 0, 0, &clutch);
    EXPECT_EQ(g.gear, GEAR_FIRST) << "releasing the brake leaves reverse";
    EXPECT_FALSE(g.IsReversing());
    // Assigning the flags drops GEARBOX_HUMAN, and reverse is put in by hand; standing with the
    // brake pressed, the state that just selected reverse, must now lead out of it.
    g.flags = GEARBOX_REVERSING;
    g.gear = GEAR_REVERSE;
    g.Step(&m, 0.0f, 0, 200, &clutch);
    EXPECT_EQ(g.gear, GEAR_FIRST) << "the computer does not reverse";
}

// The ratio k works both ways: torque towards the wheels is multiplied by it, and the shaft speed
// w is multiplied by it to give the engine's speed. The factor 30 / pi turns radians per second
// into rpm, and the result is truncated to a whole number.
TEST_F(GearBoxTest, DriveCouplesEngineAndShaft)
{
    cGearBox g;
    cMotor m;
    m.state = MOTOR_RUNNING;
    m.rpm = 3000;
    m.output = 100.0f;
    const float k = g.GetRatio();
    const float w = 500.0f;
    EXPECT_FLOAT_EQ(g.Drive(&m, w, 0), 100.0f * k) << "closed clutch: the full torque";
    EXPECT_EQ(m.rpm, int32_t(w * k * 30.0f / 3.14159265f)) << "the engine turns with the shaft";
    EXPECT_FLOAT_EQ(g.Drive(&m, w, 255), 0.0f) << "a fully open clutch transmits nothing";
    g.gear = GEAR_NEUTRAL;
    // Taken after the earlier calls, because Drive writes the rpm; a comparison with the initial
    // 3000 would measure those calls as well.
    const int32_t before = m.rpm;
    EXPECT_EQ(g.Drive(&m, w, 0), 0.0f) << "neutral";
    EXPECT_GT(m.rpm, before) << "the engine revs freely";
}

TEST_F(GearBoxTest, Differentials)
{
    struct Case {
        uint32_t type;
        float torque, a, b;
        float sharea, lock;
        const char *why;
    };
    const Case cases[] = {
        {DIFF_LOCKED, 10.0f, 10.0f, 20.0f, 0.5f, 1.0f, "locked: no bias, full lock"},
        {DIFF_TORQUE_BIAS, 10.0f, 10.0f, 20.0f, 0.5f + 0.3f, 0.0f, "bias: gain x (b - a) within -1..1"},
        {DIFF_VISCOUS, 10.0f, 10.0f, 12.0f, 0.5f + 0.4f, 0.8f, "viscous: (b - a) / scale, lock |2 s limit|"},
        {DIFF_LIMITED_SLIP, 10.0f, 10.0f, 12.0f, 0.5f + 0.4f, 1.0f, "limited slip under drive: min(gain x torque, limit)"},
        {DIFF_LIMITED_SLIP, -10.0f, 10.0f, 12.0f, 0.5f, 0.0f, "engine braking neither biases nor locks"},
        {9, 10.0f, 10.0f, 12.0f, 0.5f, 0.0f, "an unknown type does nothing"},
    };
    for (const Case &c : cases) {
        float a = c.a, b = c.b;
        cDifferential d;
        d.type = c.type;
        d.a = &a;
        d.b = &b;
        d.gain = 0.3f;
        d.spinscale = 5.0f;
        d.locklimit = 1.0f;
        const float mean = d.Evaluate(c.torque);
        // The mean is compared with the row's own values, not with a and b, since a locking type
        // has changed those by now.
        EXPECT_FLOAT_EQ(mean, (c.a + c.b) * 0.5f) << c.why;
        EXPECT_NEAR(d.share[0], c.sharea, 1e-6f) << c.why;
        EXPECT_NEAR(d.share[0] + d.share[1], 1.0f, 1e-6f) << c.why;
        EXPECT_NEAR(d.lock, c.lock, 1e-6f) << c.why;
        if (c.lock == 0.0f) {
            EXPECT_EQ(b, c.b) << c.why << ": the spins are left alone";
        }
    }
    float a = 10.0f, b = 30.0f;
    // No type is set, so this part relies on a new differential being of the locked kind.
    cDifferential locked;
    locked.a = &a;
    locked.b = &b;
    locked.Evaluate(1.0f);
    EXPECT_FLOAT_EQ(b, 20.0f) << "the faster input is pulled to the mean";
    for (int i = 0; i < 40; i++) {
        locked.Evaluate(1.0f);
    }
    EXPECT_NEAR(a, b, 1e-4f) << "a locked differential equalises its spins";
    // The spins have just been brought together, so a scale of 0 could yield 0 / 0 as well as an
    // infinity; isfinite rejects both.
    cDifferential zero;
    zero.type = DIFF_VISCOUS;
    zero.spinscale = 0.0f;
    zero.a = &a;
    zero.b = &b;
    zero.Evaluate(1.0f);
    EXPECT_TRUE(std::isfinite(zero.share[0])) << "a zero spin scale gives no infinite bias";
}

TEST_F(GearBoxTest, TransmissionModes)
{
    float spins[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    float *links[4] = {&spins[0], &spins[1], &spins[2], &spins[3]};
    struct Case {
        uint32_t mode;
        float shares[4];
        const char *why;
    };
    const Case cases[] = {
        {DRIVE_FRONT, {0.5f, 0.5f, 0.0f, 0.0f}, "front drive: the rear gets nothing, whatever its settings"},
        {DRIVE_REAR, {0.0f, 0.0f, 0.5f, 0.5f}, "rear drive"},
        {DRIVE_ALL, {0.25f, 0.25f, 0.25f, 0.25f}, "four-wheel drive through the central differential"},
        {7, {0.0f, 0.0f, 0.0f, 0.0f}, "an unknown mode drives nothing"},
    };
    for (const Case &c : cases) {
        cTransmission t;
        t.Link(links);
        t.mode = c.mode;
        // With a gain of 0 the differing rear spins cause no bias, and the rear pair splits
        // evenly.
        t.rear.type = DIFF_TORQUE_BIAS;
        t.rear.gain = 0.0f;
        t.central.offset = 0.0f;
        t.Distribute(100.0f, false);
        for (uint32_t w = 0; w < 4; w++) {
            EXPECT_NEAR(t.WheelShare(w), c.shares[w], 1e-6f) << c.why << ", wheel " << w;
        }
    }
    cTransmission t;
    t.Link(links);
    t.rear.type = DIFF_TORQUE_BIAS;
    t.Distribute(100.0f, false);
    const float slips[4] = {0.0f, 0.0f, 0.15f, 0.3f};
    // TractionControl scales the shares that Distribute has set, so it has to come second. A slip
    // of 0.15 is three quarters of the way to 0.2, leaving 0.5 x 0.25 = 0.125.
    t.TractionControl(slips);
    EXPECT_NEAR(t.WheelShare(2), 0.125f, 1e-6f) << "a slip of 0.15 keeps a quarter of the share";
    EXPECT_EQ(t.WheelShare(3), 0.0f) << "from 0.2 the wheel has no drive";
}

}  // namespace
