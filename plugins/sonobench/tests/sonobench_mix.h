// What the Sonobench tests read of the unit's output: blocks pumped by hand, their level and
// their strongest frequency.
#pragma once
#include <cmath>
#include <complex>
#include <vector>

#include "spu/spu.h"

namespace sonotest {

// The left (0) or right (1) channel of n blocks mixed now.
inline std::vector<float> Pump(uint32_t blocks, uint32_t channel = 0)
{
    std::vector<float> out;
    for (uint32_t b = 0; b < blocks; ++b) {
        SpuPumpBlocks(1);
        for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
            out.push_back(float(_SpuBase.buffer[2 * i + channel]) / 32768.0f);
        }
    }
    return out;
}

inline double Rms(const std::vector<float> &x)
{
    double sum = 0.0;
    for (float v : x) {
        sum += double(v) * v;
    }
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

// The strongest bin of a plain DFT over the samples, in Hz at the unit's rate.
inline double PeakFrequency(const std::vector<float> &x)
{
    const size_t n = x.size();
    double best = 0.0;
    size_t bin = 0;
    for (size_t k = 1; k < n / 2; ++k) {
        std::complex<double> acc = 0.0;
        for (size_t i = 0; i < n; ++i) {
            acc += double(x[i]) * std::polar(1.0, -2.0 * M_PI * double(k * i) / double(n));
        }
        if (std::abs(acc) > best) {
            best = std::abs(acc), bin = k;
        }
    }
    return double(bin) * SPU_RATE / double(n);
}

}  // namespace sonotest
