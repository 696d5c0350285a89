// The visibility functions by cull kind: each returns the clip mask (0 no clipping, 63
// clip against all planes, 64 not visible) and leaves it in clip_mask. The sphere test
// goes on to the scene's occluders; the box test culls by depth only and gives the union
// of its corners' screen out-codes.
#include "vision/render.h"

#include "geodex/projection.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

uint32_t Leave(uint32_t mask)
{
    clip_mask = uint16_t(mask);
    return mask;
}

// A render-target pass computed it this frame already.
bool TakeCached(t_object *object, uint32_t *mask)
{
    if (!(object->flags & OBJF_VISIBILITY_DONE)) {
        return false;
    }
    object->flags &= ~OBJF_VISIBILITY_DONE;
    *mask = object->visibility;
    return true;
}

// False with the mask to give at once: cached, or no active context to test against.
bool BeginTest(t_object *object, uint32_t *mask, const T_3D_CONTEXT **context)
{
    if (TakeCached(object, mask)) {
        return false;
    }
    *context = _VisionBase.context;
    *mask = 63;
    return *context != nullptr;
}

fvector WorldCentre(const t_object *object)
{
    fvector centre = object->centre.pos;
    if (!(object->flags & OBJF_FROZEN)) {
        TransformFMatrixFV(const_cast<FMATRIX *>(&object->absolute), &centre, &centre);
    }
    return centre;
}

// The occluders may hide what the frustum keeps; what they leave visible keeps the
// frustum's own mask, so clipping is not lost.
uint32_t TestOccluders(t_object *object, const t_camera *camera, const fvector &centre, uint32_t mask)
{
    t_scene *scene = _VisionBase.scene;
    if (scene == nullptr) {
        return mask;
    }
    for (t_Node *n = scene->occluders.head; n->succ != nullptr && mask != 64; n = n->succ) {
        t_object *occluder = reinterpret_cast<t_object *>(n);
        if (occluder == object || !SphereInsidePlanes(camera, &centre, object->radius)) {
            continue;
        }
        const uint32_t test = OccluderTestSphere(occluder, &centre, object->radius);
        if (test == 64 || (test == 63 && OccluderTestBox(occluder, object) != 0)) {
            mask = 64;
        }
    }
    return mask;
}

uint32_t OutCode(const T_VERTICE &corner, const t_camera &c)
{
    uint32_t code = 0;
    code |= corner.sx < float(c.x1) ? 1u : 0u;
    code |= corner.sx > float(c.x2) ? 2u : 0u;
    code |= corner.sy < float(c.y1) ? 4u : 0u;
    code |= corner.sy > float(c.y2) ? 8u : 0u;
    return code;
}

// The 8 corners through total_mat (a frozen object's are in world space), with the near test.
void ProjectCorners(t_object *object)
{
    t_vt *box = object->box;
    const FMATRIX walked = total_mat;
    if (object->flags & OBJF_FROZEN) {
        total_mat = SceneViewProjection;
    }
    for (uint32_t i = 0; i < box->objvertexcount; i++) {
        VRotTransPers(&box->objvertices[i]);
    }
    total_mat = walked;
}

}  // namespace

uint32_t VisibleNoClip(t_object *object)
{
    return Leave(0);
}

uint32_t VisibleClipAll(t_object *object)
{
    return Leave(63);
}

uint32_t SphereVisibility(t_object *object)
{
    uint32_t mask = 0;
    const T_3D_CONTEXT *context = nullptr;
    if (!BeginTest(object, &mask, &context)) {
        return Leave(mask);
    }
    const fvector centre = WorldCentre(object);
    mask = SphereInFrustum(&context->camera, &centre, object->radius);
    if (mask != 64) {
        mask = TestOccluders(object, &context->camera, centre, mask);
    }
    return Leave(mask);
}

uint32_t BoxVisibility(t_object *object)
{
    uint32_t mask = 0;
    const T_3D_CONTEXT *context = nullptr;
    if (!BeginTest(object, &mask, &context)) {
        return Leave(mask);
    }
    if (object->box == nullptr || object->box->objvertices == nullptr) {
        return SphereVisibility(object);
    }
    const t_camera &c = context->camera;
    ProjectCorners(object);
    const float d = object->centre.rhw > 0.0f ? 1.0f / object->centre.rhw : object->centre.cam.z;
    const float r = object->radius;
    if (c.znear > d + r || d - r > c.zfar) {
        return Leave(64);
    }
    if (d - r >= c.znear) {
        mask = 0;
        const t_vt *box = object->box;
        uint32_t i = 0;
        for (; i < box->objvertexcount && box->objvertices[i].rhw > 0.0f; i++) {
            mask |= OutCode(box->objvertices[i], c);
        }
        if (i == box->objvertexcount) {
            return Leave(mask);
        }
    }
    if (object->lod != nullptr) {
        ChooseObjectLOD(object, context);
    }
    return Leave(63);
}

bool IsObjectVisible(t_object *object)
{
    const FMATRIX saved = total_mat;
    CalcAbsoluteMatrix(object, &object->absolute);
    ComposeFMatrix(&SceneViewProjection, &object->absolute, &total_mat);
    TransformObjectBounds(object);
    const bool visible = BoxVisibility(object) != 64;
    total_mat = saved;
    return visible;
}

bool SphereInsidePlanes(const t_camera *camera, const fvector *centre, float radius)
{
    return SphereInFrustum(camera, centre, radius) != 64;
}
