// Materials (resource type 265 "Materials"): colours, the device material block, up to
// six map textures and the drawing mode that every vertex table using the material takes
// over; the lookup textures of per-pixel lighting; the advert totals of textures drawn.
// Sections: the record, the resource type, defaults, colours, maps and modes, scenes,
// objects and tables, advert statistics.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "limner/texture.h"

// ---- the record ----------------------------------------------------------------------

constexpr uint32_t MATERIAL_MAPS = 6;    // texture, normalisation, opacity, lookup, bump, environment
constexpr uint32_t MATERIAL_STAGES = 4;

struct T_MATERIAL {
    T_RESOURCE resource;
    uint32_t mode;                       // drawing mode given to the tables
    float device[17];                    // diffuse, ambient, specular, emissive (r g b a each), power
    float ambient[4];                    // source ambient colour
    float specular[3];                   // source specular colour
    float mixcopy;
    uint32_t diffuse;                    // ARGB
    uint8_t shading;                     // 0, 2 or 4
    uint8_t shininess;
    uint16_t specularstrength;
    uint8_t alpha;                       // opacity 0-255
    uint8_t selfillum;                   // 0-255
    uint8_t byte0;
    uint8_t surface;                     // surface id from "World.ini"
    uint8_t byte1[2];
    uint8_t twosided;
    uint8_t byte2;
    uint8_t depthbias;
    uint8_t stagecount;                  // 0-4
    uint8_t amounts[MATERIAL_MAPS];      // percent per map slot
    float lodbias[MATERIAL_MAPS];
    T_TEXTURE *stages[MATERIAL_STAGES];
    T_TEXTURE *maps[MATERIAL_MAPS];
    float mixfactor;
    float words[2];
    float advertweight;
    uint32_t mapmask;                    // bit i: map slot i was given a texture
    uint32_t specularprogram;            // CalcMaterialProgramFlags
    uint32_t bumpprogram;
    t_TextureFunction lookup;
};

// ---- the resource type (265) -------------------------------------------------------------

// 0 a zeroed material; 2 the properties of the record given (a T_MATERIAL whose fields
// after the resource header are copied); 3 FreeMaterial.
uintptr_t MaterialResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void FreeMaterial(T_MATERIAL *material);

// ---- defaults --------------------------------------------------------------------------------

void SetDefaultMaterialParams(T_MATERIAL *material);
void CalcMaterialMode(T_MATERIAL *material);
T_TEXTURE *CreateParamStepTexture();     // "ParamStep", 256 x 256
// The module's own hold on the "NormalizeMap" cube, taken when it is first made; CloseVision lets go.
void ReleaseNormalizeMap();

// ---- colours, maps and modes -----------------------------------------------------------------

constexpr uint32_t TEXOPCAPS_BUMPENV = 0x200000;
constexpr uint32_t TEXOPCAPS_DOT3 = 0x800000;
constexpr uint32_t TEXF_STATIC_ENV = 0x80000;

// Without a shader model the device ambient of a material is lifted by this much (at most
// 1.0); the programs add the same lift to the ambient colour they are given.
constexpr float MATERIAL_AMBIENT_LIFT = 0.15686275f;

void UpdateMaterialColours(T_MATERIAL *material);
void SetMaterialMap(T_MATERIAL *material, T_TEXTURE *texture, uint32_t slot);
// The texture into map slot `mode` (0 the texture map ... 5 the environment map) and the
// drawing mode made again; the material takes the caller's reference, and a texture the
// slot held before stays the caller's to release. False for a slot past the maps.
bool SetMaterialTextureAndMode(T_MATERIAL *material, T_TEXTURE *texture, uint32_t mode);
// Drawn as its first map (white without one) times the light map through the second
// texture set; a null light map stands as white, full light. The map slots stay as they are.
void TakeLightMappedForm(T_MATERIAL *material, T_TEXTURE *lightmap);
// The highlight of the lighting lookup's curve at x (0 to 1, the cosine between the normal
// and the half vector): 0 to 1, rising with x and the strength, narrower with the shininess.
float CalcSpecularValue(const T_MATERIAL *material, float x);
void SetMatMixFactor(T_MATERIAL *material);
void ApplyColourToMaterial(T_MATERIAL *material, float r, float g, float b);   // 0-255
T_MATERIAL *CreateColourMaterial(t_List *list, const char *name, uint32_t argb);
// The lighting lookup of map slot 3 and stage 3, by shading.
void CreateLightingLookup(T_MATERIAL *material);

// ---- scenes, objects and tables --------------------------------------------------------------

struct t_scene;
struct t_object;
struct t_vt;

T_MATERIAL *CopyMaterialToScene(t_scene *scene, T_MATERIAL *material);
void ApplyNamedMaterial(t_scene *scene, t_object *object, const char *name);
void UpdateMaterialInObject(t_scene *scene, t_object *object, T_MATERIAL *material, uint32_t mode);
void UpdateMaterialInScene(t_scene *scene, T_MATERIAL *material, uint32_t mode);
void ApplyMaterialToObject(t_object *object);          // the tables of the current material
// May build the table again under its name for the new mode; returns the table in use.
t_vt *ApplyMaterialToTable(T_MATERIAL *material, t_vt *table);
void ResetTableMaterial(t_vt *table);
void ResetObjectMaterial(t_object *object);
extern T_MATERIAL *MaterialOnRemove;     // what ResetTableMaterial gives; null: the default

// ---- advert statistics -----------------------------------------------------------------------

constexpr uint32_t MAX_ADVERTS = 64;

struct T_ADVERT_STATS {
    T_TEXTURE *textures[MAX_ADVERTS];
    float totals[MAX_ADVERTS];
    uint32_t count;
};

void AddObjectAdverts(t_object *object, T_ADVERT_STATS *stats);   // drawn this frame only
void AddTableAdvert(t_vt *table, T_ADVERT_STATS *stats);
bool IsAdvertTexture(const T_TEXTURE *texture);
void AddAdvertValue(T_ADVERT_STATS *stats, T_MATERIAL *material);
void LogAdverts(const T_ADVERT_STATS *stats);
