// The per-frame step of the particle systems: colours, frames, motion, trails and deaths.
#include <cmath>
#include "exec/log.h"
#include "sfx/particles.h"

namespace {

// Moves the burst from its definition's list to the free list, its particle table still attached.
// The caller must hold the semaphore. The counters are unsigned, so they are held at 0 instead of
// wrapping.
void Release(t_Particule_base *d, t_Element *burst)
{
    SubNode(&burst->node);
    AddTail(&_ParticuleBase.freeelements, &burst->node);
    d->livebursts = d->livebursts != 0 ? d->livebursts - 1 : 0;
    _ParticuleBase.livebursts = _ParticuleBase.livebursts != 0 ? _ParticuleBase.livebursts - 1 : 0;
}

void Move(t_Element *burst, t_Particule *p, float dt, bool programs)
{
    // Positions advance here on the point path only. The weight enters vz before z moves: with vz
    // 0, weight -10 and dt 0.02, vz becomes -0.2 and z falls by 0.004.
    if (!programs) {
        p->angle += burst->angularspeed * dt;
        burst->angularspeed += burst->angularacc * dt;
        p->vz += p->weight * dt;
        p->size += burst->sizerate * dt;
        p->x += p->vx * dt;
        p->y += p->vy * dt;
        p->z += p->vz * dt;
    }
    p->vx -= p->vx * burst->owner->airfriction * dt;
    p->vy -= p->vy * burst->owner->airfriction * dt;
    p->vz -= p->vz * burst->owner->airfriction * dt;
    p->life -= dt;
}

// Where a particle's path ends: the quad path keeps pre-multiplied velocity and weight.
fvector EndPoint(const t_Particule *p, bool programs)
{
    // Move leaves the position alone on this path, so one addition covers the whole flight:
    // without friction, 10 units/s over 2 s is stored as 20, and a particle at x 5 ends at 25.
    if (programs) {
        return {p->x + p->vx, p->y + p->vy, p->z + p->vz + p->weight};
    }
    const float t = p->lifetime;
    return {p->x + p->vx * t, p->y + p->vy * t, p->z + p->vz * t + p->weight * t * t};
}

void StepBurst(t_Particule_base *d, t_Element *burst, float dt, bool programs)
{
    t_Particule_base *trail = burst->attach[0].definition;
    t_Particule_base *death = burst->attach[1].definition;
    bool trailframe = false;
    if (trail != nullptr) {
        // A countdown of 0 emits and restarts at period + 1, less this frame's own step. With
        // period 2 it runs 0 (emit), 2, 1, 0 (emit), so one frame in three leaves a trail.
        trailframe = burst->attach[0].countdown == 0;
        if (trailframe) {
            burst->attach[0].countdown = burst->attach[0].period + 1;
        }
        burst->attach[0].countdown--;
    }
    auto *particles = reinterpret_cast<t_Particule *>(burst->particles.data);
    // The count is copied because deaths lower burst->live inside the loop. Tested against the
    // falling value, a burst of three whose first particle dies would stop after the second and
    // leave the third unstepped.
    const uint32_t live = burst->live;
    uint32_t visited = 0;
    for (uint32_t i = 0; i < burst->particles.used && visited < live; i++) {
        t_Particule *p = &particles[i];
        if (p->life <= 0.0f) {
            continue;
        }
        visited++;
        if (burst->colourfunc != nullptr) {
            burst->colourfunc(burst, p, dt);
        }
        if (burst->animfunc != nullptr) {
            burst->animfunc(burst, p, dt);
        }
        Move(burst, p, dt, programs);
        const fvector at = {p->x, p->y, p->z};
        const fvector velocity = {p->vx, p->vy, p->vz};
        if (trailframe) {
            NewParticuleElement(trail, &at, &velocity, 0, 0);
            if (p->life < 0.0f) {
                if (death != nullptr) {
                    NewParticuleElement(death, &at, &velocity, 0, 0);
                }
                burst->live--;
            }
        } else if (p->life <= 0.0f) {
            burst->live--;
            if (death != nullptr) {
                const fvector end = EndPoint(p, programs);
                NewParticuleElement(death, &end, nullptr, 0, 0);
            }
        }
    }
    // The burst is given back only after the loop, which still reads its particle table.
    if (burst->live == 0) {
        Release(d, burst);
    }
}

}  // namespace

void ControlParticuleBase(t_Particule_base *definition)
{
    if (!_ParticuleBase.started || IsListEmpty(&definition->bursts)) {
        return;
    }
    ObtainSemaphore(&_ParticuleBase.sem);
    StartTimeUnit(&definition->stopwatch);
    const float dt = ParticuleFrameTime();
    const bool programs = _ParticuleBase.vertexprograms != 0;
    // Bursts that this frame's trails and deaths add wait for the next frame.
    t_Node *last = definition->bursts.tailpred;
    for (t_Node *n = definition->bursts.head; n->succ != nullptr;) {
        // The successor is read first, because StepBurst may move this node to the free list,
        // where its links lead elsewhere.
        t_Node *next = n->succ;
        const bool end = n == last;
        StepBurst(definition, reinterpret_cast<t_Element *>(n), dt, programs);
        if (end) {
            break;
        }
        n = next;
    }
    StopTimeUnit(&definition->stopwatch);
    XReleaseSemaphore(&_ParticuleBase.sem);
}

void ControlParticuleSystem(t_List *list)
{
    if (list == nullptr || list->head == nullptr || !_ParticuleBase.started) {
        return;
    }
    // ControlParticuleBase obtains the same semaphore again inside this hold, so it must nest
    // within one task. The outer hold keeps the drawing out until the whole list is stepped.
    ObtainSemaphore(&_ParticuleBase.sem);
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *d = reinterpret_cast<t_Particule_base *>(n);
        if (d->livebursts != 0) {
            ControlParticuleBase(d);
        }
    }
    XReleaseSemaphore(&_ParticuleBase.sem);
}
