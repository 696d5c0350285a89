// Diagdeck in the whole program, headless: the log-in to the "Tools" session, the start menu's "Applications", "Tools",
// "Diagdeck" as a player reaches them; the "Display" pick and the add window's "Triangles drawn" graph sampling the
// frames' triangles; a CPU graph of the main window's total; the close writing "AppDiagdeck.icfg", and the next run
// reopening the same windows with the same objects.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/application.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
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
using desktopsteps::Applications;
using desktopsteps::Bar;
using desktopsteps::BarWindow;
using desktopsteps::ItemOf;
using desktopsteps::kFrames;
using desktopsteps::Opened;
using desktopsteps::Placed;
using desktopsteps::Rest;
using desktopsteps::Step;
using desktopsteps::Then;

bool ToolsOpen() { return desktopsteps::SessionShown("Tools"); }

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

class DiagdeckRun : public desktopsteps::StepRun {
public:
    fs::path Session() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Tools"; }
    fs::path UserIni() const { return top / "root" / "System" / "Users" / "Default" / "user.ini"; }

    void ToolsFirst() const { desktopsteps::MakeFirstSession(UserIni(), "Tools"); }
    static std::vector<Step> OpenDiagdeckFromTheStartMenu()
    {
        return Then(LogIn(), desktopsteps::PickFromStartMenu(ToolsOpen, "Diagdeck", "Tools"));
    }
};

TEST_F(DiagdeckRun, TheStartMenuOpensDiagdeckWhoseGraphsSampleAndComeBack)
{
    ToolsFirst();
    const auto menu = [](uint32_t item) { SendWindowMessage(DiagdeckWindow(), item, APP_MENU_MESSAGE, nullptr); };
    int32_t triangles = 0;
    std::vector<Step> steps = OpenDiagdeckFromTheStartMenu();
    const std::vector<Step> more = {
        {[] { return DiagdeckWindow() != nullptr; }, [&] { menu(DIAG_DISPLAY_ITEM); }},
        // "Add objects..." on the display statistics: "Triangles drawn" picked, then Ok.
        {[] { return DiagWindowOfKind(DIAG_DISPLAY_STATS) != nullptr; }, [&] { menu(DIAG_ADD_ITEM); }},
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
         [&] {
             triangles = LastOf(FirstGraph(DIAG_DISPLAY_STATS));
             menu(DIAG_CPU_ITEM);
             AddDiagCpu(DiagGraphWindow(DiagWindowOfKind(DIAG_CPU_USAGE)), DIAG_CPU_WINDOW_TOTAL, "Diagdeck", "Total",
                        0, true);
         }},
        {[] {
             const T_DIAG_GRAPH *g = FirstGraph(DIAG_CPU_USAGE);
             return g != nullptr && g->graph.history->write > 4;
         },
         [] { SendWindowMessage(DiagdeckWindow(), 0, ACT_TERMINATE, nullptr); }},
        {[this] { return DiagdeckWindow() == nullptr && fs::exists(Session() / "AppDiagdeck.icfg"); },
         [] { RequestQuit(); }},
    };
    steps.insert(steps.end(), more.begin(), more.end());
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_GT(triangles, 0) << "the frames draw triangles";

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
