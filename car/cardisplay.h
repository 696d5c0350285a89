// The car display (the class is cCarDisplay in members.h): DISPLAY opens the car's model
// and its dashboard scene, binds the model's parts to the simulation through the car rig
// (carrig.h), and the per-frame update moves the visible parts. The callbacks below are
// installed on objects of the model and find the car through the object's user word.
// Sections: what the display reads of the game, scene names, the loader, the callbacks.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "object/gameservices.h"   // the game's flag bits

class cCar;
struct t_object;
struct t_scene;
struct t_vt;
struct APPLICATION_STATE;
struct T_AERO_SURFACE;
class cAeroSurface;

// ---- what the display reads of the game ----------------------------------------------------------

constexpr uint16_t CAR_SCENE_LOAD_FLAGS = 224;        // shared, hierarchical, own name
constexpr uint32_t CAR_DASHBOARD_FOLDER_SIZE = 128;
constexpr uint32_t CAR_SHADOW_VERTICES = 1536;
constexpr uint32_t CAR_SHADOW_TRIANGLES = 512;
constexpr float CAR_WELD_TOLERANCE = 0.000001f;

struct T_GAME_DISPLAY_BASE {
    APPLICATION_STATE *app;          // the game's application state; null opens from the root
    t_List *carsbyid;                // T_KEY_NODE entries (frontend.h): the game's cars by id
    t_scene *scene;                  // the game scene, null when none
    // Below the scene folder, ending in a backslash: where "Dashboard" and
    // "Dashboard_No_Damage" are read from.
    char dashboardfolder[CAR_DASHBOARD_FOLDER_SIZE];
};

extern T_GAME_DISPLAY_BASE _GameDisplayBase;
extern uint32_t CarShadowTriangles;   // of the last shadow drawn; "Wanted Tri"
extern uint8_t CarNodeMark;           // the depth bias MarkCarNode gives

// ---- scene names ---------------------------------------------------------------------------------

// A relative scene path that stays below the scene folder: components of [A-Za-z0-9_-]
// joined by backslashes, no empty component, at most 63 characters.
bool IsSafeScenePath(const char *name);

// ---- the loader -----------------------------------------------------------------------------------

// The children of parent whose names hold `name` (case ignored), front ('F') then back
// ('B') by the first letter, two per side at most (the first found kept), the left one
// ('L' second) first; right-side positions mirrored from the left ones. With a car its
// wheel count and front wheel count are set. Returns the entries filled.
uint32_t FindCarPartNodes(const char *name, cCar *car, t_object *parent, t_object *table[4]);
// Binds an opened car scene to the car (the loader after the scenes opened). False,
// logged, when the model cannot be raced.
bool BindCarModel(cCar *car, t_scene *scene);
// The coefficient table with its angle step, then the binding and the other values.
void CopyAeroSurface(cAeroSurface *destination, const cAeroSurface *source);
// 0 at rest, 255 at 1020 m/s and above: |speed x 0.25| truncated.
uint8_t GetWheelBlurAlpha(float speed);   // m/s

// ---- the callbacks ---------------------------------------------------------------------------------

void DrawDashboardObject(t_object *object);
void DrawCarShadow(t_object *object);
void CarBodyPreRender(t_object *model);
void DrawAeroSurfaceAxes(t_object *model, const T_AERO_SURFACE *surface);
// CarNodeMark into the depth bias of the table's material.
void MarkCarNode(t_vt *table);
// MarkCarNode on every table of every level of the object and its descendants.
void MarkCarNodeTree(t_object *object);
