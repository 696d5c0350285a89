/*
 * Makes and runs in-place 2D transforms through FFTW, and weights blocks of samples by a
 * selectable window. A holder passes through InitFFT2D, NewFFT2DPlan, RunFFT2D as often as wanted,
 * then FreeFFT2D. Making and destroying plans is serialised by one lock, which running does not
 * take. The window functions are independent of the holders: they share the settings in
 * _GeodexBase and read them afresh for each weight.
 */
#include "geodex/fft.h"

#include <fftw3.h>
#include <cmath>
#include <mutex>
#include "exec/log.h"
#include "geodex/geodex.h"

// The FFTW planner is not thread-safe; running a plan is.
static std::mutex planner_lock;

// Has to come first on raw memory, because FreeFFT2D and NewFFT2DPlan read the pointers to decide
// what to destroy. It releases nothing itself, so a holder that still has plans would leak them.
void InitFFT2D(T_FFT2D *holder)
{
    holder->plan = nullptr;
    holder->uplan = nullptr;
    holder->rows = 0;
    holder->columns = 0;
}

void FreeFFT2D(T_FFT2D *holder)
{
    const std::lock_guard<std::mutex> hold(planner_lock);
    if (holder->plan != nullptr) {
        fftwf_destroy_plan(holder->plan);
    }
    if (holder->uplan != nullptr) {
        fftwf_destroy_plan(holder->uplan);
    }
    InitFFT2D(holder);
}

bool NewFFT2DPlan(T_FFT2D *holder, uint32_t a, uint32_t b, int32_t sign)
{
    if (sign != 1 && sign != -1) {
        AssertMessage("FFT", 37, "(sign == 1 || sign == -1)", "Wrong sign");
    }
    // Must stay ahead of the lock below: FreeFFT2D takes the same mutex, which is not recursive.
    // The old plans are thus gone even when the new grid is refused.
    FreeFFT2D(holder);
    // FFTW counts in int, and the grid must be addressable
    if (a > 30 || b > 30 || a + b > 30) {
        myprintf(0, "NewFFT2DPlan: Grid of 2^%u by 2^%u values is too large", a, b);
        return false;
    }
    // For example a = 10 and b = 9 give 512 rows of 1024 values.
    const int rows = 1 << b;
    const int columns = 1 << a;
    const int direction = sign >= 0 ? FFTW_BACKWARD : FFTW_FORWARD;
    // Plans are bound to the alignment of the array they were made on; estimate planning
    // never touches the data, so one aligned scratch array serves both plans.
    const std::lock_guard<std::mutex> hold(planner_lock);
    auto *scratch = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * size_t(rows) * size_t(columns)));
    if (scratch == nullptr) {
        myprintf(0, "NewFFT2DPlan: Could not allocate a grid of %d by %d values", rows, columns);
        return false;
    }
    // The scratch array is both input and output, which makes these in-place plans; RunFFT2D has
    // to pass its data as both too.
    holder->plan = fftwf_plan_dft_2d(rows, columns, scratch, scratch, direction, FFTW_ESTIMATE);
    holder->uplan = fftwf_plan_dft_2d(rows, columns, scratch, scratch, direction, FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftwf_free(scratch);
    if (holder->plan == nullptr || holder->uplan == nullptr) {
        myprintf(0, "NewFFT2DPlan: Could not make a plan for %d by %d values", rows, columns);
        if (holder->plan != nullptr) {
            fftwf_destroy_plan(holder->plan);
        }
        if (holder->uplan != nullptr) {
            fftwf_destroy_plan(holder->uplan);
        }
        // Clears the holder directly, since FreeFFT2D would wait for the lock already held here.
        InitFFT2D(holder);
        return false;
    }
    holder->rows = uint32_t(rows);
    holder->columns = uint32_t(columns);
    return true;
}

void RunFFT2D(T_FFT2D *holder, fcomplex *data)
{
    if (holder->plan == nullptr || data == nullptr) {
        myprintf(0, "RunFFT2D: No plan to run");
        return;
    }
    auto *d = reinterpret_cast<fftwf_complex *>(data);
    // Alignment 0 is that of fftwf_malloc memory, on which the first plan was made; other data
    // need the unaligned plan.
    fftwf_plan plan = fftwf_alignment_of(reinterpret_cast<float *>(data)) == 0 ? holder->plan : holder->uplan;
    fftwf_execute_dft(plan, d, d);
}

// ---- window settings --------------------------------------------------------------------

void SetFFTWindow(uint32_t kind, uint32_t parameter)
{
    if (kind > 4) {
        return;
    }
    _GeodexBase.fftwindow = kind;
    _GeodexBase.fftwindowparam = parameter;
}

bool SetFFTWindowSize(uint32_t size)
{
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
    // 992.
    if (size < 2 || size > 32768 || (size & (size - 1)) != 0) {
        return false;
    }
    _GeodexBase.fftwindowsize = size;
    return true;
}

double FFTWindowWeight(uint32_t i, uint32_t n)
{
    const uint32_t kind = _GeodexBase.fftwindow;
    // Fewer than two samples would make the divisor n - 1 below zero or zero.
    if (kind == 0 || n < 2) {
        return 1.0;
    }
    // A parameter below 0.1 would give negative weights: it stands for Hamming's value.
    const uint32_t parameter = _GeodexBase.fftwindowparam;
    const double a = parameter < 409 ? 0.54 : double(parameter) / 4096.0;
    // c runs from 1 at the first sample through -1 in the middle back to 1 at the last, so Hamming
    // goes 0.08, 1, 0.08 and Hanning 0, 1, 0.
    const double c = std::cos(2.0 * 3.14159265358979323846 * double(i) / double(n - 1));
    switch (kind) {
    case 1: return 0.54 - 0.46 * c;
    case 2: return 0.5 - 0.5 * c;
    case 3: return a - (1.0 - a) * c;
    // 2c² - 1 is the cosine of the doubled angle, which saves a second cosine call.
    default: return 0.42 - 0.5 * c + 0.08 * (2.0 * c * c - 1.0);
    }
}

void ApplyFFTWindow(float *samples, uint32_t n)
{
    if (_GeodexBase.fftwindow == 0) {
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        samples[i] = float(double(samples[i]) * FFTWindowWeight(i, n));
    }
}
