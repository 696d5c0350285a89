// The window manager: its cases as one table over a recording message function, removal
// inside a pass (own window, another window, children left open, the manager's pointers),
// finding by name and by hierarchy, and the commands.
#include <cstdlib>
#include <cstring>
#include "windows_fixture.h"
#include "exec/memory.h"

using namespace inttest;

namespace {

// The tests drive the window manager through its own calls and judge it by the order of its window
// list, the messages the fixture recorded and the refresh counts of watched handlers. The first
// tests check calls made directly, while the removal tests hang an action on a window and let
// RunFrame trigger it in the middle of a pass. The records are static and fill up while windows
// open, so a test that compares the heard list as a whole empties it after its set-up. New windows
// go to the front, which is why the expected orders read backwards from the order of opening.
constexpr T_RPOS kRect = {10, 10, 100, 80};

class Windows : public WindowTest {};

// From the given node to the back, no window has a higher priority than the one before it.
bool PrioritiesFall(t_Node *from)
{
    // The end marker is the node without a successor. The second condition stops at the last real
    // window, so its priority is not compared with the marker's; an empty list starts on the
    // marker and passes.
    for (t_Node *n = from; n->succ != nullptr && n->succ->succ != nullptr; n = n->succ) {
        if (n->pri < n->succ->pri) {
            return false;
        }
    }
    return true;
}

TEST_F(Windows, TheManagersCases)
{
    // The lambdas capture nothing: Open, Order and heard are static, and the manager is fetched
    // with CurrentWindowManager() rather than read from the fixture's member.
    struct Case { const char *why; std::function<void(Windows &)> run; };
    const Case cases[] = {
        {"mask 0 gets ACT_TERMINATE but not ACT_WINDOW_MOVE", [](Windows &) {
             t_Window *w = Open("Plain", kRect, 0, 0);
             ASSERT_NE(w, nullptr);
             // The window asked for no messages at all, yet the terminate bit is in its mask, so
             // the manager adds it and a close request still arrives.
             EXPECT_EQ(w->mask, IDCMP_TERMINATE);
             heard.clear();
             IMoveWindow(w, 5, 5, 0);
             EXPECT_TRUE(heard.empty()) << "the move is masked off";
             SendWindowMessage(w, 7, ACT_TERMINATE, nullptr);
             SendWindowMessage(w, 7, 0x20, nullptr);
             EXPECT_EQ(heard, (std::vector<Heard>{{"Plain", ACT_TERMINATE}, {"Plain", 0x20}}))
                 << "a mouse event type always passes";
         }},
        {"WF_IN_FRONT takes 20000 and stays in front", [](Windows &) {
             t_Window *f = Open("Front", kRect, WF_IN_FRONT);
             t_Window *a = Open("A", kRect);
             t_Window *b = Open("B", kRect);
             EXPECT_EQ(f->node.pri, 20000);
             ISetActiveWindow(a);
             // A is activated first but B is fronted before A, so A must end ahead of B, and
             // neither may pass the in-front window.
             WindowToFront(b);
             WindowToFront(a);
             EXPECT_EQ(Order(), (std::vector<std::string>{"Front", "A", "B"}));
         }},
        {"front of a backdrop and back of an in-front window change nothing", [](Windows &) {
             t_Window *d = Open("Backdrop", kRect, WF_BACKDROP);
             t_Window *f = Open("Front", kRect, WF_IN_FRONT);
             Open("A", kRect);
             const auto before = Order();
             // The priorities are kept beside the order, because a renumbering could leave the
             // order intact and still count as a change.
             const int16_t dp = d->node.pri, fp = f->node.pri;
             WindowToFront(d);
             WindowToBack(f);
             EXPECT_EQ(Order(), before);
             EXPECT_EQ(d->node.pri, dp);
             EXPECT_EQ(f->node.pri, fp);
         }},
        {"back goes just in front of two backdrops", [](Windows &) {
             Open("D1", kRect, WF_BACKDROP);
             Open("D2", kRect, WF_BACKDROP);
             Open("X", kRect);
             t_Window *y = Open("Y", kRect);
             EXPECT_EQ(Order(), (std::vector<std::string>{"Y", "X", "D1", "D2"}));
             // Y stands first of four. Its new place is third, behind X but ahead of D1, since
             // backdrops have to stay at the tail.
             WindowToBack(y);
             EXPECT_EQ(Order(), (std::vector<std::string>{"X", "Y", "D1", "D2"}));
             EXPECT_TRUE(PrioritiesFall(CurrentWindowManager()->windows.head));
         }},
        {"40,000 fronts keep the order through the renumbering", [](Windows &) {
             Open("F", kRect, WF_IN_FRONT);
             Open("A", kRect);
             Open("B", kRect);
             Open("C", kRect);
             t_List *list = &CurrentWindowManager()->windows;
             // Each round fronts the last window. From F C B A the rounds give F A C B, F B A C
             // and F C B A again, a cycle of three; 40000 is 3 * 13333 + 1, so the final order is
             // that of the first round.
             for (int i = 0; i < 40000; i++) {
                 auto *back = reinterpret_cast<t_Window *>(list->tailpred);
                 WindowToFront(back);
                 ASSERT_EQ(list->head->succ, &back->node) << "round " << i << ": behind the in-front window";
                 // The check starts behind the in-front window, so that window's own priority is
                 // left out of the comparison.
                 ASSERT_TRUE(PrioritiesFall(list->head->succ)) << "round " << i;
                 // A signed 16-bit priority ends at 32767, which 40000 steps of one would pass.
                 // The bound shows that the numbers are brought down again in time.
                 ASSERT_LE(back->node.pri, 32001);
             }
             EXPECT_EQ(Order(), (std::vector<std::string>{"F", "A", "C", "B"})) << "40000 rotations of three";
         }},
        {"activating the active window sends nothing; another sends 0x8000 then 0x8001", [](Windows &) {
             t_Window *a = Open("A", kRect);
             t_Window *b = Open("B", kRect);
             EXPECT_EQ(IGetActiveWindow(), b) << "a new window is active without messages";
             heard.clear();
             // The result tells whether the active window changed, so asking for the one already
             // active gives false and no message.
             EXPECT_FALSE(SetActiveWindowRaw(b));
             EXPECT_TRUE(heard.empty());
             EXPECT_TRUE(SetActiveWindowRaw(a));
             // The order matters: the old window hears of its loss before the new one hears of its
             // gain.
             EXPECT_EQ(heard, (std::vector<Heard>{{"B", ACT_LOOSE_CONTEXT}, {"A", ACT_GAIN_CONTEXT}}));
             EXPECT_EQ(_IntBase.keyfocus, &CurrentWindowManager()->handler);
         }},
        {"removing the front one of three activates the one behind", [](Windows &) {
             Open("A", kRect);
             t_Window *b = Open("B", kRect);
             t_Window *c = Open("C", kRect);
             ISetActiveWindow(c);
             EXPECT_EQ(Order(), (std::vector<std::string>{"C", "B", "A"}));
             // Cleared after the activation of C, so the one message expected below comes from the
             // removal. C itself is not told that it lost the context.
             heard.clear();
             RemoveWindow(c);
             EXPECT_EQ(IGetActiveWindow(), b);
             EXPECT_EQ(heard, (std::vector<Heard>{{"B", ACT_GAIN_CONTEXT}}));
             EXPECT_EQ(Order(), (std::vector<std::string>{"B", "A"}));
         }},
        {"a hierarchy name round-trips and never overruns its buffer", [](Windows &) {
             t_Window *p = Open("Parent", kRect);
             t_Window *c = Open("Child", kRect, 0, ~0u, p);
             t_Window *g = Open("Grand", kRect, 0, ~0u, c);
             char path[64];
             EXPECT_TRUE(MakeWindowHierarchyName(g, path, sizeof(path)));
             // The literals are split after \xAC because a hex escape takes every hex digit that
             // follows: joined to "Child", the C would become part of the escape.
             EXPECT_STREQ(path, "Parent\xAC" "Child\xAC" "Grand");
             EXPECT_EQ(FindWindowByHierarchy(path), g);
             EXPECT_EQ(FindWindowByHierarchy("parent\xAC" "CHILD"), c) << "names compared without case";
             EXPECT_EQ(FindWindowByHierarchy("Parent\xAC" "Nobody"), nullptr);
             EXPECT_EQ(FindWindowByHierarchy(""), nullptr);
             EXPECT_TRUE(MakeWindowHierarchyName(p, path, sizeof(path)));
             EXPECT_STREQ(path, "Parent");
             // Nine bytes hold "Parent", the separator, one letter of "Child" and the terminator:
             // 6 + 1 + 1 + 1. The fill of 'x' makes a missing terminator show up in the
             // comparison.
             char small[9];
             std::memset(small, 'x', sizeof(small));
             EXPECT_FALSE(MakeWindowHierarchyName(g, small, sizeof(small)));
             EXPECT_STREQ(small, "Parent\xAC" "C") << "cut and ended inside the buffer";
         }},
        {"a refused allocation or a child without a parent changes no count", [](Windows &) {
             t_Window *p = Open("Parent", kRect);
             // Open adds WF_CHILD itself when it gets a parent; here the flag is passed without
             // one, which must be refused.
             EXPECT_EQ(Open("Orphan", kRect, WF_CHILD), nullptr);
             if (std::getenv("ZVX_NO_EXEC_MEM") == nullptr) {
                 SetDefaultMemType(0x7777);   // no region serves it
                 t_Window *child = Open("Child", kRect, 0, ~0u, p);
                 // Put back before the result is checked, so the windows of later cases are again
                 // allocated from a type that can be served.
                 SetDefaultMemType(MEMTYPE_MAIN);
                 EXPECT_EQ(child, nullptr);
             }
             // Count, list and active window are checked together: a creation that fails halfway
             // must not leave the child linked, counted or active.
             EXPECT_EQ(p->childcount, 0);
             EXPECT_TRUE(IsListEmpty(&p->children));
             EXPECT_EQ(IGetActiveWindow(), p);
             EXPECT_EQ(Order(), (std::vector<std::string>{"Parent"}));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        c.run(*this);
        // A failed ASSERT returns from its lambda alone, so the windows are still closed here and
        // the next case starts with an empty list.
        CloseAll();
    }
}

TEST_F(Windows, ANewWindowTakesItsDesignedPlace)
{
    t_Window *d = Open("Backdrop", kRect, WF_BACKDROP);
    EXPECT_EQ(d->node.pri, 0) << "a backdrop in an empty list";
    t_Window *a = Open("A", kRect);
    EXPECT_EQ(a->node.pri, 1) << "one above the first window without WF_IN_FRONT";
    t_Window *e = Open("Backdrop2", kRect, WF_BACKDROP);
    // The list now reads A (1), Backdrop (0), Backdrop2 (-1); the indexed queries at the end of
    // this test depend on that order.
    EXPECT_EQ(e->node.pri, -1) << "the tail's priority less one";
    EXPECT_EQ(a->flags & WF_ACTIVATABLE, WF_ACTIVATABLE);
    EXPECT_EQ(a->UserAreaColour, _IntBase.prefs.colours.SYSTEM_AREA);
    EXPECT_EQ(a->placement, 4);
    EXPECT_EQ(a->icon, 11) << "the system icon without a bank";
    EXPECT_EQ(a->previous, d) << "the window active when it was made";
    EXPECT_EQ(manager->last, e);
    EXPECT_GE(a->minw, 80);
    EXPECT_EQ((manager->flags & WMF_CHANGED), WMF_CHANGED);
    EXPECT_EQ(IFindWindow("a"), a);
    EXPECT_EQ(IFindWindow("Nobody"), nullptr);
    // Index 1 gives Backdrop, the second window, so the command counts from 0.
    T_HANDLER_BLOCK block = {1, 0, 0};
    EXPECT_EQ(manager->handler.command(&manager->handler, 6, &block), reinterpret_cast<uintptr_t>(d));
    block.object = 99;
    EXPECT_EQ(manager->handler.command(&manager->handler, 6, &block), reinterpret_cast<uintptr_t>(e))
        << "the last when n is too large";
}

TEST_F(Windows, FindingInATreePrefersTheFirstWindowsDescendants)
{
    // Second is opened before First and so lies behind it. Both get a child named "Target", and
    // the search has to take the one under the front window, then fall back to the other once that
    // is removed.
    t_Window *second = Open("Second", kRect);
    t_Window *inner = Open("Target", kRect, 0, ~0u, second);
    t_Window *first = Open("First", kRect);
    ISetActiveWindow(first);
    t_Window *deep = Open("Target", kRect, 0, ~0u, first);
    ASSERT_EQ(Order(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(FindWindowInTree(&manager->windows, "target"), deep);
    RemoveWindow(deep);
    EXPECT_EQ(FindWindowInTree(&manager->windows, "Target"), inner);
    EXPECT_EQ(FindWindowInTree(&manager->windows, "Second"), second) << "a top-level match";
}

// ---- removal inside a pass --------------------------------------------------------------------

TEST_F(Windows, AWindowRemovingItselfOnItsFirstDisplayIsRefusedAfterwards)
{
    t_Window *back = Open("Back", {10, 10, 100, 80});
    t_Window *self = Open("Self", {40, 30, 100, 80});
    t_Window *front = Open("Front", {70, 50, 100, 80});
    Watch(back);
    Watch(self);
    Watch(front);
    bool refused = false;
    // The action removes the window from inside its own message, while the frame's pass is still
    // using the record; the checks after the removal need that record to stay readable.
    actions[self] = [&](t_Window *w, uint32_t message) {
        if (message == ACT_FIRSTTIME_RUN) {
            RemoveWindow(w);
            refused = !ISetActiveWindow(w);
            // Its record still reads as a removed window until the pass ends.
            EXPECT_EQ(w->node.type, NT_DELETED);
        }
    };
    RunFrame();
    EXPECT_TRUE(refused) << "the removed window cannot be activated";
    EXPECT_EQ(Order(), (std::vector<std::string>{"Front", "Back"}));
    EXPECT_EQ(drawn, (std::vector<std::string>{"Back", "Front"})) << "the others drawn, back to front";
    // A second frame proves that the list survived the removal: Front is drawn once in each of the
    // two.
    RunFrame();
    EXPECT_EQ(CountsOf("Front").refreshes, 2);
}

TEST_F(Windows, AWindowRemovingTheNextOfAWalkIsSkipped)
{
    t_Window *back = Open("Back", {10, 10, 100, 80});
    t_Window *middle = Open("Middle", {40, 30, 100, 80});
    t_Window *front = Open("Front", {70, 50, 100, 80});
    for (t_Window *w : {back, middle, front}) {
        Watch(w);
    }
    // Each removes the window its walk takes next: the list message goes front to back,
    // the drawing back to front.
    actions[front] = [&](t_Window *, uint32_t message) {
        // Front hears the list message first and removes Middle, the next on the way back. The
        // later drawing pass starts with Back, which removes Front, the next on the way forward.
        if (message == ACT_EXTERNAL_REBUILD) {
            RemoveWindow(middle);
        }
    };
    actions[back] = [&](t_Window *, uint32_t message) {
        if (message == ACT_FIRSTTIME_RUN) {
            RemoveWindow(front);
        }
    };
    RunFrame();
    EXPECT_EQ(Order(), (std::vector<std::string>{"Back"}));
    EXPECT_EQ(drawn, (std::vector<std::string>{"Back"}));
    RunFrame();
    EXPECT_EQ(CountsOf("Back").refreshes, 2);
    // Middle went before the drawing began and Front before its turn came, so neither may have
    // been refreshed.
    EXPECT_EQ(CountsOf("Middle").refreshes + CountsOf("Front").refreshes, 0);
}

// A window handler whose drawing removes its window; the handler after it goes too.
void RemoveOwnWindow(t_Handler *h)
{
    RemoveWindow(reinterpret_cast<t_Window *>(h->data));
}

TEST_F(Windows, AHandlerRemovingItsWindowWhileDrawingEndsThatWindowsWalk)
{
    t_Window *w = Open("Doomed", {10, 10, 100, 80});
    t_Window *other = Open("Other", {200, 10, 100, 80});
    Watch(other);
    // Priority 10 against the 0 that Watch uses puts the remover ahead of the watcher, so a
    // refresh counted for "Doomed" would mean the walk went on after the window had gone.
    ASSERT_NE(NewHandler(&w->handlers, nullptr, RemoveOwnWindow, "Remover", 10, sizeof(t_Handler),
                         reinterpret_cast<uintptr_t>(w)), nullptr);
    Watch(w);
    RunFrame();
    EXPECT_EQ(Order(), (std::vector<std::string>{"Other"}));
    EXPECT_EQ(CountsOf("Doomed").refreshes, 0) << "the walk stopped with its window";
    EXPECT_EQ(CountsOf("Other").refreshes, 1);
}

TEST_F(Windows, RemovalClearsThePointersThatNameTheWindow)
{
    t_Window *w = Open("Gone", kRect);
    t_Window *other = Open("Other", kRect);
    // The pointers are set by hand, so the test needs no mouse input or earlier frame to make them
    // name the window.
    manager->capture = manager->under = manager->last = w;
    _IntBase.drawnwindow = _IntBase.lasttopwindow = w;
    RemoveWindow(w);
    EXPECT_EQ(manager->capture, nullptr);
    EXPECT_EQ(manager->under, nullptr);
    EXPECT_EQ(manager->last, nullptr);
    EXPECT_EQ(_IntBase.drawnwindow, nullptr);
    EXPECT_EQ(_IntBase.lasttopwindow, nullptr);
    EXPECT_EQ(IGetActiveWindow(), other);
}

TEST_F(Windows, ChildrenAreAskedToCloseAndThoseLeftOpenGoWithTheirParent)
{
    t_Window *parent = Open("Parent", kRect);
    t_Window *polite = Open("Polite", kRect, 0, ~0u, parent);
    // Deaf has no action for the terminate message and so stays open when asked; the parent's
    // removal has to take it along. Grand has mask 0 and is still expected to be asked.
    t_Window *deaf = Open("Deaf", kRect, 0, IDCMP_GAIN_CONTEXT, parent);
    t_Window *grand = Open("Grand", kRect, 0, 0, deaf);
    Watch(deaf);
    Watch(grand);
    actions[polite] = [](t_Window *w, uint32_t message) {
        if (message == ACT_TERMINATE) {
            RemoveWindow(w);
        }
    };
    EXPECT_EQ(parent->childcount, 2);
    heard.clear();
    RemoveWindow(parent);
    EXPECT_TRUE(IsListEmpty(&manager->windows));
    EXPECT_EQ(CountsOf("Deaf").lostcontext > 0, true);
    // The messages are searched for rather than compared as a list, so other messages and their
    // order don't matter here.
    EXPECT_NE(std::find(heard.begin(), heard.end(), Heard{"Polite", ACT_TERMINATE}), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), Heard{"Grand", ACT_TERMINATE}), heard.end())
        << "the grandchild is asked too when its parent goes";
}

TEST_F(Windows, AttachingMovesAWindowBetweenLists)
{
    t_Window *a = Open("A", kRect);
    t_Window *b = Open("B", kRect);
    AttachWindow(b, a);
    EXPECT_EQ(Order(), (std::vector<std::string>{"A"})) << "the top-level window left the screen's list";
    EXPECT_EQ(Order(&a->children), (std::vector<std::string>{"B"}));
    EXPECT_EQ(a->childcount, 1);
    EXPECT_EQ(b->parent, a);
    UnattachWindow(b);
    EXPECT_TRUE(IsListEmpty(&a->children));
    EXPECT_EQ(a->childcount, 0);
    EXPECT_EQ(b->parent, nullptr);
    // Attached a second time to show that detaching left the count right: it must be 1 again, not
    // 2.
    AttachWindow(b, a);
    EXPECT_EQ(a->childcount, 1);
}

TEST_F(Windows, ListMessagesSkipDependantsAndReachChildrenDepthFirst)
{
    t_Window *a = Open("A", kRect);
    Open("A1", kRect, 0, ~0u, a);
    Open("Dep", kRect, WF_DEPENDANT);
    heard.clear();
    SendMessageToWindowList(&manager->windows, 0, 0x20, nullptr);
    // Dep is left out because of its flag, and A1 because this call stays on the list it is given.
    // The call below reaches both, with A1 directly after its parent.
    EXPECT_EQ(heard, (std::vector<Heard>{{"A", 0x20}}));
    heard.clear();
    SendMessageToAllWindowList(&manager->windows, 0x21);
    EXPECT_EQ(heard, (std::vector<Heard>{{"Dep", 0x21}, {"A", 0x21}, {"A1", 0x21}}));
}

}  // namespace
