// The Finder's file view in the whole program, headless: the start menu's Finder lists the
// installation root; a selection box drawn with the posted pointer selects its two folders;
// F5 shows a file made meanwhile; the Console's font requester shows the fonts folder through
// the Finder's selection window, where a click puts a font's name into the requester and a
// double click chooses it, and the Console takes the font.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/application.h"
#include "gadget/gadget.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/finder_steps.h"
#include "platform/events.h"
#include "selectors/filesel.h"
#include "selectors/fontsel.h"
#include "session/session.h"
#include "tools/console/console.h"
#include "tools/finder/finder.h"

// Named: the unity batch holds the other whole-program tests' helpers of the same names.
namespace finderview {

namespace fs = std::filesystem;
using desktopsteps::Step;
using desktopsteps::Then;

using desktopsteps::ToolsOpen;
using findersteps::Named;
using findersteps::NormalFinder;

// The names come back in the order FinderObjects yields them, and the box test compares the whole
// vector, so a change in that order fails it as surely as a wrong selection.
std::vector<std::string> SelectedNames(T_FINDER *f)
{
    std::vector<std::string> names;
    for (t_gadget *g : FinderObjects(f)) {
        if ((g->flags & FINDER_OBJECT_SELECTED) != 0) {
            names.emplace_back(g->name.text);
        }
    }
    return names;
}

// Screen coordinates, as the posted pointer events take them; the halving drops the remainder, so
// x 10 with width 5 gives 12.
int32_t CentreX(const t_gadget *g) { return g->screen.x + g->screen.w / 2; }
int32_t CentreY(const t_gadget *g) { return g->screen.y + g->screen.h / 2; }

// The font requester's selection view, once the Console opened it.
T_FINDER *FontView()
{
    T_CONSOLE_HANDLER *h = ConsoleHandler();
    T_FONTSEL *r = h != nullptr ? h->requester : nullptr;
    // Each link may still be null while the requester is being opened, and the window is asked for
    // its selector only once IsWindow accepts it; the steps can therefore poll this at any time
    // and simply read null as "not yet".
    T_FILE_SELECTOR *state = r != nullptr && IsWindow(r->window) ? GetFileSelector(r->window) : nullptr;
    return state != nullptr ? FinderOf(static_cast<t_Window *>(state->view)) : nullptr;
}

// Null means that no requester window is up. The font test relies on this twice: to read the
// chosen name while the requester shows, and to learn that the double click has closed it.
T_FILE_SELECTOR *FontState()
{
    T_CONSOLE_HANDLER *h = ConsoleHandler();
    T_FONTSEL *r = h != nullptr ? h->requester : nullptr;
    return r != nullptr && IsWindow(r->window) ? GetFileSelector(r->window) : nullptr;
}

// The first font file of the view that shows, other than the one in use.
t_gadget *ShownFont(T_FINDER *f, const std::string &inuse)
{
    for (t_gadget *g : FinderObjects(f)) {
        const std::string name = g->name.text;
        // The length test comes first because size() - 4 would wrap round for a shorter name and
        // substr would throw. The rfind at 0 is a prefix test: with "abc" in use, "abc.fnt" and
        // also "abcd.fnt" are passed over, and an empty inuse passes over all names. The right
        // edge must lie inside the window's user area so that a click on the centre lands in the
        // view.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".fnt" && name.rfind(inuse, 0) != 0 &&
            (g->flags & GADGET_FLAGS_OUT_OF_VIEW) == 0 && g->screen.x + g->screen.w < f->window->user.x + f->window->user.w) {
            return g;
        }
    }
    return nullptr;
}

// The name has no ".fnt" on it, unlike the file names in the view; an empty string stands for a
// missing handler, list, font or name.
std::string ListFont()
{
    T_CONSOLE_HANDLER *h = ConsoleHandler();
    T_FONT *font = h != nullptr && h->list != nullptr ? h->list->font : nullptr;
    return font != nullptr && GetFontName(font) != nullptr ? GetFontName(font) : "";
}

class FinderViewRun : public desktopsteps::StepRun {
public:
    fs::path Root() const { return top / "root"; }
};

TEST_F(FinderViewRun, TheRootIsListedABoxSelectsItsFoldersAndF5ShowsANewFile)
{
    ToolsFirst();
    std::vector<std::string> listed, boxed;
    // Both start at the value that fails the expectations below, so a run that stops early cannot
    // pass by default.
    bool shownafter = false, shownbefore = true;
    // These outlive the step that computes them, because the later steps' lambdas capture them by
    // reference.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const fs::path made = Root() / "made by the test.txt";
    const fs::path shots = Root() / "ScreenShots";
    std::vector<Step> steps = Then(LogIn(), Pick("Finder"));
    steps = Then(steps, {
        {[] { return NormalFinder() != nullptr && Named(NormalFinder(), "ZVX") != nullptr; },
         [&] {
             T_FINDER *f = NormalFinder();
             for (t_gadget *g : FinderObjects(f)) {
                 listed.emplace_back(g->name.text);
             }
             // From the background right of the labels, over the two folders' rows.
             const t_gadget *system = Named(f, "System"), *zvx = Named(f, "ZVX");
             // The box runs leftwards and down: from 12 pixels inside the user area's right edge
             // (x 100, width 400 gives 488) to 4 pixels inside System's left edge, ending at half
             // the height of ZVX so that it touches both.
             x0 = f->window->user.x + f->window->user.w - 12;
             y0 = system->screen.y + 2;
             x1 = system->screen.x + 4;
             y1 = CentreY(zvx);
             platform::PushMotionEvent(x0, y0);
         }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x0, y0); }},
        {[] { return true; }, [&] { platform::PushMotionEvent((x0 + x1) / 2, (y0 + y1) / 2); }},
        {[] { return true; }, [&] { platform::PushMotionEvent(x1, y1); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x1, y1); }},
        {[] { return true; },
         [&] {
             // The selection and the file's absence are read before the file is made and F5 is
             // posted, so neither can be affected by the refresh.
             boxed = SelectedNames(NormalFinder());
             shownbefore = Named(NormalFinder(), made.filename().string()) != nullptr;
             // The temporary stream closes at the end of this statement, so the file is complete
             // on disk before the key event is posted.
             std::ofstream(made) << "new";
             platform::PushKeyEvent("F5", true, 0);
         }},
        {[] { return true; }, [] { platform::PushKeyEvent("F5", false, 0); }},
        {[&] { return Named(NormalFinder(), made.filename().string()) != nullptr; },
         [&] {
             shownafter = true;
             // The Finder in icons, for the screenshot.
             SendWindowMessage(NormalFinder()->window, FINDER_ITEM_LARGE, APP_MENU_MESSAGE, nullptr);
         }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        {[&] { return fs::exists(shots) && !fs::is_empty(shots); },
         [&] {
             // The step waits for a non-empty folder; exists is tested first because is_empty
             // throws on a missing path.
             KeepShots();
             RequestQuit();
         }},
    });
    EXPECT_EQ(Drive(steps), 1);
    // A wait whose condition never came true shows up here as a smaller count.
    EXPECT_EQ(reached, steps.size());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "System"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "ZVX"), listed.end());
    EXPECT_EQ(boxed, (std::vector<std::string>{"System", "ZVX"})) << "the box selects exactly what it touches";
    EXPECT_FALSE(shownbefore);
    EXPECT_TRUE(shownafter) << "F5 shows the file made meanwhile";
}

TEST_F(FinderViewRun, TheConsolesFontRequesterChoosesAFontThroughTheFindersView)
{
    ToolsFirst();
    std::string inuse, clicked, named, chosen;
    int32_t x = 0, y = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Console"));
    steps = Then(steps, {
        {[] { return IsWindow(ConsoleWindow()) && ConsoleHandler()->list != nullptr; },
         [&] {
             // Noted before the requester opens, since ShownFont must avoid this font and the
             // final check compares against it.
             inuse = ListFont();
             SendWindowMessage(ConsoleWindow(), CONSOLE_CHOOSE_FONT, APP_MENU_MESSAGE, nullptr);

         }},
        {[&] { return FontView() != nullptr && ShownFont(FontView(), inuse) != nullptr; },
         [&] {
             // Only the name and the centre are kept, so the later clicks need no gadget pointer
             // to stay valid.
             const t_gadget *g = ShownFont(FontView(), inuse);
             clicked = g->name.text;
             x = CentreX(g);
             y = CentreY(g);
             platform::PushMotionEvent(x, y);
         }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y); }},
        {[] { return true; },
         [&] {
             // Read between the single click's release and the second press, while the requester
             // is still up.
             named = FontState() != nullptr ? FontState()->name : "";

             // The click count 2 at the same spot makes this the second press of a double click.
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 2, x, y);
         }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 2, x, y); }},
        {[] { return FontState() == nullptr; },
         [&] {
             chosen = ListFont();
             RequestQuit();
         }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    // Without this, two empty strings would satisfy the comparison of named with clicked.
    ASSERT_FALSE(clicked.empty());
    EXPECT_EQ(named, clicked) << "a click puts the file's name into the requester";
    EXPECT_NE(chosen, inuse) << "the double click chose the font";
    EXPECT_EQ(chosen + ".fnt", clicked);
}

}  // namespace finderview
