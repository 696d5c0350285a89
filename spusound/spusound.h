// The sample sound module of the tools: samples read from WAV files, sample banks kept in
// a bank file of their own, streams read from their WAV file while they play, and stream
// banks, all resources of exec (types 268 to 271), played on the voices of the mixing
// unit (spu/) with their effects.
// Sections: numbers, records, the base, start, the WAV reader, playing, attributes and
// effects, banks, configuration, tables.
#pragma once
#include <cstdint>
#include <cstdio>

#include "exec/lists.h"
#include "exec/resources.h"
#include "spu/spu.h"

// ---- numbers ------------------------------------------------------------------------

enum : uint16_t {
    RT_SAMPLES = 268,
    RT_SAMPLE_BANKS = 269,
    RT_STREAMS = 270,
    RT_STREAM_BANKS = 271,
};

// Sample flags: effect bits below (spu's SFX_ numbers), states above.
enum : uint32_t {
    SMP_PLAYING = 0x10000,
    SMP_PAUSED = 0x20000,
    SMP_MUTED = 0x40000,
    SMP_ENVELOPE = 0x80000,          // its voice runs the ADSR envelope, release included
};

constexpr uint32_t WAVE_MAX_DATA = 512u * 1024 * 1024;   // bytes
constexpr uint32_t WAVE_MIN_RATE = 4000;                 // Hz
constexpr uint32_t WAVE_MAX_RATE = 192000;
constexpr uint32_t BANK_MAX_NAME = 255;                  // characters
constexpr uint32_t BANK_MAX_COUNT = 4096;
constexpr uint8_t NO_VOICE = 0xFF;
constexpr uint32_t STREAM_RING_FRAMES = 1u << 16;        // above 16 blocks at the top pitch

// ---- records ----------------------------------------------------------------------------

struct t_Sample;

struct t_Voice_Tab {
    uint8_t voice;                    // 0 to 31, NO_VOICE when not playing
    uint8_t pad[7];
    t_Sample *sample;                 // the sample on the voice
};

struct t_Sample {
    T_RESOURCE resource;              // node name: the sample's name; type 268
    uint32_t flags;                   // effect bits and SMP_ states
    int16_t lvol;                     // 0x3fff full, negative inverts
    int16_t rvol;
    uint16_t pitch;                   // 0x1000 normal
    uint16_t bytesperframe;
    uint8_t channels;
    uint8_t bits;
    uint8_t priority;                 // a key on may steal a voice of lower priority
    uint8_t ownsdata;                 // 1 when data is this sample's own buffer
    uint32_t rate;                    // Hz, of the file
    uint8_t *data;
    uint64_t size;                    // bytes
    int32_t sfx[SPU_EFFECTS][SPU_EFFECT_PARAMS];   // effect parameters, 1 on
    t_Voice_Tab voicetab;
};

struct T_SAMPLE_BANK {
    T_RESOURCE resource;              // type 269
    uint32_t count;
    uint32_t capacity;
    t_Sample **samples;
};

struct T_STREAM {
    T_RESOURCE resource;              // type 270
    t_Sample sample;                  // its data is the ring, looping on the voice
    std::FILE *file;
    uint64_t dataoffset;              // of the file's frames
    uint64_t frames;                  // in the file
    uint64_t readframes;              // put into the ring since play
    uint32_t loop;                    // 1: the file starts again at its end
};

struct T_STREAM_BANK {
    T_RESOURCE resource;              // type 271
    uint32_t count;
    uint32_t capacity;
    T_STREAM **streams;
};

// ---- the base -------------------------------------------------------------------------------

struct T_SOUND_LIST {
    t_List list;                      // T_RESOURCE records
    uintptr_t walker;                 // the walker's node callback
};

struct T_SOUND_BASE {
    T_SOUND_LIST samples;             // 268
    T_SOUND_LIST samplebanks;         // 269
    T_SOUND_LIST streams;             // 270
    T_SOUND_LIST streambanks;         // 271
    uint32_t freevoices;              // 32 less the entries of PlayList
    t_Voice_Tab voices[3 + SPU_VOICES];   // entries 3 to 34: the voices
    t_Sample *sample;                 // the sample the editor plays once
    uint32_t started;
};

extern T_SOUND_BASE _SoundBase;

// ---- start -------------------------------------------------------------------------------------

// The four resource types and lists, the unit's hooks; once. The unit itself starts with
// the first key on (InitSpu).
bool InitSpuSound();
void CloseSpuSound();                 // every voice off, every resource closed

// ---- the WAV reader ------------------------------------------------------------------------------

struct T_WAVE_INFO {
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;                    // Hz
    uint16_t bytesperframe;
    uint64_t dataoffset;              // bytes from the file start
    uint64_t datasize;                // bytes, whole frames
};

// Reads at an offset; false when the bytes are not all there.
typedef bool (*t_WaveRead)(void *source, uint64_t offset, void *to, uint32_t size);

// The strict RIFF walk: one log line naming the file and the rule on refusal.
bool ReadWaveHeader(const char *name, t_WaveRead read, void *source, uint64_t filesize, T_WAVE_INFO *info);
bool ReadWaveMemory(const char *name, const uint8_t *bytes, uint64_t size, T_WAVE_INFO *info);
// A whole sample from a file (host or system path): header, then its frames.
t_Sample *LoadWaveSample(const char *path);

// ---- playing ----------------------------------------------------------------------------------------

t_Voice_Tab *KeyOnSample(t_Sample *sample);          // null when no voice could be had
t_Voice_Tab *KeyOnSampleBank(T_SAMPLE_BANK *bank);   // every sample; the first one's voice
// With an envelope that has a release, the sample plays on through it and then stops; a
// key off during the release stops it at once.
void KeyOffSample(t_Sample *sample);
void KeyOffSampleBank(T_SAMPLE_BANK *bank);
t_Voice_Tab *PlayStream(T_STREAM *stream);
void StopStream(T_STREAM *stream);
t_Voice_Tab *PlayStreamBank(T_STREAM_BANK *bank);
void StopStreamBank(T_STREAM_BANK *bank);

// ---- attributes and effects -----------------------------------------------------------------------------

// 0 left volume, 1 right volume, 2 pitch; on the live voice at once.
void SetSampleAttr(t_Sample *sample, uint32_t attribute, int32_t value);
void SetSampleBankAttr(T_SAMPLE_BANK *bank, uint32_t attribute, int32_t value);
void SetStreamAttr(T_STREAM *stream, uint32_t attribute, int32_t value);
void SetStreamBankAttr(T_STREAM_BANK *bank, uint32_t attribute, int32_t value);
// Effect parameter 1 to the effect's count (sfx_handler); on the live voice at once.
void SetSampleSfxParam(t_Sample *sample, uint32_t effect, uint32_t parameter, int32_t value);
void SetSampleBankSfxParam(T_SAMPLE_BANK *bank, uint32_t effect, uint32_t parameter, int32_t value);
void SetStreamSfxParam(T_STREAM *stream, uint32_t effect, uint32_t parameter, int32_t value);
void SetStreamBankSfxParam(T_STREAM_BANK *bank, uint32_t effect, uint32_t parameter, int32_t value);
// The IIR coefficient (Q14) of a one-pole low-pass with its -3 dB point at hz.
int32_t IirCoefficientFor(float hz);

// ---- banks ------------------------------------------------------------------------------------------------

void SetSampleBankFlags(T_SAMPLE_BANK *bank, uint32_t on, uint32_t mask);
bool AddSampleToBank(T_SAMPLE_BANK *bank, t_Sample *sample);   // the table grows
bool AddStreamToBank(T_STREAM_BANK *bank, T_STREAM *stream);
// The bank file: a 12-byte resource header ("SBNK", type, version), the count, then the
// sample names, each a 16-bit length and its characters.
bool WriteSampleBankFile(const T_SAMPLE_BANK *bank, const char *path);   // atomically
T_SAMPLE_BANK *ReadSampleBankFile(const char *path);                     // refused whole on any fault

// ---- configuration ----------------------------------------------------------------------------------------

// 0, 1 left and right master volume; 2, 3 the second pair; 19 output mode (0 stereo,
// 1 mono, 2 swapped).
void SetSndConfigAttr(uint32_t attribute, int32_t value);

// ---- tables --------------------------------------------------------------------------------------------------

extern const char *const reverb_names[SPU_REVERB_MODES];
// Five words per effect: effect number, parameter count, lowest value, highest value, default.
extern const int32_t sfx_handler[SPU_EFFECTS][5];
