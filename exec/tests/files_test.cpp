#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compression/compression.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tests/testing.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

// A fresh folder per test; the system's paths to it use backslashes.
class Files : public testing::Test {
protected:
    fs::path dir;
    std::string sys;    // dir in the system's form, with a trailing backslash

    void SetUp() override
    {
        dir = UniqueTempFolder("files");
        sys = Sys(dir) + "\\";
        _ExecBase.lastfileerror = 0;
        InitExecUnits();
    }
    void TearDown() override { RemoveTempFolder(dir); }
    std::string P(const std::string &relative) const { return sys + relative; }
};

std::string Stored(const std::string &content, uint32_t claimed)
{
    std::string h = "RNC";
    h += '\0';
    for (uint32_t v : {claimed, static_cast<uint32_t>(content.size())}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            h += static_cast<char>(v >> shift);
        }
    }
    h += std::string(6, '\0');
    return h + content;
}

TEST_F(Files, LoadAddsTheNulOnEveryPath)
{
    Write(dir / "ten.txt", "0123456789");
    Write(dir / "packed.bin", Stored("unpacked!", 9));

    char *text = static_cast<char *>(LoadTextFile(P("ten.txt").c_str(), 0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(GetLoadFileSize(), 11u);
    EXPECT_EQ(std::string(text, 11), std::string("0123456789", 11));
    FreeMem(text, 0);

    void *data = LoadFile(P("ten.txt").c_str(), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GetLoadFileSize(), 10u);
    FreeMem(data, 0);

    text = static_cast<char *>(LoadTextFile(P("packed.bin").c_str(), 0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(GetLoadFileSize(), 10u) << "unpacked size plus the NUL";
    EXPECT_STREQ(text, "unpacked!");
    FreeMem(text, 0);

    EXPECT_EQ(LoadFile(P("missing.txt").c_str(), 0), nullptr);
    EXPECT_EQ(_ExecBase.lastfileerror, 1u);
    EXPECT_EQ(LoadFile(sys.c_str(), 0), nullptr) << "a folder is not a file";
}

TEST_F(Files, BadPackingFailsTheLoad)
{
    const std::string whole = Stored("0123456789", 10);
    struct Case {
        std::string bytes;
        const char *why;
    };
    const Case cases[] = {
        {whole.substr(0, 20), "body cut short"},
        {whole.substr(0, 10), "header cut short"},
        {Stored("x", 0x7FFFFFFF), "an unpacked size beyond the cap"},
        {Stored("abc", 2).replace(3, 1, "\x05"), "an unknown method"},
    };
    for (const Case &c : cases) {
        Write(dir / "bad.rnc", c.bytes);
        _ExecBase.lastfileerror = 0;
        EXPECT_EQ(LoadFile(P("bad.rnc").c_str(), 0), nullptr) << c.why;
        EXPECT_EQ(_ExecBase.lastfileerror, 5u) << c.why;
    }
}

TEST_F(Files, NamesAreFoundWithoutRegardToCase)
{
    Write(dir / "Data" / "Fonts" / "Big.FNT", "font");
    void *data = LoadFile(P("data\\FONTS\\big.fnt").c_str(), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<char *>(data), 4), "font");
    FreeMem(data, 0);
    EXPECT_TRUE(DirectoryExists(P("DATA\\fonts\\").c_str()));

    // A save by another case replaces the file that is there, it adds no second one.
    SaveFile(P("data\\fonts\\BIG.fnt").c_str(), "new", 3, 0);
    EXPECT_EQ(_ExecBase.lastfileerror, 0u);
    EXPECT_EQ(Read(dir / "Data" / "Fonts" / "Big.FNT"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Data" / "Fonts"), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    // Relative names start at the system's current folder, never the process's.
    const fs::path before = fs::current_path();
    ASSERT_TRUE(SetCurrentPath(P("data").c_str()));
    EXPECT_TRUE(FileExists("fonts\\big.fnt"));
    EXPECT_TRUE(FileExists("..\\Data\\Fonts\\Big.FNT"));
    EXPECT_EQ(fs::current_path(), before);
}

TEST_F(Files, HostPaths)
{
    fs::create_directories(dir / "Mixed" / "Case");
    const char *home = std::getenv("HOME");
    const std::string d = dir.string();
    struct Case {
        std::string path;
        std::string host;
        const char *why;
    };
    const Case cases[] = {
        {"C:\\", "/", "C: is the file-system root"},
        {"c:" + Sys(dir) + "\\mixed\\CASE\\", d + "/Mixed/Case", "drive letters and names in any case"},
        {Sys(dir) + "\\mixed\\new\\File.TXT", d + "/Mixed/new/File.TXT", "missing names stay as given"},
        {Sys(dir) + "\\Mixed\\.\\Case\\..\\..\\Mixed", d + "/Mixed", "dots resolved by name"},
        {"\\..\\..", "/", "never above the root"},
        {"Q:\\x", "", "a letter that stands for nothing"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::HostPath(c.path.c_str()), c.host) << c.path << ": " << c.why;
    }
    std::string homefolder = home ? home : "";
    while (homefolder.size() > 1 && homefolder.back() == '/') {
        homefolder.pop_back();
    }
    if (!homefolder.empty() && homefolder != "/") {
        EXPECT_EQ(platform::HostPath("D:\\"), homefolder) << "D: is the home folder";
    }
}

TEST_F(Files, FileFacts)
{
    Write(dir / "only.txt.crf", "enciphered");
    EXPECT_TRUE(FileExists(P("only.txt").c_str())) << "only the .crf form";
    EXPECT_FALSE(FileExists(P("none.txt").c_str()));
    fs::create_directories(dir / "folder");
    EXPECT_FALSE(FileExists(P("folder").c_str()));

    EXPECT_TRUE(XR_CreateFile(P("empty.bin").c_str()));
    EXPECT_EQ(XGetFileSize(P("empty.bin").c_str()), 0u);
    EXPECT_FALSE(XR_CreateFile(P("no\\such\\folder\\x").c_str()));
    Write(dir / "seven.bin", "1234567");
    EXPECT_EQ(XGetFileSize(P("seven.bin").c_str()), 7u);
    EXPECT_EQ(XGetFileSize(P("none.bin").c_str()), 0u);

    Write(dir / "target.txt", "keep me");
    EXPECT_FALSE(XCopyFile(P("seven.bin").c_str(), P("target.txt").c_str(), 1));
    EXPECT_EQ(Read(dir / "target.txt"), "keep me") << "no-overwrite leaves it unchanged";
    EXPECT_TRUE(XCopyFile(P("seven.bin").c_str(), P("target.txt").c_str(), 0));
    EXPECT_EQ(Read(dir / "target.txt"), "1234567");
    EXPECT_FALSE(XCopyFile(P("none.bin").c_str(), P("x.txt").c_str(), 0));

    EXPECT_TRUE(RemoveFile(P("seven.bin").c_str()));
    EXPECT_FALSE(fs::exists(dir / "seven.bin"));
    EXPECT_FALSE(RemoveFile(P("seven.bin").c_str()));

    Write(dir / "private.cfg", "secret");
    fs::permissions(dir / "private.cfg", fs::perms::owner_read | fs::perms::owner_write);
    SaveFile(P("private.cfg").c_str(), "new", 3, 0);
    EXPECT_EQ(Read(dir / "private.cfg"), "new");
    EXPECT_EQ(fs::status(dir / "private.cfg").permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << "a replaced file keeps its permissions";

    SaveFile(P("no\\such\\file.txt").c_str(), "x", 1, 0);
    EXPECT_EQ(_ExecBase.lastfileerror, 2u);
    SaveFile(P("crf.txt").c_str(), "x", 1, 1);
    EXPECT_EQ(_ExecBase.lastfileerror, 2u) << "no key for mode 1";
}

TEST_F(Files, Dates)
{
    Write(dir / "old.txt", "o");
    Write(dir / "new.txt", "n");
    // 2020-01-01 00:00:00 UTC.
    const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1577836800)));
    fs::last_write_time(dir / "old.txt", when);

    T_FILETIME old{}, fresh{};
    GetFileModifiedData(P("old.txt").c_str(), &old);
    const uint64_t expected = (1577836800ull + 11644473600ull) * 10000000ull;
    EXPECT_EQ((uint64_t(old.high) << 32) | old.low, expected) << "100 ns units since 1601";
    GetFileModifiedData(P("new.txt").c_str(), &fresh);
    EXPECT_EQ(CompareFileDate(&old, &fresh), -1);
    EXPECT_EQ(CompareFileDate(&fresh, &old), 1);
    EXPECT_EQ(CompareFileDate(&old, &old), 0);

    ResetFileDate(P("old.txt").c_str());
    T_FILETIME reset{};
    GetFileModifiedData(P("old.txt").c_str(), &reset);
    EXPECT_GE(CompareFileDate(&reset, &fresh), 0);

    T_FILETIME untouched{1, 2};
    GetFileModifiedData(P("missing.txt").c_str(), &untouched);
    EXPECT_EQ(untouched.low, 1u);
    EXPECT_EQ(untouched.high, 2u);
}

TEST_F(Files, FoldersAndTheCurrentFolder)
{
    const fs::path before = fs::current_path();
    ASSERT_TRUE(SetCurrentPath(P("").c_str()));
    char start[512], current[512];
    ASSERT_TRUE(GetCurrentPath(start));
    // Relative and absolute paths alike: each made from the same folder, none inside another.
    for (const std::string &path : {std::string("a\\b\\"), std::string("c\\"), P("a\\b\\c\\"), P("d\\")}) {
        EXPECT_TRUE(MakeEntireDirectory(path.c_str())) << path;
        ASSERT_TRUE(GetCurrentPath(current));
        EXPECT_STREQ(current, start) << path << ": the current folder stays where it was";
    }
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(dir / "c"));
    EXPECT_TRUE(fs::is_directory(dir / "d"));
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "c" / "d")) << "nothing made below the last one";
    EXPECT_EQ(fs::current_path(), before) << "the process's own folder never changes";
    char tiny[4];
    EXPECT_FALSE(GetCurrentPath(tiny, sizeof tiny));

    Write(dir / "file", "x");
    EXPECT_FALSE(MakeEntireDirectory(P("file\\sub").c_str()));
    EXPECT_TRUE(DirectoryExists(P("a\\b").c_str()));
    EXPECT_FALSE(DirectoryExists(P("file").c_str()));
    EXPECT_FALSE(XRemoveDirectory(P("a\\b").c_str())) << "not empty";
    EXPECT_TRUE(XRemoveDirectory(P("a\\b\\c").c_str()));

    EXPECT_TRUE(SetCurrentDrive(3));
    ASSERT_TRUE(GetCurrentPath(current));
    EXPECT_STREQ(current, "C:\\");
    EXPECT_EQ(GetCurrentDrive(), 3u);
    EXPECT_FALSE(SetCurrentDrive(26)) << "Z: stands for nothing";
}

TEST_F(Files, TreeRemovalNeverFollowsLinks)
{
    Write(dir / "outside" / "precious.txt", "keep");
    Write(dir / "tree" / "top.txt", "1");
    Write(dir / "tree" / "one" / "mid.txt", "2");
    Write(dir / "tree" / "one" / "two" / "deep.txt", "3");
    Write(dir / "tree" / "one" / "two" / ".hidden", "4");
    fs::create_directories(dir / "tree" / "empty");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "one" / "link");
    fs::create_symlink(dir / "outside" / "precious.txt", dir / "tree" / "filelink");

    RemoveDirectoryTree(P("tree").c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(Read(dir / "outside" / "precious.txt"), "keep");

    // A link given as the tree itself goes alone.
    fs::create_directory_symlink(dir / "outside", dir / "alias");
    RemoveDirectoryTree(P("alias").c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "alias")));
    EXPECT_EQ(Read(dir / "outside" / "precious.txt"), "keep");
}

TEST_F(Files, TreeCopy)
{
    Write(dir / "src" / "a.txt", "a");
    Write(dir / "src" / "noext", "n");
    Write(dir / "src" / "sub" / "b.dat", "b");
    Write(dir / "src" / "sub" / "deeper" / "c.txt", "c");
    Write(dir / "outside" / "secret.txt", "s");
    fs::create_directory_symlink(dir / "outside", dir / "src" / "sub" / "link");
    fs::create_symlink(dir / "outside" / "secret.txt", dir / "src" / "secret.txt");

    char source[256], dest[256];
    std::snprintf(source, sizeof source, "%s", P("src").c_str());
    std::snprintf(dest, sizeof dest, "%s", P("copy\\of\\src").c_str());
    ASSERT_TRUE(XCopyDirectory(source, dest, "*.*", sizeof source, sizeof dest));
    EXPECT_EQ(std::string(source), P("src\\")) << "the caller's paths gain a backslash";
    EXPECT_EQ(Read(dir / "copy" / "of" / "src" / "a.txt"), "a");
    EXPECT_EQ(Read(dir / "copy" / "of" / "src" / "noext"), "n") << "*.* matches names without a dot";
    EXPECT_EQ(Read(dir / "copy" / "of" / "src" / "sub" / "b.dat"), "b");
    EXPECT_EQ(Read(dir / "copy" / "of" / "src" / "sub" / "deeper" / "c.txt"), "c");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy" / "of" / "src" / "sub" / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy" / "of" / "src" / "secret.txt")));

    std::snprintf(source, sizeof source, "%s", P("src").c_str());
    std::snprintf(dest, sizeof dest, "%s", P("pattern").c_str());
    ASSERT_TRUE(XCopyDirectory(source, dest, "*.txt", sizeof source, sizeof dest));
    EXPECT_TRUE(fs::exists(dir / "pattern" / "a.txt"));
    EXPECT_FALSE(fs::exists(dir / "pattern" / "noext"));
    EXPECT_TRUE(fs::exists(dir / "pattern" / "sub" / "b.dat")) << "sub-folders are copied whole";

    std::snprintf(source, sizeof source, "%s", P("src").c_str());
    std::snprintf(dest, sizeof dest, "%s", P("src\\sub\\inside").c_str());
    EXPECT_FALSE(XCopyDirectory(source, dest, "*.*", sizeof source, sizeof dest)) << "into itself";
    std::snprintf(dest, sizeof dest, "%s", P("none").c_str());
    char missing[] = "\\no\\such\\folder";
    EXPECT_FALSE(XCopyDirectory(missing, dest, "*.*", sizeof missing, sizeof dest));
    std::string exact = P("src");
    std::vector<char> full(exact.begin(), exact.end());
    full.push_back(0);
    std::snprintf(dest, sizeof dest, "%s", P("other").c_str());
    EXPECT_FALSE(XCopyDirectory(full.data(), dest, "*.*", static_cast<uint32_t>(full.size()), sizeof dest))
        << "no room for the backslash";
}

struct Visit {
    std::vector<std::string> events;
};

void Record(const char *name, uint8_t kind, void *data)
{
    static_cast<Visit *>(data)->events.push_back(std::to_string(kind) + ":" + name);
}

TEST_F(Files, WalksAndSearches)
{
    Write(dir / "w" / "a.txt", "");
    Write(dir / "w" / "B", "");
    Write(dir / "w" / "sub" / "c.txt", "");
    Write(dir / "w" / ".svn" / "entries", "");

    Visit visit;
    ApplyFuncToDirectory(P("w").c_str(), "*.*", Record, DIRF_RECURSE, &visit);
    const std::vector<std::string> expected = {"1:sub", "0:c.txt", "2:sub", "0:B", "0:a.txt"};
    EXPECT_EQ(visit.events, expected) << ".svn is never entered";

    visit.events.clear();
    ApplyFuncToDirectory(P("w").c_str(), "*.TXT", Record, 0, &visit);
    EXPECT_EQ(visit.events, std::vector<std::string>{"0:a.txt"});

    visit.events.clear();
    ApplyFuncToDirectory(P("w\\").c_str(), "a*", Record, DIRF_FULLPATH, &visit);
    EXPECT_EQ(visit.events, (std::vector<std::string>{"1:sub", "2:sub", "0:" + P("w\\a.txt")}))
        << "flag 4 alone still walks the sub-folders";

    struct Case {
        const char *pattern;
        const char *name;
        bool match;
    };
    const Case patterns[] = {
        {"*.*", "noext", true}, {"*.txt", "A.TXT", true}, {"?.txt", "ab.txt", false},
        {"read*.*", "readme", true}, {"*.tga", "x.tgax", false}, {"a?c", "abc", true},
    };
    for (const Case &c : patterns) {
        EXPECT_EQ(platform::MatchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    }

    uintptr_t search = 99;
    char name[128];
    std::vector<std::string> found;
    for (char *n = FindFirstDirectory(P("w").c_str(), &search, name); n; n = FindNextDirectory(search, name)) {
        found.push_back(n);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"B", "a.txt"})) << "folders are passed over";
    EXPECT_EQ(FindNextDirectory(search, name), nullptr) << "a finished search stays finished";
    EXPECT_EQ(FindFirstDirectory(P("nowhere").c_str(), &search, name), nullptr);
    EXPECT_EQ(search, 0u);
}

TEST_F(Files, StandardPathsAndDrives)
{
    AllocString("C:\\zvx\\", &_ResourceBase.rootpath);
    AllocString("C:\\zvx\\System\\", &_ResourceBase.systempath);
    EXPECT_STREQ(MakeResourcePath("Auth"), "C:\\zvx\\System\\Resources\\Auth\\");
    EXPECT_STREQ(MakeSystemPath("Fonts"), "C:\\zvx\\System\\Fonts\\");
    EXPECT_STREQ(MakePathFromSystem("ZVX"), "C:\\zvx\\ZVX\\");
    EXPECT_STREQ(MakePathFromBase("C:\\base", "sub\\", "name"), "C:\\base\\sub\\name\\");
    EXPECT_STREQ(MakeFilename("C:\\folder", "system.ini"), "C:\\folder\\system.ini");
    EXPECT_STREQ(MakeFilename("C:\\folder\\", "system.ini"), "C:\\folder\\system.ini");
    FreeString(&_ResourceBase.rootpath);
    FreeString(&_ResourceBase.systempath);

    char text[64];
    struct Case {
        uint64_t bytes;
        uint32_t amount;
        const char *why;
    };
    const Case scaled[] = {
        {8ull << 30, 8388608, "8 GB divided once"},
        {1ull << 32, 4194304, "exactly 2^32 is scaled too"},
        {(1ull << 32) - 1, 0xFFFFFFFFu, "fits as it is"},
    };
    for (const Case &c : scaled) {
        EXPECT_EQ(ScaleDiskSpace(c.bytes, text), c.amount) << c.why;
    }
    ScaleDiskSpace(8ull << 30, text);
    EXPECT_EQ(std::string(text), std::string("8 ") + GetExecUnitText(1, 3));

    const fs::space_info space = fs::space("/");
    char expected[64];
    const uint32_t total = GetTotalDiskSpace(3, text);
    EXPECT_EQ(total, ScaleDiskSpace(space.capacity, expected));
    EXPECT_STREQ(text, expected);
    std::strcpy(text, "untouched");
    EXPECT_EQ(GetFreeDiskSpace(26, text), 0u);
    EXPECT_STREQ(text, "untouched");

    InitDriveList();
    ASSERT_GE(CountDrives(), 1u);
    T_DISK_DRIVE *first = GetFirstDrive();
    EXPECT_EQ(first->number, 3u);
    EXPECT_EQ(GetDriveByName("SYSTEM"), first) << "names compared without case";
    EXPECT_EQ(GetDriveByIndex(0), first);
    uint32_t count = 0;
    for (T_DISK_DRIVE *d = GetFirstDrive(); d->node.succ; d = GetNextDrive(d)) {
        EXPECT_STREQ(d->node.name, d->volume);
        ++count;
    }
    EXPECT_EQ(count, CountDrives());
    FreeDriveList();
    EXPECT_EQ(CountDrives(), 0u);
}

}  // namespace
