/*
 * Flattens the cars of a race into one contiguous block and reads such a block back into views or
 * into a ghost's player. The block has a fixed layout of REPLAY_BLOCK_NAMES bytes followed by the
 * packed texts, which are located by nothing but their sizes and their order. Building and parsing
 * must therefore walk the texts in the same sequence. Parsing copies no text: the pointers it
 * hands out lie inside the caller's block and last no longer than it does. Reading the names and
 * applying a ghost both go through the parser first, so a refused block changes nothing.
 */
#include "game/replays/userblock.h"
#include <cstring>
#include <vector>
#include "exec/byteorder.h"
#include "exec/memory.h"
#include "game/gamebase.h"
#include "game/players/profile.h"
#include "replay/replay.h"

// The header gives its offsets as plain numbers, and these checks tie them together: 16 cars of
// 2672 bytes put the configurations at 42752, and 16 configurations of 64 bytes put the vehicle
// sizes at 43776.
static_assert(REPLAY_BLOCK_CONFIGS == REPLAY_BLOCK_CARS * REPLAY_BLOCK_PLAYER_IMAGE);
static_assert(REPLAY_BLOCK_VEHICLE_SIZES == REPLAY_BLOCK_CONFIGS + REPLAY_BLOCK_CARS * REPLAY_BLOCK_CONFIG_IMAGE);
static_assert(REPLAY_BLOCK_PLAYER_RUNTIME + PLAYER_FIXED_SIZE == REPLAY_BLOCK_PLAYER_IMAGE);
static_assert(REPLAY_BLOCK_SNAPSHOT == REPLAY_BLOCK_PLAYER_RUNTIME + offsetof(T_PLAYER_FIXED, Snapshot));

namespace {

// The configuration image: node (16) and the two STRING slots {0, size}, then the settings.
constexpr uint32_t CONFIG_VEHICLE_SLOT = 16;
constexpr uint32_t CONFIG_SKIN_SLOT = 24;
// Eight settings of 4 bytes from offset 32 fill the 64-byte image exactly, so another setting
// would run into the next car's image.
constexpr uint32_t CONFIG_SETTINGS = 32;

// Counts the closing zero: "abc" gives 4, an empty text 1 and null 0. Null and empty thus stay
// distinct in the block.
uint32_t TextSize(const char *text)
{
    return text != nullptr ? uint32_t(std::strlen(text)) + 1 : 0;
}

const char *Text(const STRING &s)
{
    return s.text;
}

struct CarTexts {
    const char *player = nullptr, *vehicle = nullptr, *skin = nullptr;
};

CarTexts TextsOf(const T_PLAYER *player)
{
    CarTexts t;
    if (player != nullptr) {
        t.player = Text(player->Name);
        if (player->CurrentObjConfig != nullptr) {
            t.vehicle = Text(player->CurrentObjConfig->VehicleName);
            t.skin = Text(player->CurrentObjConfig->SkinName);
        }
    }
    return t;
}

uint8_t *PutText(uint8_t *p, const char *text)
{
    const uint32_t n = TextSize(text);
    if (n != 0) {
        std::memcpy(p, text, n);
    }
    return p + n;
}

// A text of n bytes at the cursor that ends in its zero; null for n = 0.
bool TakeText(const uint8_t *block, uint32_t size, uint32_t *at, uint32_t n, const char **out)
{
    *out = nullptr;
    if (n == 0) {
        return true;
    }
    // Comparing with size - *at avoids an overflow of *at + n, and relies on the cursor never
    // passing size. The first zero must be the text's last byte, so a text with a zero inside is
    // refused too.
    if (n > size - *at || block[*at + n - 1] != 0 || std::memchr(block + *at, 0, n) != block + *at + n - 1) {
        return false;
    }
    *out = reinterpret_cast<const char *>(block + *at);
    *at += n;
    return true;
}

}  // namespace

uint8_t *Game_BuildReplayUserBlock(uint32_t *size, const char *cameraname)
{
    *size = 0;
    const uint32_t cars = _InGameBase.cars < REPLAY_BLOCK_CARS ? _InGameBase.cars : REPLAY_BLOCK_CARS;
    T_PLAYER *first = _GameBase.activeplayers[0];
    const char *eventname = first != nullptr && first->CurrentCategory != nullptr ? Text(first->CurrentCategory->EventName)
                                                                                  : nullptr;
    // The same pointers serve the size count and the copying below, which keeps the two in step.
    CarTexts texts[REPLAY_BLOCK_CARS];
    uint64_t total = REPLAY_BLOCK_NAMES + TextSize(eventname) + TextSize(cameraname);
    for (uint32_t i = 0; i < cars; i++) {
        texts[i] = TextsOf(_InGameBase.racers[i].player);
        total += uint64_t(TextSize(texts[i].player)) + TextSize(texts[i].vehicle) + TextSize(texts[i].skin);
    }
    // The sum is 64 bits wide, so this test sees the true total before it is narrowed for the
    // allocation.
    if (total > REPLAY_USER_MAX) {
        return nullptr;
    }
    // Entries of absent cars and null players are not written below, yet the parser reads all 16,
    // so this memory has to start out as zeros.
    auto *block = static_cast<uint8_t *>(AllocMemC(uint32_t(total)));
    if (block == nullptr) {
        return nullptr;
    }
    std::vector<uint8_t> record;
    for (uint32_t i = 0; i < cars; i++) {
        T_PLAYER *player = _InGameBase.racers[i].player;
        if (player == nullptr) {
            continue;
        }
        // The saved part as the profile record packs it: its first PLAYER_FIXED_SIZE bytes.
        record.resize(Game_GetPlayerRecordSize(player));
        Game_PackPlayer(player, record.data());
        std::memcpy(block + i * REPLAY_BLOCK_PLAYER_IMAGE + REPLAY_BLOCK_PLAYER_RUNTIME, record.data(), PLAYER_FIXED_SIZE);
        uint8_t *config = block + REPLAY_BLOCK_CONFIGS + i * REPLAY_BLOCK_CONFIG_IMAGE;
        // The vehicle size is stored here and again in the table of vehicle sizes; the parser
        // refuses a block where the two differ.
        PutLe32(config + CONFIG_VEHICLE_SLOT + 4, TextSize(texts[i].vehicle));
        PutLe32(config + CONFIG_SKIN_SLOT + 4, TextSize(texts[i].skin));
        if (const T_OBJCONFIG *o = player->CurrentObjConfig) {
            for (uint32_t s = 0; s < REPLAY_BLOCK_SETTINGS; s++) {
                uint32_t bits;
                std::memcpy(&bits, &o->settings[s], 4);
                PutLe32(config + CONFIG_SETTINGS + 4 * s, bits);
            }
        }
        PutLe32(block + REPLAY_BLOCK_VEHICLE_SIZES + 4 * i, TextSize(texts[i].vehicle));
        PutLe32(block + REPLAY_BLOCK_PLAYER_SIZES + 4 * i, TextSize(texts[i].player));
        const uint16_t feedback = player->CurrentDevice != nullptr ? player->CurrentDevice->feedback[0] : 0;
        PutLe16(block + REPLAY_BLOCK_FEEDBACK + 2 * i, feedback);
    }
    PutLe32(block + REPLAY_BLOCK_EVENT + 4, TextSize(eventname));
    PutLe32(block + REPLAY_BLOCK_CAMERA + 4, TextSize(cameraname));
    PutLe32(block + REPLAY_BLOCK_SIZE, uint32_t(total));
    PutLe16(block + REPLAY_BLOCK_LOCAL, _GameBase.playersinrace);
    PutLe16(block + REPLAY_BLOCK_COMPUTER, _InGameBase.computercars);
    // With "Bob", "GT" and no skin, the first car takes 4 + 3 + 0 bytes, so the second car's texts
    // start at 68607.
    uint8_t *p = block + REPLAY_BLOCK_NAMES;
    for (uint32_t i = 0; i < cars; i++) {
        p = PutText(p, texts[i].player);
        p = PutText(p, texts[i].vehicle);
        p = PutText(p, texts[i].skin);
    }
    p = PutText(p, eventname);
    PutText(p, cameraname);
    *size = uint32_t(total);
    return block;
}

bool Game_ParseReplayUserBlock(const uint8_t *block, uint32_t size, T_REPLAY_BLOCK *out)
{
    // The length test comes before the stored size is read, since a shorter block may not reach
    // that field.
    if (block == nullptr || size < REPLAY_BLOCK_NAMES || Le32(block + REPLAY_BLOCK_SIZE) != size) {
        return false;
    }
    T_REPLAY_BLOCK b{};
    uint32_t at = REPLAY_BLOCK_NAMES;
    // Walks all 16 entries whatever number of cars took part; an unused one has sizes of 0 and
    // leaves the cursor where it is.
    for (uint32_t i = 0; i < REPLAY_BLOCK_CARS; i++) {
        const uint8_t *config = block + REPLAY_BLOCK_CONFIGS + i * REPLAY_BLOCK_CONFIG_IMAGE;
        const uint32_t vehicle = Le32(block + REPLAY_BLOCK_VEHICLE_SIZES + 4 * i);
        if (Le32(config + CONFIG_VEHICLE_SLOT + 4) != vehicle) {
            return false;
        }
        T_REPLAY_BLOCK_CAR &car = b.cars[i];
        if (!TakeText(block, size, &at, Le32(block + REPLAY_BLOCK_PLAYER_SIZES + 4 * i), &car.player) ||
            !TakeText(block, size, &at, vehicle, &car.vehicle) ||
            !TakeText(block, size, &at, Le32(config + CONFIG_SKIN_SLOT + 4), &car.skin)) {
            return false;
        }
        for (uint32_t s = 0; s < REPLAY_BLOCK_SETTINGS; s++) {
            const uint32_t bits = Le32(config + CONFIG_SETTINGS + 4 * s);
            std::memcpy(&car.settings[s], &bits, 4);
        }
        car.feedback = Le16(block + REPLAY_BLOCK_FEEDBACK + 2 * i);
    }
    // The cursor must end exactly at size, so surplus bytes after the camera name are refused as
    // well.
    if (!TakeText(block, size, &at, Le32(block + REPLAY_BLOCK_EVENT + 4), &b.event) ||
        !TakeText(block, size, &at, Le32(block + REPLAY_BLOCK_CAMERA + 4), &b.camera) || at != size) {
        return false;
    }
    b.snapshot = block + REPLAY_BLOCK_SNAPSHOT;
    b.size = size;
    b.localplayers = Le16(block + REPLAY_BLOCK_LOCAL);
    b.computerplayers = Le16(block + REPLAY_BLOCK_COMPUTER);
    *out = b;
    return true;
}

bool Game_ReadReplayNames(const uint8_t *block, uint32_t size, STRING *eventname, STRING *cameraname)
{
    T_REPLAY_BLOCK b;
    // The whole block is parsed for two names, so damage in a car's entry refuses them too.
    if (!Game_ParseReplayUserBlock(block, size, &b)) {
        return false;
    }
    AllocString(b.event, eventname);
    AllocString(b.camera, cameraname);
    return true;
}

bool Game_ApplyGhostReplayBlock(T_PLAYER *ghost, const uint8_t *block, uint32_t size)
{
    T_REPLAY_BLOCK b;
    if (ghost == nullptr || !Game_ParseReplayUserBlock(block, size, &b)) {
        return false;
    }
    const T_REPLAY_BLOCK_CAR &car = b.cars[0];
    if (ghost->CurrentDevice != nullptr) {
        ghost->CurrentDevice->feedback[0] = car.feedback;
    }
    AllocString(car.player, &ghost->Name);
    // The node's name is an alias of the player's text and must be set again once AllocString has
    // changed that text.
    ghost->node.name = ghost->Name.text;
    if (T_OBJCONFIG *o = ghost->CurrentObjConfig) {
        AllocString(car.vehicle, &o->VehicleName);
        AllocString(car.skin, &o->SkinName);
        std::memcpy(o->settings, car.settings, sizeof o->settings);
    }
    std::memcpy(ghost->fixed.Snapshot, b.snapshot, REPLAY_BLOCK_SNAPSHOT_BYTES);
    return true;
}
