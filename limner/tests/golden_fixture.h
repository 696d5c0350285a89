// Golden images of drawn frames: pixels read back from the device and compared with an
// image pinned beside the tests, read by the project's own TGA reader. ZVX_WRITE_GOLDEN=1
// writes the image instead and skips. A golden is stored with a top-left origin, rows top
// first, so every viewer shows it upright, also those that keep a bottom-left origin only
// as a tag; the reader takes either origin.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "limner/raster.h"
#include "platform/gpu/gpu.h"

namespace goldentest {

// ZVX_TEST_DATA when the test's environment has it, else the data folder beside the
// calling test's file.
inline std::string GoldenPath(const std::string &name, const char *here = __builtin_FILE())
{
    const char *dir = std::getenv("ZVX_TEST_DATA");
    const std::string fallback = (std::filesystem::path(here).parent_path() / "data").string();
    return (dir != nullptr && *dir != 0 ? std::string(dir) : fallback) + "/" + name;
}

// A rectangle of the back buffer as opaque ARGB words.
inline std::vector<uint32_t> ReadBack(gpu::Device *device, int16_t x, int16_t y, uint16_t w, uint16_t h)
{
    std::vector<uint32_t> px(size_t(w) * h);
    EXPECT_EQ(device->ReadBackBuffer(x, y, w, h, px.data(), uint32_t(w) * 4), gpu::OK);
    for (uint32_t &p : px) {
        p |= 0xFF000000u;
    }
    return px;
}

// Writes rows-top-first ARGB pixels as an uncompressed 32-bit TGA with a top-left origin,
// through a temporary file, so a failed write leaves the pinned image as it was.
inline bool WriteGolden(const std::string &path, const std::vector<uint32_t> &px, uint16_t w, uint16_t h)
{
    if (px.size() != size_t(w) * h) {
        return false;
    }
    uint8_t header[18] = {};
    header[2] = 2;   // uncompressed true colour
    header[12] = uint8_t(w);
    header[13] = uint8_t(w >> 8);
    header[14] = uint8_t(h);
    header[15] = uint8_t(h >> 8);
    header[16] = 32;
    header[17] = 0x20 | 8;   // top-left origin, 8 alpha bits
    std::vector<uint8_t> bytes(header, header + sizeof header);
    bytes.reserve(bytes.size() + px.size() * 4);
    for (uint32_t p : px) {   // B, G, R, A
        bytes.insert(bytes.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
    }
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

// Pixels of w x h averaged over squares of k x k (a last part row or column dropped), so
// that a larger capture fits a golden.
inline std::vector<uint32_t> Shrunk(const std::vector<uint32_t> &px, uint32_t w, uint32_t h, uint32_t k)
{
    std::vector<uint32_t> out(size_t(w / k) * (h / k));
    for (uint32_t y = 0; y < h / k; y++) {
        for (uint32_t x = 0; x < w / k; x++) {
            uint32_t sum[3] = {};
            for (uint32_t j = 0; j < k * k; j++) {
                const uint32_t p = px[size_t(k * y + j / k) * w + k * x + j % k];
                for (uint32_t c = 0; c < 3; c++) {
                    sum[c] += (p >> (8 * c)) & 0xFF;
                }
            }
            const uint32_t n = k * k;
            out[size_t(y) * (w / k) + x] = 0xFF000000u | ((sum[2] / n) << 16) | ((sum[1] / n) << 8) | (sum[0] / n);
        }
    }
    return out;
}

// Compares pixels (at most 320 x 240) with the pinned image of that name.
inline void ExpectGolden(const std::string &name, const std::vector<uint32_t> &px, uint16_t w, uint16_t h,
                         const char *here = __builtin_FILE())
{
    ASSERT_LE(w, 320);
    ASSERT_LE(h, 240);
    ASSERT_EQ(px.size(), size_t(w) * h);
    const std::string path = GoldenPath(name, here);
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        ASSERT_TRUE(WriteGolden(path, px, w, h)) << path;
        GTEST_SKIP() << "golden image written to " << path;
    }
    T_BITMAP *golden = ReadTga(path.c_str());
    ASSERT_NE(golden, nullptr) << "no golden image at " << path;
    const bool sized = golden->raster.width == w && golden->raster.height == h && golden->raster.mode == RM_ARGB_8888;
    int wrong = 0;
    for (size_t i = 0; sized && i < px.size(); i++) {
        const uint32_t want = ReadRasterPixel(RM_ARGB_8888, golden->raster.data + 4 * i) | 0xFF000000u;
        if (px[i] != want && wrong++ < 5) {
            ADD_FAILURE() << name << " pixel " << i % w << "," << i / w << ": " << std::hex << px[i] << " not " << want;
        }
    }
    FreeBitmapRecord(golden);
    EXPECT_TRUE(sized) << path << " is not " << w << " x " << h;
    EXPECT_EQ(wrong, 0) << name;
}

}  // namespace goldentest
