// Contacts: the records that collide operations append to the shared pool during a
// sub-step and that the contact solver turns into penalty forces (a damped spring along
// the normal and a friction force) and empties. Sections: the record, the pool.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

class cGeom;
struct T_COLLISION_TRIANGLE;

// ---- the record ------------------------------------------------------------------------

constexpr uint16_t CONTACT_GEOMETRY = 1;
constexpr uint16_t CONTACT_OBJECT3D = 2;
constexpr uint16_t CONTACT_TRIANGLE = 3;

class cContact {
public:
    uint16_t firstkind = 0;          // CONTACT_
    uint16_t secondkind = 0;
    void *first = nullptr;
    void *second = nullptr;
    FMATRIX frame{};                 // rows: two tangents, the normal (second towards first), the point
    float separation = 0.0f;         // m along the normal; negative when overlapping
};

// ---- the pool ------------------------------------------------------------------------------

// The next record of the pool for two geometries; null, the contact lost, when it is full.
cContact *NewContact(cGeom *first, cGeom *second, const FMATRIX *frame, float separation);
// The same with a collision triangle of the static world as the second party.
cContact *NewTriangleContact(cGeom *first, T_COLLISION_TRIANGLE *triangle, const FMATRIX *frame, float separation);
uint32_t GetHitSurface(const cContact *contact);       // surface code of the first party
uint32_t GetContactSurface(const cContact *contact);   // of the second party
// Every record of the pool into forces on the parties' bodies; empties the pool.
void SolveContacts();
