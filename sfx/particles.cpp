// The particle module's state, its streams, the definitions and the emission of bursts.
#include "sfx/particles.h"

#include <cmath>
#include <cstring>
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "geodex/numbers.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/programs.h"
#include "limner/texture.h"
#include "sfx/sfxhooks.h"

// Keeps the particle module's shared state and makes its vertex streams, definitions and bursts.
// InitParticules comes first and picks the program path or the point path; streams, burst rates
// and particle values follow that choice. NewParticuleElement takes a burst from the free list
// under the module semaphore, fills it and hangs it on its definition. KillAllParticules and
// RemoveParticuleBase send bursts back to the free list. The bursts' memory belongs to the element
// blocks, which CloseParticules releases.
T_PARTICULE_MODULE _ParticuleBase;

namespace {

constexpr float kTurn = 6.28318530718f / 8192.0f;    // radians of 1/8192 turn
// These describe T_QUAD_VERTEX and T_POINT_VERTEX in sfx/particledraw.cpp and must change with
// them.
constexpr uint32_t kQuadFvf = 0xAA04C2, kPointFvf = 0x62;
constexpr uint32_t kDefaultPeriod = 16;               // ms

// Overwrites the buffer handles without freeing them, so an existing stream has to go through
// FreeStream first. Position starts at 0.
void InitStream(T_PARTICULE_STREAM *s, uint32_t capacity, uint32_t stride, uint32_t primitive,
                uint32_t batch, uint32_t perbatch)
{
    std::memset(s, 0, sizeof(*s));
    s->capacity = capacity;
    s->stride = stride;
    s->primitive = primitive;
    s->batch = batch;
    s->perbatch = perbatch;
}

bool MakeQuadStream()
{
    T_PARTICULE_STREAM *s = &_ParticuleBase.quads;
    // Four windows of 2048 vertices. One window holds 512 quads, hence 1024 triangles and the 3072
    // indices allocated below.
    InitStream(s, 8192, 84, 4, 2048, 1024);
    s->vertices = AllocVertexBuffer(s->capacity, s->stride, 0x208, kQuadFvf, 0);
    s->indices = AllocIndexBuffer(3072, 0x8, 0);
    if (s->vertices == nullptr || s->indices == nullptr) {
        return false;
    }
    uint16_t indices[3072];
    for (uint16_t k = 0; k < 512; k++) {
        const uint16_t v = uint16_t(4 * k);
        // Two triangles that share the edge from v to v + 2: quad 2 gives 8, 9, 10 and 11, 8, 10.
        // The highest index is 2047, the last vertex of a window.
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 3), v, uint16_t(v + 2)};
        std::memcpy(&indices[6 * k], quad, sizeof(quad));
    }
    return WriteIndexBuffer(s->indices, indices, sizeof(indices), 0);
}

bool MakePointStream()
{
    T_PARTICULE_STREAM *s = &_ParticuleBase.points;
    InitStream(s, 2048, 20, 1, 512, 512);
    s->vertices = AllocVertexBuffer(s->capacity, s->stride, 0x248, kPointFvf, 0);
    return s->vertices != nullptr;
}

// Copes with a half-built stream and with repeated calls, as missing handles are skipped and freed
// ones are cleared.
void FreeStream(T_PARTICULE_STREAM *s)
{
    if (s->vertices != nullptr) {
        FreeVertexBuffer(s->vertices);
    }
    if (s->indices != nullptr) {
        FreeIndexBuffer(s->indices);
    }
    s->vertices = s->indices = nullptr;
}

T_GPU_PROGRAM *OpenParticuleProgram(t_List *list, const char *name)
{
    // A missing program is logged and returned as null, which InitParticules uses to choose the
    // point path.
    if (list == nullptr || !ResourceExists(list, name, 0)) {
        myprintf(1, "InitParticules: No program %s", name);
        return nullptr;
    }
    return reinterpret_cast<T_GPU_PROGRAM *>(OpenResource(list, name, RF_SHARE | RF_LOCKONADD | RF_OPTION8, 0));
}

void ReleaseProgram(T_GPU_PROGRAM **program)
{
    if (*program != nullptr) {
        RemoveResource(&(*program)->resource);
        *program = nullptr;
    }
}

// Locking goes with creating the streams and unlocking with freeing them, so the two calls must
// stay paired.
void SetProgramsLocked(bool locked)
{
    for (T_GPU_PROGRAM *p : {_ParticuleBase.vptparticle, _ParticuleBase.vpparticle, _ParticuleBase.fpparticle}) {
        if (p != nullptr) {
            locked ? LockResource(&p->resource) : UnlockResource(&p->resource);
        }
    }
}

// (rand() x 0.01 modulo r) - r/2: a spread centred on 0.
float Spread(float r)
{
    // With r = 2 a random 350 gives 3.5, modulo 2 is 1.5, less 1 is 0.5. A zero r is kept away
    // from fmod, which would return NaN.
    return r != 0.0f ? std::fmod(float(GetRandom()) * 0.01f, r) - r * 0.5f : 0.0f;
}

float Channel(const T_RGBA &c, uint32_t i)
{
    // Relies on r, g, b and a being four floats in a row in T_RGBA.
    return (&c.r)[i];
}

void SetRates(const t_Particule_base *d, t_Particule *p)
{
    // The last colour has no successor, so it is paired with itself and its rates come out as 0.
    const uint32_t next = p->state + 1u < PARTICULE_COLOURS ? p->state + 1u : p->state;
    for (uint32_t i = 0; i < 4; i++) {
        // Change per second: 0 to 255 over a state of 0.5 s gives 510. InitParticle keeps the
        // duration above zero.
        p->rates[i] = (Channel(d->colours[next], i) - Channel(d->colours[p->state], i)) / p->stateduration;
    }
}

void SetColour(const t_Particule_base *d, t_Particule *p)
{
    const T_RGBA &base = d->colours[p->state];
    // Worked out from the start of the state each time, so rounding does not build up over the
    // frames.
    const T_RGBA c = {base.r + p->rates[0] * p->statetime, base.g + p->rates[1] * p->statetime,
                      base.b + p->rates[2] * p->statetime, base.a + p->rates[3] * p->statetime};
    p->colour = GetConstantTRGBA(&c);
}

// Returns true when the state advanced.
bool AdvanceState(t_Element *burst, t_Particule *p, float dt)
{
    // Moves on by at most one state in a call and drops the excess time: 0.4 s plus 0.3 s in a
    // state of 0.5 s starts the next state at 0, not 0.2.
    p->statetime += dt;
    if (p->statetime < p->stateduration) {
        return false;
    }
    p->state = uint16_t(p->state + 1u < burst->states ? p->state + 1u : 0u);
    p->statetime = 0.0f;
    return true;
}

void ColourStatesAndColours(t_Element *burst, t_Particule *p, float dt)
{
    // The rates belong to one pair of colours, so they are renewed before the colour is worked out
    // from the new state.
    if (AdvanceState(burst, p, dt)) {
        SetRates(burst->owner, p);
    }
    SetColour(burst->owner, p);
}

// For the program path, where DrawQuads itself finds the next colour and the state fraction from
// state and statetime.
void ColourStatesOnly(t_Element *burst, t_Particule *p, float dt)
{
    AdvanceState(burst, p, dt);
}

// Returns null when the texture has no frames, and DrawQuads then uses the whole texture. Frames
// past the end give the last one: frame 12 of 8 reads entry 7. The pointer goes into the texture's
// own table.
const float *FrameEntry(const t_Element *burst, uint32_t frame)
{
    if (burst->frames == nullptr || burst->frames->used == 0) {
        return nullptr;
    }
    const uint32_t last = burst->frames->used - 1;
    return reinterpret_cast<const float *>(burst->frames->data + burst->frames->entrysize * (frame < last ? frame : last));
}

void AnimateOnce(t_Element *burst, t_Particule *p, float dt)
{
    p->frameacc += dt * p->framerate;
    // The accumulator keeps growing while the step is capped, so the animation rests on its last
    // frame: from 2 to 6 with 5.3 accumulated gives frame 6.
    const float steps = std::fmin(p->frameacc, float(burst->animto - burst->animfrom));
    p->frame = uint16_t(burst->animfrom + uint32_t(std::fmax(steps, 0.0f)));
    p->entry = FrameEntry(burst, p->frame);
}

void AnimateLoop(t_Element *burst, t_Particule *p, float dt)
{
    p->frameacc += dt * p->framerate;
    const uint32_t span = uint32_t(burst->animto - burst->animfrom);
    // Wraps below the span, so animto itself is not shown: from 2 to 6, an accumulator of 5.3
    // becomes 1.3 and gives frame 3. A zero span must not reach fmod.
    if (p->frameacc >= float(span) && span != 0) {
        p->frameacc = std::fmod(p->frameacc, float(span));
    }
    p->frame = uint16_t(burst->animfrom + uint32_t(std::fmax(p->frameacc, 0.0f)));
    p->entry = FrameEntry(burst, p->frame);
}

// Keeps room for one entry more than asked for. ResizeTable is given the growth, not the new size:
// capacity 10 and count 20 ask for 11 more.
bool ReserveParticles(t_Element *burst, uint32_t count)
{
    if (burst->particles.capacity > count) {
        return true;
    }
    return ResizeTable(&burst->particles, count + 1 - burst->particles.capacity);
}

// Copies what a burst needs from its definition, in the units of the current path. owner must be
// set before any particle is aged, as the colour functions read the colours through it.
void SetupBurst(t_Particule_base *d, t_Element *burst)
{
    const bool programs = _ParticuleBase.vertexprograms != 0;
    // Used only as a divisor for the point path's rates, so a lifetime of zero or less counts as
    // 1.
    const float life = d->lifetime > 0.0f ? d->lifetime : 1.0f;
    if (programs) {
        // Relative growth over a whole life: 8 to 16 gives 1. The point path instead has size per
        // second, 2 for the same sizes and a life of 4.
        burst->sizerate = d->startsize != 0.0f ? (d->endsize - d->startsize) / d->startsize : 0.0f;
        burst->angularacc = (d->endrot - d->startrot) * kTurn * 0.5f;
        burst->colourfunc = ColourStatesOnly;
    } else {
        burst->sizerate = (d->endsize - d->startsize) / life;
        burst->angularacc = (d->endrot - d->startrot) * kTurn / life;
        // With a single state the colour stays as InitParticle set it, so no function is needed.
        burst->colourfunc = d->states > 1 ? ColourStatesAndColours : nullptr;
    }
    burst->angularspeed = d->startrot * kTurn;
    burst->word = 0;
    burst->states = d->states;
    burst->animfrom = d->animfrom;
    burst->animto = d->animto;
    // Each burst gets its own copy of the attachments, countdown included.
    std::memcpy(burst->attach, d->attach, sizeof(burst->attach));
    burst->frames = d->texture != nullptr && d->texture->cuts != nullptr && d->texture->cuts->used != 0 ? d->texture->cuts : nullptr;
    burst->animfunc = nullptr;
    // An empty or reversed frame range means no animation. Mode 4 has no function either, since
    // InitParticle picks its frame once.
    if (d->animfrom < d->animto) {
        burst->animfunc = d->animmode == 1 ? AnimateOnce : d->animmode == 2 ? AnimateLoop : nullptr;
    }
    burst->owner = d;
}

void InitParticle(t_Particule_base *d, t_Element *burst, t_Particule *p, const fvector *position,
                  const fvector &velocity, float scale)
{
    // State, state time and frame accumulator all rely on starting from zero.
    std::memset(p, 0, sizeof(*p));
    p->x = position->x;
    p->y = position->y;
    p->z = position->z;
    p->vx = velocity.x + Spread(d->remit[0]);
    p->vy = velocity.y + Spread(d->remit[1]);
    p->vz = velocity.z + Spread(d->remit[2]);
    float life = d->lifetime;
    if (d->rlifetime != 0.0f) {
        // Spreads the lifetime evenly to both sides: 4 with an rlifetime of 1 falls between 3 and
        // 5.
        life = std::fmax(d->lifetime + std::fmod(float(GetRandom()) * 0.001f, 2.0f * d->rlifetime) - d->rlifetime, 0.001f);
    }
    // Fast bursts live shorter: at a speed of 2 the scale is 0.5 and 4 s become 2 s.
    life *= scale;
    // A zero life would divide below.
    life = std::fmax(life, 0.001f);
    p->life = p->lifetime = life;
    p->invlifetime = 1.0f / life;
    p->stateduration = life / float(d->states);
    // Needs the state duration from the line above, because the rates divide by it.
    SetRates(d, p);
    p->colour = d->packed[0];
    SetColour(d, p);
    p->size = d->startsize;
    // A randrot of 8192 allows any angle of a full turn, 2048 the first quarter.
    p->angle = d->randrot > 0.0f ? float(GetRandom()) / 32768.0f * d->randrot * kTurn : 0.0f;
    p->weight = d->weight;
    p->frame = d->animfrom;
    const float span = float(d->animto) - float(d->animfrom);
    if (d->animfrom < d->animto) {
        if (d->animmode == 1) {
            // Runs through the range once in a life: 4 frames over 2 s is 2 frames per second.
            p->framerate = span / life;
        } else if (d->animmode == 2) {
            // animspeed stretches the loop: 2 makes one round last two lifetimes. Zero counts as 1
            // to keep the division valid.
            p->framerate = span / (float(d->animspeed != 0 ? d->animspeed : 1) * life);
        } else if (d->animmode == 4) {
            // animto is left out of the draw: from 2 to 6 picks 2, 3, 4 or 5.
            p->frame = uint16_t(d->animfrom + uint32_t(GetRandom()) % uint32_t(d->animto - d->animfrom));
        }
    }
    // Looked up here for bursts without an animation function, which would otherwise keep a null
    // entry.
    p->entry = FrameEntry(burst, p->frame);
}

// Ages a new particle's life, colour and frame, but does not move it.
void PreAge(t_Element *burst, t_Particule *p, float preage)
{
    float age = preage;
    // A particle that would already be dead is aged by its whole life and left with 0.01 s, so it
    // still starts out alive.
    if (p->life - age <= 0.0f) {
        age = p->life;
        p->life = 0.01f;
    } else {
        p->life -= age;
    }
    if (burst->colourfunc != nullptr) {
        burst->colourfunc(burst, p, age);
    }
    if (burst->animfunc != nullptr) {
        burst->animfunc(burst, p, age);
    }
}

}  // namespace

// ---- the module ----------------------------------------------------------------------

float ParticuleFrameTime()
{
    // Seconds per control step; a period of 0 means the default of 16 ms, so 0.016.
    return float(_ExecBase.controlperiod != 0 ? _ExecBase.controlperiod : kDefaultPeriod) * 0.001f;
}

bool InitParticuleStreams()
{
    // Buffers need a display; without one the module runs on with no streams, and
    // DisplayParticuleSystem returns early.
    if (_LimnerBase.display == nullptr) {
        return false;
    }
    if (_ParticuleBase.vertexprograms) {
        SetProgramsLocked(true);
        return MakeQuadStream();
    }
    return MakePointStream();
}

void FreeParticuleStreams()
{
    // The quad buffer tells that the programs were locked along with it, so it has to be tested
    // before FreeStream clears the handle.
    if (_ParticuleBase.quads.vertices != nullptr) {
        SetProgramsLocked(false);
    }
    FreeStream(&_ParticuleBase.quads);
    FreeStream(&_ParticuleBase.points);
}

// Lets go of the device buffers only; definitions and bursts stay, and RestoreParticuleStreams
// builds the buffers again.
void ReleaseParticuleStreams()
{
    FreeParticuleStreams();
}

void RestoreParticuleStreams()
{
    if (_ParticuleBase.started) {
        InitParticuleStreams();
    }
}

void SetParticulePath(uint32_t programs)
{
    // Comes before the flag changes, because making new streams overwrites the handles of the old
    // ones.
    FreeParticuleStreams();
    // A wish for programs is granted only if the vertex program was opened; otherwise the points
    // are used.
    _ParticuleBase.vertexprograms = programs != 0 && _ParticuleBase.vpparticle != nullptr ? 1 : 0;
    InitParticuleStreams();
}

uint32_t InitParticules()
{
    if (_ParticuleBase.started) {
        return 1;
    }
    // Wipes handles and lists alike, which is why the started test above must come first.
    std::memset(&_ParticuleBase, 0, sizeof(_ParticuleBase));
    T_DISPLAY *display = _LimnerBase.display;
    if (display != nullptr && GetVertexProgramVersion() >= 0x100) {
        _ParticuleBase.vptparticle = OpenParticuleProgram(&display->vertexprograms, "VP_tparticle");
        _ParticuleBase.vpparticle = OpenParticuleProgram(&display->vertexprograms, "VP_particle");
        _ParticuleBase.fpparticle = OpenParticuleProgram(&display->fragmentprograms, "FP_particle");
        // Without its programs the quad path cannot draw: the points can.
        _ParticuleBase.vertexprograms = _ParticuleBase.vpparticle != nullptr ? 1 : 0;
    }
    // The result is not needed: drawing tests for the buffers itself.
    InitParticuleStreams();
    InitSemaphore(&_ParticuleBase.sem, "Particle");
    InitList(&_ParticuleBase.freeelements, "FreeElements", FreeParticuleElement, 0);
    InitList(&_ParticuleBase.elementblocks, "ElementBlocks", FreeNodeData, 0);
    // Set once the semaphore and the lists exist, as the other entry points take this flag as
    // leave to use them.
    _ParticuleBase.started = 1;
    InstallParticuleHooks();
    return 1;
}

void CloseParticules()
{
    if (!_ParticuleBase.started) {
        return;
    }
    RemoveParticuleHooks();
    // Free bursts lie inside the blocks, so they are unlinked and their tables emptied before the
    // blocks go.
    EmptyList(&_ParticuleBase.freeelements, 0);
    EmptyList(&_ParticuleBase.elementblocks, sizeof(T_NAME_NODE));
    FreeSemaphore(&_ParticuleBase.sem);
    // Unlocks the programs through their pointers, so it must precede the releases below.
    FreeParticuleStreams();
    ReleaseProgram(&_ParticuleBase.vptparticle);
    ReleaseProgram(&_ParticuleBase.vpparticle);
    ReleaseProgram(&_ParticuleBase.fpparticle);
    _ParticuleBase.started = 0;
}

// Bursts live in blocks; the free list only unlinks them, their tables go here.
void FreeParticuleElement(t_Node *node)
{
    SubNode(node);
    EmptyTable(&reinterpret_cast<t_Element *>(node)->particles);
}

// ---- definitions ------------------------------------------------------------------------

t_Particule_base *NewParticuleBase(t_List *list, const char *name)
{
    auto *d = static_cast<t_Particule_base *>(AllocMemC(sizeof(t_Particule_base)));
    if (d == nullptr) {
        myprintf(0, "NewParticuleBase: No memory for %s", name);
        return nullptr;
    }
    d->node.name = AllocString(name, &d->name);
    InitList(&d->bursts, "Particule elements", nullptr, 0);
    // Opaque white in all the colours, so a script without COLOURS shows the texture untinted.
    for (uint32_t i = 0; i < PARTICULE_COLOURS; i++) {
        IntToRGBA(0xFFFFFFFFu, &d->colours[i]);
        d->packed[i] = 0xFFFFFFFFu;
    }
    // These values stand for whatever the script leaves out. One state is the least that
    // InitParticle can divide by.
    d->startsize = d->endsize = 8.0f;
    d->lifetime = 4.0f;
    d->states = 1;
    d->drawmode = 0xB811;
    d->animspeed = 1;
    d->chucktime = 1000;
    d->stream = _ParticuleBase.vertexprograms ? &_ParticuleBase.quads : &_ParticuleBase.points;
    InitTimeUnit(&d->stopwatch);
    AddTail(list, &d->node);
    return d;
}

void RemoveParticuleBase(t_Node *node)
{
    auto *d = reinterpret_cast<t_Particule_base *>(node);
    // The semaphore exists only while the module is started, so a removal after CloseParticules
    // goes without it.
    const bool locked = _ParticuleBase.started != 0;
    if (locked) {
        ObtainSemaphore(&_ParticuleBase.sem);
    }
    SubNode(node);
    if (d->texture != nullptr) {
        RemoveResource(&d->texture->resource);
        d->texture = nullptr;
    }
    FreeString(&d->name);
    FreeString(&d->texturename);
    // The module total starts from 0 with a new InitParticules, so the test keeps an older
    // definition's count from taking it below zero.
    if (_ParticuleBase.livebursts >= d->livebursts) {
        _ParticuleBase.livebursts -= d->livebursts;
    }
    d->livebursts = 0;
    if (locked) {
        // The bursts belong to the element blocks, so they go back to the free list before the
        // definition that heads their list is freed.
        TransferList(&d->bursts, &_ParticuleBase.freeelements);
        XReleaseSemaphore(&_ParticuleBase.sem);
    }
    FreeMem(d, sizeof(t_Particule_base));
}

void SetParticuleBlendMode(t_Particule_base *definition, uint16_t mode)
{
    definition->blend = mode;
    // Other modes are stored in blend but leave the drawing mode as it was.
    if (mode == 0) {
        definition->drawmode = 0xB811;
    } else if (mode == 1) {
        definition->drawmode = 0xD811;
    }
}

t_Particule_base *GetParticuleBase(t_List *list, uint32_t index)
{
    if (index == 0 || IsListEmpty(list)) {
        return nullptr;
    }
    // Indexes count from 1, with 0 for none, so index 1 steps 0 entries from the start.
    return reinterpret_cast<t_Particule_base *>(StepListEntries(list, index - 1));
}

// ---- bursts -------------------------------------------------------------------------------

bool AllocParticuleElements(uint32_t n, uint32_t tablesize)
{
    if (n == 0 || !_ParticuleBase.started) {
        return false;
    }
    auto *block = static_cast<t_Element *>(AllocMemC(uint32_t(sizeof(t_Element)) * n));
    // Either both allocations succeed or neither is kept; the name node is what lets elementblocks
    // find and free the block later.
    auto *node = block != nullptr ? static_cast<T_NAME_NODE *>(AllocMemC(sizeof(T_NAME_NODE))) : nullptr;
    if (node == nullptr) {
        FreeMemSafe(block);
        myprintf(0, "AllocParticuleElements: No memory for %u bursts", n);
        return false;
    }
    node->data = block;
    AddTail(&_ParticuleBase.elementblocks, &node->node);
    for (uint32_t i = 0; i < n; i++) {
        InitTable(&block[i].particles, sizeof(t_Particule));
        if (tablesize != 0) {
            // Only a head start: TakeFreeParticuleElement reserves again and acts on a failure.
            ReserveParticles(&block[i], tablesize);
        }
        AddTail(&_ParticuleBase.freeelements, &block[i].node);
    }
    return true;
}

t_Element *TakeFreeParticuleElement(t_Particule_base *definition)
{
    if (IsListEmpty(&_ParticuleBase.freeelements) && !AllocParticuleElements(PARTICULE_BLOCK, definition->count)) {
        return nullptr;
    }
    auto *burst = reinterpret_cast<t_Element *>(_ParticuleBase.freeelements.head);
    // Done before the burst is unlinked, so if memory runs out it simply stays on the free list.
    if (!ReserveParticles(burst, definition->count)) {
        return nullptr;
    }
    SubNode(&burst->node);
    AddTail(&definition->bursts, &burst->node);
    // Read after the reservation, which may have moved the table.
    burst->particles.cursor = burst->particles.data;
    burst->particles.used = 0;
    burst->live = 0;
    // Both counters rise together and are lowered together when the burst is given up.
    definition->livebursts++;
    _ParticuleBase.livebursts++;
    return burst;
}

t_Element *NewParticuleElement(t_Particule_base *definition, const fvector *position,
                               const fvector *velocity, uint16_t count, uint32_t limit)
{
    // position has no such test and must not be null, while a null velocity stands for the
    // definition's own emission.
    if (definition == nullptr || definition->texture == nullptr || definition->count == 0 || !_ParticuleBase.started) {
        return nullptr;
    }
    ObtainSemaphore(&_ParticuleBase.sem);
    const bool limited = limit != 0 && definition->livebursts > limit;
    if (limited || definition->livebursts >= PARTICULE_DEFINITION_CAP || _ParticuleBase.livebursts >= PARTICULE_MODULE_CAP) {
        XReleaseSemaphore(&_ParticuleBase.sem);
        return nullptr;
    }
    // Zero asks for the full count. The table was reserved for the definition's count, so a larger
    // number is cut to it.
    if (count == 0 || count > definition->count) {
        count = definition->count;
    }
    t_Element *burst = TakeFreeParticuleElement(definition);
    if (burst == nullptr) {
        XReleaseSemaphore(&_ParticuleBase.sem);
        return nullptr;
    }
    SetupBurst(definition, burst);
    fvector emit = velocity != nullptr ? *velocity : fvector{definition->emit[0], definition->emit[1], definition->emit[2]};
    const float speed = std::sqrt(emit.x * emit.x + emit.y * emit.y + emit.z * emit.z);
    // Shortens lives in proportion to speed: 4 gives 0.25, and speeds below 1 leave the lifetime
    // alone.
    const float scale = speed >= 1.0f ? 1.0f / speed : 1.0f;
    // Spreads the ages of the burst over one control step: 4 particles in 16 ms are aged by 0, 4,
    // 8 and 12 ms.
    const float step = ParticuleFrameTime() / float(count);
    const bool programs = _ParticuleBase.vertexprograms != 0;
    float preage = 0.0f;
    auto *particles = reinterpret_cast<t_Particule *>(burst->particles.data);
    for (uint32_t i = 0; i < count; i++) {
        t_Particule *p = &particles[i];
        InitParticle(definition, burst, p, position, emit, scale);
        // Friction slows the emission from one particle to the next: 0.1 turns a speed of 10 into
        // 9, then 8.1.
        const float keep = 1.0f - definition->airfriction;
        emit = {emit.x * keep, emit.y * keep, emit.z * keep};
        if (i > 0) {
            PreAge(burst, p, preage);
        }
        // The quad vertices carry an age from 0 to 1, so velocity and weight are turned into
        // whole-life amounts: lifetime 2 makes a velocity of 3 into 6 and a weight of 1 into 2.
        if (programs) {
            p->vx *= p->lifetime;
            p->vy *= p->lifetime;
            p->vz *= p->lifetime;
            p->weight = p->lifetime * p->lifetime * 0.5f * p->weight;
        }
        preage += step;
    }
    burst->particles.used = count;
    burst->particles.cursor = burst->particles.data + sizeof(t_Particule) * count;
    burst->live = count;
    XReleaseSemaphore(&_ParticuleBase.sem);
    return burst;
}

// Empties the definitions of their bursts but keeps the definitions. Particle tables keep their
// memory, so the next burst taken from the free list can often do without allocating.
void KillAllParticules(t_List *list)
{
    if (list == nullptr || !_ParticuleBase.started) {
        return;
    }
    ObtainSemaphore(&_ParticuleBase.sem);
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *d = reinterpret_cast<t_Particule_base *>(n);
        while (!IsListEmpty(&d->bursts)) {
            auto *burst = reinterpret_cast<t_Element *>(SubHead(&d->bursts));
            burst->live = 0;
            AddTail(&_ParticuleBase.freeelements, &burst->node);
            // Held at 0, since the counters are unsigned and would wrap to a huge number that
            // blocks new bursts.
            d->livebursts = d->livebursts != 0 ? d->livebursts - 1 : 0;
            _ParticuleBase.livebursts = _ParticuleBase.livebursts != 0 ? _ParticuleBase.livebursts - 1 : 0;
        }
    }
    XReleaseSemaphore(&_ParticuleBase.sem);
}
