// Acoustics: reverb zones, their twelve parameters, the one reverb effect they feed, and
// the weights of a point near a zone.
#include <cmath>
#include "exec/memory.h"
#include "platform/audio/audio.h"
#include "sound/listener.h"
#include "sound/manager.h"

namespace audio = platform::audio;

namespace {

// One reverb parameter: its field, its number at the effect, its range and its reset value.
struct Parameter {
    // A pointer to member, so one table row is enough to clamp, store, reset and load a parameter
    // without code for each field.
    float T_SOUND_ACOUSTIC::*field;
    int32_t effect;
    float low, high;
    float reset;
};

// These are indices into kParameters and must keep the order of its rows. A new parameter needs a
// name here, a row at the same place there, and an entry in kLoadOrder.
enum : int {
    kDensity, kDiffusion, kGain, kGainHF, kDecayTime, kDecayHFRatio, kEarlyGain, kEarlyDelay,
    kLateGain, kLateDelay, kAirAbsorptionHF, kRoomRolloff,
};

// The last three numbers of a row are low, high and reset. ResetAcoustic stores the reset value
// without clamping, so it has to lie within the range itself.
const Parameter kParameters[] = {
    {&T_SOUND_ACOUSTIC::density, audio::REVERB_DENSITY, 0.0f, 1.0f, 1.0f},
    {&T_SOUND_ACOUSTIC::diffusion, audio::REVERB_DIFFUSION, 0.0f, 1.0f, 1.0f},
    {&T_SOUND_ACOUSTIC::gain, audio::REVERB_GAIN, 0.0f, 1.0f, 1.0f},
    {&T_SOUND_ACOUSTIC::gainhf, audio::REVERB_GAINHF, 0.0f, 1.0f, 1.0f},
    {&T_SOUND_ACOUSTIC::decaytime, audio::REVERB_DECAY_TIME, 0.1f, 20.0f, 1.49f},
    {&T_SOUND_ACOUSTIC::decayhfratio, audio::REVERB_DECAY_HFRATIO, 0.1f, 2.0f, 0.83f},
    {&T_SOUND_ACOUSTIC::earlygain, audio::REVERB_REFLECTIONS_GAIN, 0.0f, 3.16f, 0.05f},
    {&T_SOUND_ACOUSTIC::earlydelay, audio::REVERB_REFLECTIONS_DELAY, 0.0f, 0.3f, 0.007f},
    {&T_SOUND_ACOUSTIC::lategain, audio::REVERB_LATE_REVERB_GAIN, 0.0f, 10.0f, 1.26f},
    {&T_SOUND_ACOUSTIC::latedelay, audio::REVERB_LATE_REVERB_DELAY, 0.0f, 0.1f, 0.011f},
    {&T_SOUND_ACOUSTIC::airabsorptionhf, audio::REVERB_AIR_ABSORPTION_GAINHF, 0.892f, 1.0f, 0.994f},
    {&T_SOUND_ACOUSTIC::roomrolloff, audio::REVERB_ROOM_ROLLOFF_FACTOR, 0.0f, 10.0f, 0.0f},
};

// The order in which a newly current acoustic loads the effect.
const int kLoadOrder[] = {kGain, kGainHF, kDensity, kDiffusion, kDecayTime, kDecayHFRatio,
                          kEarlyGain, kEarlyDelay, kLateGain, kLateDelay, kAirAbsorptionHF, kRoomRolloff};

// A value not in the range (NaN included) becomes its nearest end.
float Clamp(float value, float low, float high) {
    // The test is negated because each comparison with NaN is false: NaN lands here and becomes
    // low, where "value < low" would let it through.
    if (!(value >= low)) {
        return low;
    }
    return value > high ? high : value;
}

// Stores the clamped value in the acoustic and passes it on only when that acoustic is the current
// one. A decay time of 25 is stored as 20; on another acoustic it waits in the record until
// LoadEffect sends it.
void SetParameter(T_SOUND_ACOUSTIC *acoustic, int which, float value) {
    const Parameter &p = kParameters[which];
    acoustic->*p.field = Clamp(value, p.low, p.high);
    if (_SoundManager.acoustic == acoustic) {
        _SoundManager.SetAcousticEffectParameter(p.effect, acoustic->*p.field);
    }
}

void LoadEffect(T_SOUND_ACOUSTIC *acoustic) {
    for (int which : kLoadOrder) {
        _SoundManager.SetAcousticEffectParameter(kParameters[which].effect, acoustic->*kParameters[which].field);
    }
    // Comes last, so that a slot being filled receives the effect with all its parameters set. A
    // disabled acoustic empties the slot here instead.
    _SoundManager.SetAcousticEffectEnabled(acoustic->enabled);
}

// value × r / (r + k × beyond); 0 where the divisor is not above 0 (a zone of radius 0).
float Falloff(const T_SOUND_ACOUSTIC *acoustic, float beyond, float value) {
    // At the edge beyond is 0 and the full value remains, so there is no jump between inside and
    // outside. With radius 10 and falloff 4, a point 2.5 beyond gets 10 / (10 + 10), half the
    // value.
    const float r = acoustic->radius;
    const float divisor = r + acoustic->falloff * beyond;
    return divisor > 0.0f ? value * r / divisor : 0.0f;
}

}  // namespace

// ---- acoustics ----------------------------------------------------------------------

T_SOUND_RESOURCE *NewAcoustic() {
    T_SOUND_RESOURCE *holder = NewSoundHolder(sizeof(T_SOUND_ACOUSTIC));
    if (holder != nullptr) {
        auto *acoustic = static_cast<T_SOUND_ACOUSTIC *>(holder->object);
        // ResetAcoustic does not touch the owner, so the link back to the holder is set here,
        // once.
        acoustic->owner = holder;
        ResetAcoustic(acoustic);
    }
    return holder;
}

// A current acoustic that is reset loads its reset values and leaves the slot empty.
void ResetAcoustic(T_SOUND_ACOUSTIC *acoustic) {
    acoustic->enabled = 0;
    acoustic->mode = 1;
    // With radius 0 both weight functions give 0, so a new or reset zone has no effect at any
    // point until SetAcousticSize gives it a size.
    acoustic->radius = 0.0f;
    acoustic->extents[0] = acoustic->extents[1] = acoustic->extents[2] = 0.0f;
    for (const Parameter &p : kParameters) {
        acoustic->*p.field = p.reset;
    }
    // Falloff only shapes the weights; it is not a reverb parameter and is never sent to the
    // effect.
    acoustic->falloff = 4.0f;
    FMatMakeIdentity(&acoustic->matrix);
    if (_SoundManager.acoustic == acoustic) {
        LoadEffect(acoustic);
    }
}

// Under the sound semaphore, so that no update pass reads the record while it goes.
void DelAcoustic(T_SOUND_RESOURCE *holder) {
    SoundLock lock;
    // The manager lets go of the acoustic before its memory is freed, otherwise it would keep a
    // pointer to a dead record. The null check keeps an empty holder from matching a manager that
    // has no acoustic.
    if (holder->object != nullptr && _SoundManager.acoustic == holder->object) {
        _SoundManager.SetAcoustic(nullptr);
    }
    FreeSoundHolder(holder);
}

void SetAcousticSize(T_SOUND_ACOUSTIC *acoustic, float x, float y, float z) {
    acoustic->extents[0] = x;
    acoustic->extents[1] = y;
    acoustic->extents[2] = z;
    // The radius is the largest extent: 2, 5, 3 gives 5. WeightSphere uses it as the size of the
    // zone, and Falloff as its scale for spheres and boxes alike.
    acoustic->radius = std::fmax(x, std::fmax(y, z));
}

void SetAcousticEnabled(T_SOUND_ACOUSTIC *acoustic, uint32_t flag) {
    // The flag is kept even when the acoustic is not current; LoadEffect applies it once the
    // acoustic is chosen.
    acoustic->enabled = flag;
    if (_SoundManager.acoustic == acoustic) {
        _SoundManager.SetAcousticEffectEnabled(flag);
    }
}

// ---- the manager's effect ------------------------------------------------------------------

void cSoundManager::SetAcoustic(T_SOUND_ACOUSTIC *chosen) {
    // Nothing needs reloading for the same acoustic, since the setters above pass each change to
    // the effect while it is current.
    if (chosen == acoustic) {
        return;
    }
    acoustic = chosen;
    if (chosen == nullptr) {
        SetAcousticEffectEnabled(0);
    } else {
        LoadEffect(chosen);
    }
}

void cSoundManager::SetAcousticEffectEnabled(uint32_t flag) {
    // Without a reverb there is neither effect nor slot to address, so this call and the parameter
    // setter do nothing.
    if (!reverb) {
        return;
    }
    audio::EffectSloti(reverbslot, audio::EFFECTSLOT_EFFECT, flag ? int32_t(reverbeffect) : audio::EFFECT_NULL);
    // Remembered so that a later parameter change knows whether the slot has to be filled again.
    reverbinslot = flag ? 1 : 0;
}

void cSoundManager::SetAcousticEffectParameter(int32_t parameter, float value) {
    if (!reverb) {
        return;
    }
    audio::Effectf(reverbeffect, parameter, value);
    // As in OpenAL's effects extension, a slot takes over the effect's parameters when the effect
    // is attached, so a change is heard only after attaching it again. With an empty slot the
    // value stays in the effect until the next enabling.
    if (reverbinslot) {
        audio::EffectSloti(reverbslot, audio::EFFECTSLOT_EFFECT, int32_t(reverbeffect));
    }
}

// Each parameter's setter on an acoustic and on the manager's effect.
#define ZVX_REVERB_SETTERS(Name, which)                                                 \
    void SetAcoustic##Name(T_SOUND_ACOUSTIC *acoustic, float value) {                   \
        SetParameter(acoustic, which, value);                                           \
    }                                                                                   \
    void cSoundManager::SetAcousticEffect##Name(float value) {                          \
        SetAcousticEffectParameter(kParameters[which].effect, value);                   \
    }
// Each line makes two functions. The one on an acoustic clamps and stores; the manager's one sends
// the value as given and changes no acoustic, so a decay time of 25 becomes 20 in the first and
// stays 25 in the second.
ZVX_REVERB_SETTERS(Density, kDensity)
ZVX_REVERB_SETTERS(Diffusion, kDiffusion)
ZVX_REVERB_SETTERS(Gain, kGain)
ZVX_REVERB_SETTERS(GainHF, kGainHF)
ZVX_REVERB_SETTERS(DecayTime, kDecayTime)
ZVX_REVERB_SETTERS(DecayHFRatio, kDecayHFRatio)
ZVX_REVERB_SETTERS(EarlyGain, kEarlyGain)
ZVX_REVERB_SETTERS(EarlyDelay, kEarlyDelay)
ZVX_REVERB_SETTERS(LateReverbGain, kLateGain)
ZVX_REVERB_SETTERS(LateReverbDelay, kLateDelay)
ZVX_REVERB_SETTERS(AirAbsorptionHF, kAirAbsorptionHF)
ZVX_REVERB_SETTERS(RoomRolloff, kRoomRolloff)
#undef ZVX_REVERB_SETTERS

// ---- weights ----------------------------------------------------------------------------

float WeightSphere(T_SOUND_ACOUSTIC *acoustic, const fvector *point, float value) {
    // Elements 12 to 14 of the matrix are its translation, the centre of the zone. Rotation does
    // not matter for a sphere.
    const float *centre = &acoustic->matrix.m[12];
    const float dx = point->x - centre[0], dy = point->y - centre[1], dz = point->z - centre[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (acoustic->radius > d) {
        return value;
    }
    return Falloff(acoustic, d - acoustic->radius, value);
}

float WeightBox(T_SOUND_ACOUSTIC *acoustic, const fvector *point, float value) {
    FMATRIX inverse;
    // The inverse brings the point into the zone's own space, where the box is centred on the
    // origin and aligned with the axes.
    InvertFMatrix(&acoustic->matrix, &inverse);
    fvector world = *point, p;
    TransformFMatrixFV(&inverse, &world, &p);
    // Distance beyond each pair of faces, negative between them. The extents are therefore half
    // sizes, measured from the centre.
    const float ex = std::fabs(p.x) - acoustic->extents[0];
    const float ey = std::fabs(p.y) - acoustic->extents[1];
    const float ez = std::fabs(p.z) - acoustic->extents[2];
    if (ex < 0.0f && ey < 0.0f && ez < 0.0f) {
        return value;
    }
    // A point past either z face gets nothing at all; the gradual falloff applies only sideways,
    // along x and y.
    if (ez > 0.0f) {
        return 0.0f;
    }
    // The largest excess counts, not the distance to the corner: 3 beyond in x and 4 in y gives 4,
    // not 5.
    return Falloff(acoustic, std::fmax(ex, std::fmax(ey, ez)), value);
}
