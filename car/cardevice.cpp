// The input member: its types, its binding to the "Car" mapper, the per-frame step with
// its sources and filters, the buttons, the DEVICE command and the state.
#include "car/cardevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/internal.h"
#include "device/mapper.h"
#include "exec/log.h"
#include "object/dynamics.h"

using namespace carint;

// Gathers a car's controls from a player's device, a replay, a network peer or a forced halt into
// one record of pedals, steering and buttons, then acts on the buttons. Reset points the mapper's
// outputs straight at the fields of the car's device, so input lands there without a copy, and
// Unbind has to cut those pointers before the object goes. Step does its work at the first
// sub-step only: it picks the source by control type, applies the buttons and then offers the
// record to the replay. Peers' records wait behind a lock until Step fetches them.
t_CarReplayPlay _CarReplayPlay = nullptr;
t_CarReplayRecord _CarReplayRecord = nullptr;

namespace {

constexpr const char *kMapperName = "Car";
constexpr uint32_t kEntityPlayer = 1;
constexpr uint8_t kPedalTop = 240;               // above: full
constexpr uint8_t kPedalFloor = 20;              // below: none

// These codes tie the rows of kControls to the bindings made in Reset and looked up in
// SteeringShape, so a control needs the same code in each place.
enum : uint16_t {
    CODE_TURN = 10,
    CODE_ACCEL = 11,
    CODE_BRAKE = 12,
    CODE_GEAR_UP = 13,
    CODE_GEAR_DOWN = 14,
    CODE_HANDBRAKE = 16,
    CODE_BOOST = 17,
    CODE_START = 18,
    CODE_CAMERA = 19,
    CODE_REAR_VIEW = 20,
    CODE_PITCH_UP = 21,
    CODE_PITCH_DOWN = 22,
    CODE_FLAPS = 23,
};

// The "Turn" control's value function: the entry's user word is the car.
void SteeringFilter(uintptr_t user, uint32_t first, uint32_t second)
{
    // The word is what Reset stored in the mapper entry; Unbind sets it to 0, hence the null test.
    auto *car = reinterpret_cast<cCar *>(user);
    if (car != nullptr) {
        car->input.DigitalSteering(first != 0, second != 0, car->ForwardSpeed());
    }
}

// The analog ranges fit the fields they are written to: -127..127 for the signed steering byte,
// 0..255 for pedals and pitch. A switch row carries the CARBUTTON bit that stands for it in the
// shared buttons word.
const T_MAPPER_CONTROL kControls[] = {
    {"Turn", SteeringFilter, CODE_TURN, MAPPER_ANALOG, 1, 0, -127, 127, 0.1f, 0.1f},
    {"PitchUp", nullptr, CODE_PITCH_UP, MAPPER_ANALOG, 0, 0, 0, 255, 0.1f, 0.1f},
    {"PitchDown", nullptr, CODE_PITCH_DOWN, MAPPER_ANALOG, 0, 0, 0, 255, 0.1f, 0.1f},
    {"Accel", nullptr, CODE_ACCEL, MAPPER_ANALOG, 0, 0, 0, 255, 0.1f, 0.5f},
    {"Brake", nullptr, CODE_BRAKE, MAPPER_ANALOG, 0, 0, 0, 255, 0.1f, 0.5f},
    {"Gear Up", nullptr, CODE_GEAR_UP, MAPPER_SWITCH, 0, CARBUTTON_GEAR_UP, 0, 0, 0.0f, 0.0f},
    {"Gear Down", nullptr, CODE_GEAR_DOWN, MAPPER_SWITCH, 0, CARBUTTON_GEAR_DOWN, 0, 0, 0.0f, 0.0f},
    {"Start", nullptr, CODE_START, MAPPER_SWITCH, 0, CARBUTTON_START, 0, 0, 0.0f, 0.0f},
    {"Camera", nullptr, CODE_CAMERA, MAPPER_SWITCH, 0, CARBUTTON_CAMERA, 0, 0, 0.0f, 0.0f},
    {"Rear View", nullptr, CODE_REAR_VIEW, MAPPER_SWITCH, 0, CARBUTTON_REAR_VIEW, 0, 0, 0.0f, 0.0f},
    {"Hand brake", nullptr, CODE_HANDBRAKE, MAPPER_SWITCH, 0, CARBUTTON_HANDBRAKE, 0, 0, 0.0f, 0.0f},
    {"Flaps", nullptr, CODE_FLAPS, MAPPER_SWITCH, 0, CARBUTTON_FLAPS, 0, 0, 0.0f, 0.0f},
    {"Boost", nullptr, CODE_BOOST, MAPPER_SWITCH, 0, CARBUTTON_BOOST, 0, 0, 0.0f, 0.0f},
};

const uint16_t kButtonCodes[] = {CODE_GEAR_UP, CODE_GEAR_DOWN, CODE_START,     CODE_CAMERA,
                                 CODE_REAR_VIEW, CODE_HANDBRAKE, CODE_BOOST};

uint8_t DeadEnds(uint8_t pedal)
{
    // A pedal that does not quite reach its stops still gives none or full: 19 becomes 0 and 241
    // becomes 255, while 20 and 240 pass unchanged. Filtering a value twice changes nothing more.
    return pedal > kPedalTop ? 255 : pedal < kPedalFloor ? 0 : pedal;
}

void ReadDeviceCommand(uint32_t code, t_sList *params)
{
    if (cCar *car = CarOf(params)) {
        car->device = &car->input;
    }
}

}  // namespace

// ---- the mapper ----

void AddCarDeviceMapper()
{
    if (FindDeviceMapper(kMapperName) != nullptr) {
        return;
    }
    auto *record = new T_DEVICE_MAPPER;
    T_DEVICE_MAPPER *mapper = NewDeviceMapper(record, kMapperName);
    if (mapper == nullptr) {
        delete record;  // no mapper list took it
        return;
    }
    for (const T_MAPPER_CONTROL &control : kControls) {
        AddMapperControl(mapper, &control);
    }
}

void RemoveCarDeviceMapper()
{
    // Unlinks (DelDeviceMapper) and frees the record.
    FreeDeviceMapper(FindDeviceMapper(kMapperName));
}

// ---- the types ----

void cVehiculeDevice::SetDevice(uint32_t type)
{
    // Both are set, so that RestoreDevice can return to this type after controltype alone was
    // changed for a while.
    controltype = initialtype = type;
}

uint32_t cVehiculeDevice::RestoreDevice()
{
    controltype = initialtype;
    return controltype;
}

void cVehiculeDevice::SetInputDevice(const char *name)
{
    if (name == nullptr) {
        return;
    }
    // An unknown name leaves the car without a device but keeps its control types.
    input = FindDevice(name);
    if (input != nullptr) {
        controltype = initialtype = input->type;
    }
}

bool cVehiculeDevice::DrivingAids() const
{
    return controltype == CONTROL_COMPUTER || (buttons & CARBUTTON_AIDS) != 0;
}

T_CONTROL_RECORD cVehiculeDevice::GetRecord() const
{
    // Filled by position: the order here must follow the fields of T_CONTROL_RECORD.
    return {buttons, accelerator, brake, pitchup, pitchdown, steering, clutch};
}

void cVehiculeDevice::SetRecord(const T_CONTROL_RECORD &r)
{
    buttons = r.buttons;
    accelerator = r.accelerator;
    brake = r.brake;
    pitchup = r.pitchup;
    pitchdown = r.pitchdown;
    steering = r.steering;
    clutch = r.clutch;
}

// ---- the car's device ----

cCarDevice::~cCarDevice()
{
    Unbind();
}

// The mapper's outputs must not point into a car that is gone or rebound.
void cCarDevice::Unbind()
{
    // With the mapper gone the entry is not followed any more, only forgotten.
    if (mapperentry == nullptr || FindDeviceMapper(kMapperName) == nullptr) {
        mapperentry = nullptr;
        return;
    }
    // An entry whose user word names another car is left to that car.
    if (mapperentry->user == reinterpret_cast<uintptr_t>(car)) {
        auto *bindings = reinterpret_cast<T_MAPPER_BINDING *>(mapperentry->bindings.data);
        for (uint32_t i = 0; i < mapperentry->bindings.used; i++) {
            const auto *out = static_cast<const uint8_t *>(bindings[i].output);
            const auto *self = reinterpret_cast<const uint8_t *>(this);
            // Only outputs that point inside this object are cut.
            if (out >= self && out < self + sizeof(*this)) {
                bindings[i].output = nullptr;
            }
        }
        mapperentry->user = 0;
    }
    mapperentry = nullptr;
}

void cCarDevice::SetInputDevice(const char *name)
{
    cVehiculeDevice::SetInputDevice(name);
    Reset(car);
    // Another controller steers in its own shape from now on.
    if (car != nullptr) {
        car->TakeSimSettings();
    }
}

void cCarDevice::SetDevice(uint32_t type)
{
    cVehiculeDevice::SetDevice(type);
    // A computer car carries the "Null" device, so that its step runs.
    if (type == CONTROL_COMPUTER && input == nullptr) {
        input = FindDevice("Null");
    }
}

void cCarDevice::Reset(cCar *owner)
{
    car = owner;
    SetRecord({});
    previousbuttons = 0;
    steeringangle = 0.0f;
    filtered = previousfiltered = 0.0f;
    handbrake = flaps = 0;
    networkmissed = 0;
    // Stands before the test for a device, so that the old entry is dropped even when no device is
    // left to bind.
    Unbind();
    if (input == nullptr) {
        return;
    }
    steeringstrength = input->factors[0];
    T_DEVICE_MAPPER *mapper = FindDeviceMapper("car");
    T_MAPPER_DEVICE *entry = mapper != nullptr ? AddMapperDevice(mapper, input->node.name, 0) : nullptr;
    if (entry == nullptr) {
        return;
    }
    entry->device = input;
    entry->user = reinterpret_cast<uintptr_t>(owner);
    mapperentry = entry;
    static const uint16_t kUnbound[3] = {MAPPER_NO_INPUT, MAPPER_NO_INPUT, MAPPER_NO_INPUT};
    auto bind = [&](uint16_t code, void *output) {
        // Fetched anew for each control, since the binding before it may have made the table grow.
        auto *table = reinterpret_cast<T_MAPPER_BINDING *>(entry->bindings.data);
        const bool known = FindMapperBinding(table, entry->bindings.used, code) != nullptr;
        // A binding the player made keeps its inputs; a new one starts without any.
        const uint16_t three = code == CODE_TURN ? 1 : 0;
        BindMapperInput(mapper, entry, output, code, known ? nullptr : kUnbound, three, 0);
    };
    bind(CODE_TURN, &steering);
    bind(CODE_PITCH_UP, &pitchup);
    bind(CODE_PITCH_DOWN, &pitchdown);
    bind(CODE_FLAPS, &buttons);
    bind(CODE_ACCEL, &accelerator);
    bind(CODE_BRAKE, &brake);
    // All of these write to the one buttons word, as Flaps does above; the pedals and the steering
    // have a field each.
    for (const uint16_t code : kButtonCodes) {
        bind(code, &buttons);
    }
}

float cCarDevice::SteeringShape() const
{
    if (input == nullptr || mapperentry == nullptr) {
        return 1.0f;
    }
    auto *table = reinterpret_cast<T_MAPPER_BINDING *>(mapperentry->bindings.data);
    const T_MAPPER_BINDING *turn = FindMapperBinding(table, mapperentry->bindings.used, CODE_TURN);
    if (turn == nullptr || turn->inputs[0] == MAPPER_NO_INPUT) {
        return 1.0f;
    }
    // The top bit of the reading picks the shape. When it is set the result follows the device's
    // strength: 0.5 gives 0.15 + 0.7 = 0.85, and 1 gives 1.
    if (int32_t(ReadDeviceInput(input, turn->inputs[0])) < 0) {
        return steeringstrength * 0.3f + 0.7f;
    }
    return 2.4f;
}

// Turns two on/off inputs into a gradual steering value. The fraction lives in filtered between
// calls, and steering gets its whole part.
void cCarDevice::DigitalSteering(bool first, bool second, float forwardspeed)
{
    previousfiltered = filtered;
    if (!first && !second) {
        // With both released the wheel loses a tenth per call: 100, 90, 81. Once the whole part is
        // 1 or less either way, both values snap to 0, or the tail would go on shrinking for long.
        filtered += (0.0f - filtered) * 0.1f;
        const int32_t byte = int32_t(filtered);
        steering = int8_t(byte == 1 || byte == -1 ? 0 : byte);
        if (steering == 0) {
            filtered = 0.0f;
        }
        return;
    }
    const float kmh = std::fabs(forwardspeed) * 3.6f;
    const float k = (steeringstrength + 9.0f) * kmh;
    // Steering builds up more slowly at speed. With strength 1 the rate is 0.1 up to 200 km/h and
    // 200 / 2500 = 0.08 at 250, so a first step from the centre gives 10 of 127. At a standstill k
    // is 0 and must not be divided by.
    const float rate = std::clamp(k > 0.0f ? 200.0f / k : 0.1f, 0.01f, 0.1f);
    // The first input wins when both are held.
    const float target = first ? -127.0f : 127.0f;
    filtered += rate * (target - filtered);
    steering = int8_t(std::clamp(int32_t(filtered), -128, 127));
}

void cCarDevice::ControllerFilter(cCar *owner)
{
    // Other entities skip the mapper and keep the record they have; their pedals still pass
    // through the dead ends.
    if (entity == kEntityPlayer && mapperentry != nullptr) {
        UpdateMapperDevice(mapperentry);
    }
    accelerator = DeadEnds(accelerator);
    brake = DeadEnds(brake);
    // Called after the filter, so the callback finds the final pedal values in the car.
    if (_GameCarBase.networkgame != 0 && owner->lapcallback != nullptr) {
        owner->lapcallback(owner, 3, 0, 0);
    }
}

void cCarDevice::PostNetworkRecord(cCar *owner, const T_CONTROL_RECORD &record)
{
    {
        std::lock_guard<std::mutex> guard(networklock);
        networkrecord = record;
    }
    // Raised only after the record is stored, so whoever sees the flag finds this record or a
    // newer one.
    owner->receivedframe.store(1, std::memory_order_release);
}

// Never waits: a peer's record when one came, else the last one, coasting after a while.
void cCarDevice::NetworkInput(cCar *owner)
{
    // The exchange takes the flag down as it reads it, so one post is used once. A post arriving
    // before the lock is taken is read now and once more on the next step, with the same values.
    if (owner->receivedframe.exchange(0, std::memory_order_acq_rel) != 0) {
        T_CONTROL_RECORD record;
        {
            std::lock_guard<std::mutex> guard(networklock);
            record = networkrecord;
        }
        // Drops bits a peer may send that are no known button, as the whole word goes on to the
        // lap callback.
        record.buttons &= CARBUTTON_DEFINED;
        SetRecord(record);
        networkmissed = 0;
        return;
    }
    // The last record holds for NETWORK_COAST_FRAMES steps without news. Then pedals and boost go
    // off, while steering and the other buttons stay. The counter stops at the limit.
    if (networkmissed < NETWORK_COAST_FRAMES) {
        networkmissed++;
        return;
    }
    buttons &= ~CARBUTTON_BOOST;
    accelerator = brake = 0;
}

void cCarDevice::ApplyButtons(cCar *owner)
{
    // The previous buttons count too, so the callback is also told once, with 0, that the last
    // button was let go. It comes before the pause test and so runs during a pause.
    if (owner->lapcallback != nullptr && (buttons != 0 || previousbuttons != 0)) {
        owner->lapcallback(owner, 1, buttons, 0);
    }
    // Only bits that were up on the previous step: 01 then 11 gives 10. A gear button held down
    // therefore shifts once.
    const uint32_t rising = buttons & ~previousbuttons;
    // Stored before the pause test, so a button pressed during a pause and still held does not
    // count as a new press afterwards.
    previousbuttons = buttons;
    if (Game_IsPaused() != 0) {
        return;
    }
    // Cleared on each unpaused step, so boost, hand brake and flaps last only as long as their
    // buttons are held.
    owner->SetJetThrottle(0.0f);
    owner->jetthrottle = 0;
    handbrake = flaps = 0;
    if (buttons == 0) {
        return;
    }
    if ((rising & CARBUTTON_GEAR_UP) != 0) {
        owner->gearbox.Shift(1);
    }
    if ((rising & CARBUTTON_GEAR_DOWN) != 0) {
        owner->gearbox.Shift(0);
    }
    if ((buttons & CARBUTTON_HANDBRAKE) != 0) {
        handbrake = 255;
    }
    if ((buttons & CARBUTTON_FLAPS) != 0) {
        flaps = 255;
    }
    // In neutral or reverse the boost works only while the car is not rolling back at 2 km/h or
    // more.
    if ((buttons & CARBUTTON_BOOST) != 0 &&
        (owner->gearbox.gear >= GEAR_FIRST || owner->ForwardSpeed() * 3.6f > -2.0f)) {
        owner->jetthrottle = 255;
        // The jet gets its throttle only above 80 percent of its top speed: with a maxrpm of
        // 10000, past 8000. Until then just jetthrottle shows the request.
        if (float(owner->jet.rpm) > 0.8f * float(owner->jet.maxrpm)) {
            owner->SetJetThrottle(1.0f);
        }
    }
}

void cCarDevice::Step(cCar *owner)
{
    car = owner;
    // Once per world step is needed for the rising edges and the missed-frame count; further
    // sub-steps work from the same record.
    if (input == nullptr || (_Dynamics != nullptr && _Dynamics->substep != 0)) {
        return;
    }
    if ((input->flags & DEVICE_LOST) != 0) {
        ResetDevice(input);
        return;
    }
    const uint32_t flags = owner->world != nullptr ? owner->world->settings.gameflags : 0;
    // The halt overrides the type for this step only and leaves controltype alone, so the car's
    // own source resumes when the flag is cleared.
    const uint32_t type = (flags & GAME_BRAKE_TO_HALT) != 0 ? CONTROL_HALT : controltype;
    switch (type) {
    case 1:
    case 2:
    case 3: {
        // In these cases a player's car is driven by the computer. Running the filter would let
        // the device write over the computer's record.
        const bool computer = _GameCarBase.takeover > 1 || owner->IsFinished() ||
                              (_GameCarBase.gamemode <= 3 && owner->racestate.laps == 0);
        // The computer driver fills the record in its own step.
        if (!computer) {
            ControllerFilter(owner);
        }
        break;
    }
    case CONTROL_REPLAY:
        // A replay with nothing to play hands the car back to its initial control, but only in
        // level state 5.
        if ((_CarReplayPlay == nullptr || !_CarReplayPlay(owner, CONTROL_REPLAY)) && _GameCarBase.levelstate == 5) {
            controltype = initialtype;
        }
        break;
    case CONTROL_REPLAY2:
        if (_GameCarBase.replayfield != 0 && _CarReplayPlay != nullptr) {
            _CarReplayPlay(owner, CONTROL_REPLAY2);
        }
        break;
    case CONTROL_NETWORK:
        NetworkInput(owner);
        break;
    case CONTROL_HALT:
        // Braking follows the speed: 5 m/s gives 100, and from 12.75 m/s it is full. It fades to 0
        // as the car stops.
        brake = uint8_t(std::clamp(SaturateInt(20.0f * std::fabs(owner->ForwardSpeed())), 0, 255));
        accelerator = 0;
        steering = 0;
        buttons &= CARBUTTON_START;
        break;
    case CONTROL_COAST:
        // The device is still read, so steering and the other buttons keep working; the pedals and
        // the boost must be cleared after it, not before.
        ControllerFilter(owner);
        buttons &= ~CARBUTTON_BOOST;
        accelerator = brake = 0;
        break;
    case CONTROL_FULL_BRAKE:
        accelerator = 0;
        brake = 255;
        buttons = 0;
        break;
    default:                         // CONTROL_NONE, CONTROL_COMPUTER: the record is filled elsewhere
        break;
    }
    ApplyButtons(owner);
    const bool paused = _Dynamics != nullptr && (_Dynamics->flags & DYNAMICS_PAUSE) != 0;
    if (!paused && Records() && _CarReplayRecord != nullptr) {
        // Taken after the switch, so a replay holds the values the car was really driven with,
        // whatever their source.
        const T_CONTROL_RECORD record = GetRecord();
        _CarReplayRecord(owner, &record);
    }
}

// ---- the script and the state ----

void cCarDevice::ReadScript(t_Script *script, cCar *owner)
{
    // Older scripts name the device after the number: the rest of the line is not read.
    ReadScriptSingleCommand(script, "Handlers", "DEVICE", ReadDeviceCommand, SCRIPT_ALL_PARAMS);
}

void cCarDevice::WriteScript(t_Script *script) const
{
    if (T_SCRIPT_COMMAND_SAVE *line = AddScriptCommand(script, "DEVICE")) {
        // The number is a filler: ReadDeviceCommand takes only the car from the line.
        WriteScriptLong(line, 0);
    }
}

// Writes 16 bytes that LoadState reads at the same offsets: buttons at 0, six control bytes from
// 4, two zero bytes, previousbuttons at 12.
void cCarDevice::SaveState(uint8_t *p) const
{
    p = Put32(p, buttons);
    const uint8_t bytes[8] = {accelerator, brake, pitchup, pitchdown, uint8_t(steering), clutch, 0, 0};
    std::memcpy(p, bytes, 8);
    Put32(p + 8, previousbuttons);
}

void cCarDevice::LoadState(const uint8_t *p)
{
    buttons = Le32(p);
    accelerator = p[4];
    brake = p[5];
    pitchup = p[6];
    pitchdown = p[7];
    steering = int8_t(p[8]);
    clutch = p[9];
    // Restored along with buttons, so a gear button held at the save is not taken for a new press
    // after the load.
    previousbuttons = Le32(p + 12);
}
