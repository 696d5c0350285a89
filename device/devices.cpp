/*
 * Keeps the named input devices in one list in _DeviceBase and turns operations on a device into
 * command words for its control function. InitDeviceSystem sets up the list first, because
 * NewDevice refuses to work without it, then adds the keyboard, the controllers and the null
 * device and acquires them. NewDevice builds the common record; the keyboard and joystick code
 * hang their own record on driver and then call CreateDevice. On closing, the devices go before
 * the host input they use.
 */
#include "device/device.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "device/driver.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "platform/input.h"

T_DEVICE_BASE _DeviceBase;

namespace {

// AcquireAllDevices walks from head without a test of its own, so a null head, before
// InitDeviceSystem or after CloseDeviceSystem, has to be caught here first.
bool DeviceListReady()
{
    return _DeviceBase.devices.head != nullptr;
}

// A null device answers 0, which CreateDevice takes as failure and a reader as nothing pressed.
uint32_t Command(t_device *device, uint32_t command)
{
    return device ? device->control(device, command) : 0;
}

bool NameTaken(const char *name)
{
    return FindNode(_DeviceBase.devices.head, name) != nullptr;
}

}  // namespace

// ---- module -----------------------------------------------------------------

int32_t InitDeviceSystem()
{
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    _DeviceBase.forcefeedback = 1;
    AddList(&_DeviceBase.devices, "Devices", FreeDeviceNode, DEVICE_LIST_TYPE);
    _DeviceBase.instance = _ExecBase.instance;
    _DeviceBase.active = 1;
    _DeviceBase.initialised = 1;
    if (!platform::InitInput()) {
        myprintf(0, "InitDeviceSystem: Could not start the host input");
        return 0;
    }
    // Serves as a mark: CloseDeviceSystem tests it for null to know whether the host input was
    // started.
    _DeviceBase.input = &_DeviceBase;
    NewKeyboardDevice();
    EnumJoysticks();
    NewDevice(DEVTYPE_NULL, NullDeviceControl, NullDeviceRefresh, "Null");
    const uint32_t after = AvailableMem(MEMTYPE_MAIN);
    char text[128];
    myprintf(3, "InitDeviceSystem Allocated %s", MemUnitExact(before > after ? before - after : 0, text));
    AcquireAllDevices();
    return 1;
}

void CloseDeviceSystem()
{
    if (DeviceListReady()) {
        SubList(&_DeviceBase.devices, sizeof(t_device));
        // A zeroed list has a null head, so NewDevice and FindDevice refuse from here on.
        _DeviceBase.devices = t_List{};
    }
    _DeviceBase.initialised = 0;
    if (_DeviceBase.input) {
        platform::CloseInput();
        _DeviceBase.input = nullptr;
    }
}

void FreeDeviceNode(t_Node *node)
{
    t_device *device = reinterpret_cast<t_device *>(node);
    Command(device, DEVCMD_DESTROY);
    if (device->node.name) {
        FreeMem(device->node.name, device->namesize);
        device->node.name = nullptr;
    }
}

void AcquireAllDevices()
{
    if (!DeviceListReady()) {
        return;
    }
    for (t_Node *n = _DeviceBase.devices.head; n->succ; n = n->succ) {
        AcquireDevice(reinterpret_cast<t_device *>(n));
    }
}

void SetDevicesActive(bool active)
{
    // JoystickControl reads this flag to choose between acquiring and letting go, so it must
    // change before the commands go out.
    _DeviceBase.active = active ? 1 : 0;
    AcquireAllDevices();
}

// ---- devices ----------------------------------------------------------------

t_device *FindDevice(const char *name)
{
    if (!DeviceListReady() || !name) {
        return nullptr;
    }
    return reinterpret_cast<t_device *>(FindNode(_DeviceBase.devices.head, name));
}

t_device *NewDevice(uint16_t type, t_DeviceControl control, t_DeviceRefresh refresh, const char *name)
{
    if (!DeviceListReady() || !name || !control || !refresh) {
        myprintf(0, "NewDevice: No device list or no name");
        return nullptr;
    }
    void *block = AllocMemC(sizeof(t_device));
    if (!block) {
        myprintf(0, "NewDevice: Could not allocate the device %s", name);
        return nullptr;
    }
    t_device *device = new (block) t_device{};
    // Every device stays reachable by name: a repeated name takes the first free "(n)".
    char unique[platform::JOYSTICK_NAME_SIZE + 16];
    std::snprintf(unique, sizeof(unique), "%s", name);
    // With "Pad" and "Pad(2)" in the list, a third "Pad" tries "Pad(2)", finds it taken and
    // settles on "Pad(3)".
    for (uint32_t n = 2; NameTaken(unique); ++n) {
        std::snprintf(unique, sizeof(unique), "%s(%u)", name, n);
    }
    const uint32_t size = uint32_t(std::strlen(unique)) + 1;
    device->node.name = static_cast<char *>(AllocMem(size));
    if (!device->node.name) {
        // The device is not in the list yet, so DelDevice, which unlinks, can't be used here.
        FreeMem(device, sizeof(t_device));
        myprintf(0, "NewDevice: Could not allocate the device %s", name);
        return nullptr;
    }
    std::memcpy(device->node.name, unique, size);
    device->namesize = uint16_t(size);
    device->type = type;
    device->control = control;
    device->refresh = refresh;
    for (float &factor : device->factors) {
        factor = 1.0f;
    }
    device->gain = 10000;
    AddTail(&_DeviceBase.devices, &device->node);
    return device;
}

// Sends no destroy command, so the caller must free the record behind driver first, as
// MakeJoystick does on failure.
void DelDevice(t_device *device)
{
    if (!device) {
        return;
    }
    SubNode(&device->node);
    if (device->node.name) {
        FreeMem(device->node.name, device->namesize);
    }
    FreeMem(device, sizeof(t_device));
}

// Zero means failure, so a control function has to answer DEVCMD_CREATE with something else.
uint32_t CreateDevice(t_device *device)
{
    const uint32_t result = Command(device, DEVCMD_CREATE);
    if (result == 0) {
        const char *name = (device && device->node.name) ? device->node.name : "";
        AssertMessage("DeviceMain", __LINE__, "FALSE", name);
        myprintf(0, "CreateDevice: Could not create device %s", name);
    }
    return result;
}

uint32_t ResetDevice(t_device *device)
{
    return Command(device, DEVCMD_RESET);
}

uint32_t AcquireDevice(t_device *device)
{
    return Command(device, DEVCMD_ACQUIRE);
}

uint32_t ClearDevice(t_device *device)
{
    return Command(device, DEVCMD_CLEAR);
}

// The input index travels in the 24 bits above the command byte.
uint32_t ReadDeviceInput(t_device *device, uint32_t input)
{
    return Command(device, DEVCMD_READ | (input << 8));
}

uint32_t ReadDevicePrevious(t_device *device, uint32_t input)
{
    return Command(device, DEVCMD_READPREVIOUS | (input << 8));
}

uint32_t GetDeviceInputInfo(t_device *device, uint32_t input)
{
    return Command(device, DEVCMD_INFO | (input << 8));
}

// Polls just the devices marked DEVF_REFRESH, a flag that AttachDeviceToMapper sets.
void RefreshDevice(t_device *device)
{
    if (device && (device->flags & DEVF_REFRESH)) {
        device->refresh(device);
    }
}

// Strength 100 gives a factor of 1.0 and 60 gives 5.0, b and c reach 1.0 at 30000, and a gain of
// 100 becomes 10000, the value NewDevice starts with.
void SetDeviceForceFeedback(t_device *device, uint32_t strength, uint32_t b, uint32_t c, uint32_t gain)
{
    if (!device) {
        return;
    }
    // Signed: a strength above 110 gives a negative factor, not a wrapped one.
    device->factors[0] = (110.0f - float(strength)) / 10.0f;
    device->factors[1] = float(b) / 30000.0f;
    device->factors[2] = float(c) / 30000.0f;
    device->gain = gain * 100;
    SetJoystickGain(device);
}

// ---- the "Null" device --------------------------------------------------------

uint32_t NullDeviceControl(t_device *device, uint32_t command)
{
    return 0;
}

// Does nothing, but must exist because NewDevice rejects a null refresh function.
void NullDeviceRefresh(t_device *device)
{
}
