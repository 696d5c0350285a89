// The rendering module: the device layer over platform/gpu (adapters, screen modes, the
// frame and the lost device), the state setters and the drawing mode word, colours, pixel
// modes and rasters. Include this to reach all of it.
#pragma once
#include "limner/colour.h"
#include "limner/raster.h"
#include "limner/display.h"
#include "limner/state.h"
