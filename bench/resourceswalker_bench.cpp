// A rebuild of the inspector's "Resources" root over the generated installation (its fonts and
// banks) and 2,000 textures: every entry back to the walker pool and the root added again by
// its installer, next to the same shape of tree freed and built with NewBranch alone. Reports
// the ratio of the two times (the goal: at most 1.0, as the pool's own rebuild). Run with
// ZVX_TEST_ROOT set to the build tree's root.
#include <benchmark/benchmark.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "bench/desktop_fixture.h"
#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/tables.h"
#include "gadget/tree.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"

namespace {

constexpr int kTextures = 2000;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void FreeBranches(t_List *list)
{
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        FreeBranches(&reinterpret_cast<T_TREE_ENTRY *>(n)->children);
    }
    EmptyList(list, sizeof(T_TREE_ENTRY));
}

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

// The root's shape: "Resources", one entry per shown handler, its lists' resources below it.
void BuildResourcesWithNewBranch(T_TREE_ENTRY *root)
{
    static const std::set<uint16_t> skipped = {RT_3D_OBJECTS, RT_CONTEXTS, RT_MATERIALS, RT_LIGHTS};
    FreeBranches(&root->children);
    T_TREE_ENTRY *resources = Branch(&root->children, "Resources", nullptr, nullptr);
    for (t_Node *n = _ResourceBase.handlers.head; resources != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name == nullptr || skipped.count(n->type) != 0) {
            continue;
        }
        auto *h = reinterpret_cast<T_RESOURCE_HANDLER *>(n);
        T_TREE_ENTRY *he = Branch(&resources->children, n->name, &_ResourceBase.handlers, h);
        for (uint32_t i = 0; he != nullptr && h->lists.data != nullptr && i < h->lists.used; i++) {
            t_List *list = *static_cast<t_List **>(GetTableEntry(&h->lists, i));
            for (t_Node *r = list != nullptr && list->head != nullptr ? list->head : nullptr; r != nullptr && r->succ != nullptr;
                 r = r->succ) {
                if (r->name != nullptr) {
                    Branch(&he->children, r->name, list, r);
                }
            }
        }
    }
}

void BM_RebuildTheResourcesRoot(benchmark::State &state)
{
    if (!StartBenchDesktop(640, 480)) {
        state.SkipWithError("no desktop");
        return;
    }
    std::vector<std::string> names(kTextures);
    std::vector<T_TEXTURE *> made;
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    for (int i = 0; i < kTextures; i++) {
        names[i] = "bench texture " + std::to_string(i);
        T_RASTER r;
        InitRaster(&r);
        AllocRaster(&r, RM_ARGB_8888, 4, 4);
        if (T_TEXTURE *t = r.data != nullptr ? CreateTexture(&r, names[i].c_str(), 1) : nullptr) {
            made.push_back(t);
        }
        FreeRaster(&r);
    }
    ResetTextureConversionSettings();
    OpenTreeroverIconBanks();
    T_TREE_ENTRY ours{}, peer{};
    InitList(&ours.children, "Tree contents", RemoveTreeContents, 0);
    InitList(&peer.children, "Tree contents", RemoveTreeContents, 0);
    SetWalkerTreeSorting(false);
    OpenWalkerEntryPool(WALKER_POOL_SPARES);
    InstallResourcesWalker(&ours);   // the pool holds the whole tree from here on
    BuildResourcesWithNewBranch(&peer);
    double pooltime = 0, branchtime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ClearWalkerTree(&ours.children);
        InstallResourcesWalker(&ours);
        pooltime += Seconds(start);
        start = std::chrono::steady_clock::now();
        BuildResourcesWithNewBranch(&peer);
        branchtime += Seconds(start);
    }
    state.counters["ratio"] = branchtime > 0 ? pooltime / branchtime : 0;
    state.counters["entries"] = double(kTextures);
    ClearWalkerTree(&ours.children);
    CloseWalkerEntryPool();
    FreeBranches(&peer.children);
    CloseResourceTypeIcons(ResourceTypeIcons, RESOURCE_ICON_ROWS);
    CloseTreeroverIconBanks();
    for (T_TEXTURE *t : made) {
        RemoveResource(&t->resource);
    }
}

}  // namespace

BENCHMARK(BM_RebuildTheResourcesRoot)->Unit(benchmark::kMillisecond);
