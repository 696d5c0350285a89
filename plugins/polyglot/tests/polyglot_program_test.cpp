// Polyglot in the whole program, headless, from the generated installation: picked from the
// start menu's "Plug-ins" in the "Tools" session, "Open Project" on the sample project through
// the file selector shows the project window; a click on a text and "T" toggles its mark;
// Delete discards a text; "Build project" writes the generated files; the tool closed and picked again reopens the
// built project from its set-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/drop.h"
#include "exec/files.h"
#include "exec/mtext.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/slider.h"
#include "gadget/string.h"
#include "gadget/tree.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "intuition/requester.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "main/mainwindow.h"
#include "plugins/polyglot/polyglottool.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/filesel.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::ClickOn;
using plugtest::LogOff;
using plugtest::ShownWindow;
using plugtest::Step;

class PolyglotProgram : public PluginRun {
protected:
    // The host path of the installation's "Projects" folder, where the sample project lies and
    // where both tests look for built files.
    fs::path Projects() const { return top / "root" / "Projects"; }
};

// Null until the window is both valid and shown, so the steps can use it as a condition to wait
// on.
t_Window *Main()
{
    t_Window *w = IFindWindow(POLYGLOT_MAIN_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The plug-in's own copy of the tool runs: its record is found through its window.
T_POLYGLOT_TOOL *Tool()
{
    t_Window *main = Main();
    // The cast below works because the handler is the record's first member, so the node's address
    // is the record's address. A node without a successor is the list's end marker, not a handler.
    t_Node *n = main != nullptr ? FindNode(main->handlers.head, POLYGLOT_MAIN_HANDLER) : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_POLYGLOT_TOOL *>(n) : nullptr;
}

// Goes through the tool's own pointer, which is null while no project is open, and checks the
// window before its state is read.
t_Window *ProjectWindow()
{
    T_POLYGLOT_TOOL *t = Tool();
    return t != nullptr && IsWindow(t->projectwindow) && (t->projectwindow->state & WS_SHOWN) != 0 ? t->projectwindow
                                                                                                 : nullptr;
}

// Null while the selector is closed or its gadget has no width yet. The steps take click positions
// from the screen rectangle, so they have to wait for the layout.
t_gadget *SelectorGadget(uint32_t code)
{
    T_POLYGLOT_TOOL *t = Tool();
    t_gadget *g = t != nullptr && IsWindow(t->selector) && GetFileSelector(t->selector) != nullptr
        ? FindGadgetByItemCode(t->selector, code)
        : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// Sends the press, the optional text and the release in the order a keyboard would. The text is a
// separate event, so a key that should also type, such as "T", needs both arguments.
void Key(const char *name, const char *text = nullptr)
{
    platform::PushKeyEvent(name, true, 0);
    if (text != nullptr) {
        platform::PushTextEvent(text);
    }
    platform::PushKeyEvent(name, false, 0);
}

// The position is asked for when the first step runs, not when the list is built, because the
// windows and gadgets do not exist by then. The later steps share it through the pointer, so press
// and release land on the same spot even if the layout changes in between.
std::vector<Step> ClickAt(std::function<std::pair<int32_t, int32_t>()> where)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return true; }, [where, at] {
             *at = where();
             platform::PushMotionEvent(at->first, at->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

// Replaces the selector's file name and confirms it. The steps keep the bare pointer, so the text
// has to outlive them; a string literal does.
std::vector<Step> TypeName(const char *text)
{
    const auto shown = []() -> std::string {
        const T_STRING_GADGET *r = SelectorGadget(FILESEL_ITEM_NAME) != nullptr
            ? GetStringGadget(SelectorGadget(FILESEL_ITEM_NAME))
            : nullptr;
        // "?" stands for a missing gadget, so that it cannot be taken for an emptied field in the
        // step that waits for one.
        return r != nullptr && r->text != nullptr ? r->text : "?";
    };
    std::vector<Step> steps = {{[] { return SelectorGadget(FILESEL_ITEM_NAME) != nullptr; }, [] {}}};
    // The click gives the name field the focus before any key is sent.
    steps = desktopsteps::Then(steps, ClickAt([] {
        const t_gadget *g = SelectorGadget(FILESEL_ITEM_NAME);
        return std::pair<int32_t, int32_t>{g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
    }));
    return desktopsteps::Then(steps, {
        {[] { return true; }, [] {
             Key("End");
             // The field is emptied from its end; 40 presses cover an old name of up to 40
             // characters. The next step waits until the field really is empty.
             for (int i = 0; i < 40; i++) {
                 Key("Backspace");
             }
         }},
        {[shown] { return shown().empty(); }, [text] {
             // One text event for each character, as from typing. Return is held back until the
             // field shows the whole name, otherwise a part of it could be confirmed.
             for (const char *c = text; *c != 0; c++) {
                 const char one[2] = {*c, 0};
                 platform::PushTextEvent(one);
             }
         }},
        {[shown, text] { return shown() == text; }, [] { Key("Return"); }},
    });
}

// 61440 is the item code of the "Project" title and "P" its key, as the strip expected in the
// first test shows. The item is picked by its code.
std::vector<Step> ProjectMenu(uint32_t item)
{
    return desktopsteps::KeyPickMenu(Main, 61440, "P", item);
}

// A file that cannot be opened gives an empty string, so the searches made on it fail in their own
// checks instead of here.
std::string Slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tree is the gadget with item code 1. Being non-null also means that the project window is
// shown and laid out, which is why many steps wait on it.
t_Tree *Tree()
{
    t_gadget *g = ProjectWindow() != nullptr ? FindGadgetByItemCode(ProjectWindow(), 1) : nullptr;
    return g != nullptr && g->screen.w > 0 ? static_cast<t_Tree *>(g->typedata) : nullptr;
}

TEST_F(PolyglotProgram, TheSampleProjectOpensIsMarkedBuiltAndComesBackFromTheSetup)
{
    KeepPlugins({"Polyglot"});
    ToolsFirst();
    // Read before anything runs, since the build rewrites "menu.cpp"; the backup is compared with
    // it at the end.
    const std::string original = Slurp(Projects() / "menu.cpp");
    std::string title, folder, line2, before;
    size_t defines = 0;
    bool bare = false;
    // The list is only put together here and runs in Drive(). The actions store what they see in
    // the locals by reference, and the checks follow once the program has ended.
    std::vector<Step> steps =
        Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Polyglot", "Plug-ins"));
    // The strip's items as text, item code and key letter ("-" a separator).
    std::vector<std::string> strip;
    std::string bank;
    uint32_t bankicons = 0;
    steps = Then(steps, {{[] { return Main() != nullptr && Tool() != nullptr; }, [&] {
                              const T_TEXTURE_BANK *icons = Main()->iconbank;
                              bank = icons != nullptr && icons->resource.node.name != nullptr ? icons->resource.node.name : "";
                              bankicons = icons != nullptr ? GetBankTextureCount(icons) : 0;
                              T_MENU_HANDLER *menus = FindMenuHandler(Main());
                              // The two titles of the strip, "Project" and "Help".
                              for (uint32_t title : {61440u, 61442u}) {
                                  const t_Menu *t = FindMenuInHandler(menus, title);
                                  strip.push_back(std::string(t->text.text) + " " + std::to_string(t->itemcode) + " " + char(t->key));
                                  // The list ends at a marker node whose successor is null, so the
                                  // marker itself is not read as an item.
                                  for (t_Node *n = t->items.head; n->succ != nullptr; n = n->succ) {
                                      const auto *m = reinterpret_cast<const t_Menu *>(n);
                                      strip.push_back(m->type == MENU_SEPARATOR ? "-"
                                                      : std::string(m->text.text) + " " + std::to_string(m->itemcode) + " " + char(m->key));
                                  }
                              }
                          }}});
    steps = Then(steps, ProjectMenu(POLYGLOT_CMD_OPEN));
    steps = Then(steps, {{[] { return SelectorGadget(FILESEL_ITEM_NAME) != nullptr; }, [&] {
                              // Taken while the selector is open, as it closes once a name is
                              // confirmed.
                              title = Tool()->selector->node.name;
                              folder = GetFileSelector(Tool()->selector)->folder;
                          }}});
    steps = Then(steps, TypeName("Polyglot.ini"));
    steps = Then(steps, {{[] { return Tree() != nullptr && Tool()->project != nullptr; }, [&] {
                              // Counted before the deletion further down, so this is the full
                              // number of 9.
                              defines = Tool()->project->defines.size();
                          }},
                         Pause(3),
                         {[] { return true; }, [&] {
                              // Lines count from 0. The label is read before the click and the
                              // key, for comparison with the one after "T".
                              T_TREE_ENTRY *e = GetTreeLineEntry(Tree(), 2);
                              before = e != nullptr && e->name.text != nullptr ? e->name.text : "";
                          }}});
    // Line 2 of the tree: the first text of "menu.cpp" under the open "Source files".
    steps = Then(steps, ClickAt([] {
        const t_gadget *g = FindGadgetByItemCode(ProjectWindow(), 1);
        return std::pair<int32_t, int32_t>{g->screen.x + 40, g->screen.y + 2 * TreeLineHeight() + TreeLineHeight() / 2};
    }));
    steps = Then(steps, {{[] { return true; }, [] { Key("T", "t"); }},
                         Pause(2),
                         {[] { return true; }, [&] {
                              T_TREE_ENTRY *e = GetTreeLineEntry(Tree(), 2);
                              line2 = e != nullptr && e->name.text != nullptr ? e->name.text : "";
                              const T_POLYGLOT_PROJECT *p = Tool()->project;
                              // The texts list holds indices into the pool, so texts[0] has to be
                              // looked up there. The mark is checked in the project as well as in
                              // the label, which shows that both follow the key.
                              bare = p->pool[size_t(p->texts[0])].bare != 0;
                              const T_RPOS &pos = ProjectWindow()->pos;
                              // Limited to 320 by 240, so a larger project window does not change
                              // the size of the picture.
                              CaptureNext({pos.x, pos.y, std::min<int16_t>(pos.w, 320), std::min<int16_t>(pos.h, 240)});
                          }},
                         {[this] { return Captured(); }, [] {}}});
    // Delete on a text of one reference discards it at once.
    size_t discarded = 0;
    std::string deleted;
    steps = Then(steps, ClickAt([] {
        const t_gadget *g = FindGadgetByItemCode(ProjectWindow(), 1);
        return std::pair<int32_t, int32_t>{g->screen.x + 40, g->screen.y + 7 * TreeLineHeight() + TreeLineHeight() / 2};
    }));
    steps = Then(steps, {{[] { return true; }, [&] {
                              // The name is noted before the key is sent, because the entry is
                              // gone afterwards.
                              T_TREE_ENTRY *e = GetTreeLineEntry(Tree(), 7);
                              deleted = e != nullptr && e->name.text != nullptr ? e->name.text : "";
                              Key("Delete");
                          }},
                         Pause(2),
                         {[] { return true; }, [&] { discarded = Tool()->project->discards.size(); }}});
    steps = Then(steps, ProjectMenu(POLYGLOT_CMD_BUILD));
    // The built table read as the generated init source reads it.
    std::vector<std::string> table;
    // The generated init source serves as the sign that the build has run.
    steps = Then(steps, {{[this] { return fs::exists(Projects() / "PolyglotInit.cpp"); }, [&] {
                              // A table of the test's own, freed again below; the strings are
                              // copied out before that. It has room for 16 fields and 8 are
                              // expected.
                              T_MTEXT texts{};
                              InitMText(&texts, 16);
                              if (InstallMTextFromScript(&texts, "SampleText", "Common")) {
                                  for (uint32_t i = 0; i < CountMTextFields(&texts); i++) {
                                      table.emplace_back(GetFieldInMText(&texts, i));
                                  }
                              }
                              FreeMText(&texts);
                          }}});
    // The tool closed as its close box closes it, and picked again: the set-up brings the project.
    bool setup = false;
    steps = Then(steps, LogOff());
    // The set-up file is looked for only once the session has ended and the login window is back,
    // so the file is one that remains after the log-off.
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              setup = fs::exists(SessionFolder().parent_path() / "Tools" / "AppGrabText.icfg");
                          }}});
    // Nothing is picked from the start menu after this login, so the tree awaited next must come
    // back from the stored state.
    steps = Then(steps, LogIn());
    bool reopened = false;
    steps = Then(steps, {{[] { return Tree() != nullptr; }, [&] {
                              // Format 1 marks the built project, whose names are read from the
                              // header. Of the 9 defines one was discarded before the build, which
                              // leaves 8.
                              reopened = Tool()->project != nullptr && Tool()->project->format == 1 &&
                                         Tool()->project->defines.size() == 8;
                          }}});
    // Closed (unchanged since its build: no question), then picked from the recent projects
    // at the end of "Project".
    std::string recent;
    steps = Then(steps, ProjectMenu(POLYGLOT_CMD_CLOSE));
    steps = Then(steps, {{[] { return Tool()->project == nullptr && ProjectWindow() == nullptr; }, [&] {
                              // tailpred is the last node of the list, and the recent projects
                              // stand at the end of the menu.
                              const t_Menu *last = reinterpret_cast<const t_Menu *>(Tool()->projectmenu->items.tailpred);
                              recent = last->itemcode == POLYGLOT_RECENT_ITEM && last->text.text != nullptr ? last->text.text : "";
                          }}});
    // The recent entry is found by its item code, so the path in its label does not matter here.
    steps = Then(steps, ProjectMenu(POLYGLOT_RECENT_ITEM));
    bool picked = false;
    steps = Then(steps, {{[] { return Tree() != nullptr && Tool()->project != nullptr; }, [&] {
                              picked = Tool()->project->defines.size() == 8;
                          }},
                         QuitWhen([] { return true; })});
    const size_t count = steps.size();
    ASSERT_EQ(Drive(steps), 1);
    // All the steps must have been reached. If the run stopped early, the later locals would still
    // hold their initial values and the checks below would say little.
    EXPECT_EQ(reached, count);
    EXPECT_EQ(strip, (std::vector<std::string>{"Project 61440 P", "New... 1 N", "Open Project 2 P", "Close Project 3 O", "-",
                                                "Add files to project 4 R", "-", "Build project 5 b",
                                                "Make single language 6 b", "Help 61442 P", "About 22 A"}));
    EXPECT_EQ(bank, "AppPolyglotIcons") << "the installation's bank of the plug-in";
    EXPECT_EQ(bankicons, 1u);
    EXPECT_EQ(title, "Open project");
    // Only the folder's name is compared, as the path before it depends on where the test runs.
    EXPECT_NE(folder.find("Projects"), std::string::npos) << folder;
    EXPECT_EQ(defines, 9u);
    // An initialiser's text starts as a bare define; T makes it a call.
    EXPECT_EQ(before, "* Start race");
    EXPECT_FALSE(bare);
    EXPECT_EQ(line2, "Start race");
    // The project window: the tree of sources beside the file's lines, the clicked text's line current.
    EXPECT_EQ(deleted, "He said \\\"go\\\"");
    EXPECT_EQ(discarded, 1u);
    EXPECT_NE(Slurp(Projects() / "Polyglot.ini").find("DISCARD \"He said \\\"go\\\"\" \"menu.cpp\""), std::string::npos);
    ASSERT_TRUE(Captured());
    ExpectCapturedGolden("polyglot_project.tga");
    // The define's value is the field's index in the table: 0 here, and table[0] below is "Start
    // race".
    EXPECT_NE(Slurp(Projects() / "Polyglot.h").find("#define SAMPLE_START_RACE\t\t\t0"), std::string::npos);
    EXPECT_TRUE(fs::exists(top / "root" / "System" / "Resources" / "Scripts" / "SampleText.xml.crf"));
    // An assertion, because table[0] is read next and an empty table has none.
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table[0], "Start race");
    // The build keeps the untouched source beside the rewritten one.
    EXPECT_EQ(Slurp(Projects() / "menu.cpp.bak"), original);
    const std::string built = Slurp(Projects() / "menu.cpp");
    // The three forms a text can take: a call in ordinary code, an initialiser turned into a call
    // by "T", and an initialiser left as a bare define.
    EXPECT_NE(built.find("Print(GetFieldInMText(&SampleText,SAMPLE_LAPSC_PD));"), std::string::npos);
    EXPECT_NE(built.find("{1, GetFieldInMText(&SampleText,SAMPLE_START_RACE)},"), std::string::npos);
    EXPECT_NE(built.find("{2, SAMPLE_OPTIONS},"), std::string::npos);
    EXPECT_TRUE(setup);
    EXPECT_TRUE(reopened);
    EXPECT_NE(recent.find("Polyglot.ini"), std::string::npos) << recent;
    EXPECT_TRUE(picked);
}

// The shown message box of that name among the children of the tool's windows, or null.
t_Window *Box(const char *name)
{
    T_POLYGLOT_TOOL *t = Tool();
    for (t_Window *parent : {t != nullptr ? t->window : nullptr, t != nullptr ? t->newproject : nullptr}) {
        // A missing or closed parent starts the loop with null and is skipped.
        for (t_Node *n = IsWindow(parent) ? parent->children.head : nullptr; n != nullptr && n->succ != nullptr;
             n = n->succ) {
            auto *w = reinterpret_cast<t_Window *>(n);
            if (n->name != nullptr && std::string(n->name) == name && IsWindow(w) && (w->state & WS_SHOWN) != 0) {
                return w;
            }
        }
    }
    return nullptr;
}

// A button of the shown box of that name, once laid out.
t_gadget *BoxButton(const char *box, uint32_t item)
{
    t_Window *w = Box(box);
    t_gadget *g = w != nullptr ? FindGadgetByItemCode(w, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// Looked up by name among the shown windows, unlike the project window, which is reached through
// the tool's record.
t_Window *NewWindow()
{
    return ShownWindow(POLYGLOT_NEW_NAME);
}

// Waits for a width like SelectorGadget(), since its rectangle is used for clicks and the drag.
t_gadget *NewGadget(uint32_t item)
{
    t_gadget *g = NewWindow() != nullptr ? FindGadgetByItemCode(NewWindow(), item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// The tree line showing that text, or -1.
int32_t TreeLineOf(const std::string &text)
{
    for (int32_t i = 0; Tree() != nullptr && i < 64; i++) {
        T_TREE_ENTRY *e = GetTreeLineEntry(Tree(), i);
        if (e != nullptr && e->name.text != nullptr && text == e->name.text) {
            return i;
        }
    }
    return -1;
}

// The text is captured by value because the step runs long after this call returns. Its line is
// looked up at the moment of the click, so earlier changes to the tree do not matter.
std::vector<Step> ClickTreeLine(const std::string &text)
{
    return ClickAt([text] {
        const t_gadget *g = FindGadgetByItemCode(ProjectWindow(), 1);
        const int32_t line = TreeLineOf(text);
        return std::pair<int32_t, int32_t>{g->screen.x + 40,
                                           g->screen.y + line * TreeLineHeight() + TreeLineHeight() / 2};
    });
}

// The program's pump, with "Loading project" read back each time it takes a message (each bar
// update): the texts in order and the bar counts.
struct LoadingSeen {
    // Filled in step with the bars below: entry i of both belongs to the same stage.
    std::vector<std::string> texts;
    std::vector<uint32_t> bars;
};
// Kept outside the test because the hook is a plain function and cannot capture the test's locals.
LoadingSeen loading;
void LoadingPump()
{
    // The message is handled first, so the program runs as usual and the window is read in its new
    // state.
    PumpMainWindowMessage();
    t_Window *w = IFindWindow(POLYGLOT_LOADING_NAME);
    const T_PROGRESS *p = IsWindow(w) ? GetProgress(w) : nullptr;
    // Recorded only when the text changes, so a stage that updates the bar once for each file
    // still gives one entry.
    if (p != nullptr && p->text != nullptr && (loading.texts.empty() || loading.texts.back() != p->text)) {
        loading.texts.emplace_back(p->text);
        loading.bars.push_back(p->count);
    }
}

// "New...": the window on the installation's "Projects"; "Ok" on the empty form refused;
// "Add files to project" adds "menu.cpp" through its selector; the sample's files dropped as a
// Finder drops them (a ".ini" and a second "menu.cpp" not taken);
// the slider dragged to its left end; "Ok" makes the project behind the progress window. Then
// Delete on a text of two references asks first and its "Yes" discards both; "Close Project"
// on the changed project asks, and "No" closes it unbuilt.
TEST_F(PolyglotProgram, ANewProjectFromDroppedFilesIsMadeAskedAboutAndClosed)
{
    KeepPlugins({"Polyglot"});
    ToolsFirst();
    std::string path, refused, prefix, varname, output, label;
    std::vector<std::string> listed;
    uint32_t length = 0;
    std::vector<Step> steps =
        Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Polyglot", "Plug-ins"));
    steps = Then(steps, ProjectMenu(POLYGLOT_CMD_NEW));
    // The path is filled in when the window opens, so it is noted before the form is touched.
    steps = Then(steps, {{[] { return NewGadget(NEWPROJ_OK) != nullptr; }, [&] { path = Tool()->fields[0]; }}});
    // No file has been added yet, so the form is incomplete and has to be refused.
    steps = Then(steps, ClickOn([] { return NewGadget(NEWPROJ_OK); }));
    steps = Then(steps, {{[] { return BoxButton("Project create error", REQ_ITEM_OK) != nullptr; }, [&] {
                              const T_MSGBOX_HANDLER *h = FindMsgBoxHandler(Box("Project create error"));
                              refused = h != nullptr && h->text.text != nullptr ? h->text.text : "";
                          }}});
    steps = Then(steps, ClickOn([] { return BoxButton("Project create error", REQ_ITEM_OK); }));
    // "Add files to project": its selector's file joins the window's list.
    std::string addtitle, added;
    // The next menu pick waits until the box has gone.
    steps = Then(steps, {{[] { return Box("Project create error") == nullptr; }, [] {}}});
    steps = Then(steps, ProjectMenu(POLYGLOT_CMD_ADD));
    steps = Then(steps, {{[] { return Tool()->selector != nullptr && GetFileSelector(Tool()->selector) != nullptr; },
                          [&] { addtitle = Tool()->selector->node.name; }}});
    steps = Then(steps, plugtest::SelectorTypeName([] { return Tool() != nullptr ? Tool()->selector : nullptr; }, "menu.cpp"));
    steps = Then(steps, {{[] {
                              T_LIST_BOX *lb = NewGadget(NEWPROJ_FILES) != nullptr ? GetListBox(NewGadget(NEWPROJ_FILES)) : nullptr;
                              // The head of an empty list is the end marker, which has no
                              // successor; a real entry has one.
                              return lb != nullptr && lb->contents.head->succ != nullptr;
                          },
                          [&] {
                              T_LIST_BOX *lb = GetListBox(NewGadget(NEWPROJ_FILES));
                              added = reinterpret_cast<T_LISTBOX_ENTRY *>(lb->contents.head)->text;
                          }}});
    steps = Then(steps, {{[] { return Tool()->selector == nullptr; }, [] {
                              // Static, because the dropped file's record holds only a pointer to
                              // the string.
                              static const std::string folder = MakePathFromSystem(POLYGLOT_PROJECTS_FOLDER);
                              // "menu.cpp" is already in the list from the selector, so both drops
                              // of it have to be ignored and "race.cpp" is the only name that
                              // joins.
                              for (const char *name : {"menu.cpp", "Polyglot.ini", "race.cpp", "menu.cpp"}) {
                                  T_DROPPED_FILE file{folder.c_str(), name};
                                  SendWindowMessage(NewWindow(), DROP_FILE, ACT_RECEIVE_OBJECT, &file);
                              }
                          }},
                         Pause(2),
                         {[] { return true; }, [&] {
                              // The fields are in the order path, prefix, variable, output file,
                              // so 1 to 3 are the ones the drop fills.
                              prefix = Tool()->fields[1];
                              varname = Tool()->fields[2];
                              output = Tool()->fields[3];
                              T_LIST_BOX *lb = GetListBox(NewGadget(NEWPROJ_FILES));
                              for (t_Node *n = lb->contents.head; n->succ != nullptr; n = n->succ) {
                                  listed.emplace_back(reinterpret_cast<T_LISTBOX_ENTRY *>(n)->text);
                              }
                          }}});
    // The drag starts in the middle of the knob: at 100 with a width of 10 that is 105. Moving 400
    // to the left is meant to reach the end of the slider, where the length is 16.
    steps = Then(steps, plugtest::Drag(
                            [] {
                                const auto *s = static_cast<const T_SLIDER *>(NewGadget(NEWPROJ_LENGTH)->typedata);
                                return std::pair<int32_t, int32_t>{s->knobx + s->knobwidth / 2, s->knoby + s->knobheight / 2};
                            },
                            -400, 0));
    steps = Then(steps, {Pause(2), {[] { return true; }, [&, this] {
                                        // The number and its label are read separately, since the
                                        // label has to follow the slider.
                                        length = Tool()->newlength;
                                        label = Tool()->lengthlabel != nullptr ? Tool()->lengthlabel->name.text : "";
                                        // The right and bottom of the window: the fields the drop filled, the
                                        // slider at its left end with its label, the check boxes and "Ok".
                                        const T_RPOS &pos = NewWindow()->pos;
                                        // The rectangle is placed from the window's lower right
                                        // corner: a window at 100 that is 400 wide gives a left
                                        // edge of 180.
                                        CaptureNext({int16_t(pos.x + pos.w - 320), int16_t(pos.y + pos.h - 240), 320, 240});
                                    }},
                         {[this] { return Captured(); }, [this] { ExpectCapturedGolden("polyglot_newproject.tga"); }}});
    // Runs while the list is being built, so the record is empty before Drive() starts.
    loading = LoadingSeen{};
    // Installed just before "Ok", so that the pump is already watching when the progress window
    // opens.
    steps = Then(steps, {{[] { return true; }, [] { SetPumpOSMessageHook(LoadingPump); }}});
    steps = Then(steps, ClickOn([] { return NewGadget(NEWPROJ_OK); }));
    size_t defines = 0, longest = 0;
    bool closedwindow = false;
    steps = Then(steps, {{[] { return Tree() != nullptr && Tool()->project != nullptr; }, [&] {
                              closedwindow = IFindWindow(POLYGLOT_NEW_NAME) == nullptr &&
                                             IFindWindow(POLYGLOT_LOADING_NAME) == nullptr;
                              // The usual pump is put back as soon as loading is over; the rest of
                              // the run does not need the record.
                              SetPumpOSMessageHook(PumpMainWindowMessage);
                              defines = Tool()->project->defines.size();
                              // Only the longest name is kept, as one name over the limit is
                              // enough to fail the check.
                              for (const T_POLYGLOT_DEFINE &d : Tool()->project->defines) {
                                  longest = std::max(longest, d.name.size());
                              }
                          }},
                         Pause(3)});
    // "Quit" stands in both files: its line under "menu.cpp", marked as an initialiser's.
    steps = Then(steps, ClickTreeLine("* Quit"));
    std::string asked;
    // The text has two references, so the key must bring up the question and discard nothing by
    // itself.
    steps = Then(steps, {{[] { return true; }, [] { Key("Delete"); }},
                         {[] { return BoxButton("Delete confirmation", REQ_ITEM_OK) != nullptr; }, [&] {
                              const T_MSGBOX_HANDLER *h = FindMsgBoxHandler(Box("Delete confirmation"));
                              asked = h != nullptr && h->text.text != nullptr ? h->text.text : "";
                          }}});
    // The box's "Yes" carries the code REQ_ITEM_OK.
    steps = Then(steps, ClickOn([] { return BoxButton("Delete confirmation", REQ_ITEM_OK); }));
    size_t discards = 0, after = 0;
    // Waits for the discards instead of the box closing, so the counts are taken after the
    // deletion has been done.
    steps = Then(steps, {{[] { return Tool()->project->discards.size() > 0; }, [&] {
                              discards = Tool()->project->discards.size();
                              after = Tool()->project->defines.size();
                          }}});
    steps = Then(steps, ProjectMenu(POLYGLOT_CMD_CLOSE));
    // REQ_ITEM_ABORT is the "No" of this box: the project closes without a build.
    steps = Then(steps, ClickOn([] { return BoxButton("Close Project", REQ_ITEM_ABORT); }));
    bool closed = false;
    // The project and its window have to go together.
    steps = Then(steps, {{[] { return Tool()->project == nullptr; }, [&] { closed = ProjectWindow() == nullptr; }},
                         QuitWhen([] { return true; })});
    const size_t count = steps.size();
    ASSERT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, count);
    EXPECT_NE(path.find("Projects"), std::string::npos) << path;
    EXPECT_EQ(refused, "Please fill out all the fields, and add at least one file to the project before continueing.");
    EXPECT_EQ(addtitle, "Add source files");
    EXPECT_EQ(added, "menu.cpp");
    // The fields from the dropped files' folder, "Projects".
    EXPECT_EQ(prefix, "PROJECTS");
    EXPECT_EQ(varname, "ProjectsText");
    EXPECT_EQ(output, "Projects");
    EXPECT_EQ(listed, (std::vector<std::string>{"menu.cpp", "race.cpp"}));
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(label, "16");
    EXPECT_TRUE(closedwindow);
    // The first three follow the order of the work in CreatePolyglotProject(): load and extract,
    // remove duplicates, make the defines. Each text stands once although two sources were read.
    EXPECT_EQ(loading.texts, (std::vector<std::string>{"Reading source files", "Removing duplicates",
                                                       "Generating defines", "Opening project window"}));
    EXPECT_EQ(loading.bars, (std::vector<uint32_t>{4, 4, 4, 4}));
    EXPECT_EQ(defines, 9u);
    EXPECT_LE(longest, 16u + 2) << "cut at 16 counted from the prefix, a counter at most";
    EXPECT_EQ(asked, "You are about to delete a line which has multiple references. All references will be deleted, ok ?");
    EXPECT_EQ(discards, 2u) << "the text and its duplicate";
    // Two texts were discarded but they shared one define, so the count falls by one, from 9 to 8.
    EXPECT_EQ(after, defines - 1);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(fs::exists(Projects() / "Polyglot.h")) << "No: nothing built";
}

}  // namespace
