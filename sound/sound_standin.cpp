// Until the sound files, banks and groups, and acoustics are built: the least of them
// that lets the manager start, samples made from PCM in memory play, and shut-down run.
#include "exec/execbase.h"
#include "exec/memory.h"
#include "platform/audio/audio.h"
#include "sound/group.h"
#include "sound/listener.h"
#include "sound/manager.h"
#include "sound/sample.h"

namespace audio = platform::audio;

// ---- samples: one buffer of their own, uploaded at lock ----

cSoundSample::cSoundSample(T_SOUND_RESOURCE *holder) : cSound(holder), buffer(0), sharedbuffer(nullptr) {
    kind = SOUND_SAMPLE;
}

cSoundSample::~cSoundSample() {
    Stop();
    if (buffer != 0) {
        audio::DeleteBuffers(1, &buffer);
    }
    FreeMemSafe(data);
}

void cSoundSample::LoadData() {
    if (ramblock == nullptr) {
        return;
    }
    if (data != nullptr) {
        CopyMem(data, ramblock, datasize);
    }
    if (buffer == 0) {
        audio::GenBuffers(1, &buffer);
        audio::BufferData(buffer, format, ramblock, datasize, frequency);
    }
}

void cSoundSample::AttachData() {
    if (source != 0) {
        audio::Sourcei(source, audio::BUFFER, int32_t(buffer));
        ApplyParams();
    }
}

T_SOUND_RESOURCE *NewSoundFromFile(T_SOUND_FILE_INFO *info) {
    if (info == nullptr || info->kind != SOUND_SAMPLE) {
        return nullptr;
    }
    T_SOUND_RESOURCE *holder = NewSoundHolder(0);
    if (holder == nullptr) {
        return nullptr;
    }
    auto *sample = new cSoundSample(holder);
    sample->datasize = info->datasize;
    sample->data = info->data;
    sample->ramblock = info->ramblock;
    sample->framesize = info->framesize;
    sample->bits = info->bits;
    sample->frequency = info->frequency;
    sample->format = info->format;
    sample->name = info->name;
    if (info->copyfrom != nullptr) {
        sample->CopyParams(info->copyfrom);
    }
    holder->object = sample;
    return holder;
}

T_SOUND_RESOURCE *LoadSoundResource(const char *) {
    _ExecBase.lastfileerror = 5;
    return nullptr;
}

T_SOUND_RESOURCE *DuplicateSound(T_SOUND_RESOURCE *) { return nullptr; }
uintptr_t SaveSoundResource(T_SOUND_RESOURCE *, const char *) { return 0; }

// ---- banks and groups ----

T_SOUND_RESOURCE *NewSoundBank() { return nullptr; }

T_SOUND_RESOURCE *NewSoundGroup(uint32_t) {
    T_SOUND_RESOURCE *holder = NewSoundHolder(sizeof(T_SOUND_GROUP));
    if (holder == nullptr) {
        return nullptr;
    }
    auto *group = static_cast<T_SOUND_GROUP *>(holder->object);
    group->owner = holder;
    FMatMakeIdentity(&group->matrix);
    group->node.data = reinterpret_cast<uintptr_t>(group);
    AddTail(&_SoundManager.stoppedgroups, &group->node.node);
    return holder;
}

void DelSoundGroup(T_SOUND_GROUP *group) { SubNode(&group->node.node); }
void StoreGroupSlotMatrix(T_SOUND_GROUP *, uint32_t) {}
void UpdateGroup(T_SOUND_GROUP *) {}

// ---- listeners and acoustics ----

void DelListener(T_SOUND_RESOURCE *holder) {
    auto *listener = static_cast<T_SOUND_LISTENER *>(holder->object);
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
    acoustic->owner = holder;
    acoustic->mode = 1;
    acoustic->falloff = 4.0f;
    FMatMakeIdentity(&acoustic->matrix);
    return holder;
}

void DelAcoustic(T_SOUND_RESOURCE *holder) {
    auto *acoustic = static_cast<T_SOUND_ACOUSTIC *>(holder->object);
    if (_SoundManager.acoustic == acoustic) {
        _SoundManager.SetAcoustic(nullptr);
    }
    FreeSoundHolder(holder);
}

void cSoundManager::SetAcoustic(T_SOUND_ACOUSTIC *chosen) { acoustic = chosen; }

float WeightSphere(T_SOUND_ACOUSTIC *, const fvector *, float value) { return value; }
float WeightBox(T_SOUND_ACOUSTIC *, const fvector *, float value) { return value; }
