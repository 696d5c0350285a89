// 4x4 matrices in the row-vector layout: row r is m[4r..4r+3], a point is a row vector
// (p' = p x M), rows 0..2 are the images of the axes and m[12..14] the translation.
// A x B is the ordinary product, so p x (A x B) applies A first. Angles are radians.
// Sections: builders, products and inverses, translations, the stack, points.
#pragma once
#include "geodex/vector.h"

struct FMATRIX {
    float m[16];
};

// ---- builders ------------------------------------------------------------------

void FMatMakeIdentity(FMATRIX *m);
void FMatMakeIdentityRot(FMATRIX *m);                         // rows 0..2 and m15; translation kept
void FMatMakeScale(FMATRIX *m, float sx, float sy, float sz);
void FMatMakeXRot(FMATRIX *m, float angle);                   // rows 0..2 and m15; translation kept
void FMatMakeYRot(FMATRIX *m, float angle);
void FMatMakeZRot(FMATRIX *m, float angle);
void FMatMakeXYZRot(FMATRIX *m, float ax, float ay, float az);  // turns about Z, then Y, then X
void FMatMakeZYXRot(FMATRIX *m, float ax, float ay, float az);  // turns about X, then Y, then Z
void FMatMakePerspective(FMATRIX *m, float fov, float aspect, float znear, float zfar);  // left-handed, vertical fov
void FMatMakeOrtho(FMATRIX *m, float w, float h, float znear, float zfar);              // left-handed
void AimFTarget(FMATRIX *m, fvector *target);                 // turns m, at its translation, to look at target

// ---- products and inverses (all may alias unless said) -----------------------------

void MulFMatrix(FMATRIX *a, FMATRIX *b, FMATRIX *out);        // out 3x3 = b3 x a3; the rest of out kept
void ComposeFMatrix(FMATRIX *a, FMATRIX *b, FMATRIX *out);    // out = b x a (b first, then a)
void MultiplyMatrix44(FMATRIX *a, FMATRIX *b, FMATRIX *out);  // the same product: out = b x a
void TransposeFMatrix(FMATRIX *src, FMATRIX *dst);            // 3x3 only; dst translation kept
void TransposeFMatrixFull(FMATRIX *src, FMATRIX *dst);        // full 4x4, for GPU program constants
void InvertFMatrix(FMATRIX *src, FMATRIX *dst);               // inverse of a rigid matrix
void InvertRigidMatrix(FMATRIX *m);                           // InvertFMatrix in place
void MakeOrthogonalFMatrix(FMATRIX *src, FMATRIX *dst);       // re-orthonormalises rows 0..2

// ---- translations --------------------------------------------------------------

void CopyFMatrixTranslation(FMATRIX *src, FMATRIX *dst);
void SubFMatrixTranslation(FMATRIX *a, FMATRIX *b, fvector *out);   // out = ta - tb
void AddFMatrixTranslation(FMATRIX *src, FMATRIX *dst, fvector *v); // dst translation = src translation + v

// ---- rows as values: the first three columns of row r (3 is the translation) --------

inline fvector FMatRow(const FMATRIX &m, int r) { return {m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
inline void SetFMatRow(FMATRIX *m, int r, const fvector &v)   // the fourth column kept
{
    m->m[4 * r] = v.x;
    m->m[4 * r + 1] = v.y;
    m->m[4 * r + 2] = v.z;
}

// ---- the matrix stack: 32 deep, display pass only ------------------------------------

constexpr uint32_t FMATRIX_STACK_DEPTH = 32;
bool PushFMatrix(FMATRIX *m);                                 // false (and nothing stored) when full
bool PopFMatrix(FMATRIX *m);                                  // false (m kept) when empty
uint32_t GetFMatrixStackDepth();

// ---- points --------------------------------------------------------------------

void ApplyFMatrixFV(FMATRIX *m, fvector *v, fvector *out);    // out = v x the 3x3 of m
void RotateByMatrix(FMATRIX *m, fvector *v);                  // ApplyFMatrixFV in place
float TransformFMatrixFV(FMATRIX *m, fvector *p, fvector *out);  // out = (p, 1) x m; returns w
void FMatrixTransformCoord(fvector *out, FMATRIX *m, fvector *p);  // (p, 1) x m / w; no division when w == 1
