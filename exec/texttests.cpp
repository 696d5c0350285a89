// The text tests and copies the tools use on files, titles and paths.
#include "exec/strings.h"

#include <cstring>

bool IsFileAscii(const void *buffer, uint32_t size)
{
    // Unsigned, so that bytes from 0x80 up are not negative and counted as control characters.
    const auto *p = static_cast<const unsigned char *>(buffer);
    if (p == nullptr) {
        return size == 0;
    }
    uint64_t control = 0;
    for (uint32_t i = 0; i < size; i++) {
        const unsigned char c = p[i];
        if (c == 0) {
            return false;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') {
            control++;
        }
    }
    // At most 1 percent may be control bytes: 1 in 100 passes, 1 in 99 does not. An empty buffer
    // passes as 0 <= 0.
    return control * 100 <= size;
}

void RemoveSpacesFromString(char *dest, const char *source)
{
    if (dest == nullptr) {
        return;
    }
    if (source == nullptr) {
        dest[0] = 0;
        return;
    }
    char *out = dest;
    for (const char *p = source; *p != 0; p++) {
        if (*p != ' ' && *p != '\t') {
            *out++ = *p;
        }
    }
    *out = 0;
}

char *MakeReadable(char *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    // Skips the prefix up to the first underscore: "IDCMP_KEY" goes on from "KEY". Without an
    // underscore the whole text is kept.
    const char *from = text;
    for (const char *p = text; *p != 0; p++) {
        if (*p == '_') {
            from = p + 1;
            break;
        }
    }
    // Rewriting in place works because out never gets ahead of p.
    char *out = text;
    bool first = true;
    for (const char *p = from; *p != 0; p++) {
        char c = *p == '_' ? ' ' : *p;
        if (c >= 'A' && c <= 'Z' && !first) {
            c = char(c - 'A' + 'a');
        } else if (c >= 'a' && c <= 'z' && first) {
            c = char(c - 'a' + 'A');
        }
        first = false;
        *out++ = c;
    }
    *out = 0;
    return text;
}

bool CopyWholeString(char *dest, size_t size, const char *source)
{
    const size_t length = source != nullptr ? std::strlen(source) : 0;
    // Equal is too long as well, because the NUL needs a byte. Refusing before any write keeps the
    // old content.
    if (dest == nullptr || length >= size) {
        return false;
    }
    // A null source copies just the NUL. Source and dest must not overlap.
    std::memcpy(dest, source != nullptr ? source : "", length + 1);
    return true;
}
