// The lap state of a car: the trigger objects of the level's block grid that the car's
// hull touches, laps and lap times counted in whole milliseconds of sub-steps, the
// checkpoints of a lap and their countdown; and what the race rules call on a car at the
// end of its race.
#include <algorithm>
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/internal.h"
#include "car/members.h"
#include "device/device.h"
#include "object/geom.h"
#include "object/pointset.h"
#include "vision/blockgrid.h"
#include "vision/object.h"
#include "vision/scene.h"

using namespace carint;

namespace {

constexpr uint16_t kLevelRaceOver = 4;           // the current level's state once the race is over
constexpr uint32_t kCodeOutOfTime = 489;         // the elimination of a car too slow when time runs out
constexpr float kStoppedSpeed2 = 7.71605f;       // (m/s)²: 10 km/h

bool IsLocalHuman(const cCar *car)
{
    return car->input.entity == 1;
}

bool IsLapRace(uint16_t type)
{
    return type == 1 || type == 2 || type == 4 || type == 6 || type == 7;
}

// Whether a point of the car's hull lies in the object's zone.
bool HullTouches(const cCar *car, const cGeomPointSet *hull, t_object *object)
{
    FMATRIX frame;
    FMatMakeIdentity(&frame);
    for (uint32_t i = 0; i < hull->pointcount; i++) {
        fvector at;
        TransformFMatrixFV(&car->body->matrix, &hull->points[i].local, &at);
        frame.m[12] = at.x;
        frame.m[13] = at.y;
        frame.m[14] = at.z;
        float depth = 0.0f;
        if (object->zonetest(object, &frame, &depth) != 0) {
            return true;
        }
    }
    return false;
}

// The car's hull: the first shape of its aggregate, when that is a hull.
const cGeomHull *CarHull(const cCar *car)
{
    const auto *aggregate = dynamic_cast<const cGeomAggregate *>(car->geometry);
    if (aggregate == nullptr || aggregate->childcount == 0 || aggregate->children == nullptr) {
        return nullptr;
    }
    return dynamic_cast<const cGeomHull *>(aggregate->children[0]);
}

}  // namespace

cCarRaceState::~cCarRaceState()
{
    EmptyTable(&laptable);
}

void cCarRaceState::AllocateLapTable()
{
    if (laptable.data == nullptr) {
        AddTable(&laptable, sizeof(T_LAP_ENTRY), LAP_TABLE_ROOM);
    }
}

void cCarRaceState::Reset()
{
    triggers = T_TRIGGER_MASK{};
    lasttrigger = nullptr;
    laps = 0;
    lapclock = 0;
    laptime = RACE_NO_TIME;
    racetime = 0;
    checkpoints = 0;
    countdown = -1;
    fraction = 0;
    RewindTable(&laptable);
}

void cCarRaceState::Step(cCar *car)
{
    if ((car->GameFlags() & GAME_COUNTDOWN) != 0) {
        return;
    }
    // The objects of the car's cell of the level's grid that its hull reaches.
    const cGeomHull *hull = CarHull(car);
    t_scene *scene = car->world != nullptr ? car->world->scene : nullptr;
    const auto *grid = scene != nullptr ? static_cast<const T_BLOCK_GRID *>(scene->root.userdata) : nullptr;
    T_CELL_LIST **slot = hull != nullptr && grid != nullptr && car->body != nullptr
                             ? GetCellSlot(grid, &car->body->position)
                             : nullptr;
    if (slot != nullptr && *slot != nullptr) {
        T_CELL_LIST *cell = *slot;
        const uint32_t count = std::min<uint32_t>(uint32_t(cell->counts[0]) + cell->counts[1] + cell->counts[2], cell->capacity);
        t_object **objects = CellObjects(cell);
        for (uint32_t i = 0; i < count; i++) {
            t_object *o = objects[i];
            T_CAR_TRIGGER trigger;
            if (o != nullptr && o->zonetest != nullptr && Game_GetObjectTrigger(o, &trigger) && HullTouches(car, hull, o)) {
                OnTrigger(car, o);
            }
        }
    }

    // A type the car left lets go of its latch and its event.
    for (uint32_t t = 0; t < TRIGGER_TYPES; t++) {
        const uint8_t bit = uint8_t(1u << t);
        if ((triggers.latched & bit) != 0 && (triggers.touched & bit) == 0) {
            triggers.latched &= uint8_t(~bit);
            triggers.events &= uint8_t(~bit);
        }
    }
    triggers.touched = 0;

    if (_GameCarBase.levelstate != kLevelRaceOver && !car->IsFinished()) {
        // Whole milliseconds of the sub-steps; the rest carries over.
        const float frame = _GameCarBase.frametime > 0.0f ? _GameCarBase.frametime : 16.0f;
        const uint32_t step = uint32_t(SaturateInt(double(frame) * 1000.0 / double(SubSteps()) + 0.5));
        const uint64_t total = uint64_t(fraction) + step;
        const uint32_t ms = uint32_t(total / 1000);
        fraction = uint32_t(total % 1000);
        racetime += ms;
        lapclock += ms;
        if (countdown >= 0) {
            countdown = int32_t(std::max<int64_t>(int64_t(countdown) - ms, -1));
            if (countdown < 0 && IsLocalHuman(car)) {
                countdown = 0;      // and the limit acts in every sub-step until the car stops
                if (laps > 0 && _GameCarBase.racetype == 2) {
                    const fvector v = car->body != nullptr ? car->body->velocity : fvector{};
                    if (v.x * v.x + v.y * v.y + v.z * v.z < kStoppedSpeed2) {
                        car->Eliminate(kCodeOutOfTime);
                    } else {
                        Game_SetCarTimeOut(car);
                    }
                }
            }
        }
    }
    car->motor.reserve.amount = car->motor.reserve.capacity;
}

void cCarRaceState::OnTrigger(cCar *car, t_object *object)
{
    T_CAR_TRIGGER trigger;
    if (!Game_GetObjectTrigger(object, &trigger) || trigger.type >= TRIGGER_TYPES) {
        return;
    }
    const uint8_t bit = uint8_t(1u << trigger.type);
    triggers.touched |= bit;
    if ((triggers.latched & bit) != 0) {
        return;
    }
    triggers.latched |= bit;
    T_GAME_CAR_BASE &game = _GameCarBase;
    switch (trigger.type) {
    case TRIGGER_SHADOW:
        if ((car->GameFlags() & GAME_SHADOW_ZONES) != 0) {
            triggers.events |= RACE_EVENT_SHADOW;
        }
        lasttrigger = object;
        return;
    case TRIGGER_REVERB:
        triggers.events |= RACE_EVENT_REVERB;
        lasttrigger = object;
        return;
    case TRIGGER_CHECKPOINT: {
        // In order: the first, or the one after a checkpoint already passed; each once a lap.
        const uint32_t number = trigger.number, previous = number >> 1;
        if (game.checkpointsoff == 0 && (number == 1 || (checkpoints & previous) == previous) &&
            (checkpoints & number) != number) {
            triggers.events |= RACE_EVENT_CHECKPOINT;
            countdown = trigger.time;
            Game_RestoreCarControl(car);
            checkpoints |= number;
        }
        return;
    }
    default:
        break;
    }

    // The start line.
    if (car->IsFinished()) {
        return;
    }
    triggers.events |= RACE_EVENT_START_LINE;
    const bool counts = laps > 0 && checkpoints == game.checkpointmask && (car->GameFlags() & GAME_LAPS_NOT_COUNTED) == 0;
    checkpoints = 0;
    if (laps == 0) {
        laps = 1;
        lapclock = 0;
        countdown = trigger.time;
        return;
    }
    if (!counts) {
        return;
    }
    countdown = trigger.time;
    Game_RestoreCarControl(car);
    if (game.gamemode == 4 && game.racetype != 0 && game.lapcount > 1 && laps + 1 == game.lapcount) {
        car->hud.ShowMessage(HUD_MESSAGE_LAST_LAP, 3.0f);
    }
    if (lapclock < laptime) {
        laptime = lapclock;
        if (IsLocalHuman(car) && game.recording != 0) {
            game.entry = {car->player, game.level, lapclock, game.playerclass, laps};
            Game_AddRecordEntry();
            if (lapclock < game.playerbestlap) {
                car->hud.ShowMessage(HUD_MESSAGE_PERSONAL_RECORD, 3.0f);
            }
            if (lapclock < game.levelbestlap) {
                car->hud.ShowMessage(HUD_MESSAGE_LEVEL_RECORD, 3.0f);
            }
        }
    }
    if (laptable.data != nullptr) {
        const T_LAP_ENTRY entry = {laps, lapclock, laptime, racetime};
        AddTableEntryResize(&laptable, &entry, LAP_TABLE_ROOM);
    }
    if (car->lapcallback != nullptr) {
        T_CAR_LAP_RECORD record = {laps, lapclock, laptime};
        car->lapcallback(car, CAR_LAP_COMPLETED, 0, reinterpret_cast<uintptr_t>(&record));
    }
    if ((game.gamemode == 3 && laps == 2) || (game.gamemode == 4 && IsLapRace(game.racetype) && laps == game.lapcount)) {
        car->StopDriverInput();
    }
    lapclock = 0;
    laps++;
}

void cCarRaceState::SaveState(uint8_t *p) const
{
    *p++ = triggers.latched;
    *p++ = triggers.touched;
    *p++ = triggers.events;
    *p++ = triggers.count;
    for (const uint32_t v : {laps, lapclock, laptime, racetime, checkpoints, uint32_t(countdown), penalty, fraction,
                             laptable.used}) {
        p = Put32(p, v);
    }
}

void cCarRaceState::LoadState(const uint8_t *p)
{
    triggers.latched = uint8_t(p[0] & 0xf);
    triggers.touched = uint8_t(p[1] & 0xf);
    triggers.events = uint8_t(p[2] & 0xf);
    triggers.count = TRIGGER_TYPES;
    p += 4;
    uint32_t *fields[] = {&laps, &lapclock, &laptime, &racetime, &checkpoints, nullptr, &penalty, &fraction};
    for (uint32_t *f : fields) {
        const uint32_t v = Le32(p);
        p += 4;
        if (f != nullptr) {
            *f = v;
        } else {
            countdown = std::max(int32_t(v), -1);
        }
    }
    fraction %= 1000;
    // Laps the loaded state had not driven yet leave the table.
    const uint32_t used = Le32(p);
    if (laptable.data != nullptr && used < laptable.used) {
        laptable.used = used;
        laptable.cursor = laptable.data + size_t(used) * laptable.entrysize;
    }
}

// ---- the end of a race ----

void cCar::Repair()
{
    std::fill(std::begin(mechanics.damage), std::end(mechanics.damage), 0.0f);
}

void cCar::StopDriverInput()
{
    if (input.entity != 1) {
        return;
    }
    gearbox.flags |= GEARBOX_AUTOMATIC | GEARBOX_AUTOCLUTCH;
    input.buttons = 0;
    input.previousbuttons = 0;
    input.handbrake = 0;
    jetthrottle = 0;
    jetthrottlevalue = 0.0f;
    if (input.input != nullptr) {
        SetDeviceForceFeedback(input.input, 0, 0, 0, 0);
    }
}
