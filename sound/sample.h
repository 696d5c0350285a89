// Samples and streams, and the files they come from. A WAV file becomes a sample: read
// whole, made 16-bit mono, kept in Sound Ram at lock and uploaded into one output buffer
// that every copy of the sound shares. An Ogg Vorbis file becomes a stream: it stays open
// and is decoded while it plays, in blocks of 8192 bytes, into four buffers that take
// turns in the source's queue. The description carries a sound's data from its reader
// to its constructor.
// Sections: the description, samples, streams, loading and saving.
#pragma once
#include <cstdint>
#include <cstdio>
#include "exec/chunks.h"
#include "exec/rfile.h"
#include "sound/csound.h"

// ---- the description ------------------------------------------------------------------

struct T_SOUND_FILE_INFO {
    uint16_t kind;                 // SOUND_SAMPLE or SOUND_STREAM
    uint32_t datasize;             // bytes
    uint32_t frequency;            // Hz
    uint8_t framesize;             // bytes per frame
    uint8_t bits;
    int32_t format;                // 0x1101 mono 16-bit, 0x1103 stereo 16-bit
    uint8_t *data;                 // PCM from the default memory type; the sound takes it over
    uint8_t *ramblock;
    void *decoder;                 // the stream's OggVorbis_File; the sound takes it over
    std::FILE *file;               // the stream's open file, closed with its decoder
    const char *name;              // the file name; the sound keeps a copy
    T_SHARED_REF *sharedbuffer;    // {count, output buffer name} of the samples of one data
    cSound *copyfrom;              // parameters to take over, or null
};

// ---- samples ------------------------------------------------------------------------------

class cSoundSample : public cSound {
public:
    explicit cSoundSample(T_SOUND_RESOURCE *owner);
    ~cSoundSample() override;
    void LoadData() override;      // Sound Ram and the shared buffer, at lock
    void AttachData() override;    // binds the buffer to the borrowed source

    uint32_t buffer;               // output buffer, 0 until uploaded
    T_SHARED_REF *sharedbuffer;    // pointer word: the buffer name
};

// ---- streams --------------------------------------------------------------------------------

constexpr uint32_t STREAM_BUFFERS = 4;
constexpr uint32_t STREAM_BLOCK = 8192;          // bytes decoded per buffer
constexpr uint32_t STREAM_MAX_ERRORS = 16;       // decoder errors in a row taken as the end

class cSoundStream : public cSound {
public:
    explicit cSoundStream(T_SOUND_RESOURCE *owner);
    ~cSoundStream() override;
    void AttachData() override;    // fills and queues the buffers from the start
    void Update() override;        // refills what the source has played
    void ReleaseSource() override; // back to the start
    void SetLoop(bool loop) override;
    bool FillBuffer(uint32_t name);   // false when nothing could be decoded
    void Rewind();                 // while playing: on from the start

    uint32_t buffers[STREAM_BUFFERS];
    void *decoder;                 // OggVorbis_File
    std::FILE *file;
    uint32_t ended;                // 1 once the data ran out: the queue plays out, then the stream stops
};

// ---- loading and saving -----------------------------------------------------------------------

bool ReadWaveFile(const char *path, T_SOUND_FILE_INFO *info);     // last file error 1 unreadable, 5 refused
bool OpenOggFile(const char *path, T_SOUND_FILE_INFO *info);      // one or two channels
void CloseOggDecoder(void *decoder);   // clears the decoder, which closes its file; null ignored
T_SOUND_RESOURCE *NewSoundFromFile(T_SOUND_FILE_INFO *info);       // command 0 of "Snd"
T_SOUND_RESOURCE *LoadSoundResource(const char *path);             // command 13
T_SOUND_RESOURCE *DuplicateSound(T_SOUND_RESOURCE *holder);        // command 14
uintptr_t SaveSoundResource(T_SOUND_RESOURCE *holder, const char *path);   // command 9; 1 when written
bool WriteWaveFile(T_RFILE *stream, T_SOUND_RESOURCE *holder);
// The first three letters of the last path component's extension, in capitals ("" without one).
void GetSoundFileKind(const char *path, char kind[4]);
