// Stockroom's windows: new blocks numbered in one run, a folder dropped on a block window
// filling it and marking it unsaved, Delete taking a branch with its children, the same file
// opened twice activating the first window (two of one name from two folders both open), the
// close question's answers, a failed walk leaving the block as it was, the block type served
// only while the tool is open, and the set-up block.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "application/asksave.h"
#include "application/drop.h"
#include "application/tests/app_fixture.h"
#include "exec/tests/testing.h"
#include "gadget/tree.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "plugins/stockroom/stockroom.h"
#include "selectors/filesel.h"
#include "tools/walker/walker.h"

namespace {

namespace fs = std::filesystem;

// Exercises the tool from outside, by window messages and direct calls, and checks that the
// block's own data, the tree gadget showing it and the window's unsaved bit agree. The fixture
// opens a main window for each test and points the StockroomAskSave hook at a stub, so the close
// question is answered from the answer global and counted in asked, with no box on screen. Block
// windows are children of main, filled from folders built under tmp. Closing takes a message and
// then a RunFrame before the result is looked at. The last test needs none of this and checks only
// the bytes of the configuration block.
uint32_t answer = ASK_SAVE_CANCEL, asked = 0;
uint32_t Answer(t_Window *, const char *, const char *)
{
    asked++;
    return answer;
}

// Both globals and the hook outlive a test, so SetUp puts them into a known state each time. The
// main pointer is only good until a test terminates that window.
class StockroomWindows : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked again here before anything touches the application.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        tmp = exectest::UniqueTempFolder("stockroom");
        // Has to come before Open, which loads the tool by this registered name.
        Register(STOCKROOM_MAIN_NAME)->definition = AddApplication(STOCKROOM_MAIN_NAME, OpenStockroomTool, "");
        main = Open();
        ASSERT_NE(main, nullptr);
        asked = 0;
        answer = ASK_SAVE_CANCEL;
        StockroomAskSave = Answer;
        RunFrame();
    }
    void TearDown() override
    {
        StockroomAskSave = AskSaveChanges;
        answer = ASK_SAVE_NO;
        CloseAll();
        RemoveBlockType();
        exectest::RemoveTempFolder(tmp);
        AppTest::TearDown();
    }
    // Gives null when the tool is already open, which the numbering test relies on.
    static t_Window *Open()
    {
        T_CREATE_APPLICATION record{};
        record.x = 0, record.y = 0, record.width = 500, record.height = 400;
        return LoadApplication(STOCKROOM_MAIN_NAME, &record);
    }
    // Imitates a folder dropped by the user: the path is split into parent and last part, so
    // tmp/tree is sent as folder tmp with the name "tree".
    void Drop(t_Window *window, const fs::path &folder)
    {
        const std::string parent = exectest::Sys(folder.parent_path());
        const std::string name = folder.filename().string();
        // Holds bare pointers into parent and name, so both strings are named locals that live
        // past the send; temporaries would be gone by then.
        T_DROPPED_FILE file{parent.c_str(), name.c_str()};
        SendWindowMessage(window, DROP_FILE, ACT_RECEIVE_OBJECT, &file);
        RunFrame();
    }
    // A walk of this tree should yield five entries: one.txt, sub, sub/two.txt, sub/inner and
    // sub/inner/three.txt. The .svn folder is there to be left out; with it and its file the count
    // would be seven.
    fs::path Tree()
    {
        const fs::path f = tmp / "tree";
        exectest::Write(f / "one.txt", "1");
        exectest::Write(f / "sub" / "two.txt", "22");
        exectest::Write(f / "sub" / "inner" / "three.txt", "333");
        exectest::Write(f / ".svn" / "x", "x");
        return f;
    }
    static t_Tree *TreeOf(T_BLOCK_WINDOW *bw) { return static_cast<t_Tree *>(bw->tree->typedata); }
    // Counts the entries at all depths, closed folders included. The loop stops at the list's end
    // node, the one with a null succ, so an empty list gives 0.
    static uint32_t Branches(const t_List *list)
    {
        uint32_t n = 0;
        for (const t_Node *c = list->head; c->succ != nullptr; c = c->succ) {
            // For the sample tree, one.txt adds 1 and sub adds 1 + 3 (two.txt, inner, three.txt),
            // giving 5.
            n += 1 + Branches(&reinterpret_cast<const T_TREE_ENTRY *>(c)->children);
        }
        return n;
    }
    // Still one of the main window's block windows (a removed one is not read).
    bool Alive(const t_Window *w) const
    {
        // Only the address of w is compared, because w may already be freed. The window is looked
        // into through the list's own node, once the list has shown that it is still there.
        for (t_Node *c = main->children.head; c->succ != nullptr; c = c->succ) {
            if (reinterpret_cast<t_Window *>(c) == w) {
                return FindBlockWindow(reinterpret_cast<t_Window *>(c)) != nullptr;
            }
        }
        return false;
    }
    t_Window *main = nullptr;
    fs::path tmp;
};

TEST_F(StockroomWindows, NewBlocksAreNumberedInOneRunAndTheTypeIsServedWhileOpen)
{
    EXPECT_NE(GetResourceHandler(RT_BLOCKS), nullptr);
    EXPECT_EQ(Open(), nullptr) << "a second open activates the first";
    ASSERT_TRUE(RunStockroomCommand(STOCKROOM_CMD_NEW));
    ASSERT_TRUE(RunStockroomCommand(STOCKROOM_CMD_NEW));
    std::vector<std::string> names;
    for (t_Node *c = main->children.head; c->succ != nullptr; c = c->succ) {
        if (FindBlockWindow(reinterpret_cast<t_Window *>(c)) != nullptr) {
            names.emplace_back(c->name);
        }
    }
    // Sorted so that the check does not depend on the order in which main keeps its children.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Block-1", "Block-2"}));
    // The block opened last is the current one, hence Block-2 below.
    T_BLOCK_WINDOW *bw = FindBlockWindow(StockroomTool()->current);
    ASSERT_NE(bw, nullptr);
    EXPECT_STREQ(bw->block->name, "Block-2");
    EXPECT_EQ(bw->window->pos.w, STOCKROOM_BLOCK_SIZE);
    ASSERT_NE(bw->tree, nullptr);
    EXPECT_EQ(bw->tree->itemcode, STOCKROOM_TREE_ITEM);
    SendWindowMessage(main, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(GetResourceHandler(RT_BLOCKS), nullptr);
}

TEST_F(StockroomWindows, ADroppedFolderFillsTheBlockDeleteTakesABranchAndBothMarkIt)
{
    // A null path opens a new, empty block; the last argument is its number.
    t_Window *w = OpenBlockWindow(main, nullptr, 1);
    T_BLOCK_WINDOW *bw = FindBlockWindow(w);
    ASSERT_NE(bw, nullptr);
    const fs::path f = Tree();
    Drop(w, f);
    EXPECT_NE(w->state & STOCKROOM_UNSAVED, 0u);
    EXPECT_EQ(CountBlockEntries(&bw->block->entries), 5u) << "no .svn";
    // The block's entries and the gadget's branches are separate lists, so each is counted on its
    // own.
    EXPECT_EQ(Branches(&TreeOf(bw)->contents), 5u);
    EXPECT_EQ(std::string(bw->block->source.text), exectest::Sys(f));
    // Cleared by hand, so that the bit found set after the key can only come from Delete and not
    // from the earlier drop.
    w->state &= ~STOCKROOM_UNSAVED;
    // Line 0 is "one.txt", line 1 the folder "sub" (closed): Delete takes it with its three.
    TreeOf(bw)->current = 1;
    T_KEY_MSG key{};
    key.code = KEYCODE_DELETE;
    SendWindowMessage(w, 0, ACT_KEY, &key);
    EXPECT_NE(w->state & STOCKROOM_UNSAVED, 0u);
    // Of five entries, sub goes with two.txt, inner and three.txt, which leaves one.txt.
    EXPECT_EQ(CountBlockEntries(&bw->block->entries), 1u);
    EXPECT_EQ(Branches(&TreeOf(bw)->contents), 1u);
}

TEST_F(StockroomWindows, FilesShowTheIconOfTheirRegisteredTypeAndFoldersTheFolderIcon)
{
    // "txt" registered as an application registers its file type, with its icon bank.
    T_EXTENSION ext{};
    ext.node.name = const_cast<char *>("txt");
    ext.icons = _IntBase.prefs.iconbank;
    ext.words[0] = 7;
    // The global list links this stack object itself, so it must be taken out again before the
    // test returns.
    AddTail(&_IntBase.extensions, &ext.node);
    t_Window *w = OpenBlockWindow(main, nullptr, 1);
    T_BLOCK_WINDOW *bw = FindBlockWindow(w);
    ASSERT_NE(bw, nullptr);
    const fs::path f = Tree();
    exectest::Write(f / "four.dat", "4444");
    Drop(w, f);
    // The type is needed only while the drop fills the tree: the checks below find bank and icon
    // in the entries after it has gone.
    SubNode(&ext.node);
    const auto branch = [bw](const char *name) {
        const t_Node *n = FindNode(TreeOf(bw)->contents.head, name);
        // A search that finds nothing may end on the list's end node instead of null, so a null
        // succ counts as not found too. Only top-level entries are searched.
        return n != nullptr && n->succ != nullptr ? reinterpret_cast<const T_TREE_ENTRY *>(n) : nullptr;
    };
    const T_TREE_ENTRY *txt = branch("one.txt"), *unknown = branch("four.dat"), *folder = branch("sub");
    ASSERT_NE(txt, nullptr);
    ASSERT_NE(unknown, nullptr);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(txt->bank, _IntBase.prefs.iconbank);
    EXPECT_EQ(txt->icon, 7u) << "the type's icon";
    EXPECT_EQ(unknown->bank, nullptr) << "an unknown type shows no icon";
    EXPECT_NE(folder->bank, nullptr);
    EXPECT_EQ(folder->icon, STOCKROOM_FOLDER_ICON);
}

TEST_F(StockroomWindows, AFailedWalkLeavesTheBlockAsItWas)
{
    t_Window *w = OpenBlockWindow(main, nullptr, 1);
    T_BLOCK_WINDOW *bw = FindBlockWindow(w);
    Drop(w, Tree());
    w->state &= ~STOCKROOM_UNSAVED;
    fs::path deep = tmp / "deep";
    // Builds deep/d/d/... with 65 folders below deep, more nesting than the walk accepts.
    for (int i = 0; i < 65; i++) {
        deep /= "d";
    }
    fs::create_directories(deep);
    // Called directly instead of through Drop, to see the result the message would hide.
    EXPECT_FALSE(FillBlockFromFolder(bw, exectest::Sys(tmp).c_str(), "deep"));
    // The five entries of the earlier drop are still there, so a fill may not empty the block
    // before its walk has succeeded.
    EXPECT_EQ(CountBlockEntries(&bw->block->entries), 5u);
    EXPECT_EQ(w->state & STOCKROOM_UNSAVED, 0u);
    // A link is not taken as a folder.
    fs::create_directory_symlink(tmp / "tree", tmp / "linked");
    EXPECT_FALSE(FillBlockFromFolder(bw, exectest::Sys(tmp).c_str(), "linked"));
}

TEST_F(StockroomWindows, SavedClosedAndReopenedGivesTheSameTreeAndTheSameFileActivatesItsWindow)
{
    t_Window *w = OpenBlockWindow(main, nullptr, 1);
    T_BLOCK_WINDOW *bw = FindBlockWindow(w);
    const fs::path f = Tree();
    Drop(w, f);
    const fs::path file = tmp / "one" / "kept.blk";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(SaveBlockWindow(bw, exectest::Sys(file).c_str()));
    EXPECT_EQ(w->state & STOCKROOM_UNSAVED, 0u);
    // Saving renames the window after the file, without its extension.
    EXPECT_STREQ(w->node.name, "kept");
    // Kept as a copy because the window, and bw with it, goes away below; the reopened block is
    // compared with these bytes.
    const std::vector<uint8_t> saved = exectest::ReadBytes(file);
    EXPECT_EQ(saved, EncodeBlockImage(bw->block));
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(asked, 0u) << "a saved block closes without asking";
    t_Window *again = OpenBlockWindow(main, exectest::Sys(file).c_str(), 0);
    T_BLOCK_WINDOW *back = FindBlockWindow(again);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EncodeBlockImage(back->block), saved);
    EXPECT_STREQ(back->block->source.text, exectest::Sys(f).c_str());
    // The same path gives back the very window already open, not a second one or null.
    EXPECT_EQ(OpenBlockWindow(main, exectest::Sys(file).c_str(), 0), again);
    // The same name from another folder is another block.
    const fs::path other = tmp / "two" / "kept.blk";
    fs::create_directories(other.parent_path());
    fs::copy_file(file, other);
    t_Window *second = OpenBlockWindow(main, exectest::Sys(other).c_str(), 0);
    ASSERT_NE(second, nullptr);
    // Both windows are called "kept", so a block must be recognised by its full path and not by
    // its name.
    EXPECT_NE(second, again);
}

TEST_F(StockroomWindows, ADamagedFileOpensNoWindow)
{
    const fs::path file = tmp / "bad.blk";
    exectest::Write(file, "BLK\0 not a block");
    uint32_t before = 0;
    for (t_Node *c = main->children.head; c->succ != nullptr; c = c->succ) {
        before++;
    }
    EXPECT_EQ(OpenBlockWindow(main, exectest::Sys(file).c_str(), 0), nullptr);
    uint32_t after = 0;
    for (t_Node *c = main->children.head; c->succ != nullptr; c = c->succ) {
        // No frame has run since the failed open, so a window already given up may still be linked
        // as NT_DELETED; it is not counted.
        after += reinterpret_cast<t_Window *>(c)->node.type != NT_DELETED ? 1 : 0;
    }
    EXPECT_LE(after, before);
}

TEST_F(StockroomWindows, ClosingAnUnsavedBlockAsksAndEachAnswerDoesItsPart)
{
    const fs::path f = Tree();
    // No: closed, nothing written.
    t_Window *w = OpenBlockWindow(main, nullptr, 1);
    Drop(w, f);
    answer = ASK_SAVE_NO;
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(asked, 1u);
    EXPECT_FALSE(Alive(w));
    // Cancel: kept.
    w = OpenBlockWindow(main, nullptr, 2);
    Drop(w, f);
    answer = ASK_SAVE_CANCEL;
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_TRUE(Alive(w));
    // Yes without a file: the save-as selector.
    answer = ASK_SAVE_YES;
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    // With no path to write to, Yes only opens the selector and notes which window it is for; the
    // block stays open until a file is chosen.
    EXPECT_NE(StockroomTool()->selector, nullptr);
    EXPECT_EQ(StockroomTool()->savetarget, w);
    EXPECT_TRUE(Alive(w));
    // Yes with a file: saved, then closed.
    const fs::path file = tmp / "yes.blk";
    T_BLOCK_WINDOW *bw = FindBlockWindow(w);
    ASSERT_TRUE(SaveBlockWindow(bw, exectest::Sys(file).c_str()));
    // Saving gave the block its path. With the file removed, finding it again below proves that
    // the close wrote it.
    fs::remove(file);
    // The save cleared the unsaved bit, so another drop is needed for the close to ask again;
    // answer is still Yes.
    Drop(w, f);
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(Alive(w));
}

TEST_F(StockroomWindows, TheBlockTypeShowsInTheResourceWalkerWithItsIconRowWhileOpen)
{
    T_TREE_ENTRY root{};
    InitList(&root.children, "Tree contents", RemoveTreeContents, 0);
    AddListToWalkerTreeWithIcons(&root, &_ResourceBase.handlers, ResourceTypeIcons, true);
    const T_TREE_ENTRY *blocks = nullptr;
    for (t_Node *n = root.children.head; n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_TREE_ENTRY *>(n);
        if (e->name.text != nullptr && std::string(e->name.text) == BLOCK_LIST_NAME) {
            blocks = e;
        }
    }
    ASSERT_NE(blocks, nullptr) << "the handler \"Blocks\" is listed";
    // The icon table starts at RT_FIRST, so a type's row is its number less RT_FIRST.
    EXPECT_STREQ(ResourceTypeIcons[RT_BLOCKS - RT_FIRST].bankname, "AppResourceIcons");
    // Frees the entries, so blocks must not be used after this.
    EmptyList(&root.children, sizeof(T_TREE_ENTRY));
    SendWindowMessage(main, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    bool listed = false;
    for (t_Node *n = _ResourceBase.handlers.head; n->succ != nullptr; n = n->succ) {
        // Handlers may have no name, and building a std::string from null is undefined, so the
        // null test comes first.
        listed = listed || (n->name != nullptr && std::string(n->name) == BLOCK_LIST_NAME);
    }
    EXPECT_FALSE(listed) << "removed when the tool closes";
}

TEST(StockroomConfig, The28ByteBlockKeepsTheOptionAndRefusesOtherBlocks)
{
    // Starts at a value other than the encoded 1, so the check below shows that parsing really
    // stored the option.
    uint32_t option = 7;
    std::vector<uint8_t> block = EncodeStockroomConfig(1);
    ASSERT_EQ(block.size(), 28u);
    block[0] = 0x55;   // a run-time word is never read
    EXPECT_TRUE(ParseStockroomConfig(block.data(), 28, &option));
    EXPECT_EQ(option, 1u);
    EXPECT_EQ(EncodeStockroomConfig(1)[0], 0u);
    EXPECT_FALSE(ParseStockroomConfig(block.data(), 27, &option));
    // The length is right again here; the changed byte at offset 12 alone gets the block refused.
    block[12] = 29;
    EXPECT_FALSE(ParseStockroomConfig(block.data(), 28, &option));
}

}  // namespace
