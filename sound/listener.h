// Listeners and acoustics. The manager's current listener is the ear of the scene: each
// update pass hands its position, orientation and velocity to the output layer. An
// acoustic is a reverb zone whose parameters feed the one shared reverb effect.
// Sections: records, listeners, acoustics.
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
    uint32_t mode;                 // 1 sphere weighting, 2 box weighting
    FMATRIX matrix;                // second row down, third row viewing direction, translation position
};

struct T_SOUND_ACOUSTIC {
    T_SOUND_RESOURCE *owner;
    uint32_t enabled;
    uint32_t mode;                 // 1 sphere, 2 box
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
    float falloff;
    FMATRIX matrix;                // the zone's frame; translation its centre
};

// ---- listeners ----------------------------------------------------------------------

T_SOUND_RESOURCE *NewListener();            // command 0 of "SndListeners"
void ResetListener(T_SOUND_LISTENER *listener);
void DelListener(T_SOUND_RESOURCE *holder); // command 3
void SetListenerOwner(T_SOUND_LISTENER *listener, void *object);
void *GetListenerOwner(T_SOUND_LISTENER *listener);
void SetListenerMode(T_SOUND_LISTENER *listener, uint32_t mode);
void SetListenerGain(T_SOUND_LISTENER *listener, float gain);
void ApplyListener(T_SOUND_LISTENER *listener);
void UpdateListener(T_SOUND_LISTENER *listener);   // once per update pass, for the current one

// ---- acoustics ----------------------------------------------------------------------

T_SOUND_RESOURCE *NewAcoustic();            // command 0 of "SndAcoustics"
void DelAcoustic(T_SOUND_RESOURCE *holder); // command 3
float WeightSphere(T_SOUND_ACOUSTIC *acoustic, const fvector *point, float value);
float WeightBox(T_SOUND_ACOUSTIC *acoustic, const fvector *point, float value);
