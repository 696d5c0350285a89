// Planes (a, b, c, d): the points p with a p.x + b p.y + c p.z + d = 0; (a, b, c) is the normal.
#pragma once
#include "geodex/vector.h"

float CalcPlaneFrom3Points(float *plane, fvector *a, fvector *b, fvector *c);  // returns |(b-a) x (c-a)|; 0 for collinear points
void CalcPlaneFromNormal(float *plane, fvector *n, fvector *p);   // n taken as it is
float PlaneDistance(float *plane, fvector *p);
bool IsSphereBehindPlane(float *plane, fvector *centre, float radius);  // distance below -radius
