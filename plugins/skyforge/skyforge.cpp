// The Skyforge main window: opened from the creation record with its stored block, closed
// with the block written back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "application/drop.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/resources.h"
#include "gadget/dropbox.h"
#include "intuition/intuition.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgelight.h"
#include "plugins/skyforge/skyforgematerial.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "limner/display.h"
#include "session/session.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// Opens, runs and closes the main window of the world tool. OpenWorldToolWindow finds or makes the
// set-up, opens the window, then attaches a handler whose record is the whole tool, so the tool
// lives as long as that handler. Window messages enter through WorldToolMessage, which finds the
// tool from the window and passes the work to the viewport, selector and command functions.
// CloseWorldTool writes the config into the set-up and gives up the window; WorldToolCommand frees
// what the record still holds when the handler is deleted. Stored set-up commands carry no window,
// so they reach the tool through the cached pointer, which must be set before they run.
constexpr int16_t kDefaultWidth = 760, kDefaultHeight = 540;   // room for the whole tool bar
constexpr uint32_t kWindowFlags = 0x511FC;
// These bits match the ACT_ cases of WorldToolMessage, so a new case there needs its bit here too.
// APP_MENU_MESSAGE is handled without one.
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_WINDOW_MOVE | IDCMP_WINDOW_RESIZE |
    IDCMP_RECEIVE_OBJECT | IDCMP_FIRSTTIME_RUN | IDCMP_TITLEBAR | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
    IDCMP_REQUESTER_PREVIEW | IDCMP_REQUESTER_TERMINATE;
constexpr uint16_t kIconBankOpen = 0x1CC;   // shared, owned name, locked
constexpr const char *kIconBank = "AppWorldIcons";
constexpr const char *kShowMaterial = "ShowMaterial";

// Only a cache: every callback with a window finds its tool through the window.
T_WORLD_TOOL *current = nullptr;

// Acts on HCMD_DELETE alone and answers 0 to every command. The cast to the tool holds because the
// t_Handler is the first field of T_WORLD_TOOL, which must stay so.
uintptr_t WorldToolCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *tool = reinterpret_cast<T_WORLD_TOOL *>(handler);
        DetachMaterialEditor(tool);
        EmptyGadgetGroup(&tool->modes);
        EmptyGadgetGroup(&tool->axes);
        // The viewports go before any world does, so that none is left showing a scene already
        // released.
        CloseWorldViewports(tool);
        ClosePreviewWorld(tool);
        // While a selector is open the kept world and the current one can be the same scene. It is
        // then left for CloseWorld, since removing it here as well would release it twice.
        if (tool->keptworld != nullptr && tool->keptworld != tool->world) {
            RemoveResource(&tool->keptworld->resource.resource);
        }
        tool->keptworld = nullptr;
        CloseWorld(tool);
        if (tool->showmaterial != nullptr) {
            RemoveResource(&tool->showmaterial->resource.resource);
            tool->showmaterial = nullptr;
        }
        if (tool->icons != nullptr) {
            RemoveResource(&tool->icons->resource);
            tool->icons = nullptr;
        }
        FreeWorldContextMenus(tool);
        EmptyList(&tool->active, sizeof(T_VP_SELECTED));
        EmptyList(&tool->backup, sizeof(T_VP_SELECTED));
        EmptyList(&tool->listed, 0);
        // Only this tool's own entry is cleared: with two main windows open, deleting one must not
        // drop the cache of the other.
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
    // The path is cut at 511 characters. It stays empty when there is no name or no session path,
    // and then no file is tried.
    char path[512] = "";
    _ExecBase.cipher.mode = 0;
    if (const char *made = name != nullptr ? MakeSessionConfigPath(name) : nullptr) {
        std::snprintf(path, sizeof(path), "%s", made);
    }
    auto *setup = path[0] != 0 ? reinterpret_cast<T_TOOL_SETUP *>(OpenResource(&_ApplicationBase.toolsetups, path,
                                                                                uint16_t(RF_SHARE | RF_FULLPATH), 0))
                               : nullptr;
    // Leaves created false, so the caller goes on to read the block that came with the file.
    if (setup != nullptr) {
        return setup;
    }
    // An open set-up of the name is shared: only a new one is fresh.
    const t_Node *open = FindNode(_ApplicationBase.toolsetups.head, name);
    *created = open == nullptr || open->succ == nullptr;
    return CreateToolSetup(name, WORLD_TOOL_BLOCK_SIZE, 0);
}

// The material preview's scene of the system's scenes folder; null when not installed.
t_scene *OpenShowMaterial()
{
    const std::string path = WorldSystemFolder("Resources\\Scenes\\") + kShowMaterial + ".vsf";
    // Tested first so that a missing scene gives null without an open being tried; the tool then
    // runs with showmaterial null.
    if (!ResourceExists(&_VisionBase.scenes, path.c_str(), RF_FULLPATH)) {
        return nullptr;
    }
    return reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, path.c_str(), RF_FULLPATH, 0));
}

}  // namespace

// Called by ExecuteToolSetup with one stored command at a time. Placement codes go to the generic
// functions; a window state command picks the sub-window by its b value, so b = 13 opens the
// preferences and b = 12 the summary. Unknown codes and values are passed over.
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
    case TSC_WINDOW_STATE:
        if (command->b == 1) {
            OpenMaterialEditor(CurrentWorldTool());
        } else if (command->b == 11 && CurrentWorldTool() != nullptr) {
            OpenLightingWindow(CurrentWorldTool());
        } else if (command->b == 13 && CurrentWorldTool() != nullptr) {
            OpenPreferencesWindow(CurrentWorldTool());
        } else if (command->b == 12 && CurrentWorldTool() != nullptr) {
            OpenSummaryWindow(CurrentWorldTool());
        } else if (command->b == 16 && CurrentWorldTool() != nullptr) {
            OpenSmoothGroups(CurrentWorldTool());
        } else if (command->b == 17 && CurrentWorldTool() != nullptr) {
            OpenEnvironmentWindow(CurrentWorldTool());
        } else if (command->b == 18 && CurrentWorldTool() != nullptr) {
            OpenPositionWindow(CurrentWorldTool());
        }
        break;
    default:
        break;
    }
}

// Null before the first tool is opened and after the cached one is deleted. With several main
// windows it is the one last opened or last found by FindWorldTool.
T_WORLD_TOOL *CurrentWorldTool()
{
    return current;
}

T_WORLD_TOOL *FindWorldTool(t_Window *window)
{
    // Checked before the handler list is read, because the pointer may be null or belong to no
    // window.
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Node *n = FindNode(window->handlers.head, SKYFORGE_HANDLER);
    // A search can end on the list's tail node, whose succ is null; that counts as not found, like
    // a null result.
    auto *tool = n != nullptr && n->succ != nullptr ? reinterpret_cast<T_WORLD_TOOL *>(n) : nullptr;
    // A successful lookup also moves the cache to this tool, while a failed one leaves it as it
    // was.
    if (tool != nullptr) {
        current = tool;
    }
    return tool;
}

// The order matters: the selector is cancelled while the window and worlds still exist, the config
// reaches the set-up before the set-up is saved, and the window goes last because the tool's
// record hangs on it. The caller must not use the tool afterwards.
void CloseWorldTool(T_WORLD_TOOL *tool)
{
    if (tool == nullptr || tool->window == nullptr) {
        return;
    }
    if (WorldSelectorOpen(tool)) {
        WorldSelectorMessage(tool, WORLD_SELECTOR_OPEN, ACT_REQUESTER_CANCEL, GetFileSelector(tool->selector));
    }
    // Written back even when the defaults were taken at open.
    StoreWorldToolConfig(&tool->config, tool->setup);
    ReleasePositionWindow(tool);
    t_Window *window = tool->window;
    // Cleared before anything is torn down, so a second call for the same tool returns at the test
    // above.
    tool->window = nullptr;
    CloseWorld(tool);
    SaveAndCloseSessionApplication(window, tool->setup);
}

// Returns 1 for a message it has used and 0 otherwise. The window is opened with this callback
// before its handler is attached, so a message arriving in between finds no tool and gets 0.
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
    // Viewport rectangles are kept in screen pixels, so a move makes them stale although no size
    // has changed.
    case ACT_WINDOW_MOVE:
        RefreshAllViewports(tool);
        return 0;
    case ACT_TITLEBAR:
        // Cached while partly covered: drawn again now that the window may have come forward.
        for (t_Node *n = tool->viewports.head; n->succ != nullptr; n = n->succ) {
            auto *v = reinterpret_cast<T_VIEWPORT *>(n);
            if ((v->config->flags & WVF_COVERED) != 0) {
                // Only the two bits change: flags of 0x10000010, covered and maximised, become
                // 0x10 with WVF_REDRAW added.
                v->config->flags = (v->config->flags & ~uint32_t(WVF_COVERED)) | WVF_REDRAW;
            }
        }
        return 0;
    case ACT_WINDOW_RESIZE:
        LayoutWorldViewports(tool);
        LayoutWorldStatus(tool);
        return 0;
    case ACT_REQUESTER_OK:
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_PREVIEW:
    case ACT_REQUESTER_TERMINATE:
        // The mode is the tool's own: a preview from another view of the folder comes
        // without the selector's item code.
        WorldSelectorMessage(tool, tool->selectormode, message, static_cast<T_FILE_SELECTOR *>(data));
        return 1;
    case APP_MENU_MESSAGE:   // also a gadget's release: the buttons are found by their codes
        if (item == WORLD_DROPBOX_ITEM) {
            // The entry's index is stored as the coordinate system, so 2 means World. Without a
            // drop box the config keeps its value, and the message still counts as used.
            if (const T_DROP_BOX *db = data != nullptr ? GetDropBox(static_cast<t_gadget *>(data)) : nullptr) {
                tool->config.coordinatesystem = uint16_t(db->current);
            }
            return 1;
        }
        // With a selector open the world must not be swapped under it, so the item falls through
        // to the ordinary commands.
        if (item == WORLD_RECENT_ITEM && PickedRecentFile(data) != nullptr && !WorldSelectorOpen(tool)) {
            const char *text = PickedRecentFile(data);
            // Copied first because OpenWorld adds to the recent files, the list this text was
            // picked from.
            const std::string path = text != nullptr ? text : "";
            OpenWorld(tool, path.c_str());
            return 1;
        }
        return RunWorldToolCommand(tool, item, nullptr) ? 1 : 0;
    case ACT_FIRSTTIME_RUN:
        UpdateWorldRecentFiles(tool);
        LayoutWorldViewports(tool);
        LayoutWorldStatus(tool);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            // A drop is taken only with a folder, a 3DS extension in any case, and no open
            // selector, which holds a world put aside.
            if (file->folder != nullptr && IsWorldFile(file->name) && !WorldSelectorOpen(tool)) {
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

// Until the handler exists, each failure must undo the earlier steps by hand: the window, then the
// set-up.
t_Window *OpenWorldToolWindow(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    bool created = false;
    T_TOOL_SETUP *setup =
        OpenWorldToolSetup(record->instancename != nullptr ? record->instancename : SKYFORGE_NAME, &created);
    if (setup == nullptr) {
        return nullptr;
    }

    t_Window *window = OpenApplicationWindow(record, SKYFORGE_NAME, kDefaultWidth, kDefaultHeight, kWindowFlags,
                                             kWindowMask, WorldToolMessage);
    if (window == nullptr) {
        RemoveResource(&setup->resource);
        return nullptr;
    }
    // The handler is allocated at the size of T_WORLD_TOOL, so it is the tool record itself. It is
    // made only once the window has its gadget handler.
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
    // Set this early because WorldToolSetupHandler, run further down, knows the tool only through
    // this cache.
    current = tool;
    tool->icons = _LimnerBase.display != nullptr
        ? reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&_LimnerBase.display->banks, kIconBank, kIconBankOpen, 0))
        : nullptr;
    tool->showmaterial = OpenShowMaterial();
    // The lists must be ready before the viewports are made and before anything walks them.
    InitList(&tool->viewports, "Viewports", nullptr, 0);
    InitList(&tool->active, "Active", nullptr, 0);
    InitList(&tool->backup, "Backup", nullptr, 0);
    InitList(&tool->listed, "Selector", DelNameNode, 0);
    tool->window = window;
    tool->state = record->state;
    tool->setup = setup;
    window->appdata = tool;
    InitGadgetGroup(&tool->modes);
    InitGadgetGroup(&tool->axes);

    // A file handed over outside a session restore starts from the defaults.
    const bool withfile = record->file != nullptr && record->file[0] != 0;
    // An existing set-up opened without a file is read; with a file it is read only if the record
    // carries CREATE_RESTORED. A newly created set-up always gives the defaults, restored or not.
    const bool stored = !created && (!withfile || (record->flags & CREATE_RESTORED) != 0);
    const uint32_t clear = _IntBase.prefs.colours.WORK_AREA;
    // Also true when a stored block was asked for but could not be read, for example at a size
    // other than 1176 bytes.
    tool->defaults = !LoadWorldToolConfig(&tool->config, setup, stored, clear);
    // Comes before the menus, whose items are made from the commands and show their keys.
    RegisterWorldToolCommands(record->state);
    AddToolSetupObject(setup, window, 0, 0);
    if (record->state != nullptr) {
        AddRecentFileType(record->state, WORLD_RECENT_TYPE, WORLD_RECENT_COUNT);
    }
    BuildWorldToolMenus(tool);
    BuildWorldToolBar(tool);
    BuildWorldContextMenus(tool);
    if (withfile) {
        SetWorldName(tool, record->file);
        if (record->state != nullptr) {
            SetApplicationCommandLine(record->state, record->file);
        }
        LoadWorldScene(tool, record->file);
    }
    for (uint32_t i = 0; i < WORLD_TOOL_VIEWPORTS; ++i) {
        NewWorldViewport(tool, i);
    }
    // A stored block may hold any 16-bit number: 7 becomes 3, the last viewport.
    tool->config.currentviewport = uint16_t(std::min<uint32_t>(tool->config.currentviewport, 3));
    // A stored block is not reset: the material editor's slot and names come back with it.
    const T_WORLD_MATERIAL_CONFIG material = tool->config.material;
    ResetWorldView(tool);
    if (!tool->defaults) {
        tool->config.material = material;
    }
    LayoutWorldViewports(tool);
    LayoutWorldStatus(tool);
    // Runs once the window is complete, as the stored commands may move or size it and open
    // sub-windows. The refresh after it reads the final rectangles.
    ExecuteToolSetup(setup, WorldToolSetupHandler);
    RefreshAllViewports(tool);
    BroadcastWorldChange(tool);
    return window;
}
