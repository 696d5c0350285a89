// A rebuild of a 10,000-entry inspector tree: every entry back to the walker pool and the
// list added again through it, next to the same tree freed and built with NewBranch alone
// (what the tree gadget's own users do). Reports the ratio of the two times (the goal: at
// most 1.0). The second bench rebuilds a desktop of 100 windows of 20 gadgets through the
// window and gadget walkers, against the same shape of tree built with NewBranch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/desktop_fixture.h"
#include "exec/lists.h"
#include "exec/memory.h"
#include "gadget/tree.h"
#include "gadget/gadget.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"

namespace {

// Both benches follow one pattern: build the source list, open the pool, fill an "ours" and a
// "peer" tree once untimed, then in each iteration time a clear and refill of one and then of the
// other. The untimed fill means that even the first iteration frees a full tree on both sides.
// Entries point into the source nodes and names, so the trees are emptied before their source goes
// away.
constexpr int kEntries = 10000;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Adds one flat entry per list node. The loop ends at the node whose succ is null, which is the
// list's end marker and carries no entry, so an empty list leaves the root empty. Freeing one
// level is enough here because these entries never get children.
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
    // Both vectors get their full size up front: the list links the nodes by address and each node
    // points into its string's buffer, so growing either one later would leave dangling pointers.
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
    // The peer does no sorting, so the walker's is switched off to compare building alone.
    SetWalkerTreeSorting(false);
    OpenWalkerEntryPool(WALKER_POOL_SPARES);
    AddListToWalkerTree(&ours, &list);   // the pool holds the whole tree from here on
    BuildWithNewBranch(&peer, &list);
    double pooltime = 0, branchtime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The clear belongs inside the timed span because BuildWithNewBranch also frees its old
        // tree within its own.
        ClearWalkerTree(&ours.children);
        AddListToWalkerTree(&ours, &list);
        pooltime += Seconds(start);
        start = std::chrono::steady_clock::now();
        BuildWithNewBranch(&peer, &list);
        branchtime += Seconds(start);
    }
    // A ratio of summed times, not a mean of ratios: 0.8 s against 1.0 s gives 0.8, and below 1
    // the pool is faster.
    state.counters["ratio"] = branchtime > 0 ? pooltime / branchtime : 0;
    // Already divided by the pool's own time, so it is a plain counter and not a benchmark rate,
    // which would count the peer's time too.
    state.counters["entries/s"] = benchmark::Counter(double(kEntries) * double(state.iterations()) / pooltime);
    // The entries go back to the pool before it closes; the peer's came from NewBranch and are
    // freed by EmptyList instead.
    ClearWalkerTree(&ours.children);
    CloseWalkerEntryPool();
    EmptyList(&peer.children, sizeof(T_TREE_ENTRY));
}

constexpr int kWindows = 100, kGadgets = 20;

// Frees depth first: EmptyList knows nothing of an entry's children, so they must go before the
// entry that holds their list. The cast relies on the node being the first member of T_TREE_ENTRY.
void FreeBranches(t_List *list)
{
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        FreeBranches(&reinterpret_cast<T_TREE_ENTRY *>(n)->children);
    }
    EmptyList(list, sizeof(T_TREE_ENTRY));
}

// Stores the name pointer without copying it, so the text must outlive the entry. Returns null
// when NewBranch fails.
T_TREE_ENTRY *Branch(t_List *list, const char *name, void *owner, void *data)
{
    T_TREE_ENTRY *e = NewBranch(list, nullptr, nullptr, 5);
    if (e != nullptr) {
        e->node.name = const_cast<char *>(name);
        e->owner = owner;
        e->data = data;
    }
    return e;
}

// The window walker's shape: per window its entry, "Handlers" and one entry per handler, the
// gadget handler's gadgets below it.
void BuildDesktopWithNewBranch(T_TREE_ENTRY *root, t_List *windows)
{
    FreeBranches(&root->children);
    for (t_Node *n = windows->head; n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        T_TREE_ENTRY *we = Branch(&root->children, n->name, windows, w);
        T_TREE_ENTRY *handlers = we != nullptr ? Branch(&we->children, "Handlers", nullptr, nullptr) : nullptr;
        for (t_Node *h = handlers != nullptr ? w->handlers.head : nullptr; h->succ != nullptr; h = h->succ) {
            T_TREE_ENTRY *he = Branch(&handlers->children, h->name, &w->handlers, h);
            // Recognised by address, not by name: only the handler embedded in w->gadgets gets
            // gadget entries. Each window therefore needs its gadget handler before this runs.
            if (he != nullptr && h == &w->gadgets->handler.node) {
                for (t_Node *g = w->gadgets->gadgets.head; g->succ != nullptr; g = g->succ) {
                    Branch(&he->children, g->name, &w->gadgets->gadgets, g);
                }
            }
        }
    }
}

void BM_RebuildDesktopThroughTheWindowWalkers(benchmark::State &state)
{
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no desktop");
        return;
    }
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    std::vector<t_Window *> made;
    for (int i = 0; i < kWindows; i++) {
        T_WINDOWOBJINIT init{};
        // Ten windows to a row, so window 37 lands at x 420, y 120.
        init.x = int16_t(i % 10 * 60);
        init.y = int16_t(i / 10 * 40);
        init.w = 200;
        init.h = 150;
        init.flags = WF_TITLE;
        init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
        auto *w = static_cast<t_Window *>(CreateObject(&m->handler, const_cast<char *>("Bench window"), &init));
        if (w == nullptr || NewGadgetHandler(w) == nullptr) {
            state.SkipWithError("no window");
            return;
        }
        for (int g = 0; g < kGadgets; g++) {
            T_GADGETOBJECTINIT b{};
            b.type = GADGET_TYPE_BUTTON;
            b.item_code = uint32_t(g + 1);
            // Four buttons to a row: the last, g = 19, sits at 135, 80 and still fits the 200 x
            // 150 window.
            b.x = int16_t(g % 4 * 45);
            b.y = int16_t(g / 4 * 20);
            b.base_width = 40;
            b.base_height = 16;
            CreateObject(&w->gadgets->handler, const_cast<char *>("Bench gadget"), &b);
        }
        made.push_back(w);
    }
    InstallWindowWalkers();
    T_TREE_ENTRY ours{}, peer{};
    InitList(&ours.children, "Tree contents", RemoveTreeContents, 0);
    InitList(&peer.children, "Tree contents", RemoveTreeContents, 0);
    SetWalkerTreeSorting(false);
    OpenWalkerEntryPool(WALKER_POOL_SPARES);
    AddWindowsToWalkerTree(&m->windows, &ours);
    BuildDesktopWithNewBranch(&peer, &m->windows);
    double pooltime = 0, branchtime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ClearWalkerTree(&ours.children);
        AddWindowsToWalkerTree(&m->windows, &ours);
        pooltime += Seconds(start);
        start = std::chrono::steady_clock::now();
        BuildDesktopWithNewBranch(&peer, &m->windows);
        branchtime += Seconds(start);
    }
    state.counters["ratio"] = branchtime > 0 ? pooltime / branchtime : 0;
    // Both trees go before the windows, whose names and nodes their entries point to.
    ClearWalkerTree(&ours.children);
    CloseWalkerEntryPool();
    FreeBranches(&peer.children);
    for (t_Window *w : made) {
        RemoveWindow(w);
    }
}

}  // namespace

// The time printed per iteration covers both builds; only the counters tell them apart.
BENCHMARK(BM_RebuildTreeThroughThePool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildDesktopThroughTheWindowWalkers)->Unit(benchmark::kMillisecond);
