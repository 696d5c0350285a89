// Surfaces: the codes 0 to 17 with their names, and the grid of contact constants by the
// surfaces of both parties. The scene module owns both (it reads the grid from its
// "Material_Props.ini"); until it offers them, object/object_standin.cpp holds them.
#pragma once
#include <cstdint>

constexpr uint32_t SURFACE_TYPES = 18;

// One cell of the grid: the constants of a contact between two surfaces.
struct T_SURFACE_PROPS {
    float k_damp;                    // N/m, contact stiffness
    float c_damp;                    // N·s/m, contact damping
    float k_lat;                     // friction: k_lat / 10000 of the normal load
    float g_uR, g_cs, g_uC;          // tyre grip values
    float turn_friction;
    float vib_ampl, vib_rnd, vib_freq;
    uint32_t slipsample, rollsample, particles, particleflags;
};

const T_SURFACE_PROPS *GetSurfacePairProps(uint32_t row, uint32_t column);   // codes past 17 as 0
const char *GetSurfaceTypeName(uint32_t code);        // null for a code not in the table
uint32_t GetSurfaceTypeCode(const char *name);        // 0 ("Undefined") for an unknown name
