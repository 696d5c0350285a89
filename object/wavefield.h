// The wave field: ocean-wave heights from a statistical spectrum (a directional power
// spectrum over the wave vectors of a periodic patch, deep-water dispersion), evolved in
// time and brought to heights by an inverse 2D FFT. Water surfaces draw with one; the
// physics keeps its own copy, stepped by simulation time, for the heights that bodies
// float on. The noise comes from the field's own generator record, so drawing it touches
// neither the simulation's stream nor the presentation's.
//
// The scene module (vision/water.h) reaches a field through the base's virtual operations
// only, and makes one through the hook this module installs: it never links the physics.
// Sections: the field.
#pragma once
#include <cstdint>
#include "geodex/fft.h"
#include "geodex/numbers.h"

// ---- the field --------------------------------------------------------------------------

constexpr uint32_t WAVE_DEFAULT_SEED = 4660;
constexpr uint32_t WAVE_MAX_POWER = 10;      // 1024 cells a side

// What a water surface reads of a wave field and the operations it calls. The base has
// no code of its own (no key function), so the scene module, which never links the
// physics, carries its type information, which the sanitizers' checks read. Cells are
// stored row by row: ny rows of nx cells; cell (row i, column j) stands for the wave
// vector ((j - nx/2) dkx, (i - ny/2) dky).
class cWaveSurface {
public:
    fcomplex *noise = nullptr;       // one Gaussian pair per cell
    fcomplex *h0 = nullptr;          // the initial spectrum
    fcomplex *heights = nullptr;     // spectrum at t, then heights (m) in the real parts
    fcomplex *dx = nullptr;          // x displacement spectrum, then field (m) in the real parts
    fcomplex *dy = nullptr;          // y displacement spectrum, then field (m) in the real parts
    float amplitude = 0.0f;          // A of the spectrum
    float scale = 100.0f;            // not read here
    float word = 0.0f;               // not read here
    float choppiness = 0.0f;         // factor on the horizontal displacement fields
    float timescale = 1.0f;          // factor on the time given to Update
    float exponent = 0.0f;           // directional exponent p
    float wind[2] = {0.0f, 0.0f};    // m/s along x and y
    float dk[2] = {0.0f, 0.0f};      // rad/m: 2 pi / patch length in x and y
    uint32_t power[2] = {0, 0};      // grid powers px, py
    uint32_t size[2] = {0, 0};       // nx = 2^px, ny = 2^py
    uint32_t seed = WAVE_DEFAULT_SEED;
    T_FFT2D plan{};                  // in place, nx x ny, direction +1
    uint32_t againstwind = 0;        // 1: waves against the wind get no energy
    uint32_t animated = 1;           // 0: a constant noise (10, 0) and no evolution
    T_RANDOM_STREAM random{};        // the field's own generator

    virtual ~cWaveSurface() = default;
    virtual cWaveSurface *Clone() const = 0;
    // Sizes 2^px x 2^py (each power kept to 1..WAVE_MAX_POWER, logged), cleared arrays,
    // the plan, then SetSeed with the current seed. False, logged, when memory is short:
    // the field is then empty (no arrays) and Update does nothing.
    virtual bool SetGridPowers(uint32_t px, uint32_t py) = 0;
    virtual void SetSeed(uint32_t value) = 0;                    // the noise, then CalcSpectrum
    virtual void SetPatchSize(float lengthx, float lengthy) = 0; // m; a length <= 0 is refused, logged
    virtual void CalcSpectrum() = 0;                             // h0 from the noise and parameters
    virtual void Update(float t) = 0;                            // the spectrum at t, then CalcHeights
    virtual void CalcHeights() = 0;                              // transforms, signs, wrapped edges
    uint32_t Cells() const { return size[0] * size[1]; }
    bool Empty() const { return heights == nullptr; }
    float Height(uint32_t row, uint32_t column) const { return heights[row * size[0] + column].re; }

protected:
    cWaveSurface() = default;
    cWaveSurface(const cWaveSurface &) = delete;
    cWaveSurface &operator=(const cWaveSurface &) = delete;
};

// A field of the physics, which the scene module makes through the hook and reaches
// through its base.
class cWaveField final : public cWaveSurface {
public:
    // A 32 x 32 field of the given parameters (lengths in m), seeded with 4660.
    cWaveField(float chop, float a, const float windvector[2], float lengthx, float lengthy, float p, uint32_t cut);
    // The same parameters, sizes and seed: the same spectrum, from its own arrays and plan.
    cWaveField(const cWaveField &other);
    cWaveField &operator=(const cWaveField &) = delete;
    ~cWaveField() override;
    cWaveField *Clone() const override;
    bool SetGridPowers(uint32_t px, uint32_t py) override;
    void SetSeed(uint32_t value) override;
    void SetPatchSize(float lengthx, float lengthy) override;
    void CalcSpectrum() override;
    void Update(float t) override;
    void CalcHeights() override;

private:
    void FreeArrays();
};
