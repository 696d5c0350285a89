// Drawing the particle systems: rotated quads through the particle programs, or point
// sprites with a short trail where there are no vertex programs.
#include <cmath>
#include <cstring>
#include "geodex/matrix.h"
#include "geodex/projection.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/programs.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "sfx/particles.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// Draws the particle definitions of a list, as quads spread by a vertex program or as point
// sprites with a trail. DisplayParticuleSystem holds the module semaphore for the pass, sets the
// shared device state and hands the definitions with live bursts to DrawQuads or DrawPoints. Both
// skip dead particles and write vertices through Batch, which locks one window of the stream's
// ring at a time. Batch needs Lock before Take, and Draw after the last Take. loadedmatrix in the
// module remembers whose world matrix the program constants hold.
constexpr uint32_t kNoOverwrite = 0x1000, kDiscard = 0x2000;
// The quad stream in sfx/particles.cpp is allocated with the same value, so the two change
// together.
constexpr uint32_t kQuadFvf = 0xAA04C2;
constexpr float kPi = 3.14159265359f;

// The four corners of a particle share one centre and differ only in u, v and angle; the spreading
// into a quad is left to the vertex program. Member order is the buffer layout.
struct T_QUAD_VERTEX {
    float x, y, z;
    uint32_t colour, next;
    float u, v, age, sizerate;
    float vx, vy, vz, angularspeed;
    float lifetime, unused, weight, angularacc;
    float size, size2, angle, statefraction;
};
// Take steps through the locked window by the stream's stride, which InitStream sets to 84 for
// quads; another struct size would shear the vertices apart.
static_assert(sizeof(T_QUAD_VERTEX) == 84);

struct T_POINT_VERTEX {
    float x, y, z;
    float size;
    uint32_t colour;
};
static_assert(sizeof(T_POINT_VERTEX) == 20);

// The running batch of one stream: a locked window of the ring.
struct Batch {
    // Position and count live in the stream, so the ring carries on from one definition to the
    // next although each gets a fresh Batch.
    T_PARTICULE_STREAM *s;
    // Null whenever nothing is locked, which is how Take knows that it must not write.
    uint8_t *data = nullptr;
    uint32_t vertices = 0;      // written in this batch

    // Moves on one window before locking and wraps when a whole window no longer fits. With 8192
    // vertices and windows of 2048 the starts run 2048, 4096, 6144, then 0.
    bool Lock()
    {
        s->position += s->batch;
        if (s->position + s->batch > s->capacity) {
            s->position = 0;
        }
        void *p = nullptr;
        s->count = 0;
        vertices = 0;
        // Windows further on leave the earlier ones alone, as the device may still be reading
        // them; the window at 0 discards the old contents.
        if (!LockVertexBuffer(s->vertices, &p, s->position, s->batch, s->stride, s->position > 0 ? kNoOverwrite : kDiscard)) {
            data = nullptr;
            return false;
        }
        data = static_cast<uint8_t *>(p);
        return true;
    }
    void Draw()
    {
        UnlockVertexBuffer(s->vertices);
        data = nullptr;
        // An empty batch has still been unlocked above; there is just nothing to draw.
        if (s->count == 0) {
            return;
        }
        if (s->primitive == 4) {
            // The indices count from vertex 0, so the window's start goes in as the base vertex
            // and one index buffer serves each window.
            DrawIndexedVertexBufferPrimitive(4, int32_t(s->position), 0, vertices, 0, s->count);
        } else {
            DrawVertexBufferPrimitive(1, s->position, s->count);
        }
    }
    // Room for n more vertices; a full batch is drawn and the next one locked.
    void *Take(uint32_t n, uint32_t primitives)
    {
        if (data == nullptr) {
            return nullptr;
        }
        // Tested before anything is written, so a particle is never split over two batches. n must
        // not exceed a batch: 512 quads of 4 fill 2048 exactly.
        if (vertices + n > s->batch) {
            Draw();
            if (!Lock()) {
                return nullptr;
            }
        }
        void *at = data + vertices * s->stride;
        vertices += n;
        s->count += primitives;
        return at;
    }
};

void Transposed(uint32_t reg, const FMATRIX &m)
{
    FMATRIX t;
    TransposeFMatrixFull(const_cast<FMATRIX *>(&m), &t);
    SetVertexProgramConstant(reg, t.m, 4);
}

// first, then `then`
FMATRIX Product(const FMATRIX &first, const FMATRIX &then)
{
    // ComposeFMatrix takes the matrix applied last as its first argument, so the order is swapped
    // here.
    FMATRIX out;
    ComposeFMatrix(const_cast<FMATRIX *>(&then), const_cast<FMATRIX *>(&first), &out);
    return out;
}

// Registers 4 to 9 hold the camera values from LoadCamera and stay untouched, so changing objects
// needs only the matrices that depend on the world.
void LoadWorld(const FMATRIX &world)
{
    const FMATRIX worldview = Product(world, view_mat);
    Transposed(0, Product(worldview, proj_mat));
    Transposed(10, world);
    Transposed(14, worldview);
    Transposed(18, Product(worldview, proj_mat));
}

// Leaves registers 10 to 21 and 0 to 3 as LoadWorld would with an identity world. That matches a
// null loadedmatrix, so definitions without an object need no further load.
void LoadCamera()
{
    Transposed(0, Product(view_mat, proj_mat));
    Transposed(4, view_mat);
    float camera[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (const T_3D_CONTEXT *context = _VisionBase.context) {
        const FMATRIX &c = context->camera.camera;
        camera[0] = c.m[12];
        camera[1] = c.m[13];
        camera[2] = c.m[14];
    }
    SetVertexProgramConstant(8, camera, 1);
    FMATRIX identity;
    FMatMakeIdentity(&identity);
    Transposed(10, identity);
    Transposed(14, view_mat);
    Transposed(18, Product(view_mat, proj_mat));
}

bool Begin(t_Particule_base *d, Batch *batch)
{
    SetActiveTexture(0, d->texture);
    SetVertexStream(d->stream->vertices, d->stream->stride);
    if (d->stream->indices != nullptr) {
        SetIndexBuffer(d->stream->indices);
    }
    float seventh[4];
    // Channels are held as 0 to 255 and sent as 0 to 1: 51 becomes 0.2.
    const T_RGBA &c = d->colours[PARTICULE_COLOURS - 1];
    seventh[0] = c.r / 255.0f;
    seventh[1] = c.g / 255.0f;
    seventh[2] = c.b / 255.0f;
    seventh[3] = c.a / 255.0f;
    if (_ParticuleBase.vertexprograms) {
        SetVertexProgramConstant(22, seventh, 1);
    }
    return batch->Lock();
}

void DrawQuads(t_Particule_base *d)
{
    if (d->object != nullptr) {
        if (d->object->flags & OBJF_HIDDEN) {
            return;
        }
        // Compared by address, so neighbouring definitions on one object load its matrix once. The
        // pass starts with a null pointer because the matrix behind an address can change between
        // passes.
        if (_ParticuleBase.loadedmatrix != &d->object->absolute) {
            LoadWorld(d->object->absolute);
            _ParticuleBase.loadedmatrix = &d->object->absolute;
        }
    } else if (_ParticuleBase.loadedmatrix != nullptr) {
        FMATRIX identity;
        FMatMakeIdentity(&identity);
        LoadWorld(identity);
        _ParticuleBase.loadedmatrix = nullptr;
    }
    Batch batch{d->stream};
    if (!Begin(d, &batch)) {
        return;
    }
    static const float kCornerAngles[4] = {kPi, kPi * 0.5f, 0.0f, -kPi * 0.5f};
    // The list ends in a tail node whose succ is null, so an empty list falls straight through.
    for (t_Node *n = d->bursts.head; n->succ != nullptr; n = n->succ) {
        auto *burst = reinterpret_cast<t_Element *>(n);
        auto *particles = reinterpret_cast<t_Particule *>(burst->particles.data);
        // Taken from the first particle for the whole burst: 0.5 s into a state of 2 s gives 0.25.
        const float fraction = burst->particles.used != 0 && particles[0].stateduration > 0.0f
                                   ? particles[0].statetime / particles[0].stateduration : 0.0f;
        for (uint32_t i = 0; i < burst->particles.used; i++) {
            const t_Particule *p = &particles[i];
            if (p->life <= 0.0f) {
                continue;
            }
            auto *v = static_cast<T_QUAD_VERTEX *>(batch.Take(4, 2));
            // The lock failed, so no window is open and Draw must not be called.
            if (v == nullptr) {
                return;
            }
            const uint32_t next = p->state + 1u < burst->states ? p->state + 1u : 0u;
            const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            for (uint32_t k = 0; k < 4; k++) {
                T_QUAD_VERTEX &q = v[k];
                // Age runs from 0 at birth to 1 at death: lifetime 4 with 1 left gives 0.75.
                // Velocity and weight were scaled to the whole lifetime in NewParticuleElement to
                // go with it.
                q = {p->x, p->y, p->z, p->colour, burst->owner->packed[next], uv[k][0], uv[k][1],
                     1.0f - p->life * p->invlifetime, burst->sizerate, p->vx, p->vy, p->vz, burst->angularspeed,
                     p->lifetime, 0.0f, p->weight, burst->angularacc, p->size, p->size, p->angle + kCornerAngles[k], fraction};
                // The entry holds the frame's rectangle as left, top, right, bottom; without one
                // the whole texture is used.
                if (p->entry != nullptr) {
                    q.u = uv[k][0] == 0 ? p->entry[0] : p->entry[2];
                    q.v = uv[k][1] == 0 ? p->entry[1] : p->entry[3];
                }
            }
        }
    }
    batch.Draw();
}

// Points along the path behind a particle, more the faster it goes.
uint32_t TrailPoints(float speed2)
{
    static const uint8_t kPoints[21] = {1, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8};
    // The cut-off keeps the index within the table, since 20.25 still reads entry 20. A speed of 3
    // gives 9 and so 5 points.
    return speed2 > 20.25f ? 8u : kPoints[uint32_t(speed2)];
}

void DrawPoints(t_Particule_base *d)
{
    if (d->object != nullptr) {
        SetWorldMatrix(&d->object->absolute);
    }
    Batch batch{d->stream};
    if (!Begin(d, &batch)) {
        return;
    }
    for (t_Node *n = d->bursts.head; n->succ != nullptr; n = n->succ) {
        auto *burst = reinterpret_cast<t_Element *>(n);
        auto *particles = reinterpret_cast<t_Particule *>(burst->particles.data);
        for (uint32_t i = 0; i < burst->particles.used; i++) {
            const t_Particule *p = &particles[i];
            if (p->life <= 0.0f) {
                continue;
            }
            // On this path velocity is not scaled by lifetime, so this is the real squared speed.
            const uint32_t count = TrailPoints(p->vx * p->vx + p->vy * p->vy + p->vz * p->vz);
            auto *v = static_cast<T_POINT_VERTEX *>(batch.Take(count, count));
            if (v == nullptr) {
                return;
            }
            // Negative, so the points run backwards from the particle: 4 points lie at 0, -0.01,
            // -0.02 and -0.03 times the velocity.
            const float step = -0.04f / float(count);
            for (uint32_t k = 0; k < count; k++) {
                v[k] = {p->x + p->vx * step * float(k), p->y + p->vy * step * float(k), p->z + p->vz * step * float(k),
                        p->size, p->colour};
            }
        }
    }
    batch.Draw();
    if (d->object != nullptr) {
        FMATRIX identity;
        FMatMakeIdentity(&identity);
        SetWorldMatrix(&identity);
    }
}

// Point sprites grow as 1/distance the way the quads' projection does.
void SetPointScale()
{
    if (gpu::Device *device = _PillState.device) {
        // With A and B zero the size goes as 1/sqrt(C·d²), that is focal/d. An m[5] of 4 gives
        // focal 2 and C 0.25; a zero m[5] falls back to 1 to avoid the division.
        const float focal = proj_mat.m[5] != 0.0f ? proj_mat.m[5] * 0.5f : 1.0f;
        const float c = 1.0f / (focal * focal);
        uint32_t zero = 0, bits = 0;
        // Render states take 32-bit words, so the float's bits are copied, not its value
        // converted.
        std::memcpy(&bits, &c, sizeof(bits));
        device->SetRenderState(gpu::RS_POINTSCALE_A, zero);
        device->SetRenderState(gpu::RS_POINTSCALE_B, zero);
        device->SetRenderState(gpu::RS_POINTSCALE_C, bits);
    }
}

bool HasLiveBursts(t_List *list)
{
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<t_Particule_base *>(n)->livebursts != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t CountTrailPoints(float speed2)
{
    return TrailPoints(speed2);
}

void DisplayParticuleSystem(t_List *list, t_scene *scene)
{
    if (list == nullptr || list->head == nullptr || IsListEmpty(list) || !_ParticuleBase.started ||
        _LimnerBase.display == nullptr) {
        return;
    }
    const bool programs = _ParticuleBase.vertexprograms != 0;
    // vertexprograms is set only when vpparticle was opened, so the pointer can be followed here.
    if ((programs && (_ParticuleBase.quads.vertices == nullptr || _ParticuleBase.vpparticle->device.shader == nullptr)) || (!programs && _ParticuleBase.points.vertices == nullptr)) {
        return;
    }
    if (!programs && GetMaxPointSize() <= 1.0f) {
        return;
    }
    // Bursts move between lists under this same semaphore, so the walk below needs it throughout.
    ObtainSemaphore(&_ParticuleBase.sem);
    if (!HasLiveBursts(list)) {
        XReleaseSemaphore(&_ParticuleBase.sem);
        return;
    }
    FMATRIX identity;
    FMatMakeIdentity(&identity);
    SetWorldMatrix(&identity);
    _ParticuleBase.loadedmatrix = nullptr;
    if (programs) {
        SetVertexFormat(kQuadFvf);
        LoadCamera();
        SetVertexProgram(_ParticuleBase.vpparticle->device.shader);
        SetFragmentProgram(nullptr);
    } else {
        SetPointSpriteMode(3);
        SetPointScale();
    }
    SetTextureFilterMode(0, 1, 1);
    SetSamplerAddressMode(0, 3, 3);
    SetConstantColour(0xFFFFFFFFu);
    SetTextureConstantColour(0xFFFFFFFFu);
    // Differs from both blend modes, so the first definition drawn sends its mode; later ones do
    // so on a change.
    uint32_t mode = ~0u;
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *d = reinterpret_cast<t_Particule_base *>(n);
        if (d->livebursts == 0 || d->texture == nullptr) {
            continue;
        }
        if (d->drawmode != mode) {
            mode = d->drawmode;
            SetDrawingMode(mode);
            if (programs) {
                SendProgramFog();   // the programs fog a particle as the mode has the device fog
            }
        }
        // Chosen anew in each pass, because SetParticulePath may have switched since the
        // definition was made.
        d->stream = programs ? &_ParticuleBase.quads : &_ParticuleBase.points;
        programs ? DrawQuads(d) : DrawPoints(d);
    }
    SetTextureFilterMode(0, 1, 1);
    if (programs) {
        SetVertexProgram(nullptr);
        SetFragmentProgram(nullptr);
        SetFixedVertexFormat();
    } else {
        SetPointSpriteMode(0);
    }
    XReleaseSemaphore(&_ParticuleBase.sem);
}

void DisplaySceneParticules(t_scene *scene)
{
    if (scene != nullptr && scene->particles != nullptr) {
        DisplayParticuleSystem(scene->particles, scene);
    }
}
