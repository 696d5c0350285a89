// Least stand-ins for what the later parts of the scene module build: materials, 3D
// contexts and lights, the lookup texture, fog, sky, lens flares, render targets,
// animations, octree, tyre marks, particles, user properties, visibility, scene files and
// vertex tables. Each keeps the name of the real one, which replaces it.
#include <cstring>
#include "exec/handlers.h"
#include "exec/memory.h"
#include "geodex/projection.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// ---- materials ---------------------------------------------------------------------------

uintptr_t MaterialResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
        case RCMD_CREATE:
            return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_MATERIAL)));
        case HCMD_INIT: {
            T_MATERIAL *material = reinterpret_cast<T_MATERIAL *>(block->object);
            const T_MATERIAL *init = reinterpret_cast<const T_MATERIAL *>(block->argument);
            if (material == nullptr) {
                return 0;
            }
            if (init != nullptr) {
                std::memcpy(&material->mode, &init->mode, sizeof(T_MATERIAL) - offsetof(T_MATERIAL, mode));
            } else {
                SetDefaultMaterialParams(material);
            }
            CalcMaterialMode(material);
            return reinterpret_cast<uintptr_t>(material);
        }
        case RCMD_CLOSE:
            FreeMaterial(reinterpret_cast<T_MATERIAL *>(block->argument));
            return 0;
        default:
            return 0;
    }
}

void FreeMaterial(T_MATERIAL *material)
{
    if (material == nullptr || material == &DefaultMaterial) {
        return;
    }
    for (T_TEXTURE *texture : material->maps) {
        if (texture != nullptr && !(texture->flags & TEXF_RENDERTARGET)) {
            RemoveResource(&texture->resource);
        }
    }
    FreeMem(material, sizeof(T_MATERIAL));
}

void SetDefaultMaterialParams(T_MATERIAL *material)
{
    material->ambient[0] = material->ambient[1] = material->ambient[2] = 55.0f;
    material->device[0] = material->device[1] = material->device[2] = 200.0f;
    material->specular[0] = material->specular[1] = material->specular[2] = 255.0f;
    material->mode = 0x80400100;
    material->shininess = 100;
    material->specularstrength = 0;
    material->selfillum = 0;
    material->alpha = 255;
    material->words[0] = material->words[1] = 1.0f;
    material->shading = 0;
    for (uint8_t &amount : material->amounts) {
        amount = 100;
    }
    std::memset(material->lodbias, 0, sizeof(material->lodbias));
    std::memset(material->stages, 0, sizeof(material->stages));
    std::memset(material->maps, 0, sizeof(material->maps));
    material->specularprogram = material->bumpprogram = 0;
    CalcMaterialMode(material);
}

void CalcMaterialMode(T_MATERIAL *material)
{
    CalcMaterialProgramFlags(material);
}

T_TEXTURE *CreateParamStepTexture()
{
    return CreateFunctionTexture("ParamStep", 16, 256, 256, nullptr, nullptr);
}

// ---- contexts and lights ------------------------------------------------------------------

uintptr_t ContextResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_3D_CONTEXT *context = reinterpret_cast<T_3D_CONTEXT *>(command == RCMD_CLOSE ? block->argument : block->object);
    switch (command) {
        case RCMD_CREATE:
            return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_3D_CONTEXT)));
        case HCMD_INIT:
            if (context == nullptr) {
                return 0;
            }
            if (const T_3D_CONTEXT *from = reinterpret_cast<const T_3D_CONTEXT *>(block->argument)) {
                std::memcpy(&context->userprops, &from->userprops,
                            sizeof(T_3D_CONTEXT) - offsetof(T_3D_CONTEXT, userprops));
                context->userprops = nullptr;
                context->userpropslength = 0;
            } else {
                SetDefault3DContext(context);
            }
            InitList(&context->resource.children, "Children", nullptr, RT_CONTEXTS);
            return reinterpret_cast<uintptr_t>(context);
        case RCMD_CLOSE:
            FreeMemSafe(context->userprops);
            FreeMem(context, sizeof(T_3D_CONTEXT));
            return 0;
        default:
            return 0;
    }
}

uintptr_t LightResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_LIGHT *light = reinterpret_cast<T_LIGHT *>(command == RCMD_CLOSE ? block->argument : block->object);
    switch (command) {
        case RCMD_CREATE:
            return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_LIGHT)));
        case HCMD_INIT:
            if (light == nullptr) {
                return 0;
            }
            FMatMakeIdentity(&light->matrix);
            SetDefaultLight(light);
            InitList(&light->resource.children, "Children", nullptr, RT_LIGHTS);
            return reinterpret_cast<uintptr_t>(light);
        case RCMD_CLOSE:
            FreeMemSafe(light->userprops);
            FreeMem(light, sizeof(T_LIGHT));
            return 0;
        default:
            return 0;
    }
}

void SetDefault3DContext(T_3D_CONTEXT *context)
{
    t_camera &c = context->camera;
    FMatMakeIdentity(&c.camera);
    FMatMakeIdentity(&c.view);
    T_RPOS screen = {0, 0, 640, 480};
    if (_LimnerBase.display != nullptr) {
        screen = _LimnerBase.display->screen;
    }
    c.x1 = screen.x;
    c.y1 = screen.y;
    c.x2 = int16_t(screen.x + screen.w);
    c.y2 = int16_t(screen.y + screen.h);
    c.centrex = int16_t(c.x1 + (c.x2 - c.x1) / 2);
    c.centrey = int16_t(c.y1 + (c.y2 - c.y1) / 2);
    c.width = float(c.x2 - c.x1);
    c.height = float(c.y2 - c.y1);
    c.znear = 0.3f;
    c.zfar = 8000.0f;
    c.fov = 45.0f;
    context->fog = nullptr;
    context->flags = 1;
}

void SetDefaultLight(T_LIGHT *light)
{
    light->light.diffuse = {1.0f, 1.0f, 1.0f, light->light.diffuse.a};
    light->light.specular = light->light.diffuse;
    light->light.type = 3;
    light->multiplier = 10.0f;
}

// ---- scene links --------------------------------------------------------------------------

void FreeFog(T_FOG *fog)
{
    FreeMemSafe(fog);
}

T_SKY_LIGHT *NewSkyLight(t_scene *scene, T_LIGHT *sky, T_LIGHT *sun)
{
    auto *record = static_cast<T_SKY_LIGHT *>(AllocMemC(sizeof(T_SKY_LIGHT)));
    if (record != nullptr) {
        record->sun = sun;
        record->mode = 1;
        scene->sky = record;
    }
    return record;
}

void FreeSkyLight(T_SKY_LIGHT *sky)
{
    if (sky != nullptr) {
        FreeMemSafe(sky->colours);
        FreeMem(sky, sizeof(T_SKY_LIGHT));
    }
}

void RemoveGlare(t_Node *node)
{
    T_GLARE *glare = reinterpret_cast<T_GLARE *>(node);
    SubNode(node);
    FreeString(&glare->name);
    FreeMem(glare, sizeof(T_GLARE));
}

void LoadGlares(t_scene *source, const char *script, t_List *list) {}

void FreeRenderNode(t_Node *node)
{
    SubNode(node);
    FreeMem(node, sizeof(T_RENDER_NODE));
}

void CreateObjectEnvNode(t_scene *scene, t_object *object) {}
void CreateObjectShadowMap(t_scene *scene, t_object *object) {}
void SetSceneEnvMapping(t_scene *scene, uint32_t mode, uint32_t size) {}
void FreeOctree(T_OCTREE *octree) {}
void FreeTyreMarkList(t_sList *list) {}
void RemoveObjectAnim(t_object *object) {}
void ClearObjectAnimFlags(t_object *object, uint32_t bits) {}
void CloneObjectKeyframeAnim(t_scene *scene, t_object *object, t_object *clone) {}
void RenameObjectAnim(t_object *object) {}
void AddSceneParticuleAnim(t_scene *scene, t_List *list) {}
void LoadSceneParticules(t_scene *scene, t_List *list) {}
void FreeParticuleNode(t_Node *node)
{
    SubNode(node);
}
void ReleaseParticuleBuffers() {}
void RestoreParticuleBuffers() {}
void RefreshObjectUserDisplay(t_object *object) {}
void ReadSurfaceProps() {}

// ---- visibility and scene files -----------------------------------------------------------

uint32_t VisibleNoClip(t_object *object)
{
    return 0;
}

uint32_t VisibleClipAll(t_object *object)
{
    return 63;
}

uint32_t SphereVisibility(t_object *object)
{
    return 63;
}

uint32_t BoxVisibility(t_object *object)
{
    return 63;
}

t_scene *LoadSceneFile(const char *name)
{
    return nullptr;
}

uintptr_t ExportSceneFile(t_scene *scene)
{
    return 0;
}

// ---- vertex tables --------------------------------------------------------------------------

namespace {

// What a scene's vertex handler keeps here: its key, its users and its queue.
struct T_VERTEX_HANDLER {
    t_Handler handler;
    uint32_t key;
    uint32_t users;
    t_sList queue;
    t_scene *scene;
};

constexpr uint32_t kBufferVertex = 44;     // position, normal, colour, two pairs
constexpr uint32_t kManagedPool = 1;

t_Handler *GetVertexHandler(t_scene *scene, uint32_t mode)
{
    const uint32_t key = mode & 0x1FFFB;
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        T_VERTEX_HANDLER *h = reinterpret_cast<T_VERTEX_HANDLER *>(n);
        if (h->key == key) {
            h->users++;
            return &h->handler;
        }
    }
    T_VERTEX_HANDLER *h = reinterpret_cast<T_VERTEX_HANDLER *>(NewHandler(
        &scene->vertexhandlers, nullptr, nullptr, "Vertex handler", int16_t(-int32_t(key & 0x7FFF)),
        sizeof(T_VERTEX_HANDLER), 0));
    if (h == nullptr) {
        return nullptr;
    }
    h->key = key;
    h->users = 1;
    h->scene = scene;
    InitSList(&h->queue);
    return &h->handler;
}

void FreeBufferPointer(void *buffer)
{
    FreeVertexBuffer(static_cast<gpu::Buffer *>(buffer));
}

void FreeIndexPointer(void *buffer)
{
    FreeIndexBuffer(static_cast<gpu::Buffer *>(buffer));
}

void *CopyBlock(const void *from, uint32_t bytes)
{
    void *to = AllocMem(bytes);
    if (to != nullptr && from != nullptr) {
        std::memcpy(to, from, bytes);
    }
    return to;
}

t_scene *HandlerScene(const t_vt *table)
{
    return table->handler != nullptr ? reinterpret_cast<T_VERTEX_HANDLER *>(table->handler)->scene : nullptr;
}

}  // namespace

t_vt *NewVertexTable(t_scene *scene, t_object *object, T_VT_INIT *init)
{
    auto *t = static_cast<t_vt *>(AllocMemC(sizeof(t_vt)));
    if (t == nullptr) {
        return nullptr;
    }
    t->material = init->material != nullptr ? init->material : &DefaultMaterial;
    t->node.name = init->material != nullptr ? init->material->resource.node.name : const_cast<char *>("VT");
    t->node.type = NT_VERTEX_TABLE;
    t->mode = init->mode;
    t->owns = init->owns;
    t->recordsize = sizeof(t_vt);
    t->vertexcount = t->capacity = init->vertexcount;
    t->devicestride = uint16_t(init->devicestride != 0 ? init->devicestride : kBufferVertex);
    if (init->owns & VTO_DEVICE_VERTICES) {
        t->devicevertices = AllocMemC(t->devicestride * t->vertexcount + 1);
    }
    RegisterVertexTable(scene, t);
    t->datastride = init->datastride != 0 ? init->datastride : uint32_t(sizeof(T_FACE_CORNER));
    std::memcpy(t->values, init->values, sizeof(t->values));
    t->objvertexcount = init->objvertexcount;
    t->objvertices = init->objvertices;
    if (t->objvertices == nullptr && t->objvertexcount != 0) {
        t->objvertices = static_cast<T_VERTICE *>(AllocMemC(uint32_t(sizeof(T_VERTICE) * t->objvertexcount)));
        t->owns |= VTO_OBJECT_VERTICES;
    }
    t->vertexdata = init->vertexdata;
    if (t->vertexdata == nullptr) {
        t->vertexdata = AllocMemC(t->datastride * t->vertexcount + 1);
        t->owns |= VTO_VERTEX_DATA;
    }
    if (t->objvertexcount == t->vertexcount && t->objvertices != nullptr) {
        for (uint32_t i = 0; i < t->vertexcount; i++) {
            GetVertexRecord(t, i)->vertex = &t->objvertices[i];
        }
    }
    t->facecount = t->totalfaces = init->facecount;
    t->facedata = init->facedata;
    if (object != nullptr && object->vtlist != nullptr) {
        t->object = object;
        AddTail(object->vtlist, &t->node);
    }
    return t;
}

void RegisterVertexTable(t_scene *scene, t_vt *table)
{
    table->queue = QueueVertexTable;
    if (scene != nullptr) {
        if (table->handler != nullptr) {
            ReleaseVertexHandler(table->handler);
        }
        table->handler = GetVertexHandler(scene, table->mode);
    }
    table->buffervertexsize = kBufferVertex;
    table->vertexformat = GetDrawingModeVertexFormat(table->mode, 0);
}

void ReleaseVertexHandler(t_Handler *handler)
{
    T_VERTEX_HANDLER *h = reinterpret_cast<T_VERTEX_HANDLER *>(handler);
    if (h != nullptr && --h->users == 0) {
        DelHandler(handler);
    }
}

void FreeVertexTableData(t_vt *table)
{
    if (table->handler != nullptr) {
        ReleaseVertexHandler(table->handler);
        table->handler = nullptr;
    }
    if (table->owns & VTO_OBJECT_VERTICES) {
        FreeMemSafe(table->objvertices);
    }
    if (table->owns & VTO_VERTEX_DATA) {
        FreeMemSafe(table->vertexdata);
    }
    if (table->owns & VTO_DEVICE_VERTICES) {
        FreeMemSafe(table->devicevertices);
    }
    if ((table->owns & VTO_FACES) && (table->mode & VTM_INDEXED)) {
        FreeMemSafe(table->facedata);
    }
    FreeMemSafe(table->indices);
    table->objvertices = nullptr;
    table->vertexdata = table->devicevertices = table->facedata = nullptr;
    table->indices = nullptr;
    ReleaseVertexTableBufferRefs(table);
}

void FreeVertexTableNode(t_Node *node)
{
    FreeVertexTableData(reinterpret_cast<t_vt *>(node));
    DelNode(node, sizeof(t_vt));
}

t_vt *CopyVertexTable(t_vt *table, uint32_t flags)
{
    T_VT_INIT init = {};
    init.mode = table->mode;
    init.vertexcount = table->vertexcount;
    init.datastride = table->datastride;
    init.devicestride = table->devicestride;
    init.facecount = table->facecount;
    std::memcpy(init.values, table->values, sizeof(init.values));
    init.objvertexcount = table->objvertexcount;
    init.material = table->material == &DefaultMaterial ? nullptr : table->material;
    init.objvertices = table->objvertices;
    init.vertexdata = table->vertexdata;
    init.facedata = table->facedata;
    if ((flags & 1) && table->objvertices != nullptr) {
        init.objvertices = static_cast<T_VERTICE *>(
            CopyBlock(table->objvertices, uint32_t(sizeof(T_VERTICE) * table->objvertexcount)));
        init.owns |= VTO_OBJECT_VERTICES;
    }
    if (flags & 2) {
        init.vertexdata = CopyBlock(table->vertexdata, table->datastride * table->vertexcount + 1);
        init.owns |= VTO_VERTEX_DATA;
    }
    t_vt *copy = NewVertexTable(HandlerScene(table), nullptr, &init);
    if (copy == nullptr) {
        return nullptr;
    }
    copy->node.name = table->node.name;
    if (!(flags & 2) && table->vertexbuffer != nullptr) {
        copy->vertexbuffer = AddSharedRef(table->vertexbuffer);
    }
    return copy;
}

void CopyObjectVertexTables(t_object *source, t_object *clone, uint32_t flags)
{
    for (uint32_t l = 0; l < CountObjectLevels(source); l++) {
        t_List *from = GetObjectLevelTables(source, l);
        t_List *to = l < CountObjectLevels(clone) ? GetObjectLevelTables(clone, l) : nullptr;
        if (from == nullptr || to == nullptr) {
            continue;
        }
        for (t_Node *n = from->head; n->succ != nullptr; n = n->succ) {
            t_vt *copy = CopyVertexTable(reinterpret_cast<t_vt *>(n), flags);
            if (copy != nullptr) {
                copy->object = clone;
                AddTail(to, &copy->node);
            }
        }
    }
}

void BuildVertexTableBuffers(t_vt *table)
{
    if (table->vertexbuffer == nullptr) {
        table->vertexbuffer = NewSharedRef(nullptr);
    }
    if (table->vertexbuffer == nullptr || table->vertexcount == 0) {
        return;
    }
    if (table->vertexbuffer->pointer == nullptr) {
        table->vertexbuffer->pointer =
            AllocVertexBuffer(table->vertexcount, table->buffervertexsize, 8, table->vertexformat, kManagedPool);
    }
    gpu::Buffer *buffer = static_cast<gpu::Buffer *>(table->vertexbuffer->pointer);
    if (buffer != nullptr && table->vertexdata != nullptr) {
        WriteVertexBufferIndirect(buffer, table->vertexdata, table->vertexcount, table->datastride,
                                  table->buffervertexsize, 2048);
    }
}

void ReleaseVertexTableBufferRefs(t_vt *table)
{
    if (table->vertexbuffer != nullptr) {
        ReleaseSharedRef(table->vertexbuffer, FreeBufferPointer);
        table->vertexbuffer = nullptr;
    }
    if (table->indexbuffer != nullptr) {
        ReleaseSharedRef(table->indexbuffer, FreeIndexPointer);
        table->indexbuffer = nullptr;
    }
}

void QueueVertexTable(t_vt *table)
{
    if (table->queuestate & 0x8000) {
        return;
    }
    table->queuestate |= 0x8000;
    table->clipmask = clip_mask;
    if (table->handler != nullptr) {
        AddSTail(&reinterpret_cast<T_VERTEX_HANDLER *>(table->handler)->queue, &table->queuelink);
    }
}

void DrawObjectVertexTables(t_object *object)
{
    if (object->vtlist == nullptr) {
        return;
    }
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        t_vt *table = reinterpret_cast<t_vt *>(n);
        table->object = object;
        table->queue(table);
    }
}
