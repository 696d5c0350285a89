// libFuzzer target over resource file streams and whole-file loading: the input is a file
// (a resource with its 12-byte header, RNC-packed or not). It is loaded whole, as text and
// as stored, digested, and opened as a stream in memory and direct mode, with and without
// the header and its check, then read to the end in strings and in blocks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exec/crypto.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "fuzzing.h"

namespace {

// Every registered type takes headers up to this version, so that the check passes often.
constexpr uint16_t kVersion = 64;

std::string SetUpStreams()
{
    fuzzing::SetUp();
    for (uint32_t type = RT_FIRST; type <= RT_LAST; type++) {
        if (GetResourceTypeInfo(uint16_t(type)) != nullptr) {
            fuzzing::AddPlainHandler(uint16_t(type), kVersion);
        }
    }
    return fuzzing::Folder() + "/fuzz.res";
}

// Strings and blocks in turn; a block never asks for more than is left, so each turn moves.
void ReadToEnd(T_RFILE *f)
{
    uint8_t block[61];
    for (uint32_t step = 0; RFileRemaining(f) != 0; step++) {
        STRING s = {};
        ReadStrStruct(f, &s);
        FreeString(&s);
        const uint32_t left = RFileRemaining(f);
        ReadStruct(f, block, left < 1 + step % sizeof(block) ? left : 1 + step % sizeof(block));
    }
}

void LoadWhole(const char *path)
{
    FreeMemSafe(LoadFile(path, 0));
    FreeMemSafe(LoadTextFile(path, 0));
    uint32_t size = 0;
    FreeMemSafe(LoadFileRaw(path, &size, 1));
    char digest[48];
    GetFileDigest(path, digest);
    GetResourceFileVersion(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = SetUpStreams();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteInput("fuzz.res", data, size);
    LoadWhole(path.c_str());
    const uint16_t type = size >= 6 ? uint16_t(data[4] | data[5] << 8) : RT_TEXTURES;
    for (const char *mode : {"r", "rh", "rch", "p", "ph", "pch"}) {
        if (T_RFILE *f = ROpen(path.c_str(), mode, type, 0)) {
            ReadToEnd(f);
            RClose(f);
        }
    }
    return 0;
}
