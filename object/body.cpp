/*
 * Holds the pose and motion of a rigid body and advances them by one sub-step at a time. Forces
 * gather in the body frame through AddForce and AddWorldForce; Integrate reads them, updates the
 * linear motion, then the spin, then the axes, and ends in UpdateMatrix, which rebuilds the
 * matrices and derived velocities. Integrate leaves the accumulators filled, so they need
 * ClearAccumulators before the next gathering. SetMass resets the motion, inertia and centre of
 * mass, so it must come before any of those are set.
 */
#include "object/body.h"

#include <algorithm>
#include "exec/log.h"
#include "exec/script.h"
#include "object/dynamics.h"
#include "object/internal.h"

using namespace dyn;

namespace {

FMATRIX *IdentityMatrix()
{
    // Built on the first call and shared afterwards; SetMatrix copies it, so the shared one stays
    // an identity.
    static FMATRIX identity = [] {
        FMATRIX m;
        FMatMakeIdentity(&m);
        return m;
    }();
    return &identity;
}

float Clamp(float v, float limit)
{
    return std::clamp(v, -limit, limit);
}

fvector ClampEach(const fvector &v, const fvector &limit)
{
    return {Clamp(v.x, limit.x), Clamp(v.y, limit.y), Clamp(v.z, limit.z)};
}

fvector Turn(const FMATRIX &m, fvector v)
{
    fvector out;
    ApplyFMatrixFV(const_cast<FMATRIX *>(&m), &v, &out);
    return out;
}

float LengthSquared(const fvector &v)
{
    return FVectorDot(v, v);
}

// ---- the state, field by field ----

uint8_t *PutFloat(uint8_t *p, float v)
{
    PutLeFloat(p, v);
    return p + 4;
}

uint8_t *PutVector(uint8_t *p, const fvector &v)
{
    // The innermost call runs first, so x, y and z land in that order, 4 bytes each.
    return PutFloat(PutFloat(PutFloat(p, v.x), v.y), v.z);
}

const uint8_t *GetFloat(const uint8_t *p, float *v)
{
    *v = LeFloat(p);
    return p + 4;
}

const uint8_t *GetVector(const uint8_t *p, fvector *v)
{
    return GetFloat(GetFloat(GetFloat(p, &v->x), &v->y), &v->z);
}

}  // namespace

void InitBodyParams(T_REST_PARAMS *params)
{
    *params = {0.02f, 0.001f, 0.1f, 0.1f, 0.1f, 10};
}

cBody::cBody()
{
    Reset();
    SetMatrix(IdentityMatrix());
    InitBodyParams(&rest);
}

bool cBody::SetMass(float m)
{
    // Written as a negated test so that a NaN is refused too. A refusal leaves the body as it was.
    if (!(m > 0.0f)) {
        AssertMessage(__FILE__, __LINE__, "m > 0", "a body needs a positive mass");
        myprintf(0, "SetMass: Refused the mass %g: a body needs a positive mass", double(m));
        return false;
    }
    mass = m;
    invmass = 1.0f / m;
    // Needs the new mass already stored. The unit cube gives mass / 6 on each axis, so 1200 kg
    // gives 200.
    SetBoxInertia(1.0f, 1.0f, 1.0f);
    com = {};
    Reset();
    return true;
}

void cBody::SetBoxInertia(float a, float b, float c)
{
    // Solid box about its centre: mass 12 with sides 2, 1, 1 gives 2, 5, 5.
    float d[3] = {mass * (b * b + c * c) / 12.0f, mass * (a * a + c * c) / 12.0f, mass * (a * a + b * b) / 12.0f};
    SetInertia(d);
}

void cBody::SetInertia(float *d)
{
    std::fill(std::begin(inertia), std::end(inertia), 0.0f);
    std::fill(std::begin(invinertia), std::end(invinertia), 0.0f);
    for (int i = 0; i < 3; i++) {
        // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix. The moments must be non-zero,
        // because their reciprocals go into invinertia and back into the caller's array.
        inertia[i * 4] = d[i];
        d[i] = 1.0f / d[i];
        invinertia[i * 4] = d[i];
    }
}

void cBody::Reset()
{
    velocity = angularvelocity = localvelocity = localangularvelocity = {};
    acceleration = angularacceleration = {};
    force = torque = {};
    resttimer = 0.0f;
    restcounter = 0;
    // The limits return to their defaults here, so custom ones must be set after Reset,
    // ResetToMatrix or SetMass.
    linearlimit = {1000.0f, 1000.0f, 1000.0f};
    angularlimit = {10000.0f, 10000.0f, 10000.0f};
}

void cBody::SetMatrix(const FMATRIX *m)
{
    matrix = *m;
    position = FMatRow(matrix, 3);
    xaxis = FMatRow(matrix, 0);
    yaxis = FMatRow(matrix, 1);
    // The z row is rebuilt from x and y, so the one passed in counts only when x and y are
    // parallel and their cross product has no length.
    fvector z = FVectorCrossed(xaxis, yaxis);
    if (FVectorNormal(&z, &z) > 0.0f) {
        SetFMatRow(&matrix, 2, z);
    }
    InvertFMatrix(&matrix, &invmatrix);
}

void cBody::ResetToMatrix(const FMATRIX *m)
{
    Reset();
    SetMatrix(m);
}

void cBody::SetPosition(const fvector *p)
{
    position = *p;
    SetFMatRow(&matrix, 3, *p);
    // Moving leaves the rotation alone, so only the translation of the inverse changes: the
    // negated position turned into the body frame. This saves a full inversion.
    const fvector t = Turn(invmatrix, FVectorScale(*p, -1.0f));
    SetFMatRow(&invmatrix, 3, t);
}

void cBody::ClearAccumulators()
{
    force = torque = {};
}

void cBody::AddForce(const fvector *point, const fvector *f)
{
    force = FVectorAdd(force, *f);
    // The torque is about the body origin: a force of (0, 0, 10) at (2, 0, 0) adds (0, -20, 0).
    torque = FVectorAdd(torque, FVectorCrossed(*point, *f));
}

void cBody::AddWorldForce(const fvector *point, const fvector *f)
{
    const fvector local = Turn(invmatrix, *f);
    AddForce(point, &local);
}

void cBody::GetPointVelocity(const fvector *point, fvector *out)
{
    *out = FVectorAdd(velocity, FVectorCrossed(angularvelocity, FVectorSub(*point, position)));
}

void cBody::GetLocalPointVelocity(const fvector *point, fvector *out)
{
    *out = FVectorAdd(localvelocity, FVectorCrossed(localangularvelocity, *point));
}

// Row 2 is not written here, so it must already hold the new z axis. The order matters: the spin
// is turned with the new matrix, and the velocity with the inverse made from it.
void cBody::UpdateMatrix()
{
    SetFMatRow(&matrix, 0, xaxis);
    SetFMatRow(&matrix, 1, yaxis);
    SetFMatRow(&matrix, 3, position);
    angularvelocity = Turn(matrix, localangularvelocity);
    InvertFMatrix(&matrix, &invmatrix);
    localvelocity = Turn(invmatrix, velocity);
}

// ---- the integrator ----

void cBody::WakeTest()
{
    if (!(flags & BODY_MAY_WAKE)) {
        return;
    }
    // One value above its threshold is enough. The values are squared: the default linear 0.02
    // means about 0.14 m/s. Waking only sets the flag and timers; integration starts with the next
    // sub-step.
    if (LengthSquared(velocity) > rest.linear || LengthSquared(angularvelocity) > rest.angular ||
        LengthSquared(force) > rest.force || LengthSquared(torque) > rest.torque) {
        flags |= BODY_AWAKE;
        resttimer = rest.time;
        restcounter = int32_t(rest.steps);
    }
}

void cBody::IntegrateLinear(float h)
{
    const fvector a = FVectorScale(Turn(matrix, force), invmass);
    // h is half the sub-step, so this adds the average of the previous and current acceleration.
    // With dt 0.01, no earlier acceleration and 10 m/s² now, a body at rest reaches 0.05 m/s.
    const fvector v = ClampEach(FVectorAdd(velocity, FVectorScale(FVectorAdd(acceleration, a), h)), linearlimit);
    // Uses the old and the new velocity, so velocity may be overwritten only afterwards. In the
    // same example the body moves 0.00025 m.
    position = FVectorAdd(position, FVectorScale(FVectorAdd(velocity, v), h));
    acceleration = a;
    velocity = v;
}

void cBody::IntegrateAngular(float h, fvector *w)
{
    const fvector w0 = localangularvelocity;
    const fvector l = MulMat3(inertia, w0);
    // Moves the torque from the body origin to the centre of mass and subtracts the gyroscopic
    // term. A force applied exactly at com gathered com x force, which cancels here and causes no
    // spin.
    const fvector t = FVectorSub(FVectorSub(torque, FVectorCrossed(com, force)), FVectorCrossed(w0, l));
    const fvector alpha = MulMat3(invinertia, t);
    *w = ClampEach(FVectorAdd(w0, FVectorScale(FVectorAdd(angularacceleration, alpha), h)), angularlimit);
    angularacceleration = alpha;
}

void cBody::ApplyTiltLimit(fvector *w) const
{
    if (!(flags & BODY_TILT_LIMIT)) {
        return;
    }
    // Beyond 0.95 the axis is within about 18 degrees of vertical. Only the spin of the sign named
    // here is removed; the opposite sign still passes, so the body can turn back.
    if ((xaxis.z > 0.95f && w->y < 0.0f) || (xaxis.z < -0.95f && w->y > 0.0f)) {
        w->y = 0.0f;
    }
    if ((yaxis.z > 0.95f && w->x > 0.0f) || (yaxis.z < -0.95f && w->x < 0.0f)) {
        w->x = 0.0f;
    }
}

void cBody::TurnAxes(const fvector &w, float dt)
{
    fvector x = xaxis, y = yaxis;
    fvector z = FVectorCrossed(x, y);
    // dx and dy are the spin crossed with each axis, the spin being given in body components. Both
    // come from the old axes, before x is changed.
    const fvector dx = FVectorSub(FVectorScale(y, w.z), FVectorScale(z, w.y));
    const fvector dy = FVectorSub(FVectorScale(z, w.x), FVectorScale(x, w.z));
    if (!IsZero(dx)) {
        x = Normalised(FVectorAdd(x, FVectorScale(dx, dt)));
    }
    if (!IsZero(dy)) {
        const fvector ytmp = FVectorAdd(y, FVectorScale(dy, dt));
        // ytmp is no longer square to the new x, so z is taken from the two and y rebuilt from z
        // and x. This keeps the axes perpendicular and of unit length over many steps.
        z = Normalised(FVectorCrossed(x, ytmp));
        y = Normalised(FVectorCrossed(z, x));
    } else {
        z = Normalised(FVectorCrossed(x, y));
    }
    xaxis = x;
    yaxis = y;
    // There is no z axis member; the matrix row is its only store, and UpdateMatrix relies on it.
    SetFMatRow(&matrix, 2, z);
}

void cBody::Integrate()
{
    if (!(flags & BODY_AWAKE)) {
        WakeTest();
        return;
    }
    const float dt = _Dynamics->substeptime;
    const float h = dt * 0.5f;
    // Must come before TurnAxes, because it turns the force with the matrix of the sub-step's
    // start.
    IntegrateLinear(h);
    fvector w;
    IntegrateAngular(h, &w);
    ApplyTiltLimit(&w);
    localangularvelocity = w;
    TurnAxes(w, dt);
    UpdateMatrix();
}

// ---- the state ----

void cBody::SaveState(uint8_t *buffer) const
{
    // 4 bytes of flags, 7 vectors of 12, timer and counter of 4 each, and the z row of 12 make
    // 108. Mass, inertia, com, limits and gathered forces are not included.
    PutLe32(buffer, flags);
    uint8_t *p = buffer + 4;
    for (const fvector *v : {&xaxis, &yaxis, &position, &velocity, &acceleration, &localangularvelocity,
                             &angularacceleration}) {
        p = PutVector(p, *v);
    }
    p = PutFloat(p, resttimer);
    PutLe32(p, uint32_t(restcounter));
    // The integrator's z axis is normalised on its own: x cross y is not it to the last bit.
    PutVector(p + 4, FMatRow(matrix, 2));
}

void cBody::LoadState(const uint8_t *buffer)
{
    flags = Le32(buffer);
    const uint8_t *p = buffer + 4;
    for (fvector *v : {&xaxis, &yaxis, &position, &velocity, &acceleration, &localangularvelocity,
                       &angularacceleration}) {
        p = GetVector(p, v);
    }
    p = GetFloat(p, &resttimer);
    restcounter = int32_t(Le32(p));
    fvector z;
    GetVector(p + 4, &z);
    // The z row must be back before UpdateMatrix, which inverts the whole matrix and recomputes
    // the values that were not saved.
    SetFMatRow(&matrix, 2, z);
    UpdateMatrix();
}

// ---- the "BODY" command ----

namespace {

void ReadBodyCommand(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    if (cursor->succ == nullptr) {
        return;
    }
    // every parameter carries the script's user word: the object being read
    auto *object = reinterpret_cast<cObject *>(reinterpret_cast<T_SCRIPT_PARAM *>(cursor)->user1);
    cBody *body = object != nullptr ? object->body : nullptr;
    if (body == nullptr) {
        return;
    }
    // Each read moves the cursor, so the calls follow the script's order. SetMass clears com, so
    // the centre of mass is read after it.
    if (!body->SetMass(GetFloatParam(&cursor))) {
        return;
    }
    for (int i = 0; i < 3; i++) {
        GetFloatParam(&cursor);   // the inertia values are read and not used
    }
    body->com.x = GetFloatParam(&cursor);
    body->com.y = GetFloatParam(&cursor);
    body->com.z = GetFloatParam(&cursor);
}

}  // namespace

void cBody::ReadScript(t_Script *script, cObject *object)
{
    script->user1 = reinterpret_cast<uintptr_t>(object);
    // Seven parameters: the mass, three inertia values and the three coordinates of com.
    ReadScriptSingleCommand(script, "Handlers", "BODY", ReadBodyCommand, 7);
}

void cBody::WriteScript(t_Script *script) const
{
    T_SCRIPT_COMMAND_SAVE *command = AddScriptCommand(script, "BODY");
    if (command == nullptr) {
        return;
    }
    WriteScriptFloat(command, mass);
    for (int i = 0; i < 3; i++) {
        // Inertia is written per unit of mass: the unit cube gives 1/6 whatever the mass.
        WriteScriptFloat(command, inertia[i * 4] / mass);
    }
    WriteScriptFloat(command, com.x);
    WriteScriptFloat(command, com.y);
    WriteScriptFloat(command, com.z);
}
