// The list error screen: a list broken on purpose opens the modal "Error" window over fresh
// handler lists (exec started with its memory on and a debug region, the emergency memory
// type), answered through its buttons and keys; a second error while it shows draws the
// bare screen in mode 1; an error of the memory manager takes mode 0; with the emergency
// type empty every error takes mode 2. The window's lines per code are a table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exec/startup.h"
#include "gadget/gadget.h"
#include "gadget/types.h"
#include "intuition/tests/harness.h"
#include "platform/pointer.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace inttest;

// A list of four nodes whose third no longer points back at the second.
struct BrokenList {
    t_List list;
    t_Node *nodes[4];
    BrokenList()
    {
        InitList(&list, "Broken", nullptr, 0);
        for (t_Node *&n : nodes) {
            n = NewTail(&list, sizeof(t_Node), nullptr);
        }
    }
    void Break() { nodes[2]->pred = nodes[0]; }
    ~BrokenList()
    {
        nodes[2]->pred = nodes[1];
        EmptyList(&list, sizeof(t_Node));
    }
};

// Exec with its memory on and a debug region, the rendering layer on the recording
// back-end, the windows, gadgets and the session module with its texts.
class ListError : public SystemTest {
protected:
    void SetUp() override
    {
        if (const char *off = std::getenv("ZVX_NO_EXEC_MEM")) {
            keptenv = off;
            ::unsetenv("ZVX_NO_EXEC_MEM");
        }
        debugsize = 4u << 20;
        StartExecAndLimner(gpu::Backend::Recording);
        if (HasFatalFailure()) {
            return;
        }
        T_INTUITION_INIT start = ProgramStartRecord();
        ASSERT_TRUE(InitIntuition(&start));
        Started();
        ASSERT_NE(NewScreenSwapHandler(_IntBase.displaylist, 0), nullptr);
        manager = NewWindowManager(_IntBase.displaylist);
        ASSERT_NE(manager, nullptr);
        InitGadgetSystem();
        _InitSessionSystem(&running);
        session = true;
        SetErrorScreenPause(0);
        SetErrorQuitHook(Quit);
        quit = 0;
        passes = 0;
        ASSERT_NE(AvailableMem(MEMTYPE_DEBUG), 0u);
    }
    void TearDown() override
    {
        SetErrorLoopHook(nullptr);
        SetErrorQuitHook(nullptr);
        SetExecErrorRoutine(nullptr);
        SetErrorScreenPause(2000);
        _SessionError = T_SESSION_ERROR{0, 0, 0, nullptr, "", "", ~0u, 0};
        if (session) {
            _SessionBase.sessionslocked = 1;   // its user file is the generated root's
            RemoveSessionSystem();
        }
        SystemTest::TearDown();
        if (!keptenv.empty()) {
            ::setenv("ZVX_NO_EXEC_MEM", keptenv.c_str(), 1);
        }
    }

    static t_gadget *Button(t_Window *w, uint32_t item)
    {
        if (w == nullptr || w->gadgets == nullptr) {
            return nullptr;
        }
        for (t_Node *n = w->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
            auto *g = reinterpret_cast<t_gadget *>(n);
            if (g->itemcode == item) {
                return g;
            }
        }
        return nullptr;
    }
    // Presses the button on one pass and lets go on the next, through the pointer; after
    // 40 passes the window is told directly, so that a fault fails the test, not the run.
    static void Press(t_Window *w, uint32_t item)
    {
        const t_gadget *g = Button(w, item);
        const int step = passes - 2;
        if (g != nullptr && (step == 0 || step == 1)) {
            const int16_t x = int16_t(g->screen.x + 4), y = int16_t(g->screen.y + 4);
            platform::SetPointerPosition(x, y);
            PostMouseEvent(step == 0 ? ACT_LMOUSE_DOWN : ACT_LMOUSE_UP, x, y, 0);
        }
        if (passes == 40 && w != nullptr) {
            ADD_FAILURE() << "the press was not routed to the button";
            ErrorWindowMessage(w, item, ACT_LMOUSE_UP, nullptr);
        }
    }
    static void Quit(int32_t code) { quit = code; }
    static void RunFrame()
    {
        platform::AdvanceManualClock(kFrameTime);
        RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.controllist.head));
        RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.displaylist->head));
    }

    static inline int passes = 0;
    static inline int32_t quit = 0;
    static inline t_Handler *manager = nullptr;

private:
    std::atomic<uint32_t> running{1};
    std::string keptenv;
    bool session = false;
};

struct Seen {
    std::string title;
    uint16_t memtype = 0;
    std::string displayname, controlname;
    uint32_t windows = 0;
    bool buttons = false;
};
Seen gSeen;

TEST_F(ListError, ABrokenListShowsTheWindowAndContinueRemovesTheHook)
{
    BrokenList broken;
    t_List *const display = _IntBase.displaylist;
    const uint32_t controls = CountListEntries(&_IntBase.controllist);
    gSeen = Seen{};
    SetErrorLoopHook([](t_Window *w) {
        if (passes++ == 1 && w != nullptr) {
            gSeen.title = w->node.name;
            gSeen.memtype = _ExecBase.defaultmemtype;
            gSeen.displayname = _IntBase.displaylist->node.name;
            gSeen.controlname = _IntBase.controllist.node.name;
            gSeen.windows = CountListEntries(&CurrentWindowManager()->windows);
            gSeen.buttons = Button(w, 1) != nullptr && Button(w, 2) != nullptr;
        }
        Press(w, 1);
    });
    broken.Break();
    EXPECT_FALSE(TestListIntegrity(&broken.list));

    EXPECT_EQ(gSeen.title, "System error");
    EXPECT_EQ(gSeen.memtype, MEMTYPE_DEBUG) << "the screen allocates from the emergency type";
    EXPECT_EQ(gSeen.displayname, "Error display Handlers");
    EXPECT_EQ(gSeen.controlname, "Error Control Handlers");
    EXPECT_EQ(gSeen.windows, 2u) << "the light desktop and the window";
    EXPECT_TRUE(gSeen.buttons);
    EXPECT_TRUE(Logged("ListErrorHook: The node is number 1 in its list"));
    EXPECT_TRUE(Logged("ListErrorHook: Task: System Base"));
    // Item 1 removes the hook; what the screen replaced is back.
    EXPECT_EQ(_ExecBase.listerrorhook, nullptr);
    EXPECT_EQ(_IntBase.displaylist, display);
    EXPECT_EQ(CountListEntries(&_IntBase.controllist), controls);
    EXPECT_STREQ(_IntBase.controllist.node.name, "ControlHandlers");
    EXPECT_EQ(&CurrentWindowManager()->handler, manager);
    EXPECT_EQ(_ExecBase.defaultmemtype, MEMTYPE_MAIN);
    EXPECT_EQ(_SessionError.guard, 0u);
    EXPECT_EQ(_SessionError.bare, 0u);
    RunFrame();   // the old screen runs on
}

TEST_F(ListError, ASecondErrorWhileTheWindowShowsDrawsTheBareScreen)
{
    static BrokenList *broken = nullptr;
    BrokenList list;
    broken = &list;
    broken->Break();
    SetErrorLoopHook([](t_Window *w) {
        if (passes++ == 1) {
            EXPECT_FALSE(TestListIntegrity(&broken->list));
            EXPECT_EQ(_SessionError.lastmode, 1u);
            EXPECT_EQ(_SessionError.bare, 1u);
            EXPECT_EQ(GetExecErrorRoutine(), FlashErrorScreen) << "the flasher takes over";
            PostKeyMessage(KEYCODE_ESCAPE, 0);
        }
        if (passes == 40 && w != nullptr) {
            ADD_FAILURE() << "Escape did not close the window";
            RemoveWindow(w);
        }
    });
    EXPECT_FALSE(TestListIntegrity(&broken->list));
    EXPECT_GE(passes, 2);
    EXPECT_EQ(_SessionError.bare, 1u) << "one window, one bare screen";
    EXPECT_NE(_ExecBase.listerrorhook, nullptr) << "Escape keeps the hook";
    EXPECT_TRUE(Logged("ListErrorHook: Code 11, word 1"));
}

TEST_F(ListError, Item2EndsTheProgramWithMinusOne)
{
    BrokenList broken;
    broken.Break();
    SetErrorLoopHook([](t_Window *w) {
        passes++;
        Press(w, 2);
    });
    TestListIntegrity(&broken.list);
    EXPECT_EQ(quit, -1);
    EXPECT_TRUE(Logged("ListErrorHook: the program ends"));
}

TEST_F(ListError, AMemoryManagerErrorTakesModeZero)
{
    ListErrorHook(9, 6, nullptr);
    EXPECT_EQ(_SessionError.lastmode, 0u);
    EXPECT_TRUE(Logged("ListErrorHook: Free memory: "));
    EXPECT_EQ(_SessionError.guard, 0u);
}

TEST_F(ListError, TheWindowsLinesByCode)
{
    struct Case {
        uint32_t code, value;
        std::vector<std::string> lines;   // before the task line
        const char *why;
    };
    const Case cases[] = {
        {9, 1, {"A list was changed while it was walked", "A list is broken"}, "code 9: the heading, then the code's text"},
        {9, 8, {"A list was changed while it was walked", "Free block 0 as non free data"}, "code 8's text with its block"},
        {3, 5, {"A node points to itself"}, "other codes: the text numbered by the first word"},
        {3, 12, {"Code 3, word c"}, "a numbered text that wants a value is not used as a format"},
        {3, 999, {"Code 3, word 3e7"}, "a number past the table"},
    };
    for (const Case &c : cases) {
        _SessionError.code = c.code;
        _SessionError.value = c.value;
        std::snprintf(_SessionError.task, sizeof(_SessionError.task), "DisplayTask");
        _SessionError.window[0] = 0;
        char lines[8][128];
        const uint32_t n = FormatErrorLines(lines, 8);
        std::vector<std::string> got(lines, lines + n);
        std::vector<std::string> expected = c.lines;
        expected.emplace_back("Task: DisplayTask");
        EXPECT_EQ(got, expected) << c.why;
    }
    _SessionError.code = 9;
    _SessionError.value = 7;
    std::snprintf(_SessionError.window, sizeof(_SessionError.window), "Finder");
    char lines[8][128];
    ASSERT_EQ(FormatErrorLines(lines, 8), 4u);
    EXPECT_EQ(std::string(lines[1]).rfind("Not enough memory: ", 0), 0u) << lines[1];
    EXPECT_STREQ(lines[2], "Window: Finder");
}

// The plain fixture has no debug region: the emergency type is empty.
class ListErrorNoEmergency : public sessiontest::SessionTest {};

TEST_F(ListErrorNoEmergency, EveryErrorTakesModeTwo)
{
    SetErrorScreenPause(0);
    ASSERT_EQ(AvailableMem(MEMTYPE_DEBUG), 0u);
    BrokenList broken;
    broken.Break();
    EXPECT_FALSE(TestListIntegrity(&broken.list));
    EXPECT_EQ(_SessionError.lastmode, 2u);
    EXPECT_EQ(_SessionError.code, 11u);
    EXPECT_TRUE(Logged("ListErrorHook: Code 11, word 1"));
    ListErrorHook(9, 3, nullptr);
    EXPECT_EQ(_SessionError.lastmode, 2u);
    EXPECT_TRUE(Logged("ListErrorHook: A node has no predecessor")) << "code 9: its word's own text";
    EXPECT_EQ(_SessionError.guard, 0u);
    EXPECT_EQ(GetExecErrorRoutine(), FlashErrorScreen);
    FlashErrorScreen();   // four rounds on the recording device
    SetExecErrorRoutine(nullptr);
    SetErrorScreenPause(2000);
    _SessionError = T_SESSION_ERROR{0, 0, 0, nullptr, "", "", ~0u, 0};
}

}  // namespace
