// The dashboard of a rig car over a model and a dashboard view built in memory: the HUD
// command and its missing resource, the values that move the needles of both trees, the
// speed units, the damage flashes and the warning lights, the messages and their
// priorities, the boost hint; and the generated test car's dashboard as the car drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "car_fixture.h"
#include "car/tests/drive_fixture.h"
#include "vision/followval.h"
#include "vision/material.h"
#include "vision/userprops.h"

namespace {

using namespace cartest;

// SPEED has no maximum of its own here, and the tests below expect full scale at 999. So 100 km/h
// turns the needle 100 / 999 x 270 = 27.03 degrees.
const char kNeedle[] = "[FOLLOW_VAL]\r\nFV_DATA=SPEED\r\nFV_TYPE=ROT\r\nFV_AXIS=Z\r\nFV_MIN_ANGLE=0\r\nFV_MAX_ANGLE=270\r\n";
const char kTacho[] = "[FOLLOW_VAL]\r\nFV_DATA=RPM\r\nFV_TYPE=ROT\r\nFV_AXIS=Z\r\nFV_MIN_ANGLE=0\r\nFV_MAX_ANGLE=180\r\n";
const char kLamp[] = "[FOLLOW_VAL]\r\nFV_DATA=MOTOR_DAMAGE\r\nFV_TYPE=COLOR\r\nFV_MIN_HUE=85\r\nFV_MAX_HUE=0\r\n";

// How far an object turned about its z axis, in degrees.
float Turn(const t_object *o)
{
    // The sign is dropped and atan2 reaches only 180 degrees, so a turn of 200 would read as 160.
    // The turns compared below stay well under that, at 90 degrees or less.
    return std::fabs(std::atan2(o->local.m[1], o->local.m[0])) * 180.0f / 3.1415927f;
}

// A rig car with two small trees of empty objects: a model with its dashboard, whose values land
// in the HUD's list 0, and a separate dashboard view, whose values land in list 1. ReadHud binds
// the values, then the tests set car fields directly and call UpdateDisplay or EndStep to see the
// needles, lamp and counters react.
class HudTest : public CarTest {
protected:
    cCar *car = nullptr;
    t_scene *racer = nullptr;        // held by the car once given
    t_scene *dash = nullptr;
    t_object *needle = nullptr;      // on the model's dashboard
    t_object *viewneedle = nullptr;  // on the dashboard view
    t_object *tacho = nullptr;
    t_object *lamp = nullptr;
    T_MATERIAL *lampmaterial = nullptr;

    void SetUp() override
    {
        CarTest::SetUp();
        car = RigCar();
        racer = NewScene("Racer");
        dash = NewScene("Dashboard");
        // A fatal failure in SetUp keeps the test body from running, though TearDown still does.
        ASSERT_NE(racer, nullptr);
        ASSERT_NE(dash, nullptr);
        t_object *model = Empty(racer, &racer->root, "Racer");
        t_object *board = Empty(racer, model, "DB_Dashboard");
        needle = Empty(racer, board, "Needle", kNeedle);
        t_object *view = Empty(dash, &dash->root, "DB_Dashboard01");
        viewneedle = Empty(dash, view, "Speedo", kNeedle);
        tacho = Empty(dash, view, "Tacho", kTacho);
        lamp = Empty(dash, view, "EngineLamp", kLamp);
        lampmaterial = CreateColourMaterial(&dash->materials, "Lamp", 0xff808080u);
        ASSERT_NE(lampmaterial, nullptr);
        // The scenes and the model are put in by hand and must be there before ReadHud, which
        // looks for the FOLLOW_VAL sections in both trees.
        cCarDisplay &d = car->cardisplay;
        d.carscene = racer;
        d.model = model;
        d.dashscene = dash;
    }
    void TearDown() override
    {
        delete car;                  // the values go before the scenes the car holds
        CarTest::TearDown();
    }
    // Makes an object that carries no mesh, only a name and, if given, its property text. The
    // ASSERT macros need a void function, so a failure is reported with EXPECT and the null check
    // below keeps the properties off a missing object.
    static t_object *Empty(t_scene *scene, t_object *parent, const char *name, const char *props = nullptr)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        t_object *o = CreateChildObject(parent, name, &init);
        EXPECT_NE(o, nullptr) << name;
        if (o != nullptr && props != nullptr) {
            SetObjectUserProps(scene, o, props, uint32_t(std::strlen(props)));
        }
        return o;
    }
    // Runs the HUD command as a car script would, from text in memory under a Handlers section. A
    // failed assert in here leaves only this helper, and the calling test goes on.
    void ReadHud(const char *lines)
    {
        const std::string text = std::string("[Handlers]\r\n") + lines;
        t_Script *script = LoadScript("HudTest.ini", 0, text.c_str(), uint32_t(text.size()));
        ASSERT_NE(script, nullptr);
        car->hud.ReadScript(script, car);
        RemoveResource(&script->resource);
        // The lamp's material, as FV_MATERIAL gives it from a mesh group.
        for (t_Node *n = car->hud.lists[1].head; n->succ != nullptr; n = n->succ) {
            // The list links the nodes at the start of the values, hence the cast. The loop stops
            // at the node without a successor, which is the list's end mark and no value.
            auto *v = reinterpret_cast<T_FOLLOW_VAL *>(n);
            if (v->object == lamp) {
                v->extra = lampmaterial;
            }
        }
    }
    std::vector<T_FOLLOW_VAL *> Nodes(uint32_t list, const char *name)
    {
        std::vector<T_FOLLOW_VAL *> found;
        // Several objects can follow the same value, so the search goes on from the node after
        // each match until none is left.
        for (t_Node *n = FindNode(car->hud.lists[list].head, name); n != nullptr; n = FindNode(n->succ, name)) {
            found.push_back(reinterpret_cast<T_FOLLOW_VAL *>(n));
        }
        return found;
    }
    // Writes the whole flag word, so it also clears every other game flag, the start countdown
    // included.
    void Damage(bool on) { world->settings.gameflags = on ? GAME_DAMAGE : 0; }
    bool LampFlashes() const
    {
        // The lamp's material is made mid grey, so full white in all three channels comes from a
        // flash and not from its starting colour. The alpha is not looked at.
        return lampmaterial->device[0] == 1.0f && lampmaterial->device[1] == 1.0f && lampmaterial->device[2] == 1.0f;
    }
};

TEST_F(HudTest, TheCommandBindsBothTreesAndLogsAMissingHud)
{
    exectest::CatchLog();
    ReadHud("HUD=Default\r\n");
    EXPECT_TRUE(Logged("Car HUD Default not found")) << "without a display there is no bank list to open it from";
    EXPECT_EQ(car->hud.resource, nullptr);
    EXPECT_STREQ(car->hud.script.text[0], "Default") << "the name is kept and written back";
    EXPECT_EQ(CountListEntries(&car->hud.lists[0]), 1u) << "only the values an object took stay";
    ASSERT_EQ(Nodes(0, "SPEED").size(), 1u);
    EXPECT_EQ(Nodes(0, "SPEED")[0]->object, needle);
    // The speedo, the tacho and the engine lamp; the view's own top object has no properties and
    // adds none.
    EXPECT_EQ(CountListEntries(&car->hud.lists[1]), 3u);
    ASSERT_EQ(Nodes(1, "RPM").size(), 1u);
    // The value points at the motor's live field, so a changed rpm shows at the next update
    // without binding again. The maximum beside it is a copy taken when the value was bound.
    EXPECT_EQ(Nodes(1, "RPM")[0]->source, &car->motor.rpm);
    EXPECT_EQ(Nodes(1, "RPM")[0]->sourcemax, float(car->motor.maxrpm));

    // Read again: the lists are built anew, not doubled.
    ReadHud("HUD=Default\r\n");
    EXPECT_EQ(CountListEntries(&car->hud.lists[1]), 3u);

    exectest::CatchLog();
    ReadHud("HUD=..\\Elsewhere\r\n");
    EXPECT_TRUE(Logged("is not a resource name")) << "a name that leaves the resource folder";
    // A refused name does not replace the one kept from the last good command.
    EXPECT_STREQ(car->hud.script.text[0], "Default");
}

TEST_F(HudTest, NeedlesFollowTheCarAndTheSpeedUnit)
{
    ReadHud("HUD=Default\r\n");
    // Forwards is negative y, which is why the speed factors are negative too: -27.78 m/s x -3.6 =
    // 100 km/h.
    car->body->localvelocity.y = -100.0f / 3.6f;   // 100 km/h forward
    car->motor.rpm = car->motor.maxrpm / 2;
    car->hud.UpdateDisplay(car);
    EXPECT_NEAR(Turn(needle), 100.0f / 999.0f * 270.0f, 0.01f);
    EXPECT_NEAR(Turn(viewneedle), 100.0f / 999.0f * 270.0f, 0.01f);
    EXPECT_NEAR(Turn(tacho), 90.0f, 0.01f);

    // The view's values are a local human's only.
    car->input.entity = 2;
    car->body->localvelocity.y = -200.0f / 3.6f;
    car->hud.UpdateDisplay(car);
    EXPECT_NEAR(Turn(needle), 200.0f / 999.0f * 270.0f, 0.01f);
    // The view's needle keeps its 27.03 degrees from the update before, while the model's needle
    // goes on to 54.05.
    EXPECT_NEAR(Turn(viewneedle), 100.0f / 999.0f * 270.0f, 0.01f);
    car->input.entity = 1;

    struct Case { uint32_t unit; float factor; const char *why; };
    const Case cases[] = {
        {HUD_UNIT_MPH, -2.2369363f, "mph"},
        {HUD_UNIT_KNOTS, -1.9438444f, "knots"},
        {3, -3.6f, "unit 3 uses the km/h factor"},
        {HUD_UNIT_KMH, -3.6f, "km/h"},
    };
    for (const Case &c : cases) {
        // The unit is changed on values already bound, in both lists, without reading the command
        // again.
        car->hud.SetSpeedGaugeUnit(c.unit);
        for (uint32_t list = 0; list < HUD_LISTS; list++) {
            for (const T_FOLLOW_VAL *v : Nodes(list, "SPEED")) {
                EXPECT_FLOAT_EQ(v->scale, c.factor) << c.why;
            }
        }
    }
    car->hud.SetSpeedGaugeUnit(HUD_UNIT_MPH);
    car->hud.UpdateDisplay(car);
    // 55.56 m/s is 124.27 mph, and 124.27 / 999 x 270 = 33.59 degrees: full scale stays 999
    // whatever the unit.
    EXPECT_NEAR(Turn(needle), 200.0f / 3.6f * 2.2369363f / 999.0f * 270.0f, 0.01f);
    // A unit set before the command holds for the values it makes.
    ReadHud("HUD=Default\r\n");
    EXPECT_FLOAT_EQ(Nodes(1, "SPEED")[0]->scale, -2.2369363f);
}

TEST_F(HudTest, FlashesAndWarningLights)
{
    ReadHud("HUD=Default\r\n");
    struct Case { uint32_t index; float amount; int32_t frames; const char *why; };
    const Case flashes[] = {
        {CAR_DAMAGE_ENGINE, 0.0001f, 0, "exactly 0.0001 starts no flash"},
        {CAR_DAMAGE_CHASSIS, 0.00011f, 60, "a little more starts one of 60 frames"},
        {CAR_DAMAGE_GLOBAL, 1.0f, 0, "the global damage has no flash"},
    };
    for (const Case &c : flashes) {
        // Clears the frames left by the case before, since the sum below takes in every flash
        // counter.
        car->hud.Reset();
        car->hud.Flash(c.index, c.amount);
        int32_t sum = 0;
        // Summing all the counters also catches a flash started under the wrong index, which
        // matters for the global damage that must start none.
        for (const int32_t f : car->hud.flashes) {
            sum += f;
        }
        EXPECT_EQ(sum, c.frames) << c.why;
    }

    // The engine's flash blinks the lamp's material white while the blink phase is low.
    car->hud.Reset();
    Damage(true);
    car->mechanics.damage[CAR_DAMAGE_ENGINE] = 0.5f;
    car->hud.FlashEngineDamage(0.5f);
    car->hud.UpdateDisplay(car);
    EXPECT_TRUE(LampFlashes());
    for (int i = 0; i < 4; i++) {
        car->hud.EndStep(car);
    }
    // The phase moves 40 a step, 4 x 40 = 160, while the flash loses one frame a step, 60 - 4 =
    // 56. The flash is therefore still running when the lamp goes dark below.
    EXPECT_EQ(car->hud.blink, 160);
    EXPECT_EQ(car->hud.flashes[CAR_DAMAGE_ENGINE], 56);
    car->hud.UpdateDisplay(car);
    EXPECT_FALSE(LampFlashes()) << "the hue of the damage shows between the flashes";
    lampmaterial->diffuse = HUD_RESERVED_COLOUR;
    // Puts the phase back where the lamp flashed before, so that only the colour word can hold the
    // flash back.
    car->hud.blink = 0;
    car->hud.UpdateDisplay(car);
    EXPECT_FALSE(LampFlashes()) << "the reserved colour word never flashes";

    // The lights: the damage light from a global damage of 3, the overheat light above 373 K.
    car->hud.Reset();
    car->mechanics.damage[CAR_DAMAGE_GLOBAL] = 3.5f;
    car->jet.water = 380.0f;
    car->hud.EndStep(car);
    EXPECT_EQ(car->hud.damagelight, 255 - 14);
    // The damage light falls by exactly 14 a step, but for the overheat light any fall from 5 to 9
    // passes, so 246 to 250.
    EXPECT_GE(car->hud.overheat, 255 - 9);
    EXPECT_LE(car->hud.overheat, 255 - 5);
    for (int i = 0; i < 30; i++) {
        car->hud.EndStep(car);
    }
    // That makes 31 steps in all. Without a restart the light would stand at 255 - 434 = -179; it
    // first drops below 0 on the nineteenth step, at -11.
    EXPECT_GT(car->hud.damagelight, 255 - 14 * 31) << "it started again at 255 below 0";
    world->settings.gameflags |= GAME_COUNTDOWN;
    const int32_t light = car->hud.damagelight, blink = car->hud.blink;
    car->hud.EndStep(car);
    EXPECT_EQ(car->hud.damagelight, light) << "nothing moves during the start countdown";
    EXPECT_EQ(car->hud.blink, blink);
    // This also drops the countdown flag set above, without which the next step would again change
    // nothing.
    Damage(true);
    car->mechanics.damage[CAR_DAMAGE_GLOBAL] = 2.9f;
    car->jet.water = 370.0f;
    car->hud.EndStep(car);
    EXPECT_EQ(car->hud.damagelight, HUD_LIGHT_OFF);
    EXPECT_EQ(car->hud.overheat, HUD_LIGHT_OFF);
    car->mechanics.damage[CAR_DAMAGE_GLOBAL] = 4.0f;
    Damage(false);
    car->hud.EndStep(car);
    EXPECT_EQ(car->hud.damagelight, HUD_LIGHT_OFF) << "without damage in the game";
    car->hud.Reset();
    EXPECT_EQ(car->hud.blink, 0);
    EXPECT_EQ(car->hud.overheat, HUD_LIGHT_OFF);
}

TEST_F(HudTest, MessagesByNumberAndTime)
{
    cCarHud &hud = car->hud;
    hud.Reset();
    struct Case { uint32_t number; float seconds; uint32_t shown; int32_t timer; const char *why; };
    // The rows run on one HUD without a reset, so each expects what the row before left. Times are
    // cut to whole frames: 3 / 0.016 = 187.5 gives 187, and 1 / 0.016 = 62.5 gives 62. The boost
    // message is number 0, the same as the cleared state, so only the timer tells whether it
    // shows.
    const Case cases[] = {
        {HUD_MESSAGE_LAST_LAP, 3.0f, 1, 187, "3 s of 16 ms frames"},
        {HUD_MESSAGE_BOOST, 1.0f, 1, 187, "a lower number waits"},
        {HUD_MESSAGE_PERSONAL_RECORD, 3.0f, 3, 187, "a higher number replaces a lower one"},
        {HUD_MESSAGE_PERSONAL_RECORD, 1.0f, 3, 62, "the same number replaces itself"},
        {HUD_MESSAGE_LAST_LAP, 0.0f, 3, 62, "0 s clears only the message showing"},
        {HUD_MESSAGE_PERSONAL_RECORD, 0.0f, 0, 0, "cleared"},
        {HUD_MESSAGE_BOOST, 1.0f, 0, 62, "with none showing any number shows"},
    };
    for (const Case &c : cases) {
        hud.ShowMessage(c.number, c.seconds);
        EXPECT_EQ(hud.message, c.shown) << c.why;
        EXPECT_EQ(hud.messagetimer, c.timer) << c.why;
    }
    for (int i = 0; i < 61; i++) {
        hud.EndStep(car);
    }
    EXPECT_EQ(hud.messagetimer, 1);
    // The blink phase moves 10 a step and wraps within a byte: 610 - 512 = 98.
    EXPECT_EQ(hud.messageblink, (61 * 10) & 255);
    hud.EndStep(car);
    EXPECT_EQ(hud.messagetimer, 0) << "timed out";

    // Facing backwards for more than a second: the driver's warning, cleared once it stops.
    car->driver.backwardstime = 1500;
    hud.UpdateDisplay(car);
    EXPECT_EQ(hud.message, HUD_MESSAGE_DRIVER);
    car->driver.backwardstime = 200;
    hud.UpdateDisplay(car);
    EXPECT_EQ(hud.messagetimer, 0);

    // The boost hint: fast on a boost point with the jet idle and its reserve in hand.
    T_TRACK_INFO point{};
    point.flags = TRACKF_USE_BOOST;
    car->driver.point = &point;
    car->body->localvelocity.y = -110.0f / 3.6f;
    car->jet.reserve.amount = car->jet.reserve.capacity / 4;
    // The hint counts one for each step on which all its conditions hold; 1201 steps of 16 ms are
    // about 19 seconds.
    for (int i = 0; i < 1201; i++) {
        hud.EndStep(car);
    }
    EXPECT_EQ(hud.boosthint, 1201);
    hud.UpdateDisplay(car);
    EXPECT_EQ(hud.message, HUD_MESSAGE_BOOST);
    // The message number alone would also be 0 with nothing showing, so the timer of one second is
    // what proves the hint came up.
    EXPECT_EQ(hud.messagetimer, 62);
    car->jetthrottlevalue = 0.5f;
    hud.EndStep(car);
    EXPECT_EQ(hud.boosthint, 0) << "the jet is in use";
    // The point lives on this function's stack and the car is deleted only in TearDown, so the car
    // must let go of it first.
    car->driver.point = nullptr;
}

// ---- the generated test car ----

class GeneratedDashboardTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        if (!UseGeneratedGame()) {
            // The skip returns from SetUp and the test body is not run.
            GTEST_SKIP() << "the build makes the test car first (target content)";
        }
    }
};

// The first bound object of a value in a list, or null.
t_object *BoundObject(const t_List *list, const char *name)
{
    for (t_Node *n = FindNode(list->head, name); n != nullptr; n = FindNode(n->succ, name)) {
        if (auto *o = reinterpret_cast<T_FOLLOW_VAL *>(n)->object) {
            return o;
        }
    }
    return nullptr;
}

TEST_F(GeneratedDashboardTest, SpeedAndRpmMoveAsTheCarSpeedsUp)
{
    auto *car = new cCar("TestCar", "Default");
    ASSERT_NE(car->display, nullptr);
    const cCarHud &hud = car->hud;
    t_object *speed = BoundObject(&hud.lists[0], "SPEED");
    t_object *rpm = BoundObject(&hud.lists[0], "RPM");
    t_object *viewspeed = BoundObject(&hud.lists[1], "SPEED");
    t_object *viewrpm = BoundObject(&hud.lists[1], "RPM");
    if (speed == nullptr && viewspeed == nullptr) {
        // The fixture does not hold this car and the skip returns at once, so it is deleted here.
        delete car;
        GTEST_SKIP() << "the generated dashboard carries no FOLLOW_VAL sections yet";
    }
    // Driven by the test through the "Null" device, on the flat ground.
    FlatGround(400.0f);
    car->input.input = &nulldevice;
    car->input.SetDevice(CONTROL_NONE);
    static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
    car->SetConfig(&config);
    world->ResetObjects();
    Place(car, {0.0f, 0.0f, 0.6f});
    car->motor.state = MOTOR_RUNNING;
    car->motor.rpm = car->motor.idlerpm;
    car->gearbox.gear = GEAR_FIRST;
    // Gives the car time to drop from its starting height and settle on its wheels before the
    // first pose is taken.
    Seconds(1.0f);
    // The needles move in the display update, not in the steps. Without this one the first pose
    // would be the one from loading, and any first update could pass as movement.
    world->UpdateDisplay();
    struct T_POSE { FMATRIX speed, rpm, viewspeed, viewrpm; };
    auto pose = [&] {
        T_POSE p{};
        // The first entry names the pair type and the bare braces after it take the same one. Each
        // pointer leads into p, so the matrices are copied out and later updates cannot change
        // them; an object that is null leaves its matrix zero.
        for (auto [object, out] : {std::pair{speed, &p.speed}, {rpm, &p.rpm}, {viewspeed, &p.viewspeed}, {viewrpm, &p.viewrpm}}) {
            if (object != nullptr) {
                *out = object->local;
            }
        }
        return p;
    };
    const T_POSE before = pose();
    const float v0 = Speed(car);
    car->input.accelerator = 255;
    Seconds(3.0f);
    world->UpdateDisplay();
    const T_POSE after = pose();
    EXPECT_GT(Speed(car), v0 + 5.0f) << "the car speeds up";
    // Asks only whether the matrix changed at all, not which way or how far the needle turned.
    auto moved = [](const FMATRIX &a, const FMATRIX &b) { return std::memcmp(&a, &b, sizeof(FMATRIX)) != 0; };
    uint32_t checked = 0;
    for (auto [object, a, b, what] :
         {std::tuple{speed, &before.speed, &after.speed, "the model's speed"}, {rpm, &before.rpm, &after.rpm, "the model's rpm"},
          {viewspeed, &before.viewspeed, &after.viewspeed, "the view's speed"},
          {viewrpm, &before.viewrpm, &after.viewrpm, "the view's rpm"}}) {
        if (object != nullptr) {
            EXPECT_TRUE(moved(*a, *b)) << what << " object " << object->resource.resource.node.name;
            checked++;
        }
    }
    // Objects that are null are passed over above without a failure, so this count keeps the loop
    // from passing with too little compared.
    EXPECT_GE(checked, 2u) << "a speed and an rpm object at least";
    delete car;   // its values go before its variables and its scenes
}

}  // namespace
