/*
 * Does the arithmetic on three-float vectors and on 2x2 matrices held as four floats, keeping no
 * state between calls and writing vector and matrix results through the caller's pointers.
 * Distance and normalisation both take their length from FVectorNorm, and the colour packing
 * builds its three bytes with NormalToByte. A zero-length vector and a zero determinant end the
 * work before anything is written, so a caller that may pass them has to fill the output
 * beforehand.
 */
#include "geodex/vector.h"

#include <cmath>

void FVectorCross(fvector *a, fvector *b, fvector *out)
{
    const fvector p = *a, q = *b;
    *out = {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
}

float FVectorNorm(fvector *v)
{
    return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}

float FDist(fvector *a, fvector *b)
{
    fvector d = {a->x - b->x, a->y - b->y, a->z - b->z};
    return FVectorNorm(&d);
}

float FVectorNormal(fvector *v, fvector *out)
{
    const float len = FVectorNorm(v);
    if (len == 0.0f) {
        return 0.0f;
    }
    // One division serves all three components, and the double reciprocal leaves the main rounding
    // to the conversion back to float.
    const double r = 1.0 / double(len);
    const fvector in = *v;
    out->x = float(in.x * r);
    out->y = float(in.y * r);
    out->z = float(in.z * r);
    return len;
}

void LoadAverage(fvector *a, fvector *b, float wa, float wb, fvector *out)
{
    const fvector r = {a->x * wa + b->x * wb, a->y * wa + b->y * wb, a->z * wa + b->z * wb};
    *out = r;
}

static uint32_t NormalToByte(float c)
{
    // The cast truncates, so -1 gives 0, 0 gives 127 and 1 gives 255.
    int32_t v = int32_t((c + 1.0f) * 127.5f);
    if (v > 255) {
        v = 255;
    }
    // a channel keeps its low eight bits, so nothing spills into its neighbours
    return uint32_t(v) & 0xFF;
}

uint32_t FVectorToRGB(fvector *n)
{
    return (NormalToByte(n->x) << 16) | (NormalToByte(n->y) << 8) | NormalToByte(n->z);
}

// Using atan2 avoids dividing by a zero x. Pitch is measured against the horizontal length, which
// is not negative, so it stays between minus and plus a quarter turn.
void CalcAnglesFromPos(fvector *d, float *heading, float *pitch)
{
    *heading = std::atan2(d->y, d->x);
    *pitch = std::atan2(d->z, std::sqrt(d->x * d->x + d->y * d->y));
}

void FMat2MakeRot(float *a, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    a[0] = c;
    a[1] = s;
    a[2] = -s;
    a[3] = c;
}

void ApplyFMat2(float *a, float *v, float *out)
{
    const float x = v[0];
    const float y = v[1];
    out[0] = x * a[0] + y * a[2];
    out[1] = x * a[1] + y * a[3];
}

void InvertFMat2(float *a, float *out)
{
    const float det = a[0] * a[3] - a[2] * a[1];
    if (det == 0.0f) {
        return;
    }
    const float r = 1.0f / det;
    const float a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    // Swaps the diagonal, negates the other two and scales by 1 / det: (2, 0, 0, 4) has
    // determinant 8 and becomes (0.5, 0, 0, 0.25).
    out[0] = a3 * r;
    out[1] = -a1 * r;
    out[2] = -a2 * r;
    out[3] = a0 * r;
}
