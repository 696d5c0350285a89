// Piecewise cubic Bezier paths: a path is built from anchors and guide points, sampled
// into render points for display, edited through user points (an anchor and its two
// handles per group of three) and rebuilt after an edit. CreateBezierCurve does it all
// at once for points with direction vectors.
// Sections: records, building, sampling, editing, release.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "geodex/vector.h"
#include "geodex/projection.h"

// ---- records ----------------------------------------------------------------------

// One segment, a node named "Bezier"; each starts where the previous one ends.
struct T_BEZIER {
    t_Node node;
    fvector p[4];             // P0 start, P1 and P2 control, P3 end
};

struct PolyBezierCurve {
    uint32_t n_segments;
    t_List list;              // "PolyBezier": T_BEZIER nodes in order
};

constexpr uint32_t CURVE_FREE_POINTS = 1;     // user points move freely
constexpr uint32_t CURVE_HANDLES_FOLLOW = 2;  // handles follow their anchor

struct CurveRender {
    uint32_t n_render;        // render points
    uint32_t n_user;          // user points, a multiple of 3
    uint32_t flags;           // CURVE_ bits
    T_VERTICE *render;        // only the positions are written
    T_VERTICE *user;          // 3k anchor, 3k + 1 and 3k + 2 its handles
};

// A plain point sequence of the plug-ins' tools.
struct SplineCurve {
    uint32_t n_points;
    fvector *points;          // exec memory, n_points entries
};

// ---- building -----------------------------------------------------------------------

void InitPolyBezierCurve(PolyBezierCurve *c);  // empty path, no segments
T_BEZIER *NewBezierSegment(PolyBezierCurve *c, fvector *a0, fvector *a1, fvector *g0, fvector *g1);
T_BEZIER *AddBezierSegment(PolyBezierCurve *c, fvector *a, fvector *g);  // null when there is no last segment
void MakePolyBezier(fvector *points, PolyBezierCurve *c);    // A0, G0, G1, A1, then (G, A) per further segment

// ---- sampling ---------------------------------------------------------------------

void BezierWeights(float *w, float t);       // the four cubic Bernstein weights
void EvalBezierSegment(uint16_t j, PolyBezierCurve *c, float t, fvector *out);  // out kept when j is out of range
void RenderBCCurve(PolyBezierCurve *c, CurveRender *r);      // n_render points, the path's end not included

// ---- editing ----------------------------------------------------------------------

// Builds c and r afresh from n points (A0, G0, G1, A1, then pairs); a used c or r is
// killed first by its owner. Fewer than 4 points make an empty path. False when the
// arrays cannot be allocated.
bool InitBCRender(fvector *points, uint32_t n, uint32_t steps, PolyBezierCurve *c, CurveRender *r);
void ReinitBCRender(PolyBezierCurve *c, CurveRender *r);     // rebuilds the path from the user points
void MoveUserPoint(CurveRender *r, T_VERTICE *u, fvector *delta);
// Fills n x steps entries of out; the last steps hold the path's end point.
bool CreateBezierCurve(fvector *points, fvector *dirs, uint32_t n, uint32_t steps, fvector *out);

// ---- release ----------------------------------------------------------------------

void KillCurveRender(CurveRender *r);        // frees both arrays; counts become 0
void KillPolyBezierCurve(PolyBezierCurve *c); // frees every segment; count becomes 0
void KillSpline(SplineCurve *s);
