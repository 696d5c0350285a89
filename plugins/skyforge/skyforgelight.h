// Skyforge's lighting and environment: the lights that take part, relighting, the shadow
// computation into light maps and their saving ("Lighting options"), and the scene's
// default lights, background and fog ("Environment").
// Sections: flags and items, lights, shadows, the lighting window, the environment.
#pragma once
#include <cstdint>

#include "plugins/skyforge/skyforge.h"

struct T_LIGHT;
struct t_vt;
struct t_backgnd;

// ---- flags and items ----------------------------------------------------------------------

enum : uint32_t {
    WTF_LIGHTING = 0x400,                    // "Lighting options" open
    WTF_SELECTED_LIGHTS = 0x4000,            // "Use selected lights"
    WTF_DEFAULT_LIGHTS = 0x8000,             // the world came without lights: two were made
    WTF_SAVE_MAPS = 0x40000,
    WTF_BLUR = 0x80000,
    WTF_ENVIRONMENT = 0x20000000,            // "Environment" open
};
// The loading option that leaves out the first lighting pass.
constexpr uint32_t WORLD_LOAD_NO_LIGHTING = 2;

enum : uint32_t {
    LIGHTING_RADIO = 1, LIGHTING_LIST = 2, LIGHTING_PROPERTIES = 3, LIGHTING_SHADOWS = 16, LIGHTING_SAVE = 17,
    LIGHTING_BLUR = 18, LIGHTING_PASS_TEXT = 19, LIGHTING_RADIUS_TEXT = 20, LIGHTING_PASS = 21, LIGHTING_RADIUS = 22,
};
enum : uint32_t {
    ENV_TOP = 4, ENV_MEDIUM = 5, ENV_LOW = 6, ENV_CLOUDS = 7, ENV_SKY_NAME = 12, ENV_SKY_VIEW = 13, ENV_GROUND_MODE = 15,
    ENV_SKY_MODE = 17, ENV_GROUND = 19, ENV_GROUND_NAME = 21, ENV_GROUND_VIEW = 22, ENV_FOG_MODE = 23, ENV_FOG = 27,
    ENV_DENSITY = 29, ENV_PLANETS = 30, ENV_OBJECT = 35, ENV_HALO = 36, ENV_PLANET_VIEW = 41, ENV_PLANET_NAME = 43,
};
constexpr uint32_t WORLD_TOOL_LIGHTS = 32;   // lights the mask addresses

// ---- lights -------------------------------------------------------------------------------

void SetLightOff(T_LIGHT *light);
void SetLightOn(T_LIGHT *light);
// The first 32 lights on or off by the mask; when none is on, all are, the flag is cleared
// and the window shows "Use all lights".
void ApplySelectedLights(T_WORLD_TOOL *tool);
// The list's marks read into the lights and the mask (the lights past the list keep theirs).
void ReadSelectedLights(T_WORLD_TOOL *tool, t_gadget *list);
void ShowSelectedLights(t_Window *window, T_WORLD_TOOL *tool);
void RefreshLightList(t_Window *window, T_WORLD_TOOL *tool);
// The complete vertex lighting, then the current viewport's stored real-time mode.
void RelightScene(T_WORLD_TOOL *tool);

// ---- shadows ------------------------------------------------------------------------------

// The light mapper with the tool's passes, radius and blur switch; the vision base's three
// values are given back after. The maps saved when "Save maps" is checked.
void CalculateShadows(T_WORLD_TOOL *tool);
// Every light map of the world (all levels of every object), each in the textures folder of
// its handler under a one-component name, atomically. The number not saved, logged and
// shown in the status line.
uint32_t SaveWorldLightMaps(T_WORLD_TOOL *tool);
// One vertex table's light-mapped parts.
void SaveLightMaps(t_vt *table);

// ---- the lighting window ------------------------------------------------------------------

// A child window of the tool's ("Lighting options", "Environment") at the place given, with
// a gadget handler and the tool as its data; null when it cannot be made.
t_Window *OpenToolChildWindow(T_WORLD_TOOL *tool, const char *title, T_RPOS at, uint32_t idcmp,
                              uint32_t (*message)(t_Window *, uint32_t, uint32_t, void *));
t_Window *OpenLightingWindow(T_WORLD_TOOL *tool);
uint32_t LightingWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void RefreshLightingWindow(t_Window *window, T_WORLD_TOOL *tool);

// ---- the environment ------------------------------------------------------------------------

// The light "Back Light" facing "Front Light" across the origin.
T_LIGHT *CreateBackLight(t_scene *scene);
t_Window *OpenEnvironmentWindow(T_WORLD_TOOL *tool);
// Before a world goes: "Environment" closes when its gadgets show that world's background.
void ForgetEnvironmentScene(T_WORLD_TOOL *tool, const t_scene *scene);
uint32_t EnvironmentWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void RefreshEnvironmentWindow(t_Window *window, T_WORLD_TOOL *tool);
// The index-th button (from 0, in making order) of the radio group with the item code.
void SelectRadioIndex(t_Window *window, uint32_t item, uint32_t index);
// The fog value the slider shows, and the one a slider position gives, by mode: a density
// in modes 1 and 2, a range in mode 3.
uint32_t FogSliderPosition(uint32_t mode, uint32_t value);
uint32_t FogValueOfSlider(uint32_t mode, uint32_t position);
// The stored value carried from one fog mode to another: converted between the
// exponential modes and the linear one, kept between 1 and 2.
uint32_t ConvertFogValue(uint32_t from, uint32_t to, uint32_t value);
// The fog's stored value: its range in mode 3, else its density in thousandths.
uint32_t StoredFogValue(const T_FOG *fog);
