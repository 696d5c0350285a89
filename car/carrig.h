// The car rig: the physics bindings of a car as its display loader takes them from the
// car model (wheels, probe points, suspension anchors, collision shapes, nozzles, aero
// surfaces, the box of the inertia), written down without a scene file or a device. The
// loader's bindings and a rig description go into a car through one function, so physics
// tests build their cars from rigs. Sections: the description, applying it, the test car.
#pragma once
#include <cstdint>
#include "car/members.h"
#include "geodex/matrix.h"

class cCar;
class cGeom;

// ---- the description ----------------------------------------------------------------------------

constexpr uint32_t RIG_SPHERES = 8;

struct T_RIG_SPHERE {
    fvector centre;                  // m, car frame
    float radius;                    // m
};

struct T_CAR_RIG {
    uint16_t wheelcount;             // 0..4
    uint16_t frontwheels;
    T_WHEEL_MODEL wheels[CAR_WHEELS];
    fvector probes[CAR_WHEELS];      // m, car frame: the lowest point of each tyre
    fvector anchors[CAR_WHEELS];     // m, car frame: the suspensions' anchor points
    // The collision shapes: the body's box, its corners as points, and the spheres in the
    // order the model holds them (the wheels are found among them by their sides).
    fvector boxcentre;               // m, car frame
    fvector boxhalf;                 // m
    uint32_t spherecount;
    T_RIG_SPHERE spheres[RIG_SPHERES];
    uint32_t nozzlecount;
    T_CAR_NOZZLE nozzles[CAR_NOZZLES];
    T_AERO_SURFACE surfaces[CAR_AERO_SURFACES];
    fvector extents;                 // m: the model's box, for the body's box inertia
};

// ---- applying it -------------------------------------------------------------------------------

// The one path of the bindings into a car: the collision geometry, the wheel models,
// probes, anchors, nozzles, surfaces and the box inertia; then the car's ApplySettings.
// The geometry is the one given (a model's, which the car then owns), else an aggregate
// built from the rig (box points in slot 0, the spheres after it). False, logged, for a
// rig it cannot hold; a given geometry is then deleted.
bool ApplyCarBindings(cCar *car, const T_CAR_RIG *rig, cGeom *geometry = nullptr);

// ---- the test car -----------------------------------------------------------------------------

// The generated test car: 4 m long, 1.8 m wide, wheels of 0.32 m on a 2.6 m wheelbase.
const T_CAR_RIG *GetTestCarRig();
