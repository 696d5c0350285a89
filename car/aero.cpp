// The aerodynamic surfaces, the AERODYNAMICS command, the wing split and the car's
// aerodynamics in the force step: ground effect, the flight controls and the six forces.
#include "car/aero.h"

#include <algorithm>
#include <cmath>
#include "car/carobject.h"
#include "car/internal.h"
#include "exec/log.h"
#include "geodex/quaternion.h"
#include "object/dynamics.h"
#include "object/media.h"

using namespace carint;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 180.0f / kPi;
constexpr float kBodyStall = 15.0f;              // degrees, of the body's lift columns
constexpr float kFullDrag = -1.18f;              // Cx across the flow
constexpr float kGroundReach = 0.1f;             // m: no ground effect from this height up

// The rows of m are the surface's axes, so three dot products give a vector's parts along them.
// Row 3, the position, is left out: this suits directions and velocities, not points.
fvector Turned(const FMATRIX &m, const fvector &v)
{
    return {FVectorDot(v, FMatRow(m, 0)), FVectorDot(v, FMatRow(m, 1)), FVectorDot(v, FMatRow(m, 2))};
}

// Undoes Turned by summing the axes weighted by the parts. That is the inverse only while rows 0
// to 2 are perpendicular and of unit length.
fvector TurnedBack(const FMATRIX &m, const fvector &v)
{
    return FVectorAdd(FVectorAdd(FVectorScale(FMatRow(m, 0), v.x), FVectorScale(FMatRow(m, 1), v.y)),
                      FVectorScale(FMatRow(m, 2), v.z));
}

void ReadAerodynamicsCommand(uint32_t code, t_sList *params)
{
    cCar *car = CarOf(params);
    if (car == nullptr) {
        return;
    }
    // Starts from the struct's defaults, not from the car's present values: a parameter that is
    // not finite leaves 0.5 for the first, 3 for the second and 0 for the others.
    T_AERODYNAMICS read{};
    t_sNode *cursor = params->head;
    // A short line reads 0 for what is missing, as the script reader gives it; surplus is left.
    for (uint32_t i = 0; i < AERO_VALUES; i++) {
        const float v = GetFloatParam(&cursor);
        if (std::isfinite(v)) {
            read.value[i] = v;
        } else {
            myprintf(0, "AERODYNAMICS: parameter %u is not a number: %g kept", i + 1, double(read.value[i]));
        }
    }
    read.read = true;
    car->mechanics.aerodynamics = read;
    // Hands on the body and flap values only. The repartition and the wing area are just stored
    // here, as SetWingSplit shares out the wing areas; the force step reads the control gains
    // directly.
    car->mechanics.ApplyAerodynamicsValues();
}

}  // namespace

// ---- the surface ----

cAeroSurface::cAeroSurface()
{
    FMatMakeIdentity(&matrix);
    FMatMakeIdentity(&reference);
    BuildDragTable(-0.015f, kFullDrag);
    BuildLiftTable(0.0f, -3.0f, 20.0f);
}

// Replaces only the matrix, reference and area. The coefficient table, flaps and r1, r2 stay, so a
// surface can be bound before or after its tables are built.
void cAeroSurface::SetBinding(const T_AERO_SURFACE &binding)
{
    static_cast<T_AERO_SURFACE &>(*this) = binding;
}

void cAeroSurface::BuildDragTable(float a, float b)
{
    // Cx grows with the square of the angle and is mirrored into all four quadrants. With a =
    // -0.015 and b = -1.18, 45 degrees gives -0.015 - 1.165 * 2025 / 8100 = -0.306, the same at
    // 135, 225 and 315.
    for (uint32_t i = 0; i <= 90; i++) {
        const float cx = a + (b - a) * float(i * i) / 8100.0f;
        table[i].cx = table[180 - i].cx = table[180 + i].cx = table[360 - i].cx = cx;
    }
    table[AERO_PAIRS - 1] = {0.0f, 0.0f};
}

void cAeroSurface::BuildLiftTable(float a, float b, float s)
{
    // A stall angle of 0 or less (or not a number) would divide by 0 or run the segments
    // out of the table.
    if (!(s > 0.0f)) {
        s = 1.0f;
    }
    // At 80 the divisor 180 - 2s below is still 20 and the segments keep their order. The fields
    // store this limited angle, not the one passed in.
    s = std::min(s, 80.0f);
    liftoffset = a;
    liftvalue = b;
    stallangle = s;
    const int32_t n = int32_t(s);
    // Up to the stall, Cz bends from a to a + b. With a = 0, b = -3 and s = 20, 10 degrees gives
    // -0.15 * 10 * sin(45°) = -1.06, and 20 degrees gives -3.
    for (int32_t i = 0; i <= n; i++) {
        const float f = (b / s) * float(i) * std::sin(float(i) * kPi / (2.0f * s));
        table[i].cz = a + f;
        table[360 - i].cz = a - f;
    }
    // Past the stall the lift falls in a straight line, through 0 at 90 degrees, to -(a + b) at
    // 180 - s. There the next segment, for flow from behind, takes over with the same value.
    for (int32_t i = n + 1; i <= 180 - n; i++) {
        table[i].cz = (1.0f - 2.0f * (float(i) - s) / (180.0f - 2.0f * s)) * (a + b);
    }
    for (int32_t i = 180 - n; i <= 180 + n; i++) {
        table[i].cz = float(i - 180) * b / s - a;
    }
    for (int32_t i = 180 + n; i <= 360 - n; i++) {
        table[i].cz = (1.0f - 2.0f * (float(i) - 180.0f - s) / (180.0f - 2.0f * s)) * b - a;
    }
    table[AERO_PAIRS - 1] = {0.0f, 0.0f};
}

// Only the axes come from the given matrix; the position is the surface's own. Callers pass the
// reference each step, so angle is a deflection from rest and does not add up from step to step.
void cAeroSurface::Rotate(const FMATRIX *from, float angle)
{
    quaternion q = {std::cos(angle * 0.5f), 0.0f, std::sin(angle * 0.5f), 0.0f};
    FMATRIX turn, base = *from, out;
    QuatToFMatrix(&q, &turn);
    ComposeFMatrix(&base, &turn, &out);
    const fvector position = FMatRow(matrix, 3);
    for (int r = 0; r < 3; r++) {
        SetFMatRow(&matrix, r, FMatRow(out, r));
    }
    SetFMatRow(&matrix, 3, position);
}

fvector cAeroSurface::ComputeForce(const cFluid *air, const fvector &velocity) const
{
    const fvector u = Turned(matrix, velocity);
    // Motion along the span (y) makes no flow over the section. Without any x or z motion there is
    // no angle of attack, and w below would have no length to normalise.
    const float flow = u.x * u.x + u.z * u.z;
    if (flow == 0.0f) {
        return {0.0f, 0.0f, 0.0f};
    }
    // Dynamic pressure times area: with rho 1.2, area 2 and 10 m/s across the section, 0.5 * 1.2 *
    // 2 * 100 = 120 N for a coefficient of 1.
    const float q = air->rho * 0.5f * area * flow;
    fvector n = u;
    FVectorNormal(&n, &n);
    // The lift direction, perpendicular to n in the x-z plane. It is normalised again because n
    // also holds the span part, which leaves its x-z part shorter than 1.
    fvector w = {-n.z, 0.0f, n.x};
    FVectorNormal(&w, &w);
    float angle = std::atan2(n.z, n.x) * kDegrees;
    if (angle < 0.0f) {
        angle += 360.0f;
    }
    float cx, cz;
    GetAeroCxCz(this, angle, &cx, &cz);
    // Flaps work fully in flow along x and not at all across it. With flaps 1, r1 = r2 = 0.2 and
    // n.x = 1, a Cx of -0.015 becomes -0.215 and the lift drops to 80 %.
    const float flapping = flaps * std::fabs(n.x);
    const float drag = q * (cx - r1 * flapping);
    const float lift = q * cz * (1.0f - r2 * flapping);
    return TurnedBack(matrix, FVectorAdd(FVectorScale(n, drag), FVectorScale(w, lift)));
}

void GetAeroCxCz(const cAeroSurface *surface, float angle, float *cx, float *cz)
{
    // The index stays inside the table whatever angle a caller passes.
    const float a = std::isfinite(angle) ? std::clamp(angle, 0.0f, 360.0f) : 0.0f;
    // At 360 degrees the index is 360 and f is 0, so the closing pair is read but has no weight.
    // At 12.25 degrees the result is 0.75 of pair 12 and 0.25 of pair 13.
    const auto i = std::min<uint32_t>(uint32_t(a * surface->invstep), AERO_PAIRS - 2);
    const float f = (a - surface->step * float(i)) * surface->invstep;
    const T_AERO_PAIR &p = surface->table[i], &next = surface->table[i + 1];
    *cx = p.cx * (1.0f - f) + next.cx * f;
    *cz = p.cz * (1.0f - f) + next.cz * f;
}

// ---- the command and the tuning setters ----

void cCarMechanics::ReadAerodynamics(t_Script *script)
{
    ReadScriptSingleCommand(script, "Handlers", "AERODYNAMICS", ReadAerodynamicsCommand, SCRIPT_ALL_PARAMS);
}

void cCarMechanics::WriteAerodynamics(t_Script *script) const
{
    // Without a command read earlier no line is added, even if the setters below have changed
    // values since.
    T_SCRIPT_COMMAND_SAVE *line = aerodynamics.read ? AddScriptCommand(script, "AERODYNAMICS") : nullptr;
    for (uint32_t i = 0; line != nullptr && i < AERO_VALUES; i++) {
        WriteScriptFloat(line, aerodynamics.value[i]);
    }
}

void cCarMechanics::SetBodyCoefficients(float drag, float bodycy, float bodycz)
{
    aerodynamics.value[AERO_DRAG] = drag;
    aerodynamics.value[AERO_BODY_CY] = bodycy;
    aerodynamics.value[AERO_BODY_CZ] = bodycz;
    surfaces[AERO_BODY_PLAN].BuildDragTable(drag, kFullDrag);
    surfaces[AERO_BODY_SIDE].BuildDragTable(drag, kFullDrag);
    surfaces[AERO_BODY_PLAN].BuildLiftTable(0.0f, bodycz, kBodyStall);
    surfaces[AERO_BODY_SIDE].BuildLiftTable(0.0f, bodycy, kBodyStall);
}

void cCarMechanics::ApplyAerodynamicsValues()
{
    const float *v = aerodynamics.value;
    SetBodyCoefficients(v[AERO_DRAG], v[AERO_BODY_CY], v[AERO_BODY_CZ]);
    surfaces[AERO_BODY_PLAN].r1 = v[AERO_FLAPS_X];
    surfaces[AERO_BODY_PLAN].r2 = v[AERO_FLAPS_Z];
}

void cCar::SetWingSplit(float repartition, float area)
{
    cCarMechanics &m = mechanics;
    m.aerodynamics.value[AERO_REPARTITION] = repartition;
    m.aerodynamics.value[AERO_WING_AREA] = area;
    const uint32_t rear = m.frontwheels < CAR_WHEELS ? m.frontwheels : CAR_WHEELS - 1;
    const float fronty = m.points[0].local.y, reary = m.points[rear].local.y;
    const float p = reary + (fronty - reary) * repartition;
    const float y2 = m.surfaces[AERO_LEFT_WING].matrix.m[13], y4 = m.surfaces[AERO_DEPTH_WING].matrix.m[13];
    float t = 0.5f;
    if (y2 != y4) {
        // Solves t * y2 + (1 - t) * y4 = p, so that the area's centre lies at p. With y2 = -0.5,
        // y4 = 1.5 and p = 0, t is 0.75: an area of 3 gives each side wing 1.125 and the depth
        // wing 0.75.
        t = (p - y4) / (y2 - y4);
    } else {
        myprintf(1, "SetWingSplit: the side wings and the depth wing lie at one y: the area is split in halves");
    }
    m.surfaces[AERO_LEFT_WING].area = m.surfaces[AERO_RIGHT_WING].area = area * t * 0.5f;
    m.surfaces[AERO_DEPTH_WING].area = area * (1.0f - t);
}

// ---- the force step's aerodynamics ----

void cCarMechanics::ApplyAerodynamics(cCar *owner)
{
    cBody *body = owner->body;
    if (body == nullptr || _Dynamics == nullptr) {
        return;
    }
    const cGas &air = _Dynamics->air;
    const float *k = aerodynamics.value;
    const uint32_t count = std::min<uint32_t>(wheelcount, CAR_WHEELS);

    float h = 0.0f;
    for (uint32_t w = 0; w < count; w++) {
        // The wheel highest off the ground decides. The factor is the full gain at 0 m, 0.6 of it
        // at 0.04 m, and 0 as soon as one wheel is 0.1 m up.
        h = std::max(h, grounds[w].separation);
    }
    h = std::min(h, kGroundReach);
    const float factor = (kGroundReach - h) * 10.0f * k[AERO_GROUND_EFFECT];
    const fvector &lv = body->localvelocity;
    const float v = std::sqrt(FVectorDot(lv, lv));
    const float q0 = air.rho * 0.5f * surfaces[AERO_BODY_PLAN].area * v * v;
    fvector down = {0.0f, 0.0f, -factor * q0};
    owner->AddDebugForce(&body->com, &down);
    body->AddForce(&body->com, &down);

    cAeroSurface *s = surfaces;
    // Flaps and controls start from zero each step. On the ground they stay so, and the Rotate
    // calls below bring the wings back to their reference axes.
    s[AERO_BODY_PLAN].flaps = 0.0f;
    float pitch = 0.0f, roll = 0.0f, steer = 0.0f;
    // The speed limit also protects the division by v below.
    if (wheelsonground == 0 && v > 0.1f) {
        const cCarDevice &in = owner->input;
        const bool stabilised = owner->SimSettings().aids[3] != 0 || in.DrivingAids();
        const bool backwards = lv.y > 0.0f;
        const fvector &spin = body->localangularvelocity;
        const float bank = body->matrix.m[2];
        steer = float(in.steering);
        pitch = float(in.pitchup) - float(in.pitchdown) - k[AERO_PITCH_TRIM];
        const float authority = pitch > 0.0f ? k[AERO_PITCH_UP_MAX] : k[AERO_PITCH_DOWN_MAX];
        // The input asks for a climb slope and lv.z / v is the present one; the gain works on the
        // difference. Input 50 with authority 2 asks for -0.4; at a slope of -0.1, -0.3 is left.
        pitch = (-(authority * pitch) * 0.004f - lv.z / v) * k[AERO_PITCH_GAIN];
        if (stabilised) {
            const float keep = 1.0f - k[AERO_PITCH_STABILISER] * std::fabs(bank);
            pitch *= keep < 0.1f ? 0.1f : keep;
        }
        // Damping comes after the stabiliser's scaling, so a banked car keeps all of it.
        pitch -= k[AERO_PITCH_DAMPING] * spin.x;
        roll = -k[AERO_ROLL_GAIN] * 100.0f * steer;
        if (stabilised) {
            roll += k[AERO_ROLL_STABILISER] * bank;
        }
        roll -= k[AERO_ROLL_DAMPING] * spin.y;
        // Flying backwards, the air meets the wings from the other end and a deflection works the
        // other way round.
        if (backwards) {
            pitch = -pitch;
            roll = -roll;
        }
        roll = std::clamp(roll, -1.0f, 1.0f);
        if (in.flaps != 0) {
            s[AERO_BODY_PLAN].flaps = 1.0f;
        }
    }
    s[AERO_TURN_WING].Rotate(&s[AERO_TURN_WING].reference, -steer * 0.005f);
    // A depth wing without area takes no share of the roll.
    const float depth = s[AERO_DEPTH_WING].area;
    const float share = depth != 0.0f ? s[AERO_LEFT_WING].area / depth : 0.0f;
    // Upward pitch goes to the depth wing, downward pitch to the side wings, and roll to one side
    // wing plus the depth wing. Pitch 0.2, roll 0.5 and share 1.5 give depth -0.95, left 0, right
    // -0.5.
    s[AERO_DEPTH_WING].Rotate(&s[AERO_DEPTH_WING].reference, -std::fabs(roll) * share - std::max(pitch, 0.0f));
    pitch = std::min(pitch, 0.0f);
    s[AERO_LEFT_WING].Rotate(&s[AERO_LEFT_WING].reference, pitch + std::min(roll, 0.0f));
    s[AERO_RIGHT_WING].Rotate(&s[AERO_RIGHT_WING].reference, pitch - std::max(roll, 0.0f));
    s[AERO_TURN_WING].area = k[AERO_TURN_GAIN];

    // Runs after the rotations, since ComputeForce reads the turned axes. Each force acts at the
    // surface's own position, so it can turn the body as well as push it.
    for (cAeroSurface &surface : surfaces) {
        fvector at = FMatRow(surface.matrix, 3), u;
        body->GetLocalPointVelocity(&at, &u);
        fvector f = surface.ComputeForce(&air, u);
        owner->AddDebugForce(&at, &f);
        body->AddForce(&at, &f);
    }
}
