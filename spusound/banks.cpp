// Sample banks: a table of samples played, set and flagged together, and the bank file
// that names them. A bank holds one use of each of its samples.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "exec/log.h"
#include "exec/memory.h"
#include "platform/files.h"
#include "spusound/wavefile.h"

namespace {

// A bank is a growable table of sample pointers in which each entry holds one use of its sample,
// taken when it is added and given back when the bank is freed. The group calls walk the table in
// order and hand each entry to the matching single-sample function. The writer builds a whole file
// image in memory from the samples' names; the reader loads such an image, checks it completely,
// and then opens the names one by one into a new bank. Writer and parser share one layout, so a
// change to either needs the same change in the other.
constexpr uint8_t kBankMagic[4] = {'S', 'B', 'N', 'K'};
constexpr uint32_t kBankVersion = 1;
// Covers magic, type and version only. The sample count fills the next four bytes, so names begin
// at offset 16 and an empty bank is a 16-byte file.
constexpr uint32_t kHeaderSize = 12;

// Shifts out the lowest byte first, so the file is the same on any host: 0x0102 becomes 02 01 00
// 00.
void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// Each byte is widened before its shift; without that, a top byte of 0x80 or more would be shifted
// into the sign bit of an int.
uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool RefuseBank(const char *path, const char *rule) {
    myprintf(0, "ReadSampleBankFile: %s: %s", path, rule);
    return false;
}

// The names of a bank file, every rule checked before anything is opened.
bool ParseBank(const char *path, const uint8_t *bytes, uint64_t size, std::vector<std::string> &names) {
    // Must come first: it keeps the fixed reads below inside the buffer and stops size - at from
    // wrapping below zero.
    if (size < kHeaderSize + 4) {
        return RefuseBank(path, "shorter than its header");
    }
    if (std::memcmp(bytes, kBankMagic, 4) != 0 || Le32(bytes + 4) != RT_SAMPLE_BANKS || Le32(bytes + 8) != kBankVersion) {
        return RefuseBank(path, "not a sample bank file");
    }
    const uint32_t count = Le32(bytes + kHeaderSize);
    uint64_t at = kHeaderSize + 4;
    // Every name needs at least its two length bytes, so a 20-byte file, with 4 bytes left here,
    // cannot hold 3 names. The count is widened to 64 bits so that doubling it cannot wrap.
    if (count > BANK_MAX_COUNT || uint64_t(count) * 2 > size - at) {
        return RefuseBank(path, "count past the end of the file");
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 2) {
            return RefuseBank(path, "name past the end of the file");
        }
        const uint32_t length = uint32_t(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        if (length == 0 || length > BANK_MAX_NAME) {
            return RefuseBank(path, "name not 1 to 255 characters");
        }
        // Compares with what is left rather than adding to the offset, which keeps at <= size true
        // for every pass.
        if (length > size - at) {
            return RefuseBank(path, "name past the end of the file");
        }
        const char *text = reinterpret_cast<const char *>(bytes + at);
        // The names are later passed on as C strings, where an embedded NUL would cut one short
        // and open a different sample.
        if (std::memchr(text, 0, length) != nullptr) {
            return RefuseBank(path, "name holds a NUL");
        }
        names.emplace_back(text, length);
        at += length;
    }
    if (at != size) {
        return RefuseBank(path, "bytes after the last name");
    }
    return true;
}

}  // namespace

// The capacity is only a starting size. If the table cannot be allocated the bank is still
// returned with capacity 0, and AddSampleToBank allocates one on the first add. The count is not
// set here, so the code relies on AllocMemC clearing the record.
T_SAMPLE_BANK *NewSampleBank(uint32_t capacity) {
    auto *bank = static_cast<T_SAMPLE_BANK *>(AllocMemC(sizeof(T_SAMPLE_BANK)));
    if (bank == nullptr) {
        return nullptr;
    }
    capacity = std::min(capacity, BANK_MAX_COUNT);
    if (capacity > 0) {
        bank->samples = static_cast<t_Sample **>(AllocMemC(capacity * sizeof(t_Sample *)));
        bank->capacity = bank->samples != nullptr ? capacity : 0;
    }
    return bank;
}

void FreeSampleBank(T_SAMPLE_BANK *bank) {
    if (bank == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < bank->count; ++i) {
        // Key off comes before the use is dropped, because RemoveResource may free the sample.
        KeyOffSample(bank->samples[i]);
        RemoveResource(&bank->samples[i]->resource);
    }
    if (bank->samples != nullptr) {
        // The size given back is the allocated capacity, not the count in use.
        FreeMem(bank->samples, bank->capacity * sizeof(t_Sample *));
    }
    FreeMem(bank, sizeof(*bank));
}

// Adding the same sample twice makes two entries and takes two uses. On false, neither the bank
// nor the sample has changed.
bool AddSampleToBank(T_SAMPLE_BANK *bank, t_Sample *sample) {
    if (bank == nullptr || sample == nullptr || bank->count >= BANK_MAX_COUNT) {
        return false;
    }
    if (bank->count == bank->capacity) {
        // Doubling alone would never leave 0, hence the floor of 4: the table grows 0, 4, 8, 16
        // and so on up to BANK_MAX_COUNT.
        const uint32_t capacity = std::min(BANK_MAX_COUNT, std::max<uint32_t>(4, bank->capacity * 2));
        auto *table = static_cast<t_Sample **>(AllocMemC(capacity * sizeof(t_Sample *)));
        if (table == nullptr) {
            return false;
        }
        if (bank->samples != nullptr) {
            std::memcpy(table, bank->samples, bank->count * sizeof(t_Sample *));
            FreeMem(bank->samples, bank->capacity * sizeof(t_Sample *));
        }
        bank->samples = table;
        bank->capacity = capacity;
    }
    sample->resource.usecount++;
    bank->samples[bank->count++] = sample;
    return true;
}

void SetSampleBankFlags(T_SAMPLE_BANK *bank, uint32_t on, uint32_t mask) {
    if (bank == nullptr) {
        return;
    }
    SpuLock();
    for (uint32_t i = 0; i < bank->count; ++i) {
        t_Sample *s = bank->samples[i];
        // Here on is a plain yes or no and mask picks the bits: flags 5 with mask 2 switched on
        // gives 7, and flags 5 with mask 4 switched off gives 1.
        s->flags = on ? (s->flags | mask) : (s->flags & ~mask);
        // A sounding voice gets the new flags at once, cut to the low 16 bits just as KeyOnSample
        // passes them; other samples use them at their next key on.
        if (s->voicetab.voice != NO_VOICE && (s->flags & SMP_PLAYING)) {
            SpuSetVoiceFlags(s->voicetab.voice, s->flags & 0xFFFF);
        }
    }
    SpuUnlock();
}

t_Voice_Tab *KeyOnSampleBank(T_SAMPLE_BANK *bank) {
    t_Voice_Tab *first = nullptr;
    for (uint32_t i = 0; bank != nullptr && i < bank->count; ++i) {
        t_Voice_Tab *tab = KeyOnSample(bank->samples[i]);
        // A sample that gets no voice does not stop the rest. The result is the first voice tab
        // obtained, or null if no sample started.
        first = first != nullptr ? first : tab;
    }
    return first;
}

void KeyOffSampleBank(T_SAMPLE_BANK *bank) {
    for (uint32_t i = 0; bank != nullptr && i < bank->count; ++i) {
        KeyOffSample(bank->samples[i]);
    }
}

void SetSampleBankAttr(T_SAMPLE_BANK *bank, uint32_t attribute, int32_t value) {
    for (uint32_t i = 0; bank != nullptr && i < bank->count; ++i) {
        SetSampleAttr(bank->samples[i], attribute, value);
    }
}

void SetSampleBankSfxParam(T_SAMPLE_BANK *bank, uint32_t effect, uint32_t parameter, int32_t value) {
    for (uint32_t i = 0; bank != nullptr && i < bank->count; ++i) {
        SetSampleSfxParam(bank->samples[i], effect, parameter, value);
    }
}

bool WriteSampleBankFile(const T_SAMPLE_BANK *bank, const char *path) {
    if (bank == nullptr || path == nullptr) {
        return false;
    }
    std::vector<uint8_t> out(kBankMagic, kBankMagic + 4);
    PutLe32(out, RT_SAMPLE_BANKS);
    PutLe32(out, kBankVersion);
    PutLe32(out, bank->count);
    for (uint32_t i = 0; i < bank->count; ++i) {
        const char *name = bank->samples[i]->resource.node.name;
        const size_t length = name != nullptr ? std::strlen(name) : 0;
        // A bad name returns before ReplaceFile is reached, so an existing file at the path is
        // left as it was.
        if (length == 0 || length > BANK_MAX_NAME) {
            myprintf(0, "WriteSampleBankFile: %s: sample %u has no name of 1 to 255 characters", path, unsigned(i));
            return false;
        }
        // Length in two bytes, low byte first, then the characters without a terminator: a
        // 5-character name starts 05 00.
        out.push_back(uint8_t(length));
        out.push_back(uint8_t(length >> 8));
        out.insert(out.end(), name, name + length);
    }
    if (!platform::ReplaceFile(platform::HostPath(path), out.data(), out.size())) {
        myprintf(0, "WriteSampleBankFile: %s: not written", path);
        return false;
    }
    return true;
}

T_SAMPLE_BANK *ReadSampleBankFile(const char *path) {
    uint64_t size = 0;
    std::FILE *file = OpenWaveFile(path, &size);
    if (file == nullptr) {
        myprintf(0, "can't open %s", path);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    // The 16 MiB limit is tested before the buffer is sized, so an oversized file costs no
    // allocation.
    bool read = size <= (1u << 24);
    if (read) {
        bytes.resize(size_t(size));
        // An empty file counts as read here and is then refused by ParseBank as too short.
        read = size == 0 || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    std::vector<std::string> names;
    if (!read) {
        RefuseBank(path, "not read");
        return nullptr;
    }
    if (!ParseBank(path, bytes.data(), size, names)) {
        return nullptr;
    }
    T_SAMPLE_BANK *bank = NewSampleBank(uint32_t(names.size()));
    if (bank == nullptr) {
        return nullptr;
    }
    for (const std::string &name : names) {
        T_RESOURCE *r = OpenResource(&_SoundBase.samples.list, name.c_str(), RF_SHARE, 0);
        if (r == nullptr) {
            RefuseBank(path, "a sample does not open");
            // The bank is not in a resource list yet, so it is freed directly, which also gives
            // back the uses of the samples already added.
            FreeSampleBank(bank);
            return nullptr;
        }
        AddSampleToBank(bank, reinterpret_cast<t_Sample *>(r));
        RemoveResource(r);   // the bank's own use stays
    }
    return bank;
}
