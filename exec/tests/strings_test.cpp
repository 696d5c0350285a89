/*
 * Checks the text helpers: path parts, line reading, number parsing, numbers and dates as text,
 * and owned strings. The formatting functions depend on global settings for separator, ordinal
 * style and date order, and on the unit texts, so the fixture sets these before each test and
 * frees the unit texts after it. Many checks are tables whose rows hold an input or a finished
 * result, the expected value and often a reason that is printed on failure. Most functions write
 * into a buffer of the caller, and several checks concern what happens to that buffer when the
 * input is empty or too long.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/strings.h"

namespace {

// Puts the global settings into a known state, since tests change them and the next one must not
// depend on that. The unit texts have to be loaded before a formatting function is used.
class Strings : public testing::Test {
protected:
    void SetUp() override
    {
        _ExecBase.thousands = ',';
        _ExecBase.ordinalstyle = 0;
        _ExecBase.dateorder = 0;
        InitExecUnits();
    }
    void TearDown() override { FreeExecUnits(); }
};

// The shape shared by the helpers in the table below: destination first, then source, with no
// size, so the caller has to provide room enough.
typedef void (*PathFunc)(char *dest, const char *source);

TEST_F(Strings, PathHelpers)
{
    struct Case {
        PathFunc func;
        const char *source;
        const char *expected;
        const char *why;
    };
    const Case cases[] = {
        {StripPathAndExt, "C:\\a\\b.c\\d.ini", "d", "a dot in a folder is not the extension"},
        {StripPath, "C:\\a/b\\file.txt", "file.txt", "both separators count"},
        {StripPath, "\\file", "\\file", "a separator in the first position does not count"},
        {GetExtension, "file.tex", "TEX", "upper-cased, without the dot"},
        {GetExtension, "dir.x\\file", "", "no dot in the last component"},
        {GetExtension, ".profile", "", "a leading dot is no extension"},
        {XGetPath, "a\\b\\c", "a\\b", "before the last backslash"},
        {XGetPath, "abc", "", "no backslash"},
        {XGetPath, "a/b", "", "a slash does not count"},
        {StripExt, "a.b\\c", "a.b\\c", "a backslash behind the dot"},
        {StripExt, "x\\name.tar.gz", "x\\name.tar", "the last dot"},
        {StripNumbers, "a1b22c", "abc", ""},
        {GetNumbers, "v12x345y", "345", "the last run"},
        {GetNumbers, "007", "7", "written as a number"},
        {GetNumbers, "none", "0", "no digits"},
    };
    for (const Case &c : cases) {
        // Filled anew for each row, so a function that wrote nothing would leave "untouched" and
        // fail, even where an empty text is expected.
        char dest[64] = "untouched";
        c.func(dest, c.source);
        EXPECT_STREQ(dest, c.expected) << c.source << ": " << c.why;
    }
    char dest[16] = "untouched";
    StripPath(dest, "");
    EXPECT_STREQ(dest, "untouched") << "an empty source leaves dest untouched";
    GetNumbers(dest, "");
    EXPECT_STREQ(dest, "") << "an empty source gives an empty text";
}

TEST_F(Strings, PathPartsAndSearches)
{
    char path[32] = "C:";
    AddBackSlashToPath(path);
    EXPECT_STREQ(path, "C:\\");
    AddBackSlashToPath(path);
    EXPECT_STREQ(path, "C:\\") << "already ending with a backslash";
    std::strcpy(path, "");
    AddBackSlashToPath(path);
    EXPECT_STREQ(path, "\\");

    // The function returns a pointer into the text it was given, not a copy, which is why the
    // first check compares addresses. A backslash at the end belongs to the last part:
    // "C:\games\zvx\" gives "zvx\".
    char root[] = "C:\\";
    EXPECT_EQ(GetPathPartial(root), root) << "a drive root is returned whole";
    char sub[] = "C:\\games\\zvx\\";
    EXPECT_STREQ(GetPathPartial(sub), "zvx\\");
    char twice[] = "C:\\games\\\\";
    EXPECT_STREQ(GetPathPartial(twice), "\\");
    char file[] = "a\\b\\c.txt";
    EXPECT_STREQ(GetPathPartial(file), "c.txt");

    EXPECT_TRUE(ExtensionExists("a\\b.txt"));
    EXPECT_FALSE(ExtensionExists("a.d\\b"));
    char name[] = "tex.a.b";
    EXPECT_STREQ(GetFileExtension(name), "a.b") << "behind the first dot";
    char bare[] = "noext";
    EXPECT_EQ(GetFileExtension(bare), nullptr);

    char dest[64];
    EXPECT_EQ(GetPathRoot(dest, "C:\\a\\b"), 3u);
    EXPECT_STREQ(dest, "C:\\");
    // For a network path the root is the server with its backslashes: 2 + 6 + 1 = 9 characters.
    EXPECT_EQ(GetPathRoot(dest, "\\\\server\\share\\x"), 9u);
    EXPECT_STREQ(dest, "\\\\server\\");

    // The result is the offset of the rest in the source: "C:\zvx\System\" has 14 characters.
    // Without a match it is -1, and dest gets the whole path without its extension.
    EXPECT_EQ(StripPathUpTo(dest, "C:\\zvx\\System\\Fonts\\big.fnt", "system\\"), 14);
    EXPECT_STREQ(dest, "Fonts\\big") << "the rest behind the folder, without extension";
    EXPECT_EQ(StripPathUpTo(dest, "C:\\zvx\\MySystem\\x.y", "system\\"), -1) << "whole components only";
    EXPECT_STREQ(dest, "C:\\zvx\\MySystem\\x");
    // Here the result is the offset of the folder itself, 7, which is also the length of what is
    // kept.
    EXPECT_EQ(CutPathBefore(dest, "C:\\zvx\\System\\Fonts\\big.fnt", "SYSTEM\\"), 7);
    EXPECT_STREQ(dest, "C:\\zvx\\");

    const char block[] = "alpha\0beta\0gamma";
    // "alpha" and "beta" take 6 and 5 bytes with their terminators, so "gamma" starts at 11 and
    // its "mm" at 13.
    EXPECT_EQ(FindStringInBlock(block, sizeof block, "mm"), 13);
    EXPECT_EQ(FindStringInBlock(block, sizeof block, "abe"), -1) << "a hit never spans two strings";
    // A size of 14 ends the block behind the first "m" of "gamma", so "mma" would need two bytes
    // more than there are.
    EXPECT_EQ(FindStringInBlock(block, 14, "mma"), -1) << "nothing past the block's size";
}

// The result is the number of bytes consumed, line end included, which the caller adds to reach
// the next line. It does not depend on how much fitted: "first line" with CR LF counts 12, though
// just 7 characters and the terminator go into the 8-byte buffer. At the end of the text the
// result is 0 and the line is empty.
TEST_F(Strings, ReadLineStaysInsideBothBuffers)
{
    const char text[] = "first line\r\nsecond\r";
    const char *end = text + sizeof text - 1;
    char line[8];
    EXPECT_EQ(ReadLine(line, text, end, sizeof line), 12u);
    EXPECT_STREQ(line, "first l") << "cut to the buffer, the whole line consumed";
    EXPECT_EQ(ReadLine(line, text + 12, end, sizeof line), 7u) << "a last lone CR consumes what is there";
    EXPECT_STREQ(line, "second");
    EXPECT_EQ(ReadLine(line, text + 19, end, sizeof line), 0u);
    EXPECT_STREQ(line, "");
}

// AsciiToLong goes from the last character towards the first and stops at the first one that is no
// digit. So "12ab34" gives 34, and in "12-" the minus comes before any digit and the value stays
// 0.
TEST_F(Strings, NumberParsing)
{
    struct Case {
        const char *text;
        int32_t value;
        const char *why;
    };
    const Case longs[] = {
        {"12345678901", 0, "more than 10 characters"},
        {"12-", 0, "the minus is read first, ending the digits"},
        {" 42", 42, "a blank ends the digits"},
        {"12ab34", 34, "digits from the end"},
        {"-15", -15, ""},
        {"4294967295", -1, "32-bit wrap"},
        {"", 0, ""},
    };
    for (const Case &c : longs) {
        EXPECT_EQ(AsciiToLong(c.text), c.value) << c.text << ": " << c.why;
    }
    EXPECT_EQ(AsciiToShort("32768"), -32767);
    // 70000 - 65536 = 4464: what does not fit 16 bits is dropped.
    EXPECT_EQ(AsciiToShort("70000"), 4464);
    EXPECT_EQ(AsciiToUShort("70000"), 4464);
    EXPECT_EQ(AsciiToULong("4000000000"), 4000000000u);
    EXPECT_EQ(AsciiToULong("12a"), 0u);
    // Hex digits are read from the front in either case, up to the first other character.
    EXPECT_EQ(CalcHexNumber("fF10zz"), 0xFF10u);
    EXPECT_EQ(AsciiToNumber("0x1A"), 26);
    EXPECT_EQ(AsciiToNumber("0X1a"), 26);
    // Only the full "0x" makes a number hexadecimal. A lone "x" is just a character that ends the
    // digits.
    EXPECT_EQ(AsciiToNumber("x12"), 12);
    EXPECT_FLOAT_EQ(AsciiToFloat("2.5"), 2.5f);

    char text[] = "MiXeD 1!";
    ToUpper(text);
    EXPECT_STREQ(text, "MIXED 1!");
    ToLower(text);
    EXPECT_STREQ(text, "mixed 1!");

    // The row with the null text ends the table. Of two rows with the same code the first is
    // found. A text that is not found gives 0, so a table that uses 0 as a code could not tell the
    // two apart.
    const T_VAL2STRING table[] = {{1, "one"}, {2, "two"}, {2, "again"}, {0, nullptr}};
    EXPECT_STREQ(FindV2SByCode(table, 2), "two");
    EXPECT_EQ(FindV2SByCode(table, 3), nullptr);
    EXPECT_EQ(FindV2SByString(table, "again"), 2u);
    EXPECT_EQ(FindV2SByString(table, "TWO"), 0u) << "case counts";
}

TEST_F(Strings, NumberTexts)
{
    // The unit words are fetched, not spelled out, so the test checks the numbers and the layout
    // whatever the words are.
    const std::string bytes = GetExecUnitText(1, 0);
    const std::string kb = GetExecUnitText(1, 1);
    const std::string gb = GetExecUnitText(1, 3);
    const std::string ms1 = GetExecUnitText(0, 4);
    const std::string min1 = GetExecUnitText(0, 6);
    const std::string s1 = GetExecUnitText(0, 5);
    const std::string s = GetExecUnitText(0, 1);
    const std::string h1 = GetExecUnitText(0, 7);
    const std::string mins = GetExecUnitText(0, 2);

    struct Case {
        // A std::string, so that the result is copied at once. All rows format into the same
        // buffer, and a pointer would show the last row's text everywhere.
        std::string text;
        std::string expected;
        const char *why;
    };
    char buf[128];
    // Hundredths are cut, not rounded: 1100 bytes leave 76 over 1024, and 76 * 100 / 1024 is 7,
    // hence "1.07". For 0xFFFFFFFF the rest is 2^30 - 1, and that times 100 no longer fits 32
    // bits, so the row fails if the product is not computed wider. The scaled row counts in KB:
    // 8388608 KB are 8 GB.
    const Case cases[] = {
        {DecimalUnit(1234567, buf), "1,234,567", ""},
        {DecimalUnit(123, buf), "123", ""},
        {DecimalUnit(3000000000u, buf), "3,000,000,000", "2^31 and above are not negative"},
        {DecimalUnit(0, buf), "0", ""},
        {MemUnit(1024, buf), "1 " + kb, "a whole unit"},
        {MemUnit(1023, buf), "1023 " + bytes, ""},
        {MemUnit(1536, buf), "1.50 " + kb, ""},
        {MemUnit(1100, buf), "1.07 " + kb, "hundredths truncated"},
        {MemUnit(0xFFFFFFFFu, buf), "3.99 " + gb, "no overflow in the hundredths"},
        {MemUnitScaled(8388608, buf, 1), "8 " + gb, "a count of KB"},
        {MemUnitExact(2048, buf), "2 " + kb + " (2,048 " + bytes + ")", ""},
        {TimeUnit(0, buf), "0", ""},
        {TimeUnit(999, buf), "999 \xC2\xB5s ", "micro sign in UTF-8"},
        {TimeUnit(1500, buf), "1.500 " + ms1 + " ", ""},
        {TimeUnit(61000000, buf), "1 " + min1 + " 1 " + s1 + " ", ""},
        {TimeUnit(3600000000u, buf), "1 " + h1 + " 0 " + mins + " ", "minutes shown after an hour"},
        {TimeUnit(2500000, buf), "2 " + s + " ", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.text, c.expected) << c.why;
    }
}

TEST_F(Strings, OrdinalsAndDates)
{
    struct Case {
        uint32_t number;
        uint32_t text;
    };
    // The second column is the index of the ending. 1, 2 and 3 have endings of their own and share
    // them with 21 and 22, while 11 and 12 take the common one, index 3.
    const Case style0[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {11, 3}, {12, 3}, {20, 3}, {21, 0}, {22, 1}, {111, 0}};
    char buf[64];
    for (const Case &c : style0) {
        EXPECT_EQ(std::string(NominalUnit(c.number, buf)), std::to_string(c.number) + GetExecUnitText(2, c.text))
            << c.number;
    }
    // Style 1 has two endings, one for 1 and one for other numbers such as 12. A style that does
    // not exist gives an empty text.
    _ExecBase.ordinalstyle = 1;
    EXPECT_EQ(std::string(NominalUnit(1, buf)), std::string("1") + GetExecUnitText(2, 0));
    EXPECT_EQ(std::string(NominalUnit(12, buf)), std::string("12") + GetExecUnitText(2, 1));
    _ExecBase.ordinalstyle = 7;
    EXPECT_STREQ(NominalUnit(5, buf), "");
    _ExecBase.ordinalstyle = 0;

    const T_DATE date{2026, 11, 3};   // months count from 0
    // The full month names come first and the short ones 12 places later, so December is at 11 and
    // its short form at 23.
    const std::string december = GetExecUnitText(3, 11);
    const std::string dec = GetExecUnitText(3, 23);
    const std::string third = std::string("3") + GetExecUnitText(2, 2);
    EXPECT_EQ(std::string(DateUnit(&date, buf, 0)), third + " " + december + " 2026");
    // The last argument of DateUnit chooses the short month name. The orders are day-month-year
    // for 0, month-day-year for 1 and year-month-day for 2, the last with the plain day number; an
    // unknown order gives an empty text.
    _ExecBase.dateorder = 1;
    EXPECT_EQ(std::string(DateUnit(&date, buf, 1)), dec + " " + third + " 2026");
    _ExecBase.dateorder = 2;
    EXPECT_EQ(std::string(DateUnit(&date, buf, 0)), "2026 " + december + " 3");
    _ExecBase.dateorder = 3;
    EXPECT_STREQ(DateUnit(&date, buf, 0), "");
}

// A STRING owns its text when its size is not 0, and the size counts the bytes of the buffer,
// terminator included. AllocString keeps the buffer if the new text fits and replaces it
// otherwise, so a pointer taken earlier may be stale after the call.
TEST_F(Strings, OwnedTexts)
{
    STRING s{nullptr, 0};
    AllocString("0123456789", &s);
    ASSERT_NE(s.text, nullptr);
    EXPECT_EQ(s.size, 11u);
    AllocString("012345678", &s);   // length 9 < 11
    char *owned = s.text;
    AllocString("abcde", &s);
    EXPECT_EQ(s.text, owned) << "a shorter text reuses the buffer";
    EXPECT_STREQ(s.text, "abcde");
    FreeString(&s);
    EXPECT_EQ(s.text, nullptr);
    EXPECT_EQ(s.size, 0u);

    // Handing over a block from AllocMem with its true size makes the STRING its owner.
    s = STRING{static_cast<char *>(AllocMem(10)), 10};
    owned = s.text;
    AllocString("abcde", &s);
    EXPECT_EQ(s.text, owned) << "5 characters fit 10 bytes";
    AllocString("abcdefghijk", &s);
    EXPECT_NE(s.text, nullptr);
    EXPECT_STREQ(s.text, "abcdefghijk");
    EXPECT_EQ(s.size, 12u) << "11 characters need a new copy";
    AllocString(nullptr, &s);
    EXPECT_EQ(s.text, nullptr);
    EXPECT_EQ(s.size, 0u);

    char constant[] = "constant";
    STRING unowned{constant, 0};
    FreeString(&unowned);
    EXPECT_EQ(unowned.text, constant) << "a text that is not owned stays";

    // The form with separate pointer and size follows the same rules. A null source gives null and
    // sets the size to 0, whatever it held before.
    char *copy = nullptr;
    uint32_t size = 99;
    EXPECT_EQ(allocString(nullptr, &copy, &size), nullptr);
    EXPECT_EQ(size, 0u);
    allocString("xy", &copy, &size);
    EXPECT_STREQ(copy, "xy");
    EXPECT_EQ(size, 3u);
    FreeMem(copy, 0);
}

}  // namespace
