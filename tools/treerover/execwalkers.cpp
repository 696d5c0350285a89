// The walkers of the exec lists (semaphores, memory regions, timers) and of the handler
// lists, with the one graph the timer and handler pages draw.
#include <cinttypes>
#include <cstdint>

#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "intuition/graph.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"
#include "tools/walker/walkerwindow.h"

namespace {

constexpr uint32_t kGraphHistory = 256, kGraphInterval = 1, kGraphRecord = 120;
constexpr uint16_t kHandlerIcon = 1;
constexpr uint32_t kGraphMode = GRAPH_MODE_CURVES | GRAPH_MODE_FILLED;

t_List graphs;                     // "graphs": at most one graph
bool graphsmade = false;
const t_Node *graphnode = nullptr; // what the graph belongs to
const t_List *graphlist = nullptr; // the list that node must still be in

void DropGraph()
{
    if (graphsmade) {
        EmptyList(&graphs, kGraphRecord);
    }
    graphnode = nullptr;
    graphlist = nullptr;
}

// The graph of the node's value, made afresh when the node is another one; a sample taken
// and drawn from the console position to the Treerover's user area's far corner.
void ShowGraph(const t_Node *node, const t_List *list, int32_t *value, uint16_t flags)
{
    if (!graphsmade) {
        InitList(&graphs, "graphs", RemoveGraph, 0);
        graphsmade = true;
    }
    if (node != graphnode || IsListEmpty(&graphs)) {
        DropGraph();
        T_RGBA colour{0, 0, 160, 255};
        T_GRAPH *g = NewGraph(&graphs, &colour, node->name, node->name, value, kGraphHistory, kGraphInterval,
                              kGraphRecord, GRAPH_FORMAT_TIME);
        if (g == nullptr) {
            return;
        }
        g->flags |= flags;
        graphnode = node;
        graphlist = list;
    }
    auto *g = reinterpret_cast<T_GRAPH *>(graphs.head);
    UpdateGraph(&g->node, reinterpret_cast<void *>(1));
    const t_Window *host = WalkerHost().window;
    if (!IsWindow(host)) {
        return;
    }
    int16_t at[2] = {0, 0};
    GetConsoleXY(at);
    T_RPOS rect{at[0], at[1], int16_t(host->user.x + host->user.w - at[0]), int16_t(host->user.y + host->user.h - at[1])};
    if (rect.w > 0 && rect.h > 0) {
        DisplayGraph(g, &rect, kGraphMode);
    }
}

uint16_t SemaphoreWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    const auto *sem = static_cast<const t_Semaphore *>(data);
    T_SEMAPHORE_STATE state;
    if (mode != WALKER_SHOW || !IsInWalkerList(&_ExecBase.semaphores, &sem->node) || !ReadSemaphoreState(sem, &state)) {
        return 0;
    }
    if (state.depth != 0) {
        Print("Owned %d times by task %s\n", int(state.depth), state.owner);
    } else {
        Print("Semaphore is free\n");
    }
    if (state.waiters != 0) {
        Print("Semaphore has %d objects waiting.\n", int(state.waiters));
    } else {
        Print("Semaphore has no objects waiting\n");
    }
    return 0;
}

uint16_t MemoryWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    const auto *region = static_cast<const T_MEM_REGION *>(data);
    if (mode != WALKER_SHOW || !IsInWalkerList(&_ExecBase.memregions, &region->node)) {
        return 0;
    }
    // The free count moves with every allocation: read under the manager's semaphore.
    ObtainSemaphore(&_ExecBase.memsem);
    const uintptr_t low = reinterpret_cast<uintptr_t>(region->start);
    const uintptr_t high = reinterpret_cast<uintptr_t>(region->end);
    const uint32_t freebytes = region->freebytes;
    XReleaseSemaphore(&_ExecBase.memsem);
    char original[64], free[64];
    MemUnit(uint32_t(high - low), original);
    MemUnit(freebytes, free);
    Print("Low\t\t:%" PRIx64 "\n", uint64_t(low));
    Print("High\t\t:%" PRIx64 "\n", uint64_t(high));
    Print("Original\t:%s\n", original);
    Print("Free\t\t:%s\n", free);
    return 0;
}

uint16_t TimerWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    auto *timer = static_cast<T_USERTIME_OBJECT *>(data);
    if (mode != WALKER_SHOW) {
        return 0;
    }
    // A timer gone since the tree was built shows nothing, and its graph goes.
    if (!IsInWalkerList(&_ExecBase.usertime, &timer->node)) {
        if (graphnode == &timer->node) {
            DropGraph();
        }
        return 0;
    }
    ShowGraph(&timer->node, &_ExecBase.usertime, reinterpret_cast<int32_t *>(timer->value), 0);
    return 0;
}

// The handler list an entry's handler sits in is still there: the display or control list,
// or the handler list of an open window.
bool LiveHandlerList(const t_List *list)
{
    if (list == nullptr) {
        return false;
    }
    if (list == _IntBase.displaylist || list == &_IntBase.controllist) {
        return true;
    }
    const auto *window = reinterpret_cast<const t_Window *>(reinterpret_cast<const uint8_t *>(list) -
                                                            offsetof(t_Window, handlers));
    return IsOpenWindow(window);
}

}  // namespace

uint16_t HandlerWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    auto *handler = static_cast<t_Handler *>(data);
    if (mode == WALKER_ADDED) {
        // Just taken from its list: alive.
        entry->bank = WalkerIconBank();
        entry->icon = kHandlerIcon;
        SendHandlerCommand(handler, HANDLER_ADD_ENTRIES, entry);
        return 0;
    }
    const auto *list = entry != nullptr ? static_cast<const t_List *>(entry->owner) : nullptr;
    const bool live = LiveHandlerList(list) && IsInWalkerList(list, &handler->node);
    if (!live) {
        if (graphnode == &handler->node) {
            DropGraph();
        }
        return 0;
    }
    switch (mode) {
    case WALKER_SHOW:
        Print("Priority\t\t\t:%d\n", int(handler->node.pri));
        ShowGraph(&handler->node, list, reinterpret_cast<int32_t *>(&handler->timing.elapsed), GRAPH_SLOW_GROWTH);
        SendHandlerCommand(handler, HANDLER_PRINT_INFO, entry);
        return 0;
    default:
        return 0;
    }
}

T_GRAPH *WalkerGraph()
{
    return graphsmade && IsWalkerNode(graphs.head) ? reinterpret_cast<T_GRAPH *>(graphs.head) : nullptr;
}

void CloseWalkerGraphs()
{
    DropGraph();
}

void InstallExecWalkers()
{
    _ExecBase.semaphores.walker = SemaphoreWalkerInfo;
    _ExecBase.memregions.walker = MemoryWalkerInfo;
    _ExecBase.usertime.walker = TimerWalkerInfo;
    if (_IntBase.displaylist != nullptr) {
        _IntBase.displaylist->walker = HandlerWalkerInfo;
    }
    _IntBase.controllist.walker = HandlerWalkerInfo;
}

#ifdef ZVX_PLUGIN_BUILD
void ClearExecWalkers()
{
    const auto clear = [](t_List *list, t_ListWalker mine) {
        if (list != nullptr && list->walker == mine) {
            list->walker = nullptr;
        }
    };
    clear(&_ExecBase.semaphores, SemaphoreWalkerInfo);
    clear(&_ExecBase.memregions, MemoryWalkerInfo);
    clear(&_ExecBase.usertime, TimerWalkerInfo);
    clear(_IntBase.displaylist, HandlerWalkerInfo);
    clear(&_IntBase.controllist, HandlerWalkerInfo);
}
#endif
