// Jotpad in the whole program, headless, from the generated installation: registered from
// "Plugins\Jotpad.vap" at start-up, listed in the session's start menu under "Plug-ins",
// opened through LoadApplication as the start menu opens it, empty and on a text file that
// Debian ships, twice side by side; a file dropped on a window replaces its lines; the
// session ends without a set-up file for Jotpad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gadget/colour.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "limner/colour.h"
#include "plugins/jotpad/jotpad.h"
#include "plugins/tests/plugin_fixture.h"
#include "tools/finder/finder.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using Lines = std::vector<std::string>;

constexpr const char *kLicences = "/usr/share/common-licenses/";
constexpr const char *kGpl = "C:\\usr\\share\\common-licenses\\GPL-3";   // the file-system root is C:
constexpr T_RPOS kFirst = {16, 16, 300, 220}, kSecond = {324, 16, 300, 220};

Lines FileLines(const std::string &host, size_t count)
{
    Lines out;
    std::ifstream in(host);
    for (std::string line; out.size() < count && std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The list's first entries, read from the window's list box.
Lines Shown(t_Window *window, size_t count)
{
    Lines out;
    t_gadget *list = IsWindow(window) ? FindGadgetByItemCode(window, JOTPAD_LIST_ITEM) : nullptr;
    T_LIST_BOX *box = list != nullptr ? GetListBox(list) : nullptr;
    for (int32_t i = 0; box != nullptr && size_t(i) < count; i++) {
        const T_LISTBOX_ENTRY *e = GetListBoxEntry(box, i);
        if (e == nullptr) {
            break;
        }
        out.emplace_back(e->text != nullptr ? e->text : "");
    }
    return out;
}

size_t Count(t_Window *window)
{
    t_gadget *list = IsWindow(window) ? FindGadgetByItemCode(window, JOTPAD_LIST_ITEM) : nullptr;
    T_LIST_BOX *box = list != nullptr ? GetListBox(list) : nullptr;
    return box != nullptr ? CountListEntries(&box->contents) : 0;
}

// A palette window: one colour swatch that drags its colour onto other windows.
T_RGBA swatchcolour{0, 160, 80, 255};
T_HSIA swatchhsi{};

t_Window *OpenSwatch()
{
    T_WINDOWOBJINIT init{};
    init.x = 40, init.y = 300, init.w = 120, init.h = 80;
    init.flags = WF_TITLE | WF_MOVE;
    init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
    auto *w = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Swatch"), &init));
    if (w == nullptr || NewGadgetHandler(w) == nullptr) {
        return nullptr;
    }
    T_COLOUR_GADGET colour{&swatchcolour, &swatchhsi, 0, 0};
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COLOUR_FLAT;
    g.x = 10, g.y = 10, g.base_width = 40, g.base_height = 30;
    g.flags = GADGET_FLAGS_REPORT_DRAG;
    g.data = &colour;
    CreateObject(&w->gadgets->handler, const_cast<char *>("Colour"), &g);
    return w;
}

t_gadget *Swatch()
{
    t_Window *w = IFindWindow("Swatch");
    t_gadget *g = w != nullptr ? FindGadget(w, "Colour") : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

std::string Title(t_Window *window)
{
    return IsWindow(window) && window->subtitle != nullptr ? window->subtitle : "";
}

class JotpadProgram : public PluginRun {};

TEST_F(JotpadProgram, OpensFromTheInstallationShowsAFileAndTakesADrop)
{
    KeepPlugins({"Jotpad"});
    // As shipped, with the mouse pointer out of the pictures.
    std::ofstream(SessionFolder() / "session.ini", std::ios::app);
    bool listed = false, menuicons = false;
    t_Window *empty = nullptr, *gpl = nullptr;
    std::string emptytitle = "?", gpltitle, droppedtitle;
    size_t emptylines = 99;
    Lines gplshown, droppedshown;
    size_t gplcount = 0, droppedcount = 0;
    uint32_t background = 0;
    const std::string apache = std::string(kLicences) + "Apache-2.0";
    const std::string folder = "C:\\usr\\share\\common-licenses";
    const T_DROPPED_FILE dropped{folder.c_str(), "Apache-2.0"};

    std::vector<Step> steps = Then(LogIn(), {
        {[] { return SessionOpen() && StartMenuItem({START_MENU_GROUP, "Plug-ins"}) != nullptr; }, [&] {
             listed = StartMenuItem({START_MENU_GROUP, "Plug-ins", "Jotpad"}) != nullptr;
             const t_Menu *sub = StartMenuItem({START_MENU_GROUP, "Plug-ins"});
             menuicons = sub->iconbank != nullptr;
             platform::PushMotionEvent(639, 300);
             empty = OpenPlugin("Jotpad", nullptr, kFirst);
             gpl = OpenPlugin("Jotpad", kGpl, kSecond);
         }},
        Pause(8),
        {[&] { return IsWindow(gpl) && (gpl->state & WS_SHOWN) != 0; }, [&] {
             emptytitle = Title(empty);
             emptylines = Count(empty);
             gpltitle = Title(gpl);
             gplshown = Shown(gpl, 12);
             gplcount = Count(gpl);
             // The whole window: its title with the icon and the file's name, the list box.
             CaptureNext(gpl->pos);
         }},
        {[&] { return Captured(); }, [&] {
             SendWindowMessage(gpl, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&dropped));
             droppedtitle = Title(gpl);
             droppedshown = Shown(gpl, 12);
             droppedcount = Count(gpl);
             OpenSwatch();
         }},
        // The swatch's colour dragged onto the empty window with the mouse.
        {[] { return Swatch() != nullptr; }, [] {
             const t_gadget *g = Swatch();
             const int32_t x = g->screen.x + 20, y = g->screen.y + 15;
             platform::PushMotionEvent(x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
         }},
        Pause(3),
        {[] { return true; }, [] { platform::PushMotionEvent(100, 200); }},
        Pause(3),
        {[] { return true; }, [&] { platform::PushMotionEvent(kFirst.x + 150, kFirst.y + 120); }},
        Pause(3),
        {[] { return true; }, [&] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, kFirst.x + 150, kFirst.y + 120);
         }},
        Pause(3),
        {[] { return true; }, [&] { background = IsWindow(empty) ? empty->UserAreaColour : 0; }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());

    EXPECT_EQ(Logged("RegisterPluginApplications: Jotpad registered from Plugins\\Jotpad.vap"), 1u);
    EXPECT_TRUE(listed) << "Applications > Plug-ins > Jotpad";
    EXPECT_TRUE(menuicons) << "the sub-menu's DirInfo names its icons";
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(gpl, nullptr) << "a second window beside the first";
    EXPECT_EQ(Logged("Starting application Jotpad1 [1]"), 1u);
    EXPECT_EQ(Logged("Starting application Jotpad2 [2]"), 1u);
    EXPECT_EQ(emptytitle, "") << "no file: no title extension";
    EXPECT_EQ(emptylines, 0u);
    EXPECT_EQ(gpltitle, "GPL-3");
    EXPECT_EQ(gplshown, FileLines(std::string(kLicences) + "GPL-3", 12));
    EXPECT_EQ(gplcount, 674u) << "one entry per line of the file";
    EXPECT_EQ(droppedtitle, "Apache-2.0");
    EXPECT_EQ(droppedshown, FileLines(apache, 12)) << "the dropped file replaced every line";
    EXPECT_EQ(droppedcount, FileLines(apache, 100000).size());
    EXPECT_EQ(background, GetConstantTRGBA(&swatchcolour)) << "the dragged colour became the background";
    ASSERT_TRUE(!captured.empty());
    ExpectCapturedGolden("jotpad_gpl3.tga");

    // The session ended with the run: Jotpad keeps no set-up.
    for (const fs::directory_entry &e : fs::directory_iterator(SessionFolder())) {
        EXPECT_EQ(e.path().filename().string().find("Jotpad"), std::string::npos) << e.path();
    }
}

// The player's road in the "Tools" session: Jotpad picked from the start menu's "Plug-ins"
// opens empty; a file dragged from a Finder window onto it with the mouse replaces its lines.
T_FINDER *NormalFinder()
{
    for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_FINDER *f = FinderOf(reinterpret_cast<APPLICATION_STATE *>(n)->window);
        if (f != nullptr && f->kind == FINDER_NORMAL) {
            return f;
        }
    }
    return nullptr;
}

t_gadget *FinderFile(const char *name)
{
    T_FINDER *f = NormalFinder();
    for (t_gadget *g : f != nullptr ? FinderObjects(f) : std::vector<t_gadget *>{}) {
        if (g->name.text != nullptr && std::strcmp(g->name.text, name) == 0 && g->screen.w > 0) {
            return g;
        }
    }
    return nullptr;
}

TEST_F(JotpadProgram, APickOpensItEmptyAndAFileDraggedFromAFinderFillsIt)
{
    KeepPlugins({"Jotpad"});
    desktopsteps::MakeFirstSession(top / "root" / "System" / "Users" / "Default" / "user.ini", "Tools");
    // Two of Debian's licences in a folder of their own, so that both show in the Finder.
    const fs::path folder = top / "licences";
    fs::create_directories(folder);
    for (const char *name : {"Apache-2.0", "GPL-3"}) {
        fs::copy_file(fs::path(kLicences) / name, folder / name);
    }
    std::string sysfolder = folder.string();
    std::replace(sysfolder.begin(), sysfolder.end(), '/', '\\');
    t_Window *picked = nullptr;
    size_t pickedlines = 99, droppedlines = 0;
    std::string pickedtitle = "?", droppedtitle;
    Lines droppedshown;
    auto from = std::make_shared<std::pair<int32_t, int32_t>>();
    auto to = std::make_shared<std::pair<int32_t, int32_t>>();

    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Jotpad", "Plug-ins"));
    steps = Then(steps, {
        {[&] {
             picked = FindAppWindow(JOTPAD_NAME);
             return IsWindow(picked) && (picked->state & WS_SHOWN) != 0;
         },
         [&] {
             pickedlines = Count(picked);
             pickedtitle = Title(picked);
             // A Finder on the folder at the screen's right, over part of the Jotpad window.
             T_CREATE_APPLICATION record{};
             record.flags = 1;
             record.file = sysfolder.c_str();
             record.x = 340, record.y = 16, record.width = 290, record.height = 200;
             LoadApplication("Finder", &record);
         }},
        {[] { return FinderFile("GPL-3") != nullptr; }, [=] {
             const t_gadget *g = FinderFile("GPL-3");
             *from = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             // A point of the Jotpad window's list that the Finder does not cover.
             const T_RPOS j = FindAppWindow(JOTPAD_NAME)->pos, f = NormalFinder()->window->pos;
             const int32_t right = std::min<int32_t>(j.x + j.w, f.x);
             *to = {(j.x + right) / 2, j.y + j.h / 2};
             ISetActiveWindow(NormalFinder()->window);
             platform::PushMotionEvent(from->first, from->second);
         }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, from->first, from->second); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(from->first + 10, from->second + 10); }},
        {[] { return true; }, [=] { platform::PushMotionEvent((from->first + to->first) / 2, (from->second + to->second) / 2); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(to->first, to->second); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(to->first, to->second + 1); }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, to->first, to->second + 1); }},
        {[&] { return Count(picked) > 0; }, [&] {
             droppedlines = Count(picked);
             droppedtitle = Title(picked);
             droppedshown = Shown(picked, 12);
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(pickedlines, 0u) << "the pick opens an empty window";
    EXPECT_EQ(pickedtitle, "") << "without a file's name";
    EXPECT_EQ(droppedtitle, "GPL-3");
    EXPECT_EQ(droppedlines, 674u);
    EXPECT_EQ(droppedshown, FileLines(std::string(kLicences) + "GPL-3", 12));
    EXPECT_TRUE(fs::exists(folder / "GPL-3")) << "the drop moved nothing";
}

// A session that ran two Jotpad windows starts them again at log-in, by name, each with its
// file and place.
TEST_F(JotpadProgram, ASessionRestoresItsJotpadWindows)
{
    KeepPlugins({"Jotpad"});
    const fs::path ini = SessionFolder() / "session.ini";
    std::string text = Read(ini);
    const std::string run = "RUN=ZVX,0,0,800,600,1,'',0,1\n";
    ASSERT_NE(text.find(run), std::string::npos);
    // Written as the session writes a file: each backslash escaped.
    std::string file;
    for (const char *p = kGpl; *p != 0; p++) {
        file += *p == '\\' ? std::string("\\\\") : std::string(1, *p);
    }
    text.replace(text.find(run), run.size(),
                 "RUN=Jotpad,16,16,300,220,0,'" + file + "',0,1\nRUN=Jotpad,324,16,300,220,0,'',0,2\n");
    std::ofstream(ini) << text;
    // Read while the windows live: each one's place, title and line count.
    std::vector<std::pair<T_RPOS, std::string>> seen;
    std::vector<Step> steps = Then(LogIn(), {
        {[] { return SessionOpen() && WindowsNamed(JOTPAD_NAME).size() == 2; }, [&] {
             for (t_Window *w : WindowsNamed(JOTPAD_NAME)) {
                 seen.push_back({w->pos, Title(w) + ":" + std::to_string(Count(w))});
             }
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size()) << "both windows came back";
    std::sort(seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.first.x < b.first.x; });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first.x, 16);
    EXPECT_EQ(seen[0].second, "GPL-3:674") << "the first with its file";
    EXPECT_EQ(seen[1].first.x, 324);
    EXPECT_EQ(seen[1].second, ":0") << "the second empty";
}

}  // namespace
