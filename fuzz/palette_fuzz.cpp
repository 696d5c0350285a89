// libFuzzer target over Palette's file reader: any bytes as a ".pal" file are read whole or
// refused, never past the file; a palette read is written again and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzzing.h"
#include "plugins/palette/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    const std::string host = fuzzing::WriteInput("input.pal", data, size);
    T_PALETTE *palette = ReadPaletteFile(exectest::Sys(host).c_str());
    if (palette == nullptr) {
        return 0;
    }
    if (palette->count != CountPaletteColours(palette) || std::strlen(palette->name) >= PALETTE_NAME_SIZE) {
        std::abort();
    }
    std::vector<uint8_t> again(data, data + RESOURCE_HEADER_SIZE);
    const std::vector<uint8_t> body = EncodePaletteBody(palette);
    again.insert(again.end(), body.begin(), body.end());
    T_PALETTE *back = DecodePaletteImage(again.data(), again.size(), "again.pal");
    if (back == nullptr || back->count != palette->count || EncodePaletteBody(back) != body) {
        std::abort();
    }
    FreePalette(back);
    FreePalette(palette);
    return 0;
}
