// The car's effects member: loads the car's particle systems into the game scene's
// particle list (EFFECTS) and, once per frame, emits the surface bursts where the wheels
// touch, lays tyre marks, blows the dust cloud, the jet exhaust and the smoke of a
// destroyed engine. It changes nothing in the physics. Sections: the race game's effect
// settings, the member, helpers.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"
#include "geodex/vector.h"
#include "vision/tyremarks.h"

struct t_Script;
struct t_List;
struct t_Particule_base;
class cBody;
class cCar;
class cContact;

// ---- the race game's effect settings ---------------------------------------------------------

struct T_GAME_EFFECTS_BASE {
    uint32_t particlelimit;          // live bursts per system, from the player's settings; 0 none
    uint16_t tyremarks;              // the quad count of the marks; 0 lays none
};

extern T_GAME_EFFECTS_BASE _GameEffectsBase;

// ---- the member -------------------------------------------------------------------------------

constexpr uint32_t CAREFFECTS_WHEELS = 4;
constexpr uint32_t CAREFFECTS_SMOKE = 6;    // the engine smoke's entry of the system table
constexpr uint32_t CAREFFECTS_NAME = 64;    // bytes of a file name, its NUL included

class cCarEffects {
public:
    T_TYRE_MARK_STRIP strips[CAREFFECTS_WHEELS]{};
    fvector lastburst[CAREFFECTS_WHEELS]{};   // m, world
    fvector lastcloud{};                      // m, world
    t_List *particles = nullptr;              // the game scene's list
    t_Particule_base **systems = nullptr;     // owned table, one per definition of the list
    t_Particule_base *jet = nullptr;
    char first[CAREFFECTS_NAME]{};
    char second[CAREFFECTS_NAME]{};
    uint32_t systemcount = 0;

    cCarEffects() = default;
    ~cCarEffects();
    cCarEffects(const cCarEffects &) = delete;
    cCarEffects &operator=(const cCarEffects &) = delete;

    void RegisterScriptCommands(t_Script *script);   // EFFECTS, "Handlers"
    void ReadCommand(const char *firstfile, const char *secondfile);
    void WriteScript(t_Script *script) const;        // nothing before EFFECTS was read
    void Reset(cCar *car);
    void Update(cCar *car);
    void ReserveParticules(cCar *car);
    // A contact of the car body: its particles by the surface pair's cell.
    void ContactParticules(cCar *car, const cContact *contact, const fvector *force);
    // Moves the definitions of `loaded` whose names the list lacks to its end, frees the
    // rest, and rebuilds the system table over the whole list.
    void MergeDefinitions(t_List *loaded);
};

// ---- helpers ------------------------------------------------------------------------------------

uint32_t TyreMarkAlpha(float load, float slip);   // the alpha byte of an ARGB colour
// World velocity (m/s) of a point given in the body frame (m).
fvector GetBodyPointVelocity(cBody *body, const fvector *point);
// Whether a wheel skids: its slip ratio's size and the lateral term over 0.5.
bool IsTyreSkidding(float slipratio, float lateral, float longitudinal);
// Whether a particle file name stays in the particle folder: 1 to 63 of [A-Za-z0-9_-.], no "..".
bool IsSafeParticleName(const char *name);
