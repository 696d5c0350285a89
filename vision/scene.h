// Scenes (resource type 267 "Scenes"): the unit that the game and the tools load, draw and
// edit. A scene embeds the root of its object tree ("SceneRoot", whose child list
// "Objects" holds the top-level objects) and owns named lists of materials, lights,
// contexts, lens flares, render targets, handlers and occluders, plus links to its fog,
// sky, octree, animations, particles, physics world and replay. "World.ini" in the
// scene's folder holds its lens flare and surface settings.
// Sections: the record, the resource type, moving and merging, textures, "World.ini",
// statistics and settings.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "vision/object.h"
#include "vision/scenelinks.h"

// ---- the record ---------------------------------------------------------------------------

struct t_scene {
    t_hresource resource;        // type 267; "Children" (267)
    t_object root;               // "SceneRoot"; its children are "Objects" (262)
    STRING folder;               // texture and "World.ini" paths are made from it
    t_List materials;            // "Materials" (265)
    t_List lights;               // "Lights" (266)
    t_List contexts;             // "Contexts" (264)
    t_List flares;               // "LenFlares": T_GLARE
    t_List staticenv;            // "StaticEnv": T_RENDER_NODE rendered once
    t_List dynamicenv;           // "DynamicEnv"
    t_List staticshadows;        // "StaticShadows"
    t_List dynamicshadows;       // "DynamicShadows"
    t_List prerender;            // "PreRender": handlers run before each projection
    t_List vertexhandlers;       // "Vertex Handlers"
    t_List occluders;            // "Occluders" (262)
    t_List eventhandlers;        // "EventHandlers"
    t_List *particles;           // made on first use
    float colourscale[4];
    T_FOG *fog;                  // owned
    T_SKY_LIGHT *sky;            // owned
    T_OCTREE *octree;            // owned
    cDynWorld *dynamics;         // freed through _SceneHooks
    t_Replay *replay;            // freed through _SceneHooks
    T_SCENE_ANIM *animations;
    t_sList *tyremarks;
    uint32_t envmode;            // 0 off, 1-5
    uint32_t shadowmode;         // 0 off, 1-4
    uint32_t shadowperiod;       // frames
    uint32_t envsize;            // texels a side
    uint32_t shadowsize;         // texels a side
    t_Particule_base **particleindex;
    uint32_t particlecount;      // entries of particleindex
    STRING flarefile;            // the lens-flare script "World.ini" named, written back
    uint32_t loadflags;          // the resource-open flags its load began with; its ".cdb" keeps them
    struct t_backgnd *backgnd;   // owned: the editors' sky, ground and planet (backgnd.h)
};

struct T_SCENE_INFO {
    uint32_t objects;
    uint32_t lights;
    uint32_t contexts;
    uint32_t materials;
    uint32_t objectvertices;
    uint32_t tablevertices;
    uint32_t triangles;
    uint32_t tables;
    uint32_t memory;             // bytes
    const char *skip[3];         // names of vertex tables to leave out
};

// A table of index lists that the root may carry in its user-data word.
struct T_SCENE_INDEX_TABLE {
    uint16_t **lists;            // each starts with its 16-bit count
    uint32_t count;
};

// ---- the resource type (267) ---------------------------------------------------------------

uintptr_t SceneResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void InitSceneLists(t_scene *scene);
void FreeScene(t_scene *scene);
t_scene *LoadSceneFile(const char *name);     // the open command
uintptr_t ExportSceneFile(t_scene *scene);    // the save command
void FreeSceneNode(t_Node *node);          // the scene list's free function
t_scene *GetSceneFromDObject(t_object *object);

// ---- moving and merging ---------------------------------------------------------------------

void MoveObjectToScene(t_object *object, t_scene *target);
void MoveSceneObjects(t_scene *source, t_scene *target);
void MergeSceneInto(t_scene *source, t_scene *target);

// ---- textures -------------------------------------------------------------------------------

void UpdateSceneTexturePaths(t_scene *scene);
T_TEXTURE *OpenSceneTexture(t_scene *scene, const char *file);
bool SceneTextureExists(t_scene *scene, const char *file);

// ---- "World.ini" ------------------------------------------------------------------------------

constexpr uint32_t SURFACE_CODES = 18;

void ReadSceneWorldIni(t_scene *scene, const char *scenefile);
bool WriteSceneWorldIni(t_scene *scene);
// Only the water's section, for the load to set the water up before its first preparation
// hands the field to the physics.
void ReadSceneWaterIni(t_scene *scene, const char *scenefile);

// ---- statistics and settings -----------------------------------------------------------------

void GetSceneInfo(t_scene *scene, T_SCENE_INFO *info);
t_List *GetSceneParticleList(t_scene *scene);
void SetSceneShadowRefreshPeriod(t_scene *scene, uint32_t frames);
