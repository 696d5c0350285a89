// The packed player record, the configuration record and the players file: golden bytes made
// here from the record's offset table (never by the code under test), the restore of older,
// newer, damaged and hostile records as one table, and the players file through the game
// configuration's tool set-up on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "application/toolsetup.h"
#include "exec/byteorder.h"
#include "exec/tests/testing.h"
#include "game/players/profile.h"
#include "game/script/gamescript.h"
#include "game/tests/game_fixture.h"
#include "game/tests/save_under_kill.h"
#include "geodex/numbers.h"
#include "session/session.h"

namespace profiletest {

namespace fs = std::filesystem;
using gametest::GameAppTest;

// The tests rest on this order: category 2 with TestCar and TestRing first, category 7 with Seven
// and Loop. FullGolden spells these names out, so a change here has to be made there too.
constexpr const char *kScript =
    "[Game Resources]\nCATEGORY 2\nVEHICULES TestCar Other\nWORLDS TestRing\nGAMEMODES RACE DUEL\n"
    "CATEGORY 7\nVEHICULES Seven\nWORLDS Loop\n";

// ---- the test's own writer of the record -------------------------------------------------------

struct Bytes {
    // The bytes made so far. The At functions overwrite in place and need an offset already inside
    // the vector; U32, Text and Zero append at the end.
    std::vector<uint8_t> b;
    void At16(size_t o, uint16_t v) { PutLe16(&b[o], v); }
    void At32(size_t o, uint32_t v) { PutLe32(&b[o], v); }
    void AtF(size_t o, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        PutLe32(&b[o], bits);
    }
    void U32(uint32_t v)
    {
        b.resize(b.size() + 4);
        At32(b.size() - 4, v);
    }
    // A text is its length, closing zero included, then its bytes: "Bob" is the number 4 and four
    // bytes, eight in all. A null text is the length 0 alone, so it differs from an empty one,
    // whose length is 1.
    void Text(const char *t)
    {
        if (t == nullptr) {
            U32(0);
            return;
        }
        U32(uint32_t(std::strlen(t) + 1));
        b.insert(b.end(), t, t + std::strlen(t) + 1);
    }
    void Zero(size_t n) { b.resize(b.size() + n, 0); }
};

// The fixed part of a new player with the defaults of the offset table.
Bytes NewFixed(uint32_t categoryid)
{
    // All 2360 bytes start as 0 and only the defaults that differ are set, so Kovalo has its
    // closing zero without being given one. The total size at 4 and the entry counts stay 0 for
    // the caller to fill in.
    Bytes g;
    g.b.assign(2360, 0);
    g.At16(0, 10);
    g.At16(2, 2360);
    std::memcpy(&g.b[20], "Kovalo", 6);
    g.At16(36, 15);
    g.At16(38, 1);
    g.b[43] = 1;
    g.At16(52, 50);
    g.b[57] = 2;
    g.At32(76, 0x8800);
    g.At32(80, 0x21);
    g.At32(84, categoryid);
    g.At16(92, 2008);
    g.b[94] = 3;
    g.b[95] = 1;
    g.b[96] = 12;
    g.b[100] = g.b[101] = g.b[102] = 10;
    for (int i = 0; i < 6; i++) {
        g.b[112 + i] = 1;
    }
    g.At16(120, 0xFE80);
    g.At16(122, 1000);
    g.At16(124, 200);
    g.At16(126, 128);
    g.At32(132, 256);
    g.At32(136, 2048);
    g.At32(140, 256);
    g.b[144] = 2;
    g.b[145] = 2;
    return g;
}

// Full and FullGolden are a pair that must stay in step: one makes a player through the game's
// functions, the other writes by hand the bytes that player has to pack to. HostileGolden and
// Renamed are public because ProfileStart's tests use them as well.
class Profile : public gametest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        _GameBase.newcategory = 2;
        InitList(&_GameBase.computerplayers, "Computer Players", Game_FreePlayerNode, 0);
        OpenGameFolder("game-profile", kScript);
    }
    void TearDown() override
    {
        if (_GameBase.appstate == &state) {
            Game_CloseGameConfig();
            EmptyPlayers();
        }
        CloseGameFolder();
        GameAppTest::TearDown();
    }
    void EmptyPlayers()
    {
        // Slots are cleared before any player is deleted, so none is left pointing at freed
        // memory.
        for (auto &slot : _GameBase.activeplayers) {
            slot = nullptr;
        }
        for (t_List *list : {&_GameBase.players, &_GameBase.computerplayers}) {
            // The null head covers a list that was never initialised. Each pass deletes the head,
            // so the loop ends only because Game_DeletePlayer unlinks the node; the cast needs the
            // node to be T_PLAYER's first member.
            while (list->head != nullptr && !IsListEmpty(list)) {
                Game_DeletePlayer(reinterpret_cast<T_PLAYER *>(list->head));
            }
        }
    }
public:
    using GameAppTest::CountLogged;
    using GameAppTest::log;

    // A player with no configurations (its default texts kept).
    static T_PLAYER *Bare(const char *name)
    {
        T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, name, 2, 0);
        EmptyList(&p->CategoryConfigs, sizeof(T_CATEGORY_CONFIG));
        EmptyList(&p->ObjConfigs, sizeof(T_OBJCONFIG));
        EmptyList(&p->DevConfigs, sizeof(T_CAR_DEVICE_CONFIG));
        EmptyList(&p->Access.elements, sizeof(T_GAME_ELEMENT));
        // These three point at entries of the lists emptied above and would dangle.
        p->CurrentCategory = nullptr;
        p->CurrentObjConfig = nullptr;
        p->CurrentDevice = nullptr;
        return p;
    }
    // Two categories (2, 7), one device, one vehicle and three access items, with values.
    static T_PLAYER *Full(const char *name)
    {
        T_PLAYER *p = Game_CreateNewPlayer(&_GameBase.players, name, 2, 0);
        EmptyList(&p->Access.elements, sizeof(T_GAME_ELEMENT));
        for (const char *item : {"Open", "TestCar", "Loop"}) {
            Game_AddPlayerAccess(p, item);
        }
        auto *c = reinterpret_cast<T_CATEGORY_CONFIG *>(p->CategoryConfigs.head);
        // First and last element of the nine by four podium table, so a wrong extent or stride
        // shows. The device's values and shorts are marked the same way at 0 and 22, and the
        // vehicle's settings at 7, the last of eight.
        c->podium[0][0] = 3;
        c->podium[8][3] = 9;
        c->RacesEntered = 12;
        c->RacesWon = 4;
        T_CAR_DEVICE_CONFIG *d = Game_GetDeviceConfig(p);
        d->values[0] = 0x11111111;
        d->values[22] = 0x22;
        d->shorts[0] = 0x3333;
        d->shorts[22] = 0x44;
        auto *o = reinterpret_cast<T_OBJCONFIG *>(p->ObjConfigs.head);
        o->settings[7] = 12.5f;
        AllocString("Red", &o->SkinName);
        AllocString("pad A", &p->ControllerText);
        return p;
    }
    // The golden record of Full("Bob").
    static std::vector<uint8_t> FullGolden()
    {
        Bytes g = NewFixed(2);
        // The entry counts: one at 8, two categories at 12, one at 16, and three access items in
        // the byte at 58. The entries follow the texts in the order categories, device, vehicle,
        // access, with the controller's text last.
        g.At32(8, 1);
        g.At32(12, 2);
        g.At32(16, 1);
        g.b[58] = 3;
        g.Text("Bob");
        g.Text("keyboard");
        g.Text("G02Pilot");
        g.Text(nullptr);
        const struct {
            uint32_t id;
            const char *vehicle, *event;
            bool values;
        } cats[] = {{2, "TestCar", "TestRing", true}, {7, "Seven", "Loop", false}};
        for (const auto &cat : cats) {
            // Each category is a 128-byte image followed by its two texts. The position is taken
            // before the zeros are added, so that the fields can be set from the image's start.
            const size_t at = g.b.size();
            g.Zero(128);
            if (cat.values) {
                g.At16(at + 32, 3);
                // podium[8][3] is element 8 * 4 + 3 = 35 of two bytes each, 70 bytes past the
                // table's start at 32. The table thus ends at 104, where the category id begins.
                g.At16(at + 32 + (8 * 4 + 3) * 2, 9);
                g.At32(at + 108, 12);
                g.At32(at + 112, 4);
            }
            g.At32(at + 104, cat.id);
            g.At32(at + 116, 1499);
            g.At32(at + 120, 70);
            g.Text(cat.vehicle);
            g.Text(cat.event);
        }
        size_t at = g.b.size();
        g.Zero(168);
        g.At32(at + 24, 0x11111111);
        // Twenty-three words from 24 end at 116, where 23 shorts start that end at 162; the
        // feedback values 50 and 100 follow there.
        g.At32(at + 24 + 22 * 4, 0x22);
        g.At16(at + 116, 0x3333);
        g.At16(at + 116 + 22 * 2, 0x44);
        g.At16(at + 162, 50);
        g.At16(at + 164, 100);
        g.Text("keyboard");
        at = g.b.size();
        g.Zero(64);
        for (int i = 0; i < 8; i++) {
            g.AtF(at + 32 + 4 * i, i == 7 ? 12.5f : 50.0f);
        }
        g.Text("TestCar");
        g.Text("Red");
        for (const char *item : {"Open", "TestCar", "Loop"}) {
            g.Text(item);
        }
        g.Text("pad A");
        // Last, when the length is known: the total covers the fixed part, the texts and all
        // entries.
        g.At32(4, uint32_t(g.b.size()));
        return g.b;
    }
    // Full("Bob") with settings past every range: volumes 200, 900 opponents, no local
    // player, a texture size of 2^30, a view distance of 60,000 and more.
    static std::vector<uint8_t> HostileGolden()
    {
        std::vector<uint8_t> r = FullGolden();
        // The values are past their ranges, above as well as below, while sizes, counts and texts
        // stay right, so the record is read and limited, not refused.
        r[100] = r[101] = r[102] = 200;
        PutLe16(&r[36], 900);
        PutLe16(&r[38], 0);
        PutLe16(&r[122], 60000);
        PutLe16(&r[124], 9000);
        r[128] = 0x80;
        r[131] = 9;
        PutLe32(&r[132], 1000);
        PutLe32(&r[136], 1u << 30);
        PutLe32(&r[140], 3);
        r[144] = 0;
        r[145] = 7;
        r[146] = 100;
        PutLe16(&r[48], 5000);
        return r;
    }
    // A record of FullGolden's shape with another name ("Bob" is its first text).
    static std::vector<uint8_t> Renamed(const std::vector<uint8_t> &r, const char *name)
    {
        // The name is the first text, at 2360. Its eight bytes are the length 4 and "Bob" with its
        // zero, so this works only for a record of that name. The new name's length moves the
        // rest, and the total at 4 is written again.
        std::vector<uint8_t> out(r.begin(), r.begin() + 2360);
        Bytes tail;
        tail.Text(name);
        out.insert(out.end(), tail.b.begin(), tail.b.end());
        out.insert(out.end(), r.begin() + 2360 + 8, r.end());
        PutLe32(&out[4], uint32_t(out.size()));
        return out;
    }
    static std::vector<uint8_t> Pack(T_PLAYER *p)
    {
        // The buffer is exactly the announced size, and the end returned must be the end of it, so
        // the size and pack functions are checked against each other on each use.
        std::vector<uint8_t> out(Game_GetPlayerRecordSize(p));
        EXPECT_EQ(Game_PackPlayer(p, out.data()), out.data() + out.size());
        return out;
    }

};

TEST_F(Profile, PackingEqualsTheGoldenRecords)
{
    // A new player with no configurations: 2,380 bytes plus its texts.
    Bytes bare = NewFixed(2);
    bare.Text("Ann");
    bare.Text("keyboard");
    bare.Text("G02Pilot");
    bare.Text(nullptr);
    bare.Text(nullptr);
    bare.At32(4, uint32_t(bare.b.size()));
    T_PLAYER *ann = Bare("Ann");
    // 2360 for the fixed part and five length words of four bytes give 2380; "Ann", "keyboard" and
    // "G02Pilot" add 4, 9 and 9 with their zeros, 2402 in all.
    EXPECT_EQ(Game_GetPlayerRecordSize(ann), 2380u + 4 + 9 + 9);
    EXPECT_EQ(Pack(ann), bare.b);
    EXPECT_EQ(ann->fixed.TotalSize, bare.b.size());

    // Run-time values never reach the bytes.
    T_PLAYER *bob = Full("Bob");
    // A reference that means something only in the running game: the packed field, at 2228, must
    // be 0 as in the golden record.
    bob->fixed.SnapshotTexture = 0xDEADBEEF;
    const std::vector<uint8_t> golden = FullGolden();
    EXPECT_EQ(Pack(bob), golden);
    EXPECT_EQ(Game_GetPlayerRecordSize(bob), golden.size());
}

TEST_F(Profile, RestoringThenPackingIsByteExact)
{
    // Reserved bytes of the fixed part and of the images set to a pattern survive too.
    std::vector<uint8_t> golden = FullGolden();
    for (size_t o : {46u, 51u, 59u, 72u, 99u, 103u, 105u, 118u, 129u, 149u, 152u, 179u}) {
        golden[o] = uint8_t(0xA0 + o % 16);
    }
    golden[180] = 0x5A;          // the snapshot picture
    golden[2227] = 0xA5;
    PutLe32(&golden[2232 + 31 * 4], 77);   // the last level rank
    golden[2228] = 0x99;         // the texture reference: ignored on read
    // Four length words and 4 + 9 + 9 bytes of text, the fourth text being null, put the first
    // category at 2398.
    const size_t cat = 2360 + 4 * 4 + 4 + 9 + 9;   // the first category image
    PutLe32(&golden[cat + 124], 0xC0FFEE);
    std::vector<uint8_t> expected = golden;
    expected[2228] = 0;
    PutLe32(&expected[64], 0);   // the index is set anew: the first player of the list

    T_PLAYER *restored = nullptr;
    const uint8_t *end = Game_RestorePlayerFromConfig(&_GameBase.players, golden.data(), uint32_t(golden.size()), false,
                                                      &restored);
    ASSERT_EQ(end, golden.data() + golden.size());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->fixed.SnapshotTexture, 0u);
    EXPECT_EQ(restored->node.pri, 0);
    EXPECT_EQ(restored->CurrentCategory->CategoryId, 2u);
    EXPECT_STREQ(restored->CurrentObjConfig->SkinName.text, "Red");
    EXPECT_EQ(Pack(restored), expected);
    for (const char *line : {"Game_RestorePlayerFromConfig", "ReadConfigStrings", "Player : Bob",
                             "Read Device Config keyboard", "Read Car Config TestCar, skin Red", "Read Access table",
                             "Controller"}) {
        EXPECT_EQ(CountLogged(line), 1u) << line;
    }
}

// The record's texts and lists start at the stored fixed size; the golden record with a
// fixed part of that size.
std::vector<uint8_t> WithFixedSize(std::vector<uint8_t> record, uint32_t fixedsize, uint16_t version)
{
    // A shorter part loses its end, a longer one gets filler of 0xEE: 3000 puts 640 such bytes
    // before the first text. The three header fields are written afterwards, so the part must be
    // at least eight bytes long.
    if (fixedsize < 2360) {
        record.erase(record.begin() + fixedsize, record.begin() + 2360);
    } else {
        record.insert(record.begin() + 2360, fixedsize - 2360, uint8_t(0xEE));
    }
    PutLe16(&record[0], version);
    PutLe16(&record[2], uint16_t(fixedsize));
    PutLe32(&record[4], uint32_t(record.size()));
    return record;
}

TEST_F(Profile, OtherVersionsSizesAndDamagedRecords)
{
    const std::vector<uint8_t> golden = FullGolden();
    const size_t lists = 2360 + 4 * 4 + 4 + 9 + 9;
    struct Case {
        const char *what;
        std::vector<uint8_t> record;
        bool refused;
        std::function<void(T_PLAYER *, Profile &)> check;
    };
    std::vector<Case> cases;
    {
        // Version 9, 2,000 bytes of fixed part: its bytes, then defaults, texts found at 2,000.
        std::vector<uint8_t> r = WithFixedSize(golden, 2000, 9);
        r[180] = 0x42;
        PutLe16(&r[36], 7);
        cases.push_back({"version 9, fixed part of 2,000", r, false, [](T_PLAYER *p, Profile &t) {
                             EXPECT_EQ(p->fixed.Version, 10);
                             EXPECT_EQ(p->fixed.FixedSize, 2360);
                             EXPECT_EQ(p->fixed.Opponents, 7);
                             EXPECT_EQ(p->fixed.Snapshot[0], 0x42);
                             // Snapshot starts at 180, so index 1820 is offset 2000, the first
                             // byte the stored part did not hold; it must be a default and not the
                             // first byte of the texts.
                             EXPECT_EQ(p->fixed.Snapshot[2000 - 180], 0) << "past the stored part: default";
                             EXPECT_STREQ(p->PilotName.text, "G02Pilot");
                             EXPECT_EQ(t.CountLogged("Wrong config version"), 1u);
                             // A new player's category configurations, the stored category current.
                             EXPECT_EQ(CountListEntries(&p->CategoryConfigs), 2u);
                             EXPECT_EQ(p->CurrentCategory->CategoryId, 2u);
                         }});
    }
    {
        std::vector<uint8_t> r = golden;
        PutLe16(&r[0], 11);
        PutLe32(&r[84], 7);
        cases.push_back({"version 11", r, false, [](T_PLAYER *p, Profile &t) {
                             EXPECT_EQ(t.CountLogged("Wrong config version"), 1u);
                             EXPECT_STREQ(p->Name.text, "Bob");
                             EXPECT_STREQ(p->DeviceName.text, "keyboard");
                             EXPECT_EQ(CountListEntries(&p->DevConfigs), 0u) << "lists skipped";
                             EXPECT_EQ(p->ControllerText.text, nullptr);
                             EXPECT_EQ(p->CurrentCategory->CategoryId, 7u) << "its fixed part is read";
                             EXPECT_EQ(CountListEntries(&p->CategoryConfigs), 2u) << "a new player's";
                         }});
    }
    {
        std::vector<uint8_t> r = WithFixedSize(golden, 3000, 10);
        cases.push_back({"fixed size 3,000", r, false, [](T_PLAYER *p, Profile &) {
                             EXPECT_EQ(p->fixed.FixedSize, 2360);
                             EXPECT_STREQ(p->ControllerText.text, "pad A");
                             EXPECT_EQ(CountListEntries(&p->CategoryConfigs), 2u);
                         }});
    }
    {
        std::vector<uint8_t> r = golden;
        PutLe32(&r[lists + 104], 99);
        cases.push_back({"unknown category id", r, false, [](T_PLAYER *p, Profile &) {
                             // Category 2 is made anew when it becomes current: the dropped values are not in it.
                             EXPECT_EQ(p->CurrentCategory->CategoryId, 2u);
                             EXPECT_EQ(p->CurrentCategory->RacesEntered, 0u);
                             EXPECT_EQ(CountListEntries(&p->CategoryConfigs), 2u);
                             EXPECT_STREQ(p->ControllerText.text, "pad A") << "the entry was read past";
                         }});
    }
    {
        // Counts outside a 12-byte fixed part are 0, whatever a new player holds.
        std::vector<uint8_t> r = WithFixedSize(golden, 12, 10);
        cases.push_back({"version 10, fixed part of 12", r, false, [](T_PLAYER *p, Profile &) {
                             // No category entry read: only the current one, made anew.
                             EXPECT_EQ(CountListEntries(&p->CategoryConfigs), 1u);
                             EXPECT_EQ(p->CurrentCategory->CategoryId, 2u);
                         }});
    }
    {
        std::vector<uint8_t> r = golden;
        // Three categories announced, two stored: the third would be read from the device's bytes.
        PutLe32(&r[12], 3);
        cases.push_back({"a count one past the record", r, true, nullptr});
        r = golden;
        // A fourth item would use up the controller's text, "pad A", and leave nothing for that
        // text itself.
        r[58] = 4;
        cases.push_back({"an access count one past", r, true, nullptr});
        r = golden;
        // The length of the first category's vehicle text. Added in 32 bits to the offset after
        // it, 2530, it would wrap round to 2514, inside the record, so the length has to be
        // compared with the bytes left.
        PutLe32(&r[lists + 128], 0xFFFFFFF0u);
        cases.push_back({"a text length past the end (4 GiB)", r, true, nullptr});
        r = golden;
        PutLe32(&r[4], 2000);
        cases.push_back({"a total size below the fixed part", r, true, nullptr});
        r = golden;
        r[r.size() - 1] = 'x';
        cases.push_back({"a text without its zero", r, true, nullptr});
        r = golden;
        PutLe32(&r[4], uint32_t(r.size() + 1));
        cases.push_back({"a total size past the buffer", r, true, nullptr});
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the restored player is the only one and a refused record
        // shows as an empty list.
        EmptyPlayers();
        log.clear();
        T_PLAYER *p = nullptr;
        const uint8_t *end =
            Game_RestorePlayerFromConfig(&_GameBase.players, c.record.data(), uint32_t(c.record.size()), false, &p);
        if (c.refused) {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(p, nullptr);
            EXPECT_TRUE(IsListEmpty(&_GameBase.players)) << "nothing applied";
            continue;
        }
        ASSERT_EQ(end, c.record.data() + c.record.size());
        ASSERT_NE(p, nullptr);
        c.check(p, *this);
    }
}

TEST_F(Profile, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> golden = FullGolden();
    // The stored total stays at the full length while the buffer is given as n bytes, so each n, 0
    // included, must be refused, and the list checked at the end shows that no attempt left a
    // player.
    for (uint32_t n = 0; n < golden.size(); n++) {
        ASSERT_EQ(Game_RestorePlayerFromConfig(&_GameBase.players, golden.data(), n, false), nullptr) << n;
    }
    EXPECT_TRUE(IsListEmpty(&_GameBase.players));
}

TEST_F(Profile, AHostileRecordIsClampedAndABadNameRefused)
{
    const std::vector<uint8_t> r = HostileGolden();
    T_PLAYER *p = nullptr;
    ASSERT_NE(Game_RestorePlayerFromConfig(&_GameBase.players, r.data(), uint32_t(r.size()), false, &p), nullptr);
    const T_PLAYER_FIXED &f = p->fixed;
    // A value out of range becomes the nearest limit, not the default: the view distance of 60,000
    // ends at 4000 where a new player has 1000. Volumes of 200 end at 10, 900 opponents at 15 and
    // no local player at 1.
    EXPECT_EQ(f.MusicVolume, 10);
    EXPECT_EQ(f.EffectsVolume, 10);
    EXPECT_EQ(f.Opponents, 15);
    EXPECT_EQ(f.LocalPlayers, 1);
    EXPECT_EQ(f.ViewDistance, 4000);
    EXPECT_EQ(f.FarDetail, 500);
    EXPECT_EQ(f.OpponentDetail, -3);
    EXPECT_EQ(f.SceneDetail, 3);
    EXPECT_EQ(f.EnvMapMode, 2);
    EXPECT_EQ(f.EnvMapSize, 512u);
    EXPECT_EQ(f.TextureSize, 4096u);
    EXPECT_EQ(f.ShadowMapSize, 64u);
    EXPECT_EQ(f.SceneQuality, 1);
    EXPECT_EQ(f.ShadowMode, 2);
    // With no countries loaded the count is 0; the 1 then still lets index 0 pass, as no number is
    // below 0.
    EXPECT_LT(f.Country, std::max(1u, CountMTextFields(&_GameBase.countries)));

    // The same record named "../x": refused with its line, no player made.
    const std::vector<uint8_t> bad = Renamed(r, "../x");
    EmptyPlayers();
    EXPECT_EQ(Game_RestorePlayerFromConfig(&_GameBase.players, bad.data(), uint32_t(bad.size()), false), nullptr);
    EXPECT_EQ(CountLogged("A player name that cannot name a file is refused"), 1u);
    EXPECT_TRUE(IsListEmpty(&_GameBase.players));
}

TEST_F(Profile, ANewConfigurationRecord)
{
    Bytes g;
    g.b.assign(472, 0);
    g.At16(4, 1);
    g.At16(6, 12);
    g.At32(8, 51);
    const uint16_t windows[6] = {300, 129, 180, 24, 600, 300};
    for (int i = 0; i < 6; i++) {
        g.At16(16 + 2 * i, windows[i]);
    }
    g.At32(52, 0x1234);
    g.At32(56, 472);
    for (int i = 0; i < 3; i++) {
        g.AtF(60 + 4 * i, 1.0f);
    }
    g.At32(80, 256);
    T_GAME_CONFIG config{};
    // An address that is only compared, never followed: filling in a new record must leave the
    // set-up pointer as it was.
    config.setup = reinterpret_cast<T_TOOL_SETUP *>(uintptr_t(0x1000));
    Game_NewConfigRecord(&config, 1, 12);
    std::vector<uint8_t> bytes(472);
    Game_WriteConfigRecord(&config, bytes.data());
    EXPECT_EQ(bytes, g.b);
    EXPECT_EQ(config.setup, reinterpret_cast<T_TOOL_SETUP *>(uintptr_t(0x1000)));

    // Read back with the ranking sizes and a reserved pattern: all of it survives.
    g.At32(340, 500);
    g.At32(344 + 31 * 4, 31);
    g.b[12] = 0x77;
    g.b[400 - 80] = 0x66;
    // The first word is not kept: it goes in as all ones and must be written as 0, which is why
    // the expected bytes are put back to 0 below.
    PutLe32(&g.b[0], 0xFFFFFFFF);
    T_GAME_CONFIG read{};
    EXPECT_FALSE(Game_ReadConfigRecord(&read, g.b.data(), 471));
    ASSERT_TRUE(Game_ReadConfigRecord(&read, g.b.data(), 472));
    EXPECT_EQ(read.rankingsize, 500u);
    EXPECT_EQ(read.levelrankings[31], 31u);
    Game_WriteConfigRecord(&read, bytes.data());
    PutLe32(&g.b[0], 0);
    EXPECT_EQ(bytes, g.b);
}

TEST_F(Profile, ThePlayersFileRoundTripsThroughTheToolSetup)
{
    ASSERT_NE(Game_OpenGameConfig("AppZVXConfig", 1, 12), nullptr);
    T_PLAYER *ann = Full("Ann");
    T_PLAYER *bob = Full("Bob");
    ann->fixed.reserved46 = 0xABCD;
    bob->fixed.reserved152[27] = 0x5C;
    T_PLAYER *cpu = Game_CreateNewPlayer(&_GameBase.computerplayers, "Robo", 7, 0);
    ASSERT_NE(cpu, nullptr);
    cpu->fixed.RandomNumber = 13;
    // Bob, second in the list, takes slot 0 and Ann slot 1, so the stored indices 1 and 0 cannot
    // be mistaken for plain list order.
    Game_SetActivePlayer(bob, 0);
    Game_SetActivePlayer(ann, 1);
    _GameBase.config->image[300] = 0x3C;   // a reserved byte of the configuration record
    // The index is the list position when restored.
    bob->fixed.Index = 1;
    cpu->fixed.Index = 2;   // computer players count after the local ones
    const std::vector<uint8_t> packed[3] = {Pack(ann), Pack(bob), Pack(cpu)};
    Game_SavePlayerInfo();
    const uint32_t seed = _GameBase.config->seed;
    EXPECT_LT(seed, 0x10000u);
    // The game's generator goes on from the stored seed.
    const int32_t next = GetRandom();
    // The save left the generator seeded with the number it stored, so seeding again from that
    // number must repeat the draw just made.
    SeedRandom(seed);
    EXPECT_EQ(GetRandom(), next);

    // As the next start reads it: in a fresh process, then here.
    Game_CloseGameConfig();
    // With the configuration closed and no player left, what is read next can come only from disk.
    EmptyPlayers();
    EXPECT_TRUE(fs::exists(session / "AppZVXConfig.icfg"));
    std::string expected;
    // Local players first, then the computer player, the order in which ReadBackChild packs them
    // again.
    for (const auto &record : packed) {
        expected.append(record.begin(), record.end());
    }
    exectest::Write(session / "expected.bin", expected);
    EXPECT_EQ(savekill::RunToEnd("Profile.ReadBackChild", session.string()), 0) << "read back in a fresh process";
    T_GAME_CONFIG *config = Game_OpenGameConfig("AppZVXConfig", 1, 12);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->playercount, 2);
    EXPECT_EQ(config->computercount, 1);
    EXPECT_EQ(config->seed, seed);
    EXPECT_EQ(config->activeindex[0], 1);
    EXPECT_EQ(config->activeindex[1], 0);
    EXPECT_EQ(config->image[300], 0x3C);
    EXPECT_EQ(config->totalsize, 472u + packed[0].size() + packed[1].size() + packed[2].size());
    RestorePlayersFromConfig();
    EXPECT_EQ(CountLogged("SetActivePlayer Bob"), 1u);
    EXPECT_EQ(CountListEntries(&_GameBase.players), 2u);
    EXPECT_EQ(CountListEntries(&_GameBase.computerplayers), 1u);
    ASSERT_NE(Game_GetActivePlayer(), nullptr);
    EXPECT_STREQ(Game_GetActivePlayer()->Name.text, "Bob");
    auto *a = reinterpret_cast<T_PLAYER *>(_GameBase.players.head);
    auto *b = reinterpret_cast<T_PLAYER *>(a->node.succ);
    auto *c = reinterpret_cast<T_PLAYER *>(_GameBase.computerplayers.head);
    EXPECT_EQ(Pack(a), packed[0]);
    EXPECT_EQ(Pack(b), packed[1]);
    EXPECT_EQ(Pack(c), packed[2]);
    EXPECT_EQ(a->fixed.reserved46, 0xABCD);
    EXPECT_EQ(CountLogged("ReadRecordsFile"), 2u) << "only local players open their records files";
    EXPECT_NE(a->RecordsFile, nullptr);
    EXPECT_EQ(c->RecordsFile, nullptr);
}

TEST_F(Profile, ARefusedRecordKeepsThoseBeforeIt)
{
    ASSERT_NE(Game_OpenGameConfig("AppZVXConfig", 1, 12), nullptr);
    Full("Ann");
    Full("Bob");
    Game_CreateNewPlayer(&_GameBase.computerplayers, "Robo", 7, 0);
    Game_SavePlayers();
    T_TOOL_SETUP *setup = _GameBase.config->setup;
    auto *bytes = static_cast<uint8_t *>(setup->config);
    // The players' records follow the 472 bytes of the configuration; Ann's own total, at 4 in her
    // record, leads to Bob's.
    const uint32_t first = Le32(bytes + 472 + 4);
    bytes[472 + first + 12] = 0x7F;   // Bob's category count: far past the file
    const T_GAME_CONFIG kept = *_GameBase.config;
    EmptyPlayers();
    // Two local players and one computer player are announced; afterwards the counts must say what
    // was really made, one and none.
    _GameBase.config->playercount = 2;
    _GameBase.config->computercount = 1;
    RestorePlayersFromConfig();
    // The damaged record gives no end to go on from, so Robo, stored after Bob, is not read
    // either.
    EXPECT_EQ(CountListEntries(&_GameBase.players), 1u);
    EXPECT_STREQ(reinterpret_cast<T_PLAYER *>(_GameBase.players.head)->Name.text, "Ann");
    EXPECT_EQ(_GameBase.config->playercount, 1);
    EXPECT_EQ(_GameBase.config->computercount, 0);
    EXPECT_EQ(CountLogged("RestorePlayersFromConfig: 1 of 2 records skipped"), 1u);
    EXPECT_EQ(std::memcmp(_GameBase.config->gamma, kept.gamma, sizeof(kept.gamma)), 0) << "the record stays";
}

// The fresh process of the players file's round trip: the players read back pack to the bytes
// the parent saved, with Bob active.
TEST_F(Profile, ReadBackChild)
{
    // Runs only in the process that the round-trip test starts; in an ordinary run, and in the
    // kill test's child, which reports, it is skipped.
    if (!savekill::IsChild() || savekill::Reports()) {
        GTEST_SKIP() << "run by ThePlayersFileRoundTripsThroughTheToolSetup";
    }
    // The fixture has opened a folder of its own, so the session is pointed at the parent's,
    // closing backslash included, before the configuration is opened.
    AllocString((std::string(savekill::Folder()) + "\\").c_str(), &_SessionBase.sessionfolder);
    ASSERT_NE(Game_OpenGameConfig("AppZVXConfig", 1, 12), nullptr);
    RestorePlayersFromConfig();
    ASSERT_EQ(CountListEntries(&_GameBase.players), 2u);
    ASSERT_EQ(CountListEntries(&_GameBase.computerplayers), 1u);
    ASSERT_NE(Game_GetActivePlayer(), nullptr);
    EXPECT_STREQ(Game_GetActivePlayer()->Name.text, "Bob");
    std::vector<uint8_t> all;
    for (t_List *list : {&_GameBase.players, &_GameBase.computerplayers}) {
        // The list ends in a node with no successor, which is not an entry, so the loop stops at
        // it without packing it.
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            const std::vector<uint8_t> one = Pack(reinterpret_cast<T_PLAYER *>(n));
            all.insert(all.end(), one.begin(), one.end());
        }
    }
    EXPECT_EQ(all, exectest::ReadBytes(fs::path(savekill::Folder()) / "expected.bin"));
}

// The child of the kill test: saves the players file in a loop, each version different in
// contents and size.
TEST_F(Profile, SaveLoopChild)
{
    if (!savekill::Reports()) {
        GTEST_SKIP() << "run by SavedPlayersFileSurvivesKills";
    }
    AllocString((std::string(savekill::Folder()) + "\\").c_str(), &_SessionBase.sessionfolder);
    ASSERT_NE(Game_OpenGameConfig("AppZVXConfig", 1, 12), nullptr);
    RestorePlayersFromConfig();
    ASSERT_EQ(CountListEntries(&_GameBase.players), 2u);
    auto *ann = reinterpret_cast<T_PLAYER *>(_GameBase.players.head);
    // The process id as the seed gives each child its own run of sizes; in the extra text it keeps
    // versions from two children from being equal.
    std::mt19937 random{uint32_t(getpid())};
    // The loop has no end because the parent's kill ends the process, at whatever step of a save
    // it has reached.
    for (uint32_t k = 0;; k++) {
        const std::string extra = std::to_string(getpid()) + "/" + std::to_string(k);
        AllocString(extra.c_str(), &ann->PilotExtra);
        AllocString(std::string(random() % 20000, char('a' + k % 26)).c_str(), &ann->ControllerText);
        ann->fixed.Snapshot[k % 2048] = uint8_t(k);
        Game_SavePlayers();
        T_TOOL_SETUP *setup = _GameBase.config->setup;
        // Reported before the save, not after: a kill between the two leaves a reported version
        // that never reached the disk, which does no harm. In the other order a version on disk
        // could be one the parent does not know.
        savekill::Report(static_cast<const uint8_t *>(setup->config), setup->configsize);
        ASSERT_NE(SaveResource(&setup->resource), 0u);
    }
}

TEST_F(Profile, SavedPlayersFileSurvivesKills)
{
    if (savekill::IsChild()) {
        GTEST_SKIP();
    }
    ASSERT_NE(Game_OpenGameConfig("AppZVXConfig", 1, 12), nullptr);
    Full("Ann");
    Full("Bob");
    Game_SavePlayerInfo();
    T_TOOL_SETUP *first = _GameBase.config->setup;
    // The file as it is before any child runs: a kill before the first save is complete leaves
    // this version, which the children do not report.
    const uint64_t initial = savekill::Digest(static_cast<const uint8_t *>(first->config), first->configsize);
    Game_CloseGameConfig();
    EmptyPlayers();
    int replaced = 0, torn = 0;
    savekill::Run("Profile.SaveLoopChild", session.string(), 300, 4000, [&](int kill, const std::set<uint64_t> &saved) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        for (const auto &entry : fs::directory_iterator(session)) {
            const std::string name = entry.path().filename().string();
            // A name that begins like the players file but goes on is what a save cut off in the
            // middle left. It has to be counted before the file is opened, which clears such
            // leftovers away.
            torn += name.rfind("AppZVXConfig.icfg", 0) == 0 && name != "AppZVXConfig.icfg" ? 1 : 0;
        }
        // What the next start sees: leftovers of the killed save go when the file is opened.
        T_GAME_CONFIG *config = Game_OpenGameConfig("AppZVXConfig", 1, 12);
        ASSERT_NE(config, nullptr);
        T_TOOL_SETUP *setup = config->setup;
        ASSERT_GE(setup->configsize, GAME_CONFIG_SIZE) << "a players file, not a new one";
        const uint64_t h = savekill::Digest(static_cast<const uint8_t *>(setup->config), setup->configsize);
        // Whole versions only: the first one or one that a child reported. A mix of two would have
        // a digest found in neither.
        EXPECT_TRUE(h == initial || saved.count(h) == 1) << "a version that was saved";
        replaced += h != initial ? 1 : 0;
        RestorePlayersFromConfig();
        EXPECT_EQ(CountListEntries(&_GameBase.players), 2u);
        for (const auto &entry : fs::directory_iterator(session)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file()) {
                EXPECT_TRUE(name == "AppZVXConfig.icfg" || name.rfind("AppZVXRecords_", 0) == 0)
                    << "left behind: " << name;
            }
        }
        // Closed and emptied here, as the next child opens the same file and the next round
        // restores into empty lists.
        Game_CloseGameConfig();
        EmptyPlayers();
    });
    // These two guard the test itself: with no replacement or no torn save seen, the kills missed
    // the moments the checks above are for.
    EXPECT_GT(replaced, 0) << "the kills came while saves were replacing the file";
    EXPECT_GT(torn, 0) << "some kills came in the middle of a save";
}

}  // namespace profiletest

namespace profiletest {

// The game as a session opens it, twice: the first run makes "Default" and saves the players
// file as it closes, the next one starts from that file; a damaged file starts a new player.
class ProfileStart : public GameAppTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder = exectest::UniqueTempFolder("game-profile-start");
        AllocString((exectest::Sys(folder) + "\\").c_str(), &_SessionBase.sessionfolder);
        // Sends the tool set-ups' files to the session folder, so what the game saves stays in the
        // temporary folder.
        SetToolSetupPathHook(MakeSessionConfigPath);
    }
    void TearDown() override
    {
        // The game is closed first, since closing saves the players file and still needs the path
        // hook and the folder, which are taken away only after it.
        CloseGame();
        SetToolSetupPathHook(nullptr);
        FreeString(&_SessionBase.sessionfolder);
        exectest::RemoveTempFolder(folder);
        GameAppTest::TearDown();
    }
    fs::path folder;
};

TEST_F(ProfileStart, TheGameStartsFromItsPlayersFile)
{
    ASSERT_NE(OpenGame(), nullptr);
    EXPECT_EQ(CountLogged("Game_CreateNewLocalPlayer"), 1u);
    ASSERT_NE(Game_GetActivePlayer(), nullptr);
    // 4 differs from the default of 10, so it can come back only from the file.
    Game_GetActivePlayer()->fixed.MusicVolume = 4;
    CloseGame();
    const fs::path file = folder / "AppZVXConfig.icfg";
    ASSERT_TRUE(fs::exists(file)) << "saved as the game closed";

    log.clear();
    ASSERT_NE(OpenGame(), nullptr);
    EXPECT_EQ(CountLogged("Game_CreateNewLocalPlayer"), 0u);
    EXPECT_EQ(CountLogged("SetActivePlayer Default"), 1u);
    ASSERT_NE(Game_GetActivePlayer(), nullptr);
    EXPECT_EQ(Game_GetActivePlayer()->fixed.MusicVolume, 4);
    CloseGame();

    // The same file with its player record cut short: the configuration stays, a new player
    // is made.
    std::vector<uint8_t> bytes = exectest::ReadBytes(file);
    ASSERT_GT(bytes.size(), 600u);
    // After the resource's header come eight bytes, with the blob's length in the second four. The
    // blob starts with the configuration record, and the first player follows it.
    const uint32_t blob = Le32(&bytes[RESOURCE_HEADER_SIZE + 4]);
    uint8_t *record = &bytes[RESOURCE_HEADER_SIZE + 8 + GAME_CONFIG_SIZE];
    ASSERT_GT(blob, GAME_CONFIG_SIZE + 8);
    // The player record's stored total, now far past the end of the file. The configuration record
    // before it is untouched, so only the player has to be made anew.
    PutLe32(record + 4, 0xFFFFFFF0u);
    exectest::Write(file, std::string(bytes.begin(), bytes.end()));
    log.clear();
    ASSERT_NE(OpenGame(), nullptr);
    EXPECT_EQ(CountLogged("Game_RestorePlayerFromConfig: A damaged record"), 1u);
    EXPECT_EQ(CountLogged("Game_CreateNewLocalPlayer"), 1u);
    EXPECT_NE(Game_GetActivePlayer(), nullptr);
}

}  // namespace profiletest

namespace profiletest {

// The game started from a players file that came from outside: a hostile record starts
// clamped; a record whose name would lead out of the session folder is refused and the game
// makes its own player; no file is made but in the session folder.
TEST_F(ProfileStart, TheGameStartsFromAHostileOrBadlyNamedPlayersFile)
{
    ASSERT_NE(OpenGame(), nullptr);
    CloseGame();
    struct Row {
        const char *what;
        std::vector<uint8_t> record;
        bool refused;
    };
    const std::vector<uint8_t> hostile = Profile::HostileGolden();
    const Row rows[] = {
        {"a hostile record", hostile, false},
        {"the same record named ../x", Profile::Renamed(hostile, "../x"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The players file as it might arrive: the configuration record kept, one player.
        T_GAME_CONFIG *config = Game_OpenGameConfig("AppZVXConfig", 1, 12);
        ASSERT_NE(config, nullptr);
        std::vector<uint8_t> image(GAME_CONFIG_SIZE);
        Game_WriteConfigRecord(config, image.data());
        image.insert(image.end(), row.record.begin(), row.record.end());
        // One local player and no computer players, and the total length again, as the blob now
        // ends with the row's player instead of those saved before.
        PutLe16(&image[44], 1);
        PutLe16(&image[46], 0);
        PutLe16(&image[72], 0);
        PutLe32(&image[56], uint32_t(image.size()));
        ASSERT_TRUE(WriteToolConfig(config->setup, image.data(), uint32_t(image.size())));
        ASSERT_NE(SaveResource(&config->setup->resource), 0u);
        Game_CloseGameConfig();

        log.clear();
        ASSERT_NE(OpenGame(), nullptr);
        T_PLAYER *active = Game_GetActivePlayer();
        ASSERT_NE(active, nullptr);
        if (row.refused) {
            EXPECT_EQ(CountLogged("A player name that cannot name a file is refused"), 1u);
            EXPECT_EQ(CountLogged("Game_CreateNewLocalPlayer"), 1u);
            EXPECT_STREQ(active->Name.text, "Default");
        } else {
            EXPECT_STREQ(active->Name.text, "Bob");
            EXPECT_EQ(active->fixed.MusicVolume, 10);
            EXPECT_EQ(active->fixed.Opponents, 15);
            EXPECT_EQ(active->fixed.LocalPlayers, 1);
            EXPECT_EQ(active->fixed.ViewDistance, 4000);
            EXPECT_EQ(active->fixed.TextureSize, 4096u);
        }
        CloseGame();
        // "../x" put into the records file's name would end in x.ini.crf, so the parent folder and
        // the session folder are both searched for it, and the session folder must hold plain
        // files only.
        EXPECT_FALSE(fs::exists(folder.parent_path() / "x.ini.crf"));
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = fs::relative(entry.path(), folder).string();
            EXPECT_TRUE(entry.is_regular_file() && name.find('/') == std::string::npos) << "made: " << name;
            EXPECT_EQ(name.find("x.ini"), std::string::npos) << name;
        }
    }
}

}  // namespace profiletest
