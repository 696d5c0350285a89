// Host input for the device module: the keyboard state keyed by the designed key codes,
// game controllers over SDL joysticks and game controllers, and force-feedback effects
// played through SDL's rumble. Reads fail while a device is not acquired, as the device
// module expects; the module itself decides when to acquire (it follows the program's
// active flag). Sections: start-up, key codes, keyboard, controllers, effects, test hooks.
#pragma once
#include <cstdint>

namespace platform {

// ---- start-up ---------------------------------------------------------------

bool InitInput();    // false when the host's controller support cannot start
void CloseInput();   // balances InitInput

enum InputResult : uint32_t {
    INPUT_OK = 0,
    INPUT_NOTACQUIRED = 1,  // acquire, then read again
    INPUT_LOST = 2,         // the device went away or lost its acquisition
    INPUT_FAILED = 3,
};

// ---- key codes (the designed scan-code numbering, 0 none) --------------------

enum : uint8_t {
    KEY_ESCAPE = 0x01, KEY_1 = 0x02, KEY_0 = 0x0B, KEY_MINUS = 0x0C, KEY_EQUALS = 0x0D,
    KEY_BACK = 0x0E, KEY_TAB = 0x0F, KEY_Q = 0x10, KEY_P = 0x19, KEY_LBRACKET = 0x1A,
    KEY_RBRACKET = 0x1B, KEY_RETURN = 0x1C, KEY_LCONTROL = 0x1D, KEY_A = 0x1E, KEY_L = 0x26,
    KEY_SEMICOLON = 0x27, KEY_APOSTROPHE = 0x28, KEY_GRAVE = 0x29, KEY_LSHIFT = 0x2A,
    KEY_BACKSLASH = 0x2B, KEY_Z = 0x2C, KEY_M = 0x32, KEY_COMMA = 0x33, KEY_PERIOD = 0x34,
    KEY_SLASH = 0x35, KEY_RSHIFT = 0x36, KEY_MULTIPLY = 0x37, KEY_LMENU = 0x38,
    KEY_SPACE = 0x39, KEY_CAPITAL = 0x3A, KEY_F1 = 0x3B, KEY_F10 = 0x44, KEY_NUMLOCK = 0x45,
    KEY_SCROLL = 0x46, KEY_NUMPAD7 = 0x47, KEY_NUMPAD8 = 0x48, KEY_NUMPAD9 = 0x49,
    KEY_SUBTRACT = 0x4A, KEY_NUMPAD4 = 0x4B, KEY_NUMPAD5 = 0x4C, KEY_NUMPAD6 = 0x4D,
    KEY_ADD = 0x4E, KEY_NUMPAD1 = 0x4F, KEY_NUMPAD2 = 0x50, KEY_NUMPAD3 = 0x51,
    KEY_NUMPAD0 = 0x52, KEY_DECIMAL = 0x53, KEY_OEM_102 = 0x56, KEY_F11 = 0x57,
    KEY_F12 = 0x58, KEY_F13 = 0x64, KEY_F14 = 0x65, KEY_F15 = 0x66, KEY_KANA = 0x70,
    KEY_ABNT_C1 = 0x73, KEY_CONVERT = 0x79, KEY_NOCONVERT = 0x7B, KEY_YEN = 0x7D,
    KEY_NUMPADEQUALS = 0x8D, KEY_PREVTRACK = 0x90, KEY_STOP = 0x95, KEY_NEXTTRACK = 0x99,
    KEY_NUMPADENTER = 0x9C, KEY_RCONTROL = 0x9D, KEY_MUTE = 0xA0, KEY_CALCULATOR = 0xA1,
    KEY_PLAYPAUSE = 0xA2, KEY_MEDIASTOP = 0xA4, KEY_VOLUMEDOWN = 0xAE, KEY_VOLUMEUP = 0xB0,
    KEY_WEBHOME = 0xB2, KEY_NUMPADCOMMA = 0xB3, KEY_DIVIDE = 0xB5, KEY_SYSRQ = 0xB7,
    KEY_RMENU = 0xB8, KEY_PAUSE = 0xC5, KEY_HOME = 0xC7, KEY_UP = 0xC8, KEY_PRIOR = 0xC9,
    KEY_LEFT = 0xCB, KEY_RIGHT = 0xCD, KEY_END = 0xCF, KEY_DOWN = 0xD0, KEY_NEXT = 0xD1,
    KEY_INSERT = 0xD2, KEY_DELETE = 0xD3, KEY_LWIN = 0xDB, KEY_RWIN = 0xDC, KEY_APPS = 0xDD,
    KEY_POWER = 0xDE, KEY_SLEEP = 0xDF, KEY_WAKE = 0xE3, KEY_WEBSEARCH = 0xE5,
    KEY_WEBFAVORITES = 0xE6, KEY_WEBREFRESH = 0xE7, KEY_WEBSTOP = 0xE8, KEY_WEBFORWARD = 0xE9,
    KEY_WEBBACK = 0xEA, KEY_MYCOMPUTER = 0xEB, KEY_MAIL = 0xEC, KEY_MEDIASELECT = 0xED,
};

uint8_t KeyCodeFromScancode(int32_t scancode);  // an SDL scancode; 0 when it has no code

// ---- keyboard ----------------------------------------------------------------

// The system's own key state, 0x80 for a key that is down. The event translator feeds it
// from the main window's key events; any thread may read it.
void SetKeyState(uint8_t code, bool down);
void SetScancodeState(int32_t scancode, bool down);   // through KeyCodeFromScancode
void ClearKeyStates();                                // every key up (focus lost)
uint8_t GetKeyState(uint8_t code);

struct InputKeyboard;                                 // the system keyboard as a device
InputKeyboard *OpenKeyboardInput();
void CloseKeyboardInput(InputKeyboard *keyboard);
bool AcquireKeyboardInput(InputKeyboard *keyboard);
void UnacquireKeyboardInput(InputKeyboard *keyboard);
InputResult ReadKeyboardInput(InputKeyboard *keyboard, uint8_t keys[256]);

// ---- controllers ---------------------------------------------------------------

constexpr uint32_t JOYSTICK_NAME_SIZE = 260;
constexpr uint32_t HAT_CENTRED = 0xFFFFFFFF;

struct JoystickInfo {
    char name[JOYSTICK_NAME_SIZE];  // the product name
    uint16_t devtype;               // designed device type: 0x14 stick, 0x15 pad, 0x16 wheel, 0x17 flight
    bool forcefeedback;             // it can rumble
};

// One read in the designed basic joystick layout.
struct JoystickState {
    int32_t axes[6];      // X, Y, Z, Rx, Ry, Rz, 0 to 65535 (centre 32768)
    int32_t sliders[2];   // 0 to 65535
    uint32_t hats[4];     // hundredths of a degree clockwise from up, HAT_CENTRED
    uint8_t buttons[32];  // 0x80 pressed
};

struct InputJoystick;

uint32_t CountJoysticks();                                 // attached now
bool GetJoystickInfo(uint32_t index, JoystickInfo *info);  // index below CountJoysticks()
InputJoystick *OpenJoystick(uint32_t index);               // null when it cannot be opened
void CloseJoystick(InputJoystick *joystick);               // releases its effects too
bool AcquireJoystick(InputJoystick *joystick);             // false when detached
void UnacquireJoystick(InputJoystick *joystick);           // stops the motors
void PollJoysticks();                                      // takes in the host's new values
InputResult ReadJoystickState(InputJoystick *joystick, JoystickState *state);
uint32_t CountForceFeedbackAxes(InputJoystick *joystick);

enum JoystickProperty : uint32_t {
    JOYPROP_AUTOCENTER = 1,  // 0 off
    JOYPROP_DEADZONE = 2,    // 0 to 10,000
    JOYPROP_FFGAIN = 3,      // 0 to 10,000, scales every effect
};
bool SetJoystickProperty(InputJoystick *joystick, JoystickProperty property, uint32_t value);

// ---- effects -----------------------------------------------------------------------

enum EffectKind : uint8_t {
    EFFECT_FRICTION = 0,
    EFFECT_SPRING = 1,
    EFFECT_SINE = 2,
    EFFECT_CONSTANT = 3,
};

// Parameter flags of SetJoystickEffect, with the designed values.
enum : uint32_t {
    EFFECT_GAIN = 0x4,
    EFFECT_DIRECTION = 0x40,
    EFFECT_TYPESPECIFIC = 0x100,
    EFFECT_START = 0x20000000,
    EFFECT_NORESTART = 0x40000000,
};

constexpr uint32_t EFFECT_INFINITE = 0xFFFFFFFF;

struct EffectParams {
    EffectKind kind;
    uint32_t duration;       // µs, EFFECT_INFINITE
    uint32_t gain;           // 0 to 10,000
    int32_t direction;       // Cartesian, on the X axis
    // condition (friction, spring)
    int32_t offset;
    int32_t poscoefficient;  // 0 to 10,000
    int32_t negcoefficient;
    int32_t possaturation;
    int32_t negsaturation;
    int32_t deadband;        // 0 to 10,000
    // periodic (sine)
    uint32_t magnitude;      // 0 to 10,000
    int32_t periodoffset;
    uint32_t phase;          // hundredths of a degree
    uint32_t period;         // µs
    // constant force
    int32_t force;           // -10,000 to 10,000
};

struct InputEffect;

InputEffect *CreateJoystickEffect(InputJoystick *joystick, const EffectParams &params);
bool StartJoystickEffect(InputEffect *effect, uint32_t iterations);
bool SetJoystickEffect(InputEffect *effect, const EffectParams &params, uint32_t flags);
void ReleaseJoystickEffect(InputEffect *effect);

// Every effect operation can be watched: the motors cannot be seen on a virtual device.
enum EffectOp : uint8_t { EFFECTOP_CREATE, EFFECTOP_START, EFFECTOP_SET, EFFECTOP_RELEASE };
struct EffectCall {
    EffectOp op;
    uint32_t flags;           // EFFECTOP_SET: the parameter flags
    EffectParams params;
    uint16_t lowmotor;        // the rumble asked for after the call, 0 to 65535
    uint16_t highmotor;
};
typedef void (*EffectRecorder)(const EffectCall &call, void *user);
void SetEffectRecorder(EffectRecorder recorder, void *user);   // null stops recording

// ---- test hooks: virtual controllers -----------------------------------------------

enum : uint8_t { VHAT_UP = 1, VHAT_RIGHT = 2, VHAT_DOWN = 4, VHAT_LEFT = 8 };

// Attaches a virtual controller; returns its id, or -1. A gamepad has the standard
// controller layout (6 axes, 15 buttons, its d-pad as hat 0), whatever the counts say.
int32_t AttachVirtualJoystick(const char *name, uint16_t axes, uint16_t buttons, uint16_t hats,
                              bool rumble, bool gamepad);
bool DetachVirtualJoystick(int32_t id);
bool SetVirtualJoystickAxis(int32_t id, uint32_t axis, int16_t value);
bool SetVirtualJoystickButton(int32_t id, uint32_t button, bool down);
bool SetVirtualJoystickHat(int32_t id, uint32_t hat, uint8_t directions);   // VHAT_ bits

}  // namespace platform
