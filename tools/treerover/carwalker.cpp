// A car's sections of the physics-object page: the car's members behind each label, read
// under the dynamics semaphore by the caller. Temperatures are kept in K and shown in °C;
// a label whose value this car keeps nowhere shows 0.
#include "car/carobject.h"
#include "exec/resources.h"
#include "limner/font.h"
#include "object/body.h"
#include "tools/treerover/treeroverwalkers.h"

namespace {

// Prints a car's state as labelled blocks of text, one function to a block. PrintCarPage casts the
// object to a car and runs the blocks in the order they appear on the page; any other object
// prints nothing. The blocks take the car as const and convert units while printing: kelvin to
// Celsius, metres to centimetres, metres per second to km/h. A car's body, world, HUD resource and
// player may each be missing, so they are tested where they are used.
constexpr float kKelvin = 273.15f;
constexpr float kToCentimetres = 100.0f;
// From metres per second: 10 m/s is shown as 36.
constexpr float kToKmh = 3.6f;
// The order must match the wheel index of the car's mechanics, since PrintWheels uses one index
// for both.
const char *const kWheelNames[CAR_WHEELS] = {"Front Left", "Front Right", "Rear Left", "Rear Right"};

// The label brings its own tabs and opening space, so each caller lines up its own column.
void PrintVector(const char *label, const fvector &v)
{
    Print("%s(%3.1f,%3.1f,%3.1f)\n", label, double(v.x), double(v.y), double(v.z));
}

int Percent(const T_MOTOR_STORE &store)
{
    // Multiplied in 64 bits first, because an amount above 21,474,836 times 100 no longer fits a
    // signed 32-bit number. The division drops the fraction, so 2 of 3 gives 66, and an empty
    // capacity gives 0 instead of a division by zero.
    return store.capacity > 0 ? int(int64_t(store.amount) * 100 / store.capacity) : 0;
}

void PrintDevice(const cCar &car)
{
    const cCarDevice &d = car.input;
    Print("Device :\n");
    Print("  Player\t\t\t: %d\n", int(d.player));
    Print("  Entity\t\t\t: %d\n", int(d.entity));
    Print("  Type\t\t\t: %d\n", int(d.controltype));
    Print("  Init Type\t\t: %d\n", int(d.initialtype));
    // Shown in hexadecimal, while the current buttons below are decimal: the same value 16 reads
    // as 10 here and 16 there.
    Print("  Old Buttons\t: %x\n", unsigned(d.previousbuttons));
    Print("  Steering ang\t: %3.1f\n", double(d.steeringangle));
    Print("  Buttons\t\t\t: %d\n", int(d.buttons));
    Print("  Accelerator\t\t: %d\n", int(d.accelerator));
    Print("  Brake\t\t\t: %d\n", int(d.brake));
    Print("  Turn\t\t\t\t: %d\n", int(d.steering));
    Print("  HandBrake\t\t: %d\n", int(d.handbrake));
    Print("  Clutch\t\t\t: %d\n", int(d.clutch));
    Print("\n");
}

void PrintAutoPilot(const cCar &car)
{
    const cCarAutoPilot &a = car.driver;
    Print("AutoPilot :\n");
    Print("  Skill\t\t\t\t: %d\n", int(a.skill));
    // Comes from the world's settings and not from the driver; a car outside a world shows 0.
    Print("  Global Skill\t\t: %d\n", int(car.world != nullptr ? car.world->settings.difficulty : 0));
    Print("  Mode\t\t\t: %s\n", a.aimmode != 0 ? "Race" : "Drive");
    Print("  Current TI\t\t: %d\n", int(a.pointindex));
    Print("  S\t\t\t\t\t: %3.0f m\n", double(a.distance));
    Print("  T\t\t\t\t\t: %3.0f m\n", double(a.lateral));
    Print("  Target t\t\t\t: %3.1f\n", double(a.targetlateral));
    Print("  Total len\t\t: %3.1f m\n", double(a.racedistance));
    Print("  Wanted spd\t: %3.0f\n", double(a.targetspeed * kToKmh));
    Print("  State\t\t\t: %d\n", int(a.reversemode));
    Print("\n");
}

void PrintMotor(const cCar &car)
{
    // The jet is a second cMotor, so the same fields are read from both. Watch which one a line
    // uses: "Boost left" stands among the motor's lines but is the jet's reserve.
    const cMotor &m = car.motor, &jet = car.jet;
    Print("Motor :\n");
    Print("  Type\t\t\t: %d\n", int(m.type));
    Print("  State\t\t\t: %d\n", int(m.state));
    Print("  RPM\t\t\t: %d\n", int(m.rpm));
    Print("  Turbo rpm\t\t: %d\n", int(m.turborpm));
    Print("  Fuel left\t\t\t: %d\n", int(m.fuel.amount));
    Print("  Water temp\t: %3.0f°C\n", double(m.water - kKelvin));
    // The level is kept as a fraction, so 0.5 prints as 50.
    Print("  Boost\t\t\t: %1.0f\n", double(m.boostlevel * 100.0f));
    Print("  Boost left\t\t: %2d %%\n", Percent(jet.reserve));
    Print("  Torque\t\t\t: %1.0f\n", double(m.output));
    Print("  Jet Boost\t\t: %1.0f\n", double(jet.boostlevel * 100.0f));
    Print("  Jet RPM\t\t: %ld\n", long(jet.rpm));
    Print("  Jet Power\t\t: %1.0f\n", double(jet.output));
    Print("  Jet Temp\t\t: %3.0f°C\n", double(jet.water - kKelvin));
    Print("\n");
}

void PrintGearBox(const cCar &car)
{
    const cGearBox &g = car.gearbox;
    Print("Gear Box :\n");
    Print("  Global Ratio\t: %1.2f\n", double(g.finalratio));
    Print("  Ratios\t\t\t:");
    // Runs up to and including gearcount, so a count of 6 prints entries 0 to 6, seven values. The
    // first test stops it at the end of the array.
    for (uint32_t i = 0; i < GEAR_RATIOS && i <= g.gearcount; i++) {
        // Printed as the reciprocal, rounded to a whole number: a stored 0.25 shows as 4. A ratio
        // of 0 shows as 0 instead of dividing by it.
        Print(" %1.0f", double(g.ratio[i] != 0.0f ? 1.0f / g.ratio[i] : 0.0f));
    }
    Print("\n");
    Print("  Gear\t\t\t\t: %d\n", int(g.gear));
    Print("\n");
}

void PrintWheels(const cCar &car)
{
    const cCarMechanics &m = car.mechanics;
    // One index picks the suspension, the wheel, the brake share and the name, so all four must
    // keep the same wheel order.
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        const cSuspension &s = m.suspensions[w];
        const cWheel &wheel = m.wheels[w];
        Print("  Wheel %d (%s):\n", int(w), kWheelNames[w]);
        Print("    K damp\t\t:%1.0f\n", double(s.spring.stiffness));
        Print("    C bound\t\t:%1.0f\n", double(s.damper.bound));
        Print("    C rebound\t:%1.0f\n", double(s.damper.rebound));
        Print("    Width\t\t\t:%2.1f cm\n", double(wheel.width * kToCentimetres));
        // How far the loaded tire is pressed in: radii of 0.33 and 0.31 m give 2.0 cm.
        Print("    Tire Comp.\t:%2.1f cm\n", double((wheel.tire.unloadedradius - wheel.tire.radius) * kToCentimetres));
        Print("    Rot spd\t\t:%2.3f\n", double(wheel.rollingspeed));
        Print("    P\t\t\t\t:%2.1f Bar\n", double(wheel.tire.pressure));
        Print("    T\t\t\t\t:%2.1f°C\n", double(wheel.tire.temperature - kKelvin));
        Print("    Slip ratio\t\t:%2.3f\n", double(wheel.tire.slipratio));
        Print("    Trans Coef\t:%2.3f\n", double(m.brakeshare[w]));
    }
    // Damage belongs to the whole car and has its own count, so it is listed once after the last
    // wheel.
    for (uint32_t d = 0; d < CAR_DAMAGES; d++) {
        Print("    Damage %d\t\t:%0.2f\n", int(d), double(m.damage[d]));
    }
    Print("\n");
}

void PrintForce(const cCar &car)
{
    const cCarMechanics &m = car.mechanics;
    const cBody *b = car.body;
    Print("Force :\n");
    // Without a body the height and "G pos" show 0, and the block keeps all its lines.
    Print("  Height\t\t\t: %1.2f\n", double(b != nullptr ? b->position.z : 0.0f));
    Print("  Wheel rad\t\t: %1.2f\n", double(m.wheelradius));
    Print("  G pos\t\t\t: %3.0f\n", double(b != nullptr ? b->com.y * kToCentimetres : 0.0f));
    // Only two components are read from the car; the third is a fixed 0.
    Print("  Aerodynamic\t: (%1.3f,%1.3f,%1.3f)\n", double(m.aerodynamics.value[0]), double(m.aerodynamics.value[1]),
          0.0);
    // One wheel speaks for each end of the car: index 0, the front left, and the last index, the
    // rear right.
    Print("  Damp Front\t: %1.0f\n", double(m.suspensions[0].damper.bound));
    Print("  Damp Rear\t\t: %1.0f\n", double(m.suspensions[CAR_WHEELS - 1].damper.bound));
    Print("  Contact cnt\t: %d\n", int(m.wheelsonground));
    Print("  Hand brake\t: %d\n", int(car.input.handbrake));
    Print("\n");
}

void PrintDynamic(const cCar &car)
{
    const cBody *b = car.body;
    Print("Dynamic :\n");
    // Unlike PrintForce, this block shrinks to its heading when the car has no body.
    if (b != nullptr) {
        PrintVector("  Fext\t\t\t: ", b->force);
        PrintVector("  Mext\t\t\t: ", b->torque);
        Print("  M\t\t\t: %3.0f\n", double(b->mass));
        PrintVector("  q\t\t\t\t: ", b->position);
        PrintVector("  dq\t\t\t: ", b->velocity);
        PrintVector("  ddq\t\t\t: ", b->acceleration);
        // Gravity belongs to the world, not the body, so it needs its own test.
        PrintVector("  g\t\t\t\t: ", car.world != nullptr ? car.world->gravity : fvector{});
        PrintVector("  rot_vel\t\t: ", b->angularvelocity);
        PrintVector("  drot\t\t\t: ", b->angularacceleration);
        Print("  Speed\t\t: %3.0f\n", double(car.ForwardSpeed() * kToKmh));
        // The chosen text is itself the format string, so neither text may contain a percent sign.
        Print((b->flags & BODY_AWAKE) != 0 ? "  Enabled\n" : "  Disabled\n");
    }
    Print("\n");
}

void PrintRest(const cCar &car)
{
    const T_RESOURCE *hud = car.hud.resource;
    Print("HUD bank\t:");
    // Both the resource and its name may be null; either case prints "None".
    if (hud != nullptr && hud->node.name != nullptr) {
        Print("%s\n", hud->node.name);
    } else {
        Print("None\n");
    }
    Print("\n");
    Print("Events :\n");
    Print("  Shadow\t\t: %d\n", 0);
    Print("  Reverb\t\t: %d\n", 0);
    Print("  On Lap\t\t: %d\n", int(car.racestate.laps));
    Print("  Current Lap: %d\n", int(car.racestate.lapclock));
    Print("  Best Lap\t: %d\n", int(car.racestate.laptime));
    Print("\n");
    // These lines appear only for a car that has a player.
    if (car.player != nullptr) {
        Print("Device Config :\n");
        Print("  Name\t\t: %s\n", "");
        // A strength of 0.75 shows as 75; the cast drops any fraction.
        Print("  X Gain\t\t: %d\n", int(car.input.steeringstrength * 100.0f));
        Print("  Force Gain\t: %d\n", 0);
        Print("\n");
    }
}

}  // namespace

void PrintCarPage(cObject *object)
{
    // The cast gives null both for a null object and for one that is not a car, so a single test
    // covers the two.
    auto *car = dynamic_cast<cCar *>(object);
    if (car == nullptr) {
        return;
    }
    // The order of these calls is the layout of the page. Each block ends with its own blank line,
    // so blocks can be moved without touching their neighbours.
    PrintDevice(*car);
    PrintAutoPilot(*car);
    PrintMotor(*car);
    PrintGearBox(*car);
    PrintWheels(*car);
    PrintForce(*car);
    PrintDynamic(*car);
    PrintRest(*car);
}
