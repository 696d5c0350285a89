/*
 * Builds rotation quaternions from an axis and angle or from a matrix, turns them back into a
 * matrix, and interpolates between two of them. Quaternion results are written as one whole value
 * after the inputs are read, so an output may also be an input. QuatSlerp sorts out equal,
 * opposite and parallel inputs first; the paths that still need mixing end in QuatBlend, with
 * different weights.
 */
#include "geodex/quaternion.h"

#include <algorithm>
#include <cmath>

void QuatConjugate(quaternion *q, quaternion *out)
{
    *out = {q->w, -q->x, -q->y, -q->z};
}

void QuatBlend(quaternion *a, quaternion *b, float wa, float wb, quaternion *out)
{
    *out = {a->w * wa + b->w * wb, a->x * wa + b->x * wb, a->y * wa + b->y * wb, a->z * wa + b->z * wb};
}

float QuatDot(quaternion *a, quaternion *b)
{
    return a->w * b->w + a->x * b->x + a->y * b->y + a->z * b->z;
}

float QuatNormalize(quaternion *q, quaternion *out)
{
    const float n = std::sqrt(q->w * q->w + q->x * q->x + q->y * q->y + q->z * q->z);
    if (n == 1.0f) {
        *out = *q;
        return 1.0f;
    }
    // Too short to give a usable direction: q passes through unscaled, and the 0 tells the caller
    // that out is not a unit quaternion.
    if (n <= 1e-10f) {
        *out = *q;
        return 0.0f;
    }
    const float r = 1.0f / n;
    *out = {q->w * r, q->x * r, q->y * r, q->z * r};
    return n;
}

void QuatFromAxisAngle(fvector *axis, quaternion *out, float angle)
{
    // The turn is about the axis's direction, whatever its length; no direction, no turn.
    const float length = std::sqrt(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z);
    // Written as a negated test so that a NaN length also ends here, as the identity.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        *out = {1.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const float h = angle * 0.5f;
    // Makes the axis unit and scales it by sin(h) in one step: axis (0, 0, 2) with a half turn
    // gives s = 0.5 and a vector part of (0, 0, 1).
    const float s = std::sin(h) / length;
    *out = {std::cos(h), axis->x * s, axis->y * s, axis->z * s};
    QuatNormalize(out, out);
}

void QuatToFMatrix(quaternion *q, FMATRIX *m)
{
    const float w = q->w, x = q->x, y = q->y, z = q->z;
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    float *e = m->m;
    // These forms hold for a unit q, and nothing here divides by the norm. A quarter turn about z
    // has w = z = 0.7071, so e[0] = 0, e[1] = -1 and e[4] = 1.
    e[0] = 1.0f - 2.0f * (yy + zz);
    e[1] = 2.0f * (xy - wz);
    e[2] = 2.0f * (wy + xz);
    e[3] = 0.0f;
    e[4] = 2.0f * (wz + xy);
    e[5] = 1.0f - 2.0f * (xx + zz);
    e[6] = 2.0f * (yz - wx);
    e[7] = 0.0f;
    e[8] = 2.0f * (xz - wy);
    e[9] = 2.0f * (yz + wx);
    e[10] = 1.0f - 2.0f * (xx + yy);
    e[11] = 0.0f;
    e[12] = e[13] = e[14] = 0.0f;
    e[15] = 1.0f;
}

void QuatFromFMatrix(FMATRIX *m, quaternion *out)
{
    const float *e = m->m;
    const float trace = e[0] + e[5] + e[10];
    quaternion q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 0.5f;
        const float f = 1.0f / (4.0f * s);
        q = {s, (e[9] - e[6]) * f, (e[2] - e[8]) * f, (e[4] - e[1]) * f};
    } else {
        // Here w can be 0 and unfit as a divisor, so the root is taken for the component with the
        // largest diagonal element. A half turn about x has diagonal 1, -1, -1, which gives s = 1
        // and q = (0, 1, 0, 0).
        int pick = 0;
        if (e[5] > e[0]) {
            pick = 1;
        }
        if (e[10] > e[pick * 5]) {
            pick = 2;
        }
        if (pick == 0) {
            const float s = std::sqrt(e[0] - e[5] - e[10] + 1.0f) * 0.5f;
            const float f = 1.0f / (4.0f * s);
            q = {(e[9] - e[6]) * f, s, (e[4] + e[1]) * f, (e[8] + e[2]) * f};
        } else if (pick == 1) {
            const float s = std::sqrt(e[5] - e[0] - e[10] + 1.0f) * 0.5f;
            const float f = 1.0f / (4.0f * s);
            q = {(e[2] - e[8]) * f, (e[4] + e[1]) * f, s, (e[9] + e[6]) * f};
        } else {
            const float s = std::sqrt(e[10] - e[0] - e[5] + 1.0f) * 0.5f;
            const float f = 1.0f / (4.0f * s);
            q = {(e[4] - e[1]) * f, (e[8] + e[2]) * f, (e[9] + e[6]) * f, s};
        }
    }
    *out = q;
}

// From a toward -a along the half circle through (-x, w, -z, y), perpendicular to a.
static void OppositeSlerp(quaternion a, float t, quaternion *out)
{
    quaternion p = {-a.x, a.w, -a.z, a.y};
    const float angle = t * 3.14159265f;
    QuatBlend(&a, &p, std::cos(angle), std::sin(angle), out);
}

void QuatSlerp(quaternion *a, quaternion *b, float t, quaternion *out)
{
    quaternion qa = *a, qb = *b;
    if (t == 0.0f) {
        *out = qa;
        return;
    }
    const float dw = qa.w - qb.w, dx = qa.x - qb.x, dy = qa.y - qb.y, dz = qa.z - qb.z;
    // Runs before the t == 1 test, so inputs this close give a for t = 1 too.
    if (std::sqrt(dw * dw + dx * dx + dy * dy + dz * dz) < 0.001f) {
        *out = qa;
        return;
    }
    if (t == 1.0f) {
        *out = qb;
        return;
    }
    // b close to -a: acos is ill-conditioned there and the blend weights cancel, so take
    // the half circle through a quaternion perpendicular to a, which stays on a's sphere
    const float sw = qa.w + qb.w, sx = qa.x + qb.x, sy = qa.y + qb.y, sz = qa.z + qb.z;
    if (std::sqrt(sw * sw + sx * sx + sy * sy + sz * sz) < 0.001f) {
        OppositeSlerp(qa, t, out);
        return;
    }
    // non-unit inputs can push the dot product past 1, where acos has no value
    const float dot = std::clamp(QuatDot(&qa, &qb), -1.0f, 1.0f);
    const float theta = std::acos(dot);
    const float sine = std::sin(theta);
    if (sine < 1e-6f) {
        if (dot > 0.0f) {
            // parallel but of other lengths: the arc has shrunk to a line
            QuatBlend(&qa, &qb, 1.0f - t, t, out);
        } else {
            OppositeSlerp(qa, t, out);
        }
        return;
    }
    const float s = 1.0f / sine;
    quaternion r;
    // For perpendicular unit inputs theta is a quarter turn and sine is 1, so t = 0.5 weights both
    // by 0.7071 and the result keeps unit length.
    QuatBlend(&qa, &qb, std::sin((1.0f - t) * theta) * s, std::sin(t * theta) * s, &r);
    *out = r;
}
