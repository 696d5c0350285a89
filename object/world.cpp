/*
 * Runs a simulated world whose objects sit in one list that deletes them. A step builds the
 * candidate pairs once, then runs control, collision, contact solving and forces in each substep,
 * and closes with EndStep on every object. The pairs, flags and substep counter live in the shared
 * _Dynamics; the phases take no lock themselves and rely on the one Step holds. The rest adds and
 * removes objects, and resets, saves and restores them together with the world's random stream,
 * seed and settings.
 */
#include "object/dynamics.h"

#include <cmath>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/display.h"
#include "object/gameservices.h"
#include "object/geom.h"
#include "object/internal.h"
#include "vision/scene.h"

using namespace dyn;

// Both hooks run under the dynamics lock, and null skips them. The step hook comes once, before
// the pairs are built; the control hook comes twice in each substep, with stage 0 before the
// objects' Control and 1 after it.
void (*_DynStepHook)(cDynWorld *world) = nullptr;
void (*_DynControlHook)(cDynWorld *world, uint32_t stage) = nullptr;

T_TIMEUNIT DynControlTime, DynCollisionTime, DynPrepareTime, DynContactsTime, DynForcesTime, DynDisplayTime;

namespace {

cObject *ObjectOf(const T_PTR_NODE *node)
{
    return static_cast<cObject *>(node->object);
}

// The next node is read after f returns, so f must not unlink or free the node it was called for.
template <typename F>
void ForEachObject(const cPtrList &list, F f)
{
    for (T_PTR_NODE *node = list.First(); node != nullptr; node = cPtrList::Next(node)) {
        f(ObjectOf(node));
    }
}

template <typename F>
uint32_t Timed(T_TIMEUNIT *unit, F f)
{
    StartTimeUnit(unit);
    f();
    return StopTimeUnit(unit);
}

bool Steppable()
{
    // One load serves both tests, so the run and pause bits come from the same moment.
    const uint32_t flags = _Dynamics->flags.load(std::memory_order_acquire);
    return (flags & DYNAMICS_RUN) && !(flags & DYNAMICS_PAUSE);
}

// The display phase waits while the device is deactivated (its resources are gone).
bool DisplayActive()
{
    T_DISPLAY *display = _LimnerBase.display;
    if (display == nullptr) {
        return true;
    }
    ObtainSemaphore(&_LimnerBase.displaysem);
    const bool active = display->lost == 0;
    XReleaseSemaphore(&_LimnerBase.displaysem);
    return active;
}

bool Collides(const cObject *o)
{
    // Passing this test guarantees a geometry, which the pair loops then use without a null check.
    return !(o->flags & OBJECT_NO_COLLISION) && o->geometry != nullptr;
}

// A pair of two moving objects is met only when neither keeps to the static world.
bool Meet(const cObject *a, const cObject *b)
{
    // A flagged car still meets an object without a body; two objects with bodies are refused as
    // soon as either carries the flag.
    return a->body == nullptr || b->body == nullptr || !((a->flags | b->flags) & OBJECT_STATIC_COLLISION_ONLY);
}

void DispatchCollide(cGeom *a, cGeom *b)
{
    if (b->type <= GEOM_LAST_TYPE) {
        a->Collide(b->type, b);
    }
}

// The node's object joins the world: its back link, the world's rest parameters, its state
// counted in. The object's state size is returned.
uint32_t TakeInObject(cDynWorld *world, T_PTR_NODE *node)
{
    cObject *object = ObjectOf(node);
    object->node = node;
    if (object->body != nullptr) {
        object->body->rest = world->rest;
    }
    const uint32_t size = object->GetStateSize();
    // RemoveObjectNode subtracts GetStateSize again, so an object's size must stay the same while
    // it is in the world, or the total drifts.
    world->statesize += size;
    return size;
}

}  // namespace

// ---- life --------------------------------------------------------------------------------------

cDynWorld::cDynWorld(t_scene *owner) : objects([](void *entry) { delete static_cast<cObject *>(entry); })
{
    InitBodyParams(&rest);
    AddUserTimeObject(&DynControlTime.elapsed, "Control");
    AddUserTimeObject(&DynCollisionTime.elapsed, "Collision");
    AddUserTimeObject(&DynPrepareTime.elapsed, "Prepare Collision");
    AddUserTimeObject(&DynContactsTime.elapsed, "Contacts");
    AddUserTimeObject(&DynForcesTime.elapsed, "Forces");
    AddUserTimeObject(&DynDisplayTime.elapsed, "Display");
    scene = owner;
    if (scene != nullptr) {
        scene->dynamics = this;
    }
}

cDynWorld::~cDynWorld()
{
    // The lists are emptied here, under the lock, only while the dynamics base exists; objects go
    // before joints, each list from its tail.
    if (_Dynamics != nullptr) {
        cDynamicsLock lock;
        objects.ClearFromTail();
        joints.ClearFromTail();
    }
    // The scene may have been given another world since, and that link must survive.
    if (scene != nullptr && scene->dynamics == this) {
        scene->dynamics = nullptr;
    }
}

void FreeDynWorld(cDynWorld *world)
{
    delete world;
}

// ---- objects ------------------------------------------------------------------------------------

T_PTR_NODE *cDynWorld::AddObject(cObject *object)
{
    cDynamicsLock lock;
    T_PTR_NODE *node = objects.Add(object, object->name.text, true);
    if (node != nullptr) {
        TakeInObject(this, node);
    }
    return node;
}

// Takes a node that already carries its object, so nothing is allocated and there is no failure to
// report, unlike AddObject, which can return null.
uint32_t cDynWorld::AddObjectNode(T_PTR_NODE *node)
{
    cDynamicsLock lock;
    AddTail(&objects.list, &node->node);
    node->flags |= PTRNODE_OWNED;
    node->node.name = ObjectOf(node)->name.text;
    return TakeInObject(this, node);
}

// Only unlinks: neither the node nor its object is deleted here, so both remain the caller's to
// deal with.
uint32_t cDynWorld::RemoveObjectNode(T_PTR_NODE *node)
{
    cDynamicsLock lock;
    SubNode(&node->node);
    // unlinked for good: the object's destructor must not unlink it a second time
    node->node.succ = node->node.pred = nullptr;
    const uint32_t size = ObjectOf(node)->GetStateSize();
    statesize -= size;
    return size;
}

// ---- the step --------------------------------------------------------------------------------------

void cDynWorld::PrepareCollision()
{
    // The pairs found here serve all substeps of the step, so the count restarts only once per
    // step.
    _Dynamics->pairsused = 0;
    ForEachObject(objects, [](cObject *o) {
        if (o->geometry != nullptr) {
            o->geometry->ClearNeighbours();
        }
    });
    for (T_PTR_NODE *na = objects.First(); na != nullptr; na = cPtrList::Next(na)) {
        cObject *a = ObjectOf(na);
        if (!Collides(a)) {
            continue;
        }
        fvector ca;
        a->geometry->GetWorldCentre(&ca);
        // Starting behind na meets each pair once and never an object with itself: A, B, C give
        // AB, AC, BC.
        for (T_PTR_NODE *nb = cPtrList::Next(na); nb != nullptr; nb = cPtrList::Next(nb)) {
            cObject *b = ObjectOf(nb);
            if (!Collides(b) || !Meet(a, b)) {
                continue;
            }
            fvector cb;
            b->geometry->GetWorldCentre(&cb);
            const fvector d = FVectorSub(ca, cb);
            const float reach = a->geometry->radius + b->geometry->radius;
            // Squares are compared to avoid a root. With radii 2 and 3 the reach is 5: a distance
            // of 4 passes as 16 < 25, while exactly 5 does not. The pair must also be accepted by
            // AddCollisionPair before either geometry prepares for the other.
            if (FVectorDot(d, d) < reach * reach && AddCollisionPair(a, b)) {
                a->geometry->PrepareCollision(b->geometry);
                b->geometry->PrepareCollision(a->geometry);
            }
        }
    }
}

void cDynWorld::ControlPhase()
{
    // Clearing comes before the stage 0 hook, so forces that the hook or Control adds last until
    // this substep's integration, and none carry over from the substep before.
    ForEachObject(objects, [](cObject *o) {
        if (o->body != nullptr) {
            o->body->ClearAccumulators();
        }
        o->ClearDebugVectors();
    });
    if (_DynControlHook != nullptr) {
        _DynControlHook(this, 0);
    }
    ForEachObject(objects, [](cObject *o) { o->Control(); });
    if (_DynControlHook != nullptr) {
        _DynControlHook(this, 1);
    }
}

void cDynWorld::CollisionPhase()
{
    // Every geometry is updated before the first pair is tested, so no test mixes an updated
    // geometry with a stale one.
    ForEachObject(objects, [](cObject *o) {
        if (o->geometry != nullptr) {
            o->geometry->UpdateStep();
        }
    });
    const cDynamics *d = _Dynamics;
    for (uint32_t i = 0; i < d->pairsused; i++) {
        cGeom *a = d->pairs[i].a->geometry;
        cGeom *b = d->pairs[i].b->geometry;
        // Each geometry gets its own call with the other's type, so both sides have a chance to
        // respond.
        DispatchCollide(a, b);
        DispatchCollide(b, a);
    }
}

void cDynWorld::ForcesPhase()
{
    const fvector g = gravity;
    ForEachObject(objects, [&g](cObject *o) {
        cBody *body = o->body;
        // Objects without a body or with OBJECT_NO_DYNAMICS get no gravity and are not integrated,
        // though they still take part in control and collision.
        if (body == nullptr || (o->flags & OBJECT_NO_DYNAMICS)) {
            return;
        }
        // The weight is gravity times mass in world axes, for instance -9.8 times 1000 gives
        // -9800; invmatrix turns it into the local terms in which it is applied at the centre of
        // mass.
        fvector world = FVectorScale(g, body->mass), local;
        ApplyFMatrixFV(&body->invmatrix, &world, &local);
        o->AddDebugForce(&body->com, &local);
        body->AddForce(&body->com, &local);
        // Integration comes last, once control, contacts and gravity have all had their turn in
        // this substep.
        body->Integrate();
    });
}

void cDynWorld::Step()
{
    if (!Steppable()) {
        return;
    }
    cDynamicsLock lock;
    if (_DynStepHook != nullptr) {
        _DynStepHook(this);
    }
    cDynamics *d = _Dynamics;
    Timed(&DynPrepareTime, [this] { PrepareCollision(); });
    uint32_t control = 0, collision = 0, contacts = 0, forces = 0;
    // The counter is a member of the shared base, so code called from the phases can read which
    // substep is running.
    for (d->substep = 0; d->substep < d->substeps; d->substep++) {
        control += Timed(&DynControlTime, [this] { ControlPhase(); });
        collision += Timed(&DynCollisionTime, [this] { CollisionPhase(); });
        contacts += Timed(&DynContactsTime, [] { SolveContacts(); });
        forces += Timed(&DynForcesTime, [this] { ForcesPhase(); });
    }
    // Each unit timed only single substeps; the sums replace that, so the registered figures cover
    // the whole step.
    DynControlTime.elapsed = control;
    DynCollisionTime.elapsed = collision;
    DynContactsTime.elapsed = contacts;
    DynForcesTime.elapsed = forces;
    // Runs once per step, after the last substep, not once per substep.
    ForEachObject(objects, [](cObject *o) { o->EndStep(); });
}

// ---- display, reset, save and restore -----------------------------------------------------------------

void cDynWorld::UpdateDisplay()
{
    // The pause flag is not tested, so a paused world is still displayed.
    if (!(_Dynamics->flags.load(std::memory_order_acquire) & DYNAMICS_RUN) || !DisplayActive()) {
        return;
    }
    cDynamicsLock lock;
    StartTimeUnit(&DynDisplayTime);
    ForEachObject(objects, [](cObject *o) { o->UpdateDisplay(); });
    Game_SnapshotPlayerCameras();
    StopTimeUnit(&DynDisplayTime);
}

void cDynWorld::ResetObjects()
{
    cDynamicsLock lock;
    // Settings and random stream are set before any object resets, so a Reset that reads them
    // finds the new values. Reseeding from the same seed restarts the same random sequence each
    // time.
    settings.gameflags = _GameDynamicsBase.flags;
    settings.difficulty = _GameDynamicsBase.difficulty;
    settings.difficultyscale = _GameDynamicsBase.difficultyscale;
    SeedRandomStream(&random, seed);
    ForEachObject(objects, [](cObject *o) { o->Reset(); });
}

void cDynWorld::SetSettings(const T_SIM_SETTINGS &values)
{
    cDynamicsLock lock;
    settings = values;
}

void cDynWorld::SaveObjectStates()
{
    cDynamicsLock lock;
    SaveWorldRecord(savedworld);
    saved = true;
    ForEachObject(objects, [](cObject *o) {
        const uint32_t size = o->GetStateSize();
        if (size == 0) {
            return;
        }
        // The buffer is allocated at the first save and reused afterwards, which relies on an
        // unchanged state size. If the allocation fails the object goes unsaved, and a restore
        // merely resets it.
        if (o->statebuffer == nullptr) {
            o->statebuffer = static_cast<uint8_t *>(AllocMemC(size));
        }
        if (o->statebuffer != nullptr) {
            o->SaveState(o->statebuffer);
        }
    });
}

void cDynWorld::RestoreObjectStates()
{
    cDynamicsLock lock;
    // All resets finish before the first state is loaded, so no object's reset can disturb a
    // neighbour that is already restored.
    ForEachObject(objects, [](cObject *o) { o->Reset(); });
    ForEachObject(objects, [](cObject *o) {
        if (o->statebuffer != nullptr) {
            o->LoadState(o->statebuffer);
        }
    });
    if (saved) {
        LoadWorldRecord(savedworld);
    }
    ForEachObject(objects, [](cObject *o) { o->EndStep(); });
    Game_SnapshotPlayerCameras();
}

// ---- the simulation's own state ---------------------------------------------------------------------------

void cDynWorld::SaveWorldRecord(uint8_t *buffer) const
{
    // The layout is fixed and little-endian: random state at 0, seed at 4, flags at 8, difficulty
    // at 12, scale at 16, then car n at 20 + n * SIM_CAR_RECORD_SIZE. LoadWorldRecord must change
    // along with it.
    PutLe32(buffer, random.state);
    PutLe32(buffer + 4, seed);
    PutLe32(buffer + 8, settings.gameflags);
    PutLe16(buffer + 12, settings.difficulty);
    // Two filler bytes, written as zero so that equal states give equal records; the loader skips
    // them.
    PutLe16(buffer + 14, 0);
    PutLeFloat(buffer + 16, settings.difficultyscale);
    uint8_t *p = buffer + 20;
    for (const T_SIM_CAR_SETTINGS &car : settings.cars) {
        PutLeFloat(p, car.steeringexponent);
        PutLeFloat(p + 4, car.steeringstrength);
        std::memcpy(p + 8, car.aids, SIM_CAR_AIDS);
        p += SIM_CAR_RECORD_SIZE;
    }
}

void cDynWorld::LoadWorldRecord(const uint8_t *buffer)
{
    random.state = Le32(buffer);
    seed = Le32(buffer + 4);
    settings.gameflags = Le32(buffer + 8);
    settings.difficulty = Le16(buffer + 12);
    settings.difficultyscale = LeFloat(buffer + 16);
    const uint8_t *p = buffer + 20;
    for (T_SIM_CAR_SETTINGS &car : settings.cars) {
        car.steeringexponent = LeFloat(p);
        car.steeringstrength = LeFloat(p + 4);
        // A damaged record must not turn every steering angle into a NaN.
        if (!(car.steeringexponent > 0.0f && car.steeringexponent <= 10.0f)) {
            // Zero, negative values, values above 10 and NaN all end here: a NaN fails both
            // comparisons, and the test is negated.
            car.steeringexponent = 1.0f;
        }
        if (!std::isfinite(car.steeringstrength)) {
            car.steeringstrength = 1.0f;
        }
        std::memcpy(car.aids, p + 8, SIM_CAR_AIDS);
        p += SIM_CAR_RECORD_SIZE;
    }
}

void cDynWorld::SaveWorldState(uint8_t *buffer)
{
    cDynamicsLock lock;
    SaveWorldRecord(buffer);
    uint8_t *p = buffer + WORLD_STATE_SIZE;
    // States follow each other in list order with no name or length between them, so loading needs
    // the same objects in the same order. The buffer must have room for the record and every
    // object's state.
    ForEachObject(objects, [&p](cObject *o) {
        o->SaveState(p);
        p += o->GetStateSize();
    });
}

bool cDynWorld::LoadWorldState(const uint8_t *buffer, uint32_t size)
{
    cDynamicsLock lock;
    // The check comes before any change, so a refused state leaves the world as it was.
    if (size != GetWorldStateSize()) {
        myprintf(0, "LoadWorldState: Refused a state of %u bytes: the world's objects hold %u", size,
                 GetWorldStateSize());
        return false;
    }
    // Loaded a first time so that the resets below already see the state's seed, random stream and
    // difficulty.
    LoadWorldRecord(buffer);
    const uint8_t *p = buffer + WORLD_STATE_SIZE;
    ForEachObject(objects, [](cObject *o) { o->Reset(); });
    // A reset takes the cars' settings from their players: the state's own come back.
    LoadWorldRecord(buffer);
    ForEachObject(objects, [&p](cObject *o) {
        o->LoadState(p);
        p += o->GetStateSize();
    });
    ForEachObject(objects, [](cObject *o) { o->EndStep(); });
    Game_SnapshotPlayerCameras();
    return true;
}
