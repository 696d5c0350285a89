// Particle systems: named definitions read from a script's "Particules" section, bursts of
// particles emitted from a definition at a point, a per-frame step that moves, ages,
// colours and animates them (trails and death bursts of other definitions included), and
// the drawing as rotated quads through GPU programs or as point sprites with a short trail.
// Emission, the step and the drawing all run under the semaphore "Particle": cars emit from
// the world step on the timer thread while the display pass draws.
// Sections: records, the module, definitions, bursts, the step and the drawing.
#pragma once
#include <cstdint>
#include <string>
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "geodex/vector.h"
#include "limner/colour.h"

struct t_object;
struct t_scene;
struct T_TEXTURE;
struct T_GPU_PROGRAM;
namespace gpu {
struct Buffer;
}

// ---- records ----------------------------------------------------------------------------

constexpr uint32_t PARTICULE_COLOURS = 7;
constexpr uint16_t PARTICULE_MAX_STATES = 6;         // seven colours give six transitions
constexpr uint32_t PARTICULE_BLOCK = 1000;            // bursts added when none is free
// Caps of bursts emitted without a caller's limit (trails, death bursts): an attachment
// cycle must not grow without end.
constexpr uint32_t PARTICULE_DEFINITION_CAP = 2048;   // live bursts of one definition
constexpr uint32_t PARTICULE_MODULE_CAP = 16384;      // live bursts of all definitions

// A dynamic vertex buffer used as a ring.
struct T_PARTICULE_STREAM {
    gpu::Buffer *vertices;
    gpu::Buffer *indices;       // quads only
    uint32_t position;          // vertex index of the current batch
    uint32_t capacity;          // vertices
    uint32_t batch;             // vertices
    uint32_t stride;            // bytes
    uint32_t primitive;         // 1 point list, 4 triangle list
    uint32_t count;             // primitives in the current batch
    uint32_t perbatch;          // primitives
};

struct t_Particule_base;

struct T_PARTICULE_ATTACH {
    uint32_t index;             // 1-based in the list, 0 none
    t_Particule_base *definition;
    uint32_t period;            // frames between trail bursts, minus one
    uint32_t countdown;         // frames
};

struct t_Particule_base {
    t_Node node;                // name: the owned name below
    t_List bursts;              // t_Element
    STRING name;
    STRING texturename;
    T_TEXTURE *texture;
    T_RGBA colours[PARTICULE_COLOURS];
    uint32_t packed[PARTICULE_COLOURS];   // ARGB
    uint32_t flags;             // the editing tools'
    t_object *object;           // set by the owner
    float emit[3];              // units/s
    float remit[3];             // units/s, random range
    float startsize, endsize;   // units
    float weight, rweight;      // units/s², along z
    float airfriction;          // 1/s
    float lifetime, rlifetime;  // s
    uint16_t count;             // particles per burst
    uint16_t states;            // colour states, 1 to 6
    uint16_t blend;
    uint16_t drawmode;          // 0xB811 or 0xD811
    float startrot, endrot, randrot;   // 1/8192 turn
    uint16_t animfrom, animto, animmode, animspeed;
    uint16_t chucktime;         // ms, the editing tools'
    int16_t plopx, plopy;       // the editing tools'
    uint32_t livebursts;
    T_PARTICULE_ATTACH attach[2];   // 0 trail, 1 death burst
    T_PARTICULE_STREAM *stream;
    T_TIMEUNIT stopwatch;
};

struct t_Particule {
    float x, y, z;              // units
    float vx, vy, vz;           // units/s; times the lifetime on the quad path
    float weight;               // units/s²; lifetime² x 0.5 x weight on the quad path
    float size;                 // units
    float angle;                // radians
    float framerate;            // frames/s
    float frameacc;             // frames
    float invlifetime;          // 1/s
    float lifetime;             // s
    float life;                 // s remaining
    float statetime;            // s
    float stateduration;        // s
    float rates[4];             // r, g, b, a per second
    uint32_t colour;            // ARGB
    uint16_t frame;
    uint16_t state;
    const float *entry;         // first u, first v, last u, last v of the frame; null none
};

struct t_Element;
typedef void (*t_ParticuleFunc)(t_Element *burst, t_Particule *p, float dt);

struct t_Element {
    t_Node node;
    T_TABLE particles;          // t_Particule
    T_TABLE *frames;            // the texture's frame table, null none
    t_ParticuleFunc colourfunc;
    t_ParticuleFunc animfunc;
    float sizerate;             // units/s, or a fraction of the start size on the quad path
    float angularspeed;         // rad/s
    float angularacc;           // rad/s²
    uint16_t word;
    uint16_t states;
    uint16_t animfrom, animto;
    uint16_t live;
    T_PARTICULE_ATTACH attach[2];
    t_Particule_base *owner;    // the definition it was emitted from
};

// The module state, cleared at program start.
struct T_PARTICULE_MODULE {
    t_Semaphore sem;            // "Particle"
    T_GPU_PROGRAM *vptparticle; // "VP_tparticle"
    T_GPU_PROGRAM *vpparticle;  // "VP_particle"
    T_GPU_PROGRAM *fpparticle;  // "FP_particle"
    const void *loadedmatrix;   // the matrix last loaded into the vertex constants
    t_List freeelements;        // "FreeElements"
    t_List elementblocks;       // "ElementBlocks"
    T_PARTICULE_STREAM points;
    T_PARTICULE_STREAM quads;
    uint32_t vertexprograms;    // 1: the quad path (programs of version 0x100 or higher)
    uint32_t livebursts;        // of all definitions
    uint32_t started;
    t_Particule_base *loading;  // the definition being read
};

extern T_PARTICULE_MODULE _ParticuleBase;

// ---- the module ---------------------------------------------------------------------------

uint32_t InitParticules();      // 1
void CloseParticules();
bool InitParticuleStreams();    // the quad stream (locking the programs) or the point stream
void FreeParticuleStreams();
void FreeParticuleElement(t_Node *node);   // "FreeElements"' free function: the particle table

// ---- definitions ------------------------------------------------------------------------------

t_Particule_base *NewParticuleBase(t_List *list, const char *name);   // null without memory
void RemoveParticuleBase(t_Node *node);    // a particle list's free function
void SetParticuleBlendMode(t_Particule_base *definition, uint16_t mode);
// The "Particules" section of the enciphered script (cipher mode 1). `source` opens the
// textures through the scene's texture tree; null, through the texture list's.
void LoadParticules(t_scene *source, const char *script, t_List *list);
t_Particule_base *GetParticuleBase(t_List *list, uint32_t index);    // 1-based; null for 0
// Every definition of the list as one "Particules" section that LoadParticules reads back
// equal; written enciphered (cipher mode 1, "<path>.crf") in one step. False when not written.
bool SaveParticules(const char *path, t_List *list);
std::string ParticuleScriptText(t_List *list);   // the section's plain text

// ---- bursts -----------------------------------------------------------------------------------

bool AllocParticuleElements(uint32_t n, uint32_t tablesize);
t_Element *TakeFreeParticuleElement(t_Particule_base *definition);
// Null when the definition has no texture or already more live bursts than a non-zero limit.
t_Element *NewParticuleElement(t_Particule_base *definition, const fvector *position,
                               const fvector *velocity, uint16_t count, uint32_t limit);
void KillAllParticules(t_List *list);

// ---- the step and the drawing --------------------------------------------------------------------

void ControlParticuleBase(t_Particule_base *definition);
void ControlParticuleSystem(t_List *list);
void DisplayParticuleSystem(t_List *list, t_scene *scene);
void DisplaySceneParticules(t_scene *scene);
// Device loss: the streams go with the device and come back with it.
void ReleaseParticuleStreams();
void RestoreParticuleStreams();
float ParticuleFrameTime();     // s, the exec control period
uint32_t CountTrailPoints(float speed2);   // points a particle of that speed² draws
// Chooses the quad path (1) or the point path (0) and remakes the streams: tools and tests.
void SetParticulePath(uint32_t programs);
