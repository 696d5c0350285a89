// The scene file load: the open command of the scene resource type. The whole file is read
// with the 3D Studio chunk reader into a new scene, whose raw result then becomes usable:
// the keyframe hierarchy links objects to their parents, points and matrices become local,
// camera targets are fixed, level-of-detail dummies become one object of several levels,
// and the special objects ("Sky", "SkyBox", "Sun", "Level", "Fog") and lights ("SkyLight",
// "SunLight") make the sky light and the fog. Then the objects' occlusion properties run,
// the ".cdb" is read or rebuilt and "World.ini" is read. With load flag 0x8000 (an instance
// source loaded for another scene) the load stops after the hierarchy.
// Sections: the load, hierarchy passes, support operations.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

struct t_scene;
struct t_object;
struct T_3D_CONTEXT;
struct T_LIGHT;
struct T_KEYFRAME_INFO;

// ---- the load -------------------------------------------------------------------------

// Null when the file cannot be read or its first chunk is not MAIN (0x4D4D).
t_scene *LoadSceneFile(const char *name);
// The scene folder's ".vsf" files but the scene's own, as the instance library; the
// current folder is never changed.
void ReadInstanceLibrary(const char *name);

constexpr float SCENE_CDB_CELL = 128.0f;         // block size of the collision database

// ---- hierarchy passes -----------------------------------------------------------------

void FixCameraTarget(t_object *target);          // a still target fixes its camera's aim
void LinkKeyframeNode(T_KEYFRAME_INFO *node);
void LocaliseContextMatrix(T_3D_CONTEXT *context);
// A light that follows an object: its matrix and its aim point local to it.
void LocaliseLightMatrix(T_LIGHT *light);
void ClearStaticFlagUpwards(t_object *object);
void LocaliseObject(t_object *object);           // children before their parents
void BuildLodGroup(t_object *object);            // a top-level '_' dummy

// ---- support operations -----------------------------------------------------------------

void SetLocalMatrixFromParent(t_object *object, FMATRIX *matrix);   // matrix x inverse(parent world)
void TransformObjectVertices(t_object *object, FMATRIX *matrix);    // points, normals, tangents
void RetargetContexts(t_object *from, t_object *to);
T_3D_CONTEXT *FindContextByTarget(t_object *object);
void UnlinkObject(t_object *object);             // out of its list, its tables out of the handlers
void MoveLightToHead(t_scene *scene, const char *name);
