// The car and its vehicle script: the script's file name, the numbering of the cars of a
// world, the folders and the Default fallback, the two parts, the round trip of a full
// script, bad scripts and names, and the size of the state.
#include <gtest/gtest.h>

#include <cstring>
#include "car/tests/car_fixture.h"
#include "exec/tests/testing.h"

namespace {

using namespace cartest;
using objecttest::CountLogLines;

TEST_F(CarTest, ScriptFileNameFromTheObjectName)
{
    struct Case {
        std::string name;
        std::string file;
        const char *why;
    };
    const std::string seventy(70, 'a');
    // The name is first limited to 64 characters and the '_' is looked for in what is left. In the
    // last row the '_' stands at index 66, so it is gone before the search and 64 letters remain.
    // A cut at a leading '_' would leave no name at all.
    const Case cases[] = {
        {"Racer_01", "Racer.ini", "cut at the last '_'"},
        {"Big_Racer_12", "Big_Racer.ini", "only the last '_' cuts"},
        {"Racer", "Racer.ini", "no '_': the whole name"},
        {"_Racer", "_Racer.ini", "a leading '_' does not cut"},
        {seventy, std::string(64, 'a') + ".ini", "at most 64 characters of the name"},
        {std::string(66, 'b') + "_x", std::string(64, 'b') + ".ini", "the '_' past 64 characters is not seen"},
    };
    // Without a current world the car is not numbered and joins no world, so it can live on the
    // stack and end with the test.
    _GameCarBase.world = nullptr;
    cCar car("Name", nullptr);
    for (const Case &c : cases) {
        AllocString(c.name.c_str(), &car.name);
        // Room for CAR_SCRIPT_NAME characters, the four of ".ini" and the closing zero.
        char file[CAR_SCRIPT_NAME + 5];
        car.GetScriptFileName(file);
        EXPECT_EQ(std::string(file), c.file) << c.why;
    }
}

TEST_F(CarTest, CarsAreNumberedInTheirWorld)
{
    WriteScript("", "Racer", kPresentation);
    auto *first = new cCar("Racer", nullptr);
    auto *second = new cCar("Racer", nullptr);
    auto *third = new cCar("Racer", nullptr);
    EXPECT_STREQ(first->name.text, "Racer_01");
    EXPECT_STREQ(second->name.text, "Racer_02");
    EXPECT_STREQ(third->name.text, "Racer_03");
    // The number counts from 0 while the suffix counts from 1, so the third car holds 2 and is
    // called _03.
    EXPECT_EQ(third->vehiclenumber, 2u);
    EXPECT_EQ(CountWorldCars(), 3u);
    ASSERT_NE(third->node, nullptr);
    EXPECT_EQ(third->node->node.type, PTRNODE_VEHICLE);
    EXPECT_EQ(third->world, world);
    // The script was written as Racer.ini while the car is now Racer_03. It is found because the
    // file name is cut at the last '_'.
    EXPECT_STREQ(third->cardisplay.script.text[0], "Racer") << "the script is found through the numbered name";
    EXPECT_EQ(third->body->rest.force, 1000000.0f) << "the car's own wake thresholds";
    EXPECT_EQ(third->body->rest.torque, 500000.0f);
    EXPECT_FALSE(third->body->flags & BODY_TILT_LIMIT);
    EXPECT_NE(FindNode(_ExecBase.usertime.head, "CarForce"), nullptr);
    uint32_t watches = 0;
    // The list ends in a tail node whose succ is null. That node is no entry, so the walk stops
    // before reading its name.
    for (t_Node *n = _ExecBase.usertime.head; n->succ != nullptr; n = n->succ) {
        watches += std::strncmp(n->name, "Car", 3) == 0;
    }
    // Three cars exist by now. One set per car would give 15, so the stopwatches are made once and
    // then shared.
    EXPECT_EQ(watches, 5u) << "five stopwatches shared by every car";
}

TEST_F(CarTest, MechanicsFolderAndDefaultFallback)
{
    // The second value is the idle rpm. Here it is 800 against 900 in kMechanics, which tells the
    // two files apart in the checks below.
    const std::string motor = "MOTOR=1,800,0,9000,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\r\n";
    WriteScript("", "Racer", std::string(kPresentation) + kMechanics);
    WriteScript("Default", "Racer", motor);
    {
        SCOPED_TRACE("the sub-folder has no file: its mechanics come from Default");
        // Nothing has been written to Tuned yet. The last block writes that file, so the order of
        // the three blocks matters.
        auto *car = new cCar("Racer", "Tuned");
        EXPECT_EQ(car->motor.idlerpm, 800);
        EXPECT_EQ(car->gearbox.gearcount, 7) << "Default holds no GEARBOX";
        EXPECT_STREQ(car->cardisplay.script.text[0], "Racer") << "the presentation from the model's own file";
    }
    {
        SCOPED_TRACE("a null folder reads part 0 only, though the model's file holds the mechanics");
        auto *car = new cCar("Racer", nullptr);
        // A freshly built motor supplies the expected defaults, so the test goes on holding when a
        // default changes.
        const cMotor defaults;
        // Neither 800 from Default nor 900 from the model's own file may show up: without a
        // folder, no mechanics are read from either.
        EXPECT_EQ(car->motor.idlerpm, defaults.idlerpm);
        EXPECT_EQ(car->gearbox.gearcount, 7);
        EXPECT_EQ(car->mechanics.wheelcount, 0) << "no wheels without CHASSIS";
        EXPECT_EQ(car->body->mass, 0.0f) << "no BODY";
        EXPECT_EQ(car->device, static_cast<void *>(&car->input)) << "DEVICE makes the member the device";
    }
    {
        SCOPED_TRACE("the sub-folder's own file");
        WriteScript("Tuned", "Racer", kMechanics);
        auto *car = new cCar("Racer", "Tuned");
        EXPECT_EQ(car->motor.idlerpm, 900);
        EXPECT_EQ(car->motor.maxrpm, 12000);
        EXPECT_EQ(car->gearbox.gearcount, 5);
        EXPECT_EQ(car->mechanics.wheelcount, 4);
        EXPECT_EQ(car->mechanics.transmission.mode, DRIVE_ALL);
        EXPECT_EQ(car->body->mass, 1200.0f);
        EXPECT_EQ(car->motor.starttime, 60) << "reading the script sets the start time";
        EXPECT_EQ(car->motor.curve[0], 0.0f);
        EXPECT_EQ(car->motor.curve[21], 0.0f);
    }
}

TEST_F(CarTest, NoModelIsReportedAndTheCarStays)
{
    // The log is emptied first, so the count of one belongs to this constructor alone.
    exectest::gLog.clear();
    auto *car = new cCar("Nothing", nullptr);
    EXPECT_EQ(CountLogLines("Could not open car model"), 1u);
    EXPECT_EQ(car->node->node.type, PTRNODE_VEHICLE) << "the car is in use, without display";
    const cMotor defaults;
    EXPECT_EQ(car->motor.idlerpm, defaults.idlerpm);
    EXPECT_GT(car->mechanics.wheels[0].tire.radius, 0.0f) << "safe tyre sizes without a mechanics part";
    EXPECT_GT(car->mechanics.wheelradius, 0.0f);
    cTransmission &t = car->mechanics.transmission;
    // The transmission holds pointers to the wheels' spins, not copies, so a spin written to a
    // wheel is seen at the next Distribute.
    EXPECT_EQ(t.rear.b, car->mechanics.wheels[3].Spin()) << "the wheels are linked without TRANSMISSION or CHASSIS";
    *car->mechanics.wheels[2].Spin() = 10.0f;
    // Wheel 2 spins at 10 and wheel 3 at 0, so the mean is (10 + 0) / 2 = 5.
    EXPECT_FLOAT_EQ(t.Distribute(100.0f, false), 5.0f) << "the rear differential's mean spin";
    for (int i = 0; i < 8; i++) {
        car->Control();
    }
    EXPECT_EQ(car->motor.state, MOTOR_OFF) << "no wheel on the ground: no throttle reaches the engine";
}

TEST_F(CarTest, SaveLoadSaveIsByteIdentical)
{
    WriteScript("Tuned", "Racer", kMechanics);
    WriteScript("", "Racer", kPresentation);
    auto *car = new cCar("Racer", "Tuned");
    const fs::path out = vehicules / "Out";
    fs::create_directories(out);
    // The folder text is joined directly to the file name, so it has to end in a separator.
    const std::string folder = exectest::Sys(out) + "\\";
    ASSERT_TRUE(car->SaveScript(folder.c_str(), CAR_MECHANICS));
    const std::string first = exectest::Read(out / "Racer.ini");
    EXPECT_NE(first.find("GEARBOX=15,5,4000,9000,3.500000"), std::string::npos) << first;

    // The second car stays out of the world and is built without a folder. Its constructor reads
    // no mechanics, so whatever the second save writes came through LoadScript.
    _GameCarBase.world = nullptr;
    cCar copy("Racer", nullptr);
    ASSERT_TRUE(copy.LoadScript(folder.c_str(), CAR_MECHANICS));
    const fs::path again = vehicules / "Again";
    fs::create_directories(again);
    const std::string folder2 = exectest::Sys(again) + "\\";
    ASSERT_TRUE(copy.SaveScript(folder2.c_str(), CAR_MECHANICS));
    EXPECT_EQ(exectest::Read(again / "Racer.ini"), first);
    // This ties kMechanics to the writer's format: the order of the commands, the number of
    // decimals and the line ends must be just what SaveScript produces. A change to the constant
    // or to the writer has to be made in both.
    EXPECT_EQ("[Handlers]\r\n" + std::string(kMechanics) + "\r\n", first) << "the writer's own text";
}

TEST_F(CarTest, BadScriptsLeaveTheDefaults)
{
    struct Case {
        std::string text;
        const char *why;
    };
    // Each row must be refused as a whole. The GEARBOX row with 16 values, for example, asks for 5
    // gears: had its first values been taken before the count was checked, the gear count would no
    // longer be the default.
    const Case cases[] = {
        {"", "an empty section"},
        {"MOTOR=1,2,3\r\nGEARBOX=1\r\nTRANSMISSION=2,3\r\n", "too few parameters"},
        {"MOTOR=" + std::string(200, '1') + "\r\n", "a single huge word"},
        {"GEARBOX=15,5,4000,9000,3.5,-2,0,0.4,0.3,0.25,0.2,0.15,0.1,0,9,9\r\n", "too many parameters"},
        {"MOTORS=1\r\nGEAR=1\r\nFOO BAR\r\n", "unknown keywords"},
        {std::string(kMechanics).substr(0, 40), "a cut text"},
        {"DISPLAY=..\\..\\Secret,1\r\n", "a model name with separators"},
    };
    const cMotor motor;
    const cGearBox gearbox;
    for (const Case &c : cases) {
        // The same text goes into the mechanics folder and into the model's own file, so the
        // readers of both parts meet it.
        WriteScript("Bad", "Racer", c.text);
        WriteScript("", "Racer", c.text);
        auto *car = new cCar("Racer", "Bad");
        EXPECT_EQ(car->motor.idlerpm, motor.idlerpm) << c.why;
        EXPECT_EQ(car->motor.maxrpm, motor.maxrpm) << c.why;
        EXPECT_EQ(car->motor.curve[5], motor.curve[5]) << c.why;
        EXPECT_EQ(car->gearbox.gearcount, gearbox.gearcount) << c.why;
        EXPECT_EQ(car->gearbox.shiftup, gearbox.shiftup) << c.why;
        EXPECT_EQ(car->mechanics.transmission.mode, DRIVE_REAR) << c.why;
        EXPECT_FALSE(car->cardisplay.script.read) << c.why;
    }
}

TEST_F(CarTest, ScriptLimitsAreKept)
{
    std::string motor = "MOTOR=0,1000,0,25000";
    // Adds 29 values to the four above, for a complete command of 33. A shorter one would be
    // refused for its count and the limits would not be tested.
    for (int i = 0; i < 29; i++) {
        motor += ",1";
    }
    WriteScript("Limits", "Racer", motor + "\r\nGEARBOX=1,12,4000,9000,1,-1,0,1,1,1,1,1,1,0\r\n");
    auto *car = new cCar("Racer", "Limits");
    EXPECT_EQ(car->motor.maxrpm, MOTOR_MAX_RPM) << "a maximum of 25,000 reads as 20,000";
    car->motor.state = MOTOR_RUNNING;
    // SetRpm holds the request of 30000 at the motor's maximum, which was itself limited to 20000
    // on reading. The torque lookup below therefore runs at the highest rpm a motor can have.
    car->motor.SetRpm(30000);
    EXPECT_EQ(car->motor.rpm, MOTOR_MAX_RPM);
    EXPECT_TRUE(std::isfinite(car->motor.GetTorque(255, float(car->motor.rpm)))) << "the curve's end is never passed";
    EXPECT_EQ(car->gearbox.gearcount, 7) << "a gear count of 12 reads as 7";
    EXPECT_EQ(car->gearbox.shiftdelay, 1u);
}

TEST_F(CarTest, UnsafeNamesOpenNothing)
{
    struct Case {
        const char *model;
        const char *folder;
        const char *why;
    };
    const Case cases[] = {
        {"..", nullptr, "a parent folder as a model"},
        {"a\\b", nullptr, "a separator"},
        {"a/b", nullptr, "a host separator"},
        {"Racer", "..\\..", "a mechanics folder above the vehicles"},
        {"Racer", "Default/../..", "a folder with separators"},
        {"", nullptr, "an empty name"},
    };
    // A good script for Racer exists, so the two Racer rows are refused for their folder and not
    // for a missing file.
    WriteScript("", "Racer", kPresentation);
    for (const Case &c : cases) {
        exectest::gLog.clear();
        auto *car = new cCar(c.model, c.folder);
        // At least one line and not exactly one, since model and folder are checked names and the
        // test does not fix how often a refusal is logged.
        EXPECT_GE(CountLogLines("not a vehicle"), 1u) << c.why;
        EXPECT_EQ(car->motor.idlerpm, cMotor().idlerpm) << c.why;
    }
    EXPECT_TRUE(IsSafeModelName("Racer-2_b"));
    // The limit is 64 characters, the same length at which script file names are cut.
    EXPECT_FALSE(IsSafeModelName(std::string(65, 'a').c_str()));
}

TEST_F(CarTest, StateSizeIsTheSumOfItsParts)
{
    auto *car = RigCar();
    // The sum is spelled out by parts so that a member added to the saved state, but not to
    // GetStateSize, shows up here. The literal sizes below pin the layout itself.
    const uint32_t parts = BODY_STATE_SIZE + AUTOPILOT_STATE_SIZE + DEVICE_STATE_SIZE + 2 * MOTOR_STATE_SIZE +
                           GEARBOX_STATE_SIZE + CAR_WHEELS * (BODY_STATE_SIZE + SUSPENSION_STATE_SIZE) +
                           CAR_DAMAGES * 4 + 2 + 2 + 2 + CAR_WHEELS * (TIRE_STATE_SIZE + SUSPENSION_SETTING_SIZE) + 4 +
                           RACESTATE_STATE_SIZE + CAR_MOTION_STATE_SIZE;
    EXPECT_EQ(car->GetStateSize(), parts);
    EXPECT_EQ(MOTOR_STATE_SIZE, 30u);
    EXPECT_EQ(GEARBOX_STATE_SIZE, 6u);
    // The car is the only object in this world, so the world's total is its own header plus one
    // car.
    EXPECT_EQ(world->GetWorldStateSize(), WORLD_STATE_SIZE + parts);

    // The values are spread over motor, jet, gearbox, damage and input. A part that is skipped, or
    // read at the wrong offset, then shows in at least one check.
    car->motor.state = MOTOR_RUNNING;
    car->motor.rpm = 4321;
    car->jet.water = 400.0f;
    car->gearbox.gear = 5;
    car->gearbox.shifttimer = 77;
    car->mechanics.damage[3] = 0.25f;
    car->input.accelerator = 200;
    std::vector<uint8_t> saved(car->GetStateSize());
    car->SaveState(saved.data());
    // The reset wipes the car between saving and loading, so the values checked below can have
    // come only from the buffer.
    car->Reset();
    EXPECT_EQ(car->motor.rpm, 0);
    car->LoadState(saved.data());
    EXPECT_EQ(car->motor.rpm, 4321);
    EXPECT_EQ(car->jet.water, 400.0f);
    EXPECT_EQ(car->gearbox.gear, 5);
    EXPECT_EQ(car->gearbox.shifttimer, 77u);
    EXPECT_EQ(car->mechanics.damage[3], 0.25f);
    EXPECT_EQ(car->input.accelerator, 200);
    std::vector<uint8_t> again(car->GetStateSize());
    // A second save compares all the bytes, including those of members that no check above names.
    car->SaveState(again.data());
    EXPECT_EQ(again, saved);
}

}  // namespace
