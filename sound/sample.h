// Samples: a whole sound in one output buffer, made from a sound data description. The
// description carries a sound's data from its reader to its constructor.
#pragma once
#include <cstdint>
#include <cstdio>
#include "sound/csound.h"

struct T_SOUND_FILE_INFO {
    uint16_t kind;                 // SOUND_SAMPLE or SOUND_STREAM
    uint32_t datasize;             // bytes
    uint32_t frequency;            // Hz
    uint8_t framesize;             // bytes per frame
    uint8_t bits;
    int32_t format;                // 0x1101 mono 16-bit, 0x1103 stereo 16-bit
    uint8_t *data;                 // PCM from the default memory type; the sound takes it over
    uint8_t *ramblock;
    void *decoder;
    std::FILE *file;
    const char *name;
    void *sharedbuffer;
    cSound *copyfrom;              // parameters to take over, or null
};

class cSoundSample : public cSound {
public:
    explicit cSoundSample(T_SOUND_RESOURCE *owner);
    ~cSoundSample() override;
    void LoadData() override;
    void AttachData() override;

    uint32_t buffer;               // output buffer, 0 until uploaded
    void *sharedbuffer;
};

T_SOUND_RESOURCE *NewSoundFromFile(T_SOUND_FILE_INFO *info);       // command 0 of "Snd"
T_SOUND_RESOURCE *LoadSoundResource(const char *path);             // command 13
T_SOUND_RESOURCE *DuplicateSound(T_SOUND_RESOURCE *holder);        // command 14
uintptr_t SaveSoundResource(T_SOUND_RESOURCE *holder, const char *path);   // command 9
