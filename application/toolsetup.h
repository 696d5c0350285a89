// Tool set-ups: per application and per session, where the application's windows were,
// how big, in which order, whether maximised, which of their menus were torn off, and a
// configuration block that belongs to the application. A set-up is a resource of type 261
// in "Tool Setup ResourceL", stored as "<name>.icfg" in the open session's folder (the
// session module names the folder through the path hook). An application opens or creates
// its set-up, registers its windows as objects, replays the stored commands and reads its
// block; the set-up is written back when it is saved.
// File (little-endian): the resource header ("]CS[", 261, version 0), the command count N,
// the block size S, S bytes of block, N commands of 20 bytes.
// Sections: records, the path hook, set-ups, objects and commands, the block, the handler.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/strings.h"

struct t_Window;

// ---- records ----------------------------------------------------------------------------------

constexpr const char *TOOL_SETUP_HANDLER_NAME = "Tool Setup ResourceH";
constexpr const char *TOOL_SETUP_LIST_NAME = "Tool Setup ResourceL";
constexpr uint32_t TOOL_SETUP_IDENTIFIER = 0x5B53435D;   // "]CS[" in file order
constexpr uint16_t TOOL_SETUP_VERSION = 0;
constexpr uint32_t TOOL_SETUP_COMMAND_BYTES = 20;         // one command in the file

// Command codes.
enum : uint16_t {
    TSC_WINDOW_STATE = 0,          // value 1 the flag word, value 2 the state word; not replayed
    TSC_DETACH = 2,                // menu: A the owner's id, B the item code, value 1 x | y << 16, value 2 the item's value
    TSC_MOVE = 4,                  // value 1 x, value 2 y
    TSC_SIZE = 5,                  // value 1 width, value 2 height
    TSC_MAXIMISE = 7,
    TSC_PRIORITY = 8,              // value 1 the priority, value 2 non-zero: kept in front
};

// Object and command kinds.
enum : uint16_t {
    TSK_WINDOW = 0,
    TSK_MENU = 1,
};

struct T_AS_COMMAND {
    uint16_t code;                 // TSC_
    uint16_t kind;                 // TSK_
    uint32_t a;                    // menu commands: the owner's object id; else 0
    uint32_t b;                    // the object id; menu commands: the item code
    uint32_t value1, value2;
};

// A node of "Objects".
struct T_TOOL_SETUP_OBJECT {
    t_Node node;                   // named after the object (the name is the node's own copy)
    uint16_t kind;                 // TSK_WINDOW
    uint16_t id;
    uint32_t reserved;             // kept 0
    void *object;                  // a t_Window for TSK_WINDOW
    STRING name;
};

struct T_TOOL_SETUP {
    T_RESOURCE resource;           // its name is the set-up's
    t_List objects;                // "Objects"
    STRING name;
    uint32_t count;                // commands stored behind the record
    uint32_t reserved;             // kept 0
    uint32_t allocsize;            // bytes of the record with its commands
    uint32_t storagemode;          // 0 plain, 1 and 2 the exec file layer's enciphered modes
    void *config;                  // owned, or null
    uint32_t configsize;           // bytes
};

// The commands, stored right after the record.
T_AS_COMMAND *ToolSetupCommands(T_TOOL_SETUP *setup);

typedef void (*t_ToolSetupHandler)(T_TOOL_SETUP *setup, T_AS_COMMAND *command);

// ---- the path hook -------------------------------------------------------------------------------

// The file of a set-up name in the open session's folder, or null; the session module's
// MakeSessionConfigPath. Without a hook no set-up file is found or written.
typedef char *(*t_ToolSetupPath)(const char *name);
void SetToolSetupPathHook(t_ToolSetupPath hook);

// ---- set-ups ----------------------------------------------------------------------------------------

// A new set-up with a cleared block of the size.
T_TOOL_SETUP *CreateToolSetup(const char *name, uint32_t configsize, uint32_t storagemode);
// The stored set-up of the name (its path and extension dropped), shared and counted when
// open; null when it has no file or the file is refused. Sets the exec storage mode.
T_TOOL_SETUP *OpenToolSetup(const char *name, uint32_t storagemode);

// ---- objects and commands -----------------------------------------------------------------------------

// Re-points the node of that kind and id, else appends one named after the object.
T_TOOL_SETUP_OBJECT *AddToolSetupObject(T_TOOL_SETUP *setup, void *object, uint16_t kind, uint16_t id);
T_TOOL_SETUP_OBJECT *FindToolSetupObject(T_TOOL_SETUP *setup, uint16_t kind, uint16_t id);
void ExecuteToolSetup(T_TOOL_SETUP *setup, t_ToolSetupHandler handler);   // each stored command in order
// Detach, move, size, maximise (not for object id 0) and priority; other codes nothing.
void GenericToolSetupHandler(T_TOOL_SETUP *setup, T_AS_COMMAND *command);
void GenericDetachTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command);
void GenericMoveTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command);
void GenericSizeTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command);
void GenericMaximizeTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command);
void GenericPriorityTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command);

// ---- the block ---------------------------------------------------------------------------------------------

// Copies the block into the record of `size` bytes only when the stored block has that
// size; false (logged when a block was there) and the record untouched otherwise.
bool ReadToolConfig(T_TOOL_SETUP *setup, void *destination, uint32_t size);
// The record becomes the block; false when memory is short.
bool WriteToolConfig(T_TOOL_SETUP *setup, const void *record, uint32_t size);

// ---- the handler -------------------------------------------------------------------------------------------

// Commands 0 create, 2 finish, 3 free, 9 save (nothing while sessions are locked), 13 load.
uintptr_t ToolSetupCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
// The type described to the resource system and its list; removed by RemoveToolSetupHandler.
T_RESOURCE_HANDLER *NewToolSetupHandler();
void RemoveToolSetupHandler();
