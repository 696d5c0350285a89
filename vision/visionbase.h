// The vision module's base record and its start-up. InitVision runs right after the
// rendering layer is up: it registers the five resource types (materials, contexts,
// lights, 3D objects, scenes), makes the module defaults and loads the GPU programs;
// CloseVision undoes it. Sections: the base record, module defaults, start-up.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "geodex/matrix.h"

struct t_scene;
struct t_object;
struct T_MATERIAL;
struct T_LIGHT;
struct T_3D_CONTEXT;
struct T_FOG;
struct T_TEXTURE;

// ---- the base record ---------------------------------------------------------------

struct T_VISION_BASE {
    t_List scenes;                // "Scene list" (267): every open scene
    t_scene *scene;               // set by every scene-wide operation before it walks
    t_object *object;             // being drawn or updated
    T_MATERIAL *material;         // being re-applied
    T_LIGHT *light;               // first light of the current scene
    T_3D_CONTEXT *context;        // the active 3D context
    T_FOG *fog;                   // the fog made current
    float loadtolerance;          // read by the scene reader
    uint32_t fogparameter;
    uint16_t materialupdatemode;
    int16_t lodbias;              // added to every object's LOD bias (tenths)
    uint32_t shadowstats;
    uint32_t boundsvertices;      // points counted by the last bounds pass
    uint32_t displayflag;         // the last SetVisionScreenFlag value
    uint32_t textureload;
    uint32_t envmode;
    uint32_t shadowmode;
    uint32_t mipfilter;           // put on stages 0-3 before each frame
    uint32_t envsize;             // texels a side
    uint32_t shadowsize;          // texels a side
    fvector clipmin, clipmax;     // the points a bounds pass may count
    float waterdrag;              // factor on the water drag of hulls; 0: none
    // Called by LoadSceneFile, on the loader's thread, with 0 first, percentages of the
    // file read as it builds, and 100 last; null: none.
    void (*progress)(uintptr_t data, uint32_t percent);
    uintptr_t progressdata;
    int32_t lightingmode;         // the real-time lighting mode (VPL_), automatic at start
    T_TEXTURE *normalizemap;      // the module's hold on "NormalizeMap" from its first use
    // The light mapper's parameters for a run (lightmap.h).
    uint32_t shadowpasses;        // jittered shadow samples per texel; 0 taken as 1
    uint32_t blurradius;          // texels
    uint16_t blurswitch;          // 1 no blur, 2 a box blur of the radius
    const char *stepname;         // the current step of a long computation, for its progress hook
    // Progress of the long computations, on the caller's thread: 0 first, 100 last, with
    // progressdata; returning 0 stops the computation. Null: none.
    uint8_t (*stepprogress)(uintptr_t data, uint32_t percent);
};

extern T_VISION_BASE _VisionBase;

// ---- module defaults ------------------------------------------------------------------

extern T_MATERIAL DefaultMaterial;        // "Default": tables without a material; never freed
extern T_3D_CONTEXT Default3DContext;     // set when the "Contexts" type is registered
extern T_TEXTURE *WhiteTexture;           // "WhiteTex", mode 10, opaque white
extern T_TEXTURE *ParamStepTexture;       // "ParamStep"
extern FMATRIX IdentityWorldMatrix;       // frozen objects are drawn with it

// ---- start-up ----------------------------------------------------------------------------

void InitVision();
void CloseVision();
void SetVisionScreenFlag(uint32_t value);     // stored only
// The rendering layer's device hook: 0 after the device's resources were released, 1
// after they were restored. Releases or re-creates every scene's device buffers.
void VisionDeviceReset(int restored);
