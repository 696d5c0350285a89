// What the sample sound tests share: the generated installation as the resource root
// (its "Resources\Samples" holds the shipped WAV files), the unit pumped by hand, the
// log caught, and helpers that read the mix.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/tests/testing.h"
#include "spusound/spusound.h"

namespace sampletest {

namespace fs = std::filesystem;

inline fs::path Installation() {
    const char *root = std::getenv("ZVX_TEST_ROOT");
    return root != nullptr ? fs::path(root) : fs::path();
}

inline fs::path SamplesFolder() { return Installation() / "System" / "Resources" / "Samples"; }

// The left (0) or right (1) channel of n blocks pumped now.
inline std::vector<float> Pump(uint32_t blocks, uint32_t channel = 0) {
    std::vector<float> out;
    out.reserve(blocks * SPU_BLOCK_FRAMES);
    for (uint32_t b = 0; b < blocks; ++b) {
        SpuPumpBlocks(1);
        for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
            out.push_back(float(_SpuBase.buffer[2 * i + channel]) / 32768.0f);
        }
    }
    return out;
}

inline double Rms(const std::vector<float> &x, size_t from = 0) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        sum += double(x[i]) * x[i];
    }
    return x.size() > from ? std::sqrt(sum / double(x.size() - from)) : 0.0;
}

inline float Peak(const std::vector<float> &x) {
    float p = 0.0f;
    for (float v : x) {
        p = std::max(p, std::fabs(v));
    }
    return p;
}

// The frequency of the strongest bin of a plain DFT over the first n samples.
inline double PeakFrequency(const std::vector<float> &x, size_t n, double rate) {
    double best = 0.0;
    size_t bin = 0;
    for (size_t k = 1; k < n / 2; ++k) {
        std::complex<double> acc = 0.0;
        for (size_t i = 0; i < n; ++i) {
            acc += double(x[i]) * std::polar(1.0, -2.0 * M_PI * double(k * i) / double(n));
        }
        if (std::abs(acc) > best) {
            best = std::abs(acc);
            bin = k;
        }
    }
    return double(bin) * rate / double(n);
}

inline bool Logged(const std::string &part) {
    for (const std::string &l : exectest::gLog) {
        if (l.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class SampleTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(SamplesFolder() / "Sine1k.wav")) << "the content samples are not generated";
        temp = exectest::UniqueTempFolder("spusound");
        InitResourceSystem((Installation().string() + "/").c_str());
        exectest::CatchLog();
        SpuPumpBlocks(0);   // by hand from here on: no thread
        SpuReset();
        ASSERT_TRUE(InitSpuSound());
    }
    void TearDown() override {
        CloseSpuSound();
        SpuReset();
        SetPrintfPipe(nullptr);
        CloseResourceSystem();
        exectest::RemoveTempFolder(temp);
    }
    t_Sample *Open(const char *name) {
        T_RESOURCE *r = OpenResource(&_SoundBase.samples.list, name, 0, 0);
        return reinterpret_cast<t_Sample *>(r);
    }
    T_STREAM *OpenStream(const char *name) {
        return reinterpret_cast<T_STREAM *>(OpenResource(&_SoundBase.streams.list, name, 0, 0));
    }
    fs::path temp;
};

}  // namespace sampletest
