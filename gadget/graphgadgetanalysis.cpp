// The graph gadget's analysis: the level of the first curve and, in a spectrum mode, its
// windowed spectrum through geodex's FFT holder.
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>
#include "exec/memory.h"
#include "gadget/graphgadgetinternal.h"
#include "geodex/geodex.h"

namespace {

constexpr int32_t kFullScale = 32767;

// The holder of the record made for size values; false when no plan can be made.
bool PlanFor(T_GRAPH_GADGET *r, uint32_t size)
{
    if (r->fft == nullptr) {
        r->fft = static_cast<T_FFT2D *>(AllocMemC(sizeof(T_FFT2D)));
        if (r->fft == nullptr) {
            return false;
        }
        InitFFT2D(r->fft);
    }
    if (r->fft->plan != nullptr && r->fft->columns == size && r->fft->rows == 1) {
        return true;
    }
    const auto bits = uint32_t(std::countr_zero(size));
    return NewFFT2DPlan(r->fft, bits, 0, -1);
}

void ClearAnalysis(T_GRAPH_GADGET *r)
{
    r->peak = 0;
    r->peakindex = 0;
    if (r->spectrum != nullptr) {
        std::fill(r->spectrum, r->spectrum + GRAPH_SPECTRUM_LENGTH, int16_t(0));
    }
}

}  // namespace

void AnalyseGraph(T_GRAPH_GADGET *r)
{
    const uint32_t size = r->analysissize;
    if (r->spectrum == nullptr && IsSpectrum(r)) {
        r->spectrum = static_cast<int16_t *>(AllocMemC(GRAPH_SPECTRUM_LENGTH * sizeof(int16_t)));
    }
    ClearAnalysis(r);
    const auto *data = static_cast<const uint8_t *>(r->data[0]);
    const uint32_t stride = GraphStride(r);
    const uint32_t count = GraphValueCount(r->size, stride, r->type);
    if (data == nullptr || count == 0 || r->type != GRAPH_ELEMENT_S16 || size < 2 || size > 32768 ||
        (size & (size - 1)) != 0) {
        return;
    }
    // The last size samples; fewer are padded with zeros, never read past the data.
    const uint32_t used = std::min(count, size);
    const uint32_t from = count - used;
    static thread_local std::vector<float> samples;
    samples.resize(used);
    int32_t level = 0;
    for (uint32_t i = 0; i < count; i++) {
        const int32_t s = ReadGraphSample(GRAPH_ELEMENT_S16, data + size_t(i) * stride);
        level = std::max(level, std::abs(s));
        if (i >= from) {
            samples[i - from] = float(s);
        }
    }
    r->peak = level;
    if (!IsSpectrum(r) || r->spectrum == nullptr || !PlanFor(r, size)) {
        return;
    }
    ApplyFFTWindow(samples.data(), used);
    double gain = 0.0;
    for (uint32_t i = 0; i < used; i++) {
        gain += FFTWindowWeight(i, used);
    }
    static thread_local std::vector<fcomplex> bins;
    bins.assign(size, fcomplex{0.0f, 0.0f});
    for (uint32_t i = 0; i < used; i++) {
        bins[i].re = samples[i];
    }
    RunFFT2D(r->fft, bins.data());
    // A sine's bin holds its amplitude times half the window's sum.
    const double scale = gain > 0.0 ? 2.0 / gain : 0.0;
    auto magnitude = [&](uint32_t k) {
        const double m = std::hypot(double(bins[k].re), double(bins[k].im)) * scale;
        return int16_t(std::min<double>(m, kFullScale));
    };
    int16_t best = -1;
    for (uint32_t k = 0; k <= size / 2; k++) {
        const int16_t m = magnitude(k);
        if (m > best) {
            best = m;
            r->peakindex = int32_t(k);
        }
    }
    // Each spectrum value is the largest of its share of the bins, over the whole period,
    // so that the shown first half runs from 0 to half the rate.
    for (uint32_t i = 0; i < GRAPH_SPECTRUM_LENGTH; i++) {
        const uint32_t k0 = uint32_t(uint64_t(i) * size / GRAPH_SPECTRUM_LENGTH);
        const uint32_t k1 = std::max(k0 + 1, uint32_t(uint64_t(i + 1) * size / GRAPH_SPECTRUM_LENGTH));
        int16_t m = 0;
        for (uint32_t k = k0; k < k1 && k < size; k++) {
            m = std::max(m, magnitude(k));
        }
        r->spectrum[i] = m;
    }
}

void FreeGraphAnalysis(T_GRAPH_GADGET *r)
{
    if (r->fft != nullptr) {
        FreeFFT2D(r->fft);
        FreeMem(r->fft, sizeof(T_FFT2D));
        r->fft = nullptr;
    }
    FreeMemSafe(r->spectrum);
    r->spectrum = nullptr;
}
