// The world as a document: loaded with a progress window, closed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/files.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "intuition/intuition.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "object/elasticity.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "limner/display.h"
#include "limner/texfile.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/sceneservices.h"
#include "vision/vertexlight.h"
#include "vision/visionbase.h"

namespace {

constexpr int64_t kProgressPeriod = 40000;   // µs between two drawings of the progress window

int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ProgressHook(uintptr_t data, uint32_t percent)
{
    UpdateVisionProgress(reinterpret_cast<T_WORLD_TOOL *>(data), percent);
}

// The long computations' hook: 0 once the bar was asked to stop.
uint8_t StepProgressHook(uintptr_t data, uint32_t percent)
{
    auto *tool = reinterpret_cast<T_WORLD_TOOL *>(data);
    UpdateVisionProgress(tool, percent);
    const T_PROGRESS *bar = tool->progress != nullptr ? GetProgress(tool->progress) : nullptr;
    return bar != nullptr && bar->cancel != 0 ? 0 : 1;
}

void StartAnimations(t_List *objects)
{
    for (t_Node *n = objects->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<t_object *>(n);
        StartObjectAnimation(object);
        StartAnimations(&object->resource.children);
    }
}

// The root path the scene's textures are searched from: the application's folder, below
// the installation root unless it is a whole path of its own.
std::string ApplicationRoot(const APPLICATION_STATE *state, const std::string &root)
{
    const char *folder = state != nullptr ? state->resourcepath.text : nullptr;
    if (folder == nullptr || folder[0] == 0) {
        return root;
    }
    std::string made = std::strchr(folder, ':') != nullptr || folder[0] == '\\' ? folder : root + folder;
    if (made.back() != '\\') {
        made += '\\';
    }
    return made;
}

// "Paper" of the tool's textures folder, else by its bare name; null when neither is there.
T_TEXTURE *OpenPaper(const T_WORLD_TOOL *tool)
{
    if (_LimnerBase.display == nullptr) {
        return nullptr;
    }
    t_List *textures = &_LimnerBase.display->textures;
    const std::string path = WorldFolder(tool->config.texturesfolder) + "\\Paper.tga";
    if (tool->config.texturesfolder[0] != 0 && FileExists(path.c_str())) {
        return reinterpret_cast<T_TEXTURE *>(OpenResource(textures, path.c_str(), TEX_OPEN_CONVERT, 0));
    }
    return reinterpret_cast<T_TEXTURE *>(OpenResource(textures, "Paper", 0, 0));
}

}  // namespace

void OpenVisionProgress(T_WORLD_TOOL *tool, const char *title)
{
    // The window comes only once a load has run for a moment: a short load shows nothing.
    tool->progressfocus = _IntBase.activewindow;
    tool->progress = nullptr;
    std::snprintf(tool->progresstitle, sizeof(tool->progresstitle), "%s", title != nullptr ? title : "");
    std::snprintf(tool->progresstext, sizeof(tool->progresstext), "0/100 done");
    tool->progressshown = 0;
    tool->progressstart = tool->progressdrawn = NowMicroseconds();
    _VisionBase.progress = ProgressHook;
    _VisionBase.progressdata = reinterpret_cast<uintptr_t>(tool);
    _VisionBase.stepprogress = StepProgressHook;
}

uint8_t UpdateVisionProgress(T_WORLD_TOOL *tool, uint32_t percent)
{
    const int64_t now = NowMicroseconds();
    if (tool->progress == nullptr) {
        if (now - tool->progressstart < WORLD_PROGRESS_DELAY || percent >= 100) {
            return 0;
        }
        tool->progress = NewProgressBar(tool->progresstitle, 100);
        tool->progressshown = ~0u;
    }
    const char *step = _VisionBase.stepname != nullptr ? _VisionBase.stepname : _SceneLoad != nullptr ? _SceneLoad->name : "";
    percent = percent > 100 ? 100u : percent;
    // The step's name is cut so that the count always shows.
    char count[16], text[sizeof(tool->progresstext)];
    const int n = std::snprintf(count, sizeof(count), "\n %u/100 done", percent);
    const int room = int(sizeof(text)) - 1 - n;
    std::snprintf(text, sizeof(text), "%.*s%s", room > 0 ? room : 0, step, count);
    // Each drawing presents a frame: only a change is drawn, at most one every 40 ms (no eye
    // follows faster), and the end always.
    const bool changed = percent != tool->progressshown || std::strcmp(text, tool->progresstext) != 0;
    const bool first = tool->progressshown == ~0u;
    if (!changed || (!first && percent < 100 && now - tool->progressdrawn < kProgressPeriod)) {
        return 0;
    }
    tool->progressdrawn = now;
    tool->progressshown = percent;
    std::memcpy(tool->progresstext, text, sizeof(text));
    return UpdateProgressBar(tool->progress, percent, tool->progresstext);
}

void CloseVisionProgress(T_WORLD_TOOL *tool)
{
    _VisionBase.progress = nullptr;
    _VisionBase.progressdata = 0;
    _VisionBase.stepprogress = nullptr;
    if (tool->progress != nullptr) {
        KillProgressBar(tool->progress);
        tool->progress = nullptr;
        // The progress window's going activates a neighbour: the keys go back where they
        // were (the selector, while a preview loads).
        if (IsWindow(tool->progressfocus) && _IntBase.activewindow != tool->progressfocus) {
            ISetActiveWindow(tool->progressfocus);
        }
    }
    tool->progressfocus = nullptr;
}

void CloseWorld(T_WORLD_TOOL *tool)
{
    if (tool->world != nullptr) {
        // No node may name an object of the freed world.
        ClearWorldSelection(tool);
        CloseAllObjectProps(tool);
        ForgetViewportScene(tool, tool->world);
        RemoveResource(&tool->world->resource.resource);
        tool->world = nullptr;
    }
}

void LoadWorldScene(T_WORLD_TOOL *tool, const char *path)
{
    if (path == nullptr || path[0] == 0) {
        return;
    }
    const std::string file = path;   // the path may be the tool's own world name
    tool->loads++;
    const float tolerance = _VisionBase.loadtolerance;
    _VisionBase.loadtolerance = tool->config.loadingthreshold * tool->config.loadingthreshold;
    OpenVisionProgress(tool, "Loading object...");
    const auto start = std::chrono::steady_clock::now();
    SetAppPathFromName(tool->state, file.c_str());

    const std::string root = _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "";
    AllocString(ApplicationRoot(tool->state, root).c_str(), &_ResourceBase.rootpath);
    tool->world = reinterpret_cast<t_scene *>(
        OpenResource(&_VisionBase.scenes, file.c_str(), RF_FULLPATH, tool->config.loadingoptions));
    AllocString(root.c_str(), &_ResourceBase.rootpath);

    tool->loadtime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    _VisionBase.loadtolerance = tolerance;
    CloseVisionProgress(tool);

    t_scene *world = tool->world;
    if (world == nullptr) {
        return;
    }
    T_SCENE_INFO info{};
    info.skip[0] = "Axis";
    info.skip[1] = "Normals";
    GetSceneInfo(world, &info);
    // A cut or foreign file can read as a scene holding nothing: that is no world (a world of
    // cameras alone is one).
    if (info.objects == 0 && info.lights == 0 && IsListEmpty(&world->contexts)) {
        CloseWorld(tool);
        return;
    }
    if (tool->config.loadingoptions == 4) {
        OptimizeSceneFrozenObjects(world);
        GetSceneInfo(world, &info);
    }
    SetSceneAnimSpeed(world, float(tool->config.animationspeed));
    const char *name = world->resource.resource.node.name;
    std::snprintf(tool->subtitle, sizeof(tool->subtitle), "%s (%ld Vertices,%ld Vertex, %ld Faces)",
                  name != nullptr ? name : "", long(info.objectvertices), long(info.tablevertices),
                  long(info.triangles));
    PrepareSceneEnvironment(tool);
    InitObjects();
    StartAnimations(&world->root.resource.children);
}

bool CreateGridWorld(T_WORLD_TOOL *tool)
{
    CloseWorld(tool);
    t_List temporary;
    InitList(&temporary, "Temporary", nullptr, RT_MATERIALS);
    T_MATERIAL *ground = CreateColourMaterial(&temporary, "Ground", 0xFF808080);
    if (ground == nullptr) {
        return false;
    }
    ground->mode &= ~0x100u;   // seen from both sides
    T_TEXTURE *paper = OpenPaper(tool);
    if (paper != nullptr) {
        SetMaterialTextureAndMode(ground, paper, 0);
    }
    t_scene *world = CreateGridScene(ground, 64, 64, 0);
    if (world == nullptr) {
        RemoveResource(&ground->resource);
        return false;
    }
    tool->world = world;
    std::snprintf(tool->config.worldname, sizeof(tool->config.worldname), "Grid");
    const t_Node *grid = world->root.resource.children.head;
    T_DOBJECT_INFO info{};
    uint32_t vertices = 0;
    if (grid != nullptr && grid->succ != nullptr) {
        auto *object = const_cast<t_object *>(reinterpret_cast<const t_object *>(grid));
        GetObjectInfo(object, &info, 0);
        vertices = object->vertexcount;
    }
    std::snprintf(tool->subtitle, sizeof(tool->subtitle), "Grid (%ld Vertices,%ld Vertex, %ld Faces)", long(vertices),
                  long(vertices), long(info.triangles));
    PrepareSceneEnvironment(tool);
    CalcSceneLighting(world, DVTDiffuseLight);
    return true;
}
