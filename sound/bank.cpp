// Sound banks: members played together on sources of their own, parameters passed on.
#include <algorithm>

#include "exec/log.h"
#include "exec/memory.h"
#include "platform/audio/audio.h"
#include "sound/group.h"
#include "sound/manager.h"
#include "sound/sample.h"

namespace audio = platform::audio;

namespace {

// What a bank's source node holds while its members hold theirs: it marks, it owns nothing.
T_SOUND_NODE bankmarker;

// The sound's address sits in the node's data field, for the member nodes of a bank as well as for
// the node1 entries of the manager's playing list. The cast expects the t_Node to be the first
// field of T_SOUND_NODE.
cSound *SoundOf(t_Node *node) { return reinterpret_cast<cSound *>(reinterpret_cast<T_SOUND_NODE *>(node)->data); }

// The candidate of highest priority among those kept, the last one among equals.
size_t HighestCandidate(cSound *const *kept, size_t count) {
    size_t highest = 0;
    for (size_t i = 1; i < count; ++i) {
        if (kept[i]->priority >= kept[highest]->priority) {
            highest = i;
        }
    }
    return highest;
}

}  // namespace

// ---- life ------------------------------------------------------------------------------------

cSoundBank::cSoundBank(T_SOUND_RESOURCE *holder) : cSound(holder), members{}, sourcenames(nullptr) {
    kind = SOUND_BANK;
    // The base constructor sets one voice for a single sound; a bank starts at 0, as its voices
    // are the sum of its members'.
    voices = 0;
    InitList(&members, nullptr, nullptr, 0);
}

// Stop comes first because releasing the sources walks the member list, and it leaves sourcenode
// null, so the base destructor does not try to unlink the shared marker. Each parentbank is
// cleared before RemoveResource: a member destroyed there would otherwise call ForgetMember on a
// bank that is half gone.
cSoundBank::~cSoundBank() {
    Stop();
    while (!IsListEmpty(&members)) {
        t_Node *node = SubHead(&members);
        cSound *member = SoundOf(node);
        FreeMem(node, sizeof(T_SOUND_NODE));
        member->parentbank = nullptr;
        RemoveResource(&member->owner->resource);
    }
    voices = 0;
    FreeMemSafe(sourcenames);
    sourcenames = nullptr;
}

// Visits members in the order they were added, up to the tail entry, the one whose succ is null.
// The step to the next node reads the current one after f has run, so f must not unlink or free
// it. Stop on a member moves that member's own node1, not the bank's node.
template <typename F>
void cSoundBank::ForEachMember(F f) {
    for (t_Node *node = members.head; node->succ != nullptr; node = node->succ) {
        f(SoundOf(node));
    }
}

void cSoundBank::NewSourceNames() {
    FreeMemSafe(sourcenames);
    sourcenames = voices > 0 ? static_cast<uint32_t *>(AllocMemC(voices * uint32_t(sizeof(uint32_t)))) : nullptr;
}

// A bank is no member: it would need several sources in the one slot it gets.
void cSoundBank::AddSound(cSound *member) {
    if (member == nullptr || voices >= BANK_MAX_VOICES) {
        return;
    }
    if (member->kind == SOUND_BANK) {
        myprintf(1, "cSoundBank::AddSound: a bank is no member of a bank");
        return;
    }
    auto *node = reinterpret_cast<T_SOUND_NODE *>(NewTail(&members, sizeof(T_SOUND_NODE), nullptr));
    if (node == nullptr) {
        return;
    }
    node->data = reinterpret_cast<uintptr_t>(member);
    member->parentbank = this;
    voices += member->voices;
    NewSourceNames();
}

// Unlike the destructor, this lets the members live on: only the nodes are freed, and with
// parentbank null the sounds no longer report to this bank when they go.
void cSoundBank::RemoveAllSounds() {
    Stop();
    while (!IsListEmpty(&members)) {
        t_Node *node = members.tailpred;
        SoundOf(node)->parentbank = nullptr;
        SubNode(node);
        FreeMem(node, sizeof(T_SOUND_NODE));
    }
    voices = 0;
    NewSourceNames();
}

// Reached from the member's destructor, so the member is still linked when Stop returns all
// sources, its own among them. Only after that may the voice count and the names array shrink.
void cSoundBank::ForgetMember(cSound *member) {
    Stop();
    t_Node *node = FindNodeFromData(&members, member);
    if (node != nullptr) {
        SubNode(node);
        FreeMem(node, sizeof(T_SOUND_NODE));
        voices -= member->voices;
        NewSourceNames();
    }
    member->parentbank = nullptr;
}

cSound *cSoundBank::Member(uint32_t index) {
    uint32_t n = 0;
    for (t_Node *node = members.head; node->succ != nullptr; node = node->succ, ++n) {
        if (n == index) {
            return SoundOf(node);
        }
    }
    return nullptr;
}

// Surplus values are dropped and surplus members keep theirs: three values for two members use
// two. The bank's own pitch stays as it is, and a later SetPitch on the bank overwrites these.
void cSoundBank::SetMemberPitches(const float *values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        cSound *member = Member(i);
        if (member == nullptr) {
            break;
        }
        member->SetPitch(values[i]);
    }
}

void cSoundBank::SetMemberGains(const float *values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        cSound *member = Member(i);
        if (member == nullptr) {
            break;
        }
        member->SetGain(values[i]);
    }
}

// ---- playing ----------------------------------------------------------------------------------

bool cSoundBank::Play() {
    SoundLock lock;
    if (!AcquireSource()) {
        return false;
    }
    Update();
    // One call starts all voices together. With no voices there is no names array to pass.
    if (voices > 0) {
        audio::SourcePlayList(voices, sourcenames);
    }
    // The node moves from one list to the other only on the first start; a repeated Play keeps the
    // bank's place in the playing list.
    if (!(flags & SF_PLAYING)) {
        SubNode(&node1.node);
        flags |= SF_PLAYING;
        AddTail(&_SoundManager.playing, &node1.node);
    }
    return true;
}

// SF_PLAYING stays set and the sources stay held, so a paused bank remains in the playing list and
// can still be stopped there in favour of another sound.
void cSoundBank::Pause() {
    if (flags & SF_PLAYING) {
        if (voices > 0) {
            audio::SourcePauseList(voices, sourcenames);
        }
        flags |= SF_PAUSED;
    }
}

void cSoundBank::Resume() {
    if (flags & SF_PAUSED) {
        Update();
        if (voices > 0) {
            audio::SourcePlayList(voices, sourcenames);
        }
        flags &= uint8_t(~SF_PAUSED);
    }
}

// True without sources, otherwise only when every member's source has stopped. The qualified call
// uses the base test of each member, past any override, and once one is found not stopped the rest
// are not queried.
bool cSoundBank::IsSourceStopped() {
    if (sourcenode == nullptr) {
        return true;
    }
    bool all = true;
    ForEachMember([&all](cSound *m) { all = all && m->cSound::IsSourceStopped(); });
    return all;
}

// ---- sources ----------------------------------------------------------------------------------

// Candidates are playing sounds of strictly lower priority, at most as many as the bank
// has voices, the lowest kept; nothing is stopped unless they free enough voices.
// A bank has at most BANK_MAX_VOICES voices: the candidates fit on the stack.
void cSoundBank::MakeRoom() {
    cSound *kept[BANK_MAX_VOICES];
    size_t count = 0;
    const size_t room = std::min<size_t>(voices, BANK_MAX_VOICES);
    for (t_Node *node = _SoundManager.playing.head; node->succ != nullptr; node = node->succ) {
        cSound *sound = SoundOf(node);
        if (sound == this || sound->priority >= priority) {
            continue;
        }
        if (count < room) {
            kept[count++] = sound;
            continue;
        }
        // Room for 2 and playing priorities 10, 40, 20 under a bank of 50: 10 and 40 fill the
        // array, then 20 replaces 40. On a tie the sound found earlier stays.
        const size_t highest = HighestCandidate(kept, count);
        if (count > 0 && sound->priority < kept[highest]->priority) {
            kept[highest] = sound;
        }
    }
    uint32_t held = 0;
    for (size_t i = 0; i < count; ++i) {
        held += kept[i]->voices;
    }
    if (held < voices) {
        return;
    }
    // Sorting matters only when some candidate may be spared. A need of 3, with priority 30
    // holding 1 voice, 10 holding 2 and 20 holding 1, stops 10 and 20 and leaves 30 playing.
    if (held > voices) {
        std::sort(kept, kept + count, [](const cSound *a, const cSound *b) { return a->priority < b->priority; });
    }
    uint32_t stopped = 0;
    for (size_t i = 0; i < count && stopped < voices; ++i) {
        stopped += kept[i]->voices;
        // Stop moves the sound's node to the stopped list, which is why the candidates are
        // collected before the first one is stopped.
        kept[i]->Stop();
    }
}

bool cSoundBank::AcquireSource() {
    SoundLock lock;
    if (sourcenode != nullptr) {
        return true;
    }
    // A member that plays on its own gives its source back first.
    ForEachMember([](cSound *m) { m->Stop(); });
    if (voices > _SoundManager.freecount) {
        MakeRoom();
    }
    if (voices > _SoundManager.freecount) {
        return false;
    }
    // Non-null from here on, so Stop and ReleaseSource see sources held. The bank's own source
    // stays 0, and the base setters therefore send nothing for it.
    sourcenode = &bankmarker;
    uint32_t index = 0;
    ForEachMember([this, &index](cSound *m) {
        // The head is read anew for each member, as TakeSourceNode has just unlinked the previous
        // one.
        auto *node = reinterpret_cast<T_SOUND_NODE *>(_SoundManager.freesources.head);
        m->TakeSourceNode(node);
        if (index < voices) {
            sourcenames[index++] = m->source;
        }
    });
    return true;
}

// Stop comes here in place of the base version, which would unlink sourcenode from a list; the
// marker is in none and is shared by all banks.
void cSoundBank::ReleaseSource() {
    SoundLock lock;
    if (sourcenode == nullptr) {
        return;
    }
    ForEachMember([](cSound *m) { m->ReleaseSource(); });
    sourcenode = nullptr;
}

// ---- parameters: the bank keeps its own values as given, each member clamps -----------------------

void cSoundBank::SetPriority(uint8_t value) {
    priority = value;
    ForEachMember([value](cSound *m) { m->SetPriority(value); });
}

void cSoundBank::SetSourceRelative(int32_t value) {
    sourcerelative = value;
    ForEachMember([value](cSound *m) { m->SetSourceRelative(value); });
}

// Each generated setter overwrites what the members had, including values from SetMemberPitches
// and SetMemberGains. A gain of 1.5 stays 1.5 in the bank, while cSound::SetGain makes it 1.0 in a
// member.
#define ZVX_BANK_FLOAT_SETTER(method, field)                            \
    void cSoundBank::method(float value) {                              \
        field = value;                                                  \
        ForEachMember([value](cSound *m) { m->method(value); });        \
    }

ZVX_BANK_FLOAT_SETTER(SetPitch, pitch)
ZVX_BANK_FLOAT_SETTER(SetGain, gain)
ZVX_BANK_FLOAT_SETTER(SetMaxGain, maxgain)
ZVX_BANK_FLOAT_SETTER(SetMinGain, mingain)
ZVX_BANK_FLOAT_SETTER(SetReferenceDistance, referencedistance)
ZVX_BANK_FLOAT_SETTER(SetMaxDistance, maxdistance)
ZVX_BANK_FLOAT_SETTER(SetRolloffFactor, rolloff)
ZVX_BANK_FLOAT_SETTER(SetDirectGain, directgain)
ZVX_BANK_FLOAT_SETTER(SetDirectGainHF, directgainhf)
ZVX_BANK_FLOAT_SETTER(SetSendGain, sendgain)
ZVX_BANK_FLOAT_SETTER(SetSendGainHF, sendgainhf)
#undef ZVX_BANK_FLOAT_SETTER

void cSoundBank::SetGains(float minimum, float maximum, float value) {
    mingain = minimum;
    maxgain = maximum;
    gain = value;
    ForEachMember([=](cSound *m) { m->SetGains(minimum, maximum, value); });
}

void cSoundBank::SetDistances(float reference, float maximum, float factor) {
    referencedistance = reference;
    maxdistance = maximum;
    rolloff = factor;
    ForEachMember([=](cSound *m) { m->SetDistances(reference, maximum, factor); });
}

// The bank's own operation (which clamps where it does), then each member's.
#define ZVX_BANK_PASS_ON(method, parameters, arguments)                 \
    void cSoundBank::method parameters {                                \
        cSound::method arguments;                                       \
        ForEachMember([=](cSound *m) { m->method arguments; });         \
    }

// The qualified base call keeps the method from calling itself without end. It also updates the
// bank's own matrix, flags and cone, which Update and CopyParams read later.
ZVX_BANK_PASS_ON(SetLoop, (bool loop), (loop))
ZVX_BANK_PASS_ON(SetPositionMode, (uint32_t mode), (mode))
ZVX_BANK_PASS_ON(SetConeInnerAngle, (float angle), (angle))
ZVX_BANK_PASS_ON(SetConeOuterAngle, (float angle), (angle))
ZVX_BANK_PASS_ON(SetConeOuterGain, (float value), (value))
ZVX_BANK_PASS_ON(SetConeOuterGainHF, (float value), (value))
ZVX_BANK_PASS_ON(SetPosition, (const fvector &p), (p))
ZVX_BANK_PASS_ON(SetPosition3f, (float x, float y, float z), (x, y, z))
ZVX_BANK_PASS_ON(SetDirection, (const fvector &d), (d))
ZVX_BANK_PASS_ON(SetDirection3f, (float x, float y, float z), (x, y, z))
#undef ZVX_BANK_PASS_ON

void cSoundBank::SetMatrix(const FMATRIX &m) {
    matrix = m;
    ForEachMember([this](cSound *member) { member->cSound::SetMatrix(matrix); });
}

void cSoundBank::SetLastPosition(const fvector &p) {
    lastposition = p;
    ForEachMember([&p](cSound *m) { m->SetLastPosition(p); });
}

void cSoundBank::SetVelocity(const fvector &v) {
    velocity = v;
    ForEachMember([&v](cSound *m) { m->SetVelocity(v); });
}

// Nothing goes to the output layer for the bank itself; its members move with it and
// streams among them refill, in relative mode too.
void cSoundBank::Update() {
    if (callback != nullptr) {
        callback(this);
    }
    if (!(flags & SF_RELATIVE)) {
        const fvector position = {matrix.m[12], matrix.m[13], matrix.m[14]};
        const float rate = float(_SoundManager.updaterate);
        // Distance since the last update times the update rate: at a rate of 50, a step in x from
        // 2.0 to 2.5 gives 25.
        velocity = {(position.x - lastposition.x) * rate, (position.y - lastposition.y) * rate,
                    (position.z - lastposition.z) * rate};
        lastposition = position;
    }
    ForEachMember([](cSound *m) { m->Update(); });
}

// ---- resources ---------------------------------------------------------------------------------

T_SOUND_RESOURCE *NewSoundBank() {
    // Only the holder is allocated here; the object comes from new, to match the delete in
    // DelSoundResource.
    T_SOUND_RESOURCE *holder = NewSoundHolder(0);
    if (holder != nullptr) {
        holder->object = new cSoundBank(holder);
    }
    return holder;
}

namespace {

template <typename F>
void EachMemberResource(T_SOUND_RESOURCE *holder, F f) {
    auto *bank = static_cast<cSoundBank *>(holder->object);
    for (t_Node *node = bank->members.head; node->succ != nullptr; node = node->succ) {
        f(&SoundOf(node)->owner->resource);
    }
}

}  // namespace

uintptr_t LockSoundBank(T_SOUND_RESOURCE *holder) {
    EachMemberResource(holder, [](T_RESOURCE *r) { LockResource(r); });
    holder->locked = 1;
    return 1;
}

uintptr_t UnlockSoundBank(T_SOUND_RESOURCE *holder) {
    EachMemberResource(holder, [](T_RESOURCE *r) { UnlockResource(r); });
    return 0;
}

// The copies are resources of "Snds" of their own, closed with the new bank.
T_SOUND_RESOURCE *DuplicateSoundBank(T_SOUND_RESOURCE *holder) {
    T_SOUND_RESOURCE *copy = NewSoundBank();
    if (copy == nullptr) {
        return nullptr;
    }
    auto *bank = static_cast<cSoundBank *>(copy->object);
    EachMemberResource(holder, [bank](T_RESOURCE *r) {
        auto *member = reinterpret_cast<T_SOUND_RESOURCE *>(DuplicateResource(&_SoundManager.snds, r, r->flags, 0));
        if (member != nullptr) {
            bank->AddSound(static_cast<cSound *>(member->object));
        }
    });
    // Done once the members are in, because the setters called by CopyParams pass the bank's
    // values on to them. Members with pitches 0.9 and 1.1 under a bank pitch of 1.0 both end up at
    // 1.0.
    bank->CopyParams(static_cast<cSound *>(holder->object));
    return copy;
}
