// libFuzzer target over ".crf" files. A first byte below 0xC0 takes the input as it stands,
// an enciphered file: it is deciphered in memory with both key pairs of the fuzz build's
// installation. From 0xC0 on, the rest (at most 1 KB) is plain text enciphered with the
// private key of mode 1 or 2 (the lowest bit), so that what lies behind a decipher that
// succeeds is reached too. Either way the file is loaded as the ".crf" form of a file of the
// temporary folder (deciphered, then unpacked when it holds RNC data) and read as a script.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exec/crypto.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "exec/script.h"
#include "fuzzing.h"
#include "keys.h"

namespace {

constexpr uint8_t kPlainFirst = 0xC0;
constexpr size_t kMaxPlain = 1024;   // each block is one private-key operation

const T_SCRIPT_COMMAND kTable[] = {
    {"LANG", 0, 6},
    {"VIDEO_DEVICE", 1, 7},
    {nullptr, 0, 0},
};

void Ignore(uint32_t, t_sList *) {}

std::string SetUpKeys()
{
    fuzzing::SetUp();
    fuzzing::UseInstallationKeys("crypto_fuzz");
    return fuzzing::Folder() + "/fuzz.txt";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = SetUpKeys();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    uint32_t modes[2] = {1, 2};
    if (size != 0 && data[0] >= kPlainFirst) {
        const uint32_t mode = (data[0] & 1u) + 1;
        const uint32_t plain = uint32_t(size - 1 < kMaxPlain ? size - 1 : kMaxPlain);
        std::vector<uint8_t> file(EncipheredSize(&_ExecBase.cipher, plain, mode) + 1);
        uint32_t written = 0;
        if (!EncipherBlock(&_ExecBase.cipher, data + 1, plain, file.data(), &written, mode)) {
            std::abort();
        }
        fuzzing::WriteInput("fuzz.txt.crf", file.data(), written);
        modes[0] = modes[1] = mode;
    } else {
        const uint32_t n = uint32_t(size);
        for (uint32_t mode = 1; mode <= 2; mode++) {
            std::vector<uint8_t> plain(DecipheredSize(&_ExecBase.cipher, n, mode) + 1);
            uint32_t written = 0;
            DecipherBlock(&_ExecBase.cipher, data, n, plain.data(), &written, mode);
        }
        fuzzing::WriteInput("fuzz.txt.crf", data, size);
    }
    FreeMemSafe(LoadFile(path.c_str(), modes[0]));
    FreeMemSafe(LoadTextFile(path.c_str(), modes[1]));
    if (t_Script *s = LoadScript(path.c_str(), modes[0], nullptr, 0)) {
        ReadScript(s, nullptr, kTable, Ignore, 1);
        RemoveResource(&s->resource);
    }
    return 0;
}
