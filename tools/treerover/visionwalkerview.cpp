// The scene walker's 3D view commands: the camera modes, the items of the view's commands,
// and the camera moves the pointer makes in each mode.
#include <algorithm>
#include <cmath>

#include "geodex/matrix.h"
#include "tools/treerover/visionwalker.h"
#include "exec/resources.h"
#include "tools/treerover/treerover.h"
#include "vision/advert.h"
#include "vision/envmap.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/viewport.h"

namespace {

// Radians per pixel of drag: 100 pixels turn the camera by 0.5, about 29 degrees.
constexpr float kTurnPerPixel = 0.005f;
// Floor of the orbit distance and of the pan step. Zoom changes the distance in proportion, so
// from zero it could not grow again.
constexpr float kLeastDistance = 0.01f;
// Multiplies an already scaled drag: 10 pixels give 0.05, which moves 5 units.
constexpr float kDollyPerStep = 100.0f;
// Speeds in units per call of MoveVisionWalkerView: the gain per call, the speed the ramp stops
// at, and the one a right press sets.
constexpr float kGoStep = 0.01f, kGoCruise = 0.1f, kGoDash = 1.0f;
constexpr float kRestoredFov = 45.0f;
constexpr uint32_t kWireframe = 0x2000;    // the viewport configuration's wireframe flag

// Works on anything that starts with a t_Node; the pointer must not be null.
uint16_t TypeOf(const void *node)
{
    return static_cast<const t_Node *>(node)->type;
}

bool ShowsObject(const T_VISION_WALKER *w)
{
    const uint16_t type = w->current != nullptr ? TypeOf(w->current) : 0;
    return type == RT_3D_OBJECTS || type == NT_VERTEX_TABLE;
}

// The object the view orbits: the node itself, or the object of a vertex table.
t_object *ShownObject(const T_VISION_WALKER *w)
{
    if (w->current != nullptr && TypeOf(w->current) == RT_3D_OBJECTS) {
        return static_cast<t_object *>(w->current);
    }
    // An object was answered above, so this is the vertex table's case. The selected object can be
    // null there, and callers test for it.
    return ShowsObject(w) ? w->selected : nullptr;
}

bool Linked(const T_VISION_WALKER *w)
{
    return (w->view->flags & VWV_LINK_CAMERA) != 0;
}

// The matrix keeps its translation in elements 12 to 14, which is the camera's place in the world.
fvector Eye(T_VIEWPORT *vp)
{
    const float *m = vp->context.camera.camera.m;
    return {m[12], m[13], m[14]};
}

// Row 0 points across the view, row 1 up and row 2 ahead, as Pan and MoveEye use them.
fvector Row(T_VIEWPORT *vp, int row)
{
    const float *m = vp->context.camera.camera.m + 4 * row;
    return {m[0], m[1], m[2]};
}

// With s = -1 this subtracts, which is how the directions from a centre to the eye are formed.
fvector Add(fvector a, fvector b, float s = 1.0f)
{
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

// The vector's components along the object's axes (its matrix's transposed rotation).
fvector IntoFrame(const t_object *object, fvector v)
{
    const float *m = object->absolute.m;
    // Dot products with the three axis rows. They undo the rotation only while the rows have unit
    // length; a row of length 2 doubles its component.
    return {v.x * m[0] + v.y * m[1] + v.z * m[2], v.x * m[4] + v.y * m[5] + v.z * m[6],
            v.x * m[8] + v.y * m[9] + v.z * m[10]};
}

fvector OutOfFrame(t_object *object, fvector v)
{
    fvector out;
    ApplyFMatrixFV(&object->absolute, &v, &out);
    return out;
}

// Pitch and heading of the camera seen from the point the direction leaves.
void AnglesFrom(T_VP_CONFIG *config, fvector d)
{
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Also catches NaN, since no comparison with it holds. The old angles stay when the direction
    // has no usable length.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return;
    }
    // Rounding can push the quotient just past 1, where asin gives NaN, hence the clamp. A
    // direction of (1, 0, 1) gives a pitch of -0.785 and a yaw of 0.
    config->pitch = -std::asin(std::clamp(d.z / length, -1.0f, 1.0f));
    config->yaw = std::atan2(d.y, d.x);
}

fvector WorldCentre(t_object *object)
{
    fvector centre;
    GetObjectWorldCentre(object, &centre);
    return centre;
}

// The configuration's position receives the eye from before the step. A caller that needs the new
// place stores it again afterwards, as the Look mode does.
void MoveEye(T_VIEWPORT *vp, float by)
{
    FMATRIX &camera = vp->context.camera.camera;
    const fvector ahead = Row(vp, 2);
    vp->config->position = Eye(vp);
    camera.m[12] += ahead.x * by;
    camera.m[13] += ahead.y * by;
    camera.m[14] += ahead.z * by;
}

// Proportional, so it slows down near the focus: at distance 200 a b of 0.25 goes to 150, and the
// next one to 112.5.
void Zoom(T_VP_CONFIG *config, float b)
{
    config->distance = std::max(kLeastDistance, config->distance - b * config->distance);
}

// The step follows the distance, so the picture shifts at a similar rate near and far: at distance
// 200 it is 20, and a drag of 10 pixels moves the focus by 1 unit.
void Pan(T_VISION_WALKER *w, float a, float b)
{
    T_VIEWPORT *vp = w->viewport;
    const float step = std::max(kLeastDistance, vp->config->distance / 10.0f);
    fvector across = Row(vp, 0), up = Row(vp, 1);
    // While linked, the target is kept along the object's axes, so the screen directions are
    // turned into them before being added.
    if (t_object *object = ShownObject(w); object != nullptr && Linked(w)) {
        across = IntoFrame(object, across);
        up = IntoFrame(object, up);
    }
    vp->config->target = Add(Add(vp->config->target, across, a * step), up, b * step);
}

// Flips the link and, in an orbit mode with an object shown, re-expresses target and angles in the
// other frame so that the view keeps its direction. In the free modes, or without an object, only
// the flag changes.
void LinkCamera(T_VISION_WALKER *w)
{
    T_VIEWPORT *vp = w->viewport;
    t_object *object = ShownObject(w);
    if (w->view->cameramode < VWC_LOOK && object != nullptr) {
        // The flag still has its old value here and is flipped at the end, so this is the state
        // being entered.
        const bool on = !Linked(w);
        // Turned off, the focus leaves the object's frame before the direction is taken.
        if (!on) {
            vp->config->target = OutOfFrame(object, vp->config->target);
        }
        // From the focus to the eye in world axes: in both directions of the switch the target is
        // a world offset from the object's centre at this point.
        fvector d = Add(Add(Eye(vp), WorldCentre(object), -1.0f), vp->config->target, -1.0f);
        if (on) {
            d = IntoFrame(object, d);
            vp->config->target = IntoFrame(object, vp->config->target);
        }
        AnglesFrom(vp->config, d);
    }
    w->view->flags ^= VWV_LINK_CAMERA;
}

}  // namespace

// Modes below VWC_LOOK orbit a target; the others move the eye itself. Target, distance and angles
// are converted only when the change crosses that border, so switching between Rotate and Strafe
// just stores the mode.
void SetVisionWalkerCameraMode(T_VISION_WALKER *w, uint16_t mode)
{
    T_VIEWPORT *vp = w->viewport;
    T_VP_CONFIG *config = vp->config;
    const uint16_t was = w->view->cameramode;
    t_object *object = ShownObject(w);
    if (mode < VWC_LOOK && was >= VWC_LOOK) {
        if (object != nullptr && Linked(w)) {
            // The orbit restarts around the object's centre: the angles come from where the eye
            // stands now, and the offset from the centre is dropped.
            AnglesFrom(config, IntoFrame(object, Add(Eye(vp), WorldCentre(object), -1.0f)));
            config->target = {0.0f, 0.0f, 0.0f};
        } else {
            // Unlinked, the target becomes the point straight ahead of the eye at the present
            // distance, which keeps the picture as it was.
            fvector ahead = {0.0f, 0.0f, config->distance};
            TransformFMatrixFV(&vp->context.camera.camera, &ahead, &config->target);
        }
    } else if (mode >= VWC_LOOK && was < VWC_LOOK) {
        if (w->current != nullptr && TypeOf(w->current) == RT_SCENES) {
            config->distance = 10.0f;
        }
        // The linked angles are relative to the object, so they are taken again in world axes
        // before the focus is computed from them.
        if (object != nullptr && Linked(w)) {
            fvector focus = OutOfFrame(object, config->target);
            AnglesFrom(config, Add(Eye(vp), Add(focus, WorldCentre(object)), -1.0f));
        }
        CalcViewPortFocus(vp);
    }
    w->view->cameramode = mode;
}

// Returns 1 for a known item even if the node's type makes it do nothing, and 0 for an unknown
// item or a walker without node, viewport or view. The window refreshes its menu checks on 1.
uint32_t RunVisionWalkerItem(T_VISION_WALKER *w, uint32_t item)
{
    if (w == nullptr || w->current == nullptr || w->viewport == nullptr || w->view == nullptr) {
        return 0;
    }
    T_VP_CONFIG *config = w->viewport->config;
    switch (item) {
    case VISION_WALKER_ROTATE:
    case VISION_WALKER_STRAFE:
    case VISION_WALKER_LOOK:
    case VISION_WALKER_GO:
    case VISION_WALKER_GO + 1:
    case VISION_WALKER_GO + 2:
        if (TypeOf(w->current) != RT_MATERIALS) {
            // Item codes double as camera modes here; codes past VWC_FAST are held at it.
            SetVisionWalkerCameraMode(w, uint16_t(std::min<uint32_t>(item, VWC_FAST)));
        }
        return 1;
    case VISION_WALKER_OCTREE_LEAF:
        w->view->flags ^= VWV_OCTREE_LEAF;
        return 1;
    case VISION_WALKER_COLLISION:
        w->view->flags ^= VWV_COLLISION;
        return 1;
    case VISION_WALKER_WIREFRAME:
        // Two flags describe one state, one for the viewport and one for the menu check and the
        // saved view, so they are flipped together.
        config->flags ^= kWireframe;
        w->view->flags ^= VWV_WIREFRAME;
        return 1;
    case VISION_WALKER_CENTRE_PARENT:
        w->view->flags ^= VWV_CENTRE_PARENT;
        if ((w->view->flags & VWV_CENTRE_PARENT) == 0) {
            config->target = {0.0f, 0.0f, 0.0f};
        }
        return 1;
    case VISION_WALKER_INIT_STATISTICS:
        if (TypeOf(w->current) == RT_SCENES) {
            ResetMaterialStatistics(static_cast<t_scene *>(w->current));
        }
        return 1;
    case VISION_WALKER_DUMP_STATISTICS:
        if (TypeOf(w->current) == RT_SCENES) {
            PrintSceneStatistics(static_cast<t_scene *>(w->current));
        }
        return 1;
    case VISION_WALKER_STATISTICS:
        w->view->flags ^= VWV_STATISTICS;
        return 1;
    case VISION_WALKER_RECONVERT_ADVERTS:
        ReconvertAdvertTextures();
        RebuildTreeroverTree();
        return 1;
    case VISION_WALKER_FIT:
        FitVisionWalkerView(w);
        return 1;
    case VISION_WALKER_ENV_MAPS:
        // The node in hand only decides whether the command applies; what gets rendered is the
        // viewport's scene.
        if (const uint16_t type = TypeOf(w->current);
            (type == RT_3D_OBJECTS || type == RT_CONTEXTS || type == RT_SCENES) && w->viewport->scene != nullptr &&
            TypeOf(w->viewport->scene) == RT_SCENES) {
            RenderStaticEnvMaps(w->viewport->scene);
        }
        return 1;
    case VISION_WALKER_RESTORE_FOV:
        config->fov = kRestoredFov;
        return 1;
    case VISION_WALKER_WIDER:
        config->fov += 1.0f;
        return 1;
    case VISION_WALKER_NARROWER:
        config->fov -= 1.0f;
        return 1;
    case VISION_WALKER_LINK:
        LinkCamera(w);
        return 1;
    case VISION_WALKER_SHOW_ALL:
        w->view->flags ^= VWV_SHOW_ALL;
        return 1;
    case VISION_WALKER_TOP_VIEW:
        // AnglesFrom gives a negative pitch to an eye above its focus, so the negative limit looks
        // down from the top. The heading stays.
        config->pitch = -VISION_WALKER_PITCH_LIMIT;
        return 1;
    default:
        return 0;
    }
}

// Needs a current node, since its type is read at once. The drag is negated: dx = 10 gives a =
// -0.05.
void MoveVisionWalkerView(T_VISION_WALKER *w, uint32_t event, int32_t dx, int32_t dy)
{
    T_VIEWPORT *vp = w->viewport;
    T_VP_CONFIG *config = vp->config;
    const float a = -float(dx) * kTurnPerPixel, b = -float(dy) * kTurnPerPixel;
    const uint16_t type = TypeOf(w->current);
    // A material is turned like an orbit whatever mode the view has stored.
    const uint16_t mode = type == RT_MATERIALS ? uint16_t(VWC_ROTATE) : w->view->cameramode;
    switch (mode) {
    case VWC_ROTATE:
        if (event == VISION_MOUSE_RDOWN) {
            Zoom(config, b);
        } else if (event == VISION_MOUSE_LDOWN) {
            config->pitch += b;
            config->yaw += a;
        } else if (event == VISION_MOUSE_MDOWN) {
            Pan(w, a, b);
        }
        return;
    case VWC_STRAFE:
        if (event == VISION_MOUSE_RDOWN) {
            if (ShowsObject(w)) {
                Zoom(config, b);
            } else {
                // Without an object in view, a right drag shifts the focus along the viewing
                // direction instead of changing the distance.
                config->target = Add(config->target, Row(vp, 2), b * kDollyPerStep);
            }
        } else if (event == VISION_MOUSE_LDOWN) {
            Pan(w, a, b);
        }
        return;
    case VWC_LOOK:
        if (event == VISION_MOUSE_RDOWN) {
            MoveEye(vp, b * kDollyPerStep);
            config->position = Eye(vp);
        } else if (event == VISION_MOUSE_LDOWN) {
            config->yaw += a;
            config->pitch += b;
        } else if (event != VISION_MOUSE_MDOWN && a == 0.0f && b == 0.0f) {
            return;
        }
        CalcViewPortFocus(vp);
        return;
    case VWC_GO:
        if (a != 0.0f || b != 0.0f) {
            config->yaw += 0.1f * a;
            config->pitch += 0.1f * b;
        }
        // Climbs by 0.01 per call up to 0.1, so 0.05 becomes 0.06 and 0.095 becomes 0.1. A speed
        // already above 0.1, such as the dash, is kept, as the inner maximum then equals it.
        w->view->speed = std::min(w->view->speed + kGoStep, std::max(w->view->speed, kGoCruise));
        if (event == VISION_MOUSE_RDOWN) {
            w->view->speed = kGoDash;
        } else if (event == VISION_MOUSE_LUP) {
            w->view->speed = VISION_WALKER_SPEED;
        }
        // The eye advances on each call, with or without a drag.
        MoveEye(vp, w->view->speed);
        CalcViewPortFocus(vp);
        return;
    default:
        if (type != RT_CONTEXTS && type != RT_MATERIALS && type != RT_LIGHTS && type != RT_SCENES) {
            return;
        }
        w->view->speed += kGoStep;
        if (a != 0.0f || b != 0.0f) {
            config->yaw += 0.1f * a;
            config->pitch -= 0.1f * b;
            CalcViewPortFocus(vp);
        }
        // The gain above has no limit of its own, so the speed is bounded before it is used.
        w->view->speed = std::clamp(w->view->speed, 0.0f, VISION_WALKER_FASTEST);
        MoveEye(vp, w->view->speed);
        return;
    }
}

void FitVisionWalkerView(T_VISION_WALKER *w)
{
    T_VIEWPORT *vp = w->viewport;
    T_VP_CONFIG *config = vp->config;
    if (w->view->cameramode >= VWC_LOOK) {
        SetVisionWalkerCameraMode(w, VWC_ROTATE);
        SetVisionWalkerCameraMode(w, VWC_ROTATE);
    }
    const uint16_t type = TypeOf(w->current);
    // Lives on the stack and is linked into the viewport's selection for the fit, so it must be
    // taken out before the function returns; a return added in between would leave the list
    // pointing at a dead frame.
    T_VP_SELECTED chosen{};
    const bool listed = w->viewport->selection != nullptr && type == RT_3D_OBJECTS;
    if (listed) {
        chosen.object = static_cast<t_object *>(w->current);
        AddTail(w->viewport->selection, &chosen.node);
    }
    if (type == RT_3D_OBJECTS) {
        auto *object = static_cast<t_object *>(w->current);
        // The fit needs the object's world position as target and the selection flag. Both are
        // temporary: afterwards the target is again an offset from the object, here zero.
        config->target = {object->absolute.m[12], object->absolute.m[13], object->absolute.m[14]};
        config->flags |= VPF_SELECTION;
        FitViewPort(vp, 0);
        config->flags &= ~VPF_SELECTION;
        config->target = {0.0f, 0.0f, 0.0f};
    } else if (type == RT_MATERIALS || type == RT_SCENES) {
        CalcSelectionCenter(vp);
        FitViewPort(vp, 0);
    }
    if (listed) {
        SubNode(&chosen.node);
    }
}

void SaveVisionWalkerCamera(T_VISION_WALKER *w)
{
    // Only the camera matrix needs copying; WriteVisionWalkerView takes the view from there.
    w->view->matrix = w->viewport->context.camera.camera;
}

// The saved matrix goes to the context and the viewport, and the inverse and the eye position are
// derived from it again so that all agree. Centring on the parent is switched off rather than
// restored.
void RestoreVisionWalkerCamera(T_VISION_WALKER *w)
{
    T_VIEWPORT *vp = w->viewport;
    vp->context.camera.camera = w->view->matrix;
    InvertFMatrix(&vp->context.camera.camera, &vp->context.camera.view);
    vp->camera = w->view->matrix;
    vp->config->position = Eye(vp);
    w->view->flags &= ~VWV_CENTRE_PARENT;
}
