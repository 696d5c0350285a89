/*
 * Gives a scene its shadow textures, fixed ones projected from box objects and ones rendered from
 * the sun's view. SetSceneShadowMapping drops the old render nodes and has BuildSceneShadows make
 * new ones: static nodes tie receiving objects to a box's map, dynamic nodes hold a caster to be
 * drawn. RenderShadowMaps then runs once a frame over the dynamic nodes, and RenderShadowNode
 * draws each caster and leaves in its node the matrix from world to texture. The pass borrows the
 * render target, ForcedPrograms and the active context, and hands them back before it ends.
 */
#include "vision/shadowmap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "exec/lists.h"
#include "exec/time.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/raster.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/context.h"
#include "vision/internal.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/render.h"
#include "vision/rendernode.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// Written at the end of a pass that ran; a frame that returns early leaves the earlier value
// standing.
uint32_t ShadowMapRenderTime = 0;

namespace {

// Valid box numbers are 0 to 127, and they index the arrays in BuildSceneShadows directly.
constexpr uint32_t kShadowBoxes = 128;
// Tables whose material has no map in this slot are passed over when a node's texture is set or
// cleared.
constexpr uint32_t kOpacitySlot = 2;
// Radians to degrees, 180 / pi: atan gives radians, while the field of view is set in degrees.
constexpr float kDegrees = 57.29577951f;
constexpr float kSmallestFov = 0.5f;   // degrees: a point-sized caster stays in perspective

// The box number after "ShadowBox" anywhere in the name, any case; -1 for none.
int32_t ShadowBoxNumber(const char *name)
{
    static constexpr char kWord[] = "shadowbox";
    const size_t n = sizeof(kWord) - 1;
    // The first place where the word matches decides: "ShadowBox7" gives 7 and "wall_SHADOWBOX12b"
    // gives 12, while "ShadowBox" and "ShadowBox128" give -1.
    for (const char *p = name; p != nullptr && *p != '\0'; ++p) {
        size_t i = 0;
        // The test for the terminating zero keeps the comparison inside the name. The cast is
        // needed because tolower is undefined for negative char values.
        while (i < n && p[i] != '\0' && std::tolower(static_cast<unsigned char>(p[i])) == kWord[i]) {
            i++;
        }
        if (i == n) {
            // strtol would skip blanks and accept a sign, so a digit must follow the word
            // directly.
            if (!std::isdigit(static_cast<unsigned char>(p[n]))) {
                return -1;
            }
            const long number = std::strtol(p + n, nullptr, 10);
            // strtol returns the largest long on overflow, so an endless row of digits fails the
            // range test too.
            return number >= 0 && number < long(kShadowBoxes) ? int32_t(number) : -1;
        }
    }
    return -1;
}

// Walks depth first, an object before its children, and the first object with a number keeps it;
// later duplicates are ignored. boxes must hold kShadowBoxes entries, null at the start.
void FindBoxes(t_object *object, t_object **boxes)
{
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        t_object *child = reinterpret_cast<t_object *>(n);
        const int32_t number = ShadowBoxNumber(n->name);
        if (number >= 0 && boxes[number] == nullptr) {
            boxes[number] = child;
        }
        FindBoxes(child, boxes);
    }
}

// Sets the receiver of each object below the given one, but not of that object itself. A number
// without a node also ends up null, as the table holds null there.
void AssignReceivers(t_object *object, T_RENDER_NODE *const *nodes)
{
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        t_object *child = reinterpret_cast<t_object *>(n);
        const bool none = (child->flags & OBJF_NO_SHADOW_BOX) || child->shadowbox >= kShadowBoxes;
        child->shadowreceiver = none ? nullptr : nodes[child->shadowbox];
        AssignReceivers(child, nodes);
    }
}

// World points to the box's texture: its x and y extents onto 0..1, v down.
void BoxProjection(t_object *box, FMATRIX *out)
{
    FMATRIX inverse;
    InvertFMatrix(&box->local, &inverse);
    // With half = 10 and the centre at 0, sx is 0.05: x = -10 lands on 0 and x = 10 on 1. The y
    // scale is negative, so y = 10 lands on 0 and y = -10 on 1. A flat extent gets scale 0, which
    // avoids the division and puts every point at 0.5.
    const float sx = box->half[0] > 0.0f ? 0.5f / box->half[0] : 0.0f;
    const float sy = box->half[1] > 0.0f ? -0.5f / box->half[1] : 0.0f;
    FMATRIX scale;
    FMatMakeScale(&scale, sx, sy, 1.0f);
    scale.m[12] = 0.5f - box->centre.pos.x * sx;
    scale.m[13] = 0.5f - box->centre.pos.y * sy;
    // The inverse acts first and brings the point into the box's frame; the scale and offset then
    // apply to that result.
    ComposeFMatrix(&scale, &inverse, out);
}

// Slot 0 of the first vertex table's material; null when the object has no tables or the table no
// material.
T_TEXTURE *FirstMap(t_object *object)
{
    if (object->vtlist == nullptr || IsListEmpty(object->vtlist)) {
        return nullptr;
    }
    const T_MATERIAL *m = reinterpret_cast<t_vt *>(object->vtlist->head)->material;
    return m != nullptr ? m->maps[0] : nullptr;
}

void ResetShadowTexture(t_vt *table, void *)
{
    if (table->material != nullptr && table->material->maps[kOpacitySlot] != nullptr) {
        table->shadowtexture = nullptr;
    }
}

// Copies the texture pointer as it is at this moment, so a node needs its texture before
// AssignShadowNode is called.
void SetNodeShadowTexture(t_vt *table, void *node)
{
    if (table->material != nullptr && table->material->maps[kOpacitySlot] != nullptr) {
        table->shadowtexture = static_cast<T_RENDER_NODE *>(node)->texture;
    }
}

// Runs on the nodes while they still exist, so that the node's own object lets go before EmptyList
// takes the node away.
void Detach(T_RENDER_NODE *node, t_scene *)
{
    if (node->object != nullptr) {
        node->object->shadownode = nullptr;
        ForEachTable(node->object, ResetShadowTexture, nullptr);
    }
}

// Rounds down: 512 gives 9, 600 also gives 9, 1 gives 0. The callers raise a size of 0 to 1 first.
uint32_t Log2(uint32_t n)
{
    uint32_t k = 0;
    while ((1u << (k + 1)) <= n) {
        k++;
    }
    return k;
}

void ShadeChild(t_vt *table, void *)
{
    SetShadowTexture(table);
}

// The scene's file name without folder and extension.
void SceneBaseName(const t_scene *scene, char *out, size_t size)
{
    const char *name = scene->resource.resource.node.name != nullptr ? scene->resource.resource.node.name : "Scene";
    const char *base = name;
    for (const char *p = name; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') {
            base = p + 1;
        }
    }
    std::snprintf(out, size, "%s", base);
    if (char *dot = std::strrchr(out, '.')) {
        *dot = '\0';
    }
}

}  // namespace

// ---- modes ---------------------------------------------------------------------------------

void SetSceneShadowMapping(t_scene *scene, uint32_t mode, uint32_t size)
{
    // Stored globally even when there is no scene. A scene that already has this mode and size
    // returns before anything is rebuilt.
    _VisionBase.shadowmode = mode;
    _VisionBase.shadowsize = size;
    if (scene == nullptr || (scene->shadowmode == mode && scene->shadowsize == size)) {
        return;
    }
    scene->shadowmode = mode;
    scene->shadowsize = size;
    // The order matters: objects are detached while the nodes can still be read, then the lists
    // are emptied, and only then are new nodes built into them.
    ApplyToRenderNodes(scene, &scene->staticshadows, Detach);
    ApplyToRenderNodes(scene, &scene->dynamicshadows, Detach);
    scene->root.shadownode = nullptr;
    EmptyList(&scene->staticshadows, 0);
    EmptyList(&scene->dynamicshadows, 0);
    BuildSceneShadows(scene);
    AddUserTimeObject(&ShadowMapRenderTime, "Shadow Map Render Time");
    // Restarts the counter that RenderShadowMaps steps.
    _VisionBase.shadowstats = 0;
}

void BuildSceneShadows(t_scene *scene)
{
    scene->root.shadowreceiver = nullptr;
    T_RENDER_NODE *nodes[kShadowBoxes] = {};
    if (scene->shadowmode >= 1) {
        t_object *boxes[kShadowBoxes] = {};
        FindBoxes(&scene->root, boxes);
        for (uint32_t i = 0; i < kShadowBoxes; i++) {
            t_object *box = boxes[i];
            if (box == nullptr) {
                continue;
            }
            // The box is hidden before its map is looked at, so a box without a usable map does
            // not show in the scene either.
            box->flags |= OBJF_HIDDEN;
            T_TEXTURE *map = FirstMap(box);
            // A render target is no fixed shadow picture. The box gets no node, and objects with
            // its number get no receiver.
            if (map == nullptr || (map->flags & TEXF_RENDERTARGET)) {
                continue;
            }
            T_RENDER_NODE *node = NewRenderNode(&scene->staticshadows, box, nullptr, RNODE_OWN);
            if (node == nullptr) {
                continue;
            }
            node->texture = map;
            // The node now holds the texture as well as the material, so the use is counted.
            map->resource.usecount++;
            BoxProjection(box, &node->projection);
            box->shadowreceiver = node;
            // The root receives from the lowest-numbered box that got a node.
            if (scene->root.shadowreceiver == nullptr) {
                scene->root.shadowreceiver = node;
            }
            nodes[i] = node;
        }
    }
    AssignReceivers(&scene->root, nodes);
    // Outside mode 4 each top-level object is handled by itself; modes 0 and 1 go this way too,
    // which clears the objects' shadownode. Mode 4 instead makes one node for the whole scene,
    // with the root as its caster.
    if (scene->shadowmode != 4) {
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            CreateObjectShadowMap(scene, reinterpret_cast<t_object *>(n));
        }
        return;
    }
    char name[80];
    // Room for the suffix: at most 71 characters, 7 of "_shadow" and the terminating zero make 79
    // of the 80 bytes.
    SceneBaseName(scene, name, sizeof(name) - 8);
    std::strcat(name, "_shadow");
    T_RENDER_NODE *node = NewRenderNode(&scene->dynamicshadows, &scene->root, name, RNODE_OWN);
    if (node != nullptr && node->kind != RNODE_TILE) {
        // Passing log2 of the full size asks for a single level, as in mode 2. A tile node gets no
        // texture of its own.
        CreateRenderTexture(node, name, 0, RM_ARGB_8888, scene->shadowsize, Log2(std::max(scene->shadowsize, 1u)));
    }
    scene->root.shadownode = node;
}

// ---- nodes -----------------------------------------------------------------------------------

void CreateObjectShadowMap(t_scene *scene, t_object *object)
{
    // Cleared first, so an object that gets no node in this mode does not keep an old one.
    object->shadownode = nullptr;
    const uint32_t mode = scene->shadowmode;
    if ((mode == 2 || mode == 3) && (object->flags & OBJF_DYNAMIC_SHADOW)) {
        char name[80];
        std::snprintf(name, sizeof(name), "%s_shadow",
                      object->resource.resource.node.name != nullptr ? object->resource.resource.node.name : "");
        T_RENDER_NODE *node = NewRenderNode(&scene->dynamicshadows, object, name, RNODE_OWN);
        if (node != nullptr) {
            // The level count is log2(size) - less + 1. For size 512, lod is 9: mode 2 gives 9 - 9
            // + 1 = 1 level and mode 3 gives 9 - 6 + 1 = 4.
            const uint32_t lod = Log2(std::max(scene->shadowsize, 1u));
            // Mode 2: one level; mode 3: log2(size) - 5 of them.
            const uint32_t less = mode == 2 ? lod : 6;
            if (node->kind != RNODE_TILE &&
                CreateRenderTexture(node, name, 0, RM_ARGB_8888, scene->shadowsize, less)) {
                // The node takes the name its texture ended up with.
                std::snprintf(node->name, sizeof(node->name), "%s", node->texture->resource.node.name);
            }
            AssignShadowNode(object, node);
        }
    }
    if (mode >= 1) {
        // Must follow the node's creation, because SetShadowTexture reads the parent's shadownode.
        // Without one, as in mode 1, the child falls back to its material's first map.
        t_Node *child = FindNode(object->resource.children.head, "Shadow");
        if (child != nullptr) {
            ForEachTable(reinterpret_cast<t_object *>(child), ShadeChild, nullptr);
        }
    }
}

// Gives the node to the whole subtree, so an object deeper down also counts as a caster for a
// child that shows its shadow.
void AssignShadowNode(t_object *object, T_RENDER_NODE *node)
{
    object->shadownode = node;
    ForEachTable(object, SetNodeShadowTexture, node);
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        AssignShadowNode(reinterpret_cast<t_object *>(n), node);
    }
}

// The table's object shows the shadow and its parent casts it. Program 2 goes with a rendered
// texture; program 0 goes with the plain first map, which may be null.
void SetShadowTexture(t_vt *table)
{
    const t_object *object = table->object;
    const t_object *caster = object != nullptr ? reinterpret_cast<const t_object *>(object->resource.parent) : nullptr;
    if (caster != nullptr && caster->shadownode != nullptr && caster->shadownode->texture != nullptr) {
        table->shadowtexture = caster->shadownode->texture;
        table->shadowprogram = 2;
    } else {
        table->shadowtexture = table->material != nullptr ? table->material->maps[0] : nullptr;
        table->shadowprogram = 0;
    }
}

// ---- the frame's pass -------------------------------------------------------------------------

void RenderShadowMaps(t_scene *scene)
{
    if (scene->shadowmode < 2 || IsListEmpty(&scene->dynamicshadows)) {
        return;
    }
    T_TIMEUNIT timer;
    StartTimeUnit(&timer);
    PreCullRenderNodes(scene, &scene->dynamicshadows);
    T_LIGHT *sun = scene->sky != nullptr ? scene->sky->sun : nullptr;
    uint32_t nodes = 0;
    for (t_Node *n = scene->dynamicshadows.head; n->succ != nullptr; n = n->succ) {
        auto *node = reinterpret_cast<T_RENDER_NODE *>(n);
        nodes++;
        // A group is rendered whatever the visibility of its object, and may have none; a single
        // caster needs an object that passes the test. Without a sun nothing is drawn, though the
        // nodes are still counted.
        const bool visible = node->object != nullptr && node->object->visibility != 64;
        if (sun != nullptr && (node->kind == RNODE_GROUP || visible)) {
            RenderShadowNode(node, scene, sun);
        }
    }
    // 0xFFFFFFFF holds the counter still and 0 means one step per node: with 3 nodes it runs 0, 1,
    // 2, 0. The modulo test avoids dividing by zero.
    const uint32_t period = scene->shadowperiod;
    if (period != 0xFFFFFFFFu) {
        const uint32_t modulo = period != 0 ? period : nodes;
        _VisionBase.shadowstats = modulo != 0 ? (_VisionBase.shadowstats + 1) % modulo : 0;
    }
    ShadowMapRenderTime = StopTimeUnit(&timer);
}

// A group clears its texture once and then calls this function for its children. A child of kind
// RNODE_TILE skips the target switch and the clear, and so draws into its part of the group's
// texture beside the others.
void RenderShadowNode(T_RENDER_NODE *node, t_scene *scene, T_LIGHT *sun)
{
    if (node->texture == nullptr || node->texture->device == NO_DEVICE_TEXTURE || IsRenderingSuspended()) {
        return;
    }
    // In a call made for a group's child this is whatever context was active there, so each level
    // puts back what it found.
    T_3D_CONTEXT *previous = _VisionBase.context;
    const bool own = node->kind != RNODE_TILE;
    if (own) {
        // The target is changed between EndScene and BeginScene, and the same is done on the way
        // back.
        EndScene();
        SetTextureRenderTarget(node->texture);
        BeginScene();
        SetDepthBufferMode(0);
        // tile[2] and tile[3] hold the extents less one, hence the + 1: a tile of 0, 0, 255, 255
        // covers 0 to 256 both ways.
        SetViewportRect(node->tile[0], node->tile[1], node->tile[0] + node->tile[2] + 1, node->tile[1] + node->tile[3] + 1);
        ClearColourAndDepth(0xFF000000);
        // Stays in force until the owner is done, so a group's children are drawn with the shadow
        // program as well.
        ForcedPrograms[0] = _ScenePrograms.shadowvertex[0];
        ForcedPrograms[1] = nullptr;
        if (node->kind == RNODE_GROUP) {
            for (t_Node *n = node->children.head; n->succ != nullptr; n = n->succ) {
                RenderShadowNode(reinterpret_cast<T_RENDER_NODE *>(n), scene, sun);
            }
        }
    }
    if (node->kind != RNODE_GROUP && node->object != nullptr) {
        // This context lives on the stack while it is the active one, so it must be replaced
        // before the function returns; the last lines see to that.
        T_3D_CONTEXT context = {};
        CalcShadowCamera(&context, node->object, sun);
        const T_RPOS rect = {int16_t(node->tile[0]), int16_t(node->tile[1]), int16_t(node->tile[2] + 1),
                             int16_t(node->tile[3] + 1)};
        Set3DContextFromRpos(&rect, &context);
        SetActive3DContext(&context, scene);
        // Clip space onto the tile: x and y from -1..1 to the tile's texture coordinates
        // (the device's render targets keep their rows bottom up, as the screen's y runs).
        const float w = node->uv[2] - node->uv[0];
        const float h = node->uv[3] - node->uv[1];
        FMATRIX tile;
        // For a tile with u from 0 to 0.5, w is 0.5, so scale and offset are both 0.25: -1 lands
        // on 0 and 1 on 0.5.
        FMatMakeScale(&tile, 0.5f * w, 0.5f * h, 1.0f);
        tile.m[12] = node->uv[0] + 0.5f * w;
        tile.m[13] = node->uv[1] + 0.5f * h;
        // Read after SetActive3DContext, so that the view and projection are those of the shadow
        // camera and not of the caller's.
        ComposeFMatrix(&tile, &SceneViewProjection, &node->projection);
        node->camera = context.camera;
        // What shows the shadow casts none.
        t_object *shows = reinterpret_cast<t_object *>(FindNode(node->object->resource.children.head, "Shadow"));
        // Remembers whether the child was hidden already, so that it is not made visible
        // afterwards by mistake.
        const uint32_t kept = shows != nullptr ? shows->flags & OBJF_HIDDEN : 0;
        if (shows != nullptr) {
            shows->flags |= OBJF_HIDDEN;
        }
        RenderObject(node->object);
        DrawSceneHandlersForTarget(scene);
        if (shows != nullptr) {
            shows->flags = (shows->flags & ~OBJF_HIDDEN) | kept;
        }
    }
    if (own) {
        EndScene();
        RestoreRenderTarget();
        BeginScene();
        SetDepthBufferMode(2);
        // The smaller levels are derived from the finished picture, so this waits until the
        // texture is no longer the target.
        if (node->texture->mipcount > 1) {
            GenerateTextureMipLevels(node->texture);
        }
        ForcedPrograms[0] = ForcedPrograms[1] = nullptr;
    }
    if (previous != nullptr) {
        SetActive3DContext(previous, scene);
    } else {
        _VisionBase.context = nullptr;
    }
}

// Sets the camera back from the object's centre against the light's direction, so the view runs
// along the light however far to the side the light stands.
void CalcShadowCamera(T_3D_CONTEXT *context, t_object *object, T_LIGHT *light)
{
    fvector centre;
    GetObjectWorldCentre(object, &centre);
    SetDefault3DContext(context);
    SetCameraFromLight(&context->camera, light);
    const gpu::Vector3 &p = light->light.position;
    const gpu::Vector3 &d = light->light.direction;
    const float radius = object->radius;
    const fvector towards = {centre.x - p.x, centre.y - p.y, centre.z - p.z};
    // The light's real distance, capped at 30 radii, so that a far sun does not shrink the angle
    // to almost nothing. Radius 2 with the light 1000 units away gives 60.
    const float distance = std::min(30.0f * radius, std::sqrt(FVectorDot(towards, towards)));
    const fvector at = {centre.x - d.x * distance, centre.y - d.y * distance, centre.z - d.z * distance};
    context->camera.camera.m[12] = at.x;
    context->camera.camera.m[13] = at.y;
    context->camera.camera.m[14] = at.z;
    // Twice the half-angle would just hold the bounding sphere; 2.1 leaves a 5 percent margin.
    // Radius 2 at distance 60 gives about 4 degrees. A distance of 0 takes 90 degrees and avoids
    // the division.
    const float fov = distance > 0.0f ? 2.1f * std::atan(radius / distance) * kDegrees : 90.0f;
    Set3DContextFieldOfView(context, std::max(fov, kSmallestFov));
    // The depth range encloses the sphere closely: radius 2 at distance 60 gives 58 to 62. The
    // lower limits keep near above zero and far beyond near when the camera sits inside the sphere
    // or the radius is 0.
    context->camera.znear = std::max(distance - radius, 0.01f);
    context->camera.zfar = std::max(distance + radius, context->camera.znear + 0.01f);
    // Comes last, because the aim is taken from the position stored above.
    AimFTarget(&context->camera.camera, &centre);
}
