/*
 * Builds planes from points or a given normal and evaluates them as signed distances, which are
 * true lengths only while the normal is unit.
 */
#include "geodex/plane.h"

float CalcPlaneFrom3Points(float *plane, fvector *a, fvector *b, fvector *c)
{
    fvector ab = {b->x - a->x, b->y - a->y, b->z - a->z};
    fvector ac = {c->x - a->x, c->y - a->y, c->z - a->z};
    fvector n;
    FVectorCross(&ab, &ac, &n);
    const float len = FVectorNormal(&n, &n);
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    // Makes point a evaluate to zero: normal (0, 0, 1) through a.z = 3 gives d = -3.
    plane[3] = -(n.x * a->x + n.y * a->y + n.z * a->z);
    return len;
}

void CalcPlaneFromNormal(float *plane, fvector *n, fvector *p)
{
    plane[0] = n->x;
    plane[1] = n->y;
    plane[2] = n->z;
    plane[3] = -(n->x * p->x + n->y * p->y + n->z * p->z);
}

float PlaneDistance(float *plane, fvector *p)
{
    return plane[0] * p->x + plane[1] * p->y + plane[2] * p->z + plane[3];
}

bool IsSphereBehindPlane(float *plane, fvector *centre, float radius)
{
    return PlaneDistance(plane, centre) < -radius;
}
