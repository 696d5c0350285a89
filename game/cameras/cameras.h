// Race cameras. Until they are built these are the stand-ins of
// game/cameras/cameras_standin.cpp, named as the real functions.
#pragma once
#include <cstdint>

struct T_RACE_CAMERA;
struct T_GAME_LEVEL;
struct t_scene;

// The view's race camera made current (the camera callback, then the viewport's context).
void Game_ApplyRaceCamera(uint32_t view);
// The view's camera becomes the race-over orbit around its car (camera value 0.01, mode 0,
// second value 0.0, group 2, type 7, distance 10.0, height 2.0; no target override).
void Game_SetRaceOverCamera(uint32_t view);
// The camera placement of one frame at the end of a player car's step: the game's hook
// behind the car's Game_UpdateRaceCamera.
void Game_UpdateCarRaceCamera(T_RACE_CAMERA *camera);
// Each player's camera into its previous-frame copy: the game's hook behind the dynamics'
// Game_SnapshotPlayerCameras.
void Game_SnapshotRaceCameras();
// The level's camera table made again: one entry per camera of the level scene, its values
// cleared, before the "Cameras" section fills them.
void Game_PrepareLevelCameras(T_GAME_LEVEL *level, t_scene *scene);
// The automatic track cameras placed along the world's tracks.
void Game_MakeTrackCameras();
// The view's camera one step backward (-1) or forward (1): the arrow keys of the game key hook.
void Game_StepViewCamera(uint32_t view, int32_t step);

// ---- follow values and screen fades ------------------------------------------------------------

// Both animation times on by the last frame time: the refresh of "GameAnimation".
void Game_AdvanceAnimationTime();
// A fade-in of the screen unless fades are off or skip is not 0; does not wait.
void Game_FadeIn(uint32_t skip);
// The fade-in, waited for; 1 when a key cut it short.
uint32_t Game_FadeInWait(uint32_t skip);
// A fade-out, waited for; 1 when a key cut it short, 0 at once when fades are off or skip is set.
uint32_t Game_FadeOut(uint32_t skip);
// One pass of a fade wait without drawing: 1 when a key message waits.
uint32_t Game_FadeStep();
// Until the fade has ended (1 when a key cut it short), drawing and pausing 20 ms a pass.
uint32_t Game_WaitFade();
