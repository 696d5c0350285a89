// The Geodex mathematics module: 3D vectors, 4x4 matrices in the row-vector layout
// (p' = p x M, translation in m[12..14]), the matrix stack, the projection of vertices
// through the global view and projection, fixed-point angles in 1/4096 of a turn, the
// random generator, quaternions, Bezier paths, planes and 2D FFT holders.
// InitGeodex runs once, right after exec has started; the module has no shut-down.
// Sections: vectors and matrices (vector.h, matrix.h), projection (projection.h),
// fixed point and random numbers (numbers.h), quaternions (quaternion.h),
// curves and planes (curves.h, plane.h), FFT objects (fft.h).
#pragma once
#include <cstdint>
#include "geodex/vector.h"
#include "geodex/matrix.h"
#include "geodex/projection.h"
#include "geodex/numbers.h"
#include "geodex/quaternion.h"
#include "geodex/curves.h"
#include "geodex/plane.h"
#include "geodex/fft.h"

// ---- module base ---------------------------------------------------------------

// The plug-ins read the current FFT window kind from the first field.
struct T_GEODEX_BASE {
    uint32_t fftwindow;       // window kind 0..4
    uint32_t fftwindowsize;   // values
    uint32_t fftwindowparam;  // "Hamming var" parameter, 1/4096 (below 409: Hamming's 0.54)
};

extern T_GEODEX_BASE _GeodexBase;

void InitGeodex();            // builds the arctangent tables; safe to call again
