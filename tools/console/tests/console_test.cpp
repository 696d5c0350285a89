// The Console on the recording back-end: the log pipe into the list (the cap, no cap, auto
// flush on the hand-driven clock), dropped files and colours, the keys, the stored block,
// the font requester's cancel, the context menu, and one instance.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application/appcommands.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/strings.h"
#include "intuition/menubox.h"
#include "limner/colour.h"
#include "limner/font.h"
#include "platform/library.h"
#include "selectors/fontsel.h"
#include "tools/console/consoleprivate.h"
#include "tools/console/tests/console_fixture.h"
#include "tools/toolshell/toolshell.h"

namespace {

using namespace consoletest;
namespace fs = std::filesystem;

std::vector<std::string> Numbered(const char *prefix, int from, int to)
{
    std::vector<std::string> lines;
    for (int i = from; i < to; i++) {
        lines.push_back(prefix + std::to_string(i));
    }
    return lines;
}

class Console : public ConsoleTest {
protected:
    // How many times the text was logged so far.
    static size_t Said(const std::string &text)
    {
        // The count covers everything logged since the test began, earlier opens included, so a
        // caller who wants one open's share takes the difference of two calls. The search resumes
        // one character after each hit rather than past its end.
        const std::string all = AllLogged();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            n++;
        }
        return n;
    }
};

TEST_F(Console, OpensWithItsTwoLinesAndOneInstance)
{
    t_Window *w = OpenConsole();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindAppWindow("Console"), w);
    EXPECT_EQ(w->mask, CONSOLE_MASK);
    // Masking with both sets of flags and comparing with the tool flags alone checks two things at
    // once: each tool flag is set and neither see-through flag is.
    EXPECT_EQ(w->flags & (TOOL_WINDOW_FLAGS | CONSOLE_SEETHROUGH_WINDOW), TOOL_WINDOW_FLAGS);
    // This is read before the test runs a pass of its own, so a line that is still waiting in the
    // queue would not show up here.
    EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"Console: the log of the program, as it is written.",
                                                        "Right-click here for the menu. Drop a text file to show it, "
                                                        "a colour to paint the background."}));
    T_CONSOLE_HANDLER *h = ConsoleHandler();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(h->handler.node.name), "console");
    EXPECT_EQ(h->handler.node.pri, 10);
    EXPECT_EQ(h->list->type, GADGET_TYPE_LIST_BOX);
    // Comparing with the whole mask, not with non-zero, requires both of its bits to be set on the
    // gadget.
    EXPECT_EQ(h->list->flags & CONSOLE_LIST_FLAGS, CONSOLE_LIST_FLAGS);
    EXPECT_EQ(_ExecBase.loghook, ConsolePipe);
    // The list fills the user area, also after a resize.
    EXPECT_EQ(h->list->width, w->user.w);
    EXPECT_EQ(h->list->height, w->user.h);
    SizeWindow(w, 360, 260);
    EXPECT_EQ(h->list->width, w->user.w);
    EXPECT_EQ(h->list->height, w->user.h);
    EXPECT_EQ(FindMenuHandler(w)->flags & MHF_HIDDEN, MHF_HIDDEN) << "the menu strip is hidden";
    SendWindowMessage(w, CONSOLE_KEYBOARD, APP_MENU_MESSAGE, nullptr);
    EXPECT_NE(FindWindowInTree(&w->children, KEYBOARD_WINDOW_NAME), nullptr) << "\"Keyboard\"";
    // A second start gives null, not the open window, so a caller cannot use the result to find
    // the Console; FindAppWindow does that.
    EXPECT_EQ(Start("Console"), nullptr) << "the open Console is activated instead";
    EXPECT_EQ(States("Console"), 1u);
    CloseConsole();
    EXPECT_NE(_ExecBase.loghook, ConsolePipe) << "the pipe goes with the window";
    // No settings were changed by a menu command in this test that would need saving, yet the
    // close still leaves a set-up file behind.
    EXPECT_TRUE(fs::exists(SetupFile("AppConsole")));
}

struct CapCase {
    uint32_t maxlines;
    int logged;
    size_t kept;
    int first;
    const char *why;
};

TEST_F(Console, TheCapKeepsExactlyTheMaximum)
{
    const CapCase cases[] = {
        {256, 256, 256, 0, "at the maximum nothing goes"},
        {256, 257, 256, 1, "the 257th line removes the oldest"},
        {256, 600, 256, 344, "many passes later still 256, the newest"},
        {0, 1000, 1000, 0, "0 keeps every line"},
        {3, 10, 3, 7, "any maximum is taken as stored"},
    };
    for (const CapCase &c : cases) {
        T_CONSOLE_CONFIG config = DefaultConsoleConfig();
        config.maxlines = c.maxlines;
        // The block has to be stored before the open, because the Console takes its settings from
        // it then; a later store would leave the running cap as it was.
        Store(config);
        ASSERT_NE(OpenConsole(), nullptr) << c.why;
        // The Console's own opening lines would count towards the cap and shift every expected
        // number, so they are cleared before the first numbered line.
        Flush();
        for (int i = 0; i < c.logged; i++) {
            myprintf(1, "line %d", i);
            // A pass after every hundredth line makes the list overflow across several passes. In
            // the 600 case the third pass brings 300 lines into the list and leaves 44 to 299.
            if (i % 100 == 99) {
                Pass();
            }
        }
        Pass();
        EXPECT_EQ(ConsoleLines(), Numbered("line ", c.first, c.logged)) << c.why;
        EXPECT_EQ(ConsoleLines().size(), c.kept) << c.why;
        // The last line is in view when top plus visible reaches the number of lines. A list that
        // has no visible rows yet has no end to scroll to, so it passes as well.
        EXPECT_EQ(List()->top + List()->visible >= int32_t(c.kept) || List()->visible == 0, true)
            << c.why << ": scrolled to the end";
        CloseConsole();
    }
}

// With T as the arrival of the first two lines, "third" arrives at T+5000. At T+10000 the oldest
// is exactly 10000 ms old and stays, since the comparison is strictly greater. At T+10001 each
// pass removes one line until "third", then 5001 ms old, is the front. Another 5000 ms brings it
// to 10001 and it goes too.
TEST_F(Console, AutoFlushRemovesOneOldLinePerPassThenSendsTheWindowBack)
{
    t_Window *w = OpenConsole();
    // A second window is needed for the order to mean anything: with the Console alone, front and
    // back would be the same place in the window list. The Console is then raised, so that its
    // later move to the back is a real change.
    Open("Behind", {200, 200, 100, 80});
    WindowToFront(w);
    SendWindowMessage(w, CONSOLE_AUTO_FLUSH_ITEM, APP_MENU_MESSAGE, nullptr);
    Flush();
    myprintf(1, "first");
    myprintf(1, "second");
    Pass();
    // The manual clock counts in nanoseconds, so 5000 times 1000000 is five seconds and the single
    // 1000000 further down is one millisecond.
    platform::AdvanceManualClock(int64_t(5000) * 1000000);
    myprintf(1, "third");
    Pass();
    platform::AdvanceManualClock(int64_t(5000) * 1000000);
    Pass();
    EXPECT_EQ(ConsoleLines().size(), 3u) << "10 s is not over 10 s";
    platform::AdvanceManualClock(1000000);
    Pass();
    EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"second", "third"})) << "one line per pass";
    Pass();
    EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"third"}));
    Pass();
    EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"third"})) << "the third is 5 s old";
    // The window moves back only in the pass that empties the list. While "third" remains, the
    // Console must still be first.
    EXPECT_EQ(reinterpret_cast<t_Window *>(manager->windows.head), w);
    platform::AdvanceManualClock(int64_t(5000) * 1000000);
    Pass();
    EXPECT_TRUE(ConsoleLines().empty());
    EXPECT_EQ(reinterpret_cast<t_Window *>(manager->windows.tailpred), w) << "sent behind the others";
}

TEST_F(Console, ADroppedFileShowsItsLinesThroughThePipeOnly)
{
    const fs::path file = sessionfolder / "fixture.txt";
    // At 5000 characters this line is far beyond the 512-byte line buffer, so only its first 511
    // bytes arrive; the remainder is skipped and does not become further lines.
    const std::string longline(5000, 'x');
    {
        // The bytes mix all three line endings in one file. The "%s%n" line would be damaged or do
        // harm if the text were ever used as a format, so it has to come back unchanged.
        std::string bytes = "crlf one\r\ncrlf two\r\nlf one\nlf two\ncr one\rcr two\r" + longline + "\n%s%n\n";
        // The explicit length of 16 is needed because the string constructor would otherwise stop
        // at the embedded NUL. The 16 are 8 for "end with", 1 for the NUL, 6 for " a NUL" and 1
        // for the line feed.
        bytes += std::string("end with\0 a NUL\n", 16);
        // No line end follows, which checks that text running up to the end of the data is still
        // handed over as a line.
        bytes += "last";
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // What the log file holds before and after: none of the file's lines.
    const fs::path logfolder = sessionfolder / "log";
    fs::create_directories(logfolder);
    // The live path is put aside by value and replaced with an empty STRING, so that AllocString
    // and the later FreeString work on the test's own path and leave the kept one alone.
    STRING keptpath = _ExecBase.logpath;
    _ExecBase.logpath = STRING{};
    AllocString((inttest::Sys(logfolder.string()) + "\\").c_str(), &_ExecBase.logpath);
    const uint8_t keptfile = _ExecBase.logtofile;
    _ExecBase.logtofile = 1;

    t_Window *w = OpenConsole();
    Flush();
    const std::string folder = inttest::Sys(sessionfolder.string()) + "\\";
    T_DROPPED_FILE drop{folder.c_str(), "fixture.txt"};
    // The drop only queues the file's lines; they reach the list in the pass that follows. The
    // result 1 says that the window took the object.
    EXPECT_EQ(SendWindowMessage(w, TOOL_ITEM_FILE, ACT_RECEIVE_OBJECT, &drop), 1u);
    Pass();
    const std::vector<std::string> lines = ConsoleLines();
    const std::vector<std::string> want = {"crlf one", "crlf two", "lf one", "lf two", "cr one", "cr two",
                                           std::string(CONSOLE_LINE_BYTES - 1, 'x'), "%s%n", "end with", "last"};
    EXPECT_EQ(lines, want);

    // Empty and binary files: nothing breaks; a file above 16 MiB is refused with one line.
    std::ofstream(sessionfolder / "empty.txt").flush();
    {
        std::ofstream binary(sessionfolder / "binary.bin", std::ios::binary);
        // Since 37 is odd, i * 37 runs through all 256 byte values every 256 steps. The file
        // therefore holds each value 16 times, NUL, CR and LF among them.
        for (int i = 0; i < 4096; i++) {
            binary.put(char(i * 37));
        }
    }
    std::ofstream(sessionfolder / "huge.bin").flush();
    // One byte above the limit is the smallest size refused, because FeedFileToLog compares with
    // greater-than: 16777216 would still load and 16777217 does not.
    fs::resize_file(sessionfolder / "huge.bin", (16u << 20) + 1);
    Flush();
    // The huge file comes last so that its refusal is the newest line in the list. The checks
    // below look only at that line, as the text the binary file yields is not pinned.
    for (const char *name : {"empty.txt", "binary.bin", "huge.bin"}) {
        T_DROPPED_FILE other{folder.c_str(), name};
        SendWindowMessage(w, TOOL_ITEM_FILE, ACT_RECEIVE_OBJECT, &other);
    }
    Pass();
    const std::vector<std::string> after = ConsoleLines();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().rfind("Console: ", 0), 0u) << after.back();
    EXPECT_NE(after.back().find("huge.bin is too large"), std::string::npos) << after.back();
    CloseConsole();

    // FeedFileToLog hands the lines straight to the log hook, which bypasses myprintf and so the
    // log file. Its refusal is itself a myprintf call, which is why that one line must be found in
    // the file.
    std::stringstream logged;
    logged << std::ifstream(logfolder / "Log.txt").rdbuf();
    EXPECT_EQ(logged.str().find("crlf one"), std::string::npos) << "dropped lines go to the pipe only";
    EXPECT_EQ(logged.str().find("%s%n"), std::string::npos);
    EXPECT_NE(logged.str().find("huge.bin is too large"), std::string::npos) << "the refusal is logged";
    // The order matters: the test's path is freed while it is still in logpath, and only then is
    // the kept one put back. Reversed, the kept path would be freed and the test's one lost.
    FreeString(&_ExecBase.logpath);
    _ExecBase.logpath = keptpath;
    _ExecBase.logtofile = keptfile;
}

TEST_F(Console, ALicenceDroppedLeavesItsLast256Lines)
{
    const fs::path licence = "/usr/share/common-licenses/GPL-3";
    if (!fs::exists(licence)) {
        GTEST_SKIP() << licence << " is not installed";
    }
    std::vector<std::string> all;
    {
        std::ifstream in(licence);
        for (std::string line; std::getline(in, line);) {
            all.push_back(line);
        }
    }
    // The file must be longer than the default cap of 256, or nothing would be dropped and the
    // tail would not differ from the whole.
    ASSERT_GT(all.size(), 256u);
    const std::vector<std::string> tail(all.end() - 256, all.end());
    t_Window *w = OpenConsole();
    Flush();
    T_DROPPED_FILE drop{"/usr/share/common-licenses/", "GPL-3"};
    SendWindowMessage(w, TOOL_ITEM_FILE, ACT_RECEIVE_OBJECT, &drop);
    // One pass is enough for the whole file: the queue was trimmed to its newest 256 entries while
    // the lines were being fed, so the list never has to remove any of them.
    Pass();
    EXPECT_EQ(ConsoleLines(), tail);
}

TEST_F(Console, AColourDropRecoloursTheListAndIsStored)
{
    t_Window *w = OpenConsole();
    // The components become the bytes FA, F0 and 0A. The alpha of 128 is not used: the stored
    // alpha depends on the window's mode alone, 0xFF while solid and 0x7F while see-through.
    T_RGBA colour{250.0f, 240.0f, 10.0f, 128.0f};
    EXPECT_EQ(SendWindowMessage(w, TOOL_ITEM_COLOUR, ACT_RECEIVE_OBJECT, &colour), 1u);
    const t_gadget *list = ConsoleHandler()->list;
    EXPECT_EQ(list->colours[0], 0xFFFAF00Au) << "alpha 0xFF while solid";
    EXPECT_EQ(list->colours[1] & 0xFFFFFF, 0x000000u) << "dark text on the bright background";
    // Despite its name, the CONSOLE_OPAQUE command switches see-through mode on, and CONSOLE_SOLID
    // further down switches it off again.
    SendWindowMessage(w, CONSOLE_OPAQUE, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(list->colours[0], 0x7FFAF00Au) << "see-through";
    EXPECT_EQ(w->flags & CONSOLE_SEETHROUGH_WINDOW, CONSOLE_SEETHROUGH_WINDOW);
    EXPECT_EQ(list->flags & GADGET_FLAGS_SOLID, 0u);
    CloseConsole();
    const std::vector<uint8_t> block = Stored();
    ASSERT_GE(block.size(), CONSOLE_RECORD_SIZE);
    // Offset 8 is the colour, after one u32 and two u16 words. Offset 24 is the options word,
    // after the 8 zero bytes at 12 and the window word at 20.
    EXPECT_EQ(Le32(block.data() + 8), 0x7FFAF00Au);
    EXPECT_EQ(Le32(block.data() + 24), uint32_t(CONSOLE_SEE_THROUGH));

    // Nothing is set by command after this open, so the flags and the colour with its 0x7F alpha
    // can only have come from the stored block.
    w = OpenConsole();
    EXPECT_EQ(w->flags & (TOOL_WINDOW_FLAGS | CONSOLE_SEETHROUGH_WINDOW), TOOL_WINDOW_FLAGS | CONSOLE_SEETHROUGH_WINDOW)
        << "0x1551FC";
    EXPECT_EQ(ConsoleHandler()->list->colours[0], 0x7FFAF00Au);
    SendWindowMessage(w, CONSOLE_SOLID, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(ConsoleHandler()->list->colours[0], 0xFFFAF00Au);
    EXPECT_EQ(w->flags & CONSOLE_SEETHROUGH_WINDOW, 0u);
}

TEST_F(Console, FourThreadsLoggingWhileDisplayPassesRunLoseNoLine)
{
    T_CONSOLE_CONFIG config = DefaultConsoleConfig();
    // A limit of 0 turns off trimming in the pipe as well as in the list. With any cap, lines
    // would go missing by design and the count of 40000 would prove nothing.
    config.maxlines = 0;
    Store(config);
    ASSERT_NE(OpenConsole(), nullptr);
    Flush();
    constexpr int kThreads = 4, kLines = 10000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // The thread number is captured by value because the loop goes on changing it; the running
        // count is shared by reference and is atomic for that reason.
        threads.emplace_back([t, &running] {
            for (int i = 0; i < kLines; i++) {
                myprintf(1, "thread %d line %d", t, i);
            }
            running--;
        });
    }
    // Passes run on this thread for as long as any writer is active, so the swap that takes the
    // queue keeps competing with the appends made under the same lock.
    while (running.load() > 0) {
        Pass();
    }
    for (std::thread &t : threads) {
        t.join();
    }
    // A thread may log after the last pass of the loop has taken the queue, so one more pass after
    // the joins collects what is left.
    Pass();
    const std::vector<std::string> lines = ConsoleLines();
    EXPECT_EQ(lines.size(), size_t(kThreads * kLines));
    // Each thread's lines in its own order.
    std::vector<int> next(kThreads, 0);
    bool ordered = true;
    for (const std::string &line : lines) {
        int t = -1, i = -1;
        std::sscanf(line.c_str(), "thread %d line %d", &t, &i);
        // The order of the conditions protects the index: a line that does not parse leaves t at
        // -1 and stops the expression before next is touched. Lines of different threads may
        // interleave freely; only the numbers within one thread must rise by one.
        ordered = ordered && t >= 0 && t < kThreads && i == next[size_t(t)]++;
    }
    EXPECT_TRUE(ordered);
}

TEST_F(Console, ALineLoggedInsideThePipeIsNeitherRepeatedNorDeadlocked)
{
    ASSERT_NE(OpenConsole(), nullptr);
    Flush();
    // The hook is a plain function pointer, so its lambda cannot capture and the counter has to be
    // static. It is set to 0 separately because a static is initialised only once per process.
    static int inner = 0;
    inner = 0;
    consolelog::insidepipe = [] {
        inner++;
        myprintf(1, "logged from inside the pipe");
    };
    myprintf(1, "outer");
    consolelog::insidepipe = nullptr;
    Pass();
    // The pipe sets its per-thread flag before it calls the hook, so the nested myprintf returns
    // at the guard. Without that, each nested log would call the hook again without end. The inner
    // line is dropped, not held for later, so the list shows "outer" alone.
    EXPECT_EQ(inner, 1) << "the inner log did not come back in";
    EXPECT_EQ(ConsoleLines(), std::vector<std::string>{"outer"});
}

struct KeyCase {
    uint16_t key;
    uint32_t item;
    const char *name;
};

TEST_F(Console, EachKeyRunsItsCommand)
{
    const KeyCase cases[] = {
        {ToolKeyCtrl('F'), 16, "Ctrl+F"}, {ToolKeyCtrl('B'), 17, "Ctrl+B"}, {ToolKeyCtrl('I'), 18, "Ctrl+I"},
        {ToolKeyF(1), 25, "F1"},          {ToolKeyF(2), 26, "F2"},          {TOOL_KEY_ESCAPE, 27, "Escape"},
        {ToolKeyF(5), 19, "F5"},          {ToolKeyF(6), 24, "F6"},          {ToolKeyF(7), 20, "F7"},
        {ToolKeyF(8), 21, "F8"},          {ToolKeyF(9), 23, "F9"},
    };
    t_Window *w = OpenConsole();
    for (const KeyCase &c : cases) {
        // Clearing the last command before every key keeps a key that does nothing from passing on
        // the code its predecessor left behind.
        ConsoleHandler()->lastcommand = 0;
        T_KEY_MSG key{c.key, 0};
        EXPECT_EQ(SendWindowMessage(w, 0, ACT_KEY, &key), 1u) << c.name;
        EXPECT_EQ(ConsoleHandler()->lastcommand, c.item) << c.name;
    }
    T_KEY_MSG unbound{ToolKeyF(12), 0};
    EXPECT_EQ(SendWindowMessage(w, 0, ACT_KEY, &unbound), 0u);
    // The toggles took effect: F7 and F6 set their options, F8 and F9 hid title and border.
    EXPECT_EQ(ConsoleConfig()->options & (CONSOLE_POP | CONSOLE_AUTO_FLUSH | CONSOLE_NO_TITLE | CONSOLE_NO_BORDER),
              uint32_t(CONSOLE_POP | CONSOLE_AUTO_FLUSH | CONSOLE_NO_TITLE | CONSOLE_NO_BORDER));
    EXPECT_EQ(w->flags & WF_BORDER, 0u);
    // A list event while the title is hidden brings it back.
    SendWindowMessage(w, CONSOLE_LIST, 0x40, ConsoleHandler()->list);
    EXPECT_EQ(ConsoleConfig()->options & CONSOLE_NO_TITLE, 0u);
}

struct BlockCase {
    std::vector<uint8_t> block;
    bool read;
    const char *why;
};

// The block is taken by value, so each case edits its own copy and the good block stays intact for
// the next. A wide edit replaces four bytes, a narrow one two, which lets one version word change
// without its neighbour.
std::vector<uint8_t> Edited(std::vector<uint8_t> b, size_t at, uint32_t word, bool wide)
{
    if (wide) {
        PutLe32(b.data() + at, word);
    } else {
        PutLe16(b.data() + at, uint16_t(word));
    }
    return b;
}

// Each damaged block breaks one rule, so a check missing from ReadConsoleBlock shows up as a
// single failing case. Every block is tried twice, by a direct read and through a real open, where
// a refused block must give the defaults and one message.
TEST_F(Console, OnlyAWholeBlockIsRead)
{
    const T_CONSOLE_CONFIG odd{0xFF123456, CONSOLE_POP | CONSOLE_AUTO_FLUSH, GADGET_FLAGS_BOLD, 77, "Odd7a"};
    const std::vector<uint8_t> good = MakeConsoleBlock(odd);
    // The name "Odd7a" takes 5 bytes and its NUL one more, which makes 46 bytes in all.
    ASSERT_EQ(good.size(), CONSOLE_RECORD_SIZE + 6);
    std::vector<uint8_t> nameless = good;
    // Only the final NUL is overwritten. The size word still says 46 and still matches, so the
    // missing terminator is the only reason to refuse the block.
    nameless.back() = 'x';
    std::vector<uint8_t> longer = good;
    // The size word stays at 46 while the block grows to 47, so the two no longer agree.
    longer.push_back(0);
    const BlockCase cases[] = {
        {good, true, "an odd-length name round trips"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 39), false, "shorter than 40 bytes"},
        {Edited(good, 6, 2, false), false, "another version"},
        {Edited(good, 4, 1, false), false, "a first word that is not 0"},
        {Edited(good, 36, uint32_t(good.size() + 1), true), false, "a size word past the block"},
        {Edited(good, 36, 40, true), false, "a size word shorter than the block"},
        {longer, false, "one byte long"},
        {nameless, false, "a name without its NUL inside the block"},
    };
    for (const BlockCase &c : cases) {
        T_CONSOLE_CONFIG out{};
        EXPECT_EQ(ReadConsoleBlock(c.block.data(), uint32_t(c.block.size()), &out), c.read) << c.why;
        if (c.read) {
            EXPECT_EQ(out.colour, odd.colour);
            EXPECT_EQ(out.options, odd.options);
            EXPECT_EQ(out.gadgetflags, odd.gadgetflags);
            EXPECT_EQ(out.maxlines, odd.maxlines);
            EXPECT_EQ(out.fontname, odd.fontname);
        }
        // Through the open, as stored in the session folder: read, or the defaults and one line.
        Store(c.block);
        // The log keeps the messages of earlier cases, so the count is taken just before the open
        // and only the increase is compared.
        const size_t before = Said("Console: stored settings of another version");
        ASSERT_NE(OpenConsole(), nullptr) << c.why;
        EXPECT_EQ(ConsoleConfig()->maxlines, c.read ? 77u : CONSOLE_DEFAULT_LINES) << c.why;
        EXPECT_EQ(Said("Console: stored settings of another version") - before, c.read ? 0u : 1u) << c.why;
        CloseConsole();
    }
    // The block the close wrote: 40 bytes and the font's name, run-time words 0.
    const std::vector<uint8_t> closed = Stored();
    const std::string font = GetFontName(_IntBase.prefs.GADGET_FONT);
    ASSERT_EQ(closed.size(), CONSOLE_RECORD_SIZE + font.size() + 1);
    EXPECT_EQ(Le32(closed.data()), 0u);
    EXPECT_EQ(Le32(closed.data() + 12), 0u);
    EXPECT_EQ(Le32(closed.data() + 16), 0u);
    EXPECT_EQ(Le32(closed.data() + 20), 0u);
    EXPECT_EQ(Le32(closed.data() + 36), uint32_t(closed.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(closed.data() + 40)), font);
}

TEST_F(Console, CancelInTheFontRequesterGivesBackTheFirstFont)
{
    t_Window *w = OpenConsole();
    T_CONSOLE_HANDLER *h = ConsoleHandler();
    // A null font in the list means that it draws with the preference's gadget font, so the name
    // is taken from there in that case.
    const std::string first = GetFontName(h->list->font != nullptr ? h->list->font : _IntBase.prefs.GADGET_FONT);
    SendWindowMessage(w, CONSOLE_CHOOSE_FONT, APP_MENU_MESSAGE, nullptr);
    ASSERT_NE(h->requester, nullptr) << "the requester opened";
    EXPECT_EQ(std::string(h->requestfont), first);
    // A preview showed another font in the list: a copy of the system font under another name.
    const fs::path fonts = fs::path(inttest::TestRoot()) / "System" / "Resources" / "Fonts";
    // The copy gives a font that looks the same but carries another name, which is all the cancel
    // needs to tell the two apart. Both the .fnt and its .tga are copied under the new name.
    const fs::path copy = sessionfolder / "Preview9.fnt";
    fs::copy_file(fonts / (first + ".fnt"), copy);
    fs::copy_file(fonts / (first + ".tga"), sessionfolder / "Preview9.tga");
    auto *other = reinterpret_cast<T_FONT *>(
        OpenResource(&_FontBase.fonts, inttest::Sys(copy.string()).c_str(), FONTSEL_BY_PATH, 1));
    ASSERT_NE(other, nullptr);
    if (h->list->font != nullptr) {
        // The list's old font is released before the pointer is overwritten, as nothing would
        // refer to it afterwards. The newly opened font then takes its place in the list.
        RemoveResource(&h->list->font->resource);
    }
    h->list->font = other;
    ASSERT_NE(std::string(GetFontName(h->list->font)), first);
    // The cancel arrives under the requester's item code, which is the same number as the font
    // menu's. The handler has to find the first font again by the name it kept when the requester
    // opened.
    SendWindowMessage(w, CONSOLE_FONT_MENU, ACT_REQUESTER_CANCEL, nullptr);
    ASSERT_NE(h->list->font, nullptr);
    EXPECT_EQ(std::string(GetFontName(h->list->font)), first);
}

TEST_F(Console, ARightReleaseInTheListOpensTheContextMenuWithItsMarks)
{
    t_Window *w = OpenConsole();
    SendWindowMessage(w, CONSOLE_BOLD, APP_MENU_MESSAGE, nullptr);
    T_CONSOLE_HANDLER *h = ConsoleHandler();
    // The point lies 20 pixels to the right of the window's edge. The handler must return 0 for it
    // and take only the release inside the user area.
    T_MOUSE_MSG outside{int16_t(w->pos.x + w->pos.w + 20), w->user.y, 0, ACT_RMOUSE_UP};
    EXPECT_EQ(h->handler.command(&h->handler, ICMD_MOUSE, reinterpret_cast<T_HANDLER_BLOCK *>(&outside)), 0u);
    T_MOUSE_MSG inside{int16_t(w->user.x + 10), int16_t(w->user.y + 10), 0, ACT_RMOUSE_UP};
    EXPECT_EQ(h->handler.command(&h->handler, ICMD_MOUSE, reinterpret_cast<T_HANDLER_BLOCK *>(&inside)), 1u);
    EXPECT_EQ(GetMenuBoxRoot(reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler())), h->popup);
    EXPECT_EQ(h->popup->itemcode, uint32_t(CONSOLE_POPUP));
    const t_Menu *bold = FindMenuByItemCode(h->popup, CONSOLE_BOLD);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(bold->flags & MENUF_CHECKED, 0) << "bold is marked";
    const t_Menu *solid = FindMenuByItemCode(h->popup, CONSOLE_SOLID);
    ASSERT_NE(solid, nullptr);
    // Solid is disabled here because the Console opened with no options, and choosing it would
    // change nothing.
    EXPECT_NE(solid->flags & MENUF_DISABLED, 0) << "Solid is off while solid";
    EXPECT_NE(FindMenuByItemCode(h->popup, CONSOLE_FONT_MENU), nullptr);
    EXPECT_NE(FindMenuByItemCode(h->popup, CONSOLE_WINDOW_MENU), nullptr);
    EXPECT_NE(FindMenuByItemCode(h->popup, CONSOLE_KEYBOARD), nullptr);
}

// The plug-in build: one export, opened by a host under its own name beside the built-in
// Console; its pipe replaces the built-in's while it is open and gives it back at its close.
TEST_F(Console, ThePluginBuildOpensBesideTheBuiltIn)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(ZVX_CONSOLE_PLUGIN, &names, &error)) << error;
    EXPECT_EQ(names, std::vector<std::string>{"Dll_OpenConsoleWindow"});
    platform::Library *library = platform::OpenLibrary(ZVX_CONSOLE_PLUGIN, &error);
    ASSERT_NE(library, nullptr) << error;
    auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenConsoleWindow"));
    ASSERT_NE(open, nullptr);
    // The plug-in is registered under a name of its own because the limit of one instance goes by
    // application name; under "Console" the start would only activate the built-in window.
    RegisterSessionApplication(AddApplication("Console Plug-in", open, "AppConsoleIcons"));

    t_Window *builtin = OpenConsole();
    // The hook is saved while the built-in Console is the only one open, so it can serve as the
    // expected value after each close of the plug-in.
    const t_PrintfPipe ours = _ExecBase.loghook;
    t_Window *plugin = Start("Console Plug-in", 300, 200, 300, 200);
    ASSERT_TRUE(IsWindow(plugin));
    EXPECT_NE(plugin, builtin);
    EXPECT_EQ(std::string(plugin->node.name), "Console Plug-in");
    EXPECT_EQ(FindAppWindow("Console"), builtin);
    EXPECT_NE(_ExecBase.loghook, ours) << "the plug-in's own pipe";
    EXPECT_EQ(Start("Console Plug-in"), nullptr) << "one plug-in Console";
    SendWindowMessage(plugin, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(_ExecBase.loghook, ours) << "the built-in's pipe again";
    // Closed in the other order, the closed built-in's pipe given back takes nothing.
    plugin = Start("Console Plug-in", 300, 200, 300, 200);
    ASSERT_TRUE(IsWindow(plugin));
    // The built-in closes while the plug-in's pipe is installed. When the plug-in closes next, it
    // puts back the hook it found at its open, which is the pipe of a Console that is no longer
    // there.
    CloseConsole();
    SendWindowMessage(plugin, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(_ExecBase.loghook, ours);
    // The hook still leads to ConsolePipe, which finds that its Console is not listening and
    // returns before it queues anything. Otherwise the line would wait in the queue and appear in
    // the next Console opened.
    myprintf(1, "while both are closed");
    EXPECT_EQ(consolelog::Queued(), 0u) << "nothing queued for a closed Console";
    builtin = OpenConsole();
    Flush();
    myprintf(1, "after the plug-in closed");
    Pass();
    // After a reopen the same pipe takes lines again, and the line logged while both were closed
    // must not be among them.
    EXPECT_EQ(ConsoleLines(), std::vector<std::string>{"after the plug-in closed"});
}

}  // namespace
