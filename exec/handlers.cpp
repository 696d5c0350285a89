// Handlers: the generic object protocol and the prioritised refresh walk.
#include "exec/handlers.h"

#include <cstring>

#include "exec/memory.h"

// Runs handlers, which are nodes queued by priority, each with a command function that makes and
// manages objects and a refresh function for repeated work. NewHandler puts the two Null functions
// in for missing ones, so the functions below call both pointers untested. TimedRefresh notes the
// running handler in a per-thread stack and DelHandler clears it there, so a handler may delete
// itself while its refresh runs.
uintptr_t NullHandlerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block) { return 0; }

void NullHandlerRefresh(t_Handler *handler) {}

namespace {

// The refreshes under way on this thread, innermost last; a deleted handler's slot is null.
constexpr uint32_t kRefreshDepth = 32;
thread_local t_Handler *tRefreshing[kRefreshDepth];
thread_local uint32_t tRefreshDepth = 0;

}  // namespace

t_Handler *NewHandler(t_List *list, t_HandlerCommand command, t_HandlerRefresh refresh,
                      const char *name, int16_t pri, uint32_t size, uintptr_t data)
{
    if (size < sizeof(t_Handler)) {
        size = sizeof(t_Handler);
    }
    auto *handler = static_cast<t_Handler *>(AllocMemC(size));
    if (!handler) {
        return nullptr;
    }
    if (name) {
        const uint32_t length = uint32_t(std::strlen(name)) + 1;
        handler->node.name = static_cast<char *>(AllocMem(length));
        if (!handler->node.name) {
            FreeMem(handler, size);
            return nullptr;
        }
        CopyMem(name, handler->node.name, length);
    }
    handler->node.pri = pri;
    handler->command = command ? command : NullHandlerCommand;
    handler->refresh = refresh ? refresh : NullHandlerRefresh;
    handler->data = data;
    // Queued last, so a failed allocation leaves no half-made handler in the list.
    AddQueue(list, &handler->node);
    return handler;
}

void DelHandler(t_Handler *handler)
{
    if (!handler) {
        return;
    }
    // There is no early exit, because nested refreshes can hold the same handler in several slots.
    for (uint32_t i = 0; i < tRefreshDepth; ++i) {
        if (tRefreshing[i] == handler) {
            tRefreshing[i] = nullptr;
        }
    }
    T_HANDLER_BLOCK block = {0, 0, 0};
    handler->command(handler, HCMD_DELETE, &block);
    FreeMemSafe(handler->node.name);
    handler->node.name = nullptr;
    DelNode(&handler->node, 0);
}

// HCMD_INIT is sent even when HCMD_CREATE returned 0, and its answer is the result. A created
// object must start with a t_Node, and name is kept by pointer, so it must outlive the object.
void *CreateObject(t_Handler *handler, char *name, void *init)
{
    T_HANDLER_BLOCK block = {0, reinterpret_cast<uintptr_t>(init), reinterpret_cast<uintptr_t>(name)};
    auto *object = reinterpret_cast<t_Node *>(handler->command(handler, HCMD_CREATE, &block));
    if (object) {
        object->type = 0;
        object->name = name;
    }
    block.object = reinterpret_cast<uintptr_t>(object);
    block.argument = reinterpret_cast<uintptr_t>(init);
    block.name = reinterpret_cast<uintptr_t>(name);
    return reinterpret_cast<void *>(handler->command(handler, HCMD_INIT, &block));
}

void RemoveObject(t_Handler *handler, void *object)
{
    T_HANDLER_BLOCK block = {0, reinterpret_cast<uintptr_t>(object), 0};
    handler->command(handler, HCMD_REMOVE, &block);
}

uintptr_t QueryHandler(t_Handler *handler, void *datum)
{
    T_HANDLER_BLOCK block = {0, reinterpret_cast<uintptr_t>(datum), 0};
    return handler->command(handler, HCMD_QUERY, &block);
}

uintptr_t SetHandlerValue(t_Handler *handler, uintptr_t selector, uintptr_t value)
{
    // The value travels in the object word and the selector in the argument word.
    T_HANDLER_BLOCK block = {value, selector, 0};
    return handler->command(handler, HCMD_SET, &block);
}

// Stops at the node without a successor, which is not refreshed itself. A refresh must leave the
// next handler in place.
void RefreshHandlers(t_Handler *first)
{
    // The successor is taken first: a refresh may delete its own handler.
    for (t_Node *n = &first->node, *next; (next = n->succ) != nullptr; n = next) {
        TimedRefresh(reinterpret_cast<t_Handler *>(n));
    }
}

void TimedRefresh(t_Handler *handler)
{
    // Nothing of the handler is touched after a refresh that deleted it (or its whole list):
    // DelHandler clears its slot in this thread's stack of refreshes under way.
    if (tRefreshDepth >= kRefreshDepth) {
        // With 32 refreshes nested no slot is left: the handler still runs, but its timing keeps
        // the old value.
        handler->refresh(handler);
        return;
    }
    const uint32_t slot = tRefreshDepth++;
    tRefreshing[slot] = handler;
    T_TIMEUNIT watch;
    StartTimeUnit(&watch);
    handler->refresh(handler);
    StopTimeUnit(&watch);
    --tRefreshDepth;
    // Lowering the depth leaves the slot's content, so it can still be tested here.
    if (tRefreshing[slot] == handler) {
        handler->timing = watch;
    }
}
