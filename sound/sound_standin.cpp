// Until listeners and acoustics are built: the least of them that lets the manager start
// and shut-down run.
#include "exec/memory.h"
#include "sound/listener.h"
#include "sound/manager.h"

// ---- listeners and acoustics ----

void DelListener(T_SOUND_RESOURCE *holder) {
    auto *listener = static_cast<T_SOUND_LISTENER *>(holder->object);
    // The pointer is cleared before the holder is freed, so the manager never keeps a listener
    // that is gone. Deleting a listener that is not current leaves the current one in place.
    if (_SoundManager.listener == listener) {
        _SoundManager.listener = nullptr;
    }
    FreeSoundHolder(holder);
}

T_SOUND_RESOURCE *NewAcoustic() {
    T_SOUND_RESOURCE *holder = NewSoundHolder(sizeof(T_SOUND_ACOUSTIC));
    if (holder == nullptr) {
        return nullptr;
    }
    auto *acoustic = static_cast<T_SOUND_ACOUSTIC *>(holder->object);
    // The back pointer lets code that has only the acoustic reach its resource, for instance to
    // remove it.
    acoustic->owner = holder;
    acoustic->mode = 1;
    acoustic->falloff = 4.0f;
    FMatMakeIdentity(&acoustic->matrix);
    return holder;
}

void DelAcoustic(T_SOUND_RESOURCE *holder) {
    auto *acoustic = static_cast<T_SOUND_ACOUSTIC *>(holder->object);
    // Only the current acoustic is taken away from the manager, and that happens while its memory
    // still exists.
    if (_SoundManager.acoustic == acoustic) {
        _SoundManager.SetAcoustic(nullptr);
    }
    FreeSoundHolder(holder);
}

void cSoundManager::SetAcoustic(T_SOUND_ACOUSTIC *chosen) { acoustic = chosen; }

float WeightSphere(T_SOUND_ACOUSTIC *, const fvector *, float value) { return value; }
float WeightBox(T_SOUND_ACOUSTIC *, const fvector *, float value) { return value; }
