// The mixing unit: 32 voices mixed into 44,100 Hz signed 16-bit interleaved stereo, in
// blocks of 1,024 frames, with a stereo reverb, a compressor curve and master volumes. Its
// output is one source reserved from the sound system, four blocks queued; without one
// it mixes into a null sink at the same pace. Mixing runs on a thread of its own, started
// by the first InitSpu; SpuPumpBlocks mixes on the caller's thread instead.
// Every voice field lives under one lock; the published records below are copied from the
// working ones at each block end (and by each call that changes them), so a reader on
// another thread sees values at most one block old.
// Sections: numbers, voices, published records, the unit, voice calls, reverb,
// compressor and volumes.
#pragma once
#include <cstdint>

// ---- numbers ------------------------------------------------------------------------

constexpr uint32_t SPU_VOICES = 32;
constexpr uint32_t SPU_RATE = 44100;              // Hz
constexpr uint32_t SPU_BLOCK_FRAMES = 1024;
constexpr uint32_t SPU_BLOCK_BYTES = SPU_BLOCK_FRAMES * 4;   // stereo 16-bit
constexpr uint32_t SPU_QUEUED_BLOCKS = 4;
constexpr int16_t SPU_FULL_VOLUME = 0x3fff;
constexpr uint16_t SPU_NORMAL_PITCH = 0x1000;     // one source frame per output frame
constexpr uint32_t SPU_DELAY_FRAMES = 4096;       // the delay effect's ring, per channel
constexpr uint32_t SPU_FIR_TAPS = 16;
constexpr uint32_t SPU_EFFECTS = 11;
constexpr uint32_t SPU_EFFECT_PARAMS = 18;        // parameter 0 unused, 1 to 17 (FIR: count, 16 taps)

// Effect numbers; bit n of a voice's flags enables effect n (6 and 7 together: frame).
enum : uint32_t {
    SFX_ADSR = 0,
    SFX_BINAURAL_REVERB = 1,
    SFX_RELATIVE_REVERB = 2,
    SFX_INDEPENDENT_REVERB = 3,
    SFX_FIR = 4,
    SFX_IIR = 5,
    SFX_DELAY = 6,
    SFX_FRAME = 7,
    SFX_AUTOSTOP = 8,
    SFX_LOOP = 9,
    SFX_FADE = 10,
};
constexpr uint32_t SFXF_REVERB = (1u << SFX_BINAURAL_REVERB) | (1u << SFX_RELATIVE_REVERB) | (1u << SFX_INDEPENDENT_REVERB);
constexpr uint32_t SFXF_FRAME = (1u << SFX_DELAY) | (1u << SFX_FRAME);
constexpr uint32_t SFXF_LOOP = 1u << SFX_LOOP;

// ---- voices ---------------------------------------------------------------------------

// Working state of the effects of one voice.
struct T_SPU_EFFECT_STATE {
    float iir[2];                     // last output per channel
    float fir[SPU_FIR_TAPS][2];       // input history, newest first
    float delay[2][SPU_DELAY_FRAMES]; // rings
    uint32_t delaypos;
    uint64_t envelope;                // frames since key on, for the envelope
    uint64_t released;                // frames since the release began
    float releaselevel;               // the envelope's gain when it began
    float fade[2];                    // current fade gains
    uint32_t frameblocks;             // blocks still to wait (frame effect)
};

struct _SpuVoice {
    const uint8_t *data;              // the sample's frames (owned by the sample)
    uint64_t size;                    // bytes
    uint64_t start;                   // byte offset of the first frame
    uint64_t current;                 // byte offset of the frame playing; (current - start) / 2 = position
    uint64_t frame;                   // frame playing
    uint64_t played;                  // frames advanced since key on, loops included
    uint32_t frac;                    // 1/65536 of a frame
    uint16_t bytesperframe;
    uint8_t channels;                 // 1 or 2
    uint8_t bits;                     // 8 (unsigned) or 16 (signed)
    int16_t lvol;                     // 0x3fff full; negative inverts
    int16_t rvol;
    uint16_t pitch;                   // 0x1000 normal
    uint8_t priority;
    uint8_t active;                   // 1 while keyed on, and while it releases
    uint8_t releasing;                // 1 from key off until its envelope's release ends
    uint32_t flags;                   // effect bits as the sample's
    int32_t params[SPU_EFFECTS][SPU_EFFECT_PARAMS];
    void *owner;                      // the sample that keyed it on
};

// The voices playing, in the order they were keyed on.
struct T_SPU_PLAYLIST {
    uint32_t count;
    uint8_t voice[SPU_VOICES];
};

// ---- published records ------------------------------------------------------------------

struct T_SPU_BASE {
    int16_t buffer[SPU_BLOCK_FRAMES * 2];   // the last mixed block, interleaved stereo
    uint32_t buffersize;                    // bytes
    uint32_t leftsaturated;                 // 1 once a left sample clipped; set and cleared through std::atomic_ref
    uint32_t rightsaturated;
    _SpuVoice *voices;                      // VoiceTab
    uint32_t compressormode;                // 0 flat, 1 a curve applies
    uint64_t blocks;                        // mixed since start
    int16_t mastervolume[2];                // left, right
    int16_t secondvolume[2];
    uint32_t outputmode;                    // 0 stereo, 1 mono, 2 channels swapped
};

extern T_SPU_BASE _SpuBase;
extern _SpuVoice VoiceTab[SPU_VOICES];
extern T_SPU_PLAYLIST PlayList;
extern uint32_t PlayMask;                   // voices playing
extern uint32_t KeyOnMask;                  // voices keyed on and not since keyed off
extern uint32_t KeyOffMask;                 // voices keyed off, stolen or ended

// ---- the unit -------------------------------------------------------------------------------

// Starts the unit once: the output source and the mixing thread (none after SpuPumpBlocks).
// Call it before taking the unit's lock.
void InitSpu();
bool IsSpuAvailable();
// Stops the thread and gives the source back; the next InitSpu starts again. Also at exit.
void ShutdownSpu();
// Test seam: mixes n blocks now on this thread (and queues them on the output while it has
// room); from the first call on the thread is never started. 0 only selects that mode.
void SpuPumpBlocks(uint32_t n);
// Every voice off, masks, reverb, compressor, volumes and output mode to their defaults.
void SpuReset();
// The unit's one lock, recursive, for readers that want a consistent view.
void SpuLock();
void SpuUnlock();
// The source the output is queued on; 0 for the null sink.
uint32_t SpuOutputSource();

// ---- voice calls (under the lock) ----------------------------------------------------------------

struct T_SPU_KEYON {
    const uint8_t *data;
    uint64_t size;                    // bytes
    uint16_t bytesperframe;
    uint8_t channels;
    uint8_t bits;
    int16_t lvol;
    int16_t rvol;
    uint16_t pitch;
    uint8_t priority;
    uint32_t flags;
    const int32_t (*params)[SPU_EFFECT_PARAMS];   // SPU_EFFECTS rows, or null
    void *owner;
};

// Called under the lock when a voice stops by itself (its end) or is stolen.
typedef void (*t_SpuVoiceEnd)(uint32_t voice, void *owner, bool stolen);
// Called under the lock before each block is mixed (stream refills).
typedef void (*t_SpuBlockHook)();
void SetSpuVoiceEndHook(t_SpuVoiceEnd hook);
void SetSpuBlockHook(t_SpuBlockHook hook);

// A free voice, else the voice of the lowest priority below the key's, else -1.
int32_t SpuKeyOn(const T_SPU_KEYON &key);
// A voice whose envelope has a release falls over it and then frees (true: it still
// sounds); any other voice, or one already releasing, stops at once.
bool SpuKeyOff(uint32_t voice);
void SpuStopVoice(uint32_t voice);   // at once, release or not; its owner not told
void SpuSetVoiceAttr(uint32_t voice, uint32_t attribute, int32_t value);   // 0 left, 1 right volume, 2 pitch
void SpuSetVoiceParam(uint32_t voice, uint32_t effect, uint32_t parameter, int32_t value);
void SpuSetVoiceFlags(uint32_t voice, uint32_t flags);
_SpuVoice *SpuWorkingVoice(uint32_t voice);   // the live record, under the lock only
uint32_t SpuPlayingCount();                  // entries of the working play list

// ---- reverb ---------------------------------------------------------------------------------------

struct T_SPU_REVERB_PARAM {
    uint32_t mask;                    // which fields a set takes
    uint32_t mode;                    // 0 off, 1 to 9 presets
    int16_t leftdepth;                // 0 to 0x3fff
    int16_t rightdepth;
    uint32_t delay;                   // samples at 44,100 Hz, at most 0xBFFF
    uint32_t feedback;                // Q14
    uint32_t time;                    // ms
    uint32_t roomsize;                // m
    uint32_t reverbfilter;            // 0 to 0x4000, 0x4000 open
    uint32_t outputfilter;            // 0 to 0x4000, 0x4000 open
};
static_assert(sizeof(T_SPU_REVERB_PARAM) == 36);

enum : uint32_t {
    SPU_REV_MODE = 1,
    SPU_REV_LEFT_DEPTH = 2,
    SPU_REV_RIGHT_DEPTH = 4,
    SPU_REV_DELAY = 8,
    SPU_REV_FEEDBACK = 16,            // feedback and time
    SPU_REV_ROOM = 32,
    SPU_REV_REVERB_FILTER = 64,
    SPU_REV_OUTPUT_FILTER = 128,
};
constexpr uint32_t SPU_REVERB_MODES = 10;
constexpr uint32_t SPU_MAX_REVERB_DELAY = 0xBFFF;

void SpuGetReverbModeParam(T_SPU_REVERB_PARAM *record);   // every field; mask all bits
// A mode (bit 1) loads its preset first, then the other masked fields override it.
void SpuSetReverbModeParam(const T_SPU_REVERB_PARAM *record);
void SpuClearReverbWorkArea(uint32_t mode);

// ---- compressor and volumes ------------------------------------------------------------------------

constexpr uint32_t SPU_COMP_POINTS = 4;
extern int32_t comp_in_v[SPU_COMP_POINTS];    // input levels 0 to 99, rising
extern int32_t comp_out_v[SPU_COMP_POINTS];   // output levels 0 to 99
// Index 0 to 3 an input level, 4 to 7 an output level; values clamped to 0 to 99.
void SetCompressorParams(uint32_t index, int32_t value);
void SetCompressorFlat();                     // the identity curve ("Flat")
int32_t VolTodB(int32_t volume);              // 0 to 0x3fff to 0 down to -90
int32_t dBToId(int32_t db);                   // back; -90 gives 0
void SpuSetMasterVolume(uint32_t pair, int16_t left, int16_t right);   // pair 0 master, 1 second
void SpuSetOutputMode(uint32_t mode);
