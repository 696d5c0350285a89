// The profile pages' text helpers: the characters a file name may not hold, leading spaces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/dialogs.h"

namespace {

// Runs the two text helpers over tables of cases and checks what each leaves in the buffer and
// what it returns: a flag that is 1 when nothing had to go, or the number of spaces taken away.
// Both work in place, so each case gets a fresh writable copy of its text.
TEST(FileNames, IllegalCharactersAreRemovedInPlace)
{
    struct Case {
        std::string text, left;
        uint8_t clean;
        const char *why;
    };
    const std::string name63(63, 'n');
    const Case cases[] = {
        { "", "", 1, "an empty text has none" },
        { "Racer 1", "Racer 1", 1, "letters, digits and spaces stay" },
        { "a?b", "ab", 0, "question mark" },
        { "a:b", "ab", 0, "colon" },
        { "a.b", "ab", 0, "full stop" },
        { "a/b", "ab", 0, "slash" },
        { "a\\b", "ab", 0, "backslash" },
        { "a\xC2\xA7" "b", "ab", 0, "the section sign's two UTF-8 bytes go together" },
        { "a*b", "ab", 0, "asterisk" },
        { "a\"b", "ab", 0, "double quote" },
        { "a<b>", "ab", 0, "less-than and greater-than" },
        { "a`b", "ab", 0, "backquote" },
        { "a'b", "ab", 0, "apostrophe" },
        { "a;b", "ab", 0, "semicolon" },
        { "a|b", "ab", 0, "vertical bar" },
        { "\xC2\xA9" "t", "\xC2\xA9" "t", 1, "another two-byte character stays whole" },
        { "a\xC2", "a\xC2", 1, "a lone lead byte is no section sign" },
        { name63, name63, 1, "a 63-byte name is looked at whole" },
        { name63.substr(0, 62) + "?", name63.substr(0, 62), 0, "its last byte too" },
    };
    for (const Case &c : cases) {
        // The zeroed array ends the text by itself: memcpy brings no final zero, and the longest
        // case is 63 bytes of the 128.
        char buffer[128] = {};
        std::memcpy(buffer, c.text.data(), c.text.size());
        EXPECT_EQ(RemoveIllegalFileNameChars(buffer), c.clean) << c.why;
        EXPECT_EQ(std::string(buffer), c.left) << c.why;
    }
}

TEST(FileNames, LeadingSpacesAreTrimmedWithinTheBuffer)
{
    struct Case {
        std::string text;
        uint32_t size;             // 0: the text's length and its end
        std::string left;
        uint32_t removed;
        const char *why;
    };
    // The limit of 256 shows in the fourth case: 300 spaces less 256 leave 44 before the "x".
    const Case cases[] = {
        { "Ada", 0, "Ada", 0, "nothing to trim" },
        { "   Ada ", 0, "Ada ", 3, "only the leading ones" },
        { "    ", 0, "", 4, "all spaces" },
        { std::string(300, ' ') + "x", 0, std::string(44, ' ') + "x", 256, "256 characters are looked at" },
        { "  Ada", 3, "", 2, "a buffer of 3 bytes holds two of them" },
    };
    for (const Case &c : cases) {
        std::string buffer = c.text;
        // The end counts in the size, so "Ada" is passed as 4 bytes.
        buffer.push_back(0);
        const uint32_t size = c.size ? c.size : uint32_t(buffer.size());
        // A given size ends the text inside the buffer: size 3 turns "  Ada" into two spaces and a
        // zero, so 2 are removed and nothing is left.
        if (c.size) {
            buffer[c.size - 1] = 0;
        }
        EXPECT_EQ(TrimLeadingSpaces(buffer.data(), size), c.removed) << c.why;
        EXPECT_EQ(std::string(buffer.c_str()), c.left) << c.why;
    }
}

}  // namespace
