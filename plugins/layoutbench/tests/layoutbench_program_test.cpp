// Layoutbench in the whole program, headless, from the generated installation: picked from
// the start menu's "Plug-ins" in the "Tools" session, a shipped page file opened, a button
// made with the tool bar and a band, moved by a drag, the move and the creation undone and
// redone with Ctrl+Z and Ctrl+Y, the page saved with Ctrl+S (the old file backed up) and
// read back the same; crops of the edited page: the single selection with its handles, two
// marked gadgets with their marching boxes, and the tab-order labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "application/drop.h"
#include "gadget/containers.h"
#include "gadget/string.h"
#include "intuition/titlebar.h"
#include "exec/tests/testing.h"
#include "intuition/toolbar.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/tests/layoutbench_fixture.h"
#include "plugins/tests/plugin_fixture.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::TypeInto;
using plugtest::DoubleClickAtPaused;

// Null until the window is there and shown, so a step can wait on it. The state is read only after
// IsWindow has accepted the pointer.
t_Window *Main()
{
    t_Window *w = FindAppWindow(LAYOUTBENCH_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The plug-in's own copy of the tool runs: its records are found through the windows.
t_Window *Page()
{
    t_Window *main = Main();
    // The list ends in a node without a successor, which is not a window, hence the test of succ.
    // Of several shown pages the first in the list is taken, so a test that opens a second one
    // removes it before it calls this again.
    for (t_Node *n = main != nullptr ? main->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (IsPageWindow(w) && (w->state & WS_SHOWN) != 0) {
            return w;
        }
    }
    return nullptr;
}

T_TOOLBAR_HANDLER *Bar()
{
    T_LAYOUTBENCH *lb = FindLayoutbench(Main());
    return lb != nullptr ? lb->toolbar : nullptr;
}

// The pointers are good only while the page keeps its gadgets. An undo or a redo can remove or
// make one, so the list is built anew at each use.
std::vector<t_gadget *> Gadgets(t_Window *page)
{
    std::vector<t_gadget *> out;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        out.push_back(g);
    }
    return out;
}

// The first gadget with exactly this name, looked up at each call: after an undo and a redo the
// name has to be found again, where a pointer kept from before could be stale.
t_gadget *Named(const char *name)
{
    for (t_gadget *g : Gadgets(Page())) {
        if (g->name.text != nullptr && std::strcmp(g->name.text, name) == 0) {
            return g;
        }
    }
    return nullptr;
}

// One line for each gadget, in page order, so that two pages can be compared as text. Position and
// size come from the live gadget; item code, flags and tab number from the page's record. Only the
// flags are in hex: the stream is set back to decimal for the tab number and the next line.
std::string Describe(t_Window *page)
{
    std::ostringstream o;
    for (t_gadget *g : Gadgets(page)) {
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        o << g->type << " " << g->name.text << " " << g->basex << "," << g->basey << " " << g->width << "x" << g->height
          << " code " << d->itemcode << " flags " << std::hex << d->designflags << std::dec << " tab " << d->tabnumber
          << "\n";
    }
    return o.str();
}

void Press(const char *key, uint16_t mods = 0) { platform::PushKeyEvent(key, true, mods); }
void Release(const char *key, uint16_t mods = 0) { platform::PushKeyEvent(key, false, mods); }
// All four events are pushed in one go. The letter goes down and up while Ctrl is held and carries
// the modifier both times; the last release carries none, since Ctrl is up by then.
void CtrlKey(const char *key)
{
    Press("Left Ctrl", platform::KEYMOD_LCTRL);
    Press(key, platform::KEYMOD_LCTRL);
    Release(key, platform::KEYMOD_LCTRL);
    Release("Left Ctrl");
}

using Point = std::pair<int32_t, int32_t>;

// A left drag, a pass each, then two passes for what it moved to settle.
std::vector<Step> Drag(std::function<Point()> from, int32_t dx, int32_t dy)
{
    // The start is a function and not a point, because the steps are put together before the
    // program runs: the page or gadget it asks about does not exist yet.
    return desktopsteps::Then(plugtest::Drag(std::move(from), dx, dy), {PluginRun::Pause(2)});
}

std::vector<Step> Click(std::function<Point()> at)
{
    // The steps run long after this function has returned, so they share the point on the heap. It
    // is worked out once, with the move; press and release use the same place even if the gadget
    // shifts in between.
    auto p = std::make_shared<Point>();
    return {
        {[] { return true; }, [at, p] {
             *p = at();
             platform::PushMotionEvent(p->first, p->second);
         }},
        {[] { return true; }, [p] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, p->first, p->second); }},
        {[] { return true; }, [p] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, p->first, p->second); }},
        PluginRun::Pause(2),
    };
}

// Half the size of the rectangle on the screen, so the gadget must have been laid out before this
// is asked.
Point Centre(const t_gadget *g)
{
    return {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
}

class LayoutbenchProgram : public PluginRun {};

TEST_F(LayoutbenchProgram, APageIsEditedUndoneRedoneSavedAndReadBack)
{
    KeepPlugins({"Layoutbench"});
    ToolsFirst();
    const fs::path pages = top / "pages";
    fs::create_directories(pages);
    // The test run has to set ZVX_TEST_DATA to the folder of the shipped test files. The copy is
    // what gets edited; the original stays as the measure for the backup.
    const fs::path shipped = fs::path(std::getenv("ZVX_TEST_DATA")) / "dialog.cpp";
    fs::copy_file(shipped, pages / "dialog.cpp");
    const std::string folder = exectest::Sys(pages);
    // Holds only a pointer to folder's text, and the step that sends it runs inside Drive, so both
    // have to live until then.
    const T_DROPPED_FILE dropped{folder.c_str(), "dialog.cpp"};
    const std::string path = exectest::Sys(pages / "dialog.cpp");

    // The steps write to these by reference while Drive runs. The starting values are ones the
    // checks at the end refuse, such as 99 gadgets or a page still modified, so a value that was
    // not written cannot pass.
    size_t opened = 0, made = 0, afterundo = 99, afterredo = 0;
    uint16_t activeafter = 99;
    int16_t createdx = 0, movedx = 0, undonex = 0, redonex = 0;
    std::string before, edited, readback, undotext;
    bool modifiedafterundo = true;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> crops;
    // One rectangle serves all three crops: the page window is neither moved nor resized between
    // them.
    T_RPOS croprect{};
    const auto newbutton = [] { return Named("New Button"); };

    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, LAYOUTBENCH_NAME,
                                                                            "Plug-ins"));
    // A step is a condition and an action: the action waits until the condition holds. The actions
    // therefore record what they find and the next condition waits for their effect, with no fixed
    // times.
    steps = Then(steps, {
        {[] { return Main() != nullptr && Bar() != nullptr; }, [&] {
             // The file dropped on the main window, as a Finder drag drops it.
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&dropped));
         }},
        {[] { return Page() != nullptr; }, [&] {
             opened = Gadgets(Page()).size();
             before = Describe(Page());
         }},
    });
    // The "Button" entry of the tool bar, then a band over an empty spot of the page.
    steps = Then(steps, Click([] { return Centre(GetToolBarEntry(Bar(), 12)->gadget); }));
    // The band starts 16 pixels into the user area, which is the x the new button is expected to
    // have.
    steps = Then(steps, Drag([] { return Point{Page()->user.x + 16, Page()->user.y + 104}; }, 74, 26));
    steps = Then(steps, {{[&] { return newbutton() != nullptr; }, [&] {
                              made = Gadgets(Page()).size();
                              createdx = newbutton()->basex;
                              activeafter = GetActiveToolBarEntry(Bar());
                          }}});
    // 6 pixels to the right take the button from 16 to 22; the next step waits for its x to
    // change.
    steps = Then(steps, Drag([=] { return Centre(newbutton()); }, 6, 10));
    steps = Then(steps, {
        {[&] { return newbutton()->basex != createdx; }, [&] {
             movedx = newbutton()->basex;
             // Read before Ctrl+Z, while the move is still the newest entry of the history.
             undotext = GetUndoTexts(FindPageDocument(Page())).undo;
             CtrlKey("Z");
         }},
        {[&] { return newbutton()->basex == createdx; }, [&] {
             // The first undo takes back the move only: the button is still there, at 16 again.
             // The second one removes it.
             undonex = newbutton()->basex;
             CtrlKey("Z");
         }},
        {[&] { return newbutton() == nullptr; }, [&] {
             afterundo = Gadgets(Page()).size();
             // With both entries undone the page is as it was opened, so the flag has to be down
             // here; the redo that follows would hide a mistake.
             modifiedafterundo = (Page()->state & WS_MODIFIED) != 0;
             // Redo goes the other way round: this one brings the button back at 16, the next one
             // moves it to 22. Each is waited for by its own effect.
             CtrlKey("Y");
         }},
        {[&] { return newbutton() != nullptr; }, [&] { CtrlKey("Y"); }},
        {[&] { return newbutton()->basex != createdx; }, [&] {
             redonex = newbutton()->basex;
             afterredo = Gadgets(Page()).size();
             CtrlKey("S");
         }},
        {[&] { return (Page()->state & WS_MODIFIED) == 0; }, [&] {
             // Described after the save, when the modified flag has gone down, so it is the state
             // that the file should hold.
             edited = Describe(Page());
             // Read back by the reader, beside the edited page.
             t_Window *back = OpenPage(Main(), path.c_str());
             // Describe prints the tab numbers too, so they are set on the page read back before
             // the two texts are compared.
             SetTabOrderFromLinks(back);
             readback = back != nullptr ? Describe(back) : "none";
             if (back != nullptr) {
                 // The second page has to go before the next steps, which find the edited page
                 // through Page() and expect it to be the only one.
                 RemoveWindow(back);
             }
         }},
    });
    // The single selection: the new button clicked, its handles drawn.
    steps = Then(steps, Click([=] { return Centre(newbutton()); }));
    // Asks for the picture and adds an entry with no pixels; the step from keep fills it. The
    // phase is set in the same step, so that the moving pattern looks the same in each run. The
    // name is captured by value, because the parameter is gone when the step runs.
    const auto capture = [&](const char *name) -> Step {
        return {[] { return true; }, [&, name] {
                    FindPageDocument(Page())->phase = 31;   // the patterns start at phase 0
                    croprect = Page()->pos;
                    CaptureNext(croprect);
                    crops.push_back({name, {}});
                }};
    };
    // Fills the newest entry, so it has to follow its own capture directly: with two captures in a
    // row the pixels of the first would end up under the second name.
    const auto keep = [&]() -> Step {
        return {[&] { return Captured(); }, [&] { crops.back().second = captured; }};
    };
    steps = Then(steps, {capture("layoutbench_single.tga"), keep()});
    // The slider, then OK with Ctrl held: two marked gadgets and their marching boxes.
    steps = Then(steps, Click([] { return Centre(Named("My slider")); }));
    // Ctrl goes down in a step of its own and stays down for the whole click, since the button
    // events carry no modifier. It is released only after the click and its pause.
    steps = Then(steps, {{[] { return true; }, [] { Press("Left Ctrl", platform::KEYMOD_LCTRL); }}});
    steps = Then(steps, Click([] { return Centre(Named("OK")); }));
    steps = Then(steps, {{[] { return true; }, [] { Release("Left Ctrl"); }}, Pause(2)});
    steps = Then(steps, {capture("layoutbench_marked.tga"), keep()});
    // Tab-order mode (its command comes with the layout commands).
    steps = Then(steps, {{[] { return true; }, [] {
                              // Set on the document directly: unlike the command, this hands out
                              // no numbers, so the labels show those the gadgets already have.
                              T_PAGE_DOCUMENT *doc = FindPageDocument(Page());
                              doc->mode |= PAGE_MODE_TAB_ORDER;
                              doc->nexttab = 2;
                          }},
                         Pause(2), capture("layoutbench_taborder.tga"), keep(), QuitWhen([] { return true; })});
    ASSERT_EQ(Drive(steps), 1);
    // A condition that never came true leaves this count short. The test stops here then, as the
    // values below would be only partly filled in.
    ASSERT_EQ(reached, steps.size());

    EXPECT_EQ(Logged("RegisterPluginApplications: Layoutbench registered from Plugins\\Layoutbench.vap"), 1u);
    EXPECT_EQ(opened, 7u) << "the shipped dialog";
    EXPECT_EQ(made, 8u);
    EXPECT_EQ(activeafter, 0) << "the selector after the creation";
    EXPECT_EQ(createdx, 16);
    EXPECT_EQ(movedx, 22);
    EXPECT_EQ(undotext, "Undo Move gadget");
    EXPECT_EQ(undonex, 16);
    EXPECT_EQ(afterundo, 7u) << "the creation undone";
    // Refers to the point where both the move and the creation were undone.
    EXPECT_FALSE(modifiedafterundo) << "the history emptied";
    EXPECT_EQ(afterredo, 8u);
    EXPECT_EQ(redonex, 22);
    EXPECT_EQ(readback, edited) << "the saved page reads back the same";
    EXPECT_NE(edited, before);
    // The backup must be the shipped file byte for byte, which shows it was put aside before the
    // new text was written.
    EXPECT_EQ(exectest::Read(pages / "Backup" / "dialog.cpp"), exectest::Read(shipped)) << "the old file backed up";
    EXPECT_NE(exectest::Read(pages / "dialog.cpp").find("CreateGadget(\"New Button\")"), std::string::npos);
    ASSERT_EQ(crops.size(), 3u);
    for (const auto &[name, pixels] : crops) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(pixels.empty());
        goldentest::ExpectGolden(name, pixels, uint16_t(croprect.w), uint16_t(croprect.h));
    }
}

// ---- the tool's whole road: a page made, saved as, the session closed and opened again ----------------

// A window of that name anywhere in the tree, shown, or null.
t_Window *Shown(t_List *windows, const char *name)
{
    // Goes down the tree, a window before its children. The name must match in full, so
    // "Properties for" does not find "Properties for " with a space at its end.
    for (t_Node *n = windows->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (!IsWindow(w)) {
            continue;
        }
        if (w->node.name != nullptr && std::strcmp(w->node.name, name) == 0 && (w->state & WS_SHOWN) != 0) {
            return w;
        }
        // The children of a hidden window, or of one with another name, are searched too; only a
        // node that is not a window is skipped with all below it.
        if (t_Window *inside = Shown(&w->children, name)) {
            return inside;
        }
    }
    return nullptr;
}
t_Window *Shown(const char *name)
{
    return CurrentWindowManager() != nullptr ? Shown(&CurrentWindowManager()->windows, name) : nullptr;
}

// A gadget of a window's combos by item code (the nth of that code), shown.
t_gadget *ShownInCombo(t_Window *w, uint32_t item, uint32_t nth = 0)
{
    // A null window gives null here, so a step may ask while the window is not open yet. A gadget
    // without a width has not been laid out and could not be clicked.
    t_gadget *g = lbtest::InCombo(w, item, nth);
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

TEST_F(LayoutbenchProgram, APageMadeByTheBandIsSavedAsAndComesBackWithTheSession)
{
    KeepPlugins({"Layoutbench"});
    ToolsFirst();
    const fs::path folder = top / "root" / "Projects" / "LbFiles";
    // The save further down uses the same name, so this file has to be there for a backup to be
    // made of it.
    ASSERT_TRUE(fs::exists(folder / "dialog.cpp")) << "the installation's page files";
    std::vector<std::pair<std::string, std::vector<uint32_t>>> crops;
    std::vector<T_RPOS> croprects;
    // Both steps as one list, so that a picture and its pixels cannot be separated. The rectangle
    // is a function, asked when the picture is taken, and each crop keeps its own.
    const auto capture = [&](const char *name, std::function<T_RPOS()> rect) -> std::vector<Step> {
        return {{[] { return true; }, [&, name, rect] {
                     croprects.push_back(rect());
                     CaptureNext(croprects.back());
                     crops.push_back({name, {}});
                 }},
                {[&] { return Captured(); }, [&] { crops.back().second = captured; }}};
    };
    // The main window's top-left 320 by 240: its tool bar and the page.
    const auto corner = [] { return T_RPOS{Main()->pos.x, Main()->pos.y, 320, 240}; };
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, LAYOUTBENCH_NAME,
                                                                            "Plug-ins"));
    // The New Window band: pressed on the main window's user area, held half way for its
    // picture, released at 280 by 150.
    auto from = std::make_shared<Point>();
    steps = Then(steps, {
        {[] { return Main() != nullptr && Bar() != nullptr; }, [from] {
             *from = {Main()->user.x + 8, Main()->user.y + 36};
             platform::PushMotionEvent(from->first, from->second);
         }},
        {[] { return true; }, [from] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, from->first, from->second);
         }},
        {[] { return true; }, [from] { platform::PushMotionEvent(from->first + 140, from->second + 90); }},
        Pause(2),
    });
    // The button is still down here, so the picture shows the band itself. The pause before it
    // gives the band time to be drawn.
    steps = Then(steps, capture("layoutbench_band.tga", corner));
    steps = Then(steps, {
        {[] { return true; }, [from] { platform::PushMotionEvent(from->first + 280, from->second + 150); }},
        {[] { return true; }, [from] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, from->first + 280, from->second + 150);
         }},
    });
    std::string title, hover;
    steps = Then(steps, {{[] { return Page() != nullptr; }, [&] {
                              title = Page()->node.name;
                              const T_TITLEBAR_HANDLER *t = FindTitleBar(Page());
                              hover = t != nullptr && t->hovertitle != nullptr ? t->hovertitle : "";
                          }}});
    // A button, a check box and a text from the tool bar, each by a band on the page.
    const std::tuple<uint16_t, int32_t, int32_t, int32_t, int32_t> made[] = {
        {12, 16, 16, 90, 24}, {1, 16, 56, 110, 20}, {6, 140, 16, 100, 20}};
    for (const auto &[entry, x, y, w, h] : made) {
        // The values are copied into the lambdas under their own names: the steps run after the
        // loop has ended, and C++17 does not let a lambda capture the names of a structured
        // binding directly.
        steps = Then(steps, Click([entry = entry] { return Centre(GetToolBarEntry(Bar(), entry)->gadget); }));
        steps = Then(steps, Drag([x = x, y = y] { return Point{Page()->user.x + x, Page()->user.y + y}; }, w, h));
    }
    std::string before;
    // Waits for all three gadgets, then notes them before the save and the log off, as the measure
    // for what comes back.
    steps = Then(steps, {{[] { return Page() != nullptr && Gadgets(Page()).size() == 3; }, [&] {
                              before = Describe(Page());
                              // This test's capture does not set the phase, so it is set here. The
                              // same number of passes follows in each run, and the pattern stands
                              // at the same place in the picture.
                              FindPageDocument(Page())->phase = 31;
                          }},
                         Pause(2)});
    steps = Then(steps, capture("layoutbench_main.tga", corner));
    // Save as: Ctrl+W, "dialog" typed into "Save Source as".
    steps = Then(steps, {{[] { return true; }, [] { CtrlKey("W"); }}});
    // Typed without an extension; the file looked for later is dialog.cpp.
    steps = Then(steps, plugtest::SelectorTypeName([] { return Shown("Save Source as"); }, "dialog"));
    std::string savedpath;
    // Two signs are waited for: the selector has closed and the flag has gone down. The first
    // alone would also hold if the name had been given up.
    steps = Then(steps, {{[] { return Shown("Save Source as") == nullptr && (Page()->state & WS_MODIFIED) == 0; }, [&] {
                              T_PAGE_DOCUMENT *doc = FindPageDocument(Page());
                              savedpath = doc->path.text != nullptr ? doc->path.text : "";
                          }}});
    // Log Off and in again: the tool comes back with its page.
    steps = Then(steps, plugtest::LogOff());
    bool setup = false;
    // The session must be gone and the log-in window back, so that the next log-in does not start
    // while the old session is still closing.
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              setup = fs::exists(top / "root" / "System" / "Users");
                          }}});
    steps = Then(steps, LogIn());
    std::string back, backpath;
    steps = Then(steps, {
        {[] { return SessionOpen() && Page() != nullptr; }, [&] {
             back = Describe(Page());
             T_PAGE_DOCUMENT *doc = FindPageDocument(Page());
             backpath = doc->path.text != nullptr ? doc->path.text : "";
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());

    EXPECT_EQ(title, "New Window");
    EXPECT_EQ(hover, "New document");
    const std::string file = exectest::Read(folder / "dialog.cpp");
    EXPECT_NE(file.find("CreateGadget(\"New Button\")"), std::string::npos);
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < file.size(); i++) {
        lf += file[i] == '\n' ? 1 : 0;
        // Counts the line feeds that have a carriage return before them. A text such as "a\r\nb\n"
        // gives 2 line feeds but 1 pair, and the counts differ. The test of i keeps the first
        // character from looking before the start.
        crlf += file[i] == '\n' && i > 0 && file[i - 1] == '\r' ? 1 : 0;
    }
    // An empty file would give 0 and 0, which are equal too, so a number of lines is asked for
    // first.
    EXPECT_GT(lf, 10u);
    EXPECT_EQ(crlf, lf) << "CR LF lines";
    EXPECT_TRUE(fs::exists(folder / "Backup" / "dialog.cpp")) << "the shipped one backed up";
    // The save must leave no temporary file beside the page.
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        EXPECT_EQ(e.path().extension().string().find("tmp"), std::string::npos) << e.path();
    }
    const std::string stub = (fs::path(std::getenv("ZVX_TEST_DATA")) / "page_stub.h").string();
    // Only the syntax and the types are checked and nothing is written. The stub is read ahead of
    // the page file and declares what the page's source uses; g++ has to be on the path of the
    // test run.
    const std::string compile = "g++ -fsyntax-only -x c++ -include " + stub + " " + (folder / "dialog.cpp").string();
    EXPECT_EQ(std::system(compile.c_str()), 0) << compile;
    EXPECT_TRUE(setup);
    EXPECT_EQ(backpath, savedpath) << "reopened from the stored block";
    // Read back in the file's order (by type, as the settings ask): the same lines.
    const auto sorted = [](const std::string &text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sorted(back), sorted(before)) << "every gadget at its place";
    ASSERT_EQ(crops.size(), 2u);
    for (size_t i = 0; i < crops.size(); i++) {
        SCOPED_TRACE(crops[i].first);
        ASSERT_FALSE(crops[i].second.empty());
        goldentest::ExpectGolden(crops[i].first, crops[i].second, uint16_t(croprects[i].w), uint16_t(croprects[i].h));
    }
}

// The shipped page opened; its "OK" button double-clicked: its properties (the item code
// and the hover text typed, Escape applies them), the page saved with Ctrl+S and read back;
// the window properties and the message control window from the page's menu.
TEST_F(LayoutbenchProgram, APropertiesWindowEditsAGadgetThatIsSavedAndReadBack)
{
    KeepPlugins({"Layoutbench"});
    ToolsFirst();
    const fs::path pages = top / "pages";
    fs::create_directories(pages);
    fs::copy_file(fs::path(std::getenv("ZVX_TEST_DATA")) / "dialog.cpp", pages / "dialog.cpp");
    const std::string folder = exectest::Sys(pages);
    const T_DROPPED_FILE dropped{folder.c_str(), "dialog.cpp"};
    const std::string path = exectest::Sys(pages / "dialog.cpp");
    std::vector<std::pair<std::string, std::vector<uint32_t>>> crops;
    std::vector<T_RPOS> croprects;
    const auto capture = [&](const char *name, std::function<T_RPOS()> rect) -> std::vector<Step> {
        return {Pause(2),
                {[] { return true; }, [&, name, rect] {
                     T_RPOS r = rect();
                     int16_t screen[2] = {0, 0};
                     GetScreenSize(screen);
                     // Cut to 320 by 240 and to the screen's edge: a window 300 wide at x 400 on a
                     // screen of 640 gives 240. The cut size is also the one kept for the
                     // comparison, so it fits the pixels. The type is spelled out because the
                     // values differ in type.
                     r.w = std::min<int16_t>({r.w, 320, int16_t(screen[0] - r.x)});
                     r.h = std::min<int16_t>({r.h, 240, int16_t(screen[1] - r.y)});
                     croprects.push_back(r);
                     CaptureNext(r);
                     crops.push_back({name, {}});
                 }},
                {[&] { return Captured(); }, [&] { crops.back().second = captured; }}};
    };
    const auto ok = [] { return Named("OK"); };
    // The gadget's properties, without a space at the end; the window's own properties are looked
    // for with one.
    const auto props = [] { return Shown("Properties for"); };
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, LAYOUTBENCH_NAME,
                                                                            "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr && Bar() != nullptr; }, [&] {
             // The main window to the right: the properties open near the gadget, clear of
             // its tool bar and of the task bar.
             IMoveWindow(Main(), 160, 0, 1);
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&dropped));
         }},
    });
    steps = Then(steps, DoubleClickAtPaused([ok] { return Page() != nullptr && ok() != nullptr; }, [ok] { return Centre(ok()); }));
    // A step with nothing to do: it only holds up the next ones until the window is open.
    steps = Then(steps, {{[props] { return props() != nullptr; }, [] {}}});
    steps = Then(steps, capture("layoutbench_properties.tga", [props] { return props()->pos; }));
    steps = Then(steps, TypeInto([props] { return ShownInCombo(props(), 161); }, "42"));
    // The 1 asks for the second gadget with this code, as the count starts at 0.
    steps = Then(steps, TypeInto([props] { return ShownInCombo(props(), 164, 1); }, "Press me"));
    steps = Then(steps, {{[] { return true; }, [] { plugtest::Key("Escape"); }}});
    std::string hover;
    uint32_t code = 0;
    // The window closing is the sign that Escape was handled; only then are the gadget's values
    // read.
    steps = Then(steps, {{[props] { return props() == nullptr; }, [&] {
                              hover = Named("OK")->hover.text != nullptr ? Named("OK")->hover.text : "";
                              code = PageGadgetOf(Named("OK"))->itemcode;
                              // The properties window was the active one, so the page is made
                              // active again for Ctrl+S to reach it.
                              ISetActiveWindow(Page());
                          }},
                         Pause(2), {[] { return true; }, [] { CtrlKey("S"); }}});
    std::string readhover;
    uint32_t readcode = 0;
    steps = Then(steps, {{[] { return (Page()->state & WS_MODIFIED) == 0; }, [&] {
                              t_Window *back = OpenPage(Main(), path.c_str());
                              // Named would search the edited page, so the gadgets of the page
                              // read back are gone through here.
                              for (t_gadget *g : Gadgets(back)) {
                                  if (std::strcmp(g->name.text, "OK") == 0) {
                                      readhover = g->hover.text != nullptr ? g->hover.text : "";
                                      readcode = PageGadgetOf(g)->itemcode;
                                  }
                              }
                              if (back != nullptr) {
                                  // Removed before Page() is called below, which has to give the
                                  // edited page.
                                  RemoveWindow(back);
                              }
                              // The page menu's "Window Properties", as its pick sends it; the
                              // main window moved clear of the places it and message control open.
                              IMoveWindow(Main(), 250, 240, 1);
                              T_PAGE_DOCUMENT *doc = FindPageDocument(Page());
                              // The menu goes along with the item, as in a real pick.
                              SendWindowMessage(Page(), PAGE_MENU_PROPERTIES, APP_MENU_MESSAGE,
                                                FindMenuByItemCode(&doc->contextmenu, PAGE_MENU_PROPERTIES));
                          }}});
    const auto windowprops = [] { return Shown("Properties for "); };
    steps = Then(steps, {{[windowprops] { return windowprops() != nullptr; }, [] {}}});
    steps = Then(steps, capture("layoutbench_windowprops.tga", [windowprops] { return windowprops()->pos; }));
    // Gives null until the window is open and the gadget laid out, so the click waits for both. It
    // is this click that opens the message control window awaited next.
    steps = Then(steps, plugtest::ClickOn([windowprops] {
        t_gadget *g = windowprops() != nullptr ? FindGadgetByItemCode(windowprops(), 21) : nullptr;
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    }));
    const auto messages = [] { return Shown("Window Message control"); };
    steps = Then(steps, {{[messages] { return messages() != nullptr; }, [] {}}});
    steps = Then(steps, capture("layoutbench_messages.tga", [messages] { return messages()->pos; }));
    steps = Then(steps, {QuitWhen([] { return true; })});
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    // First the live gadget and its record, then the same two values from the file: a failure
    // shows whether the edit or the save lost them.
    EXPECT_EQ(hover, "Press me");
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(readhover, "Press me") << "the saved file holds the new hover text";
    EXPECT_EQ(readcode, 42u) << "and the new item code";
    ASSERT_EQ(crops.size(), 3u);
    for (size_t i = 0; i < crops.size(); i++) {
        SCOPED_TRACE(crops[i].first);
        ASSERT_FALSE(crops[i].second.empty());
        goldentest::ExpectGolden(crops[i].first, crops[i].second, uint16_t(croprects[i].w), uint16_t(croprects[i].h));
    }
}

}  // namespace
