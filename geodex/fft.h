// A holder of one 2D complex in-place FFT plan (FFTW 3, single precision). Data are
// pairs of floats (real, imaginary), row-major, 2^b rows of 2^a values. Results are not
// normalised: forward then backward multiplies by 2^(a+b).
#pragma once
#include <cstdint>

struct fftwf_plan_s;

struct fcomplex {
    float re, im;
};

struct T_FFT2D {
    fftwf_plan_s *plan;       // for data on the library's SIMD alignment; null when empty
    fftwf_plan_s *uplan;      // the same transform for any other alignment
    uint32_t rows, columns;   // 2^b, 2^a
};

void InitFFT2D(T_FFT2D *holder);              // empty
void FreeFFT2D(T_FFT2D *holder);              // destroys the plan, clears the holder
// sign >= 0 backward (+1), < 0 forward (-1); another sign than 1 or -1 is reported.
bool NewFFT2DPlan(T_FFT2D *holder, uint32_t a, uint32_t b, int32_t sign);
void RunFFT2D(T_FFT2D *holder, fcomplex *data);  // in place; nothing without a plan

// ---- window settings of the plug-ins' spectrum tools (_GeodexBase) -----------------------

// Kinds: 0 square, 1 Hamming, 2 Hanning, 3 Hamming var (a - (1 - a) cos, a = parameter / 4096),
// 4 Blackman. A larger kind is ignored.
void SetFFTWindow(uint32_t kind, uint32_t parameter);
bool SetFFTWindowSize(uint32_t size);         // false (size kept) unless a power of two 2..32768
double FFTWindowWeight(uint32_t i, uint32_t n);    // of sample i of n in the current window
void ApplyFFTWindow(float *samples, uint32_t n);  // weights n samples by the current window
