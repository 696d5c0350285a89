// Sources lent whole to another mixer: they leave the free list for the used list, so the
// pool's counts stay true and no sound can borrow them meanwhile.
#include "exec/lists.h"
#include "platform/audio/audio.h"
#include "sound/csound.h"
#include "sound/manager.h"

namespace audio = platform::audio;

uint32_t ReserveSoundSource() {
    if (_SoundManager.totalsources == 0) {
        return 0;
    }
    ObtainSoundSemaphore();
    uint32_t source = 0;
    if (!IsListEmpty(&_SoundManager.freesources)) {
        auto *node = reinterpret_cast<T_SOUND_NODE *>(_SoundManager.freesources.head);
        SubNode(&node->node);
        AddTail(&_SoundManager.usedsources, &node->node);
        _SoundManager.freecount--;
        source = uint32_t(node->data);
    }
    ReleaseSoundSemaphore();
    return source;
}

void ReleaseSoundSource(uint32_t source) {
    if (source == 0 || _SoundManager.totalsources == 0) {
        return;
    }
    ObtainSoundSemaphore();
    for (t_Node *node = _SoundManager.usedsources.head; node->succ != nullptr; node = node->succ) {
        auto *used = reinterpret_cast<T_SOUND_NODE *>(node);
        if (used->data == source) {
            audio::SourceStop(source);
            audio::Sourcei(source, audio::BUFFER, 0);   // empties the queue
            SubNode(node);
            AddTail(&_SoundManager.freesources, node);
            _SoundManager.freecount++;
            break;
        }
    }
    ReleaseSoundSemaphore();
}
