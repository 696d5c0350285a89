// Race cameras: the level's camera table (track cameras with their "Cameras" script and the
// automatic ones along the tracks), the car cameras, the switches between cameras with the
// sound dip, the director and the per-frame camera motion of each race view; the game's
// follow-value sources (animation times and start lamps) and the screen fades. The sound dip
// of a cut is the game sounds' (Game_SilenceEffects and the effects fader, game/sound).
// Threads: the switches and the motion run on the control pass (the game's tick and the end
// of the player car's step); nothing here writes what a physics step reads. The fades wait
// on the thread that holds the program's flow, never inside a control pass.
// Sections: records, the table, car cameras and switches, choosing, motion, follow values,
// fades.
#pragma once
#include <cstdint>
#include "car/gameservices.h"
#include "exec/strings.h"
#include "exec/time.h"
#include "geodex/matrix.h"
#include "geodex/quaternion.h"
#include "game/sound/gamesound.h"   // Game_SilenceEffects: the effects dip of a cut

struct T_LEVEL_CAMERA;
struct T_XGAME_HANDLER;
struct T_PLAYER;
struct T_3D_CONTEXT;
struct T_GAME_LEVEL;
struct t_Script;
struct t_scene;
struct t_object;
class cCar;

// ---- records ------------------------------------------------------------------------------------

// Camera types of a view.
enum : uint32_t {
    CAMTYPE_COCKPIT = 0, CAMTYPE_PILOT = 1, CAMTYPE_REAR = 3, CAMTYPE_CHASE = 4, CAMTYPE_FOLLOW = 5,
    CAMTYPE_ORBIT = 6, CAMTYPE_TV = 7, CAMTYPE_ABOVE = 8,
};
// Camera groups (the player's or the director's choice).
enum : uint32_t {
    CAMGROUP_TRACK0 = 0, CAMGROUP_TRACK1 = 1, CAMGROUP_TRACK2 = 2, CAMGROUP_PILOT = 3, CAMGROUP_LOOK = 4,
    CAMGROUP_ORBIT = 6, CAMGROUP_START = 7, CAMGROUP_ABOVE = 8,
};
constexpr uint32_t CAMMODE_DIRECTOR = 3;
// Bits of the car object's flags that the cameras set.
constexpr uint8_t CAR_INSIDE = 0x10;             // the body is hidden: the view is inside
constexpr uint8_t CAR_FORCED_COCKPIT = 0x20;     // the cockpit camera is forced on
constexpr uint32_t CAMERA_MIRRORS = 3;
constexpr float CAMERA_FAR = 1e10f;              // distance of a camera of another zone
constexpr float CAMERA_DOLLY_RATIO = 750.0f;     // of 4096

// The camera state of a race view. `race` is what _GameCarBase.cameras points at for the
// view's player, so the car's camera hook finds its view.
struct T_RACE_VIEW_CAMERA {
    T_RACE_CAMERA race;
    cCar *car;                       // the view's car; null none
    cCar *watched;                   // the car the view watches
    T_PLAYER *player;                // the view's player; null none
    T_3D_CONTEXT *context;           // the view's viewport context; null none
    T_XGAME_HANDLER *mirrors[CAMERA_MIRRORS];   // the mirrors' own views; null none
    T_3D_CONTEXT *current;           // the camera object looked through
    T_LEVEL_CAMERA *entry;           // the current table entry; null none
    T_LEVEL_CAMERA *pending;         // a cut waiting for the sound dip
    t_object *lookat;                // the object a track camera is aimed at
    t_object *hidden;                // left undrawn by the view
    t_object *follow;                // the part of the car a car camera rides on; null none
    uint32_t type;                   // CAMTYPE_
    uint32_t group;                  // CAMGROUP_
    uint32_t mode;                   // CAMMODE_DIRECTOR: the director runs
    uint32_t rearindex;              // of the last rear camera
    fvector position;
    float heading, pitch;            // radians
    float offset;                    // length of the camera's offset from the car
    quaternion orientation;
    float roll;
    float orbitangle, orbitspeed;
    fvector orbitoffset;
    float speed;                     // smoothed car speed, km/h
    float dollyratio;
    T_TIMEUNIT watches[3];           // game clock: the cut timer, the director timer, the third
    uint32_t followframes;           // frames of a follow camera without the model's flag 0x200
};

// ---- the table -------------------------------------------------------------------------------

// The table built (Game_BuildCameraTable) and the camera callback set to Game_DriveRaceCameras;
// the cameras' own random stream is seeded from the game's generator here, so the director
// draws the same on whichever thread it runs, and never from the world's stream.
void Game_InitLevelCameras(const char *levelname);
uint32_t Game_CameraRandom();          // 0..32767 from the cameras' stream
// Sorted camera list, an entry per camera, the "Cameras" section, animations reset, zones.
void Game_BuildCameraTable(const char *levelname);
void Game_AssignCameraZones();
void Game_MakeTrackCameras();
void Game_ClearCameraTable();
uint32_t Game_CountTableCameras();
T_LEVEL_CAMERA *Game_GetTableCamera(uint32_t index);   // null past the end
// The CAM reader and writer are the level's Game_ReadLevelCameras and Game_SaveLevelCameras
// (game/level/level.h): the first fills the table's entries (made first when it is empty).

// ---- car cameras and switches ---------------------------------------------------------------------

T_RACE_VIEW_CAMERA *Game_ViewCamera(T_XGAME_HANDLER *view);
void Game_SwitchToCamera(T_XGAME_HANDLER *view, T_3D_CONTEXT *camera, STRING *name);
T_3D_CONTEXT *Game_SwitchToTableCamera(T_XGAME_HANDLER *view, T_LEVEL_CAMERA *entry);
T_3D_CONTEXT *Game_SwitchToTableCameraChecked(T_XGAME_HANDLER *view, T_LEVEL_CAMERA *entry);
T_3D_CONTEXT *Game_SwitchToStartCamera(T_XGAME_HANDLER *view, T_LEVEL_CAMERA *entry);
T_3D_CONTEXT *Game_StartCamera(T_XGAME_HANDLER *view, uint32_t n);
T_3D_CONTEXT *Game_NextStartCamera(T_XGAME_HANDLER *view);
T_3D_CONTEXT *Game_NextRearCamera(T_XGAME_HANDLER *view);
// The race camera of the view of that number made current (the tick of a presentation).
void Game_ApplyRaceCamera(uint32_t view);
void Game_ResetRaceCameras();
T_3D_CONTEXT *Game_NextCarCamera(T_XGAME_HANDLER *view, T_PLAYER *player);
void Game_ToggleCockpitCamera(T_XGAME_HANDLER *view, T_PLAYER *player, uint32_t on);
void Game_SetViewFromPlayer(T_XGAME_HANDLER *view, T_PLAYER *player);
void Game_WatchNextCar(T_XGAME_HANDLER *view);
void Game_WatchPreviousCar(T_XGAME_HANDLER *view);
// The first view's watched car one step backward (-1) or forward (1): the arrow keys.
void Game_StepViewCamera(uint32_t view, int32_t step);
// The view's camera becomes the race-over orbit around its car (the race end's, still to come).
void Game_SetRaceOverCamera(uint32_t view);
// Each player's camera into its previous-frame copy: behind the dynamics' snapshot (still to come).
void Game_SnapshotRaceCameras();

// ---- choosing ---------------------------------------------------------------------------------------

bool Game_CameraAllowed(const T_LEVEL_CAMERA *entry, const cCar *car);   // by its condition
float Game_CameraDistance(const T_LEVEL_CAMERA *entry, const cCar *car);
T_LEVEL_CAMERA *Game_FindCoveringCamera(T_XGAME_HANDLER *view);
T_LEVEL_CAMERA *Game_SelectCamera(T_XGAME_HANDLER *view, uint32_t hysteresis);
T_3D_CONTEXT *Game_UpdateCameraSelection(T_XGAME_HANDLER *view);
// The car's current zone (its track's index) and zone point; false without one.
bool Game_GetCarZone(const cCar *car, uint32_t *zone, uint32_t *point);

// ---- motion -------------------------------------------------------------------------------------------

void Game_UpdateRaceDirector(T_XGAME_HANDLER *view);
void Game_DriveRaceCameras(T_XGAME_HANDLER *view);
void Game_UpdateRaceCamera(T_XGAME_HANDLER *view);
void Game_PlaceViewCamera(T_XGAME_HANDLER *view);
// The car's step hook: the view whose race camera it is gets its placement.
void Game_UpdateCarRaceCamera(T_RACE_CAMERA *camera);
// The television camera's field of view before easing (degrees) for a car d units away.
float Game_TelevisionFieldOfView(const T_LEVEL_CAMERA *entry, float present, float d);
// The dolly: the camera moved along the line to the car, r x the horizontal distance from it,
// never nearer than least.
void Game_DollyCamera(fvector *camera, const fvector *car, float ratio, float least);

// ---- follow values ----------------------------------------------------------------------------------

void Game_InitFollowValues();
void Game_FreeFollowValues();          // the sources and their bindings, with the anim hook
void Game_AnimHook(struct T_Hook *hook);
void Game_AdvanceAnimationTime();
void Game_RewindCameraAnimations();
void Game_SaveGlobalAnimationTime();
void Game_PushFollowValues();          // every source into its bindings
void Game_RestartFrameTimer();         // the game's frame timer from 0
extern uint32_t _GameSkipAnimationAdvance;

// ---- fades -------------------------------------------------------------------------------------------

void Game_FadeIn(uint32_t skip);
uint32_t Game_FadeInWait(uint32_t skip);
uint32_t Game_FadeOut(uint32_t skip);
uint32_t Game_WaitFade();
uint32_t Game_FadeStep();
extern uint32_t _GameFadeSkipped;

