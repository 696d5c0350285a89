// The graph windows as the menu opens them: one graph per source, the palette, one sample a graph a tick, sources that
// go and come back, the footer and the labels as drawn, and the objects kept across a close and an open.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "exec/execbase.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "intuition/tests/harness.h"
#include "limner/font.h"
#include "tools/diagdeck/diagprivate.h"
#include "tools/diagdeck/tests/diagdeck_fixture.h"

namespace {

using namespace diagtest;

// A plain window with one handler, as the CPU objects of kind 0 watch.
t_Window *ProbeWindow(const char *name)
{
    T_WINDOWOBJINIT init{};
    init.x = 10;
    init.y = 300;
    init.w = 120;
    init.h = 60;
    init.flags = 0x7C;
    // The window answers 0 to every message. The lambda captures nothing, so it converts to the
    // plain function pointer that the init record takes.
    init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
    return static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(name), &init));
}

// Its timing is what the test writes: the handler list's stopwatch is not what is tested here.
void ProbeRefresh(t_Handler *) {}

// Sixteen distinct sources go in, "Value 0" to "Value 15", and none of them is published with
// AddUserTimeObject: adding a graph does not need its source to exist. With 15 colours, the graph
// at index 15 lands on 15 % 15 = 0, the first colour again.
TEST_F(DiagdeckTest, TheSameSourceTwiceGivesOneGraphAndThePaletteComesRoundAt15)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_CPU_USAGE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(DiagActiveGraphWindow(), DiagWindowOfKind(DIAG_CPU_USAGE));
    EXPECT_NE(AddDiagCpu(w, DIAG_CPU_USER_TIME, "UserTime", "Value 0", 0, true), nullptr);
    // The same kind, group and label as the line before count as the same source, so the add
    // answers null and the list still holds one graph.
    EXPECT_EQ(AddDiagCpu(w, DIAG_CPU_USER_TIME, "UserTime", "Value 0", 0, true), nullptr);
    for (int i = 1; i < 16; i++) {
        ASSERT_NE(AddDiagCpu(w, DIAG_CPU_USER_TIME, "UserTime", ("Value " + std::to_string(i)).c_str(), 0, true),
                  nullptr);
    }
    const std::vector<T_DIAG_GRAPH *> g = Objects(w);
    ASSERT_EQ(g.size(), 16u);
    // A palette entry keeps red in its low byte and blue from bit 16 up. The graph's colour holds
    // these as floats on the 0 to 255 scale, not 0 to 1.
    EXPECT_EQ(g[0]->graph.colour.r, float(DiagPalette[0] & 0xFF));
    EXPECT_EQ(g[0]->graph.colour.b, float(DiagPalette[0] >> 16));
    EXPECT_EQ(g[1]->graph.colour.b, float(DiagPalette[1] >> 16));
    EXPECT_EQ(g[15]->graph.colour.r, g[0]->graph.colour.r) << "the 16th takes the first colour";
    EXPECT_EQ(g[15]->graph.colour.g, g[0]->graph.colour.g);
    EXPECT_EQ(g[15]->graph.colour.b, g[0]->graph.colour.b);
    EXPECT_EQ(g[0]->graph.history->count, DIAG_CPU_HISTORY);
    EXPECT_EQ(g[0]->graph.interval, DIAG_DIVIDER);
}

// Follows three graphs through the life of their sources: present, handler deleted, handler made
// anew, window removed. Each stage runs a frame first, so that the display pass can notice the
// change, and only then reads the sample counts that the following ticks are measured against.
TEST_F(DiagdeckTest, EachGraphTakesOneSampleATickAndNoneWhileItsSourceIsGone)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    t_Window *probe = ProbeWindow("Probe");
    ASSERT_NE(probe, nullptr);
    // The handler graph below names its source by two texts, the window's "Probe" and this
    // handler's "probe"; no pointer to the handler is passed to it.
    t_Handler *h = NewHandler(&probe->handlers, nullptr, ProbeRefresh, "probe", 0, sizeof(t_Handler), 0);
    ASSERT_NE(h, nullptr);
    uint32_t published = 1234;
    AddUserTimeObject(&published, "Probe time");
    T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_CPU_USAGE);
    T_DIAG_GRAPH *handler = AddDiagCpu(w, DIAG_CPU_WINDOW_HANDLER, "Probe", "probe", 0, true);
    T_DIAG_GRAPH *total = AddDiagCpu(w, DIAG_CPU_WINDOW_TOTAL, "Probe", "Total", 0, true);
    T_DIAG_GRAPH *user = AddDiagCpu(w, DIAG_CPU_USER_TIME, "UserTime", "Probe time", 0, true);
    ASSERT_TRUE(handler != nullptr && total != nullptr && user != nullptr);
    // A display pass finds the display side's sources; the frame's own control pass samples too.
    RunFrame();
    // The frame has already sampled some of the graphs, so the test compares differences from here
    // and not absolute counts.
    const uint32_t h0 = Samples(handler), t0 = Samples(total), u0 = Samples(user);
    for (int i = 0; i < 4; i++) {
        Tick(w);
    }
    // Four ticks move each write index by exactly 4. If every graph's turn sampled the whole list,
    // three graphs would move it by 12.
    EXPECT_EQ(Samples(handler), h0 + 4);
    EXPECT_EQ(Samples(total), t0 + 4);
    EXPECT_EQ(Samples(user), u0 + 4) << "three objects: still one sample a graph a tick";
    // The newest sample sits one place before the write index, which Last finds modulo the
    // history's length, so that an index of 0 leads to the last entry.
    EXPECT_EQ(Last(user), 1234);

    // Only the handler goes; its window stays, so the total keeps a source while the handler's
    // graph loses its own.
    DelHandler(h);
    RunFrame();
    const uint32_t h1 = Samples(handler), t1 = Samples(total);
    Tick(w);
    RunFrame();
    Tick(w);
    EXPECT_EQ(Samples(handler), h1) << "the handler is gone: no sample";
    // A null value means that the graph no longer points at the timing of the deleted handler, so
    // a tick has nothing stale to read.
    EXPECT_EQ(handler->graph.value, nullptr);
    // The two ticks by hand give 2 samples, and the frame between them may add its own, hence "at
    // least" and not "equal".
    EXPECT_GE(Samples(total), t1 + 2) << "the window's total still samples";

    // The new handler is a different object with the old names. The existing graph picks it up
    // without being added again, which shows that sources are looked up by name.
    ASSERT_NE(NewHandler(&probe->handlers, nullptr, ProbeRefresh, "probe", 0, sizeof(t_Handler), 0), nullptr);
    RunFrame();
    const uint32_t h2 = Samples(handler);
    Tick(w);
    EXPECT_EQ(Samples(handler), h2 + 1) << "a handler of the same names samples again";
    // Removing the window takes away both sources at once: the handler that hangs on it and the
    // total over its handlers.
    RemoveWindow(probe);
    RunFrame();
    const uint32_t h3 = Samples(handler), t3 = Samples(total);
    Tick(w);
    EXPECT_EQ(Samples(handler), h3);
    EXPECT_EQ(Samples(total), t3) << "the window total is gone with its window";
}

// Checks the footer both as the text queued by the window's drawing and as the string from
// DiagFooter, for a plain number and for a time.
TEST_F(DiagdeckTest, TheFooterAndTheLabelsAreDrawnAndAnEmptyWindowHasNoFooter)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_USER_GRAPHS);
    ASSERT_NE(w, nullptr);
    // Draws the graph window's own handler once and returns the texts recorded. This is
    // w->handler, which draws; w->sampler, run by Tick, takes the samples. The font mode is set
    // back to 1 before returning, so the frames run between two calls draw in that mode.
    const auto texts = [&] {
        std::vector<std::string> out;
        SetFontMode(0);  // texts queued, so that the recorder sees them
        const std::vector<inttest::Recorded> recorded = RunFrameDrawing([&] { TimedRefresh(&w->handler); });
        SetFontMode(1);
        for (const inttest::Recorded &r : recorded) {
            if (r.kind == inttest::Recorded::Text) {
                out.push_back(r.text);
            }
        }
        return out;
    };
    EXPECT_TRUE(texts().empty()) << "no objects: nothing drawn, no footer";
    EXPECT_EQ(DiagFooter(w), "");
    uint32_t speed = 212;
    AddUserDataObject(&speed, "Speed", 0, 0);
    // The first two zeros are the graph's minimum and maximum. The footer still reads "max 212",
    // so its maximum follows the sampled value and not the limit given here.
    ASSERT_NE(AddDiagUser(w, "Speed", 0, 0, 0, true), nullptr);
    RunFrame();
    // The tick after the frame makes sure that there is a sample of 212 for the footer to print.
    Tick(w);
    const std::vector<std::string> drawn = texts();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Speed"), drawn.end()) << "the label";
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Speed current 212 (max 212)"), drawn.end()) << "the footer";
    // A time: the unit's texts without their trailing space.
    T_DIAG_GRAPH_WINDOW *cpu = Graphs(DIAG_CPU_USAGE);
    static uint32_t spent = 300;
    AddUserTimeObject(&spent, "Footer time");
    ASSERT_NE(AddDiagCpu(cpu, DIAG_CPU_USER_TIME, "UserTime", "Footer time", 0, true), nullptr);
    RunFrame();
    Tick(cpu);
    // The footer of a time starts with the group, "UserTime", and not with the label. \xC2\xB5 is
    // the micro sign in UTF-8; the hex escape ends at the "s" because that is no hex digit, while
    // a letter from a to f there would be read as part of it.
    EXPECT_EQ(DiagFooter(cpu), "UserTime current 300 \xC2\xB5s (max 300 \xC2\xB5s)");
}

// Goes through the six windows of the menu and then the tool itself. A second request must lead to
// the window that is already open.
TEST_F(DiagdeckTest, EveryWindowOpenedTwiceGivesOneWindow)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    const struct {
        uint32_t item;
        uint16_t kind;
    } cases[] = {{DIAG_DISPLAY_ITEM, DIAG_DISPLAY_STATS}, {DIAG_CPU_ITEM, DIAG_CPU_USAGE},
                 {DIAG_USER_ITEM, DIAG_USER_GRAPHS},      {DIAG_DEVICES_ITEM, DIAG_DEVICES},
                 {DIAG_VERSIONS_ITEM, DIAG_VERSIONS},     {DIAG_MEMORY_ITEM, DIAG_MEMORY}};
    for (const auto &c : cases) {
        Pick(c.item);
        t_Window *first = DiagWindowOfKind(c.kind);
        ASSERT_NE(first, nullptr) << c.item;
        // The title is copied, so the count below does not depend on the window's own string after
        // the second pick.
        const std::string title = first->node.name;
        Pick(c.item);
        EXPECT_EQ(DiagWindowOfKind(c.kind), first);
        // The lookup by kind returns a single window and could hide a second one. Counting the
        // title through the whole window tree, children included, would find it.
        EXPECT_EQ(WindowsTitled(title.c_str()), 1u) << title;
    }
    EXPECT_EQ(Start("Diagdeck"), nullptr) << "a second open activates the first";
    EXPECT_EQ(WindowsTitled("Diagdeck"), 1u);
}

// Menu state is read after each step, since opening, closing and switching the mode of a graph
// window each change what the menu shows.
TEST_F(DiagdeckTest, TheGraphsMenuFollowsTheActiveWindowAndItsMode)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    T_MENU_HANDLER *menus = FindMenuHandler(DiagdeckWindow());
    ASSERT_NE(menus, nullptr);
    // Looks the item up on every call, so that each check sees the current flags. The item must
    // exist, as the result is used without a null check.
    const auto flags = [&](uint32_t item) { return FindMenuInHandler(menus, item)->flags; };
    EXPECT_NE(flags(DIAG_GRAPHS_MENU) & MENUF_DISABLED, 0) << "no graph window yet";
    T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_DISPLAY_STATS);
    EXPECT_EQ(flags(DIAG_GRAPHS_MENU) & MENUF_DISABLED, 0);
    EXPECT_NE(flags(DIAG_SHOW_AS_GRAPHS) & MENUF_CHECKED, 0) << "7: graphs";
    EXPECT_NE(flags(DIAG_AVERAGE_ITEM) & MENUF_DISABLED, 0) << "averaging is for meters";
    // Pick sends to the main Diagdeck window, which passes the choice on to the active graph
    // window, here the display statistics.
    Pick(DIAG_SHOW_AS_METERS);
    EXPECT_EQ(*w->flags & DIAG_SHOW_GRAPHS, 0u);
    EXPECT_NE(flags(DIAG_SHOW_AS_METERS) & MENUF_CHECKED, 0);
    EXPECT_EQ(flags(DIAG_AVERAGE_ITEM) & MENUF_DISABLED, 0);
    // One menu item serves both modes: with meters shown it carries this text, and picking it
    // switches DIAG_AVERAGED.
    EXPECT_STREQ(FindMenuInHandler(menus, DIAG_SOLID_ITEM)->text.text, "Average meters");
    Pick(DIAG_SOLID_ITEM);
    EXPECT_EQ(*w->flags & DIAG_AVERAGED, 0u) << "toggled off from the default 7";
    // This was the only graph window open, so no other can become active and the Graphs menu is
    // disabled again.
    SendWindowMessage(DiagWindowOfKind(DIAG_DISPLAY_STATS), 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(DiagActiveGraphWindow(), nullptr);
    EXPECT_NE(flags(DIAG_GRAPHS_MENU) & MENUF_DISABLED, 0);
}

// Builds a different state in each window, closes the tool so that it writes its setup file, and
// reads everything back after a new open. The graph window pointers from before the close are not
// used again; each window is looked up afresh by kind.
TEST_F(DiagdeckTest, TheCloseStoresTheWindowsAndObjectsAndTheNextOpenRestoresThem)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    T_DIAG_GRAPH_WINDOW *stats = Graphs(DIAG_DISPLAY_STATS);
    ASSERT_NE(AddDiagStat(stats, DRAWSTAT_TRIANGLES_DRAWN), nullptr);
    T_DIAG_GRAPH_WINDOW *cpu = Graphs(DIAG_CPU_USAGE);
    ASSERT_NE(AddDiagCpu(cpu, DIAG_CPU_DISPLAY_HANDLER, "Display", "Window", 0, true), nullptr);
    ASSERT_NE(AddDiagCpu(cpu, DIAG_CPU_WINDOW_TOTAL, "Diagdeck", "Total", 0, true), nullptr);
    T_DIAG_GRAPH_WINDOW *user = Graphs(DIAG_USER_GRAPHS);
    // Nothing publishes "Jet heat" in this test, so the graph is stored and restored from its own
    // description alone. The minimum of -5 also shows that the sign survives.
    ASSERT_NE(AddDiagUser(user, "Jet heat", -5, 95, 0, true), nullptr);
    Pick(DIAG_MEMORY_ITEM);
    // The memory window was opened last but is no graph window, so the mode change still reaches
    // the user graphs.
    Pick(DIAG_SHOW_AS_METERS);  // on the active window: the user graphs
    CloseDiagdeck();
    EXPECT_EQ(DiagdeckWindow(), nullptr);
    EXPECT_EQ(DiagWindowOfKind(DIAG_CPU_USAGE), nullptr);
    ASSERT_TRUE(std::filesystem::exists(SetupFile("AppDiagdeck")));

    ASSERT_NE(OpenDiagdeck(), nullptr);
    for (uint16_t kind : {DIAG_DISPLAY_STATS, DIAG_CPU_USAGE, DIAG_USER_GRAPHS, DIAG_MEMORY}) {
        EXPECT_NE(DiagWindowOfKind(kind), nullptr) << kind;
    }
    // The devices window was not open at the close, so it must not appear now.
    EXPECT_EQ(DiagWindowOfKind(DIAG_DEVICES), nullptr);
    const std::vector<T_DIAG_GRAPH *> s = Objects(DiagGraphWindow(DiagWindowOfKind(DIAG_DISPLAY_STATS)));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_STREQ(s[0]->graph.name.text, "Triangles drawn");
    const std::vector<T_DIAG_GRAPH *> c = Objects(DiagGraphWindow(DiagWindowOfKind(DIAG_CPU_USAGE)));
    ASSERT_EQ(c.size(), 2u);
    // The objects come back in the order in which they were added: the display handler first, then
    // the window total.
    EXPECT_EQ(c[0]->kind, DIAG_CPU_DISPLAY_HANDLER);
    EXPECT_STREQ(c[1]->graph.label.text, "Total");
    T_DIAG_GRAPH_WINDOW *u = DiagGraphWindow(DiagWindowOfKind(DIAG_USER_GRAPHS));
    const std::vector<T_DIAG_GRAPH *> g = Objects(u);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]->graph.minimum, -5);
    EXPECT_EQ(g[0]->graph.maximum, 95);
    EXPECT_EQ(*u->flags & DIAG_SHOW_GRAPHS, 0u) << "the meters mode was kept";
}

TEST_F(DiagdeckTest, TheAddAndRemoveWindowsWorkOnTheActiveGraphWindow)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_DISPLAY_STATS);
    Pick(DIAG_ADD_ITEM);
    // The active window decides which add window opens; for the display statistics it is the one
    // for GPU objects.
    t_Window *add = Titled("Add GPU object");
    ASSERT_NE(add, nullptr);
    Pick(DIAG_ADD_ITEM);
    EXPECT_EQ(WindowsTitled("Add GPU object"), 1u);
    // Gadgets are found by item code: in both the add and the remove window 1 is the list box,
    // while Ok is 4 in the first and 2 in the second.
    T_LIST_BOX *lb = GetListBox(FindGadgetByItemCode(add, 1));
    ASSERT_NE(lb, nullptr);
    ASSERT_EQ(CountListEntries(&lb->contents), DIAG_STATS);
    // Each row stands for the statistic of the same index, so selecting row 10 is what sets
    // stats[10].shown below.
    for (uint32_t row : {7u, 10u}) {
        SetListEntrySelected(&GetListBoxEntry(lb, int32_t(row))->node, 1);
    }
    SendWindowMessage(add, 4, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(Titled("Add GPU object"), nullptr) << "Ok closes";
    ASSERT_EQ(Objects(w).size(), 2u);
    EXPECT_EQ(DiagdeckConfig()->stats[10].shown, 1u);

    Pick(DIAG_REMOVE_ITEM);
    t_Window *remove = Titled("Remove objects");
    ASSERT_NE(remove, nullptr);
    T_LIST_BOX *rl = GetListBox(FindGadgetByItemCode(remove, 1));
    ASSERT_EQ(CountListEntries(&rl->contents), 2u);
    // The remove window lists only the two graphs present. Its entry 1 is therefore statistic 10,
    // and statistic 7, "Points drawn", remains.
    SetListEntrySelected(&GetListBoxEntry(rl, 1)->node, 1);
    SendWindowMessage(remove, 2, ACT_LMOUSE_UP, nullptr);
    ASSERT_EQ(Objects(w).size(), 1u);
    EXPECT_STREQ(Objects(w)[0]->graph.name.text, "Points drawn");
    EXPECT_EQ(DiagdeckConfig()->stats[10].shown, 0u) << "the row is no longer shown";

    // The window still shows graphs, a mode in which the menu disables this item. Pick sends the
    // message directly, so the dialog opens all the same.
    Pick(DIAG_AVERAGE_ITEM);
    t_Window *average = Titled("Set Average Sampling quanity");
    ASSERT_NE(average, nullptr);
    SendWindowMessage(average, 2, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(Titled("Set Average Sampling quanity"), nullptr) << "Ok closes";
    Pick(DIAG_ADD_ITEM);
    ASSERT_NE(Titled("Add GPU object"), nullptr);
    T_KEY_MSG escape{TOOL_KEY_ESCAPE, 0};
    SendWindowMessage(Titled("Add GPU object"), 0, ACT_KEY, &escape);
    EXPECT_EQ(Titled("Add GPU object"), nullptr) << "Escape closes";
}

// The sampler hangs on the global control list and not on its window, so closing the window has to
// take it off there as well. Otherwise the control pass would go on calling it for a window that
// is gone.
TEST_F(DiagdeckTest, DeletingTheGraphHandlerTakesItsSamplerOffTheControlList)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    const auto samplers = [] {
        uint32_t n = 0;
        // The walk ends at the node without a successor, the list's end marker, which is no
        // handler and is not counted.
        for (t_Node *node = _IntBase.controllist.head; node->succ != nullptr; node = node->succ) {
            n += node->name != nullptr && std::strcmp(node->name, "GraphData") == 0 ? 1 : 0;
        }
        return n;
    };
    Graphs(DIAG_CPU_USAGE);
    Graphs(DIAG_USER_GRAPHS);
    EXPECT_EQ(samplers(), 2u);
    SendWindowMessage(DiagWindowOfKind(DIAG_CPU_USAGE), 0, ACT_TERMINATE, nullptr);
    // A frame runs before each count after a close, so the check holds whether the sampler leaves
    // at once or during the next frame.
    RunFrame();
    EXPECT_EQ(samplers(), 1u);
    CloseDiagdeck();
    RunFrame();
    EXPECT_EQ(samplers(), 0u);
}

}  // namespace

namespace {

using namespace diagtest;

// The control pass on its own thread, as in multi-task mode, while the display thread's messages add and remove graphs.
TEST_F(DiagdeckTest, ControlTicksRacingTheAddAndRemoveOfGraphsStayConsistent)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    static uint32_t raced[8] = {};
    static const char *const names[8] = {"Raced 0", "Raced 1", "Raced 2", "Raced 3",
                                         "Raced 4", "Raced 5", "Raced 6", "Raced 7"};
    for (uint32_t i = 0; i < 8; i++) {
        AddUserTimeObject(&raced[i], names[i]);  // the list keeps the name as given
    }
    T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_CPU_USAGE);
    // "Raced 0" stays for the whole test while the other seven come and go, so its history tells
    // how many ticks really took place.
    ASSERT_NE(AddDiagCpu(w, DIAG_CPU_USER_TIME, "UserTime", "Raced 0", 0, true), nullptr);
    std::atomic<bool> go{false};
    std::thread control([&] {
        while (!go.load()) {
        }
        for (int i = 0; i < 4; i++) {
            // The semaphore is held around one tick and released between ticks, so this thread
            // does not keep it for the whole run.
            ObtainSemaphore(&_ExecBase.controlsem);
            TimedRefresh(w->sampler);
            XReleaseSemaphore(&_ExecBase.controlsem);
        }
    });
    go = true;
    for (int round = 0; round < 4; round++) {
        for (uint32_t i = 1; i < 8; i++) {
            AddDiagCpu(w, DIAG_CPU_USER_TIME, "UserTime", names[i], 0, true);
        }
        // The lambda copies the list under the link's guard and gives the guard back when it
        // returns, before the first removal. Walking the copy keeps the loop valid while
        // RemoveDiagGraph unlinks nodes, and its pointers stay good because only this thread adds
        // or removes graphs.
        for (T_DIAG_GRAPH *g : [&] {
                 std::lock_guard<std::mutex> hold(*w->link->guard());
                 return Objects(w);
             }()) {
            if (std::strcmp(g->graph.label.text, "Raced 0") != 0) {
                RemoveDiagGraph(w, g);
            }
        }
    }
    // After the join no other thread touches the list, so it can be read without the guard.
    control.join();
    const std::vector<T_DIAG_GRAPH *> left = Objects(w);
    ASSERT_EQ(left.size(), 1u);
    // No frame runs after "Raced 0" was added, so the only samples are the four ticks of the
    // control thread.
    EXPECT_EQ(Samples(left[0]), 4u) << "one sample a tick, whatever came and went";
}

// The add and remove windows themselves, worked while the control pass samples without pause.
TEST_F(DiagdeckTest, ControlTicksRacingTheAddAndRemoveWindowsStayConsistent)
{
    ASSERT_NE(OpenDiagdeck(), nullptr);
    T_DIAG_GRAPH_WINDOW *w = Graphs(DIAG_DISPLAY_STATS);
    ASSERT_NE(w, nullptr);
    std::atomic<bool> go{false}, done{false};
    std::atomic<int> ticks{0};
    std::thread control([&] {
        while (!go.load()) {
        }
        // Runs until the other thread is done and at least 4 ticks have passed, so the count
        // checked at the end holds even if all rounds finish before this thread gets going.
        while (!done.load() || ticks.load() < 4) {
            ObtainSemaphore(&_ExecBase.controlsem);
            TimedRefresh(w->sampler);
            XReleaseSemaphore(&_ExecBase.controlsem);
            ticks++;
        }
    });
    go = true;
    // The first round adds statistics 7 and 10 and removes entry 1, which is 10. Each later round
    // finds 7 still there, adds 10 again behind it and removes it again, so 7 alone is left after
    // the last.
    for (int round = 0; round < 4; round++) {
        Pick(DIAG_ADD_ITEM);
        t_Window *add = Titled("Add GPU object");
        ASSERT_NE(add, nullptr);
        T_LIST_BOX *lb = GetListBox(FindGadgetByItemCode(add, 1));
        for (uint32_t row : {7u, 10u}) {
            SetListEntrySelected(&GetListBoxEntry(lb, int32_t(row))->node, 1);
        }
        SendWindowMessage(add, 4, ACT_LMOUSE_UP, nullptr);
        Pick(DIAG_REMOVE_ITEM);
        t_Window *remove = Titled("Remove objects");
        ASSERT_NE(remove, nullptr);
        T_LIST_BOX *rl = GetListBox(FindGadgetByItemCode(remove, 1));
        SetListEntrySelected(&GetListBoxEntry(rl, 1)->node, 1);
        SendWindowMessage(remove, 2, ACT_LMOUSE_UP, nullptr);
    }
    // Set only after the last remove window has been answered, so that sampling goes on through
    // every round.
    done = true;
    control.join();
    EXPECT_GE(ticks.load(), 4);
    const std::vector<T_DIAG_GRAPH *> left = Objects(w);
    ASSERT_EQ(left.size(), 1u) << "each round adds the missing one of two and removes the second";
    EXPECT_STREQ(left[0]->graph.name.text, "Points drawn");
}

}  // namespace
