// The elasticity record of an object: the parameters of a soft-body simulation, which the
// world tool's "Sim" window edits. No simulation uses them yet; the record is made when a
// tool first asks for it and freed with its object.
// Sections: the record, the module calls.
#pragma once
#include <cstdint>

struct t_object;

// ---- the record ---------------------------------------------------------------------------

enum : uint16_t {
    ELASTICITY_ORIENTED = 1,
    ELASTICITY_UNORIENTED = 2,
    ELASTICITY_BEND = 6,             // bend and unoriented
    ELASTICITY_PIVOT = 8,
};

// One vertex entry: five values of the simulation, then the vertex's elasticity modulus.
struct T_ELASTIC_VERTEX {
    float values[5];
    float kh;
};

struct T_ELASTICITY {
    float g;                         // m/s², the acceleration of gravity
    float kh;                        // elasticity modulus, copied into every vertex entry
    float kd;                        // damping factor
    float ra;                        // elastic limit
    float rm;                        // maximal elongation
    float kep;                       // elasto-plastic constant
    float oovmass;                   // 1/kg, one over the vertices' global mass
    uint32_t vertexcount;
    T_ELASTIC_VERTEX *vertices;      // vertexcount entries, or null
    float kr;                        // rotation constant (bend)
    float krep;                      // elasto-plastic rotation constant
    float bra;                       // radians, maximal elastic delta angle (bend)
    float brm;                       // radians, maximal delta angle (bend)
    uint16_t mode;                   // ELASTICITY_
    float distance;                  // m, collision distance
    float strength;                  // collision strength
    float hangle;                    // radians, collision horizontal angle
    float vangle;                    // radians, collision vertical angle
    float speed;                     // m/s, collision speed
};

// ---- the module calls --------------------------------------------------------------------

// Run after every world load. Objects need nothing made at load: the elasticity records
// come on demand.
void InitObjects();
// The object's record; with create, made when missing (every value 0, mode unoriented).
// Null without an object, or without a record and create clear, or without memory (logged).
T_ELASTICITY *GetObjectElasticity(t_object *object, uint32_t create);
