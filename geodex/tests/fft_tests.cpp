// FFT holders against a direct DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>
#include "geodex/geodex.h"

namespace {

// The unnormalised 2D DFT with exponent sign `sign`, rows x columns, row-major, summed
// term by term (the twiddles come from tables of the exact roots of unity).
std::vector<std::complex<double>> DirectDft(const std::vector<fcomplex> &in, uint32_t rows, uint32_t columns, int sign)
{
    std::vector<std::complex<double>> rowroot(rows), colroot(columns), out(in.size());
    for (uint32_t i = 0; i < rows; i++) {
        // sign * 2 meets the double M_PI before the unsigned i, so a negative sign is never
        // converted to unsigned.
        rowroot[i] = std::polar(1.0, sign * 2 * M_PI * i / rows);
    }
    for (uint32_t i = 0; i < columns; i++) {
        colroot[i] = std::polar(1.0, sign * 2 * M_PI * i / columns);
    }
    for (uint32_t k1 = 0; k1 < rows; k1++) {
        for (uint32_t k2 = 0; k2 < columns; k2++) {
            std::complex<double> sum = 0;
            for (uint32_t n1 = 0; n1 < rows; n1++) {
                // The roots repeat after a full turn, so the exponent can be reduced modulo the
                // size to index the table. With 8 rows, k1 = 3 and n1 = 5 give 15 % 8 = 7.
                const std::complex<double> r = rowroot[(k1 * n1) % rows];
                for (uint32_t n2 = 0; n2 < columns; n2++) {
                    const fcomplex &v = in[n1 * columns + n2];
                    sum += std::complex<double>(v.re, v.im) * r * colroot[(k2 * n2) % columns];
                }
            }
            out[k1 * columns + k2] = sum;
        }
    }
    return out;
}

std::vector<fcomplex> RandomGrid(size_t count)
{
    std::vector<fcomplex> grid(count);
    for (fcomplex &v : grid) {
        // A braced list is evaluated left to right, so re is drawn before im and a given seed
        // yields the same grid each time.
        v = {RandomRange(-1, 1), RandomRange(-1, 1)};
    }
    return grid;
}

// Largest difference relative to the largest reference value.
double RelativeError(const fcomplex *got, const std::vector<std::complex<double>> &want)
{
    double diff = 0, scale = 0;
    for (size_t i = 0; i < want.size(); i++) {
        diff = std::max(diff, std::abs(std::complex<double>(got[i].re, got[i].im) - want[i]));
        scale = std::max(scale, std::abs(want[i]));
    }
    // Dividing by the largest reference value lets one tolerance serve grids of different size.
    // The reference must not be all zeros.
    return diff / scale;
}

}  // namespace

TEST(Fft, MatchesADirectDftOnAWideGrid)
{
    // a = 3, b = 2: 4 rows of 8 values, so a swapped layout would show
    SeedRandom(21);
    const std::vector<fcomplex> grid = RandomGrid(32);
    struct Case { int32_t sign; int dftsign; const char *why; };
    const Case cases[] = {
        {-1, -1, "forward"},
        {1, 1, "backward"},
        {0, 1, "sign 0 is reported and runs backward"},
    };
    for (const Case &c : cases) {
        T_FFT2D fft;
        InitFFT2D(&fft);
        // The first exponent sets the columns and the second the rows: 2^3 = 8 columns and 2^2 = 4
        // rows.
        ASSERT_TRUE(NewFFT2DPlan(&fft, 3, 2, c.sign)) << c.why;
        EXPECT_EQ(fft.rows, 4u);
        EXPECT_EQ(fft.columns, 8u);
        // RunFFT2D overwrites its data, so each case works on a fresh copy while grid stays as the
        // input for the reference.
        std::vector<fcomplex> data = grid;
        RunFFT2D(&fft, data.data());
        EXPECT_LT(RelativeError(data.data(), DirectDft(grid, 4, 8, c.dftsign)), 1e-3) << c.why;
        FreeFFT2D(&fft);
    }
}

TEST(Fft, LargerGridAndRoundTripScale)
{
    SeedRandom(22);
    const uint32_t a = 6, b = 5, count = 1u << (a + b);   // 32 rows of 64 values
    const std::vector<fcomplex> grid = RandomGrid(count);
    T_FFT2D fwd, back;
    InitFFT2D(&fwd);
    InitFFT2D(&back);
    ASSERT_TRUE(NewFFT2DPlan(&fwd, a, b, -1));
    ASSERT_TRUE(NewFFT2DPlan(&back, a, b, 1));
    std::vector<fcomplex> data = grid;
    RunFFT2D(&fwd, data.data());
    // The reference sums 2048 terms for each of 2048 outputs, about four million in all, so a much
    // larger grid would slow the test noticeably.
    EXPECT_LT(RelativeError(data.data(), DirectDft(grid, 32, 64, -1)), 1e-3);
    // Runs on the forward result in place. Neither direction divides by the count, so each value
    // comes back 2^11 = 2048 times as large.
    RunFFT2D(&back, data.data());
    for (uint32_t i = 0; i < count; i++) {
        ASSERT_NEAR(data[i].re, grid[i].re * count, 0.05f) << "forward then backward scales by the count";
        ASSERT_NEAR(data[i].im, grid[i].im * count, 0.05f);
    }
    FreeFFT2D(&fwd);
    FreeFFT2D(&back);
}

TEST(Fft, AnyAlignmentOfTheData)
{
    SeedRandom(23);
    const std::vector<fcomplex> grid = RandomGrid(64);
    const auto want = DirectDft(grid, 8, 8, -1);
    T_FFT2D fft;
    InitFFT2D(&fft);
    ASSERT_TRUE(NewFFT2DPlan(&fft, 3, 3, -1));
    // one complex value in from a 64-byte boundary is off every SIMD alignment
    alignas(64) static fcomplex buffer[65];
    // One plan serves both positions, so a plan must not depend on the alignment of the data it is
    // later run on.
    for (int shift : {0, 1}) {
        fcomplex *data = buffer + shift;
        // The previous pass left its transform in the buffer, so the input has to be copied in
        // again.
        std::copy(grid.begin(), grid.end(), data);
        RunFFT2D(&fft, data);
        EXPECT_LT(RelativeError(data, want), 1e-3) << "shift " << shift;
    }
    FreeFFT2D(&fft);
}

TEST(Fft, HolderLifecycle)
{
    T_FFT2D fft;
    InitFFT2D(&fft);
    FreeFFT2D(&fft);   // empty: nothing to destroy
    EXPECT_EQ(fft.plan, nullptr);
    fcomplex v[4] = {{1, 0}, {0, 0}, {0, 0}, {0, 0}};
    RunFFT2D(&fft, v);
    // The array must still be the untouched impulse, because it is the input of the transform
    // further down.
    EXPECT_EQ(v[0].re, 1.0f) << "no plan, no change";

    ASSERT_TRUE(NewFFT2DPlan(&fft, 1, 1, -1));
    // Called without freeing first: a holder that already has a plan takes a new one. Exponents 2
    // and 0 give 4 columns and a single row.
    ASSERT_TRUE(NewFFT2DPlan(&fft, 2, 0, 1)) << "replaces the plan";
    EXPECT_EQ(fft.rows, 1u);
    EXPECT_EQ(fft.columns, 4u);
    RunFFT2D(&fft, v);
    for (const fcomplex &x : v) {
        EXPECT_FLOAT_EQ(x.re, 1.0f) << "an impulse transforms to all ones";
    }
    // Exponents 20 and 20 would mean 2^40 values. A refused request also drops the plan held
    // before, as the null check below shows.
    EXPECT_FALSE(NewFFT2DPlan(&fft, 20, 20, 1)) << "too large for FFTW's sizes";
    EXPECT_EQ(fft.plan, nullptr);
    FreeFFT2D(&fft);
}

TEST(FftWindow, SettingsInTheBase)
{
    SetFFTWindow(3, 512);
    EXPECT_EQ(_GeodexBase.fftwindow, 3u);
    EXPECT_EQ(_GeodexBase.fftwindowparam, 512u) << "the second argument is the window's parameter";
    SetFFTWindow(5, 100);
    // An unknown kind changes nothing at all: the parameter 100 that came with it is dropped too.
    EXPECT_EQ(_GeodexBase.fftwindow, 3u) << "kind 5 is ignored";
    EXPECT_EQ(_GeodexBase.fftwindowparam, 512u);
    EXPECT_TRUE(SetFFTWindowSize(2048));
    EXPECT_FALSE(SetFFTWindowSize(1000));
    // 65536 is a power of two as well, so this refusal is about range; 1000 fails for not being a
    // power of two.
    EXPECT_FALSE(SetFFTWindowSize(65536));
    EXPECT_FALSE(SetFFTWindowSize(1));
    // The three refused sizes leave the last accepted one in place.
    EXPECT_EQ(_GeodexBase.fftwindowsize, 2048u);
    // The settings live in the global _GeodexBase, so kind and parameter go back to 0 for
    // whichever test runs next.
    SetFFTWindow(0, 0);
}

TEST(FftWindow, WeightsFollowTheirFormulas)
{
    constexpr uint32_t N = 64;
    const double pi = 3.14159265358979323846;
    // Dividing by N - 1 makes the window symmetric: n = 0 and n = 63 both give cos = 1 for k = 1.
    auto cosine = [&](uint32_t n, double k) { return std::cos(k * 2.0 * pi * double(n) / double(N - 1)); };
    // The formulas in the table capture nothing, which is what lets them convert to plain function
    // pointers; c1 and c2 are the cosines of one and two turns.
    struct Case { uint32_t kind, parameter; double (*formula)(double c1, double c2); const char *why; };
    const Case cases[] = {
        {0, 0, [](double, double) { return 1.0; }, "square leaves the samples"},
        {1, 0, [](double c1, double) { return 0.54 - 0.46 * c1; }, "Hamming"},
        {2, 0, [](double c1, double) { return 0.5 - 0.5 * c1; }, "Hanning"},
        {3, 2048, [](double c1, double) { return 0.5 - 0.5 * c1; }, "Hamming var at a = 0.5"},
        {3, 100, [](double c1, double) { return 0.54 - 0.46 * c1; }, "a parameter below 409 is Hamming's 0.54"},
        {3, 3, [](double c1, double) { return 0.54 - 0.46 * c1; }, "the drop box's index as parameter gives no negative weights"},
        {4, 0, [](double c1, double c2) { return 0.42 - 0.5 * c1 + 0.08 * c2; }, "Blackman"},
    };
    for (const Case &c : cases) {
        SetFFTWindow(c.kind, c.parameter);
        // With all samples at 1, the array holds the bare weights after the call.
        std::vector<float> v(N, 1.0f);
        ApplyFFTWindow(v.data(), N);
        for (uint32_t n : {0u, N / 2, N - 1}) {
            EXPECT_NEAR(v[n], c.formula(cosine(n, 1.0), cosine(n, 2.0)), 1e-6) << c.why << " at n = " << n;
            // Hanning and Blackman come to 0 at the ends (0.42 - 0.5 + 0.08 = 0), so rounding may
            // leave a value just below zero.
            EXPECT_GE(v[n], -1e-6f) << c.why;
        }
    }
    SetFFTWindow(0, 0);
}
