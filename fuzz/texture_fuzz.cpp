// libFuzzer target over texture files: the input is a ".tex" file, loaded from the temporary
// folder, and also read as a bare texture record (no resource header) in every version.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzing.h"
#include "limner/texfile.h"
#include "limner/texture.h"

namespace {

constexpr uint16_t kLastVersion = 9;

std::string SetUpTextures()
{
    fuzzing::SetUp();
    InitTextureSystem();
    return fuzzing::Folder() + "/fuzz.tex";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = SetUpTextures();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteInput("fuzz.tex", data, size);
    if (T_TEXTURE *t = LoadTexFile(path.c_str())) {
        FreeTexture(t);
    }
    for (uint16_t version = 1; version <= kLastVersion; version++) {
        T_RFILE f = fuzzing::MemoryStream(data, size, RT_TEXTURES);
        if (T_TEXTURE *t = ReadTextureRecord(&f, "fuzz", version)) {
            FreeTexture(t);
        }
    }
    return 0;
}
