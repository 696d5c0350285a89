// Tool set-up resources: the type's handler, the ".icfg" file written and read field by
// field, the objects, the replay of the stored commands and the configuration block.
#include "application/toolsetup.h"

#include <cstring>

#include "application/application.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/rfile.h"
#include "intuition/menu.h"
#include "intuition/window.h"

namespace {

// Buffer size including the terminator: a path or name of 511 characters fits, and one of 512 is
// refused.
constexpr uint32_t kPathSize = 512;
constexpr uint32_t kCountBytes = 8;             // N and S behind the header
// Must equal the number of unconditional WriteCommand calls in WriteWindowCommands, because the
// command total goes into the file ahead of the commands themselves.
constexpr uint32_t kCommandsPerWindow = 4;      // state, move, size, priority

// While this is null SetupPath fails, so set-ups can be created in memory but neither saved nor
// opened by name.
t_ToolSetupPath pathhook = nullptr;

// Carries the block size from CreateToolSetup through CreateResource to HCMD_CREATE, which reads
// it back from the handler block's argument.
struct T_TOOL_SETUP_INIT {
    uint32_t configsize;                        // bytes
};

// Both mode tables are indexed through ModeIndex, so their entries must stay in the same
// storage-mode order.
const char *const kReadModes[] = {"r", "rl", "rk"};
const char *const kWriteModes[] = {"wh", "whl", "whk"};

uint32_t ModeIndex(uint32_t storagemode)
{
    // A mode above 2 falls back to entry 0, which also keeps the table index in range.
    return storagemode <= 2 ? storagemode : 0;
}

// The set-up's file, copied out of the hook's shared buffer; false without one.
bool SetupPath(char (&path)[kPathSize], const char *name)
{
    const char *file = pathhook != nullptr && name != nullptr ? pathhook(name) : nullptr;
    if (file == nullptr || std::strlen(file) >= kPathSize) {
        return false;
    }
    std::strcpy(path, file);
    return true;
}

void FreeObjectNode(t_Node *node)
{
    // The cast relies on the node being the first member. Only the name copy is released here; the
    // object pointer is not owned and the window stays untouched.
    FreeString(&reinterpret_cast<T_TOOL_SETUP_OBJECT *>(node)->name);
}

void InitObjects(T_TOOL_SETUP *setup)
{
    InitList(&setup->objects, "Objects", FreeObjectNode, 0);
}

void FreeToolSetup(T_TOOL_SETUP *setup)
{
    // A null head means InitObjects has not run on this record, so there is no list to walk.
    if (setup->objects.head != nullptr) {
        EmptyList(&setup->objects, sizeof(T_TOOL_SETUP_OBJECT));
    }
    if (setup->config != nullptr) {
        FreeMem(setup->config, setup->configsize);
    }
    FreeString(&setup->name);
    // The record goes last because its fields are needed above. Its allocsize includes any
    // commands stored behind it, so one call releases both.
    FreeMem(setup, setup->allocsize);
}

// The list's free function: the resource leaves with everything it owns.
void FreeToolSetupNode(t_Node *node)
{
    auto *setup = reinterpret_cast<T_TOOL_SETUP *>(node);
    // Unlinked while the node's links are still valid; FreeToolSetup releases the memory that
    // holds them.
    SubNode(node);
    if (setup->resource.namesize != 0) {
        FreeMem(setup->resource.node.name, setup->resource.namesize);
        setup->resource.namesize = 0;
    }
    FreeToolSetup(setup);
}

t_Window *WindowOf(T_TOOL_SETUP *setup, uint32_t id)
{
    // Commands carry 32-bit ids but objects have 16-bit ones. Without this test an id of 0x10001
    // would be cut to 1 and find the wrong window.
    if (id > 0xFFFF) {
        return nullptr;
    }
    T_TOOL_SETUP_OBJECT *object = FindToolSetupObject(setup, TSK_WINDOW, uint16_t(id));
    auto *window = object != nullptr ? static_cast<t_Window *>(object->object) : nullptr;
    // The stored pointer can outlive its window, so it is tested before a replay function gets to
    // use it.
    return IsWindow(window) ? window : nullptr;
}

uint32_t Word(int16_t v)
{
    // Sign-extends, so -5 is stored as 0xFFFFFFFB and the int16_t cast during replay gives -5
    // again.
    return uint32_t(int32_t(v));
}

// ---- saving -------------------------------------------------------------------------------------

// The windows whose placement a set-up keeps.
bool IsKeptWindow(const T_TOOL_SETUP_OBJECT *object)
{
    const auto *window = static_cast<const t_Window *>(object->object);
    // A set-up shared by two instances keeps the first one's window after it closed.
    return object->kind == TSK_WINDOW && IsOpenWindow(window) && IsWindow(window) &&
           (window->flags & WF_ACTIVATABLE) != 0;
}

// The torn-off menu a child window shows, or null.
t_Menu *DetachedMenuOf(t_Window *owner, t_Window *child)
{
    if (!IsWindow(child) || (child->flags & WF_DEPENDANT) == 0 || child->appdata == nullptr ||
        owner->menus == nullptr) {
        return nullptr;
    }
    auto *menu = static_cast<t_Menu *>(child->appdata);
    // The handler must return this very menu for its item code, since GenericDetachTSObject later
    // has nothing but that code to find it by.
    return FindMenuInHandler(owner->menus, menu->itemcode) == menu ? menu : nullptr;
}

template <typename F>
void ForEachDetached(t_Window *window, F f)
{
    // The list ends in a node whose succ is null, which is not a window itself; a list with a null
    // head is passed over as well.
    for (t_Node *n = window->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *child = reinterpret_cast<t_Window *>(n);
        if (t_Menu *menu = DetachedMenuOf(window, child)) {
            f(child, menu);
        }
    }
}

// Has to apply the same tests as the writing pass, or the stored count would not match the
// commands that follow. A maximised window with two torn-off menus counts 4 + 1 + 2 = 7.
uint32_t CountSavedCommands(T_TOOL_SETUP *setup)
{
    uint32_t count = 0;
    for (t_Node *n = setup->objects.head; n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<T_TOOL_SETUP_OBJECT *>(n);
        if (!IsKeptWindow(object)) {
            continue;
        }
        auto *window = static_cast<t_Window *>(object->object);
        count += kCommandsPerWindow + ((window->state & WS_MAXIMISED) != 0 ? 1 : 0);
        ForEachDetached(window, [&](t_Window *, t_Menu *) { count++; });
    }
    return count;
}

void WriteCommand(T_RFILE *stream, const T_AS_COMMAND &c)
{
    // Each field is placed at a fixed offset, 2 + 2 + 4 × 4 = 20 bytes, so the file does not
    // depend on the layout or byte order of T_AS_COMMAND. LoadToolSetup decodes the same offsets.
    uint8_t bytes[TOOL_SETUP_COMMAND_BYTES];
    PutLe16(bytes, c.code);
    PutLe16(bytes + 2, c.kind);
    PutLe32(bytes + 4, c.a);
    PutLe32(bytes + 8, c.b);
    PutLe32(bytes + 12, c.value1);
    PutLe32(bytes + 16, c.value2);
    WriteStruct(stream, bytes, sizeof(bytes));
}

void WriteWindowCommands(T_RFILE *stream, const T_TOOL_SETUP_OBJECT *object)
{
    auto *window = static_cast<t_Window *>(object->object);
    const uint32_t id = object->id;
    const bool maximised = (window->state & WS_MAXIMISED) != 0;
    const bool attached = (window->flags & WF_CLIP_PARENT) != 0 && window->parent != nullptr;
    // A maximised window keeps the place it goes back to; an attached one its offset.
    const T_RPOS place = maximised ? window->restore : window->pos;
    int16_t x = place.x, y = place.y;
    if (attached) {
        // The offset of a maximised window is worked out from its restore place: a restore x of
        // 130 with the parent's user area at 100 gives 30. Otherwise the window's current relative
        // offset is used.
        x = maximised ? int16_t(place.x - window->parent->user.x) : window->relative.x;
        y = maximised ? int16_t(place.y - window->parent->user.y) : window->relative.y;
    }
    // Commands are replayed in the order written here: the window gets its normal place and size
    // first, and is maximised only afterwards.
    WriteCommand(stream, {TSC_WINDOW_STATE, TSK_WINDOW, 0, id, window->flags, window->state});
    WriteCommand(stream, {TSC_MOVE, TSK_WINDOW, 0, id, Word(x), Word(y)});
    WriteCommand(stream, {TSC_SIZE, TSK_WINDOW, 0, id, Word(place.w), Word(place.h)});
    WriteCommand(stream, {TSC_PRIORITY, TSK_WINDOW, 0, id, Word(window->node.pri),
                          (window->flags & WF_IN_FRONT) != 0 ? 1u : 0u});
    if (maximised) {
        WriteCommand(stream, {TSC_MAXIMISE, TSK_WINDOW, 0, id, 0, 0});
    }
    ForEachDetached(window, [&](t_Window *child, t_Menu *menu) {
        // Packs two signed 16-bit coordinates into one word. The uint16_t casts keep the sign bits
        // of a negative x out of the y half: x = -2, y = 3 gives 0x0003FFFE.
        const uint32_t at = uint32_t(uint16_t(child->pos.x)) | uint32_t(uint16_t(child->pos.y)) << 16;
        WriteCommand(stream, {TSC_DETACH, TSK_MENU, id, menu->itemcode, at, menu->value});
    });
}

uintptr_t SaveToolSetup(T_TOOL_SETUP *setup)
{
    // While sessions are locked nothing is counted, opened or written, and the caller gets 0 just
    // as for a failed save.
    if (_ApplicationBase.sessionslocked != 0) {
        return 0;
    }
    char path[kPathSize];
    if (!SetupPath(path, setup->name.text)) {
        myprintf(0, "SaveToolSetup: No file for %s", setup->name.text != nullptr ? setup->name.text : "");
        return 0;
    }
    // Counted before the file is opened, because ROpen is given the full data size and the count
    // precedes the commands.
    const uint32_t count = CountSavedCommands(setup);
    // Computed in 64 bits so that a large count or block cannot wrap before the limit test. Five
    // commands and a block of 100 bytes give 100 + 100 + 8 = 208.
    const uint64_t data = uint64_t(count) * TOOL_SETUP_COMMAND_BYTES + setup->configsize + kCountBytes;
    if (data > 0xFFFFFFFFu - RESOURCE_HEADER_SIZE) {
        myprintf(0, "SaveToolSetup: %s is too large", path);
        return 0;
    }
    T_RFILE *stream = ROpen(path, kWriteModes[ModeIndex(setup->storagemode)], RT_TOOL_SETUP, uint32_t(data));
    if (stream == nullptr) {
        myprintf(0, "SaveToolSetup: Could not write %s", path);
        return 0;
    }
    uint8_t counts[kCountBytes];
    PutLe32(counts, count);
    PutLe32(counts + 4, setup->configsize);
    WriteStruct(stream, counts, sizeof(counts));
    if (setup->configsize != 0) {
        WriteStruct(stream, setup->config, setup->configsize);
    }
    // Second walk with the same filter as CountSavedCommands; the windows and their menus must not
    // change between the two.
    for (t_Node *n = setup->objects.head; n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<T_TOOL_SETUP_OBJECT *>(n);
        if (IsKeptWindow(object)) {
            WriteWindowCommands(stream, object);
        }
    }
    RClose(stream);
    // The single writes are not tested one by one; the exec's last file error, read after closing,
    // decides the result.
    return _ExecBase.lastfileerror == RERR_WRITE ? 0 : 1;
}

// ---- loading ---------------------------------------------------------------------------------------

// Refuses the file with one line and closes it.
T_TOOL_SETUP *Refuse(T_RFILE *stream, const char *path, const char *why)
{
    myprintf(0, "LoadToolSetup: %s %s", why, path);
    RClose(stream);
    return nullptr;
}

T_TOOL_SETUP *LoadToolSetup(const char *path)
{
    // The load command passes only a path, so the storage mode arrives through this global, which
    // OpenToolSetup sets beforehand.
    T_RFILE *stream = ROpen(path, kReadModes[ModeIndex(_ExecBase.cipher.mode)], RT_TOOL_SETUP, 0);
    if (stream == nullptr) {
        return nullptr;
    }
    uint8_t head[RESOURCE_HEADER_SIZE + kCountBytes];
    if (RFileRemaining(stream) < sizeof(head)) {
        return Refuse(stream, path, "Truncated");
    }
    // Read as raw bytes and decoded field by field, which keeps the header independent of the
    // machine's byte order and structure padding.
    ReadStruct(stream, head, sizeof(head));
    T_RESOURCE_HEADER header;
    header.identifier = Le32(head);
    header.type = Le16(head + 4);
    header.version = Le16(head + 6);
    header.size = Le32(head + 8);
    if (header.type != RT_TOOL_SETUP || CheckResourceHeader(&header) != 0 || header.version != TOOL_SETUP_VERSION) {
        return Refuse(stream, path, "Not a tool set-up");
    }
    const uint32_t count = Le32(head + 12);
    const uint32_t configsize = Le32(head + 16);
    // Sizes are checked in 64 bits against the header and the file before anything is allocated.
    const uint64_t data = uint64_t(count) * TOOL_SETUP_COMMAND_BYTES + configsize + kCountBytes;
    // Leaves out the eight count bytes, which were already read with the header. Two commands and
    // a block of 10 bytes give 50 here and 58 in data.
    const uint64_t rest = uint64_t(count) * TOOL_SETUP_COMMAND_BYTES + configsize;
    // The header's size must match exactly, while the file only has to hold at least the bytes
    // still to be read.
    if (data + RESOURCE_HEADER_SIZE != header.size || rest > RFileRemaining(stream)) {
        return Refuse(stream, path, "Wrong sizes in");
    }
    // Record and commands share one allocation, with room for one command more than the count, so
    // an empty set-up still has a slot behind the record.
    const uint64_t allocsize = sizeof(T_TOOL_SETUP) + (uint64_t(count) + 1) * sizeof(T_AS_COMMAND);
    if (allocsize > 0xFFFFFFFFu) {
        return Refuse(stream, path, "Too many commands in");
    }
    auto *setup = static_cast<T_TOOL_SETUP *>(AllocMemC(uint32_t(allocsize)));
    if (setup == nullptr) {
        return Refuse(stream, path, "No memory for");
    }
    // Noted at once because each later release of the record, including the failure path just
    // below, needs the size.
    setup->allocsize = uint32_t(allocsize);
    if (configsize != 0) {
        setup->config = AllocMemC(configsize);
        if (setup->config == nullptr) {
            FreeMem(setup, setup->allocsize);
            return Refuse(stream, path, "No memory for");
        }
        setup->configsize = configsize;
        // The block precedes the commands in the file, so it must be read before the command loop.
        ReadStruct(stream, setup->config, configsize);
    }
    char bare[kPathSize];
    // A path too long for the buffer leaves the name empty instead of overrunning it.
    bare[0] = 0;
    if (std::strlen(path) < sizeof(bare)) {
        StripPathAndExt(bare, path);
    }
    AllocString(bare, &setup->name);
    setup->count = count;
    // The list starts empty because the file holds commands and no objects. The application
    // registers its windows with AddToolSetupObject before a replay can find them.
    InitObjects(setup);
    T_AS_COMMAND *commands = ToolSetupCommands(setup);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[TOOL_SETUP_COMMAND_BYTES];
        ReadStruct(stream, bytes, sizeof(bytes));
        commands[i] = {Le16(bytes), Le16(bytes + 2), Le32(bytes + 4), Le32(bytes + 8), Le32(bytes + 12),
                       Le32(bytes + 16)};
    }
    RClose(stream);
    return setup;
}

}  // namespace

// ---- records and the path hook -------------------------------------------------------------------

T_AS_COMMAND *ToolSetupCommands(T_TOOL_SETUP *setup)
{
    // Entries are valid only below setup->count. A set-up made by HCMD_CREATE has a count of 0 and
    // no storage behind the record.
    return reinterpret_cast<T_AS_COMMAND *>(setup + 1);
}

void SetToolSetupPathHook(t_ToolSetupPath hook)
{
    pathhook = hook;
}

// ---- set-ups ---------------------------------------------------------------------------------------

T_TOOL_SETUP *CreateToolSetup(const char *name, uint32_t configsize, uint32_t storagemode)
{
    T_TOOL_SETUP_INIT init{configsize};
    auto *setup = reinterpret_cast<T_TOOL_SETUP *>(CreateResource(&_ApplicationBase.toolsetups, name, &init, RF_SHARE));
    if (setup != nullptr) {
        // Set after creation because HCMD_INIT resets the mode to 0.
        setup->storagemode = storagemode;
    }
    return setup;
}

T_TOOL_SETUP *OpenToolSetup(const char *name, uint32_t storagemode)
{
    // Set before the name is examined, so the global mode changes even when this call returns
    // null.
    _ExecBase.cipher.mode = storagemode;
    char bare[kPathSize];
    if (name == nullptr || std::strlen(name) >= sizeof(bare)) {
        return nullptr;
    }
    StripPathAndExt(bare, name);
    char path[kPathSize];
    // The path is copied into a local buffer, and a missing file ends the call here before the
    // resource system is asked to load it.
    if (!SetupPath(path, bare) || FileExists(path) == 0) {
        return nullptr;
    }
    auto *setup = reinterpret_cast<T_TOOL_SETUP *>(
        OpenResource(&_ApplicationBase.toolsetups, path, uint16_t(RF_SHARE | RF_FULLPATH), 0));
    if (setup != nullptr) {
        // A set-up that was already open takes the mode of its latest opener, and SaveToolSetup
        // writes with that mode.
        setup->storagemode = storagemode;
    }
    return setup;
}

// ---- objects and commands -------------------------------------------------------------------------------

T_TOOL_SETUP_OBJECT *FindToolSetupObject(T_TOOL_SETUP *setup, uint16_t kind, uint16_t id)
{
    if (setup == nullptr) {
        return nullptr;
    }
    // Needs a list prepared by InitObjects: an empty one has a head whose succ is null, so the
    // loop ends at once and null is returned.
    for (t_Node *n = setup->objects.head; n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<T_TOOL_SETUP_OBJECT *>(n);
        if (object->kind == kind && object->id == id) {
            return object;
        }
    }
    return nullptr;
}

T_TOOL_SETUP_OBJECT *AddToolSetupObject(T_TOOL_SETUP *setup, void *object, uint16_t kind, uint16_t id)
{
    if (setup == nullptr) {
        return nullptr;
    }
    const char *name = object != nullptr && kind == TSK_WINDOW ? static_cast<t_Window *>(object)->node.name : nullptr;
    // Kind and id together identify a node, so registering the same pair again replaces the
    // pointer and name and keeps the node's place in the list.
    T_TOOL_SETUP_OBJECT *node = FindToolSetupObject(setup, kind, id);
    if (node == nullptr) {
        node = reinterpret_cast<T_TOOL_SETUP_OBJECT *>(NewTail(&setup->objects, sizeof(T_TOOL_SETUP_OBJECT), nullptr));
        if (node == nullptr) {
            return nullptr;
        }
        node->kind = kind;
        node->id = id;
    }
    node->object = object;
    // The node's name is the copy held in its own STRING, which FreeObjectNode releases, so it
    // does not depend on the window's name staying alive. Objects other than windows pass a null
    // name.
    node->node.name = AllocString(name, &node->name);
    return node;
}

void ExecuteToolSetup(T_TOOL_SETUP *setup, t_ToolSetupHandler handler)
{
    if (setup == nullptr || handler == nullptr) {
        return;
    }
    // Register the windows first: the generic functions skip a command whose window is not found,
    // and it is not tried again later in the run.
    T_AS_COMMAND *commands = ToolSetupCommands(setup);
    for (uint32_t i = 0; i < setup->count; ++i) {
        handler(setup, &commands[i]);
    }
}

void GenericToolSetupHandler(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    switch (command->code) {
        case TSC_DETACH:
            GenericDetachTSObject(setup, command);
            break;
        case TSC_MOVE:
            GenericMoveTSObject(setup, command);
            break;
        case TSC_SIZE:
            GenericSizeTSObject(setup, command);
            break;
        case TSC_MAXIMISE:
            // For a window command b is the object id, so window 0 is moved and sized but stays
            // unmaximised, while ids from 1 up are maximised.
            if (command->b != 0) {
                GenericMaximizeTSObject(setup, command);
            }
            break;
        case TSC_PRIORITY:
            GenericPriorityTSObject(setup, command);
            break;
        default:
            break;
    }
}

void GenericMoveTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    t_Window *window = command->kind == TSK_WINDOW ? WindowOf(setup, command->b) : nullptr;
    if (window == nullptr) {
        return;
    }
    // Position and offset are cleared first because the stored values count from an origin: zero
    // for a free window, the parent's user area for an attached one.
    window->pos.x = window->pos.y = 0;
    window->relative.x = window->relative.y = 0;
    // An attached window's place is an offset from its parent's user area.
    if (window->parent != nullptr && (window->flags & WF_CLIP_PARENT) != 0) {
        window->pos.x = window->parent->user.x;
        window->pos.y = window->parent->user.y;
    }
    IMoveWindow(window, int16_t(command->value1), int16_t(command->value2), 0);
}

void GenericSizeTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    t_Window *window = command->kind == TSK_WINDOW ? WindowOf(setup, command->b) : nullptr;
    if (window == nullptr) {
        return;
    }
    // Only width and height come from the command. The position is the window's present one, which
    // the TSC_MOVE written just before has normally set.
    const T_RPOS rect = {window->pos.x, window->pos.y, int16_t(command->value1), int16_t(command->value2)};
    ResizeWindow(window, &rect);
}

void GenericMaximizeTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    t_Window *window = command->kind == TSK_WINDOW ? WindowOf(setup, command->b) : nullptr;
    if (window != nullptr) {
        MaxiFFWindow(window, 1);
    }
}

void GenericPriorityTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    t_Window *window = command->kind == TSK_WINDOW ? WindowOf(setup, command->b) : nullptr;
    if (window == nullptr) {
        return;
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    // A child window is ordered among its parent's children, a top-level one among the manager's
    // windows. Without parent or manager there is no list, and only the priority and flag change.
    t_List *list = window->parent != nullptr ? &window->parent->children
                                             : (manager != nullptr ? &manager->windows : nullptr);
    window->node.pri = int16_t(command->value1);
    // The flag is only ever set here; a value of 0 leaves it as the window already has it.
    if (command->value2 != 0) {
        window->flags |= WF_IN_FRONT;
    }
    if (list != nullptr) {
        // The new priority is already in the node when it is taken out and queued again, so the
        // queue sees the restored value.
        SubNode(&window->node);
        AddQueue(list, &window->node);
    }
    if (manager != nullptr) {
        manager->flags |= WMF_REBUILD;
    }
}

void GenericDetachTSObject(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    // Menu commands name the owning window in a and the item code in b, unlike window commands,
    // which have their object id in b.
    t_Window *owner = command->kind == TSK_MENU ? WindowOf(setup, command->a) : nullptr;
    if (owner == nullptr || owner->menus == nullptr) {
        return;
    }
    t_Menu *menu = FindMenuInHandler(owner->menus, command->b);
    if (menu == nullptr) {
        return;
    }
    // The menu gets its stored value back before it is detached.
    menu->value = command->value2;
    // Undoes the packing of WriteWindowCommands: 0x0003FFFE gives x = -2 from the low half and y =
    // 3 from the high half.
    DetachMenu(owner, menu, int16_t(command->value1 & 0xFFFF), int16_t(command->value1 >> 16));
}

// ---- the block ----------------------------------------------------------------------------------------------

bool ReadToolConfig(T_TOOL_SETUP *setup, void *destination, uint32_t size)
{
    if (setup == nullptr || destination == nullptr || setup->configsize == 0 || setup->config == nullptr) {
        return false;
    }
    // The size is the only check on the block's layout. If the application's record grows from 40
    // to 44 bytes, an old block is refused and the caller keeps the values it had.
    if (setup->configsize != size) {
        myprintf(1, "ReadToolConfig: %s holds %u bytes, not %u", setup->name.text != nullptr ? setup->name.text : "",
                 unsigned(setup->configsize), unsigned(size));
        return false;
    }
    CopyMem(setup->config, destination, size);
    return true;
}

bool WriteToolConfig(T_TOOL_SETUP *setup, const void *record, uint32_t size)
{
    if (setup == nullptr || (record == nullptr && size != 0)) {
        return false;
    }
    if (setup->configsize != size) {
        // The new block is obtained before the old one is released, so a failed allocation leaves
        // the stored configuration as it was. A size of 0 needs no block and drops the old one.
        void *block = size != 0 ? AllocMemC(size) : nullptr;
        if (size != 0 && block == nullptr) {
            myprintf(0, "WriteToolConfig: No memory for %u bytes", unsigned(size));
            return false;
        }
        if (setup->config != nullptr) {
            // Released with the old configsize, which is therefore replaced only afterwards.
            FreeMem(setup->config, setup->configsize);
        }
        setup->config = block;
        setup->configsize = size;
    }
    // With an unchanged size the existing block is overwritten in place.
    if (size != 0) {
        CopyMem(record, setup->config, size);
    }
    return true;
}

// ---- the handler ----------------------------------------------------------------------------------------------

uintptr_t ToolSetupCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
{
    // The block's argument means something different for each command: the init record for create,
    // the set-up for close and save, the path for open.
    switch (command) {
        case HCMD_CREATE: {
            const auto *init = reinterpret_cast<const T_TOOL_SETUP_INIT *>(block->argument);
            auto *setup = static_cast<T_TOOL_SETUP *>(AllocMemC(sizeof(T_TOOL_SETUP)));
            if (setup == nullptr) {
                return 0;
            }
            // Covers the bare record only, as a new set-up stores no commands; LoadToolSetup
            // records a larger size.
            setup->allocsize = sizeof(T_TOOL_SETUP);
            const uint32_t size = init != nullptr ? init->configsize : 0;
            if (size != 0) {
                setup->config = AllocMemC(size);
                if (setup->config == nullptr) {
                    FreeMem(setup, setup->allocsize);
                    return 0;
                }
                setup->configsize = size;
            }
            return reinterpret_cast<uintptr_t>(setup);
        }
        case HCMD_INIT: {
            auto *setup = reinterpret_cast<T_TOOL_SETUP *>(block->object);
            // A null object is passed back as 0 without being touched.
            if (setup != nullptr) {
                setup->count = 0;
                AllocString(reinterpret_cast<const char *>(block->name), &setup->name);
                setup->storagemode = 0;
                InitObjects(setup);
            }
            return block->object;
        }
        case RCMD_CLOSE:
            // Releases the set-up's contents and record but does not unlink it; FreeToolSetupNode
            // is the path that takes a node off its list first.
            FreeToolSetup(reinterpret_cast<T_TOOL_SETUP *>(block->argument));
            return 0;
        case RCMD_SAVE:
            return SaveToolSetup(reinterpret_cast<T_TOOL_SETUP *>(block->argument));
        case RCMD_OPEN:
            return reinterpret_cast<uintptr_t>(LoadToolSetup(reinterpret_cast<const char *>(block->argument)));
        default:
            return 0;
    }
}

T_RESOURCE_HANDLER *NewToolSetupHandler()
{
    T_RESOURCEH_INIT init{};
    init.type = RT_TOOL_SETUP;
    init.version = TOOL_SETUP_VERSION;
    init.identifier = TOOL_SETUP_IDENTIFIER;
    init.size = sizeof(T_RESOURCE_HANDLER);
    init.command = ToolSetupCommand;
    init.name = TOOL_SETUP_HANDLER_NAME;
    init.folder = "Sessions";
    init.extension = ".icfg";
    T_RESOURCE_HANDLER *handler = NewResourceHandler(&init);
    if (handler == nullptr) {
        myprintf(0, "NewToolSetupHandler: Could not register the tool set-up type");
        return nullptr;
    }
    // The list is added only once the type is registered, and FreeToolSetupNode becomes its way of
    // releasing set-ups.
    AddResourceList(&_ApplicationBase.toolsetups, TOOL_SETUP_LIST_NAME, FreeToolSetupNode, RT_TOOL_SETUP);
    // The handler is returned but not stored here. RemoveToolSetupHandler does nothing unless
    // _ApplicationBase.toolsetuphandler is set, so the caller has to keep it there.
    return handler;
}

void RemoveToolSetupHandler()
{
    if (_ApplicationBase.toolsetuphandler == nullptr) {
        return;
    }
    // Takes things down in the reverse order of NewToolSetupHandler, the list before the type its
    // set-ups belong to.
    SubResourceList(&_ApplicationBase.toolsetups, 0);
    DelResourceHandler(RT_TOOL_SETUP);
    // Clearing the pointer makes a second call return at the test above.
    _ApplicationBase.toolsetuphandler = nullptr;
}
