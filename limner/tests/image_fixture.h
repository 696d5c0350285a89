// Shared by the image file and bitmap tests: a resource system with the bitmap handler
// and the image formats in a temporary folder of the test's own, file helpers, and
// pixels read back as ARGB words.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/chunks.h"
#include "files_fixture.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"
#include "limner/raster.h"

namespace imagetest {

namespace fs = std::filesystem;
using filetest::Bytes;
using filetest::logged;
using filetest::ReadAll;
using filetest::WriteAll;

// ZVX_TEST_DATA when the test's environment has it, else the data folder beside this file.
inline std::string DataPath(const std::string &name)
{
    const char *dir = std::getenv("ZVX_TEST_DATA");
    const std::string fallback = (fs::path(__FILE__).parent_path() / "data").string();
    return (dir && *dir ? std::string(dir) : fallback) + "/" + name;
}

inline bool HaveTool(const char *path)
{
    std::ifstream f(path);
    return f.good();
}

// The raster's pixels as ARGB words, through a converted copy where needed.
inline std::vector<uint32_t> Argb(const T_RASTER &r)
{
    T_RASTER copy;
    InitRaster(&copy);
    const T_RASTER *src = &r;
    if (r.mode != RM_ARGB_8888) {
        copy.mode = RM_ARGB_8888;
        ConvertRaster(const_cast<T_RASTER *>(&r), &copy, RM_ARGB_8888);
        src = &copy;
    }
    std::vector<uint32_t> out(size_t(src->width) * src->height);
    for (size_t i = 0; src->data != nullptr && i < out.size(); i++) {
        out[i] = ReadRasterPixel(RM_ARGB_8888, src->data + 4 * i);
    }
    FreeRaster(&copy);
    return out;
}

class ImageTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = filetest::MakeTestFolder("images");
        InitResourceSystem(folder.c_str());
        ASSERT_TRUE(InitBitmapSystem());
        InitImageFormats();
        keptlevel = filetest::StartLog(1);
        _ResourceBase.openargument = 0;
    }
    void TearDown() override
    {
        filetest::StopLog(keptlevel);
        RemoveBitmapSystem();
        CloseResourceSystem();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string Path(const std::string &name) const { return folder + "/" + name; }
    static bool Logged(const std::string &part) { return filetest::Logged(part); }
    // Reads a file through the format registry, as a bitmap open does.
    static T_BITMAP *Load(const std::string &path)
    {
        return reinterpret_cast<T_BITMAP *>(LoadResourceFormat(path.c_str(), RT_BITMAP));
    }
    // Decodes bytes held in memory by the reader of an extension ("tga", "bmp", "jpg").
    static T_BITMAP *Decode(const std::string &extension, const Bytes &bytes)
    {
        static const uint8_t none = 0;
        T_RFILE f{};
        f.buffer = const_cast<uint8_t *>(bytes.empty() ? &none : bytes.data());
        f.cursor = reinterpret_cast<uintptr_t>(f.buffer);
        f.size = uint32_t(bytes.size());
        f.flags = RFF_READ;
        f.name = "memory";
        f.type = RT_BITMAP;
        if (extension == "tga") {
            return ReadTgaStream(&f);
        }
        if (extension == "bmp") {
            return ReadBmp(&f);
        }
        return ReadJpegStream(&f);
    }
    // A loose bitmap around a raster, to be written to path.
    struct Loose {
        T_BITMAP b{};
        std::string name;
        Loose(uint16_t mode, uint16_t w, uint16_t h, const std::string &path) : name(path)
        {
            InitRaster(&b.raster);
            AllocRaster(&b.raster, mode, w, h);
            b.resource.node.name = name.data();
            b.resource.node.type = RT_BITMAP;
        }
        ~Loose() { FreeRaster(&b.raster); }
        void Set(uint32_t i, uint32_t argb)
        {
            WriteRasterPixel(b.raster.mode, b.raster.data + i * GetBytesPerPixel(b.raster.mode), argb);
        }
    };

    std::string folder;
    int32_t keptlevel = 0;
};

}  // namespace imagetest
