// Debug primitives into the rendering layer's 3D buffers.
#include "vision/debugdraw.h"

#include <cmath>
#include "exec/resources.h"
#include "geodex/quaternion.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "vision/object.h"

namespace {

// Builds wire shapes and solid arrows out of single lines and triangles for the rendering layer.
// Most shapes pass their points through Place, which applies the optional matrix, and then to Line
// or Triangle. The object shapes take their matrix from a small stack: T_PUSHED copies the top,
// LoadObjectMatrix may overwrite the copy, and leaving the scope drops it. The near-clipped line
// takes another path, from transformed vertices back to view space and on to screen vertices, and
// reads the projection globals, so these must still be the ones the vertices were transformed
// with.
constexpr float kPi = 3.14159265358979f;
// An angle of 3.6 degrees, which gives 50 chords to a half circle and 100 to a full one.
constexpr float kStep = kPi / 50.0f;
constexpr uint32_t kMatrixDepth = 8;

// The current matrix of the object shapes.
FMATRIX matrices[kMatrixDepth] = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
// Index of the top matrix, not a count: it runs from 0 to 7, and slot 0 holds the identity.
uint32_t depth = 0;

FMATRIX &Current()
{
    return matrices[depth];
}

// A copy of the current matrix on top; a full stack keeps overwriting its top.
struct T_PUSHED {
    T_PUSHED()
    {
        // Seven nested pushes fit above slot 0. A push beyond them leaves `pushed` false, so its
        // destructor does not take away a level that belongs to an enclosing scope.
        if (depth + 1 < kMatrixDepth) {
            matrices[depth + 1] = matrices[depth];
            depth++;
            pushed = true;
        }
    }
    ~T_PUSHED()
    {
        if (pushed) {
            depth--;
        }
    }
    bool pushed = false;
};

fvector Place(FMATRIX *matrix, const fvector &p)
{
    if (matrix == nullptr) {
        return p;
    }
    fvector in = p, out;
    TransformFMatrixFV(matrix, &in, &out);
    return out;
}

void Line(const fvector &a, const fvector &b, uint32_t colour)
{
    float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    Draw3DLine(pa, pb, colour);
}

void Triangle(const fvector &a, const fvector &b, const fvector &c, uint32_t colour)
{
    float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z};
    Draw3DTriangle(pa, pb, pc, colour);
}

// Draws the first and last quarter of the edge and leaves the middle half open: from x = 0 to x =
// 8 it draws 0 to 2 and 6 to 8.
void CornerLine(const fvector &a, const fvector &b, uint32_t colour)
{
    const fvector quarter = FVectorScale(FVectorSub(b, a), 0.25f);
    Line(a, FVectorAdd(a, quarter), colour);
    Line(FVectorSub(b, quarter), b, colour);
}

// Angles are in radians and z is the polar axis, so latitudes of plus and minus pi/2 give the two
// poles whatever the longitude.
fvector SpherePoint(const fvector &centre, float radius, float longitude, float latitude)
{
    const float c = std::cos(latitude);
    return FVectorAdd(centre, FVectorScale({c * std::cos(longitude), c * std::sin(longitude), std::sin(latitude)}, radius));
}

bool IsObject(const t_object *object)
{
    return object != nullptr && object->resource.resource.node.type == RT_3D_OBJECTS;
}

// The object's world matrix as the current matrix, unless its vertices are absolute.
void LoadObjectMatrix(t_object *object)
{
    // A frozen object leaves the pushed copy as it is, so its shapes are drawn in the enclosing
    // matrix, which is the identity at the outermost level.
    if (!(object->flags & OBJF_FROZEN)) {
        CalcAbsoluteMatrix(object, &Current());
    }
}

}  // namespace

// ---- lines ------------------------------------------------------------------------------

void DrawDebugLine(fvector *a, fvector *b, uint32_t colour)
{
    Line(*a, *b, colour);
}

void DrawDebugClipLine(T_TEX_VERTEX *a, T_TEX_VERTEX *b)
{
    DrawClippedLine3D(a, b);
}

namespace {

// View-space x, y and depth of a transformed vertex: kept so when it lies behind the near
// plane, else taken back from its projection.
struct T_VIEW_POINT {
    float x, y, w;
};

T_VIEW_POINT ViewPoint(const T_VERTICE *v)
{
    // A positive rhw marks a projected vertex, whose cam.x and cam.y carry the projection scale.
    // With rhw 0.25, cam.x 3 and a scale of 1.5, the depth is 4 and the view-space x is 2. A scale
    // of 0 is replaced by 1 to keep the division defined.
    if (v->rhw > 0.0f) {
        const float w = 1.0f / v->rhw;
        const float sx = proj_mat.m[0] != 0.0f ? proj_mat.m[0] : 1.0f, sy = proj_mat.m[5] != 0.0f ? proj_mat.m[5] : 1.0f;
        return {v->cam.x / sx, v->cam.y / sy, w};
    }
    return {v->cam.x, v->cam.y, v->cam.z};
}

void ScreenPoint(const T_VIEW_POINT &p, uint32_t colour, T_TEX_VERTEX *out)
{
    *out = {};
    // The depth must not be 0 here; ClipLineAtNear passes only points at or beyond near_z.
    const float rhw = 1.0f / p.w;
    out->rhw = rhw;
    out->x = p.x * proj_mat.m[0] * rhw * gtecam_scalex + geom_offsetx;
    out->y = p.y * proj_mat.m[5] * rhw * gtecam_scaley + geom_offsety;
    // This is the projected depth after the divide by w. With m[10] = 2 and m[14] = -2, a depth of
    // 1 gives 0 and a depth of 2 gives 1.
    out->z = proj_mat.m[10] + proj_mat.m[14] * rhw;
    out->colour = colour;
}

}  // namespace

bool ClipLineAtNear(const T_VERTICE *a, const T_VERTICE *b, uint32_t colour, T_TEX_VERTEX out[2])
{
    T_VIEW_POINT p[2] = {ViewPoint(a), ViewPoint(b)};
    // A point exactly on the near plane counts as in front, so it is kept unchanged.
    const bool front[2] = {p[0].w >= near_z, p[1].w >= near_z};
    if (!front[0] && !front[1]) {
        return false;
    }
    if (front[0] != front[1]) {
        // The depths differ across the plane, so the division is by no zero.
        const T_VIEW_POINT &in = front[0] ? p[0] : p[1];
        T_VIEW_POINT &behind = front[0] ? p[1] : p[0];
        // With near_z 1, the front end at depth 3 and the other at -1, t is (1 - 3) / (-1 - 3) =
        // 0.5, the middle of the line.
        const float t = (near_z - in.w) / (behind.w - in.w);
        // `behind` refers into p, so this moves the end in place and the output keeps the order a,
        // b. The depth is set to near_z itself, not interpolated, which keeps rounding from
        // putting it off the plane.
        behind = {in.x + (behind.x - in.x) * t, in.y + (behind.y - in.y) * t, near_z};
    }
    ScreenPoint(p[0], colour, &out[0]);
    ScreenPoint(p[1], colour, &out[1]);
    return true;
}

void DrawLineWithNearClip(const T_VERTICE *a, const T_VERTICE *b, uint32_t colour)
{
    T_TEX_VERTEX ends[2];
    // `ends` is filled only when the clip returns true, so the drawing has to stay inside this
    // test.
    if (ClipLineAtNear(a, b, colour, ends)) {
        DrawClippedLine3D(&ends[0], &ends[1]);
    }
}

void DrawDebugCornerLine(fvector *a, fvector *b, uint32_t colour)
{
    CornerLine(*a, *b, colour);
}

void DrawDebugTriangle(fvector *a, fvector *b, fvector *c, uint32_t colour)
{
    DrawDebugMatrixTriangle(nullptr, a, b, c, colour);
}

void DrawDebugMatrixTriangle(FMATRIX *matrix, fvector *a, fvector *b, fvector *c, uint32_t colour)
{
    // Each corner is transformed once and shared by two edges, so the outline closes exactly.
    const fvector pa = Place(matrix, *a), pb = Place(matrix, *b), pc = Place(matrix, *c);
    Line(pa, pb, colour);
    Line(pb, pc, colour);
    Line(pc, pa, colour);
}

void DrawDebugSphere(FMATRIX *matrix, fvector *centre, float radius, uint32_t colour)
{
    for (int m = 0; m < 8; m++) {
        const float longitude = float(m) * kPi / 4.0f;
        fvector last = Place(matrix, SpherePoint(*centre, radius, longitude, -kPi / 2.0f));
        // The 0.01 allows for rounding in the repeated additions. It is well under one step (about
        // 0.063), so the last chord reaches the pole and no extra one is added. In all the sphere
        // costs 8 x 50 + 7 x 100 = 1100 lines.
        for (float b = -kPi / 2.0f + kStep; b <= kPi / 2.0f + 0.01f; b += kStep) {
            const fvector p = Place(matrix, SpherePoint(*centre, radius, longitude, b));
            Line(last, p, colour);
            last = p;
        }
    }
    // The parallels lie 22.5 degrees apart from -67.5 to 67.5; k = 4 or -4 would shrink to a point
    // at a pole.
    for (int k = -3; k <= 3; k++) {
        const float latitude = float(k) * kPi / 8.0f;
        fvector last = Place(matrix, SpherePoint(*centre, radius, 0.0f, latitude));
        for (float l = kStep; l <= 2.0f * kPi + 0.01f; l += kStep) {
            const fvector p = Place(matrix, SpherePoint(*centre, radius, l, latitude));
            Line(last, p, colour);
            last = p;
        }
    }
}

void DrawDebugCross(fvector *point, uint32_t colour, float size)
{
    DrawDebugMatrixCross(nullptr, point, colour, size);
}

void DrawDebugMatrixCross(FMATRIX *matrix, fvector *point, uint32_t colour, float size)
{
    const fvector p = *point;
    // The arms are added before the matrix is applied, so they turn and scale with it.
    const fvector axes[3] = {{size, 0.0f, 0.0f}, {0.0f, size, 0.0f}, {0.0f, 0.0f, size}};
    for (const fvector &axis : axes) {
        Line(Place(matrix, FVectorSub(p, axis)), Place(matrix, FVectorAdd(p, axis)), colour);
    }
}

void DrawDebugBoxCorners(FMATRIX *matrix, fvector *minimum, fvector *maximum, uint32_t colour, uint32_t mode)
{
    fvector corner[8];
    for (uint32_t i = 0; i < 8; i++) {
        // The bits of the index choose the maximum on x, y and z: corner 5 (binary 101) has the
        // maximum x, minimum y and maximum z.
        corner[i] = Place(matrix, {(i & 1) ? maximum->x : minimum->x, (i & 2) ? maximum->y : minimum->y,
                                   (i & 4) ? maximum->z : minimum->z});
    }
    // Each edge joins two corners that differ in one axis bit.
    for (uint32_t i = 0; i < 8; i++) {
        for (uint32_t bit = 1; bit < 8; bit <<= 1) {
            // An edge is drawn only from the corner whose bit is clear. Corner 0 starts three
            // edges and corner 7 none, which makes 12 without repeats.
            if (i & bit) {
                continue;
            }
            if (mode == 1) {
                CornerLine(corner[i], corner[i | bit], colour);
            } else {
                Line(corner[i], corner[i | bit], colour);
            }
        }
    }
}

void DrawDebugBox(fvector *minimum, fvector *maximum, uint32_t colour, uint32_t mode)
{
    DrawDebugBoxCorners(nullptr, minimum, maximum, colour, mode);
}

// ---- solids -------------------------------------------------------------------------------

void DrawDebugArrow(fvector *point, fvector *vector, fvector *up, uint32_t colour, float width, uint32_t segments)
{
    // Each pair is a fraction of the vector's length and a radius in units of `width`. The five
    // points bound four bands: the tail cap, the shaft, the back of the head and its cone.
    static constexpr float kProfile[5][2] = {{0.0f, 0.0f}, {0.0f, 0.2f}, {0.9f, 0.2f}, {0.9f, 1.0f}, {1.0f, 0.0f}};
    if (segments < 2) {
        segments = 2;
    }
    fvector d = *vector;
    FVectorNormal(&d, &d);
    // `side` is the radial direction the profile is swept in. `up` must not be parallel to the
    // vector, since their cross product would then be zero.
    fvector side = FVectorCrossed(*up, d);
    FVectorNormal(&side, &side);
    quaternion turn;
    // One step turns by a full circle over the segment count, 45 degrees for 8 segments.
    QuatFromAxisAngle(&d, &turn, 2.0f * kPi / float(segments));
    FMATRIX step;
    QuatToFMatrix(&turn, &step);
    auto at = [&](const fvector &s, int i) {
        // The position along the arrow uses the vector at its full length; the normalised `d`
        // serves only as the turning axis.
        return FVectorAdd(FVectorAdd(*point, FVectorScale(*vector, kProfile[i][0])), FVectorScale(s, kProfile[i][1] * width));
    };
    for (uint32_t k = 0; k < segments; k++) {
        fvector next;
        ApplyFMatrixFV(&step, &side, &next);
        for (int i = 0; i < 4; i++) {
            const fvector a = at(side, i), b = at(side, i + 1), c = at(next, i), e = at(next, i + 1);
            // Each band piece is a quad split along a to e. In the first and last bands one end
            // has radius 0, so one of the two triangles has no area.
            Triangle(a, b, e, colour);
            Triangle(a, e, c, colour);
        }
        side = next;
    }
}

void DrawDebugVector(fvector *point, fvector *vector, uint32_t colour, float width, uint32_t segments)
{
    fvector d = *vector;
    FVectorNormal(&d, &d);
    fvector up = d.z > 0.9f ? fvector{1.0f, 0.0f, 0.0f} : fvector{0.0f, 0.0f, 1.0f};
    DrawDebugArrow(point, vector, &up, colour, width, segments);
}

// ---- object shapes ------------------------------------------------------------------------

void DrawDebugObjectSphere(t_object *object, uint32_t colour)
{
    if (!IsObject(object)) {
        return;
    }
    // The push must come before the load, or the load would overwrite the enclosing matrix. That
    // matrix is current again when the function returns.
    const T_PUSHED pushed;
    LoadObjectMatrix(object);
    fvector centre = object->centre.pos;
    DrawDebugSphere(&Current(), &centre, object->radius, colour);
}

void DrawDebugObjectAxes(t_object *object, uint32_t centred)
{
    static constexpr uint32_t kColours[3] = {0x80FF0000, 0x8000FF00, 0x800000FF};
    const bool isobject = IsObject(object);
    // At 1.5 times the radius the arrows stick out of the bounding sphere: a radius of 2 gives a
    // length of 3 and a width of 0.3.
    const float length = isobject ? 1.5f * object->radius : 1.0f;
    const fvector local = centred && object != nullptr ? object->centre.pos : fvector{0.0f, 0.0f, 0.0f};
    fvector origin = Place(&Current(), local);
    for (int axis = 0; axis < 3; axis++) {
        // The rows of the current matrix are the object's axes, so any scale in the matrix also
        // stretches the arrows.
        fvector v = FVectorScale(FMatRow(Current(), axis), length);
        DrawDebugVector(&origin, &v, kColours[axis], 0.1f * length, 8);
    }
}

void DrawDebugObjectFrame(t_object *object, uint32_t flag)
{
    if (object == nullptr) {
        return;
    }
    const T_PUSHED pushed;
    LoadObjectMatrix(object);
    DrawDebugObjectAxes(object, flag);
}

void DrawObjectBoundingSphere(t_object *object, uint32_t colour)
{
    // The negated comparison also rejects a radius that is not a number, which `radius <= 0` would
    // let through.
    if (object == nullptr || !(object->radius > 0.0f) || !std::isfinite(object->radius)) {
        return;
    }
    fvector centre;
    GetObjectWorldCentre(object, &centre);
    // The centre is already in world space, so no matrix is passed, and the radius is used
    // unscaled.
    DrawDebugSphere(nullptr, &centre, object->radius, colour);
}
