// libFuzzer target over the three image readers: the input is an image file, given to the
// TGA, BMP and JPEG readers in turn (a file of one kind must be refused cleanly by the
// others); JPEG data is also decoded reduced, as a fixed autosize asks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzing.h"
#include "limner/bitmap.h"
#include "limner/imagefile.h"

namespace {

using Reader = T_BITMAP *(*)(T_RFILE *);

void Read(Reader reader, const uint8_t *data, size_t size)
{
    T_RFILE f = fuzzing::MemoryStream(data, size, RT_BITMAP);
    FreeBitmapRecord(reader(&f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    _ResourceBase.openargument = 0;
    Read(ReadTgaStream, data, size);
    Read(ReadBmp, data, size);
    Read(ReadJpegStream, data, size);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        _ResourceBase.openargument = BMO_AUTOFIXED;
        _BitmapBase.autosizewidth = 64;
        Read(ReadJpegStream, data, size);
    }
    return 0;
}
