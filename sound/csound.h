// cSound: one sound that can be placed and played. It keeps every parameter of an output
// source and two low-pass filters, and borrows a real source from the manager's pool only
// while it plays: by priority, a higher number more important, 255 never taken, 0 never
// taking. Parameters are clamped silently and handed over at once only while a source is
// held; otherwise ApplyParams hands them all over when one is bound.
// Sections: records, the class, helpers.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/resources.h"
#include "geodex/matrix.h"
#include "geodex/vector.h"

class cSound;
class cSoundBank;
struct T_SOUND_GROUP;

// ---- records ----------------------------------------------------------------------

// A pointer node: a list node whose data word is the record it stands for (a sound, a
// group, a device name, or a source name in the source lists).
struct T_SOUND_NODE {
    t_Node node;
    uintptr_t data;
};

// What every sound object hangs from: the resource record, then the object.
struct T_SOUND_RESOURCE {
    T_RESOURCE resource;
    void *object;          // cSound, T_SOUND_LISTENER, T_SOUND_ACOUSTIC or T_SOUND_GROUP
    uint32_t locked;       // 1 once a lock of it succeeded
};

// A cleared holder, with a cleared object record of objectsize bytes when that is not 0;
// null when memory is short.
T_SOUND_RESOURCE *NewSoundHolder(uint32_t objectsize);
void FreeSoundHolder(T_SOUND_RESOURCE *holder);   // a plain object record and the holder

// A low-pass filter on the dry path (slot null) or on the send to the reverb slot.
struct T_SOUND_FILTER {
    cSound *owner;
    uint32_t filter;       // output layer name, 0 when it could not be made
    uint32_t *slot;        // the manager's reverb slot name, null for the direct filter
};

T_SOUND_FILTER *NewSoundFilter(cSound *owner, uint32_t *slot);   // null when memory is short
void DelSoundFilter(T_SOUND_FILTER *filter);
void SetSoundFilterGain(T_SOUND_FILTER *filter, float gain);     // nothing while the owner holds no source
void SetSoundFilterGainHF(T_SOUND_FILTER *filter, float gain);

enum : uint32_t { SOUND_SAMPLE = 0, SOUND_STREAM = 1, SOUND_BANK = 2 };

enum : uint8_t {
    SF_RELATIVE = 0x01,
    SF_ABSOLUTE = 0x02,
    SF_PLAYING = 0x04,
    SF_PAUSED = 0x08,
    SF_LOOPING = 0x10,
    SF_ONESHOT = 0x20,
    SF_DIRECTIONAL = 0x80,
};

typedef void (*t_SoundCallback)(cSound *sound);

// ---- the class ------------------------------------------------------------------------

class cSound {
public:
    explicit cSound(T_SOUND_RESOURCE *owner);
    virtual ~cSound();                                    // 0
    virtual void LoadData();                              // 1
    virtual void ResetParams();                           // 2
    virtual bool Start();                                 // 3
    virtual bool Play();                                  // 4
    virtual bool IsPlaying();                             // 5
    virtual void Pause();                                 // 6
    virtual void Resume();                                // 7
    virtual bool IsPaused();                              // 8
    virtual void Stop();                                  // 9
    virtual bool IsStopped();                             // 10
    virtual bool IsSourceStopped();                       // 11
    virtual void SetLoop(bool loop);                      // 12
    virtual void SetPriority(uint8_t priority);           // 13
    virtual void SetPositionMode(uint32_t mode);          // 14: bit 0 relative, bit 1 absolute
    virtual void SetSourceRelative(int32_t value);        // 15
    virtual void SetPitch(float value);                   // 16
    virtual void SetGain(float value);                    // 17
    virtual void SetMaxGain(float value);                 // 18
    virtual void SetMinGain(float value);                 // 19
    virtual void SetGains(float minimum, float maximum, float value);          // 20
    virtual void SetReferenceDistance(float value);       // 21
    virtual void SetMaxDistance(float value);             // 22
    virtual void SetRolloffFactor(float value);           // 23
    virtual void SetDistances(float reference, float maximum, float rolloff);  // 24
    virtual void SetConeInnerAngle(float angle);          // 25, radians
    virtual void SetConeOuterAngle(float angle);          // 26, radians
    virtual void SetConeOuterGain(float value);           // 27
    virtual void SetConeOuterGainHF(float value);         // 28
    virtual void SetPosition(const fvector &p);           // 29
    virtual void SetPosition3f(float x, float y, float z);   // 30
    virtual void SetDirection(const fvector &d);          // 31
    virtual void SetDirection3f(float x, float y, float z);  // 32
    virtual void SetMatrix(const FMATRIX &m);             // 33
    virtual void SetLastPosition(const fvector &p);       // 34
    virtual void SetVelocity(const fvector &v);           // 35
    virtual void SetDirectGain(float value);              // 36
    virtual void SetDirectGainHF(float value);            // 37
    virtual void SetSendGain(float value);                // 38
    virtual void SetSendGainHF(float value);              // 39
    virtual void Update();                                // 40
    virtual void AttachData();                            // 41
    virtual bool AcquireSource();                         // 42
    virtual void ReleaseSource();                         // 43

    void ApplyParams();
    void CopyParams(cSound *other);

    T_SOUND_RESOURCE *owner;
    uint32_t kind;                  // SOUND_SAMPLE, SOUND_STREAM or SOUND_BANK
    cSoundBank *parentbank;
    T_SOUND_GROUP *group;
    uint32_t groupslot;
    char *name;                     // owned copy of the data's file name, or null
    float pitch;
    float gain;                     // 0..1
    float maxgain;                  // 0..1
    float mingain;                  // 0..1
    float rolloff;
    float referencedistance;        // world units
    float maxdistance;              // world units
    float coneinner;                // radians, 0..2π
    float coneouter;                // radians, 0..2π
    float coneoutergain;            // 0..1
    float coneoutergainhf;          // 0..1
    float coneoutercos;             // cos(outer angle)
    float coneslope;                // 1 / (cos inner - cos outer), 0 when equal
    float conegain;                 // factor of the last cone evaluation
    float conegainhf;
    float directgain;               // 0..1
    float directgainhf;             // 0..1
    float sendgain;                 // 0..1
    float sendgainhf;               // 0..1
    uint32_t voices;                // output sources needed
    T_SOUND_FILTER *directfilter;
    T_SOUND_FILTER *sendfilter;
    T_SOUND_NODE node1;             // playing list while playing or paused, else stopped list
    T_SOUND_NODE node2;             // the sound list, for the whole life
    t_SoundCallback callback;       // at the start of every update
    FMATRIX matrix;                 // rows: side, up, direction (caller's length), position
    fvector lastposition;
    fvector velocity;               // world units per second
    T_SOUND_NODE *sourcenode;       // the borrowed source's free-list node
    uint32_t source;                // 0 while none is borrowed
    int32_t format;                 // e.g. 0x1101 mono 16-bit
    uint8_t framesize;              // bytes
    uint8_t bits;
    uint8_t priority;               // 255 by default
    uint8_t flags;                  // SF_
    int32_t sourcerelative;         // the value given to the source's relative switch
    uint32_t frequency;             // Hz
    uint8_t *ramblock;              // Sound Ram block, or null
    uint32_t datasize;              // bytes
    uint8_t *data;                  // decoded PCM, or null

protected:
    friend class cSoundBank;                   // lends its members their sources
    void TakeSourceNode(T_SOUND_NODE *node);   // binds a free-list node to this sound
    void EvaluateCone();
    void StoreSourceGain();
};

// ---- helpers ----------------------------------------------------------------------------

void GetSoundPosition(cSound *sound, fvector *out);    // the translation row
void GetSoundDirection(cSound *sound, fvector *out);   // the third row
void DelSoundResource(T_SOUND_RESOURCE *holder);       // destroys the sound, frees the holder
void ReportSoundFailure(const char *message);          // an assertion report and the same line in the log

// Holds the sound semaphore for a scope: sounds start on the display thread while the
// update pass relinks the same lists on the timer thread.
struct SoundLock {
    SoundLock();
    ~SoundLock();
    SoundLock(const SoundLock &) = delete;
    SoundLock &operator=(const SoundLock &) = delete;
};
