// The chassis of the mechanics: the CHASSIS and SUSPENSION commands, the rim and tyre
// scripts they name, and the tuning setters (weight share, ride height, loads, toe).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>
#include "car/carobject.h"
#include "car/internal.h"
#include "exec/log.h"
#include "object/geom.h"
#include "object/pointset.h"

using namespace carint;

namespace {

constexpr float kGravity = 9.81f;                // m/s²
constexpr float kToeDamage = 0.012f;             // rad of toe per unit of wheel damage
constexpr uint32_t kSuspensionDamage = 4;        // index of the first suspension's damage
const char *const kSlipNames[CAR_WHEELS] = {"LFSr", "RFSr", "LRSr", "RRSr"};

// Even wheels are the left ones and get +1, odd wheels the right ones and get -1, so one axle
// value serves both sides as mirror images. This rests on the wheel order left front, right front,
// left rear, right rear.
float Sign(uint32_t wheel)
{
    return (wheel & 1) != 0 ? -1.0f : 1.0f;
}

// The floats of a command line into out, the rest as texts; false, logged, for a line
// with another count or a value that is not a number.
bool ReadLine(t_sList *params, const char *keyword, uint32_t count, uint32_t floats, float *out,
              char (*names)[CHASSIS_NAME_SIZE])
{
    // The count is checked before the cursor moves, so the reads below match the list's length.
    if (CountParams(params) != count) {
        myprintf(0, "%s: %u parameters, %u expected: the line is not read", keyword, CountParams(params), count);
        return false;
    }
    t_sNode *cursor = params->head;
    for (uint32_t i = 0; i < floats; i++) {
        out[i] = GetFloatParam(&cursor);
        // Values before the bad one are already in out, so a caller may use out only when this
        // returns true.
        if (!std::isfinite(out[i])) {
            myprintf(0, "%s: parameter %u is not a number: the line is not read", keyword, i + 1);
            return false;
        }
    }
    // With count equal to floats, as for SUSPENSION, this loop does not run, which is why names
    // may be null there.
    for (uint32_t i = floats; i < count; i++) {
        const char *name = GetStringParam(&cursor);
        // The names become file names below the rim and tyre folders.
        if (!IsSafeModelName(name) || std::strlen(name) >= CHASSIS_NAME_SIZE) {
            myprintf(0, "%s: %s is not a script name: the line is not read", keyword, name != nullptr ? name : "");
            return false;
        }
        std::snprintf(names[i - floats], CHASSIS_NAME_SIZE, "%s", name);
    }
    return true;
}

// "<folder><name>.ini" below the data path into out; false when it does not fit.
bool ScriptPath(char *out, uint32_t size, const char *folder, const char *name)
{
    char base[512];
    if (GetDataFolder(base, sizeof(base), folder) == nullptr) {
        return false;
    }
    // snprintf returns the length it wanted without the closing zero, so n equal to size already
    // means a cut path.
    const int n = std::snprintf(out, size, "%s%s.ini", base, name);
    return n >= 0 && uint32_t(n) < size;
}

// The whole line is read into locals before anything is stored, so a refused line leaves the
// chassis as it was.
void ReadChassisCommand(uint32_t code, t_sList *params)
{
    cCar *car = CarOf(params);
    float v[10];
    char names[4][CHASSIS_NAME_SIZE];
    if (car == nullptr || !ReadLine(params, "CHASSIS", CHASSIS_PARAMS, 10, v, names)) {
        return;
    }
    cCarMechanics &m = car->mechanics;
    T_CHASSIS &c = m.values;
    // The counts come before the loop, since frontwheels decides there which axle a wheel belongs
    // to, also inside UpdateToe.
    m.wheelcount = 4;
    m.frontwheels = 2;
    // v[0] and v[1], the pressures, come from each tyre's script instead.
    c.frontbrake = v[2];
    c.frontweight = v[3];
    c.frontcamber = v[4];
    c.rearcamber = v[5];
    c.fronttoe = v[6];
    c.reartoe = v[7];
    c.frontcaster = v[8];
    c.brakecoefficient = v[9];
    // The names arrive as front rim, front tyre, rear rim, rear tyre. ReadLine has closed each
    // within CHASSIS_NAME_SIZE, so copying whole buffers brings the closing zero along.
    std::memcpy(c.rim[0], names[0], CHASSIS_NAME_SIZE);
    std::memcpy(c.tire[0], names[1], CHASSIS_NAME_SIZE);
    std::memcpy(c.rim[1], names[2], CHASSIS_NAME_SIZE);
    std::memcpy(c.tire[1], names[3], CHASSIS_NAME_SIZE);
    c.chassisread = true;
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        const uint32_t axle = w < m.frontwheels ? 0 : 1;
        cWheel &wheel = m.wheels[w];
        // Large enough for the longest case: 511 characters of folder, 63 of name, 4 of ".ini" and
        // the zero make 579.
        char path[640];
        // The tyre first: the rim's sizes then scale it.
        if (ScriptPath(path, sizeof(path), TIRE_FOLDER, c.tire[axle])) {
            wheel.tire.ReadScript(path);
        }
        if (ScriptPath(path, sizeof(path), RIM_FOLDER, c.rim[axle])) {
            wheel.ReadRimScript(path);
        }
        cSuspension &s = m.suspensions[w];
        s.type = SUSPENSION_TYPE;
        s.steering = 0.0f;
        s.caster = axle == 0 ? c.frontcaster : 0.0f;
        // A front camber of 0.02 becomes +0.02 on wheel 0 and -0.02 on wheel 1.
        s.camber = Sign(w) * (axle == 0 ? c.frontcamber : c.rearcamber);
        // Going through UpdateToe keeps damage the wheel already has in the new angle.
        m.UpdateToe(w);
        s.axis = {0.0f, 0.0f, 1.0f};
    }
    m.wheelradius = m.wheels[0].radius;
    // LinkWheels must precede the loads: it sets car, from which the mass is read, and without a
    // car the mass counts as 0 and the springs get no stiffness.
    m.LinkWheels(car);
    m.ComputeSuspensionLoads();
}

void ReadSuspensionCommand(uint32_t code, t_sList *params)
{
    cCar *car = CarOf(params);
    float v[SUSPENSION_PARAMS];
    if (car == nullptr || !ReadLine(params, "SUSPENSION", SUSPENSION_PARAMS, SUSPENSION_PARAMS, v, nullptr)) {
        return;
    }
    cCarMechanics &m = car->mechanics;
    T_CHASSIS &c = m.values;
    // The spring rate divides by the ride height, so zero and negative values are refused. Only
    // this value is replaced; the rest of the line still counts.
    if (!(v[6] > 0.0f)) {
        myprintf(0, "SUSPENSION: a ride height of %g refused; %g kept", double(v[6]), double(c.rideheight));
        v[6] = c.rideheight;
    }
    c.frontload = v[0];
    c.rearload = v[1];
    c.frontantiroll = v[2];
    c.rearantiroll = v[3];
    c.frontbump = v[4];
    c.rearbump = v[5];
    c.rideheight = v[6];
    c.lower = v[7];
    c.upper = v[8];
    c.progressivity = v[9];
    c.damping = v[10];
    c.suspensionread = true;
    // Wheel 0 takes the limits first and the others copy what it then holds, so all four are set
    // from the same pair. WriteRest saves that pair too.
    m.suspensions[0].SetTravel(c.lower, c.upper);
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        cSuspension &s = m.suspensions[w];
        if (w > 0) {
            s.SetTravel(m.suspensions[0].lower, m.suspensions[0].upper);
        }
        s.bumpgain = Sign(w) * (w < m.frontwheels ? c.frontbump : c.rearbump);
        s.spring.progressivity = s.damper.progressivity = c.progressivity;
        s.Reset();
    }
    // Loads, ride height and damping all enter the spring and damper rates, so these are worked
    // out again once the values are stored.
    m.ComputeSuspensionLoads();
}

}  // namespace

// ---- the commands ----

void cCarMechanics::ReadScript(t_Script *script)
{
    // CHASSIS goes first because it sets frontwheels, which the SUSPENSION handler reads to tell
    // front bump values from rear ones.
    ReadScriptSingleCommand(script, "Handlers", "CHASSIS", ReadChassisCommand, SCRIPT_ALL_PARAMS);
    transmission.ReadScript(script);
    ReadScriptSingleCommand(script, "Handlers", "SUSPENSION", ReadSuspensionCommand, SCRIPT_ALL_PARAMS);
    ReadAerodynamics(script);
}

// Writes the parameters in the order ReadChassisCommand takes them, ten numbers and then four
// names, which makes the CHASSIS_PARAMS count of 14. A car whose CHASSIS was not read writes no
// line.
void cCarMechanics::WriteChassis(t_Script *script) const
{
    const T_CHASSIS &c = values;
    T_SCRIPT_COMMAND_SAVE *line = c.chassisread ? AddScriptCommand(script, "CHASSIS") : nullptr;
    if (line == nullptr) {
        return;
    }
    // The first rear wheel, held at the last index when frontwheels covers all wheels, so that the
    // array access stays in range.
    const uint32_t rear = frontwheels < CAR_WHEELS ? frontwheels : CAR_WHEELS - 1;
    // The pressures come from the tyres because the reader drops the two it finds on the line.
    for (const float v : {wheels[0].tire.pressure, wheels[rear].tire.pressure, c.frontbrake, c.frontweight,
                          c.frontcamber, c.rearcamber, c.fronttoe, c.reartoe, c.frontcaster, c.brakecoefficient}) {
        WriteScriptFloat(line, v);
    }
    for (const char *name : {c.rim[0], c.tire[0], c.rim[1], c.tire[1]}) {
        WriteScriptData(line, name);
    }
}

// Unlike WriteChassis this does not return early without a line: the aerodynamics are written
// whether or not SUSPENSION was read.
void cCarMechanics::WriteRest(t_Script *script) const
{
    const T_CHASSIS &c = values;
    T_SCRIPT_COMMAND_SAVE *line = c.suspensionread ? AddScriptCommand(script, "SUSPENSION") : nullptr;
    // The travel limits are taken from the first suspension, as SetRideHeight moves them there and
    // leaves lower and upper in values unchanged.
    for (const float v : {c.frontload, c.rearload, c.frontantiroll, c.rearantiroll, c.frontbump, c.rearbump,
                          c.rideheight, suspensions[0].lower, suspensions[0].upper, c.progressivity, c.damping}) {
        if (line != nullptr) {
            WriteScriptFloat(line, v);
        }
    }
    WriteAerodynamics(script);
}

// ---- the tuning setters ----

void cCarMechanics::LinkWheels(cCar *owner)
{
    car = owner;
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        suspensions[w].Link(owner, &wheels[w]);
        wheels[w].PublishSlip(kSlipNames[w]);
    }
}

// Derives spring and damper rates from weight share, load terms, ride height, damping level and
// suspension damage. Whoever changes one of these must call it again, as the setters here and the
// damage step in ForceStep do.
void cCarMechanics::ComputeSuspensionLoads()
{
    float damages = 0.0f;
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        damages += damage[kSuspensionDamage + w];
    }
    // Without damage this equals the damping level; with all four suspensions at 1 it is 0.1. A
    // level of 1.0 with damages adding up to 2 gives 2 * 0.9 * 0.25 + 0.1 = 0.55.
    const float factor = (4.0f - damages) * (values.damping - 0.1f) * 0.25f + 0.1f;
    dampingfactor = factor;
    const float mass = car != nullptr && car->body != nullptr ? car->body->mass : 0.0f;
    // For 1000 kg, a share of 0.5, no load term and a height of 0.3 the rate is 0.5 * 1000 * 9.81
    // / 0.3 = 16350. The height must not be zero.
    const float front = values.frontweight * mass * (values.frontload * 0.1f + kGravity) / values.rideheight;
    const float rear = (1.0f - values.frontweight) * mass * (values.rearload * 0.1f + kGravity) / values.rideheight;
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        cSuspension &s = suspensions[w];
        const float k = w < frontwheels ? front : rear;
        s.spring.stiffness = k;
        // The damping is split 70 to 30 between bound and rebound: a rate of 16350 and a factor of
        // 1 give 11445 and 4905.
        s.damper.bound = 0.7f * factor * k;
        s.damper.rebound = 0.3f * factor * k;
    }
}

// Starts from the chassis value each time, so repeated calls do not add up. Damage opens the angle
// in opposite senses front and rear before the side's sign is applied: with no front toe, damage
// of 0.5 on wheel 1 gives -0.006.
void cCarMechanics::UpdateToe(uint32_t w)
{
    if (w >= CAR_WHEELS) {
        return;
    }
    const float toe =
        w < frontwheels ? values.fronttoe + damage[w] * kToeDamage : values.reartoe - damage[w] * kToeDamage;
    suspensions[w].toe = toe * Sign(w);
}

void cCarMechanics::SetRideHeight(float height)
{
    // Written as a negated test so that a value that is not a number is refused as well.
    if (!(height > 0.0f)) {
        myprintf(0, "SetRideHeight: a ride height of %g refused; %g kept", double(height), double(values.rideheight));
        return;
    }
    values.rideheight = height;
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        cSuspension &s = suspensions[w];
        // The upper limit stays and the lower one moves, making the travel as long as the ride
        // height: 0.15 with a height of 0.3 gives a lower limit of -0.15.
        s.SetTravel(s.upper - height, s.upper);
        // The probe point sits at the foot of the fully extended wheel, so it must follow
        // SetTravel: a lower limit of -0.15 and a radius of 0.3 put it at -0.45.
        points[w].local.z = s.lower - wheels[w].radius;
    }
    ComputeSuspensionLoads();
}

void cCarMechanics::SetWeightShare(float share, float comheight)
{
    // A car without CHASSIS keeps the centre its body has.
    if (!values.chassisread || car == nullptr || car->body == nullptr) {
        return;
    }
    values.frontweight = share;
    const uint32_t rear = frontwheels < CAR_WHEELS ? frontwheels : CAR_WHEELS - 1;
    const float fronty = anchors[0].y, reary = anchors[rear].y;
    // The share slides the centre between the axles: 0 is the rear anchor, 1 the front. With
    // anchors at 1.3 and -1.2, a share of 0.6 gives -1.2 + 2.5 * 0.6 = 0.3.
    const fvector centre = {0.0f, reary + (fronty - reary) * share, comheight};
    car->body->com = centre;
    SetFMatRow(&surfaces[0].matrix, 3, centre);
    SetFMatRow(&surfaces[1].matrix, 3, centre);
    ComputeSuspensionLoads();
    SpreadHullCorners(centre);
}

// The four hull points farthest from the centre of mass go out past the wheels, at its
// height, so that the hull meets a wall before a wheel does.
void cCarMechanics::SpreadHullCorners(const fvector &centre)
{
    // Needs a car, which SetWeightShare has checked. The box sizes come from the car's own
    // geometry, the hull from that geometry or from the first hull among an aggregate's direct
    // children; a null geometry fails each cast and ends at the test below.
    auto *shape = dynamic_cast<cGeomOOBB *>(car->geometry);
    auto *hull = dynamic_cast<cGeomHull *>(car->geometry);
    if (auto *aggregate = dynamic_cast<cGeomAggregate *>(car->geometry); aggregate != nullptr) {
        for (uint32_t i = 0; i < aggregate->childcount && hull == nullptr; i++) {
            hull = dynamic_cast<cGeomHull *>(aggregate->children[i]);
        }
    }
    if (shape == nullptr || hull == nullptr || hull->pointcount < 4) {
        return;
    }
    const float x = shape->half.x + 0.5f * wheels[0].width + 0.15f;
    const float y = shape->half.y + wheels[0].radius + 0.15f;
    // Marks the points already moved. They now lie far out and would otherwise win the next search
    // again.
    std::vector<bool> chosen(hull->pointcount, false);
    for (uint32_t corner = 0; corner < 4; corner++) {
        uint32_t best = 0;
        float farthest = -1.0f;
        for (uint32_t i = 0; i < hull->pointcount; i++) {
            fvector d = FVectorSub(hull->points[i].local, centre);
            const float distance = FVectorNorm(&d);
            if (!chosen[i] && distance > farthest) {
                farthest = distance;
                best = i;
            }
        }
        chosen[best] = true;
        fvector &p = hull->points[best].local;
        // Each point keeps its signs, so it moves outward in its own quarter and only its
        // distances change.
        p = {std::copysign(x, p.x), std::copysign(y, p.y), centre.z};
    }
}

void cCarMechanics::Reset()
{
    for (float &d : damage) {
        d = 0.0f;
    }
    // The damage is zero by now, so the suspensions are reset with full damping rates.
    ComputeSuspensionLoads();
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        UpdateToe(w);
        wheels[w].Reset();
        suspensions[w].Reset();
        // The wheel hangs on its extended spring until its first step: what a repeat starts from.
        const cSuspension &s = suspensions[w];
        FMATRIX at;
        FMatMakeIdentity(&at);
        SetFMatRow(&at, 3, {s.anchor.x, s.anchor.y, s.centre});
        wheels[w].body->SetMatrix(&at);
    }
    if (car != nullptr) {
        // The spheres copy their height from the wheel bodies, so they move only after every body
        // has its matrix.
        MoveWheelSpheres(car);
    }
    wheelsonground = 0;
    roofcounter = 0;
    settling = 0;
    for (fvector &f : camerafilter) {
        f = {};
    }
    headturn = 0.0f;
    bodycontacts = 0;
    wheelgameover = 0;
    steeringforce = 0;
    ComputeSuspensionLoads();
}
