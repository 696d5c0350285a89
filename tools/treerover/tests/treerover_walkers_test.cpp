// The walkers of the framework's own lists, driven through the Treerover's tree and display
// pass: their pages as recorded text, the timer and handler graphs, Delete on a window,
// handler commands 38 and 39, and the physics objects of a game world.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "application/appcommands.h"
#include "car/carobject.h"
#include "car/gameservices.h"
#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "intuition/clipboard.h"
#include "intuition/graph.h"
#include "intuition/tests/harness.h"
#include "limner/font.h"
#include "object/tests/object_fixture.h"
#include "tools/treerover/tests/treerover_fixture.h"
#include "tools/treerover/treeroverwalkers.h"

namespace {

// Starts each test with the Treerover open and both the Anchor and the handler list branches
// filled. A test then looks up an entry, selects it and compares the text its walker prints in one
// display pass.
class FrameworkWalkers : public treerovertest::TreeroverTest {
protected:
    void SetUp() override
    {
        TreeroverTest::SetUp();
        // Returning from the base SetUp does not stop this one, so a skip or a fatal failure there
        // has to be checked before anything is opened.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Open();
        Command(TR_SHOW_ANCHOR);
        Command(TR_SHOW_HANDLERS);
        Pass();
    }
    // The texts of one display pass, joined by "|".
    static std::string PassText()
    {
        // The font mode is global, so it is saved here and put back once the pass has run.
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        Pass();
        SetFontMode(mode);
        std::string all;
        for (const inttest::Recorded &r : inttest::RecordQueued()) {
            // Other recorded drawing is left out. The bar follows each text, the last included:
            // texts "a\n" and "b" come out as "a\n|b|".
            if (r.kind == inttest::Recorded::Text) {
                all += r.text + "|";
            }
        }
        return all;
    }
    // The node's entry under "Anchor" / list, selected, and its page.
    static T_TREE_ENTRY *Under(const char *list, const char *node)
    {
        // The pointer holds until the next rebuild; after that the entry must be looked up again.
        return Child(Child(Child(TreeroverRoot(), "Anchor"), list), node);
    }
    // A missing entry is reported without ending the test, so the caller still gets to unlink its
    // local nodes. ASSERT could not be used here, because it needs a function returning void.
    static std::string Show(T_TREE_ENTRY *e)
    {
        if (e == nullptr) {
            ADD_FAILURE() << "no entry";
            return "";
        }
        Select(e);
        return PassText();
    }
    // The command only requests the rebuild, so the pass has to follow for new nodes to get
    // entries.
    static void Rebuild()
    {
        Command(TR_REBUILD);
        Pass();
    }
};

// The handshake with HoldTwice: the task raises held once it owns the semaphore, and the test
// raises letgo to let it release. They are atomic because two threads use them.
std::atomic<int> held{0};
std::atomic<bool> letgo{false};

// The owner may take the semaphore again without blocking, which gives the depth of 2 the page
// prints. Each obtain needs its own release, or the waiting threads would never get in.
uint32_t HoldTwice(void *param)
{
    auto *sem = static_cast<t_Semaphore *>(param);
    ObtainSemaphore(sem);
    ObtainSemaphore(sem);
    held = 1;
    while (!letgo) {
        ESleep(1);
    }
    XReleaseSemaphore(sem);
    XReleaseSemaphore(sem);
    return 0;
}

}  // namespace

TEST_F(FrameworkWalkers, ASemaphoreFreeThenOwnedTwiceByTaskTWithTwoWaiting)
{
    t_Semaphore sem{};
    InitSemaphore(&sem, "Walked semaphore");
    Rebuild();
    EXPECT_EQ(Show(Under("Semaphore", "Walked semaphore")),
              "Semaphore is free\n|Semaphore has no objects waiting\n|");

    // Reset before the task starts, since the globals keep their values when the test is repeated
    // in one process.
    held = 0;
    letgo = false;
    t_Task task{};
    task.node.name = const_cast<char *>("T");
    ASSERT_TRUE(CreateTask(&task, HoldTwice, nullptr, 1 << 20, &sem, 0));
    // Without this wait the threads below could take the semaphore before the task does.
    while (held == 0) {
        ESleep(1);
    }
    std::thread a([&] { ObtainSemaphore(&sem); XReleaseSemaphore(&sem); });
    std::thread b([&] { ObtainSemaphore(&sem); XReleaseSemaphore(&sem); });
    T_SEMAPHORE_STATE state{};
    // Waits until both threads are queued, since the page would otherwise show 0 or 1 waiting. The
    // loop also ends if the state cannot be read.
    while (ReadSemaphoreState(&sem, &state) && state.waiters < 2) {
        ESleep(1);
    }
    // The entry is still selected, so a further pass is enough to show the new state.
    EXPECT_EQ(PassText(), "Owned 2 times by task T\n|Semaphore has 2 objects waiting.\n|");
    letgo = true;
    // The waiters are joined before the task is killed: each must get the semaphore and give it
    // back, which needs the task's two releases first.
    a.join();
    b.join();
    KillTask(&task);
    // A thread that is no task is named "?".
    ObtainSemaphore(&sem);
    // Reads the state from outside while this thread holds the semaphore once, so looking does not
    // change the depth.
    std::thread c([&] {
        T_SEMAPHORE_STATE s{};
        ReadSemaphoreState(&sem, &s);
        EXPECT_EQ(s.depth, 1u);
    });
    c.join();
    std::string seen;
    // This thread blocks until the release below, then reads the state as the owner. The string is
    // compared after the join, so the two threads never use it at once.
    std::thread d([&] {
        ObtainSemaphore(&sem);
        T_SEMAPHORE_STATE s{};
        ReadSemaphoreState(&sem, &s);
        seen = s.owner;
        XReleaseSemaphore(&sem);
    });
    XReleaseSemaphore(&sem);
    d.join();
    EXPECT_EQ(seen, "?");
    FreeSemaphore(&sem);
}

// A region record of the test's own over a buffer of known bounds, listed after the
// manager's (which has none under the sanitizers' C heap); exec never allocates from it.
TEST_F(FrameworkWalkers, AMemoryRegionShowsItsBoundsAsAddresses)
{
    alignas(16) static uint8_t memory[48 * 1024];
    static char name[] = "Walker test region";
    T_MEM_REGION region{};
    region.node.name = name;
    region.node.type = 6;
    region.alloc = [](T_MEM_REGION *, uint32_t) -> void * { return nullptr; };
    region.start = memory;
    region.end = memory + sizeof(memory);
    // The free list stays empty, so the 5000 on the page can come from this field alone and not
    // from adding up free blocks.
    region.freebytes = 5000;
    region.type = MEMTYPE_MAIN;
    InitSList(&region.freelist);
    // The region list is shared, so adding and removing the record are both done under the memory
    // semaphore.
    ObtainSemaphore(&_ExecBase.memsem);
    AddTail(&_ExecBase.memregions, &region.node);
    XReleaseSemaphore(&_ExecBase.memsem);
    Rebuild();
    char low[40], high[40], original[64], free[64];
    // The sizes are formatted by MemUnit itself: the test checks which values the page shows, not
    // how a size is written.
    MemUnit(uint32_t(sizeof(memory)), original);
    MemUnit(5000, free);
    // The page prints addresses as plain lower-case hex, without prefix or padding.
    std::snprintf(low, sizeof(low), "%" PRIx64, uint64_t(reinterpret_cast<uintptr_t>(memory)));
    std::snprintf(high, sizeof(high), "%" PRIx64, uint64_t(reinterpret_cast<uintptr_t>(memory + sizeof(memory))));
    // The page is kept and compared after the region is unlinked. The record is a local variable
    // and must not stay in the list past this test.
    const std::string page = Show(Under("Memory free list", name));
    ObtainSemaphore(&_ExecBase.memsem);
    SubNode(&region.node);
    XReleaseSemaphore(&_ExecBase.memsem);
    EXPECT_EQ(page, std::string("Low\t\t:") + low + "\n|High\t\t:" + high + "\n|Original\t:" + original +
                        "\n|Free\t\t:" + free + "\n|");
}

namespace {

// Fills the new application's state with known values and returns its window. Several texts
// contain percent signs: the page must print them as they stand, so a walker that used them as a
// format string would be caught.
t_Window *OpenWalkedApp(T_CREATE_APPLICATION *record)
{
    APPLICATION_STATE *s = record->state;
    // The group is set first, and the page then names it for each of the three commands.
    SetAppCommandGroup(s, "Walked");
    RegisterAppCommand(s, "One", "First", 1001, 'Q', 0);
    RegisterAppCommand(s, "Two", "Second", 1002, 0, 0);
    RegisterAppCommand(s, "Three", "Third %s", 1003, 0, 0);
    // Sets up the recent files under ID 3 with room for 5 before any is added; the page prints
    // both numbers.
    AddRecentFileType(s, 3, 5);
    AddRecentFile(s, "C:\\a.txt", 3);
    AddRecentFile(s, "C:\\b%s.txt", 3);
    SetApplicationCommandLine(s, "-x %d");
    T_WINDOWOBJINIT init{};
    init.w = 60;
    init.h = 40;
    init.flags = WF_TITLE;
    init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
    return static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Walked App"), &init));
}

}  // namespace

TEST_F(FrameworkWalkers, AnApplicationStateWithTwoRecentFilesAndThreeCommands)
{
    RegisterSessionApplication(AddApplication("Walked App", OpenWalkedApp, "AppWalkerIcons"));
    t_Window *w = Start("Walked App");
    ASSERT_TRUE(IsWindow(w));
    Rebuild();
    const std::string page = Show(Under("Application States", "Walked App"));
    // Searched for in pieces, because the resource path in between differs from one machine to the
    // next.
    EXPECT_NE(page.find("Flags\t\t\t:1\n|Command Line\t\t:-x %d\n|Resource Path\t:"), std::string::npos) << page;
    EXPECT_NE(page.find("|Recent Files\n|ID\t3\n|Max\t5\n|"), std::string::npos) << page;
    EXPECT_NE(page.find("C:\\a.txt\n|"), std::string::npos) << page;
    EXPECT_NE(page.find("C:\\b%s.txt\n|Application Commands\n|"), std::string::npos) << page;
    // The key is printed as its character code, so 'Q' shows as 81 and a command without a key as
    // 0.
    EXPECT_NE(page.find("Name\tOne (First) in group Walked with item code 1001 with key 81\n|"
                        "Name\tTwo (Second) in group Walked with item code 1002 with key 0\n|"
                        "Name\tThree (Third %s) in group Walked with item code 1003 with key 0\n|"),
              std::string::npos)
        << page;
    // Closing the window ends the running application, but its definition stays registered. The
    // page below therefore comes from the Applications list, not from the states.
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    const std::string def = Show(Under("Applications", "Walked App"));
    EXPECT_EQ(def, "Bank Name\t\tAppWalkerIcons\n|Menu\t\t\t\t0\n|");
}

TEST_F(FrameworkWalkers, AFileTypeAndItsApplicationAndTheTextClipsContents)
{
    T_EXTENSION ext{};
    ext.node.name = const_cast<char *>("walked");
    AllocString("Walked %s file", &ext.text);
    ext.owner = FindNode(_ApplicationBase.applications.head, "Treerover");
    AddTail(&_IntBase.extensions, &ext.node);
    char clip[] = "clip me";
    // The text has 7 characters; sizeof gives 8 because it counts the closing zero.
    T_CLIP_TEXT copy{clip, 0, 7, sizeof(clip)};
    ClipBoardAction(CLIP_COPY, &copy, CLIP_TEXT);
    Rebuild();
    EXPECT_EQ(Show(Under("File extensions", "walked")), "Desciption\t\tWalked %s file\n|Open with\t\tTreerover\n|");
    const T_CLIP_TYPE *text = FindClipType(CLIP_TEXT);
    ASSERT_NE(text, nullptr);
    const std::string page = Show(Under("Clipboard types", text->node.name));
    EXPECT_EQ(page, "Type 0\n|Contents :\n|clip me|");
    // Unlinked before its text is freed, and both before the local record goes out of scope.
    SubNode(&ext.node);
    FreeString(&ext.text);
}

TEST_F(FrameworkWalkers, TimerAThenBThenAStartsAsHistoryAgain)
{
    // The timers refer to these local variables by address, so their nodes must be gone before the
    // test returns.
    uint32_t a = 500, b = 20;
    AddUserTimeObject(&a, "Walked timer A");
    AddUserTimeObject(&b, "Walked timer B");
    Rebuild();
    Show(Under("UserTime", "Walked timer A"));
    // Together with the pass inside Show, this puts three samples of 500 into A's first graph.
    Pass();
    Pass();
    T_GRAPH *g = WalkerGraph();
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->name.text, "Walked timer A");
    EXPECT_EQ(g->colour.b, 160.0f);
    Show(Under("UserTime", "Walked timer B"));
    ASSERT_NE(WalkerGraph(), nullptr);
    EXPECT_STREQ(WalkerGraph()->name.text, "Walked timer B") << "one graph at a time";
    // A value far from 500, so that any old sample would stand out in the average.
    a = 7;
    Show(Under("UserTime", "Walked timer A"));
    // Unwritten samples are 0: one 7 and no 500 left of the first showing.
    EXPECT_EQ(GetGraphAverage(WalkerGraph(), 3), 7u / 3) << "A's history starts again";

    // A timer gone while its graph shows: the graph goes, its page is empty.
    for (t_Node *n = _ExecBase.usertime.head; n->succ != nullptr; n = n->succ) {
        if (std::string(n->name) == "Walked timer A") {
            // No rebuild follows, so the tree still has the entry selected while its timer is
            // gone: the walker has to notice this itself.
            SubNode(n);
            FreeMem(n, sizeof(T_USERTIME_OBJECT));
            // The loop must stop here, since its next step would read succ from the freed node.
            break;
        }
    }
    EXPECT_EQ(PassText(), "");
    EXPECT_EQ(WalkerGraph(), nullptr);
    for (t_Node *n = _ExecBase.usertime.head; n->succ != nullptr; n = n->succ) {
        if (std::string(n->name) == "Walked timer B") {
            SubNode(n);
            FreeMem(n, sizeof(T_USERTIME_OBJECT));
            break;
        }
    }
}

TEST_F(FrameworkWalkers, AHandlerRemovedWhileShownDropsItsGraph)
{
    // A bare handler in the display list, with a priority that is easy to recognise on its page.
    t_Handler *h = NewHandler(_IntBase.displaylist, nullptr, nullptr, "Walked handler", -60, sizeof(t_Handler), 0);
    ASSERT_NE(h, nullptr);
    Rebuild();
    T_TREE_ENTRY *e = Child(Child(TreeroverRoot(), "Display Handler List"), "Walked handler");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->icon, 1);
    EXPECT_EQ(Show(e), "Priority\t\t\t:-60\n|");
    ASSERT_NE(WalkerGraph(), nullptr);
    EXPECT_NE(WalkerGraph()->flags & GRAPH_SLOW_GROWTH, 0);
    // Deleted without a rebuild, so the selected entry outlives its handler, and the next pass has
    // to drop the graph instead of reading it.
    DelHandler(h);
    EXPECT_EQ(PassText(), "");
    EXPECT_EQ(WalkerGraph(), nullptr);
}

namespace {

std::vector<uint32_t> heardmessages;
// Records the message and does nothing else, so a close request leaves the window standing and the
// test removes it itself.
uint32_t Listening(t_Window *, uint32_t, uint32_t message, void *)
{
    heardmessages.push_back(message);
    return 0;
}

// Also accepts a list whose head is null, which counts as empty.
size_t CountNodes(const t_List *list)
{
    size_t n = 0;
    for (const t_Node *k = list->head; k != nullptr && k->succ != nullptr; k = k->succ) {
        n++;
    }
    return n;
}

}  // namespace

TEST_F(FrameworkWalkers, DeleteOnAWindowsEntryGivesThatWindowACloseRequest)
{
    T_WINDOWOBJINIT init{};
    init.x = 10;
    init.y = 10;
    init.w = 80;
    init.h = 60;
    init.flags = WF_TITLE;
    init.idcmp = IDCMP_TERMINATE;
    init.message = Listening;
    auto *w = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Doomed"), &init));
    ASSERT_TRUE(IsWindow(w));
    Rebuild();
    // Windows hang below the entry of the window manager's handler, which is named "Window".
    T_TREE_ENTRY *manager = Child(Child(TreeroverRoot(), "Display Handler List"), "Window");
    ASSERT_NE(manager, nullptr);
    T_TREE_ENTRY *doomed = Child(manager, "Doomed");
    ASSERT_NE(doomed, nullptr);
    EXPECT_EQ(doomed->data, w);
    ASSERT_NE(Child(doomed, "Handlers"), nullptr);
    const std::string page = Show(doomed);
    // Compares the part ahead of the visible areas. The normal position is taken from the window
    // itself, while the window position must be the one asked for above.
    EXPECT_EQ(page.substr(0, page.find("Visible")), "Window Pos: 10,10,80,60\n|Normal Pos: " +
                                                        std::to_string(w->restore.x) + "," + std::to_string(w->restore.y) +
                                                        "," + std::to_string(w->restore.w) + "," +
                                                        std::to_string(w->restore.h) + "\n|");
    EXPECT_NE(page.find("InVisisble :"), std::string::npos);
    // Drops whatever the window heard while it was created and shown, so that one message is left
    // to compare.
    heardmessages.clear();
    T_KEY_MSG del{0x109, 0};
    // The key goes to the Treerover's window; the request reaches the other window through the
    // selected entry.
    SendWindowMessage(TreeroverWindow(), 0, ACT_KEY, &del);
    EXPECT_EQ(heardmessages, std::vector<uint32_t>{ACT_TERMINATE});
    RemoveWindow(w);
    EXPECT_EQ(PassText().find("Window Pos"), std::string::npos) << "a closed window is not read";
}

TEST_F(FrameworkWalkers, Commands38And39ChangeNothingInTheLandedHandlers)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    const size_t windows = CountNodes(&m->windows), handlers = CountNodes(_IntBase.displaylist);
    T_TREE_ENTRY scratch{};
    // The scratch entry is not part of the tree, so its list of children must be set up here
    // before handlers can add to it.
    InitList(&scratch.children, "Tree contents", RemoveTreeContents, 0);
    // The handlers are collected first and the commands sent afterwards, so no list is being
    // walked while a handler runs.
    std::vector<t_Handler *> all;
    for (t_Node *n = _IntBase.displaylist->head; n->succ != nullptr; n = n->succ) {
        all.push_back(reinterpret_cast<t_Handler *>(n));
    }
    // The handlers of each window are added to those of the display list.
    for (t_Node *w = m->windows.head; w->succ != nullptr; w = w->succ) {
        for (t_Node *n = reinterpret_cast<t_Window *>(w)->handlers.head; n->succ != nullptr; n = n->succ) {
            all.push_back(reinterpret_cast<t_Handler *>(n));
        }
    }
    for (t_Handler *h : all) {
        SendHandlerCommand(h, HANDLER_PRINT_INFO, &scratch);
        SendHandlerCommand(h, HANDLER_ADD_ENTRIES, &scratch);
        // Emptied after each handler, so the entries of one do not mix with those of the next.
        ClearWalkerTree(&scratch.children);
    }
    // Unchanged counts show that printing and adding entries neither opened nor closed a window or
    // handler.
    EXPECT_EQ(CountNodes(&m->windows), windows);
    EXPECT_EQ(CountNodes(_IntBase.displaylist), handlers);
    Pass();
    EXPECT_TRUE(IsWindow(TreeroverWindow()));
}

namespace {

// Read by the hook function, which takes no arguments; null means no game world.
cDynWorld *walkedworld = nullptr;
cDynWorld *WalkedWorld()
{
    return walkedworld;
}

}  // namespace

TEST_F(FrameworkWalkers, ObjectHandlersOnlyWithAGameWorldSorted)
{
    EXPECT_EQ(Child(TreeroverRoot(), "Object Handlers"), nullptr) << "no game world";
    cDynWorld world(nullptr);
    objecttest::AddBall(&world, "Zeta box", 1.0f, {0, 0, 1});
    objecttest::AddBall(&world, "Alpha box", 1.0f, {2, 0, 1});
    // The car joins the game's world as it is made.
    _GameCarBase.world = &world;
    auto *car = new cCar("Middle car", nullptr);
    _GameCarBase.world = nullptr;
    // An amount of 400 in a capacity of 1000 gives the 40 % that the car's page must show for the
    // boost.
    car->jet.reserve.capacity = 1000;
    car->jet.reserve.amount = 400;
    walkedworld = &world;
    SetTreeroverGameWorldHook(WalkedWorld);
    Rebuild();
    T_TREE_ENTRY *branch = Child(TreeroverRoot(), "Object Handlers");
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->icon, 2);
    // The objects were added as Zeta, Alpha, Middle, so this order can only come from sorting.
    EXPECT_EQ(ChildNames(branch), (std::vector<std::string>{"Alpha box", "Middle car_01", "Zeta box"}))
        << "sorted; the car named as the game names it";
    T_TREE_ENTRY *alpha = Child(branch, "Alpha box");
    EXPECT_NE(alpha->flags & 0x8000, 0);
    EXPECT_EQ(world.objects.list.walker, ObjectWalkerInfo);
    // Takes the page up to and including its first blank line. The 4 is the length of the
    // separator. If it were missing, npos + 4 would wrap to 3 and the short piece would fail the
    // comparison.
    const std::string page = Show(alpha);
    EXPECT_EQ(page.substr(0, page.find("\n|\n|") + 4), "Alpha box\n|Flags :" +
                                                          [&] {
                                                              char f[16];
                                                              // The expected flags are read from the object: the
                                                              // entry's data is a pointer node, and its object
                                                              // member leads to the cObject.
                                                              std::snprintf(f, sizeof(f), "%x",
                                                                            unsigned(static_cast<cObject *>(
                                                                                static_cast<T_PTR_NODE *>(alpha->data)->object)->flags));
                                                              return std::string(f);
                                                          }() + "\n|\n|");
    const std::string carpage = Show(Child(branch, "Middle car_01"));
    EXPECT_EQ(carpage.rfind("Middle car_01\n|Flags :", 0), 0u) << carpage;
    for (const char *section : {"|Device :\n|", "|AutoPilot :\n|", "|Motor :\n|", "|Gear Box :\n|",
                                "|  Wheel 0 (Front Left):\n|", "|  Wheel 3 (Rear Right):\n|", "|Force :\n|",
                                "|Dynamic :\n|", "|HUD bank\t:", "|Events :\n|"}) {
        EXPECT_NE(carpage.find(section), std::string::npos) << section;
    }
    EXPECT_NE(carpage.find("|  Boost left\t\t: 40 %\n|"), std::string::npos) << carpage;
    EXPECT_LT(carpage.find("|Device :"), carpage.find("|AutoPilot :")) << "the sections in order";
    EXPECT_LT(carpage.find("|Motor :"), carpage.find("|Events :"));
    SetTreeroverGameWorldHook(nullptr);
    // The tree is rebuilt without the hook while the world still exists, so the entries for its
    // objects are gone before it is destroyed.
    Rebuild();
    walkedworld = nullptr;
    EXPECT_EQ(Child(TreeroverRoot(), "Object Handlers"), nullptr);
}

TEST_F(FrameworkWalkers, TheCarPageIsReadWhileTheControlThreadStepsTheWorld)
{
    cDynWorld world(nullptr);
    objecttest::AddBall(&world, "Box", 1.0f, {0, 0, 1});
    _GameCarBase.world = &world;
    new cCar("Stepped car", nullptr);   // owned by the world it joins
    _GameCarBase.world = nullptr;
    world.ResetObjects();
    walkedworld = &world;
    SetTreeroverGameWorldHook(WalkedWorld);
    Rebuild();
    T_TREE_ENTRY *entry = Child(Child(TreeroverRoot(), "Object Handlers"), "Stepped car_01");
    ASSERT_NE(entry, nullptr);
    Select(entry);
    // The control pass steps the world under the dynamics semaphore, as the program's does.
    std::atomic<bool> stop{false};
    // Until this thread is joined, the test uses no ASSERT: returning early would destroy a
    // joinable thread, which ends the program.
    std::thread control([&] {
        while (!stop) {
            {
                // The inner block frees the lock before the sleep, giving the display pass a
                // chance to take its turn between steps.
                cDynamicsLock lock;
                world.Step();
            }
            ESleep(0);
        }
    });
    uint32_t shown = 0;
    for (int i = 0; i < 50; i++) {
        const std::string page = PassText();
        // A page counts when it has both the motor section and the events section near its end, so
        // one cut short would lower the total.
        shown += page.find("|Motor :\n|") != std::string::npos && page.find("|Events :\n|") != std::string::npos;
    }
    // The thread is stopped and joined before the hook is cleared and the local world goes away,
    // since it steps that world by reference.
    stop = true;
    control.join();
    EXPECT_EQ(shown, 50u);
    SetTreeroverGameWorldHook(nullptr);
    Rebuild();
    walkedworld = nullptr;
}
