// The car's surface and contact particles: a wheel's contact emits by slip and speed, a
// collision by its impulse; both take the particle system of the surface pair's cell and
// emit with the owner's burst limit. The car module fills the records below from its own
// model: this module stands below it.
// Sections: records, emitters.
#pragma once
#include <cstdint>
#include "geodex/vector.h"
#include "vision/surface.h"

struct t_Particule_base;

// ---- records ---------------------------------------------------------------------------

// The car's display record as the emitters see it.
struct T_PARTICLE_OWNER {
    t_Particule_base **systems;    // indexed by a cell's particle system index
    uint32_t count;                // entries of systems
    uint32_t limit;                // live bursts per system; 0 switches both emitters off
};

// What the car's model gives for one wheel.
struct T_CAR_SLIP {
    float slip[3];                 // the first slip value, then the two-component slip vector
    uint32_t surface;              // the car's surface code (row)
    fvector velocity;              // body velocity, m/s
};

// A wheel's contact.
struct T_WHEEL_CONTACT {
    uint32_t kind;                 // of the second party: 3 a collision triangle
    uint32_t surface;              // the triangle's surface code (column)
    fvector point;
};

// A collision contact.
struct T_HIT_CONTACT {
    fvector point;
    fvector normal;
    float frame[9];                // the contact frame, rows
    uint32_t hitsurface;           // row
    uint32_t contactsurface;       // column
};

constexpr uint32_t CONTACT_TRIANGLE = 3;
constexpr uint32_t SURFACE_EMIT_FAST = 1;    // above 20 km/h whatever the slip
constexpr uint32_t SURFACE_THROW = 2;        // the burst takes the car's velocity

// ---- emitters -------------------------------------------------------------------------------

// The cell used, or null when nothing was emitted.
const T_SURFACE_PROPS *EmitCarParticules(T_PARTICLE_OWNER *owner, const T_CAR_SLIP *car, const T_WHEEL_CONTACT *contact);
const T_SURFACE_PROPS *EmitContactParticules(T_PARTICLE_OWNER *owner, const T_HIT_CONTACT *contact, const fvector *impulse);
