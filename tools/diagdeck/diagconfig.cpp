// Diagdeck's stored record: its defaults, the one bounded reader and the writer. The record is 32-bit little-endian
// words (the fixed part of 300 bytes), then the CPU objects, then the user objects, each a 24-byte header and its texts
// without terminators.
#include <algorithm>
#include <cstring>

#include "exec/byteorder.h"
#include "tools/diagdeck/diagdeck.h"

namespace {

constexpr uint32_t kStatColours[DIAG_STATS] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff, 0x7f0000,
                                               0x7f7f00, 0x007f7f, 0x7f007f, 0xff0000, 0x00ff00, 0,        0,
                                               0,        0,        0,        0,        0};
constexpr uint32_t kDefaultFlags = 7, kDefaultReserved = 15, kDefaultStatHistory = 64;

// Word offsets of the fixed part.
constexpr uint32_t kStatsAt = 2 * 4, kRegionAt = 59 * 4, kCpuFlagsAt = 62 * 4, kCpuCountAt = 64 * 4,
                   kUserFlagsAt = 66 * 4, kUserCountAt = 68 * 4, kSpareAt = 70 * 4, kTotalAt = 74 * 4;

bool HistoryValid(uint32_t h)
{
    return h != 0 && h <= DIAG_HISTORY_MAX;
}

// The objects of one part, each checked against what is left of it; false on any fault.
bool ReadObjects(const uint8_t *p, uint32_t bytes, uint32_t count, bool cpu, std::vector<T_DIAG_OBJECT> *out,
                 bool lowhistory = false)
{
    // Each object takes at least its header and a one-byte name.
    if (uint64_t(count) * (DIAG_OBJECT_HEADER + 1) > bytes) {
        return false;
    }
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (bytes - at < DIAG_OBJECT_HEADER) {
            return false;
        }
        const uint8_t *h = p + at;
        T_DIAG_OBJECT o{};
        o.colour = Le32(h);
        o.divider = Le32(h + 4);
        o.history = cpu || lowhistory ? Le16(h + 8) : Le16(h + 10);
        const uint32_t namelen = Le32(h + 12);
        const uint32_t itemlen = cpu ? Le32(h + 16) : 0;
        if (!cpu) {
            o.minimum = int32_t(Le32(h + 16));
            o.maximum = int32_t(Le32(h + 20));
        } else {
            o.kind = Le16(h + 20);
        }
        if (namelen == 0 || namelen > DIAG_NAME_MAX || itemlen > DIAG_NAME_MAX || !HistoryValid(o.history)) {
            return false;
        }
        at += DIAG_OBJECT_HEADER;
        if (bytes - at < namelen + itemlen) {
            return false;
        }
        o.name.assign(reinterpret_cast<const char *>(p + at), namelen);
        o.item.assign(reinterpret_cast<const char *>(p + at + namelen), itemlen);
        at += namelen + itemlen;
        // An unknown kind loses its object only.
        if (!cpu || o.kind < DIAG_CPU_KINDS) {
            out->push_back(std::move(o));
        }
    }
    return at == bytes;
}

void PutObject(std::vector<uint8_t> *b, const T_DIAG_OBJECT &o, bool cpu, bool lowhistory = false)
{
    const size_t namelen = std::min<size_t>(o.name.size(), DIAG_NAME_MAX);
    const size_t itemlen = cpu ? std::min<size_t>(o.item.size(), DIAG_NAME_MAX) : 0;
    const size_t at = b->size();
    b->resize(at + DIAG_OBJECT_HEADER + namelen + itemlen, 0);
    uint8_t *h = b->data() + at;
    PutLe32(h, o.colour);
    PutLe32(h + 4, o.divider);
    PutLe16(cpu || lowhistory ? h + 8 : h + 10, o.history);
    PutLe32(h + 12, uint32_t(namelen));
    if (cpu) {
        PutLe32(h + 16, uint32_t(itemlen));
        PutLe16(h + 20, o.kind);
    } else {
        PutLe32(h + 16, uint32_t(o.minimum));
        PutLe32(h + 20, uint32_t(o.maximum));
    }
    std::memcpy(h + DIAG_OBJECT_HEADER, o.name.data(), namelen);
    std::memcpy(h + DIAG_OBJECT_HEADER + namelen, o.item.data(), itemlen);
}

// Word offsets of the plug-in build's fixed part.
constexpr uint32_t kPlugStatsAt = 2 * 4, kPlugRegionAt = 38 * 4, kPlugCpuFlagsAt = 41 * 4, kPlugCpuCountAt = 43 * 4,
                   kPlugUserFlagsAt = 45 * 4, kPlugUserCountAt = 47 * 4, kPlugSoundAt = 49 * 4, kPlugRunAt = 51 * 4,
                   kPlugTotalAt = 53 * 4;

}  // namespace

T_DIAGDECK_CONFIG DefaultDiagdeckConfig()
{
    T_DIAGDECK_CONFIG c{};
    for (uint32_t i = 0; i < 3; i++) {
        c.flags[i] = kDefaultFlags;
        c.reserved[i] = kDefaultReserved;
    }
    for (uint32_t i = 0; i < DIAG_STATS; i++) {
        c.stats[i] = T_DIAG_STAT_ENTRY{kStatColours[i], DIAG_DIVIDER, 0, uint16_t(kDefaultStatHistory)};
    }
    return c;
}

bool ReadDiagdeckBlock(const uint8_t *b, uint32_t size, T_DIAGDECK_CONFIG *out)
{
    if (b == nullptr || size < DIAG_RECORD_SIZE || Le32(b + kTotalAt) != size) {
        return false;
    }
    const uint32_t cpucount = Le32(b + kCpuCountAt), cpubytes = Le32(b + kCpuCountAt + 4);
    const uint32_t usercount = Le32(b + kUserCountAt), userbytes = Le32(b + kUserCountAt + 4);
    if (uint64_t(DIAG_RECORD_SIZE) + cpubytes + userbytes != size) {
        return false;
    }
    T_DIAGDECK_CONFIG c{};
    c.flags[0] = Le32(b);
    c.reserved[0] = Le32(b + 4);
    for (uint32_t i = 0; i < DIAG_STATS; i++) {
        const uint8_t *e = b + kStatsAt + i * 12;
        c.stats[i] = T_DIAG_STAT_ENTRY{Le32(e), Le32(e + 4), Le16(e + 8), Le16(e + 10)};
        if (!HistoryValid(c.stats[i].history)) {
            return false;
        }
    }
    c.region = Le32(b + kRegionAt);
    c.block = Le32(b + kRegionAt + 4);
    c.scroll = Le32(b + kRegionAt + 8);
    c.flags[1] = Le32(b + kCpuFlagsAt);
    c.reserved[1] = Le32(b + kCpuFlagsAt + 4);
    c.flags[2] = Le32(b + kUserFlagsAt);
    c.reserved[2] = Le32(b + kUserFlagsAt + 4);
    c.spare[0] = Le32(b + kSpareAt);
    c.spare[1] = Le32(b + kSpareAt + 4);
    if (!ReadObjects(b + DIAG_RECORD_SIZE, cpubytes, cpucount, true, &c.cpu) ||
        !ReadObjects(b + DIAG_RECORD_SIZE + cpubytes, userbytes, usercount, false, &c.user)) {
        return false;
    }
    *out = std::move(c);
    return true;
}

std::vector<uint8_t> MakeDiagdeckBlock(const T_DIAGDECK_CONFIG &c)
{
    std::vector<uint8_t> b(DIAG_RECORD_SIZE, 0);
    for (const T_DIAG_OBJECT &o : c.cpu) {
        PutObject(&b, o, true);
    }
    const size_t cpuend = b.size();
    for (const T_DIAG_OBJECT &o : c.user) {
        PutObject(&b, o, false);
    }
    uint8_t *p = b.data();
    PutLe32(p, c.flags[0]);
    PutLe32(p + 4, c.reserved[0]);
    for (uint32_t i = 0; i < DIAG_STATS; i++) {
        uint8_t *e = p + kStatsAt + i * 12;
        PutLe32(e, c.stats[i].colour);
        PutLe32(e + 4, c.stats[i].divider);
        PutLe16(e + 8, c.stats[i].shown);
        PutLe16(e + 10, c.stats[i].history);
    }
    PutLe32(p + kRegionAt, c.region);
    PutLe32(p + kRegionAt + 4, c.block);
    PutLe32(p + kRegionAt + 8, c.scroll);
    PutLe32(p + kCpuFlagsAt, c.flags[1]);
    PutLe32(p + kCpuFlagsAt + 4, c.reserved[1]);
    PutLe32(p + kCpuCountAt, uint32_t(c.cpu.size()));
    PutLe32(p + kCpuCountAt + 4, uint32_t(cpuend - DIAG_RECORD_SIZE));
    PutLe32(p + kUserFlagsAt, c.flags[2]);
    PutLe32(p + kUserFlagsAt + 4, c.reserved[2]);
    PutLe32(p + kUserCountAt, uint32_t(c.user.size()));
    PutLe32(p + kUserCountAt + 4, uint32_t(b.size() - cpuend));
    PutLe32(p + kSpareAt, c.spare[0]);
    PutLe32(p + kSpareAt + 4, c.spare[1]);
    PutLe32(p + kTotalAt, uint32_t(b.size()));
    return b;
}

// ---- the plug-in build's record -------------------------------------------------------------------

bool ReadDiagdeckPluginBlock(const uint8_t *b, uint32_t size, T_DIAGDECK_CONFIG *out)
{
    if (b == nullptr || size < DIAG_PLUGIN_RECORD_SIZE || Le32(b + kPlugTotalAt) != DIAG_PLUGIN_RECORD_SIZE) {
        return false;
    }
    const uint32_t cpucount = Le32(b + kPlugCpuCountAt), cpubytes = Le32(b + kPlugCpuCountAt + 4);
    const uint32_t usercount = Le32(b + kPlugUserCountAt), userbytes = Le32(b + kPlugUserCountAt + 4);
    if (uint64_t(DIAG_PLUGIN_RECORD_SIZE) + cpubytes + userbytes != size) {
        return false;
    }
    T_DIAGDECK_CONFIG c = DefaultDiagdeckConfig();
    c.flags[0] = Le32(b);
    c.reserved[0] = Le32(b + 4);
    for (uint32_t i = 0; i < DIAG_PLUGIN_STATS; i++) {
        const uint8_t *e = b + kPlugStatsAt + i * 12;
        c.stats[i] = T_DIAG_STAT_ENTRY{Le32(e), Le32(e + 4), Le16(e + 8), Le16(e + 10)};
        if (!HistoryValid(c.stats[i].history)) {
            return false;
        }
    }
    c.region = Le32(b + kPlugRegionAt);
    c.block = Le32(b + kPlugRegionAt + 4);
    c.scroll = Le32(b + kPlugRegionAt + 8);
    c.flags[1] = Le32(b + kPlugCpuFlagsAt);
    c.reserved[1] = Le32(b + kPlugCpuFlagsAt + 4);
    c.flags[2] = Le32(b + kPlugUserFlagsAt);
    c.reserved[2] = Le32(b + kPlugUserFlagsAt + 4);
    c.soundflags = Le32(b + kPlugSoundAt) & DIAG_SOUND_FLAGS;
    // A kind or a parameter out of range is held to it.
    const uint32_t window = Le32(b + kPlugSoundAt + 4);
    c.soundwindow = std::min<uint32_t>(window >> 16, DIAG_SOUND_KINDS - 1) << 16 |
                    std::min<uint32_t>(window & 0xFFFF, DIAG_SOUND_ALPHA_MAX);
    if (!ReadObjects(b + DIAG_PLUGIN_RECORD_SIZE, cpubytes, cpucount, true, &c.cpu) ||
        !ReadObjects(b + DIAG_PLUGIN_RECORD_SIZE + cpubytes, userbytes, usercount, false, &c.user, true)) {
        return false;
    }
    *out = std::move(c);
    return true;
}

std::vector<uint8_t> MakeDiagdeckPluginBlock(const T_DIAGDECK_CONFIG &c)
{
    std::vector<uint8_t> b(DIAG_PLUGIN_RECORD_SIZE, 0);
    for (const T_DIAG_OBJECT &o : c.cpu) {
        PutObject(&b, o, true);
    }
    const size_t cpuend = b.size();
    for (const T_DIAG_OBJECT &o : c.user) {
        PutObject(&b, o, false, true);
    }
    uint8_t *p = b.data();
    PutLe32(p, c.flags[0]);
    PutLe32(p + 4, c.reserved[0]);
    for (uint32_t i = 0; i < DIAG_PLUGIN_STATS; i++) {
        uint8_t *e = p + kPlugStatsAt + i * 12;
        PutLe32(e, c.stats[i].colour);
        PutLe32(e + 4, c.stats[i].divider);
        PutLe16(e + 8, c.stats[i].shown);
        PutLe16(e + 10, c.stats[i].history);
    }
    PutLe32(p + kPlugRegionAt, c.region);
    PutLe32(p + kPlugRegionAt + 4, c.block);
    PutLe32(p + kPlugRegionAt + 8, c.scroll);
    PutLe32(p + kPlugCpuFlagsAt, c.flags[1]);
    PutLe32(p + kPlugCpuFlagsAt + 4, c.reserved[1]);
    PutLe32(p + kPlugCpuCountAt, uint32_t(c.cpu.size()));
    PutLe32(p + kPlugCpuCountAt + 4, uint32_t(cpuend - DIAG_PLUGIN_RECORD_SIZE));
    PutLe32(p + kPlugUserFlagsAt, c.flags[2]);
    PutLe32(p + kPlugUserFlagsAt + 4, c.reserved[2]);
    PutLe32(p + kPlugUserCountAt, uint32_t(c.user.size()));
    PutLe32(p + kPlugUserCountAt + 4, uint32_t(b.size() - cpuend));
    PutLe32(p + kPlugSoundAt, c.soundflags);
    PutLe32(p + kPlugSoundAt + 4, c.soundwindow);
    // Words 51 and 52 are the run time's: written 0.
    PutLe32(p + kPlugRunAt, 0);
    PutLe32(p + kPlugRunAt + 4, 0);
    PutLe32(p + kPlugTotalAt, DIAG_PLUGIN_RECORD_SIZE);
    return b;
}
