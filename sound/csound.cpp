// cSound: parameters, cones, the frame of a direction, and sources lent by priority.
#include "sound/csound.h"

#include <cmath>
#include "exec/log.h"
#include "exec/memory.h"
#include "platform/audio/audio.h"
#include "sound/group.h"
#include "sound/listener.h"
#include "sound/manager.h"

namespace audio = platform::audio;

namespace {

constexpr float kTwoPi = 6.2831855f;

float Clamp(float value, float low, float high) {
    if (value < low) {
        return low;
    }
    return value > high ? high : value;
}

float Clamp01(float value) { return Clamp(value, 0.0f, 1.0f); }

// Unit length when the length is above 0; the length before.
float Normalise(fvector *a) { return FVectorNormal(a, a); }

// Attaches the filter to the source its owner holds, which must not be 0. With no slot the filter
// sits on the direct path; otherwise it sits on send 0 into the effect slot, whose name is read
// through the pointer at each binding, so a changed slot is picked up.
void BindFilter(T_SOUND_FILTER *filter) {
    const uint32_t source = filter->owner->source;
    if (filter->slot == nullptr) {
        audio::Sourcei(source, audio::DIRECT_FILTER, int32_t(filter->filter));
    } else {
        audio::Source3i(source, audio::AUXILIARY_SEND_FILTER, int32_t(*filter->slot), 0, int32_t(filter->filter));
    }
}

// The filter is null when the manager had lowpass or reverb off at construction; the setters then
// only store their value. The new value reaches the source by attaching the filter again, so
// BindFilter follows Filterf.
void SetFilterValue(T_SOUND_FILTER *filter, int32_t parameter, float value) {
    if (filter == nullptr || filter->owner->source == 0) {
        return;
    }
    audio::Filterf(filter->filter, parameter, value);
    BindFilter(filter);
}

// A parameter goes to the output layer at once only while a source is held.
void HandOver(const cSound *sound, int32_t parameter, float value) {
    if (sound->source != 0) {
        audio::Sourcef(sound->source, parameter, value);
    }
}

cSound *SoundOf(t_Node *node) { return reinterpret_cast<cSound *>(reinterpret_cast<T_SOUND_NODE *>(node)->data); }

// The playing sound to give up its source: the lowest priority below 255, the first
// started among equals; a 0 ends the search.
cSound *FindVictim(t_List *playing) {
    // With 200, 40, 40 and 255 playing, the first 40 is chosen. 255 is what ResetParams sets, so a
    // sound whose priority was left alone is not chosen.
    cSound *victim = nullptr;
    for (t_Node *node = playing->head; node->succ != nullptr; node = node->succ) {
        cSound *sound = SoundOf(node);
        if (sound->priority < 255 && (victim == nullptr || sound->priority < victim->priority)) {
            victim = sound;
        }
        if (sound->priority == 0) {
            break;
        }
    }
    return victim;
}

T_SOUND_NODE *FirstFreeSource() {
    t_List *free = &_SoundManager.freesources;
    return IsListEmpty(free) ? nullptr : reinterpret_cast<T_SOUND_NODE *>(free->head);
}

}  // namespace

// ---- filters --------------------------------------------------------------------------

T_SOUND_FILTER *NewSoundFilter(cSound *owner, uint32_t *slot) {
    auto *filter = static_cast<T_SOUND_FILTER *>(AllocMemC(sizeof(T_SOUND_FILTER)));
    if (filter == nullptr) {
        return nullptr;
    }
    filter->owner = owner;
    filter->slot = slot;
    filter->filter = audio::GenFilter();
    if (audio::GetError() == audio::NO_ERROR) {
        audio::Filteri(filter->filter, audio::FILTER_TYPE, audio::FILTER_LOWPASS);
    }
    return filter;
}

void DelSoundFilter(T_SOUND_FILTER *filter) {
    if (filter != nullptr) {
        audio::DeleteFilter(filter->filter);
        FreeMem(filter, sizeof(*filter));
    }
}

void SetSoundFilterGain(T_SOUND_FILTER *filter, float gain) { SetFilterValue(filter, audio::LOWPASS_GAIN, gain); }
void SetSoundFilterGainHF(T_SOUND_FILTER *filter, float gain) { SetFilterValue(filter, audio::LOWPASS_GAINHF, gain); }

// ---- life ----------------------------------------------------------------------------------

cSound::cSound(T_SOUND_RESOURCE *holder)
    : owner(holder), kind(SOUND_SAMPLE), parentbank(nullptr), group(nullptr), groupslot(0), name(nullptr),
      coneoutercos(1.0f), coneslope(0.0f), conegain(1.0f), conegainhf(1.0f), voices(1), directfilter(nullptr),
      sendfilter(nullptr), node1{}, node2{}, callback(nullptr), matrix{}, sourcenode(nullptr), source(0),
      format(0), framesize(0), bits(0), flags(SF_RELATIVE | SF_ONESHOT), sourcerelative(1), frequency(0),
      ramblock(nullptr), datasize(0), data(nullptr) {
    ResetParams();
    coneoutercos = std::cos(coneouter);
    FMatMakeIdentity(&matrix);
    // Both nodes lead back here: node1 wanders between the stopped and playing lists, node2 stays
    // in the list of all sounds.
    node1.data = node2.data = reinterpret_cast<uintptr_t>(this);
    if (_SoundManager.lowpass) {
        directfilter = NewSoundFilter(this, nullptr);
    }
    if (_SoundManager.reverb) {
        sendfilter = NewSoundFilter(this, &_SoundManager.reverbslot);
    }
    SoundLock lock;
    AddTail(&_SoundManager.stopped, &node1.node);
    AddTail(&_SoundManager.sounds, &node2.node);
}

// A sound that goes first leaves no pointer to itself in its group or bank.
cSound::~cSound() {
    {
        SoundLock lock;
        // The bank goes first, because its Stop still needs this member linked and its source
        // intact.
        if (parentbank != nullptr) {
            parentbank->ForgetMember(this);
        }
        if (group != nullptr && groupslot < group->slotcount && group->slots[groupslot].sound == this) {
            group->slots[groupslot].sound = nullptr;
        }
        cSound::ReleaseSource();
        // node1 may be in the playing or the stopped list; unlinking does not need to know which.
        SubNode(&node1.node);
        SubNode(&node2.node);
    }
    DelSoundFilter(directfilter);
    DelSoundFilter(sendfilter);
    FreeMemSafe(name);
}

void cSound::LoadData() {}
void cSound::AttachData() {}

void cSound::ResetParams() {
    pitch = 1.0f;
    gain = 1.0f;
    maxgain = 1.0f;
    mingain = 0.0f;
    rolloff = 1.0f;
    referencedistance = 5.0f;
    maxdistance = 300.0f;
    coneinner = kTwoPi;
    coneouter = kTwoPi;
    coneoutergain = 1.0f;
    coneoutergainhf = 1.0f;
    conegain = 1.0f;
    conegainhf = 1.0f;
    directgain = 1.0f;
    directgainhf = 1.0f;
    sendgain = 0.0f;
    sendgainhf = 1.0f;
    lastposition = {0.0f, 0.0f, 0.0f};
    velocity = {0.0f, 0.0f, 0.0f};
    priority = 255;
}

// ---- playing ----------------------------------------------------------------------------------

bool cSound::Start() { return (flags & SF_PAUSED) ? true : Play(); }

bool cSound::Play() {
    SoundLock lock;
    if (!AcquireSource()) {
        return false;
    }
    Update();
    audio::SourcePlay(source);
    // A second Play leaves the node where it is, so the playing list stays in order of first
    // start, which FindVictim relies on.
    if (!(flags & SF_PLAYING)) {
        SubNode(&node1.node);
        flags |= SF_PLAYING;
        AddTail(&_SoundManager.playing, &node1.node);
    }
    return true;
}

// Tells the flag, not the state of the source: a paused sound counts as playing, and so does one
// that has run out, until Stop is called. IsSourceStopped asks the output layer.
bool cSound::IsPlaying() { return (flags & SF_PLAYING) != 0; }

void cSound::Pause() {
    if (flags & SF_PLAYING) {
        if (source != 0) {
            audio::SourcePause(source);
        }
        flags |= SF_PAUSED;
    }
}

void cSound::Resume() {
    if (flags & SF_PAUSED) {
        Update();
        audio::SourcePlay(source);
        flags &= uint8_t(~SF_PAUSED);
    }
}

bool cSound::IsPaused() { return (flags & SF_PAUSED) != 0; }

// Does nothing without a source. For a bank, ReleaseSource is the bank's version, so this one
// method stops single sounds and banks alike; the flags are cleared and the node goes to the end
// of the stopped list.
void cSound::Stop() {
    SoundLock lock;
    if (sourcenode == nullptr) {
        return;
    }
    SubNode(&node1.node);
    ReleaseSource();
    flags &= uint8_t(~(SF_PLAYING | SF_PAUSED));
    AddTail(&_SoundManager.stopped, &node1.node);
}

bool cSound::IsStopped() { return !IsPlaying(); }

bool cSound::IsSourceStopped() {
    return source == 0 || audio::GetSourcei(source, audio::SOURCE_STATE) == audio::STOPPED;
}

// ---- sources ------------------------------------------------------------------------------------

bool cSound::AcquireSource() {
    SoundLock lock;
    if (sourcenode != nullptr) {
        return true;
    }
    T_SOUND_NODE *node = _SoundManager.freecount > 0 ? FirstFreeSource() : nullptr;
    if (node == nullptr) {
        // Equal priority is enough to take a source here, while a bank needs strictly lower ones:
        // at priority 100 with 120 and 100 playing, the 100 is stopped. Priority 0 never takes one
        // from another sound.
        if (priority == 0) {
            return false;
        }
        cSound *victim = FindVictim(&_SoundManager.playing);
        if (victim == nullptr || victim->priority > priority) {
            return false;
        }
        victim->Stop();
        node = FirstFreeSource();
        if (node == nullptr) {
            return false;
        }
    }
    TakeSourceNode(node);
    return true;
}

// Called with the lock held and a node from the free list. Here data is the source's name in the
// output layer, not a sound. source is set before AttachData so that it can be used there, and
// freecount has to drop with each node taken because both AcquireSource methods go by it.
void cSound::TakeSourceNode(T_SOUND_NODE *node) {
    SubNode(&node->node);
    sourcenode = node;
    source = uint32_t(node->data);
    AttachData();
    AddTail(&_SoundManager.usedsources, &node->node);
    _SoundManager.freecount--;
}

// The source is stopped and loses its buffer before it goes back, so the next sound finds it
// empty. Nodes return to the tail and are taken from the head, so the one idle longest is used
// first. A second call finds nothing to do. The playing flags are left to Stop.
void cSound::ReleaseSource() {
    SoundLock lock;
    if (sourcenode != nullptr) {
        SubNode(&sourcenode->node);
    }
    if (source != 0) {
        audio::SourceStop(source);
        audio::Sourcei(source, audio::BUFFER, 0);
        source = 0;
    }
    if (sourcenode != nullptr) {
        AddTail(&_SoundManager.freesources, &sourcenode->node);
        _SoundManager.freecount++;
        sourcenode = nullptr;
    }
}

// ---- parameters -----------------------------------------------------------------------------------

void cSound::SetLoop(bool loop) {
    flags &= uint8_t(~(SF_LOOPING | SF_ONESHOT));
    flags |= loop ? SF_LOOPING : SF_ONESHOT;
    if (source != 0) {
        audio::Sourcei(source, audio::LOOPING, loop ? 1 : 0);
    }
}

// Nothing is sorted by priority, so the new value counts from the next search for a victim.
void cSound::SetPriority(uint8_t value) { priority = value; }

void cSound::SetPositionMode(uint32_t mode) {
    if (mode & 1) {
        flags = uint8_t((flags | SF_RELATIVE) & ~SF_ABSOLUTE);
        SetSourceRelative(1);
    } else if (mode & 2) {
        flags = uint8_t((flags | SF_ABSOLUTE) & ~SF_RELATIVE);
        SetSourceRelative(0);
    }
}

void cSound::SetSourceRelative(int32_t value) {
    sourcerelative = value;
    if (source != 0) {
        audio::Sourcei(source, audio::SOURCE_RELATIVE, value);
    }
}

void cSound::SetPitch(float value) {
    pitch = value;
    HandOver(this, audio::PITCH, value);
}

// The source holds the product: gain 0.5 with a cone factor of 0.4 goes out as 0.2. Sending gain
// alone would undo the cone until its factor next changes.
void cSound::StoreSourceGain() { HandOver(this, audio::GAIN, gain * conegain); }

void cSound::SetGain(float value) {
    gain = Clamp01(value);
    StoreSourceGain();
}

void cSound::SetMaxGain(float value) {
    maxgain = Clamp01(value);
    HandOver(this, audio::MAX_GAIN, maxgain);
}

void cSound::SetMinGain(float value) {
    mingain = Clamp01(value);
    HandOver(this, audio::MIN_GAIN, mingain);
}

void cSound::SetGains(float minimum, float maximum, float value) {
    SetMinGain(minimum);
    SetMaxGain(maximum);
    SetGain(value);
}

void cSound::SetReferenceDistance(float value) {
    referencedistance = value;
    HandOver(this, audio::REFERENCE_DISTANCE, value);
}

void cSound::SetMaxDistance(float value) {
    maxdistance = value;
    HandOver(this, audio::MAX_DISTANCE, value);
}

void cSound::SetRolloffFactor(float value) {
    rolloff = value;
    HandOver(this, audio::ROLLOFF_FACTOR, value);
}

void cSound::SetDistances(float reference, float maximum, float factor) {
    SetReferenceDistance(reference);
    SetMaxDistance(maximum);
    SetRolloffFactor(factor);
}

// The angles are used whole, not halved: a listener exactly at the inner angle away from
// the direction gets the full gain.
void cSound::SetConeInnerAngle(float angle) {
    coneinner = Clamp(angle, 0.0f, kTwoPi);
    // EvaluateCone turns a cosine c into (c - coneoutercos) * coneslope, which is 1 at the inner
    // angle and 0 at the outer. Cosines 0.5 and 0 give a slope of 2, so c = 0.25 lies halfway.
    // Equal angles would divide by 0; slope 0 then gives the outer gain everywhere.
    coneoutercos = std::cos(coneouter);
    const float span = std::cos(coneinner) - coneoutercos;
    coneslope = span != 0.0f ? 1.0f / span : 0.0f;
}

// The slope depends on both angles, so it is computed again with the stored inner one; the two
// angles may be set in either order.
void cSound::SetConeOuterAngle(float angle) {
    coneouter = Clamp(angle, 0.0f, kTwoPi);
    SetConeInnerAngle(coneinner);
}

void cSound::SetConeOuterGain(float value) { coneoutergain = Clamp01(value); }
void cSound::SetConeOuterGainHF(float value) { coneoutergainhf = Clamp01(value); }

void cSound::SetPosition(const fvector &p) {
    SetFMatRow(&matrix, 3, p);
    if (group != nullptr) {
        StoreGroupSlotMatrix(group, groupslot);
    }
    if (source != 0) {
        audio::Source3f(source, audio::POSITION, p.x, p.y, p.z);
    }
}

void cSound::SetPosition3f(float x, float y, float z) { SetPosition({x, y, z}); }

void cSound::SetDirection(const fvector &d) {
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) {
        flags &= uint8_t(~SF_DIRECTIONAL);
        return;
    }
    flags |= SF_DIRECTIONAL;
    // A direction along z has no cross product with z, so the y axis steps in: (0, 0, 1) then gets
    // a side along x. Without that the frame would lose two of its rows.
    fvector side = FVectorCrossed(d, {0.0f, 0.0f, 1.0f});
    if (Normalise(&side) < 0.000001f) {
        side = FVectorCrossed(d, {0.0f, 1.0f, 0.0f});
        Normalise(&side);
    }
    fvector other = FVectorCrossed(side, d);
    Normalise(&other);
    SetFMatRow(&matrix, 0, other);
    SetFMatRow(&matrix, 1, side);
    // Stored as given, while the other two rows are unit length. EvaluateCone takes its product
    // with this row as a cosine, so callers should pass a unit vector.
    SetFMatRow(&matrix, 2, d);
    if (group != nullptr) {
        StoreGroupSlotMatrix(group, groupslot);
    }
}

void cSound::SetDirection3f(float x, float y, float z) { SetDirection({x, y, z}); }
void cSound::SetMatrix(const FMATRIX &m) { matrix = m; }
void cSound::SetLastPosition(const fvector &p) { lastposition = p; }
void cSound::SetVelocity(const fvector &v) { velocity = v; }

void cSound::SetDirectGain(float value) {
    directgain = Clamp01(value);
    SetSoundFilterGain(directfilter, directgain);
}

void cSound::SetDirectGainHF(float value) {
    directgainhf = Clamp01(value);
    SetSoundFilterGainHF(directfilter, directgainhf * conegainhf);
}

void cSound::SetSendGain(float value) {
    sendgain = Clamp01(value);
    SetSoundFilterGain(sendfilter, sendgain);
}

void cSound::SetSendGainHF(float value) {
    sendgainhf = Clamp01(value);
    SetSoundFilterGainHF(sendfilter, sendgainhf);
}

// ---- update ---------------------------------------------------------------------------------------

void cSound::EvaluateCone() {
    // Needs a held source and a current listener, both checked by Update. The product of the unit
    // vector towards the listener and the direction is the cosine of the angle between them. With
    // coneoutercos 0, slope 2 and a cosine of 0.25, t is 0.5; an outer gain of 0.2 then gives a
    // factor of 0.6.
    const fvector position = FMatRow(matrix, 3);
    fvector toward = FVectorSub(_SoundManager.listener->position, position);
    Normalise(&toward);
    const float t = Clamp01((FVectorDot(toward, FMatRow(matrix, 2)) - coneoutercos) * coneslope);
    // Only a factor that moved goes out: every call into the output layer takes its lock,
    // and the source already holds the products of the factors it has.
    const float factor = coneoutergain + (1.0f - coneoutergain) * t;
    if (factor != conegain) {
        conegain = factor;
        audio::Sourcef(source, audio::GAIN, conegain * gain);
    }
    const float factorhf = coneoutergainhf + (1.0f - coneoutergainhf) * t;
    if (factorhf != conegainhf) {
        conegainhf = factorhf;
        SetSoundFilterGainHF(directfilter, conegainhf * directgainhf);
    }
}

void cSound::Update() {
    if (callback != nullptr) {
        callback(this);
    }
    if (flags & SF_RELATIVE) {
        return;
    }
    const fvector position = FMatRow(matrix, 3);
    // lastposition is replaced only after the velocity is derived from it. At a rate of 50, moving
    // 0.1 since the last call gives 5.
    velocity = FVectorScale(FVectorSub(position, lastposition), float(_SoundManager.updaterate));
    lastposition = position;
    if (source != 0) {
        audio::Source3f(source, audio::POSITION, position.x, position.y, position.z);
        audio::Source3f(source, audio::VELOCITY, velocity.x, velocity.y, velocity.z);
        // With no current listener the cone keeps its last factors.
        if ((flags & SF_DIRECTIONAL) && _SoundManager.listener != nullptr) {
            EvaluateCone();
        }
    }
    // An enabled acoustic overwrites sendgain at each update, so a value from SetSendGain does not
    // last then; a mode other than 1 or 2 leaves it alone.
    T_SOUND_ACOUSTIC *acoustic = _SoundManager.acoustic;
    if (acoustic != nullptr && acoustic->enabled) {
        if (acoustic->mode == 1) {
            SetSendGain(WeightSphere(acoustic, &position, gain));
        } else if (acoustic->mode == 2) {
            SetSendGain(WeightBox(acoustic, &position, gain));
        }
    }
}

// Brings a source to the state of the fields, since the setters send nothing while none is held.
// lastposition is not moved on, so the next Update still measures from the same point.
void cSound::ApplyParams() {
    const fvector position = FMatRow(matrix, 3);
    velocity = FVectorScale(FVectorSub(position, lastposition), float(_SoundManager.updaterate));
    if (source == 0) {
        return;
    }
    audio::Sourcei(source, audio::SOURCE_RELATIVE, sourcerelative);
    audio::Sourcef(source, audio::PITCH, pitch);
    audio::Sourcef(source, audio::GAIN, gain * conegain);
    audio::Sourcef(source, audio::MIN_GAIN, mingain);
    audio::Sourcef(source, audio::MAX_GAIN, maxgain);
    audio::Sourcef(source, audio::REFERENCE_DISTANCE, referencedistance);
    audio::Sourcef(source, audio::MAX_DISTANCE, maxdistance);
    audio::Sourcef(source, audio::ROLLOFF_FACTOR, rolloff);
    audio::Source3f(source, audio::POSITION, position.x, position.y, position.z);
    audio::Source3f(source, audio::VELOCITY, velocity.x, velocity.y, velocity.z);
    if (kind != SOUND_STREAM) {
        audio::Sourcei(source, audio::LOOPING, (flags & SF_LOOPING) ? 1 : 0);
    }
    // These also attach the filters to the source, which earlier setter calls without a source
    // could not do.
    SetSoundFilterGain(directfilter, directgain);
    SetSoundFilterGainHF(directfilter, directgainhf * conegainhf);
    SetSoundFilterGain(sendfilter, sendgain);
    SetSoundFilterGainHF(sendfilter, sendgainhf);
}

// Goes through the setters, so clamping, cone slope and output follow, and a bank passes the
// values on to its members.
void cSound::CopyParams(cSound *other) {
    SetLoop((other->flags & SF_LOOPING) != 0);
    SetPriority(other->priority);
    // The flags serve as the mode, so SF_RELATIVE and SF_ABSOLUTE must be the values 1 and 2 that
    // SetPositionMode tests. The explicit sourcerelative comes after, because the mode sets it to
    // 1 or 0.
    SetPositionMode(other->flags);
    SetSourceRelative(other->sourcerelative);
    SetPitch(other->pitch);
    SetGains(other->mingain, other->maxgain, other->gain);
    SetDistances(other->referencedistance, other->maxdistance, other->rolloff);
    SetConeInnerAngle(other->coneinner);
    SetConeOuterAngle(other->coneouter);
    SetConeOuterGain(other->coneoutergain);
    SetConeOuterGainHF(other->coneoutergainhf);
    SetMatrix(other->matrix);
    SetDirectGain(other->directgain);
    SetDirectGainHF(other->directgainhf);
    SetSendGain(other->sendgain);
    SetSendGainHF(other->sendgainhf);
    callback = other->callback;
}

// ---- helpers ----------------------------------------------------------------------------------------

SoundLock::SoundLock() { ObtainSoundSemaphore(); }
// Runs on each way out of a scope, so early returns release the semaphore too. Locked methods call
// one another, so the semaphore has to nest.
SoundLock::~SoundLock() { ReleaseSoundSemaphore(); }

// The caller goes on: the sound system plays on silent or with what it has.
void ReportSoundFailure(const char *message) {
    AssertMessage(__FILE__, __LINE__, "FALSE", message);
    myprintf(0, "%s", message);
}

void GetSoundPosition(cSound *sound, fvector *out) { *out = FMatRow(sound->matrix, 3); }
void GetSoundDirection(cSound *sound, fvector *out) { *out = FMatRow(sound->matrix, 2); }

// With size 0 the caller supplies the object. Otherwise the caller gets both blocks or, if the
// second fails, neither.
T_SOUND_RESOURCE *NewSoundHolder(uint32_t objectsize) {
    auto *holder = static_cast<T_SOUND_RESOURCE *>(AllocMemC(sizeof(T_SOUND_RESOURCE)));
    if (holder == nullptr || objectsize == 0) {
        return holder;
    }
    holder->object = AllocMemC(objectsize);
    if (holder->object == nullptr) {
        FreeMem(holder, sizeof(*holder));
        return nullptr;
    }
    return holder;
}

// For an object allocated as plain memory by NewSoundHolder: no destructor runs. Objects made with
// new go through DelSoundResource.
void FreeSoundHolder(T_SOUND_RESOURCE *holder) {
    if (holder != nullptr) {
        FreeMemSafe(holder->object);
        FreeMem(holder, sizeof(*holder));
    }
}

// Deletes through the base class, so the destructor of the real type runs, a bank's included; the
// holder is freed last.
void DelSoundResource(T_SOUND_RESOURCE *holder) {
    if (holder == nullptr) {
        return;
    }
    delete static_cast<cSound *>(holder->object);
    FreeMem(holder, sizeof(*holder));
}
