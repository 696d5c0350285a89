// Listeners: the ear of the scene, its per-pass update, and which one is current once a
// listener goes.
#include "sound/listener.h"

#include <atomic>
#include "exec/memory.h"
#include "platform/audio/audio.h"
#include "sound/manager.h"

namespace audio = platform::audio;

namespace {

// Counts listeners as they are made, so that a closing listener, which the resource
// system has already unlinked, still knows which of the listed ones came before it.
std::atomic<uint64_t> gListenersMade{0};

// The cast holds only while the list node is the very first member of the resource record, which
// itself opens the holder.
T_SOUND_LISTENER *ListenerOf(t_Node *node) {
    return static_cast<T_SOUND_LISTENER *>(reinterpret_cast<T_SOUND_RESOURCE *>(node)->object);
}

// The listed listener right before the given one, in the order they were made.
T_SOUND_LISTENER *ListenerBefore(const T_SOUND_LISTENER *listener) {
    // The whole list is searched for the highest count below the given one, whatever the list
    // order. With 1, 2 and 4 listed, closing 3 finds 2, and closing 1 finds null. The walk ends at
    // the node without a successor, which is the list's end mark and no listener.
    T_SOUND_LISTENER *before = nullptr;
    for (t_Node *node = _SoundManager.listeners.head; node->succ != nullptr; node = node->succ) {
        T_SOUND_LISTENER *other = ListenerOf(node);
        if (other != nullptr && other != listener && other->made < listener->made &&
            (before == nullptr || other->made > before->made)) {
            before = other;
        }
    }
    return before;
}

// The reverb level as heard here: the acoustic's gain weighted by this listener's mode.
float ReverbLevel(T_SOUND_ACOUSTIC *acoustic, const T_SOUND_LISTENER *listener) {
    if (listener->mode == 1) {
        return WeightSphere(acoustic, &listener->position, acoustic->gain);
    }
    if (listener->mode == 2) {
        return WeightBox(acoustic, &listener->position, acoustic->gain);
    }
    return 0.0f;
}

}  // namespace

T_SOUND_RESOURCE *NewListener() {
    T_SOUND_RESOURCE *holder = NewSoundHolder(sizeof(T_SOUND_LISTENER));
    if (holder != nullptr) {
        auto *listener = static_cast<T_SOUND_LISTENER *>(holder->object);
        listener->owner = holder;
        // The atomic increment gives each listener a count of its own, starting at 1, even when
        // two threads make one at once.
        listener->made = ++gListenersMade;
        ResetListener(listener);
    }
    return holder;
}

void ResetListener(T_SOUND_LISTENER *listener) {
    FMatMakeIdentity(&listener->matrix);
    listener->position = listener->lastposition = listener->velocity = {0.0f, 0.0f, 0.0f};
    listener->at = {0.0f, 0.0f, 1.0f};
    // The same up vector UpdateListener derives from an identity matrix, whose second row (0, 1,
    // 0) means down.
    listener->up = {0.0f, -1.0f, 0.0f};
    listener->mode = 2;
    // Only the record takes this gain; ApplyListener does not send it to the output layer.
    listener->gain = _SoundManager.fader.target;
    ApplyListener(listener);
}

// Under the sound semaphore, so that no update pass reads the record while it goes.
void DelListener(T_SOUND_RESOURCE *holder) {
    cSoundManager &m = _SoundManager;
    SoundLock lock;
    auto *gone = static_cast<T_SOUND_LISTENER *>(holder->object);
    if (gone != nullptr) {
        T_SOUND_LISTENER *before = ListenerBefore(gone);
        if (before != nullptr) {
            m.listener = before;
            // The successor takes the fader's present level, not its target, so a fade under way
            // goes on without a jump.
            SetListenerGain(before, m.fader.current);
        } else if (m.listener == gone) {
            m.listener = nullptr;
        }
    }
    FreeSoundHolder(holder);
}

void SetListenerOwner(T_SOUND_LISTENER *listener, void *object) { listener->ownerobject = object; }
void *GetListenerOwner(T_SOUND_LISTENER *listener) { return listener->ownerobject; }
void SetListenerMode(T_SOUND_LISTENER *listener, uint32_t mode) { listener->mode = mode; }

// The output call names no listener, so the gain is heard at once even when this one is not
// current.
void SetListenerGain(T_SOUND_LISTENER *listener, float gain) {
    listener->gain = gain;
    audio::Listenerf(audio::GAIN, gain);
}

fvector *GetListenerPosition(T_SOUND_LISTENER *listener) { return &listener->position; }
fvector *GetListenerVelocity(T_SOUND_LISTENER *listener) { return &listener->velocity; }
void GetListenerDirection(T_SOUND_LISTENER *listener, fvector *out) { *out = listener->at; }

void ApplyListener(T_SOUND_LISTENER *listener) {
    const fvector &p = listener->position;
    const fvector &v = listener->velocity;
    // One array carries both vectors, viewing direction first, then up.
    const float orientation[6] = {listener->at.x, listener->at.y, listener->at.z,
                                  listener->up.x, listener->up.y, listener->up.z};
    audio::Listener3f(audio::POSITION, p.x, p.y, p.z);
    audio::Listenerfv(audio::ORIENTATION, orientation);
    audio::Listener3f(audio::VELOCITY, v.x, v.y, v.z);
}

void UpdateListener(T_SOUND_LISTENER *listener) {
    cSoundManager &m = _SoundManager;
    // Both countdowns are read here and lowered at the end of the pass, so a value of 3 gives
    // three passes at zero and the fourth is back to normal. One started by the callback below
    // loses a count before it is first read: 2 set there lasts one pass.
    m.SetDopplerFactor(m.dopplercountdown != 0 ? 0.0f : m.worlddoppler);
    m.fader.target = m.mutecountdown != 0 ? 0.0f : m.mastergain;
    // The callback must run before the matrix is read, so that a frame it writes is used in this
    // pass.
    if (listener->callback != nullptr) {
        listener->callback(listener);
    }
    listener->position = FMatRow(listener->matrix, 3);
    listener->at = FMatRow(listener->matrix, 2);
    const fvector down = FMatRow(listener->matrix, 1);
    listener->up = {-down.x, -down.y, -down.z};
    // Movement per pass times passes per second gives units per second: 0.1 units at a rate of 60
    // is a velocity of 6.
    const float rate = float(m.updaterate);
    const fvector &p = listener->position;
    const fvector &last = listener->lastposition;
    listener->velocity = {(p.x - last.x) * rate, (p.y - last.y) * rate, (p.z - last.z) * rate};
    // Must follow the velocity: last is a reference to this field, and storing earlier would make
    // every difference zero.
    listener->lastposition = p;
    ApplyListener(listener);
    // With no enabled acoustic the effect's gain is left as it was, not set to 0.
    if (m.acoustic != nullptr && m.acoustic->enabled) {
        m.SetAcousticEffectGain(ReverbLevel(m.acoustic, listener));
    }
    if (m.dopplercountdown != 0) {
        m.dopplercountdown--;
    }
    if (m.mutecountdown != 0) {
        m.mutecountdown--;
    }
}
