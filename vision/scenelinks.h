// What a scene links that other parts of the module build: fog, sky light and sun, lens
// flares, render-target nodes (environment and shadow maps), animations, octree, tyre
// marks and particles. The records here are whole; the operations on them are their own
// parts', declared here where the scene core calls them. Physics and replays are other modules' records: the scene frees
// them through the release hooks those modules install.
// Sections: records, the scene core's calls into them, release hooks.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "geodex/projection.h"
#include "geodex/vector.h"
#include "limner/colour.h"

struct t_scene;
struct t_object;
struct T_LIGHT;
struct T_TEXTURE;
struct T_OCTREE;
struct T_TYRE_MARKS;
struct T_SCENE_ANIM;
struct T_ANIM_NODE;
struct t_Particule_base;
class cDynWorld;
struct t_Replay;

// ---- records ----------------------------------------------------------------------------

struct T_FOG {
    uint32_t mode;             // 0 off, 1 and 2 exponential, 3 linear
    float density;
    float rangeend;            // world units
    uint32_t colour;           // ARGB
    uint32_t ramp[16];         // colour ramp, ARGB entries
    uint32_t intensity;        // the ramp's largest byte, as an editor set it (GenerateFog)
};

// One image strung along a lens flare's line.
struct T_GLARE_IMAGE {
    uint32_t colour;           // low 24 bits RGB
    uint32_t alpha;            // 0 to 255
    uint16_t frame;            // of the flare texture
    uint16_t detail;           // 0 never drawn
    float position;            // 0 at the sun, 0.5 at the screen centre, 1 at the mirror point
    float size;                // scale of the frame
};

constexpr uint32_t GLARE_IMAGES = 32;

// A lens flare definition, a node of a scene's "LenFlares" list (the sfx module fills it).
struct T_GLARE {
    t_Node node;               // name: an owned copy
    STRING name;
    STRING haloname;
    STRING flarename;
    T_TEXTURE *halo;
    T_TEXTURE *flare;          // with frames
    uint32_t images;           // used entries of image
    float halospin;            // radians across the clip rectangle's width
    float haloscale;           // 4096.0 by default
    uint32_t halocolour;       // ARGB, 0xFF000000 by default
    T_GLARE_IMAGE image[GLARE_IMAGES];
};

// What a light's sun hands the flare drawing.
struct T_GLARE_CONTROL {
    fvector *point;            // projected sun: screen x, y and depth
    uint32_t colour;           // low 24 bits
    T_GLARE *glare;
    float level;               // minimum glare level
    uint16_t samplesize;       // pixels a side
    uint16_t update;
    uint32_t images;
    uint16_t detail;
};

struct T_SKY_LIGHT {
    T_RGBA *colours;           // 14, owned
    T_RGBA suncolour;          // colour 5, clamped
    T_RGBA lightcolour;        // colour 8, clamped
    T_TEX_VERTEX sunquad[4];   // the disc around (0, 0), pixels
    fvector sundirection;
    fvector sunscreen;         // screen x, y and depth of the sun; 0 behind the camera
    T_TEXTURE *suntexture;
    T_LIGHT *sun;              // the scene's sun light
    uint32_t mode;             // 1 plain background, 3 to 5 sky box
    t_object *skybox;          // owned, in no list
    T_RGBA background;         // colour 13
    // the sky editor's
    uintptr_t word;            // given at creation
    uint32_t counts[2];        // 16 and 10 by default
    uint32_t horizonstate;
    int32_t horizonlevel;
    float values[3];
    uint32_t editorflags;
    // what the scene load takes from the level and the fog
    uint32_t levelmode;        // 0 none, 1 the level colour (colour 11), 2 the level texture
    T_TEXTURE *leveltexture;   // the level material's slot-0 texture; the material's
    uint32_t fogcolour;        // ARGB: the fog material's specular colour
    uint32_t hasfog;           // 1: fog holds the sky's own fog
    T_FOG fog;                 // a copy of the scene's fog, density 0.001: the sky box's
};

// A render-target node of a scene's "StaticEnv", "DynamicEnv", "StaticShadows" or
// "DynamicShadows" list (rendernode.h).
struct T_RENDER_NODE;

// ---- the scene core's calls into the later parts ----------------------------------------

void FreeFog(T_FOG *fog);
T_SKY_LIGHT *NewSkyLight(t_scene *scene, T_LIGHT *sky, T_LIGHT *sun);
void FreeSkyLight(T_SKY_LIGHT *sky);
void FreeGlareNode(t_Node *node);               // the "LenFlares" free function
void LoadSceneGlares(t_scene *source, const char *script, t_List *list);
void FreeRenderNode(t_Node *node);              // the render-target lists' free function
void CreateObjectEnvNode(t_scene *scene, t_object *object);
void CreateObjectShadowMap(t_scene *scene, t_object *object);
void SetSceneEnvMapping(t_scene *scene, uint32_t mode, uint32_t size);
void FreeOctree(T_OCTREE *octree);
void FreeSceneTyreMarks(t_scene *scene);      // the scene's mark list; the records stay theirs
void RemoveObjectAnim(t_object *object);
void ClearObjectAnimFlags(t_object *object, uint32_t bits);
void RenameObjectAnim(t_object *object);          // the animation bears the object's name
// A clone's keyframe node sharing the animation data of the original's.
void CloneObjectKeyframeAnim(t_scene *scene, t_object *object, t_object *clone);
// The "Particules" animation node of a scene's particle list, and its systems.
void AddSceneParticuleAnim(t_scene *scene, t_List *list);
void LoadSceneParticules(t_scene *scene, t_List *list);
void FreeParticuleNode(t_Node *node);             // the particle list's free function
void ReleaseParticuleBuffers();
void RestoreParticuleBuffers();
void RefreshObjectUserDisplay(t_object *object);   // the display state of the user properties (userprops.h)
void ReadSurfaceProps();                           // surface.h
// The visibility functions by cull kind (0, 4, 8, 12): the clip mask, 64 not visible.
uint32_t VisibleNoClip(t_object *object);
uint32_t VisibleClipAll(t_object *object);
uint32_t SphereVisibility(t_object *object);
uint32_t BoxVisibility(t_object *object);

// ---- release hooks of the modules above -------------------------------------------------

struct T_SCENE_HOOKS {
    void (*freereplay)(t_Replay *replay);          // FreeReplay, then delete
    void (*freedynamics)(cDynWorld *world);        // destroy, then delete
    void (*freeelasticity)(void *record);          // an object's elasticity record
};

extern T_SCENE_HOOKS _SceneHooks;

// The particle and lens-flare module (sfx) installs these at its start; null: the scene
// has no particles and its flares are plain names (sfxhooks.cpp).
struct T_PARTICLE_HOOKS {
    void (*load)(t_scene *scene, t_List *list);                      // the scene's particle file
    void (*freebase)(t_Node *node);                                  // a particle list's free function
    void (*control)(t_List *list);                                   // one step of a particle list
    void (*display)(t_scene *scene);                                 // the scene's particle pass
    void (*release)();                                               // device loss: buffers go
    void (*restore)();                                               // and come back
    void (*freeglare)(t_Node *node);
    void (*loadglares)(t_scene *source, const char *script, t_List *list);
    void (*displayglare)(T_GLARE_CONTROL *control);
};

extern T_PARTICLE_HOOKS _ParticleHooks;

// The scene core's calls through them.
void StepSceneParticules(t_List *list);
void DrawSceneParticules(t_scene *scene);
void DrawGlare(T_GLARE_CONTROL *control);
