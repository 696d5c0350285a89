/*
 * Gives objects a texture that pictures the scene around them and keeps those pictures current.
 * SetSceneEnvMapping drops the old nodes, has CreateSceneEnvNodes file new ones in the scene's
 * static or dynamic list, and renders both lists. RenderEnvNode hides the object and hands over to
 * RenderEnvTexture, which draws six faces with a context of its own. UpdateDynamicEnvMaps does the
 * work during a frame and in modes 3 and 4 moves nodes between the lists. The mode is held both in
 * the scene and in _VisionBase; tables are assigned by the second, so the two must agree at that
 * point.
 */
#include "vision/envmap.h"

#include <cstdio>
#include "exec/lists.h"
#include "geodex/numbers.h"
#include "limner/devres.h"
#include "limner/display.h"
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

namespace {

constexpr uint32_t kBumpSlot = 4;
constexpr uint32_t kEnvSlot = 5;
constexpr float kNearestLimit = 1e6f;   // squared: within 1000 of the camera

// Looks through the object's own tables, not those of its children. A list ends at a node without
// a successor, so the loop leaves that closing node unread.
T_MATERIAL *FirstEnvMaterial(t_object *object)
{
    if (object->vtlist == nullptr) {
        return nullptr;
    }
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        T_MATERIAL *m = reinterpret_cast<t_vt *>(n)->material;
        if (m != nullptr && m->maps[kEnvSlot] != nullptr) {
            return m;
        }
    }
    return nullptr;
}

void ResetEnvTexture(t_vt *table, void *)
{
    table->envtexture = nullptr;
}

// In mode 0 the table falls back to its material's own map, or to null without a material; in the
// other modes it shows the node's texture.
void SetEnvTexture(t_vt *table, void *node)
{
    auto *n = static_cast<T_RENDER_NODE *>(node);
    if (_VisionBase.envmode != 0) {
        table->envtexture = n->texture;
    } else {
        table->envtexture = table->material != nullptr ? table->material->maps[kEnvSlot] : nullptr;
    }
}

void AssignToTree(t_object *object, T_RENDER_NODE *node, bool children)
{
    object->envnode = node;
    ForEachTable(object, SetEnvTexture, node);
    if (!children) {
        return;
    }
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        AssignToTree(reinterpret_cast<t_object *>(n), node, true);
    }
}

// Clears the object's pointers to the node and its texture while the node still exists, so it has
// to run before the list is emptied.
void Detach(T_RENDER_NODE *node, t_scene *)
{
    if (node->object != nullptr) {
        node->object->envnode = nullptr;
        ForEachTable(node->object, ResetEnvTexture, nullptr);
    }
}

void Assign(T_RENDER_NODE *node, t_scene *)
{
    AssignEnvNode(node);
}

void Render(T_RENDER_NODE *node, t_scene *scene)
{
    RenderEnvNode(node, scene);
}

// Textures and the shared render size both pass through here and so get the same side. A request
// of 1024 with a maxtexturesize of 512 reaches the rounding as 512 at most; a maxtexturesize of 0
// sets no limit, and a size of 0 returns 0 unrounded.
uint32_t LargestEnvSize(uint32_t size)
{
    uint32_t largest = MAX_TEXTURE_SIDE;
    if (const T_DISPLAY *d = _LimnerBase.display) {
        if (d->maxtexturesize != 0) {
            largest = std::min(largest, d->maxtexturesize);
        }
    }
    size = std::min(size, largest);
    return size == 0 ? 0 : RoundToPowerOf2(int32_t(size));
}

// The nearest qualifying node of a list within the limit, which it lowers.
T_RENDER_NODE *Nearest(t_List *list, const T_3D_CONTEXT *context, float *limit, T_RENDER_NODE *best)
{
    const fvector eye = {context->camera.camera.m[12], context->camera.camera.m[13], context->camera.camera.m[14]};
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *node = reinterpret_cast<T_RENDER_NODE *>(n);
        if (node->kind == RNODE_GROUP) {
            // A group shares limit and best with the outer walk, so a node inside it must beat
            // what was found before it.
            best = Nearest(&node->children, context, limit, best);
            continue;
        }
        t_object *object = node->object;
        if (object == nullptr || (object->flags & OBJF_HIDDEN)) {
            continue;
        }
        FMATRIX world;
        CalcAbsoluteMatrix(object, &world);
        const fvector at = {world.m[12] - eye.x, world.m[13] - eye.y, world.m[14] - eye.z};
        const float d2 = FVectorDot(at, at);
        fvector centre;
        GetObjectWorldCentre(object, &centre);
        // Distance is taken to the object's origin, visibility from its centre and radius. A hit
        // 500 away lowers the limit from 1000000 to 250000; the strict comparison keeps the
        // earlier node on a tie.
        if (d2 < *limit && SphereInsidePlanes(&context->camera, &centre, object->radius)) {
            *limit = d2;
            best = node;
        }
    }
    return best;
}

void MoveAll(t_List *from, t_List *to)
{
    while (!IsListEmpty(from)) {
        t_Node *n = from->head;
        SubNode(n);
        AddTail(to, n);
    }
}

}  // namespace

// ---- modes -------------------------------------------------------------------------------------

void SetSceneEnvMapping(t_scene *scene, uint32_t mode, uint32_t size)
{
    // Stored ahead of the early return, so the module's mode changes even for a null scene;
    // SetEnvTexture and AssignEnvNode read it from here.
    _VisionBase.envmode = mode;
    _VisionBase.envsize = size;
    if (scene == nullptr || (scene->envmode == mode && scene->envsize == size)) {
        return;
    }
    scene->envmode = mode;
    scene->envsize = size;
    // The contexts remember the nearest node by address. Without this reset they would point at a
    // freed node, and UpdateDynamicEnvMaps could take a new one at the same address for the old.
    for (t_Node *n = scene->contexts.head; n->succ != nullptr; n = n->succ) {
        reinterpret_cast<T_3D_CONTEXT *>(n)->envnode = nullptr;
    }
    if (mode != 0) {
        SetEnvMapRenderSize(LargestEnvSize(size));
    }
    // Detach reads the nodes, so both passes come before the lists are emptied.
    ApplyToRenderNodes(scene, &scene->staticenv, Detach);
    ApplyToRenderNodes(scene, &scene->dynamicenv, Detach);
    EmptyList(&scene->staticenv, 0);
    EmptyList(&scene->dynamicenv, 0);
    CreateSceneEnvNodes(scene);
    RenderAllEnvMaps(scene);
}

// ---- nodes ----------------------------------------------------------------------------------------

void CreateSceneEnvNodes(t_scene *scene)
{
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        CreateObjectEnvNode(scene, reinterpret_cast<t_object *>(n));
    }
    ApplyToRenderNodes(scene, &scene->dynamicenv, Assign);
    ApplyToRenderNodes(scene, &scene->staticenv, Assign);
}

void CreateObjectEnvNode(t_scene *scene, t_object *object)
{
    const uint32_t mode = scene->envmode;
    T_MATERIAL *material = FirstEnvMaterial(object);
    if (material == nullptr || !(object->flags & OBJF_ENV_MAPPED) || mode == 0) {
        return;
    }
    const bool isstatic = !(object->flags & OBJF_ENV_DYNAMIC) || mode < 3;
    const bool bump = material->maps[kBumpSlot] != nullptr;
    // In mode 3 an object with OBJF_ENV_DYNAMIC is not static and gets a single map, while one
    // without the flag is static and gets a cube. Mode 4 gives both a cube, mode 1 neither.
    const bool cube = !bump && (mode == 4 || mode == 2 || (isstatic && mode >= 2));
    T_RENDER_NODE *node = NewRenderNode(isstatic ? &scene->staticenv : &scene->dynamicenv, object, nullptr, RNODE_OWN);
    if (node == nullptr) {
        return;
    }
    object->flags |= OBJF_DRAWN;
    object->envnode = node;
    // A tile node gets no render texture here, though the object is already linked to it.
    if (node->kind == RNODE_TILE) {
        return;
    }
    char name[80];
    std::snprintf(name, sizeof(name), "%s_env", node->name);
    const uint32_t flags = (isstatic ? TEXF_STATIC_ENV : 0) | (cube ? TEXF_CUBEMAP : 0);
    if (CreateRenderTexture(node, name, flags, 255, LargestEnvSize(scene->envsize), 10)) {
        SetEnvTextureProgramIndex(node->texture);
    }
}

void AssignEnvNode(T_RENDER_NODE *node)
{
    if (node->object != nullptr) {
        AssignToTree(node->object, node, _VisionBase.envmode < 5);
    }
}

// Changes the texture's flag and program but not the list the node is in; the caller moves it. The
// flag must be settled before RenderEnvNode, which reads from it whether to render as static or
// dynamic.
void SetEnvNodeStatic(T_RENDER_NODE *node, bool isstatic, t_scene *scene)
{
    if (node->texture == nullptr) {
        return;
    }
    node->texture->flags &= ~TEXF_STATIC_ENV;
    if (isstatic) {
        node->texture->flags |= TEXF_STATIC_ENV;
    }
    SetEnvTextureProgramIndex(node->texture);
    if (isstatic) {
        if (node->object != nullptr) {
            node->object->flags |= OBJF_DRAWN;
        }
        RenderEnvNode(node, scene);
    }
}

// ---- rendering -----------------------------------------------------------------------------------

void RenderAllEnvMaps(t_scene *scene)
{
    // A scene with dynamic maps only still needs their first picture.
    if (IsListEmpty(&scene->staticenv) && IsListEmpty(&scene->dynamicenv)) {
        return;
    }
    T_3D_CONTEXT *previous = _VisionBase.context;
    // Without a current context RenderEnvTexture does not turn dynamic faces into a view's frame.
    _VisionBase.context = nullptr;
    // The scene is ended below only if this call began it, so one opened by the caller stays open.
    const bool began = BeginScene() != 0;
    RenderShadowMaps(scene);
    SetDepthBufferMode(2);
    for (int round = 0; round < 2; round++) {
        ApplyToRenderNodes(scene, &scene->dynamicenv, Render);
        ApplyToRenderNodes(scene, &scene->staticenv, Render);
    }
    if (began) {
        EndScene();
    }
    _VisionBase.context = previous;
}

void RenderEnvNode(T_RENDER_NODE *node, t_scene *scene)
{
    t_object *object = node->object;
    if (object == nullptr || node->texture == nullptr) {
        return;
    }
    // Remembers whether the two bits were set, so that an object hidden beforehand stays hidden.
    // Other flags changed during the rendering survive the restore.
    const uint32_t kept = object->flags & (OBJF_ENV_RENDERING | OBJF_HIDDEN);
    object->flags |= OBJF_ENV_RENDERING | OBJF_HIDDEN;
    fvector centre;
    GetObjectWorldCentre(object, &centre);
    const int16_t bias = _VisionBase.lodbias;
    _VisionBase.lodbias = -100;
    RenderEnvTexture(node->texture, scene, &centre, !(node->texture->flags & TEXF_STATIC_ENV));
    _VisionBase.lodbias = bias;
    object->flags = (object->flags & ~(OBJF_ENV_RENDERING | OBJF_HIDDEN)) | kept;
}

void RenderEnvTexture(T_TEXTURE *texture, t_scene *scene, const fvector *centre, bool dynamic)
{
    if (texture == nullptr || !(texture->flags & TEXF_RENDERTARGET) || texture->device == NO_DEVICE_TEXTURE ||
        !EnvMapRendererExists() || IsRenderingSuspended()) {
        return;
    }
    T_3D_CONTEXT *previous = _VisionBase.context;
    T_3D_CONTEXT context = {};
    SetDefault3DContext(&context);
    context.flags &= ~1u;
    const T_RPOS rect = {0, 0, int16_t(texture->width), int16_t(texture->height)};
    Set3DContextFromRpos(&rect, &context);
    // Six square views of 90 degrees meet at their edges and cover all directions.
    Set3DContextFieldOfView(&context, 90.0f);
    BeginEnvMapRender(texture);
    // Closes the scene the caller has open; BeginScene after the last face opens it again, so the
    // caller's own EndScene still has its match.
    EndScene();
    const uint32_t orientation = GetCullOrientation();
    // An unmirrored face matrix has one row negated and a mirrored one two, so their handedness
    // differs and triangles wind the other way. Cull orientation is therefore set to 0 for the
    // unmirrored faces and put back afterwards.
    const bool reset = dynamic || (texture->flags & TEXF_CUBEMAP);
    if (reset) {
        SetCullOrientation(0);
    }
    for (uint32_t face = 0; face < 6; face++) {
        SetEnvMapFace(face);
        FMATRIX m;
        CubeFaceMatrix(&m, face, !reset);
        if (dynamic && previous != nullptr) {
            // In the view's frame, as the dynamic maps are looked up.
            FMATRIX rotation = previous->camera.camera;
            // Just the view's turn is wanted; its position must not enter the product.
            rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
            FMATRIX turned;
            ComposeFMatrix(&rotation, &m, &turned);
            m = turned;
        }
        // Set after the turn, since assigning the product replaces the whole matrix.
        m.m[12] = centre->x;
        m.m[13] = centre->y;
        m.m[14] = centre->z;
        context.camera.camera = m;
        context.camera.znear = 0.05f;
        SetActive3DContext(&context, scene);
        BeginSceneWalk(scene);
        RenderSceneObjects(scene);
        RefreshVertexHandlers(scene, 0);
        if (dynamic) {
            DrawSceneParticules(scene);
        }
    }
    EndEnvMapRender();
    BeginScene();
    if (reset) {
        SetCullOrientation(orientation);
    }
    if (previous != nullptr) {
        SetActive3DContext(previous, scene);
    } else {
        // The local context is about to go out of scope and must not stay current.
        _VisionBase.context = nullptr;
    }
}

// Face 0 has look (1,0,0), up (0,1,0) and side (0,0,-1). Mirrored, the rows are (0,0,1), (0,1,0),
// (-1,0,0); otherwise (0,0,-1), (0,-1,0), (1,0,0). The rest of the matrix stays identity, so the
// caller supplies the position.
void CubeFaceMatrix(FMATRIX *result, uint32_t face, bool mirror)
{
    static constexpr fvector kLook[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The y faces take their up along z, because an up parallel to look would make the cross
    // product zero.
    static constexpr fvector kUp[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    fvector look = kLook[face % 6];
    fvector up = kUp[face % 6];
    fvector side = FVectorCrossed(up, look);
    if (mirror) {
        side = FVectorScale(side, -1.0f);
        look = FVectorScale(look, -1.0f);
    } else {
        up = FVectorScale(up, -1.0f);
    }
    FMatMakeIdentity(result);
    const fvector rows[3] = {side, up, look};
    for (int r = 0; r < 3; r++) {
        result->m[r * 4] = rows[r].x;
        result->m[r * 4 + 1] = rows[r].y;
        result->m[r * 4 + 2] = rows[r].z;
    }
}

void UpdateDynamicEnvMaps(t_scene *scene)
{
    T_3D_CONTEXT *context = _VisionBase.context;
    if (scene->envmode < 3 || context == nullptr) {
        return;
    }
    PreCullRenderNodes(scene, &scene->dynamicenv);
    if (scene->envmode >= 5) {
        ApplyToRenderNodes(scene, &scene->dynamicenv, Render);
        return;
    }
    float limit = kNearestLimit;
    T_RENDER_NODE *found = Nearest(&scene->dynamicenv, context, &limit, nullptr);
    // The limit carries over from the first search, so a static node wins only by being nearer
    // than the dynamic one found.
    found = Nearest(&scene->staticenv, context, &limit, found);
    if (found == nullptr) {
        return;
    }
    if (found != context->envnode) {
        context->envnode = found;
        // The nearest node has changed: the former dynamic ones get a last picture as static maps
        // while still in the dynamic list, which this pass walks, and are moved after it.
        ApplyToRenderNodes(scene, &scene->dynamicenv,
                           [](T_RENDER_NODE *node, t_scene *s) { SetEnvNodeStatic(node, true, s); });
        MoveAll(&scene->dynamicenv, &scene->staticenv);
        // The chosen node may have come from either list and may just have been made static, so it
        // is unlinked from where it now is and its static flag is cleared again.
        SubNode(&found->node);
        AddTail(&scene->dynamicenv, &found->node);
        if (found->texture != nullptr) {
            found->texture->flags &= ~TEXF_STATIC_ENV;
            SetEnvTextureProgramIndex(found->texture);
        }
    }
    RenderEnvNode(found, scene);
}

void RenderStaticEnvMaps(t_scene *scene)
{
    if (scene == nullptr || IsRenderingSuspended()) {
        return;
    }
    for (t_Node *n = scene->staticenv.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        RenderEnvNode(reinterpret_cast<T_RENDER_NODE *>(n), scene);
    }
}
