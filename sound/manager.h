// The sound manager: the one object through which all sound goes. It opens the output
// device and its context, learns what the device offers (reverb effects and filters),
// makes the pool of sources that playing sounds borrow, owns Sound Ram and the five sound
// resource lists, keeps the lists of playing and stopped sounds and groups, and runs the
// update pass that moves every playing sound, the listener and the master volume along.
// Sections: faders, the manager, device names, the update handler.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "exec/time.h"

struct T_SOUND_LISTENER;
struct T_SOUND_ACOUSTIC;

// ---- faders --------------------------------------------------------------------------

struct T_SOUND_FADER {
    float current;
    float target;
    float step;                    // per pass, with smoothing on
    uint32_t smoothing;            // 0: current jumps to the target
};

void InitSoundFader(T_SOUND_FADER *fader);    // 0.0 toward 1.0, step 0.1, smoothing off
float StepSoundFader(T_SOUND_FADER *fader);   // the new current value

// ---- the manager ------------------------------------------------------------------------

constexpr uint32_t SOUND_RAM_DEFAULT = 2u * 1024 * 1024;   // bytes
constexpr float SPEED_OF_SOUND = 343.3f;                   // m/s

class cSoundManager {
public:
    cSoundManager();
    void Init(uint32_t soundram, uint32_t device);   // soundram: bytes; device: index in the device list
    void Release();
    void Update();                                  // one pass; the refresh of "OpenAL Sound system"
    void SetConfigAttr(uint32_t attribute, float value);   // 0 rate, 1 world scale, 2 doppler off, 3 mute
    // Makes an acoustic current (null: none): its parameters go to the reverb effect,
    // which goes into the slot while the acoustic is enabled. The current one again: nothing.
    void SetAcoustic(T_SOUND_ACOUSTIC *acoustic);
    void SetDopplerFactor(float factor);

    // The reverb effect itself; nothing without the reverb flag. The effect goes into the
    // slot (flag not 0) or the slot is emptied; each parameter set while the effect is in
    // the slot loads it again, so that the change is heard.
    void SetAcousticEffectEnabled(uint32_t flag);
    void SetAcousticEffectParameter(int32_t parameter, float value);   // a REVERB_ number of the layer
    void SetAcousticEffectDensity(float value);
    void SetAcousticEffectDiffusion(float value);
    void SetAcousticEffectGain(float value);
    void SetAcousticEffectGainHF(float value);
    void SetAcousticEffectDecayTime(float value);        // s
    void SetAcousticEffectDecayHFRatio(float value);
    void SetAcousticEffectEarlyGain(float value);
    void SetAcousticEffectEarlyDelay(float value);       // s
    void SetAcousticEffectLateReverbGain(float value);
    void SetAcousticEffectLateReverbDelay(float value);  // s
    void SetAcousticEffectAirAbsorptionHF(float value);
    void SetAcousticEffectRoomRolloff(float value);
    // Every output device name, each ended by a NUL, the list by an empty name; also
    // before Init.
    const char *GetSoundDeviceName();
    int32_t GetSoundDeviceInt(int32_t attribute);   // on the device of the current context

    void EnumDevices();
    void DetectXRam();
    void LoadEfx();
    void CountSources();
    void ProbeLowpassFilter();
    void CreateReverbSlot();

    T_MEM_REGION soundram;         // "Sound Ram"
    t_List snds;                   // "Snds", type 284
    t_List banks;                  // "SndBanks", 285
    t_List listeners;              // "SndListeners", 286
    t_List acoustics;              // "SndAcoustics", 287
    t_List groups;                 // "SndGroups", 288
    t_List playing;                // sounds playing or paused, in the order they began
    t_List stopped;                // every other sound
    t_List sounds;                 // every sound
    t_List playinggroups;
    t_List stoppedgroups;
    t_List freesources;            // T_SOUND_NODE, data = source name
    t_List usedsources;
    uint32_t updaterate;           // passes per second, never below 1
    uint32_t dopplercountdown;     // passes with doppler off
    uint32_t mutecountdown;        // passes muted
    float mastergain;
    float worlddoppler;            // 1 / world scale
    float worldscale;              // world units per metre
    T_SOUND_FADER fader;
    t_List devices;                // T_SOUND_NODE, name = data = an owned device name
    uint32_t xram;
    uint32_t efx;
    uint32_t lowpass;
    uint32_t reverb;
    uint32_t reverbslot;           // 0 when not made
    uint32_t reverbeffect;         // 0 when not made
    uint32_t reverbinslot;         // 1 while the effect is in the slot
    uint32_t totalsources;
    uint32_t freecount;
    int32_t xramsizeenum;
    int32_t xramfreeenum;
    float dopplerfactor;           // the value last given to the output layer
    float speedofsound;            // world units per second
    T_SOUND_LISTENER *listener;    // null after its deletion left none, and after Release
    T_SOUND_ACOUSTIC *acoustic;    // or null
    t_Semaphore semaphore;         // no name
    T_TIMEUNIT passtime;           // µs of the last pass, published as "Sound System"
};

extern cSoundManager _SoundManager;

// The sound semaphore, taken recursively; nothing before the first Init made it.
void ObtainSoundSemaphore();
void ReleaseSoundSemaphore();

// ---- device names -------------------------------------------------------------------------

// The first node from `node` on (by successor links, stopping at the tail) whose name
// equals `name` with a-z taken as capitals; null for a null name.
t_Node *FindNamedNodeNoCase(t_Node *node, const char *name);

// ---- the update handler ------------------------------------------------------------------

constexpr int16_t SOUND_UPDATE_PRIORITY = 60;
// "OpenAL Sound system" on the control list, running cSoundManager::Update.
t_Handler *AddSoundUpdateHandler(t_List *controllist);

// ---- reserved sources ------------------------------------------------------------------

// Takes one source out of the pool for the caller's own use (a queue of its own buffers,
// never a sound's); 0 when the system is not started or no source is free.
uint32_t ReserveSoundSource();
// Gives a reserved source back: stopped, its queue emptied, free again. Anything else is
// ignored, so a source the manager already released is harmless.
void ReleaseSoundSource(uint32_t source);
