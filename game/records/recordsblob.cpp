// The records blob: header (u32 0, u16 levels, u16 version 9, u32 size as allocated), then
// each level's name, its two counts and its time and score entries (player, vehicle, the
// 24-byte race description), zeros to the size. The writer is bounded by its buffer; the
// reader checks every count and text against the bytes it has and reads nothing into the
// lists before the whole blob has been found sound. The game's records file holds the
// entries of no local player.
#include <cstring>
#include <vector>

#include "application/toolsetup.h"
#include "exec/byteorder.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/records/recordwalks.h"
#include "session/session.h"
#include "platform/files.h"

namespace {

using recordwalks::ForEachEntry;
using recordwalks::ForEachLevel;
using recordwalks::SameName;

// Opening and creating the records file must use the same mode, or a file made here could not be
// read back.
constexpr uint32_t kCipherMode = 1;
// These minimums let Parse refuse an impossible count before it reserves room or loops.
constexpr uint32_t kEntryMin = 4 + 4 + RACE_DESC_BYTES;   // two empty texts and a description
constexpr uint32_t kLevelMin = 4 + 8;                     // an empty name and two counts

// A null name, or a player list not yet set up, counts as not local.
bool IsLocalPlayer(const char *name)
{
    const t_List &players = _GameBase.players;
    return name != nullptr && players.head != nullptr && FindNode(players.head, name) != nullptr;
}

// Which entries a blob holds: those named after name, or (no name) those of no local player.
struct Selection {
    const char *name;
    bool newonly;
    bool Takes(const T_RECORD_ENTRY &e) const
    {
        // New only means different things in the two cases: with a name, just entries flagged
        // RECORD_NEW; without one, anything not RECORD_FOREIGN, so uploaded entries are taken as
        // well.
        if (name != nullptr) {
            return SameName(e.player.text, name) && (!newonly || e.flags == RECORD_NEW);
        }
        return !IsLocalPlayer(e.player.text) && (!newonly || e.flags != RECORD_FOREIGN);
    }
};

// Must agree with Writer::Text: a 4-byte length, then the text with its zero. "Ann" takes 4 + 4 =
// 8 bytes, an empty text 5 and a null one 4.
uint32_t TextBytes(const char *text)
{
    return 4 + (text != nullptr ? uint32_t(std::strlen(text)) + 1 : 0);
}

uint32_t CountLevels()
{
    uint32_t n = 0;
    ForEachLevel([&](T_LEVEL_RECORDS &) { n++; });
    return n;
}

// Bytes of the level records of the selection; each level's counts become the selection's.
uint32_t LevelBytes(const Selection &s)
{
    uint64_t bytes = 0;
    ForEachLevel([&](T_LEVEL_RECORDS &level) {
        // A level is counted even when none of its entries is taken, because WriteLevels writes
        // its name and two counts regardless.
        bytes += TextBytes(level.name.text) + 8;
        uint32_t counts[2] = {0, 0};
        t_List *lists[2] = {&level.times, &level.scores};
        for (uint32_t i = 0; i < 2; i++) {
            ForEachEntry(*lists[i], [&](T_RECORD_ENTRY &e) {
                if (s.Takes(e)) {
                    counts[i]++;
                    // With a 24-byte description, an entry of "Ann" and "Kart" adds 8 + 9 + 24 =
                    // 41 bytes.
                    bytes += TextBytes(e.player.text) + TextBytes(e.vehicle.text) + RACE_DESC_BYTES;
                }
            });
        }
        // WriteLevels writes these counts as they stand, so it must follow with the same selection
        // and no change to the lists in between.
        level.timecount = counts[0];
        level.scorecount = counts[1];
    });
    // The sum is kept in 64 bits and pinned to the highest 32-bit value when too large, instead of
    // wrapping to a small size; MakeBlob then refuses it.
    return bytes > 0xFFFFFFFFull - RECORDS_SLACK ? 0xFFFFFFFFu : uint32_t(bytes);
}

// A bounded writer whose failure sticks: after one piece does not fit, later ones are skipped too,
// even if they would fit. Callers can therefore write without checks and ask End() once, which
// gives null after a failure.
class Writer {
public:
    Writer(uint8_t *p, uint32_t size) : cursor(p), end(p + size) {}
    void U32(uint32_t v)
    {
        if (Room(4)) {
            PutLe32(cursor, v);
            cursor += 4;
        }
    }
    void Text(const char *text)
    {
        const uint32_t n = text != nullptr ? uint32_t(std::strlen(text)) + 1 : 0;
        U32(n);
        if (n != 0 && Room(n)) {
            std::memcpy(cursor, text, n);
            cursor += n;
        }
    }
    void Desc(const T_RACE_DESC &d)
    {
        if (Room(RACE_DESC_BYTES)) {
            Game_PutRaceDesc(cursor, &d);
            cursor += RACE_DESC_BYTES;
        }
    }
    uint8_t *End() const { return ok ? cursor : nullptr; }

private:
    bool Room(uint32_t n)
    {
        // The room is compared as a difference, so the cursor is never moved past the end to test
        // it.
        ok = ok && uint32_t(end - cursor) >= n;
        return ok;
    }
    uint8_t *cursor;
    uint8_t *end;
    bool ok = true;
};

uint8_t *WriteLevels(uint8_t *buffer, uint32_t size, const Selection &s)
{
    if (buffer == nullptr) {
        return nullptr;
    }
    // The order here is the one Parse reads back: name, both counts, all time entries, then all
    // score entries. Nothing in an entry tells its list; only the counts do.
    Writer w(buffer, size);
    ForEachLevel([&](T_LEVEL_RECORDS &level) {
        w.Text(level.name.text);
        w.U32(level.timecount);
        w.U32(level.scorecount);
        for (t_List *list : {&level.times, &level.scores}) {
            ForEachEntry(*list, [&](T_RECORD_ENTRY &e) {
                // The entry is tested before its flag changes below. Once it is RECORD_UPLOADED, a
                // later new-only selection for the same player no longer takes it.
                if (!s.Takes(e)) {
                    return;
                }
                w.Text(e.player.text);
                w.Text(e.vehicle.text);
                w.Desc(e.desc);
                if (s.name != nullptr && s.newonly) {
                    e.flags = RECORD_UPLOADED;
                }
            });
        }
    });
    return w.End();
}

// size must not be null here. It is 0 unless a blob is returned.
void *MakeBlob(const Selection &s, uint32_t *size)
{
    *size = 0;
    // Held from the counting to the last write, so the level count, the sizes and the entries
    // written describe the same lists.
    GameSemaphoreHold hold(&_GameBase.records);
    const uint32_t levels = CountLevels();
    // The header keeps the number of levels in 16 bits, so 65535 is the most it can state.
    if (levels > 0xFFFF) {
        myprintf(1, "Game_MakeRecordsBlob: %u levels do not fit a records blob", levels);
        return nullptr;
    }
    const uint64_t body = LevelBytes(s);
    // One level with 57 bytes of records gives 12 + 57 + 112 + 10000 = 10181 bytes.
    const uint64_t total = RECORDS_HEADER + body + uint64_t(RECORDS_LEVEL_SLACK) * levels + RECORDS_SLACK;
    if (total > 0x7FFFFFFFull) {
        myprintf(1, "Game_MakeRecordsBlob: the records take too much room");
        return nullptr;
    }
    // The slack after the last record is not written below, so its zeros have to come from the
    // allocation.
    auto *blob = static_cast<uint8_t *>(AllocMemC(uint32_t(total)));
    if (blob == nullptr) {
        return nullptr;
    }
    PutLe32(blob, 0);
    PutLe16(blob + 4, uint16_t(levels));
    PutLe16(blob + 6, RECORDS_VERSION);
    // The size stated is the whole allocation with its slack, not the end of the records; Parse
    // measures its input against it.
    PutLe32(blob + 8, uint32_t(total));
    if (WriteLevels(blob + RECORDS_HEADER, uint32_t(total) - RECORDS_HEADER, s) == nullptr) {
        FreeMem(blob, uint32_t(total));
        return nullptr;
    }
    *size = uint32_t(total);
    return blob;
}

// ---- the reader ----

struct TextView {
    // The text points into the blob and is not copied, so the blob must outlive the views.
    const char *text;                // null for an empty text (n = 0)
};
struct EntryView {
    TextView player, vehicle;
    T_RACE_DESC desc;
    bool score;                      // of the second part
};
struct LevelView {
    TextView name;
    // An index and not a pointer, because the shared entry table may move in memory as it grows.
    size_t first, count;             // entries of the level in the parsed table
};

// Each read checks the bytes left before it moves, so left cannot wrap below 0. After a false the
// cursor may stand in the middle of a record, and parsing has to stop.
class Reader {
public:
    Reader(const uint8_t *p, uint32_t size) : cursor(p), left(size) {}
    bool U32(uint32_t *v)
    {
        if (left < 4) {
            return false;
        }
        *v = Le32(cursor);
        Skip(4);
        return true;
    }
    // A text: its n bytes must be there and hold its zero.
    bool Text(TextView *t)
    {
        uint32_t n = 0;
        // The length is compared after its own 4 bytes are taken off, so left is what remains for
        // the text itself.
        if (!U32(&n) || n > left) {
            return false;
        }
        t->text = nullptr;
        if (n == 0) {
            return true;
        }
        // Without a zero inside the n bytes, later string calls would run past the text. An
        // earlier zero is accepted: the text ends there, but all n bytes are skipped.
        if (std::memchr(cursor, 0, n) == nullptr) {
            return false;
        }
        t->text = reinterpret_cast<const char *>(cursor);
        Skip(n);
        return true;
    }
    bool Desc(T_RACE_DESC *d)
    {
        if (left < RACE_DESC_BYTES) {
            return false;
        }
        Game_GetRaceDesc(cursor, d);
        Skip(RACE_DESC_BYTES);
        return true;
    }
    uint32_t Left() const { return left; }

private:
    void Skip(uint32_t n)
    {
        cursor += n;
        left -= n;
    }
    const uint8_t *cursor;
    uint32_t left;
};

// The whole blob into views, or false when any count or text does not fit the bytes.
bool Parse(const uint8_t *blob, uint32_t size, std::vector<LevelView> *levels, std::vector<EntryView> *entries)
{
    if (blob == nullptr || size < RECORDS_HEADER) {
        return false;
    }
    // A blob that claims more bytes than it has was cut short.
    const uint32_t claimed = Le32(blob + 8);
    // Bytes beyond the claimed size are ignored, so a larger buffer is accepted; the reader below
    // sees only the claimed part.
    if (claimed < RECORDS_HEADER || claimed > size) {
        return false;
    }
    const uint32_t count = Le16(blob + 4);
    Reader r(blob + RECORDS_HEADER, claimed - RECORDS_HEADER);
    // 100 levels need at least 1200 bytes after the header, so a false count fails before the
    // reserve.
    if (uint64_t(count) * kLevelMin > r.Left()) {
        return false;
    }
    levels->reserve(count);
    for (uint32_t l = 0; l < count; l++) {
        LevelView level{};
        uint32_t times = 0, scores = 0;
        // The two counts are added in 64 bits; in 32 bits, two large counts could wrap to a small
        // sum and pass.
        if (!r.Text(&level.name) || !r.U32(&times) || !r.U32(&scores) ||
            (uint64_t(times) + scores) * kEntryMin > r.Left()) {
            return false;
        }
        level.first = entries->size();
        level.count = size_t(times) + scores;
        for (uint64_t i = 0; i < uint64_t(times) + scores; i++) {
            EntryView e{};
            // With 2 times and 1 score, entries 0 and 1 are times and entry 2 is the score.
            e.score = i >= times;
            if (!r.Text(&e.player) || !r.Text(&e.vehicle) || !r.Desc(&e.desc)) {
                return false;
            }
            entries->push_back(e);
        }
        levels->push_back(level);
    }
    return true;
}

// With a player given, only his entries are kept and the mode has no effect. Entries without a
// player name are dropped in either mode, as insertion would refuse them.
bool Keeps(const EntryView &e, uint32_t mode, const T_PLAYER *player)
{
    if (e.player.text == nullptr || e.player.text[0] == 0) {
        return false;
    }
    if (player != nullptr) {
        return SameName(e.player.text, player->Name.text);
    }
    return mode == RECORDS_MODE_ALL || !IsLocalPlayer(e.player.text);
}

const char *PlayerName(const T_PLAYER *player)
{
    return player != nullptr ? player->Name.text : nullptr;
}

}  // namespace

// ---- the race description ----------------------------------------------------------------------

void Game_PutRaceDesc(uint8_t *p, const T_RACE_DESC *d)
{
    PutLe32(p, d->racetime);
    // Offsets 4 to 15, one byte each; Game_GetRaceDesc must read them in this same order. Going
    // field by field keeps the blob free of the struct's padding and the machine's byte order.
    const uint8_t bytes[12] = {d->gridslot, d->place,     d->damage,     d->fastestlap,
                               d->lapmedal, d->racemedal, d->rankclass,  d->gamemode,
                               d->unbeaten, d->bonuslevel, d->events,    d->laps};
    std::memcpy(p + 4, bytes, sizeof(bytes));
    PutLe32(p + 16, d->score);
    PutLe32(p + 20, d->bestlap);
}

void Game_GetRaceDesc(const uint8_t *p, T_RACE_DESC *d)
{
    d->racetime = Le32(p);
    d->gridslot = p[4];
    d->place = p[5];
    d->damage = p[6];
    d->fastestlap = p[7];
    d->lapmedal = p[8];
    d->racemedal = p[9];
    d->rankclass = p[10];
    d->gamemode = p[11];
    d->unbeaten = p[12];
    d->bonuslevel = p[13];
    d->events = p[14];
    d->laps = p[15];
    d->score = Le32(p + 16);
    d->bestlap = Le32(p + 20);
}

// ---- the blob ------------------------------------------------------------------------------------

uint32_t Game_GetRecordsBlobSize(T_PLAYER *player, bool newonly)
{
    GameSemaphoreHold hold(&_GameBase.records);
    // Level records only: a caller that adds a header needs RECORDS_HEADER more bytes.
    return LevelBytes({PlayerName(player), newonly});
}

uint8_t *Game_WriteRecords(uint8_t *buffer, uint32_t size, T_PLAYER *player, bool newonly)
{
    GameSemaphoreHold hold(&_GameBase.records);
    const Selection s{PlayerName(player), newonly};
    // Called for its effect on the counts, which may still be those of another selection; the size
    // is not needed, as the writer is bounded by the buffer.
    LevelBytes(s);
    return WriteLevels(buffer, size, s);
}

void *Game_PackRecordsForUpload(T_PLAYER *player, bool newonly, uint32_t *size)
{
    uint32_t made = 0;
    // Without a player nothing is made, because a null name would select the entries of no local
    // player instead. The local made also allows the caller to pass a null size.
    void *blob = player != nullptr ? MakeBlob({player->Name.text, newonly}, &made) : nullptr;
    if (size != nullptr) {
        *size = made;
    }
    return blob;
}

void *Game_MakeRecordsBlob(const char *name, uint32_t *size)
{
    // With newonly false, the flags of the entries are left as they are.
    return MakeBlob({name, false}, size);
}

bool RestoreRecordsFromConfig(const void *blob, uint32_t size, uint32_t mode, T_PLAYER *player, uint32_t clearflags)
{
    if (mode != RECORDS_MODE_ALL && mode != RECORDS_MODE_FILE) {
        myprintf(1, "RestoreRecordsFromConfig: No reading mode %u", mode);
        return false;
    }
    std::vector<LevelView> levels;
    std::vector<EntryView> entries;
    // Parsing touches no list, so it runs before the semaphore is taken, and a refusal has nothing
    // to undo.
    if (!Parse(static_cast<const uint8_t *>(blob), size, &levels, &entries)) {
        myprintf(1, "RestoreRecordsFromConfig: A records blob of %u bytes does not hold what it claims; not read",
                 size);
        return false;
    }
    GameSemaphoreHold hold(&_GameBase.records);
    for (const LevelView &l : levels) {
        if (l.name.text == nullptr || l.name.text[0] == 0) {
            continue;
        }
        myprintf(3, " - Reading record on event %s", l.name.text);
        // Makes the level when missing, since insertion only looks it up.
        T_LEVEL_RECORDS *level = Game_GetLevelRecords(l.name.text);
        if (level == nullptr) {
            continue;
        }
        for (size_t i = l.first; i < l.first + l.count; i++) {
            const EntryView &e = entries[i];
            if (!Keeps(e, mode, player)) {
                continue;
            }
            T_BEST_TIME best{l.name.text, e.player.text, e.vehicle.text, nullptr, e.desc};
            // The blob's entries are merged, not put in place of the lists: a stored 62000 stays
            // when the blob brings 63000 of the same kind. Which call is used decides the filters,
            // so a time with laps 1 goes in as a lap record.
            T_RECORD_ENTRY *stored = e.score ? Game_AddScoreRecord(&best)
                                     : e.desc.laps == 1 ? Game_AddRecordEntry(&best)
                                                        : Game_AddRaceRecord(&best);
            // stored is null when insertion refused the value, such as a time of 30000.
            if (stored != nullptr && clearflags != 0) {
                stored->flags = RECORD_FOREIGN;
            }
        }
        // Sorted once per level after its last insertion, which also sets both counts to the list
        // lengths.
        Game_SortLevelRecords(level);
    }
    return true;
}

// ---- the game's records file ------------------------------------------------------------------------

bool Game_OpenGameRecords(const char *name)
{
    // Only one setup is kept in bestsetup, so the previous one is released before it is replaced.
    Game_CloseGameRecords();
    if (name == nullptr) {
        return false;
    }
    if (const char *path = MakeSessionConfigPath(name)) {
        platform::RemoveLeftoverTemporaries(platform::HostPath(path));
    }
    T_TOOL_SETUP *setup = OpenToolSetup(name, kCipherMode);
    if (setup != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(setup->config);
        // The version is tested here because Parse does not look at it, and the size first so that
        // bytes 6 and 7 exist. With another version the setup stays open and its records are not
        // read.
        if (bytes != nullptr && setup->configsize >= RECORDS_HEADER && Le16(bytes + 6) == RECORDS_VERSION) {
            RestoreRecordsFromConfig(bytes, setup->configsize, RECORDS_MODE_FILE, nullptr, 1);
        }
    } else {
        setup = CreateToolSetup(name, 0, kCipherMode);
    }
    _GameBase.bestsetup = setup;
    return setup != nullptr;
}

void Game_CloseGameRecords()
{
    if (T_TOOL_SETUP *setup = _GameBase.bestsetup) {
        // Cleared before the resource goes, so a second call finds null and does nothing.
        _GameBase.bestsetup = nullptr;
        RemoveResource(&setup->resource);
    }
}
