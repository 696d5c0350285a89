// The desktop place: "My Computer" first, then the user's desktop folder; its object opens
// the drive list; files dropped on it land in the desktop folder; its colour commands; a
// desktop folder that cannot be read, or a user name that is refused. And the desktop
// drawn on llvmpipe, pinned as a golden frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "exec/resources.h"
#include "intuition/tests/harness.h"
#include "limner/colour.h"
#include "platform/files.h"
#include "session/session.h"
#include "tools/finder/fileops.h"
#include "tools/finder/finderprivate.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs::path;

// The desktop of a user of the test's own.
class FinderDesktop : public findertest::FinderTest {
protected:
    // Recording is enough for the tests that look at objects and messages; FinderDesktopFrame
    // overrides this to draw through Gl.
    void SetUp() override { StartDesktop(gpu::Backend::Recording); }
    // A skip or a fatal failure inside StartFinder ends only that call, so it is tested here.
    // Redirect is then not reached, redirected stays false, and TearDown leaves the session's user
    // name and the disk alone.
    void StartDesktop(gpu::Backend backend)
    {
        StartFinder(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Redirect();
    }
    // A user of the test's own beside the shipped ones, removed again afterwards.
    void Redirect()
    {
        // The process id keeps test processes that run side by side in folders of their own, so
        // one does not remove the other's.
        user = "OpsTester" + std::to_string(getpid());
        char *folder = MakeUserPath(user.c_str(), "Desktop");
        ASSERT_NE(folder, nullptr);
        desktop = platform::HostPath(folder);
        ASSERT_FALSE(desktop.empty());
        userfolder = desktop.parent_path();
        fs::create_directories(desktop);
        // The whole array is saved, not just the text up to its null, so TearDown puts back every
        // byte. The assertions above return before the session is changed.
        std::memcpy(saveduser, _SessionBase.username, sizeof(saveduser));
        std::snprintf(_SessionBase.username, sizeof(_SessionBase.username), "%s", user.c_str());
        // Set last, because it tells TearDown two things: saveduser holds a real name, and
        // userfolder may be removed from the disk.
        redirected = true;
    }
    void TearDown() override
    {
        CloseAll();
        if (redirected) {
            std::memcpy(_SessionBase.username, saveduser, sizeof(saveduser));
            // With an error code remove_all reports a failure there instead of throwing, so a
            // folder that will not go does not cut the rest of the teardown short.
            std::error_code ignored;
            fs::remove_all(userfolder, ignored);
        }
        SetFinderFileSystemSeam(nullptr);
        FinderTest::TearDown();
    }
    // Opens the place with an empty path. What a test wants to see in the first view is written to
    // the folder before this call. The window may fail to open, so callers check it with IsWindow.
    t_Window *Desktop()
    {
        t_Window *w = Open(1, "", 0, 0, 640, 480);
        if (IsWindow(w)) {
            RunFrame();
            RunFrame();
        }
        return w;
    }
    static std::vector<std::string> Names(t_Window *w)
    {
        std::vector<std::string> names;
        for (t_gadget *g : FinderObjects(FinderOf(w))) {
            names.push_back(g->name.text);
        }
        return names;
    }
    path desktop, userfolder;
    std::string user;
    bool redirected = false;
    char saveduser[SESSION_NAME_SIZE] = {};
};

std::string apart;
// Compares path text from the start: with apart set to ".../from", ".../from/c.txt" gets id 2 and
// the desktop folder id 1. While apart is empty everything is on device 1.
bool SplitFileSystems(const std::string &host, uint64_t &id)
{
    id = !apart.empty() && host.compare(0, apart.size(), apart) == 0 ? 2 : 1;
    return true;
}

TEST_F(FinderDesktop, ShowsMyComputerThenTheDesktopFolder)
{
    fs::create_directories(desktop / "Stuff");
    Write(desktop / "a.txt", {'a'});
    Write(desktop / "b.txt", {'b'});
    t_Window *w = Desktop();
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    EXPECT_EQ(Names(w), (std::vector<std::string>{FinderText(2), "Stuff", "a.txt", "b.txt"}));
    const T_FINDER_OBJECT *computer = FinderObjectOf(FinderObjects(f)[0]);
    EXPECT_EQ(computer->type, FINDER_TYPE_COMPUTER);
    EXPECT_EQ(FinderObjects(f)[0]->icon, FINDER_ICON_COMPUTER);
    EXPECT_EQ(computer->handler, FinderPlaceHandler(FinderText(2))) << "it carries the place's handler";
    EXPECT_FALSE(f->emptied);

    // Its object opens a Finder on the drive list.
    const uint32_t before = OpenFinderCount();
    // The names in the block are borrowed from the Finder and its object, not copied. The empty
    // braces leave the fields not set here, such as target, at zero.
    T_FINDER_ACT act{};
    act.file.folder = f->path.text;
    act.file.name = computer->name.text;
    act.object = FinderObjects(f)[0];
    act.action = FINDER_ACT_OPEN;
    act.type = FINDER_TYPE_COMPUTER;
    act.x = 100, act.y = 100;
    act.source = w;
    EXPECT_EQ(SendWindowMessage(w, 2, ACT_RECEIVE_OBJECT, &act), 1u);
    ASSERT_EQ(OpenFinderCount(), before + 1);
    t_Window *drives = FindAppWindow("Finder");
    // FindAppWindow may give the desktop's own window, so the list is walked for a Finder other
    // than f. The node whose succ is null is the list's end mark and holds no application, so the
    // loop stops before it.
    for (t_Node *n = _ApplicationBase.states.head; n->succ != nullptr; n = n->succ) {
        T_FINDER *other = FinderOf(reinterpret_cast<APPLICATION_STATE *>(n)->window);
        if (other != nullptr && other != f) {
            drives = other->window;
        }
    }
    ASSERT_NE(FinderOf(drives), nullptr);
    EXPECT_STREQ(FinderOf(drives)->path.text, FinderText(2));
    EXPECT_EQ(drives->pos.w, 640);

    // A file dropped from a Finder on another file system is copied into the desktop folder.
    const path from = places / "from";
    fs::create_directories(from);
    Write(from / "c.txt", {'c'});
    apart = from.string();
    SetFinderFileSystemSeam(SplitFileSystems);
    t_Window *source = Shown(inttest::Sys(from.string()), 300, 200, 300, 200);
    ASSERT_TRUE(IsWindow(source));
    T_FINDER_DRAG drag{};
    drag.folder = FinderOf(source)->path.text;
    drag.first = FinderObjects(FinderOf(source))[0];
    // The question comes first and copies nothing; the act block below does the work. The source
    // is on device 2 and the desktop on device 1, hence a copy.
    EXPECT_EQ(CallFinderHandler(f->objects, w, FINDER_CMD_DROP_ACTION, &drag), FINDER_ACT_COPY);
    act = {};
    act.file.folder = FinderOf(source)->path.text;
    act.file.name = "c.txt";
    act.object = drag.first;
    act.action = FINDER_ACT_COPY;
    act.type = FINDER_TYPE_FILE;
    act.x = 200, act.y = 150;
    act.source = source;
    EXPECT_EQ(SendWindowMessage(w, 2, ACT_RECEIVE_OBJECT, &act), 1u);
    EXPECT_EQ(Bytes(desktop / "c.txt"), std::vector<uint8_t>{'c'});
    EXPECT_TRUE(fs::exists(from / "c.txt"));
}

// Another tool reads the folder of a dropped file, never the place's name.
TEST_F(FinderDesktop, AFileDroppedOnAnotherToolComesFromTheDesktopFolder)
{
    Write(desktop / "a.txt", {'a'});
    t_Window *w = Desktop();
    ASSERT_TRUE(IsWindow(w));
    // Static, so that the lambda below needs no capture and can be stored as a plain function
    // pointer. Statics outlive a repeated run, hence the clear.
    static std::string folder, name;
    folder.clear();
    T_WINDOWOBJINIT init{};
    init.x = 100, init.y = 100, init.w = 200, init.h = 120;
    init.idcmp = IDCMP_RECEIVE_OBJECT;
    init.message = [](t_Window *, uint32_t item, uint32_t message, void *data) -> uint32_t {
        if (message == ACT_RECEIVE_OBJECT && item == DROP_FILE) {
            folder = static_cast<const T_DROPPED_FILE *>(data)->folder;
            name = static_cast<const T_DROPPED_FILE *>(data)->name;
        }
        return 1;
    };
    auto *other =
        static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Other"), &init));
    ASSERT_TRUE(IsWindow(other));
    T_FINDER *f = FinderOf(w);
    ASSERT_EQ(Names(w).back(), "a.txt");
    // Stands in for a click. RunFinderDrop is given no object, so the selection says what is
    // dropped; a.txt was checked to be the last object, which keeps "My Computer" out of it.
    FinderObjects(f).back()->flags |= FINDER_OBJECT_SELECTED;
    // The point 150, 150 lies inside the other window, which covers 100 to 300 across and 100 to
    // 220 down.
    RunFinderDrop(f, other, FINDER_ACT_OPEN, 150, 150);
    EXPECT_EQ(name, "a.txt");
    // The tool receives a system path, so it is turned into a host path before it is compared with
    // desktop.
    EXPECT_EQ(path(platform::HostPath(folder.c_str())), desktop) << folder;
    RemoveWindow(other);
}

TEST_F(FinderDesktop, TheColourCommandsAndTheColourDrop)
{
    t_Window *w = Desktop();
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const uint32_t saved = _IntBase.prefs.colours.DESKTOP;
    // The alpha of 0x10 is deliberately not opaque: the window's colour must still come out with
    // 0xFF in its top byte.
    T_RGBA colour{0x20, 0x40, 0x60, 0x10};
    EXPECT_EQ(SendWindowMessage(w, 1, ACT_RECEIVE_OBJECT, &colour), 1u);
    EXPECT_EQ(w->UserAreaColour >> 24, 0xFFu) << "opaque";
    EXPECT_EQ(_IntBase.prefs.colours.DESKTOP, w->UserAreaColour) << "the desktop colour follows";
    // Window and preference are made to differ, so the reset passes by fetching the colour from
    // the preference. Writing saved back also undoes the drop's change to the global preferences.
    w->UserAreaColour = 0xFF000000u;
    _IntBase.prefs.colours.DESKTOP = saved;
    EXPECT_EQ(CallFinderHandler(f->objects, w, FINDER_CMD_RESET, nullptr), 1u);
    EXPECT_EQ(w->UserAreaColour, saved);
    EXPECT_EQ(w->pos.x, 0);
    EXPECT_GT(w->pos.w, 0);
}

TEST_F(FinderDesktop, AnUnreadableOrRefusedDesktopFolderLeavesMyComputer)
{
    fs::remove_all(desktop);
    t_Window *w = Desktop();
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    EXPECT_EQ(Names(w), (std::vector<std::string>{FinderText(2)}));
    EXPECT_TRUE(f->emptied) << "the empty view's colour";
    EXPECT_EQ(w->UserAreaColour, _IntBase.prefs.colours.SYSTEM_BACK);
    // A name that could climb out of the users' folder gives no desktop folder.
    std::snprintf(_SessionBase.username, sizeof(_SessionBase.username), "%s", "..");
    // userfolder was worked out from the test's own name in Redirect, so the name ".." set here
    // does not change what TearDown removes.
    EXPECT_EQ(FinderDesktopFolder(), "");
    FillFinderView(f);
    EXPECT_EQ(Names(w), (std::vector<std::string>{FinderText(2)}));
}

class FinderDesktopFrame : public FinderDesktop {
protected:
    void SetUp() override { StartDesktop(gpu::Backend::Gl); }
};

TEST_F(FinderDesktopFrame, TheDesktopWithMyComputerAFolderAndTwoFiles)
{
    HidePointer();
    fs::create_directories(desktop / "Stuff");
    Write(desktop / "notes.txt", {'a'});
    Write(desktop / "Readme", {'b'});
    t_Window *w = Desktop();
    ASSERT_TRUE(IsWindow(w));
    // "My Computer", Stuff and the two files make four. A view filled wrongly fails here with a
    // count, before the pictures are compared.
    ASSERT_EQ(FinderObjects(FinderOf(w)).size(), 4u);
    // Only the top left quarter of the 640 by 480 desktop is captured and compared.
    const T_RPOS p = {0, 0, 320, 240};
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("finder_desktop_golden.tga", Captured(), p.w, p.h);
}

}  // namespace
