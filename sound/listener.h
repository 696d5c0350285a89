// Listeners and acoustics. The manager's current listener is the ear of the scene: each
// update pass hands its position, orientation and velocity to the output layer. An
// acoustic is a reverb zone whose parameters feed the one shared reverb effect; the
// listener's level of that reverb and each sound's send to it are weighted by how far
// they are from the zone. Without a usable reverb slot acoustics keep their values and
// nothing is heard.
// Sections: records, listeners, acoustics, weights.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"
#include "geodex/vector.h"
#include "sound/csound.h"

// ---- records ----------------------------------------------------------------------

struct T_SOUND_LISTENER;
typedef void (*t_ListenerCallback)(T_SOUND_LISTENER *listener);

struct T_SOUND_LISTENER {
    T_SOUND_RESOURCE *owner;
    fvector position;
    fvector lastposition;
    fvector velocity;              // world units per second
    fvector at;                    // orientation: viewing direction
    fvector up;
    float gain;
    void *ownerobject;             // the user's, read by its callback
    t_ListenerCallback callback;   // may replace the matrix
    uint32_t mode;                 // 1 sphere weighting, 2 box weighting, else no reverb
    FMATRIX matrix;                // second row down, third row viewing direction, translation position
    uint64_t made;                 // creation count: its place in "SndListeners", known also once unlinked
};

struct T_SOUND_ACOUSTIC {
    T_SOUND_RESOURCE *owner;
    uint32_t enabled;              // heard only while current and enabled
    uint32_t mode;                 // weighting of the sounds' sends: 1 sphere, 2 box
    float radius;                  // the largest extent
    float extents[3];              // half sizes along the zone's axes
    float density;
    float diffusion;
    float gain;
    float gainhf;
    float decaytime;               // s
    float decayhfratio;
    float earlygain;
    float earlydelay;              // s
    float lategain;
    float latedelay;               // s
    float airabsorptionhf;
    float roomrolloff;
    float falloff;                 // how fast the weight falls outside the zone
    FMATRIX matrix;                // the zone's frame; translation its centre
};

// ---- listeners ----------------------------------------------------------------------

T_SOUND_RESOURCE *NewListener();            // command 0 of "SndListeners"
void ResetListener(T_SOUND_LISTENER *listener);   // at the origin, at (0, 0, 1), up (0, -1, 0), mode 2
// Command 3. The listener made before it that is still listed becomes current (whether
// or not this one was); with none, the manager has no current listener if this one was it.
void DelListener(T_SOUND_RESOURCE *holder);
void SetListenerOwner(T_SOUND_LISTENER *listener, void *object);
void *GetListenerOwner(T_SOUND_LISTENER *listener);
void SetListenerMode(T_SOUND_LISTENER *listener, uint32_t mode);
void SetListenerGain(T_SOUND_LISTENER *listener, float gain);   // also to the output layer
fvector *GetListenerPosition(T_SOUND_LISTENER *listener);
fvector *GetListenerVelocity(T_SOUND_LISTENER *listener);
void GetListenerDirection(T_SOUND_LISTENER *listener, fvector *out);   // its at vector
void ApplyListener(T_SOUND_LISTENER *listener);   // position, orientation, velocity
// Once per update pass, for the current one: doppler and fader target from the
// countdowns, the callback, the frame, the velocity, the reverb level, the countdowns.
void UpdateListener(T_SOUND_LISTENER *listener);

// ---- acoustics ----------------------------------------------------------------------

T_SOUND_RESOURCE *NewAcoustic();            // command 0 of "SndAcoustics"
void ResetAcoustic(T_SOUND_ACOUSTIC *acoustic);
void DelAcoustic(T_SOUND_RESOURCE *holder); // command 3; a current acoustic is dropped first
void SetAcousticSize(T_SOUND_ACOUSTIC *acoustic, float x, float y, float z);   // half sizes
void SetAcousticEnabled(T_SOUND_ACOUSTIC *acoustic, uint32_t flag);
// Clamped to the reverb's ranges; a current acoustic hands the value to the effect at once.
void SetAcousticDensity(T_SOUND_ACOUSTIC *acoustic, float value);          // 0..1
void SetAcousticDiffusion(T_SOUND_ACOUSTIC *acoustic, float value);        // 0..1
void SetAcousticGain(T_SOUND_ACOUSTIC *acoustic, float value);             // 0..1
void SetAcousticGainHF(T_SOUND_ACOUSTIC *acoustic, float value);           // 0..1
void SetAcousticDecayTime(T_SOUND_ACOUSTIC *acoustic, float value);        // s, 0.1..20
void SetAcousticDecayHFRatio(T_SOUND_ACOUSTIC *acoustic, float value);     // 0.1..2
void SetAcousticEarlyGain(T_SOUND_ACOUSTIC *acoustic, float value);        // 0..3.16
void SetAcousticEarlyDelay(T_SOUND_ACOUSTIC *acoustic, float value);       // s, 0..0.3
void SetAcousticLateReverbGain(T_SOUND_ACOUSTIC *acoustic, float value);   // 0..10
void SetAcousticLateReverbDelay(T_SOUND_ACOUSTIC *acoustic, float value);  // s, 0..0.1
void SetAcousticAirAbsorptionHF(T_SOUND_ACOUSTIC *acoustic, float value);  // 0.892..1
void SetAcousticRoomRolloff(T_SOUND_ACOUSTIC *acoustic, float value);      // 0..10

// ---- weights ----------------------------------------------------------------------------

// The value inside the zone, falling with the distance beyond it; 0 for a zone of radius
// 0 (the formulas give 0/0 at its centre).
float WeightSphere(T_SOUND_ACOUSTIC *acoustic, const fvector *point, float value);
// As the sphere, by the largest distance beyond a face; 0 beyond the zone's own z.
float WeightBox(T_SOUND_ACOUSTIC *acoustic, const fvector *point, float value);
