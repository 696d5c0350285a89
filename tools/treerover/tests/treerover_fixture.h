// The Treerover tests' fixture: the tool fixture's system with the dynamics system running,
// the Treerover registered and started through LoadApplication, display passes run by hand
// (the "Walker" handler's refresh) and commands sent as the keys and menus send them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "application/appcommands.h"
#include "gadget/tree.h"
#include "intuition/menubox.h"
#include "object/dynamics.h"
#include "tools/toolshell/tests/tool_fixture.h"
#include "tools/treerover/treerover.h"

namespace treerovertest {

// The child of the entry with the name, or null.
inline T_TREE_ENTRY *TreeChild(T_TREE_ENTRY *e, std::string_view name)
{
    for (t_Node *n = e != nullptr ? e->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && name == n->name) {
            return reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    return nullptr;
}

// The Treerover tree's current line moved to the entry (open along its path).
inline void SelectTreeEntry(T_TREE_ENTRY *e)
{
    ResetTreeEntry(TreeroverTree());
    t_List *index = MakeTreeSearchIndex(TreeroverTree(), e);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(SetTreeFromSearchIndex(TreeroverTree(), index, nullptr), e);
    RemoveTreeSearchIndex(index);
}

class TreeroverTest : public tooltest::ToolTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Recording); }
    void Begin(gpu::Backend backend)
    {
        StartTools(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (_Dynamics == nullptr) {
            InitDynamics(50, 1000);
            ownsdynamics = true;
        }
        _Dynamics->flags = DYNAMICS_RUN;
        RegisterTreerover();
        RegisterAll();
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
    }
    void TearDown() override
    {
        if (TreeroverWindow() != nullptr) {
            Close();
        }
        SetTreeroverGameWorldHook(nullptr);
        SetKeyQualifier(0);
        if (ownsdynamics) {
            CloseDynamics();
        }
        tooltest::ToolTest::TearDown();
    }
    t_Window *Open(int16_t w = 480, int16_t h = 300)
    {
        t_Window *window = Start("Treerover", 20, 20, w, h);
        EXPECT_TRUE(IsWindow(window));
        return window;
    }
    static void Close() { SendWindowMessage(TreeroverWindow(), 0, ACT_TERMINATE, nullptr); }
    static void Pass() { TreeroverRefresh(&Treerover()->handler); }
    static uint32_t Command(uint32_t item)
    {
        return SendWindowMessage(TreeroverWindow(), item, APP_MENU_MESSAGE, nullptr);
    }
    static void Store(const std::vector<uint8_t> &block) { StoreSetup("AppTreerover", block); }
    static std::vector<uint8_t> Stored() { return StoredSetup("AppTreerover"); }
    static T_TREE_ENTRY *Child(T_TREE_ENTRY *e, const char *name) { return TreeChild(e, name); }
    static std::vector<std::string> ChildNames(const T_TREE_ENTRY *e)
    {
        std::vector<std::string> names;
        for (t_Node *n = e->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            names.emplace_back(n->name != nullptr ? n->name : "");
        }
        return names;
    }
    static void Select(T_TREE_ENTRY *e) { SelectTreeEntry(e); }

    bool ownsdynamics = false;
};

}  // namespace treerovertest
