// The debug primitives that the object debug view draws with (lines and solids into the
// rendering layer's 3D buffers, colours as ARGB words) are the scene module's.
#pragma once
#include "vision/debugdraw.h"
