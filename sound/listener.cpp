// Listeners: the "Default" listener that start-up makes and the per-pass listener update.
#include "sound/listener.h"

#include "exec/memory.h"
#include "platform/audio/audio.h"
#include "sound/manager.h"

namespace audio = platform::audio;

namespace {

fvector Row(const FMATRIX &m, int r) { return {m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }

}  // namespace

T_SOUND_RESOURCE *NewListener() {
    T_SOUND_RESOURCE *holder = NewSoundHolder(sizeof(T_SOUND_LISTENER));
    if (holder != nullptr) {
        auto *listener = static_cast<T_SOUND_LISTENER *>(holder->object);
        listener->owner = holder;
        ResetListener(listener);
    }
    return holder;
}

void ResetListener(T_SOUND_LISTENER *listener) {
    FMatMakeIdentity(&listener->matrix);
    listener->position = listener->lastposition = listener->velocity = {0.0f, 0.0f, 0.0f};
    listener->at = {0.0f, 0.0f, 1.0f};
    listener->up = {0.0f, -1.0f, 0.0f};
    listener->mode = 2;
    listener->gain = _SoundManager.fader.target;
    ApplyListener(listener);
}

void SetListenerOwner(T_SOUND_LISTENER *listener, void *object) { listener->ownerobject = object; }
void *GetListenerOwner(T_SOUND_LISTENER *listener) { return listener->ownerobject; }
void SetListenerMode(T_SOUND_LISTENER *listener, uint32_t mode) { listener->mode = mode; }

void SetListenerGain(T_SOUND_LISTENER *listener, float gain) {
    listener->gain = gain;
    audio::Listenerf(audio::GAIN, gain);
}

void ApplyListener(T_SOUND_LISTENER *listener) {
    const fvector &p = listener->position;
    const fvector &v = listener->velocity;
    const float orientation[6] = {listener->at.x, listener->at.y, listener->at.z,
                                  listener->up.x, listener->up.y, listener->up.z};
    audio::Listener3f(audio::POSITION, p.x, p.y, p.z);
    audio::Listenerfv(audio::ORIENTATION, orientation);
    audio::Listener3f(audio::VELOCITY, v.x, v.y, v.z);
}

void UpdateListener(T_SOUND_LISTENER *listener) {
    cSoundManager &m = _SoundManager;
    m.SetDopplerFactor(m.dopplercountdown != 0 ? 0.0f : m.worlddoppler);
    m.fader.target = m.mutecountdown != 0 ? 0.0f : m.mastergain;
    if (listener->callback != nullptr) {
        listener->callback(listener);
    }
    listener->position = Row(listener->matrix, 3);
    listener->at = Row(listener->matrix, 2);
    const fvector down = Row(listener->matrix, 1);
    listener->up = {-down.x, -down.y, -down.z};
    const float rate = float(m.updaterate);
    const fvector &p = listener->position;
    const fvector &last = listener->lastposition;
    listener->velocity = {(p.x - last.x) * rate, (p.y - last.y) * rate, (p.z - last.z) * rate};
    listener->lastposition = p;
    ApplyListener(listener);
    if (m.acoustic != nullptr && m.acoustic->enabled && m.reverb) {
        float level = 0.0f;
        if (listener->mode == 1) {
            level = WeightSphere(m.acoustic, &listener->position, m.acoustic->gain);
        } else if (listener->mode == 2) {
            level = WeightBox(m.acoustic, &listener->position, m.acoustic->gain);
        }
        audio::Effectf(m.reverbeffect, audio::REVERB_GAIN, level);
    }
    if (m.dopplercountdown != 0) {
        m.dopplercountdown--;
    }
    if (m.mutecountdown != 0) {
        m.mutecountdown--;
    }
}
