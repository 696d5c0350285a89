// The four resource types of the module and its start: exec's handlers over samples,
// sample banks, streams and stream banks, and the unit's hooks.
#include <cstring>
#include <initializer_list>

#include "exec/handlers.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "spusound/wavefile.h"

// The code plugs the four sound types into exec's resource system. Each type has a command
// function that turns open, create, save and close requests into calls on its records, and kTypes
// ties that function to the type's name, extension and list. InitSpuSound registers the handlers
// and lists, resets the voice table and sets the hooks. CloseSpuSound empties the lists first and
// only then removes handlers and hooks. Both work on _SoundBase, which the playing code shares.
T_SOUND_BASE _SoundBase;

T_SAMPLE_BANK *NewSampleBank(uint32_t capacity);
void FreeSampleBank(T_SAMPLE_BANK *bank);
void SampleVoiceEnded(uint32_t voice, void *owner, bool stolen);
void InstallStreamRefill();

namespace {

// A block's argument is a bare word whose meaning depends on the command: a path for open, a
// record for close, a number for a sample bank's create. The caller must pick the matching type,
// as nothing is checked here.
template <typename T>
T *As(uintptr_t word) {
    return reinterpret_cast<T *>(word);
}

uintptr_t SampleCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    switch (command) {
    case RCMD_OPEN:
        // A failed load yields a null pointer, which reaches the caller as 0, the same answer as
        // for an unknown command.
        return reinterpret_cast<uintptr_t>(LoadWaveSample(As<const char>(block->argument)));
    case HCMD_INIT:
        return block->object;
    case RCMD_CLOSE:
        FreeSampleRecord(As<t_Sample>(block->argument));
        return 0;
    case RCMD_LOCK:
        return 1;
    default:
        return 0;
    }
}

uintptr_t SampleBankCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    switch (command) {
    case RCMD_CREATE:
        return reinterpret_cast<uintptr_t>(NewSampleBank(uint32_t(block->argument)));
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(ReadSampleBankFile(As<const char>(block->argument)));
    case HCMD_INIT:
        return block->object;
    case RCMD_SAVE: {
        auto *bank = As<T_SAMPLE_BANK>(block->argument);
        // The bank's own resource name serves as the path of the file written.
        return WriteSampleBankFile(bank, bank->resource.node.name) ? 1 : 0;
    }
    case RCMD_CLOSE:
        FreeSampleBank(As<T_SAMPLE_BANK>(block->argument));
        return 0;
    case RCMD_LOCK:
        return 1;
    default:
        return 0;
    }
}

uintptr_t StreamCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    switch (command) {
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(OpenStreamFile(As<const char>(block->argument)));
    case HCMD_INIT:
        return block->object;
    case RCMD_CLOSE:
        CloseStream(As<T_STREAM>(block->argument));
        return 0;
    case RCMD_LOCK:
        return 1;
    default:
        return 0;
    }
}

uintptr_t StreamBankCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    switch (command) {
    case RCMD_CREATE: {
        auto *bank = static_cast<T_STREAM_BANK *>(AllocMemC(sizeof(T_STREAM_BANK)));
        return reinterpret_cast<uintptr_t>(bank);
    }
    case HCMD_INIT:
        return block->object;
    case RCMD_CLOSE: {
        auto *bank = As<T_STREAM_BANK>(block->argument);
        // The streams are stopped while the bank's table still exists; the table is freed
        // afterwards at its allocated capacity.
        StopStreamBank(bank);
        if (bank->streams != nullptr) {
            FreeMem(bank->streams, bank->capacity * sizeof(T_STREAM *));
        }
        FreeMem(bank, sizeof(*bank));
        return 0;
    }
    case RCMD_LOCK:
        return 1;
    default:
        return 0;
    }
}

struct TypeRow {
    uint16_t type;
    const char *name;
    const char *extension;
    // A pointer to member, so the constant table can name a list inside _SoundBase without holding
    // an address.
    T_SOUND_LIST T_SOUND_BASE::*list;
    t_HandlerCommand command;
};

const TypeRow kTypes[] = {
    {RT_SAMPLES, "Samples", ".wav", &T_SOUND_BASE::samples, SampleCommand},
    {RT_SAMPLE_BANKS, "Sample Banks", ".sbk", &T_SOUND_BASE::samplebanks, SampleBankCommand},
    {RT_STREAMS, "Streams", ".wav", &T_SOUND_BASE::streams, StreamCommand},
    {RT_STREAM_BANKS, "Stream Banks", ".stb", &T_SOUND_BASE::streambanks, StreamBankCommand},
};

// Shut-down closes each resource for good, whatever its use count.
void CloseNode(t_Node *node) {
    // The cast relies on the node standing at the very start of T_RESOURCE.
    auto *resource = reinterpret_cast<T_RESOURCE *>(node);
    // With the count forced to 1, a single RemoveResource drops the last use, even of a resource
    // that had three.
    resource->usecount = 1;
    RemoveResource(resource);
}

}  // namespace

bool InitSpuSound() {
    if (_SoundBase.started) {
        return true;
    }
    // One type failing does not stop the others from being registered. The start still counts as
    // done, so CloseSpuSound will undo it.
    bool all = true;
    for (const TypeRow &row : kTypes) {
        T_RESOURCEH_INIT init = {};
        init.type = row.type;
        init.version = 1;
        init.size = sizeof(T_RESOURCE_HANDLER);
        init.command = row.command;
        init.name = row.name;
        init.folder = "Resources\\Samples\\";
        init.extension = row.extension;
        if (NewResourceHandler(&init) == nullptr) {
            all = false;
        }
        AddResourceList(&(_SoundBase.*row.list).list, row.name, CloseNode, row.type);
    }
    for (uint32_t i = 0; i < 3 + SPU_VOICES; ++i) {
        _SoundBase.voices[i] = {};
        // Slot 3 + n belongs to the unit's voice n, so slot 3 is voice 0. The first three slots
        // stand for no voice.
        _SoundBase.voices[i].voice = i >= 3 ? uint8_t(i - 3) : NO_VOICE;
    }
    _SoundBase.freevoices = SPU_VOICES;
    SetSpuVoiceEndHook(SampleVoiceEnded);
    InstallStreamRefill();
    _SoundBase.started = 1;
    if (!all) {
        myprintf(0, "InitSpuSound: a resource type could not be registered");
    }
    return all;
}

void CloseSpuSound() {
    if (!_SoundBase.started) {
        return;
    }
    // Banks before what they hold.
    for (uint16_t type : {RT_STREAM_BANKS, RT_SAMPLE_BANKS, RT_STREAMS, RT_SAMPLES}) {
        for (const TypeRow &row : kTypes) {
            if (row.type == type) {
                // Were samples closed first, FreeSampleBank would later key off and release
                // records already freed.
                SubResourceList(&(_SoundBase.*row.list).list, 0);
            }
        }
    }
    // The handlers must outlive the lists, since they answer the close command for each node.
    for (const TypeRow &row : kTypes) {
        DelResourceHandler(row.type);
    }
    SetSpuVoiceEndHook(nullptr);
    SetSpuBlockHook(nullptr);
    _SoundBase.sample = nullptr;
    _SoundBase.started = 0;
}
