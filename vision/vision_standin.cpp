// Least stand-ins for what the later parts of the scene module build: fog, sky, lens flares,
// render targets, animations, octree, tyre marks, particles, user properties, visibility,
// scene files, the vertex-handler passes and the physics' ground probe. Each keeps the name
// of the real one, which replaces it.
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

// ---- the ground probe -----------------------------------------------------------------------

namespace {

// No ground until the physics installs its probe.
bool ProbeGroundTriangle(cDynWorld *world, const fvector *point, fvector *hit)
{
    return false;
}

}  // namespace

t_GroundProbe _GroundProbe = ProbeGroundTriangle;
