// The Treerover window drawn on llvmpipe with "Show Anchor" and "Show Main Handler" on and the
// tree opened two levels, pinned as a golden frame of the window.
#include <gtest/gtest.h>

#include "intuition/tests/harness.h"
#include "limner/bank.h"
#include "tools/walker/walker.h"
#include "tools/treerover/tests/treerover_fixture.h"

namespace {

class TreeroverFrame : public treerovertest::TreeroverTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Gl); }
};

TEST_F(TreeroverFrame, TheTreeShowsTheAnchorAndTheDisplayHandlers)
{
    HidePointer();
    T_TREEROVER_CONFIG c;
    c.settings = TRS_SORT | TRS_ANCHOR | TRS_HANDLERS;
    Store(MakeTreeroverBlock(c));
    t_Window *w = Open(300, 220);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(WalkerIconBank(), nullptr);
    EXPECT_EQ(GetBankTextureCount(WalkerIconBank()), 7u) << "the window, handler, list, anchor, root, node, resources";
    RunFrame();
    T_TREE_ENTRY *anchor = Child(TreeroverRoot(), "Anchor");
    T_TREE_ENTRY *handlers = Child(TreeroverRoot(), "Display Handler List");
    ASSERT_NE(anchor, nullptr);
    ASSERT_NE(handlers, nullptr);
    // Two levels below the root: the handler list's entries, then the anchor closed below them.
    handlers->flags |= TREE_ENTRY_OPEN;
    TreeroverTree()->flags |= TREE_MEASURE;
    RunFrame();
    RunFrame();
    const T_RPOS p = w->pos;
    ASSERT_LE(p.w, 320);
    ASSERT_LE(p.h, 240);
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("treerover_golden.tga", Captured(), p.w, p.h);
}

TEST_F(TreeroverFrame, AWindowsPageShowsItsMapOfTheScreen)
{
    HidePointer();
    T_TREEROVER_CONFIG c;
    c.settings = TRS_SORT | TRS_HANDLERS;
    c.treewidth = 70;
    Store(MakeTreeroverBlock(c));
    t_Window *w = Open(320, 240);
    ASSERT_NE(w, nullptr);
    RunFrame();
    T_TREE_ENTRY *manager = Child(Child(TreeroverRoot(), "Display Handler List"), "Window");
    ASSERT_NE(manager, nullptr);
    T_TREE_ENTRY *self = Child(manager, "Treerover");
    ASSERT_NE(self, nullptr);
    Select(self);
    TreeroverTree()->flags |= TREE_MEASURE;
    RunFrame();
    RunFrame();
    const T_RPOS p = w->pos;
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("treerover_window_page_golden.tga", Captured(), p.w, p.h);
}

}  // namespace
