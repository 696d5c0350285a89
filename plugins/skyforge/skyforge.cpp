// The Skyforge main window: opened from the creation record with its stored block, closed
// with the block written back.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "application/drop.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/resources.h"
#include "intuition/intuition.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "plugins/skyforge/skyforge.h"
#include "session/session.h"

namespace {

constexpr int16_t kDefaultWidth = 640, kDefaultHeight = 480;
constexpr uint32_t kWindowFlags = 0x511FC;
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_WINDOW_MOVE | IDCMP_WINDOW_RESIZE |
    IDCMP_RECEIVE_OBJECT | IDCMP_FIRSTTIME_RUN | IDCMP_TITLEBAR | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
    IDCMP_REQUESTER_PREVIEW;

// Only a cache: every callback with a window finds its tool through the window.
T_WORLD_TOOL *current = nullptr;

uintptr_t WorldToolCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *tool = reinterpret_cast<T_WORLD_TOOL *>(handler);
        EmptyGadgetGroup(&tool->modes);
        EmptyGadgetGroup(&tool->axes);
        CloseWorld(tool);
        if (current == tool) {
            current = nullptr;
        }
    }
    return 0;
}

// The set-up named after the instance, as a plug-in opens it: the session folder's file,
// else a new one with a cleared block (`created` set).
T_TOOL_SETUP *OpenWorldToolSetup(const char *name, bool *created)
{
    *created = false;
    char path[512] = "";
    _ExecBase.cipher.mode = 0;
    if (const char *made = name != nullptr ? MakeSessionConfigPath(name) : nullptr) {
        std::snprintf(path, sizeof(path), "%s", made);
    }
    auto *setup = path[0] != 0 ? reinterpret_cast<T_TOOL_SETUP *>(OpenResource(&_ApplicationBase.toolsetups, path,
                                                                                uint16_t(RF_SHARE | RF_FULLPATH), 0))
                               : nullptr;
    if (setup != nullptr) {
        return setup;
    }
    // An open set-up of the name is shared: only a new one is fresh.
    const t_Node *open = FindNode(_ApplicationBase.toolsetups.head, name);
    *created = open == nullptr || open->succ == nullptr;
    return CreateToolSetup(name, WORLD_TOOL_BLOCK_SIZE, 0);
}

}  // namespace

void WorldToolSetupHandler(T_TOOL_SETUP *setup, T_AS_COMMAND *command)
{
    switch (command->code) {
    case 2:
        GenericDetachTSObject(setup, command);
        break;
    case 4:
        GenericMoveTSObject(setup, command);
        break;
    case 5:
        GenericSizeTSObject(setup, command);
        break;
    case 7:
        GenericMaximizeTSObject(setup, command);
        break;
    case 8:
        GenericPriorityTSObject(setup, command);
        break;
    default:
        // Code 0 names a sub-window (objects 1 to 18) that comes with its own window.
        break;
    }
}

T_WORLD_TOOL *CurrentWorldTool()
{
    return current;
}

T_WORLD_TOOL *FindWorldTool(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, SKYFORGE_HANDLER);
    auto *tool = n != nullptr && n->succ != nullptr ? reinterpret_cast<T_WORLD_TOOL *>(n) : nullptr;
    if (tool != nullptr) {
        current = tool;
    }
    return tool;
}

void CloseWorldTool(T_WORLD_TOOL *tool)
{
    if (tool == nullptr || tool->window == nullptr) {
        return;
    }
    // Written back even when the defaults were taken at open.
    StoreWorldToolConfig(&tool->config, tool->setup);
    t_Window *window = tool->window;
    tool->window = nullptr;
    CloseWorld(tool);
    SaveAndCloseSessionApplication(window, tool->setup);
}

uint32_t WorldToolMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_WORLD_TOOL *tool = FindWorldTool(window);
    if (tool == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        CloseWorldTool(tool);
        return 1;
    case ACT_KEY:
        // The main window's keys: the viewports take the focus-local ones first.
        return ExecuteAppCommand(tool->state, nullptr, static_cast<T_KEY_MSG *>(data));
    case APP_MENU_MESSAGE:
        if (item == WORLD_RECENT_ITEM && data != nullptr) {
            const char *text = static_cast<const T_RECENT_FILE *>(data)->path.text;
            const std::string path = text != nullptr ? text : "";
            OpenWorld(tool, path.c_str());
            return 1;
        }
        return RunWorldToolCommand(tool, item, nullptr) ? 1 : 0;
    case ACT_FIRSTTIME_RUN:
        UpdateWorldRecentFiles(tool);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            if (file->folder != nullptr && IsWorldFile(file->name)) {
                const std::string path = MakeFilename(file->folder, file->name);
                OpenWorld(tool, path.c_str());
                return 1;
            }
        }
        return 0;
    default:
        return 0;
    }
}

t_Window *OpenWorldToolWindow(T_CREATE_APPLICATION *record)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (record == nullptr || manager == nullptr) {
        return nullptr;
    }
    bool created = false;
    T_TOOL_SETUP *setup =
        OpenWorldToolSetup(record->instancename != nullptr ? record->instancename : SKYFORGE_NAME, &created);
    if (setup == nullptr) {
        return nullptr;
    }

    T_WINDOWOBJINIT init{};
    init.x = record->x;
    init.y = record->y;
    init.w = record->width > 0 ? record->width : kDefaultWidth;
    init.h = record->height > 0 ? record->height : kDefaultHeight;
    init.flags = kWindowFlags;
    init.idcmp = kWindowMask;
    init.icon_bank = reinterpret_cast<T_TEXTURE_BANK *>(record->parameter);
    init.message = WorldToolMessage;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(SKYFORGE_NAME), &init));
    if (window == nullptr) {
        RemoveResource(&setup->resource);
        return nullptr;
    }
    auto *tool = reinterpret_cast<T_WORLD_TOOL *>(
        NewGadgetHandler(window) != nullptr
            ? NewHandler(&window->handlers, WorldToolCommand, nullptr, SKYFORGE_HANDLER, 0, sizeof(T_WORLD_TOOL),
                         reinterpret_cast<uintptr_t>(window))
            : nullptr);
    if (tool == nullptr) {
        RemoveWindow(window);
        RemoveResource(&setup->resource);
        return nullptr;
    }
    current = tool;
    tool->window = window;
    tool->state = record->state;
    tool->setup = setup;
    window->appdata = tool;
    InitGadgetGroup(&tool->modes);
    InitGadgetGroup(&tool->axes);

    // A file handed over outside a session restore starts from the defaults.
    const bool withfile = record->file != nullptr && record->file[0] != 0;
    const bool stored = !created && (!withfile || (record->flags & CREATE_RESTORED) != 0);
    const uint32_t clear = _IntBase.prefs.colours.WORK_AREA;
    tool->defaults = !LoadWorldToolConfig(&tool->config, setup, stored, clear);
    RegisterWorldToolCommands(record->state);
    AddToolSetupObject(setup, window, 0, 0);
    if (record->state != nullptr) {
        AddRecentFileType(record->state, WORLD_RECENT_TYPE, WORLD_RECENT_COUNT);
    }
    BuildWorldToolMenus(tool);
    if (withfile) {
        std::snprintf(tool->config.worldname, sizeof(tool->config.worldname), "%s", record->file);
        if (record->state != nullptr) {
            SetApplicationCommandLine(record->state, tool->config.worldname);
        }
        LoadWorldScene(tool, tool->config.worldname);
    }
    ExecuteToolSetup(setup, WorldToolSetupHandler);
    SetWindowSubTitle(window, tool->subtitle);
    BroadcastWorldChange(tool);
    return window;
}
