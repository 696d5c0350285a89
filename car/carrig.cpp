/*
 * Turns a plain description of a car's shape into bindings on a live car, and supplies one fixed
 * description that needs no model. Wheel, suspension, nozzle and surface values go into the
 * mechanics and display members first, and the collision geometry follows. ApplySettings has to
 * come last, because it sorts the wheel spheres out of that geometry and reads the wheel models
 * stored before. A refused description leaves the car unchanged.
 */
#include "car/carrig.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include "car/carobject.h"
#include "exec/log.h"
#include "object/geom.h"
#include "object/pointset.h"

namespace {

constexpr uint32_t kWheelSlot = 2;               // wheels go into slots 2 to 5
constexpr uint32_t kNeighbours = 400;            // triangles a shape of the car keeps per step

cGeomAggregate *BuildCollision(const T_CAR_RIG *rig)
{
    // Four spheres need 5 slots, but the wheel slots end at 5 and so need 6. Eight spheres need 9.
    const uint32_t slots = std::max(1 + rig->spherecount, kWheelSlot + CAR_WHEELS);
    auto *aggregate = new cGeomAggregate(slots, kNeighbours);
    aggregate->centre = rig->boxcentre;
    aggregate->half = rig->boxhalf;
    fvector reach = rig->boxhalf;
    // Half the box's diagonal plus a margin of 0.5 m. The test car's box gives 2.23 + 0.5 = 2.73
    // m, which PlaceInWorld also uses for its ground search.
    aggregate->radius = FVectorNorm(&reach) + 0.5f;

    auto *corners = new cGeomPointSet(8, kNeighbours);
    corners->centre = rig->boxcentre;
    corners->half = rig->boxhalf;
    corners->radius = aggregate->radius;
    for (uint32_t i = 0; i < 8; i++) {
        const fvector &h = rig->boxhalf;
        // The bits of i choose the signs of x, y and z, so i = 5 is the corner (+x, -y, +z).
        corners->points[i].local = FVectorAdd(rig->boxcentre, {i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z});
    }
    aggregate->SetChild(0, corners);
    for (uint32_t i = 0; i < rig->spherecount; i++) {
        auto *sphere = new cGeom(kNeighbours);
        sphere->centre = rig->spheres[i].centre;
        sphere->radius = rig->spheres[i].radius;
        aggregate->SetChild(1 + i, sphere);
    }
    return aggregate;
}

}  // namespace

bool ApplyCarBindings(cCar *car, const T_CAR_RIG *rig, cGeom *geometry)
{
    // The counts are checked before the car is touched, since they bound the copies into arrays of
    // fixed size.
    if (car == nullptr || rig == nullptr || rig->wheelcount > CAR_WHEELS || rig->frontwheels > rig->wheelcount ||
        rig->spherecount > RIG_SPHERES || rig->nozzlecount > CAR_NOZZLES) {
        myprintf(0, "ApplyCarBindings: a rig of %u wheels, %u spheres, %u nozzles cannot be held",
                 rig != nullptr ? rig->wheelcount : 0u, rig != nullptr ? rig->spherecount : 0u,
                 rig != nullptr ? rig->nozzlecount : 0u);
        delete geometry;
        return false;
    }
    cCarMechanics &m = car->mechanics;
    m.wheelcount = rig->wheelcount;
    m.frontwheels = rig->frontwheels;
    // The four entries are copied whatever the wheel count is. The anchor is stored twice, for the
    // mechanics and for the suspension itself.
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        m.points[w].local = rig->probes[w];
        m.anchors[w] = rig->anchors[w];
        m.suspensions[w].anchor = rig->anchors[w];
        car->cardisplay.wheels[w] = rig->wheels[w];
    }
    car->cardisplay.haswheels = rig->wheelcount > 0;
    m.nozzlecount = rig->nozzlecount;
    std::copy(std::begin(rig->nozzles), std::end(rig->nozzles), m.nozzles);
    for (uint32_t s = 0; s < CAR_AERO_SURFACES; s++) {
        m.surfaces[s].SetBinding(rig->surfaces[s]);
    }
    if (car->body != nullptr && car->body->mass > 0.0f) {
        car->body->SetBoxInertia(rig->extents.x, rig->extents.y, rig->extents.z);
    }
    // A caller may pass the geometry the car already has, which must then survive.
    if (car->geometry != geometry) {
        delete car->geometry;
    }
    // Cleared so that SetGeometry does not meet a pointer to the deleted shape.
    car->geometry = nullptr;
    car->SetGeometry(geometry != nullptr ? geometry : BuildCollision(rig));
    car->ApplySettings();
    return true;
}

// ---- the test car ----

namespace {

constexpr float kTrack = 0.78f;                  // m, half the distance between the wheels of an axle
constexpr float kAxle = 1.3f;                    // m, half the wheelbase
constexpr float kRadius = 0.32f;                 // m
constexpr float kHalfWidth = 0.12f;              // m

T_CAR_RIG MakeTestCar()
{
    T_CAR_RIG rig{};
    rig.wheelcount = 4;
    rig.frontwheels = 2;
    const float bounding = std::sqrt(kRadius * kRadius + kHalfWidth * kHalfWidth);
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        // Bit 0 picks the side and w < 2 the front axle, the same order as the wheel classes in
        // ApplySettings. Wheel 1 is at (-0.78, -1.3), front right.
        const float x = (w & 1) ? -kTrack : kTrack, y = w < 2 ? -kAxle : kAxle;
        rig.wheels[w] = {kRadius, kHalfWidth, bounding};
        rig.probes[w] = {x, y, -kRadius};
        rig.anchors[w] = {x, y, 0.3f};
        rig.spheres[w] = {{x, y, 0.0f}, bounding};
    }
    rig.spherecount = 4;
    rig.boxcentre = {0.0f, 0.0f, 0.35f};
    rig.boxhalf = {0.9f, 2.0f, 0.4f};
    rig.nozzlecount = 1;
    rig.nozzles[0] = {{0.0f, 2.0f, 0.4f}, {0.0f, 1.0f, 0.0f}};
    for (T_AERO_SURFACE &s : rig.surfaces) {
        FMatMakeIdentity(&s.matrix);
        FMatMakeIdentity(&s.reference);
        s.area = 1.0f;
    }
    // The body's two surfaces as the model's "WingBody" gives them: the body's box a quarter
    // turn about z (x to the rear, the span across), so the flow along the car drags; the
    // plan area length x width, the side area width x height.
    for (uint32_t i = 0; i < 2; i++) {
        T_AERO_SURFACE &s = rig.surfaces[i];
        SetFMatRow(&s.matrix, 0, {0.0f, 1.0f, 0.0f});
        SetFMatRow(&s.matrix, 1, {-1.0f, 0.0f, 0.0f});
        SetFMatRow(&s.matrix, 2, {0.0f, 0.0f, 1.0f});
        SetFMatRow(&s.matrix, 3, {0.0f, 0.0f, 0.2f});
        s.reference = s.matrix;
    }
    // 4 m x 1.8 m = 7.2 m² for the plan, then 1.8 m x 0.8 m = 1.44 m² for the second surface.
    rig.surfaces[0].area = (2.0f * 2.0f) * (2.0f * 0.9f);
    rig.surfaces[1].area = (2.0f * 0.9f) * (2.0f * 0.4f);
    rig.extents = {1.8f, 4.0f, 1.2f};
    return rig;
}

}  // namespace

const T_CAR_RIG *GetTestCarRig()
{
    // Built on the first call and shared afterwards, so the pointer stays valid until the program
    // ends.
    static const T_CAR_RIG rig = MakeTestCar();
    return &rig;
}
