// Reference times and medal thresholds, the race description, the scoring of a race and the
// event quantities: each quantity works on a running total ("+" adds, "x" multiplies) and
// clamps the field it reads.
#include <algorithm>
#include <cstring>

#include "car/autopilot.h"
#include "car/carobject.h"
#include "exec/log.h"
#include "exec/script.h"
#include "game/players/players.h"
#include "game/records/records.h"

namespace {

// ---- reference times ----

enum : uint16_t { REF_TIME, REF_LAP, REF_RACE };

// Each line is read whole, so a short line cannot take the next line's words.
const T_SCRIPT_COMMAND kRefCommands[] = {
    {"TIME", REF_TIME, SCRIPT_ALL_PARAMS},
    {"REF_LAP", REF_LAP, SCRIPT_ALL_PARAMS},
    {"REF_RACE", REF_RACE, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

// Counts without moving any cursor, so RefCommand can turn down a line before reading a number
// from it. The closing node, whose succ is null, is not counted.
uint32_t CountParams(const t_sList *params)
{
    uint32_t n = 0;
    for (const t_sNode *p = params->head; p != nullptr && p->succ != nullptr; p = p->succ) {
        n++;
    }
    return n;
}

void RefCommand(uint32_t code, t_sList *params)
{
    // TIME takes a class, a slot and a time, as in "TIME 0 3 61000"; the other two take a class
    // and a time, as in "REF_LAP 0 60000".
    const uint32_t wanted = code == REF_TIME ? 3 : 2;
    const char *keyword = GetScriptCommandName(code, kRefCommands);
    if (CountParams(params) != wanted) {
        myprintf(1, "Game_LoadReferenceTimes: %s needs %u numbers; line ignored", keyword, wanted);
        return;
    }
    // One cursor runs through the line, so the order of these calls decides which number is which.
    // The second is a slot for TIME and the time itself for the other two.
    t_sNode *p = params->head;
    const int32_t first = GetIntParam(&p);
    const int32_t second = GetIntParam(&p);
    // The class indexes the first dimension of all three tables, so it is checked before any of
    // them is written.
    if (first < 0 || first >= int32_t(GAME_REF_DIFFICULTIES)) {
        myprintf(1, "Game_LoadReferenceTimes: %s class %d is not 0 to 2; line ignored", keyword, first);
        return;
    }
    T_GAME_REFERENCE &r = _GameReference;
    if (code == REF_TIME) {
        const int32_t time = GetIntParam(&p);
        if (second < 0 || second >= int32_t(GAME_REF_SKILLS)) {
            myprintf(1, "Game_LoadReferenceTimes: TIME slot %d is not 0 to 15; line ignored", second);
            return;
        }
        r.times[first][second] = uint32_t(time);
    } else if (code == REF_LAP) {
        r.lap[first] = uint32_t(second);
    } else {
        r.race[first] = uint32_t(second);
    }
}

// Adds in 64 bits and stops at the largest value: 4294966000 plus 2000 gives 4294967295, not 704.
// A wrapped sum would put a later medal threshold below an earlier one.
uint32_t Plus(uint32_t base, uint32_t add)
{
    return uint32_t(std::min<uint64_t>(uint64_t(base) + add, 0xFFFFFFFFull));
}

// Returns the first threshold the time does not exceed, so thresholds must rise. With 60000, 62000
// and 65000, a time of 62000 gives 1 and 65001 gives 3, which stands for no medal.
uint8_t MedalOf(uint32_t time, const uint32_t (&thresholds)[3])
{
    for (uint8_t i = 0; i < 3; i++) {
        if (time <= thresholds[i]) {
            return i;
        }
    }
    return 3;
}

// ---- event quantities ----

constexpr int32_t kGridPoints[16] = {1000, 800, 600, 500, 400, 300, 200, 100, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int32_t kPlacePoints[16] = {5000, 4000, 3400, 2800, 2400, 2000, 1600, 1200,
                                      1000, 800,  600,  400,  300,  200,  100,  0};
// The name of each quantity in the game's texts; the condition's is 464, the id of its text.
constexpr uint32_t kEventTexts[EVENT_QUANTITIES] = {459, 460, 461, 462, 463, 464, 467, 105, 529, 263, 466, 530};
// How each quantity acts on the total. The single-value getters start from 1 for 'x' and from 0
// for the rest, so that a factor shows as itself.
constexpr char kEventUnits[EVENT_QUANTITIES] = {'+', '+', '+', '+', '+', '+', '+', 'x', 'x', '=', '+', '='};

// The quantities of a game mode in the order they are applied. The factor 7 stands after the sums
// because it multiplies all that came before it, and 9, the total, must stay last because RunRows
// leaves out the last row.
constexpr uint32_t kRowsRace[] = {0, 1, 2, 3, 4, 5, 7, 9};
constexpr uint32_t kRowsArcade[] = {1, 2, 3, 4, 7, 9};
constexpr uint32_t kRowsCup[] = {1, 3, 4, 5, 7, 9};

// The counts are written out by hand and must change with the tables above. An unknown mode gives
// null and a count of 0, so callers compare with the count before they index.
const uint32_t *Rows(uint8_t gamemode, uint32_t *count)
{
    switch (gamemode) {
        case 1:
        case 4:
            *count = 8;
            return kRowsRace;
        case 2:
            *count = 6;
            return kRowsArcade;
        case 3:
            *count = 6;
            return kRowsCup;
        default:
            *count = 0;
            return nullptr;
    }
}

// A signed difference of two times, divided by 4 as signed whole numbers.
int64_t QuarterOf(uint32_t threshold, uint32_t time)
{
    // The times are unsigned, so they are widened before subtracting: 60000 less 64000 gives -1000
    // here instead of wrapping. Division drops the fraction toward zero, so being 3 over the
    // threshold costs nothing.
    return (int64_t(threshold) - int64_t(time)) / 4;
}

int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t ClassFactor(uint8_t rankclass)
{
    return rankclass == 0 ? 1 : rankclass == 1 ? 2 : 4;
}

// Writes the limits back into the caller's description. The point tables have 16 entries, so a
// place of 20 becomes 15 and earns 0, and damage held to 100 keeps the condition points from going
// negative.
void ClampFields(T_RACE_DESC *d)
{
    d->gridslot = std::min<uint8_t>(d->gridslot, 15);
    d->place = std::min<uint8_t>(d->place, 15);
    d->lapmedal = std::min<uint8_t>(d->lapmedal, 3);
    d->racemedal = std::min<uint8_t>(d->racemedal, 3);
    d->fastestlap = d->fastestlap != 0 ? 1 : 0;
    d->damage = std::min<uint8_t>(d->damage, 100);
}

}  // namespace

// The quantity applied to a running total: its value (or its maximum) added, or the total
// multiplied by it.
int32_t Game_ApplyEventQuantity(T_RACE_DESC *d, uint32_t index, int32_t total, bool maximum)
{
    ClampFields(d);
    const bool cup = d->gamemode == 3;
    switch (index) {
        case 0:
            return Saturate(int64_t(total) + (maximum ? 1000 : kGridPoints[d->gridslot]));
        case 1: {
            // In game mode 3 only place 0 scores, with 1000; elsewhere the place picks from the
            // table, whose first entry is the maximum of 5000.
            const int32_t v = maximum ? (cup ? 1000 : 5000) : cup ? (d->place == 0 ? 1000 : 0) : kPlacePoints[d->place];
            return Saturate(int64_t(total) + v);
        }
        case 2:
            return Saturate(int64_t(total) + (maximum || d->fastestlap != 0 ? 1000 : 0));
        case 3: {
            // With a first threshold of 60000, a lap of 64000 earns 2000 - 1000 = 1000, and one of
            // 68000 or slower earns 0. The thresholds come from the game base, so
            // Game_SetMedalThresholds must have run for this level and mode.
            const int64_t v = maximum ? 2000 : std::max<int64_t>(0, 2000 + QuarterOf(_GameBase.lapmedals[0], d->bestlap));
            return Saturate(total + v);
        }
        case 4: {
            const int64_t base = cup ? 2000 : 5000;
            // The same rule with a larger base outside game mode 3: a race 10000 over its
            // threshold loses 2500, leaving 2500 of 5000 but nothing of 2000.
            const int64_t v = maximum ? base : std::max<int64_t>(0, base + QuarterOf(_GameBase.racemedals[0], d->racetime));
            return Saturate(total + v);
        }
        case 5:
            // Each point of damage costs 10: damage 25 leaves 750.
            return Saturate(int64_t(total) + (maximum ? 1000 : (100 - int32_t(d->damage)) * 10));
        case 6: {
            const int32_t v = maximum ? (d->events > 1 ? int32_t(d->events) * 1000 : 0)
                                      : (d->unbeaten != 0 ? int32_t(d->events) * 1000 : 0);
            return Saturate(int64_t(total) + v);
        }
        case 7:
            return Saturate(int64_t(total) * ClassFactor(d->rankclass));
        case 8: {
            // Each bonus level adds half: a total of 3000 at level 1 becomes 4500.
            const float factor = maximum ? 1.5f : 1.0f + 0.5f * float(d->bonuslevel);
            return Saturate(int64_t(float(total) * factor));
        }
        case 9:
            // The incoming total is ignored and the mode's rows are run afresh. This calls back
            // into this function, and ends because RunRows never reaches row 9.
            return int32_t(maximum ? Game_ComputeMaxEventScore(d) : Game_ComputeEventScore(d));
        default:
            // Quantities 10 and 11 have a text and a unit but no arithmetic here, so the total
            // passes through.
            return total;
    }
}

// ---- reference times -----------------------------------------------------------------------------------

void Game_SetMedalThresholds(uint16_t gamemode)
{
    // Works from the reference times already loaded, so it can be called again when the game mode
    // changes. A lap reference of 60000 gives 60000, 62000 and 65000; a race reference of 300000
    // gives 300000, 307000 and 315000.
    const T_GAME_REFERENCE &r = _GameReference;
    T_GAME_BASE &g = _GameBase;
    std::copy(std::begin(r.race), std::end(r.race), std::begin(g.racereferences));
    const uint32_t lap = r.lap[0];
    // Game modes 2 and 3 have their own race references; the others race as game mode 1.
    const uint32_t race = gamemode == 2 || gamemode == 3 ? r.race[gamemode - 1] : r.race[0];
    g.lapmedals[0] = lap;
    g.lapmedals[1] = Plus(lap, 2000);
    g.lapmedals[2] = Plus(lap, 5000);
    g.racemedals[0] = race;
    g.racemedals[1] = Plus(race, 7000);
    g.racemedals[2] = Plus(race, 15000);
}

void Game_LoadReferenceTimes(t_Script *levelscript)
{
    if (levelscript == nullptr) {
        return;
    }
    T_GAME_REFERENCE &r = _GameReference;
    // Cleared before reading, so a time the script leaves out is 0 instead of the last level's.
    std::fill(std::begin(r.lap), std::end(r.lap), 0u);
    std::fill(std::begin(r.race), std::end(r.race), 0u);
    std::memset(r.times, 0, sizeof(r.times));
    ReadScript(levelscript, "Ref_Times", kRefCommands, RefCommand, 1);
    // Has to follow the read, since the thresholds are computed from the times just stored.
    Game_SetMedalThresholds(_GameBase.GameMode);
}

// ---- the race description --------------------------------------------------------------------------------

void Game_ClearRaceDesc(T_RACE_DESC *desc)
{
    *desc = T_RACE_DESC{};
    // Starts at 1 and is cleared by the first race not won, so it holds for a series only while
    // the same description is kept.
    desc->unbeaten = 1;
}

// Clears the whole description first, so place, grid slot, damage and events must be filled in
// after this call.
void Game_SetRaceDesc(T_RACE_DESC *desc, uint8_t rankclass, uint8_t gamemode, uint8_t bonuslevel, uint8_t laps)
{
    Game_ClearRaceDesc(desc);
    desc->rankclass = rankclass;
    desc->gamemode = gamemode;
    desc->bonuslevel = bonuslevel;
    desc->laps = laps;
}

uint8_t Game_GetLapTimeMedal(uint32_t time)
{
    return MedalOf(time, _GameBase.lapmedals);
}

uint8_t Game_GetRaceTimeMedal(uint32_t time)
{
    return MedalOf(time, _GameBase.racemedals);
}

// The place must be set before this is called; 0 is the winner. The medals are only recorded, as
// the score works from the times themselves.
void Game_ScoreRaceOf(T_RACE_DESC *desc, uint32_t bestlap, uint32_t racetime, const T_PLAYER *player, bool fastest)
{
    desc->bestlap = bestlap;
    desc->racetime = racetime;
    desc->lapmedal = Game_GetLapTimeMedal(bestlap);
    const bool custom = player != nullptr && (player->fixed.Flags & PLAYER_CUSTOM_RACE) != 0;
    // A custom race gets no race medal whatever its time, though its lap can still earn one.
    desc->racemedal = custom ? 3 : Game_GetRaceTimeMedal(racetime);
    desc->fastestlap = fastest ? 1 : 0;
    if (desc->place != 0) {
        desc->unbeaten = 0;
    }
    // Comes last because the score reads the times, the fastest lap and the unbeaten mark set
    // above; computing it also clamps the description's fields.
    desc->score = Game_ComputeEventScore(desc);
}

void Game_ScoreRace(T_RACE_DESC *desc, cCar *car)
{
    if (desc == nullptr) {
        return;
    }
    // Without a car the description is scored again from the times it already holds, and with no
    // player the custom race rule does not apply.
    if (car == nullptr) {
        Game_ScoreRaceOf(desc, desc->bestlap, desc->racetime, nullptr, desc->fastestlap != 0);
        return;
    }
    const uint32_t bestlap = car->racestate.laptime;
    const T_PLAYER *player = nullptr;
    bool fastest = true;
    const uint32_t cars = std::min<uint32_t>(_InGameBase.cars, GAME_RACERS);
    // All slots are searched for the car's player, but only the first cars slots compete for the
    // fastest lap. An equal lap does not take it away, so two cars may both have it.
    for (uint32_t i = 0; i < GAME_RACERS; i++) {
        const T_GAME_RACER &racer = _InGameBase.racers[i];
        if (racer.car == car) {
            player = racer.player;
        } else if (i < cars && racer.car != nullptr && racer.car->racestate.laptime < bestlap) {
            fastest = false;
        }
    }
    Game_ScoreRaceOf(desc, bestlap, car->racestate.GetRaceTime(), player, fastest);
}

// ---- events ---------------------------------------------------------------------------------------------

int32_t Game_GetEventValue(T_RACE_DESC *desc, uint32_t index)
{
    if (index >= EVENT_QUANTITIES) {
        return 0;
    }
    return Game_ApplyEventQuantity(desc, index, kEventUnits[index] == 'x' ? 1 : 0, false);
}

int32_t Game_GetEventMaxValue(T_RACE_DESC *desc, uint32_t index)
{
    if (index >= EVENT_QUANTITIES) {
        return 0;
    }
    return Game_ApplyEventQuantity(desc, index, kEventUnits[index] == 'x' ? 1 : 0, true);
}

namespace {

// Runs the mode's rows from 0, each working on the result of the one before. In game mode 2, a win
// with the fastest lap and both times on their first thresholds gives 5000 + 1000 + 2000 + 5000 =
// 13000, and class 1 doubles it to 26000.
uint32_t RunRows(T_RACE_DESC *desc, bool maximum)
{
    uint32_t count = 0;
    const uint32_t *rows = Rows(desc->gamemode, &count);
    int32_t total = 0;
    // Written as i + 1 < count because count is unsigned: for an unknown mode count - 1 would
    // wrap, while this runs no row and leaves the score at 0.
    for (uint32_t i = 0; i + 1 < count; i++) {
        total = Game_ApplyEventQuantity(desc, rows[i], total, maximum);
    }
    return uint32_t(std::max(total, 0));
}

}  // namespace

uint32_t Game_ComputeEventScore(T_RACE_DESC *desc)
{
    return RunRows(desc, false);
}

uint32_t Game_ComputeMaxEventScore(T_RACE_DESC *desc)
{
    return RunRows(desc, true);
}

// Includes the closing total row, so it is one more than the rows RunRows applies.
uint32_t Game_GetEventRowCount(const T_RACE_DESC *desc)
{
    uint32_t count = 0;
    Rows(desc->gamemode, &count);
    return count;
}

uint32_t Game_GetEventRowType(const T_RACE_DESC *desc, uint32_t row)
{
    uint32_t count = 0;
    const uint32_t *rows = Rows(desc->gamemode, &count);
    // A row past the end reads as the total, 9, and so does every row of an unknown mode.
    return row < count ? rows[row] : 9;
}

uint32_t Game_GetEventTypeText(uint32_t index)
{
    return index < EVENT_QUANTITIES ? kEventTexts[index] : 0;
}

const char *Game_GetEventUnitText(uint32_t index)
{
    static const char *const units[] = {"+", "x", "="};
    if (index >= EVENT_QUANTITIES) {
        return "";
    }
    return kEventUnits[index] == '+' ? units[0] : kEventUnits[index] == 'x' ? units[1] : units[2];
}

uint32_t Game_GetPrizeForPlace(const T_RACE_DESC *desc)
{
    // Works on a copy because applying a quantity clamps the description it is given. Outside game
    // mode 3, place 1 earns 4000 points and so a prize of 40; in mode 3 a win gives 10.
    T_RACE_DESC d = *desc;
    return uint32_t(Game_ApplyEventQuantity(&d, 1, 0, false)) / 100;
}

// The event and round numbers count from 0: with 5 events, event 4 is the last. Adding 1 to the
// left side instead of taking 1 from the right keeps a count of 0 from wrapping, and such a series
// is at its end. Other modes are a single race.
bool Game_IsLastRaceOfSeries()
{
    const T_GAME_BASE &g = _GameBase;
    if (g.GameMode == 4) {
        return uint32_t(g.championshipevent) + 1 >= g.championshipevents;
    }
    if (g.GameMode == 3) {
        return uint32_t(g.duelround) + 1 >= g.duelrounds;
    }
    return true;
}
