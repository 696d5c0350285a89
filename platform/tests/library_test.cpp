// Libraries read and opened by path: Debian's maths library as the real file, and the files
// a plug-in folder may hold instead (text, a library cut short).
#include "platform/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The path on 64-bit x86 Debian. The file serves as the library that opens and as the source of
// the cut-short ones.
const char *const kMaths = "/lib/x86_64-linux-gnu/libm.so.6";

std::string Write(const std::string &name, const std::string &bytes)
{
    const std::string path = testing::TempDir() + name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Gives fewer bytes when the file is shorter than count, and an empty string when it cannot be
// read.
std::string Head(const char *path, size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.substr(0, count);
}

TEST(Library, TheMathsLibraryListsItsFunctionsAndOpens)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(kMaths, &names, &error)) << error;
    EXPECT_NE(std::find(names.begin(), names.end(), "cos"), names.end());
    platform::Library *maths = platform::OpenLibrary(kMaths, &error);
    ASSERT_NE(maths, nullptr) << error;
    // The lookup does not know the function's type, so the cast must match the C declaration of
    // cos.
    auto *cosine = reinterpret_cast<double (*)(double)>(platform::LibraryFunction(maths, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(platform::LibraryFunction(maths, "NoSuchFunction"), nullptr);
    platform::CloseLibrary(maths);
}

TEST(Library, FilesThatAreNoLibraryAreRefusedWithTheirReason)
{
    struct Case {
        std::string bytes;
        const char *why;
    };
    const Case cases[] = {
        {"", "an empty file"},
        {"[Plug-in]\nNAME=Fake\n", "a text file named like a library"},
        {Head(kMaths, 64), "the header alone: its section table is past the end"},
        {Head(kMaths, 200000), "a library cut short inside its tables"},
    };
    for (const Case &c : cases) {
        const std::string path = Write("zvx_library_case.vap", c.bytes);
        // The list starts with an entry to show that a refusal empties it and does not merely add
        // nothing.
        std::vector<std::string> names{"stale"};
        std::string error;
        EXPECT_FALSE(platform::ListLibraryFunctions(path, &names, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
        EXPECT_TRUE(names.empty()) << c.why;
        std::string reason;
        // The first three cases, at most 64 bytes long, are also opened; the 200000-byte one is
        // only listed.
        if (c.bytes.size() < 100) {
            EXPECT_EQ(platform::OpenLibrary(path, &reason), nullptr) << c.why;
            EXPECT_FALSE(reason.empty()) << c.why;
        }
    }
    std::vector<std::string> names;
    std::string error;
    EXPECT_FALSE(platform::ListLibraryFunctions("/no/such/library.vap", &names, &error));
}

}  // namespace
