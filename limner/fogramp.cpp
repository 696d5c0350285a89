// The fog colour ramp builders. The device fogs per vertex, so no ramp is built: each
// builder leaves the ramp as it is.
#include "limner/state.h"

void MakeExpFogRamp(uint32_t *ramp, float density) {}

void MakeExp2FogRamp(uint32_t *ramp, float density) {}

void MakeLinearFogRamp(uint32_t *ramp, float start, float end) {}
