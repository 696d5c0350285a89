// Contacts: the records that collide operations append to the shared pool during a
// sub-step and that the contact solver turns into forces and empties.
// Sections: the record, the pool.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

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

// Every record of the pool into forces on the parties' bodies; empties the pool.
void SolveContacts();
