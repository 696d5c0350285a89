// Sound groups: slot sounds placed in the world through the group's frame.
#include "exec/log.h"
#include "exec/memory.h"
#include "sound/group.h"
#include "sound/manager.h"

namespace {

// The slot a number stands for: itself below the count, else the default slot; null
// when that is no slot either.
T_SOUND_SLOT *ChosenSlot(T_SOUND_GROUP *group, uint32_t slot) {
    const uint32_t index = slot < group->slotcount ? slot : group->defaultslot;
    return index < group->slotcount ? &group->slots[index] : nullptr;
}

// Row vectors: the slot's frame first, then the group's.
FMATRIX WorldMatrix(T_SOUND_GROUP *group, T_SOUND_SLOT *slot) {
    FMATRIX world;
    MultiplyMatrix44(&group->matrix, &slot->matrix, &world);
    return world;
}

// The node is in one of the two group lists from NewSoundGroup on, so it can be unlinked without
// knowing which. List and playing flag change under one lock; DelSoundGroup already holds that
// lock when it gets here, so SoundLock must nest within a thread.
void MoveGroupNode(T_SOUND_GROUP *group, t_List *list, uint32_t playing) {
    SoundLock lock;
    SubNode(&group->node.node);
    AddTail(list, &group->node.node);
    group->playing = playing;
}

}  // namespace

T_SOUND_RESOURCE *NewSoundGroup(uint32_t count) {
    // The limit also keeps the byte count below within 32 bits.
    if (count > GROUP_MAX_SLOTS) {
        myprintf(0, "NewSoundGroup: %u slots, at most %u", unsigned(count), unsigned(GROUP_MAX_SLOTS));
        return nullptr;
    }
    T_SOUND_RESOURCE *holder = NewSoundHolder(sizeof(T_SOUND_GROUP));
    if (holder == nullptr) {
        return nullptr;
    }
    auto *group = static_cast<T_SOUND_GROUP *>(holder->object);
    // A group of no slots is valid: its table stays null, ChosenSlot finds nothing and
    // PlayGroupSound returns false.
    if (count > 0) {
        group->slots = static_cast<T_SOUND_SLOT *>(AllocMemC(count * uint32_t(sizeof(T_SOUND_SLOT))));
        if (group->slots == nullptr) {
            FreeSoundHolder(holder);
            return nullptr;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        FMatMakeIdentity(&group->slots[i].matrix);
    }
    group->owner = holder;
    group->slotcount = count;
    FMatMakeIdentity(&group->matrix);
    group->node.data = reinterpret_cast<uintptr_t>(group);
    // The group is linked last, once its record is complete, because the update pass may reach it
    // from then on.
    SoundLock lock;
    AddTail(&_SoundManager.stoppedgroups, &group->node.node);
    return holder;
}

// The slot sounds stay with their own resources; they forget the group.
void DelSoundGroup(T_SOUND_GROUP *group) {
    SoundLock lock;
    for (uint32_t i = 0; i < group->slotcount; ++i) {
        cSound *sound = group->slots[i].sound;
        if (sound != nullptr) {
            // The index is below the count, so the default slot never steps in here. Whether or
            // not this call moves the group to the stopped list, its node stays linked for the
            // SubNode below.
            StopGroupSound(group, i);
            sound->group = nullptr;
        }
    }
    SubNode(&group->node.node);
    FreeMemSafe(group->slots);
    group->slots = nullptr;
    group->slotcount = 0;
}

// A slot number out of range is refused here, not sent to the default slot as in playing and
// stopping. A null sound empties the slot but leaves its matrix.
void SetGroupSound(T_SOUND_GROUP *group, cSound *sound, uint32_t slot, bool takematrix, bool takeparams) {
    if (slot >= group->slotcount) {
        myprintf(1, "SetGroupSound: slot %u of %u", unsigned(slot), unsigned(group->slotcount));
        return;
    }
    T_SOUND_SLOT *entry = &group->slots[slot];
    cSound *previous = entry->sound;
    if (previous != nullptr && previous != sound) {
        previous->group = nullptr;
    }
    entry->sound = sound;
    if (sound == nullptr) {
        return;
    }
    sound->group = group;
    sound->groupslot = slot;
    if (takematrix) {
        entry->matrix = sound->matrix;
    }
    if (takeparams && previous != nullptr) {
        sound->CopyParams(previous);
    } else {
        // Mode 2 is the absolute bit: playing and updating hand the sound a matrix already in
        // world space.
        sound->SetPositionMode(2);
    }
}

// Call this while the sound's matrix still holds its place relative to the group. Playing
// overwrites it with the world matrix: with the group at x 10 and the slot at x 2 the sound gets
// 12, and storing that would put the next play at 22.
void StoreGroupSlotMatrix(T_SOUND_GROUP *group, uint32_t slot) {
    if (slot < group->slotcount && group->slots[slot].sound != nullptr) {
        group->slots[slot].matrix = group->slots[slot].sound->matrix;
    }
}

bool PlayGroupSound(T_SOUND_GROUP *group, uint32_t slot) {
    if (!group->playing) {
        MoveGroupNode(group, &_SoundManager.playinggroups, 1);
    }
    if (group->callback != nullptr) {
        // The callback runs before the slot and the world matrix are worked out, so a frame or
        // default slot it changes counts for this very play.
        group->callback(group);
    }
    // With 4 slots and default slot 1, number 7 plays slot 1; with a default of 4 or more it plays
    // nothing.
    T_SOUND_SLOT *entry = ChosenSlot(group, slot);
    if (entry == nullptr || entry->sound == nullptr) {
        return false;
    }
    const FMATRIX world = WorldMatrix(group, entry);
    // Last and new position start out equal, so the jump from wherever the sound was before does
    // not count as movement.
    entry->sound->SetLastPosition({world.m[12], world.m[13], world.m[14]});
    entry->sound->SetMatrix(world);
    return entry->sound->Start();
}

void StopGroupSound(T_SOUND_GROUP *group, uint32_t slot) {
    T_SOUND_SLOT *entry = ChosenSlot(group, slot);
    if (entry != nullptr && entry->sound != nullptr) {
        entry->sound->Stop();
    }
    // The group leaves the playing list only when its other slots are silent too.
    if (AllGroupSoundsStopped(group)) {
        MoveGroupNode(group, &_SoundManager.stoppedgroups, 0);
    }
}

bool AllGroupSoundsStopped(T_SOUND_GROUP *group) {
    for (uint32_t i = 0; i < group->slotcount; ++i) {
        cSound *sound = group->slots[i].sound;
        if (sound != nullptr && sound->IsPlaying()) {
            return false;
        }
    }
    return true;
}

void SetGroupUserData(T_SOUND_GROUP *group, uintptr_t value) { group->userdata = value; }

// The callback comes first, so a group it moves carries its sounds along in the same pass. Unlike
// PlayGroupSound this leaves the last position alone, so the motion of the group still shows as a
// difference.
void UpdateGroup(T_SOUND_GROUP *group) {
    if (group->callback != nullptr) {
        group->callback(group);
    }
    for (uint32_t i = 0; i < group->slotcount; ++i) {
        T_SOUND_SLOT *entry = &group->slots[i];
        if (entry->sound != nullptr && entry->sound->IsPlaying()) {
            entry->sound->SetMatrix(WorldMatrix(group, entry));
        }
    }
}
