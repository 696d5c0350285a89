// The walker protocol: the entry pool across rebuilds, and lists added to the tree with
// their icons, owners, data, walkers in mode 0, sub-lists and sorting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/lists.h"
#include "exec/memory.h"
#include "tools/walker/walker.h"

namespace {

// Builds lists of named nodes in the test and checks what the walker functions make of them,
// without an inspector running. A test opens the entry pool at a size of its choice, adds lists
// below a root entry, and reads the tree back as names per level or as a count over all levels.
// Walker calls are caught by a listener that appends its arguments to a shared vector. The pool
// and the sorting switch outlive a test, so the fixture resets both after each one.
std::vector<std::string> Names(const t_List &list)
{
    std::vector<std::string> names;
    // The end of a list is a link whose succ is null, so the loop stops there without taking it
    // for a node; a null head covers a list not yet initialised.
    for (t_Node *n = list.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        names.emplace_back(n->name != nullptr ? n->name : "(null)");
    }
    return names;
}

// Adds one for each entry and then everything below it. The cast makes it fit for lists of tree
// entries only, not for the plain nodes of a source list.
uint32_t Count(const t_List &list)
{
    uint32_t c = 0;
    for (t_Node *n = list.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        c += 1 + Count(reinterpret_cast<T_TREE_ENTRY *>(n)->children);
    }
    return c;
}

// A list of named nodes, owned by the test.
struct Nodes {
    t_List list{};
    // Sized once in the constructor and not grown later: the list links to the addresses of these
    // elements, and a reallocation would leave it pointing at freed memory.
    std::vector<t_Node> nodes;
    std::vector<std::string> names;
    // Members are initialised in the order of their declaration, so nodes reads n.size() before
    // names moves n away.
    Nodes(const char *name, std::vector<std::string> n) : nodes(n.size()), names(std::move(n))
    {
        InitList(&list, name, nullptr, 0);
        for (size_t i = 0; i < nodes.size(); i++) {
            nodes[i] = t_Node{};
            // An empty string stands for a node without a name, which AddListToWalkerTree leaves
            // out.
            nodes[i].name = names[i].empty() ? nullptr : names[i].data();
            AddTail(&list, &nodes[i]);
        }
    }
};

struct WalkerTest : testing::Test {
    T_TREE_ENTRY root{};
    void SetUp() override
    {
        InitList(&root.children, "Tree contents", RemoveTreeContents, 0);
        SetWalkerTreeSorting(true);
    }
    void TearDown() override
    {
        // Clearing comes first, so the entries go back to the open pool and are freed with it when
        // it closes.
        ClearWalkerTree(&root.children);
        CloseWalkerEntryPool();
        SetWalkerTreeSorting(true);
    }
};

struct Heard {
    void *data;
    uint32_t mode;
    int16_t infox;
    T_TREE_ENTRY *entry;
};
// Shared by the tests in this file, so a test that counts calls clears it first.
std::vector<Heard> heard;

uint16_t Listening(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *entry)
{
    heard.push_back({data, mode, infox, entry});
    return 0;
}

}  // namespace

TEST_F(WalkerTest, AnEmptiedPoolStillGrowsTheTreeAndTheRebuildRefillsIt)
{
    // Half of what the 2000 nodes need, so the pool runs dry midway and the other 1000 entries
    // have to be made.
    ASSERT_TRUE(OpenWalkerEntryPool(1000));
    EXPECT_EQ(WalkerPoolCount(), 1000u);
    std::vector<std::string> names;
    for (int i = 0; i < 2000; i++) {
        names.push_back("n" + std::to_string(i));
    }
    Nodes big("Big", names);
    // With sorting off the tree keeps the list's order, so the last entry is the last node,
    // "n1999"; by name "n999" would come last.
    SetWalkerTreeSorting(false);
    AddListToWalkerTree(&root, &big.list);
    EXPECT_EQ(Count(root.children), 2000u) << "past the pool, entries are made with NewBranch";
    EXPECT_EQ(WalkerPoolCount(), 0u);
    const auto *last = reinterpret_cast<T_TREE_ENTRY *>(root.children.tailpred);
    EXPECT_STREQ(last->node.name, "n1999");
    // An entry made by NewBranch has the same flags as one taken from the pool.
    EXPECT_EQ(last->flags, TREE_ENTRY_BRANCH);

    ClearWalkerTree(&root.children);
    EXPECT_EQ(WalkerPoolCount(), 2000u) << "every entry goes back at the rebuild, the made ones too";
    EXPECT_TRUE(IsListEmpty(&root.children));
    AddListToWalkerTree(&root, &big.list);
    EXPECT_EQ(WalkerPoolCount(), 0u) << "the second build takes all from the pool";
    EXPECT_EQ(Count(root.children), 2000u);
}

TEST_F(WalkerTest, PooledEntriesComeBackCleanAndCopyTheirNames)
{
    // Just enough for "Alpha" and its child, so the entries taken after the clear are these same
    // two.
    ASSERT_TRUE(OpenWalkerEntryPool(2));
    T_TREE_ENTRY *a = AddWalkerTreeEntry(&root.children, nullptr, "Alpha", 4);
    ASSERT_NE(a, nullptr);
    a->owner = &root;
    a->data = &root;
    a->flags |= TREE_ENTRY_OPEN | TREE_ENTRY_WALKER_RECORD;
    T_TREE_ENTRY *child = AddWalkerTreeEntry(&a->children, nullptr, "Child", 5);
    ASSERT_NE(child, nullptr);
    ClearWalkerTree(&root.children);
    EXPECT_EQ(WalkerPoolCount(), 2u) << "children first, then the entry";

    char name[] = "Beta";
    T_TREE_ENTRY *b = AddWalkerTreeEntry(&root.children, nullptr, name, 2);
    ASSERT_NE(b, nullptr);
    name[0] = 'Z';
    EXPECT_STREQ(b->node.name, "Beta") << "a given name is copied";
    EXPECT_EQ(b->owner, nullptr);
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(b->flags, TREE_ENTRY_BRANCH);
    EXPECT_EQ(b->icon, 2);
    EXPECT_EQ(b->parent, &root.children);
    EXPECT_TRUE(IsListEmpty(&b->children));
    // Recycled entries join the tail and are taken from the head. The child went back first and
    // became "Beta", so this one is the former "Alpha", whose old name must not show.
    T_TREE_ENTRY *c = AddWalkerTreeEntry(&root.children, nullptr, nullptr, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->node.name, nullptr) << "a pooled entry given no name has none";
}

TEST_F(WalkerTest, ListsBecomeEntriesWithIconsOwnersWalkersAndSubLists)
{
    // The first two adds take 6 and 3 entries; the unsorted one needs 6 more, so its last 5 are
    // made outside the pool.
    ASSERT_TRUE(OpenWalkerEntryPool(10));
    Nodes inner("Inner", {"z-inner", "a-inner"});
    inner.list.walker = Listening;
    Nodes outer("Outer", {"Mango", "", "Apple"});
    outer.list.walker = Listening;
    // Type 9 marks a node as being a list itself, so the walker goes into it.
    inner.list.node.type = 9;
    AddTail(&outer.list, &inner.list.node);   // a list inside the list
    heard.clear();

    T_TREE_ENTRY *top = AddNamedListToWalkerTree(&root, "Anchor", &outer.list);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->icon, WALKER_ICON_ANCHOR);
    EXPECT_EQ(top->owner, nullptr);
    EXPECT_EQ(top->data, nullptr);
    EXPECT_EQ(Names(top->children), (std::vector<std::string>{"Apple", "Inner", "Mango"}))
        << "the unnamed node is left out; sorted by name";
    const auto *apple = reinterpret_cast<T_TREE_ENTRY *>(top->children.head);
    const auto *sub = reinterpret_cast<T_TREE_ENTRY *>(apple->node.succ);
    EXPECT_EQ(apple->icon, WALKER_ICON_NODE);
    EXPECT_EQ(apple->owner, &outer.list);
    EXPECT_EQ(apple->data, &outer.nodes[2]);
    EXPECT_STREQ(apple->node.name, outer.nodes[2].name);
    EXPECT_NE(apple->node.name, outer.nodes[2].name) << "a copy: the node may go before the next rebuild";
    EXPECT_EQ(sub->icon, WALKER_ICON_LIST);
    EXPECT_EQ(Names(sub->children), (std::vector<std::string>{"a-inner", "z-inner"}));
    EXPECT_EQ(EntryWalker(apple), Listening);

    // Mango, Apple, Inner and the two inner nodes make five; neither the unnamed node nor the
    // named top entry causes a call.
    ASSERT_EQ(heard.size(), 5u) << "mode 0 on every entry added, the sub-list's own too";
    for (const Heard &h : heard) {
        EXPECT_EQ(h.mode, WALKER_ADDED);
        EXPECT_EQ(h.infox, 0);
        EXPECT_EQ(h.entry->data, h.data);
    }

    T_TREE_ENTRY *plain = AddNamedListToWalkerTree(&root, "Display Handler List", &inner.list);
    EXPECT_EQ(plain->icon, WALKER_ICON_LIST);
    SetWalkerTreeSorting(false);
    T_TREE_ENTRY *unsorted = AddNamedListToWalkerTree(&root, "Unsorted", &outer.list);
    EXPECT_EQ(Names(unsorted->children), (std::vector<std::string>{"Mango", "Apple", "Inner"}));
    // The inner list's node is unlinked while both lists are alive, as their storage ends with
    // this function.
    SubNode(&inner.list.node);
}

TEST_F(WalkerTest, TheWalkerIsTheOwnerListsOrTheRecordsFirstWord)
{
    T_TREE_ENTRY e{};
    EXPECT_EQ(EntryWalker(&e), nullptr) << "no owner";
    t_List list{};
    InitList(&list, "L", nullptr, 0);
    e.owner = &list;
    EXPECT_EQ(EntryWalker(&e), nullptr) << "a list without a walker";
    list.walker = Listening;
    EXPECT_EQ(EntryWalker(&e), Listening);
    T_WALKER_RECORD record{Listening};
    e.owner = &record;
    // This flag alone tells EntryWalker to read the owner as a record; without it the same pointer
    // would be read as a t_List.
    e.flags = TREE_ENTRY_WALKER_RECORD;
    EXPECT_EQ(EntryWalker(&e), Listening);
}
