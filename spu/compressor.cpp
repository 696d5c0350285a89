// The compressor: a piecewise-linear curve of four points over the mix's level (0 to 99,
// 99 full scale), applied sample by sample to the magnitude; past the last point the
// curve runs on at unit slope. And the decibel scale of the volume sliders.
#include <algorithm>
#include <array>
#include <cmath>

#include "spu/mixing.h"

int32_t comp_in_v[SPU_COMP_POINTS] = {0, 33, 66, 99};
int32_t comp_out_v[SPU_COMP_POINTS] = {0, 33, 66, 99};

namespace spu {

bool CompressorIsFlat() {
    for (uint32_t i = 0; i < SPU_COMP_POINTS; ++i) {
        if (comp_in_v[i] != comp_out_v[i]) {
            return false;
        }
    }
    return true;
}

float Compress(float sample) {
    const float x = std::fabs(sample) * 99.0f;
    float px = 0.0f;
    float py = 0.0f;
    float y = -1.0f;
    for (uint32_t i = 0; i < SPU_COMP_POINTS && y < 0.0f; ++i) {
        const float cx = float(comp_in_v[i]);
        const float cy = float(comp_out_v[i]);
        if (x <= cx) {
            y = cx > px ? py + (cy - py) * (x - px) / (cx - px) : cy;
        }
        px = std::max(px, cx);
        py = cy;
    }
    if (y < 0.0f) {
        y = py + (x - px);
        if (px >= 99.0f) {
            y = py;   // a curve that ends at full scale caps there
        }
    }
    return std::copysign(y / 99.0f, sample);
}

}  // namespace spu

void SetCompressorParams(uint32_t index, int32_t value) {
    std::lock_guard guard(spu::TheUnit().lock);
    const int32_t v = std::clamp(value, 0, 99);
    if (index < SPU_COMP_POINTS) {
        comp_in_v[index] = v;
    } else if (index < 2 * SPU_COMP_POINTS) {
        comp_out_v[index - SPU_COMP_POINTS] = v;
    }
    spu::Publish();
}

void SetCompressorFlat() {
    std::lock_guard guard(spu::TheUnit().lock);
    constexpr int32_t flat[SPU_COMP_POINTS] = {0, 33, 66, 99};
    for (uint32_t i = 0; i < SPU_COMP_POINTS; ++i) {
        comp_in_v[i] = comp_out_v[i] = flat[i];
    }
    spu::Publish();
}

namespace {

constexpr int32_t kFloordB = -90;

// Volume of each whole decibel from 0 down to -90: the exact level while it stays apart
// from its neighbour, else one step above the next lower one, so the grid never repeats.
const std::array<int32_t, 91> &VolumeGrid() {
    static const std::array<int32_t, 91> grid = [] {
        std::array<int32_t, 91> g{};
        for (int32_t i = 0; i <= 90; ++i) {
            const int32_t db = kFloordB + i;
            g[size_t(i)] = i == 0 ? 0 : int32_t(std::lround(SPU_FULL_VOLUME * std::pow(10.0, db / 20.0)));
        }
        for (size_t i = 1; i < g.size(); ++i) {
            g[i] = std::max(g[i], g[i - 1] + 1);
        }
        return g;
    }();
    return grid;
}

}  // namespace

int32_t dBToId(int32_t db) {
    const int32_t d = std::clamp(db, kFloordB, 0);
    return VolumeGrid()[size_t(d - kFloordB)];
}

int32_t VolTodB(int32_t volume) {
    const std::array<int32_t, 91> &g = VolumeGrid();
    const int32_t v = std::clamp<int32_t>(volume, 0, SPU_FULL_VOLUME);
    size_t best = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        if (std::abs(g[i] - v) <= std::abs(g[best] - v)) {
            best = i;
        }
    }
    return kFloordB + int32_t(best);
}
