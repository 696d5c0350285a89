// The wave field: one seed and one time give the same heights bit for bit; the spectrum
// agrees with a double evaluation of the same noise, has no energy at k = 0 nor, with the
// cut, against the wind; the heights are the inverse transform of the evolved spectrum
// (checked against a direct double sum), with wrapped edges and no displacement without
// choppiness.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include "object/wavefield.h"

namespace {

const float kWind[2] = {15.0f, 0.0f};

// Every argument left at its default gives a 100 by 100 patch under kWind, so a test names only
// what it varies. ExpectedH0 hard-codes the same 100, so a change of patch here must be made there
// too.
std::unique_ptr<cWaveField> Field(float chop = 0.0f, uint32_t cut = 0, const float *wind = kWind, float p = 2.0f)
{
    auto f = std::make_unique<cWaveField>(chop, 7.0e-7f, wind, 100.0f, 100.0f, p, cut);
    return f;
}

// Compares bytes, not values: 0.0 and -0.0 count as different, and both the real and the imaginary
// parts must match.
bool SameBits(const fcomplex *a, const fcomplex *b, uint32_t n)
{
    return std::memcmp(a, b, sizeof(fcomplex) * n) == 0;
}

// The spectrum of cell (i, j) in double, from the field's own noise.
std::complex<double> ExpectedH0(const cWaveField &f, uint32_t i, uint32_t j)
{
    // Column j runs along x and row i along y, with k = 0 in the middle of the grid: for size 32,
    // j = 16 gives 0 and j = 0 gives -16 * 2 pi / 100, about -1.005 rad/m.
    const double kx = (double(j) - f.size[0] / 2) * (2.0 * M_PI / 100.0);
    const double ky = (double(i) - f.size[1] / 2) * (2.0 * M_PI / 100.0);
    const double k2 = kx * kx + ky * ky, wx = f.wind[0], wy = f.wind[1];
    double d = kx * wx + ky * wy;
    // Leaves before the divisions by k2 below, which k = 0 would turn into infinities or NaN.
    if (k2 == 0.0 || (d < 0.0 && f.againstwind)) {
        return 0.0;
    }
    // Without the cut, a wave running against the wind gets the same power as its mirror running
    // with it; the absolute value also keeps pow defined for an exponent that is not whole.
    d = std::fabs(d);
    // l is the length the wind speed sets, w² / g: 15 m/s gives 225 / 9.81, about 22.9 m. The
    // factor exp(-1 / (k l)²) below fades out waves much longer than that.
    const double w = std::hypot(wx, wy), l = w * w / 9.81, k = std::sqrt(k2), p = f.exponent;
    // d^p / (w^p k^p) is the cosine of the angle between wave and wind, raised to p, so a larger
    // exponent gathers the energy closer to the wind's line.
    const double power = f.amplitude * std::pow(d, p) / (std::pow(w, p) * std::pow(k, p)) *
                         std::exp(-1.0 / (k2 * l * l)) / (k2 * k2);
    const fcomplex g = f.noise[i * f.size[0] + j];
    return std::sqrt(power) / std::sqrt(2.0) * std::complex<double>(g.re, g.im);
}

TEST(WaveFieldTest, TheDefaultsAreA32By32FieldSeeded4660)
{
    auto f = Field();
    EXPECT_EQ(f->size[0], 32u);
    EXPECT_EQ(f->size[1], 32u);
    EXPECT_EQ(f->seed, 4660u);
    EXPECT_EQ(f->scale, 100.0f);
    EXPECT_EQ(f->timescale, 1.0f);
    EXPECT_EQ(f->animated, 1u);
    EXPECT_FLOAT_EQ(f->dk[0], 2.0f * float(M_PI) / 100.0f);
}

TEST(WaveFieldTest, TheSameSeedAndTimeGiveBitIdenticalHeights)
{
    auto a = Field(1.5f), b = Field(1.5f);
    for (const float t : {0.0f, 3.25f, 1000.0f}) {
        a->Update(t);
        b->Update(t);
        EXPECT_TRUE(SameBits(a->heights, b->heights, a->Cells())) << "t " << t;
        EXPECT_TRUE(SameBits(a->dx, b->dx, a->Cells())) << "t " << t;
    }
    // a copy of the field and a field of another seed set back give the same again
    std::unique_ptr<cWaveField> copy(a->Clone());
    // Going to another seed and back shows that the noise depends on the seed alone, not on how
    // many draws came before.
    b->SetSeed(99);
    b->SetSeed(4660);
    // The copy was taken from a field last updated to t = 1000, so stepping back to 7 also shows
    // that a result does not depend on the times evaluated earlier.
    for (cWaveField *f : {copy.get(), b.get()}) {
        f->Update(7.0f);
    }
    a->Update(7.0f);
    EXPECT_TRUE(SameBits(a->heights, copy->heights, a->Cells()));
    EXPECT_TRUE(SameBits(a->heights, b->heights, a->Cells()));
    b->SetSeed(99);
    b->Update(7.0f);
    EXPECT_FALSE(SameBits(a->heights, b->heights, a->Cells())) << "another seed, another sea";
}

TEST(WaveFieldTest, TheSpectrumAgreesWithADoubleEvaluation)
{
    const float diagonal[2] = {6.0f, -8.0f};
    struct Case {
        uint32_t cut;
        const float *wind;
        float p;
        const char *why;
    };
    const Case cases[] = {
        {0, kWind, 2.0f, "the default wind along x"},
        {1, kWind, 2.0f, "the against-wind cut"},
        {0, diagonal, 4.0f, "a diagonal wind and a sharper exponent"},
    };
    for (const Case &c : cases) {
        auto f = Field(0.0f, c.cut, c.wind, c.p);
        // The largest magnitude sets the absolute part of the tolerance, so cells with almost no
        // energy are not held to a relative precision that float cannot give.
        double largest = 0.0;
        for (uint32_t i = 0; i < 32; i++) {
            for (uint32_t j = 0; j < 32; j++) {
                largest = std::max(largest, std::abs(ExpectedH0(*f, i, j)));
            }
        }
        // An expected spectrum of zeros would shrink the tolerance to nothing and leave nothing
        // worth comparing.
        ASSERT_GT(largest, 0.0) << c.why;
        for (uint32_t i = 0; i < 32; i++) {
            for (uint32_t j = 0; j < 32; j++) {
                const std::complex<double> e = ExpectedH0(*f, i, j);
                const fcomplex h = f->h0[i * 32 + j];
                EXPECT_NEAR(h.re, e.real(), 1e-5 * largest + 1e-5 * std::abs(e)) << c.why << " cell " << i << "," << j;
                EXPECT_NEAR(h.im, e.imag(), 1e-5 * largest + 1e-5 * std::abs(e)) << c.why << " cell " << i << "," << j;
            }
        }
    }
}

TEST(WaveFieldTest, NoEnergyAtKZeroNorAgainstTheWindWithTheCut)
{
    const float diagonal[2] = {6.0f, -8.0f};
    for (const float *wind : {kWind, diagonal}) {
        auto cut = Field(0.0f, 1, wind), open = Field(0.0f, 0, wind);
        const fcomplex zero = cut->h0[16 * 32 + 16];
        EXPECT_EQ(zero.re, 0.0f);
        EXPECT_EQ(zero.im, 0.0f);
        uint32_t against = 0, energetic = 0;
        for (uint32_t i = 0; i < 32; i++) {
            for (uint32_t j = 0; j < 32; j++) {
                // Only the sign of the dot product matters here, so the cell offsets stand in for
                // the wave vector without the 2 pi / 100 scale.
                const float kx = float(int(j) - 16), ky = float(int(i) - 16);
                if (kx * wind[0] + ky * wind[1] >= 0.0f) {
                    continue;
                }
                against++;
                const fcomplex h = cut->h0[i * 32 + j], o = open->h0[i * 32 + j];
                EXPECT_EQ(h.re, 0.0f) << i << "," << j;
                EXPECT_EQ(h.im, 0.0f) << i << "," << j;
                // Counts the same cells in the uncut field, to show that the zeros come from the
                // cut and not from a spectrum that was empty there anyway.
                energetic += o.re != 0.0f || o.im != 0.0f;
            }
        }
        EXPECT_GT(against, 400u);
        EXPECT_GT(energetic, against / 2) << "without the cut those waves carry energy";
    }
}

TEST(WaveFieldTest, HeightsAreTheCentredInverseTransformOfTheEvolvedSpectrum)
{
    // An 8 x 8 field summed directly in double: h(x) = sum over k of h(k, t) e^(i k.x).
    auto f = Field(1.0f);
    ASSERT_TRUE(f->SetGridPowers(3, 3));
    const float t = 2.5f;
    f->Update(t);
    const uint32_t n = 8;
    std::vector<std::complex<double>> spectrum(n * n), xs(n * n);
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t j = 0; j < n; j++) {
            const double kx = (double(j) - 4) * 2.0 * M_PI / 100.0, ky = (double(i) - 4) * 2.0 * M_PI / 100.0;
            // Deep-water dispersion: the angular frequency is sqrt(g k), here already multiplied
            // by the time to give a phase.
            const double k = std::hypot(kx, ky), w = std::sqrt(9.81 * k) * t;
            // The partner cell is taken modulo n - 1, not n. For n = 8, index 3 pairs with 5 and 4
            // with itself, while 0 pairs with 1 and 1 with 0.
            const fcomplex a = f->h0[i * n + j], m = f->h0[((n - i) % (n - 1)) * n + (n - j) % (n - 1)];
            const std::complex<double> h = std::complex<double>(a.re, a.im) * std::polar(1.0, w) +
                                           std::conj(std::complex<double>(m.re, m.im)) * std::polar(1.0, -w);
            spectrum[i * n + j] = h;
            // The sideways displacement is the height spectrum turned by i kx / k; at k = 0 that
            // direction is undefined, so the term is set to zero.
            xs[i * n + j] = k == 0.0 ? 0.0 : std::complex<double>(0.0, kx / k) * h;
        }
    }
    double largest = 0.0;
    std::vector<double> heights(n * n), dx(n * n);
    for (uint32_t r = 0; r < n; r++) {
        for (uint32_t c = 0; c < n; c++) {
            std::complex<double> h = 0.0, d = 0.0;
            for (uint32_t i = 0; i < n; i++) {
                for (uint32_t j = 0; j < n; j++) {
                    // The patch size cancels out: x = c * 100 / n times kx = (j - 4) * 2 pi / 100
                    // leaves 2 pi (j - 4) c / n.
                    const double phase = 2.0 * M_PI * ((double(j) - 4) * c + (double(i) - 4) * r) / n;
                    h += spectrum[i * n + j] * std::polar(1.0, phase);
                    d += xs[i * n + j] * std::polar(1.0, phase);
                }
            }
            heights[r * n + c] = h.real();
            dx[r * n + c] = d.real();
            largest = std::max(largest, std::fabs(h.real()));
        }
    }
    ASSERT_GT(largest, 0.0);
    // Row 0 and column 0 are skipped because the field holds copies of its last row and column
    // there, not the sum's own values at those points.
    for (uint32_t r = 1; r < n; r++) {
        for (uint32_t c = 1; c < n; c++) {
            EXPECT_NEAR(f->Height(r, c), heights[r * n + c], 1e-4 * largest) << r << "," << c;
            EXPECT_NEAR(f->dx[r * n + c].re, dx[r * n + c], 1e-4 * largest) << r << "," << c;
        }
    }
}

TEST(WaveFieldTest, TheFirstRowAndColumnEqualTheLast)
{
    for (const float chop : {0.0f, 2.0f}) {
        auto f = Field(chop);
        f->Update(11.0f);
        const uint32_t n = 32;
        for (const fcomplex *a : {f->heights, f->dx, f->dy}) {
            // One index walks both edges: a[k] is row 0 and a[k * n] is column 0. Together they
            // also tie the four corners to one value.
            for (uint32_t k = 0; k < n; k++) {
                EXPECT_EQ(a[k].re, a[(n - 1) * n + k].re) << "row cell " << k;
                EXPECT_EQ(a[k * n].re, a[k * n + n - 1].re) << "column cell " << k;
            }
        }
    }
}

TEST(WaveFieldTest, ChoppinessZeroGivesNoDisplacement)
{
    auto flat = Field(0.0f), choppy = Field(1.0f);
    flat->Update(5.0f);
    choppy->Update(5.0f);
    float moved = 0.0f;
    for (uint32_t c = 0; c < flat->Cells(); c++) {
        EXPECT_EQ(flat->dx[c].re, 0.0f);
        EXPECT_EQ(flat->dy[c].re, 0.0f);
        moved = std::max(moved, std::fabs(choppy->dx[c].re));
    }
    EXPECT_GT(moved, 0.0f) << "with choppiness the surface moves sideways";
    EXPECT_TRUE(SameBits(flat->heights, choppy->heights, flat->Cells())) << "the heights do not depend on it";
}

TEST(WaveFieldTest, AStillFieldKeepsItsSpectrumAndTheConstantNoise)
{
    auto f = Field(1.0f);
    // Storing the flag rebuilds nothing by itself, so a seed call follows it even though 4660 is
    // already the seed.
    f->animated = 0;
    f->SetSeed(4660);
    f->Update(9.0f);
    for (uint32_t c = 0; c < f->Cells(); c++) {
        EXPECT_EQ(f->noise[c].re, 10.0f);
        // The heights are h0 itself, neither evolved to t = 9 nor transformed, and the
        // displacement stays zero despite a choppiness of 1.
        EXPECT_EQ(f->heights[c].re, f->h0[c].re);
        EXPECT_EQ(f->dx[c].re, 0.0f);
    }
}

TEST(WaveFieldTest, BadSizesAndPatchesAreKeptOut)
{
    auto f = Field();
    // Powers out of range are clamped and the call still succeeds: 0 gives a size of 2, since a
    // size of 1 would make the mirror's modulus n - 1 zero, and 40 is cut to WAVE_MAX_POWER.
    EXPECT_TRUE(f->SetGridPowers(0, 40));
    EXPECT_EQ(f->size[0], 2u) << "a power of 0 becomes 1: the mirror never divides by zero";
    EXPECT_EQ(f->size[1], 1u << WAVE_MAX_POWER);
    ASSERT_TRUE(f->SetGridPowers(4, 4));
    const float dk = f->dk[0];
    f->SetPatchSize(0.0f, 50.0f);
    // NaN needs its own case: a test such as size <= 0 is false for it and would let it through.
    f->SetPatchSize(NAN, 50.0f);
    EXPECT_EQ(f->dk[0], dk) << "the last good patch kept";
    const float calm[2] = {0.0f, 0.0f};
    // With no wind the spectrum formula would divide zero by zero. NaN compares unequal to 0, so
    // the check below would catch it as well as any stray wave.
    auto still = Field(0.0f, 0, calm);
    still->Update(1.0f);
    for (uint32_t c = 0; c < still->Cells(); c++) {
        EXPECT_EQ(still->heights[c].re, 0.0f) << "no wind, no waves, no NaN";
    }
}

}  // namespace
