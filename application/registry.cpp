// The three lists, the definitions, starting and closing instances and their identifiers.
#include <cstdio>

#include "application/filetypes.h"
#include "application/plugins.h"
#include "application/private.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/time.h"
#include "launcher/commandline.h"

// Holds the module's shared base and runs the life of applications on it: definitions say what can
// be started, registered entries point at the definition a session may use, and states stand for
// running instances. _InitApplicationSystem makes the lists, InitApplications and AddApplication
// fill in definitions, and SetApplicationOpen supplies the open functions that the built-ins start
// without. LoadApplication goes from registered entry to definition, makes a state and calls the
// open function. CloseApplication or a failed open frees that state; RemoveApplicationSystem frees
// what is left.
T_APPLICATION_BASE _ApplicationBase;

namespace {

constexpr uint32_t INSTANCE_NAME_SIZE = 256;
constexpr uint32_t MAX_APPLICATION_ID = 255;

struct T_BUILTIN_APPLICATION {
    const char *name;
    const char *iconbank;
    t_ApplicationOpen open;
};

// The open functions live above this module: each installs its own with SetApplicationOpen.
const T_BUILTIN_APPLICATION builtins[] = {
    {"Console", "AppConsoleIcons", nullptr},
    {"Prefs", "AppPrefsIcons", nullptr},
    {"Treerover", "AppWalkerIcons", nullptr},
    {"Finder", "AppFinderIcons", nullptr},
    {"Magnify", "AppMagnifyIcons", nullptr},
    {"Diagdeck", "AppDiagdeckIcons", nullptr},
    {"ZVX", "AppZVXIcons", nullptr},
};

// The definition is left alone because the applications list owns it; the resource and the text go
// with the entry.
void FreeRegistered(t_Node *node)
{
    auto *entry = reinterpret_cast<T_REGISTERED_APPLICATION *>(node);
    if (entry->resource != nullptr) {
        RemoveResource(entry->resource);
        entry->resource = nullptr;
    }
    FreeString(&entry->text);
}

// The node's name shares the text held in name, so it is cleared once that text is freed.
void FreeDefinition(t_Node *node)
{
    auto *def = reinterpret_cast<T_APPLICATION_DEF *>(node);
    EmptyList(&def->batch, sizeof(t_Node));
    FreeString(&def->name);
    FreeString(&def->reserved);
    FreeString(&def->iconbank);
    def->node.name = nullptr;
}

void FreeState(APPLICATION_STATE *state)
{
    FreeStateContents(&state->node);
    DelNode(&state->node, sizeof(APPLICATION_STATE));
}

uint32_t MemoryTaken(uint32_t before)
{
    const uint32_t after = AvailableMem(_ExecBase.defaultmemtype);
    // The test keeps the unsigned subtraction from wrapping: with 1000 before and 1200 after the
    // result is 0, not 4294967096.
    return before > after ? before - after : 0;
}

}  // namespace

// Serves two ways of ending: the states list has it as its free function, and FreeState calls it
// for a single instance.
void FreeStateContents(t_Node *node)
{
    auto *state = reinterpret_cast<APPLICATION_STATE *>(node);
    EmptyList(&state->recentfiles, sizeof(T_RECENT_FILE_TYPE));
    EmptyList(&state->commands, sizeof(t_App_Command));
    FreeString(&state->resourcepath);
    FreeString(&state->reserved);
}

// ---- the system ---------------------------------------------------------------------------------

void _InitApplicationSystem()
{
    const uint32_t before = AvailableMem(_ExecBase.defaultmemtype);
    // Resets the whole base, so a value to be kept, such as debugapps, has to be set after it.
    _ApplicationBase = T_APPLICATION_BASE{};
    // The command line is read before the module starts.
    _ApplicationBase.debugapps = _ApplicationBase_debugapps;
    AddList(&_ApplicationBase.states, "Application States", FreeStateContents, 0);
    AddList(&_ApplicationBase.registered, "Registered Applications", FreeRegistered, 0);
    AddList(&_ApplicationBase.applications, "Applications", FreeDefinition, 0);
    InstallApplicationHooks();
    InstallApplicationFileTypes();
    _ApplicationBase.toolsetuphandler = NewToolSetupHandler();
    char amount[64];
    myprintf(3, "_InitApplicationSystem Allocated %s", MemUnitExact(MemoryTaken(before), amount));
}

void RemoveApplicationSystem()
{
    // Hooks run while states and definitions still exist, so they can still reach them. The states
    // go before the definitions they point to.
    RunPluginExitHooks();
    RemoveToolSetupHandler();
    SubList(&_ApplicationBase.states, sizeof(APPLICATION_STATE));
    RemoveApplicationFileTypes();
    SubList(&_ApplicationBase.applications, sizeof(T_APPLICATION_DEF));
    SubList(&_ApplicationBase.registered, sizeof(T_REGISTERED_APPLICATION));
    for (void *&hook : _ExecBase.apphooks) {
        hook = nullptr;
    }
}

void InitApplications()
{
    const uint32_t before = AvailableMem(_ExecBase.defaultmemtype);
    for (const T_BUILTIN_APPLICATION &b : builtins) {
        AddApplication(b.name, b.open, b.iconbank);
    }
    char amount[64];
    myprintf(3, "InitApplications Allocated %s", MemUnitExact(MemoryTaken(before), amount));
}

// ---- definitions and starting ---------------------------------------------------------------------

T_APPLICATION_DEF *AddApplication(const char *name, t_ApplicationOpen open, const char *iconbank)
{
    // No search for an equal name is made; a caller that must avoid duplicates looks first, as
    // RegisterPlugin does with FindDefinition.
    auto *def = reinterpret_cast<T_APPLICATION_DEF *>(
        NewTail(&_ApplicationBase.applications, sizeof(T_APPLICATION_DEF), nullptr));
    if (def == nullptr) {
        return nullptr;
    }
    InitList(&def->batch, "Batch", nullptr, 0);
    def->open = open;
    def->node.name = AllocString(name, &def->name);
    AllocString(iconbank, &def->iconbank);
    AddApplicationFileTypes(def);
    return def;
}

bool SetApplicationOpen(const char *name, t_ApplicationOpen open)
{
    auto *def = reinterpret_cast<T_APPLICATION_DEF *>(
        name != nullptr && _ApplicationBase.applications.head != nullptr
            ? FindNode(_ApplicationBase.applications.head, name) : nullptr);
    if (def == nullptr) {
        myprintf(1, "SetApplicationOpen: no application %s", name != nullptr ? name : "");
        return false;
    }
    def->open = open;
    return true;
}

t_Window *LoadApplication(const char *name, T_CREATE_APPLICATION *record)
{
    // Before the module starts its lists are not made: nothing is registered.
    const bool started = _ApplicationBase.registered.head != nullptr;
    auto *entry = reinterpret_cast<T_REGISTERED_APPLICATION *>(
        name != nullptr && started ? FindNode(_ApplicationBase.registered.head, name) : nullptr);
    if (entry == nullptr || entry->definition == nullptr) {
        myprintf(1, "RunApplication: Application %s is not present in this session", name != nullptr ? name : "");
        return nullptr;
    }
    T_APPLICATION_DEF *def = entry->definition;
    // The state joins the list before the open function runs, so code called from there can reach
    // it by name or through record->state.
    auto *state = reinterpret_cast<APPLICATION_STATE *>(
        NewTail(&_ApplicationBase.states, sizeof(APPLICATION_STATE), def->node.name));
    if (state == nullptr) {
        return nullptr;
    }
    state->definition = def;
    state->flags = record->flags;
    InitList(&state->recentfiles, "Recent Files", FreeRecentFileType, 0);
    InitList(&state->commands, "Application Commands", FreeAppCommand, 0);
    record->parameter = entry->resource;
    record->state = state;
    // A caller's own non-zero id is taken as it is, without a check that it is free.
    if (record->id == 0) {
        record->id = NewApplicationId(&_ApplicationBase.states, state);
    }
    state->id = record->id;

    // The name is built on the stack: definition "Finder" with id 1 gives "Finder1". An open
    // function that keeps it must copy it, as the record's pointer is cleared after the call.
    char instance[INSTANCE_NAME_SIZE];
    std::snprintf(instance, sizeof(instance), "%s%d", def->node.name != nullptr ? def->node.name : "",
                  int(state->id));
    record->instancename = instance;
    record->name = def->node.name;
    myprintf(3, "Starting application %s [%d]", instance, int(state->id));
    T_TIMEUNIT watch;
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    const uint32_t before = AvailableMem(_ExecBase.defaultmemtype);

    t_Window *window = def->open != nullptr ? def->open(record) : nullptr;
    state->window = window;

    char amount[64], time[64];
    myprintf(3, "Application %s [%d] Allocated %s in %s", instance, int(state->id),
             MemUnitExact(MemoryTaken(before), amount), TimeUnit(StopTimeUnit(&watch), time));
    // The text lived for the open call only.
    record->instancename = nullptr;
    if (window == nullptr) {
        // Clears the caller's pointer before the state is freed, but leaves a different state that
        // the open function put there.
        if (record->state == state) {
            record->state = nullptr;
        }
        FreeState(state);
        return nullptr;
    }
    return window;
}

t_Window *FindAppWindow(const char *name)
{
    auto *state = reinterpret_cast<APPLICATION_STATE *>(
        name != nullptr && _ApplicationBase.states.head != nullptr ? FindNode(_ApplicationBase.states.head, name)
                                                                   : nullptr);
    // With several instances of one name the first in the list answers.
    return state != nullptr ? state->window : nullptr;
}

uint32_t NewApplicationId(t_List *states, APPLICATION_STATE *state)
{
    bool used[MAX_APPLICATION_ID + 1] = {};
    for (t_Node *n = states->head; n->succ != nullptr; n = n->succ) {
        auto *other = reinterpret_cast<APPLICATION_STATE *>(n);
        // Ids count per definition, so two applications can both have id 1. The limit keeps a
        // larger id chosen by a caller from writing outside the array.
        if (other != state && other->definition == state->definition && other->id <= MAX_APPLICATION_ID) {
            used[other->id] = true;
        }
    }
    // The lowest free number wins: with 1, 2 and 4 in use the result is 3. Zero means that all 255
    // are taken.
    for (uint32_t id = 1; id <= MAX_APPLICATION_ID; ++id) {
        if (!used[id]) {
            return id;
        }
    }
    return 0;
}

// ---- states ------------------------------------------------------------------------------------------

void CloseApplication(APPLICATION_STATE *state)
{
    if (state == nullptr) {
        return;
    }
    // Logged first because FreeState releases what the line reads. The window is not closed here.
    myprintf(3, "Closing application %s [%d]", state->node.name != nullptr ? state->node.name : "", int(state->id));
    FreeState(state);
}

void SetApplicationCommandLine(APPLICATION_STATE *state, const char *text)
{
    // Keeps the pointer and copies nothing; FreeStateContents does not free it, so the text must
    // outlive the state.
    state->commandline = text;
}

void SetApplicationResourcePath(APPLICATION_STATE *state, const char *path)
{
    AllocString(path, &state->resourcepath);
}
