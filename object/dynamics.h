// The dynamics system and its worlds. One cDynamics, made at start-up, holds what all
// worlds share: the run flags, the sub-step time, the contact pool, the table of colliding
// pairs, the "Dynamics" semaphore and the media. A cDynWorld per scene owns its objects
// and joints and steps them: one broad phase, then four sub-steps of Control, Collision,
// Contacts and Forces, then every object's end of step. Every world operation holds the
// semaphore, so the control pass, the display pass and the editors never interleave.
//
// The simulation repeats bit for bit from the same state and inputs: a step advances by
// the sub-step time only (the clock it reads feeds the phase stopwatches alone); draws
// that change the simulation come from the world's own random stream; what steps read of
// the game is taken into the world at reset and saved with its state.
// Sections: owning lists, the dynamics system, worlds.
#pragma once
#include <atomic>
#include <cstdint>
#include "exec/lists.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "geodex/numbers.h"
#include "object/body.h"
#include "object/contact.h"
#include "object/dynobject.h"
#include "object/media.h"

struct t_scene;

// ---- owning lists ----------------------------------------------------------------------------

constexpr uint8_t PTRNODE_OWNED = 0x80;        // removing the node deletes its entry
constexpr uint16_t PTRNODE_VEHICLE = 1;        // node type of a vehicle in a world's object list

struct T_PTR_NODE {
    t_Node node;                     // name: the entry's name text, not owned
    uint8_t flags = 0;               // PTRNODE_OWNED
    void *object = nullptr;
};

// A list of pointer nodes; the deleter destroys an owned entry.
class cPtrList {
public:
    t_List list{};

    explicit cPtrList(void (*deleter)(void *entry) = nullptr);
    ~cPtrList();
    cPtrList(const cPtrList &) = delete;
    cPtrList &operator=(const cPtrList &) = delete;
    T_PTR_NODE *Add(void *entry, char *name, bool owned);   // at the tail; null when memory is short
    void Clear();                    // from the head
    void ClearFromTail();
    T_PTR_NODE *First() const;       // null when empty
    static T_PTR_NODE *Next(const T_PTR_NODE *node);   // null past the tail

private:
    void (*deleter)(void *entry);
    void Remove(T_PTR_NODE *node);
};

class cJointList : public cPtrList {
public:
    cJointList();
};

// ---- the dynamics system ----------------------------------------------------------------------

constexpr uint32_t DYNAMICS_RUN = 0x1;         // the worlds step and display
constexpr uint32_t DYNAMICS_PAUSE = 0x2;       // the step does nothing
constexpr uint32_t DYNAMICS_RACE = 0x4;        // set by the race game; the car sound skips
constexpr uint8_t DYNDEBUG_FORCES = 0x1;
constexpr uint8_t DYNDEBUG_GEOMETRY = 0x2;
constexpr uint8_t DYNDEBUG_BOUNDS = 0x4;
constexpr uint8_t DYNDEBUG_DISPLAY = 0x8;
constexpr uint32_t DYNAMICS_SUBSTEPS = 4;

struct T_COLLISION_PAIR {
    cObject *a;
    cObject *b;
};

class cDynamics {
public:
    std::atomic<uint32_t> flags{0};            // DYNAMICS_
    std::atomic<uint8_t> debug{0};             // DYNDEBUG_
    uint32_t substep = 0;                      // index of the sub-step in progress
    uint32_t substeps = DYNAMICS_SUBSTEPS;
    float substeptime = 0.0f;                  // s: control period x 0.001 / sub-steps
    float invsubsteptime = 0.0f;               // 1/s
    cContact *contacts = nullptr;              // the pool
    uint32_t contactcapacity = 0;
    uint32_t contactsused = 0;
    T_COLLISION_PAIR *pairs = nullptr;
    uint32_t paircapacity = 0;                 // objects x objects
    uint32_t pairsused = 0;
    t_Semaphore semaphore{};                   // "Dynamics"
    cGas air;
    cLiquid water;

    cDynamics(uint32_t objects, uint32_t contactcount);
    ~cDynamics();
    cDynamics(const cDynamics &) = delete;
    cDynamics &operator=(const cDynamics &) = delete;
};

extern cDynamics *_Dynamics;

void InitDynamics(uint32_t objects, uint32_t contacts);   // start-up: 50 and 1000
void CloseDynamics();
bool AddCollisionPair(cObject *a, cObject *b);            // false when the table is full

// Takes the "Dynamics" semaphore for a scope.
class cDynamicsLock {
public:
    cDynamicsLock() { ObtainSemaphore(&_Dynamics->semaphore); }
    ~cDynamicsLock() { XReleaseSemaphore(&_Dynamics->semaphore); }
    cDynamicsLock(const cDynamicsLock &) = delete;
    cDynamicsLock &operator=(const cDynamicsLock &) = delete;
};

// ---- worlds --------------------------------------------------------------------------------------

constexpr uint32_t SIM_CAR_SLOTS = 16;         // cars whose own settings the world keeps, by vehicle number
constexpr uint32_t SIM_CAR_AIDS = 4;

// What a car's steps read of its player, taken in when the car resets: a replay then
// steers and brakes as recorded, whatever controller plays it back.
struct T_SIM_CAR_SETTINGS {
    float steeringexponent = 1.0f;   // of the steering byte's share of full lock
    float steeringstrength = 1.0f;   // the controller's analogue strength it came from
    uint8_t aids[SIM_CAR_AIDS]{};    // anti-lock, traction control, yaw stability, flight stabiliser
};

// What the steps read of the game, taken in at reset.
struct T_SIM_SETTINGS {
    uint32_t gameflags = 0;          // the game's flag word
    uint16_t difficulty = 0;         // 0..100
    float difficultyscale = 0.0f;
    T_SIM_CAR_SETTINGS cars[SIM_CAR_SLOTS]{};
};

constexpr uint32_t SIM_CAR_RECORD_SIZE = 12;   // bytes of one car's settings in the world's record
constexpr uint32_t WORLD_STATE_SIZE = 20 + SIM_CAR_SLOTS * SIM_CAR_RECORD_SIZE;   // bytes of the world's own record

// The phase stopwatches, shared by all worlds.
extern T_TIMEUNIT DynControlTime, DynCollisionTime, DynPrepareTime, DynContactsTime, DynForcesTime,
    DynDisplayTime;

class cDynWorld {
public:
    uint32_t statesize = 0;          // bytes: the GetStateSize of every object
    cPtrList objects;                // cObject entries
    cJointList joints;
    fvector gravity{0.0f, 0.0f, -9.81f};   // m/s²
    T_REST_PARAMS rest{};            // given to every body added
    t_scene *scene = nullptr;
    T_RANDOM_STREAM random{};        // the simulation's draws; seeded at reset
    uint32_t seed = 1;               // of the stream at the next reset
    T_SIM_SETTINGS settings{};
    uint8_t savedworld[WORLD_STATE_SIZE]{};   // the world's record at the last SaveObjectStates
    bool saved = false;

    explicit cDynWorld(t_scene *owner);
    ~cDynWorld();
    cDynWorld(const cDynWorld &) = delete;
    cDynWorld &operator=(const cDynWorld &) = delete;

    T_PTR_NODE *AddObject(cObject *object);
    uint32_t AddObjectNode(T_PTR_NODE *node);      // the state size added
    uint32_t RemoveObjectNode(T_PTR_NODE *node);   // the state size taken away
    void Step();
    void UpdateDisplay();
    void ResetObjects();             // also takes in the game settings and seeds the stream
    void SaveObjectStates();
    void RestoreObjectStates();

    // ---- the simulation's own state ----
    int32_t Random() { return GetRandomStream(&random); }   // 0..32767, simulation only
    float RandomRange(float a, float b) { return RandomStreamRange(&random, a, b); }
    void SetSettings(const T_SIM_SETTINGS &values);   // a deliberate change between steps
    uint32_t GetWorldStateSize() const { return WORLD_STATE_SIZE + statesize; }
    // The world's record, then every object's state in list order: GetWorldStateSize bytes.
    void SaveWorldState(uint8_t *buffer);
    // False, logged and nothing changed, when size is not the world's state size.
    bool LoadWorldState(const uint8_t *buffer, uint32_t size);
    // The world's own record alone (WORLD_STATE_SIZE bytes): the stream and the settings.
    void SaveWorldRecord(uint8_t *buffer) const;
    void LoadWorldRecord(const uint8_t *buffer);

private:
    void PrepareCollision();
    void ControlPhase();
    void CollisionPhase();
    void ForcesPhase();
};

// Keyed link lists: the objects of a world's list by the type word of their link node.
// Flag 0 takes the first node whose key equals key, flag 1 the first whose key differs;
// null at the end (and for an empty list). (world, 0, 1) walks every car.
cObject *GetFirstListObject(const cDynWorld *owner, uint16_t key, uint16_t flag);
// From the node after the object's own link node.
cObject *GetNextListObject(const cObject *object, uint16_t key, uint16_t flag);

// The scene's release hook: destroys the world.
void FreeDynWorld(cDynWorld *world);

// Called by every world's step before anything moves, inside the "Dynamics" semaphore:
// the replays take and restore their snapshots there, between two steps. Null: none.
extern void (*_DynStepHook)(cDynWorld *world);
// Called by the control phase before (stage 0) and after (stage 1) every object's Control:
// the car module runs the cars' own force steps there, on worker threads, and then their
// race steps in list order.
extern void (*_DynControlHook)(cDynWorld *world, uint32_t stage);
