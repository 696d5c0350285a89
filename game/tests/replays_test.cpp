// The replay user block: a golden block made here from the offset table (never by the code
// under test), read back to the same names and snapshot, and every truncation refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/byteorder.h"
#include "exec/lists.h"
#include "exec/memory.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/replays/userblock.h"

namespace replaystest {

// One player of the race, its configurations its own.
struct Racer {
    T_PLAYER player{};
    T_OBJCONFIG config{};
    T_CATEGORY_CONFIG category{};
    T_CAR_DEVICE_CONFIG device{};

    Racer(const char *name, const char *vehicle, const char *skin, uint16_t feedback, uint8_t shade)
    {
        // The player's lists start empty and have no free function, since nothing in these tests
        // is put on them.
        InitList(&player.DevConfigs, "Dev Configs", nullptr, 0);
        InitList(&player.CategoryConfigs, "Category Configs", nullptr, 0);
        InitList(&player.ObjConfigs, "Obj Configs", nullptr, 0);
        InitList(&player.Access.elements, "Access", nullptr, 0);
        AllocString(name, &player.Name);
        AllocString(vehicle, &config.VehicleName);
        AllocString(skin, &config.SkinName);
        AllocString("TestRing", &category.EventName);
        // Each setting differs by index and by car, so a value copied from the wrong place shows
        // up. With shade 0x21 (33), setting 3 is 30 + 33 = 63.
        for (uint32_t i = 0; i < 8; i++) {
            config.settings[i] = 10.0f * float(i) + shade;
        }
        device.feedback[0] = feedback;
        // The player points at this object's own members, so a Racer must stay where it was built;
        // a copy would still point into the original.
        player.CurrentObjConfig = &config;
        player.CurrentCategory = &category;
        player.CurrentDevice = &device;
        player.fixed.Version = 10;
        player.fixed.FixedSize = 2360;
        player.fixed.Difficulty = 77;
        // The whole snapshot is one repeated byte, which lets Golden rebuild it from Snapshot[0]
        // alone.
        std::memset(player.fixed.Snapshot, shade, sizeof player.fixed.Snapshot);
    }
    ~Racer()
    {
        for (STRING *s : {&player.Name, &config.VehicleName, &config.SkinName, &category.EventName}) {
            FreeString(s);
        }
    }
};

class ReplayBlock : public ::testing::Test {
protected:
    // Both racers outlive TearDown, so the globals never hold a dangling pointer. The empty skin
    // of the second one is there to read back as "" and not as null.
    Racer a{"Ana", "TestCar", "Blue", 55, 0x21};
    Racer b{"Robo", "Other", "", 70, 0x42};

    void SetUp() override
    {
        // The builder is given only a size and a camera, so cars, players and counts have to be in
        // these globals before it is called.
        _InGameBase.racers[0].player = &a.player;
        _InGameBase.racers[1].player = &b.player;
        _InGameBase.cars = 2;
        _InGameBase.computercars = 1;
        _GameBase.playersinrace = 1;
        _GameBase.activeplayers[0] = &a.player;
    }
    void TearDown() override
    {
        Game_ClearInGameBase();
        _GameBase.activeplayers[0] = nullptr;
        _GameBase.playersinrace = 0;
    }

    // The golden: each field put at its offset of the table.
    static std::vector<uint8_t> Golden(const std::vector<Racer *> &cars, const char *event, const char *camera)
    {
        // A stored size counts the closing zero: "Ana" is 4, an empty text is 1, and a null text
        // is 0 and adds no bytes to the names.
        auto size = [](const char *t) { return t != nullptr ? uint32_t(std::strlen(t) + 1) : 0u; };
        std::vector<uint8_t> g(68600, 0);
        std::string names;
        for (size_t i = 0; i < cars.size(); i++) {
            Racer &r = *cars[i];
            // The car images lie 2672 bytes apart and the configurations begin at 42752, which is
            // 16 x 2672. The table therefore has 16 slots, and unused ones stay zero.
            const size_t image = i * 2672;
            PutLe16(&g[image + 312], 10);
            PutLe16(&g[image + 314], 2360);
            // For "Ana" this is 2360 + 20 + 4 = 2384.
            PutLe32(&g[image + 316], 2360 + 5 * 4 + size(r.player.Name.text));   // the packed record: five texts
            PutLe16(&g[image + 312 + 52], 77);
            std::memset(&g[image + 492], r.player.fixed.Snapshot[0], 2048);
            const size_t config = 42752 + i * 64;
            PutLe32(&g[config + 20], size(r.config.VehicleName.text));
            PutLe32(&g[config + 28], size(r.config.SkinName.text));
            for (uint32_t s = 0; s < 8; s++) {
                // The float goes in as its raw bit pattern, because PutLe32 takes an integer and a
                // cast would convert the value.
                uint32_t bits;
                std::memcpy(&bits, &r.config.settings[s], 4);
                PutLe32(&g[config + 32 + 4 * s], bits);
            }
            // The vehicle size is stored twice, here and at offset 20 of the configuration, and
            // the two must agree.
            PutLe32(&g[43776 + 4 * i], size(r.config.VehicleName.text));
            PutLe32(&g[43840 + 4 * i], size(r.player.Name.text));
            PutLe16(&g[43968 + 2 * i], r.device.feedback[0]);
            // The order of the texts is part of the format: name, vehicle and skin car by car,
            // then event and camera. For the two test cars that is 17 + 12 bytes, so the event
            // text starts at 68629.
            for (const char *t : {r.player.Name.text, r.config.VehicleName.text, r.config.SkinName.text}) {
                if (t != nullptr) {
                    names.append(t, std::strlen(t) + 1);
                }
            }
        }
        for (const char *t : {event, camera}) {
            if (t != nullptr) {
                names.append(t, std::strlen(t) + 1);
            }
        }
        PutLe32(&g[44004], size(event));
        PutLe32(&g[44012], size(camera));
        // The block size covers the names as well: with "TestRing" (9) and "Chase" (6) it is 68600
        // + 29 + 15 = 68644.
        PutLe32(&g[44016], uint32_t(68600 + names.size()));
        PutLe16(&g[44020], 1);
        PutLe16(&g[44022], 1);
        g.insert(g.end(), names.begin(), names.end());
        return g;
    }
};

TEST_F(ReplayBlock, ATwoCarBlockEqualsTheGoldenAndReadsBack)
{
    uint32_t size = 0;
    uint8_t *block = Game_BuildReplayUserBlock(&size, "Chase");
    ASSERT_NE(block, nullptr);
    // The bytes are copied and the block is freed at once, so a failing assertion further down
    // leaks nothing.
    const std::vector<uint8_t> built(block, block + size);
    FreeMem(block, size);
    const std::vector<uint8_t> golden = Golden({&a, &b}, "TestRing", "Chase");
    ASSERT_EQ(built.size(), golden.size());
    for (size_t i = 0; i < golden.size(); i++) {
        ASSERT_EQ(built[i], golden[i]) << "first difference at byte " << i;
    }

    T_REPLAY_BLOCK parsed;
    ASSERT_TRUE(Game_ParseReplayUserBlock(built.data(), size, &parsed));
    EXPECT_STREQ(parsed.cars[0].player, "Ana");
    EXPECT_STREQ(parsed.cars[1].vehicle, "Other");
    EXPECT_STREQ(parsed.cars[1].skin, "") << "an empty text is its zero";
    EXPECT_EQ(parsed.cars[2].player, nullptr);
    EXPECT_EQ(parsed.localplayers, 1);
    EXPECT_EQ(parsed.computerplayers, 1);

    STRING event{}, camera{};
    ASSERT_TRUE(Game_ReadReplayNames(built.data(), size, &event, &camera));
    EXPECT_STREQ(event.text, "TestRing");
    EXPECT_STREQ(camera.text, "Chase");
    FreeString(&event);
    FreeString(&camera);

    // The ghost starts with other values in each field compared below, so a match can only have
    // come from the block.
    Racer ghost{"Ghost", "None", "None", 1, 0};
    ASSERT_TRUE(Game_ApplyGhostReplayBlock(&ghost.player, built.data(), size));
    EXPECT_STREQ(ghost.player.Name.text, "Ana");
    EXPECT_STREQ(ghost.config.VehicleName.text, "TestCar");
    EXPECT_STREQ(ghost.config.SkinName.text, "Blue");
    EXPECT_FLOAT_EQ(ghost.config.settings[3], 30.0f + 0x21);
    EXPECT_EQ(ghost.device.feedback[0], 55);
    EXPECT_EQ(std::memcmp(ghost.player.fixed.Snapshot, a.player.fixed.Snapshot, 2048), 0) << "the first car's snapshot";
}

TEST_F(ReplayBlock, EveryTruncationAndDamageIsRefused)
{
    uint32_t size = 0;
    uint8_t *block = Game_BuildReplayUserBlock(&size, nullptr);
    ASSERT_NE(block, nullptr);
    std::vector<uint8_t> good(block, block + size);
    FreeMem(block, size);
    T_REPLAY_BLOCK parsed;
    ASSERT_TRUE(Game_ParseReplayUserBlock(good.data(), size, &parsed));
    EXPECT_EQ(parsed.camera, nullptr);
    // The buffer keeps its full length, so writing the size field is in range even when n ends
    // before offset 44016.
    for (uint32_t n = 0; n < size; n++) {
        // Cut, its size field agreeing: the texts no longer fit.
        PutLe32(&good[44016], n);
        ASSERT_FALSE(Game_ParseReplayUserBlock(good.data(), n, &parsed)) << n << " bytes";
    }
    // The loop left size - 1 in the field; the cases below need a good block to start from.
    PutLe32(&good[44016], size);
    // Here the size field keeps its true value. 44017 cuts through that field, 68600 leaves no
    // texts, and size - 1 drops only the last zero.
    for (uint32_t n : {0u, 4u, 44017u, 68600u, size - 1}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);   // exactly n bytes, for the sanitizer
        EXPECT_FALSE(Game_ParseReplayUserBlock(cut.data(), n, &parsed)) << n << " bytes";
    }
    struct Case {
        uint32_t offset, value;
        const char *what;
    } cases[] = {{43840, 0xFFFFFFFFu, "a name size past the end"},
                 {43776, 3, "vehicle sizes that disagree"},
                 {42752 + 28, 1000, "a skin size past the end"},
                 {44004, 2, "an event text without its zero"},
                 {44016, 1u << 30, "a block size not its own"}};
    // Each case spoils one field of a fresh copy, so the refusal belongs to that field. A vehicle
    // size of 3, for example, contradicts the 8 stored in the configuration.
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        PutLe32(&bad[c.offset], c.value);
        STRING event{}, camera{};
        EXPECT_FALSE(Game_ReadReplayNames(bad.data(), size, &event, &camera)) << c.what;
        // A refused block must leave the output null, so the caller has nothing to free.
        EXPECT_EQ(event.text, nullptr) << c.what;
    }
}

}  // namespace replaystest
