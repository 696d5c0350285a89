/*
 * Collects contacts in the fixed pool of _Dynamics and turns them into forces on bodies.
 * NewContact and NewTriangleContact fill the next free record; SolveContacts later walks the
 * records in the order they were added, and SolveContact works out one force from the overlap, the
 * relative velocity and the surface pair. That force goes to the first party and its opposite to
 * the second, where they have a body.
 */
#include "object/contact.h"

#include "vision/colltri.h"
#include "object/dynamics.h"
#include "object/geom.h"
#include "object/internal.h"
#include "vision/surface.h"
#include "vision/material.h"
#include "vision/object.h"

using namespace dyn;

namespace {

constexpr float kSeparatingDamping = 0.3f;   // of the normal velocity while the parties part
// With this scale a k_lat of 10000 makes friction as large as the spring force, and 5000 makes it
// half.
constexpr float kFrictionScale = 1.0f / 10000.0f;

cContact *TakeContact()
{
    cDynamics *d = _Dynamics;
    if (d->contactsused >= d->contactcapacity) {
        return nullptr;
    }
    // Records are reused without being cleared, so whoever takes one has to write every field.
    return &d->contacts[d->contactsused++];
}

uint32_t SurfaceOf(uint16_t kind, const void *party)
{
    if (party == nullptr) {
        return 0;
    }
    switch (kind) {
    case CONTACT_GEOMETRY:
        // The cast back from void is valid only if the pointer was stored as a plain cGeom
        // pointer, as NewContact does.
        return static_cast<const cGeom *>(party)->surface;
    case CONTACT_OBJECT3D:
        return static_cast<const t_object *>(party)->surface;
    case CONTACT_TRIANGLE: {
        const T_MATERIAL *material = static_cast<const T_COLLISION_TRIANGLE *>(party)->material;
        return material != nullptr ? material->surface : 0;
    }
    default:
        return 0;
    }
}

// The object and body a party moves with; a static geometry (no body), an object or a
// triangle is a fixed party.
cObject *MovingOwner(uint16_t kind, void *party)
{
    if (kind != CONTACT_GEOMETRY || party == nullptr) {
        return nullptr;
    }
    cObject *owner = static_cast<cGeom *>(party)->owner;
    return owner != nullptr && owner->body != nullptr ? owner : nullptr;
}

fvector PartyVelocity(cObject *owner, const fvector &point)
{
    fvector v{};
    if (owner != nullptr) {
        fvector p = point;
        owner->body->GetPointVelocity(&p, &v);
    }
    return v;
}

// A world force at a world point, into the owner's body frame.
void ApplyForce(cObject *owner, const fvector &point, const fvector &force)
{
    cBody *body = owner->body;
    fvector p = point, f = force, pb, fb;
    TransformFMatrixFV(&body->invmatrix, &p, &pb);
    ApplyFMatrixFV(&body->invmatrix, &f, &fb);
    owner->AddDebugForce(&pb, &fb);
    body->AddForce(&pb, &fb);
}

void SolveContact(cContact *contact)
{
    const FMATRIX &frame = contact->frame;
    const fvector p = FMatRow(frame, 3), n = FMatRow(frame, 2), t0 = FMatRow(frame, 0), t1 = FMatRow(frame, 1);
    cObject *a = MovingOwner(contact->firstkind, contact->first);
    cObject *b = MovingOwner(contact->secondkind, contact->second);
    // Velocity of the first party as seen from the second; a fixed party counts as zero. The
    // normal points towards the first, so a positive normal part means they are separating.
    const fvector v = FVectorSub(PartyVelocity(a, p), PartyVelocity(b, p));
    const T_SURFACE_PROPS *e = GetSurfacePairProps(GetHitSurface(contact), GetContactSurface(contact));

    fvector vc = {FVectorDot(v, t0), FVectorDot(v, t1), FVectorDot(v, n)};
    // k_damp acts as the spring stiffness here: a separation of -0.01 m with k_damp 50000 gives
    // 500 N pushing the parties apart.
    const float fs = -contact->separation * e->k_damp;
    const float vz = vc.z > 0.0f ? vc.z * kSeparatingDamping : vc.z;
    // With c_damp 100, closing at 2 m/s adds 200 N to the spring force, while parting at 2 m/s
    // takes off only 60 N.
    const float fn = fs - e->c_damp * vz;
    const fvector fnv = FVectorScale(n, fn);
    fvector vt = FVectorAdd(FVectorScale(t0, vc.x), FVectorScale(t1, vc.y));
    const float s = FVectorNorm(&vt);
    // Without overlap there is no friction, and the test on s also keeps the division below from
    // dividing by zero.
    const bool friction = fs > 0.0f && s > 0.0f;
    // Dividing by s leaves only the direction of the slip, so the size of the friction depends on
    // the overlap and not on the sliding speed. It uses fs, so the normal damping does not change
    // it.
    const fvector ft = friction ? FVectorScale(vt, -(e->k_lat * fs * kFrictionScale / s)) : fvector{};
    const fvector total = FVectorAdd(fnv, ft);

    if (a != nullptr) {
        ApplyForce(a, p, fnv);
        if (friction) {
            ApplyForce(a, p, ft);
        }
        fvector force = total;
        a->OnContact(contact, &vc, &force, e);
    }
    if (b != nullptr) {
        ApplyForce(b, p, FVectorScale(fnv, -1.0f));
        if (friction) {
            ApplyForce(b, p, FVectorScale(ft, -1.0f));
        }
        // The force is turned round for the second party, but vc is still the first party's
        // velocity relative to the second.
        fvector force = FVectorScale(total, -1.0f);
        b->OnContact(contact, &vc, &force, e);
    }
}

}  // namespace

cContact *NewContact(cGeom *first, cGeom *second, const FMATRIX *frame, float separation)
{
    cContact *contact = TakeContact();
    if (contact == nullptr) {
        return nullptr;
    }
    contact->firstkind = CONTACT_GEOMETRY;
    contact->secondkind = CONTACT_GEOMETRY;
    contact->first = first;
    contact->second = second;
    contact->frame = *frame;
    contact->separation = separation;
    return contact;
}

cContact *NewTriangleContact(cGeom *first, T_COLLISION_TRIANGLE *triangle, const FMATRIX *frame, float separation)
{
    // Filled as a geometry contact with a null second party, then corrected here before the caller
    // sees it.
    cContact *contact = NewContact(first, nullptr, frame, separation);
    if (contact != nullptr) {
        contact->secondkind = CONTACT_TRIANGLE;
        contact->second = triangle;
    }
    return contact;
}

uint32_t GetHitSurface(const cContact *contact)
{
    return SurfaceOf(contact->firstkind, contact->first);
}

uint32_t GetContactSurface(const cContact *contact)
{
    return SurfaceOf(contact->secondkind, contact->second);
}

void SolveContacts()
{
    cDynamics *d = _Dynamics;
    for (uint32_t i = 0; i < d->contactsused; i++) {
        SolveContact(&d->contacts[i]);
    }
    // Emptied only after the loop, so the record handed to OnContact stays valid during the call.
    d->contactsused = 0;
}
