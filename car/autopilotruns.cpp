// The two unattended runs of the track-AI debug window: the optimisation of the turns' speeds
// lap after lap, and the measurement of the reference lap times into the level script. Both
// drive the world from here, outside the frame loop, behind a progress window.
#include <algorithm>
#include <cstdio>
#include <vector>
#include "car/autopilot.h"
#include "car/autopilotint.h"
#include "car/carobject.h"
#include "car/frontend.h"
#include "car/gameservices.h"
#include "exec/log.h"
#include "exec/script.h"
#include "exec/time.h"
#include "intuition/progress.h"
#include "object/dynamics.h"
#include "object/gameservices.h"

using namespace autopilotint;

namespace {

constexpr uint32_t kNoTime = 2147483647u;           // ms, a reference time never driven
constexpr uint16_t kDifficulties[GAME_REF_DIFFICULTIES] = {100, 75, 50};
constexpr float kLapLimitMs = 600000.0f;            // a lap not done in 10 minutes counts as lost
constexpr uint32_t kPassesPerLoop = 4;

// Microseconds since the start. The stopwatch wraps every 71 minutes, short of a run's 100:
// the steps between two readings are added up in 64 bits.
class RunClock {
public:
    RunClock() { StartTimeUnit(&unit); }
    uint64_t Elapsed()
    {
        const uint32_t now = StopTimeUnit(&unit);
        total += uint32_t(now - last);
        last = now;
        return total;
    }

private:
    T_TIMEUNIT unit{};
    uint32_t last = 0;
    uint64_t total = 0;
};

// The game's flag word and difficulty as a run found them, given back when it ends. Every
// change reaches the world at once, as the steps read the world's copy.
class GameSettingsHeld {
public:
    explicit GameSettingsHeld(cDynWorld *w)
        : world(w), carflags(_GameCarBase.flags), dynflags(_GameDynamicsBase.flags),
          difficulty(_GameDynamicsBase.difficulty)
    {
        if (world != nullptr) {
            saved = world->settings;
        }
    }
    ~GameSettingsHeld()
    {
        _GameCarBase.flags = carflags;
        _GameDynamicsBase.flags = dynflags;
        _GameDynamicsBase.difficulty = difficulty;
        if (world != nullptr) {
            world->SetSettings(saved);
        }
    }
    GameSettingsHeld(const GameSettingsHeld &) = delete;
    GameSettingsHeld &operator=(const GameSettingsHeld &) = delete;

    void ClearFlags(uint32_t bits)
    {
        _GameCarBase.flags &= ~bits;
        _GameDynamicsBase.flags &= ~bits;
        if (world != nullptr) {
            T_SIM_SETTINGS s = world->settings;
            s.gameflags &= ~bits;
            world->SetSettings(s);
        }
    }
    void SetDifficulty(uint16_t value)
    {
        _GameDynamicsBase.difficulty = value;
        if (world != nullptr) {
            T_SIM_SETTINGS s = world->settings;
            s.difficulty = value;
            world->SetSettings(s);
        }
    }

private:
    cDynWorld *world;
    T_SIM_SETTINGS saved{};
    uint32_t carflags, dynflags;
    uint16_t difficulty;
};

// The tuned part of every turn of a track, put aside and back.
std::vector<T_SPEED_CONFIG> CopyTurns(T_TRACK *track)
{
    std::vector<T_SPEED_CONFIG> turns(TurnCount(track));
    for (uint32_t i = 0; i < turns.size(); i++) {
        turns[i] = GetTrackTurn(track, i)->config;
    }
    return turns;
}

void RestoreTurns(T_TRACK *track, const std::vector<T_SPEED_CONFIG> &turns)
{
    for (uint32_t i = 0; i < turns.size() && i < TurnCount(track); i++) {
        GetTrackTurn(track, i)->config = turns[i];
    }
}

// What a world step brought. The driver's own step runs the tuning step in every sub-step and
// takes the laps and points it meets; the counters it leaves tell what happened.
class TuningEvents {
public:
    explicit TuningEvents(const T_SPEED_TUNING *t) : tuning(t) { Take(); }
    uint32_t Next(uint32_t code, uint32_t pointindex)
    {
        if (code == TUNING_GHOST || code == TUNING_PUT_BACK) {
            Take();
            return code;
        }
        const bool lap = tuning->lapsdone != laps, better = tuning->bestlaptime != best;
        const bool moved = pointindex != point;
        Take();
        point = pointindex;
        if (lap) {
            return better ? TUNING_BETTER_LAP : TUNING_WORSE_LAP;
        }
        return moved || code == TUNING_NEW_POINT ? TUNING_NEW_POINT : code;
    }

private:
    void Take()
    {
        laps = tuning->lapsdone;
        best = tuning->bestlaptime;
    }
    const T_SPEED_TUNING *tuning;
    uint32_t laps = 0, best = 0, point = AUTOPILOT_NONE;
};

uint32_t Along(const cCar *car)
{
    const cCarAutoPilot &d = car->driver;
    const float at = d.point != nullptr ? d.point->globaldistance + d.alongoffset : 0.0f;
    return at > 0.0f ? uint32_t(at) : 0;
}

uint32_t TrackLength(const T_TRACK *track)
{
    return track != nullptr && track->length > 1.0f ? uint32_t(track->length) : 1;
}

// A multiplier of the correction step: 0.9 and up to the span above it.
float StepFactor(cCar *car, int32_t span)
{
    return 0.9f + float(Rand(car) % span) * 0.00001f;
}

}  // namespace

// ---- the optimisation of the turns' speeds ----

void OptimizeTrackSpeeds(T_SPEED_TUNING *tuning, cCar *car)
{
    T_TRACK *track = car->driver.track;
    if (track == nullptr || car->world == nullptr) {
        myprintf(1, "OptimizeTrackSpeeds: the car has no track or no world");
        return;
    }
    GameSettingsHeld settings(car->world);
    settings.ClearFlags(GAME_DAMAGE);
    std::vector<T_SPEED_CONFIG> best = CopyTurns(track);
    char text[160] = "First lap";
    char a[RACE_TIME_TEXT], b[RACE_TIME_TEXT];
    t_Window *window = NewProgressBar("Optimizing speeds", TrackLength(track));
    uint32_t along = 0;
    UpdateProgressBar(window, along, text);
    RunClock clock;
    StartSpeedTuning(tuning, car);
    TuningEvents events(tuning);
    while (clock.Elapsed() < TUNING_RUN_TIME) {
        car->world->Step();
        const uint32_t code = events.Next(SpeedTuningStep(tuning, car), car->driver.pointindex);
        if (code == TUNING_BETTER_LAP) {
            best = CopyTurns(track);
            tuning->step *= StepFactor(car, 10000);
        } else if (code == TUNING_WORSE_LAP) {
            if (++tuning->badlaps > 5) {
                RestoreTurns(track, best);
                CalcTrackSpeeds(track);
                tuning->badlaps = 0;
            }
            tuning->step *= StepFactor(car, 20000);
        }
        tuning->step = std::min(tuning->step, 4.0f);
        if (code == TUNING_BETTER_LAP || code == TUNING_WORSE_LAP) {
            if (car->racestate.laps > 2) {
                const int32_t diff = tuning->difference;
                std::snprintf(text, sizeof(text), "Difference : %c%s    Best :%s Step:%1.3f", diff < 0 ? '-' : '+',
                              Game_FormatRaceTime(diff, a), Game_FormatRaceTime(int32_t(tuning->bestlaptime), b),
                              double(tuning->step));
            } else {
                std::snprintf(text, sizeof(text), "Lap time :%s", Game_FormatRaceTime(int32_t(tuning->lastlaptime), a));
            }
            UpdateProgressBar(window, along, text);
        } else if (code == TUNING_NEW_POINT) {
            along = std::min(Along(car), TrackLength(track));
            if (UpdateProgressBar(window, along, nullptr) != 0) {
                break;
            }
        } else if (code == TUNING_GHOST) {
            std::snprintf(text, sizeof(text), "Race over");
            UpdateProgressBar(window, along, text);
            break;
        }
    }
    tuning->active = 0;
    KillProgressBar(window);
    RestoreTurns(track, best);
    CalcTrackSpeeds(track);
}

// ---- the reference lap times ----

namespace {

struct T_REFERENCE_LINE {
    const char *keyword;
    uint32_t values[3];
    uint32_t count;
};

// The race from its start again: the car at the first point of its track, at rest, back in
// the race, the laps counted from none.
void RestartRace(T_SPEED_TUNING *tuning, cCar *car)
{
    car->elimination = 0;
    car->flags &= uint8_t(~CAR_FINISHED);
    StartSpeedTuning(tuning, car);
    car->PlaceInWorld(0, 0.0f, 0.0f);
}

bool WriteReferenceTimes(t_Script *script, const std::vector<T_REFERENCE_LINE> &lines)
{
    if (StartWriteScript(script, "Ref_Times") == nullptr) {
        return false;
    }
    for (const T_REFERENCE_LINE &line : lines) {
        if (T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(script, line.keyword)) {
            for (uint32_t i = 0; i < line.count; i++) {
                WriteScriptULong(c, line.values[i]);
            }
        }
    }
    return FinishWriteScript(script);
}

}  // namespace

void CalcReferenceTimes(T_SPEED_TUNING *tuning, cCar *car)
{
    if (_GameCarBase.gamemode == 4) {
        return;
    }
    T_TRACK *track = car->driver.track;
    if (track == nullptr || car->world == nullptr) {
        myprintf(1, "CalcReferenceTimes: the car has no track or no world");
        return;
    }
    const char *level = _GameReference.level != nullptr ? _GameReference.level : "";
    t_Script *script = Game_OpenLevelScript(level);
    if (script == nullptr) {
        myprintf(1, "CalcReferenceTimes: no level script for %s", level);
        return;
    }
    const uint32_t skill = car->driver.skill;
    // The tuning step corrects the turns while the measurement drives: a measurement leaves
    // them as it found them.
    const std::vector<T_SPEED_CONFIG> turns = CopyTurns(track);
    GameSettingsHeld settings(car->world);
    settings.ClearFlags(GAME_DAMAGE);
    char text[96] = "Skill 0";
    char a[RACE_TIME_TEXT];
    t_Window *window = NewProgressBar("Calculating Reference Times", TrackLength(track));
    std::vector<T_REFERENCE_LINE> lines;
    bool cancelled = false;
    const float limit = kLapLimitMs / std::max(TickMs() * float(_Dynamics != nullptr ? _Dynamics->substeps : 1), 1.0f);
    for (uint32_t di = 0; di < GAME_REF_DIFFICULTIES && !cancelled; di++) {
        settings.SetDifficulty(kDifficulties[di]);
        std::snprintf(text, sizeof(text), "Skill 0");
        UpdateProgressBar(window, 0, text);
        uint32_t s = 0;
        car->driver.SetSkill(s);
        RestartRace(tuning, car);
        uint32_t laps = 0, racetime = 0;
        float sincelap = 0.0f;       // world steps
        while (s < GAME_REF_SKILLS && !cancelled) {
            for (uint32_t pass = 0; pass < kPassesPerLoop; pass++) {
                Game_RunControlHandlers();
            }
            sincelap += float(kPassesPerLoop);
            uint32_t time = 0;
            bool record = false;
            if (car->elimination != 0 || car->IsFinished() || sincelap > limit) {
                time = kNoTime - s;
                record = true;
                RestartRace(tuning, car);
                laps = racetime = 0;
                sincelap = 0.0f;
            } else if (tuning->lapsdone != laps) {
                laps = tuning->lapsdone;
                sincelap = 0.0f;
                racetime += tuning->lastlaptime;
                time = tuning->lastlaptime;
                record = laps >= REFERENCE_WARMUP_LAPS;
                if (record && s == 0) {
                    _GameReference.lap[di] = tuning->bestlaptime;
                    _GameReference.race[di] = racetime;
                    lines.push_back({"REF_LAP", {di, tuning->bestlaptime, 0}, 2});
                    lines.push_back({"REF_RACE", {di, racetime, 0}, 2});
                }
            }
            if (record) {
                _GameReference.times[di][s] = time;
                lines.push_back({"TIME", {di, s, time}, 3});
                std::snprintf(text, sizeof(text), "Skill %u,%u : %s", uint32_t(kDifficulties[di]), s,
                              Game_FormatRaceTime(int32_t(time), a));
                car->driver.SetSkill(++s);
            }
            const uint32_t along = std::min(Along(car), TrackLength(track));
            cancelled = UpdateProgressBar(window, along, record ? text : nullptr) != 0;
        }
    }
    tuning->active = 0;
    KillProgressBar(window);
    if (!cancelled && !WriteReferenceTimes(script, lines)) {
        myprintf(0, "CalcReferenceTimes: could not write the reference times of %s", level);
    }
    RemoveResource(&script->resource);
    car->driver.SetSkill(skill);
    RestoreTurns(track, turns);
    CalcTrackSpeeds(track);
}
