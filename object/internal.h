// Small vector helpers shared by the module's sources. Each operation rounds as written:
// the module is built without fused multiply-adds so a replay repeats bit for bit.
#pragma once
#include <cstring>
#include "exec/byteorder.h"
#include "geodex/matrix.h"
#include "geodex/vector.h"

namespace dyn {

inline fvector Normalised(fvector a)   // a zero vector stays as it is
{
    FVectorNormal(&a, &a);
    return a;
}
inline bool IsZero(const fvector &a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }
// The 3x3 row-major matrix m times the column v.
inline fvector MulMat3(const float *m, const fvector &v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// A point through a geometry's bound matrix; as it is without one.
inline fvector PointToWorld(const FMATRIX *m, fvector p)
{
    if (m == nullptr) {
        return p;
    }
    fvector out;
    FMatrixTransformCoord(&out, const_cast<FMATRIX *>(m), &p);
    return out;
}

// Floats of stored states: their bits as little-endian words.
inline void PutLeFloat(uint8_t *p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutLe32(p, bits);
}
inline float LeFloat(const uint8_t *p)
{
    const uint32_t bits = Le32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace dyn
