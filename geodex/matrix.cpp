/*
 * Builds, combines and inverts row-vector matrices, keeps a small stack of them and carries points
 * through them. The rotation builders make a plain 3x3 first and copy it in through SetRotRows, so
 * a translation already in the matrix survives. Products and inverses work from local copies or
 * finish reading before they write, which lets the output be one of the inputs. Several functions
 * write only part of their output, so the caller must have set the rest beforehand.
 */
#include "geodex/matrix.h"

#include <cmath>
#include "exec/log.h"

// ---- builders ----------------------------------------------------------------------

void FMatMakeIdentity(FMATRIX *m)
{
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; i++) {
        m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

// Rows 0..2 of m from a 3x3 (row-major), column 3 of them 0 and m15 = 1.
static void SetRotRows(FMATRIX *m, const float *r)
{
    // Elements 12 to 14 are left alone: on a fresh matrix the caller has to set the translation
    // itself.
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) {
            m->m[row * 4 + col] = r[row * 3 + col];
        }
        m->m[row * 4 + 3] = 0.0f;
    }
    m->m[15] = 1.0f;
}

void FMatMakeIdentityRot(FMATRIX *m)
{
    const float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    SetRotRows(m, r);
}

void FMatMakeScale(FMATRIX *m, float sx, float sy, float sz)
{
    for (float &e : m->m) {
        e = 0.0f;
    }
    m->m[0] = sx;
    m->m[5] = sy;
    m->m[10] = sz;
    m->m[15] = 1.0f;
}

// A positive quarter turn takes the y axis to z: with c = 0 and s = 1, row 1 becomes (0, 0, 1).
static void XRot3(float *r, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float v[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    for (int i = 0; i < 9; i++) {
        r[i] = v[i];
    }
}

// The sine signs are swapped against the other two axes because here z turns towards x: at a
// quarter turn row 2 is (1, 0, 0).
static void YRot3(float *r, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float v[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
    for (int i = 0; i < 9; i++) {
        r[i] = v[i];
    }
}

static void ZRot3(float *r, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float v[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) {
        r[i] = v[i];
    }
}

// out = a x b, 3x3 row-major; out may be a or b.
static void Mul3(const float *a, const float *b, float *out)
{
    // Collected apart from out, as FMatMakeXYZRot and FMatMakeZYXRot pass the same array as factor
    // and result.
    float r[9];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
        }
    }
    for (int i = 0; i < 9; i++) {
        out[i] = r[i];
    }
}

void FMatMakeXRot(FMATRIX *m, float angle)
{
    float r[9];
    XRot3(r, angle);
    SetRotRows(m, r);
}

void FMatMakeYRot(FMATRIX *m, float angle)
{
    float r[9];
    YRot3(r, angle);
    SetRotRows(m, r);
}

void FMatMakeZRot(FMATRIX *m, float angle)
{
    float r[9];
    ZRot3(r, angle);
    SetRotRows(m, r);
}

void FMatMakeXYZRot(FMATRIX *m, float ax, float ay, float az)
{
    float rx[9], ry[9], rz[9];
    XRot3(rx, ax);
    YRot3(ry, ay);
    ZRot3(rz, az);
    // Each product adds its new factor on the right, and a row vector meets the leftmost factor
    // first. The result is Z x Y x X.
    Mul3(rz, ry, rz);
    Mul3(rz, rx, rz);
    SetRotRows(m, rz);
}

void FMatMakeZYXRot(FMATRIX *m, float ax, float ay, float az)
{
    float rx[9], ry[9], rz[9];
    XRot3(rx, ax);
    YRot3(ry, ay);
    ZRot3(rz, az);
    Mul3(rx, ry, rx);
    Mul3(rx, rz, rx);
    SetRotRows(m, rx);
}

void FMatMakePerspective(FMATRIX *m, float fov, float aspect, float znear, float zfar)
{
    for (float &e : m->m) {
        e = 0.0f;
    }
    // A zero angle would make the tangent 0 and the division below infinite.
    if (fov < 0.0001f) {
        fov = 0.0001f;
    }
    const float h = 1.0f / std::tan(fov * 0.5f);
    // Depth maps to 0 at znear and 1 at zfar after the division by w. With 1 and 101, q is 1.01: z
    // = 1 gives 1.01 - 1.01 = 0, and z = 101 gives 102.01 - 1.01 = 101, divided by w = 101.
    const float q = zfar / (zfar - znear);
    m->m[0] = h / aspect;
    m->m[5] = h;
    m->m[10] = q;
    // Copies z into w, so that the later division shrinks distant points; m[15] stays 0 for the
    // same reason.
    m->m[11] = 1.0f;
    m->m[14] = -znear * q;
}

void FMatMakeOrtho(FMATRIX *m, float w, float h, float znear, float zfar)
{
    for (float &e : m->m) {
        e = 0.0f;
    }
    // Same depth range as the perspective matrix, but linear, since w stays 1. A point at x = w /
    // 2 lands on 1.
    const float q = 1.0f / (zfar - znear);
    m->m[0] = 2.0f / w;
    m->m[5] = 2.0f / h;
    m->m[10] = q;
    m->m[14] = -znear * q;
    m->m[15] = 1.0f;
}

// The translation is read as the eye position and must be set before the call. Row 2 becomes the
// viewing direction and rows 0 and 1 are built perpendicular to it; the fourth column of these
// rows is not written.
void AimFTarget(FMATRIX *m, fvector *target)
{
    fvector z = {target->x - m->m[12], target->y - m->m[13], target->z - m->m[14]};
    FVectorNormal(&z, &z);
    fvector u = {0.0f, 0.0f, -1.0f};
    // Looking almost along the z axis, the cross product with the usual helper would shrink to
    // nearly nothing and give no usable x row. A y helper replaces it, and looking straight along
    // +z then yields the identity rotation.
    if (z.z < -0.99999f || z.z > 0.99999f) {
        u = {0.0f, z.z > 0.0f ? 1.0f : -1.0f, 0.0f};
    }
    fvector x, y;
    FVectorCross(&u, &z, &x);
    FVectorNormal(&x, &x);
    FVectorCross(&z, &x, &y);
    const fvector rows[3] = {x, y, z};
    for (int r = 0; r < 3; r++) {
        m->m[r * 4] = rows[r].x;
        m->m[r * 4 + 1] = rows[r].y;
        m->m[r * 4 + 2] = rows[r].z;
    }
    m->m[15] = 1.0f;
}

// ---- products and inverses -----------------------------------------------------------

void MulFMatrix(FMATRIX *a, FMATRIX *b, FMATRIX *out)
{
    float r[9];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r[i * 3 + j] = b->m[i * 4] * a->m[j] + b->m[i * 4 + 1] * a->m[4 + j] + b->m[i * 4 + 2] * a->m[8 + j];
        }
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            out->m[i * 4 + j] = r[i * 3 + j];
        }
    }
}

void ComposeFMatrix(FMATRIX *a, FMATRIX *b, FMATRIX *out)
{
    // A whole matrix is built first, so out may be a or b. For matrices without projection, b's
    // translation is turned by a and then a's translation is added.
    FMATRIX r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i * 4 + j] = b->m[i * 4] * a->m[j] + b->m[i * 4 + 1] * a->m[4 + j] +
                             b->m[i * 4 + 2] * a->m[8 + j] + b->m[i * 4 + 3] * a->m[12 + j];
        }
    }
    *out = r;
}

void MultiplyMatrix44(FMATRIX *a, FMATRIX *b, FMATRIX *out)
{
    ComposeFMatrix(a, b, out);
}

void TransposeFMatrix(FMATRIX *src, FMATRIX *dst)
{
    // The copy permits src and dst to be the same matrix; without it the swapped elements would be
    // overwritten before they are read.
    const FMATRIX s = *src;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            dst->m[i * 4 + j] = s.m[j * 4 + i];
        }
        dst->m[i * 4 + 3] = 0.0f;
    }
    dst->m[15] = 1.0f;
}

void TransposeFMatrixFull(FMATRIX *src, FMATRIX *dst)
{
    const FMATRIX s = *src;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            dst->m[i * 4 + j] = s.m[j * 4 + i];
        }
    }
}

// Works by transposing, which undoes a rotation only. A scale is not undone: a uniform factor of 2
// comes out as 2 instead of one half.
void InvertFMatrix(FMATRIX *src, FMATRIX *dst)
{
    const FMATRIX s = *src;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            dst->m[i * 4 + j] = s.m[j * 4 + i];
        }
        dst->m[i * 4 + 3] = 0.0f;
    }
    // -(t x R^T): component i is -(t . row i of R)
    for (int i = 0; i < 3; i++) {
        // Example: a quarter turn about Z with translation (5, 0, 0) has row 1 = (-1, 0, 0), so
        // the inverse translation is (0, 5, 0).
        dst->m[12 + i] = -(s.m[12] * s.m[i * 4] + s.m[13] * s.m[i * 4 + 1] + s.m[14] * s.m[i * 4 + 2]);
    }
    dst->m[15] = 1.0f;
}

void InvertRigidMatrix(FMATRIX *m)
{
    InvertFMatrix(m, m);
}

// Row 0 keeps its direction, row 1 is tilted until perpendicular to it, and row 2 of src is
// ignored and rebuilt. Rows 0 and 1 must therefore not be parallel. The translation of dst stays
// as it was.
void MakeOrthogonalFMatrix(FMATRIX *src, FMATRIX *dst)
{
    fvector x = {src->m[0], src->m[1], src->m[2]};
    fvector y0 = {src->m[4], src->m[5], src->m[6]};
    fvector z, y;
    FVectorNormal(&x, &x);
    FVectorCross(&x, &y0, &z);
    FVectorNormal(&z, &z);
    // Needs no normalising, as z and x are already unit vectors at right angles.
    FVectorCross(&z, &x, &y);
    const fvector rows[3] = {x, y, z};
    for (int r = 0; r < 3; r++) {
        dst->m[r * 4] = rows[r].x;
        dst->m[r * 4 + 1] = rows[r].y;
        dst->m[r * 4 + 2] = rows[r].z;
    }
    dst->m[15] = 1.0f;
}

// ---- translations ------------------------------------------------------------------

void CopyFMatrixTranslation(FMATRIX *src, FMATRIX *dst)
{
    dst->m[12] = src->m[12];
    dst->m[13] = src->m[13];
    dst->m[14] = src->m[14];
}

void SubFMatrixTranslation(FMATRIX *a, FMATRIX *b, fvector *out)
{
    *out = {a->m[12] - b->m[12], a->m[13] - b->m[13], a->m[14] - b->m[14]};
}

void AddFMatrixTranslation(FMATRIX *src, FMATRIX *dst, fvector *v)
{
    const fvector t = {src->m[12] + v->x, src->m[13] + v->y, src->m[14] + v->z};
    dst->m[12] = t.x;
    dst->m[13] = t.y;
    dst->m[14] = t.z;
}

// ---- the matrix stack ----------------------------------------------------------------

static FMATRIX matrix_stack[FMATRIX_STACK_DEPTH];
// Number of matrices stored and also the index of the next free slot. The stack is shared by all
// callers without a lock, so pushes and pops have to pair up.
static uint32_t matrix_depth;

bool PushFMatrix(FMATRIX *m)
{
    if (matrix_depth >= FMATRIX_STACK_DEPTH) {
        myprintf(0, "PushFMatrix: the matrix stack is full (%u)", FMATRIX_STACK_DEPTH);
        return false;
    }
    matrix_stack[matrix_depth++] = *m;
    return true;
}

bool PopFMatrix(FMATRIX *m)
{
    // Tested before the decrement, which would wrap the unsigned count at 0.
    if (matrix_depth == 0) {
        myprintf(0, "PopFMatrix: the matrix stack is empty");
        return false;
    }
    *m = matrix_stack[--matrix_depth];
    return true;
}

uint32_t GetFMatrixStackDepth()
{
    return matrix_depth;
}

// ---- points ---------------------------------------------------------------------------

void ApplyFMatrixFV(FMATRIX *m, fvector *v, fvector *out)
{
    // The copy allows out to be v, as RotateByMatrix relies on. The translation is ignored, which
    // suits directions rather than positions.
    const fvector p = *v;
    out->x = p.x * m->m[0] + p.y * m->m[4] + p.z * m->m[8];
    out->y = p.x * m->m[1] + p.y * m->m[5] + p.z * m->m[9];
    out->z = p.x * m->m[2] + p.y * m->m[6] + p.z * m->m[10];
}

void RotateByMatrix(FMATRIX *m, fvector *v)
{
    ApplyFMatrixFV(m, v, v);
}

// Leaves out undivided and hands w back, so the caller chooses whether to project. A matrix whose
// fourth column is (0, 0, 0, 1) returns 1.
float TransformFMatrixFV(FMATRIX *m, fvector *p, fvector *out)
{
    const fvector v = *p;
    out->x = v.x * m->m[0] + v.y * m->m[4] + v.z * m->m[8] + m->m[12];
    out->y = v.x * m->m[1] + v.y * m->m[5] + v.z * m->m[9] + m->m[13];
    out->z = v.x * m->m[2] + v.y * m->m[6] + v.z * m->m[10] + m->m[14];
    return v.x * m->m[3] + v.y * m->m[7] + v.z * m->m[11] + m->m[15];
}

void FMatrixTransformCoord(fvector *out, FMATRIX *m, fvector *p)
{
    const float w = TransformFMatrixFV(m, p, out);
    // With a matrix from FMatMakePerspective w equals the depth, so a point at z = 4 is divided by
    // 4.
    if (w != 1.0f) {
        out->x /= w;
        out->y /= w;
        out->z /= w;
    }
}
