// 3D contexts and lights: the resource types, defaults, the active context and what it
// sets in the projection globals and the device, the frustum planes, camera placement.
#include <cmath>
#include <cstring>
#include "exec/handlers.h"
#include "exec/memory.h"
#include "geodex/projection.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/raster.h"
#include "limner/state.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/sceneload3ds.h"
#include "vision/visionbase.h"

// Places cameras and lights and hands the active view to the projection globals and the device.
// SetActive3DContext derives the view, the six world-space frustum planes and the projection from
// the camera matrix as it stands, so a camera must be placed before it is made active;
// SphereInFrustum then tests against those planes. Contexts and lights that have a parent object
// are placed anew from a handler in the scene's prerender list, and ForgetFollowedObject cuts
// their links to an object.
const uint32_t FrustumPlaneBits[6] = {2, 1, 8, 4, 32, 16};

// The animation code reads a camera's track where it reads an object's.
static_assert(offsetof(T_3D_CONTEXT, animation) == offsetof(t_object, animation));

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kDeviceLights = 8;

fvector Position(const FMATRIX *m)
{
    return {m->m[12], m->m[13], m->m[14]};
}

void SetPosition(FMATRIX *m, const fvector &p)
{
    m->m[12] = p.x;
    m->m[13] = p.y;
    m->m[14] = p.z;
}

// A plane given in camera space (normal n, distance d there) in world space.
void WorldPlane(const t_camera *c, fvector n, float d, float *plane)
{
    // Unit length makes the plane's result a distance that can be compared with a radius. The
    // distance d is not scaled along, so a normal that is not unit length may only come with d =
    // 0, as the perspective side planes do.
    FVectorNormal(&n, &n);
    fvector w;
    ApplyFMatrixFV(const_cast<FMATRIX *>(&c->camera), &n, &w);
    const fvector pos = Position(&c->camera);
    plane[0] = w.x;
    plane[1] = w.y;
    plane[2] = w.z;
    // Moves the plane from the camera's origin to the world's. A camera at z = 10 looking along +z
    // with znear 0.3 gets -0.3 - 10 = -10.3, so a point at z = 12 lies 1.7 inside the near plane.
    plane[3] = d - FVectorDot(w, pos);
}

void AimLightMatrix(T_LIGHT *light)
{
    const gpu::Vector3 &p = light->light.position, &d = light->light.direction;
    SetPosition(&light->matrix, {p.x, p.y, p.z});
    fvector target = {p.x + d.x, p.y + d.y, p.z + d.z};
    AimFTarget(&light->matrix, &target);
}

void InitLight(T_LIGHT *light, const T_LIGHT_INIT *init)
{
    FMatMakeIdentity(&light->matrix);
    gpu::Light &l = light->light;
    if (init != nullptr) {
        l.type = init->type;
        l.position = {init->position[0], init->position[1], init->position[2]};
        l.direction = {init->direction[0], init->direction[1], init->direction[2]};
        const gpu::ColourValue colour = {init->colour[0], init->colour[1], init->colour[2], init->colour[3]};
        l.ambient = l.diffuse = l.specular = colour;
        light->multiplier = init->multiplier;
    } else {
        SetDefaultLight(light);
    }
    // The matrix is derived from position and direction, so this has to follow whichever branch
    // set them.
    AimLightMatrix(light);
    l.range = 1e6f;
    l.falloff = 1.0f;
    l.attenuation0 = 0.0f;
    l.attenuation1 = 1.0f;
}

void SendLights(t_scene *scene)
{
    uint32_t index = 0;
    // The slot is the light's place in the list. A light that is off still uses its slot and is
    // disabled there, and lights past the eighth are not sent.
    for (t_Node *n = scene->lights.head; n->succ != nullptr && index < kDeviceLights; n = n->succ, index++) {
        const T_LIGHT *light = reinterpret_cast<const T_LIGHT *>(n);
        SetHardwareLight(index, &light->light);
        EnableHardwareLight(index, (light->light.type & LIGHT_OFF) == 0 ? 1 : 0);
    }
}

void UpdateCamera(t_camera *c)
{
    InvertFMatrix(&c->camera, &c->view);
    c->negpos = {-c->camera.m[12], -c->camera.m[13], -c->camera.m[14]};
    SetViewFMatrix(&c->view);
    near_z = c->znear;
    // Half the rectangle in pixels: 640 wide gives 320, and with znear 0.3 the fine scale is 96.
    gtecam_scalex = float(c->x2 - c->x1) * 0.5f;
    gtecam_scaley = float(c->y2 - c->y1) * 0.5f;
    gtecam_finescale = gtecam_scalex * c->znear;
    SetWorldMatrix(&IdentityWorldMatrix);
    Calc3DContextPlanes(c);
}

}  // namespace

// ---- the resource types (264, 266) ---------------------------------------------------------

uintptr_t ContextResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    // A close command carries the resource in argument; the others carry it in object, where init
    // uses argument for the source to copy.
    T_3D_CONTEXT *context = reinterpret_cast<T_3D_CONTEXT *>(command == RCMD_CLOSE ? block->argument : block->object);
    switch (command) {
        case RCMD_CREATE:
            return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_3D_CONTEXT)));
        case HCMD_INIT:
            if (context == nullptr) {
                return 0;
            }
            if (const T_3D_CONTEXT *from = reinterpret_cast<const T_3D_CONTEXT *>(block->argument)) {
                // Copies from userprops to the end of the struct, so the fields in front of it
                // stay the new context's own. A field added before userprops is not copied.
                std::memcpy(&context->userprops, &from->userprops,
                            sizeof(T_3D_CONTEXT) - offsetof(T_3D_CONTEXT, userprops));
                // The text and the track stay the source's: a copy owns neither.
                context->userprops = nullptr;
                context->userpropslength = 0;
                context->animation = nullptr;
            } else {
                SetDefault3DContext(context);
            }
            InitList(&context->resource.children, "Children", nullptr, RT_CONTEXTS);
            return reinterpret_cast<uintptr_t>(context);
        case RCMD_CLOSE:
            // The active pointer would otherwise be left pointing at freed memory.
            if (_VisionBase.context == context) {
                _VisionBase.context = nullptr;
            }
            if (context->animation != nullptr) {
                // The cast rests on the assertion near the top that animation has the same offset
                // in both types.
                RemoveObjectAnim(reinterpret_cast<t_object *>(context));
            }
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
            // A null argument makes InitLight use the default light.
            InitLight(light, reinterpret_cast<const T_LIGHT_INIT *>(block->argument));
            InitList(&light->resource.children, "Children", nullptr, RT_LIGHTS);
            return reinterpret_cast<uintptr_t>(light);
        case RCMD_CLOSE:
            if (_VisionBase.light == light) {
                _VisionBase.light = nullptr;
            }
            FreeMemSafe(light->userprops);
            FreeMem(light, sizeof(T_LIGHT));
            return 0;
        default:
            return 0;
    }
}

// ---- defaults ---------------------------------------------------------------------------------

void SetDefault3DContext(T_3D_CONTEXT *context)
{
    t_camera &c = context->camera;
    FMatMakeIdentity(&c.camera);
    FMatMakeIdentity(&c.view);
    // Stands in while no display is open.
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
    // The height serves the orthographic view, used when fov is 0 or less, as its extent in world
    // units. Set3DContextFromRpos changes the rectangle and leaves both of these as they are.
    c.width = float(c.x2 - c.x1);
    c.height = float(c.y2 - c.y1);
    c.znear = 0.3f;
    c.zfar = 8000.0f;
    c.fov = 45.0f;
    context->fog = nullptr;
    context->word = 0.0f;
    context->flags = 1;
}

void SetDefaultLight(T_LIGHT *light)
{
    gpu::Light &l = light->light;
    // The alpha is kept from what was there before; only the colour turns white.
    l.diffuse = {1.0f, 1.0f, 1.0f, l.diffuse.a};
    l.specular = l.diffuse;
    l.type = 3;
    FMATRIX turn;
    FMatMakeIdentity(&turn);
    FMatMakeXYZRot(&turn, 0.0f, kPi / 4.0f, kPi);
    // The first axis of the turn is a unit vector. It serves as the direction, and the position
    // lies 2 units from the origin along it.
    l.direction = {turn.m[0], turn.m[1], turn.m[2]};
    l.position = {2.0f * turn.m[0], 2.0f * turn.m[1], 2.0f * turn.m[2]};
    light->multiplier = 10.0f;
}

// ---- cameras ----------------------------------------------------------------------------------

void Set3DContextFieldOfView(T_3D_CONTEXT *context, float degrees)
{
    // Zero or less selects the orthographic projection. The projection and the planes change only
    // when the context is next made active.
    context->camera.fov = degrees;
}

void Set3DContextFromRpos(const T_RPOS *rect, T_3D_CONTEXT *context)
{
    t_camera &c = context->camera;
    c.x1 = rect->x;
    c.y1 = rect->y;
    c.x2 = int16_t(rect->x + rect->w);
    c.y2 = int16_t(rect->y + rect->h);
    // Rectangle x 100, y 50, w 200, h 100 gives corners (100, 50) and (300, 150) and centre (200,
    // 100).
    c.centrex = int16_t((c.x1 + c.x2) / 2);
    c.centrey = int16_t((c.y1 + c.y2) / 2);
}

float Get3DContextAspect(const T_3D_CONTEXT *context)
{
    const t_camera &c = context->camera;
    const int32_t height = c.y2 - c.y1;
    // A rectangle without height counts as square, which avoids a division by zero.
    return height == 0 ? 1.0f : float(c.x2 - c.x1) / float(height);
}

void SetActive3DContext(T_3D_CONTEXT *context, t_scene *scene)
{
    t_camera *c = &context->camera;
    // Comes first: the view and the planes are made here from the camera matrix, and the steps
    // below build on them.
    UpdateCamera(c);
    SetGeomOffset(c->centrex, c->centrey);
    SetClip(c->x1, c->y1, c->x2, c->y2);
    SetViewportRect(c->x1, c->y1, c->x2, c->y2);
    _VisionBase.context = context;
    const float aspect = Get3DContextAspect(context);
    if (c->fov > 0.0f) {
        FMatMakePerspective(&proj_mat, c->fov * kPi / 180.0f, aspect, c->znear, c->zfar);
    } else {
        // The width follows from the height: 100 units high on a 640 x 480 rectangle is about 133
        // wide.
        FMatMakeOrtho(&proj_mat, c->height * aspect, c->height, c->znear, c->zfar);
    }
    // Composed before the y axis is turned over below, so total_mat and SceneViewProjection keep y
    // upwards while the device gets the turned projection.
    ComposeFMatrix(&proj_mat, &view_mat, &total_mat);
    SceneViewProjection = total_mat;
    // Screen y grows downwards: the device's projection turns it over.
    proj_mat.m[5] = -proj_mat.m[5];
    SetViewMatrix(&view_mat);
    SetProjectionMatrix(&proj_mat);
    if (scene != nullptr) {
        SendLights(scene);
        for (t_Node *n = scene->occluders.head; n->succ != nullptr; n = n->succ) {
            UpdateOccluder(reinterpret_cast<t_object *>(n), &c->camera);
        }
    }
}

void Calc3DContextPlanes(t_camera *c)
{
    const int32_t h = c->y2 - c->y1;
    float aspect = h == 0 ? 1.0f : float(c->x2 - c->x1) / float(h);
    if (_LimnerBase.display != nullptr && GetCullOrientation() == 0) {
        aspect = -aspect;
    }
    // A mirrored view has a negative aspect. Multiplying by the sign again keeps tx and hx
    // positive, so the mirroring only swaps planes 0 and 1.
    const float sign = aspect < 0.0f ? -1.0f : 1.0f;
    if (c->fov > 0.0f) {
        // Half the field of view in radians, hence 360. With 90 degrees and aspect 1 both tangents
        // are 1, and plane 0 faces (-1, 0, 1): the point (5, 0, 10) in camera space is inside,
        // (15, 0, 10) is not.
        const float ty = std::tan(c->fov * kPi / 360.0f), tx = ty * aspect * sign;
        WorldPlane(c, {-sign, 0.0f, tx}, 0.0f, c->planes[0]);
        WorldPlane(c, {sign, 0.0f, tx}, 0.0f, c->planes[1]);
        WorldPlane(c, {0.0f, -1.0f, ty}, 0.0f, c->planes[2]);
        WorldPlane(c, {0.0f, 1.0f, ty}, 0.0f, c->planes[3]);
    } else {
        // The side planes are parallel here, each half the view's extent from the camera's axis.
        const float hy = c->height * 0.5f, hx = hy * aspect * sign;
        WorldPlane(c, {-sign, 0.0f, 0.0f}, hx, c->planes[0]);
        WorldPlane(c, {sign, 0.0f, 0.0f}, hx, c->planes[1]);
        WorldPlane(c, {0.0f, -1.0f, 0.0f}, hy, c->planes[2]);
        WorldPlane(c, {0.0f, 1.0f, 0.0f}, hy, c->planes[3]);
    }
    // All normals point into the frustum. In camera space these two read z - znear and zfar - z,
    // both positive between the planes.
    WorldPlane(c, {0.0f, 0.0f, 1.0f}, -c->znear, c->planes[4]);
    WorldPlane(c, {0.0f, 0.0f, -1.0f}, c->zfar, c->planes[5]);
}

uint32_t SphereInFrustum(const t_camera *camera, const fvector *centre, float radius)
{
    // Near and far are tried first. The order affects only how soon a miss is found, not the
    // result.
    static const uint32_t order[6] = {4, 5, 0, 1, 2, 3};
    uint32_t mask = 0;
    for (uint32_t i : order) {
        const float *p = camera->planes[i];
        const float d = p[0] * centre->x + p[1] * centre->y + p[2] * centre->z + p[3];
        if (d < -radius) {
            // The plane bits add up to 63, so 64 cannot be mistaken for a set of crossed planes.
            // With radius 2, a distance of -3 ends here, 1 sets the plane's bit and 5 sets none; 0
            // at the end means wholly inside.
            return 64;
        }
        if (d <= radius) {
            mask |= FrustumPlaneBits[i];
        }
    }
    return mask;
}

void CalcContextPos(T_3D_CONTEXT *context, t_object *object, t_object *target)
{
    FMATRIX &camera = context->camera.camera;
    camera = context->local;
    if (object != nullptr) {
        ComposeFMatrix(&object->local, &context->local, &camera);
    }
    if (target != nullptr) {
        fvector aim;
        TransformFMatrixFV(&target->local, &context->target, &aim);
        AimFTarget(&camera, &aim);
        return;
    }
    if (object == nullptr) {
        return;
    }
    // Climbs the parents and stops before the root, whose own matrix is not applied. For an object
    // A under B under the root the result is B * A * context.
    for (t_object *p = reinterpret_cast<t_object *>(object->resource.parent);
         p != nullptr && p->resource.parent != nullptr; p = reinterpret_cast<t_object *>(p->resource.parent)) {
        ComposeFMatrix(&p->local, &camera, &camera);
    }
}

void SetCameraFromLight(t_camera *camera, const T_LIGHT *light)
{
    const gpu::Vector3 &p = light->light.position, &d = light->light.direction;
    // Steps back by znear so that the near plane passes through the light's position, given a unit
    // direction. A light at z = 10 shining along -z with znear 0.3 puts the camera at 10.3. The
    // view and the planes are not renewed here.
    SetPosition(&camera->camera, {p.x - camera->znear * d.x, p.y - camera->znear * d.y, p.z - camera->znear * d.z});
    fvector target = {p.x + d.x, p.y + d.y, p.z + d.z};
    AimFTarget(&camera->camera, &target);
}

// ---- the ground -------------------------------------------------------------------------------

t_GroundProbe _GroundProbe = nullptr;   // the physics installs it

bool PlaceContextOnGround(cDynWorld *world, T_3D_CONTEXT *context, const fvector *point, float height)
{
    fvector hit;
    // Without a probe or a hit the camera stays where it was and the caller gets false.
    if (_GroundProbe == nullptr || !_GroundProbe(world, point, &hit)) {
        return false;
    }
    // Only the position changes, the orientation is kept. Ground at z = 12 and height 1.8 put the
    // camera at 13.8.
    SetPosition(&context->camera.camera, {hit.x, hit.y, hit.z + height});
    return true;
}

// ---- followers ---------------------------------------------------------------------------------

namespace {

constexpr int16_t kFollowersPriority = -1;   // after the animation clock, which is 0

void PlacedWorld(const t_object *object, FMATRIX *out)
{
    *out = object->local;
    for (auto *p = reinterpret_cast<t_object *>(object->resource.parent); p != nullptr && p->resource.parent != nullptr;
         p = reinterpret_cast<t_object *>(p->resource.parent)) {
        // Holds the product apart from its operand, since out is both read and replaced in each
        // step.
        FMATRIX next;
        ComposeFMatrix(&p->local, out, &next);
        *out = next;
    }
}

void FollowLight(T_LIGHT *light)
{
    // The parent is used without a test, so callers pass only lights that have one.
    const auto *parent = reinterpret_cast<const t_object *>(light->resource.parent);
    FMATRIX world;
    PlacedWorld(parent, &world);
    ComposeFMatrix(&world, &light->local, &light->matrix);
    // The target replaces the orientation inherited from the parent; the position stays.
    if (light->targetobject != nullptr) {
        FMATRIX aimed;
        PlacedWorld(light->targetobject, &aimed);
        fvector aim;
        TransformFMatrixFV(&aimed, &light->target, &aim);
        AimFTarget(&light->matrix, &aim);
    }
    // The reverse of AimLightMatrix: there the device light's fields make the matrix, here the
    // matrix gives the position and, from its third axis, the direction.
    const float *m = light->matrix.m;
    light->light.position = {m[12], m[13], m[14]};
    light->light.direction = {m[8], m[9], m[10]};
}

void ForgetIn(t_scene *scene, const t_object *object)
{
    for (t_Node *n = scene->contexts.head; n->succ != nullptr; n = n->succ) {
        T_3D_CONTEXT *context = reinterpret_cast<T_3D_CONTEXT *>(n);
        // The object is only compared by address. A follower that loses its parent keeps its last
        // placement, as nothing moves it any more.
        if (context->resource.parent == &object->resource) {
            context->resource.parent = nullptr;
        }
    }
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
        T_LIGHT *light = reinterpret_cast<T_LIGHT *>(n);
        if (light->resource.parent == &object->resource) {
            light->resource.parent = nullptr;
        }
        // Tested apart from the parent, since a light may aim at one object while riding on
        // another.
        if (light->targetobject == object) {
            light->targetobject = nullptr;
        }
    }
}

}  // namespace

void FollowSceneParents(t_scene *scene)
{
    for (t_Node *n = scene->contexts.head; n->succ != nullptr; n = n->succ) {
        T_3D_CONTEXT *context = reinterpret_cast<T_3D_CONTEXT *>(n);
        // Contexts without a parent keep the placement they were given by other means.
        if (context->resource.parent != nullptr) {
            CalcContextPos(context, reinterpret_cast<t_object *>(context->resource.parent), nullptr);
        }
    }
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
        T_LIGHT *light = reinterpret_cast<T_LIGHT *>(n);
        if (light->resource.parent != nullptr) {
            FollowLight(light);
        }
    }
}

void FollowersRefresh(t_Handler *handler)
{
    // The scene that AddSceneFollowers handed to NewHandler.
    if (auto *scene = reinterpret_cast<t_scene *>(handler->data)) {
        FollowSceneParents(scene);
    }
}

bool AddSceneFollowers(t_scene *scene)
{
    bool any = false;
    for (t_Node *n = scene->contexts.head; n->succ != nullptr && !any; n = n->succ) {
        any = reinterpret_cast<T_3D_CONTEXT *>(n)->resource.parent != nullptr;
    }
    for (t_Node *n = scene->lights.head; n->succ != nullptr && !any; n = n->succ) {
        any = reinterpret_cast<T_LIGHT *>(n)->resource.parent != nullptr;
    }
    // The lookup by name keeps it to one handler per scene, so this can be called again after
    // followers were added. The result is true when something follows and the handler is in place,
    // false when nothing follows or no handler could be made.
    if (!any || FindNode(scene->prerender.head, "Followers") != nullptr) {
        return any;
    }
    return NewHandler(&scene->prerender, nullptr, FollowersRefresh, "Followers", kFollowersPriority,
                      sizeof(t_Handler), reinterpret_cast<uintptr_t>(scene)) != nullptr;
}

void PrepareSceneLights(t_scene *scene)
{
    if (scene == nullptr) {
        return;
    }
    bool follows = false;
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
        T_LIGHT *light = reinterpret_cast<T_LIGHT *>(n);
        if (light->resource.parent != nullptr) {
            // Placed at once rather than at the first run of the handler, because the sun's
            // position is read further down.
            FollowLight(light);
            follows = true;
        }
    }
    if (follows) {
        AddSceneFollowers(scene);
    }
    if (T_SKY_LIGHT *sky = scene->sky; sky != nullptr && sky->sun != nullptr) {
        const gpu::Vector3 &p = sky->sun->light.position;
        // Points from the sun's position to the origin and is not normalised: a sun at (100, 0,
        // 200) gives (-100, 0, -200).
        sky->sundirection = {-p.x, -p.y, -p.z};
    }
}

void ForgetFollowedObject(t_object *object)
{
    for (t_Node *n = _VisionBase.scenes.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        ForgetIn(reinterpret_cast<t_scene *>(n), object);
    }
    // The scene being loaded is searched by itself, as it need not be in the list; if it is, this
    // second search finds nothing left to clear.
    if (_SceneLoad != nullptr && _SceneLoad->scene != nullptr) {
        ForgetIn(_SceneLoad->scene, object);
    }
}
