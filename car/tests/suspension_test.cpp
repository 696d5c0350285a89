// The suspension and the chassis: spring with bump stop, damper, loads by damage, toe by
// damage, the CHASSIS and SUSPENSION commands with their rim and tyre scripts, and a
// wheel placed on flat ground handing its load to the car body.
#include <cmath>
#include <string>
#include "car/tests/car_fixture.h"
#include "exec/execbase.h"
#include "object/pointset.h"

namespace {

using namespace cartest;
using objecttest::CountLogLines;

// Checks the suspension from its parts upwards: spring and damper alone first, then a car built
// from scripts, then the loads, toe and travel worked out from its values. The chassis tests write
// a mechanics script under the fixture's root and let the cCar constructor read it, so they see
// what the commands left behind. Changing a field does not refresh what depends on it, so a test
// sets mass, damping or damage first and then calls ComputeSuspensionLoads or UpdateToe before
// reading results.
TEST(Suspension, SpringBumpStopAndDamper)
{
    struct Case {
        float compression;
        float expected;
        const char *why;
    };
    // The travel set below gives a range of 0.2 - (-0.1) = 0.3, and the stop zone is its last
    // 0.02. At 0.29 the spring gives 1000 x 0.29 x 1.58 = 458.2 N and the stop 1000 N more. At 0.5
    // the spring counts 0.3 and gives 480 N, while the stop, 0.22 deep, would reach 22000 N but is
    // held at 10000 N.
    const Case cases[] = {
        {-0.05f, 0.0f, "a stretched spring pushes nothing"},
        {0.1f, 1000.0f * 0.1f * (1.0f + 2.0f * 0.1f), "stiffness x P x (1 + progressivity x P)"},
        {0.29f, 1000.0f * 0.29f * (1.0f + 0.58f) + 0.01f * 100000.0f, "0.01 into the stop zone: 1000 N more"},
        {0.5f, 1000.0f * 0.3f * 1.6f + 10000.0f, "past the range: P at most the range, the stop capped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        cSuspension s;
        s.SetTravel(-0.1f, 0.2f);
        s.spring.stiffness = 1000.0f;
        s.spring.progressivity = 2.0f;
        EXPECT_NEAR(s.spring.Force(c.compression), c.expected, 0.05f);
    }
    cSuspension s;
    s.SetTravel(0.2f, 0.1f);
    EXPECT_EQ(s.spring.range, 0.0f) << "a range that is not positive is ignored";
    s.SetTravel(0.0f, 0.3f);
    s.damper.bound = 700.0f;
    s.damper.rebound = 300.0f;
    // The damper remembers x from its last call, so these three calls depend on their order. From
    // 0 to 0.004 in 0.004 s is +1 m/s, back to 0 is -1 m/s, and 0.5 is first cut to the range,
    // giving 0.3 / 0.004 = 75 m/s.
    EXPECT_FLOAT_EQ(s.damper.Force(0.004f, 0.004f), 700.0f) << "bound: 1 m/s";
    EXPECT_FLOAT_EQ(s.damper.Force(0.0f, 0.004f), -300.0f) << "rebound";
    EXPECT_FLOAT_EQ(s.damper.Force(0.5f, 0.004f), 700.0f * 75.0f) << "x kept within the range";
}

class ChassisTest : public CarTest {
protected:
    fs::path scripts;

    void SetUp() override
    {
        CarTest::SetUp();
        // Building a car enters its tunables in this global list, so the list has to be ready
        // before the first car.
        InitList(&_ExecBase.userdata, "UserData", nullptr, 0);
        scripts = root / "System" / "Resources" / "Scripts";
        fs::create_directories(scripts / "Tires");
        fs::create_directories(scripts / "Rims");
        // Front and rear scripts differ in pressure, grip, radius and mass, so a wheel that got
        // the other axle's script fails a check.
        Write(scripts / "Tires" / "Tire_F.ini", "[Tire]\r\nRU=0.3\r\nP0=2.2\r\nW=0.2\r\nUC0=1.1\r\n");
        Write(scripts / "Tires" / "Tire_R.ini", "[Tire]\r\nRU=0.3\r\nP0=2.4\r\nW=0.2\r\nUC0=1.2\r\n");
        Write(scripts / "Rims" / "Rim_F.ini", "[Rim]\r\nR=0.3\r\nW=0.2\r\nMASS=12\r\n");
        Write(scripts / "Rims" / "Rim_R.ini", "[Rim]\r\nR=0.32\r\nW=0.25\r\nMASS=14\r\n");
    }
    void TearDown() override
    {
        CarTest::TearDown();
        EmptyList(&_ExecBase.userdata, sizeof(T_USERDATA_OBJECT));
    }
    cCar *ScriptCar(const std::string &mechanics = kMechanics)
    {
        // The script has to be on disk before the constructor runs, because the constructor reads
        // it.
        WriteScript("Tuned", "Racer", mechanics);
        auto *car = new cCar("Racer", "Tuned");
        return car;
    }
};

TEST_F(ChassisTest, CommandsSetTheWheelsAndTheSuspensions)
{
    cCar *car = ScriptCar();
    cCarMechanics &m = car->mechanics;
    EXPECT_EQ(m.wheelcount, 4);
    EXPECT_FLOAT_EQ(m.wheels[0].tire.grip, 1.1f) << "front tyre script";
    EXPECT_FLOAT_EQ(m.wheels[3].tire.grip, 1.2f) << "rear tyre script";
    EXPECT_FLOAT_EQ(m.wheels[2].body->mass, 14.0f) << "rear rim script";
    EXPECT_FLOAT_EQ(m.wheels[1].tire.pressure, 2.2f) << "each tyre takes its P0";
    struct Case {
        uint32_t wheel;
        float camber, caster, bump;
    };
    // Wheels 0 and 1 are the front pair, 2 and 3 the rear. Camber and bump gain change sign across
    // an axle, caster does not.
    const Case cases[] = {
        {0, -1.0f, 3.0f, 0.01f},
        {1, 1.0f, 3.0f, -0.01f},
        {2, -0.5f, 0.0f, 0.0f},
        {3, 0.5f, 0.0f, -0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wheel);
        const cSuspension &s = m.suspensions[c.wheel];
        EXPECT_FLOAT_EQ(s.camber, c.camber);
        EXPECT_FLOAT_EQ(s.caster, c.caster);
        EXPECT_FLOAT_EQ(s.bumpgain, c.bump);
        EXPECT_FLOAT_EQ(s.lower, -0.1f);
        EXPECT_FLOAT_EQ(s.upper, 0.15f);
        EXPECT_FLOAT_EQ(s.spring.progressivity, 1.2f);
        EXPECT_EQ(s.wheel, &m.wheels[c.wheel]);
    }
    // The entry belongs to the global list and not to the car, so it can still be read after the
    // delete below.
    auto *entry = reinterpret_cast<T_USERDATA_OBJECT *>(FindNode(_ExecBase.userdata.head, "LRSr"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, &m.wheels[2].tire.slipratio);
    EXPECT_FLOAT_EQ(entry->flow, -100.0f);
    EXPECT_FLOAT_EQ(entry->fhigh, 800.0f);
    delete car;
    EXPECT_NE(entry->value, &m.wheels[2].tire.slipratio) << "the tunable leaves a freed car";
}

TEST_F(ChassisTest, UnsafeNamesAndBadValuesAreNotRead)
{
    struct Case {
        const char *line;
        const char *log;
        const char *why;
    };
    const Case cases[] = {
        {"CHASSIS=2,2,0.6,0.5,0,0,0,0,0,1,..\\..\\x,Tire_F,Rim_R,Tire_R", "is not a script name", "a path as a name"},
        {"CHASSIS=2,2,0.6,0.5,0,0,0,0,0,1,Rim_F,Tire_F,Rim_R", "parameters, 14 expected", "a short line"},
        {"SUSPENSION=1,1,1,1,0,0,0,-0.1,0.1,0,1", "ride height of 0 refused", "a ride height of 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared for each case, so that the count of 1 covers this car alone.
        exectest::gLog.clear();
        cCar *car = ScriptCar(std::string(c.line) + "\r\nBODY=1000,1,1,1,0,0,0\r\n");
        EXPECT_EQ(CountLogLines(c.log), 1u);
        EXPECT_FLOAT_EQ(car->mechanics.values.rideheight, 0.3f);
        car->mechanics.ComputeSuspensionLoads();
        for (const cSuspension &s : car->mechanics.suspensions) {
            EXPECT_TRUE(std::isfinite(s.spring.stiffness));
        }
        delete car;
    }
}

TEST_F(ChassisTest, LoadsAndToeFollowDamage)
{
    cCar *car = ScriptCar();
    cCarMechanics &m = car->mechanics;
    m.car->body->SetMass(1000.0f);
    // Entries 4 to 7 of the damage are the suspensions, 0 to 3 the wheels. With all four
    // suspensions at 1 the damping setting has no say and the factor falls to its floor of 0.1.
    for (float level : {0.5f, 1.0f, 3.0f}) {
        m.values.damping = level;
        for (uint32_t i = 4; i < 8; i++) {
            m.damage[i] = 1.0f;
        }
        m.ComputeSuspensionLoads();
        EXPECT_FLOAT_EQ(m.dampingfactor, 0.1f) << "all four suspensions broken, level " << level;
    }
    // Takes the damage off again; otherwise the factor would stay at 0.1 instead of reaching 0.5
    // below.
    m.Reset();
    m.values.damping = 0.5f;
    m.ComputeSuspensionLoads();
    // The front carries 0.55 of the mass: 550 x 9.91 / 0.3 is about 18168. With a factor of 4 x
    // 0.4 x 0.25 + 0.1 = 0.5, bound gets about 6359 and rebound about 2725.
    const float k = 0.55f * 1000.0f * (1.0f * 0.1f + 9.81f) / 0.3f;
    EXPECT_FLOAT_EQ(m.dampingfactor, 4.0f * 0.4f * 0.25f + 0.1f);
    EXPECT_FLOAT_EQ(m.suspensions[1].spring.stiffness, k);
    EXPECT_FLOAT_EQ(m.suspensions[1].damper.bound, 0.7f * m.dampingfactor * k);
    EXPECT_FLOAT_EQ(m.suspensions[1].damper.rebound, 0.3f * m.dampingfactor * k);
    EXPECT_FLOAT_EQ(m.suspensions[2].spring.stiffness, 0.45f * 1000.0f * (1.0f * 0.1f + 9.81f) / 0.3f);

    m.values.fronttoe = 0.002f;
    m.values.reartoe = 0.001f;
    m.damage[0] = 1.0f;
    m.damage[3] = 0.5f;
    // Full damage shifts the toe by 0.012, added at the front and taken off at the rear, and the
    // right wheels carry the opposite sign. Wheel 3 at damage 0.5 has 0.001 - 0.006 = -0.005,
    // which is stored as +0.005.
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        m.UpdateToe(w);
    }
    EXPECT_FLOAT_EQ(m.suspensions[0].toe, 0.002f + 0.012f) << "front left at damage 1 toes 0.012 more";
    EXPECT_FLOAT_EQ(m.suspensions[1].toe, -0.002f);
    EXPECT_FLOAT_EQ(m.suspensions[3].toe, -(0.001f - 0.006f));

    m.SetRideHeight(0.2f);
    EXPECT_FLOAT_EQ(m.suspensions[2].lower, 0.15f - 0.2f);
    EXPECT_FLOAT_EQ(m.points[2].local.z, -0.05f - m.wheels[2].radius);
    m.SetRideHeight(0.0f);
    EXPECT_FLOAT_EQ(m.values.rideheight, 0.2f) << "a ride height of 0 is refused";
}

TEST_F(ChassisTest, WheelOnFlatGroundCarriesTheCar)
{
    cCar *car = ScriptCar();
    cCarMechanics &m = car->mechanics;
    car->body->SetMass(1000.0f);
    m.ComputeSuspensionLoads();
    cSuspension &s = m.suspensions[0];
    s.anchor = {0.8f, -1.3f, 0.3f};
    // With caster and toe at 0, the camber of 1 radian alone tilts the axle, so its z component is
    // sin(1), about 0.84.
    s.caster = s.toe = 0.0f;
    s.Reset();
    const float r = m.wheels[0].geometry->radius;
    T_WHEEL_CONTACT ground{};
    ground.hit = true;
    // The ground is one radius below -0.05, so the centre settles at -0.05. That is 0.05 above the
    // lower limit of -0.1, and the bump gain of 0.01 turns it into 0.0005 of bump steer.
    ground.point = {0.8f, -1.3f, -0.05f - r};
    car->body->ClearAccumulators();
    s.Step(&ground);
    EXPECT_NEAR(s.centre, -0.05f, 1e-5f) << "the wheel stands on the ground";
    EXPECT_NEAR(s.compression, 0.05f, 1e-5f);
    EXPECT_NEAR(s.bumpsteer, 0.01f * 0.05f, 1e-6f);
    EXPECT_GT(s.Load(), 0.0f);
    EXPECT_NEAR(car->body->force.z, s.Load(), 1e-2f) << "the load reaches the car body";
    const fvector c = FMatRow(m.wheels[0].body->matrix, 3);
    EXPECT_NEAR(c.z, -0.05f, 1e-5f);
    EXPECT_NEAR(std::fabs(FMatRow(m.wheels[0].body->matrix, 0).z), std::sin(1.0f), 1e-3f)
        << "the camber tilts the axle";

    // The contact still says hit; the distance alone puts the ground out of the wheel's reach.
    ground.point.z = -2.0f;
    s.Step(&ground);
    EXPECT_FLOAT_EQ(s.centre, s.lower) << "a wheel in the air hangs at the lower limit";
    EXPECT_EQ(s.compression, 0.0f);
}

}  // namespace

namespace {

TEST_F(ChassisTest, WeightShareMovesTheCentreAndSpreadsTheHull)
{
    cCar *car = ScriptCar();
    cCarMechanics &m = car->mechanics;
    m.anchors[0] = {0.8f, -1.3f, 0.3f};
    m.anchors[2] = {0.8f, 1.4f, 0.3f};
    auto *hull = new cGeomHull(BoxModel("Hull", {0.9f, 2.0f, 0.4f}), 0);
    hull->half = {0.9f, 2.0f, 0.4f};
    car->SetGeometry(hull);
    // The front axle lies towards -y. A share of 0.6 puts the centre 0.6 of the way from the rear
    // axle to the front: 1.4 - 2.7 x 0.6 = -0.22.
    m.SetWeightShare(0.6f, 0.25f);
    EXPECT_FLOAT_EQ(car->body->com.y, 1.4f + (-1.3f - 1.4f) * 0.6f);
    EXPECT_FLOAT_EQ(car->body->com.z, 0.25f);
    EXPECT_FLOAT_EQ(FMatRow(m.surfaces[1].matrix, 3).y, car->body->com.y) << "the wings follow the centre";
    // The loop finds the moved points by exact equality with x, so this sum has to round just as
    // the code under test does. A point chosen twice would leave fewer than four.
    const float x = 0.9f + 0.5f * m.wheels[0].width + 0.15f, y = 2.0f + m.wheels[0].radius + 0.15f;
    uint32_t spread = 0, kept = 0;
    for (uint32_t i = 0; i < hull->pointcount; i++) {
        const fvector &p = hull->points[i].local;
        if (std::fabs(p.x) == x) {
            EXPECT_FLOAT_EQ(std::fabs(p.y), y);
            EXPECT_FLOAT_EQ(p.z, 0.25f);
            spread++;
        } else {
            kept++;
        }
    }
    EXPECT_EQ(spread, 4u) << "four points, each chosen once";
    EXPECT_EQ(kept, hull->pointcount - 4);
}

}  // namespace
