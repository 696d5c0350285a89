// Fog: a scene's fog record (T_FOG, scenelinks.h) and the one made current in the device,
// and the pass that marks a scene's vertex tables and materials for recomputation after
// its lighting or fog changed. Sections: fog records, the current fog, the scene pass.
#pragma once
#include <cstdint>
#include "vision/scenelinks.h"

// ---- fog records ---------------------------------------------------------------------------

constexpr uint32_t FOG_OFF = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3;

// Mode 1, opaque white, its ramp scaled to 255; null when memory is short.
T_FOG *NewFog();
// Stores the density, runs the ramp builder of the fog's mode, then scales the ramp's bytes
// so that the largest becomes intensity (an all-zero ramp stays zero).
void SetFogDensity(T_FOG *fog, uint32_t intensity, float density);

// ---- the current fog -----------------------------------------------------------------------

// Null only clears the current fog; else colour, vertex fog and density or range go to the
// device by the fog's mode.
void SetActiveFog(T_FOG *fog);

// ---- the scene pass ------------------------------------------------------------------------

constexpr uint32_t VT_RECOMPUTE = 0x200;          // in the modes of tables and materials

// Every table of every level of every object, and every material of the scene, marked;
// the tables registered again.
void InvalidateSceneVertexTables(t_scene *scene);
