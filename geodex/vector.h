// 3D vectors and 2x2 matrices of the Geodex module. Operations that may alias read
// their inputs into locals first.
#pragma once
#include <cstdint>

struct fvector {
    float x, y, z;
};

// ---- vectors -------------------------------------------------------------------

void FVectorCross(fvector *a, fvector *b, fvector *out);      // out = a x b; may alias
float FVectorNorm(fvector *v);                                // length
float FDist(fvector *a, fvector *b);                          // distance
float FVectorNormal(fvector *v, fvector *out);                // returns the length; 0 leaves out as it was
void LoadAverage(fvector *a, fvector *b, float wa, float wb, fvector *out);  // out = a wa + b wb
uint32_t FVectorToRGB(fvector *n);                            // components -1..1 to 0x00XXYYZZ
void CalcAnglesFromPos(fvector *d, float *heading, float *pitch);  // radians

// ---- value forms: each rounds as written, in the module that calls it ---------

inline fvector FVectorAdd(const fvector &a, const fvector &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline fvector FVectorSub(const fvector &a, const fvector &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline fvector FVectorScale(const fvector &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float FVectorDot(const fvector &a, const fvector &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline fvector FVectorCrossed(const fvector &a, const fvector &b)   // a x b
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// ---- 2x2 matrices: a[0..3] row-major, (x, y)' = (x a0 + y a2, x a1 + y a3) --------

void FMat2MakeRot(float *a, float angle);                     // (cos, sin, -sin, cos)
void ApplyFMat2(float *a, float *v, float *out);              // may alias
void InvertFMat2(float *a, float *out);                       // a singular a leaves out as it was
