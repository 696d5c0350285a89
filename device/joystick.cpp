/*
 * Opens the host's controllers as devices, copies their axes, buttons and first hat into the
 * device record on each poll and feeds four force effects. EnumJoysticks makes the devices through
 * MakeJoystick, which ties a T_JOYSTICK_DEVICE to driver; after that JoystickControl answers
 * commands and PollJoystick does the regular work. Read commands return what the last good poll
 * stored and don't touch the hardware. An acquire command sets restart, which later force updates
 * pass on to the effects.
 */
#include <cstdlib>
#include <new>

#include "device/device.h"
#include "device/driver.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/numbers.h"
#include "platform/input.h"

namespace {

constexpr uint16_t kFirstCycle = 120;   // polls before the first friction update
constexpr uint16_t kLaterCycle = 8;

// The type is tested before the cast because a keyboard's driver points to a different record.
T_JOYSTICK_DEVICE *Joystick(t_device *device)
{
    return (device && device->type == DEVTYPE_CONTROLLER) ? static_cast<T_JOYSTICK_DEVICE *>(device->driver)
                                                           : nullptr;
}

platform::EffectParams BaseEffect(platform::EffectKind kind)
{
    platform::EffectParams p{};
    p.kind = kind;
    p.duration = platform::EFFECT_INFINITE;
    p.gain = 10000;
    p.direction = 0;
    return p;
}

// MakeJoystick holds the controller acquired around this call, as the effects are started at once.
// The values here are starting ones; UpdateForceFeedback later sends new ones taken from the
// device's effect words.
void MakeEffects(T_JOYSTICK_DEVICE *joystick)
{
    platform::EffectParams friction = BaseEffect(platform::EFFECT_FRICTION);
    friction.possaturation = friction.negsaturation = 10000;
    platform::EffectParams spring = BaseEffect(platform::EFFECT_SPRING);
    spring.poscoefficient = spring.negcoefficient = 10000;
    spring.possaturation = spring.negsaturation = 10000;
    spring.deadband = 10;
    platform::EffectParams sine = BaseEffect(platform::EFFECT_SINE);
    sine.period = 50000;
    platform::EffectParams constant = BaseEffect(platform::EFFECT_CONSTANT);

    const struct { uint32_t slot; const platform::EffectParams *params; } made[] = {
        { FX_FRICTION, &friction }, { FX_SPRING, &spring }, { FX_SINE, &sine }, { FX_CONSTANT, &constant },
    };
    for (const auto &m : made) {
        joystick->effects[m.slot] = platform::CreateJoystickEffect(joystick->device, *m.params);
        platform::StartJoystickEffect(joystick->effects[m.slot], 1);
    }
}

// Effects are released while their controller is still open. Clearing driver at the end makes a
// second call find no record and return.
void FreeJoystickRecord(t_device *device)
{
    T_JOYSTICK_DEVICE *joystick = Joystick(device);
    if (!joystick) {
        return;
    }
    if (joystick->device) {
        platform::UnacquireJoystick(joystick->device);
        for (platform::InputEffect *&effect : joystick->effects) {
            platform::ReleaseJoystickEffect(effect);
            effect = nullptr;
        }
        platform::CloseJoystick(joystick->device);
    }
    FreeMem(joystick, sizeof(T_JOYSTICK_DEVICE));
    device->driver = nullptr;
}

// Makes the device of host controller `index`; a controller that cannot be opened is
// left out and the enumeration goes on.
void MakeJoystick(uint32_t index, const platform::JoystickInfo &info, bool forcefeedback)
{
    // NewDevice puts the device in the list at once, so each failure up to CreateDevice has to
    // remove it again with DelDevice.
    t_device *device = NewDevice(DEVTYPE_CONTROLLER, JoystickControl, PollJoystick, info.name);
    if (!device) {
        return;
    }
    void *block = AllocMemC(sizeof(T_JOYSTICK_DEVICE));
    if (!block) {
        myprintf(0, "EnumJoysticks: Could not allocate the controller %s", info.name);
        DelDevice(device);
        return;
    }
    T_JOYSTICK_DEVICE *joystick = new (block) T_JOYSTICK_DEVICE{};
    device->driver = joystick;
    joystick->device = platform::OpenJoystick(index);
    if (!joystick->device || CreateDevice(device) == 0) {
        FreeJoystickRecord(device);
        DelDevice(device);
        return;
    }
    if (!forcefeedback) {
        return;
    }
    device->flags |= DEVF_FORCEFEEDBACK;
    device->hwtype = info.devtype;
    joystick->limit = kFirstCycle;
    joystick->restart = platform::EFFECT_NORESTART;
    if (!platform::SetJoystickProperty(joystick->device, platform::JOYPROP_AUTOCENTER, 0) ||
        !platform::SetJoystickProperty(joystick->device, platform::JOYPROP_DEADZONE, 0)) {
        return;   // a controller without effects
    }
    joystick->ffaxes = platform::CountForceFeedbackAxes(joystick->device);
    // Acquired just for making the effects; AcquireAllDevices does the lasting acquisition later
    // in InitDeviceSystem.
    platform::AcquireJoystick(joystick->device);
    joystick->forcefeedback = 1;
    MakeEffects(joystick);
    platform::UnacquireJoystick(joystick->device);
}

// Takes hundredths of a degree clockwise from up. Each direction covers 45 degrees to both sides,
// ends included, so a diagonal sets two bits: 4500 gives up and right, 2000 up alone. A centred
// hat of 0xFFFFFFFF turns into -1 and gives none.
uint32_t HatBits(uint32_t hat)
{
    const int32_t angle = int32_t(hat);
    if (angle < 0) {
        return 0;   // centred
    }
    uint32_t bits = 0;
    if (angle >= 31500 || angle <= 4500) {
        bits |= DEVHAT_UP;
    }
    if (std::abs(angle - 9000) <= 4500) {
        bits |= DEVHAT_RIGHT;
    }
    if (std::abs(angle - 18000) <= 4500) {
        bits |= DEVHAT_DOWN;
    }
    if (std::abs(angle - 27000) <= 4500) {
        bits |= DEVHAT_LEFT;
    }
    return bits;
}

// Sends at most one effect per poll, chosen by counter. Counter goes up before the switch, so the
// first three polls send spring, sine and constant, while friction waits until poll 120 wraps
// counter to 0. From then on the cycle is 8 polls long: counts 0 to 3 send an effect and 4 to 7 do
// nothing.
void UpdateForceFeedback(t_device *device, T_JOYSTICK_DEVICE *joystick, uint32_t restart)
{
    if (++joystick->counter >= joystick->limit) {
        joystick->counter = 0;
        joystick->limit = kLaterCycle;
    }
    const uint32_t gain = device->gain;
    // These word numbers are not the FX_ slots: the spring, slot 2, takes its gain from word 3.
    const auto value = [device](uint32_t n) { return device->effects[n][0]; };
    platform::EffectParams p{};
    uint32_t flags = restart | platform::EFFECT_TYPESPECIFIC;
    platform::InputEffect *effect = nullptr;
    switch (joystick->counter) {
    case 0:
        p.kind = platform::EFFECT_FRICTION;
        p.poscoefficient = p.negcoefficient = int32_t(value(0));
        p.possaturation = int32_t(gain);
        p.negsaturation = -int32_t(gain);
        flags |= platform::EFFECT_DIRECTION;
        effect = joystick->effects[FX_FRICTION];
        break;
    case 1:
        p.kind = platform::EFFECT_SPRING;
        p.poscoefficient = p.negcoefficient = int32_t(gain);
        p.possaturation = int32_t(gain);
        p.negsaturation = -int32_t(gain);
        p.deadband = 10;
        p.gain = value(3);
        flags |= platform::EFFECT_DIRECTION | platform::EFFECT_GAIN;
        effect = joystick->effects[FX_SPRING];
        break;
    case 2: {
        p.kind = platform::EFFECT_SINE;
        p.magnitude = gain;
        p.period = value(2);
        // Adds a random share of word 6 to the gain: with word 6 at 1000 and a random number of 0,
        // 32000000 >> 16 adds 488. The product is formed in 64 bits because it can pass 32.
        const int64_t wobble = (int64_t(GetRandom()) + 32000) * int64_t(value(6));
        p.gain = uint32_t(int64_t(value(1)) + (wobble >> 16));
        flags |= platform::EFFECT_GAIN;
        effect = joystick->effects[FX_SINE];
        break;
    }
    case 3:
        // The force is signed: the owner writes a negative word for a push to the left.
        p.kind = platform::EFFECT_CONSTANT;
        // The inner cast makes the word signed before it is widened: 0xFFFFF448 becomes -3000,
        // which a gain of 5000 halves to -1500.
        p.force = int32_t(int64_t(int32_t(value(5))) * int64_t(gain) / 10000);
        effect = joystick->effects[FX_CONSTANT];
        break;
    default:
        return;
    }
    if (effect) {
        platform::SetJoystickEffect(effect, p, flags);
    }
}

}  // namespace

// The first pass makes devices of the controllers with force feedback, so they come first in the
// list. The second takes controllers whose name isn't listed yet, including one that failed in the
// first pass, which then comes in without forces.
void EnumJoysticks()
{
    const uint32_t count = platform::CountJoysticks();
    for (int pass = 0; pass < 2; ++pass) {
        const bool ffpass = pass == 0;
        for (uint32_t i = 0; i < count; ++i) {
            platform::JoystickInfo info;
            if (!platform::GetJoystickInfo(i, &info)) {
                continue;
            }
            if (ffpass ? !info.forcefeedback : FindDevice(info.name) != nullptr) {
                continue;
            }
            MakeJoystick(i, info, ffpass);
        }
    }
    // Keyboards and the null device have no controller record to poll.
    for (t_Node *n = _DeviceBase.devices.head; n && n->succ; n = n->succ) {
        t_device *device = reinterpret_cast<t_device *>(n);
        if (device->type == DEVTYPE_CONTROLLER) {
            PollJoystick(device);
        }
    }
}

uint32_t JoystickControl(t_device *device, uint32_t command)
{
    T_JOYSTICK_DEVICE *joystick = Joystick(device);
    const uint32_t input = command >> 8;
    switch (command & 0xFF) {
    case DEVCMD_CREATE:
        return 1;
    case DEVCMD_RESET:
        // Word 2, the sine period, is left alone; the zeros take friction, spring gain, sine gain
        // and constant force to nothing at their next updates.
        for (uint32_t n : { 0u, 1u, 3u, 4u, 5u, 6u }) {
            device->effects[n][0] = device->effects[n][1] = device->effects[n][2] = 0;
        }
        return 0;
    case DEVCMD_DESTROY:
        FreeJoystickRecord(device);
        return 0;
    case DEVCMD_ACQUIRE:
        if (joystick && joystick->device) {
            if (_DeviceBase.active) {
                platform::AcquireJoystick(joystick->device);
                // Picked up by PollJoystick, so the effects are started again after the controller
                // was let go.
                joystick->restart = platform::EFFECT_START;
            } else {
                platform::UnacquireJoystick(joystick->device);
                joystick->restart = platform::EFFECT_NORESTART;
            }
        }
        return 0;
    case DEVCMD_READ:
    case DEVCMD_READPREVIOUS: {
        const bool previous = (command & 0xFF) == DEVCMD_READPREVIOUS;
        if (input < DEVICE_AXES) {
            const int32_t axis = previous ? device->prevaxes[input].load() : device->axes[input].load();
            return uint32_t(axis) | DEVICE_AXIS_BIT;
        }
        // Past bit 31 of the button word nothing is pressed.
        if (input - DEVICE_AXES >= 32) {
            return 0;
        }
        const uint32_t word = previous ? device->prevbuttons.load() : device->buttons.load();
        // Returns the button's own bit and not 1, so the third button gives 4; callers must test
        // for non-zero.
        return word & (1u << (input - DEVICE_AXES));
    }
    case DEVCMD_INFO:
        return input < DEVICE_AXES ? DEVICE_AXIS_INFO : DEVICE_BUTTON_INFO;
    default:
        return 0;
    }
}

void PollJoystick(t_device *device)
{
    T_JOYSTICK_DEVICE *joystick = Joystick(device);
    if (!joystick || !joystick->device || !_DeviceBase.active) {
        return;
    }
    platform::PollJoysticks();
    platform::JoystickState state{};
    // A local copy, since re-acquiring below asks for a start in this poll alone.
    uint32_t restart = joystick->restart;
    platform::InputResult result = platform::ReadJoystickState(joystick->device, &state);
    // One re-acquisition per poll: a device that keeps failing is retried next tick.
    if (result == platform::INPUT_LOST || result == platform::INPUT_NOTACQUIRED) {
        if (!platform::AcquireJoystick(joystick->device)) {
            return;
        }
        restart = platform::EFFECT_START;
        result = platform::ReadJoystickState(joystick->device, &state);
    }
    if (result != platform::INPUT_OK) {
        return;
    }
    for (uint32_t i = 0; i < DEVICE_AXES; ++i) {
        // Reached only after a good read, so a failed poll keeps both the current and the previous
        // values.
        device->prevaxes[i].store(device->axes[i].load());
        device->axes[i].store(state.axes[i]);
    }
    uint32_t word = 0;
    for (uint32_t i = 0; i < DEVICE_BUTTONS; ++i) {
        if (state.buttons[i]) {
            word |= 1u << i;
        }
    }
    word |= HatBits(state.hats[0]);
    device->prevbuttons.store(device->buttons.load());
    device->buttons.store(word);

    if ((device->flags & DEVF_FORCEFEEDBACK) && joystick->forcefeedback && _DeviceBase.forcefeedback) {
        UpdateForceFeedback(device, joystick, restart);
    }
}

// Sends nothing while the devices are inactive, but device->gain keeps the value and
// UpdateForceFeedback goes on using it.
void SetJoystickGain(t_device *device)
{
    T_JOYSTICK_DEVICE *joystick = Joystick(device);
    if (!joystick || !(device->flags & DEVF_FORCEFEEDBACK) || !joystick->device || !_DeviceBase.active) {
        return;
    }
    platform::SetJoystickProperty(joystick->device, platform::JOYPROP_FFGAIN, device->gain);
}
