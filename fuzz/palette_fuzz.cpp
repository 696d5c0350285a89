// libFuzzer target over Palette's file reader: any bytes as a ".pal" file are read whole or
// refused, never past the file; a palette read is written again and reads back the same.
// The same bytes as a stored "AppPalette" block: read whole or refused, and a block read
// encodes back to itself but for its four run-time words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzing.h"
#include "plugins/palette/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    std::vector<std::string> names;
    if (ParsePaletteToolState(data, uint32_t(size), &names)) {
        const std::string block = EncodePaletteToolState(names);
        if (block.size() != size || std::memcmp(block.data() + 16, data + 16, size - 16) != 0) {
            std::abort();
        }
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
