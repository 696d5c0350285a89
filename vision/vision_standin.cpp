// Least stand-ins for what the later parts of the scene module build: materials, 3D
// contexts and lights, the lookup texture, fog, sky, lens flares, render targets,
// animations, octree, tyre marks, particles, user properties, visibility, scene files and
// the vertex-handler passes. Each keeps the name of the real one, which replaces it.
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

// ---- vertex handler passes ----------------------------------------------------------------

namespace {

// The state changes, then each queued table with vertices in its vertex format (set when it
// changes) through its draw routine.
void DrawHandlerQueue(t_Handler *handler)
{
    T_VERTEX_HANDLER *h = reinterpret_cast<T_VERTEX_HANDLER *>(handler);
    uint32_t format = ~0u;
    RunHandlerStateChanges(handler);
    for (t_sNode *n = h->queue.head; n->succ != nullptr; n = n->succ) {
        t_vt *table = GetQueuedTable(n);
        if (table->vertexcount != 0 && table->draw != nullptr) {
            clip_mask = uint16_t(table->clipmask & 0x7F);
            if (table->vertexformat != format) {
                format = table->vertexformat;
                SetVertexFormat(format);
            }
            table->draw(table);
        }
    }
    EmptyVertexHandlerQueue(handler);
}

}  // namespace

void DrawVertexHandlerProgrammable(t_Handler *handler)
{
    DrawHandlerQueue(handler);
}

void DrawVertexHandlerFixed(t_Handler *handler)
{
    DrawHandlerQueue(handler);
}
