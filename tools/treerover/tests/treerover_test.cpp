// The Treerover: one instance, its keys, the tree the settings fill, the divider, the path
// kept across rebuilds and reopens, bookmarks, the dynamics commands, transparency, a damaged
// stored block, and the plug-in build.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "object/tests/object_fixture.h"
#include "platform/library.h"
#include "vision/scene.h"
#include "tools/toolshell/toolshell.h"
#include "tools/treerover/tests/treerover_fixture.h"

namespace {

using treerovertest::TreeroverTest;
namespace fs = std::filesystem;

// Adds nothing to the shared fixture. The empty subclass gives these tests a suite name of their
// own, since TEST_F takes the suite name from the class.
class Treerover_ : public TreeroverTest {};

// Searches the command list from its head and stops at the first match, so a later registration of
// the same key never shows here. Gives 0 when no command has the key. The Treerover must be open,
// because its state is read without a check.
uint32_t FirstCommandOfKey(uint16_t key)
{
    const APPLICATION_STATE *state = Treerover()->state;
    // The list ends in a node whose succ is null and which is no command. The loop therefore tests
    // n->succ rather than n, and an empty list ends it at once.
    for (t_Node *n = state->commands.head; n->succ != nullptr; n = n->succ) {
        // The cast relies on the node being the first member of t_App_Command.
        const auto *c = reinterpret_cast<const t_App_Command *>(n);
        if (c->key == key) {
            return c->itemcode;
        }
    }
    return 0;
}

// Counts the whole list, so commands without a key or with a key already taken are included.
uint32_t CountCommands()
{
    uint32_t count = 0;
    for (t_Node *n = Treerover()->state->commands.head; n->succ != nullptr; n = n->succ) {
        count++;
    }
    return count;
}

}  // namespace

TEST_F(Treerover_, OpensOnceWithItsWindowGadgetsAndCommands)
{
    t_Window *w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->node.name, "Treerover");
    // Masked, so these bits must all be set while other flags may be anything; the mask on the
    // next line has to match exactly.
    EXPECT_EQ(w->flags & 0x511FC, 0x511FCu);
    EXPECT_EQ(w->mask, 0x200454u);
    EXPECT_EQ(Start("Treerover"), nullptr) << "a second start opens nothing";
    T_TREEROVER *r = Treerover();
    EXPECT_STREQ(r->handler.node.name, "Walker");
    EXPECT_EQ(r->handler.node.pri, -10);
    // The root is the address of exec's own anchor list, not a copy, which is why the root entry
    // below carries the anchor's name.
    EXPECT_EQ(r->root, &_ExecBase.anchor);
    ASSERT_NE(r->tree, nullptr);
    EXPECT_EQ(r->tree->itemcode, 1u);
    EXPECT_EQ(r->tree->width, 128);
    ASSERT_NE(r->divider, nullptr);
    EXPECT_STREQ(r->divider->hover.text, "Drag to adjust width");
    T_TREE_ENTRY *root = TreeroverRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->node.name, _ExecBase.anchor.node.name);
    EXPECT_EQ(root->icon, 4);
    EXPECT_EQ(root->owner, nullptr);
    // An exact total: adding or removing a command of the Treerover means changing this number
    // too.
    EXPECT_EQ(CountCommands(), 65u);
    // Opening only asks for the rebuild. No pass has run yet, so the flag must still be set here.
    EXPECT_EQ(r->status & (TREEROVER_REBUILD), TREEROVER_REBUILD);
    ASSERT_NE(r->objectmenu, nullptr);
    EXPECT_STREQ(r->objectmenu->node.name, "Object");
}

TEST_F(Treerover_, TheFirstCommandRegisteredForAKeyWins)
{
    Open();
    // Each row holds a key, the item code that must answer it and a label for the failure text.
    const struct {
        uint16_t key;
        uint32_t item;
        const char *name;
    } cases[] = {
        {ToolKeyF(1), 124, "F1 rebuilds, not bookmark 1"},
        {ToolKeyF(9), 48, "F9"},
        {'C', 58, "'C' Display Collision"},
        {'F', 56, "'F' Display Forces"},
        {'T', 118, "'T' Top View"},
        {'*', 112, "'*' Restore fov"},
        {'S', 146, "'S' Step"},
        {ToolKeyCtrl('E'), 17, "Ctrl+E"},
        {ToolKeyCtrl('J'), 106, "Ctrl+J"},
        {ToolKeyF(10), 107, "F10"},
        {ToolKeyF(2), 81, "F2 bookmark 2"},
    };
    for (const auto &c : cases) {
        // Checked twice: the list tells which registration comes first, and the key message
        // further down shows that dispatch picks the same one.
        EXPECT_EQ(FirstCommandOfKey(c.key), c.item) << c.name;
        T_KEY_MSG key{c.key, 0};
        if (c.item == 146 || c.item == 48) {
            continue;   // run below on their own
        }
        // An answer of 1 means the key was taken. The last command is compared as well, since 1
        // alone would not tell which command ran.
        EXPECT_EQ(SendWindowMessage(TreeroverWindow(), 0, ACT_KEY, &key), 1u) << c.name;
        EXPECT_EQ(TreeroverLastCommand(), c.item) << c.name;
    }
}

TEST_F(Treerover_, ShowAnchorAndTheHandlerListFillTheTreeAtTheNextPass)
{
    Open();
    Pass();
    EXPECT_EQ(ChildNames(TreeroverRoot()), std::vector<std::string>{"Resources"})
        << "the default settings show neither: the resources root alone";
    Command(TR_SHOW_ANCHOR);
    Command(TR_SHOW_HANDLERS);
    // The commands leave the tree as it is and raise the rebuild flag; the next Pass does the
    // filling.
    EXPECT_NE(Treerover()->status & TREEROVER_REBUILD, 0);
    Pass();
    T_TREE_ENTRY *anchor = Child(TreeroverRoot(), "Anchor");
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->icon, 3);
    T_TREE_ENTRY *handlers = Child(TreeroverRoot(), "Display Handler List");
    ASSERT_NE(handlers, nullptr);
    EXPECT_EQ(handlers->icon, 2);
    EXPECT_FALSE(IsListEmpty(&handlers->children));
    // Every named list of the anchor is there, sorted.
    uint32_t named = 0;
    for (t_Node *n = _ExecBase.anchor.head; n->succ != nullptr; n = n->succ) {
        // Adds 1 for a list with a name and 0 for one without, because unnamed lists get no entry
        // in the tree.
        named += n->name != nullptr;
    }
    const std::vector<std::string> names = ChildNames(anchor);
    EXPECT_EQ(names.size(), named);
    ASSERT_NE(Child(anchor, "Semaphore"), nullptr);
    EXPECT_EQ(Child(anchor, "Semaphore")->owner, &_ExecBase.anchor);

    // The same command switches the branch off again, so it works as a toggle.
    Command(TR_SHOW_ANCHOR);
    Pass();
    EXPECT_EQ(Child(TreeroverRoot(), "Anchor"), nullptr);
    // With N named lists, the dropped branch held N entries for them plus the Anchor entry itself.
    // At least N + 1 entries come back, hence the strict comparison.
    EXPECT_GT(WalkerPoolCount(), names.size()) << "the entries went back to the pool";
}

TEST_F(Treerover_, TheDividerAndTheLayoutPlaceTheInformationArea)
{
    t_Window *w = Open();
    T_TREEROVER *r = Treerover();
    SendWindowMessage(w, 0, ACT_WINDOW_RESIZE, nullptr);
    // Resize and drag leave different gaps beside the tree. At a tree width of 128 the information
    // area starts at 152 after a resize, but at 140 after a drag, with the divider at 132.
    EXPECT_EQ(r->infox, r->tree->width + 24) << "after a resize";
    EXPECT_EQ(r->tree->height, w->user.h);
    SendWindowMessage(w, TR_DIVIDER, ACT_LMOUSE_DOWN, nullptr);
    // Bit 0x4000 of the divider's flags is set while the drag lasts: the button going down sets it
    // and the button coming up clears it.
    EXPECT_NE(r->divider->flags & 0x4000, 0u) << "the drag started";
    SendWindowMessage(w, TR_DIVIDER, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(r->divider->flags & 0x4000, 0u);
    EXPECT_EQ(r->infox, r->tree->width + 12) << "after a drag";
    EXPECT_EQ(r->divider->x, r->tree->width + 4);
    // Ending the drag also copies the width into the configuration.
    EXPECT_EQ(TreeroverConfig()->treewidth, r->tree->width);
}

TEST_F(Treerover_, ThePathSurvivesRebuildsAndAReopen)
{
    Open();
    Command(TR_SHOW_ANCHOR);
    Pass();
    T_TREE_ENTRY *semaphores = Child(Child(TreeroverRoot(), "Anchor"), "Semaphore");
    ASSERT_NE(semaphores, nullptr);
    Select(semaphores);
    EXPECT_EQ(TreeroverCurrentEntry(), semaphores);
    Command(TR_REBUILD);
    Pass();
    // Looked up afresh and compared by name, because a rebuild may hand out different entries and
    // the old pointer must not be relied on.
    T_TREE_ENTRY *again = TreeroverCurrentEntry();
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->node.name, "Semaphore") << "the rebuild reopened the path";
    Close();
    ASSERT_TRUE(tooltest::fs::exists(SetupFile("AppTreerover")));
    T_TREEROVER_CONFIG stored;
    // The block is read back from storage after Close, so this checks what was written and not
    // what the closed instance held in memory.
    const std::vector<uint8_t> block = Stored();
    ASSERT_TRUE(ReadTreeroverBlock(block.data(), uint32_t(block.size()), &stored));
    // The path starts at the root: element 0 is the root entry, 1 is Anchor and 2 is Semaphore.
    ASSERT_EQ(stored.path.size(), 3u);
    EXPECT_EQ(stored.path[1].name, "Anchor");
    EXPECT_EQ(stored.path[2].name, "Semaphore");
    EXPECT_EQ(stored.settings & TRS_ANCHOR, TRS_ANCHOR);

    Open();
    // Opening loads the path but has no filled tree to search, so it stays pending until the pass
    // below finds the entries.
    EXPECT_NE(Treerover()->status & TREEROVER_PATH_PENDING, 0);
    Pass();
    EXPECT_EQ(Treerover()->status & TREEROVER_PATH_PENDING, 0) << "found";
    ASSERT_NE(TreeroverCurrentEntry(), nullptr);
    EXPECT_STREQ(TreeroverCurrentEntry()->node.name, "Semaphore");
}

TEST_F(Treerover_, AStoredPathWhoseEntryIsGoneIsFoundWhenItComesBack)
{
    T_TREEROVER_CONFIG c;
    c.settings = TRS_ANCHOR;
    c.path = {{0, _ExecBase.anchor.node.name}, {0, "Anchor"}, {0, "Late list"}};
    // Stored before Open, since the configuration is taken up when the Treerover opens.
    Store(MakeTreeroverBlock(c));
    Open();
    Pass();
    // The first two steps of the path exist but the last does not, and a partial match must not
    // clear the pending flag.
    EXPECT_NE(Treerover()->status & TREEROVER_PATH_PENDING, 0) << "not there yet";
    t_List late{};
    AddList(&late, "Late list", nullptr, 0);
    // Adding a list to the anchor does not by itself refill the tree, so the rebuild is asked for
    // here.
    Command(TR_REBUILD);
    Pass();
    EXPECT_EQ(Treerover()->status & TREEROVER_PATH_PENDING, 0);
    ASSERT_NE(TreeroverCurrentEntry(), nullptr);
    EXPECT_STREQ(TreeroverCurrentEntry()->node.name, "Late list");
    // The Treerover closes before the list is unlinked, so no tree entry refers to it any longer.
    // The list is a local variable and must leave the anchor before the test returns.
    Close();
    SubList(&late, 0);
}

TEST_F(Treerover_, CtrlF2StoresBookmarkTwoAndF2RecallsItHighlighted)
{
    t_Window *w = Open();
    Command(TR_SHOW_ANCHOR);
    Pass();
    T_TREE_ENTRY *target = Child(Child(TreeroverRoot(), "Anchor"), "Semaphore");
    ASSERT_NE(target, nullptr);
    Select(target);
    // Ctrl is given both as the held qualifier and in the message, and both are taken back before
    // the plain F2.
    SetKeyQualifier(QUAL_CTRL);
    T_KEY_MSG f2{ToolKeyF(2), QUAL_CTRL};
    EXPECT_EQ(SendWindowMessage(w, 0, ACT_KEY, &f2), 1u);
    // Bookmarks count from zero in the array, so F2 belongs to index 1.
    ASSERT_NE(Treerover()->bookmarks[1], nullptr);
    SetKeyQualifier(0);
    Select(TreeroverRoot());
    // Cleared by hand so that the check below proves the recall sets the flag, and not that it was
    // left over from the first Select.
    target->flags &= ~TREE_ENTRY_SELECTED;
    f2.qualifier = 0;
    SendWindowMessage(w, 0, ACT_KEY, &f2);
    // Comparing pointers is valid here because no pass, and so no rebuild, has run since the
    // target was looked up.
    EXPECT_EQ(TreeroverCurrentEntry(), target);
    EXPECT_NE(target->flags & TREE_ENTRY_SELECTED, 0) << "highlight flag 4";
    Close();
    T_TREEROVER_CONFIG stored;
    const std::vector<uint8_t> block = Stored();
    ASSERT_TRUE(ReadTreeroverBlock(block.data(), uint32_t(block.size()), &stored));
    EXPECT_EQ(stored.bookmarks[1].size(), 3u) << "kept in the set-up";
}

namespace {

// The hook function takes no arguments, so the test hands it the world through this variable. Null
// stands for no game world.
cDynWorld *stepworld = nullptr;
cDynWorld *StepWorld()
{
    return stepworld;
}

}  // namespace

TEST_F(Treerover_, PauseTogglesAndStepAdvancesOneFrameLeavingItPaused)
{
    Open();
    // Sets the flags outright, so the toggle starts from a known, unpaused state whatever ran
    // before.
    _Dynamics->flags = DYNAMICS_RUN;
    Command(TR_PAUSE);
    EXPECT_NE(_Dynamics->flags & DYNAMICS_PAUSE, 0u);
    Command(TR_PAUSE);
    EXPECT_EQ(_Dynamics->flags & DYNAMICS_PAUSE, 0u);

    // Two worlds with the same ball: one is stepped by the command, the other directly, and the
    // second gives the height expected after a single frame.
    cDynWorld world(nullptr), reference(nullptr);
    cObject *box = objecttest::AddBall(&world, "Box", 1.0f, {0, 0, 10});
    cObject *same = objecttest::AddBall(&reference, "Box", 1.0f, {0, 0, 10});
    world.ResetObjects();
    reference.ResetObjects();
    Command(TR_STEP);
    // Element 14 of the matrix is the ball's height, which starts at 10 and drops as the world
    // steps.
    EXPECT_EQ(box->body->matrix.m[14], 10.0f) << "no game world running: nothing";
    stepworld = &world;
    SetTreeroverGameWorldHook(StepWorld);
    world.settings.gameflags = GAMEF_WORLD_RUNS;
    _Dynamics->flags = DYNAMICS_RUN | DYNAMICS_PAUSE;
    Command(TR_STEP);
    // The pause is lifted before the reference world is stepped by a direct call.
    _Dynamics->flags = DYNAMICS_RUN;
    reference.Step();
    EXPECT_LT(box->body->matrix.m[14], 10.0f);
    // Exact equality of floats is intended: both worlds do the same arithmetic from the same
    // start, so a second frame or none at all would show as a difference.
    EXPECT_EQ(box->body->matrix.m[14], same->body->matrix.m[14]) << "exactly one frame";
    _Dynamics->flags = DYNAMICS_RUN | DYNAMICS_PAUSE;
    Command(TR_STEP);
    EXPECT_EQ(_Dynamics->flags & (DYNAMICS_PAUSE | DYNAMICS_RACE), DYNAMICS_PAUSE) << "paused, step flag off";
    // The hook and the variable are cleared before the local world is destroyed, or later commands
    // would reach a dead object.
    SetTreeroverGameWorldHook(nullptr);
    stepworld = nullptr;
}

TEST_F(Treerover_, TransparentWindowTakesAlpha7FAndBack)
{
    t_Window *w = Open();
    T_WINDOWOBJINIT init{};
    init.x = 10;
    init.y = 10;
    init.w = 50;
    init.h = 40;
    init.flags = WF_CHILD | WF_CLIP_PARENT;
    init.parent = w;
    init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
    // The child window is there to show that the change of transparency reaches the windows inside
    // as well.
    auto *child = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Child"),
                                                       &init));
    ASSERT_TRUE(IsWindow(child));
    T_KEY_MSG f10{ToolKeyF(10), 0};
    SendWindowMessage(w, 0, ACT_KEY, &f10);
    // The top byte of the colour is its alpha, so the shift drops the other 24 bits: 0x7F is about
    // half, 0xFF is opaque.
    EXPECT_EQ(w->UserAreaColour >> 24, 0x7Fu);
    EXPECT_EQ(child->UserAreaColour >> 24, 0x7Fu);
    EXPECT_NE(w->flags & 0x100000, 0u);
    SendWindowMessage(w, 0, ACT_KEY, &f10);
    EXPECT_EQ(w->UserAreaColour >> 24, 0xFFu);
    EXPECT_EQ(child->UserAreaColour >> 24, 0xFFu);
    EXPECT_EQ(w->flags & 0x100000, 0u);
}

TEST_F(Treerover_, DisableMemoryChecksKeepsTheRegionBits)
{
    Open();
    const uint32_t before = _ExecBase.memflags;
    // Turns on bits 2 to 6 so that the command has something to clear. If the flags were 0x03,
    // they become 0x7F here and must be 0x03 again after it.
    _ExecBase.memflags = before | 0x7C;
    Command(TR_MEMORY_CHECKS);
    EXPECT_EQ(_ExecBase.memflags, before & ~0x7Cu) << "bits 0 and 1 stay";
    // The flags are global to the process, so later tests need the old value back.
    _ExecBase.memflags = before;
}

TEST_F(Treerover_, ADamagedStoredBlockGivesTheDefaults)
{
    T_TREEROVER_CONFIG c;
    // A valid width other than the default: reading 128 afterwards shows that the whole block was
    // refused, not just its path.
    c.treewidth = 200;
    c.path = {{0, "Anchor"}};
    std::vector<uint8_t> block = MakeTreeroverBlock(c);
    // The block really holds a single path record, so a reader that believed this count would run
    // far past its end.
    PutLe32(block.data() + 16, 1000);   // a count of records past the end
    Store(block);
    Open();
    ASSERT_NE(TreeroverConfig(), nullptr);
    EXPECT_EQ(TreeroverConfig()->treewidth, 128);
    EXPECT_TRUE(TreeroverConfig()->path.empty());
    EXPECT_EQ(Treerover()->path, nullptr);
}

TEST_F(Treerover_, ThePluginBuildHasFiveMenusAndItsOwnHandlerListName)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(ZVX_TREEROVER_PLUGIN, &names, &error)) << error;
    // Compared as a whole list, so any further exported function makes this fail.
    EXPECT_EQ(names, std::vector<std::string>{"Dll_OpenWalkerWindow"});
    platform::Library *library = platform::OpenLibrary(ZVX_TREEROVER_PLUGIN, &error);
    ASSERT_NE(library, nullptr) << error;
    auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenWalkerWindow"));
    ASSERT_NE(open, nullptr);
    RegisterSessionApplication(AddApplication("Treerover Plug-in", open, "AppWalkerIcons"));
    t_Window *w = Start("Treerover Plug-in", 30, 30, 400, 300);
    ASSERT_TRUE(IsWindow(w));
    std::vector<std::string> titles;
    for (t_Node *n = w->menus->strip.head; n->succ != nullptr; n = n->succ) {
        const auto *m = reinterpret_cast<const t_Menu *>(n);
        // Hidden titles are left out, since the comparison is with the menus a user sees.
        if (m->type == MENU_TITLE && (m->flags & MENUF_HIDDEN) == 0) {
            titles.emplace_back(n->name);
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Settings", "View", "Tools", "Help"}));
    SendWindowMessage(w, TR_SHOW_HANDLERS, APP_MENU_MESSAGE, nullptr);
    // The plug-in's instance is reached through its window, and its refresh is called directly
    // where the other tests use Pass.
    auto *handler = reinterpret_cast<t_Handler *>(w->appdata);
    ASSERT_NE(handler, nullptr);
    handler->refresh(handler);
    auto *tree = static_cast<t_Tree *>(FindGadgetByItemCode(w, TR_TREE)->typedata);
    // The first entry of the tree gadget's contents is the root, under which the branches hang.
    auto *root = reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head);
    EXPECT_NE(Child(root, "Main Handler List"), nullptr);
    EXPECT_NE(CurrentWindowManager()->windowlisthook, nullptr) << "installed while it runs";
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    // No hook and no list keeps a walker of the library, which may be unloaded now.
    EXPECT_EQ(CurrentWindowManager()->windowlisthook, nullptr);
    EXPECT_EQ(CurrentWindowManager()->gadgetlisthook, nullptr);
    EXPECT_EQ(CurrentWindowManager()->windows.walker, nullptr);
    EXPECT_EQ(_IntBase.controllist.walker, nullptr);
    // Both paths are made canonical before comparison, because the loader may report the same file
    // under another spelling.
    const std::string vap = fs::canonical(ZVX_TREEROVER_PLUGIN).string();
    for (t_Node *n = _ExecBase.anchor.head; n->succ != nullptr; n = n->succ) {
        const t_ListWalker walker = reinterpret_cast<t_List *>(n)->walker;
        Dl_info info{};
        // dladdr tells which loaded file an address lies in. Lists without a walker and addresses
        // it cannot place are passed over.
        if (walker != nullptr && dladdr(reinterpret_cast<void *>(walker), &info) != 0 && info.dli_fname != nullptr) {
            EXPECT_NE(fs::canonical(info.dli_fname).string(), vap) << n->name;
        }
    }
}

namespace {

// One call of the walker with its arguments as received. The pointers are borrowed and are good
// for comparison only while their targets live.
struct WalkerCall {
    void *data;
    uint32_t mode;
    int16_t infox;
    T_TREE_ENTRY *entry;
};
std::vector<WalkerCall> walkercalls;

// Answers 1 for the mouse mode alone, so the handler's answer of 1 further down can be traced to
// this walker.
uint16_t RecordingWalker(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *entry)
{
    walkercalls.push_back({data, mode, infox, entry});
    return mode == WALKER_MOUSE ? 1 : 0;
}

std::vector<uint32_t> Modes()
{
    std::vector<uint32_t> modes;
    for (const WalkerCall &c : walkercalls) {
        modes.push_back(c.mode);
    }
    return modes;
}

}  // namespace

TEST_F(Treerover_, TheSelectedEntrysWalkerGetsEachMode)
{
    // The list and its node are linked in before the Treerover opens, so the first fill of the
    // tree already finds them.
    t_List walked{};
    AddList(&walked, "Walked", nullptr, 0);
    walked.walker = RecordingWalker;
    t_Node node{};
    node.name = const_cast<char *>("Thing");
    AddTail(&walked, &node);
    t_Window *w = Open();
    Command(TR_SHOW_ANCHOR);
    // Emptied just before the pass, so what follows is recorded by the fill alone.
    walkercalls.clear();
    Pass();
    ASSERT_EQ(walkercalls.size(), 1u);
    EXPECT_EQ(walkercalls[0].mode, WALKER_ADDED) << "mode 0 when the entry was added";
    EXPECT_EQ(walkercalls[0].infox, 0);
    T_TREE_ENTRY *thing = Child(Child(Child(TreeroverRoot(), "Anchor"), "Walked"), "Thing");
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->owner, &walked);
    EXPECT_EQ(thing->data, &node);
    Select(thing);
    walkercalls.clear();
    Pass();
    Pass();
    // The first pass gives SELECT and then SHOW because the shown data is new; the second gives
    // SHOW alone.
    EXPECT_EQ(Modes(), (std::vector<uint32_t>{WALKER_SELECT, WALKER_SHOW, WALKER_SHOW}))
        << "mode 5 once when the shown data changes, mode 1 every pass";
    EXPECT_EQ(walkercalls[1].data, &node);
    EXPECT_EQ(walkercalls[1].infox, Treerover()->infox);
    EXPECT_EQ(Treerover()->owner, &walked);

    const struct {
        uint32_t event;
        uint32_t mode;
    } events[] = {{ACT_LMOUSE_DOWN, WALKER_SELECT}, {ACT_RMOUSE_DOWN, WALKER_SELECT}, {ACT_LMOUSE_UP, WALKER_RELEASE},
                  {ACT_LMOUSE_DBL, WALKER_DOUBLE_CLICK}, {ACT_RMOUSE_UP, WALKER_RELEASE}};
    for (const auto &e : events) {
        // Cleared for each event, so the count of one proves that an event does not reach the
        // walker twice.
        walkercalls.clear();
        SendWindowMessage(w, TR_TREE, e.event, nullptr);
        ASSERT_EQ(walkercalls.size(), 1u) << e.event;
        EXPECT_EQ(walkercalls[0].mode, e.mode) << e.event;
        EXPECT_EQ(walkercalls[0].entry, thing);
    }
    walkercalls.clear();
    T_KEY_MSG del{0x109, 0};
    EXPECT_EQ(SendWindowMessage(w, 0, ACT_KEY, &del), 1u);
    T_KEY_MSG edit{ToolKeyCtrl('E'), 0}, reload{ToolKeyCtrl('R'), 0};
    SendWindowMessage(w, 0, ACT_KEY, &edit);
    SendWindowMessage(w, 0, ACT_KEY, &reload);
    T_MOUSE_MSG mouse{10, 10, 0, ACT_LMOUSE_DOWN};
    // The mouse mode is driven by calling the handler's command directly rather than through a
    // window message.
    EXPECT_EQ(Treerover()->handler.command(&Treerover()->handler, ICMD_MOUSE,
                                           reinterpret_cast<T_HANDLER_BLOCK *>(&mouse)),
              1u)
        << "mode 3's answer is the handler's";
    ASSERT_EQ(Modes(), (std::vector<uint32_t>{WALKER_DELETE, WALKER_EDIT, WALKER_RELOAD, WALKER_MOUSE}));
    EXPECT_EQ(walkercalls[1].entry, nullptr) << "Edit passes no entry";
    EXPECT_EQ(walkercalls[1].data, &node) << "the data last shown";
    EXPECT_EQ(walkercalls[2].entry, thing);
    // In this mode the data is the Treerover's window, not the node on show.
    EXPECT_EQ(walkercalls[3].data, w);
    // Closed first, so that no entry still points at the local list and node when they are
    // unlinked.
    Close();
    SubList(&walked, 0);
}

TEST_F(Treerover_, FullScreenMaximisesTheFirstWalkerWindowAndComesBack)
{
    t_Window *w = Open();
    T_WINDOWOBJINIT init{};
    init.w = 50;
    init.h = 40;
    init.flags = WF_CHILD | WF_CLIP_PARENT;
    init.parent = w;
    init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
    auto *walker = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Walker"),
                                                        &init));
    ASSERT_TRUE(IsWindow(walker));
    T_KEY_MSG f9{ToolKeyF(9), 0};
    SendWindowMessage(w, 0, ACT_KEY, &f9);
    EXPECT_NE(TreeroverConfig()->settings & TRS_FULLSCREEN, 0);
    EXPECT_EQ(w->flags & WF_BORDER, 0u);
    EXPECT_EQ(walker->pos.w, w->user.w) << "over the whole window";
    SendWindowMessage(w, 0, ACT_KEY, &f9);
    EXPECT_NE(w->flags & WF_BORDER, 0u);
    EXPECT_EQ(w->bordersize, 4);
    // With the divider at 132 and a user width of 400, the walker window must be 400 - 132 - 7 =
    // 261 wide.
    EXPECT_EQ(walker->pos.w, w->user.w - Treerover()->divider->x - 7) << "right of the divider again";
}

TEST_F(Treerover_, ReinitRestoresTheShownScenesWorldAndKeepsThePause)
{
    Open();
    static t_scene scene{};
    cDynWorld world(nullptr);
    cObject *box = objecttest::AddBall(&world, "Box", 1.0f, {0, 0, 10});
    world.ResetObjects();
    // Saved before the steps, while the ball is still at 10; that is the height Reinit has to
    // bring back.
    world.SaveObjectStates();
    _Dynamics->flags = DYNAMICS_RUN;
    world.Step();
    world.Step();
    ASSERT_LT(box->body->matrix.m[14], 10.0f);
    scene.resource.resource.node.type = RT_SCENES;
    scene.dynamics = &world;
    Treerover()->shown = &scene;
    _Dynamics->flags = DYNAMICS_RUN | DYNAMICS_PAUSE;
    Command(TR_REINIT);
    EXPECT_EQ(box->body->matrix.m[14], 10.0f) << "the saved states back";
    EXPECT_NE(_Dynamics->flags & DYNAMICS_PAUSE, 0u) << "paused as it was";
    // Both pointers are cleared because the world is local, while the static scene and the
    // Treerover outlive this block.
    Treerover()->shown = nullptr;
    scene.dynamics = nullptr;
}
