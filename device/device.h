// The input devices: the keyboard, every attached game controller and the "Null" device,
// nodes of the list "Devices", each driven through one control function that takes a
// command (low byte) and an input index (the bits above). Values are read by input index,
// so the controller mappers (device/mapper.h) bind controls without knowing the device.
// The control pass refreshes the devices every tick; the main window's activation
// changes acquire and release them. Sections: records, module, devices, kinds.
#pragma once
#include <atomic>
#include <cstdint>
#include "exec/lists.h"

// ---- records ----------------------------------------------------------------

struct t_device;
typedef uint32_t (*t_DeviceControl)(t_device *device, uint32_t command);
typedef void (*t_DeviceRefresh)(t_device *device);

enum : uint16_t {
    DEVTYPE_NULL = 0,
    DEVTYPE_KEYBOARD = 1,
    DEVTYPE_CONTROLLER = 3,
};

enum : uint16_t {
    DEVF_LOST = 0x1,           // the controller went away: reset before reading
    DEVF_REFRESH = 0x2,        // refreshed every tick
    DEVF_FORCEFEEDBACK = 0x4,
};

enum : uint32_t {
    DEVCMD_CREATE = 0,
    DEVCMD_RESET = 1,
    DEVCMD_DESTROY = 2,
    DEVCMD_ACQUIRE = 3,
    DEVCMD_CLEAR = 4,
    DEVCMD_READ = 5,
    DEVCMD_READPREVIOUS = 6,
    DEVCMD_INFO = 7,
};

constexpr uint32_t DEVICE_AXIS_BIT = 0x80000000;    // marks an axis value for the mappers
constexpr uint32_t DEVICE_AXIS_INFO = 65535;        // minimum 0 in the high half, maximum in the low
constexpr uint32_t DEVICE_BUTTON_INFO = 0x10000;
constexpr uint32_t DEVICE_AXES = 6;                 // X, Y, Z, Rx, Ry, Rz
constexpr uint32_t DEVICE_BUTTONS = 28;             // button 27 shares its bit with hat up
constexpr uint32_t DEVICE_FIRST_BUTTON = 6;         // input index of button 0
constexpr uint32_t DEVICE_EFFECT_VALUES = 8;
constexpr uint16_t DEVICE_LIST_TYPE = 8;            // entry type of "Devices"

// Button word bits of the first hat.
enum : uint32_t {
    DEVHAT_UP = 1u << 27,
    DEVHAT_RIGHT = 1u << 28,
    DEVHAT_DOWN = 1u << 29,
    DEVHAT_LEFT = 1u << 30,
};

// Axes and buttons are written by the control pass and read by the display pass too.
struct t_device {
    t_Node node;                        // name: the device's own copy; in "Devices"
    uint16_t namesize;                  // bytes allocated for the name
    t_DeviceControl control;
    t_DeviceRefresh refresh;
    uint16_t type;                      // DEVTYPE_
    uint16_t flags;                     // DEVF_
    uint16_t hwtype;                    // host device type: 19 for the keyboard
    std::atomic<int32_t> axes[DEVICE_AXES];       // 0 to 65535 as last read
    std::atomic<int32_t> prevaxes[DEVICE_AXES];   // before the last read
    float factors[DEVICE_AXES];         // 1.0 at creation; the first three set for the game
    uint32_t effects[DEVICE_EFFECT_VALUES][3];    // force-feedback inputs; only word 0 is read
    uint32_t gain;                      // force-feedback gain, 0 to 10,000
    std::atomic<uint32_t> buttons;      // buttons 0-27 and the first hat, as last read
    std::atomic<uint32_t> prevbuttons;
    void *driver;                       // T_KEYBOARD_DEVICE or T_JOYSTICK_DEVICE
    std::atomic<uint8_t> *raw;          // keyboard: its 256 key bytes
};

// ---- module -----------------------------------------------------------------

struct T_DEVICE_BASE {
    t_List devices;                     // "Devices", free function FreeDeviceNode
    void *input;                        // non-null while the host input is up
    uintptr_t instance;                 // the program instance
    std::atomic<uint32_t> active;       // the program window is in the foreground
    std::atomic<uint32_t> initialised;
    std::atomic<uint32_t> forcefeedback;  // 1 at start; the front end clears it around some reads
    std::atomic<uint8_t> switching;     // non-zero while the player may switch devices
};

extern T_DEVICE_BASE _DeviceBase;

int32_t InitDeviceSystem();             // 1, or 0 when the host input cannot start
void CloseDeviceSystem();
void AcquireAllDevices();               // command 3 on every device, once the list exists
void SetDevicesActive(bool active);     // the main window's activation: the flag, then AcquireAllDevices
void FreeDeviceNode(t_Node *node);      // the list's free function: command 2, the name

// ---- devices ----------------------------------------------------------------

t_device *FindDevice(const char *name);             // null when absent or before start-up
t_device *NewDevice(uint16_t type, t_DeviceControl control, t_DeviceRefresh refresh, const char *name);
void DelDevice(t_device *device);                   // unlinks and frees, without a command
uint32_t CreateDevice(t_device *device);            // command 0; 0 is reported and logged
uint32_t ResetDevice(t_device *device);
uint32_t AcquireDevice(t_device *device);
uint32_t ClearDevice(t_device *device);
uint32_t ReadDeviceInput(t_device *device, uint32_t input);     // command 5
uint32_t ReadDevicePrevious(t_device *device, uint32_t input);  // command 6
uint32_t GetDeviceInputInfo(t_device *device, uint32_t input);  // command 7
void RefreshDevice(t_device *device);               // when DEVF_REFRESH is set
void SetDeviceForceFeedback(t_device *device, uint32_t strength, uint32_t b, uint32_t c, uint32_t gain);

// ---- kinds ------------------------------------------------------------------

// Keyboard: input = the designed key code 0-255, value = its key byte (0x80 down).
t_device *NewKeyboardDevice();
uint32_t KeyboardControl(t_device *device, uint32_t command);
void RefreshKeyboard(t_device *device);
uint8_t AcquireKeyboard(t_device *device);          // 0 when the keyboard has no host device
uint8_t UnAcquireKeyboard(t_device *device);

// Game controllers: inputs 0-5 the axes (value with DEVICE_AXIS_BIT), 6 and up the
// bits of the button word.
void EnumJoysticks();
uint32_t JoystickControl(t_device *device, uint32_t command);
void PollJoystick(t_device *device);
void SetJoystickGain(t_device *device);

uint32_t NullDeviceControl(t_device *device, uint32_t command);
void NullDeviceRefresh(t_device *device);
