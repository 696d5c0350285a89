// The scene walker's 3D view drawn: the camera placed, the depth range fitted to the scene,
// one object alone (a forced level, a lone vertex table) or the whole scene with its
// overlays; and the advert textures converted again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "exec/lists.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/devres.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "limner/raster.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "object/dynamics.h"
#include "object/object.h"
#include "sfx/particles.h"
#include "sound/listener.h"
#include "sound/manager.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/visionwalker.h"
#include "vision/advert.h"
#include "vision/colltri.h"
#include "vision/context.h"
#include "vision/debugdraw.h"
#include "vision/envmap.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/occluder.h"
#include "vision/octree.h"
#include "vision/render.h"
#include "vision/rendernode.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/viewport.h"
#include "vision/visionbase.h"

namespace {

// Draws one frame of the walker's view and, apart from that, converts advert textures again.
// DrawVisionWalkerView fits the 3D context to the gadget, places the camera, derives the depth
// range from it, then draws either the selected object alone or the whole scene with its overlays.
// The camera must come first, because the depth range is measured in view space. Lists, matrices,
// lights and triangle modes are changed for the draw and put back after it. The walker's selected
// object, table, camera and level are requests for one frame, cleared at the end.
constexpr float kLeastNear = 0.1f;
constexpr float kLeastFov = 1.0f;
constexpr int16_t kHighLodBias = -100;
// Tested in the viewport's config flags, not in the walker view's flags, where the wireframe bit
// is 0x2.
constexpr uint32_t kWireframe = 0x2000;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;
// Size of the result array and the limit given to the search; repeats of one triangle use up
// places before they are removed.
constexpr uint32_t kMostTriangles = 400;
// Lifts outlines along world z, so that those of a level triangle do not lie in its own plane.
constexpr float kRaise = 0.1f;
// Pixels from the gadget's top left corner to the triangle count.
constexpr int16_t kCountX = 20, kCountY = 40;

T_RPOS ScreenRect(const t_gadget *g)
{
    return T_RPOS{g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height)};
}

// Takes its rectangle from the context's camera, so the context must already be set for the
// gadget.
void ClearView(const T_VIEWPORT *vp, uint32_t colour)
{
    const t_camera &c = vp->context.camera;
    SetClip(c.x1, c.y1, c.x2, c.y2);
    SetViewportRect(c.x1, c.y1, c.x2, c.y2);
    ClearColourAndDepth(colour);
}

// The camera matrix is the master here: the view matrix and the viewport's copy are derived from
// it, while the focus and angles stay as they are.
void KeepLookCamera(T_VIEWPORT *vp)
{
    t_camera &c = vp->context.camera;
    InvertFMatrix(&c.camera, &c.view);
    vp->camera = c.camera;
}

// The camera before the draw: the shown object orbited or linked, else the orbit camera.
void PlaceCamera(T_VISION_WALKER *w, t_object *object)
{
    T_VIEWPORT *vp = w->viewport;
    T_VP_CONFIG *config = vp->config;
    // A camera lent for this frame keeps its matrix; the field of view is left alone for it as
    // well.
    if (w->camera != nullptr) {
        return;
    }
    // Look, go and fast are modes 2 to 4 and keep the camera's place; rotate and strafe, 0 and 1,
    // go on to the orbit below.
    if (w->view->cameramode >= VWC_LOOK) {
        KeepLookCamera(vp);
        return;
    }
    // Here the target is used as a plain scene position, with no object centre added.
    if (object == nullptr || (w->view->flags & VWV_CENTRE_PARENT) != 0) {
        CalcViewPortCamera(vp);
        return;
    }
    // A frozen object is never linked, even with the link flag set; it is orbited about its world
    // centre.
    if ((w->view->flags & VWV_LINK_CAMERA) == 0 || (object->flags & OBJF_FROZEN) != 0) {
        // The target is an offset from the object's centre, made absolute only for the call. With
        // offset (0,0,2) and centre (10,0,0) the camera orbits (10,0,2), then (0,0,2) is put back;
        // otherwise the centre would be added again on every draw.
        const fvector focus = config->target;
        fvector centre;
        GetObjectWorldCentre(object, &centre);
        config->target = {focus.x + centre.x, focus.y + centre.y, focus.z + centre.z};
        CalcViewPortCamera(vp);
        config->target = focus;
        return;
    }
    // The centre is passed in the object's own frame, since LinkViewPortCamera applies the
    // absolute matrix itself.
    fvector centre = object->centre.pos;
    LinkViewPortCamera(&object->absolute, &centre, vp);
}

// Sets near and far around the root's bounding sphere as seen along the view axis, so c.view must
// be current. A centre 50 ahead with radius 20 gives 30 to 70; at 10 ahead the near plane stops at
// 0.1 and far is 30.
void FitDepth(T_VIEWPORT *vp, t_scene *scene)
{
    t_camera &c = vp->context.camera;
    fvector centre = scene->root.centre.pos, incamera;
    TransformFMatrixFV(&c.view, &centre, &incamera);
    // A radius that is infinite, not a number or negative counts as zero.
    const float radius = std::isfinite(scene->root.radius) ? std::max(scene->root.radius, 0.0f) : 0.0f;
    c.znear = std::max(kLeastNear, incamera.z - radius);
    c.zfar = incamera.z + radius;
    // A scene behind the camera or of no size still gets a depth range to project with.
    if (!std::isfinite(c.znear) || !std::isfinite(c.zfar) || c.zfar <= c.znear) {
        // A centre at depth -50 with radius 20 gives near 0.1 and far -30, which is replaced by
        // 0.1 to 0.2.
        c.znear = kLeastNear;
        c.zfar = 2.0f * kLeastNear;
    }
}

void ClearDrawnMarks(t_object *object)
{
    object->flags &= ~OBJF_DRAWN;
    // The walk ends at the node without a successor, which is the list's end marker and not an
    // entry. Children of other resource types are skipped, as the cast holds for objects only.
    for (t_Node *n = object->resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->type == RT_3D_OBJECTS) {
            ClearDrawnMarks(reinterpret_cast<t_object *>(n));
        }
    }
}

// Gives the corner in world space: corners of a frozen object, or of no object, are used as
// stored, others go through the object's absolute matrix.
fvector Corner(const T_COLLISION_TRIANGLE *t, uint32_t k)
{
    fvector p = *GetCollisionCorner(t, k), out = p;
    if (t->object != nullptr && (t->object->flags & OBJF_FROZEN) == 0) {
        TransformFMatrixFV(&t->object->absolute, &p, &out);
    }
    return out;
}

void OutlineTriangle(const T_COLLISION_TRIANGLE *t, uint32_t colour, float raise)
{
    fvector c[3];
    for (uint32_t k = 0; k < 3; k++) {
        c[k] = Corner(t, k);
        // Raised after the transform, so the lift is along the world's z whatever way the object
        // is turned.
        c[k].z += raise;
    }
    DrawDebugLine(&c[0], &c[1], colour);
    DrawDebugLine(&c[1], &c[2], colour);
    DrawDebugLine(&c[2], &c[0], colour);
}

void OutlineLeaf(T_OCTREE_LEAF *leaf)
{
    T_COLLISION_TRIANGLE *const *t = LeafTriangles(leaf);
    for (uint32_t i = 0; i < leaf->count; i++) {
        OutlineTriangle(t[i], kRed, 0.0f);
    }
}

void OutlineBranch(T_OCTREE_NODE *node, uint32_t depth)
{
    // Empty child slots arrive here as null, and the depth limit ends the recursion if nodes are
    // linked in a circle.
    if (node == nullptr || depth > 64) {
        return;
    }
    if (node->kind == OCTREE_LEAF) {
        OutlineLeaf(reinterpret_cast<T_OCTREE_LEAF *>(node));
        return;
    }
    for (T_OCTREE_NODE *child : reinterpret_cast<T_OCTREE_INNER *>(node)->child) {
        OutlineBranch(child, depth + 1);
    }
}

// The octree leaf of the focus: the selected object's place, else the shown leaf's first
// corner; the leaf's triangles in red and its cell in green.
void DrawFocusLeaf(T_VISION_WALKER *w, t_scene *scene, t_object *object)
{
    T_OCTREE *octree = scene->octree;
    if (octree == nullptr || octree->root == nullptr) {
        return;
    }
    fvector point;
    if (object != nullptr) {
        // The object's world position, taken from its matrix, and not the centre of its bounding
        // sphere.
        point = {object->absolute.m[12], object->absolute.m[13], object->absolute.m[14]};
    } else if (w->octree != nullptr && w->octree->kind == OCTREE_LEAF) {
        auto *leaf = reinterpret_cast<T_OCTREE_LEAF *>(w->octree);
        point = Corner(LeafTriangles(leaf)[0], 0);
    } else {
        // A shown branch has no single cell, so the triangles of all leaves below it are outlined
        // and no box is drawn.
        if (w->octree != nullptr) {
            OutlineBranch(w->octree, 0);
        }
        return;
    }
    // The box starts as the whole octree and is halved on each axis at every step, so at the leaf
    // it is that leaf's cell.
    fvector lo = octree->minimum, hi = octree->maximum;
    T_OCTREE_NODE *node = &octree->root->node;
    // The octree's own depth bounds the walk: a damaged tree cannot loop it.
    for (uint32_t level = 0; node != nullptr && node->kind != OCTREE_LEAF && level <= octree->depth + 1; level++) {
        const fvector mid = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        // Bit 1 is the upper x half, 2 the upper y, 4 the upper z; a point on the middle goes to
        // the upper half. In a box from 0 to 8, point (5,1,6) gives slot 5, and the box becomes x
        // 4 to 8, y 0 to 4, z 4 to 8.
        const uint32_t slot =
            (point.x >= mid.x ? 1u : 0u) + (point.y >= mid.y ? 2u : 0u) + (point.z >= mid.z ? 4u : 0u);
        (slot & 1 ? lo.x : hi.x) = mid.x;
        (slot & 2 ? lo.y : hi.y) = mid.y;
        (slot & 4 ? lo.z : hi.z) = mid.z;
        node = reinterpret_cast<T_OCTREE_INNER *>(node)->child[slot];
    }
    // The walk ended in an empty slot or at the depth limit, so there is no leaf to outline.
    if (node == nullptr || node->kind != OCTREE_LEAF) {
        return;
    }
    OutlineLeaf(reinterpret_cast<T_OCTREE_LEAF *>(node));
    DrawDebugBox(&lo, &hi, kGreen, 0);
}

cObject *FindDynamicsObject(cDynWorld *world, const t_object *display)
{
    // Objects listed under flag 0 are searched before those under flag 1; the first one that shows
    // this display object is returned, or null.
    for (uint16_t flag = 0; flag < 2; flag++) {
        for (cObject *o = GetFirstListObject(world, 0, flag); o != nullptr; o = GetNextListObject(o, 0, flag)) {
            if (o->display == display) {
                return o;
            }
        }
    }
    return nullptr;
}

// The collision triangles within the selected object's sphere, in green, and their count.
void DrawCollisionOverlay(t_scene *scene, t_object *object, int16_t x, int16_t y)
{
    // The sphere is drawn for any selected object; the triangles and their count need an object
    // that the game's dynamics world knows.
    DrawObjectBoundingSphere(object, kRed);
    cDynWorld *world = TreeroverGameWorld();
    if (world == nullptr || FindDynamicsObject(world, object) == nullptr) {
        return;
    }
    fvector centre;
    GetObjectWorldCentre(object, &centre);
    T_COLLISION_TRIANGLE *found[kMostTriangles];
    uint32_t n = FindOctreeTrianglesInSphere(scene, &centre, object->radius, found, kMostTriangles);
    // A triangle of several leaves comes once for each: drawn and counted once.
    std::sort(found, found + n);
    // Sorting by address puts repeats side by side for unique to drop: A, B, A becomes A, A, B,
    // then A, B, and n is 2.
    n = uint32_t(std::unique(found, found + n) - found);
    for (uint32_t i = 0; i < n; i++) {
        OutlineTriangle(found[i], kGreen, kRaise);
        // The box is stored as centre and half size, and is raised as much as the outline to stay
        // around it.
        fvector lo = {found[i]->boxcentre.x - found[i]->boxhalf.x, found[i]->boxcentre.y - found[i]->boxhalf.y,
                      found[i]->boxcentre.z - found[i]->boxhalf.z + kRaise};
        fvector hi = {found[i]->boxcentre.x + found[i]->boxhalf.x, found[i]->boxcentre.y + found[i]->boxhalf.y,
                      found[i]->boxcentre.z + found[i]->boxhalf.z + kRaise};
        DrawDebugBox(&lo, &hi, kGreen, 0);
    }
    SetConsoleColour(kGreen);
    SetConsoleXY(int16_t(x + kCountX), int16_t(y + kCountY));
    Print("N tri : %lu", static_cast<unsigned long>(n));
}

// The lists of an object swapped for the draw of one level or one table, and back.
struct T_ALONE {
    t_object *object;
    // Holds the object's children while they are detached, so that the object is drawn without
    // them.
    t_List children{};
    t_List lone{};
    t_List *tables = nullptr;      // the object's list while the lone table stands in
    t_vt *table = nullptr;
    t_Node *tablesucc = nullptr;    // the table goes back before it
    // Both a forced level and a lone table ask for the children to be detached; this records that
    // it has been done.
    bool detached = false;
    bool forced = false;
    // The level and the fields after it, down to the table list, are the object's own values from
    // before SetLOD.
    int32_t level = 0;
    uint32_t vertexcount = 0, facecount = 0;
    T_VERTICE *vertices = nullptr;
    t_List *vtlist = nullptr;
    t_ObjectFunc draw = nullptr;
    // Set only if this draw forced the wireframe; an object already wired before the draw is left
    // so.
    bool wired = false;
    FMATRIX local{};
};

void Detach(T_ALONE &a)
{
    // A second call must not initialise the list again, or the children already moved into it
    // would be lost.
    if (a.detached) {
        return;
    }
    InitList(&a.children, "Children", nullptr, 0);
    TransferList(&a.object->resource.children, &a.children);
    a.detached = true;
}

// Step 6: everything changed for the draw is put back in reverse order.
void DrawObjectAlone(T_VISION_WALKER *w, t_scene *scene, t_object *object)
{
    T_VP_CONFIG *config = w->viewport->config;
    if ((object->flags & OBJF_OCCLUDER) != 0 && object->occluder != nullptr) {
        object->occluder->DrawDebug();
    }
    if ((config->flags & VPF_CLEAR) != 0) {
        ClearView(w->viewport, kWhite);
    }
    ClearDrawnMarks(&scene->root);
    T_ALONE a{object};
    // The stored level is one too high so that 0 can mean no request: 3 draws level 2. The
    // object's values are saved before SetLOD, because they are written back by hand at the end.
    if (w->level != 0 && object->lod != nullptr) {
        a.forced = true;
        a.level = object->lod->current;
        a.vertexcount = object->vertexcount;
        a.facecount = object->facecount;
        a.vertices = object->vertices;
        a.vtlist = object->vtlist;
        SetLOD(object, w->level - 1);
        Detach(a);
    }
    // Wired before the lone table leaves the level's list, so that it is wired with it.
    if ((config->flags & kWireframe) != 0 && (object->flags & OBJF_WIREFRAME) == 0) {
        ForceObjectInWireFrame(object);
        a.wired = true;
    }
    if (w->table != nullptr && object->vtlist != nullptr) {
        Detach(a);
        // The list and the successor must be noted before SubNode unlinks the table. Of tables A,
        // B, C with B drawn alone, the successor is C, and B later goes back before it.
        a.table = w->table;
        a.tables = object->vtlist;
        a.tablesucc = a.table->node.succ;
        SubNode(&a.table->node);
        InitList(&a.lone, "VTList", nullptr, 0);
        AddTail(&a.lone, &a.table->node);
        object->vtlist = &a.lone;
    }
    if (a.forced) {
        a.draw = object->draw;
        object->draw = SelectWalkerObject;
    }
    // Drawn where it stands in the world: its local matrix takes the parent's transform.
    const bool placed = (object->flags & OBJF_FROZEN) == 0;
    // The global matrix is saved here and written back after the render.
    FMATRIX total = total_mat;
    if (placed) {
        a.local = object->local;
        FMATRIX rootinverse;
        InvertAffineFMatrix(&scene->root.local, &rootinverse);
        // The parents between root and object are not walked, so the local matrix must hold all of
        // their transform. With the root moved 10 along x and the object at 15 in the world, the
        // local offset becomes 5.
        ComposeFMatrix(&rootinverse, &object->absolute, &object->local);
    }
    BeginSceneWalk(scene);
    // The head of an empty list is its end marker and not a light, hence the test. Lights lent by
    // the preview scene are already in this list.
    _VisionBase.light = IsListEmpty(&scene->lights) ? nullptr : reinterpret_cast<T_LIGHT *>(scene->lights.head);
    RenderObject(object);
    if (a.forced) {
        object->draw = a.draw;
    }
    if (a.detached) {
        TransferList(&a.children, &object->resource.children);
    }
    RefreshVertexHandlers(scene, 1);
    SetDepthBufferMode(0);
    if (placed) {
        object->local = a.local;
    }
    total_mat = total;
    // The table returns to the list it came from, which is the forced level's if there is one, so
    // this comes before the object's own list is restored below.
    if (a.table != nullptr) {
        SubNode(&a.table->node);
        InsertNode(&a.table->node, a.tablesucc);
        object->vtlist = a.tables;
    }
    // Done while the object still has the tables that were wired, with the lone one back among
    // them; after the level is restored it would act on other tables.
    if (a.wired) {
        RestoreObjectTriangleModes(object);
    }
    if (a.forced) {
        object->lod->current = a.level;
        object->vertexcount = a.vertexcount;
        object->facecount = a.facecount;
        object->vertices = a.vertices;
        object->vtlist = a.vtlist;
    }
}

// Step 7: the whole scene and its overlays.
void DrawWholeScene(T_VISION_WALKER *w, t_scene *scene, t_object *object, const T_RPOS &rect)
{
    T_VP_CONFIG *config = w->viewport->config;
    // A scene with a sky is not cleared here, whatever the clear flag says.
    if ((config->flags & VPF_CLEAR) != 0 && scene->sky == nullptr) {
        ClearView(w->viewport, config->clearcolour);
    }
    const bool wired = (config->flags & kWireframe) != 0;
    // The wireframe is forced on before the scene is projected and undone only after the overlays
    // and the sun flare.
    if (wired) {
        ForceSceneInWireFrame(scene);
    }
    ProjectScene(scene);
    RefreshVertexHandlers(scene, 1);
    if ((w->view->flags & VWV_STATISTICS) != 0) {
        CalcSceneStatistics(scene);
    }
    DisplaySceneParticules(scene);
    if ((w->view->flags & VWV_COLLISION) != 0 && object != nullptr) {
        DrawCollisionOverlay(scene, object, rect.x, rect.y);
    }
    // Works without a selected object too: the octree node whose page is shown is used then.
    if ((w->view->flags & VWV_OCTREE_LEAF) != 0) {
        DrawFocusLeaf(w, scene, object);
    }
    RefreshVertexHandlers(scene, 1);
    SetDepthBufferMode(0);
    DrawSceneSunFlare(scene);
    if (wired) {
        RestoreSceneTriangleModes(scene);
    }
}

}  // namespace

// Raises small or negative angles to one degree, 0.2 giving 1, and turns a value that is not
// finite into 45. There is no upper limit.
float VisionWalkerProjectionFov(float fov)
{
    return std::isfinite(fov) ? std::max(kLeastFov, fov) : 45.0f;
}

void DrawVisionWalkerView(t_Window *window, t_gadget *gadget)
{
    T_VISION_WALKER *w = VisionWalker();
    auto *vp = reinterpret_cast<T_VIEWPORT *>(gadget->userdata);
    // Only the walker's own window and viewport are drawn; on this early return the requests for
    // one frame stay set.
    if (w == nullptr || w->window != window || vp == nullptr || vp != w->viewport) {
        return;
    }
    T_VP_CONFIG *config = vp->config;
    const T_TREEROVER_CONFIG *settings = TreeroverConfig();
    // Written on each draw, so a change of the setting shows in the next frame.
    _VisionBase.lodbias = settings != nullptr && (settings->settings & TRS_HIGH_LOD) != 0 ? kHighLodBias : 0;
    const T_RPOS rect = ScreenRect(gadget);
    Set3DContextFromRpos(&rect, &vp->context);
    if (_SoundManager.listener != nullptr) {
        SetListenerOwner(_SoundManager.listener, &vp->context);
    }
    auto *scene = reinterpret_cast<t_scene *>(vp->scene);
    // Without a scene, with a resource of another type, or while rendering is suspended, the view
    // is only cleared.
    if (scene == nullptr || scene->resource.resource.node.type != RT_SCENES || IsRenderingSuspended()) {
        ClearView(vp, config->clearcolour);
    } else {
        // The control pass steps the worlds and writes their display objects under this lock.
        std::optional<cDynamicsLock> lock;
        // Once taken, the lock is held to the end of this branch, which covers the camera
        // placement and all drawing that reads object matrices.
        if (_Dynamics != nullptr) {
            lock.emplace();
        }
        t_object *object = w->selected;
        PlaceCamera(w, object);
        // A lent camera leaves PlaceCamera early, so its view matrix is made here, before FitDepth
        // reads it.
        InvertFMatrix(&vp->context.camera.camera, &vp->context.camera.view);
        FitDepth(vp, scene);
        // A scene without lights borrows those of the preview scene, unless it is the preview
        // itself.
        t_scene *lender =
            w->preview != nullptr && w->preview != scene && IsListEmpty(&scene->lights) ? w->preview : nullptr;
        if (lender != nullptr) {
            // The lights are moved, not copied: the preview has none until they go back after the
            // draw. The scene's list was empty, so moving the whole list back returns just the
            // borrowed ones.
            TransferList(&lender->lights, &scene->lights);
        }
        if (w->camera == nullptr) {
            Set3DContextFieldOfView(&vp->context, VisionWalkerProjectionFov(config->fov));
        }
        SetActive3DContext(&vp->context, scene);
        SetDepthBufferMode(2);
        if (object != nullptr && (w->view->flags & VWV_SHOW_ALL) == 0) {
            DrawObjectAlone(w, scene, object);
        } else {
            DrawWholeScene(w, scene, object, rect);
        }
        SetDepthBufferMode(0);
        if (lender != nullptr) {
            TransferList(&scene->lights, &lender->lights);
        }
    }
    config->flags |= VPF_CAMERA;
    // Cleared after a frame that was only a clear as well, so no node pointer from these requests
    // is kept for a later draw.
    w->table = nullptr;
    w->selected = nullptr;
    w->camera = nullptr;
    w->level = 0;
    // The 2D passes after the view draw with the fixed pipeline and their own mode.
    SetFixedVertexFormat();
    SetVertexProgram(nullptr);
    SetFragmentProgram(nullptr);
    SetDefaultDrawingMode();
}

// ---- advert textures -------------------------------------------------------------------------

void ReconvertAdvertTexture(T_TEXTURE *texture)
{
    if (!IsAdvertTexture(texture)) {
        return;
    }
    // The settings are the module's for every later load: they are given back.
    const uint32_t format = GetTextureConversionFormat(), levels = GetTextureConversionLevels(),
                   count = GetTextureConversionMipCount();
    const float bump = GetTextureConversionBumpScale();
    // Counts both ends of the range: largest 10 and smallest 3 give 8 levels. A reversed range
    // gives at least 1.
    SetTextureConversionMipLevel(uint32_t(std::max(texture->largelod - texture->smalllod + 1, 1)));
    SetTextureConversionMipCount(texture->mipcount);
    SetTextureConversionFormat(texture->format);
    SetTextureConversionBumpScale(texture->bumpscale);
    // The conversion must run between setting the texture's own values and giving the module's
    // back.
    RefreshResource(&texture->resource);
    SetTextureConversionMipLevel(levels);
    SetTextureConversionMipCount(count);
    SetTextureConversionFormat(format);
    SetTextureConversionBumpScale(bump);
}

void ReconvertAdvertTextures()
{
    if (_LimnerBase.display == nullptr) {
        return;
    }
    // The successor is read after the conversion, so the walk relies on the texture still being
    // linked in the list then.
    for (t_Node *n = _LimnerBase.display->textures.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        ReconvertAdvertTexture(reinterpret_cast<T_TEXTURE *>(n));
    }
}
