// The services the plug-ins share: the save stream (CR LF, one step, a failed stream leaving
// the old file), the bounded block reader and writer over every field kind, and the close of
// a tool's dependent windows.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/tests/app_fixture.h"
#include "exec/savestream.h"
#include "exec/tests/testing.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;
using apptest::AppTest;

// Every test runs in a temporary folder of its own, so the save stream writes real files and a
// test can list what is left there. The block and window tests use only what the base fixture
// gives.
class Services : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder = exectest::UniqueTempFolder("services");
    }
    void TearDown() override
    {
        // The save stream is shared state outside the fixture. A test that stops early may leave a
        // file begun, so it is ended here while its folder still exists. With no file begun the
        // call does nothing and returns true.
        EndSaveFile();
        exectest::RemoveTempFolder(folder);
        AppTest::TearDown();
    }
    std::string Sys(const char *name) const { return exectest::Sys(folder / name); }
    fs::path folder;
};

// ---- the save stream ----------------------------------------------------------------------

TEST_F(Services, TheSaveStreamWritesCrLfAndAWholeFileAtTheEnd)
{
    exectest::Write(folder / "page.h", "the old page\r\n");
    InitSaveFile(Sys("page.h").c_str());
    SavePrint("// page\n");
    // One newline lies inside the text and none at its end: each \n must become CR LF wherever it
    // stands, and no line end may be added after "int b;".
    SavePrint("int a;\nint b;");
    // A null text adds nothing and does not fail the stream, as the result below shows.
    SavePrint(nullptr);
    EXPECT_EQ(exectest::Read(folder / "page.h"), "the old page\r\n") << "nothing is seen before the end";
    EXPECT_TRUE(EndSaveFile());
    EXPECT_EQ(exectest::Read(folder / "page.h"), "// page\r\nint a;\r\nint b;");
    std::vector<std::string> left;
    // The listing would show a temporary file under whatever name it was given.
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"page.h"}) << "no temporary file stays";
}

TEST_F(Services, ASecondFileFinishesTheFirst)
{
    InitSaveFile(Sys("first.txt").c_str());
    SavePrint("one\n");
    // No EndSaveFile comes before this call: beginning a second file has to finish the first one
    // by itself.
    InitSaveFile(Sys("second.txt").c_str());
    EXPECT_EQ(exectest::Read(folder / "first.txt"), "one\r\n") << "complete once the next is begun";
    SavePrint("two\n");
    EXPECT_FALSE(fs::exists(folder / "second.txt"));
    EXPECT_TRUE(EndSaveFile());
    EXPECT_EQ(exectest::Read(folder / "second.txt"), "two\r\n");
    SavePrint("nowhere\n");
    EXPECT_TRUE(EndSaveFile()) << "no file begun: nothing to fail";
}

TEST_F(Services, AFailedStreamLeavesTheOldFileAndSaysSo)
{
    // A folder that does not exist, then a file system that takes no more than 16 bytes.
    InitSaveFile(Sys("missing\\page.h").c_str());
    // Printing after a failed start must do no harm. The failure is reported by EndSaveFile, so a
    // caller can print everything and check once.
    SavePrint("text\n");
    EXPECT_FALSE(EndSaveFile());
    EXPECT_FALSE(fs::exists(folder / "missing"));

    exectest::Write(folder / "full.h", "kept\r\n");
    InitSaveFile(Sys("full.h").c_str());
    // The text is far above the 16 bytes allowed below. The limit holds only around EndSaveFile,
    // so the failure arises in what that call writes.
    SavePrint(std::string(4096, 'x').c_str());
    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the stream can report.
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    const bool written = EndSaveFile();
    // The limit applies to the whole process, so it is lifted before any check runs or any other
    // file is written.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signal);
    EXPECT_FALSE(written);
    EXPECT_EQ(exectest::Read(folder / "full.h"), "kept\r\n");
    size_t files = 0;
    for ([[maybe_unused]] const fs::directory_entry &e : fs::directory_iterator(folder)) {
        files++;
    }
    EXPECT_EQ(files, 1u) << "the temporary file is gone";
}

// ---- blocks -----------------------------------------------------------------------------------

// One block of every field kind, as a tool writes it.
std::vector<uint8_t> WrittenBlock()
{
    T_BLOCK_WRITER w;
    InitBlockWriter(&w);
    BlockWriteU16(&w, 0);
    BlockWriteU16(&w, 3);
    BlockWriteU8(&w, 0xA5);
    BlockWriteU32(&w, 0x12345678);
    BlockWriteF32(&w, 1.5f);
    BlockWriteBytes(&w, "RGBA", 4);
    BlockWriteText(&w, "Courier");
    BlockWriteZeros(&w, 4);   // a pointer slot
    // The bytes are copied out because the writer's buffer goes with FreeBlockWriter.
    std::vector<uint8_t> bytes(w.data, w.data + w.size);
    EXPECT_EQ(w.failed, 0u);
    FreeBlockWriter(&w);
    return bytes;
}

struct Read {
    uint16_t zero, version;
    uint8_t byte;
    uint32_t word;
    float number;
    char bytes[4];
    char text[16];
    bool complete;
    uint32_t failed;
};

// Reads the fields in the order WrittenBlock writes them and looks at the failure only at the end,
// so the reads after a failed one must be harmless too. `textroom` must not exceed 16, the size of
// `Read::text`.
Read ReadBlock(const std::vector<uint8_t> &b, uint32_t textroom = 16)
{
    T_BLOCK_READER r;
    InitBlockReader(&r, b.data(), uint32_t(b.size()));
    Read out{};
    out.zero = BlockReadU16(&r);
    out.version = BlockReadU16(&r);
    out.byte = BlockReadU8(&r);
    out.word = BlockReadU32(&r);
    out.number = BlockReadF32(&r);
    BlockReadBytes(&r, out.bytes, 4);
    BlockReadText(&r, out.text, textroom);
    BlockSkip(&r, 4);
    out.complete = BlockReadComplete(&r);
    out.failed = r.failed;
    return out;
}

TEST_F(Services, TheBlockReaderTakesOnlyWhatTheBlockHolds)
{
    const std::vector<uint8_t> good = WrittenBlock();
    // 30 bytes: the text takes a count of 2 bytes and its 7 letters, with no terminator stored.
    ASSERT_EQ(good.size(), 2u + 2 + 1 + 4 + 4 + 4 + 2 + 7 + 4);
    const Read whole = ReadBlock(good);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.version, 3);
    EXPECT_EQ(whole.byte, 0xA5);
    EXPECT_EQ(whole.word, 0x12345678u);
    EXPECT_EQ(whole.number, 1.5f);
    EXPECT_EQ(std::string(whole.bytes, 4), "RGBA");
    EXPECT_STREQ(whole.text, "Courier");

    const size_t text = 2u + 2 + 1 + 4 + 4 + 4;   // where the text's count is
    struct Case {
        // `failed` means some read did not fit; `textfails` means the text was already lost. One
        // byte short fails only in the last slot, after the text was read, so there the text is
        // not checked.
        std::vector<uint8_t> block;
        uint32_t textroom;
        bool failed, textfails;
        const char *why;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> runs = good;
    // Only 11 bytes follow the count, 7 of text and 4 of the slot, so 200 cannot fit.
    runs[text] = 200;   // a count past the end
    std::vector<uint8_t> hugecount = good;
    hugecount[text] = 0xFF, hugecount[text + 1] = 0xFF;
    // In the last case the block itself is whole: "Courier" needs 8 bytes with its terminator and
    // the field offers 7.
    const Case cases[] = {
        {std::vector<uint8_t>(good.begin(), good.end() - 1), 16, true, false, "one byte short: the last slot does not fit"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 3), 16, true, true, "cut inside the version"},
        {std::vector<uint8_t>(good.begin(), good.begin() + long(text) + 1), 16, true, true, "cut inside the text's count"},
        {{}, 16, true, true, "empty"},
        {longer, 16, false, false, "one byte long: every read fits, the block is not whole"},
        {runs, 16, true, true, "a text count past the end"},
        {hugecount, 16, true, true, "a text count of 65535"},
        {good, 7, true, true, "a text longer than the tool's field"},
    };
    for (const Case &c : cases) {
        const Read r = ReadBlock(c.block, c.textroom);
        EXPECT_FALSE(r.complete) << c.why;
        EXPECT_EQ(r.failed != 0, c.failed) << c.why;
        if (c.textfails) {
            EXPECT_EQ(r.text[0], 0) << c.why << ": a failed text is empty";
        }
    }
    T_BLOCK_READER none;
    InitBlockReader(&none, nullptr, 100);
    EXPECT_EQ(BlockReadU32(&none), 0u) << "no data is no bytes";
    EXPECT_NE(none.failed, 0u);
}

TEST_F(Services, TheBlockWriterRefusesATextItCannotCount)
{
    T_BLOCK_WRITER w;
    InitBlockWriter(&w);
    // The count has 16 bits, so 65535 is the longest text it can express.
    BlockWriteText(&w, std::string(70000, 'a').c_str());
    EXPECT_NE(w.failed, 0u);
    BlockWriteU8(&w, 1);
    // Size 0 also shows that the refused text left no count behind.
    EXPECT_EQ(w.size, 0u) << "nothing after a failure";
    FreeBlockWriter(&w);
    InitBlockWriter(&w);
    for (uint32_t i = 0; i < 10000; i++) {
        BlockWriteU32(&w, i);
    }
    ASSERT_EQ(w.size, 40000u) << "the block grows";
    T_BLOCK_READER r;
    InitBlockReader(&r, w.data, w.size);
    bool same = true;
    for (uint32_t i = 0; i < 10000; i++) {
        // After the first mismatch `same` stays false and the reading stops, so one check covers
        // all 10000 values.
        same = same && BlockReadU32(&r) == i;
    }
    EXPECT_TRUE(same && BlockReadComplete(&r));
    FreeBlockWriter(&w);
}

// ---- dependent windows --------------------------------------------------------------------------

TEST_F(Services, DependentWindowsAreAskedToCloseAndCounted)
{
    struct Case {
        // The answer is true when no more than `n` children stay: two that refuse with `n` 1 give
        // false, with `n` 2 true.
        uint32_t closing, refusing, n;
        bool answer;
        const char *why;
    };
    const Case cases[] = {
        {0, 0, 0, true, "no child"},
        {1, 0, 0, true, "one child that closes"},
        {0, 1, 0, false, "one child that stays"},
        {0, 1, 1, true, "one child that stays, one allowed"},
        {1, 1, 1, true, "two children, one stays"},
        {0, 2, 1, false, "two children that stay, one allowed"},
        {0, 2, 2, true, "two children that stay, two allowed"},
    };
    static const char *const names[] = {"Child 0", "Child 1", "Child 2"};
    for (const Case &c : cases) {
        t_Window *tool = Open("Tool", {20, 20, 300, 200});
        uint32_t made = 0;
        for (uint32_t i = 0; i < c.closing + c.refusing; i++) {
            t_Window *child = Open(names[made++], {30, 30, 100, 80}, 0, ~0u, tool);
            if (i < c.closing) {
                // The child leaves the tool's list while the call under test is still going
                // through it. Children without an action stay open.
                actions[child] = [](t_Window *w, uint32_t message) {
                    if (message == ACT_TERMINATE) {
                        RemoveWindow(w);
                    }
                };
            }
        }
        EXPECT_EQ(WaitForNDependantWindowLeft(tool, c.n), c.answer) << c.why;
        EXPECT_EQ(CountListEntries(&tool->children), c.refusing) << c.why;
        uint32_t asked = 0;
        for (const inttest::Heard &h : heard) {
            asked += h.message == ACT_TERMINATE && h.window != "Tool" ? 1 : 0;
        }
        // Children that may stay are asked as well: `n` affects the answer, not who hears the
        // message.
        EXPECT_EQ(asked, c.closing + c.refusing) << c.why << ": every child was asked";
        CloseAll();
    }
}

// A child whose close takes its sibling with it: the sibling is not asked after its removal.
TEST_F(Services, AChildClosingItsSiblingIsNotAskedTwice)
{
    t_Window *tool = Open("Tool", {20, 20, 300, 200});
    t_Window *first = Open("First", {30, 30, 100, 80}, 0, ~0u, tool);
    t_Window *second = Open("Second", {40, 40, 100, 80}, 0, ~0u, tool);
    // The front child is asked first.
    actions[second] = [first](t_Window *w, uint32_t message) {
        if (message == ACT_TERMINATE) {
            // The sibling goes first, so a next entry remembered before this message would point
            // to a removed window.
            RemoveWindow(first);
            RemoveWindow(w);
        }
    };
    EXPECT_TRUE(WaitForNDependantWindowLeft(tool, 0));
    uint32_t asked = 0;
    for (const inttest::Heard &h : heard) {
        asked += h.message == ACT_TERMINATE ? 1 : 0;
    }
    // Only "Second" heard the message, although "First" was still a child when the call began.
    EXPECT_EQ(asked, 1u);
}

}  // namespace
