// libFuzzer target over the three image readers. The first byte picks the reader (and,
// for JPEG, whether a fixed autosize asks for reduced decoding); the rest is the file.
#include <cstddef>
#include <cstdint>

#include "exec/resources.h"
#include "exec/rfile.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 24)) {
        return 0;
    }
    T_RFILE f{};
    f.buffer = const_cast<uint8_t *>(data + 1);
    f.cursor = reinterpret_cast<uintptr_t>(f.buffer);
    f.size = uint32_t(size - 1);
    f.flags = RFF_READ;
    f.name = "fuzz";
    f.type = RT_BITMAP;
    T_BITMAP *b = nullptr;
    switch (data[0] % 4) {
        case 0: b = ReadTgaStream(&f); break;
        case 1: b = ReadBmp(&f); break;
        case 2:
            _ResourceBase.openargument = 0;
            b = ReadJpegStream(&f);
            break;
        default:
            _ResourceBase.openargument = BMO_AUTOFIXED;
            _BitmapBase.autosizewidth = 64;
            b = ReadJpegStream(&f);
            break;
    }
    FreeBitmapRecord(b);
    return 0;
}
