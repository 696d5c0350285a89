// Decoding speed of 2048x2048 TGA (plain and run-length) and JPEG files, in megapixels
// per second. The files are made once with the project's own writers. The JPEG and the
// run-length TGA also run in turns with their peers (libjpeg-turbo decoding straight to
// BGRA; a packet-at-a-time decoder over the file read whole) and report ours / peer.
#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <chrono>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/chunks.h"
#include "exec/resources.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"

namespace {

// Measures how long image files take to load and decode, alone and against a peer decoder. The
// first use of Get starts the resource, bitmap and image format systems and writes three pictures
// of this side length to a temporary folder. Decode then loads one picture repeatedly for a pixel
// rate, while Against alternates the project's loader with a peer and reports the ratio. Both go
// through DecodeOnce, so opening and reading the file and freeing the bitmap are part of the time.
constexpr uint16_t SIDE = 2048;

struct Files {
    std::string folder, tga, rle, jpg;
    Files()
    {
        folder = (std::filesystem::temp_directory_path() / "zvx_bench_image").string();
        std::filesystem::create_directories(folder);
        // The three systems are started before the first raster is allocated or file written, as
        // the writers and DecodeOnce work through them.
        InitResourceSystem(folder.c_str());
        InitBitmapSystem();
        InitImageFormats();
        tga = folder + "/plain.tga";
        jpg = folder + "/photo.jpg";
        rle = folder + "/runs.tga";
        T_BITMAP b{};
        InitRaster(&b.raster);
        AllocRaster(&b.raster, RM_ARGB_8888, SIDE, SIDE);
        uint32_t *p = reinterpret_cast<uint32_t *>(b.raster.data);
        for (uint32_t y = 0; y < SIDE; y++) {
            for (uint32_t x = 0; x < SIDE; x++) {
                // Opaque pixels with red rising along x and green along y, each from 0 to 254 (x =
                // 1024 gives 127). The low byte, x ^ y, differs between neighbours in a row, so
                // the picture has no runs of equal pixels.
                p[y * SIDE + x] = 0xFF000000u | (x * 255 / SIDE) << 16 | (y * 255 / SIDE) << 8 | ((x ^ y) & 0xFF);
            }
        }
        // The writer is handed only the bitmap, so the node's name carries the path. It points
        // into the string's own storage, which must stay unchanged during the call.
        b.resource.node.name = tga.data();
        WriteTga(&b);
        b.resource.node.name = jpg.data();
        _BitmapBase.jpegquality = 90;
        WriteJpeg(&b);
        FreeRaster(&b.raster);
        WriteRuns();
    }
    // Runs of 16 pixels with a literal pixel between: a typical interface image.
    void WriteRuns()
    {
        std::FILE *f = std::fopen(rle.c_str(), "wb");
        // Width and height are stored low byte first. The low bytes are written as 0, which holds
        // only while SIDE is a multiple of 256: 2048 is 0x0800, giving 0 and 8.
        const uint8_t header[18] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SIDE >> 8, 0, SIDE >> 8, 32, 0x20};
        std::fwrite(header, 1, sizeof(header), f);
        // Each step writes two packets covering 17 pixels: 0x8F repeats one value 16 times and
        // 0x00 introduces a single literal. The run's colour follows i, so successive runs differ.
        // The last step starts with 13 pixels left, so its run reaches past the picture's end.
        for (uint32_t i = 0; i < uint32_t(SIDE) * SIDE; i += 17) {
            const uint8_t run[10] = {0x8F, uint8_t(i), uint8_t(i >> 8), 0x40, 0xFF, 0x00, 1, 2, 3, 0xFF};
            std::fwrite(run, 1, sizeof(run), f);
        }
        std::fclose(f);
    }
};

Files &Get()
{
    // Built on the first call. The benchmarks call Get while forming their arguments, so writing
    // the files falls outside the timed loops.
    static Files files;
    return files;
}

// One decode through the resource system, the bitmap freed again; false when refused.
bool DecodeOnce(const std::string &path)
{
    T_BITMAP *b = reinterpret_cast<T_BITMAP *>(LoadResourceFormat(path.c_str(), RT_BITMAP));
    if (b == nullptr) {
        return false;
    }
    benchmark::DoNotOptimize(b->raster.data);
    FreeBitmapRecord(b);
    return true;
}

void Decode(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        if (!DecodeOnce(path)) {
            state.SkipWithError("decode failed");
            return;
        }
    }
    // Each iteration counts 2048 * 2048 / 1e6, about 4.19 megapixels. The rate flag divides the
    // total by the elapsed time.
    state.counters["MPix/s"] = benchmark::Counter(double(SIDE) * SIDE * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_DecodeTga(benchmark::State &state) { Decode(state, Get().tga); }
void BM_DecodeTgaRunLength(benchmark::State &state) { Decode(state, Get().rle); }
void BM_DecodeJpeg(benchmark::State &state) { Decode(state, Get().jpg); }

// ---- peers ----------------------------------------------------------------------

// libjpeg-turbo's own decode of the file to BGRA rows in a fresh buffer.
uint8_t *PeerJpeg(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return nullptr;
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager is installed before the decompressor is created, because creation already
    // reports its errors through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header sets a default output format, so this choice must come after it, and
    // before the start call that fixes the output. The BGRA format takes 4 bytes a pixel, which
    // rowbytes relies on.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const size_t rowbytes = size_t(cinfo.output_width) * 4;
    auto *out = static_cast<uint8_t *>(std::malloc(rowbytes * cinfo.output_height));
    // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out afresh for
    // each call. All rows must be read before jpeg_finish_decompress.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + cinfo.output_scanline * rowbytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    // The caller owns the buffer and releases it with std::free, so it has to come from malloc.
    return out;
}

// The file read whole, then 32-bit top-down packets decoded one at a time.
uint8_t *PeerTga(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return nullptr;
    }
    std::fseek(f, 0, SEEK_END);
    std::vector<uint8_t> file(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const size_t got = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    const size_t pixels = size_t(SIDE) * SIDE;
    auto *out = static_cast<uint32_t *>(std::malloc(pixels * 4));
    // The header is skipped unread and the size taken from SIDE, so this decoder suits only files
    // laid out like the one from WriteRuns. The end follows the bytes actually read, not the size
    // asked for.
    const uint8_t *p = file.data() + 18, *end = file.data() + got;
    size_t done = 0;
    while (done < pixels && p < end) {
        // The low seven bits hold the length less one, so 0x8F means 16 pixels. The cut to the
        // pixels left matters for the last run of the file, where 16 becomes 13 and the output
        // buffer is not overrun.
        const size_t count = std::min<size_t>((*p & 0x7F) + 1, pixels - done);
        if (*p++ & 0x80) {
            uint32_t value;
            // Packets start at any byte offset, so the pixel is copied out rather than read
            // through a 32-bit pointer.
            std::memcpy(&value, p, 4);
            p += 4;
            std::fill(out + done, out + done + count, value);
        } else {
            std::memcpy(out + done, p, count * 4);
            p += count * 4;
        }
        done += count;
    }
    return reinterpret_cast<uint8_t *>(out);
}

void Against(benchmark::State &state, const std::string &path, uint8_t *(*peer)(const std::string &))
{
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!DecodeOnce(path)) {
            state.SkipWithError("decode failed");
            return;
        }
        const auto t1 = Clock::now();
        uint8_t *pixels = peer(path);
        benchmark::DoNotOptimize(pixels);
        // Freed inside the timed span, because DecodeOnce also frees its bitmap within its own.
        std::free(pixels);
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["ours_ms"] = ours / double(state.iterations());
    state.counters["peer_ms"] = theirs / double(state.iterations());
    // Below 1 the project's decoder is the faster: 8 ms against 10 ms gives 0.8.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_JpegAgainstLibjpeg(benchmark::State &state) { Against(state, Get().jpg, PeerJpeg); }
void BM_TgaRunLengthAgainstPackets(benchmark::State &state) { Against(state, Get().rle, PeerTga); }

}  // namespace

// Real time makes the benchmark measure the wall clock, so waits for the file system count as well
// as processor time.
BENCHMARK(BM_JpegAgainstLibjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaRunLengthAgainstPackets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeTga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeTgaRunLength)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
