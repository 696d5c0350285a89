// libFuzzer target over texture banks: the input is a ".bnk" file, loaded from the
// temporary folder (no display) and measured.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzing.h"
#include "limner/bank.h"
#include "limner/texture.h"

namespace {

std::string SetUpBanks()
{
    fuzzing::SetUp();
    InitTextureSystem();
    InitTextureBankSystem();
    return fuzzing::Folder() + "/fuzz.bnk";
}

volatile uint32_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = SetUpBanks();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteInput("fuzz.bnk", data, size);
    if (T_TEXTURE_BANK *b = LoadTextureBank(path.c_str())) {
        sink = sink + GetBankTextureCount(b) + GetTextureBankFileSize(b);
        FreeTextureBank(b);
    }
    return 0;
}
