// The scene's debug primitives that the object debug view draws with: lines and solids
// into the rendering layer's 3D buffers, colours as ARGB words. Until the scene module
// offers them, object/object_standin.cpp holds them.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

struct t_object;

void DrawDebugVector(fvector *point, fvector *vector, uint32_t colour, float width, uint32_t segments);
void DrawDebugCross(fvector *point, uint32_t colour, float size);
void DrawDebugSphere(FMATRIX *matrix, fvector *centre, float radius, uint32_t colour);
void DrawDebugBox(fvector *minimum, fvector *maximum, uint32_t colour, uint32_t mode);
void DrawDebugObjectFrame(t_object *object, uint32_t flag);
