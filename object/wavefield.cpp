/*
 * Turns random noise into a moving water surface in stages: noise is shaped by wind and patch size
 * into h0, h0 is turned to a given time in heights, dx and dy, and these are transformed in place.
 * Each setter reruns the stages that depend on it: SetGridPowers ends in SetSeed, which ends in
 * CalcSpectrum. Heights change only with the next Update, which finishes through CalcHeights.
 * After a failed allocation the field has no arrays, and the stages return at once.
 */
#include "object/wavefield.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include "exec/log.h"

namespace {

constexpr float kGravity = 9.81f;            // m/s²
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfRoot = 0.70710677f;     // 1 / sqrt(2)

// Returns zeroed cells, or null instead of throwing, so that SetGridPowers can report the failure
// and leave an empty field.
fcomplex *NewCells(uint32_t n)
{
    return new (std::nothrow) fcomplex[n]();
}

// Brings a power into range: 0 becomes 1 and 12 becomes 10. The lower limit matters to Update,
// which takes remainders by nx - 1 and would divide by zero on a side of one cell.
uint32_t KeptPower(uint32_t p, const char *axis)
{
    if (p >= 1 && p <= WAVE_MAX_POWER) {
        return p;
    }
    const uint32_t kept = p < 1 ? 1 : WAVE_MAX_POWER;
    myprintf(1, "cWaveField::SetGridPowers: %s power %u kept to %u", axis, p, kept);
    return kept;
}

// Odd row + column: the sign the centred spectrum leaves on the transform.
float CellSign(uint32_t row, uint32_t column)
{
    return ((row + column) & 1) != 0 ? -1.0f : 1.0f;
}

// The last column into the first of each row, then the last row into the first.
void WrapEdges(fcomplex *cells, uint32_t nx, uint32_t ny)
{
    // Columns go first, so the last row is already wrapped when it is copied. Cell (0, 0) thus
    // ends up with the value of (ny - 1, nx - 1), and all four corners agree.
    for (uint32_t i = 0; i < ny; i++) {
        cells[i * nx] = cells[i * nx + nx - 1];
    }
    std::memcpy(cells, cells + size_t(ny - 1) * nx, sizeof(fcomplex) * nx);
}

fcomplex Mul(fcomplex a, fcomplex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

}  // namespace

cWaveField::cWaveField(float chop, float a, const float windvector[2], float lengthx, float lengthy, float p,
                       uint32_t cut)
{
    amplitude = a;
    choppiness = chop;
    exponent = p;
    againstwind = cut;
    wind[0] = windvector[0];
    wind[1] = windvector[1];
    // A length that is not positive gives a step of 0. With both steps 0 every wave number is 0,
    // and CalcSpectrum gives the cells no energy.
    dk[0] = lengthx > 0.0f ? kTwoPi / lengthx : 0.0f;
    dk[1] = lengthy > 0.0f ? kTwoPi / lengthy : 0.0f;
    InitFFT2D(&plan);
    SetGridPowers(5, 5);
}

// Noise and spectrum are not copied but drawn again from the same seed. SetGridPowers must
// therefore come last: it runs SetSeed and CalcSpectrum, which read the members set above it.
// Heights stay zero until the copy gets its own Update.
cWaveField::cWaveField(const cWaveField &other) : cWaveSurface()
{
    amplitude = other.amplitude;
    scale = other.scale;
    word = other.word;
    choppiness = other.choppiness;
    timescale = other.timescale;
    exponent = other.exponent;
    seed = other.seed;
    againstwind = other.againstwind;
    animated = other.animated;
    std::memcpy(wind, other.wind, sizeof(wind));
    std::memcpy(dk, other.dk, sizeof(dk));
    InitFFT2D(&plan);
    SetGridPowers(other.power[0], other.power[1]);
}

cWaveField::~cWaveField()
{
    FreeArrays();
    FreeFFT2D(&plan);
}

cWaveField *cWaveField::Clone() const
{
    return new cWaveField(*this);
}

// Setting the pointers to null makes Empty() true and lets a second call pass without effect.
void cWaveField::FreeArrays()
{
    for (fcomplex **a : {&noise, &h0, &heights, &dx, &dy}) {
        delete[] *a;
        *a = nullptr;
    }
}

bool cWaveField::SetGridPowers(uint32_t px, uint32_t py)
{
    power[0] = KeptPower(px, "X");
    power[1] = KeptPower(py, "Y");
    size[0] = 1u << power[0];
    size[1] = 1u << power[1];
    FreeArrays();
    FreeFFT2D(&plan);
    const uint32_t n = Cells();
    noise = NewCells(n);
    h0 = NewCells(n);
    heights = NewCells(n);
    dx = NewCells(n);
    dy = NewCells(n);
    // Checked once for all five arrays and the plan; the failure path releases whichever of them
    // succeeded. The sizes keep the requested values, so Empty(), not Cells(), tells whether there
    // is a field.
    if (noise == nullptr || h0 == nullptr || heights == nullptr || dx == nullptr || dy == nullptr ||
        !NewFFT2DPlan(&plan, power[0], power[1], 1)) {
        myprintf(0, "cWaveField::SetGridPowers: No field of %u x %u cells", size[0], size[1]);
        FreeArrays();
        FreeFFT2D(&plan);
        return false;
    }
    SetSeed(seed);
    return true;
}

void cWaveField::SetSeed(uint32_t value)
{
    seed = value;
    // Restarting the stream makes the noise depend on the seed and grid size alone, not on earlier
    // draws.
    SeedRandomStream(&random, value);
    if (Empty()) {
        return;
    }
    const uint32_t n = Cells();
    for (uint32_t c = 0; c < n; c++) {
        if (!animated) {
            noise[c] = {10.0f, 0.0f};
            continue;
        }
        const float r = RandomStreamRange(&random, 0.0f, 1.0f);
        const float theta = RandomStreamRange(&random, 0.0f, kTwoPi);
        // The guard keeps log(0) out. For r = 0.5 this is -2 ln 0.25 = 2.77, so g = 1.67; theta
        // then splits that length into the two parts.
        const float lr = r > 0.0f ? -2.0f * std::log(r * r) : 0.0f;
        const float g = lr > 0.0f ? std::sqrt(lr) : 0.0f;
        noise[c] = {g * std::cos(theta), g * std::sin(theta)};
    }
    CalcSpectrum();
}

void cWaveField::SetPatchSize(float lengthx, float lengthy)
{
    // Written as negations so that a NaN length is refused too.
    if (!(lengthx > 0.0f) || !(lengthy > 0.0f)) {
        myprintf(1, "cWaveField::SetPatchSize: Patch %f x %f refused", double(lengthx), double(lengthy));
        return;
    }
    dk[0] = kTwoPi / lengthx;
    dk[1] = kTwoPi / lengthy;
    CalcSpectrum();
}

void cWaveField::CalcSpectrum()
{
    if (Empty()) {
        return;
    }
    const uint32_t nx = size[0], ny = size[1];
    const float w2 = wind[0] * wind[0] + wind[1] * wind[1];
    const float wlen = std::sqrt(w2);
    const float l = w2 / kGravity;
    const float wp = std::pow(wlen, exponent);
    for (uint32_t i = 0; i < ny; i++) {
        for (uint32_t j = 0; j < nx; j++) {
            // The casts matter: unsigned j - nx/2 would wrap below the middle. With nx = 32 the
            // factor runs from -16 to 15.
            const float kx = float(int32_t(j) - int32_t(nx / 2)) * dk[0];
            const float ky = float(int32_t(i) - int32_t(ny / 2)) * dk[1];
            const float k2 = kx * kx + ky * ky;
            float p = 0.0f;
            float d = kx * wind[0] + ky * wind[1];
            // Decided before the sign is dropped below. The positive d is needed because pow of a
            // negative base with a fractional exponent is NaN.
            const bool cut = d < 0.0f && againstwind != 0;
            if (d < 0.0f) {
                d = -d;
            }
            // without wind the spectrum is 0/0: no energy, as with no wave number
            if (k2 != 0.0f && w2 != 0.0f && !cut) {
                const float k = std::sqrt(k2);
                // The quotient of powers is the cosine of the angle between wave and wind, raised
                // to the exponent. The exponential damps waves long against l, which is 10.2 m for
                // a wind of 10 m/s.
                p = amplitude * (std::pow(d, exponent) / (wp * std::pow(k, exponent))) * std::exp(-1.0f / (k2 * l * l)) /
                    (k2 * k2);
            }
            const float s = std::sqrt(p) * kHalfRoot;
            const fcomplex &g = noise[i * nx + j];
            h0[i * nx + j] = {s * g.re, s * g.im};
        }
    }
}

void cWaveField::Update(float t)
{
    if (Empty()) {
        return;
    }
    const uint32_t nx = size[0], ny = size[1];
    for (uint32_t i = 0; i < ny; i++) {
        for (uint32_t j = 0; j < nx; j++) {
            const uint32_t c = i * nx + j;
            const float kx = float(int32_t(j) - int32_t(nx / 2)) * dk[0];
            const float ky = float(int32_t(i) - int32_t(ny / 2)) * dk[1];
            const float k = std::sqrt(kx * kx + ky * ky);
            fcomplex h = h0[c];
            if (animated) {
                // Deep-water dispersion: a wave of 100 m has k = 0.0628, hence 0.785 rad/s and a
                // period of about 8 s.
                const float omega = std::sqrt(kGravity * k) * t * timescale;
                const float co = std::cos(omega), si = std::sin(omega);
                // The cell of the opposite wave vector: with nx = 32, column 20 (+4 dkx) finds
                // column 12 (-4 dkx). The remainder keeps column 0, whose mirror would be 32,
                // inside the array.
                const uint32_t mj = (nx - j) % (nx - 1), mi = (ny - i) % (ny - 1);
                const fcomplex m = h0[mi * nx + mj];
                const fcomplex a = Mul(h, {co, si});
                const fcomplex b = Mul({m.re, -m.im}, {co, -si});
                // Adding the conjugate of the opposite wave, turned the other way, makes paired
                // cells conjugate to each other, which is what gives real heights after the
                // transform.
                h = {a.re + b.re, a.im + b.im};
            }
            heights[c] = h;
            if (k == 0.0f) {
                dx[c] = dy[c] = {0.0f, 0.0f};
            } else {
                // Multiplies h by i and the unit wave vector: i(a + ib) = -b + ia, a quarter turn
                // that shifts points horizontally against the height wave.
                const float ux = kx / k, uy = ky / k;
                dx[c] = {-ux * h.im, ux * h.re};
                dy[c] = {-uy * h.im, uy * h.re};
            }
        }
    }
    // Without animation heights keeps h0 as it is, untransformed, and the surface gets no
    // horizontal displacement.
    if (!animated) {
        std::memset(dx, 0, sizeof(fcomplex) * Cells());
        std::memset(dy, 0, sizeof(fcomplex) * Cells());
        return;
    }
    CalcHeights();
}

void cWaveField::CalcHeights()
{
    if (Empty()) {
        return;
    }
    const uint32_t nx = size[0], ny = size[1];
    // The transform overwrites the spectrum, so CalcHeights needs a fresh one each time; a second
    // call in a row would transform the heights themselves.
    RunFFT2D(&plan, heights);
    for (uint32_t i = 0; i < ny; i++) {
        for (uint32_t j = 0; j < nx; j++) {
            if (CellSign(i, j) < 0.0f) {
                fcomplex &h = heights[i * nx + j];
                h = {-h.re, -h.im};
            }
        }
    }
    // Must follow the sign change: columns 0 and nx - 1 have opposite signs, so wrapping first
    // would leave the two edges negated.
    WrapEdges(heights, nx, ny);
    // With zero choppiness the loop below multiplies both fields by 0 anyway, so their transforms
    // can be skipped.
    if (choppiness != 0.0f) {
        RunFFT2D(&plan, dx);
        RunFFT2D(&plan, dy);
    }
    for (fcomplex *field : {dx, dy}) {
        for (uint32_t i = 0; i < ny; i++) {
            for (uint32_t j = 0; j < nx; j++) {
                const float f = choppiness * CellSign(i, j);
                fcomplex &v = field[i * nx + j];
                v = {v.re * f, v.im * f};
            }
        }
        WrapEdges(field, nx, ny);
    }
}
