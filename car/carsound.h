// The car's sound member: the engine's two-layer crossfade (a single sample for a distant
// car), the jet, the starter, and the tyre skid, rolling and impact sounds chosen per
// ground surface from the race game's banks. All of them sit in the eight slots of one
// sound group "Car" that follows the car. Sections: the race game's sound settings, the
// member, the group callback.
#pragma once
#include <cstdint>

struct t_Script;
struct T_RESOURCE;
struct T_SOUND_GROUP;
struct FMATRIX;
class cSound;
class cSoundBank;
class cCar;

// ---- the race game's sound settings --------------------------------------------------------

// What the car sound reads of the race game; the game fills it from its settings and
// from "Material_Sounds.ini".
struct T_GAME_SOUND_BASE {
    float wavevolume;                // V, 0..1: the effects gain
    T_RESOURCE *slip;                // "Slip": looping skid sounds, or null
    T_RESOURCE *hit;                 // "Hit": impacts, or null
    T_RESOURCE *roll;                // "Roll": looping rolling sounds, or null
    uint32_t stepsperframe;          // world steps in a frame; above 1 the game runs fast and mutes
};

// The game publishes its effects fader into wavevolume each tick (Game_SoundTick).
extern T_GAME_SOUND_BASE _GameSoundBase;

// ---- the member -------------------------------------------------------------------------------

constexpr uint32_t CARSOUND_LAYERS = 4;
constexpr uint32_t CARSOUND_SLOTS = 8;
constexpr uint32_t CARSOUND_NAME = 64;       // bytes of a name, its NUL included
constexpr uint32_t CARSOUND_PARAMS = 25;
constexpr float CARSOUND_FAR = 35.0f;        // m: beyond it a car sounds its base sample
constexpr float CARSOUND_NEAR = 30.0f;       // m: the threshold while the base sample plays
constexpr float CARSOUND_TYRES = 250.0f;     // m: tyre and impact sounds of other cars start within it

enum : uint32_t {
    CARSLOT_MIX, CARSLOT_BASE, CARSLOT_JET, CARSLOT_STARTER, CARSLOT_SLIP, CARSLOT_IMPACT, CARSLOT_ROLL,
    CARSLOT_FIFTH
};

enum : uint32_t {
    CARNAME_FOLDER, CARNAME_BASE, CARNAME_JET, CARNAME_STARTER, CARNAME_FIFTH, CARNAME_WARNING, CARSOUND_NAMES
};

struct T_CARSOUND_LAYER {
    int32_t lowrpm;                  // rpm
    int32_t highrpm;                 // rpm
    float gain;                      // factor
    float pitch;                     // factor
};

class cCarSound {
public:
    T_SOUND_GROUP *group = nullptr;  // "Car", CARSOUND_SLOTS slots
    cSound *starter = nullptr;
    cSound *jetsample = nullptr;
    cSound *base = nullptr;
    cSound *fifth = nullptr;
    cSound *warning = nullptr;       // the overheat warning, in no slot
    cSound *impactsample = nullptr;
    cSound *rollsample = nullptr;
    cSound *slipsample = nullptr;
    cSoundBank *mix = nullptr;       // "Motor_mix": layers 1 and 2
    cSoundBank *bank = nullptr;      // "Motor_bank": every layer
    cSoundBank *rollbank = nullptr;
    cSoundBank *slipbank = nullptr;
    cSoundBank *impactbank = nullptr;
    char names[CARSOUND_NAMES][CARSOUND_NAME]{};
    int32_t load = 0;                // 0..16383
    int32_t jetlevel = 0;            // 0..16383
    uint32_t slipindex = 0;          // the slip bank's member in slot 4
    uint32_t rollindex = 0;          // the roll bank's member in slot 6
    uint32_t pitchscale = 0;
    uint32_t layercount = 0;
    T_CARSOUND_LAYER layers[CARSOUND_LAYERS]{};
    cCar *owner = nullptr;
    uint32_t jittershift = 0;
    int32_t skid = 0;                // 0..16383
    int32_t largestslip = 0;
    int32_t impact = 0;              // the hardest impact since the sound took it, mm/s
    float distance = 0.0f;           // m, from the car to the listener at the last update
    bool read = false;               // a SOUND command was read: kept and written back even without sound

    cCarSound() = default;
    ~cCarSound() { Release(); }
    cCarSound(const cCarSound &) = delete;
    cCarSound &operator=(const cCarSound &) = delete;

    void ReadScript(t_Script *script);            // SOUND, "Handlers"; only the first counts
    void ReadSoundCommand(cCar *car, const char *const *params, uint32_t count);
    void WriteScript(t_Script *script) const;     // nothing before a SOUND command was read
    void Reset(cCar *car);
    void Update(cCar *car);
    void UpdateEngine(cCar *car);
    void UpdateSurfaces(cCar *car);
    void Release();

    // The crossfade weight of layer 1 at an rpm: 16383 alone, 0 for layer 2 alone.
    int32_t CrossfadeWeight(int32_t rpm) const;
};

// Whether a SOUND sample folder or name stays below the samples folder: relative, each
// component 1 to 63 of [A-Za-z0-9_-], backslashes between them (a folder may end in one).
bool IsSafeSampleName(const char *name, bool folder);

// ---- the group callback -------------------------------------------------------------------------

// The group follows the matrix its user data word points at.
void CarSoundGroupCallback(T_SOUND_GROUP *group);
