// Diagdeck in the whole program, headless: the log-in to the "Tools" session, the start menu's "Applications", "Tools",
// "Console" and then "Diagdeck" as a player reaches them; the "Display" pick and the add window's "Triangles drawn"
// graph sampling the frames' triangles; the "Add CPU object" tree opened by double clicks down to the Console's
// "Total", whose graph samples, the menu picks made with the mouse on the strip or, where the graph windows cover it, from the keyboard; a screenshot; the close writing "AppDiagdeck.icfg", and the next run reopening the same windows with
// the same objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/application.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/tree.h"
#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "intuition/window.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "session/session.h"
#include "tools/diagdeck/diagdeck.h"

// Named: the unity batch holds the other whole-program tests' helpers of the same names.
namespace diagdeckprogram {

namespace fs = std::filesystem;
using desktopsteps::KeyPickMenu;
using desktopsteps::Placed;
using desktopsteps::Step;
using desktopsteps::Then;
using desktopsteps::ToolsOpen;
bool ConsoleOpen()
{
    t_Window *console = FindAppWindow("Console");
    return ToolsOpen() && IsWindow(console) && (console->state & WS_SHOWN) != 0;
}

// The "Add CPU object" window's tree, once the window is shown.
t_gadget *TreeGadget()
{
    t_Window *add = FindWindowInTree(&CurrentWindowManager()->windows, "Add CPU object");
    t_gadget *g = IsWindow(add) && (add->state & WS_SHOWN) != 0 ? FindGadgetByItemCode(add, 1) : nullptr;
    return g != nullptr && g->screen.h > 0 ? g : nullptr;
}

t_Tree *Tree()
{
    t_gadget *g = TreeGadget();
    return g != nullptr ? static_cast<t_Tree *>(g->typedata) : nullptr;
}

// The entry at the end of the path of names, each one among the direct children of the one before.
T_TREE_ENTRY *Entry(std::initializer_list<const char *> path)
{
    t_Tree *tree = Tree();
    t_List *list = tree != nullptr ? &tree->contents : nullptr;
    T_TREE_ENTRY *found = nullptr;
    for (const char *name : path) {
        found = nullptr;
        for (t_Node *n = list != nullptr ? list->head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr && std::strcmp(n->name, name) == 0) {
                found = reinterpret_cast<T_TREE_ENTRY *>(n);
                break;
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
        list = &found->children;
    }
    return found;
}

bool Opened(std::initializer_list<const char *> path)
{
    const T_TREE_ENTRY *e = Entry(path);
    return e != nullptr && (e->flags & TREE_ENTRY_OPEN) != 0;
}

// The shown line of the entry, counted from the top of the tree's view; -1 when it is not in view.
int32_t Line(std::initializer_list<const char *> path)
{
    t_Tree *tree = Tree();
    T_TREE_ENTRY *e = Entry(path);
    if (tree == nullptr || e == nullptr) {
        return -1;
    }
    uint32_t found = 0;
    const uint32_t line = GetBranchOffset(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head), e, &found);
    const int32_t shown = int32_t(line) - tree->top;
    return found != 0 && shown >= 0 && shown < TreeGadget()->screen.h / TreeLineHeight() ? shown : -1;
}

// A double click of the left button on that line of the tree.
void DoubleClick(int32_t line)
{
    const t_gadget *g = TreeGadget();
    const int32_t x = g->screen.x + 40, y = g->screen.y + line * TreeLineHeight() + TreeLineHeight() / 2;
    platform::PushMotionEvent(x, y);
    platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
    platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
    platform::PushButtonEvent(platform::BUTTON_LEFT, true, 2, x, y);
    platform::PushButtonEvent(platform::BUTTON_LEFT, false, 2, x, y);
}

T_DIAG_GRAPH *FirstGraph(uint16_t kind)
{
    T_DIAG_GRAPH_WINDOW *w = DiagGraphWindow(DiagWindowOfKind(kind));
    return w != nullptr && w->objects.head->succ != nullptr ? reinterpret_cast<T_DIAG_GRAPH *>(w->objects.head)
                                                            : nullptr;
}

int32_t LastOf(const T_DIAG_GRAPH *g)
{
    const T_RBUFFER *r = g->graph.history;
    int32_t v = 0;
    std::memcpy(&v, r->data + size_t((r->write + r->count - 1) % r->count) * r->entrysize, sizeof(v));
    return v;
}

// A pick from the Diagdeck window's menu strip as a player makes it: the press on the title,
// the pointer down its box to the item, the release there.
std::vector<Step> PickMenu(uint32_t title, uint32_t item)
{
    const auto titleof = [title]() -> t_Menu * {
        T_MENU_HANDLER *menus = FindMenuHandler(DiagdeckWindow());
        t_Menu *t = menus != nullptr ? FindMenuInHandler(menus, title) : nullptr;
        return t != nullptr && t->w != 0 && (t->flags & MENUF_DISABLED) == 0 ? t : nullptr;
    };
    const auto itemof = [titleof, item]() -> t_Menu * {
        t_Menu *t = titleof();
        return t != nullptr ? FindMenuByItemCode(t, item) : nullptr;
    };
    return {
        // The window raised (the graph windows open over it), and the pointer there first, so that
        // the window is the one under it when the press comes.
        {[titleof] { return titleof() != nullptr; }, [] { WindowToFront(DiagdeckWindow()); }},
        {[titleof] { return titleof() != nullptr; },
         [titleof] { platform::PushMotionEvent(titleof()->x + titleof()->w / 2, titleof()->y + titleof()->h / 2); }},
        {[titleof] { return titleof() != nullptr && CurrentWindowManager()->under == DiagdeckWindow(); },
         [titleof] {
             const t_Menu *t = titleof();
             const int32_t x = t->x + t->w / 2, y = t->y + t->h / 2;
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
         }},
        {[titleof, itemof] {
             const T_MENU_HANDLER *menus = FindMenuHandler(DiagdeckWindow());
             return menus != nullptr && titleof() != nullptr && menus->open == titleof() && Placed(titleof(), itemof());
         },
         [titleof, itemof] {
             const t_Menu *t = titleof();
             const t_Menu *i = itemof();
             platform::PushMotionEvent(t->boxx + t->boxw / 2, i->y + i->h / 2);
         }},
        {[] { return true; },
         [titleof, itemof] {
             const t_Menu *t = titleof();
             const t_Menu *i = itemof();
             if (t != nullptr && i != nullptr) {
                 platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, t->boxx + t->boxw / 2, i->y + i->h / 2);
             }
         }},
    };
}

constexpr uint32_t kStatisticsMenu = 0xE004;

class DiagdeckRun : public desktopsteps::StepRun {
public:
    fs::path Session() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Tools"; }
    static std::vector<Step> OpenDiagdeckFromTheStartMenu()
    {
        return Then(LogIn(), Pick("Diagdeck"));
    }
};

TEST_F(DiagdeckRun, TheStartMenuOpensDiagdeckWhoseGraphsSampleAndComeBack)
{
    ToolsFirst();
    int32_t triangles = 0;
    std::string added;
    uint16_t addedkind = 0xFFFF;
    bool escaped = false;
    const fs::path shots = top / "root" / "ScreenShots";
    std::vector<Step> steps = Then(Then(LogIn(), Pick("Console")),
                                   desktopsteps::PickFromStartMenu(ConsoleOpen, "Diagdeck", "Tools"));
    // "Statistics", "Display" picked with the mouse, then "Graphs", "Add objects..." on the display statistics.
    steps = Then(steps, PickMenu(kStatisticsMenu, DIAG_DISPLAY_ITEM));
    steps = Then(steps, {{[] { return DiagWindowOfKind(DIAG_DISPLAY_STATS) != nullptr; }, [] {}}});
    // The graph windows open over the main window's strip: the later picks are made from the keyboard.
    steps = Then(steps, KeyPickMenu(DiagdeckWindow, DIAG_GRAPHS_MENU, "G", DIAG_ADD_ITEM));
    std::vector<Step> more = {
        // "Triangles drawn" picked, then Ok.
        {[] { return FindWindowInTree(&CurrentWindowManager()->windows, "Add GPU object") != nullptr; },
         [] {
             t_Window *add = FindWindowInTree(&CurrentWindowManager()->windows, "Add GPU object");
             T_LIST_BOX *lb = GetListBox(FindGadgetByItemCode(add, 1));
             SetListEntrySelected(&GetListBoxEntry(lb, DRAWSTAT_TRIANGLES_DRAWN)->node, 1);
             SendWindowMessage(add, 4, ACT_LMOUSE_UP, nullptr);
         }},
        {[] {
             const T_DIAG_GRAPH *g = FirstGraph(DIAG_DISPLAY_STATS);
             return g != nullptr && g->graph.history->write > 4 && LastOf(g) > 0;
         },
         [&] { triangles = LastOf(FirstGraph(DIAG_DISPLAY_STATS)); }},
    };
    steps = Then(steps, more);
    // "Statistics", "CPU usage", then "Add objects..." on it: in the tree, "Windows", then the Console's branch, then
    // its "Total", each opened by a double click of the mouse.
    steps = Then(steps, KeyPickMenu(DiagdeckWindow, kStatisticsMenu, "S", DIAG_CPU_ITEM));
    steps = Then(steps, {{[] { return DiagWindowOfKind(DIAG_CPU_USAGE) != nullptr; }, [] {}}});
    steps = Then(steps, KeyPickMenu(DiagdeckWindow, DIAG_GRAPHS_MENU, "G", DIAG_ADD_ITEM));
    more = {
        {[] { return Line({"Windows"}) >= 0; }, [] { DoubleClick(Line({"Windows"})); }},
        {[] { return Opened({"Windows"}) && Line({"Windows", "Console"}) >= 0; },
         [] { DoubleClick(Line({"Windows", "Console"})); }},
        {[] { return Opened({"Windows", "Console"}) && Line({"Windows", "Console", "Total"}) >= 0; },
         [] { DoubleClick(Line({"Windows", "Console", "Total"})); }},
        {[] {
             const T_DIAG_GRAPH *g = FirstGraph(DIAG_CPU_USAGE);
             return g != nullptr && g->graph.history->write > 4;
         },
         [&] {
             const T_DIAG_GRAPH *g = FirstGraph(DIAG_CPU_USAGE);
             added = std::string(g->graph.name.text) + "/" + g->graph.label.text;
             addedkind = g->kind;
             platform::PushKeyEvent("Escape", true, 0);
             platform::PushKeyEvent("Escape", false, 0);
         }},
        // Escape closes the add window; then the screenshot of the sampling graph.
        {[] { return FindWindowInTree(&CurrentWindowManager()->windows, "Add CPU object") == nullptr; },
         [&] {
             escaped = true;
             platform::PushKeyEvent("F11", true, 0);
             platform::PushKeyEvent("F11", false, 0);
         }},
        // The screenshot, then the close request.
        {[shots] { return fs::exists(shots) && !fs::is_empty(shots); },
         [this] {
             KeepShots();
             SendWindowMessage(DiagdeckWindow(), 0, ACT_TERMINATE, nullptr);
         }},
        {[this] { return DiagdeckWindow() == nullptr && fs::exists(Session() / "AppDiagdeck.icfg"); },
         [] { RequestQuit(); }},
    };
    steps = Then(steps, more);
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_GT(triangles, 0) << "the frames draw triangles";
    EXPECT_EQ(added, "Console/Total") << "the double click on the Console's \"Total\" added its graph";
    EXPECT_EQ(addedkind, DIAG_CPU_WINDOW_TOTAL);
    EXPECT_TRUE(escaped) << "Escape closes the add window";

    std::string stat, cpu;
    steps = OpenDiagdeckFromTheStartMenu();
    steps.push_back({[] { return FirstGraph(DIAG_DISPLAY_STATS) != nullptr && FirstGraph(DIAG_CPU_USAGE) != nullptr; },
                     [&] {
                         stat = FirstGraph(DIAG_DISPLAY_STATS)->graph.name.text;
                         cpu = FirstGraph(DIAG_CPU_USAGE)->graph.label.text;
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(stat, "Triangles drawn");
    EXPECT_EQ(cpu, "Total");
}

}  // namespace diagdeckprogram
