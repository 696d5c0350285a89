// Resources: named, reference-counted records of a numbered type (256 to 288), kept in
// resource lists and made, opened, duplicated, saved, locked and closed by their type's
// resource handler through numbered commands. Opening a name already open returns the
// same record with its count raised, so each file is loaded once. A hierarchical
// resource carries a child list and a parent.
// Sections: types, records, resources, lists and trees, handlers and the system.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/handlers.h"
#include "exec/tables.h"
#include "exec/strings.h"

// ---- types ------------------------------------------------------------------

enum : uint16_t {
    RT_FONTS = 256,
    RT_TEXTURES = 257,
    RT_TEXTURE_BANKS = 258,
    RT_BITMAP = 259,
    RT_PALETTES = 260,
    RT_TOOL_SETUP = 261,
    RT_3D_OBJECTS = 262,
    RT_CONTEXTS = 264,
    RT_MATERIALS = 265,
    RT_LIGHTS = 266,
    RT_SCENES = 267,
    RT_FINDER_OBJECTS = 276,
    RT_SCRIPTS = 277,
    RT_SESSIONS = 278,
    RT_REPLAY = 280,
    RT_VEHICULE_SKIN = 281,
    RT_VERTEX_PROGRAMS = 282,
    RT_FRAGMENT_PROGRAMS = 283,
    RT_SND = 284,
    RT_SNDS_BANK = 285,
    RT_SND_LISTENERS = 286,
    RT_SND_ACOUSTICS = 287,
    RT_SND_GROUPS = 288,
};
constexpr uint16_t RT_FIRST = 256;
constexpr uint16_t RT_LAST = 288;
constexpr uint32_t RT_COUNT = RT_LAST - RT_FIRST + 1;

// What a module hands NewResourceHandler for one of the registered types. Null folder or
// extension: the owning module sets it at run time.
struct T_RESOURCE_TYPE_INFO {
    uint16_t type;
    const char *name;
    const char *folder;      // below the system folder
    const char *extension;   // with its dot
    uint32_t identifier;     // the first four bytes of the type's files, least significant first
};

const T_RESOURCE_TYPE_INFO *GetResourceTypeInfo(uint16_t type);  // null for a free number

// ---- records ----------------------------------------------------------------

// Resource flags, given when creating or opening and kept in the resource.
enum : uint16_t {
    RF_LOCKED = 0x0001,
    RF_OPTION4 = 0x0004,          // the type handler's own open options
    RF_OPTION8 = 0x0008,
    RF_OPTION10 = 0x0010,
    RF_HIERARCHICAL = 0x0020,     // a t_hresource: child list and parent
    RF_OWNNAME = 0x0040,          // the resource holds an owned copy of its bare name
    RF_SHARE = 0x0080,            // return an open resource of the same name, counted
    RF_LOCKONADD = 0x0100,
    RF_FULLPATH = 0x0200,         // the name is a whole file path
    RF_DUPLICATE = 0x0400,        // a shared find opens a copy instead
    RF_KEEPOPTION4 = 0x0800,      // on duplicating
    RF_KEEPOPTION8 = 0x1000,      // on duplicating, 0x0008 and 0x0010
    RF_KEEPLOCKONADD = 0x2000,    // on duplicating
};

// Resource handler commands; the argument travels in the block's second word.
enum : uint32_t {
    RCMD_CREATE = 0,      // generic block: creation record, name
    RCMD_EXISTS = 4,      // OpenResourceEx only: test the file, no handler call
    RCMD_CLOSE = 3,       // the resource; 0 closed and freed, non-zero refused
    RCMD_SAVE = 9,        // the resource, its name holding the file path for the call
    RCMD_LOCK = 10,       // the resource; 0 = lock failed
    RCMD_UNLOCK = 11,
    RCMD_OPEN = 13,       // the file path (also in the block's name word)
    RCMD_DUPLICATE = 14,  // the resource to copy
    RCMD_REFRESH = 15,
};

// Every resource record starts with this.
struct T_RESOURCE {
    t_Node node;          // name: the bare name (no folder, no extension); type: the resource type
    uint32_t usecount;
    uint16_t flags;       // RF_
    uint16_t namesize;    // allocated size of an owned name, 0 when not owned
};

// A hierarchical resource; the type's fields follow.
struct t_hresource {
    T_RESOURCE resource;
    t_List children;
    t_hresource *parent;
};

// One format loader: opens (13) or saves (9) a file of one extension for a type.
typedef uintptr_t (*t_ResourceLoader)(const char *path, uint32_t command, uintptr_t argument);

// The handler record of one type.
struct T_RESOURCE_HANDLER {
    t_Handler handler;       // name = the type's name, node type = the resource type
    uint32_t words[3];       // cleared, free
    T_TABLE lists;           // t_List pointers of this type's resource lists; null slots free
    t_List formats;          // T_RESOURCE_FORMAT nodes (chunks.h)
    STRING folder;           // below the system folder, or absolute, or empty
    const char *extension;   // default extension with its dot; not copied
    uint16_t version;
    uint16_t users;          // NewResourceHandler calls not yet balanced by DelResourceHandler
    uint32_t identifier;
    t_ListWalker walker;     // given to every list of the type, also those added later
};

// What NewResourceHandler registers a type from.
struct T_RESOURCEH_INIT {
    uint16_t type;
    uint16_t version;
    uint32_t identifier;
    uint32_t size;           // handler record bytes; at least sizeof(T_RESOURCE_HANDLER) is taken
    t_HandlerCommand command;
    t_HandlerRefresh refresh;
    const char *name;
    const char *folder;
    const char *extension;
    int16_t pri;
};

struct T_RESOURCE_BASE {
    t_List handlers;         // "Resource Handlers"
    t_List scripts;          // "Scripts"
    t_List drives;           // "Drive list"
    STRING rootpath;         // ends with a backslash
    STRING systempath;       // rootpath + "System\"
    STRING basepath;         // shared result of MakePathFromBase and the standard paths
    STRING filename;         // shared result of MakeFilename
    T_RESOURCE_HANDLER *types[RT_COUNT];  // by type - 256
    uint32_t openargument;   // OpenResource's argument, read by the open and duplicate commands
};

extern T_RESOURCE_BASE _ResourceBase;

// ---- resources --------------------------------------------------------------

T_RESOURCE *CreateResource(t_List *list, const char *name, void *init, uint16_t flags);
T_RESOURCE *OpenResource(t_List *list, const char *name, uint16_t flags, uint32_t argument);
T_RESOURCE *DuplicateResource(t_List *list, T_RESOURCE *resource, uint16_t flags, uint32_t argument);
bool ResourceExists(t_List *list, const char *name, uint16_t flags);
// The core of the four above: command 0, 4, 13 or 14. Command 4 gives a non-null
// pointer for "exists", not a resource.
T_RESOURCE *OpenResourceEx(t_List *list, const char *name, void *data, uint16_t flags, uint32_t command);
T_RESOURCE *AddResource(t_List *list, const char *name, T_RESOURCE *resource, uint16_t flags);
bool RemoveResource(T_RESOURCE *resource);   // false when refused or not a resource
uintptr_t LockResource(T_RESOURCE *resource);
uintptr_t UnlockResource(T_RESOURCE *resource);
uintptr_t RefreshResource(T_RESOURCE *resource);
void SetResourceName(T_RESOURCE *resource, const char *name);
uintptr_t SaveResource(T_RESOURCE *resource);
uintptr_t SaveResourceAs(T_RESOURCE *resource, const char *path);
// Saves beside the target under a temporary name, then renames it over the target: a
// failed save leaves the target as it was. Returns the save's result (0 failed).
uintptr_t SaveResourceAsSafe(T_RESOURCE *resource, const char *path);
uintptr_t SaveResourceCommand(T_RESOURCE *resource, const char *name, uint16_t flags, uint32_t command);

// ---- lists and trees --------------------------------------------------------

void AddResourceList(t_List *list, const char *name, void (*freefunc)(t_Node *), uint16_t type);
void SubResourceList(t_List *list, uint32_t size);
// The walker of every list of the type's handler, and of the lists it registers
// afterwards; null clears them. False when the type has no handler.
bool SetResourceTypeWalker(uint16_t type, t_ListWalker walker);
void AddHResourceChild(t_hresource *parent, t_hresource *child);
void ApplyFuncToHList(t_List *list, void (*func)(T_RESOURCE *));              // children first
void ApplyFuncToHResource(T_RESOURCE *resource, void (*func)(T_RESOURCE *));
void ApplyFuncToHResourceData(T_RESOURCE *resource, void (*func)(T_RESOURCE *, void *), void *data);
void ApplyFuncToHResourceList(t_List *list, void (*func)(T_RESOURCE *));
T_RESOURCE *FindHResource(t_Node *first, const char *name);                  // depth-first
uint32_t CountHResources(t_List *list);

// ---- handlers and the system ------------------------------------------------

T_RESOURCE_HANDLER *NewResourceHandler(const T_RESOURCEH_INIT *init);
bool DelResourceHandler(uint16_t type);
void FreeResourceHandler(T_RESOURCE_HANDLER *handler);
T_RESOURCE_HANDLER *GetResourceHandler(uint16_t type);
void InitResourceSystem(const char *rootpath);
// The system folder that this thread's resource paths resolve below, in place of the shared
// one, until it is set back; null returns to the shared one. The caller keeps the text alive.
// Returns the one it replaces.
const char *SetThreadResourceRoot(const char *systemfolder);
void CloseResourceSystem();
