// The world through the file selector: Open shows each selected file at once and adopts the
// previewed one without loading it again; Save As writes the world under a new name; Cancel
// brings back the world, its flags and its selection.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/application.h"
#include "exec/resources.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "plugins/skyforge/skyforge.h"
#include "vision/scene.h"

namespace {

std::string SelectorPath(const T_FILE_SELECTOR *state)
{
    char path[WORLD_TOOL_SELECTOR_PATH];
    return JoinFileSelectorPath(state, path, sizeof(path)) ? std::string(path) : std::string();
}

void ClearSelection(T_WORLD_TOOL *tool)
{
    EmptyList(&tool->active, sizeof(T_VP_SELECTED));
}

void RefreshAndFit(T_WORLD_TOOL *tool)
{
    RefreshAllViewports(tool);
    FitViewPortList(&tool->viewports, 0);
}

// Cancel, the selector closed, and the end of Save As: the world, flags and selection back.
void RestoreWorld(T_WORLD_TOOL *tool)
{
    ClosePreviewWorld(tool);
    tool->world = tool->keptworld;
    tool->keptworld = nullptr;
    tool->config.flags = tool->keptflags;
    std::snprintf(tool->subtitle, sizeof(tool->subtitle), "%s", tool->keptsubtitle);
    tool->selector = nullptr;
    SetDisplayButtons(tool);
    ClearSelection(tool);
    TransferList(&tool->backup, &tool->active);
    RefreshAllViewports(tool);
    UpdateSelectionCentres(tool);
    FitViewPortList(&tool->viewports, 0);
    BroadcastWorldChange(tool);
}

void Preview(T_WORLD_TOOL *tool, uint32_t mode, const T_FILE_SELECTOR *state)
{
    const std::string path = SelectorPath(state);
    if (path.empty()) {
        return;
    }
    // The selector may tell of one pick more than once: the file shown is not loaded again.
    if (mode == WORLD_SELECTOR_OPEN && tool->preview != nullptr && tool->world == tool->preview &&
        path == tool->previewpath) {
        return;
    }
    std::snprintf(tool->previewpath, sizeof(tool->previewpath), "%s", path.c_str());
    ClearSelection(tool);
    if (mode == WORLD_SELECTOR_OPEN) {
        ClosePreviewWorld(tool);
        tool->world = nullptr;   // the world put aside stays loaded
        LoadWorldScene(tool, path.c_str());
        tool->preview = tool->world;
        RefreshAndFit(tool);
        BroadcastWorldChange(tool);
        return;
    }
    RefreshAndFit(tool);
}

void ChooseToOpen(T_WORLD_TOOL *tool, const T_FILE_SELECTOR *state)
{
    const std::string path = SelectorPath(state);
    if (std::strlen(state->folder) < sizeof(tool->config.scenesfolder)) {
        std::memcpy(tool->config.scenesfolder, state->folder, std::strlen(state->folder) + 1);
    }
    tool->selector = nullptr;
    // The old world's selection goes with it.
    EmptyList(&tool->backup, sizeof(T_VP_SELECTED));
    t_scene *preview = tool->preview;
    tool->world = tool->keptworld;
    tool->keptworld = nullptr;
    if (preview != nullptr && path == tool->previewpath) {
        // Already loaded: adopted as it is.
        CloseWorld(tool);
        tool->preview = nullptr;
        tool->world = preview;
        SetWorldName(tool, path.c_str());
        if (tool->state != nullptr) {
            AddRecentFile(tool->state, path.c_str(), WORLD_RECENT_TYPE);
            UpdateWorldRecentFiles(tool);
        }
        ResetWorldView(tool);
        BroadcastWorldChange(tool);
        return;
    }
    OpenWorld(tool, path.c_str());
}

void ChooseToSave(T_WORLD_TOOL *tool, const T_FILE_SELECTOR *state)
{
    const std::string path = SelectorPath(state);
    t_scene *world = tool->keptworld;
    if (world != nullptr && !path.empty()) {
        if (SaveResourceAsSafe(&world->resource.resource, path.c_str()) != 0) {
            // The world's file is the new one from now on: Save and ReOpen use it.
            SetWorldName(tool, path.c_str());
            if (tool->state != nullptr) {
                AddRecentFile(tool->state, path.c_str(), WORLD_RECENT_TYPE);
                UpdateWorldRecentFiles(tool);
            }
        } else if (IsWindow(tool->window)) {
            char text[WORLD_TOOL_SELECTOR_PATH + 40];
            std::snprintf(text, sizeof(text), "The world could not be saved to\n%s", path.c_str());
            NewMsgBox(tool->window, SKYFORGE_NAME, text, 0, 0, nullptr);
        }
    }
    RestoreWorld(tool);
}

}  // namespace

std::string WorldSelectorName(const char *worldname)
{
    std::string name = worldname != nullptr ? worldname : "";
    const size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && IsWorldFile(name.c_str())) {
        name.erase(dot);
    }
    return name.empty() ? name : name + ".3ds";
}

bool WorldSelectorOpen(const T_WORLD_TOOL *tool)
{
    return tool->selector != nullptr && GetFileSelector(tool->selector) != nullptr;
}

bool OpenWorldSelector(T_WORLD_TOOL *tool, uint32_t mode)
{
    if (WorldSelectorOpen(tool) || !IsWindow(tool->window) || (mode == WORLD_SELECTOR_SAVE && tool->world == nullptr)) {
        return false;
    }
    const bool open = mode == WORLD_SELECTOR_OPEN;
    const std::string name = tool->world != nullptr ? WorldSelectorName(tool->config.worldname) : std::string();
    T_FILE_REQUESTER_INIT init{};
    init.owner = tool->window;
    init.item = mode;
    init.title = open ? "Open World" : "Save World";
    init.ok = open ? "Open" : "Save";
    init.cancel = "Cancel";
    const std::string folder = WorldFolder(tool->config.scenesfolder);
    init.folder = !folder.empty() ? folder.c_str() : nullptr;
    init.name = name.c_str();
    init.pattern = "*.3ds";
    t_Window *selector = NewFileSelector(&init);
    if (selector == nullptr) {
        return false;
    }
    // A view of the folder shown in place of the list (the Finder's) tells the selector
    // window of a picked file with the preview message: let it in, as the record selectors do.
    selector->mask |= IDCMP_REQUESTER_PREVIEW;
    // That view empties the name as it starts: the initial name is given again.
    if (T_FILE_SELECTOR *state = GetFileSelector(selector); state != nullptr && !name.empty()) {
        SetFileSelectorName(state, name.c_str());
    }
    tool->selector = selector;
    tool->selectormode = mode;
    tool->keptworld = tool->world;
    tool->keptflags = tool->config.flags;
    std::snprintf(tool->keptsubtitle, sizeof(tool->keptsubtitle), "%s", tool->subtitle);
    tool->previewpath[0] = 0;
    TransferList(&tool->active, &tool->backup);
    return true;
}

void WorldSelectorMessage(T_WORLD_TOOL *tool, uint32_t mode, uint32_t message, T_FILE_SELECTOR *state)
{
    if (state == nullptr && tool->selector != nullptr) {
        state = GetFileSelector(tool->selector);
    }
    if (tool->selector == nullptr || state == nullptr) {
        return;
    }
    switch (message) {
    case ACT_REQUESTER_PREVIEW:
        Preview(tool, mode, state);
        break;
    case ACT_REQUESTER_OK:
        if (mode == WORLD_SELECTOR_OPEN) {
            ChooseToOpen(tool, state);
        } else {
            ChooseToSave(tool, state);
        }
        break;
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        RestoreWorld(tool);
        break;
    default:
        break;
    }
}

void ClosePreviewWorld(T_WORLD_TOOL *tool)
{
    if (tool->preview == nullptr) {
        return;
    }
    if (tool->world == tool->preview) {
        tool->world = nullptr;
    }
    ClearSelection(tool);
    ForgetViewportScene(tool, tool->preview);
    RemoveResource(&tool->preview->resource.resource);
    tool->preview = nullptr;
}
