// libFuzzer target over ".crf" files: the input is an enciphered file. It is deciphered in
// memory with both key pairs of the fuzz build's installation, and loaded as the ".crf" form
// of a file of the temporary folder (deciphered, then unpacked when it holds RNC data).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exec/crypto.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "fuzzing.h"

namespace {

std::string SetUpKeys()
{
    fuzzing::SetUp();
    std::string auth = std::string(ZVX_FUZZ_ROOT) + "/System/Resources/Auth/";
    InitExecCrypto(&_ExecBase.cipher, auth.c_str());
    if (_ExecBase.cipher.public1 == nullptr || _ExecBase.cipher.public2 == nullptr) {
        std::fprintf(stderr, "crypto_fuzz: no keys in %s (build the content_keys target)\n", auth.c_str());
        std::abort();
    }
    return fuzzing::Folder() + "/fuzz.txt";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = SetUpKeys();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    const uint32_t n = uint32_t(size);
    for (uint32_t mode = 1; mode <= 2; mode++) {
        std::vector<uint8_t> plain(DecipheredSize(&_ExecBase.cipher, n, mode) + 1);
        uint32_t written = 0;
        DecipherBlock(&_ExecBase.cipher, data, n, plain.data(), &written, mode);
    }
    fuzzing::WriteInput("fuzz.txt.crf", data, size);
    FreeMemSafe(LoadFile(path.c_str(), 1));
    FreeMemSafe(LoadTextFile(path.c_str(), 2));
    return 0;
}
