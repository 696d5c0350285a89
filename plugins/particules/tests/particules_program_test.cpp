// Particules in the whole program, headless, from the generated installation: picked from the
// start menu's "Plug-ins" in the "Tools" session; the game's own particle script opened
// through the file selector by its typed name; the particle count's scroll bar dragged by
// posted mouse events, and the preview's next bursts carry the new count; saved (enciphered,
// in one step), closed, opened again with the value, read by the game's loader; the session
// closes and opens again with the document restored. The pane and its preview against a
// golden image after a fixed number of control steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "application/drop.h"
#include "exec/files.h"
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "geodex/numbers.h"
#include "plugins/particules/particules.h"
#include "plugins/tests/plugin_fixture.h"
#include "intuition/menu.h"
#include "intuition/requester.h"
#include "intuition/titlebar.h"
#include "limner/bitmap.h"
#include "limner/font.h"
#include "limner/texfile.h"
#include "limner/texture.h"
#include "selectors/filesel.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;
using plugtest::LogOff;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::ChildDoc;
using plugtest::ClickOn;
using plugtest::SelectorTypeName;
using plugtest::ShownWindow;

// Looks the window up by name at the moment of the call and keeps no pointer. Steps run long after
// the step list was built, and the tests close and reopen the tool, so a stored pointer would go
// stale; callers test for null first.
t_Window *Main()
{
    return ShownWindow(PARTICULE_MAIN_NAME);
}

// Goes through Main() on each call for the same reason: after the tool is closed and picked again
// there is a different record behind it.
T_PARTICULE_TOOL *Tool()
{
    return FindParticuleTool(Main());
}

// The shown document of that title, or null.
T_PARTICULE_DOC *Doc(const char *title = nullptr)
{
    // With no title the search takes a child document whatever its name, so `Doc() == nullptr` is
    // how the steps say that no document is left.
    return ChildDoc(Main(), FindParticuleDoc, title);
}

// Gives null both while the tool is absent and while no selector is open. The opening steps pair
// `Selector() == nullptr` with a non-null Doc(), which holds once the typed name has been taken
// and its document is there.
T_FILE_SELECTOR *Selector()
{
    T_PARTICULE_TOOL *t = Tool();
    return t != nullptr && t->selector != nullptr ? GetFileSelector(t->selector) : nullptr;
}

// A gadget of the document's pane, by item code.
t_gadget *PaneGadget(T_PARTICULE_DOC *doc, uint32_t item)
{
    // The combo gadget is checked as well as the document, because the steps can reach a document
    // whose pane has not been built.
    if (doc == nullptr || doc->combo == nullptr) {
        return nullptr;
    }
    auto *combo = static_cast<T_COMBO *>(doc->combo->typedata);
    // The list ends in a node whose succ is null and which is not a gadget. Stopping on succ keeps
    // that end node out of the cast below and also covers an empty list.
    for (t_Node *n = combo->children.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        // A gadget with no width on the screen is passed over, so null means either an unknown
        // code or a gadget that is not laid out. Positions taken from the result can be used for
        // mouse events.
        if (g->itemcode == item && g->screen.w > 0) {
            return g;
        }
    }
    return nullptr;
}

// The selector's name field emptied, the name typed and Return.
std::vector<Step> TypeName(const char *name)
{
    // The selector window is passed as a function, since it does not exist yet when the steps are
    // put together.
    return SelectorTypeName([] { return Tool() != nullptr ? Tool()->selector : nullptr; }, name);
}

// The scroll bar's thumb dragged to the right by dx pixels, each move on a pass of its own.
std::vector<Step> DragThumb(std::function<t_gadget *()> find, int32_t dx)
{
    // The start point is shared by the steps: the first one writes it when it runs, the later ones
    // read it. It is a shared pointer because the lambdas outlive this call. With dx = 30 the
    // pointer goes to +15, then +30, and the button is released at +30; a negative dx drags to the
    // left.
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[find] { return find() != nullptr && static_cast<T_SCROLLBAR *>(find()->typedata)->thumbstart > 0; },
         [find, at] {
             // The gadget is found again here, at run time. thumbstart serves as a screen x
             // without the gadget's own x added, and half the fixed thumb width brings the press
             // to the middle of the thumb; y comes from the gadget's rectangle.
             const t_gadget *g = find();
             const auto *bar = static_cast<const T_SCROLLBAR *>(g->typedata);
             *at = {bar->thumbstart + SCROLLBAR_FIXED_THUMB / 2, g->screen.y + g->screen.h / 2};
             // The pointer is moved and given two passes before the press, so that the bar is
             // already under the pointer when the button goes down.
             platform::PushMotionEvent(at->first, at->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at, dx] { platform::PushMotionEvent(at->first + dx / 2, at->second); }},
        {[] { return true; }, [at, dx] { platform::PushMotionEvent(at->first + dx, at->second); }},
        PluginRun::Pause(2),
        {[] { return true; }, [at, dx] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first + dx, at->second); }},
    };
}

// The newest live burst of the system, or null.
t_Element *NewestBurst(t_Particule_base *d)
{
    // Relies on new bursts being added at the end of the list: the walk keeps the last node before
    // the end node. An empty list leaves the null set here.
    t_Element *last = nullptr;
    for (t_Node *n = d->bursts.head; n->succ != nullptr; n = n->succ) {
        last = reinterpret_cast<t_Element *>(n);
    }
    return last;
}

// The tests below build a list of steps, each a condition and an action, and hand it to Drive,
// which tries a condition on pass after pass until it holds and then runs the action. The actions
// capture the test's locals by reference, which works because Drive returns before the test does.
// `reached` compared with the number of steps tells whether the run got to the end.
class ParticulesProgram : public PluginRun {
protected:
    // The host's view of the folder that the program itself names through MakePathFromSystem, so
    // that the test can look at the files on disk without the program's help.
    fs::path GameScripts() const { return top / "root" / "ZVX" / "Resources" / "Scripts" / "Particules"; }
    // A RUN line for the tool in the session file, unless the session wrote one.
    void RunLine(const T_RPOS &place)
    {
        const fs::path file = SessionFolder().parent_path() / "Tools" / "session.ini";
        std::string text = Read(file);
        // A line already there is left alone: a second one would ask for the tool twice.
        if (text.find("RUN=Particules,") != std::string::npos) {
            return;
        }
        const size_t section = text.find("[Applications]");
        // A fatal assertion returns from this function only, which is why it has to be void; the
        // steps of the run go on after it.
        ASSERT_NE(section, std::string::npos);
        // The new line goes directly after the section's heading, ahead of the section's other
        // entries. A place of 10, 20, 300, 200 is written as
        // "RUN=Particules,10,20,300,200,0,'',0,1".
        const size_t at = text.find('\n', section);
        text.insert(at + 1, "RUN=Particules," + std::to_string(place.x) + "," + std::to_string(place.y) + "," +
                                std::to_string(place.w) + "," + std::to_string(place.h) + ",0,'',0,1\n");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the next log-in step reads the session again.
        std::ofstream(file) << text;
    }
};

// Serves as the document's title and as the name given to the loader. On disk the file carries
// ".crf" after it, which is why the typed name differs and why a file of this plain name must not
// appear.
constexpr const char *kScript = "TestCarSurfaces.par";

TEST_F(ParticulesProgram, TheGamesScriptIsEditedSavedReopenedAndRestoredWithTheSession)
{
    ToolsFirst();
    KeepPlugins({"Particules"});
    const std::vector<std::string> screen = {"-SCREEN_MODE", "1024x768x32,1"};
    std::string title;
    // The numbers start at 0 so that a step that finds no record leaves a value the expectations
    // reject, as 0 is not a count the test accepts.
    uint32_t systems = 0, before = 0, after = 0, shown = 0, burst = 0, reopened = 0, loaded = 0, restored = 0;
    std::string loadedname, restoredtitle;
    bool modified = false, savedclean = false, textured = false;
    // Filled while the main window is still there and used after the log-off, when there is no
    // window left to ask.
    T_RPOS place{};
    std::vector<Step> steps = Then(LogIn(), Pick("Particules", "Plug-ins"));
    steps = Then(steps, {{[] { return Main() != nullptr && Tool() != nullptr; }, [] {}}});
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61440, "F", PCMD_OPEN));
    steps = Then(steps, TypeName("TestCarSurfaces.par.crf"));
    steps = Then(steps, {
        {[] { return Selector() == nullptr && Doc(kScript) != nullptr; }, [&] {
             // The document is looked up anew in each step and not captured, because closing and
             // reopening replaces the record. What is checked after the run is copied into locals
             // here.
             T_PARTICULE_DOC *doc = Doc(kScript);
             title = doc->title;
             systems = CountListEntries(&doc->particules);
             before = doc->current != nullptr ? doc->current->count : 0;
             textured = doc->current != nullptr && doc->current->texture != nullptr;
         }},
        PluginRun::Pause(4),
    });
    // "Number of particules", dragged 30 pixels to the right.
    steps = Then(steps, DragThumb([] { return PaneGadget(Doc(kScript), 3); }, 30));
    // Waits for the record to leave 8, the count the script gives the current system and which
    // `before` is checked against later. The exact new value depends on the bar's width, so it is
    // recorded and not fixed.
    steps = Then(steps, {
        {[] { return Doc(kScript)->current->count != 8; }, [&] {
             T_PARTICULE_DOC *doc = Doc(kScript);
             after = doc->current->count;
             // The bar's own position is read apart from the record's count, so the later
             // comparison shows that the control and the data agree.
             shown = uint32_t(static_cast<T_SCROLLBAR *>(PaneGadget(doc, 3)->typedata)->position);
             modified = (doc->window->state & WS_MODIFIED) != 0;
         }},
        // The preview launches a burst of the new count at the next chuck time.
        {[] { T_PARTICULE_DOC *d = Doc(kScript); t_Element *b = NewestBurst(d->current);
              // Bursts launched before the drag still hold 8 particles and may be alive, so the
              // newest one is examined, and the step goes on waiting until its size is the new
              // count. There may be no live burst at all for a moment, hence the null test.
              return b != nullptr && b->particles.used == d->current->count; },
         [&] { burst = NewestBurst(Doc(kScript)->current)->particles.used; }},
    });
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61440, "F", PCMD_SAVE));
    steps = Then(steps, {
        {[] { return Doc(kScript) != nullptr && Doc(kScript)->modified == 0; }, [&] {
             // The wait is on the document's own flag and the check is on the window's state bit,
             // so a save that cleared one and left the other would show.
             savedclean = (Doc(kScript)->window->state & WS_MODIFIED) == 0;
         }},
    });
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61440, "F", PCMD_CLOSE));
    // No document may remain before the file is opened again; otherwise the value read next could
    // come from memory and not from the saved file.
    steps = Then(steps, {{[] { return Doc() == nullptr; }, [] {}}});
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61440, "F", PCMD_OPEN));
    steps = Then(steps, TypeName("TestCarSurfaces.par.crf"));
    steps = Then(steps, {
        {[] { return Selector() == nullptr && Doc(kScript) != nullptr; }, [&] {
             reopened = Doc(kScript)->current->count;
             // The game's own loader reads the file the editor wrote.
             t_List list;
             // This list belongs to the test, not to a document. The records loaded into it are
             // handed back through EmptyList below, which must run before the local list goes out
             // of scope.
             InitList(&list, "Particules", RemoveParticuleBase, 0);
             // The name is appended with no separator, so the folder text has to end in one. The
             // path lacks ".crf" although that is how the file lies on disk, so the loader is left
             // to find the enciphered file by itself.
             const std::string path = std::string(MakePathFromSystem("ZVX\\Resources\\Scripts\\Particules")) + kScript;
             LoadParticules(nullptr, path.c_str(), &list);
             // Systems are numbered from 1 here. If nothing was loaded the result is null and
             // `loaded` stays 0, which fails the expectation without a crash.
             if (t_Particule_base *first = GetParticuleBase(&list, 1)) {
                 loaded = first->count;
                 // The name is copied into a string because the record goes when the list is
                 // emptied.
                 loadedname = first->node.name;
             }
             EmptyList(&list, 0);
             place = Main()->pos;
         }},
    });
    steps = Then(steps, LogOff());
    // The session file is edited between the two sessions: the closing session may write its own
    // RUN line first, and the next log-in reads the result. Waiting for the "Log In" window with
    // no current session marks that gap.
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); },
                          [&] { RunLine(place); }}});
    steps = Then(steps, LogIn());
    // No step opens the script after this log-in, so a document of that title can have come back
    // only through the session.
    steps = Then(steps, {
        {[] { return SessionOpen() && Doc(kScript) != nullptr; }, [&] {
             restored = Doc(kScript)->current != nullptr ? Doc(kScript)->current->count : 0;
             restoredtitle = Doc(kScript)->title;
         }},
        QuitWhen([] { return true; }),
    });
    // Both results are fatal assertions: if the run stopped early the values below were never
    // filled and their failures would only mislead.
    ASSERT_EQ(Drive(steps, screen), 1);
    ASSERT_EQ(reached, steps.size());

    // Exactly one registration, although this run logs in twice.
    EXPECT_EQ(Logged("RegisterPluginApplications: Particules registered from Plugins\\Particules.vap"), 1u);
    EXPECT_EQ(title, kScript) << "the title is the last component without \".crf\"";
    EXPECT_EQ(systems, 7u) << "the game's seven surface systems";
    EXPECT_TRUE(textured) << "the sprites open from the game's texture folder";
    EXPECT_EQ(before, 8u);
    EXPECT_GT(after, before);
    EXPECT_EQ(shown, after) << "the bar shows the record's value";
    EXPECT_TRUE(modified);
    EXPECT_EQ(burst, after) << "the live preview launches bursts of the new count";
    EXPECT_TRUE(savedclean);
    EXPECT_EQ(reopened, after);
    EXPECT_EQ(loaded, after);
    EXPECT_EQ(loadedname, "Car_Sparks");
    EXPECT_TRUE(fs::exists(GameScripts() / "TestCarSurfaces.par.crf"));
    EXPECT_FALSE(fs::exists(GameScripts() / kScript)) << "no plain copy";
    // A save that writes beside the target and then replaces it must leave nothing behind, so a
    // file name holding "tmp" counts as a failure.
    for (const fs::directory_entry &e : fs::directory_iterator(GameScripts())) {
        EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos) << e.path();
    }
    EXPECT_EQ(restoredtitle, kScript) << "the session restored the document";
    EXPECT_EQ(restored, after);
}

// The fountain opened by a drop on the main window, its window made 320 x 240 with the small
// pane, its control handler held off the control list while the test steps the systems a
// fixed number of times from seeded bursts; then captured.
class ParticulesGolden : public ParticulesProgram {
protected:
    // The picture can be compared only if nothing in it depends on timing. The live stepping is
    // therefore stopped, the old bursts are removed, the random numbers are seeded and the systems
    // are stepped by hand; `both` decides whether the second system is selected too.
    void Golden(const char *file, bool both)
    {
        ToolsFirst();
        KeepPlugins({"Particules"});
        std::vector<Step> steps = Then(LogIn(), Pick("Particules", "Plug-ins"));
        steps = Then(steps, {
            {[] { return Main() != nullptr && Tool() != nullptr; }, [] {
                 // The drop record carries a pointer to this text, so the string is static and
                 // stays valid after the action has returned.
                 static std::string where;
                 where = MakePathFromSystem("ZVX\\Resources\\Scripts\\Particules");
                 T_DROPPED_FILE drop{where.c_str(), "Fountain.ini.crf"};
                 SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, &drop);
             }},
            {[] { return Doc("Fountain.ini") != nullptr; }, [] {
                 T_PARTICULE_DOC *doc = Doc("Fountain.ini");
                 IMoveWindow(doc->window, 0, 0, 0);
                 // The same 320 x 240 is used for the capture rectangle below; a change here needs
                 // the capture and the golden images changed with it.
                 SizeWindow(doc->window, 320, 240);
                 SendWindowMessage(doc->window, PITEM_SMALL, APP_MENU_MESSAGE, nullptr);
                 // A colour dropped on the preview becomes its background.
                 T_RGBA night{24, 40, 64, 255};
                 SendWindowMessage(doc->window, DROP_COLOUR, ACT_RECEIVE_OBJECT, &night);
             }},
            PluginRun::Pause(6),
            {[] { return Doc("Fountain.ini")->list != nullptr; }, [both] {
                 T_PARTICULE_DOC *doc = Doc("Fountain.ini");
                 T_LIST_BOX *lb = GetListBox(doc->list);
                 for (int32_t i = 0; i < 2; i++) {
                     // Both rows are set outright, so a selection left from the opening does not
                     // matter: the rows become 1, 0 when `both` is false and 1, 1 when it is true.
                     SetListEntrySelected(&GetListBoxEntry(lb, i)->node, i == 0 || both ? 1 : 0);
                 }
                 // The handler leaves the control list under the list's own semaphore, which is
                 // released before the document's is taken, so the two are not held together here.
                 // From then on the program's passes no longer step this preview.
                 ObtainSemaphore(&_ExecBase.controlsem);
                 SubNode(&doc->control->handler.node);
                 XReleaseSemaphore(&_ExecBase.controlsem);
                 // Held from the clearing of the bursts to the last chuck time below, so that
                 // nobody else who takes this semaphore sees the systems half rebuilt.
                 ObtainSemaphore(&doc->control->sem);
                 // The preview has been launching bursts since the document opened, and how many
                 // are alive depends on the speed of the run. They go before the seeding so that
                 // the picture starts from nothing.
                 KillAllParticules(&doc->particules);

                 // The seed is set directly before the first burst, so the random draws that
                 // follow come in the same order on each run. A different number gives a different
                 // picture and needs new golden images.
                 SeedRandom(20261219);
                 const fvector origin{0, 0, 0};
                 for (t_Particule_base *d : SelectedParticules(doc)) {
                     for (int k = 0; k < 3; k++) {
                         NewParticuleElement(d, &origin, &origin, d->count, 0);
                         for (int step = 0; step < 12; step++) {
                             // Steps the whole list, not just d. With one system selected its
                             // three bursts have had 36, 24 and 12 steps at the end. With two
                             // selected, the first system's bursts have had 72, 60 and 48 steps
                             // and the second's 36, 24 and 12, so the order of the systems shows
                             // in the picture.
                             ControlParticuleSystem(&doc->particules);
                         }
                     }
                 }
                 // No launch of the preview's own before the capture.
                 for (t_Node *n = doc->particules.head; n->succ != nullptr; n = n->succ) {
                     auto *d = reinterpret_cast<t_Particule_base *>(n);
                     // The chuck time is raised before ParticuleChuckDue is called, so the call
                     // works with 60000 and not with the script's value. The loop covers the
                     // unselected systems as well.
                     d->chucktime = 60000;
                     ParticuleChuckDue(doc->chucks, d);
                 }
                 XReleaseSemaphore(&doc->control->sem);
             }},
            PluginRun::Pause(3),
            {[] { return true; }, [this] {
                 // The window was moved to 0, 0 earlier, but the place is read again here, so the
                 // capture follows the window wherever it really lies.
                 const T_RPOS p = Doc("Fountain.ini")->window->pos;
                 CaptureNext({p.x, p.y, 320, 240});
             }},
            {[this] { return Captured(); }, [] {
                 T_PARTICULE_DOC *doc = Doc("Fountain.ini");
                 ObtainSemaphore(&_ExecBase.controlsem);
                 // The handler returns to the list only after the picture has been taken; sooner,
                 // and the bursts would move on before the capture. It also leaves the document
                 // linked as it was before the program quits.
                 AddQueue(&_IntBase.controllist, &doc->control->handler.node);
                 XReleaseSemaphore(&_ExecBase.controlsem);
             }},
            QuitWhen([] { return true; }),
        });
        ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
        ASSERT_EQ(reached, steps.size());
        ExpectCapturedGolden(file);
    }
};

TEST_F(ParticulesGolden, ThePaneAndOneSystemPreviewed)
{
    // `false` leaves the second row unselected, so bursts are seeded for the first system alone.
    Golden("particules_one.tga", false);
}

TEST_F(ParticulesGolden, TwoSelectedSystemsPreviewedTogether)
{
    Golden("particules_two.tga", true);
}

// The question box of a document, or null.
t_Window *Box(T_PARTICULE_DOC *doc)
{
    // The box is a child window of its document, found by name among the children. The search can
    // end with null or on the list's end node, so the next line tests both before the cast.
    t_Node *n = doc != nullptr ? FindNode(doc->window->children.head, "Particule Systems query") : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_Window *>(n) : nullptr;
}

t_Window *AnyBox()
{
    t_Window *main = Main();
    // The starting value covers a missing main window, and the succ test stops at the list's end.
    // The first box found is returned, so with several open the steps deal with them one by one.
    for (t_Node *n = main != nullptr ? main->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        // Box takes a null document, so a child window for which FindParticuleDoc gives none is
        // simply passed over.
        if (t_Window *box = Box(FindParticuleDoc(reinterpret_cast<t_Window *>(n)))) {
            return box;
        }
    }
    return nullptr;
}

// Reads the flag as it stands, without bringing it up to date; callers send ACT_MENU_OPEN first.
// An item that is not in the menu gives false, so a check that something is disabled fails on a
// missing item.
bool Disabled(T_PARTICULE_TOOL *t, uint32_t item)
{
    t_Menu *m = FindMenuInHandler(FindMenuHandler(t->window), item);
    return m != nullptr && (m->flags & MENUF_DISABLED) != 0;
}

// Sends the menu's message directly, with no menu opened. Several steps read the outcome on the
// very next line, so they depend on the message having been handled by the time this returns.
void Command(uint32_t item)
{
    SendWindowMessage(Main(), item, APP_MENU_MESSAGE, nullptr);
}

// The tool's rules through its commands and messages: the menu states without a document,
// the new documents' names and their counter after a restart, a name typed with no current
// system, Cut in one document and Paste into another, an unchanged document closed without
// a question, and the question cancelled during the log-off keeping the session open.
TEST_F(ParticulesProgram, CommandsDocumentsClipboardAndTheSaveQuestion)
{
    ToolsFirst();
    KeepPlugins({"Particules"});
    bool nodoc = false, savenodoc = false, disabledpane = false, nameopen = false, enabledafter = false;
    std::vector<std::string> names;
    std::string afterrestart, pasted;
    float pastedlife = 0;
    // cutleft starts at 9 because the expected result is 0: if the cut step never stored its
    // count, the check would still fail.
    uint32_t cutleft = 9, closedquietly = 0, statecancel = 0, boxes = 0;
    bool stayed = false, backdrop = false, backdropkept = false;
    // The picture is a file of the host that may be absent. The drops are made either way, and
    // this flag decides only whether their results are checked at the end.
    const bool images = fs::exists("/usr/share/assimp/models/IRRMesh/crackedground_1-6.jpg");
    std::vector<Step> steps = Then(LogIn(), Pick("Particules", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr && Tool() != nullptr; }, [&] {
             // Opening the menu is what makes the tool set its items' states, so it is sent before
             // the flags are read; the same is done again once documents exist.
             SendWindowMessage(Main(), 0, ACT_MENU_OPEN, nullptr);
             T_PARTICULE_TOOL *t = Tool();
             nodoc = Disabled(t, PCMD_CLOSE) && Disabled(t, PCMD_SAVE) && Disabled(t, PCMD_SAVE_AS) &&
                     Disabled(t, PCMD_SAVE_ALL) && Disabled(t, PCMD_CUT) && !Disabled(t, PCMD_NEW);
             for (int i = 0; i < 3; i++) {
                 Command(PCMD_NEW);
             }
         }},
        {[] { return Doc("New Document 3") != nullptr; }, [&] {
             for (const char *n : {"New Document 1", "New Document 2", "New Document 3"}) {
                 // A missing document is recorded as an empty string, so a failed comparison shows
                 // which of the three was not made.
                 names.emplace_back(Doc(n) != nullptr ? n : "");
             }
             SendWindowMessage(Main(), 0, ACT_MENU_OPEN, nullptr);
             savenodoc = !Disabled(Tool(), PCMD_SAVE_ALL) && !Disabled(Tool(), PCMD_CLOSE);
             // Closed, so that the next start restores none of them.
             for (const char *n : {"New Document 1", "New Document 2", "New Document 3"}) {
                 SendWindowMessage(Doc(n)->window, 0, ACT_TERMINATE, nullptr);
             }
         }},
        {[] { return Doc() == nullptr; }, [] { Command(PCMD_EXIT); }},
        {[] { return Main() == nullptr && IFindWindow(PARTICULE_MAIN_NAME) == nullptr; }, [] {}},
    });
    // Picked again only after the step above has seen the window gone by IFindWindow too, since
    // Main() alone reports a shown window and a hidden one would look like a closed tool.
    steps = Then(steps, Pick("Particules", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr && Tool() != nullptr; }, [] { Command(PCMD_NEW); }},
        {[] { return Doc() != nullptr; }, [&] {
             // The title is read through the tool's current document, so this also shows that a
             // new document becomes the current one.
             afterrestart = FindParticuleDoc(Tool()->currentdoc)->title;
             Command(PCMD_NEW);
         }},
        {[] { return Doc("New Document 2") != nullptr && Doc("New Document 2")->list != nullptr; }, [&] {
             T_PARTICULE_DOC *doc = Doc("New Document 2");
             // Waiting for `list` above ensures that the pane has been built, which is why the
             // gadgets are used here without a null test.
             disabledpane = doc->current == nullptr && (PaneGadget(doc, 3)->flags & GADGET_FLAGS_DISABLED) != 0 &&
                            (PaneGadget(doc, 30)->flags & GADGET_FLAGS_DISABLED) != 0;
             nameopen = (PaneGadget(doc, PITEM_NAME)->flags & GADGET_FLAGS_DISABLED) == 0;
             // A name typed without a current system makes one.
             std::snprintf(doc->namefield, sizeof(doc->namefield), "Sparkle");
             // The text is put straight into the field's buffer, bounded by its size, and the
             // gadget's message is sent by hand with the gadget as its data, in place of typed
             // keys.
             SendWindowMessage(doc->window, PITEM_NAME, 0x40, PaneGadget(doc, PITEM_NAME));
             if (doc->current != nullptr) {
                 // A value that a new system is not expected to have, so that the pasted system
                 // can be recognised by it. 3.25 is exact in binary, which allows the plain
                 // equality check at the end.
                 doc->current->lifetime = 3.25f;
                 doc->current->count = 77;
             }
             enabledafter = doc->current != nullptr && (PaneGadget(doc, 3)->flags & GADGET_FLAGS_DISABLED) == 0;
             Command(PCMD_CUT);
             // The named system was the only one in the document, so a working Cut leaves 0.
             cutleft = CountListEntries(&doc->particules);
             // Paste works on the current document, so the next step waits until currentdoc has
             // followed the activation.
             ISetActiveWindow(Doc("New Document 1")->window);
         }},
        {[] { return Tool()->currentdoc == Doc("New Document 1")->window; }, [&] {
             // An image dropped on the document is its preview's background; a file that is
             // no image is refused and the image stays.
             T_PARTICULE_DOC *one = Doc("New Document 1");
             const std::string folder = "C:\\usr\\share\\assimp\\models\\IRRMesh";
             T_DROPPED_FILE image{folder.c_str(), "crackedground_1-6.jpg"};
             SendWindowMessage(one->window, DROP_FILE, ACT_RECEIVE_OBJECT, &image);
             // The raster must have the preview's width and height, not the picture's own, which
             // shows that it was scaled.
             backdrop = one->background != nullptr && one->backraster != nullptr &&
                        one->backraster->width == one->preview->width && one->backraster->height == one->preview->height;
             T_DROPPED_FILE text{folder.c_str(), "crackedground.txt"};
             SendWindowMessage(one->window, DROP_FILE, ACT_RECEIVE_OBJECT, &text);
             // The name still holding the first file is what tells a kept image from one that was
             // replaced by the second drop.
             backdropkept = one->background != nullptr &&
                            std::string(one->backgroundname.text).find("crackedground_1-6.jpg") != std::string::npos;
             Command(PCMD_PASTE);
             T_PARTICULE_DOC *doc = Doc("New Document 1");
             // This document had no systems, so number 1 can only be the one that was just pasted.
             if (t_Particule_base *d = GetParticuleBase(&doc->particules, 1)) {
                 pasted = d->node.name;
                 pastedlife = d->lifetime;
             }
             Command(PCMD_NEW);
         }},
        // The third, unchanged, closes with no question.
        {[] { return Doc("New Document 3") != nullptr && (Doc("New Document 3")->window->state & WS_SHOWN) != 0; }, [&] {
             SendWindowMessage(Doc("New Document 3")->window, 0, ACT_TERMINATE, nullptr);
         }},
        {[] { return Doc("New Document 3") == nullptr || AnyBox() != nullptr; }, [&] {
             // The wait above ends on either outcome, a closed document or a question box. A box
             // that wrongly appears is therefore recorded as 0 here and does not stall the run.
             closedquietly = Doc("New Document 3") == nullptr && AnyBox() == nullptr ? 1 : 0;
             // At this point document 1 has taken a paste and document 2 a new name and a cut, so
             // the log-off finds changed documents to ask about.
             RequestLogOff();
         }},
        // The log-off asks about each changed document: Cancel on each box keeps the
        // session. Each shown box gets the pointer, then a click, a few passes apart.
        {[&boxes, seen = std::make_shared<t_Window *>(nullptr), passes = std::make_shared<uint32_t>(0)] {
             // The whole exchange with the boxes happens inside a condition, which runs on each
             // pass until it returns true. `seen` and `passes` are shared pointers so that they
             // keep their values between calls and across copies of the lambda.
             t_Window *box = AnyBox();
             const t_gadget *g = box != nullptr ? FindGadgetByItemCode(box, REQ_ITEM_CANCEL) : nullptr;
             if (g == nullptr || g->screen.w == 0) {
                 // True only when no box is left, at least one has been seen and the session is
                 // open again. A box whose button is not laid out yet also comes here and gives
                 // false, so the wait goes on.
                 return box == nullptr && boxes > 0 && _SessionBase.state == SESSION_OPEN;
             }
             // A box other than the last one is counted and starts its own timing at 0, so its
             // click too comes after the pointer has arrived.
             if (box != *seen) {
                 *seen = box;
                 *passes = 0;
                 boxes++;
             }
             const int32_t x = g->screen.x + g->screen.w / 2, y = g->screen.y + g->screen.h / 2;
             // Again every few passes while the box stays: a slow pass may miss one.
             const uint32_t phase = (*passes)++ % 12;
             if (phase == 0) {
                 platform::PushMotionEvent(x, y);
             } else if (phase == 3) {
                 platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
                 platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
             }
             return false;
         },
         [] {}},
        PluginRun::Pause(4),
        {[] { return true; }, [&] {
             // Read a few passes after the last box has gone, so that a log-off still going on
             // would show in the state.
             statecancel = _SessionBase.state;
             stayed = Doc("New Document 1") != nullptr && Doc("New Document 2") != nullptr;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(nodoc) << "Close, Save, Save as, Save all and Edit disabled with no document";
    EXPECT_TRUE(savenodoc);
    EXPECT_EQ(names, (std::vector<std::string>{"New Document 1", "New Document 2", "New Document 3"}));
    EXPECT_EQ(afterrestart, "New Document 1") << "the counter starts again with the tool";
    EXPECT_TRUE(disabledpane) << "no current system: the controls are disabled";
    EXPECT_TRUE(nameopen) << "but the name can be typed";
    EXPECT_TRUE(enabledafter) << "the typed name made a current system";
    EXPECT_EQ(cutleft, 0u);
    EXPECT_EQ(pasted, "Sparkle");
    EXPECT_EQ(pastedlife, 3.25f);
    EXPECT_EQ(closedquietly, 1u);
    EXPECT_GE(boxes, 1u) << "each changed document asks";
    EXPECT_EQ(Logged("Closing session Tools [0] canceled, not all windows could be closed"), 1u);
    EXPECT_EQ(statecancel, uint32_t(SESSION_OPEN));
    EXPECT_TRUE(stayed) << "Cancel keeps the documents";
    if (images) {
        EXPECT_TRUE(backdrop) << "the dropped image scaled to the preview";
        EXPECT_TRUE(backdropkept) << "a file that is no image leaves the image";
        EXPECT_EQ(Logged("Particules: C:\\usr\\share\\assimp\\models\\IRRMesh\\crackedground.txt refused"), 1u);
    }
}

// ---- the small windows -------------------------------------------------------------------------

// A press and release of the button at (x, y), the pointer moved there first; a pass each.
std::vector<Step> ClickAt(std::function<std::pair<int32_t, int32_t>()> where, uint8_t button = platform::BUTTON_LEFT)
{
    // `where` is called in the first step's action, when the target is on the screen, and the
    // point is kept for the press and the release. Both thus land on the same spot even if the
    // target moves or vanishes in between.
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return true; }, [where, at] {
             *at = where();
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at, button] { platform::PushButtonEvent(button, true, 1, at->first, at->second); }},
        {[] { return true; }, [at, button] { platform::PushButtonEvent(button, false, 1, at->first, at->second); }},
    };
}

// The centre of the list box's row, as the list takes a press.
std::pair<int32_t, int32_t> RowOf(const t_gadget *list, int32_t row)
{
    const T_LIST_BOX *lb = GetListBox(const_cast<t_gadget *>(list));
    // A row is the gadget font's height plus the box's spacing. With a height of 12 and a spacing
    // of 2 a row takes 14 pixels; row 2 in a list scrolled to top 1 is pressed 14 + 7 = 21 pixels
    // below the list's upper edge. Rows count from 0 and have to be in view, as nothing is
    // scrolled here.
    const int32_t line = GetFontHeight(_IntBase.prefs.GADGET_FONT) + lb->spacing;
    return {list->screen.x + list->screen.w / 3, list->screen.y + (row - lb->top) * line + line / 2};
}

// The drop box clicked open, then its popup's row pressed.
std::vector<Step> PickDropEntry(std::function<t_gadget *()> box, int32_t row)
{
    // Gives the popup's list only when it can be clicked. IsWindow comes before the window's state
    // is read, and the list must have a width, so RowOf gets a real rectangle to work with.
    const auto popup = [box]() -> t_gadget * {
        t_gadget *g = box();
        T_DROP_BOX *db = g != nullptr ? GetDropBox(g) : nullptr;
        return db != nullptr && IsWindow(db->popupwindow) && (db->popupwindow->state & WS_SHOWN) != 0 &&
                       db->popuplist != nullptr && db->popuplist->screen.w > 0
                   ? db->popuplist
                   : nullptr;
    };
    // The popup does not exist until the first click has been handled, so the row's place is
    // worked out later, through the lambda, and not while the steps are built.
    return Then(ClickOn(box), Then({{[popup] { return popup() != nullptr; }, [] {}}, PluginRun::Pause(2)},
                                   ClickAt([popup, row] { return RowOf(popup(), row); })));
}

// The window's close button, the first title bar object.
std::vector<Step> ClickCloseOf(std::function<t_Window *()> window)
{
    return Then({{[window] { return window() != nullptr && FindTitleBar(window()) != nullptr; }, [] {}}},
                ClickAt([window] {
                    // The object's area is used as it stands as screen coordinates. If the order
                    // of the title bar's objects changed, this would press a different one.
                    const auto *o = reinterpret_cast<const t_TitleBar_Object *>(FindTitleBar(window())->objects.head);
                    return std::pair<int32_t, int32_t>{o->area.x + o->area.w / 2, o->area.y + o->area.h / 2};
                }));
}

// A small window's gadget by item code, once it is on the screen.
t_gadget *ItemOf(t_Window *w, uint32_t item)
{
    // Searches the window's gadgets by code, where PaneGadget looks only among the pane's
    // children. A missing window is accepted, so steps can poll with it while the window is
    // opening.
    t_gadget *g = w != nullptr ? FindGadgetByItemCode(w, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// A selected entry gets a "*" after its text, so one comparison covers content and selection:
// "Smoke*" is a selected "Smoke". A missing list gives an empty vector.
std::vector<std::string> ListTexts(t_gadget *list)
{
    std::vector<std::string> out;
    T_LIST_BOX *lb = list != nullptr ? GetListBox(list) : nullptr;
    for (t_Node *n = lb != nullptr ? lb->contents.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_LISTBOX_ENTRY *>(n);
        out.emplace_back(e->text != nullptr ? e->text : "");
        out.back() += (e->flags & LISTENTRY_SELECTED) != 0 ? "*" : "";
    }
    return out;
}

// The drop box's counterpart, without a selection mark; the entry's text is a string record, so
// the characters are one member deeper.
std::vector<std::string> DropTexts(t_gadget *box)
{
    std::vector<std::string> out;
    T_DROP_BOX *db = box != nullptr ? GetDropBox(box) : nullptr;
    for (t_Node *n = db != nullptr ? db->contents.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_DROPBOX_ENTRY *>(n);
        out.emplace_back(e->text.text != nullptr ? e->text.text : "");
    }
    return out;
}

// A sprite sheet of four 32 x 32 images in a 2 x 2 sheet, one cut each, written as a ".tex"
// file through the rendering layer's writer; false when not written.
bool WriteSheet(const std::string &path)
{
    T_BITMAP *b = NewBitmapRecord();
    AllocRaster(&b->raster, RM_ARGB_8888, 64, 64);
    // A failed allocation shows as a null data pointer; the record itself exists by then and still
    // has to be freed.
    if (b->raster.data == nullptr) {
        FreeBitmapRecord(b);
        return false;
    }
    static const uint32_t kTints[4] = {0xFFFF4040u, 0xFF40FF40u, 0xFF4080FFu, 0xFFFFFF40u};
    for (uint32_t y = 0; y < 64; y++) {
        for (uint32_t x = 0; x < 64; x++) {
            // The distance from the middle of the 32 x 32 tile, so each runs from -16 to 15. Texel
            // (40, 10) gives dx = 8 - 16 = -8 and dy = 10 - 16 = -6.
            const int32_t dx = int32_t(x % 32) - 16, dy = int32_t(y % 32) - 16;
            // A disc of radius 12 in each tile, the rest fully transparent. For texel (40, 10), 64
            // + 36 = 100 is below 144, and its tile is (10 / 32) * 2 + 40 / 32 = 1, the second
            // tint.
            const uint32_t texel = dx * dx + dy * dy < 12 * 12 ? kTints[(y / 32) * 2 + x / 32] : 0u;
            // Four bytes to a pixel and 64 pixels to a row with no padding: texel (40, 10) lies at
            // byte 4 * (640 + 40) = 2720.
            WriteRasterPixel(RM_ARGB_8888, b->raster.data + 4 * (y * 64 + x), texel);
        }
    }
    // The conversion settings are shared by the whole program, not held by the texture, so they
    // are saved here and put back straight after the texture is made, before the test for failure,
    // so both outcomes restore them.
    const uint32_t format = GetTextureConversionFormat(), levels = GetTextureConversionLevels(),
                   mips = GetTextureConversionMipCount();
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    T_TEXTURE *t = CreateTexture(&b->raster, "tex", 0);
    SetTextureConversionFormat(format);
    SetTextureConversionMipLevel(levels);
    SetTextureConversionMipCount(mips);
    // The texture is still used and saved below, so it must not depend on this raster any more.
    FreeBitmapRecord(b);
    if (t == nullptr) {
        return false;
    }
    // The cuts are fractions of the sheet, in the same row-by-row order as the tints: the second
    // spans 0.5 to 1 across and 0 to 0.5 down, texels 32 to 63 by 0 to 31, which is tile 1.
    const T_TEX_CUT cuts[4] = {{0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f},
                               {0.0f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}};
    for (const T_TEX_CUT &c : cuts) {
        AddCutPosToTexture(t, &c);
    }
    std::string name = path;
    char *own = t->resource.node.name;
    // The writer takes the file's path from the resource's name, so the name is pointed at a
    // local, writable copy for the time of the save.
    t->resource.node.name = name.data();
    const bool ok = GetTextureCutCount(t) == 4 && SaveTexture(t) != 0;
    // The texture's own name goes back before FreeTexture, which would otherwise find a pointer
    // into the local string.
    t->resource.node.name = own;
    FreeTexture(t);
    return ok;
}

constexpr const char *kCampfire = "Campfire.ini";

// The document's shown child window of that name, or null.
t_Window *DocChild(const char *name)
{
    T_PARTICULE_DOC *doc = Doc(kCampfire);
    t_Node *n = doc != nullptr ? FindNode(doc->window->children.head, name) : nullptr;
    auto *w = n != nullptr && n->succ != nullptr ? reinterpret_cast<t_Window *>(n) : nullptr;
    // A window that exists but is hidden gives null too, so the steps can use null as "closed" and
    // non-null as "ready to be used".
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

t_Window *Attach() { return DocChild("Particule Attach"); }
t_Window *Group() { return DocChild("Image Group control"); }
t_Window *TextureSelector()
{
    // Looked for among the document's children first and then among the shown windows by name, so
    // the steps do not depend on which window owns the selector.
    t_Window *w = DocChild("Open texture bank");
    return w != nullptr ? w : ShownWindow("Open texture bank");
}

// The attach window, the Material selector with its patterns and the image group window,
// each driven by posted keys and clicks on the shipped "Campfire.ini"; what they set is saved
// and read back by the game's loader.
TEST_F(ParticulesProgram, TheAttachMaterialAndImageGroupWindowsByKeysAndClicks)
{
    ToolsFirst();
    KeepPlugins({"Particules"});
    bool sheet = false;
    std::vector<std::string> attachfirst, attachlifeend, attachafter;
    bool lifeendcleared = false;
    std::string periodic;
    uint32_t period = 0;
    std::string firstpattern, texpattern, texturename;
    std::vector<std::string> patterns;
    uint32_t patternindex = 0;
    uint32_t cuts = 0, tomax = 0, animto = 0, animmode = 0;
    bool groupenabled = false, attachgone = false;
    // `lifeend` starts as true because false is expected: if nothing is loaded, the check fails.
    struct Loaded { std::string target, texture; uint32_t period = 0, animto = 0, animmode = 0; bool lifeend = true; } loaded;
    std::vector<Step> steps = Then(LogIn(), Pick("Particules", "Plug-ins"));
    steps = Then(steps, {{[] { return Main() != nullptr && Tool() != nullptr; }, [&] {
                              // Written before the document is opened, so the sheet is already in
                              // the texture folder when the Material selector is used.
                              sheet = WriteSheet((top / "root" / "ZVX" / "Resources" / "Textures" / "Sheet.tex").string());
                          }}});
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61440, "F", PCMD_OPEN));
    steps = Then(steps, TypeName("Campfire.ini.crf"));
    steps = Then(steps, {{[] { return Selector() == nullptr && Doc(kCampfire) != nullptr; }, [] {}}, PluginRun::Pause(3)});

    // Attach: the other system listed; "Life end" shows the script's target; a click on it
    // clears that slot; "Periodic" and a click attach it there; the period bar dragged.
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61442, "E", PCMD_ATTACH));
    steps = Then(steps, {{[] { return Attach() != nullptr && ItemOf(Attach(), 1) != nullptr; }, [&] {
                              attachfirst = ListTexts(ItemOf(Attach(), 1));
                          }}});
    // The rows of this box match the indexes of the attach array: row 1 is "Life end" and
    // attach[1], row 0 is "Periodic" and attach[0].
    steps = Then(steps, PickDropEntry([] { return ItemOf(Attach(), 3); }, 1));
    // The list's selection follows the chosen slot, so its texts are read only once the box
    // reports the new row.
    steps = Then(steps, {{[] { return GetDropBox(ItemOf(Attach(), 3))->current == 1; }, [&] {
                              attachlifeend = ListTexts(ItemOf(Attach(), 1));
                          }}});
    steps = Then(steps, ClickAt([] { return RowOf(ItemOf(Attach(), 1), 0); }));
    // The same click on row 0 does two things in this test: here the row is selected and the click
    // empties the slot, while further down, with an empty slot, it attaches the system.
    steps = Then(steps, {{[] { return Doc(kCampfire)->current->attach[1].definition == nullptr; }, [&] {
                              lifeendcleared = true;
                          }}});
    steps = Then(steps, PickDropEntry([] { return ItemOf(Attach(), 3); }, 0));
    steps = Then(steps, {{[] { return GetDropBox(ItemOf(Attach(), 3))->current == 0; }, [] {}}});
    steps = Then(steps, ClickAt([] { return RowOf(ItemOf(Attach(), 1), 0); }));
    steps = Then(steps, {{[] { return Doc(kCampfire)->current->attach[0].definition != nullptr; }, [&] {
                              periodic = Doc(kCampfire)->current->attach[0].definition->node.name;
                          }}});
    steps = Then(steps, DragThumb([] { return ItemOf(Attach(), 6); }, 40));
    // The period is still 0 after attaching, so a value other than 0 shows that the drag has taken
    // effect.
    steps = Then(steps, {{[] { return Doc(kCampfire)->current->attach[0].period != 0; }, [&] {
                              period = Doc(kCampfire)->current->attach[0].period;
                              attachafter = ListTexts(ItemOf(Attach(), 1));
                          }}});
    steps = Then(steps, ClickCloseOf(Attach));
    // The document's own pointer to the window must be cleared as well as the window being gone,
    // or a later use would follow a dead pointer.
    steps = Then(steps, {{[] { return Attach() == nullptr; }, [&] { attachgone = Doc(kCampfire)->attach == nullptr; }}});

    // Material: the selector opens on the current texture's pattern; the pattern box turned
    // to the texture banks; the sheet typed and taken.
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61442, "E", PCMD_MATERIAL));
    const auto patternbox = [] { return ItemOf(TextureSelector(), FILESEL_ITEM_PATTERNS); };
    steps = Then(steps, {{[patternbox] { return TextureSelector() != nullptr && patternbox() != nullptr; }, [&, patternbox] {
                              // Taken before a pattern is picked, so it is the pattern that the
                              // selector chose by itself for the current texture.
                              firstpattern = GetFileSelector(TextureSelector())->pattern;
                              patterns = DropTexts(patternbox());
                          }},
                         PluginRun::Pause(3)});
    steps = Then(steps, PickDropEntry(patternbox, 0));
    steps = Then(steps, {{[patternbox] { return GetDropBox(patternbox())->current == 0; }, [&, patternbox] {
                              texpattern = DropTexts(patternbox()).at(0);
                              // The box counts its rows from 0 and the selector its patterns from
                              // 1, so row 0 in the wait above and the expected index 1 are the
                              // same pick.
                              patternindex = GetFileSelector(TextureSelector())->patternindex;
                          }}});
    steps = Then(steps, SelectorTypeName(TextureSelector, "Sheet.tex"));
    // The system had a texture before this, so a non-null texture alone proves nothing; the name
    // is what shows the change. The name is tested for null before a string is made from it.
    steps = Then(steps, {{[] { return TextureSelector() == nullptr && Doc(kCampfire)->current->texture != nullptr &&
                                      Doc(kCampfire)->current->texturename.text != nullptr &&
                                      std::string(Doc(kCampfire)->current->texturename.text) == "Sheet.tex"; },
                          [&] {
                              texturename = Doc(kCampfire)->current->texturename.text;
                              cuts = GetTextureCutCount(Doc(kCampfire)->current->texture);
                          }}});

    // Image group: enabled over the four cuts; "To" dragged to its end; "Loop" picked.
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61442, "E", PCMD_GROUP));
    steps = Then(steps, {{[] { return Group() != nullptr && ItemOf(Group(), 3) != nullptr; }, [&] {
                              groupenabled = (ItemOf(Group(), 3)->flags & GADGET_FLAGS_DISABLED) == 0;
                              tomax = uint32_t(static_cast<T_SCROLLBAR *>(ItemOf(Group(), 3)->typedata)->maximum);
                          }}});
    // 200 pixels is meant to carry the thumb past the end of the bar, so that the value stops at
    // the maximum; the next step waits for exactly 4, the number of cuts.
    steps = Then(steps, DragThumb([] { return ItemOf(Group(), 3); }, 200));
    steps = Then(steps, {{[] { return Doc(kCampfire)->current->animto == 4; }, [] {}}});
    // Row 2 and the animmode of 2 that the next step waits for are the same index, counted from 0.
    steps = Then(steps, PickDropEntry([] { return ItemOf(Group(), 8); }, 2));
    steps = Then(steps, {{[] { return Doc(kCampfire)->current->animmode == 2; }, [&] {
                              animto = Doc(kCampfire)->current->animto;
                              animmode = Doc(kCampfire)->current->animmode;
                          }},
                         PluginRun::Pause(2)});
    // The picture area shows the four cuts of the sheet in a row.
    steps = Then(steps, {{[] { return true; }, [this] {
                              // The picture is taken while the window is open and compared after
                              // the run, when the window has long been closed.
                              const T_RPOS p = Group()->pos;
                              CaptureNext({p.x, p.y, 320, 199});
                          }},
                         {[this] { return Captured(); }, [] {}}});
    steps = Then(steps, ClickCloseOf(Group));
    steps = Then(steps, {{[] { return Group() == nullptr; }, [] {}}});

    // Saved, and the game's loader reads what the windows set.
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 61440, "F", PCMD_SAVE));
    steps = Then(steps, {
        {[] { return Doc(kCampfire) != nullptr && Doc(kCampfire)->modified == 0; }, [&] {
             t_List list;
             InitList(&list, "Particules", RemoveParticuleBase, 0);
             const std::string path = std::string(MakePathFromSystem("ZVX\\Resources\\Scripts\\Particules")) + kCampfire;
             LoadParticules(nullptr, path.c_str(), &list);
             // The attached system is reached through a pointer to another record, so its name,
             // like the other texts, is copied before the list is emptied.
             if (t_Particule_base *first = GetParticuleBase(&list, 1)) {
                 loaded.target = first->attach[0].definition != nullptr ? first->attach[0].definition->node.name : "";
                 loaded.lifeend = first->attach[1].definition != nullptr;
                 loaded.period = first->attach[0].period;
                 loaded.texture = first->texturename.text != nullptr ? first->texturename.text : "";
                 loaded.animto = first->animto;
                 loaded.animmode = first->animmode;
             }
             EmptyList(&list, 0);
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "1024x768x32,1"}), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(sheet);

    EXPECT_EQ(attachfirst, std::vector<std::string>{"Smoke"}) << "every system but the current; slot 0 has none";
    EXPECT_EQ(attachlifeend, std::vector<std::string>{"Smoke*"}) << "the script's life-end target selected";
    EXPECT_TRUE(lifeendcleared) << "a click on the selected entry clears the slot";
    EXPECT_EQ(periodic, "Smoke") << "picked in the list, attached in the chosen slot";
    EXPECT_GT(period, 0u);
    EXPECT_LE(period, 128u);
    EXPECT_EQ(attachafter, std::vector<std::string>{"Smoke*"});
    EXPECT_TRUE(attachgone);

    EXPECT_EQ(patterns, (std::vector<std::string>{"*.tex", "*.tga", "*.bmp", "*.jpg"}));
    EXPECT_EQ(firstpattern, "*.tga") << "the pattern of the current texture, Flame.tga";
    EXPECT_EQ(texpattern, "*.tex");
    EXPECT_EQ(patternindex, 1u) << "the pattern box's pick applied";
    EXPECT_EQ(texturename, "Sheet.tex");
    EXPECT_EQ(cuts, 4u);

    EXPECT_TRUE(groupenabled) << "a texture with cuts enables the controls";
    EXPECT_EQ(tomax, 4u) << "\"To\" ranges over the cuts";
    EXPECT_EQ(animto, 4u);
    EXPECT_EQ(animmode, 2u) << "\"Loop\"";
    ExpectCapturedGolden("particules_group.tga");


    EXPECT_EQ(loaded.target, "Smoke");
    EXPECT_FALSE(loaded.lifeend);
    EXPECT_EQ(loaded.period, period);
    EXPECT_EQ(loaded.texture, "Sheet.tex");
    EXPECT_EQ(loaded.animto, 4u);
    EXPECT_EQ(loaded.animmode, 2u);
}


// The alpha popup: a right click on a colour gadget of the pane opens it over the gadget; its
// thumb dragged sets that colour's alpha and keeps the colour's RGB; a click elsewhere closes it.
TEST_F(ParticulesProgram, TheAlphaPopupByARightClickAndADrag)
{
    ToolsFirst();
    KeepPlugins({"Particules"});
    uint32_t before = 0, after = 0;
    bool scrolled = false, opened = false, below = false, modified = false, closed = false;
    // No alpha is negative, so -1 left in place shows that the popup's bar was never read.
    int32_t startvalue = -1;
    std::string where;
    std::vector<Step> steps = Then(LogIn(), Pick("Particules", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr && Tool() != nullptr; }, [] {
             static std::string dir;
             dir = MakePathFromSystem("ZVX\\Resources\\Scripts\\Particules");
             T_DROPPED_FILE drop{dir.c_str(), "Fountain.ini.crf"};
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, &drop);
         }},
        {[] { return Doc("Fountain.ini") != nullptr && Doc("Fountain.ini")->current != nullptr; }, [] {
             // The document lies inside the main window: both made as large as the screen allows.
             IMoveWindow(Main(), 0, 0, 1);
             SizeWindow(Main(), 1024, 768);
         }},
        PluginRun::Pause(3),
        {[] { return true; }, [] {
             T_PARTICULE_DOC *doc = Doc("Fountain.ini");
             IMoveWindow(doc->window, 0, 0, 1);
             // Done a few passes after the main window was enlarged, because the size is taken
             // from that window's user area as it then is.
             SizeWindow(doc->window, Main()->user.w, Main()->user.h);
         }},
        PluginRun::Pause(6),
    });
    // The colour gadgets lie below the pane's view: the wheel over the pane brings them up.
    const auto shown = [] {
        T_PARTICULE_DOC *doc = Doc("Fountain.ini");
        const t_gadget *g = PaneGadget(doc, PITEM_COLOUR);
        const T_RPOS u = doc->window->user;
        // Wants the whole gadget in view with more than 24 pixels free under it, as the popup
        // opens below. In a view from 40 to 740 a gadget 20 pixels high must start between 40 and
        // 695.
        return g != nullptr && g->screen.y >= u.y && g->screen.y + g->screen.h + 24 < u.y + u.h;
    };
    auto wheel = std::make_shared<std::pair<int32_t, int32_t>>(-2, 0);   // notches, last y
    // The steps are fixed before the run, so 30 attempts are added whether they are needed or not;
    // once the gadget is in view the remaining ones return at once.
    for (int i = 0; i < 30; i++) {
        steps = Then(steps, {{[] { return true; }, [shown, wheel] {
                                  if (shown()) {
                                      return;
                                  }
                                  T_PARTICULE_DOC *doc = Doc("Fountain.ini");
                                  const int32_t y = PaneGadget(doc, PITEM_COLOUR)->screen.y;
                                  // If the gadget went down since the last turn of the wheel, the
                                  // direction was wrong and is reversed: from y 900 to 930 turns
                                  // -2 into 2. A stored 0 means that there is no earlier reading
                                  // to compare with.
                                  if (wheel->second != 0 && y > wheel->second) {
                                      wheel->first = -wheel->first;
                                  }
                                  wheel->second = y;
                                  const T_RPOS c = doc->combo->screen;
                                  // The pointer is put in the middle of the pane first, so that
                                  // the wheel event reaches the pane.
                                  platform::PushMotionEvent(c.x + c.w / 2, c.y + c.h / 2);
                                  platform::PushWheelEvent(wheel->first);
                              }},
                             PluginRun::Pause(1)});
    }
    steps = Then(steps, {
        {[] { return PaneGadget(Doc("Fountain.ini"), PITEM_COLOUR) != nullptr; }, [&] {
             T_PARTICULE_DOC *doc = Doc("Fountain.ini");
             const t_gadget *g = PaneGadget(doc, PITEM_COLOUR);
             const T_RPOS u = doc->window->user;
             where = "colour gadget at y " + std::to_string(g->screen.y) + ", the document's view " +
                     std::to_string(u.y) + ".." + std::to_string(u.y + u.h);
             // Recorded and not enforced here: the run goes on, and a failure is reported at the
             // end together with the positions in `where`.
             scrolled = shown();
             before = doc->current->packed[0];
         }},
    });
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    steps = Then(steps, {
        {[] { return true; }, [at] {
             // The place is taken only now, as the scrolling above has moved the gadget.
             const t_gadget *g = PaneGadget(Doc("Fountain.ini"), PITEM_COLOUR);
             *at = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(at->first, at->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_RIGHT, true, 1, at->first, at->second); }},
        PluginRun::Pause(1),
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_RIGHT, false, 1, at->first, at->second); }},
        PluginRun::Pause(3),
        {[] { return true; }, [&] {
             t_Window *popup = Doc("Fountain.ini")->popup;
             opened = popup != nullptr;
             // ItemOf accepts a missing popup, so without one the start value and `below` keep
             // their failing defaults.
             if (const t_gadget *bar = ItemOf(popup, 1)) {
                 startvalue = static_cast<const T_SCROLLBAR *>(bar->typedata)->position;
                 const t_gadget *g = PaneGadget(Doc("Fountain.ini"), PITEM_COLOUR);
                 below = popup->pos.y == g->screen.y + g->screen.h;
             }
         }},
    });
    // The step before this one runs whatever it finds. If no popup opened, this condition never
    // holds and the run ends here, which `reached` then shows.
    steps = Then(steps, {{[&] { return opened; }, [] {}}});
    // To the left, so the value falls; the drag starts from the alpha the popup opened with.
    steps = Then(steps, DragThumb([] { return ItemOf(Doc("Fountain.ini")->popup, 1); }, -40));
    steps = Then(steps, {{[] { return true; }, [&] {
                              after = Doc("Fountain.ini")->current->packed[0];
                              modified = Doc("Fountain.ini")->modified != 0;
                          }}});
    // A point near the lower right of the 1024 x 768 screen, away from the popup.
    steps = Then(steps, plugtest::ClickAtPaused([] { return true; }, [] { return std::pair<int32_t, int32_t>{900, 700}; }));
    steps = Then(steps, {{[] { return Doc("Fountain.ini")->popup == nullptr; }, [&] { closed = true; }},
                         QuitWhen([] { return true; })});
    const int rc = Drive(steps, {"-SCREEN_MODE", "1024x768x32,1"});
    // Not a fatal assertion, unlike in the other tests, so that the messages below with the
    // gadget's position are printed as well when the run stops early.
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(reached, steps.size()) << where << " opened " << opened;
    EXPECT_TRUE(scrolled) << where;
    EXPECT_TRUE(opened) << where;
    // The alpha is the top byte of the packed colour: 0xFF804020 gives 255. The mask further down
    // keeps the other three bytes, here 0x804020, which the drag must leave alone.
    EXPECT_EQ(startvalue, int32_t(before >> 24)) << "the popup opens on the colour's alpha";
    EXPECT_TRUE(below) << "just below the gadget";
    EXPECT_EQ(after & 0x00FFFFFFu, before & 0x00FFFFFFu) << "the colour kept";
    EXPECT_LT(after >> 24, before >> 24) << "the alpha lowered by the drag";
    EXPECT_TRUE(modified);
    EXPECT_TRUE(closed) << "a click elsewhere closes it";
}

}  // namespace
