// Race progress: the cars' events, the finish of a car and what follows it, ratings and the
// adaptive skill. The places are written through atomic_ref: the display pass reads them.
#include "game/race/progress.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "car/carobject.h"
#include "game/cameras/cameras.h"
#include "game/network/netplayers.h"
#include "game/online/onlinerace.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/sound/gamesound.h"
#include "game/tasks/tasks.h"
#include "game/vehicles/vehicles.h"
#include "network/network.h"
#include "replay/replay.h"

// Takes the cars' events on the control pass and turns a completed last lap into a finish. A
// finishing car gets the next free place and a row in the finish tables; for a local human the
// result record, series place, post-race pages, statistics and records follow in that order, each
// step reading what the earlier ones stored. The last local player to finish starts the flash, the
// music and the request for the post-race pages, which the display pass picks up. This record
// carries the state between the two passes: plain data is written first and the count or request
// word is released last.
T_RACE_PROGRESS _RaceProgress;

namespace {

constexpr uint16_t kOnlineMode = 9;
constexpr uint32_t kPageFlags = 0, kPageMedal = 1, kPageRewards = 2, kPageRecord = 3, kPageChampion = 4,
                   kPageChampionRewards = 6, kPageChampionExtra = 7;
constexpr uint8_t kMedalBronze = 2, kMedalGold = 0;

void StorePlace(uint8_t &field, uint32_t value)
{
    std::atomic_ref<uint8_t>(field).store(uint8_t(value), std::memory_order_release);
}

bool IsLocalHuman(const cCar *car) { return car != nullptr && car->input.entity == GAME_DRIVER_LOCAL; }
// The null test on the car's world keeps a car without a world from matching while the game has
// none either.
bool IsActiveInScene(const cCar *car) { return car != nullptr && car->world != nullptr && car->world == _GameBase.world; }
bool IsCustom(const T_PLAYER *player) { return (player->fixed.Flags & PLAYER_OWN_RULES) != 0; }
bool KeepsRecords() { return _GameBase.rules.bytes[RULE_RECORDS] != 0; }

// Searches the in-race views for the one that follows the car. Null is an ordinary result, since a
// car need not be followed by a view, and callers must test for it.
T_XGAME_HANDLER *ViewOf(const cCar *car)
{
    for (T_XGAME_HANDLER *view : _InGameBase.handlers) {
        if (view != nullptr && view->target == car) {
            return view;
        }
    }
    return nullptr;
}

// A finisher without a player or a current category still counts in the rating average, with 1499.
int32_t RatingOf(const T_PLAYER *player)
{
    return player != nullptr && player->CurrentCategory != nullptr ? player->CurrentCategory->Rating : 1499;
}

// The last race result of a local human at the finish.
void FillLastResult(T_PLAYER *player, cCar *car)
{
    T_GAME_BASE &g = _GameBase;
    T_RACE_DESC &desc = g.racedescs[0];
    desc.racetime = car->racestate.GetRaceTime();
    desc.bestlap = car->racestate.laptime;
    desc.gridslot = player->GridSlot;
    desc.place = player->Place;
    // Global damage of 4 or more gives the full 100; 1.5 gives 37.5, which rounds to 38. The clamp
    // also keeps the value within the byte it is stored in.
    const float damage = std::clamp(car->mechanics.damage[CAR_DAMAGE_GLOBAL] * 25.0f, 0.0f, 100.0f);
    desc.damage = uint8_t(std::lround(damage));
    // Integer division makes difficulty 50 class 0, 75 class 1 and 100 class 2. Below 50 the
    // result would be negative and wrap in the byte, hence the floor at 0.
    desc.rankclass = uint8_t(std::max(0, int32_t(player->fixed.Difficulty) / 25 - 2));
    desc.gamemode = uint8_t(g.GameMode);
    desc.events = uint8_t(g.GameMode == 4 ? g.championshipevents : 1);
    desc.laps = uint8_t(g.laps);
    desc.lapmedal = Game_GetLapTimeMedal(desc.bestlap);
    desc.racemedal = Game_GetRaceTimeMedal(desc.racetime);
    // Scoring comes last because it is handed the record that the lines above fill in.
    Game_ScoreRace(&desc, car);
}

// LocalFinishCount, and once every local player is in, the end of the race as the player
// that completed the count sees it: the white flash of the first view with its place,
// recording stopped, the end music and the post-race opener. The flash waits for the last
// local player as the music does, so a split race does not flash while one still races.
void LocalFinished(T_PLAYER *player, cCar *car)
{
    T_GAME_BASE &g = _GameBase;
    T_RACE_PROGRESS &p = _RaceProgress;
    if (T_XGAME_HANDLER *view = ViewOf(car)) {
        Game_ToggleCockpitCamera(view, player, 0);
    }
    Game_ClearFlags(GAME_END_SEQUENCE);
    p.displayupdates.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the old count, so the 1 makes it this player's own number. With two local
    // players the first gets 1 and returns below, the second gets 2 and goes on.
    const uint16_t local = uint16_t(p.LocalFinishCount.fetch_add(1, std::memory_order_acq_rel) + 1);
    if (local < g.playersinrace) {
        return;
    }
    T_FINISH_FLASH &flash = p.flash[0];
    flash.place.store(player->Place, std::memory_order_relaxed);
    flash.modes[0].store(3, std::memory_order_relaxed);
    flash.modes[1].store(2, std::memory_order_relaxed);
    flash.start.store(_InGameBase.gameclock.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Released after the other flash words, so a reader that acquires a count of 1 also sees the
    // place, modes and start time of this finish.
    flash.count.store(1, std::memory_order_release);
    if (_RaceRun.levelreplay != nullptr) {
        SetReplayMode(_RaceRun.levelreplay, REPLAY_MODE_STOPPED);
    }
    if (_InGameBase.runmode == RUNMODE_DEMO) {
        return;
    }
    // The index is kept before the request is released below, so it is in place when the display
    // pass takes the request.
    p.lastmusic = Game_EndMusicIndex(player);
    Game_PlayMusic(p.lastmusic);
    // The opener makes windows: the first view's display pass runs it.
    p.postracepending.store(1, std::memory_order_release);
}

// The cup's race as the local player ends it, for the placing of its last race.
void KeepCupRace(T_PLAYER *player)
{
    T_RACE_PROGRESS &p = _RaceProgress;
    // There are two slots: round 0 uses the first, and round 1 and later ones share the second.
    const uint32_t race = std::min<uint32_t>(_GameBase.duelround, 1);
    p.cupwon[race] = player->Place == 0 ? 1 : 0;
    p.cupwintime[race] = player->Place == 0 ? _GameBase.racedescs[0].racetime : 0;
    // When the local player is not first, the winner has already finished and standings[0] holds
    // his time. The player's own place must therefore be stored before this runs.
    p.cupopponenttime[race] = player->Place != 0 ? p.standings[0].value.load(std::memory_order_acquire) : 0;
}

}  // namespace

void Game_OpenPendingPostRacePage()
{
    // The exchange reads and clears the request in one step, so one finish opens the pages once
    // however often the display pass calls this.
    if (_RaceProgress.postracepending.exchange(0, std::memory_order_acq_rel) == 0) {
        return;
    }
    t_Window *first = Game_GetViewWindow(0);
    if (_GameBase.postrace != nullptr && first != nullptr) {
        _GameBase.postrace(first);
    }
}

// The cup arrays are left alone on purpose: the last race of a cup is placed with the help of what
// slot 0 kept from the first one.
void Game_ClearRaceProgress()
{
    T_RACE_PROGRESS &p = _RaceProgress;
    for (uint32_t i = 0; i < GAME_FINISH_SLOTS; i++) {
        p.finishorder[i].store(nullptr, std::memory_order_relaxed);
        p.standings[i].value.store(0, std::memory_order_relaxed);
        p.standings[i].player.store(nullptr, std::memory_order_relaxed);
    }
    for (T_FINISH_FLASH &flash : p.flash) {
        flash.count.store(0, std::memory_order_relaxed);
        flash.place.store(0, std::memory_order_relaxed);
        flash.modes[0].store(0, std::memory_order_relaxed);
        flash.modes[1].store(0, std::memory_order_relaxed);
        flash.start.store(0, std::memory_order_relaxed);
    }
    std::memset(p.postracepages, 0, sizeof(p.postracepages));
    p.lastmusic = 0;
    p.postracepending.store(0, std::memory_order_relaxed);
    p.displayupdates.store(0, std::memory_order_relaxed);
    p.LocalFinishCount.store(0, std::memory_order_relaxed);
    // Cleared last and with release, so a reader that acquires this zero finds the tables already
    // emptied.
    p.FinishCount.store(0, std::memory_order_release);
}

// ---- the car events ------------------------------------------------------------------------------

T_GAME_CAR_EVENTS _GameCarEvents;

namespace {

// Codes outside the table are counted under 0, which keeps the index in range.
void CountCarEvent(uint32_t callback, uint32_t code)
{
    _GameCarEvents.counts[callback][code < GAME_EVENT_CODES ? code : 0].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void Game_ClearCarEvents()
{
    for (auto &callback : _GameCarEvents.counts) {
        for (std::atomic<uint32_t> &count : callback) {
            count.store(0, std::memory_order_relaxed);
        }
    }
}

// The meaning of a and b depends on the code: for code 1, a holds the button bits, and for a
// completed lap, b is the address of the lap record, which must stay valid for the whole call.
void Game_PlayerCarEvent(cVehicule *vehicle, uint32_t code, uintptr_t a, uintptr_t b)
{
    cCar *car = static_cast<cCar *>(vehicle);
    CountCarEvent(GAME_EVENTS_PLAYER, code);
    switch (code) {
    case 1:
        Game_DriverInputEvent(car, uint32_t(a), GAME_PLAYER_INPUT_MASK);
        break;
    case CAR_LAP_COMPLETED:
        Game_OnRaceFinish(car, a, reinterpret_cast<const T_CAR_LAP_RECORD *>(b));
        break;
    case 3: {
        uint8_t message[NETMSG_CAR_STATE_SIZE];
        // A size of 0 means there is no state to send, and the message is dropped.
        if (const uint32_t size = Game_BuildCarStateMessage(car, Game_GetCarDriverRecord(car), message)) {
            SendNetworkMessage(message, size, NETSEND_UNRELIABLE);
        }
        break;
    }
    default:
        break;
    }
}

// A ghost reacts to button events only. Its completed laps are counted but not passed on, so a
// ghost takes no place in the finish tables from here. The mask removes bits 0xC3, among them the
// next-camera button.
void Game_GhostCarEvent(cVehicule *vehicle, uint32_t code, uintptr_t a, uintptr_t)
{
    CountCarEvent(GAME_EVENTS_GHOST, code);
    if (code == 1) {
        Game_DriverInputEvent(static_cast<cCar *>(vehicle), uint32_t(a), GAME_GHOST_INPUT_MASK);
    }
}

// Computer cars use the same finish path as the players, so they take places and fill the
// standings in order of arrival.
void Game_AutoPilotCarEvent(cVehicule *vehicle, uint32_t code, uintptr_t a, uintptr_t b)
{
    CountCarEvent(GAME_EVENTS_COMPUTER, code);
    if (code == CAR_LAP_COMPLETED) {
        Game_OnRaceFinish(static_cast<cCar *>(vehicle), a, reinterpret_cast<const T_CAR_LAP_RECORD *>(b));
    }
}

// Applies the camera buttons to the view that follows the car. It relies on previousbuttons still
// holding the state before this event, because releases and new presses are found by comparing the
// two.
void Game_DriverInputEvent(cCar *car, uint32_t bits, uint32_t mask)
{
    if (car == nullptr) {
        return;
    }
    const uint32_t previous = car->input.previousbuttons;
    const uint32_t pressed = bits & mask;
    // A release counts as an event too: with 0x2000 before and 0 now, pressed is 0 but released is
    // 0x2000, so the code goes on and switches the cockpit camera back off.
    const uint32_t released = previous & ~bits;
    if ((pressed == 0 && released == 0) || Game_IsPaused() != 0) {
        return;
    }
    T_XGAME_HANDLER *view = ViewOf(car);
    if (view == nullptr) {
        return;
    }
    T_PLAYER *player = Game_GetCarDriverRecord(car);
    // When the driver no longer controls the view, the cockpit camera is switched off rather than
    // left as it was, and the buttons are ignored.
    const bool off = (car->flags & GAME_CAR_OUT_OF_RACE) != 0 || (Game_GetFlags() & GAME_REPLAY_PLAYING) != 0 ||
                     _GameBase.GameMode == 10 || !IsLocalHuman(car);
    if (off) {
        Game_ToggleCockpitCamera(view, player, 0);
        return;
    }
    Game_ToggleCockpitCamera(view, player, (pressed & GAME_BUTTON_CAMERA) != 0 ? 1 : 0);
    const bool inside = (car->flags & CAR_FORCED_COCKPIT) != 0;
    // Only the change from up to down steps the camera; otherwise each event of another button
    // would step it again while this one is held.
    if (!inside && (pressed & GAME_BUTTON_NEXT_CAMERA) != 0 && (previous & GAME_BUTTON_NEXT_CAMERA) == 0) {
        Game_NextCarCamera(view, player);
    }
}

// ---- the finish --------------------------------------------------------------------------------

void Game_OnRaceFinish(cCar *car, uintptr_t arg0, const T_CAR_LAP_RECORD *lap)
{
    T_GAME_BASE &g = _GameBase;
    if (arg0 != 0 || car == nullptr || lap == nullptr) {
        return;
    }
    if (g.GameMode == kOnlineMode) {
        Game_OnlineRaceLap();
        return;
    }
    if (g.GameMode < 1 || g.GameMode > 7) {
        return;
    }
    T_PLAYER *player = Game_GetCarDriverRecord(car);
    if (player == nullptr) {
        return;
    }
    const uint32_t runmode = _InGameBase.runmode;
    // In this run mode each lap updates the best lap, but only the first one marks the player
    // finished, with his grid slot as place and no race time.
    if (runmode == RUNMODE_FREE_2) {
        Game_UpdateBestLap(player, lap->laptime);
        if (lap->laps != 1) {
            return;
        }
        Game_SetPlayerFinished(player, player->GridSlot, 0);
    } else {
        // The test is for equality, so a car finishes once: with 3 laps set, laps 1 and 2 are
        // passed over, and so is a fourth driven after the finish.
        if (runmode != RUNMODE_RACE || lap->laps != g.laps) {
            return;
        }
        if (IsActiveInScene(car)) {
            // The count before this car is added is its place, starting at 0. It must be read
            // before Game_SetPlayerFinished raises it.
            const uint16_t place = Game_GetFinishCount();
            Game_AwardRacePrize(player, place);
            Game_SetPlayerFinished(player, place, car->racestate.GetRaceTime());
            if (IsLocalHuman(car)) {
                SetDeviceForceFeedback(car->input.input, 0, 0, 0, 0);
                FillLastResult(player, car);
                // Runs before the cup race is kept: the placing takes the current race from Place
                // and the result record, and only the earlier race from the kept slots.
                Game_SetSeriesPlacing(player);
                if (g.GameMode == 3) {
                    KeepCupRace(player);
                }
                Game_SelectPostRacePages(player);
                // Players with their own rules leave no statistics or records, except in game mode
                // 2.
                if (KeepsRecords() && (g.GameMode == 2 || !IsCustom(player))) {
                    Game_CountRaceStatistics(player);
                    Game_StoreRaceRecords(player);
                    player->fixed.StateBits &= uint16_t(~2u);   // new statistics and records: not uploaded
                }
                Game_StartRaceEndReport(player);
            }
            // Done for each finisher in the scene, not just local ones, and only after the result
            // has been read from the car.
            Game_HandOverToAutoPilot(player);
        }
        // Uses the place stored above, so it cannot move ahead of the finish.
        if (g.GameMode == 6 || g.GameMode == 7) {
            Game_UpdateAdaptiveSkill(player);
        }
    }
    if (IsLocalHuman(car)) {
        LocalFinished(player, car);
    }
}

// Marks the player finished and appends him to the tables. The place and the out-of-race flag are
// set even in a presentation or when the tables are full; only the win count and the table row are
// skipped in a presentation, and only the row when all 16 slots are taken.
void Game_SetPlayerFinished(T_PLAYER *player, uint32_t place, uint32_t value)
{
    if (player == nullptr) {
        return;
    }
    StorePlace(player->Place, place);
    if (player->Car != nullptr) {
        player->Car->flags |= GAME_CAR_OUT_OF_RACE;
    }
    if (_InGameBase.runmode == RUNMODE_PRESENTATION) {
        return;
    }
    if (place == 0) {
        player->fixed.SeriesWins++;
    }
    T_RACE_PROGRESS &p = _RaceProgress;
    // A plain load and store are enough because the car events run on one pass, the only one that
    // appends here. A second writer would need an atomic increment to avoid sharing a row.
    const uint16_t n = p.FinishCount.load(std::memory_order_relaxed);
    if (n >= GAME_FINISH_SLOTS) {
        return;
    }
    p.finishorder[n].store(player, std::memory_order_relaxed);
    p.standings[n].value.store(value, std::memory_order_relaxed);
    p.standings[n].player.store(player, std::memory_order_relaxed);
    // The row is written before the count is released, so a reader that sees n + 1 can read row n.
    p.FinishCount.store(uint16_t(n + 1), std::memory_order_release);
}

// Sets the out-of-race flag itself, so it does not depend on Game_SetPlayerFinished having run.
// The driver is reset after the control device has changed, so it starts afresh under computer
// control.
void Game_HandOverToAutoPilot(T_PLAYER *player)
{
    cCar *car = player != nullptr ? player->Car : nullptr;
    if (car == nullptr) {
        return;
    }
    car->flags |= GAME_CAR_OUT_OF_RACE;
    car->input.SetInputDevice("Null");
    SetDeviceForceFeedback(car->input.input, 100, 0, 0, 0);
    car->input.SetDevice(CONTROL_COMPUTER);
    car->driver.Reset(car);
}

// Rounds count from 0: of 2 rounds, round 1 is the last. A length of 0 is treated as 1, so such a
// cup ends with its first race.
bool Game_IsLastCupRace() { return _GameBase.duelround + 1u >= std::max<uint16_t>(_GameBase.rounds, 1); }
bool Game_IsLastChampionshipEvent()
{
    return _GameBase.championshipevent + 1u >= std::max<uint16_t>(_GameBase.championshipevents, 1);
}

void Game_SetSeriesPlacing(T_PLAYER *player)
{
    T_GAME_BASE &g = _GameBase;
    T_RACE_PROGRESS &p = _RaceProgress;
    // A cup is placed only at its last race, and only if another came before it; otherwise
    // SeriesPlace keeps its value.
    if (g.GameMode == 3) {
        if (!Game_IsLastCupRace() || g.duelround == 0) {
            return;
        }
        const uint32_t now = player->Place == 0 ? 1 : 0;
        const uint32_t before = p.cupwon[0];
        uint32_t place;
        if (now != 0 && before != 0) {
            place = 0;
        } else if (now == 0 && before == 0) {
            place = 1;
        } else {
            // With one win each, the two winning times decide. Having won the first race in 90000
            // ms and lost the second to 91000, the player compares 90000 with 91000 and gets place
            // 0; equal times give 2.
            const uint32_t mine = now != 0 ? g.racedescs[0].racetime : p.cupwintime[0];
            const uint32_t theirs = now != 0 ? p.cupopponenttime[0] : p.standings[0].value.load();
            place = mine < theirs ? 0 : mine > theirs ? 1 : 2;
        }
        StorePlace(player->SeriesPlace, place);
        return;
    }
    if (g.GameMode == 4) {
        // The racers still out on the track are placed by their progress; then the standings.
        struct Entry {
            T_PLAYER *player;
            uint32_t score;
        } entries[GAME_RACERS];
        uint32_t n = 0;
        for (uint32_t i = 0; i < _InGameBase.cars && i < GAME_RACERS; i++) {
            const T_GAME_RACER &racer = _InGameBase.racers[i];
            if (racer.car == nullptr || racer.player == nullptr || (racer.car->flags & GAME_CAR_OUT_OF_RACE) != 0) {
                continue;
            }
            // Distance becomes whole thousandths for the sort, and a negative one counts as 0
            // because the score is unsigned.
            entries[n++] = {racer.player, uint32_t(std::lround(std::max(0.0f, racer.car->driver.distance) * 1000.0f))};
        }
        std::stable_sort(entries, entries + n, [](const Entry &a, const Entry &b) { return a.score > b.score; });
        for (uint32_t i = 0; i < n; i++) {
            // Places go on after those already in: with 3 finishers, the two cars still out are
            // awarded places 3 and 4. This comes before the totals below are compared.
            Game_AwardRacePrize(entries[i].player, Game_GetFinishCount() + i);
        }
        T_PLAYER *all[GAME_RACERS];
        uint32_t count = 0;
        for (uint32_t i = 0; i < _InGameBase.cars && i < GAME_RACERS; i++) {
            if (T_PLAYER *racer = _InGameBase.racers[i].player) {
                all[count++] = racer;
            }
        }
        // The sort is stable, so racers with equal points keep their order in the racer table.
        std::stable_sort(all, all + count, [](const T_PLAYER *a, const T_PLAYER *b) {
            return a->TotalPoints + a->EventPoints > b->TotalPoints + b->EventPoints;
        });
        for (uint32_t i = 0; i < count; i++) {
            // Each racer gets a series place here, not just the player passed in.
            StorePlace(all[i]->SeriesPlace, i);
        }
        return;
    }
    StorePlace(player->SeriesPlace, player->Place);
}

void Game_SelectPostRacePages(T_PLAYER *player)
{
    T_GAME_BASE &g = _GameBase;
    uint8_t *flags = _RaceProgress.postracepages;
    std::memset(flags, 0, GAME_POSTRACE_PAGES);
    const T_RACE_DESC &desc = g.racedescs[0];
    // A lower medal number is the better one, so the minimum picks it: lap medal 3 and race medal
    // 1 give 1, which is enough for the medal page.
    const uint8_t better = std::min(desc.lapmedal, desc.racemedal);
    const bool gold = desc.lapmedal == kMedalGold || desc.racemedal == kMedalGold;
    const bool custom = IsCustom(player);
    // Outside a cup the first three places show the flags page, but only a win gives rewards. A
    // cup shows either page only after its last race, and only if the cup is won.
    if (g.GameMode != 3) {
        flags[kPageFlags] = player->Place < 3;
        flags[kPageRewards] = player->Place == 0 && (!custom || g.GameMode == 2);
    } else if (Game_IsLastCupRace() && player->SeriesPlace == 0) {
        flags[kPageFlags] = 1;
        flags[kPageRewards] = !custom;
    }
    flags[kPageMedal] = better <= kMedalBronze;
    flags[kPageRecord] = gold;
    if (g.GameMode == 4 && Game_IsLastChampionshipEvent() && player->SeriesPlace == 0) {
        flags[kPageChampion] = 1;
        flags[kPageChampionRewards] = flags[kPageChampionExtra] = !custom;
    }
}

// Counts the result in the table of the player's current category; without one nothing is counted
// or unlocked. SeriesPlace must be set before, since cups and championships are counted by it.
void Game_CountRaceStatistics(T_PLAYER *player)
{
    T_GAME_BASE &g = _GameBase;
    T_CATEGORY_CONFIG *config = player->CurrentCategory;
    if (config == nullptr) {
        return;
    }
    const auto podium = [config](uint32_t mode, uint32_t place) {
        if (mode < PLAYER_GAME_MODES) {
            // Fourth place and all below share the last column: place 5 is counted at index 3.
            config->podium[mode][std::min<uint32_t>(place, 3)]++;
        }
    };
    // Cups and championships: won, won unbeaten, (unused), lost.
    const auto series = [&](uint32_t mode, T_REWARD_RECORD *rewards) {
        uint16_t *c = config->podium[mode];
        if (player->SeriesPlace != 0) {
            c[3]++;
            return;
        }
        Game_UnlockRewards(rewards, player);
        c[0]++;
        if (g.racedescs[0].unbeaten != 0) {
            c[1]++;
        }
    };
    // A cup adds nothing until its last race, and then counts once as a whole.
    if (g.GameMode == 3) {
        if (Game_IsLastCupRace()) {
            series(3, &g.level.elements);
        }
    } else if (g.GameMode == 4) {
        if (Game_IsLastChampionshipEvent()) {
            series(4, &g.championshiprewards);
        }
        // Each championship event also counts as a single race in row 1, and winning it unlocks
        // the level's rewards; the championship as a whole goes to row 4.
        podium(1, player->Place);
        if (player->Place == 0) {
            Game_UnlockRewards(&g.level.elements, player);
        }
    } else {
        podium(g.GameMode, player->Place);
        if (player->Place == 0) {
            Game_UnlockRewards(&g.level.elements, player);
        }
    }
}

void Game_StoreRaceRecords(T_PLAYER *player)
{
    T_GAME_BASE &g = _GameBase;
    T_BEST_TIME entry{};
    entry.level = g.level.name.text;
    entry.player = player->Name.text;
    entry.vehicle = player->CurrentObjConfig != nullptr ? player->CurrentObjConfig->VehicleName.text : nullptr;
    entry.snapshot = player->fixed.Snapshot;
    entry.desc = g.racedescs[0];
    // The race is stored as a single event, and a championship race under mode 1, so it is listed
    // with ordinary races.
    entry.desc.events = 1;
    if (entry.desc.gamemode == 4) {
        entry.desc.gamemode = 1;
    }
    // The level's first record makes its lists.
    if (Game_GetLevelRecords(entry.level) == nullptr) {
        return;
    }
    Game_AddRaceRecord(&entry);
    // A single cup race enters the race records but not the score list; the cup's score is added
    // below as a whole.
    if (g.GameMode != 3) {
        Game_AddScoreRecord(&entry);
    }
    // A series of one race gets no second entry, as it would only repeat the race.
    const bool series = (g.GameMode == 3 && Game_IsLastCupRace() && g.rounds > 1) ||
                        (g.GameMode == 4 && Game_IsLastChampionshipEvent() && g.championshipevents > 1);
    if (!series) {
        return;
    }
    T_BEST_TIME whole = entry;
    // Event count and mode are set first because the event values below are worked out from this
    // record.
    whole.desc.events = uint8_t(g.GameMode == 4 ? g.championshipevents : g.rounds);
    whole.desc.gamemode = uint8_t(g.GameMode);
    const int32_t factor = Game_GetEventValue(&whole.desc, 7);
    const int32_t bonus = whole.desc.unbeaten != 0 ? Game_GetEventValue(&whole.desc, 6) : 0;
    // The series total is this race's score, the earlier total in racedescs[1] and a bonus when
    // unbeaten. With 1200 for the race, factor 3, bonus 200 and 2500 before, it is 1200 + 600 +
    // 2500 = 4300.
    whole.desc.score = uint32_t(int32_t(entry.desc.score) + factor * bonus + int32_t(g.racedescs[1].score));
    whole.desc.place = player->SeriesPlace;
    Game_AddScoreRecord(&whole);
}

// A cup knows only won (4) or lost (7). Elsewhere the index follows the place, so second gives 5
// and fourth or worse 7; the last championship event uses the series place instead.
uint32_t Game_EndMusicIndex(const T_PLAYER *player)
{
    const T_GAME_BASE &g = _GameBase;
    if (g.GameMode == 3) {
        const bool won = Game_IsLastCupRace() ? player->SeriesPlace == 0 : player->Place == 0;
        return won ? 4 : 7;
    }
    if (g.GameMode == 4 && Game_IsLastChampionshipEvent()) {
        return 4 + std::min<uint32_t>(player->SeriesPlace, 3);
    }
    return 4 + std::min<uint32_t>(player->Place, 3);
}

// ---- ratings and skill -----------------------------------------------------------------------------

float Game_ExpectedScore(uint32_t d)
{
    static const struct {
        uint32_t upto;
        float score;
    } kTable[] = {{0, 0.50f},   {20, 0.53f},  {40, 0.58f},  {60, 0.62f},  {80, 0.66f},
                  {100, 0.69f}, {120, 0.73f}, {140, 0.76f}, {160, 0.79f}, {180, 0.82f},
                  {200, 0.84f}, {300, 0.93f}, {400, 0.97f}};
    for (const auto &step : kTable) {
        if (d <= step.upto) {
            return step.score;
        }
    }
    return 0.99f;
}

int32_t Game_RatingOf(int32_t rating, uint32_t place, uint32_t finishers, int32_t otherssum)
{
    if (finishers < 2 || place >= finishers) {
        return rating;
    }
    const int32_t mean = int32_t(float(otherssum) / float(finishers - 1));
    const float s = float(finishers - place) / float(finishers);
    const float e = Game_ExpectedScore(uint32_t(std::abs(rating - mean)));
    return int32_t(float(rating) + 64.0f * (s - e));
}

// Place must be the player's own row in the finish table, because that row is the one left out of
// the sum.
int32_t Game_UpdateRating(int32_t rating, uint32_t place)
{
    const uint32_t n = std::min<uint32_t>(Game_GetFinishCount(), GAME_FINISH_SLOTS);
    int32_t others = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (i != place) {
            others += RatingOf(Game_GetFinisher(i));
        }
    }
    return Game_RatingOf(rating, place, n, others);
}

// The first four places raise the skill, the next two leave it, and the rest lower it, by 10 from
// the tenth on. The result stays within 50 to 100: 95 with a win would be 105 and becomes 100, and
// 52 in ninth place would be 45 and becomes 50.
uint32_t Game_AdaptedSkill(uint32_t skill, uint32_t place)
{
    static const int32_t kSteps[] = {10, 7, 5, 2, 0, 0, -2, -5, -7, -10};
    const int32_t step = place < std::size(kSteps) ? kSteps[place] : -10;
    return uint32_t(std::clamp(int32_t(skill) + step, 50, 100));
}

// The new skill replaces the old one in the player's category, so the changes add up from race to
// race.
void Game_UpdateAdaptiveSkill(T_PLAYER *player)
{
    if (player != nullptr && player->CurrentCategory != nullptr) {
        player->CurrentCategory->Skill = Game_AdaptedSkill(player->CurrentCategory->Skill, player->Place);
    }
}
