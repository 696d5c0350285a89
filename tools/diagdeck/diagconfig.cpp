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

// Where the two builds' fixed parts keep the words they share (byte offsets).
struct T_RECORD_LAYOUT {
    uint32_t size;   // the fixed part
    uint32_t stats;  // draw-statistics rows
    uint32_t statsat, regionat, cpuflagsat, cpucountat, userflagsat, usercountat;
    bool lowhistory;  // user objects keep their history where CPU objects do
};
constexpr T_RECORD_LAYOUT kRecord{DIAG_RECORD_SIZE, DIAG_STATS, 2 * 4, 59 * 4, 62 * 4, 64 * 4, 66 * 4, 68 * 4, false};
constexpr T_RECORD_LAYOUT kPluginRecord{
    DIAG_PLUGIN_RECORD_SIZE, DIAG_PLUGIN_STATS, 2 * 4, 38 * 4, 41 * 4, 43 * 4, 45 * 4, 47 * 4, true};
// The words only one build has.
constexpr uint32_t kSpareAt = 70 * 4, kTotalAt = 74 * 4;
constexpr uint32_t kPlugSoundAt = 49 * 4, kPlugRunAt = 51 * 4, kPlugTotalAt = 53 * 4;

// The shared words and both object lists into c, which keeps the rest; false on any fault. The
// caller has checked that size holds the fixed part.
bool ReadShared(const uint8_t *b, uint32_t size, const T_RECORD_LAYOUT &l, T_DIAGDECK_CONFIG *c)
{
    const uint32_t cpucount = Le32(b + l.cpucountat), cpubytes = Le32(b + l.cpucountat + 4);
    const uint32_t usercount = Le32(b + l.usercountat), userbytes = Le32(b + l.usercountat + 4);
    if (uint64_t(l.size) + cpubytes + userbytes != size) {
        return false;
    }
    c->flags[0] = Le32(b);
    c->reserved[0] = Le32(b + 4);
    for (uint32_t i = 0; i < l.stats; i++) {
        const uint8_t *e = b + l.statsat + i * 12;
        c->stats[i] = T_DIAG_STAT_ENTRY{Le32(e), Le32(e + 4), Le16(e + 8), Le16(e + 10)};
        if (!HistoryValid(c->stats[i].history)) {
            return false;
        }
    }
    c->region = Le32(b + l.regionat);
    c->block = Le32(b + l.regionat + 4);
    c->scroll = Le32(b + l.regionat + 8);
    c->flags[1] = Le32(b + l.cpuflagsat);
    c->reserved[1] = Le32(b + l.cpuflagsat + 4);
    c->flags[2] = Le32(b + l.userflagsat);
    c->reserved[2] = Le32(b + l.userflagsat + 4);
    return ReadObjects(b + l.size, cpubytes, cpucount, true, &c->cpu) &&
           ReadObjects(b + l.size + cpubytes, userbytes, usercount, false, &c->user, l.lowhistory);
}

// The fixed part with the shared words written, then both object lists; the rest of it 0.
std::vector<uint8_t> MakeShared(const T_DIAGDECK_CONFIG &c, const T_RECORD_LAYOUT &l)
{
    std::vector<uint8_t> b(l.size, 0);
    for (const T_DIAG_OBJECT &o : c.cpu) {
        PutObject(&b, o, true);
    }
    const size_t cpuend = b.size();
    for (const T_DIAG_OBJECT &o : c.user) {
        PutObject(&b, o, false, l.lowhistory);
    }
    uint8_t *p = b.data();
    PutLe32(p, c.flags[0]);
    PutLe32(p + 4, c.reserved[0]);
    for (uint32_t i = 0; i < l.stats; i++) {
        uint8_t *e = p + l.statsat + i * 12;
        PutLe32(e, c.stats[i].colour);
        PutLe32(e + 4, c.stats[i].divider);
        PutLe16(e + 8, c.stats[i].shown);
        PutLe16(e + 10, c.stats[i].history);
    }
    PutLe32(p + l.regionat, c.region);
    PutLe32(p + l.regionat + 4, c.block);
    PutLe32(p + l.regionat + 8, c.scroll);
    PutLe32(p + l.cpuflagsat, c.flags[1]);
    PutLe32(p + l.cpuflagsat + 4, c.reserved[1]);
    PutLe32(p + l.cpucountat, uint32_t(c.cpu.size()));
    PutLe32(p + l.cpucountat + 4, uint32_t(cpuend - l.size));
    PutLe32(p + l.userflagsat, c.flags[2]);
    PutLe32(p + l.userflagsat + 4, c.reserved[2]);
    PutLe32(p + l.usercountat, uint32_t(c.user.size()));
    PutLe32(p + l.usercountat + 4, uint32_t(b.size() - cpuend));
    return b;
}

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
    T_DIAGDECK_CONFIG c{};
    if (!ReadShared(b, size, kRecord, &c)) {
        return false;
    }
    c.spare[0] = Le32(b + kSpareAt);
    c.spare[1] = Le32(b + kSpareAt + 4);
    *out = std::move(c);
    return true;
}

std::vector<uint8_t> MakeDiagdeckBlock(const T_DIAGDECK_CONFIG &c)
{
    std::vector<uint8_t> b = MakeShared(c, kRecord);
    uint8_t *p = b.data();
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
    T_DIAGDECK_CONFIG c = DefaultDiagdeckConfig();
    if (!ReadShared(b, size, kPluginRecord, &c)) {
        return false;
    }
    c.soundflags = Le32(b + kPlugSoundAt) & DIAG_SOUND_FLAGS;
    // A kind or a parameter out of range is held to it.
    const uint32_t window = Le32(b + kPlugSoundAt + 4);
    c.soundwindow = std::min<uint32_t>(window >> 16, DIAG_SOUND_KINDS - 1) << 16 |
                    std::min<uint32_t>(window & 0xFFFF, DIAG_SOUND_ALPHA_MAX);
    *out = std::move(c);
    return true;
}

std::vector<uint8_t> MakeDiagdeckPluginBlock(const T_DIAGDECK_CONFIG &c)
{
    std::vector<uint8_t> b = MakeShared(c, kPluginRecord);
    uint8_t *p = b.data();
    PutLe32(p + kPlugSoundAt, c.soundflags);
    PutLe32(p + kPlugSoundAt + 4, c.soundwindow);
    // Words 51 and 52 are the run time's: written 0.
    PutLe32(p + kPlugRunAt, 0);
    PutLe32(p + kPlugRunAt + 4, 0);
    PutLe32(p + kPlugTotalAt, DIAG_PLUGIN_RECORD_SIZE);
    return b;
}
