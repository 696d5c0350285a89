// Text helpers of the profile pages: characters a file name may not hold, leading spaces.
#include <cstring>

#include "launcher/dialogs.h"

namespace {

// Both helpers edit the caller's text in place, and the result is never longer than the input.
constexpr size_t kNameBytes = 63;
constexpr uint32_t kTrimLooked = 256;
constexpr const char *kIllegal = "?:./\\*\"<>`';|";
constexpr unsigned char kSectionLead = 0xC2, kSectionTrail = 0xA7;   // "§" in UTF-8

}  // namespace

// Returns 1 when no character was dropped: "a:b" becomes "ab" and gives 0. Text past 63 bytes is
// cut off, which alone does not change the answer.
uint8_t RemoveIllegalFileNameChars(char *text)
{
    const size_t length = strnlen(text, kNameBytes);
    size_t out = 0;
    for (size_t in = 0; in < length; ++in) {
        const auto c = static_cast<unsigned char>(text[in]);
        // Both bytes of the sign go together; either byte alone is kept.
        if (c == kSectionLead && in + 1 < length && static_cast<unsigned char>(text[in + 1]) == kSectionTrail) {
            ++in;
            continue;
        }
        if (c != 0 && std::strchr(kIllegal, c)) {
            continue;
        }
        text[out++] = text[in];
    }
    const bool clean = out == length;
    text[out] = 0;
    return clean ? 1 : 0;
}

uint32_t TrimLeadingSpaces(char *text, uint32_t size)
{
    if (size == 0) {
        return 0;
    }
    uint32_t spaces = 0;
    // Stopping one byte short of size leaves room to read the rest.
    while (spaces < kTrimLooked && spaces + 1 < size && text[spaces] == ' ') {
        ++spaces;
    }
    if (spaces > 0) {
        // At least one space is gone, so rest is below size and the end mark fits.
        const size_t rest = strnlen(text + spaces, size - spaces);
        std::memmove(text, text + spaces, rest);
        text[rest] = 0;
    }
    return spaces;
}
