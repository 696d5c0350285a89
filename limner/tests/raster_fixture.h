// Small helpers shared by the raster tests: a self-freeing raster, and reference images
// read through ImageMagick when it is installed.
#pragma once
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "limner/raster.h"

namespace rastertest {

struct Raster {
    Raster() { InitRaster(&r); }
    Raster(uint16_t mode, uint16_t w, uint16_t h) : Raster() { AllocRaster(&r, mode, w, h); }
    ~Raster() { FreeRaster(&r); }
    Raster(const Raster &) = delete;
    Raster &operator=(const Raster &) = delete;
    uint32_t Pixel(uint32_t i) const { return ReadRasterPixel(r.mode, r.data + i * GetBytesPerPixel(r.mode)); }
    uint32_t At(uint32_t x, uint32_t y) const { return Pixel(y * r.width + x); }
    void SetPixel(uint32_t i, uint32_t c) { WriteRasterPixel(r.mode, r.data + i * GetBytesPerPixel(r.mode), c); }
    T_RASTER r;
};

inline const char *kConvert = "/usr/bin/convert";

inline bool HaveImageMagick()
{
    std::ifstream f(kConvert);
    return f.good();
}

// A folder of this test's own under the test temp dir.
inline std::string TestDir()
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = testing::TempDir() + "zvx_raster_" + info->test_suite_name() + "_" + info->name();
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir;
}

inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs ImageMagick with `arguments`; false when it is missing or fails.
inline bool RunConvert(const std::string &arguments)
{
    return HaveImageMagick() && std::system((std::string(kConvert) + " " + arguments + " 2>/dev/null").c_str()) == 0;
}

// Runs ImageMagick on `source` with `options` and loads the result as ARGB_8888
// (BGRA bytes); false when the tool is missing or fails.
inline bool LoadWithImageMagick(const std::string &source, const std::string &options, uint16_t w,
                                uint16_t h, T_RASTER *out)
{
    if (!HaveImageMagick()) {
        return false;
    }
    const std::string file = TestDir() + "/image.bgra";
    const std::string cmd = std::string(kConvert) + " " + source + " " + options + " -depth 8 bgra:'" + file +
                            "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        return false;
    }
    const std::vector<uint8_t> bytes = ReadFile(file);
    if (bytes.size() != size_t(w) * h * 4) {
        return false;
    }
    AllocRaster(out, RM_ARGB_8888, w, h);
    std::copy(bytes.begin(), bytes.end(), out->data);
    return true;
}

// Root mean square difference of the colour channels of two ARGB_8888 rasters.
inline double RmsDifference(const T_RASTER &a, const T_RASTER &b)
{
    double sum = 0;
    const uint32_t n = uint32_t(a.width) * a.height;
    for (uint32_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = double(a.data[i * 4 + c]) - double(b.data[i * 4 + c]);
            sum += d * d;
        }
    }
    return std::sqrt(sum / (n * 3.0));
}

}  // namespace rastertest
