// What the dynamics reads of the race game: the game's flag word and its bits, the
// settings of its base record that the steps depend on, and its per-frame services. The
// game lives in a module above this one: it publishes its flag word here, and the services
// dispatch through a hook record that the game fills while it runs and empties when it
// stops; the defaults (object/game_standin.cpp) keep the dynamics' tests running alone.
// Sections: the game's flag word, the base record, the hooks.
#pragma once
#include <atomic>
#include <cstdint>

// ---- the game's flag word ------------------------------------------------------------------

// Bits of the game's flag word (GameFlags). Bits not listed stay 0.
constexpr uint32_t GAME_PAUSED = 1u << 0;             // the race is paused
constexpr uint32_t GAME_CLOSING = 1u << 1;            // the game application is closing
constexpr uint32_t GAME_RUNNING = 1u << 2;            // the game system runs (not while a level installs)
constexpr uint32_t GAME_IN_RACE = 1u << 3;            // a race runs: the in-race windows are open
constexpr uint32_t GAME_REPLAY_PLAYING = 1u << 5;     // the replay of the race just driven plays
constexpr uint32_t GAME_REQUEST_QUIT = 1u << 6;       // request: quit the running level
constexpr uint32_t GAME_LAPS_NOT_COUNTED = 1u << 7;   // the level runs in sub-mode 1: laps do not count
constexpr uint32_t GAME_GHOST_LINKED = 1u << 8;       // the kept lap of an online race is linked to the recording
constexpr uint32_t GAME_SOUNDS_PAUSE = 1u << 11;      // the game sounds are asked to pause
constexpr uint32_t GAME_END_SEQUENCE = 1u << 12;      // the race's end sequence shows; the race views are not drawn
constexpr uint32_t GAME_INPUT_CAPTURE = 1u << 13;     // an input capture runs; the controllers' menu keys are off
constexpr uint32_t GAME_COUNTDOWN = 1u << 14;         // the start countdown holds the cars
constexpr uint32_t GAME_ALTERNATIVE_CAR = 1u << 16;   // race option: the second DISPLAY name of a car
constexpr uint32_t GAME_OPEN_MODE_2 = 1u << 17;       // race option: open-mode word 2 of a car's display
constexpr uint32_t GAME_SHADOW_ZONES = 1u << 18;      // the active player's shadows were on when the world loaded
constexpr uint32_t GAME_JET_ALLOWED = 1u << 19;       // race option: the computer may use the jet
constexpr uint32_t GAME_CONTROLS_LIVE = 1u << 20;     // the cars' controls are live
constexpr uint32_t GAME_FORCE_FEEDBACK = GAME_CONTROLS_LIVE;   // the car's name of it: force feedback plays
constexpr uint32_t GAME_DAMAGE = 1u << 21;            // race option: cars take damage
constexpr uint32_t GAME_SETTLING = 1u << 24;          // the cars are being settled on the grid
constexpr uint32_t GAME_BRAKE_TO_HALT = GAME_SETTLING;   // the car's name of it: every car control type 9
constexpr uint32_t GAME_REQUEST_RESTART = 1u << 25;   // request: restart the level from its start
constexpr uint32_t GAME_REQUEST_RESTART_IN_PLACE = 1u << 26;   // request: restart the level in place
constexpr uint32_t GAME_REQUEST_POST_INSTALL = 1u << 28;       // request: run the post-install step again
constexpr uint32_t GAME_SOUNDS_HELD = 1u << 29;       // the game sounds are held
constexpr uint32_t GAME_REQUEST_GADGET = 1u << 30;    // request: the top menu's remembered gadget current again

// A word one thread writes and others read: atomic, yet copyable, so that the records that
// hold it stay plain records (assigned whole and cleared with = {}).
struct T_GAME_WORD {
    std::atomic<uint32_t> value;

    T_GAME_WORD(uint32_t v = 0) : value(v) {}
    T_GAME_WORD(const T_GAME_WORD &other) : value(other.load()) {}
    T_GAME_WORD &operator=(const T_GAME_WORD &other)
    {
        store(other.load());
        return *this;
    }
    T_GAME_WORD &operator=(uint32_t v)
    {
        store(v);
        return *this;
    }
    operator uint32_t() const { return load(); }
    uint32_t load() const { return value.load(std::memory_order_acquire); }
    void store(uint32_t v) { value.store(v, std::memory_order_release); }
    T_GAME_WORD &operator|=(uint32_t bits)
    {
        value.fetch_or(bits, std::memory_order_acq_rel);
        return *this;
    }
    T_GAME_WORD &operator&=(uint32_t bits)
    {
        value.fetch_and(bits, std::memory_order_acq_rel);
        return *this;
    }
};

// ---- the base record ---------------------------------------------------------------------------

constexpr uint32_t GAME_TUNING_SLOTS = 5;

// One tuning slot: the computer driver registers it, the dynamics debug window edits it.
struct T_GAME_TUNING_SLOT {
    const char *name;                // static text of the registering code
    int32_t whole;                   // Game_SetDebugLong / Game_GetDebugLong
    float maximum;                   // Game_SetDebugFloatB
    float value;                     // Game_SetDebugFloatA / Game_GetDebugFloatA
};

struct T_GAME_DYNAMICS_BASE {
    T_GAME_WORD flags;               // the game's flag word as published by the game
    uint16_t difficulty;             // 0..100
    float difficultyscale;
    T_GAME_TUNING_SLOT tuning[GAME_TUNING_SLOTS];   // cleared at each level install
    uint32_t snapshots;              // Game_SnapshotPlayerCameras calls the default counts
};

extern T_GAME_DYNAMICS_BASE _GameDynamicsBase;

// ---- the hooks ------------------------------------------------------------------------------------

typedef void (*t_GameSnapshotCameras)();

// What the dynamics calls of the game; the game stores its own at start and calls
// Game_ResetDynamicsHooks at its end. Each is read once per call, on any thread.
struct T_GAME_DYNAMICS_HOOKS {
    std::atomic<t_GameSnapshotCameras> snapshotcameras;   // behind Game_SnapshotPlayerCameras
};

extern T_GAME_DYNAMICS_HOOKS _GameDynamicsHooks;

void Game_SnapshotPlayerCameras();   // copies each player's camera into its previous-frame copy
void Game_CountCameraSnapshot();     // the default: counts in _GameDynamicsBase.snapshots
void Game_ResetDynamicsHooks();      // the defaults again

// The tuning slots of _GameDynamicsBase; a slot past the last is ignored (setters) or reads 0.
void Game_SetDebugName(uint32_t slot, const char *name);
void Game_SetDebugLong(uint32_t slot, int32_t value);
void Game_SetDebugFloatA(uint32_t slot, float value);
void Game_SetDebugFloatB(uint32_t slot, float value);
int32_t Game_GetDebugLong(uint32_t slot);
float Game_GetDebugFloatA(uint32_t slot);
void Game_ClearTuningSlots();        // with the in-race record, at each level install
