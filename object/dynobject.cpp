/*
 * Ties together the parts of one simulated object: the body that moves, the geometry that collides
 * and the display object that is drawn. The geometry is bound to the body's matrix, and
 * UpdateDisplay copies that matrix to the display object. Forces recorded as debug vectors during
 * the steps are drawn later by DrawDebug, which holds the dynamics semaphore so that the two do
 * not overlap.
 */
#include "object/dynobject.h"

#include "exec/memory.h"
#include "object/body.h"
#include "object/debugprims.h"
#include "object/pointset.h"
#include "vision/colltri.h"
#include "object/dynamics.h"
#include "object/gameservices.h"
#include "object/geom.h"
#include "object/internal.h"
#include "vision/object.h"

using namespace dyn;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kCentreOfMass = 0x8000FFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
// A force of 4000 N is drawn 1 m long.
constexpr float kForceScale = 0.00025f;   // m of debug vector per N
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr float kCrossSize = 0.2f;
constexpr uint32_t kDebugChildren = 6;     // an aggregate's children the debug value can pick
constexpr uint32_t kNoChild = 0xFFFFFFFF;

void DrawVector(const FMATRIX &m, const fvector &start, const fvector &end)
{
    fvector a = start, b = end, wa, wb;
    // Both ends are transformed and then subtracted, so the matrix's translation cancels out of
    // the vector.
    TransformFMatrixFV(const_cast<FMATRIX *>(&m), &a, &wa);
    TransformFMatrixFV(const_cast<FMATRIX *>(&m), &b, &wb);
    fvector v = FVectorSub(wb, wa);
    const float length = FVectorNorm(&v);
    // The size argument grows with the length up to 1 m and then stays: 0.5 m gives 0.05, 3 m
    // gives 0.1.
    DrawDebugVector(&wa, &v, kWhite, (length < 1.0f ? length : 1.0f) * 0.1f, 8);
}

}  // namespace

cObject::cObject(const char *objectname, cBody *objectbody, cGeom *geom, t_object *displayobject, void *user)
{
    AllocString(objectname != nullptr ? objectname : "", &name);
    // The body is set first, so the geometry binds to its matrix at once; the display object comes
    // last and then shapes the geometry through SetFromObject.
    SetBody(objectbody);
    SetGeometry(geom);
    SetDisplayObject(displayobject);
    userblock = user;
}

cObject::~cObject()
{
    // The object owns its body, geometry, name, state buffer and user block, so none of them may
    // be shared with another object. The display object is not owned and stays.
    delete body;
    delete geometry;
    FreeString(&name);
    FreeMemSafe(statebuffer);
    FreeMemSafe(userblock);
    // The flag is still set only when the object is deleted directly. When its list removes it,
    // cPtrList::Remove has cleared the flag and frees the node itself.
    if (node != nullptr && (node->flags & PTRNODE_OWNED)) {
        node->flags &= uint8_t(~PTRNODE_OWNED);
        if (node->node.succ != nullptr) {   // a node taken out of its world is unlinked already
            SubNode(&node->node);
        }
        FreeMem(node, sizeof(T_PTR_NODE));
    }
}

// The geometry follows the body's matrix, or the display object's when there is no body.
void cObject::BindGeometry()
{
    if (geometry == nullptr) {
        return;
    }
    // The body takes precedence over the display object. With neither, the geometry keeps whatever
    // matrix it had.
    if (body != nullptr) {
        geometry->SetMatrix(&body->matrix);
    } else if (display != nullptr) {
        geometry->SetMatrix(&display->local);
    }
}

void cObject::SetBody(cBody *newbody)
{
    // The former body is not deleted here, so a caller that replaces one has to deal with the old
    // one. The geometry is bound again because it would otherwise go on using the old body's
    // matrix.
    body = newbody;
    BindGeometry();
}

void cObject::SetGeometry(cGeom *geom)
{
    geometry = geom;
    if (geometry == nullptr) {
        return;
    }
    // Matrix and owner are set before SetFromObject, so the geometry is already attached when it
    // takes its shape from the display object.
    BindGeometry();
    geometry->SetOwner(this);
    if (display != nullptr) {
        geometry->SetFromObject(display);
    }
}

void cObject::SetDisplayObject(t_object *object)
{
    display = object;
    BindGeometry();
    // A new display object means new bounds or mesh, so the geometry is fitted again even when its
    // matrix still comes from the body.
    if (geometry != nullptr && display != nullptr) {
        geometry->SetFromObject(display);
    }
}

void cObject::Reset()
{
    if (body != nullptr) {
        body->Reset();
    }
    if (geometry != nullptr) {
        geometry->Reset();
    }
    ClearDebugVectors();
}

void cObject::Control()
{
    // Each call puts the body back to sleep, so a body woken in between does not stay awake while
    // the flag is set.
    if ((flags & OBJECT_NO_DYNAMICS) && body != nullptr) {
        body->flags &= ~BODY_AWAKE;
    }
}

void cObject::UpdateDisplay()
{
    if (body != nullptr && display != nullptr) {
        // Copied and not shared: between two calls the display object keeps the last pose it was
        // given.
        display->local = body->matrix;
    }
}

uint32_t cObject::GetStateSize()
{
    // Has to agree with what SaveState writes and LoadState reads; without a body all three deal
    // with zero bytes.
    return body != nullptr ? BODY_STATE_SIZE : 0;
}

void cObject::SaveState(uint8_t *buffer)
{
    if (body != nullptr) {
        body->SaveState(buffer);
    }
}

void cObject::LoadState(const uint8_t *buffer)
{
    if (body != nullptr) {
        body->LoadState(buffer);
    }
}

bool cObject::AddDebugVector(const fvector *start, const fvector *end)
{
    // Both points have to fit or neither is stored, so the array always holds whole pairs and
    // DrawDebug can step through it by two.
    if (debugcount + 2 > OBJECT_DEBUG_POINTS) {
        return false;
    }
    debugpoints[debugcount++] = *start;
    debugpoints[debugcount++] = *end;
    return true;
}

namespace {

// The shape in its bound frame: red for its own surface (a sphere, a box, a hull's
// triangles), green crosses and a white box for the points of a point set or hull; an
// aggregate child by child.
void DrawGeometry(cGeom *g)
{
    FMATRIX *m = g->matrix;
    if (m == nullptr) {
        return;
    }
    // Tested first because an aggregate is drawn only through its children, each with its own
    // matrix; empty slots are passed over.
    if (auto *aggregate = dynamic_cast<cGeomAggregate *>(g)) {
        for (uint32_t i = 0; i < aggregate->childcount; i++) {
            if (aggregate->children[i] != nullptr) {
                DrawGeometry(aggregate->children[i]);
            }
        }
        return;
    }
    if (auto *set = dynamic_cast<cGeomPointSet *>(g)) {
        // A hull is a point set as well: its triangles are drawn here, then its points and box by
        // the code below.
        if (auto *hull = dynamic_cast<cGeomHull *>(g)) {
            for (uint32_t i = 0; i < hull->trianglecount; i++) {
                T_POINT_RECORD *const *p = hull->triangles[i].point;
                DrawDebugMatrixTriangle(m, &p[0]->local, &p[1]->local, &p[2]->local, kRed);
            }
        }
        for (uint32_t i = 0; i < set->pointcount; i++) {
            DrawDebugMatrixCross(m, &set->points[i].local, kGreen, kCrossSize);
        }
        // Centre minus and plus half gives opposite corners in the local frame: centre 1 and half
        // 0.5 run from 0.5 to 1.5.
        fvector lo = FVectorSub(set->centre, set->half), hi = FVectorAdd(set->centre, set->half);
        DrawDebugBoxCorners(m, &lo, &hi, kWhite, 0);
        return;
    }
    if (auto *box = dynamic_cast<cGeomOOBB *>(g)) {
        fvector lo = FVectorSub(box->centre, box->half), hi = FVectorAdd(box->centre, box->half);
        DrawDebugBoxCorners(m, &lo, &hi, kRed, 0);
        return;
    }
    // A shape that matched no cast above and is not a sphere draws nothing.
    if (g->type == GEOM_SPHERE) {
        DrawDebugSphere(m, &g->centre, g->radius, kRed);
    }
}

// The world box (white for an aggregate, else blue) and each neighbour triangle in red
// with its box in green.
void DrawBounds(cGeom *g)
{
    const auto *box = dynamic_cast<const cGeomOOBB *>(g);
    // A shape that is not a box is bounded by its radius on every axis, so a radius of 2 m gives a
    // cube 4 m wide.
    const fvector half = box != nullptr ? box->half : fvector{g->radius, g->radius, g->radius};
    fvector c, h;
    GetGeometryWorldBox(g, &half, &c, &h);
    fvector lo = FVectorSub(c, h), hi = FVectorAdd(c, h);
    DrawDebugBox(&lo, &hi, g->type == GEOM_AGGREGATE ? kWhite : kBlue, 0);
    // The cast below requires every neighbour entry to be a collision triangle; a null array draws
    // none, whatever the count says.
    for (uint32_t i = 0; i < g->neighbourcount && g->neighbours != nullptr; i++) {
        const auto *t = static_cast<const T_COLLISION_TRIANGLE *>(g->neighbours[i]);
        fvector a = *GetCollisionCorner(t, 0), b = *GetCollisionCorner(t, 1), d = *GetCollisionCorner(t, 2);
        DrawDebugTriangle(&a, &b, &d, kRed);
        fvector tlo = FVectorSub(t->boxcentre, t->boxhalf), thi = FVectorAdd(t->boxcentre, t->boxhalf);
        DrawDebugBox(&tlo, &thi, kGreen, 0);
    }
}

}  // namespace

void cObject::AddDebugForce(const fvector *point, const fvector *force)
{
    // Point and force are expected in the body's frame, as the contact solver passes them. Relaxed
    // order is enough because the bit only switches the recording on or off. A vector that no
    // longer fits is dropped.
    if (_Dynamics->debug.load(std::memory_order_relaxed) & DYNDEBUG_FORCES) {
        const fvector end = FVectorAdd(*point, FVectorScale(*force, kForceScale));
        AddDebugVector(point, &end);
    }
}

void cObject::DrawDebug()
{
    if (display == nullptr) {
        return;
    }
    cDynamicsLock lock;   // the step writes the vectors on the timer thread
    // Read once, so a switch flipped during the call cannot change which parts of this drawing
    // appear.
    const uint8_t bits = _Dynamics->debug.load(std::memory_order_relaxed);
    // The stored vectors are in the body's frame; the display matrix places them where the object
    // was last shown.
    const FMATRIX &m = display->local;
    if (bits & DYNDEBUG_FORCES) {
        for (uint32_t i = 0; i + 1 < debugcount; i += 2) {
            DrawVector(m, debugpoints[i], debugpoints[i + 1]);
        }
        if (body != nullptr) {
            fvector centre;
            TransformFMatrixFV(const_cast<FMATRIX *>(&m), &body->com, &centre);
            DrawDebugCross(&centre, kCentreOfMass, 0.2f);
        }
    }
    if ((bits & DYNDEBUG_GEOMETRY) && geometry != nullptr) {
        DrawGeometry(geometry);
    }
    if ((bits & DYNDEBUG_BOUNDS) && geometry != nullptr) {
        DrawBounds(geometry);
        if (auto *aggregate = dynamic_cast<cGeomAggregate *>(geometry)) {
            // One child at a time, the one the game's debug value picks.
            const float pick = Game_GetDebugFloatA(4);
            // A negative value cannot be converted to unsigned, so it becomes an index that fails
            // the range test below. The fraction is cut off: 2.7 picks child 2.
            const uint32_t index = pick >= 0.0f ? uint32_t(pick) : kNoChild;
            if (index < kDebugChildren && index < aggregate->childcount && aggregate->children[index] != nullptr) {
                DrawBounds(aggregate->children[index]);
            }
        }
    }
    if (bits & DYNDEBUG_DISPLAY) {
        FMATRIX identity, previous;
        FMatMakeIdentity(&identity);
        // The pop belongs to a push that succeeded; popping after a failed one would take somebody
        // else's matrix off the stack.
        if (PushFMatrix(&identity)) {
            DrawDebugObjectFrame(display, 0);
            PopFMatrix(&previous);
        }
    }
}
