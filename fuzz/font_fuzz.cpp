// libFuzzer target over font files: the input is a ".fnt" file, loaded from the temporary
// folder (no display, so a glyph image it names is not opened) and measured.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzing.h"
#include "limner/font.h"

namespace {

std::string SetUpFonts()
{
    fuzzing::SetUp();
    InitFontSystem();
    return fuzzing::Folder() + "/fuzz.fnt";
}

volatile uint32_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = SetUpFonts();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    fuzzing::WriteInput("fuzz.fnt", data, size);
    T_FONT *font = LoadFont(path.c_str());
    if (font != nullptr) {
        sink = sink + GetFontStringWidth(font, "AVAWA To, \xC3\xA9t\xC3\xA9\t?\xE2\x82\xAC\xFF");
        sink = sink + uint32_t(GetFontKerning(font, 'A', 'V')) + GetFontHeight(font);
        FreeFont(font);
    }
    return 0;
}
