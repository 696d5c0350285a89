// The rules of a race by game mode, the record kinds of the game modes, and the sizes and
// places the level install chooses: texture sizes from the free video memory and the grid
// positions of the local players.
#include <algorithm>
#include <cstring>

#include "game/players/players.h"
#include "game/race/race.h"
#include "game/records/records.h"
#include "limner/display.h"

namespace {

// Full field size; the computer cars fill whatever the players in the race leave of it.
constexpr uint16_t kAllCars = 16;

// Stores the count low byte first across two rule bytes, so 300 becomes 44 and 1. Bits above the
// sixteenth are dropped.
void SetComputerCars(T_LEVEL_RULES &rules, uint32_t cars)
{
    rules.bytes[RULE_COMPUTER_CARS] = uint8_t(cars);
    rules.bytes[RULE_COMPUTER_CARS + 1] = uint8_t(cars >> 8);
}

void Set(T_LEVEL_RULES &rules, std::initializer_list<uint32_t> bytes)
{
    for (uint32_t b : bytes) {
        rules.bytes[b] = 1;
    }
}

}  // namespace

void Game_SetupLevelRules(T_PLAYER *player, uint32_t submode)
{
    T_GAME_BASE &g = _GameBase;
    T_LEVEL_RULES &rules = g.rules;
    // Clearing first lets each mode name just the rules it turns on. A mode without a case, such
    // as 5, keeps all of them at zero.
    std::memset(&rules, 0, sizeof(rules));
    const uint32_t flags = player != nullptr ? player->fixed.Flags : 0;
    const bool own = (flags & PLAYER_OWN_RULES) != 0;
    const bool keepdamage = (flags & PLAYER_KEEP_DAMAGE) != 0;
    const uint8_t laps = player != nullptr ? player->fixed.CustomLaps : 0;
    // The test keeps the unsigned subtraction from wrapping: 3 players leave 13 places, 16 or more
    // leave none.
    const uint32_t field = g.playersinrace < kAllCars ? kAllCars - g.playersinrace : 0;
    const uint32_t asked = g.computerplayercount;
    switch (g.GameMode) {
    case 0:
        Set(rules, {7, RULE_RESTORE_STATES, 11});
        rules.bytes[RULE_DAMAGE] = keepdamage ? 1 : 0;
        break;
    case 1:
        Set(rules, {7, RULE_RESTORE_STATES, RULE_COUNTDOWN, 11});
        // With own rules the asked count and the profile's laps apply; otherwise it is a full
        // field, damage on and 6 laps. The keep-damage flag turns damage on in both cases.
        SetComputerCars(rules, own ? asked : field);
        rules.bytes[RULE_DAMAGE] = keepdamage || !own ? 1 : 0;
        rules.bytes[RULE_LAPS] = own ? laps : 6;
        break;
    case 2:
        Set(rules, {7, RULE_RESTORE_STATES, RULE_COUNTDOWN, 11});
        SetComputerCars(rules, field);
        rules.bytes[RULE_LAPS] = 3;
        break;
    case 3:
        Set(rules, {7, RULE_RESTORE_STATES, RULE_COUNTDOWN, 11});
        SetComputerCars(rules, 1);
        rules.bytes[RULE_DAMAGE] = keepdamage || !own ? 1 : 0;
        rules.bytes[RULE_LAPS] = own ? laps : 2;
        // Setup also restarts the duel's round count, so a repeated call in mid-duel puts it back
        // to 0.
        g.duelround = 0;
        g.duelrounds = own && player != nullptr ? player->fixed.CupRaces : 2;
        break;
    case 4:
    case 6:
    case 7:
        Set(rules, {RULE_RESTORE_STATES, RULE_COUNTDOWN, 11});
        if (g.GameMode == 4) {
            rules.bytes[7] = 1;
        }
        SetComputerCars(rules, own ? asked : field);
        rules.bytes[RULE_DAMAGE] = keepdamage || !own ? 1 : 0;
        rules.bytes[RULE_LAPS] = own ? laps : 6;
        break;
    case 8:
        Set(rules, {RULE_RESTORE_STATES, RULE_COUNTDOWN, RULE_MODE_8, RULE_COMPUTER_SETUP, RULE_DAMAGE});
        SetComputerCars(rules, asked);
        break;
    case 9:
        Set(rules, {7, RULE_COUNTDOWN, RULE_DAMAGE, 11});
        rules.bytes[RULE_GHOST] = submode != 1 ? 1 : 0;
        break;
    case 10:
        Set(rules, {4, RULE_CONTROLS_HELD});
        break;
    case 11:
        Set(rules, {RULE_OUT_OF_RACE, 4, RULE_CONTROLS_HELD, RULE_RESTORE_STATES, RULE_COUNTDOWN, 11});
        SetComputerCars(rules, field);
        break;
    default:
        break;
    }

    // Clearing before setting keeps a previous race's flags from carrying over. This has to follow
    // the switch, because GAME_DAMAGE is taken from the finished damage rule.
    Game_ClearFlags(GAME_ALTERNATIVE_CAR | GAME_OPEN_MODE_2 | GAME_JET_ALLOWED | GAME_DAMAGE);
    const uint32_t options = g.GameOptions.load();
    uint32_t set = GAME_JET_ALLOWED;
    set |= (options & GAMEOPT_RACE_OPTION_1) != 0 ? GAME_ALTERNATIVE_CAR : 0;
    set |= (options & GAMEOPT_RACE_OPTION_2) != 0 ? GAME_OPEN_MODE_2 : 0;
    set |= rules.bytes[RULE_DAMAGE] == 1 ? GAME_DAMAGE : 0;
    Game_SetFlags(set);

    // The profile keeps the tire-mark level in its word at offset 126 (128 at default).
    g.tiremarks = player != nullptr ? player->fixed.reserved126 : 0;
    g.racevalue = 100;
    // Modes 6 and 7 use the category's skill, cut to 16 bits. Without a player or category, and in
    // modes above 7, the value stays 100.
    if (player != nullptr && g.GameMode <= 5) {
        g.racevalue = player->fixed.Difficulty;
    } else if (player != nullptr && (g.GameMode == 6 || g.GameMode == 7) && player->CurrentCategory != nullptr) {
        g.racevalue = uint16_t(player->CurrentCategory->Skill);
    }
    _InGameBase.scenedetail = player != nullptr ? player->fixed.SceneDetail : 0;
}

uint32_t Game_GetRecordKindForMode(uint16_t gamemode)
{
    switch (gamemode) {
    case 0:
    case 9:
        return 1;
    case 1:
    case 4:
    case 6:
    case 7:
        return 6;
    case 2:
        return 3;
    case 3:
        return 2;
    default:
        return 0;
    }
}

// ---- sizes and places ---------------------------------------------------------------------------

uint32_t Game_GetFreeVideoMemory()
{
    const T_DISPLAY *display = _LimnerBase.display;
    // Zero tells the texture sizing below that the free memory is unknown, which skips its memory
    // limits.
    if (display == nullptr || display->videomemory == 0) {
        return 0;
    }
    return GetFreeVideoMemory();
}

// The smallest of the three bounds wins: 48 * MIB free gives 512, even with a limit of 2048 and a
// detail of 1024.
uint32_t Game_WorldTextureSize(uint32_t freebytes, uint32_t limit, uint32_t detail)
{
    uint32_t size = limit;
    if (freebytes != 0 && freebytes < 32 * MIB) {
        size = 256;
    } else if (freebytes != 0 && freebytes < 64 * MIB) {
        size = 512;
    }
    return std::min({size, limit, detail});
}

// Halves the size before each test until the cars fit. Once below 512 the loop stops, whether or
// not that size fits.
uint32_t Game_CarTextureSize(uint32_t cars, uint32_t freebytes, uint32_t limit, uint32_t detail)
{
    uint32_t size = GAME_CAR_TEXTURE_START;
    if (freebytes != 0) {
        while (size >= 512) {
            size /= 2;
            // The 64-bit cast comes first so that the whole product is computed without 32-bit
            // overflow.
            const uint64_t sum = uint64_t(cars) * size * size + GAME_CAR_TEXTURE_RESERVE;
            // Adds four successive quarters, as for smaller mip levels, making about 1.33 times
            // the sum, reserve included.
            const uint64_t total = sum + sum / 4 + sum / 16 + sum / 64 + sum / 256;
            if (total <= freebytes) {
                break;
            }
        }
    }
    return std::min({size, limit, detail});
}

uint32_t Game_LocalGridPosition(uint32_t i, uint16_t computercars, uint16_t gamemode, uint32_t playerflags,
                                uint8_t chosen)
{
    const uint32_t last = computercars + i;
    uint32_t position = last;
    // A chosen place of 0 means no choice, leaving the player behind the computer cars. Modes 2
    // and 3 ignore the choice.
    if ((playerflags & PLAYER_OWN_RULES) != 0 && chosen != 0 && gamemode != 2 && gamemode != 3) {
        position = chosen;
    }
    // Mode 11 overrides any choice with a place just ahead of the middle: 8 computer cars give 3.
    if (gamemode == 11) {
        // Fewer than two computer cars would wrap below the first place.
        position = computercars >= 2 ? computercars / 2 - 1u : 0u;
    }
    // Keeps the place within the grid: with 7 computer cars and i at 1, a chosen 12 becomes 8.
    return std::min(position, last);
}
