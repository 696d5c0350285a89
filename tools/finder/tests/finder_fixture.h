// The Finder tests' fixture: the tool fixture's system with the Finder registered, a start
// helper per kind, and temporary folders for the shown places and the shortcut files.
#pragma once
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "application/toolsetup.h"
#include "exec/log.h"
#include "intuition/menubox.h"
#include "tools/finder/finder.h"
#include "tools/toolshell/tests/tool_fixture.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "platform/pointer.h"
#include <cctype>
#include <utility>

namespace findertest {

using tooltest::fs::path;

class FinderTest : public tooltest::ToolTest {
protected:
    void SetUp() override { StartFinder(gpu::Backend::Recording); }
    void StartFinder(gpu::Backend backend)
    {
        StartTools(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterFinder();
        RegisterAll();
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
        places = sessionfolder / "places";
        tooltest::fs::create_directories(places);
    }
    void TearDown() override
    {
        CloseAll();
        std::error_code ignored;
        tooltest::fs::permissions(places, tooltest::fs::perms::owner_all, ignored);
        tooltest::ToolTest::TearDown();
    }
    // Every Finder window closed through its close request, the last one saving.
    static void CloseAll()
    {
        for (int guard = 0; guard < 64 && OpenFinderCount() > 0; guard++) {
            t_Window *open = nullptr;
            for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
                t_Window *w = reinterpret_cast<APPLICATION_STATE *>(n)->window;
                open = FinderOf(w) != nullptr ? w : open;
            }
            if (open == nullptr) {
                break;
            }
            SendWindowMessage(open, 0, ACT_TERMINATE, nullptr);
        }
    }
    // A Finder of the start kind on the folder.
    static t_Window *Open(uint32_t kind, const std::string &folder, int16_t x = 40, int16_t y = 30, int16_t w = 300,
                          int16_t h = 200)
    {
        T_CREATE_APPLICATION record{};
        record.flags = 1;
        record.file = folder.empty() ? nullptr : folder.c_str();
        record.x = x, record.y = y, record.width = w, record.height = h;
        record.startkind = kind;
        return LoadApplication("Finder", &record);
    }
    std::string Place(const std::string &name)
    {
        tooltest::fs::create_directories(places / name);
        return inttest::Sys((places / name).string());
    }
    static std::vector<uint8_t> Bytes(const path &file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const path &file, const std::vector<uint8_t> &bytes)
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    static size_t Count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            n++;
        }
        return n;
    }
    // A small folder of every kind of object: ".svn", two folders, a file of each type,
    // shortcuts that read and that do not, a link to a folder and a dangling link.
    path Fixture(const std::string &name)
    {
        namespace fs = tooltest::fs;
        const path dir = places / name;
        fs::create_directories(dir / ".svn");
        fs::create_directories(dir / "Alpha");
        fs::create_directories(dir / "beta");
        Write(dir / "notes.txt", {'h', 'i'});
        Write(dir / "Readme", std::vector<uint8_t>(300, 'r'));
        Write(dir / "tool.vap", {});
        Write(dir / "broken.short", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        Write(dir / "empty.short", {});
        Write(dir / "good.short", MakeShortcutImage(T_SHORTCUT_DATA{"good", "notes.txt", inttest::Sys(dir.string()),
                                                                     "AppFinderIcons", 6, 0, 4}));
        fs::create_directory_symlink(dir / "Alpha", dir / "linked");
        fs::create_symlink(dir / "nowhere", dir / "dangling");
        return dir;
    }
    // A normal Finder on the folder, active, after the frames of its first display.
    t_Window *Shown(const std::string &folder, int16_t x = 40, int16_t y = 30, int16_t w = 300, int16_t h = 200)
    {
        t_Window *window = Open(0, folder, x, y, w, h);
        if (IsWindow(window)) {
            ISetActiveWindow(window);
            RunFrame();
            RunFrame();
        }
        return window;
    }
    path places;
};

// A Finder driven as a user drives it: the program's pointer and keyboard handlers, events
// posted and run through frames.
class FinderDriven : public FinderTest {
protected:
    void SetUp() override
    {
        FinderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The pointer and the keyboard as the program reads them.
        platform::SetPointerPosition(0, 0);
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, "MousePointers"), nullptr);
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        RunFrame();
    }
    static void Key(uint16_t code, uint16_t qualifier = 0)
    {
        PostKeyMessage(code, uint16_t(qualifier | QUAL_KEYBOARD | QUAL_PRESSED));
        RunFrame();
    }
    static void Letter(char c, uint16_t qualifier = 0)
    {
        Key(uint8_t(c), uint16_t(qualifier | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST));
    }
    // Typed as the keyboard gives it: a capital with Shift held.
    static void Type(const std::string &text)
    {
        for (char c : text) {
            Letter(c, std::isupper(static_cast<unsigned char>(c)) ? QUAL_SHIFT : 0);
        }
    }
    static void Pointer(uint16_t type, int16_t x, int16_t y)
    {
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    static void Click(int16_t x, int16_t y)
    {
        Pointer(ACT_LMOUSE_DOWN, x, y);
        Pointer(ACT_LMOUSE_UP, x, y);
    }
    // A normal Finder on the folder, active, after its first frames.
    t_Window *Active(const std::string &folder)
    {
        t_Window *w = Open(0, folder, 40, 30, 400, 260);
        EXPECT_TRUE(IsWindow(w));
        if (IsWindow(w)) {
            ISetActiveWindow(w);
        }
        RunFrame();
        RunFrame();
        return w;
    }
    // A folder of empty files.
    std::string Folder(const std::string &name, const std::vector<std::string> &files)
    {
        const std::string folder = Place(name);
        for (const std::string &file : files) {
            Write(places / name / file, {'x'});
        }
        return folder;
    }
    static std::pair<int16_t, int16_t> Centre(const t_gadget *g)
    {
        return {int16_t(g->screen.x + g->screen.w / 2), int16_t(g->screen.y + g->screen.h / 2)};
    }
    static std::vector<bool> Selection(const std::vector<t_gadget *> &objects)
    {
        std::vector<bool> marks;
        for (const t_gadget *g : objects) {
            marks.push_back((g->flags & FINDER_OBJECT_SELECTED) != 0);
        }
        return marks;
    }
};

}  // namespace findertest
