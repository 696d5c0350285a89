// Lists: sentinels, queues, searches, sorting, transfers, emptying and link checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/lists.h"
#include "exec/memory.h"

namespace {

// Stops at the node whose successor is null, which is the end sentinel and not an entry. A missing
// name is shown as "(null)", as building a string from a null pointer is undefined.
std::vector<std::string> Names(t_List *list)
{
    std::vector<std::string> names;
    for (t_Node *n = list->head; n->succ; n = n->succ) {
        names.push_back(n->name ? n->name : "(null)");
    }
    return names;
}

std::vector<int> Pris(t_List *list)
{
    std::vector<int> pris;
    for (t_Node *n = list->head; n->succ; n = n->succ) {
        pris.push_back(n->pri);
    }
    return pris;
}

// A list of zeroed nodes from the allocator, freed at the end of the test.
struct Fixture {
    // An empty list holds pointers into itself, so a Fixture must stay at its address and not be
    // copied.
    t_List list;
    explicit Fixture(std::initializer_list<const char *> names)
    {
        InitList(&list, "test", nullptr, 0);
        for (const char *name : names) {
            NewTail(&list, sizeof(t_Node), const_cast<char *>(name));
        }
    }
    // Frees whatever is still linked, so nodes that live on the stack have to be taken out before
    // the test ends.
    ~Fixture() { EmptyList(&list, sizeof(t_Node)); }
    // Steps past the end give the last node and an empty list gives null, so a wrong index does
    // not show up as a null pointer.
    t_Node *At(uint32_t i) { return StepListEntries(&list, i); }
};

TEST(Lists, EmptyListAnswers)
{
    Fixture f({});
    t_Node stray = {};
    EXPECT_TRUE(IsListEmpty(&f.list));
    // The head field points at the tail field and tailpred points back at the head field. The list
    // thus acts as its own two end nodes, and linking or unlinking needs no special case for the
    // first or last entry.
    EXPECT_EQ(f.list.head, reinterpret_cast<t_Node *>(&f.list.tail));
    EXPECT_EQ(f.list.tailpred, reinterpret_cast<t_Node *>(&f.list.head));
    EXPECT_EQ(SubHead(&f.list), nullptr);
    EXPECT_EQ(CountListEntries(&f.list), 0u);
    EXPECT_EQ(StepListEntries(&f.list, 0), nullptr);
    EXPECT_EQ(GetNodePosition(&f.list, &stray), -1);
    // A null node gives 0, while a node that is not in the list gives -1. A result of 0 therefore
    // proves nothing unless the node is known not to be null.
    EXPECT_EQ(GetNodePosition(&f.list, nullptr), 0);
    EXPECT_EQ(FindNode(f.list.head, "x"), nullptr);
    SortListByName(f.list.head);
    EXPECT_TRUE(IsListEmpty(&f.list));
    EXPECT_TRUE(TestListIntegrity(&f.list));
}

TEST(Lists, InsertionKeepsLinksSound)
{
    Fixture f({"b", "d"});
    t_Node a = {}, c = {}, e = {}, x = {};
    a.name = const_cast<char *>("a");
    c.name = const_cast<char *>("c");
    e.name = const_cast<char *>("e");
    x.name = const_cast<char *>("x");
    AddHead(&f.list, &a);
    // The list is a, b, d at this point, so entry 2 is d and c goes in front of it.
    InsertNode(&c, f.At(2));
    AddTail(&f.list, &x);
    // The new node comes first and the old one second: e takes the place of x, which is then out
    // of the list.
    ReplaceNode(&e, &x);
    EXPECT_EQ(Names(&f.list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(TestListIntegrity(&f.list));
    EXPECT_EQ(FindFirstNode(&c), &a);
    EXPECT_EQ(FindLastNode(&c), &e);
    EXPECT_EQ(FindListFromNode(&c), &f.list);
    EXPECT_EQ(GetNodePosition(&f.list, &c), 2);
    // These nodes are on the stack, and the fixture's destructor would hand them to the allocator
    // if they were still linked.
    SubNode(&a);
    SubNode(&c);
    SubNode(&e);
    EXPECT_EQ(Names(&f.list), (std::vector<std::string>{"b", "d"}));
    t_Node *b = SubHead(&f.list);
    EXPECT_EQ(b->name, std::string("b"));
    EXPECT_EQ(Names(&f.list), (std::vector<std::string>{"d"}));
    // SubHead only unlinks. The node came from the allocator and the fixture no longer reaches it,
    // so it is freed by hand.
    FreeMem(b, 0);
}

TEST(Lists, QueueByPriorityAfterEquals)
{
    t_List list;
    InitList(&list, "queue", nullptr, 0);
    const char *names[] = {"five", "zero", "five again", "minus three"};
    const int16_t pris[] = {5, 0, 5, -3};
    for (int i = 0; i < 4; ++i) {
        // A new node goes behind those of equal priority, which puts "five again" after "five" but
        // ahead of "zero". Priorities are signed, so -3 sorts below 0.
        ASSERT_NE(NewQueue(&list, sizeof(t_Node), const_cast<char *>(names[i]), pris[i]), nullptr);
    }
    EXPECT_EQ(Names(&list), (std::vector<std::string>{"five", "five again", "zero", "minus three"}));
    EXPECT_EQ(Pris(&list), (std::vector<int>{5, 5, 0, -3}));
    EmptyList(&list, sizeof(t_Node));
}

TEST(Lists, StepPastTheEndGivesTheLastNode)
{
    Fixture f({"one", "two", "three"});
    EXPECT_EQ(f.At(0)->name, std::string("one"));
    EXPECT_EQ(f.At(2)->name, std::string("three"));
    EXPECT_EQ(f.At(10)->name, std::string("three"));
}

TEST(Lists, SearchesIgnoreCaseOfAToZ)
{
    struct Case {
        const char *text;
        bool partial;
        const char *found;  // null: no match
        const char *why;
    };
    // In the "AC" case the first A of "ABAC" is followed by B, and the search gives up on that
    // name although "AC" does stand at its end. Callers of the partial search have to reckon with
    // such misses.
    const Case cases[] = {
        {"window", false, "Window", "whole names compare without case"},
        {"WINDOWS", false, nullptr, "a longer text is no match"},
        {"nd", true, "Window", "a part in the middle"},
        {"OW", true, "Window", "a part at the end, other case"},
        {"wd", true, nullptr, "characters that do not follow each other"},
        {"AC", true, nullptr, "only the first occurrence of the first character is tried"},
        {"", true, "ABAC", "an empty text matches the first named node"},
        {"\xC9t\xE9", false, nullptr, "letters outside a to z are compared as they are"},
    };
    // The first node has no name, so each search has to pass over a null name before it reaches
    // the others.
    Fixture f({nullptr, "ABAC", "Window", "\xE9T\xC9"});
    for (const Case &c : cases) {
        t_Node *n = c.partial ? FindNodePartial(f.list.head, c.text) : FindNode(f.list.head, c.text);
        if (c.found) {
            ASSERT_NE(n, nullptr) << c.why;
            EXPECT_STREQ(n->name, c.found) << c.why;
        } else {
            EXPECT_EQ(n, nullptr) << c.why;
        }
    }
    EXPECT_EQ(FindNode(f.list.head, nullptr), nullptr);
    // Searching on from a found node's successor.
    Fixture twice({"same", "other", "SAME"});
    t_Node *first = FindNode(twice.list.head, "same");
    // A search includes the node it starts from. Starting at the match itself would find it again,
    // hence the successor.
    EXPECT_EQ(FindNode(first->succ, "same"), twice.At(2));
}

TEST(Lists, SortIsStableAndComplete)
{
    // Every list of up to six nodes over three priorities, sorted by priority.
    const auto higher = [](t_Node *a, t_Node *b) -> long { return a->pri > b->pri; };
    // With three priorities there are 3 to the power n lists of length n, so 729 for six nodes and
    // 1093 over all lengths. Length 0 has the single case 0.
    for (int n = 0; n <= 6; ++n) {
        int combos = 1;
        for (int i = 0; i < n; ++i) {
            combos *= 3;
        }
        for (int code = 0; code < combos; ++code) {
            t_List list;
            InitList(&list, "sort", nullptr, 0);
            // Sized before any node is linked, because the list keeps the addresses and a vector
            // that grew would move them.
            std::vector<t_Node> nodes(static_cast<size_t>(n));
            std::vector<std::pair<int, int>> expect;
            // The digits of code in base 3 are the priorities, lowest digit first: code 5 with two
            // nodes gives 2 and then 1.
            for (int i = 0, c = code; i < n; ++i, c /= 3) {
                nodes[size_t(i)] = {};
                nodes[size_t(i)].pri = int16_t(c % 3);
                // Carries the original position, so nodes of equal priority can be told apart and
                // a change in their order is noticed.
                nodes[size_t(i)].type = uint16_t(i);
                AddTail(&list, &nodes[size_t(i)]);
                expect.push_back({c % 3, i});
            }
            std::stable_sort(expect.begin(), expect.end(), [](auto a, auto b) { return a.first < b.first; });
            if (n) {
                // The comparison is true only if the first node's priority is strictly greater, so
                // equal nodes are not exchanged. The result runs from low to high, the opposite of
                // a priority queue.
                SortList(list.head, higher);
            }
            std::vector<std::pair<int, int>> got;
            for (t_Node *x = list.head; x->succ; x = x->succ) {
                got.push_back({x->pri, x->type});
            }
            ASSERT_EQ(got, expect) << "case " << code << " of " << n;
            ASSERT_TRUE(TestListIntegrity(&list));
        }
    }
    Fixture f({"b", "A", "c"});
    SortListByName(f.list.head);
    EXPECT_EQ(Names(&f.list), (std::vector<std::string>{"A", "b", "c"}));
}

TEST(Lists, TransferMovesEverythingInOrder)
{
    Fixture src({}), dst({"d"});
    // An empty source must leave the target as it is, and not link in the source's sentinels.
    TransferList(&src.list, &dst.list);
    EXPECT_EQ(Names(&dst.list), (std::vector<std::string>{"d"}));
    Fixture more({"x", "y"});
    // The nodes now belong to dst, whose destructor frees them. The source has to end up empty, or
    // both fixtures would free the same nodes.
    TransferList(&more.list, &dst.list);
    EXPECT_EQ(Names(&dst.list), (std::vector<std::string>{"d", "x", "y"}));
    EXPECT_TRUE(IsListEmpty(&more.list));
    EXPECT_TRUE(TestListIntegrity(&dst.list));
    EXPECT_TRUE(TestListIntegrity(&more.list));
}

int freecalls = 0;
// Leaves the node linked, so EmptyList has to remove it by itself.
void CountFree(t_Node *) { ++freecalls; }
void UnlinkAndFree(t_Node *node)
{
    ++freecalls;
    DelNode(node, 0);
}

TEST(Lists, EmptyListCallsTheFreeFunctionOncePerNode)
{
    struct Case {
        void (*freefunc)(t_Node *);
        uint32_t size;
        const char *why;
    };
    // The size tells EmptyList whether to free nodes itself. In the third case the function has
    // already freed the node, so the list must notice that it is gone and not touch it a second
    // time.
    const Case cases[] = {
        {CountFree, sizeof(t_Node), "the list frees what the function leaves"},
        {UnlinkAndFree, 0, "size 0: the function unlinks and frees"},
        {UnlinkAndFree, sizeof(t_Node), "a function that unlinks is not undone by the size"},
        {nullptr, sizeof(t_Node), "no function: the list frees"},
    };
    for (const Case &c : cases) {
        t_List list;
        InitList(&list, "owned", c.freefunc, 0);
        for (int i = 0; i < 3; ++i) {
            NewTail(&list, sizeof(t_Node), nullptr);
        }
        freecalls = 0;
        EmptyList(&list, c.size);
        EXPECT_EQ(freecalls, c.freefunc ? 3 : 0) << c.why;
        EXPECT_TRUE(IsListEmpty(&list)) << c.why;
    }
    // A function that leaves the node with size 0 would spin for ever; it stops.
    t_List list;
    InitList(&list, "stuck", CountFree, 0);
    // On the stack, which is fine here: with size 0 and a function that only counts, nothing tries
    // to free it.
    t_Node node = {};
    AddTail(&list, &node);
    freecalls = 0;
    EmptyList(&list, 0);
    EXPECT_EQ(freecalls, 1);
}

void Unlink(t_Node *node) { SubNode(node); }
std::vector<void *> seen;
void See(void *data) { seen.push_back(data); }

TEST(Lists, NameNodesOwnTheirNameAndWalksMayUnlink)
{
    t_List list;
    InitList(&list, "names", nullptr, 0);
    char name[] = "first";
    int a = 0, b = 0;
    T_NAME_NODE *n1 = NewNameTail(&list, name, &a);
    T_NAME_NODE *n2 = NewNameTail(&list, "second", &b);
    ASSERT_NE(n1, nullptr);
    name[0] = 'F';
    EXPECT_STREQ(n1->node.name, "first");
    // Five characters and the NUL.
    EXPECT_EQ(n1->namesize, 6u);
    EXPECT_EQ(FindNodeFromData(&list, &b), &n2->node);
    EXPECT_EQ(FindNodeFromData(&list, nullptr), nullptr);
    seen.clear();
    // Hands over the data pointer stored in each name node and not the node, unlike
    // ApplyFuncToList below.
    ApplyFuncToPtrList(&list, See);
    EXPECT_EQ(seen, (std::vector<void *>{&a, &b}));
    // The function unlinks the node it is given, so the walk must not depend on that node's links
    // after the call.
    ApplyFuncToList(&list, Unlink);
    EXPECT_TRUE(IsListEmpty(&list));
    // Unlinking did not free the nodes. They are put back because DelNameNode takes a node out of
    // its list before freeing it.
    AddTail(&list, &n1->node);
    AddTail(&list, &n2->node);
    DelNameNode(&n1->node);
    DelNameNode(&n2->node);
    EXPECT_TRUE(IsListEmpty(&list));
}

TEST(Lists, LightLists)
{
    t_sList list;
    InitSList(&list);
    EXPECT_TRUE(IsSListEmpty(&list));
    // Null comes back for an empty light list whatever the number of steps. With entries present,
    // stepping too far gives the last one, as in the full lists.
    EXPECT_EQ(StepSListEntries(&list, 3), nullptr);
    t_sNode a = {}, b = {};
    AddSTail(&list, &b);
    AddSHead(&list, &a);
    t_sNode *c = NewSTail(&list, sizeof(t_sNode));
    EXPECT_EQ(CountSListEntries(&list), 3u);
    EXPECT_EQ(StepSListEntries(&list, 0), &a);
    EXPECT_EQ(StepSListEntries(&list, 9), c);
    // The two stack nodes have to leave first, since EmptySList frees what remains. Only c came
    // from the allocator.
    SubSNode(&a);
    SubSNode(&b);
    EmptySList(&list, nullptr, sizeof(t_sNode));
    EXPECT_TRUE(IsSListEmpty(&list));
}

uint32_t hookcode = 0, hookvalue = 0;
void *hooknode = nullptr;
// Keeps the last report, so the test can compare it after the whole check has run.
void ListError(uint32_t code, uint32_t value, void *node)
{
    hookcode = code;
    hookvalue = value;
    hooknode = node;
}

TEST(Lists, IntegrityCheckFindsTheBrokenNode)
{
    // The anchor is shared by the process and may already be set up. An initialised list has a
    // head even when empty, so a null head means it was not, and initialising it again would drop
    // the lists it holds.
    if (!_ExecBase.anchor.head) {
        InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
    }
    t_List good, bad;
    // A list is itself a node, and AddList links it into the anchor, which is how the check over
    // all lists finds it.
    AddList(&good, "good", nullptr, 0);
    AddList(&bad, "bad", nullptr, 0);
    EXPECT_EQ(good.node.type, NT_LIST);
    t_Node n[3] = {};
    for (t_Node &x : n) {
        AddTail(&bad, &x);
    }
    t_Node stranger = {};
    // Only the backward link is damaged. A forward walk still reaches each node, so the fault
    // shows only when both directions are compared.
    n[2].pred = &stranger;   // n[1]'s successor no longer points back at it
    SetListErrorHook(ListError);
    std::vector<t_List *> checked;
    // The callback is a lambda without captures, so that it can pass as a plain function pointer.
    // A static pointer is visible inside it and leads to the local vector.
    static std::vector<t_List *> *out;
    out = &checked;
    CheckAllListIntegrity([](t_List *l) {
        out->push_back(l);
        return TestListIntegrity(l);
    });
    EXPECT_NE(std::find(checked.begin(), checked.end(), &good), checked.end());
    EXPECT_NE(std::find(checked.begin(), checked.end(), &bad), checked.end());
    EXPECT_EQ(GetListErrorList(), &bad);
    EXPECT_EQ(hookcode, 11u);
    EXPECT_EQ(hookvalue, 1u);
    EXPECT_EQ(hooknode, &n[1]);
    SetListErrorHook(nullptr);
    // Repaired before the lists are taken down, and the same check must then pass again.
    n[2].pred = &n[1];
    EXPECT_TRUE(TestListIntegrity(&bad));
    // Both lists live on the stack and have to leave the anchor before the function returns, or it
    // would keep pointers to dead memory.
    SubList(&bad, 0);
    SubList(&good, 0);
    EXPECT_TRUE(TestListIntegrity(&_ExecBase.anchor));
}

}  // namespace
