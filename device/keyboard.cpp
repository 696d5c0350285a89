/*
 * Offers the host keyboard as a device with 256 key bytes. NewKeyboardDevice ties the record to
 * driver and creates it, the acquire command switches reading on, and RefreshKeyboard then copies
 * the host's keys into the shared bytes that read commands and raw give out. Until the keyboard is
 * acquired, a refresh leaves those bytes as they are.
 */
#include <new>

#include "device/device.h"
#include "device/driver.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "platform/input.h"

namespace {

constexpr uint16_t kKeyboardHardware = 19;

T_KEYBOARD_DEVICE *Keyboard(t_device *device)
{
    return device ? static_cast<T_KEYBOARD_DEVICE *>(device->driver) : nullptr;
}

// raw points at the keys inside the record, so it is cleared together with driver.
void FreeKeyboardRecord(t_device *device)
{
    if (T_KEYBOARD_DEVICE *keyboard = Keyboard(device)) {
        FreeMem(keyboard, sizeof(T_KEYBOARD_DEVICE));
    }
    device->driver = nullptr;
    device->raw = nullptr;
}

}  // namespace

t_device *NewKeyboardDevice()
{
    t_device *device = NewDevice(DEVTYPE_KEYBOARD, KeyboardControl, RefreshKeyboard, "Keyboard");
    if (!device) {
        return nullptr;
    }
    void *block = AllocMemC(sizeof(T_KEYBOARD_DEVICE));
    if (!block) {
        myprintf(0, "NewKeyboardDevice: Could not allocate the keyboard");
        DelDevice(device);
        return nullptr;
    }
    // Has to be in place before CreateDevice, because KeyboardControl fails DEVCMD_CREATE without
    // a record.
    device->driver = new (block) T_KEYBOARD_DEVICE{};
    if (CreateDevice(device) == 0) {
        FreeKeyboardRecord(device);
        DelDevice(device);
        return nullptr;
    }
    return device;
}

uint8_t AcquireKeyboard(t_device *device)
{
    T_KEYBOARD_DEVICE *keyboard = Keyboard(device);
    if (!keyboard || !keyboard->device) {
        return 0;
    }
    platform::AcquireKeyboardInput(keyboard->device);
    keyboard->acquired = 1;
    return 1;
}

uint8_t UnAcquireKeyboard(t_device *device)
{
    T_KEYBOARD_DEVICE *keyboard = Keyboard(device);
    if (!keyboard || !keyboard->device) {
        return 0;
    }
    platform::UnacquireKeyboardInput(keyboard->device);
    // With acquired at 0, RefreshKeyboard returns early and the key bytes keep their last values.
    keyboard->acquired = 0;
    return 1;
}

uint32_t KeyboardControl(t_device *device, uint32_t command)
{
    T_KEYBOARD_DEVICE *keyboard = Keyboard(device);
    const uint32_t input = command >> 8;
    switch (command & 0xFF) {
    case DEVCMD_CREATE:
        if (!keyboard) {
            return 0;
        }
        keyboard->device = platform::OpenKeyboardInput();
        if (!keyboard->device) {
            return 0;
        }
        // Gives direct access to the key bytes; the pointer holds until FreeKeyboardRecord.
        device->raw = keyboard->keys;
        device->hwtype = kKeyboardHardware;
        return 1;
    case DEVCMD_DESTROY:
        if (keyboard) {
            platform::UnacquireKeyboardInput(keyboard->device);
            platform::CloseKeyboardInput(keyboard->device);
            FreeKeyboardRecord(device);
        }
        return 0;
    case DEVCMD_ACQUIRE:
        AcquireKeyboard(device);
        return 0;
    case DEVCMD_CLEAR:
        if (keyboard) {
            for (std::atomic<uint8_t> &key : keyboard->keys) {
                key.store(0, std::memory_order_relaxed);
            }
        }
        return 0;
    case DEVCMD_READ:
    case DEVCMD_READPREVIOUS:
        // The keyboard keeps no previous state; inputs past the last key read as up.
        if (!keyboard || input > 255) {
            return 0;
        }
        return keyboard->keys[input].load(std::memory_order_relaxed);
    case DEVCMD_INFO:
        return DEVICE_BUTTON_INFO;
    default:
        return 0;
    }
}

// A failed read leads to a new acquisition but no second read, so fresh keys come with the next
// call at the earliest.
void RefreshKeyboard(t_device *device)
{
    T_KEYBOARD_DEVICE *keyboard = Keyboard(device);
    if (!keyboard || !keyboard->device || !keyboard->acquired) {
        return;
    }
    // Read into a local array first, so a failed read can't leave half-written keys for other
    // readers.
    uint8_t keys[256];
    if (platform::ReadKeyboardInput(keyboard->device, keys) != platform::INPUT_OK) {
        AcquireKeyboard(device);   // the old key bytes stay
        return;
    }
    for (int i = 0; i < 256; ++i) {
        // Each byte is stored whole, but a reader on another thread may see new and old keys mixed
        // during the loop.
        keyboard->keys[i].store(keys[i], std::memory_order_relaxed);
    }
}
