// The text tests: which buffers count as text, and spaces dropped from a title.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exec/lists.h"
#include "exec/strings.h"

namespace {

TEST(TextTests, WhatCountsAsText)
{
    struct Case {
        // Held as a std::string because one case has a NUL in its middle: std::string("a\0b", 3)
        // still reports a size of 3.
        std::string bytes;
        bool text;
        const char *why;
    };
    const Case cases[] = {
        {"", true, "empty"},
        {"line\r\n\tindented\fnext\n", true, "TAB, CR, LF and FF are text"},
        {std::string("a\0b", 3), false, "a NUL"},
        {std::string(99, 'a') + "\x01", true, "1 control byte in 100"},
        {std::string(98, 'a') + "\x01\x02", false, "2 in 100"},
        {"\xc3\xa9t\xc3\xa9", true, "8-bit bytes are text"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsFileAscii(c.bytes.data(), uint32_t(c.bytes.size())), c.text) << c.why;
    }
}

TEST(TextTests, SpacesAndTabsAreDropped)
{
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {{"Small dialog", "Smalldialog"}, {" \t a\tb c ", "abc"}, {"", ""}, {"none", "none"}};
    for (const Case &c : cases) {
        // A fixed buffer is enough: the result is never longer than the input.
        char buffer[64];
        RemoveSpacesFromString(buffer, c.in);
        EXPECT_STREQ(buffer, c.out);
    }
    // Source and destination are one array here, which works because the write position never
    // passes the read position.
    char same[] = "in place";
    RemoveSpacesFromString(same, same);
    EXPECT_STREQ(same, "inplace");
}

}  // namespace

#include "exec/script.h"

namespace {

// A path is copied whole or not at all: one cut at the field's size would name another folder.
TEST(TextTests, AStringIsCopiedWholeOrNotAtAll)
{
    // Eight bytes hold seven characters and the NUL, so the first string below fits exactly and
    // the second is one too long.
    char field[8] = "kept";
    EXPECT_TRUE(CopyWholeString(field, sizeof(field), "1234567"));
    EXPECT_STREQ(field, "1234567");
    EXPECT_FALSE(CopyWholeString(field, sizeof(field), "12345678")) << "no room for its NUL";
    EXPECT_STREQ(field, "1234567") << "unchanged";
    EXPECT_TRUE(CopyWholeString(field, sizeof(field), nullptr));
    EXPECT_STREQ(field, "");
    // Even an empty string needs one byte for its NUL, so size 0 is refused.
    EXPECT_FALSE(CopyWholeString(field, 0, ""));
}

TEST(TextTests, ConstantNamesMadeReadable)
{
    struct Case {
        const char *in, *out;
    };
    // "PLAIN" has no underscore, so no prefix is cut and only the case changes.
    const Case cases[] = {{"IDCMP_WINDOW_MOVE", "Window move"}, {"IDCMP_KEY", "Key"}, {"PLAIN", "Plain"}, {"", ""}};
    for (const Case &c : cases) {
        char buffer[64];
        // MakeReadable rewrites its argument, so the literal is first copied into a writable
        // buffer.
        std::snprintf(buffer, sizeof(buffer), "%s", c.in);
        EXPECT_STREQ(MakeReadable(buffer), c.out);
    }
}

TEST(TextTests, FieldsOfTheSectionInsideTheLanguage)
{
    // The wanted Common section comes after English with Other in between; the one under German is
    // a decoy.
    std::string text = "[German]\n[Common]\n\"Datei\" Ende\n[English]\n[Other]\nx\n[Common]\n\"File menu\" Exit\n";
    t_Script script{};
    // The script points into text, which must stay alive and unresized while fields are read.
    script.start = script.cursor = text.data();
    script.end = text.data() + text.size();
    InitSList(&script.commands);
    ASSERT_TRUE(FindMarker(&script, "English"));
    ASSERT_TRUE(FindMarkerCurrent(&script, "Common")) << "the Common inside English, not the first one";
    std::vector<std::string> fields;
    // Each field is copied at once, so the check does not depend on how long GetField's pointer
    // stays valid.
    for (char *f = GetField(&script); f != nullptr && f[0] != '['; f = GetField(&script)) {
        fields.emplace_back(f);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"File menu", "Exit"}));
    EXPECT_EQ(GetField(&script), nullptr) << "null at the end";
    FreeString(&script.word);
}

}  // namespace
