// A rebuild of the scene walker's tree over a generated scene of 10,000 objects, each of three
// levels of detail with one vertex table a level, "Show LODS" on: the scene walker's own walk
// (icons, every level made current and given back) against the same entries added by the
// inspector's plain list walk with the scene walker's lists unhooked. Reports the ratio of the
// two times (the goal: at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/scene_fixture.h"
#include "exec/lists.h"
#include "gadget/tree.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/treerover/visionwalker.h"
#include "tools/walker/walker.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// Generates one scene, then in each pass times two ways of filling a tree from it and reports the
// quotient of the summed times. A pass installs the scene walker and fills one root through it,
// then strips the walkers off the same scene and fills a second root by hand. Both sides read
// _VisionBase.scenes, so the order within a pass matters: stripping before the first walk would
// leave that walk without its hooks. Entries are counted outside the timed spans.
constexpr uint32_t kObjects = 10000, kLevels = 3;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

t_object *Mesh(t_scene *scene, const char *name, uint32_t count, uint32_t flags)
{
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.flags = flags;
    init.vertexcount = count;
    init.lodcount = (flags & OBJF_LOD) != 0 ? 1 : 0;
    t_object *object = CreateChildObject(&scene->root, name, &init);
    if (object == nullptr) {
        return nullptr;
    }
    T_VT_INIT table = {};
    table.mode = 0x640000;
    table.vertexcount = count;
    NewVertexTable(scene, object, &table);
    return object;
}

t_scene *Generate()
{
    auto *scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Generated", nullptr, 0));
    for (uint32_t i = 0; scene != nullptr && i < kObjects; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "Object %u", i);
        t_object *object = Mesh(scene, name, 8, OBJF_LOD);
        for (uint32_t l = 1; object != nullptr && l < kLevels; l++) {
            // The object itself is the first of the kLevels levels, so two more are added, with 8
            // - 2 = 6 and 8 - 4 = 4 vertices.
            AddObjectAsLOD(object, Mesh(scene, "Level", 8 - 2 * l, 0));
        }
    }
    return scene;
}

// The same entries through the plain walk: the objects, their children, a level entry per
// level with that level's tables.
void PlainObjects(T_TREE_ENTRY *entry, t_List *objects)
{
    AddListToWalkerTree(entry, objects);
    for (t_Node *n = entry->children.head; n->succ != nullptr; n = n->succ) {
        auto *e = reinterpret_cast<T_TREE_ENTRY *>(n);
        auto *object = static_cast<t_object *>(e->data);
        // Children go in before the level entries below. The recursive call takes every entry it
        // finds under e for an object, so a LOD entry added earlier would be cast wrongly. A null
        // head is skipped because the loop over a list reads head->succ at once.
        if (object->resource.children.head != nullptr) {
            PlainObjects(e, &object->resource.children);
        }
        for (uint32_t l = 0; l < CountObjectLevels(object); l++) {
            char name[16];
            std::snprintf(name, sizeof(name), "LOD %u", l);
            T_TREE_ENTRY *level = AddWalkerTreeEntry(&e->children, nullptr, name, 48);
            AddListToWalkerTree(level, GetObjectLevelTables(object, l));
        }
    }
}

void Unhook(t_scene *scene)
{
    SetResourceTypeWalker(RT_SCENES, nullptr);
    scene->root.resource.children.walker = nullptr;
    // Goes as deep as the root's direct children, which is where Generate creates its objects.
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<t_object *>(n);
        object->resource.children.walker = nullptr;
        for (uint32_t l = 0; l < CountObjectLevels(object); l++) {
            GetObjectLevelTables(object, l)->walker = nullptr;
        }
    }
}

// Counts the entries below e, not e itself: three level entries holding one table each give 3 * (1
// + 1) = 6.
uint32_t Count(const T_TREE_ENTRY *e)
{
    uint32_t n = 0;
    for (const t_Node *c = e->children.head; c->succ != nullptr; c = c->succ) {
        n += 1 + Count(reinterpret_cast<const T_TREE_ENTRY *>(c));
    }
    return n;
}

void BM_RebuildSceneTreeWithLevels(benchmark::State &state)
{
    if (!OpenBenchVision("zvx-bench-scenewalker", 640, 480, gpu::Backend::Recording)) {
        state.SkipWithError("no scene module");
        return;
    }
    t_scene *scene = Generate();
    if (scene == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    SetVisionWalkerSettings(true, false);
    SetWalkerTreeSorting(false);
    OpenWalkerEntryPool(WALKER_POOL_SPARES);
    T_TREE_ENTRY ours{}, peer{};
    InitList(&ours.children, "Tree contents", RemoveTreeContents, 0);
    InitList(&peer.children, "Tree contents", RemoveTreeContents, 0);
    double walkertime = 0, plaintime = 0;
    uint32_t ourentries = 0, peerentries = 0;
    for (auto _ : state) {
        // Needed in every pass, since Unhook in the pass before left the walkers null.
        InstallVisionWalker(nullptr);
        auto start = std::chrono::steady_clock::now();
        // Emptying the tree of the pass before falls inside the timed span, here and for the peer
        // alike; the first pass finds it empty.
        ClearWalkerTree(&ours.children);
        AddListToWalkerTree(&ours, &_VisionBase.scenes);
        walkertime += Seconds(start);
        ourentries = Count(&ours);

        Unhook(scene);
        start = std::chrono::steady_clock::now();
        ClearWalkerTree(&peer.children);
        AddListToWalkerTree(&peer, &_VisionBase.scenes);
        // The objects are hung under the first scene entry, so the generated scene has to be the
        // first in the list.
        T_TREE_ENTRY *sceneentry = reinterpret_cast<T_TREE_ENTRY *>(peer.children.head);
        T_TREE_ENTRY *objects = AddWalkerTreeEntry(&sceneentry->children, nullptr, "Objects", 48);
        PlainObjects(objects, &scene->root.resource.children);
        plaintime += Seconds(start);
        peerentries = Count(&peer);
    }
    state.counters["ratio"] = plaintime > 0 ? walkertime / plaintime : 0;
    // Both counts come from the last pass and show whether the two walks built trees of like size,
    // without which the ratio means little.
    state.counters["entries"] = double(ourentries);
    state.counters["peer entries"] = double(peerentries);
    ClearWalkerTree(&ours.children);
    ClearWalkerTree(&peer.children);
    CloseWalkerEntryPool();
    CloseVisionWalker();
}

BENCHMARK(BM_RebuildSceneTreeWithLevels)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
