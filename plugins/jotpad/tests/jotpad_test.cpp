// Jotpad's window and file reading: the entries a file makes (every line ending, long lines
// going on in the next entry, NULs shown), the files it refuses while keeping its lines, the
// title from the name, drops of files and colours, the resize and the close.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application/tests/app_fixture.h"
#include "exec/tests/testing.h"
#include "gadget/listbox.h"
#include "intuition/msgbox.h"
#include "intuition/titlebar.h"
#include "limner/colour.h"
#include "plugins/jotpad/jotpad.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The fixture makes the temporary folder after the base fixture is up and removes it before the
// base goes down, so the two are undone in reverse order. Tests write their files there and hand
// the window a path in the system's form.
class Jotpad : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder = exectest::UniqueTempFolder("jotpad");
    }
    void TearDown() override
    {
        exectest::RemoveTempFolder(folder);
        AppTest::TearDown();
    }
    // A file of the test's folder, in the system's form.
    std::string File(const char *name, const std::string &content)
    {
        // Tests may use the same name again for new content, as the line-ending cases do with
        // lines.txt.
        exectest::Write(folder / name, content);
        return exectest::Sys(folder / name);
    }
    static t_Window *OpenWith(const char *file, T_RPOS at = {40, 30, 300, 200})
    {
        // The record starts zeroed, so just the file and the place are set. The path is a borrowed
        // pointer: a caller that passes File(...).c_str() keeps it alive until the end of that
        // statement and no longer, so nothing may read record.file afterwards. Null and "" both
        // open an empty window.
        T_CREATE_APPLICATION record{};
        record.file = file;
        record.x = at.x, record.y = at.y, record.width = at.w, record.height = at.h;
        return OpenJotpadWindow(&record);
    }
    static Lines Entries(t_Window *window)
    {
        // The result is empty for a window without Jotpad data or without a list box too, so an
        // empty result alone does not prove that the list exists.
        Lines out;
        T_JOTPAD *j = FindJotpad(window);
        // The list ends at a node whose succ is null, which is not an entry; the walk stops before
        // it. The cast in the loop relies on an entry beginning with its node.
        for (t_Node *n = j != nullptr && j->box != nullptr ? j->box->contents.head : nullptr;
             n != nullptr && n->succ != nullptr; n = n->succ) {
            const auto *e = reinterpret_cast<const T_LISTBOX_ENTRY *>(n);
            out.emplace_back(e->text != nullptr ? e->text : "");
        }
        return out;
    }
    // A null subtitle reads as "", so these tests do not tell a missing title extension from an
    // empty one. The window itself must not be null.
    static std::string Title(t_Window *window) { return window->subtitle != nullptr ? window->subtitle : ""; }
    fs::path folder;
};

TEST_F(Jotpad, EveryLineEndingMakesOneEntry)
{
    const std::string longline(5000, 'x');
    struct Case {
        std::string content;
        Lines entries;
        const char *why;
    };
    // Two cases need care. In "a\r\r\nb" the first CR ends "a" and the CR LF after it ends an
    // empty line, hence "a", "", "b". The NUL case gives its length, 12, because a string built
    // from the literal alone would stop at the NUL after "bin".
    const Case cases[] = {
        {"one\r\ntwo\r\n", {"one", "two"}, "CR LF"},
        {"one\ntwo\nthree", {"one", "two", "three"}, "LF, the last line without an end"},
        {"one\rtwo\r", {"one", "two"}, "lone CR"},
        {"a\r\n\r\nb\n\nc\r\rd", {"a", "", "b", "", "c", "", "d"}, "empty lines of each ending"},
        {"a\r\r\nb", {"a", "", "b"}, "CR then CR LF: two ends"},
        {std::string("bin\0ary\nrest", 12), {"bin?ary", "rest"}, "a NUL shows as ? and keeps the entry whole"},
        {longline + "\nend", {std::string(2031, 'x'), std::string(2031, 'x'), std::string(938, 'x'), "end"},
         "5,000 characters: cut at 2,031, the rest goes on in the next entries"},
        {std::string(2031, 'y') + "\r\nz", {std::string(2031, 'y'), "z"}, "exactly 2,031 characters: one entry"},
        {"", {}, "an empty file: no entries"},
    };
    // One window serves all the cases, so each load must also drop the entries of the case before.
    // The last one shows this best: the empty file has to clear the 2,031-character line and the
    // "z".
    t_Window *window = OpenWith(nullptr);
    ASSERT_NE(window, nullptr);
    for (const Case &c : cases) {
        const std::string path = File("lines.txt", c.content);
        EXPECT_TRUE(LoadJotpadFile(FindJotpad(window), path.c_str())) << c.why;
        EXPECT_EQ(Entries(window), c.entries) << c.why;
    }
}

// A million lines at most: what a list can hold, and the splitter's own bound.
TEST_F(Jotpad, NoMoreThanAMillionLinesAreListed)
{
    // Each newline is one empty line, five more than the bound. The callback accepts empty lines
    // alone, so a line with stray text in it would end the split early and make both counts wrong.
    const std::string many(JOTPAD_MAX_LINES + 5, '\n');
    uint32_t added = 0;
    const uint32_t lines = SplitJotpadLines(many.data(), uint32_t(many.size()), [](void *data, const char *line) {
        ++*static_cast<uint32_t *>(data);
        return line[0] == 0;
    }, &added);
    EXPECT_EQ(lines, JOTPAD_MAX_LINES);
    EXPECT_EQ(added, JOTPAD_MAX_LINES);
    // A list that takes no more entries (memory short) ends the reading there.
    const std::string three = "a\nb\nc\n";
    // The callback returns true for the first line (1 < 2) and false for the second (2 < 2). The
    // refused line is not counted, so the result is 1.
    added = 0;
    EXPECT_EQ(SplitJotpadLines(three.data(), uint32_t(three.size()), [](void *data, const char *) {
        return ++*static_cast<uint32_t *>(data) < 2;
    }, &added), 1u);
}

TEST_F(Jotpad, AFileThatCannotBeShownLeavesTheLines)
{
    // The window starts with two lines so that a failing load which had already emptied the list
    // would be noticed.
    t_Window *window = OpenWith(File("kept.txt", "kept one\nkept two\n").c_str());
    ASSERT_NE(window, nullptr);
    const Lines kept = {"kept one", "kept two"};
    ASSERT_EQ(Entries(window), kept);
    // 65 MiB without writing them: the size is what is refused.
    exectest::Write(folder / "huge.txt", "");
    // Growing the file sets its length to 65 * 1,048,576 = 68,157,440 bytes without any content
    // being written by the test.
    fs::resize_file(folder / "huge.txt", 65u << 20);
    fs::create_directories(folder / "folder.txt");
    struct Case {
        std::string path;
        bool box;
        const char *why;
    };
    const Case cases[] = {
        {"", false, "an empty path"},
        {exectest::Sys(folder / "missing.txt"), false, "a missing file"},
        {exectest::Sys(folder / "folder.txt"), false, "a folder"},
        {exectest::Sys(folder / "huge.txt"), true, "65 MiB: too large, said in a box"},
    };
    T_JOTPAD *j = FindJotpad(window);
    EXPECT_FALSE(LoadJotpadFile(j, nullptr)) << "a null path";
    for (const Case &c : cases) {
        EXPECT_FALSE(LoadJotpadFile(j, c.path.c_str())) << c.why;
        EXPECT_EQ(Entries(window), kept) << c.why;
        // A message box would be a child of the Jotpad window under the same name. Null and a node
        // without a successor, which is the list's end, both count as no box.
        t_Node *box = FindNode(window->children.head, JOTPAD_NAME);
        EXPECT_EQ(box != nullptr && box->succ != nullptr, c.box) << c.why;
        if (box != nullptr && box->succ != nullptr) {
            const T_MSGBOX_HANDLER *h = FindMsgBoxHandler(reinterpret_cast<t_Window *>(box));
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(std::string(h->text.text), c.path + " is too large to show");
            // A box left open would be found again by the search for the next case.
            RemoveWindow(reinterpret_cast<t_Window *>(box));
        }
    }
}

TEST_F(Jotpad, TheTitleShowsTheFilesNameAndTheHoverItsPath)
{
    t_Window *empty = OpenWith("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Title(empty), "") << "no file: no extension";
    EXPECT_TRUE(Entries(empty).empty());
    EXPECT_EQ(std::string(empty->node.name), "Jotpad");
    // The flags are checked through a mask because the window may carry further bits, while the
    // message mask has to match exactly.
    EXPECT_EQ(empty->flags & JOTPAD_WINDOW_FLAGS, JOTPAD_WINDOW_FLAGS);
    EXPECT_EQ(empty->mask, JOTPAD_WINDOW_MASK);

    const std::string path = File("notes.txt", "a\n");
    t_Window *named = OpenWith(path.c_str());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(Title(named), "notes.txt");
    ASSERT_NE(GetTitleBarHoverTitle(named), nullptr);
    EXPECT_EQ(std::string(GetTitleBarHoverTitle(named)), path);
    EXPECT_NE(empty, named) << "any number of windows";

    // The title stays empty for a file that failed to load, so it does not name something the list
    // is not showing.
    t_Window *missing = OpenWith(exectest::Sys(folder / "gone.txt").c_str());
    ASSERT_NE(missing, nullptr) << "a file that does not load still opens the window";
    EXPECT_EQ(Title(missing), "");
}

TEST_F(Jotpad, DropsReplaceTheLinesOrTheBackground)
{
    t_Window *window = OpenWith(File("first.txt", "1\n2\n3\n").c_str());
    ASSERT_NE(window, nullptr);
    exectest::Write(folder / "second.txt", "only\n");
    const std::string where = exectest::Sys(folder);
    // The drop record holds bare pointers, so the folder string has to outlive the message. Folder
    // and name are joined with a backslash, as the stored name shows below.
    const T_DROPPED_FILE second{where.c_str(), "second.txt"};
    EXPECT_EQ(SendWindowMessage(window, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&second)), 1u);
    EXPECT_EQ(Entries(window), Lines{"only"}) << "a second file replaces every line";
    EXPECT_EQ(Title(window), "second.txt");
    EXPECT_EQ(std::string(FindJotpad(window)->name.text), where + "\\second.txt");

    const T_DROPPED_FILE missing{where.c_str(), "missing.txt"};
    SendWindowMessage(window, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&missing));
    EXPECT_EQ(Entries(window), Lines{"only"}) << "a drop that does not load keeps what is shown";
    EXPECT_EQ(Title(window), "second.txt");

    T_RGBA colour{255, 128, 0, 255};
    SendWindowMessage(window, DROP_COLOUR, ACT_RECEIVE_OBJECT, &colour);
    EXPECT_EQ(window->UserAreaColour, GetConstantTRGBA(&colour));
}

TEST_F(Jotpad, TheListFollowsTheWindowAndTheCloseRemovesIt)
{
    t_Window *window = OpenWith(nullptr, {40, 30, 300, 200});
    ASSERT_NE(window, nullptr);
    RunFrame();
    T_JOTPAD *j = FindJotpad(window);
    ASSERT_NE(j->list, nullptr);
    EXPECT_EQ(j->list->x, 2);
    EXPECT_EQ(j->list->y, 2);
    // The list keeps a margin of 2 pixels on all sides, so it starts at 2,2 and is 2 + 2 = 4
    // pixels smaller than the user area both ways.
    EXPECT_EQ(j->list->width, window->user.w - 4);
    EXPECT_EQ(j->list->height, window->user.h - 4);
    SizeWindow(window, 400, 260);
    RunFrame();
    EXPECT_EQ(j->list->width, window->user.w - 4) << "after the resize";
    EXPECT_EQ(j->list->height, window->user.h - 4);
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    // The window is looked up by name because its pointer may no longer be used after the close.
    EXPECT_EQ(IFindWindow(JOTPAD_NAME), nullptr);
}

}  // namespace
