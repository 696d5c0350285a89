// Surface and contact particles of cars.
#include "sfx/carparticles.h"

#include <cmath>
#include "exec/log.h"
#include "sfx/particles.h"

namespace {

// Turns wheel contacts and collision impulses into particle bursts. Both emitters look up the cell
// of a surface pair, take the owner's particle system that the cell names and start a burst there,
// returning null when a threshold or a missing system stops them. The two angles here are 45 and
// 135 degrees in radians, used to sort the direction of the slip vector.
constexpr float kQuarter = 0.785398163f, kThreeQuarters = 2.35619449f;

// The owner's system of a cell: an index past the owner's array or an empty slot has none.
t_Particule_base *SystemOf(const T_PARTICLE_OWNER *owner, const T_SURFACE_PROPS *cell)
{
    if (owner->systems == nullptr || cell->particles >= owner->count) {
        return nullptr;
    }
    return owner->systems[cell->particles];
}

float Length(const fvector &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

const T_SURFACE_PROPS *EmitCarParticules(T_PARTICLE_OWNER *owner, const T_CAR_SLIP *car, const T_WHEEL_CONTACT *contact)
{
    if (owner == nullptr || car == nullptr || contact == nullptr || contact->kind != CONTACT_TRIANGLE || owner->limit == 0) {
        return nullptr;
    }
    const float slip = std::fabs(car->slip[0]);
    float lateral = 0.0f;
    // The second slip component counts only when the vector lies within 45 degrees of its axis,
    // either way. With slip (0.2, 4, 1) the angle is about 0.24, lateral becomes 0.4 and the sum
    // 0.6 passes the 0.5 limit; with (0.2, 4, 5) lateral stays 0 and nothing is emitted unless the
    // car is fast.
    const float angle = std::fabs(std::atan2(car->slip[2], car->slip[1]));
    if (angle < kQuarter || angle > kThreeQuarters) {
        lateral = std::fabs(car->slip[1] * 0.1f);
    }
    const T_SURFACE_PROPS *cell = GetSurfacePairProps(car->surface, contact->surface);
    t_Particule_base *system = SystemOf(owner, cell);
    if (system == nullptr) {
        return nullptr;
    }
    // Converts m/s to km/h: 6 m/s gives 21.6 and passes the limit of 20.
    const float speed = Length(car->velocity) * 3.6f;
    fvector velocity = {system->emit[0], system->emit[1], system->emit[2]};
    const bool fast = (cell->particleflags & SURFACE_EMIT_FAST) != 0 && speed > 20.0f;
    if (!fast && slip + lateral <= 0.5f) {
        return nullptr;
    }
    // A fast burst keeps the system's own velocity even if the throw flag is set. The factor is at
    // least 1, so a small slip does not slow the burst below the car.
    if (!fast && (cell->particleflags & SURFACE_THROW) != 0) {
        const float factor = std::fmax(slip, 1.0f);
        velocity = {car->velocity.x * factor, car->velocity.y * factor, car->velocity.z * factor + 1.5f};
    }
    NewParticuleElement(system, &contact->point, &velocity, system->count, owner->limit);
    return cell;
}

const T_SURFACE_PROPS *EmitContactParticules(T_PARTICLE_OWNER *owner, const T_HIT_CONTACT *contact, const fvector *impulse)
{
    if (owner == nullptr || contact == nullptr || impulse == nullptr || owner->limit == 0) {
        return nullptr;
    }
    const float strength = Length(*impulse);
    // This limit also keeps the division below away from zero.
    if (strength < 5.0f) {
        return nullptr;
    }
    const fvector d = {impulse->x / strength, impulse->y / strength, impulse->z / strength};
    const float *f = contact->frame;
    // Multiplies the frame's rows with the impulse direction; the difference to the normal then
    // sets the burst's course. With a unit normal, a turned direction exactly opposite to it and a
    // strength of 500, the velocity is 2 * 0.5 = 1 along the normal.
    const fvector turned = {f[0] * d.x + f[1] * d.y + f[2] * d.z, f[3] * d.x + f[4] * d.y + f[5] * d.z,
                            f[6] * d.x + f[7] * d.y + f[8] * d.z};
    const float scale = strength * 0.001f;
    const fvector velocity = {(contact->normal.x - turned.x) * scale, (contact->normal.y - turned.y) * scale,
                              (contact->normal.z - turned.z) * scale};
    const T_SURFACE_PROPS *cell = GetSurfacePairProps(contact->hitsurface, contact->contactsurface);
    t_Particule_base *system = SystemOf(owner, cell);
    if (system == nullptr) {
        return nullptr;
    }
    NewParticuleElement(system, &contact->point, &velocity, system->count, owner->limit);
    return cell;
}
