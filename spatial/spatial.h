// The spatial sound module of the tools: sounds placed in space and heard from the
// listener of a 3D context (the camera of vision's active context unless one is given),
// panned, attenuated, delayed between the ears, pitched by their motion (Doppler) and sent
// to the reverb of the room the listener stands in, on their sample's voice; sources that
// play several sounds together; entries that give their members an interaural distance
// and a split to one channel; reverb rooms. All four are resources of exec made with
// CreateResource (types 272 to 275); they live in memory only.
// Sections: numbers, records, the base, start, playing, tables.
#pragma once
#include <cstdint>

#include "exec/lists.h"
#include "exec/resources.h"
#include "geodex/matrix.h"
#include "spusound/spusound.h"
#include "vision/context.h"

// ---- numbers ------------------------------------------------------------------------

enum : uint16_t {
    RT_SPATIAL_ENTRIES = 272,
    RT_SPATIAL_ROOMS = 273,
    RT_SPATIAL_SOUNDS = 274,
    RT_SPATIAL_SOURCES = 275,
};

// Flags of sounds and sources: effect enables in bits 0 to 8, then states.
enum : uint32_t {
    SPAT_DIR = 0x1,
    SPAT_DIST = 0x2,
    SPAT_DOPPLER = 0x4,
    SPAT_REV = 0x8,
    SPAT_REVIND = 0x10,
    SPAT_MONO = 0x20,
    SPAT_STEREO = 0x40,
    SPAT_SURROUND = 0x80,
    SPAT_SUPER_SURROUND = 0x100,
    SPAT_COMPOSED = 0x400,            // sources
    SPAT_STARTING = 0x800,            // sounds; local calculation on sources
    SPAT_PLAYING = 0x1000,
    SPAT_AUTOSTOP = 0x2000,
    SPAT_1D = 0x4000,
    SPAT_2D = 0xC000,
    SPAT_3D = 0x1C000,
    SPAT_ENVELOPE = 0x20000,          // sounds
};
enum : uint32_t {
    SPLIT_NONE = 0,
    SPLIT_RIGHT = 0x20000,
    SPLIT_LEFT = 0x40000,
};
constexpr uint32_t SPATIAL_EFFECTS = 9;
constexpr uint32_t SPATIAL_PARAMS = 8;
constexpr uint32_t SPATIAL_BANDS = 4;
constexpr float ANGLE_TURN = 4096.0f;   // angles in 1/4096 of a turn
constexpr float SPATIAL_SOUND_SPEED = 343.0f;   // m/s, in air

// ---- records ----------------------------------------------------------------------------

// Where a sound or source is: its matrix, then Cartesian and polar coordinates.
struct T_SPATIAL_POSITION {
    FMATRIX matrix;
    float x, y, z;                    // m, against the listener
    float distance;                   // m
    float azimuth;                    // 1/4096 turn
    float elevation;                  // 1/4096 turn
};

// Where a sound or the listener was when last measured, and the velocity that gave.
struct T_SPATIAL_MOTION {
    float at[3];                      // m, in the world
    uint64_t frame;                   // the mixer's frames mixed then
    float velocity[3];                // m/s
    uint32_t known;                   // 0 until the first measure
};

struct t_Sound;
struct t_Source;

// A member of an entry: a sound or a source (both carry x, y, z at the same place).
struct T_SPATIAL_MEMBER {
    t_Node node;
    void *record;                     // t_Sound or t_Source
};

struct T_SPATIAL_ENTRY {              // 272
    T_RESOURCE resource;
    FMATRIX matrix;
    t_Node *object;                   // linked object, or null
    int32_t interaural;               // mm between the ears; 0: both ears hear at once
    int32_t reverbmode;
    uint32_t splitmode;               // SPLIT_: the members heard on one channel only
    t_List members;                   // T_SPATIAL_MEMBER
};

// A room: a box about its matrix's translation. While the listener is inside, the mixer's
// reverb is the room's and sounds outside it are heard through its walls.
struct T_SPATIAL_ROOM {               // 273
    T_RESOURCE resource;
    FMATRIX matrix;
    uint16_t reverbmode;              // into reverb_names
    uint32_t delay;                   // samples; 0: the mode's
    uint32_t feedback;                // Q14; 0: the mode's
    uint32_t depth;                   // 0 to 0x3fff; 0: the mode's
    uint32_t obstructiondepth;        // 0 to 0x3fff: how much a wall takes from a sound outside
    int32_t roomsize;                 // m; 0: the mode's
    int32_t dimensions[3];            // m, along x, y, z of the world
};

struct t_Sound {                      // 274
    T_RESOURCE resource;
    T_SPATIAL_POSITION position;
    float x, y, z;                    // m, in the world: where the sound is
    T_3D_CONTEXT *context;            // its listener's context; null: the current one
    uint32_t flags;
    uint8_t priority;
    uint8_t type;
    uint8_t loops;
    uint8_t bands;
    int16_t bandvolume[SPATIAL_BANDS];
    int16_t volume;                   // 0x3fff full
    uint16_t pitch;                   // 0x1000 normal
    uint32_t effectcount;
    int32_t params[SPATIAL_EFFECTS][SPATIAL_PARAMS];
    uint8_t effects[SPATIAL_EFFECTS]; // the active effect numbers
    t_Sample *sample;                 // what plays
    float reference;                  // m within which it is heard at full volume
    t_Source *source;                 // the source it was added to, or null
    T_SPATIAL_MOTION motion;          // its velocity, for the Doppler
    T_SPATIAL_MOTION listener;        // its listener's velocity
    const FMATRIX *heardfrom;         // the listener measured; another one starts afresh
    uint16_t basepitch;               // the sample's pitch at its own speed times the sound's
};

struct t_Source {                     // 275
    T_RESOURCE resource;
    FMATRIX matrix;
    float x, y, z;
    float distance;
    float azimuth;
    float elevation;
    T_3D_CONTEXT *context;
    uint32_t flags;
    uint16_t count;
    uint16_t start;                   // index of the start sound
    uint16_t capacity;
    t_Sound **sounds;
};

// ---- the base -------------------------------------------------------------------------------

struct T_SPATIAL_BASE {
    t_List entries;                   // 272
    t_List rooms;                     // 273
    t_List sounds;                    // 274
    t_List sources;                   // 275
    T_3D_CONTEXT *context;            // pinned by SetSpatialContext; null: vision's active one
    FMATRIX origin;                   // the listener without any context: at 0, facing +z
    const T_SPATIAL_ROOM *room;       // whose reverb the mixer has, or null
    uint32_t started;
};

extern T_SPATIAL_BASE _SpatialBase;

// ---- start ----------------------------------------------------------------------------------------

bool InitSpatial();                   // the sound module first; the four types and lists
void CloseSpatial();
// Pins the listener to one context (the tools' own views; tests); null follows vision's
// active 3D context again.
void SetSpatialContext(T_3D_CONTEXT *context);
// The listener's matrix (rows: right, up, front; translation) for a sound's context.
const FMATRIX *SpatialListener(const T_3D_CONTEXT *context);
bool AddSoundToSource(t_Source *source, t_Sound *sound);
bool AddEntryMember(T_SPATIAL_ENTRY *entry, void *record);   // a t_Sound or a t_Source
T_SPATIAL_ENTRY *FindSoundEntry(const t_Sound *sound);       // its own, else its source's

// ---- playing -----------------------------------------------------------------------------------------

// Sets the playing bit and plays the sample on a voice, panned and attenuated by where the
// sound is against the listener; 0 when no voice could be had.
uint32_t KeyOnSound(t_Sound *sound);
void KeyOffSound(t_Sound *sound);
// Places the sound again against the listener (call it as either moves): coordinates,
// volumes, interaural delay, Doppler pitch and reverb send of the live voice. A sound with
// auto-stop whose sample ended is stopped.
void UpdateSound(t_Sound *sound);
void UpdateSource(t_Source *source);
uint32_t KeyOnSource(t_Source *source, uint32_t flags);   // every sound; flags 0
void KeyOffSource(t_Source *source, uint32_t flags);

// ---- tables ------------------------------------------------------------------------------------------

// Four words per spatial effect: parameter count, lowest, highest, default.
extern const int32_t spat_handler[SPATIAL_EFFECTS][4];
extern const char *const spatial_effect_names[SPATIAL_EFFECTS];
