// The test car: its scene holds every part the car display binds, placed as the shared
// description says; its dashboards hold "DB_Dashboard01"; the car is built from its
// vehicle scripts with every command read, and its rims and tyres from their scripts.
#include <algorithm>
#include <cctype>
#include <cmath>
#include "car/car.h"
#include "content/testcar/testcar.h"
#include "content/tests/content_fixture.h"
#include "object/tests/object_fixture.h"

namespace {

using namespace contenttest;
using namespace testcar;

// Checks the generated car content in two ways: by opening the scenes and looking up their objects
// by name, and by building a whole cCar from its scripts. Sizes, positions and masses are compared
// with the constants of the testcar namespace, so a change there needs newly generated content.
// Where messages matter, CatchLog comes before the work and Complaints after it. The last test
// also needs the test dynamics and the thread's resource root in place before the car is built.
constexpr uint32_t kCarFlags = LOADF_WELD | LOADF_MAPS;   // the display's open-mode word 3

std::string Lower(std::string s)
{
    for (char &c : s) {
        // The cast matters: tolower is undefined for negative values, which a plain char can hold.
        c = char(std::tolower(uint8_t(c)));
    }
    return s;
}

class CarContentTest : public ContentTest {
protected:
    // The model's name gives both the folder and the file: Vehicules/Cars/TestCar/TestCar.vsf.
    fs::path Car() const { return Scenes() / "Vehicules" / "Cars" / kModel / (std::string(kModel) + ".vsf"); }
    // Allows 0.1 mm per axis. EXPECT rather than ASSERT lets one call report all three axes.
    static void ExpectNear(const fvector &a, const T_TESTCAR_POINT &b, const std::string &why)
    {
        EXPECT_NEAR(a.x, b.x, 1e-4f) << why;
        EXPECT_NEAR(a.y, b.y, 1e-4f) << why;
        EXPECT_NEAR(a.z, b.z, 1e-4f) << why;
    }
};

TEST_F(CarContentTest, TheSceneHoldsEveryPartTheDisplayBinds)
{
    exectest::CatchLog();
    t_scene *car = Open(Car(), kCarFlags);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
    auto *model = reinterpret_cast<t_object *>(car->root.resource.children.head);
    // Makes sure that the head is a real object and not the end of an empty list before its name
    // is read.
    ASSERT_NE(model->resource.resource.node.succ, nullptr);
    EXPECT_EQ(Name(model), kModel) << "the model is the first top-level object";
    for (const char *material : {"body", "glass"}) {
        EXPECT_NE(FindNode(car->materials.head, material), nullptr) << material;
    }
    std::vector<t_object *> parts = Children(model);
    std::vector<std::string> names;
    for (t_object *p : parts) {
        names.push_back(Name(p));
    }
    // Each part table takes two front and two back nodes whose names contain the part's.
    for (const char *part : {"Wheel", "TransT", "TransW", "Axis", "ArmM", "ArmH", "ArmL", "DamperH", "DamperL"}) {
        int front = 0, back = 0;
        for (const std::string &n : names) {
            // The part's name may stand anywhere and in any case; the first letter then decides
            // the side. For "Wheel", FLWheel and FRWheel count as front, BLWheel and BRWheel as
            // back. A further object such as "FLWheelCap" would raise the front count to 3 and
            // fail the test.
            if (Lower(n).find(Lower(part)) != std::string::npos) {
                front += std::toupper(uint8_t(n[0])) == 'F' ? 1 : 0;
                back += std::toupper(uint8_t(n[0])) == 'B' ? 1 : 0;
            }
        }
        EXPECT_EQ(front, 2) << part;
        EXPECT_EQ(back, 2) << part;
    }
    for (const char *name : {"Shadow", "Head", "MotorParticules", "WingBody", "BoundingVolume"}) {
        // These names have to match exactly and occur once; the two below need only be part of at
        // least one name.
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
    for (const char *partial : {"DB_Dashboard", "PipeParticules"}) {
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string &n) {
            return n.find(partial) != std::string::npos;
        })) << partial;
    }
    // The wheels where the description has them, as wide and as tall.
    for (uint32_t w = 0; w < kWheels; w++) {
        t_object *wheel = Find(car, kWheelNames[w]);
        ASSERT_NE(wheel, nullptr) << kWheelNames[w];
        // Row 3 of the matrix is the position. It is relative to the model, the wheel's parent,
        // and so compares directly with the car frame.
        ExpectNear(FMatRow(wheel->local, 3), kWheelCentres[w], kWheelNames[w]);
        // In the car's frame x runs across and z up, so half[0] is half the tyre's width and
        // half[2] its radius.
        EXPECT_NEAR(wheel->half[0], kWheelHalfWidth, 1e-3f) << kWheelNames[w];
        EXPECT_NEAR(wheel->half[2], kWheelRadius, 1e-3f) << kWheelNames[w];
    }
    // The collision volume: two hulls, then a sphere at each wheel centre in wheel order.
    t_object *volume = Find(car, "BoundingVolume");
    ASSERT_NE(volume, nullptr);
    EXPECT_NE(volume->flags & OBJF_KILL, 0u);
    const std::string props = Props(volume);
    for (const char *key : {"[COLLISION]", "TYPE=AGGREGATE", "MAX_TRIANGLE=200"}) {
        EXPECT_NE(props.find(key), std::string::npos) << key;
    }
    const std::vector<t_object *> shapes = Children(volume);
    // ASSERT, because the loops below index the shapes up to 2 + 3 = 5.
    ASSERT_EQ(shapes.size(), 2u + kWheels);
    for (uint32_t i = 0; i < shapes.size(); i++) {
        // The order counts as well as the types: numbers 0 and 1 are the hulls, 2 to 5 the
        // spheres.
        EXPECT_NE(Props(shapes[i]).find(i < 2 ? "TYPE=HULL" : "TYPE=SPHERE"), std::string::npos) << Name(shapes[i]);
    }
    for (uint32_t w = 0; w < kWheels; w++) {
        fvector centre;
        // World centres equal the car-frame values only while the model stands unturned at the
        // scene's origin.
        GetObjectWorldCentre(shapes[2 + w], &centre);
        ExpectNear(centre, kWheelCentres[w], Name(shapes[2 + w]));
    }
    ExpectNear(FMatRow(Find(car, "PipeParticules01")->local, 3), kNozzle, "the nozzle");
    // Row 2 is the object's z axis; it has to point to +y, the rear of the car.
    ExpectNear(FMatRow(Find(car, "PipeParticules01")->local, 2), kNozzleDirection, "it blows along its z axis");
}

TEST_F(CarContentTest, TheDashboardScenesHoldTheirPanel)
{
    for (const char *file : {"Dashboard.vsf", "Dashboard_No_Damage.vsf"}) {
        t_scene *dashboard = Open(Scenes() / "Vehicules" / "Cars" / "TestCar" / file, kCarFlags);
        ASSERT_NE(dashboard, nullptr) << file;
        EXPECT_NE(Find(dashboard, "DB_Dashboard01"), nullptr) << file;
    }
}

TEST_F(CarContentTest, TheCarIsBuiltFromItsVehicleScripts)
{
    objecttest::StartTestDynamics();
    // Kept in a variable that lives to the end of the test, so the pointer handed over stays valid
    // until the previous root is put back.
    const std::string game = read3dstest::SystemPath(root / "ZVX") + "\\";
    const char *previous = SetThreadResourceRoot(game.c_str());
    exectest::CatchLog();
    auto *car = new cCar(kModel, "Default");
    // The display, the sounds, the particles and the dashboard are later work: their
    // missing files are theirs, not the scripts'.
    EXPECT_EQ(Complaints({"Could not open car model", "Car scene", "Car HUD", "DB_Dashboard01"}),
              std::vector<std::string>{});
    EXPECT_EQ(car->mechanics.wheelcount, kWheels) << "CHASSIS";
    EXPECT_EQ(car->mechanics.frontwheels, kFrontWheels);
    // This and the jet's and gearbox's figures are written out here, not taken from the testcar
    // constants: changing them in the vehicle scripts means changing them here too.
    EXPECT_EQ(car->motor.maxrpm, 7500) << "MOTOR";
    EXPECT_EQ(car->jet.maxrpm, 15000) << "JET";
    EXPECT_EQ(car->gearbox.gearcount, 6u) << "GEARBOX";
    EXPECT_FLOAT_EQ(car->body->mass, kBodyMass) << "BODY";
    EXPECT_TRUE(car->cardisplay.script.read) << "DISPLAY";
    for (uint32_t w = 0; w < kWheels; w++) {
        const cTire &tire = car->mechanics.wheels[w].tire;
        EXPECT_FLOAT_EQ(tire.unloadedradius, kWheelRadius) << "tyre " << w;
        // Only a positive value is asked for, so the tyre can be tuned without touching the test,
        // while a value left at zero still fails.
        EXPECT_GT(tire.nominalpressure, 0.0f) << "tyre " << w;
        EXPECT_GT(tire.gripload, 0.0f) << "tyre " << w;
        EXPECT_GT(tire.stiffnessload, 0.0f) << "tyre " << w;
        EXPECT_GT(tire.referencespeed, 0.0f) << "tyre " << w;
        EXPECT_FLOAT_EQ(car->mechanics.wheels[w].body->mass, kWheelMass) << "rim " << w;
    }
    // Once the display binds the model, the car it binds is the shared description's.
    if (car->cardisplay.model != nullptr) {
        EXPECT_TRUE(car->cardisplay.haswheels);
        for (uint32_t w = 0; w < kWheels; w++) {
            EXPECT_NEAR(car->cardisplay.wheels[w].radius, kWheelRadius, 1e-3f) << "wheel " << w;
            EXPECT_NEAR(car->cardisplay.wheels[w].halfwidth, kWheelHalfWidth, 1e-3f) << "wheel " << w;
        }
        // Stops the test unless there is exactly one nozzle, since the next line reads entry 0.
        ASSERT_EQ(car->cardisplay.nozzlecount, 1u);
        ExpectNear(car->cardisplay.nozzlepositions[0], kNozzle, "the nozzle");
    }
    // Taken down in the reverse order of the set-up: the car goes while its resource root and the
    // dynamics are still there.
    delete car;
    SetThreadResourceRoot(previous);
    objecttest::StopTestDynamics();
}

}  // namespace
