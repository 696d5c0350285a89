// The ".key" file of an application: its commands' keys and flags in the user's AppData
// folder, u32 count then per command u32 item code, u16 key, u16 flags, little-endian, no
// header. The writer stores each command's flags and the reader restores them.
#include <cstdio>
#include <vector>

#include "application/application.h"
#include "exec/byteorder.h"
#include "exec/log.h"
#include "exec/rfile.h"
#include "intuition/window.h"
#include "session/session.h"
#include "session/sessionfiles.h"

namespace {

// Saves and restores the keys of an application's commands in a file per user. WriteKeyBindings
// builds the whole image in memory and writes it in one go. ReadKeyBindings first collects the
// file's records in these structures and applies them to the commands with the same item codes
// only after the count has been checked. Both take their path from MakeKeyBindingPath, so they
// agree on user and folder.
struct KeyRecord {
    uint32_t itemcode;
    uint16_t key;
    uint16_t flags;
};

}  // namespace

// The buffer must hold KEY_BINDING_PATH_SIZE bytes. Null means that there is no usable path, and
// the callers then stop without opening a file.
char *MakeKeyBindingPath(APPLICATION_STATE *state, char *buffer)
{
    if (state == nullptr || buffer == nullptr || state->node.name == nullptr) {
        return nullptr;
    }
    const char *folder = GetUserAppDataPath(state->node.name, _SessionBase.username);
    if (folder == nullptr) {
        return nullptr;
    }
    const int n = std::snprintf(buffer, KEY_BINDING_PATH_SIZE, "%s%s.key", folder, state->node.name);
    // snprintf returns the length it wanted to write, so a value at or above the size means that
    // the path was cut.
    if (n < 0 || uint32_t(n) >= KEY_BINDING_PATH_SIZE) {
        myprintf(0, "MakeKeyBindingPath: the path of %s is too long", state->node.name);
        return nullptr;
    }
    return buffer;
}

void WriteKeyBindings(APPLICATION_STATE *state)
{
    char path[KEY_BINDING_PATH_SIZE];
    if (MakeKeyBindingPath(state, path) == nullptr) {
        return;
    }
    // The first four bytes wait for the count, which is worked out after the loop: with 8-byte
    // records 3 commands make 28 bytes, and (28 - 4) / 8 = 3.
    std::vector<uint8_t> image(4);
    for (t_Node *n = state->commands.head; n->succ != nullptr; n = n->succ) {
        const auto *command = reinterpret_cast<const t_App_Command *>(n);
        uint8_t record[KEY_RECORD_SIZE];
        PutLe32(record, command->itemcode);
        PutLe16(record + 4, command->key);
        PutLe16(record + 6, command->flags);
        image.insert(image.end(), record, record + sizeof(record));
    }
    PutLe32(image.data(), uint32_t((image.size() - 4) / KEY_RECORD_SIZE));
    T_RFILE *file = ROpen(path, "wp", 0, uint32_t(image.size()));
    if (file == nullptr) {
        myprintf(0, "can't open %s", path);
        return;
    }
    WriteStruct(file, image.data(), uint32_t(image.size()));
    RClose(file);
}

void ReadKeyBindings(APPLICATION_STATE *state)
{
    char path[KEY_BINDING_PATH_SIZE];
    if (MakeKeyBindingPath(state, path) == nullptr) {
        return;
    }
    T_RFILE *file = ROpen(path, "rp", 0, 0);
    // A file that cannot be opened is passed over without a log line, and the current keys stay.
    if (file == nullptr) {
        return;
    }
    // The whole file is checked before any binding changes: a short or damaged one changes none.
    uint8_t word[4];
    const uint32_t size = RFileRemaining(file);
    std::vector<KeyRecord> records;
    // Tested first because size - 4 would wrap for anything shorter.
    bool complete = size >= 4;
    if (complete) {
        ReadStruct(file, word, 4);
        const uint32_t count = Le32(word);
        // Dividing the size avoids the overflow that multiplying a damaged count could cause. 20
        // bytes hold (20 - 4) / 8 = 2 records, so a count of 3 is refused; bytes beyond the count
        // are ignored.
        complete = count <= (size - 4) / KEY_RECORD_SIZE;
        for (uint32_t i = 0; complete && i < count; i++) {
            uint8_t record[KEY_RECORD_SIZE];
            ReadStruct(file, record, sizeof(record));
            records.push_back({Le32(record), Le16(record + 4), Le16(record + 6)});
        }
    }
    RClose(file);
    if (!complete) {
        myprintf(0, "ReadKeyBindings: %s is shorter than its count; bindings kept", path);
        return;
    }
    bool matched = false;
    for (const KeyRecord &r : records) {
        // Records whose item code the application does not have are skipped.
        if (t_App_Command *command = FindAppCommand(state, r.itemcode)) {
            command->key = r.key;
            command->flags = r.flags;
            matched = true;
        }
    }
    if (matched && state->window != nullptr && state->window->menus != nullptr) {
        UpdateAppCommandShortcuts(state, state->window->menus);
    }
}

void ReadAllKeyBindings()
{
    if (_ApplicationBase.states.head == nullptr) {
        return;
    }
    for (t_Node *n = _ApplicationBase.states.head; n->succ != nullptr; n = n->succ) {
        ReadKeyBindings(reinterpret_cast<APPLICATION_STATE *>(n));
    }
}
