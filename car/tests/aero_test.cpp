// The aerodynamic surfaces: the drag and lift columns, the table's interpolation, the
// force of the air, the rotation about the span, the wing split, the AERODYNAMICS command
// and the flight controls of the force step.
#include <cmath>
#include <string>
#include "car/tests/drive_fixture.h"

namespace {

using namespace cartest;
using objecttest::CountLogLines;

// Checks the aerodynamics from the inside out. The first tests build the coefficient tables of a
// lone surface, read them back through Cx and Cz, and then check the force and the rotation that
// rest on them. The later ones use whole cars: areas shared out between wings, parameters read
// from a written script, and pedal-like inputs that turn the wings. Tables of cases run in loops,
// and SCOPED_TRACE names the failing row.
constexpr float kPi = 3.14159265f;

float Cz(const cAeroSurface &s, float angle)
{
    float cx, cz;
    GetAeroCxCz(&s, angle, &cx, &cz);
    return cz;
}

float Cx(const cAeroSurface &s, float angle)
{
    float cx, cz;
    GetAeroCxCz(&s, angle, &cx, &cz);
    return cx;
}

TEST(AeroSurface, DragAndLiftColumns)
{
    cAeroSurface s;
    const float b = 0.8f, a = -0.3f;
    s.BuildLiftTable(0.0f, b, 15.0f);
    s.BuildDragTable(a, -1.18f);
    struct Case {
        float angle;
        float cx;
        float cz;
    };
    // Drag grows with the square of the angle's distance from the flow line, over 90 squared: 15
    // degrees gives -0.3 - 0.88 x 225 / 8100 = -0.3244, and 165 and 345 lie just as far from the
    // line. Lift peaks at the stall angle of 15 and changes sign at 165 and 345.
    const Case cases[] = {
        {0.0f, a, 0.0f},      {15.0f, a + (-1.18f - a) * 225.0f / 8100.0f, b},
        {90.0f, -1.18f, 0.0f}, {165.0f, a + (-1.18f - a) * 225.0f / 8100.0f, -b},
        {180.0f, a, 0.0f},    {270.0f, -1.18f, 0.0f},
        {345.0f, a + (-1.18f - a) * 225.0f / 8100.0f, -b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_NEAR(Cx(s, c.angle), c.cx, 1e-6f);
        EXPECT_NEAR(Cz(s, c.angle), c.cz, 1e-6f);
    }
    EXPECT_NEAR(Cz(s, 7.5f), 0.5f * (Cz(s, 7.0f) + Cz(s, 8.0f)), 1e-6f) << "between whole degrees";
    EXPECT_EQ(s.table[AERO_PAIRS - 1].cx, 0.0f);
    EXPECT_EQ(s.table[AERO_PAIRS - 1].cz, 0.0f);
    // The closing pair checked above holds zeros, so any blend towards it at 360 degrees would
    // pull the drag away from -0.3.
    EXPECT_NEAR(Cx(s, 360.0f), a, 1e-6f) << "the last angle reads its own pair";

    // Stall angles at or outside the usable limits, and one that is no number, must end as 1 or 80
    // degrees, so that building the table leaves no infinite or undefined lift.
    for (const float stall : {0.0f, -5.0f, 100.0f, NAN}) {
        SCOPED_TRACE(stall);
        cAeroSurface t;
        t.BuildLiftTable(0.0f, 1.0f, stall);
        for (const T_AERO_PAIR &p : t.table) {
            ASSERT_TRUE(std::isfinite(p.cz));
        }
        EXPECT_TRUE(t.stallangle == 1.0f || t.stallangle == 80.0f);
    }
    EXPECT_TRUE(std::isfinite(Cz(s, NAN))) << "an angle that is not a number reads inside the table";
    EXPECT_TRUE(std::isfinite(Cz(s, 1e9f)));
}

TEST(AeroSurface, ForceOfTheAir)
{
    cGas air;
    cAeroSurface s;
    s.area = 2.0f;
    s.BuildDragTable(-0.5f, -1.18f);
    s.BuildLiftTable(0.0f, 1.0f, 15.0f);
    objecttest::ExpectNear(s.ComputeForce(&air, {0.0f, 30.0f, 0.0f}), {0.0f, 0.0f, 0.0f}, "flow along the span");
    const fvector f = s.ComputeForce(&air, {10.0f, 0.0f, 0.0f});
    // Coefficient x density x 0.5 x area x speed squared: with area 2 and 10 m/s this is -50 times
    // the density.
    EXPECT_NEAR(f.x, -0.5f * air.rho * 0.5f * 2.0f * 100.0f, 1e-3f) << "drag against the motion";
    EXPECT_NEAR(f.z, 0.0f, 1e-4f) << "no lift at zero angle of attack";
    // The upward part tilts the flow by 15 degrees, the stall angle, where lift peaks. The vector
    // below is square to that flow, so drag, which lies along it, adds nothing to the dot product.
    const fvector up = s.ComputeForce(&air, {10.0f, 0.0f, 10.0f * std::tan(15.0f * kPi / 180.0f)});
    EXPECT_GT(FVectorDot(up, {-std::sin(15.0f * kPi / 180.0f), 0.0f, std::cos(15.0f * kPi / 180.0f)}), 0.0f)
        << "lift across the flow";
    s.flaps = 1.0f;
    s.r1 = 0.5f;
    const fvector flapped = s.ComputeForce(&air, {10.0f, 0.0f, 0.0f});
    // The drag coefficient goes from 0.5 to 0.5 + 1.0 x 0.5 = 1.0 in size, hence twice the force.
    EXPECT_NEAR(flapped.x, f.x * 2.0f, 1e-3f) << "the flaps add r1 to the drag";
}

TEST(AeroSurface, RotateTurnsTheReferenceAboutItsSpan)
{
    cAeroSurface s;
    FMATRIX reference;
    FMatMakeIdentity(&reference);
    FMatMakeZRot(&reference, 0.3f);
    // Only the surface gets a position; Rotate must take the axes from the reference but leave
    // this row alone.
    SetFMatRow(&s.matrix, 3, {1.0f, 2.0f, 3.0f});
    s.Rotate(&reference, 0.0f);
    for (int r = 0; r < 3; r++) {
        objecttest::ExpectNear(FMatRow(s.matrix, r), FMatRow(reference, r), "no angle: the reference's axes");
    }
    s.Rotate(&reference, 0.5f);
    objecttest::ExpectNear(FMatRow(s.matrix, 1), FMatRow(reference, 1), "the span stays");
    // The cosine is the same for a turn either way, so this fixes the size of the angle and not
    // its sense.
    EXPECT_NEAR(FVectorDot(FMatRow(s.matrix, 0), FMatRow(reference, 0)), std::cos(0.5f), 1e-5f);
    objecttest::ExpectNear(FMatRow(s.matrix, 3), {1.0f, 2.0f, 3.0f}, "the position stays");
}

class AeroCarTest : public DriveTest {};

TEST_F(AeroCarTest, WingSplitBetweenTheAxles)
{
    car = DriveCar();
    cCarMechanics &m = car->mechanics;
    SetFMatRow(&m.surfaces[AERO_LEFT_WING].matrix, 3, {0.5f, -1.0f, 0.5f});
    SetFMatRow(&m.surfaces[AERO_DEPTH_WING].matrix, 3, {0.0f, 2.0f, 0.8f});
    car->SetWingSplit(0.5f, 3.0f);
    // Here t = -2 / -3 = 2/3, so each side wing gets 3 x 2/3 x 0.5 = 1 and the depth wing 1. The
    // area then balances about y = 0: 2 x -1 + 1 x 2 = 0.
    const float t = (0.0f - 2.0f) / (-1.0f - 2.0f);
    EXPECT_FLOAT_EQ(m.surfaces[AERO_LEFT_WING].area, 3.0f * t * 0.5f);
    EXPECT_FLOAT_EQ(m.surfaces[AERO_RIGHT_WING].area, 3.0f * t * 0.5f);
    EXPECT_FLOAT_EQ(m.surfaces[AERO_DEPTH_WING].area, 3.0f * (1.0f - t));

    // With both wings at y = -1 the divisor of t would be 0, so the split falls back to halves and
    // logs one line: 1.5 for the depth wing and 0.75 for each side wing.
    SetFMatRow(&m.surfaces[AERO_DEPTH_WING].matrix, 3, {0.0f, -1.0f, 0.8f});
    const uint32_t logged = CountLogLines("SetWingSplit");
    car->SetWingSplit(0.5f, 3.0f);
    EXPECT_EQ(CountLogLines("SetWingSplit"), logged + 1);
    EXPECT_FLOAT_EQ(m.surfaces[AERO_LEFT_WING].area, 0.75f) << "wings at one y: halves";
    EXPECT_FLOAT_EQ(m.surfaces[AERO_DEPTH_WING].area, 1.5f);
}

TEST_F(AeroCarTest, CommandLines)
{
    struct Case {
        const char *line;
        float drag;                  // parameter 3
        float pitchdownmax;          // parameter 20
        float repartition;           // parameter 1
        const char *why;
    };
    // The last two rows tell two kinds of bad value apart: nan leaves the repartition at its
    // default of 0.5, while a word sets it to 0.
    const Case cases[] = {
        {"AERODYNAMICS=0.4,2.0,-0.3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0.7", -0.3f, 0.7f, 0.4f, "twenty values"},
        {"AERODYNAMICS=0.4,2.0,-0.3", -0.3f, 0.0f, 0.4f, "a short line reads 0 for the rest"},
        {"AERODYNAMICS=0.4,2.0,-0.3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0.7,9,9", -0.3f, 0.7f, 0.4f, "surplus is left"},
        {"AERODYNAMICS=nan,2.0,inf", 0.0f, 0.0f, 0.5f, "values that are not finite keep their defaults"},
        {"AERODYNAMICS=fast,2.0,-0.2", -0.2f, 0.0f, 0.0f, "text reads as 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        WriteScript("Aero", "Racer", std::string(c.line) + "\r\n");
        auto *racer = new cCar("Racer", "Aero");
        const T_AERODYNAMICS &a = racer->mechanics.aerodynamics;
        EXPECT_TRUE(a.read);
        EXPECT_EQ(a.value[AERO_DRAG], c.drag);
        EXPECT_EQ(a.value[AERO_PITCH_DOWN_MAX], c.pitchdownmax);
        EXPECT_EQ(a.value[AERO_REPARTITION], c.repartition);
        // Bad input must not reach the physics, so each surface built from the line is searched
        // for values that are not finite.
        for (const cAeroSurface &s : racer->mechanics.surfaces) {
            for (const T_AERO_PAIR &p : s.table) {
                ASSERT_TRUE(std::isfinite(p.cx) && std::isfinite(p.cz));
            }
            ASSERT_TRUE(std::isfinite(s.area));
        }
        EXPECT_NEAR(Cx(racer->mechanics.surfaces[AERO_BODY_PLAN], 0.0f), c.drag, 1e-6f) << "the body's drag column";
    }
}

TEST_F(AeroCarTest, FlightCommandsTurnTheWings)
{
    car = DriveCar();
    cCarMechanics &m = car->mechanics;
    // Roll and both dampings are zeroed, so with no steering the pitch inputs are the only thing
    // that can turn a wing.
    m.aerodynamics.value[AERO_PITCH_GAIN] = 1.0f;
    m.aerodynamics.value[AERO_PITCH_UP_MAX] = 1.0f;
    m.aerodynamics.value[AERO_PITCH_DOWN_MAX] = 1.0f;
    m.aerodynamics.value[AERO_ROLL_GAIN] = 0.0f;
    m.aerodynamics.value[AERO_PITCH_DAMPING] = 0.0f;
    m.aerodynamics.value[AERO_ROLL_DAMPING] = 0.0f;
    const auto turned = [&](uint32_t s) {
        // The dot product of the two unit axes is the cosine of the angle between them; a gap of
        // 1e-6 is a turn of about 0.0014 rad.
        return std::fabs(FVectorDot(FMatRow(m.surfaces[s].matrix, 0), FMatRow(m.surfaces[s].reference, 0)) - 1.0f) > 1e-6f;
    };
    struct Case {
        uint32_t wheels;
        fvector velocity;            // m/s, body frame
        uint8_t up, down;
        bool depth, sides;
        const char *why;
    };
    // Forward is -y in the body frame. The order matters as well: the last row expects the depth
    // wing back on its reference after the row before turned it, so a turn must not carry over
    // between calls.
    const Case cases[] = {
        {4, {0.0f, -20.0f, 0.0f}, 255, 0, false, false, "on the ground: no command"},
        {0, {0.0f, -0.05f, 0.0f}, 255, 0, false, false, "below 0.1 m/s: no command"},
        {0, {0.0f, -20.0f, 0.0f}, 0, 255, true, false, "a positive pitch turns only the depth wing"},
        {0, {0.0f, -20.0f, 0.0f}, 255, 0, false, true, "a negative pitch turns only the side wings"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        m.wheelsonground = c.wheels;
        // The velocities are set by hand because no world step runs here; ApplyAerodynamics is
        // called directly.
        car->body->localvelocity = c.velocity;
        car->body->localangularvelocity = {};
        car->input.pitchup = c.up;
        car->input.pitchdown = c.down;
        car->input.steering = 0;
        m.ApplyAerodynamics(car);
        EXPECT_EQ(turned(AERO_DEPTH_WING), c.depth);
        EXPECT_EQ(turned(AERO_LEFT_WING), c.sides);
        EXPECT_EQ(turned(AERO_RIGHT_WING), c.sides);
        EXPECT_FALSE(turned(AERO_TURN_WING)) << "no steering";
    }
}

}  // namespace
