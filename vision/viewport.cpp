// Viewports: making and freeing, the orbit camera, the selection centre, fitting the
// camera to what it shows, and rendering through the viewport's own context.
#include "vision/viewport.h"

#include <algorithm>
#include <cmath>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

// Upper limit on rounds in each of the three fits, so a measure that never settles still ends.
constexpr uint32_t kFitRounds = 64;
// Both the distance a fit starts from and the largest it may leave.
constexpr float kFar = 8000.0f;
constexpr float kNear = 0.3f;
// Start value for the extents, used inverted (minimum at +4e6, maximum at -4e6) so that the first
// projected corner replaces both.
constexpr float kFar0 = 4e6f;

char kContextName[] = "ViewportContext";

// The scene, when the viewport's node is one.
t_scene *SceneOf(const T_VIEWPORT *viewport)
{
    // A viewport may hold a node of another type in this field, so the type is checked before
    // anything reads it as a scene.
    t_scene *scene = viewport->scene;
    return scene != nullptr && scene->resource.resource.node.type == RT_SCENES ? scene : nullptr;
}

bool Selecting(const T_VIEWPORT *viewport)
{
    // The flag alone is not enough: with a null or empty list the callers look at the whole scene
    // instead.
    return (viewport->config->flags & VPF_SELECTION) && viewport->selection != nullptr &&
           !IsListEmpty(viewport->selection);
}

// The selected objects with the selection flag, else the top-level objects.
template <typename F>
void ForEachLooked(const T_VIEWPORT *viewport, F f)
{
    if (Selecting(viewport)) {
        // The loop stops at the list's tail node, the one whose succ is null; entries without an
        // object are skipped.
        for (t_Node *n = viewport->selection->head; n->succ != nullptr; n = n->succ) {
            if (t_object *object = reinterpret_cast<T_VP_SELECTED *>(n)->object) {
                f(object);
            }
        }
        return;
    }
    // Dereferenced unchecked below, so callers must have found SceneOf non-null before they come
    // here.
    t_scene *scene = SceneOf(viewport);
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        f(reinterpret_cast<t_object *>(n));
    }
}

struct T_WIDEN {
    T_VP_EXTENTS *e;
    uint32_t counted;
};

// Grows the extents by the projected box corners of an object and, recursively, of its children. A
// hidden object returns before the recursion, so its whole subtree is left out.
void Widen(T_WIDEN &w, t_object *object)
{
    if (object->flags & OBJF_HIDDEN) {
        return;
    }
    if (object->box != nullptr && object->box->objvertices != nullptr) {
        // Called for its side effect, not its answer: it rebuilds the absolute matrix and projects
        // the box corners, which fills the sx, sy, rhw and cam values read below. It needs an
        // active 3D context.
        IsObjectVisible(object);
        const t_vt *box = object->box;
        for (uint32_t i = 0; i < box->objvertexcount; i++) {
            const T_VERTICE &c = box->objvertices[i];
            // A corner with no positive rhw has no usable reciprocal, so its camera-space z serves
            // as depth. Such a corner can lower mindepth but neither widens the screen box nor
            // counts as measured.
            const float depth = c.rhw > 0.0f ? 1.0f / c.rhw : c.cam.z;
            w.e->mindepth = std::min(w.e->mindepth, depth);
            if (c.rhw > 0.0f) {
                w.e->minx = std::min(w.e->minx, c.sx);
                w.e->maxx = std::max(w.e->maxx, c.sx);
                w.e->miny = std::min(w.e->miny, c.sy);
                w.e->maxy = std::max(w.e->maxy, c.sy);
                w.counted++;
            }
        }
    }
    // With this flag the children are not walked, and the object's own box stands for the subtree.
    if (!(object->flags & OBJF_CHILDREN_INSIDE)) {
        for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
            Widen(w, reinterpret_cast<t_object *>(n));
        }
    }
}

float Usable(int32_t pixels)
{
    // Never returns less than 1, so the ratio can divide by it: 640 pixels give 635, while 5 or
    // fewer give 1.
    return pixels - 5 > 0 ? float(pixels - 5) : 1.0f;
}

// Extents and their ratio; false when nothing could be measured.
bool Measure(T_VIEWPORT *viewport, float *ratio)
{
    T_VP_EXTENTS e;
    // Results 1 and 2 are both accepted, so a box partly behind the camera is still measured by
    // its corners in front.
    if (CalcViewPortExtents(viewport, &e) == 0) {
        return false;
    }
    *ratio = CalcViewPortRatio(viewport, &e);
    // A ratio of 0, as when every corner falls on the context centre, counts as unmeasured; the
    // near and size fits divide by this value.
    return *ratio > 0.0f && std::isfinite(*ratio);
}

// Bisects the orbit distance until the ratio is within 1% of 1. From 8000 with step 4000, a ratio
// of 0.5 moves the eye in to 4000; a ratio of 1.5 there moves it out to 6000, then the step is
// 1000.
void FitDistance(T_VIEWPORT *viewport)
{
    T_VP_CONFIG *config = viewport->config;
    if (config->fitlock == VIEWPORT_FIT_LOCKED) {
        return;
    }
    config->distance = kFar;
    float step = kFar / 2.0f;
    // Measuring reads the context's camera, not the distance, so the camera must be recomputed
    // after each change of distance, here and below.
    CalcViewPortCamera(viewport);
    for (uint32_t round = 0; round < kFitRounds; round++) {
        float ratio = 0.0f;
        // If nothing can be measured, the distance stays at the value being tried, which is 8000
        // in the first round.
        if (!Measure(viewport, &ratio) || (ratio >= 0.99f && ratio <= 1.01f)) {
            return;
        }
        config->distance += ratio < 1.0f ? -step : step;
        step *= 0.5f;
        // What is still too big at 8000 would go to 12000 and is clamped back at once. What stays
        // too small halves the distance each round and reaches the 0.01 floor after 20 rounds.
        if (step == 0.0f || config->distance > kFar || config->distance < 0.01f) {
            config->distance = std::clamp(config->distance, 0.01f, kFar);
            CalcViewPortCamera(viewport);
            return;
        }
        CalcViewPortCamera(viewport);
    }
}

// Repeatedly divides the near value by the ratio, starting at 10000, until it stops changing or
// leaves 1 to 10000. A ratio of 2 takes 10000 to 5000; a first ratio below 1 ends the fit at
// 10000.
void FitNear(T_VIEWPORT *viewport)
{
    // A reference into the context, so each assignment is seen by the next measure.
    // CalcViewPortCamera must not run in between, nor afterwards if the result is to last: with a
    // scene it sets znear back to kNear.
    float &value = viewport->context.camera.znear;
    value = 10000.0f;
    for (uint32_t round = 0; round < kFitRounds; round++) {
        float ratio = 0.0f;
        if (!Measure(viewport, &ratio)) {
            return;
        }
        const float next = value / ratio;
        if (next == value) {
            return;
        }
        value = next;
        if (value < 1.0f || value > 10000.0f) {
            value = std::clamp(value, 1.0f, 10000.0f);
            return;
        }
    }
}

// The orthographic projection is built from the height: both sides scale together.
void FitOrthoSize(T_VIEWPORT *viewport)
{
    t_camera &c = viewport->context.camera;
    for (uint32_t round = 0; round < kFitRounds; round++) {
        float ratio = 0.0f;
        if (!Measure(viewport, &ratio)) {
            return;
        }
        const float width = c.width / ratio;
        // Exact comparison is meant: the loop ends once the division no longer changes the float.
        if (width == c.width) {
            return;
        }
        c.height /= ratio;
        c.width = width;
        // At the lower limit both sides become 10, whatever their proportion was.
        if (c.width < 10.0f) {
            c.width = c.height = 10.0f;
            return;
        }
    }
}

void ClearRectangle(const T_VIEWPORT *viewport)
{
    const t_camera &c = viewport->context.camera;
    // Both rectangles are set before the clear and stay set after it.
    SetClip(c.x1, c.y1, c.x2, c.y2);
    SetViewportRect(c.x1, c.y1, c.x2, c.y2);
    ClearColourAndDepth(viewport->config->clearcolour);
}

}  // namespace

// ---- making and freeing -------------------------------------------------------------------

void SetDefaultViewPortConfig(T_VP_CONFIG *config)
{
    *config = {};
    // VPF_OWNED is among the defaults, so DelViewPort will free a configuration filled here. A
    // caller that keeps its own storage must remove the flag before handing it to a viewport.
    config->flags = VPF_CAMERA | VPF_CLEAR | VPF_OWNED;
    for (float &s : config->speeds) {
        s = 1.0f;
    }
    config->distance = 1000.0f;
    config->fov = 45.0f;
    config->byte = 4;
    config->lightingmode = VPL_AUTOMATIC;
    config->realtimelighting = VPL_SPECULAR;
}

T_VIEWPORT *NewViewPort(const T_VIEWPORT_INIT *init)
{
    auto *viewport = static_cast<T_VIEWPORT *>(AllocMemC(sizeof(T_VIEWPORT)));
    if (viewport == nullptr) {
        myprintf(0, "NewViewPort: Could not allocate %s", "a viewport");
        return nullptr;
    }
    InitRaster(&viewport->raster);
    // The caller's configuration is used in place, not copied, so it must outlive the viewport. If
    // several viewports share one, VPF_OWNED must not make each of them free it.
    viewport->config = init != nullptr ? init->config : nullptr;
    if (viewport->config == nullptr) {
        viewport->config = static_cast<T_VP_CONFIG *>(AllocMemC(sizeof(T_VP_CONFIG)));
        if (viewport->config == nullptr) {
            myprintf(0, "NewViewPort: Could not allocate %s", "a viewport configuration");
            FreeMem(viewport, sizeof(T_VIEWPORT));
            return nullptr;
        }
        SetDefaultViewPortConfig(viewport->config);
    }
    SetDefault3DContext(&viewport->context);
    if (init != nullptr && init->context != nullptr) {
        viewport->context = *init->context;
        // The copy is in no list and owns none of the source's text or track.
        viewport->context.resource.resource.node.succ = nullptr;
        viewport->context.resource.resource.node.pred = nullptr;
        viewport->context.userprops = nullptr;
        viewport->context.userpropslength = 0;
        viewport->context.animation = nullptr;
    }
    // Set after the copy above, which would otherwise leave the source's name and type in place.
    viewport->context.resource.resource.node.name = kContextName;
    viewport->context.resource.resource.node.type = RT_CONTEXTS;
    if (init != nullptr) {
        viewport->scene = init->scene;
        viewport->selection = init->selection;
        viewport->user = init->user;
    }
    return viewport;
}

// Frees the viewport, its raster and an owned configuration. The scene and selection are left
// alone, and the node is not unlinked, so a viewport in a list must be removed from it first.
void DelViewPort(T_VIEWPORT *viewport)
{
    if (viewport == nullptr) {
        return;
    }
    // The active context lives inside the viewport's memory; visibility tests read this pointer
    // and would otherwise follow it after the free.
    if (_VisionBase.context == &viewport->context) {
        _VisionBase.context = nullptr;
    }
    if (viewport->config != nullptr && (viewport->config->flags & VPF_OWNED)) {
        FreeMem(viewport->config, sizeof(T_VP_CONFIG));
    }
    FreeRaster(&viewport->raster);
    FreeMem(viewport, sizeof(T_VIEWPORT));
}

// ---- the camera -------------------------------------------------------------------------------

void CalcViewPortCamera(T_VIEWPORT *viewport)
{
    T_VP_CONFIG *config = viewport->config;
    // The clamped pitch is written back, so the configuration always agrees with the camera built
    // from it.
    config->pitch = std::clamp(config->pitch, -VIEWPORT_PITCH_LIMIT, VIEWPORT_PITCH_LIMIT);
    FMATRIX turn;
    FMatMakeIdentity(&turn);
    FMatMakeZYXRot(&turn, 0.0f, config->pitch, config->yaw);
    fvector arm = {config->distance, 0.0f, 0.0f}, turned;
    ApplyFMatrixFV(&turn, &arm, &turned);
    // With pitch and yaw 0, distance 1000 and the target at the origin, the eye is at (1000, 0,
    // 0).
    const fvector eye = {config->target.x + turned.x, config->target.y + turned.y, config->target.z + turned.z};
    t_camera &c = viewport->context.camera;
    FMatMakeIdentity(&c.camera);
    // Elements 12 to 14 hold the translation; the eye goes in before the matrix is aimed at the
    // target.
    c.camera.m[12] = eye.x;
    c.camera.m[13] = eye.y;
    c.camera.m[14] = eye.z;
    fvector target = config->target;
    AimFTarget(&c.camera, &target);
    InvertFMatrix(&c.camera, &c.view);
    viewport->camera = c.camera;
    viewport->position = eye;
    config->flags |= VPF_CAMERA;
    Set3DContextFieldOfView(&viewport->context, config->fov);
    if (t_scene *scene = SceneOf(viewport)) {
        // The far distance is the depth of the scene's bounding sphere centre plus its radius:
        // depth 1000 and radius 200 give 1200. Without a scene, znear and zfar keep their values.
        fvector centre = scene->root.centre.pos, incamera;
        TransformFMatrixFV(&c.view, &centre, &incamera);
        c.znear = kNear;
        // A scene wholly behind the eye still gets a depth range to project with.
        c.zfar = std::max(incamera.z + scene->root.radius, kNear + 1.0f);
    }
}

void CalcSelectionCenter(T_VIEWPORT *viewport)
{
    if (SceneOf(viewport) == nullptr) {
        return;
    }
    // A plain average in which each object weighs the same whatever its size: centres at x 0, 100
    // and 500 give 200. Only the target changes, so the camera must be recomputed afterwards.
    fvector sum = {0.0f, 0.0f, 0.0f};
    uint32_t counted = 0;
    ForEachLooked(viewport, [&](t_object *object) {
        if (object->flags & OBJF_HIDDEN) {
            return;
        }
        fvector centre;
        GetObjectWorldCentre(object, &centre);
        sum = {sum.x + centre.x, sum.y + centre.y, sum.z + centre.z};
        counted++;
    });
    // With nothing counted the factor is 0 and the target becomes the origin, without a division
    // by zero.
    const float n = counted != 0 ? 1.0f / float(counted) : 0.0f;
    viewport->config->target = {sum.x * n, sum.y * n, sum.z * n};
}

// ---- fitting --------------------------------------------------------------------------------

uint32_t CalcViewPortExtents(T_VIEWPORT *viewport, T_VP_EXTENTS *extents)
{
    t_scene *scene = SceneOf(viewport);
    if (scene == nullptr) {
        return 0;
    }
    Set3DContextFieldOfView(&viewport->context, viewport->config->fov);
    // The corner projection depends on the active context and scene, so both are set before the
    // walk. They remain set on return.
    SetActive3DContext(&viewport->context, scene);
    _VisionBase.scene = scene;
    *extents = {kFar0, kFar0, -kFar0, -kFar0, kFar0};
    T_WIDEN w = {extents, 0};
    ForEachLooked(viewport, [&](t_object *object) { Widen(w, object); });
    // On this path the extents still hold their inverted start values and must not be used.
    if (w.counted == 0) {
        return 0;
    }
    const t_camera &c = viewport->context.camera;
    // Moves the box from screen pixels to offsets from the context centre, the form
    // CalcViewPortRatio expects: sx 700 with centrex 320 becomes 380.
    extents->minx -= c.centrex;
    extents->maxx -= c.centrex;
    extents->miny -= c.centrey;
    extents->maxy -= c.centrey;
    return extents->mindepth < 0.0f ? 2 : 1;
}

float CalcViewPortRatio(const T_VIEWPORT *viewport, const T_VP_EXTENTS *e)
{
    const t_camera &c = viewport->context.camera;
    // The edge farther from the centre decides, and the doubling below compares it with half the
    // rectangle. A rectangle 645 wide with extents of -160 to 100 gives 2 * 160 / 640 = 0.5.
    const float rx = std::max(e->maxx, -e->minx) / Usable(c.x2 - c.x1);
    const float ry = std::max(e->maxy, -e->miny) / Usable(c.y2 - c.y1);
    return 2.0f * std::max(rx, ry);
}

void FitViewPort(T_VIEWPORT *viewport, uint32_t mode)
{
    if (SceneOf(viewport) == nullptr) {
        return;
    }
    // Only mode 0 heeds the fit lock; an unknown mode changes nothing.
    switch (mode) {
    case 0: FitDistance(viewport); break;
    case 1: FitNear(viewport); break;
    case 2: FitOrthoSize(viewport); break;
    default: break;
    }
}

void FitViewPortList(t_List *viewports, uint32_t mode)
{
    if (viewports == nullptr) {
        return;
    }
    for (t_Node *n = viewports->head; n->succ != nullptr; n = n->succ) {
        // The cast holds because the list node is the first member of T_VIEWPORT.
        FitViewPort(reinterpret_cast<T_VIEWPORT *>(n), mode);
    }
}

// ---- lighting and cameras -------------------------------------------------------------------

void SetViewPortLightingMode(T_VIEWPORT *viewport, int32_t mode)
{
    if (viewport == nullptr || viewport->config == nullptr) {
        return;
    }
    // The range is checked before narrowing to 8 bits, so 257 becomes automatic rather than
    // wrapping to 1. The mode takes effect at the next RenderViewPort.
    viewport->config->lightingmode = int8_t(mode >= VPL_NONE && mode <= VPL_AUTOMATIC ? mode : int32_t(VPL_AUTOMATIC));
}

T_3D_CONTEXT *SetViewPortFrom3DContextList(T_VIEWPORT *viewport, t_List *contexts, uint32_t index)
{
    if (viewport == nullptr || contexts == nullptr) {
        return nullptr;
    }
    t_Node *n = contexts->head;
    // An index equal to the number of entries stops on the tail node, which the test below rejects
    // before anything is written.
    for (uint32_t i = 0; n->succ != nullptr && i < index; i++) {
        n = n->succ;
    }
    if (n->succ == nullptr) {
        return nullptr;
    }
    T_3D_CONTEXT *from = reinterpret_cast<T_3D_CONTEXT *>(n);
    // The camera only: the viewport keeps its own screen rectangle.
    t_camera &c = viewport->context.camera;
    const t_camera &f = from->camera;
    // The orbit values are not updated to match, so a later CalcViewPortCamera replaces this
    // camera with the orbit one.
    c.camera = f.camera;
    InvertFMatrix(&c.camera, &c.view);
    c.negpos = {-f.camera.m[12], -f.camera.m[13], -f.camera.m[14]};
    c.znear = f.znear;
    c.zfar = f.zfar;
    c.fov = f.fov;
    // Rendering and measuring set the context's field of view from the configuration, so a usable
    // value must be stored there too or it would be lost.
    if (std::isfinite(f.fov) && f.fov > 0.0f) {
        viewport->config->fov = f.fov;
    }
    viewport->camera = c.camera;
    viewport->position = {f.camera.m[12], f.camera.m[13], f.camera.m[14]};
    return from;
}

// ---- rendering ---------------------------------------------------------------------------------

namespace {

// The viewport's lighting mode for the time of one render.
struct T_LIGHTING_SCOPE {
    int32_t saved;
    // The member initialiser saves the module's mode before the body overwrites it; the destructor
    // puts it back on leaving the scope.
    explicit T_LIGHTING_SCOPE(const T_VP_CONFIG *config) : saved(_VisionBase.lightingmode)
    {
        _VisionBase.lightingmode = config->lightingmode;
    }
    ~T_LIGHTING_SCOPE() { _VisionBase.lightingmode = saved; }
    // A copy would restore the saved mode a second time, at the end of its own life.
    T_LIGHTING_SCOPE(const T_LIGHTING_SCOPE &) = delete;
    T_LIGHTING_SCOPE &operator=(const T_LIGHTING_SCOPE &) = delete;
};

}  // namespace

void RenderViewPort(T_VIEWPORT *viewport)
{
    T_VP_CONFIG *config = viewport->config;
    t_scene *scene = SceneOf(viewport);
    if (scene == nullptr) {
        // Without a scene the rectangle is cleared even if VPF_CLEAR is not set.
        ClearRectangle(viewport);
        return;
    }
    // It must stay a named local: an unnamed temporary would restore the mode before the scene is
    // rendered.
    const T_LIGHTING_SCOPE lighting(config);
    _VisionBase.lodbias = config->lodbias;
    Set3DContextFieldOfView(&viewport->context, config->fov);
    const t_camera &c = viewport->context.camera;
    // Needed on its own because ClearRectangle, which also sets it, runs only with VPF_CLEAR.
    SetViewportRect(c.x1, c.y1, c.x2, c.y2);
    if (config->flags & VPF_CLEAR) {
        SetDepthBufferMode(2);
        ClearRectangle(viewport);
    }
    config->flags |= VPF_CAMERA;
    RenderScene(scene, &viewport->context);
}

void RenderViewPortFlat(T_VIEWPORT *viewport)
{
    t_scene *scene = SceneOf(viewport);
    // Unlike RenderViewPort, this leaves the rectangle untouched when there is no scene.
    if (scene == nullptr || IsRenderingSuspended()) {
        return;
    }
    SetDepthBufferMode(2);
    ClearRectangle(viewport);
    Set3DContextFieldOfView(&viewport->context, viewport->config->fov);
    SetActive3DContext(&viewport->context, scene);
    if (viewport->config->flags & VPF_FLAT) {
        ProjectSceneUnculled(scene);
    } else {
        ProjectScene(scene);
    }
    SetFixedVertexFormat();
    SetFragmentProgram(nullptr);
    SetDrawingMode(8);
    // Both callbacks of each handler are swapped for the queue-only function while the refresh
    // below runs. Nothing may return before the second loop, or the handlers would stay that way.
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        T_VERTEX_HANDLER *h = reinterpret_cast<T_VERTEX_HANDLER *>(n);
        h->handler.refresh = DrawVertexHandlerQueueOnly;
        h->draw = DrawVertexHandlerQueueOnly;
    }
    RefreshVertexHandlers(scene, 0);
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        T_VERTEX_HANDLER *h = reinterpret_cast<T_VERTEX_HANDLER *>(n);
        // These two functions are put in whatever the handler held before the call.
        h->handler.refresh = DrawVertexHandlerProgrammable;
        h->draw = DrawVertexHandlerFixed;
    }
    SetDepthBufferMode(0);
}
