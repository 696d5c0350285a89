/*
 * Turns SDL's keyboard and controller input into the key codes, axis ranges and hat angles of the
 * platform layer, and plays force effects as rumble. Key changes are pushed into one shared table
 * of atomics, which ReadKeyboardInput copies out for an acquired keyboard. Controllers are polled:
 * after InitInput, PollJoysticks refreshes SDL's values and ReadJoystickState converts them.
 * Effects sit in slots of their joystick; starting, changing or releasing one works out the rumble
 * again from those still playing and reports it to an optional recorder. The virtual controllers
 * at the end feed the same path without hardware.
 */
#include "platform/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

// ---- start-up ---------------------------------------------------------------

namespace {
// One mask for start and stop, because SDL counts the users of each subsystem and the two calls
// must balance.
constexpr uint32_t kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
}

// On failure it prints SDL's reason and returns false. Match each success with one CloseInput.
bool InitInput()
{
    // The device module gates reads by the program's own active flag, so SDL must not
    // drop values while its window has no focus. The environment may still say otherwise.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        std::fprintf(stderr, "InitInput: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

// Close open joysticks before this: when the last user leaves, SDL frees those still open and
// their handles go stale.
void CloseInput()
{
    SDL_QuitSubSystem(kSubsystems);
}

// ---- key codes --------------------------------------------------------------

namespace {

struct ScanPair { SDL_Scancode scancode; uint8_t code; };

// Several scancodes may share a code, as both backslash keys do with 0x2B. They then share one
// state, so releasing either marks the code as up. A scancode that isn't listed has no code and
// its events are dropped.
constexpr ScanPair kScanPairs[] = {
    { SDL_SCANCODE_ESCAPE, KEY_ESCAPE },
    { SDL_SCANCODE_1, 0x02 }, { SDL_SCANCODE_2, 0x03 }, { SDL_SCANCODE_3, 0x04 },
    { SDL_SCANCODE_4, 0x05 }, { SDL_SCANCODE_5, 0x06 }, { SDL_SCANCODE_6, 0x07 },
    { SDL_SCANCODE_7, 0x08 }, { SDL_SCANCODE_8, 0x09 }, { SDL_SCANCODE_9, 0x0A },
    { SDL_SCANCODE_0, 0x0B }, { SDL_SCANCODE_MINUS, 0x0C }, { SDL_SCANCODE_EQUALS, 0x0D },
    { SDL_SCANCODE_BACKSPACE, 0x0E }, { SDL_SCANCODE_TAB, 0x0F },
    { SDL_SCANCODE_Q, 0x10 }, { SDL_SCANCODE_W, 0x11 }, { SDL_SCANCODE_E, 0x12 },
    { SDL_SCANCODE_R, 0x13 }, { SDL_SCANCODE_T, 0x14 }, { SDL_SCANCODE_Y, 0x15 },
    { SDL_SCANCODE_U, 0x16 }, { SDL_SCANCODE_I, 0x17 }, { SDL_SCANCODE_O, 0x18 },
    { SDL_SCANCODE_P, 0x19 }, { SDL_SCANCODE_LEFTBRACKET, 0x1A },
    { SDL_SCANCODE_RIGHTBRACKET, 0x1B }, { SDL_SCANCODE_RETURN, 0x1C },
    { SDL_SCANCODE_LCTRL, 0x1D },
    { SDL_SCANCODE_A, 0x1E }, { SDL_SCANCODE_S, 0x1F }, { SDL_SCANCODE_D, 0x20 },
    { SDL_SCANCODE_F, 0x21 }, { SDL_SCANCODE_G, 0x22 }, { SDL_SCANCODE_H, 0x23 },
    { SDL_SCANCODE_J, 0x24 }, { SDL_SCANCODE_K, 0x25 }, { SDL_SCANCODE_L, 0x26 },
    { SDL_SCANCODE_SEMICOLON, 0x27 }, { SDL_SCANCODE_APOSTROPHE, 0x28 },
    { SDL_SCANCODE_GRAVE, 0x29 }, { SDL_SCANCODE_LSHIFT, 0x2A },
    { SDL_SCANCODE_BACKSLASH, 0x2B }, { SDL_SCANCODE_NONUSHASH, 0x2B },
    { SDL_SCANCODE_Z, 0x2C }, { SDL_SCANCODE_X, 0x2D }, { SDL_SCANCODE_C, 0x2E },
    { SDL_SCANCODE_V, 0x2F }, { SDL_SCANCODE_B, 0x30 }, { SDL_SCANCODE_N, 0x31 },
    { SDL_SCANCODE_M, 0x32 }, { SDL_SCANCODE_COMMA, 0x33 }, { SDL_SCANCODE_PERIOD, 0x34 },
    { SDL_SCANCODE_SLASH, 0x35 }, { SDL_SCANCODE_RSHIFT, 0x36 },
    { SDL_SCANCODE_KP_MULTIPLY, 0x37 }, { SDL_SCANCODE_LALT, 0x38 },
    { SDL_SCANCODE_SPACE, 0x39 }, { SDL_SCANCODE_CAPSLOCK, 0x3A },
    { SDL_SCANCODE_F1, 0x3B }, { SDL_SCANCODE_F2, 0x3C }, { SDL_SCANCODE_F3, 0x3D },
    { SDL_SCANCODE_F4, 0x3E }, { SDL_SCANCODE_F5, 0x3F }, { SDL_SCANCODE_F6, 0x40 },
    { SDL_SCANCODE_F7, 0x41 }, { SDL_SCANCODE_F8, 0x42 }, { SDL_SCANCODE_F9, 0x43 },
    { SDL_SCANCODE_F10, 0x44 }, { SDL_SCANCODE_NUMLOCKCLEAR, 0x45 },
    { SDL_SCANCODE_SCROLLLOCK, 0x46 },
    { SDL_SCANCODE_KP_7, 0x47 }, { SDL_SCANCODE_KP_8, 0x48 }, { SDL_SCANCODE_KP_9, 0x49 },
    { SDL_SCANCODE_KP_MINUS, 0x4A },
    { SDL_SCANCODE_KP_4, 0x4B }, { SDL_SCANCODE_KP_5, 0x4C }, { SDL_SCANCODE_KP_6, 0x4D },
    { SDL_SCANCODE_KP_PLUS, 0x4E },
    { SDL_SCANCODE_KP_1, 0x4F }, { SDL_SCANCODE_KP_2, 0x50 }, { SDL_SCANCODE_KP_3, 0x51 },
    { SDL_SCANCODE_KP_0, 0x52 }, { SDL_SCANCODE_KP_PERIOD, 0x53 },
    { SDL_SCANCODE_NONUSBACKSLASH, 0x56 }, { SDL_SCANCODE_F11, 0x57 },
    { SDL_SCANCODE_F12, 0x58 }, { SDL_SCANCODE_F13, 0x64 }, { SDL_SCANCODE_F14, 0x65 },
    { SDL_SCANCODE_F15, 0x66 },
    { SDL_SCANCODE_INTERNATIONAL2, KEY_KANA }, { SDL_SCANCODE_LANG3, KEY_KANA },
    { SDL_SCANCODE_INTERNATIONAL1, KEY_ABNT_C1 }, { SDL_SCANCODE_INTERNATIONAL4, KEY_CONVERT },
    { SDL_SCANCODE_INTERNATIONAL5, KEY_NOCONVERT }, { SDL_SCANCODE_INTERNATIONAL3, KEY_YEN },
    { SDL_SCANCODE_KP_EQUALS, KEY_NUMPADEQUALS }, { SDL_SCANCODE_AUDIOPREV, KEY_PREVTRACK },
    { SDL_SCANCODE_STOP, KEY_STOP }, { SDL_SCANCODE_AUDIONEXT, KEY_NEXTTRACK },
    { SDL_SCANCODE_KP_ENTER, KEY_NUMPADENTER }, { SDL_SCANCODE_RCTRL, KEY_RCONTROL },
    { SDL_SCANCODE_MUTE, KEY_MUTE }, { SDL_SCANCODE_AUDIOMUTE, KEY_MUTE },
    { SDL_SCANCODE_CALCULATOR, KEY_CALCULATOR }, { SDL_SCANCODE_AUDIOPLAY, KEY_PLAYPAUSE },
    { SDL_SCANCODE_AUDIOSTOP, KEY_MEDIASTOP }, { SDL_SCANCODE_VOLUMEDOWN, KEY_VOLUMEDOWN },
    { SDL_SCANCODE_VOLUMEUP, KEY_VOLUMEUP }, { SDL_SCANCODE_AC_HOME, KEY_WEBHOME },
    { SDL_SCANCODE_KP_COMMA, KEY_NUMPADCOMMA }, { SDL_SCANCODE_KP_DIVIDE, KEY_DIVIDE },
    { SDL_SCANCODE_PRINTSCREEN, KEY_SYSRQ }, { SDL_SCANCODE_SYSREQ, KEY_SYSRQ },
    { SDL_SCANCODE_RALT, KEY_RMENU }, { SDL_SCANCODE_PAUSE, KEY_PAUSE },
    { SDL_SCANCODE_HOME, KEY_HOME }, { SDL_SCANCODE_UP, KEY_UP },
    { SDL_SCANCODE_PAGEUP, KEY_PRIOR }, { SDL_SCANCODE_LEFT, KEY_LEFT },
    { SDL_SCANCODE_RIGHT, KEY_RIGHT }, { SDL_SCANCODE_END, KEY_END },
    { SDL_SCANCODE_DOWN, KEY_DOWN }, { SDL_SCANCODE_PAGEDOWN, KEY_NEXT },
    { SDL_SCANCODE_INSERT, KEY_INSERT }, { SDL_SCANCODE_DELETE, KEY_DELETE },
    { SDL_SCANCODE_LGUI, KEY_LWIN }, { SDL_SCANCODE_RGUI, KEY_RWIN },
    { SDL_SCANCODE_APPLICATION, KEY_APPS }, { SDL_SCANCODE_MENU, KEY_APPS },
    { SDL_SCANCODE_POWER, KEY_POWER }, { SDL_SCANCODE_SLEEP, KEY_SLEEP },
    { SDL_SCANCODE_AC_SEARCH, KEY_WEBSEARCH }, { SDL_SCANCODE_AC_BOOKMARKS, KEY_WEBFAVORITES },
    { SDL_SCANCODE_AC_REFRESH, KEY_WEBREFRESH }, { SDL_SCANCODE_AC_STOP, KEY_WEBSTOP },
    { SDL_SCANCODE_AC_FORWARD, KEY_WEBFORWARD }, { SDL_SCANCODE_AC_BACK, KEY_WEBBACK },
    { SDL_SCANCODE_COMPUTER, KEY_MYCOMPUTER }, { SDL_SCANCODE_MAIL, KEY_MAIL },
    { SDL_SCANCODE_MEDIASELECT, KEY_MEDIASELECT },
};

// Turns the pairs into an array indexed by scancode, so a lookup takes one step. Entries without a
// pair stay 0, the value for no key. If a scancode were listed twice, the later pair would win.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> MakeScanTable()
{
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    for (const ScanPair &pair : kScanPairs) {
        table[pair.scancode] = pair.code;
    }
    return table;
}

// Built at compile time, so a scancode outside the array in the pairs would stop the build instead
// of writing out of bounds.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kScanTable = MakeScanTable();

// Written by the main thread's event translator, read by the control pass.
std::atomic<uint8_t> g_keys[256];

}  // namespace

// Gives 0 for numbers outside SDL's range and for unlisted keys alike; the Q key gives 0x10.
uint8_t KeyCodeFromScancode(int32_t scancode)
{
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return kScanTable[scancode];
}

// ---- keyboard ----------------------------------------------------------------

void SetKeyState(uint8_t code, bool down)
{
    // Code 0 means no key. Dropping it here lets SetScancodeState pass unknown keys on unchecked
    // and keeps slot 0 at zero.
    if (code != 0) {
        // A held key is 0x80, not 1, so test the high bit or for nonzero. Relaxed order is enough
        // because each key stands alone and no other data depends on it.
        g_keys[code].store(down ? 0x80 : 0, std::memory_order_relaxed);
    }
}

void SetScancodeState(int32_t scancode, bool down)
{
    SetKeyState(KeyCodeFromScancode(scancode), down);
}

// Marks the keys as up without waiting for release events. The slots are cleared one by one, so a
// reader on another thread may see some still down.
void ClearKeyStates()
{
    for (std::atomic<uint8_t> &key : g_keys) {
        key.store(0, std::memory_order_relaxed);
    }
}

// Reads the shared table directly and, unlike ReadKeyboardInput, needs no acquired keyboard. The
// 8-bit code can't run past the 256 entries.
uint8_t GetKeyState(uint8_t code)
{
    return g_keys[code].load(std::memory_order_relaxed);
}

// Holds no keys, just the permission to read them: two open keyboards see the same table but are
// acquired separately.
struct InputKeyboard {
    std::atomic<bool> acquired;
};

InputKeyboard *OpenKeyboardInput()
{
    // The empty braces set acquired to false, so a new keyboard answers INPUT_NOTACQUIRED until
    // AcquireKeyboardInput is called.
    return new InputKeyboard{};
}

void CloseKeyboardInput(InputKeyboard *keyboard)
{
    delete keyboard;
}

bool AcquireKeyboardInput(InputKeyboard *keyboard)
{
    if (!keyboard) {
        return false;
    }
    keyboard->acquired = true;
    return true;
}

void UnacquireKeyboardInput(InputKeyboard *keyboard)
{
    if (keyboard) {
        keyboard->acquired = false;
    }
}

// A null keyboard and one that isn't acquired give different results, and in both cases the
// caller's buffer is left as it was.
InputResult ReadKeyboardInput(InputKeyboard *keyboard, uint8_t keys[256])
{
    if (!keyboard) {
        return INPUT_FAILED;
    }
    if (!keyboard->acquired) {
        return INPUT_NOTACQUIRED;
    }
    // Each key is read separately, so this is no picture of a single moment: a key that changes
    // during the loop may show its old or its new state.
    for (int i = 0; i < 256; ++i) {
        keys[i] = g_keys[i].load(std::memory_order_relaxed);
    }
    return INPUT_OK;
}

// ---- controllers ---------------------------------------------------------------

namespace {
constexpr uint32_t kMaxEffects = 8;
constexpr uint32_t kRumbleMs = 1000;   // re-asked at every effect update, so it never runs out
}

// Owned by a slot of its joystick. ReleaseJoystickEffect or CloseJoystick frees it, so a pointer
// to an effect is no longer valid once its joystick is closed.
struct InputEffect {
    InputJoystick *owner;
    EffectParams params;
    bool playing;
};

struct InputJoystick {
    // With a controller set, this handle is borrowed from it and must not be closed separately.
    SDL_Joystick *joystick;
    SDL_GameController *controller;   // set when SDL knows the controller's layout
    // A plain bool with no lock, so calls for the same joystick must not overlap on different
    // threads.
    bool acquired;
    bool rumble;
    uint32_t ffgain;                  // 0 to 10,000
    // A null slot is free, and the number of slots limits the effects a joystick can hold at once.
    InputEffect *effects[kMaxEffects];
};

namespace {

// Guards the recorder and its user pointer as a pair, so a call never gets one from the old
// setting and the other from the new.
std::mutex g_recorderlock;
EffectRecorder g_recorder = nullptr;
void *g_recorderuser = nullptr;

// A type without its own case, including one SDL doesn't know, gets the default 0x14.
uint16_t DesignedDeviceType(SDL_JoystickType type)
{
    switch (type) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return 0x15;
    case SDL_JOYSTICK_TYPE_WHEEL: return 0x16;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE: return 0x17;
    default: return 0x14;
    }
}

// Moves -32768..32767 to 0..65535, with a stick at rest on 32768. The result is wider because the
// upper half doesn't fit 16 signed bits.
int32_t AxisFromHost(int16_t value)
{
    return int32_t(value) + 32768;
}

// A trigger rests at 0, so its positive half is stretched over the whole range: 16384 gives 32768
// and 32767 gives 65535. Negative values become 0. The largest product, 2,147,385,345, still fits
// 32 signed bits, so the multiplication can't overflow.
int32_t TriggerFromHost(int16_t value)
{
    return std::max<int32_t>(0, value) * 65535 / 32767;
}

// Hundredths of a degree, clockwise from up: right is 9000. Up and right held together form one of
// SDL's diagonal values. Bits that make no direction, such as up with down, fall through to
// centred.
uint32_t HatFromHost(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return HAT_CENTRED;
    }
}

// Fills the state by SDL's named layout, so pads that number their parts differently read alike.
// Axes 2 and 5 are the triggers and rest at 0, while the stick axes rest at 32768.
void ReadController(SDL_GameController *pad, JoystickState *state)
{
    state->axes[0] = AxisFromHost(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX));
    state->axes[1] = AxisFromHost(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    state->axes[2] = TriggerFromHost(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state->axes[3] = AxisFromHost(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX));
    state->axes[4] = AxisFromHost(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
    state->axes[5] = TriggerFromHost(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    // A controller has no sliders and they read 0 here; ReadPlainJoystick gives 32768 for a
    // missing one.
    state->sliders[0] = state->sliders[1] = 0;
    // The usual pad order of the designed platform: faces, shoulders, back, start, sticks.
    static constexpr SDL_GameControllerButton order[] = {
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE,
        SDL_CONTROLLER_BUTTON_MISC1, SDL_CONTROLLER_BUTTON_PADDLE1,
        SDL_CONTROLLER_BUTTON_PADDLE2, SDL_CONTROLLER_BUTTON_PADDLE3,
        SDL_CONTROLLER_BUTTON_PADDLE4, SDL_CONTROLLER_BUTTON_TOUCHPAD,
    };
    // The list names 17 buttons, so the entries after them must be cleared or they would keep what
    // the caller's record held before.
    std::memset(state->buttons, 0, sizeof(state->buttons));
    for (size_t i = 0; i < std::size(order); ++i) {
        // The place in the list is the button number reported: X is third and lands in buttons[2].
        state->buttons[i] = SDL_GameControllerGetButton(pad, order[i]) ? 0x80 : 0;
    }
    // SDL reports a controller's d-pad as four buttons. Gathering them into hat bits lets
    // HatFromHost serve both kinds of device: up is 1 and right is 2, together 3, which gives
    // 4500.
    uint8_t hat = 0;
    hat |= SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP) ? SDL_HAT_UP : 0;
    hat |= SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ? SDL_HAT_RIGHT : 0;
    hat |= SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN) ? SDL_HAT_DOWN : 0;
    hat |= SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT) ? SDL_HAT_LEFT : 0;
    state->hats[0] = HatFromHost(hat);
    state->hats[1] = state->hats[2] = state->hats[3] = HAT_CENTRED;
}

// Reads a device without a known layout in the order of its own numbering. Parts it lacks read as
// at rest; those beyond eight axes, four hats or 32 buttons are ignored.
void ReadPlainJoystick(SDL_Joystick *stick, JoystickState *state)
{
    const int axes = SDL_JoystickNumAxes(stick);
    for (int i = 0; i < 8; ++i) {
        // The first six axes go to axes and the next two to sliders. On a stick with three axes,
        // entries 3 to 5 and both sliders read 32768, the centre.
        const int32_t value = i < axes ? AxisFromHost(SDL_JoystickGetAxis(stick, i)) : 32768;
        if (i < 6) {
            state->axes[i] = value;
        } else {
            state->sliders[i - 6] = value;
        }
    }
    const int hats = SDL_JoystickNumHats(stick);
    for (int i = 0; i < 4; ++i) {
        state->hats[i] = i < hats ? HatFromHost(SDL_JoystickGetHat(stick, i)) : HAT_CENTRED;
    }
    const int buttons = SDL_JoystickNumButtons(stick);
    for (int i = 0; i < 32; ++i) {
        state->buttons[i] = (i < buttons && SDL_JoystickGetButton(stick, i)) ? 0x80 : 0;
    }
}

uint16_t Motor(int64_t level)   // level 0 to 10,000 (or beyond) -> 0 to 65535
{
    // Clamped while still 64 bits wide, because narrowing first would wrap: 5000 gives 32767, and
    // 12000 comes to 78642 and is held at 65535.
    return uint16_t(std::clamp<int64_t>(level * 65535 / 10000, 0, 65535));
}

// The rumble that stands for the playing effects: the constant force drives the heavy
// motor, the sine the light one; conditions (friction, spring) have no motor to drive.
void ComputeRumble(const InputJoystick *joystick, uint16_t *low, uint16_t *high)
{
    // Each motor takes its strongest effect, not the sum, so weak effects don't add up to a strong
    // one.
    int64_t heavy = 0;
    int64_t light = 0;
    for (const InputEffect *effect : joystick->effects) {
        if (!effect || !effect->playing) {
            continue;
        }
        const EffectParams &p = effect->params;
        if (p.kind == EFFECT_CONSTANT) {
            // The sign of a force is a direction, which a motor can't show, so its size counts. A
            // force of -8000 at gain 5000 gives 4000; a joystick gain of 5000 makes that 2000, and
            // Motor turns it into 13107. Widening before taking the absolute value keeps the most
            // negative number in range.
            heavy = std::max<int64_t>(heavy, std::abs(int64_t(p.force)) * p.gain / 10000);
        } else if (p.kind == EFFECT_SINE) {
            light = std::max<int64_t>(light, int64_t(p.magnitude) * p.gain / 10000);
        }
    }
    *low = Motor(heavy * joystick->ffgain / 10000);
    *high = Motor(light * joystick->ffgain / 10000);
}

// Works out the levels again and sends them to the motors. The caller gets them back even for a
// joystick without rumble, so Record can report them with no such hardware present.
void ApplyRumble(InputJoystick *joystick, uint16_t *low, uint16_t *high)
{
    ComputeRumble(joystick, low, high);
    // A joystick that isn't acquired stays still, though its effects keep their playing flags.
    if (!joystick->acquired) {
        *low = *high = 0;
    }
    if (joystick->rumble) {
        // The new levels replace the rumble still running, so sending two zeros stops it.
        SDL_JoystickRumble(joystick->joystick, *low, *high, (*low || *high) ? kRumbleMs : 0);
    }
}

void Record(EffectOp op, const InputEffect *effect, uint32_t flags, uint16_t low, uint16_t high)
{
    // The recorder runs with this lock held and the mutex isn't recursive. A recorder must
    // therefore not call SetEffectRecorder or the effect functions that record, or its thread
    // would block itself.
    std::lock_guard<std::mutex> guard(g_recorderlock);
    if (g_recorder) {
        // The record lives just for this call, so a recorder that wants to keep it has to copy it.
        EffectCall call{};
        call.op = op;
        call.flags = flags;
        call.params = effect->params;
        call.lowmotor = low;
        call.highmotor = high;
        g_recorder(call, g_recorderuser);
    }
}

}  // namespace

uint32_t CountJoysticks()
{
    // SDL answers with a negative number on an error, which counts here as no joysticks.
    const int count = SDL_NumJoysticks();
    return count > 0 ? uint32_t(count) : 0;
}

// The index is a place in SDL's present device list and can shift when something is plugged in or
// out, so don't store it as an identity.
bool GetJoystickInfo(uint32_t index, JoystickInfo *info)
{
    if (index >= CountJoysticks()) {
        return false;
    }
    *info = JoystickInfo{};
    const char *name = SDL_JoystickNameForIndex(int(index));
    // A name that is too long is cut to fit and still ends in a zero; a device without a name gets
    // a general one.
    std::snprintf(info->name, sizeof(info->name), "%s", name ? name : "Joystick");
    info->devtype = DesignedDeviceType(SDL_JoystickGetDeviceType(int(index)));
    // Rumble is known only on an open joystick; SDL counts opens, so this is cheap.
    if (SDL_Joystick *stick = SDL_JoystickOpen(int(index))) {
        // If the joystick can't be opened, the field keeps its cleared value and the rest of the
        // record is still returned.
        info->forcefeedback = SDL_JoystickHasRumble(stick) == SDL_TRUE;
        SDL_JoystickClose(stick);
    }
    return true;
}

InputJoystick *OpenJoystick(uint32_t index)
{
    if (index >= CountJoysticks()) {
        return nullptr;
    }
    InputJoystick *joystick = new InputJoystick{};
    // The controller interface is preferred because it knows which part is which. If that open
    // fails, controller stays null and the next step opens the same device as a plain joystick.
    if (SDL_IsGameController(int(index))) {
        joystick->controller = SDL_GameControllerOpen(int(index));
    }
    joystick->joystick = joystick->controller ? SDL_GameControllerGetJoystick(joystick->controller)
                                              : SDL_JoystickOpen(int(index));
    if (!joystick->joystick) {
        std::fprintf(stderr, "OpenJoystick: %s\n", SDL_GetError());
        delete joystick;
        return nullptr;
    }
    joystick->rumble = SDL_JoystickHasRumble(joystick->joystick) == SDL_TRUE;
    // Full gain, so effects play at their own strength until JOYPROP_FFGAIN lowers it.
    joystick->ffgain = 10000;
    return joystick;
}

void CloseJoystick(InputJoystick *joystick)
{
    if (!joystick) {
        return;
    }
    // First, while the SDL handle is still open, since stopping the motors needs it.
    UnacquireJoystick(joystick);
    for (InputEffect *&effect : joystick->effects) {
        // Effects left behind go without a release record. Pointers the caller still holds to them
        // are stale from here on.
        delete effect;
        effect = nullptr;
    }
    // Close through the interface that opened the device. Closing a controller also gives up the
    // joystick handle taken from it, so a second close would be one too many.
    if (joystick->controller) {
        SDL_GameControllerClose(joystick->controller);
    } else {
        SDL_JoystickClose(joystick->joystick);
    }
    delete joystick;
}

// Fails for a null or unplugged joystick. Effects marked as playing don't start the motors here,
// but at the next effect call.
bool AcquireJoystick(InputJoystick *joystick)
{
    if (!joystick || !SDL_JoystickGetAttached(joystick->joystick)) {
        return false;
    }
    joystick->acquired = true;
    return true;
}

void UnacquireJoystick(InputJoystick *joystick)
{
    // Does nothing the second time, so CloseJoystick can call it whatever the state.
    if (!joystick || !joystick->acquired) {
        return;
    }
    joystick->acquired = false;
    if (joystick->rumble) {
        SDL_JoystickRumble(joystick->joystick, 0, 0, 0);
    }
}

// Refreshes all open joysticks at once. Call it before ReadJoystickState; without it, or SDL's own
// event pump, the values stay old.
void PollJoysticks()
{
    SDL_JoystickUpdate();
}

InputResult ReadJoystickState(InputJoystick *joystick, JoystickState *state)
{
    if (!joystick) {
        return INPUT_FAILED;
    }
    // Tested before acquired, so an unplugged joystick reports INPUT_LOST on each read and not
    // INPUT_NOTACQUIRED. The state is filled in just for INPUT_OK.
    if (!SDL_JoystickGetAttached(joystick->joystick)) {
        joystick->acquired = false;
        return INPUT_LOST;
    }
    if (!joystick->acquired) {
        return INPUT_NOTACQUIRED;
    }
    if (joystick->controller) {
        ReadController(joystick->controller, state);
    } else {
        ReadPlainJoystick(joystick->joystick, state);
    }
    return INPUT_OK;
}

uint32_t CountForceFeedbackAxes(InputJoystick *joystick)
{
    // Rumble counts as a single axis, however many motors the device has.
    return (joystick && joystick->rumble) ? 1 : 0;
}

bool SetJoystickProperty(InputJoystick *joystick, JoystickProperty property, uint32_t value)
{
    if (!joystick) {
        return false;
    }
    switch (property) {
    case JOYPROP_AUTOCENTER:
    case JOYPROP_DEADZONE:
        return true;   // rumble has neither; the stick's own values are read raw
    case JOYPROP_FFGAIN:
        // Values above 10,000 are cut to full gain. Running motors keep their level until the next
        // effect call works it out again.
        joystick->ffgain = std::min<uint32_t>(value, 10000);
        return true;
    }
    return false;
}

// ---- effects -----------------------------------------------------------------------

InputEffect *CreateJoystickEffect(InputJoystick *joystick, const EffectParams &params)
{
    // Relies on EFFECT_CONSTANT being the highest kind accepted; a kind numbered above it is
    // refused until this test changes.
    if (!joystick || params.kind > EFFECT_CONSTANT) {
        return nullptr;
    }
    for (InputEffect *&slot : joystick->effects) {
        if (!slot) {
            slot = new InputEffect{ joystick, params, false };
            // Recorded with both motors at 0, as a new effect isn't playing and changes no rumble.
            Record(EFFECTOP_CREATE, slot, 0, 0, 0);
            return slot;
        }
    }
    // The slots are full. The caller has to release an effect before it can create another.
    return nullptr;
}

bool StartJoystickEffect(InputEffect *effect, uint32_t iterations)
{
    if (!effect) {
        return false;
    }
    // The count itself isn't kept: 0 stops the effect, and another number lets it play until it is
    // stopped or released.
    effect->playing = iterations != 0;
    uint16_t low = 0;
    uint16_t high = 0;
    ApplyRumble(effect->owner, &low, &high);
    Record(EFFECTOP_START, effect, 0, low, high);
    return true;
}

// Copies just the groups of values named in flags, so the caller may leave the rest of params
// unset. The kind stays as it was at creation.
bool SetJoystickEffect(InputEffect *effect, const EffectParams &params, uint32_t flags)
{
    if (!effect) {
        return false;
    }
    EffectParams &p = effect->params;
    if (flags & EFFECT_GAIN) {
        p.gain = params.gain;
    }
    if (flags & EFFECT_DIRECTION) {
        p.direction = params.direction;
    }
    if (flags & EFFECT_TYPESPECIFIC) {
        p.offset = params.offset;
        p.poscoefficient = params.poscoefficient;
        p.negcoefficient = params.negcoefficient;
        p.possaturation = params.possaturation;
        p.negsaturation = params.negsaturation;
        p.deadband = params.deadband;
        p.magnitude = params.magnitude;
        p.periodoffset = params.periodoffset;
        p.phase = params.phase;
        p.period = params.period;
        p.force = params.force;
    }
    // Without this flag the playing state stays the same, so a silent effect can be prepared and a
    // playing one changes strength at once.
    if (flags & EFFECT_START) {
        effect->playing = true;
    }
    uint16_t low = 0;
    uint16_t high = 0;
    ApplyRumble(effect->owner, &low, &high);
    Record(EFFECTOP_SET, effect, flags, low, high);
    return true;
}

void ReleaseJoystickEffect(InputEffect *effect)
{
    if (!effect) {
        return;
    }
    InputJoystick *joystick = effect->owner;
    // Cleared before the rumble is worked out, so the result holds just the effects that remain.
    effect->playing = false;
    uint16_t low = 0;
    uint16_t high = 0;
    ApplyRumble(joystick, &low, &high);
    // Has to come before the delete below, because the record copies the effect's parameters.
    Record(EFFECTOP_RELEASE, effect, 0, low, high);
    for (InputEffect *&slot : joystick->effects) {
        if (slot == effect) {
            slot = nullptr;
        }
    }
    delete effect;
}

// A null recorder turns recording off. The lock waits for a recorder call in progress, so after
// this returns the old user data is no longer in use.
void SetEffectRecorder(EffectRecorder recorder, void *user)
{
    std::lock_guard<std::mutex> guard(g_recorderlock);
    g_recorder = recorder;
    g_recorderuser = user;
}

// ---- test hooks: virtual controllers -----------------------------------------------

namespace {

std::mutex g_virtuallock;
// A null joystick marks a free entry. The handle is kept open because SDL's calls for setting
// virtual values need it.
struct VirtualStick { int32_t id; SDL_Joystick *joystick; bool gamepad; };
VirtualStick g_virtual[16];

int SDLCALL VirtualRumble(void *, Uint16, Uint16)
{
    // Zero tells SDL the rumble worked. The levels are dropped; an EffectRecorder can see them
    // instead.
    return 0;
}

// Takes no lock: the caller must hold g_virtuallock for the search and for as long as it uses the
// pointer.
const VirtualStick *FindVirtualStick(int32_t id)
{
    for (const VirtualStick &v : g_virtual) {
        if (v.joystick && v.id == id) {
            return &v;
        }
    }
    return nullptr;
}

SDL_Joystick *FindVirtual(int32_t id)
{
    const VirtualStick *v = FindVirtualStick(id);
    return v ? v->joystick : nullptr;
}

}  // namespace

// Returns an id for the calls below, or -1 when the 16 entries are taken or SDL refuses. A gamepad
// ignores the axis, button and hat counts given.
int32_t AttachVirtualJoystick(const char *name, uint16_t axes, uint16_t buttons, uint16_t hats,
                              bool rumble, bool gamepad)
{
    std::lock_guard<std::mutex> guard(g_virtuallock);
    VirtualStick *slot = nullptr;
    for (VirtualStick &v : g_virtual) {
        if (!v.joystick) {
            slot = &v;
            break;
        }
    }
    if (!slot) {
        return -1;
    }
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_WHEEL;
    desc.naxes = gamepad ? uint16_t(SDL_CONTROLLER_AXIS_MAX) : axes;
    // Covers SDL's controller buttons up to the last d-pad one, 15 in all. The d-pad is among
    // them, hence no hats.
    desc.nbuttons = gamepad ? uint16_t(SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1) : buttons;
    desc.nhats = gamepad ? 0 : hats;
    desc.name = name;
    // The presence of this callback is what makes SDL report the device as able to rumble.
    desc.Rumble = rumble ? VirtualRumble : nullptr;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        return -1;
    }
    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    if (!joystick) {
        // Takes the device out again, or it would stay in SDL's list with no entry here to remove
        // it by.
        SDL_JoystickDetachVirtual(index);
        return -1;
    }
    *slot = VirtualStick{ SDL_JoystickInstanceID(joystick), joystick, gamepad };
    // The instance id stays the same while the device lives, whereas the index above can shift.
    return slot->id;
}

bool DetachVirtualJoystick(int32_t id)
{
    std::lock_guard<std::mutex> guard(g_virtuallock);
    for (VirtualStick &v : g_virtual) {
        if (v.joystick && v.id == id) {
            // SDL detaches by index, so the present index of this id has to be looked up first.
            // Detaching shifts the list, which is why the loop ends there.
            for (int i = 0; i < SDL_NumJoysticks(); ++i) {
                if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                    SDL_JoystickDetachVirtual(i);
                    break;
                }
            }
            SDL_JoystickClose(v.joystick);
            v = VirtualStick{};
            return true;
        }
    }
    return false;
}

// SDL keeps the new value until its next joystick update, so call PollJoysticks before reading it
// back. An unknown id gives false.
bool SetVirtualJoystickAxis(int32_t id, uint32_t axis, int16_t value)
{
    std::lock_guard<std::mutex> guard(g_virtuallock);
    SDL_Joystick *joystick = FindVirtual(id);
    return joystick && SDL_JoystickSetVirtualAxis(joystick, int(axis), value) == 0;
}

bool SetVirtualJoystickButton(int32_t id, uint32_t button, bool down)
{
    std::lock_guard<std::mutex> guard(g_virtuallock);
    SDL_Joystick *joystick = FindVirtual(id);
    return joystick && SDL_JoystickSetVirtualButton(joystick, int(button), down ? 1 : 0) == 0;
}

bool SetVirtualJoystickHat(int32_t id, uint32_t hat, uint8_t directions)
{
    std::lock_guard<std::mutex> guard(g_virtuallock);
    const VirtualStick *v = FindVirtualStick(id);
    if (!v) {
        return false;
    }
    if (!v->gamepad) {
        // The directions go to SDL unchanged, so they must use its hat bits.
        return SDL_JoystickSetVirtualHat(v->joystick, int(hat), directions) == 0;
    }
    // A virtual pad has its d-pad as buttons, in SDL's controller button order.
    if (hat != 0) {
        return false;
    }
    // Sets the four buttons on each call, so a direction missing from the new value is released; 0
    // lets go of the whole d-pad.
    SDL_JoystickSetVirtualButton(v->joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, (directions & VHAT_UP) ? 1 : 0);
    SDL_JoystickSetVirtualButton(v->joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, (directions & VHAT_DOWN) ? 1 : 0);
    SDL_JoystickSetVirtualButton(v->joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, (directions & VHAT_LEFT) ? 1 : 0);
    SDL_JoystickSetVirtualButton(v->joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, (directions & VHAT_RIGHT) ? 1 : 0);
    return true;
}

}  // namespace platform
