// The packed player record, the game configuration record and the players file.
#include "game/players/profile.h"

#include <cstring>
#include <vector>

#include "application/toolsetup.h"
#include "exec/byteorder.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "geodex/numbers.h"
#include "platform/files.h"
#include "session/session.h"

namespace {

// ---- field by field ------------------------------------------------------------------------------

// Writes the fields in record order into a buffer.
struct PutFields {
    // The write position. There is no end check, so the caller's buffer has to be large enough
    // beforehand.
    uint8_t *p;
    // T has to be 1, 2 or 4 bytes wide, because a type of another width would have one byte
    // written and still move p by its full size. A signed byte of -3 goes out as 253 and comes
    // back as -3 in GetFields.
    template <typename T>
    void num(const T &v)
    {
        uint32_t bits = 0;
        if constexpr (sizeof(T) == 4) {
            // The bits are copied rather than converted, so a float such as 1.0f keeps its exact
            // pattern and shares this branch with the 32-bit integers.
            std::memcpy(&bits, &v, 4);
            PutLe32(p, bits);
        } else if constexpr (sizeof(T) == 2) {
            PutLe16(p, uint16_t(v));
        } else {
            *p = uint8_t(v);
        }
        p += sizeof(T);
    }
    void bytes(const void *v, uint32_t n)
    {
        std::memcpy(p, v, n);
        p += n;
    }
};

// Reads the fields in record order from a buffer that holds them all.
struct GetFields {
    // The read position, again without an end check: the callers compare sizes before they build a
    // GetFields.
    const uint8_t *p;
    template <typename T>
    void num(T &v)
    {
        if constexpr (sizeof(T) == 4) {
            const uint32_t bits = Le32(p);
            // The counterpart of the copy in PutFields: a float gets its stored bits back, not a
            // number converted from them.
            std::memcpy(&v, &bits, 4);
        } else if constexpr (sizeof(T) == 2) {
            v = T(Le16(p));
        } else {
            v = T(*p);
        }
        p += sizeof(T);
    }
    void bytes(void *v, uint32_t n)
    {
        std::memcpy(v, p, n);
        p += n;
    }
};

// The fixed part in record order; the snapshot texture reference is a run-time slot and goes
// through as 0 either way.
template <typename IO, typename F>
void FixedFields(IO &io, F &f)
{
    // Both directions run through this one sequence, so writing and reading cannot drift apart.
    // Moving, adding or resizing a field shifts what follows it in stored records, and CheckRecord
    // also reads some of these fields at fixed offsets: the sizes at 2 and 4, the counts at 8, 12
    // and 16, and the access count at 58.
    io.num(f.Version);
    io.num(f.FixedSize);
    io.num(f.TotalSize);
    io.num(f.DevConfigCount);
    io.num(f.CategoryConfigCount);
    io.num(f.ObjConfigCount);
    io.bytes(f.LicensePlate, sizeof(f.LicensePlate));
    io.num(f.Opponents);
    io.num(f.LocalPlayers);
    io.num(f.GameMode);
    io.num(f.SeriesWins);
    io.num(f.CustomLaps);
    io.num(f.StateBits);
    io.num(f.reserved46);
    io.num(f.Country);
    io.num(f.StartPosition);
    io.num(f.reserved51);
    io.num(f.Difficulty);
    io.num(f.RandomNumber);
    io.num(f.Sex);
    io.num(f.CupRaces);
    io.num(f.AccessCount);
    io.num(f.reserved59);
    io.num(f.ScoreRank);
    io.num(f.Index);
    io.num(f.NetworkId);
    io.num(f.reserved72);
    io.num(f.GameOptions);
    io.num(f.Flags);
    io.num(f.CategoryId);
    io.num(f.CameraState);
    io.num(f.Date.year);
    io.num(f.Date.month);
    io.num(f.Date.day);
    io.num(f.Time.hours);
    io.num(f.Time.minutes);
    io.num(f.Time.seconds);
    io.num(f.reserved99);
    io.num(f.MusicVolume);
    io.num(f.MasterVolume);
    io.num(f.EffectsVolume);
    io.num(f.reserved103);
    io.num(f.Reverb);
    io.bytes(f.reserved105, sizeof(f.reserved105));
    io.num(f.AudioSwitch);
    io.num(f.DeviceType);
    io.bytes(f.Aids, sizeof(f.Aids));
    io.bytes(f.reserved118, sizeof(f.reserved118));
    io.num(f.RaceDisplay);
    io.num(f.ViewDistance);
    io.num(f.FarDetail);
    io.num(f.reserved126);
    io.num(f.OpponentDetail);
    io.bytes(f.reserved129, sizeof(f.reserved129));
    io.num(f.EnvMapMode);
    io.num(f.EnvMapSize);
    io.num(f.TextureSize);
    io.num(f.ShadowMapSize);
    io.num(f.SceneQuality);
    io.num(f.ShadowMode);
    io.num(f.SceneDetail);
    io.num(f.ViewDetail);
    io.num(f.OwnCarDetail);
    io.num(f.reserved149);
    io.num(f.QuickRace);
    io.num(f.SpeedUnit);
    io.bytes(f.reserved152, sizeof(f.reserved152));
    io.bytes(f.Snapshot, sizeof(f.Snapshot));
    // A local takes the place of the field: a write puts out four zero bytes, and a read drops
    // whatever was stored there.
    uint32_t texture = 0;
    io.num(texture);
    for (auto &rank : f.LevelRanks) {
        io.num(rank);
    }
}

void WriteFixed(const T_PLAYER_FIXED &f, uint8_t *out)
{
    PutFields io{out};
    FixedFields(io, f);
}

void ReadFixed(const uint8_t *bytes, T_PLAYER_FIXED &f)
{
    GetFields io{bytes};
    FixedFields(io, f);
    // FixedFields reads the stored reference into a local and leaves this field untouched, so it
    // has to be cleared here.
    f.SnapshotTexture = 0;
}

// ---- writing ------------------------------------------------------------------------------------------

uint32_t TextSize(const STRING &text)
{
    // The closing zero counts, so "abc" gives 4 and an empty text gives 1. That leaves 0 free to
    // mean a null text, and the two stay distinct in the file.
    return text.text != nullptr ? uint32_t(std::strlen(text.text)) + 1 : 0;
}

// Writes a length word and then the text with its zero, and returns the position after it. "abc"
// takes 4 + 4 bytes; a null text takes just the zero length word.
uint8_t *PutText(uint8_t *p, const STRING &text)
{
    const uint32_t n = TextSize(text);
    PutLe32(p, n);
    if (n != 0) {
        std::memcpy(p + 4, text.text, n);
    }
    return p + 4 + n;
}

// T must begin with its list node, as the node address is cast to T. The callback must not free or
// unlink the entry it gets, because the successor is read from that entry afterwards.
template <typename T, typename F>
void ForEach(t_List &list, F f)
{
    if (list.head == nullptr) {
        return;
    }
    // The loop ends at the node without a successor, which is the list's end marker and not an
    // entry, so an initialised empty list makes no call.
    for (t_Node *n = list.head; n->succ != nullptr; n = n->succ) {
        f(*reinterpret_cast<T *>(n));
    }
}

uint32_t CountOf(t_List &list)
{
    // A null head means a list that was not set up; it counts as empty instead of being passed on.
    return list.head != nullptr ? CountListEntries(&list) : 0;
}

// The access items that are written: the first PLAYER_ACCESS_MAX.
template <typename F>
void ForEachAccess(T_PLAYER *player, F f)
{
    // Both the size count and the packing go through this function, so they agree on which items
    // are stored and on an item without a name being stored as an empty text.
    uint32_t n = 0;
    ForEach<t_Node>(player->Access.elements, [&](t_Node &node) {
        if (n < PLAYER_ACCESS_MAX) {
            f(node.name != nullptr ? node.name : "");
        }
        n++;
    });
}

// Expects a non-null name; ForEachAccess has already replaced a null one by "". The result
// includes the closing zero.
uint32_t NameSize(const char *name)
{
    return uint32_t(std::strlen(name)) + 1;
}

// ---- reading ---------------------------------------------------------------------------------------

// A bounded cursor: a read past the end fails it and every later read.
struct Cursor {
    const uint8_t *base;
    uint32_t size;
    // Never passes size as long as it starts at or below it, which the creator of the cursor must
    // see to. Need relies on that for its subtraction.
    uint32_t at;
    bool ok = true;

    bool Need(uint32_t n)
    {
        // Comparing with the bytes left avoids the sum at + n, which could wrap. With size 100 and
        // at 90, an n of 0xFFFFFFF0 is refused because it exceeds 10, while the sum would have
        // wrapped to a small number. Since ok is part of the condition, one failure lasts.
        ok = ok && n <= size - at;
        return ok;
    }
    const uint8_t *Take(uint32_t n)
    {
        if (!Need(n)) {
            return nullptr;
        }
        // The result points into the record itself, so it is valid no longer than the record's
        // buffer.
        const uint8_t *p = base + at;
        at += n;
        return p;
    }
    uint32_t U32()
    {
        const uint8_t *p = Take(4);
        // A failed read also gives 0, so a caller that must tell it from a stored 0 has to look at
        // ok, as Text does.
        return p != nullptr ? Le32(p) : 0;
    }
    // A packed text: null for n = 0; fails without its zero inside its n bytes.
    const char *Text()
    {
        const uint32_t n = U32();
        if (!ok || n == 0) {
            return nullptr;
        }
        const uint8_t *p = Take(n);
        // The search stays inside the n bytes, so later string calls on the result cannot run
        // beyond the record. A zero before the last byte is accepted; the cursor still moves by
        // the full n.
        if (p == nullptr || std::memchr(p, 0, n) == nullptr) {
            ok = false;
            return nullptr;
        }
        return reinterpret_cast<const char *>(p);
    }
};

// Expects lo to be no greater than hi. Callers cast the result back to the narrower field, which
// loses nothing because their upper limits fit it.
uint32_t Clamp(uint32_t v, uint32_t lo, uint32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int8_t ClampDetail(int8_t v)
{
    return int8_t(v < -3 ? -3 : (v > 3 ? 3 : v));
}

// A power of two from 64 to 4,096: others come down to the power below (64 at least).
uint32_t ClampMapSize(uint32_t v)
{
    // For 1000 the size goes 64, 128, 256, 512 and stops, since 1024 is above 1000. For 0 it stays
    // 64, and for 5000 it stops at 4096.
    uint32_t size = 64;
    while (size < 4096 && size * 2 <= v) {
        size *= 2;
    }
    return size;
}

// A null value clears the text, so a stored null also replaces a default that the new player came
// with.
void SetText(STRING *text, const char *value)
{
    if (value != nullptr) {
        AllocString(value, text);
    } else {
        FreeString(text);
    }
}

void ForgetCategories(T_PLAYER *player)
{
    EmptyList(&player->CategoryConfigs, sizeof(T_CATEGORY_CONFIG));
    EmptyList(&player->ObjConfigs, sizeof(T_OBJCONFIG));
    EmptyList(&player->Access.elements, sizeof(T_GAME_ELEMENT));
    // Both pointers may refer to entries of the lists just emptied, so they must not outlive them.
    // Game_SetPlayerCategory is called once the lists are filled again.
    player->CurrentCategory = nullptr;
    player->CurrentObjConfig = nullptr;
}

// The layout of one record, checked whole before anything of it is applied.
struct RecordShape {
    uint16_t version;
    uint32_t fixedsize;   // as stored
    // Counted from the start of the record, so it is also the distance to the next record.
    uint32_t total;
    // Points into the record's buffer; null if the stored length is 0.
    const char *name;
    uint32_t devices, categories, vehicles, access;   // as stored; 0 outside the stored part
};

// Checks every count, text and size of the record against what it has; the lists are
// walked only for version 10.
bool CheckRecord(const uint8_t *record, uint32_t size, RecordShape *shape)
{
    // The first 8 bytes hold the version, the fixed size and the total size, which are read before
    // anything else can be checked.
    if (record == nullptr || size < 8) {
        return false;
    }
    shape->version = Le16(record);
    shape->fixedsize = Le16(record + 2);
    shape->total = Le32(record + 4);
    // The order 8 <= fixedsize <= total <= size must hold: it keeps the cursor's start inside its
    // bound and the bound inside the buffer. A total below size is normal, as further records may
    // follow.
    if (shape->fixedsize < 8 || shape->total < shape->fixedsize || shape->total > size) {
        return false;
    }
    // The texts begin after the stored fixed size, not after PLAYER_FIXED_SIZE, so a record with a
    // shorter or longer fixed part is still walked correctly.
    Cursor c{record, shape->total, shape->fixedsize};
    shape->name = c.Text();
    for (int i = 0; i < 3; i++) {
        c.Text();
    }
    if (!c.ok) {
        return false;
    }
    // For other versions the restore reads no more than these four texts, so nothing further needs
    // checking.
    if (shape->version != PLAYER_VERSION) {
        return true;
    }
    // A count that lies beyond the stored fixed part reads as 0. With a fixed size of 14 the word
    // at 8 is read, as it ends at 12, but the word at 12 would end at 16 and gives 0.
    auto stored32 = [&](uint32_t offset) { return offset + 4 <= shape->fixedsize ? Le32(record + offset) : 0u; };
    const uint32_t devices = shape->devices = stored32(8);
    const uint32_t categories = shape->categories = stored32(12);
    const uint32_t vehicles = shape->vehicles = stored32(16);
    const uint32_t access = shape->access = shape->fixedsize > 58 ? record[58] : 0;
    // The counts come from the file and can be huge; testing ok in the loop ends it at the first
    // entry that does not fit. The order of categories, devices, vehicles, access names and
    // controller text must match Game_PackPlayer and the restore.
    for (uint32_t i = 0; c.ok && i < categories; i++) {
        c.Take(PLAYER_CATEGORY_IMAGE);
        c.Text();
        c.Text();
    }
    for (uint32_t i = 0; c.ok && i < devices; i++) {
        c.Take(PLAYER_DEVICE_IMAGE);
        c.Text();
    }
    for (uint32_t i = 0; c.ok && i < vehicles; i++) {
        c.Take(PLAYER_VEHICLE_IMAGE);
        c.Text();
        c.Text();
    }
    for (uint32_t i = 0; c.ok && i < access; i++) {
        c.Text();
    }
    c.Text();
    return c.ok;
}

}  // namespace

// ---- the player record -------------------------------------------------------------------------

uint32_t Game_GetPlayerRecordSize(T_PLAYER *player)
{
    // The size is not the only result: the counts in the fixed part are brought in line with the
    // lists here, and the packed record depends on them to be read back.
    T_PLAYER_FIXED &f = player->fixed;
    f.DevConfigCount = CountOf(player->DevConfigs);
    f.CategoryConfigCount = CountOf(player->CategoryConfigs);
    f.ObjConfigCount = CountOf(player->ObjConfigs);
    const uint32_t access = CountOf(player->Access.elements);
    // The stored count is a single byte, and it has to equal the number of names ForEachAccess
    // hands out, or a reader would lose its place at the controller text.
    f.AccessCount = uint8_t(access < PLAYER_ACCESS_MAX ? access : PLAYER_ACCESS_MAX);
    // The base has to cover the fixed part and the length words of the five single texts, because
    // only their characters are added here. List entries add their own length words: 8 for two
    // texts, 4 for one.
    uint32_t total = PLAYER_RECORD_BASE + TextSize(player->Name) + TextSize(player->DeviceName) +
                     TextSize(player->PilotName) + TextSize(player->PilotExtra) + TextSize(player->ControllerText);
    ForEach<T_CATEGORY_CONFIG>(player->CategoryConfigs, [&](T_CATEGORY_CONFIG &c) {
        total += PLAYER_CATEGORY_IMAGE + 8 + TextSize(c.VehicleName) + TextSize(c.EventName);
    });
    ForEach<T_CAR_DEVICE_CONFIG>(player->DevConfigs,
                                 [&](T_CAR_DEVICE_CONFIG &d) { total += PLAYER_DEVICE_IMAGE + 4 + TextSize(d.DeviceName); });
    ForEach<T_OBJCONFIG>(player->ObjConfigs, [&](T_OBJCONFIG &o) {
        total += PLAYER_VEHICLE_IMAGE + 8 + TextSize(o.VehicleName) + TextSize(o.SkinName);
    });
    ForEachAccess(player, [&](const char *name) { total += 4 + NameSize(name); });
    return total;
}

// Writes exactly the number of bytes Game_GetPlayerRecordSize returns and gives back the position
// after them, where the next record can start. The buffer is not checked, so the caller must have
// sized it with that function.
uint8_t *Game_PackPlayer(T_PLAYER *player, uint8_t *buffer)
{
    // Must come before WriteFixed, since the call also refreshes the list counts that are stored
    // with the fixed part.
    player->fixed.TotalSize = Game_GetPlayerRecordSize(player);
    WriteFixed(player->fixed, buffer);
    uint8_t *p = buffer + PLAYER_FIXED_SIZE;
    p = PutText(p, player->Name);
    p = PutText(p, player->DeviceName);
    p = PutText(p, player->PilotName);
    p = PutText(p, player->PilotExtra);
    ForEach<T_CATEGORY_CONFIG>(player->CategoryConfigs, [&](T_CATEGORY_CONFIG &c) {
        // Bytes 0 to 31 held the node and the text references: run-time values, written as 0.
        std::memset(p, 0, 32);
        PutFields io{p + 32};
        for (auto &mode : c.podium) {
            for (uint16_t &counter : mode) {
                io.num(counter);
            }
        }
        io.num(c.CategoryId);
        io.num(c.RacesEntered);
        io.num(c.RacesWon);
        io.num(c.Rating);
        io.num(c.Skill);
        io.num(c.reserved);
        // p still stands at the start of the image, because io moved its own copy of the pointer.
        // The step is therefore the whole image size, whatever the fields took.
        p = PutText(p + PLAYER_CATEGORY_IMAGE, c.VehicleName);
        p = PutText(p, c.EventName);
    });
    ForEach<T_CAR_DEVICE_CONFIG>(player->DevConfigs, [&](T_CAR_DEVICE_CONFIG &d) {
        // The zeroed head is 24 bytes here against 32 in the other two images, and the restore
        // skips the same 24.
        std::memset(p, 0, 24);
        PutFields io{p + 24};
        for (uint32_t &v : d.values) {
            io.num(v);
        }
        for (uint16_t &v : d.shorts) {
            io.num(v);
        }
        io.num(d.feedback[0]);
        io.num(d.feedback[1]);
        io.num(d.reserved);
        p = PutText(p + PLAYER_DEVICE_IMAGE, d.DeviceName);
    });
    ForEach<T_OBJCONFIG>(player->ObjConfigs, [&](T_OBJCONFIG &o) {
        std::memset(p, 0, 32);
        PutFields io{p + 32};
        for (float &v : o.settings) {
            io.num(v);
        }
        p = PutText(p + PLAYER_VEHICLE_IMAGE, o.VehicleName);
        p = PutText(p, o.SkinName);
    });
    ForEachAccess(player, [&](const char *name) {
        const uint32_t n = NameSize(name);
        PutLe32(p, n);
        std::memcpy(p + 4, name, n);
        p += 4 + n;
    });
    // The controller text closes the record, after all the lists; the restore reads it last as
    // well.
    return PutText(p, player->ControllerText);
}

// Brings values read from a file into the ranges given here, in place; values already in range
// stay as they are.
void Game_ClampPlayerSettings(T_PLAYER_FIXED *f)
{
    f->MusicVolume = uint8_t(Clamp(f->MusicVolume, 0, 10));
    f->MasterVolume = uint8_t(Clamp(f->MasterVolume, 0, 10));
    f->EffectsVolume = uint8_t(Clamp(f->EffectsVolume, 0, 10));
    f->Opponents = uint16_t(Clamp(f->Opponents, 0, 15));
    // The lower limit is 1, unlike the counts around it: a stored 0 becomes one local player.
    f->LocalPlayers = uint16_t(Clamp(f->LocalPlayers, 1, GAME_ACTIVE_PLAYERS));
    f->ViewDistance = uint16_t(Clamp(f->ViewDistance, 0, 4000));
    f->FarDetail = uint16_t(Clamp(f->FarDetail, 0, 500));
    f->OpponentDetail = ClampDetail(f->OpponentDetail);
    f->SceneDetail = ClampDetail(f->SceneDetail);
    f->ViewDetail = ClampDetail(f->ViewDetail);
    f->OwnCarDetail = ClampDetail(f->OwnCarDetail);
    f->SceneQuality = uint8_t(Clamp(f->SceneQuality, 1, 3));
    f->ShadowMode = uint8_t(Clamp(f->ShadowMode, 0, 2));
    f->EnvMapMode = uint8_t(Clamp(f->EnvMapMode, 0, 2));
    f->EnvMapSize = ClampMapSize(f->EnvMapSize);
    f->TextureSize = ClampMapSize(f->TextureSize);
    f->ShadowMapSize = ClampMapSize(f->ShadowMapSize);
    const uint32_t countries = CountMTextFields(&_GameBase.countries);
    // With 5 countries the indices 0 to 4 are kept and 5 becomes 0. With none loaded, the result
    // is 0 for whatever was stored.
    if (f->Country >= countries) {
        f->Country = 0;
    }
}

// Adds one player to the list from a packed record and returns the address after that record, or
// null if it is refused or no player could be created. The record is checked completely first, so
// a damaged one leaves the list unchanged.
const uint8_t *Game_RestorePlayerFromConfig(t_List *list, const uint8_t *record, uint32_t size, bool readrecords,
                                            T_PLAYER **restored)
{
    myprintf(1, "Game_RestorePlayerFromConfig");
    if (restored != nullptr) {
        *restored = nullptr;
    }
    RecordShape shape{};
    if (list == nullptr || !CheckRecord(record, size, &shape)) {
        myprintf(1, "Game_RestorePlayerFromConfig: A damaged record of %u bytes is refused", unsigned(size));
        return nullptr;
    }
    // Has to come before the player is created, so a refused name leaves nothing behind to undo.
    if (!Game_IsSafePlayerName(shape.name)) {
        myprintf(1, "Game_RestorePlayerFromConfig: A player name that cannot name a file is refused");
        return nullptr;
    }
    // 1. A new player with the defaults; its category configurations come from the record.
    const uint32_t index = CountOf(_GameBase.players);
    T_PLAYER *player = Game_CreateNewPlayer(list, shape.name, _GameBase.newcategory, index);
    if (player == nullptr) {
        return nullptr;
    }
    const bool lists = shape.version == PLAYER_VERSION;
    if (lists) {
        // Only this version stores the lists, so the default entries go to make room for them.
        // Players from other versions keep their defaults.
        ForgetCategories(player);
    }
    // 2. The stored fixed part over the defaults.
    if (shape.version >= 9) {
        // The defaults are packed first and the stored bytes laid over them. A stored part shorter
        // than PLAYER_FIXED_SIZE thus keeps the defaults for the fields it lacks, and the surplus
        // of a longer one is dropped. Versions below 9 skip this and keep all the defaults.
        uint8_t image[PLAYER_FIXED_SIZE];
        WriteFixed(player->fixed, image);
        std::memcpy(image, record, shape.fixedsize < PLAYER_FIXED_SIZE ? shape.fixedsize : PLAYER_FIXED_SIZE);
        ReadFixed(image, player->fixed);
        // The overlay brought in the version and fixed size of the stored record; the player is
        // packed in the present layout from now on, so both must say so.
        player->fixed.Version = PLAYER_VERSION;
        player->fixed.FixedSize = PLAYER_FIXED_SIZE;
        Game_ClampPlayerSettings(&player->fixed);
    }
    // 3.
    player->fixed.Index = index;
    // The priority falls as the index rises: index 2 gives -2. The cast to a signed type comes
    // first so that the negation is not done on an unsigned number.
    player->node.pri = int16_t(-int32_t(index));
    player->fixed.SnapshotTexture = 0;
    // 4. The texts, at the stored fixed size.
    myprintf(1, "ReadConfigStrings");
    // CheckRecord has walked this same path with the same bounds, so these reads cannot fail. That
    // is why the results of Take below are used without a null test; a new read here needs its
    // match in CheckRecord.
    Cursor c{record, shape.total, shape.fixedsize};
    // The name was already used to create the player; it is read again just to move past it.
    c.Text();
    SetText(&player->DeviceName, c.Text());
    SetText(&player->PilotName, c.Text());
    SetText(&player->PilotExtra, c.Text());
    myprintf(1, "Player : %s", player->Name.text);
    if (readrecords) {
        myprintf(1, "ReadRecordsFile");
        Game_OpenPlayerRecords(player);
    }
    if (!lists) {
        myprintf(1, "Wrong config version");
        Game_SetPlayerCategory(player, player->fixed.CategoryId, false);
        if (restored != nullptr) {
            *restored = player;
        }
        return record + shape.total;
    }
    // Taken after the stored fixed part is in place and put back once the lists are rebuilt, so
    // that whatever the calls in between do to it does not last.
    const uint16_t statebits = player->fixed.StateBits;
    // 7. Category configurations.
    // The lists are walked by the counts the check walked, whatever the defaults held.
    for (uint32_t i = 0, n = shape.categories; i < n; i++) {
        GetFields io{c.Take(PLAYER_CATEGORY_IMAGE) + 32};
        T_CATEGORY_CONFIG entry{};
        for (auto &mode : entry.podium) {
            for (uint16_t &counter : mode) {
                io.num(counter);
            }
        }
        io.num(entry.CategoryId);
        io.num(entry.RacesEntered);
        io.num(entry.RacesWon);
        io.num(entry.Rating);
        io.num(entry.Skill);
        io.num(entry.reserved);
        // Both texts are read before the entry can be skipped, otherwise an unknown category would
        // leave the cursor in the middle of the entry.
        const char *vehicle = c.Text();
        const char *event = c.Text();
        // An id that occurs twice in the record ends up in one configuration, with the later
        // entry's values.
        T_CATEGORY_CONFIG *config = Game_FindPlayerCategoryConfig(player, entry.CategoryId);
        if (config == nullptr) {
            config = Game_NewPlayerCategoryConfig(player, Game_FindCategory(entry.CategoryId));
        }
        if (config == nullptr) {
            continue;   // a category the game does not know
        }
        SetText(&config->VehicleName, vehicle);
        SetText(&config->EventName, event);
        std::memcpy(config->podium, entry.podium, sizeof(entry.podium));
        config->RacesEntered = entry.RacesEntered;
        config->RacesWon = entry.RacesWon;
        config->Rating = entry.Rating;
        config->Skill = entry.Skill;
        config->reserved = entry.reserved;
    }
    // 8. Device configurations.
    for (uint32_t i = 0, n = shape.devices; i < n; i++) {
        GetFields io{c.Take(PLAYER_DEVICE_IMAGE) + 24};
        // The name follows the image, but can be read first because io keeps its own position
        // inside the image.
        const char *name = c.Text();
        myprintf(1, "Read Device Config %s", name != nullptr ? name : "");
        auto *config = reinterpret_cast<T_CAR_DEVICE_CONFIG *>(
            NewTail(&player->DevConfigs, sizeof(T_CAR_DEVICE_CONFIG), nullptr));
        // The cursor is already past this entry, so a failed allocation loses this one
        // configuration and not the ones after it.
        if (config == nullptr) {
            continue;
        }
        if (name != nullptr) {
            config->node.name = AllocString(name, &config->DeviceName);
        }
        for (uint32_t &v : config->values) {
            io.num(v);
        }
        for (uint16_t &v : config->shorts) {
            io.num(v);
        }
        io.num(config->feedback[0]);
        io.num(config->feedback[1]);
        io.num(config->reserved);
    }
    // 9. Vehicle configurations.
    for (uint32_t i = 0, n = shape.vehicles; i < n; i++) {
        GetFields io{c.Take(PLAYER_VEHICLE_IMAGE) + 32};
        T_OBJCONFIG wanted{};
        // Both texts are borrowed from the record's buffer and wanted does not own them, so they
        // must not be freed through it.
        wanted.VehicleName.text = const_cast<char *>(c.Text());
        wanted.SkinName.text = const_cast<char *>(c.Text());
        myprintf(1, "Read Car Config %s, skin %s", wanted.VehicleName.text ? wanted.VehicleName.text : "",
                 wanted.SkinName.text ? wanted.SkinName.text : "");
        T_OBJCONFIG *config = Game_NewPlayerObjConfigNode(player, &wanted);
        // The settings are read after the node was made from wanted, so they have to be copied
        // over separately below.
        for (float &v : wanted.settings) {
            io.num(v);
        }
        if (config != nullptr) {
            SetText(&config->SkinName, wanted.SkinName.text);
            std::memcpy(config->settings, wanted.settings, sizeof(wanted.settings));
        }
    }
    // 10. The access table: restored items are not new ones.
    myprintf(1, "Read Access table");
    for (uint32_t i = 0, n = shape.access; i < n; i++) {
        Game_AddPlayerAccess(player, c.Text());
    }
    player->fixed.StateBits = statebits;
    // 11.
    myprintf(1, "Controller");
    SetText(&player->ControllerText, c.Text());
    // 12.
    Game_SetPlayerCategory(player, player->fixed.CategoryId, false);
    // Called for its side effect: entries may have been dropped above, and this sets the counts to
    // what the lists really hold.
    Game_GetPlayerRecordSize(player);
    if (restored != nullptr) {
        *restored = player;
    }
    // The step uses the stored total, so extra bytes between the last text and the end of the
    // record are passed over.
    return record + shape.total;
}

// ---- the configuration record -----------------------------------------------------------------

namespace {

template <typename IO, typename C>
void ConfigFields(IO &io, C &c)
{
    uint32_t setup = 0;   // in memory the resource; 0 in the file and ignored
    io.num(setup);
    io.num(c.major);
    io.num(c.minor);
    io.num(c.flags);
    // The skips step over bytes that have no field. On a write they keep what the caller put there
    // first, so the distances are part of the layout.
    io.p += 4;
    for (auto &w : c.windows) {
        io.num(w);
    }
    // The windows end at offset 28 and the player count starts at 44.
    io.p += 44 - 28;
    io.num(c.playercount);
    io.num(c.computercount);
    io.num(c.introword);
    io.p += 2;
    io.num(c.seed);
    io.num(c.totalsize);
    for (auto &g : c.gamma) {
        io.num(g);
    }
    for (auto &a : c.activeindex) {
        io.num(a);
    }
    io.num(c.previewsize);
    io.p += 340 - 84;
    io.num(c.rankingsize);
    for (auto &r : c.levelrankings) {
        io.num(r);
    }
}

}  // namespace

void Game_NewConfigRecord(T_GAME_CONFIG *config, uint16_t major, uint16_t minor)
{
    // The reset below would lose the link to the open setup, so it is carried across.
    T_TOOL_SETUP *setup = config->setup;
    *config = T_GAME_CONFIG{};
    config->setup = setup;
    config->major = major;
    config->minor = minor;
    config->flags = 51;
    const uint16_t windows[6] = {300, 129, 180, 24, 600, 300};
    std::memcpy(config->windows, windows, sizeof(windows));
    config->seed = 0x1234;
    config->totalsize = GAME_CONFIG_SIZE;
    config->gamma[0] = config->gamma[1] = config->gamma[2] = 1.0f;
    config->previewsize = 256;
}

void Game_WriteConfigRecord(const T_GAME_CONFIG *config, uint8_t *out)
{
    // The kept image goes first and the fields over it. Bytes that ConfigFields skips are
    // therefore saved as they were loaded; the other order would overwrite the current fields with
    // old ones.
    std::memcpy(out, config->image, GAME_CONFIG_SIZE);
    PutFields io{out};
    ConfigFields(io, *config);
}

// Returns false for missing or short data and leaves the record untouched in that case.
bool Game_ReadConfigRecord(T_GAME_CONFIG *config, const uint8_t *bytes, uint32_t size)
{
    if (bytes == nullptr || size < GAME_CONFIG_SIZE) {
        return false;
    }
    // The raw bytes are kept beside the decoded fields for the next write, which needs them for
    // the gaps.
    std::memcpy(config->image, bytes, GAME_CONFIG_SIZE);
    GetFields io{bytes};
    ConfigFields(io, *config);
    return true;
}

// ---- the players file ---------------------------------------------------------------------------

T_GAME_CONFIG *Game_OpenGameConfig(const char *name, uint16_t major, uint16_t minor)
{
    // The game holds one configuration at a time, so the previous one and its setup are released
    // before the new one replaces it.
    Game_CloseGameConfig();
    // A save killed before its rename leaves its temporary file beside the kept one.
    if (const char *path = MakeSessionConfigPath(name)) {
        platform::RemoveLeftoverTemporaries(platform::HostPath(path));
    }
    auto *config = static_cast<T_GAME_CONFIG *>(AllocMemC(sizeof(T_GAME_CONFIG)));
    if (config == nullptr) {
        return nullptr;
    }
    T_TOOL_SETUP *setup = OpenToolSetup(name, 0);
    if (setup == nullptr) {
        setup = CreateToolSetup(name, GAME_CONFIG_SIZE, 0);
    }
    if (setup == nullptr) {
        FreeMem(config, sizeof(T_GAME_CONFIG));
        return nullptr;
    }
    config->setup = setup;
    const auto *bytes = static_cast<const uint8_t *>(setup->config);
    // The version numbers are compared only after a successful read, thanks to the order of the
    // conditions. Either a short block or another version leads to a fresh record, and with its
    // counts at 0 no old player records are looked for.
    if (!Game_ReadConfigRecord(config, bytes, setup->configsize) || config->major != major || config->minor != minor) {
        Game_NewConfigRecord(config, major, minor);
        uint8_t image[GAME_CONFIG_SIZE];
        Game_WriteConfigRecord(config, image);
        WriteToolConfig(setup, image, GAME_CONFIG_SIZE);
    }
    config->setup = setup;
    // Set last, so the failed paths above leave no half-open configuration behind in the global
    // state.
    _GameBase.config = config;
    return config;
}

void Game_CloseGameConfig()
{
    T_GAME_CONFIG *config = _GameBase.config;
    if (config == nullptr) {
        return;
    }
    // Cleared before the memory is released, so the global does not point at a freed record.
    _GameBase.config = nullptr;
    if (config->setup != nullptr) {
        RemoveResource(&config->setup->resource);
    }
    FreeMem(config, sizeof(T_GAME_CONFIG));
}

// Needs the configuration opened by Game_OpenGameConfig; without one it does nothing. Records have
// no index in the file, so each is found from the end of the one before.
void RestorePlayersFromConfig()
{
    T_GAME_CONFIG *config = _GameBase.config;
    if (config == nullptr || config->setup == nullptr) {
        return;
    }
    const auto *bytes = static_cast<const uint8_t *>(config->setup->config);
    // Serves as the end on its own if the stored total lies below GAME_CONFIG_SIZE or is not
    // smaller than the block. With a block of 5000 bytes, a total of 9000 is ignored and the end
    // is 5000.
    const uint32_t size = config->setup->configsize;
    // The image size stored in the record bounds the file as well as the block does.
    const uint32_t end = config->totalsize >= GAME_CONFIG_SIZE && config->totalsize < size ? config->totalsize : size;
    uint32_t at = GAME_CONFIG_SIZE;
    const uint32_t counts[2] = {config->playercount, config->computercount};
    t_List *lists[2] = {&_GameBase.players, &_GameBase.computerplayers};
    for (int l = 0; l < 2; l++) {
        for (uint32_t i = 0; i < counts[l]; i++) {
            // The test keeps end - at from wrapping when the block is shorter than the
            // configuration record. At exactly the end, the size is 0 and the record is refused.
            // Records files are opened for the first list only.
            const uint8_t *next = at <= end ? Game_RestorePlayerFromConfig(lists[l], bytes + at, end - at, l == 0)
                                            : nullptr;
            if (next == nullptr) {
                myprintf(1, "RestorePlayersFromConfig: %u of %u records skipped", unsigned(counts[l] - i),
                         unsigned(counts[l]));
                // The records after a refused one cannot be found: the later lists go too.
                l = 2;
                break;
            }
            at = uint32_t(next - bytes);
        }
    }
    // Counted from the lists again, because skipped records make the stored counts too high.
    config->playercount = uint16_t(CountOf(_GameBase.players));
    config->computercount = uint16_t(CountOf(_GameBase.computerplayers));
    const uint16_t first = config->activeindex[0];
    // An index from the file is used only if it lies below the number of players present;
    // otherwise no player is made active here.
    t_Node *node = first < config->playercount ? StepListEntries(&_GameBase.players, first) : nullptr;
    if (node != nullptr) {
        auto *player = reinterpret_cast<T_PLAYER *>(node);
        myprintf(1, "SetActivePlayer %s", player->Name.text);
        Game_SetActivePlayer(player, 0);
    }
}

void Game_SavePlayers()
{
    T_GAME_CONFIG *config = _GameBase.config;
    if (config == nullptr || config->setup == nullptr) {
        return;
    }
    // The active players are stored as positions in the list, found by walking it. An empty slot,
    // or a player not in the list, keeps the index the slot had before.
    for (uint16_t slot = 0; slot < GAME_ACTIVE_PLAYERS; slot++) {
        T_PLAYER *active = _GameBase.activeplayers[slot];
        if (active == nullptr || _GameBase.players.head == nullptr) {
            continue;
        }
        uint16_t index = 0;
        for (t_Node *n = _GameBase.players.head; n->succ != nullptr; n = n->succ, index++) {
            if (n == &active->node) {
                config->activeindex[slot] = index;
                break;
            }
        }
    }
    config->playercount = uint16_t(CountOf(_GameBase.players));
    config->computercount = uint16_t(CountOf(_GameBase.computerplayers));
    // Every save draws the seed the next run starts from, and the game goes on from it.
    config->seed = uint16_t(uint32_t(GetRandom()) << 1 ^ uint32_t(GetRandom()) >> 7 ^ uint32_t(GetRandom()) << 9);
    Game_SetSeed(uint16_t(config->seed));
    // Summed in 64 bits so that the limit below is tested on the true size and not on a wrapped
    // one.
    uint64_t total = GAME_CONFIG_SIZE;
    t_List *lists[2] = {&_GameBase.players, &_GameBase.computerplayers};
    for (t_List *list : lists) {
        // The image is allocated from this sum, and packing does not check its bounds, so the
        // lists must stay as they are until packing is done.
        ForEach<T_PLAYER>(*list, [&](T_PLAYER &p) { total += Game_GetPlayerRecordSize(&p); });
    }
    if (total > 0x7FFFFFFFu) {
        myprintf(1, "Game_SavePlayers: The players file would be too large");
        return;
    }
    std::vector<uint8_t> image(total);
    // Must be set before the configuration record is written, as the restore uses the stored total
    // as its end.
    config->totalsize = uint32_t(total);
    Game_WriteConfigRecord(config, image.data());
    uint8_t *p = image.data() + GAME_CONFIG_SIZE;
    // Players come before computer players, the order in which RestorePlayersFromConfig applies
    // the two counts.
    for (t_List *list : lists) {
        ForEach<T_PLAYER>(*list, [&](T_PLAYER &player) { p = Game_PackPlayer(&player, p); });
    }
    if (!WriteToolConfig(config->setup, image.data(), uint32_t(total))) {
        myprintf(1, "Game_SavePlayers: No memory for the players file");
    }
}
