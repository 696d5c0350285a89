// libFuzzer target over Texelworks' outside data: any bytes as its stored set-up block are
// read whole or refused, and a block read encodes to one that reads back the same; the same
// bytes as a raw file searched with every byte width and swizzle, offsets, modulo and palette
// offsets taken from the bytes themselves, never reading outside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzing.h"
#include "plugins/texelworks/texelworks.h"

namespace {

bool Same(const T_TEXTURE_TOOL_CONFIG &a, const T_TEXTURE_TOOL_CONFIG &b)
{
    return a.mipcount == b.mipcount && a.format == b.format && a.filetype == b.filetype &&
           std::string(a.textures.text) == b.textures.text && std::string(a.banks.text) == b.banks.text &&
           std::string(a.apppath.text) == b.apppath.text;
}

uint32_t Word(const uint8_t *data, size_t size, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < size; i++) {
        v |= uint32_t(data[at + i]) << (8 * i);
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    T_TEXTURE_TOOL_CONFIG config{};
    std::vector<T_TEXTURE_DOC_RECORD> docs;
    if (DecodeTextureToolState(data, uint32_t(size), &config, &docs)) {
        const std::vector<uint8_t> again = EncodeTextureToolState(config, docs);
        T_TEXTURE_TOOL_CONFIG back{};
        std::vector<T_TEXTURE_DOC_RECORD> backdocs;
        if (!DecodeTextureToolState(again.data(), uint32_t(again.size()), &back, &backdocs) || !Same(config, back) ||
            backdocs.size() != docs.size()) {
            std::abort();
        }
        for (size_t i = 0; i < docs.size(); i++) {
            if (backdocs[i].name != docs[i].name || backdocs[i].id != docs[i].id || backdocs[i].kind != docs[i].kind) {
                std::abort();
            }
        }
        FreeTextureToolConfig(&back);
    }
    FreeTextureToolConfig(&config);
    // The raw search: a copy of exactly the input's bytes, so a read past them is caught.
    std::vector<uint8_t> raw(data, data + size);
    std::vector<uint16_t> out(32 * 16);
    const uint32_t width = 1 + Word(data, size, 12) % 4096, height = 1 + Word(data, size, 16) % 64;
    for (uint16_t bpp = 1; bpp <= 4; bpp++) {
        for (uint16_t swizzle = 0; swizzle <= 8; swizzle++) {
            const T_RAW_SEARCH search{Word(data, size, 0) % (uint32_t(size) + 2), int32_t(Word(data, size, 4)),
                                      uint16_t(Word(data, size, 8) % 2049), bpp, swizzle};
            SearchRawTexels(search, raw.data(), raw.size(), width, height, out.data(), 32, 16);
        }
    }
    return 0;
}
