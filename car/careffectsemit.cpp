// The particle calls of the car effects (careffectsemit.h).
#include "car/careffectsemit.h"

#include "exec/lists.h"
#include "sfx/carparticles.h"
#include "sfx/particles.h"

namespace {
// Turns plain arguments into the particle module's own records and calls, and turns its answers
// back into plain results. The two contact bursts wrap the caller's system table, its length and
// the live limit in an owner record on the stack, and nothing is kept between calls. The
// single-system functions work directly on an entry of that table.
constexpr uint32_t kRubber = 16;   // the tyre's surface row
}

T_EFFECTS_BURST EmitWheelBurst(t_Particule_base **systems, uint32_t count, uint32_t limit, const float slip[3],
                               const fvector *velocity, uint32_t surface, const fvector *point)
{
    T_PARTICLE_OWNER owner = {systems, count, limit};
    T_CAR_SLIP car = {{slip[0], slip[1], slip[2]}, kRubber, *velocity};
    T_WHEEL_CONTACT contact = {CONTACT_TRIANGLE, surface, *point};
    const T_SURFACE_PROPS *cell = EmitCarParticules(&owner, &car, &contact);
    if (cell == nullptr) {
        // System index 0 is also a real index, so callers must test emitted before they use the
        // other two fields.
        return {false, 0, 0};
    }
    return {true, cell->particleflags, cell->particles};
}

bool EmitContactBurst(t_Particule_base **systems, uint32_t count, uint32_t limit, const float *frame,
                      uint32_t hitsurface, uint32_t contactsurface, const fvector *impulse)
{
    T_PARTICLE_OWNER owner = {systems, count, limit};
    // Zeroed first, so a field not filled below reads as 0.
    T_HIT_CONTACT contact = {};
    // The frame is a 4 by 4 matrix in rows: row 3 holds the point, row 2 the normal.
    contact.point = {frame[12], frame[13], frame[14]};
    contact.normal = {frame[8], frame[9], frame[10]};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            // Packs the rotation into 9 floats by dropping the fourth column: r = 2, c = 1 copies
            // frame[9] to entry 7.
            contact.frame[3 * r + c] = frame[4 * r + c];
        }
    }
    contact.hitsurface = hitsurface;
    contact.contactsurface = contactsurface;
    return EmitContactParticules(&owner, &contact, impulse) != nullptr;
}

void EmitBurst(t_Particule_base *system, const fvector *position, const fvector *velocity, uint16_t count,
               uint32_t limit)
{
    if (system != nullptr) {
        NewParticuleElement(system, position, velocity, count, limit);
    }
}

uint16_t ParticlesPerBurst(const t_Particule_base *system)
{
    return system != nullptr ? system->count : 0;
}

const fvector *EmitVelocity(const t_Particule_base *system)
{
    // The pointer leads into the system itself and lives no longer than it; unlike EmitBurst, this
    // needs a system that is not null.
    return reinterpret_cast<const fvector *>(system->emit);
}

void AttachParticleSystem(t_Particule_base *system, t_object *object)
{
    if (system != nullptr) {
        system->object = object;
    }
}

const char *ParticleSystemName(const t_Particule_base *system)
{
    return system->node.name;
}

bool ReserveParticleElements(uint32_t n, uint32_t size)
{
    return AllocParticuleElements(n, size);
}

void LoadParticleFile(t_scene *source, const char *path, t_List *list)
{
    LoadParticules(source, path, list);
}

void InitParticleList(t_List *list)
{
    InitList(list, "pbl", RemoveParticuleBase, 0);
}
