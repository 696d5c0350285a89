// The file operations as a drop reaches them: act blocks sent to real Finder windows on
// fixture trees, the handlers of the dragged objects doing the work on the disk. Copies
// and moves that fail part-way, a folder into itself, a file onto itself, a write failure
// over an existing target, links inside trees, the folder tools' question and their work,
// shortcuts, applications, drives, "My Computer" and the drop-action table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "exec/files.h"
#include "exec/log.h"
#include "intuition/msgbox.h"
#include "platform/files.h"
#include "tools/finder/fileops.h"
#include "tools/finder/finderprivate.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs::path;

std::vector<std::string> logged;
// A plain function, because SetPrintfPipe takes it as a pointer; the lines therefore go to a
// global. A null text is kept as an empty line, since a std::string must not be built from null.
void Keep(char *text)
{
    logged.push_back(text != nullptr ? text : "");
}

// A test file system: what lies below `apart` is another device.
std::string apart;
bool SplitFileSystems(const std::string &host, uint64_t &id)
{
    id = !apart.empty() && host.compare(0, apart.size(), apart) == 0 ? 2 : 1;
    return true;
}

// Tests build their trees under places, choose what counts as another device with apart and the
// seam, open windows with Pair or Shown, then send drops with Act. Act returns the receiver's
// answer: 1 when the work was done, 0 when it was refused, failed in part or had nothing to do.
// BoxText and Logged then show what the user and the log were told.
class FinderOps : public findertest::FinderTest {
protected:
    void SetUp() override
    {
        FinderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The pipe goes in after the base class has started the Finder, so lines logged during
        // start-up are not taken for the test's own.
        logged.clear();
        SetPrintfPipe(Keep);
    }
    void TearDown() override
    {
        // Both hooks come out before the base class tears down, and also after a test that stopped
        // at an assertion, so neither stays behind for the next test.
        SetPrintfPipe(nullptr);
        SetFinderFileSystemSeam(nullptr);
        apart.clear();
        FinderTest::TearDown();
    }
    // Matches the object's own name or the label on its gadget, and returns the first hit or null.
    // Both texts are tested for null first, as comparing a std::string with a null pointer is
    // undefined. Tests look an object up again after refilling a view instead of keeping the
    // gadget.
    static t_gadget *Object(t_Window *w, const std::string &name)
    {
        for (t_gadget *g : FinderObjects(FinderOf(w))) {
            const T_FINDER_OBJECT *o = FinderObjectOf(g);
            if ((o->name.text != nullptr && name == o->name.text) || (g->name.text != nullptr && name == g->name.text)) {
                return g;
            }
        }
        return nullptr;
    }
    // One act block of a drop: the named object of the source window, onto the target
    // window (or the object under the pointer there).
    static uint32_t Act(t_Window *source, const std::string &name, t_Window *target, uint32_t action,
                        t_gadget *under = nullptr)
    {
        t_gadget *g = Object(source, name);
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the call left by hand. The 0 returned below looks like a refusal; it is this
        // check that fails a test which expected 0.
        EXPECT_NE(g, nullptr) << name;
        if (g == nullptr) {
            return 0;
        }
        const T_FINDER_OBJECT *o = FinderObjectOf(g);
        T_FINDER_ACT act{};
        // Folder and name point into the source Finder and its object. The message is answered
        // before SendWindowMessage returns, so they need to last just for that call.
        act.file.folder = FinderOf(source)->path.text;
        act.file.name = o->name.text;
        act.object = g;
        act.action = action;
        act.flags = o->flags;
        act.type = o->type;
        // Twenty pixels inside the target's user area, so that the point lies within the window
        // wherever it was opened.
        act.x = int16_t(target->user.x + 20);
        act.y = int16_t(target->user.y + 20);
        act.source = source;
        act.target = under;
        return SendWindowMessage(target, 2, ACT_RECEIVE_OBJECT, &act);
    }
    // With no box, or a box without text, the result is empty. A test that a word is absent would
    // then pass as well, so it should stand beside one that a word is present.
    static std::string BoxText()
    {
        t_Window *box = FinderLastBox();
        const T_MSGBOX_HANDLER *h = box != nullptr ? FindMsgBoxHandler(box) : nullptr;
        return h != nullptr && h->text.text != nullptr ? h->text.text : "";
    }
    static bool Logged(const std::string &what)
    {
        return std::any_of(logged.begin(), logged.end(), [&](const std::string &l) { return l.find(what) != std::string::npos; });
    }
    // Two Finders side by side: on the source folder and on the target folder.
    std::pair<t_Window *, t_Window *> Pair(const path &from, const path &to)
    {
        t_Window *a = Shown(inttest::Sys(from.string()), 10, 10, 300, 200);
        t_Window *b = Shown(inttest::Sys(to.string()), 320, 10, 300, 200);
        return {a, b};
    }
};

TEST_F(FinderOps, AFolderMoveKeepsTheFileThatCouldNotBeCopiedAndItsFolder)
{
    const path src = places / "src", dst = places / "dst";
    fs::create_directories(src / "tree" / "inner");
    fs::create_directories(dst);
    Write(src / "tree" / "a.txt", {'a'});
    Write(src / "tree" / "inner" / "b.txt", {'b'});
    // A pipe is nothing a copy can read whole: it stands for the unreadable file (root reads mode 000).
    ASSERT_EQ(mkfifo((src / "tree" / "inner" / "pipe").c_str(), 0644), 0);
    // On two devices a move cannot be a rename; it has to copy each file and then remove the
    // source, and that is where it can fail half-way.
    apart = dst.string();
    SetFinderFileSystemSeam(SplitFileSystems);
    auto [a, b] = Pair(src, dst);
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    // The answer is 0 although two files did arrive: one failed entry decides the result for the
    // whole tree.
    EXPECT_EQ(Act(a, "tree", b, FINDER_ACT_MOVE), 0u);
    EXPECT_EQ(Bytes(dst / "tree" / "a.txt"), std::vector<uint8_t>{'a'});
    EXPECT_EQ(Bytes(dst / "tree" / "inner" / "b.txt"), std::vector<uint8_t>{'b'});
    EXPECT_FALSE(fs::exists(src / "tree" / "a.txt")) << "a copied file is removed";
    EXPECT_FALSE(fs::exists(src / "tree" / "inner" / "b.txt"));
    EXPECT_TRUE(fs::is_fifo(src / "tree" / "inner" / "pipe")) << "the file whose copy failed stays";
    EXPECT_TRUE(fs::is_directory(src / "tree" / "inner")) << "and so do its folders";
    EXPECT_NE(BoxText().find("pipe"), std::string::npos) << BoxText();
    EXPECT_EQ(BoxText().find("other"), std::string::npos) << "one failure: " << BoxText();
    EXPECT_TRUE(Logged("pipe"));
    // The flag is tested, not the view: the move marks the source Finder for a rescan, and the
    // list itself is read anew later.
    EXPECT_TRUE(FinderOf(a)->state & FINDERS_RESCAN) << "the source Finder rescans";
}

TEST_F(FinderOps, AFolderIntoItselfAndOntoItself)
{
    const path root = places / "self";
    fs::create_directories(root / "a" / "b");
    Write(root / "a" / "f.txt", {'f'});
    Write(root / "g.txt", {'g'});
    t_Window *top = Shown(inttest::Sys(root.string()), 10, 10, 300, 200);
    t_Window *inner = Shown(inttest::Sys((root / "a" / "b").string()), 320, 10, 300, 200);
    ASSERT_TRUE(IsWindow(top) && IsWindow(inner));
    // Directory iterators promise no order, so the names are sorted before two listings are
    // compared. Contents are not part of the listing, hence the separate look at g.txt at the end.
    const auto before = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(root)) {
            names.push_back(e.path().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> tree = before();
    // Every case answers 0, so the box tells them apart: a refused copy or move is reported, while
    // a move to where the object already lies passes in silence.
    const struct {
        const char *name;
        t_Window *to;
        uint32_t action;
        bool box;
        const char *why;
    } cases[] = {
        {"a", inner, FINDER_ACT_COPY, true, "a copy of a into a/b is refused"},
        {"a", inner, FINDER_ACT_MOVE, true, "and so is the move"},
        {"a", top, FINDER_ACT_MOVE, false, "a move onto itself changes nothing"},
        {"g.txt", top, FINDER_ACT_COPY, true, "a file copied onto its own folder is refused"},
        {"g.txt", top, FINDER_ACT_MOVE, false, "a file moved onto itself stays"},
    };
    for (const auto &c : cases) {
        // A box left by the previous case is removed, so one found after the act was put up by
        // this case.
        t_Window *box = FinderLastBox();
        if (box != nullptr) {
            RemoveWindow(box);
        }
        EXPECT_EQ(Act(top, c.name, c.to, c.action), 0u) << c.why;
        EXPECT_EQ(before(), tree) << c.why;
        EXPECT_EQ(FinderLastBox() != nullptr, c.box) << c.why;
    }
    EXPECT_EQ(Bytes(root / "g.txt"), std::vector<uint8_t>{'g'}) << "not truncated";
}

TEST_F(FinderOps, AFailedWriteOverATargetLeavesTheOldOneAndNoTemporary)
{
    const path src = places / "big", dst = places / "old";
    fs::create_directories(src);
    fs::create_directories(dst);
    Write(src / "data.bin", std::vector<uint8_t>(256 * 1024, 'n'));
    Write(dst / "data.bin", {'o', 'l', 'd'});
    // Two devices again, so that the move below has to write the file out too, where a rename
    // would not meet the size limit.
    apart = dst.string();
    SetFinderFileSystemSeam(SplitFileSystems);
    auto [a, b] = Pair(src, dst);
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    // Writes past 64 KB fail with EFBIG, as a full disk would stop them.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process at the first write past the limit. Ignored, it lets that
    // write fail with EFBIG, which the copy can handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards. The source's 256 KB is four times this limit, so the copy fails after part of it
    // has been written.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The answers are kept and judged after the limit is lifted. An assertion here could leave the
    // test with the limit still in force, and the test's own output may go to a file that is
    // limited as well.
    const uint32_t copied = Act(a, "data.bin", b, FINDER_ACT_COPY);
    const uint32_t moved = Act(a, "data.bin", b, FINDER_ACT_MOVE);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(Bytes(dst / "data.bin"), (std::vector<uint8_t>{'o', 'l', 'd'})) << "byte-identical";
    EXPECT_EQ(Bytes(src / "data.bin").size(), 256u * 1024) << "the move's source stays";
    // Counts whatever lies in the target folder under whatever name, so the test need not know how
    // a temporary is called.
    size_t entries = 0;
    for (const auto &e : fs::directory_iterator(dst)) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
    // Unbounded again, the same copy replaces the target.
    EXPECT_EQ(Act(a, "data.bin", b, FINDER_ACT_COPY), 1u);
    EXPECT_EQ(Bytes(dst / "data.bin").size(), 256u * 1024);
}

std::vector<uint32_t> commands;
t_FinderCommand folders = nullptr;
// Notes the command and passes it on to the real handler with the same arguments, so the file work
// still takes place. The handler's pointer is saved in a global because a plain function has
// nowhere else to find it.
uint32_t RecordFolderCommand(t_Window *window, uint32_t command, void *block)
{
    commands.push_back(command);
    return folders(window, command, block);
}

TEST_F(FinderOps, AFileGoesFromTheSourcePlacesStreamToTheTargetsWrite)
{
    const path src = places / "streamfrom", dst = places / "streamto";
    fs::create_directories(src);
    fs::create_directories(dst);
    Write(src / "copied.txt", {'c'});
    Write(src / "moved.txt", {'m'});
    apart = dst.string();
    SetFinderFileSystemSeam(SplitFileSystems);
    auto [a, b] = Pair(src, dst);
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    T_FINDER_HANDLER *h = FindFinderHandler(FINDER_TYPE_FOLDER);
    ASSERT_NE(h, nullptr);
    folders = h->command;
    // The registered handler itself is altered, which affects every folder place. Nothing between
    // here and the restoring line can return early, and the results are judged after it; an
    // assertion in between could leave the recorder installed for later tests.
    h->command = RecordFolderCommand;
    // The search for the target command starts where the source command was found, so other
    // commands may lie between the two, but a target command that comes only before the source one
    // does not count.
    const auto streamed = [] {
        const auto in = std::find(commands.begin(), commands.end(), FINDER_CMD_SOURCE);
        return in != commands.end() && std::find(in, commands.end(), FINDER_CMD_TARGET) != commands.end();
    };
    commands.clear();
    const uint32_t copied = Act(a, "copied.txt", b, FINDER_ACT_COPY);
    const bool copystreamed = streamed();
    // Without this the commands recorded for the copy would make the check of the move pass.
    commands.clear();
    const uint32_t moved = Act(a, "moved.txt", b, FINDER_ACT_MOVE);
    const bool movestreamed = streamed();
    h->command = folders;
    EXPECT_EQ(copied, 1u);
    EXPECT_TRUE(copystreamed) << "command 15 of the source's place, then 16 of the target's";
    EXPECT_EQ(Bytes(dst / "copied.txt"), std::vector<uint8_t>{'c'});
    EXPECT_TRUE(fs::exists(src / "copied.txt"));
    EXPECT_EQ(moved, 1u);
    EXPECT_TRUE(movestreamed) << "a move across file systems is the same copy";
    EXPECT_EQ(Bytes(dst / "moved.txt"), std::vector<uint8_t>{'m'});
    EXPECT_FALSE(fs::exists(src / "moved.txt")) << "then the source goes";
}

TEST_F(FinderOps, DeletingATreeRemovesItsLinksNeverWhatTheyPointAt)
{
    const path root = places / "del", outside = places / "outside";
    fs::create_directories(root / "tree" / "sub");
    fs::create_directories(outside);
    Write(outside / "keep.txt", {'k'});
    Write(root / "tree" / "sub" / "x.txt", {'x'});
    // One link to a folder and one to a file, since a walk may treat the two differently. The
    // first lies a level down, the second directly in the tree.
    fs::create_directory_symlink(outside, root / "tree" / "sub" / "out");
    fs::create_symlink(outside / "keep.txt", root / "tree" / "file-link");
    t_Window *w = Shown(inttest::Sys(root.string()));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER_TRANSFER size{};
    size.object = FinderObjectOf(Object(w, "tree"));
    EXPECT_EQ(CallFinderHandler(FindFinderHandler(FINDER_TYPE_FOLDER), w, FINDER_CMD_SIZE, &size), 1u);
    // The one byte is x.txt. Both links lead to keep.txt, also one byte, so following them would
    // give 3.
    EXPECT_EQ(size.size, 1u) << "the size skips the links";
    // Past 32 bits: a sparse file of 5 GiB counts whole.
    fs::create_directories(root / "big");
    std::ofstream(root / "big" / "huge.img").close();
    // Extending the empty file sets its length without writing data, so it takes next to no disk
    // space. A 32-bit sum would come out as 1 GiB here.
    fs::resize_file(root / "big" / "huge.img", 5ull << 30);
    // The folder "big" was made after the window was shown, so the view must be filled again
    // before Object can find it.
    FillFinderView(FinderOf(w));
    size.object = FinderObjectOf(Object(w, "big"));
    EXPECT_EQ(CallFinderHandler(FindFinderHandler(FINDER_TYPE_FOLDER), w, FINDER_CMD_SIZE, &size), 1u);
    // The block still held 1 from the first question. The exact figure shows that each call starts
    // its sum afresh and does not add to what is there.
    EXPECT_EQ(size.size, 5ull << 30);
    EXPECT_EQ(Act(w, "tree", w, FINDER_ACT_DELETE), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "tree")));
    EXPECT_EQ(Bytes(outside / "keep.txt"), std::vector<uint8_t>{'k'}) << "the outside files survive";
}

TEST_F(FinderOps, CopiesMakeLinksAsLinksAndAMoveOnOneFileSystemRenames)
{
    const path src = places / "links", dst = places / "to";
    fs::create_directories(src / "tree");
    fs::create_directories(dst);
    Write(src / "tree" / "a.txt", {'a'});
    fs::create_symlink("a.txt", src / "tree" / "rel");
    fs::create_symlink("/nowhere/at/all", src / "tree" / "dangling");
    fs::create_directory_symlink("..", src / "tree" / "loop");   // never entered
    // No seam is installed here, so the real file system is asked, and both folders lie on the
    // same one. That is what lets the move further down be a rename.
    auto [a, b] = Pair(src, dst);
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    EXPECT_EQ(Act(a, "tree", b, FINDER_ACT_COPY), 1u);
    EXPECT_EQ(fs::read_symlink(dst / "tree" / "rel"), "a.txt");
    EXPECT_EQ(fs::read_symlink(dst / "tree" / "dangling"), "/nowhere/at/all");
    EXPECT_EQ(fs::read_symlink(dst / "tree" / "loop"), "..");
    // The same tree again merges: same-named entries are replaced, nothing asked.
    EXPECT_EQ(Act(a, "tree", b, FINDER_ACT_COPY), 1u);
    // The target has to be gone, since a move onto an existing folder merges and does not rename.
    fs::remove_all(dst / "tree");
    platform::FileIdentity before{}, after{};
    ASSERT_TRUE(platform::GetFileIdentity((src / "tree").string(), before));
    EXPECT_EQ(Act(a, "tree", b, FINDER_ACT_MOVE), 1u);
    ASSERT_TRUE(platform::GetFileIdentity((dst / "tree").string(), after));
    // A rename keeps the folder's inode, while a copy would make a new one; the number tells the
    // two ways apart where the resulting trees look the same.
    EXPECT_EQ(before.inode, after.inode) << "renamed whole, not copied";
    EXPECT_FALSE(fs::exists(src / "tree"));
}

TEST_F(FinderOps, AMergeNeverWritesThroughALinkInTheTarget)
{
    const path src = places / "mergefrom", dst = places / "mergeto", outside = places / "mergeoutside";
    fs::create_directories(src / "tree" / "sub");
    fs::create_directories(dst / "tree");
    fs::create_directories(outside);
    Write(src / "tree" / "sub" / "new.txt", {'n'});
    Write(src / "tree" / "file.txt", {'f'});
    Write(outside / "file.txt", {'o'});
    // The target's tree holds links where the source has a folder and a file.
    fs::create_directory_symlink(outside, dst / "tree" / "sub");
    fs::create_symlink(outside / "file.txt", dst / "tree" / "file.txt");
    // The first round plays two devices, the second one device, where apart is empty and every
    // path gets the same id. The rules about links must hold on both ways through the code.
    for (const bool split : {true, false}) {
        apart = split ? dst.string() : "";
        SetFinderFileSystemSeam(SplitFileSystems);
        auto [a, b] = Pair(src, dst);
        ASSERT_TRUE(IsWindow(a) && IsWindow(b));
        // The refused folder makes the whole answer 0, yet file.txt beside it is still copied, as
        // the checks below show.
        EXPECT_EQ(Act(a, "tree", b, FINDER_ACT_COPY), 0u) << "the linked folder is refused";
        EXPECT_FALSE(fs::exists(outside / "new.txt")) << "nothing written through the folder link";
        EXPECT_EQ(Bytes(outside / "file.txt"), std::vector<uint8_t>{'o'}) << "nor through the file link";
        EXPECT_FALSE(fs::is_symlink(dst / "tree" / "file.txt")) << "the link itself was replaced by the copy";
        EXPECT_EQ(Bytes(dst / "tree" / "file.txt"), std::vector<uint8_t>{'f'});
        // The move merges the same way (a rename only where nothing is there).
        fs::remove(dst / "tree" / "file.txt");
        // The copy has replaced the link with a real file, so the link is put back and the move
        // meets the same target as the copy did.
        fs::create_symlink(outside / "file.txt", dst / "tree" / "file.txt");
        EXPECT_EQ(Act(a, "tree", b, FINDER_ACT_MOVE), 0u);
        EXPECT_FALSE(fs::exists(outside / "new.txt"));
        EXPECT_EQ(Bytes(outside / "file.txt"), std::vector<uint8_t>{'o'});
        EXPECT_TRUE(fs::exists(src / "tree" / "sub" / "new.txt")) << "what could not move stays";
        // The move may have taken file.txt out of the source. It is written again, and the link
        // below restored, so the second round starts from the same trees.
        if (fs::exists(src / "tree" / "file.txt") == false) {
            Write(src / "tree" / "file.txt", {'f'});
        }
        fs::remove(dst / "tree" / "file.txt");
        fs::create_symlink(outside / "file.txt", dst / "tree" / "file.txt");
        // The next round opens a pair of its own on the same folders, so this one is closed first.
        SendWindowMessage(a, 0, ACT_TERMINATE, nullptr);
        SendWindowMessage(b, 0, ACT_TERMINATE, nullptr);
        RunFrame();
    }
}

TEST_F(FinderOps, ANameOfTheLongestLengthEndsInTheReportWithNothingHalfWritten)
{
    const path src = places / "long", dst = places / "longto";
    fs::create_directories(src);
    fs::create_directories(dst);
    // 255 bytes is the most a name may have on the usual Linux file systems, so a temporary name
    // made by adding to it is refused by the system.
    const std::string name(255, 'n');
    Write(src / name, {'l'});
    apart = dst.string();
    SetFinderFileSystemSeam(SplitFileSystems);
    auto [a, b] = Pair(src, dst);
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    const uint32_t copied = Act(a, name, b, FINDER_ACT_COPY);
    // Either result is accepted, but each has its duty: a copy that succeeds is complete, and one
    // that fails is reported and leaves the target folder empty.
    if (copied == 1u) {
        EXPECT_EQ(Bytes(dst / name), std::vector<uint8_t>{'l'});
    } else {
        // The temporary beside it would pass the file system's name length.
        EXPECT_NE(BoxText().find(name.substr(0, 40)), std::string::npos) << BoxText();
        EXPECT_TRUE(fs::is_empty(dst)) << "nothing half-written";
    }
    // With two devices the move goes through the same copy and must give the same answer. The
    // source may be missing only if that answer was 1.
    EXPECT_EQ(Act(a, name, b, FINDER_ACT_MOVE), copied);
    EXPECT_EQ(fs::exists(src / name), copied != 1u) << "a failed move keeps its source";
}

TEST_F(FinderOps, DeleteOddFilesAsksWithTheCountThenRemovesTheOddOnly)
{
    const path root = places / "odd";
    fs::create_directories(root / "deeper");
    // The names cover an odd number, an even one and none at all. With the eleven digits in the
    // folder below, which end in 1, two files are odd; the link w3 would make it three if it were
    // counted.
    for (const char *name : {"x0001", "x0002", "y"}) {
        Write(root / name, {'1'});
    }
    Write(root / "deeper" / "z12345678901", {'1'});
    fs::create_symlink("x0001", root / "w3");   // a link is never touched
    t_Window *w = Shown(inttest::Sys(root.string()));
    ASSERT_TRUE(IsWindow(w));
    // The menu item only asks. The message that the box's OK would send is sent by hand further
    // down, so the test clicks nothing.
    SendWindowMessage(w, FINDER_ITEM_DELETE_ODD, APP_MENU_MESSAGE, nullptr);
    EXPECT_NE(BoxText().find(" 2 "), std::string::npos) << BoxText();
    EXPECT_TRUE(fs::exists(root / "x0001")) << "nothing before the OK";
    SendWindowMessage(w, FINDER_ITEM_CONFIRM_ODD, ACT_REQUESTER_OK, nullptr);
    EXPECT_FALSE(fs::exists(root / "x0001"));
    EXPECT_FALSE(fs::exists(root / "deeper" / "z12345678901")) << "a run past ten digits is read right";
    EXPECT_TRUE(fs::exists(root / "x0002"));
    EXPECT_TRUE(fs::exists(root / "y"));
    EXPECT_TRUE(fs::is_symlink(root / "w3"));

    // Reset file dates: the same question, then every file touched.
    fs::last_write_time(root / "y", fs::file_time_type::clock::now() - std::chrono::hours(48));
    SendWindowMessage(w, FINDER_ITEM_RESET_DATES, APP_MENU_MESSAGE, nullptr);
    // Two again, but of other files: x0002 and y are what is left. The link and the folder, now
    // empty, are not counted.
    EXPECT_NE(BoxText().find(" 2 "), std::string::npos) << BoxText();
    SendWindowMessage(w, FINDER_ITEM_CONFIRM_DATES, ACT_REQUESTER_OK, nullptr);
    EXPECT_GT(fs::last_write_time(root / "y"), fs::file_time_type::clock::now() - std::chrono::hours(1));
}

struct Opened {
    std::string folder, name;
};
std::vector<Opened> opened;
// Takes the place of the file handler, so nothing is really opened. Folder and name are copied
// into strings because the block's pointers belong to the sender. Every command but open is
// answered with 0.
uint32_t RecordOpen(t_Window *, uint32_t command, void *block)
{
    if (command != FINDER_CMD_OPEN) {
        return 0;
    }
    const auto *act = static_cast<const T_FINDER_ACT *>(block);
    opened.push_back({act->file.folder, act->file.name});
    return 1;
}

TEST_F(FinderOps, ShortcutsOpenTheirStoredTargetAndDeleteOnlyTheirOwnFile)
{
    const path root = places / "short";
    fs::create_directories(root / "inner");
    Write(root / "victim", {'v'});
    Write(root / "inner" / "a.txt", {'a'});
    const std::string inner = inttest::Sys((root / "inner").string());
    // The stored folder is inner, so "../victim" read from there would reach root/victim, the file
    // that must survive the delete.
    Write(root / "inner" / "bad.short", MakeShortcutImage(T_SHORTCUT_DATA{"../victim", "../victim", inner, "AppFinderIcons", 5, 0, 4}));
    Write(root / "inner" / "good.short", MakeShortcutImage(T_SHORTCUT_DATA{"good", "a.txt", inner, "AppFinderIcons", 5, 0, 4}));
    t_Window *w = Shown(inner);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER_HANDLER *files = AddFinderHandler("", 10, FINDER_TYPE_FILE, RecordOpen);
    opened.clear();
    EXPECT_EQ(Act(w, "good.short", w, FINDER_ACT_OPEN), 1u);
    // Removed before the assertion below, which could otherwise end the test with the recorder
    // still registered for files.
    RemoveFinderHandler(files);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].name, "a.txt") << "the stored target, not the shortcut's own name";
    EXPECT_EQ(opened[0].folder, inner);
    EXPECT_EQ(Act(w, "bad.short", w, FINDER_ACT_DELETE), 1u);
    EXPECT_FALSE(fs::exists(root / "inner" / "bad.short"));
    EXPECT_EQ(Bytes(root / "victim"), std::vector<uint8_t>{'v'}) << "nothing named by the contents is removed";
}

TEST_F(FinderOps, AnApplicationFileStartsOnlyARegisteredApplication)
{
    const path root = places / "apps";
    fs::create_directories(root);
    // Both files are empty, so the application to start can come from the file name alone.
    Write(root / "Nosuchtool.vap", {});
    Write(root / "Finder.vap", {});
    t_Window *w = Shown(inttest::Sys(root.string()));
    ASSERT_TRUE(IsWindow(w));
    const uint32_t before = OpenFinderCount();
    EXPECT_EQ(Act(w, "Nosuchtool.vap", w, FINDER_ACT_OPEN), 0u);
    // The count shows that the refused name did not open a Finder in place of the tool it asked
    // for.
    EXPECT_EQ(OpenFinderCount(), before);
    EXPECT_TRUE(Logged("Nosuchtool")) << "the refusal is logged";
    EXPECT_EQ(Act(w, "Finder.vap", w, FINDER_ACT_OPEN), 1u) << "the registered one starts, the file is not read";
    EXPECT_EQ(OpenFinderCount(), before + 1);
}

TEST_F(FinderOps, DrivesMyComputerAndTheParentRule)
{
    t_Window *w = Shown("My Computer");
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    std::vector<std::string> names;
    for (t_gadget *g : FinderObjects(f)) {
        names.push_back(g->name.text);
        EXPECT_EQ(FinderObjectOf(g)->type, FINDER_TYPE_DRIVE);
    }
    ASSERT_GE(names.size(), 2u) << testing::PrintToString(names);
    // A drive's label may carry other text around the letter, so the letter in its brackets is
    // looked for within it.
    const auto named = [&](const char *drive) {
        return std::any_of(names.begin(), names.end(), [&](const std::string &n) { return n.find(drive) != std::string::npos; });
    };
    EXPECT_TRUE(named("(C:)")) << testing::PrintToString(names);
    EXPECT_TRUE(named("(D:)")) << testing::PrintToString(names);
    EXPECT_GT(FinderObjectOf(FinderObjects(f)[0])->size, 0u) << "the total space";
    EXPECT_EQ(w->icon, FINDER_ICON_COMPUTER);
    // Up from My Computer: the box, and nothing changes.
    SendWindowMessage(w, FINDER_ITEM_PARENT, APP_MENU_MESSAGE, nullptr);
    EXPECT_STREQ(f->path.text, "My Computer");
    ASSERT_NE(FinderLastBox(), nullptr);
    EXPECT_NE(BoxText().find("root of your machine"), std::string::npos);
    // The box is taken away so that its text cannot be mistaken for that of a later one.
    RemoveWindow(FinderLastBox());
    // A drive object without "(" opens C:.
    t_gadget *drive = FinderObjects(f)[1];
    // Label and object name are both changed: Object accepts a match on either, while Act sends
    // the object's name. Index 1 exists because at least two drives were asserted, and names[0],
    // used again below, is left as it was.
    AllocString("Disk", &drive->name);
    AllocString("Disk", &FinderObjectOf(drive)->name);
    EXPECT_EQ(Act(w, "Disk", w, FINDER_ACT_OPEN), 1u);
    EXPECT_STREQ(f->path.text, "C:\\") << "the same window moves (the option of normal Finders)";
    EXPECT_EQ(w->icon, FINDER_ICON_FIXED_DRIVE);
    // And the root's parent is My Computer again.
    SendWindowMessage(w, FINDER_ITEM_PARENT, APP_MENU_MESSAGE, nullptr);
    EXPECT_STREQ(f->path.text, "My Computer");
    // Deleting a drive asks and does nothing else.
    const size_t drives = FinderObjects(f).size();
    // The answer is 1 because the act was dealt with, by putting the question; the unchanged
    // number of objects shows that no drive was dropped from the list.
    EXPECT_EQ(Act(w, names[0], w, FINDER_ACT_DELETE), 1u);
    EXPECT_NE(BoxText().find("format"), std::string::npos);
    EXPECT_EQ(FinderObjects(f).size(), drives);
}

TEST_F(FinderOps, TheParentComesFromThePathText)
{
    t_Window *w = Shown(Place("up"));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const struct {
        const char *path, *parent;
    } cases[] = {
        {"C:\\usr\\share", "C:\\usr"},
        {"C:\\usr\\", "C:\\"},                 // a trailing separator is no level
        {"C:\\usr", "C:\\"},
        {"\\usr", "\\"},
        {"C:\\", "My Computer"},
        {"D:", "My Computer"},
    };
    for (const auto &c : cases) {
        // The path is planted directly in the Finder, so the folders named in the table need not
        // exist on the test machine.
        AllocString(c.path, &f->path);
        f->objects = nullptr;                     // the place's handler found by the path again
        SendWindowMessage(w, FINDER_ITEM_PARENT, APP_MENU_MESSAGE, nullptr);
        EXPECT_STREQ(f->path.text, c.parent) << c.path;
    }
}

// The answer of command 13 for a folder or file dragged from one folder into another.
uint32_t DropAnswer(t_Window *target, t_Window *source, const std::string &name)
{
    T_FINDER_DRAG drag{};
    drag.folder = FinderOf(source)->path.text;
    drag.name = name.c_str();
    for (t_gadget *g : FinderObjects(FinderOf(source))) {
        if (name == FinderObjectOf(g)->name.text) {
            drag.first = g;
        }
    }
    drag.count = 1;
    drag.request = 1;
    return CallFinderHandler(FinderOf(target)->objects, target, FINDER_CMD_DROP_ACTION, &drag);
}

TEST_F(FinderOps, TheDropActionIsAMoveOnOneFileSystemAndACopyAcrossThem)
{
    const path src = places / "from", dst = places / "into";
    fs::create_directories(src / "folder");
    fs::create_directories(dst);
    Write(src / "file.txt", {'f'});
    Write(src / "tool.vap", {});
    auto [a, b] = Pair(src, dst);
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    struct Case {
        const char *name;
        bool split;
        uint32_t answer;
        const char *why;
    };
    const Case cases[] = {
        {"file.txt", false, FINDER_ACT_MOVE, "one file system: a move"},
        {"folder", false, FINDER_ACT_MOVE, "folders alike"},
        {"file.txt", true, FINDER_ACT_COPY, "another file system: a copy"},
        {"folder", true, FINDER_ACT_COPY, "folders alike"},
        {"tool.vap", false, FINDER_ACT_SHORTCUT, "an application: a shortcut"},
    };
    for (const Case &c : cases) {
        // The target folder alone is put on the other device; the source stays on the first, so
        // the two ids differ just in the split cases.
        apart = c.split ? dst.string() : "";
        SetFinderFileSystemSeam(SplitFileSystems);
        EXPECT_EQ(DropAnswer(b, a, c.name), c.answer) << c.why;
    }
    SetFinderFileSystemSeam(nullptr);
    // A file dropped onto a file opens it.
    Write(dst / "onto.txt", {'o'});
    // onto.txt was written after the window was shown, so the view is filled again to include it.
    FillFinderView(FinderOf(b));
    T_FINDER_DRAG drag{};
    drag.first = Object(a, "file.txt");
    drag.folder = FinderOf(a)->path.text;
    // The handler for files is asked here, not the place's own as in DropAnswer, because the drop
    // lands on a file and not on the folder.
    EXPECT_EQ(CallFinderHandler(FindFinderHandler(FINDER_TYPE_FILE), b, FINDER_CMD_DROP_ACTION, &drag), FINDER_ACT_OPEN);
    // The real file systems: shared memory and the build tree, when they differ.
    uint64_t shm = 0, here = 0;
    // The skip stands this far down so that the checks with the played devices have already run.
    // What follows needs two real file systems, and an id that cannot be read counts as not having
    // them.
    if (!platform::GetFileSystemId("/dev/shm", shm) || !platform::GetFileSystemId(places.string(), here) || shm == here) {
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    }
    // This folder lies outside places, so the test removes it itself; the process id keeps it
    // apart from that of another run.
    const path other = fs::path("/dev/shm") / ("zvx-ops-" + std::to_string(getpid()));
    fs::create_directories(other);
    t_Window *c = Shown(inttest::Sys(other.string()), 10, 220, 300, 200);
    EXPECT_EQ(DropAnswer(c, a, "file.txt"), FINDER_ACT_COPY);
    EXPECT_EQ(Act(a, "file.txt", c, FINDER_ACT_MOVE), 1u) << "a move across is a copy, then the removal";
    EXPECT_EQ(Bytes(other / "file.txt"), std::vector<uint8_t>{'f'});
    EXPECT_FALSE(fs::exists(src / "file.txt"));
    fs::remove_all(other);
}

TEST_F(FinderOps, ACopyOfTheLicencesIsByteIdenticalWithItsLinks)
{
    const path licences = "/usr/share/common-licenses";
    if (!fs::is_directory(licences)) {
        GTEST_SKIP() << "base-files' licences are not installed";
    }
    const path dst = places / "copy";
    fs::create_directories(dst);
    // The window shows the parent folder, so that common-licenses is an object in it that can be
    // dragged as a whole.
    t_Window *a = Shown(inttest::Sys(licences.parent_path().string()), 10, 10, 300, 200);
    t_Window *b = Shown(inttest::Sys(dst.string()), 320, 10, 300, 200);
    ASSERT_TRUE(IsWindow(a) && IsWindow(b));
    EXPECT_EQ(Act(a, "common-licenses", b, FINDER_ACT_COPY), 1u);
    // With --no-dereference diff compares links by their targets and does not read through them,
    // so a link copied as a file counts as a difference. Its exit status is 0 only when it finds
    // none.
    const std::string diff = "diff -r --no-dereference '" + licences.string() + "' '" + (dst / "common-licenses").string() + "'";
    EXPECT_EQ(std::system(diff.c_str()), 0) << diff;
    EXPECT_TRUE(fs::is_symlink(dst / "common-licenses" / "GPL")) << "a link is copied as a link";
}

}  // namespace
