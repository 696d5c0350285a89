// The sound manager: start-up, the update pass, shut-down and the configuration values.
#include "sound/manager.h"

#include <cstring>
#include <initializer_list>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "platform/audio/audio.h"
#include "sound/csound.h"
#include "sound/group.h"
#include "sound/listener.h"
#include "sound/resources.h"
#include "sound/soundram.h"

namespace audio = platform::audio;

// Runs the sound system around one global object. Init lists the output devices, opens one with
// its context, probes the optional features and fills the pool of free sources; the probing and
// setting steps need that context to be current. Update is the repeated pass: under the sound
// semaphore it steps the master fader, the listener, the playing groups and the playing sounds.
// SetConfigAttr turns configuration values into rate, Doppler and countdown state. Release takes
// things down with what lives in the context going before the context itself.
cSoundManager _SoundManager;

namespace {

// Start-up keeps no more sources than this, whatever a device would give.
constexpr uint32_t kMaxSources = 4096;

// The value without its fraction; negative, NaN and tiny values give 0.
uint32_t Whole(float value) {
    // The comparison is negated on purpose: NaN fails every comparison, so it lands here with the
    // values below 1, while a plain value < 1.0f would let it through.
    if (!(value >= 1.0f)) {
        return 0;
    }
    // 4294967040 is the largest float below 2^32. From there on the result saturates, because
    // converting a float of 2^32 or more to uint32_t is undefined. 59.9 gives 59.
    return value >= 4294967040.0f ? 0xFFFFFFFFu : uint32_t(value);
}

// Unlinks the node before freeing it, so the list stays whole. The name string is freed through
// data, which AddDeviceName set to the same copy that serves as the node's name.
void FreeDeviceNode(t_Node *node) {
    auto *entry = reinterpret_cast<T_SOUND_NODE *>(node);
    SubNode(node);
    FreeMem(reinterpret_cast<char *>(entry->data), 0);
    FreeMem(entry, sizeof(*entry));
}

// The list owns a copy of the name, since the caller's string belongs to the output layer. When
// either allocation fails the device is left out of the list and nothing leaks.
void AddDeviceName(t_List *devices, const char *name) {
    uint32_t size = 0;
    char *copy = allocString(name, nullptr, &size);
    if (copy == nullptr) {
        return;
    }
    auto *entry = reinterpret_cast<T_SOUND_NODE *>(NewTail(devices, sizeof(T_SOUND_NODE), copy));
    if (entry == nullptr) {
        FreeMem(copy, size);
        return;
    }
    entry->data = reinterpret_cast<uintptr_t>(copy);
    myprintf(2, "Finding AL Device: %s", name);
}

// The name at position index of the device list, null (the default) past its end.
const char *DeviceAt(t_List *devices, uint32_t index) {
    uint32_t n = 0;
    // The list ends at a node without a successor, which is no entry itself. With two devices,
    // indexes 0 and 1 give names and index 2 falls through to null.
    for (t_Node *node = devices->head; node->succ != nullptr; node = node->succ, ++n) {
        if (n == index) {
            return node->name;
        }
    }
    return nullptr;
}

void SoundUpdateRefresh(t_Handler *) { _SoundManager.Update(); }

// Steps every playing sound once. A one-shot whose source has run out is stopped here, so this
// pass is what ends it; the others get their Update.
void StepSounds(t_List *playing) {
    t_Node *node = playing->head;
    while (node->succ != nullptr) {
        // The successor is read first, because stopping a sound may move its node to another list,
        // and following node->succ afterwards would then lead the walk there.
        t_Node *next = node->succ;
        auto *sound = reinterpret_cast<cSound *>(reinterpret_cast<T_SOUND_NODE *>(node)->data);
        if ((sound->flags & SF_ONESHOT) && sound->IsSourceStopped()) {
            sound->Stop();
        } else {
            sound->Update();
        }
        node = next;
    }
}

// Same walk as StepSounds, with the successor saved before the group is touched. A group whose
// playing flag is clear is passed over.
void StepGroups(t_List *groups) {
    t_Node *node = groups->head;
    while (node->succ != nullptr) {
        t_Node *next = node->succ;
        auto *group = reinterpret_cast<T_SOUND_GROUP *>(reinterpret_cast<T_SOUND_NODE *>(node)->data);
        if (group->playing) {
            UpdateGroup(group);
        }
        node = next;
    }
}

}  // namespace

// ---- faders --------------------------------------------------------------------------

void InitSoundFader(T_SOUND_FADER *fader) { *fader = {0.0f, 1.0f, 0.1f, 0}; }

// Moves current toward target by at most one step and clamps at the target, so it cannot swing
// around it. With smoothing on, step 0.1 and target 1.0, a current of 0.95 goes to 1.05 and is cut
// back to 1.0. With smoothing off it jumps at once.
float StepSoundFader(T_SOUND_FADER *fader) {
    if (!fader->smoothing) {
        fader->current = fader->target;
    } else if (fader->target > fader->current) {
        fader->current += fader->step;
        if (fader->current > fader->target) {
            fader->current = fader->target;
        }
    } else if (fader->current > fader->target) {
        fader->current -= fader->step;
        if (fader->current < fader->target) {
            fader->current = fader->target;
        }
    }
    return fader->current;
}

// ---- the semaphore --------------------------------------------------------------------

void ObtainSoundSemaphore() {
    // Until Init has made the semaphore this does nothing, so sound calls made earlier pass
    // through unlocked. ReleaseSoundSemaphore makes the same test, which keeps the pairs balanced.
    if (_SoundManager.semaphore.node.type == NT_SEMAPHORE && _SoundManager.semaphore.mutex != nullptr) {
        ObtainSemaphore(&_SoundManager.semaphore);
    }
}

void ReleaseSoundSemaphore() {
    if (_SoundManager.semaphore.node.type == NT_SEMAPHORE && _SoundManager.semaphore.mutex != nullptr) {
        XReleaseSemaphore(&_SoundManager.semaphore);
    }
}

// ---- the manager ------------------------------------------------------------------------

cSoundManager::cSoundManager() {
    // Each list must be initialised before use: the walks read head->succ straight away, even on
    // an empty list.
    for (t_List *list : {&snds, &banks, &listeners, &acoustics, &groups, &playing, &stopped, &sounds,
                         &playinggroups, &stoppedgroups, &freesources, &usedsources, &devices}) {
        InitList(list, nullptr, nullptr, 0);
    }
    InitSoundFader(&fader);
    dopplerfactor = 1.0f;
    speedofsound = SPEED_OF_SOUND;
}

// The order matters. Resource types come first because the default listener is created as a
// resource, devices are listed before one is picked by index, and the context is made current
// before the probes, the source pool and the Doppler settings, which all act on it.
void cSoundManager::Init(uint32_t soundramsize, uint32_t deviceindex) {
    AddSoundResourceTypes();
    myprintf(3, "*-*-* Creating OpenAL");
    EnumDevices();
    // The index counts the names kept by EnumDevices, after duplicates are dropped. An index past
    // the end gives null, which opens the default device.
    audio::Device *device = audio::OpenDevice(DeviceAt(&devices, deviceindex));
    myprintf(2, "Choosing: %s", audio::DeviceSpecifier(device));
    if (device == nullptr) {
        ReportSoundFailure("Failed to open audio device");
    }
    audio::Context *context = audio::CreateContext(device);
    if (context == nullptr) {
        ReportSoundFailure("Failed to create audio context");
    }
    InitSoundRam(soundramsize);
    audio::MakeContextCurrent(context);
    DetectXRam();
    LoadEfx();
    CountSources();
    // Filters and effects belong to the EFX extension, so neither is tried without it; lowpass and
    // reverb then keep their 0.
    if (efx) {
        ProbeLowpassFilter();
        CreateReverbSlot();
    }
    // At a first start worldscale is still 0, which attribute 0 replaces by 1 before dividing by
    // it. The lines below then set scale and Doppler outright, so values from an earlier run do
    // not survive.
    SetConfigAttr(0, 60.0f);
    worldscale = 1.0f;
    worlddoppler = 1.0f;
    SetDopplerFactor(1.0f);
    speedofsound = SPEED_OF_SOUND;
    audio::SpeedOfSound(speedofsound);
    dopplercountdown = 0;
    mastergain = 1.0f;
    // Target and current both start at 1, so the first pass sets full gain instead of rising from
    // the constructor's 0.
    fader.target = 1.0f;
    fader.current = 1.0f;
    if (listener == nullptr) {
        auto *holder = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&listeners, "Default", nullptr, 0));
        if (holder != nullptr) {
            listener = static_cast<T_SOUND_LISTENER *>(holder->object);
            SetListenerMode(listener, 2);
        }
    }
    // Release leaves the semaphore in place, so a second Init must not make it again.
    if (semaphore.node.type != NT_SEMAPHORE) {
        InitSemaphore(&semaphore);
    }
    InitTimeUnit(&passtime);
    AddUserTimeObject(&passtime.elapsed, "Sound System");
}

// Tries each device by opening it and creating a context, and lists only those where both work.
// Each trial is closed again before the next one.
void cSoundManager::EnumDevices() {
    const char *names = audio::DeviceNameList();
    // The names lie end to end, each with its NUL, and an empty name ends the list. For "A", "B"
    // and the end mark, the pointer moves by 2 twice and then stops.
    for (const char *name = names; *name != 0; name += std::strlen(name) + 1) {
        audio::Device *device = audio::OpenDevice(name);
        if (device == nullptr) {
            continue;
        }
        audio::Context *context = audio::CreateContext(device);
        if (context != nullptr) {
            audio::MakeContextCurrent(context);
            const char *specifier = audio::DeviceSpecifier(device);
            // The opened device's own specifier is compared, not the name it was opened by, so two
            // names that lead to the same specifier give one entry.
            if (FindNamedNodeNoCase(devices.head, specifier) == nullptr) {
                AddDeviceName(&devices, specifier);
            }
            // The context is made non-current first, as OpenAL does not destroy a context that is
            // current.
            audio::MakeContextCurrent(nullptr);
            audio::DestroyContext(context);
        }
        audio::CloseDevice(device);
    }
}

void cSoundManager::DetectXRam() {
    if (!audio::HasExtension("EAX-RAM")) {
        return;
    }
    myprintf(3, "X-RAM Detected");
    xramsizeenum = audio::EnumValue("AL_EAX_RAM_SIZE");
    xramfreeenum = audio::EnumValue("AL_EAX_RAM_FREE");
    myprintf(3, "X-RAM: %lu total, %lu free", static_cast<unsigned long>(uint32_t(audio::GetInteger(xramsizeenum))),
             static_cast<unsigned long>(uint32_t(audio::GetInteger(xramfreeenum))));
    xram = 1;
}

void cSoundManager::LoadEfx() {
    audio::Device *device = audio::ContextDevice(audio::CurrentContext());
    // The extension's functions are loaded only when the device reports it; both must succeed for
    // the flag to be 1.
    efx = audio::DeviceHasExtension(device, "ALC_EXT_EFX") && audio::LoadEfx() ? 1 : 0;
}

// Finds the number of sources by making them until the device refuses, a node cannot be allocated,
// an error shows up or kMaxSources is reached. Each source goes into the free list, so the count
// equals the pool's length.
void cSoundManager::CountSources() {
    totalsources = freecount = 0;
    if (audio::GetError() != audio::NO_ERROR) {
        return;
    }
    uint32_t count = 0;
    while (count < kMaxSources) {
        const uint32_t source = audio::GenSource();
        if (source == 0) {
            // Reading the error clears it, so the expected refusal is not blamed on a later call.
            audio::GetError();
            break;
        }
        audio::Sourcei(source, audio::BUFFER, 0);
        auto *node = reinterpret_cast<T_SOUND_NODE *>(NewTail(&freesources, sizeof(T_SOUND_NODE), nullptr));
        if (node == nullptr) {
            audio::DeleteSource(source);
            break;
        }
        node->data = source;
        ++count;
        if (audio::GetError() != audio::NO_ERROR) {
            break;
        }
    }
    totalsources = freecount = count;
}

// The filter is made only to learn whether the low-pass type is accepted, and is deleted whatever
// the answer.
void cSoundManager::ProbeLowpassFilter() {
    const uint32_t filter = audio::GenFilter();
    bool usable = audio::GetError() == audio::NO_ERROR;
    if (usable) {
        audio::Filteri(filter, audio::FILTER_TYPE, audio::FILTER_LOWPASS);
        usable = audio::GetError() == audio::NO_ERROR;
    }
    audio::DeleteFilter(filter);
    lowpass = usable ? 1 : 0;
}

void cSoundManager::CreateReverbSlot() {
    reverbinslot = 0;
    reverbslot = audio::GenEffectSlot();
    bool usable = audio::GetError() == audio::NO_ERROR;
    if (usable) {
        // A slot is of use only if a source can send to it, so the device must offer at least one
        // auxiliary send.
        usable = audio::DeviceInt(audio::ContextDevice(audio::CurrentContext()), audio::MAX_AUXILIARY_SENDS) >= 1;
    }
    if (usable) {
        reverbeffect = audio::GenEffect();
        usable = audio::GetError() == audio::NO_ERROR;
        if (usable) {
            audio::Effecti(reverbeffect, audio::EFFECT_TYPE, audio::EFFECT_REVERB);
            usable = audio::GetError() == audio::NO_ERROR;
        }
    }
    // All or nothing: a half-made pair is deleted and both names return to 0. The effect's name is
    // still 0 here when a check before its creation failed.
    if (!usable) {
        if (reverbeffect != 0) {
            audio::DeleteEffect(reverbeffect);
        }
        if (reverbslot != 0) {
            audio::DeleteEffectSlot(reverbslot);
        }
        reverbeffect = reverbslot = 0;
    }
    reverb = usable ? 1 : 0;
}

// The semaphore is held for the whole pass, so other holders see the lists either before or after
// it. The fader steps before the gain is sent, so a new target counts in the same pass.
void cSoundManager::Update() {
    ObtainSoundSemaphore();
    StartTimeUnit(&passtime);
    // The pass's changes reach the mixer together, once, rather than call by call.
    audio::DeferUpdates();
    StepSoundFader(&fader);
    if (listener != nullptr) {
        audio::Listenerf(audio::GAIN, fader.current);
        UpdateListener(listener);
    }
    StepGroups(&playinggroups);
    StepSounds(&playing);
    audio::ProcessUpdates();
#ifndef NDEBUG
    const int32_t error = audio::GetError();
    if (error != audio::NO_ERROR) {
        myprintf(1, "cSoundManager::Update: OpenAL error 0x%x", unsigned(error));
    }
#endif
    StopTimeUnit(&passtime);
    ReleaseSoundSemaphore();
}

// The resource types go first, while the context exists, because a sample's destructor stops it
// and gives up its output buffer.
void cSoundManager::Release() {
    ObtainSoundSemaphore();
    RemoveSoundResourceTypes();
    for (t_Node *node = freesources.head; node->succ != nullptr; node = node->succ) {
        const auto source = uint32_t(reinterpret_cast<T_SOUND_NODE *>(node)->data);
        audio::SourceStop(source);
        audio::DeleteSource(source);
    }
    EmptyList(&freesources, sizeof(T_SOUND_NODE));
    EmptyList(&usedsources, sizeof(T_SOUND_NODE));
    totalsources = freecount = 0;
    if (reverb) {
        audio::DeleteEffect(reverbeffect);
        audio::DeleteEffectSlot(reverbslot);
    }
    reverb = lowpass = efx = xram = 0;
    reverbeffect = reverbslot = reverbinslot = 0;
    myprintf(3, "Releasing OpenAL");
    // Context and device are looked up before the current context is cleared, as afterwards there
    // would be nothing to find them by.
    audio::Context *context = audio::CurrentContext();
    audio::Device *device = audio::ContextDevice(context);
    audio::MakeContextCurrent(nullptr);
    audio::DestroyContext(context);
    audio::CloseDevice(device);
    while (!IsListEmpty(&devices)) {
        FreeDeviceNode(devices.head);
    }
    InitList(&playing, nullptr, nullptr, 0);
    ReleaseSoundRam();
    ReleaseSoundSemaphore();
}

void cSoundManager::SetConfigAttr(uint32_t attribute, float value) {
    switch (attribute) {
    case 0:
        // The rate is kept at 1 or more: 0.5 has a whole part of 0 and becomes 1.
        updaterate = Whole(value);
        if (updaterate == 0) {
            updaterate = 1;
        }
        if (worldscale == 0.0f) {
            worldscale = 1.0f;
        }
        worlddoppler = 1.0f / worldscale;
        SetDopplerFactor(worlddoppler);
        break;
    case 1:
        // Doppler factor and speed of sound follow the scale together. A scale of 2 gives a factor
        // of 0.5 and a speed of 686.6 world units per second.
        worldscale = value;
        worlddoppler = 1.0f / value;
        SetDopplerFactor(worlddoppler);
        speedofsound = value * SPEED_OF_SOUND;
        audio::SpeedOfSound(speedofsound);
        break;
    case 2:
        dopplercountdown = Whole(value);
        break;
    case 3:
        // A countdown already running is left alone; a new length is taken only once it is back at
        // 0.
        if (mutecountdown == 0) {
            mutecountdown = Whole(value);
        }
        break;
    default:
        break;
    }
}

void cSoundManager::SetDopplerFactor(float factor) {
    dopplerfactor = factor;
    audio::DopplerFactor(factor);
}

// ---- device queries ---------------------------------------------------------------------

const char *cSoundManager::GetSoundDeviceName() { return audio::DeviceNameList(); }

int32_t cSoundManager::GetSoundDeviceInt(int32_t attribute) {
    return audio::DeviceInt(audio::ContextDevice(audio::CurrentContext()), attribute);
}

t_Node *FindNamedNodeNoCase(t_Node *node, const char *name) {
    return node != nullptr ? FindNode(node, name) : nullptr;
}

// ---- the update handler ------------------------------------------------------------------

t_Handler *AddSoundUpdateHandler(t_List *controllist) {
    // The callback ignores its handler argument and goes to the global manager, so the handler
    // needs no data of its own.
    return NewHandler(controllist, nullptr, SoundUpdateRefresh, "OpenAL Sound system", SOUND_UPDATE_PRIORITY,
                      sizeof(t_Handler), 0);
}
