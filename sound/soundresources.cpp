// The five sound resource types: handlers, lists and the command functions.
#include "sound/resources.h"

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "sound/csound.h"
#include "sound/group.h"
#include "sound/listener.h"
#include "sound/manager.h"
#include "sound/sample.h"
#include "sound/soundram.h"

namespace {

constexpr uint32_t kWaveIdentifier = MakeChunkId('W', 'A', 'V', 'E');

// One row for each resource type. The list is a pointer to member, so the table can be constant
// while the lists themselves live in the manager.
struct SoundType {
    uint16_t type;
    const char *handlername;
    const char *listname;
    t_List cSoundManager::*list;
    int16_t pri;
    t_HandlerCommand command;
};

const SoundType kTypes[] = {
    {RT_SND, "Snd", "Snds", &cSoundManager::snds, -31, SndsCommand},
    {RT_SNDS_BANK, "SndsBank", "SndBanks", &cSoundManager::banks, -30, SndsBankCommand},
    {RT_SND_LISTENERS, "SndListeners", "SndListeners", &cSoundManager::listeners, -29, SndListenersCommand},
    {RT_SND_ACOUSTICS, "SndAcoustics", "SndAcoustics", &cSoundManager::acoustics, -21, SndAcousticsCommand},
    {RT_SND_GROUPS, "SndGroups", "SndGroups", &cSoundManager::groups, -21, SndGroupsCommand},
};

// Shut-down order: lists first, then handlers.
const uint16_t kReleaseOrder[] = {RT_SND_LISTENERS, RT_SND_ACOUSTICS, RT_SND_GROUPS, RT_SND, RT_SNDS_BANK};

// Gives null for a type without a row. RemoveSoundResourceTypes uses the result unchecked, so each
// type in kReleaseOrder needs a row in kTypes.
const SoundType *TypeRow(uint16_t type) {
    for (const SoundType &row : kTypes) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// The lists' free function: the manager's shut-down closes each resource for good,
// whatever its use count, so that emptying a list always ends.
void CloseSoundResourceNode(t_Node *node) {
    auto *resource = reinterpret_cast<T_RESOURCE *>(node);
    resource->usecount = 1;
    RemoveResource(resource);
}

// The handler block carries pointers as integers; a word of 0 becomes a null holder, which SoundOf
// accepts.
T_SOUND_RESOURCE *Holder(uintptr_t word) { return reinterpret_cast<T_SOUND_RESOURCE *>(word); }
cSound *SoundOf(T_SOUND_RESOURCE *holder) { return holder != nullptr ? static_cast<cSound *>(holder->object) : nullptr; }

// No Sound Ram for a lock: a lock that came with the open closes what it opened, so
// nothing half-made stays in the list; a lock of a resource someone holds leaves it
// open and unlocked to its holder.
uintptr_t RefuseLock(T_SOUND_RESOURCE *holder) {
    T_RESOURCE *resource = &holder->resource;
    // The caller of a lock sees only 0, so the reason is left here.
    _ExecBase.lastfileerror = RERR_NO_SOUND_RAM;
    const char *text = FormatTempString("No more Sound Ram for %s !!", resource->node.name ? resource->node.name : "");
    ReportSoundFailure(text);
    // LockSample sets locked on its first success and UnlockSample leaves it set. RF_LOCKONADD
    // with locked still 0 therefore means the lock that came with the open. If a later lock of the
    // same resource fails, the flag is still there but locked is 1, and the resource stays open.
    if ((resource->flags & RF_LOCKONADD) && !holder->locked) {
        RemoveResource(resource);
    } else {
        resource->flags &= uint16_t(~RF_LOCKED);
    }
    return 0;
}

// Reserves Sound Ram where the flags ask for it, loads the data, drops the PCM copy if it is not
// wanted any more, and then marks the holder as locked. The result is 1 on success and 0 for a
// null holder, a missing sound or a refused lock.
uintptr_t LockSample(T_SOUND_RESOURCE *holder) {
    cSound *sound = SoundOf(holder);
    if (sound == nullptr) {
        return 0;
    }
    const uint16_t flags = holder->resource.flags;
    const bool sample = sound->kind == SOUND_SAMPLE;
    // A copy that shares an uploaded buffer needs no Sound Ram of its own.
    const bool uploaded = sample && static_cast<cSoundSample *>(sound)->sharedbuffer != nullptr;
    // A block kept from an earlier lock is used again, as ramblock is then not null. Streams and
    // samples without data reserve nothing.
    if ((flags & SND_RAM_AT_LOCK) && sample && !uploaded && sound->ramblock == nullptr && sound->datasize != 0) {
        sound->ramblock = static_cast<uint8_t *>(SoundRamAlloc(&_SoundManager.soundram, sound->datasize));
        if (sound->ramblock == nullptr) {
            // RefuseLock may have removed the resource, so the holder must not be used after it.
            // Reserving before loading also means a refused lock has loaded nothing.
            return RefuseLock(holder);
        }
    }
    sound->LoadData();
    // The copy can go only after LoadData has run. The pointer is cleared so that nobody frees or
    // reads it again.
    if ((flags & SND_FREE_PCM) && sample && sound->data != nullptr) {
        FreeMem(sound->data, sound->datasize);
        sound->data = nullptr;
    }
    // Reached only when the lock succeeded; RefuseLock reads this to tell a first lock from a
    // later one.
    holder->locked = 1;
    return 1;
}

uintptr_t UnlockSample(T_SOUND_RESOURCE *holder) {
    cSound *sound = SoundOf(holder);
    if (sound != nullptr && sound->kind == SOUND_SAMPLE && sound->ramblock != nullptr &&
        (holder->resource.flags & SND_RAM_FREE_AT_UNLOCK)) {
        // Without SND_RAM_FREE_AT_UNLOCK the block stays reserved for the next lock. datasize must
        // not change between lock and unlock, as it tells Sound Ram how much comes back.
        SoundRamFree(&_SoundManager.soundram, sound->ramblock, sound->datasize);
        sound->ramblock = nullptr;
    }
    return 0;
}

// The protocol of the types whose objects are only made and closed; a lock succeeds.
template <typename Make>
uintptr_t MadeObjectCommand(uint32_t command, T_HANDLER_BLOCK *block, Make make, void (*close)(T_SOUND_RESOURCE *)) {
    // The new object comes from make, which gets the whole block because groups read an argument
    // from it. INIT hands back the object it was given, and CLOSE takes the holder from argument.
    // Commands without a case, such as save or open, give 0.
    switch (command) {
    case RCMD_CREATE:
        return reinterpret_cast<uintptr_t>(make(block));
    case HCMD_INIT:
        return block->object;
    case RCMD_CLOSE:
        close(Holder(block->argument));
        return 0;
    case RCMD_LOCK:
        return 1;
    default:
        return 0;
    }
}

void CloseGroup(T_SOUND_RESOURCE *holder) {
    // The group goes first, as its pointer is read from the holder.
    DelSoundGroup(static_cast<T_SOUND_GROUP *>(holder->object));
    FreeSoundHolder(holder);
}

}  // namespace

uintptr_t SndsCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    // The meaning of argument depends on the command: file information for CREATE, a name for OPEN
    // and a holder for the rest. HCMD_INIT reads object instead.
    switch (command) {
    case RCMD_CREATE:
        return reinterpret_cast<uintptr_t>(NewSoundFromFile(reinterpret_cast<T_SOUND_FILE_INFO *>(block->argument)));
    case HCMD_INIT:
        if (cSound *sound = SoundOf(Holder(block->object))) {
            sound->ResetParams();
        }
        return block->object;
    case RCMD_CLOSE:
        DelSoundResource(Holder(block->argument));
        return 0;
    case RCMD_SAVE: {
        T_SOUND_RESOURCE *holder = Holder(block->argument);
        // The resource's own name serves as the name to save under.
        return SaveSoundResource(holder, holder->resource.node.name);
    }
    case RCMD_LOCK:
        return LockSample(Holder(block->argument));
    case RCMD_UNLOCK:
        return UnlockSample(Holder(block->argument));
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(LoadSoundResource(reinterpret_cast<const char *>(block->argument)));
    case RCMD_DUPLICATE:
        return reinterpret_cast<uintptr_t>(DuplicateSound(Holder(block->argument)));
    default:
        return 0;
    }
}

uintptr_t SndsBankCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    switch (command) {
    case RCMD_LOCK:
        return LockSoundBank(Holder(block->argument));
    case RCMD_UNLOCK:
        return UnlockSoundBank(Holder(block->argument));
    case RCMD_DUPLICATE:
        return reinterpret_cast<uintptr_t>(DuplicateSoundBank(Holder(block->argument)));
    default:
        // Banks answer lock, unlock and duplicate themselves, so the shared protocol's plain lock
        // is not reached for them.
        return MadeObjectCommand(command, block, [](T_HANDLER_BLOCK *) { return NewSoundBank(); }, DelSoundResource);
    }
}

uintptr_t SndListenersCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return MadeObjectCommand(command, block, [](T_HANDLER_BLOCK *) { return NewListener(); }, DelListener);
}

uintptr_t SndAcousticsCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return MadeObjectCommand(command, block, [](T_HANDLER_BLOCK *) { return NewAcoustic(); }, DelAcoustic);
}

uintptr_t SndGroupsCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    // For groups, the argument of CREATE is a 32-bit number passed on to NewSoundGroup, not a
    // pointer.
    return MadeObjectCommand(
        command, block, [](T_HANDLER_BLOCK *b) { return NewSoundGroup(uint32_t(b->argument)); }, CloseGroup);
}

bool AddSoundResourceTypes() {
    bool all = true;
    for (const SoundType &row : kTypes) {
        T_RESOURCEH_INIT init = {};
        init.type = row.type;
        init.version = 1;
        init.identifier = kWaveIdentifier;
        init.size = sizeof(T_RESOURCE_HANDLER);
        init.command = row.command;
        init.name = row.handlername;
        init.folder = "Resources\\Samples\\";
        init.extension = ".wav";
        init.pri = row.pri;
        // A handler that fails does not end the loop: the remaining types and all lists are still
        // added, and the result reports the failure. RemoveSoundResourceTypes can thus go through
        // every list in either case.
        if (NewResourceHandler(&init) == nullptr) {
            all = false;
        }
        // CloseSoundResourceNode is stored with the list as its free function, for when the list
        // is emptied at shut-down.
        AddResourceList(&(_SoundManager.*row.list), row.listname, CloseSoundResourceNode, row.type);
    }
    return all;
}

void RemoveSoundResourceTypes() {
    for (uint16_t type : kReleaseOrder) {
        // Every list is emptied while all five handlers are still registered, so closing a
        // resource can still reach the command of its type.
        SubResourceList(&(_SoundManager.*(TypeRow(type)->list)), 0);
    }
    for (uint16_t type : kReleaseOrder) {
        DelResourceHandler(type);
    }
}
