// A rebuild of a 10,000-entry inspector tree: every entry back to the walker pool and the
// list added again through it, next to the same tree freed and built with NewBranch alone
// (what the tree gadget's own users do). Reports the ratio of the two times (the goal: at
// most 1.0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "exec/lists.h"
#include "exec/memory.h"
#include "gadget/tree.h"
#include "tools/walker/walker.h"

namespace {

constexpr int kEntries = 10000;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BuildWithNewBranch(T_TREE_ENTRY *root, t_List *list)
{
    EmptyList(&root->children, sizeof(T_TREE_ENTRY));
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        if (T_TREE_ENTRY *e = NewBranch(&root->children, nullptr, nullptr, 5)) {
            e->node.name = n->name;
            e->owner = list;
            e->data = n;
        }
    }
}

void BM_RebuildTreeThroughThePool(benchmark::State &state)
{
    std::vector<std::string> names(kEntries);
    std::vector<t_Node> nodes(kEntries);
    t_List list{};
    InitList(&list, "Bench", nullptr, 0);
    for (int i = 0; i < kEntries; i++) {
        names[i] = "entry " + std::to_string(i);
        nodes[i] = t_Node{};
        nodes[i].name = names[i].data();
        AddTail(&list, &nodes[i]);
    }
    T_TREE_ENTRY ours{}, peer{};
    InitList(&ours.children, "Tree contents", RemoveTreeContents, 0);
    InitList(&peer.children, "Tree contents", RemoveTreeContents, 0);
    SetWalkerTreeSorting(false);
    OpenWalkerEntryPool(WALKER_POOL_SPARES);
    AddListToWalkerTree(&ours, &list);   // the pool holds the whole tree from here on
    BuildWithNewBranch(&peer, &list);
    double pooltime = 0, branchtime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ClearWalkerTree(&ours.children);
        AddListToWalkerTree(&ours, &list);
        pooltime += Seconds(start);
        start = std::chrono::steady_clock::now();
        BuildWithNewBranch(&peer, &list);
        branchtime += Seconds(start);
    }
    state.counters["ratio"] = branchtime > 0 ? pooltime / branchtime : 0;
    state.counters["entries/s"] = benchmark::Counter(double(kEntries) * double(state.iterations()) / pooltime);
    ClearWalkerTree(&ours.children);
    CloseWalkerEntryPool();
    EmptyList(&peer.children, sizeof(T_TREE_ENTRY));
}

}  // namespace

BENCHMARK(BM_RebuildTreeThroughThePool)->Unit(benchmark::kMillisecond);
