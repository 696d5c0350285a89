// The tyre: its script (keys, refused divisors, a cut text), its sizes, the friction
// circle over a sweep of slips and loads, and the lateral force's symmetry.
#include <cmath>
#include <string>
#include "car/tests/car_fixture.h"

namespace {

using namespace cartest;
using objecttest::CountLogLines;

// Checks the tyre in two ways: through its scripts, and by calling its force code directly. The
// script tests write small ini files, read them into a cTire or a cWheel and compare single
// fields, including what remains after a refused value. The force tests need no files: they give a
// bare wheel body and a made-up contact to Step, or plain numbers to Lateral, and read back force
// and spin. A tyre carries state from one step to the next, so tests that use it again call Reset
// first.
class TireTest : public CarTest {
protected:
    fs::path scripts;

    void SetUp() override
    {
        CarTest::SetUp();
        scripts = root / "System" / "Resources" / "Scripts";
        fs::create_directories(scripts / "Tires");
        fs::create_directories(scripts / "Rims");
    }
    std::string TirePath(const std::string &name, const std::string &text)
    {
        Write(scripts / "Tires" / (name + ".ini"), text);
        return exectest::Sys(scripts / "Tires" / (name + ".ini"));
    }
};

// A wheel body upright on flat ground: axle along x, rolling along y.
struct Rolling {
    cBody wheel;
    T_WHEEL_CONTACT contact{};

    Rolling()
    {
        wheel.SetMass(20.0f);
        // An inertia of 1 makes the change of spin equal to torque times time step, which the
        // drive and brake checks rely on.
        float d[3] = {1.0f, 1.0f, 1.0f};
        wheel.SetInertia(d);
        contact.hit = true;
    }
};

TEST_F(TireTest, ScriptKeysAndRefusedDivisors)
{
    // The pointer to member lets one loop check a different field for each script; refusals is the
    // exact number of "refused" lines that the script must log.
    struct Case {
        const char *text;
        float cTire::*field;
        float expected;
        uint32_t refusals;
        const char *why;
    };
    const cTire defaults;
    const Case cases[] = {
        {"[Tire]\r\nMAX_CAMBER=10\r\n", &cTire::maxcamber, 0.17453292f, 0, "degrees stored as radians"},
        {"[Tire]\r\nW=0\r\n", &cTire::width, defaults.width, 1, "a width of 0 keeps the previous one"},
        {"[Tire]\r\nRU=-0.3\r\n", &cTire::unloadedradius, defaults.unloadedradius, 1, "a negative radius"},
        {"[Tire]\r\nFV0=0\r\nFV1=0\r\nV0=0\r\nP0=0\r\n", &cTire::gripload, defaults.gripload, 4,
         "every divisor refused"},
        {"[Tire]\r\nRU=0.35\r\nKCSG=7\r\n", &cTire::radius, 0.35f, 0, "the reset takes the unloaded radius"},
        {"[Tire]\r\nHS=3\r\nPTUC=4\r\nKCSG=5\r\n", &cTire::kcsg, 5.0f, 0, "kept values are read"},
        {"[Tire]\r\nUC0=1.3\r\nC0", &cTire::grip, 1.3f, 0, "a cut text keeps what was read"},
        {"[Tire]\r\nP0=2.5\r\n", &cTire::pressure, 2.5f, 0, "the pressure resets to P0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The log is shared between cases, so refusals of an earlier script would be counted again
        // without this.
        exectest::gLog.clear();
        cTire tire;
        EXPECT_TRUE(tire.ReadScript(TirePath("T", c.text).c_str()));
        EXPECT_FLOAT_EQ(tire.*c.field, c.expected);
        EXPECT_EQ(CountLogLines("refused"), c.refusals);
        // Refused values must not reach the formulas by another way, so the coefficients have to
        // be finite after each script, even the one whose four divisors are all 0.
        const T_TIRE_COEFFICIENTS k = tire.Coefficients(3000.0f, 20.0f);
        EXPECT_TRUE(std::isfinite(k.mu) && std::isfinite(k.stiffness)) << "no NaN from any script";
    }
    cTire tire;
    // Set by hand beforehand, so that a failed read which still wrote to the field would show.
    tire.grip = 1.7f;
    EXPECT_FALSE(tire.ReadScript(exectest::Sys(scripts / "Tires" / "Missing.ini").c_str()));
    EXPECT_FLOAT_EQ(tire.grip, 1.7f) << "a script that cannot be opened changes nothing";
}

TEST_F(TireTest, RimOfTwiceTheRadiusScalesContactAndStiffness)
{
    cWheel wheel;
    // The tyre is read first because the rim script scales what the tyre already holds. A rim of
    // 0.6 on a tyre of 0.3 is a ratio of 2: the contact length doubles from 0.2 to 0.4, and the
    // stiffness grows by the square root, from 1000 to about 1414.
    ASSERT_TRUE(wheel.tire.ReadScript(TirePath("T", "[Tire]\r\nRU=0.3\r\nL0=0.2\r\nC0=1000\r\nW=0.2\r\n").c_str()));
    Write(scripts / "Rims" / "R.ini", "[Rim]\r\nR=0.6\r\nMASS=15\r\n");
    ASSERT_TRUE(wheel.ReadRimScript(exectest::Sys(scripts / "Rims" / "R.ini").c_str()));
    EXPECT_FLOAT_EQ(wheel.tire.contactlength, 0.4f);
    EXPECT_FLOAT_EQ(wheel.tire.stiffnesscoefficient, 1000.0f * std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(wheel.tire.unloadedradius, 0.6f);
    EXPECT_FLOAT_EQ(wheel.geometry->radius, 0.6f) << "the cylinder takes the rim radius";
    EXPECT_FLOAT_EQ(wheel.body->mass, 15.0f);
    EXPECT_EQ(wheel.geometry->surface, 16u) << "rubber";

    // Width goes from 0.2 to 0.4, and the stiffness grows by 2 to the power 0.3 on top of the
    // earlier scaling: 1414 x 1.231 is about 1741. The refused radius neither stops the width from
    // being taken nor makes the read fail.
    Write(scripts / "Rims" / "W.ini", "[Rim]\r\nW=0.4\r\nR=0\r\n");
    ASSERT_TRUE(wheel.ReadRimScript(exectest::Sys(scripts / "Rims" / "W.ini").c_str()));
    EXPECT_FLOAT_EQ(wheel.tire.width, 0.4f);
    EXPECT_FLOAT_EQ(wheel.tire.stiffnesscoefficient, 1000.0f * std::sqrt(2.0f) * std::pow(2.0f, 0.3f));
    EXPECT_FLOAT_EQ(wheel.radius, 0.6f) << "a rim radius of 0 is refused";
}

TEST_F(TireTest, WrittenScriptReadsBackTheSame)
{
    cTire tire;
    ASSERT_TRUE(tire.ReadScript(TirePath("T", "[Other]\r\nX=1\r\n[Tire]\r\nHS=3\r\nPTUC=4\r\nKCSG=5\r\n"
                                              "MAX_CAMBER=8\r\nUC0=1.25\r\n").c_str()));
    const std::string path = exectest::Sys(scripts / "Tires" / "T.ini");
    // Writes over the file just read, which is why the foreign section can be looked for in it.
    // The camber limit is held in radians and has to be turned back into degrees, or reading it
    // again would convert it twice.
    ASSERT_TRUE(tire.WriteScript(path.c_str()));
    const std::string text = exectest::Read(scripts / "Tires" / "T.ini");
    EXPECT_NE(text.find("[Other]"), std::string::npos) << "other sections are kept";
    EXPECT_NE(text.find("MAX_CAMBER=8.000000"), std::string::npos) << "written in degrees: " << text;
    cTire back;
    ASSERT_TRUE(back.ReadScript(path.c_str()));
    for (float cTire::*field : {&cTire::hs, &cTire::ptuc, &cTire::kcsg, &cTire::maxcamber, &cTire::grip,
                                &cTire::stiffnesscoefficient, &cTire::unloadedradius}) {
        // The tolerance leaves room for the rounding of numbers written as text.
        EXPECT_NEAR(back.*field, tire.*field, 1e-5f);
    }
}

TEST(Tire, ForcesStayWithinTheFrictionCircle)
{
    cTire tire;
    uint32_t cases = 0;
    for (float load : {0.0f, 50.0f, 1000.0f, 4000.0f, 12000.0f}) {
        for (float vlat : {-20.0f, -2.0f, -0.1f, 0.0f, 0.3f, 5.0f, 30.0f}) {
            for (float vroll : {-30.0f, -0.2f, 0.0f, 0.4f, 10.0f, 60.0f}) {
                for (float spin : {-300.0f, 0.0f, 20.0f, 500.0f}) {
                    for (float drive : {0.0f, 3000.0f}) {
                        Rolling r;
                        // Slip left over from the previous combination would otherwise leak into
                        // this one; the body is new each time, so its force starts at 0.
                        tire.Reset();
                        r.contact.velocity = {vlat, vroll, 0.0f};
                        r.wheel.localangularvelocity.x = spin;
                        tire.Step(&r.wheel, load, drive, 100.0f, &r.contact);
                        const T_TIRE_COEFFICIENTS k = tire.Coefficients(load, std::fabs(vroll));
                        const float horizontal = std::hypot(r.wheel.force.x, r.wheel.force.y);
                        ASSERT_TRUE(std::isfinite(horizontal) && std::isfinite(r.wheel.localangularvelocity.x));
                        // The length of the combined lateral and longitudinal force may not exceed
                        // grip times load. The factor allows for rounding, and the small constant
                        // is what remains as a limit when the load is 0.
                        ASSERT_LE(horizontal, k.mu * load * 1.0001f + 1e-3f)
                            << "load " << load << " vlat " << vlat << " vroll " << vroll << " spin " << spin;
                        ASSERT_FLOAT_EQ(r.wheel.force.z, load) << "the load along the normal";
                        ASSERT_GE(tire.slipratio, -1.0f);
                        ASSERT_LE(tire.radius, tire.unloadedradius);
                        cases++;
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 5u * 7u * 6u * 4u * 2u);
}

TEST(Tire, LateralForceIsOddAndOpposesTheSlide)
{
    cTire tire;
    // One set of coefficients, taken at 4000 N and 10 m/s, serves the whole test, so differences
    // between the calls come from the arguments of Lateral alone.
    const T_TIRE_COEFFICIENTS k = tire.Coefficients(4000.0f, 10.0f);
    for (float vroll : {-15.0f, -0.3f, 0.0f, 0.2f, 15.0f}) {
        for (float vlat : {0.05f, 0.5f, 3.0f, 25.0f}) {
            SCOPED_TRACE(testing::Message() << "vroll " << vroll << " vlat " << vlat);
            float fy1, mz1, fy2, mz2;
            // Camber is 0 here, so that the slide is the one source of force and turning its sign
            // must turn both force and moment. A vroll of 0 is among the cases because a slip
            // angle taken from a plain quotient would break down there.
            tire.Lateral(4000.0f, vlat, vroll, k.stiffness, k.mu, k.camberstiffness, 0.0f, &fy1, &mz1);
            tire.Lateral(4000.0f, -vlat, vroll, k.stiffness, k.mu, k.camberstiffness, 0.0f, &fy2, &mz2);
            EXPECT_FLOAT_EQ(fy1, -fy2);
            EXPECT_FLOAT_EQ(mz1, -mz2);
            EXPECT_LT(fy1, 0.0f) << "a slide to +lateral meets a force to -lateral, rolling or not";
            EXPECT_TRUE(std::isfinite(fy1) && std::isfinite(mz1));
        }
    }
    float fy, mz;
    // The coefficients still belong to 4000 N, so the zero has to come from the load argument
    // itself.
    tire.Lateral(0.0f, 3.0f, 10.0f, k.stiffness, k.mu, k.camberstiffness, 0.0f, &fy, &mz);
    EXPECT_EQ(fy, 0.0f) << "no load, no force";
    // A camber of -1.3 radians is about 74 degrees from upright.
    tire.Lateral(4000.0f, 3.0f, 10.0f, k.stiffness, k.mu, k.camberstiffness, -1.3f, &fy, &mz);
    EXPECT_EQ(fy, 0.0f) << "a wheel lying flat";
}

TEST(Tire, LongitudinalDriveAndBrake)
{
    cTire tire;
    {
        SCOPED_TRACE("a free-rolling wheel at speed keeps its slip near 0");
        Rolling r;
        r.contact.velocity = {0.0f, 20.0f, 0.0f};
        // Rolling towards +y means a negative spin about x, so this spin matches the road speed of
        // 20 m/s exactly.
        r.wheel.localangularvelocity.x = -20.0f / tire.radius;
        tire.Step(&r.wheel, 4000.0f, 0.0f, 0.0f, &r.contact);
        EXPECT_NEAR(tire.slipratio, 0.0f, 0.02f) << "only the rolling resistance slips it";
    }
    {
        SCOPED_TRACE("an unloaded wheel spins up under drive and gives no force");
        Rolling r;
        tire.Reset();
        tire.Step(&r.wheel, 0.0f, 100.0f, 0.0f, &r.contact);
        // Torque 100 over a step of 0.004 s on an inertia of 1 gives a spin of 0.4.
        EXPECT_FLOAT_EQ(r.wheel.localangularvelocity.x, 0.004f * 100.0f);
        EXPECT_FLOAT_EQ(std::hypot(r.wheel.force.x, r.wheel.force.y), 0.0f);
    }
    {
        SCOPED_TRACE("a brake on an unloaded spinning wheel stops it, never reverses it");
        Rolling r;
        tire.Reset();
        r.wheel.localangularvelocity.x = 0.1f;
        // A brake torque of 1000 could change the spin by 4 in one step, far more than the 0.1
        // there is, so it has to stop at 0 exactly.
        tire.Step(&r.wheel, 0.0f, 0.0f, 1000.0f, &r.contact);
        EXPECT_EQ(r.wheel.localangularvelocity.x, 0.0f);
    }
}

}  // namespace
