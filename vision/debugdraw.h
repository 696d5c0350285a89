// Debug primitives: wire and solid shapes queued in the rendering layer's 3D line and
// triangle buffers (Draw3DLine, Draw3DTriangle) and drawn when the frame flushes them.
// Points are three floats in world space unless a matrix is given (null: none);
// colours are ARGB words; nothing keeps state but the current matrix of the object
// shapes, which a small stack of its own holds.
// Sections: lines, solids, object shapes.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

struct t_object;
struct T_TEX_VERTEX;
struct T_VERTICE;

// ---- lines ------------------------------------------------------------------------------

void DrawDebugLine(fvector *a, fvector *b, uint32_t colour);
// The two screen vertices through the rendering layer's clipped line drawing.
void DrawDebugClipLine(T_TEX_VERTEX *a, T_TEX_VERTEX *b);
void DrawDebugCornerLine(fvector *a, fvector *b, uint32_t colour);   // the end quarters only
// The screen end points of the 3D line between two transformed vertices (VRotTransPers),
// an end behind the near plane moved to where the line crosses it; false, nothing made,
// when both ends are behind it.
bool ClipLineAtNear(const T_VERTICE *a, const T_VERTICE *b, uint32_t colour, T_TEX_VERTEX out[2]);
// That line through the rendering layer's 3D line drawing; nothing when both are behind.
void DrawLineWithNearClip(const T_VERTICE *a, const T_VERTICE *b, uint32_t colour = 0xFFFFFFFF);
void DrawDebugTriangle(fvector *a, fvector *b, fvector *c, uint32_t colour);
void DrawDebugMatrixTriangle(FMATRIX *matrix, fvector *a, fvector *b, fvector *c, uint32_t colour);
// 8 meridians and 7 parallels.
void DrawDebugSphere(FMATRIX *matrix, fvector *centre, float radius, uint32_t colour);
// The object's bounding sphere in world space; nothing for a radius of 0 or not finite.
void DrawObjectBoundingSphere(t_object *object, uint32_t colour);
void DrawDebugCross(fvector *point, uint32_t colour, float size);    // size: half length
void DrawDebugMatrixCross(FMATRIX *matrix, fvector *point, uint32_t colour, float size);
// The 12 edges; mode 1 draws each as two corner lines.
void DrawDebugBoxCorners(FMATRIX *matrix, fvector *minimum, fvector *maximum, uint32_t colour, uint32_t mode);
void DrawDebugBox(fvector *minimum, fvector *maximum, uint32_t colour, uint32_t mode);

// ---- solids -------------------------------------------------------------------------------

// A shaft of 0.2 x width to 90% of the vector, then a head of 1.0 x width, swept in
// `segments` steps (at least 2) about the vector.
void DrawDebugArrow(fvector *point, fvector *vector, fvector *up, uint32_t colour, float width, uint32_t segments);
// The up reference is z, or x for a vector pointing up.
void DrawDebugVector(fvector *point, fvector *vector, uint32_t colour, float width, uint32_t segments);

// ---- object shapes ------------------------------------------------------------------------

// Objects (type 262) only: the bounding sphere in the object's world matrix.
void DrawDebugObjectSphere(t_object *object, uint32_t colour);
// The current matrix's axes as red, green and blue arrows, from its origin or (flag) from
// the object's bounding centre.
void DrawDebugObjectAxes(t_object *object, uint32_t centred);
void DrawDebugObjectFrame(t_object *object, uint32_t flag);   // the axes in the object's world matrix
