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
