// libFuzzer target over the tools' sample bank files: the input is a bank file read from the
// temporary folder as a resource; its names open samples there or the bank is refused whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzing.h"
#include "spusound/spusound.h"

namespace {

std::string SetUpBanks()
{
    fuzzing::SetUp();
    SpuPumpBlocks(0);   // mixed by hand: no mixing thread
    InitSpuSound();
    return fuzzing::Folder() + "/input.sbk";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = SetUpBanks();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteFile(path, data, size);
    // As the program opens a bank: a resource of the bank list, removed again.
    if (T_RESOURCE *bank = OpenResource(&_SoundBase.samplebanks.list, path.c_str(), RF_FULLPATH, 0)) {
        RemoveResource(bank);
    }
    return 0;
}
