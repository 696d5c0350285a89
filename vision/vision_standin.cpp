// Least stand-ins for what the later parts of the scene module build: fog, sky,
// render targets, animations, octree, tyre marks, user properties, occluders,
// scene files and the shadow and env passes. Each keeps the name
// of the real one, which replaces it.
#include <cstring>
#include <cstdio>
#include "exec/files.h"
#include "exec/handlers.h"
#include "exec/memory.h"
#include "geodex/projection.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/userprops.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// ---- scene links --------------------------------------------------------------------------

void FreeRenderNode(t_Node *node)
{
    SubNode(node);
    FreeMem(node, sizeof(T_RENDER_NODE));
}

void CreateObjectEnvNode(t_scene *scene, t_object *object) {}
void CreateObjectShadowMap(t_scene *scene, t_object *object) {}
void SetSceneEnvMapping(t_scene *scene, uint32_t mode, uint32_t size) {}
void FreeTyreMarkList(t_sList *list) {}

// ---- scene files ---------------------------------------------------------------------------

namespace {

void AddLibraryFile(const char *name, uint8_t kind, void *data)
{
    T_SCENE_LOAD *load = static_cast<T_SCENE_LOAD *>(data);
    char extension[LOAD_NAME_SIZE], bare[LOAD_NAME_SIZE], own[LOAD_NAME_SIZE];
    if (kind != 0 || std::strlen(name) >= LOAD_NAME_SIZE) {
        return;
    }
    GetExtension(extension, name);
    StripPathAndExt(bare, name);
    StripPathAndExt(own, load->instancepath);
    if (std::strcmp(extension, "VSF") == 0 && !StrEqualNoCase(bare, own)) {
        NewNameTail(&load->objectfiles, bare, nullptr);
        load->instancemode = 1;
    }
}

}  // namespace

// The scene folder's ".vsf" files, the scene's own excepted, as the instance library.
void ReadInstanceLibrary(const char *name)
{
    T_SCENE_LOAD *load = _SceneLoad;
    if (load == nullptr || std::strlen(name) >= LOAD_NAME_SIZE) {
        return;
    }
    std::snprintf(load->instancepath, sizeof(load->instancepath), "%s", name);
    ApplyFuncToDirectory(load->folder, "*.*", AddLibraryFile, 0, load);
}

// The file read into a new scene, without the loader's passes that follow the walk.
t_scene *LoadSceneFile(const char *name)
{
    if (name == nullptr || std::strlen(name) >= LOAD_NAME_SIZE) {
        return nullptr;
    }
    void *file = LoadFile(name, 0);
    const uint32_t size = file != nullptr ? GetLoadFileSize() : 0;
    const uint8_t *bytes = static_cast<const uint8_t *>(file);
    if (file == nullptr || size < 2 || bytes[0] != 0x4D || bytes[1] != 0x4D) {
        FreeMemSafe(file);
        return nullptr;
    }
    T_SCENE_LOAD *outer = _SceneLoad;
    T_SCENE_LOAD *load = NewSceneLoadContext();
    t_scene *scene = load != nullptr ? static_cast<t_scene *>(AllocMemC(sizeof(t_scene))) : nullptr;
    if (scene == nullptr) {
        FreeSceneLoadContext(load);
        FreeMemSafe(file);
        return nullptr;
    }
    _SceneLoad = load;
    load->filesize = size;
    load->scene = scene;
    InitSceneLists(scene);
    XGetPath(load->folder, name);
    AddBackSlashToPath(load->folder);
    AllocString(load->folder, &scene->folder);
    scene->loadflags = load->flags;
    if (load->flags & LOADF_INSTANCES) {
        ReadInstanceLibrary(name);
    }
    uint32_t offset = 0;
    ReadSceneChunk(bytes, size, &offset);
    FreeMemSafe(file);
    FreeSceneLoadContext(load);
    _SceneLoad = outer;
    return scene;
}

// ---- the reader's finishing steps -----------------------------------------------------------

// The mesh as the reader left it, in tables of its material groups.
void BuildLoadedMesh()
{
    T_SCENE_LOAD *load = _SceneLoad;
    t_object *object = load != nullptr && load->object != nullptr && load->object->node.type == RT_3D_OBJECTS
                           ? reinterpret_cast<t_object *>(load->object)
                           : nullptr;
    if (object == nullptr) {
        return;
    }
    object->number = ++load->objectcount;
    if (load->vertexcount != 0) {
        T_MESH_GROUP groups[64];
        uint32_t count = 0;
        for (t_Node *n = load->matgroups.head; n->succ != nullptr && count < 64; n = n->succ) {
            const T_MAT_GROUP *group = reinterpret_cast<const T_MAT_GROUP *>(n);
            groups[count++] = {group->material == &DefaultMaterial ? nullptr : group->material, group->facecount,
                               group->faces};
        }
        T_OBJECT_MESH mesh = {};
        mesh.mode = load->texcount == load->vertexcount ? 0x140010 : 0x140000;
        mesh.vertexcount = load->vertexcount;
        mesh.positions = load->positions;
        mesh.facecount = load->facecount;
        mesh.faces = load->faces;
        mesh.uvs = load->texcount == load->vertexcount ? load->texcoords : nullptr;
        mesh.smoothing = load->smoothing;
        mesh.smoothingunion = load->smoothingunion;
        mesh.groupcount = count;
        mesh.groups = groups;
        BuildObjectVertexTables(load->scene, object, &mesh);
    }
    FreeLoadedMesh(load);
}

// Transparency becomes opacity; the map names stay with the reader's record of the material.
void FinishLoadedMaterial()
{
    T_SCENE_LOAD *load = _SceneLoad;
    if (load == nullptr || load->material == nullptr || load->loaded == nullptr) {
        return;
    }
    T_MATERIAL *material = load->material;
    material->alpha = uint8_t(255 - load->loaded->transparency);
    material->device[3] = float(material->alpha) / 255.0f;
    for (uint32_t slot = 0; slot < LOAD_MAP_SLOTS; slot++) {
        std::memcpy(load->loaded->maps[slot], load->maps[slot], LOAD_NAME_SIZE);
        load->maps[slot][0] = 0;
        load->loaded->tiling[slot] = load->tiling[slot];
    }
    CalcMaterialMode(material);
    load->material = nullptr;
    load->loaded = nullptr;
}

uintptr_t ExportSceneFile(t_scene *scene)
{
    return 0;
}

// ---- passes of the frame ------------------------------------------------------------------

void RenderShadowMaps(t_scene *scene) {}
void UpdateDynamicEnvMaps(t_scene *scene) {}

// ---- occluders ----------------------------------------------------------------------------

void UpdateOccluder(t_object *occluder, const FMATRIX *eye) {}

uint32_t OccluderTestSphere(t_object *occluder, const fvector *centre, float radius)
{
    return 0;
}

uint32_t OccluderTestBox(t_object *occluder, t_object *object)
{
    return 0;
}

HullOccluder::HullOccluder() = default;
HullOccluder::~HullOccluder() = default;
void HullOccluder::Build(t_object *object) {}
void HullOccluder::Release() {}

// ---- animated water ---------------------------------------------------------------------------

T_ANIM_CONTROLLER *NewAnimWater(t_scene *scene, const char *name, t_object *object, T_WATER_CONFIG *config)
{
    return nullptr;
}
