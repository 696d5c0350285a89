// The log: levels, the hook, "Log.txt" in the three modes, the 511-character cut, the
// debugger channel, long log folders and the per-thread format buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "exec/tests/testing.h"

using namespace exectest;

namespace {

// The log hook is a plain function without a context argument, so it reaches the running test's
// lines through this pointer. SetUp aims it at lines_ and TearDown clears it; while it is null,
// Hook drops the text.
std::vector<std::string> *hooked = nullptr;
void Hook(char *text)
{
    if (hooked) {
        hooked->push_back(text);
    }
}

// A log folder of the test's own; the exec base's log fields are set directly.
class Log : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = UniqueTempFolder("log");
        // Taken before the fields below change. Clearing logpath drops only the reference; the
        // previous value stays in saved_ until TearDown puts it back.
        saved_ = _ExecBase;
        _ExecBase.logpath = {};
        _ExecBase.loghook = nullptr;
        _ExecBase.logtofile = 0;
        _ExecBase.loglevel = 0;
        hooked = &lines_;
    }

    void TearDown() override
    {
        // Runs while the test's own log fields are still in place and before its folder is
        // removed.
        CloseLog();
        hooked = nullptr;
        _ExecBase.logpath = saved_.logpath;
        _ExecBase.loghook = saved_.loghook;
        _ExecBase.logtofile = saved_.logtofile;
        _ExecBase.loglevel = saved_.loglevel;
        RemoveTempFolder(folder_);
    }

    // Runs InitLog as the exec start-up does: the switch first, then the log.
    void Start(uint16_t mode, const std::string &folder)
    {
        T_EXEC_INIT init = {};
        init.logmode = mode;
        // Strictly less, because the copy below also moves the terminating zero. A failed check
        // leaves only Start, not the calling test.
        ASSERT_LT(folder.size(), sizeof(init.logpath));
        std::memcpy(init.logpath, folder.c_str(), folder.size() + 1);
        _ExecBase.logtofile = mode;
        InitLog(&init);
    }

    std::string Folder() const { return folder_.string() + "/"; }
    std::filesystem::path LogFile() const { return folder_ / "Log.txt"; }

    std::filesystem::path folder_;
    T_EXEC_BASE saved_;
    std::vector<std::string> lines_;
};

// The date and time vary from run to run, so only their digit pattern is fixed. regex_match needs
// the whole string to fit, so nothing may follow the line feed.
const std::regex kInitLine("Exec Log Init \\d\\d/\\d\\d/\\d\\d at \\d\\d:\\d\\d:\\d\\d\n");

TEST_F(Log, NewLogStartsWithCreateThenInit)
{
    Write(LogFile(), "old line\n");
    Start(2, Folder());
    const std::string text = Read(LogFile());
    ASSERT_EQ(text.rfind("Log Create\n", 0), 0u) << text;
    // "Log Create" and its line feed are 11 characters. The rest must be the init line alone,
    // which also proves that the old line is gone.
    EXPECT_TRUE(std::regex_match(text.substr(11), kInitLine)) << text;
}

TEST_F(Log, AppendKeepsTheOldLinesAndAddsInitAtTheEnd)
{
    Write(LogFile(), "first\nsecond\n");
    Start(1, Folder());
    myprintf(0, "after %d", 3);
    const std::string text = Read(LogFile());
    ASSERT_EQ(text.rfind("first\nsecond\n", 0), 0u) << text;
    const std::string rest = text.substr(13);
    // The 13 old characters are already cut off, so this finds the end of the init line. Without a
    // line feed, npos + 1 wraps to 0 and the empty first line fails the match.
    const size_t cut = rest.find('\n') + 1;
    EXPECT_TRUE(std::regex_match(rest.substr(0, cut), kInitLine)) << text;
    EXPECT_EQ(rest.substr(cut), "after 3\n");
}

TEST_F(Log, ModeZeroWithoutHookDoesNothing)
{
    Start(0, Folder());
    EXPECT_EQ(myprintf(0, "nobody hears %s", "this"), 0);
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(Log, LevelsFilterMessages)
{
    struct Case {
        uint32_t level;
        bool shown;
    };
    // With the level at 1, the last row passes only under a signed comparison: -1 is below 1,
    // while 4294967295 would be filtered out.
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {0xFFFFFFFFu, true}};  // -1 as signed
    Start(1, Folder());
    SetPrintfPipe(Hook);
    _ExecBase.loglevel = 1;
    for (const Case &c : cases) {
        // Emptied for each row, so that the size below counts the lines of this one call.
        lines_.clear();
        const int n = myprintf(c.level, "level %u", c.level);
        EXPECT_EQ(n > 0, c.shown) << c.level;
        EXPECT_EQ(lines_.size(), c.shown ? 1u : 0u) << c.level;
    }
    const std::string text = Read(LogFile());
    EXPECT_NE(text.find("level 0\n"), std::string::npos);
    EXPECT_NE(text.find("level 1\n"), std::string::npos);
    EXPECT_EQ(text.find("level 2\n"), std::string::npos);
}

TEST_F(Log, LongMessageIsCutTo511EverywhereAndTheHookGetsNoLineFeed)
{
    if (std::getenv("ZVX_DEBUG_OUTPUT")) {
        GTEST_SKIP() << "the debugger channel goes to a file here";
    }
    Start(1, Folder());
    SetPrintfPipe(Hook);
    const std::string longtext(600, 'x');
    testing::internal::CaptureStderr();
    const int n = myprintf(0, "%s", longtext.c_str());
    const std::string debugger = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 511);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], std::string(511, 'x'));
    EXPECT_EQ(debugger, "------------- Vantor Message ------------- " + std::string(511, 'x') + "\n");
    const std::string text = Read(LogFile());
    // The last 512 bytes are the 511 kept characters plus the line feed that the file gets and the
    // hook does not.
    EXPECT_EQ(text.substr(text.size() - 512), std::string(511, 'x') + "\n");
}

TEST_F(Log, HookAloneNeedsNoFile)
{
    SetPrintfPipe(Hook);
    EXPECT_EQ(myprintf(0, "to the hook"), 11);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "to the hook");
    SetPrintfPipe(nullptr);
    EXPECT_EQ(myprintf(0, "gone"), 0);
}

TEST_F(Log, LongAndBackslashFoldersWork)
{
    // Beyond the 256 bytes of a fixed path buffer through the start-up record, and beyond
    // the record's 512 when the folder is set later.
    std::filesystem::path deep = folder_;
    // Each level adds 91 characters with its separator: four add 364, and the eight reached below
    // add 728.
    for (int i = 0; i < 4; ++i) {
        deep /= std::string(90, char('a' + i));
    }
    std::filesystem::create_directories(deep);
    Start(1, deep.string() + "/");
    myprintf(0, "deep");
    EXPECT_NE(Read(deep / "Log.txt").find("deep\n"), std::string::npos);
    for (int i = 4; i < 8; ++i) {
        deep /= std::string(90, char('a' + i));
    }
    std::filesystem::create_directories(deep);
    // Start would refuse a path this long, so the field is set directly. The next message must
    // follow the new folder without another InitLog.
    AllocString((deep.string() + "/").c_str(), &_ExecBase.logpath);
    myprintf(0, "deeper");
    EXPECT_NE(Read(deep / "Log.txt").find("deeper\n"), std::string::npos);
    CloseLog();

    std::string designed = Folder();
    for (char &c : designed) {
        if (c == '/') {
            c = '\\';
        }
    }
    // The folder is handed over with backslashes but read back through LogFile with the host's
    // separators, so the log has to convert them before opening.
    Start(1, designed);
    myprintf(0, "designed form");
    EXPECT_NE(Read(LogFile()).find("designed form\n"), std::string::npos);
}

TEST_F(Log, UnopenableLogStillReachesTheHook)
{
    // The subfolder is never created, so the file cannot be opened. The message still counts as
    // delivered: 10 is the length of "still here".
    Start(1, Folder() + "missing/");
    SetPrintfPipe(Hook);
    EXPECT_EQ(myprintf(0, "still here"), 10);
    EXPECT_EQ(lines_.size(), 1u);
}

TEST(FormatTempString, CutsTo1023AndIsPerThread)
{
    const std::string longtext(2000, 'y');
    const char *mine = FormatTempString("%s", longtext.c_str());
    EXPECT_EQ(std::string(mine), std::string(1023, 'y'));

    const char *theirs = nullptr;
    std::string seen;
    // The text is copied inside the thread because its buffer need not outlive it. Afterwards
    // theirs serves only as an address to compare, and join makes both results visible here.
    std::thread([&] {
        theirs = FormatTempString("other %d", 7);
        seen = theirs;
    }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(seen, "other 7");
    EXPECT_EQ(std::string(mine), std::string(1023, 'y'));  // untouched by the other thread
}

TEST(AssertMessage, ReportsNothingAndReturnsZero)
{
    EXPECT_EQ(AssertMessage("FFT", 37, "(sign == 1 || sign == -1)", "Wrong sign"), 0);
}

}  // namespace
