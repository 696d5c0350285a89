// The particle calls of the car effects, kept apart: the particle module's wheel-contact
// record shares its name with the car's own.
#pragma once
#include <cstdint>
#include "geodex/vector.h"

struct t_List;
struct t_scene;
struct t_object;
struct t_Particule_base;

struct T_EFFECTS_BURST {
    bool emitted;                    // a cell was returned
    uint32_t flags;                  // the cell's particle flags
    uint32_t system;                 // the cell's particle system index
};

T_EFFECTS_BURST EmitWheelBurst(t_Particule_base **systems, uint32_t count, uint32_t limit, const float slip[3],
                               const fvector *velocity, uint32_t surface, const fvector *point);
// A body contact's burst by its impulse: the contact frame (16 floats, rows), the two
// parties' surfaces; false when nothing was emitted.
bool EmitContactBurst(t_Particule_base **systems, uint32_t count, uint32_t limit, const float *frame,
                      uint32_t hitsurface, uint32_t contactsurface, const fvector *impulse);
void EmitBurst(t_Particule_base *system, const fvector *position, const fvector *velocity, uint16_t count,
               uint32_t limit);
uint16_t ParticlesPerBurst(const t_Particule_base *system);
const fvector *EmitVelocity(const t_Particule_base *system);
void AttachParticleSystem(t_Particule_base *system, t_object *object);
const char *ParticleSystemName(const t_Particule_base *system);
bool ReserveParticleElements(uint32_t n, uint32_t size);
void LoadParticleFile(t_scene *source, const char *path, t_List *list);
void InitParticleList(t_List *list);   // named "pbl", freeing with RemoveParticuleBase
