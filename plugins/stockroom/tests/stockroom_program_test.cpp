// Stockroom in the whole program, headless, from the generated installation: picked from the
// start menu's "Plug-ins" in the "Tools" session, "New" opens "Block-1"; a copy of Debian's
// postgresql-15 documentation (a folder, a link) is dragged from a Finder window onto it with
// the mouse and fills it as it is on disk, the link left out; a line clicked and Delete takes
// it; "Save as" writes "Resources\Blocks\docs.blk"; the block is closed and picked again from
// the recent files; a damaged block dropped on the main window opens nothing; Log Off and Log
// In bring the tool back and the recent file gives the same tree, also after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/drop.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "gadget/tree.h"
#include "intuition/menu.h"
#include "intuition/tests/harness.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "plugins/jotpad/jotpad.h"
#include "plugins/stockroom/stockroom.h"
#include "main/tests/finder_steps.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/filesel.h"
#include "tools/finder/finder.h"

namespace {

using findersteps::NormalFinderOn;

namespace fs = std::filesystem;
using plugtest::LogOff;
using plugtest::PluginRun;
using plugtest::Step;

// Adds one path to the plug-in fixture; the helpers below are free functions, so step lambdas can
// call them without capturing the fixture.
class StockroomProgram : public PluginRun {
protected:
    // Only composes the host path and creates nothing, so a test that puts files here calls
    // create_directories first. It is the same folder that "Save as" writes into, which lets the
    // result be checked with std::filesystem.
    fs::path Blocks() const { return top / "root" / "System" / "Resources" / "Blocks"; }
};

// Looked up afresh at each call, never kept, since Log Off takes the window away and Log In makes
// another. A hidden window counts as none, so steps can wait on the result alone.
t_Window *Main()
{
    t_Window *w = IFindWindow(STOCKROOM_MAIN_NAME);
    // IsWindow comes first because w->state may be read only from a live window.
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The plug-in's own copy of the tool runs: its records are found through the windows.
T_STOCKROOM_TOOL *Tool()
{
    t_Window *main = Main();
    // A list ends in a node whose succ is null, so a search result is taken as a record only when
    // it is non-null and has a successor. The cast relies on the handler node standing at the very
    // start of the tool record.
    t_Node *n = main != nullptr ? FindNode(main->handlers.head, STOCKROOM_TOOL_HANDLER) : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_STOCKROOM_TOOL *>(n) : nullptr;
}

// Gives the first fitting child in the main window's list. With several blocks open that need not
// be the one meant, so the test with three blocks goes by BlockNamed instead.
T_BLOCK_WINDOW *Block()
{
    t_Window *main = Main();
    for (t_Node *n = main != nullptr ? main->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_BLOCK_WINDOW *bw = FindBlockWindow(reinterpret_cast<t_Window *>(n));
        // A window marked NT_DELETED may still hang in the list; treating it as gone lets the wait
        // for "no block" after Close come true.
        if (bw != nullptr && (bw->window->state & WS_SHOWN) != 0 && bw->window->node.type != NT_DELETED) {
            return bw;
        }
    }
    return nullptr;
}

// Counts entries at every depth, a folder as one plus its contents: a folder with four files gives
// 1 + 4 = 5. An empty list has just its end node and gives 0.
uint32_t Count(const t_List *list)
{
    uint32_t n = 0;
    for (const t_Node *c = list->head; c->succ != nullptr; c = c->succ) {
        n += 1 + Count(&reinterpret_cast<const T_BLOCK_ENTRY *>(c)->children);
    }
    return n;
}

// Sorted "name:size" of a block's entries and of a host folder (links left out).
std::vector<std::string> Names(const t_List *list)
{
    // Looks at the top level alone; what lies deeper is compared by number, through Count and
    // DiskCount.
    std::vector<std::string> out;
    for (const t_Node *c = list->head; c->succ != nullptr; c = c->succ) {
        const auto *e = reinterpret_cast<const T_BLOCK_ENTRY *>(c);
        // A folder's entry must carry size 0 here to match DiskNames, which writes 0 for a
        // directory.
        out.push_back(std::string(e->name.text) + ":" + std::to_string(e->size));
    }
    std::sort(out.begin(), out.end());
    return out;
}
std::vector<std::string> DiskNames(const fs::path &folder)
{
    std::vector<std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        // The link test has to come first, since is_directory and file_size follow a link and
        // would describe its target.
        if (!e.is_symlink()) {
            // The size of a directory depends on the host's file system, so 0 stands in for it.
            out.push_back(e.path().filename().string() + ":" + std::to_string(e.is_directory() ? 0 : e.file_size()));
        }
    }
    // directory_iterator promises no order; without the sort two equal folders could compare as
    // different.
    std::sort(out.begin(), out.end());
    return out;
}

// The host's counterpart of Count, with the same sum of one plus contents for a folder. Links are
// neither counted nor entered, so a link to a parent folder can't make it run forever.
uint32_t DiskCount(const fs::path &folder)
{
    uint32_t n = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        if (!e.is_symlink()) {
            n += 1 + (e.is_directory() ? DiskCount(e.path()) : 0);
        }
    }
    return n;
}

// Asks each application state for its Finder and passes over other kinds. With two normal Finders
// open it gives the first, so tests that open two pick theirs by folder name with NormalFinderOn.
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

// The Finder's shown object of that name, or null.
t_gadget *ObjectIn(T_FINDER *f, const char *name)
{
    // Without a Finder the loop runs over an empty vector, so callers may pass the result of a
    // lookup that failed.
    for (t_gadget *g : f != nullptr ? FinderObjects(f) : std::vector<t_gadget *>{}) {
        // An object with no width on the screen has not been laid out yet. Steps use the centre of
        // the result as a click point, so they have to wait until it has a real place.
        if (g->name.text != nullptr && std::strcmp(g->name.text, name) == 0 && g->screen.w > 0) {
            return g;
        }
    }
    return nullptr;
}

t_gadget *FinderObject(const char *name)
{
    return ObjectIn(NormalFinder(), name);
}

// A Finder opened on the folder at that place.
void OpenFinder(const fs::path &folder, T_RPOS at)
{
    // The record holds a bare pointer to this text, so the string must stay unchanged from the
    // c_str call until LoadApplication returns.
    std::string sys = folder.string();
    // The program's paths use backslashes, the host's slashes: "/tmp/docs" becomes "\tmp\docs".
    std::replace(sys.begin(), sys.end(), '/', '\\');
    T_CREATE_APPLICATION record{};
    record.flags = 1;
    record.file = sys.c_str();
    record.x = at.x, record.y = at.y, record.width = at.w, record.height = at.h;
    LoadApplication("Finder", &record);
}

// Queues press and release together, so both are waiting before the program's next look at its
// input.
void Key(const char *name)
{
    platform::PushKeyEvent(name, true, 0);
    platform::PushKeyEvent(name, false, 0);
}

std::vector<Step> FileMenu(uint32_t item)
{
    // Main is handed over as a function, not called, because the window doesn't exist yet when the
    // step lists are put together.
    return desktopsteps::KeyPickMenu(Main, 0xE000, "F", item);
}

// Null when the tool is not there or its selector window is no longer live, so the same call
// serves to wait for the selector to open and to close.
T_FILE_SELECTOR *FileSelector()
{
    T_STOCKROOM_TOOL *t = Tool();
    return t != nullptr && IsWindow(t->selector) ? GetFileSelector(t->selector) : nullptr;
}

// Null until the field has a width on the screen, because TypeName clicks in its middle.
t_gadget *NameField()
{
    t_gadget *g = FileSelector() != nullptr ? FindGadgetByItemCode(Tool()->selector, FILESEL_ITEM_NAME) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// Works the name field as a user would: click into it, clear it, type the name, press Return. The
// waits read the field's own text, so Return is not sent before the whole name has arrived. The
// steps keep the bare pointer, so the text must outlive them; a literal does.
std::vector<Step> TypeName(const char *text)
{
    // Shared by the steps, which run long after this function has returned; the first one fills in
    // the point and the next two click there.
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    // Gives "?" when there is no field or text, so that a missing field can't pass for one that
    // has been emptied.
    const auto shown = []() -> std::string {
        const T_STRING_GADGET *r = NameField() != nullptr ? GetStringGadget(NameField()) : nullptr;
        return r != nullptr && r->text != nullptr ? r->text : "?";
    };
    return {
        {[] { return NameField() != nullptr; }, [at] {
             const t_gadget *g = NameField();
             *at = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
        {[] { return true; }, [] {
             // End puts the cursor behind the last character, so that each Backspace takes one
             // away. Forty are enough for a name of up to 40 characters; with a longer one the
             // next step would wait in vain for an empty field.
             Key("End");
             for (int i = 0; i < 40; i++) {
                 Key("Backspace");
             }
         }},
        {[shown] { return shown().empty(); }, [text] {
             for (const char *c = text; *c != 0; c++) {
                 // Each byte goes out as a text event of its own, which suits plain ASCII; a
                 // character of several bytes would be torn apart.
                 const char one[2] = {*c, 0};
                 platform::PushTextEvent(one);
             }
         }},
        {[shown, text] { return shown() == text; }, [] { Key("Return"); }},
    };
}

// The steps are first collected and only run inside Drive, so the locals they fill by reference
// must live until Drive returns. The expectations come after that, on values copied out while the
// windows were still there.
TEST_F(StockroomProgram, AFinderFolderDroppedOnANewBlockIsEditedSavedReopenedAndComesBackWithTheSession)
{
    KeepPlugins({"Stockroom"});
    ToolsFirst();
    const fs::path source = "/usr/share/doc/postgresql-15";
    if (!fs::is_directory(source)) {
        GTEST_SKIP() << "postgresql-15 documentation not installed";
    }
    // A copy in a folder of its own, links kept as links, so the Finder shows it alone.
    const fs::path docs = top / "docs";
    fs::create_directories(docs);
    // Without copy_symlinks the link would be copied as an ordinary file, the block would take it
    // in, and the comparison with the source folder would fail.
    fs::copy(source, docs / "postgresql-15", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(Blocks());
    {
        std::ofstream bad(Blocks() / "damaged.blk", std::ios::binary);
        // The length 12 is given because the literal has zero bytes inside; built from the bare
        // literal the string would end after "BLK". With the 52 letters the file is 64 bytes long.
        bad << std::string("BLK\0\x17\x01\x01\0\x40\0\0\0", 12) << std::string(52, 'z');
    }
    std::string newname, source_seen, savedname, reopenedname, mainsub;
    std::vector<std::string> filled, afterdelete, reopened, back;
    uint32_t optionback = 0, filledcount = 0, deletedcount = 0, reopenedcount = 0, backcount = 0;
    // The flags start at the opposite of what is expected below, so a step that did not set them
    // can't make a check pass.
    bool unsavedfill = false, unsaveddelete = false, savedclean = false, damagedopened = true;
    // The drag's steps capture these pointers by value; through them a point worked out in one
    // step is seen by the later ones.
    auto from = std::make_shared<std::pair<int32_t, int32_t>>();
    auto to = std::make_shared<std::pair<int32_t, int32_t>>();
    auto line = std::make_shared<std::pair<int32_t, int32_t>>();

    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Stockroom", "Plug-ins"));
    steps = Then(steps, FileMenu(STOCKROOM_CMD_NEW));
    steps = Then(steps, {
        {[] { return Block() != nullptr; }, [&] {
             // The name is read before anything is dropped, while the block is still new.
             newname = Block()->window->node.name;
             OpenFinder(docs, T_RPOS{360, 16, 270, 200});
         }},
        {[] { return FinderObject("postgresql-15") != nullptr && Block() != nullptr; }, [=] {
             const t_gadget *g = FinderObject("postgresql-15");
             *from = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             // The drop point lies in the window's inner area, 40 from its left edge and halfway
             // down, clear of title and borders.
             const T_RPOS b = Block()->window->user;
             *to = {b.x + 40, b.y + b.h / 2};
             ISetActiveWindow(NormalFinder()->window);
             // The drag goes one event per step: move to the object, press, 10 pixels off in both
             // directions, halfway, the target, one pixel further down, release at that last
             // point. The small first move and the extra one over the target give the program
             // separate motions to start the drag with and to find the window below.
             platform::PushMotionEvent(from->first, from->second);
         }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, from->first, from->second); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(from->first + 10, from->second + 10); }},
        {[] { return true; }, [=] { platform::PushMotionEvent((from->first + to->first) / 2, (from->second + to->second) / 2); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(to->first, to->second); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(to->first, to->second + 1); }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, to->first, to->second + 1); }},
        {[] { return Block() != nullptr && Count(&Block()->block->entries) > 0; }, [&] {
             // The step waits just for a first entry, yet the names and count taken here stand for
             // the whole folder, so the drop has to fill the block in one go.
             T_BLOCK_WINDOW *bw = Block();
             filled = Names(&bw->block->entries);
             filledcount = Count(&bw->block->entries);
             // A std::string may not be built from a null pointer, hence the empty text for a
             // block without a source.
             source_seen = bw->block->source.text != nullptr ? bw->block->source.text : "";
             unsavedfill = (bw->window->state & STOCKROOM_UNSAVED) != 0;
             // The Finder goes aside: the block window is clicked next.
             SendWindowMessage(NormalFinder()->window, 0, ACT_TERMINATE, nullptr);
         }},
        {[] { return NormalFinder() == nullptr && Block() != nullptr; }, [=] {
             const t_gadget *g = Block()->tree;
             *line = {g->screen.x + 30, g->screen.y + TreeLineHeight() / 2};
             ISetActiveWindow(Block()->window);
             platform::PushMotionEvent(line->first, line->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, line->first, line->second); }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, line->first, line->second); }},
        PluginRun::Pause(2),
        {[] { return true; }, [] { Key("Delete"); }},
        {[&] { return Block() != nullptr && Count(&Block()->block->entries) + 1 == filledcount; }, [&] {
             // Reached when the count has dropped by exactly one, so the clicked line has to be a
             // single entry. Deleting a folder with four files would take five away and the steps
             // would stop here.
             afterdelete = Names(&Block()->block->entries);
             deletedcount = Count(&Block()->block->entries);
             unsaveddelete = (Block()->window->state & STOCKROOM_UNSAVED) != 0;
             const T_RPOS p = Block()->window->pos;
             // Takes the window at its full width and at most 240 high: of a window 300 high the
             // upper 240. The cast is needed because min<int> gives an int and braces allow no
             // narrowing. The picture comes with a later pass, so the next step waits for it
             // before a menu can cover the window.
             CaptureNext(T_RPOS{p.x, p.y, p.w, int16_t(std::min<int>(p.h, 240))});
         }},
        {[this] { return Captured(); }, [] {}},
    });
    steps = Then(steps, FileMenu(STOCKROOM_CMD_SAVE_AS));
    // Typed without an extension; the checks below expect the file "docs.blk" and the window name
    // "docs".
    steps = Then(steps, TypeName("docs"));
    steps = Then(steps, {
        {[] { return FileSelector() == nullptr && Block() != nullptr && (Block()->flags & STOCKROOM_HAS_FILE) != 0; },
         [&] {
             // Read after the selector has gone and the block has its file flag, since until then
             // the window may still bear its old name and unsaved mark.
             savedname = Block()->window->node.name;
             savedclean = (Block()->window->state & STOCKROOM_UNSAVED) == 0;
             mainsub = Main()->node.name;
         }},
    });
    steps = Then(steps, FileMenu(STOCKROOM_CMD_CLOSE));
    // Without this wait the old window could satisfy the next wait for a block, and the "reopened"
    // values would come from the tree still in memory, not from the file.
    steps = Then(steps, {{[] { return Block() == nullptr; }, [] {}}});
    // The recent lines of the menu share this item code, as ShownRecentFiles relies on; the check
    // of the reopened name shows that "docs" was the one picked.
    steps = Then(steps, FileMenu(STOCKROOM_RECENT_ITEM));
    steps = Then(steps, {
        {[] { return Block() != nullptr; }, [&] {
             reopenedname = Block()->window->node.name;
             reopened = Names(&Block()->block->entries);
             reopenedcount = Count(&Block()->block->entries);
             // A damaged block dropped on the main window as a Finder drops a file.
             const std::string folder = (Blocks()).string();
             // The drop record carries bare pointers; being static, the folder's text lives on
             // after this step, while the record itself ends with it.
             static std::string sys;
             sys = folder;
             std::replace(sys.begin(), sys.end(), '/', '\\');
             T_DROPPED_FILE file{sys.c_str(), "damaged.blk"};
             // Sent straight to the main window, without the mouse: what matters here is how the
             // tool takes the file, not the drag.
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, &file);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [&] {
             // Nothing appears that could be waited for, so two passes go by and then the child
             // windows are searched. A block takes its file's name without the extension, so an
             // opened one would be called "damaged".
             damagedopened = false;
             for (t_Node *n = Main()->children.head; n->succ != nullptr; n = n->succ) {
                 if (n->name != nullptr && std::strcmp(n->name, "damaged") == 0) {
                     damagedopened = true;
                 }
             }
         }},
    });
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 0xE002, "O", STOCKROOM_CMD_OPTION));
    // The changed option must be in the tool's record before Log Off, or there would be nothing to
    // bring back. The wait for 1 also means that the option has to start at 0.
    steps = Then(steps, {{[] { return Tool() != nullptr && Tool()->option == 1; }, [] {}}});
    steps = Then(steps, LogOff());
    // Both conditions are needed: the old session gone and the log-in window there to receive the
    // keys of the next steps.
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [] {}}});
    steps = Then(steps, LogIn());
    // Nothing is picked from the start menu this time. Should the session not bring the tool back
    // by itself, this wait never ends well and the count of reached steps falls short.
    steps = Then(steps, {{[] { return SessionOpen() && Main() != nullptr && Tool() != nullptr; }, [] {}}});
    steps = Then(steps, FileMenu(STOCKROOM_RECENT_ITEM));
    steps = Then(steps, {
        {[] { return Block() != nullptr; }, [&] {
             // Comes from the record of the newly started tool, so a 1 here has been stored and
             // read again.
             optionback = Tool()->option;
             back = Names(&Block()->block->entries);
             backcount = Count(&Block()->block->entries);
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    // A step whose condition doesn't come true holds up those behind it, so a smaller number tells
    // where the run got stuck. The assertion also keeps the checks below from judging values that
    // were not filled in.
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(Logged("RegisterPluginApplications: Stockroom registered from Plugins\\Stockroom.vap"), 1u);
    EXPECT_EQ(newname, "Block-1");
    // Compared with the installed folder itself, not with the copy, so a mistake in copying would
    // show as well.
    EXPECT_EQ(filled, DiskNames(source)) << "the tree as on disk, the link README.Debian.gz left out";
    EXPECT_EQ(filledcount, DiskCount(source)) << "the folder \"examples\" with its four files";
    EXPECT_NE(source_seen.find("docs\\postgresql-15"), std::string::npos) << source_seen;
    EXPECT_TRUE(unsavedfill);
    EXPECT_TRUE(unsaveddelete);
    EXPECT_EQ(deletedcount + 1, filledcount);
    // This compares the top level, the line above the whole tree. Both being smaller by one shows
    // that the deleted entry lay at the top level.
    EXPECT_EQ(afterdelete.size() + 1, filled.size());
    EXPECT_EQ(savedname, "docs");
    EXPECT_TRUE(savedclean);
    EXPECT_TRUE(fs::exists(Blocks() / "docs.blk"));
    for (const fs::directory_entry &e : fs::directory_iterator(Blocks())) {
        // Saving must leave no temporary file behind in the folder, whichever block it belonged
        // to.
        EXPECT_EQ(e.path().extension().string().find("tmp"), std::string::npos) << e.path();
    }
    EXPECT_EQ(reopenedname, "docs");
    EXPECT_EQ(reopened, afterdelete) << "the saved tree, edit included";
    EXPECT_EQ(reopenedcount, deletedcount);
    EXPECT_FALSE(damagedopened);
    // Shows that the damaged file did reach the reader and was turned away; without it a drop that
    // got lost would look like a success.
    EXPECT_GE(Logged("ReadBlockFile: Refused"), 1u);
    EXPECT_EQ(back, afterdelete) << "after Log Off and Log In";
    EXPECT_EQ(backcount, deletedcount);
    EXPECT_EQ(optionback, 1u) << "the option of item 512 kept in \"AppResource\"";
    ExpectCapturedGolden("stockroom_block.tga");

    // The program started again: the session opens the tool, whose recent file gives the tree.
    std::vector<std::string> restarted;
    // The same installation folder is used again, so what the first run wrote is there. Only
    // logging in is done; the tool has to come up from the saved session.
    std::vector<Step> again = Then(LogIn(), {{[] { return SessionOpen() && Main() != nullptr; }, [] {}}});
    again = Then(again, FileMenu(STOCKROOM_RECENT_ITEM));
    again = Then(again, {
        {[] { return Block() != nullptr; }, [&] { restarted = Names(&Block()->block->entries); }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(again), 1);
    // The count is compared with the second list alone, so it has to begin anew with each Drive.
    ASSERT_EQ(reached, again.size());
    EXPECT_EQ(restarted, afterdelete) << "after a restart of the program";
}

// The "-" stands for an entry without a bank and is the same mark that the wanted lists use.
std::string BankName(const T_TEXTURE_BANK *bank)
{
    return bank != nullptr && bank->resource.node.name != nullptr ? bank->resource.node.name : "-";
}

// A left double click at the point: pressed and released twice, the second as the double; a
// pass each.
std::vector<Step> DoubleClickAt(std::shared_ptr<std::pair<int32_t, int32_t>> at)
{
    // The point is read when each step runs, so an earlier step may still set it. No motion is
    // sent here: the caller has to move the pointer there first.
    std::vector<Step> out;
    for (const uint8_t clicks : {uint8_t(1), uint8_t(2)}) {
        for (const bool down : {true, false}) {
            out.push_back({[] { return true; }, [at, down, clicks] {
                               platform::PushButtonEvent(platform::BUTTON_LEFT, down, clicks, at->first, at->second);
                           }});
        }
    }
    return out;
}

// Files of the tools' types, most of them real files no one here wrote (an ALSA sound, a 3D
// Studio scene and a JPEG of the assimp samples, Debian's changelog), a Targa made by
// ImageMagick, and the program's own palette, texture bank and block. Two Finders show them:
// each typed file with icon 0 of its application's bank, the others with the Finder's file
// icon. The folder dragged onto a new block shows the same icons in the tree (golden), and a
// double click on the text file in the Finder opens it in Jotpad.
TEST_F(StockroomProgram, TypedFilesShowTheirToolsIconsInTheFinderAndTheBlockAndOpenWithTheirTool)
{
    // Besides Stockroom these are the tools whose icon banks the tables below name; Jotpad is also
    // the one that opens the text file at the end.
    KeepPlugins({"Stockroom", "Jotpad", "Skyforge", "Texelworks", "Sonobench", "Palette"});
    ToolsFirst();
    const fs::path wav = "/usr/share/sounds/alsa/Front_Center.wav";
    const fs::path scene = "/usr/share/assimp/models/3DS/RotatingCube.3DS";
    const fs::path jpeg = "/usr/share/assimp/models/3DS/IMAGE1.jpg";
    const fs::path changelog = "/usr/share/doc/base-files/changelog.gz";
    for (const fs::path &p : {wav, scene, jpeg, changelog}) {
        if (!fs::exists(p)) {
            GTEST_SKIP() << p << " not installed";
        }
    }
    const fs::path assets = top / "typed" / "assets";
    const fs::path more = assets / "more";
    fs::create_directories(more);
    fs::copy_file(wav, assets / "centre.wav");
    fs::copy_file(scene, assets / "cube.3DS");
    fs::copy_file(jpeg, assets / "image.jpg");
    fs::copy_file(changelog, assets / "changelog.gz");
    // The "!" forces exactly 16 by 16 whatever the picture's proportions, and the extension tells
    // convert to write a Targa. Unlike the missing samples above, a failing convert fails the test
    // and doesn't skip it.
    ASSERT_EQ(std::system(("convert '" + jpeg.string() + "' -resize 16x16! '" + (assets / "image.tga").string() +
                           "' 2>/dev/null").c_str()),
              0);
    const fs::path system = top / "root" / "System" / "Resources";
    fs::copy_file(system / "Palettes" / "Sea.pal", more / "sea.pal");
    fs::copy_file(system / "TextureBanks" / "AppStockroomIcons.bnk", more / "icons.bnk");
    fs::copy_file(inttest::DataPath("small.blk"), more / "small.blk");
    {
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // the program starts. Its two lines are the 2 expected of Jotpad.
        std::ofstream(assets / "readme.txt") << "Typed files\nfor the block\n";
    }
    // A file and the bank its icon must come from; an empty bank means a type that no tool claims.
    struct Case {
        const char *name, *bank;
    };
    const Case cases[] = {
        {"centre.wav", "AppSonobenchIcons"}, {"cube.3DS", "AppSkyforgeIcons"}, {"image.jpg", "AppTexelworksIcons"},
        {"image.tga", "AppTexelworksIcons"}, {"readme.txt", "AppJotpadIcons"}, {"changelog.gz", ""},
    };
    const Case morecases[] = {
        {"sea.pal", "AppPaletteIcons"}, {"icons.bnk", "AppTexelworksIcons"}, {"small.blk", "AppStockroomIcons"},
    };
    std::vector<std::string> finderseen, treeseen, finderwant, treewant;
    for (const Case &c : cases) {
        // "centre.wav" gives "centre.wav:AppSonobenchIcons:0" for both views. "changelog.gz" has
        // no tool: the Finder shows its own icon, "changelog.gz:AppFinderIcons:5", while the tree
        // has no bank, "changelog.gz:-:0".
        finderwant.push_back(std::string(c.name) + ":" + (c.bank[0] != 0 ? c.bank : "AppFinderIcons") + ":" +
                             (c.bank[0] != 0 ? "0" : "5"));
        treewant.push_back(std::string(c.name) + ":" + (c.bank[0] != 0 ? c.bank : "-") + ":0");
    }
    for (const Case &c : morecases) {
        // Files of the sub-folder are wanted in the tree alone, with their path:
        // "more/sea.pal:AppPaletteIcons:0".
        treewant.push_back(std::string("more/") + c.name + ":" + c.bank + ":0");
    }
    std::sort(finderwant.begin(), finderwant.end());
    std::sort(treewant.begin(), treewant.end());
    std::string jotpadfile;
    uint32_t jotpadlines = 0;
    auto click = std::make_shared<std::pair<int32_t, int32_t>>();

    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Stockroom", "Plug-ins"));
    steps = Then(steps, FileMenu(STOCKROOM_CMD_NEW));
    steps = Then(steps, {
        {[] { return Block() != nullptr; }, [&] {
             // The two Finders stand one above the other without overlapping: the first ends at 16
             // + 150 = 166, the second begins at 190. So the object to be dragged is not covered
             // by the other one.
             OpenFinder(top / "typed", T_RPOS{370, 16, 260, 150});
             OpenFinder(assets, T_RPOS{370, 190, 260, 240});
         }},
        {[] { return ObjectIn(NormalFinderOn("typed"), "assets") != nullptr && ObjectIn(NormalFinderOn("assets"), "readme.txt") != nullptr; },
         [&] {
             for (t_gadget *g : FinderObjects(NormalFinderOn("assets"))) {
                 // The sub-folder "more" is an object of this Finder too, but the wanted list
                 // holds files only.
                 if (FinderObjectOf(g)->type != FINDER_TYPE_FOLDER) {
                     finderseen.push_back(std::string(g->name.text) + ":" + BankName(g->iconbank) + ":" +
                                          std::to_string(g->icon));
                 }
             }
             std::sort(finderseen.begin(), finderseen.end());
             // The drag starts in this Finder, so it is made active before the button goes down.
             ISetActiveWindow(NormalFinderOn("typed")->window);
         }},
    });
    // Both ends are given as functions and worked out during the run, when the windows have their
    // places. The step before has waited for the object, so the first one may use it unchecked.
    steps = Then(steps, plugtest::DragFromTo(
        [] {
            const t_gadget *g = ObjectIn(NormalFinderOn("typed"), "assets");
            return std::make_pair(g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2);
        },
        [] {
            const T_RPOS b = Block()->window->user;
            return std::make_pair(b.x + 40, b.y + b.h / 2);
        }));
    steps = Then(steps, {
        {[] { return Block() != nullptr && Count(&Block()->block->entries) > 0; }, [&] {
             // A std::function, because a lambda held in an auto variable can't call itself by
             // name. Each tree line carries the icon, and its data points to the block entry,
             // which knows whether it is a folder.
             const std::function<void(const t_List *, const std::string &)> walk = [&](const t_List *list,
                                                                                        const std::string &at) {
                 for (const t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
                     const auto *b = reinterpret_cast<const T_TREE_ENTRY *>(n);
                     const auto *e = static_cast<const T_BLOCK_ENTRY *>(b->data);
                     if ((e->flags & BLOCK_ENTRY_FOLDER) != 0) {
                         // The path grows on the way down: "" becomes "more/", and a file in it is
                         // noted as "more/small.blk:AppStockroomIcons:0".
                         walk(&b->children, at + b->name.text + "/");
                     } else {
                         treeseen.push_back(at + b->name.text + ":" + BankName(b->bank) + ":" + std::to_string(b->icon));
                     }
                 }
             };
             // The walk starts at the tree's top level, where the contents of "assets" are
             // expected directly: the dropped folder gives no line of its own.
             walk(&static_cast<t_Tree *>(Block()->tree->typedata)->contents, "");
             std::sort(treeseen.begin(), treeseen.end());
             // The sub-folder opened, the block in front, for the picture.
             SendWindowMessage(NormalFinderOn("typed")->window, 0, ACT_TERMINATE, nullptr);
             ISetActiveWindow(Block()->window);
         }},
    });
    steps = Then(steps, {
        {[] { return NormalFinderOn("typed") == nullptr; }, [=] {
             // A double click on the folder's line opens it.
             const t_gadget *g = Block()->tree;
             // The position counts from 0, and half a line is added to hit the middle: at position
             // 2 and a line height of 16 that is 2 * 16 + 8 = 40 below the tree's top. This holds
             // while no folder above is open, since opened lines would push it down.
             const int32_t line = GetNodePosition(&static_cast<t_Tree *>(g->typedata)->contents,
                                                  FindNode(static_cast<t_Tree *>(g->typedata)->contents.head, "more"));
             *click = {g->screen.x + 60, g->screen.y + TreeLineHeight() * line + TreeLineHeight() / 2};
             platform::PushMotionEvent(click->first, click->second);
         }},
        PluginRun::Pause(2),
    });
    steps = Then(steps, DoubleClickAt(click));
    steps = Then(steps, {
        {[] {
             // Waits for the folder's own open flag, not for a number of passes, so the picture
             // can't be taken with the folder still closed.
             const t_Node *n = FindNode(static_cast<t_Tree *>(Block()->tree->typedata)->contents.head, "more");
             return (reinterpret_cast<const T_TREE_ENTRY *>(n)->flags & TREE_ENTRY_OPEN) != 0;
         },
         [] {}},
        PluginRun::Pause(3),
        {[] { return true; }, [this] {
             const T_RPOS p = Block()->window->pos;
             CaptureNext(T_RPOS{p.x, p.y, p.w, int16_t(std::min<int>(p.h, 240))});
         }},
        {[this] { return Captured(); }, [=] {
             // The other Finder is brought forward only now, after the picture, so that it can't
             // lie over the block in it.
             ISetActiveWindow(NormalFinderOn("assets")->window);
             const t_gadget *g = ObjectIn(NormalFinderOn("assets"), "readme.txt");
             *click = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(click->first, click->second);
         }},
    });
    steps = Then(steps, DoubleClickAt(click));
    steps = Then(steps, {
        {[] { return plugtest::ShownWindow(JOTPAD_NAME) != nullptr; }, [&] {
             t_Window *w = plugtest::ShownWindow(JOTPAD_NAME);
             // Jotpad's record is found like Stockroom's in Tool(), through the window's handlers,
             // with the same check against the list's end node.
             t_Node *n = FindNode(w->handlers.head, JOTPAD_HANDLER);
             const auto *j = n != nullptr && n->succ != nullptr ? reinterpret_cast<const T_JOTPAD *>(n) : nullptr;
             // Without a record or a name the text stays empty, and the search for the path below
             // then fails with a plain message, not with a crash.
             jotpadfile = j != nullptr && j->name.text != nullptr ? j->name.text : "";
             jotpadlines = j != nullptr ? CountListEntries(&j->box->contents) : 0;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(finderseen, finderwant) << "each typed file with icon 0 of its tool's bank";
    EXPECT_EQ(treeseen, treewant) << "the block's tree with the same icons, the sub-folder's too";
    EXPECT_NE(jotpadfile.find("assets\\readme.txt"), std::string::npos) << jotpadfile;
    EXPECT_EQ(jotpadlines, 2u);
    ExpectCapturedGolden("stockroom_typed_block.tga");
}

// A double click on a block in a Finder starts Stockroom (registered as the type's tool) with
// that block open.
TEST_F(StockroomProgram, ABlockOpenedInTheFinderStartsStockroomWithIt)
{
    KeepPlugins({"Stockroom"});
    ToolsFirst();
    const fs::path folder = top / "blocks";
    fs::create_directories(folder);
    fs::copy_file(inttest::DataPath("small.blk"), folder / "small.blk");
    std::string opened;
    uint32_t entries = 0;
    // Starts as true, so the check that the tool was not running passes only if the step below has
    // really looked.
    bool runningbefore = true;
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    std::vector<Step> steps = Then(LogIn(), {
        {[] { return SessionOpen(); }, [&] {
             // Taken before the double click; if the tool were already there, the test would not
             // show that the Finder starts it.
             runningbefore = Main() != nullptr;
             OpenFinder(folder, T_RPOS{100, 60, 300, 200});
         }},
        {[] { return ObjectIn(NormalFinderOn("blocks"), "small.blk") != nullptr; }, [=] {
             ISetActiveWindow(NormalFinderOn("blocks")->window);
             const t_gadget *g = ObjectIn(NormalFinderOn("blocks"), "small.blk");
             *at = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(at->first, at->second);
         }},
    });
    steps = Then(steps, DoubleClickAt(at));
    steps = Then(steps, {
        {[] { return Block() != nullptr; }, [&] {
             opened = Block()->window->node.name;
             entries = Count(&Block()->block->entries);
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_FALSE(runningbefore);
    EXPECT_EQ(opened, "small");
    // Counted over all levels, so folders in the sample block and the files in them are among the
    // four.
    EXPECT_EQ(entries, 4u);
}

// A title's box opened by Shift and its letter, then an item picked by its own key letter;
// `open` sees the open box first.
std::vector<Step> KeyLetterPick(uint32_t title, const char *titleletter, const char *letter,
                                std::function<void()> open = [] {})
{
    std::vector<Step> steps = desktopsteps::KeyPickMenu(Main, title, titleletter, 0);
    // Keeps the first three steps, which open the title's box, and drops those that would go on to
    // pick an item. It depends on KeyPickMenu putting the opening first, in exactly three steps.
    steps.resize(3);
    // True once this very title is open and one of its items is highlighted, so that the letter
    // goes to the box and not to the window.
    const auto opened = [title] {
        T_MENU_HANDLER *menus = Main() != nullptr ? FindMenuHandler(Main()) : nullptr;
        t_Menu *t = menus != nullptr ? FindMenuInHandler(menus, title) : nullptr;
        return t != nullptr && menus->open == t && t->highlighted != nullptr;
    };
    steps.push_back({opened, [letter, open] {
                         // The callback runs before the letter is sent, since the letter closes
                         // the box and changes what the callback wants to see.
                         open();
                         platform::PushKeyEvent(letter, true, 0);
                         platform::PushTextEvent(letter);
                         platform::PushKeyEvent(letter, false, 0);
                     }});
    return steps;
}

// The block window of that name, or null.
t_Window *BlockNamed(const char *name)
{
    // Unlike Block() it doesn't ask whether the window is shown; one marked NT_DELETED is left out
    // here too.
    for (t_Node *c = Main() != nullptr ? Main()->children.head : nullptr; c != nullptr && c->succ != nullptr; c = c->succ) {
        auto *w = reinterpret_cast<t_Window *>(c);
        if (FindBlockWindow(w) != nullptr && w->node.type != NT_DELETED && w->node.name != nullptr &&
            std::strcmp(w->node.name, name) == 0) {
            return w;
        }
    }
    return nullptr;
}

// Gives the lines in the menu's order, which the test relies on. Tool() is used unchecked, so this
// may be called only while the tool runs.
std::vector<std::string> ShownRecentFiles()
{
    std::vector<std::string> out;
    for (t_Node *n = Tool()->filemenu->items.head; n->succ != nullptr; n = n->succ) {
        const auto *item = reinterpret_cast<const t_Menu *>(n);
        if (item->itemcode == STOCKROOM_RECENT_ITEM) {
            out.push_back(item->text.text != nullptr ? item->text.text : "");
        }
    }
    return out;
}

// Three blocks opened through the Open selector: the File menu shows the newest two of the
// four kept. Key C in the File box closes the current block, key C in the Options box
// toggles the option; a question of a block window answered OK with item code 0 marks it
// unsaved, one with another item code does not.
TEST_F(StockroomProgram, TheKeyLettersTheTwoRecentFilesAndAnOkWithItemCodeZero)
{
    KeepPlugins({"Stockroom"});
    ToolsFirst();
    fs::create_directories(Blocks());
    for (const char *name : {"alpha", "beta", "gamma"}) {
        // The blocks are made with the plug-in's own functions, so the files have the format it
        // reads. Each gets one entry of its own name, such as "alpha.txt".
        T_BLOCK *b = NewBlock(name);
        ASSERT_NE(b, nullptr);
        AddBlockEntry(&b->entries, (std::string(name) + ".txt").c_str(), 0, 12);
        const std::vector<uint8_t> image = EncodeBlockImage(b);
        // The encoded image is a vector of its own, so the block can be freed before the file is
        // written.
        FreeBlock(b);
        std::ofstream(Blocks() / (std::string(name) + ".blk"), std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    }
    std::vector<std::string> recent;
    std::string closed, current;
    // 9 means "not read yet". Should neither be set, the last check compares 9 with 9 ^ 1 = 8 and
    // fails.
    uint32_t blocksbefore = 0, blocksafter = 0, optionbefore = 9, optionafter = 9;
    bool markedbyzero = false, markedbyone = true;
    t_Window *zero = nullptr, *one = nullptr, *box = nullptr;
    // Counts block windows by the same rule as BlockNamed, shown or not. It captures nothing, so
    // the steps can hold copies of it.
    const auto blocks = [] {
        uint32_t n = 0;
        for (t_Node *c = Main() != nullptr ? Main()->children.head : nullptr; c != nullptr && c->succ != nullptr;
             c = c->succ) {
            auto *w = reinterpret_cast<t_Window *>(c);
            n += FindBlockWindow(w) != nullptr && w->node.type != NT_DELETED ? 1 : 0;
        }
        return n;
    };
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Stockroom", "Plug-ins"));
    std::vector<std::string> listed;
    for (const char *name : {"alpha.blk", "beta.blk", "gamma.blk"}) {
        steps = Then(steps, FileMenu(STOCKROOM_CMD_OPEN));
        // Once is enough: the three files are there from the start, so the list is read at the
        // first opening.
        if (name[0] == 'a') {
            // The selector's view lists the blocks with the type's icon.
            const auto view = [] {
                // The view may be treated as a window only when the selector says that it is
                // external; otherwise there is no Finder to ask.
                return FileSelector() != nullptr && FileSelector()->external != 0
                    ? FinderOf(static_cast<t_Window *>(FileSelector()->view)) : nullptr;
            };
            // Waiting for "gamma.blk" shows that the view has been filled. The lambda `view` is
            // copied, as it ends with this block before the steps run, while `listed` outlives
            // them.
            steps = Then(steps, {{[view] { return view() != nullptr && ObjectIn(view(), "gamma.blk") != nullptr; },
                                  [&listed, view] {
                                      for (t_gadget *g : FinderObjects(view())) {
                                          listed.push_back(std::string(g->name.text) + ":" + BankName(g->iconbank) +
                                                           ":" + std::to_string(g->icon));
                                      }
                                      std::sort(listed.begin(), listed.end());
                                  }}});
        }
        steps = Then(steps, plugtest::SelectorTypeName([] { return Tool() != nullptr ? Tool()->selector : nullptr; }, name));
        // Each block must be open before the next is chosen: their order decides which are the
        // newest files and which block is current.
        steps = Then(steps, {{[name, blocks] { return FileSelector() == nullptr && blocks() > 0 &&
                                                     BlockNamed(BlockNameOf(name).c_str()) != nullptr; },
                              [] {}}});
    }
    // The recent lines and the number of blocks, three at this point, are noted while the box is
    // open, before C closes one.
    steps = Then(steps, KeyLetterPick(0xE000, "F", "C", [&] {
        recent = ShownRecentFiles();
        blocksbefore = blocks();
    }));
    steps = Then(steps, {
        {[blocks] { return blocks() == 2; }, [&] {
             blocksafter = blocks();
             // "gamma" was opened last and so is the current block; noting its absence shows that
             // the right one was closed, not just any.
             closed = BlockNamed("gamma") == nullptr ? "gamma" : "";
             // Read before the Options box is used, as the next wait compares with it.
             optionbefore = Tool()->option;
         }},
    });
    steps = Then(steps, KeyLetterPick(0xE002, "O", "C"));
    steps = Then(steps, {
        {[&] { return Tool()->option != optionbefore; }, [&] {
             optionafter = Tool()->option;
             zero = BlockNamed("alpha");
             one = BlockNamed("beta");
             ISetActiveWindow(zero);
             // The two numbers differ from the second box in the last one alone, the item code: 0
             // here, 1 there. Nothing else may differ, or the result could have another cause.
             box = NewMsgBox(zero, "Item zero", "A question of the block", 0, 0, nullptr);
         }},
        PluginRun::Pause(3),
        {[] { return true; }, [] { Key("Return"); }},
        {[&] { return box != nullptr && MsgBoxResult != 0; }, [&] {
             // The mark is read on the window that asked. "alpha" was opened from its file and not
             // changed, so the answer is what set it.
             markedbyzero = (zero->state & STOCKROOM_UNSAVED) != 0;
             ISetActiveWindow(one);
             box = NewMsgBox(one, "Item one", "Another question", 0, 1, nullptr);
         }},
        PluginRun::Pause(3),
        {[] { return true; }, [] { Key("Return"); }},
        {[&] { return box != nullptr && MsgBoxResult != 0; }, [&] { markedbyone = (one->state & STOCKROOM_UNSAVED) != 0; }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    // The installation's own example block beside the three.
    const std::vector<std::string> blocklist = {"Example.blk:AppStockroomIcons:0", "alpha.blk:AppStockroomIcons:0", "beta.blk:AppStockroomIcons:0",
                                                "gamma.blk:AppStockroomIcons:0"};
    // Sorting goes by byte value, where capitals come before small letters, so "Example.blk"
    // stands first.
    EXPECT_EQ(listed, blocklist);
    EXPECT_EQ(recent.size(), 2u) << "the newest two of the recent files";
    // The size check above doesn't stop the test, so the elements are looked at only if they
    // exist.
    if (recent.size() == 2) {
        // The menu puts the newest last: "beta" before "gamma", and "alpha", opened first, is no
        // longer shown.
        EXPECT_NE(recent[0].find("beta"), std::string::npos) << recent[0];
        EXPECT_NE(recent[1].find("gamma"), std::string::npos) << recent[1];
    }
    EXPECT_EQ(blocksbefore - 1, blocksafter) << "key C in the File box closes the current block";
    EXPECT_EQ(closed, "gamma");
    // The exclusive or turns 0 into 1 and 1 into 0, so the check holds whichever value the option
    // began with.
    EXPECT_EQ(optionafter, optionbefore ^ 1u) << "key C in the Options box toggles item 512";
    EXPECT_TRUE(markedbyzero) << "an OK with item code 0 marks the block unsaved";
    EXPECT_FALSE(markedbyone);
}

}  // namespace
