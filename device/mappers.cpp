/*
 * Turns device inputs into control values: a mapper holds the controls and, per slot, a list of
 * device entries with their bindings. InitDeviceMappers must run first, since NewDeviceMapper
 * refuses without the list. AttachDeviceToMapper finds or makes mapper and entry and gives each
 * control an unbound binding; BindMapperInput then sets inputs and output address.
 * UpdateMapperDevice walks an entry's bindings and writes switches as bits and analog values as
 * bytes. Bindings keep pointers into the control table, which is why AddMapperControl relinks them
 * when that table moves.
 */
#include "device/mapper.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "exec/log.h"
#include "exec/memory.h"

t_List _DeviceMappers;

namespace {

constexpr uint32_t kFirstEntries = 8;
constexpr uint32_t kControlGrowth = 4;
constexpr uint32_t kBindingGrowth = 5;
const uint16_t kNoInputs[3] = { MAPPER_NO_INPUT, MAPPER_NO_INPUT, MAPPER_NO_INPUT };
// Input 0 is a real input in the first place, unlike MAPPER_NO_INPUT, but ReadInput treats it as
// none in the second and third.
const uint16_t kZeroInputs[3] = { 0, 0, 0 };

T_MAPPER_CONTROL *Controls(T_DEVICE_MAPPER *mapper)
{
    return reinterpret_cast<T_MAPPER_CONTROL *>(mapper->controls.data);
}

T_MAPPER_BINDING *Bindings(T_MAPPER_DEVICE *entry)
{
    return reinterpret_cast<T_MAPPER_BINDING *>(entry->bindings.data);
}

T_MAPPER_CONTROL *FindControl(T_DEVICE_MAPPER *mapper, uint16_t code)
{
    T_MAPPER_CONTROL *controls = Controls(mapper);
    for (uint32_t i = 0; i < mapper->controls.used; ++i) {
        if (controls[i].code == code) {
            return &controls[i];
        }
    }
    return nullptr;
}

T_MAPPER_DEVICE *FindEntry(T_DEVICE_MAPPER *mapper, const char *name, uint32_t slot)
{
    if (!mapper || !name || slot >= MAPPER_SLOTS) {
        return nullptr;
    }
    return reinterpret_cast<T_MAPPER_DEVICE *>(FindNode(mapper->devices[slot].head, name));
}

// Bindings point into the control table: when it moves, every binding follows it.
void RelinkControls(T_DEVICE_MAPPER *mapper)
{
    for (t_List &list : mapper->devices) {
        for (t_Node *n = list.head; n->succ; n = n->succ) {
            T_MAPPER_DEVICE *entry = reinterpret_cast<T_MAPPER_DEVICE *>(n);
            T_MAPPER_BINDING *bindings = Bindings(entry);
            for (uint32_t i = 0; i < entry->bindings.used; ++i) {
                // Looked up by code, because the old pointer refers to the table's former place.
                bindings[i].control = FindControl(mapper, bindings[i].code);
            }
        }
    }
}

void FreeMapperNode(t_Node *node)
{
    FreeDeviceMapper(reinterpret_cast<T_DEVICE_MAPPER *>(node));
}

// The axis test of a new or rebound binding: input 1 reading as an axis makes it one.
void TestAxis(T_MAPPER_BINDING *binding, t_device *device)
{
    if (!device) {
        return;
    }
    binding->axis = 0;
    if (ReadDeviceInput(device, binding->inputs[0]) & DEVICE_AXIS_BIT) {
        // An axis needs no button pair, so AddMapperBinding then leaves the second and third
        // inputs at 0.
        binding->three = 0;
        binding->axis = 1;
    }
}

// The range decides the sign: byte 0x81 is -127 for a control whose low is negative and 129
// otherwise.
int32_t ReadOutput(const T_MAPPER_BINDING *binding)
{
    if (!binding->output) {
        return 0;
    }
    const uint8_t byte = std::atomic_ref<uint8_t>(*static_cast<uint8_t *>(binding->output)).load();
    return binding->control->low < 0 ? int32_t(int8_t(byte)) : int32_t(byte);
}

void WriteOutput(const T_MAPPER_BINDING *binding, int32_t value)
{
    if (binding->output) {
        std::atomic_ref<uint8_t>(*static_cast<uint8_t *>(binding->output)).store(uint8_t(value));
    }
}

int32_t AxisResponse(const T_MAPPER_BINDING *binding, t_device *device, uint32_t value)
{
    const uint32_t info = GetDeviceInputInfo(device, binding->inputs[0]);
    return CalcAxisResponse(binding, value, int32_t(info >> 16), int32_t(info & 0xFFFF));
}

// Moves the output a share of the remaining way each tick, with the output byte itself as the
// state. With low 0, high 255 and rise 0.25, a pressed button takes 0 to 63 and then 63 to 111.
// Cut to whole numbers, the shrinking steps would stall short of high, as 252 + 0.75 stays 252.
// For a low of 0 or more, results within 2 of low or 16 of high therefore snap to that end. The
// snapped value is only returned; UpdateMapperDevice stores it.
int32_t ButtonRamp(const T_MAPPER_BINDING *binding, bool pressed)
{
    const T_MAPPER_CONTROL *control = binding->control;
    const int32_t out = ReadOutput(binding);
    const float step = pressed ? float(control->high - out) * control->rise
                               : float(control->low - out) * control->fall;
    const int32_t next = int32_t(std::trunc(float(out) + step));
    WriteOutput(binding, next);
    if (control->low >= 0) {
        if (next <= control->low + 2) {
            return control->low;
        }
        if (next >= control->high - 16) {
            return control->high;
        }
    }
    return next;
}

uint32_t ReadInput(t_device *device, uint16_t input)
{
    return (input == 0 || input == MAPPER_NO_INPUT) ? 0 : ReadDeviceInput(device, input);
}

}  // namespace

// ---- mappers ----------------------------------------------------------------

void InitDeviceMappers()
{
    InitList(&_DeviceMappers, "DeviceMappers", FreeMapperNode, 0);
}

void CloseDeviceMappers()
{
    if (_DeviceMappers.head) {
        EmptyList(&_DeviceMappers, 0);
    }
}

// The record is the caller's and is wiped here, so it must not be in the list already. It has to
// come from new if FreeDeviceMapper is to end it.
T_DEVICE_MAPPER *NewDeviceMapper(T_DEVICE_MAPPER *mapper, const char *name)
{
    if (!mapper || !_DeviceMappers.head) {
        myprintf(0, "NewDeviceMapper: No mapper list");
        return nullptr;
    }
    std::memset(mapper, 0, sizeof(*mapper));
    AddTail(&_DeviceMappers, &mapper->node);
    AllocString(name ? name : "", &mapper->name);
    mapper->node.name = mapper->name.text;
    AddTable(&mapper->controls, sizeof(T_MAPPER_CONTROL), kFirstEntries);
    for (t_List &list : mapper->devices) {
        InitList(&list, "Controller Devices", FreeMapperDevice, 0);
    }
    return mapper;
}

void DelDeviceMapper(T_DEVICE_MAPPER *mapper)
{
    EmptyTable(&mapper->controls);
    for (t_List &list : mapper->devices) {
        EmptyList(&list, sizeof(T_MAPPER_DEVICE));
    }
    FreeString(&mapper->name);
    mapper->node.name = nullptr;
    SubNode(&mapper->node);
}

void FreeDeviceMapper(T_DEVICE_MAPPER *mapper)
{
    if (mapper) {
        DelDeviceMapper(mapper);
        delete mapper;
    }
}

T_DEVICE_MAPPER *FindDeviceMapper(const char *name)
{
    if (!_DeviceMappers.head || !name) {
        return nullptr;
    }
    return reinterpret_cast<T_DEVICE_MAPPER *>(FindNode(_DeviceMappers.head, name));
}

T_MAPPER_CONTROL *InitMapperControl(T_MAPPER_CONTROL *control)
{
    *control = T_MAPPER_CONTROL{};
    return control;
}

void AddMapperControl(T_DEVICE_MAPPER *mapper, const T_MAPPER_CONTROL *control)
{
    // Taken before the add so that a move can be noticed: growing past the first 8 entries may put
    // the table in a new block.
    const uint8_t *before = mapper->controls.data;
    AddTableEntryResize(&mapper->controls, control, kControlGrowth);
    if (mapper->controls.data != before) {
        RelinkControls(mapper);
    }
}

// Asking twice for the same name and slot gives the same entry. The device needn't exist yet:
// entry->device is then null, and UpdateMapperDevice skips the entry until AttachDeviceToMapper
// fills it in.
T_MAPPER_DEVICE *AddMapperDevice(T_DEVICE_MAPPER *mapper, const char *devicename, uint32_t slot)
{
    if (!mapper || !devicename || slot >= MAPPER_SLOTS) {
        myprintf(0, "AddMapperDevice: No mapper, no name or slot %u out of range", slot);
        return nullptr;
    }
    if (T_MAPPER_DEVICE *entry = FindEntry(mapper, devicename, slot)) {
        return entry;
    }
    T_MAPPER_DEVICE *entry = static_cast<T_MAPPER_DEVICE *>(AllocMemC(sizeof(T_MAPPER_DEVICE)));
    if (!entry) {
        myprintf(0, "AddMapperDevice: Could not allocate the entry of %s", devicename);
        return nullptr;
    }
    AllocString(devicename, &entry->name);
    entry->node.name = entry->name.text;
    entry->device = FindDevice(devicename);
    AddTable(&entry->bindings, sizeof(T_MAPPER_BINDING), kFirstEntries);
    AddTail(&mapper->devices[slot], &entry->node);
    return entry;
}

void FreeMapperDevice(t_Node *node)
{
    T_MAPPER_DEVICE *entry = reinterpret_cast<T_MAPPER_DEVICE *>(node);
    EmptyTable(&entry->bindings);
    FreeString(&entry->name);
    entry->node.name = nullptr;
}

// ---- bindings ---------------------------------------------------------------

void AttachDeviceToMapper(const char *mappername, t_device *device, uint32_t slot)
{
    if (!device || !device->node.name) {
        return;
    }
    T_DEVICE_MAPPER *mapper = FindDeviceMapper(mappername);
    if (!mapper) {
        mapper = NewDeviceMapper(new T_DEVICE_MAPPER, mappername);
        if (!mapper) {
            return;
        }
    }
    T_MAPPER_DEVICE *entry = AddMapperDevice(mapper, device->node.name, slot);
    if (!entry) {
        return;
    }
    for (uint32_t i = 0; i < mapper->controls.used; ++i) {
        const T_MAPPER_CONTROL &control = Controls(mapper)[i];
        // Existing bindings are kept, so attaching a device again doesn't lose its inputs.
        if (!FindMapperBinding(Bindings(entry), entry->bindings.used, control.code)) {
            AddMapperBinding(mapper, entry, control.code, kNoInputs, control.three, 0);
        }
    }
    // Without this flag RefreshDevice would skip the device.
    device->flags |= DEVF_REFRESH;
    entry->device = device;
}

T_MAPPER_BINDING *AddMapperBinding(T_DEVICE_MAPPER *mapper, T_MAPPER_DEVICE *entry, uint16_t code,
                                   const uint16_t *inputs, uint16_t three, uint16_t invert)
{
    if (!mapper || !entry) {
        return nullptr;
    }
    if (!inputs) {
        inputs = kZeroInputs;
    }
    T_MAPPER_BINDING binding{};
    binding.control = FindControl(mapper, code);
    binding.code = code;
    binding.invert = invert;
    binding.three = three;
    binding.inputs[0] = inputs[0];
    // Runs before the other two inputs are copied, since it may clear three.
    TestAxis(&binding, entry->device);
    if (binding.three) {
        binding.inputs[1] = inputs[1];
        binding.inputs[2] = inputs[2];
    }
    const uint32_t used = entry->bindings.used;
    AddTableEntryResize(&entry->bindings, &binding, kBindingGrowth);
    if (entry->bindings.used == used) {
        myprintf(0, "AddMapperBinding: Could not add the binding of control %u", code);
        return nullptr;
    }
    // The pointer holds until a later add moves the table.
    return &Bindings(entry)[used];
}

// For an existing binding, null inputs leave inputs, invert and three alone, and a null output
// keeps the old address. A new binding with null inputs gets input 0. Inputs that are given must
// point to three values.
T_MAPPER_BINDING *BindMapperInput(T_DEVICE_MAPPER *mapper, T_MAPPER_DEVICE *entry, void *output,
                                  uint16_t code, const uint16_t *inputs, uint16_t three, uint16_t invert)
{
    if (!mapper || !entry) {
        return nullptr;
    }
    T_MAPPER_BINDING *binding = FindMapperBinding(Bindings(entry), entry->bindings.used, code);
    if (!binding) {
        binding = AddMapperBinding(mapper, entry, code, inputs ? inputs : kZeroInputs, three, invert);
        if (!binding) {
            return nullptr;
        }
    } else if (inputs) {
        binding->invert = invert;
        binding->three = three;
        std::memcpy(binding->inputs, inputs, sizeof(binding->inputs));
        TestAxis(binding, entry->device);
    }
    if (output) {
        binding->output = output;
    }
    return binding;
}

// Takes one input of this device away from the mapper's other controls, so that after a rebind it
// no longer drives them beside keepcode.
void UnbindMapperInput(const char *mappername, t_device *device, uint32_t slot, uint16_t keepcode,
                       uint16_t input)
{
    T_DEVICE_MAPPER *mapper = FindDeviceMapper(mappername);
    T_MAPPER_DEVICE *entry = device ? FindEntry(mapper, device->node.name, slot) : nullptr;
    if (!entry) {
        return;
    }
    for (uint32_t i = 0; i < mapper->controls.used; ++i) {
        const uint16_t code = Controls(mapper)[i].code;
        if (code == keepcode) {
            continue;
        }
        T_MAPPER_BINDING *binding = FindMapperBinding(Bindings(entry), entry->bindings.used, code);
        if (!binding) {
            continue;
        }
        // A binding with three set is searched in its button pair, k 1 and 2, and others in k 0
        // alone.
        for (uint32_t k = binding->three ? 1 : 0; k < (binding->three ? 3u : 1u); ++k) {
            if (binding->inputs[k] == input) {
                binding->inputs[k] = MAPPER_NO_INPUT;
            }
        }
    }
}

T_MAPPER_BINDING *FindMapperBinding(T_MAPPER_BINDING *table, uint32_t count, uint16_t code)
{
    for (uint32_t i = 0; table && i < count; ++i) {
        if (table[i].code == code) {
            return &table[i];
        }
    }
    return nullptr;
}

// ---- evaluation -------------------------------------------------------------

void UpdateMapperDevice(T_MAPPER_DEVICE *entry)
{
    if (!entry || !entry->device) {
        return;
    }
    T_MAPPER_BINDING *bindings = Bindings(entry);
    for (uint32_t i = 0; i < entry->bindings.used; ++i) {
        const T_MAPPER_BINDING &binding = bindings[i];
        if (!binding.control || !binding.output) {
            continue;
        }
        if (binding.control->kind == MAPPER_SWITCH) {
            // The display pass reads the control word while this tick writes it.
            std::atomic_ref<uint32_t> word(*static_cast<uint32_t *>(binding.output));
            // Only the mask's bits change, so several switches can share one word.
            if (ReadMappedSwitch(&binding, entry->device, entry->user)) {
                word.fetch_or(binding.control->mask);
            } else {
                word.fetch_and(~binding.control->mask);
            }
        } else if (binding.control->kind == MAPPER_ANALOG) {
            WriteOutput(&binding, ReadMappedAxis(&binding, entry->device, entry->user));
        }
    }
}

// Maps an axis reading to the control's range in one of two ways. If low and high aren't on
// opposite sides of 0, one line joins the dead ends: with an axis of 0 to 1000, both dead ends 100
// and output 0 to 255, 500 gives 255 * 400 / 800 = 127. Otherwise each half starts from 0 at the
// centre zone: with -127 to 127 and a centredead of 50, 300 gives 150 * -127 / 350 = -54 and 700
// gives 54.
int32_t CalcAxisResponse(const T_MAPPER_BINDING *binding, uint32_t raw, int32_t min, int32_t max)
{
    const int32_t low = binding->control ? binding->control->low : 0;
    const int32_t high = binding->control ? binding->control->high : 0;
    int32_t v = int32_t(raw & ~DEVICE_AXIS_BIT);
    if (binding->invert) {
        // Mirrored before the dead zones are applied, so lowdead stays at the end that gives low.
        v = max - v;
    }
    const int32_t lowedge = min + binding->lowdead;
    const int32_t highedge = max - binding->highdead;
    if (v <= lowedge) {
        return low;
    }
    if (v >= highedge) {
        return high;
    }
    // The two returns above leave lowedge < v < highedge, so the divisor here is at least 2.
    if (int64_t(low) * high >= 0) {
        return int32_t(int64_t(high - low) * (v - lowedge) / (highedge - lowedge) + low);
    }
    const int32_t centre = (min + max) >> 1;
    const int32_t dead = binding->centredead;
    if (std::abs(v - centre) <= dead) {
        return (low + high) >> 1;
    }
    if (v < centre - dead) {
        return int32_t(int64_t(centre - dead - v) * low / (centre - dead - lowedge));
    }
    return int32_t(int64_t(v - centre - dead) * high / (highedge - centre - dead));
}

bool ReadMappedSwitch(const T_MAPPER_BINDING *binding, t_device *device, uintptr_t user)
{
    if (!binding || !binding->control || !device || binding->inputs[0] == MAPPER_NO_INPUT ||
        binding->control->three) {
        return false;
    }
    const uint32_t value = ReadDeviceInput(device, binding->inputs[0]);
    if (value & DEVICE_AXIS_BIT) {
        // An axis counts as pressed beyond half of high, so above 127 for a high of 255. With low
        // and high both 0 it never does.
        return AxisResponse(binding, device, value) > binding->control->high / 2;
    }
    return value != 0;
}

// The first input decides the path: an axis goes through its response curve. Otherwise the
// control's value function is called if there is one, and a button without one ramps. Controls
// with three set hand their second and third inputs to the value function.
int32_t ReadMappedAxis(const T_MAPPER_BINDING *binding, t_device *device, uintptr_t user)
{
    if (!binding || !binding->control || !device) {
        return 0;
    }
    const T_MAPPER_CONTROL *control = binding->control;
    const bool bound = binding->inputs[0] != MAPPER_NO_INPUT;
    const uint32_t value = bound ? ReadDeviceInput(device, binding->inputs[0]) : 0;
    if (!control->three) {
        if (!bound) {
            // UpdateMapperDevice stores this 0, so an unbound control holds its byte at 0.
            return 0;
        }
        if (value & DEVICE_AXIS_BIT) {
            return AxisResponse(binding, device, value);
        }
        if (control->value) {
            control->value(user, value, 0);
            // The value function returns nothing, so the result is taken from the output byte, and
            // UpdateMapperDevice then stores that same value again.
            return ReadOutput(binding);
        }
        return ButtonRamp(binding, value != 0);
    }
    if (bound && (value & DEVICE_AXIS_BIT)) {
        return AxisResponse(binding, device, value);
    }
    if (control->value) {
        control->value(user, ReadInput(device, binding->inputs[1]), ReadInput(device, binding->inputs[2]));
        return ReadOutput(binding);
    }
    // Ramps on the first input alone; an unbound one counts as released and falls towards low.
    return ButtonRamp(binding, value != 0);
}
