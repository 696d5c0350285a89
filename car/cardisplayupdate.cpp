// The car display per frame: the visible parts follow the simulation, and the callbacks
// draw the dashboard object, the ground shadow and the debug marks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "car/cardisplay.h"
#include "car/carobject.h"
#include "limner/devres.h"
#include "object/dynamics.h"
#include "object/geom.h"
#include "object/octreequery.h"
#include "platform/gpu/resources.h"
#include "vision/colltri.h"
#include "vision/debugdraw.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/render.h"
#include "vision/rendernode.h"
#include "vision/shadowmap.h"
#include "vision/scene.h"
#include "vision/vertextable.h"

namespace {

// Moves the visible parts of the car after the simulation and draws what hangs on the model.
// Update runs once per frame: it refreshes the triangle list for the shadow, then hides or shows
// the model, turns the head, places the wheel parts and sets the wheel blur. The draw callbacks
// reach the car through the object's user word. The shadow's triangle list is the main shared
// state: Update fills it from the car's collision neighbours while the model has no shadow record,
// and DrawCarShadow refills it from the record's camera once there is one.
constexpr float kHeadFactor = 0.005f;
constexpr float kHeadTurnX = 0.69813174f;        // rad, ±40°
constexpr float kHeadDownY = 1.0471976f;         // rad, 60°
// The limits for y are uneven, and kHeadTilt is added after the clamp, so the head's final angle
// runs from -60 + 8 = -52° to 40 + 8 = 48°.
constexpr float kHeadUpY = 0.69813174f;
constexpr float kHeadTilt = 0.13962634f;         // rad, 8°
constexpr uint32_t kShadowLockFlags = 0x3800;
constexpr float kShadowLift = 0.005f;            // m, along the ground's normal
constexpr uint32_t kCrossColour = 0xFFFF0000;
constexpr float kCrossLength = 0.04f;            // m

float Clamp(float v, float low, float high)
{
    return std::min(std::max(v, low), high);
}

fvector Translation(const FMATRIX &m)
{
    // Elements 12 to 14 are the position; the three axes start at elements 0, 4 and 8.
    return {m.m[12], m.m[13], m.m[14]};
}

void SetTranslation(t_object *o, const fvector &p)
{
    o->local.m[12] = p.x;
    o->local.m[13] = p.y;
    o->local.m[14] = p.z;
}

// The rotation part of o's matrix made by the turn about y, its translation kept.
void TurnAboutY(t_object *o, float angle)
{
    if (o != nullptr) {
        FMatMakeYRot(&o->local, angle);
    }
}

cCar *CarOf(const t_object *object)
{
    // The user word is taken as a cObject and then cast down to cCar, so the pointer is adjusted
    // if that base is not at the start of the car. Nothing checks the type: the word must hold a
    // car or null, and null comes back as null.
    return object != nullptr ? static_cast<cCar *>(static_cast<cObject *>(object->userdata)) : nullptr;
}

void MoveHead(cCar *car, cCarDisplay &d)
{
    const cCarMechanics &m = car->mechanics;
    // A filter difference of 100 becomes 0.5 rad, about 29°; the 40° limit is reached near 140.
    const fvector f = FVectorScale(FVectorSub(m.camerafilter[0], m.camerafilter[1]), kHeadFactor);
    const float dx = Clamp(f.x, -kHeadTurnX, kHeadTurnX);
    const float dy = Clamp(f.y, -kHeadDownY, kHeadUpY);
    FMatMakeXYZRot(&d.head->local, dy + kHeadTilt, -dx, m.headturn);
    const fvector a = m.camerafilter[2];
    // The shift reaches its limits at filter values of 200 in x, 25 in y and 40 in z.
    const fvector shift = {Clamp(a.x * 0.00025f, -0.05f, 0.05f), Clamp(a.y * 0.002f, -0.05f, 0.05f),
                           Clamp(a.z * 0.0005f, -0.02f, 0.02f)};
    // The position is worked out from the rest position each time, not from the last frame's, so
    // the head cannot drift away.
    SetTranslation(d.head, FVectorSub(d.headrest, shift));
}

void MoveWheels(cCar *car, cCarDisplay &d)
{
    float s = 0.0f;
    for (uint32_t i = 0; i < car->mechanics.wheelcount && i < CAR_WHEELS; i++) {
        t_object *w = d.parts[CARPART_WHEEL][i];
        if (w == nullptr) {
            continue;
        }
        cWheel &wheel = car->mechanics.wheels[i];
        FMATRIX W;
        // The wheel's body gives the placement when there is one, otherwise its geometry does.
        // With neither, the wheel and its linked parts stay where the last frame left them.
        if (wheel.body != nullptr) {
            W = wheel.body->matrix;
        } else if (wheel.geometry != nullptr && wheel.geometry->matrix != nullptr) {
            W = *wheel.geometry->matrix;
        } else {
            continue;
        }
        if (t_object *axis = d.parts[CARPART_AXIS][i]) {
            // The angle is taken in the x-z plane from the axle point at the wheel to the axis
            // part. TurnAboutY keeps translations, so the axis still holds its pivot when it is
            // read again next frame.
            const fvector q = FVectorAdd(Translation(W), d.axles[i]);
            const fvector v = FVectorSub(Translation(axis->local), q);
            const float theta = -std::atan2(v.z, v.x);
            TurnAboutY(axis, theta);
            // One angle serves the axis and the three arms, which keeps them parallel; parts the
            // model lacks are null and are passed over by TurnAboutY.
            TurnAboutY(d.parts[CARPART_ARMH][i], theta);
            TurnAboutY(d.parts[CARPART_ARMM][i], theta);
            TurnAboutY(d.parts[CARPART_ARML][i], theta);
            const float hx = d.parts[CARPART_ARMM][i] != nullptr ? d.parts[CARPART_ARMM][i]->half[0] : 0.0f;
            // The sideways shift that the tilted arm causes. An odd wheel has none at theta 0, an
            // even one none at theta ±pi. With hx 0.25 and theta 0.2 on an odd wheel, s = 0.0199 *
            // 0.25 * -2, about -0.01, so the wheel moves 1 cm towards the axis.
            s = (i % 2 == 0) ? (std::cos(theta) + 1.0f) * hx * 2.0f : (1.0f - std::cos(theta)) * hx * -2.0f;
        }
        fvector p = Translation(W);
        p.x -= s;
        FMATRIX roll;
        // The identity first gives a defined value to whatever the x rotation does not write.
        FMatMakeIdentity(&roll);
        FMatMakeXRot(&roll, wheel.rollingangle);
        MulFMatrix(&roll, &W, &w->local);
        // The product carries the wheel's unshifted place, so the position is written again after
        // it, from p.
        SetTranslation(w, p);
        const cSuspension &susp = car->mechanics.suspensions[i];
        if (t_object *transw = d.parts[CARPART_TRANSW][i]) {
            // Built from the suspension angles and not from the wheel's matrix, so this part
            // steers and leans with the wheel but does not roll.
            FMatMakeZYXRot(&transw->local, -susp.caster, susp.camber, susp.toe + susp.steering);
            SetTranslation(transw, p);
        }
        if (t_object *transt = d.parts[CARPART_TRANST][i]) {
            SetTranslation(transt, p);
        }
        if (t_object *low = d.parts[CARPART_DAMPERL][i]) {
            // The lower half must be placed before the angle is taken, since the line to the upper
            // half starts from its new position. Both halves then turn to that same line; the
            // upper one keeps its place.
            SetTranslation(low, FVectorAdd(p, d.dampers[i]));
            if (t_object *high = d.parts[CARPART_DAMPERH][i]) {
                const fvector v = FVectorSub(Translation(high->local), Translation(low->local));
                const float phi = -std::atan2(v.z, v.x);
                TurnAboutY(low, phi);
                TurnAboutY(high, phi);
            }
        }
    }
}

// The shadow-map pass draws every caster with the map program.
bool InShadowMapPass()
{
    // The null test matters: without programs both pointers could be null, and the comparison
    // alone would then report a shadow-map pass.
    return ForcedPrograms[0] != nullptr && ForcedPrograms[0] == _ScenePrograms.shadowvertex[0];
}

// The static world's geometry: that of the first object of the scene's dynamics world.
cGeomOctree *WorldGround(const t_scene *scene)
{
    const T_PTR_NODE *first = scene->dynamics != nullptr ? scene->dynamics->objects.First() : nullptr;
    const auto *object = first != nullptr ? static_cast<const cObject *>(first->object) : nullptr;
    // A geometry that is not an octree gives null, and the caller then draws from an empty list.
    return object != nullptr ? dynamic_cast<cGeomOctree *>(object->geometry) : nullptr;
}

}  // namespace

// Must run for each frame in which the parts are to follow the simulation. The counter advances
// even without a model; head, blur and single parts are optional.
void cCarDisplay::Update(cCar *car)
{
    updates++;
    if (model == nullptr) {
        return;
    }
    // Skipped once the model has a shadow record, because DrawCarShadow then fills the same list
    // itself.
    if (shadowgeometry != nullptr && model->shadownode == nullptr && car->geometry != nullptr) {
        uint32_t kept = 0;
        const uint32_t room = shadowgeometry->neighbourcapacity;
        for (uint32_t i = 0; i < car->geometry->neighbourcount && kept < room; i++) {
            auto *t = static_cast<T_COLLISION_TRIANGLE *>(car->geometry->neighbours[i]);
            // Triangles without an object are kept; those whose object carries OBJF_NO_SHADOW_BOX
            // are dropped. The kept ones close up, so the list has no null entries, and it stops
            // at the capacity.
            if (t != nullptr && (t->object == nullptr || (t->object->flags & OBJF_NO_SHADOW_BOX) == 0)) {
                shadowgeometry->neighbours[kept++] = t;
            }
        }
        shadowgeometry->SetNeighbourCount(kept);
    }
    // An odd settling count hides the model and an even one shows it, so a count that steps 3, 2,
    // 1, 0 makes the car blink and leaves it visible.
    if (car->mechanics.settling % 2 != 0) {
        model->flags |= OBJF_HIDDEN;
    } else {
        model->flags &= ~OBJF_HIDDEN;
    }
    if (head != nullptr) {
        MoveHead(car, *this);
    }
    MoveWheels(car, *this);
    const uint8_t alpha = GetWheelBlurAlpha(car->ForwardSpeed());
    if (blur != nullptr) {
        // One blur material serves all the wheels, so its alpha is set once and then passed to
        // each wheel object. At 60 m/s it is 15.
        blur->alpha = alpha;
        for (uint32_t i = 0; i < car->mechanics.wheelcount && i < CAR_WHEELS; i++) {
            if (parts[CARPART_WHEEL][i] != nullptr) {
                UpdateMaterialInObject(carscene, parts[CARPART_WHEEL][i], blur, 2);
            }
        }
    }
}

// ---- the callbacks ----

void DrawDashboardObject(t_object *object)
{
    if (InShadowMapPass()) {
        return;
    }
    if (object->lod != nullptr) {
        const auto *car = static_cast<const cCar *>(object->userdata);
        // The bias is written at each draw, so a change of the car's flag shows at the next one.
        object->lod->bias = car != nullptr && (car->carflags & CAR_FLAG_DASHBOARD_DETAIL) != 0 ? -100 : 0;
        DrawObjectLOD(object);
    } else {
        DrawObject(object);
    }
}

void DrawCarShadow(t_object *s)
{
    if (InShadowMapPass()) {
        return;
    }
    // Cleared after the pass test, so a shadow-map pass leaves the last count standing, while the
    // returns below report zero.
    CarShadowTriangles = 0;
    cCar *car = CarOf(s);
    const t_scene *game = _GameDisplayBase.scene;
    if (car == nullptr || game == nullptr || game->shadowmode == 0) {
        return;
    }
    cCarDisplay &d = car->cardisplay;
    if (d.model == nullptr || d.shadowgeometry == nullptr) {
        return;
    }
    SetLOD(s, 0);
    const T_RENDER_NODE *record = d.model->shadownode;
    if (record != nullptr) {
        // Emptied before the search, so that without ground the triangles of an earlier frame are
        // not drawn.
        d.shadowgeometry->SetNeighbourCount(0);
        if (cGeomOctree *ground = WorldGround(game)) {
            const cCameraFindInfo frustum(record->camera.planes);
            cGeomOctree::FindInFrustum(ground, &frustum, d.shadowgeometry);
        }
    }
    s->flags &= ~OBJF_HIDDEN;
    // An empty list still has a head, whose succ is null; casting that one to a table would read
    // past the list's end mark.
    t_vt *table = s->vtlist != nullptr && s->vtlist->head->succ != nullptr ? reinterpret_cast<t_vt *>(s->vtlist->head) : nullptr;
    if (table == nullptr || s->half[0] <= 0.0f || s->half[1] <= 0.0f) {
        return;                      // a flat shadow has no texture mapping
    }
    const uint32_t n = std::min(d.shadowgeometry->neighbourcount, CAR_SHADOW_TRIANGLES);
    gpu::Buffer *vb = static_cast<gpu::Buffer *>(table->vertexbuffer != nullptr ? table->vertexbuffer->pointer : nullptr);
    void *data = nullptr;
    // The null and zero tests come before the lock, so a failed test leaves nothing locked. After
    // a successful lock there is no return before UnlockVertexBuffer.
    if (n == 0 || vb == nullptr || !LockVertexBuffer(vb, &data, 0, 3 * n, table->buffervertexsize, kShadowLockFlags)) {
        return;
    }
    // World to the shadow's texture: across the model's x and y, and the height above the
    // shadow's plane in the third coordinate (a fade of 255 per metre without programs).
    const bool programs = GetShaderModel() != 0;
    FMATRIX inverse, t, p;
    InvertFMatrix(&d.model->local, &inverse);
    FMatMakeIdentity(&t);
    // Maps the model's extent to 0..1, with y reversed. With half sizes 1 and 2.5, x = 0.5 gives u
    // = 0.75 and y = 2.5 gives v = 0. The half sizes were tested above because they are divisors
    // here.
    t.m[0] = 0.5f / s->half[0];
    t.m[5] = -0.5f / s->half[1];
    t.m[10] = programs ? -1.0f : -255.0f;
    t.m[12] = t.m[13] = 0.5f;
    t.m[14] = programs ? s->local.m[14] : 255.0f * s->local.m[14];
    MultiplyMatrix44(&t, &inverse, &p);   // into the model's frame first, then across the map
    // The ground's corners are world points; the shadow draws in its own placement.
    FMATRIX tolocal;
    InvertFMatrix(&s->absolute, &tolocal);
    auto *out = static_cast<uint8_t *>(data);
    uint32_t written = 0;
    // With programs the loop passes over the whole list for the counter, though no more than n
    // triangles are written: 700 listed count as 700 and draw 512.
    const uint32_t listed = programs ? d.shadowgeometry->neighbourcount : n;
    for (uint32_t i = 0; i < listed; i++) {
        if (programs) {
            CarShadowTriangles++;
        }
        if (written >= n) {
            continue;
        }
        auto *tri = static_cast<T_COLLISION_TRIANGLE *>(d.shadowgeometry->neighbours[i]);
        fvector normal = tri->normal;
        // Only the copy is turned into the shadow's frame; the lift below needs the normal in
        // world space, where the corner still is.
        RotateByMatrix(&tolocal, &normal);
        for (uint32_t k = 0; k < 3; k++) {
            fvector pos = *GetCollisionCorner(tri, k), uv, local;
            // Taken before the lift, so that raising the corner does not shift the texture.
            FMatrixTransformCoord(&uv, &p, &pos);
            // Just off the ground it lies on, so that the two do not fight for the depth.
            pos = FVectorAdd(pos, FVectorScale(tri->normal, kShadowLift));
            FMatrixTransformCoord(&local, &tolocal, &pos);
            // Vertex layout by byte: position at 0, normal at 12, a byte of 255 at 27, u at 28 and
            // v at 32. The table's vertex size must therefore be at least 36.
            std::memcpy(out, &local, 12);
            if (!programs || record != nullptr) {
                std::memcpy(out + 12, &normal, 12);
            }
            out[27] = 0xFF;
            // The scene's shadow programs read the texture coordinates from the stream.
            std::memcpy(out + 28, &uv.x, 4);
            std::memcpy(out + 32, &uv.y, 4);
            out += table->buffervertexsize;
        }
        written++;
    }
    UnlockVertexBuffer(vb);
    table->vertexcount = 3 * written;
    // With programs the table shows the caster's map once it has one, else its own texture.
    if (programs) {
        SetShadowTexture(table);
    }
    // The model's receiver is the one CarBodyPreRender copied from the scene's root.
    s->shadowreceiver = d.model->shadowreceiver;
    DrawObject(s);
}

void CarBodyPreRender(t_object *model)
{
    cCar *car = CarOf(model);
    if (car == nullptr) {
        return;
    }
    car->DrawDebug();
    if (_Dynamics != nullptr && (_Dynamics->debug.load() & DYNDEBUG_GEOMETRY) != 0) {
        for (uint32_t i = 0; i < car->mechanics.wheelcount && i < CAR_WHEELS; i++) {
            // The point is in the model's frame. Three lines, 2 cm to either side along the
            // model's axes, form the cross, and the model's matrix takes their ends to the world.
            const fvector c = car->mechanics.points[i].local;
            for (uint32_t axis = 0; axis < 3; axis++) {
                fvector a = c, b = c;
                (&a.x)[axis] -= kCrossLength * 0.5f;
                (&b.x)[axis] += kCrossLength * 0.5f;
                fvector wa, wb;
                FMatrixTransformCoord(&wa, &model->local, &a);
                FMatrixTransformCoord(&wb, &model->local, &b);
                DrawDebugLine(&wa, &wb, kCrossColour);
            }
        }
        for (const T_AERO_SURFACE &s : car->mechanics.surfaces) {
            DrawAeroSurfaceAxes(model, &s);
        }
    }
    if (_GameDisplayBase.scene != nullptr) {
        model->shadowreceiver = _GameDisplayBase.scene->root.shadowreceiver;
    }
}

void DrawAeroSurfaceAxes(t_object *model, const T_AERO_SURFACE *surface)
{
    const FMATRIX &m = surface->matrix;
    fvector o = Translation(m);
    for (uint32_t k = 0; k < 3; k++) {
        // The rows of the surface's matrix are its axes, drawn at their own length from its
        // origin, in the model's frame.
        fvector end = FVectorAdd(o, {m.m[4 * k], m.m[4 * k + 1], m.m[4 * k + 2]}), wa, wb;
        FMatrixTransformCoord(&wa, &model->local, &o);
        FMatrixTransformCoord(&wb, &model->local, &end);
        // The shift binds before the or: x is 0xFFFF0000 (red), y 0xFF00FF00 (green) and z
        // 0xFF0000FF (blue).
        DrawDebugLine(&wa, &wb, 0xFF0000u >> (8 * k) | 0xFF000000u);
    }
}

void MarkCarNode(t_vt *table)
{
    if (table != nullptr && table->material != nullptr) {
        // The bias belongs to the material, so other tables that use the same material get it too.
        table->material->depthbias = CarNodeMark;
    }
}

void MarkCarNodeTree(t_object *object)
{
    ApplyFuncToObjectAllLODVTList(object, MarkCarNode);
    // The end mark is the node with a null succ and is not an object, so the loop stops before it.
    // The object itself must not be null.
    for (t_Node *n = object->resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        MarkCarNodeTree(reinterpret_cast<t_object *>(n));
    }
}
