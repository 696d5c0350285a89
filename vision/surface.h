// Surfaces: the codes 0 to 17 with their names, and the grid of contact constants, sounds
// and particles for every pair of surfaces, read from and written to "Material_Props.ini"
// in the system's "Scripts" resource folder. The grid is a static table that holds the
// defaults from the start, so the physics can use it without the scene module's start-up.
// Sections: names, the grid, the file.
#pragma once
#include <cstdint>

// ---- names ---------------------------------------------------------------------------------

constexpr uint32_t SURFACE_TYPES = 18;

const char *GetSurfaceTypeName(uint32_t code);        // null for a code not in the table
uint32_t GetSurfaceTypeCode(const char *name);        // 0 ("Undefined") for an unknown name; exact case

// ---- the grid ------------------------------------------------------------------------------

// One cell: a contact between the row's surface and the column's, in the order of MAT_PROP.
struct T_SURFACE_PROPS {
    float k_damp;                    // N/m, contact stiffness
    float c_damp;                    // N·s/m, contact damping
    float k_lat;                     // friction: k_lat / 10000 of the normal load
    float g_uR, g_cs, g_uC;          // tyre grip values
    float turn_friction;
    float vib_ampl;                  // rolling vibration amplitude
    float vib_rnd;
    float vib_freq;                  // Hz
    uint32_t slipsample, rollsample; // sample indexes of the car sound
    uint32_t particles, particleflags;   // particle system index and flags of the emitters
};

extern const T_SURFACE_PROPS DefaultSurfaceProps;

// The cell at (row, column); codes past 17 are taken as 0 ("Undefined").
const T_SURFACE_PROPS *GetSurfacePairProps(uint32_t row, uint32_t column);
// The editor's way in: the same cell, writable.
T_SURFACE_PROPS *GetSurfacePairPropsForEdit(uint32_t row, uint32_t column);
void ResetSurfaceProps();                             // every cell to the defaults
const char *GetSurfaceParticleScript();               // full path, or "" when none was named

// ---- the file ------------------------------------------------------------------------------

// The defaults, then "Material_Props.ini" when it exists. The vision module's start-up
// calls it.
void ReadSurfaceProps();
// Rewrites the "SurfaceProps" section of the file the reader found (else a new one); false
// when it could not be saved.
bool WriteSurfaceProps();
