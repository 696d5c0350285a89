// Scene frames and the tree walk. Each level keeps its parent's world and
// world-view-projection matrices in its own frame, so a tree of any depth draws right;
// total_mat is the current world-view-projection while the tree is walked, so the
// projection functions see the object being tested.
#include "vision/render.h"

#include "limner/display.h"
#include "limner/state.h"
#include "vision/backgnd.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/sky.h"
#include "vision/visionbase.h"

// Draws a frame by walking the object tree, letting objects queue what they show, and then having
// the vertex handlers draw the queues. BeginWalk sets walkworld and total_mat from the root,
// RenderObject sends each object down the frozen or the placed path, and EndWalk puts
// SceneViewProjection back into total_mat. These matrices and clip_mask are shared globals, so one
// walk must end before another begins. A visibility of 64 means out of view, and 0 means that no
// plane is crossed.
FMATRIX SceneViewProjection = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

namespace {

FMATRIX walkworld;      // of the level being walked

t_object *Parent(const t_object *object)
{
    return reinterpret_cast<t_object *>(object->resource.parent);
}

// Also true without a parent. Objects directly under the root keep the shadow receiver they were
// given; deeper ones copy their parent's.
bool ParentIsRoot(const t_object *object)
{
    const t_object *parent = Parent(object);
    return parent == nullptr || parent->resource.parent == nullptr;
}

// The next node is read before the call, so f may unlink the current one. The loop ends at the
// list's tail entry, whose succ is null.
template <typename F>
void ForEachChild(t_object *object, F f)
{
    for (t_Node *n = object->resource.children.head; n->succ != nullptr;) {
        t_Node *next = n->succ;
        f(reinterpret_cast<t_object *>(n));
        n = next;
    }
}

void Hook(t_object *object, t_ObjectFunc hook)
{
    if (hook != nullptr) {
        hook(object);
    }
}

void ChooseLOD(t_object *object)
{
    if (object->flags & OBJF_LOD) {
        ChooseObjectLOD(object, _VisionBase.context);
    }
}

void Draw(t_object *object)
{
    if (object->draw != nullptr) {
        object->draw(object);
    }
}

void InheritShadowReceiver(t_object *object)
{
    if (!ParentIsRoot(object)) {
        object->shadowreceiver = Parent(object)->shadowreceiver;
    }
}

// An object without a test function gets 63, the six low bits set: it is drawn, but its children
// are still tested. DrawBoundedChildren reads the result from clip_mask.
uint32_t TestVisibility(t_object *object)
{
    const uint32_t mask = object->visible != nullptr ? object->visible(object) : 63;
    object->visibility = mask;
    clip_mask = uint16_t(mask);
    return mask;
}

// Children of a bounded parent: tested only when the parent crosses a plane.
void DrawBoundedChildren(t_object *object)
{
    // With mask 0 the parent is clear of the planes, and so are the children inside it, so the
    // subtree skips its tests. Tested children overwrite the mask, and the parent draws after
    // them, so its own is put back.
    const uint16_t saved = clip_mask;
    if (clip_mask != 0) {
        ForEachChild(object, [](t_object *child) { RenderObject(child); });
    } else {
        ForEachChild(object, RenderObjectUnculled);
    }
    clip_mask = saved;
}

// A frozen object takes its parent's absolute matrix and leaves walkworld and total_mat alone, so
// its children compose onto the level above. Its predraw and postdraw hooks are not run.
uint8_t RenderFrozen(t_object *object)
{
    const t_object *parent = Parent(object);
    if (parent != nullptr) {
        object->absolute = parent->absolute;
    }
    TransformObjectBounds(object);
    const bool visible = TestVisibility(object) != 64;
    // Without this flag the object's bounds say nothing about its children, so they are walked
    // even when the object itself is culled.
    if (!(object->flags & OBJF_CHILDREN_INSIDE)) {
        ForEachChild(object, [](t_object *child) { RenderObject(child); });
        if (visible) {
            ChooseLOD(object);
            Draw(object);
        }
        return visible ? 1 : 0;
    }
    if (!visible) {
        return 0;
    }
    ChooseLOD(object);
    DrawBoundedChildren(object);
    Draw(object);
    return 1;
}

// The level's matrices, put back when the level is left.
struct T_LEVEL {
    FMATRIX world, wvp;
    // Composes from the saved copies, so no output overlaps an input. With the parent at x 10 and
    // a local offset of 5, the absolute matrix lands at x 15; the destructor brings walkworld back
    // to 10 for the next sibling.
    explicit T_LEVEL(t_object *object) : world(walkworld), wvp(total_mat)
    {
        ComposeFMatrix(&wvp, &object->local, &total_mat);
        ComposeFMatrix(&world, &object->local, &walkworld);
        object->absolute = walkworld;
    }
    ~T_LEVEL()
    {
        walkworld = world;
        total_mat = wvp;
    }
};

uint8_t RenderPlaced(t_object *object)
{
    const T_LEVEL level(object);
    TransformObjectBounds(object);
    const bool visible = TestVisibility(object) != 64;
    if (!(object->flags & OBJF_CHILDREN_INSIDE)) {
        if (visible) {
            ChooseLOD(object);
            InheritShadowReceiver(object);
        }
        // Here the hooks run even for a culled object, as its children are walked anyway. In the
        // bounded case below, a culled object returns before both.
        Hook(object, object->predraw);
        ForEachChild(object, [](t_object *child) { RenderObject(child); });
        if (visible) {
            Draw(object);
        }
        Hook(object, object->postdraw);
        return visible ? 1 : 0;
    }
    if (!visible) {
        return 0;
    }
    Hook(object, object->predraw);
    ChooseLOD(object);
    InheritShadowReceiver(object);
    DrawBoundedChildren(object);
    Draw(object);
    Hook(object, object->postdraw);
    return 1;
}

// The walk starts from the root's matrix and the active context's view x projection.
void BeginWalk(t_scene *scene)
{
    _VisionBase.scene = scene;
    t_object *root = &scene->root;
    root->absolute = root->local;
    walkworld = root->local;
    // Starts from SceneViewProjection rather than the old total_mat, so beginning a walk twice
    // does not apply the root's matrix twice.
    ComposeFMatrix(&SceneViewProjection, &root->local, &total_mat);
    TransformObjectBounds(root);
}

void EndWalk()
{
    total_mat = SceneViewProjection;
}

template <typename F>
void ForEachTopLevel(t_scene *scene, F f)
{
    ForEachChild(&scene->root, f);
}

}  // namespace

// ---- frames ---------------------------------------------------------------------------

bool IsRenderingSuspended()
{
    return _LimnerBase.display == nullptr || _LimnerBase.display->lost != 0;
}

void RenderScene(t_scene *scene, T_3D_CONTEXT *context)
{
    if (IsRenderingSuspended() || scene == nullptr || context == nullptr) {
        return;
    }
    SetDepthBufferMode(2);
    SetActive3DContext(context, scene);
    ProjectScene(scene);
    RefreshVertexHandlers(scene, 1);
    DrawSceneParticules(scene);
    SetDepthBufferMode(0);
    DrawSceneSunFlare(scene);
}

void ProjectScene(t_scene *scene)
{
    if (IsRenderingSuspended()) {
        return;
    }
    BeginWalk(scene);
    for (t_Node *n = scene->prerender.head; n->succ != nullptr; n = n->succ) {
        t_Handler *handler = reinterpret_cast<t_Handler *>(n);
        if (handler->refresh != nullptr) {
            handler->refresh(handler);
        }
    }
    const T_3D_CONTEXT *context = _VisionBase.context;
    if (context != nullptr && (context->flags & 1)) {
        RenderShadowMaps(scene);
        UpdateDynamicEnvMaps(scene);
        // The passes drew through contexts of their own.
        if (_VisionBase.context != context) {
            SetActive3DContext(const_cast<T_3D_CONTEXT *>(context), scene);
        }
        // The passes may have walked the tree with other matrices, so walkworld and total_mat are
        // set afresh.
        BeginWalk(scene);
    }
    RenderSceneObjects(scene);
}

// Composes no matrices and tests nothing: total_mat and the absolute matrix must already be the
// object's own. Hooks and children are not run.
void PrepareObjectRender(t_object *object)
{
    if (object == nullptr || (object->flags & OBJF_HIDDEN)) {
        return;
    }
    TransformObjectBounds(object);
    ChooseLOD(object);
    Draw(object);
}

void BeginSceneWalk(t_scene *scene)
{
    BeginWalk(scene);
}

// Needs a walk already begun and ends it, so each call needs its own BeginWalk. The context's fog
// wins over the scene's.
void RenderSceneObjects(t_scene *scene)
{
    _VisionBase.scene = scene;
    _VisionBase.light = IsListEmpty(&scene->lights) ? nullptr : reinterpret_cast<T_LIGHT *>(scene->lights.head);
    const T_3D_CONTEXT *context = _VisionBase.context;
    T_FOG *fog = context != nullptr && context->fog != nullptr ? context->fog : scene->fog;
    SetActiveFog(fog);
    if (fog == nullptr || fog->mode == FOG_OFF || fog->mode > FOG_LINEAR) {
        // A fogged drawing mode fogs nothing without a fog, as the programs do, rather than
        // fade into whatever colour and density the device was left with.
        EnableRangeFog();
        SetDeviceFogDensity(0.0f);
    }
    if (scene->sky != nullptr) {
        DrawSky(scene->sky);
    }
    if (scene->backgnd != nullptr) {
        DrawBackGnd(scene->backgnd, scene->fog);
    }
    ForEachTopLevel(scene, [](t_object *object) { RenderObject(object); });
    EndWalk();
}

// The skip flag is looked at on top-level objects only. Drawing goes through RenderObject, so an
// object's own visible function is still called. Sky, background and fog are not touched.
void ProjectSceneUnculled(t_scene *scene)
{
    BeginWalk(scene);
    ForEachTopLevel(scene, [](t_object *object) {
        if (!(object->flags & OBJF_UNCULLED_SKIP)) {
            RenderObject(object);
        }
    });
    EndWalk();
}

void DrawSceneSunFlare(t_scene *scene)
{
    if (scene != nullptr && scene->sky != nullptr && scene->sky->sun != nullptr) {
        DrawGlare(&scene->sky->sun->glare);
    }
}

// ---- objects ------------------------------------------------------------------------------

uint8_t RenderObject(t_object *object)
{
    object->flags &= ~OBJF_DRAWN;
    if (object->flags & OBJF_HIDDEN) {
        return 0;
    }
    return (object->flags & OBJF_FROZEN) ? RenderFrozen(object) : RenderPlaced(object);
}

// For subtrees known to be in view: clip_mask stays as the caller left it. Unlike in the tested
// walk, an object draws before its children.
void RenderObjectUnculled(t_object *object)
{
    if (object->flags & OBJF_HIDDEN) {
        return;
    }
    if (object->flags & OBJF_FROZEN) {
        if (const t_object *parent = Parent(object)) {
            object->absolute = parent->absolute;
        }
        TransformObjectBounds(object);
        ChooseLOD(object);
        Draw(object);
        ForEachChild(object, RenderObjectUnculled);
        return;
    }
    const T_LEVEL level(object);
    Hook(object, object->predraw);
    TransformObjectBounds(object);
    ChooseLOD(object);
    InheritShadowReceiver(object);
    Draw(object);
    ForEachChild(object, RenderObjectUnculled);
    Hook(object, object->postdraw);
}

// The absolute matrix must be current. A centre at x 1 in an object placed at x 10 gets world x
// 11, which view_mat then takes to camera space. A frozen centre already holds 11, so it is
// projected by SceneViewProjection, without any object matrix.
void TransformObjectBounds(t_object *object)
{
    T_VERTICE &centre = object->centre;
    const bool frozen = (object->flags & OBJF_FROZEN) != 0;
    // A frozen object's centre is in world space already.
    const FMATRIX walked = total_mat;
    if (frozen) {
        total_mat = SceneViewProjection;
    }
    VRotTransPers(&centre);
    total_mat = walked;
    fvector inworld = centre.pos;
    if (!frozen) {
        TransformFMatrixFV(&object->absolute, &centre.pos, &inworld);
    }
    TransformFMatrixFV(&view_mat, &inworld, &centre.cam);
}
