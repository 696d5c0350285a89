// Rotation quaternions: conversion from and to the rotation part of an FMATRIX,
// axis-angle construction, normalisation and spherical interpolation.
#pragma once
#include "geodex/matrix.h"

struct quaternion {
    float w, x, y, z;         // w is the scalar part
};

void QuatConjugate(quaternion *q, quaternion *out);
void QuatBlend(quaternion *a, quaternion *b, float wa, float wb, quaternion *out);  // a wa + b wb
float QuatDot(quaternion *a, quaternion *b);
float QuatNormalize(quaternion *q, quaternion *out);          // returns the norm; 0 (and out = q) when <= 1e-10
void QuatFromAxisAngle(fvector *axis, quaternion *out, float angle);  // axis expected unit
void QuatToFMatrix(quaternion *q, FMATRIX *m);                 // all sixteen elements
void QuatFromFMatrix(FMATRIX *m, quaternion *out);             // from the upper-left 3x3
void QuatSlerp(quaternion *a, quaternion *b, float t, quaternion *out);  // no sign flip; defined for opposite inputs
