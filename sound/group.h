// Sound banks and sound groups: several sounds handled as one. A bank plays its members
// at the same instant, each on a source of its own, and passes every parameter change on
// to all of them. A group is a table of slots, each a sound placed relative to the
// group's frame; while the group plays, the update pass keeps its playing slot sounds
// attached to the moving group.
// Sections: banks, groups.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "geodex/matrix.h"
#include "sound/csound.h"

// ---- banks ------------------------------------------------------------------------------

constexpr uint32_t BANK_MAX_VOICES = 50;   // members are added while the bank has fewer voices

class cSoundBank : public cSound {
public:
    explicit cSoundBank(T_SOUND_RESOURCE *owner);
    ~cSoundBank() override;        // closes every member's resource
    bool Play() override;
    void Pause() override;
    void Resume() override;
    bool IsSourceStopped() override;
    void SetLoop(bool loop) override;
    void SetPriority(uint8_t priority) override;
    void SetPositionMode(uint32_t mode) override;
    void SetSourceRelative(int32_t value) override;
    void SetPitch(float value) override;
    void SetGain(float value) override;
    void SetMaxGain(float value) override;
    void SetMinGain(float value) override;
    void SetGains(float minimum, float maximum, float value) override;
    void SetReferenceDistance(float value) override;
    void SetMaxDistance(float value) override;
    void SetRolloffFactor(float value) override;
    void SetDistances(float reference, float maximum, float rolloff) override;
    void SetConeInnerAngle(float angle) override;
    void SetConeOuterAngle(float angle) override;
    void SetConeOuterGain(float value) override;
    void SetConeOuterGainHF(float value) override;
    void SetPosition(const fvector &p) override;
    void SetPosition3f(float x, float y, float z) override;
    void SetDirection(const fvector &d) override;
    void SetDirection3f(float x, float y, float z) override;
    void SetMatrix(const FMATRIX &m) override;
    void SetLastPosition(const fvector &p) override;
    void SetVelocity(const fvector &v) override;
    void SetDirectGain(float value) override;
    void SetDirectGainHF(float value) override;
    void SetSendGain(float value) override;
    void SetSendGainHF(float value) override;
    void Update() override;
    bool AcquireSource() override;   // all voices or none; room only from lower priorities
    void ReleaseSource() override;

    void AddSound(cSound *member);   // ignored past 50 voices, for null and for a bank
    void RemoveAllSounds();
    void SetMemberPitches(const float *values, uint32_t count);
    void SetMemberGains(const float *values, uint32_t count);
    void ForgetMember(cSound *member);   // a member that goes before its bank
    cSound *Member(uint32_t index);      // in the order of adding; null past the end

    t_List members;                // T_SOUND_NODE, data = the member (not owned)
    uint32_t *sourcenames;         // one per voice, in member order; null while empty

private:
    template <typename F>
    void ForEachMember(F f);
    void NewSourceNames();
    void MakeRoom();
};

T_SOUND_RESOURCE *NewSoundBank();                          // command 0 of "SndsBank"
uintptr_t LockSoundBank(T_SOUND_RESOURCE *holder);         // command 10: every member's resource
uintptr_t UnlockSoundBank(T_SOUND_RESOURCE *holder);       // command 11
T_SOUND_RESOURCE *DuplicateSoundBank(T_SOUND_RESOURCE *holder);   // command 14: members copied in "Snds"

// ---- groups ---------------------------------------------------------------------------------

struct T_SOUND_GROUP;
typedef void (*t_GroupCallback)(T_SOUND_GROUP *group);

constexpr uint32_t GROUP_MAX_SLOTS = 4096;

struct T_SOUND_SLOT {
    cSound *sound;
    FMATRIX matrix;                // the sound's frame relative to the group
};

struct T_SOUND_GROUP {
    T_SOUND_SLOT *slots;
    T_SOUND_RESOURCE *owner;
    uint32_t playing;              // 1 while in the playing groups list
    uint32_t slotcount;
    uint32_t defaultslot;          // used for a slot number not below the count
    uintptr_t userdata;            // the play callback's
    t_GroupCallback callback;      // before each play of a slot and at each group update
    FMATRIX matrix;                // the group's frame in the world
    T_SOUND_NODE node;             // stopped or playing groups list
};

T_SOUND_RESOURCE *NewSoundGroup(uint32_t slots);           // command 0 of "SndGroups"; null past 4096 slots
void DelSoundGroup(T_SOUND_GROUP *group);                  // command 3; the slot sounds stay
void SetGroupSound(T_SOUND_GROUP *group, cSound *sound, uint32_t slot, bool takematrix, bool takeparams);
void StoreGroupSlotMatrix(T_SOUND_GROUP *group, uint32_t slot);   // the slot takes its sound's matrix
bool PlayGroupSound(T_SOUND_GROUP *group, uint32_t slot);  // the sound's Start
void StopGroupSound(T_SOUND_GROUP *group, uint32_t slot);
bool AllGroupSoundsStopped(T_SOUND_GROUP *group);
void SetGroupUserData(T_SOUND_GROUP *group, uintptr_t value);
void UpdateGroup(T_SOUND_GROUP *group);                    // the update pass, for each playing group
