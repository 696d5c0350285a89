// The zone tests that TYPE gives box, rectangle and plane objects: is a point inside the
// object, under which face, and how deep.
#include <cmath>
#include "geodex/numbers.h"
#include "vision/object.h"
#include "vision/userprops.h"

namespace {

float Dot(const fvector &a, const fvector &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

fvector Negated(const fvector &v)
{
    return {-v.x, -v.y, -v.z};
}

// The point of the frame's translation row, from origin, in the object's axes; false when
// it lies outside the half extents (bounds inclusive).
bool LocalPoint(t_object *object, const FMATRIX &world, const fvector &origin, const FMATRIX *frame, fvector *p)
{
    const fvector d = {frame->m[12] - origin.x, frame->m[13] - origin.y, frame->m[14] - origin.z};
    *p = {Dot(d, FMatRow(world, 0)), Dot(d, FMatRow(world, 1)), Dot(d, FMatRow(world, 2))};
    return std::fabs(p->x) <= object->half[0] && std::fabs(p->y) <= object->half[1] &&
           std::fabs(p->z) <= object->half[2];
}

// Where the zone stands and how it is turned. A frozen object is drawn with the identity, its
// points already placed, but its extents are still measured along its own axes, which its
// local matrix keeps.
void ZoneMatrix(t_object *object, FMATRIX *out)
{
    if (object->flags & OBJF_FROZEN) {
        *out = object->local;
    } else {
        CalcAbsoluteMatrix(object, out);
    }
}

void SetFace(FMATRIX *frame, const fvector &a, const fvector &b, const fvector &normal)
{
    SetFMatRow(frame, 0, a);
    SetFMatRow(frame, 1, b);
    SetFMatRow(frame, 2, normal);
}

}  // namespace

uint32_t BoxZoneTest(t_object *object, FMATRIX *frame, float *depth)
{
    FMATRIX world;
    ZoneMatrix(object, &world);
    fvector centre;
    GetObjectWorldCentre(object, &centre);
    fvector p;
    if (!LocalPoint(object, world, centre, frame, &p)) {
        return 0;
    }
    const fvector x = FMatRow(world, 0), y = FMatRow(world, 1), z = FMatRow(world, 2);
    const float hx = object->half[0], hy = object->half[1];
    const int32_t a = FixedATan2(int32_t(p.y * 4096.0f), int32_t(p.x * 4096.0f));
    const float d = object->boxyaw;
    if (float(a) >= 2048.0f - d || float(a) <= d - 2048.0f) {
        SetFace(frame, z, y, Negated(x));
        *depth = -hx - p.x;
    } else if (float(a) <= -d) {
        SetFace(frame, x, z, Negated(y));
        *depth = -hy - p.y;
    } else if (float(a) <= d) {
        SetFace(frame, Negated(z), y, x);
        *depth = p.x - hx;
    } else {
        SetFace(frame, x, Negated(z), y);
        *depth = p.y - hy;
    }
    return 1;
}

uint32_t PlaneZoneTest(t_object *object, FMATRIX *frame, float *depth)
{
    FMATRIX world;
    ZoneMatrix(object, &world);
    const fvector origin = {world.m[12], world.m[13], world.m[14]};
    fvector p;
    if (!LocalPoint(object, world, origin, frame, &p)) {
        return 0;
    }
    SetFace(frame, FMatRow(world, 0), Negated(FMatRow(world, 2)), FMatRow(world, 1));
    *depth = p.y - object->half[1];
    return 1;
}
