// Settings after the script, the wheels found among the collision shapes, the start
// speed and the placing of a car on its driver's track.
#include <algorithm>
#include <cmath>
#include <typeinfo>
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/internal.h"
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/log.h"
#include "object/dynamics.h"
#include "object/geom.h"

using namespace carint;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kNoGround = 1000.0f;             // m: the separation before any probe hit

// The wheel class of a sphere by the sides of its centre: front at negative y, left at
// positive x.
uint32_t WheelClass(const fvector &c)
{
    // A centre exactly on an axis counts as right or rear. The centre (0.78, -1.3) gives 0 + 0 =
    // 0, front left, and (-0.78, 1.3) gives 2 + 1 = 3, rear right.
    const bool left = c.x > 0.0f, front = c.y < 0.0f;
    return (front ? 0u : 2u) + (left ? 0u : 1u);
}

bool IsSphere(const cGeom *g)
{
    return g != nullptr && g->type == GEOM_SPHERE && typeid(*g) == typeid(cGeom);
}

// y from the second point to the first, side (y.y, -y.x, 0), z = side x y, x = y x z.
void SetMatrixFromPoints(FMATRIX *m, const fvector &first, const fvector &second)
{
    // The car drives towards its negative y axis, so y has to point back from the next track point
    // to this one. For a track running along negative y the rows come out as the identity. The
    // side vector is horizontal, so the car pitches with the track but does not roll.
    fvector y = FVectorSub(first, second);
    FVectorNormal(&y, &y);
    fvector side = {y.y, -y.x, 0.0f};
    FVectorNormal(&side, &side);
    const fvector z = FVectorCrossed(side, y);
    const fvector x = FVectorCrossed(y, z);
    FMatMakeIdentity(m);
    SetFMatRow(m, 0, x);
    SetFMatRow(m, 1, y);
    SetFMatRow(m, 2, z);
    SetFMatRow(m, 3, first);
}

cGeomOctree *FindWorldGround(cDynWorld *world)
{
    if (world == nullptr) {
        return nullptr;
    }
    for (T_PTR_NODE *n = world->objects.First(); n != nullptr; n = cPtrList::Next(n)) {
        auto *object = static_cast<cObject *>(n->object);
        // The first object with this name ends the search. If its geometry is not an octree the
        // result is null, and callers treat that as having no ground.
        if (object->name.text != nullptr && StrEqualNoCase(object->name.text, "World")) {
            return dynamic_cast<cGeomOctree *>(object->geometry);
        }
    }
    return nullptr;
}

}  // namespace

void cCar::ApplySettings()
{
    mechanics.SetWeightShare(mechanics.values.frontweight, body != nullptr ? body->com.z : 0.0f);
    SetWingSplit(mechanics.aerodynamics.value[AERO_REPARTITION], mechanics.aerodynamics.value[AERO_WING_AREA]);
    mechanics.ApplyAerodynamicsValues();
    auto *aggregate = dynamic_cast<cGeomAggregate *>(geometry);
    if (aggregate == nullptr) {
        return;
    }
    // The spheres are gathered before a slot is written, because the loop below places them into
    // the same aggregate that this scan reads.
    cGeom *spheres[CAR_WHEELS] = {};
    for (uint32_t i = 0; i < aggregate->childcount; i++) {
        cGeom *child = aggregate->children[i];
        if (IsSphere(child)) {
            spheres[WheelClass(child->centre)] = child;   // a later sphere of a class replaces an earlier
        }
    }
    const uint32_t count = std::min<uint32_t>(mechanics.wheelcount, CAR_WHEELS);
    for (uint32_t w = 0; w < count; w++) {
        // Wheel w belongs in slot 2 + w, whatever order the model held its spheres in. A wheel
        // without a sphere keeps its former radius and width.
        if (spheres[w] == nullptr || !aggregate->SetChild(2 + w, spheres[w])) {
            continue;
        }
        if (cardisplay.haswheels) {
            const T_WHEEL_MODEL &model = cardisplay.wheels[w];
            mechanics.wheels[w].SetRadius(model.radius);
            mechanics.wheels[w].SetWidth(2.0f * model.halfwidth);
            spheres[w]->SetRadius(model.boundingradius);
        }
    }
    if (cardisplay.haswheels) {
        mechanics.wheelradius = cardisplay.wheels[0].radius;
    }
}

// Gives body, wheels, motor and gearbox one matching state for the speed. At speed 0 the
// velocities are cleared, but the gear and the motor state stay as they are.
void cCar::SetStartSpeed(float speed)
{
    const float r = mechanics.wheelradius;
    if (speed > 0.0f) {
        // If no gear's top speed exceeds the wanted speed, the highest gear remains chosen.
        uint16_t chosen = gearbox.gearcount < GEAR_FIRST ? GEAR_FIRST : gearbox.gearcount;
        for (uint16_t g = GEAR_FIRST; g <= gearbox.gearcount; g++) {
            const float k = gearbox.ratio[g] * gearbox.finalratio;
            if (k <= 0.0f) {
                continue;
            }
            // Top speed in km/h at 500 rpm below the limit: wheel turns per second times the
            // circumference times 3.6. With r = 0.32, maxrpm = 6500 and k = 10 it is about 72.4,
            // so 60 km/h takes this gear and 80 km/h looks at the next.
            const float top = (2.0f * r * 3.6f) * kPi * float(motor.maxrpm - 500) / (k * 60.0f);
            if (top > speed) {
                chosen = g;
                break;
            }
        }
        gearbox.gear = chosen;
    }
    const float forward = speed / 3.6f;
    if (body != nullptr) {
        body->localvelocity = {0.0f, -forward, 0.0f};
        ApplyFMatrixFV(&body->matrix, &body->localvelocity, &body->velocity);
    }
    // The wheels turn at exactly the road speed, so the car starts without slip. 100 km/h is 27.8
    // m/s, or about 86.8 rad/s on a radius of 0.32 m.
    const float spin = r > 0.0f ? forward / r : 0.0f;
    for (cWheel &w : mechanics.wheels) {
        w.tire.slipratio = 0.0f;
        w.body->localangularvelocity = {spin, 0.0f, 0.0f};
        ApplyFMatrixFV(&w.body->matrix, &w.body->localangularvelocity, &w.body->angularvelocity);
    }
    if (speed > 0.0f) {
        motor.state = MOTOR_RUNNING;
        gearbox.Drive(&motor, spin, 0);
    }
}

bool cCar::PlaceInWorld(uint32_t point, float offset, float speed)
{
    T_TRACK *track = driver.track;
    const uint32_t count = track != nullptr ? GetTrackPointCount(track) : 0;
    if (count < 2 || body == nullptr) {
        myprintf(0, "PlaceInWorld: %s has no track of two points", name.text != nullptr ? name.text : "");
        return false;
    }
    const uint32_t index = std::min(point, count - 1);
    const T_TRACK_INFO &here = *GetTrackPoint(track, index);
    // The index wraps, so a car on the last point faces the first one.
    const T_TRACK_INFO &next = *GetTrackPoint(track, (index + 1) % count);
    // Both points shift by the same tangent, which keeps the heading parallel to the track
    // segment. A tangent of (0, 1) with an offset of 2 moves them 2 m towards positive x.
    const fvector first = {here.position.x + here.tangent.y * offset, here.position.y - here.tangent.x * offset,
                           here.position.z};
    const fvector second = {next.position.x + here.tangent.y * offset, next.position.y - here.tangent.x * offset,
                            next.position.z};
    FMATRIX m;
    SetMatrixFromPoints(&m, first, second);
    body->ResetToMatrix(&m);
    driver.Continue(track, GetTrackPoint(track, index));

    cGeomOctree *ground = FindWorldGround(world);
    if (ground != nullptr && geometry != nullptr) {
        // The neighbour triangles still belong to the old place, so they are dropped and collected
        // again around the new one before the wheels are probed.
        geometry->ClearNeighbours();
        fvector centre;
        geometry->GetWorldCentre(&centre);
        cGeomOctree::FindSphere(ground, &centre, geometry->radius + 2.0f, geometry);
    }
    const float lowest = ground != nullptr ? mechanics.ProbeWheels(this) : POINT_NO_HIT;
    // Nothing under the wheels: the car stays where the track put it rather than 1000 m lower.
    if (lowest < kNoGround) {
        // Element 14 is the height. A separation of 0.4 m lowers the car by 0.5 m, and one of -0.3
        // m raises it by 0.2 m.
        m.m[14] -= lowest + 0.1f;
        body->ResetToMatrix(&m);
    }
    SetStartSpeed(speed);
    const float frame = _GameCarBase.frametime > 0.0f ? _GameCarBase.frametime : 16.0f;
    // Five seconds counted in sub-steps and capped to what 16 bits hold. A 16 ms frame with 4
    // sub-steps gives 62.5 * 5 * 4 = 1250.
    mechanics.settling = uint16_t(std::min(SaturateInt((1000.0f / frame) * 5.0f * float(SubSteps())), 65535));
    return true;
}
