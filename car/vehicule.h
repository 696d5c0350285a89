// Vehicles: the dynamics object that the game drives. cVehicule adds to cObject what the
// game calls on any vehicle (settings, scripts, the device mapper, the configuration, the
// driver's parameter, contact effects) and its moves between worlds.
#pragma once
#include <cstdint>
#include "object/dynobject.h"

class cDynWorld;
class cVehicule;
struct t_device;
struct t_scene;
struct T_PLAYER_CONFIG;

// code 1 (button word, 0), 2 (0, laps / lap time / best lap), 3 (0, 0): see the race rules
typedef void (*t_CarLapCallback)(cVehicule *car, uint32_t code, uintptr_t a, uintptr_t b);

class cVehicule : public cObject {
public:
    uint32_t vehiclenumber = 0;      // among the cars of its world
    t_CarLapCallback lapcallback = nullptr;
    t_scene *ownscene = nullptr;     // the display's scene when a world has none
    uint32_t reserved = 0;
    const T_PLAYER_CONFIG *player = nullptr;   // not owned
    void *device = nullptr;          // the input member, once DEVICE is read
    cDynWorld *world = nullptr;      // the world the vehicle is in; null when none

    explicit cVehicule(const char *model);
    virtual void ApplySettings() {}
    virtual bool LoadScript(const char *folder, uint32_t part) { return false; }
    virtual bool SaveScript(const char *folder, uint32_t part) { return false; }
    virtual void RegisterDeviceMapper(t_device *devices) {}
    virtual void SetConfig(const T_PLAYER_CONFIG *config) { player = config; }
    virtual void SetAutoPilotParam(uint32_t value) {}
    virtual uint32_t UpdateContactEffects() { return 0; }

    // Out of the old world's list, into the new one's (its scene, or the own scene, takes
    // the display object). Either may be null.
    void MoveToWorld(cDynWorld *newworld, cDynWorld *oldworld);
};

// The vehicles in the game's world's object list, from the first vehicle on.
uint32_t CountWorldCars();
