// The device module's own records behind t_device::driver. Private to device/.
#pragma once
#include <atomic>
#include <cstdint>
#include "device/device.h"

namespace platform {
struct InputKeyboard;
struct InputJoystick;
struct InputEffect;
}

struct T_KEYBOARD_DEVICE {
    platform::InputKeyboard *device;
    uint32_t acquired;
    std::atomic<uint8_t> keys[256];     // 0x80 down; read by the display pass too
};

// Effect slots in the designed order; only four are ever made.
enum : uint32_t {
    FX_FRICTION = 0,
    FX_SINE = 1,
    FX_SPRING = 2,
    FX_CONSTANT = 5,
    FX_SLOTS = 7,
};

struct T_JOYSTICK_DEVICE {
    platform::InputJoystick *device;
    platform::InputEffect *effects[FX_SLOTS];
    uint32_t ffaxes;                    // force-feedback axes
    uint8_t forcefeedback;              // effects were made
    uint16_t counter;                   // polls in the current update cycle
    uint16_t limit;                     // 120 for the first cycle, then 8
    uint32_t restart;                   // EFFECT_START after activation, EFFECT_NORESTART after deactivation
};
