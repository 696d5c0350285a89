// Handlers: named, prioritised nodes with a command function (the object protocol) and a
// refresh function (per-frame work). Objects are made in two phases, command 0 allocates
// and command 2 initialises, so one CreateObject serves every handler.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/time.h"

struct t_Handler;

// The three words every command receives.
struct T_HANDLER_BLOCK {
    uintptr_t object;    // command 2: what command 0 returned; command 5: the value
    uintptr_t argument;  // creation record (0, 2), object (3), datum (4), selector (5)
    uintptr_t name;      // commands 0 and 2: the object's name
};

typedef uintptr_t (*t_HandlerCommand)(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
typedef void (*t_HandlerRefresh)(t_Handler *handler);

struct t_Handler {
    t_Node node;               // name owned by the handler
    t_HandlerCommand command;
    t_HandlerRefresh refresh;
    uintptr_t data;            // the creator's word
    T_TIMEUNIT timing;         // µs of its last refresh run by a handler list (the tools sample it)
    // the owner's fields follow, up to the record size given to NewHandler
};

enum : uint32_t {
    HCMD_CREATE = 0,
    HCMD_DELETE = 1,
    HCMD_INIT = 2,
    HCMD_REMOVE = 3,
    HCMD_QUERY = 4,
    HCMD_SET = 5,
};

uintptr_t NullHandlerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void NullHandlerRefresh(t_Handler *handler);

// A zeroed record of `size` bytes (at least a t_Handler) with a copy of the name, queued
// by priority; null functions become the Null ones. Null when memory is short.
t_Handler *NewHandler(t_List *list, t_HandlerCommand command, t_HandlerRefresh refresh,
                      const char *name, int16_t pri, uint32_t size, uintptr_t data);
void DelHandler(t_Handler *handler);
void *CreateObject(t_Handler *handler, char *name, void *init);
void RemoveObject(t_Handler *handler, void *object);
uintptr_t QueryHandler(t_Handler *handler, void *datum);
uintptr_t SetHandlerValue(t_Handler *handler, uintptr_t selector, uintptr_t value);
void RefreshHandlers(t_Handler *first);   // the first handler and all after it, in list order, timed
// The handler's refresh, its time kept in `timing` unless the refresh took the handler out
// of its list.
void TimedRefresh(t_Handler *handler);
