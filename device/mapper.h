// Controller mappers: a named set of controls ("Turn", "Accel", "Gear Up" ...) and, per
// controller slot 0-3, the devices attached to it with one binding per control naming up
// to three device inputs. Every tick the owner of a device entry evaluates it: switch
// controls set or clear bits of a 32-bit control word, analog controls write a byte.
// Sections: records, mappers, bindings, evaluation.
#pragma once
#include <cstdint>
#include "device/device.h"
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/tables.h"

// ---- records ----------------------------------------------------------------

constexpr uint16_t MAPPER_NO_INPUT = 1000;
constexpr uint32_t MAPPER_SLOTS = 4;

enum : uint16_t {
    MAPPER_SWITCH = 0,
    MAPPER_ANALOG = 1,
};

// Computes an analog output itself, from the entry's user word and one or two values.
typedef void (*t_MapperValue)(uintptr_t user, uint32_t value, uint32_t third);

struct T_MAPPER_CONTROL {
    const char *name;          // "Turn"; not owned
    t_MapperValue value;       // optional
    uint16_t code;             // the control's number within the mapper
    uint16_t kind;             // MAPPER_SWITCH or MAPPER_ANALOG
    uint16_t three;            // non-zero: an axis, or two buttons handed to the value function
    uint32_t mask;             // switch: its bits in the control word
    int32_t low;               // analog output range, -127..127 or 0..255 say
    int32_t high;
    float rise;                // button-driven analog: share of the way to high per tick pressed
    float fall;                // ... and to low per tick released
};

struct T_MAPPER_BINDING {
    T_MAPPER_CONTROL *control; // the mapper's control with this code, or null
    void *output;              // switch: the uint32_t control word; analog: the output byte
    uint16_t code;
    uint16_t invert;           // non-zero: axis values mirrored
    uint16_t three;            // copied from the control; cleared when input 1 is an axis
    uint16_t axis;             // 1 when input 1 read as an axis at binding time
    uint16_t lowdead;          // axis units above the minimum that still give low
    uint16_t centredead;       // half-width of the zone around the centre giving the middle
    uint16_t highdead;         // axis units below the maximum that already give high
    uint16_t inputs[3];        // device input indices, MAPPER_NO_INPUT for none
};

struct T_MAPPER_DEVICE {
    t_Node node;               // name = name.text
    STRING name;
    T_TABLE bindings;          // T_MAPPER_BINDING, 8 at first, grows by 5
    t_device *device;          // null until attached or found by name
    uintptr_t user;            // the owner's word, handed to value functions
};

struct T_DEVICE_MAPPER {
    t_Node node;               // name = name.text; in "DeviceMappers"
    STRING name;
    T_TABLE controls;          // T_MAPPER_CONTROL, 8 at first, grows by 4
    t_List devices[MAPPER_SLOTS];   // "Controller Devices" of each slot
};

extern t_List _DeviceMappers;  // "DeviceMappers"

// ---- mappers ----------------------------------------------------------------

void InitDeviceMappers();
void CloseDeviceMappers();
T_DEVICE_MAPPER *NewDeviceMapper(T_DEVICE_MAPPER *mapper, const char *name);
void DelDeviceMapper(T_DEVICE_MAPPER *mapper);
void FreeDeviceMapper(T_DEVICE_MAPPER *mapper);   // null ignored; the record goes to delete
T_DEVICE_MAPPER *FindDeviceMapper(const char *name);
T_MAPPER_CONTROL *InitMapperControl(T_MAPPER_CONTROL *control);
void AddMapperControl(T_DEVICE_MAPPER *mapper, const T_MAPPER_CONTROL *control);
T_MAPPER_DEVICE *AddMapperDevice(T_DEVICE_MAPPER *mapper, const char *devicename, uint32_t slot);
void FreeMapperDevice(t_Node *node);              // the device lists' free function

// ---- bindings ---------------------------------------------------------------

void AttachDeviceToMapper(const char *mappername, t_device *device, uint32_t slot);
T_MAPPER_BINDING *AddMapperBinding(T_DEVICE_MAPPER *mapper, T_MAPPER_DEVICE *entry, uint16_t code,
                                   const uint16_t *inputs, uint16_t three, uint16_t invert);
T_MAPPER_BINDING *BindMapperInput(T_DEVICE_MAPPER *mapper, T_MAPPER_DEVICE *entry, void *output,
                                  uint16_t code, const uint16_t *inputs, uint16_t three, uint16_t invert);
void UnbindMapperInput(const char *mappername, t_device *device, uint32_t slot, uint16_t keepcode,
                       uint16_t input);
T_MAPPER_BINDING *FindMapperBinding(T_MAPPER_BINDING *table, uint32_t count, uint16_t code);

// ---- evaluation -------------------------------------------------------------

void UpdateMapperDevice(T_MAPPER_DEVICE *entry);  // bindings without an output are skipped
int32_t CalcAxisResponse(const T_MAPPER_BINDING *binding, uint32_t raw, int32_t min, int32_t max);
bool ReadMappedSwitch(const T_MAPPER_BINDING *binding, t_device *device, uintptr_t user);
int32_t ReadMappedAxis(const T_MAPPER_BINDING *binding, t_device *device, uintptr_t user);
