// The project database and the project update on a fixture installation of the nine folders
// built in a temporary folder: what each pass records and copies, the database file's reader
// against damaged files, a root that cannot be written, links, a crafted database, and the
// progress window's pump starting the command again, closing the Finder and cancelling.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "exec/byteorder.h"
#include "exec/resources.h"
#include "intuition/progress.h"
#include "platform/files.h"
#include "tools/finder/projectupdate.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs::path;
using Names = std::set<std::string>;

// The files of the fixture installation, relative to its root.
const char *const kFixture[] = {
    "Projects/main.cpp", "Projects/main.h", "Projects/notes.txt", "Projects/.svn/old.cpp", "Projects/sub/deep.h",
    "Include/api.h",     "Include/api.txt", "Resources/a.dat",    "Resources/Scripts/s.lua",
    "Tarrow/t.bin",      "Tarrow/deep/u.bin", "ZVX/game.ini",     "Creation/model.max",
    "Lib/z.lib",         "Other/o.cpp",
};

// Each test runs on its own copy of the fixture files, with the program's root path pointing at it
// through _ResourceBase. That root, the progress interval and the pump hook are global state, so
// whatever SetUp or a test changes there TearDown has to put back.
class ProjectUpdate : public findertest::FinderDriven {
protected:
    void SetUp() override
    {
        FinderDriven::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone, so it
        // has to be asked for here. On this early return savedroot stays empty, which TearDown
        // reads as "the root was never replaced".
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        root = places / "install";
        for (const char *file : kFixture) {
            fs::create_directories((root / file).parent_path());
            // Each file holds its own relative path as its text, so comparing a copy byte for byte
            // also shows that it came from the right source.
            std::ofstream(root / file) << file;
        }
        // Every file draws the progress window, so that the pump counts are the files'.
        SetProjectProgressInterval(0);
        savedroot = _ResourceBase.rootpath.text;
        // The root ends in a backslash, so System() can append a relative name directly.
        AllocString((inttest::Sys(root.string()) + "\\").c_str(), &_ResourceBase.rootpath);
        system = _ResourceBase.rootpath.text;
    }
    void TearDown() override
    {
        // The hook goes first: a test's lambda refers to that test's locals, which are gone by
        // now, and nothing below may pump into it.
        SetPumpOSMessageHook(nullptr);
        SetProjectProgressInterval(50000);
        if (!savedroot.empty()) {
            AllocString(savedroot.c_str(), &_ResourceBase.rootpath);
        }
        // The read-only test can stop at an ASSERT with the folder still locked, so the rights are
        // given back before the base tears down. The error code keeps a missing root, as after an
        // early return from SetUp, from throwing.
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, ignored);
        FinderDriven::TearDown();
    }
    // The files below "Update", relative to it.
    Names Updated() const
    {
        Names names;
        // The iterator throws on a missing folder, and a run that copied nothing may leave none,
        // so that case yields an empty set.
        if (!fs::exists(root / "Update")) {
            return names;
        }
        // The walk does not descend into linked folders, and folders themselves are not counted,
        // so an "Update" tree of empty folders also gives an empty set.
        for (const auto &e : fs::recursive_directory_iterator(root / "Update")) {
            if (e.is_regular_file()) {
                names.insert(fs::relative(e.path(), root / "Update").string());
            }
        }
        return names;
    }
    std::vector<T_PROJECT_ENTRY> Database() const
    {
        const std::vector<uint8_t> bytes = Bytes(root / PROJECT_DATABASE);
        std::vector<T_PROJECT_ENTRY> entries;
        EXPECT_TRUE(ReadProjectDatabaseImage(bytes.data(), bytes.size(), &entries));
        return entries;
    }
    // Turns a fixture name into the form the database stores: "Lib/z.lib" becomes the root
    // followed by "Lib\z.lib".
    std::string System(const std::string &relative) const
    {
        std::string s = system + relative;
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }
    // A file that can't be opened reads as no bytes, so two missing files compare equal; a test
    // that needs the file to exist must check that separately.
    static std::vector<uint8_t> Bytes(const path &file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    path root;
    std::string savedroot, system;
};

// The Tarrow files never get a database entry, so the tests expect them in every completed update,
// changed or not.
const Names kTarrow = {"Tarrow/t.bin", "Tarrow/deep/u.bin"};

TEST_F(ProjectUpdate, RightAfterTheDatabaseOnlyTarrowIsCopiedThenWhatChanged)
{
    // A sparse file past 4 GiB: the format keeps the size's low 32 bits.
    fs::resize_file(root / "Lib/z.lib", (uint64_t(1) << 32) + 5);
    ASSERT_TRUE(UpdateProjectDatabase());
    const std::vector<T_PROJECT_ENTRY> recorded = Database();
    std::vector<std::string> paths;
    for (const T_PROJECT_ENTRY &e : recorded) {
        paths.push_back(e.path);
        // The cast drops the same high bits as the format does: 4294967301 becomes 5 for z.lib.
        // The literal 5 below checks the value independently of this cast.
        EXPECT_EQ(e.size, uint32_t(fs::file_size(platform::HostPath(e.path.c_str()))));
        if (e.path == System("Lib/z.lib")) {
            EXPECT_EQ(e.size, 5u);
        }
    }
    // Folder order is up to the file system, so both sides are sorted. They are vectors and not
    // sets because s.lua has to appear exactly twice, which makes ten entries for nine files.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected = {
        System("Projects/main.cpp"), System("Projects/main.h"),  System("Projects/sub/deep.h"),
        System("Include/api.h"),     System("Resources/a.dat"),  System("Resources/Scripts/s.lua"),
        System("Resources/Scripts/s.lua"),  // met by "Resources" and by "Resources\Scripts"
        System("ZVX/game.ini"),      System("Creation/model.max"), System("Lib/z.lib"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected) << "patterns kept, .svn skipped, Tarrow and Other not recorded";
    EXPECT_FALSE(fs::exists(root / "Update")) << "the database command never touches Update";
    EXPECT_EQ(ProjectDatabaseList()->head->succ, nullptr) << "the list emptied";
    FreeProjectLists();

    const std::vector<uint8_t> database = Bytes(root / PROJECT_DATABASE);
    ASSERT_TRUE(MakeProjectUpdate());
    EXPECT_EQ(Updated(), kTarrow);
    EXPECT_EQ(Bytes(root / "Update/Tarrow/deep/u.bin"), Bytes(root / "Tarrow/deep/u.bin"));

    // A write time touched without a change, and a new source in a new sub-folder.
    const auto when = fs::last_write_time(root / "Include/api.h");
    // Size and contents stay as recorded, so the write time alone must make the file count as
    // changed.
    fs::last_write_time(root / "Include/api.h", when + std::chrono::seconds(3));
    fs::create_directories(root / "Projects/new/er");
    std::ofstream(root / "Projects/new/er/x.cpp") << "x";
    std::ofstream(root / "Projects/x.txt") << "not a source";
    // Clears the first run's output, so that what is found below was copied by the second run.
    fs::remove_all(root / "Update");
    ASSERT_TRUE(MakeProjectUpdate());
    Names now = kTarrow;
    now.insert({"Include/api.h", "Projects/new/er/x.cpp"});
    EXPECT_EQ(Updated(), now);
    EXPECT_EQ(Bytes(root / PROJECT_DATABASE), database) << "the update never rewrites the database";
    EXPECT_FALSE(ProjectCommandRunning());
}

TEST_F(ProjectUpdate, NoDatabaseCopiesNothingAndClosesItsWindow)
{
    EXPECT_FALSE(MakeProjectUpdate());
    EXPECT_TRUE(Updated().empty());
    EXPECT_EQ(IFindWindow("Making project update"), nullptr) << "the progress window closed";
    // A database of no entries is valid: everything counts as changed.
    const std::vector<uint8_t> empty = MakeProjectDatabaseImage({});
    EXPECT_EQ(empty, (std::vector<uint8_t>{0, 0, 0, 0}));
    std::ofstream(root / PROJECT_DATABASE, std::ios::binary).write(reinterpret_cast<const char *>(empty.data()), 4);
    EXPECT_TRUE(MakeProjectUpdate());
    // Nine distinct files match the recorded folders and Tarrow adds two, which gives 11.
    EXPECT_EQ(Updated().size(), 11u) << "every file a row matches, Scripts' once";
}

// An entry image of the format: 40 bytes, then the path.
std::vector<uint8_t> Entry(const std::string &path, uint32_t length, uint32_t size = 1)
{
    std::vector<uint8_t> e(PROJECT_IMAGE, 0);
    // The length is taken as given and not from the path, so a case can make the two disagree. It
    // counts the NUL, which the caller has to append to the path itself.
    PutLe32(e.data() + 20, length);
    PutLe32(e.data() + 28, size);
    e.insert(e.end(), path.begin(), path.end());
    return e;
}

// The little-endian entry count that opens a database image. It need not match the entries that
// follow, which several damaged cases rely on.
std::vector<uint8_t> Counted(uint32_t n)
{
    std::vector<uint8_t> c(4);
    PutLe32(c.data(), n);
    return c;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST_F(ProjectUpdate, TheReaderRoundTripsAndADamagedDatabaseCopiesNothing)
{
    // The values sit at the edges: sizes and times with the top bit set, which a signed conversion
    // would spoil, and a path of 511 characters, which with its NUL fills the limit of 512 bytes.
    const std::vector<T_PROJECT_ENTRY> entries = {
        {System("Projects/main.cpp"), 7, {0x89ABCDEF, 0x01D9F00D}},
        {System("Lib/z.lib"), 0xFFFFFFFF, {0, 0}},
        {std::string(511, 'p'), 3, {1, 2}},
    };
    const std::vector<uint8_t> image = MakeProjectDatabaseImage(entries);
    // Four bytes of count, three 40-byte entry heads, then the paths: the 2 is the NUL of each of
    // the first two, and 512 is the third path with its own.
    ASSERT_EQ(image.size(), 4 + 3 * PROJECT_IMAGE + entries[0].path.size() + entries[1].path.size() + 2 + 512);
    EXPECT_EQ(Le32(image.data() + 4 + 20), entries[0].path.size() + 1) << "the length counts the NUL";
    EXPECT_EQ(Le32(image.data() + 4 + 24), 0u);
    EXPECT_EQ(Le32(image.data() + 4 + 32), 0x89ABCDEFu);
    std::vector<T_PROJECT_ENTRY> back;
    ASSERT_TRUE(ReadProjectDatabaseImage(image.data(), image.size(), &back));
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < back.size(); i++) {
        EXPECT_EQ(back[i].path, entries[i].path);
        EXPECT_EQ(back[i].size, entries[i].size);
        EXPECT_EQ(back[i].time.low, entries[i].time.low);
        EXPECT_EQ(back[i].time.high, entries[i].time.high);
    }
    EXPECT_TRUE(MakeProjectDatabaseImage({{std::string(512, 'p'), 0, {}}}).empty()) << "a path of 513 bytes";

    const std::string good = System("Projects/main.cpp");
    const uint32_t n = uint32_t(good.size() + 1);
    const std::vector<uint8_t> whole = Entry(good + '\0', n);
    // Each case breaks one rule of the format or of the paths allowed in it. The count of 2^31
    // also tests the arithmetic: times 40 bytes it is 20 times 2^32, which would wrap to 0 in 32
    // bits. In the last case 17 is the 16 characters after the root plus the NUL.
    const struct {
        std::vector<uint8_t> bytes;
        const char *why;
    } cases[] = {
        {{}, "empty"},
        {{1, 0, 0}, "3 bytes"},
        {Join({Counted(0x80000000u), whole}), "a count of 2^31"},
        {Join({Counted(2), whole}), "a count larger than the entries"},
        {Join({Counted(1), Entry("", 0)}), "a path length of 0"},
        {Join({Counted(1), Entry(std::string(512, 'a') + '\0', 513)}), "a path length of 513"},
        {Join({Counted(1), Entry(std::string(599, 'a') + '\0', 600)}), "a path length of 600"},
        {Join({Counted(1), Entry(good + 'x', n)}), "a path without its NUL"},
        {Join({Counted(1), Entry(good.substr(0, 4) + '\0' + good.substr(5) + '\0', n)}), "a NUL inside the path"},
        {Join({Counted(1), Entry(good.substr(0, 6), n)}), "cut inside a path"},
        {Join({Counted(1), whole, {0}}), "a byte after the last entry"},
        {Join({Counted(1), Entry(std::string("C:\\etc\\passwd") + '\0', 14)}), "a path outside the root"},
        {Join({Counted(1), Entry(system + "Projects\\..\\..\\x" + '\0', uint32_t(system.size() + 17))}), "a step out"},
    };
    t_Window *finder = Active(places.string());
    ASSERT_TRUE(UpdateProjectDatabase());
    for (const auto &c : cases) {
        std::ofstream(root / PROJECT_DATABASE, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(c.bytes.data()), std::streamsize(c.bytes.size()));
        EXPECT_FALSE(MakeProjectUpdate(finder)) << c.why;
        // Not even the Tarrow files may be there, although they need no entry: the database has to
        // be rejected before any copying starts.
        EXPECT_TRUE(Updated().empty()) << c.why;
        t_Window *box = FinderLastBox();
        EXPECT_NE(box, nullptr) << "a box reports it: " << c.why;
        // The box is removed so that it can't be taken for the next case's. EXPECT does not stop
        // the test, hence the null check.
        if (box != nullptr) {
            RemoveWindow(box);
        }
    }
    // Asked once after the loop, so these show that both messages occurred, not which case caused
    // which.
    EXPECT_TRUE(Logged("is damaged"));
    EXPECT_TRUE(Logged("names a file outside the installation"));
}

TEST_F(ProjectUpdate, AFailedWriteLeavesTheOldDatabaseByteForByte)
{
    ASSERT_TRUE(UpdateProjectDatabase());
    const std::vector<uint8_t> before = Bytes(root / PROJECT_DATABASE);
    // Gives a new database one more entry. Without it a successful rewrite could produce the same
    // bytes and go unnoticed.
    std::ofstream(root / "Lib/more.lib") << std::string(4096, 'm');
    // The tests run as the super-user, whom a read-only folder does not stop: writes past
    // 16 bytes fail with EFBIG, as a full disk would stop them.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; ignored, it lets the write return its error
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 16;
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because the limit covers the whole process, including
    // test output sent to a file. Limit, signal and rights are restored before any check can
    // report.
    const bool written = UpdateProjectDatabase();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    fs::permissions(root, fs::perms::owner_all);
    EXPECT_FALSE(written);
    EXPECT_EQ(Bytes(root / PROJECT_DATABASE), before);
    EXPECT_TRUE(Logged("WriteProjectDatabase: can't create"));
    // The fixture puts no plain files directly in the root, so any besides the database must be a
    // leftover of the failed write.
    for (const auto &e : fs::directory_iterator(root)) {
        EXPECT_TRUE(e.is_directory() || e.path().filename() == PROJECT_DATABASE) << "no temporary left: " << e.path();
    }
}

TEST_F(ProjectUpdate, LinksAreNeitherWalkedNorCopied)
{
    const path outside = places / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.cpp") << "s";
    fs::create_directory_symlink(outside, root / "Projects/linked");
    // The link's own name matches the source pattern, so it would be recorded if links were
    // followed. The linked folder in Tarrow tests the same for the files copied without an entry.
    fs::create_symlink(outside / "secret.cpp", root / "Projects/alias.cpp");
    fs::create_directory_symlink(outside, root / "Tarrow/linked");
    ASSERT_TRUE(UpdateProjectDatabase());
    for (const T_PROJECT_ENTRY &e : Database()) {
        EXPECT_EQ(e.path.find("linked"), std::string::npos) << e.path;
        EXPECT_EQ(e.path.find("alias"), std::string::npos) << e.path;
    }
    ASSERT_TRUE(MakeProjectUpdate());
    EXPECT_EQ(Updated(), kTarrow);
    // An "Update" that is a link out of the installation is never written through.
    fs::remove_all(root / "Update");
    const path elsewhere = places / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, root / "Update");
    EXPECT_TRUE(MakeProjectUpdate());
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The pump of the progress window: what the host would deliver meanwhile.
std::function<void()> pumped;
// The hook is a plain function without captures, so it forwards to pumped, which can hold a lambda
// over a test's locals. Calling an empty std::function would throw, hence the check.
void Pump()
{
    if (pumped) {
        pumped();
    }
}

TEST_F(ProjectUpdate, WhileItPumpsASecondStartIsRefusedAndACloseWaits)
{
    t_Window *finder = Active(places.string());
    ASSERT_TRUE(UpdateProjectDatabase());
    uint32_t pumps = 0;
    bool openduring = false;
    pumped = [&] {
        // Acts once, on the third pump, when the command is well under way. The counter has moved
        // on before the messages are sent, so a pump nested inside them does not send them again.
        if (pumps++ == 2) {
            SendWindowMessage(finder, FINDER_ITEM_PROJECT_UPDATE, APP_MENU_MESSAGE, nullptr);
            SendWindowMessage(finder, 0, ACT_TERMINATE, nullptr);
            // Recorded here because the window is gone once the command has ended and the waiting
            // close is served.
            openduring = IsWindow(finder) && FinderOf(finder) != nullptr;
        }
    };
    SetPumpOSMessageHook(Pump);
    const uint32_t open = OpenFinderCount();
    SendWindowMessage(finder, FINDER_ITEM_PROJECT_UPDATE, APP_MENU_MESSAGE, nullptr);
    SetPumpOSMessageHook(nullptr);
    pumped = nullptr;
    // Proves that the branch above ran; with fewer pumps nothing would have been sent and the
    // checks below would mean little.
    EXPECT_GT(pumps, 2u);
    EXPECT_TRUE(Logged("MakeProjectUpdate: another project command is running"));
    EXPECT_TRUE(openduring) << "the close waits for the command";
    EXPECT_EQ(OpenFinderCount(), open - 1) << "and is served after it";
    EXPECT_EQ(Updated(), kTarrow) << "the first command ran to its end";
    EXPECT_FALSE(ProjectCommandRunning());
}

TEST_F(ProjectUpdate, EscapeStopsEitherCommandBetweenTwoFiles)
{
    ASSERT_TRUE(UpdateProjectDatabase());
    const std::vector<uint8_t> before = Bytes(root / PROJECT_DATABASE);
    uint32_t pumps = 0, at = 0;
    pumped = [&] {
        // Counts from 1, so at names the pump that posts Escape, and at 0 it never fires. The
        // count must be reset before each command.
        if (++pumps == at) {
            PostKeyMessage(KEYCODE_ESCAPE, QUAL_KEYBOARD | QUAL_PRESSED);
        }
    };
    SetPumpOSMessageHook(Pump);
    // The database: cancelled in its recording pass, nothing written.
    std::ofstream(root / "Lib/more.lib") << "more";
    // With an interval of 0 the files draw one by one, so the fourth pump falls while files are
    // still being recorded. The added more.lib makes a database written by mistake differ from the
    // old one.
    at = 4;
    EXPECT_FALSE(UpdateProjectDatabase());
    EXPECT_EQ(Bytes(root / PROJECT_DATABASE), before);
    EXPECT_TRUE(Logged("UpdateProjectDatabase: cancelled, nothing written"));
    // The update: cancelled after the first copy, which it keeps. Its pumps: "Preparing
    // update", 13 files compared, then one before each copy.
    pumps = 0;
    // The 13 are the ten entries of the fixture, with s.lua met twice, more.lib and the two Tarrow
    // files. Pump 15 comes before the first copy and pump 16 before the second, so Escape at 16
    // leaves one file copied.
    at = 1 + 13 + 2;
    EXPECT_FALSE(MakeProjectUpdate());
    SetPumpOSMessageHook(nullptr);
    pumped = nullptr;
    EXPECT_EQ(Updated().size(), 1u);
    // The three are the two Tarrow files and more.lib, which has no entry because the database
    // command before was cancelled.
    EXPECT_TRUE(Logged("MakeProjectUpdate: cancelled after 1 of 3 files copied"));
}

}  // namespace
