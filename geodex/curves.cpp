/*
 * Builds cubic Bezier paths as a linked list of segments, samples them into evenly stepped render
 * points, and rebuilds them from editable user points. Data runs from input points to segments and
 * user points, then through the weights into render positions. n_segments is kept apart from the
 * list: it is set before the segments are appended and bounds every evaluation, while the nodes
 * hold the shape. An edit touches user points only, so the path and its samples stay as they were
 * until ReinitBCRender runs.
 */
#include "geodex/curves.h"

#include <cstddef>
#include "exec/log.h"
#include "exec/memory.h"

static char kBezierName[] = "Bezier";
static constexpr float kThird = 0.33333334f;

// 2 a - b: b mirrored about a
static fvector Mirror(const fvector &a, const fvector &b) { return {2 * a.x - b.x, 2 * a.y - b.y, 2 * a.z - b.z}; }
// (2 a + g) / 3: a control point a third of the way from a to its guide
static fvector Guide(const fvector &a, const fvector &g)
{
    return FVectorScale(FVectorAdd(FVectorScale(a, 2.0f), g), kThird);
}

// ---- building -------------------------------------------------------------------------

void InitPolyBezierCurve(PolyBezierCurve *c)
{
    c->n_segments = 0;
    InitList(&c->list, "PolyBezier", nullptr, 0);
}

// Links the new segment at the tail but leaves n_segments alone; EvalBezierSegment refuses an
// index at or above that count, however many nodes the list holds.
static T_BEZIER *AppendSegment(PolyBezierCurve *c, const fvector p[4], const char *caller)
{
    // The cast relies on node being the first member of T_BEZIER.
    auto *seg = reinterpret_cast<T_BEZIER *>(NewTail(&c->list, sizeof(T_BEZIER), kBezierName));
    if (seg == nullptr) {
        myprintf(0, "%s: Could not allocate a Bezier segment", caller);
        return nullptr;
    }
    for (int i = 0; i < 4; i++) {
        seg->p[i] = p[i];
    }
    return seg;
}

static T_BEZIER *LastSegment(PolyBezierCurve *c)
{
    if (IsListEmpty(&c->list)) {
        return nullptr;
    }
    // Only reached with a node in the list, since tailpred of an empty list is no segment.
    return reinterpret_cast<T_BEZIER *>(c->list.tailpred);
}

// A cubic leaves P0 with the tangent 3 (P1 - P0), so a control point a third of the way to its
// guide makes the tangent exactly g0 - a0; at the end it is a1 - g1.
T_BEZIER *NewBezierSegment(PolyBezierCurve *c, fvector *a0, fvector *a1, fvector *g0, fvector *g1)
{
    const fvector p[4] = {*a0, Guide(*a0, *g0), Guide(*a1, *g1), *a1};
    return AppendSegment(c, p, "NewBezierSegment");
}

T_BEZIER *AddBezierSegment(PolyBezierCurve *c, fvector *a, fvector *g)
{
    const T_BEZIER *last = LastSegment(c);
    if (last == nullptr) {
        myprintf(0, "AddBezierSegment: The path has no segment to continue");
        return nullptr;
    }
    // Starting at the previous P3 closes the path, and mirroring the previous P2 about it keeps
    // the tangent unbroken across the joint. With P2 = 4 and P3 = 6 the new P1 is 8.
    const fvector p[4] = {last->p[3], Mirror(last->p[3], last->p[2]), Guide(*a, *g), *a};
    return AppendSegment(c, p, "AddBezierSegment");
}

// The caller sets n_segments first and supplies 2 * n_segments + 2 points. A failed append stops
// the build, which leaves fewer nodes than n_segments.
void MakePolyBezier(fvector *points, PolyBezierCurve *c)
{
    if (c->n_segments == 0) {
        return;
    }
    if (NewBezierSegment(c, &points[0], &points[3], &points[1], &points[2]) == nullptr) {
        return;
    }
    for (uint32_t k = 1; k < c->n_segments; k++) {
        // Further pairs start after the first four points and hold the guide before the anchor: k
        // = 1 reads points[4] as G and points[5] as A.
        fvector *pair = &points[4 + 2 * (k - 1)];
        if (AddBezierSegment(c, &pair[1], &pair[0]) == nullptr) {
            return;
        }
    }
}

// ---- sampling ---------------------------------------------------------------------------

void BezierWeights(float *w, float t)
{
    const float u = 1.0f - t;
    w[0] = 1.0f;
    w[1] = w[2] = w[3] = 0.0f;
    for (int degree = 1; degree <= 3; degree++) {
        // Runs downwards because w[i - 1] must still hold the lower degree's value when w[i] is
        // computed.
        for (int i = degree; i > 0; i--) {
            w[i] = u * w[i] + t * w[i - 1];
        }
        w[0] = u * w[0];
    }
}

static T_BEZIER *FindSegment(PolyBezierCurve *c, uint32_t j)
{
    t_Node *node = c->list.head;
    // The node without a successor is the list's end mark, not a segment, so the walk stops before
    // it.
    for (uint32_t i = 0; node->succ != nullptr; i++, node = node->succ) {
        if (i == j) {
            return reinterpret_cast<T_BEZIER *>(node);
        }
    }
    return nullptr;
}

void EvalBezierSegment(uint16_t j, PolyBezierCurve *c, float t, fvector *out)
{
    if (j >= c->n_segments) {
        AssertMessage(__FILE__, __LINE__, "jpos < pbc->n_segments", "jpos<n_segments");
        return;
    }
    const T_BEZIER *seg = FindSegment(c, j);
    // Catches a list shorter than n_segments, as a failed append leaves it.
    if (seg == nullptr) {
        AssertMessage(__FILE__, __LINE__, "jpos < pbc->n_segments", "jpos<n_segments");
        return;
    }
    float w[4];
    BezierWeights(w, t);
    fvector r = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; i++) {
        r = FVectorAdd(r, FVectorScale(seg->p[i], w[i]));
    }
    *out = r;
}

void RenderBCCurve(PolyBezierCurve *c, CurveRender *r)
{
    if (c->n_segments == 0 || r->n_render == 0 || r->render == nullptr) {
        return;
    }
    // Samples per segment, kept fractional: 20 points over 2 segments give 10 each, at t = 0, 0.1
    // up to 0.9. With 7 points it is 3.5, so the first segment takes 4 and the second the
    // remaining 3.
    const float steps = float(r->n_render) / float(c->n_segments);
    EvalBezierSegment(0, c, 0.0f, &r->render[0].pos);
    uint32_t next = 1;
    // a count that is not a multiple of the segments would overrun without the bound
    for (uint32_t j = 0; j < c->n_segments && next < r->n_render; j++) {
        // The first segment starts at 1 because its t = 0 sample is already stored.
        for (uint32_t s = (j == 0) ? 1 : 0; float(s) < steps && next < r->n_render; s++) {
            EvalBezierSegment(uint16_t(j), c, float(s) / steps, &r->render[next++].pos);
        }
    }
}

// ---- editing ------------------------------------------------------------------------------

static T_VERTICE *AllocVertices(uint32_t count)
{
    if (count == 0) {
        return nullptr;
    }
    return static_cast<T_VERTICE *>(AllocMemC(uint32_t(count * sizeof(T_VERTICE))));
}

bool InitBCRender(fvector *points, uint32_t n, uint32_t steps, PolyBezierCurve *c, CurveRender *r)
{
    r->flags = CURVE_HANDLES_FOLLOW;
    InitPolyBezierCurve(c);
    // a path needs A0, G0, G1, A1 at least; fewer points make an empty path
    const uint32_t segments = n >= 4 ? (n - 2) / 2 : 0;
    const uint64_t renders = uint64_t(segments) * steps;
    const uint64_t users = segments ? 3 * uint64_t(n / 2) : 0;
    // Keeps the byte count within the 32 bits that AllocVertices passes on; the products above are
    // 64-bit so that they cannot wrap before this test.
    const uint64_t limit = UINT32_MAX / sizeof(T_VERTICE);
    r->n_render = 0;
    r->n_user = 0;
    r->render = nullptr;
    r->user = nullptr;
    if (renders > limit || users > limit) {
        myprintf(0, "InitBCRender: Too many points (%u points, %u steps)", n, steps);
        return false;
    }
    c->n_segments = segments;
    MakePolyBezier(points, c);
    r->render = AllocVertices(uint32_t(renders));
    r->user = AllocVertices(uint32_t(users));
    // A null array is a failure only when its count is not zero, since AllocVertices returns null
    // for zero; steps = 0 is therefore accepted.
    if ((renders && r->render == nullptr) || (users && r->user == nullptr)) {
        myprintf(0, "InitBCRender: Could not allocate %u render and %u user points", uint32_t(renders),
                 uint32_t(users));
        KillCurveRender(r);
        KillPolyBezierCurve(c);
        return false;
    }
    r->n_render = uint32_t(renders);
    r->n_user = uint32_t(users);
    if (segments == 0) {
        return true;
    }
    T_VERTICE *u = r->user;
    u[0].pos = points[1];
    u[2].pos = points[0];
    for (uint32_t k = 1; 2 * k + 1 < n; k++) {
        u[3 * k].pos = points[2 * k + 1];
        u[3 * k + 1].pos = points[2 * k];
        u[3 * k + 2].pos = Mirror(points[2 * k + 1], points[2 * k]);
    }
    RenderBCCurve(c, r);
    fvector zero = {0.0f, 0.0f, 0.0f};
    // Moving by zero leaves u[2] in place but makes MoveUserPoint fill u[1] with its mirror about
    // u[0]. This must come before ReinitBCRender, which reads u[1].
    MoveUserPoint(r, &u[2], &zero);
    ReinitBCRender(c, r);
    return true;
}

// Reads only the first two points of each group; a later segment's P1 is mirrored from the segment
// before it. n_segments is not changed, and if an append fails the old render points stay.
void ReinitBCRender(PolyBezierCurve *c, CurveRender *r)
{
    EmptyList(&c->list, sizeof(T_BEZIER));
    const T_VERTICE *u = r->user;
    if (r->n_user < 6 || u == nullptr) {
        return;
    }
    const fvector first[4] = {u[0].pos, Guide(u[0].pos, u[1].pos), Guide(u[3].pos, u[4].pos), u[3].pos};
    if (AppendSegment(c, first, "ReinitBCRender") == nullptr) {
        return;
    }
    // With 9 user points only k = 1 runs, ending the second segment at u[6] with the guide u[7].
    for (uint32_t k = 1; 3 * (k + 1) < r->n_user; k++) {
        const T_BEZIER *last = LastSegment(c);
        const fvector end = u[3 * k + 3].pos;
        const fvector p[4] = {last->p[3], Mirror(last->p[3], last->p[2]), Guide(end, u[3 * k + 4].pos), end};
        if (AppendSegment(c, p, "ReinitBCRender") == nullptr) {
            return;
        }
    }
    RenderBCCurve(c, r);
}

static void MovePoint(T_VERTICE *v, const fvector &delta)
{
    v->pos = FVectorAdd(v->pos, delta);
}

// CURVE_HANDLES_FOLLOW wins when both flags are set, and with neither nothing moves. An anchor
// carries both handles along; a moved handle puts the other opposite it, so with the anchor at 5
// and one handle at 7 the other goes to 3.
void MoveUserPoint(CurveRender *r, T_VERTICE *u, fvector *delta)
{
    if (r->flags & CURVE_HANDLES_FOLLOW) {
        const ptrdiff_t i = u - r->user;
        MovePoint(u, *delta);
        if (r->user == nullptr || i < 0 || i >= ptrdiff_t(r->n_user)) {
            return;
        }
        T_VERTICE *p = r->user;
        switch (i % 3) {
        case 0:
            MovePoint(&p[i + 1], *delta);
            MovePoint(&p[i + 2], *delta);
            break;
        case 1:
            p[i + 1].pos = Mirror(p[i - 1].pos, p[i].pos);
            break;
        default:
            p[i - 1].pos = Mirror(p[i - 2].pos, p[i].pos);
            break;
        }
        return;
    }
    if (r->flags & CURVE_FREE_POINTS) {
        MovePoint(u, *delta);
    }
}

// out must have room for n * steps entries. With n = 3 and steps = 10, two segments give 20
// samples and the last 10 entries repeat the end point.
bool CreateBezierCurve(fvector *points, fvector *dirs, uint32_t n, uint32_t steps, fvector *out)
{
    const uint64_t total = uint64_t(n) * steps;
    if (total == 0) {
        return true;
    }
    if (n < 2) {
        // no segment to sample: the one point stands for the whole path
        for (uint64_t i = 0; i < total; i++) {
            out[i] = points[0];
        }
        return true;
    }
    // Keeps the byte size of the 2 * n input points within 32 bits.
    if (n > UINT32_MAX / (2 * sizeof(fvector))) {
        myprintf(0, "CreateBezierCurve: Too many points (%u)", n);
        return false;
    }
    auto *input = static_cast<fvector *>(AllocMemC(uint32_t(2 * n * sizeof(fvector))));
    if (input == nullptr) {
        myprintf(0, "CreateBezierCurve: Could not allocate %u points", 2 * n);
        return false;
    }
    for (uint32_t k = 0; k < n; k++) {
        fvector d;
        if (FVectorNormal(&dirs[k], &d) == 0.0f) {
            d = {0.0f, 0.0f, 0.0f};
        }
        input[2 * k] = points[k];
        input[2 * k + 1] = FVectorAdd(points[k], d);
    }
    PolyBezierCurve path;
    CurveRender render;
    const bool ok = InitBCRender(input, 2 * n, steps, &path, &render);
    // Freed before the result is tested, so both outcomes release it; the segments and user points
    // hold their own copies.
    FreeMem(input, 0);
    if (!ok) {
        return false;
    }
    for (uint32_t k = 0; k < n; k++) {
        MoveUserPoint(&render, &render.user[3 * k + 2], &dirs[k]);
    }
    ReinitBCRender(&path, &render);
    // the render points hold (n - 1) x steps positions; the last steps entries get the end
    for (uint32_t i = 0; i < render.n_render; i++) {
        out[i] = render.render[i].pos;
    }
    fvector end = render.user[3 * (n - 1)].pos;
    for (uint64_t i = render.n_render; i < total; i++) {
        out[i] = end;
    }
    KillCurveRender(&render);
    KillPolyBezierCurve(&path);
    return true;
}

// ---- release ------------------------------------------------------------------------------

void KillCurveRender(CurveRender *r)
{
    FreeMemSafe(r->render);
    FreeMemSafe(r->user);
    r->render = nullptr;
    r->user = nullptr;
    r->n_render = 0;
    r->n_user = 0;
}

void KillPolyBezierCurve(PolyBezierCurve *c)
{
    EmptyList(&c->list, sizeof(T_BEZIER));
    c->n_segments = 0;
}

// Releases the point array only; the SplineCurve record stays with its owner.
void KillSpline(SplineCurve *s)
{
    FreeMemSafe(s->points);
    s->points = nullptr;
    s->n_points = 0;
}
