// Palette in the whole program, headless, from the generated installation: picked from the
// start menu's "Plug-ins" in the "Tools" session, a new palette gets three colours from
// clicks on its empty spot, one is edited in the colour selector, the palette is saved as
// "mine" through the file selector, closed, opened again through it and from the recent
// files; the next run of the session opens "mine" again at its place with its colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/drop.h"
#include "exec/files.h"
#include "gadget/colour.h"
#include "gadget/gadget.h"
#include "intuition/requester.h"
#include "limner/bank.h"
#include "intuition/window.h"
#include "plugins/palette/palette.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/coloursel.h"
#include "gadget/string.h"
#include "selectors/filesel.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::TypeInto;
using plugtest::DoubleClickAtPaused;
using plugtest::LogOff;

class PaletteProgram : public PluginRun {
protected:
    // Full path on disk of the folder the tool reaches as System\Resources\Palettes. The tests
    // look here for the files that the running tool wrote, so the check doesn't depend on the
    // tool's own view of them.
    fs::path Palettes() const { return top / "root" / "System" / "Resources" / "Palettes"; }
};

// Gives null until the tool's main window exists and is shown, so a step can use it directly as
// its waiting condition. IsWindow is asked before the state is read, because the name may find
// nothing.
t_Window *Main()
{
    t_Window *w = IFindWindow(PALETTE_MAIN_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The palette window shown in the main window. The plug-in's own copy of the tool runs: its
// records are found through the windows, never through this binary's copy of its globals.
T_PALETTE_DOC *Doc()
{
    t_Window *main = Main();
    // The list ends in a tail node whose succ is null, so the loop stops before casting that node
    // to a window. Without a main window n starts as null and the function falls through to null.
    // The other list walks in these tests end the same way.
    for (t_Node *n = main != nullptr ? main->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        // Children that are not palettes give no record and are passed over, and so are palettes
        // that are not shown. With several shown palettes the first in the child list wins, so a
        // test with more than one open must not rely on this to find the newest.
        T_PALETTE_DOC *doc = FindPaletteDoc(reinterpret_cast<t_Window *>(n));
        if (doc != nullptr && (doc->window->state & WS_SHOWN) != 0) {
            return doc;
        }
    }
    return nullptr;
}

// The tool's record is the handler node itself, cast from its place in the main window's handler
// list. A node without a successor is taken as not found.
T_PALETTE_TOOL *Tool()
{
    t_Window *main = Main();
    t_Node *n = main != nullptr ? FindNode(main->handlers.head, PALETTE_TOOL_HANDLER) : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_PALETTE_TOOL *>(n) : nullptr;
}

// The tool's open or save-as file selector.
T_FILE_SELECTOR *FileSelector()
{
    // t->selector is checked with IsWindow on every call, so once the selector has closed this
    // gives null. The steps use that null to tell that a file was chosen.
    T_PALETTE_TOOL *t = Tool();
    return t != nullptr && IsWindow(t->selector) ? GetFileSelector(t->selector) : nullptr;
}

// A gadget of width 0 counts as absent, so a step waiting on this does not aim at a rectangle that
// has no size yet. Tool() can be followed without a check here because FileSelector() has just
// succeeded through it.
t_gadget *FileSelectorGadget(uint32_t code)
{
    t_gadget *g = FileSelector() != nullptr ? FindGadgetByItemCode(Tool()->selector, code) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// Queues the press and the release together and sends no text event. Steps that press a key which
// also types a character queue the text event themselves.
void Key(const char *name)
{
    platform::PushKeyEvent(name, true, 0);
    platform::PushKeyEvent(name, false, 0);
}

// A click in the middle of the gadget, once it is shown.
std::vector<Step> ClickOn(std::function<t_gadget *()> find)
{
    // The position is shared by three steps that run after this function has returned, so it lives
    // on the heap and is held by the lambdas. It is worked out once, when the gadget appears, so
    // that press and release land on the same point: a gadget at x 100 with width 40 is clicked at
    // x 120.
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[find] { return find() != nullptr; }, [find, at] {
             const t_gadget *g = find();
             *at = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

// The gadget is passed as a function and not as a pointer, because the selector does not exist yet
// when the steps are put together. The lookup gives null until the selector is on the screen.
std::vector<Step> TypeName(const char *name)
{
    return TypeInto([] { return FileSelectorGadget(FILESEL_ITEM_NAME); }, name);
}

// Takes a PALETTE_CMD_ code or PALETTE_RECENT_ITEM. Main is handed over as a function, for it has
// no window to return while the steps are being built.
std::vector<Step> FileMenu(uint32_t item)
{
    return desktopsteps::KeyPickMenu(Main, 0xE000, "F", item);
}

// The colour selector's window, wherever it hangs in the window tree.
t_Window *Selector(t_List *windows)
{
    // Searches depth first: a window is tested before its children, and the first match ends the
    // search. The selector is recognised by its colour handler and not by its title, so the title
    // stays free for the test to check.
    for (t_Node *n = windows->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        // Nodes that are not windows are skipped before the cast pointer is used for its handler
        // or its children.
        if (!IsWindow(w)) {
            continue;
        }
        if (GetColourHandler(w) != nullptr) {
            return w;
        }
        if (t_Window *inside = Selector(&w->children)) {
            return inside;
        }
    }
    return nullptr;
}

t_Window *Selector()
{
    // Starts at the window manager's top-level windows. The tree is walked afresh on each call, so
    // no pointer to a closed selector is kept between steps.
    return Selector(&CurrentWindowManager()->windows);
}

t_gadget *SelectorGadget(uint32_t item)
{
    t_gadget *g = Selector() != nullptr ? FindGadgetByItemCode(Selector(), item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// The pointer onto the palette's first empty cell, two passes, then a left click.
std::vector<Step> ClickEmptySpot(uint32_t colours)
{
    // The number of colours serves twice: as the condition, so the click waits until the palette
    // holds exactly that many, and as the index of the first free cell. A series of these steps
    // therefore cannot run ahead of the colours it adds.
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[colours] { return Doc() != nullptr && CountPaletteColours(Doc()->palette) == colours; }, [at, colours] {
             const T_RPOS &u = Doc()->window->user;
             // The cell's column is the remainder and its row the quotient of the index by the
             // columns that fit the user area. With 10 columns, colour 12 goes to column 2 of row
             // 1. The 8 pixels added afterwards move the point off the cell's corner into the
             // cell.
             const int32_t cols = PaletteColumns(u.w);
             *at = {u.x + PALETTE_INSET + int32_t(colours) % cols * PALETTE_CELL + 8,
                    u.y + PALETTE_INSET + int32_t(colours) / cols * PALETTE_CELL + 8};
             platform::PushMotionEvent(at->first, at->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

TEST_F(PaletteProgram, ANewPaletteGetsColoursByClicksIsSavedAndComesBackWithTheSession)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    // The steps write into these locals by reference while Drive runs, and the checks after it
    // read them. They must stay in scope until Drive has returned.
    std::vector<T_RGBA> made;
    std::string name, selectortitle, proposedname, editedname;
    bool editedmodified = false;
    bool saved = false, selector = false;
    T_RPOS place{};
    // This and the following lines only build the list of steps. Nothing is clicked or typed
    // before Drive, so the lambdas must look windows up when they run and not here.
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Palette", "Plug-ins"));
    steps = Then(steps, FileMenu(PALETTE_CMD_NEW));
    // The clicks wait for 0, 1 and 2 colours in turn, so each one finds the colour of the click
    // before it already in place.
    for (uint32_t i = 0; i < 3; i++) {
        steps = Then(steps, ClickEmptySpot(i));
    }
    // The second colour edited: a double click opens the selector on it, whose edits
    // reach the palette window as previews.
    steps = Then(steps, DoubleClickAtPaused([] { return Doc() != nullptr && CountPaletteColours(Doc()->palette) == 3; }, [] {
        // Cell 1 of row 0, one PALETTE_CELL to the right of the first swatch. The point holds as
        // long as the palette window is at least two columns wide.
        const T_RPOS &u = Doc()->window->user;
        return std::pair<int32_t, int32_t>{u.x + PALETTE_INSET + PALETTE_CELL + 8, u.y + PALETTE_INSET + 8};
    }));
    steps = Then(steps, {
        {[] { return Selector() != nullptr; }, [&] {
             selector = true;
             // A std::string must not be made from a null pointer, so a window without a name
             // gives an empty title, which fails the check below instead of crashing the run.
             selectortitle = Selector()->node.name != nullptr ? Selector()->node.name : "";
             // Read before anything is typed, and copied into a string because the selector and
             // its text are gone by the time of the checks.
             proposedname = GetStringGadget(SelectorGadget(PALETTE_NAME_ITEM))->text;
         }},
    });
    // Typed into the selector: red, green and blue, then the name; OK.
    const std::pair<uint32_t, const char *> typed[] = {
        {COLOURSEL_RED, "10"}, {COLOURSEL_RED + 1, "200"}, {COLOURSEL_RED + 2, "30"}, {PALETTE_NAME_ITEM, "Leaf"}};
    for (const auto &[item, text] : typed) {
        // The init capture makes a copy of the item: a structured binding cannot be captured
        // plainly in C++17, and a reference would dangle, since the lambda runs long after this
        // loop.
        steps = Then(steps, TypeInto([item = item] { return SelectorGadget(item); }, text));
    }
    steps = Then(steps, ClickOn([] { return SelectorGadget(REQ_ITEM_OK); }));
    // The selector's disappearance shows that OK was handled, so the current colour is read after
    // the edit has reached the palette and not while it is still a preview.
    steps = Then(steps, {{[] { return Selector() == nullptr && Doc() != nullptr; }, [&] {
                              const T_PALETTE_COLOUR *c = Doc()->current;
                              editedname = c != nullptr ? c->name : "";
                              editedmodified = Doc()->modified;
                          }}});
    // "Save as": the selector proposes the palette's name; "mine" typed.
    std::string proposed, savetitle, opentitle, folder, recent;
    steps = Then(steps, FileMenu(PALETTE_CMD_SAVE_AS));
    // The proposed name is taken here, before the next steps overwrite the field with "mine".
    steps = Then(steps, {{[] { return FileSelector() != nullptr; }, [&] {
                              proposed = FileSelector()->name;
                              savetitle = Tool()->selector->node.name;
                          }}});
    steps = Then(steps, TypeName("mine"));
    // Waits for the modified flag to clear as well as for the selector to close, so the flags, the
    // name and the place are read after the save is done.
    steps = Then(steps, {
        {[] { return FileSelector() == nullptr && Doc() != nullptr && !Doc()->modified; }, [&] {
             T_PALETTE_DOC *doc = Doc();
             saved = (doc->flags & PALETTE_HAS_FILE) != 0;
             name = doc->window->node.name;
             place = doc->window->relative;
             // The colours are copied out, because the palette is closed next and its nodes go
             // with it. These copies are what the palette of the second session is compared with.
             for (t_Node *n = doc->palette->colours.head; n->succ != nullptr; n = n->succ) {
                 made.push_back(reinterpret_cast<T_PALETTE_COLOUR *>(n)->rgba);
             }
         }},
    });
    // Closed, then opened through the "Open" selector, which puts it in the recent files.
    steps = Then(steps, FileMenu(PALETTE_CMD_CLOSE));
    steps = Then(steps, FileMenu(PALETTE_CMD_OPEN));
    // Both halves are needed: no palette may be shown any more, which proves the close, and the
    // selector must be up. The saved palette closes without a question because its modified flag
    // is clear.
    steps = Then(steps, {{[] { return Doc() == nullptr && FileSelector() != nullptr; }, [&] {
                              opentitle = Tool()->selector->node.name;
                              folder = FileSelector()->folder;
                          }}});
    // Here the name carries its extension, while "mine" alone was typed for the save and still
    // gave the file mine.pal.
    steps = Then(steps, TypeName("mine.pal"));
    bool opened = false, fromrecent = false;
    steps = Then(steps, {
        {[] { return FileSelector() == nullptr && Doc() != nullptr; }, [&] {
             opened = std::string(Doc()->window->node.name) == "mine" && CountPaletteColours(Doc()->palette) == 3;
             // The recent file hangs on its menu item as the item's block. If the handler, the
             // item or the block is missing, recent stays empty and the comparison of the path's
             // end fails without a null pointer being followed.
             T_MENU_HANDLER *menus = FindMenuHandler(Main());
             t_Menu *item = menus != nullptr ? FindMenuInHandler(menus, PALETTE_RECENT_ITEM) : nullptr;
             recent = item != nullptr && item->block != nullptr
                 ? static_cast<const T_RECENT_FILE *>(item->block)->path.text
                 : "";
         }},
    });
    steps = Then(steps, FileMenu(PALETTE_CMD_CLOSE));
    // A step that only waits. Without it the condition after the next menu pick, a palette being
    // shown, could be met by the one that is still closing.
    steps = Then(steps, {{[] { return Doc() == nullptr; }, [] {}}});
    steps = Then(steps, FileMenu(PALETTE_RECENT_ITEM));
    steps = Then(steps, {{[] { return Doc() != nullptr; }, [&] {
                              fromrecent = std::string(Doc()->window->node.name) == "mine" &&
                                           CountPaletteColours(Doc()->palette) == 3;
                          }}});
    // Log Off from the start menu's "Session" box: the tool writes "AppPalette" as the
    // session closes it, and the session writes the tool's RUN line, so the log-in opens it.
    steps = Then(steps, LogOff());
    bool setup = false;
    bool runs = false;
    std::vector<T_RGBA> back;
    T_RPOS backplace{};
    std::string backname;
    std::vector<std::string> backnames;
    // The files are read only once no session is current and the "Log In" window is back, because
    // they are written in the course of the log-off.
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              const fs::path tools = SessionFolder().parent_path() / "Tools";
                              setup = fs::exists(tools / "AppPalette.icfg");
                              // The comma belongs to the search, so a line for a tool whose name
                              // merely begins with Palette does not count.
                              runs = Read(tools / "session.ini").find("RUN=Palette,") != std::string::npos;
                          }}});
    // The second log-in runs in the same Drive. No menu pick follows it, so a palette that shows
    // up now can only have been opened by the session itself.
    steps = Then(steps, LogIn());
    steps = Then(steps, {
        {[] { return SessionOpen() && Doc() != nullptr; }, [&] {
             T_PALETTE_DOC *doc = Doc();
             backname = doc->window->node.name;
             backplace = doc->window->relative;
             for (t_Node *n = doc->palette->colours.head; n->succ != nullptr; n = n->succ) {
                 back.push_back(reinterpret_cast<T_PALETTE_COLOUR *>(n)->rgba);
                 backnames.emplace_back(reinterpret_cast<T_PALETTE_COLOUR *>(n)->name);
             }
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    // If a step's condition was never met, fewer steps were reached and the locals were not all
    // filled. The assertion stops the test there, so the checks below do not report misleading
    // values.
    ASSERT_EQ(reached, steps.size());
    // One registration in the log, although the session was opened twice during the run.
    EXPECT_EQ(Logged("RegisterPluginApplications: Palette registered from Plugins\\Palette.vap"), 1u);
    EXPECT_TRUE(selector) << "the double click opened the colour selector";
    EXPECT_EQ(selectortitle, "Edit colour") << "text 6 of the table \"Palette\"";
    EXPECT_EQ(proposedname, "Colour") << "the name field shows the colour's name";
    EXPECT_EQ(editedname, "Leaf") << "the name typed into the selector";
    EXPECT_TRUE(editedmodified);
    EXPECT_EQ(savetitle, "Save palette as") << "text 0";
    EXPECT_EQ(proposed, "Palette-1") << "the palette's name proposed";
    ASSERT_TRUE(saved);
    EXPECT_EQ(name, "mine");
    EXPECT_EQ(opentitle, "Open palette") << "text 8";
    EXPECT_NE(folder.find("System\\Resources\\Palettes"), std::string::npos) << folder;
    EXPECT_TRUE(opened) << "\"mine.pal\" opened through the selector";
    const std::string file = "\\System\\Resources\\Palettes\\mine.pal";
    // The length is compared first because the subtraction is unsigned: a path shorter than the
    // expected ending would wrap to a huge offset. The strict comparison also demands something in
    // front of the ending.
    EXPECT_TRUE(recent.size() > file.size() && recent.compare(recent.size() - file.size(), file.size(), file) == 0)
        << "the opened file is the recent one: " << recent;
    EXPECT_TRUE(fromrecent) << "the recent file's menu item opens it";
    ASSERT_EQ(made.size(), 3u) << "one colour per click";
    // The sum leaves alpha out, so this states the colour and says nothing about opacity.
    EXPECT_EQ(made[0].r + made[0].g + made[0].b, 0.0f) << "a click adds a black colour";
    EXPECT_TRUE(fs::exists(Palettes() / "mine.pal"));
    // No entry of the folder may carry "tmp" in its extension, so a temporary file left behind by
    // the save fails the test.
    for (const fs::directory_entry &e : fs::directory_iterator(Palettes())) {
        EXPECT_EQ(e.path().extension().string().find("tmp"), std::string::npos) << e.path();
    }

    // The session's next run opens "mine" again, at its place, with its colours.
    EXPECT_TRUE(setup) << "the set-up written at the log-off";
    EXPECT_TRUE(runs) << "the tool picked from the start menu is in the session";
    EXPECT_EQ(backname, "mine");
    EXPECT_EQ(backplace.x, place.x);
    EXPECT_EQ(backplace.y, place.y);
    // An assertion and not an expectation, since the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(back.size(), made.size());
    for (size_t i = 0; i < back.size(); i++) {
        // The colours are compared in packed form, alpha included, and the index names the one
        // that differs.
        EXPECT_EQ(GetConstantTRGBA(&back[i]), GetConstantTRGBA(&made[i])) << i;
    }
    EXPECT_EQ(back[1].r, 10.0f) << "the typed edit was saved";
    EXPECT_EQ(back[1].g, 200.0f);
    EXPECT_EQ(back[1].b, 30.0f);
    // The first and third keep the name that a click gives, so the edit reached only the colour
    // that was double-clicked and the order survived the file.
    EXPECT_EQ(backnames, (std::vector<std::string>{"Colour", "Leaf", "Colour"}));
}

// The save question of a modified palette, answered with a click on its button: Yes saves
// the palette into its own file and closes the window, No closes it, Cancel during a log-off
// refuses the session's close and the palette stays.
t_Window *Box()
{
    // The question is a child of the palette's window and is searched for there. Null therefore
    // means either that the box is gone or that the whole palette is, which is why the waiting
    // step below also asks for Doc().
    T_PALETTE_DOC *doc = Doc();
    t_Node *n = doc != nullptr ? FindNode(doc->window->children.head, "Unsaved palette") : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_Window *>(n) : nullptr;
}

t_gadget *Button(uint32_t item)
{
    t_Window *box = Box();
    t_gadget *g = box != nullptr ? FindGadgetByItemCode(box, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// One answer to the question and the way it is provoked. The expected results are not stored: the
// test derives them from item.
struct AnswerCase {
    const char *name;
    uint32_t item;
    bool logoff;                     // asked by the session's close
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages in place of the raw bytes of the struct.
void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

// Joins the helpers of the plain fixture with the parameter, so the cases run with the same
// installation steps as the other tests.
class PaletteSaveQuestion : public PaletteProgram, public testing::WithParamInterface<AnswerCase> {};

TEST_P(PaletteSaveQuestion, TheAnswerDecidesTheModifiedPalette)
{
    const AnswerCase &c = GetParam();
    KeepPlugins({"Palette"});
    ToolsFirst();
    // left starts as false and is set at the end of the steps. It tells whether the palette
    // outlived the answer.
    bool asked = false, left = false;
    uint32_t state = 0;
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Palette", "Plug-ins"));
    steps = Then(steps, {{[] { return Main() != nullptr; },
                          [] { SendWindowMessage(Main(), PALETTE_CMD_NEW, APP_MENU_MESSAGE, nullptr); }}});
    steps = Then(steps, ClickEmptySpot(0));
    steps = Then(steps, {
        {[] { return Doc() != nullptr && Doc()->modified; }, [&c] {
             // Runs only once the click has made the palette modified, for an unmodified one would
             // close without asking. The two ways of asking share the steps that follow.
             if (c.logoff) {
                 RequestLogOff();
             } else {
                 SendWindowMessage(Doc()->window, 0, ACT_TERMINATE, nullptr);
             }
         }},
        {[&c] { return Button(c.item) != nullptr; }, [&] {
             asked = true;
             platform::PushMotionEvent(Button(c.item)->screen.x + Button(c.item)->screen.w / 2,
                                       Button(c.item)->screen.y + Button(c.item)->screen.h / 2);
         }},
        PluginRun::Pause(2),
        {[&c] { return Button(c.item) != nullptr; }, [&c] {
             // The button is looked up again after the pause and its centre is worked out anew, so
             // the click fits the box even if it moved since the pointer was placed.
             const t_gadget *g = Button(c.item);
             const int32_t x = g->screen.x + g->screen.w / 2, y = g->screen.y + g->screen.h / 2;
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
         }},
        // Yes and No: until the window has gone; Cancel: a few passes after the box went.
        {[&c] { return Box() == nullptr && _SessionBase.state == SESSION_OPEN && (c.item == REQ_ITEM_CANCEL || Doc() == nullptr); },
         [] {}},
        PluginRun::Pause(4),
        {[] { return true; }, [&] {
             // Taken some passes after the box went, so a palette that closes late, after a
             // Cancel, would still be noticed.
             state = _SessionBase.state;
             left = Doc() != nullptr;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(asked);
    // A new palette is called Palette-1 and has no file yet, so the mere existence of this file
    // shows that the answer saved it.
    const bool file = fs::exists(Palettes() / "Palette-1.pal");
    // Of the three cases, Yes leaves a file and no window, No leaves neither, and Cancel leaves
    // the window without a file.
    EXPECT_EQ(file, c.item == REQ_ITEM_OK) << "only Yes saves";
    EXPECT_EQ(left, c.item == REQ_ITEM_CANCEL) << "Cancel keeps the palette";
    if (c.logoff) {
        EXPECT_EQ(Logged("Closing session Tools [0] canceled, not all windows could be closed"), 1u);
    }
    EXPECT_EQ(state, uint32_t(SESSION_OPEN));
}

// The last argument turns the name field into the end of the test's name, so names must be unique
// and made of characters GoogleTest accepts there, such as CancelAtLogOff.
INSTANTIATE_TEST_SUITE_P(Answers, PaletteSaveQuestion,
                         testing::Values(AnswerCase{"Yes", REQ_ITEM_OK, false}, AnswerCase{"No", REQ_ITEM_ABORT, false},
                                         AnswerCase{"CancelAtLogOff", REQ_ITEM_CANCEL, true}),
                         [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// The generated palette "TwentyColours" opened with the tool, its sixth swatch clicked: the
// window's picture, the current colour outlined.
TEST_F(PaletteProgram, TwentySwatchesWithTheCurrentOutlined)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    std::string current;
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    std::vector<Step> steps = Then(LogIn(), {
        {desktopsteps::ToolsOpen, [] {
             // Started on the file, as the start menu starts a tool with one.
             const std::string path = MakeSystemPath(PALETTE_FOLDER) + std::string("TwentyColours") + PALETTE_EXTENSION;
             // The place is x 300, y 200, 320 wide and 240 high. The bounds on the captured
             // picture further down are this width and height.
             OpenPlugin("Palette", path.c_str(), {300, 200, 320, 240});
         }},
        {[] { return Doc() != nullptr && CountPaletteColours(Doc()->palette) == 20; }, [at] {
             // Cell 5 of row 0 is the sixth swatch. The point is right only while at least six
             // columns fit the window's width.
             const T_RPOS &u = Doc()->window->user;
             *at = {u.x + PALETTE_INSET + 5 * PALETTE_CELL + 8, u.y + PALETTE_INSET + 8};
             platform::PushMotionEvent(at->first, at->second);
         }},
        Pause(2),
        {[] { return true; }, [at] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second);
         }},
        {[] { return Doc() != nullptr && Doc()->current != nullptr; }, [&] {
             current = Doc()->current->name;
             // The pointer out of the picture.
             platform::PushMotionEvent(639, 470);
         }},
        Pause(3),
        {[] { return true; }, [&] { CaptureNext(Doc()->window->pos); }},
        {[&] { return Captured(); }, [] {}},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(current, "Lime") << "the sixth colour";
    // Checked before the comparison with the stored picture, so a run without a capture is
    // reported as such.
    ASSERT_FALSE(captured.empty());
    EXPECT_LE(capturerect.w, 320);
    EXPECT_LE(capturerect.h, 240);
    ExpectCapturedGolden("palette_twenty.tga");
}

// The pointer resting on the sixth swatch of "TwentyColours": the hint with the colour's name
// and channels above the pointer, over the window's picture.
TEST_F(PaletteProgram, TheHintNamesTheSwatchUnderThePointer)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    std::string hint;
    int16_t hintx = 0, hinty = 0;
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    std::vector<Step> steps = Then(LogIn(), {
        {desktopsteps::ToolsOpen, [] {
             const std::string path = MakeSystemPath(PALETTE_FOLDER) + std::string("TwentyColours") + PALETTE_EXTENSION;
             OpenPlugin("Palette", path.c_str(), {20, 200, 320, 240});
         }},
        {[] { return Doc() != nullptr && CountPaletteColours(Doc()->palette) == 20; }, [at] {
             const T_RPOS &u = Doc()->window->user;
             *at = {u.x + PALETTE_INSET + 5 * PALETTE_CELL + 8, u.y + PALETTE_INSET + 8};
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] {
             // The hint counts as shown only when the current hover handler is active and already
             // has its text, so the copy made in the action cannot start from a null pointer.
             const auto *h = reinterpret_cast<const T_HOVER_HANDLER *>(CurrentHoverHandler());
             return h != nullptr && h->active != 0 && h->text.text != nullptr;
         },
         [&] {
             const auto *h = reinterpret_cast<const T_HOVER_HANDLER *>(CurrentHoverHandler());
             hint = h->text.text;
             hintx = h->x, hinty = h->y;
             const T_RPOS &w = Doc()->window->pos;
             // The capture starts 24 rows above the window, because the hint for a swatch in the
             // first row stands above the pointer and can reach past the window's top edge. The
             // casts are needed since the sums are int and braces do not allow narrowing.
             CaptureNext({w.x, int16_t(w.y - 24), 240, int16_t(w.h + 24)});
         }},
        {[&] { return Captured(); }, [] {}},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(hint, "Lime (150,230,40).") << "the name and the channels of the generated colour";
    EXPECT_EQ(hintx, at->first) << "at the pointer";
    // The exact offset is checked against the pointer's own position, so the test does not depend
    // on where the window was placed.
    EXPECT_EQ(hinty, at->second - PALETTE_HINT_ABOVE) << "16 pixels above the pointer";
    ASSERT_FALSE(captured.empty());
    EXPECT_LE(capturerect.w, 320);
    EXPECT_LE(capturerect.h, 240);
    ExpectCapturedGolden("palette_hint.tga");
}

// "Keyboard" from the Tools menu: the "Customise keyboard" window gives "Export" the key E,
// pressed over it and assigned with a click; E pressed over the palette then exports it.
t_Window *KeyboardWindow()
{
    // The window is searched for in the whole tree below the main window, not just among its
    // direct children. Like Main(), this gives null until it is shown, so it serves for waiting on
    // both its opening and its closing.
    t_Window *main = Main();
    t_Window *w = main != nullptr ? FindWindowInTree(&main->children, KEYBOARD_WINDOW_NAME) : nullptr;
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

t_gadget *KeyboardGadget(uint32_t item)
{
    t_gadget *g = KeyboardWindow() != nullptr ? FindGadgetByItemCode(KeyboardWindow(), item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

TEST_F(PaletteProgram, KeyboardGivesACommandAKeyThatRunsIt)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    // This captured is the text of the key and hides the fixture's member of the same name, which
    // holds the picture in the tests that compare one.
    std::string captured, info, exported;
    uint16_t key = 0;
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Palette", "Plug-ins"));
    steps = Then(steps, FileMenu(PALETTE_CMD_NEW));
    // Gives the palette its single colour, so that the export has something to write.
    steps = Then(steps, ClickEmptySpot(0));
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 0xE002, "T", PALETTE_CMD_KEYBOARD));
    steps = Then(steps, {{[] { return KeyboardGadget(KEYWIN_CAPTURE) != nullptr; }, [] {
                              // The group and the command as their boxes report them.
                              SelectKeyboardGroup(KeyboardWindow(), "File");
                              // The command is looked up in the running tool's state. The key is
                              // read back from the same place further on.
                              SelectKeyboardCommand(KeyboardWindow(), FindAppCommand(Tool()->state, PALETTE_CMD_EXPORT));
                          }}});
    // E pressed over the window, which takes the key that no gadget takes.
    steps = Then(steps, {{[] { return _IntBase.activewindow == KeyboardWindow(); }, [] {
                              platform::PushKeyEvent("E", true, 0);
                              platform::PushTextEvent("e");
                              platform::PushKeyEvent("E", false, 0);
                          }}});
    steps = Then(steps, {{[] {
                              // Each poll fills a fresh, zeroed view, so a code other than 0 means
                              // that the window has taken the key. The action reads the view again
                              // because this one ends with the condition.
                              T_KEYBOARD_VIEW view{};
                              return GetKeyboardView(KeyboardWindow(), &view) && view.capturedcode != 0;
                          },
                          [&] {
                              T_KEYBOARD_VIEW view{};
                              GetKeyboardView(KeyboardWindow(), &view);
                              captured = view.captured;
                              info = view.info;
                          }}});
    steps = Then(steps, ClickOn([] { return KeyboardGadget(KEYWIN_ASSIGN); }));
    steps = Then(steps, {
        {[] { return FindAppCommand(Tool()->state, PALETTE_CMD_EXPORT)->key != 0; }, [&] {
             // Reached once the command has a key, so the click on assign has been handled. The
             // window is then closed, as it would otherwise take the next E for itself.
             key = FindAppCommand(Tool()->state, PALETTE_CMD_EXPORT)->key;
             SendWindowMessage(KeyboardWindow(), 0, ACT_TERMINATE, nullptr);
         }},
        // The pointer over the palette, a click to make it the active window, then E.
        {[] { return KeyboardWindow() == nullptr; }, [] {
             const T_RPOS &u = Doc()->window->user;
             // Four pixels inside the lower right corner of the user area, well away from the one
             // swatch in the first cell.
             platform::PushMotionEvent(u.x + u.w - 4, u.y + u.h - 4);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [] {
             const T_RPOS &u = Doc()->window->user;
             // The right button makes the window active. A left click can add a colour on an empty
             // spot, and the exported text is expected to hold exactly one.
             platform::PushButtonEvent(platform::BUTTON_RIGHT, true, 1, u.x + u.w - 4, u.y + u.h - 4);
             platform::PushButtonEvent(platform::BUTTON_RIGHT, false, 1, u.x + u.w - 4, u.y + u.h - 4);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [] {
             platform::PushKeyEvent("E", true, 0);
             platform::PushTextEvent("e");
             platform::PushKeyEvent("E", false, 0);
         }},
        {[this] { return fs::exists(Palettes() / "Palette-1.txt"); }, [&] { exported = Read(Palettes() / "Palette-1.txt"); }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(captured, "E");
    EXPECT_EQ(info, "Not assigned");
    EXPECT_EQ(key, uint16_t('E'));
    // The whole file is compared, so a second colour or a different line end would fail as well.
    EXPECT_EQ(exported, "0x0\r\n") << "the one black colour of alpha 0";
}

// The installation's own palette content: "Warm" opened through the selector with its named
// colours, the P_8 texture "Sunset.tex" dropped on the main window becomes the palette of its
// thirteen colours (black once), and the windows carry the icon bank "AppPaletteIcons".
TEST_F(PaletteProgram, TheShippedPalettesOpenAndTheSunsetTextureImports)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    std::vector<std::string> warm;
    std::vector<uint32_t> sunset;
    std::string sunsetname, bank;
    uint32_t bankicons = 0, blacks = 0;
    bool hasfile = false;
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Palette", "Plug-ins"));
    steps = Then(steps, FileMenu(PALETTE_CMD_OPEN));
    steps = Then(steps, TypeName("Warm.pal"));
    steps = Then(steps, {
        {[] { return FileSelector() == nullptr && Doc() != nullptr; }, [&] {
             // The names are collected before the drop, while "Warm" is the palette that Doc()
             // finds.
             for (t_Node *n = Doc()->palette->colours.head; n->succ != nullptr; n = n->succ) {
                 warm.emplace_back(reinterpret_cast<T_PALETTE_COLOUR *>(n)->name);
             }
             const T_TEXTURE_BANK *icons = Main()->iconbank;
             bank = icons != nullptr && icons->resource.node.name != nullptr ? icons->resource.node.name : "";
             bankicons = icons != nullptr ? GetBankTextureCount(icons) : 0;
             // Dropped as a Finder window drops a file.
             const std::string folder = MakePathFromSystem("Resources\\Textures\\Palette");
             // The structure points into folder, which must stay alive during the message. The
             // drop is handled before SendWindowMessage returns, for the new palette is read right
             // after it in the same step.
             T_DROPPED_FILE drop{folder.c_str(), "Sunset.tex"};
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, &drop);
             // Asks for the tool's current palette and not for Doc(), since "Warm" is still open
             // and Doc() stops at the first one shown.
             T_PALETTE_DOC *doc = FindPaletteDoc(Tool()->currentdoc);
             if (doc == nullptr) {
                 // Leaves the results empty, so a refused drop shows up as failed checks.
                 return;
             }
             sunsetname = doc->palette->name;
             hasfile = (doc->flags & PALETTE_HAS_FILE) != 0;
             for (t_Node *n = doc->palette->colours.head; n->succ != nullptr; n = n->succ) {
                 const T_RGBA &c = reinterpret_cast<T_PALETTE_COLOUR *>(n)->rgba;
                 // The mask drops alpha, so the comparison with the bands is about red, green and
                 // blue alone.
                 sunset.push_back(GetConstantTRGBA(&c) & 0xFFFFFF);
                 blacks += c.r == 0 && c.g == 0 && c.b == 0 ? 1 : 0;
             }
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(warm, (std::vector<std::string>{"Ember", "Brick", "Rust", "Amber", "Honey", "Straw", "Rose", "Plum",
                                              "Cocoa", "Sand"}));
    EXPECT_NE(bank.find("AppPaletteIcons"), std::string::npos) << bank;
    EXPECT_EQ(bankicons, 3u);
    EXPECT_EQ(sunsetname, "Sunset");
    EXPECT_TRUE(hasfile);
    EXPECT_EQ(blacks, 1u) << "black once, though the unused entries are black too";
    // The conversion to P_8 keeps each band within a few steps of every channel.
    const auto near = [](uint32_t a, uint32_t b) {
        // Compares one byte at a time, as int so that a difference can be negative before abs. A
        // channel may be off by 8 but not by 9: 0x48 and 0x50 are near, 0x48 and 0x51 are not.
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) {
                return false;
            }
        }
        return true;
    };
    for (uint32_t band : {0x101848u, 0x182868u, 0x303c88u, 0x5a4898u, 0x8a4c98u, 0xb85088u, 0xe05870u, 0xf07058u,
                          0xf89048u, 0xf8b040u, 0xf8d060u, 0xf8e890u}) {
        // Exactly one colour must match, so a lost band fails and so does one split into two near
        // shades. The first two bands differ by 32 in blue, more than twice the tolerance, so no
        // single colour can pass for both.
        EXPECT_EQ(std::count_if(sunset.begin(), sunset.end(), [&](uint32_t c) { return near(c, band); }), 1)
            << std::hex << band;
    }
    EXPECT_EQ(sunset.size(), 13u) << "twelve bands and the ground";
}

// A swatch dragged by the pointer: released over a colour gadget of another window it sets
// the gadget's red, green and blue and the window hears the change with the gadget's item;
// released over a window without gadgets, that window gets the colour drop.
struct DragTarget {
    // The items stay 0 until a message comes in, and 0 is neither the gadget's item 42 nor a
    // result the test accepts.
    uint32_t gadgetitem = 0, dropitem = 0;
    T_RGBA dropped{};
};
// A global, because the window's message function is a plain function pointer and cannot capture a
// test's locals. The test resets it before its steps run.
DragTarget dragtarget;

uint32_t DragTargetMsg(t_Window *, uint32_t item, uint32_t message, void *data)
{
    // For the object message item tells the kind of drop, for the gadget's change it is the
    // gadget's item code, hence the two fields. The colour is copied at once, so nothing depends
    // on data after the return.
    if (message == ACT_RECEIVE_OBJECT && data != nullptr) {
        dragtarget.dropitem = item;
        dragtarget.dropped = *static_cast<const T_RGBA *>(data);
    } else if (message == ACT_LMOUSE_DROP) {
        dragtarget.gadgetitem = item;
    }
    return 0;
}

// Press on the palette's first swatch, the pointer carried to (x, y) over two passes, release.
std::vector<Step> DragFirstSwatchTo(std::function<std::pair<int32_t, int32_t>()> to)
{
    // The start is stored for the press, while the target stays a function that later steps call
    // again: the target windows are created by an earlier step and do not exist when this list is
    // built.
    auto from = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return Doc() != nullptr && CountPaletteColours(Doc()->palette) > 0; }, [from] {
             const T_RPOS &u = Doc()->window->user;
             *from = {u.x + PALETTE_INSET + 8, u.y + PALETTE_INSET + 8};
             platform::PushMotionEvent(from->first, from->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [from] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, from->first, from->second); }},
        {[] { return Doc()->dragged != nullptr; }, [to] {
             // Runs once the press has made the palette note a dragged colour. The pointer first
             // goes to 20 pixels left of the target and reaches it in the next step, so the target
             // sees a movement and not a single jump.
             const auto [x, y] = to();
             platform::PushMotionEvent(x - 20, y);
         }},
        {[] { return true; }, [to] { platform::PushMotionEvent(to().first, to().second); }},
        PluginRun::Pause(2),
        {[] { return true; }, [to] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, to().first, to().second); }},
        {[] { return Doc()->dragged == nullptr; }, [] {}},
    };
}

TEST_F(PaletteProgram, ADraggedSwatchSetsAColourGadgetOrDropsOnAPlainWindow)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    dragtarget = {};
    // The gadget is given the address of colour, which points to rgb and hsi, so all three are
    // static and outlast the windows. The start value is neither black nor opaque: a change to
    // black is visible and the 77 shows whether alpha was touched.
    static T_RGBA rgb{1, 2, 3, 77};
    static T_HSIA hsi{};
    static T_COLOUR_GADGET colour{&rgb, &hsi, 0, 0};
    T_RGBA gadgetcolour{};
    uint32_t gadgetitem = 0;
    std::vector<Step> steps = Then(LogIn(), {
        {desktopsteps::ToolsOpen, [] {
             const std::string path = MakeSystemPath(PALETTE_FOLDER) + std::string("TwentyColours") + PALETTE_EXTENSION;
             OpenPlugin("Palette", path.c_str(), {20, 20, 320, 240});
             T_WINDOWOBJINIT init{};
             init.x = 420, init.y = 40, init.w = 150, init.h = 100;
             init.flags = WF_TITLE;
             init.idcmp = ~0u;
             init.message = DragTargetMsg;
             auto *withgadget =
                 static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Swatch"), &init));
             // The window needs its gadget handler before the gadget is created, since the gadget
             // is hung on that handler.
             NewGadgetHandler(withgadget);
             T_GADGETOBJECTINIT g{};
             g.type = GADGET_TYPE_COLOUR_FLAT;
             g.x = 10, g.y = 10, g.base_width = 60, g.base_height = 40;
             g.item_code = 42;
             g.data = &colour;
             CreateObject(&withgadget->gadgets->handler, const_cast<char *>("Colour"), &g);
             // The same settings serve for the second window apart from its y. "Swatch" ends at y
             // 140 and this one starts at 260, and both begin at x 420, right of the palette,
             // which ends at x 340, so no window covers a target.
             init.y = 260;
             CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Plain"), &init);
         }},
    });
    steps = Then(steps, DragFirstSwatchTo([] {
        const t_gadget *g = FindGadget(IFindWindow("Swatch"), "Colour");
        return std::make_pair(g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2);
    }));
    steps = Then(steps, {{[] { return true; }, [&] {
                              // The result of the first drag is copied before the second one
                              // begins, so that nothing in the second drag can change it.
                              gadgetcolour = rgb;
                              gadgetitem = dragtarget.gadgetitem;
                          }}});
    steps = Then(steps, DragFirstSwatchTo([] {
        const t_Window *plain = IFindWindow("Plain");
        return std::make_pair(plain->user.x + 60, plain->user.y + 40);
    }));
    steps = Then(steps, {QuitWhen([] { return true; })});
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    // The first colour of "TwentyColours" is black.
    EXPECT_EQ(gadgetcolour.r + gadgetcolour.g + gadgetcolour.b, 0.0f);
    // The alpha of the gadget's colour is still the 77 it started with, although the dragged
    // colour has 255.
    EXPECT_EQ(gadgetcolour.a, 77.0f) << "red, green and blue only";
    EXPECT_EQ(gadgetitem, 42u) << "the change event with the gadget's item";
    EXPECT_EQ(dragtarget.dropitem, uint32_t(DROP_COLOUR));
    EXPECT_EQ(dragtarget.dropped.a, 255.0f) << "the dragged colour, whole";
}

// The screen pick: "Pick" on the current colour, the pointer over a window of a known
// colour, a left press samples it (two pixels below the hot spot) and ends the pick; picked
// again by its key, a right press samples and goes on, and Escape ends it.
TEST_F(PaletteProgram, ThePickTakesTheColourOnTheScreen)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    constexpr uint32_t kKnown = 0xFF3C8CD2;   // 60, 140, 210
    T_RGBA picked{};
    bool picking = false, ended = false, modified = false, nofocus = false, stillpicking = false, escaped = false;
    std::vector<Step> steps = Then(LogIn(), {
        {desktopsteps::ToolsOpen, [] { OpenPlugin("Palette", nullptr, {20, 20, 320, 240}); }},
        {[] { return Main() != nullptr; }, [] {
             SendWindowMessage(Main(), PALETTE_CMD_NEW, APP_MENU_MESSAGE, nullptr);
             T_WINDOWOBJINIT init{};
             init.x = 400, init.y = 300, init.w = 160, init.h = 120;
             init.flags = WF_TITLE;
             init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
             auto *w = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Known"), &init));
             // The user area is painted in the known colour, so the expected sample is the same at
             // any point inside it.
             w->UserAreaColour = kKnown;
         }},
    });
    steps = Then(steps, ClickEmptySpot(0));
    steps = Then(steps, {
        {[] { return Doc() != nullptr && Doc()->current != nullptr; }, [&] {
             SendWindowMessage(Doc()->window, PALETTE_CMD_PICK, APP_MENU_MESSAGE, nullptr);
             // Read straight after the message, so the command must set the bit before it returns
             // and not in a later pass.
             picking = (Doc()->flags & PALETTE_PICKING) != 0;
             // Adding the colour had already set this flag. It is cleared so that a set flag later
             // on can only come from the pick.
             Doc()->modified = false;
             const t_Window *known = IFindWindow("Known");
             platform::PushMotionEvent(known->user.x + 60, known->user.y + 40);
         }},
        Pause(3),
        {[] { return true; }, [] {
             const t_Window *known = IFindWindow("Known");
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, known->user.x + 60, known->user.y + 40);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, known->user.x + 60, known->user.y + 40);
         }},
        {[] { return Doc() != nullptr && (Doc()->flags & PALETTE_PICKING) == 0; }, [&] {
             ended = true;
             picked = Doc()->current->rgba;
             modified = Doc()->modified;
             // The pick's end is accepted if nothing has the key focus, if the holder has no name,
             // or if its name is not that of the cancel handler. The null checks come first
             // because the name is turned into a string.
             nofocus = _IntBase.keyfocus == nullptr || _IntBase.keyfocus->node.name == nullptr ||
                       std::string(_IntBase.keyfocus->node.name) != PALETTE_CANCEL_NAME;
             // Overwrites the sample with a colour whose blue is 3, so that blue becoming 210
             // again proves the right press took a new sample.
             Doc()->current->rgba = T_RGBA{1, 2, 3, 255};
             // Space, the key of "Pick", over the active palette window.
             platform::PushKeyEvent("Space", true, 0);
             platform::PushTextEvent(" ");
             platform::PushKeyEvent("Space", false, 0);
         }},
        // A right press samples and the pick goes on; Escape ends it.
        {[] { return (Doc()->flags & PALETTE_PICKING) != 0; }, [] {
             const t_Window *known = IFindWindow("Known");
             // The pointer has not moved since the left click, so this press samples the same spot
             // of the known window.
             platform::PushButtonEvent(platform::BUTTON_RIGHT, true, 1, known->user.x + 60, known->user.y + 40);
             platform::PushButtonEvent(platform::BUTTON_RIGHT, false, 1, known->user.x + 60, known->user.y + 40);
         }},
        {[] { return Doc()->current->rgba.b == 210.0f; }, [&] {
             // Read in the step that sees the new sample and before Escape is queued, so it shows
             // that the right press by itself did not end the pick.
             stillpicking = (Doc()->flags & PALETTE_PICKING) != 0;
             Key("Escape");
         }},
        {[] { return (Doc()->flags & PALETTE_PICKING) == 0; }, [&] {
             // The cleared bit is not enough: the mouse capture and the cancel handler must be
             // gone too, or later input would still go to the pick.
             escaped = CurrentWindowManager()->capture == nullptr && Doc()->cancel == nullptr;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(picking) << "Pick set the picking bit";
    EXPECT_TRUE(ended) << "the left press ended the pick";
    EXPECT_TRUE(modified);
    EXPECT_EQ(picked.r, 60.0f);
    EXPECT_EQ(picked.g, 140.0f);
    EXPECT_EQ(picked.b, 210.0f);
    EXPECT_TRUE(nofocus) << "the pick's end takes its \"cancel\" handler away";
    EXPECT_TRUE(stillpicking) << "a right press samples and goes on";
    EXPECT_TRUE(escaped) << "Escape ends the pick and its capture";
}

}  // namespace
