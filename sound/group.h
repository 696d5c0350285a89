// Sound banks and sound groups: several sounds handled as one. A group is a table of
// slots, each a sound placed relative to the group's frame; while the group plays, the
// update pass keeps its playing slot sounds attached to the moving group.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"
#include "sound/csound.h"

struct T_SOUND_GROUP;
typedef void (*t_GroupCallback)(T_SOUND_GROUP *group);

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
    t_GroupCallback callback;
    FMATRIX matrix;                // the group's frame in the world
    T_SOUND_NODE node;             // stopped or playing groups list
};

T_SOUND_RESOURCE *NewSoundBank();                          // command 0 of "SndsBank"
T_SOUND_RESOURCE *NewSoundGroup(uint32_t slots);           // command 0 of "SndGroups"
void DelSoundGroup(T_SOUND_GROUP *group);                  // command 3
void StoreGroupSlotMatrix(T_SOUND_GROUP *group, uint32_t slot);
void UpdateGroup(T_SOUND_GROUP *group);
