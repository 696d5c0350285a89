// Scenes: the resource type, the lists and their release order, moving objects between
// scenes, scene textures, statistics and the particle list.
#include "vision/scene.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include "exec/files.h"
#include "exec/handlers.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/display.h"
#include "limner/texfile.h"
#include "limner/texture.h"
#include "vision/backgnd.h"
#include "vision/material.h"
#include "vision/rendernode.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// Builds, fills, merges and destroys scenes. A scene is one memory block with an embedded root
// object, and objects hang below that root, while materials, lights, contexts and handlers sit in
// lists of the scene itself. InitSceneLists must run before anything is linked in, because it
// gives the lists the callbacks that dispose of their nodes. FreeScene later empties those lists
// in a fixed order. Loading, moving and freeing share _VisionBase.scene, which FreeScene and
// MoveObjectToScene set to the scene they work on.
T_SCENE_HOOKS _SceneHooks;

namespace {

constexpr uint32_t kPathSize = 512;

void RemoveResourceNode(t_Node *node)
{
    RemoveResource(reinterpret_cast<T_RESOURCE *>(node));
}

void DelHandlerNode(t_Node *node)
{
    DelHandler(reinterpret_cast<t_Handler *>(node));
}

// A resource still used elsewhere stays open but leaves the list, so nothing points
// into a freed scene.
void EmptyResourceList(t_List *list)
{
    // EmptyList may leave nodes behind. Each pass of the loop then detaches one survivor by hand
    // and tries again, so the loop ends even if no further node can be released.
    EmptyList(list, 0);
    while (!IsListEmpty(list)) {
        t_Node *node = list->head;
        myprintf(1, "FreeScene: %s is still in use", node->name != nullptr ? node->name : "");
        SubNode(node);
        node->succ = node->pred = nullptr;
        // Only hierarchical resources have a parent field. It has to be cleared because the parent
        // may be the root inside the scene block that is about to be freed.
        if (reinterpret_cast<T_RESOURCE *>(node)->flags & RF_HIERARCHICAL) {
            reinterpret_cast<t_hresource *>(node)->parent = nullptr;
        }
        EmptyList(list, 0);
    }
}

// A link to another module's record goes through the hook that module installed.
template <typename T>
void ReleaseLink(t_scene *scene, T **link, void (*hook)(T *), const char *what)
{
    if (*link == nullptr) {
        return;
    }
    // Without a hook the record itself is not touched, only logged. The link is cleared on both
    // branches, so a second call does nothing.
    if (hook != nullptr) {
        hook(*link);
    } else {
        myprintf(1, "FreeScene: No release hook for the %s of %s", what, scene->resource.resource.node.name);
    }
    *link = nullptr;
}

void StopAnimations(T_RESOURCE *resource)
{
    // The cast works because a t_object begins with its resource header; the other callbacks here
    // that take a T_RESOURCE or t_Node rely on the same layout.
    ClearObjectAnimFlags(reinterpret_cast<t_object *>(resource), 255);
}

void RegisterWithTarget(t_vt *table, void *scene)
{
    RegisterVertexTable(static_cast<t_scene *>(scene), table);
}

// The render-target nodes of the object and its descendants follow them.
void MoveRenderNodes(t_object *object, t_scene *target)
{
    if (T_RENDER_NODE *env = object->envnode) {
        SubNode(&env->node);
        // A node without a texture counts as static. With a texture, it is dynamic unless
        // TEXF_STATIC_ENV is set.
        const bool dynamic = env->texture != nullptr && !(env->texture->flags & TEXF_STATIC_ENV);
        AddTail(dynamic ? &target->dynamicenv : &target->staticenv, &env->node);
    }
    // Here the object's own flag picks the list, not anything stored in the node.
    if (T_RENDER_NODE *shadow = object->shadownode) {
        SubNode(&shadow->node);
        AddTail((object->flags & OBJF_DYNAMIC_SHADOW) ? &target->dynamicshadows : &target->staticshadows,
                &shadow->node);
    }
    // The recursion relinks render nodes only, never the children themselves, so this walk stays
    // valid. It stops at the list's end marker, whose succ is null.
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        MoveRenderNodes(reinterpret_cast<t_object *>(n), target);
    }
}

// The folder below "Resources" of the installation for a scene folder.
bool TextureOutputFolder(t_scene *scene, char *out)
{
    char rest[kPathSize];
    const char *folder = scene->folder.text != nullptr ? scene->folder.text : "";
    // The length test comes first so that the remainder is only written to rest when the whole
    // folder would fit. A negative result from StripPathUpTo means there is no Resources part.
    if (std::strlen(folder) >= kPathSize || StripPathUpTo(rest, folder, "Resources") < 0) {
        myprintf(1, "UpdateSceneTexturePaths: %s is not below Resources", folder);
        return false;
    }
    // The prefix takes 10 characters, so a remainder of 511 plus the terminator needs 522 of these
    // 528 bytes. A remainder of Castle gives Resources\Castle.
    char name[kPathSize + 16];
    std::snprintf(name, sizeof(name), "Resources\\%s", rest);
    std::snprintf(out, kPathSize, "%s", MakePathFromSystem(name));
    return true;
}

// Turns a texture's file name into its path below the scene folder: wall.bmp loses its extension
// and becomes Textures\wall.tex when the handler names no other extension. The out buffer must
// hold kPathSize bytes. Returns false for a null name or one of 512 characters or more.
bool SceneTexturePath(t_scene *scene, const char *file, char *out)
{
    if (file == nullptr || std::strlen(file) >= kPathSize) {
        return false;
    }
    char bare[kPathSize];
    StripExt(bare, file);
    const T_RESOURCE_HANDLER *textures = GetResourceHandler(RT_TEXTURES);
    const char *extension = textures != nullptr && textures->extension != nullptr ? textures->extension : ".tex";
    char name[kPathSize + 32];
    std::snprintf(name, sizeof(name), "Textures\\%s%s", bare, extension);
    std::snprintf(out, kPathSize, "%s", MakeFilename(scene->folder.text != nullptr ? scene->folder.text : "", name));
    return true;
}

void AddObjectInfo(T_RESOURCE *resource, void *data)
{
    T_SCENE_INFO *info = static_cast<T_SCENE_INFO *>(data);
    t_object *object = reinterpret_cast<t_object *>(resource);
    // A fresh record per object keeps GetObjectInfo's results apart from the running totals. The
    // skip settings are input, so they are copied in before the call.
    T_DOBJECT_INFO own = {};
    std::memcpy(own.skip, info->skip, sizeof(own.skip));
    GetObjectInfo(object, &own, 0);
    // This count comes from the object itself, while the table vertices below come from
    // GetObjectInfo, so the two totals can differ.
    info->objectvertices += object->vertexcount;
    info->tablevertices += own.vertices;
    info->triangles += own.triangles;
    info->tables += own.tables;
    info->memory += own.memory;
}

}  // namespace

// ---- the resource type (267) ---------------------------------------------------------------

uintptr_t SceneResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    // The block's fields depend on the command: INIT reads the new scene from object, CLOSE and
    // SAVE take a scene from argument, and OPEN takes a file name from it. Unhandled commands
    // return 0.
    switch (command) {
        case RCMD_CREATE:
            return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(t_scene)));
        case HCMD_DELETE:
            SubResourceList(&_VisionBase.scenes, 0);
            return 0;
        case HCMD_INIT: {
            t_scene *scene = reinterpret_cast<t_scene *>(block->object);
            if (scene != nullptr) {
                InitSceneLists(scene);
            }
            return reinterpret_cast<uintptr_t>(scene);
        }
        case RCMD_CLOSE:
            FreeScene(reinterpret_cast<t_scene *>(block->argument));
            return 0;
        case RCMD_SAVE:
            return ExportSceneFile(reinterpret_cast<t_scene *>(block->argument));
        case RCMD_OPEN:
            return reinterpret_cast<uintptr_t>(LoadSceneFile(reinterpret_cast<const char *>(block->argument)));
        default:
            return 0;
    }
}

// Leaves octree, sky, backgnd, fog, particles and other fields as they are, yet FreeScene reads
// them. They must therefore be null or valid before the scene can be freed.
void InitSceneLists(t_scene *scene)
{
    InitList(&scene->resource.children, "Children", nullptr, RT_SCENES);
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    // InitObject has to come first: the name, flags, parent and child list set below replace what
    // it leaves in the root.
    InitObject(&scene->root, &init);
    scene->root.resource.resource.node.name = const_cast<char *>("SceneRoot");
    scene->root.resource.resource.flags = RF_HIERARCHICAL;
    // A null parent marks the top of the tree, which is where GetSceneFromDObject stops climbing.
    scene->root.resource.parent = nullptr;
    InitList(&scene->root.resource.children, "Objects", RemoveResourceNode, RT_3D_OBJECTS);
    InitList(&scene->materials, "Materials", RemoveResourceNode, RT_MATERIALS);
    InitList(&scene->lights, "Lights", RemoveResourceNode, RT_LIGHTS);
    InitList(&scene->contexts, "Contexts", RemoveResourceNode, RT_CONTEXTS);
    InitList(&scene->flares, "LenFlares", FreeGlareNode, 0);
    InitList(&scene->staticenv, "StaticEnv", FreeRenderNode, 0);
    InitList(&scene->dynamicenv, "DynamicEnv", FreeRenderNode, 0);
    InitList(&scene->staticshadows, "StaticShadows", FreeRenderNode, 0);
    InitList(&scene->dynamicshadows, "DynamicShadows", FreeRenderNode, 0);
    InitList(&scene->prerender, "PreRender", DelHandlerNode, 4);
    InitList(&scene->vertexhandlers, "Vertex Handlers", DelHandlerNode, NT_LIST);
    InitList(&scene->occluders, "Occluders", RemoveResourceNode, RT_3D_OBJECTS);
    InitList(&scene->eventhandlers, "EventHandlers", DelHandlerNode, 4);
    for (float &c : scene->colourscale) {
        c = 1.0f;
    }
    // Null links make ReleaseLink skip scenes that never got a world or a replay.
    scene->dynamics = nullptr;
    scene->replay = nullptr;
    scene->particleindex = nullptr;
}

// Frees the scene's contents and its block, but neither unlinks the scene from its list nor frees
// its name; FreeSceneNode does both around this call.
void FreeScene(t_scene *scene)
{
    _VisionBase.scene = scene;
    ReleaseLink(scene, &scene->replay, _SceneHooks.freereplay, "replay");
    ReleaseLink(scene, &scene->dynamics, _SceneHooks.freedynamics, "world");
    FreeSceneTyreMarks(scene);
    t_object *root = &scene->root;
    // Must run while the objects are still linked below the root, since the walk starts from that
    // list.
    ApplyFuncToHList(&root->resource.children, StopAnimations);
    FreeOctree(scene->octree);
    scene->octree = nullptr;
    // The root is part of the scene block and is never released as a resource, so its callback,
    // bounding box, animation, vertex table list and vertices are dealt with by hand here.
    if (root->deletecallback != nullptr) {
        root->deletecallback(root, RCMD_CLOSE);
    }
    FreeObjectBoundingBox(root);
    RemoveObjectAnim(root);
    if (root->vtlist != nullptr) {
        // The list header is a separate allocation, so the entries go first and the header after
        // them.
        EmptyList(root->vtlist, 0);
        FreeMem(root->vtlist, sizeof(t_List));
        root->vtlist = nullptr;
    }
    FreeMemSafe(root->vertices);
    root->vertices = nullptr;
    EmptyResourceList(&root->resource.children);
    FreeSkyLight(scene->sky);
    scene->sky = nullptr;
    FreeBackGnd(scene->backgnd);
    scene->backgnd = nullptr;
    // An occluder object may still call its event handler as it goes: the handlers last.
    EmptyResourceList(&scene->occluders);
    EmptyList(&scene->eventhandlers, 0);
    EmptyResourceList(&scene->materials);
    EmptyResourceList(&scene->lights);
    EmptyResourceList(&scene->contexts);
    for (t_List *list : {&scene->flares, &scene->staticenv, &scene->dynamicenv, &scene->staticshadows,
                         &scene->dynamicshadows, &scene->prerender, &scene->vertexhandlers}) {
        EmptyList(list, 0);
    }
    FreeFog(scene->fog);
    scene->fog = nullptr;
    FreeString(&scene->folder);
    FreeString(&scene->flarefile);
    if (scene->particles != nullptr) {
        EmptyList(scene->particles, 0);
        FreeMem(scene->particles, sizeof(t_List));
    }
    // The index only holds pointers to particle nodes, so freeing the array releases no node a
    // second time.
    FreeMemSafe(scene->particleindex);
    // A callback or hook may have selected another scene meanwhile; that choice is kept, and only
    // a pointer to this scene is cleared.
    if (_VisionBase.scene == scene) {
        _VisionBase.scene = nullptr;
    }
    FreeMem(scene, sizeof(t_scene));
}

void FreeSceneNode(t_Node *node)
{
    T_RESOURCE *resource = reinterpret_cast<T_RESOURCE *>(node);
    SubNode(node);
    // The name pointer is saved now because the node lies inside the block FreeScene frees. The
    // text itself must outlive that call, which may log it. A namesize of 0 means the name is not
    // freed here.
    char *name = resource->namesize != 0 ? node->name : nullptr;
    FreeScene(reinterpret_cast<t_scene *>(node));
    FreeMemSafe(name);
}

// Climbs to the parentless top object and subtracts the root's offset within t_scene: with an
// offset of 0x40, a root at 0x1040 gives a scene at 0x1000. The object must hang below a scene's
// root; for a detached one the result points at no scene.
t_scene *GetSceneFromDObject(t_object *object)
{
    t_object *top = object;
    while (top->resource.parent != nullptr) {
        top = reinterpret_cast<t_object *>(top->resource.parent);
    }
    return reinterpret_cast<t_scene *>(reinterpret_cast<uint8_t *>(top) - offsetof(t_scene, root));
}

// ---- moving and merging ---------------------------------------------------------------------

void MoveObjectToScene(t_object *object, t_scene *target)
{
    // Set before the parent test, so the target becomes the current scene even when nothing is
    // moved.
    _VisionBase.scene = target;
    // An object without a parent is either a scene root or not in a scene, and is left where it
    // is.
    if (object->resource.parent == nullptr) {
        return;
    }
    AddHResourceChild(&target->root.resource, &object->resource);
    // Once the object is under its new root, the vertex tables of its whole tree are registered
    // with the target, then the render nodes change lists.
    ApplyFuncToObjectTreeVTList(object, RegisterWithTarget, target);
    MoveRenderNodes(object, target);
}

// Top-level objects only: their descendants move with them and keep their parents.
void MoveSceneObjects(t_scene *source, t_scene *target)
{
    t_List *objects = &source->root.resource.children;
    // The successor is read before the move, because moving relinks n into the target's list.
    for (t_Node *n = objects->head, *next; (next = n->succ) != nullptr; n = next) {
        MoveObjectToScene(reinterpret_cast<t_object *>(n), target);
    }
}

// The source survives as a scene: its flares, occluders, vertex handlers and event handlers stay
// with it, and the caller still has to free it.
void MergeSceneInto(t_scene *source, t_scene *target)
{
    MoveSceneObjects(source, target);
    TransferList(&source->materials, &target->materials);
    TransferList(&source->lights, &target->lights);
    TransferList(&source->contexts, &target->contexts);
    TransferList(&source->prerender, &target->prerender);
    // The followers walk the target's cameras and lights now.
    for (t_Node *n = FindNode(target->prerender.head, "Followers"); n != nullptr && n->succ != nullptr;
         n = FindNode(n->succ, "Followers")) {
        reinterpret_cast<t_Handler *>(n)->data = reinterpret_cast<uintptr_t>(target);
    }
    // The target takes over the source's animations only if it has none of its own.
    if (target->animations == nullptr) {
        target->animations = source->animations;
    }
    source->animations = nullptr;
}

// ---- textures -------------------------------------------------------------------------------

void UpdateSceneTexturePaths(t_scene *scene)
{
    char folder[kPathSize];
    if (!TextureOutputFolder(scene, folder)) {
        return;
    }
    for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
        T_MATERIAL *material = reinterpret_cast<T_MATERIAL *>(n);
        for (T_TEXTURE *texture : material->maps) {
            if (texture != nullptr && texture->name.text != nullptr && texture->name.text[0] != 0) {
                // Both ends count: largelod 8 and smalllod 3 give 6 levels. The arithmetic is
                // unsigned, so largelod must not be the smaller one. A texture used in several map
                // slots is converted once for each.
                const uint32_t levels = uint32_t(texture->largelod - texture->smalllod) + 1;
                ConvertTextureMap(texture, folder, texture->format, levels);
            }
        }
    }
}

T_TEXTURE *OpenSceneTexture(t_scene *scene, const char *file)
{
    char path[kPathSize];
    // The display is tested first because its texture list is dereferenced below.
    if (_LimnerBase.display == nullptr || !SceneTexturePath(scene, file, path)) {
        return nullptr;
    }
    return reinterpret_cast<T_TEXTURE *>(OpenResource(&_LimnerBase.display->textures, path, TEX_OPEN_BITMAP, 0));
}

// Needs no display and opens nothing, so it can be asked before OpenSceneTexture is possible.
bool SceneTextureExists(t_scene *scene, const char *file)
{
    char path[kPathSize];
    return SceneTexturePath(scene, file, path) && FileExists(path);
}

// ---- statistics and settings -----------------------------------------------------------------

void GetSceneInfo(t_scene *scene, T_SCENE_INFO *info)
{
    // The caller must fill in info->skip beforehand, as AddObjectInfo reads it; the counts and
    // totals are overwritten here.
    t_List *objects = &scene->root.resource.children;
    info->objects = CountHResources(objects);
    info->lights = CountHResources(&scene->lights);
    info->contexts = CountHResources(&scene->contexts);
    info->materials = CountHResources(&scene->materials);
    info->objectvertices = info->tablevertices = info->triangles = info->tables = info->memory = 0;
    for (t_Node *n = objects->head; n->succ != nullptr; n = n->succ) {
        ApplyFuncToHResourceData(reinterpret_cast<T_RESOURCE *>(n), AddObjectInfo, info);
    }
    const T_SCENE_INDEX_TABLE *index = static_cast<const T_SCENE_INDEX_TABLE *>(scene->root.userdata);
    if (index != nullptr) {
        // Memory is counted as 4 bytes per table slot, plus 4 bytes per unit of a list's first
        // word and 8 more per list. Three slots with a single list whose first word is 10 add 12 +
        // 48 = 60.
        info->memory += 4 * index->count;
        for (uint32_t i = 0; index->lists != nullptr && i < index->count; i++) {
            if (index->lists[i] != nullptr) {
                info->memory += 4 * index->lists[i][0] + 8;
            }
        }
    }
}

// Builds the list on first request and returns the same one afterwards. The scene keeps ownership,
// and FreeScene releases it.
t_List *GetSceneParticleList(t_scene *scene)
{
    if (scene->particles != nullptr) {
        return scene->particles;
    }
    t_List *list = static_cast<t_List *>(AllocMemC(sizeof(t_List)));
    if (list == nullptr) {
        return nullptr;
    }
    InitList(list, "Particules", FreeParticuleNode, 0);
    // Stored before the loading steps, so a request for the list made during them gets this one
    // instead of starting a second.
    scene->particles = list;
    AddSceneParticuleAnim(scene, list);
    LoadSceneParticules(scene, list);
    // Counted after loading, so the count and the index are a snapshot: particles linked in later
    // appear in neither.
    const uint32_t count = CountListEntries(list);
    scene->particlecount = count;
    if (count != 0) {
        // If this allocation fails, particlecount stays non-zero while particleindex is null, and
        // the list is still returned. Users of the index must test the pointer, not the count.
        scene->particleindex = static_cast<t_Particule_base **>(AllocMemC(uint32_t(sizeof(void *) * count)));
        uint32_t i = 0;
        for (t_Node *n = list->head; scene->particleindex != nullptr && n->succ != nullptr; n = n->succ) {
            scene->particleindex[i++] = reinterpret_cast<t_Particule_base *>(n);
        }
    }
    return list;
}

void SetSceneShadowRefreshPeriod(t_scene *scene, uint32_t frames)
{
    // Stored as given, zero included; no shadow is refreshed by this call.
    scene->shadowperiod = frames;
}
