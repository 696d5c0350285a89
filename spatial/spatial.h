// The spatial sound module of the tools: sounds placed in space and heard from the
// listener of the current 3D context, panned and attenuated on their sample's voice;
// sources that play several sounds together; entries and reverb rooms that describe a
// scene. All four are resources of exec made with CreateResource (types 272 to 275);
// they live in memory only.
// Sections: numbers, records, the base, start, playing, tables.
#pragma once
#include <cstdint>

#include "exec/lists.h"
#include "exec/resources.h"
#include "geodex/matrix.h"
#include "spusound/spusound.h"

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

// ---- records ----------------------------------------------------------------------------

// Where a sound or source is: its matrix, then Cartesian and polar coordinates.
struct T_SPATIAL_POSITION {
    FMATRIX matrix;
    float x, y, z;                    // m, against the listener
    float distance;                   // m
    float azimuth;                    // 1/4096 turn
    float elevation;                  // 1/4096 turn
};

// A 3D context: its name, and the listener's matrix (rows: right, up, front; translation).
struct T_SPATIAL_CONTEXT {
    t_Node node;
    FMATRIX listener;
};

struct T_SPATIAL_ENTRY {              // 272
    T_RESOURCE resource;
    FMATRIX matrix;
    t_Node *object;                   // linked object, or null
    int32_t interaural;               // mm between the ears
    int32_t reverbmode;
    uint32_t splitmode;               // SPLIT_
    t_List members;                   // nodes whose data points at an x, y, z
};

struct T_SPATIAL_ROOM {               // 273
    T_RESOURCE resource;
    FMATRIX matrix;
    uint16_t reverbmode;              // into reverb_names
    uint32_t delay;                   // samples
    uint32_t feedback;
    uint32_t depth;
    uint32_t obstructiondepth;
    int32_t roomsize;                 // m
    int32_t dimensions[3];            // m
};

struct t_Sound {                      // 274
    T_RESOURCE resource;
    T_SPATIAL_POSITION position;
    float x, y, z;                    // m, in the world: where the sound is
    T_SPATIAL_CONTEXT *context;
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
};

struct t_Source {                     // 275
    T_RESOURCE resource;
    FMATRIX matrix;
    float x, y, z;
    float distance;
    float azimuth;
    float elevation;
    T_SPATIAL_CONTEXT *context;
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
    T_SPATIAL_CONTEXT *context;       // the current 3D context
    T_SPATIAL_CONTEXT origin;         // the default: a listener at the origin facing +z
    uint32_t started;
};

extern T_SPATIAL_BASE _SpatialBase;

// ---- start ----------------------------------------------------------------------------------------

bool InitSpatial();                   // the sound module first; the four types and lists
void CloseSpatial();
void SetSpatialContext(T_SPATIAL_CONTEXT *context);   // null: the origin's
bool AddSoundToSource(t_Source *source, t_Sound *sound);

// ---- playing -----------------------------------------------------------------------------------------

// Sets the playing bit and plays the sample on a voice, panned and attenuated by where the
// sound is against the listener; 0 when no voice could be had.
uint32_t KeyOnSound(t_Sound *sound);
void KeyOffSound(t_Sound *sound);
// Places the sound again against the listener: coordinates, volumes of the live voice.
void UpdateSound(t_Sound *sound);
uint32_t KeyOnSource(t_Source *source, uint32_t flags);   // every sound; flags 0
void KeyOffSource(t_Source *source, uint32_t flags);

// ---- tables ------------------------------------------------------------------------------------------

// Four words per spatial effect: parameter count, lowest, highest, default.
extern const int32_t spat_handler[SPATIAL_EFFECTS][4];
extern const char *const spatial_effect_names[SPATIAL_EFFECTS];
